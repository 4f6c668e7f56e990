/*
 * Makes a GL driver take up the window's present size through GLX, either by a buffer swap or by
 * binding the context elsewhere and back. Both ways work on the context current on the calling
 * thread and refuse when it does not draw into the given window.
 */
#include "ui/GlResizeFollower.h"

#include <GL/glx.h>

namespace chstrip::ui {

bool GlResizeFollower::SwapToWindowSize(uintptr_t window) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0 || drawable != (GLXDrawable)window) return false;
    glXSwapBuffers(display, drawable);
    return true;
}

bool GlResizeFollower::Rebind(uintptr_t window) {
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || context == nullptr || drawable != (GLXDrawable)window) return false;
    if (scratch_ == 0) {
        XWindowAttributes a{};
        // Depth and visual are taken from the window itself, as glXMakeCurrent needs a drawable
        // that is compatible with the context.
        if (!XGetWindowAttributes(display, (::Window)window, &a)) return false;
        XSetWindowAttributes sa{};
        sa.colormap = a.colormap;
        sa.border_pixel = 0;
        scratch_ = XCreateWindow(display, (::Window)window, 0, 0, 1, 1, 0, a.depth, InputOutput, a.visual,
                                 CWColormap | CWBorderPixel, &sa);
        if (scratch_ == 0) return false;
    }
    if (!glXMakeCurrent(display, scratch_, context)) {
        // Tries to put the context back on the window, so that a failed detour does not leave it
        // unbound.
        glXMakeCurrent(display, drawable, context);
        return false;
    }
    return glXMakeCurrent(display, drawable, context);
}

void GlResizeFollower::Release() {
    Display* display = glXGetCurrentDisplay();
    if (scratch_ != 0 && display != nullptr) XDestroyWindow(display, scratch_);
    scratch_ = 0;
}

}  // namespace chstrip::ui
