// The preset menu's model: opening, rows and hit areas, the search, and its commands.
#include <algorithm>
#include <mutex>

#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/UserPresets.h"

namespace chstrip {
namespace ui {

namespace {

// Builds the preset menu and carries out its commands. Opening reads the user's list and picks the
// group to unfold, the layout turns list, search and open group into hit records, and a press
// decodes the record's id back into an action. Ids of user rows are indexes into
// menuState.userPresets, so after that list is read again the menu needs a new layout. Which
// preset is loaded is kept only as the host values preset.name and preset.user, which are set as a
// pair.
constexpr int kMaxUserRows = cmd::kUserRows.Size();
// Step from row to row: 22 px of row and 4 px of gap. A note takes up one step as well.
constexpr float kPitch = 26.0f;

// Changes only A to Z, so the bytes of accented or other non-ASCII letters stay as they are and
// must match exactly in a search.
std::string LowerAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

// Reads every parameter, including those IsPresetParam excludes. The callers here hold the session
// lock while it runs.
ParamArray CurrentValues(Instance& t) {
    ParamArray a;
    for (int i = 0; i < kNumParams; ++i) a[(size_t)i] = t.Param(i);
    return a;
}

// An editor rect (content coordinates) as the window rect a text entry needs.
Rect ToWindow(const Rect& r, float zoom) {
    // The offset is added before scaling: at zoom 2 a rect at y 13 lands at (13 + 100) * 2 = 226.
    return Rect{r.x * zoom, (r.y + 100.0f) * zoom, r.w * zoom, r.h * zoom};
}

}  // namespace

// A missing value counts as "0", so a preset is taken for a factory one unless the host value is
// exactly "1".
bool Editor::PresetIsUser() { return host->UiValue("preset.user", "0") == "1"; }

// Reads the folder anew, so files added or removed since the last opening are seen. The group of
// the loaded factory preset is unfolded; -1 leaves them all closed. The search text is kept.
void Editor::PresetMenuOpened() {
    menuState.presetNote.clear();
    menuState.userPresets = presets::UserPresets(presets::Folder());
    menuState.presetOpenCategory =
        PresetIsUser() ? -1 : presets::CategoryOf(host->UiValue("preset.name", ""));
}

// Every word of the search must occur somewhere in the text, in any order and ignoring ASCII case:
// "vocal br" finds "Bright Vocal". An empty or blank search matches everything.
bool Editor::PsMatch(const std::string& text) const {
    const std::string hay = LowerAscii(text);
    const std::string search = LowerAscii(menuState.presetSearch);
    size_t pos = 0;
    while (pos < search.size()) {
        const size_t start = search.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        size_t end = search.find(' ', start);
        if (end == std::string::npos) end = search.size();
        if (hay.find(search.substr(start, end - start)) == std::string::npos) return false;
        pos = end;
    }
    return true;
}

// Collects the visible rows first, because their number sets the panel's height, and then adds the
// hit records from top to bottom. layer is set meanwhile, since DrawPresetMenu accepts only
// records that carry it, and gets its old value back at the end.
void Editor::LayoutPresetMenu() {
    const bool oldLayer = layer;
    layer = true;
    const auto& factory = presets::FactoryPresets();
    const auto& cats = presets::Categories();
    const bool searching = !menuState.presetSearch.empty();

    // Factory rows: (index into the list, or -1 - category for a heading; indented).
    struct Row {
        int item;
        bool indented;
    };
    std::vector<Row> rows;
    if (searching) {
        for (size_t i = 0; i < factory.size(); ++i) {
            const auto& f = factory[i];
            // Name and group are tested separately, so all words must be found in the same one of
            // the two. The pointer test keeps presets without a group out of the second call.
            if (PsMatch(f.name) || (f.category && PsMatch(f.category))) rows.push_back({(int)i, false});
        }
    } else {
        for (size_t i = 0; i < factory.size(); ++i)
            if (factory[i].category == nullptr) rows.push_back({(int)i, false});
        for (size_t c = 0; c < cats.size(); ++c) {
            // Headings are stored below zero: group 0 as -1, group 2 as -3, and -1 - (-3) gives 2
            // again when the record is made.
            rows.push_back({-1 - (int)c, false});
            if ((int)c != menuState.presetOpenCategory) continue;
            for (size_t i = 0; i < factory.size(); ++i)
                if (factory[i].category && cats[c] == factory[i].category) rows.push_back({(int)i, true});
        }
    }
    // Holds indexes into the full list, not positions among the matches, because PresetPress looks
    // the name up by that index.
    std::vector<int> users;
    // The cap keeps the ids inside the user range.
    const int listed = std::min((int)menuState.userPresets.size(), kMaxUserRows);
    for (int j = 0; j < listed; ++j)
        if (!searching || PsMatch(menuState.userPresets[(size_t)j])) users.push_back(j);

    // Row slots for the height: an empty search result and an empty user list each keep one slot
    // for their placeholder text.
    const int f = searching ? std::max<int>(1, (int)rows.size()) : (int)rows.size();
    const int u = std::max<int>(1, (int)users.size());
    const float b = graphView ? 190.0f : 30.0f;
    const float x0 = width - 406.0f - b;
    // A narrow editor would push the panel off the left side: width 600 in graph view gives x0 =
    // 4, which becomes 8.
    const float x = x0 < 8.0f ? 8.0f : (x0 > width - 268.0f ? width - 268.0f : x0);
    const float note = menuState.presetNote.empty() ? 0.0f : kPitch;
    // The fixed 146 is 62 px above the first row, 34 for the user header and 50 for the bottom.
    // Five factory slots and one user slot give 6 * 26 + 146 = 302, or 328 with a note.
    menuState.presetMenuRect = Rect{x, 4.0f, 260.0f, kPitch * (float)(f + u) + 146.0f + note};

    menuState.presetSearchRect = Rect{x + 10.0f, 13.0f, 240.0f, 24.0f};
    AddHit(kMenuRow, menuState.presetSearchRect, -1, cmd::kPresetSearch,
           "Search the presets: a name, part of it or a group (DRUMS, VOCAL ...)");
    if (searching)
        AddHit(kMenuRow, Rect{x + 10.0f + 240.0f - 24.0f, 13.0f, 24.0f, 24.0f}, -1, cmd::kPresetClear,
               "Clear the search");

    float y = 66.0f;
    for (const Row& r : rows) {
        if (r.item < 0)
            AddHit(kMenuRow, Rect{x + 10.0f, y, 240.0f, 22.0f}, -1, cmd::kCategoryRows.At(-1 - r.item),
                   "Open or close this group");
        else if (r.indented)
            AddHit(kMenuRow, Rect{x + 24.0f, y, 226.0f, 22.0f}, -1, cmd::kFactoryRows.At(r.item),
                   "Factory preset");
        else
            AddHit(kMenuRow, Rect{x + 10.0f, y, 240.0f, 22.0f}, -1, cmd::kFactoryRows.At(r.item),
                   "Factory preset");
        y += kPitch;
    }
    // Steps over the placeholder slot counted in f; without it the user rows would sit 26 px too
    // high for the panel's height.
    if (searching && rows.empty()) y += kPitch;

    menuState.presetUserHeaderY = y + 18.0f;
    for (size_t k = 0; k < users.size(); ++k)
        AddHit(kMenuRow, Rect{x + 10.0f, y + 34.0f + kPitch * (float)k, 240.0f, 22.0f}, -1,
               cmd::kUserRows.At(users[k]), "Your preset");

    const float by = 4.0f + menuState.presetMenuRect.h - 34.0f;
    // Three buttons and two gaps of 8 px fill the 240 px row: 3 * 74.67 + 16.
    const float bw = 224.0f / 3.0f;
    AddHit(kMenuRow, Rect{x + 10.0f, by, bw, 24.0f}, -1, cmd::kPresetSave,
           "Save the current setting as your own preset");
    AddHit(kMenuRow, Rect{x + 10.0f + bw + 8.0f, by, bw, 24.0f}, -1, cmd::kPresetDelete,
           "Delete the loaded preset (your own presets only)");
    AddHit(kMenuRow, Rect{x + 10.0f + 2.0f * (bw + 8.0f), by, bw, 24.0f}, -1, cmd::kPresetFolder,
           "Open the folder with your presets (to copy or share them)");
    layer = oldLayer;
}

// Runs from the text entry's callback, so it takes the lock and calls CheckShown itself. On
// success the name the save returned, not the typed text, becomes the loaded preset.
void Editor::PresetSave(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    std::string error;
    const std::string name =
        presets::SaveUserPreset(presets::Folder(), text, CurrentValues(Target()), &error);
    if (name.empty()) {
        // Nothing to save under changes nothing; a save that could not write says so.
        if (error.empty()) return;
        menuState.presetNote = "NOT SAVED: " + presets::CleanName(text);
        // The note changes the panel's height, so the records must be laid out again.
        Layout();
        return;
    }
    menuState.presetNote.clear();
    host->SetUiValue("preset.name", name);
    host->SetUiValue("preset.user", "1");
    // Read again before the layout, so that the new file gets a row.
    menuState.userPresets = presets::UserPresets(presets::Folder());
    Layout();
}

void Editor::PresetPress(int id) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    const auto& factory = presets::FactoryPresets();
    const int numCats = (int)presets::Categories().size();

    if (id == cmd::kPresetClear) {
        menuState.presetSearch.clear();
        Layout();
    } else if (id == cmd::kPresetSearch) {
        const Rect& s = menuState.presetSearchRect;
        // The entry starts 24 px in, clear of the magnifier, and ends 2 px before the clear area.
        host->TextEntry(ToWindow(Rect{s.x + 24.0f, s.y, s.w - 50.0f, s.h}, zoom), menuState.presetSearch,
                        [this](const std::string& text) {
                            menuState.presetSearch = text;
                            // The text may arrive after the menu was closed; it is then kept
                            // without a layout.
                            if (menuState.presetMenuOpen) Layout();
                        });
    } else if (id >= cmd::kCategoryRows.first && id < cmd::kCategoryRows.At(numCats)) {
        const int c = cmd::kCategoryRows.Of(id);
        // Pressing the open group closes it, and pressing another replaces it, so at most one is
        // open.
        menuState.presetOpenCategory = menuState.presetOpenCategory == c ? -1 : c;
        Layout();
    } else if (id >= cmd::kFactoryRows.first && id < cmd::kFactoryRows.At((int)factory.size())) {
        const presets::Factory& f = factory[(size_t)cmd::kFactoryRows.Of(id)];
        HistTick(true);
        ApplyValues(presets::ApplyFactory(f, CurrentValues(Target())));
        HistTick(true);
        host->SetUiValue("preset.name", f.name);
        host->SetUiValue("preset.user", "0");
        menuState.presetMenuOpen = false;
        Layout();
    } else if (cmd::kUserRows.Has(id)) {
        const int j = cmd::kUserRows.Of(id);
        // Not every id in the user range has an entry, so the index is checked before use.
        if (j >= (int)menuState.userPresets.size()) return;
        const std::string name = menuState.userPresets[(size_t)j];
        ParamArray values;
        // A failed load changes neither the parameters nor the loaded name, but the menu closes
        // either way.
        if (presets::LoadUserPreset(presets::Folder(), name, CurrentValues(Target()), &values)) {
            menuState.presetNote.clear();
            HistTick(true);
            ApplyValues(values);
            HistTick(true);
            host->SetUiValue("preset.name", name);
            host->SetUiValue("preset.user", "1");
        }
        menuState.presetMenuOpen = false;
        Layout();
    } else if (id == cmd::kPresetSave) {
        const Rect& m = menuState.presetMenuRect;
        // A loaded user preset offers its own name for saving again; a factory preset starts with
        // an empty entry.
        const std::string initial = PresetIsUser() ? host->UiValue("preset.name", "") : std::string();
        host->TextEntry(ToWindow(Rect{m.x + 10.0f, m.y + m.h - 64.0f, m.w - 20.0f, 22.0f}, zoom), initial,
                        [this](const std::string& text) { PresetSave(text); });
    } else if (id == cmd::kPresetDelete) {
        const std::string name = host->UiValue("preset.name", "");
        if (!PresetIsUser() || name.empty()) return;
        // Only a listed file goes (the one the load of that entry reads); a name from a saved
        // state reaches nothing outside the folder. A file that stays keeps its name loaded.
        if (presets::DeleteUserPreset(presets::Folder(), name) == presets::DeleteResult::kFailed) {
            // Every result other than kFailed takes the branch below, which unloads the name but
            // leaves the parameters as they are.
            menuState.presetNote = "NOT DELETED: " + name;
        } else {
            menuState.presetNote.clear();
            host->SetUiValue("preset.name", "");
            host->SetUiValue("preset.user", "0");
        }
        menuState.userPresets = presets::UserPresets(presets::Folder());
        Layout();
    } else if (id == cmd::kPresetFolder) {
        const std::string folder = presets::Folder();
        if (folder.empty()) return;
        // Made first, so that there is a folder to open even before the first preset is saved.
        presets::MakeFolder(folder);
        host->OpenUrl(presets::FolderUrl(folder));
    }
}

}  // namespace ui
}  // namespace chstrip
