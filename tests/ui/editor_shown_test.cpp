// What the editor shows: other instances' strips, buses, and instances that go away.
#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;
using chstrip::ui::test::FakeInstance;

namespace {

struct ShownTest : EditorFixture, ::testing::Test {
    FakeInstance a, b, c;
    ShownTest() {
        ed.Layout();
        ed.Tick(0.1f);
    }
};

}  // namespace

TEST_F(ShownTest, SwitchingBetweenThreeInstances) {
    a.params[p::Pan] = 11;
    b.params[p::Pan] = 22;
    const float window = (100 + ed.appliedHeight) * ed.appliedZoom;
    ed.inLevel.level = -3;
    ed.ShowInstance(&a);
    EXPECT_EQ(ed.shown, &a);
    EXPECT_FLOAT_EQ(ed.P(p::Pan), 11);
    EXPECT_FLOAT_EQ(ed.homeHeight, window);
    EXPECT_FLOAT_EQ(ed.inLevel.level, -120);  // meters start afresh
    EXPECT_EQ(ed.graphState.graphResync, -1);

    ed.SetValue(p::Pan, 33);  // writes go to the shown instance
    EXPECT_FLOAT_EQ(a.params[p::Pan], 33);
    EXPECT_FLOAT_EQ(Param(p::Pan), 0);

    ed.appliedHeight += 200;
    ed.ShowInstance(&b);
    EXPECT_FLOAT_EQ(ed.P(p::Pan), 22);
    EXPECT_FLOAT_EQ(ed.homeHeight, window);  // kept from the first switch

    uint64_t before = Passes();
    ed.inLevel.level = -3;
    ed.ShowInstance(&b);  // already shown: no relayout, no reset
    EXPECT_EQ(Passes(), before);
    EXPECT_FLOAT_EQ(ed.inLevel.level, -3);
    EXPECT_TRUE(ed.stripState.barReveal);

    ed.ShowInstance(host.Self());
    EXPECT_EQ(ed.shown, nullptr);
    EXPECT_FLOAT_EQ(ed.homeHeight, 0);
    before = Passes();
    ed.ShowInstance(host.Self());
    EXPECT_EQ(Passes(), before);
}

TEST_F(ShownTest, SwitchStopsTheFeedOfTheStripLeft) {
    Set("ui.view", "graph");
    ed.Layout();
    ed.Tick(0.1f);
    EXPECT_TRUE(host.GetStrip().analyzer.feed.load());
    ed.ShowInstance(&a);
    EXPECT_FALSE(host.GetStrip().analyzer.feed.load());
    ed.Tick(0.1f);
    EXPECT_TRUE(a.strip->analyzer.feed.load());
}

TEST_F(ShownTest, ADestroyedShownInstanceIsNeverTouchedAgain) {
    ed.ShowInstance(&a);
    ed.ShowBus(nullptr);  // does nothing at all
    EXPECT_EQ(ed.shown, &a);
    a.Unregister();  // gone from the registry as its destructor does
    const int calls = a.calls;
    ed.graphState.graphResync = 0;
    ed.Tick(0.1f);
    EXPECT_EQ(ed.shown, nullptr);
    EXPECT_EQ(ed.graphState.graphResync, -1);
    EXPECT_FALSE(ed.mixerView);
    ed.Tick(0.1f);
    ed.Layout();
    ed.SetValue(p::Pan, 1);
    EXPECT_EQ(a.calls, calls);
    EXPECT_EQ(ed.histories.count(&a), 0u);
    // A stale chip cannot reach it either.
    ed.ShowInstance(&a);
    EXPECT_EQ(ed.shown, nullptr);
    EXPECT_EQ(a.calls, calls);
}

TEST_F(ShownTest, BusMixerAndBackToAStrip) {
    b.values["ui.mix.mode"] = "1";
    ed.ShowBus(&b);
    EXPECT_EQ(ed.shownBus, &b);
    EXPECT_TRUE(ed.mixerView);
    EXPECT_EQ(ed.busMixMode, 1);
    // Opening a member strip from the mixer sets no zoom cap and keeps the bus.
    ed.ShowInstance(&a);
    EXPECT_FALSE(ed.mixerView);
    EXPECT_FLOAT_EQ(ed.homeHeight, 0);
    EXPECT_EQ(ed.shownBus, &b);
    ed.ShowInstance(host.Self());
    EXPECT_TRUE(ed.mixerView);

    // The bus is switched back to CHANNEL in its own editor.
    b.values["ui.mix.mode"] = "0";
    ed.Tick(0.1f);
    EXPECT_EQ(ed.shown, &b);
    EXPECT_EQ(ed.shownBus, nullptr);
    EXPECT_FALSE(ed.mixerView);
}

TEST_F(ShownTest, ShownBusThatGoesAway) {
    c.values["ui.mix.mode"] = "2";
    ed.ShowBus(&c);
    EXPECT_TRUE(ed.mixerView);
    c.Unregister();
    ed.Tick(0.1f);
    EXPECT_EQ(ed.shownBus, nullptr);
    EXPECT_FALSE(ed.mixerView);
}

TEST_F(ShownTest, OwnBusAndMixModes) {
    ed.ShowBus(host.Self());
    EXPECT_FALSE(ed.mixerView);  // CHANNEL: the own strip
    Set("ui.mix.mode", "1");
    ed.ShowBus(host.Self());
    EXPECT_TRUE(ed.mixerView);

    ed.SetMixMode(7);
    EXPECT_EQ(Value("ui.mix.mode"), "2");
    EXPECT_EQ(host.self.mix.mode.load(), 2);
    ed.SetMixMode(-3);
    EXPECT_EQ(Value("ui.mix.mode"), "0");
    EXPECT_EQ(host.self.mix.mode.load(), 0);
    EXPECT_FALSE(ed.mixerView);
}

TEST_F(ShownTest, MasterIsTheFirstMasterInRegistryOrder) {
    EXPECT_EQ(ed.MasterInst(), nullptr);
    c.values["ui.mix.mode"] = "2";
    EXPECT_EQ(ed.MasterInst(), &c);
    b.values["ui.mix.mode"] = "2";
    EXPECT_EQ(ed.MasterInst(), &b);
}

// Showing something else right after the shown strip went (no tick or event in between)
// flushes nothing into the gone instance.
TEST_F(ShownTest, ShowingAfterTheShownInstanceWentLeavesItAlone) {
    for (const bool bus : {false, true}) {
        auto gone = std::make_unique<FakeInstance>();
        ed.ShowInstance(gone.get());
        ASSERT_EQ(ed.shown, gone.get());
        gone->Unregister();
        const int calls = gone->calls;
        b.values["ui.mix.mode"] = "1";
        if (bus)
            ed.ShowBus(&b);
        else
            ed.ShowInstance(&a);
        EXPECT_EQ(gone->calls, calls) << bus;
        b.values["ui.mix.mode"] = "0";
        ed.ShowInstance(host.Self());
    }
}
