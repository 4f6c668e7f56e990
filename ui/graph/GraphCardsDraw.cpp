// Drawing one graph card from its layout records: plate, title bar, dB-range box, gear,
// then the body's graph areas with their axes and the card's selectors and buttons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "nanovg.h"
#include "dsp/Strip.h"
#include "plugin/Params.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/Vintage.h"
#include "ui/graph/GraphCards.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {

namespace {

NVGcolor BoxFill(bool hot) { return hot ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31); }

void BoxFrame(NVGcontext* vg, const Rect& r, float radius, bool hot) {
    FillRound(vg, r, radius, BoxFill(hot));
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, radius, nvgRGB(64, 67, 72));
}

// The compressor's (0) or gate's (1) sidechain is in use.
bool SidechainInUse(Editor& ed, int which) {
    const int o = which == 0 ? 0 : 3;
    return ed.P(208 + o) > 0.5f || ed.P(206 + o) > 20.5f || ed.P(207 + o) < 19990.0f ||
           std::fabs(ed.P(213 + o)) > 0.05f;
}

}  // namespace

void Editor::DrawCardPlate(NVGcontext* vg, const Rect& r) {
    if (!(r.w > 0.0f && r.h > 0.0f)) return;
    if (vintagePlates)
        vintage::Plate(vg, images, Rect{r.x, r.y, r.w - 10.0f, r.h}, 6, true);
    else
        Panel(vg, r, 6);
}

void Editor::DrawCardHeader(NVGcontext* vg, const Rect& r, int id) {
    const graph::CardInfo& info = graph::Card(id);
    const float v = vintagePlates ? 10.0f : 0.0f;
    const float x0 = r.x + 10.0f + v, y0 = r.y + 8.0f;
    if (popped < 0)
        for (float dx : {6.0f, 10.0f})
            for (float dy : {4.0f, 8.0f, 12.0f}) Dot(vg, x0 + dx, y0 + dy, 1.1f, col::Faint(), false);
    Text(vg, r.x + 32 + v, r.y + 16, info.title, 11.5f, col::Title(), id == kModComp ? 0.07f : 0.16f, 0,
         "Michroma");
    Line(vg, r.x + 1, r.y + 31.5f, r.x + r.w - 1 - v, r.y + 31.5f, nvgRGBA(0, 0, 0, 90), 1.0f);
    Line(vg, r.x + 1, r.y + 32.5f, r.x + r.w - 1 - v, r.y + 32.5f, nvgRGBA(255, 255, 255, 10), 1.0f);
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.layer || !(h.r.x >= r.x && h.r.x < r.x + r.w && h.r.y >= r.y && h.r.y < r.y + 32)) continue;
        const bool hot = hover == (int)i;
        if (h.kind == kSwitch && h.param == info.onParam) {
            DarkGround dark;
            const bool on = P(h.param) > 0.5f;
            FillRound(vg, h.r, 5, BoxFill(hot));
            StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, 43, 19}, 5,
                        on ? col::Orange(102) : nvgRGB(64, 67, 72));
            Dot(vg, h.r.x + 11, h.r.y + 10, 3, on ? col::Orange() : nvgRGB(50, 52, 56), on);
            Text(vg, h.r.x + 19, h.r.y + 10.5f, "IN", 12, on ? col::Orange() : col::Faint(), 0.1f, 0,
                 "Rajdhani");
        } else if (h.kind == kOpenLarge && h.index == id) {
            DarkGround dark;
            BoxFrame(vg, h.r, 4, hot);
            const float cx = h.r.x + 9, cy = h.r.y + 9;
            nvgBeginPath(vg);
            if (popped == id) {  // back: an arrow inwards
                nvgMoveTo(vg, cx + 3, cy - 4);
                nvgLineTo(vg, cx - 2, cy);
                nvgLineTo(vg, cx + 3, cy + 4);
            } else {  // open: two corners outwards
                nvgMoveTo(vg, cx - 4, cy - 1);
                nvgLineTo(vg, cx - 4, cy - 4);
                nvgLineTo(vg, cx - 1, cy - 4);
                nvgMoveTo(vg, cx + 4, cy + 1);
                nvgLineTo(vg, cx + 4, cy + 4);
                nvgLineTo(vg, cx + 1, cy + 4);
            }
            nvgStrokeColor(vg, col::Label());
            nvgStrokeWidth(vg, 1.4f);
            nvgStroke(vg);
        }
    }
}

void Editor::DrawGraphModule(NVGcontext* vg, int id) {
    if (id < 0 || id >= kNumModules) return;
    const Rect& r = modRect[id];
    if (!(r.w > 0.0f && r.h > 0.0f)) return;
    DrawCardPlate(vg, r);
    DrawCardHeader(vg, r, id);
    DarkGround dark;
    const float right = r.x + r.w - (vintagePlates ? 10.0f : 0.0f);

    // dB-range box.
    const Rect& box = rangeBoxes[id];
    if (box.w > 0.0f && box.h > 0.0f) {
        const bool hot =
            dbRangeDrag == id || (hover >= 0 && hover < (int)hits.size() &&
                                  hits[(size_t)hover].kind == kDbRange && hits[(size_t)hover].index == id);
        BoxFrame(vg, box, 4, hot);
        const std::string t =
            id == kModEq ? "\xC2\xB1" + Fixed(DbRange(kModEq), 0) + " dB" : Fixed(-DbRange(id), 0) + " dB";
        Text(vg, box.x + box.w / 2, box.y + box.h / 2 + 0.5f, t.c_str(), 9, col::Label(), 0.06f, 1,
             "Rajdhani");
    }
    // Gear of the compressor and the EQ.
    if (id == kModComp || id == kModEq) {
        const Rect g{right - 38, r.y + 4, 28, 24};
        const bool open = id == kModComp ? compSettingsOpen : analyzerMenuOpen;
        const Kind kind = id == kModComp ? kCompSettingsButton : kAnalyzerButton;
        const bool hot = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kind;
        if (open)
            FillRound(vg, g, 5, col::CyanDeep());
        else
            FillRound(vg, g, 5, BoxFill(hot));
        StrokeRound(vg, Rect{g.x + 0.5f, g.y + 0.5f, g.w - 1, g.h - 1}, 5, nvgRGB(64, 67, 72));
        IconGear(vg, g.x + g.w / 2, g.y + g.h / 2, 7, open ? col::Cyan(255) : col::Label());
        if (id == kModComp && SidechainInUse(*this, 0))
            Dot(vg, g.x + g.w - 3, g.y + 3, 2.5f, col::Orange(), true);
    }

    // The body: graph areas with their axes, selectors and buttons.
    switch (id) {
        case kModFilter:
            DrawGraphFilter(vg);
            break;
        case kModComp:
            DrawGraphComp(vg);
            break;
        case kModGate:
            DrawGraphGate(vg);
            break;
        case kModEq:
            DrawGraphEq(vg);
            break;
        case kModSat:
            DrawGraphSat(vg);
            break;
        case kModDeEsser:
            // The panel drawer draws the selectors, buttons and band graphs.
            DrawDs(vg);
            if (dsSplitX > 0.0f)
                Line(vg, dsSplitX, r.y + 41, dsSplitX, r.y + r.h - 10, nvgRGBA(255, 255, 255, 12), 1.0f);
            break;
        case kModPlugin:
            DrawPlug(vg, 6);
            break;
        case kModPlugin2:
            DrawPlug(vg, 8);
            break;
        case kModLowReso:
            DrawReso(vg);
            break;
        default:
            break;
    }
}

}  // namespace ui
}  // namespace chstrip
