// The EQ and de-esser panel bodies on the recording back-end: band chips and names by switch
// state, the listen band, type selectors and their curve icons, the de-esser's readouts, RANGE
// cap, dB scale and settings dot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Indexed by band, from BASS at 0 to HIGH at 3, in the same order as eqRowRects.
const NVGcolor kBandColours[4] = {Rgba(255, 190, 70), Rgba(110, 205, 100), Rgba(90, 170, 245),
                                  Rgba(205, 125, 235)};

// Common ground for the EQ and de-esser tests. SetUp switches expert mode and both modules on,
// Draw lays out and records one body, and the helpers then find fills, texts and hits by colour
// and position in that recording. Pointers they return last only until the next layout or
// recording.
struct EqDrawTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void SetUp() override {
        Param(p::ExpertMode) = 1;
        Param(p::EqOn) = 1;
        Param(p::DeEsserOn) = 1;
        Param(p::DeEsser2Range) = 13;  // band 2's cap never reads like band 1's
    }
    // Lays out, then draws one panel body alone (content coordinates are device coordinates).
    template <typename F>
    void Draw(F body) {
        // The layout runs inside Draw, so parameters and settings must be set before the call, and
        // hits and rectangles read after it. Changes made to a rectangle by hand would be lost
        // here.
        ed.Layout();
        // An empty rectangle means the module has no place in the layout; the failure leaves Draw
        // before anything is recorded.
        ASSERT_GT(ed.modRect[kModEq].w, 0);
        ASSERT_GT(ed.modRect[kModDeEsser].w, 0);
        LookInputs look;
        look.vintage = ed.vintagePlates;
        ApplyLook(look);
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        body();
        rec.EndFrame();
    }
    void DrawEq() {
        Draw([&] { ed.DrawEq(rec.Ctx()); });
    }
    void DrawDs() {
        Draw([&] { ed.DrawDs(rec.Ctx()); });
    }
    // Fills whose bounds are the given rectangle.
    std::vector<const DrawCall*> FillsOver(const Rect& r) const {
        std::vector<const DrawCall*> out;
        // Position may be off by 0.6 px and size by twice that, because both edges can move. A
        // fill 0.5 px larger on every side is 1 px wider and still matches. Results keep the
        // drawing order, so the first one is the lowest layer.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && std::fabs(c.bounds.x0 - r.x) < 0.6f &&
                std::fabs(c.bounds.y0 - r.y) < 0.6f && std::fabs(c.bounds.W() - r.w) < 1.2f &&
                std::fabs(c.bounds.H() - r.h) < 1.2f)
                out.push_back(&c);
        return out;
    }
    const DrawnText* OnlyText(const std::string& s) const {
        // Returns nullptr for a missing text and for a repeated one, so a non-null result also
        // proves that the text is unique.
        auto t = rec.TextsNamed(s);
        return t.size() == 1 ? t[0] : nullptr;
    }
    // Texts drawn inside a rectangle.
    std::vector<std::string> TextsIn(const Rect& r) const {
        std::vector<std::string> out;
        // Goes by each text's anchor point and not by its extent: a label that reaches into the
        // rectangle from outside is not listed. The order is that of drawing.
        for (const DrawnText& t : rec.texts)
            if (r.Contains(t.devX, t.devY)) out.push_back(t.text);
        return out;
    }
    const Editor::Hit* HitOf(Editor::Kind kind, int param) const {
        for (const auto& h : ed.hits)
            if (h.kind == kind && h.param == param) return &h;
        return nullptr;
    }
};

TEST_F(EqDrawTest, BandChipAndNameFollowTheBandAndModuleSwitches) {
    const struct {
        float eqOn, bandOn;
        bool lit;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eqOn << " " << c.bandOn);
        Param(p::EqOn) = c.eqOn;
        // The band switches lie six parameters apart: 27, 33, 39 and 45.
        for (int b = 0; b < 4; ++b) Param(27 + 6 * b) = c.bandOn;
        DrawEq();
        static const char* const names[4] = {"BASS", "LOW MID", "HIGH MID", "HIGH"};
        for (int b = 0; b < 4; ++b) {
            const Rect& R = ed.stripState.eqRowRects[b];
            auto chip = FillsOver({R.x + 10, R.y + 11, 10, 10});
            ASSERT_EQ(chip.size(), 1u) << b;
            // The chip has its band colour only when module and band are both on. Either switch
            // alone turns it and the name faint.
            EXPECT_TRUE(SameColour(chip[0]->Colour(), c.lit ? kBandColours[b] : col::Faint())) << b;
            const DrawnText* name = OnlyText(names[b]);
            ASSERT_NE(name, nullptr) << b;
            EXPECT_NEAR(name->devX, R.x + 27, 0.01f);
            EXPECT_TRUE(SameColour(name->colour, c.lit ? col::Title() : col::Faint())) << b;
        }
    }
}

TEST_F(EqDrawTest, SeparatorsAboveEveryRowButTheTop) {
    DrawEq();
    for (int b = 0; b < 4; ++b) {
        const Rect& R = ed.stripState.eqRowRects[b];
        int lines = 0;
        // A stroke's bounds include its thickness, so the middle of their height is compared with
        // the row's top edge.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && SameColour(c.Colour(), Rgba(0, 0, 0, 60)) &&
                std::fabs(c.bounds.y0 + c.bounds.H() / 2 - R.y) < 0.6f &&
                std::fabs(c.bounds.x0 - (R.x + 10)) < 1)
                ++lines;
        // Band 3, HIGH, is the top row, which has nothing above it to be separated from.
        EXPECT_EQ(lines, b == 3 ? 0 : 1) << b;
    }
}

TEST_F(EqDrawTest, TheListenBandsButtonTakesItsColour) {
    // Band 2 is being listened to; the drawer must light that row's button and leave the other
    // three plain.
    ed.ShownStrip().eqListenBand.store(2);
    DrawEq();
    for (int b = 0; b < 4; ++b) {
        const Rect& R = ed.stripState.eqRowRects[b];
        static const float nameW[4] = {66, 94, 98, 71};
        // The button follows the band's name, so its x depends on the name's width. At a text
        // scale of 1, BASS gives 27 + 66 - 19 = 74 px from the row's left edge.
        const Rect button{R.x + 27 + (nameW[b] - 19) * TextScale(), R.y + 6, 22, 20};
        auto fills = FillsOver(button);
        ASSERT_FALSE(fills.empty()) << b;
        // The listened band's fill is the band's own colour at alpha 64, the same blue as
        // kBandColours[2].
        const NVGcolor want = b == 2 ? Rgba(90, 170, 245, 64) : Rgba(26, 28, 31);
        EXPECT_TRUE(SameColour(fills[0]->Colour(), want)) << b;
    }
    ed.ShownStrip().eqListenBand.store(-1);
}

// The segment whose fill shows it selected, -1 when none.
int SelectedSegment(const RecordingNvg& rec, const Rect& s) {
    // The selector keeps 2 px free at each end and splits the rest in three. A width of 160 gives
    // segments of 52 px.
    const float seg = (s.w - 4) / 3;
    // The selected fill must lie wholly inside the selector. Its left edge gives the index: with
    // 52 px segments a fill at s.x + 54 yields (54 - 2) / 52 = 1, and rounding absorbs small
    // insets.
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill && SameColour(c.Colour(), col::CyanDeep()) && c.bounds.y0 >= s.y &&
            c.bounds.y1 <= s.y + s.h && c.bounds.x0 >= s.x && c.bounds.x1 <= s.x + s.w)
            return (int)std::lround((c.bounds.x0 - s.x - 2) / seg);
    return -1;
}

TEST_F(EqDrawTest, TypeSelectorShowsTheTypeIndex) {
    const struct {
        int band;
        float type, shelf;
        const char* midTypes;
        int selected;  // -2: no selector
    } cases[] = {
        {0, 1, 0, "1", 0},   // BASS with type 1 is RES whatever its shelf says
        {0, 0, 1, "1", 1},   // SHELF
        {0, 0, 0, "1", 2},   // BELL
        {1, 3, 0, "1", 1},   // LOW MID NARROW
        {2, 2, 0, "1", 0},   // HIGH MID WIDE
        {1, 0, 0, "1", 2},   // BELL
        {1, 3, 0, "0", -2},  // no mid types: no selector
        {3, 1, 1, "0", 0},   // shelf bands keep theirs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " type " << c.type << " mids " << c.midTypes);
        Set("ui.eq.midtypes", c.midTypes);
        // Type and shelf are separate parameters: the types are consecutive from 223, the shelf
        // switches six apart from 28. On a shelf band the shelf decides between SHELF and BELL
        // only while the type is 0.
        Param(223 + c.band) = c.type;
        Param(28 + 6 * c.band) = c.shelf;
        DrawEq();
        // Looked up after DrawEq, because the layout in there rebuilds the hits.
        const Editor::Hit* h = HitOf(Editor::kSegment, 223 + c.band);
        if (c.selected == -2) {
            EXPECT_EQ(h, nullptr);
            const Rect& R = ed.stripState.eqRowRects[c.band];
            // Searches the right-hand part of the row, 160 px wide and ending 10 px from the edge,
            // where a selector would sit, to be sure none is drawn without a hit.
            EXPECT_EQ(SelectedSegment(rec, {R.x + R.w - 170, R.y + 5, 160, 24}), -1);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(SelectedSegment(rec, h->r), c.selected);
    }
}

// The stroke of a curve icon in segment j of a selector: the heights of its left and right ends
// (NanoVG may reverse a path, so the ends are found by x).
struct Ends {
    // y grows downwards, so the smaller value is the higher end.
    float leftY = 0, rightY = 0;
    bool found = false;
};
Ends CurveIn(const RecordingNvg& rec, const Rect& s, int j) {
    const float seg = (s.w - 4) / 3;
    // Uses the same division as SelectedSegment, so j counts the segments in the same way.
    const float x0 = s.x + 2 + j * seg, x1 = x0 + seg;
    for (const DrawCall& c : rec.calls) {
        // The line width of 1.6 singles out the curve icons from the other strokes in the row.
        if (c.kind != DrawCall::kStroke || std::fabs(c.strokeWidth - 1.6f) > 0.01f) continue;
        if (c.bounds.x0 < x0 || c.bounds.x1 > x1 || c.bounds.y0 < s.y || c.bounds.y1 > s.y + s.h) continue;
        if (c.paths.empty() || c.paths[0].empty()) continue;
        Ends e;
        // Start values beyond any coordinate, so the first vertex replaces both and a path of a
        // single point still gives valid ends.
        float lx = 1e9f, rx = -1e9f;
        for (const NVGvertex& v : c.paths[0]) {
            if (v.x < lx) lx = v.x, e.leftY = v.y;
            if (v.x > rx) rx = v.x, e.rightY = v.y;
        }
        e.found = true;
        return e;
    }
    return {};
}

TEST_F(EqDrawTest, ShelfIconsRiseTowardsTheirSide) {
    DrawEq();
    for (int b : {0, 3}) {
        const Editor::Hit* h = HitOf(Editor::kSegment, 223 + b);
        ASSERT_NE(h, nullptr);
        // Segment 1 is SHELF. The 8 px margin in the comparisons demands a clear slope, so a flat
        // line would fail for both bands.
        const Ends e = CurveIn(rec, h->r, 1);
        ASSERT_TRUE(e.found) << b;
        if (b == 0)
            EXPECT_LT(e.leftY, e.rightY - 8);  // BASS: high on the left
        else
            EXPECT_GT(e.leftY, e.rightY + 8);  // HIGH: high on the right
    }
}

TEST_F(EqDrawTest, SimpleModeShowsShelfOrBellOnTheShelfBandsOnly) {
    Param(p::ExpertMode) = 0;
    Param(p::HighShelf) = 0;
    DrawEq();
    const Rect& high = ed.stripState.eqRowRects[3];
    auto inHigh = TextsIn({high.x + high.w - 120, high.y + 5, 110, 24});
    EXPECT_EQ(inHigh, (std::vector<std::string>{"SHELF", "BELL"}));
    EXPECT_EQ(rec.TextsNamed("SHELF").size(), 2u);  // BASS and HIGH, not the mids
    const Rect& low = ed.stripState.eqRowRects[1];
    // Starts 100 px into the row to skip the band's name; the rest of a mid row must hold no text
    // in simple mode.
    EXPECT_EQ(TextsIn({low.x + 100, low.y, low.w - 100, 34}).size(), 0u);
    // HIGH shelf off: BELL selected; labels at a readable size.
    int cyan = 0;
    // BELL is drawn for both shelf bands, so only the one inside the HIGH row is counted as
    // selected, while the minimum size applies to both.
    for (const DrawnText* t : rec.TextsNamed("BELL")) {
        if (high.Contains(t->devX, t->devY) && SameColour(t->colour, col::Cyan())) ++cyan;
        EXPECT_GE(t->size, 8.0f);
    }
    EXPECT_EQ(cyan, 1);
    // A band switched off shows its switch disabled.
    Param(p::HighOn) = 0;
    // Draws again, which replaces the recording; the texts fetched above belong to the earlier
    // frame.
    DrawEq();
    for (const DrawnText* t : rec.TextsNamed("BELL"))
        if (high.Contains(t->devX, t->devY)) {
            EXPECT_TRUE(SameColour(t->colour, col::Faint()));
        }
}

// Inherits the switches and the drawing helpers of EqDrawTest and adds access to the first band's
// meters and readouts.
struct DsDrawTest : EqDrawTest {
    // Meter readings of band 0 as the tick would leave them.
    void Meters(float level, float heldLevel, float gr, float heldGr) {
        ed.dsBandLevel[0].level = level;
        ed.dsBandLevel[0].peak = heldLevel;
        ed.dsBandGr[0].level = gr;
        ed.dsBandGr[0].peak = heldGr;
    }
    // Collects the texts anchored 8 px below the top of the first fader and within its width. They
    // come in drawing order: level, threshold, reduction.
    std::vector<std::string> Readouts() {
        const Rect& f = ed.dsFaderRects[0];
        std::vector<std::string> out;
        for (const DrawnText& t : rec.texts)
            if (std::fabs(t.devY - (f.y + 8)) < 0.01f && t.devX >= f.x && t.devX <= f.x + f.w)
                out.push_back(t.text);
        return out;
    }
};

TEST_F(DsDrawTest, FaderReadoutsAndRangeCap) {
    // Readouts have one decimal below a magnitude of 10 and none from there on: 9.9 reads -9.9
    // while 10 reads -10. Reductions are stored positive and shown negative, and a level of -59.95
    // already reads -inf.
    const struct {
        float on, heldLevel, heldGr, range, thr;
        std::vector<std::string> readouts;
        const char* cap;
    } cases[] = {
        {1, -20.0f, 3.25f, 9.9f, -30, {"-20", "-30", "-3.2"}, "-9.9"},
        {1, -5.5f, 0.04f, 10.0f, -4.0f, {"-5.5", "-4.0", "0.0"}, "-10"},  // tiny reductions read 0.0
        {1, -59.95f, 12.0f, 0.0f, 0.0f, {"-inf", "0.0", "-12"}, "-0.0"},
        {0, -20.0f, 3.0f, 6.0f, -20, {"-inf", "-20", "0.0"}, "-6.0"},  // module off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        Param(p::DeEsserOn) = c.on;
        Param(p::DeEsser1Range) = c.range;
        Param(p::DeEsser1Threshold) = c.thr;
        // Current and held values are set alike, so the expected texts do not depend on which of
        // the two a readout takes.
        Meters(c.heldLevel, c.heldLevel, c.heldGr, c.heldGr);
        DrawDs();
        EXPECT_EQ(Readouts(), c.readouts);
        ASSERT_NE(OnlyText(c.cap), nullptr);
        // The cap sits on the GR column at the range's depth.
        const Editor::Hit* rh = HitOf(Editor::kMiniSlider, p::DeEsser1Range);
        ASSERT_NE(rh, nullptr);
        const Rect t = ed.MiniSliderTrack(*rh);
        // The track covers 24 dB from top to bottom, so a range of 6 puts the cap a quarter of the
        // way down.
        EXPECT_NEAR(OnlyText(c.cap)->devY, t.y + c.range / 24 * t.h, 0.01f);
    }
}

TEST_F(DsDrawTest, ColumnsStayEmptyWhileTheModuleIsOff) {
    for (float on : {1.0f, 0.0f}) {
        Param(p::DeEsserOn) = on;
        // The threshold lies well below the level of -10, so the lit column has a part above it
        // that must turn orange.
        Param(p::DeEsser1Threshold) = -40;
        Meters(-10, -8, 6, 7);
        DrawDs();
        int orange = 0, gradients = 0;
        const Rect& f = ed.dsFaderRects[0];
        for (const DrawCall& c : rec.calls) {
            if (c.kind != DrawCall::kFill || c.bounds.x0 < f.x || c.bounds.x1 > f.x + f.w) continue;
            if (SameColour(c.Colour(), col::Orange())) ++orange;
            // The reduction bar is recognised by both colours of its gradient, since its paint is
            // not a single colour.
            if (SameColour(c.paint.innerColor, Rgba(255, 92, 72)) &&
                SameColour(c.paint.outerColor, Rgba(150, 30, 26)))
                ++gradients;
        }
        EXPECT_EQ(orange, on > 0.5f ? 1 : 0);     // the level above the threshold
        EXPECT_EQ(gradients, on > 0.5f ? 1 : 0);  // the reduction bar
    }
}

TEST_F(DsDrawTest, DbScaleOnlyFromSeventyPixels) {
    for (float w : {69.0f, 70.0f}) {
        // Layout is called here and not through Draw, because a second layout would undo the
        // widths forced below.
        ed.Layout();
        for (auto& h : ed.hits)
            if (h.kind == Editor::kMiniSlider && h.param == p::DeEsser1Threshold) h.r.w = w;
        // The hit and the fader rectangle each hold the width, so both are changed to keep them in
        // agreement.
        ed.dsFaderRects[0].w = w;
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawDsVFader(rec.Ctx(), 0);
        rec.EndFrame();
        EXPECT_EQ(rec.TextsNamed("-60").size(), w >= 70 ? 1u : 0u) << w;
        EXPECT_EQ(rec.TextsNamed("-30").size(), w >= 70 ? 1u : 0u) << w;
    }
}

TEST_F(DsDrawTest, NoFaderWithoutItsThresholdSlider) {
    ed.Layout();
    std::vector<Editor::Hit> kept;
    for (const auto& h : ed.hits)
        if (!(h.kind == Editor::kMiniSlider && h.param == p::DeEsser1Threshold)) kept.push_back(h);
    // Only the first band's threshold slider is missing. The fader must then draw nothing at all,
    // not even its background.
    ed.hits = kept;
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawDsVFader(rec.Ctx(), 0);
    rec.EndFrame();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(DsDrawTest, SettingsDotMarksChangedSharedSettings) {
    const struct {
        int param;
        float value;
        bool dot;
    } cases[] = {{p::DeEsserRelease, 40, false},    {p::DeEsserRelease, 41, true},
                 {p::DeEsserAttack, 0.62f, false},  {p::DeEsserAttack, 0.7f, true},
                 {p::DeEsserLookahead, 0.1f, true}, {p::DeEsserDetector, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.value);
        // Each case restores the old value at its end. Otherwise a release of 41 would still light
        // the dot in the next case, which expects none.
        const float before = Param(c.param);
        Param(c.param) = c.value;
        DrawDs();
        const Rect& m = ed.modRect[kModDeEsser];
        // The dot's centre: 13 px in from the panel's right edge and 7 px below its top.
        const float x = m.x + m.w - 38 + 25, y = m.y + 4 + 3;
        bool found = false;
        // Other orange fills could cover the same point, so the width limit of 6 px accepts only
        // something as small as the dot.
        for (const DrawCall* f : rec.FillsAt(x, y))
            if (SameColour(f->Colour(), col::Orange()) && f->bounds.W() < 6) found = true;
        EXPECT_EQ(found, c.dot);
        Param(c.param) = before;
    }
}

TEST_F(DsDrawTest, TypeButtonsNameTheCurrentTypeAndListenLights) {
    Param(p::DeEsser1Type) = 2;
    Param(p::DeEsser2Type) = 0;
    Param(p::DeEsserListen) = 2;
    DrawDs();
    EXPECT_EQ(TextsIn(ed.dsTypeBtnRects[0]), (std::vector<std::string>{"NOTCH"}));
    EXPECT_EQ(TextsIn(ed.dsTypeBtnRects[1]), (std::vector<std::string>{"HI SH"}));
    for (const auto& h : ed.hits) {
        // The listen buttons share one parameter and differ by index; only the button whose index
        // equals the value 2 may be lit.
        if (h.kind != Editor::kSwitch || h.param != p::DeEsserListen) continue;
        auto fills = FillsOver(h.r);
        ASSERT_FALSE(fills.empty());
        EXPECT_TRUE(SameColour(fills[0]->Colour(), h.index == 2 ? col::Orange(64) : Rgba(26, 28, 31)))
            << h.index;
    }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
