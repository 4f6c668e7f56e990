// The frame's own popups: panel rectangles, their hit rows, their stacking order.
#include <gtest/gtest.h>

#include "tests/ui/InputRig.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::InputRig;

namespace {

std::vector<int> Commands(const Editor& ed) {
    std::vector<int> out;
    for (const Editor::Hit& h : ed.hits)
        if (h.layer) out.push_back(h.kind == Editor::kMenuRow ? h.index : -h.param);
    return out;
}

TEST(InputPopups, HeaderMenusStayInsideTheWindow) {
    struct Case {
        float buttonX, buttonW, width;
        float modeX, consoleX;
    } cases[] = {
        {400, 80, 932, 180, 400},  // mode: right-aligned to its button
        {850, 80, 932, 626, 666},  // near the right edge: end 6 px before it
        {10, 60, 932, 6, 10},      // near the left edge: never left of 6
        {10, 60, 200, 6, 6},       // window narrower than a menu
    };
    for (const Case& c : cases) {
        InputRig r;
        r.ed.width = c.width;
        r.ed.stripState.modeRect = Rect{c.buttonX, -60, c.buttonW, 24};
        r.ed.stripState.consoleRect = Rect{c.buttonX, -60, c.buttonW, 24};
        r.ed.hits.clear();
        r.ed.LayoutModeMenu();
        r.ed.LayoutConsoleMenu();
        EXPECT_FLOAT_EQ(r.ed.menuState.modeMenuRect.x, c.modeX) << c.buttonX << " " << c.width;
        EXPECT_FLOAT_EQ(r.ed.menuState.modeMenuRect.y, -30);
        EXPECT_FLOAT_EQ(r.ed.menuState.consoleMenuRect.x, c.consoleX) << c.buttonX << " " << c.width;
        EXPECT_EQ(Commands(r.ed), (std::vector<int>{4200, 4201, 4202, 4300, 4301, 4302, 4303, 4304}));
        EXPECT_FLOAT_EQ(r.ed.hits[2].r.y, -30 + 28 + 88);
        EXPECT_STREQ(r.ed.hits[7].tip, "British studio desk");
        EXPECT_FALSE(r.ed.layer);
    }
}

TEST(InputPopups, PanelsAnchoredOnTheirModules) {
    InputRig r;
    r.ed.hits.clear();
    // De-esser panel: 260 px flush right when the module is wide, else its width less 24.
    r.ed.modRect[5] = Rect{100, 50, 300, 400};
    r.ed.LayoutDsSettings();
    EXPECT_FLOAT_EQ(r.ed.menuState.dsSettingsRect.x, 100 + 300 - 12 - 260);
    EXPECT_FLOAT_EQ(r.ed.menuState.dsSettingsRect.w, 260);
    EXPECT_EQ(Commands(r.ed), (std::vector<int>{-98, -99, -106, -105}));
    r.ed.modRect[5] = Rect{100, 50, 250, 400};
    r.ed.LayoutDsSettings();
    EXPECT_FLOAT_EQ(r.ed.menuState.dsSettingsRect.w, 226);
    EXPECT_FLOAT_EQ(r.ed.menuState.detectorRect.x, 100 + 250 - 12 - 226 + 226 - 122);

    // Analyzer menu: no tilt buttons in simple mode, the averaging row stays.
    for (bool expert : {true, false}) {
        r.ed.hits.clear();
        r.ed.expert = expert;
        r.ed.graphState.plotRects[3] = Rect{20, 100, 600, 300};
        r.ed.LayoutAnalyzerMenu();
        const std::vector<int> c = Commands(r.ed);
        EXPECT_EQ(std::count(c.begin(), c.end(), 70), expert ? 1 : 0);
        EXPECT_FLOAT_EQ(r.ed.hits[expert ? 9 : 7].r.y, 108 + 98);
        EXPECT_FLOAT_EQ(r.ed.menuState.analyzerRect.x, 20 + 600 - 348);
    }

    // Compressor settings: ANALOG is a slider only where the compressor offers it.
    r.ed.expert = true;
    r.ed.modRect[1] = Rect{10, 40, 300, 400};
    for (float type : {0.0f, 2.0f}) {
        r.ed.hits.clear();
        r.SetP(83, 0);
        r.SetP(84, type);
        r.ed.LayoutCompSettings();
        ASSERT_EQ(r.ed.hits.size(), 8u);
        EXPECT_EQ(r.ed.hits.back().kind, type > 0 ? Editor::kMiniSlider : Editor::kMenuRow);
        EXPECT_FLOAT_EQ(r.ed.hits.back().r.y, 40 + 32 + 178);
    }
}

TEST(InputPopups, EqSettingsByLookAndMode) {
    struct Case {
        bool vintage, graph, expert;
        float h;
        std::vector<int> commands;
    } cases[] = {
        {false, false, true, 94, {52, 53}}, {false, false, false, 60, {52}}, {true, false, true, 60, {53}},
        {false, true, true, 60, {53}},      {true, false, false, 26, {}},
    };
    for (const Case& c : cases) {
        InputRig r;
        r.ed.hits.clear();
        r.ed.modRect[3] = Rect{100, 50, 400, 300};
        r.ed.vintagePlates = c.vintage;
        r.ed.graphView = c.graph;
        r.ed.expert = c.expert;
        r.ed.LayoutEqSettings();
        EXPECT_FLOAT_EQ(r.ed.menuState.eqSettingsRect.h, c.h);
        EXPECT_FLOAT_EQ(r.ed.menuState.eqSettingsRect.w, 250);
        EXPECT_EQ(Commands(r.ed), c.commands);
    }
}

TEST(InputPopups, StackInLayoutOrderAndTakePressesFirst) {
    InputRig r;
    r.ed.stripState.modeRect = Rect{600, -60, 80, 24};
    r.ed.stripState.consoleRect = Rect{300, -60, 80, 24};
    r.ed.menuState.compSettingsOpen = r.ed.menuState.dsSettingsOpen = r.ed.menuState.modeMenuOpen =
        r.ed.menuState.consoleMenuOpen = true;
    r.ed.menuState.eqSettingsOpen = true;
    r.ed.Layout();
    std::vector<int> c = Commands(r.ed);
    auto at = [&](int cmd) { return std::find(c.begin(), c.end(), cmd) - c.begin(); };
    EXPECT_LT(at(40), at(-98));     // compressor, then de-esser
    EXPECT_LT(at(-105), at(4200));  // then the mode menu
    EXPECT_LT(at(4202), at(4300));  // then the console menu
    EXPECT_LT(at(4304), at(52));    // the EQ settings last, on top

    // A press on a console row goes to the popup, not to what lies beneath.
    r.ed.menuState.modeMenuOpen = r.ed.menuState.compSettingsOpen = r.ed.menuState.dsSettingsOpen =
        r.ed.menuState.eqSettingsOpen = false;
    r.ed.Layout();
    const Rect row = r.ed.menuState.consoleMenuRect;
    r.Add(Editor::kKnob, 8, 0, Rect{0, -100, 2000, 2000});
    r.Click(row.x + 20, row.y + 26 + 30 * 2 + 10);
    EXPECT_EQ(r.P(83), 2.0f);
    EXPECT_EQ(r.host.self.Count('s', 8), 0);
}

}  // namespace
