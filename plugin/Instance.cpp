/*
 * Default bodies for the interface and the window title text; a mode that is no number reads as 0.
 */
#include "plugin/Instance.h"

#include <climits>
#include <cstdlib>

namespace chstrip {

int Instance::MixMode() {
    std::string v = InstValue("ui.mix.mode", "0");
    long n = std::strtol(v.c_str(), nullptr, 10);
    // Where long is wider than int, a plain cast could turn a huge stored number into an unrelated
    // mode.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return (int)n;
}

std::string PluginWindowTitle(const std::string& pluginName, const std::string& trackName) {
    if (trackName.empty()) return pluginName;
    return pluginName + "  (" + trackName + ")";
}

}  // namespace chstrip
