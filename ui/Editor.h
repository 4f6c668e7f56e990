// The editor's model: what is shown, zoom and size, the hit list and the records every view
// fills, input state, meter readings, undo histories, and each view's own record (StripState,
// GraphState, MenuState, MixEditor). It needs no window: the window adapter implements
// Editor::Host and forwards events here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Params.h"
#include "host/HostedPlugin.h"
#include "plugin/Instance.h"
#include "ui/Geometry.h"
#include "ui/HitIds.h"
#include "ui/Knob.h"
#include "ui/MeterBallistics.h"
#include "ui/Vintage.h"
#include "ui/graph/Analyzer.h"
#include "ui/graph/Spectrum.h"
#include "ui/mixer/MixEditor.h"
#include "ui/graph/GraphState.h"
#include "ui/menus/MenuState.h"
#include "ui/strip/StripState.h"

struct NVGcontext;

namespace chstrip {
class Strip;
namespace ui {
namespace graph {
struct SpectrumLook;
}

// Linear amplitude to dB, -120 for silence.
float LinToDb(float x);

// Fader law: the share of the fader track from the bottom at which a level in dB sits.
float FaderNorm(float dB);

class Editor {
  public:
    // The editor's only way out: the own instance plus window and settings services.
    class Host : public Instance {
      public:
        std::string InstValue(const char* key, const char* def) override { return UiValue(key, def); }
        void SetInstValue(const char* key, const std::string& value) override { SetUiValue(key, value); }

        virtual Instance* Self() = 0;
        virtual std::string UiValue(const char* key, const char* def) = 0;
        virtual void SetUiValue(const char* key, const std::string& value) = 0;
        virtual std::string GlobalValue(const char* key, const char* def);
        // False when the settings file could not be written; the value holds for this process.
        virtual bool SetGlobalValue(const char* key, const std::string& value);
        virtual void RequestResize(float w, float h) = 0;
        virtual void SetCursor(int kind) = 0;
        // Default: no screen size known (0 x 0).
        virtual void ScreenSize(float& w, float& h) {
            w = 0;
            h = 0;
        }
        // The room from the window's top-left corner to the right and bottom edges of the work
        // area it is on, in logical pixels; false while the window's place is not known.
        virtual bool WindowRoom(float& right, float& below) {
            right = below = 0;
            return false;
        }
        virtual void OpenUrl(const std::string& url) = 0;
        virtual void TextEntry(const Rect& r, const std::string& initial,
                               std::function<void(const std::string&)> done) = 0;
        // Menus: the deliverable's plug-in format ("VST3" or "CLAP"), named on the About page.
        virtual std::string FormatName() { return "VST3"; }
    };

    // The mixer view's way out: acts on the shown bus instance, else on the
    // editor's own instance.
    class MixHost : public MixEditor::Host {
      public:
        explicit MixHost(Editor* editor) : ed(editor) {}
        float Param(int k) override;
        void BeginEdit(int k) override;
        void SetParam(int k, float v) override;
        void EndEdit(int k) override;
        const mix::MixDsp& Dsp() override;
        const mix::BusLink& Link() override;
        std::string Value(const std::string& key, const std::string& def) override;
        void SetValue(const std::string& key, const std::string& v) override;
        void TextEntry(const Rect& r, const std::string& initial,
                       std::function<void(const std::string&)> done) override;
        int Mode() override;
        void SetMode(int m) override;
        bool CanOpenStrip(int slot) override;
        void OpenStrip(int slot) override;
        bool CanOpenMaster() override;
        void OpenMaster() override;
        std::string BackLabel() override;
        void Back() override;
        // Asks the live master to step down so the acting instance can take over.
        void MoveMasterHere();

        Instance& Acting();
        Editor* ed;
    };

    enum Kind : int32_t {
        kKnob = 0,
        kSwitch = 1,
        kSegment = 2,
        kBandOn = 3,
        kListenBand = 4,
        kRelearn = 5,
        kViewButton = 6,
        kExpertButton = 7,
        kGearButton = 8,
        kChoice = 9,
        kFader = 10,
        kChainChip = 11,
        kClipLamp = 12,
        kOpenLarge = 13,
        kCompSettingsButton = 14,
        kMenuRow = 15,
        kDsSettingsButton = 16,
        kPresetButton = 17,
        kGraph = 18,
        kHFader = 19,
        kAnalyzerButton = 20,
        kBandClose = 21,
        kAnalyzerTrace = 22,
        kAnalyzerAvg = 23,
        kKeyboardButton = 24,
        kBandType = 25,
        kWindowGrip = 26,
        kBrowse = 27,
        kInstanceChip = 28,
        kBusChip = 29,
        kUndoRedo = 30,
        kSlot = 31,
        kCopy = 32,
        kPaste = 33,
        kBarScroll = 34,
        kAbout = 36,
        kHeightGrip = 37,
        kVuRef = 38,
        kSizeStep = 39,
        kCardMove = 40,
        kDbRange = 41,
        kPlugChoose = 42,
        kPlugBypass = 43,
        kPlugRemove = 44,
        kMiniSlider = 45,
        kRouteButton = 46,
        kModeButton = 47,
        kConsoleButton = 48,
        kGateSettingsButton = 49,
        kSidechainButton = 50,
        kAnalogSwitch = 51,
        kEqSettingsButton = 52,
    };

    struct Hit {
        Kind kind;
        Rect r;
        int param;
        int index;
        const char* tip;
        bool layer;
    };

    using KnobPos = ui::KnobPos;

    struct Field {
        int param;
        Rect r;
        const char* name;
        bool flag;
    };

    struct Split {
        Rect r;
        int module;
    };

    using BarChip = ui::BarChip;
    using BusChip = ui::BusChip;

    struct Step {
        ParamArray before;
        ParamArray after;
    };

    struct History {
        std::vector<Step> undo;
        std::vector<Step> redo;
        ParamArray last{};
        bool valid = false;
        // The registry's serial of the instance it belongs to (0 for the own one), so a
        // later instance at the same address starts afresh.
        uint64_t serial = 0;
    };

    static constexpr float kSizeZoom[6] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f};
    static constexpr float kMinZoom = 0.6f;
    static constexpr float kMaxZoom = 1.75f;
    static constexpr int kMaxUndo = 200;
    // Largest content height a stored "ui.h.*" asks for: the tallest screens at the smallest
    // zoom need less, and at the largest zoom and scale 2 the window stays below 32767 px.
    static constexpr float kMaxWantedHeight = 8000.0f;
    // Widest content width a stored "ui.w.*" or a window resize keeps.
    static constexpr float kMaxWidth = 4200.0f;
    static constexpr float kCommitDelay = 0.35f;
    // Settings menu choices: auto-gain measure times (s), vintage knob styles, vintage panels.
    static constexpr float kAgSeconds[4] = {2.0f, 4.0f, 8.0f, 15.0f};
    static constexpr int kKnobSlot[2] = {3, 2};
    static constexpr int kPanelSlot[3] = {6, 0, 2};

    explicit Editor(Host* host);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // ---- frame and layout driver
    void Layout();
    void AddHit(Kind kind, const Rect& r, int param, int index, const char* tip);
    int HitAt(float x, float y, bool layer) const;
    // Layout passes run so far (nested passes count); for tests and the benchmark.
    uint64_t layoutPasses = 0;

    // ---- draw pass: one frame of the strip, graph or large view (unzoomed logical pixels)
    void DrawUnzoomed(NVGcontext* vg);

    // ---- input (hit list and dispatch, drags, wheel, double click)
    void OnMouseDown(float x, float y, const MouseMods& m);
    void OnMouseDrag(float x, float y, const MouseMods& m);
    void OnWheel(float x, float y, float d, const MouseMods& m);
    void OnDoubleClick(float x, float y, const MouseMods& m);
    void Press(int i);
    // Dispatch helpers: whether a popup is open; CheckShown for an input event,
    // false (and the event dropped) when the instance on screen went away.
    bool PopupOpen() const;
    bool InputCheck();
    void PressHit(int i, float x, float y, const MouseMods& m);
    void ValueDragStart(const Hit& h, float x, float y, const MouseMods& m);
    void CloseOtherPopups(bool& keep);
    int SteppedKnob(int p) const;
    void MixDrag(float y);
    void MixRelease();
    int AboutLinkAt(float x, float y) const;
    void PresetMenuOpened();
    void DrawTooltip(NVGcontext* vg);
    // Typed value entry.
    bool StartTextEntry(const Hit& hit);
    void StartDbEntry(int graph);
    void TypedValue(Instance* target, int p, bool khz, bool seconds, const std::string& t);
    Rect EntryBox(const Rect& r) const;
    // Strip-view services the dispatch uses.
    void KnobText(int param, std::string& text, std::string& unit);
    float FaderShownDb();
    void JumpFader(float norm);
    Rect MiniSliderTrack(const Hit& hit);
    float MiniSliderLen(const Hit& hit);
    Rect HFaderTrack(const Hit& hit);
    float InVuRef();
    bool CompHasAnalog();
    bool EqQFixed(int band);
    int EqTypeIndex(int band);
    void SetEqTypeIndex(int band, int index);
    bool BandTypes(int band);
    void PlugPress(const Hit& hit, bool right);
    void MoveChip(int target);
    // Fader panel, chain order and plates.
    void ApplyOrder(std::vector<int> v);
    void DrawStereo(NVGcontext* vg);
    void DrawReduction(NVGcontext* vg);
    void DrawAutoGain(NVGcontext* vg);
    void PlateOr(NVGcontext* vg, const Rect& r);
    void PlateTint(NVGcontext* vg, const Rect& r);
    int TintPercent();
    float AutoThreshold(int band);

    // ---- parameter access
    Instance& Target();
    int MapIndex(int i);
    float P(int i);
    // A host gesture on parameter i of the target, closed by EndE(i) on the instance it
    // began on (whatever is shown by then), and only while that instance lives.
    void BeginE(int i);
    void EndE(int i);
    // The gesture bookkeeping behind BeginE/EndE and the mixer's gestures: `key` names the
    // gesture for its end (a parameter index, or kMixGestureKey + a mixer parameter).
    static constexpr int kMixGestureKey = 1000;
    void OpenEdit(Instance& t, int key, int param);
    void CloseEdit(int key);
    // Ends every gesture still open, on each instance that still lives.
    void CloseAllEdits();
    // Whether the instance a gesture began on is still there (and is still that instance).
    bool Lives(Instance* inst, uint64_t serial);
    void SetP(int i, float v);
    float Norm(int i, float v);
    void SetNorm(int i, float pos);
    // One user edit each: one gesture (begin, the value, end), so one undo step.
    void SetValue(int i, float v);
    void Toggle(int i);
    void ResetParam(int i);
    void ParamChanged(int i);
    int Console();
    bool MsUi();
    void SetVarFromX(const Rect& r, float x);
    void SetTintFromX(const Rect& r, float x);
    static float Nice(float x);
    static bool IsStructural(int i);

    // ---- tick
    void Tick(float dt);
    // Lays out again when what the last layout was made from changed (the layout signature, the
    // bars, the strip's channels), unless a chip or a parameter is being dragged: from the tick,
    // and at once when the host changes a parameter, so that the frame drawn for that change
    // draws all of it.
    void LayoutIfStale();
    void CheckShown();
    // The strip of the shown instance, else of the own one.
    Strip& ShownStrip();

    // ---- settings stores
    int UiInt(const char* key, int def = 0);
    float UiFloat(const char* key, float def);
    void SetUi(const char* key, int v);
    std::string LookValue(const char* key, const char* def);
    void SetLook(const char* key, bool forGraph, const std::string& value);
    bool ValuesShown();

    // ---- window size and zoom
    void FitAndResize();
    void ApplyWindowSize(float w, float h, bool zoomAll);
    // The zoom the stored values ask for ("ui.zoom", else the default size), before the screen.
    float AskedZoom();
    // Sets roomW and roomH from the screen and the window's place.
    void MeasureRoom();
    // The zoom at which a view of W x (100 + H) logical pixels fits the room (no limit: infinity).
    float RoomZoom(float W, float H) const;
    // Graph view: the content height its cards need at width W (no height asked for).
    float GraphNaturalHeight(float W);

    // ---- undo/redo and settings slots
    void HistTick(bool force);
    void HistGo(bool redo);
    // The history of `t`, created (or started afresh for a new instance at the address).
    History& HistoryOf(Instance& t);
    // The history of `t` when it has one, else null.
    const History* FindHistory(Instance& t);
    static std::string AbKey(int n);
    std::string Snap();
    void AbSelect(int n);
    void AbPaste();
    ParamArray ViewValues();
    void ApplyValues(const ParamArray& values);

    // ---- shown instance and mix mode
    void ShowInstance(Instance* inst);
    void ShowBus(Instance* inst);
    Instance* MasterInst();
    void SetMixMode(int m);
    bool InRegistry(Instance* inst);

    // ---- strip view (signatures, rows, panels)
    uint64_t LayoutKey();
    uint64_t BarSignature();
    int PlugRows();
    std::string TrackLabel(Instance& inst);
    std::vector<Instance*> StripMembers();
    void LayoutHeader();
    void LayoutStripView();
    void LayoutInput(const Rect& r);
    void LayoutInMeterMode();
    void AddField(int param, const Rect& r, const char* name, const char* tip, bool flag);
    void LayoutModule(int id, int chainIndex, const Rect& r, float half);
    void LayoutGate(const Rect& inner);
    void LayoutEq(const Rect& inner);
    void LayoutDs(const Rect& r);
    void LayoutPlug(const Rect& inner, int id);
    void LayoutFader(const Rect& r);
    void DrawSplits(NVGcontext* vg);
    // Strip view drawers, one per panel; the draw pass calls them in its order.
    void DrawHeaderContent(NVGcontext* vg);
    void DrawToolRow(NVGcontext* vg);
    void DrawInstanceBar(NVGcontext* vg);
    void DrawBusRow(NVGcontext* vg);
    void DrawUnitPlate(NVGcontext* vg);
    void DrawBlankPlate(NVGcontext* vg);
    void DrawLeftFootBar(NVGcontext* vg);
    void DrawInput(NVGcontext* vg);
    void DrawInputSatButton(NVGcontext* vg);
    void DrawModule(NVGcontext* vg, int id);
    void DrawFilter(NVGcontext* vg);
    void DrawComp(NVGcontext* vg);
    void DrawGate(NVGcontext* vg);
    void DrawEq(NVGcontext* vg);
    void DrawSat(NVGcontext* vg);
    void DrawDs(NVGcontext* vg);
    void DrawReso(NVGcontext* vg);
    void DrawPlug(NVGcontext* vg, int id);
    // Header selectors and the slot panels' LED readout of the match gain.
    void DrawModeSel(NVGcontext* vg);
    void DrawConsoleSel(NVGcontext* vg);
    void DrawPlugMatchLeds(NVGcontext* vg, bool lit, int slot);
    void DrawFaderModule(NVGcontext* vg);
    void DrawFields(NVGcontext* vg);
    void DrawHitsGeneric(NVGcontext* vg);
    void DrawChipDrag(NVGcontext* vg);
    void DrawConsoleMenu(NVGcontext* vg);
    void DrawKeyPanel(NVGcontext* vg);
    void DrawEqSettings(NVGcontext* vg);
    // Module panels: the shared title bar and the parts of the input, filter, SAT and dynamics panels.
    void ModuleHeader(NVGcontext* vg, const Rect& panel, int chainPosition, const char* title, int onParam);
    void DrawConSat(NVGcontext* vg);
    float GateSegSize(NVGcontext* vg, float fallback);
    void DrawConsoleSegs(NVGcontext* vg);
    bool ScActive(int gate);
    // EQ and de-esser panels: a band's type labels, one de-esser band fader.
    const char* const* EqTypeNames(int band);
    void DrawDsVFader(NVGcontext* vg, int band);
    // Knob scales: the value at a knob position, the number a scale shows for a raw value.
    float ScaleValueAt(int param, float t);
    float ScaleShown(int param, float x);
    // One knob: adds its KnobPos and its hit by the knob rule.
    void AddKnob(int param, float cx, float cy, float radius, const char* label, const char* tip);
    void LayoutInstanceBar();
    void LayoutBusRow();
    float NaturalHeight(int module);
    float ModExtra(int module);
    std::string ModExtraKey(int module);

    // Strip view controls shared by the panels: knobs with scales, switches, sliders, value boxes.
    using ScaleJob = ui::ScaleJob;
    void DrawOneKnob(NVGcontext* vg, const KnobPos& k, const std::vector<KnobPos>& all, bool queue);
    void DrawKnobScale(NVGcontext* vg, const KnobPos& k, bool dim, float ringRadius, int pass,
                       const std::vector<KnobPos>* others);
    void DrawVintageKnob(NVGcontext* vg, const KnobPos& k, const KnobLook& look, int band);
    std::string MarkText(int param, float value);
    int ModuleSwitchOf(int param);
    bool KnobOff(int param);
    void DrawSeg(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected,
                 int hovered, bool enabled, bool buttons, int style, float textSize);
    void DrawSeg2(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                  bool enabled, bool buttons, int style, float textSize);
    void DrawSeg3(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                  bool enabled, bool buttons, int style, float textSize);
    void DrawSeg4(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                  bool enabled, bool buttons, int style, float textSize);
    void DrawVintageButton(NVGcontext* vg, const Rect& r, const char* text, bool down, bool hovered, bool lit,
                           float textSize);
    void DrawSlide3(NVGcontext* vg, const Rect& r, int selected, int hovered, bool enabled, int band);
    void DrawMiniSlider(NVGcontext* vg, const Hit& hit);
    void DrawValueBox(NVGcontext* vg, const Rect& r, NVGcolor colour, const char* title, bool lit);
    float ShownParam(int param);
    bool ShownSwitchOn(int param);

    // ---- popups laid out by the frame itself
    void LayoutCompSettings();
    void LayoutAnalyzerMenu();
    void LayoutDsSettings();
    void LayoutModeMenu();
    void LayoutConsoleMenu();
    void LayoutEqSettings();
    static const char* const kModeMenuTips[3];
    static const char* const kConsoleMenuTips[5];

    // ---- graph view entry points
    void LayoutGraphView();
    void LayoutGraphModule(int module, int slot, const Rect& r);
    void DrawGraphModule(NVGcontext* vg, int i);
    void DrawPopView(NVGcontext* vg);
    std::array<float, 2> PopSize();
    void DrawAnalyzerMenu(NVGcontext* vg);
    void DrawPropQLink(NVGcontext* vg);
    void DrawDynGroup(NVGcontext* vg);
    void DrawDsBandGraph(NVGcontext* vg, int band);
    // De-esser band graphs: frequency, threshold and range of band 1, then of band 2.
    static constexpr int kDsParams[6] = {87, 88, 89, 93, 94, 95};
    void TickGraph(float dt);
    // The analyzer traces the "ui.ana.*" choices show; held peaks and the average only where asked.
    graph::SpectrumLook AnalyzerLook(bool holdAndAverage);
    void GraphPress(const Hit& hit, float x, float y, const MouseMods& m);
    void GraphDrag(float x, float y, const MouseMods& m);
    int GraphHandleAt(int module, float x, float y);
    void DragPopGrip(float x, float y);
    graph::Axis EqAxis();
    float DbRange(int graph);
    float DbShown(int graph);
    void SetDbRange(int graph, float v);
    // Graph cards, handles and the large view.
    struct CompGraphGeometry {
        float depthDb, topDb, squareX, squareY, squareW, squareH, historyLeft, historyRight;
    };
    CompGraphGeometry CompGeo();
    float CompCurveOut(float in);
    void ClearGraphRecords();
    void LayoutGraphEqBody(const Rect& body);
    void GraphSetParam(int index, float value);
    // EQ graph: curves, dynamic overlay, cut markers, legend and readouts; the note under the crosshair.
    void DrawGraphEq(NVGcontext* vg);
    void DrawDynCurve(NVGcontext* vg, float range);
    void DrawEqCutMarkers(NVGcontext* vg, const graph::Axis& a);
    void DrawEqLegend(NVGcontext* vg);
    void DrawEqReadouts(NVGcontext* vg, const graph::Axis& a, float range);
    bool EqHitHovered(size_t hit);
    // Module graphs of the filter, compressor, gate and saturation cards.
    void DrawGraphFilter(NVGcontext* vg);
    void DrawGraphComp(NVGcontext* vg);
    void DrawGraphGate(NVGcontext* vg);
    void DrawGraphSat(NVGcontext* vg);

    // ---- menus and browsers entry points
    void LayoutMenu();
    void LayoutPresetMenu();
    void LayoutPlugBrowser();
    void LayoutRouteMenu();
    void LayoutGateMenu();
    void DrawMenu(NVGcontext* vg);
    void DrawMakeupMenu(NVGcontext* vg);
    void DrawDsMenu(NVGcontext* vg);
    void DrawPresetMenu(NVGcontext* vg);
    void DrawPlugBrowser(NVGcontext* vg);
    void DrawRouteMenu(NVGcontext* vg);
    void DrawModeMenu(NVGcontext* vg);
    void DrawAbout(NVGcontext* vg);
    void MenuPress(int command);
    void PlugBrowserPress(int command);
    void RoutePress(int command);
    std::vector<pc::PluginRef> PbFiltered() const;
    void PbBarTo(int bar, float y);
    void AboutMouseDown(float x, float y);
    void DrawPresetButton(NVGcontext* vg);
    bool PresetIsUser();
    // Preset menu: the search match, the menu's commands and the completion of SAVE AS.
    bool PsMatch(const std::string& text) const;
    void PresetPress(int id);
    void PresetSave(const std::string& text);
    void DrawBrowse(NVGcontext* vg);
    void DrawRoute(NVGcontext* vg);
    // Plug-in browser: folders, scroll bars; route menu: group services.
    std::vector<std::pair<std::string, int>> PbGroups() const;
    void DrawPbBar(NVGcontext* vg, const Rect& bar, int first, int visible, int count, bool active);
    bool RouteAlive(Instance* inst);
    void RouteNewGroup(Instance* inst, const std::string& text);
    void RouteRename(Instance* inst, const std::string& old, const std::string& text);

    // ---- host link and shown instance
    Host* host;
    Instance* shown = nullptr;
    Instance* shownBus = nullptr;
    int mixMode = 0;
    int busMixMode = 0;
    bool mixerView = false;
    float homeHeight = 0.0f;

    // ---- layout signatures
    uint64_t layoutKey = 0;
    bool monoStrip = false;

    // ---- view state
    bool expert = false;
    bool compMeterLed = false;
    bool graphView = false;
    bool vintagePlates = false;
    int skinKind = 0;
    int popped = -1;
    bool sideShown = false;

    // ---- size
    float zoom = 1.0f;
    float width = 932.0f;
    float contentHeight = 0.0f;
    float wantedHeight = 0.0f;
    float widthFloor = 0.0f;
    // The zoom the screen allows, while a layout pass runs again at it (0 otherwise): the screen
    // rules of the views then see the zoom the window will have.
    float zoomCeiling = 0.0f;
    // The columns of the pass before that one: the views keep at least as many.
    int ceilingColumns = 0;
    // A pass cut the width or height asked for to the room at its zoom.
    bool roomCapped = false;
    // The window's room in logical pixels, measured once per layout (0: no limit known): the
    // screen's work area less 40 px across and 150 px down, and no further right or down than
    // the edges of the monitor from the window's place unless the window is larger already.
    float roomW = 0.0f;
    float roomH = 0.0f;
    int layoutDepth = 0;
    float appliedWidth = 0.0f;
    float appliedHeight = 0.0f;
    float appliedZoom = 0.0f;
    bool fitActive = false;
    float fitWidth = 0.0f;
    float fitHeight = 0.0f;
    bool fitDone = false;

    // ---- chain
    int order[kNumModules] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    int moduleCount = kNumModules;
    bool plug2Shown = false;

    // ---- layout records
    std::vector<Hit> hits;
    bool layer = false;
    std::vector<KnobPos> knobs;
    std::vector<Field> fields;
    std::vector<Split> splits;
    std::vector<Rect> blankPlates;
    Rect modRect[kNumModules] = {};
    int chainSlot[kNumModules] = {};
    // Control records both the strip's panels and the graph's cards fill (cleared every pass).
    Rect filterBoxes[2] = {};
    Rect slopeRect{}, satSegRect{}, gateSegRect{}, resoRect{};
    Rect compTypeRect{};
    bool compScTop = false;
    Rect gateMeterRect{};
    Rect dsTypeSegRects[2] = {}, dsBandGraphRects[2] = {}, dsTypeBtnRects[2] = {};
    Rect dsModeRects[2] = {}, dsFaderRects[2] = {};
    float dsSplitX = 0.0f;

    // ---- input state
    int hover = -1;
    float hoverTime = 0.0f;
    int pressedHit = -1;
    float pressAt[2] = {0.0f, 0.0f};
    bool moved = false;
    float pressRaw[2] = {0.0f, 0.0f};
    int dragParam = -1;
    float dragNorm[2] = {0.0f, 0.0f};
    int dragChip = -1;
    bool dragChipGraph = false;
    float dragAt[2] = {0.0f, 0.0f};
    float mouseX = -1.0f;
    float mouseY = -1.0f;
    int cursor = 0;
    int gripModule = -1;
    float gripFromY = 0.0f;
    float gripFromExtra = 0.0f;
    bool resizing = false;
    float resizeFrom[3] = {0.0f, 0.0f, 0.0f};
    // The instance a value or graph drag writes to, and the one the mixer acts on, at the
    // press, with the target's registry serial; compared only, never followed.
    Instance* inputTarget = nullptr;
    uint64_t inputSerial = 0;
    Instance* inputActing = nullptr;
    // Host gestures begun and not yet ended, each with the instance it went to.
    struct Gesture {
        Instance* inst;
        uint64_t serial;
        int key;
        int param;
    };
    std::vector<Gesture> openEdits;

    // ---- meters and readouts (written by Tick)
    MeterBallistics inLevel;
    MeterBallistics inChannels[2];
    float inChRms[2] = {-120.0f, -120.0f};
    float inVu[2] = {0.0f, 0.0f};
    float inRms = -120.0f;
    bool inMono = false;
    MeterBallistics outChannels[2];
    float outChRms[2] = {-120.0f, -120.0f};
    bool outMono = false;
    MeterBallistics compGr;
    float compGrSmooth = 0.0f;
    MeterBallistics gateLevel;
    float gateGain = 0.0f;
    MeterBallistics gateGr;
    bool gateOpen = false;
    MeterBallistics satGr;
    MeterBallistics dsGr;
    MeterBallistics dsBandGr[2];
    MeterBallistics dsBandLevel[2];
    float correlation = 1.0f;
    float autoMakeup = 0.0f;
    int learnState = 0;
    float learnSeconds = 0.0f;
    float autoGainProgress = 0.0f;
    int autoGainCount = -1;

    // ---- undo
    std::map<Instance*, History> histories;
    bool editedHere = false;
    bool gestureActive = false;
    float sinceEdit = 0.0f;
    float copiedFlash = 0.0f;

    // ---- the views' own records
    StripState stripState;
    GraphState graphState;
    MenuState menuState;

    // ---- owned objects
    MixHost mixHost;
    MixEditor mixer;
    // The vintage look's pictures on the window's drawing context.
    vintage::Images images;

  private:
    // The one edit behind SetValue, Toggle and ResetParam: begins the gesture on the mapped
    // parameter m of the target t, sets to(t, m, arg), ends it, checks what is shown, and lays
    // out again when `relayout` and the parameter shapes the layout.
    void EditOnce(int i, float (*to)(Instance& t, int m, float arg), float arg, bool relayout);
    void ResetShownMeters();
    void FeedOff();
    void ClosePopups();
    // Reads 233 numbers from slot text, clamped; false when fewer were found.
    static bool ParseSlot(const std::string& text, ParamArray& out);
};

}  // namespace ui
}  // namespace chstrip
