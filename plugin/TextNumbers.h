// Numbers in saved texts: written and read the same whatever locale the host runs in.
#pragma once

#include <string>

namespace chstrip {
namespace text {

// printf "%.9g" in the C locale: 2 -> "2", 0.1f -> "0.100000001".
std::string G9(double v);
// printf "%.*f" in the C locale.
std::string Fixed(double v, int decimals);
// strtod in the C locale: leading white space skipped, inf and nan accepted,
// 0 when no number starts the text.
double ToDouble(const char* s);
// A double narrowed to float without undefined behaviour beyond the float range.
float NarrowToFloat(double v);

}  // namespace text
}  // namespace chstrip
