// Shared strip controls on the recording back-end: knobs with their scale numbers and dim
// state, vintage buttons and toggles, value boxes, and the generic hit buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Params.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Editor state comes from EditorFixture and rec holds what was drawn. A test sets parameters, lays
// out, draws through DrawFrame or DrawAlone, and then reads rec, which describes just the last
// recorded frame.
struct ControlsTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    // The parameter and the setting are written before ed.Layout(), so the knobs, hits and
    // vintagePlates that a test reads afterwards already belong to the requested mode.
    void Look(bool expert, bool vintage) {
        Param(p::ExpertMode) = expert ? 1.0f : 0.0f;
        Set("ui.look", vintage ? "vintage" : "modern");
        ed.Layout();
    }
    void DrawFrame() {
        // The frame is 100 px higher than the content because DrawUnzoomed draws the content 100
        // px down. Tests that compare device positions after DrawFrame add that offset, as with
        // k->cy + 100 below.
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // Draws with the look of the last layout but without the rest of the frame.
    template <class F>
    void DrawAlone(F f) {
        LookInputs in;
        // Drawing one part skips the frame code, so the look has to be applied by hand before f
        // runs. Inputs other than vintage keep their defaults.
        in.vintage = ed.vintagePlates;
        ApplyLook(in);
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        f(rec.Ctx());
        rec.EndFrame();
    }
    // The result points into ed.knobs, so it must not be kept across another layout. It is nullptr
    // when the current layout has no knob for the parameter.
    const Editor::KnobPos* Knob(int param) const {
        for (const auto& k : ed.knobs)
            if (k.param == param) return &k;
        return nullptr;
    }
    // Compares whole strings, so a search for "0" is not satisfied by "100".
    bool Has(const std::vector<std::string>& v, const char* s) {
        for (const auto& x : v)
            if (x == s) return true;
        return false;
    }
};

TEST_F(ControlsTest, EveryKnobOfTheStripShowsItsValueTextAndQueuesOneScaleJob) {
    for (bool expert : {false, true})
        for (bool vintage : {false, true}) {
            SCOPED_TRACE(std::string(expert ? "expert " : "simple ") + (vintage ? "vintage" : "modern"));
            Look(expert, vintage);
            DrawFrame();
            // This has to be an ASSERT, because the loop indexes scaleJobs with the positions of
            // ed.knobs. Line for line, job i must belong to knob i.
            ASSERT_EQ(ed.stripState.scaleJobs.size(), ed.knobs.size());
            for (size_t i = 0; i < ed.knobs.size(); ++i) {
                const auto& k = ed.knobs[i];
                EXPECT_EQ(ed.stripState.scaleJobs[i].param, k.param);
                if (!vintage) {
                    std::string text, unit;
                    ed.KnobText(k.param, text, unit);
                    // Four groups of three parameters, six apart: 29 + 6 * b to 31 + 6 * b for b =
                    // 0 to 3. Their value text is not required to appear, so they are exempt from
                    // the check.
                    const bool eqBand = (k.param >= 29 && k.param <= 31) ||
                                        (k.param >= 35 && k.param <= 37) ||
                                        (k.param >= 41 && k.param <= 43) || (k.param >= 47 && k.param <= 49);
                    if (!eqBand) {
                        EXPECT_FALSE(rec.TextsNamed(text).empty()) << k.param << " " << text;
                    }
                }
                // A label may be null or empty. The pointer is tested first because reading
                // through a null one would be undefined.
                if (k.label && *k.label) {
                    EXPECT_FALSE(rec.TextsNamed(k.label).empty()) << k.label;
                }
            }
            EXPECT_FALSE(ed.stripState.markBoxes.empty());
        }
}

TEST_F(ControlsTest, ScaleMarksByKind) {
    // A knob of our own outside every panel, so that no panel edge clips its numbers.
    const struct {
        bool expert;
        int param;
        float radius;
        // Marks that must appear and marks that must not; a mark in neither list is not checked.
        std::vector<const char*> want, absent;
    } cases[] = {
        // Centre marks and the ratio's middle step point into the top sector: never drawn.
        {false, p::CompRatio, 24, {"1.5", "LIM"}, {"4"}},
        {false, p::CompRelease, 24, {"100", "AUTO"}, {}},
        {true, p::Pan, 24, {"L", "R"}, {"C"}},
        {true, p::BassGain, 24, {"-15", "+15"}, {"0", "+6", "-6"}},
        {true, p::CompKnee, 30, {}, {"0"}},
    };
    // Stands in for ed.knobs in DrawKnobScale, so the strip's own knobs are not passed along with
    // the lone one.
    const std::vector<Editor::KnobPos> none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        Look(c.expert, false);
        // Cleared after Look, since the layout in Look fills the hits again.
        ed.hits.clear();
        const Editor::KnobPos k{c.param, 5000, 5000, c.radius, ""};
        DrawAlone([&](NVGcontext* vg) {
            // Emptied once before the first pass and not between the two, so the second pass still
            // finds what the first one stored.
            ed.stripState.markBoxes.clear();
            for (int pass = 0; pass < 2; ++pass)
                ed.DrawKnobScale(vg, k, false, c.radius * 52 / 42, pass, &none);
        });
        std::vector<std::string> marks;
        for (const auto& t : rec.texts) marks.push_back(t.text);
        for (const char* w : c.want) EXPECT_TRUE(Has(marks, w)) << w;
        for (const char* w : c.absent) EXPECT_FALSE(Has(marks, w)) << w;
        // For the knee the absent list alone would let other numbers through, so the recording
        // must hold no text whatsoever.
        if (c.param == p::CompKnee) {
            EXPECT_TRUE(marks.empty());
        }
    }
}

TEST_F(ControlsTest, KnobsAreDimWhileTheirModuleSwitchIsOff) {
    for (float on : {1.0f, 0.0f}) {
        Param(p::CompOn) = on;
        Param(p::FilterOn) = 1;
        Look(true, false);
        DrawFrame();
        for (const auto& j : ed.stripState.scaleJobs) {
            // The threshold knob follows the compressor's switch, while the input trim must stay
            // undimmed in both rounds, which shows that the switch does not dim the whole strip.
            if (j.param == p::CompThreshold) {
                EXPECT_EQ(j.dim, on == 0.0f);
            }
            if (j.param == p::InputTrim) {
                EXPECT_FALSE(j.dim);
            }
        }
        // The dim scale numbers are faint at 0.55 of their alpha.
        const auto* k = Knob(p::CompThreshold);
        // Stops the test before k is dereferenced in the loop.
        ASSERT_NE(k, nullptr);
        bool faint = false, bright = false;
        for (const auto& t : rec.texts) {
            const float dx = t.devX - k->cx, dy = t.devY - (k->cy + 100);
            // Keeps the Rajdhani texts within 60 px of the knob's centre, comparing squares to
            // spare the root. A text 36 px across and 48 px down gives 1296 + 2304 = 3600 and
            // still counts.
            if (t.face != "Rajdhani" || dx * dx + dy * dy > 60 * 60) continue;
            // A number of full alpha dims to 0.55, just under this limit.
            if (t.colour.a < 0.6f) faint = true;
            if (t.colour.a > 0.8f) bright = true;
        }
        EXPECT_EQ(faint, on == 0.0f);
        (void)bright;
    }
}

TEST_F(ControlsTest, ModernSegmentsOnADarkWellSelectedAndHovered) {
    Look(true, false);
    const char* labels[3] = {"SOFT", "MED", "HARD"};
    const Rect r{10, 10, 150, 24};
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        // Segment 1 is selected and segment 2 hovered, so the two states fall on different
        // segments and can be told apart.
        DrawAlone([&](NVGcontext* vg) { ed.DrawSeg(vg, r, labels, 3, 1, 2, enabled, false, 0, 9); });
        ASSERT_EQ(rec.TextsNamed("MED").size(), 1u);
        EXPECT_LE(rec.TextsNamed("MED")[0]->size, 9.0f);  // the text size caps the labels
        EXPECT_TRUE(SameColour(rec.TextsNamed("MED")[0]->colour, enabled ? col::Cyan(255) : col::Faint()));
        // The hovered segment is lit, the third of the width on the right.
        bool hoverFill = false;
        // With r 150 px wide from x = 10, the segments begin near 10, 60 and 110. A fill that
        // starts right of 85 can therefore belong to the third one only. The hover fill is
        // expected for the disabled control too.
        for (const auto& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(34, 36, 40)) &&
                c.bounds.x0 > r.x + r.w / 2)
                hoverFill = true;
        EXPECT_TRUE(hoverFill);
        EXPECT_EQ(CurrentLook().depth, 0);  // the well's depth is given back
    }
}

TEST_F(ControlsTest, VintageSegmentsAsButtonsOrToggle) {
    Look(false, true);
    const char* labels[2] = {"PEAK", "RMS"};
    // Buttons requested: two push buttons, the selected one's bar lit.
    DrawAlone([&](NVGcontext* vg) {
        ed.DrawSeg(vg, Rect{10, 10, 80, 24}, labels, 2, 1, 0, true, true, 0, 10);
    });
    int lit = 0, dark = 0;
    for (const auto& c : rec.calls) {
        // The height limit of 3 px keeps the thin bars and leaves out the button bodies.
        if (c.kind != DrawCall::kFill || c.bounds.H() > 3) continue;
        if (SameColour(c.Colour(), Rgba(255, 176, 64))) ++lit;
        if (SameColour(c.Colour(), Rgba(30, 26, 20))) ++dark;
    }
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(dark, 1);
    ASSERT_EQ(rec.TextsNamed("RMS").size(), 1u);
    EXPECT_TRUE(SameColour(rec.TextsNamed("RMS")[0]->colour, Rgba(255, 176, 64)));
    // Long labels shrink in half steps down to 5.5 and are still drawn.
    const char* longLabels[3] = {"VERY LONG LABEL", "ANOTHER LONG ONE", "X"};
    // Three labels share 60 px, so the first cannot fit at 12. Going down by 0.5 it reaches 5.5
    // after thirteen steps and stops there.
    DrawAlone([&](NVGcontext* vg) {
        ed.DrawSeg(vg, Rect{0, 0, 60, 20}, longLabels, 3, 0, -1, true, true, 0, 12);
    });
    ASSERT_EQ(rec.TextsNamed("VERY LONG LABEL").size(), 1u);
    EXPECT_FLOAT_EQ(rec.TextsNamed("VERY LONG LABEL")[0]->size, 5.5f);
    // Without buttons: a toggle with its labels at the sides, selected side in the title ink.
    DrawAlone([&](NVGcontext* vg) {
        ed.DrawSeg(vg, Rect{10, 10, 120, 24}, labels, 2, 0, -1, true, false, 0, 10);
    });
    ASSERT_EQ(rec.TextsNamed("PEAK").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("PEAK")[0]->align, 2);
    // The box runs from 10 to 130, so its centre is 70. The labels must be anchored more than 15
    // px to either side, which leaves the middle to the toggle.
    EXPECT_LT(rec.TextsNamed("PEAK")[0]->x, 70 - 15);
    EXPECT_GT(rec.TextsNamed("RMS")[0]->x, 70 + 15);
}

TEST_F(ControlsTest, ValueBoxesShowTextUnitOffStateAndShrinkToTheirFloor) {
    Look(true, false);
    ed.fields.clear();
    // Both fields show the same parameter, so their texts are equal and can be told apart only by
    // drawing order: index 0 is the 70 px box, index 1 the flagged 12 px one.
    ed.fields.push_back(Editor::Field{p::CompThreshold, Rect{20, 20, 70, 40}, "THRESHOLD", false});
    ed.fields.push_back(Editor::Field{p::CompThreshold, Rect{20, 80, 12, 40}, "THRESHOLD", true});
    std::string text, unit;
    ed.KnobText(p::CompThreshold, text, unit);
    const std::string value = text + " " + unit;
    for (float on : {1.0f, 0.0f}) {
        Param(p::CompOn) = on;
        DrawAlone([&](NVGcontext* vg) { ed.DrawFields(vg); });
        const auto shown = rec.TextsNamed(value);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_FLOAT_EQ(shown[0]->size, 15.0f);
        EXPECT_FLOAT_EQ(shown[1]->size, 11.9f);  // too narrow: the flagged floor
        // Comparing two booleans checks both directions: faint when the module is off, and not
        // faint when it is on.
        EXPECT_EQ(SameColour(shown[0]->colour, col::Faint()), on == 0.0f);
        const auto names = rec.TextsNamed("THRESHOLD");
        ASSERT_EQ(names.size(), 2u);
        EXPECT_FLOAT_EQ(names[1]->size, 7.0f);
    }
}

TEST_F(ControlsTest, SidechainButtonTextByWidthAndUse) {
    Look(true, false);
    // Hits and knobs of the layout are removed so that the two buttons added here are the only
    // ones drawn.
    ed.hits.clear();
    ed.knobs.clear();
    ed.AddHit(Editor::kSidechainButton, Rect{10, 10, 80, 18}, -1, 0, "");
    // Width and index vary together: 80 px gives the long text, 60 px the short one, and index 1
    // is a button whose module has no external key.
    ed.AddHit(Editor::kSidechainButton, Rect{10, 40, 60, 18}, -1, 1, "");
    Param(208) = 1;  // the compressor's key is external
    DrawAlone([&](NVGcontext* vg) { ed.DrawHitsGeneric(vg); });
    ASSERT_EQ(rec.TextsNamed("SIDECHAIN").size(), 1u);
    ASSERT_EQ(rec.TextsNamed("SC").size(), 1u);
    EXPECT_TRUE(SameColour(rec.TextsNamed("SIDECHAIN")[0]->colour, col::Orange()));
    EXPECT_FALSE(SameColour(rec.TextsNamed("SC")[0]->colour, col::Orange()));
}

TEST_F(ControlsTest, TooltipIsDrawnWithTheKitAfterTheRestAndNotUnderTheAboutPage) {
    Look(true, false);
    int knob = -1;
    // Keeps the last knob hit that has a tooltip; -1 survives when there is none, and the ASSERT
    // then ends the test before it is used as an index.
    for (size_t i = 0; i < ed.hits.size(); ++i)
        if (ed.hits[i].kind == Editor::kKnob && ed.hits[i].tip && *ed.hits[i].tip) knob = (int)i;
    ASSERT_GE(knob, 0);
    const std::string tip = ed.hits[(size_t)knob].tip;
    ed.hover = knob;
    // Set directly, so the tooltip is due at once without ticking the editor through the hover
    // delay.
    ed.hoverTime = 1.0f;
    ed.mouseX = 200;
    ed.mouseY = 300;
    DrawFrame();
    const auto texts = rec.TextsNamed(tip);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->face, "Saira");
    EXPECT_FLOAT_EQ(texts[0]->size, 10.0f);
    EXPECT_FLOAT_EQ(texts[0]->tracking, 0.02f);
    int lastShape = -1;
    // NanoVG renders text as triangles, so leaving those out compares the tooltip's text with the
    // fills and strokes only.
    for (const auto& c : rec.calls)
        if (c.kind != DrawCall::kTriangles) lastShape = std::max(lastShape, c.index);
    EXPECT_GT(texts[0]->index, lastShape);  // over everything else of the frame
    EXPECT_FLOAT_EQ(texts[0]->x, 200 + 12 + 9);
    bool box = false;
    // The probe point is the mouse position in device pixels, 300 + 100 = 400 down, moved 15 px
    // right and 20 px further down into the box.
    for (const auto& c : rec.calls)
        if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(22, 24, 28, 245)) &&
            c.bounds.Contains(215, 420))
            box = true;
    EXPECT_TRUE(box);
    ed.menuState.aboutOpen = true;
    DrawFrame();
    // The same words may be drawn earlier in the frame or not at all. What is ruled out is that
    // they are the very last thing recorded, which a tooltip would be.
    for (const auto* t : rec.TextsNamed(tip)) EXPECT_NE(t->index, rec.next - 1);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
