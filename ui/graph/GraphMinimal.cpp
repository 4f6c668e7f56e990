// The next issue's graph pieces, minimal until they land: the analyzer menu, the
// proportional-Q link, the dynamic-EQ group and the de-esser band graph draw nothing.
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::DrawAnalyzerMenu(NVGcontext*) {}
void Editor::DrawPropQLink(NVGcontext*) {}
void Editor::DrawDynGroup(NVGcontext*) {}
void Editor::DrawDsBandGraph(NVGcontext*, int) {}

}  // namespace ui
}  // namespace chstrip
