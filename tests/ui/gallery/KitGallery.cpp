/*
 * Paints a fixed test page from hard-coded rectangles and values, so that pictures from different
 * runs can be compared. DrawKitGallery is the entry: it puts the look and theme into a known
 * state, gets the images ready, fills the background and then runs the section functions one after
 * another. The sections share the look record behind CurrentLook(), so one that switches to
 * vintage has to switch back before the next one draws. The images belong to the caller and are
 * passed on to VintageRow alone.
 */
#include "KitGallery.h"

#include <cstdio>

#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"

namespace zvtest {

using namespace chstrip::ui;

namespace {

// Callers pass the left edge of their panel plus 18 as x, for example 38 for the panel that starts
// at 20.
void Title(NVGcontext* vg, float x, float y, const char* text) {
    Text(vg, x, y, text, 10.f, col::Title(), 0.12f, 0, "Michroma");
}

// Unlike Title, this is given the middle of the thing it names as x, such as a knob's cx.
void Caption(NVGcontext* vg, float x, float y, const char* text) {
    Text(vg, x, y, text, 6.2f, col::Label(), 0.14f, 1, "Saira");
}

void ModernPanel(NVGcontext* vg) {
    const Rect p{20, 50, 610, 400};
    Panel(vg, p, 8);
    Title(vg, 38, 72, "COMPRESSOR");
    Line(vg, 38, 88, 612, 88, nvgRGBA(255, 255, 255, 16), 1.f);

    // One row per large knob. The rows below are filled by position, so a new field has to be
    // added to every row at the same place. Each flag is true in a single row, which shows each
    // state on its own next to the plain THRESHOLD knob.
    struct K {
        float value;
        bool bipolar, inactive, automatic, hover, atMax;
        const char* text;
        const char* unit;
        const char* label;
        NVGcolor colour;
    };
    const K big[] = {
        {0.32f, false, false, false, false, false, "-18.0", "dB", "THRESHOLD", col::Orange(255)},
        {0.62f, true, false, false, false, false, "+3.5", "dB", "GAIN", col::Cyan(255)},
        {0.55f, false, true, false, false, false, "4.0:1", "RATIO", "RATIO", col::Orange(255)},
        {0.42f, false, false, true, false, false, "12.0", "ms", "ATTACK", col::Orange(255)},
        {0.78f, false, false, false, true, false, "250", "ms", "RELEASE", col::Orange(255)},
        {1.00f, false, false, false, false, true, "+24.0", "dB", "MAKEUP", col::Orange(255)},
    };
    for (int i = 0; i < 6; ++i) {
        const K& k = big[i];
        KnobLook look;
        look.value = k.value;
        look.bipolar = k.bipolar;
        look.inactive = k.inactive;
        look.automatic = k.automatic;
        look.hover = k.hover;
        look.atMax = k.atMax;
        look.text = k.text;
        look.unit = k.unit;
        look.colour = k.colour;
        // The centres run from 76 to 551, inside the panel's span of 20 to 630.
        const float cx = 76 + i * 95.f, cy = 150;
        DrawKnob(vg, cx, cy, 30, look);
        Caption(vg, cx, cy + 48, k.label);
    }
    const char* small[] = {"LOW", "MID", "HIGH", "Q", "DRIVE", "MIX"};
    for (int i = 0; i < 6; ++i) {
        KnobLook look;
        // Over the six knobs the value runs from 0.15 to 0.85, while the text below runs from -6.0
        // to 6.0.
        look.value = 0.15f + 0.14f * i;
        look.bipolar = i < 3;
        look.colour = col::Band(i % 4, 255);
        // Only Q (7) and DRIVE (5) have detents; 0 stands for a knob without them.
        look.detents = i == 3 ? 7 : i == 4 ? 5 : 0;
        // The buffer lives for one pass of the loop, which is enough because DrawKnob runs in the
        // same pass.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", -6.0 + 2.4 * i);
        look.text = text;
        const float cx = 70 + i * 62.f, cy = 268;
        DrawKnob(vg, cx, cy, 18, look);
        Caption(vg, cx, cy + 32, small[i]);
    }
    {
        // The braces end the life of dark after the two segment rows, so the caption that follows
        // is drawn without it.
        DarkGround dark;
        const char* types[] = {"CLEAN", "TUBE", "TAPE", "DIODE"};
        // The 4 here and the 2 in the next call are the array lengths and must grow with the
        // arrays.
        DrawSegments(vg, {410, 248, 200, 24}, types, 4, 1, 2, true, 12.f);
        const char* onoff[] = {"PEAK", "RMS"};
        DrawSegments(vg, {410, 282, 200, 24}, onoff, 2, 0, -1, false, 12.f);
    }
    Caption(vg, 510, 318, "DETECTOR");

    DrawSmallButton(vg, {38, 350, 64, 22}, "BYPASS", true, false, col::Orange(255), 7.f);
    DrawSmallButton(vg, {110, 350, 64, 22}, "LISTEN", false, true, col::Cyan(255), 7.f);
    DrawSmallButton(vg, {182, 350, 64, 22}, "SC HPF", false, false, col::Cyan(255), 7.f);
    IconGear(vg, 274, 361, 6.5f, col::Dim());
    IconHeadphones(vg, 304, 358, col::Cyan(255), true);
    IconHeadphones(vg, 326, 358, col::Dim(), false);
    Dot(vg, 352, 361, 3.f, col::Orange(255), true);
    Dot(vg, 368, 361, 3.f, col::Faint(), false);

    Inset(vg, {410, 346, 200, 30}, 5);
    {
        DarkGround dark;
        // The point is the middle of the inset, x 410 + 100 and y 346 + 15, moved down by half a
        // pixel.
        Text(vg, 510, 361.5f, "-12.4 dB", 11.f, col::Text(255), 0.02f, 1, "Rajdhani");
    }
    Text(vg, 38, 412, "GAIN REDUCTION", 6.5f, col::Dim(), 0.14f, 0, "Saira");
    // The meter and its scale get the same rectangle so that the marks line up with the bar; move
    // both together.
    DrawHMeter(vg, {150, 404, 280, 14}, -9.f, -14.f, -4.f);
    DrawHMeterScale(vg, {150, 404, 280, 14}, 434);
    graph::Dashed(vg, 450, 412, 612, 412, col::Faint(), 1.f, 4.f, 3.f);
}

void MenuSide(NVGcontext* vg) {
    const Rect m{650, 50, 250, 180};
    MenuPanel(vg, m);
    // Lives to the end of the function, so it covers the heading and the buttons but not the panel
    // drawn before it.
    DarkGround dark;
    Text(vg, 668, 72, "SETTINGS", 8.f, col::Title(), 0.12f, 0, "Michroma");
    MenuButton(vg, {668, 90, 214, 26}, "MODERN LOOK", true, false, true, 10.f);
    MenuButton(vg, {668, 122, 214, 26}, "VINTAGE LOOK", false, true, true, 10.f);
    MenuButton(vg, {668, 154, 214, 26}, "SHOW TOOLTIPS ON HOVER", false, false, true, 10.f);
    MenuButton(vg, {668, 186, 214, 26}, "UNAVAILABLE", false, false, false, 10.f);
}

void Meters(NVGcontext* vg) {
    Panel(vg, {920, 50, 340, 400}, 8);
    Title(vg, 938, 72, "METERS");
    // Makes a function from a level to a y position, with 0.5 of the travel for -60 to -10 and the
    // other half for -10 to 10. The pieces meet at -10, where both give 0.5, and levels outside
    // the range stop at the ends. With top 102 and height 296, a level of -4 gives p = 0.5 + 6 /
    // 40 = 0.65 and y = 102 + 296 * 0.35 = 205.6. The inner lambda copies top and h, since it
    // outlives the call that made it.
    auto faderY = [](float top, float h) {
        return [top, h](float v) {
            const float p = v <= -60.f  ? 0.f
                            : v < -10.f ? (v + 60.f) / 100.f
                            : v <= 10.f ? 0.5f + (v + 10.f) / 40.f
                                        : 1.f;
            return top + h * (1.f - p);
        };
    };
    // The travel of 102 to 398 leaves 2 units free at both ends of the meter's 100 to 400.
    DrawVMeter(vg, {944, 100, 12, 300}, -4.f, -12.f, -1.f, faderY(102, 296));
    DrawVMeter(vg, {960, 100, 12, 300}, -8.f, -15.f, -5.f, faderY(102, 296));
    // The same meter is drawn again in the other look. The flag is shared, so it goes back to
    // false before the fader caps.
    CurrentLook().vintage = true;
    DrawVMeter(vg, {984, 100, 12, 300}, -4.f, -12.f, -1.f, faderY(102, 296));
    DrawVMeter(vg, {1000, 100, 12, 300}, -20.f, -26.f, -9.f, faderY(102, 296));
    CurrentLook().vintage = false;
    DrawFaderCap(vg, 1042, 250, false, false);
    DrawFaderCap(vg, 1084, 250, true, true);
    Caption(vg, 1063, 290, "FADER");
    DrawGrVu(vg, {1108, 100, 140, 110}, 6.f, false, "GR");
    DrawGrVu(vg, {1108, 232, 140, 110}, 3.f, true, "GR");
    DrawHVuBar(vg, {1108, 364, 140, 12}, -3.f);
    DrawHVuBar(vg, {1108, 384, 140, 12}, 4.f);
    Caption(vg, 1178, 410, "VU");
}

void HorizontalMeters(NVGcontext* vg) {
    Panel(vg, {650, 250, 250, 200}, 8);
    Title(vg, 668, 272, "INPUT");
    DrawHMeter(vg, {668, 296, 214, 12}, -6.f, -14.f, -2.f);
    DrawHMeter(vg, {668, 314, 214, 12}, -20.f, -26.f, -12.f);
    // One scale serves both meters above, as they have the same x and width.
    DrawHMeterScale(vg, {668, 296, 214, 12}, 342);
    CurrentLook().vintage = true;
    DrawHMeter(vg, {668, 364, 214, 12}, -6.f, -14.f, -2.f);
    DrawHMeter(vg, {668, 382, 214, 12}, -30.f, -36.f, -18.f);
    CurrentLook().vintage = false;
    // The levels step from -30 to 0 by 6, and the last argument alternates, starting with true.
    for (int i = 0; i < 6; ++i) DrawLedSegment(vg, {670.f + i * 12, 420, 8, 10}, -30.f + 6 * i, i % 2 == 0);
}

void VintageRow(NVGcontext* vg, vintage::Images& images) {
    // plates, names, knobs and lamps are parallel arrays read with the same index; a new column
    // needs an entry in each of them and a higher loop limit.
    const int plates[] = {0, 2, 3, 4, 5, 6};
    const char* names[] = {"DARK", "BRUSHED", "SOLID STATE", "CLASSIC", "AMERICAN", "STUDIO"};
    const int knobs[][2] = {{4, 1}, {11, 15}, {0, 3}, {5, 8}, {9, 19}, {11, 12}};
    const NVGcolor lamps[] = {nvgRGBA(255, 180, 60, 255), nvgRGBA(230, 60, 40, 255),
                              nvgRGBA(120, 220, 90, 255), nvgRGBA(255, 200, 80, 255),
                              nvgRGBA(90, 170, 255, 255), nvgRGBA(255, 140, 40, 255)};
    for (int i = 0; i < 6; ++i) {
        Look& look = CurrentLook();
        look.vintage = true;
        look.plate = plates[i];
        // Plates 0 and 2 take skin 0; plates 3 to 6 take skins 1 to 4.
        look.skin = plates[i] >= 3 ? plates[i] - 2 : 0;
        // A step of 206 leaves gaps of 10 between plates 196 wide, and the last one ends at 1246,
        // inside the page's 1280.
        const Rect r{20 + i * 206.f, 480, 196, 300};
        vintage::Plate(vg, images, r, 6, true);
        const float cx = r.x + r.w / 2;
        Text(vg, cx, r.y + 30, names[i], 7.5f, col::Title(), 0.14f, 1, "Michroma");
        // The left knob climbs from 0.25 to 0.75 across the columns while the right one falls from
        // 0.8 to 0.3, so the pointers are seen at many angles.
        vintage::Knob(vg, images.knobs[knobs[i][0]], cx - 42, r.y + 90, 28, 0.25f + 0.1f * i, 1.f,
                      vintage::kKnobCrop);
        vintage::Knob(vg, images.knobs[knobs[i][1]], cx + 42, r.y + 90, 22, 0.8f - 0.1f * i, 1.f,
                      vintage::kKnobCrop);
        Text(vg, cx - 42, r.y + 132, "DRIVE", 6.2f, col::Label(), 0.14f, 1, "Saira");
        Text(vg, cx + 42, r.y + 132, "OUTPUT", 6.2f, col::Label(), 0.14f, 1, "Saira");
        // The two remainders give different mixes of toggle state and variant from column to
        // column.
        vintage::Toggle(vg, images, cx - 46, r.y + 170, 58, i % 2 == 0, 1.f, i % 3);
        vintage::Slide3(vg, images, cx + 40, r.y + 170, 64, i % 3, 1.f);
        vintage::LampButton(vg, {cx - 70, r.y + 204, 40, 18}, true, false, lamps[i]);
        vintage::LampButton(vg, {cx - 20, r.y + 204, 40, 18}, false, i == 1, lamps[i]);
        vintage::Led(vg, cx + 42, r.y + 213, 4.f, lamps[i], true, 1.f);
        vintage::Led(vg, cx + 60, r.y + 213, 4.f, lamps[i], false, 1.f);
        Text(vg, cx, r.y + 246, "SIDECHAIN", 6.2f, col::Dim(), 0.14f, 1, "Saira");
        DrawHMeter(vg, {r.x + 24, r.y + 260, r.w - 48, 10}, -12.f + 2 * i, -18.f, -6.f);
    }
    // The loop leaves the last plate and skin in the shared look, so it is cleared before the caps
    // are drawn.
    ResetLook();
    const NVGcolor tints[] = {nvgRGBA(200, 200, 200, 255), nvgRGBA(200, 50, 40, 255),
                              nvgRGBA(60, 110, 200, 255),  nvgRGBA(230, 190, 60, 255),
                              nvgRGBA(40, 40, 44, 255),    nvgRGBA(90, 170, 90, 255)};
    Text(vg, 24, 808, "FADER CAPS", 7.f, col::Dim(), 0.14f, 0, "Saira");
    for (int i = 0; i < 6; ++i) {
        const int image = images.FaderCap(vg, tints[i]);
        // Handle 0 is NanoVG's value for no image. The place stays empty and the other caps keep
        // theirs, since x depends on i alone.
        if (image == 0) continue;
        const float x = 140 + i * 70.f, y = 800;
        nvgBeginPath(vg);
        nvgRect(vg, x, y, 46.5f, 94);
        // The pattern has the same origin and size as the rectangle, so the image fills it exactly
        // once.
        nvgFillPaint(vg, nvgImagePattern(vg, x, y, 46.5f, 94, 0.f, image, 1.f));
        nvgFill(vg);
    }
    CurrentLook().vintage = true;
    CurrentLook().plate = 2;
    vintage::Plate(vg, images, {580, 800, 300, 110}, 4, false);
    Text(vg, 730, 826, "UNFRAMED BRUSHED", 7.f, col::Title(), 0.14f, 1, "Michroma");
    CurrentLook().plate = 0;
    vintage::Plate(vg, images, {900, 800, 360, 110}, 4, true);
    Text(vg, 1080, 826, "DARK PLATE WITH SCREWS", 7.f, col::Title(), 0.14f, 1, "Michroma");
    vintage::Screw(vg, 1000, 870, 6.f, 30.f);
    vintage::Screw(vg, 1030, 870, 6.f, 100.f);
    vintage::Knob(vg, images.knobs[14], 1120, 866, 24, 0.6f, 1.f, vintage::kKnobCrop);
    vintage::Knob(vg, images.knobs[17], 1190, 866, 24, 0.3f, 1.f, vintage::kKnobCrop);
    ResetLook();
}

}  // namespace

// Starts from a reset look because the caller may have left any state behind. On the way out the
// look is reset, not put back to what the caller had, and the theme stays 0.
void DrawKitGallery(NVGcontext* vg, vintage::Images& images) {
    ResetLook();
    CurrentTheme() = 0;
    // Comes before the sections because VintageRow reads the knob images straight from the set.
    images.Ensure(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kGalleryWidth, kGalleryHeight);
    nvgFillColor(vg, nvgRGBA(20, 21, 24, 255));
    nvgFill(vg);
    Text(vg, 20, 26, "ZV CHANNEL STRIP", 12.f, col::Title(), 0.16f, 0, "Michroma");
    Text(vg, 1260, 26, "DRAWING KIT", 8.f, col::Dim(), 0.2f, 2, "Saira");
    ModernPanel(vg);
    MenuSide(vg);
    HorizontalMeters(vg);
    Meters(vg);
    VintageRow(vg, images);
    ResetLook();
}

}  // namespace zvtest
