#include "dsp/Strip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/DenormalGuard.h"
#include "dsp/DspUtil.h"
#include "dsp/Variance.h"
#include "plugin/ParamValues.h"
#include "plugin/Settings.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kFarPan = -4.371139e-8f;  // float cos(pi/2)

inline float Abs(float v) { return std::fabs(v); }
inline float Peak(const float* f, int n) {
    const float a = Abs(f[0]);
    if (n < 2) return a;
    const float b = Abs(f[1]);
    return b > a ? b : a;
}
inline bool On(const ParamArray& p, int i) { return p[i] > 0.5f; }

// Full pan gives the far side the float cosine of pi/2 (the double cosine
// would be 6e-17), the same as beyond it.
float PanTargetL(float p) {
    if (p <= 0.0f) return 1.0f;
    if (p < 1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}
float PanTargetR(float p) {
    if (p >= 0.0f) return 1.0f;
    if (p > -1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}

float DriveTarget(const ParamArray& p, bool expert) {
    double e = 0.0;
    if (expert) {
        const float s = p[p::ConsoleSaturation];
        if (s < -100.0f)
            e = -0.9;
        else if (s > 100.0f)
            e = 1.2;
        else if (s < 0.0f)
            e = (s * 0.18) / 20.0;
        else
            e = (s * 0.24) / 20.0;
    }
    return static_cast<float>(std::pow(10.0, e));
}

float FaderTarget(const ParamArray& p, bool soloMuted) {
    if (On(p, p::Mute) || soloMuted || p[p::Fader] <= -59.999f) return 0.0f;
    return static_cast<float>(std::pow(10.0, p[p::Fader] / 20.0));
}

float WidthTarget(const ParamArray& p) {
    return On(p, p::Mono) ? 0.0f : Clamp(p[p::Width] / 100.0f, 0.0f, 2.0f);
}

int ConsoleTarget(const ParamArray& p, bool expert) {
    return Clamp((int)std::lround(Effective(p::Console, p[p::Console], expert)), 0, 4);
}

DeEsserSettings MakeDeEsserSettings(const ParamArray& p) {
    DeEsserSettings s;
    s.type[0] = (int)std::lround(p[p::DeEsser1Type]);
    s.type[1] = (int)std::lround(p[p::DeEsser2Type]);
    s.freq[0] = p[p::DeEsser1Freq];
    s.freq[1] = p[p::DeEsser2Freq];
    s.threshold[0] = p[p::DeEsser1Threshold];
    s.threshold[1] = p[p::DeEsser2Threshold];
    s.range[0] = On(p, p::DeEsser1On) ? p[p::DeEsser1Range] : 0.0f;
    s.range[1] = On(p, p::DeEsser2On) ? p[p::DeEsser2Range] : 0.0f;
    s.attack = p[p::DeEsserAttack];
    s.release = p[p::DeEsserRelease];
    s.split[0] = p[p::DeEsser1Mode] < 0.5f;
    s.split[1] = p[p::DeEsser2Mode] < 0.5f;
    s.q[0] = p[p::DeEsser1Q];
    s.q[1] = p[p::DeEsser2Q];
    s.rms = On(p, p::DeEsserDetector);
    s.listen = Clamp((int)std::lround(p[p::DeEsserListen]), 0, 2);
    return s;
}

int SatTypeOf(const ParamArray& p) { return RoundHalfAway(p[p::SatType]); }
float SatMix(const ParamArray& p, bool expert) { return Effective(p::SatMix, p[p::SatMix], expert) / 100.0f; }

void ApplySat(Saturation& s, const ParamArray& p, bool expert) {
    s.Set(SatTypeOf(p), p[p::SatDrive], SatMix(p, expert));
}

ParamArray SideArray(const ParamArray& p) {
    ParamArray s = p;
    const auto& src = SideSources();
    for (int k = 0; k < kNumSide; ++k) s[src[k]] = p[kFirstSide + k];
    return s;
}

int LookaheadDelay(const ParamArray& p, double rate) {
    const long d = std::lround(p[p::DeEsserLookahead] * 0.001 * rate);
    return (int)std::max(0L, std::min(d, 1023L));
}

}  // namespace

Strip::Strip() : params(DefaultParams()), order(FullOrder(0, 0, 5, 5, 2, 7)), pendingOrder(order) {}

Strip::~Strip() {
    if (soloCounted) {
        soloCounted = false;
        SoloBus::Get().count.fetch_sub(1);
    }
}

bool Strip::ModuleWanted(int id, const ParamArray& p, bool expert, bool side) const {
    switch (id) {
        case kModFilter:
            return On(p, p::FilterOn);
        case kModComp:
            return On(p, p::CompOn);
        case kModGate:
            return On(p, p::GateOn);
        case kModEq:
            return On(p, p::EqOn) || (!side && eqListenBand.load(std::memory_order_relaxed) >= 0);
        case kModSat:
            return On(p, p::SatOn);
        case kModDeEsser:
            return On(p, p::DeEsserOn);
        case kModPlugin:
            return expert && On(p, p::PluginOn);
        case kModLowReso:
            return expert && On(p, p::LowResoOn);
        case kModPlugin2:
            return expert && On(p, p::Plugin2On);
    }
    return false;
}

void Strip::ResetModule(int id, bool side) {
    switch (id) {
        case kModFilter:
            (side ? sideFilter : filter).Reset();
            break;
        case kModComp:
            (side ? sideComp : comp).Reset();
            break;
        case kModGate:
            (side ? sideGate : gate).Reset();
            break;
        case kModEq:
            (side ? sideEq : eq).Reset();
            break;
        case kModSat:
            (side ? sideSat : sat).Reset();
            if (!side) satInPeak = satOutPeak = 0.0f;
            break;
        case kModDeEsser:
            (side ? sideDeEsser : deEsser).Reset();
            break;
        case kModLowReso:
            if (!side) lowReso.Reset();
            break;
        default:
            break;
    }
}

void Strip::TryInstallLearnIn() {
    if (!learnInPending.load(std::memory_order_acquire)) return;
    if (learnOutBusy.exchange(true, std::memory_order_acquire)) return;
    comp.InstallHeld(learnIn);
    learnOut = learnIn;
    learnOutVersion = comp.learnVersion;
    learnInPending.exchange(false, std::memory_order_acq_rel);
    learnOutBusy.store(false, std::memory_order_release);
}

void Strip::Prepare(double sampleRate, int ch) {
    // A rate the host never passes must still give finite coefficients.
    const double r = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
    rate = r;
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

    EqSettings es = MakeEqSettings(params, expert, eqListenBand.load(std::memory_order_relaxed));
    ApplyEqVariance(es, options);
    eq.Prepare(r, es);

    const auto prepareSat = [&](Saturation& s, const ParamArray& p) {
        s.Prepare(r, SatTypeOf(p), p[p::SatDrive], SatMix(p, expert));
    };
    const auto prepareDeEsser = [&](DeEsser& d, const ParamArray& p) {
        d.Prepare(r);
        d.Set(MakeDeEsserSettings(p));
        d.Reset();
    };
    // Switches start where the settings put them, with no fade under way.
    const auto snapSwitches = [&](SwitchFade* sw, const ParamArray& p, bool side) {
        for (int id = 0; id < kNumModules; ++id) {
            const bool on = ModuleWanted(id, side && id >= kModPlugin ? params : p, expert, side);
            sw[id].SetRate(r);
            sw[id].on = on;
            sw[id].gain = on ? 1.0f : 0.0f;
        }
    };
    prepareSat(sat, params);
    prepareDeEsser(deEsser, params);

    lowReso.Prepare(r, MakeLowResoSettings(params));

    rack.Prepare(r);

    slotKSame[0] = slotKSame[1] = true;
    slotKShared = false;
    for (SlotMatch& m : slotMatch) {
        const int keep = m.ringCount;
        m.Prepare(r);
        m.ringCount = keep;
    }

    for (KeyFilter& k : keys) ClearKeyPassStates(k);
    UpdateKeys();

    snapSwitches(switches, params, false);

    const ParamArray sideP = SideArray(params);
    sideFilter.Prepare(r, MakeFilterSettings(sideP, expert));
    sideComp.Prepare(r, MakeCompSettings(sideP, options));
    sideGate.Prepare(r, MakeGateSettings(sideP, expert));
    sideEq.Prepare(r, MakeEqSettings(sideP, expert, -1));
    prepareSat(sideSat, sideP);
    prepareDeEsser(sideDeEsser, sideP);
    snapSwitches(sideSwitches, sideP, true);

    msActive = expert && On(params, p::MidSide) && n == 2;

    const float c20 = static_cast<float>(OnePole(0.02, r));
    trimGain.coef = consoleDrive.coef = faderGain.coef = panGainL.coef = panGainR.coef = width.coef = c20;
    phase.coef = static_cast<float>(OnePole(0.005, r));
    width.value = WidthTarget(params);

    {
        const int m = ConsoleTarget(params, expert);
        consoleModel = m;
        console.Prepare(r, m);
        consoleFade = 1.0f;
        consoleFadeStep = static_cast<float>(1.0 / (0.005 * r));
        studioCutCoefs = SvfCoefs::Make(HighPass, 19.5, 1.12, 0.0, r);
        const double t = std::tan(kPi * std::min(19.5, 0.49 * r) / r);
        studioOnePoleG = static_cast<float>(t / (1.0 + t));
        studioCut[0] = studioCut[1] = Svf{};
        studioOnePole[0] = studioOnePole[1] = 0.0f;
    }

    monoBass = Svf{};
    monoBassHz = -1.0f;
    corrDecay = Decay(0.3, r);
    corrLR = corrLL = corrRR = 0.0f;
    satMeterDecay = Decay(0.3, r);
    satInPeak = satOutPeak = 0.0f;

    trimGain.value = static_cast<float>(std::pow(10.0, params[p::InputTrim] / 20.0));
    consoleDrive.value = DriveTarget(params, expert);
    phase.value = On(params, p::PhaseInvert) ? -1.0f : 1.0f;
    faderGain.value = FaderTarget(params, soloMuted);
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
    lookaheadDelay = LookaheadDelay(params, r);
    latency = lookaheadDelay + rack.totalLatency.load();

    KWeightingCoefficients(r, autoGain.stage1, autoGain.stage2);
    autoGain.ClearStates();
    autoGain.count = autoGain.accepted = 0;
    autoGain.inSum = autoGain.outSum = autoGain.inTotal = autoGain.outTotal = 0.0;
    autoGain.active = false;
    autoGain.period = (int)std::max(1L, std::lround(0.01 * r));
    autoGain.target = (int)std::max(50L, std::min(std::lround(100.0 * options.agTime), 3000L));
    for (auto& ring : bypassDry) ring.assign(kBypassRing, 0.0f);
    bypassPos = 0;
    bypassMix.coef = static_cast<float>(OnePole(0.015, r));
    bypassMix.value = On(params, p::StripBypass) ? 1.0f : 0.0f;
    publishedRate = r;

    if (On(params, p::CompAutoMakeUp)) {
        const bool keep = comp.settings.autoMakeUp && comp.settings.mkMode == 0 && comp.learnState != 0;
        if (!keep) comp.StartLearn();
    }
}

void Strip::ApplySide(const ParamArray& sp, bool expert) {
    sideFilter.Set(MakeFilterSettings(sp, expert));
    sideComp.Set(MakeCompSettings(sp, options));
    sideGate.Set(MakeGateSettings(sp, expert));
    sideEq.Set(MakeEqSettings(sp, expert, -1));
    ApplySat(sideSat, sp, expert);
    sideDeEsser.Set(MakeDeEsserSettings(sp));
    for (int id = 0; id < kNumModules; ++id) {
        const bool want = ModuleWanted(id, id >= kModPlugin ? params : sp, expert, true);
        SwitchFade& s = sideSwitches[id];
        if (!want) {
            s.on = false;
        } else if (!s.on) {
            if (s.gain <= 0.0f) ResetModule(id, true);
            s.on = true;
        }
    }
}

void Strip::SetParams(const ParamArray& in, const Options& opts) {
    // A non-finite value from a host would poison every smoother it reaches.
    for (int i = 0; i < kNumParams; ++i) params[i] = std::isfinite(in[i]) ? in[i] : Info(i).def;
    options = opts;
    const bool expert = On(params, p::ExpertMode);
    options.expert = expert;

    autoGain.target = (int)std::max(50L, std::min(std::lround(100.0 * options.agTime), 3000L));

    FilterSettings fs = MakeFilterSettings(params, expert);
    ApplyFilterVariance(fs, options);
    filter.Set(fs);

    comp.Set(MakeCompSettings(params, options));
    gate.Set(MakeGateSettings(params, expert));

    EqSettings es = MakeEqSettings(params, expert, eqListenBand.load(std::memory_order_relaxed));
    ApplyEqVariance(es, options);
    eq.Set(es);

    ApplySat(sat, params, expert);
    deEsser.Set(MakeDeEsserSettings(params));
    lowReso.Set(MakeLowResoSettings(params));

    lookaheadDelay = LookaheadDelay(params, publishedRate);
    latency = lookaheadDelay + rack.totalLatency.load(std::memory_order_relaxed);

    for (int id = 0; id < kNumModules; ++id) {
        const bool want = ModuleWanted(id, params, expert, false);
        SwitchFade& s = switches[id];
        if (!want) {
            s.on = false;
        } else if (!s.on) {
            if (s.gain <= 0.0f) ResetModule(id, false);
            s.on = true;
        }
    }

    UpdateKeys();

    msPending = expert && On(params, p::MidSide) && channels == 2;
    if (msPending || msActive) ApplySide(SideArray(params), expert);

    pendingOrder =
        FullOrder(RoundHalfAway(params[p::ChainOrder]), RoundHalfAway(params[p::SatPosition]),
                  RoundHalfAway(params[p::DeEsserPosition]), RoundHalfAway(params[p::PluginPosition]),
                  RoundHalfAway(params[p::LowResoPosition]), RoundHalfAway(params[p::Plugin2Position]));

    TryInstallLearnIn();

    if (relearnRequest.exchange(false, std::memory_order_acq_rel)) comp.StartLearn();

    const bool solo = On(params, p::Solo);
    if (solo != soloCounted) {
        soloCounted = solo;
        SoloBus::Get().count.fetch_add(solo ? 1 : -1);
    }
    soloMuted = !soloCounted && SoloBus::Get().count.load() > 0;
}

void Strip::ResetForModeChange() {
    for (int side = 0; side < 2; ++side)
        for (int id = 0; id < kNumModules; ++id) ResetModule(id, side != 0);
    // The filters also recompute their coefficients on the next frame.
    filter.highPass.countdown = filter.lowPass.countdown = 0;
    sideFilter.highPass.countdown = sideFilter.lowPass.countdown = 0;
    satInPeak = satOutPeak = 0.0f;
    std::memset(lookahead, 0, sizeof lookahead);
}

void Strip::UpdateKeys() { chstrip::UpdateKeys(keys, params, rate); }

const float* Strip::Key(int key, const float* input, int n, float* scratch) {
    return KeyFrame(keys[key], input, n, scFrame, scPresentFrame, channels, scratch);
}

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

// Same arithmetic per lane as the frame-by-frame pair, states kept in registers.
void Strip::FlushSlotPend() {
    const int count = slotPendCount;
    if (count == 0) return;
    slotPendCount = 0;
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
                // What a hosted plug-in hands back must not poison the chain.
                for (int i = 0; i < pc::PlugRack::kBlock; ++i) {
                    if (!std::isfinite(b.outL[i])) b.outL[i] = 0.0f;
                    if (!std::isfinite(b.outR[i])) b.outR[i] = 0.0f;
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
    if (++m.count >= m.period) {
        const double ds = m.drySum, ws = m.wetSum;
        m.count = 0;
        m.drySum = m.wetSum = 0.0;
        const double md = ds / m.period;
        if (!off && md > 0.0 && 10.0 * std::log10(md) - 0.691 > -70.0) {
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
        m.matchGainTarget = static_cast<float>(std::pow(10.0, m.matchDb / 20.0));
        m.matchGainStep = (m.matchGainTarget - m.matchGain) / (float)m.period;
    }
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

// One module of a set, specialised per module so the per-frame tests fold away.
template <int id, bool side, int n>
inline __attribute__((always_inline)) void Strip::RunSetT(float* f) {
    SwitchFade& sw = side ? sideSwitches[id] : switches[id];
    float laKey[2];
    const float* deKey = nullptr;
    if (id == kModDeEsser && lookaheadDelay >= 1) {
        const int w = lookaheadPos;
        const int r = (w - lookaheadDelay) & (kLookahead - 1);
        const int base = side ? 1 : 0;
        for (int c = 0; c < n; ++c) {
            float* ring = lookahead[base + c];
            laKey[c] = f[c];
            ring[w] = f[c];
            f[c] = ring[r];
        }
        deKey = laKey;
    }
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
            sw.gain = sw.Next();
            return;
        }
    }
    const bool feeds = !side && (id == kModComp || id == kModSat || id == kModDeEsser);
    const float inPeak = feeds ? Peak(f, n) : 0.0f;
    // Fully on and staying so: the module's output is the frame, so it runs in place.
    const bool full = n == 2 && !plainPath && sw.on && sw.gain >= 1.0f;
    float wetCopy[2] = {f[0], n > 1 ? f[1] : 0.0f};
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
                sideComp.Tick(wet, n, nullptr);
            } else {
                comp.Tick(wet, n, keyUsed[0] ? Key(0, f, n, scratch) : nullptr);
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
        compHistory.Tick(inPeak, outPeak, comp.currentGr * g);
    } else if (id == kModDeEsser) {
        const float levels[2] = {deEsser.bandPeak[0] * g, deEsser.bandPeak[1] * g};
        const float grs[2] = {deEsser.band[0].reductionDb * g, deEsser.band[1].reductionDb * g};
        dsHistory.Tick(inPeak, outPeak, levels, grs);
        if (levels[0] > readouts.dsBand1LevelMax) readouts.dsBand1LevelMax = levels[0];
        if (levels[1] > readouts.dsBand2LevelMax) readouts.dsBand2LevelMax = levels[1];
    } else {
        satInPeak = std::max(satInPeak * satMeterDecay, inPeak);
        satOutPeak = std::max(satOutPeak * satMeterDecay, outPeak);
    }
}

void Strip::RunSet(int id, float* f, int n, bool side) {
    if (side) {
        switch (id) {
            case kModFilter:
                RunSetT<kModFilter, true, 1>(f);
                break;
            case kModComp:
                RunSetT<kModComp, true, 1>(f);
                break;
            case kModGate:
                RunSetT<kModGate, true, 1>(f);
                break;
            case kModEq:
                RunSetT<kModEq, true, 1>(f);
                break;
            case kModSat:
                RunSetT<kModSat, true, 1>(f);
                break;
            case kModDeEsser:
                RunSetT<kModDeEsser, true, 1>(f);
                break;
            default:
                break;
        }
        return;
    }
    if (id == kModPlugin || id == kModPlugin2) {
        RunPlug(f, n, id == kModPlugin ? 0 : 1);
        return;
    }
    if (n > 1)
        RunMainT<2>(id, f);
    else
        RunMainT<1>(id, f);
}

template <int n>
inline __attribute__((always_inline)) void Strip::RunMainT(int id, float* f) {
    switch (id) {
        case kModFilter:
            RunSetT<kModFilter, false, n>(f);
            break;
        case kModComp:
            RunSetT<kModComp, false, n>(f);
            break;
        case kModGate:
            RunSetT<kModGate, false, n>(f);
            break;
        case kModEq:
            RunSetT<kModEq, false, n>(f);
            break;
        case kModSat:
            RunSetT<kModSat, false, n>(f);
            break;
        case kModDeEsser:
            RunSetT<kModDeEsser, false, n>(f);
            break;
        case kModLowReso:
            RunSetT<kModLowReso, false, n>(f);
            break;
        default:
            break;
    }
}

void Strip::RunModule(int id, float* frame, int n) { RunSet(id, frame, n, false); }

void Strip::BuildRunList() {
    runCount = 0;
    for (int i = 0; i < kNumModules; ++i) {
        const int id = order[i];
        // Switches only turn on in SetParams, so an idle module stays idle for the chunk.
        const bool quiet =
            id == kModSat || id == kModLowReso || id == kModFilter || id == kModGate || id == kModEq;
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
            case kModFilter:
                RunSetT<kModFilter, false, n>(f);
                break;
            case kModComp:
                RunSetT<kModComp, false, n>(f);
                break;
            case kModGate:
                RunSetT<kModGate, false, n>(f);
                break;
            case kModEq:
                RunSetT<kModEq, false, n>(f);
                break;
            case kModSat:
                RunSetT<kModSat, false, n>(f);
                break;
            case kModDeEsser:
                RunSetT<kModDeEsser, false, n>(f);
                break;
            case kModLowReso:
                RunSetT<kModLowReso, false, n>(f);
                break;
            case kModPlugin:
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
                break;
        }
    }
}

bool Strip::BlockKeys(int k, const float* l, const float* r, int frames, const float* const* sidechain,
                      bool scStereo) {
    if (!keyUsed[k]) return false;
    scPresentFrame = scPresent;
    float scratch[2];
    for (int i = 0; i < frames; ++i) {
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
        if (lookaheadDelay > 0) lookaheadPos = (laBase + i) & (kLookahead - 1);
        float f[2] = {l[i], r[i]};
        RunSetT<id, false, 2>(f);
        l[i] = f[0];
        r[i] = f[1];
    }
    lookaheadPos = laBase;
}

// The run list over a steady stereo chunk, module after module. Within a
// frame the modules only meet through the frame itself, so each can take the
// whole chunk in turn; their histories and meters get the same per-frame values.
// After a chain run: non-finite frames become silence (true when there was
// one), the look-ahead position moves on and the analyzer gets the frames.
bool Strip::ChainExit(float* l, float* r, int frames) {
    bool bad = false;
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) {
            l[i] = r[i] = 0.0f;
            bad = true;
        }
    }
    if (lookaheadDelay > 0) lookaheadPos = (lookaheadPos + frames) & (kLookahead - 1);
    if (analyzer.feed.load(std::memory_order_relaxed)) analyzer.PushRun(l, r, frames);
    return bad;
}

void Strip::RunChainBlock(float* l, float* r, int frames, const float* const* sc, bool scStereo) {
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
                gate.Run(l, r, frames, keyed ? blkKey[0] : nullptr, keyed ? blkKey[1] : nullptr);
                break;
            }
            case kModEq:
                if (!full)
                    RunFramesT<kModEq>(l, r, frames, sc, scStereo, laBase);
                else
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
    if (!orderChanging) {
        if (msPending == msActive) {
            if (orderFade < 1.0f) orderFade = std::min(orderFade + orderFadeStep, 1.0f);
        } else {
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
            order = pendingOrder;
            orderChanging = false;
            BuildRunList();
            if (msPending != msActive) {
                msActive = msPending;
                ResetForModeChange();
            }
        }
    }
    if (!msActive && plainPath) {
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
    float mid = (f[0] + f[1]) * 0.5f;
    float side = (f[0] - f[1]) * 0.5f;
    for (int i = 0; i < kNumModules; ++i) {
        const int id = order[i];
        if (id >= kModPlugin) {
            float lr[2] = {mid + side, mid - side};
            RunSet(id, lr, 2, false);
            mid = (lr[0] + lr[1]) * 0.5f;
            side = (lr[0] - lr[1]) * 0.5f;
        } else {
            RunSet(id, &mid, 1, false);
            RunSet(id, &side, 1, true);
        }
    }
    f[0] = mid + side;
    f[1] = mid - side;
}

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
    const bool scStereo = scIn && sidechainChannels != 1 && sidechain[1] != nullptr;
    // Missing channel buffers: nothing to process, the chunk-end work still runs.
    if (io == nullptr || io[0] == nullptr || (channels > 1 && io[1] == nullptr)) frames = 0;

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
    orderChanging = pendingOrder != order;
    BuildRunList();
    slotsDeferOk = SlotsDeferrable();

    // Parameters change only between blocks: targets once per chunk.
    const float trimT = static_cast<float>(std::pow(10.0, params[p::InputTrim] / 20.0));
    const float phaseT = On(params, p::PhaseInvert) ? -1.0f : 1.0f;
    const int consoleT = ConsoleTarget(params, expert);
    const float driveT = DriveTarget(params, expert);
    const float widthT = WidthTarget(params);
    const float faderT = FaderTarget(params, soloMuted);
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
        for (int i = 0; i < frames; ++i) {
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
            const float g = faderT * orderFade;
            for (int i = 0; i < frames; ++i) {
                out0[i] = out0[i] * panLT * g;
                out1[i] = out1[i] * panRT * g;
            }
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
        RunStereoMeters(inMeter, inRun[0], inRun[1], outMeter, out0, out1, frames, d, corrLR, corrLL, corrRR);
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
    const auto studio = [&](float* f) __attribute__((always_inline)) {
        for (int c = 0; c < n; ++c) {
            const float y = studioCut[c].Process(f[c], studioCutCoefs);
            float& s = studioOnePole[c];
            const float v = (y - s) * studioOnePoleG;
            const float lp = s + v;
            s = lp + v;
            f[c] = y - lp;
        }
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
                studioCut[0] = studioCut[1] = Svf{};
                studioOnePole[0] = studioOnePole[1] = 0.0f;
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
        if (consoleModel == kConsoleStudio && !consoleBlock) studio(f);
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
                    if (eqListenBand.load(std::memory_order_relaxed) == -1) ag.CloseBlock(inS, outS);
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
        for (int i = 0; i < frames; ++i) {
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
            console.Run(out0, out1, frames);
            if (consoleModel == kConsoleStudio) {
                for (int i = 0; i < frames; ++i) {
                    float f[2] = {out0[i], out1[i]};
                    studio(f);
                    out0[i] = f[0];
                    out1[i] = f[1];
                }
            }
        }
        RunChainBlock(out0, out1, frames, sidechain, scStereo);
        // The chain exit in passes over the chunk, each stage as the frame loop has it.
        bad |= ChainExit(out0, out1, frames);
        if (agOn)
            autoGain.RunStereo(dryRun[0], dryRun[1], out0, out1, frames, eqListenBand);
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
            const float g = faderT * orderFade;
            for (int i = 0; i < frames; ++i) {
                out0[i] = out0[i] * panLT * g;
                out1[i] = out1[i] * panRT * g;
            }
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
        if (haveDry) {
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
        RunStereoMeters(inMeter, inRun[0], inRun[1], outMeter, out0, out1, frames, d, corrLR, corrLL, corrRR);
    }

    EndOfChunk(bad);
}

template void Strip::Process<float>(float**, int, const float* const*, int);

// The stereo measurement over a chunk, frame by frame as the loop would run
// it, with the filter states held in registers.
void Strip::AutoGainRun(int frames) {
    autoGain.RunStereo(agRun[0], agRun[1], agRun[2], agRun[3], frames, eqListenBand);
}

void Strip::RecoverNonFinite(bool bad) {
    UnshareSlots();
    // Reset whatever holds a non-finite state; an unexplained non-finite
    // output resets the whole chain.
    if (bad || !filter.Finite()) ResetModule(kModFilter, false);
    if (bad || !comp.Finite()) comp.Reset();
    if (bad || !gate.Finite()) gate.Reset();
    if (bad || !eq.Finite()) eq.Reset();
    if (bad || !sat.Finite()) {
        sat.Reset();
        satInPeak = satOutPeak = 0.0f;
    }
    if (bad || !deEsser.Finite()) deEsser.Reset();
    if (bad || !lowReso.Finite()) {
        lowReso.Reset();
        if (!std::isfinite(lowReso.mix)) lowReso.mix = lowReso.targetMix;
    }
    if (bad || !sideFilter.Finite()) ResetModule(kModFilter, true);
    if (bad || !sideComp.Finite()) sideComp.Reset();
    if (bad || !sideGate.Finite()) sideGate.Reset();
    if (bad || !sideEq.Finite()) sideEq.Reset();
    if (bad || !sideSat.Finite()) sideSat.Reset();
    if (bad || !sideDeEsser.Finite()) sideDeEsser.Reset();
    if (bad || !console.Finite() || !studioCut[0].Finite() || !studioCut[1].Finite() ||
        !std::isfinite(studioOnePole[0]) || !std::isfinite(studioOnePole[1])) {
        console.Reset();
        studioCut[0] = studioCut[1] = Svf{};
        studioOnePole[0] = studioOnePole[1] = 0.0f;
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
    if (bad) std::memset(lookahead, 0, sizeof lookahead);
    for (int slot = 0; slot < 2; ++slot) {
        SlotMatch& m = slotMatch[slot];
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
    FlushSlotPend();
    slotsDeferOk = false;
    if (rack.lockTaken) rack.mutex.unlock();
    rack.lockTaken = false;

    RecoverNonFinite(bad);

    filter.Flush();
    for (int c = 0; c < 2; ++c) {
        studioCut[c].Flush();
        if (Abs(studioOnePole[c]) < 1e-15f) studioOnePole[c] = 0.0f;
    }
    deEsser.Flush();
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
        r.correlation = den < 1e-9f ? 1.0f : Clamp(corrLR / den, -1.0f, 1.0f);
    }
    const SwitchFade& ss = switches[kModSat];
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
    r.dsBand1LevelMax = r.dsBand2LevelMax = 0.0f;
    r.learnState = (On(params, p::CompAutoMakeUp) && comp.settings.mkMode == 0) ? comp.learnState : 0;
    slotMatchDb[0] = slotMatch[0].matchDb;
    slotMatchDb[1] = slotMatch[1].matchDb;

    if (comp.learnVersion != learnOutVersion && !learnOutBusy.exchange(true, std::memory_order_acquire)) {
        learnOut = comp.held;
        learnOutVersion = comp.learnVersion;
        learnOutBusy.store(false, std::memory_order_release);
    }
}

}  // namespace chstrip
