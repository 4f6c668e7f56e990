// Numbers in texts: written and read the same whatever locale the host runs in. A Qt or GTK host
// calls setlocale(LC_ALL, ""), after which printf writes "0,90" and strtod stops at a point; every
// number the plug-in writes, reads or draws goes through here instead.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include <locale.h>

namespace chstrip {
namespace text {

// printf "%.9g" in the C locale: 2 -> "2", 0.1f -> "0.100000001".
std::string G9(double v);
// printf "%.*f" in the C locale.
std::string Fixed(double v, int decimals);
// printf in the C locale, for display texts built from a format ("%.2f kHz", "%+.1f dB").
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same into buf (at most size bytes, always NUL-terminated when size > 0); returns the
// length of the whole text, 0 on a format error. Allocates nothing.
int PrintTo(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int VPrintTo(char* buf, size_t size, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));

// strtod in the C locale: leading white space skipped, inf and nan accepted,
// 0 when no number starts the text. end (when given) gets the first character not read.
double ToDouble(const char* s, const char** end = nullptr);
// strtof in the C locale, the same rules.
float ToFloat(const char* s, const char** end = nullptr);
// A double narrowed to float without undefined behaviour beyond the float range.
float NarrowToFloat(double v);

// The C locale object, or null when it could not be made.
locale_t CLocale();

// Runs the calling thread in the C locale for the scope: around framework code that formats
// or reads numbers with the process locale (its state readers use atof). Other threads keep
// theirs; nothing is allocated after the first use.
class CLocaleScope {
  public:
    CLocaleScope() : old_(CLocale() ? uselocale(CLocale()) : (locale_t)0) {}
    ~CLocaleScope() {
        if (old_) uselocale(old_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t old_;
};

}  // namespace text
}  // namespace chstrip
