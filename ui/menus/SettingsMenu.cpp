// The settings (gear) menu: its rows and hit areas, and its drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Identity.h"
#include "common/TextNumbers.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"
#include "ui/menus/MenuKit.h"

namespace chstrip {
namespace ui {

namespace {

// Places the menu's controls as hit areas and paints each one from the state it stands for.
// LayoutMenu has to run before DrawMenu, which takes the rectangle of every control from the hit
// list and the panel size from settingsMenuRect. Both send their vertical offsets through MenuY,
// so titles and controls move together when a low window squeezes the gaps. The drawing reads the
// look, the target's options and the stored interface values; the look's plate and the current
// theme are swapped for previews and put back at once.
const char* const kThemeNames[4] = {"ZELLVAR", "YELLOW / BLUE", "GREEN / RED", "MONO"};
const char* const kContrastNames[3] = {"DARK BACK", "CLASSIC", "LIGHT BACK"};
// An empty second line is skipped when the knob labels are drawn.
const char* const kKnobNames[2][2] = {{"BRITISH", "STUDIO"}, {"AMERICAN", ""}};
// Film strips of the two knob-style previews (studio black, American blue).
constexpr int kKnobPreview[2] = {11, 10};
const char* const kPanelNames[3] = {"STUDIO", "GRAPHITE", "BRUSHED ALU"};
const char* const kSizeNames[6] = {"XS", "S", "M", "L", "XL", "JUMBO"};
const char* const kAgNames[4] = {"2 S", "4 S", "8 S", "15 S"};
const char* const kSizeTips[6] = {
    "Extra small (60 %): every strip opens in this size",  "Small (70 %): every strip opens in this size",
    "Medium (80 %): every strip opens in this size",       "Large (90 %): every strip opens in this size",
    "Extra large (100 %): every strip opens in this size", "Jumbo (110 %): every strip opens in this size",
};
// Joined from adjacent literals at compile time, so the version macro has to expand to a string
// literal.
const char* const kAboutTip = "About: version " ZV_VERSION_TEXT ", web page and contact";
// The descriptions under SIMPLE MODE and EXPERT MODE.
const char* const kModeAbout[2] = {
    "Q höchstens 10, Analyzer-Tilt fest auf 0, gestufte Werte, Lernhinweise an.",
    "Q bis 18, Tilt frei, zusätzlich Knee, Hold und Filtersteilheit."};

// SIMPLE MODE and EXPERT MODE: title, then the description wrapped from 22 px below the row's
// top in "Saira" 9 at line height 1.1, two rows of it (39 px): the rows grow to hold them.
constexpr float kModeRow = 64.0f;
// Comes to 36 px, which makes kMenuHeight 1006.
constexpr float kModeGrow = 2.0f * kModeRow - 50.0f - 42.0f;
constexpr float kMenuHeight = 970.0f + kModeGrow;

// In a window shorter than the menu the room between its sections (18 px above each title) gives
// up to 10 px each, sections and rows keeping their sizes. Tops of the sections after the mode's:
constexpr float kSections[12] = {140, 228, 282, 336, 442, 520, 576, 632, 688, 744, 800, 852};
// With twelve gaps the menu can shrink by 120 px at most, from 1006 to 886. The divisor 12 in
// LayoutMenu and DrawMenu has to match the number of entries in kSections.
constexpr float kMaxSqueeze = 10.0f;

// Where the figure's offset y (from the menu's top) lies: below the mode rows moved down by their
// growth and up by the squeeze of every section gap above it.
float MenuY(float y, float squeeze) {
    // The MODE title and the top of the first mode row lie above the part that grows, so they stay
    // fixed.
    if (y <= 26.0f) return y;
    int above = 0;
    // The comparison includes equality, so a section's title moves together with its controls. For
    // y = 240 and a squeeze of 5, the tops 140 and 228 count, giving 240 + 36 - 10 = 266.
    for (float t : kSections) above += y >= t ? 1 : 0;
    return y + kModeGrow - squeeze * (float)above;
}

// Widths and steps for two, three, four and six columns. Each step is the width plus a 6 px gap,
// and each set ends at 284, the menu's inner width: 145 + 139, for example, or 3 * 72.5 + 66.5.
constexpr float kHalf = 139.0f, kHalfStep = 145.0f;
constexpr float kThird = 272.0f / 3.0f, kThirdStep = 290.0f / 3.0f;
constexpr float kQuarter = 66.5f, kQuarterStep = 72.5f;
constexpr float kSixth = 127.0f / 3.0f, kSixthStep = 145.0f / 3.0f;

const NVGcolor kEdge = nvgRGBA(64, 67, 72, 255);

NVGcolor HoverBody(bool hovered) { return hovered ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255); }

// Text without a leading number reads as 0 before the limits apply, so with 0 to 5 "abc" gives 0
// and "12" gives 5.
int Clamped(const std::string& text, int lo, int hi) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return (int)std::clamp<long>(v, lo, hi);
}

}  // namespace

void Editor::LayoutMenu() {
    layer = true;
    // Grown by the mode rows. In a shorter window it moves up to 28 px higher (over the header),
    // then closes up its sections, to end 8 px above the window's bottom edge while it can.
    const float room = contentHeight + 92.0f - 8.0f;
    // Each of the twelve gaps takes an equal share of the shortage. A content height of 900 leaves
    // room for 984, so every gap loses 22 / 12, about 1.83 px, and the menu ends at 892.
    const float squeeze = std::clamp((kMenuHeight - room) / 12.0f, 0.0f, kMaxSqueeze);
    const float h = kMenuHeight - 12.0f * squeeze;
    // The upper limit of -64 is where the menu sits in a tall window; it rises towards -92 only as
    // its lower edge needs the room.
    const float top = std::clamp(contentHeight - 8.0f - h, -92.0f, -64.0f);
    // Leaves 8 px to the window's right edge. The 12 px inset on both sides turns 308 into the 284
    // px that the columns fill.
    menuState.settingsMenuRect = Rect{width - 316.0f, top, 308.0f, h};
    const float xi = menuState.settingsMenuRect.x + 12.0f, y0 = menuState.settingsMenuRect.y;
    // The parameter h is the control's own height and hides the menu height of the same name
    // outside.
    auto add = [&](int id, float x, float y, float w, float h, const char* tip) {
        AddHit(kMenuRow, Rect{xi + x, y0 + MenuY(y, squeeze), w, h}, -1, id, tip);
    };
    add(cmd::kSimpleMode, 0, 26, 284, kModeRow, "");
    // Bypasses add because MenuY would push any offset beyond 26 down by the growth, which already
    // accounts for this row. It starts 4 px below the end of the simple mode row.
    AddHit(kMenuRow, Rect{xi, y0 + 30 + kModeRow, 284, kModeRow}, -1, cmd::kExpertMode, "");
    add(cmd::kTheme.first, 0, 152, kHalf, 26, "");
    add(cmd::kTheme.At(1), kHalfStep, 152, kHalf, 26, "");
    add(cmd::kTheme.At(2), 0, 183, kHalf, 26, "");
    add(cmd::kTheme.last, kHalfStep, 183, kHalf, 26, "");
    for (int k = 0; k < 3; ++k)
        add(cmd::kContrast.At(k), k * kThirdStep, 240, kThird, 26,
            "Contrast between background and panels (modern look)");
    add(cmd::kModernLook, 0, 294, kThird, 26, "");
    add(cmd::kVintageLook, kThirdStep, 294, kThird, 26, "");
    add(cmd::kVintageKnobs.first, 0, 348, kHalf, 78, "The knobs of the British studio desk");
    add(cmd::kVintageKnobs.last, kHalfStep, 348, kHalf, 78, "The knobs of the American desk");
    for (int k = 0; k < 3; ++k) add(cmd::kVintagePanel.At(k), k * kThirdStep, 454, kThird, 50, "");
    add(cmd::kHelp, 0, 532, kThird, 26, "Show learning help when hovering");
    add(cmd::kCleanDesk, kThirdStep, 588, kThird, 26,
        "Clean: a console (expert) keeps the modern look, only lightly tinted in its colour. The sound stays "
        "the "
        "same");
    add(cmd::kDeskSurfaces, 0, 588, kThird, 26,
        "Console surfaces: a console (expert) shows its own plate and knobs. Off: only a light tint of its "
        "colour");
    for (int k = 0; k < 6; ++k) add(cmd::kDefaultSize.At(k), k * kSixthStep, 644, kSixth, 26, kSizeTips[k]);
    add(cmd::kTintOn, 0, 700, kThird, 26, "Track colour in the header and the fader area");
    add(cmd::kTintMode, kThirdStep, 700, kThird, 26,
        "FADER: the colour only behind the fader and as lines. ALL MODULES: every module takes the colour");
    // Starts 6 px after the second column and ends at 284 like the other rows; the variance slider
    // below spans the last two columns in the same way.
    add(cmd::kTintAmount, 598.0f / 3.0f, 700, 254.0f / 3.0f, 26,
        "How strong the track colour is (double-click: 50 %)");
    for (int k = 0; k < 4; ++k)
        add(cmd::kAgTime.At(k), k * kQuarterStep, 756, kQuarter, 26,
            "AUTO GAIN at the fader: how many seconds of signal it listens to before it sets the fader once");
    add(cmd::kVarianceOn, 0, 812, kThird, 26,
        "Analog variance: left and right differ a little, like the two sides of a real console channel. Each "
        "strip gets one of 48 channels");
    add(cmd::kVarianceAmount, kThirdStep, 812, 562.0f / 3.0f, 26,
        "How far the parts may be off: 1-8 % (frequency, gain, Q, filter corners). Double-click: 4 %");
    add(cmd::kAbout, 172, 920, 112, 30, kAboutTip);
    // Later hits must not count as part of the menu layer, since DrawMenu skips every hit without
    // that flag.
    layer = false;
}

void Editor::DrawMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& m = menuState.settingsMenuRect;
    const float x0 = m.x, y0 = m.y;
    MenuPanel(vg, m);
    images.Ensure(vg);
    // A reference to the live look, so the plate swapped in further down is seen by the drawing
    // helpers and has to be put back.
    Look& look = CurrentLook();
    const bool vintage = look.vintage;

    // Section titles
    const float squeeze = (kMenuHeight - m.h) / 12.0f;
    auto at = [&](float offset) { return y0 + MenuY(offset, squeeze); };
    auto title = [&](const char* text, float offset, NVGcolor ink) {
        Text(vg, x0 + 12.0f, at(offset), text, 9.0f, ink, 0.18f);
    };
    title("MODE", 14, col::Dim());
    title("COLOURS", 140, col::Dim());
    Text(vg, x0 + m.w - 12.0f, at(140.0f), graphView ? "FOR GRAPH VIEW" : "FOR STRIP VIEW", 8.0f, col::Cyan(),
         0.16f, 2);
    // The contrast title fades under the vintage look and the two vintage titles fade under the
    // modern one, marking which sections have an effect.
    title("CONTRAST", 228, vintage ? col::Faint() : col::Dim());
    title("LOOK", 282, col::Dim());
    title("VINTAGE KNOBS", 336, vintage ? col::Dim() : col::Faint());
    title("VINTAGE PANEL", 442, vintage ? col::Dim() : col::Faint());
    title("HELP", 520, col::Dim());
    title("CONSOLE MODE", 576, col::Dim());
    title("DEFAULT SIZE", 632, col::Dim());
    if (!menuState.settingsNote.empty())
        Text(vg, x0 + m.w - 12.0f, at(632.0f), menuState.settingsNote.c_str(), 8.0f, col::Orange(), 0.04f, 2);
    title("TRACK COLOUR", 688, col::Dim());
    title("AUTO GAIN MEASURE TIME", 744, col::Dim());
    title("ANALOG VARIANCE L / R", 800, col::Dim());
    Instance& target = Target();
    const Options opts = target.GetOptions();
    // A negative slot means no channel has been assigned, and the label is left out. Slots count
    // from 0, so slot 0 reads "CHANNEL 1 / 48".
    if (opts.varSlot >= 0) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "CHANNEL %d / %d", opts.varSlot + 1, 48);
        Text(vg, x0 + m.w - 12.0f, at(800.0f), buf, 8.0f, opts.varOn ? col::Cyan() : col::Faint(), 0.14f, 2);
    }
    title("VERSION", 925, col::Dim());

    // The last entry of kSections is this rule, not a title, so the footer below moves up by all
    // twelve gaps.
    Line(vg, x0 + 12.0f, at(852.0f), x0 + m.w - 12.0f, at(852.0f), nvgRGBA(255, 255, 255, 22));
    Line(vg, x0 + 12.0f, at(908.0f), x0 + m.w - 12.0f, at(908.0f), nvgRGBA(255, 255, 255, 22));
    Text(vg, x0 + 12.0f, at(942.0f), menus::VersionText().c_str(), 9.5f, col::Label(), 0.1f);

    const bool expertOn = P(p::ExpertMode) > 0.5f;
    const int tintOn = UiInt("ui.tinton", 1);
    const int tint = std::clamp(UiInt("ui.tint", 50), 0, 100);
    const int skin = UiInt("ui.desk.skin", 1);
    const int sizeDefault = Clamped(host->GlobalValue("size.default", "2"), 0, 5);
    const bool help = host->UiValue("ui.help", "1") == "1";
    // The finite test comes first because clamp would pass a NaN straight through, and it would
    // then reach the slider's geometry.
    const float varPct = std::isfinite(opts.varPct) ? std::clamp(opts.varPct, 1.0f, 8.0f) : 4.0f;

    // The index has to run over the whole hit list, because hover refers to positions in that list
    // and not to menu rows alone.
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!h.layer || h.kind != kMenuRow) continue;
        const int id = h.index;
        // The route menu adds its rows with the same kind, so only the id tells the two menus
        // apart.
        if (!cmd::InSettingsMenu(id)) continue;
        const bool hovered = hover == (int)i;
        const Rect& r = h.r;
        const float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
        if (id == cmd::kSimpleMode || id == cmd::kExpertMode) {
            // Comparing two booleans lights exactly one of the two rows: the simple row when the
            // mode is off, the expert row when it is on.
            const bool sel = (id == cmd::kExpertMode) == expertOn;
            FillRound(vg, r, 6.0f, HoverBody(hovered));
            StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 6.0f,
                        sel ? col::Cyan() : kEdge);
            Text(vg, r.x + 12.0f, r.y + 14.0f, id == cmd::kSimpleMode ? "SIMPLE MODE" : "EXPERT MODE", 10.5f,
                 sel ? col::Cyan() : col::Title(), 0.16f);
            // Indexing by the id difference needs kExpertMode to follow directly after
            // kSimpleMode.
            TextBox(vg, r.x + 12.0f, r.y + 22.0f, r.w - 24.0f, kModeAbout[id - cmd::kSimpleMode], 9.0f,
                    col::Dim(), 1.1f);
        } else if (cmd::kTheme.Has(id)) {
            const int theme = cmd::kTheme.Of(id);
            const bool sel = CurrentTheme() == theme;
            FillRound(vg, r, 5.0f, HoverBody(hovered));
            StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 5.0f,
                        sel ? col::Cyan() : kEdge);
            // The colour functions answer for the current theme, so it is switched just long
            // enough to fetch the two sample colours. It is restored before the label is drawn,
            // which keeps the text in the active theme.
            const int keep = CurrentTheme();
            CurrentTheme() = theme;
            const NVGcolor orange = col::Orange(), cyan = col::Cyan();
            CurrentTheme() = keep;
            Dot(vg, r.x + 12.0f, cy, 3.5f, orange, false);
            Dot(vg, r.x + 23.0f, cy, 3.5f, cyan, false);
            Text(vg, r.x + 33.0f, cy + 0.5f, kThemeNames[theme], 9.0f, sel ? col::Title() : col::Label(),
                 0.14f);
        } else if (id == cmd::kHelp) {
            MenuButton(vg, r, "TOOLTIPS", help, hovered, true, 10.5f);
        } else if (cmd::kAgTime.Has(id)) {
            const int k = cmd::kAgTime.Of(id);
            // A tolerance instead of equality, so a stored time with a small rounding error still
            // lights its button. A time that matches no entry lights none.
            MenuButton(vg, r, kAgNames[k], std::fabs(opts.agTime - kAgSeconds[k]) < 0.01f, hovered, true,
                       10.5f);
        } else if (id == cmd::kAbout) {
            MenuButton(vg, r, "ABOUT", false, hovered, true, 10.5f);
        } else if (cmd::kContrast.Has(id)) {
            MenuButton(vg, r, kContrastNames[cmd::kContrast.Of(id)], look.contrast == cmd::kContrast.Of(id),
                       hovered, !vintage, 10.5f);
        } else if (id == cmd::kModernLook || id == cmd::kVintageLook) {
            MenuButton(vg, r, id == cmd::kModernLook ? "MODERN" : "VINTAGE",
                       vintage == (id == cmd::kVintageLook), hovered, true, 10.5f);
        } else if (cmd::kVintageKnobs.Has(id)) {
            const int k = cmd::kVintageKnobs.Of(id);
            // The look stores a style number, not the button's position; kKnobSlot translates
            // between them, as kPanelSlot does for the panels.
            const bool sel = look.knobStyle == kKnobSlot[k];
            FillRound(vg, r, 5.0f, HoverBody(hovered));
            StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 5.0f,
                        sel ? (vintage ? col::Cyan() : col::Dim()) : kEdge);
            vintage::Knob(vg, images.knobs[kKnobPreview[k]], cx, r.y + 24.0f, 17.0f, 0.62f,
                          vintage ? 1.0f : 0.45f, 10.0f / 9.0f);
            const NVGcolor ink = !vintage ? col::Faint() : sel ? col::Cyan() : col::Label();
            Text(vg, cx, r.y + 52.0f, kKnobNames[k][0], 7.5f, ink, 0.12f, 1);
            if (kKnobNames[k][1][0] != '\0') Text(vg, cx, r.y + 63.0f, kKnobNames[k][1], 7.5f, ink, 0.12f, 1);
        } else if (cmd::kVintagePanel.Has(id)) {
            const int kind = kPanelSlot[cmd::kVintagePanel.Of(id)];
            const bool sel = look.plate == kind;
            // The plate is painted from the current look, so the preview puts its own kind there
            // for one call. The selection is worked out beforehand, while the real value is still
            // in place.
            const int keep = look.plate;
            look.plate = kind;
            // Saving and restoring the state keeps the reduced alpha of the inactive look from
            // fading everything drawn afterwards.
            nvgSave(vg);
            nvgGlobalAlpha(vg, vintage ? 1.0f : 0.45f);
            vintage::Plate(vg, images, r, 5.0f, false);
            nvgRestore(vg);
            look.plate = keep;
            if (sel)
                StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 5.0f,
                            vintage ? col::Cyan() : col::Dim(), 1.5f);
            else
                StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 5.0f, kEdge, 1.0f);
            FillRound(vg, {r.x + 1.0f, r.y + r.h - 17.0f, r.w - 2.0f, 16.0f}, 4.0f, nvgRGBA(0, 0, 0, 120));
            const NVGcolor ink = !vintage ? col::Faint() : sel ? col::Cyan() : col::Label();
            Text(vg, cx, r.y + r.h - 8.5f, kPanelNames[cmd::kVintagePanel.Of(id)], 8.0f, ink, 0.12f, 1);
        } else if (id == cmd::kCleanDesk) {
            MenuButton(vg, r, "CLEAN", skin == 0, hovered, true, 10.5f);
        } else if (id == cmd::kDeskSurfaces) {
            // Any value other than 0 counts as surfaces, so exactly one of the two buttons is lit.
            MenuButton(vg, r, "SURFACES", skin != 0, hovered, true, 10.5f);
        } else if (id == cmd::kTintOn) {
            MenuButton(vg, r, tintOn != 0 ? "ON" : "OFF", tintOn != 0, hovered, true, 10.5f);
        } else if (id == cmd::kTintMode) {
            MenuButton(vg, r, UiInt("ui.tintmode", 0) == 0 ? "FADER" : "ALL MODULES", tintOn != 0, hovered,
                       true, 10.5f);
        } else if (id == cmd::kVarianceOn) {
            MenuButton(vg, r, opts.varOn ? "ON" : "OFF", opts.varOn, hovered, true, 10.5f);
        } else if (cmd::kDefaultSize.Has(id)) {
            MenuButton(vg, r, kSizeNames[cmd::kDefaultSize.Of(id)], sizeDefault == cmd::kDefaultSize.Of(id),
                       hovered, true, 10.5f);
        } else if (id == cmd::kTintAmount || id == cmd::kVarianceAmount) {
            const bool isTint = id == cmd::kTintAmount;
            const bool active = isTint ? tintOn != 0 : opts.varOn;
            // Begins 6 px in and leaves 46 px on the right for the percentage.
            const Rect track{r.x + 6.0f, cy - 2.0f, r.w - 52.0f, 4.0f};
            FillRound(vg, track, 2.0f, nvgRGBA(8, 9, 11, 255));
            float fill;
            NVGcolor fillInk;
            if (isTint) {
                fill = tint / 100.0f * track.w;
                const uint32_t c = target.TrackColour() & 0xFFFFFFu;
                // A colour of 0 means the track has none, so the bar falls back to orange instead
                // of turning black.
                fillInk = c == 0 ? col::Orange() : col::Hex(c);
            } else {
                // Maps 1 to 8 % onto the full track: 1 % is the left end, and 4 % lies at 3/7 of
                // the width.
                fill = (varPct - 1.0f) / 7.0f * track.w;
                fillInk = col::Cyan();
            }
            if (!active) fillInk = col::Fade(fillInk, 0.35f);
            if (fill > 0.0f) FillRound(vg, {track.x, track.y, fill, 4.0f}, 2.0f, fillInk);
            if (!isTint)
                for (int t = 0; t <= 7; ++t) {
                    // Eight marks, one for each whole percent from 1 to 8, on the same scale as
                    // the fill.
                    const float tx = track.x + t * track.w / 7.0f;
                    Line(vg, tx, cy + 5.0f, tx, cy + 7.0f, opts.varOn ? col::Dim() : col::Faint());
                }
            const bool dragged = isTint ? menuState.tintDragging : menuState.varDragging;
            const NVGcolor thumb = !active ? col::Faint() : (hovered || dragged) ? col::Label() : col::Dim();
            // Centred on the end of the fill. At the lowest value it reaches 5 px left of the
            // track, which the 6 px inset keeps inside the row.
            FillRound(vg, {track.x + fill - 5.0f, cy - 8.0f, 10.0f, 16.0f}, 3.0f, thumb);
            char buf[16];
            if (isTint)
                std::snprintf(buf, sizeof buf, "%d %%", tint);
            else
                text::PrintTo(buf, sizeof buf, "%.0f %%", (double)varPct);
            Text(vg, r.x + r.w - 4.0f, cy + 0.5f, buf, 10.0f, active ? col::Label() : col::Faint(), 0.0f, 2,
                 "Rajdhani");
        }
    }
}

}  // namespace ui
}  // namespace chstrip
