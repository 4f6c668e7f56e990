// The SATURATION card's body: the type selector and the static curve as heard, with the
// engine's drive, its level matching at -18 dBFS and the dry/wet mix.
#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "dsp/Saturation.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/strip/Panels.h"

namespace chstrip {
namespace ui {

void Editor::DrawGraphSat(NVGcontext* vg) {
    const float tv = P(p::SatType);
    // NaN fails the comparison with itself and selects type 0, since rounding it to an int would
    // give no defined index.
    const int type = tv == tv ? std::clamp((int)std::lround(tv), 0, 3) : 0;
    // The selector and the plot are checked separately, so the selector is still drawn when the
    // plot has no area.
    if (satSegRect.w > 0.0f && satSegRect.h > 0.0f) {
        static const char* const kTypes[4] = {"EVEN", "ODD", "HEAVY", "CRUSH"};
        DrawSeg4(vg, satSegRect, kTypes, type, panels::HoveredSegment(*this, satSegRect, 4, p::SatType), true,
                 false, 0, 12);
    }
    const Rect& G = graphState.plotRects[kModSat];
    if (!(G.w > 0.0f && G.h > 0.0f)) return;
    Inset(vg, G, 6);
    const float px = G.x + 8, py = G.y + 8, pw = G.w - 16, ph = G.h - 16;
    const float cx = px + pw / 2, cy = py + ph / 2;
    Line(vg, px, cy, px + pw, cy, nvgRGBA(255, 255, 255, 18), 1.0f);
    Line(vg, cx, py, cx, py + ph, nvgRGBA(255, 255, 255, 18), 1.0f);
    Line(vg, px, py + ph, px + pw, py, nvgRGBA(255, 255, 255, 30), 1.0f);

    float drive = 1.0f, norm = 1.0f;
    const float driveDb = P(p::SatDrive);
    // The gains sit on either side of the curve: drive scales its input, norm its output. A
    // non-finite drive counts as 0 dB.
    satcurve::Gains((SatType)type, std::isfinite(driveDb) ? driveDb : 0.0f, drive, norm);
    float mix = Effective(p::SatMix, P(p::SatMix), expert) / 100.0f;
    // A non-finite mix counts as fully wet.
    mix = std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : 1.0f;
    nvgBeginPath(vg);
    // 97 points span inputs -1..1, and i = 48 falls exactly on 0.
    for (int i = 0; i <= 96; ++i) {
        const double u = 2.0 * i / 96.0 - 1.0;
        // The dry part skips drive and norm, so a mix of 0 draws the straight line v = u.
        double v = mix * norm * satcurve::F((SatType)type, drive * u) + (1.0 - mix) * u;
        v = std::isfinite(v) ? std::clamp(v, -1.25, 1.25) : 0.0;
        const float x = px + (float)(u + 1.0) / 2.0f * pw;
        // The plot's height covers -1.25..1.25, leaving room above full scale: with ph = 100, v =
        // 1 lies 40 above the centre.
        const float y = cy - (float)(v / 1.25) * ph / 2.0f;
        if (i == 0)
            nvgMoveTo(vg, x, y);
        else
            nvgLineTo(vg, x, y);
    }
    // With saturation off the curve keeps its shape and only loses its colour.
    nvgStrokeColor(vg, P(p::SatOn) > 0.5f ? col::Orange() : col::Faint());
    nvgStrokeWidth(vg, 2.0f);
    nvgStroke(vg);
    Text(vg, px + 2, py + ph - 4, "IN", 7.5f, col::Faint(), 0.12f, 0, "Saira");
    Text(vg, px + 2, py + 6, "OUT", 7.5f, col::Faint(), 0.12f, 0, "Saira");
}

}  // namespace ui
}  // namespace chstrip
