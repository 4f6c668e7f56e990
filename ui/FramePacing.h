// When the editor window draws: the decisions of its idle, its size requests and the
// framework's events, apart from the window itself, so that what a host's quirk does to them can
// be walked without one. The window tells it events and asks it what to draw; it asks the window
// a few facts (FramePacing::Window).
//
// The states, in the order they take precedence:
// - hidden: the window or an ancestor is unmapped; nothing is drawn, and the picture on screen
//   counts as unknown. Mapped again, it settles first.
// - settling: a size asked for is not through yet (no frame meanwhile, up to kSizeWaitIdles
//   idles for a host that resizes later than asked), or shortly after showing, resizing or
//   rescaling (kSettleTicks ticks): every tick draws a window frame, as what the server shows
//   then is not always the last frame drawn.
// - calm: kCalmProbes probes in a row found the picture unchanged: it is probed on every other
//   tick (a change then shows at most one tick later; input and host changes draw at once).
// - own frames: frames are drawn outside the framework's paint, only what changed put on the
//   screen; input and host changes show at the next idle.
// - window frames: each tick probes the frame and the framework's paint draws it when it differs.
#pragma once

#include <cstdint>

#include "ui/WindowClock.h"

namespace chstrip::ui {

class FramePacing {
  public:
    static constexpr int kSizeWaitIdles = 30;
    static constexpr int kSettleTicks = 30;
    static constexpr int kCalmProbes = 15;

    enum class State { kHidden, kSettling, kCalm, kOwnFrames, kWindowFrames };
    enum class Draw {
        kNothing,
        kWindowFrame,  // the framework's paint (repaint)
        kOwnFrame,     // a frame of the window's own
        kProbe,        // a probe, and the framework's paint when it differs
    };

    // What the pacing asks of the window.
    class Window {
      public:
        virtual ~Window() = default;
        // The window and the framework's frames have the size the last layout asked for.
        virtual bool SizeThrough() = 0;
        // The window and its ancestors are mapped.
        virtual bool Viewable() = 0;
        // Frames are probed (the presenter wraps the renderer).
        virtual bool Probes() = 0;
        // Frames of the window's own can be drawn.
        virtual bool OwnFrames() = 0;
    };

    explicit FramePacing(Window& window) : window_(window) {}
    FramePacing(const FramePacing&) = delete;
    FramePacing& operator=(const FramePacing&) = delete;

    State Now();

    // Sizes. The layout asked for a size (or the first one is to be passed on again).
    void SizeAsked() {
        resizePending_ = true;
        sizeRetried_ = false;
    }
    bool SizePending() const { return resizePending_; }
    // The size went to the window (setSize).
    void SizePassedOn() { resizePending_ = false; }
    // After a size passed on outside the first one: whether the window took it at once.
    void SizeTaken(bool taken) {
        settleTicks_ = kSettleTicks;
        sizeWait_ = taken ? 0 : kSizeWaitIdles;
    }
    // The desktop's scale changed (newScale: to another value than the window had).
    void Rescaled(bool newScale) {
        if (newScale) resizePending_ = true;
        settleTicks_ = kSettleTicks;
    }
    // The window's configure event; atAskedSize: the size the last layout asked for.
    void Reshaped(bool atAskedSize) {
        if (atAskedSize) sizeWait_ = 0;
        settleTicks_ = kSettleTicks;
    }
    // Whether a frame may be drawn now: no size pending or waited for.
    bool Drawable() { return !resizePending_ && (sizeWait_ == 0 || window_.SizeThrough()); }

    // Frames. Input or the host changed something: true when the framework's paint is to draw
    // it now; otherwise a later idle draws it.
    bool FrameRequested();
    // At every idle, before the size is passed on: a host that passed over a size request gets it
    // once more.
    void Idle();
    // True once, at the first idle after that, which asks for a frame (the framework draws a
    // scaled window's first frame at the unscaled size until something repaints).
    bool FirstIdle();
    // At an idle at time `now` (ns): the tick's step in seconds, or below 0 between ticks.
    float Step(int64_t now);
    // After a tick's work, at time `now` (ns): how long it took moves the next tick no later.
    void TickDone(int64_t now) { clock_.Done(now); }
    // Between ticks: a frame asked for since the last one.
    Draw BetweenTicks();
    // At a tick, after its layout and size: what to draw; hidden: the picture on screen is not
    // known (the window cannot be seen); shown: the window can be seen again, its next frame is
    // drawn whole.
    struct Plan {
        Draw draw = Draw::kNothing;
        bool hidden = false, shown = false;
    };
    Plan Tick();
    // What the own frame or the probe of the tick found: whether the picture changed.
    void Probed(bool changed) {
        if (changed)
            unchangedProbes_ = 0;
        else if (unchangedProbes_ < kCalmProbes)
            ++unchangedProbes_;
    }

  private:
    Window& window_;
    bool resizePending_ = false;  // the layout asked for a size not yet passed on
    int sizeWait_ = 0;            // idles left to wait for a host that resizes later than asked
    bool sizeRetried_ = false;    // the request was made once more
    bool idledOnce_ = false;
    bool viewable_ = true;
    bool frameWanted_ = false;  // input or the host changed something since the last frame
    int settleTicks_ = kSettleTicks;
    int unchangedProbes_ = 0;
    unsigned calmTicks_ = 0;
    TickClock clock_;
};

}  // namespace chstrip::ui
