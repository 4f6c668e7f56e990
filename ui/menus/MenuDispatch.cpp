// The one dispatcher of menu commands: id ranges to their owners, and the settings menu's,
// the small popups' and the analyzer popup's commands carried out here.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "common/TextNumbers.h"
#include "plugin/Session.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

std::string Dec(int v) { return std::to_string(v); }

}  // namespace

// Tries the id ranges with their own handlers first, each of which returns, then the single
// commands in the switch. A case that breaks ends in the shared Layout call; one that returns must
// do its own.
void Editor::MenuPress(int id) {
    // Held for the whole command. The mutex is recursive, so a handler called from here may lock
    // it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (cmd::kPlugBrowser.Has(id)) return PlugBrowserPress(id);
    if (cmd::kRoute.Has(id)) return RoutePress(id);
    if (cmd::kMixMode.Has(id)) {
        if (id == cmd::kMixMode.At(kModeMaster)) {
            // A live master elsewhere is opened rather than joined by a second one.
            mix::Block* block = mix::Get();
            // -1 stands for no master, also when there is no mix block.
            const int master = block ? block->MasterBus() : -1;
            mix::StripMix& own = host->Mix();
            // Both tests are needed: a matching bus slot alone does not make this instance the
            // master, it must be in master mode as well.
            const bool ours = own.mode.load() == kModeMaster && own.link.busSlot.load() == master;
            if (master >= 0 && !ours) {
                menuState.modeMenuOpen = false;
                // Without an instance to show, only the menu closes; the mode stays as it was in
                // either case.
                Instance* inst = MasterInst();
                if (inst)
                    ShowBus(inst);
                else
                    Layout();
                return;
            }
        }
        return SetMixMode(cmd::kMixMode.Of(id));
    }
    if (cmd::kKeySource.Has(id)) {
        // Positions 0 and 1 set the compressor's key source, later ones the gate's, and the
        // remainder is the value: position 3 sets GateScExternal to 1.
        SetValue(id <= cmd::kKeySource.At(1) ? p::CompScExternal : p::GateScExternal,
                 (float)(cmd::kKeySource.Of(id) % 2));
        return;
    }
    if (cmd::kConsole.Has(id)) {
        SetValue(p::Console, (float)cmd::kConsole.Of(id));
        menuState.consoleMenuOpen = menuState.keyPanelOpen = menuState.eqSettingsOpen = false;
        Layout();
        return;
    }
    if (cmd::kPresets.Has(id)) return PresetPress(id);

    Instance& target = Target();
    // A working copy: a case that changes o has no effect until it hands it back with SetOptions.
    Options o = target.GetOptions();
    switch (id) {
        case cmd::kSimpleMode:
        case cmd::kExpertMode:
            // Relies on the expert id following the simple one directly, giving 0 and 1.
            SetValue(p::ExpertMode, (float)(id - cmd::kSimpleMode));
            break;
        case cmd::kTheme.first:
        case cmd::kTheme.At(1):
        case cmd::kTheme.At(2):
        case cmd::kTheme.last:
            SetLook("ui.theme", graphView, Dec(cmd::kTheme.Of(id)));
            break;
        case cmd::kHelp:
            // An unset value counts as on, so the first press stores "0".
            host->SetUiValue("ui.help", host->UiValue("ui.help", "1") == "1" ? "0" : "1");
            break;
        case cmd::kAgTime.first:
        case cmd::kAgTime.At(1):
        case cmd::kAgTime.At(2):
        case cmd::kAgTime.last:
            o.agTime = kAgSeconds[cmd::kAgTime.Of(id)];
            target.SetOptions(o);
            break;
        case cmd::kAbout:
            menuState.gearOpen = false;
            // Lays out with the settings menu closed before the page opens, and returns so that
            // the shared Layout is not run again.
            Layout();
            menuState.aboutOpen = true;
            // Clears a hover left from an earlier opening, or a link would be drawn lit at once.
            menuState.aboutHover = 0;
            return;
        case cmd::kContrast.first:
        case cmd::kContrast.At(1):
        case cmd::kContrast.last:
            SetLook("ui.contrast", graphView, Dec(cmd::kContrast.Of(id)));
            break;
        case cmd::kModernLook:
            SetLook("ui.look", graphView, "modern");
            break;
        case cmd::kVintageLook:
            SetLook("ui.look", graphView, "vintage");
            break;
        case cmd::kVintageKnobs.first:
        case cmd::kVintageKnobs.last:
            // The stored number comes from a table and not from the row's position, unlike the
            // theme and contrast; the panel rows below do the same.
            SetLook("ui.vknobs", graphView, Dec(kKnobSlot[cmd::kVintageKnobs.Of(id)]));
            break;
        case cmd::kVintagePanel.first:
        case cmd::kVintagePanel.At(1):
        case cmd::kVintagePanel.last:
            SetLook("ui.vpanel", graphView, Dec(kPanelSlot[cmd::kVintagePanel.Of(id)]));
            break;
        case cmd::kCleanDesk:
            SetUi("ui.desk.skin", 0);
            break;
        case cmd::kDeskSurfaces:
            SetUi("ui.desk.skin", 1);
            break;
        case cmd::kTintOn:
            // The default given to UiInt must match the one used by the readers of the setting,
            // since it decides which way the first press goes: here from on to off.
            SetUi("ui.tinton", UiInt("ui.tinton", 1) == 0 ? 1 : 0);
            break;
        case cmd::kTintMode:
            SetUi("ui.tintmode", UiInt("ui.tintmode", 0) == 0 ? 1 : 0);
            break;
        case cmd::kMakeupLearn:
        case cmd::kMakeupLive:
            // As with the simple and expert modes, the two ids must be neighbours: learn gives 0,
            // live gives 1.
            o.mkMode = id - cmd::kMakeupLearn;
            target.SetOptions(o);
            break;
        case cmd::kLearnTime.first:
        case cmd::kLearnTime.last:
            o.mkLearn = id == cmd::kLearnTime.first ? 1.0f : 2.0f;
            target.SetOptions(o);
            break;
        case cmd::kLiveWindow.first:
        case cmd::kLiveWindow.At(1):
        case cmd::kLiveWindow.last:
            o.mkWindow = cmd::kLiveWindow.Of(id);
            target.SetOptions(o);
            break;
        case cmd::kVarianceOn: {
            // Reads the options again, so that the flag is flipped from its present state and not
            // from the copy taken before the switch.
            Options fresh = target.GetOptions();
            fresh.varOn = !fresh.varOn;
            target.SetOptions(fresh);
            break;
        }
        case cmd::kValuesShown:
            host->SetUiValue("ui.values", ValuesShown() ? "0" : "1");
            break;
        case cmd::kMidTypes:
            // Switching off discards the chosen types; switching on again does not bring them
            // back, and both bands stay at type 0 until set anew.
            if (host->UiValue("ui.eq.midtypes", "1") == "1") {
                host->SetUiValue("ui.eq.midtypes", "0");
                // Without the mid-band types both mid bands go back to their plain bell.
                SetValue(p::LowMidType, 0.0f);
                SetValue(p::HighMidType, 0.0f);
            } else {
                host->SetUiValue("ui.eq.midtypes", "1");
            }
            break;
        case cmd::kDefaultSize.first:
        case cmd::kDefaultSize.At(1):
        case cmd::kDefaultSize.At(2):
        case cmd::kDefaultSize.At(3):
        case cmd::kDefaultSize.At(4):
        case cmd::kDefaultSize.last:
            // A settings file that cannot be written keeps the choice for this session and says so.
            menuState.settingsNote = host->SetGlobalValue("size.default", Dec(cmd::kDefaultSize.Of(id)))
                                         ? std::string()
                                         : "NOT SAVED: THIS SESSION ONLY";
            // Done whether or not the file could be written, so the stored zoom gives way in both
            // cases.
            homeHeight = 0.0f;
            host->SetUiValue("ui.zoom", "");
            break;
        case cmd::kAnaChannels.first:
        case cmd::kAnaChannels.At(1):
        case cmd::kAnaChannels.At(2):
        case cmd::kAnaChannels.At(3):
        case cmd::kAnaChannels.At(4):
        case cmd::kAnaChannels.last:
            SetUi("ui.ana.ch", cmd::kAnaChannels.Of(id));
            // The mask's bits count traces of the current channel choice. Kept over a change, a
            // bit set for one choice would hide an unrelated trace of the next.
            SetUi("ui.ana.hide", 0);
            break;
        case cmd::kTiltDown:
        case cmd::kTiltUp: {
            float t = UiFloat("ui.ana.tilt", 0.0f);
            // Needed before the sum, as std::clamp would let a NaN through and it would be written
            // back.
            if (!std::isfinite(t)) t = 0.0f;  // a corrupted value starts again from flat
            t += id == cmd::kTiltDown ? -0.5f : 0.5f;
            // Clamped after the step, to the same range TickGraph applies: 5.8 stepped up gives
            // 6.3 and is stored as 6.0.
            host->SetUiValue("ui.ana.tilt", text::Fixed(std::clamp(t, -6.0f, 6.0f), 1));
            break;
        }
        case cmd::kAnaAverage.first:
        case cmd::kAnaAverage.At(1):
        case cmd::kAnaAverage.At(2):
        case cmd::kAnaAverage.last:
            // Position 0 is off: AnalyzerLook draws the average for values above 0, and TickGraph
            // uses the number as index into its averaging times.
            SetUi("ui.ana.avg", cmd::kAnaAverage.Of(id));
            break;
        case cmd::kAnaHold:
            // Defaults to on, as in AnalyzerLook and TickGraph, so the first press turns the hold
            // off.
            SetUi("ui.ana.hold", UiInt("ui.ana.hold", 1) == 0 ? 1 : 0);
            break;
        case cmd::kAnaKeyboard:
            SetUi("ui.ana.kb", UiInt("ui.ana.kb", 0) == 0 ? 1 : 0);
            break;
        case cmd::kAnaClose:
            // The analyzer cases above leave this flag alone, so several settings can be changed
            // in a row.
            menuState.analyzerMenuOpen = false;
            break;
        default:
            break;
    }
    Layout();
}

}  // namespace ui
}  // namespace chstrip
