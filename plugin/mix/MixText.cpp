/*
 * Reads and writes the numbers in the stored mix texts through std::from_chars and std::to_chars,
 * which ignore the locale's decimal sign. The parsers skip leading white space and ignore what
 * follows the number. IntAt serves both ParseInt and ParsePair, returning where the number ended
 * so that the pair can go on from there.
 */
#include "plugin/mix/MixText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace chstrip {
namespace mix {

namespace {

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
}

// Parses a decimal integer at p; returns the end of the number or null.
const char* IntAt(const char* p, const char* end, long long& out) {
    p = SkipSpace(p, end);
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    unsigned long long v = 0;
    // An unsigned from_chars accepts no sign, so "--5" fails here after the first one is skipped.
    auto r = std::from_chars(p, end, v, 10);
    if (r.ptr == p) return nullptr;
    const unsigned long long lim = (unsigned long long)std::numeric_limits<long long>::max();
    if (r.ec == std::errc::result_out_of_range || v > lim)
        out = neg ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    else
        out = neg ? -(long long)v : (long long)v;
    return r.ptr;
}

}  // namespace

long long ParseInt(const std::string& s) {
    long long v = 0;
    return IntAt(s.data(), s.data() + s.size(), v) ? v : 0;
}

float ParseFloat(const std::string& s) {
    const char* p = SkipSpace(s.data(), s.data() + s.size());
    const char* end = s.data() + s.size();
    // from_chars does not accept a leading plus.
    if (p < end && *p == '+') ++p;
    double v = 0.0;
    auto r = std::from_chars(p, end, v);
    if (r.ptr == p || std::isnan(v)) return 0.0f;
    // A number outside double's range gives 0 instead of saturating.
    if (r.ec != std::errc()) return 0.0f;
    return (float)v;
}

uint32_t ParseHex(const std::string& s) {
    const char* end = s.data() + s.size();
    const char* p = SkipSpace(s.data(), end);
    if (p < end && *p == '#')
        ++p;
    else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    unsigned long long v = 0;
    auto r = std::from_chars(p, end, v, 16);
    if (r.ptr == p) return 0;
    if (r.ec == std::errc::result_out_of_range || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return (uint32_t)v;
}

// "12, 15" parses but "12 ,15" does not, as the comma must follow the first number directly. On
// failure a and b stay untouched.
bool ParsePair(const std::string& s, int& a, int& b) {
    const char* end = s.data() + s.size();
    long long x = 0, y = 0;
    const char* p = IntAt(s.data(), end, x);
    if (!p || p >= end || *p != ',') return false;
    p = IntAt(p + 1, end, y);
    if (!p) return false;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
    a = (int)x;
    b = (int)y;
    return true;
}

std::string FormatFixed2(float v) {
    char buf[64];
    // The largest float needs 39 digits, so sign, point and decimals still fit.
    auto r = std::to_chars(buf, buf + sizeof buf, (double)v, std::chars_format::fixed, 2);
    if (r.ec != std::errc()) return "0.00";
    return std::string(buf, r.ptr);
}

std::string FormatHex6(uint32_t colour) {
    char buf[16];
    // Six digits are a minimum: callers mask the colour to 24 bits to get exactly six.
    std::snprintf(buf, sizeof buf, "%06x", (unsigned)colour);
    return buf;
}

}  // namespace mix
}  // namespace chstrip
