// The chain exit: silence for non-finite frames, look-ahead position, analyzer feed
// and the auto-gain measurement.
#include "dsp/Strip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/DenormalGuard.h"
#include "dsp/StripShared.h"
#include "dsp/Variance.h"

namespace chstrip {

// After a chain run: non-finite frames become silence (true when there was
// one), the look-ahead position moves on and the analyzer gets the frames.
bool Strip::ChainExit(float* l, float* r, int frames) {
    bool bad = false;
    int i = 0;
#if ZV_SSE2
    // Four frames at a time; only a group with a non-finite sample goes one by one.
    for (; i + 4 <= frames; i += 4) {
        const __m128 bad4 = _mm_or_ps(NonFinite4(_mm_loadu_ps(l + i)), NonFinite4(_mm_loadu_ps(r + i)));
        if (__builtin_expect(_mm_movemask_ps(bad4) == 0, 1)) continue;
        for (int k = i; k < i + 4; ++k) {
            if (!std::isfinite(l[k]) || !std::isfinite(r[k])) {
                l[k] = r[k] = 0.0f;
                bad = true;
            }
        }
    }
#endif
    for (; i < frames; ++i) {
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) {
            l[i] = r[i] = 0.0f;
            bad = true;
        }
    }
    if (lookaheadDelay > 0) lookaheadPos = (lookaheadPos + frames) & (kLookahead - 1);
    if (analyzer.feed.load(std::memory_order_relaxed)) analyzer.PushRun(l, r, frames);
    return bad;
}

// The stereo measurement over a chunk, frame by frame as the loop would run
// it, with the filter states held in registers.
void Strip::AutoGainRun(int frames) {
    autoGain.RunStereo(agRun[0], agRun[1], agRun[2], agRun[3], frames, chunkSoloBand);
}

}  // namespace chstrip
