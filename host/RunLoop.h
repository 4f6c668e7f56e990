// Timers and watched descriptors for hosted editors, served from the strip
// editor's idle callback: the strip has no event loop of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace pc {

struct RunLoopHooks {
    int (*addTimer)(unsigned milliseconds, std::function<void()> callback) = nullptr;
    void (*removeTimer)(int id) = nullptr;
    int (*addFd)(int fd, std::function<void()> callback) = nullptr;
    void (*removeFd)(int id) = nullptr;

    // Users rely on the hooks only when all four are set.
    bool Installed() const { return addTimer && removeTimer && addFd && removeFd; }
};

// The process-wide hook record.
RunLoopHooks& RunLoop();

class PolledRunLoop {
  public:
    struct Timer {
        std::chrono::nanoseconds interval{0};
        std::chrono::steady_clock::time_point nextDue{};
        std::function<void()> callback;
    };
    struct Fd {
        int32_t fd = -1;
        std::function<void()> callback;
    };

    static PolledRunLoop& Get();
    // Sets the hooks to this loop when any of them is empty.
    static void Install();
    // One pass; never blocks.
    static void Poll();

    int AddTimer(unsigned milliseconds, std::function<void()> callback);
    void RemoveTimer(int id);
    int AddFd(int fd, std::function<void()> callback);
    void RemoveFd(int id);
    void PollOnce();

    std::map<int, Timer> timers;
    std::map<int, Fd> fds;
    int32_t nextId = 0;
};

}  // namespace pc
