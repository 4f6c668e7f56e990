// How a format's thin layer and the plug-in object it wraps reach each other: for the hosted
// plug-ins' main-thread work while no editor idles them (the object asks the layer for a call on
// the host's main thread, and the layer makes that call), for the edits the object made on
// another instance's word, which the layer tells the host, and for what the host must hear of
// the object besides its parameters: the latency it runs with and a saved state that changed.
#pragma once

#include <atomic>
#include <cstdint>

namespace chstrip {

struct HostLink {
    // What an edit told through `edited` is: a gesture's begin, a value, a gesture's end.
    enum Edit : int { kBegin = 0, kValue = 1, kEnd = 2 };

    HostLink() = default;
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // Set by the layer: asks the host for a main-thread call soon. Any thread, the audio thread
    // too: it never blocks or allocates.
    void (*request)(void* layer) = nullptr;
    void* layer = nullptr;
    // Set by the layer that tells the host such edits itself: the object took an edit of
    // parameter `index` (`value` is the one it plays). Never blocks or allocates. Called on the
    // audio thread after the object's blocks, or on the main thread where `editsOnMainThread`.
    void (*edited)(void* layer, int index, int edit, float value) = nullptr;
    // Set by the layer whose host hears edits only on its main thread (VST3's component handler).
    bool editsOnMainThread = false;
    // Set by the layer: tells the host what waits for it (a new latency, a changed state, the
    // edits handed over). Main thread only.
    void (*tell)(void* layer) = nullptr;
    // Set by the plug-in object while it lives: the work itself, main thread only.
    void (*serve)(void* plugin) = nullptr;
    void* plugin = nullptr;

    // Raised with every request; the main-thread work takes it down.
    std::atomic<bool> serveWanted{false};
    // The latency in frames the object runs with now, which the layer answers the host with.
    std::atomic<uint32_t> latency{0};
    // The saved state changed outside the parameters since the host was last told.
    std::atomic<bool> dirty{false};

    void Request() {
        serveWanted.store(true);
        if (request != nullptr) request(layer);
    }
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
