// Process-wide registries: the live instances, the analog-variance slots and
// the cached list of installed plug-ins.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "host/HostedPlugin.h"

namespace chstrip {

class Instance;

class Session {
  public:
    static Session& Get();

    // Recursive: the editor holds it for a whole tick and may re-enter.
    std::recursive_mutex mutex;
    std::vector<Instance*> instances;  // in registration order

    // Each takes the mutex.
    void Register(Instance* inst);    // appended unless already listed
    void Unregister(Instance* inst);  // every entry equal to it
    std::vector<Instance*> Snapshot();
    // The number the instance got when it was registered, 0 when it is not listed. Never
    // given twice in a process, so a new instance at a freed address is told apart.
    uint64_t Serial(Instance* inst);

    // Raised (any thread) when an instance wants a call on its host's main thread. A host calls
    // into one instance there, or one instance's editor idles: every instance is served then,
    // as a host may make no call into the one that waits.
    std::atomic<bool> serveWanted{false};
    // Main thread: ServeWanted of every listed instance, when one wants it.
    void ServeWanted();

  private:
    std::vector<uint64_t> serials_;  // beside `instances`, entry for entry
    uint64_t lastSerial_ = 0;
};

class VarSlots {
  public:
    static constexpr int kSlots = 48;
    static VarSlots& Get();

    std::mutex mutex;
    int32_t count[kSlots] = {};

    // Each takes the mutex.
    int Take(int wished);
    void Give(int slot);
    // Gives back `held` and takes a slot for `wished` in one step.
    int Replace(int held, int wished);
    int Count(int slot);

    // The algorithms alone, for callers that already hold the mutex.
    int TakeLocked(int wished);
    void GiveLocked(int slot);
};

// The installed plug-ins, scanned once per process (or again on request) with `scan`.
std::vector<pc::PluginRef> CachedPluginList(bool rescan,
                                            const std::function<std::vector<pc::PluginRef>()>& scan);

}  // namespace chstrip
