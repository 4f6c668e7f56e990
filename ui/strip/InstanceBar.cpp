// The instance bar and the bus row: chips for the other strips and the buses of this host
// process. The layout needs no drawing context: chip widths come from byte lengths, and
// labels are shortened to their chips when drawn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "nanovg.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {
namespace {

// Lays out and draws two rows of chips, one for the strips and under it one for the group and
// master buses. LayoutInstanceBar settles the title column, the chip widths and the scroll
// position, then calls LayoutBusRow, which reuses the title choice. Both store the chips in
// stripState and register hits whose index is the chip's place in that list. The draw methods
// match the hovered hit by that index, so hits and chips have to come from the same layout run.
// Unlike the header buttons, rects here are drawn just as stored.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

std::string BusLabel(Instance& inst, int mode) {
    if (mode == kModeMaster) return "MASTER";
    std::string s = Upper(inst.InstValue("ui.mix.bus", ""));
    return s.empty() ? std::string("GROUP") : s;
}

// Reads the stored text as hexadecimal: "E8A33D" gives 0xE8A33D. Empty text and text that is not
// hexadecimal both give 0, which DrawBusRow takes as no colour.
uint32_t BusColour(Instance& inst, bool master) {
    const std::string v = inst.InstValue(master ? "ui.mix.mcol" : "ui.mix.bcol", "");
    if (v.empty()) return 0;
    return (uint32_t)(std::strtoul(v.c_str(), nullptr, 16) & 0xFFFFFFul);
}

// Cuts the label from the end, one character a step, until it fits the chip's text room.
std::string Shortened(NVGcontext* vg, const std::string& label, float chipWidth) {
    // The font has to be set before measuring. 1.2 is the 0.12 tracking at size 10, and the 30 are
    // the 22 before the text plus 8 behind it.
    Font(vg, "Saira", 10);
    std::string s = label;
    while (s.size() > 2 && TrackedWidth(vg, s.c_str(), 1.2f) > chipWidth - 30) {
        // Two characters go and a dot comes: DRUMS becomes DRU., then DR., then D., where the loop
        // stops.
        const size_t keep = s.size() - 2;
        s = s.substr(0, keep) + ".";
    }
    return s;
}

// Alpha has to be within 0 to 1, as it is not clamped: 0.42 becomes 107.
NVGcolor Rgb(uint32_t c, float alpha = 1.0f) {
    return nvgRGBA((unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c,
                   (unsigned char)std::lround(alpha * 255.0f));
}

bool LightPlate() {
    const Look& l = CurrentLook();
    return l.vintage && (l.plate == 2 || l.plate == 3 || l.plate == 6);
}

}  // namespace

void Editor::LayoutInstanceBar() {
    stripState.barChips.clear();
    stripState.barSignature = BarSignature();
    std::vector<Instance*> members = StripMembers();
    // Keeps at least one chip, so the share per chip below never divides by zero.
    if (members.empty()) members.push_back(host->Self());
    const float ts = TextScale();
    stripState.barTitles = width >= 900 ? true : members.size() <= 3;
    const float x0 = stripState.barTitles ? 100 * ts + 22 : 10;
    float bar = width - 10 - x0;

    std::vector<std::string> labels;
    std::vector<float> natural;
    // Starts at -5 because n chips have only n - 1 gaps of 5.
    float sum = -5;
    for (Instance* m : members) {
        labels.push_back(TrackLabel(*m));
        // At scale 1 a label of five bytes gets 34 + 38 = 72.
        natural.push_back(34 + 7.6f * ts * (float)labels.back().size());
        sum += natural.back() + 5;
    }
    const float n = (float)members.size();
    // If the chips overflow, each is limited to an equal share of the bar but not below 64. In a
    // bar of 768, 10 chips get 72.3, while 20 would get 33.7 and stay at 64, which then calls for
    // scrolling.
    const float cap = sum > bar ? std::max(64.0f, (bar + 5) / n - 5) : 1e30f;
    std::vector<float> widths;
    float content = -5;
    for (float w : natural) {
        widths.push_back(std::min(w, cap));
        content += widths.back() + 5;
    }

    // Half a unit of slack keeps rounding in the shares from bringing up the scroll buttons. They
    // take 46 off the bar, so 20 chips of 64 give content 1375, bar 722 and a scroll range of 653.
    if (content > bar + 0.5f) {
        bar -= 46;
        stripState.instScrollMax = content - bar;
        AddHit(kBarScroll, Rect{width - 50, 11, 19, 22}, -1, -1, "Scroll the Channel Strips");
        AddHit(kBarScroll, Rect{width - 29, 11, 19, 22}, -1, 1, "Scroll the Channel Strips");
    } else {
        stripState.instScrollMax = 0;
    }
    stripState.barRect = Rect{x0, 11, bar, 22};

    // Runs once per request and scrolls just far enough to bring the current chip into view;
    // clearing the flag lets later layouts keep the user's scroll position.
    if (stripState.barReveal) {
        Instance* cur = shown ? shown : host->Self();
        float s = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i] == cur) {
                if (s < stripState.instScroll) stripState.instScroll = s;
                if (s + widths[i] > bar + stripState.instScroll) stripState.instScroll = s + widths[i] - bar;
                break;
            }
            s += widths[i] + 5;
        }
        stripState.barReveal = false;
    }
    // The range may have shrunk since the last layout, through fewer strips or a wider window.
    stripState.instScroll = std::clamp(stripState.instScroll, 0.0f, std::max(0.0f, stripState.instScrollMax));

    float x = x0 - stripState.instScroll;
    for (size_t i = 0; i < members.size(); ++i) {
        const float c = widths[i];
        // The hit covers only the visible part of the chip, and a sliver of 4 or less gets none.
        const float left = std::max(x0, x), right = std::min(x0 + bar, x + c);
        if (right - left > 4)
            AddHit(kInstanceChip, Rect{left, 11, right - left, 22}, -1, (int)i,
                   "Open this track's ZV Channel Strip");
        // Stored even when scrolled out of sight and with its full rect, so that list positions
        // match the hit indices.
        stripState.barChips.push_back(
            BarChip{members[i], Rect{x, 11, c, 22}, labels[i], (int)members[i]->TrackColour()});
        x += c + 5;
    }
    LayoutBusRow();
}

void Editor::LayoutBusRow() {
    stripState.busChips.clear();
    stripState.busRowHeight = 0;
    // The zero height set above is what makes DrawBusRow draw nothing.
    if (popped >= 0) return;
    const std::vector<Instance*> all = Session::Get().Snapshot();
    std::vector<Instance*> buses;
    // Two passes put groups before masters; this relies on kModeMaster following kModeGroup
    // directly.
    for (int mode = kModeGroup; mode <= kModeMaster; ++mode)
        for (Instance* i : all)
            if (i->MixMode() == mode) buses.push_back(i);
    if (buses.empty()) return;

    stripState.busRowHeight = 28;
    const float ts = TextScale();
    const float x0 = stripState.barTitles ? 100 * ts + 22 : 10;
    const float avail = width - 10 - x0;
    std::vector<std::string> labels;
    std::vector<float> natural;
    float sum = -5;
    for (Instance* b : buses) {
        labels.push_back(BusLabel(*b, b->MixMode()));
        natural.push_back(34 + 7.6f * ts * (float)labels.back().size());
        sum += natural.back() + 5;
    }
    // The row cannot scroll, so chips may shrink to 40, and those still past the right edge get no
    // hit.
    const float cap = sum > avail ? std::max(40.0f, (avail + 5) / (float)buses.size() - 5) : 1e30f;
    float x = x0;
    for (size_t i = 0; i < buses.size(); ++i) {
        const float c = std::min(natural[i], cap);
        const bool master = buses[i]->MixMode() == kModeMaster;
        stripState.busChips.push_back(
            BusChip{buses[i], Rect{x, 40, c, 22}, labels[i], BusColour(*buses[i], master), master});
        if (x + c <= width - 9.5f)
            AddHit(kBusChip, Rect{x, 40, c, 22}, -1, (int)i,
                   master
                       ? "Open the MASTER window (set it back to CHANNEL there if it sits on the wrong track)"
                       : "Open this group's window");
        x += c + 5;
    }
}

void Editor::DrawInstanceBar(NVGcontext* vg) {
    DarkGround ground;
    FillRect(vg, Rect{0, 7, width, 30}, nvgRGBA(0, 0, 0, 46));
    Line(vg, 0, 36.5f, width, 36.5f, nvgRGBA(0, 0, 0, 102), 1);
    if (stripState.barTitles) Text(vg, 12, 22, "CHANNEL STRIPS", 9, col::Faint(), 0.2f, 0, "Saira");

    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    Instance* cur = shown ? shown : host->Self();
    nvgSave(vg);
    // Cuts chips that are partly scrolled out, with 1 to spare on each side. It has to be undone
    // by nvgRestore before the scroll buttons, which lie outside this area.
    nvgIntersectScissor(vg, stripState.barRect.x - 1, 7, stripState.barRect.w + 2, 30);
    for (size_t i = 0; i < stripState.barChips.size(); ++i) {
        const BarChip& chip = stripState.barChips[i];
        const Rect& r = chip.rect;
        if (r.x + r.w <= stripState.barRect.x || r.x >= stripState.barRect.x + stripState.barRect.w) continue;
        const uint32_t c = chip.colour ? (uint32_t)chip.colour : 0x787C82u;
        const bool current =
            chip.inst == cur || (shown == nullptr && chip.inst == static_cast<Instance*>(host));
        const bool hovered = hov && hov->kind == kInstanceChip && hov->index == (int)i;
        FillRound(vg, r, 5, Rgb(c, current ? 0.42f : 0.1f));
        StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5,
                    current   ? Rgb(c)
                    : hovered ? Rgb(c, 0.6f)
                              : nvgRGBA(255, 255, 255, 20),
                    1);
        if (current) FillRect(vg, Rect{r.x + 2, r.y + r.h - 2, r.w - 4, 2}, Rgb(c));
        FillRound(vg, Rect{r.x + 9, r.y + r.h / 2 - 3.5f, 7, 7}, 2, Rgb(c));
        const std::string label = Shortened(vg, chip.label, r.w);
        Text(vg, r.x + 22, r.y + r.h / 2 + 0.5f, label.c_str(), 10,
             current || hovered ? nvgRGB(214, 216, 220) : col::Dim(), 0.12f, 0, "Saira");
    }
    nvgRestore(vg);

    if (stripState.instScrollMax > 0) {
        for (size_t i = 0; i < hits.size(); ++i) {
            const Hit& h = hits[i];
            if (h.kind != kBarScroll) continue;
            const bool enabled = h.index < 0 ? stripState.instScroll > 0.5f
                                             : stripState.instScroll < stripState.instScrollMax - 0.5f;
            const bool hovered = hover == (int)i;
            const Rect& r = h.r;
            FillRound(vg, r, 5, LightPlate() ? nvgRGBA(0, 0, 0, 200) : nvgRGBA(0, 0, 0, 72));
            StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5,
                        enabled && hovered ? nvgRGBA(255, 255, 255, 72) : nvgRGBA(255, 255, 255, 26), 1);
            const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
            // The sign of d turns the arrow: left for -1, right for 1.
            const float d = h.index < 0 ? 2.0f : -2.0f;
            nvgBeginPath(vg);
            nvgMoveTo(vg, cx + d, cy - 4);
            nvgLineTo(vg, cx - d, cy);
            nvgLineTo(vg, cx + d, cy + 4);
            nvgStrokeWidth(vg, 1.5f);
            nvgStrokeColor(vg, enabled && hovered ? col::Text(255)
                               : enabled          ? col::Label()
                                                  : col::Fade(col::Faint(), 0.5f));
            nvgStroke(vg);
        }
    }
}

void Editor::DrawBusRow(NVGcontext* vg) {
    if (stripState.busRowHeight <= 0) return;
    // On the same dark band as the instance bar, so with the same light inks: at the plate's
    // own depth the labels would be dark on dark in the vintage look.
    DarkGround ground;
    FillRect(vg, Rect{0, 37, width, 28}, nvgRGBA(0, 0, 0, 46));
    Line(vg, 0, 64.5f, width, 64.5f, nvgRGBA(0, 0, 0, 102), 1);
    if (stripState.barTitles) Text(vg, 12, 51, "GROUPS", 9, col::Faint(), 0.2f, 0, "Saira");
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    for (size_t i = 0; i < stripState.busChips.size(); ++i) {
        const BusChip& chip = stripState.busChips[i];
        const Rect& r = chip.rect;
        // Same limit as in LayoutBusRow, so a chip without a hit is not drawn either. Chips run
        // left to right, so the rest would be outside too.
        if (r.x + r.w > width - 9.5f) break;
        const uint32_t c = chip.colour ? chip.colour : chip.master ? 0xE8A33Du : 0x787C82u;
        const bool hovered = hov && hov->kind == kBusChip && hov->index == (int)i;
        FillRound(vg, r, 5, Rgb(c, 0.1f));
        StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5,
                    hovered       ? Rgb(c, 0.6f)
                    : chip.master ? Rgb(c, 0.45f)
                                  : nvgRGBA(255, 255, 255, 20),
                    1);
        nvgBeginPath(vg);
        nvgCircle(vg, r.x + 12.5f, r.y + r.h / 2, 3.5f);
        nvgFillColor(vg, Rgb(c));
        nvgFill(vg);
        const std::string label = Shortened(vg, chip.label, r.w);
        NVGcolor ink = chip.master ? col::Label() : col::Dim();
        if (hovered)
            ink = LightPlate() && CurrentLook().depth == 0 ? nvgRGB(30, 31, 33) : nvgRGB(214, 216, 220);
        Text(vg, r.x + 22, r.y + r.h / 2 + 0.5f, label.c_str(), 10, ink, 0.12f, 0, "Saira");
    }
}

}  // namespace chstrip::ui
