/*
 * Turns typed text into parameter values and decides which characters may enter the text box.
 * LeadingNumber reads a number at the front and reports where it stopped; ControlValue looks for
 * unit letters after that point, while RangeValue ignores them. All three parsers write their
 * outputs only when they return true, so a caller's value survives bad input.
 */
#include <charconv>
#include <cmath>

#include "common/Params.h"
#include "ui/TypedEntry.h"

namespace chstrip {
namespace ui {
namespace typed {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool LeadingNumber(const std::string& t, double& v, size_t& end) {
    size_t i = 0, n = t.size();
    while (i < n && IsBlank(t[i])) ++i;
    bool neg = false;
    // The sign is taken off here because from_chars does not accept a leading plus.
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < n && IsDigit(t[i])) ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && IsDigit(t[i])) ++i, ++digits;
    }
    // Refuses "", "-" and ".", yet lets "5." and ".5" through.
    if (digits == 0) return false;
    // An exponent counts only with digits after it: "2e" is 2 followed by "e".
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
        if (j < n && IsDigit(t[j])) {
            while (j < n && IsDigit(t[j])) ++j;
            i = j;
        }
    }
    double x = 0.0;
    auto r = std::from_chars(t.data() + start, t.data() + i, x, std::chars_format::general);
    // Overflow such as "1e999" is reported through ec and refused.
    if (r.ec != std::errc() || r.ptr != t.data() + i || !std::isfinite(x)) return false;
    v = neg ? -x : x;
    end = i;
    return true;
}

bool ControlValue(const std::string& t, bool showsKhz, bool showsSeconds, float& v) {
    double x = 0.0;
    size_t end = 0;
    if (t.empty() || !LeadingNumber(t, x, end)) return false;
    const std::string rest = t.substr(end);
    const bool hasH = rest.find_first_of("hH") != std::string::npos;
    const bool hasK = rest.find_first_of("kK") != std::string::npos;
    // On a kHz control a bare "2.5" becomes 2500 and "800 Hz" stays 800; "2 kHz" is scaled once,
    // by the k.
    if ((showsKhz && !hasH) || hasK) x *= 1000.0;
    if (showsSeconds && rest.find("ms") == std::string::npos) x *= 1000.0;
    if (!std::isfinite(x) || std::fabs(x) > 3.0e38) return false;
    v = (float)x;
    return true;
}

bool RangeValue(const std::string& t, int graph, float& v) {
    double x = 0.0;
    size_t end = 0;
    if (t.empty() || !LeadingNumber(t, x, end)) return false;
    x = std::round(std::fabs(x));
    const double lo = graph == kModEq ? 3.0 : 6.0, hi = graph == kModEq ? 24.0 : 90.0;
    v = (float)(x < lo ? lo : x > hi ? hi : x);
    return true;
}

char BoxChar(uint32_t ch) {
    // Tested before the cast, which could otherwise turn a large code point into an ASCII
    // character.
    if (ch >= 128) return 0;
    const char c = (char)ch;
    if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return c;
    if (c == ' ' || c == '+' || c == '-' || c == '.') return c;
    // A decimal comma becomes a point, the only separator LeadingNumber knows.
    if (c == ',') return '.';
    return 0;
}

bool BoxAppend(std::string& text, uint32_t ch) {
    const char c = BoxChar(ch);
    if (c == 0 || text.size() >= kBoxMax) return false;
    text.push_back(c);
    return true;
}

bool BoxBackspace(std::string& text) {
    if (text.empty()) return false;
    text.pop_back();
    return true;
}

}  // namespace typed
}  // namespace ui
}  // namespace chstrip
