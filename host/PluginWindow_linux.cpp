/*
 * Gives a hosted plug-in's editor a top-level window on an X connection of its own and keeps that
 * window in step with the editor's size. Open builds the object and Create does the X and editor
 * work; when Create fails part-way, the destructor clears what was made. After that, the run loop
 * hooks watch the connection and OnEvents drains it. A close request only hides the window and
 * sets a flag, so the object lives until its owner deletes it, and ToFront can show the window
 * again.
 */
#include "host/PluginWindow_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

#include "common/Identity.h"
#include "host/RunLoop.h"

namespace pc {

namespace {

// A stale parent id must not end the process through Xlib's default handler.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class X11PluginWindow : public PluginWindow {
  public:
    ~X11PluginWindow() override;
    bool Create(std::shared_ptr<HostedPlugin> p, const std::string& title, Window parent);
    void ToFront() override;
    bool CloseRequested() const override { return closeRequested_; }

  private:
    void FixSize(int width, int height);
    void OnEvents();
    Window TopLevelOf(Window w);

    // Set only when Create reaches the editor step, so a non-null value tells the destructor that
    // there is an editor to close.
    std::shared_ptr<HostedPlugin> plugin_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom deleteAtom_ = 0;
    int32_t watchId_ = 0;
    bool closeRequested_ = false;
};

// The order matters: the editor goes first, while its parent window still exists, and the watch
// goes before XCloseDisplay, so the loop does not poll a closed descriptor.
X11PluginWindow::~X11PluginWindow() {
    if (plugin_) {
        plugin_->CloseEditor();
        // The callback captures this window, and other owners may keep the plug-in alive after it.
        plugin_->onResize = nullptr;
    }
    if (watchId_ != 0 && RunLoop().removeFd) RunLoop().removeFd(watchId_);
    if (display_) {
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    plugin_.reset();
}

// Climbs from w to the ancestor directly below the root: with w inside B, B inside A and A on the
// root, it returns A.
Window X11PluginWindow::TopLevelOf(Window w) {
    XErrorHandler old = XSetErrorHandler(IgnoreXError);
    XSync(display_, False);
    Window result = 0;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) {
            result = 0;  // the query failed: no transient hint
            break;
        }
        if (children) XFree(children);
        if (parent == 0 || parent == root) {
            result = w;
            break;
        }
        w = parent;
    }
    // The error handler is process-wide, so late errors must arrive before the old one is put
    // back.
    XSync(display_, False);
    XSetErrorHandler(old);
    return result;
}

void X11PluginWindow::FixSize(int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        // Equal minimum and maximum sizes ask the window manager to refuse resizing by the user.
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }
    // X rejects a zero width or height, hence the floor of 1.
    XResizeWindow(display_, window_, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
}

bool X11PluginWindow::Create(std::shared_ptr<HostedPlugin> p, const std::string& title, Window parent) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    XWindowAttributes rootAttrs;
    if (!XGetWindowAttributes(display_, root, &rootAttrs)) return false;
    XSetWindowAttributes attrs;
    attrs.background_pixel = BlackPixel(display_, screen);
    attrs.event_mask = StructureNotifyMask;
    window_ = XCreateWindow(display_, root, 0, 0, 400, 300, 0, rootAttrs.depth, InputOutput, rootAttrs.visual,
                            CWBackPixel | CWEventMask, &attrs);
    if (!window_) return false;

    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    char resName[] = "zvchannelstrip";
    char resClass[] = ZV_PRODUCT_NAME;
    XClassHint classHint{resName, resClass};
    XSetClassHint(display_, window_, &classHint);
    deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // Without this protocol a window manager may cut the whole connection to close the window,
    // instead of sending a message.
    XSetWMProtocols(display_, window_, &deleteAtom_, 1);
    if (parent != 0) {
        if (Window top = TopLevelOf(parent)) XSetTransientForHint(display_, window_, top);
    }

    plugin_ = std::move(p);
    // Set before OpenEditor, so a resize asked for while the editor opens is already followed.
    plugin_->onResize = [this](int w, int h) {
        FixSize(w, h);
        XFlush(display_);
    };
    int width = 400, height = 300;
    if (!plugin_->OpenEditor(reinterpret_cast<void*>(uintptr_t(window_)), width, height)) {
        // Dropping the plug-in here keeps the destructor from closing an editor that did not open.
        plugin_->onResize = nullptr;
        plugin_.reset();
        return false;
    }
    width = std::max(width, 100);
    height = std::max(height, 50);
    FixSize(width, height);
    XFlush(display_);
    XMapRaised(display_, window_);
    XFlush(display_);

    // Without installed hooks OnEvents does not run, and CloseRequested stays false.
    if (RunLoop().Installed()) watchId_ = RunLoop().addFd(ConnectionNumber(display_), [this] { OnEvents(); });
    return true;
}

void X11PluginWindow::OnEvents() {
    // Xlib may have read several events into its own queue, for which the descriptor does not
    // signal again, so the loop runs until none is left.
    while (XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == deleteAtom_) {
            closeRequested_ = true;
            XUnmapWindow(display_, window_);
            XFlush(display_);
        }
    }
}

void X11PluginWindow::ToFront() {
    closeRequested_ = false;
    XMapRaised(display_, window_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // request from an application
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(display_);
}

}  // namespace

std::unique_ptr<PluginWindow> PluginWindow::Open(std::shared_ptr<HostedPlugin> plugin,
                                                 const std::string& title, void* parent) {
    if (!plugin || !plugin->HasEditor()) return nullptr;
    auto w = std::make_unique<X11PluginWindow>();
    if (!w->Create(plugin, title, Window(reinterpret_cast<uintptr_t>(parent)))) return nullptr;
    return w;
}

}  // namespace pc
