#include "ui/menus/PresetText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/TextNumbers.h"

namespace chstrip {
namespace presets {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the decimal number in [s, e), which lies outside the range of a double, is too large
// (rather than too small): the power of ten of its first non-zero digit is not negative.
bool TooLarge(const char* s, const char* e) {
    long long order = 0;
    bool found = false;
    long long place = 0;  // digits seen before the point, then minus those after it
    bool point = false;
    for (; s < e && (IsDigit(*s) || (*s == '.' && !point)); ++s) {
        if (*s == '.') {
            point = true;
            continue;
        }
        if (point) --place;
        if (!found && *s != '0') {
            found = true;
            order = point ? place : 0;
        } else if (found && !point) {
            ++order;
        }
    }
    if (s < e && (*s == 'e' || *s == 'E')) {
        ++s;
        const bool minus = s < e && *s == '-';
        if (s < e && (*s == '+' || *s == '-')) ++s;
        long long x = 0;
        for (; s < e && IsDigit(*s); ++s)
            if (x < 1000000000LL) x = x * 10 + (*s - '0');
        order += minus ? -x : x;
    }
    return found && order >= 0;
}

// A decimal number the way strtod reads one, but never through the process locale: leading
// white space and one sign skipped, "inf" and "nan" accepted, a number beyond the double range
// read as infinity (or as 0 when it is too small). Returns the characters used, 0 for none.
size_t ParseNumber(const char* first, const char* last, double* out) {
    const char* s = first;
    while (s < last && (*s == ' ' || (*s >= '\t' && *s <= '\r'))) ++s;
    bool negative = false;
    if (s < last && (*s == '+' || *s == '-')) negative = *s++ == '-';
    if (s < last && (*s == '+' || *s == '-')) return 0;
    double v = 0.0;
    const auto r = std::from_chars(s, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = TooLarge(s, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        return 0;
    *out = negative ? -v : v;
    return (size_t)(r.ptr - first);
}

// Index of the preset parameter with exactly this name, or -1. Names are unique; should two
// ever match, the lower index wins.
int FindPresetParam(const std::string& name) {
    static const std::unordered_map<std::string, int> byName = [] {
        std::unordered_map<std::string, int> m;
        for (int i = 0; i < kNumParams; ++i)
            if (IsPresetParam(i)) m.emplace(Info(i).name, i);
        return m;
    }();
    const auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
}

// The lines of a text with the header, each recognised setting handed to store(index, value)
// clamped to the parameter's range; false without the header.
template <typename Store>
bool ParseLines(const std::string& text, Store&& store) {
    if (text.compare(0, std::strlen(kPresetTag), kPresetTag) != 0) return false;
    size_t pos = text.find('\n');
    while (pos != std::string::npos) {
        const size_t start = pos + 1;
        pos = text.find('\n', start);
        const std::string line =
            text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        double v = 0.0;
        if (ParseNumber(line.data() + eq + 3, line.data() + line.size(), &v) == 0) continue;
        // Infinity clamps to the nearer limit below; not-a-number has no place in the range.
        if (std::isnan(v)) continue;
        const int index = FindPresetParam(line.substr(0, eq));
        if (index < 0) continue;
        const ParamInfo& info = Info(index);
        if (v < info.min) v = info.min;
        if (v > info.max) v = info.max;
        store(index, (float)v);
    }
    return true;
}

}  // namespace

bool IsPresetParam(int index) {
    if (index < 0 || index >= kNumParams) return false;
    return index != p::Mute && index != p::Solo && index != p::ExpertMode && index != p::DeEsserListen;
}

std::string ToText(const ParamArray& values) {
    std::string out;
    out.reserve(8192);
    out += kPresetTag;
    out += " 1\n";
    for (int i = 0; i < kNumParams; ++i) {
        if (!IsPresetParam(i)) continue;
        out += Info(i).name;
        out += " = ";
        out += text::G9((double)values[i]);
        out += '\n';
    }
    return out;
}

bool FromText(const std::string& text, ParamArray& values) {
    if (text.compare(0, std::strlen(kPresetTag), kPresetTag) != 0) return false;
    for (int i = 0; i < kNumParams; ++i)
        if (IsPresetParam(i)) values[i] = Info(i).def;
    return ParseLines(text, [&values](int index, float v) { values[index] = v; });
}

bool ReadSettings(const std::string& text, std::vector<std::pair<int, float>>* out) {
    if (out == nullptr) return false;
    std::vector<std::pair<int, float>> settings;
    const bool ok = ParseLines(text, [&settings](int index, float v) {
        for (auto& s : settings)
            if (s.first == index) {
                s.second = v;
                return;
            }
        settings.emplace_back(index, v);
    });
    if (ok) *out = std::move(settings);
    return ok;
}

bool ApplyPresetText(const std::string& text, const ParamArray& base, ParamArray* out) {
    if (out == nullptr) return false;
    ParamArray values = base;
    if (!FromText(text, values)) return false;
    *out = values;
    return true;
}

}  // namespace presets
}  // namespace chstrip
