// What the editor shows: its own strip, another instance's strip or a bus mixer.
#include <algorithm>
#include <mutex>

#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "plugin/mix/StripMix.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

void Editor::ResetShownMeters() {
    inLevel.Reset();
    compGr.Reset();
    gateLevel.Reset();
    gateGr.Reset();
    satGr.Reset();
    dsGr.Reset();
    for (MeterBallistics& m : dsBandGr) m.Reset();
    for (MeterBallistics& m : dsBandLevel) m.Reset();
}

void Editor::ShowInstance(Instance* inst) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    // What is shown may have gone since the last event: its history is not flushed into it.
    CheckShown();
    HistTick(true);
    stripState.barReveal = true;
    Instance* self = host->Self();
    const bool own = inst == self || inst == static_cast<Instance*>(host);
    if (!own && (inst == nullptr || !InRegistry(inst))) return;
    Instance* target = own ? nullptr : inst;
    if (target == shown) return;
    FeedOff();
    if (own) {
        homeHeight = 0.0f;
    } else {
        if (!shown || !(homeHeight > 0.0f)) homeHeight = (100.0f + appliedHeight) * appliedZoom;
        if (mixerView) homeHeight = 0.0f;
    }
    ResetShownMeters();
    shown = target;
    graphState.selectedBand = -1;
    graphState.graphResync = -1;
    correlation = 1.0f;
    // The new instance's history starts from what it holds now, so the first edit is a step.
    HistTick(false);
    Layout();
}

void Editor::ShowBus(Instance* inst) {
    if (inst == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    const bool own = inst == host->Self() || inst == static_cast<Instance*>(host);
    if (!own && !InRegistry(inst)) return;
    CheckShown();
    HistTick(true);
    FeedOff();
    shown = nullptr;
    homeHeight = 0.0f;
    graphState.graphResync = -1;
    shownBus = own ? nullptr : inst;
    ClosePopups();
    Layout();
}

Instance* Editor::MasterInst() {
    const std::vector<Instance*> list = Session::Get().Snapshot();
    for (Instance* i : list)
        if (i->MixMode() == kModeMaster) return i;
    return nullptr;
}

void Editor::SetMixMode(int m) {
    m = std::clamp(m, 0, 2);
    host->SetUiValue("ui.mix.mode", std::string(1, (char)('0' + m)));
    host->Mix().mode.exchange(m);
    menuState.modeMenuOpen = false;
    Layout();
}

}  // namespace ui
}  // namespace chstrip
