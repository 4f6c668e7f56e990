// A hosted plug-in's editor in a top-level X11 window of its own.
#pragma once

#include <memory>
#include <string>

#include "host/HostedPlugin.h"

namespace pc {

class PluginWindow {
  public:
    virtual ~PluginWindow() = default;
    // Shows and raises the window and asks the window manager to activate it.
    virtual void ToFront() = 0;
    // True once the window manager asked to close the window.
    virtual bool CloseRequested() const = 0;

    // `parent` is the X11 window id of the strip's editor (0 for none). The
    // window shares ownership of the plug-in until it is deleted.
    static std::unique_ptr<PluginWindow> Open(std::shared_ptr<HostedPlugin> plugin, const std::string& title,
                                              void* parent);
};

}  // namespace pc
