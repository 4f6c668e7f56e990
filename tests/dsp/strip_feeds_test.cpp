/*
 * Drives whole strips and single DSP parts with known signals and checks what they publish for a
 * display to read: meters, histories, the analyzer ring, readouts and hand-off flags. Most strip
 * tests build a strip with MakeStrip, push audio through RunStrip, then read public atomics and
 * readouts, or internal state through StripProbe. Values set on a strip between runs, such as an
 * EQ listen band or a pending flag, take effect in the following run, so the order of set, run and
 * check matters. The solo bus and the allocation counter are shared by the whole process, so tests
 * using them compare against a starting count or reset it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "dsp/HalfBand.h"
#include "dsp/Loudness.h"
#include "dsp/Meters.h"
#include "dsp/Smoother.h"
#include "dsp/Strip.h"
#include "tests/mix/mix_support.h"
#include "dsp/Variance.h"
#include "tests/StripFixture.h"

using namespace chstrip;
using namespace zvtest;

#include "tests/AllocCounter.h"
#include "tests/dsp/StripProbe.h"

// Counting is on only around SetParams and Process. The strip, the parameter array and the signal
// are built before it, and the expectation comes after it, because any of these may allocate by
// themselves.
TEST(StripFeeds, AudioPathAllocatesNothing) {
    ParamArray p = ParamsWith({{p::CompOn, 1.0f},
                               {p::SatOn, 1.0f},
                               {p::DeEsserOn, 1.0f},
                               {p::AutoGain, 1.0f},
                               {p::MonoBass, 80.0f},
                               {p::DeEsserLookahead, 3.0f},
                               {p::LowResoOn, 1.0f},
                               {p::Console, 4.0f},
                               {p::Solo, 1.0f}});
    auto s = MakeStrip(p);
    s->analyzer.feed = true;
    // 4096 samples are exactly the 16 blocks of 256 that the loop walks through.
    Stereo buf = Sine(4096, 300.0, 0.5f, 0.3f);
    gAllocations = 0;
    gCounting = true;
    for (int block = 0; block < 16; ++block) {
        // Order, mid/side and console changes inside the counted region too.
        p[p::ChainOrder] = (float)(block % 24);
        // Mid/side flips every four blocks (off for 0 to 3, on for 4 to 7, and so on) while the
        // console changes on each block, so the two meet in different combinations. The chain
        // order takes the values 0 to 15.
        p[p::MidSide] = (float)((block / 4) % 2);
        p[p::Console] = (float)(block % 5);
        s->SetParams(p, NoVariance());
        float* io[2] = {buf.l.data() + 256 * block, buf.r.data() + 256 * block};
        s->Process(io, 256, nullptr, 0);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    // Solo reaches other strips through the shared bus, so it is switched off again once the
    // counted region is over.
    p[p::Solo] = 0.0f;
    s->SetParams(p, NoVariance());
}

// Tick gathers samples and Publish moves the result into the atomics that a reader sees, so
// nothing can be checked before Publish.
TEST(StripFeeds, LevelMeterPeaksClipAndMono) {
    LevelMeter m;
    m.Prepare(48000.0);
    float f[2] = {0.999f, -0.5f};
    m.Tick(f, 2);
    m.Publish();
    // 0.999 must not count as a clip while 1.0 further down must, which puts the threshold between
    // the two.
    EXPECT_FALSE(m.clip.load());
    // Reading with exchange(0) is what restarts the published peak; a plain load would leave 0.999
    // standing and hide the smaller peaks that follow.
    EXPECT_FLOAT_EQ(m.pubPeak.exchange(0.0f), 0.999f);
    EXPECT_FLOAT_EQ(m.pubPeakR.exchange(0.0f), 0.5f);
    // The published peak only rises between reads, and the working peak restarts.
    f[0] = 0.2f;
    m.Tick(f, 2);
    m.Publish();
    f[0] = 0.1f;
    m.Tick(f, 2);
    m.Publish();
    // The left channel only reached 0.2 and 0.1 since the last read, so the expected 0.5 comes
    // from the right channel's -0.5: pubPeak takes in both channels by magnitude.
    EXPECT_FLOAT_EQ(m.pubPeak.load(), 0.5f);
    f[0] = 1.0f;
    m.Tick(f, 2);
    m.Publish();
    EXPECT_TRUE(m.clip.load());

    // Identical channels turn a stereo meter mono; a one-channel meter is mono.
    LevelMeter s;
    s.Prepare(48000.0);
    // Sine against cosine gives channels of equal level but different content, so a meter that
    // compared levels alone would wrongly call this mono.
    for (int i = 0; i < 4800; ++i) {
        float g[2] = {(float)std::sin(i * 0.05), (float)std::cos(i * 0.05)};
        s.Tick(g, 2);
    }
    s.Publish();
    EXPECT_FALSE(s.mono.load());
    // A full second of identical samples follows the tenth of a second of differing ones, leaving
    // the earlier difference time to fade from the measurement.
    for (int i = 0; i < 48000; ++i) {
        const float v = (float)std::sin(i * 0.05);
        float g[2] = {v, v};
        s.Tick(g, 2);
    }
    s.Publish();
    EXPECT_TRUE(s.mono.load());
    LevelMeter one;
    one.Prepare(48000.0);
    float x = 0.3f;
    one.Tick(&x, 1);
    one.Publish();
    EXPECT_TRUE(one.mono.load());
}

// A history keeps one point per period, 200 a second: 48000 / 200 = 240 samples, and 44100 / 200 =
// 220.5, which becomes 221. Write and read are running counters, and the gap between them is the
// number of unread points.
TEST(StripFeeds, HistoriesDecimateFillAndDropWhenFull) {
    CompHistory h;
    h.Prepare(48000.0);
    EXPECT_EQ(h.period, 240);
    for (int i = 0; i < 239; ++i) h.Tick(0.5f, 0.25f, 3.0f);
    EXPECT_EQ(h.write.load(), 0);
    // The 240th tick completes the period with zeros, yet the point shows -6.02 dB, -12.04 dB and
    // a reduction of 3. It therefore holds the largest values of the period and not the last ones.
    h.Tick(0.0f, 0.0f, 0.0f);
    ASSERT_EQ(h.write.load(), 1);
    EXPECT_NEAR(h.ring[0].inDb, -6.0206f, 1e-3f);
    EXPECT_NEAR(h.ring[0].outDb, -12.0412f, 1e-3f);
    EXPECT_EQ(h.ring[0].gr, 3.0f);
    // 1e-7 would be -140 dB and zero has no logarithm; both must end at the -120 dB floor.
    for (int i = 0; i < 240; ++i) h.Tick(0.0f, 1e-7f, 0.0f);
    EXPECT_EQ(h.ring[1].inDb, -120.0f);
    EXPECT_EQ(h.ring[1].outDb, -120.0f);
    // Full with the editor away: new points are dropped, unread ones stay.
    for (int i = 0; i < 240 * 3000; ++i) h.Tick(0.1f, 0.1f, 0.0f);
    EXPECT_EQ(h.write.load(), CompHistory::kSize);
    EXPECT_NEAR(h.ring[0].inDb, -6.0206f, 1e-3f);
    // Moving read up to write marks everything as seen. One further period is then accepted and
    // write goes to kSize + 1, so the counter itself does not wrap at the ring size.
    h.read.store(h.write.load());
    for (int i = 0; i < 240; ++i) h.Tick(0.1f, 0.1f, 0.0f);
    EXPECT_EQ(h.write.load(), CompHistory::kSize + 1);

    DsHistory d;
    d.Prepare(44100.0);
    EXPECT_EQ(d.period, 221);
    const float lv[2] = {0.5f, 0.0f}, gr[2] = {2.0f, 1.0f};
    // The band levels in lv land in entries 2 and 3: 0.5 becomes -6.02 dB and 0 becomes the floor.
    // Each band keeps its own reduction.
    for (int i = 0; i < 221; ++i) d.Tick(1.0f, 0.5f, lv, gr);
    ASSERT_EQ(d.write.load(), 1);
    EXPECT_NEAR(d.ring[0].levelDb[0], 0.0f, 1e-5f);
    EXPECT_NEAR(d.ring[0].levelDb[2], -6.0206f, 1e-3f);
    EXPECT_EQ(d.ring[0].levelDb[3], -120.0f);
    EXPECT_EQ(d.ring[0].gr[0], 2.0f);
    EXPECT_EQ(d.ring[0].gr[1], 1.0f);
}

TEST(StripFeeds, StripFeedsHistoriesAndAnalyzerWhileModulesAreOff) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    s->analyzer.feed = true;
    // 2400 samples give ten history points of 240 samples each. The right channel is at half the
    // left's level, so the expected -6.02 dB is the louder channel's peak.
    const Stereo in = Sine(2400, 1000.0, 0.5f, 0.25f);
    RunStrip(*s, in, p);
    EXPECT_EQ(s->analyzer.write.load(), 2400);
    EXPECT_EQ(s->analyzer.frames[100].l, in.l[100]);
    EXPECT_EQ(s->analyzer.frames[100].r, in.r[100]);
    // The compressor is off but its history moves: equal peaks, no reduction.
    ASSERT_EQ(s->compHistory.write.load(), 10);
    EXPECT_EQ(s->compHistory.ring[5].inDb, s->compHistory.ring[5].outDb);
    EXPECT_EQ(s->compHistory.ring[5].gr, 0.0f);
    EXPECT_NEAR(s->compHistory.ring[5].inDb, -6.02f, 0.05f);
    EXPECT_EQ(s->dsHistory.write.load(), 10);
    EXPECT_EQ(s->readouts.dsBand1LevelDb, -120.0f);
    EXPECT_EQ(s->readouts.satReductionDb, 0.0f);
    // The analyzer ring never overwrites: it drops once full, counters run free.
    RunStrip(*s, Stereo(40000), p);
    EXPECT_EQ(s->analyzer.write.load(), AnalyzerRing::kSize);
    // Emptying the ring first makes room, so the unchanged write counter below can only come from
    // feed being off and not from a full ring.
    s->analyzer.read.store(s->analyzer.write.load());
    s->analyzer.feed = false;
    RunStrip(*s, Stereo(256), p);
    EXPECT_EQ(s->analyzer.write.load(), AnalyzerRing::kSize);
    EXPECT_NEAR(s->outMeter.rmsL.load(), 0.0f, 0.5f);
}

// Correlation is 1 for matching channels and -1 for opposite ones. With no signal there is nothing
// to compare, so it must come to rest at exactly 1 and not at an undefined ratio.
TEST(StripFeeds, CorrelationReadout) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    EXPECT_EQ(s->readouts.correlation, 1.0f);
    RunStrip(*s, Sine(24000, 500.0, 0.5f, -0.5f), p);
    EXPECT_NEAR(s->readouts.correlation, -1.0f, 1e-3f);
    // Ten seconds of zeros let the averages left by the opposed sine die away before the exact
    // comparison.
    RunStrip(*s, Stereo(480000), p);
    EXPECT_EQ(s->readouts.correlation, 1.0f);  // silence
    // A one-channel strip gets a single buffer pointer, so it must report 1 without looking for a
    // second channel.
    auto m = MakeStrip(p, 48000.0, 1);
    float buf[256] = {0.5f};
    float* io[1] = {buf};
    m->SetParams(p, NoVariance());
    m->Process(io, 256, nullptr, 0);
    EXPECT_EQ(m->readouts.correlation, 1.0f);
}

// Auto gain compares the level before and after the chain for agTime seconds, then sets the
// difference once. A trim of -6 dB asks for +6 dB, while the -20 dB fader must not add to it.
TEST(StripFeeds, AutoGainMeasuresTheLossOfTheChain) {
    Options o = NoVariance();
    o.agTime = 0.5f;  // 50 blocks of 10 ms
    const ParamArray p = ParamsWith({{p::AutoGain, 1.0f}, {p::InputTrim, -6.0f}, {p::Fader, -20.0f}});
    auto s = MakeStrip(p, 48000.0, 2, o);
    // One second holds 100 blocks of 10 ms, twice the 50 needed, so the measurement completes
    // within this run.
    RunStrip(*s, Sine(48000, 1000.0, 0.3f, 0.3f), p, o);
    EXPECT_EQ(s->readouts.autoGainCount, 1);
    EXPECT_NEAR(s->readouts.autoGainDb, 6.0f, 0.02f);  // fader is after the measurement
    EXPECT_EQ(s->readouts.autoGainProgress, 1.0f);
    // It then stands still until switched off and on again.
    RunStrip(*s, Sine(48000, 1000.0, 0.3f, 0.3f), p, o);
    EXPECT_EQ(s->readouts.autoGainCount, 1);

    // Silence or input below -70 LUFS never completes; neither does an EQ band played alone,
    // by its listen button or by a held Shift-drag.
    struct Case {
        // An amplitude of 0.0002 in both channels comes to about -74 LUFS, just under the gate, so
        // the second case tests the threshold where the first tests true silence. The last two are
        // loud enough and must be refused for the soloed band alone.
        float amp;
        int listen, selected;
    } cases[] = {{0.0f, -1, -1}, {0.0002f, -1, -1}, {0.3f, 1, -1}, {0.3f, -1, 2}};
    for (const Case& c : cases) {
        auto t = MakeStrip(p, 48000.0, 2, o);
        t->eqListenBand = c.listen;
        t->eqSelectedBand = c.selected;
        RunStrip(*t, Sine(96000, 1000.0, c.amp, c.amp), p, o);
        EXPECT_EQ(t->readouts.autoGainCount, 0) << c.amp;
        // Zero accepted blocks shows that each block was turned away, and not merely that the
        // measurement fell short of its length.
        EXPECT_EQ(StripProbe(*t).autoGain.accepted, 0);
    }
}

TEST(StripFeeds, SoloMutesTheOthersAndLeavesWithItsStrip) {
    // The count belongs to the whole process, so only its change from this starting value means
    // anything.
    const int before = SoloBus::Get().count.load();
    const ParamArray plain = DefaultParams();
    const ParamArray solo = ParamsWith({{p::Solo, 1.0f}});
    auto other = MakeStrip(plain);
    {
        auto soloed = MakeStrip(plain);
        // Three blocks with solo held must raise the count by one, not by one per block.
        for (int i = 0; i < 3; ++i) RunStrip(*soloed, Stereo(256), solo);
        EXPECT_EQ(SoloBus::Get().count.load(), before + 1);
        // Half a second gives the mute fade time to reach zero; only the last sample is checked,
        // since the start may still be fading.
        const Stereo out = RunStrip(*other, Sine(24000, 440.0, 0.5f, 0.5f), plain);
        EXPECT_EQ(out.l.back(), 0.0f);
        EXPECT_EQ(out.r.back(), 0.0f);
        const Stereo self = RunStrip(*soloed, Sine(256, 440.0, 0.5f, 0.5f), solo);
        EXPECT_NE(self.l[100], 0.0f);
    }
    EXPECT_EQ(SoloBus::Get().count.load(), before);
    // The mute fades out again once the soloed strip is gone.
    const Stereo back = RunStrip(*other, Sine(24000, 440.0, 0.5f, 0.5f), plain);
    // A 440 Hz sine has a period of about 109 samples, so two samples ten apart cannot both sit
    // near a zero crossing. Their summed magnitude stays well above 0.1 at amplitude 0.5.
    EXPECT_GT(std::fabs(back.l[23000]) + std::fabs(back.l[23010]), 0.1f);
    // Never prepared, never counted.
    { Strip idle; }
    EXPECT_EQ(SoloBus::Get().count.load(), before);
}

// With slot -1 the offsets stay at zero even though variance is enabled. With slot 5 each filter
// and EQ value draws its own offset, picked by the last argument of VarianceOffset, so two values
// must not share an index.
TEST(StripFeeds, AnalogVarianceReachesFilterAndEqOnly) {
    const ParamArray p = DefaultParams();
    Options o;
    o.varSlot = -1;  // variance on, but no slot
    auto s = MakeStrip(p, 48000.0, 2, o);
    EXPECT_EQ(StripProbe(*s).filter.highPass.detune[0], 0.0f);
    EXPECT_FALSE(s->eq.settings.variance);
    o.varSlot = 5;
    auto v = MakeStrip(p, 48000.0, 2, o);
    EXPECT_EQ(StripProbe(*v).filter.highPass.detune[1], VarianceOffset(5, 4.0f, 104));
    EXPECT_EQ(StripProbe(*v).filter.lowPass.detune[0], VarianceOffset(5, 4.0f, 41));
    EXPECT_TRUE(v->eq.settings.variance);
    EXPECT_EQ(v->eq.settings.offsets[1].q[2], VarianceOffset(5, 4.0f, 64 + 3 * 2 + 2));
    // The side filter keeps a detune of zero even with a valid slot.
    EXPECT_EQ(StripProbe(*v).sideFilter.highPass.detune[1], 0.0f);
}

// Settings are built again only when something they are built from moved: each input below
// changes alone, with the parameter values the same block after block, and must still arrive.
TEST(StripFeeds, SettingsFollowEachInputWhileTheValuesStayPut) {
    ParamArray p = DefaultParams();
    p[p::DeEsserLookahead] = 2.0f;
    Options o;
    // Starting without a slot gives a zero detune to compare with, so the later change to slot 5
    // is visible while the parameters stay the same.
    o.varSlot = -1;
    auto s = MakeStrip(p, 48000.0, 2, o);
    RunStrip(*s, Stereo(512), p, o);
    EXPECT_EQ(StripProbe(*s).filter.highPass.detune[0], 0.0f);

    o.varSlot = 5;
    RunStrip(*s, Stereo(256), p, o);
    EXPECT_EQ(StripProbe(*s).filter.highPass.detune[1], VarianceOffset(5, 4.0f, 104));
    EXPECT_TRUE(s->eq.settings.variance);

    o.mkMode = 1;
    RunStrip(*s, Stereo(256), p, o);
    EXPECT_EQ(StripProbe(*s).comp.settings.mkMode, 1);

    s->eqListenBand = 2;
    RunStrip(*s, Stereo(256), p, o);
    EXPECT_EQ(s->eq.settings.selectedBand, 2);
    // Releasing the listen button has to rebuild the settings as well, or the EQ would go on
    // playing band 2 alone.
    s->eqListenBand = -1;
    RunStrip(*s, Stereo(256), p, o);
    EXPECT_EQ(s->eq.settings.selectedBand, -1);

    // A non-finite value stands for the default; a later real value must still land.
    ParamArray bad = p;
    // NaN never compares equal, not even to itself, so a check for changed values must cope with
    // it in both directions: arriving and being replaced.
    bad[p::CompThreshold] = std::nanf("");
    RunStrip(*s, Stereo(256), bad, o);
    EXPECT_EQ(StripProbe(*s).comp.settings.threshold, Info(p::CompThreshold).def);
    bad[p::CompThreshold] = -30.0f;
    RunStrip(*s, Stereo(256), bad, o);
    EXPECT_EQ(StripProbe(*s).comp.settings.threshold, -30.0f);

    // A new rate moves the lookahead delay although no value did.
    EXPECT_EQ(StripProbe(*s).lookaheadDelay, 96);
    s->Prepare(96000.0, 2);
    RunStrip(*s, Stereo(256), bad, o);
    EXPECT_EQ(StripProbe(*s).lookaheadDelay, 192);
}

// The pending flag announces data for the audio side and the busy flag keeps that side away from
// learnOut. A block takes the data only when pending is set and busy is clear, then clears pending
// itself.
TEST(StripFeeds, LearnedDataCrossesTheHandOffFlag) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    LearnData d;
    d.hist[100] = 2.0;
    d.total = 2.0;
    d.dyn = 0.8;
    // Busy flag: the hand-off waits for a later block.
    s->learnOutBusy = true;
    s->learnIn = d;
    s->learnInPending = true;
    RunStrip(*s, Stereo(256), p);
    EXPECT_TRUE(s->learnInPending.load());
    s->learnOutBusy = false;
    const int v0 = StripProbe(*s).comp.learnVersion;
    RunStrip(*s, Stereo(256), p);
    EXPECT_FALSE(s->learnInPending.load());
    EXPECT_EQ(StripProbe(*s).comp.held.total, 2.0);
    EXPECT_EQ(StripProbe(*s).comp.learnState, 2);
    // Adopting data raises the version by exactly one, and learnOutVersion follows once the data
    // has been copied out. Equal versions mean that there is nothing left to publish.
    EXPECT_EQ(StripProbe(*s).comp.learnVersion, v0 + 1);
    EXPECT_EQ(s->learnOut.dyn, 0.8);
    EXPECT_EQ(StripProbe(*s).learnOutVersion, StripProbe(*s).comp.learnVersion);
    // A learn finished on the audio side is published at the chunk end.
    StripProbe(*s).comp.held.total = 5.0;
    // The raised version is what marks held as new; this imitates a learn that ended without any
    // incoming data.
    StripProbe(*s).comp.learnVersion += 1;
    RunStrip(*s, Stereo(256), p);
    EXPECT_EQ(s->learnOut.total, 5.0);
    // The editor's re-learn request restarts the learn once.
    s->relearnRequest = true;
    RunStrip(*s, Stereo(256), p);
    // The block clears the request itself, so the next block does not restart the learn again and
    // wipe what it has gathered.
    EXPECT_FALSE(s->relearnRequest.load());
    EXPECT_EQ(StripProbe(*s).comp.learnState, 1);
    EXPECT_EQ(StripProbe(*s).comp.learning.total, 0.0);
}

// The band a Shift-drag holds plays alone exactly as the same band's listen button does, and
// wins over a listen button lit for another band.
TEST(StripFeeds, SelectedEqBandPlaysAloneLikeTheListenBand) {
    const ParamArray p = DefaultParams();
    // Every run gets a fresh strip, so no filter state carries over and the outputs can be
    // compared bit for bit.
    const auto run = [&](int listen, int selected) {
        auto s = MakeStrip(p);
        s->eqListenBand = listen;
        s->eqSelectedBand = selected;
        Stereo buf = Sine(9600, 120.0, 0.3f, 0.3f);
        // Only the left channel gets the second tone, near 4.6 kHz at 48 kHz, so the material
        // reaches well beyond the 120 Hz region and the channels differ.
        for (size_t i = 0; i < buf.l.size(); ++i) buf.l[i] += 0.3f * (float)std::sin(0.6 * (double)i);
        return RunStrip(*s, buf, p);
    };
    const Stereo none = run(-1, -1), listen1 = run(1, -1), selected1 = run(-1, 1), both = run(3, 1);
    EXPECT_EQ(selected1.l, listen1.l);
    EXPECT_EQ(selected1.r, listen1.r);
    EXPECT_EQ(both.l, listen1.l);
    EXPECT_NE(none.l, listen1.l);
}

// The strip is looked at before Prepare or any audio, because a display may read it that early.
TEST(StripFeeds, FreshStripShowsRestingValues) {
    Strip s;
    EXPECT_EQ(StripProbe(s).order, FullOrder(0, 0, 5, 5, 2, 7));
    // Equal orders mean that no change of order is waiting.
    EXPECT_EQ(StripProbe(s).pendingOrder, StripProbe(s).order);
    EXPECT_EQ(s.eqListenBand.load(), -1);
    EXPECT_EQ(s.eqSelectedBand.load(), -1);
    EXPECT_EQ(s.readouts.compLevelDb, -120.0f);
    EXPECT_EQ(s.readouts.gateLevelDb, -120.0f);
    EXPECT_EQ(s.readouts.dsBand1LevelDb, -120.0f);
    EXPECT_EQ(s.readouts.correlation, 1.0f);
    EXPECT_EQ(s.compHistory.ring[100].inDb, -120.0f);
    EXPECT_EQ(s.params, DefaultParams());
}

TEST(StripFeeds, PrepareStartsOrKeepsTheAutoMakeUpLearn) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    EXPECT_EQ(StripProbe(*s).comp.learnState, 1);  // default: auto make-up on, nothing learned
    // State 2 stands for a finished learn. A second Prepare must leave it alone, or the learned
    // result would be lost whenever the host prepares the strip again.
    StripProbe(*s).comp.learnState = 2;
    s->Prepare(48000.0, 2);
    EXPECT_EQ(StripProbe(*s).comp.learnState, 2);
}

// The position 2.7 becomes 2 on the Prepare path and 3 through SetParams. The two differ on
// purpose here, so making them agree would change the order a strip starts with.
TEST(StripFeeds, PositionsTruncateInPrepareAndRoundInSetParams) {
    const ParamArray p = ParamsWith({{p::SatPosition, 2.7f}});
    auto s = MakeStrip(p);
    EXPECT_EQ(StripProbe(*s).order, FullOrder(0, 2, 5, 5, 2, 7));
    s->SetParams(p, NoVariance());
    EXPECT_EQ(StripProbe(*s).pendingOrder, FullOrder(0, 3, 5, 5, 2, 7));
    // No audio has run since SetParams, so the new order is only pending and the fade towards it
    // has not begun.
    EXPECT_EQ(StripProbe(*s).orderFade, 1.0f);
}

TEST(StripFeeds, SideValuesMatterOnlyInMidSide) {
    ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    p[SideIndexOf(p::CompOn)] = 1.0f;
    RunStrip(*s, Stereo(256), p);
    EXPECT_FALSE(StripProbe(*s).sideSwitches[kModComp].on);  // side set not followed while off
    p[p::MidSide] = 1.0f;
    RunStrip(*s, Stereo(256), p);
    EXPECT_TRUE(StripProbe(*s).sideSwitches[kModComp].on);
    // Only the side value was raised, so the main set must stay off even when mid/side is on.
    EXPECT_FALSE(StripProbe(*s).switches[kModComp].on);
}

TEST(HalfBand, CoefficientsRiseInsideTheUnitInterval) {
    const auto& a = HalfBand2x::Coefs();
    const auto& b = HalfBand4x::Coefs();
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_GT(a[i], 0.0f);
        EXPECT_LT(a[i], 1.0f);
        // The first coefficient has no predecessor to compare with.
        if (i) {
            EXPECT_GT(a[i], a[i - 1]);
        }
    }
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_GT(b[i], 0.0f);
        EXPECT_LT(b[i], 1.0f);
        if (i) {
            EXPECT_GT(b[i], b[i - 1]);
        }
    }
}

TEST(HalfBand, UpAndDownSettleAtDcAndStayZeroOnZeros) {
    HalfBand2x::Up up;
    HalfBand2x::Down down;
    HalfBand4x::Up up2;
    HalfBand4x::Down down2;
    float y = 0.0f;
    // Each input sample becomes two and then four, and the way down mirrors this: the 4x stage
    // runs twice for each run of the 2x stage. Swapping the stages or the pairs would break the
    // timing each filter expects.
    for (int i = 0; i < 2000; ++i) {
        float a, b;
        up.Run(1.0f, a, b);
        float a0, a1, b0, b1;
        up2.Run(a, a0, a1);
        up2.Run(b, b0, b1);
        y = down.Run(down2.Run(a0, a1), down2.Run(b0, b1));
    }
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    HalfBand2x::Chain c;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(c.Run(0.0f, i & 1), 0.0f);
    // A 2x pair passes a low tone at unit level and blocks an image near Nyquist.
    HalfBand2x::Up u;
    HalfBand2x::Down d;
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const float x = (float)std::sin(i * 0.05);
        float a, b;
        u.Run(x, a, b);
        const float z = d.Run(a, b);
        // The first 1000 samples are left out so that the filters' start-up does not disturb the
        // energy ratio.
        if (i > 1000) {
            in += (double)x * x;
            out += (double)z * z;
        }
    }
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.01);
}

TEST(Loudness, KWeightingMatchesThePublishedCoefficientsAt48k) {
    KCoefs s1, s2;
    KWeightingCoefficients(48000.0, s1, s2);
    EXPECT_NEAR(s1.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(s1.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(s1.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(s1.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(s1.a2, 0.73248077421585, 1e-9);
    EXPECT_EQ(s2.b0, 1.0);
    EXPECT_EQ(s2.b1, -2.0);
    EXPECT_EQ(s2.b2, 1.0);
    EXPECT_NEAR(s2.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(s2.a2, 0.99007225036621, 1e-9);
    // A rate of zero falls back to the 48 kHz coefficients, so an unprepared meter does not divide
    // by zero.
    KCoefs z1, z2;
    KWeightingCoefficients(0.0, z1, z2);
    EXPECT_EQ(z1.b0, s1.b0);
}

// In float arithmetic a step proportional to the remaining gap can become too small to change the
// value, leaving it stuck just short of the target. Code that tests for equality needs the exact
// landing checked here.
TEST(Smoother, LandsExactlyOnItsTarget) {
    struct Case {
        float from, to, coef;
    } cases[] = {{0.0f, 1.0f, 0.00139f},
                 {1.0f, 0.0f, 0.00139f},
                 {0.3f, 1.9953f, 0.001f},
                 {-1.0f, 1.0f, 0.0041f},
                 {0.5f, 0.25f, 1.0f}};
    for (const Case& c : cases) {
        Smoother s{c.from, c.coef};
        int steps = 0;
        // The cap keeps a smoother that never arrives from hanging the test; the tighter limit of
        // 40000 steps is checked afterwards.
        while (s.value != c.to && steps < 1000000) {
            s.Next(c.to);
            ++steps;
        }
        EXPECT_EQ(s.value, c.to) << c.from << " -> " << c.to;
        EXPECT_LT(steps, 40000);
    }
    // Monotonic approach: no overshoot on the way.
    Smoother s{0.0f, 0.01f};
    float prev = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        const float v = s.Next(1.0f);
        ASSERT_GE(v, prev);
        ASSERT_LE(v, 1.0f);
        prev = v;
    }
}

// The 50 ms mix exchange runs on the audio thread too: once settled it must not allocate,
// even with a group name too long for a string's inline storage.
TEST(StripFeeds, SettledMixExchangeAllocatesNothing) {
    mixtest::BlockScope scope;
    mixtest::Peer strip(scope.block);
    strip.mix.Claim();
    strip.inst.values["ui.mix.group"] = "Drums and percussion overheads";
    strip.inst.values["ui.mix.gcol"] = "3366cc";
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    // Four warm-up rounds let strings and buffers reach their final size, so the counted rounds
    // show the settled state only.
    for (int i = 0; i < 4; ++i) {
        mixtest::Exchange(strip);
        strip.mix.PublishStrip(l.data(), r.data(), 256, 0);
    }
    // The full 30-character name must have survived the exchange, otherwise the counted rounds
    // would be running with a shorter one that needs no heap.
    ASSERT_EQ(strip.inst.Get("ui.mix.group"), "Drums and percussion overheads");
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 20; ++i) {
        mixtest::Exchange(strip);
        strip.mix.PublishStrip(l.data(), r.data(), 256, 256 * i);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
}
