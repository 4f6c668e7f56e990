// Drawing of the ROUTE widget (where the track goes and whether it gets there) and of the open
// route menu. Both read the layout's records and the shared block, never write them.
#include <algorithm>
#include <cstdio>
#include <string>

#include "nanovg.h"
#include "plugin/Instance.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixText.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/menus/MenuKit.h"
#include "ui/menus/Route.h"

namespace chstrip {
namespace ui {

namespace {

// Paints the ROUTE widget and the route menu by comparing what the track asks for with what
// exists. The wish is the instance's stored group name and colour; the facts are the group
// records, buses and strip flags in the shared mix block. The widget reduces this to a name, a
// mark and an outline, while the menu walks the layout's hit records and chooses each row's look
// by its id. There may be no block at all, so each use of it is guarded and both still draw
// without it.
const NVGcolor kEdge = nvgRGBA(64, 67, 72, 255);
// Green stands for a route that is in place, amber for one still waiting, red for a strip flagged
// as unrouted.
const NVGcolor kGreen = nvgRGBA(110, 205, 100, 255);
const NVGcolor kAmber = nvgRGBA(255, 176, 64, 255);
const NVGcolor kRed = nvgRGBA(255, 90, 80, 255);
const NVGcolor kHover = nvgRGBA(40, 42, 46, 255);

// Leaves face and size set in the context. The gap is in pixels, while Text takes a fraction of
// the size: 0.8 here matches 0.1 there at size 8.
float GapWidth(NVGcontext* vg, const char* face, float size, const std::string& t, float gap) {
    Font(vg, face, size);
    return TrackedWidth(vg, t.c_str(), gap);
}

// One row of the menu: dot, label shortened to its room, status ending 8 px inside the row.
void MenuRow(NVGcontext* vg, const Rect& r, NVGcolor dot, const std::string& label, const std::string& status,
             NVGcolor statusColour, bool selected, bool fixedLabel = false) {
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5, selected ? col::Cyan(255) : kEdge, 1);
    Dot(vg, r.x + 11, r.y + r.h / 2, 4, dot, false);
    // Includes a 10 px gap before the status, taken off again when it is placed. With a 240 px row
    // and a 50 px status, sw is 60 and the room 150: the label ends by 172 and the status starts
    // at 182.
    const float sw = GapWidth(vg, "Saira", 8, status, 0.8f) + 10;
    // A group's name is shortened; the row's own words are fitted, never cut.
    const float room = r.w - 30 - sw;
    float size = 10.5f;
    std::string shown = label;
    if (fixedLabel)
        size = FitSizeExactly(vg, label.c_str(), size, 0.08f, room);
    else
        shown = menus::Shortened(
            label, room, 2, [&](const std::string& t) { return GapWidth(vg, "Saira", 10.5f, t, 0.84f); });
    const float cy = r.y + r.h / 2 + 0.5f;
    Text(vg, r.x + 22, cy, shown.c_str(), size, selected ? col::Cyan(255) : col::Text(255), 0.08f);
    Text(vg, r.x + r.w - 8 - (sw - 10), cy, status.c_str(), 8, statusColour, 0.1f);
}

}  // namespace

// With a group set, an unrouted strip outranks a waiting group. Without one the track goes to the
// master bus if there is one, else it is shown as DAW.
void Editor::DrawRoute(NVGcontext* vg) {
    const Rect& R = stripState.routeRect;
    // An empty rectangle means the widget has no place in this layout; nothing is drawn, not even
    // the caption.
    if (!(R.w > 0 && R.h > 0)) return;
    // The caption sits on the plate, not on the widget: it takes the plate's ink.
    Text(vg, R.x + 6, R.y - 6, "ROUTE", 8, col::OnPlate(col::Label()), 0.16f);
    DarkGround dark;
    Instance& inst = Target();
    const std::string g = inst.InstValue("ui.mix.group", "");
    const int slot = inst.MixSlot();
    const mix::Block* b = mix::Get();
    // The slot is checked at both ends before it is used as an index, since an instance may have
    // no strip.
    const bool unrouted = b && slot >= 0 && slot < mix::kStrips && b->strips[slot].unrouted.load() != 0;
    const float x = R.x, y = R.y, w = R.w, h = R.h, cy = y + h / 2;

    // State: name, dot, mark, outline (dashed while waiting), name colour.
    std::string name = g, mark;
    NVGcolor dot = col::Faint(), outline = kEdge, nameColour = col::Text(255);
    bool dashed = false;
    if (!g.empty()) {
        const int k = b ? b->FindGroup(g) : -1;
        // The shared record's colour wins; the instance's own copy serves until a record with this
        // name is found.
        dot = col::Hex(k >= 0 ? route::RecordColour(*b, k)
                              : mix::ParseHex(inst.InstValue("ui.mix.gcol", "0")) & 0xFFFFFFu);
        if (unrouted) {
            mark = "!";
            outline = nameColour = kRed;
        } else if (k < 0 || b->GroupBus(k + 1) < 0) {
            // Reached when no record has the name or no bus serves it. Records count from 0 but
            // GroupBus from 1, so record 0 is asked for as 1. The test of k comes first because it
            // also covers a missing block.
            mark = "WAIT";
            outline = kAmber;
            dashed = true;
        }
    } else if (const int master = b ? b->MasterBus() : -1; master >= 0) {
        name = "MASTER";
        const uint32_t mc = b->buses[master].colour.load();
        // A colour word of 0 means that the bus has none, and the dot falls back to green.
        dot = mc == 0 ? kGreen : col::Hex(mc & 0xFFFFFFu);
    } else {
        name = "DAW";
        nameColour = col::Dim();
    }

    const bool hovered = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kRouteButton;
    FillRound(vg, R, 5, hovered || menuState.routeMenuOpen ? kHover : nvgRGBA(14, 15, 17, 235));
    // The open menu turns a solid outline cyan; a waiting widget keeps its amber dashes even then.
    if (!dashed) {
        StrokeRound(vg, Rect{x + 0.5f, y + 0.5f, w - 1, h - 1}, 5,
                    menuState.routeMenuOpen ? col::Cyan(255) : outline, 1);
    } else {
        // Dashes of 4 px with gaps of 4, the last one cut at the corner: with x 0 and w 90 the
        // dash starting at 84 ends at 86, not 88.
        for (float d = x + 4; d < x + w - 4; d += 8) {
            const float e = std::min(d + 4, x + w - 4);
            Line(vg, d, y + 0.5f, e, y + 0.5f, kAmber, 1);
            Line(vg, d, y + h - 0.5f, e, y + h - 0.5f, kAmber, 1);
        }
        Line(vg, x + 0.5f, y + 4, x + 0.5f, y + h - 4, kAmber, 1);
        Line(vg, x + w - 0.5f, y + 4, x + w - 0.5f, y + h - 4, kAmber, 1);
    }

    Dot(vg, x + 10, cy, 3.5f, dot, false);
    const float c = x + w - 9;
    Line(vg, c - 3, cy - 1.5f, c, cy + 1.5f, col::Label(), 1.2f);
    Line(vg, c, cy + 1.5f, c + 3, cy - 1.5f, col::Label(), 1.2f);

    // Right limit for the text, moved left by each item placed. With w 120 it starts at 103 from
    // the left edge; a 20 px mark takes it to 78, which leaves 60 px for the name.
    float r = c - 8;
    if (!mark.empty()) {
        const float e = GapWidth(vg, "Saira", 8, mark, 0.8f);
        Text(vg, r - e, cy + 0.5f, mark.c_str(), 8, outline, 0.1f);
        r = r - 5 - e;
    }
    // A group's name is shortened to the room; MASTER and DAW are fitted to it instead.
    float size = 10;
    // Tests the stored group, not the shown name, so a group that happens to be called MASTER is
    // still shortened like other groups.
    if (g.empty())
        size = FitSizeExactly(vg, name.c_str(), size, 0.08f, r - (x + 18));
    else
        name = menus::Shortened(name, r - (x + 18), 2,
                                [&](const std::string& t) { return GapWidth(vg, "Saira", 10, t, 0.8f); });
    Text(vg, x + 18, cy + 0.5f, name.c_str(), size, nameColour, 0.08f);
}

void Editor::DrawRouteMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& m = menuState.routeMenuRect;
    MenuPanel(vg, m);
    Text(vg, m.x + 12, m.y + 16, "WHERE THIS TRACK GOES", 9, col::Dim(), 0.18f);

    Instance& inst = Target();
    const std::string g = inst.InstValue("ui.mix.group", "");
    const mix::Block* b = mix::Get();
    // Counts the group records in use, which picks the colour suggested for the next group.
    int usedRecords = 0;
    if (b)
        for (int i = 0; i < mix::kGroups; ++i) usedRecords += b->groups[i].used.load() != 0;
    // The colour whose swatch gets the ring. Without a group it is the user's pick, or else the
    // palette entry after those in use: with three records, entry 3.
    uint32_t current;
    if (!g.empty())
        current = mix::ParseHex(inst.InstValue("ui.mix.gcol", "0")) & 0xFFFFFFu;
    else
        current = mix::PaletteColour(menuState.routePick >= 0 ? menuState.routePick : usedRecords);

    bool groupsCaption = false, swatchCaption = false;
    for (size_t n = 0; n < hits.size(); ++n) {
        const Hit& h = hits[n];
        // Preset rows are menu records too, so the id must also lie in the route range.
        if (!h.layer || h.kind != kMenuRow || !cmd::kRoute.Has(h.index)) continue;
        const int id = h.index;
        const bool hovered = hover == (int)n;
        const Rect& r = h.r;
        // Swatches get no background here because they are filled with their own colour. This test
        // and the chain below rely on the ids rising in the order no group, groups, new and
        // rename, swatches.
        if (id < cmd::kRouteSwatches.first) FillRound(vg, r, 5, hovered ? kHover : nvgRGBA(26, 28, 31, 255));
        if (id == cmd::kRouteNone) {
            const bool master = b && b->MasterBus() >= 0;
            MenuRow(vg, r, kGreen, "MASTER (NO GROUP)", master ? "FOUND" : "NOT LOADED",
                    master ? kGreen : col::Faint(), g.empty(), true);
        } else if (id <= cmd::kRouteGroups.last) {
            if (!groupsCaption) {
                // Placed relative to the first group row, so the caption follows the layout and is
                // left out when there are no such rows.
                Text(vg, m.x + 12, r.y - 10, "GROUPS", 9, col::Dim(), 0.18f);
                groupsCaption = true;
            }
            const size_t k = (size_t)cmd::kRouteGroups.Of(id);
            // A list entry or the block may be gone since the layout; the row then keeps only its
            // background.
            if (k >= menuState.routeGroups.size() || !b) continue;
            // Rows map to record indexes through this list, so row number and record number can
            // differ.
            const int i = menuState.routeGroups[k];
            const std::string name = b->GroupName(i);
            const bool active = b->GroupBus(i + 1) >= 0;
            char status[48];
            // Number of strips in the group and its state, such as "3  ACTIVE". The group is again
            // counted from 1.
            std::snprintf(status, sizeof status, "%d  %s", (int)b->Strips(i + 1).size(),
                          active ? "ACTIVE" : "WAITING");
            // Selection goes by name, since the instance stores the group's name and not a record
            // index.
            MenuRow(vg, r, col::Hex(route::RecordColour(*b, i)), name, status, active ? kGreen : kAmber,
                    name == g);
        } else if (id < cmd::kRouteSwatches.first) {
            StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5, kEdge, 1);
            Text(vg, r.x + 10, r.y + r.h / 2 + 0.5f,
                 id == cmd::kRouteNew ? "+ NEW GROUP ..." : "RENAME GROUP ...", 10,
                 id == cmd::kRouteNew ? col::Orange() : col::Label(), 0.1f);
        } else {
            const int i = cmd::kRouteSwatches.Of(id);
            if (!swatchCaption) {
                Text(vg, m.x + 12, r.y - 9, g.empty() ? "COLOUR FOR A NEW GROUP" : "COLOUR OF THE GROUP", 9,
                     col::Dim(), 0.18f);
                swatchCaption = true;
            }
            const uint32_t c = mix::PaletteColour(i);
            FillRound(vg, r, 4, col::Hex(c));
            // Compares colours, not indexes, so a group whose colour is not in the palette has no
            // ringed swatch.
            if (c == current)
                StrokeRound(vg, Rect{r.x - 2.5f, r.y - 2.5f, r.w + 5, r.h + 5}, 5,
                            nvgRGBA(235, 238, 242, 255), 2);
            else if (hovered)
                StrokeRound(vg, Rect{r.x - 2, r.y - 2, r.w + 4, r.h + 4}, 5, nvgRGBA(235, 238, 242, 120), 1);
        }
    }
    // Stands in the place of the missing group rows.
    if (menuState.routeGroups.empty())
        Text(vg, m.x + 12, m.y + 93, "none yet: + NEW GROUP makes one", 9, col::Faint(), 0.04f);
}

}  // namespace ui
}  // namespace chstrip
