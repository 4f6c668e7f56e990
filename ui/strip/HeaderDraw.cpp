// Header, tool row, instance bar, bus row and plug-in slot panels.
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {

void Editor::DrawHeaderContent(NVGcontext* vg) {
    Text(vg, 20, 34, "ZV CHANNEL STRIP", 15, col::Title(), 0.08f, 0, "Michroma");
}
void Editor::DrawToolRow(NVGcontext*) {}
void Editor::DrawInstanceBar(NVGcontext*) {}
void Editor::DrawBusRow(NVGcontext*) {}
void Editor::DrawPlug(NVGcontext*, int) {}

}  // namespace chstrip::ui
