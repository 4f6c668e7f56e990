// An instance's participant in the shared mix bus: claims its record, binds
// its group, publishes settings, meters and audio, applies commands from other
// instances and, on a group bus or the master, runs the bus processing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"

namespace chstrip {
namespace mix {

// What the exchange needs of its instance. The plug-in hands one in under its
// state mutex; the parameter writer stores straight into the live values.
struct Access {
    virtual ~Access() = default;
    virtual float Param(int index) = 0;
    virtual void SetParam(int index, float value) = 0;
    // The text stays valid until the next Value or SetValue call; the exchange runs on the
    // audio thread, so implementations hand out stored text rather than fresh copies.
    virtual const std::string& Value(const char* key, const char* def) = 0;
    virtual void SetValue(const char* key, const std::string& value) = 0;
    // Another instance began (or ended) a drag of parameter `index` by command: the values its
    // commands set meanwhile are one edit.
    virtual void Gesture(int index, bool begin) {}
};

using ParamGet = std::function<float(int)>;
using ParamSet = std::function<void(int, float)>;
using ValueGet = std::function<std::string(const char* key, const char* def)>;
using ValueSet = std::function<void(const char* key, const std::string& value)>;

// The per-instance values the exchange writes, and room for any text it writes there (a group
// name as a record holds it, a colour, a number): it runs on the audio thread.
inline constexpr const char* kExchangeValues[] = {"ui.mix.mode", "ui.mix.group", "ui.mix.gcol", "ui.mix.bus",
                                                  "ui.mix.bcol", "ui.mix.home",  "ui.mix.nl",   "ui.mix.sum"};
inline constexpr size_t kExchangeValueRoom = 64;

// Strip and bus command numbers.
namespace cmd {
enum : int {
    Fader = 0,
    Mute = 1,
    Solo = 2,
    SatDrive = 3,
    Console = 4,
    SatOn = 5,
    Bypass = 6,
    InputTrim = 9,
    ConsoleSet = 10,
    ConsoleHome = 11,
    ConsoleSat = 12,
    BusNonlinear = 3,
    BusSumming = 5,
    BusMode = 7,
    // In both rings: a drag of the command given as the value begins or ends.
    GestureBegin = 13,
    GestureEnd = 14
};
}

// The parameter a strip's or a bus's command sets, -1 for none.
int StripCommandParam(int command);
int BusCommandParam(int command);

// Tries the block's lock without waiting; after 40 failed exchanges in a row
// the holder is taken to have died and the lock is broken.
bool TryLockBreaking(Block* b, int32_t& fails);

struct GroupSync {
    int32_t index = -1;
    // The part of the name a record holds (at most 39 bytes): names that share it share a record.
    std::string name;
    uint32_t colour = 0;
    int32_t generation = 0;
    // Not part of the binding: the block it lives in (none: nothing is bound) and the lock misses.
    Block* block = nullptr;
    int32_t lockFails = 0;

    // The kept name has room for any record's name: binding allocates nothing.
    GroupSync() { name.reserve(kNameBytes); }

    // Binds `name` to a group record; returns the group field (index + 1, 0
    // for none) and may replace `name` and `colour` with the record's. `field`, the group word
    // of the caller's record, is set under the block's lock with the binding, and a record the
    // binding leaves is freed there when no other alive record names it.
    int Sync(std::string& name, uint32_t& colour, AInt* field = nullptr);
    // Lets go of the bound record as Sync does when it binds another (the caller's record is
    // given back or no longer names it). `wait`: the lock may be waited for (not on the audio
    // thread); without it a busy lock leaves the record to the exchanges' sweep.
    void Leave(AInt* field, bool wait);

  private:
    // Under the lock: the bound record, when it is still the one bound (not freed meanwhile).
    bool StillBound(const Block& b) const;
};

// Frees, under the block's lock, the group records that no alive record has named for 4 s or
// more, as each participant sees them: records whose strips went without leaving them (their
// instance stopped processing or was never processed) and records an editor made for a strip
// that never bound them. Each exchange sweeps once a second.
struct GroupSweep {
    int64_t unnamedSince[kGroups] = {};
    int32_t seenGeneration[kGroups] = {};
    int32_t countdown = 0;

    void Run(Block& b, int64_t now, int32_t& lockFails);
};

struct BusLink {
    std::vector<int> unroutedStrips;
    std::vector<int> unroutedBuses;
    std::atomic<int32_t> busSlot{-1};
    int32_t groupIndex = -1;
    std::atomic<bool> master{false};
    int32_t cmdRead = 0;
    GroupSync busGroup;
    float timers[kStrips + kBuses] = {};
    // The id taken at the claim: a record reclaimed by another is not ours.
    int32_t busId = 0;
    Block* block = nullptr;

    BusLink();
    bool Holds() const;
    // Gives the bus record back and lets go of a group bus's group; `wait` as GroupSync::Leave.
    void Leave(bool wait = false);
    void Check(float dt);
};

struct MixMember {
    int32_t code = 0;  // k + 1 strip record k, -(b + 1) bus record b
    float gainL = 1.0f;
    float gainR = 1.0f;
};

constexpr int kMaxMembers = 64;
constexpr int kMemberSamples = 1024;

class StripMix {
  public:
    std::atomic<int32_t> slot{-1};
    int32_t cmdRead = 0;
    std::string nameCache;
    // Group or bus name of the current exchange and its value before syncing; reserved at
    // construction so the audio thread's exchange copies names in place.
    std::string nameNow, nameBefore;
    GroupSync group;
    MixMeter level;
    BusLink link;
    MixDsp dsp;
    std::atomic<int32_t> mode{0};
    std::atomic<float> nonlinear{50.0f};
    std::atomic<float> crosstalk{-70.0f};
    std::atomic<float> summing{1.0f};
    MixMember members[kMaxMembers];
    int32_t memberCount = 0;
    // Neighbour read state per member.
    int32_t lastCode[kMaxMembers] = {};
    int64_t readPos[kMaxMembers] = {};
    int64_t lastWrite[kMaxMembers] = {};
    int32_t stale[kMaxMembers] = {};
    float hpOut[kMaxMembers] = {};
    float hpIn[kMaxMembers] = {};
    std::vector<float> scratch;
    float hpCoef = 0.0f;
    float lastBypass = -1.0f;
    std::atomic<int64_t> masterWaitUntil{0};
    int32_t homeHold = 0;
    int32_t slotId = 0;
    int32_t lockFails = 0;
    GroupSweep sweep;

    // The process's block, held (Acquire) from here on the constructing thread until the
    // participant goes.
    StripMix();
    explicit StripMix(Block* block);
    ~StripMix();
    StripMix(const StripMix&) = delete;
    StripMix& operator=(const StripMix&) = delete;

    Block* GetBlock() const { return block_; }
    // Off the audio thread (construction): claims a strip record, waiting for
    // the block's lock. Returns false when none could be had.
    bool Claim();
    // Off the audio thread (activation): meters, bus processing, neighbours.
    void Prepare(double sampleRate);

    // The exchange, twenty times per second of audio.
    void Tick(float dt, Access& inst, const std::string& name, uint32_t colour);
    void Tick(float dt, const ParamGet& get, const ParamSet& set, const ValueGet& value,
              const ValueSet& setValue, const std::string& name, uint32_t colour);

    // Strip mode, per chunk: output level and the mono copy of the output.
    void PublishStrip(const float* left, const float* right, int n, int64_t hostFrame);
    // Bus modes, per chunk, in place.
    void ProcessBus(float* left, float* right, int n, int64_t hostFrame, float fader, float mute,
                    float bypass);

    void SetNeighbours(int mode);
    void Neighbours(float* left, float* right, int n, int64_t hostFrame, float level);

    int Slot() const { return slot.load(std::memory_order_relaxed); }

  private:
    Block* block_ = nullptr;
    bool holdsMapping_ = false;  // made by the default constructor: releases the block at the end
    int stripIdx_[kStrips];      // scratch for the exchange's strip lists

    bool HoldsStrip();
    // Gives the strip record back and lets go of its group; `wait` as GroupSync::Leave.
    void ReleaseStrip(bool wait);
    void StripPath(Access& inst, int64_t now, const std::string& name, uint32_t colour);
    void BusPath(float dt, int m, Access& inst, int64_t now);
    void ApplyStripCommand(Access& inst, int c, float v, int& home, int current);
    void ApplyBusCommand(Access& inst, int c, float v);
};

}  // namespace mix
}  // namespace chstrip
