// The editor's side of the mixer view: which instance it acts on, the mixer
// parameters stored in that instance, and the registry searches behind the
// open buttons.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "plugin/Session.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/MixText.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace mixview {

// Stands in for an instance that has no block to take part in.
mix::StripMix& Spare() {
    static mix::StripMix spare(nullptr);
    return spare;
}

}  // namespace mixview

namespace {

// Mixer keys that live under other instance value names.
std::string MapKey(const std::string& key) {
    if (key == "grp.name") return "ui.mix.bus";
    if (key == "grp.col") return "ui.mix.bcol";
    if (key == "mst.col") return "ui.mix.mcol";
    return key;
}

constexpr int kParamOf[6] = {-1, -1, -1, p::Fader, p::Mute, p::StripBypass};

// A stored mixer number: its default when empty or not finite, else clamped.
float StoredNumber(const std::string& text, int k) {
    const mix::MixParamInfo& in = mix::MixInfo(k);
    if (text.empty()) return in.def;
    const float v = mix::ParseFloat(text);
    if (!std::isfinite(v)) return in.def;
    return std::clamp(v, in.min, in.max);
}

}  // namespace

Instance& Editor::MixHost::Acting() {
    return ed->shownBus ? *ed->shownBus : *static_cast<Instance*>(ed->host);
}

float Editor::MixHost::Param(int k) {
    Instance& inst = Acting();
    switch (k) {
        case 0:
            return inst.InstValue("ui.mix.sum", "1") == "0" ? 0.0f : 1.0f;
        case 1:
            return StoredNumber(inst.InstValue("ui.mix.nl", ""), 1);
        case 2:
            return StoredNumber(inst.InstValue("ui.mix.xt", ""), 2);
        case 3:
        case 4:
        case 5:
            return inst.Param(kParamOf[k]);
        default:
            return 0.0f;
    }
}

// The end goes to the instance the gesture began on, and only while it lives: the
// shown bus may have changed or gone in between.
void Editor::MixHost::BeginEdit(int k) {
    if (k >= 3 && k <= 5) ed->OpenEdit(Acting(), kMixGestureKey + k, kParamOf[k]);
}

void Editor::MixHost::EndEdit(int k) {
    if (k >= 3 && k <= 5) ed->CloseEdit(kMixGestureKey + k);
}

void Editor::MixHost::SetParam(int k, float v) { mix::SetMixParam(Acting(), k, v); }

const mix::MixDsp& Editor::MixHost::Dsp() {
    mix::StripMix& m = Acting().Mix();
    return m.GetBlock() ? m.dsp : mixview::Spare().dsp;
}

const mix::BusLink& Editor::MixHost::Link() {
    mix::StripMix& m = Acting().Mix();
    return m.GetBlock() ? m.link : mixview::Spare().link;
}

std::string Editor::MixHost::Value(const std::string& key, const std::string& def) {
    return Acting().InstValue(MapKey(key).c_str(), def.c_str());
}

void Editor::MixHost::SetValue(const std::string& key, const std::string& v) {
    Acting().SetInstValue(MapKey(key).c_str(), v);
}

void Editor::MixHost::TextEntry(const Rect& r, const std::string& initial,
                                std::function<void(const std::string&)> done) {
    const float z = ed->zoom;
    // The typed text may come frames later: it goes to the instance the entry was opened for,
    // and only while that one still lives and is still the one acted on.
    Instance* at = &Acting();
    MixHost* self = this;
    ed->host->TextEntry(Rect{r.x * z, r.y * z, r.w * z, r.h * z}, initial,
                        [self, at, done = std::move(done)](const std::string& text) {
                            std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
                            self->ed->CheckShown();
                            if (&self->Acting() != at) return;
                            done(text);
                        });
}

int Editor::MixHost::Mode() { return std::clamp(Acting().MixMode(), 0, 2); }

void Editor::MixHost::SetMode(int m) {
    m = std::clamp(m, 0, 2);
    Instance& inst = Acting();
    const std::string digit(1, (char)('0' + m));
    if (ed->shownBus) {
        inst.SetInstValue("ui.mix.mode", digit);
    } else {
        ed->host->SetUiValue("ui.mix.mode", digit);
        ed->menuState.modeMenuOpen = false;
    }
    inst.Mix().mode.store(m);
    ed->Layout();
}

namespace {

// The first channel-mode instance on `slot`; the own one only while a bus is shown.
Instance* FindStrip(Editor& ed, int slot) {
    if (slot < 0) return nullptr;
    const std::vector<Instance*> list = Session::Get().Snapshot();
    Instance* own = static_cast<Instance*>(ed.host);
    Instance* self = ed.host->Self();
    for (Instance* i : list) {
        if (!ed.shownBus && (i == own || i == self)) continue;
        if (i->MixMode() == kModeChannel && i->MixSlot() == slot) return i;
    }
    return nullptr;
}

}  // namespace

bool Editor::MixHost::CanOpenStrip(int slot) { return FindStrip(*ed, slot) != nullptr; }

void Editor::MixHost::OpenStrip(int slot) {
    if (Instance* i = FindStrip(*ed, slot)) ed->ShowInstance(i);
}

bool Editor::MixHost::CanOpenMaster() {
    const std::vector<Instance*> list = Session::Get().Snapshot();
    return std::any_of(list.begin(), list.end(), [](Instance* i) { return i->MixMode() == kModeMaster; });
}

void Editor::MixHost::OpenMaster() {
    if (Instance* m = ed->MasterInst()) ed->ShowBus(m);
}

std::string Editor::MixHost::BackLabel() {
    if (!ed->shownBus) return std::string();
    return "< " + ed->TrackLabel(*static_cast<Instance*>(ed->host));
}

void Editor::MixHost::Back() { ed->ShowBus(static_cast<Instance*>(ed->host)); }

void Editor::MixHost::MoveMasterHere() { mix::MoveMasterHere(Acting()); }

}  // namespace ui
}  // namespace chstrip
