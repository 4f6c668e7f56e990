// Shared programme for the block-versus-frame tests: stereo tones and noise with
// level changes (silence, full scale), optionally one NaN and one infinite sample.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace blocktest {

// m.Tick over a stereo stretch, frame by frame, in place.
template <class M>
inline void TickEach(M& m, float* l, float* r, int n) {
    for (int i = 0; i < n; ++i) {
        float f[2] = {l[i], r[i]};
        m.Tick(f, 2);
        l[i] = f[0];
        r[i] = f[1];
    }
}

struct Programme {
    std::vector<float> l, r;
};

inline Programme MakeProgramme(int frames, bool bad) {
    Programme p;
    p.l.resize(frames);
    p.r.resize(frames);
    unsigned s = 987654321u;
    const double kTwoPi = 6.283185307179586;
    for (int i = 0; i < frames; ++i) {
        s = s * 1664525u + 1013904223u;
        const float noise = ((s >> 9) * (1.0f / 8388608.0f) - 1.0f);
        // Level steps every 3000 frames: quiet, loud, silent, full scale, mid.
        static const float kLevels[] = {0.05f, 0.5f, 0.0f, 1.0f, 0.2f, 0.003f, 0.7f};
        const float g = kLevels[(i / 3000) % 7];
        const double t = i / 48000.0;
        const float tone = (float)(0.6 * std::sin(kTwoPi * 110.0 * t) + 0.3 * std::sin(kTwoPi * 2400.0 * t));
        p.l[i] = g * (0.8f * tone + 0.2f * noise);
        p.r[i] = g * (0.7f * (float)std::sin(kTwoPi * 173.0 * t + 0.4) - 0.3f * noise);
        if (g == 1.0f && i % 3000 == 100) p.l[i] = p.r[i] = 1.0f;  // full-scale peaks
    }
    if (bad && frames > 20000) {
        p.l[17011] = std::numeric_limits<float>::quiet_NaN();
        p.r[19503] = std::numeric_limits<float>::infinity();
    }
    return p;
}

inline bool SameBits(const float* a, const float* b, int n) {
    return std::memcmp(a, b, sizeof(float) * n) == 0;
}

// First index where two float runs differ bitwise, or -1.
inline int FirstDiff(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return i;
    return -1;
}

// Two copies of a module through the programme as the strip runs it: chunks of `chunk` frames
// through `phases` (each with its settings and `frames`); each chunk starts with `set(m, phase)` on
// both, then `a` goes frame by frame (`frame(a, f, i)` on the stereo frame f of programme frame i)
// and `b` as a block (`block(b, l, r, pos, n)`), and both end the chunk as the strip does
// (`end(m)`). `check(a, b)` compares the states after every phase (after every chunk with
// `eachChunk`); at the end the outputs must be the same bits.
template <class M, class Phase, class Set, class Frame, class Block, class End, class Check>
void DriveChunks(M& a, M& b, const Programme& prog, const std::vector<Phase>& phases, int chunk, Set set,
                 Frame frame, Block block, End end, Check check, bool eachChunk = false) {
    const int total = (int)prog.l.size();
    std::vector<float> al(prog.l), ar(prog.r), bl(prog.l), br(prog.r);
    int pos = 0;
    for (const Phase& ph : phases) {
        const int stop = pos + ph.frames;
        while (pos < stop) {
            const int n = stop - pos < chunk ? stop - pos : chunk;
            set(a, ph);
            set(b, ph);
            for (int i = pos; i < pos + n; ++i) {
                float f[2] = {al[i], ar[i]};
                frame(a, f, i);
                al[i] = f[0];
                ar[i] = f[1];
            }
            block(b, bl.data() + pos, br.data() + pos, pos, n);
            end(a);
            end(b);
            pos += n;
            if (eachChunk) check(a, b);
        }
        if (!eachChunk) check(a, b);
    }
    ASSERT_EQ(-1, FirstDiff(al.data(), bl.data(), total));
    ASSERT_EQ(-1, FirstDiff(ar.data(), br.data(), total));
}

// What the strip does at the end of every chunk: the module's flush, and a reset when a bad
// sample left its state not finite.
template <class M>
inline void EndChunk(M& m) {
    m.Flush();
    if (!m.Finite()) m.Reset();
}

}  // namespace blocktest
