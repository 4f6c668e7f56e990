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

TEST_F(GraphSpectrumView, ASinePeaksAtItsFrequencyOnTheEqGraph) {
    // No peak hold: it would keep the spread of the tone's first window for two seconds of the
    // editor's clock, which a loaded machine's faster-than-real-time playing does not outlast.
    Start(false, "ui.ana.hold 0\n");
    const chstrip::ui::graph::Axis a = model.ed.EqAxis();
    ASSERT_GT(a.w, 200.0f) << "no EQ graph in the graph view";
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    zvh::PointerAway(rig);  // no crosshair over the plot
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    ASSERT_EQ(w, (int)std::lround(model.ed.width)) << "the editor did not open in the graph view";
    const float zoom = (float)w / model.ed.width;

    // Silence first: the plot shows no trace.
    Play(rig, 60, 0.0, 0.0f);
    ASSERT_TRUE(rig.WaitIdles(6));
    Image quiet, tone;
    ASSERT_TRUE(rig.Screenshot("graph_spectrum_quiet", &quiet));

    // Two seconds of 2 kHz at -6 dBFS, on a bin centre of the 4096-point analysis at 48 kHz so
    // that the window's scalloping stays out of the reading.
    const double hz = 171.0 * 48000.0 / 4096.0;
    Play(rig, 200, hz, 0.5f);
    ASSERT_TRUE(rig.WaitIdles(6));
    ASSERT_TRUE(rig.Screenshot("graph_spectrum_tone", &tone));
    rig.Close();
    ASSERT_EQ(quiet.w, tone.w);
    ASSERT_EQ(quiet.h, tone.h);

    // Per column of the plot, the highest pixel the tone changed; the highest of all is the peak.
    const int x0 = (int)std::ceil(a.x * zoom) + 2, x1 = (int)std::floor((a.x + a.w) * zoom) - 2;
    const int y0 = (int)std::ceil((a.y + 100) * zoom), y1 = (int)std::floor((a.y + a.h + 100) * zoom);
    ASSERT_LT(x1, tone.w);
    ASSERT_LT(y1, tone.h);
    // The line's own pixels stand out far more than its glow and fill: the highest of those is
    // the level the trace reads.
    int peakX = -1, peakY = y1 + 1, lineY = y1 + 1, changedLeft = x1, changedRight = x0;
    for (int x = x0; x <= x1; ++x) {
        bool changed = false;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = quiet.At(x, y);
            const uint8_t* q = tone.At(x, y);
            const int diff = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            if (diff < 40) continue;
            if (!changed) {
                changed = true;
                changedLeft = std::min(changedLeft, x);
                changedRight = std::max(changedRight, x);
                if (y < peakY) {
                    peakY = y;
                    peakX = x;
                }
            }
            if (diff >= 250) {
                lineY = std::min(lineY, y);
                break;
            }
        }
    }
    ASSERT_GE(peakX, 0) << "the tone left the plot unchanged";
    const float toneX = a.X(hz) * zoom;
    EXPECT_NEAR(peakX, toneX, 4.0 * zoom)
        << "peak at " << peakX / zoom << " px, the tone at " << a.X(hz) << " px";
    // A pure tone: the rest of the plot stays as in silence.
    EXPECT_GT(changedLeft, toneX - 30 * zoom);
    EXPECT_LT(changedRight, toneX + 30 * zoom);
    // The trace reads the tone's -6 dB; the line's top edge lies half a pixel above its centre.
    ASSERT_LE(lineY, y1) << "no line drawn";
    const float lineDb = a.dbMax - ((lineY + 0.5f) / zoom - 100.0f - a.y) / a.h * (a.dbMax - a.dbMin);
    EXPECT_NEAR(lineDb, -6.02f, 1.0f) << "the trace's top at " << lineY / zoom - 100.0f << " px";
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
    zvh::ClickContent(rig, gr, zoom);
    zvh::PointerAway(rig);
    ASSERT_TRUE(rig.WaitIdles(6));
    Image shot;
    ASSERT_TRUE(rig.Screenshot("graph_analyzer_menu", &shot));
    zvh::ExpectGolden(zvh::CropContent(shot, chstrip::ui::Rect{menu.x, menu.y, menu.w, menu.h + 6}, zoom),
                      "analyzer_menu");
    zvh::ExpectGolden(zvh::CropContent(shot, keys, zoom), "analyzer_keyboard");

    // MID: one trace, the choice stored in the instance.
    zvh::ClickContent(rig, mid, zoom);
    zvh::PointerAway(rig);
    ASSERT_TRUE(rig.WaitIdles(4));
    rig.Close();
    std::vector<uint8_t> state;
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
    zvh::PointerAway(rig);
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const float zoom = (float)w / model.ed.width;
    Play(rig, 200, 7000.0, 0.5f);
    ASSERT_TRUE(rig.WaitIdles(6));
    Image shot;
    ASSERT_TRUE(rig.Screenshot("graph_deesser_band", &shot));
    rig.Close();

    // Red reduction pixels below the graph's top band: 0 dB of reduction lies on the top edge.
    int red = 0;
    const int x0 = (int)std::lround((G.x + 4) * zoom), x1 = (int)std::lround((G.x + G.w - 4) * zoom);
    const int y0 = (int)std::lround((G.y + 4 + 10 + 100) * zoom),
              y1 = (int)std::lround((G.y + G.h - 4 + 100) * zoom);
    for (int y = y0; y < y1 && y < shot.h; ++y)
        for (int x = x0; x < x1 && x < shot.w; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (p[0] > 200 && p[1] > 60 && p[1] < 120 && p[2] > 50 && p[2] < 110) ++red;
        }
    EXPECT_GT(red, 20) << "no gain reduction drawn in the band graph";
}

}  // namespace
