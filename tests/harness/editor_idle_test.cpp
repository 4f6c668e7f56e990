// The CLAP editor under a virtual X server presents a frame only when its picture changes: an
// unchanging strip presents none over many ticks, while host automation, a pointer move and a
// tone's meters each present; a hidden window (its host parent unmapped) presents none and shows
// the current state as soon as it is mapped again. Frames are counted at the buffer swap.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "EditorRig.h"
#include "SwapCounter.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::SwapCount;

class EditorIdle : public zvh::XvfbEditorTest {
  protected:
    EditorIdle() : XvfbEditorTest(480) {}
    void SetUp() override {
        XvfbEditorTest::SetUp();
        if (Stopped()) return;
        SetState("ui.look modern\nui.zoom 1\n");
    }
    // Opens the editor with the pointer away and lets the first frames, the size and the meters'
    // fall settle, until two seconds of ticks have passed with no frame presented.
    void OpenAndSettle(EditorRig& rig) {
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        for (int round = 0; round < 10; ++round) {
            const long before = SwapCount();
            ASSERT_TRUE(rig.WaitIdles(120));
            if (SwapCount() == before) return;
        }
        FAIL() << "the editor never stopped presenting frames";
    }
    // Frames presented while `idles` editor idles pass.
    long FramesOver(EditorRig& rig, int idles) {
        const long before = SwapCount();
        EXPECT_TRUE(rig.WaitIdles(idles));
        return SwapCount() - before;
    }
};

TEST_F(EditorIdle, UnchangingEditorPresentsNoFrameAndEachChangePresentsOne) {
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(OpenAndSettle(rig));
    EXPECT_EQ(FramesOver(rig, 90), 0) << "an unchanging editor presented frames";

    {
        SCOPED_TRACE("host automation");
        const long before = SwapCount();
        ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::CompThreshold, -30.0, 0}}));
        EXPECT_TRUE(rig.WaitUntil([&] { return SwapCount() > before; })) << "no frame after the automation";
        // The frame the change asked for is out; more would be frames of an unchanging picture.
        ASSERT_TRUE(rig.WaitIdles(6));
        EXPECT_GT(SwapCount(), before);
        EXPECT_EQ(FramesOver(rig, 90), 0);
    }
    {
        SCOPED_TRACE("pointer over a knob");
        ASSERT_FALSE(model.ed.knobs.empty());
        const auto& k = model.ed.knobs.front();
        const long before = SwapCount();
        ASSERT_TRUE(rig.Move(zvh::WindowX(k.cx, 1.0f), zvh::WindowY(k.cy, 1.0f)))
            << "the editor did not settle with the pointer over the knob";
        EXPECT_TRUE(rig.WaitUntil([&] { return SwapCount() > before; })) << "no frame for the hover";
        EXPECT_GT(SwapCount(), before);
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(rig.WaitIdles(6));
    }
    {
        SCOPED_TRACE("a tone");
        const long before = SwapCount();
        const int idles = plugin->editorIdles;
        ASSERT_NO_FATAL_FAILURE(zvh::PlaySine(*plugin, rig, 200, 1000.0, 0.5f, phase));
        const int ticks = (plugin->editorIdles - idles) / 2;  // 16 ms idles, ticks at most 30 a second
        EXPECT_GT(SwapCount() - before, ticks / 2) << "the meters did not move at the tick rate";
    }
}

TEST_F(EditorIdle, HiddenEditorPresentsNothingAndDrawsAtOnceWhenShownAgain) {
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(OpenAndSettle(rig));
    // The host hides the window the editor lives in, as a DAW hides a closed plug-in window.
    XUnmapWindow(rig.dpy, rig.parent);
    XSync(rig.dpy, False);
    ASSERT_TRUE(rig.WaitIdles(4));
    const long hidden = SwapCount();
    ASSERT_NO_FATAL_FAILURE(zvh::PlaySine(*plugin, rig, 100, 1000.0, 0.5f, phase));
    ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::CompThreshold, -20.0, 0}}));
    ASSERT_TRUE(rig.WaitIdles(30));
    EXPECT_EQ(SwapCount(), hidden) << "a hidden editor presented frames";

    XMapRaised(rig.dpy, rig.parent);
    XSync(rig.dpy, False);
    EXPECT_TRUE(rig.WaitUntil([&] { return SwapCount() > hidden; }))
        << "no frame ever came after showing again";
    EXPECT_GT(SwapCount(), hidden) << "no frame when shown again";
    zvh::Image shot;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "idle_shown_again", shot));
}

}  // namespace
