// Stand-in for the two-slot rack: the members the strip's audio path and
// preparation use, until the rack itself lands.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"

namespace pc {

// UpdateLatency drives the class: it reads each plug-in's latency, stores the slot delays,
// rebuilds the buffers if needed and publishes the sum in totalLatency.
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
        std::vector<float> inL, inR, outL, outR, dryL, dryR, bypL, bypR;
        int fifoPos = 0;
        int dryPos = 0;
        int delay = 0;
        int dryMask = 0;
        int bypPos = 0;
        Transport transport;
    };

    std::function<LoadResult(const PluginRef&, double, int, int)> loader;
    std::function<void(int)> onSlotChange;
    Slot slots[2];
    std::mutex mutex;
    bool lockTaken = false;
    double sampleRate = 48000.0;
    SlotBuffers buffers[2];
    // Starts true so that the first UpdateLatency builds the buffers even when both slots are
    // empty and no delay changes.
    std::atomic<bool> buffersDirty{true};
    std::atomic<int> totalLatency{0};
    std::atomic<bool> latencyChanged{false};

    // Caller holds mutex.
    void ResetBuffers() {
        for (int s = 0; s < 2; ++s) {
            SlotBuffers& b = buffers[s];
            b.inL.assign(64, 0.0f);
            b.inR.assign(64, 0.0f);
            b.outL.assign(64, 0.0f);
            b.outR.assign(64, 0.0f);
            // The dry ring is the smallest power of two above the delay, so size - 1 is a mask of
            // low bits: a delay of 164 gives 256 entries and mask 255.
            int size = 1;
            while (size <= b.delay) size <<= 1;
            b.dryL.assign(size, 0.0f);
            b.dryR.assign(size, 0.0f);
            b.dryMask = size - 1;
            // One entry for an empty slot, otherwise latency plus one, capped at 262145; a
            // negative latency counts as zero.
            int byp = 1;
            if (slots[s].plugin) {
                int l = slots[s].plugin->Latency();
                if (l < 0) l = 0;
                byp = l + 1 > 262145 ? 262145 : l + 1;
            }
            b.bypL.assign(byp, 0.0f);
            b.bypR.assign(byp, 0.0f);
            b.fifoPos = b.dryPos = b.bypPos = 0;
        }
        buffersDirty.store(false);
    }

    // Caller holds mutex.
    void UpdateLatency() {
        int total = 0;
        bool changed = false;
        for (int s = 0; s < 2; ++s) {
            // An empty slot adds nothing. A plug-in adds its latency plus one 64-frame block, up
            // to 262143: latency 0 gives 64, latency 100 gives 164.
            int d = 0;
            if (slots[s].plugin) {
                const int l = slots[s].plugin->Latency();
                d = l > 0 ? (l + 64 > 262143 ? 262143 : l + 64) : 64;
            }
            total += d;
            // The delay must be stored before ResetBuffers runs, which sizes the dry ring from it.
            if (d != buffers[s].delay) {
                buffers[s].delay = d;
                changed = true;
            }
        }
        // A rebuild zeroes the audio and positions of both slots, even if only one delay changed.
        if (changed || buffersDirty.load()) ResetBuffers();
        totalLatency.exchange(total);
    }
};

}  // namespace pc
