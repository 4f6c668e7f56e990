// Creating the mix block, seen from outside a fresh process that loads a deliverable.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "HarnessSupport.h"

namespace {

// Runs the child program with `args`; its exit code, or -1 when it did not exit normally.
int RunChild(const std::vector<std::string>& args) {
    // Everything the child needs is made before the fork: it only calls execv.
    std::string exe = ZV_HARNESS_CHILD;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {&exe[0]};
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process id that no process has any more.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

bool Exists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

// Shared-memory objects made for one test and removed whatever its outcome.
struct Objects {
    std::vector<std::string> names;
    bool Make(const std::string& name) {
        const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0) return false;
        const bool ok = ftruncate(fd, 4096) == 0;
        close(fd);
        names.push_back(name);
        return ok;
    }
    ~Objects() {
        for (const std::string& n : names) shm_unlink(n.c_str());
    }
};

class BlockCreation : public ::testing::TestWithParam<std::string> {};

// The process that creates its block removes the blocks of dead processes of this layout
// version and leaves everything else alone.
TEST_P(BlockCreation, SweepsStaleBlocksOfThisLayoutOnly) {
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(sleeper, 0);
    const std::string dead = std::to_string(DeadPid());
    const std::string alive = std::to_string(sleeper);
    Objects objects;
    const std::string stale = "/zvmixv6." + dead;
    const std::vector<std::string> kept = {"/zvmixv5." + dead,  "/zvmixv60." + dead, "/zvmixv7." + dead,
                                           "/zvmixv6." + alive, "/zvmixv6.x" + dead, "/zvmixv6.-" + dead};
    ASSERT_TRUE(objects.Make(stale));
    for (const std::string& k : kept) ASSERT_TRUE(objects.Make(k)) << k;

    EXPECT_EQ(RunChild({"sweep", GetParam()}), 0);
    EXPECT_FALSE(Exists(stale));
    for (const std::string& k : kept) EXPECT_TRUE(Exists(k)) << k;

    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// When a process started (field 22 of /proc/<pid>/stat), as a block's creator stamps it.
uint32_t StampOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int k = 3; k <= 22; ++k) fields >> field;
    return (uint32_t)(std::stoull(field) % 0xFFFFFFFFull) + 1u;
}

// A whole-sized block object whose creator left `stamp` (the word at 152,612).
bool MakeStamped(Objects& objects, const std::string& name, uint32_t stamp) {
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return false;
    objects.names.push_back(name);
    const bool ok = ftruncate(fd, (off_t)zvh::kBlockBytes) == 0 &&
                    pwrite(fd, &stamp, sizeof stamp, 152612) == (ssize_t)sizeof stamp;
    close(fd);
    return ok;
}

// A block under the id of a live process that this process did not make (its creator died and
// the id went on): swept too. One the live process made, or one without a stamp, stays.
TEST_P(BlockCreation, SweepsABlockWhoseProcessIdWentToAnother) {
    std::vector<pid_t> sleepers;
    for (int k = 0; k < 3; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        sleepers.push_back(pid);
    }
    Objects objects;
    const auto name = [&](int k) { return "/zvmixv6." + std::to_string(sleepers[(size_t)k]); };
    ASSERT_TRUE(MakeStamped(objects, name(0), StampOf(sleepers[0]) + 1));  // an earlier owner of the id
    ASSERT_TRUE(MakeStamped(objects, name(1), StampOf(sleepers[1])));      // the live process's own
    ASSERT_TRUE(MakeStamped(objects, name(2), 0));                         // no stamp: cannot tell
    EXPECT_EQ(RunChild({"sweep", GetParam()}), 0);
    EXPECT_FALSE(Exists(name(0)));
    EXPECT_TRUE(Exists(name(1)));
    EXPECT_TRUE(Exists(name(2)));
    for (pid_t pid : sleepers) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

struct Precreated {
    const char* mode;
    int exitCode;  // 0: the instance stayed out, 1: it joined
};

// A block that others could open is not this process's: the instance does not join it and
// still processes. One that only the owner can open is joined.
TEST_P(BlockCreation, RefusesABlockOthersCanOpen) {
    for (const Precreated& c : {Precreated{"0666", 0}, Precreated{"0600", 1}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(RunChild({"precreate", GetParam(), c.mode}), c.exitCode);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockCreation, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
