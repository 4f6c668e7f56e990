// The draw pass on the recording back-end: background by look, console tint, header band,
// height-grip highlight, window grip and the large view; and the window's tick throttle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/WindowClock.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

struct DrawPassTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    void Draw() {
        ed.Layout();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // Fills covering the whole window, in drawing order.
    std::vector<const DrawCall*> WholeWindowFills() {
        // The pointers lead into rec.calls, so they must be used before the next frame is
        // recorded.
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && c.bounds.x0 <= 0 && c.bounds.y0 <= 0 &&
                c.bounds.x1 >= ed.width && c.bounds.y1 >= ed.contentHeight + 100)
                out.push_back(&c);
        return out;
    }
};

TEST_F(DrawPassTest, ModernBackgroundIsTheContrastsGradientOverHeaderAndContent) {
    const struct {
        const char* contrast;
        NVGcolor top, bottom;
    } cases[] = {{"0", Rgba(20, 21, 24), Rgba(12, 13, 15)},
                 {"1", Rgba(17, 19, 23), Rgba(17, 19, 23)},
                 {"2", Rgba(65, 68, 74), Rgba(52, 54, 59)},
                 {"7", Rgba(65, 68, 74), Rgba(52, 54, 59)}};  // clamped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contrast);
        Set("ui.contrast", c.contrast);
        // Expert mode would add the console tint as a second whole-window fill and break the count
        // below.
        Param(p::ExpertMode) = 0;
        Draw();
        auto fills = WholeWindowFills();
        ASSERT_EQ(fills.size(), 1u);  // simple mode: no console tint
        // The background has to be the first call of the frame, as it would cover anything drawn
        // before it.
        EXPECT_EQ(fills[0]->index, 0);
        EXPECT_TRUE(SameColour(fills[0]->paint.innerColor, c.top));
        EXPECT_TRUE(SameColour(fills[0]->paint.outerColor, c.bottom));
    }
}

TEST_F(DrawPassTest, ConsoleTintInTheModernLookOnlyInExpertMode) {
    Set("ui.desk.skin", "0");  // the desk's own surfaces would switch to the vintage look
    // The console is set before the simple-mode frame too, so the single fill there shows that the
    // mode, not a missing console, holds the tint back.
    Param(p::Console) = 2;
    Param(p::ExpertMode) = 0;
    Draw();
    EXPECT_EQ(WholeWindowFills().size(), 1u);  // simple mode

    Param(p::ExpertMode) = 1;
    Draw();
    auto fills = WholeWindowFills();
    ASSERT_EQ(fills.size(), 2u);
    // Fills come in drawing order, so the second one lies over the background. Its alpha of 180
    // lets the gradient show through.
    EXPECT_TRUE(SameColour(fills[1]->Colour(), Rgba(150, 172, 196, 180)));
}

TEST_F(DrawPassTest, VintageBackgroundIsThePlateColourAndNeverTinted) {
    Param(p::ExpertMode) = 1;
    Param(p::Console) = 3;
    // With skin 0 the stored panel picks the colour; with another skin the panel is ignored. Skin
    // 2 with panel "0" gives plate 4, (34, 40, 48), not panel 0's (30, 31, 34). Plate 5 is reached
    // through skin 3 only, as a stored "5" falls back to 6.
    const struct {
        int skin;
        const char* vpanel;
        NVGcolor colour;
    } cases[] = {{0, "6", Rgba(52, 56, 53)},    {0, "0", Rgba(30, 31, 34)},
                 {0, "2", Rgba(150, 151, 150)}, {0, "5", Rgba(52, 56, 53)},  // any other panel is 6
                 {2, "0", Rgba(34, 40, 48)},                                 // a skin picks plate skin + 2
                 {3, "2", Rgba(14, 14, 15)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        SCOPED_TRACE(c.vpanel);
        Set("ui.vpanel", c.vpanel);
        ed.Layout();
        // Both fields are set after Layout() and the frame is drawn without Draw(), so that no
        // further layout can replace them before the drawing reads them.
        ed.vintagePlates = true;
        ed.skinKind = c.skin;
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
        auto fills = WholeWindowFills();
        // Expert mode and a console are on, which in the modern look gives two fills, so a single
        // fill here proves that the tint is left out.
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_TRUE(SameColour(fills[0]->Colour(), c.colour));
    }
}

TEST_F(DrawPassTest, HeightGripHighlightFollowsTheDragElseTheHover) {
    ed.Layout();
    // The two highlights are looked up differently: a drag by the split's second value, a hover by
    // the hit's index into splits. The number 1 therefore means the split at y 200 for gripModule
    // but the one at y 400 for the hit below.
    ed.splits = {Editor::Split{Rect{10, 200, 120, 8}, 1}, Editor::Split{Rect{10, 400, 120, 8}, 3}};
    ed.hits.push_back(Editor::Hit{Editor::kHeightGrip, Rect{10, 400, 120, 8}, -1, 1, nullptr, false});
    // The highlight is recognised by place, width and colour: it starts 3 below the split's top
    // and is 12 narrower than the split. For the split at 200 that is a fill at 200 + 100 + 3 =
    // 303, 108 wide.
    auto highlighted = [&](float y) {
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && std::abs(c.bounds.y0 - (y + 100 + 3)) < 0.01f &&
                std::abs(c.bounds.W() - 108) < 0.01f && SameColour(c.Colour(), Rgba(62, 232, 242)))
                return true;
        return false;
    };
    ed.gripModule = 1;
    ed.hover = (int)ed.hits.size() - 1;  // hovering the other grip changes nothing while dragging
    EXPECT_TRUE(highlighted(200));
    EXPECT_FALSE(highlighted(400));
    // With gripModule at -1 no drag is running, so the hover set above takes effect without being
    // set again.
    ed.gripModule = -1;
    EXPECT_FALSE(highlighted(200));
    EXPECT_TRUE(highlighted(400));
    ed.hover = -1;
    EXPECT_FALSE(highlighted(400));
}

TEST_F(DrawPassTest, WindowGripIsFourStrokesInTheBottomRightCorner) {
    Draw();
    std::vector<const DrawCall*> grip;
    // Other strokes may share the width of 1.5, so both far edges must also lie within 4 of the
    // window's corner.
    for (const DrawCall& c : rec.calls)
        if (c.kind == DrawCall::kStroke && c.strokeWidth == 1.5f && c.bounds.x1 > ed.width - 4 &&
            c.bounds.y1 > ed.contentHeight + 100 - 4)
            grip.push_back(&c);
    ASSERT_EQ(grip.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The strokes come shortest first, with d = 4, 8.5, 13 and 17.5, so the first starts 7 in
        // from the right and bottom edges and the last 20.5.
        const float d = 4 + 4.5f * (float)i;
        EXPECT_NEAR(grip[(size_t)i]->bounds.x0, ed.width - 3 - d, 1.0f);
        EXPECT_NEAR(grip[(size_t)i]->bounds.y0, ed.contentHeight + 100 - 3 - d, 1.0f);
    }
}

TEST_F(DrawPassTest, LargeViewDrawsNoPanels) {
    Draw();
    const size_t withPanels = rec.calls.size();
    // No new layout follows, so both frames have the same size and the drop in calls comes from
    // the drawing alone.
    ed.popped = 1;
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawUnzoomed(rec.Ctx());
    rec.EndFrame();
    EXPECT_LT(rec.calls.size(), withPanels);
    EXPECT_EQ(WholeWindowFills().size(), 1u);  // the background stays
}

// An EQ band selected in the graph view leaves nothing of its box behind in the views opened
// next: no proportional-Q link, no DYN / OFF / AUTO group, no box record.
TEST_F(DrawPassTest, SelectedEqBandBoxStaysInTheEqCard) {
    Set("ui.view", "graph");
    Param(p::ExpertMode) = 1;
    ed.Layout();
    ed.graphState.selectedBand = 1;
    Draw();
    // The box and its texts must be there first, or the checks for their absence below would pass
    // without testing anything.
    ASSERT_GT(ed.graphState.eqBandBoxRect.w, 0.0f);
    ASSERT_FALSE(rec.TextsNamed("DYN").empty());
    // Where the group's texts stood.
    std::vector<std::pair<std::string, std::pair<float, float>>> group;
    // Positions are copied out because the recorded texts belong to this frame and later frames
    // are compared with them.
    for (const char* t : {"DYN", "AUTO", "OFF"})
        for (const auto* d : rec.TextsNamed(t)) group.push_back({t, {d->devX, d->devY}});
    // AUTO and OFF may rightly appear elsewhere in other views, so a text counts only within a
    // pixel of where the band's group stood. DYN is checked separately and may not appear at all.
    auto groupDrawn = [&] {
        for (const auto& g : group)
            for (const auto* d : rec.TextsNamed(g.first))
                if (std::fabs(d->devX - g.second.first) < 1 && std::fabs(d->devY - g.second.second) < 1)
                    return true;
        return false;
    };
    const struct {
        const char* name;
        int popped;
        const char* view;
    } cases[] = {{"large compressor", kModComp, "graph"},
                 {"input metering", 10, "graph"},
                 {"large filter", kModFilter, "graph"},
                 {"strip view", -1, "strip"}};
    // The cases share one editor and the band is not deselected between them, so each view is
    // opened with the selection still set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set("ui.view", c.view);
        ed.popped = c.popped;
        Draw();
        EXPECT_FLOAT_EQ(ed.graphState.eqBandBoxRect.w, 0.0f);
        EXPECT_TRUE(rec.TextsNamed("DYN").empty());
        EXPECT_FALSE(groupDrawn());
        EXPECT_EQ(ed.graphState.graphDarkBoxes[0].w, 0.0f);
    }
}

TEST(WindowClock, TicksAtMostThirtyTimesASecondWithCappedSteps) {
    // Times are in nanoseconds, so this is one millisecond.
    const int64_t ms = 1000000;
    int64_t last = 0;
    // The first tick sees the capped step.
    EXPECT_FLOAT_EQ(TickStep(last, 5000 * ms), kMaxTickStep);
    EXPECT_EQ(last, 5000 * ms);
    // Each gap runs from the last tick, not the last idle. From 5000, 5033 is 33 ms on and just
    // short of a thirtieth of a second, while 5034 is enough. From 5068 to 9000 is 3932 ms, cut to
    // 0.2 s; the next step is again the true 40 ms.
    const struct {
        int64_t at;
        float step;  // -1: no tick
    } idles[] = {{5016, -1},     {5033, -1},   {5034, 0.034f}, {5050, -1},
                 {5068, 0.034f}, {9000, 0.2f}, {9040, 0.04f}};
    for (const auto& i : idles) {
        SCOPED_TRACE(i.at);
        const int64_t before = last;
        const float dt = TickStep(last, i.at * ms);
        if (i.step < 0) {
            EXPECT_LT(dt, 0.0f);
            // A skipped idle must leave the time alone so that short gaps add up. If it moved,
            // idles 16 ms apart would never reach a tick.
            EXPECT_EQ(last, before);
        } else {
            EXPECT_NEAR(dt, i.step, 1e-6);
            EXPECT_EQ(last, i.at * ms);
        }
    }
    // However often the idle runs, at most 30 ticks a second: every 16 ms gives every third
    // idle, every millisecond gives 30.
    for (const int64_t period : {16, 1}) {
        int ticks = 0;
        // The times start again near zero, so the last tick has to go back as well.
        last = 0;
        for (int64_t t = 1; t <= 10000; t += period) ticks += TickStep(last, t * ms) >= 0 ? 1 : 0;
        EXPECT_LE(ticks, 300);
        // Idles every 16 ms tick every 48 ms, about 208 times in the ten seconds; idles every
        // millisecond tick every 34 ms, about 294 times. The lower bounds catch a throttle that
        // drops too many.
        EXPECT_GE(ticks, period == 16 ? 200 : 290);
    }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
