// The hit list and what a press does: which hit takes it and how each kind acts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Editor.h"
#include "ui/HitRules.h"

namespace chstrip {
namespace ui {

namespace {

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Fraction of the fader travel for a level in dB (0 at or below -60).
float FaderPos(float db) { return db <= -60.0f ? 0.0f : mix::MixFaderNorm(db); }

}  // namespace

// Decides in OnMouseDown whether a press is looked up among the popup hits first. The about box is
// not counted here, because OnMouseDown tests `aboutOpen` earlier and on its own.
bool Editor::PopupOpen() const {
    return menuState.gearOpen || menuState.compSettingsOpen || menuState.analyzerMenuOpen ||
           menuState.dsSettingsOpen || menuState.presetMenuOpen || menuState.pbOpen ||
           menuState.routeMenuOpen || menuState.modeMenuOpen || menuState.consoleMenuOpen ||
           menuState.keyPanelOpen || menuState.eqSettingsOpen;
}

// Returns true when the event may go on. It compares the shown instance and bus before and after
// CheckShown, then a running drag's target with the one stored at the press. The serial is
// compared as well as the address, since a new instance can get the address of an old one. On
// false the drag state is already reset and the layout redone, and the caller has to drop the
// event.
bool Editor::InputCheck() {
    Instance* wasShown = shown;
    Instance* wasBus = shownBus;
    CheckShown();
    bool gone = shown != wasShown || shownBus != wasBus;
    // A drag that outlived its instance (forgotten by a tick meanwhile) writes nowhere,
    // nor one whose instance was replaced by a new one at the same address.
    if ((dragParam >= 0 || graphState.graphDrag >= 0) &&
        (&Target() != inputTarget || Session::Get().Serial(&Target()) != inputSerial))
        gone = true;
    // A mixer drag is tied to the instance that acted for the mixer at the press, not to the
    // strip's target, so it has its own test.
    if (mixer.dragIndex >= 0 && &mixHost.Acting() != inputActing) gone = true;
    if (!gone) return true;
    // The instance on screen has gone: the hits and any drag belong to it, so the
    // event is dropped and the editor shows what is left. The gestures end where their
    // instance still lives (a strip shown from a bus that left); a gone one is not called.
    CloseAllEdits();
    mixer.EndCommandDrag();
    mixer.dragIndex = -1;
    dragParam = -1;
    dragChip = -1;
    dragChipGraph = false;
    graphState.graphDrag = -1;
    graphState.graphDragBand = -1;
    graphState.graphDragParams[0] = graphState.graphDragParams[1] = -1;
    // An index into the hit list, which Layout below builds anew; kept, it would name some other
    // hit.
    pressedHit = -1;
    gripModule = -1;
    graphState.dbRangeDrag = -1;
    stripState.vuRefDragging = menuState.varDragging = menuState.tintDragging = false;
    menuState.pbBarDrag = 0;
    resizing = false;
    Layout();
    return false;
}

// Acts as a toggle for one popup: closed, it opens, and open, it closes, with the others closed
// either way. `keep` refers to a popup's own flag, so its old value is read before ClosePopups
// runs.
void Editor::CloseOtherPopups(bool& keep) {
    const bool was = keep;
    ClosePopups();
    keep = !was;
}

void Editor::MixRelease() {
    // The mixer ends its own parameter gestures; the drag is over either way.
    mixer.Release();
}

// Returns 1 or 2 for the left or right area of the row, 3 for the area below it, and 0 elsewhere.
// The coordinates are unzoomed and start below the 100 high bar, so a negative y lies in the bar.
// With W 800 and H 900, pw is 520, l is 140 and t is 214: area 1 covers x 168 to 358 and area 2 x
// 432 to 632, both from y 342 to 364.
int Editor::AboutLinkAt(float x, float y) const {
    const float W = width, H = contentHeight;
    const float pw = std::fmin(W - 24.0f, 520.0f);
    const float l = std::round((W - pw) / 2.0f);
    // Centres a height of 372 in the whole window, bar included: (H + 100 - 372) / 2 from the
    // window's top, less the 100 of the bar. At H 292 or less this reaches -90, and the box stays
    // there, 10 below the window's top edge.
    const float t0 = (H - 100.0f - 372.0f) / 2.0f;
    float t, y0;
    if (t0 > -90.0f) {
        t = std::round(t0);
        y0 = t + 128.0f;
    } else {
        t = -90.0f;
        y0 = 38.0f;
    }
    const bool row = y >= y0 && y < y0 + 22.0f;
    // When pw is under 446 the two areas of the row overlap, and the left one wins because it is
    // tested first.
    if (row && x >= l + 28.0f && x < l + 218.0f) return 1;
    if (row && x >= l + pw - 228.0f && x < l + pw - 28.0f) return 2;
    if (x >= l + pw - 158.0f && x < l + pw - 28.0f && y >= t + 180.0f && y < t + 210.0f) return 3;
    return 0;
}

// Entry point of a press, in raw window coordinates. After the checks, the press goes to the first
// taker: the mixer view, the about box, an open popup, then the hits of the view. The session lock
// is held throughout; it is recursive, so code called from here can take it again.
void Editor::OnMouseDown(float x, float y, const MouseMods& m) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (!InputCheck()) return;
    // A press while another button still holds a drag: that drag ends here, or its
    // gestures would stay open (and its writes go on outside them).
    if (!openEdits.empty() || mixer.dragIndex >= 0) {
        CloseAllEdits();
        mixer.EndCommandDrag();
        mixer.dragIndex = -1;
        dragParam = -1;
        graphState.graphDrag = -1;
        graphState.graphDragParams[0] = graphState.graphDragParams[1] = -1;
        // Has to come before graphDragBand is cleared, as that value tells whether a band was
        // being dragged.
        if (graphState.graphDragBand >= 0) ShownStrip().eqSelectedBand.store(-1);
        graphState.graphDragBand = -1;
    }
    // Remembers whom this press belongs to. InputCheck compares these three values on later events
    // to see whether a drag still has its instance.
    inputTarget = &Target();
    inputSerial = Session::Get().Serial(inputTarget);
    inputActing = &mixHost.Acting();
    gestureActive = true;
    resizing = false;
    // Stored before the division by zoom, so these stay in the event's own coordinates.
    pressRaw[0] = x;
    pressRaw[1] = y;
    gripModule = -1;
    hoverTime = -1.0f;
    // From here on positions are logical. At zoom 1.5 a press at (300, 450) becomes (200, 300);
    // the mixer gets that, while the other views subtract the bar and work with y 200.
    x /= zoom;
    y /= zoom;
    if (mixerView) {
        mixer.OnMouseDown(x, y, m.ctrl, m.shift);
        // Read again after the mixer has taken the press, since the press may have changed it. A
        // stored value out of range is clamped, -1 to kModeChannel and 7 to kModeMaster, and the
        // layout is redone when the mode or the bus's mode no longer matches.
        int mode = UiInt("ui.mix.mode", 0);
        mode = mode < kModeChannel ? kModeChannel : mode > kModeMaster ? kModeMaster : mode;
        Instance* bus = shownBus ? shownBus : static_cast<Instance*>(host);
        if (mode != mixMode || bus->MixMode() != busMixMode) Layout();
        return;
    }
    y -= 100.0f;
    if (menuState.aboutOpen) {
        AboutMouseDown(x, y);
        return;
    }
    int i;
    if (PopupOpen()) {
        i = HitAt(x, y, true);
        // A press beside the popup is used up by closing it; whatever lies under the pointer is
        // not pressed as well.
        if (i < 0) {
            ClosePopups();
            Layout();
            return;
        }
        const Hit h = hits[i];
        // Knobs and mini sliders in a popup need a drag, so they take the path through PressHit
        // below. Other popup hits are handled right here, without a look at the buttons or
        // modifiers.
        if (h.kind != kKnob && h.kind != kMiniSlider) {
            pressAt[0] = x;
            pressAt[1] = y;
            // The two amount rows and the browser's scroll bars jump to the pressed place at once
            // and set a drag flag. In pbBarDrag, 1 is the list's bar, 2 the folders' bar and 0 no
            // drag.
            if (h.kind == kMenuRow && h.index == cmd::kVarianceAmount) {
                menuState.varDragging = true;
                SetVarFromX(h.r, x);
            } else if (h.kind == kMenuRow && h.index == cmd::kTintAmount) {
                menuState.tintDragging = true;
                SetTintFromX(h.r, x);
            } else if (h.kind == kMenuRow && menuState.pbOpen &&
                       (h.index == cmd::kPbListBar || h.index == cmd::kPbFolderBar)) {
                menuState.pbBarDrag = h.index == cmd::kPbListBar ? 1 : 2;
                PbBarTo(menuState.pbBarDrag, y);
            } else {
                Press(i);
            }
            return;
        }
    } else {
        i = HitAt(x, y, false);
        if (i < 0) return;
    }
    PressHit(i, x, y, m);
}

// Sorts a press by hit kind, then by button and modifier. Kinds with a drag state of their own
// come first and look at the buttons themselves. Then a right press flips a switch, Ctrl on a
// value resets it, and what is left starts a drag or goes to Press.
void Editor::PressHit(int i, float x, float y, const MouseMods& m) {
    // A copy, not a reference: the actions called from here can redo the layout, which rebuilds
    // the hit list.
    const Hit h = hits[i];
    switch (h.kind) {
        case kVuRef:
            if (m.left) {
                stripState.vuRefDragging = true;
                stripState.vuRefFromY = y;
                stripState.vuRefFrom = InVuRef();
            }
            return;
        case kDbRange:
            if (!m.left) return;
            if (m.ctrl) {
                SetDbRange(h.index, rules::DefaultDbRange(h.index));
                return;
            }
            // The drag keeps the starting position together with the value shown then, so that
            // later moves can be measured from the start.
            graphState.dbRangeDrag = h.index;
            graphState.dbRangeFromY = y;
            graphState.dbRangeFrom = DbShown(h.index);
            graphState.dbRangeMoved = false;
            return;
        case kHeightGrip:
            if (m.left && h.index >= 0 && h.index < (int)splits.size()) {
                gripFromY = y;
                gripModule = splits[h.index].module;
                gripFromExtra = ModExtra(gripModule);
            }
            return;
        case kWindowGrip:
            if (m.left) {
                resizing = true;
                homeHeight = 0.0f;
                // Keeps the zoom and the window's size in zoomed pixels at the start. At zoom
                // 1.25, a width of 800 and a content height of 500 give 1000 by 750, with the
                // bar's 100 counted in.
                resizeFrom[0] = zoom;
                resizeFrom[1] = width * zoom;
                resizeFrom[2] = (100.0f + contentHeight) * zoom;
                const std::array<float, 2> pop = PopSize();
                graphState.resizePop[0] = pop[0];
                graphState.resizePop[1] = pop[1];
            }
            return;
        case kGraph:
            pressedHit = i;
            moved = false;
            pressAt[0] = x;
            pressAt[1] = y;
            GraphPress(h, x, y, m);
            return;
        default:
            break;
    }
    // A right press ends here whatever it hits, so it starts no drag. On a knob it flips the
    // switch the rules name: for the compressor's threshold that is CompOn.
    if (m.right) {
        if (h.kind == kPlugChoose) {
            PlugPress(h, true);
        } else if (h.kind == kBandOn && h.param >= 0) {
            Toggle(h.param);
        } else if (h.kind == kKnob && h.param >= 0) {
            const int sw = rules::RightClickSwitch(h.param);
            if (sw >= 0) Toggle(sw);
        }
        return;
    }
    const bool valueKind = h.kind == kKnob || h.kind == kFader || h.kind == kHFader || h.kind == kMiniSlider;
    // Ctrl on a value control is used up even when the hit has no parameter, so it does not turn
    // into a drag.
    if (m.ctrl && valueKind) {
        if (h.param >= 0) ResetParam(h.param);
        return;
    }
    pressedHit = i;
    moved = false;
    pressAt[0] = x;
    pressAt[1] = y;
    switch (h.kind) {
        case kHFader: {
            dragParam = p::Fader;
            BeginE(p::Fader);
            dragNorm[0] = dragNorm[1] = FaderPos(P(p::Fader));
            const Rect t = HFaderTrack(h);
            const float cap = t.x + FaderPos(FaderShownDb()) * t.w;
            // A press within 14 pixels of the cap grabs it where it stands; farther away the fader
            // jumps there. With a track from x 100, 200 wide, and the cap at 180, a press at 190
            // grabs, while one at 240 jumps to 0.7 of the travel.
            if (std::fabs(x - cap) > 14.0f && t.w > 0.0f) {
                JumpFader(Clamp((x - t.x) / t.w, 0.0f, 1.0f));
                moved = true;
            }
            return;
        }
        case kKnob:
        case kFader:
        case kMiniSlider:
            ValueDragStart(h, x, y, m);
            return;
        case kChainChip:
            // Ids from kOutChip up are not modules, so those chips cannot be dragged.
            if (h.index >= kOutChip) return;
            // fall through
        case kCardMove:
            // Chips and cards share this drag, and dragChipGraph tells them apart. Mind the order
            // in dragAt: y comes first, then x.
            dragChip = h.index;
            dragChipGraph = h.kind == kCardMove;
            dragAt[0] = y;
            dragAt[1] = x;
            return;
        default:
            Press(i);
            return;
    }
}

// Starts the drag of a knob, vertical fader or mini slider. The gesture opened by BeginE stays
// open when this returns; a further press closes it in OnMouseDown if it is still open then.
void Editor::ValueDragStart(const Hit& h, float x, float y, const MouseMods& m) {
    const int p = h.param;
    if (p < 0) return;
    // Taking hold of a threshold that runs automatically switches the automatic off and writes its
    // present value into the parameter, so the knob goes on from there. The value is rounded to
    // tenths, -23.46 to -23.5, and held within -70 to 0; one that is not finite becomes -30. This
    // write has its own short gesture, closed before the drag's begins.
    const int autoSw = rules::AutoThresholdSwitch(p);
    if (autoSw >= 0 && P(autoSw) > 0.5f) {
        Toggle(autoSw);
        // The division turns the distance between parameter ids into a band index: an id 8 above
        // the first band's belongs to band 2. It holds as long as the threshold ids of
        // neighbouring bands lie 4 apart.
        float v = AutoThreshold((p - p::BassDynThreshold) / 4);
        v = std::isfinite(v) ? std::round(v * 10.0f) / 10.0f : -30.0f;
        BeginE(p);
        SetP(p, Clamp(v, -70.0f, 0.0f));
        EndE(p);
        ParamChanged(p);
    }
    dragParam = p;
    // Read after the automatic threshold was written, so the drag starts from the new value.
    dragNorm[0] = dragNorm[1] = Norm(p, P(p));
    BeginE(p);
    if (h.kind == kMiniSlider) {
        const Rect t = MiniSliderTrack(h);
        float v;
        // The range cap grows downwards, the upright and threshold sliders grow upwards, and the
        // others run left to right. A track without length gives 0 and avoids a division by zero.
        if (h.index == kSliderRange)
            v = t.h > 0 ? (y - t.y) / t.h : 0.0f;
        else if (h.index == kSliderUpright || h.index == kSliderThreshold)
            v = t.h > 0 ? (t.y + t.h - y) / t.h : 0.0f;
        else
            v = t.w > 0 ? (x - t.x) / t.w : 0.0f;
        v = Clamp(v, 0.0f, 1.0f);
        // The distance is turned into pixels, and up to 6 the handle is grabbed without a jump. On
        // a length of 80 with the value at 0.50, a press at 0.55 is 4 pixels off and grabs, while
        // 0.60 is 8 off and jumps. Shift suppresses the jump.
        if (!m.shift && std::fabs(v - dragNorm[0]) * MiniSliderLen(h) > 6.0f) {
            dragNorm[0] = dragNorm[1] = v;
            SetNorm(p, v);
            moved = true;
        }
    } else if (h.kind == kFader) {
        const Rect& t = stripState.faderTrack;
        if (t.h > 0.0f) {
            const float cap = t.y + t.h - FaderPos(FaderShownDb()) * t.h;
            if (std::fabs(y - cap) > 20.0f) {
                // y grows downwards, so the travel is measured from the track's lower end: with a
                // track from 50 to 250, a press at 100 gives 0.75.
                JumpFader(Clamp((t.y + t.h - y) / t.h, 0.0f, 1.0f));
                moved = true;
            }
        }
    }
}

// Carries out the hits that act at once, from popups and from PressHit alike. pressAt has to be
// set before the call, because kSegment reads it to find the part that was pressed.
void Editor::Press(int i) {
    if (i < 0 || i >= (int)hits.size()) return;
    const Hit h = hits[i];
    const int p = h.param;
    switch (h.kind) {
        case kSwitch:
            if (p < 0) return;
            if (p == p::CompStereoLink) {
                BeginE(p::CompStereoLink);
                // A percentage used as a switch: 30 goes to 100, and 50 or more goes to 0.
                SetP(p::CompStereoLink, P(p::CompStereoLink) >= 50.0f ? 0.0f : 100.0f);
                EndE(p::CompStereoLink);
                ParamChanged(p::CompStereoLink);
            } else if (p == p::DeEsser1Type || p == p::DeEsser2Type) {
                // Steps through three values: 0, 1, 2 and back to 0.
                SetValue(p, (float)((RoundHalfAway(P(p)) + 1) % 3));
            } else if (p == p::DeEsserListen) {
                // Pressing the one already listened to sets 0; pressing the other changes over
                // directly.
                SetValue(p::DeEsserListen,
                         RoundHalfAway(P(p::DeEsserListen)) == h.index ? 0.0f : (float)h.index);
            } else {
                Toggle(p);
            }
            return;
        case kSegment: {
            if (p < 0) return;
            const int n = h.index < 1 ? 1 : h.index;
            // Finds the part under the press. With a width of 120 and three parts, 85 from the
            // left gives 85 / 40, so part 2. The right edge itself would give 3, which the next
            // line brings back to 2.
            int s = h.r.w > 0 ? (int)((pressAt[0] - h.r.x) / (h.r.w / n)) : 0;
            s = s < 0 ? 0 : s > n - 1 ? n - 1 : s;
            // EQ types go through SetEqTypeIndex. A pair of segments is read as on and off, the
            // left one storing 1 and the right one 0, except for the four parameters named below,
            // which store the segment's place like the longer rows.
            if (p >= p::BassType && p <= p::HighType)
                SetEqTypeIndex(p - p::BassType, s);
            else if (n == 2 && p != p::CompType && p != p::DeEsser1Mode && p != p::DeEsser2Mode &&
                     p != p::DeEsserDetector)
                SetValue(p, s == 0 ? 1.0f : 0.0f);
            else
                SetValue(p, (float)s);
            return;
        }
        case kBandOn:
            if (p >= 0) Toggle(p);
            return;
        case kListenBand: {
            Strip& s = ShownStrip();
            s.eqListenBand.store(s.eqListenBand.load() == h.index ? -1 : h.index);
            return;
        }
        case kRelearn:
            ShownStrip().relearnRequest.store(true);
            return;
        case kViewButton:
            popped = -1;
            host->SetUiValue("ui.view", h.index == kGraphViewButton ? "graph" : "strip");
            ClosePopups();
            Layout();
            return;
        case kExpertButton:
            SetValue(p::ExpertMode, P(p::ExpertMode) > 0.5f ? 0.0f : 1.0f);
            return;
        case kGearButton:
            menuState.gearOpen = !menuState.gearOpen;
            menuState.settingsNote.clear();
            menuState.compSettingsOpen = false;
            Layout();
            return;
        case kChoice:
            if (choice::kCompMeter.Has(h.index)) {
                host->SetUiValue("ui.compmeter", h.index == choice::kNeedle ? "vu" : "led");
            } else if (choice::kInMeter.Has(h.index)) {
                host->SetUiValue("ui.inmeter", h.index == choice::kInPeak ? "peak" : "vu");
            } else if (choice::kStereoRow.Has(h.index)) {
                // The parameter is written only when the pressed choice needs the other mode.
                // Going from MID to SIDE leaves MidSide as it is and changes just sideShown.
                if ((h.index > choice::kStereo) != MsUi())
                    SetValue(p::MidSide, h.index == choice::kStereo ? 0.0f : 1.0f);
                sideShown = h.index == choice::kSide;
            }
            Layout();
            return;
        case kClipLamp: {
            Strip& s = ShownStrip();
            s.inMeter.clip.store(false);
            s.outMeter.clip.store(false);
            inLevel.clip = false;
            inLevel.peak = -120.0f;
            return;
        }
        case kOpenLarge:
            // Pressing the one already shown large closes it again.
            popped = popped == h.index ? -1 : h.index;
            ClosePopups();
            Layout();
            return;
        case kCompSettingsButton:
            menuState.compSettingsOpen = !menuState.compSettingsOpen;
            menuState.gearOpen = false;
            Layout();
            return;
        case kMenuRow:
            MenuPress(h.index);
            return;
        case kDsSettingsButton:
            menuState.dsSettingsOpen = !menuState.dsSettingsOpen;
            menuState.presetMenuOpen = menuState.analyzerMenuOpen = menuState.gearOpen =
                menuState.compSettingsOpen = false;
            Layout();
            return;
        case kPresetButton:
            menuState.presetMenuOpen = !menuState.presetMenuOpen;
            menuState.analyzerMenuOpen = menuState.dsSettingsOpen = menuState.gearOpen =
                menuState.compSettingsOpen = false;
            if (menuState.presetMenuOpen) PresetMenuOpened();
            Layout();
            return;
        case kAnalyzerButton:
            menuState.analyzerMenuOpen = !menuState.analyzerMenuOpen;
            menuState.gearOpen = menuState.compSettingsOpen = false;
            Layout();
            return;
        case kBandClose:
            graphState.selectedBand = -1;
            Layout();
            // The box's hits are gone: the hover follows what lies under the pointer now, so the
            // tooltip stays hidden until the pointer moves onto another hit.
            hover = HitAt(mouseX, mouseY, PopupOpen());
            return;
        case kAnalyzerTrace:
            // The curves share one number with a bit per hidden curve, flipped by the XOR: with 1
            // stored, curve 1 gives 3, and a second press 1 again. The limit of 31 keeps the shift
            // out of the int's sign bit.
            if (h.index == kHoldTrace)
                SetUi("ui.ana.hold", UiInt("ui.ana.hold", 1) != 0 ? 0 : 1);
            else if (h.index >= 0 && h.index < 31)
                SetUi("ui.ana.hide", UiInt("ui.ana.hide", 0) ^ (1 << h.index));
            return;
        case kAnalyzerAvg: {
            // Zero means averaging is off. Switching off stores the present choice in
            // ui.ana.lastavg, so 3 becomes 0 and the next press brings 3 back; with nothing stored
            // it starts at 2.
            const int avg = UiInt("ui.ana.avg", 0);
            if (avg < 1) {
                SetUi("ui.ana.avg", UiInt("ui.ana.lastavg", 2));
            } else {
                SetUi("ui.ana.lastavg", avg);
                SetUi("ui.ana.avg", 0);
            }
            return;
        }
        case kKeyboardButton:
            SetUi("ui.ana.kb", UiInt("ui.ana.kb", 0) != 0 ? 0 : 1);
            Layout();
            return;
        case kBandType:
            if (h.index < 0 || h.index > 3) return;
            // In expert mode a band with types steps through three of them. Otherwise the press
            // flips the band's shelf switch, where it has one.
            if (expert && BandTypes(h.index))
                SetEqTypeIndex(h.index, (EqTypeIndex(h.index) + 1) % 3);
            else if (BandInfo(h.index).shelfCapable)
                Toggle(kBandParams[h.index].shelf);
            return;
        case kBrowse: {
            if (h.index == 0) {
                ShowInstance(host->Self());
                return;
            }
            const std::vector<Instance*> list = StripMembers();
            const int count = (int)list.size();
            if (count < 2) return;
            Instance* cur = shown ? shown : host->Self();
            // If the current instance is not in the list, the step counts from the first entry.
            int pos = 0;
            for (int k = 0; k < count; ++k)
                if (list[k] == cur) pos = k;
            const int step = h.index < 0 ? -1 : 1;
            // The second modulo is needed because C++ keeps the sign: from place 0 of 4, a step
            // back gives -1 % 4 = -1, then 3, the last entry.
            Instance* next = list[((pos + step) % count + count) % count];
            if (InRegistry(next)) ShowInstance(next);
            return;
        }
        // The chips hold plain pointers from an earlier layout, so the registry is asked before
        // one is used.
        case kInstanceChip:
            if (h.index >= 0 && h.index < (int)stripState.barChips.size() &&
                InRegistry(stripState.barChips[h.index].inst))
                ShowInstance(stripState.barChips[h.index].inst);
            return;
        case kBusChip:
            if (h.index >= 0 && h.index < (int)stripState.busChips.size() &&
                InRegistry(stripState.busChips[h.index].inst))
                ShowBus(stripState.busChips[h.index].inst);
            return;
        case kUndoRedo:
            HistGo(h.index >= 0);
            return;
        case kSlot:
            AbSelect(h.index);
            return;
        case kCopy:
            Target().SetInstValue("ab.clip", Snap());
            copiedFlash = 0.5f;
            return;
        case kPaste:
            AbPaste();
            return;
        case kBarScroll:
            // Moves by 60 percent of the width less 200, so part of the old view stays visible:
            // 480 at a width of 1000. The result stays between 0 and the scroll limit.
            stripState.instScroll =
                Clamp(stripState.instScroll + (float)h.index * (width - 200.0f) * 0.6f, 0.0f,
                      stripState.instScrollMax > 0.0f ? stripState.instScrollMax : 0.0f);
            // The chips and their hits are placed by the layout: without one nothing moves.
            Layout();
            return;
        case kAbout:
            menuState.gearOpen = false;
            menuState.aboutOpen = true;
            menuState.aboutHover = 0;
            return;
        // Steps land on whole tenths: from 1.04, "+" gives 1.1. If 1.3 was asked for but the
        // screen held the zoom at 1.0, "+" asks for 1.3 again, not 1.1.
        case kSizeStep: {
            // A step from the zoom on screen, so that "-" always shows a smaller window; "+" never
            // asks for less than the zoom asked for already (the screen may hold it back).
            float z = std::round((zoom + 0.1f * (float)h.index) * 10.0f) / 10.0f;
            if (h.index > 0) z = std::max(z, AskedZoom());
            z = Clamp(z, kMinZoom, kMaxZoom);
            // The view keeps the columns it shows (the screen may have put more side by side than
            // its stored width asks for): a smaller zoom shows the same view smaller.
            if (popped < 0 && !mixerView) {
                host->SetUiValue(graphView ? "ui.w.graph" : "ui.w.strip", text::Fixed(width, 0));
                if (!graphView && UiInt("ui.cols.strip") >= 2) SetUi("ui.cols.strip", stripState.columns);
            }
            // Measured before the new zoom is stored and laid out, for the comparison with nowH.
            const float wasH = (100.0f + contentHeight) * zoom;
            host->SetUiValue("ui.zoom", text::Fixed(z, 2));
            homeHeight = 0.0f;
            Layout();
            // "+" that put more columns side by side at once made the window shorter: the zoom
            // goes on up until it is as tall as before, or as large as the screen holds.
            const float nowH = (100.0f + contentHeight) * zoom;
            if (h.index > 0 && nowH < wasH - 0.5f) {
                // Scales by the lost height: 900 before and 600 now at zoom 1.0 asks for 1.5,
                // within the largest zoom and what the screen has room for. The small margins here
                // and above avoid another layout over mere rounding.
                const float up = std::min({kMaxZoom, RoomZoom(width, contentHeight), zoom * wasH / nowH});
                if (up > zoom + 0.0005f) {
                    // Rounded down, so that the stored text cannot exceed the limit just worked
                    // out: 1.23456 becomes 1.234.
                    host->SetUiValue("ui.zoom", text::Fixed(std::floor(up * 1000.0f) / 1000.0f, 3));
                    Layout();
                }
            }
            return;
        }
        case kPlugChoose:
        case kPlugBypass:
        case kPlugRemove:
            PlugPress(h, false);
            return;
        case kRouteButton:
            CloseOtherPopups(menuState.routeMenuOpen);
            Layout();
            return;
        case kModeButton:
            // While another instance's strip is shown, this button first leads back, to the bus if
            // the strip was opened from one, else to the editor's own instance. The mode menu
            // opens only from there.
            if (shown && shown != host->Self()) {
                if (shownBus) {
                    shown = nullptr;
                    graphState.graphResync = -1;
                    Layout();
                } else {
                    ShowInstance(host->Self());
                }
                return;
            }
            CloseOtherPopups(menuState.modeMenuOpen);
            Layout();
            return;
        case kConsoleButton:
            CloseOtherPopups(menuState.consoleMenuOpen);
            Layout();
            return;
        case kGateSettingsButton:
        case kSidechainButton: {
            const int target = h.kind == kGateSettingsButton ? kKeyGate : h.index;
            // Worked out before ClosePopups runs, as that can change the flag it reads. With the
            // panel open for the compressor, the gate's button keeps it open and changes the
            // target; the same button again closes it.
            const bool open = !(menuState.keyPanelOpen && menuState.keyPanelTarget == target);
            ClosePopups();
            menuState.keyPanelOpen = open;
            menuState.keyPanelTarget = target;
            Layout();
            return;
        }
        case kAnalogSwitch:
            // A percentage used as a switch: 40 goes to 0, and the next press gives 100.
            SetValue(p::CompAnalog, P(p::CompAnalog) > 0.0f ? 0.0f : 100.0f);
            return;
        case kEqSettingsButton:
            CloseOtherPopups(menuState.eqSettingsOpen);
            Layout();
            return;
        default:
            return;
    }
}

}  // namespace ui
}  // namespace chstrip
