// The editor window's one call into GLX, kept apart from the framework's headers (whose Window
// clashes with Xlib's).
#pragma once

#include <cstdint>

namespace chstrip::ui {

// When the GL context current now draws into the X window `window`, swaps its buffers once,
// so that they take the window's present size before the first frame. False otherwise.
bool SwapBuffersToWindowSize(uintptr_t window);

}  // namespace chstrip::ui
