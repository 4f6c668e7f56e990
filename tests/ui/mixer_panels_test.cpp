// The mixer's group, colour and settings menus, console controls and side panel: the group
// operations on a private block, the console state and commands, and what the drawers show.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/Look.h"
#include "ui/mixer/MixEditor.h"
#include "ui/mixer/MixPanels.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

// A zeroed private block with helpers to put group records into it.
struct PrivateBlock {
    // The struct owns this mapping and its destructor unmaps it, so it must not be copied: two
    // copies would hand the same pointer to Unmap.
    mix::Block* b = mix::detail::OpenPrivate();
    ~PrivateBlock() { mix::detail::Unmap(b); }
    // Fills the first free record and returns its index, or -1 when all are in use. It takes no
    // lock and raises no generation counter, so the tests can compare the counters before and
    // after the operation they check.
    int AddGroup(const std::string& name, uint32_t colour) {
        for (int i = 0; i < mix::kGroups; ++i) {
            if (b->groups[i].used.load() != 0) continue;
            b->groups[i].name.Store(name);
            b->groups[i].colour.store(colour);
            // The used flag goes last, so a record counts as taken only once its name and colour
            // are in place.
            b->groups[i].used.store(1);
            return i;
        }
        return -1;
    }
};

// The cases fix the rule: outer blanks go, letters become capitals, control and non-ASCII bytes
// vanish without leaving a space, and at most 39 characters remain. Spaces inside the name stay.
// Trimming comes before the cut, so a blank followed by 40 letters still gives 39 letters.
TEST(MixerGroupName, TypedTextFollowsTheNameRules) {
    struct Case {
        std::string typed, want;
    } cases[] = {
        {"  drums bus  ", "DRUMS BUS"},
        {"vox\t2\n", "VOX2"},
        {"B\xc3\xa4SS", "BSS"},  // every byte of a multi-byte character goes
        {std::string("a\0b", 3), "AB"},
        {"   ", ""},
        {"", ""},
        {std::string(45, 'x'), std::string(39, 'X')},
        {" " + std::string(40, 'k') + " ", std::string(39, 'K')},
        {"mix-1 (sub)", "MIX-1 (SUB)"},
    };
    for (const Case& c : cases) EXPECT_EQ(mixview::GroupNameRule(c.typed), c.want) << c.typed;
}

// An existing name brings its group's colour along. Any other name gets the palette entry at the
// number of used groups, wrapping after ten, so 11 groups lead to colour 1.
TEST(MixerGroupName, NewGroupTakesAnExistingColourElseThePaletteByCount) {
    PrivateBlock pb;
    EXPECT_EQ(mixview::NewGroupColour(*pb.b, "ANY"), mix::PaletteColour(0));
    pb.AddGroup("DRUMS", 0x123456);
    pb.AddGroup("BASS", 0x111111);
    pb.AddGroup("VOX", 0x222222);
    EXPECT_EQ(mixview::NewGroupColour(*pb.b, "KEYS"), 0xf1c40fu);  // three used: colour 3
    EXPECT_EQ(mixview::NewGroupColour(*pb.b, "DRUMS"), 0x123456u);
    // Eight more groups, 3 to 10, bring the three above to eleven.
    for (int i = 3; i < 11; ++i) pb.AddGroup("G" + std::to_string(i), 0);
    EXPECT_EQ(mixview::NewGroupColour(*pb.b, "NEW"), 0x9b59b6u);  // eleven used: colour 1
}

// A rename is refused for an empty name, a name in use (the record's own included), an index
// outside the records and a record no longer in use. Success raises both the record's generation
// and the block's by one.
TEST(MixerGroupName, RenameUnderTheLockRefusesTakenNamesAndFreedRecords) {
    PrivateBlock pb;
    const int drums = pb.AddGroup("DRUMS", 1);
    pb.AddGroup("BASS", 2);
    const int gen = pb.b->groupGeneration.load();
    const int recGen = pb.b->groups[drums].generation.load();

    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, drums, "BASS"));
    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, drums, "DRUMS"));
    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, drums, ""));
    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, -1, "X"));
    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, mix::kGroups, "X"));
    // None of the five refusals may raise the counter, since the block has not changed.
    EXPECT_EQ(pb.b->groupGeneration.load(), gen);

    EXPECT_TRUE(mixview::RenameGroupLocked(*pb.b, drums, "KIT"));
    EXPECT_EQ(pb.b->GroupName(drums), "KIT");
    EXPECT_EQ(pb.b->groups[drums].generation.load(), recGen + 1);
    EXPECT_EQ(pb.b->groupGeneration.load(), gen + 1);
    // Zero means that the rename has released the lock again before returning.
    EXPECT_EQ(pb.b->lock.load(), 0);

    // Only the flag is cleared and the record still holds the name KIT, so the refusal has to come
    // from the flag.
    pb.b->groups[drums].used.store(0);
    EXPECT_FALSE(mixview::RenameGroupLocked(*pb.b, drums, "GONE"));
}

// Record 5 is never marked used, so the colour is read whatever the flag says. Only the index
// decides about the neutral grey, and 32 is the first one past the end.
TEST(MixerGroupName, RecordColourOutsideTheRecordsIsNeutral) {
    PrivateBlock pb;
    pb.b->groups[5].colour.store(0xabcdef);
    EXPECT_EQ(mixview::GroupColour(*pb.b, 5), 0xabcdefu);
    EXPECT_EQ(mixview::GroupColour(*pb.b, 32), 0x808080u);
    EXPECT_EQ(mixview::GroupColour(*pb.b, -1), 0x808080u);
}

// A mixer view on a private block, with live strip and bus records and a recording canvas.
struct MixPanels : ::testing::Test {
    PrivateBlock pb;
    FakeMixHost host;
    // Declared after pb and host because it holds pointers to both: members are destroyed in
    // reverse order, so the view goes first.
    MixEditor view{&host};
    zvtest::RecordingNvg rec;

    MixPanels() { view.block = pb.b; }
    void TearDown() override { ResetLook(); }

    // Puts a strip into the first free slot and returns the slot, or -1 when all are taken. An
    // expert value of 1 makes an expert strip and 0 a simple one. A home of -1 means that no home
    // console is known, and a strip left without a name is listed by its number.
    int AddStrip(int group, float console, float expert, float home = -1.0f, const std::string& name = "") {
        for (int i = 0; i < mix::kStrips; ++i) {
            mix::StripSlot& s = pb.b->strips[i];
            if (s.used.load() != 0) continue;
            s.used.store(1);
            s.id.store(i + 1);
            // A current heartbeat lets the record pass as a live strip.
            s.heartbeat.store(mix::NowMs());
            // Group numbers in strips and buses count from one: group record g is stored as g + 1,
            // and 0 stands for no group. Callers that hold a record index have to add the one
            // themselves.
            s.group.store(group);
            s.console.store(console);
            s.expert.store(expert);
            s.homeConsole.store(home);
            s.name.Store(name);
            return i;
        }
        return -1;
    }
    // Works like AddStrip, with the same group numbering. The tests use kind 1 for a group bus.
    int AddBus(int kind, int group, bool unrouted = false) {
        for (int i = 0; i < mix::kBuses; ++i) {
            mix::BusSlot& s = pb.b->buses[i];
            if (s.used.load() != 0) continue;
            s.used.store(1);
            s.kind.store(kind);
            s.id.store(i + 1);
            s.heartbeat.store(mix::NowMs());
            s.group.store(group);
            s.unrouted.store(unrouted ? 1 : 0);
            return i;
        }
        return -1;
    }
    // Every command pushed into a strip's ring so far.
    std::vector<std::pair<int, float>> Commands(int strip) {
        std::vector<std::pair<int, float>> out;
        // The read position is local and starts at zero, so each call returns everything sent
        // since the start and takes nothing away. A later call therefore repeats the earlier
        // commands.
        int32_t pos = 0;
        pb.b->strips[strip].cmds.Drain(pos, [&](int c, float v) { out.push_back({c, v}); });
        return out;
    }
    // One frame of drawing through fn on a fresh hit list.
    template <class F>
    void Draw(F&& fn) {
        // Without this, the areas of the previous frame would stay in the list, and FindHit, which
        // returns the first match, could give an old rectangle.
        view.hits.clear();
        rec.BeginFrame(1240, 720);
        fn(rec.Ctx());
        rec.EndFrame();
    }
    // Returns null when nothing matches. The pointer leads into view.hits, so it is good only
    // until the next Draw clears that list.
    const MixEditor::HitRec* FindHit(int kind, int a, int b = 0) {
        for (const MixEditor::HitRec& h : view.hits)
            if (h.kind == kind && h.a == a && h.b == b) return &h;
        return nullptr;
    }
    // Presses the centre of the area through the view's own mouse handler, so the view's hit
    // search is exercised too and not just the action behind it.
    void Press(const MixEditor::HitRec& h, bool ctrl = false) {
        view.OnMouseDown(h.x + h.w / 2, h.y + h.h / 2, ctrl, false);
    }
    bool Drawn(const std::string& text) { return !rec.TextsNamed(text).empty(); }
};

// ---- console controls

TEST_F(MixPanels, ConsoleStateOfGroupsFollowsTheirExpertStrips) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> strips;  // console, expert, home
        // 0 to 4 is the model that all expert strips share, 5 means mixed models, -1 that no
        // expert strip has left its home console, and -2 that there is no expert strip. Strips
        // without a known home do not count as moved, which is why CLEAN and a different model,
        // both without a home, give -1 and not 5.
        int want;
    } cases[] = {
        {"three on CLASSIC, one moved there from CLEAN", {{2, 1, -1}, {2, 1, 2}, {2, 1, 0}}, 2},
        {"all on their home consoles, homes differ", {{2, 1, 2}, {0, 1, 0}, {4, 1, 4}}, -1},
        {"CLEAN and STUDIO, both moved", {{0, 1, 2}, {4, 1, 1}}, 5},
        {"differing but nobody moved", {{0, 1, -1}, {3, 1, -1}}, -1},
        {"two simple strips", {{3, 0, -1}, {1, 0.4f, -1}}, -2},
        {"a simple strip does not make it mixed", {{3, 0, -1}, {1, 1, 0}}, 1},
        {"console outside the models is clamped", {{7.6f, 1, 0}}, 4},
    };
    pb.b->groups[3].used.store(1);
    for (const Case& c : cases) {
        // Frees the slots of the previous case, so its strips do not count and AddStrip starts
        // again at slot 0.
        for (mix::StripSlot& s : pb.b->strips) s.used.store(0);
        // Group number 4 is record 3, the one asked about below.
        for (const auto& s : c.strips) AddStrip(4, s[0], s[1], s[2]);
        EXPECT_EQ(view.ConState(MixEditor::GroupConsole, 3), c.want) << c.what;
    }
    for (mix::StripSlot& s : pb.b->strips) s.used.store(0);
    EXPECT_EQ(view.ConState(MixEditor::GroupConsole, 3), -2) << "a group without strips";
    const int simple = AddStrip(0, 2, 0);
    const int moved = AddStrip(0, 4, 1, 0);
    EXPECT_EQ(view.ConState(MixEditor::StripConsole, simple), -2);
    EXPECT_EQ(view.ConState(MixEditor::StripConsole, moved), 4) << "a strip shows its model, not MIXED";
    EXPECT_EQ(view.ConState(MixEditor::StripConsole, -1), -2);
    EXPECT_EQ(view.ConState(MixEditor::StripConsole, mix::kStrips), -2);
}

TEST_F(MixPanels, ConsoleArrowsSendTheNextModelAndWrap) {
    pb.b->groups[0].used.store(1);
    // This strip and the next are both away from home and on different models, which puts the
    // group in the mixed state. With their homes equal to their consoles the row would show the
    // original state instead.
    const int a = AddStrip(1, 0, 1, 2);
    const int b = AddStrip(1, 4, 1, 1);
    const int simple = AddStrip(1, 3, 0);
    const int studio = AddStrip(0, 4, 1);
    const int clean = AddStrip(0, 0, 1);
    Draw([&](NVGcontext* vg) {
        view.ConsoleRow(vg, Rect{100, 100, 120, 18}, MixEditor::GroupConsole, 0);
        view.ConsoleRow(vg, Rect{100, 200, 120, 18}, MixEditor::StripConsole, studio);
        view.ConsoleRow(vg, Rect{100, 300, 120, 18}, MixEditor::StripConsole, clean);
    });
    // Makes sure that the arrow below starts from the mixed state, 5, from where a step to the
    // right wraps to model 0.
    ASSERT_TRUE(Drawn("MIXED"));
    // The third value of an arrow's hit is its direction, +1 for right and -1 for left.
    const auto* right = FindHit(MixEditor::GroupConsole, 0, +1);
    ASSERT_NE(right, nullptr);
    Press(*right);
    using C = std::vector<std::pair<int, float>>;
    EXPECT_EQ(Commands(a), (C{{mix::cmd::ConsoleSet, 0.0f}})) << "MIXED, right arrow: CLEAN";
    EXPECT_EQ(Commands(b), (C{{mix::cmd::ConsoleSet, 0.0f}}));
    EXPECT_TRUE(Commands(simple).empty()) << "a model choice skips simple strips";

    Press(*FindHit(MixEditor::StripConsole, studio, +1));
    Press(*FindHit(MixEditor::StripConsole, clean, -1));
    EXPECT_EQ(Commands(studio), (C{{mix::cmd::ConsoleSet, 0.0f}})) << "STUDIO, right: CLEAN";
    EXPECT_EQ(Commands(clean), (C{{mix::cmd::ConsoleSet, 4.0f}})) << "CLEAN, left: STUDIO";
}

TEST_F(MixPanels, OriginalReachesSimpleStripsAndAPickHoldsTheRowForASecondAndAHalf) {
    pb.b->groups[2].used.store(1);
    const int a = AddStrip(3, 0, 1, 0);
    const int simple = AddStrip(3, 1, 0);
    // A pick on a group row is shown at once, while the strips only find a command in their rings.
    // No strip runs here, so their console values stay as they were and the shown 4 can come only
    // from the pick.
    view.ConApply(MixEditor::GroupConsole, 2, 4);
    EXPECT_EQ(view.ConState(MixEditor::GroupConsole, 2), 4) << "STUDIO shown while the strips say CLEAN";
    view.Tick(1.4f);
    EXPECT_EQ(view.ConState(MixEditor::GroupConsole, 2), 4);
    // 1.4 and 0.2 make 1.6 seconds, past the 1.5 for which a pick holds. The row then reads the
    // strips again, and the only expert strip is on its home console.
    view.Tick(0.2f);
    EXPECT_EQ(view.ConState(MixEditor::GroupConsole, 2), -1) << "the pick ran out; nobody moved";
    EXPECT_TRUE(view.picks.empty());

    // -1 means back to the original. Unlike a model choice it goes to simple strips as well, so
    // the simple strip gets this command but not the earlier ConsoleSet.
    view.ConApply(MixEditor::GroupConsole, 2, -1);
    using C = std::vector<std::pair<int, float>>;
    EXPECT_EQ(Commands(a), (C{{mix::cmd::ConsoleSet, 4.0f}, {mix::cmd::ConsoleHome, 0.0f}}));
    EXPECT_EQ(Commands(simple), (C{{mix::cmd::ConsoleHome, 0.0f}}));
    // 5 and -2 are values that ConState can return, but they are states and not models, so they
    // must not reach a strip as a command.
    view.ConApply(MixEditor::GroupConsole, 2, 5);
    view.ConApply(MixEditor::GroupConsole, 2, -2);
    EXPECT_EQ(Commands(a).size(), 2u) << "models outside -1..4 send nothing";
    view.ConApply(MixEditor::StripConsole, a, 3);
    // The one pick left dates from the group calls above; the strip call has added none.
    EXPECT_EQ(view.picks.size(), 1u) << "a strip row keeps no pick";
}

TEST_F(MixPanels, ConsoleRowTextShrinksButNotBelowItsFloor) {
    pb.b->groups[0].used.store(1);
    // A simple strip only, so the group's state is -2 and the row shows a notice in place of a
    // model.
    AddStrip(1, 0, 0);
    Draw([&](NVGcontext* vg) {
        view.ConsoleRow(vg, Rect{0, 0, 200, 18}, MixEditor::GroupConsole, 0);
        view.ConsoleRow(vg, Rect{0, 40, 60, 18}, MixEditor::GroupConsole, 0);
    });
    const auto t = rec.TextsNamed("NO EXPERT STRIP");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_FLOAT_EQ(t[0]->size, 8.5f);
    // The floor is 0.7 of the full size: 8.5 * 0.7 = 5.95. The 200 pixel row has room for the full
    // size.
    EXPECT_FLOAT_EQ(t[1]->size, 5.95f);
    EXPECT_TRUE(view.hits.empty()) << "no arrows and no hits without an expert strip";
}

// The menu is centred on its anchor, at least 150 wide, and starts 5 pixels below it. For the
// first case x is 400 + 30 - 75 = 355 and y is 200 + 18 + 5 = 223. The anchor at y 582 is too near
// the foot of the view, so the menu goes above it. The last case would centre at 1175 but is held
// at 1082, which leaves 8 pixels to the right edge of the 1240 wide view.
TEST_F(MixPanels, ConsoleMenuSizesToItsAnchorAndOpensAboveNearTheBottom) {
    const int s = AddStrip(0, 3, 1, 1);
    view.conMenuOpen = true;
    view.conKind = MixEditor::StripConsole;
    view.conIndex = s;
    struct Case {
        Rect anchor;
        float x, y, w;
    } cases[] = {
        {{400, 200, 60, 18}, 355, 223, 150},
        {{400, 200, 200, 18}, 382, 223, 236},
        {{300, 582, 100, 18}, 275, 403, 150},
        {{1200, 300, 100, 18}, 1082, 323, 150},
    };
    for (const Case& c : cases) {
        view.conAnchor = c.anchor;
        Draw([&](NVGcontext* vg) { view.DrawConMenu(vg, pb.b); });
        // 2000 is the id of the first row. The menu's own rectangle is checked through it: the row
        // is inset by 6 pixels at the left and top, and is 12 narrower than the menu.
        const auto* row0 = FindHit(MixEditor::MenuRow, 2000);
        ASSERT_NE(row0, nullptr);
        EXPECT_FLOAT_EQ(row0->x, c.x + 6) << c.anchor.w;
        EXPECT_FLOAT_EQ(row0->y, c.y + 6) << c.anchor.y;
        EXPECT_FLOAT_EQ(row0->w, c.w - 12) << c.anchor.w;
        EXPECT_TRUE(row0->popup);
    }
    // The strip stands on model 3 but its home is 1, so the mark has to follow the home and not
    // the current model.
    EXPECT_TRUE(Drawn("SOLID STATE  (ORIG.)")) << "the home console is marked";
    EXPECT_FALSE(view.popupLayer);
}

TEST_F(MixPanels, AllKnobsShowThePanelMeanAndNothingWithoutStrips) {
    host.mode = 2;
    // The slots fill from 0, so these are strips 0, 1 and 2. Their mean is (-2 + 0 + 4) / 3 =
    // 0.67, shown as +0.7.
    for (float t : {-2.0f, 0.0f, 4.0f}) pb.b->strips[AddStrip(0, 0, 1)].inputTrim.store(t);
    Draw([&](NVGcontext* vg) { view.AllKnob(vg, pb.b, 100, 100, 0, false); });
    EXPECT_TRUE(Drawn("+0.7"));
    ASSERT_NE(FindHit(MixEditor::AllDrag, 0, 0), nullptr);
    // Now (-2 + 0 + 2.09) / 3 = 0.03, which rounds to zero and still carries its plus sign.
    pb.b->strips[2].inputTrim.store(2.09f);
    Draw([&](NVGcontext* vg) { view.AllKnob(vg, pb.b, 100, 100, 0, false); });
    EXPECT_TRUE(Drawn("+0.0")) << "a mean of 0.03 shows as plus zero";

    host.mode = 1;  // GROUP without a group: no strips
    Draw([&](NVGcontext* vg) {
        for (int w = 0; w < 3; ++w) view.AllKnob(vg, pb.b, 100 + 100 * w, 100, w, false);
    });
    EXPECT_EQ(rec.TextsNamed("-").size(), 3u);
    EXPECT_TRUE(view.hits.empty()) << "the ALL knobs cannot be dragged without strips";
}

// ---- group, colour and settings menus

TEST_F(MixPanels, GroupMenuListsTheGroupsAndItsHeightFollowsThem) {
    view.chooserRect = Rect{300, 13, 220, 30};
    host.link.groupIndex = -1;
    Draw([&](NVGcontext* vg) { view.DrawMenu(vg, pb.b); });
    // One row of 28 for the hint, 48 of fixed space, one entry of 28 and 8 at the foot make 112.
    // With a current group there are three entries, 84 in all, so a single group gives 28 + 48 +
    // 84 + 8 = 168. The top is 6 pixels below the chooser: 13 + 30 + 6 = 49.
    EXPECT_FLOAT_EQ(view.groupMenuRect.h, 112.0f);
    EXPECT_FLOAT_EQ(view.groupMenuRect.y, 49.0f);
    EXPECT_TRUE(Drawn("none yet: + NEW GROUP makes one"));
    EXPECT_FALSE(Drawn("RENAME GROUP ..."));
    // The hint is no target, and without a group there is nothing to rename or leave, so NEW GROUP
    // is the only thing to press.
    ASSERT_EQ(view.hits.size(), 1u);
    EXPECT_EQ(view.hits[0].a, 1000);

    const int drums = pb.AddGroup("DRUMS", 0xd9534f);
    host.link.groupIndex = drums;
    host.values["grp.name"] = "DRUMS";
    AddStrip(drums + 1, 0, 0);
    AddStrip(drums + 1, 0, 0);
    Draw([&](NVGcontext* vg) { view.DrawMenu(vg, pb.b); });
    EXPECT_FLOAT_EQ(view.groupMenuRect.h, 168.0f);
    EXPECT_TRUE(Drawn("2")) << "two live strips routed to it";
    ASSERT_EQ(rec.TextsNamed("DRUMS").size(), 1u);
    EXPECT_TRUE(zvtest::SameColour(rec.TextsNamed("DRUMS")[0]->colour, col::Cyan())) << "the current group";

    const int bass = pb.AddGroup("BASS", 0x9b59b6);
    // This bus is not the one that the view belongs to, so the row for BASS says that the group
    // already has another bus, beside its count of 0 strips.
    AddBus(1, bass + 1);
    Draw([&](NVGcontext* vg) { view.DrawMenu(vg, pb.b); });
    EXPECT_FLOAT_EQ(view.groupMenuRect.h, 28.0f * 2 + 48 + 84 + 8);
    EXPECT_TRUE(Drawn("0  ON ANOTHER BUS"));
    for (const MixEditor::HitRec& h : view.hits) EXPECT_TRUE(h.popup);
    EXPECT_FALSE(view.popupLayer);
}

TEST_F(MixPanels, GroupRowsAndNoGroupSetTheBussGroup) {
    const int vox = pb.AddGroup("VOX", 0x2ecc71);
    view.selGroup = 4;
    // Numbers below the group count are record indices; 1000, 1001 and 1002 are new group, rename
    // and no group. Choosing a group writes its name and its colour, as six hex digits without a
    // prefix, and resets the group shown in the columns to -2.
    view.MenuPress(vox);
    EXPECT_EQ(host.values["grp.name"], "VOX");
    EXPECT_EQ(host.values["grp.col"], "2ecc71");
    EXPECT_EQ(view.selGroup, -2);
    view.MenuPress(1002);
    EXPECT_EQ(host.values["grp.name"], "");
    EXPECT_EQ(host.values["grp.col"], "0");
    view.MenuPress(77);
    view.MenuPress(-1);
    // None of these presses may open a text entry, and neither 77 nor -1 names a record or an
    // entry.
    EXPECT_EQ(host.entries, 0);
}

TEST_F(MixPanels, NewGroupEntryCreatesOneRecordOrJoinsAnExistingName) {
    view.chooserRect = Rect{300, 13, 220, 30};
    for (int i = 0; i < 3; ++i) pb.AddGroup("G" + std::to_string(i), 0x111111);
    view.MenuPress(1000);
    ASSERT_EQ(host.entries, 1);
    EXPECT_EQ(host.entryInitial, "");
    // The text field lies 2 pixels inside the chooser on each side: 300 + 2, 13 + 2, 220 - 4 and
    // 30 - 4.
    EXPECT_FLOAT_EQ(host.entryRect.x, 302);
    EXPECT_FLOAT_EQ(host.entryRect.y, 15);
    EXPECT_FLOAT_EQ(host.entryRect.w, 216);
    EXPECT_FLOAT_EQ(host.entryRect.h, 26);

    const int gen = pb.b->groupGeneration.load();
    // The test plays the host and calls the stored callback with the typed text. The name rule is
    // applied in there, so the record is called KEYS, and with three groups in use it gets palette
    // colour 3.
    host.entryDone("  keys\t ");
    const int keys = pb.b->FindGroup("KEYS");
    ASSERT_GE(keys, 0);
    EXPECT_EQ(pb.b->groups[keys].colour.load(), 0xf1c40fu);
    EXPECT_EQ(host.values["grp.name"], "KEYS");
    EXPECT_EQ(host.values["grp.col"], "f1c40f");
    EXPECT_EQ(pb.b->groupGeneration.load(), gen + 1);
    EXPECT_EQ(pb.b->lock.load(), 0);

    host.entryDone("g1");  // an existing name joins that group in its colour
    // Still four records: the typed name is turned into capitals before the search, so g1 finds G1
    // and no second record is made.
    EXPECT_EQ(pb.b->Groups().size(), 4u);
    EXPECT_EQ(host.values["grp.name"], "G1");
    EXPECT_EQ(host.values["grp.col"], "111111");

    host.values["grp.name"] = "KEYS";
    host.entryDone("   ");
    EXPECT_EQ(host.values["grp.name"], "KEYS") << "a blank name is ignored";

    // The four records so far and these 28 fill all 32, so the next new name finds no free record.
    // 32 used groups wrap to palette colour 2.
    for (int i = 4; i < mix::kGroups; ++i) pb.AddGroup("F" + std::to_string(i), 0);
    host.entryDone("one too many");
    EXPECT_EQ(pb.b->FindGroup("ONE TOO MANY"), -1);
    EXPECT_EQ(host.values["grp.name"], "ONE TOO MANY") << "the bus still takes the name";
    EXPECT_EQ(host.values["grp.col"], "2ecc71") << "palette colour of 32 used groups";
}

TEST_F(MixPanels, RenameEntryRenamesTheRecordUnlessTheNameIsTakenOrTheGroupGone) {
    const int drums = pb.AddGroup("DRUMS", 0x3498db);
    pb.AddGroup("BASS", 0x111111);
    view.MenuPress(1001);
    EXPECT_EQ(host.entries, 0) << "no group name, no rename";

    host.values["grp.name"] = "DRUMS";
    view.MenuPress(1001);
    ASSERT_EQ(host.entries, 1);
    EXPECT_EQ(host.entryInitial, "DRUMS");
    // A copy of the callback, called several times below. It goes by the name that was current
    // when the entry opened, DRUMS, and looks for that group again on each call.
    auto rename = host.entryDone;

    rename("bass");
    EXPECT_EQ(pb.b->GroupName(drums), "DRUMS") << "a taken name is refused";
    rename("drums");
    EXPECT_EQ(pb.b->GroupName(drums), "DRUMS");
    // The dash takes three bytes and all of them are dropped, but the spaces on both sides stay,
    // hence the double space in the result.
    rename("kit \xe2\x80\x94 room");
    EXPECT_EQ(pb.b->GroupName(drums), "KIT  ROOM");
    EXPECT_EQ(host.values["grp.name"], "KIT  ROOM");
    EXPECT_EQ(host.values["grp.col"], "3498db");

    // A marker value: if the late rename wrote anything to the bus, it would be overwritten.
    host.values["grp.name"] = "KEEP";
    rename("again");  // the old name is gone now
    EXPECT_EQ(pb.b->FindGroup("AGAIN"), -1);
    EXPECT_EQ(host.values["grp.name"], "KEEP");
}

TEST_F(MixPanels, PickColourRecoloursTheLinkedGroupOrTheMaster) {
    const int g = 5;
    pb.b->groups[g].used.store(1);
    pb.b->groups[g].name.Store("PADS");
    host.link.groupIndex = g;
    const int gen = pb.b->groupGeneration.load(), recGen = pb.b->groups[g].generation.load();
    view.PickColour(0x1abc9c);
    EXPECT_EQ(pb.b->groups[g].colour.load(), 0x1abc9cu);
    // A new colour raises the block's generation but leaves the record's alone, whereas a rename
    // raises both.
    EXPECT_EQ(pb.b->groupGeneration.load(), gen + 1);
    EXPECT_EQ(pb.b->groups[g].generation.load(), recGen);
    EXPECT_EQ(host.values["grp.col"], "1abc9c");
    EXPECT_EQ(host.values["grp.name"], "PADS");
    EXPECT_EQ(view.OwnColour(pb.b), 0x1abc9cu);

    pb.b->groups[g].used.store(0);
    view.PickColour(0xe84393);
    EXPECT_EQ(host.values["grp.name"], "") << "a link to a freed record leaves the group";
    // An index past the records reads as the neutral grey, while -1, no group at all, reads as 0.
    // The pick that follows must not write beyond the record array.
    host.link.groupIndex = 40;
    EXPECT_EQ(view.OwnColour(pb.b), 0x808080u);
    view.PickColour(0xe84393);  // no record past the 32
    host.link.groupIndex = -1;
    EXPECT_EQ(view.OwnColour(pb.b), 0u);

    host.mode = 2;
    host.values.clear();
    const int before = pb.b->groupGeneration.load();
    // In master mode the colour is a value of the bus alone, so the shared block and its
    // generation stay untouched.
    view.PickColour(0x3498db);
    EXPECT_EQ(host.values["mst.col"], "3498db");
    EXPECT_EQ(pb.b->groupGeneration.load(), before);
    EXPECT_EQ(view.OwnColour(pb.b), 0x3498dbu);
}

TEST_F(MixPanels, ColourMenuStaysInTheViewAndMarksTheCurrentColour) {
    host.mode = 2;
    host.values["mst.col"] = "e67e22";
    view.colourButtonRect = Rect{1100, 300, 120, 24};
    Draw([&](NVGcontext* vg) { view.DrawColourMenu(vg, pb.b); });
    // Ten swatches in two rows of five, 38 pixels apart, each with a hit area that starts 3 pixels
    // before the swatch. The menu begins at 1026, left of its button at 1100, because it would
    // otherwise run out of the view. Its top is 300 + 24 + 6 = 330.
    ASSERT_EQ(view.hits.size(), 10u);
    EXPECT_FLOAT_EQ(view.hits[0].x, 1026 + 12 - 3);
    EXPECT_FLOAT_EQ(view.hits[0].y, 330 + 30 - 3);
    EXPECT_FLOAT_EQ(view.hits[9].x, 1026 + 12 + 38 * 4 - 3);
    EXPECT_FLOAT_EQ(view.hits[9].y, 330 + 30 + 38 - 3);
    EXPECT_TRUE(Drawn("COLOUR OF THE MASTER"));
    // The ring is recognised by its stroke width of 2, so no other stroke in this menu may use
    // that width.
    int rings = 0;
    for (const zvtest::DrawCall& c : rec.calls)
        if (c.kind == zvtest::DrawCall::kStroke && c.strokeWidth == 2.0f) ++rings;
    EXPECT_EQ(rings, 1) << "one swatch, the master's, is ringed";

    // A press on a swatch picks it.
    view.colourMenuOpen = true;
    Press(view.hits[4]);
    EXPECT_EQ(host.values["mst.col"], "3498db");
    EXPECT_FALSE(view.colourMenuOpen);
}

TEST_F(MixPanels, SettingsMenuKnobsReadTheMastersValues) {
    host.mode = 2;
    view.setButtonRect = Rect{1192, 13, 30, 30};
    struct Case {
        float xt;
        const char* text;
        const char* unit;
    } cases[] = {{-100, "OFF", ""}, {-70, "50", "%"}, {-40, "100", "%"}};
    for (const Case& c : cases) {
        // The parameter runs from -100, shown as OFF, to -40, shown as 100 %. In between it is
        // linear: (-70 + 100) / 60 = 50 %.
        host.params[2] = c.xt;
        Draw([&](NVGcontext* vg) { view.DrawSetMenu(vg); });
        const zvtest::DrawnText* value = nullptr;
        // The same number can stand at another knob too, so the text is told apart by its x
        // position.
        for (const zvtest::DrawnText* t : rec.TextsNamed(c.text))
            if (t->x == 1140.0f) value = t;
        ASSERT_NE(value, nullptr) << c.xt;
    }
    EXPECT_FLOAT_EQ(view.setMenuRect.y, 51);
    EXPECT_TRUE(Drawn("ON"));
    EXPECT_TRUE(Drawn("NONLINEAR"));
    ASSERT_FALSE(view.hits.empty());
    // The menu's own area comes first in the hit list, ahead of the controls that lie on it.
    EXPECT_EQ(view.hits[0].kind, MixEditor::PopupPanel);

    // The summing button switches within one gesture; the knob's reset is its default.
    view.setMenuOpen = true;
    Press(*FindHit(MixEditor::HostSwitch, 0));
    EXPECT_EQ(host.params[0], 0.0f);
    host.params[1] = 80;
    // A press with ctrl held resets the knob, here from 80 to its default of 50.
    Press(*FindHit(MixEditor::HostKnob, 1), true);
    EXPECT_EQ(host.params[1], 50.0f);
    // b, s and e are begin, set and end, followed by the parameter number. Each change has to be
    // wrapped in one gesture; the direct writes to host.params above do not show up in the log.
    EXPECT_EQ(host.log, (std::vector<std::string>{"b0", "s0", "e0", "b1", "s1", "e1"}));
    EXPECT_TRUE(view.setMenuOpen) << "presses on its own areas keep it open";

    host.mode = 1;
    Draw([&](NVGcontext* vg) { view.DrawSetMenu(vg); });
    EXPECT_TRUE(view.hits.empty()) << "only the master has the settings menu";
}

// ---- side panel

TEST_F(MixPanels, SidePanelOfAGroupBusWithoutAGroup) {
    host.link.groupIndex = -1;
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    ASSERT_EQ(rec.TextsNamed("0 OF 0 ARRIVE").size(), 1u);
    EXPECT_TRUE(zvtest::SameColour(rec.TextsNamed("0 OF 0 ARRIVE")[0]->colour, mixview::PanelGreen()));
    EXPECT_TRUE(Drawn("GROUP"));
    EXPECT_FALSE(Drawn("COLOUR"));
    // Without a group there is no colour to choose, so the button's rectangle is left with no
    // width.
    EXPECT_FLOAT_EQ(view.colourButtonRect.w, 0.0f);
    EXPECT_TRUE(Drawn("> DAW"));
    // The panels stack from the routing check's 36 px down.
    EXPECT_FLOAT_EQ(view.sideConRect.y, 104 + 36 + 10 + 6);
    EXPECT_FLOAT_EQ(view.sideTrimRect.x, 922 + 51 - 28);
}

TEST_F(MixPanels, RoutingCheckListsTheFirstMissingTrackAndCountsTheRest) {
    const int g = pb.AddGroup("DRUMS", 0x3498db);
    host.link.groupIndex = g;
    const int own = AddBus(1, g + 1);
    host.link.busSlot.store(own);
    // Four strips belong to the group: this named one arrives and the three below are routed
    // elsewhere. The check names the first missing one, the unnamed strip in slot 1, as TRACK 2
    // and counts the other two.
    AddStrip(g + 1, 0, 0, -1, "KICK");
    for (int i = 0; i < 3; ++i) pb.b->strips[AddStrip(g + 1, 0, 0)].unrouted.store(1);
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    EXPECT_TRUE(Drawn("1 OF 4 ARRIVE"));
    EXPECT_TRUE(Drawn("TRACK 2: routed elsewhere in the DAW"));
    EXPECT_TRUE(Drawn("... and 2 more"));
    EXPECT_TRUE(Drawn("DRUMS"));
    EXPECT_TRUE(Drawn("COLOUR"));
    EXPECT_FLOAT_EQ(view.colourButtonRect.x, 922 + 130);
    EXPECT_FALSE(Drawn("(THIS BUS)"));

    // Another group shown in the columns: this bus is marked.
    const int other = pb.AddGroup("BASS", 0);
    // The columns now show BASS while the bus still belongs to DRUMS, so the panel has to say
    // which group is its own.
    view.selGroup = other;
    pb.b->buses[own].unrouted.store(1);
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    EXPECT_TRUE(Drawn("(THIS BUS)"));
    EXPECT_TRUE(Drawn("TRACKS OF BASS"));
    ASSERT_EQ(rec.TextsNamed("NOT ARRIVING").size(), 1u);
    EXPECT_TRUE(zvtest::SameColour(rec.TextsNamed("NOT ARRIVING")[0]->colour, mixview::PanelRed()));
}

TEST_F(MixPanels, SidePanelOfTheMaster) {
    host.mode = 2;
    // A group without a bus has nothing that could arrive, so it is listed as waiting and left out
    // of the count. The ungrouped strip is the one that counts.
    pb.AddGroup("STRINGS", 0x1abc9c);  // no bus yet
    AddStrip(0, 0, 0, -1, "LEAD");
    host.params[3] = -60.0f;
    host.dsp.peakDb[0] = host.dsp.peakDb[1] = -120.0f;
    host.dsp.loudnessDb = -100.0f;
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    EXPECT_TRUE(Drawn("1 OF 1 ARRIVE")) << "a group without a bus is not counted";
    EXPECT_TRUE(Drawn("STRINGS: waiting for a strip in GROUP mode"));
    EXPECT_TRUE(Drawn("SUM"));
    EXPECT_TRUE(Drawn("ALL TRACKS"));
    EXPECT_TRUE(Drawn("END OF THE CHAIN"));
    EXPECT_FALSE(Drawn("OUTPUT"));
    EXPECT_FALSE(Drawn("> DAW"));
    // One each for the fader, the peak and the loudness.
    EXPECT_EQ(rec.TextsNamed("-inf").size(), 3u) << "fader at -60 dB and silence";

    host.params[3] = 2.36f;
    // Channel 0 still stands at -120, so the readout has to take the louder of the two channels.
    host.dsp.peakDb[1] = -3.04f;
    host.dsp.loudnessDb = -18.25f;
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    EXPECT_TRUE(Drawn("+2.4 dB"));
    EXPECT_TRUE(Drawn("-3.0"));
    // -18.25 lies halfway between two steps of the display, so either rounding is accepted.
    EXPECT_TRUE(Drawn("-18.2") || Drawn("-18.3"));
    host.dsp.peakDb[0] = std::numeric_limits<float>::quiet_NaN();
    host.dsp.peakDb[1] = -120.0f;
    Draw([&](NVGcontext* vg) { view.DrawSide(vg, pb.b); });
    // The fader and the loudness have real values by now, so the single -inf can only be the peak.
    EXPECT_EQ(rec.TextsNamed("-inf").size(), 1u) << "a peak that is no number reads as silence";

    // The fader, mute and bypass go to the bus instance's own parameters.
    const auto* mute = FindHit(MixEditor::HostSwitch, 4);
    ASSERT_NE(mute, nullptr);
    Press(*mute);
    EXPECT_EQ(host.params[4], 1.0f);
    ASSERT_NE(FindHit(MixEditor::HostSwitch, 5), nullptr);
    ASSERT_NE(FindHit(MixEditor::HostFader, 3), nullptr);
}

// ---- the editor's side: a typed group name reaches the bus it was typed for, or nobody

TEST(MixerGroupEntry, TypedNameGoesToTheBusItWasOpenedForWhileThatLives) {
    struct Case {
        const char* what;
        int meanwhile;  // 0 nothing, 1 the bus goes away, 2 the editor goes back to its own
        bool lands;
    } cases[] = {{"still shown", 0, true}, {"bus destroyed", 1, false}, {"editor went back", 2, false}};
    for (const Case& c : cases) {
        EditorFixture f;
        PrivateBlock pb;
        // Points the editor's mixer at the private block, so the new group is made and looked for
        // there.
        f.ed.mixer.block = pb.b;
        auto bus = std::make_unique<FakeInstance>();
        bus->values["ui.mix.mode"] = "1";
        f.ed.ShowBus(bus.get());
        f.ed.mixer.chooserRect = Rect{300, 13, 220, 30};
        f.ed.mixer.MenuPress(1000);
        ASSERT_EQ(f.host.entries.size(), 1u) << c.what;
        // A plain pointer kept beside the owner. After bus.reset() it dangles, so the uses below
        // are guarded by the case number.
        FakeInstance* seen = bus.get();
        if (c.meanwhile == 1) bus.reset();
        if (c.meanwhile == 2) f.ed.mixHost.Back();
        const int callsBefore = c.meanwhile == 1 ? 0 : seen->calls;
        // The answer arrives after the bus or the view has changed, as it can when a text field
        // stays open.
        f.host.entryDone("drums");
        EXPECT_EQ(f.Value("ui.mix.bus"), "<absent>") << c.what << ": never the own instance";
        if (c.meanwhile != 1) {
            EXPECT_EQ(seen->values.count("ui.mix.bus"), c.lands ? 1u : 0u) << c.what;
            if (!c.lands) {
                // No call at all may reach the bus once the editor has gone back, not even one
                // that only reads a value.
                EXPECT_EQ(seen->calls, callsBefore) << c.what;
            }
        }
        // A name that does not land must not leave a group record behind in the block either.
        EXPECT_EQ(pb.b->FindGroup("DRUMS") >= 0, c.lands) << c.what;
    }
}
}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
