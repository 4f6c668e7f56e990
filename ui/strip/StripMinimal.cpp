// Strip view pieces the frame needs: the layout and bar signatures, the slot rows
// and the member list are complete; the panel layouts are minimal until the strip
// view lands (columns of fixed-height panels, no controls).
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

int Editor::PlugRows() {
    const pc::PlugRack& rack = ShownStrip().rack;
    int bits = 0;
    for (int s = 0; s < 2; ++s) {
        const auto& slot = rack.slots[(size_t)s];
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
    k += 64 * (r(p::ChainOrder) + 24 * r(p::SatPosition) + 120 * r(p::DeEsserPosition));
    k += (uint64_t(1) << 21) * (host->UiValue("ui.inmeter", "peak") == "vu" ? 1 : 0);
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
        if (i == self || i->MixMode() == 0) out.push_back(i);
    return out;
}

uint64_t Editor::BarSignature() {
    Session& ses = Session::Get();
    std::lock_guard<std::recursive_mutex> lock(ses.mutex);
    const uint64_t P = 0x100000001B3ull;
    uint64_t h = 1469598103ull;
    for (Instance* inst : ses.instances) {
        h = h * P ^ (uint64_t)(uintptr_t)inst;
        h = h * P ^ (uint64_t)std::hash<std::string>()(TrackLabel(*inst));
        h = h * P ^ (uint64_t)inst->TrackColour();
        const int mode = inst->MixMode();
        h = h * P ^ (uint64_t)(int64_t)mode;
        if (mode != 0) {
            std::string label = mode == 2 ? std::string("MASTER") : inst->InstValue("ui.mix.bus", "");
            if (mode != 2) {
                for (char& c : label)
                    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
                if (label.empty()) label = "GROUP";
            }
            h = h * P ^ (uint64_t)std::hash<std::string>()(label);
            h = h * P;
            const std::string col = inst->InstValue(mode == 2 ? "ui.mix.mcol" : "ui.mix.bcol", "");
            if (!col.empty()) h = h ^ (std::strtoul(col.c_str(), nullptr, 16) & 0xFFFFFFull);
        }
    }
    return h;
}

void Editor::LayoutHeader() {
    knobs.clear();
    fields.clear();
    blankPlates.clear();
    for (Rect& r : modRect) r = Rect{};
    LayoutInstanceBar();
}

void Editor::LayoutInstanceBar() {
    barChips.clear();
    barSignature = BarSignature();
    LayoutBusRow();
}

void Editor::LayoutBusRow() {
    busChips.clear();
    busRowHeight = 0.0f;
}

float Editor::NaturalHeight(int module) {
    (void)module;
    return 300.0f;
}

std::string Editor::ModExtraKey(int module) {
    return (graphView ? "ui.gx." : "ui.sx.") + std::to_string(module);
}

float Editor::ModExtra(int module) {
    const double v = ReadDouble(host->UiValue(ModExtraKey(module).c_str(), "0"));
    return v > 0.0 ? (float)std::min(v, 2000.0) : 0.0f;
}

void Editor::LayoutInput(const Rect& r) { inputRect = r; }

void Editor::LayoutStripView() {
    const float top = 72.0f + busRowHeight;
    int c = std::max(2, (int)std::floor((width - 16.0f + 8.0f) / 308.0f));
    const int wish = UiInt("ui.cols.strip");
    int n = wish >= 2 ? std::min(wish, c) : c;
    n = std::min(n, moduleCount + 1);
    auto tallest = [&](int cols) {
        const int per = (moduleCount + cols - 2) / std::max(1, cols - 1);
        return 260.0f + 8.0f + per * (NaturalHeight(0) + 8.0f);
    };
    float U = tallest(n);
    // Short screens: one more column rather than taller than the screen.
    float sw = 0, sh = 0;
    host->ScreenSize(sw, sh);
    if (sh > 0) {
        while (sw > 0 && n <= moduleCount) {
            const int n2 = n + 1;
            const float W2 = 300.0f * n2 + 16.0f + 8.0f * (n2 - 1);
            if (!((U + top + 108.0f) * zoom > sh - 150.0f && zoom * W2 <= sw - 40.0f)) break;
            n = n2;
            width = std::max(width, W2);
            U = tallest(n);
        }
    }
    const float avail = std::max(wantedHeight - top - 8.0f, U);
    contentHeight = top + avail + 8.0f;
    const float colW = std::floor((width - 16.0f - 8.0f * (n - 1)) / n);
    LayoutInput(Rect{8, top, colW, 260});
    // Modules in chain order, spread over the first n - 1 columns.
    const int per = (moduleCount + n - 2) / std::max(1, n - 1);
    for (int i = 0; i < moduleCount; ++i) {
        const int col = std::min(n - 2, i / std::max(1, per));
        const int row = i - col * per;
        const float x = 8.0f + col * (colW + 8.0f);
        const float y0 = col == 0 ? top + 268.0f : top;
        const int id = order[i];
        const float h = NaturalHeight(id) + ModExtra(id);
        const Rect r{x, y0 + row * (NaturalHeight(0) + 8.0f), colW, h};
        modRect[id] = r;
        chainSlot[id] = i;
        splits.push_back(Split{Rect{r.x, r.y + r.h, r.w, 8}, id});
    }
    faderTrack = Rect{8.0f + (n - 1) * (colW + 8.0f), top, colW, avail};
}

}  // namespace ui
}  // namespace chstrip
