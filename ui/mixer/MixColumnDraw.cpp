// One column of the mixer's row: a track column mirroring one strip, a group column driving a
// group's bus, and the small drawers they share (plate, fader, knobs, meter, buttons, name).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/mix/StripMix.h"
#include "ui/Knob.h"
#include "ui/mixer/MixPanels.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/Vintage.h"
#include "ui/mixer/MixDraw.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip::ui {

namespace mixdraw {

// Selects the font first, because TrackedWidth is given no size. gap is a distance, not the
// fraction that Text takes: callers multiply it out, so size 8.5 with tracking 0.1 is measured
// with a gap of 0.85.
float WidthAt(NVGcontext* vg, const char* text, float size, float gap) {
    Font(vg, "Saira", size);
    return TrackedWidth(vg, text, gap);
}

// Each pass drops two bytes and appends a dot, a net loss of one: "MASTER" becomes "MAST.", then
// "MAS.". The loop also ends at minLen, so the result can still be wider than maxWidth. minLen
// must be at least 1, or the subtraction would wrap on a one-byte text.
void ShortenInPlace(NVGcontext* vg, std::string& text, size_t minLen, float size, float gap, float maxWidth) {
    while (text.size() > minLen && WidthAt(vg, text.c_str(), size, gap) > maxWidth) {
        text.resize(text.size() - 2);
        text += '.';
    }
}

// Takes text by value, so the caller's string keeps its full length.
std::string Shorten(NVGcontext* vg, std::string text, size_t minLen, float size, float gap, float maxWidth) {
    ShortenInPlace(vg, text, minLen, size, gap, maxWidth);
    return text;
}

std::string Signed1(float v) {
    if (!std::isfinite(v) || std::fabs(v) < 0.05f) v = 0;
    return (v >= 0 ? "+" : "") + Fixed(v, 1);
}

// g counts from 0. A value outside the groups, such as -1, gives mid grey; the mask drops whatever
// the stored field holds above its 24 colour bits.
uint32_t GroupColour(const mix::Block& block, int g) {
    if (g < 0 || g >= mix::kGroups) return 0x808080u;
    return block.groups[g].colour.load(std::memory_order_relaxed) & 0xFFFFFFu;
}

// The result is within 0 to 4, which lets callers index kFilm with it. Model 0 also stands for a
// bad index, a strip whose expert switch is off and a non-finite console value. The negated
// comparison makes a NaN switch count as off. A console value of 2.6 gives 3, and 7 is clamped to
// 4.
int StripModel(const mix::Block& block, int strip) {
    if (strip < 0 || strip >= mix::kStrips) return 0;
    const mix::StripSlot& r = block.strips[strip];
    if (!(r.expert.load(std::memory_order_relaxed) > 0.5f)) return 0;
    const float c = r.console.load(std::memory_order_relaxed);
    if (!std::isfinite(c)) return 0;
    return std::clamp((int)std::lround(c), 0, 4);
}

// The one dB scale of the column: fader ticks, fader cap and meter all go through it, so equal
// levels sit at equal heights.
float Pos(float dB) { return mix::MixFaderNorm(dB); }

}  // namespace mixdraw

using namespace mixdraw;

namespace {

// Film strips of the vintage image set by console model.
const int kFilm[5] = {0, 1, 5, 9, 11};

// Models 1 and 4 get dark ink and dark ticks; the others, 0 included, get light ones.
bool LightPlate(int model) { return model == 1 || model == 4; }

NVGcolor Ink(int model) { return LightPlate(model) ? nvgRGB(40, 40, 42) : nvgRGB(226, 229, 234); }

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Top and bottom colour bands of a column.
void Bands(NVGcontext* vg, const Rect& c, NVGcolor colour) {
    // The radius of 6 matches the one Plate uses, and only the outer corners are rounded, so the
    // bands follow the plate's outline and end in a straight edge inside it.
    nvgBeginPath(vg);
    nvgRoundedRectVarying(vg, c.x, c.y, c.w, 6, 6, 6, 0, 0);
    nvgFillColor(vg, colour);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRectVarying(vg, c.x, c.y + c.h - 18, c.w, 18, 0, 0, 6, 6);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

// NanoVG centres a stroke on its path, so half a pixel inwards keeps a one-pixel outline inside r.
Rect Inset(const Rect& r) { return {r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}; }

}  // namespace

// dragHit counts only while dragIndex is not negative; what it holds at other times is ignored. a
// is the strip or bus index the control was registered with.
bool MixEditor::Dragging(int kind, int a) const {
    return dragIndex >= 0 && dragHit.kind == kind && dragHit.a == a;
}

// Draws the column and registers its click areas in the same pass, so both come from the same
// rectangles and move together. The block's fields are loaded one at a time with relaxed order: a
// frame may combine older and newer values, and nothing here may rely on two fields matching.
void MixEditor::DrawStripColumn(NVGcontext* vg, mix::Block* b, const Rect& c, int strip) {
    if (b == nullptr) return;
    const mix::Block& block = *b;
    if (strip < 0 || strip >= mix::kStrips) return;
    const mix::StripSlot& r = block.strips[strip];
    const float x = c.x, y = c.y, w = c.w, h = c.h, cx = x + w / 2;
    const int m = StripModel(block, strip);
    const NVGcolor ink = Ink(m);
    // A field of 0 means no colour was set and gives grey. The test uses the whole field, not just
    // the 24 colour bits, so black with a higher bit set still counts as a colour.
    const int colourField = r.colour.load(std::memory_order_relaxed);
    const uint32_t rgb = (uint32_t)colourField & 0xFFFFFFu;
    const NVGcolor trackColour = colourField != 0 ? col::Hex(rgb) : nvgRGB(150, 154, 160);

    Plate(vg, c, m, false);
    Bands(vg, c, trackColour);

    thread_local std::string name;  // reused: a steady frame allocates nothing
    r.name.LoadInto(name);
    // The string is shared by every column drawn on this thread, so it has to be reloaded before
    // use; an unnamed strip then shows its id instead.
    if (name.empty()) name = "TRACK " + std::to_string(r.id.load(std::memory_order_relaxed));

    // Where the track goes; it takes no click.
    const Rect R1{x + 8, y + 16, w - 16, 20};
    {
        // The braces bound the life of this object: it ends with the destination box, before the
        // trim label is drawn in the plate's ink.
        DarkGround well;
        const bool unrouted = r.unrouted.load(std::memory_order_relaxed) != 0;
        FillRound(vg, R1, 4, nvgRGBA(16, 17, 20, 220));
        StrokeRound(vg, Inset(R1), 4, unrouted ? Red() : nvgRGBA(255, 255, 255, 40));
        // Groups count from 1 here and 0 means none, hence the g1 - 1 wherever a group index is
        // needed.
        const int g1 = r.group.load(std::memory_order_relaxed);
        thread_local std::string label;
        label.assign(unrouted ? "! " : "> ");
        NVGcolor lc = Green();
        if (g1 > 0) {
            thread_local std::string group;
            mixview::GroupNameInto(block, g1 - 1, group);
            label.append(group);
            lc = col::Hex(GroupColour(block, g1 - 1));
        } else {
            label += block.MasterBus() >= 0 ? "MASTER" : "DAW";
        }
        // Comes after the group's colour is picked, so that the warning red overrides it.
        if (unrouted) lc = Red();
        // A minimum of 3 protects the two-byte marker: the shortest form a cut can leave is "> ."
        // or "! .".
        ShortenInPlace(vg, label, 3, 8.5f, 0.85f, R1.w - 6);
        Text(vg, R1.x + R1.w / 2, R1.y + R1.h / 2 + 0.5f, label.c_str(), 8.5f, lc, 0.1f, 1);
    }

    // Input trim.
    {
        const float cy = y + 66;
        float v = Finite(r.inputTrim.load(std::memory_order_relaxed), 0);
        // While this knob is dragged, the drag's own value is shown in place of the stored one;
        // the stored value remains the fallback if the drag's is not finite.
        if (Dragging(StripTrim, strip)) v = Finite(CurrentValue(dragHit), v);
        // Maps -18..+18 to 0..1: a trim of 0 lands on 0.5, the middle of the knob, and +6 on 24 /
        // 36, about 0.67.
        TrimKnob(vg, m, cx, cy, (v + 18) / 36);
        AddHit(StripTrim, {cx - 24, cy - 24, 48, 48}, strip, 0);
        Text(vg, cx, cy + 32, ("TRIM " + Signed1(v)).c_str(), 8, ink, 0.12f, 1);
    }

    // Saturation drive.
    {
        const float cy = y + 132;
        const bool on = r.satOn.load(std::memory_order_relaxed) > 0.5f;
        const float drive = Finite(r.satDrive.load(std::memory_order_relaxed), 0);
        DriveKnob(vg, m, cx, cy, drive / 36, on);
        AddHit(StripDrive, {cx - 24, cy - 24, 48, 48}, strip, 0);
        Text(vg, cx, cy + 32, on ? "DRIVE" : "DRIVE (SAT OFF)", 8, on ? ink : col::Fade(ink, 0.6f), 0.16f, 1);
    }

    // The meter box F starts 2 above the fader slot M and is 4 taller, and Meter insets its scale
    // by 2 at both ends. The two scales therefore cover the same span: for a column 602 high, both
    // run over 282 pixels from y + 188. Change these numbers together.
    const Rect M{cx - 16, y + 188, 6, h - 320};
    const Rect F{cx + 10, y + 186, 12, h - 316};
    Meter(vg, F, r.rmsDb.load(std::memory_order_relaxed), meters[strip]);
    float fader = Finite(r.fader.load(std::memory_order_relaxed), 0);
    if (Dragging(StripFader, strip)) fader = Finite(CurrentValue(dragHit), fader);
    Fader(vg, M, fader, (uint32_t)colourField, m);
    // Much wider than the 6-pixel slot so the cap is easy to grab, and 20 longer at both ends for
    // a cap at its limits. It ends at cx + 8, 2 short of the meter.
    AddHit(StripFader, {M.x - 18, M.y - 20, 42, M.h + 40}, strip, 0);

    const Rect B1{x + 10, y + h - 118, w - 20, 22};
    // Three buttons share what two gaps of 4 leave: a column 104 wide gives B1.w = 84 and buttons
    // of about 25.3.
    const float bw = (B1.w - 8) / 3;
    const Rect mute{B1.x, B1.y, bw, 22}, solo{B1.x + bw + 4, B1.y, bw, 22},
        byp{B1.x + 2 * (bw + 4), B1.y, bw, 22};
    {
        DarkGround well;
        DrawSmallButton(vg, mute, "M", r.mute.load(std::memory_order_relaxed) > 0.5f,
                        mute.Contains(hoverX, hoverY), Red(), 10);
        DrawSmallButton(vg, solo, "S", r.solo.load(std::memory_order_relaxed) > 0.5f,
                        solo.Contains(hoverX, hoverY), col::Orange(), 10);
    }
    BypassBtn(vg, byp, r.bypass.load(std::memory_order_relaxed) > 0.5f, nullptr);
    // The three switches share one hit kind; the last argument tells which command a click means.
    AddHit(StripSwitch, mute, strip, mix::cmd::Mute);
    AddHit(StripSwitch, solo, strip, mix::cmd::Solo);
    AddHit(StripSwitch, byp, strip, mix::cmd::Bypass);

    ConsoleRow(vg, {x + 6, y + h - 86, w - 12, 18}, StripConsole, strip);

    const Rect B3{x + 6, y + h - 62, w - 12, 24};
    NameBox(vg, B3, name, trackColour);
    // Without a strip to open, the name stays plain: no hover outline and no click area.
    if (host->CanOpenStrip(strip)) {
        if (B3.Contains(hoverX, hoverY)) StrokeRound(vg, Inset(B3), 3, col::Orange());
        AddHit(StripOpen, B3, strip, 0);
    }
}

// group counts from 0, while GroupBus and StripList take group + 1 because their 0 stands for no
// group. The bus lookup decides the body of the column: a valid bus gives a working meter, fader
// and switches, otherwise a notice that the group is waiting. The header, console row and name are
// drawn in both cases.
void MixEditor::DrawGroupColumn(NVGcontext* vg, mix::Block* b, const Rect& c, int group) {
    if (b == nullptr) return;
    const mix::Block& block = *b;
    if (group < 0 || group >= mix::kGroups) return;
    const float x = c.x, y = c.y, w = c.w, h = c.h, cx = x + w / 2;
    const int bus = block.GroupBus(group + 1);
    const mix::IndexList tracks = block.StripList(group + 1);

    // The tracks' common console model; CLEAN when they differ or there are none.
    int m = -1;
    // -1 marks "no track seen yet". The first track sets the model, and the first mismatch sets 0,
    // which no later track can change: 2, 2 stays 2, while 2, 3, 3 ends at 0.
    for (int s : tracks) {
        const int sm = StripModel(block, s);
        m = m < 0 ? sm : (m == sm ? m : 0);
    }
    if (m < 0) m = 0;
    const uint32_t rgb = GroupColour(block, group);
    const NVGcolor colour = col::Hex(rgb);

    Plate(vg, c, m, bus < 0);
    Bands(vg, c, bus < 0 ? col::Hex(rgb, 128) : colour);

    const Rect R1{x + 8, y + 16, w - 16, 20};
    {
        DarkGround well;
        FillRound(vg, R1, 4, R1.Contains(hoverX, hoverY) ? nvgRGB(40, 42, 46) : nvgRGBA(16, 17, 20, 230));
        StrokeRound(vg, Inset(R1), 4, col::Orange(), 1);
        Text(vg, R1.x + R1.w / 2, R1.y + R1.h / 2 + 0.5f, "> OPEN", 8.5f, col::Orange(), 0.14f, 1);
    }
    // Same kind and index as the name box at the bottom, so either one opens the group.
    AddHit(GroupOpen, R1, group, 0);

    const Rect M{cx - 16, y + 188, 6, h - 320};
    const Rect F{cx + 10, y + 186, 12, h - 316};
    if (bus >= 0 && bus < mix::kBuses) {
        const mix::BusSlot& bs = block.buses[bus];
        // The meters array holds the strips first and the buses after them, hence the offset.
        Meter(vg, F, bs.outRmsDb.load(std::memory_order_relaxed), meters[mix::kStrips + bus]);
        float fader = Finite(bs.fader.load(std::memory_order_relaxed), 0);
        // The drag is matched by bus index, not group index, because that is what the fader's
        // click area is registered with.
        if (Dragging(BusFader, bus)) fader = Finite(CurrentValue(dragHit), fader);
        // Fader reads a colour of 0 as "none set". The bit above the 24 colour bits keeps a black
        // group from being taken for that; Fader masks it off again before use.
        Fader(vg, M, fader, rgb | (1u << 24), m);
        AddHit(BusFader, {M.x - 18, M.y - 20, 42, M.h + 40}, bus, 0);

        const Rect B1{x + 10, y + h - 118, w - 20, 22};
        const float hw = (B1.w - 8) / 2;
        const Rect mute{B1.x, B1.y, hw, 22}, byp{B1.x + hw + 8, B1.y, hw, 22};
        {
            DarkGround well;
            DrawSmallButton(vg, mute, "M", bs.mute.load(std::memory_order_relaxed) > 0.5f,
                            mute.Contains(hoverX, hoverY), Red(), 10);
        }
        AddHit(BusSwitch, mute, bus, mix::cmd::Mute);
        BypassBtn(vg, byp, bs.bypass.load(std::memory_order_relaxed) > 0.5f, nullptr);
        AddHit(BusSwitch, byp, bus, mix::cmd::Bypass);

        // Drawn after the fader so that it lies on top of it. It registers no click area of its
        // own, so the fader's stays in place beneath.
        if (bs.unrouted.load(std::memory_order_relaxed) != 0) {
            const Rect W{x + 6, y + 228, w - 12, 46};
            FillRound(vg, W, 4, nvgRGBA(58, 20, 20, 235));
            StrokeRound(vg, Inset(W), 4, Red());
            Text(vg, cx, W.y + 14, "! DOES NOT", 8.5f, Red(), 0.1f, 1);
            Text(vg, cx, W.y + 30, "ARRIVE HERE", 8.5f, Red(), 0.1f, 1);
        }
    } else {
        // Placeholders only: a knob at a fixed 0.4 drawn as off, and an empty slot. Neither gets a
        // click area, since there is no bus whose values they could change.
        DriveKnob(vg, m, cx, y + 132, 0.4f, false);
        FillRound(vg, M, 3, nvgRGBA(6, 6, 7, 120));
        const Rect W{x + 6, y + 228, w - 12, 70};
        FillRound(vg, W, 4, nvgRGBA(42, 38, 16, 240));
        StrokeRound(vg, Inset(W), 4, Amber());
        Text(vg, cx, W.y + 14, "WAITING", 9, Amber(), 0.14f, 1);
        Text(vg, cx, W.y + 32, (std::to_string(tracks.size()) + " TRACKS,").c_str(), 8, col::Label(), 0.06f,
             1);
        Text(vg, cx, W.y + 46, "NO STRIP IN", 8, col::Label(), 0.06f, 1);
        Text(vg, cx, W.y + 58, "GROUP MODE YET", 8, col::Label(), 0.06f, 1);
    }

    ConsoleRow(vg, {x + 6, y + h - 86, w - 12, 18}, GroupConsole, group);

    const Rect B3{x + 6, y + h - 62, w - 12, 24};
    NameBox(vg, B3, block.GroupName(group), colour);
    if (B3.Contains(hoverX, hoverY)) StrokeRound(vg, Inset(B3), 3, col::Orange());
    AddHit(GroupOpen, B3, group, 0);
}

// Models 1 to 4 use the vintage plate, which takes no model argument; it is chosen through the
// look that CurrentLook returns by reference, model 1 selecting plate 3 and model 4 plate 6. The
// saved copy must be put back straight after the call, or whatever is drawn next would use this
// column's plate.
void MixEditor::Plate(NVGcontext* vg, const Rect& r, int model, bool dim) {
    if (model >= 1 && model <= 4) {
        Look& look = CurrentLook();
        const Look saved = look;
        look.vintage = true;
        look.plate = model + 2;
        look.skin = 0;
        vintage::Plate(vg, images, r, 6, true);
        look = saved;
    } else {
        RoundRect(vg, r, 6);
        nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x + r.w, r.y + r.h, nvgRGB(58, 61, 66),
                                           nvgRGB(38, 40, 44)));
        nvgFill(vg);
        StrokeRound(vg, Inset(r), 6, nvgRGBA(0, 0, 0, 160), 1);
    }
    // Lies over either kind of plate, but under everything the column draws afterwards.
    if (dim) FillRound(vg, r, 6, nvgRGBA(22, 24, 28, 150));
}

void MixEditor::Fader(NVGcontext* vg, const Rect& M, float dB, uint32_t colour, int model) {
    // Turns a level into a height: position 1 is the top of the slot and 0 its bottom, as y grows
    // downwards.
    auto Y = [&](float v) { return M.y + M.h - Pos(v) * M.h; };
    const NVGcolor tick = LightPlate(model) ? nvgRGB(40, 40, 42) : nvgRGB(226, 229, 234);
    for (float v : {10.f, 5.f, 0.f, -5.f, -10.f, -20.f, -30.f, -40.f, -60.f})
        Line(vg, M.x - 9, Y(v), M.x - 4, Y(v), col::Fade(tick, v == 0 ? 0.9f : 0.45f), 1);
    FillRound(vg, M, 3, nvgRGB(6, 6, 7));

    const float cx = M.x + M.w / 2, capY = Y(dB);
    // Model 0 has its own drawn cap, which takes no tint, so colour has no effect there.
    if (model < 1) {
        DrawFaderCap(vg, cx, capY, false, false);
        return;
    }
    const NVGcolor tint = colour != 0 ? col::Hex(colour & 0xFFFFFFu) : nvgRGB(218, 218, 222);
    // The level line is 27.23 below the top of an image 58.75 high, slightly above its middle;
    // centring the image on capY would shift the reading by about 2 pixels.
    const Rect K{cx - 14.5f, capY - 27.234375f, 29.0625f, 58.75f};
    nvgBeginPath(vg);
    // The path reaches 6 beyond the cap, as far as the gradient's feather, so the soft edge of the
    // shadow is not cut off.
    nvgRect(vg, K.x + 2 - 6, K.y + 3 - 6, K.w + 12, K.h + 12);
    nvgFillPaint(vg, nvgBoxGradient(vg, K.x + 3, K.y + 4, K.w - 2, K.h - 2, 2, 6, nvgRGBA(0, 0, 0, 120),
                                    nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    // NanoVG uses 0 for "no image"; in that case only the shadow marks the level.
    const int image = images.FaderCap(vg, tint);
    if (image != 0) {
        nvgBeginPath(vg);
        nvgRect(vg, K.x, K.y, K.w, K.h);
        nvgFillPaint(vg, nvgImagePattern(vg, K.x, K.y, K.w, K.h, 0, image, 1));
        nvgFill(vg);
    }
}

// The button is drawn with an empty text because the power symbol is added here by hand. Without a
// label the symbol sits in the middle; with one, symbol and label are centred as a unit.
void MixEditor::BypassBtn(NVGcontext* vg, const Rect& r, bool on, const char* label) {
    {
        DarkGround well;
        DrawSmallButton(vg, r, "", on, r.Contains(hoverX, hoverY), Amber(), 10);
    }
    const NVGcolor ink = on ? nvgRGB(20, 16, 8) : col::Label();
    // A height of 22 gives a radius of 4.84; from about 22.7 upwards the cap of 5 holds.
    const float ri = std::min(0.22f * r.h, 5.0f);
    const float cy = r.y + r.h / 2 + 0.5f;
    float ix = r.x + r.w / 2;
    if (label != nullptr && *label != '\0') {
        const float tw = WidthAt(vg, label, 10, 1.2f);
        // The unit is the symbol's diameter, a gap of 6 and the text; half of that width left of
        // the centre is where it starts.
        const float x0 = r.x + r.w / 2 - (2 * ri + tw + 6) / 2;
        ix = x0 + ri;
        Text(vg, x0 + 2 * ri + 6, cy, label, 10, ink, 0.12f, 0);
    }
    nvgBeginPath(vg);
    // The arc covers 5.44 of the circle's 6.28 radians. The gap of about 0.84 is centred on
    // straight up, where the short line then stands.
    nvgArc(vg, ix, cy, ri, -1.15f, 4.29f, NVG_CW);
    nvgMoveTo(vg, ix, cy - ri - 1);
    nvgLineTo(vg, ix, cy - 1);
    nvgStrokeColor(vg, ink);
    nvgStrokeWidth(vg, 1.5f);
    nvgLineCap(vg, NVG_ROUND);
    nvgStroke(vg);
    // The line cap is NanoVG state that outlasts this stroke, so it is set back for later lines.
    nvgLineCap(vg, NVG_BUTT);
}

// The shortened form goes into a separate buffer, so the caller's name stays whole. The limit
// leaves 4 pixels free at each side.
void MixEditor::NameBox(NVGcontext* vg, const Rect& r, const std::string& name, NVGcolor colour) {
    FillRound(vg, r, 3, nvgRGBA(0, 0, 0, 160));
    thread_local std::string s;  // reused: a steady frame allocates nothing
    s.assign(name);
    ShortenInPlace(vg, s, 2, 11, 1.1f, r.w - 8);
    Text(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, s.c_str(), 11, colour, 0.1f, 1);
}

// value runs from 0 to 1 with 0.5 as no trim. The range test also keeps the kFilm index valid; any
// other model falls through to the drawn knob, which is smaller (18 against 22) but has the same
// centre, so one click area fits both.
void MixEditor::TrimKnob(NVGcontext* vg, int model, float cx, float cy, float value) {
    if (model >= 1 && model <= 4) {
        vintage::Knob(vg, images.knobs[kFilm[model]], cx, cy, 22, value, 1, 1.1111f);
        return;
    }
    KnobLook look;
    look.value = value;
    look.bipolar = true;
    look.colour = col::Orange();
    DrawKnob(vg, cx, cy, 18, look);
}

// An unused drive still shows its setting: the film knob gets 0.4 in place of 1, the drawn one its
// inactive look.
void MixEditor::DriveKnob(NVGcontext* vg, int model, float cx, float cy, float value, bool on) {
    if (model >= 1 && model <= 4) {
        vintage::Knob(vg, images.knobs[kFilm[model]], cx, cy, 22, value, on ? 1.0f : 0.4f, 1.1111f);
        return;
    }
    KnobLook look;
    look.value = value;
    look.colour = col::Cyan();
    look.inactive = !on;
    DrawKnob(vg, cx, cy, 18, look);
}

// The level and peak come from the ballistics the editor keeps, the RMS value straight from the
// block. The inset of 2 lines the scale up with the fader slot.
void MixEditor::Meter(NVGcontext* vg, const Rect& r, float rmsDb, const MeterBallistics& m) {
    const float top = r.y + 2, height = r.h - 4;
    DrawVMeter(vg, r, m.level, rmsDb, m.peak, [&](float v) { return top + height - Pos(v) * height; });
}

}  // namespace chstrip::ui
