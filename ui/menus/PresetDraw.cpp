// Drawing of the preset system: the header's preset button and the open preset menu. Both read
// the layout's records and the loaded preset's name only.
#include <string>

#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/MenuKit.h"
#include "ui/menus/UserPresets.h"

namespace chstrip {
namespace ui {

namespace {

// Paints the preset button in the header and the open preset panel from what the layout left
// behind: the records in hits and the rectangles, search text and note in menuState. The panel
// walks hits and turns the command id of each menu record into a row, so a row is drawn where a
// click on it lands. Loaded state comes from two host values, the preset's name and whether it is
// a user preset. Nothing is stored here, so a change to the list, the search or the note shows
// correctly only after a new layout.
const NVGcolor kEdge = nvgRGBA(64, 67, 72, 255);

// Draws one open path through three points, which gives the menu its chevrons. Cap and join go
// back to butt and miter at the end because nanovg keeps them as state, and later strokes would
// otherwise get round ends.
void Stroke2(NVGcontext* vg, float x1, float y1, float x2, float y2, float x3, float y3, NVGcolor c,
             float w) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x1, y1);
    nvgLineTo(vg, x2, y2);
    nvgLineTo(vg, x3, y3);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, w);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_MITER);
}

}  // namespace

// The right edge stays fixed while the width follows the view: with width 1000 the button starts
// at 404 or 564 and ends at 594 both times. LayoutPresetMenu repeats these two formulas to place
// the panel, so change them together.
void Editor::DrawPresetButton(NVGcontext* vg) {
    const float b = graphView ? 190.0f : 30.0f;
    const float x0 = width - 406.0f - b;
    // hover is an index into hits; the range is tested first so that a negative or outdated index
    // reads no record.
    const bool hovered = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kPresetButton;
    FillRound(vg, {x0, 41.5f, b, 23.0f}, 5.0f,
              menuState.presetMenuOpen ? col::CyanDeep()
              : hovered                ? nvgRGBA(40, 42, 46, 255)
                                       : nvgRGBA(26, 28, 31, 255));
    StrokeRound(vg, {x0 + 0.5f, 42.0f, b - 1.0f, 22.0f}, 5.0f, kEdge, 1.0f);
    const NVGcolor icon = menuState.presetMenuOpen ? col::Cyan(255) : col::Label();
    for (float y : {49.0f, 53.0f, 57.0f}) Line(vg, x0 + 9.0f, y, x0 + 21.0f, y, icon, 1.4f);
    // The 30 px form has room for the three bars only; name and chevron need the 190 px form.
    if (!(b > 60.0f)) return;
    std::string label = host->UiValue("preset.name", "");
    if (label.empty()) label = "PRESETS";
    Font(vg, "Saira", 10.0f);
    // The label gets 190 - 44 = 146 px: it starts 28 px in and so ends at 174, just before the
    // chevron at 176.5. The tracking of 0.8 px is the 0.08 passed to Text times the size of 10.
    label = menus::Shortened(label, b - 44.0f, 2,
                             [&](const std::string& t) { return TrackedWidth(vg, t.c_str(), 0.8f); });
    Text(vg, x0 + 28.0f, 53.5f, label.c_str(), 10.0f, col::Title(), 0.08f);
    const float m = x0 + b - 10.0f;
    Stroke2(vg, m - 3.5f, 51.5f, m, 55.0f, m + 3.5f, 51.5f, icon, 1.3f);
}

void Editor::DrawPresetMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& pm = menuState.presetMenuRect;
    const Rect& s = menuState.presetSearchRect;
    const std::string name = host->UiValue("preset.name", "");
    const bool user = PresetIsUser();
    // A user preset gives -1, so no heading lights up even if its name equals that of a factory
    // preset.
    const int loadedCategory = user ? -1 : presets::CategoryOf(name);
    const bool searching = !menuState.presetSearch.empty();
    const auto& factory = presets::FactoryPresets();

    // The id alone is not enough: hits also holds records of other kinds, so layer and kind must
    // match as well.
    auto hoveredId = [&](int id) {
        return hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].layer &&
               hits[(size_t)hover].kind == kMenuRow && hits[(size_t)hover].index == id;
    };

    MenuPanel(vg, pm);

    // Search field
    FillRound(vg, s, 5.0f, nvgRGBA(14, 15, 18, 255));
    StrokeRound(vg, {s.x + 0.5f, s.y + 0.5f, s.w - 1.0f, s.h - 1.0f}, 5.0f,
                searching                       ? col::Cyan(255)
                : hoveredId(cmd::kPresetSearch) ? col::Label()
                                                : kEdge,
                1.0f);
    const NVGcolor glass = searching ? col::Cyan(255) : col::Dim();
    const float my = s.y + s.h / 2.0f;
    nvgBeginPath(vg);
    nvgCircle(vg, s.x + 12.0f, my - 1.0f, 4.5f);
    nvgStrokeColor(vg, glass);
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
    Line(vg, s.x + 15.5f, my + 2.5f, s.x + 19.0f, my + 6.0f, glass, 1.4f);
    if (searching) {
        Text(vg, s.x + 26.0f, my + 0.5f, menuState.presetSearch.c_str(), 11.0f, col::Text(255), 0.04f);
        // The centre of the cross, 12 px from the edge, is the centre of the 24 px clear area that
        // LayoutPresetMenu adds.
        const float cx = s.x + s.w - 12.0f;
        const NVGcolor cross = hoveredId(cmd::kPresetClear) ? col::Text(255) : col::Dim();
        Line(vg, cx - 3.5f, my - 3.5f, cx + 3.5f, my + 3.5f, cross, 1.4f);
        Line(vg, cx - 3.5f, my + 3.5f, cx + 3.5f, my - 3.5f, cross, 1.4f);
    } else {
        Text(vg, s.x + 26.0f, my + 0.5f, "SEARCH", 10.0f, col::Faint(), 0.14f);
    }

    Text(vg, pm.x + 10.0f, pm.y + 48.0f, searching ? "FACTORY: FOUND" : "FACTORY", 9.0f, col::Dim(), 0.18f);

    // These note whether a row of each sort was drawn, which decides on the placeholder texts
    // after the loop.
    bool factoryRow = false, userRow = false;
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        // Search and clear records pass this test too, but no branch below takes their ids, as the
        // field is already drawn.
        if (!h.layer || h.kind != kMenuRow) continue;
        const int id = h.index;
        const bool hovered = hover == (int)i;
        const Rect& r = h.r;
        // At(size) is one past the last preset, so an id in the reserved range without a preset
        // behind it is not used as an index.
        if (id >= cmd::kFactoryRows.first && id < cmd::kFactoryRows.At((int)factory.size())) {
            factoryRow = true;
            const char* fname = factory[(size_t)cmd::kFactoryRows.Of(id)].name;
            MenuButton(vg, r, fname, !user && name == fname, hovered, true, 10.5f);
        } else if (id >= cmd::kCategoryRows.first &&
                   id < cmd::kCategoryRows.At((int)presets::Categories().size())) {
            const int c = cmd::kCategoryRows.Of(id);
            FillRound(vg, r, 4.0f, hovered ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(0, 0, 0, 40));
            const float cy = r.y + r.h / 2.0f;
            Text(vg, r.x + 10.0f, cy + 0.5f, presets::Categories()[(size_t)c].c_str(), 9.5f,
                 c == loadedCategory ? col::Cyan(255) : col::Label(), 0.16f);
            const float cx = r.x + r.w - 12.0f;
            const NVGcolor chev = c == menuState.presetOpenCategory ? col::Cyan(255) : col::Dim();
            // The open group's chevron points down, a closed one's to the right.
            if (c == menuState.presetOpenCategory)
                Stroke2(vg, cx - 3.5f, cy - 1.5f, cx, cy + 2.0f, cx + 3.5f, cy - 1.5f, chev, 1.3f);
            else
                Stroke2(vg, cx - 1.5f, cy - 3.5f, cx + 2.0f, cy, cx - 1.5f, cy + 3.5f, chev, 1.3f);
        } else if (cmd::kUserRows.Has(id)) {
            const int j = cmd::kUserRows.Of(id);
            // The id range can be larger than the list, so an id without an entry is skipped.
            if (j >= (int)menuState.userPresets.size()) continue;
            const std::string& full = menuState.userPresets[(size_t)j];
            Font(vg, "Saira", 10.0f);
            const std::string label = menus::Shortened(full, r.w - 14.0f, 2, [&](const std::string& t) {
                return TrackedWidth(vg, t.c_str(), 0.6f);
            });
            // The full name is compared, not the shortened label, so cutting a long name does not
            // lose its highlight.
            MenuButton(vg, r, label.c_str(), user && presets::StandsFor(full, name), hovered, true, 10.5f);
            userRow = true;
        } else if (id == cmd::kPresetSave) {
            MenuButton(vg, r, "SAVE AS ...", false, hovered, true, 10.5f);
        } else if (id == cmd::kPresetDelete) {
            // Passes the condition PresetPress tests before it deletes: a user preset is loaded
            // and has a name.
            MenuButton(vg, r, "DELETE", false, hovered, user && !name.empty(), 10.5f);
        } else if (id == cmd::kPresetFolder) {
            MenuButton(vg, r, "FOLDER", false, hovered, true, 10.5f);
        }
    }
    // 73 px below the panel's top of 4 is 77, the middle of the first row slot (66 to 88), which
    // the layout keeps free for this text.
    if (searching && !factoryRow)
        Text(vg, pm.x + 10.0f, pm.y + 73.0f, "nothing found", 9.0f, col::Faint(), 0.04f);

    // The height of this header depends on how many factory rows came before it, so the layout
    // supplies it.
    Text(vg, pm.x + 10.0f, menuState.presetUserHeaderY, "YOUR PRESETS", 9.0f, col::Dim(), 0.18f);
    if (!userRow) {
        const char* none = searching ? "nothing found" : "none yet: SAVE AS ... keeps the current setting";
        Text(vg, pm.x + 10.0f, menuState.presetUserHeaderY + 26.0f, none,
             FitSize(vg, none, 9.0f, 0.04f, pm.w - 20.0f), col::Faint(), 0.04f);
    }
    // The layout makes the panel one row taller while a note is set; the text uses that space
    // above the rule and the buttons.
    if (!menuState.presetNote.empty()) {
        const float w = pm.w - 20.0f;
        Font(vg, "Saira", 9.5f);
        const std::string note = menus::Shortened(menuState.presetNote, w, 2, [&](const std::string& t) {
            return TrackedWidth(vg, t.c_str(), 0.4f);
        });
        Text(vg, pm.x + 10.0f, pm.y + pm.h - 57.0f, note.c_str(), 9.5f, col::Orange(), 0.04f);
    }
    Line(vg, pm.x + 10.0f, pm.y + pm.h - 44.0f, pm.x + pm.w - 10.0f, pm.y + pm.h - 44.0f, kEdge, 1.0f);
}

}  // namespace ui
}  // namespace chstrip
