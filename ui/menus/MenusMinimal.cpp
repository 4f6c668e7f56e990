// Menus and browsers entry points, minimal until the menus land: nothing is laid
// out or drawn.
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::LayoutPlugBrowser() {}
void Editor::LayoutRouteMenu() {}
void Editor::DrawPlugBrowser(NVGcontext*) {}
void Editor::DrawRouteMenu(NVGcontext*) {}

void Editor::PlugBrowserPress(int) {}
void Editor::RoutePress(int) {}
std::vector<pc::PluginRef> Editor::PbFiltered() { return pbList; }
void Editor::PbBarTo(int, float) {}
void Editor::DrawBrowse(NVGcontext*) {}
void Editor::DrawRoute(NVGcontext*) {}

}  // namespace ui
}  // namespace chstrip
