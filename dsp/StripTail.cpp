// The chunk's last pass: meters, correlation and the work that waited for it
// (the slots' shared K-weighting, a flat EQ's states), all reading buffers the
// chunk has finished with.
#include "dsp/Strip.h"

#include <algorithm>
#include <cstring>

#include "dsp/StripShared.h"

namespace chstrip {

void Strip::FlushEqDefer() {
    const int n = eqDeferCount;
    if (n == 0) return;
    eqDeferCount = 0;
#if ZV_SVF_PAIR
    EqModule::FlatLanes lanes(eq);
    for (int i = 0; i < n; ++i) lanes.Step(eqDefer[0][i], eqDefer[1][i]);
    lanes.Store(eq);
#endif
}

#if ZV_SVF_PAIR
namespace {

// Each chain steps in its own order through its own frames; only the steps of
// different chains interleave. Every running value is a local of this call, so
// it stays in registers.
template <bool kPlain>
void TailPass(meterlanes::StereoMeters& meters, int frames, SlotMatch& m0, SlotMatch& m1, const float* pend,
              int pendCount, EqModule& eqm, const float* eqL, const float* eqR, int eqCount) {
    meterlanes::StereoMeters m = meters;
    kweight::PairSums<kPlain> kw(m0.stage1, m0.stage2, m0.states[0], m0.states[2], m0.drySum, m0.wetSum,
                                 m1.drySum, m1.wetSum);
    EqModule::FlatLanes eq(eqm);
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        m.Four(i);
        if (i + 4 <= pendCount) {
            kw.Two(pend + 2 * i);
            kw.Two(pend + 2 * i + 4);
        }
        if (i + 4 <= eqCount) {
            eq.Step(eqL[i], eqR[i]);
            eq.Step(eqL[i + 1], eqR[i + 1]);
            eq.Step(eqL[i + 2], eqR[i + 2]);
            eq.Step(eqL[i + 3], eqR[i + 3]);
        }
    }
    m.Finish(i, frames);
    int k = std::min(i, pendCount) & ~3;
    for (; k + 2 <= pendCount; k += 2) kw.Two(pend + 2 * k);
    if (k < pendCount) kw.One(pend + 2 * k);
    for (k = std::min(i, eqCount) & ~3; k < eqCount; ++k) eq.Step(eqL[k], eqR[k]);
    if (pendCount > 0) kw.Store(m0.states[0], m0.states[2], m0.drySum, m0.wetSum, m1.drySum, m1.wetSum);
    if (eqCount > 0) eq.Store(eqm);
}

}  // namespace
#endif

void Strip::RunTail(const float* il, const float* ir, const float* ol, const float* orr, int frames) {
    if (frames <= 0) return;
#if ZV_SVF_PAIR
    meterlanes::StereoMeters m(inMeter, il, ir, outMeter, ol, orr, corrDecay, corrLR, corrLL, corrRR);
    const int pendCount = slotPendCount;
    const int eqCount = eqDeferCount;
    if (pendCount == 0 && eqCount == 0) {
        m.Finish(0, frames);
        return;
    }
    slotPendCount = 0;
    eqDeferCount = 0;
    if (kweight::PlainHighPass(slotMatch[0].stage2))
        TailPass<true>(m, frames, slotMatch[0], slotMatch[1], &slotPend[0][0], pendCount, eq, eqDefer[0],
                       eqDefer[1], eqCount);
    else
        TailPass<false>(m, frames, slotMatch[0], slotMatch[1], &slotPend[0][0], pendCount, eq, eqDefer[0],
                        eqDefer[1], eqCount);
#else
    RunStereoMeters(inMeter, il, ir, outMeter, ol, orr, frames, corrDecay, corrLR, corrLL, corrRR);
#endif
}

}  // namespace chstrip
