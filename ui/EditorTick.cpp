// The editor tick: relayout checks, undo commits, meters with their ballistics,
// auto gain follow, and the feeds of the graph and mixer views.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

namespace {

// Published strip values are read the same whether plain or atomic.
template <class T>
T Rd(const T& v) {
    return v;
}
template <class T>
T Rd(const std::atomic<T>& v) {
    // Relaxed order keeps each value whole but promises nothing about two values belonging to the
    // same moment.
    return v.load(std::memory_order_relaxed);
}

// Reading also clears the peak, so a peak between two ticks is still seen, but by one reader only.
float Take(std::atomic<float>& peak) { return peak.exchange(0.0f, std::memory_order_relaxed); }

// Share of the remaining gap to close in dt seconds, which makes the speed independent of the tick
// rate: dt 0.03 with tau 0.3 gives about 0.095.
float Smooth(float dt, float tau) { return 1.0f - std::exp(-dt / tau); }

}  // namespace

// Only compares addresses, so a pointer to an instance that has left can be passed in.
bool Editor::InRegistry(Instance* inst) {
    Session& s = Session::Get();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return std::find(s.instances.begin(), s.instances.end(), inst) != s.instances.end();
}

// Once shown is cleared, Target() falls back to the host.
void Editor::CheckShown() {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (shown && !InRegistry(shown)) {
        shown = nullptr;
        graphState.graphResync = -1;
    }
    if (shownBus && !InRegistry(shownBus)) shownBus = nullptr;
}

void Editor::LayoutIfStale() {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    // No relayout during a drag, so the controls don't move under the pointer.
    if (mixerView || dragChip >= 0 || dragParam >= 0) return;
    if (LayoutKey() != layoutKey)
        Layout();
    else if (BarSignature() != stripState.barSignature)
        Layout();
    else if ((ShownStrip().publishedChannels == 1) != monoStrip)
        Layout();
}

// The session lock is held for the whole tick, so the strip and bus pointers are used under the
// same lock as the registry check.
void Editor::Tick(float dt) {
    Session& session = Session::Get();
    std::lock_guard<std::recursive_mutex> lock(session.mutex);
    CheckShown();
    if (menuState.pbOpen) menuState.pbCaretTime += dt;

    const int m = std::clamp(ReadInt(host->UiValue("ui.mix.mode", "0")), kModeChannel, kModeMaster);
    if (m != mixMode)
        Layout();
    else if ((shownBus ? shownBus->MixMode() : host->MixMode()) != busMixMode)
        Layout();

    // Histories of instances that have left go, in every view: a new instance may take
    // the address (and would still get a fresh history, by its serial).
    for (auto it = histories.begin(); it != histories.end();) {
        if (it->first != static_cast<Instance*>(host) && session.Serial(it->first) != it->second.serial)
            it = histories.erase(it);
        else
            ++it;
    }

    // In the mixer view the rest is skipped: sinceEdit, the undo tick and the channel meters stand
    // still.
    if (mixerView) {
        mixer.Tick(dt);
        return;
    }

    LayoutIfStale();

    sinceEdit += dt;
    copiedFlash = std::max(0.0f, copiedFlash - dt);
    HistTick(false);

    Strip& s = ShownStrip();
    LevelMeter& in = s.inMeter;
    LevelMeter& out = s.outMeter;
    const StripReadouts& ro = s.readouts;

    inLevel.Step(LinToDb(Take(in.pubPeak)), 20.0f, 2.0f, dt);
    inRms = LinToDb(Rd(in.rms));
    // Clip is only ever set here, so it stays lit after the strip's flag drops.
    if (in.clip.load(std::memory_order_relaxed)) inLevel.clip = true;

    const float gr = Rd(ro.compGrDb);
    // One NaN would stay in the running average for good, so values that aren't finite are left
    // out.
    if (std::isfinite(gr)) compGrSmooth += (gr - compGrSmooth) * Smooth(dt, 0.12f);
    compGr.Step(gr, 30.0f, 1.0f, dt);
    gateLevel.Step(Rd(ro.gateLevelDb), 40.0f, 0.5f, dt);
    gateGain = Rd(ro.gateGainDb);
    gateGr.Step(std::fabs(gateGain), 30.0f, 1.0f, dt);
    satGr.Step(Rd(ro.satReductionDb), 30.0f, 1.0f, dt);
    dsGr.Step(Rd(ro.dsReductionDb), 30.0f, 1.0f, dt);
    dsBandGr[0].Step(Rd(ro.dsBand1ReductionDb), 30.0f, 1.5f, dt);
    dsBandLevel[0].Step(Rd(ro.dsBand1LevelDb), 40.0f, 1.0f, dt);
    dsBandGr[1].Step(Rd(ro.dsBand2ReductionDb), 30.0f, 1.5f, dt);
    dsBandLevel[1].Step(Rd(ro.dsBand2LevelDb), 40.0f, 1.0f, dt);
    const float corr = Rd(ro.correlation);
    if (std::isfinite(corr)) correlation += (corr - correlation) * Smooth(dt, 0.15f);
    gateOpen = Rd(ro.gateOpen);
    autoMakeup = Rd(ro.compMakeUpDb);
    autoGainProgress = Rd(ro.autoGainProgress);

    // A changed count announces a new auto gain result. While the stored count is -1 it is only
    // taken over, so a result from before the editor first looked doesn't move the fader. The
    // count is stored before the writes, so each result is applied once.
    const int count = Rd(ro.autoGainCount);
    if (count != autoGainCount) {
        const int old = autoGainCount;
        autoGainCount = count;
        const float result = Rd(ro.autoGainDb);
        if (old != -1 && P(p::AutoGain) > 0.5f && std::isfinite(result)) {
            SetValue(p::Fader, std::clamp(result, -59.9f, 10.0f));
            // Switching auto gain off means later results are ignored until it is turned on again.
            SetValue(p::AutoGain, 0.0f);
        }
    }
    learnState = Rd(ro.learnState);
    learnSeconds = Rd(ro.learnRemaining);
    inMono = in.mono.load(std::memory_order_relaxed);
    outMono = out.mono.load(std::memory_order_relaxed);

    outChannels[0].Step(LinToDb(Take(out.pubPeakL)), 20.0f, 2.0f, dt);
    outChRms[0] = LinToDb(Rd(out.rmsL));
    outChannels[1].Step(LinToDb(Take(out.pubPeakR)), 20.0f, 2.0f, dt);
    outChRms[1] = LinToDb(Rd(out.rmsR));

    double ref = ReadDouble(host->UiValue("ui.vuref", "-18"));
    // Zero counts as unset and gives -18, where the clamp alone would give -6; other values are
    // limited, -40 becoming -30.
    if (!std::isfinite(ref) || ref == 0.0)
        ref = -18.0;
    else
        ref = std::clamp(ref, -30.0, -6.0);
    const float vuK = Smooth(dt, 0.3f);
    inChannels[0].Step(LinToDb(Take(in.pubPeakL)), 20.0f, 2.0f, dt);
    inChRms[0] = LinToDb(Rd(in.rmsL));
    // The needle follows the level relative to the reference: an RMS of -12 with reference -18
    // heads for +6.
    inVu[0] += ((inChRms[0] - (float)ref) - inVu[0]) * vuK;
    inChannels[1].Step(LinToDb(Take(in.pubPeakR)), 20.0f, 2.0f, dt);
    inChRms[1] = LinToDb(Rd(in.rmsR));
    inVu[1] += ((inChRms[1] - (float)ref) - inVu[1]) * vuK;

    // Stored on every tick that gets here, so the analyzer feed also goes off when the graph is
    // hidden.
    s.analyzer.feed.store(graphView, std::memory_order_relaxed);
    if (graphView) TickGraph(dt);

    // A negative hoverTime means the clock isn't running.
    if (hoverTime >= 0.0f) hoverTime += dt;
}

}  // namespace ui
}  // namespace chstrip
