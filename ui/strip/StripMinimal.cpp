// Strip view pieces the frame needs: the layout and bar signatures, the slot rows
// and the member list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

// Boils the strip view's inputs down to values that can be compared. Slot occupancy goes into the
// layout key with the settings that affect panel sizes and order, while upper-cased labels go into
// the bar hash with each instance's mode and colours. The session's mutex guards walks over its
// live instance list, and the member list works from a snapshot instead.
int Editor::PlugRows() {
    const pc::PlugRack& rack = ShownStrip().rack;
    int bits = 0;
    for (int s = 0; s < 2; ++s) {
        const auto& slot = rack.slots[(size_t)s];
        // A slot counts as occupied even with no plugin loaded, as long as its ref has a path or
        // an id. Only the second slot filled gives 2, both give 3.
        if (slot.plugin || !slot.ref.path.empty() || !slot.ref.id.empty()) bits |= 1 << s;
    }
    return bits;
}

uint64_t Editor::LayoutKey() {
    auto r = [&](int i) { return (uint64_t)(int64_t)std::lround(P(i)); };
    const bool exp = P(p::ExpertMode) > 0.5f;
    uint64_t k = 0;
    k += host->UiValue("ui.compmeter", "vu") == "led" ? 1 : 0;
    k += 2 * (uint64_t)exp;
    k += 4 * r(p::GateMode);
    // Mixed-radix digits: ChainOrder must stay below 24 and SatPosition below 5, or two
    // arrangements could share a key. Order 5, saturator 2 and de-esser 1 give 5 + 48 + 120 = 173.
    k += 64 * (r(p::ChainOrder) + 24 * r(p::SatPosition) + 120 * r(p::DeEsserPosition));
    k += (uint64_t(1) << 21) * (host->UiValue("ui.inmeter", "peak") == "vu" ? 1 : 0);
    // Panel heights depend on the console only in expert mode, so it is left out of the key
    // otherwise.
    if (exp) k += (uint64_t(1) << 22) * (uint64_t)std::clamp((int)std::lround(P(p::Console)), 0, 4);
    k += (uint64_t(1) << 25) * r(p::CompType);
    k += (uint64_t(1) << 27) * r(p::PluginPosition);
    k += (uint64_t(1) << 30) * (uint64_t)PlugRows();
    k += (uint64_t(1) << 34) * r(p::LowResoPosition);
    k += (uint64_t(1) << 38) * (uint64_t)(P(p::LowResoOn) > 0.5f);
    k += (uint64_t(1) << 40) * r(p::Plugin2Position);
    return k;
}

std::string Editor::TrackLabel(Instance& inst) {
    std::string s = inst.TrackName();
    if (s.empty()) {
        Session& ses = Session::Get();
        std::lock_guard<std::recursive_mutex> lock(ses.mutex);
        Instance* key = &inst == static_cast<Instance*>(host) ? host->Self() : &inst;
        auto it = std::find(ses.instances.begin(), ses.instances.end(), key);
        // Positions count from 1, so the third instance without a name becomes "STRIP 3"; one not
        // in the list gets 1.
        const long pos = it == ses.instances.end() ? 1 : (long)(it - ses.instances.begin()) + 1;
        s = "STRIP " + std::to_string(pos);
    }
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

std::vector<Instance*> Editor::StripMembers() {
    const std::vector<Instance*> all = Session::Get().Snapshot();
    Instance* self = host->Self();
    std::vector<Instance*> out;
    for (Instance* i : all)
        if (i == self || i->MixMode() == kModeChannel) out.push_back(i);
    return out;
}

uint64_t Editor::BarSignature() {
    Session& ses = Session::Get();
    // Must be recursive: TrackLabel locks it again on this thread for an unnamed track.
    std::lock_guard<std::recursive_mutex> lock(ses.mutex);
    const uint64_t P = 0x100000001B3ull;
    uint64_t h = 1469598103ull;
    for (Instance* inst : ses.instances) {
        // Multiplying before each XOR makes the result depend on instance order, so reordering
        // alone changes it.
        h = h * P ^ (uint64_t)(uintptr_t)inst;
        h = h * P ^ (uint64_t)std::hash<std::string>()(TrackLabel(*inst));
        h = h * P ^ (uint64_t)inst->TrackColour();
        const int mode = inst->MixMode();
        h = h * P ^ (uint64_t)(int64_t)mode;
        if (mode != kModeChannel) {
            std::string label =
                mode == kModeMaster ? std::string("MASTER") : inst->InstValue("ui.mix.bus", "");
            if (mode != kModeMaster) {
                for (char& c : label)
                    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
                if (label.empty()) label = "GROUP";
            }
            h = h * P ^ (uint64_t)std::hash<std::string>()(label);
            h = h * P;
            const std::string col = inst->InstValue(mode == kModeMaster ? "ui.mix.mcol" : "ui.mix.bcol", "");
            if (!col.empty()) h = h ^ (std::strtoul(col.c_str(), nullptr, 16) & 0xFFFFFFull);
        }
    }
    return h;
}

}  // namespace ui
}  // namespace chstrip
