// The strip's two slots for hosted effects, their audio buffers, the latency
// they add, and their saved form ("plug.rack").
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace pc {

class PlugRack {
  public:
    static constexpr int kNumSlots = 2;
    static constexpr int kBlock = 64;         // hosted plug-ins always run in 64-frame blocks
    static constexpr int kMaxDelay = 262143;  // per-slot delay cap in samples
    static constexpr int kMaxBypassRing = 262145;

    struct Slot {
        std::shared_ptr<HostedPlugin> plugin;
        PluginRef ref;
        std::atomic<bool> bypass{false};
        std::string error;
        std::vector<uint8_t> state;  // kept for a slot whose load failed
        // Last state bytes known good for the loaded plug-in (given at load or
        // last read); saved when the plug-in cannot report its state.
        mutable std::vector<uint8_t> lastState;
    };

    struct SlotBuffers {
        std::vector<float> inL, inR;
        std::vector<float> outL, outR;
        std::vector<float> dryL, dryR;
        std::vector<float> bypL, bypR;
        int fifoPos = 0;
        int dryPos = 0;
        int delay = 0;
        int dryMask = 0;
        int bypPos = 0;
        Transport transport;
    };

    struct SlotInfo {
        int format = 0;
        std::string path, id, name, vendor, category;
        bool loaded = false;
        bool bypassed = false;
        std::string error;
    };

    using Loader =
        std::function<LoadResult(const PluginRef& ref, double sampleRate, int maxBlock, int channels)>;

    Loader loader;
    std::function<void(int slot)> onSlotChange;
    // Asks the owner, from any thread and without blocking, for a main-thread call that idles
    // the slots' plug-ins and takes up a latency change. Set before the first load.
    std::function<void()> onIdleWanted;
    // Told, from any thread and without blocking, that a slot's plug-in changed its own settings
    // after its load. Set before the first load.
    std::function<void()> onEdited;
    std::array<Slot, kNumSlots> slots;
    std::mutex mutex;
    bool lockTaken = false;
    double sampleRate = 48000.0;
    std::array<SlotBuffers, kNumSlots> buffers;
    std::atomic<bool> buffersDirty{true};
    std::atomic<int> totalLatency{0};
    std::atomic<bool> latencyChanged{false};

    PlugRack() = default;
    ~PlugRack();
    PlugRack(const PlugRack&) = delete;
    PlugRack& operator=(const PlugRack&) = delete;

    // Empty on success, else the text shown to the user. state may be null.
    std::string Load(int slot, const PluginRef& ref, const std::vector<uint8_t>* state, bool bypass);
    void Clear(int slot);
    SlotInfo Info(int slot) const;
    std::string Save() const;
    void Restore(const std::string& text);

    // Both need the caller to hold mutex.
    void ResetBuffers();
    void UpdateLatency();

    // The strip's preparation of its slots: locks mutex, prepares each loaded
    // plug-in at the new rate, rebuilds the buffers and the latency.
    void Prepare(double rate);

    bool Occupied(int slot) const;

    static void PutStr(std::vector<uint8_t>& out, const std::string& s);

  private:
    void WantIdle();
    // With a refusal text the loader is not called: the slot keeps the record and shows the text.
    std::string LoadInto(int slot, const PluginRef& ref, std::vector<uint8_t> given, bool bypass,
                         const char* refusal);
    void ClearSlot(int slot, bool moveUp);
};

using SlotBuffers = PlugRack::SlotBuffers;

}  // namespace pc
