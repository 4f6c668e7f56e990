// Stand-in for the instance interface and the process-wide registries until they land.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"
#include "plugin/Options.h"
#include "plugin/StripMixStandIn.h"
#include "plugin/StripStandIn.h"

namespace chstrip {

class Instance {
public:
    virtual ~Instance() = default;
    virtual float Param(int index) = 0;
    virtual void BeginEdit(int index) = 0;
    virtual void SetParam(int index, float value) = 0;
    virtual void EndEdit(int index) = 0;
    virtual Strip& GetStrip() = 0;
    virtual Options GetOptions() = 0;
    virtual void SetOptions(const Options& options) = 0;
    virtual std::string TrackName() { return std::string(); }
    virtual uint32_t TrackColour() { return 0; }
    virtual std::string InstValue(const char* key, const char* def) = 0;
    virtual std::vector<pc::PluginRef> PluginList(bool rescan) = 0;
    virtual std::string LoadPluginInto(int slot, const pc::PluginRef& ref) { return "Plug-ins cannot be loaded here"; }
    virtual void OpenPluginWindow(int slot) = 0;
    virtual void PluginsChanged() {}
    virtual void SetInstValue(const char* key, const std::string& value) = 0;
    virtual int MixSlot() = 0;
    virtual int MixMode() { return (int)std::strtol(InstValue("ui.mix.mode", "0").c_str(), nullptr, 10); }
    virtual mix::StripMix& Mix() = 0;
};

// The process-wide list, built on the first Get(). Get() takes no lock, so code that touches the
// list locks the mutex itself; being recursive, it may be locked again by the thread that holds
// it. The pointers are not owned.
struct Session {
    std::recursive_mutex mutex;
    std::vector<Instance*> instances;
    static Session& Get() {
        static Session s;
        return s;
    }
};

// Counts the holders of each slot. Every take needs one give, with the slot that was returned
// rather than the one wished for.
struct VarSlots {
    static constexpr int kSlots = 48;
    std::mutex mutex;
    int32_t count[kSlots] = {};
    static VarSlots& Get() {
        static VarSlots v;
        return v;
    }
    // Caller holds the mutex.
    int TakeLocked(int wished) {
        int slot = -1;
        // With slots 0 and 1 held, a wish for 1 falls through to the search and gets 2.
        if (wished >= 0 && wished < kSlots && count[wished] == 0) slot = wished;
        for (int i = 0; slot < 0 && i < kSlots; ++i)
            if (count[i] == 0) slot = i;
        // No slot is free, so the least used one is shared. The strict comparison keeps the lowest
        // on a tie: with all counts at 1, slot 0 goes to 2.
        if (slot < 0) {
            slot = 0;
            for (int i = 1; i < kSlots; ++i)
                if (count[i] < count[slot]) slot = i;
        }
        ++count[slot];
        return slot;
    }
    // Caller holds the mutex.
    void GiveLocked(int slot) {
        // A slot out of range or without holders is ignored, so a count never drops below zero.
        if (slot >= 0 && slot < kSlots && count[slot] > 0) --count[slot];
    }
};

}  // namespace chstrip
