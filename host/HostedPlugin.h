// The abstract hosted effect that the rack's two slots hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {

struct PluginRef {
    int format = 0;  // 0 VST3, 1 CLAP, 2 AU
    std::string path;
    std::string id;
    std::string name;
    std::string vendor;
    std::string category;
};

struct Transport {
    double tempo = 120.0;
    double ppqPosition = 0.0;
    int64_t samplePosition = 0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool playing = false;
};

class HostedPlugin {
  public:
    std::function<void(int width, int height)> onResize;
    std::function<void()> onLatencyChanged;
    // Called from any thread when the plug-in has work waiting for Idle on the main thread.
    std::function<void()> onIdleWanted;
    // Called from any thread when the plug-in changed its own settings (an edit in its window,
    // its own word that its state changed): what is saved of it changed.
    std::function<void()> onEdited;
    PluginRef info;

    virtual ~HostedPlugin() = default;
    virtual bool Prepare(double sampleRate, int maxBlock, int channels) = 0;
    virtual int Latency() const = 0;
    virtual bool GetState(std::vector<uint8_t>& out) = 0;
    virtual bool SetState(const std::vector<uint8_t>& in) = 0;
    virtual void Idle() {}
    virtual bool HasEditor() = 0;
    virtual bool OpenEditor(void* parent, int& width, int& height) = 0;
    virtual void CloseEditor() = 0;
    virtual void Process(float** channels, int channelCount, int frames, const Transport& transport) = 0;
};

struct LoadResult {
    std::shared_ptr<HostedPlugin> plugin;
    std::string error;
};

LoadResult LoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

// Whether the calling thread is the hosted plug-ins' main thread: the one that loaded the
// deliverable.
bool IsMainThread();

}  // namespace pc
