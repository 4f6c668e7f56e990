// The EQ card of the graph view through the CLAP deliverable under a virtual X server: expert
// mode with the keyboard shown, a high-pass on, a dynamic bell with proportional Q; a click on
// its handle selects the band, whose box then opens under the plot. The card is compared with
// its golden picture. Places come from the editor's own layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;

// Pixels within 40 of a colour in every channel.
int Near(const Image& im, int x0, int y0, int x1, int y1, int r, int g, int b) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(im.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(im.w, x1); ++x) {
            const uint8_t* p = im.At(x, y);
            n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        }
    return n;
}

class GraphEqView : public zvh::XvfbEditorTest {
  protected:
    void SetUp() override {
        XvfbEditorTest::SetUp();
        if (Stopped()) return;
        const std::string values = "ui.look modern\nui.zoom 1\nui.view graph\nui.ana.kb 1\n";
        using namespace chstrip;
        const std::vector<std::pair<int, float>> params = {
            {p::ExpertMode, 1},
            {1, 1},
            {2, 1},
            {3, 90},
            {35, 800},
            {36, 6},
            {37, 1.2f},
            {38, 1},
            {62, 1},
            {63, -9},
            {41, 2500},
            {42, -4},
            {48, 3},
        };
        SetState(values, params);
    }
};

TEST_F(GraphEqView, SelectedExpertBandWithTheKeyboardMatchesItsGoldenCard) {
    chstrip::ui::Editor& ed = model.ed;
    ASSERT_TRUE(ed.graphView);
    const chstrip::ui::Rect card = ed.modRect[chstrip::kModEq];
    ASSERT_GT(card.w, 0.0f);
    const chstrip::ui::graph::Axis a = ed.EqAxis();
    const float hx = a.X(ed.P(35)), hy = a.y + a.h / 2 - ed.P(36) / ed.DbRange(chstrip::kModEq) * a.h / 2;

    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_EQ(zvh::WaitForWidth(rig, (int)std::lround(ed.width)), (int)std::lround(ed.width))
        << "the editor is not at the model's graph view size";

    ASSERT_TRUE(rig.Click((int)std::lround(hx), (int)std::lround(hy + 100)))
        << "the editor did not settle after the click on the band's handle";
    // Off the plot inside the window first: the editor only hears motion over itself.
    ASSERT_TRUE(rig.Move((int)std::lround(card.x + 3), (int)std::lround(card.y + card.h / 2 + 100)))
        << "the editor did not settle with the pointer off the plot";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    ed.graphState.selectedBand = 1;
    ed.Layout();
    const chstrip::ui::Rect bb = ed.graphState.eqBandBoxRect;
    ASSERT_GT(bb.w, 0.0f);

    // The band box stands open, framed in the band's green, with the hint gone.
    const auto green = [&](const Image& i) {
        return Near(i, (int)bb.x, (int)bb.y + 100, (int)(bb.x + bb.w), (int)(bb.y + bb.h + 100), 110, 205,
                    100);
    };
    const auto eqCardOf = [&](const Image& i) {
        return zvh::Crop(i, (int)card.x, (int)card.y + 100, (int)card.w, (int)card.h);
    };
    Image shot;
    EXPECT_TRUE(rig.ShotWhen("graph_eq_view", shot, [&](const Image& i) {
        return green(i) > 200 && zvh::MatchesGolden(eqCardOf(i), "graph_eq_card");
    })) << "the card never showed the selected band as its golden picture does";
    rig.Close();
    EXPECT_GT(green(shot), 200);
    const Image eqCard = eqCardOf(shot);
    ASSERT_GT(eqCard.w, 0);
    ASSERT_TRUE(zvh::WritePngImage(zvh::ScreenshotDir() + "/graph_eq_card.png", eqCard));
    zvh::ExpectGolden(eqCard, "graph_eq_card");
}

}  // namespace
