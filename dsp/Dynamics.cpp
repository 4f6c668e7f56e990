/*
 * Turns a stereo signal, or a separate key, into gain reduction and applies it together with
 * make-up gain, analog colour and a dry/wet mix. ShapeFor bends the settings to the chosen model,
 * and the resulting shape and curve drive everything after it. Each frame goes from peak and power
 * envelopes to a level in dB, through the curve to a target, and through attack and release
 * smoothing to gr. Tick takes one frame while Run splits buffers into chunks of at most 64, and
 * both carry on from the same members. With automatic make-up, 10 ms blocks of loudness-filtered
 * power before and after reduction set the make-up target. Prepare has to come before audio, since
 * it derives the coefficients and block length from the rate.
 */
#include "dsp/Dynamics.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/DspUtil.h"
#include "dsp/Loudness.h"
#include "dsp/DynMath.h"

namespace chstrip {

namespace {

using detail::RatioPoint;

// Each table pairs a ratio setting with the ratio the model really uses. The first values climb
// from 1 to 20 and each table starts at {1, 1}, so a setting of 1 means no compression.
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

inline float AtLeast(float v, float lo) { return v < lo ? lo : v; }

// Non-positive or absurd rates would give NaN or zero coefficients.

inline float DbToGain(float db) { return dynmath::DbToAmp(db); }

// Natural log of 10: exp(-red * kLn10 / 10) is the power factor of a reduction of red dB.
constexpr double kLn10 = 2.302585092994046;

}  // namespace

namespace {

// How each compressor model bends the user's settings: its ratio map, knee, threshold shift,
// attack and release ranges and programme-dependent release.
struct ModelRow {
    // The pointer is to a whole array of five points, which keeps the length in the type that
    // MapRatio receives.
    const RatioPoint (*map)[5];  // null: the user's ratio
    // With 6 and 2, a user knee of 5 gives 6 + 2 * 5 = 16 dB.
    float knee, kneeKc;          // knee + kneeKc * (the user's knee in 0..12); knee < 0: the user's
    float thresholdKc;           // threshold shift per dB of the user's knee
    // Milliseconds, scaled and offset before the clamp. The last row turns an attack of 30 into
    // 0.01 * 30 + 0.02 = 0.32.
    float attackScale, attackOffset, attackLo, attackHi;  // attackLo < 0: the user's attack
    int releaseRule;                                      // 0 the user's, 1 at least lo, 2 clamped
    float releaseScale, releaseLo, releaseHi;
    // releaseMin and releaseMax bound the automatic release. releaseStretch acts on the manual
    // one, which can grow to 1 + releaseStretch times its length under sustained reduction.
    float releaseMin, releaseMax, releaseStretch;
};

// The row index is the model number in the settings. ShapeFor also tests for models 0, 1, 11 and
// 13 by number, so moving a row means changing those tests too.
constexpr ModelRow kModels[kCompModels] = {
    {nullptr, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, 100, 1200, 0},
    {&kMap1, 20, 0, 0, 1, 0, 1.4f, 35, 0, 1, 0, 0, 50, 2900, 0},
    {&kMap2, 6, 0, 0, 1, 0, 0.1f, 30, 1, 1, 50, 0, 60, 3000, 0},
    {&kMap3, 20, 0, 0, 1, 0, 0.2f, 3, 1, 1, 100, 0, 60, 4700, 0},
    {&oldT, 6, 2, 1, 1, 0, 1.1f, 15, 1, 1, 20, 0, 60, 3000, 3},
    {&newT, 6, 2, 1, 1, 0, 1.1f, 15, 1, 1, 20, 0, 60, 3000, 3},
    {&kMap6, 6, 2, 1, 1, 0, 0.1f, 30, 1, 1, 50, 0, 60, 2000, 0},
    {&kMap7, 22, 0, 0, 1, 0, 2, 5, 1, 1, 80, 0, 80, 3000, 0},
    {&kMap8, 6, 0, 0, 1, 0, 2, 5, 1, 1, 100, 0, 100, 3800, 0},
    {&kMap9, 16, 0, 0, 1, 0, 8, 28, 2, 2.65f, 530, 3170, 530, 3170, 0},
    {&kMap10, 4, 1, 0.5f, 1.6f, 0, 0.16f, 48, 1, 1.3f, 65, 0, 80, 2600, 0},
    {&kMap11, 2, 0, 0, 1, 0, 3, 30, 2, 1.15f, 110, 1800, 40, 2700, 0},
    {&kMap12, 14, 0, 0, 1, 0, 10, 60, 1, 1, 60, 0, 60, 1800, 2.5f},
    {nullptr, -1, 0, 0, 1, 0, 0.1f, 80, 1, 1, 30, 0, 80, 1000, 0},
    {&kMap14, 2, 0, 0, 0.01f, 0.02f, 0.02f, 0.8f, 2, 1, 50, 1100, 50, 900, 0},
};

}  // namespace

// Depends on the settings alone, with no running state, so Prepare and Set can call it freely and
// compare the result with the previous shape.
CompShape ShapeFor(const CompSettings& s) {
    CompShape sh;
    const float r = s.ratio, a = s.attack, R = s.release;
    // An unknown model number falls back to row 0, which keeps the table access in bounds.
    const int model = s.model >= 0 && s.model < kCompModels ? s.model : 0;
    const ModelRow& m = kModels[model];
    // The knee is limited to 12 dB where it feeds a formula. Rows with a negative knee use the
    // user's value directly and only keep it from going below 0.
    const float kc = Clamp(s.knee, 0.0f, 12.0f);
    sh.ratio = m.map ? detail::MapRatio(*m.map, r) : AtLeast(r, 1.0f);
    sh.knee = m.knee < 0.0f ? AtLeast(s.knee, 0.0f) : m.knee + m.kneeKc * kc;
    // In the rows with a shift, a wider knee raises the threshold: at 1 dB per dB, a threshold of
    // -20 with a knee of 6 becomes -14.
    sh.threshold = m.thresholdKc != 0.0f ? s.threshold + m.thresholdKc * kc : s.threshold;
    sh.attack = m.attackLo < 0.0f ? a : Clamp(m.attackScale * a + m.attackOffset, m.attackLo, m.attackHi);
    // Scaled before the limits apply: row 9 turns a release of 400 into 2.65 * 400 = 1060 ms,
    // inside its 530 to 3170.
    const float rs = m.releaseScale * R;
    sh.release = m.releaseRule == 0   ? R
                 : m.releaseRule == 1 ? AtLeast(rs, m.releaseLo)
                                      : Clamp(rs, m.releaseLo, m.releaseHi);
    sh.releaseMin = m.releaseMin;
    sh.releaseMax = m.releaseMax;
    sh.releaseStretch = m.releaseStretch;

    // What a row cannot say: the models whose knee or stretch follow other settings, and the
    // limiters at the top of the ratio range.
    if (model == 1) sh.releaseStretch = 2.0f * Clamp((R - 300.0f) / 700.0f, 0, 1);
    // Replaces the row's knee: 2 dB up to a ratio of 2, 7 dB at 2.5, and 12 dB from 3 upwards.
    if (model == 11) sh.knee = 2.0f + 10.0f * Clamp(r - 2.0f, 0, 1);
    // This model may become a limiter like model 0 but keeps a knee of up to 4 dB and its own
    // attack and release.
    if (model == 13) {
        if (r >= 19.99f) sh.ratio = kLimiterRatio;
        sh.knee = sh.knee < 4.0f ? sh.knee : 4.0f;
    }
    // The test sits just under 20 so that a setting rounded slightly below the top still counts.
    // The limiter has a hard knee and caps attack at 0.1 ms and release at 150 ms. With the row's
    // releaseMin of 100, automatic release then moves between 100 and 150 ms.
    if (model == 0 && r >= 19.99f) {
        sh.ratio = kLimiterRatio;
        sh.knee = 0;
        sh.attack = a < 0.1f ? a : 0.1f;
        sh.release = R < 150.0f ? R : 150.0f;
        sh.releaseMax = 150;
    }
    return sh;
}

// Predicts the power left after the static curve has reduced each histogram bin. Dividing the
// record's total by this sum gives the average reduction the curve would cause, without replaying
// audio. A bin reduced by 3 dB keeps about half its power.
double LearnCurveSum(const LearnData& d, const CompShape& sh) {
    double S = 0.0;
    const CompCurve curve = CompCurve::From(sh);
    for (int i = 0; i < kLearnBins; ++i) {
        const double w = d.hist[i];
        // Written as a negation so that a NaN weight is skipped along with empty and negative
        // bins.
        if (!(w > 0.0)) continue;
        // Bins are half a dB apart from -80 dB up, the inverse of the rounding in BlockEnd: bin
        // 120 stands for -20 dB.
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

    KWeightingCoefficients(fs, kStage1, kStage2);
    // 10 ms, 480 frames at 48 kHz. BlockEnd's time constants and the learning countdown assume
    // this length. The minimum of one frame keeps very low rates from giving a block of zero
    // frames.
    blockLength = std::max(1L, std::lround(0.01 * fs));
    {
        // The ring holds at least a quarter second, within the 2^20 frame cap, rounded up to a
        // power of two so that a mask can wrap positions: 12000 frames at 48 kHz become 16384. It
        // stays longer than a measuring block, which CatchUpInput needs to complete a block's sum.
        int frames = 1 << 12;
        while (frames < 0.25 * fs && frames < (1 << 20)) frames <<= 1;
        kBacklog.assign(2 * (size_t)frames, 0.0f);
        // A mask of zero or more also tells MeasureRun that the ring exists and input filtering
        // may be put off.
        kBacklogMask = frames - 1;
        kBacklogPos = 0;
    }

    powerCoef = OnePole(0.05, fs);
    peakDecay = Decay(0.01, fs);
    limitDecay = Decay(0.06, fs);
    holdLength = (int)std::max(1L, std::lround(0.025 * fs));
    slowCoef = OnePole(1.5, fs);
    makeUpCoef = OnePole(0.05, fs);
    mixCoef = OnePole(0.02, fs);
    // Starts at the target so that playback doesn't open with a mix fade. makeUpDb is treated the
    // same way below.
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
    // Attack is in milliseconds. Settings of 0.01 ms or less become 10 microseconds, which keeps
    // the divisor in OnePole above zero.
    const double ta = shape.attack > 0.01f ? shape.attack / 1000.0 : 1e-5;
    attackCoef = OnePole(ta, fs);
    // Has to follow Reset, because the release depends on currentGr and slowGr. With both at zero,
    // the automatic release starts at releaseMax and the manual one unstretched.
    UpdateRelease();
    releaseCountdown = 0;
}

void Compressor::Set(const CompSettings& s) {
    // Compared with the old settings, so this has to run before they are overwritten. Learning
    // starts when held make-up is newly selected or nothing has been learned yet; other changes
    // leave a running or finished record alone.
    const bool startLearn =
        s.autoMakeUp && s.mkMode == 0 && (!settings.autoMakeUp || settings.mkMode != 0 || learnState == 0);
    settings = s;
    analog.Load(settings.model, settings.analog);
    // Comes after the new settings are stored, since the learning time is read from them.
    if (startLearn) StartLearn();

    const CompShape prev = shape;
    shape = ShapeFor(settings);
    curve = CompCurve::From(shape);
    // Exponentials are worked out again only when the attack moves, or when the coefficient is
    // still zero.
    if (shape.attack != prev.attack || attackCoef == 0.0f) {
        const double ta = shape.attack > 0.01f ? shape.attack / 1000.0 : 1e-5;
        attackCoef = OnePole(ta, sampleRate);
    }
    UpdateRelease();
    // Changes that leave threshold, ratio, knee and record alone, such as a new mix, cost no
    // histogram sum here.
    RecalcHeldCached();
}

// Empties the record being learned but leaves held in place until the new one is complete. While
// learning has no power yet, RecalcHeld gives a held make-up of 0.
void Compressor::StartLearn() {
    learning = LearnData{};
    learnedReducedPower = 0.0;
    learnState = 1;
    const float t = settings.mkLearn;
    // Seconds of audible signal, at least a quarter. BlockEnd takes off 0.01 for each block it
    // accepts, so 1 second needs about 100 of them.
    learnRemaining = t > 0.25f ? t : 0.25f;
}

void Compressor::InstallHeld(const LearnData& d) {
    held = d;
    ++learnVersion;
    // A record without power counts as nothing learned, so the next Set with held make-up on
    // starts learning.
    learnState = held.total > 0.0 ? 2 : 0;
    // Bypasses the cached variant, whose key tells records apart by total and dyn alone and could
    // take a different histogram for the old one.
    RecalcHeld();
}

// Makes the release depend on how the present reduction compares with its slow average. It runs on
// settings changes and every 16 frames, because it may need an exponential.
void Compressor::UpdateRelease() {
    float rel;
    if (settings.autoRelease) {
        // A reduction 3 dB or more above its average is treated as a brief peak and gets
        // releaseMin; one at or below the average gets releaseMax. With limits 100 and 1200, 6 dB
        // now against an average of 4.5 gives x = 0.5 and 650 ms.
        const float x = Clamp((currentGr - slowGr) / 3.0f, 0.0f, 1.0f);
        rel = shape.releaseMax - (shape.releaseMax - shape.releaseMin) * x;
    } else {
        rel = shape.release;
        if (shape.releaseStretch > 0.0f) {
            // The nearer the average is to the present reduction, the longer the release: 200 ms
            // with stretch 3, average 2 dB and present 4 dB gives 200 * (1 + 3 * 0.5) = 500 ms.
            // The floor of 0.5 dB prevents division by zero.
            const float y = Clamp(slowGr / (currentGr > 0.5f ? currentGr : 0.5f), 0.0f, 1.0f);
            rel *= 1.0f + shape.releaseStretch * y;
        }
    }
    if (rel != effectiveRelease || releaseCoef == 0.0f) {
        effectiveRelease = rel;
        const double t = rel > 1.0f ? rel / 1000.0 : 0.001;
        releaseCoef = OnePole(t, sampleRate);
    }
    // The analog stage follows the same effective release, stretched or automatic.
    if (rel != analog.release) analog.SetRelease(rel);
}

// Clears the running audio state. Learned records, make-up values and the smoothed mix survive, so
// a restart of playback does not jump in level.
void Compressor::Reset() {
    currentGr = slowGr = 0.0f;
    linkedPower = linkedPeak = 0.0f;
    linkedHold = 0;
    for (int c = 0; c < 2; ++c) {
        gr[c] = power[c] = peak[c] = 0.0f;
        hold[c] = 0;
    }
    blockCount = 0;
    // Lower than the -120 dB floor of the detector, so the first frame of a block replaces it.
    blockMaxDb = -200.0f;
    blockIn = blockReduced = 0.0;
    for (auto& stage : kState) stage[0] = stage[1] = Double4{0, 0, 0, 0};
    // Drops frames waiting in the ring, which would otherwise be replayed into the filters just
    // cleared. The write position may stay, since reading counts back from it.
    kPending = 0;
    liveIn = liveReduced = liveInSum = liveReducedSum = 0.0;
    analog.Reset();
    // Values kept across a reset must at least be numbers.
    if (!std::isfinite(levelDb)) levelDb = -120.0f;
    if (!std::isfinite(liveMakeUp)) liveMakeUp = 0.0f;
    if (!std::isfinite(heldMakeUp)) heldMakeUp = 0.0f;
    if (!std::isfinite(makeUpDb)) makeUpDb = 0.0f;
    if (!std::isfinite(mixNow)) mixNow = std::isfinite(settings.mix) ? settings.mix : 1.0f;
}

// Zeroes the tails that envelopes and filters leave in silence, before they shrink into denormals,
// which are slow on many processors. The thresholds lie far below audible levels.
void Compressor::Flush() {
    const auto tiny = [](float& v) {
        if (std::fabs(v) < 1e-15f) v = 0.0f;
    };
    tiny(linkedPower);
    tiny(linkedPeak);
    for (int c = 0; c < 2; ++c) {
        tiny(power[c]);
        tiny(peak[c]);
    }
    for (auto& stage : kState)
        for (auto& st : stage)
            for (int l = 0; l < 4; ++l)
                if (std::fabs(st[l]) < 1e-15) st[l] = 0.0;
}

// Adds the state up and tests the sums: one infinity or NaN makes its sum non-finite, which takes
// fewer tests than checking each value.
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

// The power envelope's one-pole step w + c·(x − w), taken as (w + c·x) − c·w:
// both products are ready at once, so a frame waits on the last for two adds.
namespace {
// RunChunk writes this expression out per vector lane. Any change in the order of operations has
// to be made there too, or Tick and Run round differently.
inline float PowerStep(float w, float x, float c) {
    const float cw = c * w;
    return (w + c * x) - cw;
}

// The limiter's peak: a new peak is held for holdLength frames, then decays.
inline void HeldPeakStep(float& peak, int& hold, float m, int holdLength, float decay) {
    // An equal peak also restarts the hold, so a steady full-level tone never begins to decay.
    if (m >= peak) {
        peak = m;
        hold = holdLength;
    } else if (hold > 0) {
        --hold;
    } else {
        // The decay stops at the current sample's magnitude, so the envelope never falls below the
        // signal.
        const float d = peak * decay;
        peak = d > m ? d : m;
    }
}
}  // namespace

inline void Compressor::KWeight(Double4& x) {
    // Transposed direct form II, two stages, all four lanes.
    Double4(&st)[2][2] = kState;
    // The feedback is expanded in terms of input and old state: with y = b0 * x + s1, the update
    // b1 * x - a1 * y + s2 becomes (b1 - a1 * b0) * x + s2 - a1 * s1. The state then need not wait
    // for the output.
    const KCoefs &c1 = kStage1, &c2 = kStage2;
    // KStage's arithmetic per lane.
    const double e11 = c1.b1 - c1.a1 * c1.b0, e12 = c1.b2 - c1.a2 * c1.b0;
    const double e21 = c2.b1 - c2.a1 * c2.b0, e22 = c2.b2 - c2.a2 * c2.b0;
    const Double4 p0 = st[0][0], q0 = st[1][0];
    const Double4 y1 = c1.b0 * x + p0;
    // Reads the second state before the next line overwrites it, so these two lines cannot be
    // swapped. The same holds for the second stage.
    st[0][0] = (e11 * x + st[0][1]) - c1.a1 * p0;
    st[0][1] = e12 * x - c1.a2 * p0;
    const Double4 y2 = c2.b0 * y1 + q0;
    st[1][0] = (e21 * y1 + st[1][1]) - c2.a1 * q0;
    st[1][1] = e22 * y1 - c2.a2 * q0;
    x = y2;
}

// Gives the make-up that makeUpDb glides towards. The automatic value is limited to 0..mkRange, so
// it can raise the level but not lower it; a NaN becomes 0, while manual make-up passes as set.
float Compressor::MakeUpTarget() const {
    if (!settings.autoMakeUp) return settings.makeUp;
    float t = settings.mkMode == 1 ? liveMakeUp : heldMakeUp;
    const float range = settings.mkRange > 0.0f ? settings.mkRange : 0.0f;
    if (!(t > 0.0f)) t = 0.0f;
    if (t > range) t = range;
    return t;
}

void Compressor::Tick(float* frame, int channels, const float* key) {
    // More than two channels are accepted, but only the first two are processed. With none, the
    // frame and all state stay untouched.
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    if (n == 0) return;
    const float* k = key ? key : frame;
    const bool limiter = shape.ratio > 1000.0f;

    // 1-2. Envelopes, per channel and linked.
    float maxM = 0.0f, sumSq = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = k[i];
        const float m = std::fabs(x);
        // The limiter holds its peaks so that the gain does not ripple within a low-frequency
        // cycle; otherwise the peak decays from the next frame on.
        if (limiter) {
            HeldPeakStep(peak[i], hold[i], m, holdLength, limitDecay);
        } else {
            const float d = peak[i] * peakDecay;
            peak[i] = d > m ? d : m;
        }
        power[i] = PowerStep(power[i], x * x, powerCoef);
        sumSq += x * x;
        if (m > maxM) maxM = m;
    }
    // Linked power is the mean over the channels, while linked peak is the larger of them. A
    // signal in one channel alone thus reads 3 dB lower in power than in both.
    linkedPower = PowerStep(linkedPower, sumSq / (float)n, powerCoef);
    if (limiter) {
        HeldPeakStep(linkedPeak, linkedHold, maxM, holdLength, limitDecay);
    } else {
        const float d = linkedPeak * peakDecay;
        linkedPeak = d > maxM ? d : maxM;
    }

    // 3. Detector level, blended on amplitudes.
    const float b = settings.peakRms;
    // Blends peak with RMS amplitude by b. Peak 0.5 and power 0.04 at b = 0.5 give 0.25 + 0.1 =
    // 0.35, about -9.1 dB. The floors of 1e-6 in amplitude and 1e-12 in power both mean -120 dB
    // and keep the logarithm's argument positive.
    auto level = [b](float pk, float pw) {
        if (b <= 0.0f) return dynmath::AmpToDb(pk > 1e-6f ? pk : 1e-6f);
        if (b >= 1.0f) return dynmath::PowToDb(pw > 1e-12f ? pw : 1e-12f);
        const float a = (1.0f - b) * pk + b * std::sqrt(pw > 0.0f ? pw : 0.0f);
        return dynmath::AmpToDb(a > 1e-6f ? a : 1e-6f);
    };
    levelDb = level(linkedPeak, linkedPower);

    // 4-5. Release cadence and the slow reduction average.
    if (releaseCountdown < 1) {
        // One updating frame and 15 counting frames make a period of 16. The countdown is kept
        // between calls, so buffer sizes do not shift it.
        releaseCountdown = 15;
        UpdateRelease();
    } else {
        --releaseCountdown;
    }
    // Uses the previous frame's reduction, since currentGr is replaced further down. RunChunk
    // keeps the same order.
    slowGr += slowCoef * (currentGr - slowGr);

    // 6. Gain computer and smoothing.
    const float link = Clamp(settings.stereoLink, 0.0f, 1.0f);
    // Mono counts as linked, because the linked envelopes follow the single channel.
    const bool linked = n == 1 || link >= 0.999f;
    float cur = 0.0f;
    if (linked && n == 2 && gr[0] == gr[1]) {
        // Same level, same state: both channels move alike.
        const float target = curve.Reduction(levelDb);
        gr[0] += dynmath::Select(target > gr[0], attackCoef, releaseCoef) * (target - gr[0]);
        gr[1] = gr[0];
        cur = gr[0] > 0.0f ? gr[0] : 0.0f;
    } else
        for (int i = 0; i < n; ++i) {
            // Below full link, each channel blends its own envelopes with the linked ones before
            // the conversion to dB, so the result is not a blend of two dB values.
            float L = levelDb;
            if (!linked)
                L = level((1.0f - link) * peak[i] + link * linkedPeak,
                          (1.0f - link) * power[i] + link * linkedPower);
            const float target = curve.Reduction(L);
            // A target above the present reduction uses the attack coefficient, any other the
            // release. Smoothing acts on the reduction in dB, not on the gain.
            gr[i] += dynmath::Select(target > gr[i], attackCoef, releaseCoef) * (target - gr[i]);
            const float g = gr[i] > 0.0f ? gr[i] : 0.0f;
            if (g > cur) cur = g;
        }
    // The larger of the two reductions stands for the frame in the release rule, the slow average
    // and the loudness measurement.
    currentGr = cur;

    // 7-8. Make-up and mix targets.
    if (settings.autoMakeUp) Measure(frame, n, levelDb);
    // Runs after Measure, so a frame that completes a block already glides towards the new target.
    makeUpDb += makeUpCoef * (MakeUpTarget() - makeUpDb);
    mixNow += mixCoef * (settings.mix - mixNow);

    // 9-11. Gain, analog colour, dry/wet.
    float dry[2] = {frame[0], n > 1 ? frame[1] : 0.0f};
    // Equal reductions need one conversion from dB to gain instead of two, with the same result.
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

namespace {

typedef double D2 __attribute__((vector_size(16)));

// Two lanes of KWeight, lanes {2h, 2h + 1} of kState, stepped by kweight::Cascade (the
// arithmetic KWeight does per lane).
struct KLanes2 {
    D2 p0, p1, q0, q1;
    // h = 0 takes the input pair of lanes, h = 1 the reduced pair.
    KLanes2(const Compressor& k, int h)
        : p0{k.kState[0][0][2 * h], k.kState[0][0][2 * h + 1]},
          p1{k.kState[0][1][2 * h], k.kState[0][1][2 * h + 1]},
          q0{k.kState[1][0][2 * h], k.kState[1][0][2 * h + 1]},
          q1{k.kState[1][1][2 * h], k.kState[1][1][2 * h + 1]} {}
    // The lanes are a working copy; without this step the filtering done on them would be lost.
    void StoreTo(Compressor& k, int h) const {
        for (int c = 0; c < 2; ++c) {
            k.kState[0][0][2 * h + c] = p0[c], k.kState[0][1][2 * h + c] = p1[c];
            k.kState[1][0][2 * h + c] = q0[c], k.kState[1][1][2 * h + c] = q1[c];
        }
    }
    template <bool kPlain = false>
    inline D2 Run(const kweight::Lanes& c1, const kweight::Lanes& c2, D2 x) {
        return kweight::Cascade<kPlain>(c1, c2, x, p0, p1, q0, q1);
    }
};

// Frames 0 .. n - 1 (frame(i) gives {L, R}) through the input's loudness filters; from
// frame `from` on, their squares add to `sum`.
template <class Frame>
inline void InputSquares(KLanes2& lanes, const KCoefs& s1, const KCoefs& s2, int n, int from, double& sum,
                         Frame frame) {
    const kweight::Lanes c1(s1), c2(s2);
    // A local sum lets the loop keep it in a register, since a write through the reference could
    // overlap other memory.
    double in = sum;
    auto loop = [&](auto unit) {
        for (int i = 0; i < n; ++i) {
            // Frames before from are filtered as well, because the later outputs depend on the
            // state they leave behind.
            const D2 y = lanes.template Run<decltype(unit)::value>(c1, c2, frame(i));
            if (i >= from) in += y[0] * y[0] + y[1] * y[1];
        }
    };
    // Chosen once before the loop, so the simpler cascade costs no test per frame.
    if (kweight::PlainHighPass(s2))
        loop(std::true_type{});
    else
        loop(std::false_type{});
    sum = in;
}

}  // namespace

void Compressor::Measure(const float* frame, int channels, float lvl) {
    // Run may have left frames in the ring. They have to pass the filters before this one, or the
    // state would skip them.
    CatchUpInput();
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    const bool live = settings.mkMode == 1;
    // The power after reduction matters only in live mode and while learning.
    const bool reduce = live || learnState == 1;
    const double x0 = frame[0], x1 = n > 1 ? frame[1] : 0.0;
    if (reduce) {
        // Leaves out make-up, which would otherwise feed back into its own measurement, and uses
        // the larger reduction for both channels.
        const double g = DbToGain(-currentGr);
        Double4 y = {x0, x1, x0 * g, x1 * g};
        KWeight(y);
        const Double4 y2 = y * y;
        blockIn += n > 1 ? y2[0] + y2[1] : y2[0];
        blockReduced += n > 1 ? y2[2] + y2[3] : y2[2];
    } else {
        // The reduced filters rest while nobody needs them: only the input lanes run.
        KLanes2 in(*this, 0);
        const D2 y = in.Run(kweight::Lanes(kStage1), kweight::Lanes(kStage2), D2{x0, x1});
        in.StoreTo(*this, 0);
        blockIn += n > 1 ? y[0] * y[0] + y[1] * y[1] : y[0] * y[0];
    }
    ++blockCount;
    // The loudest detector level of the block later decides which histogram bin its power joins.
    if (lvl > blockMaxDb) blockMaxDb = lvl;
    if (blockCount < blockLength) return;
    BlockEnd();
}

// Turns a finished block into a new make-up estimate. Live mode follows the ratio of input to
// reduced power, while held mode adds to the histogram being learned.
void Compressor::BlockEnd() {
    const bool live = settings.mkMode == 1;
    const double in = blockIn / blockCount, reduced = blockReduced / blockCount;
    const float m = blockMaxDb;
    // Cleared before the checks below, so a rejected block cannot leak into the next.
    blockCount = 0;
    blockMaxDb = -200.0f;
    blockIn = blockReduced = 0.0;
    // A block that overflowed or carried NaN would poison the learned record for good.
    if (!std::isfinite(in) || !std::isfinite(reduced)) return;

    if (live) {
        // This window averages everything since the last Reset. Blocks at or below 1e-7, or -70
        // dB, are left out, so pauses do not weigh on the average.
        if (settings.mkWindow == 2) {
            if (in > 1e-7) {
                liveInSum += in;
                liveReducedSum += reduced;
            }
            liveIn = liveInSum;
            liveReduced = liveReducedSum;
        } else {
            // Time constants of 0.4 and 3 seconds, stepped once per 10 ms block.
            const double r = settings.mkWindow == 0 ? std::exp(-0.01 / 0.4) : std::exp(-0.01 / 3.0);
            liveIn += (1.0 - r) * (in - liveIn);
            liveReduced += (1.0 - r) * (reduced - liveReduced);
        }
        // In silence the last live make-up stands, as the ratio of two tiny powers means nothing.
        if (liveIn > 1e-7 && liveReduced > 1e-7) {
            const float range = settings.mkRange > 0.0f ? settings.mkRange : 0.0f;
            // The ratio is the average reduction: input power four times the reduced power gives
            // about 6 dB.
            const float target = Clamp((float)(10.0 * std::log10(liveIn / liveReduced)), -range, range);
            const double tau = settings.mkResponse > 0.05f ? settings.mkResponse : 0.05;
            liveMakeUp += (float)(1.0 - std::exp(-0.01 / tau)) * (target - liveMakeUp);
        }
        return;
    }

    // Silent blocks neither enter the record nor use up learning time.
    if (learnState != 1 || !(in > 1e-7)) return;
    // Rounds to the nearest half dB: -20 dB gives (-20 + 80) * 2 = bin 120. Levels outside the
    // range go to the first or last bin, so no power is lost from the total.
    int bin = (int)std::lround(((double)m + 80.0) * 2.0);
    if (bin < 0) bin = 0;
    if (bin > kLearnBins - 1) bin = kLearnBins - 1;
    learning.hist[bin] += in;
    learning.total += in;
    learnedReducedPower += reduced;

    // Compares two reductions of the same material: c is what the static curve predicts, d what
    // attack and release really produced. Their ratio, dyn, corrects the prediction: c = 6 and d =
    // 4.5 give dyn = 0.75 and a make-up of 4.5 dB.
    const double S = LearnCurveSum(learning, shape);
    const double c = S > 0.0 ? 10.0 * std::log10(learning.total / S) : 0.0;
    const double d =
        learnedReducedPower > 0.0 ? 10.0 * std::log10(learning.total / learnedReducedPower) : 0.0;
    // With half a dB or less of predicted reduction the ratio would be mostly noise, so no
    // correction is made. The limits 0.3 and 1.2 contain odd material.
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
        // Set before StoreHeldKey, which takes the state and the record for its key from it.
        learnState = 2;
    }
    // Same record content either way, so the sum above stands.
    heldMakeUp = (float)(c * learning.dyn);
    // The make-up was just worked out for this record and shape, so the next Set need not repeat
    // the sum.
    StoreHeldKey();
}

// Applies the learned material to the present curve, scaled by the learned dyn. A moved threshold
// therefore changes the make-up at once, without learning again.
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

// Records the inputs that the present heldMakeUp was computed from; it has to be called after each
// new value.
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

// Exact comparison is right here, as unchanged inputs reproduce the same bits. While learning, a
// growing total makes the key differ.
void Compressor::RecalcHeldCached() {
    const LearnData& d = learnState == 1 ? learning : held;
    if (heldKey_.valid && heldKey_.threshold == shape.threshold && heldKey_.ratio == shape.ratio &&
        heldKey_.knee == shape.knee && heldKey_.state == (learnState == 1 ? 1 : 0) &&
        heldKey_.total == d.total && heldKey_.dyn == d.dyn)
        return;
    RecalcHeld();
}

}  // namespace chstrip

// ---------------------------------------------------------------------------
// Block processing. Each chunk goes through the frame's steps as separate passes:
// the recursive ones (envelopes, reduction smoothing, loudness filters, analog
// states) frame by frame with their state in registers, the conversions between
// them (levels, curve, gains, mix) four lanes at a time across frames. Every value
// is the one Tick computes, in the same order of operations.

namespace chstrip {

namespace {

// A multiple of four, so a length rounded up to whole vectors still fits the chunk's stack arrays.
constexpr int kRunChunk = 64;

using dynmath::F4;
using dynmath::I4;
using dynmath::Splat;

// Copying through memcpy allows any alignment, which callers' buffers need.
inline F4 Load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void Store4(float* p, F4 v) { std::memcpy(p, &v, 16); }
// Two floats into lanes 0-1, lanes 2-3 zero.
inline F4 Load2(const float* p) {
#if ZV_SSE2
    return (F4)_mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
#else
    return F4{p[0], p[1], 0.0f, 0.0f};
#endif
}
inline void Store2(float* p, F4 v) {
#if ZV_SSE2
    _mm_storel_epi64((__m128i*)p, _mm_castps_si128((__m128)v));
#else
    p[0] = v[0], p[1] = v[1];
#endif
}

// Mask lanes have to be all ones or all zeros, as vector comparisons give them.
inline F4 Where(I4 mask, F4 a, F4 b) { return (F4)((mask & (I4)a) | (~mask & (I4)b)); }

// Dry/wet of four frames: the wet where the mix is full, else dry + mix·(wet − dry).
inline void Blend4(float* l, float* r, F4 dl, F4 dr, F4 wl, F4 wr, F4 m, F4 full) {
    const I4 blend = m < full;
    Store4(l, Where(blend, dl + m * (wl - dl), wl));
    Store4(r, Where(blend, dr + m * (wr - dr), wr));
}
// The same for one frame.
inline void Blend1(float& l, float& r, float wl, float wr, float m) {
    if (m < 0.9999f) {
        l = l + m * (wl - l);
        r = r + m * (wr - r);
    } else {
        l = wl;
        r = wr;
    }
}

// Compares bits, so +0 and -0 differ while identical NaNs match. Glide needs this to be sure that
// later steps repeat.
inline bool Same(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// n steps of v += c * (t - v), each written to out; once a step leaves v as it
// was (same bits), every later one does too.
inline void Glide(float& v, float c, float t, float* out, int n) {
    // Near the target the step becomes too small to change v, and the rest of the run is a plain
    // fill.
    int i = 0;
    for (; i < n; ++i) {
        const float next = v + c * (t - v);
        if (Same(next, v)) break;
        out[i] = v = next;
    }
    for (; i < n; ++i) out[i] = v;
}

#if ZV_SSE2
inline F4 Sqrt4(F4 v) { return (F4)_mm_sqrt_ps((__m128)v); }
inline F4 UnpackLo(F4 a, F4 b) { return (F4)_mm_unpacklo_ps((__m128)a, (__m128)b); }
inline F4 LowHigh(F4 lo, F4 hi) { return (F4)_mm_movelh_ps((__m128)lo, (__m128)hi); }
// Lanes 2-3 of a into 0-1; lanes 2-3 of a and b.
inline F4 HighLow(F4 a) { return (F4)_mm_movehl_ps((__m128)a, (__m128)a); }
// The operands go in reversed, because the instruction puts its second argument's upper half into
// the low lanes.
inline F4 HighLow2(F4 a, F4 b) { return (F4)_mm_movehl_ps((__m128)b, (__m128)a); }
inline F4 UnpackHi(F4 a, F4 b) { return (F4)_mm_unpackhi_ps((__m128)a, (__m128)b); }
inline F4 Evens(F4 a, F4 b) { return (F4)_mm_shuffle_ps((__m128)a, (__m128)b, _MM_SHUFFLE(2, 0, 2, 0)); }
inline F4 Odds(F4 a, F4 b) { return (F4)_mm_shuffle_ps((__m128)a, (__m128)b, _MM_SHUFFLE(3, 1, 3, 1)); }
#else
// The plain versions spell out the lane order that the intrinsics above produce.
inline F4 Sqrt4(F4 v) { return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }
inline F4 UnpackLo(F4 a, F4 b) { return F4{a[0], b[0], a[1], b[1]}; }
inline F4 LowHigh(F4 lo, F4 hi) { return F4{lo[0], lo[1], hi[0], hi[1]}; }
inline F4 HighLow(F4 a) { return F4{a[2], a[3], a[2], a[3]}; }
inline F4 HighLow2(F4 a, F4 b) { return F4{a[2], a[3], b[2], b[3]}; }
inline F4 UnpackHi(F4 a, F4 b) { return F4{a[2], b[2], a[3], b[3]}; }
inline F4 Evens(F4 a, F4 b) { return F4{a[0], a[2], b[0], b[2]}; }
inline F4 Odds(F4 a, F4 b) { return F4{a[1], a[3], b[1], b[3]}; }
#endif

// The detector level of Tick's level(): 0 peak, 1 power, 2 blended amplitudes.
template <int Mode>
inline F4 Level4(F4 pk, F4 pw, F4 b) {
    // Max returns its second argument when the first is NaN, so such a lane drops to the floor
    // just as in Tick.
    if (Mode == 0) return dynmath::AmpToDb(dynmath::Max(pk, Splat(1e-6f)));
    if (Mode == 1) return dynmath::PowToDb(dynmath::Max(pw, Splat(1e-12f)));
    const F4 a = (Splat(1.0f) - b) * pk + b * Sqrt4(dynmath::Max(pw, Splat(0.0f)));
    return dynmath::AmpToDb(dynmath::Max(a, Splat(1e-6f)));
}

}  // namespace

void Compressor::Run(float* l, float* r, int frames, const float* keyL, const float* keyR, float* grOut) {
    if (frames <= 0) return;
    // The chunk passes rely on finite reductions (they stay so from a finite start);
    // anything else goes the plain way until Reset.
    if (!std::isfinite(gr[0]) || !std::isfinite(gr[1])) {
        // Goes frame by frame for the whole call. The presence of keyL decides whether there is a
        // key, so keyR has to come with it.
        for (int i = 0; i < frames; ++i) {
            float f[2] = {l[i], r[i]};
            float k[2] = {keyL ? keyL[i] : 0.0f, keyL ? keyR[i] : 0.0f};
            Tick(f, 2, keyL ? k : nullptr);
            l[i] = f[0];
            r[i] = f[1];
            if (grOut) grOut[i] = currentGr;
        }
        return;
    }
    for (int s = 0; s < frames; s += kRunChunk) {
        const int n = frames - s < kRunChunk ? frames - s : kRunChunk;
        RunChunk(l + s, r + s, n, keyL ? keyL + s : nullptr, keyL ? keyR + s : nullptr,
                 grOut ? grOut + s : nullptr);
    }
}

// Measures n frames that lie within one block; the caller cuts runs at block ends. Reduce selects
// whether the reduced signal is filtered too or the input can merely be stored for later.
template <bool Reduce>
void Compressor::MeasureRun(const float* l, const float* r, const float* lvl, const float* cur, int n) {
    const bool rest = !Reduce && kBacklogMask >= 0;
    // Waiting frames go first, and before blockCount grows, so that CatchUpInput credits the block
    // with the older frames alone.
    if (!rest) CatchUpInput();
    // The levels are always finite, so the running maximum may go four at a time.
    float bmax = blockMaxDb;
    int j = 0;
    if (n >= 4) {
        F4 m4 = Load4(lvl);
        for (j = 4; j + 4 <= n; j += 4) m4 = dynmath::Max(Load4(lvl + j), m4);
        for (int c = 0; c < 4; ++c) bmax = m4[c] > bmax ? m4[c] : bmax;
    }
    for (; j < n; ++j) bmax = lvl[j] > bmax ? lvl[j] : bmax;
    blockMaxDb = bmax;
    // Counted before the possible CatchUpInput below, which uses blockCount to find which waiting
    // frames belong to this block.
    blockCount += n;
    if (rest) {
        // Held make-up: the input filters rest (CatchUpInput). A frame that is not
        // finite would poison them; let it do so now, as running them would.
        const int size = kBacklogMask + 1;
        I4 bad = {0, 0, 0, 0};
        // An exponent field of all ones marks infinity and NaN, so one integer comparison finds
        // both.
        const I4 expo = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 L = Load4(l + i), R = Load4(r + i);
            bad |= (((I4)L & expo) == expo) | (((I4)R & expo) == expo);
            float* dst = kBacklog.data() + 2 * (size_t)kBacklogPos;
            // The position need not be a multiple of four after a short tail, so a group can cross
            // the end of the ring and is then stored frame by frame.
            if (kBacklogPos + 4 <= size) {
                Store4(dst, UnpackLo(L, R));
                Store4(dst + 4, UnpackHi(L, R));
                kBacklogPos = (kBacklogPos + 4) & kBacklogMask;
            } else {
                for (int k = 0; k < 4; ++k) {
                    kBacklog[2 * (size_t)kBacklogPos] = l[i + k];
                    kBacklog[2 * (size_t)kBacklogPos + 1] = r[i + k];
                    kBacklogPos = (kBacklogPos + 1) & kBacklogMask;
                }
            }
        }
        bool finite = dynmath::MoveMask(bad) == 0;
        for (; i < n; ++i) {
            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
            kBacklog[2 * (size_t)kBacklogPos] = l[i];
            kBacklog[2 * (size_t)kBacklogPos + 1] = r[i];
            kBacklogPos = (kBacklogPos + 1) & kBacklogMask;
        }
        // Stops growing near 2^30 to avoid overflow. Beyond the ring's size the exact count no
        // longer matters.
        kPending = kPending < (1 << 30) ? kPending + n : kPending;
        if (!finite) CatchUpInput();
        return;
    }
    if (!Reduce) {
        // Taken when there is no ring to store into: the input is filtered right away.
        KLanes2 lanes(*this, 0);
        InputSquares(lanes, kStage1, kStage2, n, 0, blockIn, [&](int i) {
            return D2{(double)l[i], (double)r[i]};
        });
        lanes.StoreTo(*this, 0);
        return;
    }
    // Lanes {input L, input R, reduced L, reduced R} of KWeight as two pairs that
    // share their coefficients.
    alignas(16) float g[kRunChunk];
    // Works in whole groups and may read up to three values past n. RunChunk zeroes cur beyond its
    // end for this.
    for (int i = 0; i < n; i += 4) Store4(g + i, dynmath::DbToAmp(-Load4(cur + i)));
    const kweight::Lanes c1(kStage1), c2(kStage2);
    KLanes2 in4(*this, 0), red4(*this, 1);
    double in = blockIn, red = blockReduced;
    auto loop = [&](auto unitTag) {
        constexpr bool unit = decltype(unitTag)::value;
        for (int i = 0; i < n; ++i) {
            const D2 x = {(double)l[i], (double)r[i]};
            // The reduction is applied before the filters, as in Measure, so a changing gain
            // passes through them with the signal.
            const D2 y2 = in4.Run<unit>(c1, c2, x), v2 = red4.Run<unit>(c1, c2, x * D2{g[i], g[i]});
            const D2 sa = y2 * y2, sb = v2 * v2;
            in += sa[0] + sa[1];
            red += sb[0] + sb[1];
        }
    };
    if (kweight::PlainHighPass(kStage2))
        loop(std::true_type{});
    else
        loop(std::false_type{});
    blockIn = in;
    blockReduced = red;
    in4.StoreTo(*this, 0);
    red4.StoreTo(*this, 1);
}

// The passes have a fixed order. Measuring reads l and r before the gain step overwrites them, and
// needs the levels and reductions of the passes before it.
void Compressor::RunChunk(float* l, float* r, int n, const float* keyL, const float* keyR, float* grOut) {
    F4 pv[kRunChunk], wv[kRunChunk];
    alignas(16) float lvl[kRunChunk], tgt[2][kRunChunk], tp[2 * kRunChunk];
    alignas(16) float grs[2 * kRunChunk], cur[kRunChunk + 4], mix[kRunChunk], mk[kRunChunk], arel[kRunChunk];
    alignas(16) float wet[2 * kRunChunk];
    if (n < 1) return;
    // Rounded up to whole vectors, for n = 5 to 8. The extra lanes are filled with harmless values
    // and their results are not output.
    const int n4 = (n + 3) & ~3;
    const float link = Clamp(settings.stereoLink, 0.0f, 1.0f);
    const bool linked = link >= 0.999f;
    const bool limiter = shape.ratio > 1000.0f;
    // Linked, equal reductions stay equal through the chunk (one target, one state).
    const bool twin = linked && Same(gr[0], gr[1]);
    const float* kl = keyL ? keyL : l;
    const float* kr = keyL ? keyR : r;

    // 1-2. Envelopes, per channel and linked: lanes {L, R, linked, -} of pv (peaks)
    // and wv (powers), one pair of vectors per frame.
    {
        F4 P = {peak[0], peak[1], linkedPeak, 0.0f}, W = {power[0], power[1], linkedPower, 0.0f};
        const F4 pc = Splat(powerCoef);
        if (!limiter) {
            const F4 pd = Splat(peakDecay), zero = Splat(0.0f), half = Splat(0.5f);
            const I4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
            auto frame = [&](F4 v, int i) {
                const F4 m = (F4)((I4)v & absMask);
                // Lane 0: m1 > (m0 > 0 ? m0 : 0) ? m1 : that, Tick's running maximum.
                const F4 mm = dynmath::Max(Odds(m, m), dynmath::Max(m, zero));
                const F4 q = v * v;
                const F4 h = (q + Odds(q, q)) * half;  // (q0 + q1) / 2
                // Lanes 0 and 1 follow the channels and lane 2 the larger of both, so a single Max
                // advances all three envelopes.
                P = dynmath::Max(P * pd, LowHigh(m, mm));
                W = (W + pc * LowHigh(q, h)) - pc * W;  // PowerStep per lane
                pv[i] = P, wv[i] = W;
            };
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                const F4 L = Load4(kl + i), R = Load4(kr + i);
                const F4 a = UnpackLo(L, R), b = UnpackHi(L, R);
                frame(a, i);
                frame(HighLow(a), i + 1);
                frame(b, i + 2);
                frame(HighLow(b), i + 3);
            }
            for (; i < n; ++i) frame(F4{kl[i], kr[i], 0.0f, 0.0f}, i);
        } else {
            // The hold counters branch differently per channel and frame, so the limiter's
            // envelopes run in scalar form.
            const float ld = limitDecay, pcs = powerCoef;
            const int hl = holdLength;
            float pk[2] = {peak[0], peak[1]}, lp = linkedPeak;
            float pw0 = power[0], pw1 = power[1], lw = linkedPower;
            int h[2] = {hold[0], hold[1]}, lh = linkedHold;
            for (int i = 0; i < n; ++i) {
                const float x[2] = {kl[i], kr[i]};
                float mm = 0.0f, sq = 0.0f;
                for (int c = 0; c < 2; ++c) {
                    const float m = std::fabs(x[c]);
                    HeldPeakStep(pk[c], h[c], m, hl, ld);
                    sq += x[c] * x[c];
                    if (m > mm) mm = m;
                }
                pw0 = PowerStep(pw0, x[0] * x[0], pcs);
                pw1 = PowerStep(pw1, x[1] * x[1], pcs);
                lw = PowerStep(lw, sq / 2.0f, pcs);
                HeldPeakStep(lp, lh, mm, hl, ld);
                pv[i] = F4{pk[0], pk[1], lp, 0.0f};
                wv[i] = F4{pw0, pw1, lw, 0.0f};
            }
            hold[0] = h[0], hold[1] = h[1], linkedHold = lh;
            P = pv[n - 1], W = wv[n - 1];
        }
        peak[0] = P[0], peak[1] = P[1], linkedPeak = P[2];
        power[0] = W[0], power[1] = W[1], linkedPower = W[2];
        // Ones give a valid logarithm in the lanes past the last frame.
        for (int i = n; i < n4; ++i) pv[i] = wv[i] = Splat(1.0f);
    }

    // 3. Detector levels and the curve's targets.
    {
        const float b = settings.peakRms;
        // The detector mode is constant over the chunk, so it is chosen once and compiled into the
        // loop.
        const int mode = b <= 0.0f ? 0 : (b >= 1.0f ? 1 : 2);
        const F4 bv = Splat(b);
        auto levels = [&](auto modeTag) {
            constexpr int M = decltype(modeTag)::value;
            const F4 lk = Splat(link), ul = Splat(1.0f - link);
            for (int i = 0; i < n4; i += 4) {
                // Four frames' lanes gathered: linked, L, R.
                const F4 p01 = UnpackLo(pv[i], pv[i + 1]), p23 = UnpackLo(pv[i + 2], pv[i + 3]);
                const F4 w01 = UnpackLo(wv[i], wv[i + 1]), w23 = UnpackLo(wv[i + 2], wv[i + 3]);
                const F4 lpk = LowHigh(UnpackHi(pv[i], pv[i + 1]), UnpackHi(pv[i + 2], pv[i + 3]));
                const F4 lpw = LowHigh(UnpackHi(wv[i], wv[i + 1]), UnpackHi(wv[i + 2], wv[i + 3]));
                const F4 L = Level4<M>(lpk, lpw, bv);
                Store4(lvl + i, L);
                if (linked) {
                    // Linked channels share one target, so the second array stays unwritten and t1
                    // below points at the first.
                    Store4(tgt[0] + i, curve.Reduction(L));
                    continue;
                }
                const F4 pk[2] = {LowHigh(p01, p23), HighLow2(p01, p23)};
                const F4 pw[2] = {LowHigh(w01, w23), HighLow2(w01, w23)};
                for (int c = 0; c < 2; ++c)
                    Store4(tgt[c] + i,
                           curve.Reduction(Level4<M>(ul * pk[c] + lk * lpk, ul * pw[c] + lk * lpw, bv)));
            }
        };
        if (mode == 0)
            levels(std::integral_constant<int, 0>{});
        else if (mode == 1)
            levels(std::integral_constant<int, 1>{});
        else
            levels(std::integral_constant<int, 2>{});
        levelDb = lvl[n - 1];
        // Each frame's pair of targets side by side.
        const float* t1 = linked ? tgt[0] : tgt[1];
        for (int i = 0; i < n4; i += 4) {
            const F4 a = Load4(tgt[0] + i), b = Load4(t1 + i);
            Store4(tp + 2 * i, UnpackLo(a, b));
            Store4(tp + 2 * i + 4, UnpackHi(a, b));
        }
    }

    // 4-6. Release cadence, slow average, gain computer; mix target. Both channels'
    // reductions side by side: with equal reductions and one target (linked) the two
    // lanes stay equal, which is Tick's shortcut.
    const bool transient = analog.Runs() && analog.transientDepth > 0.0f;
    {
        if (transient) analog.ResolveRelease();
        const F4 zero = Splat(0.0f), atk = Splat(attackCoef), sc = Splat(slowCoef);
        F4 g = {gr[0], gr[1], 0.0f, 0.0f};
        F4 cu = Splat(currentGr), sl = Splat(slowGr);
        F4 rc = Splat(releaseCoef);
        int cd = releaseCountdown;
        int i = 0;
        while (i < n) {
            // Frame i takes the cadence step; the cd frames after it only count down.
            if (cd < 1) {
                cd = 15;
                // UpdateRelease reads the members, so the values held in registers have to be
                // written back first.
                currentGr = cu[0], slowGr = sl[0];
                UpdateRelease();
                rc = Splat(releaseCoef);
                if (transient) analog.ResolveRelease();
            } else {
                --cd;
            }
            // The run ends where the next cadence step is due or the chunk stops. After an update
            // with 10 frames left, it covers those 10 and leaves cd = 15 - 9 = 6, so the next
            // chunk updates after 6 more.
            const int e = n - i < 1 + cd ? n : i + 1 + cd;
            cd -= e - i - 1;
            const float arc = analog.releaseCoef;
            for (; i < e; ++i) {
                // Takes the average's step before the reduction moves, matching the order in Tick.
                sl += sc * (cu - sl);
                const F4 t = Load2(tp + 2 * i);
                g += Where(t > g, atk, rc) * (t - g);
                const F4 c = dynmath::Max(g, zero);
                cu = dynmath::Max(Odds(c, c), c);  // lane 0: c1 > c0 ? c1 : c0
                Store2(grs + 2 * i, g);
                cur[i] = cu[0];
                // The analog stage runs after this pass, when the release may have changed several
                // times, so each frame's coefficient is kept.
                if (transient) arel[i] = arc;
            }
        }
        gr[0] = g[0], gr[1] = g[1], currentGr = cu[0], slowGr = sl[0];
        releaseCountdown = cd;
        for (int j = n; j < n4; ++j) grs[2 * j] = grs[2 * j + 1] = 0.0f;
        for (int j = n; j < n + 4; ++j) cur[j] = 0.0f;  // MeasureRun reads whole groups

        float mx = mixNow;
        Glide(mx, mixCoef, settings.mix, mix, n);
        mixNow = mx;
    }

    // 7. Make-up: its target moves only where a measuring block ends.
    {
        float m = makeUpDb;
        const float mc = makeUpCoef;
        if (!settings.autoMakeUp) {
            const float t = MakeUpTarget();
            Glide(m, mc, t, mk, n);
        } else {
            int i = 0;
            while (i < n) {
                // Cuts the run at the end of the measuring block. With 480 frames per block and
                // 450 counted, the first piece is 30 frames long.
                int seg = blockLength - blockCount;
                if (seg < 1) seg = 1;
                if (seg > n - i) seg = n - i;
                const float t = MakeUpTarget();
                if (settings.mkMode == 1 || learnState == 1)
                    MeasureRun<true>(l + i, r + i, lvl + i, cur + i, seg);
                else
                    MeasureRun<false>(l + i, r + i, lvl + i, cur + i, seg);
                const bool ends = blockCount >= blockLength;
                // The frame that completes a block is held back from the glide, because Tick moves
                // it towards the target BlockEnd has just set.
                const int last = i + seg - (ends ? 1 : 0);
                Glide(m, mc, t, mk + i, last - i);
                i = last;
                if (ends) {
                    BlockEnd();
                    const float t2 = MakeUpTarget();
                    mk[i] = m += mc * (t2 - m);
                    ++i;
                }
            }
        }
        makeUpDb = m;
        for (int i = n; i < n4; ++i) mk[i] = 0.0f;
    }

    // 11's test first: usually every frame of the chunk is at full mix.
    bool allFull = true;
    {
        // If no frame needs blending, the dry signal and the mix values need not be loaded at all.
        const F4 full = Splat(0.9999f);
        I4 ok = {-1, -1, -1, -1};
        int i = 0;
        for (; i + 4 <= n; i += 4) ok &= Load4(mix + i) >= full;
        for (; i < n; ++i) allFull = allFull && mix[i] >= 0.9999f;
        allFull = allFull && (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
    }

    // Linked with equal reductions, both channels take one gain each frame; without
    // the analog stage nothing needs the frames interleaved. The gain of a frame is
    // the same value either way, so are the samples.
    if (twin && !analog.Runs()) {
        const F4 full = Splat(0.9999f);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            // Takes the left channel's reductions, which equal the right's here.
            const F4 gv = Evens(Load4(grs + 2 * i), Load4(grs + 2 * i + 4));
            const F4 g = dynmath::DbToAmp(Load4(mk + i) - gv);
            const F4 dl = Load4(l + i), dr = Load4(r + i);
            const F4 wl = dl * g, wr = dr * g;
            if (allFull) {
                Store4(l + i, wl);
                Store4(r + i, wr);
            } else {
                Blend4(l + i, r + i, dl, dr, wl, wr, Load4(mix + i), full);
            }
        }
        for (; i < n; ++i)
            Blend1(l[i], r[i], l[i] * DbToGain(mk[i] - grs[2 * i]), r[i] * DbToGain(mk[i] - grs[2 * i + 1]),
                   mix[i]);
        if (grOut) std::memcpy(grOut, cur, sizeof(float) * (size_t)n);
        return;
    }

    // 9. Gain, frames interleaved from here on.
    {
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 L = Load4(l + i), R = Load4(r + i), m = Load4(mk + i);
            // Each frame's make-up is doubled into neighbouring lanes to line up with the
            // interleaved reductions of left and right.
            const F4 g01 = dynmath::DbToAmp(UnpackLo(m, m) - Load4(grs + 2 * i));
            const F4 g23 = dynmath::DbToAmp(UnpackHi(m, m) - Load4(grs + 2 * i + 4));
            // The result goes to wet, so l and r still hold the dry signal for the mix in step 11.
            Store4(wet + 2 * i, UnpackLo(L, R) * g01);
            Store4(wet + 2 * i + 4, UnpackHi(L, R) * g23);
        }
        for (; i < n; ++i) {
            wet[2 * i] = l[i] * DbToGain(mk[i] - grs[2 * i]);
            wet[2 * i + 1] = r[i] * DbToGain(mk[i] - grs[2 * i + 1]);
        }
    }

    // 10. Analog colour.
    if (analog.Runs()) analog.RunBlock(wet, n, grs, arel);

    // 11. Dry/wet.
    if (allFull) {
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 a = Load4(wet + 2 * i), b = Load4(wet + 2 * i + 4);
            Store4(l + i, Evens(a, b));
            Store4(r + i, Odds(a, b));
        }
        for (; i < n; ++i) l[i] = wet[2 * i], r[i] = wet[2 * i + 1];
    } else {
        const F4 full = Splat(0.9999f);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 a = Load4(wet + 2 * i), b = Load4(wet + 2 * i + 4);
            Blend4(l + i, r + i, Load4(l + i), Load4(r + i), Evens(a, b), Odds(a, b), Load4(mix + i), full);
        }
        for (; i < n; ++i) Blend1(l[i], r[i], wet[2 * i], wet[2 * i + 1], mix[i]);
    }
    if (grOut) std::memcpy(grOut, cur, sizeof(float) * (size_t)n);
}

// Runs the waiting input frames through the loudness filters in one go, leaving the filter state
// and the block's sum as if they had been filtered on arrival.
void Compressor::CatchUpInput() {
    if (kPending == 0) return;
    const int size = kBacklogMask + 1;
    int n = kPending;
    kPending = 0;
    KLanes2 lanes(*this, 0);
    if (n > size) {
        // What came before the ring has died away in the filters.
        lanes.p0 = lanes.p1 = lanes.q0 = lanes.q1 = D2{0.0, 0.0};
        n = size;
    }
    // The frames of the measuring block in progress count into its sum, in order.
    const int from = n - (blockCount < n ? blockCount : n);
    const float* ring = kBacklog.data();
    // Counts back from the write position, and the mask wraps a negative result: position 100 with
    // 300 frames waiting in a ring of 16384 starts at 16184.
    const int start = (kBacklogPos - n) & kBacklogMask;
    InputSquares(lanes, kStage1, kStage2, n, from, blockIn, [&](int i) {
        const int k = (start + i) & kBacklogMask;
        return D2{(double)ring[2 * k], (double)ring[2 * k + 1]};
    });
    lanes.StoreTo(*this, 0);
}

// Both variants are instantiated here because the template's body is in this source file, out of
// reach of other callers.
template void Compressor::MeasureRun<true>(const float*, const float*, const float*, const float*, int);
template void Compressor::MeasureRun<false>(const float*, const float*, const float*, const float*, int);

}  // namespace chstrip
