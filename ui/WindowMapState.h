// What X tells of a native X11 window that the framework does not pass on: whether it can be
// seen at all (it and every ancestor mapped; a host may hide a closed plug-in window and keep
// the editor idling, which then has nothing to draw), and when the pointer leaves it. One
// connection of our own per process, through XCB, so that a window that has gone away is an
// error reply rather than a call of the process's X error handler.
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

    // True once after the pointer left the window (X's leave event), unless it came back in
    // since; false whenever that cannot be told. Never waits for the server.
    bool PointerLeft();

  private:
    uintptr_t window_;
    bool connected_ = false;
    bool pending_ = false;
    unsigned int sequence_ = 0;
    bool viewable_ = true;
};

}  // namespace ui
}  // namespace chstrip
