// Menus and browsers entry points, minimal until the menus land: nothing is laid
// out or drawn.
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::LayoutMenu() {}
void Editor::LayoutPlugBrowser() {}
void Editor::LayoutRouteMenu() {}
void Editor::LayoutGateMenu() {}
void Editor::DrawMenu(NVGcontext*) {}
void Editor::DrawMakeupMenu(NVGcontext*) {}
void Editor::DrawDsMenu(NVGcontext*) {}
void Editor::DrawPresetMenu(NVGcontext*) {}
void Editor::DrawPlugBrowser(NVGcontext*) {}
void Editor::DrawRouteMenu(NVGcontext*) {}
void Editor::DrawModeMenu(NVGcontext*) {}
void Editor::DrawAbout(NVGcontext*) {}

void Editor::PlugBrowserPress(int) {}
void Editor::RoutePress(int) {}
std::vector<pc::PluginRef> Editor::PbFiltered() { return pbList; }
void Editor::PbBarTo(int, float) {}
void Editor::AboutMouseDown(float, float) { aboutOpen = false; }
void Editor::DrawPresetButton(NVGcontext*) {}
void Editor::DrawBrowse(NVGcontext*) {}
void Editor::DrawRoute(NVGcontext*) {}

}  // namespace ui
}  // namespace chstrip
