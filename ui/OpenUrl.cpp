/*
 * Starts helper programs without waiting for them and keeps their pids in one mutex-guarded list
 * until they are reaped. Each launch sweeps that list with non-blocking waits before it adds the
 * new child; ReapLaunched does the sweep alone. Opening a URL is a launch like any other, with its
 * result dropped.
 */
#include "ui/OpenUrl.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

extern char** environ;

namespace chstrip::ui {
namespace {

struct Children {
    std::mutex mutex;
    std::vector<pid_t> running;
};

Children& Launched() {
    static Children children;
    return children;
}

// The caller holds c.mutex. It asks for each pid by itself, because waitpid(-1) would also collect
// children the host started.
int ReapLocked(Children& c) {
    c.running.erase(std::remove_if(c.running.begin(), c.running.end(),
                                   [](pid_t pid) {
                                       int status = 0;
                                       // The result is 0 while the child still runs, so only then
                                       // does its pid stay in the list.
                                       const pid_t r = waitpid(pid, &status, WNOHANG);
                                       // Gone (reaped now, or by someone else): forget it.
                                       return r == pid || r < 0;
                                   }),
                    c.running.end());
    return (int)c.running.size();
}

}  // namespace

int LaunchDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t files;
    if (posix_spawn_file_actions_init(&files) != 0) return -1;
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // The child gets default signal handling and no blocked signals, whatever the host set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);

    // The sweep runs even after a failed spawn; only a child that really started is recorded.
    Children& c = Launched();
    std::lock_guard<std::mutex> lock(c.mutex);
    ReapLocked(c);
    if (rc != 0) return -1;
    c.running.push_back(pid);
    return (int)pid;
}

int ReapLaunched() {
    Children& c = Launched();
    std::lock_guard<std::mutex> lock(c.mutex);
    return ReapLocked(c);
}

void StartUrlOpener(const std::string& url) {
    if (url.empty() || url[0] == '-') return;
    LaunchDetached({"xdg-open", url});
}

}  // namespace chstrip::ui
