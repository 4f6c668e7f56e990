// The editor test rig: a plug-in's editor embedded in an X11 window of our own, served like a
// host serves it, with screenshots and XTest input. Needs an X display (zv_xvfb_run in ctest).
//
//   auto plugin = zvh::MakeClapHost();            // or MakeVst3Host()
//   plugin->Load(zvh::ClapPath(), err);
//   zvh::EditorRig rig(*plugin);
//   rig.Open(err);                                 // parent window + editor, shown
//   rig.WaitIdles(10);                             // serve until ten editor idles passed
//   zvh::Image img; rig.Screenshot("clap_open", &img);   // build/screenshots/clap_open.png
//   rig.Click(100, 200); rig.Key(XK_z, ControlMask);      // XTest input at parent pixels
//   rig.Close();
//
// Waits are for conditions (idles, a window's size, a presented frame, a picture), each bounded
// by kWaitMs, never for fixed times: a loaded machine gives the same verdict, only later.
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
    bool Open(std::string& error, double scale = 0.0);
    // Closes the editor and destroys the parent.
    void Close();
    bool IsOpen() const { return parent != 0; }

    // Serves host duties and X events for `ms` milliseconds (time handed to the editor between
    // audio blocks; no verdict waits on it).
    void Serve(int ms);
    // Serves until `n` more editor idles have passed; false on timeout (by default kWaitMs, or
    // two seconds an idle for more than 120 idles).
    bool WaitIdles(int n, int timeoutMs = -1);
    // Serves until `done` holds (asked between rounds of serving); false on timeout.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);
    // Serves until the server has handled everything sent so far (input included), then `idles`
    // more editor idles: the editor has read the input, ticked (ticks come at least every third
    // idle) and presented the frame it asked for.
    bool Settle(int idles = 4);

    // The size of the last frame the editor's window presented (false before its first).
    bool LastFrameSize(int& width, int& height) const;
    // The editor's window is `width` x `height` px and its last presented frame has that size.
    bool ShowsFrameOfSize(int width, int height) const;
    // Serves until ShowsFrameOfSize; false on timeout.
    bool WaitFrameOfSize(int width, int height, int timeoutMs = kWaitMs);

    // Reads the parent window's pixels, writes build/screenshots/<name>.png.
    bool Screenshot(const std::string& name, Image* out = nullptr);
    // Settles, then shots `name` until `ok` holds for the picture, serving between shots; false
    // when a shot fails or `ok` never held (`out` has the last shot).
    bool ShotWhen(const std::string& name, Image& out, const std::function<bool(const Image&)>& ok,
                  int timeoutMs = kWaitMs);

    // XTest input, positions in parent (= screen) pixels; each settles (see Settle). A press of
    // button 1 or 3 near the last one waits until it cannot make a double click (0.35 s of server
    // time), so a loaded machine and an idle one see the same clicks.
    void Move(int x, int y);
    void Click(int x, int y, int button = 1);
    void Button(int button, bool press);
    void Key(unsigned long keysym, unsigned modifiers = 0);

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
    void SendButton(int button, bool press);
    bool inAlongside_ = false;
    int pointerX_ = -1, pointerY_ = -1;
    int lastPressX_ = -1000, lastPressY_ = -1000;
    std::chrono::steady_clock::time_point lastPress_{};
};

// Where screenshots go (build/screenshots).
std::string ScreenshotDir();

}  // namespace zvh
