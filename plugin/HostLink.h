// How a format's thin layer and the plug-in object it wraps reach each other: for the hosted
// plug-ins' main-thread work while no editor idles them (the object asks the layer for a call on
// the host's main thread, and the layer makes that call), and for the edits the object made on
// another instance's word, which the layer tells the host.
#pragma once

namespace chstrip {

struct HostLink {
    // What an edit told through `edited` is: a gesture's begin, a value, a gesture's end.
    enum Edit : int { kBegin = 0, kValue = 1, kEnd = 2 };

    // Set by the layer: asks the host for a main-thread call soon. Any thread, the audio thread
    // too: it never blocks or allocates.
    void (*request)(void* layer) = nullptr;
    void* layer = nullptr;
    // Set by the layer that tells the host such edits itself after the framework's process: the
    // object's block took an edit of parameter `index` (`value` is the one it plays). Audio
    // thread, inside the framework's process; never blocks or allocates.
    void (*edited)(void* layer, int index, int edit, float value) = nullptr;
    // Set by the plug-in object while it lives: the work itself, main thread only.
    void (*serve)(void* plugin) = nullptr;
    void* plugin = nullptr;
};

// The link of the instance the framework builds on this thread, set by the layer around the
// framework's call that constructs the plug-in object; null otherwise.
inline thread_local HostLink* gBuildingLink = nullptr;

// Sets the link for the framework call in its scope.
class BuildingLinkScope {
  public:
    explicit BuildingLinkScope(HostLink* link) : saved_(gBuildingLink) { gBuildingLink = link; }
    ~BuildingLinkScope() { gBuildingLink = saved_; }
    BuildingLinkScope(const BuildingLinkScope&) = delete;
    BuildingLinkScope& operator=(const BuildingLinkScope&) = delete;

  private:
    HostLink* saved_;
};

}  // namespace chstrip
