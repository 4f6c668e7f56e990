#include "ui/TextRead.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

#include "plugin/TextNumbers.h"

namespace chstrip {
namespace ui {

namespace {

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

}  // namespace

double ReadDouble(const char* s, const char** end) {
    if (s == nullptr) {
        if (end) *end = s;
        return 0.0;
    }
    char* e = nullptr;
    locale_t c = CLocale();
    const double v = c ? strtod_l(s, &e, c) : text::ToDouble(s);
    if (end) *end = c ? e : s;
    return v;
}

float ReadFloat(const char* s, const char** end) {
    if (s == nullptr) {
        if (end) *end = s;
        return 0.0f;
    }
    char* e = nullptr;
    locale_t c = CLocale();
    const float v = c ? strtof_l(s, &e, c) : text::NarrowToFloat(text::ToDouble(s));
    if (end) *end = c ? e : s;
    return v;
}

int ReadInt(const char* s) {
    if (s == nullptr) return 0;
    const long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

std::string Fixed(double v, int decimals) { return text::Fixed(v, decimals); }

}  // namespace ui
}  // namespace chstrip
