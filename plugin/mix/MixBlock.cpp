#include "plugin/mix/MixBlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "plugin/mix/MonoWords.h"

namespace chstrip {
namespace mix {

// The offsets are part of the format; atomics of these sizes are plain words.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Block, groups) == 32 && offsetof(Block, strips) == 1696 &&
                  offsetof(Block, buses) == 132768 && offsetof(Block, stripRings) == 152608 &&
                  offsetof(Block, busRings) == 16935968,
              "block regions");
static_assert(offsetof(Block, lock) == 8 && offsetof(Block, groupGeneration) == 16 &&
                  offsetof(Block, masterCrosstalk) == 28,
              "header");
static_assert(offsetof(GroupSlot, generation) == 8 && offsetof(GroupSlot, name) == 12, "group");
static_assert(offsetof(StripSlot, heartbeat) == 8 && offsetof(StripSlot, colour) == 16 &&
                  offsetof(StripSlot, fader) == 24 && offsetof(StripSlot, pan) == 56 &&
                  offsetof(StripSlot, homeConsole) == 68 && offsetof(StripSlot, rmsDb) == 72 &&
                  offsetof(StripSlot, unrouted) == 80 && offsetof(StripSlot, cmds) == 84 &&
                  offsetof(StripSlot, name) == 472,
              "strip record");
static_assert(offsetof(BusSlot, heartbeat) == 16 && offsetof(BusSlot, group) == 24 &&
                  offsetof(BusSlot, fader) == 28 && offsetof(BusSlot, inLevelDb) == 48 &&
                  offsetof(BusSlot, unrouted) == 60 && offsetof(BusSlot, colour) == 64 &&
                  offsetof(BusSlot, cmds) == 68 && offsetof(BusSlot, name) == 456,
              "bus record");
static_assert(offsetof(AudioRing, writePos) == 8 && offsetof(AudioRing, endFrame) == 16 &&
                  offsetof(AudioRing, data) == 24,
              "audio ring");
static_assert(offsetof(CmdEntry, cmd) == 4 && offsetof(CmdEntry, value) == 8, "entry");
#pragma GCC diagnostic pop

namespace {

std::atomic<ClockFn> gClock{nullptr};

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t NowMs() {
    ClockFn fn = gClock.load(std::memory_order_acquire);
    return fn ? fn() : SteadyMs();
}

void SetClock(ClockFn fn) { gClock.store(fn, std::memory_order_release); }

// ---- Name40 ----

static void Pack(const char* text, size_t size, uint32_t (&w)[kNameBytes / 4]) {
    unsigned char bytes[kNameBytes] = {};
    size_t n = std::min(size, (size_t)kNameBytes - 1);
    std::memcpy(bytes, text, n);
    // A NUL inside the text ends it, as a reader would see it.
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == 0) {
            std::memset(bytes + i, 0, n - i);
            break;
        }
    for (int i = 0; i < kNameBytes / 4; ++i)
        w[i] = (uint32_t)bytes[4 * i] | ((uint32_t)bytes[4 * i + 1] << 8) |
               ((uint32_t)bytes[4 * i + 2] << 16) | ((uint32_t)bytes[4 * i + 3] << 24);
}

void Name40::Store(const std::string& text) { Store(text.data(), text.size()); }

void Name40::Store(const char* text, size_t size) {
    uint32_t w[kNameBytes / 4];
    Pack(text, size, w);
    for (int i = 0; i < kNameBytes / 4; ++i) words[i].store(w[i], std::memory_order_relaxed);
}

// The stored bytes and the length of the text they hold.
static size_t Unpack(const AUInt (&words)[kNameBytes / 4], char (&bytes)[kNameBytes]) {
    for (int i = 0; i < kNameBytes / 4; ++i) {
        uint32_t v = words[i].load(std::memory_order_relaxed);
        for (int k = 0; k < 4; ++k) bytes[4 * i + k] = (char)((v >> (8 * k)) & 0xFF);
    }
    size_t n = 0;
    while (n < (size_t)kNameBytes - 1 && bytes[n] != 0) ++n;
    return n;
}

std::string Name40::Load() const {
    char bytes[kNameBytes];
    const size_t n = Unpack(words, bytes);
    return std::string(bytes, n);
}

void Name40::LoadInto(std::string& out) const {
    char bytes[kNameBytes];
    const size_t n = Unpack(words, bytes);
    out.assign(bytes, n);
}

bool Name40::Equals(const std::string& text) const {
    char bytes[kNameBytes];
    const size_t n = Unpack(words, bytes);
    size_t m = 0;
    while (m < text.size() && m < (size_t)kNameBytes - 1 && text[m] != 0) ++m;
    return n == m && std::memcmp(bytes, text.data(), n) == 0;
}

void Name40::Clear() {
    for (auto& w : words) w.store(0, std::memory_order_relaxed);
}

// ---- command ring ----

void CmdRing::Push(int cmd, float value) {
    uint32_t n = (uint32_t)head.fetch_add(1, std::memory_order_acq_rel);
    CmdEntry& e = entries[n % kCmdEntries];
    e.cmd.store(cmd, std::memory_order_relaxed);
    e.value.store(value, std::memory_order_relaxed);
    e.seq.store((int32_t)(n + 1), std::memory_order_release);
}

// ---- audio ring ----

void StoreMono(AFloat* out, const float* l, const float* r, int n) {
    int k = 0;
#if ZV_SSE2
    for (; k + 4 <= n; k += 4) StoreFour(out + k, MonoFour(l + k, r + k));
#endif
    for (; k < n; ++k) out[k].store((l[k] + r[k]) * 0.5f, std::memory_order_relaxed);
}

// The counters are peers' words too: they advance in wrapping unsigned arithmetic, whatever
// another process left in them.
static int32_t NextSeq(const AInt& seq) {
    return (int32_t)((uint32_t)seq.load(std::memory_order_relaxed) + 1u);
}

// Only the owner writes its ring, so seq is raised by a load and a store, not a locked
// read-modify-write. The fence after the odd count keeps every later store behind it: a reader
// that sees one of them sees the count odd or changed.
int64_t AudioRing::Begin() {
    seq.store(NextSeq(seq), std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    return writePos.load(std::memory_order_relaxed);
}

void AudioRing::End(int64_t w, int n, int64_t hostFrame) {
    writePos.store(WrapAdd(w, n), std::memory_order_relaxed);
    endFrame.store(hostFrame == kUnknownFrame ? kUnknownFrame : WrapAdd(hostFrame, n),
                   std::memory_order_relaxed);
    seq.store(NextSeq(seq), std::memory_order_release);
}

void AudioRing::Write(const float* left, const float* right, int n, int64_t hostFrame) {
    const int64_t w = Begin();
    // In runs that do not wrap.
    for (int i = 0; i < n;) {
        const int at = (int)((uint64_t)WrapAdd(w, i) & (kRingSamples - 1));
        const int len = std::min(n - i, kRingSamples - at);
        StoreMono(data + at, left + i, right + i, len);
        i += len;
    }
    End(w, n, hostFrame);
}

bool AudioRing::ReadPos(int64_t& w, int64_t& e) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int32_t s1 = seq.load(std::memory_order_acquire);
        if (s1 & 1) continue;
        w = writePos.load(std::memory_order_relaxed);
        e = endFrame.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq.load(std::memory_order_relaxed) == s1) return true;
    }
    return false;
}

// ---- lock and claims ----

// The incremented id counter, wrapping like every counter of the block.
static int32_t NextId(AInt& nextId) { return (int32_t)((uint32_t)nextId.fetch_add(1) + 1u); }

void Block::Lock() {
    for (;;) {
        for (int i = 0; i < 2000001; ++i) {
            int32_t expected = 0;
            if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
        // The holder is taken to have died.
        lock.store(0, std::memory_order_release);
    }
}

bool Block::TryLock(int attempts) {
    for (int i = 0; i < attempts; ++i) {
        int32_t expected = 0;
        if (lock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void Block::Unlock() { lock.store(0, std::memory_order_release); }

int Block::ClaimStripLocked(int64_t now) {
    for (int i = 0; i < kStrips; ++i) {
        StripSlot& s = strips[i];
        if (!IsFree(s.used.load(), s.heartbeat.load(), now)) continue;
        s.group.store(0);
        s.unrouted.store(0);
        s.colour.store(0);
        s.name.Clear();
        for (AFloat* f :
             {&s.fader, &s.satDrive, &s.mute, &s.solo, &s.console, &s.satOn, &s.expert, &s.bypass})
            f->store(0.0f);
        s.rmsDb.store(-120.0f);
        s.peakDb.store(-120.0f);
        s.id.store(NextId(nextId));
        s.heartbeat.store(now);
        s.used.store(1, std::memory_order_release);
        return i;
    }
    return -1;
}

int Block::ClaimBusLocked(int kind, int64_t now) {
    for (int i = 0; i < kBuses; ++i) {
        BusSlot& b = buses[i];
        if (!IsFree(b.used.load(), b.heartbeat.load(), now)) continue;
        b.kind.store(kind);
        b.group.store(0);
        b.unrouted.store(0);
        b.colour.store(0);
        for (AFloat* f : {&b.fader, &b.mute, &b.nonlinear, &b.summing, &b.bypass}) f->store(0.0f);
        b.name.Clear();
        for (AFloat* f : {&b.inLevelDb, &b.outRmsDb, &b.outPeakDb}) f->store(-120.0f);
        b.id.store(NextId(nextId));
        b.heartbeat.store(now);
        b.used.store(1, std::memory_order_release);
        return i;
    }
    return -1;
}

// ---- queries ----

bool Block::StripAlive(int i, int64_t now) const {
    if (i < 0 || i >= kStrips) return false;
    return IsAlive(strips[i].used.load(std::memory_order_acquire), strips[i].heartbeat.load(), now);
}

bool Block::BusAlive(int i, int64_t now) const {
    if (i < 0 || i >= kBuses) return false;
    return IsAlive(buses[i].used.load(std::memory_order_acquire), buses[i].heartbeat.load(), now);
}

int Block::MasterBus() const { return MasterBus(NowMs()); }

int Block::MasterBus(int64_t now) const {
    int best = -1;
    int32_t bestId = 0;
    for (int i = 0; i < kBuses; ++i) {
        if (!BusAlive(i, now) || buses[i].kind.load() != 2) continue;
        int32_t id = buses[i].id.load();
        if (best < 0 || id < bestId) {
            best = i;
            bestId = id;
        }
    }
    return best;
}

int Block::GroupBus(int group) const { return GroupBus(group, NowMs()); }

int Block::GroupBus(int group, int64_t now) const {
    int best = -1;
    int32_t bestId = 0;
    for (int i = 0; i < kBuses; ++i) {
        if (!BusAlive(i, now) || buses[i].kind.load() != 1 || buses[i].group.load() != group) continue;
        int32_t id = buses[i].id.load();
        if (best < 0 || id < bestId) {
            best = i;
            bestId = id;
        }
    }
    return best;
}

int Block::StripsInto(int group, int64_t now, int* out, int max) const {
    // Collect all matches with their ids, then keep the lowest `max` ids.
    int idx[kStrips];
    int32_t ids[kStrips];
    int n = 0;
    for (int i = 0; i < kStrips; ++i) {
        if (!StripAlive(i, now)) continue;
        if (group >= 0 && strips[i].group.load() != group) continue;
        int32_t id = strips[i].id.load();
        int k = n++;
        while (k > 0 && ids[k - 1] > id) {
            ids[k] = ids[k - 1];
            idx[k] = idx[k - 1];
            --k;
        }
        ids[k] = id;
        idx[k] = i;
    }
    int count = std::min(n, std::max(0, max));
    for (int i = 0; i < count; ++i) out[i] = idx[i];
    return count;
}

std::vector<int> Block::Strips(int group) const {
    int buf[kStrips];
    int n = StripsInto(group, NowMs(), buf, kStrips);
    return std::vector<int>(buf, buf + n);
}

IndexList Block::StripList(int group) const {
    IndexList l;
    l.n = StripsInto(group, NowMs(), l.v, kStrips);
    return l;
}

IndexList Block::GroupList() const {
    IndexList l;
    for (int i = 0; i < kGroups; ++i)
        if (groups[i].used.load(std::memory_order_acquire) != 0) l.v[l.n++] = i;
    return l;
}

std::vector<int> Block::Groups() const {
    std::vector<int> out;
    for (int i = 0; i < kGroups; ++i)
        if (groups[i].used.load(std::memory_order_acquire) != 0) out.push_back(i);
    return out;
}

int Block::FindGroup(const std::string& name) const { return FindGroup(name.data(), name.size()); }

int Block::FindGroup(const char* name, size_t size) const {
    // Only names that fit a record can match one.
    if (size > (size_t)kNameBytes - 1 || std::memchr(name, 0, size) != nullptr) return -1;
    for (int i = 0; i < kGroups; ++i) {
        if (groups[i].used.load(std::memory_order_acquire) == 0) continue;
        char bytes[kNameBytes];
        if (Unpack(groups[i].name.words, bytes) == size && std::memcmp(bytes, name, size) == 0) return i;
    }
    return -1;
}

int Block::ClaimGroup(const std::string& name, uint32_t colour) {
    return ClaimGroup(name.data(), name.size(), colour);
}

int Block::ClaimGroup(const char* name, size_t size, uint32_t colour) {
    for (int i = 0; i < kGroups; ++i) {
        GroupSlot& g = groups[i];
        if (g.used.load() != 0) continue;
        g.name.Store(name, size);
        g.colour.store(colour & 0xFFFFFFu);
        g.generation.fetch_add(1);
        g.used.store(1, std::memory_order_release);
        groupGeneration.fetch_add(1);
        return i;
    }
    return -1;
}

uint32_t Block::NamedGroups(int64_t now, const AInt* except) const {
    static_assert(kGroups <= 32, "one bit per group record");
    uint32_t named = 0;
    for (int i = 0; i < kStrips; ++i) {
        const int g = strips[i].group.load();
        if (g >= 1 && g <= kGroups && &strips[i].group != except && StripAlive(i, now))
            named |= 1u << (g - 1);
    }
    for (int i = 0; i < kBuses; ++i) {
        const int g = buses[i].group.load();
        if (g >= 1 && g <= kGroups && &buses[i].group != except && BusAlive(i, now)) named |= 1u << (g - 1);
    }
    return named;
}

void Block::FreeGroupLocked(int index) {
    if (index < 0 || index >= kGroups) return;
    GroupSlot& g = groups[index];
    if (g.used.load() == 0) return;
    g.generation.fetch_add((int32_t)kFreedStep);
    g.used.store(0, std::memory_order_release);
    groupGeneration.fetch_add(1);
}

std::string Block::GroupName(int index) const {
    if (index < 0 || index >= kGroups || groups[index].used.load() == 0) return std::string();
    return groups[index].name.Load();
}

// ---- tables ----

const MixParamInfo& MixInfo(int index) {
    static const MixParamInfo kTable[kMixParams] = {
        {"Summing", 0.0f, 1.0f, 1.0f, 1.0f, "", true, false},
        {"Nonlinear", 0.0f, 100.0f, 50.0f, 1.0f, "%", false, false},
        {"Crosstalk", -100.0f, -40.0f, -70.0f, 0.5f, "dB", false, false},
        {"Bus Fader", -60.0f, 10.0f, 0.0f, 0.1f, "dB", false, true},
        {"Mute", 0.0f, 1.0f, 0.0f, 1.0f, "", true, false},
        {"Bypass", 0.0f, 1.0f, 0.0f, 1.0f, "", true, false},
    };
    return kTable[std::clamp(index, 0, kMixParams - 1)];
}

uint32_t PaletteColour(int n) {
    static const uint32_t kPalette[10] = {0xd9534f, 0x9b59b6, 0x2ecc71, 0xf1c40f, 0x3498db,
                                          0xe67e22, 0x1abc9c, 0xe84393, 0x95a5a6, 0x6c5ce7};
    int k = n % 10;
    if (k < 0) k += 10;
    return kPalette[k];
}

float MixFaderNorm(float dB) {
    if (!(dB > -60.0f)) return 0.0f;
    if (dB < -10.0f) return (dB + 60.0f) * 0.5f / 50.0f;
    return std::min(1.0f, (dB + 10.0f) / 40.0f + 0.5f);
}

// ---- opening ----

namespace detail {

std::string BlockName(long pid) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "/zvmixv%u.%ld", (unsigned)kVersion, pid);
    return buf;
}

uint64_t StartTime(long pid) {
    char path[64];
    if (pid == 0)
        std::snprintf(path, sizeof path, "/proc/self/stat");
    else
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name in parentheses may hold anything: the fields count from its last ')'.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return 0;
    ++p;
    // The start time is field 22; the one after the name is field 3.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p != ' ' && *p != 0) ++p;
        if (*p == 0) return 0;
    }
    char* end = nullptr;
    const unsigned long long t = std::strtoull(p, &end, 10);
    return end != p ? (uint64_t)t : 0;
}

uint32_t CreatorStamp(uint64_t startTime) { return (uint32_t)(startTime % 0xFFFFFFFFull) + 1u; }

size_t CreatorOffset() { return offsetof(Block, stripRings) + offsetof(AudioRing, reserved); }

// Whether /proc shows this process's pid namespace: only then does /proc/<pid> name the process
// that a pid in a block's name means.
static bool ProcIsOurs() {
    char buf[32];
    const ssize_t n = readlink("/proc/self", buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    return std::strtol(buf, nullptr, 10) == (long)getpid();
}

// The stamp in a block of our user's that another process (`pid`) holds: not that process's
// when it was made by one that had the pid before.
static bool MadeBeforeThatProcess(const std::string& name, long pid) {
    const uint64_t start = StartTime(pid);
    if (start == 0) return false;
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat st;
    uint32_t stamp = 0;
    const bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (uint64_t)st.st_size >= kBlockBytes &&
                      pread(fd, &stamp, sizeof stamp, (off_t)CreatorOffset()) == (ssize_t)sizeof stamp;
    close(fd);
    return ours && stamp != 0 && stamp != CreatorStamp(start);
}

static void SweepStale(const char* dir, const char* prefix) {
    DIR* d = opendir(dir);
    if (!d) return;
    size_t plen = std::strlen(prefix);
    const bool procOurs = ProcIsOurs();
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix, plen) != 0) continue;
        const char* rest = e->d_name + plen;
        char* end = nullptr;
        errno = 0;
        long pid = std::strtol(rest, &end, 10);
        if (end == rest || errno != 0 || pid <= 0 || pid > INT32_MAX) continue;
        std::string name = std::string("/") + e->d_name;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) {
            // Alive: still stale when its pid went to another process since the block was made.
            if (!procOurs || pid == (long)getpid() || !MadeBeforeThatProcess(name, pid)) continue;
        }
        shm_unlink(name.c_str());
    }
    closedir(d);
}

// Removes `name` when it still names the object open as `fd`, under an exclusive lock of that
// object: of two deliverables of one process that both met a dead process's block, only one
// removes it, and never the block the other made in its place.
static void RemoveIfStill(int fd, const char* dir, const char* name) {
    if (flock(fd, LOCK_EX) != 0) return;
    struct stat opened, named;
    const std::string path = std::string(dir) + name;
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        shm_unlink(name);
    flock(fd, LOCK_UN);
}

static void Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

Block* OpenNamed(const char* name, const char* dir, const char* stalePrefix) {
    const uint32_t own = CreatorStamp(StartTime(0));
    const bool known = StartTime(0) != 0;
    // A dead process's block under this name is removed and made anew; a third meeting means
    // something else keeps making it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd >= 0) {
            // The umask must not widen or narrow the owner-only mode.
            fchmod(fd, 0600);
            SweepStale(dir, stalePrefix);
            // Sizing alone would succeed on a full tmpfs, and the first touch of a page it cannot
            // supply would raise SIGBUS, maybe on an audio thread: the pages are reserved here.
            // The object takes its size only once all of them are.
            if (posix_fallocate(fd, 0, (off_t)kBlockBytes) != 0) {
                close(fd);
                shm_unlink(name);
                return nullptr;
            }
            void* mem = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (mem == MAP_FAILED) return nullptr;
            Block* b = static_cast<Block*>(mem);
            b->Creator().store(known ? own : 0u, std::memory_order_relaxed);
            b->version.store(kVersion, std::memory_order_relaxed);
            b->magic.store(kMagic, std::memory_order_release);
            return b;
        }
        if (errno != EEXIST) return nullptr;

        fd = shm_open(name, O_RDWR, 0);
        if (fd < 0) return nullptr;
        struct stat st;
        // Join only an object of our own user that nobody else can open.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            close(fd);
            return nullptr;
        }
        bool sized = false;
        for (int i = 0; i < 2000; ++i) {
            if (fstat(fd, &st) == 0 && (uint64_t)st.st_size >= kBlockBytes) {
                sized = true;
                break;
            }
            Sleep1ms();
        }
        // A creator that only sized the object left its pages unreserved.
        if (!sized || posix_fallocate(fd, 0, (off_t)kBlockBytes) != 0) {
            close(fd);
            return nullptr;
        }
        void* mem = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        Block* b = static_cast<Block*>(mem);
        bool ready = false;
        for (int i = 0; i < 2000 && !ready; ++i) {
            ready = b->magic.load(std::memory_order_acquire) == kMagic;
            if (!ready) Sleep1ms();
        }
        if (!ready || b->version.load(std::memory_order_relaxed) != kVersion) {
            munmap(mem, kBlockBytes);
            close(fd);
            return nullptr;
        }
        const uint32_t stamp = b->Creator().load(std::memory_order_relaxed);
        if (!known || stamp == 0 || stamp == own) {
            close(fd);
            return b;
        }
        // Made by a process that had this process's id before it and died: its strips, groups
        // and audio are no one's. It goes, and this process makes its own.
        munmap(mem, kBlockBytes);
        RemoveIfStill(fd, dir, name);
        close(fd);
    }
    return nullptr;
}

Block* OpenShared() {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "zvmixv%u.", (unsigned)kVersion);
    return OpenNamed(BlockName((long)getpid()).c_str(), "/dev/shm", prefix);
}

Block* OpenPrivate() {
    void* mem = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    Block* b = static_cast<Block*>(mem);
    b->version.store(kVersion, std::memory_order_relaxed);
    b->magic.store(kMagic, std::memory_order_release);
    return b;
}

void Unmap(Block* b) {
    if (b) munmap(b, kBlockBytes);
}

}  // namespace detail

Block* detail::Resolve() {
    Block* b = OpenShared();
    return b ? b : OpenPrivate();
}

namespace {

// The mapping of this loaded library and the instances that hold it. Its destructor runs when
// the library is unloaded (or the process ends): a mapping no instance holds goes then; one that
// instances still hold (a host that exits without destroying them) is left to the process's end.
struct Mapping {
    std::mutex mutex;
    Block* block = nullptr;
    bool resolved = false;  // a block that could not be had is not tried again while held
    long holders = 0;
    Block* Resolved() {
        if (!resolved) block = detail::Resolve();
        resolved = true;
        return block;
    }
    ~Mapping() {
        if (holders == 0) detail::Unmap(block);
    }
};

Mapping& TheMapping() {
    static Mapping m;
    return m;
}

}  // namespace

Block* Get() {
    Mapping& m = TheMapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.Resolved();
}

Block* Acquire() {
    Mapping& m = TheMapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.holders;
    return m.Resolved();
}

void Release() {
    Mapping& m = TheMapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.holders > 0 && --m.holders == 0) {
        detail::Unmap(m.block);
        m.block = nullptr;
        m.resolved = false;
    }
}

}  // namespace mix
}  // namespace chstrip
