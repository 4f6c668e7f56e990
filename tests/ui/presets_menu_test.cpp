// The preset menu's model: rows and geometry, the search, and what each command does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/TestEnv.h"
#include "tests/ui/FakeHost.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/PresetText.h"
#include "ui/menus/UserPresets.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::FakeHost;
using chstrip::ui::test::FakeInstance;
namespace fs = std::filesystem;

namespace {

// Drives the editor's preset menu through a fake host and checks its layout, its search and its
// commands. Each test gets a temporary HOME, so presets are read from and written to a folder of
// its own. Commands go in through PresetPress by row id, and results are read back from
// ed.menuState, the host's params and values, and the folder. Text prompts have two halves: a
// press adds to host.entries, then the test answers through host.entryDone. Member order matters,
// because env needs home's path and ed needs host's address.
struct PresetMenu : ::testing::Test {
    zvtest::TempDir home{"zv_presetmenu"};
    zvtest::ScopedEnv env{"HOME", home.path.string()};
    FakeHost host;
    Editor ed{&host};

    std::string Folder() const { return presets::Folder(); }

    // Bypasses the editor, so tests write first and then call Open, which reads the folder into
    // menuState.userPresets.
    void WritePreset(const std::string& stem, const std::string& text) {
        fs::create_directories(Folder());
        std::ofstream(fs::path(Folder()) / (stem + ".zvpreset"), std::ios::binary) << text;
    }

    // The menu's rows laid out on their own, in layout order.
    std::vector<const Editor::Hit*> MenuHits() {
        // The returned pointers refer into ed.hits, so this clear ends the use of those from an
        // earlier call, including one made through Ids or Matches.
        ed.hits.clear();
        ed.LayoutPresetMenu();
        std::vector<const Editor::Hit*> out;
        for (const auto& h : ed.hits) {
            EXPECT_TRUE(h.layer);
            EXPECT_EQ(h.kind, Editor::kMenuRow);
            EXPECT_EQ(h.param, -1);
            out.push_back(&h);
        }
        return out;
    }
    // Both ends of the range count. Rows are laid out afresh on each call, so the result follows
    // the current menuState.
    std::vector<int> Ids(int from, int to) {
        std::vector<int> ids;
        for (const auto* h : MenuHits())
            if (h->index >= from && h->index <= to) ids.push_back(h->index);
        return ids;
    }
    // Counts headings too: with no group open the result is 6, Default at 100 plus the headings
    // 180 to 184.
    int FactoryRows() { return (int)Ids(100, 199).size(); }
    // Leaves the search text in menuState, so later layouts in the same test are still filtered by
    // it. The range ends before the headings at 180.
    std::vector<int> Matches(const std::string& search) {
        ed.menuState.presetSearch = search;
        return Ids(100, 151);
    }
    // A press on the header's preset button.
    void PressButton() {
        // Clearing first makes the button hit number 0, the index passed to Press. The press
        // toggles, so it closes a menu that is open.
        ed.hits.clear();
        ed.AddHit(Editor::kPresetButton, Rect{500, -58.5f, 30, 23}, -1, 0, "");
        ed.Press(0);
    }
    // Marks the menu closed first because the button toggles, which lets a test call this again to
    // reopen it. The ASSERT returns from this helper alone, so the calling test runs on after a
    // failure here.
    void Open() {
        ed.menuState.presetMenuOpen = false;
        PressButton();
        ASSERT_TRUE(ed.menuState.presetMenuOpen);
    }
};

// Turns a list position into a row id, so the first preset is 100. An unknown name gives -1; a
// caller that turns the id back into a list position needs a name that exists.
int FactoryId(const char* name) {
    const auto& list = presets::FactoryPresets();
    for (size_t i = 0; i < list.size(); ++i)
        if (std::string(list[i].name) == name) return 100 + (int)i;
    return -1;
}

}  // namespace

TEST_F(PresetMenu, PanelPlacementAndHeight) {
    struct Case {
        bool graph;
        float width;
        float x;
    };
    // The right edge sits 336 inside the width with the graph (1024 - 336 - 260 = 428) and 176
    // inside without it (932 - 176 - 260 = 496). The two narrow cases would come out negative, so
    // x stops at 8.
    for (const Case& c :
         {Case{true, 1024, 428}, Case{false, 932, 496}, Case{true, 500, 8}, Case{false, 380, 8}}) {
        ed.graphView = c.graph;
        ed.width = c.width;
        MenuHits();
        EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.x, c.x) << c.width;
        // 268 is the smallest x, 8, plus the panel width, so the bound still holds for a window
        // too narrow to fit the panel.
        EXPECT_LE(ed.menuState.presetMenuRect.x + 260, std::max(c.width - 8, 268.0f));
    }
    // Nothing open, nothing of the user's: Default and five headings, one "none yet" row.
    ed.graphView = true;
    ed.width = 1024;
    const auto hits = MenuHits();
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.y, 4);
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.w, 260);
    // Seven rows of 26 plus 146 for the fixed parts: 182 + 146 = 328.
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.h, 328);
    std::vector<int> ids;
    for (const auto* h : hits) ids.push_back(h->index);
    EXPECT_EQ(ids, (std::vector<int>{93, 100, 180, 181, 182, 183, 184, 90, 91, 92}));
    EXPECT_FLOAT_EQ(hits[0]->r.x, 438);
    EXPECT_FLOAT_EQ(hits[0]->r.y, 13);
    EXPECT_FLOAT_EQ(hits[1]->r.y, 66);
    EXPECT_FLOAT_EQ(hits[6]->r.y, 66 + 5 * 26);
    EXPECT_FLOAT_EQ(ed.menuState.presetUserHeaderY, 66 + 6 * 26 + 18);
    EXPECT_FLOAT_EQ(hits[7]->r.y, 298);
    // The three buttons share 240, the panel less 10 on either side: three widths of 224/3 and two
    // gaps of 8.
    EXPECT_FLOAT_EQ(hits[8]->r.x, 438 + 224.0f / 3 + 8);
    EXPECT_FLOAT_EQ(hits[9]->r.x, 438 + 2 * (224.0f / 3 + 8));
    EXPECT_FLOAT_EQ(hits[9]->r.w, 224.0f / 3);
}

TEST_F(PresetMenu, GroupsOpenOneAtATime) {
    Open();
    EXPECT_EQ(ed.menuState.presetOpenCategory, -1);  // nothing loaded yet
    ed.PresetPress(181);
    // The open group is the id less 180, so 181 opens group 1 and adds its 20 presets to the 6
    // rows that stay.
    EXPECT_EQ(FactoryRows(), 6 + 20);
    const auto hits = MenuHits();
    EXPECT_EQ(hits[3]->index, 181);
    EXPECT_EQ(hits[4]->index, FactoryId("Kick Big"));
    // Presets are indented to 24 where full rows start at 10; the width shrinks to 226 so the
    // right margin remains 10.
    EXPECT_FLOAT_EQ(hits[4]->r.x, ed.menuState.presetMenuRect.x + 24);
    EXPECT_FLOAT_EQ(hits[4]->r.w, 226);
    ed.PresetPress(182);
    EXPECT_EQ(ed.menuState.presetOpenCategory, 2);
    // A count of 6 + 5 shows that group 1 closed when group 2 opened. Pressing the open heading
    // again closes it.
    EXPECT_EQ(FactoryRows(), 6 + 5);
    ed.PresetPress(182);
    EXPECT_EQ(ed.menuState.presetOpenCategory, -1);
    ed.PresetPress(185);  // no such group
    EXPECT_EQ(ed.menuState.presetOpenCategory, -1);
    EXPECT_TRUE(ed.menuState.presetMenuOpen);
}

TEST_F(PresetMenu, SearchMatchesWordsInOneText) {
    EXPECT_EQ(Matches("kick").size(), 6u);
    EXPECT_EQ(Matches("kick").back(), FactoryId("Drum Room No Kick"));
    // Equals the size of group 1, because a search also matches the group's name and then brings
    // in its presets.
    EXPECT_EQ(Matches("drums").size(), 20u);
    EXPECT_EQ(Matches("vocal smooth"), std::vector<int>{FactoryId("Vocal Smooth")});
    EXPECT_EQ(Matches("  KiCk   TIGHT "), Matches("kick tight"));
    EXPECT_EQ(Matches("kick tight"), std::vector<int>{FactoryId("Kick Tight")});
    // Both words occur, but "drums" in the group name and "kick" in preset names. One text has to
    // hold every word, so nothing matches.
    EXPECT_TRUE(Matches("drums kick").empty());
    // No match still leaves one row for the "nothing found" text; no headings while searching.
    ed.menuState.presetSearch = "drums kick";
    EXPECT_TRUE(Ids(180, 184).empty());
    // Two rows of 26 remain, the "nothing found" row and one in the user section, on top of the
    // fixed 146.
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.h, 26 * 2 + 146);
    EXPECT_FLOAT_EQ(ed.menuState.presetUserHeaderY, 66 + 26 + 18);
    EXPECT_EQ(Ids(94, 94), std::vector<int>{94});
    ed.PresetPress(94);
    EXPECT_EQ(ed.menuState.presetSearch, "");
    EXPECT_TRUE(Ids(94, 94).empty());
}

TEST_F(PresetMenu, UserRowsStopAtSixty) {
    for (int k = 0; k < 75; ++k) {
        char name[16];
        // Zero padding makes name order equal number order, so Take 07 is entry 7 and has row id
        // 207.
        std::snprintf(name, sizeof name, "Take %02d", k);
        WritePreset(name, presets::ToText(DefaultParams()));
    }
    Open();
    ASSERT_EQ(ed.menuState.userPresets.size(), 75u);
    const auto ids = Ids(200, 259);
    ASSERT_EQ(ids.size(), 60u);
    EXPECT_EQ(ids.front(), 200);
    EXPECT_EQ(ids.back(), 259);
    ed.menuState.presetSearch = "take";
    EXPECT_EQ(Ids(200, 259).size(), 60u);
    ed.menuState.presetSearch = "7";  // Take 07, 17, ... 57, 70..74; only those below 60 have rows
    // Ids stay tied to the position in the full list and are not renumbered by the search, so a
    // press still loads the right file.
    EXPECT_EQ(Ids(200, 259), (std::vector<int>{207, 217, 227, 237, 247, 257}));
    const auto hits = MenuHits();
    // The bottom buttons are laid out last, 34 above the panel's lower edge, whatever the number
    // of rows.
    EXPECT_FLOAT_EQ(hits.back()->r.y, 4 + ed.menuState.presetMenuRect.h - 34);
}

TEST_F(PresetMenu, OpeningPicksTheLoadedGroupAndKeepsTheSearch) {
    host.values()["preset.name"] = "Kick Click";
    Open();
    EXPECT_EQ(ed.menuState.presetOpenCategory, 1);
    host.values()["preset.name"] = "Default";
    Open();
    // Default stands outside the groups, so loading it leaves them closed.
    EXPECT_EQ(ed.menuState.presetOpenCategory, -1);
    host.values()["preset.name"] = "Kick Click";
    host.values()["preset.user"] = "1";  // a user preset that shares a factory name
    Open();
    EXPECT_EQ(ed.menuState.presetOpenCategory, -1);

    ed.menuState.gearOpen = ed.menuState.analyzerMenuOpen = ed.menuState.dsSettingsOpen =
        ed.menuState.compSettingsOpen = true;
    ed.menuState.presetSearch = "bass";
    // The menu is still open from the last Open, so this press closes it, and the other popups go
    // with it.
    PressButton();
    EXPECT_FALSE(ed.menuState.presetMenuOpen);
    EXPECT_FALSE(ed.menuState.gearOpen || ed.menuState.analyzerMenuOpen || ed.menuState.dsSettingsOpen ||
                 ed.menuState.compSettingsOpen);
    Open();
    EXPECT_EQ(ed.menuState.presetSearch, "bass");

    // The prompt starts from the current search. The answer is stored as typed, since matching
    // already ignores case and extra spaces.
    ed.PresetPress(93);
    ASSERT_EQ(host.entries.size(), 1u);
    EXPECT_EQ(host.entries[0], "bass");
    host.entryDone("  Kick ");
    EXPECT_EQ(ed.menuState.presetSearch, "  Kick ");  // verbatim
}

TEST_F(PresetMenu, FactoryLoadIsOneUndoStepOnTheShownInstance) {
    // Mute is outside presets and has to survive the load, while Fader belongs to them and goes to
    // the preset's 0. Both start off their usual values so that the difference shows.
    host.params()[p::Mute] = 1.0f;
    host.params()[p::Fader] = -6.0f;
    Open();
    ed.HistTick(true);
    const ParamArray before = host.params();
    const int id = FactoryId("Electric Guitar");
    ed.PresetPress(id);
    EXPECT_FALSE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(host.params(), presets::ApplyFactory(presets::FactoryPresets()[(size_t)(id - 100)], before));
    EXPECT_EQ(host.params()[p::Mute], 1.0f);
    EXPECT_EQ(host.params()[p::Fader], 0.0f);
    EXPECT_EQ(host.values()["preset.name"], "Electric Guitar");
    EXPECT_EQ(host.values()["preset.user"], "0");
    // One step back has to restore the whole array, which shows the load was not recorded
    // parameter by parameter.
    ed.HistGo(false);
    EXPECT_EQ(host.params(), before);

    // With another instance shown, its parameters change; the names stay on the own instance.
    FakeInstance other;
    ed.shown = &other;
    const ParamArray ownBefore = host.params();
    ed.PresetPress(FactoryId("Bass DI"));
    EXPECT_EQ(other.params[p::CompThreshold], -19.78f);
    EXPECT_EQ(host.params(), ownBefore);
    EXPECT_EQ(host.values()["preset.name"], "Bass DI");
    EXPECT_EQ(other.values.count("preset.name"), 0u);
    // ed belongs to the fixture and outlives the local instance, so the pointer is cleared before
    // other goes away.
    ed.shown = nullptr;
}

TEST_F(PresetMenu, SaveLoadAndDeleteUserPresets) {
    host.params()[p::CompThreshold] = -31.0f;
    Open();
    ed.PresetPress(90);
    ASSERT_EQ(host.entries.size(), 1u);
    EXPECT_EQ(host.entries.back(), "");  // nothing of the user's loaded
    // The characters "/" and "?" are dropped, and the cleaned name is used for the file, the list
    // and preset.name alike.
    host.entryDone("My/Take?");
    EXPECT_TRUE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(host.values()["preset.name"], "MyTake");
    EXPECT_EQ(host.values()["preset.user"], "1");
    EXPECT_EQ(ed.menuState.userPresets, std::vector<std::string>{"MyTake"});
    host.entryDone(" . ");  // nothing to save under: nothing changes
    EXPECT_EQ(host.values()["preset.name"], "MyTake");

    // Now that a user preset is loaded, the prompt offers its name, which makes saving over it the
    // easy path.
    ed.PresetPress(90);
    EXPECT_EQ(host.entries.back(), "MyTake");

    // Load: listed entry 0, applied to the shown strip, the menu closes.
    host.params()[p::CompThreshold] = 0.0f;
    host.values()["preset.name"] = "other";
    ed.PresetPress(200);
    EXPECT_FALSE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(host.params()[p::CompThreshold], -31.0f);
    EXPECT_EQ(host.values()["preset.name"], "MyTake");

    // A file without the header: nothing changes, the menu still closes.
    WritePreset("Broken", "Comp Threshold = -5\n");
    Open();
    ASSERT_EQ(ed.menuState.userPresets, (std::vector<std::string>{"Broken", "MyTake"}));
    ed.PresetPress(200);
    EXPECT_FALSE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(host.params()[p::CompThreshold], -31.0f);
    EXPECT_EQ(host.values()["preset.name"], "MyTake");
    Open();
    // Two entries are listed, so 202 has no entry behind it. Unlike a rejected file, such an id
    // leaves the menu open.
    ed.PresetPress(202);  // past the list
    EXPECT_TRUE(ed.menuState.presetMenuOpen);

    // Delete removes the loaded user preset and forgets its name; parameters stay.
    ed.PresetPress(91);
    EXPECT_FALSE(fs::exists(fs::path(Folder()) / "MyTake.zvpreset"));
    EXPECT_EQ(host.values()["preset.name"], "");
    EXPECT_EQ(host.values()["preset.user"], "0");
    EXPECT_EQ(ed.menuState.userPresets, std::vector<std::string>{"Broken"});
    EXPECT_EQ(host.params()[p::CompThreshold], -31.0f);
    EXPECT_TRUE(ed.menuState.presetMenuOpen);

    // A factory preset loaded: delete does nothing.
    host.values()["preset.name"] = "Broken";
    host.values()["preset.user"] = "0";
    ed.PresetPress(91);
    EXPECT_TRUE(fs::exists(fs::path(Folder()) / "Broken.zvpreset"));
    EXPECT_EQ(host.values()["preset.name"], "Broken");
    // A user preset whose file went outside the program: the name is forgotten all the same.
    host.values()["preset.name"] = "Gone";
    host.values()["preset.user"] = "1";
    ed.PresetPress(91);
    EXPECT_EQ(host.values()["preset.name"], "");
}

// A save that cannot write (the disk is full) says so in the menu and changes nothing else.
TEST_F(PresetMenu, FailedSaveSaysSoAndKeepsTheOldPreset) {
    host.params()[p::CompThreshold] = -31.0f;
    Open();
    ed.PresetPress(90);
    host.entryDone("Take");
    ASSERT_EQ(host.values()["preset.name"], "Take");
    const fs::path file = fs::path(Folder()) / "Take.zvpreset";
    const std::string saved = presets::ToText(host.params());
    // The test lays nothing out itself here, so both height checks rely on the editor refreshing
    // the rect during a press or save.
    const float height = ed.menuState.presetMenuRect.h;

    host.params()[p::CompThreshold] = -12.0f;
    host.values()["preset.name"] = "Factory One";
    host.values()["preset.user"] = "0";
    {
        // The limit must stay below the size of a preset's text, or the saves would succeed. The
        // braces end it before the last save.
        zvtest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        // One save goes over an existing preset and one to a new name. The note shows the later
        // failure.
        ed.PresetPress(90);
        host.entryDone("Take");
        ed.PresetPress(90);
        host.entryDone("New One");
    }
    EXPECT_EQ(ed.menuState.presetNote, "NOT SAVED: New One");
    EXPECT_TRUE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(ed.menuState.presetMenuRect.h, height + 26.0f);  // the note's row
    EXPECT_EQ(host.values()["preset.name"], "Factory One");
    EXPECT_EQ(host.values()["preset.user"], "0");
    EXPECT_EQ(ed.menuState.userPresets, std::vector<std::string>{"Take"});
    // Reads the folder again instead of the menu's list, so a partial "New One" left on disk would
    // be noticed.
    EXPECT_EQ(presets::UserPresets(Folder()), std::vector<std::string>{"Take"});
    std::ifstream in(file, std::ios::binary);
    // The old file must match byte for byte, so a failed overwrite may not truncate it first.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved);

    // The next save that works clears the note.
    ed.PresetPress(90);
    host.entryDone("Take");
    EXPECT_EQ(ed.menuState.presetNote, "");
    EXPECT_EQ(host.values()["preset.name"], "Take");
}

TEST_F(PresetMenu, FolderAndIdleIds) {
    ed.PresetPress(92);
    ASSERT_EQ(host.urls.size(), 1u);
    // Spaces in the fixed part become %20. The home path is compared unescaped, so it must hold no
    // characters that need escaping.
    EXPECT_EQ(host.urls[0],
              "file://" + home.path.string() + "/Documents/Zellvar%20Audio/ZV%20Channel%20Strip/Presets");
    EXPECT_TRUE(fs::is_directory(Folder()));

    Open();
    const ParamArray params = host.params();
    const auto values = host.values();
    // These ids lie in the gaps around the ranges in use; 260, for example, is one past the last
    // user row, 259.
    for (int id : {95, 99, 152, 179, 185, 199, 260, 89}) ed.PresetPress(id);
    EXPECT_EQ(host.params(), params);
    EXPECT_EQ(host.values(), values);
    EXPECT_TRUE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(host.urls.size(), 1u);

    // With HOME unset there is no folder to show, so the count of opened URLs stays at 1.
    zvtest::ScopedEnv noHome("HOME", std::nullopt);
    ed.PresetPress(92);
    EXPECT_EQ(host.urls.size(), 1u);
}
