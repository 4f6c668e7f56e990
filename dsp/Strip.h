// The per-instance signal processor: modules in a user-set chain, mid/side,
// sidechain keys, width, fader and pan, bypass, meters and editor feeds.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <vector>

#include "common/LearnData.h"
#include "common/Options.h"
#include "common/Params.h"
#include "dsp/Console.h"
#include "dsp/DeEsser.h"
#include "dsp/Dynamics.h"
#include "dsp/Eq.h"
#include "dsp/Filters.h"
#include "dsp/Gate.h"
#include "dsp/Loudness.h"
#include "dsp/LowReso.h"
#include "dsp/Meters.h"
#include "dsp/Saturation.h"
#include "dsp/Sidechain.h"
#include "dsp/Smoother.h"
#include "dsp/SoloBus.h"
#include "dsp/Svf.h"
#include "dsp/SwitchFade.h"
#include "host/PlugRack.h"

namespace chstrip {

// Keeps a null sidechain from taking part in deducing the sample type.
template <typename T>
struct SameType {
    using type = T;
};

class Strip {
  public:
    static constexpr int kLookahead = 1024;
    static constexpr int kBypassRing = 65536;

    Strip();
    ~Strip();
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;

    void Prepare(double sampleRate, int channels);
    void SetParams(const ParamArray& params, const Options& options);
    // The look-ahead delay in frames of a "De-Esser Lookahead" of `ms` at `rate`.
    static int LookaheadFrames(float ms, double rate);
    // The latency the strip takes up at its next parameter set with a look-ahead of `ms`: what
    // the main thread tells a host before the audio thread has run with it.
    int LatencyFor(float ms) const { return LookaheadFrames(ms, publishedRate) + rack.totalLatency.load(); }
    // Processes a chunk in place; the only instantiation is float.
    template <typename T>
    void Process(T** io, int frames, const typename SameType<T>::type* const* sidechain,
                 int sidechainChannels);
    void RunModule(int id, float* frame, int channels);
    void RunPlug(float* frame, int channels, int slot);
    void UpdateKeys();
    const float* Key(int key, const float* input, int channels, float* scratch);

    // Published and editor-facing. The audio thread writes these and the
    // editor reads them without a lock (relaxed atomics); the editor writes
    // the analyzer feed switch, the listen band, the selected EQ band, the
    // re-learn request and clears the meters' clip latches.
    Relaxed<float> slotMatchDb[2] = {0.0f, 0.0f};
    LevelMeter inMeter, outMeter, compMeter;
    AnalyzerRing analyzer;
    CompHistory compHistory;
    DsHistory dsHistory;
    Relaxed<double> publishedRate{48000.0};
    int latency = 0;
    StripReadouts readouts;
    Relaxed<bool> scPresent{false};
    Relaxed<int> publishedChannels{2};
    // The main EQ: the editor reads its dynamic gains and automatic thresholds.
    EqModule eq;
    // Hosted slots: the plug-in and the editor load, show and save them.
    pc::PlugRack rack;
    std::atomic<bool> relearnRequest{false};
    std::atomic<int> eqListenBand{-1};
    // The band a Shift-drag in the graph view plays alone while the button is
    // held; apart from the listen band so the release leaves a lit listen
    // button as it was.
    std::atomic<int> eqSelectedBand{-1};
    // The band the EQ plays alone: a held selection wins over the listen band.
    int EqSoloBand() const {
        const int s = eqSelectedBand.load(std::memory_order_relaxed);
        return s >= 0 ? s : eqListenBand.load(std::memory_order_relaxed);
    }

    // Written by the plug-in's activate before Prepare.
    ParamArray params;
    Options options;

    // Learned make-up hand-off with the state code, guarded by its flags.
    std::atomic<bool> learnOutBusy{false};
    LearnData learnOut;
    LearnData learnIn;
    std::atomic<bool> learnInPending{false};

    // The side set's EQ, for its automatic thresholds in mid/side.
    const EqModule& SideEq() const { return sideEq; }
    // The last chunk came without a sidechain input.
    bool NoSidechain() const { return noSidechain.load(); }

  private:
    friend struct StripProbe;
    template <bool kPlain>
    friend struct LiveSlots;

    // EqSoloBand() taken once per chunk for the auto-gain measurement.
    std::atomic<int> chunkSoloBand{-1};

    // The main modules' settings as SetParams last built them, with what they were built from.
    // The builders depend on nothing else, so equal inputs give equal settings; the modules'
    // Set still runs every block, as their state may act on the same settings differently.
    struct BuiltSettings {
        bool valid = false;
        ParamArray params{};
        Options options;
        int soloBand = -1;
        double rate = 0.0;
        FilterSettings filter;
        CompSettings comp;
        GateSettings gate;
        EqSettings eq;
        DeEsserSettings deEsser;
        LowResoSettings lowReso;
        SatSettings sat;
        int lookaheadDelay = 0;
        std::array<int, kNumModules> order{};
    };
    BuiltSettings built;

    // Configuration copies.
    double rate = 48000.0;
    int channels = 2;
    // Input stage: trim, the lookahead delay, the sidechain and its key filters.
    Smoother trimGain;
    Pow10Memo trimMemo, faderMemo, driveMemo;  // the per-block targets' gains
    Pow10Memo slotGainMemo[2];                 // the slots' match gains
    float lookahead[2][kLookahead] = {};
    int lookaheadPos = 0;
    int lookaheadDelay = 0;
    // The delay asked for: taken at the bottom of a chain fade, as an order change is.
    int pendingLookahead = 0;
    // Frames the chain stays silent after a switch while the ring fills to its new delay.
    int lookaheadHold = 0;
    KeyFilter keys[2];
    float scFrame[2] = {0.0f, 0.0f};
    bool scPresentFrame = false;
    // The last chunk came without a sidechain input; set with scPresent.
    Relaxed<bool> noSidechain{true};
    // Main module set (eq is published above).
    FilterModule filter;
    LowReso lowReso;
    Compressor comp;
    Gate gate;
    Saturation sat;
    DeEsser deEsser;
    SwitchFade switches[kNumModules];
    // Side module set.
    FilterModule sideFilter;
    Compressor sideComp;
    Gate sideGate;
    EqModule sideEq;
    Saturation sideSat;
    DeEsser sideDeEsser;
    SwitchFade sideSwitches[kNumModules];
    bool msActive = false;
    bool msPending = false;
    // Chain order and its fade.
    std::array<int, kNumModules> order;
    std::array<int, kNumModules> pendingOrder;
    float orderFade = 1.0f;
    float orderFadeStep = 0.01f;
    int learnOutVersion = 0;
    // Slots: loudness match of the hosted plug-ins.
    SlotMatch slotMatch[2];
    // Chain exit: fader, bypass, pan, width, phase, console, the bypass ring, studio cut and mono bass.
    Smoother faderGain, bypassMix;
    Smoother panGainL, panGainR, width, phase, consoleDrive;
    Console console;
    int consoleModel = 0;
    float consoleFade = 1.0f;
    AutoGain autoGain;
    std::vector<float> bypassDry[2];
    int bypassPos = 0;
    float consoleFadeStep = 0.01f;
    StudioCut studio;
    Svf monoBass;
    SvfCoefs monoBassCoefs;
    float monoBassHz = -1.0f;
    // Feeds and meters: correlation and the saturation amount.
    float corrDecay = 0.9999f;
    float corrLR = 0.0f, corrLL = 0.0f, corrRR = 0.0f;
    float satMeterDecay = 0.9999f;
    float satInPeak = 0.0f, satOutPeak = 0.0f;
    // Solo bus membership.
    bool soloMuted = false;
    bool soloCounted = false;
    // No frame has run since Prepare: values that arrive now take hold as Prepare's own do,
    // without glides or fades. `settledOn` holds what the strip stands settled for.
    bool unplayed = false;
    struct SettledOn {
        ParamArray params{};
        Options options;
        int soloBand = -1;
        bool soloMuted = false;
    } settledOn;
    void TakeSettled(int soloBand);
    bool SettledFor(int soloBand) const;
    void SettleUnplayed(bool expert, int soloBand);
    // Debug: run every module through RunModule and every smoother step by
    // step, with none of the shortcuts; tests compare the strip against it.
    bool plainPath = false;

    // Chain runner.
    // The stereo chain without the modules that are fully off and feed nothing;
    // rebuilt per chunk and when the order changes.
    int runList[kNumModules] = {};
    int runCount = 0;
    bool orderChanging = false;  // pendingOrder or pendingLookahead differs from the running one
    // The slot's dry and wet K-weighting states are known to be equal, so one
    // filter serves both while the slot passes its input unchanged.
    bool slotKSame[2] = {true, true};
    // Slot 1's dry states equal slot 0's and live in slot 0's arrays: two
    // adjacent pass-through slots see the same frames and filter them once.
    bool slotKShared = false;
    bool slotsPass = false;  // this chunk neither slot runs its block path
    // Two settled pass-through slots only need their shared K-weighting, which
    // nothing reads before the next slot block end: the frames wait here and
    // are filtered in one tight run.
    static constexpr int kSlotPend = 256;
    alignas(64) float slotPend[kSlotPend][2] = {};
    int slotPendCount = 0;
    bool slotsDeferOk = false;  // both slots settled at unity, states shared
    // Both slots empty under the rack lock and fully on for the chunk: each hands on
    // x + 0 whatever its correction, so their whole measure, block ends included,
    // waits in slotPend (slotPendLive) without advancing the block counts.
    bool slotsLive = false;
    // Modules that cannot have run this chunk keep the states they had, which the
    // last chunk end found finite: switched fully off at its start, and the Side
    // set while mid/side was off and stayed off.
    unsigned idleAtStart = 0;
    // Module id ran in this chunk: it was not off and faded out at its start.
    bool Ran(int id) const { return (idleAtStart >> id & 1u) == 0; }
    // The main filter's stages that were off and faded out at the chunk's start:
    // bit 0 the high-pass, bit 1 the low-pass.
    unsigned filterStagesIdle = 0;
    bool sideTouched = true;
    bool slotPendLive = false;
    // Trimmed input frames of a stereo chunk, metered after the frame loop. These
    // run buffers start on cache lines, so the four-frame loads over them never
    // straddle two, whatever the fields before them.
    static constexpr int kMeterRun = 256;
    alignas(64) float inRun[2][kMeterRun] = {};
    // Dry and chain-output frames for the auto-gain measurement after the loop.
    alignas(64) float agRun[4][kMeterRun] = {};
    // Dry frames of a stereo chunk while its chain runs module by module.
    alignas(64) float dryRun[2][kMeterRun] = {};
    // Per-frame values a module run hands to its histories and meters.
    alignas(64) float blkIn[2][kMeterRun] = {};
    alignas(64) float blkKey[2][kMeterRun] = {};
    alignas(64) float blkOut[4][kMeterRun] = {};
    // A flat, settled main EQ's input over a steady chunk: its output is this
    // input, and its states catch up in the chunk's last pass.
    alignas(64) float eqDefer[2][kMeterRun] = {};
    int eqDeferCount = 0;
    // The wide tail's tables for stepping them 16 frames at a time.
    FlatEqBlocks eqBlocks;
    void FlushEqDefer();
    // An open main gate's key magnitudes over a steady chunk: the gate passes the
    // chunk unchanged, and its detector catches up in the chunk's last pass.
    alignas(64) float gateDefer[kMeterRun] = {};
    int gateDeferCount = 0;
    void FlushGateDefer();
    // The input and output meters, the correlation, the queued slot K-weighting and
    // the waiting EQ states over a stereo chunk in one pass: independent chains
    // that overlap instead of each waiting on its own latency.
    void RunTail(const float* il, const float* ir, const float* ol, const float* orr, int frames);
    void AutoGainRun(int frames);
    // The steady stereo chain over a chunk, each fully on module in one call.
    void RunChainBlock(float* l, float* r, int frames, const float* const* sidechain, bool scStereo);
    bool ChainExit(float* l, float* r, int frames);
    template <int id>
    void RunFramesT(float* l, float* r, int frames, const float* const* sidechain, bool scStereo, int laBase);
    // The sidechain frame i as the frame loop would hold it.
    inline void LoadScFrame(const float* const* sidechain, bool scStereo, int i) {
        const float a = sidechain[0][i];
        const float b = scStereo ? sidechain[1][i] : a;
        scFrame[0] = std::isfinite(a) ? a : 0.0f;
        scFrame[1] = std::isfinite(b) ? b : 0.0f;
    }
    // Keys of the frames l, r for key k; null when the key is not in use.
    bool BlockKeys(int k, const float* l, const float* r, int frames, const float* const* sidechain,
                   bool scStereo);
    bool SlotsDeferrable();
    bool SlotsLive();
    // A slot's 10 ms block end: its counter has reached the period.
    void CloseSlotBlock(int slot, bool off);
    void FlushSlotPend();
    void RunPlugImpl(float* frame, int channels, int slot);
    void RunPlugPair(float* frame, int channels);
    void RunPlugPairBlock(float* l, float* r, int frames);
    // Both slots settled: the frame waits for the shared K-weighting run.
    bool PlugPairDeferred(float* frame);
    void QueuePassed(float* l, float* r, int n);
    void UnshareSlots();
    bool ShareSlots();
    void BuildRunList();
    void ChainStep(float* frame);
    void RunSet(int id, float* frame, int n, bool side);
    template <int id, bool side, int n>
    void RunSetT(float* frame);
    template <bool side, int n>
    void RunPickT(int id, float* frame);
    template <int n>
    void RunChain(float* frame);
    // Whether Key can return a key this chunk: an external sidechain that is
    // there, or a key filter that is on. Fixed from SetParams to the chunk end.
    bool keyUsed[2] = {true, true};
    void ResetForModeChange();
    void ResetModule(int id, bool side);
    bool ModuleFinite(int id, bool side);
    // Switches each module of the main or side set on or off as its parameters want.
    void SwitchSet(const ParamArray& setParams, bool expert, bool side);
    // Calls f with a module id of a set as a compile-time constant; other ids call nothing.
    template <class F>
    static inline __attribute__((always_inline)) void WithModuleId(int id, F&& f) {
        switch (id) {
            case kModFilter:
                return f(std::integral_constant<int, kModFilter>{});
            case kModComp:
                return f(std::integral_constant<int, kModComp>{});
            case kModGate:
                return f(std::integral_constant<int, kModGate>{});
            case kModEq:
                return f(std::integral_constant<int, kModEq>{});
            case kModSat:
                return f(std::integral_constant<int, kModSat>{});
            case kModDeEsser:
                return f(std::integral_constant<int, kModDeEsser>{});
            case kModLowReso:
                return f(std::integral_constant<int, kModLowReso>{});
            default:
                return;
        }
    }
    // The module of a set by id (low reso has no side copy).
    template <int id>
    auto& ModuleOf(bool side) {
        if constexpr (id == kModFilter) return side ? sideFilter : filter;
        if constexpr (id == kModComp) return side ? sideComp : comp;
        if constexpr (id == kModGate) return side ? sideGate : gate;
        if constexpr (id == kModEq) return side ? sideEq : eq;
        if constexpr (id == kModSat) return side ? sideSat : sat;
        if constexpr (id == kModDeEsser) return side ? sideDeEsser : deEsser;
    }
    bool ModuleWanted(int id, const ParamArray& p, bool expert, bool side) const;
    void ApplySide(const ParamArray& sideParams, bool expert);
    void TryInstallLearnIn();
    void RecoverNonFinite(bool chunkBad);
    void EndOfChunk(bool chunkBad);
};

}  // namespace chstrip
