// The settings menu, the small popups, the About page and the preset menu: their hit tables
// (rectangles, ids, what a press does) and their drawing on the recording back-end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Params.h"
#include "support/RecordingNvg.h"
#include "tests/TestEnv.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/Prefs.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/UserPresets.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Menus : EditorFixture, ::testing::Test {
    zvtest::TempDir home{"zv_menus_draw"};
    zvtest::ScopedEnv env{"HOME", home.path.string()};
    RecordingNvg rec;

    void TearDown() override { ResetLook(); }

    void Draw() {
        ed.Layout();
        DrawOnly();
    }
    // The frame as the last layout left it.
    void DrawOnly() {
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    const Editor::Hit* Row(int id) {
        for (const Editor::Hit& h : ed.hits)
            if (h.layer && h.kind == Editor::kMenuRow && h.index == id) return &h;
        return nullptr;
    }
    // A press in the middle of a popup row, through the editor's input.
    void PressRow(int id, float dx = -1) {
        const Editor::Hit* h = Row(id);
        ASSERT_NE(h, nullptr) << id;
        const float x = dx < 0 ? h->r.x + h->r.w / 2 : h->r.x + dx;
        ed.OnMouseDown(x * ed.zoom, (h->r.y + h->r.h / 2 + 100) * ed.zoom,
                       MouseMods{true, false, false, false});
    }
    // The one text drawn with this string (a failure when there is none or several).
    const DrawnText* One(const std::string& s) { return One(s, Rect{-1e6f, -1e6f, 2e6f, 2e6f}); }
    // The same, among the texts inside a content rectangle.
    const DrawnText* One(const std::string& s, const Rect& r) {
        std::vector<const DrawnText*> found;
        for (const DrawnText* t : rec.TextsNamed(s))
            if (t->devX >= r.x && t->devX <= r.x + r.w && t->devY - 100 >= r.y && t->devY - 100 <= r.y + r.h)
                found.push_back(t);
        EXPECT_EQ(found.size(), 1u) << s;
        return found.empty() ? nullptr : found.front();
    }
};

TEST_F(Menus, SettingsRowsAtTheirCellsInOrder) {
    struct Cell {
        int id;
        float x, y, w, h;
    };
    const float t = 272.0f / 3, ts = 290.0f / 3, s = 127.0f / 3, ss = 145.0f / 3;
    const std::vector<Cell> cells = {
        {1, 0, 26, 284, 64},       {2, 0, 94, 284, 64},
        {3, 0, 152, 139, 26},      {4, 145, 152, 139, 26},
        {5, 0, 183, 139, 26},      {6, 145, 183, 139, 26},
        {20, 0, 240, t, 26},       {21, ts, 240, t, 26},
        {22, 2 * ts, 240, t, 26},  {23, 0, 294, t, 26},
        {24, ts, 294, t, 26},      {25, 0, 348, 139, 78},
        {26, 145, 348, 139, 78},   {30, 0, 454, t, 50},
        {31, ts, 454, t, 50},      {32, 2 * ts, 454, t, 50},
        {11, 0, 532, t, 26},       {34, ts, 588, t, 26},
        {38, 0, 588, t, 26},       {54, 0, 644, s, 26},
        {55, ss, 644, s, 26},      {56, 2 * ss, 644, s, 26},
        {57, 3 * ss, 644, s, 26},  {58, 4 * ss, 644, s, 26},
        {59, 5 * ss, 644, s, 26},  {35, 0, 700, t, 26},
        {39, ts, 700, t, 26},      {36, 598.0f / 3, 700, 254.0f / 3, 26},
        {15, 0, 756, 66.5f, 26},   {16, 72.5f, 756, 66.5f, 26},
        {17, 145, 756, 66.5f, 26}, {18, 217.5f, 756, 66.5f, 26},
        {50, 0, 812, t, 26},       {51, ts, 812, 562.0f / 3, 26},
        {19, 172, 920, 112, 30},
    };
    for (float W : {932.0f, 1240.0f}) {
        SCOPED_TRACE(W);
        ed.width = W;
        ed.contentHeight = 1000;  // a window that holds the whole menu
        ed.hits.clear();
        ed.LayoutMenu();
        EXPECT_FALSE(ed.layer);
        EXPECT_FLOAT_EQ(ed.menuState.settingsMenuRect.x, W - 316);
        EXPECT_FLOAT_EQ(ed.menuState.settingsMenuRect.y, -64);
        EXPECT_FLOAT_EQ(ed.menuState.settingsMenuRect.w, 308);
        EXPECT_FLOAT_EQ(ed.menuState.settingsMenuRect.h, 970 + 36);
        ASSERT_EQ(ed.hits.size(), cells.size());
        const float xi = W - 304, y0 = -64;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Editor::Hit& h = ed.hits[i];
            const Cell& c = cells[i];
            SCOPED_TRACE(c.id);
            EXPECT_EQ(h.kind, Editor::kMenuRow);
            EXPECT_EQ(h.param, -1);
            EXPECT_TRUE(h.layer);
            EXPECT_EQ(h.index, c.id);
            EXPECT_NEAR(h.r.x, xi + c.x, 1e-3);
            // The mode rows hold their two lines of description: all below them moves 36 down.
            EXPECT_NEAR(h.r.y, y0 + c.y + (c.id > 2 ? 36 : 0), 1e-3);
            EXPECT_NEAR(h.r.w, c.w, 1e-3);
            EXPECT_NEAR(h.r.h, c.h, 1e-3);
        }
    }
    // A shorter window: the menu starts nearer the top and closes up its sections, every row
    // keeping its size and order, until it ends 8 px above the bottom; shorter still, it stops.
    for (float H : {900.0f, 849.0f, 700.0f}) {
        SCOPED_TRACE(H);
        ed.contentHeight = H;
        ed.hits.clear();
        ed.LayoutMenu();
        const Rect& m = ed.menuState.settingsMenuRect;
        EXPECT_FLOAT_EQ(m.y, -92);
        EXPECT_NEAR(m.y + m.h, std::max(H - 8, -92.0f + 1006 - 120), 1e-3);
        ASSERT_EQ(ed.hits.size(), cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(ed.hits[i].r.h, cells[i].h, 1e-3);
            if (i > 0 && cells[i].y > cells[i - 1].y) {
                EXPECT_GE(ed.hits[i].r.y, ed.hits[i - 1].r.y + ed.hits[i - 1].r.h + 4) << cells[i].id;
            }
        }
        EXPECT_LE(Row(19)->r.y + Row(19)->r.h, m.y + m.h - 10);
    }
    EXPECT_STREQ(Row(54)->tip, "Extra small (60 %): every strip opens in this size");
    EXPECT_STREQ(Row(36)->tip, "How strong the track colour is (double-click: 50 %)");
    EXPECT_NE(std::string(Row(19)->tip).find("1.0.5"), std::string::npos);
}

TEST_F(Menus, SettingsPressesAndSliders) {
    ed.menuState.gearOpen = true;
    Param(p::ExpertMode) = 1;
    ed.Layout();
    host.log().clear();
    PressRow(1);  // SIMPLE MODE: one gesture on Expert Mode
    EXPECT_EQ(Param(p::ExpertMode), 0.0f);
    EXPECT_EQ(host.self.Count('b'), 1);
    EXPECT_EQ(host.self.Count('s', p::ExpertMode), 1);
    EXPECT_EQ(host.self.Count('e'), 1);
    EXPECT_TRUE(ed.menuState.gearOpen);

    // Tint: t = (px - (x + 6)) / (w - 52), no command and no parameter.
    const Editor::Hit tint = *Row(36);
    host.log().clear();
    PressRow(36, 6 + (tint.r.w - 52) * 0.25f);
    EXPECT_TRUE(ed.menuState.tintDragging);
    EXPECT_EQ(Value("ui.tint"), "25");
    EXPECT_TRUE(host.log().empty());
    ed.OnMouseDrag((tint.r.x - 40) * ed.zoom, (tint.r.y + 100) * ed.zoom,
                   MouseMods{true, false, false, false});
    EXPECT_EQ(Value("ui.tint"), "0");

    // Variance: 1 + 7 t rounded, written only when it changes.
    host.self.options.varPct = 4;
    PressRow(51, 6 + (Row(51)->r.w - 52));
    EXPECT_FLOAT_EQ(host.self.options.varPct, 8.0f);

    // ABOUT closes the menu and opens the page.
    PressRow(19);
    EXPECT_FALSE(ed.menuState.gearOpen);
    EXPECT_TRUE(ed.menuState.aboutOpen);
    EXPECT_EQ(ed.menuState.aboutHover, 0);
}

TEST_F(Menus, SettingsDrawingShowsTheStoredChoices) {
    ed.menuState.gearOpen = true;
    Param(p::ExpertMode) = 1;
    host.self.options.varSlot = 0;
    host.self.options.varOn = false;
    host.self.options.agTime = 8;
    host.globals["size.default"] = "9";  // clamped: JUMBO
    Set("ui.tintmode", "1");
    Draw();
    const Rect m = ed.menuState.settingsMenuRect;
    const DrawnText* channel = One("CHANNEL 1 / 48");
    ASSERT_NE(channel, nullptr);
    EXPECT_NEAR(channel->x, m.x + m.w - 12, 0.01);
    EXPECT_EQ(channel->align, 2);
    EXPECT_TRUE(SameColour(channel->colour, col::Faint()));  // variance off
    EXPECT_TRUE(SameColour(One("EXPERT MODE")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("SIMPLE MODE")->colour, col::Title()));
    EXPECT_TRUE(SameColour(One("JUMBO")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("XS")->colour, col::Label()));
    EXPECT_TRUE(SameColour(One("8 S")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("FOR STRIP VIEW")->colour, col::Cyan()));
    // Modern look: the contrast buttons are live, the vintage rows faint.
    EXPECT_TRUE(SameColour(One("DARK BACK")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("VINTAGE KNOBS")->colour, col::Faint()));
    EXPECT_TRUE(SameColour(One("GRAPHITE")->colour, col::Faint()));
    // A wide label shrinks in half steps, not below 8; the version loses no ".5".
    const DrawnText* all = One("ALL MODULES");
    EXPECT_LT(all->size, 10.5f);
    EXPECT_GE(all->size, 8.0f);
    EXPECT_NE(One("1.0.5"), nullptr);
    EXPECT_NE(One("4 %"), nullptr);
    EXPECT_NE(One("50 %"), nullptr);
    // No track colour: the tint fill is the theme's orange.
    const Editor::Hit* t = Row(36);
    bool orange = false;
    for (const auto& c : rec.calls)
        if (c.kind == zvtest::DrawCall::kFill && SameColour(c.Colour(), col::Orange()) &&
            c.bounds.Contains(t->r.x + 8, t->r.y + 100 + t->r.h / 2))
            orange = true;
    EXPECT_TRUE(orange);

    // Vintage look in the graph view: contrast disabled, the knob style lit, no channel text.
    Set("ui.view", "graph");
    Set("ui.look.graph", "vintage");
    host.self.options.varSlot = -1;
    Draw();
    ASSERT_TRUE(ed.vintagePlates);
    DarkGround inks;  // the menu's inks are those of a dark panel
    EXPECT_TRUE(SameColour(One("DARK BACK")->colour, col::Faint()));
    EXPECT_TRUE(SameColour(One("CONTRAST")->colour, col::Faint()));
    EXPECT_TRUE(SameColour(One("BRITISH")->colour, col::Cyan()));  // style 3 is the default
    const auto studio = rec.TextsNamed("STUDIO");                  // the knob style's second line and plate 6
    ASSERT_EQ(studio.size(), 2u);
    for (const DrawnText* t : studio) EXPECT_TRUE(SameColour(t->colour, col::Cyan()));
    EXPECT_NE(One("FOR GRAPH VIEW"), nullptr);
    EXPECT_TRUE(rec.TextsNamed("CHANNEL 1 / 48").empty());
}

// A default size the settings file cannot keep (its folder read-only, or a folder where the
// file belongs): the menu says so as the preset menu says a save failed, and the size holds for
// the session. The next choice that is kept clears the word, as does opening the menu again.
TEST_F(Menus, ASettingTheFileCannotKeepSaysSoAndHoldsForTheSession) {
    namespace fs = std::filesystem;
    const fs::path folder = home.path / ".config/zellvar-audio/channel-strip";
    const fs::path file = folder / "settings.txt";
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << "size.default=1\n";
    host.realPrefs = true;
    Prefs::Get().ResetForTest();
    struct Reset {
        ~Reset() { Prefs::Get().ResetForTest(); }
    } reset;
    const std::string kNote = "NOT SAVED: THIS SESSION ONLY";
    ed.menuState.gearOpen = true;
    {
        zvtest::ReadOnlyFolder readOnly(folder);
        if (!readOnly.ok()) GTEST_SKIP() << "no read-only folder here";
        Draw();
        PressRow(57);  // L
        EXPECT_EQ(ed.menuState.settingsNote, kNote);
        Draw();
        const DrawnText* note = One(kNote);
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(SameColour(note->colour, col::Orange()));
        const DrawnText* large = One("L", Row(57)->r);
        ASSERT_NE(large, nullptr);
        EXPECT_TRUE(SameColour(large->colour, col::Cyan()));
        EXPECT_FLOAT_EQ(ed.zoom, 0.9f);
    }
    EXPECT_EQ(Slurp(file), "size.default=1\n");
    // A folder in place of the file fails the same way.
    fs::remove(file);
    fs::create_directory(file);
    PressRow(58);  // XL
    EXPECT_EQ(ed.menuState.settingsNote, kNote);
    Draw();
    EXPECT_FLOAT_EQ(ed.zoom, 1.0f);
    EXPECT_TRUE(fs::is_directory(file));
    // Kept once the file can be written: the word goes.
    fs::remove(file);
    PressRow(56);  // M
    EXPECT_EQ(ed.menuState.settingsNote, "");
    Draw();
    EXPECT_TRUE(rec.TextsNamed(kNote).empty());
    EXPECT_EQ(Slurp(file), "size.default=2\n");
}

// Both mode descriptions are drawn at one size, wrapped into rows 1.1 lines apart that stay
// inside their boxes, with a blank between every two words: at zoom 1 and at 0.8 alike (the
// font's rounding at small sizes once ate the blanks there), with the same rows.
TEST_F(Menus, ModeDescriptionsShareOneSizeAndKeepTheirBlanksAtAnyZoom) {
    ed.menuState.gearOpen = true;
    const char* const about[2] = {
        "Q höchstens 10, Analyzer-Tilt fest auf 0, gestufte Werte, Lernhinweise an.",
        "Q bis 18, Tilt frei, zusätzlich Knee, Hold und Filtersteilheit."};
    std::vector<std::vector<DrawnText>> seen;  // per zoom and row, the words as drawn
    for (float zoom : {1.0f, 0.8f}) {
        ed.Layout();
        rec.BeginFrame(ed.width * zoom, (ed.contentHeight + 100) * zoom);
        nvgScale(rec.Ctx(), zoom, zoom);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
        for (int id : {1, 2}) {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + " row " + std::to_string(id));
            const Editor::Hit* row = Row(id);
            ASSERT_NE(row, nullptr);
            const Rect box = row->r;
            // The texts drawn right after the row's title, while they lie inside the row.
            const Rect dev{box.x * zoom, (box.y + 100) * zoom, box.w * zoom, box.h * zoom};
            std::vector<DrawnText> words;
            bool after = false;
            for (const DrawnText& t : rec.texts) {
                if (t.text == (id == 1 ? "SIMPLE MODE" : "EXPERT MODE")) {
                    after = true;
                } else if (after) {
                    if (!dev.Contains(t.devX, t.devY)) break;
                    words.push_back(t);
                }
            }
            ASSERT_FALSE(words.empty());
            std::string joined;
            std::vector<float> rowsY;
            for (const DrawnText& t : words) {
                EXPECT_EQ(t.size, words.front().size) << t.text;
                joined += (joined.empty() ? "" : " ") + t.text;
                if (rowsY.empty() || t.y > rowsY.back() + 0.5f) rowsY.push_back(t.y);
            }
            EXPECT_EQ(joined, about[id - 1]);
            EXPECT_GE(words.front().size, 6.0f);
            EXPECT_LE(words.front().size, 9.0f);
            EXPECT_NEAR(words.front().x, box.x + 12, 0.01f);
            // Rows 1.1 lines apart; the last row's line (half a line below its middle) stays inside.
            const float line = rowsY.size() > 1 ? (rowsY[1] - rowsY[0]) / 1.1f : 2 * (rowsY[0] - box.y - 22);
            EXPECT_NEAR(rowsY[0], box.y + 22 + line / 2, 0.01f);
            EXPECT_LE(rowsY.back() + line / 2, box.y + box.h + 0.01f) << "the rows run out of their box";
            for (size_t i = 1; i < words.size(); ++i)
                if (words[i].y == words[i - 1].y) {
                    EXPECT_GT(words[i].x - (words[i - 1].x + words[i - 1].width), 1.5f)
                        << "no blank between " << words[i - 1].text << " and " << words[i].text;
                }
            seen.push_back(words);
        }
    }
    // Both rows at one size; the zoom moves no break.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].front().size, seen[1].front().size);
    for (int id = 0; id < 2; ++id) {
        ASSERT_EQ(seen[(size_t)id].size(), seen[(size_t)id + 2].size());
        for (size_t i = 0; i < seen[(size_t)id].size(); ++i)
            EXPECT_NEAR(seen[(size_t)id][i].y, seen[(size_t)id + 2][i].y, 0.01f) << seen[(size_t)id][i].text;
    }
}

TEST_F(Menus, AboutPageOpensOnlyItsTwoLinks) {
    ed.width = 932;
    ed.Layout();
    ed.menuState.aboutOpen = true;
    const float H = ed.contentHeight;
    const float cw = 520, cx = std::round((932 - cw) / 2);
    const float cy = (H - 472) / 2 > -90 ? std::round((H - 472) / 2) : -90, ly = cy + 128;
    auto press = [&](float x, float y) {
        ed.menuState.aboutOpen = true;
        ed.OnMouseDown(x * ed.zoom, (y + 100) * ed.zoom, MouseMods{true, false, false, false});
        EXPECT_FALSE(ed.menuState.aboutOpen);
    };
    press(cx + 30, ly + 5);
    press(cx + cw - 30, ly + 5);
    press(cx + 28 + 195, ly + 5);  // beside the web link's fixed box
    press(cx + cw / 2, cy + 300);  // the card
    press(5, cy - 50);             // the veil
    ASSERT_EQ(host.urls.size(), 2u);
    EXPECT_EQ(host.urls[0].rfind("https://", 0), 0u);
    EXPECT_EQ(host.urls[1].rfind("mailto:", 0), 0u);
    EXPECT_NE(host.urls[1].find('@'), std::string::npos);
}

TEST_F(Menus, AboutPageNamesItsFormatAndFitsNarrowWindows) {
    ed.Layout();
    ed.menuState.aboutOpen = true;
    host.format = "CLAP";
    Draw();
    EXPECT_NE(One("Version 1.0.5"), nullptr);
    EXPECT_NE(One("CLAP Plug-in for Linux"), nullptr);
    EXPECT_NE(One("CLICK ANYWHERE TO CLOSE"), nullptr);
    EXPECT_TRUE(
        rec.TextsNamed("VST is a registered trademark of Steinberg Media Technologies GmbH.").empty());

    host.format = "VST3";
    ed.width = 300;  // the card shrinks to W - 24; the lines lose their ends until they fit
    DrawOnly();
    EXPECT_NE(One("VST3 Plug-in for Linux"), nullptr);
    int cut = 0;
    for (const DrawnText& t : rec.texts)
        if (t.text.rfind("VST ", 0) == 0) {
            ++cut;
            EXPECT_LE(t.width, 300 - 24 - 56 + 0.5f) << t.text;
            EXPECT_LT(t.text.size(), 57u) << t.text;
        }
    EXPECT_EQ(cut, 2);
    EXPECT_TRUE(rec.TextsNamed("CHANNEL STRIP PLUG-IN").size() == 1);
}

TEST_F(Menus, PresetButtonAndMenuShowTheLoadedPreset) {
    // The header calls the button's drawer in window coordinates.
    auto button = [&] {
        rec.BeginFrame(ed.width, 100);
        ed.DrawPresetButton(rec.Ctx());
        rec.EndFrame();
    };
    // Strip view: 30 wide, icon only.
    button();
    EXPECT_TRUE(rec.TextsNamed("PRESETS").empty());
    EXPECT_FLOAT_EQ(rec.calls.front().bounds.x0, ed.width - 436);

    ed.graphView = true;
    button();
    EXPECT_NE(One("PRESETS"), nullptr);
    Set("preset.name", "A really long preset name for the header");
    button();
    bool shortened = false;
    for (const DrawnText& t : rec.texts)
        if (t.text.rfind("A really", 0) == 0) {
            shortened = t.text.back() == '.' && t.width <= 190 - 44 + 0.5f;
            EXPECT_TRUE(SameColour(t.colour, col::Title()));
        }
    EXPECT_TRUE(shortened);

    // Kick Click loaded: DRUMS open and in cyan, the row lit, DELETE disabled.
    ed.graphView = false;
    const auto& factory = presets::FactoryPresets();
    int kick = -1;
    for (size_t i = 0; i < factory.size(); ++i)
        if (std::string(factory[i].name) == "Kick Click") kick = (int)i;
    ASSERT_GE(kick, 0);
    ed.menuState.presetMenuOpen = true;
    ed.PresetMenuOpened();
    ed.PresetPress(100 + kick);
    EXPECT_FALSE(ed.menuState.presetMenuOpen);
    EXPECT_EQ(Value("preset.name"), "Kick Click");
    ed.menuState.presetMenuOpen = true;
    ed.PresetMenuOpened();
    Draw();
    EXPECT_TRUE(SameColour(One("DRUMS", ed.menuState.presetMenuRect)->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("BASS", ed.menuState.presetMenuRect)->colour, col::Label()));
    EXPECT_TRUE(SameColour(One("Kick Click", ed.menuState.presetMenuRect)->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("DELETE", ed.menuState.presetMenuRect)->colour, col::Faint()));
    EXPECT_NE(One("none yet: SAVE AS ... keeps the current setting", ed.menuState.presetMenuRect), nullptr);
    EXPECT_NE(One("SEARCH", ed.menuState.presetMenuRect), nullptr);
    EXPECT_NE(One("FACTORY", ed.menuState.presetMenuRect), nullptr);

    // A search that finds nothing.
    ed.menuState.presetSearch = "zzz";
    Draw();
    EXPECT_NE(One("FACTORY: FOUND", ed.menuState.presetMenuRect), nullptr);
    EXPECT_EQ(rec.TextsNamed("nothing found").size(), 2u);
    EXPECT_NE(One("zzz", ed.menuState.presetMenuRect), nullptr);
}

// SAVE AS remembers the name cut to 60 bytes, which may end in a blank or a dot; the file's stem
// is cleaned once more and lacks it. The menu still lights that row, and DELETE finds the file.
TEST_F(Menus, LongNameSaveThenDeleteFindsTheFile) {
    namespace fs = std::filesystem;
    const std::string base = "Lead vocal " + std::string(48, 'x');  // 59 bytes
    for (const std::string& typed : {base + " take two", base + ".take two"}) {
        SCOPED_TRACE(typed);
        const std::string kept = typed.substr(0, 60);
        const fs::path file = fs::path(presets::Folder()) / (base + ".zvpreset");
        ed.menuState.presetMenuOpen = true;
        ed.PresetMenuOpened();
        ed.PresetPress(90);
        host.entryDone(typed);
        ASSERT_EQ(Value("preset.name"), kept);
        ASSERT_TRUE(fs::exists(file));
        Draw();
        int lit = 0;
        for (const DrawnText& t : rec.texts)
            if (t.text.rfind("Lead vocal", 0) == 0 && SameColour(t.colour, col::Cyan())) ++lit;
        EXPECT_EQ(lit, 1);

        ed.PresetPress(91);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(Value("preset.name"), "");
        EXPECT_EQ(Value("preset.user"), "0");
        EXPECT_TRUE(ed.menuState.userPresets.empty());
    }
}

// A file that cannot be removed stays listed and loaded, and the menu says so in a row of its own.
TEST_F(Menus, FailedDeleteKeepsTheNameAndSaysSo) {
    ed.menuState.presetMenuOpen = true;
    ed.PresetMenuOpened();
    ed.PresetPress(90);
    host.entryDone("Snare Top");
    ed.Layout();
    const float height = ed.menuState.presetMenuRect.h;
    presets::detail::SetRemover([](const std::string&) { return false; });
    ed.PresetPress(91);
    presets::detail::SetRemover(nullptr);
    EXPECT_EQ(Value("preset.name"), "Snare Top");
    EXPECT_EQ(Value("preset.user"), "1");
    EXPECT_EQ(ed.menuState.userPresets, std::vector<std::string>{"Snare Top"});
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.h, height + 26);
    Draw();
    const DrawnText* note = One("NOT DELETED: Snare Top", ed.menuState.presetMenuRect);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(SameColour(note->colour, col::Orange()));
    EXPECT_LT(note->devY - 100,
              ed.menuState.presetMenuRect.y + ed.menuState.presetMenuRect.h - 44);  // above the buttons' line
    EXPECT_GT(note->devY - 100, ed.menuState.presetUserHeaderY + 26 + 11);          // below the list

    // The next delete that works clears the note with the name.
    ed.PresetPress(91);
    EXPECT_EQ(Value("preset.name"), "");
    EXPECT_TRUE(ed.menuState.presetNote.empty());
    ed.Layout();
    EXPECT_FLOAT_EQ(ed.menuState.presetMenuRect.h, height);
}

TEST_F(Menus, SidechainPanelPlacement) {
    struct Case {
        int which;
        Rect module;
        float width, x, y;
    } cases[] = {
        {0, {300, 200, 200, 300}, 932, 180, 230},  // centred on the compressor
        {1, {10, -20, 150, 300}, 932, 8, 40},      // near the top left: clamped
        {1, {800, 100, 120, 300}, 932, 484, 130},  // near the right edge
        {0, {100, 100, 120, 300}, 300, 8, 130},    // window narrower than the panel
    };
    for (const Case& c : cases) {
        ed.hits.clear();
        ed.width = c.width;
        ed.menuState.keyPanelTarget = c.which;
        ed.modRect[c.which == 1 ? kModGate : kModComp] = c.module;
        ed.LayoutGateMenu();
        EXPECT_FALSE(ed.layer);
        EXPECT_FLOAT_EQ(ed.menuState.keyPanelRect.x, c.x);
        EXPECT_FLOAT_EQ(ed.menuState.keyPanelRect.y, c.y);
        EXPECT_FLOAT_EQ(ed.menuState.keyPanelRect.w, 440);
        EXPECT_FLOAT_EQ(ed.menuState.keyPanelRect.h, 336);
        ASSERT_EQ(ed.hits.size(), 7u);
        EXPECT_EQ(ed.hits[0].index, 4400 + 2 * c.which);
        EXPECT_EQ(ed.hits[1].index, 4401 + 2 * c.which);
        ASSERT_EQ(ed.menuState.keyKnobs.size(), 5u);
        const int hpf = c.which ? p::GateScHpf : p::CompScHpf, q = c.which ? p::GateScEqQ : p::CompScEqQ;
        EXPECT_EQ(ed.menuState.keyKnobs[0].param, hpf);
        EXPECT_EQ(ed.menuState.keyKnobs[4].param, q);
        const Editor::Hit& h = ed.hits[2];  // HPF: the knob rule's area
        EXPECT_EQ(h.kind, Editor::kKnob);
        EXPECT_TRUE(h.layer);
        EXPECT_FLOAT_EQ(h.r.x, c.x + 29.5f);
        EXPECT_FLOAT_EQ(h.r.y, c.y + 127.5f);
        EXPECT_FLOAT_EQ(h.r.w, 57);
        EXPECT_FLOAT_EQ(h.r.h, 67);
    }
}

TEST_F(Menus, MakeupAndDeEsserPanelsShowTheirState) {
    ed.menuState.compSettingsOpen = true;
    host.self.options.mkMode = 1;  // LIVE: the learn times look disabled
    host.self.options.mkWindow = 2;
    Param(p::DeEsserLookahead) = 0;
    Param(p::DeEsserAttack) = 0.6f;
    Draw();
    EXPECT_TRUE(SameColour(One("LIVE")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("1 S")->colour, col::Faint()));
    EXPECT_TRUE(SameColour(One("INTEGR.")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("3 S")->colour, col::Label()));
    const bool has = ed.CompHasAnalog();
    EXPECT_EQ(rec.TextsNamed("CLEAN: NONE").size(), has ? 0u : 1u);
    EXPECT_EQ(rec.TextsNamed("LOUDNESS MATCHED").size(), has ? 1u : 0u);

    ed.menuState.compSettingsOpen = false;
    ed.menuState.dsSettingsOpen = true;
    Draw();
    EXPECT_NE(One("BOTH BANDS"), nullptr);
    EXPECT_NE(One("OFF", ed.menuState.dsSettingsRect), nullptr);  // lookahead 0
    EXPECT_NE(One("0.6 ms"), nullptr);
    EXPECT_NE(One("40 ms"), nullptr);
    EXPECT_NE(One("DETECTOR"), nullptr);
    Param(p::DeEsserLookahead) = 0.1f;
    Draw();
    EXPECT_NE(One("0.1 ms"), nullptr);
}

TEST_F(Menus, ModeMenuMarksTheCurrentMode) {
    ed.menuState.modeMenuOpen = true;
    Draw();
    EXPECT_NE(One("WHAT THIS STRIP IS"), nullptr);
    const Rect m = ed.menuState.modeMenuRect;
    EXPECT_TRUE(SameColour(One("CHANNEL", m)->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("GROUP", m)->colour, col::Orange()));
    EXPECT_NE(One("on a group bus: its tracks, summing, group fader"), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
