// The mixer's popups and side panel through the CLAP deliverable under a virtual X server: a
// master and a group bus among tracks in one process; the settings, colour, console and group
// menus are opened by clicks in the real window. Click positions come from a model view drawn
// over the same mix block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "ModelMixer.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/Look.h"
#include "ui/mixer/MixEditor.h"

namespace {

using chstrip::ui::MixEditor;
using zvh::EditorRig;
using zvh::Image;
using zvh::PluginUnderTest;

class MixerPanels : public zvh::TonePlayersTest {
  protected:
    void TearDown() override { chstrip::ui::ResetLook(); }
    void Open(EditorRig& rig) { OpenMixer(rig, 3000); }
    // The model view over this process's block, as the editor in mode `mode` draws it.
    void Model(int mode) {
        block = std::make_unique<zvh::ShmView>(zvh::BlockName(getpid()));
        ASSERT_TRUE(block->ok());
        blk = reinterpret_cast<chstrip::mix::Block*>(block->bytes());
        host.mode = mode;
        host.link.groupIndex = -1;
        for (const chstrip::mix::BusSlot& b : blk->buses)
            if (mode == 1 && b.used.load() && b.kind.load() == 1) host.link.groupIndex = b.group.load() - 1;
        view.block = blk;
        view.hits.clear();
        const zvh::StillMixClock still;
        rec.BeginFrame(1240, 720);
        view.DrawFrame(rec.Ctx());
        rec.EndFrame();
    }
    const MixEditor::HitRec* Find(int kind, int a = -1000, int b = -1000) {
        for (const MixEditor::HitRec& h : view.hits)
            if (h.kind == kind && (a == -1000 || h.a == a) && (b == -1000 || h.b == b)) return &h;
        return nullptr;
    }
    // A click in the real window, then the pointer away so no hover shows; served, shot and the
    // area (x0, y0)..(x1, y1) compared with its golden picture.
    void ClickAndShoot(EditorRig& rig, float x, float y, const std::string& name, int x0, int y0, int x1,
                       int y1) {
        ASSERT_TRUE(rig.Move((int)std::lround(x), (int)std::lround(y)))
            << "the mixer did not settle with the pointer on " << name;
        ASSERT_TRUE(rig.Button(1, true)) << "the mixer did not settle after the press";
        ASSERT_TRUE(rig.Button(1, false)) << "the mixer did not settle after the release";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the mixer did not settle with the pointer away";
        Play(&rig, 300);
        // Only the part these panels draw, so the columns' looks do not move its golden picture.
        const auto area = [&](const Image& i) { return zvh::Crop(i, x0, y0, x1 - x0, y1 - y0); };
        Image shot;
        EXPECT_TRUE(rig.ShotWhen(name, shot, [&](const Image& i) {
            return i.w == 1240 && i.h == 720 && zvh::MatchesGolden(area(i), name);
        })) << "the popup never showed as its golden picture does";
        ASSERT_EQ(shot.w, 1240);
        ASSERT_EQ(shot.h, 720);
        zvh::ExpectGolden(area(shot), name);
    }
    void Close(EditorRig& rig) {
        // A press on the bare background closes any open popup.
        ASSERT_TRUE(rig.Click(1234, 714)) << "the mixer did not settle after the press on the background";
        Play(&rig, 100);
    }

    std::unique_ptr<zvh::ShmView> block;
    chstrip::mix::Block* blk = nullptr;
    chstrip::ui::test::FakeMixHost host;
    MixEditor view{&host};
    zvtest::RecordingNvg rec;
};

const char* kLook = "ui.look modern\nui.zoom 1\n";

TEST_F(MixerPanels, PopupsOfTheMasterAndOfAGroupBus) {
    namespace p = chstrip::p;
    PluginUnderTest& master = Add(std::string("ui.mix.mode 2\nui.mix.mcol 3498db\n") + kLook, 0.5f);
    Add("ui.mix.group DRUMS\nui.mix.gcol d9534f\n", 0.2f, {{p::ExpertMode, 1.0, 0}, {p::Console, 2.0, 0}});
    Add("ui.mix.group DRUMS\nui.mix.gcol d9534f\n", 0.1f, {{p::ExpertMode, 1.0, 0}, {p::Console, 4.0, 0}});
    Add("ui.mix.group VOX\nui.mix.gcol 2ecc71\n", 0.15f);
    PluginUnderTest& bus = Add(std::string("ui.mix.mode 1\nui.mix.bus DRUMS\n") + kLook, 0.3f);
    Add("", 0.05f, {{p::ExpertMode, 1.0, 0}});
    Add("", 0.12f);
    {
        EditorRig rig(master);
        Open(rig);
        if (HasFatalFailure()) return;
        Model(2);
        const MixEditor::HitRec* colour = Find(MixEditor::ColourButton);
        ASSERT_NE(colour, nullptr) << "the master's bus panel has a colour button";
        const float cx = colour->x + colour->w / 2, cy = colour->y + colour->h / 2;
        const chstrip::ui::Rect con = view.sideConRect;
        ASSERT_GT(con.w, 0);

        ASSERT_NO_FATAL_FAILURE(ClickAndShoot(rig, 1207, 28, "mixer_settings_menu", 912, 46, 1240, 720));
        ASSERT_NO_FATAL_FAILURE(Close(rig));
        ASSERT_NO_FATAL_FAILURE(ClickAndShoot(rig, cx, cy, "mixer_colour_menu", 912, 96, 1240, 720));
        ASSERT_NO_FATAL_FAILURE(Close(rig));
        ASSERT_NO_FATAL_FAILURE(ClickAndShoot(rig, con.x + con.w / 2, con.y + con.h / 2, "mixer_console_menu",
                                              912, 96, 1240, 720));
        ASSERT_NO_FATAL_FAILURE(Close(rig));
        rig.Close();
    }
    {
        EditorRig rig(bus);
        Open(rig);
        if (HasFatalFailure()) return;
        Model(1);
        ASSERT_GE(host.link.groupIndex, 0) << "the group bus found its group";
        const chstrip::ui::Rect c = view.chooserRect;
        ASSERT_GT(c.w, 0) << "the header draws the group chooser";
        // The menu hangs under the chooser: 280 wide, two groups and three actions high.
        const int mx = (int)c.x, my = (int)(c.y + c.h + 6);
        ASSERT_NO_FATAL_FAILURE(
            ClickAndShoot(rig, c.x + c.w / 2, c.y + c.h / 2, "mixer_group_menu", mx, my, mx + 280, my + 196));
        ASSERT_NO_FATAL_FAILURE(Close(rig));
        rig.Close();
    }
}

}  // namespace
