// Console rows, the console menu and the ALL knobs: console models for one strip, a group or
// a panel's strips, and common offsets of their trim, drive and console saturation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin/mix/StripMix.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/mixer/MixPanels.h"

namespace chstrip {
namespace ui {

namespace {

using mixview::Hovered;
using mixview::Inset;

// How long ConState keeps showing a group or panel choice that the strips do not yet report,
// measured against clock.
constexpr float kPickSeconds = 1.5f;
// Key in picks for a panel row that is not tied to one group. It shares the map with group
// indices, so it must stay outside their range.
constexpr int kNoGroupKey = 999;

// Indexed by model 0..4, like the short names in DeskName; both lists must keep the same order.
const char* const kFullNames[5] = {"CLEAN", "SOLID STATE", "CLASSIC", "AMERICAN", "STUDIO"};

bool StripIndex(int i) { return i >= 0 && i < mix::kStrips; }

NVGcolor Plain() { return nvgRGB(230, 230, 232); }

// "%+.Nf" in the C locale with small magnitudes shown as zero, so never "-0.0".
std::string SignedText(float v, int decimals, float zeroBelow) {
    if (!std::isfinite(v)) return "-";
    // zeroBelow is half of the last shown digit: with one decimal and 0.05, a value of -0.04
    // becomes 0 here and ends up as "+0.0".
    if (std::fabs(v) < zeroBelow) v = 0.0f;
    std::string s = Fixed(v, decimals);
    if (s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

}  // namespace

// The range test lets callers pass any state: -2, -1 and 5 from ConState give an empty string.
const char* MixEditor::DeskName(int model) {
    static const char* const kShort[5] = {"CLEAN", "SOLID ST", "CLASSIC", "AMERIC.", "STUDIO"};
    return model >= 0 && model < 5 ? kShort[model] : "";
}

// A null block or a bad index yields an empty list. ConState and ConApply rely on this, as they
// read b->strips only inside their loops.
mix::IndexList MixEditor::ConStrips(mix::Block* b, Kind kind, int index) {
    if (!b) return {};
    switch (kind) {
        case StripConsole: {
            mix::IndexList one;
            if (StripIndex(index)) one.v[one.n++] = index;
            return one;
        }
        case GroupConsole:
            // Rows count groups from 0 while StripList counts them from 1, so row 0 asks for list
            // 1.
            if (index >= 0 && index < mix::kGroups) return b->StripList(index + 1);
            return {};
        case PanelConsole:
            return PanelStrips(b, index == 1);
        default:
            return {};
    }
}

// A group's own row and a panel row showing that group get the same key, so a choice made in one
// also appears in the other. In master mode a panel row with index 0 covers more than the shown
// group and uses the separate key.
int MixEditor::ConKey(mix::Block* b, Kind kind, int index) {
    if (kind == GroupConsole) return index;
    const int g = ShownGroup(b);
    return g >= 0 && (index == 1 || host->Mode() != kModeMaster) ? g : kNoGroupKey;
}

// Reduces the row's strips to one number: -2 without an expert strip, -1 when no expert strip is
// off its home console, 0..4 for a common model, 5 for mixed models. A single strip reports its
// model even when that is its home, so it does not yield -1.
int MixEditor::ConState(Kind kind, int index) {
    mix::Block* b = Blk();
    const mix::IndexList strips = ConStrips(b, kind, index);
    if (strips.empty()) return -2;
    int experts = 0, moved = 0, r = 0;
    bool mixed = false;
    for (int s : strips) {
        const mix::StripSlot& slot = b->strips[s];
        if (!mixview::IsExpert(slot)) continue;
        const int m = mixview::StripModel(slot);
        if (experts == 0)
            r = m;
        else if (m != r)
            mixed = true;
        ++experts;
        const int home = mixview::HomeConsole(slot);
        // A negative home means there is nothing to compare with, so such a strip does not count
        // as moved.
        if (home >= 0 && m != home) ++moved;
    }
    if (experts == 0) return -2;
    if (kind == StripConsole) return r;

    const int key = ConKey(b, kind, index);
    auto it = picks.find(key);
    if (it != picks.end()) {
        const Pick p = it->second;
        // A choice of ORIGINAL is confirmed once no strip is off its home.
        if (p.model == -1 && moved == 0) return -1;
        // A confirmed model keeps its name for as long as the strips agree on it. Without this
        // test, choosing 2 for strips whose home is already 2 would read as ORIGINAL, since moved
        // is 0.
        if (p.model >= 0 && !mixed && r == p.model) return p.model;
        // The strips have not followed yet: show the choice for now, so the row does not fall back
        // to the old state between sending and reporting.
        if (clock - p.time < kPickSeconds) return p.model;
        picks.erase(it);
    }
    // Tested before mixed on purpose: two strips at their homes 1 and 3 differ in model, yet the
    // row reads ORIGINAL, not MIXED.
    if (moved == 0) return -1;
    return mixed ? 5 : r;
}

// Takes -1 for ORIGINAL or a model 0..4; the states -2 and 5 are not choices and are dropped. The
// strips get commands through their queues, and their records are not changed here.
void MixEditor::ConApply(Kind kind, int index, int model) {
    if (model < -1 || model > 4) return;
    mix::Block* b = Blk();
    const mix::IndexList strips = ConStrips(b, kind, index);
    for (int s : strips) {
        mix::StripSlot& slot = b->strips[s];
        // ORIGINAL reaches simple strips too: their owners bring them home themselves.
        if (model == -1)
            slot.cmds.Push(mix::cmd::ConsoleHome, 0.0f);
        else if (slot.expert.load() > 0.5f)
            slot.cmds.Push(mix::cmd::ConsoleSet, static_cast<float>(model));
    }
    // The time stamp starts the hold that ConState applies. Strip rows store no pick because
    // ConState returns their model before it looks at picks.
    if (kind == GroupConsole || kind == PanelConsole) picks[ConKey(b, kind, index)] = Pick{model, clock};
}

void MixEditor::ConsoleRow(NVGcontext* vg, const Rect& r, Kind kind, int index) {
    const int s = ConState(kind, index);
    const bool lit = conMenuOpen && conKind == kind && conIndex == index;
    std::string text;
    NVGcolor ink = col::Dim();
    if (s == -2) {
        text = kind == StripConsole ? "SIMPLE" : "NO EXPERT STRIP";
    } else if (s == -1) {
        text = "ORIGINAL";
        ink = Plain();
    } else if (s == 5) {
        text = "MIXED";
        ink = col::Cyan();
    } else {
        text = DeskName(s);
        ink = col::Orange();
        // ConState does not return -1 for a strip, so the comparison with its home is made here:
        // orange marks a strip that was moved, plain ink one that is at home or has no home.
        if (kind == StripConsole) {
            mix::Block* b = Blk();
            const int home = b && StripIndex(index) ? mixview::HomeConsole(b->strips[index]) : -1;
            if (!(home >= 0 && s != home)) ink = Plain();
        }
    }
    FillRound(vg, r, 4.0f, nvgRGBA(0, 0, 0, 150));
    StrokeRound(vg, Inset(r, 0.5f), 4.0f, lit ? col::Cyan() : nvgRGBA(255, 255, 255, 40), 1.0f);

    float size = 8.5f;
    Font(vg, "Saira", size);
    const float w = TrackedWidth(vg, text.c_str(), 0.14f * size);
    // The text has the row less 17 pixels for each arrow. With r.w = 94 the room is 60, so text 80
    // wide shrinks to 8.5 * 60 / 80 = 6.4. The floor of 5.95 keeps it legible, though very long
    // text may then exceed the room.
    if (w > r.w - 34.0f && w > 0.0f) size = std::max(5.95f, 8.5f * (r.w - 34.0f) / w);
    const float mid = r.y + r.h / 2.0f;
    Text(vg, r.x + r.w / 2.0f, mid + 0.5f, text.c_str(), size, ink, 0.14f, 1);
    // Without an expert strip there is nothing to choose, so the row gets no arrows and no hit
    // records.
    if (s == -2) return;

    const Rect left{r.x, r.y, 17.0f, r.h}, right{r.x + r.w - 17.0f, r.y, 17.0f, r.h};
    const Rect middle{r.x + 17.0f, r.y, r.w - 34.0f, r.h};
    Text(vg, r.x + 7.0f, mid, "<", 9.0f, Hovered(*this, left) ? nvgRGB(255, 255, 255) : col::Dim(), 0.0f, 1);
    Text(vg, r.x + r.w - 7.0f, mid, ">", 9.0f, Hovered(*this, right) ? nvgRGB(255, 255, 255) : col::Dim(),
         0.0f, 1);
    if (Hovered(*this, middle))
        StrokeRound(vg, Rect{r.x + 17.5f, r.y + 1.5f, r.w - 35.0f, r.h - 3.0f}, 3.0f,
                    nvgRGBA(255, 255, 255, 50), 1.0f);
    // The last argument is the step direction: -1 for the left arrow, +1 for the right, 0 for the
    // middle.
    mixview::AddHit(*this, kind, left, index, -1);
    mixview::AddHit(*this, kind, right, index, +1);
    mixview::AddHit(*this, kind, middle, index, 0);
}

void MixEditor::DrawConMenu(NVGcontext* vg, mix::Block* b) {
    const Kind kind = static_cast<Kind>(conKind);
    const int s = ConState(kind, conIndex);
    int home = -1, model = -1;
    // Only a strip has one home console; for groups and panels home stays -1, which keeps moved
    // false.
    if (kind == StripConsole && b && StripIndex(conIndex)) {
        home = mixview::HomeConsole(b->strips[conIndex]);
        model = mixview::StripModel(b->strips[conIndex]);
    }
    const bool moved = home >= 0 && model != home;

    const Rect& a = conAnchor;
    const float w = std::max(a.w + 36.0f, 150.0f);
    // Centred on the anchor but kept 8 pixels inside the 1240 wide view. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp does not allow.
    const float x = std::clamp(a.x + a.w / 2.0f - w / 2.0f, 8.0f, std::max(8.0f, 1232.0f - w));
    float y = a.y + a.h + 5.0f;
    // Flips above the anchor when the 174 high menu would pass 712. An anchor at y 560 and 20 high
    // gives 585, whose bottom is 759, so y becomes 381 and the menu ends 5 pixels above the
    // anchor.
    if (y + 174.0f > 712.0f) y = a.y - 179.0f;

    // AddHit copies this flag into each record, so it must be set before the rows are added and
    // cleared afterwards.
    popupLayer = true;
    {
        DarkGround ground;
        FillRound(vg, Rect{x, y + 6.0f, w, 174.0f}, 9.0f, nvgRGBA(0, 0, 0, 120));
        FillRound(vg, Rect{x, y, w, 174.0f}, 8.0f, nvgRGBA(28, 30, 34, 250));
        StrokeRound(vg, Rect{x + 0.5f, y + 0.5f, w - 1.0f, 173.0f}, 8.0f, nvgRGB(64, 67, 72), 1.0f);
        for (int i = 0; i < 6; ++i) {
            const float ry = i == 0 ? y + 6.0f : y + 12.0f + 26.0f * static_cast<float>(i);
            const Rect row{x + 6.0f, ry, w - 12.0f, 23.0f};
            // For an expert strip at home two rows light up, ORIGINAL and its model. For groups
            // and panels at most one does, and none when the state is 5.
            const bool selected = i > 0 ? s == i - 1 : kind == StripConsole ? !moved : s == -1;
            if (selected) {
                FillRound(vg, row, 4.0f, nvgRGB(44, 47, 52));
                StrokeRound(vg, Inset(row, 0.5f), 4.0f, i == 0 ? col::Orange() : col::Cyan(), 1.0f);
            } else if (Hovered(*this, row)) {
                FillRound(vg, row, 4.0f, nvgRGB(40, 42, 46));
            }
            std::string label = i == 0 ? "ORIGINAL" : kFullNames[i - 1];
            // On row 0 the index i - 1 is -1, which cannot match because moved requires a home of
            // 0 or more.
            if (moved && i - 1 == home) label += "  (ORIG.)";
            const NVGcolor ink = selected ? nvgRGB(255, 255, 255) : i == 0 ? col::Orange() : col::Label();
            Text(vg, x + 16.0f, ry + 12.0f, label.c_str(), 9.5f, ink, 0.14f, 0);
            mixview::AddHit(*this, MenuRow, row, mixcmd::kConsoleRows.At(i));
        }
        Line(vg, x + 10.0f, y + 33.0f, x + w - 10.0f, y + 33.0f, nvgRGB(58, 61, 66), 1.0f);
    }
    popupLayer = false;
}

// which selects the knob: 0 trim from -18 to 18 dB, 1 drive from 0 to 36 dB, 2 console saturation
// from -100 to 100 %. Each range is mapped to 0..1 for the dial, so a trim of 6 dB gives 24 / 36 =
// 0.67.
void MixEditor::AllKnob(NVGcontext* vg, mix::Block* b, float cx, float cy, int which, bool forceGroup) {
    const mix::IndexList strips = PanelStrips(b, forceGroup);
    const bool empty = strips.empty();
    float v = 0.0f;
    if (!empty) {
        // Both which and forceGroup must match, so the same knob drawn for another set of strips
        // keeps showing its own average during the drag.
        const bool dragging =
            dragIndex >= 0 && dragHit.kind == AllDrag && dragHit.a == which && (dragHit.b != 0) == forceGroup;
        v = dragging ? CurrentValue(dragHit) : AllAverage(b, which, forceGroup);
        if (!std::isfinite(v)) v = 0.0f;  // a record written by another process
    }
    KnobLook look;
    if (which == 0) {
        look.value = (v + 18.0f) / 36.0f;
        look.bipolar = true;
        look.colour = col::Orange();
        look.text = SignedText(v, 1, 0.05f);
        look.unit = "dB";
    } else if (which == 1) {
        look.value = v / 36.0f;
        look.colour = col::Cyan();
        look.text = Fixed(std::fabs(v) < 0.05f ? 0.0f : v, 1);
        look.unit = "dB";
    } else {
        look.value = (v + 100.0f) / 200.0f;
        look.bipolar = true;
        look.colour = nvgRGB(255, 176, 64);
        look.text = SignedText(v, 0, 0.5f);
        look.unit = "%";
    }
    if (empty) {
        look.inactive = true;
        look.text = "-";
    }
    look.hover = Rect{cx - 26.0f, cy - 26.0f, 52.0f, 52.0f}.Contains(hoverX, hoverY);
    DrawKnob(vg, cx, cy, 22.0f, look);
    Text(vg, cx, cy + 36.0f, which == 2 ? "CONSOLE" : "PRE-CHANNEL", 7.0f, col::Dim(), 0.14f, 1);
    if (which == 2)
        Text(vg, cx, cy + 48.0f, "SATURATION", 8.0f, col::Label(), 0.12f, 1);
    else
        Text(vg, cx, cy + 48.0f, which == 1 ? "DRIVE" : "TRIM", 9.0f, col::Label(), 0.18f, 1);
    // A knob without strips cannot be grabbed. forceGroup travels in the record's b, where the
    // dragging test above reads it back.
    if (!empty)
        mixview::AddHit(*this, AllDrag, Rect{cx - 28.0f, cy - 28.0f, 56.0f, 56.0f}, which,
                        forceGroup ? 1 : 0);
}

}  // namespace ui
}  // namespace chstrip
