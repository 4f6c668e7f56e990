// The editor window's few calls into GLX, kept apart from the framework's headers (whose Window
// clashes with Xlib's).
#pragma once

#include <cstdint>

namespace chstrip::ui {

// When the GL context current now draws into the X window `window`, swaps its buffers once,
// so that they take the window's present size before the first frame. False otherwise.
bool SwapBuffersToWindowSize(uintptr_t window);

// The same for a window already on the screen, where a swap would show whatever the back buffer
// holds: the context is bound to a small unmapped window of the same visual and back, which
// makes the driver ask for the window's size again (a software GL driver otherwise does so only
// at the next swap, and that frame's picture goes into buffers of the old size: cut and shifted).
// `scratch` keeps that window between calls (0 at first). False when the context is not current
// on `window`.
bool RebindToWindowSize(uintptr_t window, unsigned long& scratch);
// Destroys the scratch window; while the context is current.
void ReleaseScratchWindow(unsigned long& scratch);

}  // namespace chstrip::ui
