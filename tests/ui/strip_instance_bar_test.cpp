// The instance bar and the bus row: chip widths, titles, shrinking, scrolling and reveal, the
// relayout on a registry change, and the bus row with several editors in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/InputRig.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

int HitsOf(const Editor& ed, Editor::Kind kind) {
    int n = 0;
    for (const Editor::Hit& h : ed.hits) n += h.kind == kind;
    return n;
}

const Editor::Hit* FindHit(const Editor& ed, Editor::Kind kind, int index) {
    for (const Editor::Hit& h : ed.hits)
        if (h.kind == kind && h.index == index) return &h;
    return nullptr;
}

// Instances registered after the fixture's own one, named as given ("" = no track name).
struct Others {
    std::vector<std::unique_ptr<FakeInstance>> list;
    FakeInstance& Add(const std::string& name, int mode = 0) {
        list.push_back(std::make_unique<FakeInstance>());
        list.back()->trackName = name;
        if (mode != 0) list.back()->values["ui.mix.mode"] = std::to_string(mode);
        return *list.back();
    }
};

struct Bar : EditorFixture {
    Bar() { Set("ui.zoom", "1"); }
    void At(float w) {
        Set("ui.w.strip", std::to_string((int)w));
        ed.Layout();
    }
};

TEST(InstanceBar, OneInstanceHasItsOwnChipAndTitlesAtAnyWidth) {
    Bar b;
    b.host.self.trackName = "Vocal";
    b.At(624);
    ASSERT_EQ(b.ed.stripState.barChips.size(), 1u);
    EXPECT_EQ(b.ed.stripState.barChips[0].inst, &b.host.self);
    EXPECT_EQ(b.ed.stripState.barChips[0].label, "VOCAL");
    EXPECT_TRUE(b.ed.stripState.barTitles);
    EXPECT_FLOAT_EQ(b.ed.stripState.barRect.x, 152);
    // Natural width: 34 + 7.6 x 1.3 x 5 bytes.
    EXPECT_FLOAT_EQ(b.ed.stripState.barChips[0].rect.w, 34 + 7.6f * 1.3f * 5);
    EXPECT_FLOAT_EQ(b.ed.stripState.barChips[0].rect.y, 11);
    EXPECT_EQ(HitsOf(b.ed, Editor::kInstanceChip), 1);
    EXPECT_EQ(b.ed.stripState.busRowHeight, 0);
    EXPECT_TRUE(b.ed.stripState.busChips.empty());
}

TEST(InstanceBar, TitlesFromWidth900OrAtMostThreeMembersAndLabelsByRule) {
    Bar b;
    Others o;
    o.Add("bass");
    o.Add("");
    o.Add("caf\xC3\xa9");
    o.Add("Bus", 1);  // a group is no member
    b.At(899);
    ASSERT_EQ(b.ed.stripState.barChips.size(), 4u);
    EXPECT_FALSE(b.ed.stripState.barTitles);
    EXPECT_FLOAT_EQ(b.ed.stripState.barChips[0].rect.x, 10);
    EXPECT_EQ(b.ed.stripState.barChips[1].label, "BASS");
    EXPECT_EQ(b.ed.stripState.barChips[2].label, "STRIP 3");
    EXPECT_EQ(b.ed.stripState.barChips[3].label, "CAF\xC3\xa9");
    b.At(900);
    EXPECT_TRUE(b.ed.stripState.barTitles);
    EXPECT_FLOAT_EQ(b.ed.stripState.barChips[0].rect.x, 152);
    // Chips follow each other with 5 px gaps.
    for (size_t i = 1; i < b.ed.stripState.barChips.size(); ++i)
        EXPECT_FLOAT_EQ(b.ed.stripState.barChips[i].rect.x,
                        b.ed.stripState.barChips[i - 1].rect.x + b.ed.stripState.barChips[i - 1].rect.w + 5);
    // Three members at a narrow width keep the titles.
    o.list.pop_back();
    o.list.pop_back();
    b.At(700);
    EXPECT_TRUE(b.ed.stripState.barTitles);
}

TEST(InstanceBar, ManyMembersShrinkTo64ThenScrollAndRevealTheShownChip) {
    Bar b;
    Others o;
    for (int i = 0; i < 30; ++i) o.Add("Track number " + std::to_string(i));
    b.At(932);
    ASSERT_EQ(b.ed.stripState.barChips.size(), 31u);
    for (const auto& c : b.ed.stripState.barChips) EXPECT_FLOAT_EQ(c.rect.w, 64);
    const float B = 932 - 10 - 152 - 46;
    EXPECT_FLOAT_EQ(b.ed.stripState.barRect.w, B);
    EXPECT_FLOAT_EQ(b.ed.stripState.instScrollMax, 31 * 69 - 5 - B);
    const Editor::Hit* left = FindHit(b.ed, Editor::kBarScroll, -1);
    const Editor::Hit* right = FindHit(b.ed, Editor::kBarScroll, 1);
    ASSERT_TRUE(left && right);
    EXPECT_FLOAT_EQ(left->r.x, 932 - 50);
    EXPECT_FLOAT_EQ(right->r.x, 932 - 29);
    // Only chips inside the visible part are pressable, clipped to it.
    for (const Editor::Hit& h : b.ed.hits)
        if (h.kind == Editor::kInstanceChip) {
            EXPECT_GE(h.r.x, 152);
            EXPECT_LE(h.r.x + h.r.w, 152 + B + 0.01f);
        }

    // Showing the last instance scrolls just far enough to show its whole chip.
    b.ed.ShowInstance(o.list.back().get());
    EXPECT_FLOAT_EQ(b.ed.stripState.instScroll, 30 * 69 + 64 - B);
    EXPECT_FLOAT_EQ(b.ed.stripState.instScroll, b.ed.stripState.instScrollMax);
    ASSERT_TRUE(FindHit(b.ed, Editor::kInstanceChip, 30));
    EXPECT_FALSE(b.ed.stripState.barReveal);
    // Back to the own instance: scrolled to the start.
    b.ed.ShowInstance(&b.host.self);
    EXPECT_FLOAT_EQ(b.ed.stripState.instScroll, 0);

    // A chip with at most 4 px in view gets no hit; with 5 px it does.
    for (float visible : {4.0f, 5.0f}) {
        b.ed.stripState.instScroll = 64 - visible;  // chip 0 shows its last `visible` px
        b.ed.Layout();
        EXPECT_EQ(FindHit(b.ed, Editor::kInstanceChip, 0) != nullptr, visible > 4.0f) << visible;
    }
}

TEST(InstanceBar, PressesShowTheInstanceAndTheScrollButtonsMoveTheChipsAndTheirHits) {
    InputRig r;
    Others o;
    for (int i = 0; i < 30; ++i) o.Add("Track number " + std::to_string(i));
    r.ed.Layout();
    const Editor::Hit* chip = FindHit(r.ed, Editor::kInstanceChip, 1);
    ASSERT_TRUE(chip);
    r.Click(chip->r.x + 5, chip->r.y + 5);
    EXPECT_EQ(r.ed.shown, o.list[0].get());
    ASSERT_FLOAT_EQ(r.ed.stripState.instScroll, 0);

    // Right: the chips move left by the offset, and a press where chip 1 was now
    // reaches the chip that scrolled under the pointer.
    const float x0 = r.ed.stripState.barRect.x, chip1 = r.ed.stripState.barChips[1].rect.x;
    const Editor::Hit* right = FindHit(r.ed, Editor::kBarScroll, 1);
    ASSERT_TRUE(right);
    r.Click(right->r.x + 5, right->r.y + 5);
    const float scroll = std::min((r.ed.width - 200) * 0.6f, r.ed.stripState.instScrollMax);
    ASSERT_GT(scroll, 100);
    EXPECT_FLOAT_EQ(r.ed.stripState.instScroll, scroll);
    EXPECT_FLOAT_EQ(r.ed.stripState.barChips[1].rect.x, chip1 - scroll);
    for (const Editor::Hit& h : r.ed.hits)
        if (h.kind == Editor::kInstanceChip) {
            const Rect& c = r.ed.stripState.barChips[(size_t)h.index].rect;
            EXPECT_FLOAT_EQ(h.r.x, std::max(c.x, x0)) << h.index;
            EXPECT_GE(h.r.x, x0);
        }
    EXPECT_FALSE(FindHit(r.ed, Editor::kInstanceChip, 1));  // scrolled out of view
    const int under = (int)((chip1 + 5 - x0 + scroll) / 69);
    r.Click(chip1 + 5, 20);
    EXPECT_EQ(r.ed.shown, o.list[(size_t)under - 1].get());

    // Left goes back to the start, and chip 1 is where it began.
    const Editor::Hit* left = FindHit(r.ed, Editor::kBarScroll, -1);
    ASSERT_TRUE(left);
    r.ed.stripState.instScroll = 10;
    r.Click(left->r.x + 5, left->r.y + 5);
    EXPECT_FLOAT_EQ(r.ed.stripState.instScroll, 0);
    EXPECT_FLOAT_EQ(r.ed.stripState.barChips[1].rect.x, chip1);
}

TEST(InstanceBar, TickLaysOutAgainWhenTheRegistryChanges) {
    Bar b;
    b.At(932);
    Others o;
    FakeInstance& other = o.Add("Gtr");
    const uint64_t passes = b.Passes();
    b.ed.Tick(0.03f);
    EXPECT_GT(b.Passes(), passes);
    EXPECT_EQ(b.ed.stripState.barChips.size(), 2u);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"track name", [&] { other.trackName = "Gtr 2"; }},
        {"track colour", [&] { other.trackColour = 0x3366ff; }},
        {"mix mode", [&] { other.values["ui.mix.mode"] = "1"; }},
        {"group name", [&] { other.values["ui.mix.bus"] = "drums"; }},
        {"bus colour", [&] { other.values["ui.mix.bcol"] = "ff8800"; }},
    };
    for (const Change& c : changes) {
        const uint64_t n = b.Passes();
        b.ed.Tick(0.03f);
        EXPECT_EQ(b.Passes(), n) << "no change, no layout before " << c.what;
        c.apply();
        b.ed.Tick(0.03f);
        EXPECT_GT(b.Passes(), n) << c.what;
    }
    EXPECT_EQ(b.ed.stripState.barChips.size(), 1u);
    ASSERT_EQ(b.ed.stripState.busChips.size(), 1u);
    EXPECT_EQ(b.ed.stripState.busChips[0].label, "DRUMS");
    EXPECT_EQ(b.ed.stripState.busChips[0].colour, 0xff8800u);
}

// A window host whose mix participant lives on the process's real mix block.
struct MixedHost : FakeHost {
    mix::StripMix realMix;
    mix::StripMix& Mix() override { return realMix; }
};

struct Window {
    MixedHost host;
    Editor ed{&host};
    Window() { host.values()["ui.zoom"] = "1"; }
};

TEST(BusRow, TwoAndThreeEditorsInOneProcess) {
    ASSERT_NE(mix::Get(), nullptr);
    auto a = std::make_unique<Window>();
    auto g = std::make_unique<Window>();
    a->host.self.trackName = "Lead";
    g->host.self.trackName = "Drum bus";
    a->ed.Layout();
    g->ed.Layout();
    EXPECT_EQ(a->ed.stripState.busRowHeight, 0);
    EXPECT_EQ(a->ed.stripState.barChips.size(), 2u);

    // The second editor turns its instance into a group: the first one's tick finds the bus.
    g->ed.SetMixMode(1);
    EXPECT_TRUE(g->ed.mixerView);
    EXPECT_EQ(g->host.realMix.mode.load(), 1);
    a->ed.Tick(0.03f);
    ASSERT_EQ(a->ed.stripState.busChips.size(), 1u);
    EXPECT_EQ(a->ed.stripState.busRowHeight, 28);
    EXPECT_EQ(a->ed.stripState.busChips[0].label, "GROUP");
    EXPECT_FALSE(a->ed.stripState.busChips[0].master);
    EXPECT_EQ(a->ed.stripState.busChips[0].colour, 0u);
    EXPECT_FLOAT_EQ(a->ed.stripState.busChips[0].rect.y, 40);
    EXPECT_FLOAT_EQ(a->ed.stripState.busChips[0].rect.x, 152);
    ASSERT_EQ(a->ed.stripState.barChips.size(), 1u);  // a bus is no strip member

    // A third editor becomes the master; groups stay first, the master last.
    auto m = std::make_unique<Window>();
    m->ed.Layout();
    m->ed.SetMixMode(2);
    g->host.values()["ui.mix.bus"] = "drums";
    g->host.values()["ui.mix.bcol"] = "zz";  // no hex number: the default grey
    m->host.values()["ui.mix.mcol"] = "12ab34";
    a->ed.Tick(0.03f);
    ASSERT_EQ(a->ed.stripState.busChips.size(), 2u);
    EXPECT_EQ(a->ed.stripState.busChips[0].label, "DRUMS");
    EXPECT_EQ(a->ed.stripState.busChips[0].colour, 0u);
    EXPECT_EQ(a->ed.stripState.busChips[1].label, "MASTER");
    EXPECT_TRUE(a->ed.stripState.busChips[1].master);
    EXPECT_EQ(a->ed.stripState.busChips[1].colour, 0x12ab34u);
    EXPECT_EQ(HitsOf(a->ed, Editor::kBusChip), 2);

    // A press on the master chip opens its mixer in the first editor.
    const Editor::Hit* chip = FindHit(a->ed, Editor::kBusChip, 1);
    ASSERT_TRUE(chip);
    a->ed.OnMouseDown(chip->r.x + 4, chip->r.y + 104, MouseMods{true, false, false, false});
    EXPECT_EQ(a->ed.shownBus, &m->host.self);
    EXPECT_TRUE(a->ed.mixerView);

    // Going away takes the bus off the row.
    a->ed.ShowInstance(&a->host.self);
    m.reset();
    a->ed.Tick(0.03f);
    EXPECT_EQ(a->ed.stripState.busChips.size(), 1u);
}

TEST(BusRow, ChipsShrinkTo40AndThoseBeyondTheEdgeAreNeitherPressableNorDrawn) {
    Bar b;
    Others o;
    for (int i = 0; i < 20; ++i)
        o.Add("", 1).values["ui.mix.bus"] = "group with a long name " + std::to_string(i);
    b.At(624);
    ASSERT_EQ(b.ed.stripState.busChips.size(), 20u);
    for (const auto& c : b.ed.stripState.busChips) EXPECT_FLOAT_EQ(c.rect.w, 40);
    int pressable = 0;
    for (size_t i = 0; i < b.ed.stripState.busChips.size(); ++i) {
        const Rect& r = b.ed.stripState.busChips[i].rect;
        const bool inside = r.x + r.w <= 624 - 9.5f;
        EXPECT_EQ(FindHit(b.ed, Editor::kBusChip, (int)i) != nullptr, inside) << i;
        pressable += inside;
    }
    EXPECT_GT(pressable, 0);
    EXPECT_LT(pressable, 20);

    zvtest::RecordingNvg nvg;
    nvg.BeginFrame(624, 300);
    b.ed.DrawBusRow(nvg.Ctx());
    nvg.EndFrame();
    // Every drawn label is a shortened one ending in "." (40 px leave no room for text).
    int labels = 0;
    for (const auto& t : nvg.texts)
        if (t.text != "GROUPS") {
            ++labels;
            EXPECT_EQ(t.text.back(), '.');
        }
    EXPECT_EQ(labels, pressable);

    // While a large view is shown there is no bus row.
    b.ed.popped = 1;
    b.ed.Layout();
    EXPECT_EQ(b.ed.stripState.busRowHeight, 0);
    EXPECT_TRUE(b.ed.stripState.busChips.empty());
}

TEST(InstanceBar, DrawsTheCurrentChipLitAndLabelsShortenedToOneDot) {
    Bar b;
    Others o;
    for (int i = 0; i < 30; ++i) o.Add("A rather long track name " + std::to_string(i));
    o.list[0]->trackColour = 0x20c060;
    b.At(932);
    zvtest::RecordingNvg nvg;
    nvg.BeginFrame(932, 300);
    b.ed.DrawInstanceBar(nvg.Ctx());
    nvg.EndFrame();
    EXPECT_EQ(nvg.TextsNamed("CHANNEL STRIPS").size(), 1u);
    int shortened = 0;
    for (const auto& t : nvg.texts) {
        if (t.text == "CHANNEL STRIPS") continue;
        EXPECT_EQ(t.face, "Saira");
        if (t.text.back() == '.') ++shortened;
        EXPECT_NE(t.text.find('.'), t.text.size() - 2) << "one dot only: " << t.text;
    }
    EXPECT_GT(shortened, 0);
    // The own chip (current) carries the accent bar at its foot.
    const Rect& own = b.ed.stripState.barChips[0].rect;
    bool bar = false;
    for (const auto& c : nvg.calls)
        if (c.kind == zvtest::DrawCall::kFill && std::abs(c.bounds.y0 - (own.y + own.h - 2)) < 0.01f &&
            std::abs(c.bounds.W() - (own.w - 4)) < 0.01f)
            bar = true;
    EXPECT_TRUE(bar);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
