// Module panels: input, filter, saturation, low reso, compressor and gate (drawn once their drawers land).
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

namespace chstrip::ui {

namespace {

const char* const kModuleTitles[kNumModules] = {"FILTER",   "COMPRESSOR", "GATE",     "EQ",      "SAT",
                                                "DE-ESSER", "PLUGIN",     "LOW RESO", "PLUGIN 2"};

// Stand-in until the panel drawers land: the laid-out rectangle, titled.
void DrawPanelOutline(NVGcontext* vg, const vintage::Images& images, const Rect& r, const char* title) {
    if (r.w <= 0 || r.h <= 0) return;
    const Rect body{r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    if (CurrentLook().vintage)
        vintage::Plate(vg, images, body, 6, true);
    else
        Panel(vg, body, 6);
    Text(vg, r.x + 14, r.y + 18, title, 10, col::Title(), 0.12f, 0, "Michroma");
}

}  // namespace

void Editor::DrawModule(NVGcontext* vg, int id) {
    if (id < 0 || id >= kNumModules) return;
    DrawPanelOutline(vg, images, modRect[id], kModuleTitles[id]);
}

void Editor::DrawInput(NVGcontext* vg) { DrawPanelOutline(vg, images, inputRect, "INPUT"); }
void Editor::DrawInputSatButton(NVGcontext*) {}
void Editor::DrawFilter(NVGcontext*) {}
void Editor::DrawSat(NVGcontext*) {}
void Editor::DrawReso(NVGcontext*) {}
void Editor::DrawComp(NVGcontext*) {}
void Editor::DrawGate(NVGcontext*) {}

}  // namespace chstrip::ui
