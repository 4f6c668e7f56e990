// Drawing of the console menu, the sidechain key panel and the EQ settings panel.
#include "ui/Editor.h"

namespace chstrip::ui {

void Editor::DrawConsoleMenu(NVGcontext*) {}
void Editor::DrawKeyPanel(NVGcontext*) {}
void Editor::DrawEqSettings(NVGcontext*) {}

}  // namespace chstrip::ui
