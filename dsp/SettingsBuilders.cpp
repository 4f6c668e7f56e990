/*
 * Turns the flat parameter array into the settings structs that the DSP modules take, one builder
 * per module. A value is read either raw or through Effective, which also takes the expert flag;
 * then it is rounded, clamped or scaled as its field needs. The console model steers several
 * builders: it picks filter Q scales, the compressor model and the EQ's shelf and bell shapes. The
 * builders return their structs by value and keep no state here between calls, so they can run in
 * any order.
 */
#include "dsp/SettingsBuilders.h"

#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "dsp/DspUtil.h"

namespace chstrip {

namespace {

// Rounds halves away from zero; NaN and huge values land outside every table.
int SafeRound(float v) {
    // The test is negated so that NaN, which fails every comparison, also enters the branch and
    // gives -1000000. It must precede the conversion, because converting an out-of-range float to
    // int is undefined.
    if (!(v > -1e6f && v < 1e6f)) return v > 0 ? 1000000 : -1000000;
    return RoundHalfAway(v);
}

// Drops the fraction instead of rounding: 2.9 gives 2 and -0.9 gives 0.
int SafeTrunc(float v) {
    if (!(v > -1e6f && v < 1e6f)) return v > 0 ? 1000000 : -1000000;
    return (int)v;
}

// Holds a reference to the array, so it must not outlive the builder's argument. Switches read
// with On skip Effective and so ignore the expert flag.
struct Reader {
    const ParamArray& params;
    bool expert;
    float E(int i) const { return Effective(i, params[i], expert); }
    bool On(int i) const { return params[i] > 0.5f; }
    int ConsoleModel() const { return SafeRound(E(p::Console)); }
};

// Interpolates on log-log axes between the two stages around g; beyond the outer stages the end
// segments extrapolate. With ya = 1 and yb = 4, a g at the geometric mean of xa and xb gives t =
// 0.5 and a result of 2. Both g and the table values must be above zero for the logarithms.
float StageInterp(const float (&y)[4], float g) {
    const float* x = tevrin::kStages;
    int seg = g < x[1] ? 0 : (g >= x[2] ? 2 : 1);
    double xa = x[seg], xb = x[seg + 1], ya = y[seg], yb = y[seg + 1];
    double t = std::log((double)g / xa) / std::log(xb / xa);
    return (float)std::exp(std::log(ya) + (std::log(yb) - std::log(ya)) * t);
}

// An unknown console gives model 0, while a type beyond the console's list falls back to its last
// entry: with a count of 2, type 5 picks index 1.
int CompModel(int console, int type) {
    if (console < 0 || console >= kConsoleCount) return 0;
    const ConsoleCompTypes& c = kCompTypes[console];
    return c.types[Clamp<int>(type, 0, c.count - 1)].model;
}

// Console bell reshaping of the band Q by gain magnitude w (dB).
double BellQFactor(int c, double w) {
    switch (c) {
        case 1:
            return (0.82 + 0.33 * (w / 15) * (w / 15)) / std::pow(10.0, w / 40);
        case 2:
            return 0.62 + 0.38 * (w / 15) * (w / 15);
        // The floor keeps Q from collapsing to zero at small gains, where b starts from 0; it
        // holds up to about 1.1 dB.
        case 3: {
            double b = (1 - std::exp(-w / 3.3)) / 0.974;
            return b <= 0.3 ? 0.3 : b;
        }
        // The curve meets its ceiling without a step: at 15 dB it gives 0.85 + 0.15 * 2.25 =
        // 1.1875.
        case 4:
            return w / 10 <= 1.5 ? 0.85 + 0.15 * (w / 10) * (w / 10) : 1.1875;
        default:
            return 1.0;
    }
}

}  // namespace

float TevrinBellQ(float g) { return StageInterp(tevrin::kBellQ, g); }

float TevrinBellHzMul(float g) { return StageInterp(tevrin::kBellHzMul, g); }

FilterSettings MakeFilterSettings(const ParamArray& params, bool expert) {
    Reader r{params, expert};
    FilterSettings s;
    s.hpfOn = r.On(p::HpfOn);
    s.hpfHz = params[p::HpfFreq];
    s.lpfOn = r.On(p::LpfOn);
    s.lpfHz = params[p::LpfFreq];
    s.slope = SlopeFromIndex(Clamp<int>(SafeTrunc(r.E(p::FilterSlope)), 0, 3));
    // Consoles outside the table clamp to 0 or 4, and both take the neutral scale of 1.
    switch (Clamp<int>(r.ConsoleModel(), 0, 4)) {
        case 1:
            s.hpfQScale = 1.05f, s.lpfQScale = 1.05f;
            break;
        case 2:
            s.hpfQScale = 1.17f, s.lpfQScale = 1.25f;
            break;
        case 3:
            s.hpfQScale = 0.64f, s.lpfQScale = 0.64f;
            break;
        default:
            s.hpfQScale = 1.0f, s.lpfQScale = 1.0f;
            break;
    }
    // Maps percent to a Q multiplier on an exponential scale: 0 gives 1, 50 gives 2 and 100 gives
    // 4.
    auto res = [&](int i) { return (float)std::pow(4.0, Clamp<double>(r.E(i), 0.0, 100.0) / 100.0); };
    s.hpfResonanceQ = res(p::HpfResonance);
    s.lpfResonanceQ = res(p::LpfResonance);
    for (int ch = 0; ch < 2; ++ch) s.hpfDetune[ch] = s.lpfDetune[ch] = 0.0f;
    return s;
}

CompSettings MakeCompSettings(const ParamArray& params, const Options& options) {
    Reader r{params, options.expert};
    CompSettings s;
    s.model = CompModel(r.ConsoleModel(), SafeRound(r.E(p::CompType)));
    s.threshold = params[p::CompThreshold];
    s.ratio = r.E(p::CompRatio);
    s.attack = r.E(p::CompAttack);
    s.release = r.E(p::CompRelease);
    s.autoRelease = r.On(p::CompAutoRelease);
    s.knee = r.E(p::CompKnee);
    s.peakRms = r.E(p::CompPeakRms) / 100.0f;
    s.makeUp = params[p::CompMakeUp];
    s.autoMakeUp = r.On(p::CompAutoMakeUp);
    s.mkMode = options.mkMode;
    s.mkLearn = options.mkLearn;
    s.mkWindow = options.mkWindow;
    s.mkResponse = options.mkResponse;
    s.mkRange = options.mkRange;
    s.stereoLink = r.E(p::CompStereoLink) / 100.0f;
    s.analog = params[p::CompAnalog] / 100.0f;
    s.mix = params[p::CompMix] / 100.0f;
    return s;
}

GateSettings MakeGateSettings(const ParamArray& params, bool expert) {
    Reader r{params, expert};
    GateSettings s;
    s.mode = Clamp<int>(SafeRound(params[p::GateMode]), 0, 2);
    s.threshold = params[p::GateThreshold];
    s.range = params[p::GateRange];
    s.upwardMax = params[p::UpwardMax];
    // At its lowest threshold the gate acts in no mode.
    if (s.threshold <= Info(p::GateThreshold).min + 0.05f) {
        // The 0.05 margin absorbs small deviations from the exact minimum. Both depths are cleared
        // after being read, while the mode and threshold stay as set.
        s.range = 0.0f;
        s.upwardMax = 0.0f;
    }
    s.ratio = params[p::GateRatio];
    s.attack = params[p::GateAttack];
    s.hold = r.E(p::GateHold);
    s.release = params[p::GateRelease];
    return s;
}

// Each band is built in layers whose order matters: raw values, the console's shelf handling, Q
// shaping and its clamp, then expert types that overwrite some of these results. The band argument
// affects only selectedBand.
EqSettings MakeEqSettings(const ParamArray& params, bool expert, int band) {
    Reader r{params, expert};
    EqSettings s;
    const int c = r.ConsoleModel();
    for (int b = 0; b < 4; ++b) {
        const BandParamIds& id = BandParams(b);
        const BandInfoRec& info = BandInfo(b);
        EqBandSettings& e = s.band[b];
        const float g = params[id.gain];
        const double w = std::fabs((double)g);
        const bool shelfOn = info.shelfCapable && r.On(id.shelf);
        const float rawHz = params[id.freq];

        e.on = r.On(id.on);
        e.gain = g;
        e.freq = rawHz;
        e.shelf = false;
        if (shelfOn) {
            if (!info.lowShelf && g > 0 && c == 4) {
                e.shelf = false;  // a boosting high shelf turns into a bell on this desk
            } else {
                e.shelf = true;
                if (c == 2) {
                    // Shifts the corner with gain, reaching the full factor at 3 dB. A 100 Hz low
                    // shelf moves to 117 Hz at +3 dB or more, to about 85.5 Hz at -3 dB or less,
                    // and stays put at 0 dB.
                    double k = info.lowShelf ? 1.17 : 0.95;
                    e.freq = (float)(rawHz * std::pow(k, Clamp<double>(g / 3.0, -1.0, 1.0)));
                }
            }
        }

        double q = r.E(id.q);
        // Proportional Q: half the set value at 0 dB, unchanged at 7.5 dB and doubled at 15 dB,
        // for cuts and boosts alike.
        if (expert && r.On(id.propQ) && !shelfOn) q *= std::pow(2.0, (w - 7.5) / 7.5);
        if (c >= 1 && c <= 4) {
            static const double lowM[4] = {0.47, 0.92, 0.47, 0.5};
            static const double highM[4] = {0.55, 0.9, 0.47, 0.5};
            // Dividing by the default Q makes the table value the result at the default setting,
            // with other settings scaling around it.
            if (shelfOn && info.lowShelf) {
                q = q * lowM[c - 1] / info.defaultQ;
            } else if (shelfOn) {
                // The high shelf that became a bell above: at 10 dB the factor is 1, so the
                // default Q comes out as 0.52.
                if (g > 0 && c == 4)
                    q = q * BellQFactor(4, w) * 0.52 / info.defaultQ;
                else
                    q = q * highM[c - 1] / info.defaultQ;
            } else {
                q *= BellQFactor(c, w);
            }
        }
        e.q = (float)Clamp<double>(q, 0.1, 18.0);

        e.resonantShelf = false;
        e.dynamic = false;
        if (expert) {
            const int k = SafeRound(params[id.type]);
            if (info.shelfCapable) {
                // This type forces a shelf even with the shelf switch off, and restores the raw
                // frequency to undo any console shift. The Q stays as computed above.
                if (k == 1) {
                    e.shelf = true;
                    e.resonantShelf = true;
                    e.freq = rawHz;
                }
            } else {
                // Types 0 and 1 leave the band as built so far.
                const int kc = Clamp<int>(k, 0, 3);
                if (kc >= 2) {
                    // The magnitude is held to 3..18 dB, which also keeps the logarithm in
                    // StageInterp away from zero when the band is flat.
                    const double G = Clamp<double>(w, 3.0, 18.0);
                    e.freq = rawHz;
                    const bool lowMid = b == 1;
                    if (kc == 2) {
                        if (lowMid) {
                            // Replaces the clamped Q outright, so the Q knob has no effect here:
                            // about 0.26 at 3 dB, rising to 0.47 at 18 dB.
                            e.q = (float)(0.2268 * std::pow(10.0, 0.01755 * G));
                        } else {
                            e.q = TevrinBellQ((float)G);
                            e.freq = rawHz * TevrinBellHzMul((float)G);
                        }
                    } else {
                        e.q = lowMid ? (float)(0.4536 * std::pow(10.0, 0.01755 * G))
                                     : (float)(0.171 * std::exp(0.107 * G));
                    }
                }
            }
            e.dynamic = r.On(id.dynamic);
        }
        e.dynRange = params[id.dynRange];
        e.dynAutoThreshold = r.On(id.dynAutoThr);
        e.dynThreshold = params[id.dynThreshold];
    }
    s.selectedBand = band >= 0 && band <= 3 ? band : -1;
    s.variance = false;
    for (auto& o : s.offsets) o = EqOffsets{};
    return s;
}

// The argument shares its name with the namespace p; the lookup before :: skips variables, so
// p[p::X] indexes the array with the namespace's constant.
DeEsserSettings MakeDeEsserSettings(const ParamArray& p) {
    const auto on = [&](int i) { return p[i] > 0.5f; };
    DeEsserSettings s;
    s.type[0] = (int)std::lround(p[p::DeEsser1Type]);
    s.type[1] = (int)std::lround(p[p::DeEsser2Type]);
    s.freq[0] = p[p::DeEsser1Freq];
    s.freq[1] = p[p::DeEsser2Freq];
    s.threshold[0] = p[p::DeEsser1Threshold];
    s.threshold[1] = p[p::DeEsser2Threshold];
    // Being switched off is expressed as a range of zero; the switch itself is not stored.
    s.range[0] = on(p::DeEsser1On) ? p[p::DeEsser1Range] : 0.0f;
    s.range[1] = on(p::DeEsser2On) ? p[p::DeEsser2Range] : 0.0f;
    s.attack = p[p::DeEsserAttack];
    s.release = p[p::DeEsserRelease];
    s.split[0] = p[p::DeEsser1Mode] < 0.5f;
    s.split[1] = p[p::DeEsser2Mode] < 0.5f;
    s.q[0] = p[p::DeEsser1Q];
    s.q[1] = p[p::DeEsser2Q];
    s.rms = on(p::DeEsserDetector);
    s.listen = Clamp((int)std::lround(p[p::DeEsserListen]), 0, 2);
    return s;
}

SatSettings MakeSatSettings(const ParamArray& p, bool expert) {
    SatSettings s;
    s.type = RoundHalfAway(p[p::SatType]);
    s.driveDb = p[p::SatDrive];
    s.mix = Effective(p::SatMix, p[p::SatMix], expert) / 100.0f;
    return s;
}

LowResoSettings MakeLowResoSettings(float amountPct, float mixPct) {
    const auto unit = [](float pct) {
        const float t = pct / 100.0f;
        // Written as a negated comparison so that NaN becomes 0 along with negative values.
        if (!(t >= 0.0f)) return 0.0f;
        return t > 1.0f ? 1.0f : t;
    };
    const float t = unit(amountPct);
    LowResoSettings s;
    // Sweeps exponentially from 65 Hz at 0 percent through about 91 Hz at 50 to 127 Hz at 100.
    s.targetHz = 65.0f * std::pow(1.9538461f, t);
    s.targetGainDb = 4.0f;
    s.targetQ = 0.097f - 0.003000006f * t;
    s.targetMix = unit(mixPct);
    return s;
}

LowResoSettings MakeLowResoSettings(const ParamArray& params) {
    return MakeLowResoSettings(params[p::LowReso], params[p::LowResoMix]);
}

}  // namespace chstrip
