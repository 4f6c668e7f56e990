// The built-in presets: a neutral "Default" and starting points for common sources.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"

namespace chstrip {
namespace presets {

struct Factory {
    const char* name;                              // unique; also stored as "preset.name"
    std::vector<std::pair<int, float>> overrides;  // (parameter index, value), each index once
    const char* category;                          // menu heading; null only for "Default"
};

// The 52 presets in menu order; the position is the preset's identity (menu id 100 + index).
const std::vector<Factory>& FactoryPresets();
// The distinct categories in the order they first occur.
const std::vector<std::string>& Categories();
// Index in Categories() of the first preset named exactly name; -1 for none or no category.
int CategoryOf(const std::string& name);

// The array a load of preset applies: current values with every preset parameter reset to
// its default, the load baseline for every preset but "Default", then the overrides, clamped.
ParamArray ApplyFactory(const Factory& preset, const ParamArray& current);

}  // namespace presets
}  // namespace chstrip
