// The plug-in browser: search, folders and rows on a fixture list; its layout, scroll bars,
// footer and empty texts; its commands and keys; loading a row into a slot, with and
// without success; and the real installed plug-ins next to broken files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/PlugRack.h"
#include "host/PluginFormats.h"
#include "tests/host/NullPlugin.h"
#include "tests/ui/FakeHost.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/InputEvents.h"
#include "ui/menus/PlugBrowser.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

namespace fs = std::filesystem;

using zvtest::StandIn;

pc::PluginRef Ref(int format, const std::string& name, const std::string& vendor,
                  const std::string& category) {
    pc::PluginRef r;
    r.format = format;
    r.path = "/plugins/" + name;
    r.name = name;
    r.vendor = vendor;
    r.category = category;
    return r;
}

// Names, vendors and categories chosen so that order and case rules show.
std::vector<pc::PluginRef> Fixture() {
    return {Ref(1, "Comp", "acme", "Dynamics"),      Ref(0, "Para EQ", "", "EQ"),
            Ref(0, "comp", "Bravo", "Dynamics"),     Ref(1, "Echo", "acme", "Delay"),
            Ref(0, "Comp 2", "charlie", "Dynamics"), Ref(1, "Odd One", "Bravo", "Vintage"),
            Ref(0, "Plain", "charlie", ""),          Ref(1, "\xc3\x89tude", "acme", "Delay"),
            Ref(1, "broken thing", "acme", "Tools")};
}

std::vector<pc::PluginRef> Many(int count) {
    std::vector<pc::PluginRef> out;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Plug %02d", i);
        out.push_back(Ref(i % 2, name, "Maker " + std::to_string(i), i % 3 ? "EQ" : "Delay"));
    }
    return out;
}

std::vector<std::string> Names(const std::vector<pc::PluginRef>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.name);
    return out;
}

struct BrowserHost : FakeHost {
    std::vector<pc::PluginRef> installed = Fixture();
    std::vector<bool> listCalls;  // the rescan flag of every call
    std::vector<int> opened;
    std::vector<pc::PluginRef> ListOf(bool rescan) {
        listCalls.push_back(rescan);
        return installed;
    }
    std::vector<pc::PluginRef> PluginList(bool rescan) override { return ListOf(rescan); }
    void OpenPluginWindow(int slot) override { opened.push_back(slot); }
};

struct Browser {
    BrowserHost host;
    Editor ed{&host};
    WindowInput in{ed};
    pc::PlugRack& rack = host.self.strip->rack;
    zvtest::RecordingNvg nvg;

    Browser() {
        host.values()["ui.zoom"] = "1";
        rack.loader = [](const pc::PluginRef& ref, double, int, int) {
            pc::LoadResult r;
            if (ref.name.find("broken") != std::string::npos) {
                r.error = "Plugin could not be loaded";
                return r;
            }
            r.plugin = std::make_shared<StandIn>();
            r.plugin->info = ref;
            return r;
        };
        ed.Layout();
    }
    // Opens the browser the way the empty slot panel does.
    void Open(int slot = 0) {
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == Editor::kPlugChoose && h.index == slot) {
                ed.PlugPress(h, true);
                return;
            }
        ADD_FAILURE() << "no choose control for slot " << slot;
    }
    const Editor::Hit* HitOf(int id) const {
        for (const Editor::Hit& h : ed.hits)
            if (h.layer && h.kind == Editor::kMenuRow && h.index == id) return &h;
        return nullptr;
    }
    int Count(int from, int to) const {
        int n = 0;
        for (const Editor::Hit& h : ed.hits)
            if (h.layer && h.kind == Editor::kMenuRow && h.index >= from && h.index <= to) ++n;
        return n;
    }
    void Click(int id) {
        const Editor::Hit* h = HitOf(id);
        ASSERT_NE(h, nullptr) << id;
        ed.OnMouseDown(h->r.x + 3, h->r.y + 103, MouseMods{true, false, false, false});
    }
    void Draw() {
        nvg.BeginFrame(ed.width, 100 + ed.contentHeight);
        nvgTranslate(nvg.Ctx(), 0, 100);
        ed.DrawPlugBrowser(nvg.Ctx());
        nvg.EndFrame();
    }
    bool Drawn(const std::string& text) const { return !nvg.TextsNamed(text).empty(); }
    void Key(uint32_t key) { in.OnKey(KeyEvent{true, key, 0}); }
    void Type(uint32_t ch) { in.OnText(TextEvent{ch, "", 0}); }
};

TEST(PlugBrowserModel, SearchMatchesEveryWordInNameMakerKindAndFormat) {
    const std::vector<pc::PluginRef> list = Fixture();
    const std::vector<std::string> all = Names(list);
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"", all},
        {"    ", all},
        {"  Comp  ", {"Comp", "comp", "Comp 2"}},
        {"comp", {"Comp", "comp", "Comp 2"}},
        {"clap", {"Comp", "Echo", "Odd One", "\xc3\x89tude", "broken thing"}},
        {"vst3 eq", {"Para EQ"}},
        {"dynamics ACME", {"Comp"}},
        {"2 comp", {"Comp 2"}},
        {"comp\t2", {}},       // a tab belongs to its word
        {"unknown", {}},       // folder fallbacks are not searched
        {"\xc3\xa9tude", {}},  // non-ASCII is compared by bytes, not folded
        {"\xc3\x89tude", {"\xc3\x89tude"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(PbSearched(list, c.query)), c.names) << "query '" << c.query << "'";
    EXPECT_TRUE(PbSearched({}, "x").empty());
}

TEST(PlugBrowserModel, FoldersCountTheSearchResultInTypeAndVendorOrder) {
    Browser b;
    using Folders = std::vector<std::pair<std::string, int>>;
    b.ed.menuState.pbList = Fixture();
    // Category order decides, not the alphabet; "Other" is the last category, foreign ones follow.
    EXPECT_EQ(b.ed.PbGroups(), (Folders{{"All", 9},
                                        {"EQ", 1},
                                        {"Dynamics", 3},
                                        {"Delay", 2},
                                        {"Tools", 1},
                                        {"Other", 1},
                                        {"Vintage", 1}}));
    // Only folders with matches; the counts follow the search, never the folder filter.
    b.ed.menuState.pbSearch = "cla";
    b.ed.menuState.pbFolder = "Delay";
    EXPECT_EQ(b.ed.PbGroups(),
              (Folders{{"All", 5}, {"Dynamics", 1}, {"Delay", 2}, {"Tools", 1}, {"Vintage", 1}}));
    EXPECT_EQ(Names(b.ed.PbFiltered()), (std::vector<std::string>{"Echo", "\xc3\x89tude"}));
    // Vendors case-insensitively, where byte order would put Bravo first; no vendor is "Unknown".
    b.ed.menuState.pbSearch.clear();
    b.ed.menuState.pbFolder.clear();
    b.ed.menuState.pbByMaker = true;
    EXPECT_EQ(b.ed.PbGroups(),
              (Folders{{"All", 9}, {"acme", 4}, {"Bravo", 2}, {"charlie", 2}, {"Unknown", 1}}));
    b.ed.menuState.pbFolder = "Unknown";
    EXPECT_EQ(Names(b.ed.PbFiltered()), std::vector<std::string>{"Para EQ"});
    // An empty list: All with 0, no rows.
    b.ed.menuState.pbList.clear();
    EXPECT_EQ(b.ed.PbGroups(), (Folders{{"All", 0}}));
    EXPECT_TRUE(b.ed.PbFiltered().empty());
}

TEST(PlugBrowserModel, RowsSortByFoldedNameKeepingListOrderForEqualNames) {
    Browser b;
    b.ed.menuState.pbList = Fixture();
    b.ed.menuState.pbSearch = "comp";
    // Comp and comp stay in list order, Comp 2 follows both.
    EXPECT_EQ(Names(b.ed.PbFiltered()), (std::vector<std::string>{"Comp", "comp", "Comp 2"}));
    std::swap(b.ed.menuState.pbList[0], b.ed.menuState.pbList[2]);
    EXPECT_EQ(Names(b.ed.PbFiltered()), (std::vector<std::string>{"comp", "Comp", "Comp 2"}));
    b.ed.menuState.pbSearch.clear();
    const std::vector<std::string> names = Names(b.ed.PbFiltered());
    EXPECT_EQ(names.front(), "broken thing");
    EXPECT_EQ(names.back(), "\xc3\x89tude");  // bytes above 127 after every ASCII letter
}

TEST(PlugBrowser, OpeningFromAnEmptySlotAndTheLayoutsScale) {
    Browser b;
    b.host.values()["ui.pbmode"] = "maker";
    b.ed.menuState.pbFolder = "acme";
    b.ed.menuState.gearOpen = true;
    b.ed.menuState.pbSlot = 1;
    b.Open(0);
    EXPECT_TRUE(b.ed.menuState.pbOpen);
    EXPECT_FALSE(b.ed.menuState.gearOpen);
    EXPECT_EQ(b.ed.menuState.pbSlot, 0);
    EXPECT_TRUE(b.ed.menuState.pbByMaker);
    EXPECT_EQ(b.host.listCalls, std::vector<bool>{false});
    EXPECT_EQ(b.ed.menuState.pbFolder, "acme");  // the folder survives reopening
    // Every browser area is a menu row on the popup layer.
    for (int id : {316, 319, 320, 321, 300, 324}) {
        const Editor::Hit* h = b.HitOf(id);
        ASSERT_NE(h, nullptr) << id;
        EXPECT_EQ(h->param, -1);
    }
    EXPECT_EQ(b.Count(300, 315), 4);  // acme's four
    EXPECT_EQ(b.Count(324, 339), 5);
    EXPECT_EQ(b.HitOf(317), nullptr);
    EXPECT_STREQ(b.HitOf(300)->tip, "Load this plug-in");

    // s = clamp((H - 56) / 462, 1, 1.9) from the content height.
    const struct {
        float h, s;
    } cases[] = {{400, 1.0f}, {517, 1.0f}, {749, 1.5f}, {933, 1.898268f}, {934, 1.9f}, {3000, 1.9f}};
    for (const auto& c : cases) {
        b.ed.hits.clear();
        b.ed.contentHeight = c.h;
        b.ed.LayoutPlugBrowser();
        EXPECT_NEAR(b.ed.menuState.pbScale, c.s, 1e-5) << c.h;
        const float w = std::fmin(b.ed.width - 16, 600 * c.s);
        EXPECT_NEAR(b.ed.menuState.pbPanel.w, w, 1e-3);
        EXPECT_NEAR(b.ed.menuState.pbPanel.h, 462 * c.s, 1e-3);
        EXPECT_NEAR(b.ed.menuState.pbPanel.x, std::fmax(8, (b.ed.width - w) / 2), 1e-3);
        const Editor::Hit* row = b.HitOf(301);
        ASSERT_NE(row, nullptr);
        EXPECT_NEAR(row->r.y, 40 + 64 * c.s + 22 * c.s, 1e-3);
        EXPECT_NEAR(row->r.h, 22 * c.s - 2, 1e-3);
        EXPECT_FALSE(b.ed.layer);
    }
}

TEST(PlugBrowser, PagingScrollBarsFooterAndWheel) {
    Browser b;
    b.host.installed = Many(40);
    b.Open();
    EXPECT_EQ(b.Count(300, 315), 16);
    ASSERT_NE(b.HitOf(317), nullptr);
    EXPECT_GT(b.ed.menuState.pbListBar.w, 0);
    const float narrow = b.HitOf(300)->r.w;
    EXPECT_NEAR(narrow, b.ed.menuState.pbListRect.w - 4 - 10 * b.ed.menuState.pbScale, 1e-3);
    // Scrolled to row 3 of 40.
    b.ed.menuState.pbFirst = 2;
    b.ed.Layout();
    b.Draw();
    EXPECT_TRUE(b.Drawn("3 - 18 OF 40"));
    EXPECT_TRUE(b.Drawn("40 PLUG-INS"));
    EXPECT_TRUE(b.Drawn("PLUGIN FOR SLOT 1"));
    EXPECT_TRUE(b.Drawn("Plug 02"));
    EXPECT_FALSE(b.Drawn("Plug 01"));
    // The first row clamps to the last page.
    b.ed.menuState.pbFirst = 99;
    b.ed.Layout();
    EXPECT_EQ(b.ed.menuState.pbFirst, 24);

    // Wheel: over the folders it scrolls the folders, elsewhere in the panel the rows.
    b.host.installed = Many(40);
    b.ed.menuState.pbByMaker = true;  // 40 vendors: 41 folders
    b.ed.menuState.pbFirst = b.ed.menuState.pbFolderFirst = 0;
    b.ed.Layout();
    ASSERT_NE(b.HitOf(318), nullptr);
    const Rect fr = b.ed.menuState.pbFolderRect;
    b.ed.OnWheel(fr.x + 5, fr.y + 105, -1, MouseMods{});
    EXPECT_EQ(b.ed.menuState.pbFolderFirst, 3);
    EXPECT_EQ(b.ed.menuState.pbFirst, 0);
    const Rect search = b.HitOf(316)->r;
    b.ed.OnWheel(search.x + 5, search.y + 105, -1, MouseMods{});
    b.ed.OnWheel(search.x + 5, search.y + 105, -1, MouseMods{});
    EXPECT_EQ(b.ed.menuState.pbFirst, 6);
    b.ed.OnWheel(search.x + 5, search.y + 105, 1, MouseMods{});
    b.ed.OnWheel(search.x + 5, search.y + 105, 1, MouseMods{});
    b.ed.OnWheel(search.x + 5, search.y + 105, 1, MouseMods{});
    EXPECT_EQ(b.ed.menuState.pbFirst, 0);
    // Dragging the folder bar: its thumb centre follows the pointer.
    const Rect bar = b.ed.menuState.pbFolderBar;
    b.ed.PbBarTo(2, bar.y + bar.h);
    EXPECT_EQ(b.ed.menuState.pbFolderFirst, 41 - 16);
    b.ed.PbBarTo(2, bar.y);
    EXPECT_EQ(b.ed.menuState.pbFolderFirst, 0);

    // 16 rows fit: no bar, no hit 317; 17 rows: the bar drags between 0 and 1.
    b.ed.menuState.pbByMaker = false;
    b.ed.menuState.pbList = Many(16);
    b.ed.Layout();
    EXPECT_EQ(b.HitOf(317), nullptr);
    EXPECT_EQ(b.ed.menuState.pbListBar.w, 0);
    b.ed.menuState.pbList = Many(17);
    b.ed.Layout();
    ASSERT_NE(b.HitOf(317), nullptr);
    const Rect lb = b.ed.menuState.pbListBar;
    b.ed.OnMouseDown(lb.x + 2, lb.y + lb.h - 1 + 100, MouseMods{true, false, false, false});
    EXPECT_EQ(b.ed.menuState.pbBarDrag, 1);
    EXPECT_EQ(b.ed.menuState.pbFirst, 1);
    b.ed.OnMouseDrag(lb.x + 2, lb.y + 100, MouseMods{true, false, false, false});
    EXPECT_EQ(b.ed.menuState.pbFirst, 0);
    b.ed.menuState.pbFirst = 1;
    b.ed.Layout();
    b.Draw();
    EXPECT_TRUE(b.Drawn("2 - 17 OF 17"));
}

TEST(PlugBrowser, FoldersModesAndRescan) {
    Browser b;
    b.Open();
    // A folder pick lists only its plug-ins and starts at the top.
    b.Click(324 + 2);  // Dynamics
    EXPECT_EQ(b.ed.menuState.pbFolder, "Dynamics");
    EXPECT_EQ(b.Count(300, 315), 3);
    b.Draw();
    EXPECT_TRUE(b.Drawn("3 PLUG-INS"));
    EXPECT_TRUE(b.Drawn("Dynamics"));
    EXPECT_TRUE(b.Drawn("ALL"));
    // A search that empties the folder falls back to All at the next layout.
    b.ed.menuState.pbSearch = "echo";
    b.ed.Layout();
    EXPECT_EQ(b.ed.menuState.pbFolder, "");
    EXPECT_EQ(b.Count(300, 315), 1);
    // VENDOR: stored, folder cleared, both columns at the top.
    b.ed.menuState.pbFolder = "Delay";
    b.ed.menuState.pbFolderFirst = 1;
    b.Click(321);
    EXPECT_TRUE(b.ed.menuState.pbByMaker);
    EXPECT_EQ(b.host.values()["ui.pbmode"], "maker");
    EXPECT_EQ(b.ed.menuState.pbFolder, "");
    EXPECT_EQ(b.ed.menuState.pbFolderFirst, 0);
    b.Click(320);
    EXPECT_FALSE(b.ed.menuState.pbByMaker);
    EXPECT_EQ(b.host.values()["ui.pbmode"], "type");
    // RESCAN asks for a fresh scan and keeps the search and the folder.
    b.ed.menuState.pbFolder = "Delay";
    b.ed.menuState.pbSearch = "e";
    b.host.installed.push_back(Ref(0, "Echo Two", "acme", "Delay"));
    b.Click(319);
    EXPECT_EQ(b.host.listCalls.back(), true);
    EXPECT_EQ(b.ed.menuState.pbSearch, "e");
    EXPECT_EQ(b.ed.menuState.pbFolder, "Delay");
    EXPECT_EQ(b.Count(300, 315), 3);
    // Commands whose row or folder is gone do nothing.
    b.ed.PlugBrowserPress(315);
    b.ed.PlugBrowserPress(339);
    b.ed.PlugBrowserPress(322);
    EXPECT_TRUE(b.ed.menuState.pbOpen);
    EXPECT_EQ(b.ed.menuState.pbFolder, "Delay");
    EXPECT_FALSE(b.rack.Info(0).loaded);
}

TEST(PlugBrowser, EmptyTexts) {
    Browser b;
    b.host.installed.clear();
    b.Open();
    b.Draw();
    EXPECT_TRUE(b.Drawn("NO PLUG-INS FOUND"));
    EXPECT_TRUE(b.Drawn("0 PLUG-INS"));
    EXPECT_EQ(b.Count(300, 315), 0);
    EXPECT_EQ(b.Count(324, 339), 1);
    b.ed.menuState.pbList = Fixture();
    b.ed.menuState.pbSearch = "nothing like this";
    b.ed.Layout();
    b.Draw();
    EXPECT_TRUE(b.Drawn("NOTHING MATCHES THE SEARCH"));
    EXPECT_TRUE(b.Drawn("ESC CLEARS"));
    EXPECT_FALSE(b.Drawn("TYPE TO SEARCH ..."));
}

TEST(PlugBrowser, LongNamesAreShortenedBesideTheirMaker) {
    Browser b;
    b.host.installed = {Ref(1, std::string(80, 'W'), std::string(60, 'M'), "EQ")};
    b.Open();
    b.Draw();
    const Editor::Hit* row = b.HitOf(300);
    ASSERT_NE(row, nullptr);
    const zvtest::DrawnText* name = nullptr;
    const zvtest::DrawnText* maker = nullptr;
    for (const auto& t : b.nvg.texts) {
        if (t.text.rfind("WWW", 0) == 0) name = &t;
        if (t.text.rfind("MMM", 0) == 0) maker = &t;
    }
    ASSERT_NE(name, nullptr);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(name->text.back(), '.');
    EXPECT_EQ(maker->text.back(), '.');
    // Name, maker and format tag stay apart inside the row.
    EXPECT_LT(name->x + name->width, maker->x - maker->width);
    EXPECT_LE(maker->width, 120 * b.ed.menuState.pbScale + 2);
    EXPECT_GE(name->x, row->r.x);
}

TEST(PlugBrowser, PressingARowLoadsItAndOpensItsWindowOnlyOnSuccess) {
    Browser b;
    b.Open(0);
    b.ed.menuState.pbSearch = "echo";
    b.ed.Layout();
    b.Click(300);
    EXPECT_FALSE(b.ed.menuState.pbOpen);
    EXPECT_EQ(b.rack.Info(0).name, "Echo");
    EXPECT_TRUE(b.rack.Info(0).loaded);
    EXPECT_EQ(b.host.opened, std::vector<int>{0});

    // A failing load: the browser is closed, no window, the slot keeps the error text.
    b.Open(1);
    ASSERT_TRUE(b.ed.menuState.pbOpen);
    b.ed.menuState.pbSearch = "broken";
    b.ed.Layout();
    b.Click(300);
    EXPECT_FALSE(b.ed.menuState.pbOpen);
    EXPECT_EQ(b.host.opened, std::vector<int>{0});
    EXPECT_FALSE(b.rack.Info(1).loaded);
    EXPECT_EQ(b.rack.Info(1).error, "Plugin could not be loaded");
    EXPECT_TRUE(b.rack.Info(0).loaded);
    // Back in the browser for that slot, the rack's text is shown in red.
    b.Open(1);
    b.Draw();
    const auto shown = b.nvg.TextsNamed("Plugin could not be loaded");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(zvtest::SameColour(shown[0]->colour, zvtest::Rgba(255, 90, 80)));
    b.ed.menuState.pbOpen = false;
    b.Open(0);
    b.Draw();
    EXPECT_TRUE(b.nvg.TextsNamed("Plugin could not be loaded").empty());
}

TEST(PlugBrowser, KeysEditTheSearchAndAct) {
    Browser b;
    b.host.installed = Many(40);
    b.Open();
    b.ed.menuState.pbFirst = 5;
    b.ed.menuState.pbFolderFirst = 1;
    b.ed.menuState.pbCaretTime = 0.7f;
    // The first typed character resets both columns and the caret.
    b.Type('p');
    EXPECT_EQ(b.ed.menuState.pbSearch, "p");
    EXPECT_EQ(b.ed.menuState.pbFirst, 0);
    EXPECT_EQ(b.ed.menuState.pbFolderFirst, 0);
    EXPECT_EQ(b.ed.menuState.pbCaretTime, 0.0f);
    // Backspace removes a whole character, also one of three bytes.
    b.Type(0x20AC);
    b.Type(0xE9);
    EXPECT_EQ(b.ed.menuState.pbSearch, "p\xe2\x82\xac\xc3\xa9");
    b.Key(kKeyBackspace);
    EXPECT_EQ(b.ed.menuState.pbSearch, "p\xe2\x82\xac");
    b.ed.menuState.pbFirst = 3;
    b.Key(kKeyDelete);
    EXPECT_EQ(b.ed.menuState.pbSearch, "p");
    EXPECT_EQ(b.ed.menuState.pbFirst, 0);
    // Control bytes and the window's private-use keys never reach the search.
    b.Type(7);
    b.Type(0xE010);
    b.Type(0x1F600);  // beyond three bytes
    EXPECT_EQ(b.ed.menuState.pbSearch, "p");
    // Enter with a scrolled list loads the topmost visible row.
    b.ed.menuState.pbFirst = 4;
    b.ed.Layout();
    const std::string topmost = b.ed.PbFiltered()[4].name;
    b.Key(kKeyEnter);
    EXPECT_FALSE(b.ed.menuState.pbOpen);
    EXPECT_EQ(b.rack.Info(0).name, topmost);
    // Escape clears a non-empty search and stays open; the next Escape closes.
    b.Open(1);
    b.Type('x');
    b.Key(kKeyEscape);
    EXPECT_TRUE(b.ed.menuState.pbOpen);
    EXPECT_EQ(b.ed.menuState.pbSearch, "");
    b.Key(kKeyEnter);  // nothing matches nothing: every row is there, Enter loads the first
    EXPECT_FALSE(b.ed.menuState.pbOpen);
    b.Open(1);
    b.Key(kKeyEscape);
    EXPECT_FALSE(b.ed.menuState.pbOpen);
}

// The installed zam plug-ins in both formats, next to broken files in a test folder: the
// list shows what it can, the broken ones fail at loading with the rack's text.
TEST(PlugBrowser, RealPluginFoldersWithBrokenFiles) {
    const fs::path dir = fs::temp_directory_path() / ("zv_pb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "Not A Plugin.clap") << "just some text\n"; }
    std::error_code ec;
    fs::copy_file(ZV_FIXTURE_NOENTRY, dir / "No Entry.clap", ec);
    ASSERT_FALSE(ec);
    fs::copy_file(ZV_FIXTURE_CLAP, dir / "Fixture Gain.clap", ec);
    ASSERT_FALSE(ec);
    const char* old = getenv("CLAP_PATH");
    const std::string saved = old ? old : "";
    setenv("CLAP_PATH", dir.c_str(), 1);
    const std::vector<pc::PluginRef> list = pc::ListInstalledPlugins();
    if (old)
        setenv("CLAP_PATH", saved.c_str(), 1);
    else
        unsetenv("CLAP_PATH");

    Browser b;
    b.host.installed = list;
    b.rack.loader = pc::LoadPlugin;
    b.Open();
    b.ed.menuState.pbSearch = "zam";
    b.ed.Layout();
    const std::vector<pc::PluginRef> zam = b.ed.PbFiltered();
    const bool both = std::any_of(zam.begin(), zam.end(), [](auto& r) { return r.format == 0; }) &&
                      std::any_of(zam.begin(), zam.end(), [](auto& r) { return r.format == 1; });
    if (zam.empty()) {
        fs::remove_all(dir);
        GTEST_SKIP() << "zam-plugins are not installed";
    }
    EXPECT_TRUE(both);
    for (const char* name : {"Not A Plugin", "No Entry"}) {
        b.ed.menuState.pbSearch = name;
        b.ed.Layout();
        ASSERT_EQ(b.Count(300, 315), 1) << name;
        b.Click(300);
        EXPECT_FALSE(b.ed.menuState.pbOpen);
        const pc::PlugRack::SlotInfo info = b.rack.Info(0);
        EXPECT_FALSE(info.loaded) << name;
        EXPECT_FALSE(info.error.empty()) << name;
        EXPECT_TRUE(b.host.opened.empty());
        b.Open();
    }
    // The working fixture in the same folder loads and gets its window.
    b.ed.menuState.pbSearch = "fixture gain";
    b.ed.Layout();
    ASSERT_EQ(b.Count(300, 315), 1);
    b.Click(300);
    EXPECT_TRUE(b.rack.Info(0).loaded) << b.rack.Info(0).error;
    EXPECT_EQ(b.host.opened, std::vector<int>{0});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
