// How the editor and the mixer view reach one plug-in instance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Options.h"
#include "host/HostedPlugin.h"

namespace chstrip {

class Strip;
namespace mix {
class StripMix;
}

class Instance {
  public:
    virtual ~Instance() = default;

    virtual float Param(int index) = 0;
    virtual void BeginEdit(int index) = 0;
    virtual void SetParam(int index, float value) = 0;
    virtual void EndEdit(int index) = 0;
    virtual Strip& GetStrip() = 0;
    virtual Options GetOptions() = 0;
    virtual void SetOptions(const Options& options) = 0;
    virtual std::string TrackName() { return std::string(); }
    virtual uint32_t TrackColour() { return 0; }
    virtual std::string InstValue(const char* key, const char* def) = 0;
    virtual std::vector<pc::PluginRef> PluginList(bool rescan) = 0;
    // Loads into the rack of GetStrip(); empty on success, else the text the editor shows.
    virtual std::string LoadPluginInto(int slot, const pc::PluginRef& ref);
    virtual void OpenPluginWindow(int slot) = 0;
    virtual void PluginsChanged() {}
    virtual void SetInstValue(const char* key, const std::string& value) = 0;
    virtual int MixSlot() = 0;
    // "ui.mix.mode" as stored; callers clamp.
    virtual int MixMode();
    virtual mix::StripMix& Mix() = 0;
    // Main thread: the work this instance asked its host's main thread for, if it asked.
    virtual void ServeWanted() {}
};

// Title of a hosted plug-in's window: its name, then the track in parentheses when known.
std::string PluginWindowTitle(const std::string& pluginName, const std::string& trackName);

}  // namespace chstrip
