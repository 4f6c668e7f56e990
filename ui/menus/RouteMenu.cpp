// The route menu's model: the track's destination values, its layout and hit areas, and its
// commands with the two text-entry completions that create and rename group records.
#include <algorithm>
#include <mutex>

#include "plugin/Instance.h"
#include "plugin/Session.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/MixText.h"
#include "ui/Editor.h"
#include "ui/menus/Route.h"

namespace chstrip {
namespace ui {

namespace route {

// Turns group records from the shared mix block into a popup of rows and swatches, and turns a
// press on one into the two instance values that hold a track's group name and colour.
// LayoutRouteMenu must run first: it stores the group list and menu rectangle that RoutePress
// reads back. Naming is asynchronous: RoutePress opens a text entry and returns, and RouteNewGroup
// or RouteRename finishes the job later, after checking that the instance still exists. An empty
// name means no group and is stored with colour "0".
void Set(Instance& inst, const std::string& name, uint32_t colour) {
    inst.SetInstValue("ui.mix.group", name);
    inst.SetInstValue("ui.mix.gcol", name.empty() ? std::string("0") : mix::FormatHex6(colour & 0xFFFFFFu));
}

// Reads up to the first NUL, drops tabs and line breaks, raises a-z to capitals and trims spaces
// at both ends, so " lead vox " becomes "LEAD VOX". The length limit leaves one byte of kNameBytes
// free. Text made only of spaces comes back empty, which both completions treat as a cancel.
std::string CleanName(const std::string& typed) {
    std::string s;
    s.reserve(typed.size());
    for (char c : typed) {
        if (c == '\0') break;
        if (c == '\t' || c == '\n' || c == '\r') continue;
        s.push_back(c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const size_t start = s.find_first_not_of(' ');
    s.erase(0, start == std::string::npos ? s.size() : start);
    if (s.size() > (size_t)mix::kNameBytes - 1) s.resize((size_t)mix::kNameBytes - 1);
    return s;
}

// An index outside the table gives mid grey instead of reading past the records.
uint32_t RecordColour(const mix::Block& b, int index) {
    if (index < 0 || index >= mix::kGroups) return 0x808080u;
    return b.groups[index].colour.load() & 0xFFFFFFu;
}

}  // namespace route

namespace {

const char* const kSwatchTipGroup = "The colour of this group (all its tracks and its bus)";
const char* const kSwatchTipNew = "The colour for the new group: pick it, then + NEW GROUP";

// An editor rect (content coordinates) as the window rect a text entry needs.
Rect ToWindow(const Rect& r, float zoom) {
    return Rect{r.x * zoom, (r.y + 100.0f) * zoom, r.w * zoom, r.h * zoom};
}

// Counts 0 without a block. RouteNewGroup uses the result as a palette index, so with three groups
// in use the next one gets palette entry 3.
int UsedCount(const mix::Block* b) {
    int n = 0;
    if (b)
        for (int i = 0; i < mix::kGroups; ++i) n += b->groups[i].used.load() != 0;
    return n;
}

}  // namespace

void Editor::LayoutRouteMenu() {
    // The previous flag is put back at the end, so a caller that is already building a layer keeps
    // its state.
    const bool wasLayer = layer;
    layer = true;
    menuState.routeGroups.clear();
    const mix::Block* b = mix::Get();
    if (b)
        for (int i = 0; i < mix::kGroups; ++i)
            if (b->groups[i].used.load(std::memory_order_acquire) != 0) menuState.routeGroups.push_back(i);
    const int n = (int)menuState.routeGroups.size();
    const bool hasGroup = !Target().InstValue("ui.mix.group", "").empty();

    // The group list keeps the height of one row even when it is empty. No groups and no current
    // group give 257 px; three groups with the rename row give 335 px.
    const float t = 26.0f * (float)std::max(n, 1) + 86 + 12 + (hasGroup ? 52.0f : 26.0f) + 22 + 68 + 7 + 10;
    const Rect& R = stripState.routeRect;
    float x = R.x + R.w + 8;
    // Opens to the right of the route field, or to its left when 250 px plus a 6 px margin do not
    // fit. In a 1000 px window with the field at 800 and 60 wide, 868 would overrun, so x becomes
    // 542.
    if (x + 250 > width - 6) x = R.x - 258;
    x = x < 6 ? 6.0f : std::min(x, std::max(6.0f, width - 256));
    float y = R.y + R.h - t;
    y = y < 6 ? 6.0f : std::min(y, std::max(6.0f, contentHeight - t - 6));
    menuState.routeMenuRect = Rect{x, y, 250, t};

    auto row = [&](float ry, int id, const char* tip) {
        AddHit(kMenuRow, Rect{x + 8, ry, 234, 22}, -1, id, tip);
    };
    row(y + 30, cmd::kRouteNone, "No group: the track counts straight to the MASTER");
    // The id carries the position k in routeGroups, not the record index; RoutePress has to
    // translate it through the same list.
    for (int k = 0; k < n; ++k)
        row(y + 82 + 26.0f * (float)k, cmd::kRouteGroups.At(k), "Send this track to that group");
    const float bottom = y + 82 + 26.0f * (float)std::max(n, 1);
    row(bottom + 12, cmd::kRouteNew,
        "Make a new group (name and colour); it waits until a strip in GROUP mode takes it");
    float next = bottom + 38;
    if (hasGroup) {
        row(next, cmd::kRouteRename, "Rename this group (all its tracks and its bus follow)");
        next += 26;
    }
    for (int i = 0; i < 10; ++i)
        AddHit(kMenuRow, Rect{x + 26 + 41.0f * (float)(i % 5), next + 22 + 41.0f * (float)(i / 5), 34, 34},
               -1, cmd::kRouteSwatches.At(i), hasGroup ? kSwatchTipGroup : kSwatchTipNew);
    layer = wasLayer;
}

void Editor::RoutePress(int id) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    Instance& inst = Target();
    // The completions run after this call has returned and released the lock, so they keep the
    // address and let RouteAlive check it before use.
    Instance* const target = &inst;
    const std::string g = inst.InstValue("ui.mix.group", "");
    mix::Block* b = mix::Get();
    const Rect& m = menuState.routeMenuRect;
    const Rect entry = ToWindow(Rect{m.x + 8, m.y + 30, 250 - 16, 22}, zoom);

    if (id == cmd::kRouteNone) {
        route::Set(inst, std::string(), 0);
        menuState.routeMenuOpen = false;
    } else if (cmd::kRouteGroups.Has(id)) {
        const size_t k = (size_t)cmd::kRouteGroups.Of(id);
        // A position past the stored list, or a missing block, changes nothing, but the menu still
        // closes.
        if (k < menuState.routeGroups.size() && b) {
            const int i = menuState.routeGroups[k];
            route::Set(inst, b->GroupName(i), route::RecordColour(*b, i));
        }
        menuState.routeMenuOpen = false;
    } else if (id == cmd::kRouteNew) {
        host->TextEntry(entry, std::string(),
                        [this, target](const std::string& t) { RouteNewGroup(target, t); });
        return;
    } else if (id == cmd::kRouteRename) {
        if (!g.empty()) {
            host->TextEntry(entry, g, [this, target, g](const std::string& t) { RouteRename(target, g, t); });
            return;
        }
    } else if (cmd::kRouteSwatches.Has(id)) {
        const int i = cmd::kRouteSwatches.Of(id);
        const uint32_t c = mix::PaletteColour(i);
        // With a group, the swatch recolours its record and this track's value. Without one it is
        // only remembered in routePick for the next new group, and the menu stays open.
        if (!g.empty()) {
            const int k = b ? b->FindGroup(g) : -1;
            if (k >= 0 && k < mix::kGroups) mix::RecolourGroup(b, k, c);
            route::Set(inst, g, c);
            menuState.routeMenuOpen = false;
        } else {
            menuState.routePick = i;
        }
    }
    Layout();
}

// Must come before any use of an instance pointer that was kept across a text entry.
bool Editor::RouteAlive(Instance* inst) {
    return inst == static_cast<Instance*>(host) || inst == host->Self() || InRegistry(inst);
}

void Editor::RouteNewGroup(Instance* inst, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    const std::string name = route::CleanName(text);
    // The instance may have gone while the entry was open: then nothing is touched.
    if (name.empty() || !RouteAlive(inst)) return;
    mix::Block* b = mix::Get();
    // A name that already exists keeps its recorded colour, so typing it joins that group and
    // ignores the picked swatch.
    const int k = b ? b->FindGroup(name) : -1;
    uint32_t c;
    if (k >= 0)
        c = route::RecordColour(*b, k);
    else
        c = mix::PaletteColour(menuState.routePick >= 0 ? menuState.routePick : UsedCount(b));
    // Takes the lock and looks for the name again, so two editors leave one record.
    if (b) mix::CreateGroup(b, name, true, c);
    route::Set(*inst, name, c);
    menuState.routePick = -1;
    Layout();
}

void Editor::RouteRename(Instance* inst, const std::string& old, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    const std::string name = route::CleanName(text);
    if (name.empty() || name == old || !RouteAlive(inst)) return;
    mix::Block* b = mix::Get();
    if (!b) return;
    const int a = b->FindGroup(old);
    // Renaming stops if the old group has gone meanwhile or the new name is taken, so two groups
    // are never merged here.
    if (a < 0 || b->FindGroup(name) >= 0) return;
    mix::RenameGroup(b, a, name);
    route::Set(*inst, name, route::RecordColour(*b, a));
    menuState.routeMenuOpen = false;
    Layout();
}

}  // namespace ui
}  // namespace chstrip
