/*
 * Keeps timers and watched descriptors in two maps and runs their callbacks from Poll, on the
 * thread that calls it. Install points the process-wide hooks at small functions that forward to
 * the single PolledRunLoop, so code using the hooks need not know which loop serves it. Timers and
 * descriptors share one id counter that starts at 1, which leaves 0 free to mean no registration.
 */
#include "host/RunLoop.h"

#include <poll.h>

#include <vector>

namespace pc {

RunLoopHooks& RunLoop() {
    static RunLoopHooks hooks;
    return hooks;
}

PolledRunLoop& PolledRunLoop::Get() {
    static PolledRunLoop loop;
    return loop;
}

namespace {
int HookAddTimer(unsigned ms, std::function<void()> cb) {
    return PolledRunLoop::Get().AddTimer(ms, std::move(cb));
}
void HookRemoveTimer(int id) { PolledRunLoop::Get().RemoveTimer(id); }
int HookAddFd(int fd, std::function<void()> cb) { return PolledRunLoop::Get().AddFd(fd, std::move(cb)); }
void HookRemoveFd(int id) { PolledRunLoop::Get().RemoveFd(id); }
}  // namespace

void PolledRunLoop::Install() {
    RunLoopHooks& h = RunLoop();
    // A complete set of hooks stays as it is; a partial one is replaced as a whole, so the four
    // belong to the same loop.
    if (h.Installed()) return;
    h.addTimer = HookAddTimer;
    h.removeTimer = HookRemoveTimer;
    h.addFd = HookAddFd;
    h.removeFd = HookRemoveFd;
}

void PolledRunLoop::Poll() { Get().PollOnce(); }

int PolledRunLoop::AddTimer(unsigned milliseconds, std::function<void()> callback) {
    Timer t;
    t.interval = std::chrono::milliseconds(milliseconds == 0 ? 1 : milliseconds);
    t.nextDue = std::chrono::steady_clock::now() + t.interval;
    t.callback = std::move(callback);
    const int id = ++nextId;
    timers[id] = std::move(t);
    return id;
}

void PolledRunLoop::RemoveTimer(int id) { timers.erase(id); }

int PolledRunLoop::AddFd(int fd, std::function<void()> callback) {
    const int id = ++nextId;
    fds[id] = Fd{fd, std::move(callback)};
    return id;
}

void PolledRunLoop::RemoveFd(int id) { fds.erase(id); }

void PolledRunLoop::PollOnce() {
    const auto now = std::chrono::steady_clock::now();
    if (!timers.empty()) {
        // Due ids are collected first, because a callback may add or remove timers while this pass
        // runs.
        std::vector<int> due;
        for (const auto& [id, t] : timers)
            if (now >= t.nextDue) due.push_back(id);
        for (int id : due) {
            auto it = timers.find(id);
            if (it == timers.end()) continue;  // removed by an earlier callback
            // Missed periods are not caught up: at most one call per pass.
            it->second.nextDue = now + it->second.interval;
            auto cb = it->second.callback;  // the callback may erase its own entry
            if (cb) cb();
        }
    }
    if (fds.empty()) return;
    std::vector<pollfd> pfds;
    std::vector<int> ids;
    pfds.reserve(fds.size());
    ids.reserve(fds.size());
    for (const auto& [id, f] : fds) {
        pfds.push_back(pollfd{f.fd, POLLIN, 0});
        ids.push_back(id);
    }
    const int ready = ::poll(pfds.data(), pfds.size(), 0);
    // Zero means nothing is ready, and a failed poll is treated the same way.
    if (ready <= 0) return;
    for (size_t i = 0; i < pfds.size(); ++i) {
        if (!(pfds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        auto it = fds.find(ids[i]);
        // An earlier callback in this pass may have removed this descriptor.
        if (it == fds.end()) continue;
        auto cb = it->second.callback;
        if (cb) cb();
    }
}

}  // namespace pc
