// Small text helpers the menus and the About page share.
#pragma once

#include <string>

#include "nanovg.h"

namespace chstrip::ui::menus {

// The version as the menus show it: a trailing ".0" dropped from a text longer than two.
std::string VersionText();

// Shortens `text` while it is longer than `minBytes` and wider than `room` (as `width` measures
// it): all but its last two bytes, then one ".", so every further step drops one more character.
template <typename Width>
std::string Shortened(std::string text, float room, size_t minBytes, Width width) {
    while (text.size() > minBytes && width(text) > room) text = text.substr(0, text.size() - 2) + ".";
    return text;
}

}  // namespace chstrip::ui::menus
