// Locale-independent number texts of the per-instance mix values.
#pragma once

#include <cstdint>
#include <string>

namespace chstrip {
namespace mix {

// Decimal integer; a text that does not parse gives 0, out of range saturates.
long long ParseInt(const std::string& s);
// Decimal number; a text that does not parse (or NaN) gives 0.
float ParseFloat(const std::string& s);
// Hexadecimal (an optional "0x" or "#" is accepted); no parse gives 0.
uint32_t ParseHex(const std::string& s);
// "home,last": false unless the text holds two decimal integers.
bool ParsePair(const std::string& s, int& a, int& b);

std::string FormatFixed2(float v);        // "%.2f"
std::string FormatHex6(uint32_t colour);  // "%06x"

}  // namespace mix
}  // namespace chstrip
