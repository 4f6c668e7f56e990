// Stand-ins for the mixer view's drawers, menus and console controls until
// each lands; its owner deletes a line here when defining the function.
#include "ui/Look.h"
#include "ui/mixer/MixEditor.h"
#include "nanovg.h"

namespace chstrip {
namespace ui {

void MixEditor::DrawSide(NVGcontext*, mix::Block*) {}
void MixEditor::MenuPress(int) {}
void MixEditor::SetOwnGroup(const std::string&, uint32_t) {}
uint32_t MixEditor::OwnColour(mix::Block*) { return 0; }
void MixEditor::PickColour(uint32_t) {}
void MixEditor::DrawMenu(NVGcontext*, mix::Block*) {}
void MixEditor::DrawColourButton(NVGcontext*, mix::Block*, const Rect&) {}
void MixEditor::DrawColourMenu(NVGcontext*, mix::Block*) {}
void MixEditor::DrawSetMenu(NVGcontext*) {}
int MixEditor::ConState(Kind, int) { return -2; }
void MixEditor::ConApply(Kind, int, int) {}
void MixEditor::ConsoleRow(NVGcontext*, const Rect&, Kind, int) {}
void MixEditor::DrawConMenu(NVGcontext*, mix::Block*) {}
void MixEditor::AllKnob(NVGcontext*, mix::Block*, float, float, int, bool) {}

}  // namespace ui
}  // namespace chstrip
