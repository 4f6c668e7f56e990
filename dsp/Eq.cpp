#include "dsp/Eq.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "common/Params.h"
#include "dsp/DspUtil.h"
#include "dsp/ResShelf.h"

namespace chstrip {

namespace {

inline float Finite0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Svf::Flush over n sections, four states at a time.
void FlushSvfs(Svf* s, int n) {
    int i = 0;
#if ZV_SSE2
    float* f = reinterpret_cast<float*>(s);
    const __m128 hi = _mm_set1_ps(1e-15f), lo = _mm_set1_ps(-1e-15f);
    for (; i + 2 <= n; i += 2) {
        const __m128 v = _mm_loadu_ps(f + 2 * i);
        const __m128 tiny = _mm_and_ps(_mm_cmplt_ps(v, hi), _mm_cmpgt_ps(v, lo));
        _mm_storeu_ps(f + 2 * i, _mm_andnot_ps(tiny, v));
    }
#endif
    for (; i < n; ++i) s[i].Flush();
}

// Svf::Finite of n sections together.
bool FiniteSvfs(const Svf* s, int n) {
    int i = 0;
    bool ok = true;
#if ZV_SSE2
    const float* f = reinterpret_cast<const float*>(s);
    const __m128i expo = _mm_set1_epi32(0x7f800000);
    __m128i seen = _mm_setzero_si128();
    for (; i + 2 <= n; i += 2)
        seen = _mm_or_si128(
            seen, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(_mm_loadu_ps(f + 2 * i)), expo), expo));
    ok = _mm_movemask_epi8(seen) == 0;
#endif
    for (; i < n; ++i) ok = ok && s[i].Finite();
    return ok;
}

float Breakpoints(float hz, const float* v) {
    static const float fs[6] = {40.0f, 120.0f, 350.0f, 1200.0f, 4000.0f, 10000.0f};
    if (!(hz > fs[0])) return v[0];
    if (hz > fs[5]) return v[5];
    int k = 1;
    while (hz > fs[k]) ++k;
    return v[k - 1] + (v[k] - v[k - 1]) * std::log(hz / fs[k - 1]) / std::log(fs[k] / fs[k - 1]);
}

// The two band flags the EQ reads, taken once at load time: the refresh
// reads them for every band every 16 samples.
struct BandFlags {
    bool capable[4], low[4];
    BandFlags() {
        for (int i = 0; i < 4; ++i) capable[i] = BandInfo(i).shelfCapable, low[i] = BandInfo(i).lowShelf;
    }
};
const BandFlags kFlags;

inline int Band03(int band) { return band < 0 ? 0 : band > 3 ? 3 : band; }

inline int TypeOfBand(int band, const EqBandSettings& s) {
    if (s.shelf && kFlags.capable[band]) return kFlags.low[band] ? LowShelf : HighShelf;
    return Bell;
}

inline bool ResonantOfBand(int band, const EqBandSettings& s) {
    return s.shelf && s.resonantShelf && kFlags.capable[band];
}

// Detector and listen filters: 0 band-pass, 1 low-pass, 2 high-pass.
inline int RegionKind(int band, const EqBandSettings& s) {
    if (!(s.shelf && kFlags.capable[band])) return 0;
    return kFlags.low[band] ? 1 : 2;
}

inline SvfType RegionType(int kind) { return kind == 0 ? BandPass : kind == 1 ? LowPass : HighPass; }

}  // namespace

float DynAutoAttackMs(float hz) {
    static const float v[6] = {50.0f, 25.0f, 12.0f, 8.0f, 5.0f, 4.0f};
    return Breakpoints(hz, v);
}

float DynAutoReleaseMs(float hz) {
    static const float v[6] = {300.0f, 220.0f, 160.0f, 120.0f, 100.0f, 80.0f};
    return Breakpoints(hz, v);
}

int EqModule::TypeOf(int band, const EqBandSettings& s) { return TypeOfBand(Band03(band), s); }

bool EqModule::ResonantOf(int band, const EqBandSettings& s) { return ResonantOfBand(Band03(band), s); }

EqModule::EqModule() {
    sampleRate = 48000.0;
    countdown = 0;
    static const float kHz[4] = {100.0f, 350.0f, 3000.0f, 10000.0f};
    static const float kQ[4] = {0.71f, 1.4f, 1.0f, 0.71f};
    for (int i = 0; i < 4; ++i) {
        EqBandSettings& b = settings.band[i];
        b = EqBandSettings{};
        b.on = true;
        b.shelf = (i == 0 || i == 3);
        b.freq = kHz[i];
        b.gain = 0.0f;
        b.q = kQ[i];
        b.resonantShelf = false;
        b.dynamic = false;
        b.dynRange = -4.0f;
        b.dynAutoThreshold = true;
        b.dynThreshold = -30.0f;
        glide[i] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        bandType[i] = 0;
        resonant[i] = false;
        extraCount[i] = 0;
        dynActive[i] = false;
        dynReductionDb[i] = 0.0f;
        dynThresholdDb[i] = 0.0f;
        detectorSum[i] = 0.0f;
    }
    settings.selectedBand = -1;
    settings.variance = false;
    listenFade = {1.0f, 0.0f, true};
    listenBand = 0;
    anyDynamic = false;
    // Coefficient records and states start pass-through and zero by default.
    Reset();
}

void EqModule::Reset() {
    countdown = 0;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k) {
            mainState[c][k].Reset();
            extraState[c][k][0].Reset();
            extraState[c][k][1].Reset();
        }
        listenState[c].Reset();
    }
    for (int k = 0; k < 4; ++k) {
        detectorState[k].Reset();
        detectorSum[k] = 0.0f;
        dyn[k] = {0.0f, -200.0f, -120.0f, -120.0f, 3.0f, 0.0f};
    }
}

void EqModule::Flush() {
    FlushSvfs(&mainState[0][0], 8);
    FlushSvfs(&extraState[0][0][0], 16);
    FlushSvfs(listenState, 2);
    FlushSvfs(detectorState, 4);
}

bool EqModule::Finite() const {
    bool ok = FiniteSvfs(&mainState[0][0], 8) && FiniteSvfs(&extraState[0][0][0], 16) &&
              FiniteSvfs(listenState, 2) && FiniteSvfs(detectorState, 4);
    for (int k = 0; k < 4; ++k) {
        ok &= std::isfinite(detectorSum[k]);
        const Dyn& d = dyn[k];
        ok &= std::isfinite(d.meanSquare) && std::isfinite(d.fastDb) && std::isfinite(d.slowDb) &&
              std::isfinite(d.crestDb) && std::isfinite(d.reductionDb) && !std::isnan(d.longTermDb);
    }
    return ok;
}

float EqModule::UpdateDynamics(int i, const EqBandSettings& s) {
    DynPass p;
    return DynamicsStep(i, s, p);
}

// One band's dynamics step in its four passes, for one band alone.
float EqModule::DynamicsStep(int i, const EqBandSettings& s, DynPass& p) {
    if (!DynEnter(i, s, p)) return 0.0f;
    DynConstants();
    DynLevel(i, p);
    DynTarget(i, s, p);
    DynTime(i, p);
    return DynFollow(i, p);
}

// The passes of the dynamics step. Each band's are the same operations in the same
// order as one step; the refresh runs each pass over every band before the next, so
// the bands' library calls and long chains overlap instead of waiting in turn.
inline bool EqModule::DynEnter(int i, const EqBandSettings& s, DynPass& p) {
    p.wasActive = dynActive[i];
    dynActive[i] = s.on && s.dynamic;
    BandMade& bm = made[i];

    // Detector region follows the gliding band frequency.
    const int kind = RegionKind(i, s);
    const float detQ = kind == 0 ? Clamp(s.q, 0.47f, 4.3f) : 0.70710678f;
    if (kind != bm.detKind || glide[i].logHz != bm.detLogHz || detQ != bm.detQ) {
        const SvfCoefs& dc = detectorCoefs[i] =
            SvfCoefs::Make(RegionType(kind), std::exp(glide[i].logHz), detQ, 0.0, sampleRate);
        detPack[0][i] = dc.a1, detPack[1][i] = dc.a2, detPack[2][i] = dc.a3;
        detPack[3][i] = dc.m0, detPack[4][i] = dc.m1, detPack[5][i] = dc.m2;
        bm.detKind = kind;
        bm.detLogHz = glide[i].logHz;
        bm.detQ = detQ;
    }

    // An idle band with nothing to release stays exactly at 0.
    if (!dynActive[i] && dyn[i].reductionDb == 0.0f) {
        dynReductionDb[i] = 0.0f;
        return false;
    }
    return true;
}

inline void EqModule::DynConstants() {
    if (dynK.rate != sampleRate) {
        const float tau = -16.0f / static_cast<float>(UsableRate(sampleRate));
        dynK.rate = sampleRate;
        dynK.tau = tau;
        dynK.k10ms = 1.0f - std::exp(tau / 0.01f);
        dynK.k3s = 1.0f - std::exp(tau / 3.0f);
        dynK.k5ms = 1.0f - std::exp(tau / 0.005f);
        dynK.k300ms = 1.0f - std::exp(tau / 0.3f);
        dynK.k1s = 1.0f - std::exp(tau);
    }
}

// The detector's mean square and its level.
inline void EqModule::DynLevel(int i, DynPass& p) {
    if (!dynActive[i]) return;
    Dyn& d = dyn[i];
    float ms = 0.0f;
    if (p.wasActive) {
        ms = 0.0625f * detectorSum[i];
    } else {
        detectorState[i].Reset();
    }
    detectorSum[i] = 0.0f;
    d.meanSquare = d.meanSquare + dynK.k10ms * (ms - d.meanSquare);
    p.L = d.meanSquare > 1e-12f ? 10.0f * std::log10(d.meanSquare) + 3.01f : -116.99f;
}

// The level's statistics, the threshold and the reduction wanted; the release's
// crest factor.
inline void EqModule::DynTarget(int i, const EqBandSettings& s, DynPass& p) {
    Dyn& d = dyn[i];
    BandMade& bm = made[i];
    float target = 0.0f;
    if (dynActive[i]) {
        const float L = p.L;
        if (d.meanSquare > 1e-12f && L > -70.0f)
            d.longTermDb = d.longTermDb < -150.0f ? L : d.longTermDb + dynK.k3s * (L - d.longTermDb);
        d.fastDb = d.fastDb + dynK.k5ms * (L - d.fastDb);
        d.slowDb = d.slowDb + dynK.k300ms * (L - d.slowDb);
        if (L > -70.0f) {
            const float crest = d.fastDb - d.slowDb > 0.0f ? d.fastDb - d.slowDb : 0.0f;
            d.crestDb = d.crestDb + dynK.k1s * (crest - d.crestDb);
        }

        float T;
        if (s.dynAutoThreshold) {
            T = d.longTermDb < -150.0f ? -40.0f : d.longTermDb;
            T = Clamp(T, -70.0f, -6.0f);
        } else {
            T = s.dynThreshold;
        }
        dynThresholdDb[i] = T;

        if (L > -70.0f) {
            const float o = L - T;
            float curve;
            if (o <= -3.0f) {
                curve = 0.0f;
            } else if (o < 3.0f) {
                curve = 0.6f * (o + 3.0f) * (o + 3.0f) / 12.0f;
            } else {
                curve = 0.6f * o;
            }
            target = s.dynRange < 0.0f ? (-s.dynRange < curve ? -s.dynRange : curve) : 0.0f;
        }
    }
    if (!std::isfinite(target)) target = 0.0f;
    p.target = target;

    if (s.freq != bm.timesHz) {
        bm.timesHz = s.freq;
        bm.attackMs = DynAutoAttackMs(s.freq);
        bm.releaseMs = DynAutoReleaseMs(s.freq);
    }
    // The crest holds through quiet passages and the attack time is fixed, so
    // the two exponentials often see the argument of the last refresh again;
    // the crest's is wanted only while the band releases.
    p.attack = d.reductionDb < target;
    if (!p.attack && !(d.crestDb == bm.crestIn)) {
        bm.crestIn = d.crestDb;
        bm.releaseMul = Clamp(std::exp2((3.0f - d.crestDb) / 6.0f), 0.5f, 2.0f);
    }
}

// The attack or release coefficient.
inline void EqModule::DynTime(int i, const DynPass& p) {
    BandMade& bm = made[i];
    const float t = p.attack ? bm.attackMs : bm.releaseMs * bm.releaseMul;
    const float secs = t * 0.001f > 0.0005f ? t * 0.001f : 0.0005f;
    if (!(secs == bm.secsIn && dynK.tau == bm.tauIn)) {
        bm.secsIn = secs;
        bm.tauIn = dynK.tau;
        bm.secsCoef = 1.0f - std::exp(dynK.tau / secs);
    }
}

// The reduction follows its target.
inline float EqModule::DynFollow(int i, const DynPass& p) {
    Dyn& d = dyn[i];
    d.reductionDb = d.reductionDb + made[i].secsCoef * (p.target - d.reductionDb);
    if (d.reductionDb < 1e-4f) d.reductionDb = 0.0f;
    dynReductionDb[i] = d.reductionDb;
    return d.reductionDb;
}

namespace {
// Field by field, floats by their bits: the settings have padding, whose bytes a copy need not carry.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBand(const EqBandSettings& a, const EqBandSettings& b) {
    static_assert(sizeof(EqBandSettings) == 32, "a new band field joins the comparison");
    return a.on == b.on && a.shelf == b.shelf && SameBits(a.freq, b.freq) && SameBits(a.gain, b.gain) &&
           SameBits(a.q, b.q) && a.resonantShelf == b.resonantShelf && a.dynamic == b.dynamic &&
           SameBits(a.dynRange, b.dynRange) && a.dynAutoThreshold == b.dynAutoThreshold &&
           SameBits(a.dynThreshold, b.dynThreshold);
}

bool SameSettings(const EqSettings& a, const EqSettings& b) {
    static_assert(sizeof(EqSettings) == 4 * sizeof(EqBandSettings) + 8 + 2 * sizeof(EqOffsets),
                  "a new field joins the comparison");
    for (int i = 0; i < 4; ++i)
        if (!SameBand(a.band[i], b.band[i])) return false;
    // The offsets are plain floats without padding.
    return a.selectedBand == b.selectedBand && a.variance == b.variance &&
           std::memcmp(a.offsets, b.offsets, sizeof a.offsets) == 0;
}
}  // namespace

bool EqModule::UpdateIdle() const {
    return settled && madeRate == sampleRate && listenBand == settledListen &&
           SameSettings(settings, settledSettings);
}

void EqModule::Update() {
    if (UpdateIdle()) return;
    const double rate = UsableRate(sampleRate);
    const double maxHz = 0.45 * rate;
    auto limit = [maxHz](double f) { return f > maxHz ? maxHz : f; };
    const bool variance = settings.variance;
    if (madeRate != sampleRate) {  // a new rate remakes everything
        madeRate = sampleRate;
        for (BandMade& bm : made) bm.type = -1, bm.detKind = -1;
        listenMade.band = -1;
    }

    bool moved = madeRate != sampleRate;
    // The sections to remake, made together once every band has had its look: their
    // long chains of divisions and exponentials then overlap, two to a vector.
    SvfCoefs::Job jobs[2 * 4 * 3];
    int nJobs = 0;
    unsigned remade = 0;
    // The glides first, then the dynamics pass by pass over the bands, then each
    // band's sections.
    float wasGain[4], wasLogHz[4], wasLogQ[4];
    int wasType[4];
    bool wasRes[4];
    for (int i = 0; i < 4; ++i) {
        const EqBandSettings& s = settings.band[i];
        Glide& gl = glide[i];
        wasGain[i] = gl.gainDb, wasLogHz[i] = gl.logHz, wasLogQ[i] = gl.logQ;
        wasType[i] = bandType[i];
        wasRes[i] = resonant[i];
        const int T = TypeOfBand(i, s);
        const bool R = ResonantOfBand(i, s);

        if (T == bandType[i] && R == resonant[i]) {
            const float target = s.on ? Finite0(s.gain) : 0.0f;
            gl.gainDb = gl.gainDb + (target - gl.gainDb) * gl.gainCoef;
        } else {
            if (std::fabs(gl.gainDb) < 0.05f) {
                bandType[i] = T;
                resonant[i] = R;
            }
            gl.gainDb = gl.gainDb + (0.0f - gl.gainDb) * gl.gainCoef;
        }
        BandMade& bm = made[i];
        if (s.freq != bm.freqIn) {
            bm.freqIn = s.freq;
            bm.logFreqIn = std::log(Clamp(s.freq, 10.0f, 22000.0f));
        }
        if (s.q != bm.qIn) {
            bm.qIn = s.q;
            bm.logQIn = std::log(Clamp(s.q, 0.05f, 40.0f));
        }
        gl.logHz = gl.logHz + (bm.logFreqIn - gl.logHz) * gl.logHzCoef;
        gl.logQ = gl.logQ + (bm.logQIn - gl.logQ) * gl.logQCoef;
    }

    float red[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    {
        DynPass pass[4];
        bool live[4], any = false;
        for (int i = 0; i < 4; ++i) any |= live[i] = DynEnter(i, settings.band[i], pass[i]);
        if (any) {
            DynConstants();
            for (int i = 0; i < 4; ++i)
                if (live[i]) DynLevel(i, pass[i]);
            for (int i = 0; i < 4; ++i)
                if (live[i]) DynTarget(i, settings.band[i], pass[i]);
            for (int i = 0; i < 4; ++i)
                if (live[i]) DynTime(i, pass[i]);
            for (int i = 0; i < 4; ++i)
                if (live[i]) red[i] = DynFollow(i, pass[i]);
        }
    }

    for (int i = 0; i < 4; ++i) {
        Glide& gl = glide[i];
        BandMade& bm = made[i];
        const float g = gl.gainDb - red[i];
        // NaN compares unequal, so a broken glide never counts as settled.
        // Dynamic bands come first: once anything moved the rest need no look.
        moved = moved || dynActive[i] || dyn[i].reductionDb != 0.0f || gl.gainDb != wasGain[i] ||
                gl.logHz != wasLogHz[i] || gl.logQ != wasLogQ[i] || bandType[i] != wasType[i] ||
                resonant[i] != wasRes[i];

        // The gain first: a dynamic band's moves with every refresh.
        bool same = bm.gain == g && bm.logHz == gl.logHz && bm.logQ == gl.logQ && bm.type == bandType[i] &&
                    bm.res == resonant[i] && bm.variance == variance;
        if (same && variance) {
            for (int j = 0; j < 2; ++j)
                same &= bm.offFreq[j] == settings.offsets[j].freq[i] &&
                        bm.offGain[j] == settings.offsets[j].gain[i] &&
                        bm.offQ[j] == settings.offsets[j].q[i];
        }
        if (same) continue;
        moved = true;  // made anew: the next refresh may still differ

        // A dynamic band is remade for its gain alone far more often than it glides.
        if (!(gl.logHz == bm.expLogHz))
            bm.expLogHz = gl.logHz, bm.expHz = std::exp(static_cast<double>(gl.logHz));
        if (!(gl.logQ == bm.expLogQ)) bm.expLogQ = gl.logQ, bm.expQ = std::exp(static_cast<double>(gl.logQ));
        const double f = bm.expHz;
        const double q = bm.expQ;
        const SvfType type = static_cast<SvfType>(bandType[i]);
        const bool low = kFlags.low[i];
        for (int j = 0; j < (variance ? 2 : 1); ++j) {
            double fj = f, qj = q;
            float gj = g;
            if (variance) {
                fj = f * (1.0 + settings.offsets[j].freq[i]);
                gj = g * (1.0f + settings.offsets[j].gain[i]);
                qj = q * (1.0 + settings.offsets[j].q[i]);
            }
            int extras = 0;
            if (resonant[i]) {
                const ResShelf rs = TevrinResShelf(low, static_cast<float>(fj), gj, resMemo[j][i]);
                const ResShelfStage& s0 = rs.stage[0];
                jobs[nJobs++] = {type,      limit(fj * s0.hzMul), s0.q,
                                 s0.gainDb, &mainWarp[j][i],      &mainCoefs[j][i]};
                extras = low ? 2 : 1;
                for (int e = 0; e < extras; ++e) {
                    const ResShelfStage& se = rs.stage[1 + e];
                    jobs[nJobs++] = {Bell,      limit(fj * se.hzMul), se.q,
                                     se.gainDb, &extraWarp[j][i][e],  &extraCoefs[j][i][e]};
                }
            } else {
                jobs[nJobs++] = {type, limit(fj), qj, gj, &mainWarp[j][i], &mainCoefs[j][i]};
            }
            if (j == 0) {
                for (int e = extraCount[i]; e < extras; ++e)
                    for (int c = 0; c < 2; ++c) extraState[c][i][e].Reset();
                extraCount[i] = extras;
            }
        }
        remade |= 1u << i;
        bm.type = bandType[i];
        bm.res = resonant[i];
        bm.variance = variance;
        bm.logHz = gl.logHz;
        bm.logQ = gl.logQ;
        bm.gain = g;
        for (int j = 0; j < 2; ++j) {
            bm.offFreq[j] = settings.offsets[j].freq[i];
            bm.offGain[j] = settings.offsets[j].gain[i];
            bm.offQ[j] = settings.offsets[j].q[i];
        }
    }

    SvfCoefs::MakeMany(jobs, nJobs, rate);
    for (int i = 0; i < 4; ++i) {
        if (!(remade & (1u << i))) continue;
        if (!variance) {
            mainCoefs[1][i] = mainCoefs[0][i];
            extraCoefs[1][i][0] = extraCoefs[0][i][0];
            extraCoefs[1][i][1] = extraCoefs[0][i][1];
        }
        packMain[i].Pack(mainCoefs[0][i], mainCoefs[1][i]);
        quadStale |= 1u << i;
        chainStale |= 1u << i;
        // Sections past extraCount are never run; they are packed when they come into use.
        for (int e = 0; e < extraCount[i]; ++e)
            packExtra[i][e].Pack(extraCoefs[0][i][e], extraCoefs[1][i][e]);
    }

    if (quadStale && (extraCount[0] | extraCount[1] | extraCount[2] | extraCount[3]) == 0) {
        for (int i = 0; i < 4; ++i)
            if (quadStale & (1u << i)) packQuad[i >> 1].Pack(i & 1, packMain[i]);
        quadStale = 0;
    }

    if (chainStale) RefreshChain();

    anyDynamic = dynActive[0] || dynActive[1] || dynActive[2] || dynActive[3];

    const int b = listenBand < 0 ? 0 : listenBand > 3 ? 3 : listenBand;
    const EqBandSettings& ls = settings.band[b];
    const int kind = RegionKind(b, ls);
    const float lq = kind == 0 ? ls.q : 0.70710677f;
    if (b != listenMade.band || kind != listenMade.kind || glide[b].logHz != listenMade.logHz ||
        lq != listenMade.q) {
        listenCoefs = SvfCoefs::Make(RegionType(kind), std::exp(glide[b].logHz), lq, 0.0, rate);
        listenMade = {b, kind, glide[b].logHz, lq};
        moved = true;
    }

    settled = !moved;
    if (settled) {
        settledListen = listenBand;
        settledSettings = settings;
    }
}

void EqModule::RefreshChain() {
    unsigned stale = chainStale;
    chainStale = 0;
    if (std::memcmp(chainExtras, extraCount, sizeof chainExtras) != 0) {
        std::memcpy(chainExtras, extraCount, sizeof chainExtras);
        // Only BASS (two) and HIGH (one) have extra sections: at most 7 in all.
        unsigned char sec[12] = {};
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            sec[n++] = static_cast<unsigned char>(k);
            for (int e = 0; e < extraCount[k] && e < 2; ++e)
                sec[n++] = static_cast<unsigned char>(4 + 2 * k + e);
        }
        if (n > 8) n = 8;
        std::memcpy(chainSec, sec, sizeof chainSec);
        chainLen = n;
        // The unused half of an odd chain's last pair stays pass-through.
        for (; n < 8; ++n) chainQuad[n >> 1].Pack(n & 1, SvfPairCoefs{});
        stale = 0xF;
    }
    for (int p = 0; p < chainLen; ++p) {
        const int id = chainSec[p];
        const int band = id < 4 ? id : (id - 4) >> 1;
        if (!(stale & (1u << band))) continue;
        chainQuad[p >> 1].Pack(p & 1, id < 4 ? packMain[id] : packExtra[band][(id - 4) & 1]);
    }
    bool flat = chainLen == 4;
    for (int q = 0; q < 2 && flat; ++q)
        for (int j = 0; j < 4; ++j)
            flat &=
                chainQuad[q].v[6][j] == 1.0f && chainQuad[q].v[7][j] == 0.0f && chainQuad[q].v[8][j] == 0.0f;
    chainFlat = flat;
}

void EqModule::Tick(float* io, int channels) {
    if (countdown < 1) {
        countdown = 15;
        Update();
    } else {
        --countdown;
    }
    TickFrame(io, channels);
}

void EqModule::TickFrame(float* io, int channels) {
    const int nch = channels > 1 ? 2 : 1;
    const float dry[2] = {io[0], nch > 1 ? io[1] : 0.0f};

    if (anyDynamic) {
        const float mono = nch > 1 ? (io[0] + io[1]) * 0.5f : io[0];
        for (int k = 0; k < 4; ++k) {
            if (!dynActive[k]) continue;
            const float y = detectorState[k].Process(mono, detectorCoefs[k]);
            detectorSum[k] += y * y;
        }
    }

    // Sections run on local copies so the compiler can keep them in registers.
    if (nch == 2) {
#if ZV_SVF_PAIR
        __m128 x = LoadPair(io);
        if ((extraCount[0] | extraCount[1] | extraCount[2] | extraCount[3]) == 0) {
            // No resonant shelf: the four sections straight through, two at a time.
            x = _mm_movelh_ps(x, x);
            x = ProcessQuad(x, &mainState[0][0], &mainState[1][0], packQuad[0]);
            x = ProcessQuad(x, &mainState[0][2], &mainState[1][2], packQuad[1]);
        } else {
            for (int k = 0; k < 4; ++k) {
                x = ProcessPair(x, mainState[0][k], mainState[1][k], packMain[k]);
                const int n = extraCount[k];
                for (int e = 0; e < n; ++e)
                    x = ProcessPair(x, extraState[0][k][e], extraState[1][k][e], packExtra[k][e]);
            }
        }
        StorePair(io, x);
#else
        float x0 = dry[0], x1 = dry[1];
        for (int k = 0; k < 4; ++k) {
            Svf s0 = mainState[0][k], s1 = mainState[1][k];
            x0 = s0.Process(x0, mainCoefs[0][k]);
            x1 = s1.Process(x1, mainCoefs[1][k]);
            mainState[0][k] = s0;
            mainState[1][k] = s1;
            const int n = extraCount[k];
            for (int e = 0; e < n; ++e) {
                Svf e0 = extraState[0][k][e], e1 = extraState[1][k][e];
                x0 = e0.Process(x0, extraCoefs[0][k][e]);
                x1 = e1.Process(x1, extraCoefs[1][k][e]);
                extraState[0][k][e] = e0;
                extraState[1][k][e] = e1;
            }
        }
        io[0] = x0;
        io[1] = x1;
#endif
    } else {
        float x0 = dry[0];
        for (int k = 0; k < 4; ++k) {
            x0 = mainState[0][k].Process(x0, mainCoefs[0][k]);
            for (int e = 0; e < extraCount[k]; ++e) x0 = extraState[0][k][e].Process(x0, extraCoefs[0][k][e]);
        }
        io[0] = x0;
    }

    SwitchFade& lf = listenFade;
    if (!lf.on && lf.gain <= 0.0f) return;
    lf.gain = lf.Next();
    for (int c = 0; c < nch; ++c) {
        const float l = listenState[c].Process(dry[c], listenCoefs);
        io[c] = io[c] + (l - io[c]) * lf.gain;
    }
}

namespace {

#if ZV_SVF_PAIR
// Sections of the chain, two at a time, over n frames with the coefficients of
// the last refresh. Each lane does exactly what ProcessPair does for its section
// and channel (and Svf::Process for the detectors), only with the states held in
// registers from the first frame to the last.
template <int NQ, bool Half, bool Det>
void RunSections(EqModule& m, float* l, float* r, int n) {
    Svf* st[2][2 * NQ];
    Svf spare[2];  // the unused half of an odd chain's last pair; never stored
    for (int p = 0; p < 2 * NQ; ++p) {
        if (Half && p == 2 * NQ - 1) {
            st[0][p] = &spare[0];
            st[1][p] = &spare[1];
            continue;
        }
        const int id = m.chainSec[p];
        for (int c = 0; c < 2; ++c)
            st[c][p] = id < 4 ? &m.mainState[c][id] : &m.extraState[c][(id - 4) >> 1][(id - 4) & 1];
    }
    __m128 ic1[NQ], ic2[NQ], a1[NQ], a2[NQ], a3[NQ], cx[NQ], pq[NQ], qq[NQ];
    for (int q = 0; q < NQ; ++q) {
        const __m128 sa =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(st[0][2 * q])),
                         reinterpret_cast<const __m64*>(st[1][2 * q]));
        const __m128 sb =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(st[0][2 * q + 1])),
                         reinterpret_cast<const __m64*>(st[1][2 * q + 1]));
        ic1[q] = _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(2, 0, 2, 0));
        ic2[q] = _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(3, 1, 3, 1));
        const SvfQuadCoefs& c = m.chainQuad[q];
        // Doubled for NextStates2.
        a1[q] = _mm_add_ps(_mm_load_ps(c.v[0]), _mm_load_ps(c.v[0]));
        a2[q] = _mm_add_ps(_mm_load_ps(c.v[1]), _mm_load_ps(c.v[1]));
        a3[q] = _mm_add_ps(_mm_load_ps(c.v[2]), _mm_load_ps(c.v[2]));
        cx[q] = _mm_load_ps(c.v[6]);
        pq[q] = _mm_load_ps(c.v[7]);
        qq[q] = _mm_load_ps(c.v[8]);
    }
    const __m128 two = _mm_set1_ps(2.0f);

    // Detectors: lane k is band k's.
    float* const dstate = reinterpret_cast<float*>(m.detectorState);
    __m128 d1 = _mm_setzero_ps(), d2 = d1, dsum = d1, k1 = d1, k2 = d1, k3 = d1, j0 = d1, j1 = d1, j2 = d1,
           old1 = d1, old2 = d1, oldSum = d1;
    if (Det) {
        const __m128 sa = _mm_loadu_ps(dstate), sb = _mm_loadu_ps(dstate + 4);
        old1 = d1 = _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(2, 0, 2, 0));
        old2 = d2 = _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(3, 1, 3, 1));
        oldSum = dsum = _mm_loadu_ps(m.detectorSum);
        k1 = _mm_load_ps(m.detPack[0]);
        k2 = _mm_load_ps(m.detPack[1]);
        k3 = _mm_load_ps(m.detPack[2]);
        j0 = _mm_load_ps(m.detPack[3]);
        j1 = _mm_load_ps(m.detPack[4]);
        j2 = _mm_load_ps(m.detPack[5]);
    }

    // With the detectors as well the loop is bound by the work, not by the chain's
    // waits, and a refresh every 16 frames leaves short runs: frame by frame.
    if (Det || n < 4 * NQ) {
        for (int i = 0; i < n; ++i) {
            __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            if (Det) {
                const __m128 mono = _mm_set1_ps((l[i] + r[i]) * 0.5f);
                const __m128 d = _mm_sub_ps(mono, d2);
                const __m128 band = _mm_add_ps(_mm_mul_ps(k1, d1), _mm_mul_ps(k2, d));
                const __m128 low = _mm_add_ps(_mm_add_ps(d2, _mm_mul_ps(k2, d1)), _mm_mul_ps(k3, d));
                d1 = _mm_sub_ps(_mm_mul_ps(two, band), d1);
                d2 = _mm_sub_ps(_mm_mul_ps(two, low), d2);
                const __m128 y =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(j0, mono), _mm_mul_ps(j1, band)), _mm_mul_ps(j2, low));
                dsum = _mm_add_ps(dsum, _mm_mul_ps(y, y));
            }
            for (int q = 0; q < NQ; ++q) {
                const __m128 w = _mm_add_ps(_mm_mul_ps(pq[q], ic1[q]), _mm_mul_ps(qq[q], ic2[q]));
                const __m128 first = _mm_add_ps(_mm_mul_ps(cx[q], x), w);  // lanes 0-1: position 2q
                const __m128 in = _mm_movelh_ps(x, first);
                if (Half && q == NQ - 1) {
                    x = first;
                } else {
                    const __m128 out = _mm_add_ps(_mm_mul_ps(cx[q], in), w);  // lanes 2-3: 2q+1
                    x = _mm_movehl_ps(out, out);
                }
                NextStates2(in, ic1[q], ic2[q], a1[q], a2[q], a3[q], ic1[q], ic2[q]);
            }
            _mm_store_ss(l + i, x);
            _mm_store_ss(r + i, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
        }

    } else {
        // The sections run skewed: at step i section p takes frame i - p, so every input
        // of a step is an output of the step before, and one step's outputs and state
        // updates of all sections go at once. Each section still sees its frames in
        // order with the same arithmetic; only the schedule differs. The chain's last
        // section hands on frame i - kLag. In the first and last kLag steps some
        // sections have no frame: their states stay as they are.
        constexpr int kLag = Half ? 2 * NQ - 2 : 2 * NQ - 1;
        __m128 out[NQ];
        for (int q = 0; q < NQ; ++q) out[q] = _mm_setzero_ps();
        const __m128i count = _mm_set1_epi32(n);
        auto step = [&](int i, auto maskedTag) __attribute__((always_inline)) {
            constexpr bool kMasked = decltype(maskedTag)::value;
            __m128 x = _mm_setzero_ps();
            // (Never with the detectors: they take the frame-by-frame loop above.)
            if (!kMasked || i < n) x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            __m128 in[NQ];
            in[0] = _mm_movelh_ps(x, out[0]);
            for (int q = 1; q < NQ; ++q) in[q] = _mm_shuffle_ps(out[q - 1], out[q], _MM_SHUFFLE(1, 0, 3, 2));
            for (int q = 0; q < NQ; ++q) {
                const __m128 w = _mm_add_ps(_mm_mul_ps(pq[q], ic1[q]), _mm_mul_ps(qq[q], ic2[q]));
                out[q] = _mm_add_ps(_mm_mul_ps(cx[q], in[q]), w);
                __m128 n1, n2;
                NextStates2(in[q], ic1[q], ic2[q], a1[q], a2[q], a3[q], n1, n2);
                if (kMasked) {
                    // Lanes {2q, 2q, 2q + 1, 2q + 1} take frame i minus their section.
                    const __m128i f =
                        _mm_sub_epi32(_mm_set1_epi32(i), _mm_setr_epi32(2 * q, 2 * q, 2 * q + 1, 2 * q + 1));
                    const __m128 on = _mm_castsi128_ps(
                        _mm_andnot_si128(_mm_cmplt_epi32(f, _mm_setzero_si128()), _mm_cmplt_epi32(f, count)));
                    n1 = _mm_or_ps(_mm_and_ps(on, n1), _mm_andnot_ps(on, ic1[q]));
                    n2 = _mm_or_ps(_mm_and_ps(on, n2), _mm_andnot_ps(on, ic2[q]));
                }
                ic1[q] = n1;
                ic2[q] = n2;
            }
            const int o = i - kLag;
            if (!kMasked || (o >= 0 && o < n)) {
                const __m128 y = Half ? out[NQ - 1] : _mm_movehl_ps(out[NQ - 1], out[NQ - 1]);
                _mm_store_ss(l + o, y);
                _mm_store_ss(r + o, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
            }
        };
        const int steps = n + kLag;
        const int head = kLag < n ? kLag : n;
        int i = 0;
        for (; i < head; ++i) step(i, std::true_type{});
        for (; i < n; ++i) step(i, std::false_type{});
        for (; i < steps; ++i) step(i, std::true_type{});
    }
    for (int q = 0; q < NQ; ++q) {
        const __m128 lo = _mm_unpacklo_ps(ic1[q], ic2[q]), hi = _mm_unpackhi_ps(ic1[q], ic2[q]);
        _mm_storel_pi(reinterpret_cast<__m64*>(st[0][2 * q]), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(st[1][2 * q]), lo);
        if (Half && q == NQ - 1) continue;
        _mm_storel_pi(reinterpret_cast<__m64*>(st[0][2 * q + 1]), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(st[1][2 * q + 1]), hi);
    }
    if (Det) {
        // Bands that are not dynamic keep their detector as it was.
        const __m128 on = _mm_castsi128_ps(_mm_setr_epi32(-int{m.dynActive[0]}, -int{m.dynActive[1]},
                                                          -int{m.dynActive[2]}, -int{m.dynActive[3]}));
        const auto pick = [on](__m128 a, __m128 b) {
            return _mm_or_ps(_mm_and_ps(on, a), _mm_andnot_ps(on, b));
        };
        d1 = pick(d1, old1);
        d2 = pick(d2, old2);
        _mm_storeu_ps(dstate, _mm_unpacklo_ps(d1, d2));
        _mm_storeu_ps(dstate + 4, _mm_unpackhi_ps(d1, d2));
        _mm_storeu_ps(m.detectorSum, pick(dsum, oldSum));
    }
}

// Four sections that pass the signal through (output mix c 1, p and q 0, as
// every band at 0 dB has): with finite states each section's output is its
// input exactly, except that a -0 input may come out +0. So while no input is
// -0 and the states stay finite (non-finite states never come back, and a
// non-finite input makes them so), the output is the input and each section
// sees the frame itself. Returns false, having stored nothing, otherwise.
bool AnyNegZero(const float* v, int n) {
    const __m128i negZero = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i seen = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        seen = _mm_or_si128(
            seen, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), negZero));
    bool any = _mm_movemask_epi8(seen) != 0;
    for (; i < n; ++i) any |= std::signbit(v[i]) && v[i] == 0.0f;
    return any;
}

bool RunFlat4(EqModule& m, const float* l, const float* r, int n) {
    // Looked for before the run, so a -0 (as a closed gate gives) costs no wasted pass.
    if (AnyNegZero(l, n) || AnyNegZero(r, n)) return false;
    EqModule::FlatLanes lanes(m);
    for (int i = 0; i < n; ++i) lanes.Step(l[i], r[i]);
    if (!lanes.Finite()) return false;
    lanes.Store(m);
    return true;
}

template <bool Det>
void RunChainOf(EqModule& m, float* l, float* r, int n) {
    if (!Det && m.chainFlat && RunFlat4(m, l, r, n)) return;
    switch (m.chainLen) {
        case 4:
            RunSections<2, false, Det>(m, l, r, n);
            break;
        case 5:
            RunSections<3, true, Det>(m, l, r, n);
            break;
        case 6:
            RunSections<3, false, Det>(m, l, r, n);
            break;
        case 7:
            RunSections<4, true, Det>(m, l, r, n);
            break;
        default:
            RunSections<4, false, Det>(m, l, r, n);
            break;
    }
}
#endif

}  // namespace

void EqModule::Run(float* l, float* r, int frames) {
    int i = 0;
    while (i < frames) {
        int n;
        if (countdown < 1) {
            if (UpdateIdle()) {
                // Nothing a refresh reads changes before the block ends, so
                // every refresh left in it would return at once too.
                n = frames - i;
                countdown = 15 - (n - 1) % 16;
            } else {
                countdown = 15;
                Update();
                n = frames - i < 16 ? frames - i : 16;
                countdown = 16 - n;
            }
        } else {
            n = frames - i < countdown ? frames - i : countdown;
            countdown -= n;
        }
        float* const bl = l + i;
        float* const br = r + i;
        i += n;
#if ZV_SVF_PAIR
        if (listenFade.Idle()) {
            if (anyDynamic)
                RunChainOf<true>(*this, bl, br, n);
            else
                RunChainOf<false>(*this, bl, br, n);
            continue;
        }
#endif
        EachStereoFrame(bl, br, n, [this](float* f) { TickFrame(f, 2); });
    }
}

#if ZV_SVF_PAIR
bool EqModule::DeferFlat(const float* l, const float* r, int frames) {
    if (frames <= 0 || !chainFlat || anyDynamic || !listenFade.Idle() || !UpdateIdle()) return false;
    // No -0 (Run would hand it on as +0), and bounded input, which keeps the states
    // finite so that Run's flat path would not fall back: one pass for both.
    const __m128 mag = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 big = _mm_set1_ps(1e30f);
    const __m128i negZero = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const auto fine = [&](const float* p) {
        const __m128 v = _mm_loadu_ps(p);
        const __m128 neg = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(v), negZero));
        return _mm_andnot_ps(neg, _mm_cmplt_ps(_mm_and_ps(v, mag), big));
    };
    __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
    int i = 0;
    for (; i + 4 <= frames; i += 4) ok = _mm_and_ps(ok, _mm_and_ps(fine(l + i), fine(r + i)));
    if (_mm_movemask_ps(ok) != 15) return false;
    for (; i < frames; ++i)
        for (const float v : {l[i], r[i]})
            if (!(std::fabs(v) < 1e30f) || (v == 0.0f && std::signbit(v))) return false;
    // The countdown as Run leaves it when every refresh is idle.
    for (int k = 0; k < frames;) {
        int n;
        if (countdown < 1) {
            n = frames - k;
            countdown = 15 - (n - 1) % 16;
        } else {
            n = frames - k < countdown ? frames - k : countdown;
            countdown -= n;
        }
        k += n;
    }
    return true;
}
#endif

void EqModule::Prepare(double rate, const EqSettings& es) {
    settled = false;  // glide coefficients and states are set anew below
    sampleRate = UsableRate(rate);
    const float coef = static_cast<float>(1.0 - std::exp(-16.0 / (0.02 * sampleRate)));
    listenFade.SetRate(sampleRate);
    settings = es;
    for (int i = 0; i < 4; ++i) {
        const EqBandSettings& s = settings.band[i];
        Glide& gl = glide[i];
        gl.logHzCoef = gl.gainCoef = gl.logQCoef = coef;
        gl.logHz = std::log(Clamp(s.freq, 10.0f, 22000.0f));
        gl.gainDb = s.on ? Finite0(s.gain) : 0.0f;
        gl.logQ = std::log(Clamp(s.q, 0.05f, 40.0f));
        bandType[i] = TypeOf(i, s);
        resonant[i] = ResonantOf(i, s);
    }
    listenFade.Snap(es.selectedBand >= 0);
    listenBand = es.selectedBand > 0 ? es.selectedBand : 0;
    Update();
    Reset();
}

void EqModule::Set(const EqSettings& es) {
    if (es.selectedBand != settings.selectedBand) {
        listenState[0].Reset();
        listenState[1].Reset();
    }
    settings = es;
    listenFade.on = es.selectedBand >= 0;
    if (es.selectedBand >= 0) listenBand = es.selectedBand;
}

}  // namespace chstrip
