// The editor window reports the screen it is on, so a fresh strip fits a 1920 x 1080 screen: it
// grows sideways instead of taller than 1080 - 150 px, at scale 1 and 1.25 alike. Needs that
// screen (its own Xvfb entry); the editor's size is compared with the same strip laid out here
// for the same screen in logical pixels.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "TestEnv.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;

constexpr int kScreenW = 1920, kScreenH = 1080;

class ScreenFit : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
        XCloseDisplay(d);
        if (w != kScreenW || h != kScreenH) GTEST_SKIP() << "needs a 1920x1080 screen, not " << w << "x" << h;
    }
    // No global default size from the user's settings: a fresh instance at zoom 0.8.
    zvtest::TempDir home{"zv_screen_home"};
    zvtest::ScopedEnv homeEnv{"HOME", home.path.string()};
};

// Window size in device pixels of a fresh strip laid out here for a screen of logical size sw x sh
// (0 x 0: none known).
void ModelSize(double scale, float sw, float sh, int& w, int& h) {
    chstrip::ui::test::EditorFixture model;
    model.host.screenW = sw;
    model.host.screenH = sh;
    model.ed.Layout();
    // The default zoom, or the largest smaller one the screen holds.
    EXPECT_LE(model.ed.zoom, 0.8f);
    w = (int)std::lround(scale * model.ed.width * model.ed.zoom);
    h = (int)std::lround(scale * (100 + model.ed.contentHeight) * model.ed.zoom);
}

TEST_P(ScreenFit, FreshStripGrowsSidewaysRatherThanTallerThanTheScreen) {
    for (double scale : {1.0, 1.25}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 256));
        // The screen in logical pixels, as the editor sees it.
        int wantW = 0, wantH = 0, bareW = 0, bareH = 0;
        ModelSize(scale, (float)(kScreenW / scale), (float)(kScreenH / scale), wantW, wantH);
        ModelSize(scale, 0, 0, bareW, bareH);

        EditorRig rig(*plugin);
        std::string err;
        ASSERT_TRUE(rig.Open(err, scale)) << err;
        int h = 0;
        const int w = zvh::WaitForWidth(rig, wantW, &h);
        EXPECT_NEAR(w, wantW, 1);
        EXPECT_NEAR(h, wantH, 1);
        // Without a screen it would open 746 x 1058 (at scale 1): the columns went sideways.
        EXPECT_GT(w, bareW);
        EXPECT_LT(h, bareH);
        EXPECT_LE(w, kScreenW - 40 * scale + 1);
        // At scale 1 the strip fits 1080 - 150; at 1.25 the EQ's column alone is taller than
        // that at the smallest zoom the fit goes to (0.8).
        if (scale == 1.0) {
            EXPECT_LE(h, kScreenH - 150);
        }
        zvh::Image shot;
        EXPECT_TRUE(zvh::ShotDrawn(
            rig, GetParam() + "_screen_1080_scale_" + std::to_string((int)(scale * 100)), shot));
        rig.Close();
    }
}

const chstrip::ui::Editor::Hit* FindHit(const chstrip::ui::Editor& ed, chstrip::ui::Editor::Kind kind,
                                        int index, bool layer = false) {
    for (const auto& h : ed.hits)
        if (h.kind == kind && h.index == index && h.layer == layer) return &h;
    return nullptr;
}

// Every view keeps within 1080 - 150 px: the graph view puts its cards in more columns, a large
// view stored taller than the screen is cut to it, the mixer fits; the strip view comes back at
// its own size. Each view is reached by clicks; the model lays out the same state for the same
// screen and gives the sizes and the places to click.
TEST_P(ScreenFit, EveryViewFitsTheScreenAndTheStripViewComesBackAtItsSize) {
    using Ed = chstrip::ui::Editor;
    auto plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    const std::string lines = "ui.look modern\nui.pop.3 1700 1500\n";
    ASSERT_TRUE(zvh::SendState(*plugin, lines, {{chstrip::p::ExpertMode, 1.0, 0}}));
    chstrip::ui::test::EditorFixture model;
    model.host.screenW = kScreenW;
    model.host.screenH = kScreenH;
    zvh::MirrorState(model, lines);
    model.Param(chstrip::p::ExpertMode) = 1;
    model.ed.Layout();

    EditorRig rig(*plugin);
    std::string err;
    ASSERT_TRUE(rig.Open(err, 1.0)) << err;
    int stripW = 0, stripH = 0;
    const auto expectView = [&](const std::string& name) {
        SCOPED_TRACE(name);
        const Ed& ed = model.ed;
        const int wantW = (int)std::lround(ed.width * ed.zoom);
        const int wantH = (int)std::lround((100 + ed.contentHeight) * ed.zoom);
        int h = 0;
        EXPECT_EQ(zvh::WaitForWidth(rig, wantW, &h), wantW);
        EXPECT_EQ(h, wantH);
        EXPECT_LE(h, kScreenH - 150);
        EXPECT_LE(wantW, kScreenW - 40);
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        zvh::Image shot;
        ASSERT_TRUE(zvh::ShotDrawn(rig, GetParam() + "_screen_1080_" + name, shot));
        int black = 0;
        for (int y = 0; y < shot.h; y += 16)
            for (int x = 0; x < shot.w; x += 16)
                black += shot.At(x, y)[0] + shot.At(x, y)[1] + shot.At(x, y)[2] == 0;
        EXPECT_EQ(black, 0) << "parts of the window are not drawn";
    };
    const auto click = [&](Ed::Kind kind, int index, bool layer = false) {
        const Ed::Hit* hit = FindHit(model.ed, kind, index, layer);
        ASSERT_NE(hit, nullptr) << "no hit of kind " << kind << " index " << index;
        ASSERT_TRUE(zvh::ClickContent(rig, hit->r, model.ed.zoom))
            << "the editor did not settle after the click on kind " << kind << " index " << index;
    };

    ASSERT_NO_FATAL_FAILURE(expectView("strip"));
    stripW = (int)std::lround(model.ed.width * model.ed.zoom);
    stripH = (int)std::lround((100 + model.ed.contentHeight) * model.ed.zoom);

    ASSERT_NO_FATAL_FAILURE(click(Ed::kViewButton, 1));
    model.Set("ui.view", "graph");
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(expectView("graph"));
    EXPECT_GT(model.ed.graphState.graphColumns, 2) << "the graph view did not grow sideways";

    ASSERT_NO_FATAL_FAILURE(click(Ed::kOpenLarge, chstrip::kModEq));
    model.ed.popped = chstrip::kModEq;
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(expectView("large_eq"));

    ASSERT_NO_FATAL_FAILURE(click(Ed::kOpenLarge, chstrip::kModEq));
    model.ed.popped = -1;
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(expectView("graph_again"));

    ASSERT_NO_FATAL_FAILURE(click(Ed::kViewButton, 0));
    model.Set("ui.view", "strip");
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(expectView("strip_again"));
    EXPECT_EQ((int)std::lround(model.ed.width * model.ed.zoom), stripW);
    EXPECT_EQ((int)std::lround((100 + model.ed.contentHeight) * model.ed.zoom), stripH);

    // The strip goes GROUP through the mode menu: the mixer view.
    ASSERT_NO_FATAL_FAILURE(click(Ed::kModeButton, 0));
    model.ed.menuState.modeMenuOpen = true;
    model.ed.Layout();
    ASSERT_NO_FATAL_FAILURE(click(Ed::kMenuRow, 4201, true));
    model.Set("ui.mix.mode", "1");
    model.ed.Layout();
    ASSERT_TRUE(model.ed.mixerView);
    ASSERT_NO_FATAL_FAILURE(expectView("mixer"));
    rig.Close();
}

// Two monitors instead of the screen's one, and a window manager's work area, for one scope.
class ScreenSetup {
  public:
    ScreenSetup() : d(XOpenDisplay(nullptr)), root(d ? DefaultRootWindow(d) : 0) {}
    ~ScreenSetup() {
        if (!d) return;
        for (Atom a : monitors) XRRDeleteMonitor(d, root, a);
        XDeleteProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False));
        XDeleteProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False));
        XSync(d, False);
        XCloseDisplay(d);
    }
    // A monitor; `output` takes over the screen's own output, whose automatic monitor then goes.
    void Monitor(const char* name, int x, int y, int w, int h, bool primary, bool output) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
        XRRMonitorInfo* m = XRRAllocateMonitor(d, output ? 1 : 0);
        m->name = XInternAtom(d, name, False);
        m->x = x;
        m->y = y;
        m->width = w;
        m->height = h;
        m->mwidth = w / 4;
        m->mheight = h / 4;
        m->primary = primary;
        if (output && res && res->noutput > 0) m->outputs[0] = res->outputs[0];
        XRRSetMonitor(d, root, m);
        monitors.push_back(m->name);
        XFree(m);
        if (res) XRRFreeScreenResources(res);
        XSync(d, False);
    }
    void WorkAreas(const std::vector<long>& areas, long current) {
        XChangeProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(areas.data()), (int)areas.size());
        XChangeProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&current), 1);
        XSync(d, False);
    }

    Display* d;
    Window root;
    std::vector<Atom> monitors;
};

// The editor opened with one screen setup has the size the model gives for `sw` x `sh`.
void ExpectSizeFor(const std::string& format, float sw, float sh) {
    auto plugin = zvh::LoadFormat(format);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    int wantW = 0, wantH = 0, fullW = 0, fullH = 0;
    ModelSize(1.0, sw, sh, wantW, wantH);
    ModelSize(1.0, kScreenW, kScreenH, fullW, fullH);
    EXPECT_NE(wantH, fullH) << "the setup makes no difference";
    EditorRig rig(*plugin);
    std::string err;
    ASSERT_TRUE(rig.Open(err, 1.0)) << err;
    int h = 0;
    EXPECT_NEAR(zvh::WaitForWidth(rig, wantW, &h), wantW, 1);
    EXPECT_NEAR(h, wantH, 1);
    rig.Close();
}

TEST_P(ScreenFit, TheMonitorHoldingTheWindowAndTheWorkAreaDecide) {
    {
        SCOPED_TRACE("the top monitor holds the window, the bottom one is primary");
        ScreenSetup setup;
        ASSERT_NE(setup.d, nullptr);
        setup.Monitor("ZV-TOP", 0, 0, 1920, 720, false, true);
        setup.Monitor("ZV-BOTTOM", 0, 720, 1920, 360, true, false);
        ExpectSizeFor(GetParam(), 1920, 720);
    }
    {
        SCOPED_TRACE("the current desktop's work area");
        ScreenSetup setup;
        ASSERT_NE(setup.d, nullptr);
        setup.WorkAreas({0, 0, 1920, 1080, 0, 32, 1920, 868}, 1);
        ExpectSizeFor(GetParam(), 1920, 868);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenFit, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
