// The editor window in both formats changes size when its view or zoom changes: the frames it
// presents while the host resizes it and after are each drawn at the window's size of that
// moment. Every frame is read back from the screen as it shows it, and must fill the window (no
// black band) with the picture of the view before or after the change at that size (none cut,
// shifted or laid out for the other size).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "SwapCounter.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using Ed = chstrip::ui::Editor;

struct Frame {
    Image img;
    int windowW = 0, windowH = 0;
    int parentW = 0, parentH = 0;  // the host's window, which may be smaller for a while
};

// Rows and columns of a picture that are pure black from end to end (the parent's background).
int BlackLines(const Image& img) {
    const auto black = [&](int x, int y) {
        const uint8_t* p = img.At(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    int lines = 0;
    for (int y = 0; y < img.h; ++y) {
        int x = 0;
        while (x < img.w && black(x, y)) ++x;
        lines += x == img.w;
    }
    for (int x = 0; x < img.w; ++x) {
        int y = 0;
        while (y < img.h && black(x, y)) ++y;
        lines += y == img.h;
    }
    return lines;
}

// Share of the pixels of two pictures of one size that differ clearly.
double Differing(const Image& a, const Image& b) {
    long n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        const int d = std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                      std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
        n += d > 60;
    }
    return a.rgb.empty() ? 1.0 : (double)n / (double)(a.rgb.size() / 3);
}

class EditorResize : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 256));
    }

    struct Point {
        int x = 0, y = 0;
    };

    // The pointer onto the first point, the picture at rest; then a click on each point, the next
    // one as soon as the window has a new size and shows a frame of it (the editor still draws
    // every tick then), and a rest. Every frame presented from the first click on must be a
    // picture at rest of this test (before or after a change) of the window's size at that moment.
    void Switch(EditorRig& rig, const std::string& name, const std::vector<Point>& points) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(points.empty());
        ASSERT_TRUE(rig.Move(points[0].x, points[0].y))
            << "the editor did not settle with the pointer on the button";
        ASSERT_TRUE(zvh::WaitRest(rig)) << "no rest before the click";
        Image before;
        ASSERT_TRUE(rig.Screenshot(GetParam() + "_resize_" + name + "_before", &before));
        const Window editor = rig.EditorWindow();
        int w = 0, h = 0;
        ASSERT_TRUE(rig.WindowSize(editor, w, h));
        ASSERT_EQ(before.w, w);
        ASSERT_EQ(before.h, h);
        known.push_back(before);

        std::vector<Frame> frames;
        zvh::WatchFrames(
            [&](const Image& img) {
                Frame f;
                f.img = img;
                rig.WindowSize(editor, f.windowW, f.windowH);
                rig.WindowSize(rig.parent, f.parentW, f.parentH);
                frames.push_back(std::move(f));
            },
            true);
        const long misfits = zvh::MisfitSwaps();
        bool resized = true, settled = true;
        for (const Point& p : points) {
            const int w0 = w, h0 = h;
            settled = settled && rig.Move(p.x, p.y) && rig.Button(1, true) && rig.Button(1, false);
            resized = resized && settled && rig.WaitUntil([&] {
                return rig.WindowSize(editor, w, h) && (w != w0 || h != h0) && rig.ShowsFrameOfSize(w, h);
            });
        }
        const bool rested = zvh::WaitRest(rig);
        zvh::WatchFrames(nullptr);
        EXPECT_TRUE(settled) << "the editor did not settle after a click";
        EXPECT_TRUE(resized) << "a click left the window at its size " << w << " x " << h;
        ASSERT_TRUE(rested) << "no rest after the clicks";
        ASSERT_TRUE(rig.WindowSize(editor, w, h));
        Image after;
        ASSERT_TRUE(rig.Screenshot(GetParam() + "_resize_" + name + "_after", &after));
        ASSERT_EQ(after.w, w);
        ASSERT_EQ(after.h, h);
        EXPECT_EQ(zvh::BlackShare(after), 0.0) << "the picture at rest is not whole";
        known.push_back(after);
        EXPECT_EQ(zvh::MisfitSwaps(), misfits) << zvh::LastMisfit();
        EXPECT_FALSE(frames.empty()) << "no frame after the clicks";

        int bad = 0;
        for (size_t i = 0; i < frames.size() && bad < 3; ++i) {
            const Frame& f = frames[i];
            const std::string at = "frame " + std::to_string(i) + " of " + std::to_string(frames.size()) +
                                   " (" + std::to_string(f.img.w) + " x " + std::to_string(f.img.h) +
                                   " in a " + std::to_string(f.windowW) + " x " + std::to_string(f.windowH) +
                                   " window, its host's " + std::to_string(f.parentW) + " x " +
                                   std::to_string(f.parentH) + ")";
            // All of the window the host's window shows.
            bool ok = f.img.w == std::min(f.windowW, f.parentW) && f.img.h == std::min(f.windowH, f.parentH);
            EXPECT_TRUE(ok) << at << ": the screen does not show the window whole";
            const int lines = BlackLines(f.img);
            EXPECT_EQ(lines, 0) << at << ": black bands";
            ok = ok && lines == 0;
            double diff = 1.0;
            for (const Image& k : known)
                if (f.img.w == k.w && f.img.h == k.h) diff = std::min(diff, Differing(f.img, k));
            EXPECT_LT(diff, 0.02) << at << ": no picture of this size at rest";
            ok = ok && diff < 0.02;
            if (!ok) {
                ++bad;
                zvh::WritePngImage(zvh::ScreenshotDir() + "/" + GetParam() + "_resize_" + name + "_frame" +
                                       std::to_string(i) + ".png",
                                   f.img);
            }
        }
    }

    // Pictures at rest of this test.
    std::vector<Image> known;
    std::unique_ptr<zvh::PluginUnderTest> plugin;
};

const Ed::Hit* FindHit(const Ed& ed, Ed::Kind kind, int index, bool layer = false) {
    for (const auto& h : ed.hits)
        if (h.kind == kind && h.index == index && h.layer == layer) return &h;
    return nullptr;
}

// Strip, graph, mixer and back to the strip by the header's buttons and the mode menu, the zoom a
// step down and up again, and the graph view and back twice in quick succession.
TEST_P(EditorResize, EveryFrameOfAViewOrZoomChangeIsDrawnAtTheWindowsSize) {
    const std::string lines = "ui.look modern\nui.zoom 0.9\n";
    ASSERT_TRUE(zvh::SendState(*plugin, lines));
    chstrip::ui::test::EditorFixture model;
    zvh::MirrorScreen(model);
    zvh::MirrorState(model, lines);
    model.ed.Layout();
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    const auto at = [&](Ed::Kind kind, int index, bool layer, int& x, int& y) {
        const Ed::Hit* hit = FindHit(model.ed, kind, index, layer);
        ASSERT_NE(hit, nullptr) << "no hit of kind " << kind << " index " << index;
        x = zvh::WindowX(hit->r.x + hit->r.w / 2, model.ed.zoom);
        y = zvh::WindowY(hit->r.y + hit->r.h / 2, model.ed.zoom);
    };
    int x = 0, y = 0;

    ASSERT_NO_FATAL_FAILURE(at(Ed::kSizeStep, -1, false, x, y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "zoom_down", {{x, y}}));
    model.Set("ui.zoom", "0.80");
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(at(Ed::kSizeStep, 1, false, x, y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "zoom_up", {{x, y}}));
    model.Set("ui.zoom", "0.90");
    model.ed.Layout();

    ASSERT_NO_FATAL_FAILURE(at(Ed::kViewButton, 1, false, x, y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "strip_to_graph", {{x, y}}));
    model.Set("ui.view", "graph");
    model.ed.Layout();

    // GROUP in the mode menu: the mixer view.
    ASSERT_NO_FATAL_FAILURE(at(Ed::kModeButton, 0, false, x, y));
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on the mode button";
    model.ed.menuState.modeMenuOpen = true;
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(at(Ed::kMenuRow, 4201, true, x, y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "graph_to_mixer", {{x, y}}));
    model.Set("ui.mix.mode", "1");
    model.ed.Layout();
    ASSERT_TRUE(model.ed.mixerView);

    // The mixer's own mode switch, as a model mixer over this process's block draws it.
    zvh::ShmView block(zvh::BlockName(getpid()));
    ASSERT_TRUE(block.ok());
    chstrip::ui::test::QuietMixHost host;
    host.mode = 1;
    chstrip::ui::MixEditor mixer{&host};
    mixer.block = reinterpret_cast<chstrip::mix::Block*>(block.bytes());
    zvtest::RecordingNvg rec;
    rec.BeginFrame(1240, 720);
    mixer.DrawFrame(rec.Ctx());
    rec.EndFrame();
    const chstrip::ui::MixEditor::HitRec* strip = nullptr;
    for (const auto& h : mixer.hits)
        if (h.kind == chstrip::ui::MixEditor::ModeSegment && h.a == 0) strip = &h;
    ASSERT_NE(strip, nullptr) << "no STRIP segment in the mixer's header";
    const float z = model.ed.zoom;
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "mixer_back",
                                   {{(int)std::lround((strip->x + strip->w / 2) * z),
                                     (int)std::lround((strip->y + strip->h / 2) * z)}}));
    // Back in the view it came from.
    model.Set("ui.mix.mode", "0");
    model.ed.Layout();
    ASSERT_FALSE(model.ed.mixerView);
    ASSERT_TRUE(model.ed.graphView);

    ASSERT_NO_FATAL_FAILURE(at(Ed::kViewButton, 0, false, x, y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "graph_to_strip", {{x, y}}));
    model.Set("ui.view", "strip");
    model.ed.Layout();

    // To the graph and back at once, while the editor still draws every tick after the resize.
    Point toGraph, toStrip;
    ASSERT_NO_FATAL_FAILURE(at(Ed::kViewButton, 1, false, toGraph.x, toGraph.y));
    model.Set("ui.view", "graph");
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(at(Ed::kViewButton, 0, false, toStrip.x, toStrip.y));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "graph_and_back", {toGraph, toStrip, toGraph, toStrip}));
    rig.Close();
}

// A VST3 host that resizes its window at once but the view only at its next round of serving:
// the editor draws nothing at the new layout until the view has its size.
TEST_P(EditorResize, AViewResizedLaterDrawsNothingUntilThen) {
    if (GetParam() != "vst3") GTEST_SKIP() << "the VST3 host's view size";
    const std::string lines = "ui.look modern\nui.zoom 0.9\n";
    ASSERT_TRUE(zvh::SendState(*plugin, lines));
    chstrip::ui::test::EditorFixture model;
    zvh::MirrorScreen(model);
    zvh::MirrorState(model, lines);
    model.ed.Layout();
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    plugin->deferEditorResize = true;
    const auto at = [&](int index, Point& p) {
        const Ed::Hit* hit = FindHit(model.ed, Ed::kViewButton, index);
        ASSERT_NE(hit, nullptr) << "no view button " << index;
        p.x = zvh::WindowX(hit->r.x + hit->r.w / 2, model.ed.zoom);
        p.y = zvh::WindowY(hit->r.y + hit->r.h / 2, model.ed.zoom);
    };
    Point toGraph, toStrip;
    ASSERT_NO_FATAL_FAILURE(at(1, toGraph));
    model.Set("ui.view", "graph");
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(at(0, toStrip));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "later_to_graph", {toGraph}));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "later_to_strip", {toStrip}));
    ASSERT_NO_FATAL_FAILURE(Switch(rig, "later_graph_and_back", {toGraph, toStrip}));
    rig.Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorResize, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
