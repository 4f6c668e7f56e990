// The window's input, free of the window framework: the window converts its mouse,
// motion, wheel, key and character events into these plain records, and this adapter
// turns them into the editor's calls (double clicks, what a release ends, hover and
// cursor, the typed-text box, undo keys, the browser's search field).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/Geometry.h"

namespace chstrip {
namespace ui {

class Editor;

// Modifier bits as the window reports them.
constexpr unsigned kModShift = 1u << 0;
constexpr unsigned kModCtrl = 1u << 1;
constexpr unsigned kModAlt = 1u << 2;
constexpr unsigned kModSuper = 1u << 3;

// Keys the adapter acts on (their code points); keys from kKeyPrivate up are the
// window's function, arrow and modifier keys and never typed text.
enum : uint32_t {
    kKeyBackspace = 8,
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeyDelete = 127,
    kKeyPrivate = 0xE000,
    kKeyPrivateEnd = 0xF8FF,
};

// The window framework numbers the buttons 1 left, 2 right, 3 middle (its X back-end swaps
// X's buttons 2 and 3); the editor keeps X's numbering, 1 left, 2 middle, 3 right. The window
// turns its button number into ours with this, once, as the event comes in.
constexpr int ButtonFromFramework(int button) { return button == 2 ? 3 : button == 3 ? 2 : button; }

// Positions are window pixels (device pixels, before the scale factor).
struct ButtonEvent {
    int button;  // 1 left, 2 middle, 3 right
    bool press;
    float x, y;
    unsigned mods;
    uint32_t timeMs;
};

struct MotionEvent {
    float x, y;
    unsigned mods;
};

struct ScrollEvent {
    float x, y;
    float dx, dy;
    unsigned mods;
};

// A key as the window reports it: the unmodified key's code point.
struct KeyEvent {
    bool press;
    uint32_t key;
    unsigned mods;
};

// Typed text: the character with the modifiers applied, as code point and UTF-8.
struct TextEvent {
    uint32_t character;
    const char* utf8;
    unsigned mods;
};

class WindowInput {
  public:
    explicit WindowInput(Editor& editor);

    // Each returns true when the event was handled.
    bool OnButton(const ButtonEvent& e);
    bool OnMotion(const MotionEvent& e);
    bool OnScroll(const ScrollEvent& e);
    bool OnKey(const KeyEvent& e);
    bool OnText(const TextEvent& e);
    // The pointer left the window: hover, tooltip and the pointer's place end, as when it moves
    // out. While a button holds a drag nothing ends; its release outside ends them.
    void OnLeave();

    // The typed-text box (the window draws it from these members). `r` is in
    // logical window pixels; a previous completion is dropped without being called.
    void OpenEntry(const Rect& r, const std::string& initial, std::function<void(const std::string&)> done);
    // Closes the box; the completion runs with the text when `commit`.
    void FinishEntry(bool commit);

    // The cursor for a hit kind under the pointer: 0 arrow, 1 hand, 3 diagonal resize.
    static int CursorForHit(int kind, int index);

    Editor& editor;
    // Called whenever the window should draw again; may be empty.
    std::function<void()> repaint;

    // Scale factor of the window, and its size in logical pixels (window pixels / scale).
    float scale = 1.0f;
    float windowWidth = 624.0f;
    float windowHeight = 1183.0f;

    uint32_t buttonsDown = 0;
    // Frames a new window still has to show before a press acts: a press that comes sooner was
    // meant for what lay under the pointer before the window came (a host's double click that
    // opened it); it and its release do nothing. The window counts the frames it shows.
    static constexpr int kFreshFrames = 3;
    int freshFrames = 0;
    void FrameShown() {
        if (freshFrames > 0) --freshFrames;
    }
    uint32_t ignoredButtons = 0;
    double lastPressTime = -1.0;
    float lastPressX = 0.0f;
    float lastPressY = 0.0f;

    bool entryOpen = false;
    Rect entryRect{0, 0, 0, 0};
    std::string entryText;
    std::function<void(const std::string&)> entryDone;

  private:
    void Repaint();
    void EndHover();
    // The pointer at window pixel (x, y) with no button held: hover, cursor and the place the
    // readouts follow.
    void PointAt(float x, float y);
    void Release(float x, float y);
    void EndPress(float x, float y);
    bool BrowserKey(uint32_t key);
    bool BrowserText(uint32_t ch);
};

}  // namespace ui
}  // namespace chstrip
