// The graph view's moving parts filled as a signal fills them: spectra, the compressor's and the
// de-esser's histories and the meters, from a seed (each call moves it on, so that calls in turn
// give frames in turn).
#pragma once

#include <cmath>

#include "ui/Editor.h"

namespace chstrip {
namespace ui {
namespace test {

inline void FillGraphScene(Editor& ed, unsigned& seed) {
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    auto& s = ed.graphState.spectrum;
    for (auto& v : s.level) {
        v.resize(160);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = -55.0f + 25.0f * std::sin((float)i * 0.07f) + 12.0f * noise();
    }
    s.peak.resize(160);
    for (size_t i = 0; i < 160; ++i) s.peak[i] = s.level[0][i] + 6.0f;
    s.floorDb = -70.0;
    ed.graphState.compPoints.resize(400);
    for (auto& p : ed.graphState.compPoints)
        p = {-20.0f + 8.0f * noise(), -26.0f + 6.0f * noise(), 4.0f * noise()};
    ed.graphState.dsPoints.resize(300);
    for (auto& p : ed.graphState.dsPoints) {
        for (float& l : p.levelDb) l = -30.0f + 20.0f * noise();
        p.gr[0] = 6.0f * noise();
        p.gr[1] = 3.0f * noise();
    }
    for (auto* m : {&ed.inChannels[0], &ed.inChannels[1], &ed.outChannels[0], &ed.outChannels[1]}) {
        m->level = -14.0f + 6.0f * noise();
        m->peak = m->level + 3.0f;
    }
}

}  // namespace test
}  // namespace ui
}  // namespace chstrip
