// The menus' and browsers' own records: which popup is open and where it lies, the preset menu,
// the plug-in browser and the route menu, the settings sliders' drags. Written by the menus'
// layout and commands and by the dispatch that opens and closes them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/HostedPlugin.h"
#include "ui/Geometry.h"
#include "ui/Knob.h"

namespace chstrip {
namespace ui {

struct MenuState {
    // ---- popups
    bool gearOpen = false;
    bool compSettingsOpen = false;
    bool presetMenuOpen = false;
    bool analyzerMenuOpen = false;
    bool dsSettingsOpen = false;
    bool pbOpen = false;
    bool routeMenuOpen = false;
    bool modeMenuOpen = false;
    bool consoleMenuOpen = false;
    bool keyPanelOpen = false;
    int keyPanelTarget = 0;
    bool eqSettingsOpen = false;
    bool aboutOpen = false;
    int aboutHover = 0;
    Rect makeupRect{}, analogRect{}, analyzerRect{}, dsSettingsRect{}, detectorRect{};
    Rect modeMenuRect{}, consoleMenuRect{}, eqSettingsRect{}, keyPanelRect{};
    std::vector<KnobPos> keyKnobs;

    // ---- preset menu
    int presetOpenCategory = -1;
    std::string presetSearch;
    std::vector<std::string> userPresets;
    Rect presetMenuRect{}, presetSearchRect{};
    float presetUserHeaderY = 0.0f;
    // A preset command that failed says so in the menu (one extra row, the text's start kept
    // when it is too long) until the next command or the next opening.
    std::string presetNote;

    // ---- settings menu and the drags of its variance and tint sliders
    Rect settingsMenuRect{};
    // A choice the settings file could not keep says so in the menu until the next choice or
    // the next opening, as a failed preset command does in the preset menu.
    std::string settingsNote;
    bool varDragging = false;
    bool tintDragging = false;

    // ---- plug-in browser
    int pbSlot = 0;
    std::string pbSearch;
    int pbFirst = 0;
    int pbFolderFirst = 0;
    Rect pbListRect{}, pbFolderRect{};
    std::vector<pc::PluginRef> pbList;
    bool pbByMaker = false;
    float pbCaretTime = 0.0f;
    // The chosen folder (empty: All), scale, the panel's rects and the scroll bar held (0 none).
    std::string pbFolder;
    float pbScale = 1.0f;
    Rect pbPanel{}, pbListBar{}, pbFolderBar{};
    int pbBarDrag = 0;

    // ---- route menu: its rect, the used group records of the last layout, the new group's colour
    Rect routeMenuRect{};
    std::vector<int32_t> routeGroups;
    int32_t routePick = -1;
};

}  // namespace ui
}  // namespace chstrip
