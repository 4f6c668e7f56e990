// A mixer host for tests: values and parameters in memory, gestures and text entries recorded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {
namespace test {

// The mixer's way out, recorded: values, parameters with their gestures, text entries.
struct FakeMixHost : MixEditor::Host {
    std::map<std::string, std::string> values;
    float params[6] = {1, 50, -70, 0, 0, 0};
    std::vector<std::string> log;
    mix::MixDsp dsp;
    mix::BusLink link;
    int mode = 1;
    Rect entryRect{};
    std::string entryInitial;
    std::function<void(const std::string&)> entryDone;
    int entries = 0;

    float Param(int k) override { return k >= 0 && k < 6 ? params[k] : 0.0f; }
    void BeginEdit(int k) override { log.push_back("b" + std::to_string(k)); }
    void SetParam(int k, float v) override {
        if (k >= 0 && k < 6) params[k] = v;
        log.push_back("s" + std::to_string(k));
    }
    void EndEdit(int k) override { log.push_back("e" + std::to_string(k)); }
    const mix::MixDsp& Dsp() override { return dsp; }
    const mix::BusLink& Link() override { return link; }
    std::string Value(const std::string& key, const std::string& def) override {
        auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    void SetValue(const std::string& key, const std::string& v) override { values[key] = v; }
    void TextEntry(const Rect& r, const std::string& initial,
                   std::function<void(const std::string&)> done) override {
        entryRect = r;
        entryInitial = initial;
        entryDone = std::move(done);
        ++entries;
    }
    int Mode() override { return mode; }
    void SetMode(int m) override { mode = m; }
    bool CanOpenStrip(int) override { return false; }
    void OpenStrip(int) override {}
    bool CanOpenMaster() override { return false; }
    void OpenMaster() override {}
    std::string BackLabel() override { return ""; }
    void Back() override {}
};

}  // namespace test
}  // namespace ui
}  // namespace chstrip
