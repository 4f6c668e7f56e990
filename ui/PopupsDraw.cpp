// Drawing of the console menu, the sidechain key panel and the EQ settings panel, from the
// rectangles and popup-layer hits their layouts made.
#include "common/Params.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {

namespace {

// Indexed by the row's offset in cmd::kConsole, so the order here must follow those ids and each
// id in the range needs a name.
const char* const kConsoleNames[5] = {"CLEAN", "BRITISH SOLID STATE", "BRITISH CLASSIC", "AMERICAN",
                                      "BRITISH STUDIO"};

// The hit list also holds other targets, so a row counts only if it lies on the popup layer, is a
// menu row and has an id in the wanted range.
bool MenuHit(const Editor::Hit& h, IdRange ids) {
    return h.layer && h.kind == Editor::kMenuRow && ids.Has(h.index);
}

}  // namespace

void Editor::DrawConsoleMenu(NVGcontext* vg) {
    const Rect& r = menuState.consoleMenuRect;
    // A rectangle without a positive width means the menu is closed; the negated test catches NaN
    // too.
    if (!(r.w > 0)) return;
    DarkGround dark;
    MenuPanel(vg, r);
    Text(vg, r.x + 12, r.y + 15, "CONSOLE  -  WHOLE CHANNEL", 9, col::Dim(), 0.18f, 0, "Saira");
    // Outside expert mode the first row is marked as current, whatever Console() would return.
    const int current = expert ? Console() : 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!MenuHit(h, cmd::kConsole)) continue;
        const int k = cmd::kConsole.Of(h.index);
        // hover is an index into hits, which is why the loop counts instead of walking the rows
        // directly.
        FillRound(vg, h.r, 5, hover == (int)i ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
        StrokeRound(vg, {h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 5,
                    k == current ? col::Cyan() : nvgRGBA(64, 67, 72, 255), 1);
        Text(vg, h.r.x + 12, h.r.y + h.r.h / 2 + 0.5f, kConsoleNames[k], 11,
             k == current ? col::Cyan() : col::Text(255), 0.14f, 0, "Saira");
    }
}

void Editor::DrawKeyPanel(NVGcontext* vg) {
    const Rect& r = menuState.keyPanelRect;
    if (!(r.w > 0)) return;
    // Any target other than the gate is drawn as the compressor.
    const int t = menuState.keyPanelTarget == kKeyGate ? kKeyGate : kKeyComp;
    {
        // The block ends this object's life before the knobs below are drawn.
        DarkGround dark;
        MenuPanel(vg, r);
        Text(vg, r.x + 14, r.y + 18,
             t == kKeyGate ? "SIDECHAIN \xC2\xB7 GATE" : "SIDECHAIN \xC2\xB7 COMPRESSOR", 10, col::Dim(),
             0.18f, 0, "Saira");
        const bool external = P(t == kKeyGate ? p::GateScExternal : p::CompScExternal) > 0.5f;
        // The warning needs both: the external source chosen and a strip that reports no
        // sidechain.
        if (external && ShownStrip().NoSidechain())
            Text(vg, r.x + r.w / 2, r.y + 78, "NO INPUT CONNECTED", 8.5f, col::Orange(), 0.1f, 1, "Saira");
        StrokeRound(vg, {r.x + r.w / 2 - 92, r.y + 100, 184, r.h - 110}, 6, nvgRGBA(255, 255, 255, 18), 1);
        for (size_t i = 0; i < hits.size(); ++i) {
            const Hit& h = hits[i];
            // Each target owns two neighbouring ids, internal then external: for t = 1 these are
            // At(2) and At(3).
            if (!MenuHit(h, IdRange{cmd::kKeySource.At(2 * t), cmd::kKeySource.At(2 * t + 1)})) continue;
            const bool ext = h.index == cmd::kKeySource.At(2 * t + 1);
            MenuButton(vg, h.r, ext ? "EXTERNAL" : "INTERNAL", ext == external, hover == (int)i, true, 10.5f);
        }
    }
    for (const KnobPos& k : menuState.keyKnobs) DrawOneKnob(vg, k, menuState.keyKnobs, false);
    // Emptied once ahead of both passes, not between them, so the second pass still finds what the
    // first left there.
    stripState.markBoxes.clear();
    // A knob of radius 21 gets its scale at 26, or at 22.26 in the vintage look.
    const float ring = CurrentLook().vintage ? 1.06f : 52.0f / 42.0f;
    // Every knob gets pass 0 before any gets pass 1.
    for (int pass = 0; pass < 2; ++pass)
        for (const KnobPos& k : menuState.keyKnobs)
            DrawKnobScale(vg, k, KnobOff(k.param), k.radius * ring, pass, &menuState.keyKnobs);
}

void Editor::DrawEqSettings(NVGcontext* vg) {
    const Rect& e = menuState.eqSettingsRect;
    if (!(e.w > 0)) return;
    DarkGround dark;
    MenuPanel(vg, e);
    Text(vg, e.x + 10, e.y + 13, "EQ", 9, col::Dim(), 0.18f, 0, "Saira");
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        // Whatever in this range is not kValuesShown is drawn as the mids row, so the two ids must
        // stay neighbours.
        if (!MenuHit(h, IdRange{cmd::kValuesShown, cmd::kMidTypes})) continue;
        const bool values = h.index == cmd::kValuesShown;
        // Both settings default to "1", so they show ON until something else is stored.
        const bool on = values ? ValuesShown() : host->UiValue("ui.eq.midtypes", "1") == "1";
        Text(vg, e.x + 12, h.r.y + h.r.h / 2 + 0.5f, values ? "VALUES ALWAYS SHOWN" : "MIDS: WIDE / NARROW",
             8.5f, col::Label(), 0.12f, 0, "Saira");
        MenuButton(vg, h.r, on ? "ON" : "OFF", on, hover == (int)i, true, 10.5f);
    }
}

}  // namespace chstrip::ui
