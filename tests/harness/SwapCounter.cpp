#include "SwapCounter.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<long> gSwaps{0};

struct WindowFrames {
    long swaps = 0;
    int width = 0, height = 0;
};
std::mutex gMutex;
std::map<unsigned long, WindowFrames> gWindows;

using SwapFn = void (*)(void*, unsigned long);

SwapFn RealSwap() {
    // The deliverable loads libGL privately (RTLD_LOCAL): ask the loaded library itself.
    static const SwapFn fn = [] {
        if (void* next = dlsym(RTLD_NEXT, "glXSwapBuffers")) return reinterpret_cast<SwapFn>(next);
        void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
        return gl != nullptr ? reinterpret_cast<SwapFn>(dlsym(gl, "glXSwapBuffers")) : nullptr;
    }();
    return fn;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* dpy, unsigned long drawable) {
    if (SwapFn real = RealSwap()) real(dpy, drawable);
    // The geometry's round trip: the frame's pixels are on the server once it returns.
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool sized = dpy != nullptr && XGetGeometry(static_cast<Display*>(dpy), drawable, &root, &x, &y, &w,
                                                      &h, &border, &depth);
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        WindowFrames& f = gWindows[drawable];
        ++f.swaps;
        if (sized) {
            f.width = (int)w;
            f.height = (int)h;
        }
    }
    gSwaps.fetch_add(1, std::memory_order_relaxed);
}

namespace zvh {

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }

bool LastSwapSize(unsigned long window, int& width, int& height) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gWindows.find(window);
    if (it == gWindows.end() || it->second.swaps == 0) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
}

}  // namespace zvh
