// The plug-in object the framework creates per instance, in both deliverables.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DistrhoPlugin.hpp"
#include "common/Identity.h"
#include "common/Options.h"
#include "common/Params.h"
#include "host/PlugRack.h"
#include "plugin/HostLink.h"
#include "plugin/Instance.h"
#include "plugin/OutsideEdits.h"
#include "plugin/SavedState.h"
#include "plugin/Session.h"
#include "plugin/mix/StripMix.h"

#include "dsp/Strip.h"
#include "host/PluginWindow.h"

START_NAMESPACE_DISTRHO

class ChannelStripPlugin : public Plugin, public chstrip::Instance {
  public:
    static constexpr uint32_t kChunk = 256;

    ChannelStripPlugin();
    ~ChannelStripPlugin() override;

    // chstrip::Instance
    float Param(int index) override;
    void BeginEdit(int index) override;
    void SetParam(int index, float value) override;
    void EndEdit(int index) override;
    chstrip::Strip& GetStrip() override { return strip; }
    chstrip::Options GetOptions() override;
    void SetOptions(const chstrip::Options& options) override;
    std::string InstValue(const char* key, const char* def) override;
    std::vector<pc::PluginRef> PluginList(bool rescan) override;
    void OpenPluginWindow(int slot) override;
    void SetInstValue(const char* key, const std::string& value) override;
    int MixSlot() override { return stripMix.Slot(); }
    chstrip::mix::StripMix& Mix() override { return stripMix; }
    void PluginsChanged() override;
    void ServeWanted() override;

    // The editor link: set by the open editor under the session mutex.
    chstrip::Instance* editor = nullptr;
    uintptr_t editorWindow = 0;

    // The open editor's writes into the live parameter, without telling anyone.
    void StoreParam(int index, float value);
    // The open editor's idle duties towards the hosted plug-ins (UI thread): polls their run
    // loop, idles both slots, takes up a latency change, deletes windows the user closed.
    void IdleHosted();
    // What the hosted plug-ins asked of the main thread, editor or not: idles both slots, takes
    // up a latency change, then tells the host what waits for it.
    void ServeHosted();

  protected:
    const char* getLabel() const override { return ZV_LABEL; }
    const char* getDescription() const override { return ZV_DESCRIPTION; }
    const char* getMaker() const override { return ZV_MAKER; }
    const char* getHomePage() const override { return ZV_HOME_PAGE; }
    const char* getLicense() const override { return ZV_LICENSE; }
    uint32_t getVersion() const override {
        return d_version(ZV_VERSION_MAJOR, ZV_VERSION_MINOR, ZV_VERSION_PATCH);
    }
    int64_t getUniqueId() const override {
        constexpr const char code[] = ZV_STRINGIFY(ZV_PLUGIN_CODE);
        static_assert(sizeof code == 5, "a four-character code");
        return d_cconst(code[0], code[1], code[2], code[3]);
    }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override;
    void initParameter(uint32_t index, Parameter& parameter) override;
    void initPortGroup(uint32_t groupId, PortGroup& portGroup) override;
    void initState(uint32_t index, State& state) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;

    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;

  private:
    void CloseWindow(int slot);
    // The latency the host is told: the strip's in strip mode, none on a bus.
    uint32_t HostLatency() const;
    // The same from the main thread: what the strip takes up at its next block.
    uint32_t HostLatencyNow() const;
    // The latency the strip runs with now, for the host (activation and blocks).
    void ReportLatency(uint32_t latency);
    chstrip::StateAccess StateLinks() const;
    void StoreLive(int index, float value);
    // Tells the host of the edits made on another instance's word (end of run).
    void TellBlockEdits();
    // Main thread: hands the format layer the latency, the edits it tells on this thread and
    // lets it tell the host what waits.
    void TellHostNow();
    // The saved state changed outside the parameters: the host marks its project modified.
    // Any thread.
    void MarkDirty();
    // The same from within run, which calls no host function (whatever thread runs it).
    void MarkDirtyLater();
    // Asks the host for a main-thread call soon. Any thread.
    void WantMainThread();
    friend struct MixAccess;

    uint32_t reportedLatency = 0;
    std::array<std::atomic<float>, chstrip::kNumParams> liveParams;
    // Raised after every store into liveParams, so run copies the values only when one moved.
    std::atomic<uint32_t> liveVersion{0};
    uint32_t runVersion = 0;
    bool runHasParams = false;
    std::array<float, chstrip::kNumParams> runParams{};
    chstrip::mix::StripMix stripMix;
    uint32_t mixTickFrames = 0;
    chstrip::Strip strip;
    mutable std::mutex stateMutex;
    chstrip::SavedState saved;
    chstrip::SpareValues spareValues{chstrip::mix::kExchangeValues, std::size(chstrip::mix::kExchangeValues),
                                     chstrip::mix::kExchangeValueRoom};
    chstrip::Options audioOptions;
    std::atomic<int32_t> optionsVersion{0};
    int32_t optionsTaken = -1;
    int32_t varSlot = -1;
    std::unique_ptr<pc::PluginWindow> windows[2];
    // The format layer's way to the host's main thread, when it has one.
    chstrip::HostLink* hostLink = nullptr;
    // Edits the host has still to hear of: the mix exchange's commands, and another instance's
    // editor's gestures and values while this instance's own editor is closed.
    chstrip::OutsideEdits outsideEdits;
    // Where the host hears them on its main thread (VST3), the values the framework is still to
    // take as the ones its controller reads (its parameter change request, in a block).
    chstrip::OutsideEdits controllerValues;
    void MarkOutside(int index, int edit);
    alignas(64) float chunk[2][kChunk] = {};

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChannelStripPlugin)
};

END_NAMESPACE_DISTRHO
