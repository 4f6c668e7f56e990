// Stand-in for the mix-bus participant until it lands: holds no records, strip mode only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace chstrip {
namespace mix {

class StripMix {
public:
    using ParamGet = std::function<float(int index)>;
    using ParamSet = std::function<void(int index, float value)>;
    using ValueGet = std::function<std::string(const char* key, const char* def)>;
    using ValueSet = std::function<void(const char* key, const std::string& value)>;

    int32_t slot = -1;
    std::atomic<int32_t> mode{0};
    std::atomic<float> nonlinear{50.0f};
    std::atomic<float> crosstalk{-70.0f};
    std::atomic<float> summing{1.0f};

    void ClaimStrip() {}
    void Prepare(double sampleRate) {}
    void Tick(float dt, const ParamGet&, const ParamSet&, const ValueGet&, const ValueSet&,
              const std::string& name, uint32_t colour) {}
    void PublishStrip(const float* left, const float* right, int frames, int64_t hostFrame) {}
    void ProcessBus(float* left, float* right, int frames, int64_t hostFrame, float fader, float mute,
                    float bypass) {}
    void ReleaseRecords() {}
};

}  // namespace mix
}  // namespace chstrip
