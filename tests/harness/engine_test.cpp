// The strip engine's defaults, heard through both deliverables.
#include <gtest/gtest.h>

#include <algorithm>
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

// One second of the tone in blocks of 480 frames, `changes` at frame 0 of block `at`; the output.
std::vector<float> Played(PluginUnderTest& plugin, size_t at, const std::vector<zvh::ParamChange>& changes) {
    std::vector<float> out[2];
    std::vector<float> in[4], o[2];
    const uint32_t block = 480;
    for (uint64_t start = 0; start < 48000; start += block) {
        for (auto& ch : in) ch.assign(block, 0.0f);
        for (auto& ch : o) ch.assign(block, 0.0f);
        Tone(in, start);
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {o[0].data(), o[1].data()};
        const bool now = start / block == at;
        EXPECT_TRUE(plugin.Process(ins, outs, block, now ? changes : std::vector<zvh::ParamChange>{}));
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), o[c].begin(), o[c].end());
    }
    return out[0];
}

// A host reopening a project hands the restored values over as events at frame 0 of the first
// block: they hold from the first sample, as values set before activation do. Later changes glide.
TEST_P(Engine, FirstBlockValuesHoldFromTheFirstSample) {
    auto plain = Start(48000.0);
    ASSERT_TRUE(plain);
    const std::vector<float> ref = Played(*plain, 0, {});

    auto faded = Start(48000.0);
    ASSERT_TRUE(faded);
    const std::vector<float> down = Played(*faded, 0, {{p::Fader, -40.0}});
    double peak = 0.0;
    for (size_t k = 0; k < 480; ++k) {
        ASSERT_NEAR(down[k], 0.01f * ref[k], 1e-5f * std::fabs(ref[k]) + 1e-9f) << "frame " << k;
        peak = std::max(peak, (double)std::fabs(down[k]));
    }
    EXPECT_NEAR(20.0 * std::log10(peak), -52.04, 0.1);

    auto muted = Start(48000.0);
    ASSERT_TRUE(muted);
    const std::vector<float> silent = Played(*muted, 0, {{p::Mute, 1.0}});
    for (size_t k = 0; k < silent.size(); ++k) ASSERT_EQ(silent[k], 0.0f) << "frame " << k;

    // The same change one block later glides over about 20 ms (at 5 ms still above -20 dB).
    auto later = Start(48000.0);
    ASSERT_TRUE(later);
    const std::vector<float> glide = Played(*later, 1, {{p::Fader, -40.0}});
    for (size_t k = 0; k < 480; ++k) ASSERT_EQ(glide[k], ref[k]) << "frame " << k;
    EXPECT_GT(std::fabs(glide[480]), 0.9f * std::fabs(ref[480]));
    size_t loud = 0;
    for (size_t k = 480 + 240; k < 480 + 480; ++k) loud += std::fabs(glide[k]) > 0.1f * std::fabs(ref[k]);
    EXPECT_GT(loud, 0u);
    for (size_t k = 48000 - 4800; k < 48000; ++k)
        ASSERT_NEAR(glide[k], 0.01f * ref[k], 1e-5f * std::fabs(ref[k]) + 1e-9f) << "frame " << k;
}

// At full pan the far side keeps the float cosine of pi/2, from the first block on.
TEST_P(Engine, FullPanFarSide) {
    for (const double pan : {100.0, -100.0}) {
        SCOPED_TRACE(pan);
        auto plugin = Start(48000.0);
        ASSERT_TRUE(plugin);
        std::vector<float> out[2];
        ASSERT_TRUE(zvh::Run(
            *plugin, 4800, 480,
            [](std::vector<float>(&in)[4], uint64_t) {
                for (size_t k = 0; k < in[0].size(); ++k) in[0][k] = in[1][k] = 0.5f;
            },
            [&](const std::vector<float>(&o)[2], uint64_t) {
                for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), o[c].begin(), o[c].end());
            },
            {{p::Pan, pan}}));
        const std::vector<float>& nearSide = pan > 0 ? out[1] : out[0];
        const std::vector<float>& farSide = pan > 0 ? out[0] : out[1];
        for (size_t k = 0; k < farSide.size(); ++k) {
            ASSERT_EQ(farSide[k], 0.5f * -4.371139e-8f) << "frame " << k;
            ASSERT_EQ(nearSide[k], 0.5f) << "frame " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Engine, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
