// An editor on the fake host with the window's input adapter in front of it, at
// zoom 1 so that window and content coordinates differ only by the header.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/FakeHost.h"
#include "ui/InputEvents.h"

namespace chstrip {
namespace ui {
namespace test {

struct EntryHost : FakeHost {
    std::vector<Rect> entryRects;
    void TextEntry(const Rect& r, const std::string& initial,
                   std::function<void(const std::string&)> done) override {
        entryRects.push_back(r);
        FakeHost::TextEntry(r, initial, std::move(done));
    }
};

struct InputRig {
    EntryHost host;
    Editor ed{&host};
    WindowInput in{ed};
    uint32_t clock = 10000;

    InputRig() {
        host.values()["ui.zoom"] = "1";
        ed.Layout();
        in.windowWidth = ed.width;
        in.windowHeight = 100 + ed.contentHeight;
        host.log().clear();
    }

    // Appends a hit on top of the current layout; returns its index.
    int Add(Editor::Kind kind, int param, int index, Rect r = Rect{300, 300, 40, 40}, bool layer = false) {
        ed.hits.push_back(Editor::Hit{kind, r, param, index, nullptr, layer});
        return (int)ed.hits.size() - 1;
    }

    // Window events at content coordinates; presses spaced so none is a double click.
    void Down(float x, float y, int button = 1, unsigned mods = 0) {
        clock += 1000;
        in.OnButton(ButtonEvent{button, true, x, y + 100, mods, clock});
    }
    void Up(float x, float y, int button = 1) {
        in.OnButton(ButtonEvent{button, false, x, y + 100, 0, clock});
    }
    void Move(float x, float y, unsigned mods = 0) { in.OnMotion(MotionEvent{x, y + 100, mods}); }
    void Click(float x, float y, int button = 1, unsigned mods = 0) {
        Down(x, y, button, mods);
        Up(x, y, button);
    }
    void Wheel(float x, float y, float dy, unsigned mods = 0) {
        in.OnScroll(ScrollEvent{x, y + 100, 0, dy, mods});
    }
    void Type(const std::string& s) {
        for (char c : s) {
            const char one[2] = {c, 0};
            in.OnText(TextEvent{(uint32_t)(unsigned char)c, one, 0});
        }
    }
    void Key(uint32_t key, unsigned mods = 0) { in.OnKey(KeyEvent{true, key, mods}); }

    float P(int i) { return host.params()[(size_t)i]; }
    void SetP(int i, float v) { host.params()[(size_t)i] = v; }
};

// Empty when every write of the log lies inside one BeginEdit/EndEdit pair of its
// parameter and every gesture is closed; else what is wrong.
inline std::string GestureFault(const std::vector<FakeInstance::Gesture>& log) {
    std::vector<int> open(kNumParams, 0);
    for (size_t k = 0; k < log.size(); ++k) {
        const FakeInstance::Gesture& g = log[k];
        const int i = g.index;
        if (i < 0 || i >= kNumParams) return "bad index at " + std::to_string(k);
        if (g.what == 'b' && open[i]++ > 0) return "nested begin of " + std::to_string(i);
        if (g.what == 's' && open[i] == 0) return "write outside a gesture of " + std::to_string(i);
        if (g.what == 'e' && open[i]-- == 0) return "end without begin of " + std::to_string(i);
    }
    for (int i = 0; i < kNumParams; ++i)
        if (open[i]) return "gesture left open on " + std::to_string(i);
    return "";
}

}  // namespace test
}  // namespace ui
}  // namespace chstrip
