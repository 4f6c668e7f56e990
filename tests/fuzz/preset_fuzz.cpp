// Preset reader: any text leaves every preset parameter finite and in range, the session
// parameters untouched, and what it accepts writes back to a text that reads back the same.
// The factory presets' reader, on the same bytes, gives named records of in-range settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Params.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/PresetText.h"

using namespace chstrip;

static void Check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const presets::FactoryList factory(text);
    Check(factory.Presets().size() <= (size_t)presets::kMaxFactoryPresets);
    for (const presets::Factory& f : factory.Presets()) {
        Check(f.name != nullptr && f.name[0] != 0);
        for (const auto& o : f.overrides)
            Check(presets::IsPresetParam(o.first) && o.second >= Info(o.first).min &&
                  o.second <= Info(o.first).max);
    }
    ParamArray values = DefaultParams();
    values[p::Mute] = 1.0f;
    values[p::DeEsserListen] = 2.0f;
    const ParamArray before = values;
    if (!presets::FromText(text, values)) {
        Check(std::memcmp(&values, &before, sizeof values) == 0);
        return 0;
    }
    for (int i = 0; i < kNumParams; ++i) {
        if (!presets::IsPresetParam(i)) {
            Check(std::memcmp(&values[i], &before[i], sizeof(float)) == 0);
            continue;
        }
        Check(values[i] >= Info(i).min && values[i] <= Info(i).max);
    }
    const std::string once = presets::ToText(values);
    ParamArray again = before;
    Check(presets::FromText(once, again));
    Check(std::memcmp(&again, &values, sizeof values) == 0);
    Check(presets::ToText(again) == once);
    return 0;
}
