// Test doubles for the editor: a fake window host that records what the editor
// asks of it, and fake instances registered in the real Session.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "plugin/mix/StripMix.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {
namespace test {

// One plug-in instance as the editor reaches it: parameters, values, a real strip.
class FakeInstance : public Instance {
  public:
    struct Gesture {
        char what;  // 'b' begin, 's' set, 'e' end
        int index;
        float value;
    };

    ParamArray params = DefaultParams();
    std::map<std::string, std::string, std::less<>> values;
    std::vector<Gesture> log;
    Options options;
    std::string trackName;
    uint32_t trackColour = 0;
    int mixSlot = -1;
    std::unique_ptr<Strip> strip = std::make_unique<Strip>();
    mix::StripMix mix{nullptr};
    bool registered = false;
    // Every call through Instance, so a test can prove a gone instance is left alone.
    int calls = 0;

    explicit FakeInstance(bool reg = true) {
        strip->Prepare(48000.0, 2);
        if (reg) Register();
    }
    ~FakeInstance() override { Unregister(); }
    void Register() {
        Session::Get().Register(this);
        registered = true;
    }
    void Unregister() {
        if (registered) Session::Get().Unregister(this);
        registered = false;
    }

    float Param(int i) override {
        ++calls;
        return params[(size_t)std::clamp(i, 0, kNumParams - 1)];
    }
    void BeginEdit(int i) override {
        ++calls;
        log.push_back({'b', i, 0});
    }
    void SetParam(int i, float v) override {
        ++calls;
        params[(size_t)std::clamp(i, 0, kNumParams - 1)] = v;
        log.push_back({'s', i, v});
    }
    void EndEdit(int i) override {
        ++calls;
        log.push_back({'e', i, 0});
    }
    Strip& GetStrip() override {
        ++calls;
        return *strip;
    }
    Options GetOptions() override { return options; }
    void SetOptions(const Options& o) override { options = o; }
    std::string TrackName() override {
        ++calls;
        return trackName;
    }
    uint32_t TrackColour() override { return trackColour; }
    std::string InstValue(const char* key, const char* def) override {
        ++calls;
        auto it = values.find(key);
        return it == values.end() ? std::string(def) : it->second;
    }
    void SetInstValue(const char* key, const std::string& v) override { values[key] = v; }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    void OpenPluginWindow(int) override {}
    int MixSlot() override { return mixSlot; }
    mix::StripMix& Mix() override { return mix; }

    // Count of log entries of one kind, optionally for one index.
    int Count(char what, int index = -1) const {
        int n = 0;
        for (const Gesture& g : log)
            if (g.what == what && (index < 0 || g.index == index)) ++n;
        return n;
    }
    // A value change from outside the editor (host automation).
    void Automate(int i, float v) { params[(size_t)i] = v; }
};

// The editor window's host part: the own instance plus window services.
class FakeHost : public Editor::Host {
  public:
    FakeInstance self{false};
    std::map<std::string, std::string> globals;
    bool realPrefs = false;  // use the global settings file instead of `globals`
    std::vector<std::pair<float, float>> resizes;
    std::vector<int> cursors;
    std::vector<std::string> urls;
    std::vector<std::string> entries;
    std::function<void(const std::string&)> entryDone;
    float screenW = 0, screenH = 0;

    // As with the plug-in: the registry lists the instance, not the window's host part.
    FakeHost() { self.Register(); }

    float Param(int i) override { return self.Param(i); }
    void BeginEdit(int i) override { self.BeginEdit(i); }
    void SetParam(int i, float v) override { self.SetParam(i, v); }
    void EndEdit(int i) override { self.EndEdit(i); }
    Strip& GetStrip() override { return self.GetStrip(); }
    Options GetOptions() override { return self.options; }
    void SetOptions(const Options& o) override { self.options = o; }
    std::string TrackName() override { return self.trackName; }
    uint32_t TrackColour() override { return self.trackColour; }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    void OpenPluginWindow(int) override {}
    int MixSlot() override { return self.mixSlot; }
    mix::StripMix& Mix() override { return self.mix; }

    Instance* Self() override { return &self; }
    std::string UiValue(const char* key, const char* def) override { return self.InstValue(key, def); }
    void SetUiValue(const char* key, const std::string& v) override { self.values[key] = v; }
    std::string GlobalValue(const char* key, const char* def) override {
        if (realPrefs) return Editor::Host::GlobalValue(key, def);
        auto it = globals.find(key);
        return it == globals.end() ? std::string(def) : it->second;
    }
    bool SetGlobalValue(const char* key, const std::string& v) override {
        if (realPrefs) return Editor::Host::SetGlobalValue(key, v);
        globals[key] = v;
        return true;
    }
    void RequestResize(float w, float h) override { resizes.push_back({w, h}); }
    void SetCursor(int kind) override { cursors.push_back(kind); }
    void ScreenSize(float& w, float& h) override {
        w = screenW;
        h = screenH;
    }
    // The window's place on its monitor: the room right of and below it (placed: known).
    bool placed = false;
    float roomRight = 0, roomBelow = 0;
    bool WindowRoom(float& right, float& below) override {
        right = roomRight;
        below = roomBelow;
        return placed;
    }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    std::string format = "VST3";
    std::string FormatName() override { return format; }
    Rect entryRect{};
    void TextEntry(const Rect& r, const std::string& initial,
                   std::function<void(const std::string&)> done) override {
        entryRect = r;
        entries.push_back(initial);
        entryDone = std::move(done);
    }

    std::vector<FakeInstance::Gesture>& log() { return self.log; }
    ParamArray& params() { return self.params; }
    std::map<std::string, std::string, std::less<>>& values() { return self.values; }
};

}  // namespace test
}  // namespace ui
}  // namespace chstrip
