// End of chunk: recovery from non-finite states, denormal guard, meters, readouts
// and the learned make-up hand-off.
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

// Closes each chunk: deferred equalizer, gate and slot work is settled first, then the rack lock
// is released, non-finite states are reset, tiny filter residues are flushed, and meters and
// readouts are filled from the module states. Resets come before the readouts, so those show the
// recovered state. The flag passed in says that an output frame was non-finite; it forces the
// resets even where each state looks finite.
void Strip::RecoverNonFinite(bool bad) {
    UnshareSlots();
    // Reset whatever holds a non-finite state; an unexplained non-finite
    // output resets the whole chain.
    const bool side = sideTouched || msActive;
    for (int id = 0; id < kNumModules; ++id) {
        if (bad || (Ran(id) && !ModuleFinite(id, false))) ResetModule(id, false);
        if (id != kModLowReso && (bad || (side && !ModuleFinite(id, true)))) ResetModule(id, true);
    }
    // Console and studio filters reset together, whichever of them failed.
    if (bad || !console.Finite() || !studio.cut[0].Finite() || !studio.cut[1].Finite() ||
        !std::isfinite(studio.onePole[0]) || !std::isfinite(studio.onePole[1])) {
        console.Reset();
        studio.Clear();
    }
    for (KeyFilter& k : keys) {
        bool ok = true;
        for (int c = 0; c < 2; ++c)
            ok = ok && k.highPassState[c].Finite() && k.lowPassState[c].Finite() && k.bellState[c].Finite();
        if (bad || !ok) {
            ClearKeyPassStates(k);
            k.bellState[0] = k.bellState[1] = Svf{};
        }
    }
    // The buffer is not scanned, so only a bad output frame clears it; non-finite samples left
    // there could come out again later.
    if (bad) std::memset(lookahead, 0, sizeof lookahead);
    for (int slot = 0; slot < 2; ++slot) {
        SlotMatch& m = slotMatch[slot];
        // Judged by its own values alone: a bad frame elsewhere keeps the learned match gain.
        bool ok = std::isfinite(m.drySum) && std::isfinite(m.wetSum) && std::isfinite(m.matchGain);
        for (auto& row : m.states)
            for (double v : row) ok = ok && std::isfinite(v);
        if (!ok) {
            for (auto& row : m.states)
                for (double& v : row) v = 0.0;
            m.drySum = m.wetSum = 0.0;
            m.matchGain = m.matchGainTarget = 1.0f;
            m.matchGainStep = 0.0f;
            slotKSame[slot] = true;
        }
    }
}

void Strip::EndOfChunk(bool bad) {
    FlushEqDefer();
    FlushGateDefer();
    FlushSlotPend();
    slotsDeferOk = false;
    // Process only tries the lock, and unlocking a mutex that was not acquired is undefined.
    if (rack.lockTaken) rack.mutex.unlock();
    rack.lockTaken = false;

    RecoverNonFinite(bad);

    // What did not run this chunk kept the states its last flush left: flushed again
    // they would not change.
    if (Ran(kModFilter)) {
        // A set bit marks a stage idle since the chunk began: with the value 2, only the high-pass
        // is flushed.
        if (!(filterStagesIdle & 1u)) filter.highPass.Flush();
        if (!(filterStagesIdle & 2u)) filter.lowPass.Flush();
    }
    for (int c = 0; c < 2; ++c) {
        studio.cut[c].Flush();
        if (Abs(studio.onePole[c]) < 1e-15f) studio.onePole[c] = 0.0f;
    }
    if (Ran(kModDeEsser)) deEsser.Flush();
    for (KeyFilter& k : keys) FlushKeyPassStates(k);
    eq.Flush();
    if (msActive) {
        sideFilter.Flush();
        sideEq.Flush();
        sideDeEsser.Flush();
    }

    inMeter.Publish();
    outMeter.Publish();
    compMeter.Publish();

    StripReadouts& r = readouts;
    r.compGrDb = comp.currentGr;
    r.compLevelDb = comp.levelDb;
    r.compMakeUpDb = comp.makeUpDb;
    r.gateGainDb = gate.gainDb;
    r.gateLevelDb = gate.levelDb;
    r.learnRemaining = (comp.learnState == 1 && comp.learnRemaining > 0.0f) ? comp.learnRemaining : 0.0f;
    // 30 accepted of 120 gives 0.25; the floor of 1 prevents division by zero.
    r.autoGainProgress = autoGain.active
                             ? std::min((float)autoGain.accepted / (float)std::max(autoGain.target, 1), 1.0f)
                             : 0.0f;
    r.autoGainDb = autoGain.resultDb;
    r.autoGainCount = autoGain.resultCount;
    r.gateOpen = gate.open;
    if (channels < 2) {
        r.correlation = 1.0f;
    } else {
        const float den = std::sqrt(corrLL * corrRR);
        // Near silence counts as fully correlated. With LL 0.04, RR 0.01 and LR 0.01, den is 0.02
        // and the result 0.5.
        r.correlation = den < 1e-9f ? 1.0f : Clamp(corrLR / den, -1.0f, 1.0f);
    }
    const SwitchFade& ss = switches[kModSat];
    // Still reported during the fade-out. Peaks of 0.5 in and 0.25 out read about 6 dB; a louder
    // output reads 0.
    if ((ss.on || ss.gain > 0.0f) && satInPeak > 1e-6f && satOutPeak > 1e-6f)
        r.satReductionDb = std::max(0.0f, 20.0f * std::log10(satInPeak / satOutPeak));
    else
        r.satReductionDb = 0.0f;
    const SwitchFade& ds = switches[kModDeEsser];
    if (ds.on || ds.gain > 0.0f) {
        r.dsBand1ReductionDb = deEsser.band[0].reductionDb;
        r.dsBand2ReductionDb = deEsser.band[1].reductionDb;
    } else {
        r.dsBand1ReductionDb = r.dsBand2ReductionDb = 0.0f;
    }
    r.dsReductionDb = r.dsBand1ReductionDb + r.dsBand2ReductionDb;
    r.dsBand1LevelDb = Db(r.dsBand1LevelMax);
    r.dsBand2LevelDb = Db(r.dsBand2LevelMax);
    // Cleared only after the conversion above, so the next chunk's maximum starts afresh.
    r.dsBand1LevelMax = r.dsBand2LevelMax = 0.0f;
    r.learnState = (On(params, p::CompAutoMakeUp) && comp.settings.mkMode == 0) ? comp.learnState : 0;
    slotMatchDb[0] = slotMatch[0].matchDb;
    slotMatchDb[1] = slotMatch[1].matchDb;

    // Never waits: if the flag is already held, the versions still differ and the next chunk tries
    // again. The release store makes the copy visible to whoever acquires the flag next.
    if (comp.learnVersion != learnOutVersion && !learnOutBusy.exchange(true, std::memory_order_acquire)) {
        learnOut = comp.held;
        learnOutVersion = comp.learnVersion;
        learnOutBusy.store(false, std::memory_order_release);
    }
}

}  // namespace chstrip
