/*
 * Runs a plug-in's editor inside a plain X11 window and lets a test drive and photograph it. All
 * progress comes from serving rounds on the calling thread: each runs the test's side work, serves
 * the plug-in and drains X events, and every wait loops over such rounds until its condition holds
 * or a deadline passes. Input goes out through XTest and is then settled by counting editor idles,
 * so a following screenshot sees its effect. The parent window sits at the root's origin, which is
 * why one set of coordinates serves input, window and captured screen. Open must succeed before
 * the editor can be waited on or shot.
 */
#include "EditorRig.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "SwapCounter.h"

namespace zvh {
namespace {

using Clock = std::chrono::steady_clock;

bool WritePng(const std::string& path, const Image& img) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // An error inside any libpng call below jumps back to this setjmp with a nonzero value, so
    // setup failures and write failures share one cleanup path.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Fast rather than small: a loaded machine writes many shots.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, (png_uint_32)img.w, (png_uint_32)img.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.h; ++y) png_write_row(png, const_cast<png_bytep>(img.At(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered tail, so a write error such as a full disk may show only here
    // and must count as failure.
    return std::fclose(f) == 0;
}

}  // namespace

// The rectangle is half-open and clipped to the image, so one that lies outside gives 0. Each
// pixel is packed into one number to be compared whole: 1, 2, 3 becomes 0x010203.
int Image::Colours(int x0, int y0, int x1, int y1) const {
    std::set<uint32_t> seen;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
            const uint8_t* p = At(x, y);
            seen.insert((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
        }
    return (int)seen.size();
}

std::string ScreenshotDir() {
    const std::string dir = ZV_SCREENSHOT_DIR;
    // The result is ignored because the directory usually exists already; only the last path level
    // is created, so its parent must exist.
    mkdir(dir.c_str(), 0755);
    return dir;
}

EditorRig::EditorRig(PluginUnderTest& p) : plugin(p) {
    dpy = XOpenDisplay(nullptr);
    plugin.onEditorResize = [this](uint32_t w, uint32_t h) {
        // At once, as a host resizes its own window before it answers.
        if (dpy && parent) {
            XResizeWindow(dpy, parent, w, h);
            XSync(dpy, False);
        }
    };
}

// The order matters: closing needs both the plug-in and the display, and the resize callback holds
// a pointer to this rig, so it is cleared before the rig is gone. The plug-in is only referenced
// and must outlive the rig.
EditorRig::~EditorRig() {
    Close();
    plugin.onEditorResize = nullptr;
    if (dpy) XCloseDisplay(dpy);
}

bool EditorRig::HaveDisplay() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

bool EditorRig::Open(std::string& error, double scale) {
    if (!dpy) return error = "no X display", false;
    if (parent) return error = "already open", false;
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attr{};
    attr.background_pixel = BlackPixel(dpy, screen);
    attr.override_redirect = True;  // stays at the origin whatever manages windows
    parent = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWOverrideRedirect, &attr);
    XStoreName(dpy, parent, "zv editor rig");
    XMapRaised(dpy, parent);
    // The round trip makes the window exist on the server before its id is handed to the plug-in.
    XSync(dpy, False);
    if (!plugin.OpenEditor(parent, scale, error)) {
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        // Zero marks the rig as closed, so a failed Open can be tried again.
        parent = 0;
        return false;
    }
    uint32_t w = 0, h = 0;
    // X rejects a window size of zero, so without a usable size from the editor the parent stays
    // at 640 x 480.
    if (plugin.EditorSize(w, h) && w > 0 && h > 0) XResizeWindow(dpy, parent, w, h);
    XSync(dpy, False);
    return true;
}

// The editor goes first, because destroying the parent would also destroy the editor's window
// beneath it. Repeated calls do no harm, and the destructor relies on that.
void EditorRig::Close() {
    if (plugin.EditorOpen()) plugin.CloseEditor();
    if (dpy && parent) {
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
    }
    parent = 0;
}

void EditorRig::ServeRound() {
    // First what goes on beside the editor: its idle then sees the host's latest audio, also
    // after a long stretch without serving (a shot).
    if (alongside && !inAlongside_) {
        // The callback may itself serve the rig; the flag keeps that nested round from entering it
        // again, while the nested round still serves the editor.
        inAlongside_ = true;
        alongside();
        inAlongside_ = false;
    }
    plugin.ServeEditor();
    if (dpy) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
    }
}

void EditorRig::Serve(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // At least one round runs, even for 0 ms.
    do {
        ServeRound();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < end);
}

bool EditorRig::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is asked before the clock, so one that already holds returns without serving,
    // and one met by the last round still counts after the deadline.
    while (!done()) {
        if (Clock::now() > end) return false;
        ServeRound();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool EditorRig::WaitIdles(int n, int timeoutMs) {
    // Ten idles give max(240000, 20000) = 240000 ms; 200 idles give 400000 ms.
    if (timeoutMs < 0) timeoutMs = std::max(kWaitMs, 2000 * n);
    const int target = plugin.editorIdles + n;
    // A closed editor idles no more: that wait ends at once, unmet.
    const bool ended =
        WaitUntil([&] { return plugin.editorIdles >= target || !plugin.EditorOpen(); }, timeoutMs);
    // The wait also ends true when the editor closes, so the count decides here.
    return ended && plugin.editorIdles >= target;
}

bool EditorRig::Settle(int idles) {
    if (dpy) XSync(dpy, False);
    return WaitIdles(idles);
}

bool EditorRig::LastFrameSize(int& width, int& height) const {
    return LastSwapSize(EditorWindow(), width, height);
}

bool EditorRig::ShowsFrameOfSize(int width, int height) const {
    int w = 0, h = 0, fw = 0, fh = 0;
    // Both sizes are needed: after a resize the window can have its new size while the last frame
    // still has the old one.
    return WindowSize(EditorWindow(), w, h) && w == width && h == height && LastFrameSize(fw, fh) &&
           fw == width && fh == height;
}

bool EditorRig::WaitFrameOfSize(int width, int height, int timeoutMs) {
    return WaitUntil([&] { return ShowsFrameOfSize(width, height); }, timeoutMs);
}

bool EditorRig::WindowSize(Window w, int& width, int& height) const {
    XWindowAttributes a{};
    if (!dpy || !w || !XGetWindowAttributes(dpy, w, &a)) return false;
    width = a.width;
    height = a.height;
    return true;
}

Window EditorRig::EditorWindow() const {
    if (!dpy || !parent) return 0;
    Window root = 0, par = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &par, &children, &n)) return 0;
    const Window w = n > 0 ? children[0] : 0;
    // Xlib allocates the child list, so it is freed here once the first id has been copied out.
    if (children) XFree(children);
    return w;
}

bool EditorRig::Screenshot(const std::string& name, Image* out) {
    int w = 0, h = 0;
    if (!WindowSize(parent, w, h)) return false;
    const int screen = DefaultScreen(dpy);
    // XGetImage fails for a rectangle reaching past the screen, so a 1400 px wide parent on a 1280
    // px screen is shot 1280 px wide.
    w = std::min(w, DisplayWidth(dpy, screen));
    h = std::min(h, DisplayHeight(dpy, screen));
    zvh::SyncFrames();
    XSync(dpy, False);
    // The screen's pixels at the parent's place: the editor's GL child included.
    XImage* xi = XGetImage(dpy, RootWindow(dpy, DefaultScreen(dpy)), 0, 0, (unsigned)w, (unsigned)h,
                           AllPlanes, ZPixmap);
    if (!xi) return false;
    Image img;
    img.w = w;
    img.h = h;
    img.rgb.resize((size_t)w * h * 3);
    const bool bgrx = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && xi->red_mask == 0xff0000 &&
                      xi->green_mask == 0xff00 && xi->blue_mask == 0xff;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(xi->data + (size_t)y * xi->bytes_per_line);
        for (int x = 0; x < w; ++x) {
            uint8_t* d = &img.rgb[((size_t)y * w + x) * 3];
            if (bgrx) {  // the usual 24-bit screen, read without a call a pixel
                // In this layout the pixel 0x112233 lies in memory as 33 22 11 and a fourth byte,
                // so red is read from offset 2 and blue from offset 0.
                d[0] = row[x * 4 + 2];
                d[1] = row[x * 4 + 1];
                d[2] = row[x * 4];
                continue;
            }
            const unsigned long px = XGetPixel(xi, x, y);
            // XGetPixel resolves byte order and pixel width; the fixed shifts rely on masks of
            // 0xff0000, 0xff00 and 0xff.
            d[0] = (uint8_t)((px & xi->red_mask) >> 16);
            d[1] = (uint8_t)((px & xi->green_mask) >> 8);
            d[2] = (uint8_t)(px & xi->blue_mask);
        }
    }
    XDestroyImage(xi);
    const bool ok = WritePng(ScreenshotDir() + "/" + name + ".png", img);
    // The picture is handed over even when writing the file failed, and only after the write,
    // since the move empties it.
    if (out) *out = std::move(img);
    return ok;
}

bool EditorRig::ShotWhen(const std::string& name, Image& out, const std::function<bool(const Image&)>& ok,
                         int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Settle()) return false;
    for (;;) {
        if (!Screenshot(name, &out)) return false;
        if (ok(out)) return true;
        // The deadline is checked after a shot has been judged, so even a zero timeout judges one.
        // Each shot overwrites the same file.
        if (Clock::now() > end || !Settle(2)) return false;
    }
}

bool EditorRig::Move(int x, int y) {
    if (!dpy) return false;
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, 0);
    pointerX_ = x;
    pointerY_ = y;
    return Settle(2);
}

bool EditorRig::SendButton(int button, bool press) {
    if (!dpy) return false;
    const bool counts = press && (button == 1 || button == 3);
    // After a press at (100, 100), one at (107, 100) waits and one at (108, 100) does not. The
    // starting values lie far apart, so a first press without a prior move does not wait.
    if (counts && std::abs(pointerX_ - lastPressX_) < 8 && std::abs(pointerY_ - lastPressY_) < 8) {
        // The last press was handled by the server before lastPress_ (a round trip), this one
        // after: half a second of our clock is as much of the server's.
        const auto free = lastPress_ + std::chrono::milliseconds(500);
        if (!WaitUntil([&] { return Clock::now() >= free; })) return false;
    }
    if (!XTestFakeButtonEvent(dpy, (unsigned)button, press ? True : False, 0)) return false;
    XSync(dpy, False);
    if (counts) {
        lastPress_ = Clock::now();
        lastPressX_ = pointerX_;
        lastPressY_ = pointerY_;
    }
    return true;
}

bool EditorRig::Button(int button, bool press) { return SendButton(button, press) && Settle(); }

bool EditorRig::Click(int x, int y, int button) {
    if (!dpy) return false;
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, 0);
    pointerX_ = x;
    pointerY_ = y;
    // Press and release go out without settling in between, unlike two Button calls, and a failed
    // press sends no release.
    return SendButton(button, true) && SendButton(button, false) && Settle();
}

// Modifiers are pressed before the key and released after it, in reverse order. Only Control and
// Shift are honoured, and the keysym merely selects a physical key, so a shifted symbol needs
// ShiftMask as well.
bool EditorRig::Key(unsigned long keysym, unsigned modifiers) {
    if (!dpy) return false;
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (modifiers & ControlMask) XTestFakeKeyEvent(dpy, ctrl, True, 0);
    if (modifiers & ShiftMask) XTestFakeKeyEvent(dpy, shift, True, 0);
    const KeyCode k = XKeysymToKeycode(dpy, (KeySym)keysym);
    XTestFakeKeyEvent(dpy, k, True, 0);
    XTestFakeKeyEvent(dpy, k, False, 0);
    if (modifiers & ShiftMask) XTestFakeKeyEvent(dpy, shift, False, 0);
    if (modifiers & ControlMask) XTestFakeKeyEvent(dpy, ctrl, False, 0);
    return Settle();
}

}  // namespace zvh
