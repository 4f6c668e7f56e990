// Plug-ins that users link into ~/.clap and ~/.vst3, restored from a saved rack through both
// deliverables: they load and play, and a link out of the plug-in folders to a file that no
// folder lists stays refused with its record kept.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "TestEnv.h"
#include "common/Params.h"
#include "fixtures/Vst3FixtureStats.h"

namespace {

namespace fs = std::filesystem;
namespace p = chstrip::p;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) {
    PutU32(out, uint32_t(b.size()));
    out.insert(out.end(), b.begin(), b.end());
}
void PutStr(std::vector<uint8_t>& out, const std::string& s) { PutBytes(out, {s.begin(), s.end()}); }

std::vector<uint8_t> GainBytes(float gain, int32_t latency) {
    std::vector<uint8_t> s(8);
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &latency, 4);
    return s;
}

// A rack with slot 0 holding the test gain effect of the given format at `path`, written as the
// loaded effect writes itself back, and slot 1 empty.
std::string GainRack(uint32_t format, const std::string& path, float gain, int32_t latency) {
    std::vector<uint8_t> b = {'R', 'P', 'V', 'Z'};
    PutU32(b, 1);
    PutU32(b, 1);
    PutU32(b, format);
    PutStr(b, path);
    // The VST3 class id of the gain effect as the module builds it.
    PutStr(b, format == 0 ? "01AB5A11000000000000000000000000" : "zv.test.gain");
    PutStr(b, "Test Gain");
    PutStr(b, "ZV Tests");
    PutU32(b, 0);
    std::vector<uint8_t> state = GainBytes(gain, latency);
    if (format == 0) {  // the VST3 record: component part, then the controller's own bytes
        std::vector<uint8_t> rec;
        PutBytes(rec, state);
        PutStr(rec, "CTRL");
        state = rec;
    }
    PutBytes(b, state);
    PutU32(b, 0);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t v : b) text += {kHex[v >> 4], kHex[v & 15]};
    return text;
}

class LinkedSlots : public ::testing::TestWithParam<std::string> {
  protected:
    LinkedSlots()
        : home_("zv_linked_home"),
          clapDir_("zv_linked_clap"),
          outside_("zv_linked_outside"),
          clapPath_("CLAP_PATH", clapDir_.path.string()),
          homeEnv_("HOME", home_.path.string()) {}

    zvtest::TempDir home_, clapDir_, outside_;
    zvtest::ScopedEnv clapPath_, homeEnv_;
};

TEST_P(LinkedSlots, LinkedPluginsReloadAndForeignLinksStayKept) {
    const fs::path fixtures = ZV_FIXTURE_DIR;
    const fs::path bundle = fixtures / "zv_vst3.vst3";
    fs::create_directories(home_.path / ".clap");
    fs::create_directories(home_.path / ".vst3");
    fs::create_symlink(fixtures / "zv_fixture.clap", home_.path / ".clap" / "zv_fixture.clap");
    fs::create_symlink(bundle, home_.path / ".vst3" / "zv_vst3.vst3");
    // A working copy outside, reached through a folder link that the CLAP walk does not follow.
    fs::copy_file(fixtures / "zv_fixture.clap", outside_.path / "zv_fixture.clap");
    fs::create_symlink(outside_.path, clapDir_.path / "escape");

    // Keeps the VST3 module mapped, so that its counters outlive the instance that loads it.
    const std::string so = (bundle / "Contents" / (ZV_VST3_ARCH "-linux") / "zv_vst3.so").string();
    void* module = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto* stats = reinterpret_cast<ZvVst3StatsFn>(dlsym(module, "zv_vst3_stats"))();

    struct Case {
        const char* what;
        uint32_t format;
        fs::path path;
        bool loads;
    } const cases[] = {
        {"linked .clap", 1, home_.path / ".clap" / "zv_fixture.clap", true},
        {"linked VST3 bundle", 0, home_.path / ".vst3" / "zv_vst3.vst3", true},
        {"link out of the folders", 1, clapDir_.path / "escape" / "zv_fixture.clap", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t& a : stats->supportAnswers) a = ZvVst3Stats::kNoAnswer;
        const std::string rack = GainRack(c.format, c.path.string(), 0.5f, 0);
        auto plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\nplug.rack " + rack + "\n"));
        ASSERT_TRUE(plugin->Activate(48000.0, 512));

        std::vector<float> in[2], out[2];
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        ASSERT_TRUE(zvh::Run(
            *plugin, 9600, 512,
            [&](std::vector<float>(&buf)[4], uint64_t) {
                for (int ch = 0; ch < 2; ++ch)
                    for (float& v : buf[ch]) in[ch].push_back(v = d(rng));
            },
            [&](const std::vector<float>(&o)[2], uint64_t) {
                for (int ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), o[ch].begin(), o[ch].end());
            },
            {{p::PluginLoudnessMatch, 0.0}, {p::Plugin2LoudnessMatch, 0.0}}));

        // Loaded: the effect halves the input one 64-frame block late. Refused: the strip plays dry.
        const size_t delay = c.loads ? 64 : 0;
        const float gain = c.loads ? 0.5f : 1.0f;
        EXPECT_EQ(plugin->Latency(), delay);
        float worst = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 4800; k < out[ch].size(); ++k)
                worst = std::max(worst, std::fabs(out[ch][k] - gain * in[ch][k - delay]));
        EXPECT_EQ(worst, 0.0f);
        EXPECT_EQ(zvh::LineValue(zvh::StripText(*plugin), "plug.rack"), rack);

        if (c.format == 0) {
            // The hosted module asked the deliverable which interfaces it supports.
            const std::vector<int32_t> seen(stats->supportAnswers,
                                            stats->supportAnswers + ZvVst3Stats::kSupportAsks);
            EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LinkedSlots, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
