/*
 * Serves the embedded preset texts as a list that is parsed once, on first use, and turns a chosen
 * preset into a full parameter array. The categories and the lookup by name are derived from that
 * same list, so their order follows the preset text.
 */
#include "ui/menus/FactoryPresets.h"

#include <cstring>

#include "resources/Presets.h"
#include "ui/menus/PresetText.h"

namespace chstrip {
namespace presets {

const std::vector<Factory>& FactoryPresets() {
    // Static because the records' name and category pointers lead into this list, which must
    // outlive every user of them. The size is passed explicitly, so no terminating NUL is needed.
    static const FactoryList list(
        std::string(reinterpret_cast<const char*>(resources::factoryPresets), resources::factoryPresetsSize));
    return list.Presets();
}

const std::vector<std::string>& Categories() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const Factory& f : FactoryPresets()) {
            if (f.category == nullptr) continue;
            bool seen = false;
            for (const std::string& c : out) seen = seen || c == f.category;
            if (!seen) out.push_back(f.category);
        }
        return out;
    }();
    return list;
}

int CategoryOf(const std::string& name) {
    for (const Factory& f : FactoryPresets()) {
        if (name != f.name) continue;
        if (f.category == nullptr) return -1;
        const auto& cats = Categories();
        for (size_t c = 0; c < cats.size(); ++c)
            if (cats[c] == f.category) return (int)c;
        return -1;
    }
    return -1;
}

ParamArray ApplyFactory(const Factory& preset, const ParamArray& current) {
    ParamArray values = current;
    // Parameters that are not part of presets keep their current values.
    for (int i = 0; i < kNumParams; ++i)
        if (IsPresetParam(i)) values[i] = Info(i).def;
    // Every source preset starts from a compressor that is on but does nothing yet, a fast
    // gate attack and de-esser bands that reduce nothing until the preset says so.
    if (std::strcmp(preset.name, "Default") != 0) {
        values[p::CompOn] = 1.0f;
        values[p::CompRatio] = 1.0f;
        values[p::GateAttack] = 1.0f;
        values[p::DeEsser1Range] = 0.0f;
        values[p::DeEsser2Range] = 0.0f;
    }
    for (const auto& o : preset.overrides) {
        if (!IsPresetParam(o.first)) continue;
        const ParamInfo& info = Info(o.first);
        float v = o.second;
        // Written as a negation so that a NaN, which fails every comparison, becomes the minimum
        // too.
        if (!(v >= info.min)) v = info.min;
        if (v > info.max) v = info.max;
        values[o.first] = v;
    }
    return values;
}

}  // namespace presets
}  // namespace chstrip
