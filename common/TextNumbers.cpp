#include "common/TextNumbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace chstrip {
namespace text {

namespace {

// No C locale object: read by hand rather than trust LC_NUMERIC.
double ParseByHand(const char* s, const char** end) {
    const char* start = s;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    const bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    double v = 0.0;
    // from_chars skips no white space and takes no plus sign, so both were consumed above. It does
    // accept a minus, hence the test below that rejects a second sign, as in "--5".
    const auto r = std::from_chars(s, s + std::char_traits<char>::length(s), v);
    if (*s == '-' || *s == '+' || r.ptr == s) {
        if (end) *end = start;
        return 0.0;
    }
    if (end) *end = r.ptr;
    return neg ? -v : v;
}

}  // namespace

locale_t CLocale() {
    // Made once and kept for the life of the process; a failure is kept too, so later calls also
    // return null.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

std::string G9(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

std::string Fixed(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    // With 30 decimals the longest text is 341 characters (sign, 309 digits, point, 30 decimals),
    // which fits the 400 of the second buffer.
    if (decimals > 30) decimals = 30;
    char small[64];
    auto r = std::to_chars(small, small + sizeof small, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) return std::string(small, r.ptr);
    // Huge magnitudes need up to 309 digits before the point.
    std::string big(400, '\0');
    r = std::to_chars(&big[0], &big[0] + big.size(), v, std::chars_format::fixed, decimals);
    big.resize(r.ec == std::errc() ? (size_t)(r.ptr - big.data()) : 0);
    return big;
}

std::string Printf(const char* fmt, ...) {
    char small[128];
    va_list ap;
    va_start(ap, fmt);
    const int n = VPrintTo(small, sizeof small, fmt, ap);
    va_end(ap);
    // n leaves out the NUL, so 127 characters still fit and 128 take the second pass.
    if ((size_t)n < sizeof small) return std::string(small, (size_t)n);
    std::string big((size_t)n + 1, '\0');
    // The first pass used up ap, so the arguments must be started again before they are read
    // twice.
    va_start(ap, fmt);
    VPrintTo(&big[0], big.size(), fmt, ap);
    va_end(ap);
    big.resize((size_t)n);
    return big;
}

int VPrintTo(char* buf, size_t size, const char* fmt, va_list ap) {
    const CLocaleScope c;
    const int n = std::vsnprintf(buf, size, fmt, ap);
    // A format error becomes an empty text of length 0, so Printf() never turns a negative length
    // into a huge size.
    if (n < 0) {
        if (buf != nullptr && size > 0) buf[0] = '\0';
        return 0;
    }
    return n;
}

int PrintTo(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = VPrintTo(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

double ToDouble(const char* s, const char** end) {
    if (s == nullptr) {
        if (end) *end = s;
        return 0.0;
    }
    locale_t c = CLocale();
    if (!c) return ParseByHand(s, end);
    char* e = nullptr;
    const double v = strtod_l(s, &e, c);
    if (end) *end = e;
    return v;
}

float ToFloat(const char* s, const char** end) {
    if (s == nullptr) {
        if (end) *end = s;
        return 0.0f;
    }
    locale_t c = CLocale();
    if (!c) return NarrowToFloat(ParseByHand(s, end));
    char* e = nullptr;
    const float v = strtof_l(s, &e, c);
    if (end) *end = e;
    return v;
}

float NarrowToFloat(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    // Halfway above FLT_MAX, round-to-nearest goes to infinity.
    const double overflow = 3.4028235677973366e38;
    // The limit lies half a step above FLT_MAX: 3.4028235e38 is past FLT_MAX but below the limit
    // and gives FLT_MAX, while 1e39 gives infinity.
    if (v >= overflow) return std::numeric_limits<float>::infinity();
    if (v <= -overflow) return -std::numeric_limits<float>::infinity();
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

}  // namespace text
}  // namespace chstrip
