// The editor at every desktop scale, through the deliverables' windows and real X input: one
// editor per format and scale opens with a stored zoom the screen cannot hold, steps its size down
// and up with the header's "-" and "+", and goes through the graph, large and mixer views, each
// window as large as the model editor lays out for the same screen and within it. At scale 1 it
// also takes no press from a window not yet shown, drags the graph view's grip, reads the EQ's
// crosshair after a handle drag, and grows the graph view within the room right of its place.
// Scales 1, 1.25 and 1.5 need a 1920 x 1080 screen, scale 2 one of 3840 x 2160 (an entry each).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "SwapCounter.h"
#include "TestEnv.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "ui/InputEvents.h"

namespace {

using zvh::EditorRig;
using zvh::Image;
using Ed = chstrip::ui::Editor;

struct Screen {
    int w = 0, h = 0;
};

Screen XScreen() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    const Screen s{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    XCloseDisplay(d);
    return s;
}

const Ed::Hit* FindHit(const Ed& ed, Ed::Kind kind, int index, bool layer = false) {
    for (const Ed::Hit& h : ed.hits)
        if (h.kind == kind && h.index == index && h.layer == layer) return &h;
    return nullptr;
}

class ScaledEditor : public ::testing::TestWithParam<std::tuple<std::string, double>> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        scale = std::get<1>(GetParam());
        screen = XScreen();
        const Screen wanted = scale > 1.9 ? Screen{3840, 2160} : Screen{1920, 1080};
        if (screen.w != wanted.w || screen.h != wanted.h)
            GTEST_SKIP() << "scale " << scale << " needs a " << wanted.w << "x" << wanted.h << " screen";
        model.host.screenW = (float)(screen.w / scale);
        model.host.screenH = (float)(screen.h / scale);
    }
    std::string Name(const std::string& what) const {
        return std::get<0>(GetParam()) + "_scale_" + std::to_string((int)std::lround(scale * 100)) + "_" +
               what;
    }
    // The window's size as the model lays it out, in device pixels.
    int WantW() const { return (int)std::lround(scale * model.ed.width * model.ed.zoom); }
    int WantH() const { return (int)std::lround(scale * (100 + model.ed.contentHeight) * model.ed.zoom); }
    // A content point in the window's pixels (and the screen's, the window sitting at `at`).
    int DevX(float x) const { return atX + (int)std::lround(scale * model.ed.zoom * x); }
    int DevY(float y) const { return (int)std::lround(scale * model.ed.zoom * (y + zvh::kContentTop)); }

    // The window has the model's size, and keeps within the screen unless at the smallest zoom.
    void ExpectShown(EditorRig& rig, const std::string& what) {
        SCOPED_TRACE(what);
        // Within a pixel or two of the model's (the window's size is rounded from a zoom that
        // was rounded to text): the first frame presented at the window's size once it is so.
        int w = 0, h = 0;
        const bool shown = rig.WaitUntil([&] {
            return rig.WindowSize(rig.EditorWindow(), w, h) && std::abs(w - WantW()) <= 2 &&
                   std::abs(h - WantH()) <= 2 && rig.ShowsFrameOfSize(w, h);
        });
        ASSERT_TRUE(shown) << "shown " << w << " x " << h << ", the model " << WantW() << " x " << WantH()
                           << " at zoom " << model.ed.zoom << ", width " << model.ed.width;
        if (model.ed.zoom > Ed::kMinZoom + 0.0005f) {
            // Away from the screen's corner it may reach the monitor's right edge.
            EXPECT_LE(atX + w, atX > 0 ? screen.w : screen.w - 40 * scale + 1);
            EXPECT_LE(h, screen.h - 150 * scale + 1);
        }
        shownW = w;
        shownH = h;
    }
    // The model's window input, in its window's pixels (content at the model's zoom, scale 1).
    void ModelButton(float x, float y, bool press, unsigned mods = 0) {
        modelInput.windowWidth = model.ed.width * model.ed.zoom;
        modelInput.windowHeight = (100 + model.ed.contentHeight) * model.ed.zoom;
        if (press) clock += 1000;  // no two presses make a double click
        modelInput.OnButton(chstrip::ui::ButtonEvent{1, press, x, y, mods, clock});
    }
    void ModelMove(float x, float y, unsigned mods = 0) {
        modelInput.OnMotion(chstrip::ui::MotionEvent{x, y, mods});
    }
    // Clicks a hit of the model where the window shows it, and the same on the model.
    void Click(EditorRig& rig, Ed::Kind kind, int index, bool layer = false) {
        const Ed::Hit* hit = FindHit(model.ed, kind, index, layer);
        ASSERT_NE(hit, nullptr) << "no hit of kind " << kind << " index " << index;
        const float cx = hit->r.x + hit->r.w / 2, cy = hit->r.y + hit->r.h / 2;
        ASSERT_TRUE(rig.Click(DevX(cx), DevY(cy)));
        const float z = model.ed.zoom, mx = cx * z, my = (cy + zvh::kContentTop) * z;
        ModelMove(mx, my);
        ModelButton(mx, my, true);
        ModelButton(mx, my, false);
    }
    // "-" (-1) or "+" (1) as often as it changes the window, at most `most` times: each at least
    // as large as before for "+", at most as large for "-".
    void Steps(EditorRig& rig, int dir, int most) {
        for (int i = 0; i < most; ++i) {
            const int w0 = shownW, h0 = shownH;
            const float z0 = model.ed.zoom;
            ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kSizeStep, dir));
            ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, (dir > 0 ? "+ " : "- ") + std::to_string(i)));
            if (dir > 0) {
                EXPECT_GE(shownW, w0 - 1);
                EXPECT_GE(shownH, h0 - 1);
            } else {
                EXPECT_LE(shownW, w0 + 1);
                EXPECT_LE(shownH, h0 + 1);
            }
            if (std::fabs(model.ed.zoom - z0) < 0.0005f && shownW == w0 && shownH == h0) break;
        }
    }

    double scale = 1;
    Screen screen;
    int atX = 0;  // where the host's window sits on the screen
    int shownW = 0, shownH = 0;
    chstrip::ui::test::EditorFixture model;
    chstrip::ui::WindowInput modelInput{model.ed};
    uint32_t clock = 10000;
    zvtest::TempDir home{"zv_scaled_home"};
    zvtest::ScopedEnv homeEnv{"HOME", home.path.string()};
};

TEST_P(ScaledEditor, SizeStepsViewsAndScreenAtTheDesktopsScale) {
    const std::string format = std::get<0>(GetParam());
    auto plugin = zvh::LoadFormat(format);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    // Stored larger than any of these screens holds.
    const std::string lines = "ui.look modern\nui.zoom 1.75\n";
    ASSERT_TRUE(zvh::SendState(*plugin, lines, {{chstrip::p::ExpertMode, 1.0, 0}}));
    zvh::MirrorState(model, lines);
    model.Param(chstrip::p::ExpertMode) = 1;
    model.ed.Layout();
    EXPECT_LT(model.ed.zoom, 1.75f);

    EditorRig rig(*plugin);
    std::string err;
    const bool fresh = scale == 1.0;
    if (fresh) {
        // The compressor's "open large" under the pointer as the window opens, pressed at once:
        // the press comes within the new window's first frames and opens nothing.
        const Ed::Hit* large = FindHit(model.ed, Ed::kOpenLarge, chstrip::kModComp);
        ASSERT_NE(large, nullptr);
        XTestFakeMotionEvent(rig.dpy, -1, DevX(large->r.x + large->r.w / 2),
                             DevY(large->r.y + large->r.h / 2), 0);
        XSync(rig.dpy, False);
    }
    const long frames = zvh::SwapCount();
    ASSERT_TRUE(rig.Open(err, scale)) << err;
    if (fresh) {
        ASSERT_TRUE(rig.Button(1, true));
        ASSERT_TRUE(rig.Button(1, false));
    }
    ASSERT_TRUE(zvh::WaitDrawn(rig)) << "no frame at the size the editor asked for";
    ASSERT_TRUE(zvh::WaitTakesInput(rig, frames)) << "the new window showed too few frames";
    ASSERT_TRUE(zvh::PointerAway(rig));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "opened"));
    EXPECT_EQ(model.ed.popped, -1);

    // Down twice, then up to the screen's limit.
    ASSERT_NO_FATAL_FAILURE(Steps(rig, -1, 2));
    if (fresh) {
        // The host's window moved right, the strip still fitting there (Qtractor's place for it):
        // the graph view keeps to the room right of it, its header's controls on the screen.
        atX = screen.w - shownW - 100;
        ASSERT_GT(atX, 200);
        XMoveWindow(rig.dpy, rig.parent, atX, 0);
        XSync(rig.dpy, False);
        ASSERT_TRUE(rig.Settle());
        model.host.placed = true;
        model.host.roomRight = (float)(screen.w - atX);
        model.host.roomBelow = (float)screen.h;
        ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kViewButton, 1));
        ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "graph moved right"));
        EXPECT_LE(atX + shownW, screen.w);
        const Ed::Hit* strip = FindHit(model.ed, Ed::kViewButton, 0);
        ASSERT_NE(strip, nullptr);
        EXPECT_LE(DevX(strip->r.x + strip->r.w), screen.w);
        ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kViewButton, 0));
        ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "strip moved right"));
        atX = 0;
        XMoveWindow(rig.dpy, rig.parent, 0, 0);
        XSync(rig.dpy, False);
        ASSERT_TRUE(rig.Settle());
        model.host.placed = false;
    }
    ASSERT_NO_FATAL_FAILURE(Steps(rig, 1, 14));
    Image shot;
    EXPECT_TRUE(zvh::ShotDrawn(rig, Name("strip_largest"), shot));

    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kViewButton, 1));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "graph"));
    EXPECT_TRUE(zvh::ShotDrawn(rig, Name("graph"), shot));

    if (fresh) {
        // The EQ's crosshair after a handle drag reads where the pointer is: the frame after the
        // release is the frame after leaving and coming back to that place.
        const chstrip::ui::graph::Axis a = model.ed.EqAxis();
        const float hx = a.X(model.Param(chstrip::p::LowMidFreq)), hy = a.y + a.h / 2;
        const int x0 = DevX(hx), y0 = DevY(hy), x1 = DevX(hx - 40), y1 = DevY(hy - 60);
        ASSERT_TRUE(rig.Move(x0, y0));
        ASSERT_TRUE(rig.Button(1, true));
        for (int k = 1; k <= 4; ++k) ASSERT_TRUE(rig.Move(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4));
        ASSERT_TRUE(rig.Button(1, false));
        const chstrip::ui::Rect plot{a.x, a.y, a.w, a.h};
        Image afterDrag, afterMove;
        ASSERT_TRUE(zvh::ShotDrawn(rig, Name("readout_after_drag"), afterDrag));
        ASSERT_TRUE(zvh::PointerAway(rig));
        ASSERT_TRUE(rig.Move(x1, y1));
        ASSERT_TRUE(zvh::ShotDrawn(rig, Name("readout_after_move"), afterMove));
        const Image p = zvh::CropContent(afterDrag, plot, (float)(scale * model.ed.zoom));
        const Image q = zvh::CropContent(afterMove, plot, (float)(scale * model.ed.zoom));
        ASSERT_EQ(p.w, q.w);
        ASSERT_EQ(p.h, q.h);
        EXPECT_TRUE(p.rgb == q.rgb) << "the readout after the drag is not the one after a move there";
        ASSERT_TRUE(zvh::PointerAway(rig));

        // The grip: smaller by hand, then smaller with Shift (a smaller zoom, never a larger one).
        for (const bool shift : {false, true}) {
            SCOPED_TRACE(shift ? "Shift-drag" : "drag");
            const Ed::Hit* grip = nullptr;
            for (const Ed::Hit& h : model.ed.hits)
                if (h.kind == Ed::kWindowGrip) grip = &h;
            ASSERT_NE(grip, nullptr);
            const float gx = grip->r.x + grip->r.w / 2, gy = grip->r.y + grip->r.h / 2;
            const int sx = DevX(gx), sy = DevY(gy), dx = -160, dy = -90;
            const float zoomBefore = model.ed.zoom;
            const int w0 = shownW;
            const KeyCode shiftKey = XKeysymToKeycode(rig.dpy, XK_Shift_L);
            ASSERT_TRUE(rig.Move(sx, sy));
            if (shift) {
                XTestFakeKeyEvent(rig.dpy, shiftKey, True, 0);
                XSync(rig.dpy, False);
            }
            ASSERT_TRUE(rig.Button(1, true));
            for (int k = 1; k <= 4; ++k) ASSERT_TRUE(rig.Move(sx + dx * k / 4, sy + dy * k / 4));
            ASSERT_TRUE(rig.Button(1, false));
            if (shift) {
                XTestFakeKeyEvent(rig.dpy, shiftKey, False, 0);
                XSync(rig.dpy, False);
            }
            ASSERT_TRUE(zvh::PointerAway(rig));
            const float z = model.ed.zoom, mx = gx * z, my = (gy + zvh::kContentTop) * z;
            const unsigned mods = shift ? chstrip::ui::kModShift : 0u;
            ModelMove(mx, my);
            ModelButton(mx, my, true, mods);
            ModelMove(mx + (float)dx, my + (float)dy, mods);
            ModelButton(mx + (float)dx, my + (float)dy, false, mods);
            ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "grip"));
            EXPECT_LE(model.ed.zoom, zoomBefore + 0.0005f);
            if (!shift) {
                EXPECT_NEAR(shownW, w0 + dx, 2);
            } else {
                EXPECT_LT(model.ed.zoom, zoomBefore);
            }
        }
    }

    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kOpenLarge, chstrip::kModEq));
    ASSERT_EQ(model.ed.popped, chstrip::kModEq);
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "large EQ"));
    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kOpenLarge, chstrip::kModEq));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "graph again"));
    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kViewButton, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "strip again"));

    // GROUP through the mode menu: the mixer view.
    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kModeButton, 0));
    ASSERT_TRUE(model.ed.menuState.modeMenuOpen);
    ASSERT_NO_FATAL_FAILURE(Click(rig, Ed::kMenuRow, 4201, true));
    ASSERT_TRUE(model.ed.mixerView);
    ASSERT_NO_FATAL_FAILURE(ExpectShown(rig, "mixer"));
    EXPECT_TRUE(zvh::ShotDrawn(rig, Name("mixer"), shot));
    rig.Close();
}

INSTANTIATE_TEST_SUITE_P(FormatsAndScales, ScaledEditor,
                         ::testing::Combine(::testing::Values("clap", "vst3"),
                                            ::testing::Values(1.0, 1.25, 1.5, 2.0)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" +
                                    std::to_string((int)std::lround(std::get<1>(info.param) * 100));
                         });

}  // namespace
