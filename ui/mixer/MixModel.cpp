// The mixer view's model: meter ballistics, the periodic group clean-up, the
// values under drags and the strips a panel acts on.
#include <algorithm>
#include <cmath>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/StripMix.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {

namespace {

// Advances the meters each frame and supplies the values behind the view's controls. CurrentValue
// gives a drag its starting point, and Apply sends the result. Strip and bus values are read from
// the shared block but changed by pushed commands, while host values go through the host.
// ShownGroup decides which strips PanelStrips returns, and the controls that act on all strips
// take both their average and their targets from that list.
constexpr float kHoldSeconds = 2.0f;
constexpr float kCleanupSeconds = 3.0f;

// The level rises at once and falls by at most the given amount per call. The peak stays for the
// hold time, then falls at the same rate but not below the level. With a fall of 1, a level of -6
// and an input of -30 give -7.
void Ballistics(MeterBallistics& m, float d, float fall, float dt) {
    if (!std::isfinite(d)) d = -120.0f;
    if (d > m.level)
        m.level = d;
    else
        m.level = std::max(m.level - fall, d);
    // An equal reading also restarts the hold, so a steady signal keeps its peak.
    if (d >= m.peak) {
        m.peak = d;
        m.hold = kHoldSeconds;
    } else {
        m.hold -= dt;
        if (m.hold <= 0.0f) m.peak = std::max(m.peak - fall, m.level);
    }
}

bool StripIndex(int i) { return i >= 0 && i < mix::kStrips; }
bool BusIndex(int i) { return i >= 0 && i < mix::kBuses; }

}  // namespace

// A block set on the view takes precedence over the shared one. The result can be null, so callers
// test it.
mix::Block* MixEditor::Blk() const { return block ? block : mix::Get(); }

void MixEditor::Tick(float dt) {
    // A bad time step counts as zero, which keeps it out of the clock, the meters and the clean-up
    // timer.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    const float fall = 20.0f * dt;
    mix::Block* b = Blk();
    if (b) {
        for (int i = 0; i < mix::kStrips; ++i)
            if (b->strips[i].used.load(std::memory_order_relaxed) != 0)
                Ballistics(meters[i], b->strips[i].peakDb.load(std::memory_order_relaxed), fall, dt);
        for (int i = 0; i < mix::kBuses; ++i)
            if (b->buses[i].used.load(std::memory_order_relaxed) != 0)
                Ballistics(meters[kStripMeters + i], b->buses[i].outPeakDb.load(std::memory_order_relaxed),
                           fall, dt);
    }
    const mix::MixDsp& dsp = host->Dsp();
    Ballistics(meters[kOwnMeter], std::max(dsp.peakDb[0], dsp.peakDb[1]), fall, dt);
    clock += dt;

    // The step is tested before it is added. With steps of 0.5 the timer reaches 3.0 on the sixth
    // tick and the clean-up runs on the seventh.
    if (cleanupTimer + dt <= kCleanupSeconds) {
        cleanupTimer += dt;
        return;
    }
    cleanupTimer = 0.0f;
    if (b) mix::CleanUpGroups(b);
}

float MixEditor::CurrentValue(const HitRec& hit) {
    mix::Block* b = Blk();
    switch (hit.kind) {
        case StripFader:
        case StripDrive:
        case StripTrim: {
            if (!b || !StripIndex(hit.a)) return 0.0f;
            const mix::StripSlot& s = b->strips[hit.a];
            const mix::AFloat& f = hit.kind == StripFader   ? s.fader
                                   : hit.kind == StripDrive ? s.satDrive
                                                            : s.inputTrim;
            return f.load(std::memory_order_relaxed);
        }
        case BusFader:
            return b && BusIndex(hit.a) ? b->buses[hit.a].fader.load(std::memory_order_relaxed) : 0.0f;
        case HostFader:
        case HostKnob:
            return host->Param(hit.a);
        case AllDrag:
            return AllAverage(b, hit.a, hit.b != 0);
        default:
            return 0.0f;
    }
}

// An explicitly selected group wins while its record is in use. After that a master shows no
// group, and other modes follow their link.
int MixEditor::ShownGroup(mix::Block* b) {
    if (selGroup >= 0 && selGroup < mix::kGroups && b && b->groups[selGroup].used.load() != 0)
        return selGroup;
    if (host->Mode() == kModeMaster) return -1;
    const int g = host->Link().groupIndex;
    return g >= 0 && g < mix::kGroups ? g : -1;
}

mix::IndexList MixEditor::PanelStrips(mix::Block* b, bool forceGroup) {
    if (!b) return {};
    const int g = ShownGroup(b);
    const bool master = host->Mode() == kModeMaster;
    // A master normally acts on its own list, requested with -1; forceGroup makes it act on the
    // group it is showing. Group numbers start at 1 in this call.
    if (g >= 0 && (forceGroup || !master)) return b->StripList(g + 1);
    if (master) return b->StripList(-1);
    return {};
}

namespace {

// The same numbering is used by Apply and BeginCommandDrag, so the three must change together.
const mix::AFloat& AllField(const mix::StripSlot& s, int which) {
    return which == 0 ? s.inputTrim : which == 2 ? s.consoleSat : s.satDrive;
}

}  // namespace

float MixEditor::AllAverage(mix::Block* b, int which, bool forceGroup) {
    const mix::IndexList list = PanelStrips(b, forceGroup);
    // An empty panel returns here, before the division by the count.
    if (list.empty()) return 0.0f;
    double sum = 0.0;
    for (int s : list) sum += AllField(b->strips[s], which).load(std::memory_order_relaxed);
    return (float)(sum / (double)list.size());
}

void MixEditor::Apply(const HitRec& hit, float v) {
    if (!std::isfinite(v)) return;
    mix::Block* b = Blk();
    switch (hit.kind) {
        case StripFader:
            if (StripIndex(hit.a)) mix::PushStripCommand(b, hit.a, mix::cmd::Fader, v);
            break;
        case BusFader:
            if (BusIndex(hit.a)) mix::PushBusCommand(b, hit.a, mix::cmd::Fader, v);
            break;
        case HostFader:
        case HostKnob: {
            const mix::MixParamInfo& in = mix::MixInfo(std::clamp(hit.a, 0, 5));
            host->SetParam(hit.a, std::clamp(v, in.min, in.max));
            break;
        }
        case StripDrive:
            if (StripIndex(hit.a))
                mix::PushStripCommand(b, hit.a, mix::cmd::SatDrive, std::clamp(v, 0.0f, 36.0f));
            break;
        case StripTrim:
            if (StripIndex(hit.a))
                mix::PushStripCommand(b, hit.a, mix::cmd::InputTrim, std::clamp(v, -18.0f, 18.0f));
            break;
        case AllDrag: {
            if (!b) break;
            const bool force = hit.b != 0;
            // The strips move together, keeping their differences. With drives of 0 and 6 the
            // average is 3, so dragging to 5 sends 2 and 8. Each result is clamped on its own, so
            // the differences shrink at the ends of the range.
            const float delta = v - AllAverage(b, hit.a, force);
            const float lo = hit.a == 0 ? -18.0f : hit.a == 2 ? -100.0f : 0.0f;
            const float hi = hit.a == 0 ? 18.0f : hit.a == 2 ? 100.0f : 36.0f;
            const int command = hit.a == 0   ? mix::cmd::InputTrim
                                : hit.a == 2 ? mix::cmd::ConsoleSat
                                             : mix::cmd::SatDrive;
            for (int s : PanelStrips(b, force)) {
                const float now = AllField(b->strips[s], hit.a).load(std::memory_order_relaxed);
                mix::PushStripCommand(b, s, command, std::clamp(now + delta, lo, hi));
            }
            break;
        }
        default:
            break;
    }
}

void MixEditor::Reset(const HitRec& hit) {
    switch (hit.kind) {
        case StripFader:
        case BusFader:
        case StripTrim:
            Apply(hit, 0.0f);
            break;
        case StripDrive:
            Apply(hit, 6.0f);
            break;
        case AllDrag:
            // Moves the average to the default instead of setting each strip to it, so the strips
            // keep their offsets.
            Apply(hit, hit.a == 1 ? 6.0f : 0.0f);
            break;
        case HostFader:
        case HostKnob:
            // A reset happens outside a drag, so it opens and closes its own host edit around the
            // change.
            host->BeginEdit(hit.a);
            Apply(hit, hit.kind == HostFader ? 0.0f : mix::MixInfo(std::clamp(hit.a, 0, 5)).def);
            host->EndEdit(hit.a);
            break;
        default:
            break;
    }
}

}  // namespace ui
}  // namespace chstrip
