#include "SwapCounter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::atomic<long> gSwaps{0};
std::atomic<long> gBufferSwaps{0};
std::atomic<long long> gDrawn{0};
std::atomic<long long> gGlDrawn{0};
std::atomic<long> gIdle{0};
std::atomic<long> gCopiedIdle{-1};
std::atomic<long> gMisfits{0};

struct WindowFrames {
    long swaps = 0;
    int width = 0, height = 0;
};
std::mutex gMutex;
std::map<unsigned long, WindowFrames> gWindows;

std::mutex gLastLock;
std::string gLast;
std::function<void(const zvh::Image&)> gWatch;
// The watch gets the window's pixels after each swap instead of the back buffer before it.
bool gWatchShown = false;
// The last frame copied onto the screen in parts, not yet handed to the watch.
zvh::Image gShown;
bool gShownPending = false;

using SwapFn = void (*)(void*, unsigned long);
using TexSubImageFn = void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
using CopyFn = void (*)(void*, unsigned long, int, int, int, int);
using GetIntegerFn = void (*)(unsigned, int*);
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using PixelStoreFn = void (*)(unsigned, int);

// The deliverable loads libGL privately (RTLD_LOCAL): ask the loaded library itself.
void* GlSymbol(const char* name) {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    return gl != nullptr ? dlsym(gl, name) : nullptr;
}

// The geometry's round trip: the frame's pixels are on the server once it returns.
void NoteWindowFrame(void* dpy, unsigned long drawable) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool sized = dpy != nullptr && XGetGeometry(static_cast<Display*>(dpy), drawable, &root, &x, &y, &w,
                                                      &h, &border, &depth);
    const std::lock_guard<std::mutex> lock(gMutex);
    WindowFrames& f = gWindows[drawable];
    ++f.swaps;
    if (sized) {
        f.width = (int)w;
        f.height = (int)h;
    }
}

// The windows copied into since the last round trip: one on each of their connections at the
// next idle, swap or screenshot (a frame's copies need not wait for one each).
std::vector<std::pair<void*, unsigned long>> gCopied;

void NoteCopy(void* dpy, unsigned long drawable) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const std::pair<void*, unsigned long> w{dpy, drawable};
    if (std::find(gCopied.begin(), gCopied.end(), w) == gCopied.end()) gCopied.push_back(w);
}

void SyncCopies() {
    std::vector<std::pair<void*, unsigned long>> copied;
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        copied.swap(gCopied);
    }
    for (const auto& w : copied) NoteWindowFrame(w.first, w.second);
}

bool Viewable(void* dpy, unsigned long drawable, XWindowAttributes& a) {
    return dpy != nullptr && XGetWindowAttributes(static_cast<Display*>(dpy), drawable, &a) &&
           a.map_state == IsViewable;
}

// Pixels of the back buffer, rows from the top; GL gives them bottom first.
void ReadBack(int x, int yFromBottom, int w, int h, zvh::Image& img) {
    static const auto readPixels = reinterpret_cast<ReadPixelsFn>(GlSymbol("glReadPixels"));
    static const auto pixelStore = reinterpret_cast<PixelStoreFn>(GlSymbol("glPixelStorei"));
    img.w = img.h = 0;
    img.rgb.clear();
    if (readPixels == nullptr || pixelStore == nullptr || w <= 0 || h <= 0) return;
    std::vector<uint8_t> up((size_t)w * h * 3);
    pixelStore(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    readPixels(x, yFromBottom, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, up.data());
    img.w = w;
    img.h = h;
    img.rgb.resize(up.size());
    const size_t row = (size_t)w * 3;
    for (int y = 0; y < h; ++y)
        std::copy(up.begin() + (long)(row * (size_t)(h - 1 - y)), up.begin() + (long)(row * (size_t)(h - y)),
                  img.rgb.begin() + (long)(row * (size_t)y));
}

void FlushShown() {
    if (!gShownPending) return;
    gShownPending = false;
    if (gWatch) gWatch(gShown);
}

// The frame about to be shown whole, for the watch.
void WatchWhole(const int (&viewport)[4]) {
    if (!gWatch) return;
    FlushShown();
    ReadBack(viewport[0], viewport[1], viewport[2], viewport[3], gShown);
    if (gShown.w > 0) gWatch(gShown);
}

// Pixels of `x, y, w, h` of `window` as the server shows them, into gShown.
void ReadPixels(Display* d, unsigned long window, int x0, int y0, int w, int h) {
    gShown.w = gShown.h = 0;
    if (w <= 0 || h <= 0) return;
    XImage* xi = XGetImage(d, window, x0, y0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (xi == nullptr) return;
    gShown.w = w;
    gShown.h = h;
    gShown.rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(xi, x, y);
            uint8_t* o = &gShown.rgb[((size_t)y * w + x) * 3];
            o[0] = (uint8_t)((px & xi->red_mask) >> __builtin_ctzl(xi->red_mask));
            o[1] = (uint8_t)((px & xi->green_mask) >> __builtin_ctzl(xi->green_mask));
            o[2] = (uint8_t)((px & xi->blue_mask) >> __builtin_ctzl(xi->blue_mask));
        }
    XDestroyImage(xi);
}

void ReadWindow(void* dpy, unsigned long drawable, const XWindowAttributes& a) {
    Display* d = static_cast<Display*>(dpy);
    XSync(d, False);
    ReadPixels(d, drawable, 0, 0, a.width, a.height);
}

// The part of the window the screen shows (within its parent and the screen), read from the
// root: a window larger than its parent for a moment cannot be read itself.
void ReadShown(void* dpy, unsigned long drawable, const XWindowAttributes& a) {
    Display* d = static_cast<Display*>(dpy);
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr, child = 0;
    unsigned n = 0;
    int rx = 0, ry = 0;
    if (!XQueryTree(d, drawable, &root, &parent, &children, &n)) return;
    if (children != nullptr) XFree(children);
    XTranslateCoordinates(d, drawable, root, 0, 0, &rx, &ry, &child);
    int x1 = rx + a.width, y1 = ry + a.height;
    XWindowAttributes pa{};
    int px = 0, py = 0;
    if (parent != root && XGetWindowAttributes(d, parent, &pa)) {
        XTranslateCoordinates(d, parent, root, 0, 0, &px, &py, &child);
        x1 = std::min(x1, px + pa.width);
        y1 = std::min(y1, py + pa.height);
    }
    const int x0 = std::max(rx, 0), y0 = std::max(ry, 0);
    x1 = std::min(x1, DisplayWidth(d, DefaultScreen(d)));
    y1 = std::min(y1, DisplayHeight(d, DefaultScreen(d)));
    ReadPixels(d, root, x0, y0, x1 - x0, y1 - y0);
}

// The window as the server shows it once a region has been copied onto it: the copies of one
// editor idle make one frame, handed on when the next idle (or swap) begins.
void WatchCopied(void* dpy, unsigned long drawable, const XWindowAttributes& a) {
    if (gWatchShown)
        ReadShown(dpy, drawable, a);
    else
        ReadWindow(dpy, drawable, a);
    gShownPending = gShown.w > 0;
}

// The window as it shows a frame just swapped onto it.
void WatchSwapped(void* dpy, unsigned long drawable) {
    XWindowAttributes a{};
    if (!gWatch || !gWatchShown || !Viewable(dpy, drawable, a)) return;
    FlushShown();
    ReadShown(dpy, drawable, a);
    if (gShown.w > 0) gWatch(gShown);
}

// The frame's viewport against the window's size at the server, before the swap shows it.
void CheckFit(void* dpy, unsigned long drawable) {
    static const auto getInteger = reinterpret_cast<GetIntegerFn>(GlSymbol("glGetIntegerv"));
    if (getInteger == nullptr || dpy == nullptr) return;
    int viewport[4] = {0, 0, 0, 0};
    getInteger(0x0BA2 /* GL_VIEWPORT */, viewport);
    // Only frames someone can see: a swap into a window not yet shown presents nothing.
    XWindowAttributes a{};
    if (!Viewable(dpy, drawable, a)) return;
    if (!gWatchShown) WatchWhole(viewport);
    const int w = a.width, h = a.height;
    if (viewport[2] == w && viewport[3] == h) return;
    gMisfits.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(gLastLock);
    gLast = "viewport " + std::to_string(viewport[2]) + " x " + std::to_string(viewport[3]) + " in a " +
            std::to_string(w) + " x " + std::to_string(h) + " window";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* dpy, unsigned long drawable) {
    CheckFit(dpy, drawable);
    static const SwapFn real = reinterpret_cast<SwapFn>(GlSymbol("glXSwapBuffers"));
    if (real != nullptr) real(dpy, drawable);
    WatchSwapped(dpy, drawable);
    SyncCopies();
    NoteWindowFrame(dpy, drawable);
    gSwaps.fetch_add(1, std::memory_order_relaxed);
    gBufferSwaps.fetch_add(1, std::memory_order_relaxed);
}

// Colour pictures only: the fonts' atlas takes its glyphs in one channel.
extern "C" __attribute__((visibility("default"))) void glTexSubImage2D(unsigned target, int level, int x,
                                                                       int y, int w, int h, unsigned format,
                                                                       unsigned type, const void* pixels) {
    constexpr unsigned kRgba = 0x1908, kBgra = 0x80E1;
    if (w > 0 && h > 0 && (format == kRgba || format == kBgra))
        gDrawn.fetch_add((long long)w * h, std::memory_order_relaxed);
    static const TexSubImageFn real = reinterpret_cast<TexSubImageFn>(GlSymbol("glTexSubImage2D"));
    if (real != nullptr) real(target, level, x, y, w, h, format, type, pixels);
}

// Where GL draws the regions itself, it clears each in the picture first under a scissor of its
// size (the framework clears whole windows): those pixels count as drawn.
extern "C" __attribute__((visibility("default"))) void glClear(unsigned mask) {
    using ClearFn = void (*)(unsigned);
    using IsEnabledFn = unsigned char (*)(unsigned);
    static const auto real = reinterpret_cast<ClearFn>(GlSymbol("glClear"));
    static const auto isEnabled = reinterpret_cast<IsEnabledFn>(GlSymbol("glIsEnabled"));
    static const auto getInteger = reinterpret_cast<GetIntegerFn>(GlSymbol("glGetIntegerv"));
    constexpr unsigned kColour = 0x4000, kScissorTest = 0x0C11, kScissorBox = 0x0C10;
    if ((mask & kColour) != 0 && isEnabled != nullptr && getInteger != nullptr &&
        isEnabled(kScissorTest) != 0) {
        int box[4] = {0, 0, 0, 0};
        getInteger(kScissorBox, box);
        if (box[2] > 0 && box[3] > 0) {
            gDrawn.fetch_add((long long)box[2] * box[3], std::memory_order_relaxed);
            gGlDrawn.fetch_add((long long)box[2] * box[3], std::memory_order_relaxed);
        }
    }
    if (real != nullptr) real(mask);
}

// Whether the code at `ret` (a caller's return address) is the plug-in's own.
static bool FromPlugin(void* ret) {
    Dl_info caller{};
    return dladdr(ret, &caller) != 0 && caller.dli_fname != nullptr &&
           (std::strstr(caller.dli_fname, ".clap") != nullptr ||
            std::strstr(caller.dli_fname, ".vst3/") != nullptr);
}

// Part of a window copied to the screen: watched, noted, and counted as the idle's one frame.
static void CountCopy(void* dpy, unsigned long drawable) {
    XWindowAttributes a{};
    if (gWatch && Viewable(dpy, drawable, a)) WatchCopied(dpy, drawable, a);
    NoteCopy(dpy, drawable);
    const long idle = gIdle.load(std::memory_order_relaxed);
    if (gCopiedIdle.exchange(idle, std::memory_order_relaxed) != idle)
        gSwaps.fetch_add(1, std::memory_order_relaxed);
}

extern "C" __attribute__((visibility("default"))) void glXCopySubBufferMESA(void* dpy, unsigned long drawable,
                                                                            int x, int y, int w, int h) {
    static const CopyFn real = reinterpret_cast<CopyFn>(GlSymbol("glXCopySubBufferMESA"));
    if (real != nullptr) real(dpy, drawable, x, y, w, h);
    CountCopy(dpy, drawable);
}

// The editor's own frames go to the screen as images put into its window: those count as the
// copies do. Mesa's software driver puts its swaps the same way; only the plug-in's count.
extern "C" __attribute__((visibility("default"))) int XPutImage(Display* dpy, Drawable drawable, GC gc,
                                                                XImage* image, int sx, int sy, int dx, int dy,
                                                                unsigned w, unsigned h) {
    using PutFn = int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
    static const PutFn real = reinterpret_cast<PutFn>(dlsym(RTLD_NEXT, "XPutImage"));
    const int result = real != nullptr ? real(dpy, drawable, gc, image, sx, sy, dx, dy, w, h) : 0;
    if (!FromPlugin(__builtin_return_address(0))) return result;
    gDrawn.fetch_add((long long)w * h, std::memory_order_relaxed);
    CountCopy(dpy, drawable);
    return result;
}

// The editor's images put through memory shared with the server count as XPutImage's do; the
// display of each connection comes from the plug-in's asking for its connection.
std::mutex gConnectionsLock;
std::map<const void*, Display*> gConnections;

void* LibSymbol(const char* lib, const char* name) {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
    return h != nullptr ? dlsym(h, name) : nullptr;
}

extern "C" __attribute__((visibility("default"))) xcb_connection_t* XGetXCBConnection(Display* dpy) {
    using Fn = xcb_connection_t* (*)(Display*);
    static const auto real = reinterpret_cast<Fn>(LibSymbol("libX11-xcb.so.1", "XGetXCBConnection"));
    xcb_connection_t* c = real != nullptr ? real(dpy) : nullptr;
    if (c != nullptr) {
        const std::lock_guard<std::mutex> lock(gConnectionsLock);
        gConnections[c] = dpy;
    }
    return c;
}

extern "C" __attribute__((visibility("default"))) xcb_void_cookie_t xcb_shm_put_image(
    xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc, uint16_t totalW, uint16_t totalH,
    uint16_t srcX, uint16_t srcY, uint16_t w, uint16_t h, int16_t dstX, int16_t dstY, uint8_t depth,
    uint8_t format, uint8_t sendEvent, xcb_shm_seg_t seg, uint32_t offset) {
    using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t,
                                     uint16_t, uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                                     uint8_t, uint8_t, xcb_shm_seg_t, uint32_t);
    static const auto real = reinterpret_cast<Fn>(LibSymbol("libxcb-shm.so.0", "xcb_shm_put_image"));
    xcb_void_cookie_t result{};
    if (real != nullptr)
        result = real(c, drawable, gc, totalW, totalH, srcX, srcY, w, h, dstX, dstY, depth, format, sendEvent,
                      seg, offset);
    if (!FromPlugin(__builtin_return_address(0))) return result;
    gDrawn.fetch_add((long long)w * h, std::memory_order_relaxed);
    Display* dpy = nullptr;
    {
        const std::lock_guard<std::mutex> lock(gConnectionsLock);
        const auto it = gConnections.find(c);
        if (it != gConnections.end()) dpy = it->second;
    }
    if (dpy == nullptr) return result;
    CountCopy(dpy, drawable);
    return result;
}

// A display closed takes its windows' pending round trips and its connection with it.
extern "C" __attribute__((visibility("default"))) int XCloseDisplay(Display* dpy) {
    using Fn = int (*)(Display*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XCloseDisplay"));
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        gCopied.erase(
            std::remove_if(gCopied.begin(), gCopied.end(),
                           [&](const std::pair<void*, unsigned long>& w) { return w.first == dpy; }),
            gCopied.end());
    }
    {
        const std::lock_guard<std::mutex> lock(gConnectionsLock);
        for (auto it = gConnections.begin(); it != gConnections.end();)
            it = it->second == dpy ? gConnections.erase(it) : std::next(it);
    }
    return real != nullptr ? real(dpy) : 0;
}

namespace zvh {

void NoteEditorIdle() {
    gIdle.fetch_add(1, std::memory_order_relaxed);
    FlushShown();
}

void EditorIdleDone() { SyncCopies(); }

void SyncFrames() { SyncCopies(); }

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }
long BufferSwaps() { return gBufferSwaps.load(std::memory_order_relaxed); }
long long DrawnPixels() { return gDrawn.load(std::memory_order_relaxed); }
long long GlDrawnPixels() { return gGlDrawn.load(std::memory_order_relaxed); }

bool LastSwapSize(unsigned long window, int& width, int& height) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gWindows.find(window);
    if (it == gWindows.end() || it->second.swaps == 0) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
}

long MisfitSwaps() { return gMisfits.load(std::memory_order_relaxed); }

void WatchFrames(std::function<void(const Image&)> watch, bool asShown) {
    gWatch = std::move(watch);
    gWatchShown = asShown;
    gShown = Image();
    gShownPending = false;
}

std::string LastMisfit() {
    std::lock_guard<std::mutex> lock(gLastLock);
    return gLast;
}

}  // namespace zvh
