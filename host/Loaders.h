// Per-format entry points behind LoadPlugin and ListClasses.
#pragma once

#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace pc {

// A null plug-in in the result means the load failed, with the reason in its error text.
LoadResult Vst3Load(const PluginRef& ref, double sampleRate, int maxBlock, int channels);
LoadResult ClapLoad(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

// On failure the list is empty and error holds the reason.
std::vector<PluginRef> Vst3ListClasses(const std::string& path, std::string& error);
std::vector<PluginRef> ClapListClasses(const std::string& path, std::string& error);

}  // namespace pc
