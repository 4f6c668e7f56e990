// The route menu of the CLAP deliverable under a virtual X server, over the mix block that every
// instance loaded into this process shares: a group typed into one editor's menu is offered in
// the next editor's menu, recoloured there, renamed from the first, and the tracks and the group
// bus follow in the block's records. The open menu is checked as a golden picture. Another
// process keeps groups of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GoldenImage.h"
#include "XvfbEditor.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixOps.h"
#include "tests/ui/FakeHost.h"
#include "ui/Look.h"

namespace {

using chstrip::ui::Editor;
using zvh::EditorRig;
using zvh::Image;
using zvh::PluginUnderTest;

using Groups = std::vector<std::pair<std::string, uint32_t>>;

// Three silent tracks of the CLAP deliverable (the tone players' levels at 0, so no routing check
// flags them) and a model editor to take places from.
class RouteMenuView : public zvh::TonePlayersTest {
  protected:
    void SetUp() override {
        TonePlayersTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int i = 0; i < 3; ++i) Add("", 0.0f);
        // This process's block: the one the deliverables joined, and the model editor's.
        block = chstrip::mix::Get();
        ASSERT_NE(block, nullptr);
        Empty();
    }
    void TearDown() override {
        if (block) Empty();
        chstrip::ui::ResetLook();
    }
    void Empty() {
        for (auto& g : block->groups) {
            g.used.store(0);
            g.name.Clear();
        }
    }
    PluginUnderTest& Plugin(size_t i) { return *players[i].plugin; }
    // The used group records, in record order, with their colours.
    Groups InBlock() const {
        Groups out;
        for (int i : block->Groups()) out.emplace_back(block->GroupName(i), block->groups[i].colour.load());
        return out;
    }
    // Look and zoom (and the route values) through the state before the editor opens; the model
    // editor gets the same values, so its hits lie where the deliverable's do.
    void Prepare(PluginUnderTest& p, const std::string& group = "", const std::string& gcol = "0") {
        std::string lines = "ui.look modern\nui.zoom 1\n";
        if (!group.empty()) lines += "ui.mix.group " + group + "\nui.mix.gcol " + gcol + "\n";
        ASSERT_TRUE(zvh::SendState(p, lines, {}, 480, 480));
        zvh::MirrorState(model, lines);
        model.Set("ui.mix.group", group);
        model.Set("ui.mix.gcol", gcol);
        model.ed.menuState.routeMenuOpen = false;
        model.ed.Layout();
    }
    void Open(EditorRig& rig) {
        Accompany(rig);
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(rig.WaitIdles(4));
        int w = 0, h = 0;
        ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
        zoom = (float)w / model.ed.width;
        ASSERT_NEAR(zoom, 1.0f, 0.01f);
    }
    const Editor::Hit* Find(Editor::Kind kind, int index) const {
        for (const auto& h : model.ed.hits)
            if (h.kind == kind && (index < 0 || h.index == index)) return &h;
        return nullptr;
    }
    // A press in the window, and the same press in the model, so both stay in step. The pointer
    // then leaves the window (no hover in shots) unless keys are to be typed: without a window
    // manager the keys go to the window under the pointer.
    void Press(EditorRig& rig, Editor::Kind kind, int index, bool away = true) {
        const Editor::Hit* h = Find(kind, index);
        ASSERT_NE(h, nullptr) << "no hit of kind " << kind << " index " << index;
        ASSERT_TRUE(zvh::ClickContent(rig, h->r, zoom))
            << "the editor did not settle after the press on kind " << kind << " index " << index;
        if (away) {
            ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        }
        ASSERT_TRUE(rig.WaitIdles(4));
        const float x = h->r.x + h->r.w / 2, y = h->r.y + h->r.h / 2 + zvh::kContentTop;
        model.ed.OnMouseDown(x * model.ed.zoom, y * model.ed.zoom,
                             chstrip::ui::MouseMods{true, false, false, false});
        model.ed.Layout();
    }
    // Types into the open text entry (lower-case letters and blanks) after `erase` backspaces,
    // then confirms with Enter.
    void Type(EditorRig& rig, const std::string& text, int erase = 0) {
        for (int i = 0; i < erase; ++i)
            ASSERT_TRUE(rig.Key(XK_BackSpace)) << "the editor did not settle after Backspace";
        for (char c : text)
            ASSERT_TRUE(rig.Key(c == ' ' ? XK_space : (unsigned long)c))
                << "the editor did not settle after " << c;
        ASSERT_TRUE(rig.Key(XK_Return)) << "the editor did not settle after Enter";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(rig.WaitIdles(4));
        model.ed.Layout();
    }
    void Shot(EditorRig& rig, const std::string& name, Image& img) {
        ASSERT_TRUE(zvh::ShotDrawn(rig, name, img));
    }
    // Plays, then shoots a frame drawn while the bus of `group` (index + 1) was alive: the frame
    // comes from serving, which the instances' audio accompanies, so a bus alive when they last
    // played was alive at the frame (the shot itself may take a loaded machine seconds). Else
    // once more, as long as the rig's waits may take; also until the route widget matches the
    // golden picture `golden`, when one is named.
    void ShotWithBusAlive(EditorRig& rig, const std::string& name, Image& img, int group, int ms,
                          const std::string& golden = "") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zvh::kWaitMs);
        for (int i = 0;; ++i) {
            ASSERT_NO_FATAL_FAILURE(Play(&rig, i == 0 ? ms : 300));
            ASSERT_TRUE(rig.WaitIdles(2));
            ASSERT_NO_FATAL_FAILURE(Shot(rig, name, img));
            if (block->GroupBus(group, LastPlayed()) >= 0 &&
                (golden.empty() ||
                 zvh::MatchesGolden(zvh::CropContent(img, model.ed.stripState.routeRect, zoom), golden)))
                return;
            if (std::chrono::steady_clock::now() > end) break;
        }
        ADD_FAILURE() << "no frame with the bus of group " << group << " alive"
                      << (golden.empty() ? "" : " showing the widget as " + golden);
    }
    // A few exchanges of every instance (each one publishes and follows the group records).
    void Exchange() { Play(nullptr, 400); }
    // The group field of the strip and bus records this process's instances own.
    std::vector<int> StripGroups() const {
        std::vector<int> g;
        for (int s : block->Strips(-1)) g.push_back(block->strips[s].group.load());
        return g;
    }
    std::vector<int> BusGroups() const {
        std::vector<int> g;
        for (const auto& b : block->buses)
            if (b.used.load() && b.kind.load() == 1) g.push_back(b.group.load());
        return g;
    }

    chstrip::mix::Block* block = nullptr;
    chstrip::ui::test::EditorFixture model;
    float zoom = 1.0f;
};

// One track makes DRUMS in its editor, a second one picks it from its own menu and recolours
// it, a third instance becomes its bus; then the first renames it. Every instance follows.
TEST_F(RouteMenuView, GroupsMadeInOneEditorAreSharedByTheInstancesOfTheProcess) {
    PluginUnderTest& a = Plugin(0);
    PluginUnderTest& b = Plugin(1);
    PluginUnderTest& bus = Plugin(2);
    auto value = [](PluginUnderTest& p, const char* key) { return zvh::LineValue(zvh::StripText(p), key); };

    Prepare(a);
    {
        EditorRig rig(a);
        Open(rig);
        if (HasFatalFailure()) return;
        Press(rig, Editor::kRouteButton, -1);
        ASSERT_TRUE(model.ed.menuState.routeMenuOpen);
        Press(rig, Editor::kMenuRow, 4100, false);
        Type(rig, "  drums  ");
        // The menu stays open and shows the new group as chosen.
        Image shot;
        Shot(rig, "route_menu_new_group", shot);
        EXPECT_TRUE(rig.WaitUntil([&] {
            return InBlock() == Groups{{"DRUMS", 0xd9534f}};
        })) << "the block never held the new group";
        rig.Close();
    }
    EXPECT_EQ(InBlock(), (Groups{{"DRUMS", 0xd9534f}}));
    EXPECT_EQ(value(a, "ui.mix.group"), "DRUMS");
    EXPECT_EQ(value(a, "ui.mix.gcol"), "d9534f");

    Prepare(b);
    {
        EditorRig rig(b);
        Open(rig);
        if (HasFatalFailure()) return;
        Press(rig, Editor::kRouteButton, -1);
        ASSERT_EQ(model.ed.menuState.routeGroups, std::vector<int32_t>{0}) << "the second editor lists DRUMS";
        Image shot;
        Shot(rig, "route_menu_second_editor", shot);
        Press(rig, Editor::kMenuRow, 4001);
        EXPECT_FALSE(model.ed.menuState.routeMenuOpen);
        model.Set("ui.mix.group", "DRUMS");
        model.Set("ui.mix.gcol", "d9534f");
        model.ed.Layout();
        // Swatch 4 recolours the group for every track of it.
        Press(rig, Editor::kRouteButton, -1);
        Press(rig, Editor::kMenuRow, 4114);
        EXPECT_TRUE(rig.WaitUntil([&] {
            return InBlock() == Groups{{"DRUMS", 0x3498db}};
        })) << "the block never held the new colour";
        rig.Close();
    }
    EXPECT_EQ(InBlock(), (Groups{{"DRUMS", 0x3498db}}));
    EXPECT_EQ(value(b, "ui.mix.group"), "DRUMS");
    EXPECT_EQ(value(b, "ui.mix.gcol"), "3498db");

    // The third instance in GROUP mode takes the group; both tracks' records point at it and
    // the first track took the new colour.
    ASSERT_TRUE(zvh::SetStripText(bus, zvh::StripText(bus) + "ui.mix.mode 1\nui.mix.bus DRUMS\n"));
    // The editors now show a row of buses: the model gets one too.
    chstrip::ui::test::FakeInstance busMirror;
    busMirror.values["ui.mix.mode"] = "1";
    busMirror.values["ui.mix.bus"] = "DRUMS";
    Exchange();
    EXPECT_EQ(InBlock(), (Groups{{"DRUMS", 0x3498db}}));
    EXPECT_EQ(value(a, "ui.mix.gcol"), "3498db");
    EXPECT_EQ(StripGroups(), (std::vector<int>{1, 1}));
    EXPECT_EQ(BusGroups(), std::vector<int>{1});
    EXPECT_GE(block->GroupBus(1), 0);

    // The first track renames it; the other track and the bus follow the record.
    Prepare(a, "DRUMS", "3498db");
    {
        EditorRig rig(a);
        Open(rig);
        if (HasFatalFailure()) return;
        // With its bus alive the widget shows the group plainly: no mark, solid outline.
        Image shot;
        ShotWithBusAlive(rig, "route_widget_grouped", shot, 1, 500, "route_widget_grouped");
        zvh::ExpectGolden(zvh::CropContent(shot, model.ed.stripState.routeRect, zoom),
                          "route_widget_grouped");
        Press(rig, Editor::kRouteButton, -1);
        ShotWithBusAlive(rig, "route_menu_grouped", shot, 1, 300);
        Press(rig, Editor::kMenuRow, 4101, false);
        Type(rig, "beats", 5);
        EXPECT_TRUE(rig.WaitUntil([&] {
            return InBlock() == Groups{{"BEATS", 0x3498db}};
        })) << "the block never held the new name";
        rig.Close();
    }
    EXPECT_EQ(InBlock(), (Groups{{"BEATS", 0x3498db}}));
    EXPECT_EQ(value(a, "ui.mix.group"), "BEATS");
    Exchange();
    EXPECT_EQ(value(b, "ui.mix.group"), "BEATS");
    EXPECT_EQ(value(b, "ui.mix.gcol"), "3498db");
    EXPECT_EQ(value(bus, "ui.mix.bus"), "BEATS");
    EXPECT_EQ(StripGroups(), (std::vector<int>{1, 1}));
    EXPECT_EQ(BusGroups(), std::vector<int>{1});
}

// The menu opened by a click on the route widget of a grouped track among three groups, one
// name too long for its row.
TEST_F(RouteMenuView, GoldenPictureOfTheOpenMenu) {
    chstrip::mix::CreateGroup(block, "DRUMS", true, 0xd9534f);
    chstrip::mix::CreateGroup(block, "BASS", true, 0x9b59b6);
    chstrip::mix::CreateGroup(block, "A GROUP NAME TOO LONG FOR ITS ROW", true, 0x3498db);
    Prepare(Plugin(0), "BASS", "9b59b6");
    EditorRig rig(Plugin(0));
    Open(rig);
    if (HasFatalFailure()) return;
    Press(rig, Editor::kRouteButton, -1);
    ASSERT_TRUE(model.ed.menuState.routeMenuOpen);
    ASSERT_EQ(model.ed.menuState.routeGroups.size(), 3u);
    // The menu, and the widget it hangs from (open, waiting for a bus): the panels around them
    // have goldens of their own.
    Image shot;
    Shot(rig, "route_menu_open", shot);
    EXPECT_TRUE(rig.ShotWhen("route_menu_open", shot, [&](const Image& i) {
        return zvh::MatchesGolden(zvh::CropContent(i, model.ed.menuState.routeMenuRect, zoom),
                                  "route_menu_open") &&
               zvh::MatchesGolden(zvh::CropContent(i, model.ed.stripState.routeRect, zoom),
                                  "route_widget_open_waiting");
    })) << "the menu and the widget never showed as their golden pictures do";
    rig.Close();
    zvh::ExpectGolden(zvh::CropContent(shot, model.ed.menuState.routeMenuRect, zoom), "route_menu_open");
    zvh::ExpectGolden(zvh::CropContent(shot, model.ed.stripState.routeRect, zoom),
                      "route_widget_open_waiting");
}

// A track that plays while its bus hears nothing of it (here the host sums nothing into the bus)
// is flagged by the bus's routing check: its widget warns. Once the bus hears it, the warning goes.
TEST_F(RouteMenuView, WidgetWarnsWhileTheBusDoesNotHearTheTrack) {
    PluginUnderTest& track = Plugin(0);
    ASSERT_TRUE(zvh::SendState(Plugin(2), "ui.mix.mode 1\nui.mix.bus DRUMS\n", {}, 480, 480));
    chstrip::ui::test::FakeInstance busMirror;
    busMirror.values["ui.mix.mode"] = "1";
    busMirror.values["ui.mix.bus"] = "DRUMS";
    Prepare(track, "DRUMS", "3498db");
    players[0].gain = 0.25f;
    EditorRig rig(track);
    Open(rig);
    if (HasFatalFailure()) return;
    Play(&rig, 2500);
    const std::vector<int> members = block->Strips(block->FindGroup("DRUMS") + 1);
    ASSERT_EQ(members.size(), 1u) << "the track is on DRUMS";
    const int strip = members[0];
    // The instances play on while the rig serves (see Accompany).
    EXPECT_TRUE(rig.WaitUntil([&] { return block->strips[strip].unrouted.load() == 1; }))
        << "the bus never flagged the track";
    EXPECT_EQ(block->strips[strip].unrouted.load(), 1);
    Image shot;
    Shot(rig, "route_widget_not_arriving", shot);
    EXPECT_TRUE(rig.ShotWhen("route_widget_not_arriving", shot, [&](const Image& i) {
        return zvh::MatchesGolden(zvh::CropContent(i, model.ed.stripState.routeRect, zoom),
                                  "route_widget_not_arriving");
    })) << "the widget never showed the warning as its golden picture does";
    zvh::ExpectGolden(zvh::CropContent(shot, model.ed.stripState.routeRect, zoom),
                      "route_widget_not_arriving");

    // The same tone reaches the bus: no longer flagged.
    players[2].gain = 0.25f;
    Play(&rig, 1000);
    EXPECT_TRUE(rig.WaitUntil([&] { return block->strips[strip].unrouted.load() == 0; }))
        << "the flag stayed while the bus hears the track";
    EXPECT_EQ(block->strips[strip].unrouted.load(), 0);
    ShotWithBusAlive(rig, "route_widget_arriving", shot, block->FindGroup("DRUMS") + 1, 100,
                     "route_widget_grouped");
    zvh::ExpectGolden(zvh::CropContent(shot, model.ed.stripState.routeRect, zoom), "route_widget_grouped");
}

// The block is the process's own: a group that a track of this process made is not seen by a
// fresh process, and the group made there is not seen here.
TEST(RouteGroups, AnotherProcessKeepsItsOwnGroups) {
    auto track = zvh::LoadFormat("clap");
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->Activate(48000.0, 480));
    ASSERT_TRUE(
        zvh::SetStripText(*track, zvh::StripText(*track) + "ui.mix.group DRUMS\nui.mix.gcol d9534f\n"));
    ASSERT_TRUE(zvh::Run(*track, 4800, 480));
    chstrip::mix::Block* block = chstrip::mix::Get();
    ASSERT_NE(block, nullptr);
    const int drums = block->FindGroup("DRUMS");
    ASSERT_GE(drums, 0) << "the track made its group in this process's block";

    std::string exe = ZV_HARNESS_CHILD, mode = "group", format = "clap";
    char* argv[] = {&exe[0], &mode[0], &format[0], nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's block holds KEYS alone, both its records on it";
    EXPECT_EQ(block->FindGroup("KEYS"), -1);
    EXPECT_EQ(block->FindGroup("DRUMS"), drums);
    block->groups[drums].used.store(0);
}

}  // namespace
