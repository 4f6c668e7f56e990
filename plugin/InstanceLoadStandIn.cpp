// Stand-in until the strip engine (dsp/Strip.h) is on main; drop this file then.
#if !__has_include("dsp/Strip.h")
#include "plugin/Instance.h"

namespace chstrip {

std::string Instance::LoadPluginInto(int slot, const pc::PluginRef& ref) {
    PluginsChanged();
    return "Plugin could not be loaded";
}

}  // namespace chstrip
#endif
