// The strip's shortcuts against its plain path: every module through
// RunModule, every slot on its own, every smoother stepped. Same input, same
// parameter edits; the outputs and what the editor reads must be equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/Strip.h"
#include "dsp/WidePath.h"
#include "tests/StripFixture.h"
#include "tests/dsp/StripProbe.h"
#include "tests/host/NullPlugin.h"

using namespace chstrip;
using namespace zvtest;

namespace {

// A memoryless gain applied in place. At 1.5 it raises the level by about 3.5 dB, which gives the
// slot's loudness match a steady difference to correct.
class GainPlugin : public zvtest::NullPlugin {
  public:
    explicit GainPlugin(float gain) : gain_(gain) {}
    void Process(float** ch, int count, int frames, const pc::Transport&) override {
        for (int c = 0; c < count; ++c)
            for (int i = 0; i < frames; ++i) ch[c][i] *= gain_;
    }

  private:
    float gain_;
};

// One stretch of a run: the edits are applied first, then the frames are processed. Edits
// accumulate, because a stage changes only the parameters it names and the rest keep the values
// earlier stages gave them.
struct Stage {
    std::vector<Edit> edits;
    int frames;
};

// Builds a prepared strip. The path choice, the plug-in, the parameters and the options are all in
// place before Prepare, so the fast and plain strips start out alike except for plainPath. A
// plugSlot of -1 leaves both slots empty.
std::unique_ptr<Strip> Make(const ParamArray& p, int channels, int plugSlot, bool plain) {
    auto s = std::make_unique<Strip>();
    StripProbe(*s).plainPath = plain;
    if (plugSlot >= 0) {
        // The loader ignores the reference it is given and hands out a new GainPlugin, so the path
        // set below need not exist on disk. Each strip gets its own instance.
        s->rack.loader = [](const pc::PluginRef&, double, int, int) {
            pc::LoadResult r;
            r.plugin = std::make_shared<GainPlugin>(1.5f);
            return r;
        };
        pc::PluginRef ref;
        ref.path = "/gain.clap";
        EXPECT_EQ(s->rack.Load(plugSlot, ref, nullptr, false), "");
    }
    s->params = p;
    s->options = NoVariance();
    s->Prepare(48000.0, channels);
    return s;
}

// Programme with level changes and stereo differences, plus a silent stretch.
Stereo Programme(size_t n) {
    Stereo s(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on
        // every run. The top 24 bits fit a float exactly, and after scaling the noise lies within
        // 0.025 of zero.
        seed = seed * 1664525u + 1013904223u;
        const float noise = ((float)(seed >> 8) / 16777216.0f - 0.5f) * 0.05f;
        const double t = (double)i / 48000.0;
        // The tone's level steps through 0.2, 0.367, 0.533 and 0.7 every 4000 frames and is zero
        // in each third block of 9000. Frame 5000 gives 5000 / 4000 = 1, so 0.367; frames 18000 to
        // 26999 have no tone. The noise is added outside this envelope and continues through the
        // gap.
        const float env = (i / 9000) % 3 == 2 ? 0.0f : (float)(0.2 + 0.5 * ((i / 4000) % 4) / 3.0);
        s.l[i] = env * (float)std::sin(2.0 * M_PI * 180.0 * t) + noise;
        s.r[i] = env * (float)std::sin(2.0 * M_PI * 240.0 * t + 0.3) - noise;
    }
    return s;
}

// How closely the fast path must follow the plain one. The SSE2 loops round as the plain
// path does and must give every bit; the wide loops fuse products and may differ by
// rounding: samples within -120 dBFS, what the editor reads within 1e-5 of its size.
struct Agree {
    bool exact;
    bool Samples(float a, float b) const {
        // Equality alone treats -0 and +0 as the same, so the sign bit is compared too. A NaN on
        // either side fails, since it equals nothing.
        if (exact) return a == b && std::signbit(a) == std::signbit(b);
        return std::fabs((double)a - (double)b) <= 1e-6;
    }
    template <class T>
    bool Values(T a, T b) const {
        if (exact) return a == b;
        const double x = (double)a, y = (double)b;
        // The tolerance grows with the value but never drops below 1e-5, so readings near zero are
        // not held to an impossibly small margin. A level of -60 dB may differ by 0.0006, a gain
        // of 0.8 by 0.00001.
        return std::fabs(x - y) <= 1e-5 * std::max(1.0, std::fabs(x));
    }
};

// Runs a fast and a plain strip side by side over the same stages, then compares every output
// sample, the published readouts, the internal sums behind them and the history rings. The wide
// loops must be allowed or forbidden before the call, because the strictness of the comparison is
// taken from that setting on entry. clearStage is an index into stages, and -1 matches none.
void ExpectSame(const std::vector<Stage>& stages, int channels, int plugSlot, bool oddSamples, bool sidechain,
                const char* what, int clearStage = -1, bool correction = false) {
    const Agree agree{!widepath::Enabled()};
    ParamArray p = DefaultParams();
    auto fast = Make(p, channels, plugSlot, false);
    auto plain = Make(p, channels, plugSlot, true);
    if (correction) {
        // Empty slots that still carry a correction (as one a plug-in left
        // behind), easing back to 0 dB block by block.
        for (Strip* s : {fast.get(), plain.get()}) {
            // The two slots get corrections of opposite direction, with steps of opposite sign and
            // different counts, so a shortcut that mixed up the slots or treated them as one would
            // show.
            for (int k = 0; k < 2; ++k) {
                SlotMatch& m = StripProbe(*s).slotMatch[k];
                m.matchDb = k == 0 ? 4.0f : -2.5f;
                m.matchGain = k == 0 ? 1.3f : 0.8f;
                m.matchGainStep = k == 0 ? -0.0004f : 0.0003f;
                m.count = k == 0 ? 100 : 300;
            }
        }
    }
    size_t total = 0;
    for (const Stage& st : stages) total += (size_t)st.frames;
    Stereo in = Programme(total);
    if (oddSamples) {
        // Non-finite input is taken as silence and −0 must come out as the plain path has it.
        const float odd[] = {NAN, INFINITY, -INFINITY, -0.0f, 0.0f, -0.0f};
        // Every 997th frame takes the next of the six odd values. The right channel is hit three
        // frames later with the value three places on: when the left gets NaN at frame 0, the
        // right gets -0 at frame 3. The channels therefore do not go bad together in the same way.
        for (size_t i = 0; i < total; i += 997) {
            in.l[i] = odd[(i / 997) % 6];
            in.r[(i + 3) % total] = odd[(i / 997 + 3) % 6];
        }
        // Chunks are at most 256 frames, so a run of 600 negative zeros contains at least one
        // whole chunk wherever the boundaries fall. A shortcut for silent chunks would have to
        // keep the sign there.
        for (size_t i = total / 2; i < total / 2 + 600 && i < total; ++i) in.l[i] = in.r[i] = -0.0f;
    }
    // An external key: the programme delayed and louder, with a non-finite sample now and then.
    Stereo key(total);
    // The key is read from the input with wraparound. Adding total before subtracting keeps the
    // unsigned index from going below zero, which needs a run of at least 500 frames. The source
    // already holds the odd samples if they were asked for, so the key can carry those as well.
    for (size_t i = 0; i < total; ++i) {
        key.l[i] = 2.0f * in.l[(i + total - 300) % total];
        key.r[i] = 1.5f * in.r[(i + total - 500) % total];
        if (i % 4099 == 17) key.l[i] = NAN;
    }
    // Process works in place, so each strip gets its own copy of the input and the results stay
    // there for the comparison afterwards.
    Stereo a = in, b = in;
    size_t pos = 0;
    for (size_t k = 0; k < stages.size(); ++k) {
        const Stage& st = stages[k];
        // The plug-in is removed from both strips at the stage boundary, before that stage's edits
        // and its first chunk, so both paths see the removal on the same frame.
        if ((int)k == clearStage) {
            // The plug-in leaves; the slot's correction stays and decays.
            fast->rack.Clear(plugSlot);
            plain->rack.Clear(plugSlot);
        }
        for (const Edit& e : st.edits) p[e.index] = e.value;
        // Chunks run from 64 to 256 frames and are cut at the end of a stage, so that edits land
        // on the intended frame. Position 0 gives 64 frames; position 64 gives 64 + 64 / 7 = 73.
        for (int done = 0; done < st.frames;) {
            // Uneven chunks, as hosts send them.
            const int n = std::min(st.frames - done, 64 + (int)((pos / 7) % 193));
            float* ioA[2] = {a.l.data() + pos, a.r.data() + pos};
            float* ioB[2] = {b.l.data() + pos, b.r.data() + pos};
            // Parameters are handed over before every chunk, changed or not, so the shortcuts also
            // have to cope with repeated identical settings.
            fast->SetParams(p, NoVariance());
            plain->SetParams(p, NoVariance());
            const float* sc[2] = {key.l.data() + pos, key.r.data() + pos};
            fast->Process(ioA, n, sidechain ? sc : nullptr, sidechain ? 2 : 0);
            plain->Process(ioB, n, sidechain ? sc : nullptr, sidechain ? 2 : 0);
            done += n;
            pos += (size_t)n;
        }
    }
    const char* lanes = agree.exact ? " (SSE2)" : " (wide)";
    // The comparison waits until the whole run is done and stops at the first differing sample,
    // which names the frame. On a mono strip the right buffer is not compared.
    for (size_t i = 0; i < total; ++i) {
        ASSERT_TRUE(agree.Samples(a.l[i], b.l[i]))
            << what << lanes << " L @" << i << ": " << a.l[i] << " " << b.l[i];
        if (channels == 2) {
            ASSERT_TRUE(agree.Samples(a.r[i], b.r[i]))
                << what << lanes << " R @" << i << ": " << a.r[i] << " " << b.r[i];
        }
    }
    const StripProbe f(*fast), q(*plain);
    // Counts and flags always agree; levels and sums as closely as the lanes allow.
    const auto same = [&](auto x, auto y, const char* name) {
        EXPECT_TRUE(agree.Values(x, y)) << what << lanes << " " << name << ": " << x << " " << y;
    };
    // Both the published values and the internals behind them are compared. A running total that
    // drifts is caught here even if it has not yet moved the reading the editor shows.
    for (int k = 0; k < 2; ++k) {
        same(fast->slotMatchDb[k].load(), plain->slotMatchDb[k].load(), "slot match dB");
        same(f.slotMatch[k].matchGain, q.slotMatch[k].matchGain, "slot match gain");
        same(f.slotMatch[k].dryTotal, q.slotMatch[k].dryTotal, "slot dry total");
        same(f.slotMatch[k].wetTotal, q.slotMatch[k].wetTotal, "slot wet total");
    }
    same(f.autoGain.resultDb, q.autoGain.resultDb, "auto gain");
    EXPECT_EQ(f.autoGain.accepted, q.autoGain.accepted) << what << lanes;
    same(f.autoGain.inTotal, q.autoGain.inTotal, "auto gain in total");
    same(f.autoGain.outTotal, q.autoGain.outTotal, "auto gain out total");
    same(f.autoGain.inSum, q.autoGain.inSum, "auto gain in sum");
    same(f.autoGain.outSum, q.autoGain.outSum, "auto gain out sum");
    same(fast->readouts.autoGainProgress.load(), plain->readouts.autoGainProgress.load(),
         "auto gain progress");
    same(fast->readouts.compGrDb.load(), plain->readouts.compGrDb.load(), "compressor reduction");
    same(fast->readouts.correlation.load(), plain->readouts.correlation.load(), "correlation");
    same(fast->readouts.gateLevelDb.load(), plain->readouts.gateLevelDb.load(), "gate level");
    same(fast->readouts.gateGainDb.load(), plain->readouts.gateGainDb.load(), "gate gain");
    EXPECT_EQ(fast->readouts.gateOpen, plain->readouts.gateOpen) << what << lanes;
    same(f.gate.peak, q.gate.peak, "gate peak");
    EXPECT_EQ(f.gate.holdCounter, q.gate.holdCounter) << what << lanes;
    same(fast->readouts.dsBand1LevelDb.load(), plain->readouts.dsBand1LevelDb.load(), "de-esser level");
    same(fast->readouts.satReductionDb.load(), plain->readouts.satReductionDb.load(), "saturation reduction");
    same(fast->inMeter.rms.load(), plain->inMeter.rms.load(), "input meter");
    same(fast->outMeter.rmsL.load(), plain->outMeter.rmsL.load(), "output meter L");
    same(fast->outMeter.rmsR.load(), plain->outMeter.rmsR.load(), "output meter R");
    EXPECT_EQ(fast->compHistory.write, plain->compHistory.write) << what << lanes;
    EXPECT_EQ(fast->compHistory.count, plain->compHistory.count) << what << lanes;
    same(fast->compHistory.maxIn, plain->compHistory.maxIn, "history top in");
    same(fast->compHistory.maxOut, plain->compHistory.maxOut, "history top out");
    // Until the ring has filled, only the points written so far are compared; after that, all
    // kSize of them. Comparing by raw index works because the write positions were checked above:
    // equal positions put the same moment in the same place.
    const int64_t points = std::min<int64_t>(fast->compHistory.write, CompHistory::kSize);
    for (int64_t j = 0; j < points; ++j) {
        const CompPoint& x = fast->compHistory.ring[j];
        const CompPoint& y = plain->compHistory.ring[j];
        ASSERT_TRUE(agree.Values(x.inDb, y.inDb) && agree.Values(x.outDb, y.outDb) &&
                    agree.Values(x.gr, y.gr))
            << what << lanes << " history point " << j;
    }
    EXPECT_EQ(fast->dsHistory.count, plain->dsHistory.count) << what << lanes;
    same(fast->dsHistory.maxIn, plain->dsHistory.maxIn, "de-esser history top in");
    same(fast->dsHistory.maxOut, plain->dsHistory.maxOut, "de-esser history top out");
    const int64_t dsPoints = std::min<int64_t>(fast->dsHistory.write, DsHistory::kSize);
    for (int64_t j = 0; j < dsPoints; ++j) {
        const DsPoint& x = fast->dsHistory.ring[j];
        const DsPoint& y = plain->dsHistory.ring[j];
        // The four levels and two reductions of a point are folded into one result, so a failure
        // names the history point rather than the member.
        bool near = true;
        for (int c = 0; c < 4; ++c) near = near && agree.Values(x.levelDb[c], y.levelDb[c]);
        for (int c = 0; c < 2; ++c) near = near && agree.Values(x.gr[c], y.gr[c]);
        ASSERT_TRUE(near) << what << lanes << " de-esser point " << j;
    }
    EXPECT_EQ(fast->dsHistory.write, plain->dsHistory.write) << what << lanes;
}

const std::vector<Edit> kTypical = {{p::HpfOn, 1},           {p::HpfFreq, 90},   {p::CompOn, 1},
                                    {p::CompThreshold, -20}, {p::BassGain, 2},   {p::LowMidGain, -3},
                                    {p::HighMidGain, 1.5f},  {p::HighGain, 2.5f}};
// Turns on most of the processing at once. It leaves slots, mid/side and key settings alone, so
// later stages can lay those over it, or take single modules away again, while the rest keeps
// running.
const std::vector<Edit> kAllOn = {{p::HpfOn, 1},
                                  {p::LpfOn, 1},
                                  {p::FilterSlope, 3},
                                  {p::CompOn, 1},
                                  {p::CompThreshold, -20},
                                  {p::GateThreshold, -50},
                                  {p::SatOn, 1},
                                  {p::SatType, 3},
                                  {p::SatMix, 60},
                                  {p::DeEsserOn, 1},
                                  {p::DeEsser1Threshold, -30},
                                  {p::DeEsserLookahead, 2},
                                  {p::LowResoOn, 1},
                                  {p::LowReso, 50},
                                  {p::AutoGain, 1},
                                  {p::BassDynamic, 1},
                                  {p::HighDynamic, 1},
                                  {p::BassType, 1},
                                  {p::BassGain, 3},
                                  {p::Console, 2},
                                  {p::MonoBass, 100},
                                  {p::Width, 120},
                                  {p::Pan, 20}};

}  // namespace

// Each case starts from default parameters with two new strips, and its stages then move through
// settings without a reset. This puts the changeovers between shortcut and full processing under
// test, not just the settled states.
TEST(StripFastPath, MatchesThePlainPathThroughEdits) {
    struct Case {
        const char* what;
        int channels;
        int plugSlot;  // -1: both slots empty
        std::vector<Stage> stages;
        bool oddSamples = false;
        bool sidechain = false;
        // Stage before which the plug-in is removed. It needs plugSlot to name a real slot.
        int clearStage = -1;
        bool correction = false;
    } cases[] = {
        {"default, then settings come and go",
         2,
         -1,
         {{{}, 20000},
          {kTypical, 15000},
          {kAllOn, 20000},
          {{{p::CompOn, 0}, {p::DeEsserOn, 0}, {p::AutoGain, 0}}, 6000},
          {{{p::AutoGain, 1}, {p::PluginOn, 0}}, 9000},
          {{{p::PluginOn, 1}, {p::Plugin2Position, 2}}, 9000},
          {{{p::Plugin2Position, 7}, {p::PluginPosition, 8}, {p::ChainOrder, 5}}, 9000},
          {{{p::StripBypass, 1}, {p::Fader, -6}}, 6000},
          {{{p::StripBypass, 0}, {p::Mute, 1}}, 6000},
          {{{p::Mute, 0}, {p::HpfOn, 0}, {p::LpfOn, 0}, {p::FilterOn, 0}, {p::GateOn, 0}, {p::EqOn, 0}}, 700},
          {{{p::FilterOn, 1}, {p::GateOn, 1}}, 300},
          {{{p::EqOn, 1}, {p::HpfOn, 1}}, 5000}}},
        {"auto gain off on the lean path, then on again",
         2,
         -1,
         {{{{p::AutoGain, 1}}, 30000}, {{{p::AutoGain, 0}}, 6000}, {{{p::AutoGain, 1}}, 30000}}},
        {"default with the de-esser lookahead",
         2,
         -1,
         {{{{p::DeEsserLookahead, 2}}, 12000}, {{{p::DeEsserLookahead, 0}}, 6000}}},
        {"mid/side",
         2,
         -1,
         {{kAllOn, 8000}, {{{p::MidSide, 1}}, 15000}, {{{p::PluginOn, 0}}, 6000}, {{{p::MidSide, 0}}, 8000}}},
        {"mono strip", 1, -1, {{{}, 9000}, {kAllOn, 12000}, {{{p::Plugin2On, 0}}, 6000}}},
        {"a plug-in in slot 0",
         2,
         0,
         {{{}, 40000}, {{{p::PluginOn, 0}}, 9000}, {{{p::PluginOn, 1}}, 9000}, {kTypical, 9000}}},
        {"a plug-in in slot 1",
         2,
         1,
         {{{}, 40000}, {{{p::Plugin2On, 0}}, 9000}, {{{p::Plugin2On, 1}}, 9000}}},
        {"a plug-in leaves slot 0 while its correction stands",
         2,
         0,
         {{{}, 40000}, {{}, 30000}, {{{p::PluginLoudnessMatch, 0}}, 6000}},
         false,
         false,
         1},
        {"empty slots easing a correction back",
         2,
         -1,
         {{{}, 30000}, {{{p::Plugin2LoudnessMatch, 0}}, 9000}},
         false,
         false,
         -1,
         true},
        {"slots without expert mode", 2, -1, {{{{p::ExpertMode, 0}}, 12000}, {{{p::ExpertMode, 1}}, 12000}}},
        {"non-finite and negative-zero input",
         2,
         -1,
         {{{}, 20000}, {kTypical, 12000}, {{{p::Fader, -6}, {p::Pan, -30}}, 8000}},
         true},
        {"external and filtered keys",
         2,
         -1,
         {{kAllOn, 9000},
          {{{p::CompScExternal, 1}, {p::GateScExternal, 1}, {p::GateThreshold, -20}}, 9000},
          {{{p::CompScHpf, 300}, {p::GateScEqGain, 6}, {p::GateScEqFreq, 2000}}, 9000},
          {{{p::CompScExternal, 0}, {p::Console, 1}, {p::SatOn, 0}}, 9000},
          {{{p::CompOn, 0}, {p::Console, 4}}, 9000}},
         false,
         true},
    };
    // The wide loops where the processor has them, then the SSE2 loops beside them.
    for (const bool wide : {true, false}) {
        // Set before ExpectSame, which reads it to choose between exact and tolerant comparison.
        widepath::Allow(wide);
        for (const Case& c : cases)
            ExpectSame(c.stages, c.channels, c.plugSlot, c.oddSamples, c.sidechain, c.what, c.clearStage,
                       c.correction);
    }
    // The switch is global, so it is put back for the tests that follow. A failed assertion inside
    // ExpectSame leaves only that function, so this line is still reached.
    widepath::Allow(true);
}

// The wide tail steps a flat EQ's states 16 frames at a time, the plain path frame by
// frame. Once the bands are raised the states reach the output: it must agree within
// -120 dBFS also for the narrowest and lowest bands, whose states ring longest.
TEST(StripFastPath, FlatEqStatesHoldForNarrowAndLowBands) {
    struct Bands {
        float bassHz, bassQ, lowMidHz, lowMidQ, highMidQ, highQ;
    } const cases[] = {
        {30, 18, 100, 18, 18, 18}, {30, 0.1f, 2000, 0.1f, 0.1f, 0.1f}, {450, 18, 100, 0.1f, 0.1f, 18}};
    for (const Bands& b : cases) {
        ParamArray p = DefaultParams();
        // The outer bands leave their shelf shape, so that all four bands run with the Q values of
        // the case.
        p[p::BassShelf] = p[p::HighShelf] = 0.0f;
        p[p::BassFreq] = b.bassHz;
        p[p::BassQ] = b.bassQ;
        p[p::LowMidFreq] = b.lowMidHz;
        p[p::LowMidQ] = b.lowMidQ;
        p[p::HighMidQ] = b.highMidQ;
        p[p::HighQ] = b.highQ;
        auto fast = Make(p, 2, -1, false);
        auto plain = Make(p, 2, -1, true);
        // Two seconds with the bands flat, then one second raised. In the first part the states
        // evolve without being heard; the second part makes any error in them audible.
        const size_t total = 3 * 48000, raise = 2 * 48000;
        Stereo a = Programme(total), c = a;
        double worst = 0.0;
        for (size_t pos = 0; pos < total;) {
            // The gains change at the first chunk that starts at or after frame 96000, so the
            // switch can fall up to 255 frames late. It does so for both strips alike, and setting
            // the same values again in later chunks changes nothing.
            if (pos >= raise) {
                p[p::BassGain] = 12.0f;
                p[p::LowMidGain] = -12.0f;
                p[p::HighMidGain] = 9.0f;
                p[p::HighGain] = -9.0f;
            }
            // Lengths from 37 to 256 are mostly not multiples of 16, so the block stepping also
            // has to handle leftovers: the first chunk of 37 is two groups of 16 and 5 single
            // frames.
            const int n = (int)std::min<size_t>(total - pos, 37 + (pos / 11) % 220);
            float* ioA[2] = {a.l.data() + pos, a.r.data() + pos};
            float* ioC[2] = {c.l.data() + pos, c.r.data() + pos};
            fast->SetParams(p, NoVariance());
            plain->SetParams(p, NoVariance());
            fast->Process(ioA, n, nullptr, 0);
            plain->Process(ioC, n, nullptr, 0);
            for (int i = 0; i < n; ++i)
                worst = std::max({worst, std::fabs((double)a.l[pos + i] - c.l[pos + i]),
                                  std::fabs((double)a.r[pos + i] - c.r[pos + i])});
            pos += (size_t)n;
        }
        EXPECT_LE(worst, 1e-6) << b.bassHz << " Hz, Q " << b.bassQ;
    }
}

// The level meters' running values near their floor, where a smoothed value
// that falls below 1e-20 rests at 0: the tail's meters, with the wide loops
// and without, step for step as the plain path, for a transparent strip (one
// meter run for both) and one whose output differs from its input.
TEST(StripFastPath, MetersAtTheirFloorMatchThePlainPath) {
    // At 0 dB the output equals the input; at -6 dB the two meters see different signals.
    for (const float fader : {0.0f, -6.0f}) {
        for (const bool wide : {true, false}) {
            ParamArray p = DefaultParams();
            p[p::Fader] = fader;
            auto fast = Make(p, 2, -1, false);
            auto plain = Make(p, 2, -1, true);
            for (Strip* s : {fast.get(), plain.get()}) {
                // The values start at different distances from the 1e-20 floor, so they reach it
                // at different times: ms has to lose only 2 percent, msL about 17 percent, msR
                // seven eighths. diffMs starts below it already.
                for (LevelMeter* m : {&s->inMeter, &s->outMeter}) {
                    m->ms = 1.02e-20f;
                    m->msL = 1.2e-20f;
                    m->msR = 8e-20f;
                    m->diffMs = 1e-21f;
                    m->sumMs = 2e-20f;
                }
            }
            widepath::Allow(wide);
            std::vector<float> l(300), r(300), lb(300), rb(300);
            for (int chunk = 0; chunk < 40; ++chunk) {
                // The longest chunk is 37 + 249 = 286 frames, which fits the buffers of 300.
                const int n = 37 + (chunk * 53) % 250;
                for (int i = 0; i < n; ++i) {
                    // Mostly silence, now and then a sample whose square is below the floor.
                    const bool tick = (chunk * 7 + i) % 61 == 0;
                    // 3e-11 squared is 9e-22, well under the floor. The right channel's 2e-10,
                    // used in odd chunks only, squares to 4e-20, so the two channels' values take
                    // different courses.
                    l[i] = tick ? 3e-11f : 0.0f;
                    r[i] = tick && chunk % 2 ? -2e-10f : 0.0f;
                }
                lb = l;
                rb = r;
                float* ioA[2] = {l.data(), r.data()};
                float* ioB[2] = {lb.data(), rb.data()};
                fast->SetParams(p, NoVariance());
                plain->SetParams(p, NoVariance());
                fast->Process(ioA, n, nullptr, 0);
                plain->Process(ioB, n, nullptr, 0);
                // No tolerance here, even with the wide loops: this strip's output must equal the
                // plain path's sample for sample.
                for (int i = 0; i < n; ++i) ASSERT_TRUE(l[i] == lb[i] && r[i] == rb[i]) << chunk << " @" << i;
                for (const auto meter : {&Strip::inMeter, &Strip::outMeter}) {
                    const LevelMeter& a = (*fast).*meter;
                    const LevelMeter& b = (*plain).*meter;
                    const float va[] = {a.ms, a.msL, a.msR, a.diffMs, a.sumMs, a.peak, a.peakL, a.peakR};
                    const float vb[] = {b.ms, b.msL, b.msR, b.diffMs, b.sumMs, b.peak, b.peakL, b.peakR};
                    // The values are gathered into float arrays so that memcmp compares their bits
                    // and nothing else. It also tells -0 from +0, which a plain comparison would
                    // let pass.
                    ASSERT_EQ(std::memcmp(va, vb, sizeof va), 0)
                        << "fader " << fader << (wide ? " wide" : " SSE2") << ", chunk " << chunk;
                }
                ASSERT_EQ(fast->readouts.correlation, plain->readouts.correlation) << chunk;
            }
            // The floor acted: the smoothed values came to rest.
            EXPECT_EQ(fast->inMeter.msL, 0.0f);
            // Had the values stayed above the floor, the comparisons above could pass without the
            // floor ever having been used.
            EXPECT_EQ(fast->outMeter.ms, 0.0f);
        }
    }
    widepath::Allow(true);
}

// At every chunk end no filter state the denormal guard covers is left between
// 0 and 1e-15 in magnitude, also for a stage or module that switches off and
// fades out in the chunk its states decay through the guard's bound (the guard
// passes over only what was off and faded out all chunk).
TEST(StripFastPath, ChunkEndLeavesNoTinyFilterState) {
    // Exact zero is accepted, since that is what a flushed state holds.
    const auto tiny = [](float v) { return v != 0.0f && std::fabs(v) < 1e-15f; };
    ParamArray p = DefaultParams();
    p[p::HpfOn] = 1.0f;
    p[p::LpfOn] = 1.0f;
    p[p::DeEsserOn] = 1.0f;
    auto s = Make(p, 2, -1, false);
    // The probe gives access to the strip's live modules, so one made before the loop serves both
    // to plant states and to read them back after each chunk.
    StripProbe probe(*s);
    std::vector<float> l(256), r(256);
    // Walks both slope filters, with their one-pole state and four sections per channel, and the
    // de-esser's detector and cut states across four lanes. A failed assertion leaves only this
    // lambda, so later chunks are still run and checked.
    const auto expectNoTiny = [&](int chunk) {
        for (const SlopeFilter* f : {&probe.filter.highPass, &probe.filter.lowPass})
            for (int c = 0; c < 2; ++c) {
                ASSERT_FALSE(tiny(f->onePoleState[c])) << chunk;
                for (int k = 0; k < 4; ++k)
                    ASSERT_FALSE(tiny(f->sections[c][k].ic1) || tiny(f->sections[c][k].ic2)) << chunk;
            }
        const DeEsser& d = probe.deEsser;
        for (const Svf4* st : {&d.detect1State, &d.detect2State, &d.cutState[0], &d.cutState[1]})
            for (int k = 0; k < 4; ++k) ASSERT_FALSE(tiny(st->ic1[k]) || tiny(st->ic2[k])) << chunk;
    };
    // States just above the bound, about to decay through it, in every chunk of a
    // switch's fade out: the last of them ends with the stage off and faded out.
    const auto seed = [](Svf* st, int n) {
        // 1.1e-15 is 10 percent above the bound. A slight decay during the coming chunk takes it
        // below, where only the guard at the chunk's end can clear it.
        for (int k = 0; k < n; ++k) st[k].ic1 = st[k].ic2 = 1.1e-15f;
    };
    // Ten chunks of tone fill the states and ninety of silence let them decay. The three switches
    // then go off 20 chunks, or 5120 frames, apart.
    for (int chunk = 0; chunk < 200; ++chunk) {
        // A tone, silence; then each of the three switches off.
        if (chunk == 100) p[p::LpfOn] = 0.0f;
        if (chunk == 120) p[p::DeEsserOn] = 0.0f;
        if (chunk == 140) p[p::HpfOn] = 0.0f;
        // The new switches go in before any state is planted, because the conditions below ask
        // whether a fade is idle after this change.
        s->SetParams(p, NoVariance());
        if (chunk >= 100 && !probe.filter.lowPassFade.Idle())
            for (int c = 0; c < 2; ++c) seed(probe.filter.lowPass.sections[c], 4);
        if (chunk >= 140 && !probe.filter.highPassFade.Idle())
            for (int c = 0; c < 2; ++c) seed(probe.filter.highPass.sections[c], 4);
        // The de-esser fades as a whole module, so its progress is read from the module switches
        // and not from a fade of its own. Its states hold four lanes each, which the seed helper
        // does not take, so they are written here directly.
        if (chunk >= 120 && !probe.switches[kModDeEsser].Idle()) {
            DeEsser& d = probe.deEsser;
            for (Svf4* st : {&d.detect1State, &d.detect2State, &d.cutState[0], &d.cutState[1]})
                for (int k = 0; k < 4; ++k) st->ic1[k] = st->ic2[k] = 1.1e-15f;
        }
        for (int i = 0; i < 256; ++i) {
            // The phase comes from the absolute frame number, so the tone runs on across chunk
            // boundaries without a click.
            const float x = chunk < 10 ? 0.5f * (float)std::sin(0.07 * (chunk * 256 + i)) : 0.0f;
            l[i] = x;
            r[i] = -x;
        }
        float* io[2] = {l.data(), r.data()};
        s->Process(io, 256, nullptr, 0);
        // Checked after every chunk, before the next round of planting overwrites the states.
        expectNoTiny(chunk);
    }
}
