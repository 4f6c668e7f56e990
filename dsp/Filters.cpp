/*
 * Runs a high-pass stage and then a low-pass stage over mono or stereo audio, each a one-pole or a
 * cascade of one, two or four second-order sections mixed with its dry input by a switch fade.
 * Settings enter through Prepare or Set, and SlopeFilter::Update turns the gliding cutoff into
 * coefficients, kept in scalar, pair and quad layouts that must agree. Stage is the per-frame
 * path. Run steps frames through Tick while a fade moves, then picks a block kernel for each stage
 * and keeps the states in registers until they are stored back. The kernels repeat Stage's
 * arithmetic, so a change to one has to be made in the other.
 */
#include "dsp/Filters.h"

#include <cmath>
#include <type_traits>

#include "dsp/DspUtil.h"
#include "dsp/SvfSkew8.h"
#include "dsp/WidePath.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Section Qs of Butterworth cascades of order 2, 4 and 8, in rising order. Update relies on that
// order: the last entry is the most peaked section, and the one that takes the resonance.
const float kButterQ1[1] = {0.70710677f};
const float kButterQ2[2] = {0.5411961f, 1.3065629f};
const float kButterQ4[4] = {0.5097956f, 0.6013449f, 0.8999762f, 2.5629156f};

// A decaying filter state would otherwise shrink into denormal numbers, which are slow to compute
// with. NaN fails both comparisons and stays, so Finite can still find it.
inline void FlushValue(float& v) {
    if (v < 1e-15f && v > -1e-15f) v = 0.0f;
}

}  // namespace

// Any count other than 1 or 2 gets the four-entry table, so a caller must not read more than four
// entries. Update does not come here for a count of 0.
const float* ButterQs(int n) { return n == 1 ? kButterQ1 : n == 2 ? kButterQ2 : kButterQ4; }

// Limits the cutoff to 10..22000 Hz before the logarithm. The negated comparison also catches NaN,
// which becomes 10 Hz, so the result is finite for every input.
float CutoffLogHz(float hz) {
    if (!(hz >= 10.0f)) hz = 10.0f;
    if (hz > 22000.0f) hz = 22000.0f;
    return std::log(hz);
}

// Makes the coefficients from logHz, the gliding value, not from targetLogHz. The filter states
// are left alone, so it can run in the middle of a signal.
void SlopeFilter::Update() {
    const double rate = UsableRate(sampleRate);
    const int n = SectionCount(slope);
    const double base = std::exp(static_cast<double>(logHz));
    for (int c = 0; c < 2; ++c) {
        // detune is a fraction of the cutoff: 0.01 at 1000 Hz gives 1010 Hz for that channel.
        double fc = base * (1.0 + detune[c]);
        // Keeps the cutoff below Nyquist, where the tangent used for the prewarping blows up. At
        // 44100 Hz the limit is 19845 Hz, so the 22000 Hz that CutoffLogHz lets through does get
        // lowered here.
        if (fc > 0.45 * rate) fc = 0.45 * rate;
        // With equal detune the second channel's cutoff is the same number, so channel 0's results
        // are copied instead of computed again. All four sections are copied, whatever the slope
        // uses.
        if (c == 1 && detune[1] == detune[0]) {
            onePoleG[1] = onePoleG[0];
            for (int i = 0; i < 4; ++i) coefs[1][i] = coefs[0][i];
            break;
        }
        if (n == 0) {
            if (!(fc >= 5.0)) fc = 5.0;
            if (fc > 0.49 * rate) fc = 0.49 * rate;
            // Prewarped trapezoidal one-pole. G / (1 + G) solves the step for the current input,
            // so the loop needs no delayed output. For 1000 Hz at 48000 Hz, G is about 0.0655 and
            // the stored gain about 0.0615.
            const double G = std::tan(kPi * fc / rate);
            onePoleG[c] = static_cast<float>(G / (1.0 + G));
        } else {
            const float* qs = ButterQs(n);
            for (int i = 0; i < n; ++i) {
                float q = qs[i] * qScale;
                // Only the last section, the one with the highest Q, takes the resonance; the
                // others keep their scaled Butterworth shape. With two sections, qScale 1 and
                // resonanceQ 2, the Qs are about 0.541 and 2.613.
                if (i == n - 1) q *= resonanceQ;
                coefs[c][i] = SvfCoefs::Make(isHighPass ? HighPass : LowPass, fc, q, 0.0, rate);
            }
        }
    }
    // The stereo paths read pack and quad, not coefs, so both must be refreshed whenever coefs
    // changes. quad[0] holds sections 0 and 1, quad[1] sections 2 and 3.
    for (int i = 0; i < 4; ++i) pack[i].Pack(coefs[0][i], coefs[1][i]);
    for (int i = 0; i < 4; ++i) quad[i / 2].Pack(i % 2, pack[i]);
    // Records the inputs of this set of coefficients. logHz is the gliding value used above, and
    // the rate is the member as it stands, before UsableRate.
    made.logHz = logHz;
    made.slope = slope;
    made.qScale = qScale;
    made.resonanceQ = resonanceQ;
    made.detune0 = detune[0];
    made.detune1 = detune[1];
    made.rate = sampleRate;
}

void SlopeFilter::Flush() {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) sections[c][i].Flush();
        FlushValue(onePoleState[c]);
    }
}

// Clears the audio states only; coefficients, cutoff glide and settings stay as they are.
void SlopeFilter::ClearStates() {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) sections[c][i].Reset();
        onePoleState[c] = 0.0f;
    }
}

// Looks at all four sections and the one-pole of both channels, including those the current slope
// does not run.
bool SlopeFilter::Finite() const {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i)
            if (!sections[c][i].Finite()) return false;
        if (!std::isfinite(onePoleState[c])) return false;
    }
    return true;
}

// Sets everything up without a glide. isHighPass must be set before the call, and Update comes
// last because it reads every value assigned here.
void SlopeFilter::Prepare(double rate, int newSlope, float newQScale, float newResonanceQ,
                          const float newDetune[2], float cutoffHz) {
    sampleRate = UsableRate(rate);
    // Share of the remaining distance covered in one step of 16 frames, for a time constant of 20
    // ms. At 48000 Hz that is 1 - exp(-16 / 960), about 0.0165.
    smoothCoef = static_cast<float>(1.0 - std::exp(-16.0 / (0.02 * sampleRate)));
    Reset();
    slope = newSlope;
    qScale = newQScale;
    resonanceQ = newResonanceQ;
    detune[0] = newDetune[0];
    detune[1] = newDetune[1];
    targetLogHz = logHz = CutoffLogHz(cutoffHz);
    // Holds the cutoff as it was passed in, before limiting, because Apply compares it with the
    // raw value of its next call.
    targetHz = cutoffHz;
    Update();
}

// Moves the target only; logHz is left where it is, so a new cutoff is reached by gliding and not
// by a jump.
void SlopeFilter::Apply(int newSlope, float newQScale, float newResonanceQ, const float newDetune[2],
                        float cutoffHz) {
    // Apply runs every block; the logarithm only when the cutoff moved.
    if (!(cutoffHz == targetHz)) {
        targetLogHz = CutoffLogHz(cutoffHz);
        targetHz = cutoffHz;
    }
    // These are stored without remaking the coefficients here; only a change of slope does that on
    // the spot.
    qScale = newQScale;
    resonanceQ = newResonanceQ;
    detune[0] = newDetune[0];
    detune[1] = newDetune[1];
    if (newSlope != slope) {
        slope = newSlope;
        // The old states belong to a different cascade and would be wrong as a starting point for
        // the new one. Update must follow at once, since the coefficients the new slope needs may
        // not have been made: going from the one-pole to four sections, only onePoleG was kept
        // current.
        ClearStates();
        Update();
    }
}

namespace {

// n sections in series on local copies, so states stay in registers.
template <int N>
inline float RunSections(Svf* st, const SvfCoefs* co, float x) {
    Svf s[N];
    for (int i = 0; i < N; ++i) s[i] = st[i];
    for (int i = 0; i < N; ++i) x = s[i].Process(x, co[i]);
    for (int i = 0; i < N; ++i) st[i] = s[i];
    return x;
}

// Scalar path, for mono and for builds without the pair code. Each channel has its own states and
// coefficients.
template <int N>
inline void RunChannels(SlopeFilter& f, const float* dry, float* wet, int nch) {
    for (int c = 0; c < nch; ++c) wet[c] = RunSections<N>(f.sections[c], f.coefs[c], dry[c]);
}

#if ZV_SVF_PAIR
// Stereo frame: sections and the fade mix in one register.
template <int N>
inline void RunPair(SlopeFilter& f, float* io, float gain) {
    const __m128 dry = LoadPair(io);
    __m128 x = dry;
    for (int i = 0; i < N; ++i) x = ProcessPair(x, f.sections[0][i], f.sections[1][i], f.pack[i]);
    StorePair(io, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(x, dry), _mm_set1_ps(gain))));
}

// Block kernels of one settled stage (fade fully on), states held in registers over
// the block. Lane by lane each does the arithmetic of Stage's stereo path; the frame
// is in lanes 0-1.
struct NoStage {
    // Frames by which a stage's output lags its input in a skewed run. NoStage stands in for an
    // idle stage with the same members as the real ones, so the templates below need no separate
    // versions.
    static constexpr int kDelay = 0;
    void Load(const SlopeFilter&) {}
    void Coefs(const SlopeFilter&) {}
    void Store(SlopeFilter&) const {}
    __m128 Process(__m128 x) { return x; }
};

template <bool HighPass>
struct OnePoleStage {
    static constexpr int kDelay = 0;
    __m128 s, g;
    void Load(const SlopeFilter& f) {
        s = _mm_setr_ps(f.onePoleState[0], f.onePoleState[1], 0.0f, 0.0f);
        Coefs(f);
    }
    // Replaces the gain only, so the states in the register carry on when coefficients change
    // within a block.
    void Coefs(const SlopeFilter& f) { g = _mm_setr_ps(f.onePoleG[0], f.onePoleG[1], 0.0f, 0.0f); }
    void Store(SlopeFilter& f) const {
        f.onePoleState[0] = _mm_cvtss_f32(s);
        f.onePoleState[1] = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
    }
    __attribute__((always_inline)) __m128 Process(__m128 x) {
        // The same step as the one-pole branch of FilterModule::Stage. With s = 0, g = 0.25 and x
        // = 1, v is 0.25, the low-pass output 0.25, the high-pass output 0.75 and the next state
        // 0.5.
        const __m128 v = _mm_mul_ps(_mm_sub_ps(x, s), g);
        const __m128 lp = _mm_add_ps(s, v);
        s = _mm_add_ps(lp, v);
        return HighPass ? _mm_sub_ps(x, lp) : lp;
    }
};

// One section, both channels: ProcessPair with its states in registers.
struct PairStage {
    static constexpr int kDelay = 0;
    // ic1 and ic2 are the states and a1 to a3 advance them. The output is cx * x + p * ic1 + q *
    // ic2, taken from the states before they advance.
    __m128 ic1, ic2, a1, a2, a3, cx, p, q;
    void Load(const SlopeFilter& f) {
        ic1 = _mm_setr_ps(f.sections[0][0].ic1, f.sections[1][0].ic1, 0.0f, 0.0f);
        ic2 = _mm_setr_ps(f.sections[0][0].ic2, f.sections[1][0].ic2, 0.0f, 0.0f);
        Coefs(f);
    }
    void Coefs(const SlopeFilter& f) {
        const SvfPairCoefs& c = f.pack[0];
        // Doubled for NextStates2.
        a1 = _mm_load_ps(c.v[0]), a2 = _mm_load_ps(c.v[1]), a3 = _mm_load_ps(c.v[2]);
        a1 = _mm_add_ps(a1, a1), a2 = _mm_add_ps(a2, a2), a3 = _mm_add_ps(a3, a3);
        cx = _mm_load_ps(c.v[6]), p = _mm_load_ps(c.v[7]), q = _mm_load_ps(c.v[8]);
    }
    void Store(SlopeFilter& f) const {
        // Each section receives eight bytes at its start, which relies on ic1 and ic2 being the
        // first two floats of Svf, in that order.
        const __m128 lo = _mm_unpacklo_ps(ic1, ic2);  // ic1 ic2 ic1' ic2'
        _mm_storel_pi(reinterpret_cast<__m64*>(&f.sections[0][0]), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&f.sections[1][0]), lo);
    }
    __attribute__((always_inline)) __m128 Process(__m128 x) {
        // The output has to be computed first, because NextStates2 overwrites ic1 and ic2.
        const __m128 y = _mm_add_ps(_mm_mul_ps(cx, x), _mm_add_ps(_mm_mul_ps(p, ic1), _mm_mul_ps(q, ic2)));
        NextStates2(x, ic1, ic2, a1, a2, a3, ic1, ic2);
        return y;
    }
};

// Two consecutive sections k, k+1 of both channels: ProcessQuad with its states in
// registers, lanes {k ch0, k ch1, k+1 ch0, k+1 ch1}.
struct QuadPart {
    __m128 ic1, ic2;
    // Read in place: the coefficients change only between segments.
    const SvfQuadCoefs* c;
    // Loads states only. Coefs has to be called as well before the first frame, since c has no
    // value until then.
    void Load(const SlopeFilter& f, int k) {
        const Svf* s0 = &f.sections[0][k];
        const Svf* s1 = &f.sections[1][k];
        ic1 = _mm_setr_ps(s0[0].ic1, s1[0].ic1, s0[1].ic1, s1[1].ic1);
        ic2 = _mm_setr_ps(s0[0].ic2, s1[0].ic2, s0[1].ic2, s1[1].ic2);
    }
    void Coefs(const SvfQuadCoefs& k) { c = &k; }
    void Store(SlopeFilter& f, int k) const {
        const __m128 lo = _mm_unpacklo_ps(ic1, ic2), hi = _mm_unpackhi_ps(ic1, ic2);
        // Turns the lanes back into ic1, ic2 pairs and writes two neighbouring sections of a
        // channel with one store. This needs Svf to be exactly two floats, ic1 then ic2.
        _mm_storeu_ps(reinterpret_cast<float*>(&f.sections[0][k]), _mm_movelh_ps(lo, hi));
        _mm_storeu_ps(reinterpret_cast<float*>(&f.sections[1][k]), _mm_movehl_ps(hi, lo));
    }
    __attribute__((always_inline)) __m128 Process(__m128 x) {
        const __m128 a1 = _mm_load_ps(c->v[0]), a2 = _mm_load_ps(c->v[1]), a3 = _mm_load_ps(c->v[2]);
        const __m128 cx = _mm_load_ps(c->v[6]), p = _mm_load_ps(c->v[7]), q = _mm_load_ps(c->v[8]);
        // The part of the output that comes from the states needs no input, so it is ready for
        // both sections at once. Section k's output then goes into the upper lanes as the input of
        // section k+1, and the second sum yields both outputs.
        const __m128 w = _mm_add_ps(_mm_mul_ps(p, ic1), _mm_mul_ps(q, ic2));
        const __m128 first = _mm_add_ps(_mm_mul_ps(cx, x), w);
        const __m128 in = _mm_movelh_ps(x, first);
        const __m128 out = _mm_add_ps(_mm_mul_ps(cx, in), w);
        NextStates2(in, ic1, ic2, _mm_add_ps(a1, a1), _mm_add_ps(a2, a2), _mm_add_ps(a3, a3), ic1, ic2);
        return _mm_movehl_ps(out, out);
    }
    // Process skewed: section k+1 takes the frame before section k's, so neither
    // waits on the other within a frame. prev holds section k's last output in lanes
    // 0-1; the result is section k+1's output, a frame late. Where `on` is clear the
    // states stay as they are (a lane without a frame at the run's ends).
    template <bool kMasked>
    __attribute__((always_inline)) __m128 Skewed(__m128 x, __m128& prev, __m128 on) {
        const __m128 a1 = _mm_load_ps(c->v[0]), a2 = _mm_load_ps(c->v[1]), a3 = _mm_load_ps(c->v[2]);
        const __m128 cx = _mm_load_ps(c->v[6]), p = _mm_load_ps(c->v[7]), q = _mm_load_ps(c->v[8]);
        // Lanes 0-1 take the new frame for section k; lanes 2-3 take what section k put out in the
        // step before.
        const __m128 in = _mm_movelh_ps(x, prev);
        const __m128 w = _mm_add_ps(_mm_mul_ps(p, ic1), _mm_mul_ps(q, ic2));
        const __m128 out = _mm_add_ps(_mm_mul_ps(cx, in), w);
        __m128 n1, n2;
        NextStates2(in, ic1, ic2, _mm_add_ps(a1, a1), _mm_add_ps(a2, a2), _mm_add_ps(a3, a3), n1, n2);
        // A lane whose mask is clear keeps its old states, so the zeros fed in at the ends of a
        // run leave no trace in the filter.
        if (kMasked) {
            n1 = _mm_or_ps(_mm_and_ps(on, n1), _mm_andnot_ps(on, ic1));
            n2 = _mm_or_ps(_mm_and_ps(on, n2), _mm_andnot_ps(on, ic2));
        }
        ic1 = n1;
        ic2 = n2;
        // Stored even for masked lanes. An output made from a frame outside the run reaches
        // section k+1 one step later, where that same frame is masked too.
        prev = out;
        return _mm_movehl_ps(out, out);
    }
};

template <int Quads>
struct QuadStage {
    // Each quad adds one frame of delay, the step between its two sections; the next quad takes
    // its result within the same step.
    static constexpr int kDelay = Quads;
    QuadPart part[Quads];
    __m128 prev[Quads];
    void Load(const SlopeFilter& f) {
        for (int i = 0; i < Quads; ++i) part[i].Load(f, 2 * i);
        Coefs(f);
    }
    void Coefs(const SlopeFilter& f) {
        for (int i = 0; i < Quads; ++i) part[i].Coefs(f.quad[i]);
    }
    void Store(SlopeFilter& f) const {
        for (int i = 0; i < Quads; ++i) part[i].Store(f, 2 * i);
    }
    __attribute__((always_inline)) __m128 Process(__m128 x) {
        for (int i = 0; i < Quads; ++i) x = part[i].Process(x);
        return x;
    }
    // The sections skewed a frame each (QuadPart::Skewed): x is frame s - base of
    // the run of `len` frames, the result frame s - base - Quads.
    void StartSkewed() {
        for (int i = 0; i < Quads; ++i) prev[i] = _mm_setzero_ps();
    }
    template <bool kMasked>
    __attribute__((always_inline)) __m128 Skewed(__m128 x, int s, int base, int len) {
        for (int i = 0; i < Quads; ++i) {
            __m128 on = _mm_setzero_ps();
            if (kMasked) {
                // Every quad before this one has delayed the signal by a frame. With base 0, step
                // 3 gives quad 1 frame 2 in its first section and frame 1 in its second; at step
                // 0, quad 0's second section is at frame -1 and stays masked.
                const int f = s - base - i;  // lanes 0-1; lanes 2-3 are a frame behind
                const __m128i fr = _mm_setr_epi32(f, f, f - 1, f - 1);
                on = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmplt_epi32(fr, _mm_setzero_si128()),
                                                       _mm_cmplt_epi32(fr, _mm_set1_epi32(len))));
            }
            x = part[i].template Skewed<kMasked>(x, prev[i], on);
        }
        return x;
    }
};

// Tells section cascades, which run skewed and take a mask, from the stages that handle one frame
// at a time.
template <class S>
struct IsQuad : std::false_type {};
template <int Q>
struct IsQuad<QuadStage<Q>> : std::true_type {};

// The fade at 1: dry + (wet - dry) * 1, the multiply being exact.
inline __m128 Wet(__m128 dry, __m128 wet) { return _mm_add_ps(dry, _mm_sub_ps(wet, dry)); }

// One step of SkewedFrames: frame s of the run into the high stage, frame s - kDelay
// out of the low one.
template <bool kMasked, class H, class L>
inline __attribute__((always_inline)) void SkewedStep(H& h, L& lo, float* l, float* r, int s, int len,
                                                      __m128* lowDry) {
    constexpr bool kHigh = !std::is_same<H, NoStage>::value;
    constexpr bool kLow = !std::is_same<L, NoStage>::value;
    constexpr int dh = H::kDelay, dl = L::kDelay;
    __m128 x = _mm_setzero_ps();
    // Once the input has ended, zeros push the last frames out of the delayed sections.
    if (!kMasked || s < len) x = _mm_unpacklo_ps(_mm_load_ss(l + s), _mm_load_ss(r + s));
    // The high stage: out comes frame s - dh, its dry is that frame's input, not
    // yet overwritten (outputs go dh + dl frames behind the inputs).
    __m128 y = x;
    if (kHigh) {
        __m128 wet;
        if constexpr (IsQuad<H>::value) {
            wet = h.template Skewed<kMasked>(x, s, 0, len);
        } else if (!kMasked || s < len) {
            wet = h.Process(x);
        } else {
            // These stages have no mask, so outside the run they must not be called at all:
            // Process would advance their states.
            wet = x;
        }
        const int f = s - dh;
        __m128 dry = x;
        if (dh > 0) {
            dry = _mm_setzero_ps();
            if (!kMasked || (f >= 0 && f < len))
                dry = _mm_unpacklo_ps(_mm_load_ss(l + f), _mm_load_ss(r + f));
        }
        y = Wet(dry, wet);
    }
    // The low stage on frame s - dh; its dry comes from a short delay line.
    __m128 z = y;
    if (kLow) {
        const int f = s - dh;
        __m128 wet;
        if constexpr (IsQuad<L>::value) {
            // The low stage's first frame arrives dh steps late, so its frame numbers count from
            // there.
            wet = lo.template Skewed<kMasked>(y, s, dh, len);
        } else if (!kMasked || (f >= 0 && f < len)) {
            wet = lo.Process(y);
        } else {
            wet = y;
        }
        __m128 dry = y;
        if (dl > 0) {
            // The entry written dl steps ago, which is the dry signal of the frame now leaving the
            // low stage. The buffer cannot supply it, as it holds the high stage's input, not its
            // output.
            dry = lowDry[dl - 1];
            for (int k = dl - 1; k > 0; --k) lowDry[k] = lowDry[k - 1];
            lowDry[0] = y;
        }
        z = Wet(dry, wet);
    }
    // The frame that is finished in this step. With two QuadStage<2> stages the delay is 4, so
    // step 4 writes frame 0.
    const int o = s - dh - dl;
    if (!kMasked || (o >= 0 && o < len)) {
        _mm_store_ss(l + o, z);
        _mm_store_ss(r + o, _mm_shuffle_ps(z, z, 1));
    }
}

// RunFrames with a section cascade (QuadStage) run skewed: the same arithmetic per
// section and frame, with the frame-to-frame dependency shortened.
template <class H, class L>
inline void SkewedFrames(H& h, L& lo, float* l, float* r, int len) {
    constexpr int kDelay = H::kDelay + L::kDelay;
    if constexpr (IsQuad<H>::value) h.StartSkewed();
    if constexpr (IsQuad<L>::value) lo.StartSkewed();
    __m128 lowDry[L::kDelay > 0 ? L::kDelay : 1];
    for (__m128& v : lowDry) v = _mm_setzero_ps();
    // Only steps in which every section has a real frame may skip the masks. With 16 frames and a
    // delay of 4, steps 0-3 and 16-19 are masked and 4-15 are not. A run shorter than the delay
    // has masked steps only.
    const int head = kDelay < len ? kDelay : len;
    int s = 0;
    for (; s < head; ++s) SkewedStep<true>(h, lo, l, r, s, len, lowDry);
    for (; s < len; ++s) SkewedStep<false>(h, lo, l, r, s, len, lowDry);
    for (; s < len + kDelay; ++s) SkewedStep<true>(h, lo, l, r, s, len, lowDry);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace wide {

using skew8::F8;

// A 48 dB/oct stage's four sections in one vector (SvfSkew8), skewed one frame more
// than QuadStage skews them.
struct Oct8 {
    // In one step the four sections work on frames s, s-1, s-2 and s-3.
    static constexpr int kDelay = 3;
    skew8::SvfSkew8 k;
    ZV_AVX explicit Oct8(const QuadStage<2>& s)
        : k(*s.part[0].c, *s.part[1].c, s.part[0].ic1, s.part[1].ic1, s.part[0].ic2, s.part[1].ic2) {}
    ZV_AVX void Store(QuadStage<2>& s) const {
        s.part[0].ic1 = k.Ic1(false), s.part[1].ic1 = k.Ic1(true);
        s.part[0].ic2 = k.Ic2(false), s.part[1].ic2 = k.Ic2(true);
    }
    // Frame x into the first section; returns the last one's output, three frames older.
    template <bool kMasked>
    ZV_AVX inline __attribute__((always_inline)) __m128 Step(__m128 x, F8 on) {
        return skew8::Pair(k.Step<kMasked>(x, on), 3);
    }
};

using skew8::OnLanes;

// SkewedFrames for 48 dB/oct stages (either may be absent) with Oct8.
template <bool kHigh, bool kLow>
struct Oct8Run {
    Oct8 h, lo;
    __m128 lowDry[Oct8::kDelay];
    float *l, *r;
    int len;
    // An absent stage adds no delay. Its Oct8 is still built, from whatever valid stage the caller
    // passes, but it is neither stepped nor stored.
    static constexpr int dh = kHigh ? Oct8::kDelay : 0, dl = kLow ? Oct8::kDelay : 0;
    ZV_AVX Oct8Run(const QuadStage<2>& hs, const QuadStage<2>& ls, float* l_, float* r_, int len_)
        : h(hs), lo(ls), l(l_), r(r_), len(len_) {
        for (__m128& v : lowDry) v = _mm_setzero_ps();
    }
    ZV_AVX inline __attribute__((always_inline)) __m128 Load(int f) const {
        return _mm_unpacklo_ps(_mm_load_ss(l + f), _mm_load_ss(r + f));
    }
    template <bool kMasked>
    ZV_AVX inline __attribute__((always_inline)) void Step(int s) {
        const F8 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        __m128 x = _mm_setzero_ps();
        if (!kMasked || s < len) x = Load(s);
        __m128 y = x;
        if (kHigh) {
            const __m128 wet = h.Step<kMasked>(x, kMasked ? OnLanes(s, 0, len) : all);
            const int f = s - dh;
            // Frame f can still be read from the buffer as input, because Step writes frame s - dh
            // - dl, never a later one, and does so after this load.
            const __m128 dry = !kMasked || (f >= 0 && f < len) ? Load(f) : _mm_setzero_ps();
            y = _mm_add_ps(dry, _mm_sub_ps(wet, dry));
        }
        __m128 z = y;
        if (kLow) {
            const __m128 wet = lo.Step<kMasked>(y, kMasked ? OnLanes(s, dh, len) : all);
            const __m128 dry = lowDry[dl - 1];
            for (int k = dl - 1; k > 0; --k) lowDry[k] = lowDry[k - 1];
            lowDry[0] = y;
            z = _mm_add_ps(dry, _mm_sub_ps(wet, dry));
        }
        const int o = s - dh - dl;
        if (!kMasked || (o >= 0 && o < len)) {
            _mm_store_ss(l + o, z);
            _mm_store_ss(r + o, _mm_shuffle_ps(z, z, 1));
        }
    }
};

template <bool kHigh, bool kLow>
ZV_AVX __attribute__((noinline)) void Oct8Frames(QuadStage<2>& hs, QuadStage<2>& ls, float* l, float* r,
                                                 int len) {
    Oct8Run<kHigh, kLow> run(hs, ls, l, r, len);
    constexpr int kDelay = Oct8Run<kHigh, kLow>::dh + Oct8Run<kHigh, kLow>::dl;
    const int head = kDelay < len ? kDelay : len;
    int s = 0;
    for (; s < head; ++s) run.template Step<true>(s);
    for (; s < len; ++s) run.template Step<false>(s);
    for (; s < len + kDelay; ++s) run.template Step<true>(s);
    // Only stages that ran are stored. For an absent stage hs and ls are the same object, and
    // storing the unused copy would put the old states back over the new ones.
    if (kHigh) run.h.Store(hs);
    if (kLow) run.lo.Store(ls);
}

}  // namespace wide
#endif

// Frames [i, end) through both stages, coefficients fixed.
template <class H, class L>
inline void RunFrames(H& h, L& lo, float* l, float* r, int i, int end) {
#if defined(__x86_64__) && defined(__GNUC__)
    // 48 dB/oct stages (and none beside them) on CPUs with AVX: four sections a vector.
    constexpr bool kOctH = std::is_same<H, QuadStage<2>>::value, kOctL = std::is_same<L, QuadStage<2>>::value;
    constexpr bool kNoneH = std::is_same<H, NoStage>::value, kNoneL = std::is_same<L, NoStage>::value;
    // Needs at least one four-section stage, with the other one alike or idle. Other combinations
    // go on to the paths below.
    if constexpr ((kOctH || kNoneH) && (kOctL || kNoneL) && (kOctH || kOctL)) {
        if (end > i && widepath::Enabled()) {
            QuadStage<2>* hs;
            QuadStage<2>* ls;
            if constexpr (kOctH) hs = &h;
            if constexpr (kOctL) ls = &lo;
            // An idle stage has no QuadStage to point at, so its pointer borrows the active one.
            if constexpr (!kOctH) hs = ls;
            if constexpr (!kOctL) ls = hs;
            wide::Oct8Frames<kOctH, kOctL>(*hs, *ls, l + i, r + i, end - i);
            return;
        }
    }
#endif
    if constexpr (IsQuad<H>::value || IsQuad<L>::value) {
        if (end > i) SkewedFrames(h, lo, l + i, r + i, end - i);
        return;
    }
    for (; i < end; ++i) {
        __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
        // Wet is applied although the fade is at 1, because dry + (wet - dry) can round
        // differently from wet alone and the result has to match Stage.
        if (!std::is_same<H, NoStage>::value) x = Wet(x, h.Process(x));
        if (!std::is_same<L, NoStage>::value) x = Wet(x, lo.Process(x));
        _mm_store_ss(l + i, x);
        _mm_store_ss(r + i, _mm_shuffle_ps(x, x, 1));
    }
}

// Both stages settled (a NoStage for an idle one): the block in segments of frames
// that share their coefficients.
template <class H, class L>
void RunSettled(FilterModule& m, float* l, float* r, int frames) {
    constexpr bool kHigh = !std::is_same<H, NoStage>::value;
    constexpr bool kLow = !std::is_same<L, NoStage>::value;
    SlopeFilter& hf = m.highPass;
    SlopeFilter& lf = m.lowPass;
    H h;
    L lo;
    h.Load(hf);
    lo.Load(lf);
    int i = 0;
    if ((!kHigh || hf.Frozen()) && (!kLow || lf.Frozen())) {
        // Settled cutoffs: one run, the clocks count down 15 to 0 and round.
        RunFrames(h, lo, l, r, 0, frames);
        // Whole rounds of 16 leave a countdown where it was, so only the remainder counts. With 20
        // frames and a countdown of 3, steps is 4 and the result (3 - 4 + 16) % 16 = 15.
        const int steps = frames % 16;
        if (kHigh) hf.countdown = (hf.countdown - steps + 16) % 16;
        if (kLow) lf.countdown = (lf.countdown - steps + 16) % 16;
        i = frames;
    }
    while (i < frames) {
        // A segment ends where either stage is next due for new coefficients. If the countdowns
        // after Clock are 4 and 15, it is 5 frames long and leaves them at 0 and 11; the next
        // segment then begins with the first stage's refresh.
        int rest = frames - i;
        if (kHigh) {
            // New coefficients are picked up without reloading the states, which at this point are
            // current only in the kernel.
            if (hf.Clock()) h.Coefs(hf);
            if (hf.countdown + 1 < rest) rest = hf.countdown + 1;
        }
        if (kLow) {
            if (lf.Clock()) lo.Coefs(lf);
            if (lf.countdown + 1 < rest) rest = lf.countdown + 1;
        }
        // The segment's first frame has had its clock tick; the others only count down.
        if (kHigh) hf.countdown -= rest - 1;
        if (kLow) lf.countdown -= rest - 1;
        RunFrames(h, lo, l, r, i, i + rest);
        i += rest;
    }
    // Until here the advanced states exist only in the local kernels; anything that reads the
    // sections afterwards depends on these stores.
    h.Store(hf);
    lo.Store(lf);
}

// Turns the low stage's run-time kind into a type, the high stage's being fixed already, so the
// frame loops contain no choice of kind.
template <class H>
void RunWithLow(FilterModule& m, int lowKind, float* l, float* r, int frames) {
    switch (lowKind) {
        case 1:
            RunSettled<H, OnePoleStage<false>>(m, l, r, frames);
            break;
        case 2:
            RunSettled<H, OnePoleStage<true>>(m, l, r, frames);
            break;
        case 3:
            RunSettled<H, PairStage>(m, l, r, frames);
            break;
        case 4:
            RunSettled<H, QuadStage<1>>(m, l, r, frames);
            break;
        case 5:
            RunSettled<H, QuadStage<2>>(m, l, r, frames);
            break;
        default:
            RunSettled<H, NoStage>(m, l, r, frames);
            break;
    }
}

// 0 idle, 1 one-pole low-pass, 2 one-pole high-pass, 3/4/5: 1/2/4 sections.
inline int KindOf(const SlopeFilter& f, const SwitchFade& fade) {
    // A fade that is on is taken as fully on, so this is valid only once Settled holds.
    if (!fade.on) return 0;
    const int n = SlopeFilter::SectionCount(f.slope);
    return n == 0 ? (f.isHighPass ? 2 : 1) : n == 1 ? 3 : n == 2 ? 4 : 5;
}
#endif

// On and through its fade, or off and faded out: nothing changes frame by frame.
inline bool Settled(const SwitchFade& fade) {
    // The second condition makes sure that one more step would not take the gain below 1. Off uses
    // the same limit at which Stage returns early.
    return fade.on ? fade.gain == 1.0f && !(fade.gain + fade.step < 1.0f) : fade.gain <= 0.0f;
}

}  // namespace

void FilterModule::Stage(SlopeFilter& f, SwitchFade& fade, float* io, int channels) {
    // An idle stage returns before its clock, so its countdown stands still. Run keeps to this by
    // giving idle stages a NoStage.
    if (!fade.on && fade.gain <= 0.0f) return;
    const float gain = fade.Next();
    fade.gain = gain;
    const int nch = channels > 1 ? 2 : 1;

    // Ticks before the filtering, so that refreshed coefficients already apply to this frame;
    // RunSettled keeps the same order.
    f.Clock();

    const int n = SlopeFilter::SectionCount(f.slope);
#if ZV_SVF_PAIR
    // Stereo sections end here; mono and the one-pole go on to the scalar code below.
    if (nch == 2 && n > 0) {
        if (n == 1) {
            RunPair<1>(f, io, gain);
        } else {
            // Two sections per register: same lane arithmetic as the pair path.
            const __m128 dry = LoadPair(io);
            __m128 x = ProcessQuad(dry, &f.sections[0][0], &f.sections[1][0], f.quad[0]);
            if (n == 4) x = ProcessQuad(x, &f.sections[0][2], &f.sections[1][2], f.quad[1]);
            StorePair(io, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(x, dry), _mm_set1_ps(gain))));
        }
        return;
    }
#endif
    // A mono caller may pass a single value, so io[1] is read only for two channels.
    const float dry[2] = {io[0], nch > 1 ? io[1] : 0.0f};

    float wet[2];
    switch (n) {
        case 1:
            RunChannels<1>(f, dry, wet, nch);
            break;
        case 2:
            RunChannels<2>(f, dry, wet, nch);
            break;
        case 4:
            RunChannels<4>(f, dry, wet, nch);
            break;
        default:
            for (int c = 0; c < nch; ++c) {
                const float x = dry[c];
                const float v = (x - f.onePoleState[c]) * f.onePoleG[c];
                const float lp = f.onePoleState[c] + v;
                f.onePoleState[c] = lp + v;
                wet[c] = f.isHighPass ? x - lp : lp;
            }
            break;
    }
    // At gain 0 the output is the dry input, at 1 the filtered one, so switching a stage does not
    // step the signal.
    for (int c = 0; c < nch; ++c) io[c] = dry[c] + (wet[c] - dry[c]) * gain;
}

void FilterModule::Run(float* l, float* r, int frames) {
    int i = 0;
    // A switch fade under way: frame by frame until both stages have settled.
    while (i < frames && !(Settled(highPassFade) && Settled(lowPassFade))) {
        float f[2] = {l[i], r[i]};
        Tick(f, 2);
        l[i] = f[0];
        r[i] = f[1];
        ++i;
    }
    if (i >= frames) return;
#if ZV_SVF_PAIR
    l += i;
    r += i;
    frames -= i;
    // The kinds are read after the fades have settled and hold for the rest of the block.
    const int lowKind = KindOf(lowPass, lowPassFade);
    switch (KindOf(highPass, highPassFade)) {
        case 1:
            RunWithLow<OnePoleStage<false>>(*this, lowKind, l, r, frames);
            break;
        case 2:
            RunWithLow<OnePoleStage<true>>(*this, lowKind, l, r, frames);
            break;
        case 3:
            RunWithLow<PairStage>(*this, lowKind, l, r, frames);
            break;
        case 4:
            RunWithLow<QuadStage<1>>(*this, lowKind, l, r, frames);
            break;
        case 5:
            RunWithLow<QuadStage<2>>(*this, lowKind, l, r, frames);
            break;
        default:
            // With both stages idle the buffer already holds the output.
            if (lowKind != 0) RunWithLow<NoStage>(*this, lowKind, l, r, frames);
            break;
    }
#else
    EachStereoFrame(l + i, r + i, frames - i, [this](float* f) { Tick(f, 2); });
#endif
}

void FilterModule::Prepare(double rate, const FilterSettings& fs) {
    // Set before the Prepare calls, whose Update chooses the filter type by this flag.
    highPass.isHighPass = true;
    lowPass.isHighPass = false;
    highPass.Prepare(rate, fs.slope, fs.hpfQScale, fs.hpfResonanceQ, fs.hpfDetune, fs.hpfHz);
    lowPass.Prepare(rate, fs.slope, fs.lpfQScale, fs.lpfResonanceQ, fs.lpfDetune, fs.lpfHz);
    // Puts the fades straight at their end positions, so playback does not start with a ramp.
    highPassFade.Snap(fs.hpfOn);
    lowPassFade.Snap(fs.lpfOn);
    highPassFade.SetRate(rate);
    lowPassFade.SetRate(rate);
}

void FilterModule::Set(const FilterSettings& fs) {
    highPass.Apply(fs.slope, fs.hpfQScale, fs.hpfResonanceQ, fs.hpfDetune, fs.hpfHz);
    lowPass.Apply(fs.slope, fs.lpfQScale, fs.lpfResonanceQ, fs.lpfDetune, fs.lpfHz);
    // A stage that faded out completely restarts from clean states.
    if (fs.hpfOn && highPassFade.Idle()) highPass.Reset();
    if (fs.lpfOn && lowPassFade.Idle()) lowPass.Reset();
    // Written last, so that the Idle checks above still see the fades as they were before this
    // call.
    highPassFade.on = fs.hpfOn;
    lowPassFade.on = fs.lpfOn;
}

}  // namespace chstrip
