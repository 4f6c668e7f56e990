// Tracked text, fitting, shapes and the popup button on the recording back-end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/LookFrame.h"
#include "support/RecordingNvg.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace {

using namespace chstrip::ui;
using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

using Frame = zvtest::LookFrame;

// Checks tracked text, size fitting, remembered widths, and the panel, gear, button and dashed
// line shapes on a recording back-end. Text draws and returns a width, which the tests compare
// with TrackedWidth, with sums of plain advances from this helper, or with the recorded glyph
// boxes. The helper and TrackedWidth both measure in the font in force, so Font has to come before
// them. Text and FitSize take tracking as a fraction of the size, whereas TrackedWidth takes it in
// pixels. The look and the text scale are global and affect later draws.
float Advance(NVGcontext* vg, const char* s) { return nvgTextBounds(vg, 0, 0, s, nullptr, nullptr); }

TEST(KitText, OneCallUntrackedOneCallPerGlyphGroupTracked) {
    struct Case {
        const char* text;
        float tracking;
        int calls;
    } cases[] = {
        {"GAIN", 0.f, 1},
        {"GAIN", 0.12f, 4},
        {"GAIN", -0.01f, 4},
        {"\xC3\xA4\xE2\x88\x92"
         "5\xF0\x9F\x8E\x9A",
         0.1f, 4},               // 2-, 3-, 1- and 4-byte groups
        {"A\xE2\x88", 0.1f, 2},  // a 3-byte group cut short by the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Frame f;
        const float w = Text(f.vg(), 100, 50, c.text, 10.f, Rgba(255, 255, 255), c.tracking, 0, "Saira");
        EXPECT_EQ(f.rec.Count(DrawCall::kTriangles), c.calls);
        // Width: the groups' own advances plus one gap fewer than there are groups.
        Font(f.vg(), "Saira", 10.f);
        // For GAIN at size 10 and tracking 0.12 the gap is 1.2 px, and three gaps add 3.6 px to
        // the four advances.
        EXPECT_NEAR(w, TrackedWidth(f.vg(), c.text, 10.f * c.tracking), 1e-3f);
        if (c.tracking == 0.f) {
            EXPECT_NEAR(w, Advance(f.vg(), c.text), 1e-3f);
        }
        // The recorder keeps one text entry for the whole run, even when it was drawn glyph by
        // glyph.
        ASSERT_EQ(f.rec.texts.size(), 1u);
        EXPECT_EQ(f.rec.texts[0].face, "Saira");
        EXPECT_FLOAT_EQ(f.rec.texts[0].width, w);
    }
}

TEST(KitText, TrackedWidthIsTheSumOfGroupAdvancesPlusGaps) {
    Frame f;
    Font(f.vg(), "Rajdhani", 12.f);
    const float sum = Advance(f.vg(), "A") + Advance(f.vg(), "B") + Advance(f.vg(), "C");
    // Three glyphs have two gaps between them, so a tracking of 2 px adds 4 px and not 6.
    EXPECT_NEAR(TrackedWidth(f.vg(), "ABC", 2.f), sum + 4.f, 1e-3f);
    EXPECT_EQ(TrackedWidth(f.vg(), "", 2.f), 0.f);
}

// A blank keeps its true width at every size: the font's whole-pixel rounding would make it 2 px
// at 6, 7 and 8 px of Saira and 3 px at 9, so small tracked text ran its words together.
TEST(KitText, BlankAdvancesInProportionToTheSize) {
    for (const char* face : {"Saira", "Rajdhani", "Michroma"}) {
        Frame f;
        // At 100 px a rounding to whole pixels hardly matters, so this width serves as the true
        // one per unit of size.
        Font(f.vg(), face, 100.f);
        const float perSize = TrackedWidth(f.vg(), " ", 0.f) / 100.f;
        // If the blank had no width, the comparisons below would hold with nothing measured.
        ASSERT_GT(perSize, 0.05f) << face;
        for (float size : {6.f, 6.3f, 7.f, 8.f, 8.5f, 9.f, 10.f, 12.f}) {
            SCOPED_TRACE(testing::Message() << face << " " << size);
            Font(f.vg(), face, size);
            EXPECT_NEAR(TrackedWidth(f.vg(), " ", 0.f), perSize * size, 0.01f * size);
            // In a tracked run the words stand a blank and two gaps apart.
            const float gap = 0.04f * size;
            const float a = Advance(f.vg(), "A"), b = Advance(f.vg(), "B");
            const float w = Text(f.vg(), 10, 10, "A B", size, Rgba(255, 255, 255), 0.04f, 0, face);
            EXPECT_NEAR(w, a + b + perSize * size + 2 * gap, 0.01f * size);
        }
    }
}

TEST(KitText, AlignmentPlacesTheTrackedRun) {
    // The same run drawn left-aligned at x - W, centred at x - W/2 and right-aligned at x is the
    // same run: the last glyph carries no trailing gap.
    std::vector<DrawCall> runs[3];
    float widths[3];
    for (int align = 0; align < 3; ++align) {
        Frame f;
        // A first draw at the origin yields the width needed to place the run, and its calls are
        // cleared before the one that counts.
        widths[align] = Text(f.vg(), 0, 0, "LOW", 11.f, Rgba(255, 255, 255), 0.2f, 0, "Saira");
        f.rec.Clear();
        // The three anchors differ, but each run should cover the same span from 300 - W to 300.
        const float x = 300.f + (align == 0 ? -widths[align] : align == 1 ? -widths[align] / 2 : 0.f);
        Text(f.vg(), x, 40, "LOW", 11.f, Rgba(255, 255, 255), 0.2f, align, "Saira");
        // The calls are copied because the Frame ends with this pass of the loop.
        runs[align] = f.rec.calls;
    }
    for (int align = 1; align < 3; ++align) {
        ASSERT_EQ(runs[align].size(), runs[0].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_NEAR(runs[align][i].bounds.x0, runs[0][i].bounds.x0, 1e-3f);
            EXPECT_NEAR(runs[align][i].bounds.x1, runs[0][i].bounds.x1, 1e-3f);
        }
    }
}

// Tracked and untracked text take different ways through Text, so both are tried with an empty
// string.
TEST(KitText, EmptyTextDrawsNothing) {
    Frame f;
    EXPECT_EQ(Text(f.vg(), 10, 10, "", 10.f, Rgba(255, 255, 255), 0.1f, 1, "Saira"), 0.f);
    EXPECT_EQ(Text(f.vg(), 10, 10, "", 10.f, Rgba(255, 255, 255), 0.f, 2, "Rajdhani"), 0.f);
    EXPECT_TRUE(f.rec.calls.empty());
    EXPECT_TRUE(f.rec.texts.empty());
}

TEST(KitText, FitSizeShrinksButNotBelowSeventyPercent) {
    Frame f;
    Font(f.vg(), "Saira", 10.f);
    const float w = TrackedWidth(f.vg(), "COMPRESSOR", 10.f * 0.1f);
    EXPECT_FLOAT_EQ(FitSize(f.vg(), "COMPRESSOR", 10.f, 0.1f, w + 1.f), 10.f);
    // Glyphs and gaps both scale with the size, so 80 % of the width needs 80 % of the size.
    EXPECT_NEAR(FitSize(f.vg(), "COMPRESSOR", 10.f, 0.1f, 0.8f * w), 8.f, 1e-4f);
    // 30 % of the width would ask for size 3, but the floor of 0.7 * 10 holds and the text
    // overflows.
    EXPECT_FLOAT_EQ(FitSize(f.vg(), "COMPRESSOR", 10.f, 0.1f, 0.3f * w), 7.f);
    // An empty string fits even into no space and keeps its size; its width of zero must not be
    // divided by.
    EXPECT_FLOAT_EQ(FitSize(f.vg(), "", 10.f, 0.1f, 0.f), 10.f);
}

// Widths are remembered between frames: each must still be what measuring gives in the font,
// transform and text scale in force, whatever was measured before it, in this context or another.
TEST(KitText, RememberedWidthsFollowFontTransformAndTextScale) {
    // Most cases differ from the first in a single property, be it size, scale, face, text scale,
    // tracking or text. A remembered width found without comparing that property would be the
    // wrong one.
    struct Case {
        const char* face;
        float size, scale, textScale, tracking;
        const char* text;
    } cases[] = {
        {"Saira", 10.f, 1.f, 1.3f, 0.f, "GAIN -3.5 dB"},    {"Saira", 10.f, 2.37f, 1.3f, 0.f, "GAIN -3.5 dB"},
        {"Saira", 10.f, 1.f, 1.3f, 0.12f, "GAIN -3.5 dB"},  {"Saira", 10.5f, 1.f, 1.3f, 0.f, "GAIN -3.5 dB"},
        {"Rajdhani", 10.f, 1.f, 1.3f, 0.f, "GAIN -3.5 dB"}, {"Saira", 10.f, 1.f, 1.1f, 0.f, "GAIN -3.5 dB"},
        {"Michroma", 9.f, 0.8f, 1.3f, 0.1f, "A B"},         {"Saira", 10.f, 1.f, 1.3f, 0.f, "GAIN -3.6 dB"},
    };
    const float kept = TextScale();
    // One context for all (a new one forgets what was measured), and a second after it.
    for (int pass = 0; pass < 2; ++pass) {
        Frame f;
        // The second round asks for widths that the first has already measured, after the other
        // cases have come between.
        for (int round = 0; round < 2; ++round)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << pass << " " << c.face << " " << c.size << " " << c.scale
                                                << " " << c.textScale << " " << c.text);
                // The text scale goes into the font size, so it must be set before drawing and
                // measuring.
                TextScale() = c.textScale;
                // Without the save and restore the scales would multiply from case to case.
                nvgSave(f.vg());
                nvgScale(f.vg(), c.scale, c.scale);
                const float w =
                    Text(f.vg(), 10, 10, c.text, c.size, Rgba(255, 255, 255), c.tracking, 0, c.face);
                Font(f.vg(), c.face, c.size);
                // The comparison is exact: a remembered width has to equal the measured one to the
                // last bit.
                EXPECT_EQ(w, TrackedWidth(f.vg(), c.text, c.size * c.tracking));
                // A space of exactly the text width still counts as fitting.
                EXPECT_EQ(FitSize(f.vg(), c.text, c.size, c.tracking, w, c.face), c.size);
                EXPECT_EQ(FitSize(f.vg(), c.text, c.size, c.tracking, 0.9f * w, c.face),
                          std::max(0.9f * w * c.size / w, 0.7f * c.size));
                nvgRestore(f.vg());
            }
    }
    // The text scale is global, and the face sizes expected in the next test assume 1.3.
    TextScale() = kept;
}

TEST(KitText, FaceFactorsScaleTheNominalSize) {
    // Michroma ignores the text scale, while the other two faces multiply their own factor by it.
    // Saira at 10 becomes 15.9 * 1.3 = 20.67.
    EXPECT_FLOAT_EQ(FaceSize("Michroma", 10.f), 14.22f);
    EXPECT_FLOAT_EQ(FaceSize("Rajdhani", 10.f), 12.76f * 1.3f);
    EXPECT_FLOAT_EQ(FaceSize("Saira", 10.f), 15.9f * 1.3f);
}

// Contrast changes the panel in the modern look alone; the vintage rows give the same colours for
// 0 and 2.
TEST(KitShapes, PanelColoursByContrastAndLook) {
    struct Case {
        bool vintage;
        int contrast;
        NVGcolor top, bottom;
    } cases[] = {{false, 0, Rgba(58, 61, 66), Rgba(46, 48, 52)},
                 {false, 2, Rgba(30, 32, 35), Rgba(22, 23, 26)},
                 {true, 0, Rgba(45, 47, 51), Rgba(35, 37, 40)},
                 {true, 2, Rgba(45, 47, 51), Rgba(35, 37, 40)}};
    for (const Case& c : cases) {
        Frame f;
        CurrentLook().vintage = c.vintage;
        CurrentLook().contrast = c.contrast;
        Panel(f.vg(), {10, 10, 200, 300}, 6);
        ASSERT_FALSE(f.rec.calls.empty());
        EXPECT_TRUE(SameColour(f.rec.calls[0].paint.innerColor, c.top));
        EXPECT_TRUE(SameColour(f.rec.calls[0].paint.outerColor, c.bottom));
        EXPECT_EQ(f.rec.Count(DrawCall::kFill), 3);  // base, light, shade
    }
    Frame f;
    CurrentLook().consoleTint = 2;
    Panel(f.vg(), {10, 10, 200, 300}, 6);
    // The tint adds a fourth fill directly above the base, which puts it at index 1, under light
    // and shade.
    ASSERT_EQ(f.rec.Count(DrawCall::kFill), 4);
    EXPECT_TRUE(SameColour(f.rec.calls[1].Colour(), Rgba(150, 172, 196, 234)));
}

TEST(KitShapes, GearHasEightTeethAndAHole) {
    Frame f;
    IconGear(f.vg(), 50, 50, 6.5f, Rgba(200, 200, 200));
    ASSERT_EQ(f.rec.calls.size(), 1u);
    const DrawCall& c = f.rec.calls[0];
    // The first path is the toothed outline and the second is the hole.
    ASSERT_EQ(c.paths.size(), 2u);
    EXPECT_NEAR(c.bounds.x1 - 50.f, 6.5f, 0.01f);
    int outer = 0, inner = 0;
    for (const NVGvertex& v : c.paths[0]) {
        const float r = std::hypot(v.x - 50.f, v.y - 50.f);
        outer += std::fabs(r - 6.5f) < 0.01f;
        inner += std::fabs(r - 0.74f * 6.5f) < 0.01f;
    }
    // Eight teeth with two corners each make 16 points on the outer radius, and the gaps between
    // them make 16 on the inner one, 0.74 * 6.5 = 4.81.
    EXPECT_EQ(outer, 16);
    EXPECT_EQ(inner, 16);
}

TEST(KitShapes, MenuButtonShrinksItsTextToFitButNotBelowEight) {
    Frame f;
    CurrentLook().depth = 1;
    MenuButton(f.vg(), {0, 0, 120, 24}, "SHORT", true, false, true, 11.f);
    // The second button goes on the same recording without a Clear, so its text is entry 1.
    MenuButton(f.vg(), {0, 30, 60, 24}, "A MUCH LONGER BUTTON TEXT", false, true, false, 11.f);
    ASSERT_EQ(f.rec.texts.size(), 2u);
    EXPECT_FLOAT_EQ(f.rec.texts[0].size, 11.f);
    EXPECT_TRUE(SameColour(f.rec.texts[0].colour, col::Cyan(255)));
    EXPECT_FLOAT_EQ(f.rec.texts[1].size, 8.f);
    EXPECT_TRUE(SameColour(f.rec.texts[1].colour, col::Faint()));
    // Unlike the segment labels, a button text that shrinks keeps its wide tracking.
    EXPECT_FLOAT_EQ(f.rec.texts[1].tracking, 0.14f);
}

TEST(KitShapes, DashedLineCountsDashesAndSkipsZeroLength) {
    Frame f;
    graph::Dashed(f.vg(), 0, 10, 100, 10, Rgba(255, 255, 255), 1.f, 4.f, 6.f);
    ASSERT_EQ(f.rec.calls.size(), 1u);
    // A dash of 4 and a gap of 6 repeat every 10 px, so 100 px hold ten dashes, sent as ten paths
    // of one call.
    EXPECT_EQ(f.rec.calls[0].paths.size(), 10u);
    f.rec.Clear();
    // A line whose ends coincide has no direction to step along, so nothing may be drawn.
    graph::Dashed(f.vg(), 5, 5, 5, 5, Rgba(255, 255, 255), 1.f, 4.f, 6.f);
    EXPECT_TRUE(f.rec.calls.empty());
}

}  // namespace
