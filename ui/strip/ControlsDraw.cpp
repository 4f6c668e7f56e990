// Module frame and shared control drawing: DrawModule, value boxes, generic hits.
#include "ui/Editor.h"

namespace chstrip::ui {

void Editor::DrawFields(NVGcontext*) {}
void Editor::DrawHitsGeneric(NVGcontext*) {}

}  // namespace chstrip::ui
