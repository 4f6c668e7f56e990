// Meter primitives: bars, LEDs, scales, the VU bar and the needle meter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/LookFrame.h"
#include "support/RecordingNvg.h"
#include "ui/Look.h"
#include "ui/Meters.h"

namespace {

using namespace chstrip::ui;
using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Draws the bar, LED, VU, needle and fader cap primitives on a recording back-end and compares the
// recorded boxes and colours with positions worked out from the level scales. The Frame takes the
// vintage switch, which changes the bar meters to LED runs. Content drops the fills of the well so
// that indexes start at the meter's own parts, and Leds builds on it to count lit or unlit
// segments. Levels of -70 lie below the scale and serve to turn a bar, marker or hold line off.
struct Frame : zvtest::LookFrame {
    explicit Frame(bool vintage = false) : LookFrame(1200, 800, vintage) {}
    // Fills drawn after the well (Inset: two fills).
    std::vector<const DrawCall*> Content() const {
        std::vector<const DrawCall*> out;
        int fills = 0;
        // The fill counter moves on fills alone, because the kind is tested first; strokes neither
        // count nor appear. The pointers lead into rec.calls, so they must not be used after a
        // Clear or another draw.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && ++fills > 2) out.push_back(&c);
        return out;
    }
    // LED bodies: alpha 255 (lit) or 33 (unlit) round rectangles.
    int Leds(bool lit) const {
        int n = 0;
        for (const DrawCall* c : Content()) {
            const int a = (int)std::lround(c->Colour().a * 255);
            // A plain fill has the same inner and outer colour. This test drops gradients, and the
            // size limits below drop thin shapes such as lines.
            const bool solid = SameColour(c->paint.innerColor, c->paint.outerColor);
            if (solid && a == (lit ? 255 : 33) && c->bounds.H() > 3.f && c->bounds.W() > 3.f) ++n;
        }
        return n;
    }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(KitMeter, LevelColourLaw) {
    // There is no Frame in this test, so it sets the global look and theme itself before asking
    // for accents.
    ResetLook();
    CurrentTheme() = 0;
    EXPECT_TRUE(SameColour(LevelColour(0.f), Rgba(255, 90, 80)));
    EXPECT_TRUE(SameColour(LevelColour(-3.f), Rgba(255, 90, 80)));
    EXPECT_TRUE(SameColour(LevelColour(-4.f), col::Orange(255)));
    // -12 dB lies halfway between the cyan and the orange part of the scale, so the two mix
    // evenly.
    EXPECT_TRUE(SameColour(LevelColour(-12.f), nvgLerpRGBA(col::Cyan(255), col::Orange(255), 0.5f)));
    EXPECT_TRUE(SameColour(LevelColour(-60.f), col::CyanDark()));
    EXPECT_TRUE(SameColour(LevelColour(-90.f), col::CyanDark()));
    // NaN must land at the quiet end, not in the red.
    EXPECT_TRUE(SameColour(LevelColour(kNaN), col::CyanDark()));
}

TEST(KitMeter, HorizontalBarEdges) {
    const Rect m{100, 50, 334, 14};  // inner width 330: 5 px per dB
    struct Case {
        float level;
        int bands;
        // The well keeps 2 px on each side, so the bar starts at 102, and -18 dB ends 42 * 5 = 210
        // px further on. A level of 12 stops at the scale end of +6, which is 330 px. An end of 0
        // is a filler for cases without a bar.
        float end;
    } cases[] = {{-60.f, 0, 0},       {-59.9f, 1, 102 + 0.5f}, {-18.f, 1, 102 + 210}, {-10.f, 2, 102 + 250},
                 {0.f, 4, 102 + 300}, {12.f, 4, 102 + 330},    {kNaN, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Frame f;
        DrawHMeter(f.vg(), m, c.level, -70.f, -70.f);
        const auto content = f.Content();
        ASSERT_EQ(static_cast<int>(content.size()), 1 + c.bands);  // red zone first
        EXPECT_NEAR(content[0]->bounds.x0, 102 + 285, 1e-3f);      // -3 dB at 57/66
        if (c.bands == 0) continue;
        EXPECT_NEAR(content.back()->bounds.x1, c.end, 1e-2f);
        if (c.level > 6.f) {
            EXPECT_NEAR(content.back()->bounds.x0, 102 + 285, 1e-3f);  // red over -3..+6
        }
    }
}

TEST(KitMeter, MarkersAndHoldLine) {
    const Rect m{0, 0, 334, 14};
    Frame f;
    // The level is off, so the marker and hold line are the sole additions to the red zone. The
    // marker at -20 dB centres on 2 + 40 * 5 = 202.
    DrawHMeter(f.vg(), m, -70.f, -20.f, -6.f);
    auto content = f.Content();
    ASSERT_EQ(content.size(), 4u);  // red zone, rms shadow, rms, hold
    EXPECT_NEAR((content[2]->bounds.x0 + content[2]->bounds.x1) / 2, 2 + 200, 1e-3f);
    EXPECT_TRUE(SameColour(content[2]->Colour(), Rgba(255, 255, 255, 245)));
    EXPECT_TRUE(SameColour(content[3]->Colour(), LevelColour(-6.f)));
    f.rec.Clear();
    DrawHMeter(f.vg(), m, -70.f, -70.f, -70.f);
    EXPECT_EQ(f.Content().size(), 1u);
}

// The pitch is 7 px below an inner width of 380 and 8 px from there on. The last LED needs no gap
// of 2 px after it, so the count is floor((width + 2) / pitch): 381 / 7 gives 54 and 382 / 8 gives
// 47. Negative and NaN widths give an empty run.
TEST(KitMeter, VintageLedRunsByWidth) {
    struct Case {
        float innerWidth;
        int count;
        float pitch;
    } cases[] = {{379, 54, 7}, {380, 47, 8}, {100, 14, 7}, {-10, 0, 7}, {kNaN, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.innerWidth);
        const LedRun run = HLedRun({10, 0, c.innerWidth, 10});
        EXPECT_EQ(run.count, c.count);
        EXPECT_EQ(run.pitch, c.pitch);
        if (c.count > 0) {
            // The rest is shared by both sides: 54 * 7 - 2 = 376 of 379 px leaves 1.5 px on the
            // left.
            EXPECT_NEAR(run.x0 - 10, (c.innerWidth - (c.count * c.pitch - 2)) / 2, 1e-4f);
        }
    }
    // Lit by level, plus the peak LED for the hold; nothing for -60 and a hold of -70.
    Frame f(true);
    DrawHMeter(f.vg(), {0, 0, 383, 14}, -60.f, -70.f, -70.f);
    EXPECT_EQ(f.Leds(true), 0);
    EXPECT_EQ(f.Leds(false), 54);
    f.rec.Clear();
    DrawHMeter(f.vg(), {0, 0, 383, 14}, -30.f, -70.f, -6.f);
    // The same inner rectangle that the 383 x 14 meter leaves after its 2 px border, so the run
    // matches the drawn one.
    const LedRun run = HLedRun({2, 2, 379, 10});
    int below = 0, peak = -1;
    for (int i = 0; i < run.count; ++i) {
        // Turns the centre of an LED back into a level, over 66 dB from -60 to +6.
        const float d = (run.x0 + i * run.pitch + run.width / 2 - 2) / 379 * 66 - 60;
        below += d <= -30.f;
        if (d <= -6.f) peak = i;
    }
    EXPECT_EQ(f.Leds(true), below + 1);
    // The lit run ends at index below - 1. The peak LED must lie clear of it, or the extra one
    // counted above would already be part of the run.
    EXPECT_GT(peak, below);
}

TEST(KitMeter, ScaleMarksByWidth) {
    struct Case {
        float width;
        int marks;
    } cases[] = {{299, 7}, {300, 9}, {379, 9}, {380, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Frame f;
        DrawHMeterScale(f.vg(), {0, 0, c.width, 14}, 30);
        ASSERT_EQ(static_cast<int>(f.rec.texts.size()), c.marks);
        EXPECT_EQ(f.rec.Count(DrawCall::kStroke), c.marks);
        // The minus is the typographic sign in UTF-8, not a hyphen. The literal is split because a
        // hex escape would otherwise take the digits after it as well.
        EXPECT_EQ(f.rec.texts.front().text,
                  "\xE2\x88\x92"
                  "60");
        EXPECT_EQ(f.rec.texts.back().text, "+6");
        for (const auto& t : f.rec.texts) {
            EXPECT_FLOAT_EQ(t.size, 10.5f);
            EXPECT_EQ(t.face, "Rajdhani");
            // Marks from -3 upwards share the red that LevelColour uses from -3 dB.
            const bool hot = t.text == "0" || t.text == "+3" || t.text == "+6" ||
                             t.text ==
                                 "\xE2\x88\x92"
                                 "3";
            EXPECT_TRUE(SameColour(t.colour, hot ? Rgba(255, 90, 80) : col::Dim())) << t.text;
        }
    }
}

TEST(KitMeter, VuBarZeroAndOverload) {
    Frame f;
    DrawHVuBar(f.vg(), {0, 0, 304, 12}, -24.f);
    EXPECT_EQ(f.Content().size(), 1u);
    f.rec.Clear();
    // The inner width of 300 covers 30 dB from -24, so 0 VU lies at 240 px and +3 at 270. The part
    // above zero is a fill of its own.
    DrawHVuBar(f.vg(), {0, 0, 304, 12}, 3.f);
    const auto c = f.Content();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[1]->bounds.x1, 2 + 240, 1e-3f);  // 0 VU at 0.8
    EXPECT_NEAR(c[2]->bounds.x1, 2 + 270, 1e-3f);
}

TEST(KitMeter, NeedleRestsAtZeroAndSwingsWithReduction) {
    const Rect r{100, 100, 200, 120};
    struct Case {
        float reduction;
        // The reduction is shown negated and held within the dial: 25 stops at -21, and -5 stops
        // at 3.2. NaN ends at 3.2 too.
        float shown;
    } cases[] = {{0.f, 0.f}, {6.f, -6.f}, {25.f, -21.f}, {-5.f, 3.2f}, {kNaN, 3.2f}};
    for (bool vintage : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.reduction << (vintage ? " vintage" : ""));
            Frame f;
            DrawGrVu(f.vg(), r, c.reduction, vintage, "GR");
            const float needleWidth = vintage ? 1.3f : 1.6f;
            const DrawCall* needle = nullptr;
            // The needle is known by its stroke width alone; if several strokes match, the last
            // one counts.
            for (const DrawCall& d : f.rec.calls)
                if (d.kind == DrawCall::kStroke && std::fabs(d.strokeWidth - needleWidth) < 1e-4f)
                    needle = &d;
            ASSERT_NE(needle, nullptr);
            // The needle turns about the bottom centre of the rectangle, 200, 220, and its tip is
            // 0.66 * 120 + 8 = 87.2 px away.
            const float phi = VuAngle(c.shown), rr = 0.66f * 120 + 8;
            const float tx = 200 + rr * std::sin(phi), ty = 220 - rr * std::cos(phi);
            const zvtest::Box& b = needle->bounds;
            // The tip is the box edge on the side to which the needle leans.
            EXPECT_NEAR(phi > 0 ? b.x1 : b.x0, tx, 1.f);
            EXPECT_NEAR(b.y0, ty, 1.f);
            ASSERT_EQ(f.rec.texts.size(), 12u);  // eleven marks and the label
            EXPECT_EQ(f.rec.texts[7].text, "0");
            EXPECT_FLOAT_EQ(f.rec.texts[0].size, 12.f);
            EXPECT_EQ(f.rec.texts[11].face, "Michroma");
        }
    }
    EXPECT_NEAR(VuAngle(3.f), 0.84f, 1e-5f);
    // The angle follows the linear gain, not the decibels: 10^(-3/20) is 0.708, so zero stands at
    // about 0.35 rad while +3 is at the end, 0.84.
    EXPECT_NEAR(VuAngle(0.f), 1.68f * std::pow(10.f, -0.15f) - 0.84f, 1e-5f);
}

TEST(KitMeter, VerticalMeterUnderTheFaderLaw) {
    const Rect m{50, 100, 14, 404};  // inner 10 x 400 from y 102
    // The track is split in two: -60..-10 dB takes the lower half and -10..+10 the upper half. For
    // -3 dB, 0.5 + 7 / 40 = 0.675, which is y 232.
    auto faderY = [](float v) {
        const float p = v <= -60.f  ? 0.f
                        : v < -10.f ? (v + 60.f) / 100.f
                        : v <= 10.f ? 0.5f + (v + 10.f) / 40.f
                                    : 1.f;
        return 102.f + 400.f * (1.f - p);
    };
    Frame f;
    DrawVMeter(f.vg(), m, -10.f, -70.f, -70.f, faderY);
    const auto c = f.Content();
    ASSERT_EQ(c.size(), 3u);                                  // red zone, two bands
    EXPECT_NEAR(c[0]->bounds.y1, 102 + 400 * 0.325f, 1e-2f);  // -3 dB at 0.675 of the height
    EXPECT_NEAR(c.back()->bounds.y0, 302.f, 1e-3f);           // -10 dB at half the track
    EXPECT_NEAR(c[1]->bounds.y1, 502.f, 1e-3f);

    // LEDs: each segment's level solves the law at its centre line.
    EXPECT_NEAR(VMeterLevelAt(302.f, faderY), -10.f, 1e-3f);
    // Above the track the level stops at the top of the law. Below it the result is -61, under the
    // lowest level of the scale.
    EXPECT_FLOAT_EQ(VMeterLevelAt(90.f, faderY), 10.f);
    EXPECT_FLOAT_EQ(VMeterLevelAt(510.f, faderY), -61.f);
    Frame v(true);
    DrawVMeter(v.vg(), m, -10.f, -70.f, -70.f, faderY);
    int lit = 0;
    // The LEDs are 6 px apart with centres 2 px above their lower edges. LED 33 has its centre at
    // 502 - 198 - 2 = 302, exactly on -10 dB, so rounding decides whether it counts; a fixed
    // number here would hang on that.
    for (int i = 0; i < 67; ++i) lit += VMeterLevelAt(502.f - i * 6 - 2.f, faderY) <= -10.f;
    EXPECT_EQ(v.Leds(true), lit);
    EXPECT_EQ(v.Leds(true) + v.Leds(false), 67);  // floor(402 / 6)
}

TEST(KitMeter, FaderCapCentreLine) {
    Frame f;
    DrawFaderCap(f.vg(), 100, 200, false, false);
    // This refers into rec.calls, so it is good only until the Clear below.
    const DrawCall& line = f.rec.calls.back();
    EXPECT_FLOAT_EQ(line.strokeWidth, 2.f);
    EXPECT_TRUE(SameColour(line.Colour(), Rgba(255, 183, 74, (int)std::lround(255 * 0.85f))));
    EXPECT_NEAR(line.bounds.x0, 85.f, 1e-3f);
    f.rec.Clear();
    DrawFaderCap(f.vg(), 100, 200, false, true);
    EXPECT_TRUE(SameColour(f.rec.calls.back().Colour(), Rgba(255, 183, 74)));
    EXPECT_NEAR(f.rec.calls[0].bounds.y0, 184.f, 1e-3f);  // the shadow, 3 px low
}

}  // namespace
