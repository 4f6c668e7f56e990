// The chunk driver: input, trim and phase, console, the chain, then width, fader,
// pan, bypass and meters.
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

namespace {
// Settled fader and pan: one gain per side over the chunk.
inline void SteadyOut(float* out0, float* out1, int frames, float panL, float panR, float g) {
    // x·1·1 is x bit for bit: the centre pan at 0 dB leaves the chunk as it is.
    if (panL == 1.0f && panR == 1.0f && g == 1.0f) return;
    int i = 0;
#if ZV_SSE2
    // Each lane as the frame loop takes it; out1 is read after out0 is written,
    // as there.
    const __m128 pl = _mm_set1_ps(panL), pr = _mm_set1_ps(panR), gv = _mm_set1_ps(g);
    for (; i + 4 <= frames; i += 4) {
        _mm_storeu_ps(out0 + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(out0 + i), pl), gv));
        _mm_storeu_ps(out1 + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(out1 + i), pr), gv));
    }
#endif
    for (; i < frames; ++i) {
        out0[i] = out0[i] * panL * g;
        out1[i] = out1[i] * panR * g;
    }
}

// The settled input stage, four frames at a time while four of the first `end` are
// left: each input sample, made finite, goes to dry, and times gin to the chunk and
// to the input meter's run. Returns where it stopped.
inline int SteadyFront(float* out0, float* out1, float* dry0, float* dry1, float* in0, float* in1, int end,
                       float gin) {
    int i = 0;
#if ZV_SSE2
    const __m128 g4 = _mm_set1_ps(gin);
    for (; i + 4 <= end; i += 4) {
        const __m128 a = Finite4(_mm_loadu_ps(out0 + i)), b = Finite4(_mm_loadu_ps(out1 + i));
        _mm_storeu_ps(dry0 + i, a);
        _mm_storeu_ps(dry1 + i, b);
        const __m128 ya = _mm_mul_ps(a, g4), yb = _mm_mul_ps(b, g4);
        _mm_storeu_ps(out0 + i, ya);
        _mm_storeu_ps(out1 + i, yb);
        _mm_storeu_ps(in0 + i, ya);
        _mm_storeu_ps(in1 + i, yb);
    }
#else
    (void)out0, (void)out1, (void)dry0, (void)dry1, (void)in0, (void)in1, (void)end, (void)gin;
#endif
    return i;
}
}  // namespace

template <typename T>
void Strip::Process(T** io, int frames, const typename SameType<T>::type* const* sidechain,
                    int sidechainChannels) {
    static_assert(sizeof(T) == sizeof(float), "float processing only");
    DenormalGuard denormals;
    const int n = channels;
    const bool expert = On(params, p::ExpertMode);

    const bool scIn = sidechain != nullptr && sidechainChannels >= 1 && sidechain[0] != nullptr;
    scPresent = scIn;
    noSidechain = !scIn;
    chunkSoloBand.store(EqSoloBand(), std::memory_order_relaxed);
    const bool scStereo = scIn && sidechainChannels != 1 && sidechain[1] != nullptr;
    // Missing channel buffers: nothing to process, the chunk-end work still runs.
    if (io == nullptr || io[0] == nullptr || (channels > 1 && io[1] == nullptr)) frames = 0;
    if (frames > 0) unplayed = false;

    float mbHz = params[p::MonoBass];
    if (!(mbHz >= 20.0f)) mbHz = 0.0f;
    if (mbHz != monoBassHz) {
        if (monoBassHz <= 0.0f) monoBass = Svf{};
        monoBassHz = mbHz;
        if (mbHz > 0.0f) monoBassCoefs = SvfCoefs::Make(HighPass, mbHz, 0.7071, 0.0, rate);
    }
    const bool monoBassOn = mbHz > 0.0f && n == 2;

    rack.lockTaken = rack.mutex.try_lock();
    for (int k = 0; k < 2; ++k) {
        const KeyFilter& kf = keys[k];
        keyUsed[k] = plainPath || (kf.external && scPresent) || kf.highPassOn || kf.lowPassOn || kf.bellOn;
    }
    // The rack only changes its buffers under the lock, so this holds for the chunk.
    slotsPass = !plainPath;
    for (int slot = 0; slot < 2 && slotsPass; ++slot)
        slotsPass = !(rack.lockTaken && rack.buffers[slot].delay != 0);
    // The requested order only changes between chunks.
    orderChanging = pendingOrder != order || pendingLookahead != lookaheadDelay;
    BuildRunList();
    idleAtStart = 0;
    for (int id = 0; id < kNumModules; ++id)
        if (switches[id].Idle()) idleAtStart |= 1u << id;
    filterStagesIdle = (filter.highPassFade.Idle() ? 1u : 0u) | (filter.lowPassFade.Idle() ? 2u : 0u);
    sideTouched = msActive || msPending;
    slotsLive = SlotsLive();
    slotsDeferOk = !slotsLive && SlotsDeferrable();

    // Parameters change only between blocks: targets once per chunk.
    const float trimT = trimMemo(params[p::InputTrim] / 20.0);
    const float phaseT = On(params, p::PhaseInvert) ? -1.0f : 1.0f;
    const int consoleT = ConsoleTarget(params, expert);
    const float driveT = DriveTarget(params, expert, driveMemo);
    const float widthT = WidthTarget(params);
    const float faderT = FaderTarget(params, soloMuted, faderMemo);
    const float panP = params[p::Pan] / 100.0f;
    const float panLT = PanTargetL(panP), panRT = PanTargetR(panP);
    const float bypassT = On(params, p::StripBypass) ? 1.0f : 0.0f;
    const bool agOn = On(params, p::AutoGain);
    const bool haveDry =
        bypassDry[0].size() == (size_t)kBypassRing && bypassDry[1].size() == (size_t)kBypassRing;
    const int bypassD = std::min(latency, kBypassRing - 1);
    const float d = corrDecay;
    bool bad = false;
    // Smoothers already at their targets stay there for the whole chunk.
    const bool inSteady = !plainPath && trimGain.value == trimT && phase.value == phaseT;
    const bool widthSteady = !plainPath && width.value == widthT;
    const bool outSteady =
        !plainPath && faderGain.value == faderT && panGainL.value == panLT && panGainR.value == panRT;
    const bool bypassSteady = !plainPath && bypassMix.value == bypassT;

    T* out0 = frames > 0 ? io[0] : nullptr;
    T* out1 = frames > 0 && n > 1 ? io[1] : nullptr;
    // Stereo with every stage around the chain settled and all but fader and
    // pan exact identities: the meters and the dry ring run in their own
    // passes over the chunk, in the same order per state.
    const bool lean = !plainPath && n == 2 && frames > 0 && inSteady && widthSteady && widthT == 1.0f &&
                      !monoBassOn && outSteady && bypassSteady && bypassT == 0.0f && !agOn && haveDry &&
                      frames <= kMeterRun && frames <= kBypassRing - bypassD && consoleT == consoleModel &&
                      consoleFade >= 1.0f && console.model == kConsoleClean && consoleModel != kConsoleStudio;
    if (lean) {
        // Auto gain is off here, as on every path: switched on again it measures afresh.
        autoGain.active = false;
        const float gin = trimT * phaseT;
        float* ring0 = bypassDry[0].data();
        float* ring1 = bypassDry[1].data();
        // Up to the ring's wrap, four frames at a time.
        const int i0 = SteadyFront(out0, out1, ring0 + bypassPos, ring1 + bypassPos, inRun[0], inRun[1],
                                   std::min(frames, kBypassRing - bypassPos), gin);
        for (int i = i0; i < frames; ++i) {
            float d0 = out0[i], d1 = out1[i];
            if (!std::isfinite(d0)) d0 = 0.0f;
            if (!std::isfinite(d1)) d1 = 0.0f;
            const int w = (bypassPos + i) & (kBypassRing - 1);
            ring0[w] = d0;
            ring1[w] = d1;
            out0[i] = d0 * gin;
            out1[i] = d1 * gin;
            inRun[0][i] = out0[i];
            inRun[1][i] = out1[i];
        }
        bypassPos = (bypassPos + frames) & (kBypassRing - 1);
        // No order or mid/side fade under way: the chain step is the chain alone.
        const bool chainOnly = !orderChanging && msPending == msActive && !msActive && orderFade >= 1.0f;
        if (chainOnly && frames <= kMeterRun) {
            RunChainBlock(out0, out1, frames, sidechain, scStereo);
            bad |= ChainExit(out0, out1, frames);
            SteadyOut(out0, out1, frames, panLT, panRT, faderT * orderFade);
        } else {
            for (int i = 0; i < frames; ++i) {
                scPresentFrame = scPresent;
                if (scPresent) LoadScFrame(sidechain, scStereo, i);
                float f[2] = {out0[i], out1[i]};
                if (chainOnly)
                    RunChain<2>(f);
                else
                    ChainStep(f);
                if (!std::isfinite(f[0]) || !std::isfinite(f[1])) {
                    f[0] = f[1] = 0.0f;
                    bad = true;
                }
                if (lookaheadDelay > 0) lookaheadPos = (lookaheadPos + 1) & (kLookahead - 1);
                if (analyzer.feed.load(std::memory_order_relaxed)) analyzer.Push(f[0], f[1]);
                const float g = faderT * orderFade;
                out0[i] = f[0] * panLT * g;
                out1[i] = f[1] * panRT * g;
            }
        }
        RunTail(inRun[0], inRun[1], out0, out1, frames);
        frames = 0;
    }
    // Stereo: the meters and correlation read nothing the frame loop changes
    // later, so they run over the chunk afterwards.
    const bool meterAfter = !plainPath && n == 2 && frames <= kMeterRun;
    // Nothing reads the measurement before the chunk ends: it runs after the loop.
    const bool agAfter = meterAfter && agOn && frames > 0;
    // No order or mid/side fade: the chain runs module by module over the chunk.
    const bool blockChain =
        meterAfter && frames > 0 && !orderChanging && msPending == msActive && !msActive && orderFade >= 1.0f;
    // With the desk settled and its drive steady, the console takes the chunk in one call too.
    const bool consoleBlock = blockChain && consoleT == consoleModel && consoleFade >= 1.0f &&
                              console.model != kConsoleClean && consoleDrive.value == driveT;
    const auto studioCut = [&](float* f) __attribute__((always_inline)) {
        for (int c = 0; c < n; ++c) f[c] = studio.Step(c, f[c]);
    };
    // Input to the chain's entry: trim, input meter, console stage.
    const auto front = [&](int i, float* dry, float* f) __attribute__((always_inline)) {
        dry[0] = out0[i];
        dry[1] = n > 1 ? out1[i] : dry[0];
        // A non-finite input sample is taken as silence.
        if (!std::isfinite(dry[0])) dry[0] = 0.0f;
        if (!std::isfinite(dry[1])) dry[1] = 0.0f;

        scPresentFrame = scPresent;
        if (scPresent) {
            const float a = sidechain[0][i];
            const float b = scStereo ? sidechain[1][i] : a;
            scFrame[0] = std::isfinite(a) ? a : 0.0f;
            scFrame[1] = std::isfinite(b) ? b : 0.0f;
        }

        const float gin = inSteady ? trimT * phaseT : trimGain.Next(trimT) * phase.Next(phaseT);
        f[0] = dry[0] * gin;
        f[1] = dry[1] * gin;

        if (meterAfter) {
            inRun[0][i] = f[0];
            inRun[1][i] = f[1];
        } else {
            inMeter.Tick(f, n);
        }

        if (consoleT == consoleModel) {
            if (consoleFade < 1.0f) consoleFade = std::min(consoleFade + consoleFadeStep, 1.0f);
        } else {
            consoleFade -= consoleFadeStep;
            if (consoleFade <= 0.0f) {
                consoleModel = consoleT;
                consoleFade = 0.0f;
                console.Set(ConsoleSettings{consoleT, 0.0f, false});
                studio.Clear();
            }
        }
        if (console.model != kConsoleClean && !consoleBlock) {
            const float drive = consoleDrive.Next(driveT);
            console.inGain = drive;
            console.outGain = drive < 0.001f ? 999.99994f : 1.0f / drive;
            console.Tick(f, n);
        }
        if (consoleFade < 1.0f) {
            f[0] *= consoleFade;
            f[1] *= consoleFade;
        }
        if (consoleModel == kConsoleStudio && !consoleBlock) studioCut(f);
    };
    // Chain exit to output: auto gain, width, fader, pan, bypass, meters.
    const auto back = [&](int i, const float* dry, float* f) __attribute__((always_inline)) {
        // A module gone unstable (or a hosted plug-in) must not reach the output.
        if (!std::isfinite(f[0]) || !std::isfinite(f[1])) {
            f[0] = f[1] = 0.0f;
            bad = true;
        }
        if (n == 1) f[1] = f[0];

        if (lookaheadDelay > 0) lookaheadPos = (lookaheadPos + 1) & (kLookahead - 1);

        if (analyzer.feed.load(std::memory_order_relaxed)) analyzer.Push(f[0], f[1]);

        if (agAfter) {
            agRun[0][i] = dry[0];
            agRun[1][i] = dry[1];
            agRun[2][i] = f[0];
            agRun[3][i] = f[1];
        } else if (!agOn) {
            autoGain.active = false;
        } else {
            AutoGain& ag = autoGain;
            if (!ag.active) {
                ag.active = true;
                ag.accepted = ag.count = 0;
                ag.inSum = ag.outSum = ag.inTotal = ag.outTotal = 0.0;
                ag.ClearStates();
            }
            if (ag.accepted < ag.target) {
                if (n == 2) {
                    double iL, iR, oL, oR;
                    KWeightPair(ag.stage1, ag.stage2, ag.states[0], ag.states[2], dry[0], dry[1], iL, iR);
                    KWeightPair(ag.stage1, ag.stage2, ag.states[1], ag.states[3], f[0], f[1], oL, oR);
                    ag.inSum += iL * iL;
                    ag.outSum += oL * oL;
                    ag.inSum += iR * iR;
                    ag.outSum += oR * oR;
                } else {
                    const double yi = KWeight(ag.stage1, ag.stage2, ag.states[0], dry[0]);
                    const double yo = KWeight(ag.stage1, ag.stage2, ag.states[1], f[0]);
                    ag.inSum += yi * yi;
                    ag.outSum += yo * yo;
                }
                if (++ag.count >= ag.period) {
                    const double inS = ag.inSum, outS = ag.outSum;
                    ag.count = 0;
                    ag.inSum = ag.outSum = 0.0;
                    if (chunkSoloBand.load(std::memory_order_relaxed) == -1) ag.CloseBlock(inS, outS);
                }
            }
        }

        if (n == 2) {
            const float w = widthSteady ? widthT : width.Next(widthT);
            if (w != 1.0f || monoBassOn) {
                const float mid = (f[0] + f[1]) * 0.5f;
                float side = w * (f[0] - f[1]) * 0.5f;
                if (monoBassOn) side = monoBass.Process(side, monoBassCoefs);
                f[0] = mid + side;
                f[1] = mid - side;
            }
        }

        float fg = faderT;
        if (!outSteady) {
            fg = faderGain.Next(faderT);
            if (faderT == 0.0f && fg < 1e-5f) fg = faderGain.value = 0.0f;
        }
        const float g = fg * orderFade;

        if (n == 2) {
            const float pl = outSteady ? panLT : panGainL.Next(panLT);
            const float pr = outSteady ? panRT : panGainR.Next(panRT);
            f[0] = f[0] * pl * g;
            f[1] = f[1] * pr * g;
        } else {
            f[0] *= g;
        }

        if (haveDry) {
            const float bm = bypassSteady ? bypassT : bypassMix.Next(bypassT);
            const int r = (bypassPos - bypassD) & (kBypassRing - 1);
            for (int c = 0; c < n; ++c) {
                float* ring = bypassDry[c].data();
                ring[bypassPos] = dry[c];
                const float dv = ring[r];
                // Full bypass is the delayed input itself, not a blend near it.
                if (bm >= 1.0f)
                    f[c] = dv;
                else if (bm > 1e-6f)
                    f[c] += (dv - f[c]) * bm;
            }
            bypassPos = (bypassPos + 1) & (kBypassRing - 1);
        }

        if (!meterAfter) {
            outMeter.Tick(f, n);
            if (n == 2) {
                corrLR = d * corrLR + (1.0f - d) * f[0] * f[1];
                corrLL = d * corrLL + (1.0f - d) * f[0] * f[0];
                corrRR = d * corrRR + (1.0f - d) * f[1] * f[1];
            }
        }
    };
    if (blockChain) {
        // Trim and phase settled and the desk's frame work all in its block call: the
        // front is the input, made finite, times one gain (the chain leaves the
        // sidechain frame behind itself).
        const bool frontSteady =
            inSteady && consoleT == consoleModel && consoleFade >= 1.0f &&
            (consoleBlock || (console.model == kConsoleClean && consoleModel != kConsoleStudio));
        int i0 = 0;
        if (frontSteady) {
            const float gin = trimT * phaseT;
            i0 = SteadyFront(out0, out1, dryRun[0], dryRun[1], inRun[0], inRun[1], frames, gin);
            for (; i0 < frames; ++i0) {
                const float d0 = std::isfinite(out0[i0]) ? out0[i0] : 0.0f;
                const float d1 = std::isfinite(out1[i0]) ? out1[i0] : 0.0f;
                dryRun[0][i0] = d0;
                dryRun[1][i0] = d1;
                out0[i0] = inRun[0][i0] = d0 * gin;
                out1[i0] = inRun[1][i0] = d1 * gin;
            }
        }
        for (int i = i0; i < frames; ++i) {
            float dry[2], f[2];
            front(i, dry, f);
            dryRun[0][i] = dry[0];
            dryRun[1][i] = dry[1];
            out0[i] = f[0];
            out1[i] = f[1];
        }
        if (consoleBlock) {
            console.inGain = driveT;
            console.outGain = driveT < 0.001f ? 999.99994f : 1.0f / driveT;
            console.Run(out0, out1, frames, consoleModel == kConsoleStudio ? &studio : nullptr);
        }
        RunChainBlock(out0, out1, frames, sidechain, scStereo);
        // The chain exit in passes over the chunk, each stage as the frame loop has it.
        bad |= ChainExit(out0, out1, frames);
        if (agOn)
            autoGain.RunStereo(dryRun[0], dryRun[1], out0, out1, frames, chunkSoloBand);
        else
            autoGain.active = false;
        if (!widthSteady || widthT != 1.0f || monoBassOn) {
            for (int i = 0; i < frames; ++i) {
                const float w = widthSteady ? widthT : width.Next(widthT);
                if (w != 1.0f || monoBassOn) {
                    const float mid = (out0[i] + out1[i]) * 0.5f;
                    float side = w * (out0[i] - out1[i]) * 0.5f;
                    if (monoBassOn) side = monoBass.Process(side, monoBassCoefs);
                    out0[i] = mid + side;
                    out1[i] = mid - side;
                }
            }
        }
        if (outSteady) {
            SteadyOut(out0, out1, frames, panLT, panRT, faderT * orderFade);
        } else {
            for (int i = 0; i < frames; ++i) {
                float fg = faderGain.Next(faderT);
                if (faderT == 0.0f && fg < 1e-5f) fg = faderGain.value = 0.0f;
                const float g = fg * orderFade;
                const float pl = panGainL.Next(panLT);
                const float pr = panGainR.Next(panRT);
                out0[i] = out0[i] * pl * g;
                out1[i] = out1[i] * pr * g;
            }
        }
        if (haveDry && bypassSteady && bypassT == 0.0f) {
            // Nothing is read back: the chunk's dry frames go into the ring as they are.
            for (int i = 0; i < frames;) {
                const int len = std::min(frames - i, kBypassRing - bypassPos);
                std::memcpy(bypassDry[0].data() + bypassPos, dryRun[0] + i, (size_t)len * sizeof(float));
                std::memcpy(bypassDry[1].data() + bypassPos, dryRun[1] + i, (size_t)len * sizeof(float));
                bypassPos = (bypassPos + len) & (kBypassRing - 1);
                i += len;
            }
        } else if (haveDry) {
            float* ring0 = bypassDry[0].data();
            float* ring1 = bypassDry[1].data();
            for (int i = 0; i < frames; ++i) {
                const float bm = bypassSteady ? bypassT : bypassMix.Next(bypassT);
                const int rd = (bypassPos - bypassD) & (kBypassRing - 1);
                ring0[bypassPos] = dryRun[0][i];
                ring1[bypassPos] = dryRun[1][i];
                const float dv0 = ring0[rd], dv1 = ring1[rd];
                // Full bypass is the delayed input itself, not a blend near it.
                if (bm >= 1.0f) {
                    out0[i] = dv0;
                    out1[i] = dv1;
                } else if (bm > 1e-6f) {
                    out0[i] += (dv0 - out0[i]) * bm;
                    out1[i] += (dv1 - out1[i]) * bm;
                }
                bypassPos = (bypassPos + 1) & (kBypassRing - 1);
            }
        }
    } else {
        for (int i = 0; i < frames; ++i) {
            float dry[2], f[2];
            front(i, dry, f);
            ChainStep(f);
            back(i, dry, f);
            out0[i] = f[0];
            if (n > 1) out1[i] = f[1];
        }
    }
    if (agAfter && !blockChain) AutoGainRun(frames);
    if (meterAfter && frames > 0) {
        RunTail(inRun[0], inRun[1], out0, out1, frames);
    }

    EndOfChunk(bad);
}

template void Strip::Process<float>(float**, int, const float* const*, int);

}  // namespace chstrip
