// Four-band EQ: bells, shelves and resonant shelves, each band optionally
// dynamic, everything gliding; plus a listen path that solos a band's region.
#pragma once

#include "common/Settings.h"
#include "dsp/ResShelf.h"
#include "dsp/Svf.h"
#include "dsp/SvfPair.h"
#include "dsp/SwitchFade.h"
#include "dsp/Module.h"

namespace chstrip {

// Attack and release of a dynamic band by its frequency (ms).
float DynAutoAttackMs(float hz);
float DynAutoReleaseMs(float hz);

// A flat EQ's section states, the eight lanes of both channels' four sections, 16
// frames at a time. A section's states are linear in its last states and its
// input, s' = A s + B x; over 16 frames the states take A^16 (p, in double) and
// frame k's input A^(15-k) B (g[15-k]). Made for the lanes' doubled coefficients
// in `key`.
struct FlatEqBlocks {
    bool made = false;
    alignas(32) float key[3][8] = {};
    alignas(32) float g[16][2][8] = {};
    alignas(32) double p[2][2][8] = {};  // A^16, row by row
    alignas(32) double a[2][2][8] = {};  // A, for the frames after the last block
    alignas(32) double b[2][8] = {};     // B
};

struct EqModule {
    struct Glide {
        float logHz, logHzCoef, gainDb, gainCoef, logQ, logQCoef;
    };
    struct Dyn {
        float meanSquare, longTermDb, fastDb, slowDb, crestDb, reductionDb;
    };

    double sampleRate;
    int countdown;
    EqSettings settings;
    Glide glide[4];
    int bandType[4];
    SvfCoefs mainCoefs[2][4];
    SvfCoefs::Warp mainWarp[2][4], extraWarp[2][4][2];
    ResShelfMemo resMemo[2][4];
    Svf mainState[2][4];
    bool resonant[4];
    int extraCount[4];
    SvfCoefs extraCoefs[2][4][2];
    Svf extraState[2][4][2];
    SwitchFade listenFade;
    int listenBand;
    SvfCoefs listenCoefs;
    Svf listenState[2];
    Svf detectorState[4];
    SvfCoefs detectorCoefs[4];
    float detectorSum[4];
    Dyn dyn[4];
    bool dynActive[4];
    bool anyDynamic;
    Relaxed<float> dynReductionDb[4];  // published for the editor
    Relaxed<float> dynThresholdDb[4];  // published for the editor

    // Both channels' sections packed for the stereo path; kept in step with
    // mainCoefs and extraCoefs by Update.
    SvfPairCoefs packMain[4];
    SvfPairCoefs packExtra[4][2];
    // Bands 0-1 and 2-3 of packMain side by side, used only without resonant
    // shelves; quadStale marks the bands whose packMain changed since.
    SvfQuadCoefs packQuad[2];
    unsigned quadStale = 0;

    // The block path's view of the same sections: the chain in the order a
    // frame passes them (id k: band k's first section, 4 + 2k + e: its extra
    // section e), two by two, chainQuad[q] holding positions 2q and 2q+1.
    SvfQuadCoefs chainQuad[4];
    unsigned char chainSec[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    int chainLen = 4;
    int chainExtras[4] = {-1, -1, -1, -1};  // extraCount the chain was laid out for
    unsigned chainStale = 0;                // bands whose sections changed since
    bool chainFlat = false;                 // four sections, all passing the signal through
    // detectorCoefs of the four bands side by side, field-major {a1, a2, a3, m0, m1, m2}.
    alignas(16) float detPack[6][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                       {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};

    // What the current coefficients were made from, so a settled refresh
    // can skip the work and still leave every sample the same.
    struct BandMade {
        int type = -1;
        bool res = false;
        bool variance = false;
        float logHz = 0, logQ = 0, gain = 0;
        float offFreq[2] = {0, 0}, offGain[2] = {0, 0}, offQ[2] = {0, 0};
        float detLogHz = 0, detQ = 0;
        int detKind = -1;
        float timesHz = -1, attackMs = 0, releaseMs = 0;
        float freqIn = __builtin_nanf(""), logFreqIn = 0, qIn = __builtin_nanf(""), logQIn = 0;
        float expLogHz = __builtin_nanf(""), expLogQ = __builtin_nanf("");
        double expHz = 0, expQ = 0;
        float crestIn = __builtin_nanf(""), releaseMul = 1;
        float secsIn = __builtin_nanf(""), tauIn = 0, secsCoef = 0;
    } made[4];
    struct ListenMade {
        int band = -1, kind = -1;
        float logHz = 0, q = 0;
    } listenMade;
    double madeRate = 0;  // rate every cache above was made for
    // The last Update changed nothing and made nothing: while the settings, the
    // listen band and the rate stay as they were, the next one would do the same.
    bool settled = false;
    int settledListen = 0;
    EqSettings settledSettings;
    struct DynConsts {
        double rate = 0;
        float k10ms = 0, k3s = 0, k5ms = 0, k300ms = 0, k1s = 0, tau = 0;
    } dynK;

    EqModule();

    void Reset();
    void Flush();
    void Update();
    float UpdateDynamics(int band, const EqBandSettings& s);
    // UpdateDynamics's body in its passes, and what one pass hands the next.
    struct DynPass {
        bool wasActive = false, attack = false;
        float L = 0.0f, target = 0.0f;
    };
    float DynamicsStep(int band, const EqBandSettings& s, DynPass& p);
    bool DynEnter(int band, const EqBandSettings& s, DynPass& p);  // false: idle, reduction 0
    void DynConstants();
    void DynLevel(int band, DynPass& p);
    void DynTarget(int band, const EqBandSettings& s, DynPass& p);
    void DynTime(int band, const DynPass& p);
    float DynFollow(int band, const DynPass& p);
    void Tick(float* io, int channels);
    // Stereo block: the same as Tick({l[i], r[i]}, 2) for each frame in turn.
    void Run(float* l, float* r, int frames);
    // One frame without the refresh countdown (Tick's body).
    void TickFrame(float* io, int channels);
    // Update would return at once, changing nothing.
    bool UpdateIdle() const;
    // Brings chainQuad in step with the bands in chainStale.
    void RefreshChain();

    // Set-up at preparation: no glide, no fade, states cleared.
    void Prepare(double rate, const EqSettings& es);
    // Per parameter application; the glides pick the values up.
    void Set(const EqSettings& es);
    bool Finite() const;

#if ZV_SVF_PAIR
    // True when Run over these frames would hand them on unchanged, the chain flat
    // and settled: the countdown then moves as Run moves it, and the states must be
    // brought up with FlatLanes over the same frames before anything else runs.
    bool DeferFlat(const float* l, const float* r, int frames);

    // A flat chain's four sections on both channels, one frame at a time, as Run's
    // flat path steps them: {section k ch0, k ch1, k+1 ch0, k+1 ch1}, k = 0, 2.
    struct FlatLanes {
        __m128 ic1[2], ic2[2], a1[2], a2[2], a3[2];
        explicit FlatLanes(const EqModule& m) {
            for (int q = 0; q < 2; ++q) {
                const __m128 sa = _mm_loadu_ps(reinterpret_cast<const float*>(&m.mainState[0][2 * q]));
                const __m128 sb = _mm_loadu_ps(reinterpret_cast<const float*>(&m.mainState[1][2 * q]));
                const __m128 lo = _mm_unpacklo_ps(sa, sb), hi = _mm_unpackhi_ps(sa, sb);
                ic1[q] = _mm_movelh_ps(lo, hi);
                ic2[q] = _mm_movehl_ps(hi, lo);
                // Doubled for NextStates2.
                const __m128 c1 = _mm_load_ps(m.chainQuad[q].v[0]);
                const __m128 c2 = _mm_load_ps(m.chainQuad[q].v[1]);
                const __m128 c3 = _mm_load_ps(m.chainQuad[q].v[2]);
                a1[q] = _mm_add_ps(c1, c1);
                a2[q] = _mm_add_ps(c2, c2);
                a3[q] = _mm_add_ps(c3, c3);
            }
        }
        inline __attribute__((always_inline)) void Step(float l, float r) {
            const __m128 t = _mm_unpacklo_ps(_mm_set_ss(l), _mm_set_ss(r));
            const __m128 x = _mm_movelh_ps(t, t);
            for (int q = 0; q < 2; ++q) NextStates2(x, ic1[q], ic2[q], a1[q], a2[q], a3[q], ic1[q], ic2[q]);
        }
        // Whether a state went infinite or NaN.
        bool Finite() const {
            const __m128i expo = _mm_set1_epi32(0x7f800000);
            __m128i seen = _mm_setzero_si128();
            for (int q = 0; q < 2; ++q)
                for (const __m128 v : {ic1[q], ic2[q]})
                    seen =
                        _mm_or_si128(seen, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), expo), expo));
            return _mm_movemask_epi8(seen) == 0;
        }
        void Store(EqModule& m) const {
            for (int q = 0; q < 2; ++q) {
                const __m128 lo = _mm_unpacklo_ps(ic1[q], ic2[q]), hi = _mm_unpackhi_ps(ic1[q], ic2[q]);
                _mm_storeu_ps(reinterpret_cast<float*>(&m.mainState[0][2 * q]), _mm_movelh_ps(lo, hi));
                _mm_storeu_ps(reinterpret_cast<float*>(&m.mainState[1][2 * q]), _mm_movehl_ps(hi, lo));
            }
        }
    };
#endif

    // Wanted filter type and resonant flag of a band's settings.
    static int TypeOf(int band, const EqBandSettings& s);
    static bool ResonantOf(int band, const EqBandSettings& s);
};
ZV_MODULE_CONTRACT(EqModule, EqSettings, module::PlainTick<EqModule>, module::PlainRun<EqModule>);

}  // namespace chstrip
