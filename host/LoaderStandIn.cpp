// Placeholders until the format loaders are linked in.
#include "host/Loaders.h"

namespace pc {

// Both ignore their arguments and return a null plug-in, so the caller takes its ordinary
// failed-load path.
LoadResult Vst3Load(const PluginRef&, double, int, int) { return {nullptr, "VST3 could not be loaded"}; }
LoadResult ClapLoad(const PluginRef&, double, int, int) { return {nullptr, "Not a CLAP file"}; }

// The error text is what tells this empty list from a file without classes.
std::vector<PluginRef> Vst3ListClasses(const std::string&, std::string& error) {
    error = "VST3 could not be loaded";
    return {};
}
std::vector<PluginRef> ClapListClasses(const std::string&, std::string& error) {
    error = "Not a CLAP file";
    return {};
}

}  // namespace pc
