/*
 * Makes an instance take part in the shared mix block as a strip, a group bus or the master. Tick
 * is the control side: it reads mode and settings, then StripPath or BusPath holds a record, binds
 * its group, applies commands from other instances and publishes the current values. PublishStrip
 * and ProcessBus are the audio side: a strip meters its signal and writes it to a ring, and a bus
 * mixes its members' rings in as crosstalk before MixDsp runs. SetNeighbours, called from BusPath,
 * builds the member list that the audio side reads. Prepare has to come first, as it sets the
 * filter coefficient and the scratch memory.
 */
#include "plugin/mix/StripMix.h"

#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "plugin/mix/MixText.h"

namespace chstrip {
namespace mix {

namespace {

// Failed tries in a row on one counter before TryLockBreaking releases the lock.
constexpr int kLockBreakExchanges = 40;

// A command value clamped to the parameter's range.
float ClampParam(int index, float v) {
    const ParamInfo& in = Info(index);
    if (v < in.min) return in.min;
    return std::min(v, in.max);
}

// NaN goes to lo, which LevelDb and the values read from the shared header rely on.
float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// lround of a value that may be far out of int range.
long RoundClamped(float v, long lo, long hi) {
    // Limiting in double comes before lround, whose result is unspecified for values a long cannot
    // hold. One unit of margin leaves the rounding alone: for 0..2, 7e9 becomes 3, then 2. NaN
    // comes out as hi.
    double d = std::max((double)lo - 1.0, std::min((double)hi + 1.0, (double)v));
    return std::max(lo, std::min(hi, std::lround(d)));
}

// Adapts the four accessors of the plug-in to the Access interface.
struct FnAccess final : Access {
    // References to Tick's arguments, so the adapter must not outlive that call.
    const ParamGet& get;
    const ParamSet& set;
    const ValueGet& value;
    const ValueSet& setValue;
    FnAccess(const ParamGet& g, const ParamSet& s, const ValueGet& v, const ValueSet& sv)
        : get(g), set(s), value(v), setValue(sv) {}
    float Param(int i) override { return get(i); }
    void SetParam(int i, float v) override { set(i, v); }
    // The next Value overwrites the returned text, so callers parse or copy it before asking for
    // another.
    const std::string& Value(const char* k, const char* d) override { return last = value(k, d); }
    void SetValue(const char* k, const std::string& v) override { setValue(k, v); }
    std::string last;
};

// The part of `text` a record's name holds, into `out` (whose reserved room it fits).
void AssignFitted(std::string& out, const std::string& text) { out.assign(text, 0, FittedSize(text)); }

// A level a peer published, as the routing check compares it: NaN reads as the floor.
float LevelDb(float v) { return Clamp(v, -120.0f, 1000.0f); }

}  // namespace

// Makes one attempt and returns whether the lock is now held. The 40th failure in a row releases
// the lock, so a holder that does not let go cannot block the groups for good. That call still
// returns false; a later one has to take the lock.
bool TryLockBreaking(Block* b, int32_t& fails) {
    if (b->TryLock(1000)) {
        fails = 0;
        return true;
    }
    if (++fails >= kLockBreakExchanges) {
        b->Unlock();
        fails = 0;
    }
    return false;
}

// ---- GroupSync ----

bool GroupSync::StillBound(const Block& b) const {
    if (index < 0 || index >= kGroups) return false;
    const GroupSlot& g = b.groups[index];
    // The used word alone is not enough: a record may be freed and claimed for another group under
    // the same index, so the generation remembered from the last sync is compared too.
    return g.used.load(std::memory_order_acquire) != 0 && !FreedSince(generation, g.generation.load());
}

// Binds to the group named `want` and returns its index plus 1, or 0 for none. Both `want` and
// `col` are also outputs: they come back changed when the group was renamed or recoloured
// elsewhere, and the caller stores them. While the binding holds no lock is needed; a new name, or
// a record freed meanwhile, goes through the search under the lock below.
int GroupSync::Sync(std::string& want, uint32_t& col, AInt* field) {
    Block* b = block;
    if (want.empty()) {
        if (b) Leave(field, false);
        index = -1;
        name.clear();
        return 0;
    }
    if (!b) return 0;
    // Only the part of a name that fits a record is bound; a longer one is cut as written.
    const size_t fit = FittedSize(want);
    const bool same = index >= 0 && fit == name.size() && want.compare(0, fit, name) == 0;
    if (same && StillBound(*b)) {
        GroupSlot& g = b->groups[index];
        int32_t gen = g.generation.load(std::memory_order_acquire);
        // A new generation on a record still bound means a rename by someone else, which is
        // adopted here.
        if (gen != generation) {
            g.name.LoadInto(want);
            name.assign(want);
            generation = gen;
        }
        // A local colour change wins over the record's: with 1 remembered, 2 wanted and 3 in the
        // record, 2 is stored.
        if (col != colour) {
            g.colour.store(col & 0xFFFFFFu);
            b->groupGeneration.fetch_add(1);
            colour = col;
            return index + 1;
        }
        uint32_t rc = g.colour.load();
        if (rc != colour) {
            col = rc;
            colour = rc;
        }
        return index + 1;
    }

    int32_t gg = b->groupGeneration.load();
    // A colour of 0 means none was chosen. The max keeps a counter that has gone negative from
    // becoming a negative palette index.
    uint32_t wanted = col != 0 ? col : PaletteColour(std::max(0, gg));
    int found = -1;
    // Without the lock the binding ends up as index -1 and the result is 0. The next Sync then
    // finds no match and tries again.
    bool locked = TryLockBreaking(b, lockFails);
    if (locked) {
        found = b->FindGroup(want.data(), fit);
        // The record left goes when nobody else names it, before a new one is taken: a strip
        // renamed again and again keeps one record.
        if (index >= 0 && index != found && StillBound(*b) &&
            !((b->NamedGroups(NowMs(), field) >> index) & 1u))
            b->FreeGroupLocked(index);
        if (found < 0) found = b->ClaimGroup(want.data(), fit, wanted);
        // Set before the lock is released, so another instance that takes the lock next finds the
        // group named and does not free it.
        if (field) field->store(found + 1);
        b->Unlock();
    }
    index = found;
    name.assign(want, 0, fit);
    if (found < 0) return 0;
    GroupSlot& g = b->groups[found];
    generation = g.generation.load();
    // Joining an existing group takes over its colour, whatever was wanted.
    col = g.colour.load();
    colour = col;
    return index + 1;
}

// With `wait` the lock is waited for, otherwise tried once. When the try fails the binding is
// forgotten all the same, and the record is left to GroupSweep.
void GroupSync::Leave(AInt* field, bool wait) {
    Block* b = block;
    if (b && index >= 0) {
        if (wait) {
            b->Lock();
        } else if (!TryLockBreaking(b, lockFails)) {
            b = nullptr;
        }
        if (b) {
            if (field) field->store(0);
            if (StillBound(*b) && !((b->NamedGroups(NowMs(), field) >> index) & 1u))
                b->FreeGroupLocked(index);
            b->Unlock();
        }
    }
    index = -1;
    name.clear();
}

// ---- GroupSweep ----

namespace {
// How long a used group must stay unnamed, in milliseconds, before the sweep frees it.
constexpr int64_t kUnnamedGroupMs = 4000;
// One sweep per this many calls of Run.
constexpr int32_t kSweepExchanges = 20;
}  // namespace

// Frees groups that no record has named for the whole grace time. A group found unnamed at 10000
// ms and at the sweeps after it goes at the first sweep from 14000 ms on. The delay matters
// because CreateGroup claims a record before any strip names it.
void GroupSweep::Run(Block& b, int64_t now, int32_t& lockFails) {
    if (--countdown > 0) return;
    countdown = kSweepExchanges;
    // The countdown has already been reset, so a failed try puts the sweep off by a full round.
    if (!TryLockBreaking(&b, lockFails)) return;
    const uint32_t named = b.NamedGroups(now, nullptr);
    for (int g = 0; g < kGroups; ++g) {
        const int32_t gen = b.groups[g].generation.load();
        // A start time of 0 means the group is not being timed.
        if (b.groups[g].used.load() == 0 || ((named >> g) & 1u)) {
            unnamedSince[g] = 0;
            continue;
        }
        // A changed generation means the record was renamed or reused, so its time starts anew.
        if (unnamedSince[g] == 0 || seenGeneration[g] != gen) {
            unnamedSince[g] = now;
            seenGeneration[g] = gen;
        } else if (now - unnamedSince[g] >= kUnnamedGroupMs) {
            b.FreeGroupLocked(g);
            unnamedSince[g] = 0;
        }
    }
    b.Unlock();
}

// ---- BusLink ----

BusLink::BusLink() {
    // Room for the largest possible result, so that Check's push_back does not allocate.
    unroutedStrips.reserve(kStrips);
    unroutedBuses.reserve(kBuses);
}

// The id is compared because a record may have passed to another instance; the slot number alone
// would then point at a stranger's record.
bool BusLink::Holds() const {
    int s = busSlot.load(std::memory_order_relaxed);
    if (s < 0 || !block) return false;
    const BusSlot& r = block->buses[s];
    return r.used.load() != 0 && r.id.load() == busId;
}

// The record is marked unused only while still held, otherwise another owner would lose it. The
// group is left afterwards, when this record has been given up.
void BusLink::Leave(bool wait) {
    if (Holds()) block->buses[busSlot.load()].used.store(0, std::memory_order_release);
    busSlot.store(-1);
    groupIndex = -1;
    if (busGroup.index >= 0) busGroup.Leave(nullptr, wait);
}

// Flags members whose signal does not seem to arrive at this bus. The master judges the group
// buses and the strips without a group, a group bus the strips of its own group. `dt` is the time
// since the last call in seconds; the lists are cleared first, so they are empty when no record is
// held.
void BusLink::Check(float dt) {
    unroutedStrips.clear();
    unroutedBuses.clear();
    int me = busSlot.load();
    if (!block || me < 0) return;
    Block& b = *block;
    const int64_t now = NowMs();
    const float own = LevelDb(b.buses[me].inLevelDb.load());

    // With a member at -20 dB and this bus at -60, -44 lies above -60 and the timer grows; past
    // 1.5 s the member is flagged. With the bus at -40 the timer and flag are cleared at once. A
    // member at -50 dB or below is too quiet to judge, so its timer stands still and a flag
    // outlasts pauses.
    auto judge = [&](float lambda, float& t, AInt& unrouted) -> bool {
        if (lambda > -50.0f) {
            if (lambda - 24.0f > own) {
                t = std::min(t + dt, 3.0f);
            } else {
                t = 0.0f;
                unrouted.store(0);
                return false;
            }
        }
        bool flagged = t > 1.5f;
        unrouted.store(flagged ? 1 : 0);
        return flagged;
    };

    int list[kStrips];
    auto judgeStrips = [&](int groupField) {
        int n = b.StripsInto(groupField, now, list, kStrips);
        for (int k = 0; k < n; ++k) {
            int i = list[k];
            if (judge(LevelDb(b.strips[i].rmsDb.load()), timers[i], b.strips[i].unrouted))
                unroutedStrips.push_back(i);
        }
    };

    if (master.load()) {
        for (int i = 0; i < kBuses; ++i) {
            // BusPath claims a group bus with kind 1 and a master with 2.
            if (i == me || !b.BusAlive(i, now) || b.buses[i].kind.load() != 1) continue;
            // Bus timers follow the strips' in the same array.
            if (judge(LevelDb(b.buses[i].outRmsDb.load()), timers[kStrips + i], b.buses[i].unrouted))
                unroutedBuses.push_back(i);
        }
        judgeStrips(0);
    } else if (groupIndex >= 0) {
        judgeStrips(groupIndex + 1);
    }
}

// ---- StripMix ----

StripMix::StripMix() : StripMix(Acquire()) { holdsMapping_ = true; }

// For a block whose mapping the caller looks after: the destructor calls Release only after the
// default constructor's Acquire.
StripMix::StripMix(Block* b) : block_(b) {
    nameNow.reserve(64);
    nameBefore.reserve(64);
    group.block = b;
    link.block = b;
    link.busGroup.block = b;
}

// Both records must be given up before Release, as doing so writes to the block. The waiting form
// is used because no later Tick could try again.
StripMix::~StripMix() {
    ReleaseStrip(true);
    link.Leave(true);
    if (holdsMapping_) Release();
}

bool StripMix::HoldsStrip() {
    int s = slot.load(std::memory_order_relaxed);
    if (s < 0 || !block_) return false;
    const StripSlot& r = block_->strips[s];
    return r.used.load() != 0 && r.id.load() == slotId;
}

// Must run before a bus role is taken, as BusPath does. The slot is reset even when the record was
// already lost, which stops PublishStrip from writing to it.
void StripMix::ReleaseStrip(bool wait) {
    if (HoldsStrip()) block_->strips[slot.load()].used.store(0, std::memory_order_release);
    slot.store(-1);
    if (group.index >= 0) group.Leave(nullptr, wait);
}

// Takes a strip record at once, waiting for the lock, where StripPath would try once per Tick. A
// record already held is kept.
bool StripMix::Claim() {
    Block* b = GetBlock();
    if (!b) return false;
    if (HoldsStrip()) return true;
    b->Lock();
    int s = b->ClaimStripLocked(NowMs());
    b->Unlock();
    if (s < 0) return false;
    slotId = b->strips[s].id.load();
    // Starting at the present head skips commands meant for the record's former owner.
    cmdRead = b->strips[s].cmds.head.load();
    nameCache.clear();
    // Stored last, since PublishStrip starts using the record as soon as it sees the slot.
    slot.store(s);
    return true;
}

void StripMix::Prepare(double rate) {
    level.Reset();
    level.window = MixMeter::WindowFor(rate);
    dsp.Prepare(rate);
    // Coefficient of the one-pole high-pass at 1500 Hz in Neighbours: at 48000 Hz, exp(-0.196) is
    // about 0.822.
    hpCoef = (float)std::exp(-2.0 * M_PI * 1500.0 / rate);
    // One run of samples per member, allocated here so that Neighbours need not allocate.
    scratch.assign((size_t)kMaxMembers * kMemberSamples, 0.0f);
    for (int i = 0; i < kMaxMembers; ++i) {
        // Code 0 belongs to no member, as strips are positive and buses negative, so the first use
        // of each place resets its state.
        lastCode[i] = 0;
        readPos[i] = lastWrite[i] = 0;
        stale[i] = 0;
        hpOut[i] = hpIn[i] = 0.0f;
    }
}

void StripMix::Tick(float dt, const ParamGet& get, const ParamSet& set, const ValueGet& value,
                    const ValueSet& setValue, const std::string& name, uint32_t colour) {
    FnAccess a(get, set, value, setValue);
    Tick(dt, a, name, colour);
}

// One control exchange. Settings are parsed from the stored texts, overridden on a group bus, and
// then the path for the mode runs. `m` keeps the mode as read at the start; a change made on the
// way takes effect at the next Tick.
void StripMix::Tick(float dt, Access& inst, const std::string& name, uint32_t colour) {
    const int64_t now = NowMs();
    Block* b = GetBlock();
    if (b) sweep.Run(*b, now, lockFails);

    const long long m = ParseInt(inst.Value("ui.mix.mode", "0"));
    mode.store((int32_t)std::clamp<long long>(m, 0, 2));

    const std::string& nl = inst.Value("ui.mix.nl", "50");
    nonlinear.store(nl.empty() ? 50.0f : Clamp(ParseFloat(nl), 0.0f, 100.0f));
    const std::string& xt = inst.Value("ui.mix.xt", "-70");
    crosstalk.store(xt.empty() ? -70.0f : Clamp(ParseFloat(xt), -100.0f, -40.0f));
    // Just the text "0" turns summing off; an empty or unknown one leaves it on.
    summing.store(inst.Value("ui.mix.sum", "1") == "0" ? 0.0f : 1.0f);

    // A group bus follows the master's three settings, or fixed values when there is no master.
    // Its own texts stay untouched and count again in another mode.
    if (m == 1) {
        if (b && b->MasterBus(now) >= 0) {
            // Any process of the user can write the header: held to the mixer's ranges.
            nonlinear.store(Clamp(b->masterNonlinear.load(), 0.0f, 100.0f));
            crosstalk.store(Clamp(b->masterCrosstalk.load(), -100.0f, -40.0f));
            summing.store(b->masterSum.load() > 0.5f ? 1.0f : 0.0f);
        } else {
            nonlinear.store(50.0f);
            crosstalk.store(-70.0f);
            summing.store(1.0f);
        }
    }

    // A pending request from MoveMasterHere. The role is taken only when no master is alive; after
    // the deadline the request is dropped, so a master that disappears much later is not replaced
    // unasked.
    int64_t wait = masterWaitUntil.load();
    if (wait != 0 && m <= 1) {
        if (b && b->MasterBus(now) < 0) {
            masterWaitUntil.store(0);
            inst.SetValue("ui.mix.mode", "2");
            mode.store(2);
            // `m` still holds the former mode, so going on would run the wrong path; the next Tick
            // reads "2" and claims the bus.
            return;
        }
        if (wait < now) masterWaitUntil.store(0);
    }

    if (m <= 0)
        StripPath(inst, now, name, colour);
    else
        BusPath(dt, (int)std::min<long long>(m, 2), inst, now);
}

// The strip's exchange: give up any bus role, hold a record, sync the group, apply commands, then
// publish. Without a record the home text is still kept up to date, but nothing is published.
void StripMix::StripPath(Access& inst, int64_t now, const std::string& name, uint32_t colour) {
    Block* b = block_;
    // Makes a later BusPath take its first bypass value as the starting point instead of a change.
    lastBypass = -1.0f;
    link.Leave();
    if (!b) return;

    if (!HoldsStrip()) {
        // Cleared before the new claim, so the audio side leaves a record that is no longer this
        // instance's.
        slot.store(-1);
        if (TryLockBreaking(b, lockFails)) {
            int s = b->ClaimStripLocked(now);
            b->Unlock();
            if (s >= 0) {
                slotId = b->strips[s].id.load();
                cmdRead = b->strips[s].cmds.head.load();
                nameCache.clear();
                slot.store(s);
            }
        }
    }
    const int s = slot.load();

    // Only the part of the name a record holds takes part (a longer one binds by that part):
    // the copy fits the reserved text, whatever a state holds.
    std::string& g = nameNow;
    AssignFitted(g, inst.Value("ui.mix.group", ""));
    uint32_t c = ParseHex(inst.Value("ui.mix.gcol", "0"));
    if (s >= 0) {
        // Sync may rewrite both name and colour, so the values from before it are kept and the
        // state is written only on a difference.
        const std::string& g0 = nameBefore.assign(g);
        const uint32_t c0 = c;
        StripSlot& rec = b->strips[s];
        const int before = rec.group.load();
        const int r = group.Sync(g, c, &rec.group);
        rec.group.store(r);
        // The flag was the former group's judgement and says nothing about the new one.
        if (before != r) rec.unrouted.store(0);
        if (g != g0) inst.SetValue("ui.mix.group", g);
        if (g != g0 || c != c0) inst.SetValue("ui.mix.gcol", FormatHex6(g.empty() ? 0 : (c & 0xFFFFFFu)));
    }

    // The text holds the console to return to and the one last set by command. With "3,5" a
    // console still at 5 keeps the pair, while 6 means it was changed by other means, so the home
    // is forgotten.
    int home = -1, last = -1;
    if (!ParsePair(inst.Value("ui.mix.home", ""), home, last)) home = last = -1;
    const int current = (int)RoundClamped(inst.Param(p::Console), -1000000, 1000000);
    // For 20 exchanges after a console command that test is skipped, which gives the parameter
    // time to read back as the value set.
    if (homeHold > 0) {
        --homeHold;
    } else if (home >= 0 && current != last) {
        inst.SetValue("ui.mix.home", "");
        home = -1;
    }

    if (s < 0) return;
    StripSlot& rec = b->strips[s];
    // Commands first: a view's push already shows its value in the record, which the values
    // from before it must not put back for an exchange.
    rec.cmds.Drain(cmdRead, [&](int c, float v) { ApplyStripCommand(inst, c, v, home, current); });

    const float fader = inst.Param(p::Fader);
    const float satDrive = inst.Param(p::SatDrive);
    const float mute = inst.Param(p::Mute);
    const float solo = inst.Param(p::Solo);
    const float console = inst.Param(p::Console);
    const float satOn = inst.Param(p::SatOn);
    const float expert = inst.Param(p::ExpertMode);
    const float bypass = inst.Param(p::StripBypass);
    const float trim = inst.Param(p::InputTrim);
    // The parameter's -100..100 becomes -1..1: 25 gives 0.25.
    const float pan = Clamp(inst.Param(p::Pan) / 100.0f, -1.0f, 1.0f);
    const float consoleSat = inst.Param(p::ConsoleSaturation);
    // Comparing with the record as well repairs a text that no longer matches, even when the name
    // itself has not changed.
    if (name != nameCache || !rec.name.Equals(name)) {
        rec.name.Store(name);
        nameCache = name;
    }
    // Plain stores: the heartbeat's release publishes them all.
    rec.colour.store((int32_t)colour, std::memory_order_relaxed);
    rec.fader.store(fader, std::memory_order_relaxed);
    rec.satDrive.store(satDrive, std::memory_order_relaxed);
    rec.mute.store(mute, std::memory_order_relaxed);
    rec.solo.store(solo, std::memory_order_relaxed);
    rec.console.store(console, std::memory_order_relaxed);
    rec.satOn.store(satOn, std::memory_order_relaxed);
    rec.expert.store(expert, std::memory_order_relaxed);
    rec.bypass.store(bypass, std::memory_order_relaxed);
    rec.inputTrim.store(trim, std::memory_order_relaxed);
    rec.homeConsole.store((float)home, std::memory_order_relaxed);
    rec.pan.store(pan, std::memory_order_relaxed);
    rec.consoleSat.store(consoleSat, std::memory_order_relaxed);
    rec.heartbeat.store(now, std::memory_order_release);
}

// Parameter a strip command acts on, or -1 for none. The three console commands share one, so a
// drag of any of them brackets the same parameter.
int StripCommandParam(int command) {
    switch (command) {
        case cmd::Fader:
            return p::Fader;
        case cmd::Mute:
            return p::Mute;
        case cmd::Solo:
            return p::Solo;
        case cmd::SatDrive:
            return p::SatDrive;
        case cmd::Console:
        case cmd::ConsoleSet:
        case cmd::ConsoleHome:
            return p::Console;
        case cmd::SatOn:
            return p::SatOn;
        case cmd::Bypass:
            return p::StripBypass;
        case cmd::InputTrim:
            return p::InputTrim;
        case cmd::ConsoleSat:
            return p::ConsoleSaturation;
        default:
            return -1;
    }
}

// BusNonlinear, BusSumming and BusMode give -1: ApplyBusCommand keeps them as stored texts, not
// parameters.
int BusCommandParam(int command) {
    switch (command) {
        case cmd::Fader:
            return p::Fader;
        case cmd::Mute:
            return p::Mute;
        case cmd::Bypass:
            return p::StripBypass;
        default:
            return -1;
    }
}

namespace {

// A gesture command names the command it brackets in its value.
void ApplyGesture(Access& inst, int c, float v, int (*param)(int)) {
    // Tested before the cast, which is undefined for a float beyond int's range; NaN fails the
    // test too.
    if (!(v >= 0.0f && v < 64.0f)) return;
    const int index = param((int)v);
    if (index >= 0) inst.Gesture(index, c == cmd::GestureBegin);
}

}  // namespace

// `home` is updated in place, so later commands of the same drain and the value published
// afterwards see the change. `current` stays the console as read before the drain.
void StripMix::ApplyStripCommand(Access& inst, int c, float v, int& home, int current) {
    // A peer's garbage must not reach the parameters.
    if (!std::isfinite(v)) return;
    switch (c) {
        case cmd::GestureBegin:
        case cmd::GestureEnd:
            ApplyGesture(inst, c, v, StripCommandParam);
            break;
        case cmd::Fader:
            inst.SetParam(p::Fader, ClampParam(p::Fader, v));
            break;
        case cmd::Mute:
            inst.SetParam(p::Mute, ClampParam(p::Mute, v));
            break;
        case cmd::Solo:
            inst.SetParam(p::Solo, ClampParam(p::Solo, v));
            break;
        case cmd::SatDrive:
            inst.SetParam(p::SatDrive, ClampParam(p::SatDrive, v));
            break;
        case cmd::Console:
            inst.SetParam(p::Console, ClampParam(p::Console, v));
            break;
        case cmd::SatOn:
            inst.SetParam(p::SatOn, ClampParam(p::SatOn, v));
            break;
        case cmd::Bypass:
            inst.SetParam(p::StripBypass, ClampParam(p::StripBypass, v));
            break;
        case cmd::InputTrim:
            inst.SetParam(p::InputTrim, ClampParam(p::InputTrim, v));
            break;
        case cmd::ConsoleSet: {
            const long top = std::lround(Info(p::Console).max);
            const int model = (int)RoundClamped(v, 0, top);
            // With no home and console 3, a command for 5 stores "3,5"; one for 7 then stores
            // "3,7", keeping the first home. A command for 3 returns to it and clears the text.
            if (home < 0) home = current;
            if (model == home) {
                inst.SetValue("ui.mix.home", "");
                home = -1;
            } else {
                inst.SetValue("ui.mix.home", std::to_string(home) + "," + std::to_string(model));
            }
            inst.SetParam(p::Console, (float)model);
            homeHold = 20;
            break;
        }
        case cmd::ConsoleHome:
            if (home >= 0) {
                inst.SetParam(p::Console, (float)home);
                inst.SetValue("ui.mix.home", "");
                home = -1;
                homeHold = 20;
            }
            break;
        case cmd::ConsoleSat:
            inst.SetParam(p::ConsoleSaturation, ClampParam(p::ConsoleSaturation, v));
            break;
        default:
            break;
    }
}

// The exchange of a group bus (m 1) or the master (m 2). It gives up the strip role, holds a bus
// record, applies commands, publishes, and then renews the member list and passes on bypass
// changes.
void StripMix::BusPath(float dt, int m, Access& inst, int64_t now) {
    Block* b = block_;
    ReleaseStrip(false);
    if (!b) return;
    const bool wantMaster = m >= 2;

    // A change between group bus and master needs a new claim, because the kind is given when
    // claiming. When the lock is not free the slot stays -1 and the next Tick tries again.
    if (!(link.Holds() && link.master.load() == wantMaster)) {
        link.Leave();
        link.master.store(wantMaster);
        if (TryLockBreaking(b, lockFails)) {
            int s = b->ClaimBusLocked(wantMaster ? 2 : 1, now);
            b->Unlock();
            if (s >= 0) {
                link.busId = b->buses[s].id.load();
                link.cmdRead = b->buses[s].cmds.head.load();
                link.busSlot.store(s);
            }
        }
    }

    std::string& name = nameNow;
    if (wantMaster)
        name.clear();
    else
        AssignFitted(name, inst.Value("ui.mix.bus", ""));
    uint32_t colour = ParseHex(inst.Value(wantMaster ? "ui.mix.mcol" : "ui.mix.bcol", "0"));
    const std::string& name0 = nameBefore.assign(name);
    const uint32_t colour0 = colour;

    const int held = link.busSlot.load();
    // Commands first, as for a strip: the record keeps what a view pushed.
    if (held >= 0)
        b->buses[held].cmds.Drain(link.cmdRead, [&](int c, float v) { ApplyBusCommand(inst, c, v); });

    const float fader = inst.Param(p::Fader);
    const float mute = inst.Param(p::Mute);
    const float bypass = inst.Param(p::StripBypass);
    // Caps a long gap between Ticks, so that one late call cannot lift an unrouted timer past 1.5
    // s by itself.
    const float step = std::min(dt, 0.5f);

    if (held >= 0) {
        BusSlot& rec = b->buses[held];
        if (!rec.name.Equals(name)) rec.name.Store(name);
        if (wantMaster) {
            // Bit 24 tells a chosen colour from 0, which means none: 0x00FF80 is stored as
            // 0x100FF80.
            rec.colour.store(colour != 0 ? 0x1000000u + (colour & 0xFFFFFFu) : 0u);
        } else {
            int r = link.busGroup.Sync(name, colour, &rec.group);
            rec.group.store(r);
            link.groupIndex = r - 1;
        }
        rec.fader.store(fader);
        rec.mute.store(mute);
        rec.bypass.store(bypass);
        rec.nonlinear.store(nonlinear.load());
        rec.summing.store(summing.load());
        rec.heartbeat.store(now, std::memory_order_release);
        link.Check(step);
    }

    // Comes after the group sync, whose groupIndex it uses, and reads the mode anew because a
    // drained BusMode may have changed it.
    SetNeighbours(mode.load());

    if (wantMaster) {
        const int master = b->MasterBus(now);
        // Two masters cannot stay: the one MasterBus does not name turns back into a strip,
        // including an instance that got no record.
        if (master >= 0 && master != held) {
            // Another instance is the older master.
            link.Leave();
            mode.store(0);
            inst.SetValue("ui.mix.mode", "0");
            return;
        }
        // These header values are what the group buses pick up in Tick.
        if (master == held) {
            b->masterNonlinear.store(nonlinear.load());
            b->masterCrosstalk.store(crosstalk.load());
            b->masterSum.store(summing.load());
        }
    } else {
        if (name != name0) inst.SetValue("ui.mix.bus", name);
        if (name != name0 || colour != colour0)
            inst.SetValue("ui.mix.bcol", FormatHex6(name.empty() ? 0 : (colour & 0xFFFFFFu)));
    }

    const float bb = bypass > 0.5f ? 1.0f : 0.0f;
    // A master passes a bypass change on to strips and group buses, a group bus to the strips of
    // its group. The first exchange in a bus role has no earlier value, so taking the role sends
    // nothing.
    if (lastBypass >= 0.0f && bb != lastBypass) {
        if (wantMaster) {
            int n = b->StripsInto(-1, now, stripIdx_, kStrips);
            for (int k = 0; k < n; ++k) b->strips[stripIdx_[k]].cmds.Push(cmd::Bypass, bb);
            for (int i = 0; i < kBuses; ++i)
                if (i != held && b->BusAlive(i, now) && b->buses[i].kind.load() == 1)
                    b->buses[i].cmds.Push(cmd::Bypass, bb);
        } else if (link.groupIndex >= 0) {
            int n = b->StripsInto(link.groupIndex + 1, now, stripIdx_, kStrips);
            for (int k = 0; k < n; ++k) b->strips[stripIdx_[k]].cmds.Push(cmd::Bypass, bb);
        }
    }
    lastBypass = bb;
}

// BusNonlinear and BusSumming change only the stored texts here; the atomics follow when the next
// Tick parses them.
void StripMix::ApplyBusCommand(Access& inst, int c, float v) {
    if (!std::isfinite(v)) return;
    switch (c) {
        case cmd::GestureBegin:
        case cmd::GestureEnd:
            ApplyGesture(inst, c, v, BusCommandParam);
            break;
        case cmd::Fader:
            inst.SetParam(p::Fader, Clamp(v, -60.0f, 10.0f));
            break;
        case cmd::Mute:
            inst.SetParam(p::Mute, v > 0.5f ? 1.0f : 0.0f);
            break;
        case cmd::BusNonlinear:
            inst.SetValue("ui.mix.nl", FormatFixed2(Clamp(v, 0.0f, 100.0f)));
            break;
        case cmd::BusSumming:
            inst.SetValue("ui.mix.sum", v > 0.5f ? "1" : "0");
            break;
        case cmd::Bypass:
            inst.SetParam(p::StripBypass, v > 0.5f ? 1.0f : 0.0f);
            break;
        case cmd::BusMode: {
            int md = (int)RoundClamped(v, 0, 2);
            inst.SetValue("ui.mix.mode", std::to_string(md));
            // The rest of this BusPath still runs as a bus, but SetNeighbours already sees the new
            // mode.
            mode.store(md);
            break;
        }
        default:
            break;
    }
}

// ---- per chunk ----

void StripMix::PublishStrip(const float* left, const float* right, int n, int64_t hostFrame) {
    const int s = slot.load(std::memory_order_relaxed);
    if (s < 0 || !block_ || n <= 0) return;
    StripSlot& rec = block_->strips[s];
    // The meter's pass over the chunk also writes the ring, in runs that do not wrap; frames
    // beyond a ring's length are only measured.
    AudioRing& ring = block_->stripRings[s];
    const int m = std::min(n, kRingSamples);
    const int64_t w = ring.Begin();
    // The mask works as a remainder because the ring's length is a power of two. With 100 samples
    // left before the end and a chunk of 256, `first` is 100 and the other 156 go to the ring's
    // start.
    const int at = (int)((uint64_t)w & (kRingSamples - 1));
    const int first = std::min(m, kRingSamples - at);
    level.Add(left, right, first, ring.data + at);
    level.Add(left + first, right + first, m - first, ring.data);
    // Must follow both Adds, as they store the samples whose end position is set here.
    ring.End(w, m, hostFrame);
    level.Add(left + m, right + m, n - m);
    // A window lasts about 0.1 s, so the levels and this heartbeat are renewed at that pace,
    // independently of Tick.
    if (level.ready) {
        level.ready = false;
        rec.rmsDb.store(level.rmsDb);
        rec.peakDb.store(level.peakDb);
        rec.heartbeat.store(NowMs(), std::memory_order_release);
    }
}

// Crosstalk from the members is added to the input first, so it passes through the summing stage
// with the rest. Without a record the sound is still processed and only the publishing is left
// out.
void StripMix::ProcessBus(float* left, float* right, int n, int64_t hostFrame, float fader, float mute,
                          float bypass) {
    if (n <= 0) return;
    const float st[6] = {summing.load(), nonlinear.load(), crosstalk.load(), fader, mute, bypass};
    // The same limits as in MixDsp::Process: -99.5 dB or less counts as off. A setting of -70 dB
    // gives a factor of about 0.000316.
    if (bypass < 0.5f && st[kSetSumming] > 0.5f && st[kSetCrosstalk] > -99.5f)
        Neighbours(left, right, n, hostFrame, std::pow(10.0f, st[kSetCrosstalk] / 20.0f));
    dsp.Process(left, right, n, st);
    const int s = link.busSlot.load(std::memory_order_relaxed);
    if (s < 0 || !block_) return;
    BusSlot& rec = block_->buses[s];
    if (dsp.output.ready) {
        dsp.output.ready = false;
        rec.inLevelDb.store(dsp.inLevelDb);
        rec.outRmsDb.store(dsp.output.rmsDb);
        rec.outPeakDb.store(dsp.output.peakDb);
        rec.heartbeat.store(NowMs(), std::memory_order_release);
    }
    // Written after Process, so readers of this ring get the bus's output.
    block_->busRings[s].Write(left, right, std::min(n, kRingSamples), hostFrame);
}

// The order of the list matters, as Neighbours lets adjacent entries leak into each other. A group
// bus lists its strips; the master lists the groups' buses in group order, then the strips without
// a group. In other modes the list stays empty.
void StripMix::SetNeighbours(int md) {
    memberCount = 0;
    Block* b = block_;
    if (!b) return;
    const int64_t now = NowMs();
    auto addStrips = [&](int groupField) {
        int n = b->StripsInto(groupField, now, stripIdx_, kStrips);
        for (int k = 0; k < n && memberCount < kMaxMembers; ++k) {
            int i = stripIdx_[k];
            float pn = b->strips[i].pan.load();
            pn = std::isfinite(pn) ? Clamp(pn, -1.0f, 1.0f) : 0.0f;
            MixMember& mm = members[memberCount++];
            // Positive codes are strips, negative ones buses, both offset by 1 so that 0 stays
            // free.
            mm.code = i + 1;
            // A balance law: pan 0.25 gives 0.75 left and 1 right, and the centre gives 1 on both
            // sides.
            mm.gainL = std::min(1.0f - pn, 1.0f);
            mm.gainR = std::min(1.0f + pn, 1.0f);
        }
    };
    if (md == 1 && link.groupIndex >= 0) {
        addStrips(link.groupIndex + 1);
    } else if (md == 2) {
        for (int g = 0; g < kGroups && memberCount < kMaxMembers; ++g) {
            if (b->groups[g].used.load() == 0) continue;
            int bus = b->GroupBus(g + 1, now);
            if (bus < 0) continue;
            MixMember& mm = members[memberCount++];
            mm.code = -(bus + 1);
            mm.gainL = mm.gainR = 1.0f;
        }
        addStrips(0);
    }
}

// Adds the crosstalk between adjacent members in two passes. The first reads each member's ring
// and high-passes it into that member's part of `scratch`; the second adds each neighbour's signal
// at the member's pan gains, scaled by `lvl`. A ring that cannot supply this chunk counts as
// silence.
void StripMix::Neighbours(float* left, float* right, int n, int64_t hostFrame, float lvl) {
    const int count = std::min(memberCount, kMaxMembers);
    if (count < 2 || scratch.size() <= 65535 || !block_) return;
    // Each member owns 1024 samples of the buffer; a longer chunk has no room.
    if (n <= 0 || n > kMemberSamples) return;
    Block& b = *block_;
    for (int i = 0; i < count; ++i) {
        float* buf = scratch.data() + (size_t)i * kMemberSamples;
        const int32_t code = members[i].code;
        // This place in the list now belongs to another member, so the read position and filter
        // state of the former one must not carry over.
        if (code != lastCode[i]) {
            lastCode[i] = code;
            readPos[i] = 0;
            hpIn[i] = hpOut[i] = 0.0f;
            stale[i] = 0;
        }
        const AudioRing* ring = nullptr;
        if (code >= 1 && code <= kStrips)
            ring = &b.stripRings[code - 1];
        else if (code <= -1 && code >= -kBuses)
            ring = &b.busRings[-code - 1];
        bool silent = ring == nullptr;
        if (ring) {
            int64_t wp = ring->writePos.load(std::memory_order_acquire);
            // A write position that stands still means the member has stopped. It is tolerated for
            // 64 calls in a row and silences the member from the 65th on; otherwise the ring's
            // last audio would go on being used.
            if (wp == lastWrite[i]) {
                int32_t before = stale[i];
                stale[i] = std::min(stale[i] + 1, 1000);
                if (before > 63) silent = true;
            } else {
                stale[i] = 0;
                lastWrite[i] = wp;
            }
        }
        uint64_t start = 0;
        if (!silent) {
            int64_t w = 0, e = 0;
            if (!ring->ReadPos(w, e)) {
                silent = true;
            } else {
                // Positions count samples in wrapping unsigned arithmetic: a peer's words may be
                // anything, and a count that passes the top goes on from the bottom.
                const uint64_t wu = (uint64_t)w, nu = (uint64_t)n;
                uint64_t r = (uint64_t)readPos[i];
                bool matched = false;
                if (hostFrame != kUnknownFrame && e != kUnknownFrame) {
                    // How far the ring's end lies past this chunk's end on the host's time line.
                    // For hostFrame 1000, n 256 and e 1512 it is 256; with w at 5000 the read
                    // starts at 4488, the sample of frame 1000.
                    const int64_t d = (int64_t)((uint64_t)e - ((uint64_t)hostFrame + nu));
                    // A negative d means the member has not written this chunk yet. The upper
                    // bound keeps at least n samples between the oldest one read and the writer's
                    // next position.
                    if (d >= 0 && d <= kRingSamples - 2 * n && wu >= nu + (uint64_t)d) {
                        start = wu - nu - (uint64_t)d;
                        r = wu - (uint64_t)d;
                        matched = true;
                    }
                }
                // Without matching host frames the ring is read on from where the last call ended.
                // With n 256 and r 1000, w 1600 reads from 1000; w 1200 holds too little and stays
                // silent; w 3000 is over four chunks ahead, so the newest 256 from 2744 are taken.
                if (!matched) {
                    if (wu < nu) {
                        silent = true;
                    } else if (wu - r <= 4 * nu) {
                        if (wu - r < nu) {
                            silent = true;
                        } else {
                            start = r;
                            r += nu;
                        }
                    } else {
                        start = wu - nu;
                        r = wu;
                    }
                }
                readPos[i] = (int64_t)r;
            }
        }
        if (silent) {
            // The second pass reads this buffer regardless, so it must not keep the last chunk's
            // samples.
            std::fill(buf, buf + n, 0.0f);
            continue;
        }
        float hi = hpIn[i], ho = hpOut[i];
        for (int k = 0; k < n; ++k) {
            float x = ring->data[(start + k) & (kRingSamples - 1)].load(std::memory_order_relaxed);
            // A peer's sample out of any audio range is dropped like a non-finite one.
            if (!(std::fabs(x) <= kRingSampleLimit)) x = 0.0f;
            float y = hpCoef * (ho + x - hi);
            hi = x;
            ho = y;
            buf[k] = y;
        }
        hpIn[i] = hi;
        // Keeps infinities and values near the denormal range out of the next chunk's filter
        // state.
        hpOut[i] = std::isfinite(ho) && std::fabs(ho) >= 1e-15f ? ho : 0.0f;
    }
    // A separate pass, because a member needs the buffer of the one after it. Of three members the
    // middle one gets both others, and the outer ones just the middle.
    for (int k = 0; k < count; ++k) {
        const float* lo = k > 0 ? scratch.data() + (size_t)(k - 1) * kMemberSamples : nullptr;
        const float* hi = k + 1 < count ? scratch.data() + (size_t)(k + 1) * kMemberSamples : nullptr;
        const float gl = members[k].gainL * lvl, gr = members[k].gainR * lvl;
        for (int f = 0; f < n; ++f) {
            float e = (lo ? lo[f] : 0.0f) + (hi ? hi[f] : 0.0f);
            left[f] += gl * e;
            right[f] += gr * e;
        }
    }
}

}  // namespace mix
}  // namespace chstrip
