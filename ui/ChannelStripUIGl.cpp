/*
 * Each of the two size functions acts on the GLX context current on the calling thread and returns
 * false unless that context draws into the given window, so another window's context is never
 * touched.
 */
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

bool RebindToWindowSize(uintptr_t window, unsigned long& scratch) {
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || context == nullptr || drawable != (GLXDrawable)window) return false;
    if (scratch == 0) {
        // A context can only be bound to a drawable of a compatible visual, so depth, visual and
        // colormap are taken from the window itself.
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, (::Window)window, &a)) return false;
        XSetWindowAttributes sa{};
        sa.colormap = a.colormap;
        sa.border_pixel = 0;
        scratch = XCreateWindow(display, (::Window)window, 0, 0, 1, 1, 0, a.depth, InputOutput, a.visual,
                                CWColormap | CWBorderPixel, &sa);
        if (scratch == 0) return false;
    }
    if (!glXMakeCurrent(display, scratch, context)) {
        // The caller goes on drawing with this context, so it is bound to the window again even
        // though the call reports failure.
        glXMakeCurrent(display, drawable, context);
        return false;
    }
    return glXMakeCurrent(display, drawable, context);
}

void ReleaseScratchWindow(unsigned long& scratch) {
    Display* display = glXGetCurrentDisplay();
    // The handle goes back to 0 afterwards, so a later rebind makes a new window.
    if (scratch != 0 && display != nullptr) XDestroyWindow(display, scratch);
    scratch = 0;
}

}  // namespace chstrip::ui
