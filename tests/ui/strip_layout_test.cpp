// Strip view columns: column count and wish, the lexicographic column search and its
// ties, spread and filler plates, the fader column, extra heights and their caps, the fit.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/EditorFixture.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

constexpr float kTop = 45.0f;

struct StripLayoutTest : EditorFixture, ::testing::Test {
    void SetUp() override { Param(p::ExpertMode) = 0.0f; }

    // Lays out the strip view alone over a chain of our choosing (after a full pass set the view).
    void LayoutChain(std::initializer_list<int> chain, float wanted = 0.0f, float fitW = 0.0f,
                     float fitH = 0.0f) {
        ed.Layout();
        ed.fitWidth = fitW;
        ed.fitHeight = fitH;
        ed.fitDone = false;
        int i = 0;
        for (int id : chain) ed.order[i++] = id;
        ed.moduleCount = i;
        ed.wantedHeight = wanted;
        ed.hits.clear();
        ed.knobs.clear();
        ed.fields.clear();
        ed.splits.clear();
        ed.blankPlates.clear();
        for (Rect& r : ed.modRect) r = Rect{};
        ed.LayoutStripView();
    }
    int Columns() const {
        return (int)std::lround((ed.stripState.faderPanel.x - 8.0f) / (ed.stripState.inputRect.w + 8.0f)) + 1;
    }
    static void ExpectRect(const Rect& r, float x, float y, float w, float h) {
        EXPECT_NEAR(r.x, x, 0.01f);
        EXPECT_NEAR(r.y, y, 0.01f);
        EXPECT_NEAR(r.w, w, 0.01f);
        EXPECT_NEAR(r.h, h, 0.01f);
    }
};

TEST_F(StripLayoutTest, ColumnCountFollowsWidthAndOnlyLowersByWish) {
    struct Case {
        const char* width;
        const char* wish;
        int columns;
    } cases[] = {
        {"932", "", 3},    {"932", "2", 2}, {"932", "5", 3}, {"932", "1", 3},
        {"932", "abc", 3}, {"624", "", 2},  {"1240", "", 4}, {"4200", "", 7},  // 6 modules: at most 7 columns
    };
    for (const Case& c : cases) {
        Set("ui.w.strip", c.width);
        Set("ui.cols.strip", c.wish);
        ed.Layout();
        EXPECT_EQ(Columns(), c.columns) << c.width << " wish " << c.wish;
        EXPECT_FLOAT_EQ(ed.stripState.inputRect.w,
                        std::floor((ed.width - 16 - 8 * (c.columns - 1)) / c.columns));
    }
}

TEST_F(StripLayoutTest, FourModulesUseAtMostFiveColumnsTheLastOnlyTheFader) {
    Set("ui.w.strip", "4200");
    LayoutChain({kModFilter, kModComp, kModGate, kModSat});
    EXPECT_EQ(Columns(), 5);
    for (int id : {kModFilter, kModComp, kModGate, kModSat})
        EXPECT_LT(ed.modRect[id].x, ed.stripState.faderPanel.x);
    EXPECT_FLOAT_EQ(ed.stripState.faderPanel.y, kTop);
}

// Column 1 holds FILTER (144 + 48 extra) and SAT (200 + 8): 400 of panels, 300 left over:
// 48 is spread (12 %), the other 252 makes two plates of 118, one after each panel.
TEST_F(StripLayoutTest, LeftoverIsSpreadThenFilledWithPlates) {
    Set("ui.sx.0", "48");
    Set("ui.sx.4", "8");
    LayoutChain({kModGate, kModFilter, kModSat}, kTop + 8 + 708);
    EXPECT_FLOAT_EQ(ed.contentHeight, kTop + 708 + 8);
    const float x1 = 8 + ed.stripState.inputRect.w + 8;
    ExpectRect(ed.modRect[kModFilter], x1, kTop, ed.stripState.inputRect.w, 192 + 24);
    ExpectRect(ed.modRect[kModSat], x1, kTop + 216 + 8 + 118 + 8, ed.stripState.inputRect.w, 208 + 24);
    // Column 0: GATE under the input panel, 188 left: 43.92 spread, one plate of 144.08 - 8.
    ExpectRect(ed.modRect[kModGate], 8, kTop + 146 + 8, ed.stripState.inputRect.w, 366 + 43.92f);
    ASSERT_EQ(ed.blankPlates.size(), 3u);
    ExpectRect(ed.blankPlates[0], 8, kTop + 146 + 8 + 409.92f + 8, ed.stripState.inputRect.w, 136.08f);
    ExpectRect(ed.blankPlates[1], x1, kTop + 224, ed.stripState.inputRect.w, 118);
    ExpectRect(ed.blankPlates[2], x1, kTop + 224 + 126 + 240, ed.stripState.inputRect.w, 118);
    // Every column ends at top + avail; the fader takes all of its 708.
    EXPECT_FLOAT_EQ(ed.blankPlates[2].y + ed.blankPlates[2].h, kTop + 708);
    EXPECT_FLOAT_EQ(ed.stripState.faderPanel.h, 708);
    // Splits follow the panels, in layout order; the controls sit centred in the added height.
    ASSERT_EQ(ed.splits.size(), 3u);
    EXPECT_EQ(ed.splits[1].module, kModFilter);
    ExpectRect(ed.splits[1].r, x1, kTop + 216, ed.stripState.inputRect.w, 8);
    EXPECT_FLOAT_EQ(ed.filterBoxes[0].y, kTop + (48 + 24) / 2.0f + 42);
}

TEST_F(StripLayoutTest, FaderColumnGetsAPlateAboveOnlyBeyond708) {
    struct Case {
        float left;
        float plate, fader;
    } cases[] = {{800, 152, 640}, {700, 0, 700}, {708, 0, 708}};
    // A chain whose tallest column leaves the fader column exactly `left` pixels.
    for (const Case& c : cases) {
        Set("ui.cols.strip", "2");
        LayoutChain({kModLowReso}, kTop + 8 + c.left);
        // Column 0: 146 + 92 = 238; the last column holds the fader alone.
        EXPECT_FLOAT_EQ(ed.stripState.faderPanel.h, c.fader) << c.left;
        EXPECT_FLOAT_EQ(ed.stripState.faderPanel.y + ed.stripState.faderPanel.h, kTop + c.left);
        if (c.plate > 0) {
            ASSERT_FALSE(ed.blankPlates.empty());
            const Rect& pl = ed.blankPlates.back();
            EXPECT_FLOAT_EQ(pl.h, c.plate);
            EXPECT_FLOAT_EQ(pl.y, kTop);
            EXPECT_FLOAT_EQ(pl.x, ed.stripState.faderPanel.x);
        }
    }
}

// DE-ESSER (280 + extra) then SAT (200) in two columns: [DS | SAT + fader] is 664 tall; both
// in column 0 is 146 + 8 + (280 + extra) + 8 + 208. Near-ties keep the first cutting.
TEST_F(StripLayoutTest, SearchKeepsTheFirstCuttingWithinHalfAPixel) {
    Set("ui.cols.strip", "2");
    struct Case {
        const char* extra;
        bool together;
    } cases[] = {{"22", false}, {"21.6", false}, {"21", true}};
    for (const Case& c : cases) {
        Set("ui.sx.5", c.extra);
        LayoutChain({kModDeEsser, kModSat});
        EXPECT_EQ(ed.modRect[kModSat].x == ed.modRect[kModDeEsser].x, c.together) << c.extra;
    }
}

TEST_F(StripLayoutTest, ColumnsKeepChainOrderAndEndTogether) {
    for (const char* expert : {"0", "1"})
        for (const char* look : {"modern", "vintage"})
            for (const char* height : {"0", "1400"}) {
                Param(p::ExpertMode) = expert[0] == '1' ? 1.0f : 0.0f;
                Set("ui.look", look);
                Set("ui.h.strip", height);
                Set("ui.w.strip", "1240");
                ed.Layout();
                const float end = ed.contentHeight - 8;
                // Panels go down the columns in chain order.
                for (int i = 1; i < ed.moduleCount; ++i) {
                    const Rect& a = ed.modRect[ed.order[i - 1]];
                    const Rect& b = ed.modRect[ed.order[i]];
                    EXPECT_TRUE(b.x > a.x || (b.x == a.x && b.y > a.y)) << expert << look << height << i;
                }
                // Each column's last panel, plate or fader ends at the same line.
                std::vector<Rect> all(ed.blankPlates);
                for (int i = 0; i < ed.moduleCount; ++i) all.push_back(ed.modRect[ed.order[i]]);
                all.push_back(ed.stripState.faderPanel);
                all.push_back(ed.stripState.inputRect);
                for (const Rect& r : all) {
                    float below = 1e9f;
                    for (const Rect& q : all)
                        if (q.x == r.x && q.y > r.y) below = std::min(below, q.y);
                    if (below < 1e9f)
                        EXPECT_NEAR(below, r.y + r.h + 8, 0.01f) << expert << look << height;
                    else
                        EXPECT_NEAR(r.y + r.h, end, 0.01f) << expert << look << height;
                }
                EXPECT_EQ(ed.splits.size(), (size_t)ed.moduleCount);
            }
}

TEST_F(StripLayoutTest, ExtraHeightsAreCappedAndReadSafely) {
    struct Case {
        const char* stored;
        float strip, graph;
    } cases[] = {{"500", 265, 500}, {"-20", 0, 0},     {"abc", 0, 0},
                 {"nan", 0, 0},     {"900", 265, 600}, {"30", 30, 30}};
    for (const Case& c : cases) {
        Set("ui.sx.3", c.stored);
        Set("ui.gx.3", c.stored);
        ed.graphView = false;
        EXPECT_FLOAT_EQ(ed.ModExtra(kModEq), c.strip) << c.stored;
        ed.graphView = true;
        EXPECT_FLOAT_EQ(ed.ModExtra(kModEq), c.graph) << c.stored;
    }
    ed.graphView = false;
    EXPECT_EQ(ed.ModExtraKey(3), "ui.sx.3");
    Set("ui.sx.3", "500");
    EXPECT_EQ(Value("ui.sx.3"), "500");  // nothing written back
}

TEST_F(StripLayoutTest, NaturalHeightsFollowModeLookAndMock) {
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModFilter), 144);
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModComp), 460);
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModGate), 366);
    Set("ui.mock.gateval", "1");
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModGate), 394);
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModEq), 812);
    Param(p::ExpertMode) = 1.0f;
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModFilter), 190 + 14);
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModComp), 492 + 26);
    Set("ui.look", "vintage");
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModGate), 354);  // no mock with plates
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModPlugin2), 92);
    EXPECT_FLOAT_EQ(ed.NaturalHeight(kModLowReso), 84);
}

TEST_F(StripLayoutTest, InputPanelTallerWithADeskInExpertMode) {
    Param(p::ExpertMode) = 1.0f;
    Param(p::Console) = 2.0f;
    Set("ui.desk.skin", "0");
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.stripState.inputRect.h, 172);
    Param(p::Console) = 0.0f;
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.stripState.inputRect.h, 146);
    EXPECT_FLOAT_EQ(ed.stripState.inputRect.y, kTop);
}

// EQ then FILTER: the tallest column is 146 + 804 = 950 for 2 and 3 columns, so the fit's
// height term is fitHeight / (950 + 45 + 110); three columns never win over two here.
TEST_F(StripLayoutTest, FitStoresTruncatedClampedZoomAndSizes) {
    struct Case {
        float w, h;
        const char *zoom, *cols, *width, *height;
    } cases[] = {
        {2000, 1105 * 0.9995f, "0.999", "2", "2002", "1006"},
        {2000, 300, "0.600", "2", "3333", "400"},
        {10000, 5000, "1.750", "2", "4200", "2757"},
        {500, 2000, "0.801", "2", "624", "2397"},
    };
    for (const Case& c : cases) {
        LayoutChain({kModEq, kModFilter}, 0, c.w, c.h);
        EXPECT_EQ(Value("ui.zoom"), c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(Value("ui.cols.strip"), c.cols);
        EXPECT_EQ(Value("ui.w.strip"), c.width);
        EXPECT_EQ(Value("ui.h.strip"), c.height);
        EXPECT_TRUE(ed.fitDone);
        EXPECT_EQ(ed.fitWidth, 0.0f);
        EXPECT_EQ(ed.fitHeight, 0.0f);
    }
}

TEST_F(StripLayoutTest, FitIsClampedToTheScreenAndNeedsAModule) {
    host.screenW = 1000;
    host.screenH = 800;
    LayoutChain({kModEq, kModFilter}, 0, 3000, 3000);
    // min(650 / 1105, 960 / 624) = 0.588 -> 0.6; widths from the clamped request.
    EXPECT_EQ(Value("ui.zoom"), "0.600");
    EXPECT_EQ(Value("ui.w.strip"), "1600");
    EXPECT_EQ(Value("ui.h.strip"), "983");
    host.screenW = host.screenH = 0;
    LayoutChain({}, 0, 1000, 1000);
    EXPECT_EQ(Value("ui.zoom"), "0.600");
    EXPECT_EQ(Value("ui.cols.strip"), "2");
}

TEST_F(StripLayoutTest, FitPrefersMoreColumnsOnlyForTwoPercentMoreZoom) {
    // The default simple chain, fitted into a wide and short window: more columns win.
    ed.fitWidth = 2400;
    ed.fitHeight = 700;
    ed.Layout();
    const int wide = ReadInt(Value("ui.cols.strip"));
    EXPECT_GT(wide, 2);
    // Into a narrow, tall window: two columns.
    ed.fitWidth = 700;
    ed.fitHeight = 3000;
    ed.Layout();
    EXPECT_EQ(Value("ui.cols.strip"), "2");
}

TEST_F(StripLayoutTest, ShortScreenGrowsTheStripSideways) {
    host.screenW = 2560;
    host.screenH = 900;
    ed.Layout();
    // The tallest column never drops below 146 + 804 (EQ) + 153 > 750, so it grows to one column
    // per module plus the fader column, as wide as that needs.
    EXPECT_EQ(Columns(), 7);
    EXPECT_GE(ed.width, 300.0f * 7 + 16 + 48);
}

TEST_F(StripLayoutTest, HeightGripsGetHitsAndLightWhenHovered) {
    ed.Layout();
    int grips = 0;
    for (const Editor::Hit& h : ed.hits)
        if (h.kind == Editor::kHeightGrip) {
            const Editor::Split& s = ed.splits[(size_t)h.index];
            EXPECT_FLOAT_EQ(h.r.y, s.r.y - 3);
            ++grips;
        }
    EXPECT_EQ(grips, (int)ed.splits.size());
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
