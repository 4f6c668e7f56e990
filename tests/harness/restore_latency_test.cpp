// A project reopened: the state is loaded before activation, and the latency the host reads
// right after activation is the one the strip runs with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "common/Params.h"

namespace {

using zvh::PluginUnderTest;
namespace p = chstrip::p;

class RestoredLatency : public ::testing::TestWithParam<std::string> {};

bool Blocks(PluginUnderTest& plugin, int count, const std::vector<zvh::ParamChange>& first = {}) {
    return zvh::Run(plugin, (uint64_t)count * 512, 512, {}, {}, first);
}

TEST_P(RestoredLatency, IsKnownAtActivationAndChangesOnlyWhenTheStripDoes) {
    // The project as the host saved it: a 2 ms de-esser look-ahead.
    std::vector<uint8_t> project;
    {
        auto saver = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(saver);
        ASSERT_TRUE(saver->Activate(48000.0, 512));
        ASSERT_TRUE(Blocks(*saver, 1, {{p::DeEsserLookahead, 2.0}}));
        ASSERT_TRUE(saver->SaveState(project));
    }
    struct Case {
        double rate;
        const char* extra;  // strip text loaded after the project, or null
        uint32_t latency, latency5ms;
    } const cases[] = {
        {48000.0, nullptr, 96, 240},
        {96000.0, nullptr, 192, 480},
        {192000.0, nullptr, 384, 960},
        // A restored group bus runs as one from the first block: no strip latency.
        {48000.0, "cs 1\nui.mix.mode 1\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.extra ? " group bus" : ""));
        auto plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->LoadState(project));
        if (c.extra) {
            ASSERT_TRUE(zvh::SetStripText(*plugin, c.extra));
        }
        ASSERT_TRUE(plugin->Activate(c.rate, 512));
        EXPECT_EQ(plugin->Latency(), c.latency);

        // Past the first mix exchanges: nothing to report.
        ASSERT_TRUE(Blocks(*plugin, 40));
        EXPECT_EQ(plugin->latencyRestarts, 0);
        EXPECT_EQ(plugin->Latency(), c.latency);

        // A real change is still reported: a VST3 host hears of it at its next call on its main
        // thread (here a value read).
        ASSERT_TRUE(Blocks(*plugin, 2, {{p::DeEsserLookahead, 5.0}}));
        (void)plugin->ParamValue(p::Fader);
        EXPECT_EQ(plugin->Latency(), c.latency5ms);
        EXPECT_EQ(plugin->latencyRestarts, c.latency5ms != c.latency ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RestoredLatency, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
