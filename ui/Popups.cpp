// The small popups the layout pass places itself: their panels and hit rows.
#include <algorithm>

#include "ui/Editor.h"

namespace chstrip {
namespace ui {

// Indexed by the row number in LayoutModeMenu, so the order must match the commands of
// cmd::kMixMode.
const char* const Editor::kModeMenuTips[3] = {
    "A track: the strip as always",
    "On a group bus: the tracks of its group, summing and the group fader",
    "On the stereo out: every group and the tracks without a group, summing and the sum fader",
};

// One tip per row of LayoutConsoleMenu, in the order of cmd::kConsole.
const char* const Editor::kConsoleMenuTips[5] = {
    "No console: clean and neutral", "British solid state desk", "British classic desk", "American desk",
    "British studio desk",
};

namespace {

// A menu placed under a header button: pulled left to end 6 px before the right
// edge, and never left of 6.
float MenuX(float x, float right) {
    // With width 1000 the console menu passes right = 734: a button at 900 gives 734, and the 260
    // px menu ends at 994. In a window too narrow for the menu, right drops below 6 and the result
    // is 6, so the left edge stays visible.
    const float xmax = right > 6.0f ? right : 6.0f;
    return std::max(6.0f, std::min(x, xmax));
}

// Hits added while it lives belong to the popup layer.
struct PopupLayer {
    // The destructor sets the flag to false rather than back to its former value, so two of these
    // must not be nested: the inner one would end the outer one's layer.
    explicit PopupLayer(Editor& e) : ed(e) { ed.layer = true; }
    ~PopupLayer() { ed.layer = false; }
    Editor& ed;
};

}  // namespace

void Editor::LayoutCompSettings() {
    PopupLayer on(*this);
    const Rect& c = modRect[kModComp];
    menuState.makeupRect = Rect{c.x + 12, c.y + 32, c.w - 24, 212};
    // This local p does not hide p::CompAnalog below: a name before :: is looked up only among
    // namespaces and types.
    const Rect& p = menuState.makeupRect;
    // Two buttons with 10 px margins and an 8 px gap take 28 px off the width. For p.w = 228 half
    // is 100: the buttons span 10 to 110 and 118 to 218.
    const float half = (p.w - 28) / 2;
    AddHit(kMenuRow, Rect{p.x + 10, p.y + 28, half, 24}, -1, cmd::kMakeupLearn,
           "Learn 1-2 s, then hold (default)");
    AddHit(kMenuRow, Rect{p.x + 18 + half, p.y + 28, half, 24}, -1, cmd::kMakeupLive,
           "Follow the loudness live (like Levelkeep)");
    AddHit(kMenuRow, Rect{p.x + 10, p.y + 76, half, 24}, -1, cmd::kLearnTime.first, "");
    AddHit(kMenuRow, Rect{p.x + 18 + half, p.y + 76, half, 24}, -1, cmd::kLearnTime.last, "");
    // Three buttons, two 8 px gaps and two 10 px margins: for p.w = 228 each is 64 wide and the
    // last ends at 218.
    const float third = (p.w - 36) / 3;
    for (int i = 0; i < 3; ++i)
        AddHit(kMenuRow, Rect{p.x + 10 + i * (third + 8), p.y + 122, third, 24}, -1, cmd::kLiveWindow.At(i),
               "");
    // Set before the choice, since both cases use the same place: a slider where the compressor
    // has analog behaviour, otherwise an inert row whose tip tells why there is none.
    menuState.analogRect = Rect{p.x + 10, p.y + 178, p.w - 20, 22};
    if (CompHasAnalog())
        AddHit(
            kMiniSlider, menuState.analogRect, p::CompAnalog, kSliderPlain,
            "Analog behaviour of the compressor as measured: control ripple (low end), saturation, frequency "
            "response. 0 % = clean");
    else
        AddHit(kMenuRow, menuState.analogRect, -1, cmd::kInert,
               "CLEAN has no analog behaviour: choose OPTO, VCA or FET, or a console");
}

void Editor::LayoutAnalyzerMenu() {
    PopupLayer on(*this);
    // The panel hangs from the EQ plot's top right corner, 8 px in, so the plot's rect has to be
    // current when this runs.
    const Rect& e = graphState.plotRects[kModEq];
    menuState.analyzerRect = Rect{e.x + e.w - 348, e.y + 8, 340, 196};
    const Rect& a = menuState.analyzerRect;
    // Left edge shared by all the control rows. Six channel buttons of 38 and four averaging
    // buttons of 57 both make 228, so the two rows end at the same x, 12 px before the panel's
    // edge.
    const float x0 = a.x + 100;
    AddHit(kMenuRow, Rect{a.x + 316, a.y + 4, 20, 18}, -1, cmd::kAnaClose, "Close");
    for (int k = 0; k < 6; ++k)
        AddHit(kMenuRow, Rect{x0 + 38 * k, a.y + 34, 38, 24}, -1, cmd::kAnaChannels.At(k), "");
    if (expert) {
        AddHit(kMenuRow, Rect{x0, a.y + 66, 26, 24}, -1, cmd::kTiltDown, "Tilt down");
        AddHit(kMenuRow, Rect{x0 + 120, a.y + 66, 26, 24}, -1, cmd::kTiltUp, "Tilt up");
    }
    for (int k = 0; k < 4; ++k)
        AddHit(kMenuRow, Rect{x0 + 57 * k, a.y + 98, 57, 24}, -1, cmd::kAnaAverage.At(k), "");
    AddHit(kMenuRow, Rect{x0, a.y + 132, 24, 22}, -1, cmd::kAnaHold, "Peak hold on / off");
    AddHit(kMenuRow, Rect{x0, a.y + 162, 24, 22}, -1, cmd::kAnaKeyboard, "Keyboard on / off");
}

void Editor::LayoutDsSettings() {
    PopupLayer on(*this);
    const Rect& d0 = modRect[kModDeEsser];
    // At most 260 wide, less in a narrow module: d0.w = 240 gives 216, which leaves 12 px on each
    // side.
    const float pw = std::min(d0.w - 24, 260.0f);
    menuState.dsSettingsRect = Rect{d0.x + d0.w - 12 - pw, d0.y + 32, pw, 176};
    const Rect& d = menuState.dsSettingsRect;
    AddHit(kMiniSlider, Rect{d.x + 10, d.y + 34, pw - 20, 22}, p::DeEsserAttack, kSliderPlain,
           "Attack of BOTH bands (ms): short catches the start of the S");
    AddHit(kMiniSlider, Rect{d.x + 10, d.y + 76, pw - 20, 22}, p::DeEsserRelease, kSliderPlain,
           "Release of BOTH bands (ms): long sounds smoother, too long lisps");
    AddHit(
        kMiniSlider, Rect{d.x + 10, d.y + 118, pw - 20, 22}, p::DeEsserLookahead, kSliderPlain,
        "Lookahead of BOTH bands (ms): the de-esser hears the S before it arrives; the sound comes that much "
        "later (the host makes up for it)");
    // 112 wide and starting 122 before the panel's right edge, so it ends 10 px inside, level with
    // the sliders above.
    menuState.detectorRect = Rect{d.x + pw - 122, d.y + 148, 112, 20};
    AddHit(
        kSegment, menuState.detectorRect, p::DeEsserDetector, 2,
        "Detector of BOTH bands: PEAK reacts to every peak (as measured on the model) / RMS to the energy, "
        "gentler");
}

void Editor::LayoutModeMenu() {
    PopupLayer on(*this);
    const Rect& m = stripState.modeRect;
    // Lined up with the button's right edge: a button from 500 to 590 puts the 300 px menu at 290,
    // unless MenuX has to move it.
    const float x = MenuX(m.x + m.w - 300, width - 306);
    menuState.modeMenuRect = Rect{x, m.y + m.h + 6, 300, 170};
    for (int k = 0; k < 3; ++k)
        AddHit(kMenuRow, Rect{x + 8, menuState.modeMenuRect.y + 28 + 44 * k, 284, 38}, -1,
               cmd::kMixMode.At(k), kModeMenuTips[k]);
}

void Editor::LayoutConsoleMenu() {
    PopupLayer on(*this);
    const Rect& k0 = stripState.consoleRect;
    // Starts at the button's left edge, unlike the mode menu; the 266 is the menu's 260 plus the 6
    // px margin.
    const float x = MenuX(k0.x, width - 266);
    menuState.consoleMenuRect = Rect{x, k0.y + k0.h + 6, 260, 186};
    for (int k = 0; k < 5; ++k)
        AddHit(kMenuRow, Rect{x + 8, menuState.consoleMenuRect.y + 26 + 30 * k, 244, 26}, -1,
               cmd::kConsole.At(k), kConsoleMenuTips[k]);
}

void Editor::LayoutEqSettings() {
    PopupLayer on(*this);
    const Rect& q = modRect[kModEq];
    const float pw = std::min(q.w - 24, 250.0f);
    const float x = q.x + q.w - 12 - pw, y = q.y + 32;
    auto button = [&](float by) { return Rect{x + pw - 66, by, 56, 24}; };
    static const char* const kValuesTip =
        "ON: the knobs always show their values. OFF: only while you hold a knob, the EQ looks calmer";
    static const char* const kMidsTip =
        "ON: LOW MID and HIGH MID offer WIDE, NARROW and BELL. OFF: both are bells with their Q knob";
    // The values switch is offered only with neither vintage plates nor the graph view, the mid
    // types switch only in expert mode. The panel's height follows the number of switches: 94 for
    // two, 60 for one.
    if (!vintagePlates && !graphView) {
        if (expert) {
            menuState.eqSettingsRect = Rect{x, y, pw, 94};
            AddHit(kMenuRow, button(y + 24), -1, cmd::kValuesShown, kValuesTip);
            AddHit(kMenuRow, button(y + 58), -1, cmd::kMidTypes, kMidsTip);
        } else {
            menuState.eqSettingsRect = Rect{x, y, pw, 60};
            AddHit(kMenuRow, button(y + 24), -1, cmd::kValuesShown, kValuesTip);
        }
    } else if (expert) {
        // With the values switch absent, the mid types switch moves up from y + 58 to y + 24.
        menuState.eqSettingsRect = Rect{x, y, pw, 60};
        AddHit(kMenuRow, button(y + 24), -1, cmd::kMidTypes, kMidsTip);
    } else {
        // Neither switch applies: the panel keeps a 26 px strip and adds no hits.
        menuState.eqSettingsRect = Rect{x, y, pw, 26};
    }
}

}  // namespace ui
}  // namespace chstrip
