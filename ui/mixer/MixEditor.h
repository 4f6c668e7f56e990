// The mixer view shown by a bus instance: its model and input, the host link
// it reaches the outside through, and the drawers that fill its hit list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/HitIds.h"
#include "ui/MeterBallistics.h"
#include "ui/Vintage.h"

struct NVGcontext;

namespace chstrip {
namespace mix {
struct Block;
struct IndexList;
struct BusLink;
struct MixDsp;
}  // namespace mix

namespace ui {

class MixEditor {
  public:
    // Everything the view needs beyond the shared block. k is a mixer
    // parameter: 0 summing, 1 nonlinear, 2 crosstalk, 3 bus fader, 4 mute,
    // 5 bypass.
    class Host {
      public:
        virtual ~Host() = default;
        virtual float Param(int k) = 0;
        virtual void BeginEdit(int k) = 0;
        virtual void SetParam(int k, float v) = 0;
        virtual void EndEdit(int k) = 0;
        virtual const mix::MixDsp& Dsp() = 0;
        virtual const mix::BusLink& Link() = 0;
        virtual std::string Value(const std::string& key, const std::string& def) = 0;
        virtual void SetValue(const std::string& key, const std::string& v) = 0;
        virtual void TextEntry(const Rect& r, const std::string& initial,
                               std::function<void(const std::string&)> done) = 0;
        // 0 CHANNEL, 1 GROUP, 2 MASTER.
        virtual int Mode() = 0;
        virtual void SetMode(int m) = 0;
        virtual bool CanOpenStrip(int slot) = 0;
        virtual void OpenStrip(int slot) = 0;
        virtual bool CanOpenMaster() = 0;
        virtual void OpenMaster() = 0;
        virtual std::string BackLabel() = 0;
        virtual void Back() = 0;
    };

    enum Kind : int {
        StripFader = 0,
        BusFader = 1,
        HostFader = 2,
        StripDrive = 3,
        HostKnob = 5,
        StripSwitch = 6,
        BusSwitch = 7,
        HostSwitch = 8,
        StripConsole = 9,
        GroupConsole = 10,
        GroupSelect = 11,
        GroupOpen = 12,
        OwnView = 13,
        GroupMenuButton = 14,
        MenuRow = 15,
        ScrollStep = 16,
        ModeSegment = 17,
        StripOpen = 18,
        Swatch = 19,
        ColourButton = 20,
        BackButton = 21,
        PopupPanel = 22,
        StripTrim = 23,
        PanelConsole = 24,
        MasterOpen = 25,
        SetButton = 26,
        AllDrag = 28,
    };

    // One clickable area of the last draw, in logical pixels.
    struct HitRec {
        int kind = 0;
        float x = 0, y = 0, w = 0, h = 0;
        int a = 0;
        int b = 0;
        bool popup = false;

        bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    };

    // What a console row last sent, shown until the strips report it.
    struct Pick {
        int model = 0;
        float time = 0.0f;
    };

    // One column of a column run.
    struct Col {
        bool isGroup = false;
        int index = 0;
        bool divider = false;
    };

    // Meter states: strips, then buses, then the acting instance's own bus.
    static constexpr int kStripMeters = 256;
    static constexpr int kBusMeters = 40;
    static constexpr int kOwnMeter = kStripMeters + kBusMeters;

    explicit MixEditor(Host* h) : host(h) {}
    ~MixEditor() { EndCommandDrag(); }
    MixEditor(const MixEditor&) = delete;
    MixEditor& operator=(const MixEditor&) = delete;

    // ---- model and input
    void Tick(float dt);
    void OnMouseDown(float x, float y, bool reset, bool fine);
    void Apply(const HitRec& hit, float v);
    void Reset(const HitRec& hit);
    float CurrentValue(const HitRec& hit);
    int ShownGroup(mix::Block* b);
    mix::IndexList PanelStrips(mix::Block* b, bool forceGroup);
    float AllAverage(mix::Block* b, int which, bool forceGroup);
    // The editor's handlers while the mixer is shown.
    void Drag(float y);
    void Release();
    // Ends the gestures a drag of commands opened in other instances' records, however the
    // drag ends (a release, its instance gone, another press).
    void EndCommandDrag();
    void DoubleClick(float x, float y);
    void Wheel(float x, float delta);
    // The block the view reads and writes: the process's, unless one is set.
    mix::Block* Blk() const;

    // ---- frame (header, columns, side panel, popups)
    void DrawFrame(NVGcontext* ctx);
    void DrawHeader(NVGcontext* ctx, mix::Block* b);
    void DrawColumns(NVGcontext* ctx, mix::Block* b);
    void DrawSide(NVGcontext* ctx, mix::Block* b);
    void BypassBtn(NVGcontext* ctx, const Rect& r, bool on, const char* label);

    // ---- group, colour and settings menus
    void MenuPress(int id);
    void SetOwnGroup(const std::string& name, uint32_t colour);
    uint32_t OwnColour(mix::Block* b);
    void PickColour(uint32_t c);
    void DrawMenu(NVGcontext* ctx, mix::Block* b);
    void DrawColourButton(NVGcontext* ctx, mix::Block* b, const Rect& r);
    void DrawColourMenu(NVGcontext* ctx, mix::Block* b);
    void DrawSetMenu(NVGcontext* ctx);

    // ---- console controls
    int ConState(Kind kind, int index);
    void ConApply(Kind kind, int index, int model);
    void ConsoleRow(NVGcontext* ctx, const Rect& r, Kind kind, int index);
    void DrawConMenu(NVGcontext* ctx, mix::Block* b);
    void AllKnob(NVGcontext* ctx, mix::Block* b, float cx, float cy, int which, bool forceGroup);

    // ---- column area and column drawers
    void DrawColRun(NVGcontext* ctx, mix::Block* b, const std::vector<Col>& cols, const Rect& r,
                    float& scroll, bool inPanel);
    void DrawEmpty(NVGcontext* ctx, mix::Block* b, const Rect& r);
    void DrawStripColumn(NVGcontext* ctx, mix::Block* b, const Rect& c, int strip);
    void DrawGroupColumn(NVGcontext* ctx, mix::Block* b, const Rect& c, int group);
    void Plate(NVGcontext* ctx, const Rect& r, int model, bool dim);
    void Fader(NVGcontext* ctx, const Rect& track, float dB, uint32_t colour, int model);
    void NameBox(NVGcontext* ctx, const Rect& r, const std::string& name, NVGcolor colour);
    void TrimKnob(NVGcontext* ctx, int model, float cx, float cy, float value);
    void DriveKnob(NVGcontext* ctx, int model, float cx, float cy, float value, bool on);
    void Meter(NVGcontext* ctx, const Rect& r, float rmsDb, const MeterBallistics& m);
    // Appends a hit record on the layer being drawn.
    void AddHit(int kind, const Rect& r, int a, int b);
    // Whether the drag in progress is of this kind on this record.
    bool Dragging(int kind, int a) const;

    Host* host;
    vintage::Images images;

    // Anchors written by the drawers each frame, read by the input code.
    Rect colArea{};
    Rect conAnchor{};
    Rect modeRect{};
    Rect setButtonRect{};
    Rect masterRect{};
    Rect chooserRect{};
    Rect backRect{};
    Rect colourButtonRect{};
    Rect setMenuRect{};
    Rect panelRect{};
    Rect panelCloseRect{};
    Rect panelConRect{};
    Rect panelTrimRect{};
    Rect sideConRect{};
    Rect sideTrimRect{};
    // ---- menus, console controls and side panel: their helpers and the group menu's rect
    Rect groupMenuRect{};
    static const char* DeskName(int model);
    mix::IndexList ConStrips(mix::Block* b, Kind kind, int index);
    int ConKey(mix::Block* b, Kind kind, int index);
    void NewGroupTyped(const std::string& typed);
    void RenameTyped(const std::string& typed, const std::string& old);

    std::vector<HitRec> hits;
    bool popupLayer = false;
    bool groupMenuOpen = false;
    bool colourMenuOpen = false;
    bool conMenuOpen = false;
    bool setMenuOpen = false;
    bool fine = false;
    std::map<int, Pick> picks;
    int conKind = 0;
    int conIndex = 0;
    float clock = 0.0f;
    int selGroup = -2;
    float scroll = 0.0f;
    float cleanupTimer = 0.0f;
    int dragIndex = -1;
    HitRec dragHit{};
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    float hoverX = -1.0f, hoverY = -1.0f;
    std::array<MeterBallistics, kOwnMeter + 1> meters{};
    std::vector<Col> columns;

    // Null: the process's block (tests set a private one).
    mix::Block* block = nullptr;

  private:
    void StartDrag(int index, const HitRec& hit, float y);
    // A drag that sends commands opens a gesture in each record it moves: one edit for each
    // instance's host from press to release.
    void BeginCommandDrag(const HitRec& hit);
    std::vector<int> gestureStrips_;
    int gestureBus_ = -1;
    int gestureCommand_ = -1;
    void PressKind(const HitRec& hit);
    void ConsoleStep(const HitRec& hit);
};

}  // namespace ui
}  // namespace chstrip
