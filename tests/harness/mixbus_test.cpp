// The shared mix block as another process (or a mixer) sees it while the deliverables run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "HarnessSupport.h"
#include "common/Params.h"

namespace {

using zvh::PluginUnderTest;
using zvh::ShmView;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const std::string& OwnBlock() {
    static const std::string name = zvh::BlockName((long)getpid());
    return name;
}

// Strip record fields by byte offset.
size_t StripAt(int i, size_t field) { return zvh::kStripBase + (size_t)i * zvh::kStripSize + field; }
size_t BusAt(int i, size_t field) { return zvh::kBusBase + (size_t)i * zvh::kBusSize + field; }

// The one used strip record whose "Fader" field holds `fader`, or -1.
int StripWithFader(const ShmView& block, float fader) {
    int found = -1;
    for (int i : zvh::UsedStrips(block))
        if (block.Get<float>(StripAt(i, 24)) == fader) found = found < 0 ? i : -2;
    return found;
}

class MixBus : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<PluginUnderTest> plugin;
};

TEST_P(MixBus, BlockOfThisProcessHasTheLayoutsSizeAndMagic) {
    const std::string path = "/dev/shm" + OwnBlock();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ((size_t)st.st_size, zvh::kBlockBytes);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // nobody else may join it
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(block.Get<uint32_t>(0), zvh::kBlockMagic);
    EXPECT_EQ(block.Get<int32_t>(4), 6);
    // The instance holds a strip record from its construction on.
    EXPECT_FALSE(zvh::UsedStrips(block).empty());
}

TEST_P(MixBus, StripRecordFollowsTheInstance) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    const std::vector<zvh::ParamChange> changes = {{51, -7.25}, {0, 3.5}, {52, -40.0}, {232, -20.0}};
    auto tone = [](std::vector<float>(&in)[4], uint64_t start) {
        for (size_t k = 0; k < in[0].size(); ++k)
            in[0][k] = in[1][k] = 0.25f * (float)std::sin(0.05 * (start + k));
    };
    ASSERT_TRUE(zvh::Run(*plugin, 4800, 512, tone, {}, changes));  // 100 ms: two exchanges

    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    const int rec = StripWithFader(block, -7.25f);
    ASSERT_GE(rec, 0) << "no single strip record shows the fader";
    EXPECT_EQ(block.Get<float>(StripAt(rec, 64)), 3.5f);    // input trim
    EXPECT_EQ(block.Get<float>(StripAt(rec, 56)), -0.4f);   // pan / 100
    EXPECT_EQ(block.Get<float>(StripAt(rec, 60)), -20.0f);  // console saturation
    EXPECT_LT(std::llabs(NowMs() - block.Get<int64_t>(StripAt(rec, 8))), 2000);
    // The record's audio ring takes the mono of every output frame.
    const size_t ring = 152608 + (size_t)rec * 65560;
    const int64_t before = block.Get<int64_t>(ring + 8);
    std::vector<float> last[2];
    ASSERT_TRUE(zvh::Run(*plugin, 1000, 500, tone, [&](const std::vector<float>(&out)[2], uint64_t) {
        last[0] = out[0];
        last[1] = out[1];
    }));
    const int64_t after = block.Get<int64_t>(ring + 8);
    EXPECT_EQ(after - before, 1000);
    EXPECT_EQ(block.Get<int32_t>(ring) % 2, 0);
    for (size_t k = 0; k < last[0].size(); ++k) {
        const int64_t n = after - (int64_t)last[0].size() + (int64_t)k;
        ASSERT_EQ(block.Get<float>(ring + 24 + 4 * (size_t)(n % 16384)), (last[0][k] + last[1][k]) * 0.5f)
            << k;
    }

    plugin.reset();
    EXPECT_EQ(block.Get<int32_t>(StripAt(rec, 0)), 0) << "a destroyed instance gives its record back";
}

// Both deliverables in one process meet in one block.
TEST(MixBusFormats, ClapAndVst3ShareOneBlock) {
    auto clap = zvh::LoadFormat("clap");
    auto vst3 = zvh::LoadFormat("vst3");
    ASSERT_TRUE(clap && vst3);
    ASSERT_TRUE(clap->Activate(48000.0, 512));
    ASSERT_TRUE(vst3->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*clap, 4800, 512, {}, {}, {{51, -11.5}}));
    ASSERT_TRUE(zvh::Run(*vst3, 4800, 512, {}, {}, {{51, -12.5}}));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    const int a = StripWithFader(block, -11.5f), b = StripWithFader(block, -12.5f);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    if (a >= 0 && b >= 0) {
        EXPECT_NE(block.Get<int32_t>(StripAt(a, 4)), block.Get<int32_t>(StripAt(b, 4)));
    }
}

// Lines of this process's memory map naming `what`.
int MappingsOf(const std::string& what) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find(what) != std::string::npos;
    return n;
}

// The process's address space in KiB.
long VmKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "VmSize:") == 0) return std::stol(line.substr(7));
    return -1;
}

// A host that scans by loading the library, making one instance, destroying it and unloading the
// library, fifty times: the block's mapping goes with the last instance each time, so the process
// does not grow by a block a scan.
TEST(MixBusFormats, LoadingAndUnloadingTheLibraryKeepsNoMapping) {
    for (const char* format : {"clap", "vst3"}) {
        SCOPED_TRACE(format);
        {
            auto plugin = zvh::LoadFormat(format);
            ASSERT_TRUE(plugin);
            EXPECT_EQ(MappingsOf(OwnBlock()), 1);
        }
        const long before = VmKb();
        for (int k = 0; k < 50; ++k) {
            auto plugin = zvh::LoadFormat(format);
            ASSERT_TRUE(plugin);
            plugin.reset();  // the harness unloads the library with its last instance
            ASSERT_EQ(MappingsOf("ZV Channel Strip"), 0) << "the library stayed loaded";
        }
        EXPECT_EQ(MappingsOf(OwnBlock()), 0);
        EXPECT_LT(VmKb() - before, 64 * 1024);
    }
}

TEST_P(MixBus, MasterReportsNoLatency) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.mode 2\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 4800, 512, {}, {}, {{chstrip::p::DeEsserLookahead, 5.0}}));
    EXPECT_EQ(plugin->Latency(), 0u);

    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    int master = -1;
    for (int i : zvh::UsedBuses(block))
        if (block.Get<int32_t>(BusAt(i, 4)) == 2) master = i;
    ASSERT_GE(master, 0) << "no master record";
    EXPECT_LT(std::llabs(NowMs() - block.Get<int64_t>(BusAt(master, 16))), 2000);

    // Back to a strip: the strip's latency is reported again.
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.mode 0\n"));
    ASSERT_TRUE(zvh::Run(*plugin, 4800, 512));
    EXPECT_EQ(plugin->Latency(), 240u);
    EXPECT_EQ(block.Get<int32_t>(BusAt(master, 0)), 0);
}

// A group name that another instance wrote with a line feed in it never starts a line of
// the state text.
TEST_P(MixBus, GroupNameCannotInjectAStateLine) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.group Inject\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 2400, 480));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    int group = -1;
    for (int g = 0; g < 32; ++g) {
        const size_t at = zvh::kGroupBase + (size_t)g * zvh::kGroupSize;
        if (block.Get<int32_t>(at) != 0 &&
            std::strncmp((const char*)block.bytes() + at + 12, "Inject", 40) == 0)
            group = g;
    }
    ASSERT_GE(group, 0) << "the strip made no group record";
    const size_t at = zvh::kGroupBase + (size_t)group * zvh::kGroupSize;
    char name[40] = "x\nmk.mode 1\nvar.on 0";
    std::memcpy(block.bytes() + at + 12, name, sizeof name);
    block.Put<int32_t>(at + 8, block.Get<int32_t>(at + 8) + 1);  // generation: the name changed
    ASSERT_TRUE(zvh::Run(*plugin, 4800, 480));

    const std::string text = zvh::StripText(*plugin);
    EXPECT_EQ(zvh::LineValue(text, "mk.mode"), "0") << text;
    EXPECT_EQ(zvh::LineValue(text, "var.on"), "1") << text;
    const std::string value = zvh::LineValue(text, "ui.mix.group");
    EXPECT_EQ(value.find('\n'), std::string::npos);
    EXPECT_EQ(value.compare(0, 1, "x"), 0) << value;
    // Freed again so that later tests in this process find no stray group.
    block.Put<int32_t>(at, 0);
}

// ---- a process that scribbles on the block beside the instances ----

constexpr size_t kStripRings = 152608, kRingSize = 65560;
size_t RingAt(int i, size_t field) { return kStripRings + (size_t)i * kRingSize + field; }

// The highest strip or bus record that nobody uses, or -1.
int FreeRecord(const std::vector<int>& used, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (std::find(used.begin(), used.end(), i) == used.end()) return i;
    return -1;
}

// A strip record of no instance, alive while it is fed, whose ring carries what it is given.
class FakeStrip {
  public:
    FakeStrip(ShmView& block, int index) : block_(block), index_(index) {
        block_.Put<int32_t>(StripAt(index_, 4), 0x7ffffff0);  // id: after every real strip
        block_.Put<int32_t>(StripAt(index_, 20), 0);          // no group
        block_.Put<float>(StripAt(index_, 56), 0.0f);         // pan centre
        block_.Put<int64_t>(StripAt(index_, 8), NowMs());
        block_.Put<int32_t>(StripAt(index_, 0), 1);
    }
    ~FakeStrip() { block_.Put<int32_t>(StripAt(index_, 0), 0); }
    void Feed(const std::vector<float>& x) {
        const int32_t seq = block_.Get<int32_t>(RingAt(index_, 0));
        block_.Put<int32_t>(RingAt(index_, 0), seq + 1);
        int64_t w = block_.Get<int64_t>(RingAt(index_, 8));
        for (float v : x) block_.Put<float>(RingAt(index_, 24 + 4 * (size_t)(w++ % 16384)), v);
        block_.Put<int64_t>(RingAt(index_, 8), w);
        block_.Put<int64_t>(RingAt(index_, 16), INT64_MIN);
        block_.Put<int32_t>(RingAt(index_, 0), seq + 2);
        block_.Put<int64_t>(StripAt(index_, 8), NowMs());
    }

  private:
    ShmView& block_;
    int index_;
};

float Peak(const std::vector<float>& x) {
    float m = 0.0f;
    for (float v : x) m = std::isfinite(v) ? std::max(m, std::fabs(v)) : INFINITY;
    return m;
}

// A master beside a real strip and a fake one: a tone in the fake ring reaches the master as
// neighbour crosstalk; samples beyond any audio range, like non-finite ones, reach nothing.
TEST_P(MixBus, MasterTakesNoOutOfRangeSamplesFromAPeersRing) {
    auto strip = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(strip);
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.mode 2\nui.mix.nl 100\nui.mix.xt -40\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 480));
    ASSERT_TRUE(strip->Activate(48000.0, 480));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    const int fakeIndex = FreeRecord(zvh::UsedStrips(block), zvh::kStripRecords);
    ASSERT_GE(fakeIndex, 0);
    FakeStrip fake(block, fakeIndex);

    struct Case {
        const char* what;
        float a, b;  // the fake ring's even and odd samples; a tone when both are 0
        bool reaches;
    } cases[] = {{"1e6", 1e6f, -1e6f, false},
                 {"1e30", 1e30f, -1e30f, false},
                 {"1000.5", 1000.5f, 0.0f, false},
                 {"nan", NAN, INFINITY, false},
                 {"tone", 0, 0, true}};  // last: what it leaves in the master's state decays slowly
    std::vector<float> x(480), silence(480, 0.0f),
        out[2] = {std::vector<float>(480), std::vector<float>(480)};
    const float* ins[4] = {silence.data(), silence.data(), silence.data(), silence.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float peak = 0.0f;
        for (int k = 0; k < 30; ++k, frame += 480) {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = c.a == 0.0f ? 0.5f * (float)std::sin(0.6 * (double)(frame + i)) : (i & 1) ? c.b : c.a;
            fake.Feed(x);
            ASSERT_TRUE(strip->Process(ins, outs, 480));
            ASSERT_TRUE(plugin->Process(ins, outs, 480));
            if (k >= 10) peak = std::max({peak, Peak(out[0]), Peak(out[1])});
        }
        if (c.reaches) {
            EXPECT_GT(peak, 1e-3f);
            EXPECT_LT(peak, 0.05f);
        } else {
            EXPECT_LT(peak, 1e-6f);
        }
    }
}

// A group bus takes the master's summing settings from the block's header: whatever a peer
// wrote there, its crosstalk stays within the mixer's -100..-40 dB, so a right channel fed by
// the left alone stays near silence.
TEST_P(MixBus, GroupBusHoldsTheHeadersCrosstalkToTheMixersRange) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.mode 1\nui.mix.bus XT\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 480));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    // A master record of no instance, so that the bus reads the header.
    const int master = FreeRecord(zvh::UsedBuses(block), zvh::kBusRecords);
    ASSERT_GE(master, 0);
    block.Put<int32_t>(BusAt(master, 4), 2);
    block.Put<int32_t>(BusAt(master, 8), 1);
    block.Put<int64_t>(BusAt(master, 16), NowMs());
    block.Put<int32_t>(BusAt(master, 0), 1);

    std::vector<float> left(480), right(480), out[2] = {std::vector<float>(480), std::vector<float>(480)};
    const float* ins[4] = {left.data(), right.data(), right.data(), right.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    uint64_t frame = 0;
    for (float xt : {20.0f, 1e30f, INFINITY, NAN}) {
        SCOPED_TRACE(xt);
        float peakR = 0.0f;
        for (int k = 0; k < 30; ++k, frame += 480) {
            block.Put<float>(20, 1.0f);   // masterSum
            block.Put<float>(24, 1e30f);  // masterNonlinear
            block.Put<float>(28, xt);     // masterCrosstalk
            block.Put<int64_t>(BusAt(master, 16), NowMs());
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = 0.5f * (float)std::sin(0.6 * (double)(frame + i));
            ASSERT_TRUE(plugin->Process(ins, outs, 480));
            EXPECT_LT(Peak(out[0]), 2.0f);
            if (k >= 10) peakR = std::max(peakR, Peak(out[1]));
        }
        EXPECT_LT(peakR, 0.012f);
    }
    block.Put<int32_t>(BusAt(master, 0), 0);
    // The bus's group goes again, so that later tests in this process find no stray group.
    for (int g = 0; g < 32; ++g) {
        const size_t at = zvh::kGroupBase + (size_t)g * zvh::kGroupSize;
        if (std::strncmp((const char*)block.bytes() + at + 12, "XT", 40) == 0) block.Put<int32_t>(at, 0);
    }
}

// A strip whose group changes a hundred times by state loads, no editor open: each new name is
// bound, and the names it left hold no records, so the 33rd and the 100th bind as the first.
TEST_P(MixBus, AHundredGroupNamesInTurnByStateLoads) {
    ASSERT_TRUE(plugin->Activate(48000.0, 480));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    const auto groupName = [&](int g) {
        const char* at = (const char*)block.bytes() + zvh::kGroupBase + (size_t)g * zvh::kGroupSize + 12;
        return std::string(at, strnlen(at, 40));
    };
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "Turn " + std::to_string(i);
        ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nui.mix.group " + name + "\n"));
        // Two exchanges' worth of audio, the fader marking the strip's record.
        ASSERT_TRUE(zvh::Run(*plugin, 4800, 480, {}, {}, {{chstrip::p::Fader, -17.25}}));
        const int rec = StripWithFader(block, -17.25f);
        ASSERT_GE(rec, 0);
        const int g = block.Get<int32_t>(StripAt(rec, 20)) - 1;
        ASSERT_GE(g, 0);
        ASSERT_LT(g, 32);
        EXPECT_EQ(groupName(g), name);
        int turns = 0;
        for (int k = 0; k < 32; ++k)
            turns += block.Get<int32_t>(zvh::kGroupBase + (size_t)k * zvh::kGroupSize) != 0 &&
                     groupName(k).compare(0, 5, "Turn ") == 0;
        EXPECT_EQ(turns, 1);
    }
}

// A master (summing on, as by default) fed far above full scale: every sample finite and no
// more than 6 dB above its input, which is what the bus gives with summing off. A 10 ms burst
// far above full scale in a -12 dBFS tone is gone 50 ms after it ends: from then on every 10 ms
// of the output is within 1 dB of the same tone without the burst.
TEST_P(MixBus, MasterStaysBoundedOnHotInputAndForgetsABurst) {
    constexpr uint32_t kBlock = 480;
    const auto tone = [](double amp, uint64_t n) {
        return (float)(amp * std::sin(2.0 * M_PI * 1000.0 * (double)n / 48000.0));
    };
    for (const char* nl : {"50", "100"}) {
        SCOPED_TRACE(std::string("nonlinear ") + nl);
        ASSERT_TRUE(zvh::SetStripText(*plugin, std::string("cs 1\nui.mix.mode 2\nui.mix.nl ") + nl + "\n"));
        for (double db : {6.0, 24.0, 60.0, 200.0, 400.0, 700.0}) {
            SCOPED_TRACE(std::to_string(db) + " dBFS");
            const double amp = std::pow(10.0, db / 20.0);
            ASSERT_TRUE(plugin->Activate(48000.0, kBlock));
            float worst = 0.0f;
            bool finite = true;
            ASSERT_TRUE(zvh::Run(
                *plugin, 9600, kBlock,
                [&](std::vector<float>(&in)[4], uint64_t start) {
                    for (size_t k = 0; k < in[0].size(); ++k) in[0][k] = in[1][k] = tone(amp, start + k);
                },
                [&](const std::vector<float>(&out)[2], uint64_t) {
                    for (const auto& ch : out)
                        for (float v : ch) {
                            finite = finite && std::isfinite(v);
                            worst = std::max(worst, std::fabs(v));
                        }
                }));
            EXPECT_TRUE(finite);
            EXPECT_LE(worst, 2.0 * amp);
        }

        // 10 ms windows of the output RMS in dB, from 0.3 s on; the burst covers 0.3 to 0.31 s.
        const auto windows = [&](double burst) {
            std::vector<double> sums;
            EXPECT_TRUE(plugin->Activate(48000.0, kBlock));
            EXPECT_TRUE(zvh::Run(
                *plugin, 28800, kBlock,
                [&](std::vector<float>(&in)[4], uint64_t start) {
                    for (size_t k = 0; k < in[0].size(); ++k) {
                        const uint64_t n = start + k;
                        in[0][k] = in[1][k] = tone(n >= 14400 && n < 14880 ? burst : 0.25, n);
                    }
                },
                [&](const std::vector<float>(&out)[2], uint64_t start) {
                    for (size_t k = 0; k < out[0].size(); ++k) {
                        const uint64_t n = start + k;
                        if (n < 14400) continue;
                        if ((n - 14400) % 480 == 0) sums.push_back(0.0);
                        sums.back() += (double)out[0][k] * out[0][k] + (double)out[1][k] * out[1][k];
                    }
                }));
            for (double& v : sums) v = 10.0 * std::log10(v / 960.0 + 1e-30);
            return sums;
        };
        const std::vector<double> plain = windows(0.25);
        for (double burst : {1e3, 1e6, 1e20}) {
            SCOPED_TRACE("burst " + std::to_string(burst));
            const std::vector<double> hit = windows(burst);
            ASSERT_EQ(hit.size(), plain.size());
            // Window 6 starts 50 ms after the burst ends.
            for (size_t w = 6; w < hit.size(); ++w) EXPECT_NEAR(hit[w], plain[w], 1.0) << "window " << w;
        }
    }
}

// A peer left the strip's own ring position just below the top of its range: the strip writes
// on, its position wrapping, each sample where the wrapped position says.
TEST_P(MixBus, StripRingPositionWrapsAtItsTop) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 2400, 480, {}, {}, {{51, -13.25}}));
    ShmView block(OwnBlock());
    ASSERT_TRUE(block.ok());
    const int rec = StripWithFader(block, -13.25f);
    ASSERT_GE(rec, 0);
    const int64_t top = INT64_MAX - 100;
    block.Put<int64_t>(RingAt(rec, 8), top);
    block.Put<int32_t>(RingAt(rec, 0), INT32_MAX - 1);
    auto tone = [](std::vector<float>(&in)[4], uint64_t start) {
        for (size_t k = 0; k < in[0].size(); ++k)
            in[0][k] = in[1][k] = 0.25f * (float)std::sin(0.05 * (double)(start + k));
    };
    std::vector<float> last[2];
    ASSERT_TRUE(zvh::Run(*plugin, 1000, 500, tone, [&](const std::vector<float>(&out)[2], uint64_t) {
        last[0] = out[0];
        last[1] = out[1];
    }));
    const uint64_t end = (uint64_t)top + 1000;
    EXPECT_EQ(block.Get<int64_t>(RingAt(rec, 8)), (int64_t)end);
    EXPECT_EQ(block.Get<int32_t>(RingAt(rec, 0)) % 2, 0);
    for (size_t k = 0; k < last[0].size(); ++k) {
        const uint64_t n = end - last[0].size() + k;
        ASSERT_EQ(block.Get<float>(RingAt(rec, 24 + 4 * (size_t)(n % 16384))),
                  (last[0][k] + last[1][k]) * 0.5f)
            << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MixBus, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
