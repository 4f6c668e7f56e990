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
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using zvh::PluginUnderTest;

class MixerView : public zvh::TonePlayersTest {
  protected:
    void Open(EditorRig& rig) { OpenMixer(rig, 3500); }
    // A little more audio, then shots until the picture is the golden one, which it is checked with.
    void Expect(EditorRig& rig, const std::string& name) {
        Play(&rig, 300);
        Image shot;
        EXPECT_TRUE(zvh::ShotAtSize(rig, name, shot, 1240, 720,
                                    [&](const Image& i) { return zvh::MatchesGolden(i, name); }))
            << "the mixer never showed its golden picture " << name;
        ASSERT_EQ(shot.w, 1240);
        ASSERT_EQ(shot.h, 720);
        zvh::ExpectGolden(shot, name);
    }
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
        ASSERT_TRUE(rig.Click(70, 130)) << "the mixer did not settle after the click on the group's box";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the mixer did not settle with the pointer away";
        Expect(rig, "mixer_group_panel");
    }
    // The DRUMS bus shows its two tracks and links to the master.
    EditorRig rig(bus);
    Open(rig);
    if (HasFatalFailure()) return;
    Expect(rig, "mixer_group_bus");
}

}  // namespace
