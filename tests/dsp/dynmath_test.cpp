#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/DynMath.h"

using namespace chstrip;
using dynmath::F4;

namespace {

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// Arguments around the octave split at sqrt(2), exact powers of two, and a spread of
// levels over the dynamics range.
std::vector<float> Log2Args() {
    std::vector<float> v;
    const uint32_t split = Bits(1.41421356f);
    for (int e = -60; e <= 40; e += 7) {
        const float scale = std::ldexp(1.0f, e);
        for (int d = -3; d <= 3; ++d) v.push_back(FromBits(split + d) * scale);
        v.push_back(scale);
        v.push_back(FromBits(Bits(scale) - 1));
    }
    uint32_t r = 7;
    for (int i = 0; i < 4000; ++i) {
        r = r * 1664525u + 1013904223u;
        v.push_back(std::ldexp(1.0f + (r >> 9) / 8388608.0f, (int)(r % 120) - 80));
    }
    return v;
}

}  // namespace

// The lane versions must give each lane exactly the scalar result: the modules that
// run bands side by side rely on it for their outputs and decisions.
TEST(DynMath, LanesMatchScalarBitForBit) {
    const std::vector<float> args = Log2Args();
    for (size_t i = 0; i + 4 <= args.size(); i += 4) {
        const F4 x = {args[i], args[i + 1], args[i + 2], args[i + 3]};
        const F4 l = dynmath::Log2(x);
        for (int j = 0; j < 4; ++j) ASSERT_EQ(Bits(l[j]), Bits(dynmath::Log2(x[j]))) << "log2 of " << x[j];
    }
    std::vector<float> e = {0.0f,    -0.0f,   0.5f, -0.5f,    126.9f,    127.0f, 200.0f,      -125.9f,
                            -126.0f, -300.0f, NAN,  INFINITY, -INFINITY, 1e-8f,  -3.3219281f, 6.0f};
    for (int i = 0; i < 400; ++i) e.push_back(-130.0f + 0.6503f * i);
    while (e.size() % 4) e.push_back(1.0f);
    for (size_t i = 0; i < e.size(); i += 4) {
        const F4 x = {e[i], e[i + 1], e[i + 2], e[i + 3]};
        const F4 p = dynmath::Exp2(x);
        for (int j = 0; j < 4; ++j) ASSERT_EQ(Bits(p[j]), Bits(dynmath::Exp2(x[j]))) << "exp2 of " << x[j];
    }
    EXPECT_EQ(dynmath::Exp2(F4{0, 0, 0, 0})[0], 1.0f);
}

// Max and Min keep the selects they replace: a > b ? a : b and a < b ? a : b, so a
// non-number in the first operand gives the second.
TEST(DynMath, MaxMinAreTheSelects) {
    const float vals[] = {1.0f, -2.0f, 0.0f, -0.0f, NAN, INFINITY};
    for (float a : vals)
        for (float b : vals) {
            const float mx = dynmath::Max(F4{a, a, a, a}, F4{b, b, b, b})[0];
            const float mn = dynmath::Min(F4{a, a, a, a}, F4{b, b, b, b})[0];
            const float wantMax = a > b ? a : b, wantMin = a < b ? a : b;
            EXPECT_EQ(Bits(mx), Bits(wantMax)) << a << " " << b;
            EXPECT_EQ(Bits(mn), Bits(wantMin)) << a << " " << b;
        }
}
