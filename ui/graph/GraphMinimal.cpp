// The next issue's graph pieces, minimal until they land: the analyzer menu and the
// de-esser band graph draw nothing.
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::DrawAnalyzerMenu(NVGcontext*) {}
void Editor::DrawDsBandGraph(NVGcontext*, int) {}

}  // namespace ui
}  // namespace chstrip
