// Plates under the panels: the flat or vintage plate of one panel, the filler plates, the
// console's unit plate behind the whole strip, the track-colour tint and the column lines.
#include <algorithm>
#include <cmath>
#include <vector>

#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

namespace chstrip::ui {

namespace {

// Takes a colour as 0xRRGGBB; bits above the lower 24 are dropped by the casts. 0xFF8000 gives
// 255, 128, 0.
NVGcolor Track(uint32_t rgb, float alpha) {
    return nvgRGBA((unsigned char)(rgb >> 16), (unsigned char)(rgb >> 8), (unsigned char)rgb,
                   ToByte(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

// A rectangle without area stands for a panel that is not laid out.
bool Present(const Rect& r) { return r.w > 0 && r.h > 0; }

// The light inks leave their default on light plates, the dark blue plate and console surfaces.
bool LightInks() {
    // NVGcolor holds floats from 0 to 1, so the comparison allows half a step of 255. The three
    // numbers are the default of col::Dim and must follow it if it changes.
    const NVGcolor d = col::Dim();
    return !(std::fabs(d.r * 255.0f - 140.0f) < 0.5f && std::fabs(d.g * 255.0f - 143.0f) < 0.5f &&
             std::fabs(d.b * 255.0f - 149.0f) < 0.5f);
}

}  // namespace

int Editor::TintPercent() { return std::clamp(UiInt("ui.tint", 50), 0, 100); }

void Editor::PlateTint(NVGcontext* vg, const Rect& r) {
    if (UiInt("ui.tintmode", 0) == 0 || skinKind != 0 || CurrentLook().consoleTint != 0 || graphView) return;
    // Only a rectangle is passed in, so the fader panel is recognised by its exact coordinates and
    // left without tint.
    if (r.x == stripState.faderPanel.x && r.y == stripState.faderPanel.y && r.w == stripState.faderPanel.w &&
        r.h == stripState.faderPanel.h)
        return;
    // Without a shown instance the editor's own host supplies the colour. 0 means no colour, so a
    // pure black track gets no tint.
    const uint32_t colour = (shown ? shown : static_cast<Instance*>(host))->TrackColour() & 0xFFFFFFu;
    if (colour == 0 || UiInt("ui.tinton", 1) == 0) return;
    // The default of 50 percent gives an alpha of 0.42 * 0.5 = 0.21, so the plate shows through.
    // The 1 px inset spares its edge.
    FillRound(vg, Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 7,
              Track(colour, 0.42f * (float)TintPercent() / 100.0f));
}

// Draws nothing once DrawUnitPlate has put one common plate under the strip. The tint goes on
// after the plate, which would cover it otherwise.
void Editor::PlateOr(NVGcontext* vg, const Rect& r) {
    if (stripState.noPlates || !Present(r)) return;
    if (vintagePlates)
        vintage::Plate(vg, images, r, 6, true);
    else
        Panel(vg, r, 8);
    PlateTint(vg, r);
}

void Editor::DrawBlankPlate(NVGcontext* vg) {
    for (const Rect& r : blankPlates) {
        if (!Present(r)) continue;
        // On the common plate an empty place is marked by four corner screws instead of a plate of
        // its own.
        if (stripState.noPlates) {
            vintage::Screw(vg, r.x + 9, r.y + 9, 4.2f, 18);
            vintage::Screw(vg, r.x + r.w - 9, r.y + 9, 4.2f, 79);
            vintage::Screw(vg, r.x + 9, r.y + r.h - 9, 4.2f, 155);
            vintage::Screw(vg, r.x + r.w - 9, r.y + r.h - 9, 4.2f, 41);
        } else {
            PlateOr(vg, r);
        }
    }
}

// The panels of the frame, gathered afresh by each drawer that needs them; kept between frames
// so that a steady frame allocates nothing (the editor draws on one thread).
static std::vector<Rect>& PanelRects() {
    // The same vector is handed out on every call and clear keeps its capacity, so a caller must
    // be done with its list before another asks for one.
    thread_local std::vector<Rect> rs;
    rs.clear();
    return rs;
}

// Has to run before the panels: PlateOr, DrawBlankPlate and DrawLeftFootBar read noPlates. The
// flag is reset first, so the early returns leave the panels with their own plates.
void Editor::DrawUnitPlate(NVGcontext* vg) {
    stripState.noPlates = false;
    if (skinKind == 0) return;
    std::vector<Rect>& rs = PanelRects();
    if (Present(stripState.inputRect)) rs.push_back(stripState.inputRect);
    for (const Rect& r : modRect)
        if (Present(r)) rs.push_back(r);
    if (Present(stripState.faderPanel)) rs.push_back(stripState.faderPanel);
    for (const Rect& r : blankPlates)
        if (Present(r)) rs.push_back(r);
    if (rs.empty()) return;

    float x0 = rs[0].x, y0 = rs[0].y, x1 = rs[0].x + rs[0].w, y1 = rs[0].y + rs[0].h;
    for (const Rect& r : rs) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    const Rect B{x0, y0, x1 - x0, y1 - y0};
    const bool light = LightInks();
    const int dark = light ? 70 : 120, lightA = light ? 80 : 22, gloss = light ? 90 : 40;

    // From back to front: a soft shadow, a dark rim 9 px outside the panels' bounding box, and the
    // plate 7 px outside it, which leaves 2 px of rim in view.
    FillRound(vg, Rect{B.x - 10, B.y - 7, B.w + 20, B.h + 20}, 9, nvgRGBA(0, 0, 0, 120));
    FillRound(vg, Rect{B.x - 9, B.y - 9, B.w + 18, B.h + 18}, 8, nvgRGB(10, 10, 11));
    const Rect P{B.x - 7, B.y - 7, B.w + 14, B.h + 14};
    vintage::Plate(vg, images, P, 6, true);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, P.x, P.y, P.w, P.h, 6);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, P.y, 0, P.y + 3, nvgRGBA(255, 255, 255, (unsigned char)gloss),
                                       nvgRGBA(255, 255, 255, 0)));
    nvgFill(vg);

    // Seams between neighbouring panels.
    for (const Rect& a : rs) {
        // b becomes the nearest panel to the right and c the nearest below, both within 40 px.
        // Only c must overlap sideways, because its seam is as wide as panel a, while the seam
        // towards b runs the height of the plate.
        const Rect* b = nullptr;
        const Rect* c = nullptr;
        for (const Rect& o : rs) {
            if (&o == &a) continue;
            const float gap = o.x - (a.x + a.w);
            if (gap >= 0 && gap < 40 && (!b || gap < b->x - (a.x + a.w))) b = &o;
            const float vgap = o.y - (a.y + a.h);
            const bool overlap = o.x < a.x + a.w && o.x + o.w > a.x;
            if (vgap >= 0 && vgap < 40 && overlap && (!c || vgap < c->y - (a.y + a.h))) c = &o;
        }
        if (b) {
            // A panel ending at 100 and a neighbour starting at 106 give floor(103) + 0.5 = 103.5,
            // the middle of a pixel, so the 1 px line stays sharp. The light line beside it makes
            // the seam look cut in.
            const float x = std::floor((a.x + a.w + b->x) / 2) + 0.5f;
            Line(vg, x, P.y + 14, x, P.y + P.h - 14, nvgRGBA(0, 0, 0, (unsigned char)dark));
            Line(vg, x + 1, P.y + 14, x + 1, P.y + P.h - 14, nvgRGBA(255, 255, 255, (unsigned char)lightA));
        }
        if (c) {
            const float y = std::floor((a.y + a.h + c->y) / 2) + 0.5f;
            Line(vg, a.x + 4, y, a.x + a.w - 4, y, nvgRGBA(0, 0, 0, (unsigned char)dark));
            Line(vg, a.x + 4, y + 1, a.x + a.w - 4, y + 1, nvgRGBA(255, 255, 255, (unsigned char)lightA));
        }
    }
    stripState.noPlates = true;
}

// Marks each column of panels with a bar in the track colour at its top and its foot. It is
// skipped on the common plate, so DrawUnitPlate must have settled noPlates first.
void Editor::DrawLeftFootBar(NVGcontext* vg) {
    const uint32_t colour = (shown ? shown : static_cast<Instance*>(host))->TrackColour() & 0xFFFFFFu;
    if (colour == 0 || UiInt("ui.tinton", 1) == 0 || stripState.noPlates) return;
    std::vector<Rect>& rs = PanelRects();
    if (Present(stripState.inputRect)) rs.push_back(stripState.inputRect);
    for (const Rect& r : modRect)
        if (Present(r)) rs.push_back(r);
    if (Present(stripState.faderPanel)) rs.push_back(stripState.faderPanel);
    for (const Rect& r : blankPlates)
        if (Present(r)) rs.push_back(r);
    thread_local std::vector<bool> grouped;
    grouped.assign(rs.size(), false);
    const NVGcolor ink = Track(colour, 1.0f);
    for (size_t i = 0; i < rs.size(); ++i) {
        if (grouped[i]) continue;
        const Rect* top = nullptr;
        const Rect* low = nullptr;
        // Gathers the panels whose left edges lie within 2 px of panel i. Panel i passes its own
        // test, so top and low are set when the loop ends; marked panels do not start a column
        // again.
        for (size_t j = i; j < rs.size(); ++j) {
            if (grouped[j] || std::fabs(rs[j].x - rs[i].x) > 2) continue;
            grouped[j] = true;
            if (!top || rs[j].y < top->y) top = &rs[j];
            if (!low || rs[j].y + rs[j].h > low->y + low->h) low = &rs[j];
        }
        FillRound(vg, Rect{top->x + 12, top->y + 1, top->w - 24, 3}, 1.5f, ink);
        FillRound(vg, Rect{low->x + 12, low->y + low->h - 4, low->w - 24, 3}, 1.5f, ink);
    }
}

}  // namespace chstrip::ui
