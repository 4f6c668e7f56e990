// The header band: its hits, the title, mode and console selectors, the track name, the view
// toggle, size, expert and settings buttons, and the tool row (undo, slots, copy, paste).
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Identity.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/Vintage.h"

namespace chstrip::ui {
namespace {

// Places the click areas of the header band and paints the band. LayoutHeader stores y values 100
// lower than the picture, and Down adds the 100 back before drawing. DrawHeaderContent paints from
// back to front and hands the selectors and the tool row to their own methods; an emptied mode or
// console rect makes it skip that control. Size buttons and the tool row are drawn by walking the
// hit list, so they appear just where layout registered them. The title width flows the other way:
// drawing measures it and the next layout reads it for the About area.
const NVGcolor kBoxHover = nvgRGB(40, 42, 46);
const NVGcolor kBox = nvgRGB(26, 28, 31);
const NVGcolor kEdge = nvgRGB(64, 67, 72);

// A hit at y = -92 is painted at y = 8.
Rect Down(const Rect& r) { return Rect{r.x, r.y + 100, r.w, r.h}; }
Rect Inset(const Rect& r) { return Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}; }

void Chevron(NVGcontext* vg, float x, float y) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x - 3, y - 1.5f);
    nvgLineTo(vg, x, y + 1.5f);
    nvgLineTo(vg, x + 3, y - 1.5f);
    nvgStrokeWidth(vg, 1.2f);
    nvgStrokeColor(vg, col::Label());
    nvgStroke(vg);
}

// Holds for plates 2, 3 and 6, and only in the vintage look. DrawToolRow then fills its buttons at
// alpha 200 instead of 72.
bool LightPlate() {
    const Look& l = CurrentLook();
    return l.vintage && (l.plate == 2 || l.plate == 3 || l.plate == 6);
}

// Reads c as 0xRRGGBB; the casts drop higher bits. Alpha is clamped before it is scaled, since a
// value above 1 would wrap around in the byte: 1.2 would become 306, then 50.
NVGcolor Rgb(uint32_t c, float alpha = 1.0f) {
    return nvgRGBA((unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c,
                   (unsigned char)std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

// Sixteen steps of 22.5 degrees alternate between radius 7 and 5.18, which makes eight teeth. Each
// step adds both ends of its arc at one radius, and the line to the next step forms the flank.
void Gear(NVGcontext* vg, float cx, float cy, NVGcolor colour) {
    nvgBeginPath(vg);
    const float step = 22.5f * NVG_PI / 180.0f;
    for (int i = 0; i < 16; ++i) {
        const float r = i % 2 == 0 ? 7.0f : 5.18f;
        const float a0 = i * step, a1 = (i + 1) * step;
        if (i == 0)
            nvgMoveTo(vg, cx + r * std::cos(a0), cy + r * std::sin(a0));
        else
            nvgLineTo(vg, cx + r * std::cos(a0), cy + r * std::sin(a0));
        nvgLineTo(vg, cx + r * std::cos(a1), cy + r * std::sin(a1));
    }
    nvgClosePath(vg);
    nvgCircle(vg, cx, cy, 2.52f);
    // NanoVG fills shapes as solid by default, so the circle just added has to be marked as a hole
    // or the hub would be painted over.
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

}  // namespace

// Has to run before any layout that adds knobs or fields, LayoutFader included, because it empties
// those lists. The view, preset, slot and mode buttons count back from the right edge, so they
// keep their place there as the window widens.
void Editor::LayoutHeader() {
    knobs.clear();
    fields.clear();
    blankPlates.clear();
    // A module that gets no place in this layout must not keep the rect of an earlier one.
    for (Rect& r : modRect) r = Rect{};
    for (int s = 0; s < 2; ++s)
        stripState.plugMatchRect[s] = stripState.plugLedRect[s] = stripState.plugRowRect[s] = Rect{};
    const float W = width;
    const float g = graphView ? 190.0f : 30.0f;
    AddHit(kViewButton, Rect{W - 397, -58.5f, 31, 23}, -1, kStripViewButton, "Strip view");
    AddHit(kViewButton, Rect{W - 364, -58.5f, 31, 23}, -1, kGraphViewButton,
           "Graph view: curves, analyzer and level history");
    AddHit(kPresetButton, Rect{W - 406 - g, -58.5f, g, 23}, -1, 0, "Presets: load, save your own");
    AddHit(kExpertButton, Rect{W - 120, -92, 74, 21}, p::ExpertMode, 0, "Simple / Expert mode");
    AddHit(kGearButton, Rect{W - 38, -94, 26, 25}, -1, 0, "Settings");
    // The index is the step, and its sign also tells the drawing code whether to add the upright
    // bar of the plus.
    AddHit(kSizeStep, Rect{W - 174, -91, 21, 19}, -1, -1, "Smaller (double-click: the default size)");
    AddHit(kSizeStep, Rect{W - 151, -91, 21, 19}, -1, 1, "Larger (double-click: the default size)");
    AddHit(kPaste, Rect{W - 68, -58, 56, 22}, -1, 0, "Paste the copied setting into this slot");
    AddHit(kCopy, Rect{W - 122, -58, 50, 22}, -1, 0, "Copy this setting");
    static const char* const kSlotTips[4] = {"Setting A", "Setting B", "Setting C", "Setting D"};
    for (int i = 0; i < 4; ++i) AddHit(kSlot, Rect{W - 240 + 28.0f * i, -58, 24, 22}, -1, i, kSlotTips[i]);
    AddHit(kUndoRedo, Rect{W - 318, -58, 28, 22}, -1, -1, "Undo (Cmd/Ctrl+Z)");
    AddHit(kUndoRedo, Rect{W - 286, -58, 28, 22}, -1, 1, "Redo (Shift+Cmd/Ctrl+Z)");
    // Starts at 8 and is titleRight - 4 wide, so it ends 4 past the title as last drawn; 120
    // covers the time before a title has been measured.
    AddHit(kAbout, Rect{8, -96, std::max(120.0f, stripState.titleRight - 4), 30}, -1, 0,
           ZV_PRODUCT_NAME " " ZV_VERSION_TEXT " by " ZV_MAKER ": about, contact and the manual");

    // The width follows the text scale while the right edge stays at W - 192: scale 1 gives 84,
    // starting at W - 276.
    const float w = 60 * TextScale() + 24;
    stripState.modeRect = Rect{W - 192 - w, -92, w, 21};
    const char* modeTip = "CHANNEL: a track. GROUP: on a group bus. MASTER: on the stereo out";
    // While shown is set the button no longer picks a mode but leads back, so it vanishes if there
    // is no group or master window to return to.
    if (shown) {
        if (mixMode == kModeChannel && shownBus == nullptr)
            stripState.modeRect = Rect{};
        else
            modeTip = "Back to the GROUP / MASTER window";
    }
    if (stripState.modeRect.w > 0) AddHit(kModeButton, stripState.modeRect, -1, 0, modeTip);

    if (expert) {
        stripState.consoleRect = Rect{12, -58.5f, 82 * TextScale() + 30, 23};
        AddHit(kConsoleButton, stripState.consoleRect, p::Console, 0,
               "Console for the whole channel: CLEAN / BRITISH SOLID STATE / BRITISH CLASSIC / AMERICAN / "
               "BRITISH STUDIO. Colour, EQ, filter and compressor follow the desk");
    } else {
        stripState.consoleRect = Rect{};
    }
    LayoutInstanceBar();
}

void Editor::DrawModeSel(NVGcontext* vg) {
    static const char* const names[3] = {"CHANNEL", "GROUP", "MASTER"};
    DarkGround ground;
    const Rect r = Down(stripState.modeRect);
    // hover is a position in hits; anything outside the list counts as nothing hovered.
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    const bool hovered = hov && hov->kind == kModeButton;
    FillRound(vg, r, 5, hovered || menuState.modeMenuOpen ? kBoxHover : kBox);
    const float cy = r.y + r.h / 2;
    if (shown) {
        StrokeRound(vg, Inset(r), 5, col::Orange(), 1);
        // Names the window the button leads back to: the shown bus if there is one, else this
        // strip's own mode.
        const int m = shownBus ? busMixMode : mixMode;
        Text(vg, r.x + r.w / 2, cy, m == kModeMaster ? "< MASTER" : "< GROUP", 10, col::Orange(), 0.12f, 1,
             "Saira");
        return;
    }
    const NVGcolor ink = mixMode == kModeGroup || mixMode == kModeMaster ? col::Orange() : col::Label();
    StrokeRound(vg, Inset(r), 5, menuState.modeMenuOpen ? col::Cyan() : col::Fade(ink, 0.5f), 1);
    Text(vg, r.x + 9, cy, names[std::clamp(mixMode, kModeChannel, kModeMaster)], 10, ink, 0.12f, 0, "Saira");
    Chevron(vg, r.x + r.w - 11, cy);
}

void Editor::DrawConsoleSel(NVGcontext* vg) {
    static const char* const names[5] = {"CLEAN", "SOLID STATE", "CLASSIC", "AMERICAN", "STUDIO"};
    DarkGround ground;
    const Rect r = Down(stripState.consoleRect);
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    const bool hovered = hov && hov->kind == kConsoleButton;
    FillRound(vg, r, 5, hovered || menuState.consoleMenuOpen ? kBoxHover : kBox);
    // Used as the index into names without a clamp, so it has to stay within 0 to 4; 0 is the
    // neutral case and gets the muted inks.
    const int c = Console();
    StrokeRound(vg, Inset(r), 5,
                menuState.consoleMenuOpen ? col::Cyan() : col::Fade(col::Cyan(), c != 0 ? 0.7f : 0.35f), 1);
    const float cy = r.y + r.h / 2;
    Text(vg, r.x + 9, cy, names[c], 10, c != 0 ? col::Cyan() : col::Label(), 0.12f, 0, "Saira");
    Chevron(vg, r.x + r.w - 11, cy);
}

void Editor::DrawHeaderContent(NVGcontext* vg) {
    const float W = width;
    const Look& look = CurrentLook();
    // 1. Background
    if (vintagePlates) {
        vintage::Plate(vg, images, Rect{0, 0, W, 107}, 0, false);
    } else {
        // Each row holds the top colour and then the bottom colour of the gradient. Rows 0 to 2
        // follow the contrast setting, row 3 serves the vintage look without plates.
        static const unsigned char k[4][6] = {{58, 61, 66, 46, 48, 52},
                                              {45, 47, 51, 35, 37, 40},
                                              {30, 32, 35, 22, 23, 26},
                                              {45, 47, 51, 35, 37, 40}};
        const unsigned char* c = k[look.vintage ? 3 : std::clamp(look.contrast, 0, 2)];
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, W, 107);
        nvgFillPaint(vg,
                     nvgLinearGradient(vg, 0, 0, 0, 107, nvgRGB(c[0], c[1], c[2]), nvgRGB(c[3], c[4], c[5])));
        nvgFill(vg);
    }

    // 2. Track colour
    Instance& inst = shown ? *shown : *static_cast<Instance*>(host);
    // Only the 24 colour bits count, and 0 means no colour. The value outlives a switched-off
    // tint, so the swatch beside the track label still shows.
    const uint32_t track = inst.TrackColour() & 0xFFFFFFu;
    if (track != 0 && UiInt("ui.tinton", 1) != 0) {
        const float tint = (float)std::clamp(UiInt("ui.tint", 50), 0, 100);
        // The factor keeps the tint see-through: a setting of 50 gives alpha 0.21 and 100 gives
        // 0.42, so the background still shows.
        FillRect(vg, Rect{0, 0, W, 107}, Rgb(track, tint * 0.42f / 100.0f));
        FillRect(vg, Rect{0, 105, W, 2}, Rgb(track));
    } else {
        FillRect(vg, Rect{0, 106, W, 1}, nvgRGBA(0, 0, 0, 160));
    }

    // 3. Title
    float x = 12;
    x += Text(vg, x, 19, "ZV", 15, col::OnPlate(col::Orange()), 0.12f, 0, "Michroma") + 9;
    x += Text(vg, x, 19, "CHANNEL", 15, col::Title(), 0.12f, 0, "Michroma") + 9;
    x += Text(vg, x, 19, "STRIP", 15, col::Label(), 0.12f, 0, "Michroma");
    stripState.titleRight = x;

    // 4.-5. Mode button and console selector
    if (stripState.modeRect.w > 0 && stripState.modeRect.h > 0) DrawModeSel(vg);
    if (stripState.consoleRect.w > 0 && stripState.consoleRect.h > 0) DrawConsoleSel(vg);

    // 6. Divider
    Line(vg, 0, 71.5f, W, 71.5f, nvgRGBA(255, 255, 255, 60), 1);

    // 7. Track label, as large as fits
    {
        const std::string label = TrackLabel(inst);
        const NVGcolor ink = shown ? col::Cyan() : col::OnPlate(col::Text(255));
        float tx = 14;
        if (track != 0) {
            FillRound(vg, Rect{14, 81, 16, 16}, 3.5f, Rgb(track));
            tx = 40;
        }
        float size = 24;
        // Sets the font on each call because the measure depends on it, with the same 0.12
        // tracking that Text uses below.
        auto width = [&](const std::string& s, float sz) {
            Font(vg, "Saira", sz);
            return TrackedWidth(vg, s.c_str(), 0.12f * sz);
        };
        // First shrinks from 24 down to 14 at most; if the label is still too wide, the loop below
        // cuts it. GUITAR becomes GUIT. and then GUI., ending at two characters.
        for (int i = 0; i < 10 && tx + width(label, size) > W - 14; ++i) size -= 1;
        std::string s = label;
        while (s.size() > 2 && tx + width(s, size) > W - 14) s = s.substr(0, s.size() - 2) + ".";
        Text(vg, tx, 89.5f, s.c_str(), size, ink, 0.12f, 0, "Saira");
    }

    // Starts only here: the title and track label above sit on the plate itself, while what
    // follows sits on dark boxes.
    DarkGround ground;
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    // An index of 99 matches any hit of that kind.
    auto hovered = [&](Kind k, int index) {
        return hov && hov->kind == k && (index == 99 || hov->index == index);
    };

    // 8. View toggle
    {
        // One unit larger on each side than the two view hits, which land at y 41.5 once shifted
        // down.
        const Rect well{W - 398, 40.5f, 66, 25};
        FillRound(vg, well, 6, nvgRGB(16, 17, 20));
        StrokeRound(vg, Inset(well), 6, kEdge, 1);
        FillRound(vg, Rect{well.x + (graphView ? 34.0f : 2.0f), well.y + 2, 30, 21}, 4, col::CyanDeep());
        const NVGcolor strip = !graphView                               ? col::Cyan()
                               : hovered(kViewButton, kStripViewButton) ? col::Label()
                                                                        : col::Faint();
        const NVGcolor graph = graphView                                ? col::Cyan()
                               : hovered(kViewButton, kGraphViewButton) ? col::Label()
                                                                        : col::Faint();
        const float cy = well.y + well.h / 2;
        static const float caps[3] = {-2, 2, -4};
        for (int i = 0; i < 3; ++i) {
            const float lx = well.x + 17 + 4.0f * (i - 1);
            Line(vg, lx, cy - 6, lx, cy + 6, strip, 1.2f);
            FillRect(vg, Rect{lx - 2, cy + caps[i] - 1.5f, 4, 3}, strip);
        }
        const float gx = well.x + 49;
        nvgBeginPath(vg);
        nvgMoveTo(vg, gx - 8, cy + 4);
        nvgBezierTo(vg, gx - 3, cy + 4, gx - 3, cy - 4, gx, cy - 4);
        nvgBezierTo(vg, gx + 3, cy - 4, gx + 3, cy + 4, gx + 8, cy + 4);
        nvgStrokeWidth(vg, 1.4f);
        nvgStrokeColor(vg, graph);
        nvgStroke(vg);
    }

    // 9. Presets
    DrawPresetButton(vg);

    // 10. SIMPLE / EXPERT
    {
        const Rect r{W - 120, 8, 74, 21};
        FillRound(vg, r, 5, hovered(kExpertButton, 99) ? kBoxHover : kBox);
        const NVGcolor accent = expert ? col::Cyan() : col::Orange();
        StrokeRound(vg, Inset(r), 5, col::Fade(accent, 0.45f), 1);
        Text(vg, r.x + r.w / 2, r.y + r.h / 2, expert ? "EXPERT" : "SIMPLE", 11, accent, 0.16f, 1, "Saira");
    }

    // 11. Size buttons
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.kind != kSizeStep) continue;
        const Rect r = Down(h.r);
        const bool on = hover == (int)i;
        FillRound(vg, r, 4, on ? kBoxHover : kBox);
        StrokeRound(vg, Inset(r), 4, kEdge, 1);
        const NVGcolor ink = on ? col::Title() : col::Label();
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        Line(vg, cx - 4, cy, cx + 4, cy, ink, 1.5f);
        if (h.index > 0) Line(vg, cx, cy - 4, cx, cy + 4, ink, 1.5f);
    }

    // 12. Settings
    {
        const Rect r{W - 38, 6, 26, 25};
        FillRound(vg, r, 5,
                  menuState.gearOpen         ? col::CyanDeep()
                  : hovered(kGearButton, 99) ? kBoxHover
                                             : kBox);
        StrokeRound(vg, Inset(r), 5, kEdge, 1);
        Gear(vg, r.x + r.w / 2, r.y + r.h / 2, menuState.gearOpen ? col::Cyan() : col::Label());
    }

    // 13.
    DrawToolRow(vg);
}

void Editor::DrawToolRow(NVGcontext* vg) {
    DarkGround ground;
    Instance& t = Target();
    bool canUndo = false, canRedo = false;
    {
        if (const History* found = FindHistory(t)) {
            const History& h = *found;
            canUndo = !h.undo.empty();
            canRedo = !h.redo.empty();
            // With nothing on the undo stack, a parameter that differs from the last recorded
            // state is still an edit to take back, so undo lights up. The loop stops at the first
            // difference.
            if (!canUndo && editedHere && h.valid)
                for (int i = 0; i < kNumParams && !canUndo; ++i) canUndo = t.Param(i) != h.last[(size_t)i];
        }
    }
    const int cur = std::clamp(ReadInt(t.InstValue("ab.cur", "0")), 0, 3);
    const bool canPaste = !t.InstValue("ab.clip", "").empty();
    static const char* const L[4] = {"A", "B", "C", "D"};

    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        // Relies on the enum keeping the tool row kinds together from kUndoRedo to kPaste; a kind
        // placed between them would be drawn here and labelled PASTE.
        if (h.kind < kUndoRedo || h.kind > kPaste) continue;
        const Rect r = Down(h.r);
        const bool on = hover == (int)i;
        const bool current = h.kind == kSlot && h.index == cur;
        bool enabled = true;
        if (h.kind == kUndoRedo) enabled = h.index < 0 ? canUndo : canRedo;
        if (h.kind == kPaste) enabled = canPaste;
        const bool flash = h.kind == kCopy && copiedFlash > 0;
        FillRound(vg, r, 5, current ? col::Orange() : nvgRGBA(0, 0, 0, LightPlate() ? 200 : 72));
        StrokeRound(vg, Inset(r), 5, flash ? col::Cyan() : nvgRGBA(255, 255, 255, on && enabled ? 72 : 26),
                    1);
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        const NVGcolor ink = on ? col::Text(255) : enabled ? col::Dim() : col::Fade(col::Faint(), 0.5f);
        switch (h.kind) {
            case kUndoRedo: {
                const float m = h.index < 0 ? 1.0f : -1.0f;  // redo is the mirror image
                const float ox = cx - 8 * m, oy = cy - 8.5f;
                // For undo X(2) is cx - 6, for redo cx + 6, so one set of points draws both
                // arrows.
                auto X = [&](float v) { return ox + m * v; };
                nvgBeginPath(vg);
                nvgMoveTo(vg, X(5), oy + 3);
                nvgLineTo(vg, X(2), oy + 6);
                nvgLineTo(vg, X(5), oy + 9);
                nvgMoveTo(vg, X(2.5f), oy + 6);
                nvgLineTo(vg, X(10), oy + 6);
                // The arc has to turn the other way for redo, or it would bulge right again
                // instead of mirroring.
                nvgArc(vg, X(10), oy + 10, 4, -NVG_PI / 2, NVG_PI / 2, m > 0 ? NVG_CW : NVG_CCW);
                nvgLineTo(vg, X(7), oy + 14);
                nvgStrokeWidth(vg, 1.6f);
                nvgLineCap(vg, NVG_ROUND);
                nvgLineJoin(vg, NVG_ROUND);
                nvgStrokeColor(vg, on        ? col::Text(255)
                                   : enabled ? col::Label()
                                             : col::Fade(col::Faint(), 0.5f));
                nvgStroke(vg);
                // Cap and join stay set in the NanoVG context, so they are put back for the
                // strokes that follow.
                nvgLineCap(vg, NVG_BUTT);
                nvgLineJoin(vg, NVG_MITER);
                break;
            }
            case kSlot: {
                const bool holds = !t.InstValue(AbKey(h.index).c_str(), "").empty();
                const NVGcolor c = current ? nvgRGB(17, 17, 17)
                                   : on    ? col::Text(255)
                                   : holds ? col::Dim()
                                           : col::Faint();
                Text(vg, cx, cy, L[std::clamp(h.index, 0, 3)], 11, c, 0, 1, "Rajdhani");
                break;
            }
            default:
                Text(vg, cx, cy, h.kind == kCopy ? "COPY" : "PASTE", 9, flash ? col::Cyan() : ink, 0.14f, 1,
                     "Saira");
                break;
        }
    }
}

}  // namespace chstrip::ui
