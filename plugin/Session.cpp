/*
 * Holds the state that instances in one process share: the list of live instances with their
 * serial numbers, the use counts of the slots, and the last plug-in scan. Each is a function-local
 * static with its own mutex, created at first use. The instance mutex is recursive because an
 * instance called under it may come back into the session.
 */
#include "plugin/Session.h"

#include <algorithm>

#include "plugin/Instance.h"

namespace chstrip {

Session& Session::Get() {
    static Session s;
    return s;
}

void Session::Register(Instance* inst) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (std::find(instances.begin(), instances.end(), inst) == instances.end()) {
        instances.push_back(inst);
        // Pushed and erased together with `instances`, so one index fits both. The increment comes
        // first: serials start at 1, leaving 0 for "not listed".
        serials_.push_back(++lastSerial_);
    }
}

void Session::Unregister(Instance* inst) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Backwards, so an erase moves only entries already visited.
    for (size_t i = instances.size(); i-- > 0;)
        if (instances[i] == inst) {
            instances.erase(instances.begin() + (long)i);
            serials_.erase(serials_.begin() + (long)i);
        }
}

uint64_t Session::Serial(Instance* inst) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (size_t i = 0; i < instances.size(); ++i)
        if (instances[i] == inst) return serials_[i];
    return 0;
}

void Session::ServeWanted() {
    // What a host does while it is told (a restart, an edit) may call into an instance again.
    static thread_local bool serving = false;
    // `serving` is tested first, so a nested call leaves the flag raised for a later one. The
    // exchange clears it before any instance is called, so a wish raised meanwhile is not lost.
    if (serving || !serveWanted.exchange(false)) return;
    serving = true;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // A copy: an instance's host may add or remove instances while it is told.
        const std::vector<Instance*> now = instances;
        // The pointer is only compared until it is found listed, as an earlier call in this loop
        // may have removed it.
        for (Instance* inst : now)
            if (std::find(instances.begin(), instances.end(), inst) != instances.end()) inst->ServeWanted();
    }
    serving = false;
}

std::vector<Instance*> Session::Snapshot() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return instances;
}

VarSlots& VarSlots::Get() {
    static VarSlots v;
    return v;
}

int VarSlots::TakeLocked(int wished) {
    int slot = -1;
    // A wish counts only while its slot is free; otherwise the lowest free slot is taken.
    if (wished >= 0 && wished < kSlots && count[wished] == 0) slot = wished;
    for (int i = 0; slot < 0 && i < kSlots; ++i)
        if (count[i] == 0) slot = i;
    if (slot < 0) {
        // All taken: share the least used one.
        slot = 0;
        // Strictly less, so the lowest index wins a tie: counts 2, 1, 1 give slot 1.
        for (int i = 1; i < kSlots; ++i)
            if (count[i] < count[slot]) slot = i;
    }
    ++count[slot];
    return slot;
}

void VarSlots::GiveLocked(int slot) {
    // An index outside the table, such as -1 for none held, is ignored, and a count does not go
    // below zero.
    if (slot >= 0 && slot < kSlots && count[slot] > 0) --count[slot];
}

int VarSlots::Take(int wished) {
    std::lock_guard<std::mutex> lock(mutex);
    return TakeLocked(wished);
}

void VarSlots::Give(int slot) {
    std::lock_guard<std::mutex> lock(mutex);
    GiveLocked(slot);
}

int VarSlots::Replace(int held, int wished) {
    std::lock_guard<std::mutex> lock(mutex);
    // Given back first, so a sole holder of slot 5 that wishes for 5 gets it again.
    GiveLocked(held);
    return TakeLocked(wished);
}

int VarSlots::Count(int slot) {
    std::lock_guard<std::mutex> lock(mutex);
    return slot >= 0 && slot < kSlots ? count[slot] : 0;
}

std::vector<pc::PluginRef> CachedPluginList(bool rescan,
                                            const std::function<std::vector<pc::PluginRef>()>& scan) {
    static std::mutex mutex;
    static std::vector<pc::PluginRef> cache;
    static bool scanned = false;
    std::lock_guard<std::mutex> lock(mutex);
    // The scan runs under the lock, so other callers wait for its result. An empty result counts
    // as scanned too.
    if ((rescan || !scanned) && scan) {
        cache = scan();
        scanned = true;
    }
    return cache;
}

}  // namespace chstrip
