// Finding installed VST3 and CLAP effects without loading them, and giving
// each one a category for the browser.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace pc {

// The 14 category names in the browser's group order.
const std::vector<std::string>& Categories();

namespace detail {
struct Rule {
    const char* category;
    std::vector<const char*> keywords;  // lower-case substrings
};
const std::vector<Rule>& Rules();
}  // namespace detail

// One of Categories(): the sub-category items decide first, then the name.
std::string Categorize(const std::string& subCategories, const std::string& name);

// The maker's own plug-ins: vendor "Zellvar Audio", prefix "ZV " dropped,
// category from the product table.
void TidyZellvar(PluginRef& ref);

// Vendor and sub-categories of a VST3 bundle from its metadata file (moduleinfo.json): the
// factory's vendor, else that of the first audio-module class, and that class's sub-category
// items joined by "|". A file that is missing, no regular file, over 4 MiB or no JSON object
// gives nothing.
void FillFileInfo(PluginRef& ref, std::string& subCategories);

// Search folders in search order, as the walks use them.
std::vector<std::string> Vst3SearchFolders();
std::vector<std::string> ClapSearchFolders();

// Module paths found under the given folders (VST3 walk rules).
std::vector<std::string> Vst3ModulePaths(const std::vector<std::string>& folders);
// ".clap" paths found under the given folders (CLAP walk rules).
std::vector<std::string> ClapFilePaths(const std::vector<std::string>& folders);

std::vector<PluginRef> Vst3ListFiles();
std::vector<PluginRef> ClapListFiles();

// Everything installed, filtered, tidied, sorted and de-duplicated.
std::vector<PluginRef> ListInstalledPlugins();

// The classes inside one file; this loads the file.
std::vector<PluginRef> ListClasses(const PluginRef& ref, std::string& error);

// Whether a saved reference of the given format names a plug-in the list
// offers: the path as written is one the folder walk finds, or it resolves to
// the same file as one of those. A saved project may name any path; only what
// the user installed in the plug-in folders is loaded from it, also when the
// folders hold symbolic links to the plug-ins.
bool IsInPluginFolders(int format, const std::string& path);

}  // namespace pc
