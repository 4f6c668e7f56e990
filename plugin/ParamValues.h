// Value texts, simple-mode values and the module order derived from the parameters.
#pragma once

#include <array>

#include "plugin/Params.h"

namespace chstrip {

float Effective(int index, float value, bool expert);
// Writes at most size-1 characters plus NUL; returns the full text's length.
int Format(int index, float value, bool expert, char* buf, int size);
std::array<int, kNumModules> FullOrder(int chain, int satPos, int deEsserPos, int plugPos,
                                       int lowResoPos, int plug2Pos);
const char* ConsoleName(int model);
int SlopeFromIndex(int index);
const char* CompTypeName(int console, int type);

}  // namespace chstrip
