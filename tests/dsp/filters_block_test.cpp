// The filter module's stereo block against its per-frame Tick: bit for bit, outputs
// and states, through glides, switch fades, slope changes and bad samples.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/Filters.h"
#include "dsp/WidePath.h"
#include "tests/block_test_util.h"

using namespace chstrip;
using namespace blocktest;

namespace {

struct Phase {
    FilterSettings fs;
    int frames;
};

FilterSettings Both(int slope, float hp, float lp) {
    FilterSettings fs;
    fs.hpfOn = fs.lpfOn = true;
    fs.slope = slope;
    fs.hpfHz = hp;
    fs.lpfHz = lp;
    return fs;
}

// The all-on shape: analog variance detunes the channels, console Q factor, resonance.
FilterSettings AllOn(int slope, float hp, float lp) {
    FilterSettings fs = Both(slope, hp, lp);
    fs.hpfQScale = 1.1f;
    fs.lpfQScale = 0.9f;
    fs.hpfResonanceQ = 1.7f;
    fs.lpfResonanceQ = 2.5f;
    fs.hpfDetune[0] = 0.011f, fs.hpfDetune[1] = -0.008f;
    fs.lpfDetune[0] = -0.004f, fs.lpfDetune[1] = 0.013f;
    return fs;
}

FilterSettings With(FilterSettings fs, bool hpOn, bool lpOn) {
    fs.hpfOn = hpOn;
    fs.lpfOn = lpOn;
    return fs;
}

void ExpectSameStage(const SlopeFilter& a, const SlopeFilter& b, const SwitchFade& fa, const SwitchFade& fb) {
    EXPECT_EQ(0, std::memcmp(a.sections, b.sections, sizeof a.sections));
    EXPECT_EQ(0, std::memcmp(a.onePoleState, b.onePoleState, sizeof a.onePoleState));
    EXPECT_EQ(0, std::memcmp(a.coefs, b.coefs, sizeof a.coefs));
    EXPECT_EQ(0, std::memcmp(a.onePoleG, b.onePoleG, sizeof a.onePoleG));
    EXPECT_EQ(a.countdown, b.countdown);
    EXPECT_EQ(0, std::memcmp(&a.logHz, &b.logHz, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&fa.gain, &fb.gain, sizeof(float)));
}

struct Case {
    const char* name;
    std::vector<Phase> phases;
    bool bad;
};

void RunCase(const Case& c) {
    int total = 0;
    for (const Phase& ph : c.phases) total += ph.frames;
    const Programme prog = MakeProgramme(total, c.bad);
    for (int chunk : {1, 7, 64, 256}) {
        SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
        FilterModule a, b;
        a.Prepare(48000.0, c.phases[0].fs);
        b.Prepare(48000.0, c.phases[0].fs);
        DriveChunks(
            a, b, prog, c.phases, chunk, [](FilterModule& m, const Phase& ph) { m.Set(ph.fs); },
            [](FilterModule& m, float* f, int) { m.Tick(f, 2); },
            [](FilterModule& m, float* l, float* r, int, int n) { m.Run(l, r, n); }, EndChunk<FilterModule>,
            [](const FilterModule& x, const FilterModule& y) {
                ExpectSameStage(x.highPass, y.highPass, x.highPassFade, y.highPassFade);
                ExpectSameStage(x.lowPass, y.lowPass, x.lowPassFade, y.lowPassFade);
            });
    }
}

}  // namespace

TEST(FilterBlock, MatchesFrameTicks) {
    const FilterSettings all = AllOn(48, 90.0f, 12000.0f);
    const std::vector<Case> cases = {
        // All-on: settled, a cutoff glide, the low-pass switched off and back on,
        // slope changes through every section count, bad samples on the way.
        {"all-on",
         {{all, 4000},
          {AllOn(48, 800.0f, 3000.0f), 3000},
          {With(all, true, false), 2000},
          {With(all, true, true), 3100},
          {With(all, false, true), 2000},
          {With(all, true, true), 1500},
          {AllOn(24, 300.0f, 9000.0f), 3000},
          {AllOn(12, 40.0f, 18000.0f), 3000},
          {AllOn(6, 200.0f, 5000.0f), 3000},
          {all, 4500}},
         true},
        // Typical: one 12 dB high-pass, the low-pass idle.
        {"typical", {{With(Both(12, 90.0f, 16000.0f), true, false), 9000}}, false},
        // Fades of both stages at once and a switch back half-way through a fade.
        {"fades",
         {{Both(24, 120.0f, 8000.0f), 1000},
          {With(Both(24, 120.0f, 8000.0f), false, false), 250},
          {With(Both(24, 120.0f, 8000.0f), true, false), 700},
          {With(Both(24, 1200.0f, 8000.0f), false, true), 900},
          {Both(24, 60.0f, 20000.0f), 2000}},
         false},
        // One-pole stages with equal channels, and a cutoff beyond 0.45 of the rate.
        {"one-pole", {{Both(6, 10.0f, 22000.0f), 3000}, {Both(6, 5000.0f, 300.0f), 3000}}, false},
    };
    // With the 48 dB/oct loop for AVX CPUs and with the SSE2 one (the same where the
    // CPU lacks AVX).
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide loop" : "SSE2 loop");
        widepath::Allow(wide);
        for (const Case& c : cases) RunCase(c);
    }
    widepath::Allow(true);
}
