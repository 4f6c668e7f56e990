// The analyzer's drawing on the recording back-end: spectrum traces, peak hold, average and
// their colour stops; the piano keyboard; the analyzer popup; the de-esser band graphs in the
// graph view's card, the large view and the strip view; the band box's close and the graph
// view's dark boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/InputRig.h"
#include "ui/Look.h"
#include "ui/graph/Analyzer.h"
#include "ui/graph/SpectrumDraw.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using graph::Axis;
using graph::SpectrumLook;
using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

bool SameRgb(NVGcolor a, NVGcolor b) {
    a.a = b.a = 1.0f;
    return SameColour(a, b);
}

// ---- spectrum

// A signal analysed as the graph tick does it: `updates` analyses of fresh frames into one
// display of `columns` columns, one trace of the left channel, 40 ms apart.
template <class Signal>
spec::SpectrumDisplay Analysed(double rate, int columns, Signal signal, int updates = 1) {
    graph::AnalyzerFeed feed;
    feed.Plan(rate);
    AnalyzerRing ring;
    spec::Snapshot snap;
    spec::DisplaySettings s;
    s.channels = 0;
    spec::SpectrumDisplay d;
    long t = 0;
    for (int u = 0; u < updates; ++u) {
        for (size_t i = 0; i < feed.fftSize; ++i, ++t) {
            const float v = signal(t);
            ring.Push(v, v);
        }
        feed.Drain(ring);
        feed.Analyse(snap);
        d.update(snap, s, columns, 0.04);
    }
    return d;
}

// A tone on the nearest bin centre at least `hz`, so that the window's scalloping (up to
// 1.42 dB between bins) stays out of the reading.
double OnBin(double rate, double hz) {
    const double bin = rate / (double)graph::AnalyzerFeed::SizeFor(rate);
    return std::ceil(hz / bin) * bin;
}

float DbAtY(const Axis& a, float y) { return a.dbMax - (y - a.y) / a.h * (a.dbMax - a.dbMin); }

// The spectrum's fill, drawn band by band: the first run of fills whose outlines close along
// the bottom corners of the plot or below their band. The outline points each band shows (within
// its scissor, above the plot's bottom) are the drawn trace's.
std::vector<NVGvertex> TraceOutline(const RecordingNvg& rec, const Axis& a) {
    auto piece = [&](const DrawCall& c) {
        if (c.kind != DrawCall::kFill || c.paths.empty() || c.paths[0].size() < 4 || !c.HasScissor())
            return false;
        const zvtest::Box band = c.ScissorBox();
        bool left = false, right = false;
        for (const NVGvertex& v : c.paths[0]) {
            if (v.y < band.y1 - 0.01f) continue;
            left |= std::fabs(v.x - a.x) < 0.01f;
            right |= std::fabs(v.x - (a.x + a.w)) < 0.01f;
        }
        return left && right;
    };
    std::vector<NVGvertex> out;
    bool begun = false;
    for (const DrawCall& c : rec.calls) {
        if (!piece(c)) {
            if (begun) break;
            continue;
        }
        begun = true;
        const zvtest::Box band = c.ScissorBox();
        for (const NVGvertex& v : c.paths[0])
            if (v.y >= band.y0 && v.y <= band.y1 && v.y < a.y + a.h - 0.01f) out.push_back(v);
    }
    return out;
}

// The highest level the drawn trace reaches within `half` px of x, from its fill's outline.
float TraceDbNear(const RecordingNvg& rec, const Axis& a, float x, float half) {
    float top = 1e30f;
    for (const NVGvertex& v : TraceOutline(rec, a))
        if (std::fabs(v.x - x) <= half) top = std::min(top, v.y);
    return top < 1e29f ? DbAtY(a, top) : NAN;
}

// The same for the peak-hold line (1 px orange, half a pixel either side of its path).
float PeakDbNear(const RecordingNvg& rec, const Axis& a, float x, float half) {
    float top = 1e30f;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 1.0f) < 0.01f &&
            SameRgb(c.Colour(), col::Orange()) && c.bounds.W() > a.w * 0.9f)  // across the plot
            for (const auto& strip : c.paths)
                for (const NVGvertex& v : strip)
                    if (std::fabs(v.x - x) <= half) top = std::min(top, v.y + 0.5f);
    return top < 1e29f ? DbAtY(a, top) : NAN;
}

struct SpectrumDraw : ::testing::Test {
    RecordingNvg rec;
    Axis axis{100, 50, 600, 300, -84, 6};
    spec::SpectrumDisplay d;

    void SetUp() override { ResetLook(); }
    // Every column of trace t at one level; floor at the N = 4096 reference.
    void Columns(size_t e, float l0, float l1, float peak, float average) {
        for (auto& v : d.level) v.assign(e, spec::displayFloor);
        d.level[0].assign(e, l0);
        d.level[1].assign(e, l1);
        d.peak.assign(e, peak);
        d.averageDb.assign(e, average);
        d.floorDb = -41.34;
    }
    void Draw(const SpectrumLook& look) {
        rec.BeginFrame(800, 400);
        graph::DrawSpectrum(rec.Ctx(), axis, d, look);
        rec.EndFrame();
    }
    float LevelY(float v) const { return axis.y + (axis.dbMax - v) / (axis.dbMax - axis.dbMin) * axis.h; }
    std::vector<const DrawCall*> Strokes(float width) const {
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - width) < 0.01f) out.push_back(&c);
        return out;
    }
};

TEST_F(SpectrumDraw, OneColumnDrawsNothingAtAll) {
    SpectrumLook look;
    look.average = true;
    for (size_t e : {0u, 1u}) {
        Columns(e, -20, -30, -10, -25);
        Draw(look);
        EXPECT_TRUE(rec.calls.empty()) << e;
    }
}

TEST_F(SpectrumDraw, TracesPeakAndAverageInTheirOrder) {
    Columns(200, -30, -45, -12, -40);
    SpectrumLook look;
    look.average = true;
    Draw(look);
    ASSERT_FALSE(rec.calls.empty());
    // Every call stays inside the plot's clip: 6 px margin left, right and above, none below.
    for (const DrawCall& c : rec.calls) {
        ASSERT_TRUE(c.HasScissor());
        const zvtest::Box s = c.ScissorBox();
        EXPECT_GE(s.x0, axis.x - 6.01f);
        EXPECT_LE(s.x1, axis.x + axis.w + 6.01f);
        EXPECT_GE(s.y0, axis.y - 6.01f);
        EXPECT_LE(s.y1, axis.y + axis.h + 0.01f);
    }
    // The peak line in orange, 1 px, lies on its level, over glows of 10, 6 and 3 px.
    const NVGcolor orange = col::Orange();
    const auto peak = Strokes(1.0f);
    ASSERT_EQ(peak.size(), 1u);
    EXPECT_TRUE(SameRgb(peak[0]->Colour(), orange));
    EXPECT_NEAR(peak[0]->Colour().a, orange.a * 200.0f / 255.0f, 0.01f);
    EXPECT_NEAR(peak[0]->bounds.y0 + 0.5f, LevelY(-12), 0.6f);
    for (float w : {10.0f, 6.0f, 3.0f}) {
        const auto g = Strokes(w);
        ASSERT_EQ(g.size(), 1u) << w;
        EXPECT_TRUE(SameRgb(g[0]->Colour(), orange));
        EXPECT_LT(g[0]->index, peak[0]->index);
    }
    // Trace lines: trace 1 (1.3 px) before trace 0 (1.5 px), each in bands of its colour stops.
    const auto t0 = Strokes(1.5f), t1 = Strokes(1.3f);
    ASSERT_FALSE(t0.empty());
    ASSERT_FALSE(t1.empty());
    EXPECT_LT(t1.back()->index, t0.front()->index);
    // Trace 0 lies on its level (flat), trace 1 on its own.
    float y0 = 1e9f, y1 = 1e9f;
    for (const DrawCall* c : t0) y0 = std::min(y0, c->bounds.y0 + 0.75f);
    for (const DrawCall* c : t1) y1 = std::min(y1, c->bounds.y0 + 0.65f);
    EXPECT_NEAR(y0, LevelY(-30), 0.6f);
    EXPECT_NEAR(y1, LevelY(-45), 0.6f);
    // The average comes last over a veil across the whole clip.
    int veil = -1;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(16, 17, 20, 175))) veil = c.index;
    ASSERT_GE(veil, 0);
    EXPECT_GT(veil, t0.back()->index);
    const auto avg = Strokes(2.4f);
    ASSERT_EQ(avg.size(), 1u);
    EXPECT_TRUE(SameColour(avg[0]->Colour(), Rgba(246, 248, 250, 240)));
    EXPECT_NEAR(avg[0]->bounds.y0 + 1.2f, LevelY(-40), 0.6f);
    EXPECT_GT(avg[0]->index, veil);
}

TEST_F(SpectrumDraw, HiddenTracesAndSwitchedOffLayers) {
    Columns(120, -20, -50, -10, -40);
    struct Case {
        const char* name;
        uint32_t hide;
        bool peak, average;
        float lineAlpha;
        size_t traceLines0, traceLines1, glows, veils;
    } cases[] = {
        {"both shown", 0, true, false, 0.9f, 1, 1, 3, 0},
        {"trace 0 hidden", 1, false, false, 0.9f, 0, 1, 0, 0},
        {"all hidden, only the average", 3, false, true, 0.9f, 0, 0, 0, 1},
        {"peak without glow", 3, true, false, 0.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumLook look;
        look.hideMask = c.hide;
        look.peakHold = c.peak;
        look.average = c.average;
        look.lineAlpha = c.lineAlpha;
        Draw(look);
        EXPECT_EQ(Strokes(1.5f).empty(), c.traceLines0 == 0);
        EXPECT_EQ(Strokes(1.3f).empty(), c.traceLines1 == 0);
        EXPECT_EQ(Strokes(10.0f).size() + Strokes(6.0f).size() + Strokes(3.0f).size(), c.glows);
        EXPECT_EQ(Strokes(1.0f).size(), c.peak ? 1u : 0u);
        size_t veils = 0;
        for (const DrawCall& k : rec.calls)
            if (k.kind == DrawCall::kFill && SameColour(k.Colour(), Rgba(16, 17, 20, 175))) ++veils;
        EXPECT_EQ(veils, c.veils);
        if (c.average) {
            EXPECT_TRUE(SameColour(rec.calls.front().Colour(), Rgba(16, 17, 20, 175)));
        }
    }
    // With trace 0 hidden the level fill follows trace 1.
    SpectrumLook look;
    look.hideMask = 1;
    look.peakHold = false;
    Draw(look);
    float top = 1e9f;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill) top = std::min(top, c.bounds.y0);
    EXPECT_NEAR(top, LevelY(-50), 0.6f);
}

TEST_F(SpectrumDraw, LevelRampAndStopsFollowTheFloor) {
    const NVGcolor cyan = Rgba(0, 200, 220);
    const NVGcolor dark = nvgLerpRGBA(Rgba(10, 12, 14), cyan, 0.5f);
    const NVGcolor hot = Rgba(255, 136, 44);
    struct Ramp {
        double d;
        NVGcolor c;
    } ramp[] = {{-90, dark}, {-70, dark}, {-60, nvgLerpRGBA(dark, cyan, 0.5f)},
                {-50, cyan}, {-30, cyan}, {-22.5, nvgLerpRGBA(cyan, hot, 0.5f)},
                {-15, hot},  {3, hot},    {std::nan(""), dark}};
    for (const Ramp& r : ramp) EXPECT_TRUE(SameColour(graph::SpecLevelColour(r.d, cyan), r.c)) << r.d;

    // The stops sit relative to the measured floor: a -30 dB line lies in the band from hot to
    // cyan over the reference floor, and in plain cyan 10 dB higher.
    const struct {
        double floorDb;
        NVGcolor top, bottom;
    } bands[] = {{-41.34, hot, col::Cyan(255)}, {-31.34, col::Cyan(255), col::Cyan(255)}};
    for (const auto& b : bands) {
        Columns(100, -30, -30, -30, -30);
        d.floorDb = b.floorDb;
        SpectrumLook look;
        look.peakHold = false;
        look.channels = 0;
        Draw(look);
        const float y = LevelY(-30);
        int found = 0;
        for (const DrawCall* c : Strokes(1.5f)) {
            const zvtest::Box s = c->ScissorBox();
            if (y < s.y0 || y >= s.y1) continue;
            ++found;
            EXPECT_TRUE(SameColour(c->paint.innerColor, b.top)) << b.floorDb;
            EXPECT_TRUE(SameColour(c->paint.outerColor, b.bottom)) << b.floorDb;
        }
        EXPECT_EQ(found, 1) << b.floorDb;
    }

    // A floor so high that every stop collapses on the plot's top still fills: one stop there
    // and the transparent one at the bottom make one band from the clip's top.
    Columns(100, -30, -30, -30, -30);
    d.floorDb = 80;
    SpectrumLook look;
    look.peakHold = false;
    look.channels = 0;
    Draw(look);
    int fills = 0;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill) {
            ++fills;
            EXPECT_NEAR(c.ScissorBox().y0, axis.y - 6, 0.01f);
            EXPECT_NEAR(c.ScissorBox().y1, axis.y + axis.h, 0.01f);
        }
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(Strokes(1.5f).empty());  // one line stop paints no band
}

// ---- keyboard

struct Keyboard : ::testing::Test {
    RecordingNvg rec;
    Axis axis{40, 20, 1000, 200, -84, 6};
    Rect keys{40, 240, 1000, 36};
    const NVGcolor accent = Rgba(0, 200, 220);
    void Draw(int note) {
        ResetLook();
        rec.BeginFrame(1100, 320);
        graph::DrawKeyboard(rec.Ctx(), axis, keys, note, accent);
        rec.EndFrame();
    }
    // Fills painted from the highlighted colours.
    std::vector<const DrawCall*> Lit() const {
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && (SameColour(c.paint.innerColor, Rgba(0, 190, 209, 60)) ||
                                              SameColour(c.paint.innerColor, Rgba(0, 180, 198, 120))))
                out.push_back(&c);
        return out;
    }
};

TEST_F(Keyboard, A440HighlightsNote69UnderItsFrequency) {
    Draw(69);
    const float x = axis.X(440.0);
    const auto lit = Lit();
    ASSERT_EQ(lit.size(), 1u);
    // A white key between G#4 and A#4, centred on 440 Hz.
    EXPECT_NEAR(lit[0]->bounds.x0 - 0.6f, axis.X(graph::NoteHz(68)), 0.05f);
    EXPECT_NEAR(lit[0]->bounds.x1 + 0.6f, axis.X(graph::NoteHz(70)), 0.05f);
    EXPECT_NEAR((lit[0]->bounds.x0 + lit[0]->bounds.x1) / 2, x, 0.3f);
    EXPECT_NEAR(lit[0]->bounds.H(), keys.h - 2, 0.01f);
    // The glow sits on it, outside the keys' clip.
    const DrawCall& glow = rec.calls.back();
    EXPECT_FALSE(glow.HasScissor());
    EXPECT_NEAR(glow.bounds.x0, x - 40, 0.01f);
    EXPECT_NEAR(glow.bounds.W(), 80, 0.01f);
    EXPECT_NEAR(glow.paint.innerColor.a, 60.0f / 255.0f, 0.01f);

    // A black key: the highlight is narrow and short.
    Draw(70);
    const auto black = Lit();
    ASSERT_EQ(black.size(), 1u);
    EXPECT_NEAR(black[0]->bounds.H(), keys.h * 0.58f, 0.01f);
    EXPECT_NEAR((black[0]->bounds.x0 + black[0]->bounds.x1) / 2, axis.X(graph::NoteHz(70)), 0.05f);
}

TEST_F(Keyboard, KeysFromD0WithOctaveLabelsAndNoHighlightForNoteZero) {
    Draw(0);
    EXPECT_TRUE(Lit().empty());
    int whites = 0, blacks = 0, lastWhite = -1, firstBlack = 1 << 30;
    for (const DrawCall& c : rec.calls) {
        if (c.kind != DrawCall::kFill) continue;
        ASSERT_TRUE(c.HasScissor());  // no glow
        if (std::fabs(c.bounds.H() - (keys.h - 2)) < 0.01f) {
            ++whites;
            lastWhite = c.index;
        } else {
            ++blacks;
            firstBlack = std::min(firstBlack, c.index);
        }
    }
    EXPECT_EQ(whites + blacks, 137 - 14 + 1);
    EXPECT_EQ(blacks, 51);
    EXPECT_LT(lastWhite, firstBlack);  // black keys over the white ones
    // C labels: MIDI 60 is C4, at middle C; C1 is the lowest C of the range.
    const auto c4 = rec.TextsNamed("C4");
    ASSERT_EQ(c4.size(), 1u);
    // Centred on the key: from half a semitone below C4 to the middle of C#4.
    EXPECT_NEAR(c4[0]->x, (axis.X(graph::NoteHz(59.5)) + axis.X(graph::NoteHz(61))) / 2, 0.05f);
    EXPECT_NEAR(c4[0]->y, keys.y + keys.h - 1 - 8, 0.01f);
    EXPECT_EQ(c4[0]->face, "Saira");
    EXPECT_EQ(rec.TextsNamed("C1").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("C10").size(), 1u);
    EXPECT_TRUE(rec.TextsNamed("C0").empty());
}

// The EQ graph's crosshair hands its note to the keyboard.
TEST(GraphKeyboard, CrosshairOver440HzReadsA4AndLightsNote69) {
    EditorFixture f;
    f.Set("ui.view", "graph");
    f.Set("ui.ana.kb", "1");
    f.ed.Layout();
    const Axis a = f.ed.EqAxis();
    ASSERT_GT(a.w, 0);
    RecordingNvg rec;
    const NVGcolor c = col::Cyan(255);
    auto scaled = [](float v) { return (int)std::lround(v * 255 * 0.95f); };
    const NVGcolor lit = Rgba(scaled(c.r), scaled(c.g), scaled(c.b), 60);
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        f.ed.mouseX = inside ? a.X(440.0) : a.x - 20;
        f.ed.mouseY = a.y + a.h / 2;
        ResetLook();
        rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
        f.ed.DrawGraphModule(rec.Ctx(), kModEq);
        rec.EndFrame();
        EXPECT_EQ(rec.TextsNamed("A4 +0").size(), inside ? 1u : 0u);
        EXPECT_EQ(f.ed.graphState.eqHighlightNote, inside ? 69 : -1);
        int keys = 0;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.paint.innerColor, lit)) {
                ++keys;
                EXPECT_NEAR((c.bounds.x0 + c.bounds.x1) / 2, a.X(440.0), 0.3f);
            }
        EXPECT_EQ(keys, inside ? 1 : 0);
        int whites = 0;  // the keyboard shows either way
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.paint.innerColor, Rgba(120, 124, 130, 0))) ++whites;
        EXPECT_EQ(whites, 73 - keys);
    }
}

// ---- analyzer popup

struct AnalyzerMenu : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void Open(bool expertMode) {
        Set("ui.view", "graph");
        Param(p::ExpertMode) = expertMode ? 1.0f : 0.0f;
        ed.menuState.analyzerMenuOpen = true;
        ed.Layout();
    }
    void Draw() {
        ResetLook();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawAnalyzerMenu(rec.Ctx());
        rec.EndFrame();
    }
    int HitOf(int command) const {
        for (size_t i = 0; i < ed.hits.size(); ++i)
            if (ed.hits[i].layer && ed.hits[i].kind == Editor::kMenuRow && ed.hits[i].index == command)
                return (int)i;
        return -1;
    }
    // The fill of a cell's inset, or null.
    const DrawCall* CellFill(int command) const {
        const Rect& r = ed.hits[(size_t)HitOf(command)].r;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && std::fabs(c.bounds.x0 - (r.x + 1)) < 0.3f &&
                std::fabs(c.bounds.W() - (r.w - 2)) < 0.3f && std::fabs(c.bounds.y0 - (r.y + 1)) < 0.3f)
                return &c;
        return nullptr;
    }
    const DrawnText* Label(const char* text) const {
        const auto t = rec.TextsNamed(text);
        return t.size() == 1 ? t[0] : nullptr;
    }
};

TEST_F(AnalyzerMenu, TiltReadsAsAppliedInEitherMode) {
    CommaLocale comma;
    const struct {
        bool expert;
        const char* stored;
        const char* shown;
        bool simpleNote;
    } cases[] = {
        {true, "1.5", "+1.5 dB/oct", false}, {true, "-2", "-2.0 dB/oct", false},
        {true, "0", "+0.0 dB/oct", false},   {true, "9", "+6.0 dB/oct", false},
        {true, "nan", "+0.0 dB/oct", false}, {false, "3.5", "0.0 dB/oct", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Set("ui.ana.tilt", c.stored);
        Open(c.expert);
        Draw();
        EXPECT_NE(Label(c.shown), nullptr);
        EXPECT_EQ(Label("SIMPLE: 0") != nullptr, c.simpleNote);
        EXPECT_EQ(HitOf(70) >= 0, c.expert);
        EXPECT_EQ(HitOf(71) >= 0, c.expert);
        EXPECT_EQ(rec.TextsNamed("+").size(), c.expert ? 1u : 0u);
    }
}

TEST_F(AnalyzerMenu, CellsShowTheStoredChoicesAndTheHover) {
    Set("ui.ana.ch", "2");
    Set("ui.ana.avg", "9");  // outside the table: no cell
    Set("ui.ana.hold", "1");
    Set("ui.ana.kb", "0");
    Open(true);
    const Rect R = ed.menuState.analyzerRect;
    EXPECT_FLOAT_EQ(ed.hits[(size_t)HitOf(61)].r.w, 38);
    EXPECT_FLOAT_EQ(ed.hits[(size_t)HitOf(73)].r.w, 57);
    for (int hovered : {-1, 62, 63, 78}) {
        SCOPED_TRACE(hovered);
        ed.hover = hovered < 0 ? -1 : HitOf(hovered);
        Draw();
        // "L" is selected, hovered or not.
        ASSERT_NE(CellFill(62), nullptr);
        EXPECT_TRUE(SameColour(CellFill(62)->Colour(), col::CyanDeep()));
        EXPECT_TRUE(SameColour(Label("L")->colour, col::Cyan()));
        // A hovered cell that is not selected: grey, dim label.
        if (hovered == 63) {
            ASSERT_NE(CellFill(63), nullptr);
            EXPECT_TRUE(SameColour(CellFill(63)->Colour(), Rgba(40, 42, 46)));
        } else {
            EXPECT_EQ(CellFill(63), nullptr);
        }
        EXPECT_TRUE(SameColour(Label("R")->colour, col::Dim()));
        for (int a = 72; a <= 75; ++a) EXPECT_EQ(CellFill(a), nullptr) << a;
        EXPECT_TRUE(SameColour(Label("\xC3\x97")->colour, hovered == 78 ? col::Title() : col::Dim()));
    }
    // Lamps: peak hold on in cyan, keyboard off in grey.
    auto lampAt = [&](int command) -> const DrawCall* {
        const Rect& r = ed.hits[(size_t)HitOf(command)].r;
        for (const DrawCall* c : rec.FillsAt(r.x + r.w / 2, r.y + r.h / 2))
            if (c->bounds.W() < 12.5f && c->bounds.W() > 9.5f) return c;
        return nullptr;
    };
    ASSERT_NE(lampAt(76), nullptr);
    ASSERT_NE(lampAt(77), nullptr);
    EXPECT_TRUE(SameColour(lampAt(76)->Colour(), col::Cyan()));
    EXPECT_TRUE(SameColour(lampAt(77)->Colour(), Rgba(40, 42, 46)));
    // Panel and title inside the popup.
    EXPECT_NE(Label("ANALYZER"), nullptr);
    EXPECT_FLOAT_EQ(Label("ANALYZER")->x, R.x + 12);
    EXPECT_FLOAT_EQ(Label("KEYBOARD")->y, R.y + 173);
}

// ---- de-esser band graphs

struct DsGraph : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void SetUp() override {
        Set("ui.view", "graph");
        Param(p::ExpertMode) = 1;
        Param(p::DeEsserOn) = 1;
        ed.Layout();
        ASSERT_GT(ed.dsBandGraphRects[0].w, 20);
    }
    static DsPoint Point(float in, float out, float b1, float b2, float gr1, float gr2) {
        DsPoint q;
        q.levelDb[0] = in;
        q.levelDb[1] = out;
        q.levelDb[2] = b1;
        q.levelDb[3] = b2;
        q.gr[0] = gr1;
        q.gr[1] = gr2;
        return q;
    }
    void History(size_t n) {
        ed.graphState.dsPoints.clear();
        for (size_t i = 0; i < n; ++i) {
            const float s = (float)std::sin(0.3 * (double)i);
            ed.graphState.dsPoints.push_back(
                Point(-20 + 8 * s, -26 + 6 * s, -30 + 10 * s, -40, 6 + 3 * s, 0));
        }
    }
    void Draw(int band) {
        ResetLook();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawDsBandGraph(rec.Ctx(), band);
        rec.EndFrame();
    }
    std::vector<const DrawCall*> FillsOf(NVGcolor c) const {
        std::vector<const DrawCall*> out;
        for (const DrawCall& k : rec.calls)
            if (k.kind == DrawCall::kFill && SameColour(k.Colour(), c)) out.push_back(&k);
        return out;
    }
};

TEST_F(DsGraph, ShortHistoriesDrawTheFrameThresholdAndFaderOnly) {
    for (size_t n : {0u, 1u}) {
        History(n);
        Draw(0);
        const Rect G = ed.dsBandGraphRects[0];
        ASSERT_EQ(FillsOf(Rgba(10, 11, 13)).size(), 1u);
        EXPECT_NEAR(FillsOf(Rgba(10, 11, 13))[0]->bounds.W(), G.w, 0.01f);
        EXPECT_TRUE(FillsOf(Rgba(176, 179, 185, 50)).empty());
        EXPECT_TRUE(FillsOf(Rgba(255, 90, 80, 60)).empty());
        // The threshold's dashes at its level, and the band's fader readouts.
        const float thr = Param(p::DeEsser1Threshold);
        const float y = G.y + G.h - 4 - std::clamp((thr + 60) / 60, 0.0f, 1.0f) * (G.h - 8);
        bool dashes = false;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 1.2f) < 0.01f &&
                SameColour(c.Colour(), col::Cyan(220))) {
                dashes = true;
                EXPECT_NEAR((c.bounds.y0 + c.bounds.y1) / 2, y, 0.01f);
            }
        EXPECT_TRUE(dashes);
        EXPECT_FALSE(rec.TextsNamed("THR").empty());
    }
}

TEST_F(DsGraph, NewestPointsAtTheRightAndLevelsClampedToTheEdges) {
    // 200 px wide: 130 points at most, the newest at the right edge.
    ed.dsBandGraphRects[0].w = 200;
    const Rect G = ed.dsBandGraphRects[0];
    const float top = G.y + 4, bottom = G.y + G.h - 4;
    for (size_t n : {10u, 300u}) {
        SCOPED_TRACE(n);
        History(n);
        if (n == 300) {
            ed.graphState.dsPoints[299] = Point(12, -90, NAN, -40, 40, 0);  // above 0, below -60, beyond 24
            ed.graphState.dsPoints[298] = Point(INFINITY, -INFINITY, 0, 0, NAN, 0);
        }
        Draw(0);
        const auto input = FillsOf(Rgba(176, 179, 185, 50));
        ASSERT_EQ(input.size(), 1u);
        ASSERT_EQ(input[0]->paths.size(), 1u);
        const auto& pts = input[0]->paths[0];
        const size_t shown = std::min<size_t>(n, 130);
        ASSERT_EQ(pts.size(), shown + 2);
        float minX = 1e9f, maxX = -1e9f;
        for (const auto& v : pts) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
            EXPECT_GE(v.y, top - 0.01f);
            EXPECT_LE(v.y, bottom + 0.01f);
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
        }
        EXPECT_NEAR(minX, G.x + 2 + (float)(130 - shown) * 1.5f, 0.01f);
        EXPECT_NEAR(maxX, G.x + 2 + 129 * 1.5f, 0.01f);
        // The highest point at the newest x.
        auto newest = [&](const std::vector<NVGvertex>& path) {
            float y = 1e9f;
            for (const auto& v : path)
                if (std::fabs(v.x - maxX) < 0.01f) y = std::min(y, v.y);
            return y;
        };
        if (n == 300) {
            EXPECT_NEAR(newest(pts), top, 0.01f);  // +12 dB on the top edge
            const auto gr = FillsOf(Rgba(255, 90, 80, 60));
            ASSERT_EQ(gr.size(), 1u);
            float low = -1e9f;  // 40 dB of reduction reaches the bottom
            for (const auto& v : gr[0]->paths[0]) {
                ASSERT_TRUE(std::isfinite(v.y));
                if (std::fabs(v.x - maxX) < 0.01f) low = std::max(low, v.y);
            }
            EXPECT_NEAR(low, bottom, 0.01f);
        }
    }
}

// A history at rest (no reduction, a level that steps once) hands over its level runs as single
// segments, ends and the step kept: the same lines with a few vertices instead of one per point.
TEST_F(DsGraph, LevelRunsOfAHistoryAreSingleSegments) {
    ed.dsBandGraphRects[0].w = 200;  // 130 points
    const Rect G = ed.dsBandGraphRects[0];
    const float top = G.y + 4, bottom = G.y + G.h - 4, ph = bottom - top;
    ed.graphState.dsPoints.clear();
    for (int i = 0; i < 130; ++i)
        ed.graphState.dsPoints.push_back(Point(i < 65 ? -30 : -15, -30, -40, -40, 0, 0));
    Draw(0);
    const float x0 = G.x + 2, x64 = x0 + 64 * 1.5f, x65 = x0 + 65 * 1.5f, x129 = x0 + 129 * 1.5f;
    const float y30 = bottom - 0.5f * ph, y15 = bottom - 0.75f * ph;
    const auto input = FillsOf(Rgba(176, 179, 185, 50));
    ASSERT_EQ(input.size(), 1u);
    const std::vector<std::pair<float, float>> want = {{x0, bottom}, {x0, y30},   {x64, y30},
                                                       {x65, y15},   {x129, y15}, {x129, bottom}};
    ASSERT_EQ(input[0]->paths.size(), 1u);
    const auto& outline = input[0]->paths[0];  // in the winding the renderer wants
    ASSERT_EQ(outline.size(), want.size());
    for (const auto& w : want)
        EXPECT_TRUE(std::any_of(outline.begin(), outline.end(),
                                [&](const NVGvertex& v) {
                                    return std::fabs(v.x - w.first) < 0.01f &&
                                           std::fabs(v.y - w.second) < 0.01f;
                                }))
            << w.first << ", " << w.second;
    // No reduction: a line along the top across the whole history.
    bool line = false;
    for (const DrawCall& c : rec.calls) {
        if (c.kind != DrawCall::kStroke || !SameColour(c.Colour(), Rgba(255, 90, 80)) || c.paths.size() != 1)
            continue;
        line = true;
        EXPECT_LE(c.paths[0].size(), 8u) << "a vertex pair for each point";
        EXPECT_NEAR(c.bounds.x0, x0, 1.0f);
        EXPECT_NEAR(c.bounds.x1, x129, 1.0f);
        EXPECT_NEAR((c.bounds.y0 + c.bounds.y1) / 2, top, 0.01f);
    }
    EXPECT_TRUE(line);
}

TEST_F(DsGraph, CardLargeViewAndStripViewEachDrawWhatTheyLayOut) {
    History(50);
    auto drawCard = [&] {
        ResetLook();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawGraphModule(rec.Ctx(), kModDeEsser);
        rec.EndFrame();
    };
    // Graph view card: both band graphs with their faders, one segment row per band, and
    // the listen switches without a type cycle button.
    drawCard();
    EXPECT_EQ(FillsOf(Rgba(10, 11, 13)).size(), 2u);
    EXPECT_EQ(rec.TextsNamed("SPLIT").size(), 2u);
    EXPECT_EQ(rec.TextsNamed("NOTCH").size(), 2u);
    EXPECT_EQ(rec.TextsNamed("THR").size(), 2u);
    EXPECT_EQ(ed.dsTypeBtnRects[0].w, 0.0f);
    EXPECT_EQ(ed.dsTypeBtnRects[1].w, 0.0f);
    int listen = 0;
    for (const auto& h : ed.hits)
        if (h.kind == Editor::kSwitch && h.param == p::DeEsserListen) ++listen;
    EXPECT_EQ(listen, 2);

    // The large view opened from the strip view shows them too.
    Set("ui.view", "strip");
    ed.popped = kModDeEsser;
    ed.Layout();
    drawCard();
    EXPECT_EQ(FillsOf(Rgba(10, 11, 13)).size(), 2u);

    // The strip view's panel keeps its faders and has no band graph.
    ed.popped = -1;
    ed.Layout();
    ASSERT_EQ(ed.dsBandGraphRects[0].w, 0.0f);
    ResetLook();
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawDs(rec.Ctx());
    rec.EndFrame();
    EXPECT_TRUE(FillsOf(Rgba(10, 11, 13)).empty());
    EXPECT_EQ(rec.TextsNamed("THR").size(), 2u);
}

// ---- band box close and the graph view's dark boxes

TEST(GraphBandBox, CloseTakesTheBoxAwayAtOnce) {
    InputRig r;
    r.host.values()["ui.view"] = "graph";
    r.ed.graphState.selectedBand = 1;
    r.ed.Layout();
    r.in.windowWidth = r.ed.width;
    r.in.windowHeight = 100 + r.ed.contentHeight;
    const Editor::Hit* close = nullptr;
    for (const auto& h : r.ed.hits)
        if (h.kind == Editor::kBandClose) close = &h;
    ASSERT_NE(close, nullptr);
    const float x = close->r.x + 5, y = close->r.y + 5;
    r.Move(x, y);
    r.Click(x, y);
    EXPECT_EQ(r.ed.graphState.selectedBand, -1);
    EXPECT_EQ(r.ed.graphState.eqBandBoxRect.w, 0.0f);
    for (const auto& h : r.ed.hits) EXPECT_NE(h.kind, Editor::kBandClose);
    for (const auto& f : r.ed.fields) EXPECT_NE(f.param, 35) << "the band's FREQ box stayed";
    // The hover names what lies under the pointer now; the press keeps the tooltip hidden.
    EXPECT_EQ(r.ed.hover, r.ed.HitAt(x, y, false));
    r.Move(x + 1, y);
    EXPECT_LT(r.ed.hoverTime, 0.0f);
}

TEST(GraphDarkBoxes, BoxesOfTheGraphCardsSpareTheirValueBoxesTheWell) {
    EditorFixture f;
    f.Set("ui.view", "graph");
    f.Set("ui.look", "vintage");
    f.Param(p::ExpertMode) = 1;
    f.ed.graphState.selectedBand = 0;
    f.ed.Layout();
    ASSERT_TRUE(f.ed.vintagePlates);
    EXPECT_GT(f.ed.graphState.graphDarkBoxes[0].w, 0);
    EXPECT_GT(f.ed.graphState.graphDarkBoxes[1].w, 0);
    EXPECT_GT(f.ed.graphState.graphDarkBoxes[2].w, 0);
    const Rect expected[3] = {f.ed.graphState.eqBandBoxRect, f.ed.graphState.compKnobRect,
                              f.ed.graphState.gateKnobRect};
    int inside = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.ed.graphState.graphDarkBoxes[k].x, expected[k].x);
        EXPECT_EQ(f.ed.graphState.graphDarkBoxes[k].w, expected[k].w);
    }
    for (const auto& fld : f.ed.fields)
        for (const Rect& b : expected)
            if (b.Contains(fld.r.x + fld.r.w / 2, fld.r.y + fld.r.h / 2)) ++inside;
    ASSERT_GT(inside, 0);
    ASSERT_LT(inside, (int)f.ed.fields.size());

    // On a light plate only the value boxes outside the dark boxes get a well.
    RecordingNvg rec;
    LookInputs in;
    in.vintage = true;
    in.vpanel = 2;
    ApplyLook(in);
    ASSERT_EQ(CurrentLook().plate, 2);
    rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
    f.ed.DrawFields(rec.Ctx());
    rec.EndFrame();
    int wells = 0;
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(14, 15, 18, 225))) ++wells;
    EXPECT_EQ(wells, (int)f.ed.fields.size() - inside);
    ResetLook();

    // The strip view keeps none of them.
    f.Set("ui.view", "strip");
    f.ed.Layout();
    for (const Rect& b : f.ed.graphState.graphDarkBoxes) EXPECT_EQ(b.w, 0.0f);
}

// The drawn trace at each column: the fill's outline passes through the column points.
std::vector<float> DrawnColumns(const RecordingNvg& rec, const Axis& a, size_t e) {
    std::vector<float> out(e, NAN);
    for (const NVGvertex& v : TraceOutline(rec, a)) {
        const float j = (v.x - a.x) / a.w * (float)(e - 1);
        const long k = std::lround(j);
        if (k >= 0 && k < (long)e && std::fabs(j - (float)k) < 1e-3f) out[(size_t)k] = DbAtY(a, v.y);
    }
    return out;
}

// Mean size of the second differences of the columns whose frequency lies in lo..hi.
double Roughness(const std::vector<float>& v, double lo, double hi) {
    double sum = 0;
    int n = 0;
    const size_t e = v.size();
    for (size_t j = 1; j + 1 < e; ++j) {
        const double f = 20.0 * std::pow(1000.0, (double)j / (double)(e - 1));
        if (f < lo || f > hi || !std::isfinite(v[j - 1] + v[j] + v[j + 1])) continue;
        sum += std::fabs(v[j - 1] - 2.0 * v[j] + v[j + 1]);
        ++n;
    }
    return n ? sum / n : NAN;
}

// A steady sine reads its level on the drawn trace and on the peak-hold line, at every FFT size,
// from 40 Hz to 16 kHz, on the fewest columns of a narrow card and the most of a wide one. The
// smoothing of the points once took a one-column peak 20 dB down.
TEST(SpectrumLevels, SteadySineReadsItsLevelOnTraceAndPeakHold) {
    ResetLook();
    for (double rate : {48000.0, 96000.0, 192000.0})
        for (int cols : {60, 150, 320})
            for (double f0 : {40.0, 100.0, 1000.0, 5000.0, 16000.0})
                for (float db : {-12.0f, -40.0f}) {
                    const double hz = OnBin(rate, f0);
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << cols << " columns, " << hz
                                                    << " Hz at " << db << " dB");
                    const double w = 2.0 * M_PI * hz / rate;
                    const float amp = std::pow(10.0f, db / 20.0f);
                    const spec::SpectrumDisplay d =
                        Analysed(rate, cols, [&](long t) { return amp * (float)std::sin(w * (double)t); });
                    RecordingNvg rec;
                    const Axis a{40, 50, 3.0f * (float)cols + 82.0f, 300, -84, 6};
                    SpectrumLook look;
                    look.channels = 0;
                    rec.BeginFrame(1200, 400);
                    graph::DrawSpectrum(rec.Ctx(), a, d, look);
                    rec.EndFrame();
                    EXPECT_NEAR(TraceDbNear(rec, a, a.X(hz), 8), db, 1.0f);
                    EXPECT_NEAR(PeakDbNear(rec, a, a.X(hz), 8), db, 1.0f);
                }
}

// Broadband noise still draws a smooth trace: its column-to-column jitter is well below the
// columns' own, and the smoothing leaves its level where it was.
TEST(SpectrumLevels, NoiseDrawsASmoothTraceAtItsLevel) {
    ResetLook();
    for (int cols : {60, 150, 320}) {
        SCOPED_TRACE(testing::Message() << cols << " columns");
        uint32_t seed = 12345;
        auto noise = [&](long) {
            seed = seed * 1664525u + 1013904223u;
            return 0.2f * ((float)(seed >> 8) / 16777216.0f - 0.5f);
        };
        const spec::SpectrumDisplay d = Analysed(48000.0, cols, noise, 40);
        RecordingNvg rec;
        const Axis a{40, 50, 3.0f * (float)cols, 300, -84, 6};
        SpectrumLook look;
        look.channels = 0;
        rec.BeginFrame(1200, 400);
        graph::DrawSpectrum(rec.Ctx(), a, d, look);
        rec.EndFrame();
        const std::vector<float> drawn = DrawnColumns(rec, a, d.level[0].size());
        for (const auto& band : {std::pair<double, double>{40, 600}, {600, 16000}})
            EXPECT_LT(Roughness(drawn, band.first, band.second),
                      0.8 * Roughness(d.level[0], band.first, band.second))
                << band.first << " to " << band.second << " Hz";
        double raw = 0, shown = 0;
        int n = 0;
        for (size_t j = 0; j < drawn.size(); ++j)
            if (std::isfinite(drawn[j])) {
                raw += d.level[0][j];
                shown += drawn[j];
                ++n;
            }
        ASSERT_GT(n, (int)drawn.size() / 2);
        EXPECT_NEAR(shown / n, raw / n, 0.5);
    }
}

// The cards read the same: the EQ card of the graph view, the EQ's large view and the filter card
// (which shares the EQ's reader), each through the editor's own tick of the strip's feed.
TEST(SpectrumLevels, EqCardLargeEqAndFilterCardShowTheTonesLevel) {
    const struct {
        const char* name;
        int popped, id;
    } cases[] = {{"EQ card", -1, kModEq},
                 {"large EQ", kModEq, kModEq},
                 {"filter card", -1, kModFilter},
                 {"large filter", kModFilter, kModFilter}};
    for (const auto& c : cases)
        for (double f0 : {40.0, 1000.0, 5000.0, 16000.0}) {
            const double hz = OnBin(48000.0, f0);
            SCOPED_TRACE(testing::Message() << c.name << " " << hz << " Hz");
            EditorFixture f;
            ResetLook();
            f.Set("ui.view", "graph");
            f.Set("ui.ana.ch", "2");  // LEFT alone
            f.Param(p::FilterOn) = 1.0f;
            f.ed.popped = c.popped;
            f.ed.Layout();
            AnalyzerRing& ring = f.ed.ShownStrip().analyzer;
            const double w = 2.0 * M_PI * hz / 48000.0;
            long t = 0;
            for (int tick = 0; tick < 6; ++tick) {
                for (int i = 0; i < 4096; ++i, ++t) {
                    const float v = 0.25118864f * (float)std::sin(w * (double)t);
                    ring.Push(v, v);
                }
                f.ed.TickGraph(0.04f);
            }
            const Rect& G = f.ed.graphState.plotRects[c.id];
            ASSERT_GT(G.w, 0.0f);
            const Axis a =
                c.id == kModEq ? f.ed.EqAxis() : Axis{G.x + 34, G.y + 10, G.w - 48, G.h - 32, -84, 6};
            RecordingNvg rec;
            rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
            f.ed.DrawGraphModule(rec.Ctx(), c.id);
            rec.EndFrame();
            EXPECT_NEAR(TraceDbNear(rec, a, a.X(hz), 6), -12.0f, 1.0f);
            if (c.id == kModEq) {
                EXPECT_NEAR(PeakDbNear(rec, a, a.X(hz), 6), -12.0f, 1.0f);
            }
        }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
