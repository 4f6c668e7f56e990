/*
 * Exercises the memory block through which the strips and buses of a mix find one another, from
 * its creation as a named object to the records and rings inside it. The first tests cover
 * creating, joining, refusing and sweeping objects in /dev/shm, with forked children where a fresh
 * process or a tiny file system is needed. A block counts as ready once its magic is set, so
 * creators write the version first and joiners wait for the magic. The later tests work on one
 * block directly: record claims and expiry, lookups, the command ring, names, the lock and the
 * audio ring.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "mix_support.h"
#include "plugin/mix/MixOps.h"

using namespace chstrip::mix;
using mixtest::BlockScope;
using mixtest::FakeNow;

namespace {

// Shared-memory names private to this test process.
std::string TestPrefix(int version) {
    // The process id keeps parallel test runs apart. For process 4242 and version 6 this gives
    // "zvmixtst4242v6.", to which a test adds an owner's process id or a tag.
    return "zvmixtst" + std::to_string(getpid()) + "v" + std::to_string(version) + ".";
}

// Returns the id of a process that has ended. The waitpid matters: until it is reaped, an exited
// child is a zombie whose id still counts as existing.
pid_t DeadPid() {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Takes the name without its leading slash, so callers that hold a shm_open name pass
// name.substr(1). Linux shows these objects as files under /dev/shm.
bool ShmExists(const std::string& entry) {
    struct stat st;
    return stat(("/dev/shm/" + entry).c_str(), &st) == 0;
}

// Makes an object as another creator would have left it.
void MakeObject(const std::string& name, mode_t mode, size_t size, uint32_t magic, int32_t version) {
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
    ASSERT_GE(fd, 0) << name;
    // shm_open applies the umask, which could turn 0666 into 0644. Setting the mode again gives
    // the exact bits that the test is about.
    fchmod(fd, mode);
    ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
    // The header is two 4-byte words, the magic at byte 0 and the version at byte 4, so an object
    // under 8 bytes is left without one.
    if (size >= 8) {
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(m, MAP_FAILED);
        std::memcpy((char*)m + 4, &version, 4);
        std::memcpy(m, &magic, 4);
        munmap(m, size);
    }
    close(fd);
}

// Runs `body` in a child process and expects it to return 0.
template <class F>
void InChild(F body) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs no exit handlers of the test program. Its gtest
    // failures would not reach the parent's results, which is why bodies report a numbered return
    // code instead.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs `body` in a child process in a mount namespace of its own whose /dev/shm is a 64 KiB
// tmpfs, far too small for a block. The child's exit code (128 + the signal that ended it), or
// 77 where namespaces or mounts are not permitted.
template <class F>
int InSmallShm(F body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Private propagation before the mount: the small folder must never reach the machine's.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k,mode=1777") != 0)
            _exit(77);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // A write to a tmpfs page that cannot be allocated ends the process with SIGBUS, so this code
    // tells that apart from a numbered failure: signal 7 would give 135.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(MixBlock, NameAndPaletteAndFaderNorm) {
    EXPECT_EQ(detail::BlockName(4242), "/zvmixv6.4242");
    EXPECT_EQ(PaletteColour(0), 0xd9534fu);
    EXPECT_EQ(PaletteColour(13), 0xf1c40fu);
    EXPECT_EQ(PaletteColour(-1), 0x6c5ce7u);
    struct {
        float db, norm;
    } cases[] = {{-80, 0}, {-60, 0}, {-35, 0.25f}, {-10, 0.5f}, {10, 1}, {20, 1}};
    // The points lie on two straight lines: -60 to -10 dB covers 0 to 0.5 and -10 to 10 dB covers
    // 0.5 to 1. For -35 dB that is 25 / 50 x 0.5 = 0.25. Values beyond the ends are clamped, and
    // NaN gives 0.
    for (auto c : cases) EXPECT_FLOAT_EQ(MixFaderNorm(c.db), c.norm) << c.db;
    EXPECT_EQ(MixFaderNorm(NAN), 0.0f);
    EXPECT_STREQ(MixInfo(2).name, "Crosstalk");
    EXPECT_FLOAT_EQ(MixInfo(2).step, 0.5f);
    EXPECT_TRUE(MixInfo(3).fader);
    EXPECT_STREQ(MixInfo(99).name, "Bypass");
}

// The production name: created while a participant lives, with the size and
// magic other deliverables expect; an open-permission object is not joined.
TEST(MixBlock, ProcessObjectExistsWithSizeAndMagic) {
    InChild([] {
        // A fork inherits the parent's resolved block, so resolve afresh.
        StripMix mix(detail::Resolve());
        if (!mix.Claim()) return 1;
        std::string path = "/dev/shm" + detail::BlockName(getpid());
        struct stat st;
        int rc = 0;
        if (stat(path.c_str(), &st) != 0)
            rc = 2;
        else if ((uint64_t)st.st_size != kBlockBytes)
            rc = 3;
        else if ((st.st_mode & 0777) != 0600)
            rc = 4;
        int fd = open(path.c_str(), O_RDONLY);
        uint32_t hdr[2] = {0, 0};
        // The rc == 0 guard keeps the first failure, so a later check cannot overwrite the code
        // that names the real cause.
        if (rc == 0 && (fd < 0 || pread(fd, hdr, 8, 0) != 8)) rc = 5;
        if (rc == 0 && (hdr[0] != 0x5A564D58u || hdr[1] != 6)) rc = 6;
        if (fd >= 0) close(fd);
        // A named object outlives its process, so the child removes its own before it exits.
        shm_unlink(detail::BlockName(getpid()).c_str());
        return rc;
    });
}

TEST(MixBlock, OpenPermissionObjectFallsBackToPrivate) {
    InChild([] {
        std::string name = detail::BlockName(getpid());
        // Takes the very name that Resolve will try. Size, version and magic are all made right
        // below, which leaves the open mode as the reason for a refusal.
        int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0) return 1;
        fchmod(fd, 0666);
        if (ftruncate(fd, (off_t)kBlockBytes) != 0) return 2;
        auto* planted = (Block*)mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        planted->version.store(6);
        planted->magic.store(kMagic);
        Block* b = detail::Resolve();
        int rc = 0;
        if (!b || b == planted)
            rc = 3;
        else {
            // Different addresses do not prove different memory, since one object can be mapped
            // twice. Writing 77 through b and looking for it through planted does.
            b->nextId.store(77);
            if (planted->nextId.load() == 77) rc = 4;  // joined the planted object
            if (b->magic.load() != kMagic || b->version.load() != 6) rc = 5;
        }
        shm_unlink(name.c_str());
        return rc;
    });
}

// A /dev/shm that cannot hold the block: its space is reserved before any use, so creating it
// fails (and leaves no object behind), joining an object that was only sized fails too, and
// the participants run on the private block, every page of which can be touched.
TEST(MixBlock, FullShmGivesThePrivateBlock) {
    const int rc = InSmallShm([] {
        const std::string name = detail::BlockName(getpid());
        if (detail::OpenShared() != nullptr) return 1;
        if (ShmExists(name.substr(1))) return 2;

        const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0 || fchmod(fd, 0600) != 0 || ftruncate(fd, (off_t)kBlockBytes) != 0) return 3;
        // On tmpfs ftruncate sets the size without reserving pages, so this object looks
        // full-sized although the folder cannot hold it. Writing the header still works because it
        // touches little of the mapping.
        auto* sized = (Block*)mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (sized == MAP_FAILED) return 3;
        sized->version.store(kVersion);
        sized->magic.store(kMagic);
        // The third argument is the prefix for sweeping stale objects. This one matches none of
        // the names used here, so the call tests joining alone.
        Block* joined = detail::OpenNamed(name.c_str(), "/dev/shm", "zvmixnone.");
        detail::Unmap(sized);
        shm_unlink(name.c_str());
        if (joined != nullptr) return 4;

        Block* b = detail::Resolve();
        if (!b || b->magic.load() != kMagic) return 5;
        if (ShmExists(name.substr(1))) return 6;
        // Touches the far end of the block. If its memory were not really available, this write
        // would end the child with a signal and the parent would see a code above 128.
        b->busRings[kBuses - 1].data[kRingSamples - 1].store(1.0f);
        mixtest::Peer master(b), bus(b), strip(b);
        master.SetMode(2);
        bus.SetMode(1);
        // The bus and the strip are linked by name: both say "Keys", one as the bus's own name and
        // the other as the strip's group.
        bus.inst.values["ui.mix.bus"] = "Keys";
        strip.inst.values["ui.mix.group"] = "Keys";
        float l[256] = {}, r[256] = {};
        for (mixtest::Peer* x : {&master, &bus, &strip}) x->mix.Prepare(48000.0);
        // Follows the signal path in each round: the strip publishes, the group bus processes,
        // then the master. Positions advance by 256 frames, so the rounds start at 0, 256, 512 and
        // 768.
        for (int k = 0; k < 4; ++k) {
            mixtest::Exchange(master, bus, strip);
            strip.mix.PublishStrip(l, r, 256, k * 256);
            bus.mix.ProcessBus(l, r, 256, k * 256, 0.0f, 0.0f, 0.0f);
            master.mix.ProcessBus(l, r, 256, k * 256, 0.0f, 0.0f, 0.0f);
        }
        if (master.mix.link.busSlot.load() < 0 || bus.mix.link.groupIndex < 0 || strip.mix.Slot() < 0)
            return 7;
        return b->Strips(1).size() == 1 ? 0 : 8;
    });
    // Code 77 means the mount setup was refused, which says nothing about the block, so the test
    // is skipped and not failed.
    if (rc == 77) GTEST_SKIP() << "no mount namespace with a tmpfs of our own here (needs root)";
    EXPECT_EQ(rc, 0);
}

TEST(MixBlock, CreatorSweepsStaleObjectsOfThisVersionOnly) {
    const std::string p6 = TestPrefix(6), p5 = TestPrefix(5);
    const pid_t dead = DeadPid();
    const std::string stale = p6 + std::to_string(dead);
    const std::string otherVersion = p5 + std::to_string(dead);
    // Process 1 is running on any Linux system, so an object with that owner must survive the
    // sweep.
    const std::string living = p6 + "1";
    // All three objects carry version 6 in their header, even the one named for version 5. The
    // sweep therefore has to tell them apart by name prefix and owner id.
    for (auto& n : {stale, otherVersion, living}) MakeObject("/" + n, 0600, 64, kMagic, 6);

    const std::string own = "/" + p6 + std::to_string(getpid());
    Block* b = detail::OpenNamed(own.c_str(), "/dev/shm", p6.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->magic.load(), kMagic);
    EXPECT_EQ(b->version.load(), 6);
    EXPECT_FALSE(ShmExists(stale));
    EXPECT_TRUE(ShmExists(otherVersion));
    EXPECT_TRUE(ShmExists(living));
    EXPECT_TRUE(ShmExists(own.substr(1)));

    // A second opener in the same process joins the same object.
    Block* again = detail::OpenNamed(own.c_str(), "/dev/shm", p6.c_str());
    ASSERT_NE(again, nullptr);
    // Written through one mapping and read through the other, which proves that both show the same
    // object.
    b->nextId.store(41);
    EXPECT_EQ(again->nextId.load(), 41);

    detail::Unmap(again);
    detail::Unmap(b);
    // Unmapping leaves the names in /dev/shm, so the survivors are removed by hand. The stale one
    // is already gone.
    for (auto& n : {otherVersion, living, own.substr(1)}) shm_unlink(("/" + n).c_str());
}

TEST(MixBlock, JoinerRefusesForeignModeAndOtherVersion) {
    const std::string p = TestPrefix(6);
    struct {
        const char* tag;
        mode_t mode;
        int32_t version;
    } cases[] = {{"open", 0666, 6}, {"group", 0640, 6}, {"version", 0600, 5}};
    for (auto& c : cases) {
        std::string name = "/" + p + "j" + c.tag;
        // Each case differs from a joinable object in one respect, mode or version. As the name
        // exists, OpenNamed cannot create it and has to judge what it finds; even group read
        // access (0640) is enough to refuse.
        MakeObject(name, c.mode, kBlockBytes, kMagic, c.version);
        EXPECT_EQ(detail::OpenNamed(name.c_str(), "/dev/shm", p.c_str()), nullptr) << c.tag;
        shm_unlink(name.c_str());
    }
}

TEST(MixBlock, JoinerWaitsForCreatorToFinish) {
    const std::string name = "/" + TestPrefix(6) + "slow";
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0600);
    // Plays a slow creator in stages: the object has no size for the first 60 ms, then full size
    // but no magic for another 60 ms, and is ready after that. The joiner has to sit through both
    // stages.
    std::thread creator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(ftruncate(fd, (off_t)kBlockBytes), 0);
        auto* m = (Block*)mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // The version goes in before the magic, because a joiner that sees the magic goes on to
        // trust the version.
        m->version.store(6);
        m->magic.store(kMagic);
        munmap(m, kBlockBytes);
    });
    Block* b = detail::OpenNamed(name.c_str(), "/dev/shm", "zvmixnone.");
    // The thread uses fd, so it has to finish before the descriptor is closed.
    creator.join();
    close(fd);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->version.load(), 6);
    detail::Unmap(b);
    shm_unlink(name.c_str());
}

TEST(MixBlock, RecordLifeLimits) {
    BlockScope s;
    Block& b = *s.block;
    const int64_t now = FakeNow().load();
    struct {
        int64_t age;
        // A record lives while its heartbeat is less than 4000 old and can be claimed from 16000
        // on. In between it is neither, so a participant that stalled for a while does not lose
        // its slot at once.
        bool alive, free;
    } cases[] = {{0, true, false},      {3999, true, false},  {4000, false, false},
                 {15999, false, false}, {16000, false, true}, {-1, false, true}};  // -1: in the future
    for (auto& c : cases) {
        b.strips[0].used.store(1);
        b.strips[0].heartbeat.store(now - c.age);
        EXPECT_EQ(b.StripAlive(0, now), c.alive) << c.age;
        b.Lock();
        int claimed = b.ClaimStripLocked(now);
        b.Unlock();
        // If record 0 is free the claim returns it, otherwise the next one, 1. Either may have
        // been written, so both are wiped before the next case.
        EXPECT_EQ(claimed, c.free ? 0 : 1) << c.age;
        std::memset((void*)&b.strips[0], 0, 2 * sizeof(StripSlot));
    }
}

TEST(MixBlock, ClaimsInitialiseRecordsAndTakeIds) {
    BlockScope s;
    Block& b = *s.block;
    const int64_t now = FakeNow().load();
    // Leftovers from an earlier owner, which a claim must replace with defaults.
    b.strips[0].fader.store(5);
    b.strips[0].name.Store("old");
    b.strips[0].rmsDb.store(3);
    b.Lock();
    int a = b.ClaimStripLocked(now), c = b.ClaimStripLocked(now);
    int m = b.ClaimBusLocked(2, now);
    b.Unlock();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(b.strips[0].fader.load(), 0.0f);
    EXPECT_EQ(b.strips[0].name.Load(), "");
    EXPECT_EQ(b.strips[0].rmsDb.load(), -120.0f);
    EXPECT_EQ(b.strips[0].id.load(), 1);
    EXPECT_EQ(b.strips[1].id.load(), 2);
    // Strips and buses draw ids from one counter: the strips took 1 and 2, so the bus gets 3
    // although it sits at index 0.
    EXPECT_EQ(b.buses[0].id.load(), 3);
    EXPECT_EQ(b.buses[0].kind.load(), 2);
    EXPECT_EQ(b.buses[0].outPeakDb.load(), -120.0f);

    // Records 0 and 1 were claimed above. Filling the rest leaves no free one, and the claim
    // answers -1.
    for (int i = 2; i < kStrips; ++i) b.strips[i].used.store(1), b.strips[i].heartbeat.store(now);
    b.Lock();
    EXPECT_EQ(b.ClaimStripLocked(now), -1);
    b.Unlock();
}

TEST(MixBlock, Queries) {
    BlockScope s;
    Block& b = *s.block;
    const int64_t now = FakeNow().load();
    auto strip = [&](int i, int id, int group, int64_t age = 0) {
        b.strips[i].used.store(1);
        b.strips[i].id.store(id);
        b.strips[i].group.store(group);
        b.strips[i].heartbeat.store(now - age);
    };
    strip(0, 9, 1);
    strip(1, 4, 0);
    strip(2, 7, 1);
    strip(3, 2, 0, 5000);  // not alive
    strip(5, 1, 2);
    // The results are slot indices sorted by id, and -1 asks for every group. Ids 1, 4, 7 and 9
    // sit in slots 5, 1, 2 and 0; slot 3 is left out because its heartbeat is 5000 old.
    EXPECT_EQ(b.Strips(-1), (std::vector<int>{5, 1, 2, 0}));
    EXPECT_EQ(b.Strips(0), (std::vector<int>{1}));
    EXPECT_EQ(b.Strips(1), (std::vector<int>{2, 0}));

    auto bus = [&](int i, int kind, int id, int group) {
        b.buses[i].used.store(1);
        b.buses[i].kind.store(kind);
        b.buses[i].id.store(id);
        b.buses[i].group.store(group);
        b.buses[i].heartbeat.store(now);
    };
    EXPECT_EQ(b.MasterBus(), -1);
    bus(3, 2, 20, 0);
    bus(1, 2, 12, 0);  // two masters during a hand-over: the lower id
    bus(2, 1, 5, 3);
    bus(4, 1, 3, 3);
    EXPECT_EQ(b.MasterBus(), 1);
    // Two buses serve group 3, with ids 5 and 3. The lower id wins here too, and it is in slot 4.
    EXPECT_EQ(b.GroupBus(3), 4);
    EXPECT_EQ(b.GroupBus(1), -1);

    EXPECT_EQ(CreateGroup(&b, "Drums", false, 0), 0);
    EXPECT_EQ(CreateGroup(&b, std::string(50, 'x'), false, 0), 1);
    EXPECT_EQ(b.Groups(), (std::vector<int>{0, 1}));
    EXPECT_EQ(b.FindGroup("Drums"), 0);
    EXPECT_EQ(b.FindGroup("drums"), -1);
    EXPECT_EQ(b.FindGroup(std::string(39, 'x')), 1);
    // FindGroup compares the whole text with the stored 39 characters and does not cut its
    // argument, so the name passed to CreateGroup is not found again at full length.
    // Name40::Equals does cut.
    EXPECT_EQ(b.FindGroup(std::string(50, 'x')), -1);
    EXPECT_EQ(b.GroupName(1), std::string(39, 'x'));
    EXPECT_EQ(b.GroupName(32), "");
    EXPECT_EQ(b.GroupName(-1), "");
    EXPECT_EQ(b.GroupName(5), "");
}

TEST(MixBlock, CommandRingKeepsTheLast32AndStopsAtIncompletePushes) {
    BlockScope s;
    CmdRing& ring = s.block->strips[0].cmds;
    for (int i = 0; i < 40; ++i) ring.Push(i, (float)i * 0.5f);
    int32_t r = 0;
    std::vector<int> seen;
    ring.Drain(r, [&](int c, float v) {
        EXPECT_EQ(v, c * 0.5f);
        seen.push_back(c);
    });
    ASSERT_EQ(seen.size(), 32u);
    // The ring has 32 entries, so 40 pushes overwrite numbers 0 to 7. A reader starting at 0 skips
    // to 8, gets 8 to 39 and ends at position 40.
    EXPECT_EQ(seen.front(), 8);
    EXPECT_EQ(seen.back(), 39);
    EXPECT_EQ(r, 40);

    // A pusher that took number 40 but has not finished holds back 41 too.
    ring.head.fetch_add(1);
    ring.Push(1, 1.0f);
    seen.clear();
    ring.Drain(r, [&](int c, float) { seen.push_back(c); });
    EXPECT_TRUE(seen.empty());
    ring.entries[40 % 32].cmd.store(6);
    // An entry is complete when its seq is its number plus one, so 41 finishes number 40 in entry
    // 40 % 32 = 8. The command is stored first, because seq is what lets the reader take it. The
    // drain then delivers 40 and the waiting 41 in order.
    ring.entries[40 % 32].seq.store(41);
    ring.Drain(r, [&](int c, float) { seen.push_back(c); });
    EXPECT_EQ(seen, (std::vector<int>{6, 1}));
}

TEST(MixBlock, NamesAreCutAt39Characters) {
    BlockScope s;
    Name40& n = s.block->strips[0].name;
    n.Store(std::string(45, 'a'));
    EXPECT_EQ(n.Load(), std::string(39, 'a'));
    // Equals cuts its argument the same way as Store, so a name of 45 characters still matches its
    // stored form.
    EXPECT_TRUE(n.Equals(std::string(45, 'a')));
    n.Store("Kick");
    EXPECT_EQ(n.Load(), "Kick");
    EXPECT_TRUE(n.Equals("Kick"));
    EXPECT_FALSE(n.Equals("Kic"));
    EXPECT_FALSE(n.Equals("Kicks"));
    const unsigned char* raw = (const unsigned char*)&n;
    // The previous name was 39 letters long. Byte 5 would still hold an 'a' if Store wrote just
    // the new text and one terminator, so this checks that the byte after it is cleared too.
    EXPECT_EQ(std::memcmp(raw, "Kick\0\0", 6), 0);
}

TEST(MixBlock, StuckLockIsBroken) {
    BlockScope s;
    Block& b = *s.block;
    b.lock.store(1);
    b.Lock();  // breaks the dead holder's lock after its attempts
    EXPECT_EQ(b.lock.load(), 1);
    b.Unlock();

    // The audio thread only tries; 40 failed exchanges break it.
    b.lock.store(1);
    int32_t fails = 0;
    // The count lives with the caller and carries over between calls. The 40th failure releases
    // the lock but still returns false, so ownership comes with the call after it.
    for (int i = 0; i < 39; ++i) EXPECT_FALSE(TryLockBreaking(&b, fails));
    EXPECT_EQ(b.lock.load(), 1);
    EXPECT_FALSE(TryLockBreaking(&b, fails));
    EXPECT_TRUE(TryLockBreaking(&b, fails));
    b.Unlock();
}

TEST(MixBlock, AudioRingSequenceAndPositions) {
    BlockScope s;
    AudioRing& ring = s.block->stripRings[3];
    float l[300], r[300];
    for (int i = 0; i < 300; ++i) l[i] = (float)i, r[i] = (float)-i + 2.0f;
    ring.Write(l, r, 300, 1000);
    int64_t w = 0, e = 0;
    ASSERT_TRUE(ring.ReadPos(w, e));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(e, 1300);
    // The ring stores one mono sample per frame, the mean of both sides. With these inputs it is 1
    // at every index: for frame 5, (5 - 3) / 2 = 1.
    EXPECT_EQ(ring.data[5].load(), 1.0f);
    // A write raises the sequence by 2, so an odd value marks one in progress and makes ReadPos
    // fail, as the last step shows.
    EXPECT_EQ(ring.seq.load(), 2);
    ring.Write(l, r, 10, kUnknownFrame);
    ASSERT_TRUE(ring.ReadPos(w, e));
    // An unknown start stays unknown: the 10 frames are not added to it, which would turn the
    // marker into a false position.
    EXPECT_EQ(e, kUnknownFrame);
    ring.seq.fetch_add(1);  // a write in progress
    EXPECT_FALSE(ring.ReadPos(w, e));
}
