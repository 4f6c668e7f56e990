// Window size and zoom: the resize grip's drag turned into stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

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
