// Strip set-up: construction, preparation and parameter application.
#include "dsp/Strip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/DenormalGuard.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/StripShared.h"
#include "dsp/Variance.h"

namespace chstrip {

// order and pendingOrder start equal, so no change of order is waiting before the first Prepare.
Strip::Strip() : params(DefaultParams()), order(FullOrder(0, 0, 5, 5, 2, 7)), pendingOrder(order) {}

// Rounds to the nearest sample, so 5 ms at 48000 is 240. The result stays within 0..kLookahead -
// 1, and a non-finite time or rate gives no delay.
int Strip::LookaheadFrames(float ms, double rate) {
    if (!std::isfinite(ms) || !std::isfinite(rate)) return 0;
    const long d = std::lround(ms * 0.001 * rate);
    return (int)std::max(0L, std::min(d, (long)kLookahead - 1));
}

// A strip that goes away while soloed must give back its count, or the remaining strips would stay
// muted.
Strip::~Strip() {
    if (soloCounted) {
        soloCounted = false;
        SoloBus::Get().count.fetch_sub(1);
    }
}

// Tells whether a module should be running. In the main set a soloed EQ band keeps the EQ wanted
// even when its switch is off; the side set ignores the solo.
bool Strip::ModuleWanted(int id, const ParamArray& p, bool expert, bool side) const {
    if (id < 0 || id >= kNumModules) return false;
    const bool on = On(p, kModuleOnParams[id]);
    if (id == kModEq) return on || (!side && EqSoloBand() >= 0);
    // The slots and low reso are expert modules.
    if (id == kModPlugin || id == kModLowReso || id == kModPlugin2) return expert && on;
    return on;
}

// WithModuleId turns the runtime id into a compile-time constant, so that ModuleOf can pick the
// module's type and low reso can take a branch of its own.
void Strip::ResetModule(int id, bool side) {
    WithModuleId(id, [&](auto k) {
        constexpr int kId = decltype(k)::value;
        if constexpr (kId == kModLowReso) {
            if (side) return;  // the side set has none
            lowReso.Reset();
            // A glide cannot leave NaN by itself, so a mix that is still non-finite after the
            // reset restarts at its target.
            if (!std::isfinite(lowReso.mix)) lowReso.mix = lowReso.targetMix;
        } else {
            ModuleOf<kId>(side).Reset();
            // The saturation peaks follow the main set, so resetting the side module must not wipe
            // them.
            if (kId == kModSat && !side) satInPeak = satOutPeak = 0.0f;
        }
    });
}

// Low reso has no side instance and counts as finite there. An id that WithModuleId does not
// dispatch also leaves the result true.
bool Strip::ModuleFinite(int id, bool side) {
    bool finite = true;
    WithModuleId(id, [&](auto k) {
        constexpr int kId = decltype(k)::value;
        if constexpr (kId == kModLowReso)
            finite = side || lowReso.Finite();
        else
            finite = ModuleOf<kId>(side).Finite();
    });
    return finite;
}

void Strip::SwitchSet(const ParamArray& setParams, bool expert, bool side) {
    SwitchFade* sws = side ? sideSwitches : switches;
    for (int id = 0; id < kNumModules; ++id) {
        // The slots and low reso follow the main parameters in either set.
        const bool want = ModuleWanted(id, id >= kModPlugin ? params : setParams, expert, side);
        SwitchFade& s = sws[id];
        // Switching off lowers the flag and leaves the gain where it is. A module switched on
        // again with gain left therefore keeps its state, since clearing it while it is still
        // heard would make a jump.
        if (!want) {
            s.on = false;
        } else if (!s.on) {
            // A module that starts from silence starts from cleared states.
            if (s.gain <= 0.0f) ResetModule(id, side);
            s.on = true;
        }
    }
}

// Hands a held learn result to the compressor without waiting. learnOutBusy serves as a try-lock:
// if it is taken, the pending flag stays set and the next Prepare or SetParams tries again. The
// flag is dropped after both copies of learnIn are made, and the releasing store comes last, so
// whoever takes the lock next sees learnOut complete.
void Strip::TryInstallLearnIn() {
    if (!learnInPending.load(std::memory_order_acquire)) return;
    if (learnOutBusy.exchange(true, std::memory_order_acquire)) return;
    comp.InstallHeld(learnIn);
    learnOut = learnIn;
    learnOutVersion = comp.learnVersion;
    learnInPending.exchange(false, std::memory_order_acq_rel);
    learnOutBusy.store(false, std::memory_order_release);
}

// Prepares the modules, rings and smoothers for a rate and puts each glide on its target, so
// playback starts without a fade. rate and options.expert have to be set first, because the key
// filters read the one and the compressor and variance settings the other.
void Strip::Prepare(double sampleRate, int ch) {
    // A rate the host never passes must still give finite coefficients.
    const double r = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
    rate = r;
    // A count of 0 becomes mono and 6 becomes stereo.
    const int n = Clamp(ch, 1, 2);
    channels = n;
    publishedChannels = n;
    const bool expert = On(params, p::ExpertMode);
    options.expert = expert;

    FilterSettings fs = MakeFilterSettings(params, expert);
    ApplyFilterVariance(fs, options);
    filter.Prepare(r, fs);

    TryInstallLearnIn();
    comp.Prepare(r, MakeCompSettings(params, options));

    gate.Prepare(r, MakeGateSettings(params, expert));

    EqSettings es = MakeEqSettings(params, expert, EqSoloBand());
    ApplyEqVariance(es, options);
    eq.Prepare(r, es);

    // Switches start where the settings put them, with no fade under way.
    const auto snapSwitches = [&](SwitchFade* sw, const ParamArray& p, bool side) {
        for (int id = 0; id < kNumModules; ++id) {
            const bool on = ModuleWanted(id, side && id >= kModPlugin ? params : p, expert, side);
            sw[id].SetRate(r);
            sw[id].on = on;
            sw[id].gain = on ? 1.0f : 0.0f;
        }
    };
    sat.Prepare(r, MakeSatSettings(params, expert));
    deEsser.Prepare(r, MakeDeEsserSettings(params));

    lowReso.Prepare(r, MakeLowResoSettings(params));

    rack.Prepare(r);

    slotKSame[0] = slotKSame[1] = true;
    slotKShared = false;
    for (SlotMatch& m : slotMatch) {
        // ringCount is saved and put back around the call, so preparing the slot again does not
        // change it.
        const int keep = m.ringCount;
        m.Prepare(r);
        m.ringCount = keep;
    }

    for (KeyFilter& k : keys) ClearKeyPassStates(k);
    // Reads the member rate, so it must come after the assignment at the top.
    UpdateKeys();

    snapSwitches(switches, params, false);

    // The side set is prepared even with mid/side off, because a later SetParams may turn the mode
    // on and, once the strip has played, calls just Set on these modules.
    const ParamArray sideP = SideArray(params);
    sideFilter.Prepare(r, MakeFilterSettings(sideP, expert));
    sideComp.Prepare(r, MakeCompSettings(sideP, options));
    sideGate.Prepare(r, MakeGateSettings(sideP, expert));
    // -1 stands for no soloed band, as solo acts on the main EQ.
    sideEq.Prepare(r, MakeEqSettings(sideP, expert, -1));
    sideSat.Prepare(r, MakeSatSettings(sideP, expert));
    sideDeEsser.Prepare(r, MakeDeEsserSettings(sideP));
    snapSwitches(sideSwitches, sideP, true);

    msActive = expert && On(params, p::MidSide) && n == 2;

    const float c20 = static_cast<float>(OnePole(0.02, r));
    trimGain.coef = consoleDrive.coef = faderGain.coef = panGainL.coef = panGainR.coef = width.coef = c20;
    phase.coef = static_cast<float>(OnePole(0.005, r));
    width.value = WidthTarget(params);

    {
        const int m = ConsoleTarget(params, expert);
        consoleModel = m;
        console.Prepare(r, ConsoleSettings{m, 0.0f, false});
        consoleFade = 1.0f;
        // The step per sample for a 5 ms fade: at 48000 it is 1/240, so 240 samples go from 0 to
        // 1.
        consoleFadeStep = static_cast<float>(1.0 / (0.005 * r));
        studio.coefs = SvfCoefs::Make(HighPass, 19.5, 1.12, 0.0, r);
        // One-pole trapezoidal coefficient at 19.5 Hz. At 48000 t is about 0.001276 and g about
        // 0.001275; the 0.49 limit matters just for very low rates.
        const double t = std::tan(kPi * std::min(19.5, 0.49 * r) / r);
        studio.g = static_cast<float>(t / (1.0 + t));
        studio.Clear();
    }

    monoBass = Svf{};
    monoBassHz = -1.0f;
    corrDecay = Decay(0.3, r);
    corrLR = corrLL = corrRR = 0.0f;
    satMeterDecay = Decay(0.3, r);
    satInPeak = satOutPeak = 0.0f;

    trimGain.value = trimMemo(params[p::InputTrim] / 20.0);
    consoleDrive.value = DriveTarget(params, expert, driveMemo);
    phase.value = On(params, p::PhaseInvert) ? -1.0f : 1.0f;
    // soloMuted is still the value from the last SetParams; it is not worked out again here.
    faderGain.value = FaderTarget(params, soloMuted, faderMemo);
    panGainL.value = PanTargetL(params[p::Pan] / 100.0f);
    panGainR.value = PanTargetR(params[p::Pan] / 100.0f);

    orderFade = 1.0f;
    orderFadeStep = static_cast<float>(1.0 / (0.005 * r));
    order = FullOrder((int)params[p::ChainOrder], (int)params[p::SatPosition],
                      (int)params[p::DeEsserPosition], (int)params[p::PluginPosition],
                      (int)params[p::LowResoPosition], (int)params[p::Plugin2Position]);
    pendingOrder = order;

    inMeter.Prepare(r);
    outMeter.Prepare(r);
    compMeter.Prepare(r);
    compHistory.Prepare(r);
    dsHistory.Prepare(r);

    std::memset(lookahead, 0, sizeof lookahead);
    lookaheadPos = 0;
    // Both delays are set to the same value, so no delay change is waiting when playback starts.
    lookaheadDelay = pendingLookahead = LookaheadDelay(params, r);
    lookaheadHold = 0;
    latency = lookaheadDelay + rack.totalLatency.load();

    KWeightingCoefficients(r, autoGain.stage1, autoGain.stage2);
    autoGain.ClearStates();
    autoGain.count = autoGain.accepted = 0;
    autoGain.inSum = autoGain.outSum = autoGain.inTotal = autoGain.outTotal = 0.0;
    autoGain.active = false;
    autoGain.period = (int)std::max(1L, std::lround(0.01 * r));
    // Counted in the 10 ms periods set above: an agTime of 3 gives 300 periods, or 3 seconds. The
    // limits of 50 and 3000 hold the span to 0.5 to 30 seconds.
    autoGain.target = (int)std::max(50L, std::min(std::lround(100.0 * options.agTime), 3000L));
    for (auto& ring : bypassDry) ring.assign(kBypassRing, 0.0f);
    bypassPos = 0;
    bypassMix.coef = static_cast<float>(OnePole(0.015, r));
    bypassMix.value = On(params, p::StripBypass) ? 1.0f : 0.0f;
    publishedRate = r;
    // Forces the next SetParams to build its settings anew, even when the parameters are
    // unchanged.
    built.valid = false;
    unplayed = true;
    // Records what the glides now stand on, so a SetParams that brings the same values before the
    // first frame need not settle again.
    TakeSettled(EqSoloBand());

    if (On(params, p::CompAutoMakeUp)) {
        // Learning carries on if the compressor, with the settings it was just given, still makes
        // up automatically in mode 0 and its learnState is not 0. Otherwise it starts over.
        const bool keep = comp.settings.autoMakeUp && comp.settings.mkMode == 0 && comp.learnState != 0;
        if (!keep) comp.StartLearn();
    }
}

// Gives the side modules their settings and switches. Unlike the main set, the side filter and EQ
// get no variance, here as in Prepare.
void Strip::ApplySide(const ParamArray& sp, bool expert) {
    sideFilter.Set(MakeFilterSettings(sp, expert));
    sideComp.Set(MakeCompSettings(sp, options));
    sideGate.Set(MakeGateSettings(sp, expert));
    sideEq.Set(MakeEqSettings(sp, expert, -1));
    sideSat.Set(MakeSatSettings(sp, expert));
    sideDeEsser.Set(MakeDeEsserSettings(sp));
    SwitchSet(sp, expert, true);
}

namespace {

// Comparing bits lets a NaN equal itself. 0.0 and -0.0 count as different, which costs no more
// than a needless rebuild.
bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

const ParamArray kDefaults = DefaultParams();

// Each value, or its default where it is not finite (all exponent bits set), in integer
// lanes: branch-free, so the loop vectorises, and immune to fast-math.
void CleanValues(const ParamArray& in, ParamArray& out) {
    const float* src = in.data();
    const float* def = kDefaults.data();
    float* dst = out.data();
    int i = 0;
#if ZV_SSE2
    // Straight from in to out, four at a time (in may be out).
    const __m128i expo = _mm_set1_epi32(0x7f800000);
    for (; i + 4 <= kNumParams; i += 4) {
        const __m128i v = _mm_castps_si128(_mm_loadu_ps(src + i));
        // Gives all ones in each lane whose exponent bits are all set, which covers infinities and
        // NaNs; the or below then takes the default in those lanes and the input in the others.
        const __m128i bad = _mm_cmpeq_epi32(_mm_and_si128(v, expo), expo);
        const __m128i d = _mm_castps_si128(_mm_loadu_ps(def + i));
        _mm_storeu_ps(dst + i,
                      _mm_castsi128_ps(_mm_or_si128(_mm_andnot_si128(bad, v), _mm_and_si128(bad, d))));
    }
#endif
    // Takes the values left over after the groups of four, or the whole array when the lanes are
    // not built.
    for (; i < kNumParams; ++i) {
        uint32_t a, b;
        std::memcpy(&a, src + i, sizeof a);
        std::memcpy(&b, def + i, sizeof b);
        // Infinity (0x7f800000) matches, so 0 - 1 wraps to all ones and the default's bits win.
        // For 1.0 (0x3f800000) the mask is 0 and the value stays.
        const uint32_t bad = 0u - (uint32_t)((a & 0x7f800000u) == 0x7f800000u);
        const uint32_t c = (a & ~bad) | (b & bad);
        std::memcpy(dst + i, &c, sizeof c);
    }
}

// Goes field by field rather than over the whole struct, so padding bytes cannot make equal
// options look different.
bool SameOptions(const Options& a, const Options& b) {
    const auto same = [](const auto& x, const auto& y) { return SameBits(&x, &y, sizeof x); };
    return a.expert == b.expert && a.mkMode == b.mkMode && same(a.mkLearn, b.mkLearn) &&
           a.mkWindow == b.mkWindow && same(a.mkResponse, b.mkResponse) && same(a.mkRange, b.mkRange) &&
           same(a.agTime, b.agTime) && a.varOn == b.varOn && same(a.varPct, b.varPct) &&
           a.varSlot == b.varSlot;
}

}  // namespace

// Cleans the parameters, rebuilds the settings if an input moved, and hands them to the modules.
// Order, lookahead delay and mid/side go to pending fields instead of changing under a running
// signal; before the first frame SettleUnplayed takes them over directly.
void Strip::SetParams(const ParamArray& in, const Options& opts) {
    // A non-finite value from a host would poison every smoother it reaches.
    CleanValues(in, params);
    options = opts;
    const bool expert = On(params, p::ExpertMode);
    options.expert = expert;

    autoGain.target = (int)std::max(50L, std::min(std::lround(100.0 * options.agTime), 3000L));

    // Hosts send the same values block after block: build the settings only when an input moved.
    const int soloBand = EqSoloBand();
    const double setRate = publishedRate;
    BuiltSettings& b = built;
    // The soloed band and the rate are not in the parameter array but are part of the test, since
    // the EQ settings depend on the band and the delay in samples on the rate.
    if (!b.valid || b.soloBand != soloBand || !SameBits(&b.rate, &setRate, sizeof setRate) ||
        !SameOptions(b.options, options) || !SameBits(b.params.data(), params.data(), sizeof params)) {
        b.params = params;
        b.options = options;
        b.soloBand = soloBand;
        b.rate = setRate;
        b.filter = MakeFilterSettings(params, expert);
        ApplyFilterVariance(b.filter, options);
        b.comp = MakeCompSettings(params, options);
        b.gate = MakeGateSettings(params, expert);
        b.eq = MakeEqSettings(params, expert, soloBand);
        ApplyEqVariance(b.eq, options);
        b.deEsser = MakeDeEsserSettings(params);
        b.lowReso = MakeLowResoSettings(params);
        b.sat = MakeSatSettings(params, expert);
        b.lookaheadDelay = LookaheadDelay(params, setRate);
        b.order =
            FullOrder(RoundHalfAway(params[p::ChainOrder]), RoundHalfAway(params[p::SatPosition]),
                      RoundHalfAway(params[p::DeEsserPosition]), RoundHalfAway(params[p::PluginPosition]),
                      RoundHalfAway(params[p::LowResoPosition]), RoundHalfAway(params[p::Plugin2Position]));
        // The key filters depend on nothing else either.
        UpdateKeys();
        b.valid = true;
    }

    filter.Set(b.filter);
    comp.Set(b.comp);
    gate.Set(b.gate);
    eq.Set(b.eq);
    sat.Set(b.sat);
    deEsser.Set(b.deEsser);
    lowReso.Set(b.lowReso);

    // A new delay jumps the signal by its difference: the chain fades out and in around it.
    pendingLookahead = b.lookaheadDelay;
    // Uses the pending delay, so the latency changes at once and does not wait for the fade.
    latency = pendingLookahead + rack.totalLatency.load(std::memory_order_relaxed);

    SwitchSet(params, expert, false);

    msPending = expert && On(params, p::MidSide) && channels == 2;
    // While msActive is still set the side modules are in use, so they keep getting settings even
    // when mid/side has just been turned off.
    if (msPending || msActive) ApplySide(SideArray(params), expert);

    pendingOrder = b.order;

    TryInstallLearnIn();

    // The exchange consumes the request, so one request starts one learn however many blocks
    // follow.
    if (relearnRequest.exchange(false, std::memory_order_acq_rel)) comp.StartLearn();

    const bool solo = On(params, p::Solo);
    // The bus moves only when this strip's solo changes, so repeated calls with solo on count it
    // once, and the destructor has at most one to give back.
    if (solo != soloCounted) {
        soloCounted = solo;
        SoloBus::Get().count.fetch_add(solo ? 1 : -1);
    }
    // Read after this strip's own change. With two strips soloed the count is 2; when one drops
    // its solo the count is 1 and that strip is muted by the other.
    soloMuted = !soloCounted && SoloBus::Get().count.load() > 0;

    // A host restoring a project sends its values before the first frame: they take hold at
    // once, as the values Prepare found do, instead of gliding there from the defaults.
    if (unplayed && !SettledFor(soloBand)) SettleUnplayed(expert, soloBand);
}

void Strip::TakeSettled(int soloBand) {
    settledOn.params = params;
    settledOn.options = options;
    settledOn.soloBand = soloBand;
    settledOn.soloMuted = soloMuted;
}

// soloMuted is compared as well because it changes the fader's target while no parameter moves.
bool Strip::SettledFor(int soloBand) const {
    const SettledOn& s = settledOn;
    return s.soloBand == soloBand && s.soloMuted == soloMuted && SameOptions(s.options, options) &&
           SameBits(s.params.data(), params.data(), sizeof params);
}

// What Prepare does to switches, fades and glides, on the settings SetParams has just applied:
// nothing has run since, so no state is lost. Allocates nothing and takes no lock.
void Strip::SettleUnplayed(bool expert, int soloBand) {
    // Recorded first, so that further calls with the same values skip this work.
    TakeSettled(soloBand);
    const double r = rate;
    filter.Prepare(r, built.filter);
    eq.Prepare(r, built.eq);
    comp.SnapGlides();
    // SwitchSet has already set the flags for these settings; Snap brings the fades to them.
    for (SwitchFade& s : switches) s.Snap(s.on);
    // With mid/side off, SetParams may not have updated the side set, and it is not about to be
    // heard.
    if (msPending) {
        const ParamArray sp = SideArray(params);
        sideFilter.Prepare(r, MakeFilterSettings(sp, expert));
        sideEq.Prepare(r, MakeEqSettings(sp, expert, -1));
        sideComp.SnapGlides();
        for (SwitchFade& s : sideSwitches) s.Snap(s.on);
    }
    msActive = msPending;
    // Current and pending values are made equal here and for the delay, so the first frame finds
    // no change to fade around.
    order = pendingOrder;
    orderFade = 1.0f;
    lookaheadDelay = pendingLookahead;
    lookaheadHold = 0;

    const int m = ConsoleTarget(params, expert);
    // The console is set again just for a different model, and the studio filter is cleared with
    // it so that nothing carries over from the old one.
    if (m != consoleModel) {
        consoleModel = m;
        console.Set(ConsoleSettings{m, 0.0f, false});
        studio.Clear();
    }
    consoleFade = 1.0f;

    trimGain.value = trimMemo(params[p::InputTrim] / 20.0);
    consoleDrive.value = DriveTarget(params, expert, driveMemo);
    phase.value = On(params, p::PhaseInvert) ? -1.0f : 1.0f;
    width.value = WidthTarget(params);
    faderGain.value = FaderTarget(params, soloMuted, faderMemo);
    panGainL.value = PanTargetL(params[p::Pan] / 100.0f);
    panGainR.value = PanTargetR(params[p::Pan] / 100.0f);
    bypassMix.value = On(params, p::StripBypass) ? 1.0f : 0.0f;
}

// Clears both module sets, the meter peaks and the lookahead ring, so nothing from the old mode is
// heard in the new one. ResetModule itself passes over the side low reso.
void Strip::ResetForModeChange() {
    for (int side = 0; side < 2; ++side)
        for (int id = 0; id < kNumModules; ++id) ResetModule(id, side != 0);
    // The filters also recompute their coefficients on the next frame.
    filter.highPass.countdown = filter.lowPass.countdown = 0;
    sideFilter.highPass.countdown = sideFilter.lowPass.countdown = 0;
    satInPeak = satOutPeak = 0.0f;
    std::memset(lookahead, 0, sizeof lookahead);
    // The cleared ring is heard again only once it holds the delay's worth.
    lookaheadHold = lookaheadDelay;
}

// The namespace is needed: inside the class the plain name finds this member, which takes no
// arguments.
void Strip::UpdateKeys() { chstrip::UpdateKeys(keys, params, rate); }

// Passes on the strip's own channel count beside n, so that a one-channel call in a stereo strip
// gets the mean of the two sidechain channels.
const float* Strip::Key(int key, const float* input, int n, float* scratch) {
    return KeyFrame(keys[key], input, n, scFrame, scPresentFrame, channels, scratch);
}

}  // namespace chstrip
