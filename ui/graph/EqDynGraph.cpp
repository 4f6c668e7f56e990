// The expert EQ's dynamic bands on the graph (range marker, live response, amount) and the
// band box's proportional-Q link and dynamic group. Each decides from the editor's state
// whether it has anything to draw, so the strip view's field pass may call them blindly.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/Params.h"
#include "common/Settings.h"
#include "common/TextNumbers.h"
#include "dsp/ResShelf.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/EqGraph.h"
#include "ui/graph/Responses.h"

namespace chstrip {
namespace ui {

namespace {

// The hover index is checked against the hit list first, so a negative or outdated index counts as
// nothing hovered instead of reading outside the list. Kind and parameter must both match, because
// other kinds of hit may carry the same parameter number.
bool HoveredSwitch(const Editor& ed, int param) {
    if (ed.hover < 0 || ed.hover >= (int)ed.hits.size()) return false;
    const Editor::Hit& h = ed.hits[(size_t)ed.hover];
    return h.kind == Editor::kSwitch && h.param == param;
}

// The outline's rectangle is half a pixel smaller on each side, so a 1 px stroke centred on it
// stays inside the filled box.
void BoxWithInset(NVGcontext* vg, const Rect& r, float radius, NVGcolor fill, NVGcolor stroke) {
    FillRound(vg, r, radius, fill);
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, radius, stroke, 1.0f);
}

// Gate shared by the two band box painters. Its 0 to 3 check is what lets them index kBandParams
// with selectedBand unchecked, and its expert check is why they can pass or assume expert mode.
bool BandBoxShown(const Editor& ed) {
    return ed.graphState.selectedBand >= 0 && ed.graphState.selectedBand < 4 && ed.expert &&
           ed.graphState.eqBandBoxRect.w > 0.0f;
}

}  // namespace

// Runs in two stages for each dynamic band: a marker where the full range would take the gain,
// then the response at the present reduction if there is one. G is the gain at the plot's upper
// edge; the negated test also turns away NaN.
void Editor::DrawDynCurve(NVGcontext* vg, float G) {
    if (!expert || !(P(p::EqOn) > 0.5f) || !(G > 0.0f)) return;
    const graph::Axis a = EqAxis();
    const EqSettings eq = MakeEqSettings(ViewValues(), true, -1);
    Strip& strip = ShownStrip();
    // Read once, so the curves of one frame share the same sample rate.
    const double rate = strip.publishedRate.load();
    const int n = graph::EqColumns(a);
    for (int b = 0; b < 4; ++b) {
        const EqBandSettings& s = eq.band[b];
        if (!s.on || !s.dynamic) continue;
        const NVGcolor c = col::Band(b);
        const float x = a.X(s.freq);
        const float y0 = graph::EqGainY(a, G, s.gain);
        // The target is held inside the plot: with G 12, gain 6 and range -24 the sum is -18, so
        // the marker sits on the -12 edge.
        const float yr = graph::EqGainY(a, G, std::clamp(s.gain + s.dynRange, -G, G));
        // For a downward range the dashes start 9 px below the band's gain and end 6 px above the
        // marker's centre, 1 px clear of its 5 px circle.
        graph::Dashed(vg, x, y0 + 9.0f, x, yr - 6.0f, col::Band(b, 150), 1.0f, 3.0f, 3.0f);
        nvgBeginPath(vg);
        nvgCircle(vg, x, yr, 5.0f);
        nvgFillColor(vg, nvgRGBA(16, 17, 20, 220));
        nvgFill(vg);
        nvgStrokeColor(vg, c);
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);

        // One read serves the test, the curve and the label, so they agree even if the value
        // changes meanwhile.
        const float cut = strip.eq.dynReductionDb[b].load();
        // Below 0.05 dB the label would read -0.0. The negated comparison catches NaN and the
        // second test infinity.
        if (!(cut >= 0.05f) || !std::isfinite(cut)) continue;
        EqBandSettings live = s;
        // Only the gain differs from the set band: gain 3 with a reduction of 4.5 draws the band
        // at -1.5 dB.
        live.gain = s.gain - cut;
        const BandInfoRec info = BandInfo(b);
        // With no columns EqColumnX would divide by zero, so only the label is drawn.
        if (n > 0) {
            nvgSave(vg);
            nvgScissor(vg, a.x, a.y, a.w, a.h);
            nvgBeginPath(vg);
            for (int j = 0; j <= n; ++j) {
                const float px = graph::EqColumnX(a, j, n);
                double db =
                    graph::MagnitudeDb(graph::BandResponse(live, info, graph::EqColumnHz(a, px), rate));
                // Beyond the range the curve runs flat along the plot's edge.
                db = std::clamp(db, (double)-G, (double)G);
                const float py = graph::EqGainY(a, G, db);
                if (j == 0)
                    nvgMoveTo(vg, px, py);
                else
                    nvgLineTo(vg, px, py);
            }
            nvgStrokeColor(vg, c);
            nvgStrokeWidth(vg, 2.0f);
            nvgStroke(vg);
            // Ends the clipping before the label, which may reach past the plot.
            nvgRestore(vg);
        }
        char buf[24];
        text::PrintTo(buf, sizeof buf, "-%.1f", (double)cut);
        Text(vg, x - 10.0f, graph::EqGainY(a, G, live.gain) + 1.0f, buf, 10, c, 0.0f, 2, "Rajdhani");
    }
}

// Paints back to front: the two fields, the Q readout with its arrow and glow, then the round link
// button over the gap between the fields.
void Editor::DrawPropQLink(NVGcontext* vg) {
    if (!BandBoxShown(*this)) return;
    const int s = graphState.selectedBand;
    const Rect& BB = graphState.eqBandBoxRect;
    const float x0 = BB.x + 9.0f;
    const NVGcolor band = col::Band(s);
    // A band that can't be a shelf is a bell whatever its shelf switch holds.
    const bool bell = !BandInfo(s).shelfCapable || P(kBandParams[s].shelf) <= 0.5f;
    // A shelf shows the link as inactive even while its switch is still set.
    const bool active = P(kBandParams[s].propQ) > 0.5f && bell;
    const bool fixed = EqQFixed(s);
    for (float fx : {x0 + 128.0f, x0 + 211.0f}) {
        const Rect f{fx, BB.y + 30.0f, 72.0f, 42.0f};
        FillRound(vg, f, 5, nvgRGBA(255, 255, 255, active ? 18 : 11));
        StrokeRound(vg, Rect{f.x + 0.5f, f.y + 0.5f, f.w - 1, f.h - 1}, 5,
                    active ? band : nvgRGBA(255, 255, 255, 41), 1.0f);
    }
    // The height is the middle of the fields: they start at 30 and are 42 high, so 30 + 21 = 51.
    const float cx = x0 + 203.0f, cy = BB.y + 51.0f;
    if (active) {
        char buf[24];
        text::PrintTo(buf, sizeof buf, "%.2f", (double)EffectiveBandQ(ViewValues(), s, true));
        const float tw = Text(vg, x0 + 278.0f, BB.y + 39.0f, buf, 9.5f, band, 0.02f, 2, "Rajdhani");
        // The arrow ends 4 px left of the number, so it follows the text's width: at 18 px wide,
        // the tip is at x0 + 256 and the tail at x0 + 248.
        const float v = x0 + 278.0f - tw - 4.0f, ay = BB.y + 39.0f;
        nvgBeginPath(vg);
        nvgMoveTo(vg, v - 8, ay);
        nvgLineTo(vg, v, ay);
        nvgMoveTo(vg, v - 3, ay - 3);
        nvgLineTo(vg, v, ay);
        nvgMoveTo(vg, v - 3, ay + 3);
        nvgLineTo(vg, v, ay);
        nvgStrokeColor(vg, band);
        nvgStrokeWidth(vg, 1.2f);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, cx, cy, 14.0f);
        // The glow fades out between 8 and 14 px; the 9 px dot drawn next covers its middle.
        nvgFillPaint(
            vg, nvgRadialGradient(vg, cx, cy, 8.0f, 14.0f, col::Fade(band, 0.5f), col::Fade(band, 0.0f)));
        nvgFill(vg);
    }
    const bool hot = HoveredSwitch(*this, kBandParams[s].propQ);
    Dot(vg, cx, cy, 9.0f, active ? band : nvgRGB(26, 28, 31), false);
    NVGcolor ring = active ? band : nvgRGBA(255, 255, 255, hot ? 77 : 36);
    if (fixed) ring = col::Fade(ring, 0.3f);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 9.0f);
    nvgStrokeColor(vg, ring);
    nvgStrokeWidth(vg, 1.0f);
    nvgStroke(vg);
    const NVGcolor icon = active  ? nvgRGB(17, 17, 17)
                          : fixed ? nvgRGBA(255, 255, 255, 40)
                          : hot   ? col::Text(255)
                                  : col::Faint();
    // Two pills from -6 to 1.5 and from -1.5 to 6 around the centre overlap by 3 px, like links of
    // a chain.
    for (int k = 0; k < 2; ++k) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, cx - 6.0f + 4.5f * (float)k, cy - 2.6f, 7.5f, 5.2f, 2.6f);
        nvgStrokeColor(vg, icon);
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
    }
}

// The switches stay visible when dynamics are off; state and hover change only their colours and
// the ON or OFF text.
void Editor::DrawDynGroup(NVGcontext* vg) {
    if (!BandBoxShown(*this)) return;
    const int s = graphState.selectedBand;
    const Rect& BB = graphState.eqBandBoxRect;
    const float gx = BB.x + 295.0f;
    const NVGcolor band = col::Band(s);
    const bool dynamic = P(kBandParams[s].dynamic) > 0.5f;
    // A band or EQ that is off only weakens the fill of a lit switch, which still reads ON.
    const bool live = P(kBandParams[s].on) > 0.5f && P(p::EqOn) > 0.5f;
    const bool autoThr = P(kBandParams[s].dynAutoThr) > 0.5f;
    Line(vg, gx - 5, BB.y + 32, gx - 5, BB.y + 70, nvgRGBA(255, 255, 255, 22), 1.0f);
    Text(vg, gx, BB.y + 40, "DYN", 9, col::Dim(), 0.14f, 0, "Saira");

    const Rect on{gx, BB.y + 49, 38, 19};
    const bool onHot = HoveredSwitch(*this, kBandParams[s].dynamic);
    if (dynamic)
        BoxWithInset(vg, on, 5, col::Fade(band, live ? 0.85f : 0.35f), band);
    else
        BoxWithInset(vg, on, 5, onHot ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31),
                     nvgRGBA(255, 255, 255, onHot ? 77 : 36));
    Text(vg, on.x + on.w / 2, on.y + on.h / 2 + 0.5f, dynamic ? "ON" : "OFF", 10,
         dynamic ? nvgRGB(22, 18, 10) : col::Dim(), 0.14f, 1, "Saira");

    const Rect au{gx + 134, BB.y + 29, 32, 15};
    const bool auHot = HoveredSwitch(*this, kBandParams[s].dynAutoThr);
    const NVGcolor cyan = col::Cyan(255);
    // The setting is shown even with dynamics off, but with a fainter fill and outline.
    if (autoThr)
        BoxWithInset(vg, au, 4, col::Fade(cyan, dynamic ? 0.22f : 0.1f),
                     col::Fade(cyan, dynamic ? 0.9f : 0.4f));
    else
        BoxWithInset(vg, au, 4, auHot ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31),
                     nvgRGBA(255, 255, 255, auHot ? 77 : 36));
    Text(vg, au.x + au.w / 2, au.y + au.h / 2 + 0.5f, "AUTO", 8, autoThr ? cyan : col::Dim(), 0.1f, 1,
         "Saira");
}

}  // namespace ui
}  // namespace chstrip
