// The mixer view's input: presses by hit kind, the drag and wheel laws and
// the popups that take a press first.
#include <algorithm>
#include <cmath>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/StripMix.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {

namespace {

// Turns pointer events on the mixer view into edits. A press is offered to an open popup first,
// then to the topmost hit record of the active layer; draggable kinds start a drag and the others
// act at once in PressKind. StartDrag keeps a copy of the hit and its starting value, Drag works
// out each new value from that start, and Release closes the edit. Strip and bus drags are
// bracketed by GestureBegin and GestureEnd commands, while host parameters use the host's
// BeginEdit and EndEdit.
bool IsDragKind(int k) {
    using K = MixEditor::Kind;
    return k == K::StripFader || k == K::BusFader || k == K::HostFader || k == K::StripDrive ||
           k == K::HostKnob || k == K::StripTrim || k == K::AllDrag;
}

bool IsFaderKind(int k) {
    return k == MixEditor::StripFader || k == MixEditor::BusFader || k == MixEditor::HostFader;
}

// The mixer's fader and meter position law.
float FaderPos(float v) {
    // Written as a negated test so that NaN lands at the bottom along with everything at or below
    // -60.
    if (!(v > -60.0f)) return 0.0f;
    // Two straight pieces meet at -10, position 0.5: the lower half spans 50 dB and the upper half
    // 20. So -30 gives 0.3 and 0 gives 0.75.
    if (v < -10.0f) return (v + 60.0f) / 100.0f;
    return (v + 10.0f) / 40.0f + 0.5f;
}

// Inverse of FaderPos within the travel, with positions beyond either end held at -60 or 10.
// Position 0.75 gives 0 dB.
float FaderDb(float pos) {
    if (pos < 0.0f) return -60.0f;
    if (pos > 1.0f) return 10.0f;
    return pos >= 0.5f ? (pos - 0.5f) * 40.0f - 10.0f : pos * 100.0f - 60.0f;
}

// Topmost hit under the point among those of one layer.
int HitAt(const std::vector<MixEditor::HitRec>& hits, float x, float y, bool popup) {
    // Walks backwards because records are appended in drawing order, so the last match lies on
    // top.
    for (int i = (int)hits.size() - 1; i >= 0; --i)
        if (hits[i].popup == popup && hits[i].Contains(x, y)) return i;
    return -1;
}

// Toggles are pushed without a mirror: the record changes when its owner applies them.
void PushToggle(mix::CmdRing& ring, const mix::AFloat& field, int command) {
    // A field above 0.5 counts as on, so a stored 1 pushes 0 and a stored 0 pushes 1.
    ring.Push(command, field.load(std::memory_order_relaxed) > 0.5f ? 0.0f : 1.0f);
}

}  // namespace

void MixEditor::OnMouseDown(float x, float y, bool reset, bool fineDrag) {
    fine = fineDrag;
    // An open menu swallows the press wherever it lands. The flag is cleared before the choice
    // runs, so a miss simply closes the menu.
    if (groupMenuOpen) {
        const int i = HitAt(hits, x, y, true);
        groupMenuOpen = false;
        if (i >= 0) MenuPress(hits[i].a);
        return;
    }
    if (conMenuOpen) {
        const int i = HitAt(hits, x, y, true);
        conMenuOpen = false;
        if (i >= 0 && hits[i].kind == MenuRow)
            ConApply((Kind)conKind, conIndex, mixcmd::kConsoleRows.Of(hits[i].a) - 1);
        return;
    }
    if (colourMenuOpen) {
        const int i = HitAt(hits, x, y, true);
        colourMenuOpen = false;
        // The clamp comes before the remainder because a negative index would otherwise give a
        // negative remainder.
        if (i >= 0 && hits[i].kind == Swatch) PickColour(mix::PaletteColour(std::max(hits[i].a, 0) % 10));
        return;
    }
    dragIndex = -1;
    // While the settings menu is open only popup records are searched, so a press outside it
    // closes the menu and reaches nothing underneath.
    const int i = HitAt(hits, x, y, setMenuOpen);
    if (i < 0) {
        setMenuOpen = false;
        return;
    }
    // Copied, so the handlers do not depend on the vector's storage while they run.
    const HitRec hit = hits[i];
    if (reset && IsDragKind(hit.kind)) {
        Reset(hit);
        return;
    }
    if (IsDragKind(hit.kind)) {
        StartDrag(i, hit, y);
        return;
    }
    PressKind(hit);
}

void MixEditor::StartDrag(int index, const HitRec& hit, float y) {
    // Closes a command gesture still open from an earlier drag before its strips and command are
    // overwritten.
    EndCommandDrag();
    dragIndex = index;
    dragHit = hit;
    dragStartY = y;
    dragStartValue = CurrentValue(hit);
    if (hit.kind == HostFader || hit.kind == HostKnob) host->BeginEdit(hit.a);
    BeginCommandDrag(hit);
}

// Records the targets and the command, then announces the gesture to each target. The recorded
// list is what EndCommandDrag uses, so begin and end reach the same strips even if the panel
// changes during the drag. Host kinds take the default branch and record nothing.
void MixEditor::BeginCommandDrag(const HitRec& hit) {
    mix::Block* b = Blk();
    if (!b) return;
    switch (hit.kind) {
        case StripFader:
        case StripDrive:
        case StripTrim:
            if (hit.a < 0 || hit.a >= mix::kStrips) return;
            gestureStrips_.assign(1, hit.a);
            gestureCommand_ = hit.kind == StripFader   ? mix::cmd::Fader
                              : hit.kind == StripDrive ? mix::cmd::SatDrive
                                                       : mix::cmd::InputTrim;
            break;
        case BusFader:
            if (hit.a < 0 || hit.a >= mix::kBuses) return;
            gestureBus_ = hit.a;
            gestureCommand_ = mix::cmd::Fader;
            break;
        case AllDrag: {
            const mix::IndexList list = PanelStrips(b, hit.b != 0);
            gestureStrips_.assign(list.begin(), list.end());
            gestureCommand_ = hit.a == 0   ? mix::cmd::InputTrim
                              : hit.a == 2 ? mix::cmd::ConsoleSat
                                           : mix::cmd::SatDrive;
            break;
        }
        default:
            return;
    }
    for (int s : gestureStrips_) mix::PushStripCommand(b, s, mix::cmd::GestureBegin, (float)gestureCommand_);
    if (gestureBus_ >= 0) mix::PushBusCommand(b, gestureBus_, mix::cmd::GestureBegin, (float)gestureCommand_);
}

// With no gesture open the command is -1 and nothing is sent. The record is cleared even when the
// block is gone.
void MixEditor::EndCommandDrag() {
    mix::Block* b = gestureCommand_ >= 0 ? Blk() : nullptr;
    if (b) {
        for (int s : gestureStrips_)
            mix::PushStripCommand(b, s, mix::cmd::GestureEnd, (float)gestureCommand_);
        if (gestureBus_ >= 0)
            mix::PushBusCommand(b, gestureBus_, mix::cmd::GestureEnd, (float)gestureCommand_);
    }
    gestureStrips_.clear();
    gestureBus_ = -1;
    gestureCommand_ = -1;
}

void MixEditor::PressKind(const HitRec& hit) {
    mix::Block* b = Blk();
    const bool strip = hit.a >= 0 && hit.a < mix::kStrips;
    const bool bus = hit.a >= 0 && hit.a < mix::kBuses;
    switch (hit.kind) {
        case StripSwitch: {
            // The slot may have been released since the hit was drawn, so its use is checked at
            // the moment of the press.
            if (!b || !strip || b->strips[hit.a].used.load() == 0) break;
            mix::StripSlot& s = b->strips[hit.a];
            if (hit.b == mix::cmd::Mute) PushToggle(s.cmds, s.mute, hit.b);
            if (hit.b == mix::cmd::Solo) PushToggle(s.cmds, s.solo, hit.b);
            if (hit.b == mix::cmd::Bypass) PushToggle(s.cmds, s.bypass, hit.b);
            break;
        }
        case BusSwitch: {
            if (!b || !bus || b->buses[hit.a].used.load() == 0) break;
            mix::BusSlot& s = b->buses[hit.a];
            if (hit.b == mix::cmd::Mute) PushToggle(s.cmds, s.mute, hit.b);
            if (hit.b == mix::cmd::Bypass) PushToggle(s.cmds, s.bypass, hit.b);
            break;
        }
        case HostSwitch:
            // A click is a complete edit of its own, so begin, change and end are sent together.
            host->BeginEdit(hit.a);
            host->SetParam(hit.a, host->Param(hit.a) > 0.5f ? 0.0f : 1.0f);
            host->EndEdit(hit.a);
            break;
        case StripConsole:
        case GroupConsole:
        case PanelConsole:
            // A nonzero b is a step direction; zero opens the console menu anchored to this
            // control.
            if (hit.b != 0) {
                ConsoleStep(hit);
            } else {
                conMenuOpen = true;
                conKind = hit.kind;
                conIndex = hit.a;
                conAnchor = Rect{hit.x, hit.y, hit.w, hit.h};
            }
            break;
        case GroupSelect:
        case GroupOpen:
            scroll = 0.0f;
            selGroup = hit.a;
            break;
        case OwnView:
            selGroup = -1;
            scroll = 0.0f;
            break;
        case GroupMenuButton:
            groupMenuOpen = true;
            break;
        case ScrollStep:
            scroll = std::max(0.0f, scroll + 200.0f * (float)hit.a);
            break;
        case ModeSegment: {
            const int mode = host->Mode();
            const int a = hit.a;
            if (a < kModeChannel || a > kModeMaster) break;
            // With a group open in master mode, the master segment only returns to the master's
            // own view. Other segments except channel are ignored.
            if (mode == kModeMaster && selGroup >= 0 && a != kModeChannel) {
                if (a == kModeMaster) {
                    selGroup = -1;
                    scroll = 0.0f;
                }
                break;
            }
            // A block that already has a master bus does not let another instance switch to master
            // here.
            if (a == kModeMaster && mode != kModeMaster && b && b->MasterBus() >= 0) break;
            if (a == mode) break;
            selGroup = -1;
            host->SetMode(a);
            break;
        }
        case StripOpen:
            host->OpenStrip(hit.a);
            break;
        case ColourButton:
            colourMenuOpen = true;
            break;
        case BackButton:
            host->Back();
            break;
        case MasterOpen:
            host->OpenMaster();
            break;
        case SetButton:
            setMenuOpen = true;
            break;
        default:
            break;
    }
}

// A strip cycles through 0 to 4, while groups and panels also include -1 and so cycle through six
// states, shifted up by one for the remainder. From 4, a step of 1 gives (1 + 5) % 6 - 1 = -1.
// Adding the modulus again handles negative steps. State -2 means there is nothing to step.
void MixEditor::ConsoleStep(const HitRec& hit) {
    const Kind kind = (Kind)hit.kind;
    const int v = ConState(kind, hit.a);
    if (v == -2) return;
    if (kind == StripConsole) {
        ConApply(kind, hit.a, ((hit.b + v) % 5 + 5) % 5);
        return;
    }
    const int p = v < 5 ? v + 1 : 0;
    ConApply(kind, hit.a, ((hit.b + p) % 6 + 6) % 6 - 1);
}

void MixEditor::Drag(float y) {
    if (dragIndex < 0) return;
    // Measured from the press, not from the last move, so rounding does not build up and upward
    // movement is positive.
    const float dy = dragStartY - y;
    const HitRec& h = dragHit;
    float v;
    if (IsFaderKind(h.kind)) {
        // Movement is a share of the control's height, with 40 as the least height. On a 200-high
        // fader at 0 dB, 20 units up moves 0.75 to 0.85, which is 4 dB.
        float step = dy / std::max(h.h, 40.0f);
        if (fine) step *= 0.2f;
        v = FaderDb(FaderPos(dragStartValue) + step);
    } else {
        float lo = 0.0f, hi = 36.0f;
        if (h.kind == StripTrim || (h.kind == AllDrag && h.a == 0)) {
            lo = -18.0f, hi = 18.0f;
        } else if (h.kind == AllDrag && h.a == 2) {
            lo = -100.0f, hi = 100.0f;
        } else if (h.kind == HostKnob) {
            const mix::MixParamInfo& in = mix::MixInfo(std::clamp(h.a, 0, 5));
            lo = in.min, hi = in.max;
        }
        // The whole range takes 200 units of movement, or 1000 in fine mode. For a 0 to 36 drive,
        // 50 units add 9.
        v = std::clamp(dragStartValue + dy * (hi - lo) / (fine ? 1000.0f : 200.0f), lo, hi);
    }
    Apply(h, v);
}

// Works from the copied hit, since the hit list may have been rebuilt during the drag.
void MixEditor::Release() {
    if (dragIndex >= 0 && (dragHit.kind == HostFader || dragHit.kind == HostKnob)) host->EndEdit(dragHit.a);
    EndCommandDrag();
    dragIndex = -1;
}

void MixEditor::DoubleClick(float x, float y) {
    const int i = HitAt(hits, x, y, setMenuOpen);
    // Reset ignores kinds that have no default, so a double click on a switch changes nothing
    // here.
    if (i >= 0) Reset(hits[i]);
}

void MixEditor::Wheel(float x, float delta) {
    // An infinite delta could leave the scroll position infinite.
    if (!std::isfinite(delta)) return;
    if (x < colArea.x + colArea.w) scroll = std::max(0.0f, scroll - 40.0f * delta);
}

}  // namespace ui
}  // namespace chstrip
