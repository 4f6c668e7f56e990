// The plug-in browser: its search, folders and rows, its hit areas, the scroll
// bars' pointer law and its commands. Nothing is cached: rows and folders are
// recomputed from the browser state whenever they are needed.
#include "ui/menus/PlugBrowser.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "host/PluginFormats.h"
#include "plugin/Session.h"
#include "ui/Editor.h"

namespace chstrip::ui {

namespace {

// Rows visible at once in either column: 16 rows at a pitch of 22 fill the 352 page height, both
// scaled alike. The drawing repeats the 16 as a literal for its scroll bars and footer, so the two
// have to change together.
constexpr int kPage = 16;

float Clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int Clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Byte order of the ASCII-lower-cased texts, a proper prefix first.
bool LessFolded(const std::string& a, const std::string& b) {
    // Bytes compare as unsigned, so anything beyond ASCII sorts after the letters. "EQ" against
    // "eq8" is equal over two bytes and then goes first by length; "EQ" against "eq" is false both
    // ways, which a sort treats as a tie.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

namespace pb {

const char* FormatName(int format) {
    switch (format) {
        case 0:
            return "VST3";
        case 1:
            return "CLAP";
        case 2:
            return "AU";
        default:
            return "?";
    }
}

// Returns a reference into `ref` or to one of the two static texts, so the result must not outlive
// the plug-in record it was asked about.
const std::string& FolderKey(const pc::PluginRef& ref, bool byVendor) {
    static const std::string kOther = "Other", kUnknown = "Unknown";
    if (byVendor) return ref.vendor.empty() ? kUnknown : ref.vendor;
    return ref.category.empty() ? kOther : ref.category;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

}  // namespace pb

std::vector<pc::PluginRef> PbSearched(const std::vector<pc::PluginRef>& list, const std::string& query) {
    // Words split at blanks only: a tab stays part of its word.
    std::vector<std::string> words;
    const std::string q = pb::LowerAscii(query);
    size_t pos = 0;
    // For "  eq  fab" the first pass finds start 2 and end 4, the second start 6 and end 9.
    // Trailing blanks find no further start and end the loop, and a query of blanks alone leaves
    // no words, which keeps the whole list.
    while (pos < q.size()) {
        const size_t start = q.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        size_t end = q.find(' ', start);
        if (end == std::string::npos) end = q.size();
        words.push_back(q.substr(start, end - start));
        pos = end;
    }
    std::vector<pc::PluginRef> out;
    for (const pc::PluginRef& ref : list) {
        if (!words.empty()) {
            // The fields are joined by blanks, and a word holds none, so no word can match across
            // two fields. Words match anywhere inside a field: "au" finds the AU format but also a
            // name with "audio" in it.
            const std::string hay = pb::LowerAscii(ref.name + " " + ref.vendor + " " + ref.category + " " +
                                                   pb::FormatName(ref.format));
            bool all = true;
            for (const std::string& w : words)
                if (hay.find(w) == std::string::npos) {
                    all = false;
                    break;
                }
            if (!all) continue;
        }
        out.push_back(ref);
    }
    return out;
}

// The layout, the drawing and a press each call this and address rows by index, so they agree on
// what row k is only while the search, folder, mode and list stay the same. A change to one of
// these needs a new Layout().
std::vector<pc::PluginRef> Editor::PbFiltered() const {
    std::vector<pc::PluginRef> rows = PbSearched(menuState.pbList, menuState.pbSearch);
    if (!menuState.pbFolder.empty())
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const pc::PluginRef& r) {
                                      return pb::FolderKey(r, menuState.pbByMaker) != menuState.pbFolder;
                                  }),
                   rows.end());
    // Stable, so plug-ins whose names tie, such as one product in two formats, keep the order of
    // the installed list and do not swap places between calls.
    std::stable_sort(rows.begin(), rows.end(), [](const pc::PluginRef& a, const pc::PluginRef& b) {
        return LessFolded(a.name, b.name);
    });
    return rows;
}

// Counts come from the search alone, not from the chosen folder, so the other folders stay on
// offer while one is selected. Entry 0 is the All entry by position; presses and drawing test for
// index 0, not for its text.
std::vector<std::pair<std::string, int>> Editor::PbGroups() const {
    const std::vector<pc::PluginRef> rows = PbSearched(menuState.pbList, menuState.pbSearch);
    std::map<std::string, int> counts;
    for (const pc::PluginRef& r : rows) ++counts[pb::FolderKey(r, menuState.pbByMaker)];
    std::vector<std::pair<std::string, int>> out;
    out.emplace_back("All", (int)rows.size());
    if (!menuState.pbByMaker) {
        const std::vector<std::string>& names = pc::Categories();
        for (const std::string& name : names) {
            const auto it = counts.find(name);
            if (it != counts.end()) out.emplace_back(name, it->second);
        }
        // Categories that the fixed list does not name follow it in the map's byte order, so no
        // plug-in found by the search is left without a folder.
        for (const auto& c : counts)
            if (std::find(names.begin(), names.end(), c.first) == names.end()) out.emplace_back(c);
    } else {
        const size_t first = out.size();
        for (const auto& c : counts) out.emplace_back(c);
        // The map puts capitals before small letters, so the vendors are sorted again without
        // regard to case, from `first` on to leave the All entry in front. "ACME" and "acme"
        // remain two folders.
        std::sort(out.begin() + (long)first, out.end(),
                  [](const auto& a, const auto& b) { return LessFolded(a.first, b.first); });
    }
    return out;
}

// Order matters here: folders are settled before the rows are counted, and each scroll position is
// clamped before its hits are added. `layer` is up while hits are added, and the drawing passes
// over hits that lack the flag.
void Editor::LayoutPlugBrowser() {
    layer = true;
    const float W = width, H = contentHeight;
    // 56 is the 40 above the panel plus 16 below it, and 462 the panel's unscaled height. A
    // content height of 800 gives 744 / 462, about 1.61; 518 or less gives 1, and the scale stops
    // growing at 1.9.
    const float s = Clampf((H - 56.0f) / 462.0f, 1.0f, 1.9f);
    menuState.pbScale = s;
    const float r = 22.0f * s, bh = 24.0f * s, page = 352.0f * s;
    const float w = std::fmin(W - 16.0f, 600.0f * s);
    const float x = std::fmax(8.0f, (W - w) / 2.0f);
    menuState.pbPanel = Rect{x, 40.0f, w, 462.0f * s};
    const float fw = std::fmin(0.34f * w, 180.0f * s);
    const float lx = x + fw + 20.0f, rx = x + w - 10.0f;
    const float y0 = 40.0f + 64.0f * s;

    AddHit(kMenuRow, Rect{x + 10.0f, 40.0f + 32.0f * s, fw / 2.0f - 2.0f, bh}, -1, cmd::kPbByType,
           "Folders by type (EQ, dynamics, reverb ...)");
    AddHit(kMenuRow, Rect{x + 10.0f + fw / 2.0f + 2.0f, 40.0f + 32.0f * s, fw / 2.0f - 2.0f, bh}, -1,
           cmd::kPbByVendor, "Folders by vendor");
    AddHit(kMenuRow, Rect{lx, 40.0f + 32.0f * s, rx - lx, bh}, -1, cmd::kPbSearch,
           "Type to search: name, maker, kind (several words narrow it down)");

    const std::vector<std::pair<std::string, int>> folders = PbGroups();
    // A search, a rescan or a mode change can remove the chosen folder. Falling back to All has to
    // happen before PbFiltered() below, which would otherwise find no rows for a folder that is no
    // longer listed.
    if (!menuState.pbFolder.empty() && std::none_of(folders.begin(), folders.end(), [&](const auto& f) {
            return f.first == menuState.pbFolder;
        }))
        menuState.pbFolder.clear();
    const int n = (int)folders.size();
    // The list may have become shorter since the last layout. With 20 folders the first one shown
    // is at most 4; with 16 or fewer it is 0.
    menuState.pbFolderFirst = Clampi(menuState.pbFolderFirst, 0, std::max(0, n - kPage));
    const float folderW = n > kPage ? fw - (2.0f + 10.0f * s) : fw;
    // The command carries the position on the page, not in the list, so a press has to add the
    // scroll position again. Positions past the end of the list get no hit.
    for (int i = 0; i < kPage && menuState.pbFolderFirst + i < n; ++i)
        AddHit(kMenuRow, Rect{x + 10.0f, y0 + r * (float)i, folderW, r - 2.0f}, -1, cmd::kPbFolders.At(i),
               "Show this folder");
    // An empty rect stands for no bar; PbBarTo() recognises it by its height of zero.
    menuState.pbFolderBar = n > kPage ? Rect{x + 10.0f + fw - 10.0f * s, y0, 10.0f * s, page - 2.0f} : Rect{};
    if (n > kPage) AddHit(kMenuRow, menuState.pbFolderBar, -1, cmd::kPbFolderBar, "Scroll the folders");

    const int m = (int)PbFiltered().size();
    menuState.pbFirst = Clampi(menuState.pbFirst, 0, std::max(0, m - kPage));
    const float rowW = m > kPage ? rx - lx - (4.0f + 10.0f * s) : rx - lx;
    for (int i = 0; i < kPage && menuState.pbFirst + i < m; ++i)
        AddHit(kMenuRow, Rect{lx, y0 + r * (float)i, rowW, r - 2.0f}, -1, cmd::kPbRows.At(i),
               "Load this plug-in");
    menuState.pbListRect = Rect{lx, y0, rx - lx, page - 2.0f};
    menuState.pbFolderRect = Rect{x + 10.0f, y0, fw, page - 2.0f};
    menuState.pbListBar = m > kPage ? Rect{rx - 10.0f * s, y0, 10.0f * s, page - 2.0f} : Rect{};
    if (m > kPage)
        AddHit(kMenuRow, menuState.pbListBar, -1, cmd::kPbListBar,
               "Scroll the list (the mouse wheel works too)");

    AddHit(kMenuRow, Rect{rx - 84.0f * s, 40.0f + 462.0f * s - 34.0f * s, 84.0f * s, bh}, -1, cmd::kPbRescan,
           "Look for plug-ins again (after installing new ones)");
    layer = false;
}

// `which` uses the numbers of pbBarDrag: 2 for the folders, otherwise the list.
void Editor::PbBarTo(int which, float y) {
    const Rect& bar = which == 2 ? menuState.pbFolderBar : menuState.pbListBar;
    const int count = which == 2 ? (int)PbGroups().size() : (int)PbFiltered().size();
    // Written as a negation so a NaN height is refused as well. The finite test keeps a NaN from
    // reaching lround, and the count test keeps the scroll range above zero.
    if (!(bar.h > 0.0f) || count <= kPage || !std::isfinite(y)) return;
    // The thumb's middle is brought to the pointer, with the same minimum of 24 as in DrawPbBar().
    // For a bar 350 high and 40 rows the thumb is 140 and its range 210; a pointer 175 below the
    // top gives (175 - 70) / 210 = 0.5, so the first row is 12 of at most 24.
    const float c = (float)kPage * bar.h / (float)count;
    const float half = c < 24.0f ? 12.0f : c / 2.0f;
    const float range = bar.h - std::fmax(24.0f, c);
    float t = y - bar.y - half;
    if (range > 1.0f) t /= range;
    const int first = (int)std::lround((float)(count - kPage) * Clampf(t, 0.0f, 1.0f));
    int& current = which == 2 ? menuState.pbFolderFirst : menuState.pbFirst;
    // Many small pointer moves round to the same row; they end here without a new layout.
    if (first == current) return;
    current = first;
    Layout();
}

void Editor::PlugBrowserPress(int id) {
    Instance& target = Target();
    if (cmd::kPbRows.Has(id)) {
        const std::vector<pc::PluginRef> rows = PbFiltered();
        const int k = menuState.pbFirst + cmd::kPbRows.Of(id);
        // The rows are recomputed at the press, so the index is checked against the present list
        // and not against the one laid out.
        if (k < 0 || k >= (int)rows.size()) return;
        const pc::PluginRef chosen = rows[(size_t)k];
        const int slot = menuState.pbSlot;
        // Closed before the load, so the browser is gone whether the load succeeds or fails; the
        // plug-in's window opens only when the load returns an empty error text.
        menuState.pbOpen = false;
        // A failed load keeps its text in the slot, where the slot panel shows it.
        if (target.LoadPluginInto(slot, chosen).empty()) target.OpenPluginWindow(slot);
        Layout();
    } else if (id == cmd::kPbSearch) {
        // The caret is drawn in the first part of each cycle, so starting from zero shows it right
        // after the click.
        menuState.pbCaretTime = 0.0f;
    } else if (id == cmd::kPbRescan) {
        // The chosen folder is kept over a rescan; the layout clears it if it no longer exists.
        menuState.pbList = target.PluginList(true);
        menuState.pbFirst = 0;
        Layout();
    } else if (id == cmd::kPbByType || id == cmd::kPbByVendor) {
        menuState.pbByMaker = id == cmd::kPbByVendor;
        host->SetUiValue("ui.pbmode", menuState.pbByMaker ? "maker" : "type");
        // Categories and vendors are different sets of names, so a folder chosen in one mode has
        // no meaning in the other.
        menuState.pbFolder.clear();
        menuState.pbFirst = menuState.pbFolderFirst = 0;
        Layout();
    } else if (cmd::kPbFolders.Has(id)) {
        const std::vector<std::pair<std::string, int>> folders = PbGroups();
        const int g = menuState.pbFolderFirst + cmd::kPbFolders.Of(id);
        if (g < 0 || g >= (int)folders.size()) return;
        // All is stored as an empty text, which PbFiltered() takes as no folder filter. The list
        // starts at its top again, while the folder column keeps its scroll position.
        menuState.pbFolder = g == 0 ? std::string() : folders[(size_t)g].first;
        menuState.pbFirst = 0;
        Layout();
    }
}

}  // namespace chstrip::ui
