// The two hosted plug-in slots in the chain and their loudness match.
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

// The largest sample a hosted plug-in may hand back (+60 dBFS).
constexpr float kHostedPeak = 1000.0f;

}  // namespace

void Strip::UnshareSlots() {
    if (!slotKShared) return;
    slotKShared = false;
    for (int k = 0; k < 4; ++k) {
        slotMatch[1].states[0][k] = slotMatch[0].states[0][k];
        slotMatch[1].states[2][k] = slotMatch[0].states[2][k];
    }
}

bool Strip::ShareSlots() {
    if (slotKShared) return true;
    if (!slotKSame[0] || !slotKSame[1]) return false;
    const SlotMatch& a = slotMatch[0];
    const SlotMatch& b = slotMatch[1];
    for (int k = 0; k < 4; ++k)
        if (a.states[0][k] != b.states[0][k] || a.states[2][k] != b.states[2][k]) return false;
    slotKShared = true;
    return true;
}

void Strip::RunPlug(float* frame, int n, int slot) {
    FlushSlotPend();
    slotsDeferOk = false;
    UnshareSlots();
    RunPlugImpl(frame, n, slot);
}

// Unity gain and a full, steady fade: each slot hands on x + 0, and the pair
// only adds to its loudness sums.
bool Strip::SlotsDeferrable() {
    if (!slotsPass || channels != 2) return false;
    const SlotMatch& m0 = slotMatch[0];
    const SlotMatch& m1 = slotMatch[1];
    const SwitchFade& sw0 = switches[kModPlugin];
    const SwitchFade& sw1 = switches[kModPlugin2];
    return m0.matchGain == 1.0f && m0.matchGainStep == 0.0f && m1.matchGain == 1.0f &&
           m1.matchGainStep == 0.0f && sw0.on && sw0.gain == 1.0f && sw1.on && sw1.gain == 1.0f &&
           ShareSlots();
}

bool Strip::SlotsLive() {
    if (!slotsPass || !rack.lockTaken || channels != 2) return false;
    const SwitchFade& sw0 = switches[kModPlugin];
    const SwitchFade& sw1 = switches[kModPlugin2];
    return sw0.on && sw0.gain >= 1.0f && sw1.on && sw1.gain >= 1.0f && ShareSlots();
}

// Same arithmetic per lane as the frame-by-frame pair, states kept in registers.
void Strip::FlushSlotPend() {
    const int count = slotPendCount;
    if (count == 0) return;
    slotPendCount = 0;
    if (slotPendLive) {
        slotPendLive = false;
        const float* f = &slotPend[0][0];
        const auto run = [&](auto plain) {
            LiveSlots<decltype(plain)::value> job(*this);
            job.RunAll(f, count);
            job.Store();
        };
        if (kweight::PlainHighPass(slotMatch[0].stage2))
            run(std::true_type{});
        else
            run(std::false_type{});
        return;
    }
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    KWeightPairSumRun(m0.stage1, m0.stage2, m0.states[0], m0.states[2], slotPend[0], count, m0.drySum,
                      m0.wetSum, m1.drySum, m1.wetSum);
}

// Slot 0 then slot 1, adjacent in the chain. While neither runs a block and
// slot 0 hands on exactly what it got, both filter the same frame from the
// same states: one K-weighting serves both. A block end, or any difference,
// goes the long way.
inline __attribute__((always_inline)) bool Strip::PlugPairDeferred(float* frame) {
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    if (!(slotsDeferOk && m0.count + 1 < m0.period && m1.count + 1 < m1.period)) return false;
    QueuePassed(frame, frame + 1, 1);
    return true;
}

// n frames through both settled slots (n no more than the queue's room and
// the frames to either slot's block end): queued for the shared K-weighting.
inline __attribute__((always_inline)) void Strip::QueuePassed(float* l, float* r, int n) {
    float(*pend)[2] = slotPend + slotPendCount;
    for (int k = 0; k < n; ++k) {
        float x0 = l[k], x1 = r[k];
        if (!std::isfinite(x0)) x0 = 0.0f;
        if (!std::isfinite(x1)) x1 = 0.0f;
        pend[k][0] = x0;
        pend[k][1] = x1;
        // x·1 − x is +0, and x + 0 turns −0 into +0 as the slots do.
        l[k] = x0 + 0.0f;
        r[k] = x1 + 0.0f;
    }
    slotPendCount += n;
    if (slotPendCount == kSlotPend) FlushSlotPend();
    slotMatch[0].count += n;
    slotMatch[1].count += n;
}

// RunPlugPair over a stereo stretch: the frames that would wait for the
// shared K-weighting are queued as a run, up to the next slot block end.
void Strip::RunPlugPairBlock(float* l, float* r, int frames) {
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    if (slotsLive) {
        // Every frame leaves as x + 0; the measure follows in the chunk's last pass.
        for (int i = 0; i < frames;) {
            // A full queue waits for more frames before it is taken: at a chunk's
            // end the last pass takes it with the meters.
            if (!slotPendLive || slotPendCount == kSlotPend) FlushSlotPend();
            slotPendLive = true;
            const int span = std::min(frames - i, kSlotPend - slotPendCount);
            float(*pend)[2] = slotPend + slotPendCount;
            int k = 0;
#if ZV_SSE2
            const __m128 zero = _mm_setzero_ps();
            for (; k + 4 <= span; k += 4) {
                const __m128 a = Finite4(_mm_loadu_ps(l + i + k)), b = Finite4(_mm_loadu_ps(r + i + k));
                _mm_storeu_ps(&pend[k][0], _mm_unpacklo_ps(a, b));
                _mm_storeu_ps(&pend[k + 2][0], _mm_unpackhi_ps(a, b));
                _mm_storeu_ps(l + i + k, _mm_add_ps(a, zero));
                _mm_storeu_ps(r + i + k, _mm_add_ps(b, zero));
            }
#endif
            for (; k < span; ++k) {
                float x0 = l[i + k], x1 = r[i + k];
                if (!std::isfinite(x0)) x0 = 0.0f;
                if (!std::isfinite(x1)) x1 = 0.0f;
                pend[k][0] = x0;
                pend[k][1] = x1;
                l[i + k] = x0 + 0.0f;
                r[i + k] = x1 + 0.0f;
            }
            slotPendCount += span;
            i += span;
        }
        return;
    }
    if (slotPendLive) FlushSlotPend();
    for (int i = 0; i < frames;) {
        if (!(slotsDeferOk && m0.count + 1 < m0.period && m1.count + 1 < m1.period)) {
            float f[2] = {l[i], r[i]};
            RunPlugPair(f, 2);
            l[i] = f[0];
            r[i] = f[1];
            ++i;
            continue;
        }
        const int span = std::min(
            {frames - i, m0.period - 1 - m0.count, m1.period - 1 - m1.count, kSlotPend - slotPendCount});
        QueuePassed(l + i, r + i, span);
        i += span;
    }
}

void Strip::RunPlugPair(float* frame, int n) {
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    if (slotPendLive) FlushSlotPend();
    if (PlugPairDeferred(frame)) return;
    if (!slotsPass || m0.count + 1 >= m0.period || m1.count + 1 >= m1.period || !ShareSlots()) {
        RunPlug(frame, n, 0);
        RunPlug(frame, n, 1);
        slotsDeferOk = SlotsDeferrable();
        return;
    }
    float x0 = frame[0], x1 = n > 1 ? frame[1] : frame[0];
    if (!std::isfinite(x0)) x0 = 0.0f;
    if (!std::isfinite(x1)) x1 = 0.0f;
    SwitchFade& sw0 = switches[kModPlugin];
    SwitchFade& sw1 = switches[kModPlugin2];
    // Slot 0's output, as it will be: no block end, so gain and fade are known.
    const float g0 = m0.matchGain + m0.matchGainStep;
    const float f0 = sw0.Next();
    const float o0 = x0 + (x0 * g0 - x0) * f0;
    const float o1 = x1 + (x1 * g0 - x1) * f0;
    float y0 = o0, y1 = o1;
    if (n == 1) y0 = y1 = (o0 + o1) * 0.5f;
    if (!std::isfinite(y0)) y0 = 0.0f;
    if (!std::isfinite(y1)) y1 = 0.0f;
    if (y0 != x0 || y1 != x1) {
        RunPlug(frame, n, 0);
        RunPlug(frame, n, 1);
        slotsDeferOk = SlotsDeferrable();
        return;
    }
    double yL, yR;
    KWeightPair(m0.stage1, m0.stage2, m0.states[0], m0.states[2], x0, x1, yL, yR);
    const double sL = yL * yL, sR = yR * yR;
    m0.drySum += sL;
    m0.drySum += sR;
    m0.wetSum += sL;
    m0.wetSum += sR;
    m1.drySum += sL;
    m1.drySum += sR;
    m1.wetSum += sL;
    m1.wetSum += sR;
    ++m0.count;
    ++m1.count;
    m0.matchGain = g0;
    sw0.gain = f0;
    m1.matchGain += m1.matchGainStep;
    const float f1 = sw1.Next();
    sw1.gain = f1;
    const float p0 = y0 + (y0 * m1.matchGain - y0) * f1;
    const float p1 = y1 + (y1 * m1.matchGain - y1) * f1;
    if (n > 1) {
        frame[0] = p0;
        frame[1] = p1;
    } else {
        frame[0] = (p0 + p1) * 0.5f;
    }
}

void Strip::CloseSlotBlock(int slot, bool off) {
    SlotMatch& m = slotMatch[slot];
    const SwitchFade& sw = switches[slot == 0 ? kModPlugin : kModPlugin2];
    const double ds = m.drySum, ws = m.wetSum;
    m.count = 0;
    m.drySum = m.wetSum = 0.0;
    const double md = ds / m.period;
    if (!off && md > 0.0 && AboveLoudnessGate(md)) {
        const double mw = ws / m.period;
        m.dryTotal += md - m.dryBlocks[m.ringIndex];
        m.wetTotal += mw - m.wetBlocks[m.ringIndex];
        m.dryBlocks[m.ringIndex] = md;
        m.wetBlocks[m.ringIndex] = mw;
        m.ringIndex = (m.ringIndex + 1) % 300;
        if (++m.ringCount >= 300) {
            // Plain sums now and then keep rounding from piling up.
            m.ringCount = 0;
            double dt = 0.0, wt = 0.0;
            for (int i = 0; i < 300; ++i) {
                dt += m.dryBlocks[i];
                wt += m.wetBlocks[i];
            }
            m.dryTotal = dt;
            m.wetTotal = wt;
        }
    }
    const int matchParam = slot == 0 ? p::PluginLoudnessMatch : p::Plugin2LoudnessMatch;
    if (On(params, matchParam) && (sw.on || sw.gain > 0.0f)) {
        float target = 0.0f;
        if (m.dryTotal > 1e-7 && m.wetTotal > 1e-7)
            target = Clamp(static_cast<float>(10.0 * std::log10(m.dryTotal / m.wetTotal)), -24.0f, 24.0f);
        m.matchDb += (target - m.matchDb) * m.matchCoef;
    } else {
        m.matchDb = 0.0f;
    }
    m.matchGainTarget = slotGainMemo[slot](m.matchDb / 20.0);
    m.matchGainStep = (m.matchGainTarget - m.matchGain) / (float)m.period;
}

void Strip::RunPlugImpl(float* frame, int n, int slot) {
    SwitchFade& sw = switches[slot == 0 ? kModPlugin : kModPlugin2];
    const bool off = !sw.on && sw.gain <= 0.0f;
    // The slot's rings and loudness filters outlive a chunk: keep them finite.
    float x0 = frame[0], x1 = n > 1 ? frame[1] : frame[0];
    if (!std::isfinite(x0)) x0 = 0.0f;
    if (!std::isfinite(x1)) x1 = 0.0f;
    float dry[2] = {x0, x1};
    float wet[2] = {x0, x1};
    pc::PlugRack::SlotBuffers& b = rack.buffers[slot];
    if (rack.lockTaken && b.delay != 0 && (int)b.dryL.size() == b.dryMask + 1 &&
        (int)b.inL.size() == pc::PlugRack::kBlock) {
        b.dryL[b.dryPos] = x0;
        b.dryR[b.dryPos] = x1;
        const int r = (b.dryPos - b.delay) & b.dryMask;
        dry[0] = b.dryL[r];
        dry[1] = b.dryR[r];
        b.dryPos = (b.dryPos + 1) & b.dryMask;

        b.inL[b.fifoPos] = x0;
        b.inR[b.fifoPos] = x1;
        wet[0] = b.outL[b.fifoPos];
        wet[1] = b.outR[b.fifoPos];
        if (++b.fifoPos >= pc::PlugRack::kBlock) {
            b.fifoPos = 0;
            std::copy(b.inL.begin(), b.inL.end(), b.outL.begin());
            std::copy(b.inR.begin(), b.inR.end(), b.outR.begin());
            auto& s = rack.slots[slot];
            pc::HostedPlugin* plug = s.plugin.get();
            if (off || s.bypass.load(std::memory_order_relaxed) || !plug) {
                // A negative latency counts as none: it cannot be reproduced.
                int lat = plug ? plug->Latency() : 0;
                const int size = (int)b.bypL.size();
                lat = std::min(std::max(lat, 0), size - 1);
                if (lat > 0) {
                    for (int i = 0; i < pc::PlugRack::kBlock; ++i) {
                        b.bypL[b.bypPos] = b.outL[i];
                        b.bypR[b.bypPos] = b.outR[i];
                        int rp = b.bypPos - lat;
                        if (rp < 0) rp += size;
                        b.outL[i] = b.bypL[rp];
                        b.outR[i] = b.bypR[rp];
                        if (++b.bypPos >= size) b.bypPos = 0;
                    }
                }
            } else {
                float* ch[2] = {b.outL.data(), b.outR.data()};
                plug->Process(ch, 2, pc::PlugRack::kBlock, b.transport);
                // What a hosted plug-in hands back must not poison the chain: a sample
                // beyond +60 dBFS counts as broken, like NaN, before fades or sums see it.
                for (int i = 0; i < pc::PlugRack::kBlock; ++i) {
                    if (!(std::fabs(b.outL[i]) <= kHostedPeak)) b.outL[i] = 0.0f;
                    if (!(std::fabs(b.outR[i]) <= kHostedPeak)) b.outR[i] = 0.0f;
                }
            }
            b.transport.samplePosition += pc::PlugRack::kBlock;
            if (b.transport.tempo > 0.0)
                b.transport.ppqPosition +=
                    (pc::PlugRack::kBlock / rack.sampleRate) * b.transport.tempo / 60.0;
        }
    }

    SlotMatch& m = slotMatch[slot];
    double ydL, ydR, ywL, ywR;
    if (!plainPath && slotKSame[slot] && dry[0] == wet[0] && dry[1] == wet[1]) {
        // Equal inputs on equal states: the wet filters would repeat the dry ones,
        // so their states stay implied until the signals part.
        KWeightPair(m.stage1, m.stage2, m.states[0], m.states[2], dry[0], dry[1], ydL, ydR);
        ywL = ydL;
        ywR = ydR;
    } else {
        if (slotKSame[slot]) {
            for (int k = 0; k < 4; ++k) {
                m.states[1][k] = m.states[0][k];
                m.states[3][k] = m.states[2][k];
            }
        }
        KWeightPair(m.stage1, m.stage2, m.states[0], m.states[2], dry[0], dry[1], ydL, ydR);
        KWeightPair(m.stage1, m.stage2, m.states[1], m.states[3], wet[0], wet[1], ywL, ywR);
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && m.states[0][k] == m.states[1][k] && m.states[2][k] == m.states[3][k];
        slotKSame[slot] = same;
    }
    m.drySum += ydL * ydL;
    m.drySum += ydR * ydR;
    m.wetSum += ywL * ywL;
    m.wetSum += ywR * ywR;
    if (++m.count >= m.period) CloseSlotBlock(slot, off);
    m.matchGain += m.matchGainStep;

    const float f = sw.Next();
    sw.gain = f;
    // An empty slot passes its input as it is: a correction learnt for a plug-in
    // that has gone must not change the level.
    const float g = rack.lockTaken && b.delay == 0 ? 1.0f : m.matchGain;
    const float o0 = dry[0] + (wet[0] * g - dry[0]) * f;
    const float o1 = dry[1] + (wet[1] * g - dry[1]) * f;
    if (n > 1) {
        frame[0] = o0;
        frame[1] = o1;
    } else {
        frame[0] = (o0 + o1) * 0.5f;
    }
}

}  // namespace chstrip
