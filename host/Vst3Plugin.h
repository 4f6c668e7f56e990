// A VST3 effect hosted in a rack slot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"
#include "host/Loaders.h"
#include "host/Vst3Host.h"

namespace pc {

namespace vst3 {
// Wraps one VST3 effect behind the HostedPlugin interface, so a rack slot can drive it without
// knowing the format. The effect is reached through raw interface pointers and calls back through
// two interface objects embedded here. Bus buffers, parameter changes, events and the process
// context are members, so they persist from one block to the next.
class DirectProvider;
}

class Vst3Plugin : public HostedPlugin {
  public:
    Vst3Plugin();
    ~Vst3Plugin() override;
    // A copy would duplicate the raw interface pointers, and the embedded handler and frame are
    // known to the plug-in by address.
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    bool Init(const PluginRef& ref, std::string& error);
    bool Prepare(double sampleRate, int maxBlock, int channels) override;
    int Latency() const override;
    bool GetState(std::vector<uint8_t>& out) override;
    bool SetState(const std::vector<uint8_t>& in) override;
    // Hands over editor edits held back while the audio thread was stalled.
    void Idle() override;
    bool HasEditor() override;
    bool OpenEditor(void* parent, int& width, int& height) override;
    void CloseEditor() override;
    void Process(float** channels, int channelCount, int frames, const Transport& transport) override;

    // IComponentHandler, embedded: counts no references.
    struct Handler {
        struct Vtbl {
            // Must stay first: every VST3 interface table begins with the three FUnknown entries.
            v3_funknown unknown;
            v3_component_handler handler;
        };
        vst3::Slot<Vtbl, Vst3Plugin> slot;
        // A VST3 interface pointer is the address of a pointer to its table, so the table pointer
        // must come first in the slot.
        v3_component_handler** Ptr() { return reinterpret_cast<v3_component_handler**>(&slot); }
    };
    // IPlugFrame, embedded: counts no references.
    struct Frame {
        struct Vtbl {
            v3_funknown unknown;
            v3_plugin_frame frame;
        };
        vst3::Slot<Vtbl, Vst3Plugin> slot;
        v3_plugin_frame** Ptr() { return reinterpret_cast<v3_plugin_frame**>(&slot); }
    };

    // Declared before the other members and so destroyed after them.
    std::shared_ptr<vst3::Module> module;
    vst3::DirectProvider* provider = nullptr;
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_plugin_view** view = nullptr;
    Handler handler;
    Frame frame;
    std::vector<v3_audio_bus_buffers> inBuses, outBuses;
    // Channel pointers by bus, the arrays a bus struct refers to; resizing one can leave that
    // struct dangling.
    std::vector<std::vector<float*>> inPointers, outPointers;
    // Samples by bus, channel and frame.
    std::vector<std::vector<std::vector<float>>> inStorage, outStorage;
    vst3::ParameterChanges inChanges, outChanges;
    vst3::ParameterChangeTransfer transfer;
    vst3::EventList inEvents{50};
    v3_process_context context{};
    double sampleRate = 44100.0;
    int32_t maxBlock = 512;
    bool active = false;

  private:
    void Deactivate();
    void BuildBuses(int32_t direction, std::vector<v3_audio_bus_buffers>& buses,
                    std::vector<std::vector<float*>>& pointers,
                    std::vector<std::vector<std::vector<float>>>& storage);
};

// The process-wide host application, created on first use; the VST3
// discovery calls it before it opens modules.
v3_funknown** Vst3HostContext();

}  // namespace pc
