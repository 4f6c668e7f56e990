// The shared mix block as another process (or a mixer) sees it while the deliverables run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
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

INSTANTIATE_TEST_SUITE_P(Formats, MixBus, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
