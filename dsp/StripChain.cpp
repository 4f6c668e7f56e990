// The chain runner: modules in order, frame by frame or a steady chunk module by module.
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

// One module of a set, specialised per module so the per-frame tests fold away.
template <int id, bool side, int n>
inline __attribute__((always_inline)) void Strip::RunSetT(float* f) {
    SwitchFade& sw = side ? sideSwitches[id] : switches[id];
    float laKey[2];
    const float* deKey = nullptr;
    // The de-esser carries the look-ahead delay, and this runs before the off test below, so the
    // chain's latency stays the same when the module is switched off. The undelayed frame is kept
    // in laKey as the detector's key, which lets it react before the delayed audio arrives.
    if (id == kModDeEsser && lookaheadDelay >= 1) {
        const int w = lookaheadPos;
        // The mask wraps a negative index because kLookahead is a power of two: with w at 10 and a
        // delay of 48, -38 & 1023 gives 986. The delay has to stay below kLookahead, or the read
        // would land on the slot just written.
        const int r = (w - lookaheadDelay) & (kLookahead - 1);
        // In mid/side the mid uses ring 0 and the side ring 1, so both sets can write at the same
        // position; in stereo the main set uses both rings.
        const int base = side ? 1 : 0;
        for (int c = 0; c < n; ++c) {
            float* ring = lookahead[base + c];
            laKey[c] = f[c];
            ring[w] = f[c];
            f[c] = ring[r];
        }
        deKey = laKey;
    }
    // Off and faded out, the frame passes as it is. The main compressor and de-esser still tick
    // their histories, with equal input and output peaks and no reduction, so the graphs keep
    // moving in time.
    if (!sw.on && sw.gain <= 0.0f) {
        if (!side) {
            if (id == kModComp) {
                const float pk = Peak(f, n);
                if (plainPath)
                    compHistory.Tick(pk, pk, 0.0f);
                else
                    compHistory.TickPassed(pk);
            } else if (id == kModDeEsser) {
                const float pk = Peak(f, n);
                static const float zeros[2] = {0.0f, 0.0f};
                if (plainPath)
                    dsHistory.Tick(pk, pk, zeros, zeros);
                else
                    dsHistory.TickPassed(pk);
            }
        }
        return;
    }
    if (id == kModFilter && !plainPath) {
        // Both stages fully off: the module is exactly transparent.
        const FilterModule& fm = side ? sideFilter : filter;
        if (fm.highPassFade.Idle() && fm.lowPassFade.Idle()) {
            // The module's own switch fade still has to advance, even though mixing a transparent
            // module would change nothing.
            sw.gain = sw.Next();
            return;
        }
    }
    // Only the main set feeds the histories and meters; the side set's peaks are not measured.
    const bool feeds = !side && (id == kModComp || id == kModSat || id == kModDeEsser);
    // Taken before the module runs, because a fully on module overwrites f in place.
    const float inPeak = feeds ? Peak(f, n) : 0.0f;
    // Fully on and staying so: the module's output is the frame, so it runs in place.
    const bool full = n == 2 && !plainPath && sw.on && sw.gain >= 1.0f;
    float wetCopy[2] = {f[0], n > 1 ? f[1] : 0.0f};
    // While fading, the module works on a copy so that f still holds the dry frame for the mix
    // below.
    float* wet = full ? f : wetCopy;
    float scratch[2];
    switch (id) {
        case kModFilter: {
            FilterModule& fm = side ? sideFilter : filter;
            FilterModule::Stage(fm.highPass, fm.highPassFade, wet, n);
            FilterModule::Stage(fm.lowPass, fm.lowPassFade, wet, n);
            break;
        }
        case kModComp:
            if (side) {
                // The side compressor and gate get a null key; only the main set calls Key, with
                // index 0 for the compressor and 1 for the gate.
                sideComp.Tick(wet, n, nullptr);
            } else {
                comp.Tick(wet, n, keyUsed[0] ? Key(0, f, n, scratch) : nullptr);
                // The meter sees the compressor's output before the switch fade is mixed in.
                compMeter.Tick(wet, n);
            }
            break;
        case kModGate:
            if (side)
                sideGate.Tick(wet, n, nullptr);
            else
                gate.Tick(wet, n, keyUsed[1] ? Key(1, f, n, scratch) : nullptr);
            break;
        case kModEq:
            (side ? sideEq : eq).Tick(wet, n);
            break;
        case kModSat:
            (side ? sideSat : sat).Tick(wet, n);
            break;
        case kModDeEsser:
            (side ? sideDeEsser : deEsser).Tick(wet, n, deKey);
            break;
        case kModLowReso:
            lowReso.Tick(wet, n);
            break;
        default:
            break;
    }
    float g = 1.0f;  // fully on: gain + step clamps back to 1, nothing to mix
    if (!full) {
        // The fade steps once per frame, after the module has run. With dry 0.5, wet 0.3 and g
        // 0.25 the frame becomes 0.45; at 0 it stays dry, and at 1 the wet frame is copied so no
        // rounding from the mix remains.
        g = sw.Next();
        sw.gain = g;
        if (g >= 1.0f) {
            for (int c = 0; c < n; ++c) f[c] = wet[c];
        } else if (g > 0.0f) {
            for (int c = 0; c < n; ++c) f[c] += (wet[c] - f[c]) * g;
        }
    }
    if (!feeds) return;
    const float outPeak = Peak(f, n);
    if (id == kModComp) {
        // The reduction is scaled by the fade so the graph shows what is heard: a currentGr of 6
        // at g 0.5 is recorded as 3.
        compHistory.Tick(inPeak, outPeak, comp.currentGr * g);
    } else if (id == kModDeEsser) {
        const float levels[2] = {deEsser.bandPeak[0] * g, deEsser.bandPeak[1] * g};
        const float grs[2] = {deEsser.band[0].reductionDb * g, deEsser.band[1].reductionDb * g};
        dsHistory.Tick(inPeak, outPeak, levels, grs);
        // These maxima are only raised here, by levels already scaled with the fade.
        if (levels[0] > readouts.dsBand1LevelMax) readouts.dsBand1LevelMax = levels[0];
        if (levels[1] > readouts.dsBand2LevelMax) readouts.dsBand2LevelMax = levels[1];
    } else {
        // Each held peak decays by a fixed factor per frame and jumps up at once when the new
        // frame is louder.
        satInPeak = std::max(satInPeak * satMeterDecay, inPeak);
        satOutPeak = std::max(satOutPeak * satMeterDecay, outPeak);
    }
}

void Strip::RunSet(int id, float* f, int n, bool side) {
    if (side) {
        // The side set runs on one channel, so n is not looked at here.
        RunPickT<true, 1>(id, f);
        return;
    }
    // The hosted slots have no case in WithModuleId and would be skipped without a word, so they
    // have to be caught before RunPickT.
    if (id == kModPlugin || id == kModPlugin2) {
        RunPlug(f, n, id == kModPlugin ? 0 : 1);
        return;
    }
    if (n > 1)
        RunPickT<false, 2>(id, f);
    else
        RunPickT<false, 1>(id, f);
}

template <bool side, int n>
inline __attribute__((always_inline)) void Strip::RunPickT(int id, float* f) {
    // This turns the run-time id into a compile-time constant, so each module gets its own copy of
    // RunSetT with the other cases removed.
    WithModuleId(id, [&](auto k) {
        constexpr int kId = decltype(k)::value;
        // The side chain has no low resonance of its own.
        if constexpr (!side || kId != kModLowReso) RunSetT<kId, side, n>(f);
    });
}

void Strip::RunModule(int id, float* frame, int n) { RunSet(id, frame, n, false); }

void Strip::BuildRunList() {
    runCount = 0;
    for (int i = 0; i < kNumModules; ++i) {
        const int id = order[i];
        // Switches only turn on in SetParams, so an idle module stays idle for the chunk.
        const bool quiet =
            id == kModSat || id == kModLowReso || id == kModFilter || id == kModGate || id == kModEq;
        // The compressor and de-esser are not on the quiet list: switched off, they still feed
        // their histories, and the de-esser also runs the delay. The hosted slots stay in the list
        // too.
        if (quiet && switches[id].Idle()) continue;
        // Fully on with both stages idle, the filter changes neither the frame nor its fade.
        if (id == kModFilter && !plainPath && switches[id].on && switches[id].gain >= 1.0f &&
            filter.highPassFade.Idle() && filter.lowPassFade.Idle())
            continue;
        runList[runCount++] = id;
    }
}

template <int n>
void Strip::RunChain(float* f) {
    for (int i = 0; i < runCount; ++i) {
        switch (runList[i]) {
            case kModPlugin:
                // The pair call needs slot 0 directly before slot 1 in the run list; skipped idle
                // modules between them do not count. In the opposite order each slot runs alone.
                if (i + 1 < runCount && runList[i + 1] == kModPlugin2) {
                    RunPlugPair(f, n);
                    ++i;
                } else {
                    RunPlug(f, n, 0);
                }
                break;
            case kModPlugin2:
                RunPlug(f, n, 1);
                break;
            default:
                RunPickT<false, n>(runList[i], f);
                break;
        }
    }
}

bool Strip::BlockKeys(int k, const float* l, const float* r, int frames, const float* const* sidechain,
                      bool scStereo) {
    // Callers must run this before their module writes l and r, since a key can come from the
    // module's own input. The result sits in blkKey, which the next keyed module overwrites, and a
    // false return means the caller passes null keys.
    if (!keyUsed[k]) return false;
    scPresentFrame = scPresent;
    float scratch[2];
    for (int i = 0; i < frames; ++i) {
        // Key takes no sidechain argument, so the frame has to be in scFrame before the call.
        if (scPresent) LoadScFrame(sidechain, scStereo, i);
        const float f[2] = {l[i], r[i]};
        const float* key = Key(k, f, 2, scratch);
        // Null for the whole chunk, and then nothing has moved.
        if (key == nullptr) return false;
        blkKey[0][i] = key[0];
        blkKey[1][i] = key[1];
    }
    return true;
}

// One module frame by frame over the stretch, as the frame loop would run it.
template <int id>
void Strip::RunFramesT(float* l, float* r, int frames, const float* const* sidechain, bool scStereo,
                       int laBase) {
    scPresentFrame = scPresent;
    for (int i = 0; i < frames; ++i) {
        if (scPresent) LoadScFrame(sidechain, scStereo, i);
        // RunSetT reads and writes the ring at lookaheadPos, so the position has to move with the
        // frame: from a base of 1020, frame 5 lands on slot 1.
        if (lookaheadDelay > 0) lookaheadPos = (laBase + i) & (kLookahead - 1);
        float f[2] = {l[i], r[i]};
        RunSetT<id, false, 2>(f);
        l[i] = f[0];
        r[i] = f[1];
    }
    // Put back so that the next module starts from the same base; this chunk's advance is not made
    // here.
    lookaheadPos = laBase;
}

// The run list over a steady stereo chunk, module after module. Within a
// frame the modules only meet through the frame itself, so each can take the
// whole chunk in turn; their histories and meters get the same per-frame values.
void Strip::RunChainBlock(float* l, float* r, int frames, const float* const* sc, bool scStereo) {
    // Every module in the list measures its ring position from this one base, as they all cover
    // the same frames. The chunk must fit the kMeterRun frames of the work buffers.
    const int laBase = lookaheadPos;
    for (int idx = 0; idx < runCount; ++idx) {
        const int id = runList[idx];
        if (id == kModPlugin || id == kModPlugin2) {
            const bool pair = id == kModPlugin && idx + 1 < runCount && runList[idx + 1] == kModPlugin2;
            if (pair) {
                RunPlugPairBlock(l, r, frames);
                ++idx;
                continue;
            }
            for (int i = 0; i < frames; ++i) {
                float f[2] = {l[i], r[i]};
                RunPlug(f, 2, id == kModPlugin ? 0 : 1);
                l[i] = f[0];
                r[i] = f[1];
            }
            continue;
        }
        const SwitchFade& sw = switches[id];
        // Neither full nor off means the switch is fading, and its gain then changes with each
        // frame, so those modules go through RunFramesT.
        const bool full = sw.on && sw.gain >= 1.0f;
        const bool off = !sw.on && sw.gain <= 0.0f;
        switch (id) {
            case kModFilter:
                if (!full)
                    RunFramesT<kModFilter>(l, r, frames, sc, scStereo, laBase);
                else if (!filter.highPassFade.Idle() || !filter.lowPassFade.Idle())
                    filter.Run(l, r, frames);
                break;
            case kModComp: {
                if (off) {
                    compHistory.RunPassed(l, r, frames);
                    break;
                }
                if (!full) {
                    RunFramesT<kModComp>(l, r, frames, sc, scStereo, laBase);
                    break;
                }
                // The keys and the input copy are both taken before comp.Run overwrites l and r.
                // The history needs the copy for its input peaks and gets the per-frame reduction
                // from blkOut[0], unscaled because the fade is at 1.
                const bool keyed = BlockKeys(0, l, r, frames, sc, scStereo);
                std::memcpy(blkIn[0], l, sizeof(float) * frames);
                std::memcpy(blkIn[1], r, sizeof(float) * frames);
                comp.Run(l, r, frames, keyed ? blkKey[0] : nullptr, keyed ? blkKey[1] : nullptr, blkOut[0]);
                compMeter.Run2(l, r, frames);
                compHistory.Run(blkIn[0], blkIn[1], l, r, blkOut[0], frames);
                break;
            }
            case kModGate: {
                if (!full) {
                    RunFramesT<kModGate>(l, r, frames, sc, scStereo, laBase);
                    break;
                }
                const bool keyed = BlockKeys(1, l, r, frames, sc, scStereo);
#if ZV_SVF_PAIR
                // gateDefer holds a single run, so a gate with one still waiting is run normally.
                // It is a buffer of its own because the de-esser may reuse blkKey later in this
                // chunk. Without a key the gate's input serves as one.
                if (gateDeferCount == 0 && frames <= kMeterRun &&
                    gate.DeferOpen(keyed ? blkKey[0] : l, keyed ? blkKey[1] : r, frames, gateDefer)) {
                    gateDeferCount = frames;
                    break;
                }
#endif
                gate.Run(l, r, frames, keyed ? blkKey[0] : nullptr, keyed ? blkKey[1] : nullptr);
                break;
            }
            case kModEq:
                if (!full) {
                    RunFramesT<kModEq>(l, r, frames, sc, scStereo, laBase);
                    break;
                }
#if ZV_SVF_PAIR
                // The input has to be copied now, since later modules write over l and r before
                // the EQ's states catch up.
                if (eqDeferCount == 0 && frames <= kMeterRun && eq.DeferFlat(l, r, frames)) {
                    std::memcpy(eqDefer[0], l, sizeof(float) * frames);
                    std::memcpy(eqDefer[1], r, sizeof(float) * frames);
                    eqDeferCount = frames;
                    break;
                }
#endif
                eq.Run(l, r, frames);
                break;
            case kModSat:
                if (!full) {
                    RunFramesT<kModSat>(l, r, frames, sc, scStereo, laBase);
                    break;
                }
                std::memcpy(blkIn[0], l, sizeof(float) * frames);
                std::memcpy(blkIn[1], r, sizeof(float) * frames);
                sat.Run(l, r, frames);
                DecayPeaksRun(satInPeak, satOutPeak, satMeterDecay, blkIn[0], blkIn[1], l, r, frames);
                break;
            case kModDeEsser: {
                // Off is handled apart from fading here, because the audio must still pass through
                // the delay below.
                if (!full && !off) {
                    RunFramesT<kModDeEsser>(l, r, frames, sc, scStereo, laBase);
                    break;
                }
                const int delay = lookaheadDelay;
                if (delay >= 1) {
                    for (int c = 0; c < 2; ++c) {
                        float* x = c == 0 ? l : r;
                        float* ring = lookahead[c];
                        float* key = blkKey[c];
                        // The write comes before the read, so a delay shorter than the chunk
                        // works: with a delay of 48, frame 60 reads back frame 12 of this same
                        // chunk. The key is saved first because x[i] is then replaced.
                        for (int i = 0; i < frames; ++i) {
                            const int w = (laBase + i) & (kLookahead - 1);
                            key[i] = x[i];
                            ring[w] = x[i];
                            x[i] = ring[(w - delay) & (kLookahead - 1)];
                        }
                    }
                }
                if (off) {
                    dsHistory.RunPassed(l, r, frames);
                    break;
                }
                // Copied after the delay, so the history compares input and output of the same
                // moment while the key runs ahead of both.
                std::memcpy(blkIn[0], l, sizeof(float) * frames);
                std::memcpy(blkIn[1], r, sizeof(float) * frames);
                deEsser.Run(l, r, frames, delay >= 1 ? blkKey[0] : nullptr, delay >= 1 ? blkKey[1] : nullptr,
                            blkOut[0], blkOut[1], blkOut[2], blkOut[3]);
                const float* const levels[2] = {blkOut[0], blkOut[1]};
                const float* const grs[2] = {blkOut[2], blkOut[3]};
                dsHistory.Run(blkIn[0], blkIn[1], l, r, levels, grs, frames);
                RaiseMaxRun(readouts.dsBand1LevelMax, blkOut[0], frames);
                RaiseMaxRun(readouts.dsBand2LevelMax, blkOut[1], frames);
                break;
            }
            case kModLowReso:
                if (!full)
                    RunFramesT<kModLowReso>(l, r, frames, sc, scStereo, laBase);
                else
                    lowReso.Run(l, r, frames);
                break;
            default:
                break;
        }
    }
    // The frame loop leaves the last frame's sidechain behind.
    if (scPresent && frames > 0) LoadScFrame(sc, scStereo, frames - 1);
    scPresentFrame = scPresent;
}

void Strip::ChainStep(float* f) {
    // After the look-ahead grows, the fade is held at 0 while the chain keeps running and fills
    // the ring. Order and mode changes that arrive meanwhile wait until the count is done.
    if (lookaheadHold > 0) {
        --lookaheadHold;
    } else if (!orderChanging) {
        if (msPending == msActive) {
            // This also brings the fade back up when a mode change is withdrawn halfway down.
            if (orderFade < 1.0f) orderFade = std::min(orderFade + orderFadeStep, 1.0f);
        } else {
            // The mid/side switch happens only at the bottom of the fade; with a step of 0.01 that
            // is about 100 frames from full level.
            orderFade -= orderFadeStep;
            if (orderFade <= 0.0f) {
                orderFade = 0.0f;
                msActive = msPending;
                ResetForModeChange();
            }
        }
    } else {
        orderFade -= orderFadeStep;
        if (orderFade <= 0.0f) {
            orderFade = 0.0f;
            // Order, look-ahead and mid/side mode are all taken at the same zero point, so
            // changing several at once costs one fade. The run list is rebuilt at once because
            // this same frame is about to run through it.
            order = pendingOrder;
            orderChanging = false;
            BuildRunList();
            if (pendingLookahead != lookaheadDelay) {
                // A longer delay reads frames the ring has not been given yet.
                if (pendingLookahead > lookaheadDelay) lookaheadHold = pendingLookahead;
                lookaheadDelay = pendingLookahead;
            }
            if (msPending != msActive) {
                msActive = msPending;
                ResetForModeChange();
            }
        }
    }
    if (!msActive && plainPath) {
        // The plain path ignores the run list and visits idle modules too.
        for (int i = 0; i < kNumModules; ++i) RunModule(order[i], f, channels);
        return;
    }
    if (!msActive) {
        if (channels > 1)
            RunChain<2>(f);
        else
            RunChain<1>(f);
        return;
    }
    // The half is taken here so that decoding is a bare sum and difference: 0.8 and 0.2 give mid
    // 0.5 and side 0.3, which return as 0.8 and 0.2. Both need a two-channel frame.
    float mid = (f[0] + f[1]) * 0.5f;
    float side = (f[0] - f[1]) * 0.5f;
    for (int i = 0; i < kNumModules; ++i) {
        const int id = order[i];
        // Hosted slots get left and right, so the pair is decoded and encoded again around them.
        // The test relies on the slot ids being numbered after the other modules.
        if (id >= kModPlugin) {
            float lr[2] = {mid + side, mid - side};
            RunSet(id, lr, 2, false);
            mid = (lr[0] + lr[1]) * 0.5f;
            side = (lr[0] - lr[1]) * 0.5f;
        } else {
            // The two sets run one after the other with their own states and switches; low reso
            // acts on the mid alone.
            RunSet(id, &mid, 1, false);
            RunSet(id, &side, 1, true);
        }
    }
    f[0] = mid + side;
    f[1] = mid - side;
}

// The template's body is in this source file, so both channel counts are instantiated here for
// callers in others.
template void Strip::RunChain<1>(float*);
template void Strip::RunChain<2>(float*);

}  // namespace chstrip
