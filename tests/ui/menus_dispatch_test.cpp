// Menu command dispatch: the id ranges, and what the settings, popup and analyzer ids write where.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "ui/menus/FactoryPresets.h"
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

// The ranges handed on are apart from each other and from the ids the dispatcher keeps; each
// owner's parts lie inside its range, apart; the settings menu draws only its own rows; the
// mixer view's rows stay apart too.
TEST(MenuIds, RangesDoNotOverlap) {
    auto one = [](int id) { return IdRange{id, id}; };
    auto apart = [](const std::vector<IdRange>& list) {
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j)
                if (!(list[i].last < list[j].first || list[j].last < list[i].first)) return false;
        return true;
    };
    auto inside = [](IdRange owner, const std::vector<IdRange>& parts) {
        for (const IdRange& r : parts)
            if (r.first > r.last || !owner.Has(r.first) || !owner.Has(r.last)) return false;
        return true;
    };
    const std::vector<IdRange> owned(std::begin(cmd::kOwnedRanges), std::end(cmd::kOwnedRanges));
    ASSERT_EQ(owned.size(), 6u);
    EXPECT_TRUE(apart(owned));

    const std::vector<IdRange> settings = {
        one(cmd::kSimpleMode), one(cmd::kExpertMode), cmd::kTheme,
        one(cmd::kHelp),       cmd::kAgTime,          one(cmd::kAbout),
        cmd::kContrast,        one(cmd::kModernLook), one(cmd::kVintageLook),
        cmd::kVintageKnobs,    cmd::kVintagePanel,    one(cmd::kCleanDesk),
        one(cmd::kTintOn),     one(cmd::kTintAmount), one(cmd::kDeskSurfaces),
        one(cmd::kTintMode),   one(cmd::kVarianceOn), one(cmd::kVarianceAmount),
        cmd::kDefaultSize};
    const std::vector<IdRange> popups = {
        one(cmd::kInert),       one(cmd::kMakeupLearn), one(cmd::kMakeupLive), cmd::kLearnTime,
        cmd::kLiveWindow,       one(cmd::kValuesShown), one(cmd::kMidTypes),   cmd::kAnaChannels,
        one(cmd::kTiltDown),    one(cmd::kTiltUp),      cmd::kAnaAverage,      one(cmd::kAnaHold),
        one(cmd::kAnaKeyboard), one(cmd::kAnaClose)};
    std::vector<IdRange> all = owned;
    all.insert(all.end(), settings.begin(), settings.end());
    all.insert(all.end(), popups.begin(), popups.end());
    EXPECT_TRUE(apart(all));
    EXPECT_TRUE(inside(cmd::kMakeup,
                       {one(cmd::kMakeupLearn), one(cmd::kMakeupLive), cmd::kLearnTime, cmd::kLiveWindow}));
    for (const IdRange& r : settings)
        for (int id = r.first; id <= r.last; ++id) EXPECT_TRUE(cmd::InSettingsMenu(id)) << id;
    for (const IdRange& r : popups)
        for (int id = r.first; id <= r.last; ++id) EXPECT_FALSE(cmd::InSettingsMenu(id)) << id;

    const std::vector<IdRange> presets = {
        one(cmd::kPresetSave),  one(cmd::kPresetDelete), one(cmd::kPresetFolder), one(cmd::kPresetSearch),
        one(cmd::kPresetClear), cmd::kFactoryRows,       cmd::kCategoryRows,      cmd::kUserRows};
    const std::vector<IdRange> browser = {cmd::kPbRows,           one(cmd::kPbSearch), one(cmd::kPbListBar),
                                          one(cmd::kPbFolderBar), one(cmd::kPbRescan), one(cmd::kPbByType),
                                          one(cmd::kPbByVendor),  cmd::kPbFolders};
    const std::vector<IdRange> route = {one(cmd::kRouteNone), cmd::kRouteGroups, one(cmd::kRouteNew),
                                        one(cmd::kRouteRename), cmd::kRouteSwatches};
    for (const auto& [owner, parts] :
         {std::pair{cmd::kPresets, presets}, std::pair{cmd::kPlugBrowser, browser},
          std::pair{cmd::kRoute, route}}) {
        EXPECT_TRUE(inside(owner, parts)) << owner.first;
        EXPECT_TRUE(apart(parts)) << owner.first;
    }
    // Rows as many as the lists they show: a page of the browser, ten swatches, every factory preset.
    EXPECT_EQ(cmd::kPbRows.Size(), cmd::kPbFolders.Size());
    EXPECT_EQ(cmd::kRouteSwatches.Size(), 10);
    EXPECT_LE((int)presets::FactoryPresets().size(), cmd::kFactoryRows.Size());
    EXPECT_LE((int)presets::Categories().size(), cmd::kCategoryRows.Size());
    EXPECT_EQ(cmd::kMixMode.At(kModeChannel), cmd::kMixMode.first);
    EXPECT_EQ(cmd::kMixMode.At(kModeMaster), cmd::kMixMode.last);
    EXPECT_EQ(cmd::kConsole.Size(), 5);
    EXPECT_EQ(cmd::kKeySource.Size(), 4);

    EXPECT_TRUE(apart({IdRange{0, mix::kGroups - 1}, one(mixcmd::kNewGroup), one(mixcmd::kRenameGroup),
                       one(mixcmd::kNoGroup), mixcmd::kConsoleRows}));
    EXPECT_EQ(mixcmd::kConsoleRows.first, mixcmd::kOriginal);
}

// Each range handed on reaches its owner at its first and at its last id.
TEST_F(Dispatch, EachRangeReachesItsOwnerAtBothEnds) {
    // Presets: SAVE AS asks for a name; the last user row loads (or fails) and closes the menu.
    ed.menuState.presetMenuOpen = true;
    ed.MenuPress(cmd::kPresets.first);
    EXPECT_EQ(host.entries.size(), 1u);
    ed.menuState.userPresets.assign((size_t)cmd::kUserRows.Size(), "gone");
    ed.MenuPress(cmd::kPresets.last);
    EXPECT_FALSE(ed.menuState.presetMenuOpen);

    // The browser: its first row is loaded (the browser closes for it); its last folder is shown.
    auto ref = [](int k) {
        pc::PluginRef r;
        r.name = "plug " + std::to_string(k);
        r.vendor = "vendor " + std::to_string(100 + k);
        r.path = "/nowhere/" + r.name;
        return r;
    };
    for (int k = 0; k < cmd::kPbFolders.Size(); ++k) ed.menuState.pbList.push_back(ref(k));
    ed.menuState.pbByMaker = true;
    ed.menuState.pbOpen = true;
    ed.menuState.pbFirst = 3;
    ed.MenuPress(cmd::kPlugBrowser.last);
    EXPECT_EQ(ed.menuState.pbFolder, ed.PbGroups()[(size_t)cmd::kPbFolders.Size() - 1].first);
    EXPECT_EQ(ed.menuState.pbFirst, 0);
    ed.menuState.pbFolder.clear();
    ed.MenuPress(cmd::kPlugBrowser.first);
    EXPECT_FALSE(ed.menuState.pbOpen);

    // The route menu: no group closes it; the last swatch picks the colour of a new group.
    ed.menuState.routeMenuOpen = true;
    ed.MenuPress(cmd::kRoute.first);
    EXPECT_FALSE(ed.menuState.routeMenuOpen);
    ed.MenuPress(cmd::kRoute.last);
    EXPECT_EQ(ed.menuState.routePick, cmd::kRouteSwatches.Size() - 1);

    // The mode menu: MASTER and CHANNEL (no master anywhere, so MASTER is taken here).
    ASSERT_NE(mix::Get(), nullptr);
    ASSERT_EQ(mix::Get()->MasterBus(), -1);
    ed.MenuPress(cmd::kMixMode.last);
    EXPECT_EQ(Ui("ui.mix.mode"), "2");
    ed.MenuPress(cmd::kMixMode.first);
    EXPECT_EQ(Ui("ui.mix.mode"), "0");

    // The console menu: the first and the last model.
    host.params()[p::Console] = 2.0f;
    ed.MenuPress(cmd::kConsole.first);
    EXPECT_EQ(host.params()[p::Console], 0.0f);
    ed.MenuPress(cmd::kConsole.last);
    EXPECT_EQ(host.params()[p::Console], 4.0f);

    // The key panel: the compressor's internal key and the gate's external one.
    host.params()[p::CompScExternal] = 1.0f;
    host.params()[p::GateScExternal] = 0.0f;
    ed.MenuPress(cmd::kKeySource.first);
    EXPECT_EQ(host.params()[p::CompScExternal], 0.0f);
    ed.MenuPress(cmd::kKeySource.last);
    EXPECT_EQ(host.params()[p::GateScExternal], 1.0f);
}
