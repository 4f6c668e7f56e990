// The editor frame: construction, the layout driver and the hit list.
#include "ui/Editor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/ParamValues.h"
#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

// 1e-6 is exactly -120 dB, so the floor meets the curve without a jump; zero, negative and NaN
// input land on it too.
float LinToDb(float x) { return x > 0.000001f ? 20.0f * std::log10(x) : -120.0f; }

// The level jumps up at once but falls by at most fallRate * dt, and not below the reading: from
// -10 dB at 20 dB/s, a 0.05 s step reaches -11 dB.
void MeterBallistics::Step(float v, float fallRate, float holdTime, float dt) {
    if (!(v == v)) v = -120.0f;  // a NaN reading shows as silence
    if (v > level)
        level = v;
    else
        level = std::max(level - fallRate * dt, v);
    if (v >= peak) {
        peak = v;
        hold = holdTime;
    } else {
        hold -= dt;
        // Once the hold has run out the peak sinks at the same rate, but stops at the level just
        // updated above, so it cannot drop under the bar.
        if (hold <= 0.0f) peak = std::max(peak - fallRate * dt, level);
    }
    // Latches: later quiet readings leave it set, and nothing in this method clears it.
    if (v >= 0.0f) clip = true;
}

Editor::Editor(Host* h) : host(h), mixHost(this), mixer(&mixHost) {
    hits.reserve(512);
    knobs.reserve(128);
    fields.reserve(64);
    splits.reserve(16);
}

Editor::~Editor() {
    // CheckShown has to come before FeedOff, which writes to the strip of whichever instance is
    // shown.
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    FeedOff();
}

void Editor::AddHit(Kind kind, const Rect& r, int param, int index, const char* tip) {
    hits.push_back(Hit{kind, r, param, index, tip, layer});
}

int Editor::HitAt(float x, float y, bool wantLayer) const {
    // Searches backwards so that the hit added last wins where rectangles overlap; the order of
    // the AddHit calls is therefore the stacking order.
    for (int i = (int)hits.size() - 1; i >= 0; --i) {
        const Hit& h = hits[(size_t)i];
        if (h.layer == wantLayer && h.r.Contains(x, y)) return i;
    }
    return -1;
}

void Editor::ClosePopups() {
    menuState.gearOpen = menuState.compSettingsOpen = menuState.presetMenuOpen = menuState.analyzerMenuOpen =
        false;
    menuState.dsSettingsOpen = menuState.pbOpen = menuState.routeMenuOpen = menuState.modeMenuOpen = false;
    menuState.consoleMenuOpen = menuState.keyPanelOpen = menuState.eqSettingsOpen = false;
}

Strip& Editor::ShownStrip() { return (shown ? shown : static_cast<Instance*>(host))->GetStrip(); }

void Editor::FeedOff() {
    Strip& s = ShownStrip();
    s.analyzer.feed.store(false, std::memory_order_relaxed);
    // A Shift-drag cut short by a close or an instance switch must not leave the band playing alone.
    if (graphState.graphDragBand >= 0) s.eqSelectedBand.store(-1, std::memory_order_relaxed);
}

void Editor::Layout() {
    // The mutex must be recursive: Layout calls itself further down while it still holds this
    // lock.
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    ++layoutPasses;
    // Counts nested passes and counts back on each return path, including the early ones. A depth
    // of 1 marks the outermost pass.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(layoutDepth);
    CheckShown();

    hits.clear();
    splits.clear();
    resoRect = Rect{};
    for (Rect& r : graphState.rangeBoxes) r = Rect{};

    layoutKey = LayoutKey();
    monoStrip = ShownStrip().publishedChannels == 1;
    expert = P(p::ExpertMode) > 0.5f;

    // Chain order; PLUGIN, LOW RESO and PLUGIN 2 without a panel move to the end, in that order.
    {
        const int chain = std::clamp((int)std::lround(P(p::ChainOrder)), 0, 23);
        const auto full =
            FullOrder(chain, (int)std::lround(P(p::SatPosition)), (int)std::lround(P(p::DeEsserPosition)),
                      (int)std::lround(P(p::PluginPosition)), (int)std::lround(P(p::LowResoPosition)),
                      (int)std::lround(P(p::Plugin2Position)));
        std::copy(full.begin(), full.end(), order);
        moduleCount = kNumModules;
        plug2Shown = expert && (PlugRows() & 2) != 0;
        for (int id : {kModPlugin, kModLowReso, kModPlugin2}) {
            const bool panel = id == kModPlugin2 ? plug2Shown : expert;
            if (panel) continue;
            // Relies on FullOrder listing the id: if it were not found, the rotate below would
            // step past the end of the array.
            int* at = std::find(order, order + kNumModules, id);
            // Moves the id to the end and closes the gap, so A P B becomes A B P. The rest keep
            // their relative order, and the first moduleCount entries are those with a panel.
            std::rotate(at, at + 1, order + kNumModules);
            --moduleCount;
        }
    }

    compMeterLed = host->UiValue("ui.compmeter", "vu") == "led";
    graphView = host->UiValue("ui.view", "strip") == "graph" || popped >= 0;
    vintagePlates = LookValue("ui.look", "modern") == "vintage";
    skinKind = 0;
    // In expert mode a non-zero console skin overrides the stored look and forces the vintage
    // plates; the skin is on unless the setting is 0.
    if (expert && UiInt("ui.desk.skin", 1) != 0) {
        skinKind = Console();
        if (skinKind != 0) vintagePlates = true;
    }

    zoom = AskedZoom();
    if (zoomCeiling > 0.0f) zoom = std::min(zoom, zoomCeiling);

    if (popped < 0) {
        const double h = ReadDouble(host->UiValue(graphView ? "ui.h.graph" : "ui.h.strip", "0"));
        // A stored height no grip can reach (a damaged or edited state) must not ask the
        // host for a window no display server can make: X11 sizes end at 32767 pixels.
        wantedHeight = h > 0.0 ? (float)std::min(h, (double)kMaxWantedHeight) : 0.0f;
    } else {
        wantedHeight = 0.0f;
    }

    const float minW = graphView ? (expert ? 1024.0f : 900.0f) : 624.0f;
    {
        const double v = ReadDouble(host->UiValue(graphView ? "ui.w.graph" : "ui.w.strip", "0"));
        // Zero or less means no stored width and selects the standard one; a stored width is held
        // between the view's minimum and kMaxWidth.
        if (v > 0.0)
            width = (float)std::clamp(v, (double)minW, (double)kMaxWidth);
        else
            width = graphView ? 1024.0f : 932.0f;
    }

    // The screen is asked once for a layout and its nested passes.
    if (layoutDepth == 1) MeasureRoom();
    roomCapped = popped >= 0;
    // The room is in zoomed pixels and width is not, hence the division: a room of 900 at zoom 1.2
    // holds 750. The minimum width still wins over a smaller room.
    if (roomW > 0 && width > roomW / zoom) {
        width = std::max(minW, roomW / zoom);
        roomCapped = true;
    }
    // The 100 pixels are the header band above the content: a room of 900 at zoom 1.5 is 600,
    // which leaves 500 for the content.
    if (roomH > 0 && wantedHeight > roomH / zoom - 100.0f) {
        wantedHeight = std::max(0.0f, roomH / zoom - 100.0f);
        roomCapped = true;
    }

    if (popped >= 0) width = PopSize()[0];
    width = std::max(width, widthFloor);

    mixMode = std::clamp(ReadInt(host->UiValue("ui.mix.mode", "0")), kModeChannel, kModeMaster);

    // A bus instance that has gone back to channel mode is no longer shown as a bus. It becomes
    // the shown strip instead, unless another strip is already shown or it is the editor's own
    // instance.
    if (shownBus && shownBus->MixMode() == kModeChannel) {
        Instance* bus = shownBus;
        shownBus = nullptr;
        if (!shown && bus != host->Self()) shown = bus;
    }
    busMixMode = shownBus ? shownBus->MixMode() : host->MixMode();

    // A shown strip takes precedence over the mixer. The mixer view has a fixed size and returns
    // here, with the hit list left empty.
    if (!shown && (shownBus || mixMode != kModeChannel)) {
        ClosePopups();
        mixerView = true;
        popped = -1;
        width = 1240.0f;
        contentHeight = 620.0f;
        FitAndResize();
        return;
    }
    mixerView = false;
    LayoutHeader();
    for (Rect& r : graphState.graphDarkBoxes) r = Rect{};
    // Records of cards and panels this pass does not lay out must not outlive the view that
    // made them (an EQ band box drawn over a large compressor, a slope box left by expert mode).
    ClearGraphRecords();

    const float w0 = width;
    if (popped < 0) {
        if (graphView)
            LayoutGraphView();
        else
            LayoutStripView();
    } else {
        knobs.clear();
        fields.clear();
        for (Rect& r : graphState.plotRects) r = Rect{};
        for (Rect& r : modRect) r = Rect{};
        const float h = PopSize()[1];
        if (popped == kPopInput) {
            LayoutInput(Rect{10, 47, width - 20, 95});
            graphState.popMeterRect = Rect{10, 152, width - 20, h};
            // The meter starts at 152 and is h tall, so 162 leaves a 10 pixel margin below it; the
            // 57 in the other branch is 47 plus the same margin.
            contentHeight = h + 162;
        } else {
            int slot = 0;
            for (int i = 0; i < kNumModules; ++i)
                if (order[i] == popped) slot = i;
            LayoutGraphModule(popped, slot, Rect{10, 47, width - 20, h});
            contentHeight = h + 57;
        }
    }

    // The view needed more width than it was given, but the header is already laid out at the old
    // one. One nested pass redoes everything with the new width as floor; the non-zero floor stops
    // that pass from recursing again. It also does the popups and the resize, hence the return.
    if (width > w0 + 0.5f && !(widthFloor > 0.0f)) {
        widthFloor = width;
        Layout();
        widthFloor = 0.0f;
        return;
    }

    // Popups, in stacking order.
    if (menuState.gearOpen) LayoutMenu();
    if (menuState.compSettingsOpen) LayoutCompSettings();
    if (menuState.analyzerMenuOpen) LayoutAnalyzerMenu();
    if (menuState.dsSettingsOpen) LayoutDsSettings();
    if (menuState.presetMenuOpen) LayoutPresetMenu();
    if (menuState.pbOpen) LayoutPlugBrowser();
    if (menuState.routeMenuOpen) LayoutRouteMenu();
    if (menuState.modeMenuOpen) LayoutModeMenu();
    if (menuState.consoleMenuOpen) LayoutConsoleMenu();
    if (menuState.keyPanelOpen) LayoutGateMenu();
    if (menuState.eqSettingsOpen) LayoutEqSettings();
    // Back to the base layer whatever the popups left, so that the grips below are found by a
    // base-layer HitAt.
    layer = false;

    AddHit(kWindowGrip, Rect{width - 26, contentHeight - 26, 26, 26}, -1, 0,
           popped < 0 ? "Drag to resize: wider gives more columns side by side (Shift: zoom everything), "
                        "double-click for the standard size"
                      : "Drag to size this large window, double-click for its standard size");
    for (size_t j = 0; j < splits.size(); ++j) {
        const Rect& r = splits[j].r;
        // Grows the grab area by 3 pixels above and below, so a 4 pixel split can be caught over
        // 10. The hit's index is the position in splits.
        AddHit(kHeightGrip, Rect{r.x, r.y - 3, r.w, r.h + 6}, -1, (int)j,
               "Drag to make the module above taller (double-click: standard height)");
    }
    // Has to come last, because the views above settle width and contentHeight.
    FitAndResize();
}

}  // namespace ui
}  // namespace chstrip
