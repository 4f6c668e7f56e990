// The two ways the CLAP editor draws its partial frames give the same pictures: the graph view
// opened once as the software driver makes it draw (in software) and once with the GL route
// forced (GL draws each damaged region into the kept picture), the same changes made in each (the
// EQ's gains from the host, hover over a knob, the analyzer on a tone and silence again, the
// framework's paint after frames of the window's own). The screens at rest after each change match
// within the tolerance the software canvas is held to against GL, and the GL route's frames drew
// only part of the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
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

class EditorRoutes : public zvh::XvfbEditorTest {
  protected:
    EditorRoutes() : XvfbEditorTest(480) {}

    struct Run {
        std::vector<Image> shots;
        long long glDrawn = 0;    // pixels GL drew as regions of the picture
        double localShare = 1.0;  // of the window drawn a frame after the EQ change
    };

    // The editor opened under ZV_EDITOR_RENDERER=`route` (unset when empty), a shot at rest after
    // opening and after each change.
    void Play(const std::string& route, Run& run) {
        if (route.empty())
            unsetenv("ZV_EDITOR_RENDERER");
        else
            setenv("ZV_EDITOR_RENDERER", route.c_str(), 1);
        // A fresh instance: the same state, meters and analyzer for each route.
        plugin.reset();
        plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 480));
        phase = 0.0;
        SetState("ui.look modern\nui.zoom 1\nui.view graph\nui.ana.hold 0\n");
        const long long gl0 = zvh::GlDrawnPixels();
        EditorRig rig(*plugin);
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        ASSERT_TRUE(zvh::PointerAway(rig));
        ASSERT_TRUE(zvh::WaitRest(rig)) << "the editor never came to rest";
        int w = 0, h = 0;
        rig.WindowSize(rig.EditorWindow(), w, h);
        const float zoom = (float)w / model.ed.width;
        auto shot = [&](const std::string& name) {
            ASSERT_TRUE(zvh::WaitRest(rig)) << "no rest after " << name;
            Image img;
            ASSERT_TRUE(rig.Screenshot(
                "route_" + (route.empty() ? std::string("default") : route) + "_" + name, &img));
            run.shots.push_back(img);
        };
        ASSERT_NO_FATAL_FAILURE(shot("opened"));

        const long long drawn0 = zvh::DrawnPixels();
        const long frames0 = zvh::SwapCount();
        ASSERT_TRUE(zvh::SendState(*plugin, "",
                                   {{chstrip::p::BassGain, 12.0, 0},
                                    {chstrip::p::LowMidGain, -12.0, 0},
                                    {chstrip::p::HighMidGain, 12.0, 0},
                                    {chstrip::p::HighGain, -12.0, 0}}));
        ASSERT_NO_FATAL_FAILURE(shot("eq"));
        const long frames = zvh::SwapCount() - frames0;
        ASSERT_GT(frames, 0) << "the EQ's gains presented no frame";
        run.localShare = (double)(zvh::DrawnPixels() - drawn0) / (double)frames / ((double)w * h);

        ASSERT_FALSE(model.ed.knobs.empty());
        const auto& knob = model.ed.knobs.front();
        ASSERT_TRUE(rig.Move(zvh::WindowX(knob.cx, zoom), zvh::WindowY(knob.cy, zoom)));
        ASSERT_NO_FATAL_FAILURE(shot("hover"));
        ASSERT_TRUE(zvh::PointerAway(rig));

        zvh::PlaySine(*plugin, rig, 150, 997.0, 0.5f, phase);
        zvh::PlaySine(*plugin, rig, 150, 997.0, 0.0f, phase);
        ASSERT_NO_FATAL_FAILURE(shot("analyzer"));

        XClearArea(rig.dpy, rig.EditorWindow(), 0, 0, 0, 0, True);
        XSync(rig.dpy, False);
        ASSERT_NO_FATAL_FAILURE(shot("exposed"));
        rig.Close();
        run.glDrawn = zvh::GlDrawnPixels() - gl0;
    }
};

TEST_F(EditorRoutes, GlRouteFramesMatchTheSoftwareRoutes) {
    Run soft, gl;
    ASSERT_NO_FATAL_FAILURE(Play("", soft));
    ASSERT_NO_FATAL_FAILURE(Play("gl", gl));
    unsetenv("ZV_EDITOR_RENDERER");
    EXPECT_EQ(soft.glDrawn, 0) << "a software driver's editor drew its regions with GL";
    EXPECT_GT(gl.glDrawn, 0) << "the GL route forced drew no region with GL";
    EXPECT_LT(gl.localShare, 0.75) << "the GL route's frames drew nearly whole ones";
    std::printf("a frame after the EQ's change drew %.1f %% of the window (software), %.1f %% (GL)\n",
                100.0 * soft.localShare, 100.0 * gl.localShare);
    ASSERT_EQ(soft.shots.size(), gl.shots.size());
    const char* names[] = {"opened", "eq", "hover", "analyzer", "exposed"};
    for (size_t i = 0; i < soft.shots.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Image& a = soft.shots[i];
        const Image& b = gl.shots[i];
        ASSERT_EQ(a.w, b.w);
        ASSERT_EQ(a.h, b.h);
        Image diff;
        const long bad = zvh::CompareImages(b, a, 24, diff);
        double sum = 0;
        for (size_t k = 0; k < a.rgb.size(); ++k) sum += std::abs((int)a.rgb[k] - (int)b.rgb[k]);
        const double mean = sum / (double)a.rgb.size();
        const double share = (double)bad / ((double)a.w * a.h);
        const std::string diffPath = zvh::ScreenshotDir() + "/route_" + names[i] + "_diff.png";
        std::printf("%-9s %dx%d pixels off by more than 24: %ld (%.4f %%), mean difference %.3f\n", names[i],
                    a.w, a.h, bad, 100.0 * share, mean);
        if (share > 0.0005 || mean >= 0.25) zvh::WritePngImage(diffPath, diff);
        EXPECT_LE(share, 0.0005) << "pixels off by more than 24; see " << diffPath;
        EXPECT_LT(mean, 0.25) << "mean difference; see " << diffPath;
    }
}

}  // namespace
