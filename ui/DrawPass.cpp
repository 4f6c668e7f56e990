// One frame of the strip, graph or large view, in unzoomed logical pixels: the window applied
// its scale factor and the zoom before calling. Reads the last layout's records only.
#include <cstdlib>
#include <string>

#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

namespace chstrip::ui {
namespace {

int Number(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return (int)(v < -1000 ? -1000 : v > 1000 ? 1000 : v);
}

void Fill(NVGcontext* vg, const Rect& r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRect(vg, r.x, r.y, r.w, r.h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

NVGcolor PlateColour(int plate) {
    switch (plate) {
        case 1:
            return nvgRGB(36, 35, 31);
        case 2:
            return nvgRGB(150, 151, 150);
        case 3:
            return nvgRGB(58, 59, 60);
        case 4:
            return nvgRGB(34, 40, 48);
        case 5:
            return nvgRGB(14, 14, 15);
        case 6:
            return nvgRGB(52, 56, 53);
        default:
            return nvgRGB(30, 31, 34);
    }
}

}  // namespace

void Editor::DrawUnzoomed(NVGcontext* vg) {
    // 1. Look of the frame, for every drawer of the frame
    LookInputs in;
    in.theme = Number(LookValue("ui.theme", "0"));
    in.vintage = vintagePlates;
    in.contrast = Number(LookValue("ui.contrast", "0"));
    in.vknobs = Number(LookValue("ui.vknobs", "3"));
    in.vpanel = Number(LookValue("ui.vpanel", "6"));
    in.skin = skinKind;
    in.consoleTint = expert ? Console() : 0;
    ApplyLook(in);
    const Look& look = CurrentLook();
    if (look.vintage) images.Ensure(vg);

    // 2. Content y = 0 lies below the 100 px header band.
    nvgSave(vg);
    nvgTranslate(vg, 0, 100);

    // 3. Background
    const Rect all{0, -100, width, contentHeight + 100};
    if (look.vintage) {
        Fill(vg, all, PlateColour(look.plate));
    } else {
        static const unsigned char k[3][6] = {
            {20, 21, 24, 12, 13, 15}, {17, 19, 23, 17, 19, 23}, {65, 68, 74, 52, 54, 59}};
        const unsigned char* c = k[look.contrast];
        nvgBeginPath(vg);
        nvgRect(vg, all.x, all.y, all.w, all.h);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, -100, 0, contentHeight, nvgRGB(c[0], c[1], c[2]),
                                           nvgRGB(c[3], c[4], c[5])));
        nvgFill(vg);
    }
    if (look.consoleTint != 0) {
        static const unsigned char t[4][4] = {
            {134, 135, 142, 160}, {150, 172, 196, 180}, {0, 0, 0, 100}, {178, 192, 170, 120}};
        const int i = look.consoleTint < 1 || look.consoleTint > 4 ? 0 : look.consoleTint - 1;
        Fill(vg, all, nvgRGBA(t[i][0], t[i][1], t[i][2], t[i][3]));
    }

    // 4. Header, drawn with its origin at the window's top left
    nvgSave(vg);
    nvgTranslate(vg, 0, -100);
    DrawHeaderContent(vg);
    nvgRestore(vg);

    // 5. Bars
    DrawInstanceBar(vg);
    DrawBusRow(vg);

    // 6.-7. Views
    if (popped < 0) {
        DrawUnitPlate(vg);
        DrawInput(vg);
        DrawInputSatButton(vg);
        if (graphView) {
            for (int i = 0; i < kNumModules; ++i) DrawGraphModule(vg, i);
            DrawFaderModule(vg);
            DrawBlankPlate(vg);
            DrawFields(vg);
            DrawSplits(vg);
            DrawLeftFootBar(vg);
        } else {
            for (int i = 0; i < kNumModules; ++i) DrawModule(vg, i);
            DrawFaderModule(vg);
            DrawBlankPlate(vg);
            DrawLeftFootBar(vg);
        }
        stripState.noPlates = false;
        // Height grips: the graph view lit them with its panels above.
        if (!graphView) DrawSplits(vg);
    } else {
        DrawPopView(vg);
    }

    // 8.-9. Generic hits, the chain chip being dragged
    DrawHitsGeneric(vg);
    if (dragChip >= 0) DrawChipDrag(vg);

    // 10. Popups in the order the layout added their hits
    if (menuState.gearOpen) DrawMenu(vg);
    if (menuState.compSettingsOpen) DrawMakeupMenu(vg);
    if (menuState.analyzerMenuOpen) DrawAnalyzerMenu(vg);
    if (menuState.dsSettingsOpen) DrawDsMenu(vg);
    if (menuState.presetMenuOpen) DrawPresetMenu(vg);
    if (menuState.pbOpen) DrawPlugBrowser(vg);
    if (menuState.routeMenuOpen) DrawRouteMenu(vg);
    if (menuState.modeMenuOpen) DrawModeMenu(vg);
    if (menuState.consoleMenuOpen) DrawConsoleMenu(vg);
    if (menuState.keyPanelOpen) DrawKeyPanel(vg);
    if (menuState.eqSettingsOpen) DrawEqSettings(vg);

    // 11. Window grip at the bottom right
    const bool gripHot =
        resizing || (hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kWindowGrip);
    nvgStrokeColor(vg, gripHot ? col::Text(255) : col::Label());
    nvgStrokeWidth(vg, 1.5f);
    for (int i = 0; i < 4; ++i) {
        const float d = 4 + 4.5f * (float)i;
        nvgBeginPath(vg);
        nvgMoveTo(vg, width - 3 - d, contentHeight - 3);
        nvgLineTo(vg, width - 3, contentHeight - 3 - d);
        nvgStroke(vg);
    }

    // 12. About page over everything, else the tooltip
    if (menuState.aboutOpen)
        DrawAbout(vg);
    else
        DrawTooltip(vg);
    nvgRestore(vg);
}

}  // namespace chstrip::ui
