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

void Editor::MenuPress(int id) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (id >= 300 && id <= 339) return PlugBrowserPress(id);
    if (id >= 4000 && id <= 4119) return RoutePress(id);
    if (id >= 4200 && id <= 4202) {
        if (id == 4202) {
            // A live master elsewhere is opened rather than joined by a second one.
            mix::Block* block = mix::Get();
            const int master = block ? block->MasterBus() : -1;
            mix::StripMix& own = host->Mix();
            const bool ours = own.mode.load() == 2 && own.link.busSlot.load() == master;
            if (master >= 0 && !ours) {
                menuState.modeMenuOpen = false;
                Instance* inst = MasterInst();
                if (inst)
                    ShowBus(inst);
                else
                    Layout();
                return;
            }
        }
        return SetMixMode(id - 4200);
    }
    if (id >= 4400 && id <= 4403) {
        SetValue(id <= 4401 ? p::CompScExternal : p::GateScExternal, (float)(id % 2));
        return;
    }
    if (id >= 4300 && id <= 4304) {
        SetValue(p::Console, (float)(id - 4300));
        menuState.consoleMenuOpen = menuState.keyPanelOpen = menuState.eqSettingsOpen = false;
        Layout();
        return;
    }
    if (id >= 90 && id <= 259) return PresetPress(id);

    Instance& target = Target();
    Options o = target.GetOptions();
    switch (id) {
        case 1:
        case 2:
            SetValue(p::ExpertMode, (float)(id - 1));
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            SetLook("ui.theme", graphView, Dec(id - 3));
            break;
        case 11:
            host->SetUiValue("ui.help", host->UiValue("ui.help", "1") == "1" ? "0" : "1");
            break;
        case 15:
        case 16:
        case 17:
        case 18:
            o.agTime = kAgSeconds[id - 15];
            target.SetOptions(o);
            break;
        case 19:
            menuState.gearOpen = false;
            Layout();
            menuState.aboutOpen = true;
            menuState.aboutHover = 0;
            return;
        case 20:
        case 21:
        case 22:
            SetLook("ui.contrast", graphView, Dec(id - 20));
            break;
        case 23:
            SetLook("ui.look", graphView, "modern");
            break;
        case 24:
            SetLook("ui.look", graphView, "vintage");
            break;
        case 25:
        case 26:
            SetLook("ui.vknobs", graphView, Dec(kKnobSlot[id - 25]));
            break;
        case 30:
        case 31:
        case 32:
            SetLook("ui.vpanel", graphView, Dec(kPanelSlot[id - 30]));
            break;
        case 34:
            SetUi("ui.desk.skin", 0);
            break;
        case 38:
            SetUi("ui.desk.skin", 1);
            break;
        case 35:
            SetUi("ui.tinton", UiInt("ui.tinton", 1) == 0 ? 1 : 0);
            break;
        case 39:
            SetUi("ui.tintmode", UiInt("ui.tintmode", 0) == 0 ? 1 : 0);
            break;
        case 40:
        case 41:
            o.mkMode = id - 40;
            target.SetOptions(o);
            break;
        case 42:
        case 43:
            o.mkLearn = id == 42 ? 1.0f : 2.0f;
            target.SetOptions(o);
            break;
        case 44:
        case 45:
        case 46:
            o.mkWindow = id - 44;
            target.SetOptions(o);
            break;
        case 50: {
            Options fresh = target.GetOptions();
            fresh.varOn = !fresh.varOn;
            target.SetOptions(fresh);
            break;
        }
        case 52:
            host->SetUiValue("ui.values", ValuesShown() ? "0" : "1");
            break;
        case 53:
            if (host->UiValue("ui.eq.midtypes", "1") == "1") {
                host->SetUiValue("ui.eq.midtypes", "0");
                // Without the mid-band types both mid bands go back to their plain bell.
                SetValue(p::LowMidType, 0.0f);
                SetValue(p::HighMidType, 0.0f);
            } else {
                host->SetUiValue("ui.eq.midtypes", "1");
            }
            break;
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
            // A settings file that cannot be written keeps the choice for this session and says so.
            menuState.settingsNote = host->SetGlobalValue("size.default", Dec(id - 54))
                                         ? std::string()
                                         : "NOT SAVED: THIS SESSION ONLY";
            homeHeight = 0.0f;
            host->SetUiValue("ui.zoom", "");
            break;
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
        case 65:
            SetUi("ui.ana.ch", id - 60);
            SetUi("ui.ana.hide", 0);
            break;
        case 70:
        case 71: {
            float t = UiFloat("ui.ana.tilt", 0.0f);
            if (!std::isfinite(t)) t = 0.0f;  // a corrupted value starts again from flat
            t += id == 70 ? -0.5f : 0.5f;
            host->SetUiValue("ui.ana.tilt", text::Fixed(std::clamp(t, -6.0f, 6.0f), 1));
            break;
        }
        case 72:
        case 73:
        case 74:
        case 75:
            SetUi("ui.ana.avg", id - 72);
            break;
        case 76:
            SetUi("ui.ana.hold", UiInt("ui.ana.hold", 1) == 0 ? 1 : 0);
            break;
        case 77:
            SetUi("ui.ana.kb", UiInt("ui.ana.kb", 0) == 0 ? 1 : 0);
            break;
        case 78:
            menuState.analyzerMenuOpen = false;
            break;
        default:
            break;
    }
    Layout();
}

}  // namespace ui
}  // namespace chstrip
