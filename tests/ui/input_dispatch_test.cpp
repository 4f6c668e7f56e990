// What a press does on each hit kind: left, right and Ctrl, checked through the
// parameters, per-instance values and flags, and the host's gesture log.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui/InputRig.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::GestureFault;
using chstrip::ui::test::InputRig;

namespace {

using K = Editor::Kind;

// One press to try: the hit to place, the button and modifiers to press it with, an optional
// preparation and the check of the result. EveryHitKindActsAsSpecified turns each row into a fresh
// InputRig, a hit at a fixed place and a single click, so a row holds only what differs between
// cases.
struct Row {
    const char* name;
    K kind;
    // param is -1 for hits that carry no parameter. What index means depends on the kind: the
    // choice for a listen switch, the number of segments for a segment control, the trace for an
    // analyzer trace. Hiding trace 3, for example, stores the bit 1 << 3, which the row expects as
    // "8".
    int param, index;
    int button;  // 1 left, 3 right
    unsigned mods;
    // May be null when the defaults are the wanted start. check has no such freedom: the loop
    // calls it untested, and calling an empty std::function throws.
    std::function<void(InputRig&)> setup;
    std::function<void(InputRig&)> check;
};

// Looks the key up with find instead of operator[], which would insert an empty entry and change
// the values under test. The "<unset>" text tells a value that was never written from one written
// as empty, and it shows up readably in a failed comparison.
std::string Ui(InputRig& r, const char* key) {
    auto it = r.host.values().find(key);
    return it == r.host.values().end() ? "<unset>" : it->second;
}

// Rows share no state, so their order does not matter. Where setup is null, the expected number
// follows from the parameter's default: "band on" expects 0 after one toggle because parameter 27
// starts at 1.
const Row kRows[] = {
    {"switch toggles", K::kSwitch, 7, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.P(7), 1.0f); }},
    {"stereo link flips 100 to 0", K::kSwitch, 74, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(74), 0.0f); }},
    {"stereo link below 50 goes to 100", K::kSwitch, 74, 0, 1, 0, [](InputRig& r) { r.SetP(74, 30); },
     [](InputRig& r) { EXPECT_EQ(r.P(74), 100.0f); }},
    {"de-esser type cycles", K::kSwitch, 96, 0, 1, 0, [](InputRig& r) { r.SetP(96, 2); },
     [](InputRig& r) { EXPECT_EQ(r.P(96), 0.0f); }},
    {"listen switch picks its choice", K::kSwitch, 91, 2, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(91), 2.0f); }},
    {"listen switch on its choice clears", K::kSwitch, 91, 2, 1, 0, [](InputRig& r) { r.SetP(91, 2); },
     [](InputRig& r) { EXPECT_EQ(r.P(91), 0.0f); }},
    // Segment presses land 5 px into the hit: segment 0.
    {"two segments: first means on", K::kSegment, 14, 2, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(14), 1.0f); }},
    {"two segments of the detector are plain", K::kSegment, 105, 2, 1, 0, [](InputRig& r) { r.SetP(105, 1); },
     [](InputRig& r) { EXPECT_EQ(r.P(105), 0.0f); }},
    {"band type segment writes type and shelf", K::kSegment, 223, 3, 1, 0, nullptr,
     [](InputRig& r) {
         // The type is spread over two parameters, 223 and 28, and both must be right for the
         // segment to mean what it shows. The start is 223 at 0 with 28 at 1, so the first segment
         // has to raise 223 and leave the shelf on.
         EXPECT_EQ(r.P(223), 1.0f);
         EXPECT_EQ(r.P(28), 1.0f);
     }},
    {"band on", K::kBandOn, 27, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.P(27), 0.0f); }},
    {"band on by right press", K::kBandOn, 27, 0, 3, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.P(27), 0.0f); }},
    {"listen band", K::kListenBand, -1, 2, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.host.GetStrip().eqListenBand.load(), 2); }},
    {"listen band again clears", K::kListenBand, -1, 2, 1, 0,
     [](InputRig& r) { r.host.GetStrip().eqListenBand.store(2); },
     [](InputRig& r) { EXPECT_EQ(r.host.GetStrip().eqListenBand.load(), -1); }},
    {"relearn", K::kRelearn, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.host.GetStrip().relearnRequest.load()); }},
    {"view button", K::kViewButton, -1, 1, 1, 0, [](InputRig& r) { r.ed.menuState.gearOpen = true; },
     [](InputRig& r) {
         // The choice has to arrive in two places, the stored per-instance value and the editor's
         // own flag. The gear popup opened by setup must close as well.
         EXPECT_EQ(Ui(r, "ui.view"), "graph");
         EXPECT_TRUE(r.ed.graphView);
         EXPECT_FALSE(r.ed.menuState.gearOpen);
     }},
    {"simple / expert", K::kExpertButton, 57, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.P(57), 0.0f); }},
    {"gear", K::kGearButton, -1, 0, 1, 0, [](InputRig& r) { r.ed.menuState.compSettingsOpen = true; },
     [](InputRig& r) {
         EXPECT_TRUE(r.ed.menuState.gearOpen);
         EXPECT_FALSE(r.ed.menuState.compSettingsOpen);
     }},
    {"meter choice LED", K::kChoice, -1, 3, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.compmeter"), "led"); }},
    {"input meter VU", K::kChoice, -1, 11, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.inmeter"), "vu"); }},
    {"SIDE switches mid/side on and shows the side", K::kChoice, -1, 22, 1, 0, nullptr,
     [](InputRig& r) {
         EXPECT_EQ(r.P(109), 1.0f);
         EXPECT_TRUE(r.ed.sideShown);
     }},
    {"clip lamp", K::kClipLamp, -1, 0, 1, 0,
     [](InputRig& r) {
         // The clip state is held three times, in both strip meters and in the editor's inLevel.
         // All are set here so that one press has to clear them all.
         r.host.GetStrip().inMeter.clip.store(true);
         r.host.GetStrip().outMeter.clip.store(true);
         r.ed.inLevel.clip = true;
         r.ed.inLevel.peak = 3;
     },
     [](InputRig& r) {
         EXPECT_FALSE(r.host.GetStrip().inMeter.clip.load());
         EXPECT_FALSE(r.host.GetStrip().outMeter.clip.load());
         EXPECT_FALSE(r.ed.inLevel.clip);
         // The peak goes back to -120, not to 0. Setup put it at 3, so a press that cleared only
         // the lamps would fail here.
         EXPECT_EQ(r.ed.inLevel.peak, -120.0f);
     }},
    {"open large", K::kOpenLarge, -1, 1, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.ed.popped, 1); }},
    {"open large again goes back", K::kOpenLarge, -1, 1, 1, 0, [](InputRig& r) { r.ed.popped = 1; },
     [](InputRig& r) { EXPECT_EQ(r.ed.popped, -1); }},
    {"compressor settings", K::kCompSettingsButton, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.compSettingsOpen); }},
    {"de-esser settings close the others", K::kDsSettingsButton, -1, 0, 1, 0,
     [](InputRig& r) { r.ed.menuState.analyzerMenuOpen = true; },
     [](InputRig& r) {
         EXPECT_TRUE(r.ed.menuState.dsSettingsOpen);
         EXPECT_FALSE(r.ed.menuState.analyzerMenuOpen);
     }},
    {"preset menu", K::kPresetButton, -1, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.presetMenuOpen); }},
    {"analyzer menu", K::kAnalyzerButton, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.analyzerMenuOpen); }},
    {"band panel close", K::kBandClose, -1, 0, 1, 0, [](InputRig& r) { r.ed.graphState.selectedBand = 2; },
     [](InputRig& r) { EXPECT_EQ(r.ed.graphState.selectedBand, -1); }},
    {"peak hold trace", K::kAnalyzerTrace, -1, 2, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.ana.hold"), "0"); }},
    {"hidden trace bit", K::kAnalyzerTrace, -1, 3, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.ana.hide"), "8"); }},
    {"averaging on restores the last", K::kAnalyzerAvg, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.ana.avg"), "2"); }},
    {"averaging off keeps the last", K::kAnalyzerAvg, -1, 0, 1, 0,
     [](InputRig& r) { r.host.values()["ui.ana.avg"] = "5"; },
     [](InputRig& r) {
         // Switching off moves the old setting "5" to its own key before "0" replaces it, which
         // lets a later press bring it back. With nothing stored, as in the row above, switching
         // on gives "2".
         EXPECT_EQ(Ui(r, "ui.ana.avg"), "0");
         EXPECT_EQ(Ui(r, "ui.ana.lastavg"), "5");
     }},
    {"keyboard", K::kKeyboardButton, -1, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(Ui(r, "ui.ana.kb"), "1"); }},
    {"band type in expert mode steps the type", K::kBandType, -1, 0, 1, 0, nullptr,
     [](InputRig& r) {
         // Bass: type 0 with shelf on is index 1; the next, 2, is the bell.
         EXPECT_EQ(r.P(223), 0.0f);
         EXPECT_EQ(r.P(28), 0.0f);
     }},
    {"band type in simple mode flips the shelf", K::kBandType, -1, 3, 1, 0,
     [](InputRig& r) {
         // Parameter 57 at 0 selects simple mode, and the layout after it lets the editor take the
         // mode up. The loop adds the hit only after setup, so this layout cannot drop it.
         r.SetP(57, 0);
         r.ed.Layout();
     },
     [](InputRig& r) { EXPECT_EQ(r.P(46), 1.0f - chstrip::Info(46).def); }},
    {"copy", K::kCopy, -1, 0, 1, 0, nullptr,
     [](InputRig& r) {
         // Only the presence of the clip is checked, not its text, so its format is free to change
         // without touching this row.
         EXPECT_NE(Ui(r, "ab.clip"), "<unset>");
         EXPECT_FLOAT_EQ(r.ed.copiedFlash, 0.5f);
     }},
    // The press lays the bar out again (with one chip everything fits); the chips moving
    // with the offset are the instance bar's own test.
    {"bar scroll", K::kBarScroll, -1, 1, 1, 0, [](InputRig& r) { r.ed.stripState.instScrollMax = 100; },
     [](InputRig& r) {
         EXPECT_EQ(r.ed.stripState.instScrollMax, 0.0f);
         EXPECT_EQ(r.ed.stripState.instScroll, 0.0f);
     }},
    {"about", K::kAbout, -1, 0, 1, 0, [](InputRig& r) { r.ed.menuState.gearOpen = true; },
     [](InputRig& r) {
         EXPECT_TRUE(r.ed.menuState.aboutOpen);
         EXPECT_FALSE(r.ed.menuState.gearOpen);
     }},
    {"size step", K::kSizeStep, -1, 1, 1, 0, nullptr,
     [](InputRig& r) {
         // The zoom is stored as text with two decimals, so "1.1" would fail although the number
         // is the same.
         EXPECT_EQ(Ui(r, "ui.zoom"), "1.10");
         EXPECT_FLOAT_EQ(r.ed.zoom, 1.1f);
     }},
    {"route closes every other popup", K::kRouteButton, -1, 0, 1, 0, [](InputRig& r) { r.ed.menuState.gearOpen = true; },
     [](InputRig& r) {
         EXPECT_TRUE(r.ed.menuState.routeMenuOpen);
         EXPECT_FALSE(r.ed.menuState.gearOpen);
     }},
    {"mode button on the own strip", K::kModeButton, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.modeMenuOpen); }},
    {"console button", K::kConsoleButton, 83, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.consoleMenuOpen); }},
    {"gate settings open the gate's key panel", K::kGateSettingsButton, -1, 0, 1, 0, nullptr,
     [](InputRig& r) {
         // One panel serves two targets, 1 for the gate and 0 for the sidechain button of the next
         // row. An open panel alone would not prove that the right one was chosen.
         EXPECT_TRUE(r.ed.menuState.keyPanelOpen);
         EXPECT_EQ(r.ed.menuState.keyPanelTarget, 1);
     }},
    {"sidechain of the open target closes", K::kSidechainButton, -1, 0, 1, 0,
     [](InputRig& r) {
         // The panel must already be open on target 0, the button's own, for the press to count as
         // closing it.
         r.ed.menuState.keyPanelOpen = true;
         r.ed.menuState.keyPanelTarget = 0;
     },
     [](InputRig& r) { EXPECT_FALSE(r.ed.menuState.keyPanelOpen); }},
    {"analog switch", K::kAnalogSwitch, 107, 0, 1, 0, nullptr, [](InputRig& r) { EXPECT_EQ(r.P(107), 0.0f); }},
    {"EQ settings", K::kEqSettingsButton, -1, 0, 1, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.eqSettingsOpen); }},
    // Right presses on knobs flip their module's or band's switch.
    {"right on Bass Gain flips Bass On", K::kKnob, 30, 0, 3, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(27), 0.0f); }},
    {"right on Comp Knee flips Comp On", K::kKnob, 13, 0, 3, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(7), 1.0f); }},
    {"right on a dynamic range flips the band dynamics", K::kKnob, 63, 0, 3, 0, nullptr,
     [](InputRig& r) { EXPECT_EQ(r.P(62), 1.0f - chstrip::Info(62).def); }},
    {"right on Input Trim does nothing", K::kKnob, 0, 0, 3, 0, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.host.log().empty()); }},
    // Ctrl resets value controls to their defaults.
    {"Ctrl on a knob", K::kKnob, 8, 0, 1, kModCtrl, [](InputRig& r) { r.SetP(8, -20); },
     [](InputRig& r) { EXPECT_EQ(r.P(8), 0.0f); }},
    {"Ctrl on the fader", K::kFader, 51, 0, 1, kModCtrl, [](InputRig& r) { r.SetP(51, -20); },
     [](InputRig& r) { EXPECT_EQ(r.P(51), 0.0f); }},
    {"Ctrl on the graph fader", K::kHFader, 51, 0, 1, kModCtrl, [](InputRig& r) { r.SetP(51, -20); },
     [](InputRig& r) { EXPECT_EQ(r.P(51), 0.0f); }},
    {"Ctrl on a mini slider", K::kMiniSlider, 98, 2, 1, kModCtrl, [](InputRig& r) { r.SetP(98, 20); },
     [](InputRig& r) { EXPECT_FLOAT_EQ(r.P(98), 0.6f); }},
    {"Ctrl on a dB range box", K::kDbRange, -1, 1, 1, kModCtrl,
     [](InputRig& r) { r.host.values()["ui.dbr.comp"] = "30"; },
     [](InputRig& r) {
         // The reset writes the default "60" over the "30" from setup. The drag index staying at
         // -1 shows that a Ctrl press does not also start a drag.
         EXPECT_EQ(Ui(r, "ui.dbr.comp"), "60");
         EXPECT_EQ(r.ed.graphState.dbRangeDrag, -1);
     }},
    {"Ctrl on a button acts as a press", K::kGearButton, -1, 0, 1, kModCtrl, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.ed.menuState.gearOpen); }},
    {"a knob without parameter does nothing", K::kKnob, -1, 0, 1, kModCtrl, nullptr,
     [](InputRig& r) { EXPECT_TRUE(r.host.log().empty()); }},
};

TEST(InputDispatch, EveryHitKindActsAsSpecified) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        InputRig r;
        // Setup comes before the hit is added, because it may open a popup and PopupOpen() then
        // decides which layer the hit belongs to.
        if (row.setup) row.setup(r);
        // With a popup open, only hits of the popup layer take presses.
        r.Add(row.kind, row.param, row.index, Rect{300, 300, 40, 40}, r.ed.PopupOpen());
        // Drops what the preparation logged, so that rows expecting an empty log judge the press
        // alone.
        r.host.log().clear();
        r.Click(305, 305, row.button, row.mods);
        row.check(r);
        // Holds for every row, including those that touch no parameter: the click must leave no
        // faulty gesture in the log and none still active.
        EXPECT_EQ(GestureFault(r.host.log()), "");
        EXPECT_FALSE(r.ed.gestureActive);
    }
}

TEST(InputDispatch, EmptySpotChangesNothingAndPopupsCloseOnAMissedPress) {
    InputRig r;
    // Both counts are taken before the press, since a press on nothing must not even cause a
    // layout pass.
    const size_t hits = r.ed.hits.size();
    const uint64_t passes = r.ed.layoutPasses;
    r.Click(5, 5);
    EXPECT_EQ(r.ed.layoutPasses, passes);
    EXPECT_TRUE(r.host.log().empty());
    EXPECT_EQ(r.ed.hits.size(), hits);

    // With a popup open the press goes to its hits first, even over a knob...
    r.ed.menuState.gearOpen = true;
    // Knob and switch cover the same rectangle, and only the switch is on the popup layer. The
    // press must therefore reach the switch and leave the knob alone.
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 40, 40});
    r.Add(Editor::kSwitch, 7, 0, Rect{300, 300, 40, 40}, true);
    r.Click(305, 305);
    EXPECT_EQ(r.P(7), 1.0f);
    // The three entries are the begin, the set and the end of one toggle. A press that also
    // reached the knob would log more.
    EXPECT_EQ(r.host.log().size(), 3u);
    EXPECT_TRUE(r.ed.menuState.gearOpen);
    // ...and a press beside them only closes the popups.
    r.ed.Layout();
    // The layout rebuilt the hits, so the knob is added again, this time with no popup hit over
    // it.
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 40, 40});
    r.host.log().clear();
    r.Click(305, 305);
    EXPECT_FALSE(r.ed.menuState.gearOpen);
    // The press that closes the popup is used up by that and must not grab the knob below.
    EXPECT_TRUE(r.host.log().empty());
}

TEST(InputDispatch, DynamicThresholdLeavesAutomaticOnGrab) {
    InputRig r;
    // Parameter 60 at 1 puts the threshold, parameter 61, on automatic. Grabbing the knob must end
    // that, or the drag would compete with the automatic value.
    r.SetP(60, 1);
    r.SetP(61, -42.37f);
    r.Add(Editor::kKnob, 61, 0, Rect{300, 300, 40, 40});
    r.Down(320, 320);
    EXPECT_EQ(r.P(60), 0.0f);
    // The grab itself writes the value, rounded to one decimal: -42.37 becomes -42.4 before the
    // pointer has moved.
    EXPECT_FLOAT_EQ(r.P(61), -42.4f);
    EXPECT_EQ(r.ed.dragParam, 61);
    r.Up(320, 320);
    EXPECT_EQ(GestureFault(r.host.log()), "");
}

TEST(InputDispatch, FaderPressJumpsOnlyFarFromTheCap) {
    // One distance on each side of the jump limit. The test fixes only that the limit lies between
    // 15 and 25 px, not its exact value.
    for (float below : {25.0f, 15.0f}) {
        InputRig r;
        // The fader reads positions from this track, not from the hit, which is 10 px wider on
        // either side.
        r.ed.stripState.faderTrack = Rect{500, 100, 30, 400};
        r.Add(Editor::kFader, 51, 0, Rect{490, 100, 50, 400});
        // 0 dB sits at 0.75 of the travel: y = 100 + 400 - 300.
        const float cap = 200.0f;
        r.Down(515, cap + below);
        if (below > 20) {
            // 25 px of the 400 px track is 0.0625, so the jump lands at 0.6875 of the travel,
            // below the 0 dB point at 0.75.
            EXPECT_LT(r.P(51), 0.0f);
            EXPECT_TRUE(r.ed.moved);
        } else {
            EXPECT_EQ(r.P(51), 0.0f);
        }
        r.Up(515, cap + below);
        EXPECT_EQ(GestureFault(r.host.log()), "") << below;
    }
}

TEST(InputDispatch, PressesOnAGoneInstanceDoNothing) {
    InputRig r;
    auto other = std::make_unique<test::FakeInstance>();
    r.ed.ShowInstance(other.get());
    ASSERT_EQ(r.ed.shown, other.get());
    r.Add(Editor::kSwitch, 7, 0, Rect{300, 300, 40, 40});
    // The instance is destroyed while the editor still shows it, and no tick runs before the
    // click. The press itself has to notice that it is gone.
    other.reset();
    r.host.log().clear();
    r.Click(305, 305);
    EXPECT_EQ(r.ed.shown, nullptr);
    EXPECT_TRUE(r.host.log().empty());
    // An edit meant for the lost instance must not fall through to the own strip, which would
    // toggle this switch to 1.
    EXPECT_EQ(r.P(7), 0.0f);

    // An instance chip whose instance left the registry is not shown.
    auto gone = std::make_unique<test::FakeInstance>();
    r.ed.stripState.barChips.push_back(Editor::BarChip{gone.get(), Rect{0, 0, 0, 0}, "gone", 0});
    // The index is the chip's position in barChips, so it has to be taken after the push.
    r.Add(Editor::kInstanceChip, -1, (int)r.ed.stripState.barChips.size() - 1, Rect{300, 300, 40, 40});
    // Unregister leaves the object alive, so this case turns on membership in the registry and not
    // on a destroyed object.
    gone->Unregister();
    r.Click(305, 305);
    EXPECT_EQ(r.ed.shown, nullptr);
}

TEST(InputDispatch, DragOnAnInstanceThatGoesAwayStopsWithoutTouchingTheOwn) {
    InputRig r;
    auto other = std::make_unique<test::FakeInstance>();
    r.ed.ShowInstance(other.get());
    r.Add(Editor::kKnob, 8, 0, Rect{300, 300, 40, 40});
    r.Down(320, 320);
    // Without a running drag the checks below would pass for no reason, so the test stops here if
    // the grab failed.
    ASSERT_EQ(r.ed.dragParam, 8);
    other.reset();
    // Here the tick drops the instance before the next motion arrives, unlike the test above,
    // where the press comes first.
    r.ed.Tick(0.05f);  // the tick forgets it first
    r.Move(320, 250);
    r.Up(320, 250);
    // The log was never cleared, so it also shows that the grab's begin did not go to the own
    // host. It says more than the value: parameter 8 rests at 0, the top of its range, and an
    // upward drag would leave it there.
    EXPECT_TRUE(r.host.log().empty());
    EXPECT_EQ(r.P(8), 0.0f);
    EXPECT_EQ(r.ed.dragParam, -1);
}

}  // namespace
