// Drawing one graph card from its layout records: plate, title bar, dB-range box, gear,
// then the body's graph areas with their axes and the card's selectors and buttons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "nanovg.h"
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
    return ed.P(p::CompScExternal + o) > 0.5f || ed.P(p::CompScHpf + o) > 20.5f ||
           ed.P(p::CompScLpf + o) < 19990.0f || std::fabs(ed.P(p::CompScEqGain + o)) > 0.05f;
}

}  // namespace

void Editor::DrawGraphModule(NVGcontext* vg, int id) {
    if (id < 0 || id >= kNumModules) return;
    const Rect& r = modRect[id];
    if (!(r.w > 0.0f && r.h > 0.0f)) return;
    // The strip view's plate and title bar: the same radius, tint, console surface and mid/side
    // badge; the open-large button is drawn with the other generic hits.
    PlateOr(vg, r);
    const graph::CardInfo& info = graph::Card(id);
    ModuleHeader(vg, r, chainSlot[id], info.title, info.onParam);
    DarkGround dark;
    const float right = r.x + r.w - (vintagePlates ? 10.0f : 0.0f);

    // dB-range box.
    const Rect& box = graphState.rangeBoxes[id];
    if (box.w > 0.0f && box.h > 0.0f) {
        const bool hot = graphState.dbRangeDrag == id ||
                         (hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kDbRange &&
                          hits[(size_t)hover].index == id);
        BoxFrame(vg, box, 4, hot);
        const std::string t =
            id == kModEq ? "\xC2\xB1" + Fixed(DbRange(kModEq), 0) + " dB" : Fixed(-DbRange(id), 0) + " dB";
        Text(vg, box.x + box.w / 2, box.y + box.h / 2 + 0.5f, t.c_str(), 9, col::Label(), 0.06f, 1,
             "Rajdhani");
    }
    // Gear of the compressor and the EQ.
    if (id == kModComp || id == kModEq) {
        const Rect g{right - 38, r.y + 4, 28, 24};
        const bool open = id == kModComp ? menuState.compSettingsOpen : menuState.analyzerMenuOpen;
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
