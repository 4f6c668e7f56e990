// Flush-to-zero and denormals-are-zero for the duration of a processing call;
// the caller's mode comes back afterwards.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define ZV_HAVE_MXCSR 1
#endif

namespace chstrip {

class DenormalGuard {
  public:
    DenormalGuard() {
#ifdef ZV_HAVE_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);  // FTZ (bit 15) | DAZ (bit 6)
#elif defined(__aarch64__)
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        unsigned long v = saved_ | (1ul << 24);  // FZ
        __asm__ __volatile__("msr fpcr, %0" : : "r"(v));
#endif
    }
    ~DenormalGuard() {
#ifdef ZV_HAVE_MXCSR
        _mm_setcsr(saved_);
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
#ifdef ZV_HAVE_MXCSR
    unsigned int saved_ = 0;
#else
    unsigned long saved_ = 0;
#endif
};

}  // namespace chstrip
