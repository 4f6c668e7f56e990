// A comma-decimal locale in force for a scope, as a Qt or GTK host leaves the process after
// setlocale(LC_ALL, ""): every number the plug-in writes, saves, reads and draws must come out as
// in the C locale.
#pragma once

#include <clocale>
#include <string>

namespace zvtest {

// Switches a locale category (LC_NUMERIC, or LC_ALL as a Qt or GTK host does) to the first
// comma-decimal locale installed, and back on scope exit; `active` tells whether one was.
class CommaLocale {
  public:
    explicit CommaLocale(int category = LC_NUMERIC) : category_(category) {
        const char* old = std::setlocale(category, nullptr);
        old_ = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(category, name)) {
                active = true;
                break;
            }
    }
    ~CommaLocale() { std::setlocale(category_, old_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active = false;

  private:
    int category_;
    std::string old_;
};

}  // namespace zvtest
