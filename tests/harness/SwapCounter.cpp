#include "SwapCounter.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<long> gSwaps{0};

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
    gSwaps.fetch_add(1, std::memory_order_relaxed);
    if (SwapFn real = RealSwap()) real(dpy, drawable);
}

namespace zvh {

long SwapCount() { return gSwaps.load(std::memory_order_relaxed); }

}  // namespace zvh
