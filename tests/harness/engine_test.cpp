// The strip engine's defaults, heard through both deliverables.
#include <gtest/gtest.h>

#if __has_include("dsp/Strip.h")

#include <cmath>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "plugin/Params.h"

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
        plugin, total, 480, [&](std::vector<float>(&buf)[4], uint64_t start) {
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
    } const cases[] = {{p::InputTrim, 6.0, 6.0}, {p::Fader, -6.0, -6.0}, {p::InputTrim, -12.0, -12.0},
                       {p::Fader, 6.0, 6.0}};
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

#if __has_include("dsp/Dynamics.h")
// With the external key, the compressor listens to the sidechain, not to the quiet main input.
TEST_P(Engine, SidechainKeysTheCompressor) {
    auto plugin = Start(48000.0);
    ASSERT_TRUE(plugin);
    const std::vector<zvh::ParamChange> setup = {{p::CompOn, 1.0},          {p::CompThreshold, -30.0},
                                                 {p::CompRatio, 10.0},      {p::CompAutoMakeUp, 0.0},
                                                 {p::CompScExternal, 1.0},  {p::CompAttack, 1.0}};
    double level[2] = {};
    for (int loud = 0; loud < 2; ++loud) {
        double sum = 0;
        size_t n = 0;
        ASSERT_TRUE(zvh::Run(
            *plugin, 48000, 480,
            [&](std::vector<float>(&in)[4], uint64_t start) {
                for (size_t k = 0; k < in[0].size(); ++k) {
                    const double t = (double)(start + k);
                    in[0][k] = in[1][k] = 0.01f * (float)std::sin(0.0571 * t);  // -40 dBFS
                    in[2][k] = in[3][k] = loud ? 0.9f * (float)std::sin(0.0313 * t) : 0.0f;
                }
            },
            [&](const std::vector<float>(&out)[2], uint64_t start) {
                if (start < 24000) return;
                for (float v : out[0]) sum += (double)v * v, ++n;
            },
            loud ? std::vector<zvh::ParamChange>{} : setup));
        level[loud] = 10.0 * std::log10(sum / (double)n);
    }
    EXPECT_LT(level[1], level[0] - 10.0) << "quiet key " << level[0] << " dB, loud key " << level[1] << " dB";
}
#endif

INSTANTIATE_TEST_SUITE_P(Formats, Engine, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace

#endif
