// The layout driver: size resolution, chain order, the mixer view, the nested pass.
#include <gtest/gtest.h>

#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::CommaLocale;
using chstrip::ui::test::EditorFixture;

namespace {

// Checks what Layout() works out from the stored settings, the editor's state and the screen:
// zoom, width, module order, mixer or large view, grips and the size asked of the host. Each test
// sets its values, runs Layout() and reads the results from the editor's fields and the host's
// list of resizes. Window sizes given to the host are content plus a header of 100, times the
// zoom. Table tests build a new fixture for every row, so no stored value carries over to the
// next.
struct ZoomCase {
    const char* uiZoom;       // nullptr: absent
    const char* sizeDefault;  // nullptr: absent
    float zoom;
};

}  // namespace

TEST(EditorFrame, ZoomFromInstanceValueOrGlobalDefault) {
    // Two limits apply. The global default is an index from 0 to 5, giving 0.6 to 1.1, and is used
    // when the instance value is empty. The instance value is a factor held between 0.6 and 1.75,
    // so "3" gives 1.75. NaN compares false with both limits, so an ordinary clamp cannot be
    // relied on; it has to end as 1.
    const ZoomCase cases[] = {
        {nullptr, nullptr, 0.8f},  // fresh instance, no settings file
        {"", "9", 1.1f},           // index clamped to 5
        {"", "-2", 0.6f},          // and to 0
        {"", "4x", 1.0f},          // integer read stops at the letter
        {"abc", "4", 0.6f},        // no number: 0, clamped; not the global default
        {"3", nullptr, 1.75f},    {"0.2", nullptr, 0.6f},  {"1.25", nullptr, 1.25f},
        {"nan", nullptr, 1.0f},   {"inf", nullptr, 1.75f},
    };
    for (const ZoomCase& c : cases) {
        EditorFixture f;
        if (c.uiZoom) f.Set("ui.zoom", c.uiZoom);
        if (c.sizeDefault) f.host.globals["size.default"] = c.sizeDefault;
        f.ed.Layout();
        EXPECT_FLOAT_EQ(f.ed.zoom, c.zoom)
            << (c.uiZoom ? c.uiZoom : "-") << " / " << (c.sizeDefault ? c.sizeDefault : "-");
    }
}

TEST(EditorFrame, ZoomReadsTheSameUnderACommaLocale) {
    CommaLocale loc;
    if (!loc.active) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    EditorFixture f;
    // With a decimal comma, a locale-dependent read would stop at the point and give 1 instead of
    // 1.25.
    f.Set("ui.zoom", "1.25");
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 1.25f);
}

TEST(EditorFrame, WidthFromStoredValuesPerView) {
    struct Case {
        bool graph;
        bool expert;
        const char* stored;
        float width;
    };
    // Zero or empty means the view's own width, 932 for the strip view here. Other values are
    // clamped: the strip view to 624 at least, both views to 4200 at most. The graph view's lower
    // limit depends on the mode, so 950 stays in simple mode but becomes 1024 in expert mode.
    const Case cases[] = {
        {false, true, "100", 624}, {false, true, "5000", 4200}, {false, true, "0", 932},
        {false, true, "", 932},    {false, true, "1000", 1000}, {true, false, "950", 950},
        {true, true, "950", 1024}, {true, true, "0", 1024},     {true, false, "9999", 4200},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        if (c.graph) f.Set("ui.view", "graph");
        f.Set(c.graph ? "ui.w.graph" : "ui.w.strip", c.stored);
        f.ed.Layout();
        EXPECT_FLOAT_EQ(f.ed.width, c.width) << c.graph << " " << c.expert << " " << c.stored;
        EXPECT_EQ(f.ed.graphView, c.graph);
    }
}

TEST(EditorFrame, SimpleAndExpertOrderAndModuleCount) {
    EditorFixture f;
    f.Param(p::ExpertMode) = 0.0f;
    f.ed.Layout();
    EXPECT_EQ(f.ed.moduleCount, 6);
    // Modules that are not shown stay in the order, behind the first moduleCount entries, so code
    // that walks the chain has to stop at moduleCount.
    EXPECT_EQ(f.ed.order[6], kModPlugin);
    EXPECT_EQ(f.ed.order[7], kModLowReso);
    EXPECT_EQ(f.ed.order[8], kModPlugin2);
    for (int i = 0; i < 6; ++i) EXPECT_LT(f.ed.order[i], kModPlugin);

    f.Param(p::ExpertMode) = 1.0f;
    f.ed.Layout();
    EXPECT_EQ(f.ed.moduleCount, 8);
    EXPECT_EQ(f.ed.order[8], kModPlugin2);
    EXPECT_FALSE(f.ed.plug2Shown);
    // Always a permutation of the nine ids.
    int seen = 0;
    // One bit for each id: a repeated id would set the same bit twice and leave another of the
    // nine unset, so the mask would differ from 0x1FF.
    for (int id : f.ed.order) seen |= 1 << id;
    EXPECT_EQ(seen, 0x1FF);
}

TEST(EditorFrame, GroupOrMasterModeShowsTheMixerOnly) {
    for (const char* mode : {"1", "2"}) {
        EditorFixture f;
        // Menus and a large view are opened beforehand to show that the layout closes them when
        // the mixer takes over.
        f.ed.menuState.gearOpen = f.ed.menuState.pbOpen = f.ed.menuState.modeMenuOpen = true;
        f.ed.popped = 3;
        f.Set("ui.mix.mode", mode);
        f.ed.Layout();
        EXPECT_TRUE(f.ed.mixerView);
        EXPECT_FLOAT_EQ(f.ed.width, 1240);
        EXPECT_FLOAT_EQ(f.ed.contentHeight, 620);
        EXPECT_TRUE(f.ed.hits.empty());
        EXPECT_FALSE(f.ed.menuState.gearOpen || f.ed.menuState.pbOpen || f.ed.menuState.modeMenuOpen);
        EXPECT_EQ(f.ed.popped, -1);
        ASSERT_FALSE(f.host.resizes.empty());
        EXPECT_FLOAT_EQ(f.host.resizes.back().first, 1240 * 0.8f);
        // The height is 620 of content plus the header of 100, at the fresh instance's zoom of
        // 0.8: 576.
        EXPECT_FLOAT_EQ(f.host.resizes.back().second, 720 * 0.8f);
    }
}

TEST(EditorFrame, LargeViewForcesGraphViewWithoutWantedHeight) {
    EditorFixture f;
    f.Set("ui.view", "strip");
    f.Set("ui.h.strip", "900");
    f.Set("ui.h.graph", "900");
    f.ed.Layout();
    // The stored height does count in the plain strip view, so the 0 below comes from the large
    // view and not from an unread setting.
    EXPECT_FLOAT_EQ(f.ed.wantedHeight, 900);
    f.ed.popped = kModEq;
    f.ed.Layout();
    EXPECT_TRUE(f.ed.graphView);
    EXPECT_FLOAT_EQ(f.ed.wantedHeight, 0);
    EXPECT_FLOAT_EQ(f.ed.width, f.ed.PopSize()[0]);
    // The large view's content is 57 taller than the size PopSize() gives.
    EXPECT_FLOAT_EQ(f.ed.contentHeight, f.ed.PopSize()[1] + 57);
}

TEST(EditorFrame, WiderBodyRunsExactlyOneNestedPass) {
    EditorFixture f;
    f.ed.Layout();
    const float natural = f.ed.width;
    uint64_t before = f.Passes();
    f.ed.Layout();
    // Laying out again with nothing changed takes a single pass, the baseline for the count below.
    EXPECT_EQ(f.Passes() - before, 1u);

    // A short, wide screen makes the strip view grow sideways.
    f.host.screenW = 2560;
    f.host.screenH = 700;
    before = f.Passes();
    f.ed.Layout();
    // One pass finds that the body needs more width and one nested pass lays it out at that width.
    // A third would mean that the widths do not settle.
    EXPECT_EQ(f.Passes() - before, 2u);
    EXPECT_GT(f.ed.width, natural);
    // The floor must be back at 0 after the call, or it could hold later layouts at the wider
    // size.
    EXPECT_FLOAT_EQ(f.ed.widthFloor, 0);
}

TEST(EditorFrame, GripsFollowTheLayout) {
    EditorFixture f;
    f.ed.Layout();
    int grips = 0, heightGrips = 0;
    for (const Editor::Hit& h : f.ed.hits) {
        if (h.kind == Editor::kWindowGrip) {
            ++grips;
            EXPECT_FLOAT_EQ(h.r.x, f.ed.width - 26);
            EXPECT_FLOAT_EQ(h.r.y, f.ed.contentHeight - 26);
            EXPECT_FALSE(h.layer);
        }
        if (h.kind == Editor::kHeightGrip) {
            // A height grip's index points into splits, so the two lists must be built together.
            // The grip reaches 3 beyond its split above and below, which makes a thin split easier
            // to catch.
            const Editor::Split& s = f.ed.splits[(size_t)h.index];
            EXPECT_FLOAT_EQ(h.r.y, s.r.y - 3);
            EXPECT_FLOAT_EQ(h.r.h, s.r.h + 6);
            ++heightGrips;
        }
    }
    EXPECT_EQ(grips, 1);
    EXPECT_EQ(heightGrips, (int)f.ed.splits.size());
    EXPECT_GT(heightGrips, 0);
    // The window grip comes directly before the height grips, which end the list. With 40 hits and
    // 6 height grips its index would be 40 - 1 - 6 = 33. The point lies 10 inside the corner,
    // within the grip's 26.
    EXPECT_EQ(f.ed.HitAt(f.ed.width - 10, f.ed.contentHeight - 10, false),
              (int)f.ed.hits.size() - 1 - heightGrips);
}

TEST(EditorFrame, ResizeRequestedOnlyWhenTheSizeMoved) {
    EditorFixture f;
    f.ed.Layout();
    f.ed.Layout();
    ASSERT_EQ(f.host.resizes.size(), 1u);
    EXPECT_FLOAT_EQ(f.host.resizes[0].first, f.ed.width * f.ed.zoom);
    EXPECT_FLOAT_EQ(f.host.resizes[0].second, (100 + f.ed.contentHeight) * f.ed.zoom);
    // The fresh instance ran at 0.8, so the window size changes although the content's own
    // settings do not.
    f.Set("ui.zoom", "1.0");
    f.ed.Layout();
    EXPECT_EQ(f.host.resizes.size(), 2u);
}

TEST(EditorFrame, DestructionStopsTheAnalyzerFeed) {
    // The host is declared outside the inner block so that it outlives the editor and its feed
    // flag can still be read after the destructor has run.
    test::FakeHost host;
    {
        Editor ed(&host);
        host.SetUiValue("ui.view", "graph");
        ed.Layout();
        ed.Tick(0.1f);
        EXPECT_TRUE(host.GetStrip().analyzer.feed.load());
    }
    EXPECT_FALSE(host.GetStrip().analyzer.feed.load());
}
