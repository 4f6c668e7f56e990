// Graph view layout: columns by width and by tall stacks, column widths, card heights by
// column width and growth, leftovers and blank plates, and the hits every card lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/ui/EditorFixture.h"
#include "ui/graph/GraphCards.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

struct GraphLayoutTest : EditorFixture, ::testing::Test {
    void SetUp() override {
        Set("ui.view", "graph");
        Param(p::ExpertMode) = 0.0f;
    }

    // Lays out the graph view alone over a chain of our choosing at width W.
    void LayoutChain(std::vector<int> chain, float W, float wanted = 0.0f) {
        ed.Layout();
        for (size_t i = 0; i < chain.size(); ++i) ed.order[i] = chain[i];
        ed.moduleCount = (int)chain.size();
        ed.width = W;
        ed.wantedHeight = wanted;
        ed.hits.clear();
        ed.splits.clear();
        ed.blankPlates.clear();
        ed.LayoutGraphView();
    }
    // Distinct column x positions of the input, the modules and the fader.
    int Columns() const {
        std::vector<float> xs{ed.stripState.inputRect.x, ed.stripState.faderPanel.x};
        for (int i = 0; i < ed.moduleCount; ++i) xs.push_back(ed.modRect[ed.order[i]].x);
        std::sort(xs.begin(), xs.end());
        return (
            int)(std::unique(xs.begin(), xs.end(), [](float a, float b) { return std::fabs(a - b) < 0.5f; }) -
                 xs.begin());
    }
    const std::vector<int> kSimple{0, 1, 2, 3, 4, 5};
    const std::vector<int> kNine{0, 1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(GraphLayoutTest, ColumnsFollowTheWidthAndTallStacks) {
    struct Case {
        std::vector<int> chain;
        float width;
        int columns;
    } cases[] = {
        {{}, 1024, 2},                               // input left, fader right
        {{}, 4000, 2},                               // two cards are two columns at any width
        {{0, 4, 5}, 1379, 2}, {{0, 4, 5}, 1380, 3},  // 5 cards: min(N, 3)
        {kSimple, 1024, 2},                          // 1280 px tall, but a third column would be 328 px wide
        {kSimple, 1379, 3},                          // 2 before growth, then the tall stack takes a third
        {kSimple, 1380, 3},   {kSimple, 1829, 3},   {kSimple, 1830, 4}, {kSimple, 4000, 8},  // at most N
        {kNine, 1024, 2},  // 1359 px tall, but a third column would be 328 px wide
        {kNine, 1379, 3},  // the tall stack takes a third column of 446 px
        {kNine, 4200, 9},  // never more than nine
    };
    for (const Case& c : cases) {
        LayoutChain(c.chain, c.width);
        EXPECT_EQ(Columns(), c.columns) << c.chain.size() << " modules at " << c.width;
        EXPECT_EQ(ed.graphState.graphColumns, c.columns);
        EXPECT_FLOAT_EQ(ed.stripState.inputRect.x, 10.0f);
        EXPECT_NEAR(ed.stripState.faderPanel.x + ed.stripState.faderPanel.w, c.width - 10.0f, 0.01f);
    }
}

TEST_F(GraphLayoutTest, InitialColumnsByWidth) {
    EXPECT_EQ(graph::InitialColumns(1379, 8), 2);
    EXPECT_EQ(graph::InitialColumns(1380, 8), 3);
    EXPECT_EQ(graph::InitialColumns(1830, 8), 4);
    EXPECT_EQ(graph::InitialColumns(1830, 3), 3);
    EXPECT_EQ(graph::InitialColumns(9000, 11), 9);
}

TEST_F(GraphLayoutTest, PartitionKeepsOrderAndPrefersTheEarliestNearTie) {
    std::vector<int> col;
    // 100+10 each: splitting four equal cards in two gives two and two.
    EXPECT_FLOAT_EQ(graph::Partition({100, 100, 100, 100}, 2, col), 220.0f);
    EXPECT_EQ(col, (std::vector<int>{0, 0, 1, 1}));
    // 300 | 100 100 100 and 300 100 | 100 100 tie at 330 vs 330: the smaller first column wins.
    EXPECT_FLOAT_EQ(graph::Partition({300, 100, 100, 100}, 2, col), 330.0f);
    EXPECT_EQ(col, (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(GraphLayoutTest, EqColumnIsWiderFromThreeColumns) {
    LayoutChain(kSimple, 1024);
    EXPECT_FLOAT_EQ(ed.stripState.inputRect.w, ed.stripState.faderPanel.w);  // two columns: equal
    EXPECT_FLOAT_EQ(ed.stripState.inputRect.w, (1024 - 30) / 2.0f);
    LayoutChain(kSimple, 1380);
    const float e = 1380 - 40;
    EXPECT_NEAR(ed.modRect[kModEq].w, e * 1.3f / 3.3f, 0.01f);
    EXPECT_NEAR(ed.stripState.inputRect.w, e / 3.3f, 0.01f);
}

TEST_F(GraphLayoutTest, CardHeightsByColumnWidth) {
    struct Case {
        bool expert;
        int gateMode;
        float width;
        float comp, gate;
    } cases[] = {
        // 1024: columns 497 px. Compressor: (497-44)/5 = 90.6 one row, /7 = 64.7 two rows.
        {false, 0, 1024, 318, 259}, {true, 0, 1024, 389, 259},  // gate: (497-88)/5 = 81.8
        {true, 1, 1024, 389, 311},                              // expander in expert mode: /6 = 68.2
        {false, 1, 1024, 318, 259},                             // /5
        {true, 2, 1024, 389, 259},                              // upward: /5 in either mode
    };
    for (const Case& c : cases) {
        Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        Param(p::GateMode) = (float)c.gateMode;
        // One module with the input: that column is the tallest, so nothing grows.
        LayoutChain({kModComp}, c.width);
        EXPECT_FLOAT_EQ(ed.modRect[kModComp].h, c.comp) << c.expert;
        LayoutChain({kModGate}, c.width);
        EXPECT_FLOAT_EQ(ed.modRect[kModGate].h, c.gate) << c.expert << " mode " << c.gateMode;
    }
    // Narrow columns: the compressor is 71 px taller, the gate 52 px.
    EXPECT_FLOAT_EQ(graph::CompCardHeight(414.0f, false), 318.0f);  // exactly 74
    EXPECT_FLOAT_EQ(graph::CompCardHeight(413.9f, false), 389.0f);
    EXPECT_FLOAT_EQ(graph::GateCardHeight(383.9f, 0, false), 311.0f);
    EXPECT_FLOAT_EQ(graph::GateCardHeight(384.0f, 0, false), 259.0f);
}

TEST_F(GraphLayoutTest, SpareHeightGrowsFaderThenCapsThenLeavesPlates) {
    // Simple mode at 1024: two columns. Heights: input 136, FILTER 196, COMP 318, GATE 259,
    // EQ 400, SAT 190, DE-ESSER 320, fader 330.
    LayoutChain(kSimple, 1024, 2000.0f);
    const float top = 47.0f;
    const float T = 2000.0f - top - 10.0f;
    EXPECT_FLOAT_EQ(ed.contentHeight, top + T + 10.0f);
    // Every column reaches T: the bottom of its last card is top + T.
    EXPECT_NEAR(ed.stripState.faderPanel.y + ed.stripState.faderPanel.h, top + T, 0.01f);
    // The fader grew by its cap of 310 first.
    EXPECT_NEAR(ed.stripState.faderPanel.h, 330.0f + 310.0f, 0.01f);
    // Growable cards stop at their caps; what is left shows as a blank plate.
    float grown = 0.0f;
    for (int id : {kModFilter, kModComp, kModGate, kModEq}) {
        const float extra = ed.modRect[id].h - graph::BaseCardHeight(id);
        EXPECT_LE(extra, graph::GrowthCap(id) + 0.01f) << id;
        grown += extra;
    }
    EXPECT_GT(grown, 0.0f);
    ASSERT_FALSE(ed.blankPlates.empty());
    for (const Rect& p : ed.blankPlates) EXPECT_GE(p.h, 30.0f);

    // No user height: the shorter column fills up to the tallest one.
    LayoutChain(kSimple, 1024, 0.0f);
    float bottoms[2] = {0, 0};
    bottoms[0] = ed.stripState.inputRect.y + ed.stripState.inputRect.h;
    for (int id : kSimple) {
        const Rect& r = ed.modRect[id];
        if (std::fabs(r.x - ed.stripState.inputRect.x) < 0.5f) bottoms[0] = std::max(bottoms[0], r.y + r.h);
    }
    bottoms[1] = ed.stripState.faderPanel.y + ed.stripState.faderPanel.h;
    float highestPlate = 0.0f;
    for (const Rect& p : ed.blankPlates) highestPlate = std::max(highestPlate, p.y + p.h);
    EXPECT_NEAR(std::max(bottoms[0], highestPlate), ed.contentHeight - 10.0f, 0.01f);
    EXPECT_NEAR(bottoms[1], ed.contentHeight - 10.0f, 0.01f);
}

// In a column narrower than 434 px the fader panel takes its narrow form, which needs the strip
// view's smallest fader panel, not the card's 330: its buttons, route and chips stay inside the
// card and apart, in either mode.
TEST_F(GraphLayoutTest, FaderCardHoldsItsPanelInANarrowColumn) {
    struct Case {
        bool expert;
        float width;
        float faderH;  // before the column's spare height
    } cases[] = {
        {false, 1024, 330}, {true, 1024, 330}, {false, 1830, 456}, {true, 1830, 488}, {true, 1380, 488}};
    for (const Case& c : cases) {
        Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        LayoutChain(c.expert ? kNine : kSimple, c.width);
        const Rect& R = ed.stripState.faderPanel;
        EXPECT_FLOAT_EQ(graph::FaderCardHeight(R.w, c.expert), c.faderH) << c.width;
        EXPECT_GE(R.h, c.faderH - 0.01f) << c.width;
        EXPECT_LE(R.h, 640.0f + 0.01f) << c.width;
        int inside = 0;
        for (const auto& h : ed.hits) {
            const bool ours = h.kind == Editor::kRouteButton || h.kind == Editor::kChainChip ||
                              (h.kind == Editor::kSwitch &&
                               (h.param == p::Mute || h.param == p::Solo || h.param == p::StripBypass));
            if (!ours) continue;
            ++inside;
            EXPECT_GE(h.r.y, R.y) << c.width << " kind " << h.kind;
            EXPECT_LE(h.r.y + h.r.h, R.y + R.h - 9.99f)
                << c.width << " kind " << h.kind << " param " << h.param;
        }
        EXPECT_GE(inside, 4);
        // The route's caption clears what lies above it: the M/S row (expert mode), and in the
        // narrow form the correlation meter's numbers.
        const Rect& route = ed.stripState.routeRect;
        const Rect& ms = ed.stripState.msRowRect;
        if (ms.h > 0) {
            EXPECT_GE(route.y - 12, ms.y + ms.h) << c.width;
        }
        if (R.w < 434) {
            EXPECT_GE(route.y - 12, ed.stripState.stereoMeterRect.y + 20) << c.width;
        }
    }
}

// The gate's mode selector in the title row: 222 px where the card has room, and in a narrow
// card no wider than the room left of the on switch.
TEST_F(GraphLayoutTest, GateModeSelectorKeepsClearOfTheOnSwitch) {
    Param(p::ExpertMode) = 1.0f;
    for (float width : {1024.0f, 1830.0f, 2280.0f}) {
        LayoutChain(kNine, width);
        const Rect& seg = ed.gateSegRect;
        const Editor::Hit* on = nullptr;
        for (const auto& h : ed.hits)
            if (h.kind == Editor::kSwitch && h.param == p::GateOn) on = &h;
        ASSERT_NE(on, nullptr) << width;
        EXPECT_LE(seg.x + seg.w, on->r.x - 6 + 0.01f) << width;
        if (width == 1024.0f) {
            EXPECT_FLOAT_EQ(seg.w, 222.0f);
        }
    }
}

TEST_F(GraphLayoutTest, SplitsOnlyUnderModuleCardsAndExtraHeights) {
    Set("ui.gx.3", "120");
    LayoutChain(kSimple, 1024);
    ASSERT_EQ(ed.splits.size(), kSimple.size());
    for (const Editor::Split& s : ed.splits) {
        const Rect& r = ed.modRect[s.module];
        EXPECT_FLOAT_EQ(s.r.y, r.y + r.h);
        EXPECT_FLOAT_EQ(s.r.h, 10.0f);
    }
    EXPECT_GE(ed.modRect[kModEq].h, 400.0f + 120.0f);
    Set("ui.gx.3", "9999");  // capped at 600
    LayoutChain({kModEq}, 1024);
    EXPECT_GE(ed.modRect[kModEq].h, 1000.0f);
    EXPECT_LE(ed.modRect[kModEq].h, 1000.0f + 260.0f + 0.01f);
}

// Hits of one card: those whose rect starts inside the card.
std::vector<Editor::Hit> CardHits(const Editor& ed, int id) {
    std::vector<Editor::Hit> out;
    const Rect& c = ed.modRect[id];
    for (const Editor::Hit& h : ed.hits)
        if (!h.layer && h.r.x >= c.x && h.r.x < c.x + c.w && h.r.y >= c.y && h.r.y < c.y + c.h)
            out.push_back(h);
    return out;
}

bool Has(const std::vector<Editor::Hit>& hs, Editor::Kind kind, int param, int index = -999) {
    for (const Editor::Hit& h : hs)
        if (h.kind == kind && h.param == param && (index == -999 || h.index == index)) return true;
    return false;
}

TEST_F(GraphLayoutTest, CardHitsInSimpleAndExpertMode) {
    using E = Editor;
    struct Case {
        int id;
        E::Kind kind;
        int param;
        int index;
        bool simple, expert;
    } cases[] = {
        // Every card's frame.
        {kModFilter, E::kCardMove, -1, kModFilter, true, true},
        {kModFilter, E::kSwitch, 1, 0, true, true},
        {kModFilter, E::kOpenLarge, -1, kModFilter, true, true},
        {kModFilter, E::kGraph, -1, 0, true, true},
        {kModFilter, E::kKnob, 3, 0, true, true},
        {kModFilter, E::kSwitch, 4, 0, true, true},
        {kModFilter, E::kSegment, 6, 4, false, true},  // slope
        {kModComp, E::kCompSettingsButton, -1, 0, true, true},
        {kModComp, E::kGraph, -1, 1, true, true},
        {kModComp, E::kKnob, 8, 0, true, true},
        {kModComp, E::kKnob, 13, 0, false, true},    // KNEE
        {kModComp, E::kKnob, 74, 0, false, true},    // LINK box
        {kModComp, E::kSwitch, 74, 0, true, false},  // LINK switch under ATTACK
        {kModComp, E::kMiniSlider, 75, 0, false, true},
        {kModComp, E::kSwitch, 16, 0, true, true},
        {kModComp, E::kRelearn, -1, 0, true, true},
        {kModComp, E::kSegment, p::CompType, 4, false, true},  // console 0: four types
        {kModComp, E::kSidechainButton, -1, 0, true, true},
        {kModGate, E::kGateSettingsButton, -1, 0, true, true},
        {kModGate, E::kSegment, p::GateMode, 3, true, true},
        {kModGate, E::kDbRange, -1, kModGate, false, false},  // 497 px: 3 px short of room
        {kModGate, E::kKnob, 24, 0, false, true},             // HOLD
        {kModGate, E::kKnob, 22, 0, false, false},            // RATIO only in the expander modes
        {kModEq, E::kAnalyzerButton, -1, 0, true, true},
        {kModEq, E::kDbRange, -1, kModEq, true, true},
        {kModEq, E::kGraph, -1, 3, true, true},
        {kModEq, E::kBandOn, 27, 0, true, true},
        {kModEq, E::kListenBand, -1, 3, true, true},
        {kModEq, E::kAnalyzerTrace, -1, 2, true, true},
        {kModEq, E::kAnalyzerAvg, -1, 0, true, true},
        {kModEq, E::kBandClose, -1, 0, false, false},  // no band selected
        {kModSat, E::kSegment, 77, 4, true, true},
        {kModSat, E::kKnob, 78, 0, true, true},
        {kModSat, E::kKnob, 79, 0, false, true},
        {kModDeEsser, E::kDsSettingsButton, -1, 0, true, true},
        {kModDeEsser, E::kSwitch, 101, 0, true, true},
        {kModDeEsser, E::kMiniSlider, 94, 3, true, true},
        {kModDeEsser, E::kSwitch, 91, 2, true, true},
        {kModLowReso, E::kMiniSlider, 220, 2, false, true},
    };
    for (int mode = 0; mode < 2; ++mode) {
        Param(p::ExpertMode) = (float)mode;
        Param(p::GateMode) = 0.0f;
        Param(p::Console) = 0.0f;
        ed.Layout();
        for (const Case& c : cases) {
            const bool want = mode == 0 ? c.simple : c.expert;
            EXPECT_EQ(Has(CardHits(ed, c.id), c.kind, c.param, c.index), want)
                << "card " << c.id << " kind " << c.kind << " param " << c.param << " expert " << mode;
        }
        EXPECT_EQ(ed.modRect[kModLowReso].w > 0.0f, mode == 1);
    }
}

TEST_F(GraphLayoutTest, BandBoxAndLegendFollowTheirState) {
    ed.Layout();
    ed.graphState.selectedBand = 0;  // BASS near the left edge
    ed.Layout();
    const Rect& body = ed.graphState.plotRects[kModEq];
    const auto hs = CardHits(ed, kModEq);
    EXPECT_TRUE(Has(hs, Editor::kBandClose, -1, 0));
    EXPECT_TRUE(Has(hs, Editor::kBandType, -1, 0));
    EXPECT_GE(ed.graphState.eqBandBoxRect.x, body.x + 2.0f);
    EXPECT_LE(ed.graphState.eqBandBoxRect.x + ed.graphState.eqBandBoxRect.w, body.x + body.w - 2.0f);
    ed.graphState.selectedBand = 3;
    ed.Layout();
    EXPECT_LE(ed.graphState.eqBandBoxRect.x + ed.graphState.eqBandBoxRect.w, body.x + body.w - 2.0f);

    // Legend: two trace names and peak hold for a stereo choice, one name for a single trace.
    auto traces = [&] {
        int n = 0;
        for (const auto& h : CardHits(ed, kModEq)) n += h.kind == Editor::kAnalyzerTrace;
        return n;
    };
    EXPECT_EQ(traces(), 3);
    Set("ui.ana.ch", "4");
    ed.Layout();
    EXPECT_EQ(traces(), 2);
}

TEST_F(GraphLayoutTest, NarrowCardsDropTheirRangeBoxAndLargeViewHasNoMoveHandle) {
    // A narrow gate card has no dB-range box.
    ed.Layout();
    ed.hits.clear();
    ed.graphState.rangeBoxes[kModGate] = Rect{};
    ed.LayoutGraphModule(kModGate, 0, Rect{10, 50, 300, 300});
    EXPECT_FALSE(Has(ed.hits, Editor::kDbRange, -1, kModGate));
    EXPECT_FLOAT_EQ(ed.graphState.rangeBoxes[kModGate].w, 0.0f);
    ed.hits.clear();
    ed.LayoutGraphModule(kModGate, 0, Rect{10, 50, 520, 300});
    EXPECT_TRUE(Has(ed.hits, Editor::kDbRange, -1, kModGate));
    EXPECT_FLOAT_EQ(ed.graphState.rangeBoxes[kModGate].x, 10 + 36 + 56 + 260);

    ed.popped = kModEq;
    ed.Layout();
    EXPECT_FALSE(Has(ed.hits, Editor::kCardMove, -1, kModEq));
    bool back = false;
    for (const auto& h : ed.hits)
        if (h.kind == Editor::kOpenLarge && h.index == kModEq) back = std::string(h.tip) == "Back";
    EXPECT_TRUE(back);
    // The large EQ keeps its gear beside the on switch, as the card in the graph view does.
    Rect on{}, gear{};
    for (const auto& h : ed.hits) {
        if (h.kind == Editor::kSwitch && h.param == p::EqOn) on = h.r;
        if (h.kind == Editor::kAnalyzerButton && !h.layer) gear = h.r;
    }
    ASSERT_GT(on.w, 0.0f);
    ASSERT_GT(gear.w, 0.0f);
    EXPECT_LE(on.x + on.w, gear.x);
    // The large view: width 1024, the card at (10, 47) over the default height of 780.
    EXPECT_FLOAT_EQ(ed.modRect[kModEq].x, 10.0f);
    EXPECT_FLOAT_EQ(ed.modRect[kModEq].w, 1004.0f);
    EXPECT_FLOAT_EQ(ed.modRect[kModEq].h, 780.0f);
    EXPECT_FLOAT_EQ(ed.contentHeight, 837.0f);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
