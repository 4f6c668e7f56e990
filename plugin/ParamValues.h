// Value texts, simple-mode values and the module order derived from the parameters.
#pragma once

#include <array>

#include "plugin/Params.h"

namespace chstrip {

// Simple-mode step tables of the compressor's ratio, attack (ms) and release (ms).
const std::array<float, 6>& StudentRatios();
const std::array<float, 7>& StudentAttacks();
const std::array<float, 6>& StudentReleases();

float Effective(int index, float value, bool expert);
// Writes at most size-1 characters plus NUL; returns the full text's length.
int Format(int index, float value, bool expert, char* buf, int size);
std::array<int, kNumModules> FullOrder(int chain, int satPos, int deEsserPos, int plugPos, int lowResoPos,
                                       int plug2Pos);
const char* ConsoleName(int model);
int SlopeFromIndex(int index);
// Type names per console; out-of-range arguments are clamped.
const char* CompTypeName(int console, int type);
// Number of compressor types a console offers (4, 2, 2, 4, 3).
int CompTypeCount(int console);

}  // namespace chstrip
