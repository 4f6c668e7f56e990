#include "SwapCounter.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<long> gSwaps{0};
std::atomic<long long> gScissored{0};
std::atomic<long> gScissors{0};
std::atomic<long> gIdle{0};
std::atomic<long> gCopiedIdle{-1};

using SwapFn = void (*)(void*, unsigned long);
using ScissorFn = void (*)(int, int, int, int);
using CopyFn = void (*)(void*, unsigned long, int, int, int, int);

// The deliverable loads libGL privately (RTLD_LOCAL): ask the loaded library itself.
void* RealGl(const char* name) {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    return gl != nullptr ? dlsym(gl, name) : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* dpy, unsigned long drawable) {
    gSwaps.fetch_add(1, std::memory_order_relaxed);
    static const SwapFn real = reinterpret_cast<SwapFn>(RealGl("glXSwapBuffers"));
    if (real != nullptr) real(dpy, drawable);
}

extern "C" __attribute__((visibility("default"))) void glScissor(int x, int y, int w, int h) {
    if (w > 0 && h > 0) gScissored.fetch_add((long long)w * h, std::memory_order_relaxed);
    gScissors.fetch_add(1, std::memory_order_relaxed);
    static const ScissorFn real = reinterpret_cast<ScissorFn>(RealGl("glScissor"));
    if (real != nullptr) real(x, y, w, h);
}

extern "C" __attribute__((visibility("default"))) void glXCopySubBufferMESA(void* dpy, unsigned long drawable,
                                                                            int x, int y, int w, int h) {
    const long idle = gIdle.load(std::memory_order_relaxed);
    if (gCopiedIdle.exchange(idle, std::memory_order_relaxed) != idle)
        gSwaps.fetch_add(1, std::memory_order_relaxed);
    static const CopyFn real = reinterpret_cast<CopyFn>(RealGl("glXCopySubBufferMESA"));
    if (real != nullptr) real(dpy, drawable, x, y, w, h);
}

namespace zvh {

void NoteEditorIdle() { gIdle.fetch_add(1, std::memory_order_relaxed); }

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }
long long ScissoredPixels() { return gScissored.load(std::memory_order_relaxed); }
long ScissorCount() { return gScissors.load(std::memory_order_relaxed); }

}  // namespace zvh
