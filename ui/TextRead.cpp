/*
 * Forwards number reading and formatting to the shared text helpers, except for ints, which are
 * parsed with strtol and clamped here.
 */
#include "ui/TextRead.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/TextNumbers.h"

namespace chstrip {
namespace ui {

double ReadDouble(const char* s, const char** end) { return text::ToDouble(s, end); }

float ReadFloat(const char* s, const char** end) { return text::ToFloat(s, end); }

int ReadInt(const char* s) {
    if (s == nullptr) return 0;
    const long v = std::strtol(s, nullptr, 10);
    // Where long has 64 bits, "3000000000" parses whole and becomes INT_MAX; where it has 32,
    // strtol has already saturated.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

std::string Fixed(double v, int decimals) { return text::Fixed(v, decimals); }

}  // namespace ui
}  // namespace chstrip
