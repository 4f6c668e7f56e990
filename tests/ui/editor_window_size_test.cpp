// Window size and zoom: the resize grip's drag turned into stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/TextNumbers.h"
#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;

TEST(EditorWindowSize, GraphViewDragKeepsZoomAndStoresWidthAndHeight) {
    EditorFixture f;
    f.Param(p::ExpertMode) = 0;
    f.Set("ui.view", "graph");
    f.Set("ui.zoom", "1");
    f.ed.Layout();
    f.ed.ApplyWindowSize(1500, 900, false);
    EXPECT_EQ(f.Value("ui.w.graph"), "1500");
    EXPECT_EQ(f.Value("ui.h.graph"), "800");
    EXPECT_EQ(f.Value("ui.zoom"), "1");
    f.ed.ApplyWindowSize(100, 50, false);
    EXPECT_EQ(f.Value("ui.w.graph"), "900");  // the simple-mode minimum
    EXPECT_EQ(f.Value("ui.h.graph"), "0");
    EXPECT_FLOAT_EQ(f.ed.width, 900);
}

TEST(EditorWindowSize, ShiftDragZoomsAndKeepsTheStoredWidth) {
    test::CommaLocale loc;  // numbers written the same under a comma locale
    EditorFixture f;
    f.Set("ui.view", "graph");
    f.Set("ui.w.graph", "1200");
    f.ed.Layout();
    f.ed.ApplyWindowSize(1500, 1000, true);
    EXPECT_EQ(f.Value("ui.zoom"), "1.250");
    EXPECT_EQ(f.Value("ui.w.graph"), "1200");
    EXPECT_EQ(f.Value("ui.h.graph"), "700");
    EXPECT_FLOAT_EQ(f.ed.zoom, 1.25f);
}

// In the strip view too: a Shift drag must not refit the columns or rewrite the width,
// whatever size it reaches (wider than the columns would fill, or narrower).
TEST(EditorWindowSize, StripShiftDragZoomsWithoutRefittingTheColumns) {
    struct Case {
        const char* storedWidth;
        float w, h;
        const char* zoom;
        float width;
    };
    for (const Case& c : {Case{"", 1400, 1300, "1.502", 932}, Case{"1000", 1400, 1300, "1.400", 1000},
                          Case{"", 700, 2000, "0.751", 932}}) {
        EditorFixture f;
        f.Set("ui.zoom", "1");
        if (*c.storedWidth) f.Set("ui.w.strip", c.storedWidth);
        f.ed.Layout();
        const std::string cols = f.Value("ui.cols.strip");
        f.ed.ApplyWindowSize(c.w, c.h, true);
        EXPECT_EQ(f.Value("ui.zoom"), c.zoom) << c.w;
        EXPECT_EQ(f.Value("ui.w.strip"), *c.storedWidth ? c.storedWidth : "<absent>") << c.w;
        EXPECT_EQ(f.Value("ui.cols.strip"), cols) << c.w;
        EXPECT_FLOAT_EQ(f.ed.width, c.width) << c.w;
        const float z = std::fmin(1.75f, std::fmax(0.6f, c.w / c.width));
        EXPECT_EQ(f.Value("ui.h.strip"), std::to_string((int)std::lround(c.h / z - 100))) << c.w;
    }
}

TEST(EditorWindowSize, MixerDragChangesOnlyTheZoomRoundedDown) {
    EditorFixture f;
    f.Set("ui.mix.mode", "2");
    f.ed.Layout();
    f.ed.ApplyWindowSize(1240 * 1.2345f, 2000, false);
    EXPECT_EQ(f.Value("ui.zoom"), "1.234");
    EXPECT_EQ(f.Value("ui.w.strip"), "<absent>");
    EXPECT_FLOAT_EQ(f.ed.zoom, 1.234f);
}

TEST(EditorWindowSize, ScreenCapsTheZoom) {
    EditorFixture f;
    f.Set("ui.zoom", "1.75");
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 1.75f);  // no screen size known
    f.host.screenW = 1200;
    f.host.screenH = 1500;  // shorter than the two-column strip at 1.75
    f.ed.Layout();
    EXPECT_LT(f.ed.zoom, 1.75f);
    EXPECT_LE(f.ed.width * f.ed.zoom, 1200 - 40 + 0.5f);
}

TEST(EditorWindowSize, FreshStripFitsAFullHdScreen) {
    EditorFixture f;
    f.ed.Layout();
    ASSERT_GT((100 + f.ed.contentHeight) * f.ed.zoom, 1080 - 150);  // too tall without a screen
    f.host.screenW = 1920;
    f.host.screenH = 1080;
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 0.8f);
    EXPECT_LE((100 + f.ed.contentHeight) * f.ed.zoom, 1080 - 150);
    EXPECT_LE(f.ed.width * f.ed.zoom, 1920 - 40);
    ASSERT_FALSE(f.host.resizes.empty());
    EXPECT_LE(f.host.resizes.back().second, 1080 - 150);
}

// Every view keeps within 1920 x 1080 less the margins, whatever zoom is stored: the graph view
// grows sideways, a large view stored taller than the screen is cut to it, a zoom the layout
// cannot meet comes down and the view is laid out again at it; the strip view's size comes back.
TEST(EditorWindowSize, EveryViewFitsAFullHdScreen) {
    for (const char* zoom : {"", "1", "1.75"})
        for (int expert : {0, 1}) {
            SCOPED_TRACE(std::string("zoom '") + zoom + "' expert " + std::to_string(expert));
            EditorFixture f;
            f.host.screenW = 1920;
            f.host.screenH = 1080;
            if (*zoom) f.Set("ui.zoom", zoom);
            f.Set("ui.pop.3", "1700 1500");
            f.Param(p::ExpertMode) = (float)expert;
            const auto check = [&](const char* view) -> std::pair<float, float> {
                f.ed.Layout();
                if (f.host.resizes.empty()) {
                    ADD_FAILURE() << view << ": no size asked for";
                    return {0.0f, 0.0f};
                }
                const auto size = f.host.resizes.back();
                EXPECT_LE(size.second, 1080 - 150 + 0.5f) << view;
                EXPECT_LE(size.first, 1920 - 40 + 0.5f) << view;
                // The request is the laid-out view at the zoom in use.
                EXPECT_NEAR(size.first, f.ed.width * f.ed.zoom, 0.01f) << view;
                EXPECT_NEAR(size.second, (100 + f.ed.contentHeight) * f.ed.zoom, 0.01f) << view;
                return size;
            };
            const auto strip = check("strip");
            f.Set("ui.view", "graph");
            check("graph");
            EXPECT_GT(f.ed.graphState.graphColumns, 2);
            for (int large : {(int)kModEq, (int)kModComp, 10}) {
                f.ed.popped = large;
                check("large");
            }
            f.ed.popped = -1;
            check("graph again");
            f.Set("ui.view", "strip");
            EXPECT_EQ(check("strip again"), strip);
            f.Set("ui.mix.mode", "1");
            check("mixer");
        }
}

// A stored height far beyond any screen (a damaged or edited state) asks for no window that
// a display server cannot make.
TEST(EditorWindowSize, AStoredHeightBeyondAnyScreenIsCapped) {
    for (const char* view : {"strip", "graph"}) {
        EditorFixture f;
        f.Set("ui.view", view);
        f.Set("ui.zoom", "1.75");
        f.Set(std::string(view) == "strip" ? "ui.h.strip" : "ui.h.graph", "1e9");
        f.ed.Layout();
        EXPECT_FLOAT_EQ(f.ed.wantedHeight, Editor::kMaxWantedHeight) << view;
        ASSERT_FALSE(f.host.resizes.empty()) << view;
        EXPECT_LE(f.host.resizes.back().second, (100 + Editor::kMaxWantedHeight) * 1.75f + 1) << view;
        EXPECT_LT(f.host.resizes.back().second * 2, 32767) << view;
    }
}

namespace {

// The logical screens of a 1920 x 1080 monitor at the desktop scales 1, 1.25, 1.5 and 2 (the
// last also 3840 x 2160 at scale 2).
struct Screen {
    float w, h;
};
constexpr Screen kScaledScreens[] = {{1920, 1080}, {1536, 864}, {1280, 720}, {960, 540}};

struct WindowSize {
    float w = 0, h = 0;
};

WindowSize Shown(const Editor& ed) { return {ed.width * ed.zoom, (100 + ed.contentHeight) * ed.zoom}; }

// Presses a header size step ("-" -1, "+" 1) where a user clicks it.
bool PressSizeStep(EditorFixture& f, int dir) {
    for (const Editor::Hit& h : f.ed.hits)
        if (h.kind == Editor::kSizeStep && h.index == dir && !h.layer) {
            const float z = f.ed.zoom;
            f.ed.OnMouseDown((h.r.x + h.r.w / 2) * z, (h.r.y + h.r.h / 2 + 100) * z,
                             MouseMods{true, false, false, false});
            return true;
        }
    return false;
}

// One view of the editor, set up on a fixture.
struct View {
    const char* name;
    int expert;
    const char* view;
    int popped;
};
constexpr View kViews[] = {{"strip simple", 0, "strip", -1},      {"strip expert", 1, "strip", -1},
                           {"graph simple", 0, "graph", -1},      {"graph expert", 1, "graph", -1},
                           {"large EQ", 1, "graph", (int)kModEq}, {"input metering", 1, "graph", 10}};

void ShowView(EditorFixture& f, const View& v) {
    f.Param(p::ExpertMode) = (float)v.expert;
    f.Set("ui.view", v.view);
    f.ed.popped = v.popped;
}

// The window keeps within the room, or is at the smallest zoom.
void ExpectWithin(const Editor& ed, const Screen& s, const std::string& where) {
    const WindowSize now = Shown(ed);
    if (ed.zoom > Editor::kMinZoom + 0.0005f) {
        EXPECT_LE(now.w, s.w - 40 + 0.5f) << where;
        EXPECT_LE(now.h, s.h - 150 + 0.5f) << where;
    }
}

}  // namespace

// "+" never makes the window smaller and "-" never larger, from every stored zoom, in every view
// and on the screens of every desktop scale; each step leaves the window within the screen (or
// at the smallest zoom). "-" always shows a smaller zoom until the smallest.
TEST(EditorWindowSize, SizeStepsGrowAndShrinkTheWindowUntilTheScreensLimit) {
    std::vector<std::string> stored = {""};
    for (int i = 6; i <= 17; ++i) stored.push_back(text::Fixed(i / 10.0f, 2));
    stored.push_back("1.75");
    for (const Screen& s : kScaledScreens)
        for (const View& v : kViews)
            for (const std::string& z0 : stored) {
                const std::string where = std::string(v.name) + " on " + std::to_string((int)s.w) + "x" +
                                          std::to_string((int)s.h) + " from '" + z0 + "'";
                EditorFixture f;
                f.host.screenW = s.w;
                f.host.screenH = s.h;
                ShowView(f, v);
                if (!z0.empty()) f.Set("ui.zoom", z0);
                f.ed.Layout();
                ExpectWithin(f.ed, s, where);
                for (int dir : {1, -1}) {
                    for (int step = 0; step < 14; ++step) {
                        const WindowSize before = Shown(f.ed);
                        const float zoomBefore = f.ed.zoom;
                        ASSERT_TRUE(PressSizeStep(f, dir)) << where;
                        const WindowSize after = Shown(f.ed);
                        const std::string at = where + (dir > 0 ? " +" : " -") + std::to_string(step);
                        ExpectWithin(f.ed, s, at);
                        if (dir > 0) {
                            // Within a pixel: a zoom is stored to 0.001.
                            EXPECT_GE(after.w, before.w - 1.0f) << at;
                            EXPECT_GE(after.h, before.h - 1.0f) << at;
                        } else {
                            EXPECT_LE(after.w, before.w + 0.5f) << at;
                            EXPECT_LE(after.h, before.h + 0.5f) << at;
                            if (zoomBefore > Editor::kMinZoom + 0.0005f) {
                                EXPECT_LT(f.ed.zoom, zoomBefore) << at;
                            }
                        }
                        if (::testing::Test::HasFailure()) return;
                    }
                }
                EXPECT_FLOAT_EQ(f.ed.zoom, Editor::kMinZoom) << where;
            }
}

// A stored zoom the screen cannot hold opens at the largest zoom that fits: a larger stored zoom
// never opens smaller than a smaller one, and every view fits the screen of every desktop scale
// down to the smallest zoom.
TEST(EditorWindowSize, AStoredZoomOpensAtTheLargestZoomThatFits) {
    for (const Screen& s : kScaledScreens)
        for (const View& v : kViews) {
            const std::string where =
                std::string(v.name) + " on " + std::to_string((int)s.w) + "x" + std::to_string((int)s.h);
            WindowSize last;
            float lastZoom = 0;
            for (int i = 600; i <= 1750; i += 25) {
                EditorFixture f;
                f.host.screenW = s.w;
                f.host.screenH = s.h;
                ShowView(f, v);
                f.Set("ui.zoom", text::Fixed(i / 1000.0, 3));
                f.ed.Layout();
                const std::string at = where + " at " + std::to_string(i);
                ExpectWithin(f.ed, s, at);
                const WindowSize now = Shown(f.ed);
                EXPECT_LE(f.ed.zoom, i / 1000.0f + 0.0005f) << at;
                EXPECT_GE(f.ed.zoom, lastZoom - 0.0005f) << at;
                EXPECT_GE(now.w, last.w - 0.5f) << at;
                ASSERT_FALSE(f.host.resizes.empty()) << at;
                EXPECT_NEAR(f.host.resizes.back().first, now.w, 0.01f) << at;
                EXPECT_NEAR(f.host.resizes.back().second, now.h, 0.01f) << at;
                last = now;
                lastZoom = f.ed.zoom;
                if (::testing::Test::HasFailure()) return;
            }
        }
    // The mixer too, a view of fixed size.
    for (const Screen& s : kScaledScreens) {
        EditorFixture f;
        f.host.screenW = s.w;
        f.host.screenH = s.h;
        f.Set("ui.mix.mode", "2");
        f.Set("ui.zoom", "1.75");
        f.ed.Layout();
        ASSERT_TRUE(f.ed.mixerView);
        const float fits = std::fmin((s.h - 150) / 720, (s.w - 40) / 1240);
        EXPECT_NEAR(f.ed.zoom, std::fmax(Editor::kMinZoom, fits), 0.001f) << s.w;
    }
}

// The graph view's grip meets the size dragged to within the screen, as the strip view's does,
// and what is stored is what is shown; Shift-dragging it smaller never stores a larger zoom.
TEST(EditorWindowSize, GraphGripResizesWithinTheScreenAndStoresWhatIsShown) {
    for (int expert : {0, 1}) {
        SCOPED_TRACE("expert " + std::to_string(expert));
        EditorFixture f;
        f.host.screenW = 1920;
        f.host.screenH = 1080;
        f.Param(p::ExpertMode) = (float)expert;
        f.Set("ui.view", "graph");
        f.ed.Layout();
        const auto drag = [&](float toW, float toH, bool shift) {
            const WindowSize from = Shown(f.ed);
            const Editor::Hit* grip = nullptr;
            for (const Editor::Hit& h : f.ed.hits)
                if (h.kind == Editor::kWindowGrip) grip = &h;
            ASSERT_NE(grip, nullptr);
            const float z = f.ed.zoom;
            const float px = (grip->r.x + grip->r.w / 2) * z, py = (grip->r.y + grip->r.h / 2 + 100) * z;
            f.ed.OnMouseDown(px, py, MouseMods{true, false, false, false});
            ASSERT_TRUE(f.ed.resizing);
            MouseMods m{true, false, false, false};
            m.shift = shift;
            f.ed.OnMouseDrag(px + toW - from.w, py + toH - from.h, m);
            f.ed.resizing = false;
            f.ed.Layout();
        };
        // From the size it opened at (1464 x 780 simple, 1526 x 930 expert) to sizes it can show,
        // then to one too small for any zoom: the smallest zoom, at that width.
        for (const WindowSize want : {WindowSize{1300, 700}, WindowSize{1800, 900}, WindowSize{1200, 930},
                                      WindowSize{1700, 600}, WindowSize{900, 500}}) {
            const std::string at = std::to_string((int)want.w) + "x" + std::to_string((int)want.h);
            const float zoomBefore = f.ed.zoom;
            ASSERT_NO_FATAL_FAILURE(drag(want.w, want.h, false));
            const WindowSize now = Shown(f.ed);
            EXPECT_LE(f.ed.zoom, zoomBefore + 0.0005f) << at;
            EXPECT_NEAR(now.w, want.w, 2.0f) << at;
            if (f.ed.zoom > Editor::kMinZoom + 0.0005f)
                EXPECT_NEAR(now.h, want.h, 2.0f) << at;
            else
                EXPECT_GE(now.h, want.h - 2.0f) << at;
            EXPECT_EQ(f.Value("ui.w.graph"), text::Fixed(f.ed.width, 0)) << at;
            EXPECT_NEAR(std::stof(f.Value("ui.zoom")), f.ed.zoom, 0.0005f) << at;
            // A zoom of its own only where the one it had could not hold the size.
            if (f.ed.zoom < zoomBefore - 0.0005f) {
                EXPECT_GT((100 + f.ed.GraphNaturalHeight(want.w / zoomBefore)) * zoomBefore, want.h) << at;
            }
        }
        // Beyond the screen: as large as it holds.
        ASSERT_NO_FATAL_FAILURE(drag(2500, 1400, false));
        EXPECT_LE(Shown(f.ed).w, 1920 - 40 + 0.5f);
        EXPECT_LE(Shown(f.ed).h, 1080 - 150 + 0.5f);
        // Shift zooms: a smaller window, a smaller zoom, and the other way round.
        f.Set("ui.zoom", "1");
        ASSERT_NO_FATAL_FAILURE(drag(1500, 900, false));
        for (const float share : {0.8f, 0.9f, 1.2f}) {
            const float zoomBefore = f.ed.zoom;
            const WindowSize from = Shown(f.ed);
            ASSERT_NO_FATAL_FAILURE(drag(from.w * share, from.h * share, true));
            if (share < 1)
                EXPECT_LT(f.ed.zoom, zoomBefore) << share;
            else
                EXPECT_GT(f.ed.zoom, zoomBefore) << share;
            EXPECT_NEAR(f.ed.zoom, std::stof(f.Value("ui.zoom")), 0.001f) << share;
        }
    }
}

// A view that grows keeps to the room right of and below the window's place on its monitor, so
// the header's right end (view buttons, presets, size steps, gear) stays on it; a window that is
// larger already keeps its size.
TEST(EditorWindowSize, AGrowingViewKeepsToTheRoomRightOfAndBelowTheWindow) {
    for (float x : {462.0f, 900.0f}) {
        SCOPED_TRACE("window at x " + std::to_string((int)x));
        EditorFixture f;
        f.host.screenW = 1920;
        f.host.screenH = 1080;
        f.ed.Layout();
        const WindowSize strip = Shown(f.ed);
        f.host.placed = true;
        f.host.roomRight = 1920 - x;
        f.host.roomBelow = 1080 - 60;
        f.ed.Layout();
        EXPECT_NEAR(Shown(f.ed).w, strip.w, 0.5f) << "nothing grew";
        for (int expert : {0, 1}) {
            f.Param(p::ExpertMode) = (float)expert;
            f.Set("ui.view", "graph");
            f.ed.Layout();
            const WindowSize graph = Shown(f.ed);
            EXPECT_LE(graph.w, std::fmax(1920 - x, strip.w) + 0.5f) << expert;
            EXPECT_LE(graph.h, 1080 - 150 + 0.5f) << expert;
            for (const Editor::Hit& h : f.ed.hits) {
                if (h.r.y < 0) {
                    EXPECT_LE((h.r.x + h.r.w) * f.ed.zoom, 1920 - x + 0.5f) << h.kind;
                }
            }
            f.Set("ui.view", "strip");
            f.ed.Layout();
        }
    }
    // Placed low on the monitor: room below for a taller view, but the window already shown
    // does not shrink for it.
    EditorFixture f;
    f.host.screenW = 1920;
    f.host.screenH = 1080;
    f.ed.Layout();
    const WindowSize strip = Shown(f.ed);
    f.host.placed = true;
    f.host.roomRight = 1900;
    f.host.roomBelow = 300;
    f.Set("ui.zoom", "0.8");
    f.ed.Layout();
    EXPECT_NEAR(Shown(f.ed).h, strip.h, 0.5f);
}
