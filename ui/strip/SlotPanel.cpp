// The hosted plug-in slot panels (PLUGIN and PLUGIN 2) and their graph cards: the rows of the
// two rack slots, the loudness-match button with its readout, and what a press on a row does.
// Slots are read through the rack's Info copies only; the rack does loading and clearing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "dsp/Strip.h"
#include "host/PlugRack.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"
#include "ui/strip/SlotLeds.h"

namespace chstrip::ui {
namespace {

// Indexed by slot, 0 for PLUGIN and 1 for PLUGIN 2, like kOnParam below.
constexpr int kMatchParam[2] = {202, 228};
constexpr int kOnParam[2] = {201, 227};

// A plug-in that failed to load still counts through its error, path or id, so its row keeps the
// bypass and remove buttons.
bool Occupied(const pc::PlugRack::SlotInfo& s) {
    return s.loaded || !s.error.empty() || !s.path.empty() || !s.id.empty();
}

// One character less a step, ending in a single dot, never below three characters.
// In place: the slot names are drawn on every frame and their text is kept between frames.
void Shorten(NVGcontext* vg, std::string& s, const char* face, float size, float tracking, float room) {
    // The font must be set before TrackedWidth measures. Tracking is a share of the font size,
    // hence the product.
    Font(vg, face, size);
    // Each step replaces the last two characters by a dot, so the dot of the step before is
    // swallowed: "Comp EQ" becomes "Comp .", then "Comp.", then "Com.".
    while (s.size() > 3 && TrackedWidth(vg, s.c_str(), tracking * size) > room)
        s.replace(s.size() - 2, 2, ".");
}

// The text of a slot's name as drawn, reused from frame to frame.
std::string& NameText() {
    // The caller gets the text of the row drawn before and must assign to it first.
    thread_local std::string s;
    return s;
}

std::string GainText(float db) {
    // A gain that is not finite is shown as "+0.0 dB".
    std::string s = text::Fixed(std::isfinite(db) ? db : 0.0f, 1);
    if (s[0] != '-') s.insert(s.begin(), '+');
    return s + " dB";
}

const NVGcolor kBoxHover = nvgRGB(40, 42, 46);
const NVGcolor kBox = nvgRGB(26, 28, 31);
const NVGcolor kEdge = nvgRGB(64, 67, 72);

Rect Inset(const Rect& r) { return Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}; }

// Seven-segment patterns, bit 0 a (top) .. bit 6 g (middle).
int Segments(char c) {
    static const int digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == '-') return 0x40;
    // Blanks have no lit segment, so the LED display draws such a cell in its dim pass alone.
    return 0;
}

// A segment as a bevelled bar from (x0, y0) to (x1, y1), horizontal or vertical.
void Segment(NVGcontext* vg, float x0, float y0, float x1, float y1, float t) {
    // Adds one closed six-sided outline to the current path; the caller begins and fills it. The
    // direction is told by y0 == y1, so a horizontal segment must be given the very same y twice.
    // The first point has to be the left or upper one, or the bevels turn inside out.
    const float h = t / 2;
    if (y0 == y1) {
        nvgMoveTo(vg, x0, y0);
        nvgLineTo(vg, x0 + h, y0 - h);
        nvgLineTo(vg, x1 - h, y0 - h);
        nvgLineTo(vg, x1, y0);
        nvgLineTo(vg, x1 - h, y0 + h);
        nvgLineTo(vg, x0 + h, y0 + h);
    } else {
        nvgMoveTo(vg, x0, y0);
        nvgLineTo(vg, x0 + h, y0 + h);
        nvgLineTo(vg, x0 + h, y1 - h);
        nvgLineTo(vg, x0, y1);
        nvgLineTo(vg, x0 - h, y1 - h);
        nvgLineTo(vg, x0 - h, y0 + h);
    }
    nvgClosePath(vg);
}

}  // namespace

// Turns the gain into right-aligned cells. "-12.3" fills the four cells with -, 1, 2, 3 and sets
// the point of the third; "3.2" leaves two blanks, then 3 with its point, then 2.
MatchCells MatchLedCells(float gainDb, bool lit) {
    MatchCells m{{' ', ' ', ' ', ' '}, {false, false, false, false}, true};
    if (!lit) return m;
    float v = std::isfinite(gainDb) ? std::clamp(gainDb, -24.0f, 24.0f) : 0.0f;
    // Zeroed before the text is made, so a value such as -0.04 does not light a minus sign before
    // 0.0.
    if (std::fabs(v) < 0.05f) v = 0;
    m.red = v < -0.05f;
    // Digits from the text; '.' lights the point of the digit before it.
    char ds[8];
    bool dp[8];
    int n = 0;
    for (char c : text::Fixed(v, 1)) {
        // The point takes no cell of its own, which is how "-24.0", the longest text within the
        // clamp, fits into four.
        if (c == '.') {
            if (n > 0) dp[n - 1] = true;
        } else if (n < 8) {
            ds[n] = c;
            dp[n] = false;
            ++n;
        }
    }
    // Texts shorter than four cells are padded on the left; of a longer one the last four would be
    // kept.
    const int first = n > 4 ? n - 4 : 0, pad = 4 - (n - first);
    for (int k = first; k < n; ++k) {
        m.digit[pad + k - first] = ds[k];
        m.point[pad + k - first] = dp[k];
    }
    return m;
}

// Places the match button, the LED strip and the slot rows of one panel, and adds their hits.
// DrawPlug and DrawPlugMatchLeds read the stored rectangles, so this has to run before drawing and
// again when a slot fills or empties.
void Editor::LayoutPlug(const Rect& r, int id) {
    if (id != kModPlugin && id != kModPlugin2) return;
    const int s = id == kModPlugin ? 0 : 1;
    const bool inGraph = graphView;
    const Rect& m = modRect[id];
    const float right = m.x + m.w - (vintagePlates ? 10.0f : 0.0f);
    stripState.plugMatchRect[s] = Rect{right - 116, m.y + 6, 58, 20};
    AddHit(kSwitch, stripState.plugMatchRect[s], kMatchParam[s], 0,
           "LOUDNESS MATCH: the module comes out as loud as it goes in (3 s, like AUTO GAIN)");

    // In the graph view r is used at its full width. On a panel the rows start 40 px down, below
    // the header, with side margins that are wider on vintage plates.
    float x0, y0, W;
    if (inGraph) {
        x0 = r.x;
        y0 = r.y + 4;
        W = r.w;
    } else {
        const float margin = vintagePlates ? 20.0f : 10.0f;
        x0 = r.x + margin;
        y0 = r.y + 40;
        W = r.w - 2 * margin;
    }
    // When PlugRows() is 1 the PLUGIN panel also shows the row of the second slot, and the LED
    // strip moves down by that row's 30 px.
    const bool offer = PlugRows() == 1 && id == kModPlugin;
    stripState.plugLedRect[s] =
        vintagePlates && !inGraph ? Rect{x0, y0 + 32 + (offer ? 30.0f : 0.0f), W, 18} : Rect{};

    const pc::PlugRack& rack = ShownStrip().rack;
    auto row = [&](int t, float y) {
        // One copy serves the whole row, so its width, tip and buttons agree even if the slot
        // changes meanwhile.
        const pc::PlugRack::SlotInfo info = rack.Info(t);
        const bool occupied = Occupied(info);
        // The 52 px hold two 22 px buttons with 4 px before each. For W = 200 the row is 148 wide,
        // bypass covers 152 to 174 and remove 178 to 200. DrawPlug works out the same places from
        // the row's right edge, so both must change together.
        stripState.plugRowRect[t] = Rect{x0, y, occupied ? W - 52 : W, 24};
        const char* tip;
        if (info.loaded)
            tip = "Open the plug-in's window (right-click: choose another plug-in)";
        else if (occupied)
            tip = "This plug-in is missing on this computer: its settings are kept (click: choose another)";
        else if (t == 0)
            tip = "Choose a plug-in for this slot";
        else
            tip =
                "Choose a second plug-in: it becomes a module of its own (PLUGIN 2) that you can move in the "
                "chain";
        AddHit(kPlugChoose, stripState.plugRowRect[t], -1, t, tip);
        if (occupied) {
            AddHit(kPlugBypass, Rect{x0 + W - 48, y, 22, 24}, -1, t,
                   "Bypass this plug-in (its latency stays)");
            AddHit(kPlugRemove, Rect{x0 + W - 22, y, 22, 24}, -1, t, "Take the plug-in out of the slot");
        }
    };
    if (id == kModPlugin) {
        row(0, y0);
        // Without the offer, row 1 is cleared unless PLUGIN 2 has a panel; otherwise a rectangle
        // from an earlier layout would linger.
        if (offer)
            row(1, y0 + 30);
        else if (modRect[kModPlugin2].w <= 0)  // PLUGIN 2's own panel may have laid it out already
            stripState.plugRowRect[1] = Rect{};
    } else {
        row(1, y0);
    }
}

// Draws the match button with its readout, then the rows, at the places set by LayoutPlug. The
// gain is shown on the LED strip on vintage panels and as text by the button elsewhere.
void Editor::DrawPlug(NVGcontext* vg, int id) {
    if (id != kModPlugin && id != kModPlugin2) return;
    DarkGround ground;
    const int s = id == kModPlugin ? 0 : 1;
    const pc::PlugRack& rack = ShownStrip().rack;
    const pc::PlugRack::SlotInfo own = rack.Info(s);
    const bool matchOn = P(kMatchParam[s]) > 0.5f;
    // The button can be on while the readout stays dark: a gain is shown only with the module
    // switched on and a plug-in loaded.
    const bool lit = matchOn && P(kOnParam[s]) > 0.5f && own.loaded;
    // Read once for the text, so the width measured below belongs to the number that is drawn.
    const float gain = ShownStrip().slotMatchDb[s].load();
    const std::string gainText = GainText(gain);
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    auto hovered = [&](Kind k, int index) { return hov && hov->kind == k && hov->index == index; };
    const bool matchHovered = hov && hov->kind == kSwitch && hov->param == kMatchParam[s];

    // Match button and gain readout
    float leftLimit = modRect[id].x;
    // If the panel has an open-large button, the gain text must stop 6 px short of it.
    for (const Hit& h : hits)
        if (h.kind == kOpenLarge && h.index == id && !h.layer) leftLimit = h.r.x + h.r.w + 6;
    const Rect& mb = stripState.plugMatchRect[s];
    Font(vg, "Rajdhani", 9);
    const float readoutW = TrackedWidth(vg, gainText.c_str(), 0.04f * 9);
    // With mb.x = 150 and a 34 px text the readout would start at 110, so it fits while leftLimit
    // is below that. When it does not, the flat button shows the gain in place of MATCH.
    const bool fits = mb.x - 6 - readoutW > leftLimit;
    auto vintageMatch = [&]() { DrawVintageButton(vg, mb, "MATCH", matchOn, matchHovered, true, 9); };
    if (vintagePlates && !graphView) {
        vintageMatch();
        if (stripState.plugLedRect[s].w > 0) DrawPlugMatchLeds(vg, lit, s);
    } else {
        if (fits && lit)
            Text(vg, mb.x - 6, mb.y + mb.h / 2 + 0.5f, gainText.c_str(), 9, col::OnPlate(col::Cyan()), 0.04f,
                 2, "Rajdhani");
        if (vintagePlates)
            vintageMatch();
        else
            DrawSmallButton(vg, mb, lit && !fits ? gainText.c_str() : "MATCH", matchOn, matchHovered,
                            col::Cyan(), 9);
    }

    // Rows
    for (int t = 0; t < 2; ++t) {
        const Rect q = stripState.plugRowRect[t];
        if (q.w <= 0 || q.h <= 0) continue;
        if (id == kModPlugin2 && t == 0) continue;
        // Row 1 may hold the rectangle laid out for PLUGIN 2's own panel; without this test PLUGIN
        // would draw that row as well.
        if (id == kModPlugin && t == 1 && !(PlugRows() == 1)) continue;
        const pc::PlugRack::SlotInfo info = rack.Info(t);
        const bool occupied = Occupied(info);
        // Only an error makes a slot missing. A slot that has just a path or an id is occupied but
        // is not marked in red.
        const bool missing = !info.loaded && !info.error.empty();
        const bool running = info.loaded && !info.bypassed;
        const bool rowHover = hovered(kPlugChoose, t);
        const float cy = q.y + q.h / 2;
        if (vintagePlates) {
            FillRound(vg, q, 3, nvgRGB(14, 14, 15));
            StrokeRound(vg, Inset(q), 3, rowHover ? nvgRGB(120, 120, 124) : nvgRGB(60, 60, 64), 1);
            // A patch socket: a metal ring with a dark hole. In an occupied slot a coloured plug
            // covers the hole, red for the first slot and blue for the second.
            const float kx = q.x + 14;
            nvgBeginPath(vg);
            nvgCircle(vg, kx, cy, 8);
            nvgFillPaint(
                vg, nvgRadialGradient(vg, kx - 2, cy - 2, 2, 9, nvgRGB(220, 220, 224), nvgRGB(90, 90, 96)));
            nvgFill(vg);
            nvgBeginPath(vg);
            nvgCircle(vg, kx, cy, 4.5f);
            nvgFillColor(vg, nvgRGB(4, 4, 5));
            nvgFill(vg);
            if (occupied) {
                nvgBeginPath(vg);
                nvgCircle(vg, kx, cy, 6.5f);
                nvgFillColor(vg, t == 0 ? nvgRGB(196, 48, 40) : nvgRGB(46, 96, 196));
                nvgFill(vg);
                nvgBeginPath(vg);
                nvgCircle(vg, kx - 1.5f, cy - 1.5f, 2);
                nvgFillColor(vg, nvgRGBA(255, 255, 255, 70));
                nvgFill(vg);
            }
            const Rect label{q.x + 28, q.y + 4, q.w - 34, q.h - 8};
            FillRound(vg, label, 2, nvgRGB(226, 218, 196));
            std::string& name = NameText();
            if (occupied) {
                name.assign(info.name.empty() ? "PLUGIN" : info.name.c_str());
                // Only ASCII letters are raised; the bytes of other UTF-8 characters pass
                // unchanged.
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
            } else {
                name.assign(t == 0 ? "+ PATCH A PLUGIN" : "+ PATCH A SECOND PLUGIN");
            }
            Shorten(vg, name, "Saira", 9, 0.08f, label.w - 10);
            Text(vg, label.x + 6, label.y + label.h / 2 + 0.5f, name.c_str(), 9,
                 missing    ? nvgRGB(170, 30, 20)
                 : occupied ? nvgRGB(28, 26, 22)
                            : nvgRGB(110, 104, 92),
                 0.08f, 0, "Rajdhani");
        } else {
            FillRound(vg, q, 5, rowHover ? kBoxHover : kBox);
            StrokeRound(vg, Inset(q), 5, running ? col::Cyan(120) : kEdge, 1);
            Text(vg, q.x + 9, cy, t == 0 ? "1" : "2", 9, col::Faint(), 0, 0, "Rajdhani");
            if (occupied) {
                const char* tag = info.format == 0   ? "VST3"
                                  : info.format == 1 ? "CLAP"
                                  : info.format == 2 ? "AU"
                                                     : "?";
                // The format tag is drawn first because its width limits the name. In a 200 px row
                // with a 20 px tag the name gets 200 - 30 - 30 = 140 px and ends at 162, 10 px
                // before the tag.
                const float tagW = Text(vg, q.x + q.w - 8, cy + 0.5f, tag, 8, col::Faint(), 0.1f, 2, "Saira");
                std::string& name = NameText();
                name.assign(missing ? "MISSING: " : "");
                name.append(info.name.empty() ? "PLUGIN" : info.name.c_str());
                Shorten(vg, name, "Saira", 10.5f, 0.04f, q.w - 30 - (tagW + 10));
                Text(vg, q.x + 22, cy + 0.5f, name.c_str(), 10.5f,
                     missing         ? nvgRGB(255, 90, 80)
                     : info.bypassed ? col::Faint()
                                     : col::Title(),
                     0.04f, 0, "Saira");
            } else {
                Text(vg, q.x + 22, cy + 0.5f, t == 0 ? "+ LOAD PLUGIN" : "+ SECOND PLUGIN (OWN MODULE)", 9.5f,
                     rowHover ? col::Cyan() : col::Dim(), 0.12f, 0, "Saira");
            }
        }
        if (!occupied) continue;
        // Must match the bypass and remove hits added by LayoutPlug.
        const Rect byp{q.x + q.w + 4, q.y, 22, 24}, rem{q.x + q.w + 30, q.y, 22, 24};
        const bool bh = hovered(kPlugBypass, t), rh = hovered(kPlugRemove, t);
        FillRound(vg, byp, 4, bh ? kBoxHover : kBox);
        StrokeRound(vg, Inset(byp), 4, kEdge, 1);
        FillRound(vg, rem, 4, rh ? kBoxHover : kBox);
        StrokeRound(vg, Inset(rem), 4, kEdge, 1);
        Text(vg, rem.x + rem.w / 2, rem.y + rem.h / 2, "\xC3\x97", 13, rh ? nvgRGB(255, 90, 80) : col::Dim(),
             0, 1, "Saira");
        Dot(vg, byp.x + byp.w / 2, byp.y + byp.h / 2, 3.5f,
            running ? (vintagePlates ? nvgRGB(255, 170, 40) : col::Cyan()) : nvgRGB(70, 72, 76), running);
    }
}

// Draws MATCH, the four-digit display and dB as one centred group. An unlit display still shows
// its dim segments, so it looks switched off rather than absent.
void Editor::DrawPlugMatchLeds(NVGcontext* vg, bool lit, int s) {
    if (s < 0 || s > 1) return;
    const Rect& r = stripState.plugLedRect[s];
    if (r.w <= 0) return;
    // L is the digit height and dw the pitch of the cells. At the laid-out height of 18, L is 12,
    // dw 10.08 and the display 54.3 px wide.
    const float L = r.h - 6, dw = 0.84f * L, D = 4 * dw + 14;
    Font(vg, "Saira", 8.5f);
    const float textW = TrackedWidth(vg, "MATCH", 0.16f * 8.5f);
    // Half the group's width to the left of the middle: text, 8 px gap, display, 6 px gap and 14
    // px set aside for dB.
    const float start = r.x + r.w / 2 - (8 + textW + D + 6 + 14) / 2;
    const float cy = r.y + r.h / 2 + 0.5f;
    Text(vg, start, cy, "MATCH", 8.5f, nvgRGB(34, 34, 38), 0.16f, 0, "Saira");
    const float E = start + textW + 8;
    Text(vg, E + D + 6, cy, "dB", 8.5f, nvgRGB(34, 34, 38), 0.12f, 0, "Saira");
    FillRound(vg, Rect{E, r.y + 1, D, r.h}, 3, nvgRGBA(255, 255, 255, 60));
    FillRound(vg, Rect{E, r.y, D, r.h}, 3, nvgRGB(10, 8, 8));
    StrokeRound(vg, Inset(Rect{E, r.y, D, r.h}), 3, nvgRGBA(0, 0, 0, 200), 1);

    const MatchCells cellsNow = MatchLedCells(ShownStrip().slotMatchDb[s].load(), lit);
    const char* cells = cellsNow.digit;
    const bool* points = cellsNow.point;
    const NVGcolor ink = cellsNow.red ? nvgRGB(255, 60, 40) : nvgRGB(70, 235, 90);
    nvgSave(vg);
    // The origin moves to the right end of the digits on their base line, so cells have negative x
    // and segments run up to y = -L. Skewing about that line makes the digits lean right at the
    // top without shifting their feet.
    nvgTranslate(vg, E + D - 7, r.y + 3 + L);
    nvgSkewX(vg, -0.1f);
    const float t = std::max(0.12f * L, 1.5f), cw = 0.52f * L;
    bool any = false;
    float gx0 = 1e9f, gx1 = -1e9f;
    // Measures the span of the cells in use, so the glow surrounds the shown digits and not the
    // blanks on the left. Without a digit gx0 stays at 1e9, hence the any flag.
    for (int k = 0; k < 4; ++k)
        if (cells[k] != ' ') {
            any = true;
            const float x = 0.16f * L - (4 - k) * dw;
            gx0 = std::min(gx0, x);
            gx1 = std::max(gx1, x + cw);
        }
    if (any) {
        nvgBeginPath(vg);
        // Reaches 0.6 L beyond the digits on all sides, as far as the feather of the box gradient,
        // so the glow fades out before the rectangle cuts it off.
        nvgRect(vg, gx0 - 0.6f * L, -L - 0.6f * L, gx1 - gx0 + 1.2f * L, 2.2f * L);
        NVGcolor a = ink, b = ink;
        a.a = 0.14f;
        b.a = 0;
        nvgFillPaint(vg, nvgBoxGradient(vg, gx0, -L, gx1 - gx0, L, 0.2f * L, 0.6f * L, a, b));
        nvgFill(vg);
    }
    // The first pass gathers the unlit segments and points in one path at 8 percent alpha, the
    // second the lit ones at full strength. One fill per pass gives the segments of a pass a
    // single colour.
    for (int pass = 0; pass < 2; ++pass) {
        nvgBeginPath(vg);
        for (int k = 0; k < 4; ++k) {
            const float x = 0.16f * L - (4 - k) * dw;
            const int bits = Segments(cells[k]);
            const float m = -L / 2;
            // The order is that of the bits in Segments, a to g; swapping entries would garble the
            // digits.
            const struct {
                float x0, y0, x1, y1;
            } seg[7] = {
                {x, -L, x + cw, -L}, {x + cw, -L, x + cw, m}, {x + cw, m, x + cw, 0}, {x, 0, x + cw, 0},
                {x, m, x, 0},        {x, -L, x, m},           {x, m, x + cw, m}};
            for (int b = 0; b < 7; ++b)
                if (((bits >> b) & 1) == pass) Segment(vg, seg[b].x0, seg[b].y0, seg[b].x1, seg[b].y1, t);
            // True for unlit points in pass 0 and for lit ones in pass 1, the same split as for
            // the segments.
            if (points[k] == (pass == 1))
                nvgRect(vg, x + cw + 0.5f * t - 0.45f * t, -0.7f * t - 0.45f * t, 0.9f * t, 0.9f * t);
        }
        NVGcolor c = ink;
        if (pass == 0) c.a = 0.08f;
        nvgFillColor(vg, c);
        nvgFill(vg);
    }
    nvgRestore(vg);
}

// Acts on the target instance's rack for a press on a row hit, whose index is the slot. Kinds
// other than the three handled here do nothing.
void Editor::PlugPress(const Hit& h, bool right) {
    const int slot = h.index;
    if (slot < 0 || slot > 1) return;
    Instance& target = Target();
    pc::PlugRack& rack = target.GetStrip().rack;
    switch (h.kind) {
        case kPlugChoose: {
            // A left press on a loaded slot opens its window. A right press, or a press on an
            // empty or missing slot, goes on to the chooser.
            if (rack.Info(slot).loaded && !right) {
                target.OpenPluginWindow(slot);
                return;
            }
            menuState.pbSlot = slot;
            menuState.pbSearch.clear();
            menuState.pbFirst = 0;
            menuState.pbFolderFirst = 0;
            menuState.pbList = target.PluginList(false);
            menuState.pbByMaker = host->UiValue("ui.pbmode", "type") == "maker";
            menuState.pbCaretTime = 0;
            // The open flag is set after the other popups are closed, so closing them cannot take
            // the chooser down again. The layout follows last, when the new state is complete.
            ClosePopups();
            menuState.pbOpen = true;
            Layout();
            return;
        }
        case kPlugBypass:
            rack.slots[(size_t)slot].bypass.exchange(!rack.Info(slot).bypassed);
            // Bypassing leaves the row's geometry as it is, so no new layout is needed here.
            target.PluginsChanged();
            return;
        case kPlugRemove:
            rack.Clear(slot);
            target.PluginsChanged();
            // An emptied slot loses its two buttons and its row grows by their 52 px, so
            // rectangles and hits must be rebuilt.
            Layout();
            return;
        default:
            return;
    }
}

}  // namespace chstrip::ui
