// Whether a native X11 window can be seen at all: it and every ancestor mapped. A host may hide
// a closed plug-in window (unmap it or an ancestor) and keep the editor idling; the editor then
// has nothing to draw. One connection of our own per process, asked through XCB so that a window
// that has gone away is an error reply rather than a call of the process's X error handler.
#pragma once

#include <cstdint>

namespace chstrip {
namespace ui {

class WindowMapState {
  public:
    explicit WindowMapState(uintptr_t window);
    ~WindowMapState();
    WindowMapState(const WindowMapState&) = delete;
    WindowMapState& operator=(const WindowMapState&) = delete;

    // True when the window is viewable, and whenever that cannot be told (no window, no display):
    // then the editor draws as it always did. Never waits for the server: each call takes the
    // answer to the previous call's question if it has come, and asks again, so the state is at
    // most one call old (a tick of the editor).
    bool Viewable();

  private:
    uintptr_t window_;
    bool connected_ = false;
    bool pending_ = false;
    unsigned int sequence_ = 0;
    bool viewable_ = true;
};

}  // namespace ui
}  // namespace chstrip
