// Fader panel: the fader law and what the panel shows of the fader, its scale marks, the
// output meters after the tick on that law, the two layouts, the chip column, the readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/ui/EditorFixture.h"
#include "tests/ui/support/RecordingNvg.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawnText;
using zvtest::RecordingNvg;

// Tests drive the editor `ed` directly and judge it two ways: by the geometry and hits that layout
// leaves in `stripState` and `hits`, and by the texts and shapes a recorded frame contains.
struct FaderTest : EditorFixture, ::testing::Test {
    // Simple mode is the baseline; tests that need the M/S row or the chip column switch expert
    // mode on themselves.
    void SetUp() override { Param(p::ExpertMode) = 0.0f; }
    // One frame of the editor, recorded.
    void Draw(RecordingNvg& rec) {
        rec.BeginFrame(ed.width, 100 + ed.contentHeight);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // FaderNorm counts up from the bottom of the track while y grows downwards, hence the
    // subtraction. For 0 dB the norm is 0.75, a quarter of the height below the top.
    float YOf(float db) const {
        return ed.stripState.faderTrack.y + ed.stripState.faderTrack.h -
               FaderNorm(db) * ed.stripState.faderTrack.h;
    }
    // The scale label right-aligned at the track, or null.
    const DrawnText* ScaleLabel(RecordingNvg& rec, const char* text) const {
        // The text alone is ambiguous: with the fader at the bottom, "-inf" is both a scale label
        // and the readout. Alignment and the 16 px gap to the track single out the scale label.
        for (const DrawnText* t : rec.TextsNamed(text))
            if (t->align == 2 && std::fabs(t->x - (ed.stripState.faderTrack.x - 16)) < 0.01f) return t;
        return nullptr;
    }
    // Returns the first match as a pointer into `ed.hits`, so it must not be kept across another
    // layout.
    const Editor::Hit* FindHit(Editor::Kind kind, int param) const {
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == kind && h.param == param) return &h;
        return nullptr;
    }
    // Lays the fader panel out alone in a rectangle of our choosing.
    void LayoutAt(const Rect& r) {
        // The full pass runs first; emptying the lists afterwards leaves just what LayoutFader
        // adds, so checks over all hits concern this panel alone.
        ed.Layout();
        ed.hits.clear();
        ed.knobs.clear();
        ed.LayoutFader(r);
    }
};

TEST(FaderLaw, PositionsOfLevels) {
    // The law has two straight parts: 0.01 per dB from -60 to -10, then 0.025 per dB up to +10. So
    // -35 gives 25 x 0.01 = 0.25 and 5 gives 0.5 + 15 x 0.025 = 0.875. Levels outside are clamped,
    // and NaN lands at the bottom.
    const std::pair<float, float> cases[] = {{-200, 0},  {-60, 0},    {-59, 0.01f}, {-35, 0.25f}, {-10, 0.5f},
                                             {0, 0.75f}, {5, 0.875f}, {10, 1},      {30, 1},      {NAN, 0}};
    for (const auto& c : cases) EXPECT_NEAR(FaderNorm(c.first), c.second, 1e-6) << c.first;
}

TEST_F(FaderTest, ShownValueAndJumpUnderAutoGain) {
    // Under auto gain, a value a hair above -60 is shown unchanged, but -59.95 is raised to -59.9.
    // With auto gain off the same -59.95 stays as it is.
    struct Case {
        float fader;
        bool autoGain;
        float shown;
    } cases[] = {{-60, true, -60},
                 {-59.9995f, true, -59.9995f},
                 {-59.95f, true, -59.9f},
                 {5, true, 5},
                 {-59.95f, false, -59.95f}};
    for (const Case& c : cases) {
        Param(p::Fader) = c.fader;
        Param(p::AutoGain) = c.autoGain ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(ed.FaderShownDb(), c.shown) << c.fader << " " << c.autoGain;
    }
    // A press on the track: the fader follows the law, the drag continues from where it landed.
    Param(p::AutoGain) = 0;
    ed.JumpFader(0.5f);
    EXPECT_NEAR(Param(p::Fader), -10, 0.05f);
    // The drag origin has to equal the position just jumped to, or the next mouse move would make
    // the fader leap.
    EXPECT_NEAR(ed.dragNorm[0], 0.5f, 1e-3);
    ed.JumpFader(1.0f);
    EXPECT_NEAR(Param(p::Fader), 10, 0.05f);
    Param(p::AutoGain) = 1;
    // Position 0.001 is 0.001 / 0.01 = 0.1 dB above the bottom, which is -59.9 dB, right at the
    // lowest value expected under auto gain. The small slack absorbs float rounding.
    ed.JumpFader(0.001f);
    EXPECT_GE(Param(p::Fader), -59.9f - 1e-4f);
    // Compared with the norm of the stored parameter rather than with 0.001, so the drag must
    // start from the value really set.
    EXPECT_NEAR(ed.dragNorm[1], FaderNorm(Param(p::Fader)), 1e-4);
}

TEST_F(FaderTest, ScaleMarksSitOnTheLawAndTheCapFollows) {
    ed.Layout();
    RecordingNvg rec;
    const std::pair<const char*, float> labels[] = {{"+10", 10},  {"+5", 5},    {"0", 0},     {"-5", -5},
                                                    {"-10", -10}, {"-20", -20}, {"-30", -30}, {"-40", -40}};
    // Bottom, three quarters up and top of the travel; the scale labels must stay put while the
    // cap moves.
    for (float fader : {-60.0f, 0.0f, 10.0f}) {
        Param(p::Fader) = fader;
        Draw(rec);
        for (const auto& l : labels) {
            const DrawnText* t = ScaleLabel(rec, l.first);
            ASSERT_NE(t, nullptr) << l.first;
            EXPECT_NEAR(t->y, YOf(l.second), 0.01f) << l.first;
        }
        const DrawnText* inf = ScaleLabel(rec, "-inf");
        ASSERT_NE(inf, nullptr);
        EXPECT_NEAR(inf->y, ed.stripState.faderTrack.y + ed.stripState.faderTrack.h, 0.01f);
        // The readout and the cap's centre line (the orange stroke across the cap).
        const char* readout = fader <= -60 ? "-inf" : fader == 0 ? "0.0" : "10.0";
        EXPECT_FALSE(rec.TextsNamed(readout).empty()) << readout;
        // Expected positions are spelled out instead of using YOf, so an error in FaderNorm can't
        // cancel itself out here. Recorded shape bounds include the 100 px above the content,
        // whereas the text positions checked above don't.
        const float capY = 100 + (fader <= -60 ? ed.stripState.faderTrack.y + ed.stripState.faderTrack.h
                                  : fader == 0 ? ed.stripState.faderTrack.y + ed.stripState.faderTrack.h / 4
                                               : ed.stripState.faderTrack.y);
        bool cap = false;
        // The cap line is recognised by its shape: a stroke about 30 px wide whose vertical centre
        // is within 1.5 px of the expected y.
        for (const auto& c : rec.calls)
            if (c.kind == zvtest::DrawCall::kStroke && std::fabs(c.bounds.W() - 30) < 3 &&
                std::fabs((c.bounds.y0 + c.bounds.y1) / 2 - capY) < 1.5f)
                cap = true;
        EXPECT_TRUE(cap) << "cap of " << fader;
    }
}

TEST_F(FaderTest, OutputMetersFallAndHoldThroughTheTickOnTheFaderLaw) {
    ed.Layout();
    Strip& s = ed.ShownStrip();
    // The peak is stored just once, and the level must fall on later ticks without the test
    // clearing it. 20 x log10(0.5) is -6.02 dB.
    s.outMeter.pubPeakL.store(0.5f);  // -6 dB
    ed.Tick(0.05f);
    const float start = ed.outChannels[0].level;
    EXPECT_NEAR(start, -6.02f, 0.01f);
    for (int i = 0; i < 10; ++i) ed.Tick(0.05f);  // half a second of silence
    // Ten ticks of 0.05 s make 0.5 s, so a drop of 10 dB means a fall of 20 dB per second.
    EXPECT_NEAR(ed.outChannels[0].level, start - 10, 0.05f);
    EXPECT_NEAR(ed.outChannels[0].peak, start, 0.01f);  // held 2 s
    // Another 2 s brings the silence to 2.5 s, past the hold, so the peak must have begun to fall.
    for (int i = 0; i < 40; ++i) ed.Tick(0.05f);
    EXPECT_LT(ed.outChannels[0].peak, start - 5);

    // The left meter's level bar reaches the law's y of its level.
    ed.outChannels[0].level = -20;
    // Both values are set by hand and no tick runs before the frame, so the meter is drawn at
    // exactly -20 dB.
    ed.outChannels[0].peak = -20;
    RecordingNvg rec;
    Draw(rec);
    const Rect m = ed.stripState.outMeterRect;
    bool found = false;
    // Looks for a fill inside the left half of the meter whose top edge is at the level. The law
    // puts -20 dB at 40 x 0.01 = 0.4 of the track height; subtracting 100 returns the bounds to
    // content coordinates.
    for (const auto& c : rec.calls)
        if (c.kind == zvtest::DrawCall::kFill && c.bounds.x0 >= m.x - 0.5f &&
            c.bounds.x1 <= m.x + m.w / 2 + 0.5f && std::fabs(c.bounds.y0 - 100 - YOf(-20)) < 1.0f)
            found = true;
    EXPECT_TRUE(found) << "no meter fill at " << YOf(-20);
}

TEST_F(FaderTest, WideAndNarrowLayouts) {
    // The widths 434 and 433 straddle the switch between layouts, and the heights show that a
    // narrow panel drops the reduction meter when it gets too short.
    struct Case {
        float w, h;
        bool wide, reduction;
    } cases[] = {
        {434, 600, true, true},    // right - left = 250
        {433, 600, false, true},   // narrow, D >= 512
        {433, 541, false, false},  // narrow, D < 512: no reduction
        {300, 708, false, true},
    };
    for (const Case& c : cases) {
        LayoutAt(Rect{500, 45, c.w, c.h});
        // Wide puts the width knob beside the mono bass knob, narrow above it.
        EXPECT_EQ(ed.stripState.widthKnobAt[1] == ed.stripState.monoBassKnobAt[1], c.wide)
            << c.w << "x" << c.h;
        EXPECT_EQ(ed.stripState.reductionRect.w > 0, c.reduction) << c.w << "x" << c.h;
        EXPECT_EQ(ed.stripState.msRowRect.w, 0) << "simple mode has no M/S row";
        EXPECT_EQ(FindHit(Editor::kChoice, p::MidSide), nullptr);
        // Everything of the panel stays inside it.
        for (const Editor::Hit& h : ed.hits) {
            // The fader's own hit is exempt from the containment check.
            if (h.kind == Editor::kFader) continue;
            EXPECT_GE(h.r.x, 500 - 0.01f) << h.tip;
            EXPECT_LE(h.r.x + h.r.w, 500 + c.w + 0.01f) << h.tip;
            EXPECT_LE(h.r.y + h.r.h, 45 + c.h + 0.01f) << h.tip;
        }
    }
    Param(p::ExpertMode) = 1;
    LayoutAt(Rect{500, 45, 434, 600});
    EXPECT_GT(ed.stripState.msRowRect.w, 0);
    int choices = 0;
    // Each comparison adds 0 or 1, so this counts the M/S choices, which simple mode doesn't have.
    for (const Editor::Hit& h : ed.hits) choices += h.kind == Editor::kChoice && h.param == p::MidSide;
    EXPECT_EQ(choices, 3);
}

TEST_F(FaderTest, ChipPitchAndArrows) {
    Param(p::ExpertMode) = 1;
    ed.Layout();
    ed.plug2Shown = true;
    ed.moduleCount = 9;
    // The expected pitches fit (height - 102) / 9 with a ceiling of 41: 471 gives 369 / 9 = 41,
    // the tallest panel stays at 41, and 400 gives 298 / 9 = 33.11.
    const std::pair<float, float> cases[] = {{471, 41}, {800, 41}, {400, 33.1111f}};
    for (const auto& c : cases) {
        ed.hits.clear();
        ed.LayoutFader(Rect{500, 45, 300, c.first});
        EXPECT_NEAR(ed.stripState.chipRowHeight, c.second, 1e-3) << c.first;
        int chips = 0;
        const Editor::Hit* out = nullptr;
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == Editor::kChainChip) {
                ++chips;
                if (h.index == 9) out = &h;
            }
        // Nine modules yield ten chips, indices 0 to 9; the last one must sit nine full pitches
        // below the top of the list.
        EXPECT_EQ(chips, 10);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(out->r.y, ed.stripState.chipListTop + 9 * c.second, 1e-3);
    }
}

TEST_F(FaderTest, AutoGainLabelsAndCorrelationEnds) {
    ed.Layout();
    // Progress matters only while auto gain is on: zero reads as waiting, and 0.4 as measuring.
    struct Case {
        float on, progress;
        const char* label;
    } cases[] = {{0, 0, "AUTO GAIN"}, {1, 0, "WAITING"}, {1, 0.4f, "MEASURING"}};
    RecordingNvg rec;
    for (const Case& c : cases) {
        Param(p::AutoGain) = c.on;
        ed.autoGainProgress = c.progress;
        // Values far outside -1 to 1 force the marker to be clamped at an end of the meter.
        ed.correlation = c.on > 0 ? 5.0f : -5.0f;
        Draw(rec);
        EXPECT_EQ(rec.TextsNamed(c.label).size(), 1u) << c.label;
        // The correlation marker pins to the end, red below -1, green above +1.
        const Rect m = ed.stripState.stereoMeterRect;
        const float endX = 100 * 0 + (c.on > 0 ? m.x + m.w : m.x);
        bool marker = false;
        for (const auto& d : rec.calls) {
            if (d.kind != zvtest::DrawCall::kStroke ||
                std::fabs((d.bounds.x0 + d.bounds.x1) / 2 - endX) > 0.6f)
                continue;
            // The marker is taller than the meter, so strokes no higher than the meter are passed
            // over.
            if (d.bounds.H() < m.h + 1) continue;
            marker = zvtest::SameColour(d.Colour(),
                                        c.on > 0 ? zvtest::Rgba(110, 205, 100) : zvtest::Rgba(255, 90, 80));
            // Stops at the first stroke of the right colour; otherwise a later tall stroke at the
            // same x could reset the result to false.
            if (marker) break;
        }
        EXPECT_TRUE(marker) << c.label;
    }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
