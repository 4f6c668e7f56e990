// Mixer hosts for tests and benches: a quiet one that answers from fields, and one that keeps
// values and parameters in memory and records gestures and text entries.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {
namespace test {

// A mixer host that answers from its fields and lets what the view sends pass: for views driven
// without an instance behind them (tests and benches).
struct QuietMixHost : MixEditor::Host {
    mix::MixDsp dsp;
    mix::BusLink link;
    int mode = 2;
    bool canOpenStrips = false;  // every strip opens
    std::set<int> openable;      // else only these
    bool canOpenMaster = false;
    std::string back;

    float Param(int) override { return 0.0f; }
    void BeginEdit(int) override {}
    void SetParam(int, float) override {}
    void EndEdit(int) override {}
    const mix::MixDsp& Dsp() override { return dsp; }
    const mix::BusLink& Link() override { return link; }
    std::string Value(const std::string&, const std::string& def) override { return def; }
    void SetValue(const std::string&, const std::string&) override {}
    void TextEntry(const Rect&, const std::string&, std::function<void(const std::string&)>) override {}
    int Mode() override { return mode; }
    void SetMode(int m) override { mode = m; }
    bool CanOpenStrip(int slot) override { return canOpenStrips || openable.count(slot) != 0; }
    void OpenStrip(int) override {}
    bool CanOpenMaster() override { return canOpenMaster; }
    void OpenMaster() override {}
    std::string BackLabel() override { return back; }
    void Back() override {}
};

// The mixer's way out, recorded: values, parameters with their gestures, text entries.
struct FakeMixHost : QuietMixHost {
    std::map<std::string, std::string> values;
    float params[6] = {1, 50, -70, 0, 0, 0};
    std::vector<std::string> log;
    Rect entryRect{};
    std::string entryInitial;
    std::function<void(const std::string&)> entryDone;
    int entries = 0;

    FakeMixHost() { mode = 1; }
    float Param(int k) override { return k >= 0 && k < 6 ? params[k] : 0.0f; }
    void BeginEdit(int k) override { log.push_back("b" + std::to_string(k)); }
    void SetParam(int k, float v) override {
        if (k >= 0 && k < 6) params[k] = v;
        log.push_back("s" + std::to_string(k));
    }
    void EndEdit(int k) override { log.push_back("e" + std::to_string(k)); }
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
};

}  // namespace test
}  // namespace ui
}  // namespace chstrip
