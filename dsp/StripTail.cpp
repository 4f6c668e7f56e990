// The chunk's last pass: meters, correlation and the work that waited for it
// (the slots' shared K-weighting, a flat EQ's states), all reading buffers the
// chunk has finished with. The pass itself is a wide loop (dsp/wide/TailLoops.h).
#include "dsp/Strip.h"

#include <limits>
#include <type_traits>

#include "dsp/StripShared.h"
#include "dsp/WidePath.h"
#include "dsp/wide/Tail.h"

namespace chstrip {

void Strip::FlushEqDefer() {
    const int n = eqDeferCount;
    if (n == 0) return;
    eqDeferCount = 0;
#if ZV_SVF_PAIR
    wide::StepFlatEq<Isa::kSse2>(eq, eqDefer[0], eqDefer[1], n);
#endif
}

void Strip::FlushGateDefer() {
    const int n = gateDeferCount;
    gateDeferCount = 0;
    gate.RunDeferred(gateDefer, n);
}

#if ZV_SSE2
namespace {

// The queued slot frames' job without block ends (the frames wait only while none falls
// due).
template <bool kPlain>
struct PairJob {
    kweight::PairSums<kPlain>& p;
    int ToBlockEnd() const { return std::numeric_limits<int>::max(); }
    kweight::SpanSums Sums() const {
        kweight::SpanSums r;
        r.c1 = p.c1;
        r.c2 = p.c2;
        r.st = p.st;
        r.t0 = p.t0;
        r.t1 = p.t1;
        return r;
    }
    void Put(const kweight::SpanSums& r, int /*n*/) {
        p.st = r.st;
        p.t0 = r.t0;
        p.t1 = r.t1;
    }
};

// A slot job as the wide pass takes its spans.
template <class Job>
wide::SlotSpans SpansOf(Job& job) {
    wide::SlotSpans s;
    s.job = &job;
    s.toBlockEnd = [](void* j) { return static_cast<Job*>(j)->ToBlockEnd(); };
    s.take = [](void* j, kweight::SpanSums& r) { r = static_cast<Job*>(j)->Sums(); };
    s.put = [](void* j, const kweight::SpanSums& r, int n) { static_cast<Job*>(j)->Put(r, n); };
    return s;
}

// The pass with the widest lanes this processor has.
template <bool kPlain>
void Pass(wide::TailArgs& a) {
    if (widepath::Enabled())
        wide::TailPass<Isa::kAvx, kPlain>(a);
    else
        wide::TailPass<Isa::kSse2, kPlain>(a);
}

}  // namespace
#endif

void Strip::RunTail(const float* il, const float* ir, const float* ol, const float* orr, int frames) {
    if (frames <= 0) return;
#if ZV_SSE2
    wide::TailArgs a{&inMeter,
                     &outMeter,
                     il,
                     ir,
                     ol,
                     orr,
                     frames,
                     corrDecay,
                     &corrLR,
                     &corrLL,
                     &corrRR,
                     nullptr,
                     0,
                     {},
                     &eq,
                     &eqBlocks,
                     eqDefer[0],
                     eqDefer[1],
                     eqDeferCount,
                     gate.peakDecay,
                     gate.peak,
                     gateDefer,
                     gateDeferCount};
    eqDeferCount = 0;
    gateDeferCount = 0;
    const auto done = [&] {
        if (a.gateCount > 0) gate.TakeDeferred(a.gatePeak);
    };
    const int pendCount = slotPendCount;
    if (pendCount == 0) {
        Pass<true>(a);
        done();
        return;
    }
    slotPendCount = 0;
    const bool live = slotPendLive;
    slotPendLive = false;
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    a.pend = &slotPend[0][0];
    a.pendCount = pendCount;
    const auto run = [&](auto plain) {
        constexpr bool kPlain = decltype(plain)::value;
        if (live) {
            LiveSlots<kPlain> kw(*this);
            a.slots = SpansOf(kw);
            Pass<kPlain>(a);
            kw.Store();
        } else {
            kweight::PairSums<kPlain> sums(m0.stage1, m0.stage2, m0.states[0], m0.states[2], m0.drySum,
                                           m0.wetSum, m1.drySum, m1.wetSum);
            PairJob<kPlain> kw{sums};
            a.slots = SpansOf(kw);
            Pass<kPlain>(a);
            sums.Store(m0.states[0], m0.states[2], m0.drySum, m0.wetSum, m1.drySum, m1.wetSum);
        }
    };
    if (kweight::PlainHighPass(m0.stage2))
        run(std::true_type{});
    else
        run(std::false_type{});
    done();
#else
    RunStereoMeters(inMeter, il, ir, outMeter, ol, orr, frames, corrDecay, corrLR, corrLL, corrRR);
#endif
}

}  // namespace chstrip
