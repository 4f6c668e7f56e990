// Input dispatch and the frame's own popups, minimal until the input handling
// lands: presses find their hit and nothing more.
#include <mutex>

#include "plugin/Session.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::OnMouseDown(float x, float y, const MouseMods& m) {
    (void)m;
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    gestureActive = true;
    pressRaw[0] = x;
    pressRaw[1] = y;
    pressedHit = HitAt(x / zoom, y / zoom - 100.0f, false);
}

void Editor::OnMouseDrag(float x, float y, const MouseMods& m) {
    (void)x;
    (void)y;
    (void)m;
}

void Editor::OnWheel(float x, float y, float d, const MouseMods& m) {
    (void)x;
    (void)y;
    (void)d;
    (void)m;
}

void Editor::OnDoubleClick(float x, float y, const MouseMods& m) {
    (void)x;
    (void)y;
    (void)m;
}

void Editor::Press(int i) { (void)i; }

void Editor::LayoutCompSettings() {}
void Editor::LayoutAnalyzerMenu() {}
void Editor::LayoutDsSettings() {}
void Editor::LayoutModeMenu() {}
void Editor::LayoutConsoleMenu() {}
void Editor::LayoutEqSettings() {}

}  // namespace ui
}  // namespace chstrip
