// Graph handles through the window's input: EQ band drags inside one gesture, Shift to listen,
// the filter's nearer handle, right and Ctrl clicks; the dB ranges; the large view's size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/Strip.h"
#include "tests/ui/InputRig.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/graph/GraphCards.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

// The EQ alone in the large view, its plot exactly 300 px high (card 499 - 51 - 148).
struct EqPlot : InputRig {
    EqPlot() {
        host.values()["ui.view"] = "graph";
        host.values()["ui.pop.3"] = "1024 499";
        ed.popped = kModEq;
        ed.Layout();
        host.log().clear();
    }
    graph::Axis A() { return ed.EqAxis(); }
    float HandleX(int b) { return A().X(P(29 + 6 * b)); }
    float HandleY(int b) { return A().y + A().h / 2 - P(30 + 6 * b) / ed.DbRange(kModEq) * A().h / 2; }
    FakeInstance& Self() { return host.self; }
};

TEST(GraphHandles, EqBandDraggedUpSetsGainByTheRangeInOneGesture) {
    struct Case {
        const char* range;
        float dy;
        float gain;
    } cases[] = {
        {"", 100, 12.0f},    // 100 of 150 px at +-18 dB
        {"6", 100, 4.0f},    // +-6 dB
        {"24", 100, 15.0f},  // 16 dB stops at the band's +15
        {"18", -37, -4.4f},  // 37/150 * 18 = 4.44: 0.1 dB steps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EqPlot r;
        r.host.values()["ui.dbr.eq"] = c.range;
        r.ed.Layout();
        ASSERT_FLOAT_EQ(r.A().h, 300.0f);
        const float x = r.HandleX(1), y = r.HandleY(1);
        const float freq = r.P(35);
        r.Down(x + 3, y + 2);  // off-centre: the grab offset keeps the point from jumping
        EXPECT_EQ(r.ed.graphState.selectedBand, 1);
        EXPECT_EQ(r.ed.graphState.graphDrag, 11);
        r.Move(x + 3, y + 2 - c.dy);
        r.Up(x + 3, y + 2 - c.dy);
        EXPECT_NEAR(r.P(36), c.gain, 1e-4);
        EXPECT_NEAR(r.P(35), freq, freq * 1e-4);  // no sideways move
        EXPECT_EQ(GestureFault(r.host.log()), "");
        EXPECT_EQ(r.Self().Count('b', 36), 1);
        EXPECT_EQ(r.Self().Count('e', 36), 1);
        EXPECT_EQ(r.Self().Count('b', 35), 1);
        EXPECT_EQ(r.ed.graphState.graphDrag, -1);
    }
}

// After a handle drag the crosshair readout is where the pointer is, as after a move: the frame
// drawn after the release is the frame drawn after a move to that place.
TEST(GraphHandles, ReadoutFollowsThePointerAfterADrag) {
    EqPlot r;
    const float x = r.HandleX(1), y = r.HandleY(1);
    const auto texts = [&] {
        zvtest::RecordingNvg rec;
        rec.BeginFrame(r.ed.width, 100 + r.ed.contentHeight);
        r.ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
        std::string all;
        for (const zvtest::DrawnText& t : rec.texts)
            all += t.text + "@" + std::to_string((int)std::lround(t.x)) + "," +
                   std::to_string((int)std::lround(t.y)) + " ";
        return all;
    };
    r.Move(x, y);
    r.Down(x, y);
    r.Move(x - 40, y - 90);
    r.Up(x - 40, y - 90);
    EXPECT_FLOAT_EQ(r.ed.mouseX, x - 40);
    EXPECT_FLOAT_EQ(r.ed.mouseY, y - 90);
    const std::string afterDrag = texts();
    r.Move(x - 40, y - 90);
    EXPECT_EQ(afterDrag, texts());
    EXPECT_NE(afterDrag.find(" Hz@"), std::string::npos) << afterDrag;
}

TEST(GraphHandles, ShiftPressListensToTheBandUntilRelease) {
    EqPlot r;
    Strip& s = r.host.GetStrip();
    const float x = r.HandleX(2), y = r.HandleY(2);
    r.Down(x, y, 1, kModShift);
    EXPECT_EQ(s.eqSelectedBand.load(), 2);
    EXPECT_EQ(s.EqSoloBand(), 2);
    EXPECT_EQ(r.ed.graphState.graphDragBand, 2);
    r.Move(x + 20, y);
    EXPECT_EQ(s.eqSelectedBand.load(), 2);
    r.Up(x + 20, y);
    EXPECT_EQ(s.eqSelectedBand.load(), -1);
    EXPECT_EQ(s.EqSoloBand(), -1);
    EXPECT_EQ(r.ed.graphState.graphDragBand, -1);
    // Without Shift nothing plays alone.
    r.Down(x + 20, y);
    EXPECT_EQ(s.EqSoloBand(), -1);
    r.Up(x + 20, y);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

// A listen button that is on stays on through a Shift-drag of any band, the same one included;
// while the drag holds another band, that band is the one heard.
TEST(GraphHandles, ShiftDragLeavesTheListenButtonAlone) {
    for (int dragged : {2, 1}) {
        EqPlot r;
        Strip& s = r.host.GetStrip();
        s.eqListenBand.store(2);
        const float x = r.HandleX(dragged), y = r.HandleY(dragged);
        r.Down(x, y, 1, kModShift);
        EXPECT_EQ(s.EqSoloBand(), dragged);
        r.Move(x + 10, y);
        r.Up(x + 10, y);
        EXPECT_EQ(s.eqListenBand.load(), 2) << dragged;
        EXPECT_EQ(s.eqSelectedBand.load(), -1);
        EXPECT_EQ(s.EqSoloBand(), 2);
    }
}

TEST(GraphHandles, BandClicksAndEmptyPlot) {
    EqPlot r;
    const float x = r.HandleX(0), y = r.HandleY(0);
    r.Down(x, y, 3);  // right click toggles the band
    r.Up(x, y, 3);
    EXPECT_FLOAT_EQ(r.P(27), 0.0f);
    r.SetP(30, 5.0f);
    r.SetP(29, 200.0f);
    r.Down(r.HandleX(0), r.HandleY(0), 1, kModCtrl);  // Ctrl resets frequency and gain
    r.Up(r.HandleX(0), r.HandleY(0));
    EXPECT_FLOAT_EQ(r.P(30), 0.0f);
    EXPECT_FLOAT_EQ(r.P(29), BandInfo(0).defaultHz);
    r.ed.graphState.selectedBand = 1;
    r.Click(r.A().x + r.A().w / 2, r.A().y + 40);  // empty plot space
    EXPECT_EQ(r.ed.graphState.selectedBand, -1);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(GraphHandles, FilterTakesTheNearerFrequencyWhereverYLies) {
    InputRig r;
    r.host.values()["ui.view"] = "graph";
    r.ed.Layout();
    const Rect G = r.ed.graphState.plotRects[kModFilter];
    ASSERT_GT(G.w, 0.0f);
    graph::Axis a;
    a.x = G.x + 34;
    a.w = G.w - 48;
    r.SetP(3, 100.0f);
    r.SetP(5, 10000.0f);
    EXPECT_EQ(r.ed.GraphHandleAt(kModFilter, a.X(200), G.y + 2), 1);
    EXPECT_EQ(r.ed.GraphHandleAt(kModFilter, a.X(5000), G.y + G.h - 2), 2);
    EXPECT_EQ(r.ed.GraphHandleAt(kModFilter, a.X(1000), G.y), 1);  // equal distance: high-pass
    r.Down(a.X(150), G.y + 5);
    r.Move(a.X(400), G.y + 5);
    r.Up(a.X(400), G.y + 5);
    EXPECT_NEAR(r.P(3), 400.0f, 2.0f);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(GraphHandles, DbRangesReadClampedAndFallBack) {
    FakeHost host;
    Editor ed(&host);
    struct Case {
        int id;
        const char* stored;
        float range;
    } cases[] = {
        {3, "", 18}, {3, "12", 12},  {3, "30", 24},  {3, "1", 3},  {3, "nan", 18}, {3, "-6", 18},
        {1, "", 60}, {1, "200", 90}, {1, "inf", 60}, {1, "x", 60}, {2, "", 90},    {2, "3", 6},
    };
    for (const Case& c : cases) {
        host.values()[c.id == 1 ? "ui.dbr.comp" : c.id == 2 ? "ui.dbr.gate" : "ui.dbr.eq"] = c.stored;
        EXPECT_FLOAT_EQ(ed.DbRange(c.id), c.range) << c.id << " " << c.stored;
        EXPECT_FLOAT_EQ(ed.DbShown(c.id), c.id == 3 ? c.range : -c.range);
    }
    ed.SetDbRange(3, -30);
    EXPECT_EQ(host.values()["ui.dbr.eq"], "24");
    ed.SetDbRange(1, 2);
    EXPECT_EQ(host.values()["ui.dbr.comp"], "6");
    ed.SetDbRange(2, -45.6f);
    EXPECT_EQ(host.values()["ui.dbr.gate"], "46");
}

TEST(LargeView, StoredSizesAreClampedAndUnusableOnesAreAbsent) {
    struct Case {
        int id;
        const char* stored;
        float w, h;
    } cases[] = {
        {3, "", 1024, 780},        {3, "2000 100", 1700, 468},  {3, "700 900", 700, 900},
        {3, "800", 1024, 780},     {3, "abc", 1024, 780},       {3, "500 2000", 640, 1500},
        {3, "nan nan", 1024, 780}, {3, "-300 -200", 1024, 780}, {3, "1e30 1e30", 1024, 780},
        {3, "inf 700", 1024, 780}, {3, "900 nan", 1024, 780},   {10, "", 1024, 400},
        {0, "0 0", 1024, 470},
    };
    for (const Case& c : cases) {
        float w = 0, h = 0;
        graph::ParsePopSize(c.stored, c.id, w, h);
        EXPECT_FLOAT_EQ(w, c.w) << c.stored;
        EXPECT_FLOAT_EQ(h, c.h) << c.stored;
    }
    // Through the editor: a poisoned size never reaches the layout.
    FakeHost host;
    Editor ed(&host);
    host.values()["ui.view"] = "graph";
    host.values()["ui.pop.3"] = "nan nan";
    ed.popped = kModEq;
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.width, 1024.0f);
    EXPECT_FLOAT_EQ(ed.modRect[kModEq].h, 780.0f);
    EXPECT_TRUE(std::isfinite(ed.contentHeight));
}

TEST(LargeView, GripDragsInTenPixelSteps) {
    InputRig r;
    r.host.values()["ui.view"] = "graph";
    r.ed.popped = kModEq;
    r.ed.Layout();
    const float gx = r.ed.width - 13, gy = r.ed.contentHeight - 13;
    r.Down(gx, gy);
    EXPECT_TRUE(r.ed.resizing);
    r.Move(gx, gy);  // the first move snaps 1024 to 1020
    EXPECT_EQ(r.host.values()["ui.pop.3"], "1020 780");
    const uint64_t passes = r.ed.layoutPasses;
    r.Move(gx - 2, gy + 3);  // 1022 x 783: still "1020 780", nothing happens
    EXPECT_EQ(r.ed.layoutPasses, passes);
    r.Move(gx + 5000, gy - 5000);  // limits
    EXPECT_EQ(r.host.values()["ui.pop.3"], "1700 468");
    r.Up(gx + 5000, gy - 5000);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
