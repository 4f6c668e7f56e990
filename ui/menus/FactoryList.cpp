// Reading the factory presets' text: records split at their "Preset:" lines, each preset text
// read by the user preset reader. No embedded data here, so that the preset fuzzer can link it.
#include "ui/menus/FactoryPresets.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/menus/PresetText.h"

namespace chstrip {
namespace presets {

namespace {

constexpr const char* kPresetLine = "Preset: ";
constexpr const char* kCategoryLine = "Category: ";

bool StartsWith(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, std::strlen(prefix), prefix) == 0;
}

// The line starting at at, without its line feed and a carriage return before it.
std::string LineAt(const std::string& s, size_t at) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    if (end > at && s[end - 1] == '\r') --end;
    return s.substr(at, end - at);
}

// The start of the line after the one at at; the text's size after the last line.
size_t NextLine(const std::string& s, size_t at) {
    const size_t end = s.find('\n', at);
    return end == std::string::npos ? s.size() : end + 1;
}

}  // namespace

FactoryList::FactoryList(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && !StartsWith(text, at, kPresetLine)) at = NextLine(text, at);
    std::vector<const std::string*> categories;
    while (at < text.size() && presets.size() < (size_t)kMaxFactoryPresets) {
        const std::string name = LineAt(text, at).substr(std::strlen(kPresetLine));
        at = NextLine(text, at);
        std::string category;
        if (at < text.size() && StartsWith(text, at, kCategoryLine)) {
            category = LineAt(text, at).substr(std::strlen(kCategoryLine));
            at = NextLine(text, at);
        }
        // The preset text runs to the next preset.
        const size_t start = at;
        while (at < text.size() && !StartsWith(text, at, kPresetLine)) at = NextLine(text, at);
        // The records hold their texts as C strings: a NUL byte would cut them short.
        if (name.empty() || name.find('\0') != std::string::npos || category.find('\0') != std::string::npos)
            continue;
        std::vector<std::pair<int, float>> overrides;
        if (!ReadSettings(text.substr(start, at - start), &overrides)) continue;

        const char* heading = nullptr;
        if (!category.empty()) {
            for (const std::string* c : categories)
                if (*c == category) heading = c->c_str();
            if (heading == nullptr) {
                if (categories.size() >= (size_t)kMaxFactoryCategories) continue;
                texts.push_back(category);
                categories.push_back(&texts.back());
                heading = texts.back().c_str();
            }
        }
        texts.push_back(name);
        presets.push_back(Factory{texts.back().c_str(), std::move(overrides), heading});
    }
}

}  // namespace presets
}  // namespace chstrip
