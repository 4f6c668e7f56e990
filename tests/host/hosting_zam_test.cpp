// Real effects from the system's plug-in folders, in both formats.
#include <cmath>

#include "HostingTestUtil.h"
#include "host/ClapPlugin.h"
#include "host/Vst3Plugin.h"

namespace {

// Builds the reference from path and format alone and leaves its other fields at their defaults,
// so the checks on name, vendor and id below see what the loader filled in. Format 0 is VST3 and
// any other value is CLAP; both load at 48 kHz, 64-frame blocks, two channels.
pc::LoadResult LoadZam(int format, const std::string& name) {
    pc::PluginRef ref;
    ref.format = format;
    ref.path = format == 0 ? "/usr/lib/vst3/" + name + ".vst3" : "/usr/lib/clap/" + name + ".clap";
    return format == 0 ? pc::Vst3Load(ref, 48000, 64, 2) : pc::ClapLoad(ref, 48000, 64, 2);
}

// Runs `blocks` 64-frame blocks of a 1 kHz sine; returns the output's peak.
float RunSine(pc::HostedPlugin& p, int blocks, bool& finite) {
    float l[64], r[64];
    // Processing is in place: after Process, l and r hold the output, so the input has to be
    // written afresh for every block.
    float* ch[2] = {l, r};
    pc::Transport t;
    t.playing = true;
    float peak = 0;
    finite = true;
    for (int b = 0; b < blocks; ++b) {
        // The phase comes from the running frame b * 64 + i, which keeps the sine continuous over
        // block borders; restarting it at i would add a click every 64 frames.
        for (int i = 0; i < 64; ++i) l[i] = r[i] = 0.5f * std::sin(2 * M_PI * 1000 * (b * 64 + i) / 48000.0);
        p.Process(ch, 2, 64, t);
        t.samplePosition += 64;
        for (int i = 0; i < 64; ++i) {
            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
            // A NaN compares false, so std::max leaves peak untouched by it. That is why finite is
            // tracked separately and stays false after the first bad sample.
            peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
        }
    }
    return peak;
}

TEST(HostingZam, ProcessAndReportLatencyInBothFormats) {
    struct Case {
        int format;
        const char* name;
        int latency;
    } cases[] = {{0, "ZamComp", 0},     {1, "ZamComp", 0}, {0, "ZaMaximX2", 480},
                 {1, "ZaMaximX2", 480}, {0, "ZamEQ2", 0},  {1, "ZamEQ2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.format ? " clap" : " vst3"));
        auto r = LoadZam(c.format, c.name);
        ASSERT_TRUE(r.plugin) << r.error;
        EXPECT_EQ(r.plugin->info.name, c.name);
        EXPECT_EQ(r.plugin->info.vendor, "Damien Zammit");
        EXPECT_EQ(r.plugin->Latency(), c.latency);
        bool finite = false;
        // 200 blocks are 12800 frames, far beyond the longest expected latency of 480 frames, so
        // delayed output still reaches the peak measurement.
        const float peak = RunSine(*r.plugin, 200, finite);
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.05f);
        EXPECT_LT(peak, 2.0f);
        // Prepared again at another rate, it keeps working.
        EXPECT_TRUE(r.plugin->Prepare(44100, 64, 2));
        RunSine(*r.plugin, 20, finite);
        EXPECT_TRUE(finite);
    }
}

TEST(HostingZam, Vst3StateRoundTrip) {
    auto a = LoadZam(0, "ZamComp");
    ASSERT_TRUE(a.plugin) << a.error;
    // The cast relies on format 0 having gone through Vst3Load; controller and handler are members
    // of the VST3 class.
    auto* p = static_cast<pc::Vst3Plugin*>(a.plugin.get());
    std::vector<uint8_t> defaults;
    ASSERT_TRUE(p->GetState(defaults));
    ASSERT_GE(defaults.size(), 8u);

    // Change a parameter the way the plug-in's own editor would.
    ASSERT_TRUE(p->controller);
    v3_param_info info{};
    const int32_t count = v3_cpp_obj(p->controller)->get_parameter_count(p->controller);
    int32_t i = 0;
    for (; i < count; ++i) {
        ASSERT_EQ(v3_cpp_obj(p->controller)->get_parameter_info(p->controller, i, &info), V3_OK);
        if ((info.flags & V3_PARAM_CAN_AUTOMATE) &&
            !(info.flags & (V3_PARAM_READ_ONLY | V3_PARAM_PROGRAM_CHANGE)))
            break;
    }
    ASSERT_LT(i, count);
    auto* handler = p->handler.Ptr();
    // Both sides of an edit are played here: the host's handler is told, and the controller takes
    // the same value. The four blocks that follow let processing run before the state is read
    // again.
    v3_cpp_obj(handler)->perform_edit(handler, info.param_id, 0.8);
    v3_cpp_obj(p->controller)->set_parameter_normalised(p->controller, info.param_id, 0.8);
    bool finite = false;
    RunSine(*p, 4, finite);
    std::vector<uint8_t> changed;
    ASSERT_TRUE(p->GetState(changed));
    EXPECT_NE(changed, defaults);

    auto b = LoadZam(0, "ZamComp");
    ASSERT_TRUE(b.plugin);
    ASSERT_TRUE(b.plugin->SetState(changed));
    std::vector<uint8_t> restored;
    ASSERT_TRUE(b.plugin->GetState(restored));
    EXPECT_EQ(restored, changed);
    EXPECT_FALSE(b.plugin->SetState(std::vector<uint8_t>(changed.begin(), changed.begin() + 6)));
}

TEST(HostingZam, ClapWithoutStateExtensionSavesEmpty) {
    auto r = LoadZam(1, "ZamComp");
    ASSERT_TRUE(r.plugin) << r.error;
    // Starts non-empty so that an empty result proves GetState cleared the vector.
    std::vector<uint8_t> s{1, 2};
    ASSERT_TRUE(r.plugin->GetState(s));
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(r.plugin->SetState(s));
    std::string error;
    auto list = pc::ClapListClasses("/usr/lib/clap/ZamComp.clap", error);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, r.plugin->info.id);
}

}  // namespace
