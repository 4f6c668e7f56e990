// The EQ graph on the recording back-end: the drawn curves against the engine's own sections,
// clamping and the handles outside the plot, the filter's dashed cut, the listen overlay, the
// gain labels, the dynamic overlay, the band box's link and dynamic group, and the readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Eq.h"
#include "dsp/ResShelf.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/graph/EqGraph.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// SummedStroke matches only the red and green of this colour, so the dimmed curve of a
// switched-off EQ is found as well.
const NVGcolor kSummed = Rgba(255, 210, 127);
const NVGcolor kBandColours[4] = {Rgba(255, 190, 70), Rgba(110, 205, 100), Rgba(90, 170, 245),
                                  Rgba(205, 125, 235)};

// One engine section, learnt by running its processing step from unit states and a unit input,
// evaluated on the unit circle.
double SectionMagnitude(const SvfCoefs& k, double f, double rate) {
    // A section is linear, so three runs give its whole state-space form: next state = A * state +
    // B * input, output = C * state + D * input. Runs 0 and 1 start with one integrator at 1 and
    // no input, which gives a column of A and an entry of C each. Run 2 starts from rest with
    // input 1 and gives B and D.
    double A[2][2], B[2], C[2], D = 0;
    for (int j = 0; j < 3; ++j) {
        Svf s;
        s.ic1 = j == 0 ? 1.0f : 0.0f;
        s.ic2 = j == 1 ? 1.0f : 0.0f;
        const float y = s.Process(j == 2 ? 1.0f : 0.0f, k);
        if (j < 2) {
            A[0][j] = s.ic1, A[1][j] = s.ic2, C[j] = y;
        } else {
            B[0] = s.ic1, B[1] = s.ic2, D = y;
        }
    }
    // The point on the unit circle for f: a quarter of the rate, for example, gives an angle of pi
    // / 2 and z = i.
    const cd z = std::polar(1.0, 2.0 * kPi * f / rate);
    // The four entries of z * I - A, inverted below by the 2 x 2 rule to solve (z * I - A) * v = B
    // for the two states.
    const cd a = z - A[0][0], b = -A[0][1], c = -A[1][0], d = z - A[1][1];
    const cd det = a * d - b * c;
    const cd v0 = (d * B[0] - b * B[1]) / det, v1 = (-c * B[0] + a * B[1]) / det;
    // The transfer function is C * v + D. Its absolute value is a linear gain, not yet decibels.
    return std::abs(C[0] * v0 + C[1] * v1 + D);
}

// The engine's band b (or all bands that are on, b = -1) in dB.
double EngineDb(const EqModule& eq, const EqSettings& s, int b, double f, double rate) {
    // Sections run in series, so their linear magnitudes multiply. With no band on, the product
    // stays 1 and the result is 0 dB.
    double m = 1.0;
    for (int i = 0; i < 4; ++i) {
        // Asking for a single band ignores its on switch, so a caller must put in 0 dB itself for
        // a band that is off. Only the sum (b = -1) leaves such bands out.
        if (b >= 0 ? i != b : !s.band[i].on) continue;
        m *= SectionMagnitude(eq.mainCoefs[0][i], f, rate);
        // A band may need more than its main section, and extraCount says how many of the extra
        // ones are in use. Leaving these out would make the reference differ from the engine.
        for (int e = 0; e < eq.extraCount[i]; ++e) m *= SectionMagnitude(eq.extraCoefs[0][i][e], f, rate);
    }
    return 20.0 * std::log10(m);
}

// Fixture with the EQ alone in the large view, switched on and in expert mode. Tests change
// parameters or settings, call Draw, then search the recorded calls and texts. The finders return
// pointers into the current recording, so fetch them again after each Draw.
struct EqGraphTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void SetUp() override {
        Set("ui.view", "graph");
        Set("ui.pop.3", "1024 560");
        ed.popped = kModEq;
        Param(p::EqOn) = 1;
        Param(p::ExpertMode) = 1;
    }
    // Layout has to come first because the plot's rectangle, and with it the axis, is its result.
    // The ASSERT leaves only this helper, not the calling test. With fields set, the field pass is
    // drawn on top into the same frame.
    void Draw(bool fields = false) {
        ed.Layout();
        ASSERT_GT(ed.graphState.plotRects[kModEq].w, 0);
        ApplyLook(LookInputs{});
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawGraphEq(rec.Ctx());
        if (fields) ed.DrawFields(rec.Ctx());
        rec.EndFrame();
    }
    graph::Axis A() { return ed.EqAxis(); }
    float G() { return ed.DbRange(kModEq); }
    // Inverse of the plot's vertical scale: the middle is 0 dB and the top edge is +G(). On a 300
    // px plot at 24 dB, a point 75 px above the middle reads 75 / 150 * 24 = 12 dB.
    double DbAt(float y) { return (A().y + A().h / 2 - y) / (A().h / 2) * G(); }
    // Finds the summed curve by its 2.4 px width as well as its colour; null when the frame has
    // none.
    const DrawCall* SummedStroke() const {
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 2.4f) < 0.01f &&
                std::fabs(c.Colour().r - kSummed.r) < 0.01f && std::fabs(c.Colour().g - kSummed.g) < 0.01f)
                return &c;
        return nullptr;
    }
    // Points of a stroke's centre line: every two consecutive strip vertices one width apart lie
    // either side of a path point, at its ends and its joins.
    static std::vector<NVGvertex> CentrePoints(const DrawCall& c) {
        std::vector<NVGvertex> out;
        for (const auto& p : c.paths)
            for (size_t i = 0; i + 1 < p.size(); ++i) {
                const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
                // Keeps only pairs that lie straight across the line. At a width of 2.4 px, the
                // diagonal to a path point 1 px further on is sqrt(5.76 + 1) = 2.6 px long and is
                // dropped. A join can yield the same path point more than once, which does no harm
                // to a check made point by point.
                if (std::fabs(std::sqrt(dx * dx + dy * dy) - c.strokeWidth) > 0.002f) continue;
                NVGvertex m = p[i];
                m.x = (p[i].x + p[i + 1].x) / 2;
                m.y = (p[i].y + p[i + 1].y) / 2;
                out.push_back(m);
            }
        return out;
    }
    // The band area fill of band b: its outline without the two closing corners.
    const DrawCall* BandFill(int b) const {
        // The selected band is filled with alpha 46 and the others with 20, so selectedBand must
        // still be what it was when the frame was drawn. The first match is returned, null if
        // there is none.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && !c.Textured() &&
                SameColour(Rgba((int)(kBandColours[b].r * 255), (int)(kBandColours[b].g * 255),
                                (int)(kBandColours[b].b * 255), b == ed.graphState.selectedBand ? 46 : 20),
                           c.Colour()))
                return &c;
        return nullptr;
    }
    std::vector<const DrawnText*> TextsIn(const Rect& r) const {
        std::vector<const DrawnText*> out;
        for (const DrawnText& t : rec.texts)
            if (t.devX >= r.x && t.devX <= r.x + r.w && t.devY >= r.y && t.devY <= r.y + r.h)
                out.push_back(&t);
        return out;
    }
    int StrokesColoured(NVGcolor c) const {
        int n = 0;
        for (const DrawCall& d : rec.calls) n += d.kind == DrawCall::kStroke && SameColour(d.Colour(), c);
        return n;
    }
    Strip& TheStrip() { return host.GetStrip(); }
};

TEST_F(EqGraphTest, AllBandsOffDrawFlatAtZeroInTheSummedColour) {
    for (int b = 0; b < 4; ++b) {
        // Each band's parameters lie 6 apart: 27 is the on switch of band 0, 28 its shelf, 29 its
        // frequency, 30 its gain. The gains set here are 9, 4, -1 and -6 dB, so a band drawn
        // despite being off would bend the line.
        Param(27 + 6 * b) = 0;
        Param(30 + 6 * b) = 9.0f - 5 * b;
    }
    Draw();
    const DrawCall* s = SummedStroke();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(SameColour(s->Colour(), kSummed));
    const float y0 = A().y + A().h / 2;
    // The bounds take in the stroke's width, so a flat line at 0 dB reaches half of 2.4 px to
    // either side.
    EXPECT_NEAR(s->bounds.y0, y0 - 1.2f, 0.01f);
    EXPECT_NEAR(s->bounds.y1, y0 + 1.2f, 0.01f);
    EXPECT_NEAR(s->bounds.x0, A().x, 0.01f);
    EXPECT_NEAR(s->bounds.x1, A().x + A().w, 0.01f);
    for (int b = 0; b < 4; ++b) {
        const DrawCall* f = BandFill(b);
        ASSERT_NE(f, nullptr) << b;
        // The curve and the closing corners both lie on the 0 dB line, so the fill exists but has
        // no height.
        EXPECT_NEAR(f->bounds.H(), 0.0f, 0.01f) << b;
    }
    // EQ switched off: the same line, dimmed.
    Param(p::EqOn) = 0;
    Draw();
    ASSERT_NE(SummedStroke(), nullptr);
    EXPECT_TRUE(SameColour(SummedStroke()->Colour(), Rgba(255, 210, 127, 90)));
}

TEST_F(EqGraphTest, CurvesAreTheEnginesWithinAHundredthOfADecibel) {
    struct Case {
        bool expert;
        int console;
        float gains[4];
        int types[4];
        bool shelves[2];
        bool on[4];
        double rate;
    } cases[] = {
        {false, 0, {4, -6, 3, 8}, {0, 0, 0, 0}, {false, false}, {true, true, true, true}, 48000},
        {false, 0, {-9, 2, -4, -3}, {0, 0, 0, 0}, {true, true}, {true, false, true, true}, 44100},
        {true, 0, {6, -5, 7, 9}, {1, 2, 3, 1}, {true, true}, {true, true, true, true}, 48000},
        {true, 1, {-7, 6, -8, -6}, {1, 0, 2, 0}, {true, false}, {true, true, true, true}, 96000},
        {true, 4, {10, -3, 5, 4}, {0, 3, 0, 1}, {true, true}, {true, true, false, true}, 192000},
    };
    // The widest scale the EQ accepts, so that as little as possible of the summed curves is
    // clamped and has to be skipped below.
    Set("ui.dbr.eq", "24");
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << "case " << k);
        Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        // The editor's flag, the parameter and the argument to MakeEqSettings must agree, or the
        // drawn curve and the reference would be built for different modes.
        ed.expert = c.expert;
        Param(83) = (float)c.console;
        for (int b = 0; b < 4; ++b) {
            Param(27 + 6 * b) = c.on[b] ? 1.0f : 0.0f;
            Param(30 + 6 * b) = c.gains[b];
            Param(223 + b) = (float)c.types[b];
        }
        // Parameters 28 and 46 (28 + 6 * 3) are the shelf switches of the lowest and highest
        // bands; the table varies only these two.
        Param(28) = c.shelves[0] ? 1.0f : 0.0f;
        Param(46) = c.shelves[1] ? 1.0f : 0.0f;
        // Set before drawing, since the reference engine is prepared for the same rate and the
        // curves near the top of the range depend on it.
        TheStrip().publishedRate.store(c.rate);
        Draw();
        // The reference gets its settings from the values the editor shows, through the builder in
        // dsp/SettingsBuilders.h. A difference found below therefore lies in the curve, not in the
        // way parameters were read.
        const EqSettings s = MakeEqSettings(ed.ViewValues(), c.expert, -1);
        EqModule eq;
        eq.Prepare(c.rate, s);
        const DrawCall* sum = SummedStroke();
        ASSERT_NE(sum, nullptr);
        const std::vector<NVGvertex> pts = CentrePoints(*sum);
        // Asks for about one point in every two pixels at least, so a coarse curve with a few
        // correct points does not pass.
        ASSERT_GT(pts.size(), (size_t)(A().w / 2 - 4));
        int checked = 0;
        for (const NVGvertex& v : pts) {
            const double want = EngineDb(eq, s, -1, graph::EqColumnHz(A(), v.x), c.rate);
            // A clamped point sits at exactly the edge value whatever the engine gives, so it
            // can't be compared. The limit here is 24 - 0.1 = 23.9 dB.
            if (std::fabs(want) > G() - 0.1) continue;  // clamped at the plot's edge
            ASSERT_NEAR(DbAt(v.y), want, 0.01) << v.x;
            ++checked;
        }
        // Keeps the loop from passing because nearly every point was skipped.
        EXPECT_GT(checked, 100);
        for (int b = 0; b < 4; ++b) {
            const DrawCall* f = BandFill(b);
            ASSERT_NE(f, nullptr);
            ASSERT_FALSE(f->paths.empty());
            const auto& outline = f->paths[0];
            ASSERT_GT(outline.size(), 100u);
            for (const NVGvertex& v : outline) {
                // False only for NaN, which is unequal to itself; such vertices carry no position
                // to compare.
                if (!(v.y == v.y)) continue;
                // EngineDb doesn't look at the on switch of a single band, so the flat line of a
                // band that is off is supplied here. There is no skip for clamped points: the
                // largest single gain in the table is 10 dB on a 24 dB scale.
                const double want = c.on[b] ? EngineDb(eq, s, b, graph::EqColumnHz(A(), v.x), c.rate) : 0.0;
                // The closing corners lie on the 0 dB line at the plot's ends.
                if (std::fabs(DbAt(v.y)) < 1e-4 && (v.x <= A().x + 0.01f || v.x >= A().x + A().w - 0.01f))
                    continue;
                ASSERT_NEAR(DbAt(v.y), want, 0.01) << "band " << b << " at " << v.x;
            }
        }
    }
}

TEST_F(EqGraphTest, BigBoostOnASmallScaleIsCutAtTheTopWhileItsHandleStandsAbove) {
    Set("ui.dbr.eq", "3");
    Param(48) = 15;  // HIGH +15 dB
    Draw();
    const DrawCall* s = SummedStroke();
    ASSERT_NE(s, nullptr);
    // The centre line stops at the plot's top edge and half the stroke's width stands above it.
    // The fill checked next has no stroke and ends exactly at the edge.
    EXPECT_NEAR(s->bounds.y0, A().y - 1.2f, 0.05f);
    const DrawCall* f = BandFill(3);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->bounds.y0, A().y, 0.01f);
    // The handle: a circle centred at y(15) = 2.5 plot heights above the middle.
    const float hy = A().y + A().h / 2 - 5.0f * A().h / 2, hx = A().X(Param(47));
    // The handle isn't clamped as the curve is: 15 dB on a 3 dB scale is 5 half heights up. Any
    // fill centred there within half a pixel counts.
    bool found = false;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill && std::fabs((c.bounds.y0 + c.bounds.y1) / 2 - hy) < 0.5f &&
            std::fabs((c.bounds.x0 + c.bounds.x1) / 2 - hx) < 0.5f)
            found = true;
    EXPECT_TRUE(found) << "no handle at y " << hy;
    EXPECT_LT(hy, A().y);
}

TEST_F(EqGraphTest, GainLabelsFollowTheScale) {
    struct Case {
        const char* range;
        std::vector<std::string> labels;
    } cases[] = {
        {"18", {"+12", "+6", "0", "-6", "-12"}},
        {"24", {"+20", "+10", "0", "-10", "-20"}},
        {"3", {"+2", "+1", "0", "-1", "-2"}},
        {"12", {"+10", "+5", "0", "-5", "-10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Set("ui.dbr.eq", c.range);
        Draw();
        std::vector<std::string> got;
        // Picks the scale's labels by face, alignment and their place 6 px left of the plot. They
        // are collected in drawing order, so the comparison also fixes that they run from the
        // highest gain down.
        for (const DrawnText& t : rec.texts)
            if (t.face == "Rajdhani" && t.align == 2 && std::fabs(t.x - (A().x - 6)) < 0.01f)
                got.push_back(t.text);
        EXPECT_EQ(got, c.labels);
        const auto zero = rec.TextsNamed("0");
        ASSERT_FALSE(zero.empty());
        EXPECT_NEAR(zero.back()->y, A().y + A().h / 2, 0.01f);
    }
}

TEST_F(EqGraphTest, FilterCurveIsDashedOnlyWithACutAndLeavesThePlot) {
    const NVGcolor dash = Rgba(214, 216, 220, 128);
    // Parameter 1 stays on and the two cuts, 2 and 4, are off. The missing dashes are thus due to
    // the cuts, not to the filter as a whole being off.
    Param(1) = 1;
    Param(2) = 0;
    Param(4) = 0;
    Draw();
    EXPECT_EQ(StrokesColoured(dash), 0);
    Param(2) = 1;
    Param(3) = 800;
    Param(6) = 3;  // 48 dB/oct
    Draw();
    int dashes = 0;
    // y grows downwards, so the lowest point on screen is the largest y1.
    float lowest = -1e9f;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kStroke && SameColour(c.Colour(), dash)) {
            ++dashes;
            lowest = std::max(lowest, c.bounds.y1);
            // The curve is drawn on past the plot's bottom, and only the scissor keeps that part
            // from showing.
            ASSERT_TRUE(c.HasScissor());
            EXPECT_NEAR(c.ScissorBox().y1, A().y + A().h, 0.01f);
        }
    const int n = graph::EqColumns(A());
    // Each dash is a stroke of its own. The n columns have n + 1 points, and a dash starts at
    // every fourth one that still has a successor: n = 100 gives 99 / 4 + 1 = 25 dashes, starting
    // at points 0 to 96.
    EXPECT_EQ(dashes, (n + 1 - 2) / 4 + 1);
    // 4 dB below the plot (plus half the width).
    EXPECT_NEAR(lowest, graph::EqGainY(A(), G(), -G() - 4), 0.7f);
}

TEST_F(EqGraphTest, ListenOverlayDarkensAndCaptionStaysClearOfTheEnds) {
    // 20 Hz lies so near the left end that the caption is held at 120 px from it.
    for (float hz : {20.0f, 350.0f}) {
        SCOPED_TRACE(hz);
        Param(35) = hz;
        TheStrip().eqListenBand.store(1);
        Draw();
        bool dark = false;
        for (const DrawCall& c : rec.calls)
            dark |= c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(8, 9, 11, 115)) &&
                    std::fabs(c.bounds.W() - A().w) < 0.01f && std::fabs(c.bounds.H() - A().h) < 0.01f;
        EXPECT_TRUE(dark);
        std::string val, unit;
        // The expected caption is built with the editor's own value text, so the test doesn't fix
        // how a frequency is written. The bytes C2 B7 in the strings are the UTF-8 middle dot.
        ed.KnobText(35, val, unit);
        const auto cap = rec.TextsNamed("SOLO \xC2\xB7 LOW MID \xC2\xB7 " + val + " " + unit);
        ASSERT_EQ(cap.size(), 1u);
        EXPECT_NEAR(cap[0]->x, std::max(A().X(hz), A().x + 120), 0.01f);
        EXPECT_NEAR(cap[0]->y, A().y + A().h - 34, 0.01f);
        // A flat EQ: the soloed area's top lies 52 px below the plot's top.
        bool area = false;
        // This fill is found by its paint's inner colour, at an alpha of about 0.3, and by its top
        // edge.
        for (const DrawCall& c : rec.calls)
            area |= c.kind == DrawCall::kFill && c.paint.innerColor.a > 0.29f &&
                    c.paint.innerColor.a < 0.32f && std::fabs(c.bounds.y0 - (A().y + 52)) < 0.01f;
        EXPECT_TRUE(area);
    }
    // While a band is Shift-dragged the caption says so.
    ed.graphState.graphDragBand = 1;
    Draw();
    EXPECT_EQ(rec.TextsNamed("SOLO \xC2\xB7 LOW MID \xC2\xB7 20 Hz").size() +
                  rec.TextsNamed("SOLO \xC2\xB7 LOW MID \xC2\xB7 350 Hz").size(),
              0u);
    int listening = 0;
    // rfind with position 0 can match only at the start, which makes it a prefix test; the
    // frequency after it is left open.
    for (const DrawnText& t : rec.texts)
        listening += t.text.rfind("LISTEN \xC2\xB7 LOW MID \xC2\xB7 ", 0) == 0;
    EXPECT_EQ(listening, 1);
    ed.graphState.graphDragBand = -1;
    TheStrip().eqListenBand.store(-1);
}

TEST_F(EqGraphTest, DynamicOverlayShowsRangeAndTheLiveCutOnlyWhenItActs) {
    // The dynamic parameters lie 4 apart: 58 and 59 are band 0's switch and range, 62 is band 1's
    // switch.
    Param(30) = 6;    // BASS +6
    Param(58) = 1;    // dynamic
    Param(59) = -30;  // range
    Strip& strip = TheStrip();
    // Searches the current recording at each call, so it can be used again after every Draw. The
    // 10 px width tells the ring from other fills in this colour.
    auto ring = [&]() -> const DrawCall* {
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(16, 17, 20, 220)) &&
                std::fabs(c.bounds.W() - 10) < 0.1f)
                return &c;
        return nullptr;
    };
    const EqSettings s = MakeEqSettings(ed.ViewValues(), true, -1);
    // Checks the premise first: without a dynamic band in the engine's settings, a missing ring
    // would say nothing about the drawing.
    ASSERT_TRUE(s.band[0].dynamic);
    Draw();
    const DrawCall* r = ring();
    ASSERT_NE(r, nullptr);
    // The ring stands at gain plus range, 6 - 30 = -24 dB, which is beyond the default scale of 18
    // dB and so ends on the bottom edge.
    EXPECT_NEAR((r->bounds.y0 + r->bounds.y1) / 2, A().y + A().h, 0.05f);  // clamped to -18
    EXPECT_NEAR((r->bounds.x0 + r->bounds.x1) / 2, A().X(s.band[0].freq), 0.05f);
    EXPECT_EQ(StrokesColoured(kBandColours[0]), 2);  // the ring and the handle
    // With no reduction going on, no small label with a minus sign may appear.
    for (const DrawnText& t : rec.texts)
        EXPECT_FALSE(t.face == "Rajdhani" && t.size == 10 && t.text[0] == '-') << t.text;

    strip.eq.dynReductionDb[0].store(4.25f);
    {
        // Numbers must keep their decimal point even where the locale writes a comma.
        CommaLocale comma;
        Draw();
    }
    // 4.25 lies halfway between two tenths, so either rounding is accepted, but the label must
    // appear exactly once.
    EXPECT_EQ(rec.TextsNamed("-4.2").size() + rec.TextsNamed("-4.3").size(), 1u);
    EXPECT_EQ(StrokesColoured(kBandColours[0]), 3);  // ring, live line, handle

    // Simple mode, the band off or the EQ off: nothing of it.
    for (int which = 0; which < 3; ++which) {
        Param(p::ExpertMode) = which == 0 ? 0.0f : 1.0f;
        Param(27) = which == 1 ? 0.0f : 1.0f;
        Param(p::EqOn) = which == 2 ? 0.0f : 1.0f;
        Draw();
        EXPECT_EQ(ring(), nullptr) << which;
    }
    strip.eq.dynReductionDb[0].store(0.0f);
}

TEST_F(EqGraphTest, LinkAndDynamicGroupOnlyInsideASelectedExpertBandBox) {
    // No selected band, or the strip view: the field pass's calls draw nothing.
    ed.graphState.selectedBand = -1;
    Draw();
    // Shows that the recorder did hold calls before, so the zero counted after the next BeginFrame
    // comes from the two functions drawing nothing.
    const size_t before = rec.calls.size();
    rec.BeginFrame(ed.width, 800);
    ed.DrawPropQLink(rec.Ctx());
    ed.DrawDynGroup(rec.Ctx());
    rec.EndFrame();
    EXPECT_EQ(rec.calls.size(), 0u);
    EXPECT_GT(before, 0u);
    Set("ui.view", "strip");
    ed.popped = -1;
    // Here a band is selected, so it is the strip view alone that must keep both functions from
    // drawing.
    ed.graphState.selectedBand = 1;
    ed.Layout();
    rec.BeginFrame(ed.width, 800);
    ed.DrawPropQLink(rec.Ctx());
    ed.DrawDynGroup(rec.Ctx());
    rec.EndFrame();
    EXPECT_EQ(rec.calls.size(), 0u);
    EXPECT_TRUE(rec.texts.empty());

    Set("ui.view", "graph");
    ed.popped = kModEq;
    struct Case {
        int band;
        bool shelf, propQ;
        bool readout;
    } cases[] = {
        {1, false, true, true}, {0, true, true, false}, {0, false, true, true}, {2, false, false, false}};
    // The Q readout belongs to proportional Q on a bell: it is expected only where propQ is set
    // and shelf is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        ed.graphState.selectedBand = c.band;
        Param(28 + 6 * c.band) = c.shelf ? 1.0f : 0.0f;
        Param(32 + 6 * c.band) = c.propQ ? 1.0f : 0.0f;
        Param(36) = 8;
        Draw(true);
        ASSERT_GT(ed.graphState.eqBandBoxRect.w, 0);
        const Rect& BB = ed.graphState.eqBandBoxRect;
        char q[16];
        std::snprintf(q, sizeof q, "%.2f", (double)EffectiveBandQ(ed.ViewValues(), c.band, true));
        bool shown = false;
        // The same number may stand elsewhere in the frame, so its place in the box, 287 px from
        // the left, is part of the match.
        for (const DrawnText& t : rec.texts)
            shown |= t.text == q && t.face == "Rajdhani" && std::fabs(t.x - (BB.x + 287)) < 0.01f;
        EXPECT_EQ(shown, c.readout);
        EXPECT_EQ(rec.TextsNamed("DYN").size(), 1u);
        EXPECT_EQ(rec.TextsNamed("OFF").size(), 1u);
        int autoButtons = 0;
        // Only the AUTO of size 8 is the button; the word in other sizes is not counted.
        for (const DrawnText* t : rec.TextsNamed("AUTO")) autoButtons += t->size == 8.0f;
        EXPECT_EQ(autoButtons, 1);
    }
    // Dynamic on while the band is bypassed: the ON button at 35 % of the band colour.
    ed.graphState.selectedBand = 1;
    // Parameter 62 switches on band 1's dynamics and 33 (27 + 6) switches the band itself off.
    Param(62) = 1;
    Param(33) = 0;
    Draw(true);
    ASSERT_EQ(rec.TextsNamed("ON").size(), 1u);
    const Rect on{ed.graphState.eqBandBoxRect.x + 295, ed.graphState.eqBandBoxRect.y + 49, 38, 19};
    bool dim = false;
    for (const DrawCall& c : rec.calls)
        dim |= c.kind == DrawCall::kFill && std::fabs(c.bounds.x0 - on.x) < 0.01f &&
               std::fabs(c.bounds.y0 - on.y) < 0.01f && std::fabs(c.Colour().a - 0.35f) < 0.01f;
    EXPECT_TRUE(dim);
}

// Notes count in semitones from A4 = 69, and the rest is given in cents. 20 Hz is 69 + 12 *
// log2(20 / 440) = 15.49, hence note 15, D#0, and +49 cents. 27.5 Hz is four octaves below 440 Hz:
// 69 - 48 = 21 exactly.
TEST(EqGraphNotes, CrosshairReadsTheNoteAndCents) {
    struct Case {
        double hz;
        const char* text;
        int note;
    } cases[] = {{440, "A4 +0", 69},
                 {20, "D#0 +49", 15},
                 {1000, "B5 +21", 83},
                 {20000, "D#10 +8", 135},
                 {27.5, "A0 +0", 21}};
    for (const Case& c : cases) {
        const graph::NoteReading r = graph::ReadNote(c.hz);
        EXPECT_EQ(r.text, c.text) << c.hz;
        EXPECT_EQ(r.note, c.note) << c.hz;
    }
}

TEST_F(EqGraphTest, CrosshairFlipsAtTheEdgeAndHidesWhileAHandleIsHeld) {
    // Draws once for the layout, because the pointer positions below are computed from the axis.
    Draw();
    const graph::Axis a = A();
    auto readout = [&]() -> const DrawCall* {
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(16, 17, 20, 225))) return &c;
        return nullptr;
    };
    ed.mouseX = a.X(440);
    ed.mouseY = a.y + 3;
    Draw();
    ASSERT_EQ(rec.TextsNamed("A4 +0").size(), 1u);
    EXPECT_EQ(ed.graphState.eqHighlightNote, 69);
    ASSERT_NE(readout(), nullptr);
    EXPECT_NEAR(readout()->bounds.x0, ed.mouseX + 12, 0.01f);
    EXPECT_NEAR(readout()->bounds.y0, a.y, 0.01f);  // pushed back inside
    // Only 5 px are left to the right of the pointer, so the box changes to its left side with the
    // same 12 px gap.
    ed.mouseX = a.x + a.w - 5;
    ed.mouseY = a.y + a.h - 2;
    Draw();
    ASSERT_NE(readout(), nullptr);
    EXPECT_NEAR(readout()->bounds.x1, ed.mouseX - 12, 0.01f);
    EXPECT_NEAR(readout()->bounds.y1, a.y + a.h, 0.01f);
    // A drag of band 1's handle. The highlighted note must be cleared together with the readout,
    // or it would stay lit at the old place.
    ed.graphState.graphDrag = 11;
    Draw();
    EXPECT_EQ(readout(), nullptr);
    EXPECT_EQ(ed.graphState.eqHighlightNote, -1);
    ed.graphState.graphDrag = -1;
    ed.menuState.analyzerMenuOpen = true;
    Draw();
    EXPECT_EQ(readout(), nullptr);
    ed.menuState.analyzerMenuOpen = false;
    {
        CommaLocale comma;
        // Above 1 kHz the frequency is written in kHz with decimals, so a comma from the locale
        // would show here.
        ed.mouseX = a.X(1500);
        ed.mouseY = a.y + a.h / 2;
        Draw();
    }
    bool khz = false;
    for (const DrawnText& t : rec.texts)
        khz |= t.text.find("kHz") != std::string::npos && t.text.find(',') == std::string::npos;
    EXPECT_TRUE(khz);
}

TEST_F(EqGraphTest, CutMarkersLegendAndBandBoxFollowTheirState) {
    Param(1) = 1;
    Param(2) = 0;  // high-pass off: grey marker, no shading
    Param(4) = 1;
    ed.graphState.graphDrag = 21;  // HC held
    Set("ui.ana.ch", "3");
    ed.graphState.selectedBand = -1;
    Draw();
    const graph::Axis a = A();
    // Finds a cut's marker box from the x of its frequency: its left edge is 15 px to the left and
    // its top 25 px above the plot's bottom.
    auto boxAt = [&](float x) -> const DrawCall* {
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && std::fabs(c.bounds.x0 - (x - 15)) < 0.01f &&
                std::fabs(c.bounds.y0 - (a.y + a.h - 25)) < 0.01f)
                return &c;
        return nullptr;
    };
    ASSERT_NE(boxAt(a.X(Param(3))), nullptr);
    EXPECT_TRUE(SameColour(boxAt(a.X(Param(3)))->Colour(), Rgba(17, 19, 23, 235)));
    ASSERT_NE(boxAt(a.X(Param(5))), nullptr);
    EXPECT_TRUE(SameColour(boxAt(a.X(Param(5)))->Colour(), Rgba(214, 216, 220)));
    // A cut that is off keeps its LC marker but loses the caption with its frequency.
    EXPECT_TRUE(rec.TextsNamed("LOW CUT 80 Hz").empty());
    EXPECT_EQ(rec.TextsNamed("LC").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("RIGHT").size(), 1u);
    EXPECT_TRUE(rec.TextsNamed("LEFT").empty());
    EXPECT_EQ(rec.TextsNamed("PEAK HOLD").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("Click a point: type, frequency, gain and Q appear here").size(), 1u);

    ed.graphState.graphDrag = -1;
    ed.graphState.selectedBand = 1;
    Draw();
    EXPECT_EQ(rec.TextsNamed("2  LOW MID").size(), 1u);
    EXPECT_TRUE(rec.TextsNamed("Click a point: type, frequency, gain and Q appear here").empty());
    // An active cut's caption stays inside the plot: beside the line on its cut side when there
    // is room, across the line otherwise.
    Param(2) = 1;
    // At 30 Hz there is no room left of the line, so the caption starts 6 px to its right. At 2000
    // Hz it ends 6 px to the left, on the side the low cut removes.
    for (float hz : {30.0f, 2000.0f}) {
        Param(3) = hz;
        Draw();
        std::string val, unit;
        ed.KnobText(3, val, unit);
        const auto cap = rec.TextsNamed("LOW CUT " + val + " " + unit);
        ASSERT_EQ(cap.size(), 1u) << hz;
        const float x = A().X(hz);
        if (hz < 100)
            EXPECT_NEAR(cap[0]->x, x + 6, 0.01f);
        else
            EXPECT_NEAR(cap[0]->x + cap[0]->width, x - 6, 0.01f);
        EXPECT_GE(cap[0]->x, A().x);
    }
    const std::string types[3] = {"WIDE", "NARROW", "BELL"};
    // The clamp keeps the index inside the three names whatever EqTypeIndex returns. The name must
    // appear exactly once.
    EXPECT_EQ(rec.TextsNamed(types[std::clamp(ed.EqTypeIndex(1), 0, 2)]).size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
