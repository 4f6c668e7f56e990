// The ids hits carry: menu commands (the index of a menu row), the choices, sliders and views
// other hit kinds name by their index, the mixer view's menu rows, and the strip modes. The
// layout adds hits with these names and the dispatch and the drawers test the same names; the
// numbers themselves are fixed, as tests and stored values hold them.
#pragma once

#include "common/Params.h"

namespace chstrip {
namespace ui {

// The ids first..last, both included.
struct IdRange {
    int first;
    int last;
    constexpr bool Has(int id) const { return id >= first && id <= last; }
    // The k-th id of the range, and the place of an id in it.
    constexpr int At(int k) const { return first + k; }
    constexpr int Of(int id) const { return id - first; }
    constexpr int Size() const { return last - first + 1; }
};

// ---- menu commands: the index of a hit of kind kMenuRow, carried out by Editor::MenuPress
namespace cmd {

// A row that only shows its tooltip (the compressor's analog row where it has none).
constexpr int kInert = 0;

// The settings (gear) menu.
constexpr int kSimpleMode = 1, kExpertMode = 2;
constexpr IdRange kTheme{3, 6};
constexpr int kHelp = 11;
constexpr IdRange kAgTime{15, 18};
constexpr int kAbout = 19;
constexpr IdRange kContrast{20, 22};
constexpr int kModernLook = 23, kVintageLook = 24;
constexpr IdRange kVintageKnobs{25, 26};
constexpr IdRange kVintagePanel{30, 32};
constexpr int kCleanDesk = 34, kTintOn = 35, kTintAmount = 36, kDeskSurfaces = 38, kTintMode = 39;
constexpr int kVarianceOn = 50, kVarianceAmount = 51;
constexpr IdRange kDefaultSize{54, 59};
// The rows the settings menu draws.
constexpr bool InSettingsMenu(int id) {
    return IdRange{kSimpleMode, kTintMode}.Has(id) || id == kVarianceOn || id == kVarianceAmount ||
           kDefaultSize.Has(id);
}

// The auto make-up popup: LEARN + HOLD or LIVE, the learn times, the live windows.
constexpr IdRange kMakeup{40, 46};
constexpr int kMakeupLearn = 40, kMakeupLive = 41;
constexpr IdRange kLearnTime{42, 43};
constexpr IdRange kLiveWindow{44, 46};

// The EQ settings popup.
constexpr int kValuesShown = 52, kMidTypes = 53;

// The analyzer popup.
constexpr IdRange kAnaChannels{60, 65};
constexpr int kTiltDown = 70, kTiltUp = 71;
constexpr IdRange kAnaAverage{72, 75};
constexpr int kAnaHold = 76, kAnaKeyboard = 77, kAnaClose = 78;

// The preset menu (Editor::PresetPress).
constexpr IdRange kPresets{90, 259};
constexpr int kPresetSave = 90, kPresetDelete = 91, kPresetFolder = 92, kPresetSearch = 93, kPresetClear = 94;
constexpr IdRange kFactoryRows{100, 179};
constexpr IdRange kCategoryRows{180, 199};
constexpr IdRange kUserRows{200, 259};

// The plug-in browser (Editor::PlugBrowserPress): a page of list rows, a page of folders.
constexpr IdRange kPlugBrowser{300, 339};
constexpr IdRange kPbRows{300, 315};
constexpr int kPbSearch = 316, kPbListBar = 317, kPbFolderBar = 318, kPbRescan = 319;
constexpr int kPbByType = 320, kPbByVendor = 321;
constexpr IdRange kPbFolders{324, 339};

// The route menu (Editor::RoutePress).
constexpr IdRange kRoute{4000, 4119};
constexpr int kRouteNone = 4000;
constexpr IdRange kRouteGroups{4001, 4099};
constexpr int kRouteNew = 4100, kRouteRename = 4101;
constexpr IdRange kRouteSwatches{4110, 4119};

// The mode menu: one row per strip mode, in the modes' order (kModeChannel..kModeMaster).
constexpr IdRange kMixMode{4200, 4202};
// The console menu: one row per console model 0..4.
constexpr IdRange kConsole{4300, 4304};
// The sidechain key panel: internal, external key of the compressor, then of the gate.
constexpr IdRange kKeySource{4400, 4403};

// The ranges MenuPress hands to their owners; every other id is the dispatcher's own.
constexpr IdRange kOwnedRanges[] = {kPresets, kPlugBrowser, kRoute, kMixMode, kConsole, kKeySource};

}  // namespace cmd

// ---- the index of a hit of kind kChoice
namespace choice {
// The compressor's meter: the needle (VU), any other id the LED bar.
constexpr IdRange kCompMeter{0, 9};
constexpr int kNeedle = 0, kLed = 1;
// The input meter: peak or VU.
constexpr IdRange kInMeter{10, 11};
constexpr int kInPeak = 10, kInVu = 11;
// The stereo row: L/R, MID, SIDE.
constexpr IdRange kStereoRow{20, 22};
constexpr int kStereo = 20, kMid = 21, kSide = 22;
}  // namespace choice

// ---- the index of a hit of kind kViewButton
constexpr int kStripViewButton = 0, kGraphViewButton = 1;

// ---- the index of a hit of kind kMiniSlider: its shape, track and drag direction
enum SliderShape : int {
    kSliderAcross = 0,     // PEAK to RMS, left to right, between its labels
    kSliderUpright = 1,    // PEAK to RMS, bottom to top
    kSliderPlain = 2,      // left to right, the whole width
    kSliderThreshold = 3,  // the de-esser's threshold fader, bottom to top
    kSliderRange = 4,      // the de-esser's range cap, top to bottom
};

// ---- the index of a hit of kind kAnalyzerTrace: the two curves' bits, then peak hold
constexpr int kHoldTrace = 2;

// ---- the index of a hit of kind kSidechainButton, and the key panel's target
constexpr int kKeyComp = 0, kKeyGate = 1;

// ---- the index of a hit of kind kChainChip: a module id, or the fader's chip, always last
constexpr int kOutChip = kNumModules;

// ---- the large view shown: a module id, or the input metering
constexpr int kPopInput = 10;

// ---- the strip modes ("ui.mix.mode", the mix participant's and the instances' MixMode)
constexpr int kModeChannel = 0, kModeGroup = 1, kModeMaster = 2;

// ---- the mixer view's menu rows (MixEditor::MenuPress): group records 0..mix::kGroups-1, then
namespace mixcmd {
constexpr int kNewGroup = 1000, kRenameGroup = 1001, kNoGroup = 1002;
// The console menu: ORIGINAL, then the five models.
constexpr IdRange kConsoleRows{2000, 2005};
constexpr int kOriginal = 2000;
}  // namespace mixcmd

}  // namespace ui
}  // namespace chstrip
