// The screen the editor's window is on, for the size rules: the work area of the monitor that
// holds the window, asked of the X server now and then and kept in between.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace chstrip::ui {

// A rectangle of device pixels on the X screen.
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Monitor {
    ScreenRect r;
    bool primary = false;
};

// Area the two rectangles share (0 when apart or empty).
int64_t OverlapArea(const ScreenRect& a, const ScreenRect& b);

// The monitor that holds most of `at`; when none holds any of it, the primary one, else the
// first; `screen` when there are no monitors. Cut to the work area `work` (the desktop less the
// panels) when that is given and overlaps it.
ScreenRect PickScreenArea(const std::vector<Monitor>& monitors, const ScreenRect& at,
                          const ScreenRect& screen, const ScreenRect* work);

// The room from the top-left corner of `place` (a window on the screen) to the right and bottom
// edges of `area`; false when that corner lies outside the area.
bool RoomFrom(const ScreenRect& area, const ScreenRect& place, int& right, int& below);

// Keeps the last answer for a while: layouts ask for the screen often, the server answers in
// round trips.
class ScreenCache {
  public:
    static constexpr int64_t kMaxAgeNs = 2000000000;  // a moved window is noticed within 2 s

    // The area at `nowNs` (monotonic nanoseconds): the kept one while it is young, else what `ask`
    // finds. False when nothing is known.
    bool Get(int64_t nowNs, const std::function<bool(ScreenRect&)>& ask, ScreenRect& out);

  private:
    bool asked = false;
    bool known = false;
    int64_t askedAt = 0;
    ScreenRect area;
};

// The X side: a connection of our own to the display the window lives on, opened at the first
// question and closed with this object.
class X11Screen {
  public:
    X11Screen() = default;
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    // The area for the X window `window`: placed by the window itself when it is viewable, else by
    // its nearest viewable ancestor, else by the pointer. False without a display.
    bool Area(uintptr_t window, ScreenRect& out);
    // Where the X window `window` is on its screen, asked now; false unless it is viewable.
    bool Place(uintptr_t window, ScreenRect& out);

  private:
    bool Open();
    void* display = nullptr;  // Display*
    bool failed = false;      // the display could not be opened: do not try again
};

}  // namespace chstrip::ui
