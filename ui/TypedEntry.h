// Typed values: how the text of the value box becomes a number, and which
// characters the box takes. Plain functions, so the rules are tested without a window.
#pragma once

#include <cstdint>
#include <string>

namespace chstrip {
namespace ui {
namespace typed {

// The box holds at most this many characters.
constexpr size_t kBoxMax = 64;

// The longest decimal number at the start of t (blanks before it skipped), read
// without regard to the locale: sign, digits, a point, an exponent. "nan", "inf"
// and hexadecimal forms are not numbers here. False when no finite number starts t;
// else v and the offset of the first character after the number.
bool LeadingNumber(const std::string& t, double& v, size_t& end);

// The value typed on a control: the number with its unit rules applied ("k" or a
// control showing kHz multiply by 1000 unless "h" follows; a control showing seconds
// takes the number as seconds unless "ms" follows). False when nothing may change.
bool ControlValue(const std::string& t, bool showsKhz, bool showsSeconds, float& v);

// The dB range typed on a graph (1 compressor, 2 gate, 3 EQ): magnitude, whole
// number, 3..24 for the EQ and 6..90 for the others. False when nothing may change.
bool RangeValue(const std::string& t, int graph, float& v);

// The character the box stores for a typed character, or 0 when it takes none:
// digits, ASCII letters, space, "+", "-", "." and "," (stored as ".").
char BoxChar(uint32_t ch);

// Appends a typed character while the text is shorter than kBoxMax; true when stored.
bool BoxAppend(std::string& text, uint32_t ch);

// Removes the last character; false when the text was empty.
bool BoxBackspace(std::string& text);

}  // namespace typed
}  // namespace ui
}  // namespace chstrip
