/*
 * Tests the strip's plug-in slots with a fake effect whose gain, latency and output are known
 * exactly. WithPlugin loads it into slot 0 through the rack's loader and prepares the strip; audio
 * then goes through RunStrip, and the test compares the output, the fake's call records and the
 * slot's loudness match. The test and the rack share the same plug-in object, so a test can change
 * its behaviour between runs. The last test stands apart and checks the loudness gate's comparison
 * near its threshold.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "dsp/Strip.h"
#include "tests/StripFixture.h"
#include "tests/dsp/StripProbe.h"
#include "tests/host/NullPlugin.h"

using namespace chstrip;
using namespace zvtest;

namespace {

// A hosted effect with a gain and a reported latency it really applies.
class FakePlugin : public zvtest::NullPlugin {
  public:
    // One cell more than the latency gives exactly that delay: with a latency of 2 the ring has 3
    // cells, and the cell after the one just written holds the sample from two frames ago.
    FakePlugin(float gain, int latency) : gain_(gain), latency_(latency), ring_(latency + 1, 0.0f) {}
    int Latency() const override { return latency_; }
    void Process(float** ch, int count, int frames, const pc::Transport& t) override {
        ++calls;
        lastSample = t.samplePosition;
#if defined(__x86_64__)
        // Read inside the call, because the floating-point mode may differ once the strip has
        // returned.
        csr = _mm_getcsr();
#endif
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < count; ++c) {
                float v = ch[c][i] * gain_;
                if (latency_ > 0) {
                    std::vector<float>& r = c == 0 ? ring_ : ringR_;
                    // The second channel's ring gets its size on first use and afterwards stays in
                    // step with the first.
                    if (r.size() != ring_.size()) r.assign(ring_.size(), 0.0f);
                    const int w = pos_ % (int)r.size();
                    r[w] = v;
                    v = r[(w + 1) % (int)r.size()];
                }
                // Poison replaces only the output; the delay ring still receives real samples, so
                // clearing the flag brings sound back at once.
                ch[c][i] = poison ? NAN : v;
            }
            // Both channels of a frame share one position, so it moves only after the channel
            // loop.
            if (latency_ > 0) pos_ = (pos_ + 1) % (int)ring_.size();
        }
    }
    int calls = 0;
    int64_t lastSample = -1;
    unsigned csr = 0;
    bool poison = false;

  private:
    float gain_;
    int latency_;
    std::vector<float> ring_, ringR_;
    int pos_ = 0;
};

struct Slotted {
    std::unique_ptr<Strip> strip;
    std::shared_ptr<FakePlugin> plug;
};

Slotted WithPlugin(const ParamArray& p, float gain, int latency) {
    Slotted s;
    s.strip = std::make_unique<Strip>();
    s.plug = std::make_shared<FakePlugin>(gain, latency);
    // The loader keeps its own reference to the plug-in, since the local Slotted is gone or moved
    // by the time a later load could call it.
    auto plug = s.plug;
    s.strip->rack.loader = [plug](const pc::PluginRef&, double, int, int) {
        pc::LoadResult r;
        r.plugin = plug;
        return r;
    };
    pc::PluginRef ref;
    ref.path = "/fake.clap";
    EXPECT_EQ(s.strip->rack.Load(0, ref, nullptr, false), "");
    // Parameters and options must be in place before Prepare, which sets up its starting state
    // from them.
    s.strip->params = p;
    s.strip->options = NoVariance();
    s.strip->Prepare(48000.0, 2);
    return s;
}

Stereo Impulses(size_t n) {
    Stereo s(n);
    // 997 is not a multiple of 64, so successive impulses fall at different places within a block
    // (each 37 samples further on). The channels differ in size and sign, which exposes a swap.
    for (size_t i = 0; i < n; i += 997) {
        s.l[i] = 0.5f;
        s.r[i] = -0.25f;
    }
    return s;
}

}  // namespace

// The slots work in blocks of 64, so a latency of 100 gives 164 samples in total. The delay must
// hold when the plug-in is bypassed or off too, or toggling it would shift the audio in time.
TEST(StripSlots, SlotDelayIsTheBlockPlusLatencyInEveryState) {
    struct Case {
        const char* what;
        int latency;
        bool bypass;
        float on;
        float expectGain;
    } cases[] = {
        {"processing", 0, false, 1.0f, 2.0f},
        {"bypassed", 100, true, 1.0f, 1.0f},
        {"switched off", 100, false, 0.0f, 1.0f},
        {"processing with latency", 100, false, 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        const ParamArray p = ParamsWith({{p::PluginLoudnessMatch, 0.0f}, {p::PluginOn, c.on}});
        Slotted s = WithPlugin(p, 2.0f, c.latency);
        s.strip->rack.slots[0].bypass = c.bypass;
        const int delay = 64 + c.latency;
        RunStrip(*s.strip, Stereo(256), p);
        EXPECT_EQ(s.strip->latency, delay) << c.what;
        const Stereo in = Impulses(8192);
        const Stereo out = RunStrip(*s.strip, in, p);
        // Starting at delay keeps i - delay from going below zero, which would wrap in an unsigned
        // index.
        for (size_t i = delay; i < in.size(); ++i) {
            ASSERT_FLOAT_EQ(out.l[i], c.expectGain * in.l[i - delay]) << c.what << " @" << i;
            ASSERT_FLOAT_EQ(out.r[i], c.expectGain * in.r[i - delay]) << c.what << " @" << i;
        }
        if (c.bypass || c.on < 0.5f)
            EXPECT_EQ(s.plug->calls, 0) << c.what;
        else
            EXPECT_GT(s.plug->calls, 0);
    }
}

TEST(StripSlots, LoudnessMatchPullsALouderPluginBack) {
    const ParamArray p = DefaultParams();  // loudness match on
    Slotted s = WithPlugin(p, 2.0f, 0);
    RunStrip(*s.strip, Sine(48000 * 8, 1000.0, 0.2f, 0.2f), p);
    // A gain of 2 is +6.02 dB, so the match settles at -6.02 dB, a factor of 0.5. Eight seconds
    // give the measurement time to settle.
    EXPECT_NEAR(s.strip->slotMatchDb[0], -6.02f, 0.2f);
    EXPECT_NEAR(StripProbe(*s.strip).slotMatch[0].matchGain, 0.5f, 0.02f);
    // Off: back to 0 dB at the next block end, gain 1 one block later.
    const ParamArray off = ParamsWith({{p::PluginLoudnessMatch, 0.0f}});
    RunStrip(*s.strip, Sine(1024, 1000.0, 0.2f, 0.2f), off);
    EXPECT_EQ(s.strip->slotMatchDb[0], 0.0f);
    EXPECT_FLOAT_EQ(StripProbe(*s.strip).slotMatch[0].matchGain, 1.0f);
}

TEST(StripSlots, TransportAdvancesByBlocks) {
    const ParamArray p = DefaultParams();
    Slotted s = WithPlugin(p, 1.0f, 0);
    s.strip->rack.buffers[0].transport.tempo = 120.0;
    RunStrip(*s.strip, Stereo(64 * 10), p);
    EXPECT_EQ(s.plug->calls, 10);
    EXPECT_EQ(s.strip->rack.buffers[0].transport.samplePosition, 640);
    // 640 samples at 48 kHz last 1/75 s, and 120 beats a minute are 2 per second, giving about
    // 0.0267 quarter notes.
    EXPECT_NEAR(s.strip->rack.buffers[0].transport.ppqPosition, 640.0 / 48000.0 * 2.0, 1e-9);
}

TEST(StripSlots, BusyRackPassesTheSlotsThroughUndelayed) {
    const ParamArray p = ParamsWith({{p::PluginLoudnessMatch, 0.0f}});
    Slotted s = WithPlugin(p, 2.0f, 0);
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // This thread holds the rack's mutex until release is set, and that happens only after
    // RunStrip returns. If the audio path waited for the lock, the test would hang.
    std::thread ui([&] {
        std::lock_guard<std::mutex> rackLock(s.strip->rack.mutex);
        {
            std::lock_guard<std::mutex> g(m);
            held = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> g(m);
        // Waiting for held makes sure that the rack is really locked before any audio runs; the
        // predicate also covers a notification sent before the wait began.
        cv.wait(g, [&] { return held; });
    }
    const Stereo in = Impulses(2048);
    const Stereo out = RunStrip(*s.strip, in, p);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    ui.join();
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.l[i], in.l[i]) << i;
    EXPECT_EQ(s.plug->calls, 0);
}

TEST(StripSlots, NonFinitePluginOutputIsSilenced) {
    const ParamArray p = DefaultParams();
    Slotted s = WithPlugin(p, 1.0f, 0);
    s.plug->poison = true;
    const Stereo out = RunStrip(*s.strip, Sine(4096, 500.0, 0.5f, 0.5f), p);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i]));
    EXPECT_TRUE(std::isfinite(s.strip->slotMatchDb[0]));
    // A poisoned slot state recovers at the chunk end and measures again.
    s.plug->poison = false;
    // This puts a NaN straight into the measuring state of slot 1, which has no plug-in loaded. A
    // recursive filter would keep it forever unless the state is reset.
    StripProbe(*s.strip).slotMatch[1].states[0][0] = NAN;
    const Stereo o2 = RunStrip(*s.strip, Sine(48000, 500.0, 0.5f, 0.5f), p);
    EXPECT_TRUE(std::isfinite(StripProbe(*s.strip).slotMatch[1].states[0][0]));
    EXPECT_GT(StripProbe(*s.strip).slotMatch[1].dryTotal, 0.0);
    EXPECT_NE(o2.l[40000], 0.0f);
}

TEST(StripSlots, ProcessingRunsWithDenormalsFlushed) {
#if defined(__x86_64__)
    const ParamArray p = DefaultParams();
    Slotted s = WithPlugin(p, 1.0f, 0);
    const unsigned before = _mm_getcsr();
    RunStrip(*s.strip, Stereo(256), p);
    // Without a call the recorded csr would still be its initial zero and say nothing about the
    // mode.
    ASSERT_GT(s.plug->calls, 0);
    EXPECT_EQ(s.plug->csr & 0x8040u, 0x8040u);  // FTZ and DAZ inside the chain
    // The caller's own mode must be back after processing, since the host's thread goes on using
    // it.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, before & 0x8040u);
#else
    GTEST_SKIP();
#endif
}

// The loudness gate a 10 ms block passes: the same answer as the logarithm
// gives, right at the gate and far from it.
TEST(LoudnessGate, AgreesWithTheLogarithmEverywhere) {
    // Solving 10 * log10(ms) - 0.691 = -70 for ms gives about 1.17e-7, the mean square right at
    // the gate.
    const double gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    std::vector<double> values = {1e-300, 1e-20, 1e-9, 0.5, 1.0, 1e6, 1e300, gate};
    for (const double rel : {1e-15, 1e-12, 1e-10, 2e-9, 1e-6, 1e-3})
        for (const double sign : {-1.0, 1.0}) values.push_back(gate * (1.0 + sign * rel));
    double v = gate;
    // One ulp at a time through the gate, from either side.
    for (int k = 0; k < 64; ++k) values.push_back(v = std::nextafter(v, 1.0));
    v = gate;
    for (int k = 0; k < 64; ++k) values.push_back(v = std::nextafter(v, 0.0));
    for (const double ms : values) {
        if (!(ms > 0.0)) continue;
        EXPECT_EQ(AboveLoudnessGate(ms), 10.0 * std::log10(ms) - 0.691 > -70.0) << ms;
    }
}
