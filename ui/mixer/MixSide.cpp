// The mixer's side panel: the routing check, the ALL TRACKS controls and the panel of the bus
// this editor acts on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/mixer/MixPanels.h"

namespace chstrip {
namespace ui {

namespace {

using mixview::Hovered;
using mixview::Inset;

constexpr float kSideX = 922.0f, kSideW = 306.0f;

// Height of a level on the scale shared by meters and fader, 0 at the bottom and 1 at the top. The
// lower half covers -60 to -10 dB, the upper half -10 to +10 dB, so levels around 0 dB get more
// room: -35 gives 0.25, -10 gives 0.5 from either formula, 0 gives 0.75. Above +10 it stays 1.
float Pos(float dB) {
    // Written as a negation so that NaN also lands at 0.
    if (!(dB > -60.0f)) return 0.0f;
    if (dB < -10.0f) return (dB + 60.0f) * 0.5f / 50.0f;
    return std::min(1.0f, (dB + 10.0f) / 40.0f + 0.5f);
}

struct Entry {
    std::string text;
    NVGcolor colour;
};

// Who should reach this bus and who does not. The first `count` entries are this frame's; the
// list and the entries' texts are kept between frames, so a steady frame allocates nothing.
struct Arrivals {
    std::vector<Entry> entries;
    size_t count = 0;
    int arrived = 0, total = 0;
    // Hands out the next entry with its text cleared. The reference lasts only until the next Add,
    // which may grow the vector and move the entries.
    std::string& Add(NVGcolor colour) {
        if (count == entries.size()) entries.emplace_back();
        Entry& e = entries[count++];
        e.colour = colour;
        e.text.clear();
        return e.text;
    }
};

// The result lives in thread-local storage: the reference holds until the next call on the same
// thread refills it. Without a block it is empty, 0 of 0.
const Arrivals& Arrival(mix::Block* b, int mode, int group) {
    thread_local Arrivals a;
    thread_local std::string name;
    a.count = 0;
    a.arrived = a.total = 0;
    if (!b) return a;
    // Counts one strip and lists it only when it does not arrive; `why` is appended straight to
    // the name, so it brings its own colon.
    auto strip = [&](int s, const char* why) {
        ++a.total;
        if (b->strips[s].unrouted.load() == 0) {
            ++a.arrived;
            return;
        }
        std::string& t = a.Add(mixview::PanelRed());
        mixview::TrackNameInto(b->strips[s], t);
        t.append(why);
    };
    if (mode == kModeMaster) {
        for (int g : b->GroupList()) {
            // GroupList gives record indices from 0, while GroupBus and StripList take the group's
            // number, one higher; GroupNameInto takes the index again.
            const int bus = b->GroupBus(g + 1);
            mixview::GroupNameInto(*b, g, name);
            // No bus serves this group, so it is listed in amber but stays out of `total`. The
            // test also keeps a negative number from indexing `buses`.
            if (bus < 0) {
                a.Add(mixview::PanelAmber()).assign(name).append(": waiting for a strip in GROUP mode");
                continue;
            }
            ++a.total;
            if (b->buses[bus].unrouted.load() == 0)
                ++a.arrived;
            else
                a.Add(mixview::PanelRed()).assign(name).append(": does not arrive here");
        }
        for (int s : b->StripList(0)) strip(s, ": does not arrive here");
    } else if (group >= 0) {
        for (int s : b->StripList(group + 1)) strip(s, ": routed elsewhere in the DAW");
    }
    // Keeps the list to two lines. The number is taken before count is cut to 1: of 5 entries the
    // first stays and the second is reused for "... and 4 more". arrived and total keep the full
    // counts.
    if (a.count > 2) {
        char more[48];
        std::snprintf(more, sizeof more, "... and %d more", static_cast<int>(a.count) - 1);
        a.count = 1;
        a.Add(col::Dim()).assign(more);
    }
    return a;
}

// "-inf" for silence and for anything that is not a number.
std::string Readout(float v, float floor, bool sign, const char* unit) {
    // The negated test catches NaN and a value equal to the floor, isfinite catches infinity: a
    // fader at -60 with floor -60 reads "-inf".
    if (!(v > floor) || !std::isfinite(v)) return "-inf";
    // What would round to zero becomes a plain zero first, so -0.04 does not show as a negative
    // zero.
    std::string s = Fixed(std::fabs(v) < 0.05f ? 0.0f : v, 1);
    if (sign && s[0] != '-') s.insert(s.begin(), '+');
    return s + unit;
}

}  // namespace

void MixEditor::DrawSide(NVGcontext* vg, mix::Block* b) {
    const int mode = host->Mode();
    const mix::BusLink& link = host->Link();
    const int gi = link.groupIndex;
    const int shown = ShownGroup(b);

    // ---- routing check
    const Arrivals& arr = Arrival(b, mode, gi);
    const int n = static_cast<int>(arr.count);
    // An empty list needs 36, one entry 58, two 76. The panels below move with this height, but
    // the last one's bottom is fixed at 706: with no entry it is 418 high, with two 378.
    const float h1 = n == 0 ? 36.0f : 40.0f + 18.0f * static_cast<float>(n);
    const Rect p1{kSideX, 104.0f, kSideW, h1};
    Panel(vg, p1, 8.0f);
    Text(vg, p1.x + 14.0f, p1.y + 20.0f, "ROUTING CHECK", 12.0f, col::Title(), 0.22f, 0);
    char count[48];
    std::snprintf(count, sizeof count, "%d OF %d ARRIVE", arr.arrived, arr.total);
    Text(vg, p1.x + p1.w - 14.0f, p1.y + 20.0f, count, 9.0f,
         arr.arrived == arr.total ? mixview::PanelGreen() : mixview::PanelRed(), 0.14f, 2);
    float ey = p1.y + 44.0f;
    // Texts of the frame, kept between frames (moved through the fitting and back).
    thread_local std::string t, title, name;
    for (size_t k = 0; k < arr.count; ++k) {
        const Entry& e = arr.entries[k];
        Dot(vg, p1.x + 18.0f, ey, 3.5f, e.colour, false);
        // Long track names would run out of the panel.
        float es = 10.5f;
        t.assign(e.text);
        // es may come back smaller, so Text has to be given es and not the 10.5 it started from.
        t = mixview::FitLine(vg, std::move(t), 4, es, 0.02f, p1.w - 42.0f);
        Text(vg, p1.x + 28.0f, ey, t.c_str(), es, col::Label(), 0.02f, 0);
        ey += 18.0f;
    }

    // ---- all tracks
    const Rect p2{kSideX, p1.y + h1 + 10.0f, kSideW, 128.0f};
    Panel(vg, p2, 8.0f);
    title.assign(mode == kModeMaster ? "ALL TRACKS" : shown < 0 ? "TRACKS" : "TRACKS OF ");
    if (mode != kModeMaster && shown >= 0 && b) {
        mixview::GroupNameInto(*b, shown, name);
        title.append(name);
    }
    float ts = 11.0f;
    // The title starts 14 into the panel and the console row at 306 - 148 = 158, so a width of 130
    // leaves 14 between them.
    title = mixview::FitLine(vg, std::move(title), 4, ts, 0.2f, 130.0f);
    Text(vg, p2.x + 14.0f, p2.y + 17.0f, title.c_str(), ts, col::Title(), 0.2f, 0);
    {
        DarkGround ground;
        sideConRect = Rect{p2.x + p2.w - 148.0f, p2.y + 6.0f, 136.0f, 24.0f};
        ConsoleRow(vg, sideConRect, PanelConsole, 0);
        for (int i = 0; i < 3; ++i) {
            const float cx = p2.x + (static_cast<float>(i) + 0.5f) * 102.0f;
            AllKnob(vg, b, cx, p2.y + 66.0f, i, false);
            if (i == 0) sideTrimRect = Rect{cx - 28.0f, p2.y + 38.0f, 56.0f, 56.0f};
        }
    }

    // ---- the bus
    const Rect p3{kSideX, p2.y + 138.0f, kSideW, 706.0f - (p2.y + 138.0f)};
    Panel(vg, p3, 8.0f);
    if (mode == kModeMaster)
        name.assign("SUM");
    else if (gi >= 0 && b)
        mixview::GroupNameInto(*b, gi, name);
    else
        name.clear();
    // Also reached when the group's record is out of use, as GroupNameInto then gives an empty
    // text.
    if (name.empty()) name.assign("GROUP");
    const uint32_t c = OwnColour(b);
    if (c != 0) FillRound(vg, Rect{p3.x + 1.0f, p3.y + 1.0f, p3.w - 2.0f, 3.0f}, 1.5f, col::Hex(c));
    // Without a group there is no button, and its rect is emptied so that no place from an earlier
    // frame stays behind.
    if (mode == kModeMaster || gi >= 0)
        DrawColourButton(vg, b, Rect{p3.x + 130.0f, p3.y + 28.0f, 120.0f, 24.0f});
    else
        colourButtonRect = Rect{};
    // The tracks above may belong to another group than this bus; the tag then tells that this
    // panel still shows the editor's own.
    const bool thisBus = mode != kModeMaster && shown >= 0 && shown != gi;
    float room = p3.w - 28.0f;
    if (thisBus) {
        Font(vg, "Saira", 8.5f);
        room -= TrackedWidth(vg, "(THIS BUS)", 8.5f * 0.14f) + 10.0f;
        Text(vg, p3.x + p3.w - 14.0f, p3.y + 20.0f, "(THIS BUS)", 8.5f, col::Faint(), 0.14f, 2);
    }
    name = mixview::FitText(vg, std::move(name), 3, 12.0f, 0.22f, room);
    Text(vg, p3.x + 14.0f, p3.y + 20.0f, name.c_str(), 12.0f, c != 0 ? col::Hex(c) : col::Title(), 0.22f, 0);

    const mix::MixDsp& dsp = host->Dsp();
    const float hold = meters[kOwnMeter].peak;
    for (int i = 0; i < 2; ++i) {
        // The meter's inside, 2 in from each edge, runs from p3.y + 52 over p3.h - 140, the same
        // stretch as the fader's slot `f` below. Both go through Pos, so equal levels stand at
        // equal heights; move one and the other has to follow.
        const Rect m{p3.x + 70.0f + 12.0f * static_cast<float>(i), p3.y + 50.0f, 10.0f, p3.h - 136.0f};
        const Rect in{m.x + 2.0f, m.y + 2.0f, m.w - 4.0f, m.h - 4.0f};
        DrawVMeter(vg, m, dsp.peakDb[i], dsp.rmsDb[i], hold,
                   [&](float v) { return in.y + in.h - Pos(v) * in.h; });
        Text(vg, m.x + m.w / 2.0f, m.y + m.h + 9.0f, i == 0 ? "L" : "R", 8.0f, col::Dim(), 0.0f, 1);
    }

    const float fader = host->Param(3);
    const Rect f{p3.x + 40.0f, p3.y + 52.0f, 6.0f, p3.h - 140.0f};
    auto yOf = [&](float v) { return f.y + f.h - Pos(v) * f.h; };
    static const float kTicks[9] = {10.0f, 5.0f, 0.0f, -5.0f, -10.0f, -20.0f, -30.0f, -40.0f, -60.0f};
    for (float t : kTicks)
        Line(vg, f.x - 9.0f, yOf(t), f.x - 4.0f, yOf(t), nvgRGBA(226, 229, 234, t == 0.0f ? 230 : 115), 1.0f);
    FillRound(vg, f, 3.0f, nvgRGB(6, 6, 7));
    DrawFaderCap(vg, f.x + 3.0f, yOf(fader), false, false);
    // Reaches 20 past both ends of the slot, so the cap can be caught at its extremes, and stops 6
    // short of the meters. The last argument is the index Param was read with, as 4 and 5 are for
    // the switches below.
    mixview::AddHit(*this, HostFader, Rect{f.x - 18.0f, f.y - 20.0f, 42.0f, f.h + 40.0f}, 3);

    const Rect mute{p3.x + 14.0f, p3.y + p3.h - 40.0f, 90.0f, 24.0f};
    {
        DarkGround ground;
        DrawSmallButton(vg, mute, "MUTE", host->Param(4) > 0.5f, Hovered(*this, mute), mixview::PanelRed(),
                        10.0f);
    }
    mixview::AddHit(*this, HostSwitch, mute, 4);
    const Rect bypass{p3.x + 14.0f, p3.y + p3.h - 70.0f, 90.0f, 24.0f};
    BypassBtn(vg, bypass, host->Param(5) > 0.5f, "BYPASS");
    mixview::AddHit(*this, HostSwitch, bypass, 5);

    const float rx = p3.x + 130.0f;
    const float peak = std::max(dsp.peakDb[0], dsp.peakDb[1]);
    const std::string values[3] = {Readout(fader, -60.0f, true, " dB"), Readout(peak, -100.0f, false, ""),
                                   Readout(dsp.loudnessDb, -100.0f, false, "")};
    static const char* const kLabels[3] = {"FADER", "OUT dBFS", "LUFS (3 s)"};
    for (int i = 0; i < 3; ++i) {
        const float y = p3.y + 78.0f + 58.0f * static_cast<float>(i);
        Text(vg, rx, y, values[i].c_str(), 22.0f, col::Orange(), 0.0f, 0, "Rajdhani");
        Text(vg, rx, y + 22.0f, kLabels[i], 8.5f, col::Dim(), 0.18f, 0);
    }
    Text(vg, rx, p3.y + 244.0f, mode == kModeMaster ? "END OF THE CHAIN" : "OUTPUT", 9.0f, col::Dim(), 0.18f,
         0);
    if (mode == kModeMaster) return;

    const Rect d{p3.x + 130.0f, p3.y + 256.0f, p3.w - 144.0f, 26.0f};
    // Read once, so that the range check and the index below see the same number even if the slot
    // changes meanwhile.
    const int own = link.busSlot.load();
    const bool notArriving = b && own >= 0 && own < mix::kBuses && b->buses[own].unrouted.load() != 0;
    const int master = b ? b->MasterBus() : -1;
    FillRound(vg, d, 5.0f, nvgRGB(13, 14, 16));
    StrokeRound(vg, Inset(d, 0.5f), 5.0f, notArriving ? mixview::PanelRed() : nvgRGB(58, 61, 66), 1.0f);
    // Red wins when the bus does not arrive, then the faint grey when there is no master;
    // otherwise the dot takes the master's colour, or green if it has none.
    NVGcolor dot = mixview::PanelRed();
    if (!notArriving) {
        if (master < 0) {
            dot = col::Faint();
        } else {
            // The top byte is dropped before the test, so 0xFF000000 counts as no colour.
            const uint32_t mc = b->buses[master].colour.load() & 0xFFFFFFu;
            dot = mc != 0 ? col::Hex(mc) : mixview::PanelGreen();
        }
    }
    Dot(vg, d.x + 12.0f, d.y + 13.0f, 4.0f, dot, false);
    const char* where = notArriving ? "NOT ARRIVING" : master >= 0 ? "> MASTER" : "> DAW";
    float ws = 10.0f;
    const std::string fitted = mixview::FitLine(vg, where, 3, ws, 0.12f, d.w - 32.0f);
    Text(vg, d.x + 24.0f, d.y + 13.5f, fitted.c_str(), ws, notArriving ? mixview::PanelRed() : col::Label(),
         0.12f, 0);
}

}  // namespace ui
}  // namespace chstrip
