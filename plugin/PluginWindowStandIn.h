// Stand-in for the hosted editor windows until host/PluginWindow.h lands: no window opens.
#pragma once

#include <memory>
#include <string>

#include "host/HostedPlugin.h"

namespace pc {

class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    bool CloseRequested() const { return false; }
    void ToFront() {}
    static std::unique_ptr<PluginWindow> Open(std::shared_ptr<HostedPlugin>, const std::string&, void*) {
        return nullptr;
    }
};

}  // namespace pc
