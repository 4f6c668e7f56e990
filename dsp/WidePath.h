// Whether the loops built for AVX run: on CPUs with AVX and FMA, unless a test turns
// them off to check the SSE2 loops beside them. The SSE2 loops round as the plain
// paths do; the wide ones fuse products where a chain of dependences waits on them,
// and agree with the others to within rounding.
#pragma once

#include <atomic>

// Marks the functions of those loops: AVX with fused multiply-add, which they use
// where a chain of dependences would otherwise wait on a product and a sum.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZV_AVX __attribute__((target("avx,fma")))
#else
#define ZV_AVX
#endif

namespace chstrip {

// The instruction sets the wide loops are built for (dsp/wide/): SSE2, the x86-64
// baseline, and AVX with FMA, chosen at run time.
enum class Isa { kSse2, kAvx };

}  // namespace chstrip

namespace chstrip::widepath {

#if defined(__x86_64__) && defined(__GNUC__)
inline bool Detect() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
}
#else
inline bool Detect() { return false; }
#endif

// Asked once; a function's static, so no translation unit runs the check at load time
// (the AVX loops' own must run no code then).
inline bool CpuHasIt() {
    static const bool has = Detect();
    return has;
}
inline std::atomic<bool> gAllowed{true};

inline bool Enabled() { return CpuHasIt() && gAllowed.load(std::memory_order_relaxed); }
// For tests: false keeps every block on the SSE2 loops.
inline void Allow(bool on) { gAllowed.store(on, std::memory_order_relaxed); }

}  // namespace chstrip::widepath
