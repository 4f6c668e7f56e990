// Helpers of the mixer's menus, console controls and side panel.
#pragma once

#include <cstdint>
#include <string>

#include "nanovg.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Geometry.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {
namespace mixview {

inline NVGcolor PanelRed() { return nvgRGBA(255, 90, 80, 255); }
inline NVGcolor PanelAmber() { return nvgRGBA(255, 176, 64, 255); }
inline NVGcolor PanelGreen() { return nvgRGBA(110, 205, 100, 255); }

// A typed group name as the mixer keeps it: control and non-ASCII bytes dropped, ASCII
// upper-cased, blanks trimmed, at most 39 bytes.
std::string GroupNameRule(const std::string& typed);

// The colour a new group of that name takes: an existing group's colour, else the palette
// entry of the number of used groups.
uint32_t NewGroupColour(const mix::Block& b, const std::string& name);

// Under the block's lock: renames record `index` unless the name is taken meanwhile or the
// record went out of use. True when it was renamed.
bool RenameGroupLocked(mix::Block& b, int index, const std::string& name);

// Group record colour, the neutral grey for an index outside the records.
uint32_t GroupColour(const mix::Block& b, int index);

// Console model of a strip as the console controls see it: 0..4, 0 unless expert.
int StripModel(const mix::StripSlot& s);
bool IsExpert(const mix::StripSlot& s);
// The strip's home console rounded, -1 when none is remembered.
int HomeConsole(const mix::StripSlot& s);

// The name a strip record shows: its own, else "TRACK <id>".
std::string TrackName(const mix::StripSlot& s);
// The same names into a caller's string, whose buffer is reused (drawn on every frame); a group
// record that is not in use gives the empty text.
void TrackNameInto(const mix::StripSlot& s, std::string& out);
void GroupNameInto(const mix::Block& b, int group, std::string& out);

// Appends a hit on the view's current layer.
void AddHit(MixEditor& v, int kind, const Rect& r, int a, int b = 0);
bool Hovered(const MixEditor& v, const Rect& r);
Rect Inset(const Rect& r, float d);

// Shortens text step by step (all but the last two bytes and a ".") while it is longer than
// minLen bytes and wider than maxWidth in "Saira" at size with tracking.
std::string FitText(NVGcontext* vg, std::string text, size_t minLen, float size, float tracking,
                    float maxWidth);
// Smaller first (down to 70 % of size), then shortened: the text and the size it is drawn at.
std::string FitLine(NVGcontext* vg, std::string text, size_t minLen, float& size, float tracking,
                    float maxWidth);

}  // namespace mixview
}  // namespace ui
}  // namespace chstrip
