/*
 * Derives repeatable left/right offsets by hashing a slot and a channel number, with no stored
 * random state. Both Apply functions draw from the same numbering, so each parameter needs its own
 * k. Changing a constant or a k changes the offsets of existing slots.
 */
#include "dsp/Variance.h"

#include <cstdint>

namespace chstrip {

namespace {

// Each step is invertible (xor-shifts and odd multipliers), so different inputs never give the
// same result.
inline uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

float VarianceOffset(int slot, float percent, int k) {
    const uint32_t sigma = static_cast<uint32_t>(slot < 0 ? 0 : slot > 47 ? 47 : slot);
    const float p = percent / 100.0f;
    const uint32_t x = 0x01234567u + sigma * 0x9E3779B1u + static_cast<uint32_t>(k) * 0x85EBCA77u;
    const uint32_t h1 = Mix(x);
    const uint32_t h2 = Mix(h1 ^ 0xA5A5A5A5u);
    const float scale = 1.0f / 16777216.0f;  // 2^-24
    // The top 24 bits of each hash fit a float exactly. Fractions 0.5 and 0.75 at 5 percent give
    // (1.25 - 1) * 0.05 = 0.0125.
    return (static_cast<float>(h2 >> 8) * scale + static_cast<float>(h1 >> 8) * scale - 1.0f) * p;
}

void ApplyFilterVariance(FilterSettings& fs, const Options& o) {
    if (!VarianceActive(o)) return;
    fs.hpfDetune[0] = VarianceOffset(o.varSlot, o.varPct, 40);
    fs.hpfDetune[1] = VarianceOffset(o.varSlot, o.varPct, 104);
    fs.lpfDetune[0] = VarianceOffset(o.varSlot, o.varPct, 41);
    fs.lpfDetune[1] = VarianceOffset(o.varSlot, o.varPct, 105);
}

void ApplyEqVariance(EqSettings& es, const Options& o) {
    if (!VarianceActive(o)) {
        es.variance = false;
        return;
    }
    for (int ch = 0; ch < 2; ++ch) {
        // Channel 0 uses k 0 to 11 and channel 1 64 to 75, clear of the filters' 40, 41, 104 and
        // 105.
        const int base = ch == 0 ? 0 : 64;
        EqOffsets& off = es.offsets[ch];
        for (int b = 0; b < 4; ++b) {
            off.freq[b] = VarianceOffset(o.varSlot, o.varPct, base + 3 * b + 0);
            off.gain[b] = VarianceOffset(o.varSlot, o.varPct, base + 3 * b + 1);
            off.q[b] = VarianceOffset(o.varSlot, o.varPct, base + 3 * b + 2);
        }
    }
    es.variance = true;
}

}  // namespace chstrip
