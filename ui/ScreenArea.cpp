/*
 * Finds the usable screen rectangle around an X window, and the window's own place on it. Area
 * collects the facts from the X server, namely the window's position, the monitors and the work
 * area, and PickScreenArea turns them into one rectangle without touching X itself. Each lookup
 * may fail on its own and then leaves a coarser answer, down to the whole screen. ScreenCache
 * works apart from this and takes the question as a callback. The X queries run with a temporary
 * error handler, because the windows belong to somebody else and can vanish at any moment.
 */
#include "ui/ScreenArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace chstrip::ui {

// Spans 0 to 1920 and 1800 to 2200 share 120 pixels. Both sides must be positive, otherwise two
// negative gaps would multiply into a positive area. The 64-bit type keeps the product of two
// large sides from overflowing.
int64_t OverlapArea(const ScreenRect& a, const ScreenRect& b) {
    const int64_t w = (int64_t)std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int64_t h = (int64_t)std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect PickScreenArea(const std::vector<Monitor>& monitors, const ScreenRect& at,
                          const ScreenRect& screen, const ScreenRect* work) {
    ScreenRect area = screen;
    if (!monitors.empty()) {
        const Monitor* best = nullptr;
        int64_t most = 0;
        for (const Monitor& m : monitors) {
            const int64_t o = OverlapArea(m.r, at);
            // Strictly greater, so a tie goes to the monitor listed first and one without any
            // overlap is not chosen here.
            if (o > most) {
                most = o;
                best = &m;
            }
        }
        if (!best)
            for (const Monitor& m : monitors)
                if (m.primary) {
                    best = &m;
                    break;
                }
        area = best ? best->r : monitors.front().r;
    }
    // The overlap test guarantees a positive size after the cut. A monitor at 1920,0 of 1920x1080
    // with a work area at 0,40 of 3840x1040 becomes 1920,40 of 1920x1040.
    if (work && OverlapArea(area, *work) > 0) {
        const int x0 = std::max(area.x, work->x), y0 = std::max(area.y, work->y);
        const int x1 = std::min(area.x + area.w, work->x + work->w);
        const int y1 = std::min(area.y + area.h, work->y + work->h);
        area = ScreenRect{x0, y0, x1 - x0, y1 - y0};
    }
    return area;
}

bool RoomFrom(const ScreenRect& area, const ScreenRect& place, int& right, int& below) {
    right = below = 0;
    // The right and bottom edges are outside, so on success both rooms are at least 1. In an area
    // 1920 wide starting at 0, a corner at x = 1900 leaves 20. On failure both stay 0.
    if (place.x < area.x || place.y < area.y || place.x >= area.x + area.w || place.y >= area.y + area.h)
        return false;
    right = area.x + area.w - place.x;
    below = area.y + area.h - place.y;
    return true;
}

bool ScreenCache::Get(int64_t nowNs, const std::function<bool(ScreenRect&)>& ask, ScreenRect& out) {
    // The last test covers a clock that runs backwards, which would otherwise keep an old answer
    // for too long.
    if (!asked || nowNs - askedAt >= kMaxAgeNs || nowNs < askedAt) {
        ScreenRect r;
        // A failure or an empty rectangle is remembered as "not known" just as long as a good
        // answer, so a failing server is not asked on every layout.
        known = ask(r) && r.w > 0 && r.h > 0;
        if (known) area = r;
        asked = true;
        askedAt = nowNs;
    }
    if (known) out = area;
    return known;
}

namespace {

// The host may destroy its windows while we look at them; such errors mean "not known".
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The window's place on the root window, when it is viewable.
bool ViewableRect(Display* d, Window w, Window root, ScreenRect& r) {
    XWindowAttributes a{};
    // IsViewable also requires all ancestors to be mapped, so a mapped child in a hidden parent
    // does not count.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window child = 0;
    // Attributes give a position relative to the parent, so the window's origin is translated to
    // root coordinates; r is written only once everything succeeded.
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return false;
    r = ScreenRect{x, y, a.width, a.height};
    return true;
}

// Returns 0 on failure, which ends the walk in Area. Xlib allocates the list of children even
// though only the parent is wanted, so it is freed here.
Window ParentOf(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return parent;
}

// An empty list is a valid answer: PickScreenArea then falls back to the whole screen.
std::vector<Monitor> Monitors(Display* d, Window root) {
    std::vector<Monitor> out;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor)) return out;
    if (major < 1 || (major == 1 && minor < 5)) return out;  // monitors came with 1.5
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n);
    if (!m) return out;
    for (int i = 0; i < n; ++i)
        if (m[i].width > 0 && m[i].height > 0)
            out.push_back(Monitor{ScreenRect{m[i].x, m[i].y, m[i].width, m[i].height}, m[i].primary != 0});
    XRRFreeMonitors(m);
    return out;
}

// A CARDINAL[] property of the root window (format 32 arrives as longs).
std::vector<long> Cardinals(Display* d, Window root, const char* name) {
    std::vector<long> out;
    // With True the atom is only looked up, not created; None means the name was never interned on
    // this server.
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 1024 counts 32-bit units. The values are copied before the buffer is freed,
    // and the buffer is freed whatever type came back.
    if (XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && data) {
        const long* v = reinterpret_cast<const long*>(data);
        out.assign(v, v + items);
    }
    if (data) XFree(data);
    return out;
}

// The current desktop's work area (_NET_WORKAREA), when the window manager publishes one.
bool WorkArea(Display* d, Window root, ScreenRect& r) {
    const std::vector<long> areas = Cardinals(d, root, "_NET_WORKAREA");
    if (areas.size() < 4) return false;
    const std::vector<long> current = Cardinals(d, root, "_NET_CURRENT_DESKTOP");
    // Each desktop has four values: x, y, width, height. Desktop 2 starts at index 8; a missing or
    // negative number, or one past the list, means the first desktop.
    size_t desktop = current.empty() || current[0] < 0 ? 0 : (size_t)current[0];
    if (4 * desktop + 4 > areas.size()) desktop = 0;
    const long* a = &areas[4 * desktop];
    if (a[2] <= 0 || a[3] <= 0) return false;
    r = ScreenRect{(int)a[0], (int)a[1], (int)a[2], (int)a[3]};
    return true;
}

}  // namespace

X11Screen::~X11Screen() {
    if (display) XCloseDisplay(static_cast<Display*>(display));
}

bool X11Screen::Open() {
    // One failed attempt is final for this object, so later calls cost nothing.
    if (!display && !failed) {
        display = XOpenDisplay(nullptr);
        failed = display == nullptr;
    }
    return display != nullptr;
}

bool X11Screen::Place(uintptr_t window, ScreenRect& out) {
    if (!window || !Open()) return false;
    Display* d = static_cast<Display*>(display);
    // The error handler is global to the process, so the old one must be put back on every path
    // after this line.
    XErrorHandler old = XSetErrorHandler(IgnoreXError);
    XSync(d, False);
    XWindowAttributes wa{};
    bool placed = false;
    if (XGetWindowAttributes(d, (Window)window, &wa) && wa.screen)
        placed = ViewableRect(d, (Window)window, RootWindowOfScreen(wa.screen), out);
    // Waits until the server has handled all requests while errors are still ignored; a late one
    // would otherwise reach the old handler, and Xlib's default handler ends the process.
    XSync(d, False);
    XSetErrorHandler(old);
    return placed;
}

bool X11Screen::Area(uintptr_t window, ScreenRect& out) {
    if (!Open()) return false;
    Display* d = static_cast<Display*>(display);
    XErrorHandler old = XSetErrorHandler(IgnoreXError);
    XSync(d, False);

    Screen* screen = DefaultScreenOfDisplay(d);
    const Window w = (Window)window;
    XWindowAttributes wa{};
    // A window on another screen switches root and size to that screen; otherwise the default
    // screen stands.
    if (w && XGetWindowAttributes(d, w, &wa) && wa.screen) screen = wa.screen;
    const Window root = RootWindowOfScreen(screen);

    // Where the window is: itself, else the nearest ancestor that shows, else the pointer.
    ScreenRect at;
    bool placed = false;
    // Climbs from the window towards the root, stopping at the first viewable one, at the root or
    // at a failed parent query.
    for (Window cur = w; cur && cur != root && !placed; cur = ParentOf(d, cur))
        placed = ViewableRect(d, cur, root, at);
    if (!placed) {
        Window r = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // A 1x1 rectangle is enough for OverlapArea to find the monitor under the pointer. If this
        // query fails too, the rectangle stays empty and the primary monitor is taken.
        if (XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) at = ScreenRect{rx, ry, 1, 1};
    }

    ScreenRect work;
    const bool haveWork = WorkArea(d, root, work);
    out =
        PickScreenArea(Monitors(d, root), at, ScreenRect{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)},
                       haveWork ? &work : nullptr);
    XSync(d, False);
    XSetErrorHandler(old);
    return out.w > 0 && out.h > 0;
}

}  // namespace chstrip::ui
