// EQ and de-esser panels.
#include "ui/Editor.h"

namespace chstrip::ui {

void Editor::DrawEq(NVGcontext*) {}
void Editor::DrawDs(NVGcontext*) {}

}  // namespace chstrip::ui
