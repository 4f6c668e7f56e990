// Drawing of the plug-in browser from the last layout's hits and the browser state.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/Strip.h"
#include "host/PlugRack.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/menus/MenuKit.h"
#include "ui/menus/PlugBrowser.h"

namespace chstrip::ui {

namespace {

const NVGcolor kHoverFill = nvgRGBA(40, 42, 46, 255);
const NVGcolor kEdge = nvgRGBA(64, 67, 72, 255);

float Centre(const Rect& r) { return r.y + r.h / 2.0f + 0.5f; }

// Shortened to the room as measured in the face at the size, without tracking.
std::string Fit(NVGcontext* vg, const std::string& text, float room, float size) {
    // The face and size have to be set before measuring, because the width call takes neither.
    Font(vg, "Saira", size);
    // The limit of 3 bytes wins over the room: "Comp" becomes "Co." and stays so however narrow
    // the room, so a caller with little or negative room still gets text back.
    return menus::Shortened(text, room, 3,
                            [&](const std::string& t) { return TrackedWidth(vg, t.c_str(), 0.0f); });
}

// Leaves the face and size set in the context, as Fit() does.
float Width(NVGcontext* vg, const std::string& text, float size) {
    Font(vg, "Saira", size);
    return TrackedWidth(vg, text.c_str(), 0.0f);
}

}  // namespace

void Editor::DrawPbBar(NVGcontext* vg, const Rect& bar, int first, int visible, int count, bool active) {
    FillRound(vg, bar, bar.w / 2.0f, nvgRGBA(12, 13, 15, 255));
    // Returns before the division by count - visible below; the empty track has been drawn by
    // then.
    if (visible >= count) return;
    // The inverse of PbBarTo(): with a height of 350, 40 rows and first row 12 the thumb is 140
    // high and starts 210 * 12 / 24 = 105 below the top, its middle at 175.
    const float th = std::fmax(24.0f, (float)visible * bar.h / (float)count);
    const float ty = bar.y + (bar.h - th) * (float)first / (float)(count - visible);
    FillRound(vg, Rect{bar.x + 1.0f, ty, bar.w - 2.0f, th}, (bar.w - 2.0f) / 2.0f,
              active ? col::Cyan(200) : nvgRGBA(120, 124, 132, 255));
}

// Positions come from the last layout's hits and rects, while texts and counts are recomputed
// here. Row and folder indexes are therefore checked against the present lists before use.
void Editor::DrawPlugBrowser(NVGcontext* vg) {
    DarkGround dark;
    const float s = menuState.pbScale;
    const Rect& P = menuState.pbPanel;
    const float fw = menuState.pbFolderRect.w;
    const std::vector<pc::PluginRef> rows = PbFiltered();
    const std::vector<std::pair<std::string, int>> folders = PbGroups();
    const int m = (int)rows.size(), n = (int)folders.size();
    char buf[64];

    MenuPanel(vg, P);
    std::snprintf(buf, sizeof buf, "PLUGIN FOR SLOT %d", menuState.pbSlot + 1);
    const float titleW = Text(vg, P.x + 12.0f, 40.0f + 17.0f * s, buf, 9.0f * s, col::Dim(), 0.18f);
    std::snprintf(buf, sizeof buf, "%d PLUG-INS", m);
    const float countW =
        Text(vg, P.x + P.w - 12.0f, 40.0f + 17.0f * s, buf, 8.5f * s, col::Faint(), 0.14f, 2);
    // The text of a failed load into this slot, between the title and the count.
    const pc::PlugRack::SlotInfo slot = Target().GetStrip().rack.Info(menuState.pbSlot);
    if (!slot.loaded && !slot.error.empty()) {
        // The space left between title and count, with 16 clear on both sides. In a narrow panel
        // it can be small or negative; Fit() still returns a few letters then, so the text is
        // drawn only when more than 40 remains.
        const float left = P.x + 12.0f + titleW + 16.0f;
        const float right = P.x + P.w - 12.0f - countW - 16.0f;
        const std::string e = Fit(vg, slot.error, right - left, 9.0f * s);
        if (right - left > 40.0f)
            Text(vg, (left + right) / 2.0f, 40.0f + 17.0f * s, e.c_str(), 9.0f * s, nvgRGBA(255, 90, 80, 255),
                 0.0f, 1);
    }
    FillRound(vg, Rect{P.x + 6.0f, 40.0f + 60.0f * s, fw + 8.0f, 358.0f * s}, 5.0f, nvgRGBA(18, 19, 22, 255));

    // The index in `hits` is also what `hover` holds, so the loop keeps it beside the hit.
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!h.layer || h.kind != kMenuRow || !cmd::kPlugBrowser.Has(h.index)) continue;
        const int id = h.index;
        const Rect& r = h.r;
        const bool hovered = hover == (int)i;
        const float cy = Centre(r);
        // The order of the tests matters: the first and the last branch test only one end of their
        // id ranges, and the single commands are picked out between them. A new browser command
        // needs its own branch ahead of the folders' one.
        if (id <= cmd::kPbRows.last) {
            const int k = menuState.pbFirst + cmd::kPbRows.Of(id);
            if (k >= m) continue;
            const pc::PluginRef& ref = rows[(size_t)k];
            if (hovered) FillRound(vg, r, 3.0f, kHoverFill);
            Text(vg, r.x + r.w - 6.0f, cy, pb::FormatName(ref.format), 8.0f * s, col::Faint(), 0.1f, 2);
            // The second text shows what the folders do not: the category in vendor mode, the
            // vendor otherwise. A missing category reads "Other", a missing vendor leaves the
            // space to the name.
            std::string second = menuState.pbByMaker ? pb::FolderKey(ref, false) : ref.vendor;
            second = Fit(vg, second, 120.0f * s, 9.0f * s);
            const float secondRight = r.x + r.w - 44.0f * s;
            if (!second.empty()) Text(vg, secondRight, cy, second.c_str(), 9.0f * s, col::Dim(), 0.0f, 2);
            // The name gets what the second text leaves. In a row 390 wide at scale 1 with a
            // second text of 60, that is 346 - 60 - 14 - 8 = 264.
            const float room = secondRight - Width(vg, second, 9.0f * s) - 14.0f - (r.x + 8.0f);
            const std::string name = Fit(vg, ref.name, room, 10.5f * s);
            Text(vg, r.x + 8.0f, cy, name.c_str(), 10.5f * s, hovered ? col::Cyan(255) : col::Title(), 0.02f);
        } else if (id == cmd::kPbSearch) {
            FillRound(vg, r, 4.0f, nvgRGBA(12, 13, 15, 255));
            const Rect in{r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f};
            StrokeRound(vg, in, 4.0f, hovered ? col::Cyan(150) : kEdge);
            // Drawn over the first stroke whether hovered or not, so the field keeps a cyan edge
            // and hovering only makes it stronger.
            StrokeRound(vg, in, 4.0f, col::Cyan(110));
            // Stays zero while the placeholder shows, which puts the caret at the start of the
            // field and not behind the placeholder.
            float textW = 0.0f;
            if (menuState.pbSearch.empty())
                Text(vg, r.x + 9.0f, cy, "TYPE TO SEARCH ...", 10.0f * s, col::Faint(), 0.14f);
            else
                textW = Text(vg, r.x + 9.0f, cy, menuState.pbSearch.c_str(), 10.0f * s, col::Title(), 0.02f);
            // Shown for the first 0.55 of every whole unit of caret time: 2.3 shows it, 2.7 hides
            // it.
            if (std::fmod(menuState.pbCaretTime, 1.0f) < 0.55f) {
                const float cx = r.x + 9.0f + textW + 1.5f;
                Line(vg, cx, r.y + 5.0f * s, cx, r.y + r.h - 5.0f * s, col::Cyan(255), 1.2f);
            }
            if (!menuState.pbSearch.empty())
                Text(vg, r.x + r.w - 9.0f, cy, "ESC CLEARS", 7.5f * s, col::Faint(), 0.12f, 2);
        } else if (id == cmd::kPbListBar) {
            // The 1 here and the 2 for the folders are the values of pbBarDrag, so a held bar
            // stays lit when the pointer slides off it.
            DrawPbBar(vg, r, menuState.pbFirst, 16, m, hovered || menuState.pbBarDrag == 1);
        } else if (id == cmd::kPbFolderBar) {
            DrawPbBar(vg, r, menuState.pbFolderFirst, 16, n, hovered || menuState.pbBarDrag == 2);
        } else if (id == cmd::kPbRescan) {
            MenuButton(vg, r, "RESCAN", false, hovered, true, 10.5f * s);
        } else if (id == cmd::kPbByType || id == cmd::kPbByVendor) {
            // Both sides are booleans, so exactly one of the two buttons is drawn as selected in
            // either mode.
            MenuButton(vg, r, id == cmd::kPbByType ? "TYPE" : "VENDOR",
                       (id == cmd::kPbByVendor) == menuState.pbByMaker, hovered, true, 10.5f * s);
        } else if (id >= cmd::kPbFolders.first) {
            const int g = menuState.pbFolderFirst + cmd::kPbFolders.Of(id);
            if (g >= n) continue;
            // The All entry cannot be compared by name, since choosing it stores an empty text.
            const bool selected =
                g == 0 ? menuState.pbFolder.empty() : folders[(size_t)g].first == menuState.pbFolder;
            if (selected)
                FillRound(vg, r, 3.0f, col::Cyan(40));
            else if (hovered)
                FillRound(vg, r, 3.0f, kHoverFill);
            std::snprintf(buf, sizeof buf, "%d", folders[(size_t)g].second);
            Text(vg, r.x + r.w - 6.0f, cy, buf, 8.5f * s, col::Faint(), 0.04f, 2, "Rajdhani");
            const std::string label =
                g == 0 ? std::string("ALL") : Fit(vg, folders[(size_t)g].first, r.w - 34.0f * s, 10.0f * s);
            // The All entry has no folder icon, so its label starts further left than the others.
            if (g > 0) {
                const NVGcolor ic = selected ? col::Cyan(255) : col::Faint();
                StrokeRound(vg, Rect{r.x + 7.0f, r.y + r.h / 2.0f - 3.5f * s, 10.0f * s, 7.5f * s}, 1.0f, ic);
                FillRound(vg, Rect{r.x + 7.0f, r.y + r.h / 2.0f - 5.0f * s, 4.5f * s, 2.0f * s}, 0.5f, ic);
            }
            const NVGcolor lc = selected ? col::Cyan(255) : hovered ? col::Title() : col::Label();
            Text(vg, g == 0 ? r.x + 8.0f : r.x + 22.0f * s, cy, label.c_str(), 10.0f * s, lc, 0.02f);
        }
    }

    const float lx = menuState.pbListRect.x;
    if (m > 0) {
        // With 40 rows and first row 24 this reads "25 - 40 OF 40"; the minimum keeps a short list
        // of 5 at "1 - 5 OF 5".
        std::snprintf(buf, sizeof buf, "%d - %d OF %d", menuState.pbFirst + 1,
                      std::min(m, menuState.pbFirst + 16), m);
        Text(vg, lx, 40.0f + 462.0f * s - 22.0f * s, buf, 9.0f * s, col::Faint(), 0.08f, 0, "Rajdhani");
    } else {
        // Centred over the list column. An empty installed list is told apart from a search or
        // folder that leaves nothing.
        Text(vg, (P.x + P.w + lx) / 2.0f, 40.0f + 64.0f * s + 30.0f,
             menuState.pbList.empty() ? "NO PLUG-INS FOUND" : "NOTHING MATCHES THE SEARCH", 9.0f * s,
             col::Faint(), 0.16f, 1);
    }
}

}  // namespace chstrip::ui
