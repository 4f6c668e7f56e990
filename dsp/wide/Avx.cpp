// The wide loops for AVX with FMA: every loop of dsp/wide/ instantiated for it. This file
// alone is built for those instructions; nothing here runs unless the processor has them
// (widepath::Enabled()), and it defines nothing but these instantiations.
#include "dsp/wide/Lanes.h"

#if ZV_SSE2 && defined(__AVX__) && defined(__FMA__)
#include "dsp/wide/MixSums.h"
#include "dsp/wide/SatCurves.h"
#include "dsp/wide/TailLoops.h"

namespace chstrip::wide {
template void TailPass<Isa::kAvx, false>(TailArgs&);
template void TailPass<Isa::kAvx, true>(TailArgs&);
ZV_SAT_CURVE_RUNS(, Isa::kAvx)
ZV_MIX_SUMS(, Isa::kAvx)

}  // namespace chstrip::wide
#endif
