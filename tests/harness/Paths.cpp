/*
 * Hands out the plug-in paths that two preprocessor macros supply.
 */
#include "PluginUnderTest.h"

namespace zvh {

std::string ClapPath() { return ZV_CLAP_FILE; }
std::string Vst3BundlePath() { return ZV_VST3_BUNDLE; }

}  // namespace zvh
