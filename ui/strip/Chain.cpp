// Chain order: a chip dropped at a new place, and the order written back into the six
// order parameters so that reading them again gives the same list.
#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "ui/Editor.h"

namespace chstrip::ui {

namespace {

int RoundAway(float v) { return std::isfinite(v) ? (int)std::lround(v) : 0; }

void Remove(std::vector<int>& v, int id) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); }

void InsertAt(std::vector<int>& v, int at, int id) {
    at = std::clamp(at, 0, (int)v.size());
    v.insert(v.begin() + at, id);
}

// Entries before `id` that are none of the excluded ids.
int CountBefore(const std::vector<int>& v, int id, std::initializer_list<int> skip) {
    int n = 0;
    for (int e : v) {
        if (e == id) break;
        if (std::find(skip.begin(), skip.end(), e) == skip.end()) ++n;
    }
    return n;
}

}  // namespace

void Editor::MoveChip(int slot) {
    if (dragChip < 0 || dragChip >= kNumModules) return;
    const int from = chainSlot[dragChip];
    if (slot == from) return;
    std::vector<int> v(order, order + kNumModules);
    if (from < 0 || from >= (int)v.size() || v[(size_t)from] != dragChip) return;
    v.erase(v.begin() + from);
    InsertAt(v, slot, dragChip);
    ApplyOrder(v);
}

void Editor::ApplyOrder(std::vector<int> v) {
    // A list that is not the nine module ids once each is refused rather than written half.
    {
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < kNumModules; ++i)
            if (sorted.size() != (size_t)kNumModules || sorted[(size_t)i] != i) return;
    }
    // Modules without a panel keep their stored places.
    const bool plug2Out = !(expert && plug2Shown);
    if (plug2Out) Remove(v, kModPlugin2);
    if (!expert) {
        Remove(v, kModPlugin);
        Remove(v, kModLowReso);
        InsertAt(v, std::clamp(RoundAway(P(p::PluginPosition)), 0, 6), kModPlugin);
        InsertAt(v, std::clamp(RoundAway(P(p::LowResoPosition)), 0, 7), kModLowReso);
    }
    if (plug2Out) InsertAt(v, std::clamp(RoundAway(P(p::Plugin2Position)), 0, 8), kModPlugin2);

    const int plug2 = (int)(std::find(v.begin(), v.end(), kModPlugin2) - v.begin());
    const int reso = CountBefore(v, kModLowReso, {kModPlugin2});
    const int plug = CountBefore(v, kModPlugin, {kModPlugin2, kModLowReso});
    const int ds = CountBefore(v, kModDeEsser, {kModPlugin2, kModLowReso, kModPlugin});
    const int sat = CountBefore(v, kModSat, {kModPlugin2, kModLowReso, kModPlugin, kModDeEsser});
    std::vector<int> rest = {kModFilter, kModComp, kModGate, kModEq};
    int chain = 0;
    const int weights[3] = {6, 2, 1};
    int k = 0;
    for (int e : v) {
        if (e > kModEq) continue;
        const auto at = std::find(rest.begin(), rest.end(), e);
        if (k < 3) chain += (int)(at - rest.begin()) * weights[k];
        rest.erase(at);
        ++k;
    }
    SetValue(p::Plugin2Position, (float)plug2);
    SetValue(p::ChainOrder, (float)chain);
    SetValue(p::SatPosition, (float)sat);
    SetValue(p::DeEsserPosition, (float)ds);
    SetValue(p::PluginPosition, (float)plug);
    SetValue(p::LowResoPosition, (float)reso);
    // Only Chain Order relayouts by itself; the panels and chips follow all six at once.
    Layout();
}

}  // namespace chstrip::ui
