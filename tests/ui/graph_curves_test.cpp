// The module graphs on the recording back-end: the compressor curve of every model and the gate
// curve against the engine's own gain computers, the filter curve against the response the
// engine's sections give, the gate's scale labels, and the compressor's dimmed and badge states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Dynamics.h"
#include "dsp/Gate.h"
#include "dsp/SettingsBuilders.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/Responses.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Opaque. Tests tell an active curve from a dimmed one by alpha alone, the dimmed one being the
// same colour at alpha 90.
const NVGcolor kGold = Rgba(255, 210, 127);

// Vertical extent of a stroke at x from its triangle strips; the middle is the stroked line
// wherever the line is not steeper than 45 degrees. NaN where the stroke does not cross x.
float StrokeYAt(const DrawCall& c, float x) {
    // The limits start crossed over, so lo > hi at the end means that no edge reached x. The NaN
    // returned then fails any EXPECT_NEAR it meets, so a missing curve cannot pass.
    float lo = 1e30f, hi = -1e30f;
    for (const auto& strip : c.paths)
        for (size_t k = 0; k + 1 < strip.size(); ++k)
            for (size_t j = k + 1; j <= k + 2 && j < strip.size(); ++j) {
                const NVGvertex &a = strip[k], &b = strip[j];
                // A positive product means that both ends lie on the same side of x. An edge with
                // equal x at both ends is left out because the interpolation would divide by zero.
                if ((a.x - x) * (b.x - x) > 0.0f || a.x == b.x) continue;
                const float y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
                lo = std::min(lo, y), hi = std::max(hi, y);
            }
    return lo <= hi ? (lo + hi) / 2.0f : NAN;
}

// Shared base of the curve tests: they set parameters, call Draw, then read the geometry back from
// the recorded calls and turn pixels into decibels with the plot's own scale. The margins in those
// conversions have to match the drawing code.
struct GraphCurvesTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void SetUp() override {
        Set("ui.view", "graph");
        Param(p::ExpertMode) = 1.0f;
    }
    // Draws one card into a recording of its own, replacing the previous one. `popped` is set
    // before Layout because Layout places the card, and the rectangles the tests read afterwards
    // belong to this last layout.
    void Draw(int id, bool large = false) {
        ed.popped = large ? id : -1;
        ed.Layout();
        ASSERT_GT(ed.modRect[id].w, 0.0f);
        ApplyLook(LookInputs{});
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawGraphModule(rec.Ctx(), id);
        rec.EndFrame();
    }
    // Strokes of a colour (alpha included) and width, in drawing order.
    std::vector<const DrawCall*> Strokes(NVGcolor colour, float width) const {
        // The pointers lead into rec.calls, so they are good only until the next frame is
        // recorded.
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - width) < 0.01f &&
                SameColour(c.Colour(), colour))
                out.push_back(&c);
        return out;
    }
    const DrawCall& OnlyStroke(NVGcolor colour, float width) const {
        const auto s = Strokes(colour, width);
        EXPECT_EQ(s.size(), 1u);
        // An empty call stands in when nothing matched, so callers can hold a reference in any
        // case. More than one match also fails the count, but the first is still returned.
        static const DrawCall none;
        return s.empty() ? none : *s[0];
    }
    // Scale labels (size 9.5) aligned at x, top to bottom.
    std::vector<std::string> TextsAlignedAt(float x, int align) const {
        // Sorted by height so that the comparison does not depend on the order in which the labels
        // are drawn.
        std::vector<const DrawnText*> t;
        for (const DrawnText& d : rec.texts)
            if (std::fabs(d.x - x) < 0.01f && d.align == align && d.size == 9.5f) t.push_back(&d);
        std::sort(t.begin(), t.end(), [](const DrawnText* a, const DrawnText* b) { return a->y < b->y; });
        std::vector<std::string> out;
        for (const DrawnText* d : t) out.push_back(d->text);
        return out;
    }
};

// ---- compressor

TEST_F(GraphCurvesTest, CompressorCurveOfEveryModelIsTheEnginesStaticGain) {
    // Each model is drawn and compared with a Compressor prepared from the same parameters, so the
    // expected values come from the engine and not from a formula repeated here.
    int models = 0;
    std::vector<float> atMinus10;
    for (int console = 0; console < kConsoleCount; ++console)
        for (int type = 0; type < kCompTypes[console].count; ++type) {
            SCOPED_TRACE(testing::Message() << "console " << console << " type " << type);
            Param(p::Console) = (float)console;
            Param(p::CompType) = (float)type;
            Param(p::CompOn) = 1.0f;
            Param(p::CompThreshold) = -32.0f;
            Param(p::CompRatio) = 4.0f;
            Param(p::CompKnee) = 8.0f;
            // The expected level below is input minus reduction with no make-up term, so automatic
            // make-up has to be off.
            Param(p::CompAutoMakeUp) = 0.0f;
            Draw(kModComp, true);
            Compressor engine;
            engine.Prepare(48000.0, MakeCompSettings(host.params(), host.GetOptions()));
            const Editor::CompGraphGeometry g = ed.CompGeo();
            ASSERT_GT(g.squareH, 300.0f);
            const DrawCall& curve = OnlyStroke(kGold, 2.2f);
            int compared = 0;
            for (int k = 0; k < 20; ++k) {
                // Takes the centres of twenty equal steps, which avoids both ends of the curve. At
                // a depth of -60 dB they run from -58.5 to -1.5 dB, and k = 16 is -10.5 dB, the
                // level kept for comparing the models.
                const float in = g.depthDb * (1.0f - (k + 0.5f) / 20.0f);
                const float want = in - engine.curve.Reduction(in);
                // Levels this close to the floor are clipped by the plot and would not match the
                // engine. The count checked after the loop allows at most two such points, so a
                // curve lying mostly on the edge cannot pass.
                if (want < g.depthDb + 0.5f) continue;  // drawn on the bottom edge
                // Input runs left to right from depthDb to 0: at -60 dB depth, -15 dB lies three
                // quarters across. The output scale runs downwards from 0 at the top of the square
                // to depthDb at its bottom.
                const float x = g.squareX + (in - g.depthDb) / -g.depthDb * g.squareW;
                const float y = StrokeYAt(curve, x);
                ASSERT_TRUE(std::isfinite(y)) << in;
                const float drawn = (y - g.squareY) / g.squareH * g.depthDb;
                EXPECT_NEAR(drawn, want, 0.1f) << "input " << in << " dB";
                ++compared;
                if (k == 16) atMinus10.push_back(drawn);
            }
            EXPECT_GE(compared, 18);
            ++models;
        }
    // Ties the per-console counts in kCompTypes to the total kCompModels, so a model added to only
    // one of them shows up here.
    EXPECT_EQ(models, kCompModels);
    // The models really shape the curve differently.
    std::sort(atMinus10.begin(), atMinus10.end());
    // Every model could match the engine and still share one curve if the type were ignored on
    // both sides. The spread between the lowest and highest output rules that out.
    EXPECT_GT(atMinus10.back() - atMinus10.front(), 3.0f);
}

TEST_F(GraphCurvesTest, CompressorOffIsDimmedOnTheDiagonalAndItsBadgeReadsZero) {
    Param(p::CompOn) = 0.0f;
    Param(p::CompThreshold) = -30.0f;
    Param(p::CompRatio) = 8.0f;
    // The history holds 6 dB of reduction although the compressor is off; a badge that still read
    // it would show "GR -6.0 dB".
    ed.graphState.compPoints.assign(100, CompPoint{-12.0f, -18.0f, 6.0f});
    Draw(kModComp, true);
    ASSERT_GT(ed.graphState.compHeaderRect.w, 0.0f);
    EXPECT_TRUE(Strokes(kGold, 2.2f).empty())
        << "the curve of a compressor that is off is drawn at full alpha";
    const DrawCall& curve = OnlyStroke(Rgba(255, 210, 127, 90), 2.2f);
    const Editor::CompGraphGeometry g = ed.CompGeo();
    // With the compressor off, output equals input in spite of the threshold and ratio set above.
    for (float in : {-50.0f, -20.0f, -5.0f}) {
        const float x = g.squareX + (in - g.depthDb) / -g.depthDb * g.squareW;
        EXPECT_NEAR((StrokeYAt(curve, x) - g.squareY) / g.squareH * g.depthDb, in, 0.1f);
    }
    EXPECT_FALSE(Strokes(col::Orange(90), 1.2f).empty()) << "threshold line not dimmed";
    EXPECT_EQ(rec.TextsNamed("GR 0.0 dB").size(), 1u);
    EXPECT_TRUE(rec.TextsNamed("GR -6.0 dB").empty());
    EXPECT_TRUE(rec.TextsNamed("KNEE 6.0 dB").empty());

    // On, the badge shows the peak of the last 0.6 s only.
    Param(p::CompOn) = 1.0f;
    ed.graphState.compPoints.assign(200, CompPoint{-12.0f, -18.0f, 9.0f});
    // The last 60 of 200 points make up the 0.6 s. Indices 140 to 199 hold 1.0 apart from 3.24 at
    // 170, which prints as -3.2, while the 9.0 in the older points would show if the window were
    // one point too long.
    for (int i = 0; i < 60; ++i) ed.graphState.compPoints[(size_t)(140 + i)].gr = i == 30 ? 3.24f : 1.0f;
    Draw(kModComp, true);
    ASSERT_EQ(rec.TextsNamed("GR -3.2 dB").size(), 1u);
    EXPECT_TRUE(SameColour(rec.TextsNamed("GR -3.2 dB")[0]->colour, Rgba(255, 90, 80)));
    EXPECT_EQ(Strokes(kGold, 2.2f).size(), 1u);
    EXPECT_FALSE(Strokes(col::Orange(217), 1.2f).empty());
}

TEST_F(GraphCurvesTest, CompressorScaleFollowsTheStoredDepth) {
    // An empty or unreadable value falls back to 60 dB, and the rest is clamped to 6..90. Labels
    // stop at the last whole step inside the range, so a depth of 45 with steps of 10 ends at -40.
    struct Case {
        const char* stored;
        float depth;
        std::vector<std::string> labels;
    } cases[] = {
        {"", -60, {"0", "-10", "-20", "-30", "-40", "-50", "-60"}},
        {"nan", -60, {"0", "-10", "-20", "-30", "-40", "-50", "-60"}},
        {"45", -45, {"0", "-10", "-20", "-30", "-40"}},
        {"3", -6, {"0", "-1", "-2", "-3", "-4", "-5", "-6"}},
        {"120", -90, {"0", "-15", "-30", "-45", "-60", "-75", "-90"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Set("ui.dbr.comp", c.stored);
        Draw(kModComp, true);
        const Editor::CompGraphGeometry g = ed.CompGeo();
        EXPECT_EQ(g.depthDb, c.depth);
        EXPECT_EQ(TextsAlignedAt(g.squareX - 17, 1), c.labels);
    }
}

// ---- gate

TEST_F(GraphCurvesTest, GateScaleLabelsByDepth) {
    // The step changes with the depth: 20 dB at the default depth of 90, 12 at 60 and 2 at 6. At
    // 90 the last label is -80, as the next step would fall outside the plot.
    struct Case {
        const char* stored;
        std::vector<std::string> labels;
    } cases[] = {
        {"", {"0", "-20", "-40", "-60", "-80"}},
        {"60", {"0", "-12", "-24", "-36", "-48", "-60"}},
        {"6", {"0", "-2", "-4", "-6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Set("ui.dbr.gate", c.stored);
        Draw(kModGate);
        const Rect& A = ed.graphState.plotRects[kModGate];
        EXPECT_EQ(TextsAlignedAt(A.x + 40 - 5, 2), c.labels);
    }
    // Checked on the last case's drawing only; the axis captions do not depend on the depth.
    EXPECT_EQ(rec.TextsNamed("OUT").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("IN dB \xE2\x86\x92").size(), 1u);
}

// The drawn output level at an input level on the gate plot.
float GateDrawn(const DrawCall& curve, const Rect& A, float D, float in) {
    // The plot lies inside A with margins of 40 left, 14 right, 10 above and 24 below. Input runs
    // from -D at the left to 0 at the right and output from 0 at the top to -D at the bottom, so
    // at D = 90 an input of -45 sits halfway across.
    const float x0 = A.x + 40, y0 = A.y + 10, pw = A.w - 54, ph = A.h - 34;
    const float y = StrokeYAt(curve, x0 + (in + D) / D * pw);
    return -(y - y0) / ph * D;
}

TEST_F(GraphCurvesTest, GateAtItsLowestThresholdDrawsTheDiagonal) {
    Param(p::GateOn) = 1.0f;
    Param(p::GateMode) = 0.0f;
    Param(p::GateThreshold) = Info(p::GateThreshold).min;
    // A range of 40 dB makes a wrongly closed gate plain to see. The inputs at -88 and -85 lie
    // below the threshold of -80 and still have to come out unchanged.
    Param(p::GateRange) = -40.0f;
    Draw(kModGate);
    const Rect& A = ed.graphState.plotRects[kModGate];
    const DrawCall& curve = OnlyStroke(kGold, 2.4f);
    for (float in : {-88.0f, -85.0f, -70.0f, -40.0f, -10.0f, -1.0f})
        EXPECT_NEAR(GateDrawn(curve, A, 90.0f, in), in, 0.5f) << in;
    // The threshold's caption fits left of the line only with room; here it goes right of it.
    const auto t = rec.TextsNamed("THRESH -80.0 dB");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->align, 0);
    EXPECT_EQ(rec.TextsNamed("CLOSED").size(), 1u);
}

TEST_F(GraphCurvesTest, GateGainBarAgreesWithItsReadout) {
    // The bar and the number have to agree on what counts as zero: gains that round to 0.0 draw no
    // bar and carry no minus sign. Reduction draws one red bar and boost one green bar.
    struct Case {
        float gain;
        const char* number;
        int red, green;  // bars in the well
    } cases[] = {
        {-0.03f, "0.0", 0, 0},  // an open gate still settling: no sliver over 0.0
        {0.02f, "0.0", 0, 0},
        {-12.0f, "-12.0", 1, 0},
        {6.0f, "6.0", 0, 1},
    };
    Param(p::GateOn) = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        // The gain is set directly, so no audio has to run to move the meter.
        ed.gateGain = c.gain;
        Draw(kModGate);
        const Rect& M = ed.gateMeterRect;
        EXPECT_EQ(rec.TextsNamed(c.number).size(), 1u);
        int red = 0, green = 0;
        for (const DrawCall& d : rec.calls) {
            // Only fills wholly within the meter's width are counted, which keeps the same reds
            // and greens elsewhere on the card out of the totals. Each comparison adds 0 or 1.
            if (d.kind != DrawCall::kFill || d.bounds.x0 < M.x || d.bounds.x1 > M.x + M.w) continue;
            red += SameColour(d.Colour(), Rgba(255, 90, 80));
            green += SameColour(d.Colour(), Rgba(110, 205, 100));
        }
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(green, c.green);
    }
}

TEST_F(GraphCurvesTest, GateCurveIsTheEnginesSettledGainInEveryMode) {
    // Covers the three modes, an upward ratio of 1 beside one of 2, and the gate switched off.
    struct Case {
        int mode;
        float threshold, range, ratio, upMax;
        bool on;
    } cases[] = {
        {0, -40, -30, 2, 12, true}, {1, -40, -40, 2, 12, true}, {1, -30, -20, 4, 12, true},
        {2, -50, -40, 2, 12, true}, {2, -50, -40, 1, 12, true}, {0, -40, -30, 2, 12, false},
    };
    // Fixes the scale at 60 dB, the depth passed to GateDrawn and used as the lower clamp below.
    Set("ui.dbr.gate", "60");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " T " << c.threshold << " on " << c.on);
        Param(p::GateOn) = c.on ? 1.0f : 0.0f;
        Param(p::GateMode) = (float)c.mode;
        Param(p::GateThreshold) = c.threshold;
        Param(p::GateRange) = c.range;
        Param(p::GateRatio) = c.ratio;
        Param(p::UpwardMax) = c.upMax;
        Draw(kModGate);
        const DrawCall& curve = OnlyStroke(Rgba(255, 210, 127, c.on ? 255 : 90), 2.4f);
        for (float in : {-57.0f, -45.0f, -35.0f, -25.0f, -8.0f}) {
            // A steady level through the engine's gate until its gain settles.
            Gate gate;
            // A new gate for each level, so that no envelope or open state carries over from the
            // one before.
            gate.Prepare(48000.0, MakeGateSettings(host.params(), true));
            const float a = std::pow(10.0f, in / 20.0f);
            float frame[2];
            // Two seconds at 48 kHz, both channels at the same constant level, after which the
            // gain is taken as settled.
            for (int i = 0; i < 96000; ++i) {
                frame[0] = frame[1] = a;
                gate.Tick(frame, 2, nullptr);
            }
            // The plot clips at its edges, so the expected level is clipped too: -45 dB with 30 dB
            // of reduction would be -75 and is drawn at -60, and a boost cannot pass 0. Off, the
            // line is the plain diagonal whatever the engine would do.
            const float settled = c.on ? std::clamp(in + gate.gainDb, -60.0f, 0.0f) : in;
            EXPECT_NEAR(GateDrawn(curve, ed.graphState.plotRects[kModGate], 60.0f, in), settled, 0.5f) << in;
        }
    }
}

// ---- filter

// The response curve's drawn level at x, and the level the response function gives there.
struct FilterProbe {
    // Turns pixels of the filter plot back into units. The plot has margins of 34 left, 14 right,
    // 10 above and 22 below, and spans +6 to -36 dB, hence the 42 in Db. Frequency is logarithmic
    // over 20 Hz to 20 kHz, so the middle of the width is about 632 Hz.
    graph::Axis a;
    explicit FilterProbe(const Rect& G) : a{G.x + 34, G.y + 10, G.w - 48, G.h - 32, -36, 6} {}
    float Db(float y) const { return 6.0f - (y - a.y) / a.h * 42.0f; }
    double Hz(float x) const { return 20.0 * std::pow(1000.0, (x - a.x) / a.w); }
};

TEST_F(GraphCurvesTest, FilterCurveIsTheDisplayedResponseOfTheEngineSections) {
    // Between them the cases use all four slope settings, with and without resonance, both filters
    // together and each one alone.
    struct Case {
        int slope;
        float hp, lp, res;
        bool hpOn, lpOn;
    } cases[] = {
        {2, 200, 5000, 0, true, true},
        {3, 60, 12000, 100, true, true},
        {0, 2, 20000, 0, true, false},
        {1, 20, 800, 60, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " hp " << c.hp << " lp " << c.lp);
        // The numbers address parameters directly: 1 switches the module, 2 and 3 are the
        // high-pass switch and frequency, 4 and 5 the same for the low-pass, 6 is the slope, and
        // 230 and 231 are the two resonances, set alike here.
        Param(1) = 1.0f;
        Param(2) = c.hpOn ? 1.0f : 0.0f;
        Param(3) = c.hp;
        Param(4) = c.lpOn ? 1.0f : 0.0f;
        Param(5) = c.lp;
        Param(6) = (float)c.slope;
        Param(230) = Param(231) = c.res;
        Draw(kModFilter);
        const FilterProbe probe(ed.graphState.plotRects[kModFilter]);
        // The expected curve is built from the same parameters as the drawn one and evaluated at
        // 48 kHz; the values are then clamped to the plot's range.
        const FilterSettings s = graph::FilterDisplaySettings(host.params(), true);
        const DrawCall& curve = OnlyStroke(kGold, 2.2f);
        for (int i = 1; i < 20; ++i) {
            const float x = probe.a.x + probe.a.w * (float)i / 20.0f;
            const double want =
                std::clamp(20.0 * std::log10(graph::FilterResponse(s, probe.Hz(x), 48000.0)), -36.0, 6.0);
            // Where the curve is steep its stroke is taller than wide; compare on the flatter parts.
            const double slope = 20.0 * std::log10(graph::FilterResponse(s, probe.Hz(x + 1), 48000.0) /
                                                   graph::FilterResponse(s, probe.Hz(x - 1), 48000.0));
            // The slope is the change over two pixels, from x - 1 to x + 1, so the limit is 0.4 dB
            // a pixel.
            if (std::fabs(slope) > 0.8) continue;
            EXPECT_NEAR(probe.Db(StrokeYAt(curve, x)), want, 0.15) << probe.Hz(x) << " Hz";
        }
    }
}

TEST_F(GraphCurvesTest, FilterOffPreviewsAndDimming) {
    Param(1) = 1.0f;
    Param(2) = Param(4) = 0.0f;  // both filters off: flat, with two dotted previews
    Param(3) = 120.0f;
    Param(5) = 6000.0f;
    Draw(kModFilter);
    const FilterProbe probe(ed.graphState.plotRects[kModFilter]);
    const DrawCall& flat = OnlyStroke(kGold, 2.2f);
    for (float t : {0.1f, 0.5f, 0.9f})
        EXPECT_NEAR(probe.Db(StrokeYAt(flat, probe.a.x + t * probe.a.w)), 0.0f, 0.05f);
    const auto dots = Strokes(Rgba(140, 143, 149, 115), 1.0f);
    int low = 0, high = 0;
    for (const DrawCall* d : dots) {
        // Dashes near 0 dB are passed over because both previews run almost flat there. The rest
        // are sorted by the 120 Hz corner: those ending before it belong to the high-pass, the
        // others are counted for the low-pass.
        if (probe.Db((d->bounds.y0 + d->bounds.y1) / 2) > -1.0f) continue;
        (d->bounds.x1 < probe.a.X(120.0) ? low : high) += 1;
    }
    EXPECT_GT(low, 5) << "no dotted high-pass preview below its corner";
    EXPECT_GT(high, 5) << "no dotted low-pass preview above its corner";
    // The first three bytes are the minus sign U+2212 in UTF-8. The literal is split because a hex
    // escape takes in all hex digits that follow, and the 3 would otherwise become part of the
    // last byte.
    EXPECT_EQ(rec.TextsNamed("\xE2\x88\x92"
                             "3 dB")
                  .size(),
              1u);

    // The module off keeps the shape, dimmed; a filter switched on leaves no preview of itself.
    Param(1) = 0.0f;
    Param(2) = 1.0f;
    Draw(kModFilter);
    EXPECT_TRUE(Strokes(kGold, 2.2f).empty());
    const DrawCall& dim = OnlyStroke(Rgba(255, 210, 127, 90), 2.2f);
    // The high-pass corner is still 120 Hz, so 40 Hz lies well down its slope; a flat line at 0 dB
    // would mean that the shape was lost with the module off.
    EXPECT_LT(probe.Db(StrokeYAt(dim, probe.a.X(40.0))), -12.0f);
    for (const DrawCall* d : Strokes(Rgba(140, 143, 149, 115), 1.0f))
        if (probe.Db((d->bounds.y0 + d->bounds.y1) / 2) < -1.0f) {
            // Only the low-pass with its 6 kHz corner may still have a preview, so what is left of
            // the dots far below 0 dB has to lie in the upper range.
            EXPECT_GT(d->bounds.x0, probe.a.X(1000.0));
        }
    bool whiteFill = false;
    for (const DrawCall& c : rec.calls)
        whiteFill |= c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(255, 255, 255, 8));
    EXPECT_TRUE(whiteFill);

    // A 6 dB/oct high-pass below 5 Hz is drawn as at 5 Hz, and deep cuts sit on the bottom edge.
    Param(1) = 1.0f;
    Param(6) = 0.0f;
    Param(3) = 1.0f;
    Draw(kModFilter);
    const DrawCall& low6 = OnlyStroke(kGold, 2.2f);
    FilterSettings at5 = graph::FilterDisplaySettings(host.params(), true);
    // The low-pass is switched off in the parameters, so the expected response leaves it out as
    // well.
    at5.hpfHz = 5.0f;
    at5.lpfOn = false;
    // One pixel in from the left, close to 20 Hz, is where the limit shows best. A first-order
    // corner at 5 Hz gives about -0.26 dB there and one at 1 Hz about -0.01 dB, a gap wider than
    // the tolerance of 0.15.
    const float x20 = probe.a.x + 1.0f;
    EXPECT_NEAR(probe.Db(StrokeYAt(low6, x20)),
                20.0 * std::log10(graph::FilterResponse(at5, probe.Hz(x20), 48000.0)), 0.15);
    Param(6) = 3.0f;
    Param(3) = 2000.0f;
    Draw(kModFilter);
    const DrawCall& deep = OnlyStroke(kGold, 2.2f);
    // Near 20 Hz the steepest slope setting with a 2 kHz corner is far below -36 dB, so the line
    // has to rest on the edge and not leave the plot.
    EXPECT_NEAR(probe.Db(StrokeYAt(deep, probe.a.x + 2.0f)), -36.0f, 0.05f);
}

TEST_F(GraphCurvesTest, FilterDrawsTheAnalyzerUnderItsResponseOnlyWithData) {
    Param(1) = Param(2) = Param(4) = 1.0f;
    // Between the graph's background and the response's fill, every gradient paint is the
    // spectrum's.
    auto spectrumCalls = [&]() {
        const Rect& G = ed.graphState.plotRects[kModFilter];
        // Draw order marks the limits: the first background fill as wide as the plot, and the last
        // fill in the response's colour. Drawing the spectrum outside this span would leave the
        // list empty.
        int back = -1, responseFill = -1;
        for (const DrawCall& c : rec.calls) {
            if (back < 0 && c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(18, 19, 22)) &&
                std::fabs(c.bounds.x0 - G.x) < 1.0f && std::fabs(c.bounds.W() - G.w) < 1.0f)
                back = c.index;
            if (c.kind == DrawCall::kFill && SameColour(c.Colour(), col::Orange(26))) responseFill = c.index;
        }
        EXPECT_GE(back, 0);
        EXPECT_GT(responseFill, back);
        // A flat paint has equal inner and outer colours, so the comparison drops grid lines and
        // other plain drawing between the two marks.
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.index > back && c.index < responseFill &&
                !SameColour(c.paint.innerColor, c.paint.outerColor))
                out.push_back(&c);
        return out;
    };

    Draw(kModFilter);
    EXPECT_TRUE(spectrumCalls().empty()) << "a spectrum without data";

    // The spectrum is filled by hand with flat data, so no audio or tick is needed. Peak and
    // average values are present too, which means that their absence from the drawing below is the
    // graph's choice and not for want of data.
    for (auto& v : ed.graphState.spectrum.level) v.assign(120, -30.0f);
    ed.graphState.spectrum.peak.assign(120, -6.0f);
    ed.graphState.spectrum.averageDb.assign(120, -20.0f);
    ed.graphState.spectrum.floorDb = -41.34;
    Set("ui.ana.avg", "2");
    Draw(kModFilter);
    const FilterProbe probe(ed.graphState.plotRects[kModFilter]);
    const auto spectrum = spectrumCalls();
    ASSERT_FALSE(spectrum.empty());
    bool fill = false, line = false;
    for (const DrawCall* c : spectrum) {
        fill |= c->kind == DrawCall::kFill;
        line |= c->kind == DrawCall::kStroke;
        // Kept inside the plot and faded to 0.55 of the EQ graph's strength.
        ASSERT_TRUE(c->HasScissor());
        const zvtest::Box clip = c->ScissorBox();
        EXPECT_GE(clip.x0, probe.a.x - 0.01f);
        EXPECT_GE(clip.y0, probe.a.y - 0.01f);
        EXPECT_LE(clip.x1, probe.a.x + probe.a.w + 0.01f);
        EXPECT_LE(clip.y1, probe.a.y + probe.a.h + 0.01f);
        EXPECT_LE(std::max(c->paint.innerColor.a, c->paint.outerColor.a), 0.551f);
    }
    EXPECT_TRUE(fill && line);
    // No peak hold, no average veil, whatever the EQ graph's analyzer settings say.
    for (const DrawCall& c : rec.calls) {
        EXPECT_FALSE(c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 10.0f) < 0.01f) << "peak glow";
        // The alpha is 175 scaled to 55 percent in integers, 96: the veil as it would look at this
        // graph's reduced strength.
        EXPECT_FALSE(c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(16, 17, 20, 175 * 55 / 100)))
            << "average veil";
    }
    // The traces follow the data: 30 dB down on the -84..+6 range of the plot.
    const DrawCall* body = nullptr;
    // The trace is recognised by its width of 1.5; if several strokes have it, the last one drawn
    // is taken.
    for (const DrawCall* c : spectrum)
        if (c->kind == DrawCall::kStroke && std::fabs(c->strokeWidth - 1.5f) < 0.01f) body = c;
    ASSERT_NE(body, nullptr);
    // -30 dB is 36 dB below the top of a range 90 dB high, so the line lies at 0.4 of the plot's
    // height. This scale is the spectrum's own and differs from the response's +6 to -36. The data
    // is flat, so one x is enough.
    const float want = probe.a.y + 36.0f / 90.0f * probe.a.h;
    EXPECT_NEAR(StrokeYAt(*body, probe.a.x + probe.a.w / 2), want, 1.0f);
}

// ---- saturation

TEST_F(GraphCurvesTest, SaturationCurveKeepsMinus18dBfsAndMixZeroIsStraight) {
    // Two driven cases use types 2 and 3, one has the module off, and one has full drive settings
    // but a mix of 0.
    struct Case {
        int type;
        float drive, mix;
        bool on;
    } cases[] = {{2, 24, 100, true}, {3, 18, 100, true}, {0, 6, 100, false}, {1, 20, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " drive " << c.drive << " mix " << c.mix);
        // 76 switches the module, 77 is the type, 78 the drive and 79 the mix.
        Param(76) = c.on ? 1.0f : 0.0f;
        Param(77) = (float)c.type;
        Param(78) = c.drive;
        Param(79) = c.mix;
        Draw(kModSat);
        const Rect& G = ed.graphState.plotRects[kModSat];
        const float px = G.x + 8, pw = G.w - 16, ph = G.h - 16, cy = G.y + 8 + ph / 2;
        const DrawCall& curve = OnlyStroke(c.on ? col::Orange() : col::Faint(), 2.0f);
        // Input u runs from -1 at the left to 1 at the right, and output is measured from the
        // centre line, with the top edge standing for 1.25. A curve a quarter of the plot's height
        // above the centre thus reads 0.625.
        auto out = [&](float u) { return (cy - StrokeYAt(curve, px + (u + 1) / 2 * pw)) / (ph / 2) * 1.25f; };
        if (c.mix == 0) {
            for (float u : {-0.8f, -0.3f, 0.2f, 0.7f}) EXPECT_NEAR(out(u), u, 0.02f) << u;
        } else {
            // A -18 dBFS peak comes out at -18 dBFS whatever the drive; loud input is flattened.
            EXPECT_NEAR(out(0.125f), 0.125893f, 0.02f);
            EXPECT_NEAR(out(-0.125f), -0.125893f, 0.02f);
            if (c.type >= 2) {
                // Checked for types 2 and 3 only, which are driven by 24 and 18 here. An input of
                // 0.9 has to come out below a third of that.
                EXPECT_LT(out(0.9f), 0.3f);
            }
        }
    }
}

// ---- card frame

// The cards carry the strip view's mid/side badge, clear of their dB-range boxes.
TEST_F(GraphCurvesTest, CardsShowWhichSideOfAMidSideStripIsEdited) {
    Param(p::MidSide) = 1.0f;
    for (int id : {kModFilter, kModComp, kModGate, kModEq, kModSat}) {
        for (bool side : {false, true}) {
            SCOPED_TRACE(testing::Message() << "card " << id << (side ? " side" : " mid"));
            ed.sideShown = side;
            Draw(id);
            // Either the full word or its initial is accepted, since a narrow title bar may have
            // room for the initial only. If several texts match, the last one drawn is used.
            const DrawnText* badge = nullptr;
            for (const DrawnText& t : rec.texts)
                if (t.text == (side ? "SIDE" : "MID") || t.text == (side ? "S" : "M")) badge = &t;
            ASSERT_NE(badge, nullptr);
            EXPECT_LT(badge->y, ed.modRect[id].y + 32);  // in the title bar
            const Rect& box = ed.graphState.rangeBoxes[id];
            if (box.w > 0) {
                // The badge's x is its centre, so half the width is taken off to get its left
                // edge. Cards without a range box have a width of 0 and skip this.
                EXPECT_GT(badge->x - badge->width / 2, box.x + box.w) << "over the dB box";
            }
            // Nor under a button of the title bar (the compressor's sidechain button among them).
            for (const auto& h : ed.hits)
                if (!h.layer && h.r.y >= ed.modRect[id].y && h.r.y < ed.modRect[id].y + 32 &&
                    h.r.x >= ed.modRect[id].x && h.r.x < ed.modRect[id].x + ed.modRect[id].w &&
                    h.kind != Editor::kCardMove && h.kind != Editor::kDbRange) {
                    // Two spans overlap when each begins before the other ends. Range boxes are
                    // not tested here because the check above already requires the badge to be
                    // clear of them.
                    EXPECT_FALSE(badge->x + badge->width / 2 > h.r.x && badge->x - badge->width / 2 < h.r.x + h.r.w)
                        << "under the title bar hit of kind " << h.kind;
                }
        }
    }
    // With the strip no longer in mid/side mode the badge has to go; with sideShown false its full
    // label would be MID.
    ed.sideShown = false;
    Param(p::MidSide) = 0.0f;
    Draw(kModEq);
    for (const DrawnText& t : rec.texts) EXPECT_NE(t.text, "MID");
}

// One open-large button per card, drawn once: the expand icon in the graph view (four strokes
// of one path), the back arrow (two) on the card shown large.
TEST_F(GraphCurvesTest, OpenLargeButtonIsDrawnOnceAndReadsBackInTheLargeView) {
    for (int id : {kModFilter, kModComp, kModGate, kModEq, kModSat, kModDeEsser}) {
        for (bool large : {false, true}) {
            SCOPED_TRACE(testing::Message() << "card " << id << (large ? " large" : ""));
            // Repeats the steps of Draw by hand because the generic hit drawing has to be in the
            // same recording. If both passes drew the button, the icon count below would be 2.
            ed.popped = large ? id : -1;
            ed.Layout();
            const Editor::Hit* button = nullptr;
            // Layout creates the hits, so the button is looked up after it and before anything is
            // drawn.
            for (const auto& h : ed.hits)
                if (h.kind == Editor::kOpenLarge && h.index == id && !h.layer) button = &h;
            ASSERT_NE(button, nullptr);
            ApplyLook(LookInputs{});
            rec.BeginFrame(ed.width, ed.contentHeight + 100);
            ed.DrawGraphModule(rec.Ctx(), id);
            ed.DrawHitsGeneric(rec.Ctx());
            rec.EndFrame();
            const zvtest::Box in{button->r.x, button->r.y, button->r.x + button->r.w,
                                 button->r.y + button->r.h};
            std::vector<const DrawCall*> icons;
            // Icons are recognised by a stroke 1.4 wide lying inside the button. The bounds are
            // drawn in by 1 pixel on each side, since the stroke's own thickness can reach
            // slightly over the button's edge.
            for (const DrawCall& c : rec.calls)
                if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 1.4f) < 0.01f &&
                    in.Contains(c.bounds.x0 + 1, c.bounds.y0 + 1) && in.Contains(c.bounds.x1 - 1, c.bounds.y1 - 1))
                    icons.push_back(&c);
            ASSERT_EQ(icons.size(), 1u);
            EXPECT_EQ(icons[0]->paths.size(), large ? 2u : 4u);
        }
    }
}

// The card plate is the strip view's plate: the modern panel of radius 8 over the whole card,
// and nothing at all on a console surface, where the unit plate stands behind every card.
TEST_F(GraphCurvesTest, CardPlateIsTheStripViewsPlate) {
    Param(p::Console) = 0.0f;
    Draw(kModGate);
    // Taken as a copy, because Layout runs again further down while this rectangle is still
    // needed.
    const Rect r = ed.modRect[kModGate];
    // A second recorder holds the bare panel, drawn with the same look, frame size and rectangle,
    // so its vertices can be compared one by one with the card's.
    RecordingNvg panel(false, false);
    ApplyLook(LookInputs{});
    panel.BeginFrame(ed.width, ed.contentHeight + 100);
    Panel(panel.Ctx(), r, 8);
    panel.EndFrame();
    // The panel has to be the first thing the card draws; what follows it is the card's content
    // and is not compared.
    ASSERT_GE(rec.calls.size(), panel.calls.size());
    for (size_t i = 0; i < panel.calls.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawCall &a = rec.calls[i], &b = panel.calls[i];
        EXPECT_EQ(a.kind, b.kind);
        // Sizes are asserted before the vertices are read, since the loops index both recordings
        // with the same counters.
        ASSERT_EQ(a.paths.size(), b.paths.size());
        for (size_t k = 0; k < a.paths.size(); ++k) {
            ASSERT_EQ(a.paths[k].size(), b.paths[k].size());
            for (size_t v = 0; v < a.paths[k].size(); ++v) {
                EXPECT_NEAR(a.paths[k][v].x, b.paths[k][v].x, 1e-3f);
                EXPECT_NEAR(a.paths[k][v].y, b.paths[k][v].y, 1e-3f);
            }
        }
    }

    // A desk's surface: the unit plate only.
    Param(p::Console) = 2.0f;
    Set("ui.desk.skin", "1");
    ed.Layout();
    ASSERT_NE(ed.skinKind, 0);
    ApplyLook(LookInputs{});
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawUnitPlate(rec.Ctx());
    // Calls before this index belong to the unit plate, which may well cover the card; only those
    // after it are the card's own.
    const size_t unit = rec.calls.size();
    ed.DrawGraphModule(rec.Ctx(), kModGate);
    rec.EndFrame();
    ed.stripState.noPlates = false;
    const zvtest::Box card{r.x, r.y, r.x + r.w, r.y + r.h};
    for (size_t i = unit; i < rec.calls.size(); ++i) {
        const zvtest::Box& b = rec.calls[i].bounds;
        // A plate is a call whose bounds reach all four edges of the card to within 1 pixel.
        // Smaller fills and strokes, such as the plot's background, are allowed.
        EXPECT_FALSE(b.x0 <= card.x0 + 1 && b.x1 >= card.x1 - 1 && b.y0 <= card.y0 + 1 && b.y1 >= card.y1 - 1)
            << "a plate of the card's own, call " << i;
    }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
