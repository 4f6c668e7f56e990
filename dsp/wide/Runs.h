// The modules' wide loops as their sources call them: each written once in dsp/wide/ and
// instantiated for each instruction set (dsp/wide/Sse2.cpp, Avx.cpp); the caller picks
// the set (widepath::Enabled()).
#pragma once

#include <atomic>

#include "dsp/WidePath.h"

namespace chstrip::wide {

namespace sat {
// The curve of any type the switch does not name.
constexpr int kLinear = 4;
}  // namespace sat

// The saturation's anti-aliased curve over n frames of oversampled samples (eight floats
// a frame), in place; prev and prevF1 are each channel's last sample and antiderivative.
template <Isa I, int kType, bool kFour>
void SatCurveRun(double* prev, double* prevF1, float* v, int n);
// One per curve (the SatType values, then kLinear) and rate.
#define ZV_SAT_CURVE_RUNS(EXTERN, I)                                              \
    EXTERN template void SatCurveRun<I, 0, false>(double*, double*, float*, int); \
    EXTERN template void SatCurveRun<I, 1, false>(double*, double*, float*, int); \
    EXTERN template void SatCurveRun<I, 2, true>(double*, double*, float*, int);  \
    EXTERN template void SatCurveRun<I, 3, true>(double*, double*, float*, int);  \
    EXTERN template void SatCurveRun<I, sat::kLinear, false>(double*, double*, float*, int);
ZV_SAT_CURVE_RUNS(extern, Isa::kSse2)
ZV_SAT_CURVE_RUNS(extern, Isa::kAvx)

// The mix-bus meter's sums and peak over whole four-frame groups k..end, no sample
// masked (false, nothing kept, where one is not finite), mono signal to the ring with
// kMono; and the masked groups from k while four frames are left (returns where it
// stopped; m4 the four lanes' largest magnitudes).
template <Isa I, bool kMono>
bool MixFastSums(const float* l, const float* r, int k, int end, double* part, float& pk,
                 std::atomic<float>* mono);
template <Isa I>
int MixMaskedSums(const float* l, const float* r, int k, int len, double* part, float* m4);
#define ZV_MIX_SUMS(EXTERN, I)                                                                        \
    EXTERN template bool MixFastSums<I, false>(const float*, const float*, int, int, double*, float&, \
                                               std::atomic<float>*);                                  \
    EXTERN template bool MixFastSums<I, true>(const float*, const float*, int, int, double*, float&,  \
                                              std::atomic<float>*);                                   \
    EXTERN template int MixMaskedSums<I>(const float*, const float*, int, int, double*, float*);
ZV_MIX_SUMS(extern, Isa::kSse2)
ZV_MIX_SUMS(extern, Isa::kAvx)

}  // namespace chstrip::wide
