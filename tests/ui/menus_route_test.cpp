// The route widget and menu over this process's real mix block: the typed name rule, the menu's
// layout table, its commands and completions (group records created, joined, renamed and
// recoloured once, also by two editors at once), the widget's states and the menu's drawing on
// the recording back-end, and the strip switcher.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/MixText.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/menus/Route.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Group, bus and strip records this file writes, emptied before and after every test.
void EmptyBlock(mix::Block* b) {
    for (auto& g : b->groups) {
        g.used.store(0);
        g.colour.store(0);
        g.generation.store(0);
        g.name.Clear();
    }
    for (auto& s : b->buses) s.used.store(0);
    for (auto& s : b->strips) {
        s.used.store(0);
        s.unrouted.store(0);
    }
    b->groupGeneration.store(0);
}

struct Route : EditorFixture, ::testing::Test {
    mix::Block* b = mix::Get();
    RecordingNvg rec;

    void SetUp() override {
        ASSERT_NE(b, nullptr);
        EmptyBlock(b);
    }
    void TearDown() override {
        EmptyBlock(b);
        ResetLook();
    }
    int Group(const std::string& name, uint32_t colour) { return mix::CreateGroup(b, name, true, colour); }
    // A live bus record: kind 1 with a group index + 1, or kind 2 for the master.
    void LiveBus(int record, int kind, int group, uint32_t colour = 0) {
        auto& s = b->buses[record];
        s.kind.store(kind);
        s.group.store(group);
        s.id.store(record + 1);
        s.colour.store(colour);
        s.heartbeat.store(mix::NowMs());
        s.used.store(1);
    }
    void Open() {
        ed.menuState.routeMenuOpen = true;
        ed.Layout();
    }
    const Editor::Hit* Row(int id) {
        for (const Editor::Hit& h : ed.hits)
            if (h.layer && h.kind == Editor::kMenuRow && h.index == id) return &h;
        return nullptr;
    }
    void Draw() {
        ed.Layout();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // The route widget alone, on a rect of its widest, placed as the frame would place it.
    void DrawWidget(float w = 150) {
        ed.Layout();
        ed.stripState.routeRect.w = w;
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        nvgTranslate(rec.Ctx(), 0, 100);
        ed.DrawRoute(rec.Ctx());
        rec.EndFrame();
    }
    // Texts with this string drawn inside a content rectangle.
    std::vector<const DrawnText*> TextsIn(const std::string& s, const Rect& r) {
        std::vector<const DrawnText*> found;
        for (const DrawnText* t : rec.TextsNamed(s))
            if (t->devX >= r.x - 1 && t->devX <= r.x + r.w + 1 && t->devY - 100 >= r.y - 1 &&
                t->devY - 100 <= r.y + r.h + 1)
                found.push_back(t);
        return found;
    }
    // Every text drawn inside the route widget.
    std::vector<const DrawnText*> RouteTexts() {
        std::vector<const DrawnText*> out;
        const Rect& r = ed.stripState.routeRect;
        for (const DrawnText& t : rec.texts)
            if (t.devX >= r.x && t.devX <= r.x + r.w && t.devY - 100 >= r.y && t.devY - 100 <= r.y + r.h)
                out.push_back(&t);
        return out;
    }
    int Used() { return (int)b->Groups().size(); }
};

TEST(RouteName, TypedNamesFollowTheRule) {
    struct Case {
        std::string typed, want;
    };
    const std::vector<Case> cases = {
        {"  drums  ", "DRUMS"},
        {"\tba\nss\r", "BASS"},  // tab, line feed, carriage return dropped
        {"a\x01"
         "b",
         "A\x01"
         "B"},                                   // other control bytes stay
        {"caf\xc3\xa9 x", "CAF\xc3\xa9 X"},      // non-ASCII bytes kept as they are
        {"\xee\x80\x80key", "\xee\x80\x80KEY"},  // a private-use character is only bytes
        {"   ", ""},
        {" \t ", ""},
        {std::string(50, 'k'), std::string(39, 'K')},  // at most what a record holds
        {std::string("ab\0cd", 5), "AB"},              // a NUL ends the name
        {"x y", "X Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(route::CleanName(c.typed), c.want) << c.typed;
}

TEST_F(Route, MenuHeightAndPlacementFollowGroupsAndRoom) {
    struct Case {
        int groups;
        bool hasGroup;
        float routeX, content, height, x, y;
    };
    // The route widget is moved by hand: left (opens right) or near the right edge (opens left).
    const std::vector<Case> cases = {
        {0, false, 100, 2000, 257, 100 + 160 + 8, 300 + 22 - 257},
        {3, true, 100, 2000, 26 * 3 + 257, 268, 322 - 335},
        {32, true, 100, 600, 1089, 268, 6},  // pinned 6 px from the top
        {1, false, 800, 2000, 257, 800 - 258, 322 - 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        EmptyBlock(b);
        for (int i = 0; i < c.groups; ++i) Group("G" + std::to_string(i), mix::PaletteColour(i));
        Set("ui.mix.group", c.hasGroup ? "G0" : "");
        ed.Layout();
        ed.width = 932;
        ed.contentHeight = c.content;
        ed.stripState.routeRect = Rect{c.routeX, 300, 160, 22};
        ed.hits.clear();
        ed.LayoutRouteMenu();
        const Rect& m = ed.menuState.routeMenuRect;
        EXPECT_FLOAT_EQ(m.h, c.height);
        EXPECT_FLOAT_EQ(m.w, 250);
        EXPECT_FLOAT_EQ(m.x, c.x);
        EXPECT_FLOAT_EQ(m.y, std::max(6.0f, std::min(c.y, c.content - c.height - 6)));
        EXPECT_EQ((int)ed.menuState.routeGroups.size(), c.groups);
        // Rows 234 x 22 at x + 8; groups from y + 82 in steps of 26; buttons and two rows of swatches.
        ASSERT_NE(Row(4000), nullptr);
        EXPECT_FLOAT_EQ(Row(4000)->r.y, m.y + 30);
        EXPECT_FLOAT_EQ(Row(4000)->r.x, m.x + 8);
        EXPECT_FLOAT_EQ(Row(4000)->r.w, 234);
        for (int k = 0; k < c.groups; ++k) EXPECT_FLOAT_EQ(Row(4001 + k)->r.y, m.y + 82 + 26.0f * (float)k);
        EXPECT_EQ(Row(4001 + c.groups), nullptr);
        const float bottom = m.y + 82 + 26.0f * (float)std::max(c.groups, 1);
        EXPECT_FLOAT_EQ(Row(4100)->r.y, bottom + 12);
        EXPECT_EQ(Row(4101) != nullptr, c.hasGroup);
        const float next = bottom + 38 + (c.hasGroup ? 26.0f : 0.0f);
        EXPECT_FLOAT_EQ(Row(4110)->r.y, next + 22);
        EXPECT_FLOAT_EQ(Row(4119)->r.x, m.x + 26 + 41 * 4);
        EXPECT_FLOAT_EQ(Row(4119)->r.y + Row(4119)->r.h, next + 22 + 41 + 34);
    }
}

TEST_F(Route, NewGroupOfBlanksAndDrumsMakesDrumsWithTheFirstColour) {
    Open();
    ASSERT_NE(Row(4100), nullptr);
    ed.RoutePress(4100);
    ASSERT_EQ(host.entries.size(), 1u);
    EXPECT_EQ(host.entries[0], "");
    host.entryDone("  drums  ");
    ASSERT_EQ(b->FindGroup("DRUMS"), 0);
    EXPECT_EQ(Used(), 1);
    EXPECT_EQ(b->groups[0].colour.load(), mix::PaletteColour(0));
    EXPECT_EQ(b->groups[0].generation.load(), 1);
    EXPECT_EQ(b->groupGeneration.load(), 1);
    EXPECT_EQ(Value("ui.mix.group"), "DRUMS");
    EXPECT_EQ(Value("ui.mix.gcol"), "d9534f");
    // The menu stays open and now offers the group and its rename.
    EXPECT_TRUE(ed.menuState.routeMenuOpen);
    EXPECT_NE(Row(4001), nullptr);
    EXPECT_NE(Row(4101), nullptr);

    // The same name again joins: no second record, the record's colour kept.
    b->groups[0].colour.store(0x123456);
    Set("ui.mix.group", "");
    ed.Layout();
    ed.RoutePress(4104);  // a swatch pick does not override an existing group's colour
    ed.RoutePress(4100);
    host.entryDone("Drums");
    EXPECT_EQ(Used(), 1);
    EXPECT_EQ(Value("ui.mix.gcol"), "123456");
    EXPECT_EQ(ed.menuState.routePick, -1);
}

TEST_F(Route, PickedSwatchColoursTheNextNewGroupThenThePaletteCountsRecords) {
    Open();
    ed.RoutePress(4114);
    EXPECT_TRUE(ed.menuState.routeMenuOpen);
    EXPECT_EQ(ed.menuState.routePick, 4);
    ed.RoutePress(4100);
    host.entryDone("keys");
    EXPECT_EQ(b->groups[b->FindGroup("KEYS")].colour.load(), 0x3498dbu);
    EXPECT_EQ(Value("ui.mix.gcol"), "3498db");
    Group("X", 1);
    Group("Y", 2);
    ed.RoutePress(4100);
    host.entryDone("vox");
    EXPECT_EQ(b->groups[b->FindGroup("VOX")].colour.load(), mix::PaletteColour(3));
    // With every record in use nothing is written; the track still carries name and colour.
    for (int i = Used(); i < mix::kGroups; ++i) Group("F" + std::to_string(i), 7);
    const int gen = b->groupGeneration.load();
    ed.RoutePress(4100);
    host.entryDone("extra");
    EXPECT_EQ(b->FindGroup("EXTRA"), -1);
    EXPECT_EQ(b->groupGeneration.load(), gen);
    EXPECT_EQ(Value("ui.mix.group"), "EXTRA");
    EXPECT_EQ(Value("ui.mix.gcol"), mix::FormatHex6(mix::PaletteColour(mix::kGroups)));
}

TEST_F(Route, RowsMasterRenameAndColourOfAGroup) {
    const int drums = Group("DRUMS", 0xd9534f), bass = Group("BASS", 0x9b59b6);
    Open();
    // Group row k is entry k of the used records.
    ed.RoutePress(4002);
    EXPECT_FALSE(ed.menuState.routeMenuOpen);
    EXPECT_EQ(Value("ui.mix.group"), "BASS");
    EXPECT_EQ(Value("ui.mix.gcol"), "9b59b6");

    // Renames that change nothing: the cleaned name equals the old one, or another group has it.
    Set("ui.mix.group", "DRUMS");
    Open();
    for (const char* typed : {"drums", " DRUMS ", "bass", "   "}) {
        ed.RoutePress(4101);
        ASSERT_EQ(host.entries.back(), "DRUMS");
        host.entryDone(typed);
        EXPECT_EQ(b->GroupName(drums), "DRUMS") << typed;
        EXPECT_EQ(b->GroupName(bass), "BASS");
        EXPECT_TRUE(ed.menuState.routeMenuOpen);
    }
    EXPECT_EQ(b->groups[drums].generation.load(), 1);
    ed.RoutePress(4101);
    host.entryDone("kit");
    EXPECT_EQ(b->GroupName(drums), "KIT");
    EXPECT_EQ(b->groups[drums].generation.load(), 2);
    EXPECT_EQ(Value("ui.mix.group"), "KIT");
    EXPECT_EQ(Value("ui.mix.gcol"), "d9534f");
    EXPECT_FALSE(ed.menuState.routeMenuOpen);

    // A swatch recolours the record by exchange: the block's counter moves, the record's does not.
    Open();
    const int gg = b->groupGeneration.load();
    ed.RoutePress(4116);
    EXPECT_EQ(b->groups[drums].colour.load(), mix::PaletteColour(6));
    EXPECT_EQ(b->groups[drums].generation.load(), 2);
    EXPECT_EQ(b->groupGeneration.load(), gg + 1);
    EXPECT_EQ(Value("ui.mix.gcol"), "1abc9c");
    EXPECT_FALSE(ed.menuState.routeMenuOpen);
    // A colour for a name without record changes only the track's value.
    Set("ui.mix.group", "NOWHERE");
    Open();
    ed.RoutePress(4110);
    EXPECT_EQ(Value("ui.mix.gcol"), "d9534f");
    EXPECT_EQ(b->groupGeneration.load(), gg + 1);

    // MASTER always leaves the colour at "0".
    Open();
    ed.RoutePress(4000);
    EXPECT_EQ(Value("ui.mix.group"), "");
    EXPECT_EQ(Value("ui.mix.gcol"), "0");

    // A row whose record was freed meanwhile sends the track to the master.
    Open();
    b->groups[bass].used.store(0);
    ed.RoutePress(4002);
    EXPECT_EQ(Value("ui.mix.group"), "");
    EXPECT_EQ(Value("ui.mix.gcol"), "0");
}

TEST_F(Route, CompletionsLeaveAnInstanceThatWentAwayAlone) {
    auto other = std::make_unique<FakeInstance>();
    Group("DRUMS", 0xd9534f);
    other->values["ui.mix.group"] = "DRUMS";
    ed.ShowInstance(other.get());
    Open();
    ed.RoutePress(4100);
    auto newGroup = host.entryDone;
    ed.RoutePress(4101);
    auto rename = host.entryDone;
    other->Unregister();
    const int calls = other->calls;
    newGroup("vox");
    rename("kit");
    EXPECT_EQ(b->FindGroup("VOX"), -1);
    EXPECT_EQ(b->FindGroup("DRUMS"), 0);
    EXPECT_EQ(other->calls, calls);
    EXPECT_EQ(other->values["ui.mix.group"], "DRUMS");
}

TEST_F(Route, TwoEditorsAndAParticipantMakingOneNameAtOnceLeaveOneRecord) {
    EditorFixture second;
    for (int round = 0; round < 100; ++round) {
        EmptyBlock(b);
        Open();
        second.ed.menuState.routeMenuOpen = true;
        second.ed.Layout();
        ed.RoutePress(4100);
        second.ed.RoutePress(4100);
        std::atomic<int> ready{0};
        auto go = [&](auto&& f) {
            return std::thread([&ready, f] {
                ++ready;
                while (ready.load() < 3) {}
                f();
            });
        };
        auto a = host.entryDone, c = second.host.entryDone;
        std::thread t1 = go([a] { a("drums"); });
        std::thread t2 = go([c] { c(" Drums "); });
        // What a track's participant does when it finds no record of its group.
        std::thread t3 = go([this] { mix::CreateGroup(b, "DRUMS", false, 0); });
        t1.join();
        t2.join();
        t3.join();
        ASSERT_EQ(Used(), 1) << "round " << round;
        ASSERT_EQ(b->GroupName(0), "DRUMS");
        EXPECT_EQ(Value("ui.mix.group"), "DRUMS");
        EXPECT_EQ(second.Value("ui.mix.group"), "DRUMS");
    }
}

TEST_F(Route, WidgetShowsWhereTheTrackGoesAndWhetherItArrives) {
    const NVGcolor edge = Rgba(64, 67, 72), amber = Rgba(255, 176, 64), red = Rgba(255, 90, 80);
    struct Case {
        const char* what;
        std::string group;
        bool record, bus, master, unrouted;
        std::string name, mark;
        NVGcolor outline;
        bool dashed;
    };
    const std::vector<Case> cases = {
        {"grouped", "DRUMS", true, true, true, false, "DRUMS", "", edge, false},
        {"waiting without bus", "DRUMS", true, false, true, false, "DRUMS", "WAIT", amber, true},
        {"waiting without record", "DRUMS", false, false, true, false, "DRUMS", "WAIT", amber, true},
        {"not arriving", "DRUMS", true, true, true, true, "DRUMS", "!", red, false},
        {"not arriving without bus", "DRUMS", true, false, true, true, "DRUMS", "!", red, false},
        {"master", "", false, false, true, false, "MASTER", "", edge, false},
        {"daw", "", false, false, false, false, "DAW", "", edge, false},
    };
    host.self.mixSlot = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyBlock(b);
        if (c.record) Group("DRUMS", 0x3498db);
        if (c.bus) LiveBus(0, 1, 1);
        if (c.master) LiveBus(1, 2, 0);
        b->strips[5].unrouted.store(c.unrouted ? 1 : 0);
        Set("ui.mix.group", c.group);
        Set("ui.mix.gcol", c.group.empty() ? "0" : "e67e22");
        DrawWidget();
        ASSERT_GT(ed.stripState.routeRect.w, 0);
        const auto names = TextsIn(c.name, ed.stripState.routeRect);
        ASSERT_EQ(names.size(), 1u);
        const NVGcolor nameColour = c.mark == "!" ? red : c.name == "DAW" ? col::Dim() : col::Text(255);
        EXPECT_TRUE(SameColour(names[0]->colour, nameColour));
        EXPECT_EQ(RouteTexts().size(), c.mark.empty() ? 1u : 2u);
        if (!c.mark.empty()) {
            const auto marks = TextsIn(c.mark, ed.stripState.routeRect);
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_TRUE(SameColour(marks[0]->colour, c.outline));
            EXPECT_GT(marks[0]->devX, names[0]->devX);
        }
        // The outline: one rounded stroke in the state's colour, or short amber dashes.
        const Rect& r = ed.stripState.routeRect;
        int outline = 0, dashes = 0;
        for (const auto& call : rec.calls) {
            if (call.kind != zvtest::DrawCall::kStroke || !SameColour(call.Colour(), c.outline)) continue;
            const zvtest::Box& bx = call.bounds;
            if (bx.x0 < r.x - 1 || bx.x1 > r.x + r.w + 1 || bx.y0 < r.y + 100 - 1 || bx.y1 > r.y + r.h + 101)
                continue;
            if (bx.W() > r.w - 3 && bx.H() > r.h - 3) ++outline;
            if (bx.W() < 6 && bx.H() < 3) ++dashes;
        }
        EXPECT_EQ(outline, c.dashed ? 0 : 1);
        if (c.dashed) {
            EXPECT_GT(dashes, 2 * (int)(r.w / 8) - 4);
        }
        // The dot: the record's colour while one exists, else the track's stored colour.
        const NVGcolor dot = c.record           ? Rgba(0x34, 0x98, 0xdb)
                             : !c.group.empty() ? Rgba(0xe6, 0x7e, 0x22)
                             : c.master         ? Rgba(110, 205, 100)
                                                : col::Faint();
        bool dotFound = false;
        for (const auto* f : rec.FillsAt(r.x + 10, r.y + 100 + r.h / 2))
            dotFound |= f->bounds.W() < 9 && SameColour(f->Colour(), dot);
        EXPECT_TRUE(dotFound);
    }
}

TEST_F(Route, WidgetShortensLongNamesToOnePeriodAndKeepsTwoBytes) {
    Set("ui.mix.group", "AN EXTREMELY LONG GROUP NAME FOR A BUS");
    DrawWidget();
    const auto texts = RouteTexts();
    ASSERT_EQ(texts.size(), 2u);  // the name and WAIT
    const DrawnText* name = texts[0]->text == "WAIT" ? texts[1] : texts[0];
    ASSERT_GT(name->text.size(), 2u);
    EXPECT_EQ(name->text.back(), '.');
    EXPECT_NE(name->text[name->text.size() - 2], '.');
    EXPECT_LT(name->devX + name->width, ed.stripState.routeRect.x + ed.stripState.routeRect.w - 9);
    Set("ui.mix.group", "WW");
    DrawWidget(40);  // no room at all
    EXPECT_EQ(rec.TextsNamed("WW").size(), 1u);
}

// The widget's and the menu's own words are never cut: in the widget as the fader panel lays it
// out, MASTER and DAW are fitted to the room the chevron leaves; so is the menu's first row
// beside either status. A group's name is still shortened (above).
TEST_F(Route, OwnWordsAreFittedWholeNotShortened) {
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master);
        EmptyBlock(b);
        if (master) LiveBus(1, 2, 0);
        const std::string name = master ? "MASTER" : "DAW";
        ed.Layout();
        DrawWidget(ed.stripState.routeRect.w);
        const Rect& r = ed.stripState.routeRect;
        const auto names = TextsIn(name, r);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_GE(names[0]->size, 7.0f);
        EXPECT_LE(names[0]->size, 10.0f);
        EXPECT_LE(names[0]->devX + names[0]->width, r.x + r.w - 17 + 0.01f);

        Open();
        Draw();
        const auto rows = TextsIn("MASTER (NO GROUP)", ed.menuState.routeMenuRect);
        ASSERT_EQ(rows.size(), 1u);
        const auto status = TextsIn(master ? "FOUND" : "NOT LOADED", ed.menuState.routeMenuRect);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_GE(rows[0]->size, 0.7f * 10.5f);
        EXPECT_LE(rows[0]->devX + rows[0]->width, status[0]->devX - 10 + 0.01f);
        ed.menuState.routeMenuOpen = false;
    }
}

TEST_F(Route, MenuDrawsRowsCaptionsAndTheRingOfTheDefaultColour) {
    Open();
    Draw();
    const Rect& m = ed.menuState.routeMenuRect;
    EXPECT_EQ(TextsIn("none yet: + NEW GROUP makes one", m).size(), 1u);
    EXPECT_TRUE(TextsIn("GROUPS", m).empty());
    EXPECT_EQ(TextsIn("NOT LOADED", m).size(), 1u);
    EXPECT_EQ(TextsIn("COLOUR FOR A NEW GROUP", m).size(), 1u);
    EXPECT_TRUE(TextsIn("RENAME GROUP ...", m).empty());

    Group("DRUMS", 0xd9534f);
    Group("BASS", 0x9b59b6);
    Group("KEYS", 0x2ecc71);
    LiveBus(0, 1, 2);
    LiveBus(1, 2, 0);
    Draw();
    EXPECT_TRUE(TextsIn("none yet: + NEW GROUP makes one", m).empty());
    EXPECT_EQ(TextsIn("GROUPS", ed.menuState.routeMenuRect).size(), 1u);
    EXPECT_EQ(TextsIn("FOUND", ed.menuState.routeMenuRect).size(), 1u);
    EXPECT_EQ(TextsIn("0  ACTIVE", ed.menuState.routeMenuRect).size(), 1u);
    EXPECT_EQ(TextsIn("0  WAITING", ed.menuState.routeMenuRect).size(), 2u);
    // No group, no pick, three records: swatch 3 carries the white ring.
    auto ringed = [&]() {
        std::vector<int> out;
        for (int i = 0; i < 10; ++i) {
            const Rect& s = Row(4110 + i)->r;
            for (const auto& call : rec.calls)
                if (call.kind == zvtest::DrawCall::kStroke &&
                    SameColour(call.Colour(), Rgba(235, 238, 242)) && call.bounds.x0 < s.x - 2 &&
                    call.bounds.x1 > s.x + s.w + 2 && call.bounds.y0 < s.y + 98)
                    if (call.bounds.y1 > s.y + s.h + 102) out.push_back(i);
        }
        return out;
    };
    EXPECT_EQ(ringed(), std::vector<int>{3});
    ed.RoutePress(4117);
    Draw();
    EXPECT_EQ(ringed(), std::vector<int>{7});
    // With a group: its stored colour is ringed and the row selected in cyan.
    Set("ui.mix.group", "BASS");
    Set("ui.mix.gcol", "9b59b6");
    Draw();
    EXPECT_EQ(ringed(), std::vector<int>{1});
    const auto bass = TextsIn("BASS", ed.menuState.routeMenuRect);
    ASSERT_EQ(bass.size(), 1u);
    EXPECT_TRUE(SameColour(bass[0]->colour, col::Cyan(255)));
    EXPECT_EQ(TextsIn("COLOUR OF THE GROUP", ed.menuState.routeMenuRect).size(), 1u);
    EXPECT_EQ(TextsIn("RENAME GROUP ...", ed.menuState.routeMenuRect).size(), 1u);
}

// The switcher: arrows, the chip with the strip's label and its place in the registry.
struct Switcher : Route {
    std::unique_ptr<FakeInstance> two, three;
    void Three() {
        two = std::make_unique<FakeInstance>();
        three = std::make_unique<FakeInstance>();
        two->trackName = "Bass";
        three->trackName = "Keys";
        three->trackColour = 0x2ecc71;
    }
    const Editor::Hit* Browse(int index, bool chip) {
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == Editor::kBrowse && h.index == index && (h.r.w > 30) == chip) return &h;
        return nullptr;
    }
    void Press(const Editor::Hit* h) {
        ASSERT_NE(h, nullptr);
        ed.OnMouseDown((h->r.x + h->r.w / 2) * ed.zoom, (h->r.y + h->r.h / 2 + 100) * ed.zoom,
                       MouseMods{true, false, false, false});
        ed.Layout();
    }
    std::vector<const DrawnText*> ChipTexts() {
        std::vector<const DrawnText*> out;
        const Rect& r = ed.stripState.browseRect;
        for (const DrawnText& t : rec.texts)
            if (t.devX >= r.x && t.devX <= r.x + r.w && t.devY - 100 >= r.y && t.devY - 100 <= r.y + r.h)
                out.push_back(&t);
        return out;
    }
};

TEST_F(Switcher, StepsThroughTheInstancesAndNamesTheShownOne) {
    host.self.trackName = "Drums";
    Three();
    Draw();
    auto texts = ChipTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "DRUMS");
    EXPECT_TRUE(SameColour(texts[0]->colour, col::Text(255)));
    EXPECT_EQ(texts[1]->text, "1/3");
    EXPECT_GT(texts[1]->devX, texts[0]->devX + texts[0]->width);

    Press(Browse(1, true));
    EXPECT_EQ(ed.shown, two.get());
    Draw();
    texts = ChipTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "BASS");
    EXPECT_TRUE(SameColour(texts[0]->colour, col::Cyan(255)));
    EXPECT_EQ(texts[1]->text, "2/3");

    // Previous from the first wraps to the last, which has a colour dot before its label.
    Press(Browse(-1, false));
    Press(Browse(-1, false));
    EXPECT_EQ(ed.shown, three.get());
    Draw();
    texts = ChipTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1]->text, "3/3");
    bool dot = false;
    for (const auto* f : rec.FillsAt(texts[0]->devX - 11, ed.stripState.browseRect.y + 111))
        dot |= f->bounds.W() < 9 && SameColour(f->Colour(), Rgba(0x2e, 0xcc, 0x71));
    EXPECT_TRUE(dot);
    // Label and position stay centred in the chip.
    const float chipMid = ed.stripState.browseRect.x + ed.stripState.browseRect.w / 2;
    const float left = texts[0]->devX - 15, right = texts[1]->devX + texts[1]->width;
    EXPECT_NEAR((left + right) / 2, chipMid, 2);
}

TEST_F(Switcher, AloneFaintLongNamesShortenedNarrowPanelDrawsNothing) {
    host.self.trackName = std::string(60, 'W');
    Draw();
    auto texts = ChipTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text.back(), '.');
    EXPECT_EQ(texts[1]->text, "1/1");
    EXPECT_LE(texts[1]->devX + texts[1]->width,
              ed.stripState.browseRect.x + ed.stripState.browseRect.w - 26 + 1);
    int faint = 0;
    for (const auto& call : rec.calls)
        if (call.kind == zvtest::DrawCall::kStroke && call.strokeWidth > 1.4f &&
            SameColour(call.Colour(), col::Faint()) && call.bounds.y0 >= ed.stripState.browseRect.y + 100 &&
            call.bounds.y1 <= ed.stripState.browseRect.y + 122)
            ++faint;
    EXPECT_EQ(faint, 2);

    // Below 60 px nothing is drawn, yet the hits still step.
    Three();
    ed.stripState.browseRect.w = 50;
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawBrowse(rec.Ctx());
    rec.EndFrame();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(Switcher, AnInstanceOutsideTheListShowsNoPosition) {
    Three();
    ed.ShowInstance(two.get());
    ed.Layout();
    two->Unregister();
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    nvgTranslate(rec.Ctx(), 0, 100);
    ed.DrawBrowse(rec.Ctx());
    rec.EndFrame();
    const auto texts = ChipTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "BASS");
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
