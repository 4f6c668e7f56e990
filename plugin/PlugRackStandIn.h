// Stand-in for the two-slot rack and hosted plug-in windows until the real ones land.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace pc {

class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    bool CloseRequested() const { return false; }
    void ToFront() {}
    static std::unique_ptr<PluginWindow> Open(std::shared_ptr<HostedPlugin>, const std::string&, void*) {
        return nullptr;
    }
};

inline std::vector<PluginRef> ListInstalledPlugins() { return {}; }

// Until the loader lands every load fails with the rack's own text.
inline LoadResult StandInLoad(const PluginRef&, double, int, int) {
    return {nullptr, "Plug-ins cannot be loaded here"};
}

class PlugRack {
public:
    struct Slot {
        std::shared_ptr<HostedPlugin> plugin;
        PluginRef ref;
        std::atomic<bool> bypass{false};
        std::string error;
        std::vector<uint8_t> state;
    };
    struct SlotBuffers {
        Transport transport;
    };

    std::function<LoadResult(const PluginRef& ref, double sampleRate, int maxBlock, int channels)> loader;
    std::function<void(int slot)> onSlotChange;
    Slot slots[2];
    std::mutex mutex;
    bool lockTaken = false;
    double sampleRate = 48000.0;
    SlotBuffers buffers[2];
    std::atomic<bool> buffersDirty{false};
    std::atomic<int> totalLatency{0};
    std::atomic<bool> latencyChanged{false};

    // An empty rack: magic, version 1, two empty slot records.
    std::string Save() const { return "5250565a010000000000000000000000"; }
    void Restore(const std::string&) {
        for (int s = 0; s < 2; ++s)
            if (onSlotChange) onSlotChange(s);
    }
};

}  // namespace pc
