// Flush-to-zero and denormals-are-zero for the duration of a processing call;
// the caller's mode comes back afterwards.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define ZV_FP_MODE_X86 1
#elif defined(__aarch64__) && defined(__clang__)
#include <arm_acle.h>
#define ZV_FP_MODE_ARM 1
#elif defined(__aarch64__)
#define ZV_FP_MODE_ARM 1
#endif

namespace chstrip {

class DenormalGuard {
  public:
    // Saves the thread's whole control register before setting the flush bits, so rounding mode
    // and exception masks stay as the caller had them. If flushing was already on, the OR changes
    // nothing, and nested guards unwind correctly.
    DenormalGuard() {
#if defined(ZV_FP_MODE_X86)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);  // FTZ (bit 15) | DAZ (bit 6)
#elif defined(ZV_FP_MODE_ARM)
        saved_ = GetFpcr();
        SetFpcr(saved_ | (1ull << 24));  // FZ
#endif
    }
    ~DenormalGuard() {
#if defined(ZV_FP_MODE_X86)
        _mm_setcsr(saved_);
#elif defined(ZV_FP_MODE_ARM)
        SetFpcr(saved_);
#endif
    }
    // A copy would write the saved mode back a second time, perhaps after the caller had changed
    // it, so one guard belongs to one scope.
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
#if defined(ZV_FP_MODE_X86)
    unsigned int saved_ = 0;
#else
    // With neither mode macro defined this stays 0, and construction and destruction touch no
    // register.
    unsigned long long saved_ = 0;
#endif
#if defined(ZV_FP_MODE_ARM) && defined(__clang__)
    static unsigned long long GetFpcr() { return __arm_rsr64("fpcr"); }
    static void SetFpcr(unsigned long long v) { __arm_wsr64("fpcr", v); }
#elif defined(ZV_FP_MODE_ARM)
    static unsigned long long GetFpcr() { return __builtin_aarch64_get_fpcr(); }
    static void SetFpcr(unsigned long long v) { __builtin_aarch64_set_fpcr(static_cast<unsigned>(v)); }
#endif
};

}  // namespace chstrip
