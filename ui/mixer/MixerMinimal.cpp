// Mixer view entry points and the editor's mixer host, minimal until the mixer
// view lands.
#include <algorithm>
#include <mutex>

#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void MixEditor::Tick(float dt) { clock += dt; }

void MixEditor::OnMouseDown(float, float, bool, bool) {}
void MixEditor::Apply(const HitRec&, float) {}
void MixEditor::Reset(const HitRec&) {}

int Editor::MixHost::Mode() { return std::clamp(ed.host->MixMode(), 0, 2); }

void Editor::MixHost::OpenStrip(int slot) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    for (Instance* i : Session::Get().instances)
        if (i->MixSlot() == slot) {
            ed.ShowInstance(i);
            return;
        }
}

void Editor::MixHost::OpenMaster() { ed.ShowBus(ed.MasterInst()); }

void Editor::MixHost::Back() {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    ed.CheckShown();
    ed.HistTick(true);
    ed.ShownStrip().analyzer.feed.store(false, std::memory_order_relaxed);
    ed.shown = nullptr;
    ed.shownBus = nullptr;
    ed.homeHeight = 0.0f;
    ed.graphResync = -1;
    ed.Layout();
}

}  // namespace ui
}  // namespace chstrip
