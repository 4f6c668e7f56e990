// What the strip asks of its host besides its parameters' values, through both deliverables and a
// host that records every call: a latency that changes while active (a slot loaded or cleared
// through the state, the strip's own look-ahead) is a restart, with the new value read after it;
// a hosted plug-in's own edits and marks mark the project modified, on the host's main thread;
// the parameters sit in no folder each; a host that prepares for blocks of one frame hears
// nothing on stderr and gets what larger blocks give.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "TestEnv.h"
#include "common/Params.h"
#include "fixtures/FixtureStats.h"
#include "fixtures/Vst3FixtureStats.h"

namespace {

namespace fs = std::filesystem;
using zvh::PluginUnderTest;
namespace p = chstrip::p;

std::string FixtureClap() { return std::string(ZV_FIXTURE_DIR) + "/zv_fixture.clap"; }

void PutU32(std::string& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back((char)((v >> (8 * k)) & 0xFF));
}
void PutStr(std::string& b, const std::string& s) {
    PutU32(b, (uint32_t)s.size());
    b += s;
}

// A "plug.rack" record with a test gain effect in slot 1 (its state: gain 1, then its latency),
// slot 2 empty: the CLAP one, or the VST3 one of the bundle at `vst3`.
std::string GainRack(int32_t latency, const std::string& vst3 = "") {
    std::string b = "RPVZ";
    PutU32(b, 1);  // the record's version
    PutU32(b, 1);  // slot 1 holds a plug-in
    PutU32(b, vst3.empty() ? 1 : 0);
    PutStr(b, vst3.empty() ? FixtureClap() : vst3);
    // The VST3 class id of the gain effect as its module builds it.
    PutStr(b, vst3.empty() ? "zv.test.gain" : "01AB5A11000000000000000000000000");
    PutStr(b, "Test Gain");
    PutStr(b, "ZV Tests");
    PutU32(b, 0);  // not bypassed
    const float gain = 1.0f;
    std::string state(8, '\0');
    std::memcpy(&state[0], &gain, 4);
    std::memcpy(&state[4], &latency, 4);
    if (!vst3.empty()) {  // the VST3 record: the component's part, then the controller's bytes
        std::string rec;
        PutStr(rec, state);
        PutStr(rec, "CTRL");
        state = rec;
    }
    PutU32(b, (uint32_t)state.size());
    b += state;
    PutU32(b, 0);  // slot 2: empty
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : b) hex += kHex[c >> 4], hex += kHex[c & 15];
    return hex;
}

std::string WithRack(int32_t latency, const std::string& vst3 = "") {
    return "cs 1\nvar.on 0\nplug.rack " + GainRack(latency, vst3) + "\n";
}
const char* const kNoRack = "cs 1\nvar.on 0\n";

// A host's main loop: CLAP serves the callback the plug-in asked for; a VST3 host makes some call
// on its main thread (here a value read, as its window reads values).
void MainLoop(PluginUnderTest& plugin) {
    plugin.ServeEditor();
    (void)plugin.ParamValue(p::Fader);
}

int CallsOffTheMainThread(const PluginUnderTest& plugin) {
    int n = 0;
    for (const std::string& c : plugin.hostCalls) n += c.find("off the main thread") != std::string::npos;
    return n;
}

std::string Calls(const PluginUnderTest& plugin) {
    std::string all;
    for (const std::string& c : plugin.hostCalls) all += "[" + c + "] ";
    return all;
}

class HostCalls : public ::testing::TestWithParam<std::string> {
  protected:
    // Slots restore from the fixture folder only; HOME leads nowhere the user keeps plug-ins.
    HostCalls()
        : home_("zv_host_calls_home"),
          clapPath_("CLAP_PATH", ZV_FIXTURE_DIR),
          homeEnv_("HOME", home_.path.string()) {}

    zvtest::TempDir home_;
    zvtest::ScopedEnv clapPath_, homeEnv_;
};

TEST_P(HostCalls, ALatencyChangedWhileActiveIsARestartWithTheNewValueAfterIt) {
    auto plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, kNoRack));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 2048, 512));
    ASSERT_EQ(plugin->Latency(), 0u);
    struct Case {
        const char* what;
        const char* state;  // loaded while active, or null
        std::vector<zvh::ParamChange> changes;
        uint32_t latency;
    };
    const std::string loaded = WithRack(100);
    const Case cases[] = {
        // A loaded slot delays by 64 frames and its plug-in's own latency.
        {"slot loaded", loaded.c_str(), {}, 164},
        {"slot cleared", kNoRack, {}, 0},
        {"look-ahead", nullptr, {{p::DeEsserLookahead, 2.0}}, 96},
        {"look-ahead off", nullptr, {{p::DeEsserLookahead, 0.0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin->hostCalls.clear();
        if (c.state != nullptr) {
            ASSERT_TRUE(zvh::SetStripText(*plugin, c.state));
        }
        ASSERT_TRUE(zvh::Run(*plugin, 1024, 512, {}, {}, c.changes));
        MainLoop(*plugin);
        EXPECT_EQ(plugin->HostCalls("restart"), 1) << Calls(*plugin);
        // Not while the host loads the state (a host may hold a lock there that its restart takes).
        EXPECT_EQ(plugin->HostCalls("restart inside the host's state load"), 0) << Calls(*plugin);
        // Neither told as a change while active, nor as a change of the setup: the host loaded it.
        EXPECT_EQ(plugin->HostCalls("latency changed while active"), 0) << Calls(*plugin);
        EXPECT_EQ(plugin->HostCalls("dirty"), 0) << Calls(*plugin);
        EXPECT_EQ(CallsOffTheMainThread(*plugin), 0) << Calls(*plugin);

        // The host restarts the plug-in and reads the latency it runs with; nothing more to ask.
        plugin->Deactivate();
        ASSERT_TRUE(plugin->Activate(48000.0, 512));
        EXPECT_EQ(plugin->Latency(), c.latency);
        ASSERT_TRUE(zvh::Run(*plugin, 2048, 512));
        MainLoop(*plugin);
        EXPECT_EQ(plugin->HostCalls("restart"), 1) << Calls(*plugin);
        EXPECT_EQ(plugin->Latency(), c.latency);
    }

    // Deactivated, a CLAP host that has read a latency hears of a new one as a change.
    plugin->hostCalls.clear();
    plugin->Deactivate();
    ASSERT_TRUE(zvh::SetStripText(*plugin, loaded));
    MainLoop(*plugin);
    EXPECT_EQ(plugin->HostCalls("restart"), 0) << Calls(*plugin);
    EXPECT_EQ(plugin->HostCalls("latency changed"), GetParam() == "clap" ? 1 : 0) << Calls(*plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    EXPECT_EQ(plugin->Latency(), 164u);
}

// A hosted plug-in's own edits (a CLAP one's gesture in its output events and a VST3 one's through
// its component handler, as their windows make them) and a CLAP one's marks of its state change
// what the strip saves: the host marks its project modified, told on its main thread.
TEST_P(HostCalls, AHostedPluginsOwnEditsAndMarksMarkTheProjectModified) {
    void* handle = dlopen(FixtureClap().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    auto stats = reinterpret_cast<ZvFixtureStatsFn>(dlsym(handle, "zv_fixture_stats"));
    ASSERT_NE(stats, nullptr);
    ZvFixtureStats* st = stats();
    auto plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, WithRack(0)));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 2048, 512));
    MainLoop(*plugin);
    EXPECT_EQ(plugin->HostCalls("dirty"), 0) << "a loaded state is no change: " << Calls(*plugin);

    struct Case {
        const char* what;
        int ZvFixtureStats::*field;
    } const cases[] = {{"own edit", &ZvFixtureStats::ownEdits}, {"own mark", &ZvFixtureStats::dirtyMarks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin->hostCalls.clear();
        st->*c.field = 1;
        // The host's rounds: a block, then its main loop; the plug-in needs a few.
        for (int round = 0; round < 50 && plugin->HostCalls("dirty") == 0; ++round) {
            ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
            MainLoop(*plugin);
        }
        EXPECT_EQ(st->*c.field, 0) << "the test effect did not act";
        EXPECT_EQ(plugin->HostCalls("dirty"), 1) << Calls(*plugin);
        EXPECT_EQ(CallsOffTheMainThread(*plugin), 0) << Calls(*plugin);
        EXPECT_EQ(plugin->HostCalls("restart"), 0) << Calls(*plugin);
    }
    plugin->Deactivate();
    plugin.reset();
    dlclose(handle);

    // A VST3 effect's own edit, as its window makes it: a gesture through its component handler.
    const fs::path bundle = fs::path(ZV_FIXTURE_DIR) / "zv_vst3.vst3";
    fs::create_directories(home_.path / ".vst3");
    fs::create_symlink(bundle, home_.path / ".vst3" / "zv_vst3.vst3");
    const std::string so = (bundle / "Contents" / (ZV_VST3_ARCH "-linux") / "zv_vst3.so").string();
    void* module = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* vst3 = reinterpret_cast<ZvVst3StatsFn>(dlsym(module, "zv_vst3_stats"))();
    ASSERT_NE(vst3, nullptr);
    plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, WithRack(0, (home_.path / ".vst3" / "zv_vst3.vst3").string())));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 2048, 512));
    MainLoop(*plugin);
    ASSERT_NE(vst3->handler, nullptr) << "the VST3 effect is not in the slot";
    plugin->hostCalls.clear();
    auto* handler = v3_cpp_obj(vst3->handler);
    handler->begin_edit(vst3->handler, 0);
    handler->perform_edit(vst3->handler, 0, 0.25);
    handler->end_edit(vst3->handler, 0);
    for (int round = 0; round < 50 && plugin->HostCalls("dirty") == 0; ++round) {
        ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
        MainLoop(*plugin);
    }
    EXPECT_EQ(plugin->HostCalls("dirty"), 1) << Calls(*plugin);
    EXPECT_EQ(CallsOffTheMainThread(*plugin), 0) << Calls(*plugin);
    plugin->Deactivate();
    plugin.reset();
    dlclose(module);
}

// Hosts show a parameter's CLAP module as its folder: the strip's parameters are one flat list.
TEST_P(HostCalls, NoParameterSitsInAFolderOfItsOwn) {
    auto plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    const std::vector<zvh::ParamDesc> params = plugin->Params();
    ASSERT_EQ(params.size(), (size_t)chstrip::kNumParams);
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_NE(params[i].module, "p" + std::to_string(i)) << "parameter " << i;
        EXPECT_EQ(params[i].module, "") << "parameter " << i;
    }
}

// stderr goes to a file while the host works with the plug-in.
class StderrCapture {
  public:
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(2);
        if (file_ != nullptr) dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        Restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    bool Ok() const { return file_ != nullptr && saved_ >= 0; }
    std::string Text() {
        Restore();
        std::string text;
        if (file_ == nullptr) return text;
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

// A host that prepares for a largest block of one frame (pluginval's size sweep): nothing on
// stderr, and its one-frame blocks give what blocks of 64 give.
TEST_P(HostCalls, ALargestBlockOfOneFramePrintsNothingAndProcessesExactly) {
    const uint64_t frames = 4800;
    std::vector<float> noise[2];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& ch : noise) {
        ch.resize(frames);
        for (float& v : ch) v = d(rng);
    }
    // A compressor, a gate and a look-ahead: state that runs frame by frame.
    const std::vector<zvh::ParamChange> setup = {
        {p::CompOn, 1.0}, {p::GateOn, 1.0}, {p::DeEsserOn, 1.0}, {p::DeEsserLookahead, 1.0}};
    auto play = [&](uint32_t block, std::vector<float>& out, std::string* printed) {
        auto plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        StderrCapture capture;
        ASSERT_TRUE(capture.Ok());
        ASSERT_TRUE(plugin->Activate(48000.0, block));
        ASSERT_TRUE(zvh::Run(
            *plugin, frames, block,
            [&](std::vector<float>(&in)[4], uint64_t start) {
                for (size_t k = 0; k < in[0].size(); ++k)
                    in[0][k] = noise[0][start + k], in[1][k] = noise[1][start + k];
            },
            [&](const std::vector<float>(&o)[2], uint64_t) {
                out.insert(out.end(), o[0].begin(), o[0].end());
            },
            setup));
        plugin->Deactivate();
        plugin.reset();
        if (printed != nullptr) *printed = capture.Text();
    };
    std::vector<float> ones, sixtyFours;
    std::string printed;
    play(1, ones, &printed);
    play(64, sixtyFours, nullptr);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(ones.size(), (size_t)frames);
    ASSERT_EQ(sixtyFours.size(), (size_t)frames);
    double energy = 0.0;
    for (size_t k = 0; k < frames; ++k) {
        ASSERT_EQ(ones[k], sixtyFours[k]) << "frame " << k;
        energy += (double)ones[k] * ones[k];
    }
    EXPECT_GT(energy, 1.0) << "the strip played";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostCalls, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
