// Menu command dispatch: the id ranges, and what the settings, popup and analyzer ids write where.
#include <gtest/gtest.h>

#include <string>

#include "plugin/mix/MixBlock.h"
#include "tests/TestEnv.h"
#include "tests/ui/FakeHost.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::FakeHost;
using chstrip::ui::test::FakeInstance;

namespace {

struct Dispatch : ::testing::Test {
    zvtest::TempDir home{"zv_dispatch"};
    zvtest::ScopedEnv env{"HOME", home.path.string()};
    FakeHost host;
    Editor ed{&host};
    std::string Ui(const char* key) { return host.values().count(key) ? host.values()[key] : "(none)"; }
};

}  // namespace

TEST_F(Dispatch, UiValueCommands) {
    struct Case {
        int id;
        const char* key;
        const char* before;  // nullptr: absent
        const char* after;
    };
    const Case cases[] = {
        {11, "ui.help", nullptr, "0"},      {11, "ui.help", "0", "1"},
        {11, "ui.help", "garbage", "1"},    {34, "ui.desk.skin", "1", "0"},
        {38, "ui.desk.skin", nullptr, "1"}, {35, "ui.tinton", nullptr, "0"},
        {35, "ui.tinton", "0", "1"},        {39, "ui.tintmode", nullptr, "1"},
        {39, "ui.tintmode", "1", "0"},      {52, "ui.values", nullptr, "0"},
        {52, "ui.values", "0", "1"},        {62, "ui.ana.ch", "1", "2"},
        {65, "ui.ana.ch", nullptr, "5"},    {71, "ui.ana.tilt", nullptr, "0.5"},
        {71, "ui.ana.tilt", "6.0", "6.0"},  {70, "ui.ana.tilt", "-5.8", "-6.0"},
        {70, "ui.ana.tilt", "1.2", "0.7"},  {74, "ui.ana.avg", "0", "2"},
        {76, "ui.ana.hold", nullptr, "0"},  {76, "ui.ana.hold", "0", "1"},
        {77, "ui.ana.kb", nullptr, "1"},    {77, "ui.ana.kb", "1", "0"},
    };
    for (const Case& c : cases) {
        if (c.before)
            host.values()[c.key] = c.before;
        else
            host.values().erase(c.key);
        ed.MenuPress(c.id);
        EXPECT_EQ(Ui(c.key), c.after) << c.id << " from " << (c.before ? c.before : "(none)");
    }
    host.values()["ui.ana.hide"] = "5";
    ed.MenuPress(60);
    EXPECT_EQ(Ui("ui.ana.hide"), "0");
}

TEST_F(Dispatch, LookCommandsFollowTheView) {
    ed.MenuPress(24);
    EXPECT_EQ(Ui("ui.look.strip"), "vintage");
    host.values()["ui.view"] = "graph";
    ed.Layout();
    ed.MenuPress(23);
    EXPECT_EQ(Ui("ui.look.graph"), "modern");
    EXPECT_EQ(Ui("ui.look.strip"), "vintage");
    ed.MenuPress(5);
    EXPECT_EQ(Ui("ui.theme.graph"), "2");
    ed.MenuPress(22);
    EXPECT_EQ(Ui("ui.contrast.graph"), "2");
    ed.MenuPress(26);
    EXPECT_EQ(Ui("ui.vknobs.graph"), "2");
    ed.MenuPress(25);
    EXPECT_EQ(Ui("ui.vknobs.graph"), "3");
    ed.MenuPress(31);
    EXPECT_EQ(Ui("ui.vpanel.graph"), "0");
    ed.MenuPress(32);
    EXPECT_EQ(Ui("ui.vpanel.graph"), "2");
}

TEST_F(Dispatch, OptionsGoToTheShownInstance) {
    FakeInstance other;
    ed.shown = &other;
    const Options ownBefore = host.self.options;
    ed.MenuPress(17);
    EXPECT_EQ(other.options.agTime, 8.0f);
    ed.MenuPress(41);
    EXPECT_EQ(other.options.mkMode, 1);
    ed.MenuPress(42);
    EXPECT_EQ(other.options.mkLearn, 1.0f);
    ed.MenuPress(46);
    EXPECT_EQ(other.options.mkWindow, 2);
    const bool var = other.options.varOn;
    ed.MenuPress(50);
    EXPECT_EQ(other.options.varOn, !var);
    EXPECT_EQ(host.self.options.agTime, ownBefore.agTime);
    EXPECT_EQ(host.self.options.mkMode, ownBefore.mkMode);
    // Look settings stay with the editor's own instance.
    ed.MenuPress(24);
    EXPECT_EQ(Ui("ui.look.strip"), "vintage");
    EXPECT_TRUE(other.values.empty());
    // So do parameters of the shown one: expert mode and the sidechain key.
    ed.MenuPress(1);
    EXPECT_EQ(other.params[p::ExpertMode], 0.0f);
    EXPECT_EQ(host.params()[p::ExpertMode], 1.0f);
    ed.shown = nullptr;
}

TEST_F(Dispatch, ParameterCommandsAndPopups) {
    ed.menuState.keyPanelOpen = true;
    ed.MenuPress(4403);
    EXPECT_EQ(host.params()[p::GateScExternal], 1.0f);
    EXPECT_EQ(host.self.Count('s', p::CompScExternal), 0);
    EXPECT_TRUE(ed.menuState.keyPanelOpen);
    ed.MenuPress(4401);
    EXPECT_EQ(host.params()[p::CompScExternal], 1.0f);
    ed.MenuPress(4400);
    EXPECT_EQ(host.params()[p::CompScExternal], 0.0f);
    EXPECT_EQ(host.self.Count('b', p::CompScExternal), 2);  // each write is one gesture

    ed.menuState.consoleMenuOpen = ed.menuState.keyPanelOpen = ed.menuState.eqSettingsOpen = true;
    ed.MenuPress(4303);
    EXPECT_EQ(host.params()[p::Console], 3.0f);
    EXPECT_FALSE(ed.menuState.consoleMenuOpen || ed.menuState.keyPanelOpen || ed.menuState.eqSettingsOpen);

    ed.MenuPress(1);
    EXPECT_EQ(host.params()[p::ExpertMode], 0.0f);
    ed.MenuPress(2);
    EXPECT_EQ(host.params()[p::ExpertMode], 1.0f);

    // Mid-band types off: both mid types back to the bell in the same press; on again: untouched.
    host.params()[p::LowMidType] = 1.0f;
    host.params()[p::HighMidType] = 2.0f;
    ed.MenuPress(53);
    EXPECT_EQ(Ui("ui.eq.midtypes"), "0");
    EXPECT_EQ(host.params()[p::LowMidType], 0.0f);
    EXPECT_EQ(host.params()[p::HighMidType], 0.0f);
    host.params()[p::LowMidType] = 1.0f;
    ed.MenuPress(53);
    EXPECT_EQ(Ui("ui.eq.midtypes"), "1");
    EXPECT_EQ(host.params()[p::LowMidType], 1.0f);

    ed.menuState.gearOpen = true;
    ed.menuState.aboutHover = 2;
    ed.MenuPress(19);
    EXPECT_FALSE(ed.menuState.gearOpen);
    EXPECT_TRUE(ed.menuState.aboutOpen);
    EXPECT_EQ(ed.menuState.aboutHover, 0);

    ed.menuState.analyzerMenuOpen = true;
    ed.MenuPress(78);
    EXPECT_FALSE(ed.menuState.analyzerMenuOpen);
}

TEST_F(Dispatch, DefaultSizeDropsTheOwnZoom) {
    host.values()["ui.zoom"] = "1.3";
    ed.homeHeight = 700.0f;
    ed.MenuPress(57);
    EXPECT_EQ(host.globals["size.default"], "3");
    EXPECT_EQ(Ui("ui.zoom"), "");
    EXPECT_EQ(ed.homeHeight, 0.0f);
}

TEST_F(Dispatch, RangesReachTheirOwners) {
    ed.menuState.presetMenuOpen = true;
    ed.MenuPress(183);  // a preset group heading
    EXPECT_EQ(ed.menuState.presetOpenCategory, 3);
    ed.MenuPress(100);  // the factory "Default"
    EXPECT_EQ(Ui("preset.name"), "Default");
    EXPECT_FALSE(ed.menuState.presetMenuOpen);

    ed.menuState.modeMenuOpen = true;
    ed.MenuPress(4201);
    EXPECT_EQ(Ui("ui.mix.mode"), "1");
    EXPECT_FALSE(ed.menuState.modeMenuOpen);

    // Unlisted ids only lay out again.
    const auto values = host.values();
    const ParamArray params = host.params();
    for (int id : {0, 7, 12, 27, 33, 47, 66, 79, 89, 260, 299, 340, 3999, 4120, 4203, 4305, 4404})
        ed.MenuPress(id);
    EXPECT_EQ(host.values(), values);
    EXPECT_EQ(host.params(), params);
}

TEST_F(Dispatch, MasterModeOpensALiveMasterElsewhere) {
    mix::Block* block = mix::Get();
    ASSERT_NE(block, nullptr);
    // No master anywhere: the strip becomes the master.
    ASSERT_EQ(block->MasterBus(), -1);
    ed.MenuPress(4202);
    EXPECT_EQ(Ui("ui.mix.mode"), "2");
    ed.MenuPress(4200);

    // Another track holds the live master: it is shown instead.
    FakeInstance master;
    master.values["ui.mix.mode"] = "2";
    mix::BusSlot& bus = block->buses[mix::kBuses - 1];
    bus.kind.store(2);
    bus.id.store(77);
    bus.heartbeat.store(mix::NowMs());
    bus.used.store(1);
    ASSERT_EQ(block->MasterBus(), mix::kBuses - 1);
    ed.menuState.modeMenuOpen = true;
    ed.MenuPress(4202);
    EXPECT_FALSE(ed.menuState.modeMenuOpen);
    EXPECT_EQ(ed.shownBus, &master);
    EXPECT_EQ(Ui("ui.mix.mode"), "0");

    // The registry holds no master instance: only the popup closes.
    ed.shownBus = nullptr;
    master.values["ui.mix.mode"] = "0";
    ed.menuState.modeMenuOpen = true;
    ed.MenuPress(4202);
    EXPECT_FALSE(ed.menuState.modeMenuOpen);
    EXPECT_EQ(ed.shownBus, nullptr);
    EXPECT_EQ(Ui("ui.mix.mode"), "0");
    bus.used.store(0);
}
