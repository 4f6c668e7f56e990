// Numbers in per-instance values, slots and the settings file: read and written
// in the C locale whatever LC_NUMERIC the host set.
#pragma once

#include <string>

namespace chstrip {
namespace ui {

// strtod / strtof in the C locale; 0 when no number starts the text.
double ReadDouble(const char* s, const char** end = nullptr);
float ReadFloat(const char* s, const char** end = nullptr);
// strtol base 10, clamped to the int range.
int ReadInt(const char* s);
inline double ReadDouble(const std::string& s) { return ReadDouble(s.c_str()); }
inline int ReadInt(const std::string& s) { return ReadInt(s.c_str()); }

// printf "%.Nf" in the C locale.
std::string Fixed(double v, int decimals);

}  // namespace ui
}  // namespace chstrip
