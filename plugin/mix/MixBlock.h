// The shared mix block: one POSIX shared-memory object per host process in
// which every instance of the strip publishes its record. The layout is a
// byte-exact format shared by separately built deliverables.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

namespace chstrip {
namespace mix {

constexpr uint32_t kMagic = 0x5A564D58u;
constexpr int32_t kVersion = 6;
constexpr size_t kBlockBytes = 19558368;
constexpr int kGroups = 32;
constexpr int kStrips = 256;
constexpr int kBuses = 40;
constexpr int kCmdEntries = 32;
constexpr int kRingSamples = 16384;
constexpr int kNameBytes = 40;
constexpr int64_t kUnknownFrame = INT64_MIN;

// Record life limits in steady-clock milliseconds.
constexpr uint64_t kAliveMs = 3999;
constexpr uint64_t kFreeMs = 15999;

using AInt = std::atomic<int32_t>;
using AUInt = std::atomic<uint32_t>;
using AFloat = std::atomic<float>;
using AInt64 = std::atomic<int64_t>;

static_assert(AInt::is_always_lock_free && AUInt::is_always_lock_free && AFloat::is_always_lock_free &&
                  AInt64::is_always_lock_free,
              "the mapped block needs lock-free atomics");

// A ring sample beyond this magnitude is a peer's garbage and read as silence, like a
// non-finite one: no audio signal comes near it.
constexpr float kRingSampleLimit = 1000.0f;

// a + n in wrapping arithmetic: positions and frames a peer wrote may be anything.
inline int64_t WrapAdd(int64_t a, int64_t n) { return (int64_t)((uint64_t)a + (uint64_t)n); }

// Steady-clock milliseconds. Tests may replace the clock; null restores it.
using ClockFn = int64_t (*)();
int64_t NowMs();
void SetClock(ClockFn fn);

// A 40-byte NUL-terminated text kept as ten atomic words (little-endian bytes),
// so that readers in other instances never race the owner's writes.
struct Name40 {
    AUInt words[kNameBytes / 4];

    // Writes at most 39 characters and a NUL, zero-padded.
    void Store(const std::string& text);
    void Store(const char* text, size_t size);
    std::string Load() const;
    // Into a caller's string, whose buffer is reused (the editor reads names on every frame).
    void LoadInto(std::string& out) const;
    // Compares with what Store(text) would write, without allocating.
    bool Equals(const std::string& text) const;
    void Clear();
};

// Strip or group indexes without the heap: what the editor's mixer reads on every frame.
struct IndexList {
    int n = 0;
    int v[kStrips];
    const int* begin() const { return v; }
    const int* end() const { return v + n; }
    size_t size() const { return (size_t)n; }
    bool empty() const { return n == 0; }
    int operator[](size_t i) const { return v[i]; }
};

struct CmdEntry {
    AInt seq;
    AInt cmd;
    AFloat value;
};

struct CmdRing {
    AInt head;
    CmdEntry entries[kCmdEntries];

    // Any instance, any thread.
    void Push(int cmd, float value);

    // The owner's read: applies every complete command after `readPos`
    // (at most the last 32) in order, and advances `readPos`.
    template <class Apply>
    void Drain(int32_t& readPos, Apply&& apply) {
        uint32_t h = (uint32_t)head.load(std::memory_order_acquire);
        uint32_t r = (uint32_t)readPos;
        if (h - r > (uint32_t)kCmdEntries) r = h - kCmdEntries;
        while (r != h) {
            const CmdEntry& e = entries[r % kCmdEntries];
            if ((uint32_t)e.seq.load(std::memory_order_acquire) != r + 1) break;
            int c = e.cmd.load(std::memory_order_relaxed);
            float v = e.value.load(std::memory_order_relaxed);
            ++r;
            apply(c, v);
        }
        readPos = (int32_t)r;
    }
};

struct GroupSlot {
    AInt used;
    AUInt colour;
    AInt generation;
    Name40 name;
};

struct StripSlot {
    AInt used;
    AInt id;
    AInt64 heartbeat;
    AInt colour;
    AInt group;
    AFloat fader;
    AFloat satDrive;
    AFloat mute;
    AFloat solo;
    AFloat console;
    AFloat satOn;
    AFloat expert;
    AFloat bypass;
    AFloat pan;
    AFloat consoleSat;
    AFloat inputTrim;
    AFloat homeConsole;
    AFloat rmsDb;
    AFloat peakDb;
    AInt unrouted;
    CmdRing cmds;
    Name40 name;
};

struct BusSlot {
    AInt used;
    AInt kind;  // 1 group bus, 2 master
    AInt id;
    int32_t reserved;
    AInt64 heartbeat;
    AInt group;
    AFloat fader;
    AFloat mute;
    AFloat nonlinear;
    AFloat summing;
    AFloat bypass;
    AFloat inLevelDb;
    AFloat outRmsDb;
    AFloat outPeakDb;
    AInt unrouted;
    AUInt colour;
    CmdRing cmds;
    Name40 name;
};

// (l + r) * 0.5 of n frames into n ring words, each a relaxed atomic store.
void StoreMono(AFloat* out, const float* l, const float* r, int n);

struct AudioRing {
    AInt seq;
    // Padding in every ring but the first strip ring, where the block's creator leaves its
    // stamp (Block::Creator).
    AUInt reserved;
    AInt64 writePos;
    AInt64 endFrame;
    AFloat data[kRingSamples];

    // Owner, audio thread: the mono signal (left + right) * 0.5 of one chunk.
    void Write(const float* left, const float* right, int n, int64_t hostFrame);
    // The same in steps, for an owner that stores the samples in a pass of its own: Begin opens
    // the write and returns writePos; End publishes the n samples stored from there on.
    int64_t Begin();
    void End(int64_t writePos, int n, int64_t hostFrame);

    // Reader: writePos and endFrame of one consistent publication; false when
    // three attempts met a write in progress.
    bool ReadPos(int64_t& writePos, int64_t& endFrame) const;
};

struct Block {
    AUInt magic;
    AInt version;
    AInt lock;
    AInt nextId;
    AInt groupGeneration;
    AFloat masterSum;
    AFloat masterNonlinear;
    AFloat masterCrosstalk;
    GroupSlot groups[kGroups];
    StripSlot strips[kStrips];
    BusSlot buses[kBuses];
    AudioRing stripRings[kStrips];
    AudioRing busRings[kBuses];

    // The creating process's stamp (detail::CreatorStamp of its start time), written before the
    // magic; 0 where a creator did not leave one. A process whose id was a dead one's tells the
    // dead one's block from its own by it.
    AUInt& Creator() { return stripRings[0].reserved; }
    const AUInt& Creator() const { return stripRings[0].reserved; }

    // Spin lock for creating and claiming records. Lock() spins (breaking a
    // lock whose holder is taken to have died); TryLock() makes a bounded
    // number of attempts and never waits, for the audio thread.
    void Lock();
    bool TryLock(int attempts = 64);
    void Unlock();

    // Under the lock: the lowest record free for claiming, initialised and
    // marked used; -1 when none is free.
    int ClaimStripLocked(int64_t now);
    int ClaimBusLocked(int kind, int64_t now);

    bool StripAlive(int i, int64_t now) const;
    bool BusAlive(int i, int64_t now) const;

    int MasterBus() const;
    int MasterBus(int64_t now) const;
    int GroupBus(int group) const;
    int GroupBus(int group, int64_t now) const;
    std::vector<int> Strips(int group) const;
    // Non-allocating form: fills at most `max` indexes, returns the count.
    int StripsInto(int group, int64_t now, int* out, int max) const;
    std::vector<int> Groups() const;
    // The same as Strips and Groups, in a fixed list.
    IndexList StripList(int group) const;
    IndexList GroupList() const;
    int FindGroup(const std::string& name) const;
    int FindGroup(const char* name, size_t size) const;
    // Under the lock: takes the first free group record for a fitted name, or -1.
    int ClaimGroup(const std::string& name, uint32_t colour);
    int ClaimGroup(const char* name, size_t size, uint32_t colour);
    // Bit g set: an alive strip or bus record other than the one whose group word is `except`
    // (may be null) names group record g. One pass over the records.
    uint32_t NamedGroups(int64_t now, const AInt* except) const;
    // Under the lock: frees a used group record. Its generation jumps by kFreedStep, so that a
    // binding kept from before (a strip that was not alive meanwhile) sees that its group went,
    // and never takes a group that later came to the same record for a new name of its own.
    void FreeGroupLocked(int index);
    std::string GroupName(int index) const;
};

// The part of a name a record can hold.
inline size_t FittedSize(const std::string& name) { return std::min(name.size(), (size_t)kNameBytes - 1); }
inline std::string FitName(const std::string& name) { return name.substr(0, FittedSize(name)); }

// A group record's generation grows by one at each claim, new name or colour, and by this at a
// free: a gap this large between two readings means the record was freed meanwhile.
constexpr uint32_t kFreedStep = 0x10000u;
inline bool FreedSince(int32_t seen, int32_t now) { return (uint32_t)now - (uint32_t)seen >= kFreedStep; }

static_assert(sizeof(Name40) == 40, "name layout");
static_assert(sizeof(CmdEntry) == 12, "command entry layout");
static_assert(sizeof(CmdRing) == 388, "command ring layout");
static_assert(sizeof(GroupSlot) == 52, "group record layout");
static_assert(sizeof(StripSlot) == 512, "strip record layout");
static_assert(sizeof(BusSlot) == 496, "bus record layout");
static_assert(sizeof(AudioRing) == 65560, "audio ring layout");
static_assert(sizeof(Block) == kBlockBytes, "block size");

// Alive: used and heard from within 4 s. Free: unused or silent for 16 s.
// Ages are unsigned, so a heartbeat in the future is older than any limit.
inline bool IsAlive(int32_t used, int64_t heartbeat, int64_t now) {
    return used != 0 && (uint64_t)now - (uint64_t)heartbeat <= kAliveMs;
}
inline bool IsFree(int32_t used, int64_t heartbeat, int64_t now) {
    return used == 0 || (uint64_t)now - (uint64_t)heartbeat > kFreeMs;
}

// The block of this process: the shared one, else a private mapping, else null. It stays mapped
// while an instance holds it (Acquire), and goes with the last one: a host that loads and unloads
// the library to scan it keeps no mapping. Mapped by Get alone, it stays until the next last
// release or until the library is unloaded.
Block* Get();
// An instance's hold on the block (off the audio thread): Acquire returns what Get would, and
// each Acquire is matched by one Release.
Block* Acquire();
void Release();

struct MixParamInfo {
    const char* name;
    float min, max, def, step;
    const char* unit;
    bool toggle, fader;
};
constexpr int kMixParams = 6;
// Out-of-range indexes give the nearest record.
const MixParamInfo& MixInfo(int index);

uint32_t PaletteColour(int n);
float MixFaderNorm(float dB);

namespace detail {
// The process's block under its exact name, or null.
Block* OpenShared();
// Creates or joins `name` (a shm name starting with '/'); `dir` is the folder
// that is swept for stale objects whose entry begins with `stalePrefix`.
Block* OpenNamed(const char* name, const char* dir, const char* stalePrefix);
// A zeroed anonymous mapping with version and magic set, or null.
Block* OpenPrivate();
void Unmap(Block* b);
// What Get() resolves once: the shared block, else a private one.
Block* Resolve();
// "/zvmixv6.<pid>" for the given process.
std::string BlockName(long pid);
// When a process started, in clock ticks after boot (/proc/<pid>/stat; pid 0: this process), 0
// when unknown. A process id alone names no process: a new one may get a dead one's.
uint64_t StartTime(long pid);
// The word a creator leaves in its block: its start time folded to 32 bits, never 0.
uint32_t CreatorStamp(uint64_t startTime);
// Byte offset of the creator's stamp in the block.
size_t CreatorOffset();
}  // namespace detail

}  // namespace mix
}  // namespace chstrip
