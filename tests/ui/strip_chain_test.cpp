// Chain order: the order written back reads back the same, the named orders, the modules
// without a panel keeping their places, and the chip drag from press to release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/ParamValues.h"
#include "tests/ui/InputRig.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

std::array<int, kNumModules> ReadBack(InputRig& r) {
    auto v = [&](int i) { return (int)std::lround(r.P(i)); };
    return FullOrder(v(p::ChainOrder), v(p::SatPosition), v(p::DeEsserPosition), v(p::PluginPosition),
                     v(p::LowResoPosition), v(p::Plugin2Position));
}

// Expert mode with a second plug-in panel: every module goes through as the list says.
struct AllShown : InputRig {
    AllShown() {
        SetP(p::ExpertMode, 1);
        ed.Layout();
        ed.expert = true;
        ed.plug2Shown = true;
    }
};

TEST(ChainOrder, EveryBaseOrderAndPlacementReadsBack) {
    AllShown r;
    std::vector<int> base = {kModFilter, kModComp, kModGate, kModEq};
    int perm = 0;
    do {
        // The five other modules spread differently for every base order.
        std::vector<int> v = base;
        const int others[5] = {kModSat, kModDeEsser, kModPlugin, kModLowReso, kModPlugin2};
        for (int k = 0; k < 5; ++k) {
            const int at = (perm * 7 + k * 3) % ((int)v.size() + 1);
            v.insert(v.begin() + at, others[k]);
        }
        r.ed.plug2Shown = true;  // as with a second plug-in loaded
        r.ed.ApplyOrder(v);
        const auto back = ReadBack(r);
        EXPECT_EQ(std::vector<int>(back.begin(), back.end()), v) << "permutation " << perm;
        ++perm;
    } while (std::next_permutation(base.begin(), base.end()));
    EXPECT_EQ(perm, 24);
}

TEST(ChainOrder, NamedOrdersGiveTheirIndex) {
    struct Case {
        std::vector<int> base;
        float index;
    } cases[] = {
        {{kModFilter, kModComp, kModGate, kModEq}, 0},
        {{kModEq, kModGate, kModComp, kModFilter}, 23},
        {{kModComp, kModFilter, kModGate, kModEq}, 6},
    };
    AllShown r;
    for (const Case& c : cases) {
        std::vector<int> v = c.base;
        for (int id : {kModSat, kModDeEsser, kModPlugin, kModLowReso, kModPlugin2}) v.push_back(id);
        r.ed.plug2Shown = true;
        r.ed.ApplyOrder(v);
        EXPECT_EQ(r.P(p::ChainOrder), c.index);
        EXPECT_EQ(r.P(p::SatPosition), 4);
        EXPECT_EQ(r.P(p::Plugin2Position), 8);
    }
}

TEST(ChainOrder, ModulesWithoutAPanelKeepTheirPositions) {
    struct Case {
        bool expert;
        std::vector<int> fixed;  // parameters that must not move
    } cases[] = {
        {false, {p::PluginPosition, p::LowResoPosition, p::Plugin2Position}},
        {true, {p::Plugin2Position}},
    };
    for (const Case& c : cases) {
        InputRig r;
        r.SetP(p::ExpertMode, c.expert ? 1.0f : 0.0f);
        r.SetP(p::PluginPosition, 0);
        r.SetP(p::LowResoPosition, 7);
        r.SetP(p::Plugin2Position, 3);
        r.ed.Layout();
        EXPECT_EQ(r.ed.moduleCount, c.expert ? 8 : 6);
        float before[kNumParams];
        for (int i : c.fixed) before[i] = r.P(i);
        const auto old = ReadBack(r);
        // COMP in front of FILTER.
        r.ed.dragChip = kModComp;
        r.ed.MoveChip(r.ed.chainSlot[kModFilter] < r.ed.chainSlot[kModComp] ? r.ed.chainSlot[kModFilter]
                                                                            : r.ed.chainSlot[kModComp]);
        r.ed.dragChip = -1;
        for (int i : c.fixed) EXPECT_EQ(r.P(i), before[i]) << "expert " << c.expert << " param " << i;
        const auto now = ReadBack(r);
        auto at = [](const std::array<int, kNumModules>& o, int id) {
            return std::find(o.begin(), o.end(), id) - o.begin();
        };
        EXPECT_LT(at(now, kModComp), at(now, kModFilter));
        EXPECT_GT(at(old, kModComp), at(old, kModFilter));
        EXPECT_EQ(GestureFault(r.host.log()), "");
    }
}

// A chip pressed, dragged and released through the window's input adapter.
struct ChipDrag : InputRig {
    ChipDrag() {
        SetP(p::ExpertMode, 0);
        ed.Layout();
        host.log().clear();
    }
    Rect Chip(int id) {
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == Editor::kChainChip && h.index == id) return h.r;
        return Rect{};
    }
    void Drag(int id, float toY) {
        const Rect c = Chip(id);
        Down(c.x + 20, c.y + 12);
        EXPECT_EQ(ed.dragChip, id);
        Move(c.x + 25, (c.y + 12 + toY) / 2);
        Move(c.x + 30, toY);
        Up(c.x + 30, toY);
        EXPECT_EQ(ed.dragChip, -1);
    }
};

TEST(ChainChipDrag, DropSlotFollowsThePointerHeight) {
    // Simple mode, defaults: SAT FILTER COMP GATE EQ DS on the chips.
    ChipDrag r;
    ASSERT_EQ(r.ed.moduleCount, 6);
    ASSERT_EQ(r.ed.order[4], kModEq);
    const Rect first = r.Chip(r.ed.order[0]);
    r.Drag(kModEq, first.y - 40);  // above the first chip: to the front
    EXPECT_EQ(r.ed.order[0], kModEq);
    EXPECT_EQ(r.P(p::ChainOrder), 18);
    EXPECT_EQ(r.P(p::SatPosition), 1);

    // Far below the last chip: the last shown place, never among the hidden modules.
    r.Drag(kModEq, r.ed.stripState.chipListTop + 40 * r.ed.stripState.chipRowHeight);
    EXPECT_EQ(r.ed.order[r.ed.moduleCount - 1], kModEq);
    EXPECT_EQ(r.P(p::PluginPosition), 5);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(ChainChipDrag, DropOnItsOwnPlaceOrOnOutWritesNothing) {
    ChipDrag r;
    const Rect c = r.Chip(kModComp);
    r.Drag(kModComp, c.y + 12);
    const Rect out = r.Chip(9);
    r.Down(out.x + 10, out.y + 10);
    EXPECT_EQ(r.ed.dragChip, -1);
    r.Up(out.x + 10, r.ed.stripState.chipListTop);
    EXPECT_TRUE(r.host.log().empty());
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
