// The built-in presets: a neutral "Default" and starting points for common sources.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "ui/HitIds.h"

namespace chstrip {
namespace presets {

struct Factory {
    const char* name;                              // unique; also stored as "preset.name"
    std::vector<std::pair<int, float>> overrides;  // (parameter index, value), each index once
    const char* category;                          // menu heading; null only for "Default"
};

// No more presets and headings than the preset menu has row ids for.
constexpr int kMaxFactoryPresets = ui::cmd::kFactoryRows.Size();
constexpr int kMaxFactoryCategories = ui::cmd::kCategoryRows.Size();

// The 52 presets in menu order; the position is the preset's identity (menu id 100 + index).
// Read from the embedded preset texts on first use.
const std::vector<Factory>& FactoryPresets();
// The distinct categories in the order they first occur.
const std::vector<std::string>& Categories();
// Index in Categories() of the first preset named exactly name; -1 for none or no category.
int CategoryOf(const std::string& name);

// The array a load of preset applies: current values with every preset parameter reset to
// its default, the load baseline for every preset but "Default", then the overrides, clamped.
ParamArray ApplyFactory(const Factory& preset, const ParamArray& current);

// A list of factory presets read from text (resources/presets/factory_presets.txt says how it
// is laid out), with the names its records point into. A record without a name, with a NUL byte
// in its name or heading, or without a preset text is left out, and so is one past the menu's
// room for presets or headings.
class FactoryList {
  public:
    explicit FactoryList(const std::string& text);
    FactoryList(const FactoryList&) = delete;
    FactoryList& operator=(const FactoryList&) = delete;

    const std::vector<Factory>& Presets() const { return presets; }

  private:
    // One element per name and category; a deque never moves what it holds.
    std::deque<std::string> texts;
    std::vector<Factory> presets;
};

}  // namespace presets
}  // namespace chstrip
