// The plug-in object as the framework makes it for a host, and an editor link that does nothing,
// for the shell tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DistrhoPluginInternal.hpp"
#include "plugin/ChannelStripPlugin.h"
#include "plugin/Instance.h"

namespace zvtest {

// The framework's exporter of the plug-in at blocks of 512 frames and 48 kHz: the globals it
// reads on the way are set for the call and cleared after. A host that can take value-change
// requests passes `request` (called with `callbacks`).
inline std::unique_ptr<DISTRHO::PluginExporter> Export(
    bool dummy = false, void* callbacks = nullptr,
    DISTRHO::requestParameterValueChangeFunc request = nullptr) {
    DISTRHO::d_nextBufferSize = 512;
    DISTRHO::d_nextSampleRate = 48000.0;
    DISTRHO::d_nextCanRequestParameterValueChanges = request != nullptr;
    DISTRHO::d_nextPluginIsDummy = dummy;
    auto exporter = std::make_unique<DISTRHO::PluginExporter>(callbacks, nullptr, request, nullptr);
    DISTRHO::d_nextBufferSize = 0;
    DISTRHO::d_nextSampleRate = 0.0;
    DISTRHO::d_nextCanRequestParameterValueChanges = false;
    DISTRHO::d_nextPluginIsDummy = false;
    return exporter;
}

// Our plug-in inside an exporter.
inline DISTRHO::ChannelStripPlugin* PluginOf(DISTRHO::PluginExporter& exporter) {
    return dynamic_cast<DISTRHO::ChannelStripPlugin*>(
        static_cast<DISTRHO::Plugin*>(exporter.getInstancePointer()));
}

// An editor link with no strip, values or plug-ins of its own; tests override what they watch.
struct NullEditor : chstrip::Instance {
    float Param(int) override { return 0; }
    void BeginEdit(int) override {}
    void SetParam(int, float) override {}
    void EndEdit(int) override {}
    chstrip::Strip& GetStrip() override { std::abort(); }
    chstrip::Options GetOptions() override { return {}; }
    void SetOptions(const chstrip::Options&) override {}
    std::string InstValue(const char*, const char* def) override { return def; }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    void OpenPluginWindow(int) override {}
    void SetInstValue(const char*, const std::string&) override {}
    int MixSlot() override { return -1; }
    chstrip::mix::StripMix& Mix() override { std::abort(); }
};

}  // namespace zvtest
