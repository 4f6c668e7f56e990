// The analyzer popup of the EQ card: channels, tilt, long-term average, peak hold and the
// keyboard. Its layout and commands belong to the frame; this only draws.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

namespace {

const char* const kChannels[6] = {"L/R", "M/S", "L", "R", "MID", "SIDE"};
const char* const kAverages[4] = {"OFF", "3 S", "10 S", "30 S"};

// "+1.5" / "-0.5"; a value that rounds to zero reads "+0.0".
std::string SignedTenths(double v) {
    // Rounding comes before the sign is chosen. A value of -0.04 rounds to negative zero, which is
    // not below 0 and so gets the plus, and the next line passes a plain 0.0 on so that no minus
    // is printed after it.
    const double r = std::round(v * 10.0) / 10.0;
    return (r < 0.0 ? "" : "+") + Fixed(r == 0.0 ? 0.0 : r, 1);
}

}  // namespace

void Editor::DrawAnalyzerMenu(NVGcontext* vg) {
    const Rect& R = menuState.analyzerRect;
    // Written as a negation so that a NaN size also returns, as an empty rectangle does.
    if (!(R.w > 0.0f && R.h > 0.0f)) return;
    DarkGround dark;

    // Shadow, panel and border.
    FillRound(vg, Rect{R.x, R.y + 6, R.w, R.h}, 8, nvgRGBA(0, 0, 0, 120));
    FillRound(vg, R, 7, nvgRGBA(30, 32, 36, 250));
    StrokeRound(vg, Rect{R.x + 0.75f, R.y + 0.75f, R.w - 1.5f, R.h - 1.5f}, 7, col::Cyan(128), 1.5f);

    Text(vg, R.x + 12, R.y + 14, "ANALYZER", 10.5f, col::Label(), 0.16f, 0, "Saira");
    // The row names sit at fixed offsets from the panel's top, while the cells below are drawn
    // from their hit rectangles, so a change of the popup's layout has to reach both.
    static const struct {
        const char* text;
        float dy;
    } kRows[5] = {{"CHANNELS", 46}, {"TILT", 78}, {"AVERAGE", 110}, {"PEAK HOLD", 143}, {"KEYBOARD", 173}};
    for (const auto& row : kRows)
        Text(vg, R.x + 12, R.y + row.dy, row.text, 9, col::Dim(), 0.14f, 0, "Saira");

    // The tilt applies in expert mode only; stored values beyond the feed's limits read as applied.
    if (expert) {
        double tilt = UiFloat("ui.ana.tilt", 0.0f);
        // The finite test comes first because clamping would let a NaN through to the text.
        tilt = std::isfinite(tilt) ? std::clamp(tilt, -6.0, 6.0) : 0.0;
        const std::string t = SignedTenths(tilt) + " dB/oct";
        Text(vg, R.x + 173, R.y + 78.5f, t.c_str(), 12, col::Title(), 0.0f, 1, "Rajdhani");
    } else {
        Text(vg, R.x + 173, R.y + 78.5f, "0.0 dB/oct", 12, col::Title(), 0.0f, 1, "Rajdhani");
        Text(vg, R.x + 260, R.y + 78, "SIMPLE: 0", 9, col::Faint(), 0.12f, 0, "Saira");
    }

    // With nothing stored, both fall back to 0, which selects L/R and OFF.
    const int channel = UiInt("ui.ana.ch", 0);
    const int average = UiInt("ui.ana.avg", 0);
    // The range test leaves this null when nothing is hovered or the index lies outside the
    // current hits.
    const Hit* under = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;
    for (const Hit& h : hits) {
        // Only this popup's cells: other popups number their commands on their own.
        if (!h.layer || h.kind != kMenuRow || !R.Contains(h.r.x, h.r.y)) continue;
        const int id = h.index;
        const bool hot = under && under->kind == kMenuRow && under->index == id;
        const Rect inset{h.r.x + 1, h.r.y + 1, h.r.w - 2, h.r.h - 2};
        const float cx = h.r.x + h.r.w / 2, cy = h.r.y + h.r.h / 2;
        const char* label = nullptr;
        bool selected = false;
        // Of gives the position in kChannels, which is also the number compared with the stored
        // setting: a stored 4 lights MID. Ids outside both groups leave label null and fall
        // through to the buttons and dots below.
        if (cmd::kAnaChannels.Has(id)) {
            label = kChannels[cmd::kAnaChannels.Of(id)];
            selected = channel == cmd::kAnaChannels.Of(id);
        } else if (cmd::kAnaAverage.Has(id)) {
            label = kAverages[cmd::kAnaAverage.Of(id)];
            selected = average == cmd::kAnaAverage.Of(id);
        }
        if (label) {
            // Selection wins over hover, so the chosen cell looks the same with the pointer on it.
            if (selected)
                FillRound(vg, inset, 4, col::CyanDeep());
            else if (hot)
                FillRound(vg, inset, 4, nvgRGB(40, 42, 46));
            Text(vg, cx, cy + 0.5f, label, 10, selected ? col::Cyan() : col::Dim(), 0.1f, 1, "Saira");
        } else if (id == cmd::kTiltDown || id == cmd::kTiltUp) {
            DrawSmallButton(vg, h.r, id == cmd::kTiltDown ? "\xE2\x88\x92" : "+", false, hot, col::Cyan(),
                            11);
        } else if (id == cmd::kAnaHold || id == cmd::kAnaKeyboard) {
            // The defaults differ: with nothing stored, peak hold shows as on and the keyboard as
            // off.
            const bool on = id == cmd::kAnaHold ? UiInt("ui.ana.hold", 1) != 0 : UiInt("ui.ana.kb", 0) != 0;
            Dot(vg, cx, cy, 5, on ? col::Cyan() : nvgRGB(40, 42, 46), on);
        } else if (id == cmd::kAnaClose) {
            Text(vg, cx, cy, "\xC3\x97", 13, hot ? col::Title() : col::Dim(), 0.0f, 1, "Saira");
        }
    }
}

}  // namespace ui
}  // namespace chstrip
