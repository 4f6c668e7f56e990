// Where a track goes: the two per-instance values naming its group, the rule for typed group
// names, and the colour of a group record as the menus show it.
#pragma once

#include <cstdint>
#include <string>

namespace chstrip {
class Instance;
namespace mix {
struct Block;
}
namespace ui::route {

// "ui.mix.group" := name, "ui.mix.gcol" := "%06x" of the colour's low 24 bits, or "0" for no group.
void Set(Instance& inst, const std::string& name, uint32_t colour);

// A typed group name as it is used: tab, line feed and carriage return dropped, ASCII letters
// upper-cased, blanks trimmed from the end and then the start, at most 39 bytes. A NUL ends the
// name, since a record could not hold what follows it.
std::string CleanName(const std::string& typed);

// Colour word of group record `index`; grey for an index past the records.
uint32_t RecordColour(const mix::Block& b, int index);

}  // namespace ui::route
}  // namespace chstrip
