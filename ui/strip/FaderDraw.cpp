// Fader panel, plates and foot bar, chain-chip drag ghost.
#include "ui/Editor.h"

namespace chstrip::ui {

void Editor::DrawFaderModule(NVGcontext*) {}
void Editor::DrawUnitPlate(NVGcontext*) {}
void Editor::DrawBlankPlate(NVGcontext*) {}
void Editor::DrawLeftFootBar(NVGcontext*) {}
void Editor::DrawChipDrag(NVGcontext*) {}

}  // namespace chstrip::ui
