// Test-only view of Strip's stage state, for tests that check a stage's
// internals where the public feeds do not show them.
#pragma once

#include "dsp/Strip.h"

namespace chstrip {

// Each member is a reference bound to the strip's own field, so a probe made once keeps showing
// current values after later processing, and writing through it changes the strip itself. The
// strip must outlive the probe.
struct StripProbe {
    // Takes a non-const strip because the members are non-const references, which could not bind
    // to the fields of a const one.
    explicit StripProbe(Strip& s)
        : lookaheadDelay(s.lookaheadDelay),
          scFrame(s.scFrame),
          scPresentFrame(s.scPresentFrame),
          noSidechain(s.noSidechain),
          trimGain(s.trimGain),
          filter(s.filter),
          comp(s.comp),
          gate(s.gate),
          switches(s.switches),
          sideFilter(s.sideFilter),
          sideComp(s.sideComp),
          sideSwitches(s.sideSwitches),
          msActive(s.msActive),
          order(s.order),
          pendingOrder(s.pendingOrder),
          orderFade(s.orderFade),
          orderFadeStep(s.orderFadeStep),
          learnOutVersion(s.learnOutVersion),
          slotMatch(s.slotMatch),
          faderGain(s.faderGain),
          bypassMix(s.bypassMix),
          consoleModel(s.consoleModel),
          consoleFade(s.consoleFade),
          studioOnePoleG(s.studio.g),
          autoGain(s.autoGain),
          deEsser(s.deEsser),
          plainPath(s.plainPath) {}

    int& lookaheadDelay;
    // A reference to the whole array, not a pointer: the length stays part of the type, so a
    // different length in Strip stops the build here.
    float (&scFrame)[2];
    bool& scPresentFrame;
    Relaxed<bool>& noSidechain;
    Smoother& trimGain;
    FilterModule& filter;
    Compressor& comp;
    Gate& gate;
    SwitchFade (&switches)[kNumModules];
    FilterModule& sideFilter;
    Compressor& sideComp;
    SwitchFade (&sideSwitches)[kNumModules];
    bool& msActive;
    std::array<int, kNumModules>& order;
    // Has the same type as order, so a test can compare the two whole with ==.
    std::array<int, kNumModules>& pendingOrder;
    float& orderFade;
    float& orderFadeStep;
    int& learnOutVersion;
    SlotMatch (&slotMatch)[2];
    Smoother& faderGain;
    Smoother& bypassMix;
    int& consoleModel;
    float& consoleFade;
    // Bound one level deeper than the others, to a field inside the strip's studio member.
    float& studioOnePoleG;
    AutoGain& autoGain;
    DeEsser& deEsser;
    bool& plainPath;
};

}  // namespace chstrip
