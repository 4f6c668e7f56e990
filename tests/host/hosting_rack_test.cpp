// The real loaders behind the strip's rack: latency, saved form and errors
// end to end with both formats.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "HostingTestUtil.h"
#include "host/ClapPlugin.h"
#include "host/PlugRack.h"
#include "host/Vst3Plugin.h"
#include "tests/TestEnv.h"

namespace {

// The state the gain fixtures of both formats read: a float gain, then an int32 latency in frames,
// 8 bytes in native order.
std::vector<uint8_t> GainBytes(float gain, int32_t latency) {
    std::vector<uint8_t> s(8);
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &latency, 4);
    return s;
}

pc::PluginRef Ref(int format, const std::string& path, const std::string& id) {
    pc::PluginRef r;
    r.format = format;
    r.path = path;
    r.id = id;
    return r;
}

// Finds the class id by listing the file, so the test need not hold a copy of it. Without a match
// it returns an empty id.
std::string Vst3GainId() {
    std::string error;
    for (const auto& c : pc::Vst3ListClasses(zvtest::FixturePath("zv_vst3.vst3"), error))
        if (c.name == "Test Gain") return c.id;
    return "";
}

// Slot 0 holds the CLAP fixture and slot 1 the VST3 one, loaded as bypassed. After the checks on
// this rack, its saved text is restored into a second rack, which must end up in the same state.
TEST(HostingRack, BothFormatsLoadSaveAndRestoreThroughTheRack) {
    pc::PlugRack rack;
    rack.loader = pc::LoadPlugin;
    const auto clapRef = Ref(1, zvtest::FixturePath("zv_fixture.clap"), "zv.test.gain");
    const auto vst3Ref = Ref(0, zvtest::FixturePath("zv_vst3.vst3"), Vst3GainId());
    const auto clapState = GainBytes(0.5f, 1000);
    ASSERT_EQ(rack.Load(0, clapRef, &clapState, false), "");
    // The VST3 record: component bytes, then an empty controller part.
    std::vector<uint8_t> vst3State = {8, 0, 0, 0};
    const auto g = GainBytes(0.25f, 100);
    vst3State.insert(vst3State.end(), g.begin(), g.end());
    vst3State.insert(vst3State.end(), {0, 0, 0, 0});
    ASSERT_EQ(rack.Load(1, vst3Ref, &vst3State, true), "");
    // Each loaded slot adds 64 frames to its plug-in's own latency: 1000 + 64 and 100 + 64, 1228
    // in all. The bypassed slot counts too.
    EXPECT_EQ(rack.totalLatency.load(), 1064 + 164);
    EXPECT_EQ(rack.Info(0).name, "Test Gain");
    EXPECT_EQ(rack.Info(1).vendor, "ZV Tests");

    // A latency change reported by the plug-in reaches the rack's flag on idle.
    auto* clap = static_cast<pc::ClapPlugin*>(rack.slots[0].plugin.get());
    auto lat = static_cast<const clap_host_latency_t*>(clap->host.get_extension(&clap->host, "clap.latency"));
    lat->changed(&clap->host);
    // The call only marks the change; the rack hears of it through the plug-in's Idle.
    EXPECT_FALSE(rack.latencyChanged.load());
    clap->Idle();
    EXPECT_TRUE(rack.latencyChanged.load());

    // Restoring loads code only from what the plug-in folders offer: the fixtures' folder is made
    // the CLAP folder, and the VST3 fixture is linked into ~/.vst3.
    zvtest::TempDir home("zv_rack_home");
    std::filesystem::create_directories(home.path / ".vst3");
    std::filesystem::create_symlink(vst3Ref.path, home.path / ".vst3" / "zv_vst3.vst3");
    zvtest::ScopedEnv clapPath("CLAP_PATH", std::string(ZV_FIXTURE_DIR));
    zvtest::ScopedEnv homeEnv("HOME", home.path.string());
    const std::string saved = rack.Save();
    pc::PlugRack other;
    other.loader = pc::LoadPlugin;
    other.Restore(saved);
    ASSERT_TRUE(other.Info(0).loaded);
    ASSERT_TRUE(other.Info(1).loaded);
    EXPECT_TRUE(other.Info(1).bypassed);
    EXPECT_EQ(other.slots[0].plugin->Latency(), 1000);
    EXPECT_EQ(other.slots[1].plugin->Latency(), 100);
    // Saving the restored rack must give the same text, so nothing is lost or altered on the way.
    EXPECT_EQ(other.Save(), saved);

    float l[64], r[64];
    float* ch[2] = {l, r};
    std::fill(l, l + 64, 0.8f);
    std::fill(r, r + 64, 0.8f);
    other.slots[0].plugin->Process(ch, 2, 64, pc::Transport{});
    other.slots[1].plugin->Process(ch, 2, 64, pc::Transport{});
    // The plug-ins are called directly, not through the rack, so the bypass of slot 1 has no
    // effect and both gains apply: 0.8 * 0.5 * 0.25 = 0.1.
    EXPECT_EQ(l[0], 0.8f * 0.5f * 0.25f);
}

// A failed load returns the loader's text, adds no latency and leaves the slot unloaded, but the
// slot holds on to the state bytes it was given, so the user's settings survive a plug-in that
// will not start.
TEST(HostingRack, LoaderTextsReachTheSlotAndTheStateIsKept) {
    pc::PlugRack rack;
    rack.loader = pc::LoadPlugin;
    const std::vector<uint8_t> state = {1, 2, 3, 4};
    EXPECT_EQ(rack.Load(0, Ref(1, zvtest::FixturePath("zv_fixture_initfail.clap"), ""), &state, false),
              "CLAP plugin failed to start");
    EXPECT_EQ(rack.Load(1, Ref(0, zvtest::FixturePath("zv_vst3_noeffect.vst3"), ""), nullptr, false),
              "No effect in this file");
    EXPECT_EQ(rack.slots[0].state, state);
    EXPECT_FALSE(rack.Info(0).loaded);
    EXPECT_EQ(rack.totalLatency.load(), 0);
}

}  // namespace
