// The plug-in browser's model helpers: the search over the installed list and the
// names the rows and the search share.
#pragma once

#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace chstrip::ui {

// Entries of `list` whose texts hold every blank-separated word of `query`
// (ASCII case-insensitive), in list order.
std::vector<pc::PluginRef> PbSearched(const std::vector<pc::PluginRef>& list, const std::string& query);

namespace pb {
// "VST3", "CLAP", "AU" or "?".
const char* FormatName(int format);
// The folder a plug-in lies in: its category ("Other") or its vendor ("Unknown").
const std::string& FolderKey(const pc::PluginRef& ref, bool byVendor);
std::string LowerAscii(std::string s);
}  // namespace pb

}  // namespace chstrip::ui
