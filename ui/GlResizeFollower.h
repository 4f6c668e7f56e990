// The editor window's GL buffers following the window's size: a few calls into GLX, kept apart
// from the framework's headers (whose Window clashes with Xlib's). A software GL driver asks for
// a window's size only at a buffer swap or when a context is bound to it; a frame drawn before
// then goes into buffers of the old size (cut and shifted). GL and X code: it joins the
// deliverables only.
#pragma once

#include <cstdint>

namespace chstrip::ui {

class GlResizeFollower {
  public:
    // When the GL context current now draws into the X window `window`, swaps its buffers once,
    // so that they take the window's present size before the first frame. False otherwise.
    static bool SwapToWindowSize(uintptr_t window);

    // The same for a window already on the screen, where a swap would show whatever the back
    // buffer holds: the context is bound to a small unmapped window of the same visual and back,
    // which makes the driver ask for the window's size again. False when the context is not
    // current on `window`.
    bool Rebind(uintptr_t window);
    // Destroys the small window; while the context is current.
    void Release();

  private:
    unsigned long scratch_ = 0;  // the small window, made at the first Rebind
};

}  // namespace chstrip::ui
