#include "ui/FramePacing.h"

#include "ui/WindowClock.h"

namespace chstrip::ui {

FramePacing::State FramePacing::Now() {
    if (!viewable_) return State::kHidden;
    if (resizePending_ || sizeWait_ > 0 || settleTicks_ > 0) return State::kSettling;
    if (unchangedProbes_ >= kCalmProbes) return State::kCalm;
    return window_.OwnFrames() ? State::kOwnFrames : State::kWindowFrames;
}

bool FramePacing::FrameRequested() {
    if (!viewable_) return false;
    // Drawn once the window has its size.
    if (!Drawable()) {
        frameWanted_ = true;
        return false;
    }
    // Frames of the window's own draw only what changed; the next idle presents it.
    if (window_.OwnFrames() && settleTicks_ == 0) {
        frameWanted_ = true;
        return false;
    }
    return true;
}

void FramePacing::Idle() {
    if (sizeWait_ > 0 && !window_.SizeThrough()) {
        // A host may pass over a request made while it resizes (the VST3 framework does until its
        // next idle): it is made once more.
        if (!sizeRetried_) resizePending_ = true;
        sizeRetried_ = true;
        --sizeWait_;
    }
}

bool FramePacing::FirstIdle() {
    if (idledOnce_) return false;
    idledOnce_ = true;
    return true;
}

float FramePacing::Step(int64_t now) { return clock_.Step(now); }

FramePacing::Draw FramePacing::BetweenTicks() {
    if (!frameWanted_ || !viewable_ || !Drawable()) return Draw::kNothing;
    const bool own = window_.OwnFrames() && settleTicks_ == 0;
    frameWanted_ = false;
    return own ? Draw::kOwnFrame : Draw::kWindowFrame;
}

FramePacing::Plan FramePacing::Tick() {
    Plan plan;
    if (!Drawable()) return plan;
    if (!window_.Viewable()) {
        viewable_ = false;
        plan.hidden = true;
        return plan;
    }
    if (!viewable_) {
        viewable_ = true;
        settleTicks_ = kSettleTicks;
        plan.shown = true;
    }
    if (settleTicks_ > 0 || !window_.Probes()) {
        if (settleTicks_ > 0) --settleTicks_;
        plan.draw = Draw::kWindowFrame;
        return plan;
    }
    // Calm: every other tick.
    if (!frameWanted_ && unchangedProbes_ >= kCalmProbes && (++calmTicks_ & 1) != 0) return plan;
    if (window_.OwnFrames()) {
        frameWanted_ = false;
        plan.draw = Draw::kOwnFrame;
        return plan;
    }
    plan.draw = Draw::kProbe;
    return plan;
}

}  // namespace chstrip::ui
