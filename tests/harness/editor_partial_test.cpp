// The CLAP editor under a virtual X server draws again only what changed, and the picture that
// comes of it is the one a whole frame of the same state gives: after each change of a table (a
// meter moving, a knob turned from the host, a popup opening and closing, hover, a view switch, a
// resize, a scale change, the vintage look, the mixer view, the graph view with its analyzer and
// the framework's paint after it), the screen once the editor is at rest is compared with the
// whole frame it draws when its host window is hidden and shown again. Where the change is local,
// the frames since it rasterised less than a three quarters of the window each on average
// (counted where the regions are copied to the window).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "SwapCounter.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using Editor = chstrip::ui::Editor;

class EditorPartial : public zvh::XvfbEditorTest {
  protected:
    EditorPartial() : XvfbEditorTest(480) {}

    void Open(EditorRig& rig) {
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(zvh::WaitRest(rig)) << "the editor never came to rest";
    }

    long WindowPixels(EditorRig& rig) {
        int w = 0, h = 0;
        rig.WindowSize(rig.EditorWindow(), w, h);
        return (long)w * h;
    }

    // The screen at rest after `change`, against the whole frame of the same state.
    void Check(EditorRig& rig, const std::string& name, bool local, const std::function<void()>& change,
               bool presents = true) {
        SCOPED_TRACE(name);
        const long long drawn0 = zvh::DrawnPixels();
        const long frames0 = zvh::SwapCount();
        change();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(zvh::WaitRest(rig)) << "no rest after the change";
        if (presents) {
            EXPECT_GT(zvh::SwapCount(), frames0) << "the change presented no frame";
        }
        const long long drawn = zvh::DrawnPixels() - drawn0;
        const long frames = zvh::SwapCount() - frames0;
        if (local && frames > 0) {
            EXPECT_LT(drawn / frames, (long long)WindowPixels(rig) * 3 / 4)
                << "the frames drew nearly whole ones";
        }
        Image partial, whole, diff;
        ASSERT_TRUE(rig.Screenshot("partial_" + name, &partial));

        XUnmapWindow(rig.dpy, rig.parent);
        XSync(rig.dpy, False);
        ASSERT_TRUE(rig.WaitIdles(4));
        const long long hidden = zvh::DrawnPixels();
        XMapRaised(rig.dpy, rig.parent);
        XSync(rig.dpy, False);
        ASSERT_TRUE(zvh::WaitRest(rig));
        EXPECT_GE(zvh::DrawnPixels() - hidden, (long long)WindowPixels(rig)) << "showing drew no whole frame";
        ASSERT_TRUE(rig.Screenshot("whole_" + name, &whole));
        ASSERT_EQ(partial.w, whole.w);
        ASSERT_EQ(partial.h, whole.h);
        const long bad = zvh::CompareImages(partial, whole, 24, diff);
        const std::string diffPath = zvh::ScreenshotDir() + "/partial_" + name + "_diff.png";
        if (bad > (long)partial.w * partial.h / 500) zvh::WritePngImage(diffPath, diff);
        EXPECT_LE(bad, (long)partial.w * partial.h / 500) << "see " << diffPath;
    }

    const Editor::Hit* Find(int kind, int index = -1) {
        for (const auto& h : model.ed.hits)
            if (h.kind == kind && (index < 0 || h.index == index) && !h.layer) return &h;
        return nullptr;
    }

    float Zoom(EditorRig& rig) {
        int w = 0, h = 0;
        rig.WindowSize(rig.EditorWindow(), w, h);
        return (float)w / model.ed.width;
    }

    void Tone(EditorRig& rig, int blocks, float amplitude = 0.5f) {
        zvh::PlaySine(*plugin, rig, blocks, 997.0, amplitude, phase);
    }
};

TEST_F(EditorPartial, StripViewChangesDrawnInPartEqualWholeFrames) {
    SetState("ui.look modern\nui.zoom 1\n");
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(Open(rig));
    const float zoom = Zoom(rig);

    Check(rig, "meters", true, [&] {
        Tone(rig, 120);
        Tone(rig, 40, 0.0f);
    });
    Check(rig, "host_knob", true, [&] {
        ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::CompThreshold, -30.0, 0}}));
    });
    ASSERT_FALSE(model.ed.knobs.empty());
    const auto& knob = model.ed.knobs.front();
    Check(rig, "hover", true, [&] {
        ASSERT_TRUE(rig.Move(zvh::WindowX(knob.cx, zoom), zvh::WindowY(knob.cy, zoom)))
            << "the editor did not settle with the pointer over the knob";
    });
    // The pointer leaving the window may leave the hover as it is: no frame then.
    Check(
        rig, "hover_ended", true,
        [&] { ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away"; },
        false);
    const Editor::Hit* gear = Find(Editor::kGearButton);
    ASSERT_NE(gear, nullptr);
    Check(rig, "popup_open", true, [&] {
        ASSERT_TRUE(zvh::ClickContent(rig, gear->r, zoom))
            << "the editor did not settle after the click on the gear";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    });
    Check(rig, "popup_closed", true, [&] {
        ASSERT_TRUE(zvh::ClickContent(rig, gear->r, zoom))
            << "the editor did not settle after the click on the gear";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    });
    const Editor::Hit* graph = Find(Editor::kViewButton, 1);
    ASSERT_NE(graph, nullptr);
    Check(rig, "view_switch", false, [&] {
        ASSERT_TRUE(zvh::ClickContent(rig, graph->r, zoom))
            << "the editor did not settle after the click on GRAPH";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    });
    Check(rig, "scale_change", false, [&] { ASSERT_TRUE(plugin->SetEditorScale(1.25)); });
    rig.Close();
}

TEST_F(EditorPartial, ResizedVintageStripEqualsWholeFrames) {
    SetState("ui.look vintage\nui.zoom 1\n");
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(Open(rig));
    Check(rig, "vintage_knob", true, [&] {
        ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::CompThreshold, -24.0, 0}}));
    });
    Check(rig, "vintage_meters", true, [&] {
        Tone(rig, 120);
        Tone(rig, 40, 0.0f);
    });
    // The window grip dragged to the right: a wider strip.
    const Editor::Hit* grip = Find(Editor::kWindowGrip);
    ASSERT_NE(grip, nullptr);
    const float zoom = Zoom(rig);
    Check(rig, "resize", false, [&] {
        const int x = zvh::WindowX(grip->r.x + grip->r.w / 2, zoom),
                  y = zvh::WindowY(grip->r.y + grip->r.h / 2, zoom);
        ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle with the pointer on the grip";
        ASSERT_TRUE(rig.Button(1, true)) << "the editor did not settle after the press";
        for (int dx = 40; dx <= 320; dx += 40)
            ASSERT_TRUE(rig.Move(x + dx, y))
                << "the editor did not settle during the drag at " << dx << " px";
        ASSERT_TRUE(rig.Button(1, false)) << "the editor did not settle after the release";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    });
    rig.Close();
}

TEST_F(EditorPartial, GraphViewWithTheAnalyzerEqualsWholeFrames) {
    SetState("ui.look modern\nui.zoom 1\nui.view graph\nui.ana.hold 0\n");
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(Open(rig));
    Check(rig, "analyzer", true, [&] {
        Tone(rig, 150);
        Tone(rig, 150, 0.0f);
    });
    // The framework's paint after frames of the window's own puts the picture those left.
    Check(rig, "exposed_after_eq", false, [&] {
        ASSERT_TRUE(zvh::SendState(*plugin, "",
                                   {{chstrip::p::BassGain, 12.0, 0},
                                    {chstrip::p::LowMidGain, -12.0, 0},
                                    {chstrip::p::HighMidGain, 12.0, 0},
                                    {chstrip::p::HighGain, -12.0, 0}}));
        ASSERT_TRUE(zvh::WaitRest(rig));
        XClearArea(rig.dpy, rig.EditorWindow(), 0, 0, 0, 0, True);
        XSync(rig.dpy, False);
    });
    rig.Close();
}

TEST_F(EditorPartial, MixerViewEqualsWholeFrames) {
    SetState("ui.look modern\nui.zoom 1\nui.mix.mode 1\n");
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(Open(rig));
    Check(
        rig, "mixer_hover", true,
        [&] { ASSERT_TRUE(rig.Move(620, 400)) << "the mixer did not settle with the pointer over it"; },
        false);
    Check(
        rig, "mixer_meters", true,
        [&] {
            Tone(rig, 120);
            Tone(rig, 40, 0.0f);
        },
        false);
    rig.Close();
}

}  // namespace
