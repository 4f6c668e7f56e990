// A hosted plug-in that changes its latency while running: the editor's idle takes the change
// up, and the next audio block tells the framework (and so the host) the new latency.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DistrhoPluginInternal.hpp"
#include "host/PlugRack.h"
#include "plugin/ChannelStripPlugin.h"
#include "tests/host/NullPlugin.h"
#include "tests/shell/ShellSupport.h"

USE_NAMESPACE_DISTRHO

namespace {

struct Shifty : zvtest::NullPlugin {
    int latency = 10;
    int Latency() const override { return latency; }
};

TEST(LatencyFromIdle, AHostedLatencyChangeReachesTheFrameworkAfterTheEditorsIdle) {
    const std::unique_ptr<PluginExporter> owned = zvtest::Export();
    PluginExporter& exporter = *owned;
    auto* plugin = zvtest::PluginOf(exporter);
    ASSERT_NE(plugin, nullptr);

    auto shifty = std::make_shared<Shifty>();
    pc::PlugRack& rack = plugin->GetStrip().rack;
    rack.loader = [&](const pc::PluginRef&, double, int, int) { return pc::LoadResult{shifty, ""}; };
    pc::PluginRef ref;
    ref.format = 1;
    ref.path = "/plugins/shifty.clap";
    ref.name = "Shifty";
    ASSERT_EQ(rack.Load(0, ref, nullptr, false), "");

    std::vector<float> buf[6];
    for (auto& b : buf) b.assign(512, 0.0f);
    const float* in[4] = {buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data()};
    float* out[2] = {buf[4].data(), buf[5].data()};
    exporter.activate();
    exporter.run(in, out, 512);
    const uint32_t before = exporter.getLatency();
    EXPECT_GE(before, 10u + 64u);

    // The plug-in reports a longer latency: nothing changes before the editor's idle.
    shifty->latency = 200;
    ASSERT_TRUE(shifty->onLatencyChanged);
    shifty->onLatencyChanged();
    exporter.run(in, out, 512);
    EXPECT_EQ(exporter.getLatency(), before);
    plugin->IdleHosted();
    EXPECT_FALSE(rack.latencyChanged.load());
    exporter.run(in, out, 512);
    EXPECT_EQ(exporter.getLatency(), before + 190u);
    exporter.deactivate();
}

}  // namespace
