// Vector knob and segment selector geometry, colours and text fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/LookFrame.h"
#include "support/RecordingNvg.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace {

using namespace chstrip::ui;
using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Draws knobs and segment selectors onto a recording back-end and checks the strokes, fills and
// texts that come out. A test makes a Frame, fills a KnobLook or passes segment arguments, draws,
// and then reads the recording by index, so the draw order is part of what is checked. At gives
// the expected point for a knob angle, and Centre reduces a recorded fill to the point compared
// with it. Recordings add up within one Frame, so a test that draws again on the same one calls
// rec.Clear() first to start the indexes at zero.
constexpr float kPi = 3.14159265f;

struct Frame : zvtest::LookFrame {
    std::vector<const DrawCall*> Strokes() const { return Calls(DrawCall::kStroke); }
    std::vector<const DrawCall*> Fills() const { return Calls(DrawCall::kFill); }
};

// The point at knob angle deg on a circle.
void At(float cx, float cy, float r, float deg, float& x, float& y) {
    // Zero degrees points straight up and positive angles turn clockwise, because y grows
    // downwards. With centre 200, 150, radius 42 and -135 degrees this gives about 170.3, 179.7,
    // the lower left end of the ring.
    x = cx + r * std::sin(deg * kPi / 180.f);
    y = cy - r * std::cos(deg * kPi / 180.f);
}

// A round dot is symmetric, so the middle of its bounding box is its centre and the path itself
// need not be read.
float Centre(const zvtest::Box& b, bool xAxis) { return xAxis ? (b.x0 + b.x1) / 2 : (b.y0 + b.y1) / 2; }

// The pointer angle is -135 + 270 * value, so 0.25 gives -67.5. Values outside 0..1 stop at the
// ends of the ring, and NaN rests at the start like zero.
TEST(KitKnob, PointerAndArcsFollowTheKnobGeometry) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        bool bipolar;
        float pointerDeg;
        // One stroke means the track alone: the value arc has no length. That happens at the start
        // angle for a normal knob, and at 0.5 for a bipolar one, whose arc grows from the top.
        int strokes;  // track, glow, value arc
    } cases[] = {
        {0.f, false, -135.f, 1},  {0.25f, false, -67.5f, 3}, {0.5f, false, 0.f, 3},   {1.f, false, 135.f, 3},
        {1.2f, false, 135.f, 3},  {-0.5f, false, -135.f, 1}, {nan, false, -135.f, 1}, {0.5f, true, 0.f, 1},
        {0.25f, true, -67.5f, 3}, {1.f, true, 135.f, 3},
    };
    const float cx = 200, cy = 150, r = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << (c.bipolar ? " bipolar" : ""));
        Frame f;
        KnobLook k;
        k.value = c.value;
        k.bipolar = c.bipolar;
        k.colour = Rgba(255, 183, 74);
        DrawKnob(f.vg(), cx, cy, r, k);
        const auto strokes = f.Strokes();
        // A wrong count must stop the test here, since the lines below index into the vector.
        ASSERT_EQ(static_cast<int>(strokes.size()), c.strokes);
        EXPECT_FLOAT_EQ(strokes[0]->strokeWidth, 8.f);
        // The pointer: a dot of radius 4.5 on the rim, in the title ink.
        const auto fills = f.Fills();
        ASSERT_EQ(fills.size(), 1u);
        float px, py;
        At(cx, cy, r, c.pointerDeg, px, py);
        EXPECT_NEAR(Centre(fills[0]->bounds, true), px, 0.05f);
        EXPECT_NEAR(Centre(fills[0]->bounds, false), py, 0.05f);
        EXPECT_NEAR(fills[0]->bounds.W(), 9.f, 0.05f);
        EXPECT_TRUE(SameColour(fills[0]->Colour(), col::Title()));
        // Glow and value arc come as a pair, glow first so that the arc lies on top of it. The
        // glow stroke is 3 px wider than the ring.
        if (c.strokes == 3) {
            EXPECT_FLOAT_EQ(strokes[1]->strokeWidth, 11.f);
            // The glow is the knob colour at 22 % alpha: 255 * 0.22 = 56.1, rounded to 56.
            EXPECT_TRUE(SameColour(strokes[1]->Colour(), Rgba(255, 183, 74, (int)std::lround(255 * 0.22f))));
            EXPECT_TRUE(SameColour(strokes[2]->Colour(), Rgba(255, 183, 74)));
        }
    }
}

TEST(KitKnob, ArcSpansFromTheStartAngle) {
    // Bipolar 0.25 spans -67.5..0 degrees; a normal knob at 0.25 spans -135..-67.5.
    const float cx = 200, cy = 150, r = 42, half = 4.f;  // half the ring width
    for (bool bipolar : {true, false}) {
        Frame f;
        KnobLook k;
        k.value = 0.25f;
        k.bipolar = bipolar;
        k.colour = Rgba(62, 232, 242);
        DrawKnob(f.vg(), cx, cy, r, k);
        const auto strokes = f.Strokes();
        ASSERT_EQ(strokes.size(), 3u);
        // Index 2 is the value arc, after track and glow. Its box includes the stroke width, so
        // the edges lie 4 px outside the centre line.
        const zvtest::Box& b = strokes[2]->bounds;
        float ax, ay;
        At(cx, cy, r, -67.5f, ax, ay);
        if (bipolar) {
            EXPECT_NEAR(b.x1, cx + half, 0.5f);  // ends at the top centre
            // The top of the ring is at 150 - 42 = 108, and half the ring width moves the edge to
            // 104.
            EXPECT_NEAR(b.y0, cy - r - half, 0.5f);
        } else {
            // The span -135..-67.5 contains -90 degrees, so the box reaches the full radius: 200 -
            // 42 - 4 = 154.
            EXPECT_NEAR(b.x0, cx - r - half, 0.5f);  // passes the leftmost point
            // The start at -135 degrees lies near y 179.7, well past the limit of 170. An arc
            // drawn from the top would stay above the centre and fail.
            EXPECT_GT(b.y1, cy + 20.f);              // starts low on the left
        }
        if (bipolar) {
            EXPECT_NEAR(b.x0, ax - half, 0.5f);  // round caps reach half the width past the end
        }
    }
}

TEST(KitKnob, InactiveAndAutomaticColours) {
    Frame f;
    KnobLook k;
    // The value must be above zero, or the arc would be missing in all states and the stroke
    // counts would prove nothing.
    k.value = 0.8f;
    k.colour = Rgba(255, 183, 74);
    k.inactive = true;
    k.text = "3.0";
    DrawKnob(f.vg(), 100, 100, 30, k);
    auto strokes = f.Strokes();
    ASSERT_EQ(strokes.size(), 2u);  // no glow while off
    // The arc of an inactive knob uses the faint ink at half alpha, while the pointer and the text
    // use the same ink at full strength.
    NVGcolor halfFaint = Rgba(88, 91, 97);
    halfFaint.a = 0.5f;
    EXPECT_TRUE(SameColour(strokes[1]->Colour(), halfFaint));
    EXPECT_TRUE(SameColour(f.Fills()[0]->Colour(), col::Faint()));
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Faint()));

    f.rec.Clear();
    // The inactive flag is still set here, so this also checks that automatic wins over inactive.
    // The cyan replaces k.colour, which has not changed either.
    k.automatic = true;
    DrawKnob(f.vg(), 100, 100, 30, k);
    strokes = f.Strokes();
    ASSERT_EQ(strokes.size(), 3u);  // an automatic knob keeps its glow
    EXPECT_TRUE(SameColour(strokes[2]->Colour(), col::Cyan(255)));
    EXPECT_TRUE(SameColour(f.Fills()[0]->Colour(), col::Title()));
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Cyan(255)));

    f.rec.Clear();
    KnobLook hover;
    hover.hover = true;
    DrawKnob(f.vg(), 100, 100, 30, hover);
    // Hover shows in the track, the first stroke.
    EXPECT_TRUE(SameColour(f.Strokes()[0]->Colour(), Rgba(29, 31, 35)));
}

// Radii 30 and 40 both give 18, so the size does not grow between them. The two long texts end at
// 8.5 although their radii start at 18 and 9.5. The size factor multiplies the nominal size: 9.5 *
// 1.2 = 11.4.
TEST(KitKnob, ValueTextSizesAndFitting) {
    struct Case {
        float r, sizeFactor;
        const char* text;
        float size;
    } cases[] = {
        {14, 1.f, "1", 9.5f},        {14, 1.2f, "1", 9.5f * 1.2f}, {20, 1.f, "1", 11.f},
        {30, 1.f, "1", 18.f},        {40, 1.f, "5", 18.f},         {30, 1.f, "-120.55 dB WIDE TEXT", 8.5f},
        {14, 1.f, "+12.5 dB", 8.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.text);
        Frame f;
        KnobLook k;
        k.text = c.text;
        k.sizeFactor = c.sizeFactor;
        DrawKnob(f.vg(), 100, 100, c.r, k);
        ASSERT_EQ(f.rec.texts.size(), 1u);
        EXPECT_NEAR(f.rec.texts[0].size, c.size, 1e-4f);
        EXPECT_EQ(f.rec.texts[0].face, "Rajdhani");
        EXPECT_FLOAT_EQ(f.rec.texts[0].tracking, -0.01f);
        EXPECT_EQ(f.rec.texts[0].align, 1);
        // The text sits half a pixel below the knob centre at each radius in the table.
        EXPECT_FLOAT_EQ(f.rec.texts[0].y, 100.5f);
    }
}

TEST(KitKnob, UnitLineMaxAndDetents) {
    Frame f;
    KnobLook k;
    k.atMax = true;
    DrawKnob(f.vg(), 100, 100, 30, k);
    ASSERT_EQ(f.rec.texts.size(), 1u);  // "MAX" even with an empty unit
    EXPECT_EQ(f.rec.texts[0].text, "MAX");
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Orange(255)));
    // The ring ends at 45 degrees either side of the bottom, which is 0.7071 * r below the centre.
    // The line stands 1 px under that: 100 + 21.21 + 1 = 122.21.
    EXPECT_NEAR(f.rec.texts[0].y, 100 + 0.7071f * 30 + 1, 1e-3f);

    f.rec.Clear();
    KnobLook u;
    u.unit = "MILLISECONDS";
    DrawKnob(f.vg(), 100, 100, 18, u);
    ASSERT_EQ(f.rec.texts.size(), 1u);
    EXPECT_FLOAT_EQ(f.rec.texts[0].size, 5.5f);  // stops at 5.5 though it overflows
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Dim()));

    f.rec.Clear();
    // A default KnobLook has no value text, no unit and is not at its maximum, so no text call may
    // appear.
    KnobLook none;
    DrawKnob(f.vg(), 100, 100, 30, none);
    EXPECT_TRUE(f.rec.texts.empty());

    // A single detent draws no dots, which leaves the pointer as the one fill. Five detents add
    // five dots.
    for (int detents : {1, 5}) {
        f.rec.Clear();
        KnobLook d;
        d.detents = detents;
        DrawKnob(f.vg(), 100, 100, 42, d);
        const auto fills = f.Fills();
        ASSERT_EQ(fills.size(), detents == 1 ? 1u : 6u);
        // Index 0 is the pointer, so the dots start at 1.
        for (size_t i = 1; i < fills.size(); ++i) {
            float x, y;
            // The dots lie 10 px outside the ring of radius 42. Five of them split 270 degrees
            // into four steps of 67.5, from -135 through 0 to 135.
            At(100, 100, 52, float(i - 1) * 270.f / 4.f - 135.f, x, y);
            EXPECT_NEAR(Centre(fills[i]->bounds, true), x, 0.05f);
            EXPECT_NEAR(Centre(fills[i]->bounds, false), y, 0.05f);
        }
    }
}

TEST(KitSegments, LayoutColoursAndOneSizeForAllLabels) {
    Frame f;
    CurrentLook().depth = 1;
    const char* labels[] = {"SOFT", "MED", "HARD"};
    // Segment 1 is both selected and hovered, to show which of the two states wins.
    DrawSegments(f.vg(), {10, 10, 304, 24}, labels, 3, 1, 1, true, 12.f);
    ASSERT_EQ(f.rec.texts.size(), 3u);
    // The well keeps 2 px free on each side, so three segments share 304 - 4 = 300 px. The label
    // centres are then 62, 162 and 262.
    const float sw = 100.f;
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(f.rec.texts[j].x, 12.f + sw * j + sw / 2);
        EXPECT_FLOAT_EQ(f.rec.texts[j].y, 22.5f);
        // The start size comes from the height less 6: 18 * 0.66 + 1.5 = 13.38, which the maximum
        // of 12 cuts down.
        EXPECT_FLOAT_EQ(f.rec.texts[j].size, std::min(18.f * 0.66f + 1.5f, 12.f));
        EXPECT_FLOAT_EQ(f.rec.texts[j].tracking, 0.14f);
    }
    EXPECT_TRUE(SameColour(f.rec.texts[1].colour, col::Cyan(255)));
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Dim()));
    // Well, outline, the selected fill; the selected segment shows no hover fill.
    const auto fills = f.Fills();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_TRUE(SameColour(fills[1]->Colour(), col::CyanDeep()));
}

TEST(KitSegments, ShrinkingAndInactiveStates) {
    struct Case {
        const char* name;
        Rect r;
        const char* labels[2];
        float maxSize;
        // A size of -1 marks a case whose exact size depends on the font. It is checked by its
        // limits further down. The height of 16 gives 10 * 0.66 + 1.5 = 8.1, which fits without
        // shrinking and so keeps the wide tracking.
        float size, tracking;
    } cases[] = {
        {"fits", {0, 0, 200, 26}, {"ON", "OFF"}, 12.f, 12.f, 0.14f},
        {"small start keeps its tracking", {0, 0, 200, 16}, {"ON", "OFF"}, 12.f, 8.1f, 0.14f},
        {"shrinks and tightens", {0, 0, 138, 26}, {"LOW SHELF", "PEAK"}, 12.f, -1.f, 0.06f},
        {"stops at 6 and overflows", {0, 0, 40, 26}, {"A VERY LONG LABEL", "X"}, 12.f, 6.f, 0.06f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        DrawSegments(f.vg(), c.r, c.labels, 2, 0, 1, false, c.maxSize);
        ASSERT_EQ(f.rec.texts.size(), 2u);
        EXPECT_FLOAT_EQ(f.rec.texts[0].size, f.rec.texts[1].size);
        if (c.size > 0) {
            EXPECT_NEAR(f.rec.texts[0].size, c.size, 1e-4f);
        }
        EXPECT_FLOAT_EQ(f.rec.texts[0].tracking, c.tracking);
        if (c.size < 0) {
            EXPECT_LT(f.rec.texts[0].size, 8.5f);
            // TrackedWidth measures in the font in force and takes the gap in pixels, so face and
            // size must be set first and the tracking multiplied by the size.
            Font(f.vg(), "Saira", f.rec.texts[0].size);
            // A label has half the inner width less 12 px: (138 - 4) / 2 - 12 = 55.
            EXPECT_LE(TrackedWidth(f.vg(), c.labels[0], 0.06f * f.rec.texts[0].size), (c.r.w - 4) / 2 - 12);
        }
        EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Faint()));  // selected but inactive
        EXPECT_TRUE(SameColour(f.rec.texts[1].colour, col::Faint()));
        EXPECT_TRUE(SameColour(f.Fills()[1]->Colour(), Rgba(40, 42, 46)));
        EXPECT_TRUE(SameColour(f.Fills()[2]->Colour(), Rgba(34, 36, 40)));  // hovered
    }
    Frame f;
    // With a count of zero the null label array must not be read, although the selected and
    // hovered indexes are 0.
    DrawSegments(f.vg(), {0, 0, 100, 20}, nullptr, 0, 0, 0, true, 12.f);
    EXPECT_EQ(f.rec.calls.size(), 2u);  // the well only
}

}  // namespace
