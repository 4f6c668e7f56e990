/*
 * Turns parameter values into the texts a host shows and typed texts back into values.
 * ParseValueText tries the most specific reading first: choice labels, then on/off words, then
 * words that replace a number, and last a number with an optional unit. It compares against the
 * labels ChoiceLabel makes, so what is shown can be typed back. Numbers are clamped to the
 * parameter's range, while a text with an unknown remainder is refused.
 */
#include "plugin/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ParamValues.h"
#include "common/Params.h"

namespace chstrip {

namespace {

// ASCII only: a host's 8-bit locale would fold or trim bytes of UTF-8 characters.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Null is read as empty, and a text of blanks alone comes out empty, as both ends meet.
std::string Trim(const char* text) {
    std::string s = text ? text : "";
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Reads a leading decimal number (optional sign) without the C locale; returns the characters used.
size_t ReadNumber(const std::string& s, double* out) {
    size_t start = 0;
    // from_chars accepts a leading minus but no plus, so one plus is skipped here.
    if (!s.empty() && s[0] == '+') start = 1;
    if (start < s.size() && s[start] == '+') return 0;
    double v = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; those are no typed values and count as no number.
    if (res.ec != std::errc() || !std::isfinite(v)) return 0;
    *out = v;
    // Counted from the start of `s`, the skipped plus included: "+3 db" gives 2.
    return (size_t)(res.ptr - s.data());
}

double ClampToRange(int index, double v) {
    const ParamInfo& info = Info(index);
    if (!(v >= info.min)) return info.min;  // NaN too
    if (v > info.max) return info.max;
    return v;
}

bool IsOneOf(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

}  // namespace

int ChoiceLabel(int index, int value, char* buf, int size) {
    if (SourceOf(index) == p::ChainOrder) {
        // Positions past the end append the other modules, leaving the core order in front.
        const auto order = FullOrder(value, 4, 5, 6, 7, 8);
        char letters[5];
        for (int k = 0; k < 4; ++k) letters[k] = ModuleName(order[k])[0];
        letters[4] = '\0';
        // Returns the full length even when `size` cuts the text.
        return std::snprintf(buf, (size_t)size, "%s", letters);
    }
    return Format(index, (float)value, true, buf, size);
}

int ValueText(int index, double value, char* buf, int size) {
    const ParamInfo& info = Info(index);
    if (info.kind == kChoice) {
        // Clamped before rounding, so NaN or a huge value still gives a valid choice.
        int i = RoundHalfAway((float)ClampToRange(index, value));
        return ChoiceLabel(index, i, buf, size);
    }
    return Format(index, (float)value, true, buf, size);
}

bool ParseValueText(int index, const char* text, double* value) {
    // Checked before Info is asked for the index. From here on `*value` is written only on paths
    // that return true.
    if (index < 0 || index >= kNumParams || value == nullptr) return false;
    const ParamInfo& info = Info(index);
    const int src = SourceOf(index);
    const std::string raw = Trim(text);
    const std::string s = Lower(raw);
    if (s.empty()) return false;

    if (info.kind == kChoice) {
        char label[64];
        // Labels come before numbers, so a label made of digits means its own choice and not a
        // position.
        for (int i = 0; i <= (int)info.max; ++i) {
            ChoiceLabel(index, i, label, (int)sizeof label);
            if (Lower(label) == s) {
                *value = i;
                return true;
            }
        }
    }
    // Other texts go on to the number reading, where "1" and "0" work too.
    if (info.kind == kToggle) {
        if (IsOneOf(s, {"on", "true", "yes"})) return *value = 1.0, true;
        if (IsOneOf(s, {"off", "false", "no"})) return *value = 0.0, true;
    }

    // Words the display texts use in place of a number.
    switch (src) {
        case p::CompRatio:
            if (s == "limit") return *value = info.max, true;
            break;
        case p::CompPeakRms:
            if (s == "peak") return *value = info.min, true;
            if (s == "rms") return *value = info.max, true;
            break;
        case p::Fader:
            if (IsOneOf(s, {"-inf", "inf", "-infinity"})) return *value = info.min, true;
            break;
        case p::MonoBass:
        case p::CompScHpf:
        case p::GateScHpf:
            // "off" is the bottom of the range here, and the top for the pair of cases below.
            if (s == "off") return *value = info.min, true;
            break;
        case p::CompScLpf:
        case p::GateScLpf:
            if (s == "off") return *value = info.max, true;
            break;
        case p::Pan:
            if (s == "c" || s == "center" || s == "centre") return *value = 0.0, true;
            // A side letter gives the sign: "L30" and "l 30" become -30, "r30" becomes 30, each
            // then clamped.
            if (s[0] == 'l' || s[0] == 'r') {
                double v = 0.0;
                const std::string rest = Trim(s.c_str() + 1);
                const size_t used = ReadNumber(rest, &v);
                // The number must be the whole rest and carry no minus, so "l-30" and "l30x" are
                // refused.
                if (used == 0 || used != rest.size() || v < 0) return false;
                *value = ClampToRange(index, s[0] == 'l' ? -v : v);
                return true;
            }
            break;
        default:
            break;
    }

    // A number, optionally framed by the unit the display text uses.
    std::string body = s;
    // Drops the fixed front of a ratio, so "1:4" is read as 4; the next test does the same for
    // "x2".
    if (src == p::GateRatio && body.compare(0, 2, "1:") == 0) body = body.substr(2);
    if ((src == p::DeEsser1Q || src == p::DeEsser2Q) && !body.empty() && body[0] == 'x')
        body = body.substr(1);
    double v = 0.0;
    const size_t used = ReadNumber(body, &v);
    if (used == 0) return false;
    // What follows the number. A unit that suits the parameter is cleared below, and anything left
    // over fails the text, so "3 ms" is refused where the unit is Hz.
    std::string unit = Trim(body.c_str() + used);
    const std::string paramUnit = Lower(info.unit);

    if (paramUnit == "hz") {
        // "1.2k" becomes 1200. Only the larger unit scales the number; the parameter's own is just
        // dropped.
        if (unit == "k" || unit == "khz")
            v *= 1000.0, unit.clear();
        else if (unit == "hz")
            unit.clear();
    } else if (paramUnit == "ms") {
        if (unit == "s" || unit == "sec")
            v *= 1000.0, unit.clear();
        else if (unit == "ms")
            unit.clear();
    } else if (paramUnit == "db") {
        if (unit == "db") unit.clear();
    } else if (paramUnit == "%") {
        if (unit == "%") unit.clear();
    } else if (paramUnit == ":1") {
        if (unit == ":1") unit.clear();
    }
    if (src == p::FilterSlope) {
        // A number equal to a slope gives that slope's index. With a unit it must match one; a
        // bare number that matches none is read as a position below.
        if (unit == "db/oct" || unit == "db" || unit.empty()) {
            for (int i = 0; i <= (int)info.max; ++i)
                if (v == SlopeFromIndex(i)) return *value = i, true;
            if (!unit.empty()) return false;
        }
    }
    if (!unit.empty()) return false;

    // Positions and the compressor type are shown counted from 1.
    if (info.kind == kChoice) {
        // Taken off before the clamp: with a top index of 7, "8" becomes 7, whereas clamping first
        // would give 6.
        if (ShownFromOne(src)) v -= 1.0;
        v = RoundHalfAway((float)ClampToRange(index, v));
    } else if (info.kind == kToggle) {
        // Strictly above one half is on, so "0.5" is off.
        v = v > 0.5 ? 1.0 : 0.0;
    }
    *value = ClampToRange(index, v);
    return true;
}

}  // namespace chstrip
