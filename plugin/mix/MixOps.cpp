/*
 * Turns editor actions into changes of the mix. An action on the own instance becomes a stored
 * text or a parameter, with a copy in StripMix's atomics, while an action on another instance
 * becomes a command pushed into its record in the shared block. The owner drains that command at
 * its next Tick and publishes its values again. Group names and records change under the block's
 * lock, whereas colours and commands rely on atomics alone.
 */
#include "plugin/mix/MixOps.h"

#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "plugin/Instance.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/MixText.h"

namespace chstrip {
namespace mix {

namespace {

// The negated test sends NaN to lo as well.
float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// NaN passes both comparisons unchanged, so callers must reject non-finite values first, as
// PushStripCommand does.
float ClampParam(int index, float v) {
    const ParamInfo& in = Info(index);
    if (v < in.min) return in.min;
    return std::min(v, in.max);
}

// Reads without the lock, so the answer may be outdated when the caller acts on it; RenameGroup
// therefore repeats the test.
bool UsedGroup(Block* b, int index) {
    return b && index >= 0 && index < kGroups && b->groups[index].used.load() != 0;
}

static_assert(kSetBypass + 1 == kMixParams, "one name per mixer parameter");

}  // namespace

float InstanceAccess::Param(int index) { return inst.Param(index); }
void InstanceAccess::SetParam(int index, float value) { inst.SetParam(index, value); }
// The returned reference points to `last` and changes with the next call of Value on this object.
const std::string& InstanceAccess::Value(const char* key, const char* def) {
    return last = inst.InstValue(key, def);
}
void InstanceAccess::SetValue(const char* key, const std::string& value) { inst.SetInstValue(key, value); }

void MoveMasterHere(Instance& inst) { MoveMasterHere(inst.Mix()); }

void SetMode(Instance& inst, int mode) {
    InstanceAccess a(inst);
    SetMode(a, inst.Mix(), mode);
}

void SetMixParam(Instance& inst, int k, float v) {
    InstanceAccess a(inst);
    SetMixParam(a, inst.Mix(), k, v);
}

// Also returns -1 for a null block or an empty name. An existing group keeps its colour, as the
// swatch matters only for a new record; with three groups in use and no swatch, the new one gets
// PaletteColour(3).
int CreateGroup(Block* b, const std::string& name, bool hasSwatch, uint32_t swatch) {
    if (!b || name.empty()) return -1;
    const std::string fitted = FitName(name);
    b->Lock();
    int found = b->FindGroup(fitted);
    if (found < 0) {
        int used = 0;
        for (int i = 0; i < kGroups; ++i) used += b->groups[i].used.load() != 0;
        found = b->ClaimGroup(fitted, hasSwatch ? swatch : PaletteColour(used));
    }
    b->Unlock();
    return found;
}

bool RenameGroup(Block* b, int index, const std::string& name) {
    if (!UsedGroup(b, index) || name.empty()) return false;
    const std::string fitted = FitName(name);
    // Another editor may have taken the name meanwhile: test it again under the lock.
    b->Lock();
    // A record's own present name counts as taken too, so renaming a group to the name it has
    // returns false.
    const bool free = b->FindGroup(fitted) < 0 && b->groups[index].used.load() != 0;
    if (free) {
        GroupSlot& g = b->groups[index];
        g.name.Store(fitted);
        // Raised after the name is stored and with release order: GroupSync::Sync loads the
        // generation with acquire before the name, so a member that sees the new number also reads
        // the new name.
        g.generation.fetch_add(1, std::memory_order_release);
        b->groupGeneration.fetch_add(1);
    }
    b->Unlock();
    return free;
}

bool RecolourGroup(Block* b, int index, uint32_t colour) {
    if (!UsedGroup(b, index)) return false;
    // Members follow the colour word itself; the record's generation stays for names.
    b->groups[index].colour.exchange(colour & 0xFFFFFFu);
    b->groupGeneration.fetch_add(1);
    return true;
}

// The present master gets BusMode 0, which makes it a strip when it drains the command.
// StripMix::Tick then takes the role once no master is left, and drops the request after the
// deadline.
void MoveMasterHere(StripMix& mix) {
    Block* b = mix.GetBlock();
    const int64_t now = NowMs();
    if (b) {
        const int master = b->MasterBus(now);
        const bool mine = mix.link.master.load() && mix.link.busSlot.load() == master;
        if (master >= 0 && !mine) b->buses[master].cmds.Push(cmd::BusMode, 0.0f);
    }
    mix.masterWaitUntil.store(now + 2000);
}

void SetMode(Access& inst, StripMix& mix, int mode) {
    // Tick parses the mode from the text again, so the text decides; the atomic only shows the new
    // mode before that.
    const int m = std::clamp(mode, 0, 2);
    inst.SetValue("ui.mix.mode", std::to_string(m));
    mix.mode.store(m);
}

// A stored number: its default when empty or not finite, else clamped, so a
// hand-edited state never hands the bus a value outside its range.
static float StoredSetting(const std::string& text, int k) {
    const MixParamInfo& in = MixInfo(k);
    if (text.empty()) return in.def;
    // A text that does not parse reads as 0 and is clamped like any number; it does not fall back
    // to the default.
    const float v = ParseFloat(text);
    return std::isfinite(v) ? Clamp(v, in.min, in.max) : in.def;
}

// Non-finite values and unknown k change no setting. Switches become 0 or 1 at the threshold 0.5.
void SetMixParam(Access& inst, StripMix& mix, int k, float v) {
    if (!std::isfinite(v)) return;
    if (k == kSetNonlinear || k == kSetCrosstalk) v = Clamp(v, MixInfo(k).min, MixInfo(k).max);
    switch (k) {
        case kSetSumming:
            inst.SetValue("ui.mix.sum", v > 0.5f ? "1" : "0");
            break;
        case kSetNonlinear:
            inst.SetValue("ui.mix.nl", FormatFixed2(v));
            break;
        case kSetCrosstalk:
            inst.SetValue("ui.mix.xt", FormatFixed2(v));
            break;
        case kSetFader:
            inst.SetParam(p::Fader, Clamp(v, -60.0f, 10.0f));
            break;
        case kSetMute:
            inst.SetParam(p::Mute, v > 0.5f ? 1.0f : 0.0f);
            break;
        case kSetBypass:
            inst.SetParam(p::StripBypass, v > 0.5f ? 1.0f : 0.0f);
            break;
        default:
            break;
    }
    // All three atomics are read back from the stored texts whichever k was set, so they match
    // what the state holds. On a group bus the next Tick replaces them by the master's values.
    const std::string nl = inst.Value("ui.mix.nl", "");
    const std::string xt = inst.Value("ui.mix.xt", "");  // copies: the next Value reuses the text
    mix.nonlinear.store(StoredSetting(nl, kSetNonlinear));
    mix.crosstalk.store(StoredSetting(xt, kSetCrosstalk));
    mix.summing.store(inst.Value("ui.mix.sum", "") == "0" ? 0.0f : 1.0f);
}

// The record shows the clamped value while the raw one is pushed; the owner clamps again in
// ApplyStripCommand. Each refusal returns before the push.
bool PushStripCommand(Block* b, int strip, int command, float value) {
    if (!b || !b->StripAlive(strip, NowMs()) || !std::isfinite(value)) return false;
    StripSlot& s = b->strips[strip];
    switch (command) {
        case cmd::Fader:
            s.fader.store(ClampParam(p::Fader, value));
            break;
        case cmd::Mute:
            s.mute.store(ClampParam(p::Mute, value));
            break;
        case cmd::Solo:
            s.solo.store(ClampParam(p::Solo, value));
            break;
        case cmd::SatDrive:
            s.satDrive.store(ClampParam(p::SatDrive, value));
            break;
        case cmd::Bypass:
            s.bypass.store(ClampParam(p::StripBypass, value));
            break;
        case cmd::InputTrim:
            s.inputTrim.store(ClampParam(p::InputTrim, value));
            break;
        case cmd::ConsoleSet: {
            float top = Info(p::Console).max;
            // Rounds as the owner will: 2.4 shows as model 2.
            s.console.store((float)std::lround(Clamp(value, 0.0f, top)));
            break;
        }
        case cmd::ConsoleHome: {
            float home = s.homeConsole.load();
            // A negative home means there is none to return to. The command is still pushed, and
            // the owner ignores it as well.
            if (home >= 0.0f) s.console.store(home);
            break;
        }
        case cmd::ConsoleSat:
            s.consoleSat.store(ClampParam(p::ConsoleSaturation, value));
            break;
        case cmd::GestureBegin:
        case cmd::GestureEnd:
            // Nothing to show: the value names the command the drag sends.
            if (!(value >= 0.0f && value < 64.0f) || StripCommandParam((int)value) < 0) return false;
            break;
        default:
            return false;
    }
    s.cmds.Push(command, value);
    return true;
}

// The limits match those in ApplyBusCommand, so the shown value is the one the owner arrives at.
// BusMode is refused here; MoveMasterHere pushes it directly.
bool PushBusCommand(Block* b, int bus, int command, float value) {
    if (!b || !b->BusAlive(bus, NowMs()) || !std::isfinite(value)) return false;
    BusSlot& s = b->buses[bus];
    switch (command) {
        case cmd::Fader:
            s.fader.store(Clamp(value, -60.0f, 10.0f));
            break;
        case cmd::Mute:
            s.mute.store(value > 0.5f ? 1.0f : 0.0f);
            break;
        case cmd::BusNonlinear:
            s.nonlinear.store(Clamp(value, 0.0f, 100.0f));
            break;
        case cmd::BusSumming:
            s.summing.store(value > 0.5f ? 1.0f : 0.0f);
            break;
        case cmd::Bypass:
            s.bypass.store(value > 0.5f ? 1.0f : 0.0f);
            break;
        case cmd::GestureBegin:
        case cmd::GestureEnd:
            // The range test must precede the cast, as converting a float beyond int's range is
            // undefined. Brackets around BusNonlinear and BusSumming are refused, since
            // BusCommandParam knows no parameter for them.
            if (!(value >= 0.0f && value < 64.0f) || BusCommandParam((int)value) < 0) return false;
            break;
        default:
            return false;
    }
    s.cmds.Push(command, value);
    return true;
}

int CleanUpGroups(Block* b) {
    if (!b) return 0;
    int freed = 0;
    b->Lock();
    // One pass over the records marks the groups still named, so the lock is
    // held for a short, fixed time whatever the number of groups.
    const int64_t now = NowMs();
    // Bit g - 1 stands for a record's group field g, where 0 means no group: field 3 sets bit 2.
    // The mask has room for 64 groups.
    uint64_t named = 0;
    for (int i = 0; i < kStrips; ++i) {
        const int g = b->strips[i].group.load();
        if (g >= 1 && g <= kGroups && b->StripAlive(i, now)) named |= 1ull << (g - 1);
    }
    for (int i = 0; i < kBuses; ++i) {
        const int g = b->buses[i].group.load();
        if (g >= 1 && g <= kGroups && b->BusAlive(i, now)) named |= 1ull << (g - 1);
    }
    // Unnamed groups go at once here, without the grace time GroupSweep gives them.
    for (int g = 0; g < kGroups; ++g) {
        if (b->groups[g].used.load() == 0 || ((named >> g) & 1u)) continue;
        b->FreeGroupLocked(g);
        ++freed;
    }
    b->Unlock();
    return freed;
}

}  // namespace mix
}  // namespace chstrip
