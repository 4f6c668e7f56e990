// The window's input adapter: double clicks, releases, keys and typed text, hover,
// cursor and tooltip.
#include <gtest/gtest.h>

#include "tests/ui/InputRig.h"
#include "ui/Tooltip.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::GestureFault;
using chstrip::ui::test::InputRig;

namespace {

ButtonEvent Press(int button, float x, float y, uint32_t ms, unsigned mods = 0) {
    return ButtonEvent{button, true, x, y, mods, ms};
}
ButtonEvent Release(int button, float x, float y, uint32_t ms) {
    return ButtonEvent{button, false, x, y, 0, ms};
}

TEST(InputEvents, DoubleClickNeedsTimeAndPlace) {
    struct Case {
        const char* name;
        int first;
        uint32_t dt;
        float dx, dy;
        bool twice;
    } cases[] = {
        {"quick and close", 1, 300, 3, -3, true},    {"too slow", 1, 350, 0, 0, false},
        {"too far across", 1, 100, 4, 0, false},     {"too far down", 1, 100, 0, -4, false},
        {"after a right press", 3, 100, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig r;
        r.SetP(8, -25);
        r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
        r.in.OnButton(Press(c.first, 320, 420, 5000));
        r.in.OnButton(Release(c.first, 320, 420, 5050));
        r.in.OnButton(Press(1, 320 + c.dx, 420 + c.dy, 5000 + c.dt));
        r.in.OnButton(Release(1, 320 + c.dx, 420 + c.dy, 5000 + c.dt));
        EXPECT_EQ(r.host.entries.size(), c.twice ? 1u : 0u);
        EXPECT_EQ(GestureFault(r.host.log()), "");
    }
    // A third quick press counts against the second: a double click again.
    InputRig r;
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    for (uint32_t t : {1000u, 1200u, 1400u}) {
        r.in.OnButton(Press(1, 320, 420, t));
        r.in.OnButton(Release(1, 320, 420, t));
    }
    EXPECT_EQ(r.host.entries.size(), 2u);
}

TEST(InputEvents, MiddleButtonIsNotHandledButTracked) {
    InputRig r;
    EXPECT_FALSE(r.in.OnButton(Press(2, 10, 10, 100)));
    EXPECT_EQ(r.in.buttonsDown, 1u << 2);
    EXPECT_FALSE(r.in.OnButton(Release(2, 10, 10, 150)));
    EXPECT_EQ(r.in.buttonsDown, 0u);
}

TEST(InputEvents, TextBoxTakesTypedTextAndActingKeys) {
    InputRig r;
    std::vector<std::string> done;
    r.in.OpenEntry(Rect{0, 0, 68, 20}, "", [&](const std::string& t) { done.push_back(t); });
    r.Type("1,5");
    // Key events carry no text: an unmodified key, a private-use arrow or Shift, Delete.
    r.Key('a');
    r.Key(0xE062);
    r.Key(kKeyDelete);
    r.in.OnText(TextEvent{0xE062, "", 0});
    r.in.OnText(TextEvent{0x7F, "\x7f", 0});
    EXPECT_EQ(r.in.entryText, "1.5");
    r.Key(kKeyBackspace);
    EXPECT_EQ(r.in.entryText, "1.");
    r.Key(kKeyEnter);
    EXPECT_FALSE(r.in.entryOpen);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], "1.");

    // Escape cancels; Backspace on an empty box does nothing.
    r.in.OpenEntry(Rect{0, 0, 68, 20}, "", [&](const std::string& t) { done.push_back(t); });
    r.Key(kKeyBackspace);
    EXPECT_EQ(r.in.entryText, "");
    r.Type("7");
    r.Key(kKeyEscape);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_FALSE(r.in.entryOpen);

    // A mouse press commits and goes no further; the release still ends drags.
    r.SetP(8, -25);
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    r.in.OpenEntry(Rect{0, 0, 68, 20}, "-3", [&](const std::string& t) { done.push_back(t); });
    r.Click(320, 320);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], "-3");
    EXPECT_TRUE(r.host.log().empty());
}

TEST(InputEvents, UndoKeys) {
    InputRig r;
    r.SetP(8, -25);
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    r.ed.HistTick(true);
    r.Wheel(320, 320, 5);
    r.ed.HistTick(true);
    const float after = r.P(8);
    ASSERT_NE(after, -25.0f);
    EXPECT_TRUE(r.in.OnKey(KeyEvent{true, 'z', kModCtrl}));
    EXPECT_EQ(r.P(8), -25.0f);
    EXPECT_TRUE(r.in.OnKey(KeyEvent{true, 'z', kModCtrl | kModShift}));
    EXPECT_EQ(r.P(8), after);
    r.in.OnKey(KeyEvent{true, 'z', kModCtrl});
    EXPECT_TRUE(r.in.OnKey(KeyEvent{true, 'y', kModCtrl}));
    EXPECT_EQ(r.P(8), after);
    EXPECT_FALSE(r.in.OnKey(KeyEvent{true, 'q', kModCtrl}));
    EXPECT_FALSE(r.in.OnKey(KeyEvent{false, 'z', kModCtrl}));
    r.ed.menuState.aboutOpen = true;
    EXPECT_FALSE(r.in.OnKey(KeyEvent{true, 'z', kModCtrl}));
    // Control characters that come as text with Ctrl are never typed.
    EXPECT_FALSE(r.in.OnText(TextEvent{'z', "z", kModCtrl}));
}

TEST(InputEvents, BrowserSearchField) {
    InputRig r;
    EXPECT_FALSE(r.in.OnText(TextEvent{'a', "a", 0}));
    EXPECT_FALSE(r.in.OnKey(KeyEvent{true, 'a', 0}));
    r.ed.menuState.pbOpen = true;
    r.ed.menuState.pbFirst = 9;
    EXPECT_TRUE(r.in.OnText(TextEvent{'a', "a", 0}));
    EXPECT_TRUE(r.in.OnText(TextEvent{0xE9, "\xc3\xa9", 0}));
    EXPECT_FALSE(r.in.OnText(TextEvent{0xE010, "", 0}));  // a function key
    EXPECT_FALSE(r.in.OnKey(KeyEvent{true, 0xE061, 0}));  // an arrow is the host's
    EXPECT_EQ(r.ed.menuState.pbSearch, "a\xc3\xa9");
    EXPECT_EQ(r.ed.menuState.pbFirst, 0);
    r.Key(kKeyBackspace);
    EXPECT_EQ(r.ed.menuState.pbSearch, "a");
    r.ed.menuState.pbSearch = std::string(59, 'x');
    r.in.OnText(TextEvent{0xE9, "\xc3\xa9", 0});  // taken below 60 bytes, whole
    EXPECT_EQ(r.ed.menuState.pbSearch.size(), 61u);
    r.in.OnText(TextEvent{'y', "y", 0});
    EXPECT_EQ(r.ed.menuState.pbSearch.size(), 61u);
    r.Key(kKeyEscape);
    EXPECT_TRUE(r.ed.menuState.pbOpen);
    EXPECT_EQ(r.ed.menuState.pbSearch, "");
    r.Key(kKeyEscape);
    EXPECT_FALSE(r.ed.menuState.pbOpen);
}

TEST(InputEvents, HoverCursorAndLeavingTheWindow) {
    InputRig r;
    struct Case {
        Editor::Kind kind;
        int index;
        int cursor;
    } cases[] = {
        {Editor::kHeightGrip, 0, 1}, {Editor::kCardMove, 2, 1},   {Editor::kChainChip, 3, 1},
        {Editor::kChainChip, 9, 0},  {Editor::kWindowGrip, 0, 3}, {Editor::kKnob, 0, 0},
    };
    float x = 20;
    for (const Case& c : cases) {
        r.Add(c.kind, -1, c.index, Rect{x, 200, 20, 20});
        r.Move(x + 5, 205);
        EXPECT_EQ(r.ed.cursor, c.cursor) << c.kind;
        EXPECT_EQ(r.ed.hover, (int)r.ed.hits.size() - 1);
        EXPECT_EQ(r.ed.hoverTime, 0.0f);
        x += 40;
    }
    r.Move(65, 205);  // back on the card move handle
    ASSERT_EQ(r.ed.cursor, 1);
    r.host.cursors.clear();
    r.in.OnMotion(MotionEvent{-5, 300, 0});
    EXPECT_EQ(r.host.cursors, std::vector<int>{0});
    EXPECT_EQ(r.ed.hover, -1);
    EXPECT_EQ(r.ed.hoverTime, -1.0f);
    EXPECT_EQ(r.ed.mouseX, -1000.0f);
}

// X's leave event (the pointer jumps out, no motion outside comes) ends hover, tooltip and
// cursor as moving out does; a held drag keeps them until its release, which ends them when
// it happens outside.
TEST(InputEvents, LeavingTheWindowEndsHoverAndTooltip) {
    InputRig r;
    auto measure = [](const std::string& t, float, float) { return 6.0f * (float)t.size(); };
    TooltipPlan plan;
    r.ed.hits.push_back(Editor::Hit{Editor::kHeightGrip, Rect{100, 100, 30, 30}, -1, 0, "Grip", false});
    r.Move(110, 110);
    r.ed.hoverTime = 1.0f;
    ASSERT_TRUE(PlanTooltip(r.ed, measure, plan));
    ASSERT_EQ(r.ed.cursor, 1);
    r.host.cursors.clear();
    r.in.OnLeave();
    EXPECT_EQ(r.ed.hover, -1);
    EXPECT_EQ(r.ed.hoverTime, -1.0f);
    EXPECT_EQ(r.ed.mouseX, -1000.0f);
    EXPECT_EQ(r.host.cursors, std::vector<int>{0});
    EXPECT_FALSE(PlanTooltip(r.ed, measure, plan));

    // A knob dragged out of the window: the leave changes nothing while the button is held.
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    r.Move(320, 320);
    const int hovered = r.ed.hover;
    ASSERT_GE(hovered, 0);
    r.in.OnButton(Press(1, 320, 420, 2000));
    r.in.OnLeave();
    EXPECT_EQ(r.ed.hover, hovered);
    r.in.OnButton(Release(1, -40, 420, 2100));
    EXPECT_EQ(r.ed.hover, -1);
    EXPECT_EQ(r.ed.mouseX, -1000.0f);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(InputEvents, TooltipAfterTheHoverDelayAndChipNamesAtOnce) {
    InputRig r;
    auto measure = [](const std::string& t, float, float) { return 6.0f * (float)t.size(); };
    TooltipPlan plan;
    r.ed.hits.push_back(Editor::Hit{Editor::kBandClose, Rect{100, 100, 30, 30}, -1, 0, "Settings", false});
    r.Move(110, 110);
    EXPECT_FALSE(PlanTooltip(r.ed, measure, plan));
    r.ed.hoverTime = 0.6f;
    ASSERT_TRUE(PlanTooltip(r.ed, measure, plan));
    EXPECT_EQ(plan.text, "Settings");
    EXPECT_FLOAT_EQ(plan.box.x, 122);
    EXPECT_FLOAT_EQ(plan.box.y, 128);
    EXPECT_FLOAT_EQ(plan.box.w, 48 + 18);
    // A press hides it until the pointer moves onto another hit.
    r.Click(110, 110);
    r.Move(111, 111);
    EXPECT_EQ(r.ed.hoverTime, -1.0f);  // the tick counts no negative time
    EXPECT_FALSE(PlanTooltip(r.ed, measure, plan));

    // A knob without tip shows its parameter's name, kept inside the window.
    r.ed.hits.push_back(Editor::Hit{Editor::kKnob, Rect{r.ed.width - 20, 100, 20, 30}, 8, 0, nullptr, false});
    r.Move(r.ed.width - 10, 110);
    r.ed.hoverTime = 0.7f;
    ASSERT_TRUE(PlanTooltip(r.ed, measure, plan));
    EXPECT_EQ(plan.text, "Comp Threshold");
    EXPECT_FLOAT_EQ(plan.box.x + plan.box.w, r.ed.width - 4);

    // Instance chips show their name at once.
    auto other = std::make_unique<test::FakeInstance>();
    const int chip = (int)r.ed.stripState.barChips.size();
    r.ed.stripState.barChips.push_back(Editor::BarChip{other.get(), Rect{0, 0, 0, 0}, "Bass DI", 0});
    r.ed.hits.push_back(Editor::Hit{Editor::kInstanceChip, Rect{200, 10, 60, 20}, -1, chip, nullptr, false});
    r.Move(230, 20);
    ASSERT_TRUE(PlanTooltip(r.ed, measure, plan));
    EXPECT_TRUE(plan.chip);
    EXPECT_EQ(plan.text, "Bass DI");
    EXPECT_FLOAT_EQ(plan.box.w, 42 + 22);
    EXPECT_FLOAT_EQ(plan.box.x, 230 - 32);
}

TEST(InputEvents, ReleaseEndsTheGestureAndRelaysOutAfterResizes) {
    InputRig r;
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    r.Down(320, 320);
    EXPECT_TRUE(r.ed.gestureActive);
    r.Move(320, 300);
    r.Up(320, 300);
    EXPECT_FALSE(r.ed.gestureActive);
    EXPECT_EQ(r.ed.dragParam, -1);
    EXPECT_EQ(r.ed.pressedHit, -1);
    EXPECT_EQ(GestureFault(r.host.log()), "");

    int g = -1;
    for (size_t i = 0; i < r.ed.hits.size(); ++i)
        if (r.ed.hits[i].kind == Editor::kWindowGrip) g = (int)i;
    ASSERT_GE(g, 0);
    const Rect gr = r.ed.hits[(size_t)g].r;
    r.Down(gr.x + 5, gr.y + 5);
    EXPECT_TRUE(r.ed.resizing);
    const uint64_t passes = r.ed.layoutPasses;
    r.Up(gr.x + 5, gr.y + 5);
    EXPECT_FALSE(r.ed.resizing);
    EXPECT_EQ(r.ed.layoutPasses, passes + 1);
}

// A new window under a pointer whose press belonged to the window there before (a host's double
// click that opened the editor): presses within its first frames, and releases of presses it
// never saw, do nothing; after those frames a press acts as always.
TEST(InputEvents, PressesBeforeTheWindowWasSeenDoNothing) {
    InputRig r;
    r.Add(Editor::kViewButton, -1, 1, Rect{300, 300, 40, 40});
    const auto view = [&] {
        const auto it = r.host.values().find("ui.view");
        return it == r.host.values().end() ? std::string("<absent>") : it->second;
    };
    const uint64_t passes = r.ed.layoutPasses;
    // A release of a press that began elsewhere.
    EXPECT_FALSE(r.in.OnButton(Release(1, 320, 420, 900)));
    EXPECT_EQ(r.ed.layoutPasses, passes);
    EXPECT_EQ(r.in.buttonsDown, 0u);

    r.in.freshFrames = WindowInput::kFreshFrames;
    for (int frame = 0; frame < WindowInput::kFreshFrames; ++frame) {
        EXPECT_FALSE(r.in.OnButton(Press(1, 320, 420, 1000 + 1000 * (uint32_t)frame))) << frame;
        EXPECT_FALSE(r.in.OnButton(Release(1, 320, 420, 1050 + 1000 * (uint32_t)frame))) << frame;
        EXPECT_EQ(view(), "<absent>") << frame;
        EXPECT_FALSE(r.ed.gestureActive) << frame;
        r.in.FrameShown();
    }
    // A press held from then on ends nothing when it is let go later.
    r.in.freshFrames = 1;
    EXPECT_FALSE(r.in.OnButton(Press(1, 320, 420, 6000)));
    r.in.FrameShown();
    EXPECT_FALSE(r.in.OnButton(Release(1, 320, 420, 6100)));
    EXPECT_EQ(r.ed.layoutPasses, passes);
    EXPECT_TRUE(r.host.log().empty());
    // Now the window has been seen.
    EXPECT_TRUE(r.in.OnButton(Press(1, 320, 420, 8000)));
    EXPECT_TRUE(r.in.OnButton(Release(1, 320, 420, 8050)));
    EXPECT_EQ(view(), "graph");
}

}  // namespace
