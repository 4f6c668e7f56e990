// The plug-in's own editor in both formats, opened by our host in an X11 window: its size,
// first frames, idles, input, closing and reopening. Runs under zv_xvfb_run (software GL).
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EditorRig.h"
#include "SwapCounter.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using zvh::LineValue;
using zvh::PluginUnderTest;

class EditorWindow : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    // Opens, then serves until the editor idled a few times and is drawn at its size.
    void OpenAndSettle(EditorRig& rig, double scale = 0.0) {
        std::string err;
        ASSERT_TRUE(rig.Open(err, scale)) << err;
        ASSERT_TRUE(rig.WaitIdles(8)) << "no editor idles";
        ASSERT_TRUE(zvh::WaitDrawn(rig)) << "no frame at the size the editor asked for";
    }
    std::string Name(const std::string& what) const { return GetParam() + "_" + what; }
    std::unique_ptr<PluginUnderTest> plugin;
};

// An editor frame is drawn: the header band holds text on the dark background, the content below
// is filled, and nothing is left black.
void ExpectDrawn(const Image& img) {
    ASSERT_GT(img.w, 100);
    ASSERT_GT(img.h, 200);
    EXPECT_GT(img.Colours(0, 0, img.w, 100 * img.h / 1183), 8) << "header band has no text";
    const uint8_t* bg = img.At(img.w / 2, img.h - 8);
    EXPECT_LT(bg[0] + bg[1] + bg[2], 3 * 90) << "background is not the dark gradient";
    EXPECT_EQ(zvh::BlackShare(img), 0.0) << "parts of the window are not drawn";
}

// The window is made at the size the editor's first layout asks for, so the host learns that
// size at once; every frame from the first one on shows the whole picture from the top (none is
// drawn for another size, shifted by it or cut), and no resize follows. Shots come as fast as
// the frames.
TEST_P(EditorWindow, OpensAtItsSizeAndEveryFrameShowsTheWholePicture) {
    for (double scale : {1.0, 1.25}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // The same editor laid out here for the screen in logical pixels.
        chstrip::ui::test::EditorFixture model;
        zvh::MirrorScreen(model);
        model.host.screenW /= (float)scale;
        model.host.screenH /= (float)scale;
        model.ed.Layout();
        const int wantW = (int)std::lround(scale * model.ed.width * model.ed.zoom);
        const int wantH = (int)std::lround(scale * (100 + model.ed.contentHeight) * model.ed.zoom);
        ASSERT_NE(wantH, (int)std::lround(scale * 1183)) << "the first layout must ask for another size";
        const long swaps = zvh::SwapCount(), misfits = zvh::MisfitSwaps();

        EditorRig rig(*plugin);
        std::string err;
        ASSERT_TRUE(rig.Open(err, scale)) << err;
        const Window editor = rig.EditorWindow();
        ASSERT_NE(editor, 0u);
        int w0 = 0, h0 = 0;
        ASSERT_TRUE(rig.WindowSize(editor, w0, h0));
        EXPECT_EQ(w0, wantW);
        EXPECT_EQ(h0, wantH);
        uint32_t rw = 0, rh = 0;
        ASSERT_TRUE(plugin->EditorSize(rw, rh));
        EXPECT_EQ(rw, (uint32_t)wantW);
        EXPECT_EQ(rh, (uint32_t)wantH);

        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zvh::kWaitMs);
        for (int shot = 0; zvh::SwapCount() - swaps < 8 && std::chrono::steady_clock::now() < end; ++shot) {
            rig.Serve(1);
            Image img;
            ASSERT_TRUE(rig.Screenshot(Name("first_frames"), &img));
            const double black = zvh::BlackShare(img);
            EXPECT_TRUE(black == 1.0 || black == 0.0)
                << "shot " << shot << ": a frame shows only part of the picture (" << black << " black)";
            if (black != 1.0 && black != 0.0) break;
        }
        EXPECT_GE(zvh::SwapCount() - swaps, 8) << "the editor presented too few frames";
        EXPECT_EQ(zvh::MisfitSwaps(), misfits) << zvh::LastMisfit();

        ASSERT_TRUE(rig.WaitIdles(8));
        int w = 0, h = 0;
        ASSERT_TRUE(rig.WindowSize(editor, w, h));
        EXPECT_EQ(w, wantW);
        EXPECT_EQ(h, wantH);
        ASSERT_TRUE(plugin->EditorSize(rw, rh));
        EXPECT_EQ(rw, (uint32_t)w);
        EXPECT_EQ(rh, (uint32_t)h);
        Image img;
        ASSERT_TRUE(zvh::ShotDrawn(rig, Name("open"), img));
        ExpectDrawn(img);
        rig.Close();
    }
}

TEST_P(EditorWindow, ScaledWindowDrawsItsFirstFramesAtTheScaledSize) {
    EditorRig rig(*plugin);
    OpenAndSettle(rig, 1.25);
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    // The scaled editor is 1.25 times the logical size it asked for.
    EXPECT_EQ((uint32_t)w, plugin->requestedW);
    EXPECT_GT(w, 700);
    Image img;
    ASSERT_TRUE(zvh::ShotDrawn(rig, Name("scaled"), img));
    ExpectDrawn(img);
    // The bottom right is drawn too, not left over from an unscaled first frame.
    EXPECT_GT(img.Colours(w * 3 / 4, h * 3 / 4, w, h), 1);
}

TEST_P(EditorWindow, CloseAndReopenKeepInstanceValuesAndAutomationGoesOn) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, zvh::StripText(*plugin) + "ui.rigmark 17\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    {
        EditorRig rig(*plugin);
        OpenAndSettle(rig);
        rig.Close();
        // Host automation with no editor open.
        ASSERT_TRUE(zvh::Run(*plugin, 1024, 256, {}, {}, {{51, -12.0, 0}}));
        EXPECT_NEAR(plugin->ParamValue(51), -12.0, 1e-4);
        OpenAndSettle(rig);
        Image img;
        ASSERT_TRUE(zvh::ShotDrawn(rig, Name("reopened"), img));
        ExpectDrawn(img);
        ASSERT_TRUE(zvh::Run(*plugin, 1024, 256, {}, {}, {{51, -6.0, 0}}));
        ASSERT_TRUE(rig.Settle());
    }
    ASSERT_TRUE(zvh::Run(*plugin, 1024, 256, {}, {}, {{51, 0.0, 0}}));
    EXPECT_NEAR(plugin->ParamValue(51), 0.0, 1e-4);
    EXPECT_EQ(LineValue(zvh::StripText(*plugin), "ui.rigmark"), "17");
}

TEST_P(EditorWindow, PointerAndKeysReachTheEditor) {
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const int idles = plugin->editorIdles;
    ASSERT_TRUE(rig.Move(w / 2, h / 2)) << "the editor did not settle after the move";
    ASSERT_TRUE(rig.Click(w / 2, h / 2)) << "the editor did not settle after the left click";
    ASSERT_TRUE(rig.Click(w / 2, h / 2, 3)) << "the editor did not settle after the right click";
    ASSERT_TRUE(rig.Key(XK_z, ControlMask)) << "the editor did not settle after Ctrl+Z";
    ASSERT_TRUE(rig.Key(XK_a)) << "the editor did not settle after A";
    ASSERT_TRUE(rig.WaitIdles(4));
    EXPECT_GT(plugin->editorIdles, idles);
    Image img;
    ASSERT_TRUE(zvh::ShotDrawn(rig, Name("after_input"), img));
    ExpectDrawn(img);
}

// A wheel turn over the editor, point by point, until it changes a parameter: its index, or -1
// (-2 when the editor did not settle after a turn).
int WheelUntilAChange(EditorRig& rig, PluginUnderTest& plugin, int w, int h) {
    std::vector<double> before;
    for (int i = 0; i < chstrip::kNumParams; ++i) before.push_back(plugin.ParamValue(i));
    for (int y = h / 10; y < h; y += h / 10)
        for (int x = w / 16; x < w; x += w / 16) {
            if (!rig.Click(x, y, 4)) return -2;
            for (int i = 0; i < chstrip::kNumParams; ++i)
                if (plugin.ParamValue(i) != before[(size_t)i]) return i;
        }
    return -1;
}

bool Sent(const PluginUnderTest& plugin, int index, double value) {
    const auto& out = plugin.clapValuesOut;
    return std::find_if(out.begin(), out.end(), [&](const std::pair<uint32_t, double>& e) {
               return e.first == (uint32_t)index && std::abs(e.second - value) < 1e-6;
           }) != out.end();
}

// What the editor changes reaches the host as the blocks' output events, also when the
// editor closes before the next block.
TEST_P(EditorWindow, EditsReachTheHostAlsoWhenTheEditorClosesFirst) {
    if (GetParam() != "clap") GTEST_SKIP() << "CLAP output events";
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const int open = WheelUntilAChange(rig, *plugin, w, h);
    ASSERT_NE(open, -2) << "the editor did not settle after a wheel turn";
    ASSERT_GE(open, 0) << "no wheel target found";
    const double openValue = plugin->ParamValue(open);
    ASSERT_TRUE(zvh::Run(*plugin, 256, 256));
    EXPECT_TRUE(Sent(*plugin, open, openValue));

    // Turned once more, closed at once, and only then a block.
    plugin->clapValuesOut.clear();
    const int again = WheelUntilAChange(rig, *plugin, w, h);
    ASSERT_NE(again, -2) << "the editor did not settle after a wheel turn";
    ASSERT_GE(again, 0);
    const double againValue = plugin->ParamValue(again);
    rig.Close();
    ASSERT_TRUE(zvh::Run(*plugin, 256, 256));
    EXPECT_TRUE(Sent(*plugin, again, againValue));
    // With no editor nothing more comes.
    plugin->clapValuesOut.clear();
    ASSERT_TRUE(zvh::Run(*plugin, 256 * 40, 256));
    EXPECT_TRUE(plugin->clapValuesOut.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorWindow, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
