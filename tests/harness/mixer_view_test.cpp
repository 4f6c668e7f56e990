// The mixer view through the CLAP deliverable under a virtual X server: several instances in
// one process meet in the mix block, one of them is the master and its editor shows the mix.
// Every instance plays a steady tone, so the meters settle and the pictures are stable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "plugin/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using zvh::PluginUnderTest;

struct Player {
    std::unique_ptr<PluginUnderTest> plugin;
    float gain = 0;
    double phase = 0;
};

class MixerView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!EditorRig::HaveDisplay()) {
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display";
            GTEST_SKIP() << "no X display";
        }
    }
    // An active instance with extra state lines, parameter changes and a tone level.
    PluginUnderTest& Add(const std::string& lines, float gain, std::vector<zvh::ParamChange> changes = {}) {
        Player p;
        p.plugin = zvh::LoadFormat("clap");
        EXPECT_TRUE(p.plugin);
        EXPECT_TRUE(p.plugin->Activate(48000.0, 480));
        EXPECT_TRUE(zvh::SetStripText(*p.plugin, zvh::StripText(*p.plugin) + lines));
        EXPECT_TRUE(zvh::Run(*p.plugin, 480, 480, {}, {}, changes));
        p.gain = gain;
        players.push_back(std::move(p));
        return *players.back().plugin;
    }
    // Every instance plays `ms` of its 1 kHz tone in 50 ms steps while the editor is served.
    void Play(EditorRig* rig, int ms) {
        for (int t = 0; t < ms; t += 50) {
            for (Player& p : players)
                ASSERT_TRUE(zvh::Run(*p.plugin, 2400, 480, [&](std::vector<float>(&in)[4], uint64_t) {
                    for (size_t k = 0; k < in[0].size(); ++k) {
                        in[0][k] = in[1][k] = p.gain * (float)std::sin(p.phase);
                        p.phase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
                    }
                }));
            if (rig) rig->Serve(10);
        }
    }
    // Opens an instance's editor and lets the meters settle with the pointer away.
    void Open(EditorRig& rig) {
        std::string err;
        ASSERT_TRUE(rig.Open(err)) << err;
        ASSERT_TRUE(rig.WaitIdles(8));
        rig.Move(2550, 1590);
        Play(&rig, 3500);
        int w = 0, h = 0;
        for (int i = 0; i < 40 && w != 1240; ++i) {
            ASSERT_TRUE(rig.WaitIdles(2));
            ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
        }
        ASSERT_EQ(w, 1240) << "the editor does not show the mixer";
        ASSERT_EQ(h, 720);
    }
    // A little more audio, then the shot compared with its golden picture.
    void Expect(EditorRig& rig, const std::string& name) {
        Play(&rig, 300);
        ASSERT_TRUE(rig.WaitIdles(4));
        Image shot;
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(rig.Screenshot(name, &shot));
            if (shot.w == 1240 && shot.h == 720) break;
            rig.WaitIdles(4);
        }
        zvh::ExpectGolden(shot, name);
    }
    std::vector<Player> players;
};

const char* kMaster = "ui.mix.mode 2\nui.look modern\nui.zoom 1\n";

// Runs first: the group records of the next test outlive their instances for a while.
TEST_F(MixerView, EmptyMasterTellsWhatToDo) {
    PluginUnderTest& master = Add(kMaster, 0.25f);
    EditorRig rig(master);
    Open(rig);
    if (HasFatalFailure()) return;
    Expect(rig, "mixer_master_empty");
}

// Two groups (one with its bus) and three tracks of their own; a track on the STUDIO console
// and one on CLASSIC show the console plates.
TEST_F(MixerView, MasterShowsTwoGroupsAndThreeTracks) {
    namespace p = chstrip::p;
    PluginUnderTest& master = Add(kMaster, 0.5f);
    Add("ui.mix.group DRUMS\nui.mix.gcol d9534f\n", 0.2f);
    Add("ui.mix.group DRUMS\nui.mix.gcol d9534f\n", 0.1f, {{p::Console, 4.0, 0}});
    Add("ui.mix.group VOX\nui.mix.gcol 3498db\n", 0.15f);
    PluginUnderTest& bus = Add("ui.mix.mode 1\nui.mix.bus DRUMS\nui.zoom 1\n", 0.3f);
    Add("", 0.05f);
    Add("", 0.12f, {{p::Console, 2.0, 0}});
    Add("", 0.02f, {{p::Fader, -12.0, 0}});
    {
        EditorRig rig(master);
        Open(rig);
        if (HasFatalFailure()) return;
        Expect(rig, "mixer_master_groups");
        // The first group column's open box shows the group's panel over the dimmed row.
        rig.Click(70, 130);
        rig.Move(2550, 1590);
        Expect(rig, "mixer_group_panel");
    }
    // The DRUMS bus shows its two tracks and links to the master.
    EditorRig rig(bus);
    Open(rig);
    if (HasFatalFailure()) return;
    Expect(rig, "mixer_group_bus");
}

}  // namespace
