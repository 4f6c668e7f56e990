// The analyzer through the CLAP deliverable under a virtual X server: a sine played through the
// plug-in while its graph view shows puts the spectrum's peak at the tone's frequency on the EQ
// graph's axis. The axis comes from the editor's own layout of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;

class GraphSpectrumView : public zvh::XvfbEditorTest {
  protected:
    // The plug-in and the model editor in the same state: the graph view plus the given values.
    void Start(bool expert, const std::string& values = "") {
        const std::string lines = "ui.look modern\nui.zoom 1\nui.view graph\n" + values;
        SetState(lines, {{chstrip::p::ExpertMode, expert ? 1.0f : 0.0f}});
    }
    // `blocks` blocks of 480 frames of a sine at `hz` (amplitude 0 for silence), the editor
    // served between them.
    void Play(EditorRig& rig, int blocks, double hz, float amplitude) {
        zvh::PlaySine(*plugin, rig, blocks, hz, amplitude, phase);
    }
};

// What the tone changed in the plot: per column the highest changed pixel, the highest of all the
// peak; the line's own pixels stand out far more than its glow and fill, and the highest of those
// is the level the trace reads.
struct Reading {
    int peakX = -1, peakY = 0, lineY = 0, changedLeft = 0, changedRight = 0;
};
Reading Read(const Image& quiet, const Image& tone, int x0, int x1, int y0, int y1) {
    Reading r;
    r.peakY = r.lineY = y1 + 1;
    r.changedLeft = x1;
    r.changedRight = x0;
    if (quiet.w != tone.w || quiet.h != tone.h || x1 >= tone.w || y1 >= tone.h) return r;
    for (int x = x0; x <= x1; ++x) {
        bool changed = false;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = quiet.At(x, y);
            const uint8_t* q = tone.At(x, y);
            const int diff = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            if (diff < 40) continue;
            if (!changed) {
                changed = true;
                r.changedLeft = std::min(r.changedLeft, x);
                r.changedRight = std::max(r.changedRight, x);
                if (y < r.peakY) {
                    r.peakY = y;
                    r.peakX = x;
                }
            }
            if (diff >= 250) {
                r.lineY = std::min(r.lineY, y);
                break;
            }
        }
    }
    return r;
}

TEST_F(GraphSpectrumView, ASinePeaksAtItsFrequencyOnTheEqGraph) {
    // No peak hold: it would keep the spread of the tone's first window for two seconds of the
    // editor's clock, which a loaded machine's faster-than-real-time playing does not outlast.
    Start(false, "ui.ana.hold 0\n");
    const chstrip::ui::graph::Axis a = model.ed.EqAxis();
    ASSERT_GT(a.w, 200.0f) << "no EQ graph in the graph view";
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";  // no crosshair
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    ASSERT_EQ(w, (int)std::lround(model.ed.width)) << "the editor did not open in the graph view";
    const float zoom = (float)w / model.ed.width;

    // Silence first: the plot shows no trace, the same picture shot after shot.
    Play(rig, 60, 0.0, 0.0f);
    Image quiet, tone, last;
    ASSERT_TRUE(rig.ShotWhen("graph_spectrum_quiet", quiet, [&](const Image& i) {
        const bool steady = i.rgb == last.rgb;
        last = i;
        return steady;
    })) << "the silent plot never came to rest";

    // Two seconds of 2 kHz at -6 dBFS, on a bin centre of the 4096-point analysis at 48 kHz so
    // that the window's scalloping stays out of the reading.
    const double hz = 171.0 * 48000.0 / 4096.0;
    Play(rig, 200, hz, 0.5f);
    const int x0 = (int)std::ceil(a.x * zoom) + 2, x1 = (int)std::floor((a.x + a.w) * zoom) - 2;
    const int y0 = (int)std::ceil((a.y + 100) * zoom), y1 = (int)std::floor((a.y + a.h + 100) * zoom);
    const float toneX = a.X(hz) * zoom;
    // The trace reads the tone's -6 dB; the line's top edge lies half a pixel above its centre.
    const auto lineDb = [&](const Reading& r) {
        return a.dbMax - ((r.lineY + 0.5f) / zoom - 100.0f - a.y) / a.h * (a.dbMax - a.dbMin);
    };
    EXPECT_TRUE(rig.ShotWhen("graph_spectrum_tone", tone, [&](const Image& i) {
        const Reading r = Read(quiet, i, x0, x1, y0, y1);
        return r.peakX >= 0 && std::fabs(r.peakX - toneX) <= 4.0f * zoom &&
               r.changedLeft > toneX - 30 * zoom && r.changedRight < toneX + 30 * zoom && r.lineY <= y1 &&
               std::fabs(lineDb(r) + 6.02f) <= 1.0f;
    })) << "the plot never showed the tone's peak at its frequency and level";
    rig.Close();
    ASSERT_EQ(quiet.w, tone.w);
    ASSERT_EQ(quiet.h, tone.h);
    ASSERT_LT(x1, tone.w);
    ASSERT_LT(y1, tone.h);

    const Reading r = Read(quiet, tone, x0, x1, y0, y1);
    ASSERT_GE(r.peakX, 0) << "the tone left the plot unchanged";
    EXPECT_NEAR(r.peakX, toneX, 4.0 * zoom)
        << "peak at " << r.peakX / zoom << " px, the tone at " << a.X(hz) << " px";
    // A pure tone: the rest of the plot stays as in silence.
    EXPECT_GT(r.changedLeft, toneX - 30 * zoom);
    EXPECT_LT(r.changedRight, toneX + 30 * zoom);
    ASSERT_LE(r.lineY, y1) << "no line drawn";
    EXPECT_NEAR(lineDb(r), -6.02f, 1.0f) << "the trace's top at " << r.lineY / zoom - 100.0f << " px";
}

// The EQ card's gear opens the analyzer popup over the spectrum; a cell picks the trace; the
// keyboard lies under the plot. The popup and the keyboard are compared with golden pictures.
TEST_F(GraphSpectrumView, AnalyzerPopupAndKeyboardInTheWindow) {
    using chstrip::ui::Editor;
    Start(true, "ui.ana.kb 1\nui.ana.avg 2\nui.ana.tilt 1.5\n");
    const Editor::Hit* gear = nullptr;
    for (const auto& h : model.ed.hits)
        if (h.kind == Editor::kAnalyzerButton && !h.layer) gear = &h;
    ASSERT_NE(gear, nullptr);
    const chstrip::ui::Rect gr = gear->r;
    model.ed.menuState.analyzerMenuOpen = true;
    model.ed.Layout();
    const chstrip::ui::Rect menu = model.ed.menuState.analyzerRect;
    chstrip::ui::Rect mid{};
    for (const auto& h : model.ed.hits)
        if (h.layer && h.kind == Editor::kMenuRow && h.index == 64) mid = h.r;
    ASSERT_GT(mid.w, 0.0f);
    const chstrip::ui::graph::Axis a = model.ed.EqAxis();
    const chstrip::ui::Rect& R = model.ed.graphState.plotRects[chstrip::kModEq];
    const chstrip::ui::Rect keys{a.x - 4, R.y + R.h - 156, a.w + 8, 44};

    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    ASSERT_EQ(w, (int)std::lround(model.ed.width)) << "the editor did not open in the graph view";
    const float zoom = (float)w / model.ed.width;
    Play(rig, 40, 0.0, 0.0f);
    ASSERT_TRUE(zvh::ClickContent(rig, gr, zoom)) << "the editor did not settle after the click on the gear";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    const chstrip::ui::Rect menuArea{menu.x, menu.y, menu.w, menu.h + 6};
    Image shot;
    EXPECT_TRUE(rig.ShotWhen("graph_analyzer_menu", shot, [&](const Image& i) {
        return zvh::MatchesGolden(zvh::CropContent(i, menuArea, zoom), "analyzer_menu") &&
               zvh::MatchesGolden(zvh::CropContent(i, keys, zoom), "analyzer_keyboard");
    })) << "the popup and the keyboard never showed as their golden pictures do";
    zvh::ExpectGolden(zvh::CropContent(shot, menuArea, zoom), "analyzer_menu");
    zvh::ExpectGolden(zvh::CropContent(shot, keys, zoom), "analyzer_keyboard");

    // MID: one trace, the choice stored in the instance.
    ASSERT_TRUE(zvh::ClickContent(rig, mid, zoom)) << "the editor did not settle after the click on MID";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    std::vector<uint8_t> state;
    const auto stored = [&] {
        return plugin->SaveState(state) &&
               std::string(state.begin(), state.end()).find("ui.ana.ch 4") != std::string::npos;
    };
    EXPECT_TRUE(rig.WaitUntil(stored)) << "the instance never stored the MID choice";
    rig.Close();
    ASSERT_TRUE(plugin->SaveState(state));
    EXPECT_NE(std::string(state.begin(), state.end()).find("ui.ana.ch 4"), std::string::npos);
}

// The de-esser card's band graph shows a sibilant tone being turned down: its gain reduction
// line leaves the top edge while the tone plays.
TEST_F(GraphSpectrumView, DeEsserBandGraphShowsTheReductionOfASibilantTone) {
    Start(false);
    ASSERT_TRUE(zvh::Run(*plugin, 480, 480, {}, {},
                         {{chstrip::p::DeEsserOn, 1.0, 0}, {chstrip::p::DeEsser1Threshold, -40.0, 0}}));
    model.Param(chstrip::p::DeEsserOn) = 1.0f;
    model.Param(chstrip::p::DeEsser1Threshold) = -40.0f;
    model.ed.Layout();
    const chstrip::ui::Rect G = model.ed.dsBandGraphRects[0];
    ASSERT_GT(G.w, 20.0f);

    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const float zoom = (float)w / model.ed.width;
    Play(rig, 200, 7000.0, 0.5f);

    // Red reduction pixels below the graph's top band: 0 dB of reduction lies on the top edge.
    const int x0 = (int)std::lround((G.x + 4) * zoom), x1 = (int)std::lround((G.x + G.w - 4) * zoom);
    const int y0 = (int)std::lround((G.y + 4 + 10 + 100) * zoom),
              y1 = (int)std::lround((G.y + G.h - 4 + 100) * zoom);
    const auto red = [&](const Image& shot) {
        int n = 0;
        for (int y = y0; y < y1 && y < shot.h; ++y)
            for (int x = x0; x < x1 && x < shot.w; ++x) {
                const uint8_t* p = shot.At(x, y);
                if (p[0] > 200 && p[1] > 60 && p[1] < 120 && p[2] > 50 && p[2] < 110) ++n;
            }
        return n;
    };
    Image shot;
    EXPECT_TRUE(rig.ShotWhen("graph_deesser_band", shot, [&](const Image& i) { return red(i) > 20; }))
        << "the band graph never showed the reduction";
    rig.Close();
    EXPECT_GT(red(shot), 20) << "no gain reduction drawn in the band graph";
}

}  // namespace
