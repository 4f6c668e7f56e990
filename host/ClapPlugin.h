// A CLAP effect hosted in a rack slot.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clap/audio-buffer.h"
#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/host.h"
#include "clap/plugin.h"
#include "host/ClapExt.h"
#include "host/HostedPlugin.h"
#include "host/Loaders.h"

namespace pc {

// One opened CLAP file, shared by path while anyone holds it.
struct ClapLibrary {
    const clap_plugin_entry_t* entry = nullptr;  // null when init did not succeed
    void* handle = nullptr;
    ~ClapLibrary();
    static std::shared_ptr<ClapLibrary> Open(const std::string& path, std::string& error);
};

class ClapPlugin : public HostedPlugin {
  public:
    ClapPlugin();
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    bool Prepare(double sampleRate, int maxBlock, int channels) override;
    int Latency() const override;
    bool GetState(std::vector<uint8_t>& out) override;
    bool SetState(const std::vector<uint8_t>& in) override;
    void Idle() override;
    bool HasEditor() override;
    bool OpenEditor(void* parent, int& width, int& height) override;
    void CloseEditor() override;
    void Process(float** channels, int channelCount, int frames, const Transport& transport) override;

    static const void* GetHostExtension(const clap_host_t* host, const char* id);

    // Host-side bookkeeping, reachable from the static host callbacks.
    std::shared_ptr<ClapLibrary> library;
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_audio_ports_t* extAudioPorts = nullptr;
    const clap_plugin_latency_t* extLatency = nullptr;
    const clap_plugin_state_t* extState = nullptr;
    const clap_plugin_gui_t* extGui = nullptr;
    const clap_plugin_timer_support_t* extTimer = nullptr;
    const clap_plugin_posix_fd_support_t* extPosixFd = nullptr;
    bool timerLooked = false;
    bool posixFdLooked = false;
    std::map<uint32_t, int32_t> timerTable;  // plug-in timer id -> run-loop id
    std::map<int32_t, int32_t> fdTable;      // fd -> run-loop id
    uint32_t nextTimerId = 1;
    std::vector<clap_audio_buffer_t> inBuffers, outBuffers;
    std::vector<std::vector<std::vector<float>>> inStorage, outStorage;
    std::vector<std::vector<float*>> inPointers, outPointers;
    clap_input_events_t inEvents{};
    clap_output_events_t outEvents{};
    double sampleRate = 44100.0;
    int32_t maxFrames = 512;
    int64_t steadyTime = 0;
    bool activated = false;
    bool processing = false;
    bool editorCreated = false;
    std::atomic<bool> callbackRequested{false};
    std::atomic<bool> latencyChanged{false};
    std::atomic<bool> restartRequested{false};
    // The latency the plug-in reported on the main thread at its last activation or change.
    std::atomic<int> latencyNow{0};
    // Held by Process while it runs and by a restart from Idle: the audio
    // side only tries it, so a restart skips at most one block.
    std::atomic<bool> busy{false};

    void SetupPorts(bool input, std::vector<clap_audio_buffer_t>& buffers,
                    std::vector<std::vector<std::vector<float>>>& storage,
                    std::vector<std::vector<float*>>& pointers);
    bool Activate();
    void Deactivate();
    // Main thread, while activated.
    void ReadLatency();
};

}  // namespace pc
