// Helpers shared by the module panel drawers.
#pragma once

#include <string>

#include "nanovg.h"
#include "ui/Editor.h"

namespace chstrip::ui {

// The scale under the input's VU bars: -24..+6 VU over the meter's width, labels at y.
void DrawVuScale(NVGcontext* vg, const Rect& meter, float y);

namespace panels {

// The hovered hit, or null.
const Editor::Hit* Hovered(const Editor& ed);
bool HoveredIs(const Editor& ed, Editor::Kind kind, int param);
// The segment under the pointer while the segments hit of param is hovered, else -1.
int HoveredSegment(const Editor& ed, const Rect& r, int count, int param);
// Locale-free "%.Nf".
std::string Fixed(double v, int decimals);
// A level as "%.1f", "-inf" at -99 dB or below.
std::string LevelText(float dB);
// A lit LED segment's glow: 1 px larger on every side at 18 % alpha.
void LedGlow(NVGcontext* vg, const Rect& seg, NVGcolor colour);
}  // namespace panels
}  // namespace chstrip::ui
