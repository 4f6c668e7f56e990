#include "dsp/Dynamics.h"

#include <algorithm>
#include <cmath>

#include "dsp/DynMath.h"

namespace chstrip {

namespace {

using detail::RatioPoint;

const RatioPoint kMap1[5] = {{1, 1}, {2, 1.8f}, {4, 2.9f}, {10, 4.7f}, {20, 24}};
const RatioPoint kMap2[5] = {{1, 1}, {2, 1.9f}, {4, 3.7f}, {10, 8}, {20, 20}};
const RatioPoint kMap3[5] = {{1, 1}, {2, 2.3f}, {4, 4.8f}, {6, 7}, {20, 30}};
const RatioPoint oldT[5] = {{1, 1}, {2, 1.7f}, {4, 2.5f}, {10, 2.7f}, {20, 3.1f}};
const RatioPoint newT[5] = {{1, 1}, {2, 1.8f}, {4, 3.1f}, {10, 6}, {20, 12}};
const RatioPoint kMap6[5] = {{1, 1}, {2, 1.5f}, {4, 1.9f}, {10, 2.4f}, {20, 3}};
const RatioPoint kMap7[5] = {{1, 1}, {2, 1.6f}, {4, 2}, {10, 2.2f}, {20, 2.4f}};
const RatioPoint kMap8[5] = {{1, 1}, {2, 2}, {4, 5}, {10, 8}, {20, 10}};
const RatioPoint kMap9[5] = {{1, 1}, {2, 2.2f}, {4, 3}, {10, 3.8f}, {20, 4.4f}};
const RatioPoint kMap10[5] = {{1, 1}, {2, 1.9f}, {4, 4}, {10, 10.5f}, {20, 20}};
const RatioPoint kMap11[5] = {{1, 1}, {2, 2}, {4, 4.5f}, {6, 6.4f}, {20, 20}};
const RatioPoint kMap12[5] = {{1, 1}, {2, 1.8f}, {4, 2.8f}, {10, 4.5f}, {20, 7}};
const RatioPoint kMap14[5] = {{1, 1}, {2, 2.4f}, {4, 4.8f}, {10, 12}, {20, 30}};

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float AtLeast(float v, float lo) { return v < lo ? lo : v; }

inline float OnePole(double seconds, double fs) {
    return (float)(1.0 - std::exp(-1.0 / (seconds * fs)));
}

// Non-positive or absurd rates would give NaN or zero coefficients.
inline double UsableRate(double fs) { return (fs > 0.0 && fs < 1e7) ? fs : 48000.0; }

inline float DbToGain(float db) { return dynmath::DbToAmp(db); }

constexpr double kLn10 = 2.302585092994046;

}  // namespace

CompShape ShapeFor(const CompSettings& s) {
    CompShape sh;
    const float r = s.ratio, a = s.attack, R = s.release;
    sh.threshold = s.threshold;
    sh.ratio = AtLeast(r, 1.0f);
    sh.knee = AtLeast(s.knee, 0.0f);
    sh.attack = a;
    sh.release = R;
    sh.releaseMin = 100.0f;
    sh.releaseMax = 1200.0f;
    sh.releaseStretch = 0.0f;
    const float kc = Clamp(s.knee, 0.0f, 12.0f);

    switch (s.model) {
        case 1:
            sh.ratio = detail::MapRatio(kMap1, r);
            sh.knee = 20;
            sh.attack = Clamp(a, 1.4f, 35);
            sh.releaseMin = 50, sh.releaseMax = 2900;
            sh.releaseStretch = 2.0f * Clamp((R - 300.0f) / 700.0f, 0, 1);
            break;
        case 2:
            sh.ratio = detail::MapRatio(kMap2, r);
            sh.knee = 6;
            sh.attack = Clamp(a, 0.1f, 30);
            sh.release = AtLeast(R, 50);
            sh.releaseMin = 60, sh.releaseMax = 3000;
            break;
        case 3:
            sh.ratio = detail::MapRatio(kMap3, r);
            sh.knee = 20;
            sh.attack = Clamp(a, 0.2f, 3);
            sh.release = AtLeast(R, 100);
            sh.releaseMin = 60, sh.releaseMax = 4700;
            break;
        case 4:
        case 5:
            sh.ratio = s.model == 4 ? detail::MapRatio(oldT, r) : detail::MapRatio(newT, r);
            sh.knee = 6.0f + 2.0f * kc;
            sh.threshold = s.threshold + kc;
            sh.attack = Clamp(a, 1.1f, 15);
            sh.release = AtLeast(R, 20);
            sh.releaseMin = 60, sh.releaseMax = 3000;
            sh.releaseStretch = 3;
            break;
        case 6:
            sh.ratio = detail::MapRatio(kMap6, r);
            sh.knee = 6.0f + 2.0f * kc;
            sh.threshold = s.threshold + kc;
            sh.attack = Clamp(a, 0.1f, 30);
            sh.release = AtLeast(R, 50);
            sh.releaseMin = 60, sh.releaseMax = 2000;
            break;
        case 7:
            sh.ratio = detail::MapRatio(kMap7, r);
            sh.knee = 22;
            sh.attack = Clamp(a, 2, 5);
            sh.release = AtLeast(R, 80);
            sh.releaseMin = 80, sh.releaseMax = 3000;
            break;
        case 8:
            sh.ratio = detail::MapRatio(kMap8, r);
            sh.knee = 6;
            sh.attack = Clamp(a, 2, 5);
            sh.release = AtLeast(R, 100);
            sh.releaseMin = 100, sh.releaseMax = 3800;
            break;
        case 9:
            sh.ratio = detail::MapRatio(kMap9, r);
            sh.knee = 16;
            sh.attack = Clamp(a, 8, 28);
            sh.release = Clamp(2.65f * R, 530, 3170);
            sh.releaseMin = 530, sh.releaseMax = 3170;
            break;
        case 10:
            sh.ratio = detail::MapRatio(kMap10, r);
            sh.knee = 4.0f + kc;
            sh.threshold = s.threshold + 0.5f * kc;
            sh.attack = Clamp(1.6f * a, 0.16f, 48);
            sh.release = AtLeast(1.3f * R, 65);
            sh.releaseMin = 80, sh.releaseMax = 2600;
            break;
        case 11:
            sh.ratio = detail::MapRatio(kMap11, r);
            sh.knee = 2.0f + 10.0f * Clamp(r - 2.0f, 0, 1);
            sh.attack = Clamp(a, 3, 30);
            sh.release = Clamp(1.15f * R, 110, 1800);
            sh.releaseMin = 40, sh.releaseMax = 2700;
            break;
        case 12:
            sh.ratio = detail::MapRatio(kMap12, r);
            sh.knee = 14;
            sh.attack = Clamp(a, 10, 60);
            sh.release = AtLeast(R, 60);
            sh.releaseMin = 60, sh.releaseMax = 1800;
            sh.releaseStretch = 2.5f;
            break;
        case 13:
            if (r >= 19.99f) sh.ratio = kLimiterRatio;
            sh.knee = sh.knee < 4.0f ? sh.knee : 4.0f;
            sh.attack = Clamp(a, 0.1f, 80);
            sh.release = AtLeast(R, 30);
            sh.releaseMin = 80, sh.releaseMax = 1000;
            break;
        case 14:
            sh.ratio = detail::MapRatio(kMap14, r);
            sh.knee = 2;
            sh.attack = Clamp(0.01f * a + 0.02f, 0.02f, 0.8f);
            sh.release = Clamp(R, 50, 1100);
            sh.releaseMin = 50, sh.releaseMax = 900;
            break;
        default:  // model 0, and any number outside 0..14
            if (r >= 19.99f) {
                sh.ratio = kLimiterRatio;
                sh.knee = 0;
                sh.attack = a < 0.1f ? a : 0.1f;
                sh.release = R < 150.0f ? R : 150.0f;
                sh.releaseMax = 150;
            }
            break;
    }
    return sh;
}

double LearnCurveSum(const LearnData& d, const CompShape& sh) {
    double S = 0.0;
    const CompCurve curve = CompCurve::From(sh);
    for (int i = 0; i < kLearnBins; ++i) {
        const double w = d.hist[i];
        if (!(w > 0.0)) continue;
        const float L = 0.5f * (float)i - 80.0f;
        const float red = curve.Reduction(L);
        S += red == 0.0f ? w : w * std::exp(-(double)red * (kLn10 / 10.0));
    }
    return S;
}

// ---------------------------------------------------------------------------

void Compressor::Prepare(double fsIn, const CompSettings& s) {
    const double fs = UsableRate(fsIn);
    sampleRate = fs;
    settings = s;

    // BS.1770 K-weighting, bilinear with prewarping.
    {
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        k1b0 = (Vh + Vb * K / Q + K * K) / a0;
        k1b1 = 2.0 * (K * K - Vh) / a0;
        k1b2 = (Vh - Vb * K / Q + K * K) / a0;
        k1a1 = 2.0 * (K * K - 1.0) / a0;
        k1a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        k2b0 = 1.0;
        k2b1 = -2.0;
        k2b2 = 1.0;
        k2a1 = 2.0 * (K * K - 1.0) / a0;
        k2a2 = (1.0 - K / Q + K * K) / a0;
    }
    blockLength = std::max(1L, std::lround(0.01 * fs));

    powerCoef = OnePole(0.05, fs);
    peakDecay = (float)std::exp(-1.0 / (0.01 * fs));
    limitDecay = (float)std::exp(-1.0 / (0.06 * fs));
    holdLength = (int)std::max(1L, std::lround(0.025 * fs));
    slowCoef = OnePole(1.5, fs);
    makeUpCoef = OnePole(0.05, fs);
    mixCoef = OnePole(0.02, fs);
    mixNow = settings.mix;

    // The held make-up goes through the curve the new settings give.
    shape = ShapeFor(settings);
    curve = CompCurve::From(shape);
    heldKey_.valid = false;
    RecalcHeld();
    makeUpDb = MakeUpTarget();

    analog.Prepare(fs);
    analog.Load(settings.model, settings.analog);

    Reset();
    effectiveRelease = -1.0f;  // the rate may have changed: recompute the coefficient
    const double ta = shape.attack > 0.01f ? shape.attack / 1000.0 : 1e-5;
    attackCoef = OnePole(ta, fs);
    UpdateRelease();
    releaseCountdown = 0;
}

void Compressor::Set(const CompSettings& s) {
    const bool startLearn = s.autoMakeUp && s.mkMode == 0 &&
                            (!settings.autoMakeUp || settings.mkMode != 0 || learnState == 0);
    settings = s;
    analog.Load(settings.model, settings.analog);
    if (startLearn) StartLearn();

    const CompShape prev = shape;
    shape = ShapeFor(settings);
    curve = CompCurve::From(shape);
    if (shape.attack != prev.attack || attackCoef == 0.0f) {
        const double ta = shape.attack > 0.01f ? shape.attack / 1000.0 : 1e-5;
        attackCoef = OnePole(ta, sampleRate);
    }
    UpdateRelease();
    RecalcHeldCached();
}

void Compressor::StartLearn() {
    learning = LearnData{};
    learnedReducedPower = 0.0;
    learnState = 1;
    const float t = settings.mkLearn;
    learnRemaining = t > 0.25f ? t : 0.25f;
}

void Compressor::InstallHeld(const LearnData& d) {
    held = d;
    ++learnVersion;
    learnState = held.total > 0.0 ? 2 : 0;
    RecalcHeld();
}

void Compressor::UpdateRelease() {
    float rel;
    if (settings.autoRelease) {
        const float x = Clamp((currentGr - slowGr) / 3.0f, 0.0f, 1.0f);
        rel = shape.releaseMax - (shape.releaseMax - shape.releaseMin) * x;
    } else {
        rel = shape.release;
        if (shape.releaseStretch > 0.0f) {
            const float y = Clamp(slowGr / (currentGr > 0.5f ? currentGr : 0.5f), 0.0f, 1.0f);
            rel *= 1.0f + shape.releaseStretch * y;
        }
    }
    if (rel != effectiveRelease || releaseCoef == 0.0f) {
        effectiveRelease = rel;
        const double t = rel > 1.0f ? rel / 1000.0 : 0.001;
        releaseCoef = OnePole(t, sampleRate);
    }
    if (rel != analog.release) analog.SetRelease(rel);
}

void Compressor::Reset() {
    currentGr = slowGr = 0.0f;
    linkedPower = linkedPeak = 0.0f;
    linkedHold = 0;
    for (int c = 0; c < 2; ++c) {
        gr[c] = power[c] = peak[c] = 0.0f;
        hold[c] = 0;
    }
    blockCount = 0;
    blockMaxDb = -200.0f;
    blockIn = blockReduced = 0.0;
    for (auto& stage : kState) stage[0] = stage[1] = Double4{0, 0, 0, 0};
    liveIn = liveReduced = liveInSum = liveReducedSum = 0.0;
    analog.Reset();
    // Values kept across a reset must at least be numbers.
    if (!std::isfinite(levelDb)) levelDb = -120.0f;
    if (!std::isfinite(liveMakeUp)) liveMakeUp = 0.0f;
    if (!std::isfinite(heldMakeUp)) heldMakeUp = 0.0f;
    if (!std::isfinite(makeUpDb)) makeUpDb = 0.0f;
    if (!std::isfinite(mixNow)) mixNow = std::isfinite(settings.mix) ? settings.mix : 1.0f;
}

bool Compressor::Finite() const {
    float acc = currentGr + slowGr + linkedPower + linkedPeak + levelDb + makeUpDb + mixNow;
    for (int c = 0; c < 2; ++c) acc += gr[c] + power[c] + peak[c];
    double dacc = blockIn + blockReduced + liveIn + liveReduced;
    for (auto& stage : kState)
        for (auto& st : stage)
            for (int l = 0; l < 4; ++l) dacc += st[l];
    // A sum of finite values can overflow only far beyond audio levels.
    return std::isfinite(acc) && std::isfinite(dacc) && analog.Finite();
}

inline void Compressor::KWeight(Double4& x) {
    // Transposed direct form II, two stages, all four lanes.
    Double4(&st)[2][2] = kState;
    const Double4 y1 = k1b0 * x + st[0][0];
    st[0][0] = k1b1 * x - k1a1 * y1 + st[0][1];
    st[0][1] = k1b2 * x - k1a2 * y1;
    const Double4 y2 = k2b0 * y1 + st[1][0];
    st[1][0] = k2b1 * y1 - k2a1 * y2 + st[1][1];
    st[1][1] = k2b2 * y1 - k2a2 * y2;
    x = y2;
}

float Compressor::MakeUpTarget() const {
    if (!settings.autoMakeUp) return settings.makeUp;
    float t = settings.mkMode == 1 ? liveMakeUp : heldMakeUp;
    const float range = settings.mkRange > 0.0f ? settings.mkRange : 0.0f;
    if (!(t > 0.0f)) t = 0.0f;
    if (t > range) t = range;
    return t;
}

void Compressor::Tick(float* frame, int channels, const float* key) {
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    if (n == 0) return;
    const float* k = key ? key : frame;
    const bool limiter = shape.ratio > 1000.0f;

    // 1-2. Envelopes, per channel and linked.
    float maxM = 0.0f, sumSq = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = k[i];
        const float m = std::fabs(x);
        if (limiter) {
            if (m >= peak[i]) {
                peak[i] = m;
                hold[i] = holdLength;
            } else if (hold[i] > 0) {
                --hold[i];
            } else {
                const float d = peak[i] * limitDecay;
                peak[i] = d > m ? d : m;
            }
        } else {
            const float d = peak[i] * peakDecay;
            peak[i] = d > m ? d : m;
        }
        power[i] += powerCoef * (x * x - power[i]);
        sumSq += x * x;
        if (m > maxM) maxM = m;
    }
    linkedPower += powerCoef * (sumSq / (float)n - linkedPower);
    if (limiter) {
        if (maxM >= linkedPeak) {
            linkedPeak = maxM;
            linkedHold = holdLength;
        } else if (linkedHold > 0) {
            --linkedHold;
        } else {
            const float d = linkedPeak * limitDecay;
            linkedPeak = d > maxM ? d : maxM;
        }
    } else {
        const float d = linkedPeak * peakDecay;
        linkedPeak = d > maxM ? d : maxM;
    }

    // 3. Detector level, blended on amplitudes.
    const float b = settings.peakRms;
    auto level = [b](float pk, float pw) {
        if (b <= 0.0f) return dynmath::AmpToDb(pk > 1e-6f ? pk : 1e-6f);
        if (b >= 1.0f) return dynmath::PowToDb(pw > 1e-12f ? pw : 1e-12f);
        const float a = (1.0f - b) * pk + b * std::sqrt(pw > 0.0f ? pw : 0.0f);
        return dynmath::AmpToDb(a > 1e-6f ? a : 1e-6f);
    };
    levelDb = level(linkedPeak, linkedPower);

    // 4-5. Release cadence and the slow reduction average.
    if (releaseCountdown < 1) {
        releaseCountdown = 15;
        UpdateRelease();
    } else {
        --releaseCountdown;
    }
    slowGr += slowCoef * (currentGr - slowGr);

    // 6. Gain computer and smoothing.
    const float link = Clamp(settings.stereoLink, 0.0f, 1.0f);
    const bool linked = n == 1 || link >= 0.999f;
    float cur = 0.0f;
    if (linked && n == 2 && gr[0] == gr[1]) {
        // Same level, same state: both channels move alike.
        const float target = curve.Reduction(levelDb);
        gr[0] += dynmath::Select(target > gr[0], attackCoef, releaseCoef) * (target - gr[0]);
        gr[1] = gr[0];
        cur = gr[0] > 0.0f ? gr[0] : 0.0f;
    } else for (int i = 0; i < n; ++i) {
        float L = levelDb;
        if (!linked)
            L = level((1.0f - link) * peak[i] + link * linkedPeak,
                      (1.0f - link) * power[i] + link * linkedPower);
        const float target = curve.Reduction(L);
        gr[i] += dynmath::Select(target > gr[i], attackCoef, releaseCoef) * (target - gr[i]);
        const float g = gr[i] > 0.0f ? gr[i] : 0.0f;
        if (g > cur) cur = g;
    }
    currentGr = cur;

    // 7-8. Make-up and mix targets.
    if (settings.autoMakeUp) Measure(frame, n, levelDb);
    makeUpDb += makeUpCoef * (MakeUpTarget() - makeUpDb);
    mixNow += mixCoef * (settings.mix - mixNow);

    // 9-11. Gain, analog colour, dry/wet.
    float dry[2] = {frame[0], n > 1 ? frame[1] : 0.0f};
    if (n == 2 && gr[0] == gr[1]) {
        const float g = DbToGain(makeUpDb - gr[0]);
        frame[0] *= g;
        frame[1] *= g;
    } else {
        for (int i = 0; i < n; ++i) frame[i] *= DbToGain(makeUpDb - gr[i]);
    }
    if (analog.Runs()) analog.Process(frame, n, gr);
    if (mixNow < 0.9999f)
        for (int i = 0; i < n; ++i) frame[i] = dry[i] + mixNow * (frame[i] - dry[i]);
}

void Compressor::Measure(const float* frame, int channels, float lvl) {
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    const bool live = settings.mkMode == 1;
    const bool reduce = live || learnState == 1;
    const double x0 = frame[0], x1 = n > 1 ? frame[1] : 0.0;
    if (reduce) {
        const double g = DbToGain(-currentGr);
        Double4 y = {x0, x1, x0 * g, x1 * g};
        KWeight(y);
        const Double4 y2 = y * y;
        blockIn += n > 1 ? y2[0] + y2[1] : y2[0];
        blockReduced += n > 1 ? y2[2] + y2[3] : y2[2];
    } else {
        // The reduced filters rest while nobody needs them.
        const Double4 keep2[2] = {kState[0][0], kState[0][1]}, keep3[2] = {kState[1][0], kState[1][1]};
        Double4 y = {x0, x1, 0.0, 0.0};
        KWeight(y);
        for (int j = 0; j < 2; ++j) {
            kState[0][j][2] = keep2[j][2], kState[0][j][3] = keep2[j][3];
            kState[1][j][2] = keep3[j][2], kState[1][j][3] = keep3[j][3];
        }
        blockIn += n > 1 ? y[0] * y[0] + y[1] * y[1] : y[0] * y[0];
    }
    ++blockCount;
    if (lvl > blockMaxDb) blockMaxDb = lvl;
    if (blockCount < blockLength) return;

    const double in = blockIn / blockCount, reduced = blockReduced / blockCount;
    const float m = blockMaxDb;
    blockCount = 0;
    blockMaxDb = -200.0f;
    blockIn = blockReduced = 0.0;
    // A block that overflowed or carried NaN would poison the learned record for good.
    if (!std::isfinite(in) || !std::isfinite(reduced)) return;

    if (live) {
        if (settings.mkWindow == 2) {
            if (in > 1e-7) {
                liveInSum += in;
                liveReducedSum += reduced;
            }
            liveIn = liveInSum;
            liveReduced = liveReducedSum;
        } else {
            const double r = settings.mkWindow == 0 ? std::exp(-0.01 / 0.4) : std::exp(-0.01 / 3.0);
            liveIn += (1.0 - r) * (in - liveIn);
            liveReduced += (1.0 - r) * (reduced - liveReduced);
        }
        if (liveIn > 1e-7 && liveReduced > 1e-7) {
            const float range = settings.mkRange > 0.0f ? settings.mkRange : 0.0f;
            const float target = Clamp((float)(10.0 * std::log10(liveIn / liveReduced)), -range, range);
            const double tau = settings.mkResponse > 0.05f ? settings.mkResponse : 0.05;
            liveMakeUp += (float)(1.0 - std::exp(-0.01 / tau)) * (target - liveMakeUp);
        }
        return;
    }

    if (learnState != 1 || !(in > 1e-7)) return;
    int bin = (int)std::lround(((double)m + 80.0) * 2.0);
    if (bin < 0) bin = 0;
    if (bin > kLearnBins - 1) bin = kLearnBins - 1;
    learning.hist[bin] += in;
    learning.total += in;
    learnedReducedPower += reduced;

    const double S = LearnCurveSum(learning, shape);
    const double c = S > 0.0 ? 10.0 * std::log10(learning.total / S) : 0.0;
    const double d = learnedReducedPower > 0.0 ? 10.0 * std::log10(learning.total / learnedReducedPower) : 0.0;
    if (c > 0.5) {
        double q = d / c;
        learning.dyn = q < 0.3 ? 0.3 : (q > 1.2 ? 1.2 : q);
    } else {
        learning.dyn = 1.0;
    }
    learnRemaining -= 0.01f;
    if (learnRemaining <= 0.0f) {
        held = learning;
        ++learnVersion;
        learnState = 2;
    }
    // Same record content either way, so the sum above stands.
    heldMakeUp = (float)(c * learning.dyn);
    StoreHeldKey();
}

void Compressor::RecalcHeld() {
    const LearnData& d = learnState == 1 ? learning : held;
    if (d.total > 0.0) {
        const double S = LearnCurveSum(d, shape);
        const double mk = S > 0.0 ? 10.0 * std::log10(d.total / S) : 0.0;
        heldMakeUp = (float)(mk * d.dyn);
    } else {
        heldMakeUp = 0.0f;
    }
    StoreHeldKey();
}

void Compressor::StoreHeldKey() {
    const LearnData& d = learnState == 1 ? learning : held;
    heldKey_.threshold = shape.threshold;
    heldKey_.ratio = shape.ratio;
    heldKey_.knee = shape.knee;
    heldKey_.state = learnState == 1 ? 1 : 0;
    heldKey_.total = d.total;
    heldKey_.dyn = d.dyn;
    heldKey_.valid = true;
}

void Compressor::RecalcHeldCached() {
    const LearnData& d = learnState == 1 ? learning : held;
    if (heldKey_.valid && heldKey_.threshold == shape.threshold && heldKey_.ratio == shape.ratio &&
        heldKey_.knee == shape.knee && heldKey_.state == (learnState == 1 ? 1 : 0) &&
        heldKey_.total == d.total && heldKey_.dyn == d.dyn)
        return;
    RecalcHeld();
}

}  // namespace chstrip
