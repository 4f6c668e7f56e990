// One editor over a fake host, with helpers shared by the editor model tests.
#pragma once

#include <clocale>
#include <string>

#include "tests/ui/FakeHost.h"

namespace chstrip {
namespace ui {
namespace test {

struct EditorFixture {
    FakeHost host;
    Editor ed{&host};

    void Set(const char* key, const std::string& v) { host.values()[key] = v; }
    std::string Value(const char* key) {
        auto it = host.values().find(key);
        return it == host.values().end() ? std::string("<absent>") : it->second;
    }
    float& Param(int i) { return host.params()[(size_t)i]; }
    uint64_t Passes() const { return ed.layoutPasses; }
};

// Switches a locale category (LC_NUMERIC, or LC_ALL as a Qt or GTK host does) to a comma-decimal
// locale for the scope, when installed.
class CommaLocale {
  public:
    explicit CommaLocale(int category = LC_NUMERIC) : category_(category) {
        const char* old = std::setlocale(category, nullptr);
        old_ = old ? old : "C";
        active = std::setlocale(category, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(category_, old_.c_str()); }
    bool active = false;

  private:
    int category_;
    std::string old_;
};

}  // namespace test
}  // namespace ui
}  // namespace chstrip
