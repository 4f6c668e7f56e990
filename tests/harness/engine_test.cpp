// The strip engine's defaults, heard through both deliverables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "common/Params.h"

namespace {

using zvh::PluginUnderTest;
namespace p = chstrip::p;

constexpr char kNoVariance[] = "cs 1\nvar.on 0\n";

class Engine : public ::testing::TestWithParam<std::string> {
  protected:
    std::unique_ptr<PluginUnderTest> Start(double rate) {
        auto plugin = zvh::LoadFormat(GetParam());
        if (!plugin) return nullptr;
        EXPECT_TRUE(zvh::SetStripText(*plugin, kNoVariance));
        EXPECT_TRUE(plugin->Activate(rate, 4096));
        return plugin;
    }
};

void Tone(std::vector<float> (&in)[4], uint64_t start) {
    for (size_t k = 0; k < in[0].size(); ++k) {
        const double t = (double)(start + k);
        in[0][k] = 0.25f * (float)std::sin(0.0571 * t);
        in[1][k] = 0.2f * (float)std::sin(0.0389 * t + 1.0);
    }
}

// Output over input on both channels, measured over the last 0.1 s of one second.
double SteadyGain(PluginUnderTest& plugin, const std::vector<zvh::ParamChange>& changes) {
    double inSum = 0, outSum = 0;
    const uint64_t total = 48000, from = total - 4800;
    std::vector<float> in[4];
    EXPECT_TRUE(zvh::Run(
        plugin, total, 480,
        [&](std::vector<float>(&buf)[4], uint64_t start) {
            Tone(buf, start);
            for (int c = 0; c < 4; ++c) in[c] = buf[c];
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            if (start < from) return;
            for (int c = 0; c < 2; ++c)
                for (size_t k = 0; k < out[c].size(); ++k) {
                    inSum += (double)in[c][k] * in[c][k];
                    outSum += (double)out[c][k] * out[c][k];
                }
        },
        changes));
    return std::sqrt(outSum / inSum);
}

TEST_P(Engine, TrimAndFaderGains) {
    struct Case {
        int index;
        double value;
        double gainDb;
    } const cases[] = {
        {p::InputTrim, 6.0, 6.0}, {p::Fader, -6.0, -6.0}, {p::InputTrim, -12.0, -12.0}, {p::Fader, 6.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(chstrip::Info(c.index).name + std::string(" ") + std::to_string(c.value));
        auto plugin = Start(48000.0);
        ASSERT_TRUE(plugin);
        const double gain = SteadyGain(*plugin, {{c.index, c.value}});
        EXPECT_NEAR(20.0 * std::log10(gain), c.gainDb, 0.005);
        EXPECT_EQ(plugin->Latency(), 0u);
    }
    auto plugin = Start(48000.0);
    ASSERT_TRUE(plugin);
    EXPECT_NEAR(SteadyGain(*plugin, {{p::InputTrim, 6.0}}), 1.9953, 0.0001);  // x1.9953
}

// The de-esser lookahead delays the whole strip, on or off, and the host is told.
TEST_P(Engine, LookaheadLatencyAndDelay) {
    for (const auto& c : {std::pair<double, uint32_t>{48000.0, 240u}, {44100.0, 221u}}) {
        SCOPED_TRACE(c.first);
        auto plugin = Start(c.first);
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::Run(*plugin, 512, 512, {}, {}, {{p::DeEsserLookahead, 5.0}}));
        ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
        EXPECT_EQ(plugin->Latency(), c.second);

        std::vector<float> out[2];
        ASSERT_TRUE(zvh::Run(
            *plugin, 1024, 1024,
            [](std::vector<float>(&in)[4], uint64_t) { in[0][0] = 1.0f, in[1][0] = -0.5f; },
            [&](const std::vector<float>(&o)[2], uint64_t) { out[0] = o[0], out[1] = o[1]; }));
        for (int ch = 0; ch < 2; ++ch) {
            size_t peak = 0;
            for (size_t k = 1; k < out[ch].size(); ++k)
                if (std::fabs(out[ch][k]) > std::fabs(out[ch][peak])) peak = k;
            EXPECT_EQ(peak, c.second) << "channel " << ch;
            EXPECT_NEAR(out[ch][peak], ch == 0 ? 1.0f : -0.5f, 1e-6);
        }
    }
}

// Output level in dB over the second half of one second of a sine on the main input
// (`mainAmp`) and another on the sidechain (`keyAmp`).
double CompressedLevel(PluginUnderTest& plugin, float mainAmp, float keyAmp,
                       const std::vector<zvh::ParamChange>& changes) {
    double sum = 0;
    size_t n = 0;
    EXPECT_TRUE(zvh::Run(
        plugin, 48000, 480,
        [&](std::vector<float>(&in)[4], uint64_t start) {
            for (size_t k = 0; k < in[0].size(); ++k) {
                const double t = (double)(start + k);
                in[0][k] = in[1][k] = mainAmp * (float)std::sin(0.0571 * t);
                in[2][k] = in[3][k] = keyAmp * (float)std::sin(0.0313 * t);
            }
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            if (start < 24000) return;
            for (float v : out[0]) sum += (double)v * v, ++n;
        },
        changes));
    return 10.0 * std::log10(sum / (double)n);
}

// With the external key, the compressor listens to the sidechain, not to the quiet main input.
TEST_P(Engine, SidechainKeysTheCompressor) {
    const std::vector<zvh::ParamChange> comp = {{p::CompOn, 1.0},
                                                {p::CompThreshold, -30.0},
                                                {p::CompRatio, 10.0},
                                                {p::CompAutoMakeUp, 0.0},
                                                {p::CompAttack, 1.0}};
    {
        // The compressor works on its own input: the level falls well below the input's.
        auto own = Start(48000.0);
        ASSERT_TRUE(own);
        EXPECT_LT(CompressedLevel(*own, 0.5f, 0.0f, comp), 20.0 * std::log10(0.5 / std::sqrt(2.0)) - 6.0);
    }
    auto plugin = Start(48000.0);
    ASSERT_TRUE(plugin);
    std::vector<zvh::ParamChange> external = comp;
    external.push_back({p::CompScExternal, 1.0});
    const double quietKey = CompressedLevel(*plugin, 0.01f, 0.0f, external);  // main at -40 dBFS
    const double loudKey = CompressedLevel(*plugin, 0.01f, 0.9f, {});
    EXPECT_NEAR(quietKey, 20.0 * std::log10(0.01 / std::sqrt(2.0)), 0.5);
    EXPECT_LT(loudKey, quietKey - 10.0) << "quiet key " << quietKey << " dB, loud key " << loudKey << " dB";
    // A loud main input with a silent key is left alone.
    EXPECT_NEAR(CompressedLevel(*plugin, 0.5f, 0.0f, {}), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, Engine, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
