// Value texts, simple-mode values and the module order derived from the parameters.
#pragma once

#include <array>

#include "common/Params.h"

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
// Choices shown counted from 1 (the positions and the compressor type); `src` is a main index.
constexpr bool ShownFromOne(int src) {
    return src == p::SatPosition || src == p::CompType || src == p::DeEsserPosition ||
           src == p::PluginPosition || src == p::LowResoPosition || src == p::Plugin2Position;
}
constexpr int kConsoleCount = 5;

// The compressor types each console offers: the name shown and the dynamics model it runs.
struct CompTypeRec {
    const char* name;
    int model;
};
struct ConsoleCompTypes {
    int count;
    CompTypeRec types[4];
};
constexpr ConsoleCompTypes kCompTypes[kConsoleCount] = {
    {4, {{"CLEAN", 0}, {"OPTO", 12}, {"VCA", 13}, {"FET", 14}}},
    {2, {{"CHANNEL", 1}, {"BUS", 2}}},
    {2, {{"CHANNEL", 3}, {"DIODE BRIDGE", 11}}},
    {4, {{"CH FF", 5}, {"CH FB", 4}, {"BUS FF", 10}, {"BUS FB", 6}}},
    {3, {{"COMP", 7}, {"LIMIT", 8}, {"TUBE", 9}}},
};

namespace detail {
// Every model belongs to exactly one console type.
constexpr bool EachModelOnce() {
    int seen[kConsoleCount * 4] = {};
    int total = 0;
    for (const ConsoleCompTypes& c : kCompTypes)
        for (int t = 0; t < c.count; ++t) {
            const int m = c.types[t].model;
            if (m < 0 || m >= kConsoleCount * 4 || seen[m]++) return false;
            ++total;
        }
    for (int m = 0; m < total; ++m)
        if (!seen[m]) return false;
    return true;
}
}  // namespace detail
static_assert(detail::EachModelOnce(), "each compressor model on one console type");

// Type names per console; out-of-range arguments are clamped.
const char* CompTypeName(int console, int type);
// Number of compressor types a console offers (4, 2, 2, 4, 3).
int CompTypeCount(int console);

}  // namespace chstrip
