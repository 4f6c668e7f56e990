// The editor test rig: a plug-in's editor embedded in an X11 window of our own, served like a
// host serves it, with screenshots and XTest input. Needs an X display (xvfb-run in ctest).
//
//   auto plugin = zvh::MakeClapHost();            // or MakeVst3Host()
//   plugin->Load(zvh::ClapPath(), err);
//   zvh::EditorRig rig(*plugin);
//   rig.Open(err);                                 // parent window + editor, shown
//   rig.WaitIdles(10);                             // serve until ten editor idles passed
//   zvh::Image img; rig.Screenshot("clap_open", &img);   // build/screenshots/clap_open.png
//   rig.Click(100, 200); rig.Key(XK_z, ControlMask);      // XTest input at parent pixels
//   rig.Close();
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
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

    // Serves host duties and X events for `ms` milliseconds.
    void Serve(int ms);
    // Serves until `n` more editor idles have passed; false on timeout.
    bool WaitIdles(int n, int timeoutMs = 60000);

    // Reads the parent window's pixels, writes build/screenshots/<name>.png.
    bool Screenshot(const std::string& name, Image* out = nullptr);

    // XTest input, positions in parent (= screen) pixels; each is followed by a little serving.
    void Move(int x, int y);
    void Click(int x, int y, int button = 1);
    void Button(int button, bool press);
    void Key(unsigned long keysym, unsigned modifiers = 0);

    // The window the plug-in made inside the parent (0 when none).
    Window EditorWindow() const;
    // Size of a window in pixels.
    bool WindowSize(Window w, int& width, int& height) const;

    Display* dpy = nullptr;
    Window parent = 0;
    PluginUnderTest& plugin;
};

// Where screenshots go (build/screenshots).
std::string ScreenshotDir();

}  // namespace zvh
