// The editor test rig: a plug-in's editor embedded in an X11 window of our own, served like a
// host serves it, with screenshots and XTest input. Needs an X display (zv_xvfb_run in ctest).
//
//   auto plugin = zvh::MakeClapHost();            // or MakeVst3Host()
//   plugin->Load(zvh::ClapPath(), err);
//   zvh::EditorRig rig(*plugin);
//   ASSERT_TRUE(rig.Open(err)) << err;             // parent window + editor, shown
//   ASSERT_TRUE(rig.WaitIdles(10));                // serve until ten editor idles passed
//   zvh::Image img;                                // build/screenshots/clap_open.png
//   ASSERT_TRUE(rig.Screenshot("clap_open", &img));
//   ASSERT_TRUE(rig.Click(100, 200));              // XTest input at parent pixels
//   ASSERT_TRUE(rig.Key(XK_z, ControlMask));
//   rig.Close();
//
// Waits are for conditions (idles, a window's size, a presented frame, a picture), each bounded
// by kWaitMs, never for fixed times: a loaded machine gives the same verdict, only later. Every
// action that waits says whether its condition came, and the compiler makes the caller look: a
// wait that ran out is a failure to report, not a pause to pass over.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PluginUnderTest.h"

namespace zvh {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // row-major, 3 bytes a pixel
    const uint8_t* At(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
    // Distinct colours in a rectangle (a blank area has one or two).
    int Colours(int x0, int y0, int x1, int y1) const;
};

// The longest a wait for a condition may take: far longer than a loaded machine needs (a first
// frame under software GL on a machine with ten busy threads a core takes half a minute), so
// that running out means the condition did not come.
constexpr int kWaitMs = 240000;

class EditorRig {
  public:
    explicit EditorRig(PluginUnderTest& plugin);
    ~EditorRig();
    EditorRig(const EditorRig&) = delete;
    EditorRig& operator=(const EditorRig&) = delete;

    // True when $DISPLAY names a server we can open.
    static bool HaveDisplay();

    // Makes a mapped parent window (at the root's origin, so parent and screen coordinates
    // agree) and opens the editor in it; scale 0 leaves it to the plug-in.
    [[nodiscard]] bool Open(std::string& error, double scale = 0.0);
    // Closes the editor and destroys the parent.
    void Close();
    bool IsOpen() const { return parent != 0; }

    // Serves host duties and X events for `ms` milliseconds (time handed to the editor between
    // audio blocks; no verdict waits on it).
    void Serve(int ms);
    // Serves until `n` more editor idles have passed; false on timeout (by default kWaitMs, or
    // two seconds an idle for more than 120 idles), and at once when no editor is open (a closed
    // editor idles no more).
    [[nodiscard]] bool WaitIdles(int n, int timeoutMs = -1);
    // Serves until `done` holds (asked between rounds of serving); false on timeout.
    [[nodiscard]] bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);
    // Serves until the server has handled everything sent so far (input included), then `idles`
    // more editor idles: the editor has read the input, ticked (ticks come at least every third
    // idle) and presented the frame it asked for. False when the idles did not come (no editor
    // open included).
    [[nodiscard]] bool Settle(int idles = 4);

    // The size of the last frame the editor's window presented (false before its first).
    [[nodiscard]] bool LastFrameSize(int& width, int& height) const;
    // The editor's window is `width` x `height` px and its last presented frame has that size.
    bool ShowsFrameOfSize(int width, int height) const;
    // Serves until ShowsFrameOfSize; false on timeout.
    [[nodiscard]] bool WaitFrameOfSize(int width, int height, int timeoutMs = kWaitMs);

    // Reads the parent window's pixels, writes build/screenshots/<name>.png.
    [[nodiscard]] bool Screenshot(const std::string& name, Image* out = nullptr);
    // Settles, then shots `name` until `ok` holds for the picture, serving between shots; false
    // when the editor does not settle, a shot fails or `ok` never held (`out` has the last shot).
    [[nodiscard]] bool ShotWhen(const std::string& name, Image& out,
                                const std::function<bool(const Image&)>& ok, int timeoutMs = kWaitMs);

    // XTest input, positions in parent (= screen) pixels; each settles (see Settle) and is false
    // when that did not come. A press of button 1 or 3 near the last one waits until it cannot
    // make a double click (0.35 s of server time), so a loaded machine and an idle one see the
    // same clicks.
    [[nodiscard]] bool Move(int x, int y);
    [[nodiscard]] bool Click(int x, int y, int button = 1);
    [[nodiscard]] bool Button(int button, bool press);
    [[nodiscard]] bool Key(unsigned long keysym, unsigned modifiers = 0);
    // A press or release of `button` that waits for the server alone, not for the editor: input
    // to an editor that is closed (or closing) and has no idles to give. False when the server
    // did not take it.
    [[nodiscard]] bool SendButton(int button, bool press);

    // What the host does beside the editor on every round of serving (tone players keep playing);
    // not called while it runs already.
    std::function<void()> alongside;

    // The window the plug-in made inside the parent (0 when none).
    Window EditorWindow() const;
    // Size of a window in pixels.
    bool WindowSize(Window w, int& width, int& height) const;

    Display* dpy = nullptr;
    Window parent = 0;
    PluginUnderTest& plugin;

  private:
    void ServeRound();
    bool inAlongside_ = false;
    int pointerX_ = -1, pointerY_ = -1;
    int lastPressX_ = -1000, lastPressY_ = -1000;
    std::chrono::steady_clock::time_point lastPress_{};
};

// Where screenshots go (build/screenshots).
std::string ScreenshotDir();

}  // namespace zvh
