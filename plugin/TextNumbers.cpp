/*
 * Writes and reads numbers without regard to the process locale, so a decimal comma in the host's
 * settings cannot change a saved text. Writing goes through to_chars; reading uses strtod with a C
 * locale object, or from_chars when none could be made.
 */
#include "plugin/TextNumbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace chstrip {
namespace text {

namespace {

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

}  // namespace

std::string G9(double v) {
    char buf[64];
    // Nine significant digits with sign, point and exponent fit well within 64 characters, so the
    // error code is not needed.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

std::string Fixed(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    char small[64];
    auto r = std::to_chars(small, small + sizeof small, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) return std::string(small, r.ptr);
    // Huge magnitudes need up to 309 digits before the point.
    std::string big(400, '\0');
    // With decimals held to 30, the longest text is a sign, 309 digits, the point and 30 decimals:
    // 341 characters.
    r = std::to_chars(&big[0], &big[0] + big.size(), v, std::chars_format::fixed, decimals);
    big.resize(r.ec == std::errc() ? (size_t)(r.ptr - big.data()) : 0);
    return big;
}

double ToDouble(const char* s) {
    if (s == nullptr) return 0.0;
    locale_t c = CLocale();
    if (c) return strtod_l(s, nullptr, c);
    // No C locale object: parse by hand rather than trust LC_NUMERIC.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    // from_chars takes a minus itself, so "+-5" would otherwise be read as a number.
    if (*s == '-' || *s == '+') return 0.0;
    double v = 0.0;
    auto r = std::from_chars(s, s + std::char_traits<char>::length(s), v);
    if (r.ec != std::errc()) return 0.0;
    return neg ? -v : v;
}

float NarrowToFloat(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    // Halfway above FLT_MAX, round-to-nearest goes to infinity.
    const double overflow = 3.4028235677973366e38;
    if (v >= overflow) return std::numeric_limits<float>::infinity();
    if (v <= -overflow) return -std::numeric_limits<float>::infinity();
    // Between FLT_MAX and the halfway point the nearest float is FLT_MAX, but the plain cast would
    // be undefined there.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

}  // namespace text
}  // namespace chstrip
