// The interface's default load needs the strip and its rack.
#include "dsp/Strip.h"
#include "plugin/Instance.h"

namespace chstrip {

std::string Instance::LoadPluginInto(int slot, const pc::PluginRef& ref) {
    std::string error = GetStrip().rack.Load(slot, ref, nullptr, false);
    PluginsChanged();
    return error;
}

}  // namespace chstrip
