// The plug-in's own editor in both formats, opened by our host in an X11 window: its size,
// first frames, idles, input, closing and reopening. Runs under zv_xvfb_run (software GL).
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EditorRig.h"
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

TEST_P(EditorWindow, SizeAfterTheFirstIdlesIsTheSizeTheEditorAskedFor) {
    EditorRig rig(*plugin);
    std::string err;
    ASSERT_TRUE(rig.Open(err)) << err;
    // Before the editor has laid out, the host learns the initial size.
    const Window editor = rig.EditorWindow();
    ASSERT_NE(editor, 0u);
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(rig.WindowSize(editor, w0, h0));
    EXPECT_EQ(w0, 624);
    EXPECT_EQ(h0, 1183);

    ASSERT_TRUE(rig.WaitIdles(8));
    ASSERT_GE(plugin->resizeRequests, 1) << "the first idle applies the size in any case";
    int w = 0, h = 0;
    // The server takes the editor's resize from the editor's own connection, in its own time.
    rig.WaitUntil([&] {
        return rig.WindowSize(editor, w, h) && (uint32_t)w == plugin->requestedW &&
               (uint32_t)h == plugin->requestedH;
    });
    EXPECT_EQ((uint32_t)w, plugin->requestedW);
    EXPECT_EQ((uint32_t)h, plugin->requestedH);
    uint32_t rw = 0, rh = 0;
    ASSERT_TRUE(plugin->EditorSize(rw, rh));
    EXPECT_EQ(rw, (uint32_t)w);
    EXPECT_EQ(rh, (uint32_t)h);

    Image img;
    ASSERT_TRUE(zvh::ShotDrawn(rig, Name("open"), img));
    ExpectDrawn(img);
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
    rig.Move(w / 2, h / 2);
    rig.Click(w / 2, h / 2);
    rig.Click(w / 2, h / 2, 3);
    rig.Key(XK_z, ControlMask);
    rig.Key(XK_a);
    ASSERT_TRUE(rig.WaitIdles(4));
    EXPECT_GT(plugin->editorIdles, idles);
    Image img;
    ASSERT_TRUE(zvh::ShotDrawn(rig, Name("after_input"), img));
    ExpectDrawn(img);
}

// A wheel turn over the editor, point by point, until it changes a parameter: its index, or -1.
int WheelUntilAChange(EditorRig& rig, PluginUnderTest& plugin, int w, int h) {
    std::vector<double> before;
    for (int i = 0; i < chstrip::kNumParams; ++i) before.push_back(plugin.ParamValue(i));
    for (int y = h / 10; y < h; y += h / 10)
        for (int x = w / 16; x < w; x += w / 16) {
            rig.Click(x, y, 4);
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
    ASSERT_GE(open, 0) << "no wheel target found";
    const double openValue = plugin->ParamValue(open);
    ASSERT_TRUE(zvh::Run(*plugin, 256, 256));
    EXPECT_TRUE(Sent(*plugin, open, openValue));

    // Turned once more, closed at once, and only then a block.
    plugin->clapValuesOut.clear();
    const int again = WheelUntilAChange(rig, *plugin, w, h);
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
