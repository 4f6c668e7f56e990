// The mixer view's column area: the row of group and track columns with sideways scrolling,
// the group panel over the master's overview, and the help shown when there is nothing to mix.
#include <algorithm>
#include <string>
#include <vector>

#include "plugin/mix/StripMix.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/mixer/MixDraw.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip::ui {

using namespace mixdraw;

namespace {

const Rect kArea{12, 104, 898, 602};

}  // namespace

// Gathers the columns, then takes one of three ways: a plain row, the help text when that row is
// empty, or, in master mode with a group shown, a panel over the dimmed overview. Click areas are
// registered from back to front, so a search from the end of hits meets the topmost one first.
void MixEditor::DrawColumns(NVGcontext* vg, mix::Block* b) {
    if (b == nullptr) return;
    const mix::Block& block = *b;
    const int g = ShownGroup(b);
    const int mode = host->Mode();

    // Kept between frames: a steady frame allocates nothing (the editor draws on one thread).
    thread_local std::vector<Col> all, tracks;
    // The vectors still hold the previous frame's columns; clear empties them but keeps their
    // memory.
    all.clear();
    tracks.clear();
    if (mode == kModeMaster) {
        for (int i : block.GroupList()) all.push_back({true, i, false});
        // The divider goes before the first ungrouped strip, and only if groups precede it; a row
        // of strips alone gets none.
        const bool afterGroups = !all.empty();
        bool first = true;
        for (int s : block.StripList(0)) {
            all.push_back({false, s, first && afterGroups});
            first = false;
        }
    }
    if (g >= 0)
        for (int s : block.StripList(g + 1)) tracks.push_back({false, s, false});
    colArea = kArea;
    // Cleared on each frame, so that no panel area remains once the panel is closed.
    panelRect = Rect{};

    if (mode != kModeMaster || g < 0) {
        const std::vector<Col>& list = mode == kModeMaster ? all : tracks;
        if (!list.empty())
            DrawColRun(vg, b, list, kArea, scroll, false);
        else
            DrawEmpty(vg, b, kArea);
        return;
    }

    // The group panel over the master's overview: the row behind it neither scrolls nor clicks.
    if (!all.empty()) {
        // DrawColRun registers click areas as it draws; cutting the list back to this mark removes
        // the ones of the covered row. The local offset keeps that row at its start and leaves
        // scroll to the panel, whose width and limit differ.
        const size_t mark = hits.size();
        float still = 0;
        DrawColRun(vg, b, all, kArea, still, false);
        hits.resize(mark);
    }
    FillRect(vg, {0, 92, 916, 628}, nvgRGBA(10, 11, 13, 170));
    AddHit(OwnView, kArea, 0, 0);

    const int n = (int)tracks.size();
    float W = 440;
    // The 160 for the margins and the ALL TRACKS box lets columns reach their full 104: three
    // tracks give 496, and the 328 left for them is 3 * 104 + 2 * 8. Two tracks would give only
    // 244 by the first formula, so they get 440. From seven tracks on the limit of 850 applies and
    // the columns must shrink or scroll.
    if (n > 1) {
        W = 112.0f * n + 20;
        W = W <= 300 ? 440 : 112.0f * n + 160;
    }
    W = std::min(W, kArea.w - 48);
    const Rect P{kArea.x + (kArea.w - W) / 2, 110, W, 584};
    panelRect = P;
    const NVGcolor c = col::Hex(GroupColour(block, g));

    nvgBeginPath(vg);
    nvgRect(vg, P.x - 40, P.y - 30, P.w + 80, P.h + 90);
    // Cut out as a hole, so the shadow is painted only around the panel.
    nvgRoundedRect(vg, P.x, P.y, P.w, P.h, 8);
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillPaint(
        vg, nvgBoxGradient(vg, P.x, P.y + 10, P.w, P.h, 10, 34, nvgRGBA(0, 0, 0, 210), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);

    FillRound(vg, P, 8, nvgRGB(30, 32, 37));
    FillRound(vg, {P.x, P.y, P.w, 38}, 8, nvgRGB(40, 43, 49));
    // Squares off the lower corners of the rounded header where it meets the coloured line.
    FillRect(vg, {P.x, P.y + 30, P.w, 8}, nvgRGB(40, 43, 49));
    FillRect(vg, {P.x + 1, P.y + 38, P.w - 2, 2}, c);
    StrokeRound(vg, {P.x + 0.5f, P.y + 0.5f, P.w - 1, P.h - 1}, 8, col::Fade(c, 0.85f), 1.5f);
    // Lies over the OwnView area behind it, so a click on the panel's bare parts is told apart
    // from one beside it.
    AddHit(PopupPanel, P, 0, 0);

    Dot(vg, P.x + 18, P.y + 19, 5, c, false);
    const std::string title = "GROUP  " + block.GroupName(g);
    const float size = FitSize(vg, title.c_str(), 13, 0.16f, P.w - 150);
    const float tw = Text(vg, P.x + 32, P.y + 19.5f, title.c_str(), size, nvgRGB(255, 255, 255), 0.16f, 0);
    const std::string count = std::to_string(n) + (n == 1 ? " TRACK" : " TRACKS");
    const float x2 = P.x + 32 + tw + 16;
    // The count is left out unless it ends at least 12 pixels before the close button.
    if (x2 + WidthAt(vg, count.c_str(), 9.5f, 9.5f * 0.16f) < P.x + P.w - 46)
        Text(vg, x2, P.y + 19.5f, count.c_str(), 9.5f, col::Dim(), 0.16f, 0);

    const Rect C{P.x + P.w - 34, P.y + 7, 26, 24};
    panelCloseRect = C;
    const bool hov = C.Contains(hoverX, hoverY);
    FillRound(vg, C, 4, hov ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
    StrokeRound(vg, {C.x + 0.5f, C.y + 0.5f, C.w - 1, C.h - 1}, 4, nvgRGB(64, 67, 72));
    Text(vg, C.x + C.w / 2, C.y + C.h / 2, "\xc3\x97", 15, hov ? col::Orange() : col::Label(), 0, 1);
    AddHit(OwnView, C, 0, 0);

    // The controls over all of the group's tracks.
    const Rect S{P.x + P.w - 144, P.y + 50, 130, P.h - 64};
    FillRound(vg, S, 5, nvgRGB(22, 24, 28));
    StrokeRound(vg, {S.x + 0.5f, S.y + 0.5f, S.w - 1, S.h - 1}, 5, nvgRGB(51, 54, 59));
    {
        DarkGround well;
        const float cx = S.x + 65;
        Text(vg, cx, S.y + 20, "ALL TRACKS", 10, col::Title(), 0.2f, 1);
        Text(vg, cx, S.y + 50, "CONSOLE", 8, col::Dim(), 0.18f, 1);
        const Rect row{S.x + 8, S.y + 60, 114, 26};
        ConsoleRow(vg, row, PanelConsole, 1);
        panelConRect = row;
        AllKnob(vg, b, cx, S.y + 150, 0, true);
        AllKnob(vg, b, cx, S.y + 270, 1, true);
        AllKnob(vg, b, cx, S.y + 390, 2, true);
        // A square of 56 centred on the first of the three knobs, at S.y + 150; move both
        // together.
        panelTrimRect = Rect{cx - 28, S.y + 122, 56, 56};
    }

    // The 168 is the 14 at each side, the 130 of the ALL TRACKS box and a gap of 10 before it.
    const Rect R{P.x + 14, P.y + 50, P.w - 168, P.h - 64};
    if (tracks.empty())
        Text(vg, R.x + R.w / 2, R.y + 60, "NO TRACKS IN THIS GROUP YET", 11, col::Dim(), 0.16f, 1);
    else
        DrawColRun(vg, b, tracks, R, scroll, true);
}

// offset is both input and output: it is clamped to what the columns allow and written back, so a
// scroll position left over from a longer row corrects itself here.
void MixEditor::DrawColRun(NVGcontext* vg, mix::Block* b, const std::vector<Col>& cols, const Rect& r,
                           float& offset, bool inPanel) {
    if (b == nullptr) return;
    const int n = (int)cols.size();
    if (n == 0) {
        offset = 0;
        return;
    }
    float w;
    if (inPanel) {
        // n columns have n - 1 gaps of 8, so one gap is added before dividing: 328 for three
        // columns gives 336 / 3 - 8 = 104.
        w = (r.w + 8) / n - 8;
        w = w > 84 ? std::min(w, 104.0f) : 84.0f;
    } else {
        // Ten columns in 898 would be 81.8 wide, so they stay at 84; the content is then 912 and
        // scrolls by up to 14.
        w = std::clamp((r.w - 8.0f * n) / n, 84.0f, 116.0f);
    }
    // Starts at -8 to cancel the gap counted after the last column. The 18 for a divider must
    // match the step taken when drawing it.
    float content = -8;
    for (const Col& c : cols) content += w + 8 + (c.divider ? 18.0f : 0.0f);
    const float maxScroll = std::max(content - r.w, 0.0f);
    offset = offset > 0 ? std::min(offset, maxScroll) : 0.0f;  // NaN becomes 0 too

    const float e = inPanel ? 0.0f : 22.0f;
    nvgSave(vg);
    nvgScissor(vg, r.x, r.y - e, r.w, r.h + e);
    float x = r.x - offset;
    for (const Col& c : cols) {
        if (c.divider) {
            Line(vg, x + 5, r.y, x + 5, r.y + r.h, nvgRGB(44, 47, 52), 2);
            x += 18;
        }
        const Rect cr{x, r.y, w, r.h};
        // Columns out of view are skipped altogether, so they register no click areas either; x
        // still advances past them.
        if (x + w > r.x - 4 && x < r.x + r.w + 4) {
            if (c.isGroup)
                DrawGroupColumn(vg, b, cr, c.index);
            else
                DrawStripColumn(vg, b, cr, c.index);
        }
        x += w + 8;
    }
    // Ends the clipping before the arrows are drawn.
    nvgRestore(vg);

    if (maxScroll > 0) {
        const float y = r.y + r.h / 2 - 30;
        const Rect L{r.x, y, 18, 60}, Rt{r.x + r.w - 18, y, 18, 60};
        // An arrow and its click area exist only while there is something left to scroll to on
        // that side. The comparisons are exact because offset was clamped above.
        if (offset > 0) {
            FillRound(vg, L, 4, nvgRGBA(0, 0, 0, 170));
            Text(vg, L.x + L.w / 2, L.y + L.h / 2, "<", 14, col::Orange(), 0, 1);
            AddHit(ScrollStep, L, -1, 0);
        }
        if (offset < maxScroll) {
            FillRound(vg, Rt, 4, nvgRGBA(0, 0, 0, 170));
            Text(vg, Rt.x + Rt.w / 2, Rt.y + Rt.h / 2, ">", 14, col::Orange(), 0, 1);
            AddHit(ScrollStep, Rt, 1, 0);
        }
    }
}

void MixEditor::DrawEmpty(NVGcontext* vg, mix::Block* b, const Rect& r) {
    (void)b;
    Panel(vg, r, 8);
    float y = r.y + 60;
    const float cx = r.x + r.w / 2;
    // Captures y by reference and moves it down by twice the text size, so a line of 15 takes 30
    // pixels and one of 13 takes 26.
    auto line = [&](const char* text, NVGcolor colour, float size) {
        Text(vg, cx, y, text, size, colour, 0.06f, 1);
        y += 2 * size;
    };
    // Master mode is settled first; the group index of the link only matters for a group bus,
    // where a negative one means that no group has been chosen.
    if (host->Mode() == kModeMaster) {
        line("NO ZV CHANNEL STRIP ON A TRACK FOUND", Amber(), 15);
        line("Tracks with a ZV Channel Strip appear here: groups as one fader each,", col::Label(), 13);
        line("tracks without a group on their own.", col::Label(), 13);
    } else if (host->Link().groupIndex < 0) {
        line("THIS GROUP BUS HAS NO GROUP YET", Amber(), 15);
        line("Click CHOOSE A GROUP at the top: take a group the tracks already use,", col::Label(), 13);
        line("or make a new one. In each ZV Channel Strip, ROUTE (at the fader) picks the group.",
             col::Label(), 13);
        y += 10;
        line("In the DAW, send those tracks to this bus.", col::Dim(), 13);
    } else {
        line("NO TRACK IN THIS GROUP YET", Amber(), 15);
        line("In each ZV Channel Strip, choose this group under ROUTE (at the fader).", col::Label(), 13);
        line("In the DAW, send those tracks to this bus.", col::Dim(), 13);
    }
}

}  // namespace chstrip::ui
