// One editor over a fake host, with helpers shared by the editor model tests.
#pragma once

#include <string>

#include "tests/CommaLocale.h"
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

using zvtest::CommaLocale;

}  // namespace test
}  // namespace ui
}  // namespace chstrip
