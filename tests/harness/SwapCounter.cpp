#include "SwapCounter.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<long> gSwaps{0};
std::atomic<long long> gScissored{0};
std::atomic<long> gScissors{0};
std::atomic<long> gIdle{0};
std::atomic<long> gCopiedIdle{-1};

struct WindowFrames {
    long swaps = 0;
    int width = 0, height = 0;
};
std::mutex gMutex;
std::map<unsigned long, WindowFrames> gWindows;

using SwapFn = void (*)(void*, unsigned long);
using ScissorFn = void (*)(int, int, int, int);
using CopyFn = void (*)(void*, unsigned long, int, int, int, int);

// The deliverable loads libGL privately (RTLD_LOCAL): ask the loaded library itself.
void* RealGl(const char* name) {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    return gl != nullptr ? dlsym(gl, name) : nullptr;
}

// The geometry's round trip: the frame's pixels are on the server once it returns.
void NoteWindowFrame(void* dpy, unsigned long drawable) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool sized = dpy != nullptr &&
                       XGetGeometry(static_cast<Display*>(dpy), drawable, &root, &x, &y, &w, &h, &border, &depth);
    const std::lock_guard<std::mutex> lock(gMutex);
    WindowFrames& f = gWindows[drawable];
    ++f.swaps;
    if (sized) {
        f.width = (int)w;
        f.height = (int)h;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* dpy, unsigned long drawable) {
    static const SwapFn real = reinterpret_cast<SwapFn>(RealGl("glXSwapBuffers"));
    if (real != nullptr) real(dpy, drawable);
    NoteWindowFrame(dpy, drawable);
    gSwaps.fetch_add(1, std::memory_order_relaxed);
}

extern "C" __attribute__((visibility("default"))) void glScissor(int x, int y, int w, int h) {
    if (w > 0 && h > 0) gScissored.fetch_add((long long)w * h, std::memory_order_relaxed);
    gScissors.fetch_add(1, std::memory_order_relaxed);
    static const ScissorFn real = reinterpret_cast<ScissorFn>(RealGl("glScissor"));
    if (real != nullptr) real(x, y, w, h);
}

extern "C" __attribute__((visibility("default"))) void glXCopySubBufferMESA(void* dpy, unsigned long drawable,
                                                                            int x, int y, int w, int h) {
    static const CopyFn real = reinterpret_cast<CopyFn>(RealGl("glXCopySubBufferMESA"));
    if (real != nullptr) real(dpy, drawable, x, y, w, h);
    NoteWindowFrame(dpy, drawable);
    const long idle = gIdle.load(std::memory_order_relaxed);
    if (gCopiedIdle.exchange(idle, std::memory_order_relaxed) != idle)
        gSwaps.fetch_add(1, std::memory_order_relaxed);
}

namespace zvh {

void NoteEditorIdle() { gIdle.fetch_add(1, std::memory_order_relaxed); }

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }
long long ScissoredPixels() { return gScissored.load(std::memory_order_relaxed); }
long ScissorCount() { return gScissors.load(std::memory_order_relaxed); }

bool LastSwapSize(unsigned long window, int& width, int& height) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gWindows.find(window);
    if (it == gWindows.end() || it->second.swaps == 0) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
}

}  // namespace zvh
