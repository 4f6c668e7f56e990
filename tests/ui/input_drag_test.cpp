// Drags and wheel notches on value controls: pixels per range, Shift, steps, direction.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/InputRig.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::GestureFault;
using chstrip::ui::test::InputRig;

namespace {

// Drags from (x, y) by dy in steps of `step` pixels, then releases.
void Drag(InputRig& r, float x, float y, float dy, unsigned mods = 0, float step = 7.0f) {
    r.Down(x, y, 1, mods);
    const float dir = dy < 0 ? -1.0f : 1.0f;
    for (float d = step; d < std::fabs(dy); d += step) r.Move(x, y + dir * d, mods);
    r.Move(x, y + dy, mods);
    r.Up(x, y + dy);
}

TEST(InputDrag, KnobTravelAndTheShiftFactor) {
    struct Case {
        int param;
        float from, dy;
        unsigned mods;
        float to;
    } cases[] = {
        {8, -50, -200, 0, 0},    // linear, the full range in 200 px up
        {8, -50, -100, 0, -25},  // half of it in 100 px
        {8, 0, 200, 0, -50},     // and back down
        {8, -50, -200, kModShift, -45},
        {8, -50, -2000, kModShift, 0},
        {3, 20, -200, 0, 800},  // logarithmic HPF Freq
        {89, 0, -200, 0, 0},    // De-Esser Range grows downward
        {89, 0, 200, 0, 24},
    };
    for (const Case& c : cases) {
        InputRig r;
        r.SetP(c.param, c.from);
        r.Add(Editor::kKnob, c.param, 0, Rect{300, 300, 60, 80});
        Drag(r, 330, 340, c.dy, c.mods);
        EXPECT_NEAR(r.P(c.param), c.to, 0.051f) << c.param << " " << c.dy;
        EXPECT_EQ(GestureFault(r.host.log()), "");
        EXPECT_EQ(r.host.log().front().what, 'b');
        EXPECT_EQ(r.host.self.Count('b'), 1);
        EXPECT_EQ(r.host.self.Count('e'), 1);
    }
}

TEST(InputDrag, SimpleModeStepsTwelvePixelsEach) {
    InputRig r;
    r.SetP(57, 0);
    r.ed.Layout();
    r.SetP(9, 1.5f);  // ratio step 0 of 1.5, 2, 4, 8, 10, 20
    r.Add(Editor::kKnob, 9, 0, Rect{300, 300, 60, 80});
    r.Down(330, 340);
    r.Move(330, 335);  // 5 px: still the first step
    EXPECT_FLOAT_EQ(r.P(9), 1.5f);
    r.Move(330, 328);  // 12 px: the second
    EXPECT_FLOAT_EQ(r.P(9), 2.0f);
    r.Move(330, 316);  // 24 px: two steps
    EXPECT_FLOAT_EQ(r.P(9), 4.0f);
    r.Up(330, 316);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(InputDrag, FaderAndMiniSliderFollowTheirTracks) {
    InputRig r;
    r.ed.stripState.faderTrack = Rect{500, 100, 30, 400};
    r.Add(Editor::kFader, 51, 0, Rect{490, 100, 50, 400});
    r.SetP(51, 0);            // cap at y 200
    Drag(r, 515, 200, -100);  // a quarter of the track: 0.75 -> 1.0
    EXPECT_NEAR(r.P(51), 10.0f, 0.051f);

    // A horizontal mini slider (index 2): track w - 12 = 188 px.
    InputRig m;
    m.SetP(98, 0.1f);
    m.Add(Editor::kMiniSlider, 98, 2, Rect{100, 300, 200, 22});
    // Pressing near the current value does not jump; 94 px right is half the track.
    m.Down(106, 311);
    EXPECT_FLOAT_EQ(m.P(98), 0.1f);
    m.Move(200, 311);
    m.Up(200, 311);
    EXPECT_NEAR(m.P(98), 0.1f * std::pow(300.0f, 0.5f), 0.02f);
    EXPECT_EQ(GestureFault(m.host.log()), "");
    // A press far from the value jumps there unless Shift is held.
    m.Click(296, 311, 1, kModShift);
    EXPECT_NEAR(m.P(98), 0.1f * std::pow(300.0f, 0.5f), 0.02f);
    m.Click(296, 311);
    EXPECT_NEAR(m.P(98), 30.0f, 0.01f);
}

TEST(InputWheel, NotchesOnValueControls) {
    struct Case {
        int param;
        float from, notches;
        unsigned mods;
        float to;
    } cases[] = {
        {8, -25, 1, 0, -24},  // 0.02 of 50 dB
        {8, -25, -1, kModShift, -25.25f},
        {8, -0.5f, 3, 0, 0},  // clamped at the top
        {89, 6, 1, 0, 5.5f},  // reversed: a notch up reduces less
        {30, 0, 2, 0, 1.2f},  // 2 x 0.02 of 30 dB
    };
    for (const Case& c : cases) {
        InputRig r;
        r.SetP(c.param, c.from);
        r.Add(Editor::kKnob, c.param, 0, Rect{300, 300, 60, 80});
        r.Wheel(330, 340, c.notches, c.mods);
        EXPECT_NEAR(r.P(c.param), c.to, 0.051f) << c.param << " " << c.notches;
        EXPECT_EQ(GestureFault(r.host.log()), "");
    }
}

TEST(InputWheel, SteppedKnobMovesOneStepAndPopupsTakeNoWheel) {
    InputRig r;
    r.SetP(57, 0);
    r.ed.Layout();
    r.SetP(10, 3.0f);  // attack step 2 of 0.1, 1, 3, 10, 30, 60, 90
    r.Add(Editor::kKnob, 10, 0, Rect{300, 300, 60, 80});
    r.Wheel(330, 340, 0.3f);
    EXPECT_FLOAT_EQ(r.P(10), 10.0f);
    r.Wheel(330, 340, -2.0f);
    EXPECT_FLOAT_EQ(r.P(10), 3.0f);

    // A knob of an open popup takes no wheel, and neither does the control beneath it.
    InputRig p;
    p.ed.menuState.compSettingsOpen = true;
    p.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    p.Add(Editor::kMiniSlider, 107, 2, Rect{300, 300, 60, 80}, true);
    p.Wheel(330, 340, 1);
    EXPECT_TRUE(p.host.log().empty());
    // Beside the popup the wheel reaches the strip as usual.
    p.Add(Editor::kKnob, 8, 0, Rect{500, 300, 60, 80});
    p.Wheel(530, 340, 1);
    EXPECT_EQ(p.host.self.Count('s', 8), 1);
}

TEST(InputWheel, HorizontalScrollsArriveNegatedAndZeroIsNotHandled) {
    InputRig r;
    r.SetP(8, -25);
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 60, 80});
    EXPECT_FALSE(r.in.OnScroll(ScrollEvent{330, 440, 0, 0, 0}));
    EXPECT_TRUE(r.in.OnScroll(ScrollEvent{330, 440, 1, 0, 0}));  // to the right: down
    EXPECT_NEAR(r.P(8), -26.0f, 0.01f);
}

}  // namespace
