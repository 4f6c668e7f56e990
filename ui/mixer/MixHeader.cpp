// The mixer view's header bar (title, mode switch, settings, master link, group chooser) and
// the groups bar with one chip per group and the back label.
#include <algorithm>
#include <string>

#include "plugin/mix/StripMix.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/mixer/MixDraw.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip::ui {

using namespace mixdraw;

namespace {

// The position is the mode number that goes into the hit record. MASTER must stay last, because
// the switch leaves it out by drawing just the first two.
const char* const modes[3] = {"CHANNEL", "GROUP", "MASTER"};

}  // namespace

// Lays the bar out from left to right from measured text widths, so a change to the title moves
// the mode switch and the chooser. Each optional button's rect is emptied first and set again only
// if the button is drawn and can be pressed, so no stale anchor survives from an earlier frame.
void MixEditor::DrawHeader(NVGcontext* vg, mix::Block* b) {
    if (b == nullptr) return;
    const mix::Block& block = *b;
    const int mode = host->Mode();
    // Read once, so the master and the group buses are judged against the same moment throughout
    // the frame.
    const int64_t now = mix::NowMs();
    const int master = block.MasterBus(now);
    const NVGcolor white = nvgRGBA(232, 233, 235, 255);

    // Header bar and its accent line.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 1240, 56);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 56, nvgRGB(43, 45, 49), nvgRGB(32, 34, 38)));
    nvgFill(vg);
    FillRect(vg, {0, 53, 1240, 3}, col::Orange());

    // Title.
    const float w1 = Text(vg, 18, 27, "ZV ", 21, col::Orange(), 0.12f, 0, "Michroma");
    const float w2 = Text(vg, 18 + w1, 27, "CHANNEL STRIP", 21, white, 0.12f, 0, "Michroma");
    const float segX = 18 + w1 + w2 + 22;

    // Mode switch: MASTER is offered unless another instance is the master.
    const int n = (mode == kModeMaster || master < 0) ? 3 : 2;
    float segW = 0;
    // Segments share one width, that of the widest label plus 24, but at least 82. If the widest
    // label is 50, each segment is 82 and three take 246.
    for (const char* m : modes) segW = std::max(segW, WidthAt(vg, m, 11, 1.76f));
    segW += 24;
    const float total = segW > 82 ? n * segW : n * 82.0f;
    const Rect S{segX, 15, total, 26};
    modeRect = S;
    const float seg = total / (float)n;
    int hovered = -1;
    // The clamp covers rounding at the right edge. With 82 wide segments, a pointer 170 pixels in
    // gives 2.07, which is segment 2.
    if (S.Contains(hoverX, hoverY)) hovered = std::clamp((int)((hoverX - segX) / seg), 0, n - 1);
    // A master looking into a group lights GROUP, although its own mode is still MASTER.
    const int selected = (mode == kModeMaster && ShownGroup(b) >= 0) ? kModeGroup : mode;
    DrawSegments(vg, S, modes, n, selected, hovered, true, 12);
    for (int i = 0; i < n; ++i) AddHit(ModeSegment, {segX + i * seg, 15, seg, 26}, i, 0);

    // Settings button of the master.
    setButtonRect = Rect{};
    if (mode == kModeMaster) {
        const Rect G{1192, 13, 30, 30};
        const bool hov = G.Contains(hoverX, hoverY);
        FillRound(vg, G, 5, setMenuOpen ? nvgRGB(44, 47, 52) : hov ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, {G.x + 0.5f, G.y + 0.5f, G.w - 1, G.h - 1}, 5,
                    setMenuOpen ? col::Cyan() : nvgRGB(64, 67, 72));
        IconGear(vg, G.x + G.w / 2, G.y + G.h / 2, 8, setMenuOpen ? col::Cyan() : col::Label());
        AddHit(SetButton, G, 0, 0);
        setButtonRect = G;
    }

    // Link to the master elsewhere.
    masterRect = Rect{};
    // n is 2 exactly when this instance is not the master and another one is, so master is a valid
    // bus index in this branch.
    if (n == 2) {
        std::string name = master >= 0 ? block.buses[master].name.Load() : std::string();
        std::string label = name.empty() ? std::string("MASTER") : "MASTER: " + name;
        label = Shorten(vg, label, 10, 10.5f, 1.26f, 250);
        const float tw = WidthAt(vg, label.c_str(), 10.5f, 1.26f);
        // The right edge stays at 1222 and the box grows to the left. The 50 extra pixels hold the
        // dot before the label and the arrow after it.
        const Rect M{1222 - (tw + 50), 15, tw + 50, 26};
        const bool canOpen = host->CanOpenMaster();
        const bool hov = canOpen && M.Contains(hoverX, hoverY);
        // The low 24 bits are the colour; zero counts as not set and falls back to green.
        const uint32_t mc = master >= 0 ? block.buses[master].colour.load() & 0xFFFFFFu : 0u;
        const NVGcolor c = mc != 0 ? col::Hex(mc) : Green();
        FillRound(vg, M, 5, hov ? nvgRGB(40, 42, 46) : nvgRGB(13, 14, 16));
        StrokeRound(vg, {M.x + 0.5f, M.y + 0.5f, M.w - 1, M.h - 1}, 5, hov ? c : col::Fade(c, 0.6f));
        Dot(vg, M.x + 13, M.y + 13, 4, c, false);
        Text(vg, M.x + 24, M.y + 13.5f, label.c_str(), 10.5f, canOpen ? white : col::Label(), 0.12f, 0);
        // If the master cannot be opened, the label remains as information: no arrow, no hit
        // record, and masterRect stays empty.
        if (canOpen) {
            Text(vg, M.x + M.w - 12, M.y + 13.5f, ">", 10, c, 0, 1);
            AddHit(MasterOpen, M, 0, 0);
            masterRect = M;
        }
    }

    // Group chooser of a group bus.
    chooserRect = Rect{};
    if (mode != kModeMaster) {
        const Rect C{segX + total + 16, 13, 220, 30};
        // A negative index means that this bus has no group yet, and the box then shows the prompt
        // instead of a name.
        const int grp = host->Link().groupIndex;
        const bool hov = C.Contains(hoverX, hoverY) || groupMenuOpen;
        FillRound(vg, C, 5, hov ? nvgRGB(30, 32, 36) : nvgRGB(13, 14, 16));
        StrokeRound(vg, {C.x + 0.5f, C.y + 0.5f, C.w - 1, C.h - 1}, 5,
                    groupMenuOpen ? col::Cyan() : nvgRGB(58, 61, 66));
        if (grp >= 0) {
            const NVGcolor gc = col::Hex(GroupColour(block, grp));
            Dot(vg, C.x + 14, C.y + 15, 4.5f, gc, false);
            const std::string name = block.GroupName(grp);
            Text(vg, C.x + 26, C.y + 15.5f, name.c_str(), 13, gc, 0.1f, 0);
        } else {
            Text(vg, C.x + 12, C.y + 15.5f, "CHOOSE A GROUP", 12, Amber(), 0.12f, 0);
        }
        nvgBeginPath(vg);
        nvgMoveTo(vg, C.x + C.w - 18, C.y + 13);
        nvgLineTo(vg, C.x + C.w - 14, C.y + 17);
        nvgLineTo(vg, C.x + C.w - 10, C.y + 13);
        nvgStrokeColor(vg, col::Label());
        nvgStrokeWidth(vg, 1.4f);
        nvgStroke(vg);
        AddHit(GroupMenuButton, C, 0, 0);
        chooserRect = C;
    }

    // Groups bar.
    FillRect(vg, {0, 56, 1240, 36}, nvgRGB(28, 30, 34));
    Line(vg, 0, 91.5f, 1240, 91.5f, nvgRGB(44, 47, 52), 1);
    float x = 18 + Text(vg, 18, 74, "GROUPS", 9.5f, col::Faint(), 0.2f, 0) + 12;
    const int shown = ShownGroup(b);
    for (int g : block.GroupList()) {
        // GroupColour would give grey for a bad index, but the group itself has no record to show,
        // so it gets no chip.
        if (g < 0 || g >= mix::kGroups) continue;
        const std::string name = block.GroupName(g);
        // GroupBus counts groups from 1, hence g + 1. A negative result means no bus was found for
        // the group; the master view does not mark this.
        const bool noBus = block.GroupBus(g + 1, now) < 0 && mode != kModeMaster;
        // The name starts 22 pixels in, after the dot, and 12 remain behind it, which makes the
        // 34.
        const float cw = (name.empty() ? 0.0f : WidthAt(vg, name.c_str(), 10, 1.4f)) + 34;
        // Chips stop before x = 1000, as the back label sits at the right end of the bar. The
        // first chip that does not fit ends the loop, so later groups get no chip and no hit
        // record, even if their names are shorter.
        if (x + cw > 1000) break;
        const Rect chip{x, 62, cw, 24};
        const bool hov = chip.Contains(hoverX, hoverY);
        FillRound(vg, chip, 4,
                  g == shown ? nvgRGB(44, 47, 52)
                  : hov      ? nvgRGB(40, 42, 46)
                             : nvgRGB(32, 34, 38));
        if (noBus) {
            const NVGcolor dash = nvgRGB(90, 94, 100);
            // A group without a bus has dashed top and bottom edges instead of a full outline: 3.5
            // pixels drawn, 3.5 left open, with the last dash cut 4 pixels before the chip's end.
            for (float dx = x + 4; dx < x + cw - 4; dx += 7) {
                const float end = std::min(dx + 3.5f, x + cw - 4);
                Line(vg, dx, 62.5f, end, 62.5f, dash, 1);
                Line(vg, dx, 85.5f, end, 85.5f, dash, 1);
            }
        } else {
            StrokeRound(vg, {x + 0.5f, 62.5f, cw - 1, 23}, 4, g == shown ? col::Orange() : nvgRGB(51, 54, 59),
                        1);
        }
        Dot(vg, x + 12, 74, 4, col::Hex(GroupColour(block, g)), false);
        const NVGcolor ink = noBus ? col::Dim() : g == shown ? nvgRGB(255, 255, 255) : col::Label();
        Text(vg, x + 22, 74.5f, name.c_str(), 10, ink, 0.14f, 0);
        // In master mode the chip of the group already shown carries a different kind, so pressing
        // it again is not handled as another selection. In the other modes each chip is a
        // GroupSelect.
        AddHit(mode == kModeMaster && g == shown ? OwnView : GroupSelect, chip, g, 0);
        x += cw + 6;
    }

    // The way back to this editor's own instance.
    backRect = Rect{};
    // An empty label means there is no way back to offer; the button is left out and backRect
    // stays empty.
    std::string back = host->BackLabel();
    if (!back.empty()) {
        back = Shorten(vg, back, 4, 10, 1.4f, 200);
        const float tw = WidthAt(vg, back.c_str(), 10, 1.4f);
        // Anchored at the right like the master link, with 13 pixels on either side of the text.
        const Rect B{1222 - (tw + 26), 62, tw + 26, 24};
        FillRound(vg, B, 4, B.Contains(hoverX, hoverY) ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, {B.x + 0.5f, B.y + 0.5f, B.w - 1, B.h - 1}, 4, col::Cyan());
        Text(vg, B.x + B.w / 2, B.y + B.h / 2 + 0.5f, back.c_str(), 10, col::Cyan(), 0.14f, 1);
        AddHit(BackButton, B, 0, 0);
        backRect = B;
    }
}

}  // namespace chstrip::ui
