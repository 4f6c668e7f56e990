// Menus and browsers entry points, minimal until the menus land: nothing is laid
// out or drawn.
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::LayoutRouteMenu() {}
void Editor::DrawRouteMenu(NVGcontext*) {}

void Editor::RoutePress(int) {}
void Editor::DrawBrowse(NVGcontext*) {}
void Editor::DrawRoute(NVGcontext*) {}

}  // namespace ui
}  // namespace chstrip
