// The small popups of the menus: the auto make-up and de-esser panels, the strip-mode menu, and
// the sidechain key panel's layout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/TextNumbers.h"
#include "nanovg.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip {
namespace ui {

namespace {

const NVGcolor kEdge = nvgRGBA(64, 67, 72, 255);

void Title(NVGcontext* vg, float x, float y, const char* text, NVGcolor ink) {
    Text(vg, x, y, text, 9.0f, ink, 0.18f);
}

// A hover of -1 equals no index, so nothing is lit then.
bool IsHover(const Editor& ed, size_t i) { return ed.hover == (int)i; }

}  // namespace

// Headings, the dividing line and the value text sit at fixed offsets from the panel's rect, while
// the buttons are drawn where the layout put their hits. Moving a row means changing both places.
void Editor::DrawMakeupMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& m = menuState.makeupRect;
    const float x = m.x, y = m.y, pw = m.w;
    MenuPanel(vg, m);
    // One copy serves the whole drawing, so all buttons show the same state of the options.
    const Options o = Target().GetOptions();
    const bool live = o.mkMode == 1;
    Title(vg, x + 10.0f, y + 16.0f, "AUTO MAKE-UP", col::Dim());
    Title(vg, x + 10.0f, y + 64.0f, "LEARN TIME", col::Dim());
    Title(vg, x + 10.0f, y + 110.0f, "LIVE WINDOW", col::Dim());
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!h.layer || h.kind != kMenuRow || !cmd::kMakeup.Has(h.index)) continue;
        // Indexed by a command's place in the make-up range: the two modes, the two learn times,
        // then the three live windows. The texts have to follow the order of the ids.
        static const char* const kLabels[7] = {"LEARN + HOLD", "LIVE", "1 S",    "2 S",
                                               "0.4 S",        "3 S",  "INTEGR."};
        bool sel = false, enabled = true;
        switch (h.index) {
            case cmd::kMakeupLearn:
                sel = !live;
                break;
            case cmd::kMakeupLive:
                sel = live;
                break;
            case cmd::kLearnTime.first:
                // Splitting at 1.5 lights one of the two learn times for values between them too:
                // 1.2 counts as "1 S", 1.5 as "2 S". In live mode the choice still shows as
                // selected, but disabled.
                sel = o.mkLearn < 1.5f, enabled = !live;
                break;
            case cmd::kLearnTime.last:
                sel = o.mkLearn >= 1.5f, enabled = !live;
                break;
            default:
                // The stored window is a position, 0 to 2, compared with the button's place in its
                // range. These buttons are enabled only in live mode, the reverse of the learn
                // times.
                sel = o.mkWindow == cmd::kLiveWindow.Of(h.index), enabled = live;
                break;
        }
        MenuButton(vg, h.r, kLabels[cmd::kMakeup.Of(h.index)], sel, IsHover(*this, i), enabled, 10.5f);
    }
    Line(vg, x + 10.0f, y + 156.0f, x + pw - 10.0f, y + 156.0f, kEdge);

    // Without an analog stage the slider is still drawn, but faded, and "CLEAN: NONE" takes the
    // place of the percentage.
    const bool has = CompHasAnalog();
    const Rect& a = menuState.analogRect;
    Title(vg, x + 10.0f, y + 172.0f, "ANALOG", has ? col::Dim() : col::Faint());
    if (has) {
        Font(vg, "Saira", 9.0f);
        // The tracking of 1.62 is the 0.18 that Title() uses times its size of 9, so the measured
        // width matches the drawn heading and the note begins 10 after it.
        const float w = TrackedWidth(vg, "ANALOG", 1.62f);
        Text(vg, x + 10.0f + w + 10.0f, y + 172.0f, "LOUDNESS MATCHED", 7.0f, col::Faint(), 0.12f);
        char buf[24];
        text::PrintTo(buf, sizeof buf, "%.0f %%", (double)P(p::CompAnalog));
        Text(vg, a.x + a.w - 6.0f, y + 172.0f, buf, 8.5f, col::Title(), 0.05f, 2);
    } else {
        Text(vg, a.x + a.w - 6.0f, y + 172.0f, "CLEAN: NONE", 8.5f, col::Dim(), 0.05f, 2);
    }
    const Rect t{a.x + 6.0f, a.y + a.h / 2.0f + 3.0f, a.w - 12.0f, 4.0f};
    FillRound(vg, t, 2.0f, nvgRGBA(8, 9, 11, 255));
    const float n = std::clamp(Norm(p::CompAnalog, P(p::CompAnalog)), 0.0f, 1.0f);
    // A NaN passes through clamp unchanged and is the only value unequal to itself, so this test
    // turns it into an empty slider instead of a rect with a NaN width.
    const float fill = (n == n ? n : 0.0f) * t.w;
    if (fill > 0.0f)
        FillRound(vg, {t.x, t.y, fill, 4.0f}, 2.0f, col::Fade(col::Cyan(), has ? 0.55f : 0.165f));
    // `hover` can be -1, so it is checked against the bounds before it is used as an index. The
    // drag test below keeps the thumb lit when the pointer leaves the slider while dragging.
    const bool active = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].param == p::CompAnalog;
    const NVGcolor thumb = has && (active || dragParam == p::CompAnalog)
                               ? col::Title()
                               : col::Fade(col::Cyan(), has ? 1.0f : 0.3f);
    // Centred on the end of the fill: at zero the 8 wide thumb reaches 4 to the left of the track,
    // at full 4 past its right end.
    FillRound(vg, {t.x + fill - 4.0f, t.y + t.h / 2.0f - 8.0f, 8.0f, 16.0f}, 1.5f, thumb);
}

// The three sliders are found by their parameter among the hits, while the detector is drawn from
// its own rect, since its two halves are told apart by the pointer and not by the hit.
void Editor::DrawDsMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& d = menuState.dsSettingsRect;
    MenuPanel(vg, d);
    Title(vg, d.x + 10.0f, d.y + 14.0f, "BOTH BANDS", col::Dim());
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!h.layer || h.kind != kMiniSlider) continue;
        const char* label = h.param == p::DeEsserAttack      ? "ATTACK"
                            : h.param == p::DeEsserRelease   ? "RELEASE"
                            : h.param == p::DeEsserLookahead ? "LOOKAHEAD"
                                                             : nullptr;
        // Mini sliders of other parameters are passed over.
        if (label == nullptr) continue;
        const Rect& r = h.r;
        const float v = P(h.param);
        Text(vg, r.x + 6.0f, r.y - 3.0f, label, 7.5f, col::Label(), 0.14f);
        char buf[24];
        // Below 0.05 one decimal would print "0.0 ms", so the text says OFF instead; 0.05 itself
        // prints as 0.1. The negated test sends a NaN to OFF as well.
        if (h.param == p::DeEsserLookahead && !(v >= 0.05f))
            std::snprintf(buf, sizeof buf, "OFF");
        else
            text::PrintTo(buf, sizeof buf, h.param == p::DeEsserRelease ? "%.0f ms" : "%.1f ms", (double)v);
        Text(vg, r.x + r.w - 6.0f, r.y - 3.0f, buf, 8.5f, col::Title(), 0.05f, 2);
        const Rect t{r.x + 6.0f, r.y + r.h / 2.0f + 3.0f, r.w - 12.0f, 4.0f};
        FillRound(vg, t, 2.0f, nvgRGBA(8, 9, 11, 255));
        const float n = std::clamp(Norm(h.param, v), 0.0f, 1.0f);
        const float fill = (n == n ? n : 0.0f) * t.w;
        if (fill > 0.0f) FillRound(vg, {t.x, t.y, fill, 4.0f}, 2.0f, col::Fade(col::Cyan(), 0.55f));
        // A dragged slider stays lit by its parameter even when the pointer has left its rect.
        const bool hot = IsHover(*this, i) || dragParam == h.param;
        FillRound(vg, {t.x + fill - 4.0f, t.y + t.h / 2.0f - 8.0f, 8.0f, 16.0f}, 1.5f,
                  hot ? col::Title() : col::Cyan());
    }
    const Rect& det = menuState.detectorRect;
    Text(vg, d.x + 16.0f, det.y + det.h / 2.0f + 0.5f, "DETECTOR", 7.5f, col::Label(), 0.14f);
    static const char* const kDetector[2] = {"PEAK", "RMS"};
    int hovered = -1;
    if (hover >= 0 && hover < (int)hits.size()) {
        const Hit& h = hits[(size_t)hover];
        // The hovered half comes from the pointer's distance into the rect: 60 into a width of 100
        // gives floor(60 / 50) = 1, RMS. The width test prevents a division by zero before the
        // rect has been laid out.
        if (h.kind == kSegment && h.param == p::DeEsserDetector && det.w > 0.0f)
            hovered = (int)std::floor((mouseX - det.x) / (det.w / 2.0f));
    }
    // The parameter is a float, so it is rounded to the nearest choice; a NaN fails the comparison
    // with itself and falls back to PEAK.
    const float sel = std::round(P(p::DeEsserDetector));
    DrawSegments(vg, det, kDetector, 2, sel == sel ? (int)sel : 0, hovered, true, 8.5f);
}

// The three rows are the same in every state except MASTER, whose name and line change when the
// master bus belongs to another instance.
void Editor::DrawModeMenu(NVGcontext* vg) {
    DarkGround dark;
    const Rect& m = menuState.modeMenuRect;
    MenuPanel(vg, m);
    Title(vg, m.x + 12.0f, m.y + 16.0f, "WHAT THIS STRIP IS", col::Dim());

    // A live master bus that is not this instance's own: the MASTER row leads there.
    mix::Block* block = mix::Get();
    mix::StripMix& own = host->Mix();
    // -1 stands for no master, whether the block is missing or has none.
    const int master = block ? block->MasterBus() : -1;
    // Both tests are needed: this strip must be in master mode and also hold the very slot that
    // the block names as its master.
    const bool ours = own.mode.load() == kModeMaster && own.link.busSlot.load() == master;
    const bool elsewhere = block != nullptr && master >= 0 && !ours;
    std::string masterName;
    // `elsewhere` implies that the block exists and the index is not negative, so the lookup has
    // to stay behind this test.
    if (elsewhere) masterName = block->buses[master].name.Load();

    // Both tables are indexed by the mode's number, the same one compared with `mixMode` and the
    // kMode constants, so their order cannot change alone.
    static const char* const kNames[3] = {"CHANNEL", "GROUP", "MASTER"};
    static const char* const kLines[3] = {"on a track: the strip as always",
                                          "on a group bus: its tracks, summing, group fader",
                                          "on the stereo out: all groups, summing, sum fader"};
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (!h.layer || h.kind != kMenuRow || !cmd::kMixMode.Has(h.index)) continue;
        const int j = cmd::kMixMode.Of(h.index);
        const Rect& r = h.r;
        const bool current = j == mixMode;
        FillRound(vg, r, 5.0f, IsHover(*this, i) ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 5.0f,
                    current ? col::Cyan() : kEdge);
        // The current mode is cyan, even for a group or master; of the others, only the channel is
        // not orange.
        const NVGcolor ink = current ? col::Cyan() : j == kModeChannel ? col::Text(255) : col::Orange();
        Text(vg, r.x + 12.0f, r.y + 13.0f, j == kModeMaster && elsewhere ? "> MASTER" : kNames[j], 11.0f, ink,
             0.14f);
        // The lines are fitted to the row: two of them run a little longer than it at 9.
        const float room = r.w - 24.0f;
        if (j == kModeMaster && elsewhere) {
            // A bus without a name gets a general line, so no empty quotation marks appear. The
            // size is fitted for the finished line, since a long name widens it.
            const std::string line = masterName.empty() ? std::string("on another track  -  opens it")
                                                        : "on \"" + masterName + "\"  -  opens it";
            Text(vg, r.x + 12.0f, r.y + 28.0f, line.c_str(),
                 FitSizeExactly(vg, line.c_str(), 9.0f, 0.04f, room), nvgRGB(255, 176, 64), 0.04f);
        } else {
            Text(vg, r.x + 12.0f, r.y + 28.0f, kLines[j], FitSizeExactly(vg, kLines[j], 9.0f, 0.04f, room),
                 col::Dim(), 0.04f);
        }
    }
}

// One layout serves both the gate's and the compressor's key panel; a target other than the gate
// is taken as the compressor. The same choice sets the module the panel hangs from, the command
// pair and the knobs' parameters.
void Editor::LayoutGateMenu() {
    layer = true;
    const int which = menuState.keyPanelTarget == kKeyGate ? kKeyGate : kKeyComp;
    const Rect& M = modRect[which == kKeyGate ? kModGate : kModComp];
    // 448 is the panel's width of 440 plus a margin of 8. In a window 1000 wide, a module at 700
    // and 200 wide asks for x = 800 - 220 = 580 and gets 552. In a window too narrow for the panel
    // the left margin of 8 wins.
    const float xmax = width - 448.0f > 8.0f ? width - 448.0f : 8.0f;
    const float c = M.x + M.w / 2.0f - 220.0f;
    const float x = c < 8.0f ? 8.0f : c > xmax ? xmax : c;
    // Starts 30 below the module's top, but not higher than 40.
    const float y = M.y + 30.0f > 40.0f ? M.y + 30.0f : 40.0f;
    menuState.keyPanelRect = Rect{x, y, 440.0f, 336.0f};
    // The knobs are appended again at every layout, so without this each new layout would add
    // another five.
    menuState.keyKnobs.clear();
    // Each target owns two neighbouring commands, the strip's own signal at 2 * which and the
    // sidechain input one after it, so the target numbers are part of the command layout.
    AddHit(kMenuRow, Rect{x + 106.0f, y + 36.0f, 110.0f, 26.0f}, -1, cmd::kKeySource.At(2 * which),
           "KEY: the detector hears the signal itself");
    AddHit(kMenuRow, Rect{x + 224.0f, y + 36.0f, 110.0f, 26.0f}, -1, cmd::kKeySource.At(2 * which + 1),
           "KEY: the detector hears the host's sidechain input (route a track to it in the DAW)");
    // Keeps the knob's position and its hit area together. The area is larger than the knob, by 6
    // at the sides and below and by 16 above: a radius of 22.5 gives 57 by 67.
    auto knob = [&](int param, float cx, float cy, float r, const char* label, const char* tip) {
        menuState.keyKnobs.push_back(KnobPos{param, cx, cy, r, label});
        AddHit(kKnob, Rect{cx - r - 6.0f, cy - r - 16.0f, 2.0f * r + 12.0f, 2.0f * r + 22.0f}, param, 0, tip);
    };
    const bool gate = which == kKeyGate;
    // The five positions are shared and only the parameter differs, so a knob added here needs one
    // for the gate and one for the compressor. HPF and LPF stand 162 to either side of the panel's
    // middle at 220.
    knob(gate ? p::GateScHpf : p::CompScHpf, x + 58.0f, y + 166.0f, 22.5f, "HPF",
         "Sidechain high-pass: the detector does not hear the lows (fully left = off)");
    knob(gate ? p::GateScEqFreq : p::CompScEqFreq, x + 220.0f, y + 168.0f, 30.0f, "FREQ",
         "Sidechain bell: where the detector hears more (GAIN up) or less (GAIN down)");
    knob(gate ? p::GateScLpf : p::CompScLpf, x + 382.0f, y + 166.0f, 22.5f, "LPF",
         "Sidechain low-pass: the detector does not hear the highs (fully right = off)");
    knob(gate ? p::GateScEqGain : p::CompScEqGain, x + 170.0f, y + 280.0f, 20.0f, "GAIN",
         "Sidechain bell gain (0 dB = off)");
    knob(gate ? p::GateScEqQ : p::CompScEqQ, x + 270.0f, y + 280.0f, 20.0f, "Q",
         "Sidechain bell width (low = wide)");
    layer = false;
}

}  // namespace ui
}  // namespace chstrip
