#include "ui/ChannelStripUIGl.h"

#include <GL/glx.h>

namespace chstrip::ui {

bool SwapBuffersToWindowSize(uintptr_t window) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0 || drawable != (GLXDrawable)window) return false;
    glXSwapBuffers(display, drawable);
    return true;
}

}  // namespace chstrip::ui
