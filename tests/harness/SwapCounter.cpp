#include "SwapCounter.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::atomic<long> gSwaps{0};
std::atomic<long> gMisfits{0};
std::mutex gLastLock;
std::string gLast;
std::function<void(const zvh::Image&)> gWatch;

using SwapFn = void (*)(void*, unsigned long);
using GetIntegerFn = void (*)(unsigned, int*);
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using PixelStoreFn = void (*)(unsigned, int);

// The deliverable loads libGL privately (RTLD_LOCAL): ask the loaded library itself.
void* GlSymbol(const char* name) {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    return gl != nullptr ? dlsym(gl, name) : nullptr;
}

SwapFn RealSwap() {
    static const SwapFn fn = reinterpret_cast<SwapFn>(GlSymbol("glXSwapBuffers"));
    return fn;
}

// The frame about to be shown, for the watch: rows come from GL bottom first.
void Watch(const int (&viewport)[4]) {
    static const auto readPixels = reinterpret_cast<ReadPixelsFn>(GlSymbol("glReadPixels"));
    static const auto pixelStore = reinterpret_cast<PixelStoreFn>(GlSymbol("glPixelStorei"));
    if (!gWatch || readPixels == nullptr || pixelStore == nullptr || viewport[2] <= 0 || viewport[3] <= 0)
        return;
    zvh::Image img;
    img.w = viewport[2];
    img.h = viewport[3];
    std::vector<uint8_t> up((size_t)img.w * img.h * 3);
    pixelStore(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    readPixels(viewport[0], viewport[1], img.w, img.h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */,
               up.data());
    img.rgb.resize(up.size());
    const size_t row = (size_t)img.w * 3;
    for (int y = 0; y < img.h; ++y)
        std::copy(up.begin() + (long)(row * (size_t)(img.h - 1 - y)),
                  up.begin() + (long)(row * (size_t)(img.h - y)), img.rgb.begin() + (long)(row * (size_t)y));
    gWatch(img);
}

// The frame's viewport against the window's size at the server, before the swap shows it.
void CheckFit(void* dpy, unsigned long drawable) {
    static const auto getInteger = reinterpret_cast<GetIntegerFn>(GlSymbol("glGetIntegerv"));
    if (getInteger == nullptr || dpy == nullptr) return;
    int viewport[4] = {0, 0, 0, 0};
    getInteger(0x0BA2 /* GL_VIEWPORT */, viewport);
    // Only frames someone can see: a swap into a window not yet shown presents nothing.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(static_cast<Display*>(dpy), drawable, &a) || a.map_state != IsViewable) return;
    Watch(viewport);
    const int w = a.width, h = a.height;
    if (viewport[2] == w && viewport[3] == h) return;
    gMisfits.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(gLastLock);
    gLast = "viewport " + std::to_string(viewport[2]) + " x " + std::to_string(viewport[3]) + " in a " +
            std::to_string(w) + " x " + std::to_string(h) + " window";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* dpy, unsigned long drawable) {
    gSwaps.fetch_add(1, std::memory_order_relaxed);
    CheckFit(dpy, drawable);
    if (SwapFn real = RealSwap()) real(dpy, drawable);
}

namespace zvh {

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }

long MisfitSwaps() { return gMisfits.load(std::memory_order_relaxed); }

void WatchFrames(std::function<void(const Image&)> watch) { gWatch = std::move(watch); }

std::string LastMisfit() {
    std::lock_guard<std::mutex> lock(gLastLock);
    return gLast;
}

}  // namespace zvh
