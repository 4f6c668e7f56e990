// The preset text: the whole parameter array as "Name = value" lines under a fixed header.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"

namespace chstrip {
namespace presets {

// The header tag every preset text starts with; the format number follows it.
constexpr const char* kPresetTag = "ZV Channel Strip preset";

// Mute, Solo, Expert Mode and De-Esser Listen belong to the session, not to a sound:
// presets neither write, read nor reset them.
bool IsPresetParam(int index);

// The header line and one line per preset parameter, in index order. Locale-free.
std::string ToText(const ParamArray& values);

// Reads a preset text into values. False (values untouched) when the header is missing;
// otherwise every preset parameter is reset to its default and then set from the lines it
// recognises, clamped to its range (infinity to the nearer limit). Not-a-number is ignored.
bool FromText(const std::string& text, ParamArray& values);

// The settings the lines of a preset text make, as FromText stores them: (parameter index,
// value) in text order, a later line for the same parameter replacing the earlier value in its
// place. False (out untouched) when the header is missing.
bool ReadSettings(const std::string& text, std::vector<std::pair<int, float>>* out);

// FromText on a copy of base: the array a preset load applies, or nothing when rejected.
bool ApplyPresetText(const std::string& text, const ParamArray& base, ParamArray* out);

}  // namespace presets
}  // namespace chstrip
