// Fader panel layout: browse widget, fader track and meters, stereo block, reduction,
// route and the button row, chain chips. The drawer reads only what is stored here.
#include <algorithm>

#include "common/Params.h"
#include "ui/Editor.h"

namespace chstrip::ui {

// Turns a fader value into a 0 to 1 position and works out where each part of the fader panel
// sits. LayoutFader first places the browse widget, track and output meter, then picks a wide or a
// narrow arrangement for the stereo block. Both arrangements fill the same set of local measures,
// and the shared code after them registers knobs, switches, route, readout and chips from those.
// The rects and knob centres go into stripState, and an empty rect there means that the part is
// absent at this size or mode.
float FaderNorm(float v) {
    if (!(v > -60.0f)) return 0.0f;  // NaN sits at the bottom
    // The lower half of the travel covers -60 to -10, so -35 gives 25 * 0.5 / 50 = 0.25.
    if (v < -10.0f) return (v + 60.0f) * 0.5f / 50.0f;
    // Meets the other piece at 0.5 for -10, gives 0.75 at 0 and reaches 1 at +10, where min holds
    // anything higher.
    return std::min(1.0f, 0.5f + (v + 10.0f) / 40.0f);
}

void Editor::LayoutFader(const Rect& R) {
    stripState.faderPanel = R;
    // Cleared first because a narrow panel with D below 512 never sets the reduction rect and
    // would otherwise keep the one from an earlier size.
    stripState.routeRect = Rect{};
    stripState.reductionRect = Rect{};
    stripState.msRowRect = Rect{};

    // Previous/next instance.
    const float bw = std::min(R.w - 40.0f, 250.0f);
    stripState.browseRect = Rect{R.x + R.w / 2 - bw / 2, R.y + 9 + (vintagePlates ? 2.0f : 0.0f), bw, 22};
    const Rect& b = stripState.browseRect;
    AddHit(kBrowse, Rect{b.x, b.y, 22, 22}, -1, -1, "Previous Channel Strip");
    AddHit(kBrowse, Rect{b.x + b.w - 22, b.y, 22, 22}, -1, 1, "Next Channel Strip");
    AddHit(kBrowse, Rect{b.x + 26, b.y, bw - 52, 22}, -1, 1,
           "Next Channel Strip (click through all instances)");

    // Fader track and output meters.
    const bool tall = R.h >= 420.0f;
    const float T = tall ? 116.0f : 0.0f;
    // T moves the top down and shortens the height by the same amount, so the track ends 22 above
    // the panel bottom in both cases; the freed space takes the pan knob.
    stripState.faderTrack = Rect{R.x + 60, R.y + 52 + T, 8, R.h - 74 - T};
    const Rect& t = stripState.faderTrack;
    AddHit(kFader, Rect{t.x - 20, t.y - 20, 48, t.h + 40}, p::Fader, 0, "Fader");
    stripState.outMeterRect = Rect{R.x + 82, t.y - 2, 20, t.h + 4};

    const float right = R.x + R.w - 74;
    float left = R.x + 110;
    const float D = R.h - 30;
    // Height beyond 282 is shared out, 40 % of it above the block: R.h = 512 gives D = 482 and
    // pushes F down by 80.
    const float F = R.y + 48 + std::max(0.0f, (D - 282) * 0.4f);
    const float third = (right - left) / 3;
    const float ag = tall ? 50.0f : std::min(third / 2, 50.0f);
    float G = tall ? F + 24 : F + 84;
    // Both branches have to set all of these, as the shared code below reads them without a
    // default.
    float r, hc, M, I, f, J, panX, panY;

    // The span is R.w - 184, so the wide arrangement starts at a panel width of 434.
    if (right - left >= 250.0f) {
        // Wide: the stereo block right of the fader.
        const float O = D >= 420.0f ? 8.0f : 0.0f;
        const float L = F + 30 + O;
        // With R.x = 0, R.w = 484 and a tall panel the span runs from 110 to 410: 72 % lands on
        // 326, but 100 are kept free on the right, so C = 310.
        const float C = tall ? std::min(right - 100, left + 0.72f * (right - left)) : right - third;
        r = 25;
        stripState.widthKnobAt[0] = C - ag;
        stripState.widthKnobAt[1] = L;
        stripState.monoBassKnobAt[0] = C + ag;
        stripState.monoBassKnobAt[1] = L;
        stripState.monoRect = Rect{C - 49, L + O + 36, 46, 20};
        stripState.phaseRect = Rect{C + 3, L + O + 36, 46, 20};
        const float Q = tall ? 66.0f : 56.0f;
        stripState.stereoMeterRect = Rect{C - Q, L + 78 + (D >= 420.0f ? 10.0f : 0.0f), 2 * Q, 10};
        M = C - 80 - left;
        // Less than 150 left of the block: the column takes what there is and centres in it. C =
        // 310 and left = 110 give M = 120 and hc = 170.
        if (M < 150.0f) {
            hc = left + M / 2;
            I = std::clamp(M, 84.0f, 96.0f);
        } else {
            M = 150;
            hc = left + 75;
            I = 96;
        }
        stripState.msRowRect = Rect{left, G + 64, M, 20};
        const float S = expert ? G + 99 : G + 70;
        stripState.routeRect = Rect{left, S, M, 22};
        float K = std::max(R.y + R.h - 56, G + 84);
        if (expert) K = std::max(K, G + 92);
        f = std::max(S + 30, K);
        J = std::clamp(R.y + R.h - 10 - f, 24.0f, 34.0f);
        panX = tall ? R.x + 66 : hc;
        panY = tall ? R.y + 100 : F + 42;
        const float Lr = L + 104 + (D >= 420.0f ? 18.0f : 0.0f);
        stripState.reductionRect = Rect{C - 70, Lr, 140, std::clamp(f + J - Lr, 56.0f, 112.0f)};
    } else {
        // Narrow: the stereo block under the fader top, right of the meter.
        const float A = R.x + 124;
        const float K = std::max(R.x + R.w - 78, A + 88);
        hc = (A + K) / 2;
        const float g = R.y + R.h - 58;
        // Height the stack needs: 32 more for the M/S row, 124 more once the reduction display
        // fits; the same two amounts return in f below.
        const float base = expert ? (D >= 512.0f ? 508.0f : 384.0f) : (D >= 512.0f ? 476.0f : 352.0f);
        const float extra = (g - 16 - (R.y + 30) - base) * 0.4f;
        const float B = R.y + 30 + std::max(0.0f, extra) + 14;
        const float L = B + 106;
        r = 20;
        stripState.widthKnobAt[0] = hc;
        stripState.widthKnobAt[1] = L;
        stripState.monoBassKnobAt[0] = hc;
        stripState.monoBassKnobAt[1] = L + 80;
        stripState.monoRect = Rect{hc - 47, L + 112, 44, 20};
        stripState.phaseRect = Rect{hc + 3, L + 112, 44, 20};
        stripState.stereoMeterRect = Rect{A + 12, L + 152, K - A - 24, 10};
        M = K - A - 12;
        left = A + 6;
        I = std::clamp(M, 84.0f, 96.0f);
        stripState.msRowRect = Rect{left, L + 180, M, 20};
        f = std::max(L + 172 + (expert ? 32.0f : 0.0f) + (D >= 512.0f ? 124.0f : 0.0f) + 30, g);
        stripState.routeRect = Rect{left, f - 30, M, 22};
        J = 34;
        G = B + 4;
        panX = R.x + 66;
        panY = R.y + 100;
        if (D >= 512.0f) stripState.reductionRect = Rect{left, f - 30 - 120, M, 104};
    }

    // Stereo block.
    AddKnob(p::Width, stripState.widthKnobAt[0], stripState.widthKnobAt[1], r, "WIDTH",
            "Stereo width: 0 % = mono, 100 % = as it is, 200 % = wider");
    AddKnob(p::MonoBass, stripState.monoBassKnobAt[0], stripState.monoBassKnobAt[1], r, "MONO BASS",
            "Mono bass: everything below this frequency goes to the middle (fully left = off)");
    AddHit(kSwitch, stripState.monoRect, p::Mono, 0, "Mono: both channels summed (to check the mix in mono)");
    AddHit(kSwitch, stripState.phaseRect, p::PhaseInvert, 0, "Phase: inverts the polarity of both channels");
    if (expert) {
        static const char* const kMsTips[3] = {
            "STEREO: the modules work on left and right",
            "M/S on: the modules work on mid and side, each with its own controls. Shows the MID controls",
            "M/S on: shows the SIDE controls (the side signal has its own settings)"};
        const float w3 = stripState.msRowRect.w / 3;
        for (int i = 0; i < 3; ++i)
            AddHit(kChoice,
                   Rect{stripState.msRowRect.x + (float)i * w3, stripState.msRowRect.y, w3,
                        stripState.msRowRect.h},
                   p::MidSide, choice::kStereoRow.At(i), kMsTips[i]);
    } else {
        stripState.msRowRect = Rect{};
    }
    AddKnob(p::Pan, panX, panY, 30, "PAN", "Pan / balance");

    // Route and the button row.
    AddHit(
        kRouteButton, stripState.routeRect, -1, 0,
        "ROUTE: where this track goes - a group (a strip in GROUP mode on a bus) or straight to the MASTER");
    // Three buttons and two gaps of 6: M = 150 gives 46 each.
    const float l = (M - 12) / 3;
    AddHit(kSwitch, Rect{left, f, l, J}, p::Mute, 0, "Mute");
    AddHit(kSwitch, Rect{left + l + 6, f, l, J}, p::Solo, 0, "Solo (all ZV Channel Strips in the session)");
    AddHit(kSwitch, Rect{left + 2 * (l + 6), f, l, J}, p::StripBypass, 0,
           "Bypass: the whole strip out (faded, no clicks); it keeps running, so it comes back seamlessly");

    // Readout and auto gain.
    stripState.faderReadoutRect = Rect{hc - 40, G, 80, 20};
    AddHit(kSwitch, Rect{hc - I / 2, G + 27, I, 23}, p::AutoGain, 0,
           "Auto gain: measures a few seconds of signal (4 s, set in the gear menu), then sets the fader "
           "once so "
           "the strip comes out as loud as it goes in");

    // Chain chips, OUT last.
    stripState.chipListLeft = R.x + R.w - 64;
    stripState.chipListTop = R.y + 62;
    // The 102 keep 62 above the first chip and 40 for OUT, which takes the row after the modules.
    // 10 modules in R.h = 350 get 24.8 each; with none, the test avoids a division by zero.
    stripState.chipRowHeight = moduleCount > 0 ? std::min((R.h - 102) / (float)moduleCount, 41.0f) : 41.0f;
    for (int i = 0; i < moduleCount; ++i)
        AddHit(kChainChip,
               Rect{stripState.chipListLeft, stripState.chipListTop + (float)i * stripState.chipRowHeight, 54,
                    24},
               -1, order[i], "Drag to change the order of the modules");
    AddHit(kChainChip,
           Rect{stripState.chipListLeft,
                stripState.chipListTop + (float)moduleCount * stripState.chipRowHeight, 54, 24},
           -1, kOutChip, "The fader is always last");
}

}  // namespace chstrip::ui
