// Stand-in for the mix-bus participant until plugin/mix/StripMix.h lands: holds no records,
// stays in strip mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace chstrip {
namespace mix {

// Offers the mix-bus calls with bodies that do nothing: no claim succeeds, and the audio and tick
// calls leave their buffers and the instance access untouched. The atomics keep their initial
// values unless a caller stores into them.
struct Access {
    virtual ~Access() = default;
    virtual float Param(int index) = 0;
    virtual void SetParam(int index, float value) = 0;
    virtual std::string Value(const char* key, const char* def) = 0;
    virtual void SetValue(const char* key, const std::string& value) = 0;
};

struct StripMix {
    std::atomic<int32_t> slot{-1};
    std::atomic<int32_t> mode{0};
    std::atomic<float> nonlinear{50.0f};
    std::atomic<float> crosstalk{-70.0f};
    std::atomic<float> summing{1.0f};

    bool Claim() { return false; }
    void Prepare(double sampleRate) {}
    void Tick(float dt, Access& inst, const std::string& name, uint32_t colour) {}
    void PublishStrip(const float* left, const float* right, int n, int64_t hostFrame) {}
    void ProcessBus(float* left, float* right, int n, int64_t hostFrame, float fader, float mute,
                    float bypass) {}
    // Relaxed: the number alone is read, and it orders no other data between threads. It is -1
    // while nothing was stored.
    int Slot() const { return slot.load(std::memory_order_relaxed); }
};

}  // namespace mix
}  // namespace chstrip
