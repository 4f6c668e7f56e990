// One frame of the mixer view: background, header, columns, side panel, then the open popup.
// Every drawer appends its hit records as it draws, so the popups' records come last and win.
#include "plugin/mix/MixBlock.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip::ui {

void MixEditor::DrawFrame(NVGcontext* vg) {
    images.Ensure(vg);
    hits.clear();
    popupLayer = false;
    ResetLook();
    mix::Block* block = Blk();
    FillRect(vg, {0, 0, 1240, 720}, nvgRGB(22, 24, 28));
    if (block == nullptr) return;  // no memory could be mapped: an empty mixer

    DrawHeader(vg, block);
    DrawColumns(vg, block);
    DrawSide(vg, block);
    if (groupMenuOpen) DrawMenu(vg, block);
    if (colourMenuOpen) DrawColourMenu(vg, block);
    if (conMenuOpen) DrawConMenu(vg, block);
    if (setMenuOpen) {
        if (host->Mode() == kModeMaster)
            DrawSetMenu(vg);
        else
            setMenuOpen = false;
    }
}

void MixEditor::AddHit(int kind, const Rect& r, int a, int b) {
    hits.push_back({kind, r.x, r.y, r.w, r.h, a, b, popupLayer});
}

}  // namespace chstrip::ui
