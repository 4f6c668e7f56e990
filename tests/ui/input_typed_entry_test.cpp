// Typed values through the editor: which controls open the box, where it sits,
// and what the typed text does to the parameter or the graph's range.
#include <gtest/gtest.h>

#include "tests/ui/InputRig.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::GestureFault;
using chstrip::ui::test::InputRig;

namespace {

// Double click on a control hit: the second press lands within the double-click time.
void DoubleClick(InputRig& r, float x, float y) {
    // The first click goes through the rig, but the second press is sent as a raw event so that it
    // can carry its own time, 100 after the rig's clock. Raw events are in window pixels, hence y
    // + 100: the content starts 100 below the window's top at zoom 1.
    r.Down(x, y);
    r.Up(x, y);
    r.in.OnButton(ButtonEvent{1, true, x, y + 100, 0, r.clock + 100});
    r.Up(x, y);
}

// One typed entry: param is set to from, the box must open showing shown, and handing back typed
// must leave the parameter at to.
struct Case {
    const char* name;
    int param;
    float from;
    bool expert;
    const char* shown;  // the box's initial text
    const char* typed;
    float to;
};

// Each row covers opening, parsing and clamping in one pass. "500hz" on param 5 is read as 500 and
// raised to 1000; "30" on param 31 stops at 10 in simple mode but at 18 in expert mode. Param 89
// stores 6 yet shows "-6.0", so typing "-8" has to store 8.
TEST(InputTypedEntry, CompletionTable) {
    const Case cases[] = {
        {"kHz control, bare number", 5, 16000, true, "16.0", "5", 5000},
        {"kHz control, hz typed", 5, 16000, true, "16.0", "500hz", 1000},  // clamped to its minimum
        {"kHz control, clamped", 5, 16000, true, "16.0", "50k", 20000},
        {"Hz control, k typed", 3, 80, true, "80", "0.2k", 200},
        {"seconds control, bare number", 25, 1500, true, "1.5", "2", 2000},
        {"seconds control, ms typed", 25, 1500, true, "1.5", "250ms", 250},
        {"band Q, simple mode", 31, 0.71f, false, "0.71", "30", 10},
        {"band Q, expert mode", 31, 0.71f, true, "0.71", "30", 18},
        {"de-esser range typed as reduction", 89, 6, true, "-6.0", "-8", 8},
        {"plain dB", 8, 0, true, "0.0", "-12.5 dB", -12.5f},
        {"nan leaves the value", 8, -3, true, "-3.0", "nan", -3},
        {"inf leaves the value", 8, -3, true, "-3.0", "-inf", -3},
        {"text without a number leaves the value", 8, -3, true, "-3.0", "dB", -3},
        {"empty text leaves the value", 8, -3, true, "-3.0", "", -3},
        {"fader", 51, -6, true, "-6.0", "3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig r;
        // Param 57 selects expert or simple mode and is set ahead of Layout, so the editor is
        // already in the row's mode when the box opens and the limit applies.
        r.SetP(57, c.expert ? 1.0f : 0.0f);
        r.ed.Layout();
        r.SetP(c.param, c.from);
        r.ed.stripState.faderTrack = Rect{0, 0, 0, 0};  // no jump on the first click
        r.Add(c.param == 51 ? Editor::kFader : Editor::kKnob, c.param, 0, Rect{300, 300, 60, 80});
        DoubleClick(r, 330, 340);
        ASSERT_EQ(r.host.entries.size(), 1u);
        EXPECT_EQ(r.host.entries[0], c.shown);
        // Drops what the two clicks logged, so the gesture check below judges only the write made
        // by the typed value.
        r.host.log().clear();
        // Plays the host closing its box: entryDone is the callback the editor left with the host
        // when it asked for the entry.
        r.host.entryDone(c.typed);
        EXPECT_NEAR(r.P(c.param), c.to, 1e-3f);
        EXPECT_EQ(GestureFault(r.host.log()), "");
    }
}

TEST(InputTypedEntry, BoxSitsOverTheControlInWindowPixels) {
    InputRig r;
    r.host.values()["ui.zoom"] = "1.5";
    r.ed.Layout();
    r.ed.hits.push_back(Editor::Hit{Editor::kKnob, Rect{100, 200, 60, 80}, 8, 0, nullptr, false});
    // Content (130, 240) at zoom 1.5 lies at window (195, 510).
    r.in.OnButton(ButtonEvent{1, true, 195, 510, 0, 1000});
    r.in.OnButton(ButtonEvent{1, false, 195, 510, 0, 1000});
    // One pixel off and 200 later than the first press, which must still count as a double click.
    r.in.OnButton(ButtonEvent{1, true, 196, 511, 0, 1200});
    ASSERT_EQ(r.host.entryRects.size(), 1u);
    const Rect& b = r.host.entryRects[0];
    // The box is 68 by 20 and centred on the control's middle (130, 240). Offset and size are both
    // scaled by the zoom: x = 96 * 1.5 = 144, y = 330 * 1.5 = 495.
    EXPECT_FLOAT_EQ(b.x, (130 - 34) * 1.5f);
    EXPECT_FLOAT_EQ(b.y, (240 - 10 + 100) * 1.5f);
    EXPECT_FLOAT_EQ(b.w, 68 * 1.5f);
    EXPECT_FLOAT_EQ(b.h, 20 * 1.5f);
}

TEST(InputTypedEntry, ControlsWithoutTypedValues) {
    // Automatic make-up: the double click is used up, nothing opens, nothing resets.
    InputRig a;
    a.SetP(16, 1);
    a.SetP(15, 4);
    a.Add(Editor::kKnob, 15, 0);
    DoubleClick(a, 310, 310);
    EXPECT_TRUE(a.host.entries.empty());
    EXPECT_EQ(a.P(15), 4.0f);

    // Simple-mode Comp Ratio takes no typed value: the double click resets it.
    InputRig s;
    s.SetP(57, 0);
    s.ed.Layout();
    s.SetP(9, 8);
    s.Add(Editor::kKnob, 9, 0);
    DoubleClick(s, 310, 310);
    EXPECT_TRUE(s.host.entries.empty());
    // Compared with the parameter table's default, so a changed default does not break the test.
    EXPECT_EQ(s.P(9), chstrip::Info(9).def);
    EXPECT_EQ(GestureFault(s.host.log()), "");
}

// Ranges are stored as positive text under a key per graph, whatever sign is shown or typed: "-12"
// stores "12". Results are clamped, so on graph 3 "-2" becomes 2 and then 3.
TEST(InputTypedEntry, GraphRangeEntry) {
    struct RangeCase {
        int graph;
        const char* shown;
        const char* typed;
        const char* key;
        const char* stored;
    } cases[] = {
        {1, "-60", "100", "ui.dbr.comp", "90"},
        {2, "-90", "-12", "ui.dbr.gate", "12"},
        {3, "18", "-2", "ui.dbr.eq", "3"},
        {3, "18", "nan", "ui.dbr.eq", "<unset>"},
    };
    for (const RangeCase& c : cases) {
        InputRig r;
        r.ed.graphState.rangeBoxes[c.graph] = Rect{300, 300, 50, 18};
        r.Add(Editor::kDbRange, -1, c.graph, Rect{300, 300, 50, 18});
        DoubleClick(r, 310, 305);
        ASSERT_EQ(r.host.entries.size(), 1u) << c.graph;
        EXPECT_EQ(r.host.entries[0], c.shown);
        r.host.entryDone(c.typed);
        // A missing key reads as "<unset>", which proves that "nan" writes nothing at all rather
        // than storing the old range again.
        auto it = r.host.values().find(c.key);
        EXPECT_EQ(it == r.host.values().end() ? "<unset>" : it->second, c.stored) << c.typed;
    }
    // A graph without a range box opens nothing.
    InputRig n;
    // Same hit as above but with no rectangle in rangeBoxes: the hit alone must not open an entry.
    n.Add(Editor::kDbRange, -1, 1, Rect{300, 300, 50, 18});
    DoubleClick(n, 310, 305);
    EXPECT_TRUE(n.host.entries.empty());
}

// The shown instance is destroyed while its box is open. The late value must neither reach the
// dead instance nor fall back to the host's own one.
TEST(InputTypedEntry, ValueLandsOnlyOnTheInstanceItWasOpenedFor) {
    InputRig r;
    auto other = std::make_unique<test::FakeInstance>();
    r.ed.ShowInstance(other.get());
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    DoubleClick(r, 330, 340);
    ASSERT_EQ(r.host.entries.size(), 1u);
    other.reset();
    r.host.log().clear();
    // -20 differs from the 0 expected below, so a write to the wrong instance would show in the
    // value as well as in the log.
    r.host.entryDone("-20");
    EXPECT_TRUE(r.host.log().empty());
    EXPECT_EQ(r.P(8), 0.0f);
}

}  // namespace
