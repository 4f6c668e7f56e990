// Module panel layouts: the knob rule for every knob, hits inside their panels with
// tips, and the placements that depend on mode, look, console, mock and width.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/ui/EditorFixture.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using Hit = Editor::Hit;

// Checks where the module panels put their knobs and clickable areas, and which controls exist in
// each mode, look, console and width. A test sets parameters and settings first, then calls Look
// for a full layout, and often lays out a single panel again in a rectangle with easy numbers.
// Layout calls append to the editor's lists of hits and knobs, so those lists are emptied before a
// single panel is measured. Find and Knob then search the lists, and the expected positions are
// worked out from the panel's rectangle.
struct PanelTest : EditorFixture, ::testing::Test {
    // Settings and parameters that affect the layout have to be written before this call, because
    // the layout runs here. It covers the whole editor, so the lists hold more than one panel's
    // controls afterwards.
    void Look(bool expert, bool vintage) {
        Param(p::ExpertMode) = expert ? 1.0f : 0.0f;
        Set("ui.look", vintage ? "vintage" : "modern");
        ed.Layout();
    }
    // Returns the first match in layout order, or null. An index of -999 accepts any index; -1
    // can't play that part for param, where it is the real value of buttons that belong to no
    // parameter. The pointer goes into ed.hits, so it must not be used after the list is cleared
    // or laid out again.
    const Hit* Find(Editor::Kind kind, int param, int index = -999) const {
        for (const Hit& h : ed.hits)
            if (h.kind == kind && h.param == param && (index == -999 || h.index == index)) return &h;
        return nullptr;
    }
    // Gives the drawn circle's centre and radius, while Find gives the larger clickable area. The
    // pointer is good only until ed.knobs changes.
    const Editor::KnobPos* Knob(int param) const {
        for (const auto& k : ed.knobs)
            if (k.param == param) return &k;
        return nullptr;
    }
    // Lays out one module alone in a rectangle of our choosing.
    void One(int id, const Rect& r, float half = 0.0f) {
        // Emptying both lists makes the module's own controls start at index 0, which the header
        // test relies on.
        ed.hits.clear();
        ed.knobs.clear();
        ed.LayoutModule(id, 0, r, half);
    }
};

// The hundredth of a pixel on each side absorbs float rounding for areas that end exactly on the
// panel's edge.
bool Inside(const Rect& in, const Rect& outer) {
    return in.x >= outer.x - 0.01f && in.y >= outer.y - 0.01f && in.x + in.w <= outer.x + outer.w + 0.01f &&
           in.y + in.h <= outer.y + outer.h + 0.01f;
}

TEST_F(PanelTest, EveryKnobFollowsTheKnobRuleAndEveryHitHasATip) {
    for (bool expert : {false, true})
        for (bool vintage : {false, true})
            for (const char* mock : {"0", "1"}) {
                // Written before Look, whose layout has to see it.
                Set("ui.mock.gateval", mock);
                Look(expert, vintage);
                const std::string what =
                    std::string(expert ? "expert " : "simple ") + (vintage ? "vintage " : "modern ") + mock;
                // Without this an empty knob list would let the loop below pass without checking
                // anything.
                ASSERT_GT(ed.knobs.size(), 20u) << what;
                for (const auto& k : ed.knobs) {
                    const float r = k.radius;
                    bool found = false;
                    for (const Hit& h : ed.hits) {
                        if (h.kind != Editor::kKnob || h.param != k.param) continue;
                        // The usual area is 2r + 12 wide, 6 pixels beyond the circle on each side.
                        // A narrower one is excused from the check of its left edge only; its top
                        // and height must still fit.
                        const bool dsNarrow = h.r.w < 2 * r + 12 - 0.01f;  // narrow de-esser columns
                        // The area starts 16 pixels above the circle and ends 6 below it, hence
                        // the height of 2r + 22. With r = 18.75 it is 49.5 wide and 59.5 high.
                        if ((std::fabs(h.r.x - (k.cx - r - 6)) < 0.01f || dsNarrow) &&
                            std::fabs(h.r.y - (k.cy - r - 16)) < 0.01f &&
                            std::fabs(h.r.h - (2 * r + 22)) < 0.01f)
                            found = true;
                    }
                    EXPECT_TRUE(found) << what << " knob " << k.param;
                    EXPECT_NE(k.label, nullptr);
                }
                for (const Hit& h : ed.hits) ASSERT_NE(h.tip, nullptr) << what << " kind " << h.kind;
                // Every module's hits stay inside its panel.
                for (int id = 0; id < kNumModules; ++id) {
                    const Rect& m = ed.modRect[id];
                    // A rectangle without width belongs to a module that has no panel in this
                    // layout.
                    if (m.w <= 0) continue;
                    for (const Hit& h : ed.hits) {
                        // Grips belong to the gaps and the window, not to a panel: a height grip
                        // starts 3 pixels above its gap and so reaches over the panel's lower
                        // edge.
                        if (h.kind == Editor::kHeightGrip || h.kind == Editor::kWindowGrip) continue;
                        const float cx = h.r.x + h.r.w / 2, cy = h.r.y + h.r.h / 2;
                        // A hit is assigned to the panel that holds its centre, so an area that
                        // sticks out over the edge is still caught. Hits centred outside the panel
                        // are left to the other modules' turns.
                        if (!m.Contains(cx, cy)) continue;
                        EXPECT_TRUE(Inside(h.r, m))
                            << what << " module " << id << " kind " << h.kind << " param " << h.param;
                    }
                }
            }
}

TEST_F(PanelTest, HeaderRowOfEveryModule) {
    Look(true, false);
    // The origin is away from zero, so a position worked out without the panel's x shows up as an
    // error.
    const Rect R{100, 200, 300, 500};
    struct Case {
        int id;
        float onFromRight, titleW;
        // kKnob marks a module without a settings button. Those modules have the switch 52 from
        // the right edge; the others have it at 88, which leaves room for the button at 38.
        Editor::Kind gear;
    } cases[] = {
        {kModFilter, 52, 72, Editor::kKnob},
        {kModComp, 88, 130, Editor::kCompSettingsButton},
        {kModGate, 88, 56, Editor::kGateSettingsButton},
        {kModEq, 88, 30, Editor::kEqSettingsButton},
        {kModSat, 52, 144, Editor::kKnob},
        {kModDeEsser, 88, 112, Editor::kDsSettingsButton},
        {kModLowReso, 52, 104, Editor::kKnob},
        {kModPlugin2, 52, 96, Editor::kKnob},
    };
    for (const Case& c : cases) {
        One(c.id, R);
        // The fixed indices depend on the order in which the header is laid out: the switch, the
        // button for the large view, then the settings button. Adding a control before these
        // shifts them all.
        const Hit& on = ed.hits[0];
        EXPECT_EQ(on.kind, Editor::kSwitch);
        EXPECT_EQ(on.param, kModuleOnParams[c.id]);
        EXPECT_FLOAT_EQ(on.r.x, R.x + R.w - c.onFromRight) << c.id;
        EXPECT_STREQ(on.tip, "Module on / bypass (right-click works too)");
        const Hit& large = ed.hits[1];
        EXPECT_EQ(large.kind, Editor::kOpenLarge);
        EXPECT_EQ(large.index, c.id);
        // The button follows the title, so its place depends on the title's width: for FILTER it
        // is 100 + 36 + 72 = 208.
        EXPECT_FLOAT_EQ(large.r.x, R.x + 36 + c.titleW);
        if (c.gear != Editor::kKnob) {
            ASSERT_GE(ed.hits.size(), 3u);
            EXPECT_EQ(ed.hits[2].kind, c.gear) << c.id;
            EXPECT_FLOAT_EQ(ed.hits[2].r.x, R.x + R.w - 38);
        }
        EXPECT_FLOAT_EQ(ed.modRect[c.id].h, R.h);
    }
    // Vintage plates in simple mode: the EQ's switch moves in and it has no settings button.
    Look(false, true);
    One(kModEq, R);
    // 62 from the right edge, so x is 338 here instead of the 312 that goes with a settings
    // button.
    EXPECT_FLOAT_EQ(ed.hits[0].r.x, R.x + R.w - 10 - 52);
    EXPECT_EQ(Find(Editor::kEqSettingsButton, -1), nullptr);
}

TEST_F(PanelTest, FilterBoxesGrowWithMockAndExpert) {
    Set("ui.mock.gateval", "1");
    Look(true, false);
    One(kModFilter, Rect{0, 0, 300, 204});
    EXPECT_FLOAT_EQ(ed.filterBoxes[0].h, 122);
    // Two boxes share the width with three gaps of 8: (300 - 24) / 2 = 138 each, so the second
    // starts at 8 + 138 + 8 = 154.
    EXPECT_FLOAT_EQ(ed.filterBoxes[1].x, 16 + (300 - 24) / 2.0f);
    EXPECT_FLOAT_EQ(ed.slopeRect.y, ed.filterBoxes[0].y + 122 + 6);
    ASSERT_NE(Find(Editor::kMiniSlider, 230, 2), nullptr);
    ASSERT_NE(Find(Editor::kSegment, p::FilterSlope, 4), nullptr);
    const auto* hpf = Knob(p::HpfFreq);
    ASSERT_NE(hpf, nullptr);
    // The centre is measured from the box's right edge at 146, which gives 92.
    EXPECT_FLOAT_EQ(hpf->cx, 8 + 138 - 54);
    EXPECT_STREQ(hpf->label, "");
    Set("ui.mock.gateval", "0");
    Look(false, false);
    One(kModFilter, Rect{0, 0, 300, 144});
    EXPECT_FLOAT_EQ(ed.filterBoxes[0].h, 90);
    // No index is given, so the slope row must be absent whatever its number of segments.
    EXPECT_EQ(Find(Editor::kSegment, p::FilterSlope), nullptr);
    EXPECT_EQ(Find(Editor::kMiniSlider, 230), nullptr);
}

TEST_F(PanelTest, CompressorSidechainTypesAndRows) {
    Look(false, false);
    // 300 wide: 300 - 136 < 36 + 130 + 26, so SIDECHAIN goes below, beside the stereo link.
    One(kModComp, Rect{0, 0, 300, 460});
    // The space is 164 against the 192 needed. At 400 wide it is 264, and the button moves up.
    EXPECT_FALSE(ed.compScTop);
    const Hit* sc = Find(Editor::kSidechainButton, -1);
    ASSERT_NE(sc, nullptr);
    // Centre of the right one of three equal columns, moved 6 to the left: x3 = 244 and y3 = 416.
    const float x3 = 5 * 300 / 6.0f - 6, y3 = 340 + 76;
    EXPECT_FLOAT_EQ(sc->r.x, 14);
    EXPECT_FLOAT_EQ(sc->r.y, y3 - 14);
    const Hit* link = Find(Editor::kSwitch, 74);
    ASSERT_NE(link, nullptr);
    EXPECT_FLOAT_EQ(link->r.x, x3 - 30);
    EXPECT_EQ(ed.compTypeRect.w, 0.0f);
    // Kept as the base for the expert rows below, which must land 32 lower, at 274.
    const float simpleY = Knob(p::CompThreshold)->cy;
    EXPECT_FLOAT_EQ(simpleY, 242);
    // 400 wide: it fits in the header row.
    One(kModComp, Rect{0, 0, 400, 460});
    EXPECT_TRUE(ed.compScTop);
    EXPECT_FLOAT_EQ(Find(Editor::kSidechainButton, -1)->r.y, 6);

    // Expert: type segments for every console, everything 32 lower, knee and link knobs.
    struct Case {
        int console, types;
    } cases[] = {{0, 4}, {1, 2}, {2, 2}, {3, 4}, {4, 3}};
    for (const Case& c : cases) {
        Param(p::Console) = (float)c.console;
        Set("ui.desk.skin", "0");
        // Lays out again after the console has changed; One then replaces the result with the
        // compressor alone.
        Look(true, false);
        One(kModComp, Rect{0, 0, 300, 492});
        const Hit* types = Find(Editor::kSegment, p::CompType);
        ASSERT_NE(types, nullptr) << c.console;
        // For a segment control the hit's index holds the number of segments, so this checks how
        // many types the console offers.
        EXPECT_EQ(types->index, c.types);
        EXPECT_FLOAT_EQ(Knob(p::CompThreshold)->cy, simpleY + 32);
        EXPECT_FLOAT_EQ(Knob(p::CompKnee)->radius, 18.75f);
        EXPECT_NE(Find(Editor::kMiniSlider, 75, 1), nullptr);
        // Every desk has ANALOG; the sidechain then sits under it.
        if (c.console != 0) {
            ASSERT_NE(Find(Editor::kAnalogSwitch, -1), nullptr);
            EXPECT_FLOAT_EQ(Find(Editor::kSidechainButton, -1)->r.h, 24);
        }
    }
}

TEST_F(PanelTest, SatDriveCentredInSimpleAndBesideMixInExpert) {
    Look(false, false);
    One(kModSat, Rect{0, 0, 300, 200});
    // Alone, the drive knob takes the middle of the panel; with the mix knob beside it, both move
    // away from the middle by the same distance.
    EXPECT_FLOAT_EQ(Knob(p::SatDrive)->cx, 150);
    EXPECT_EQ(Knob(p::SatMix), nullptr);
    EXPECT_FLOAT_EQ(Knob(p::SatDrive)->cy, 116 + 27.5f);
    Look(true, true);
    One(kModSat, Rect{0, 0, 300, 200});
    // The distance is a quarter of the inner width, at most 110. Here the knobs stand at 85 and
    // 215; at 1000 wide the quarter would be 240, so the cap applies.
    const float u = (300 - 20 - 20) / 4.0f;  // 65 < 110
    EXPECT_FLOAT_EQ(Knob(p::SatDrive)->cx, 150 - u);
    EXPECT_FLOAT_EQ(Knob(p::SatMix)->cx, 150 + u);
    EXPECT_FLOAT_EQ(Knob(p::SatDrive)->cy, 116 + 30.8f);
    One(kModSat, Rect{0, 0, 1000, 200});
    EXPECT_FLOAT_EQ(Knob(p::SatMix)->cx, 500 + 110);  // capped
}

TEST_F(PanelTest, InputPanelConsoleSaturationAndMeterChoice) {
    struct Case {
        int console;
        float height;
        bool slider;
    } cases[] = {{0, 172, false}, {1, 172, true}, {3, 170, false}};
    for (const Case& c : cases) {
        Param(p::Console) = (float)c.console;
        Set("ui.desk.skin", "0");
        Look(true, false);
        ed.hits.clear();
        ed.knobs.clear();
        // Called directly with a height of our choosing, so the lists had to be emptied by hand.
        ed.LayoutInput(Rect{8, 45, 300, c.height});
        EXPECT_EQ(Find(Editor::kMiniSlider, 232) != nullptr, c.slider) << c.console;
        EXPECT_EQ(ed.stripState.conSatRect.w > 0, c.slider);
    }
    const float k = 120 + 12;
    // The last row used console 3, after console 1 had given the rectangle a width. It must be set
    // back to zero, not left over from the earlier layout.
    EXPECT_FLOAT_EQ(ed.stripState.conSatRect.w, 0);
    ed.hits.clear();
    Param(p::Console) = 1.0f;
    ed.LayoutInput(Rect{8, 45, 300, 172});
    // With k = 132 the slider starts at 152 and is 300 - 74 - 132 = 94 wide.
    EXPECT_FLOAT_EQ(ed.stripState.conSatRect.x, 8 + 12 + k);
    EXPECT_FLOAT_EQ(ed.stripState.conSatRect.w, 300 - 74 - k);
    const auto* trim = Knob(p::InputTrim);
    ASSERT_NE(trim, nullptr);
    EXPECT_FLOAT_EQ(trim->radius, 30);
    EXPECT_STREQ(Find(Editor::kKnob, p::InputTrim)->tip, "Input trim before all modules");
    // The 0 VU reference box is clickable only with VU metering.
    EXPECT_EQ(Find(Editor::kVuRef, -1), nullptr);
    ASSERT_NE(Find(Editor::kChoice, -1, 11), nullptr);
    // No full layout follows, so LayoutInput itself has to pick up the new setting.
    Set("ui.inmeter", "vu");
    ed.hits.clear();
    ed.LayoutInput(Rect{8, 45, 300, 172});
    ASSERT_NE(Find(Editor::kVuRef, -1), nullptr);
    // The width left is 300 - 216 = 84, below the cap of 132.
    EXPECT_FLOAT_EQ(Find(Editor::kVuRef, -1)->r.w, std::min(300.0f - 216, 132.0f));
}

TEST_F(PanelTest, GateKnobsByModeAndLook) {
    struct Case {
        int mode;
        bool expert;
        std::vector<int> row1, row2;
    } cases[] = {
        {0, true, {19, 20}, {23, 24, 25}},  {1, true, {19, 22, 20}, {23, 24, 25}},
        {2, true, {19, 22, 21}, {23, 25}},  {0, false, {19, 20}, {23, 25}},
        {-1, true, {19, 20}, {23, 24, 25}}, {5, true, {19, 22, 21}, {23, 25}},
    };
    const Rect I{0, 0, 300, 366};
    // Modes outside 0 to 2 act like the nearest valid one: -1 gives the knobs of mode 0, and 5
    // those of mode 2. Simple mode leaves out knob 24.
    for (const Case& c : cases) {
        Param(p::GateMode) = (float)c.mode;
        Look(c.expert, false);
        ed.knobs.clear();
        ed.LayoutGate(I);
        ASSERT_EQ(ed.knobs.size(), c.row1.size() + c.row2.size()) << c.mode;
        for (size_t i = 0; i < ed.knobs.size(); ++i) {
            const bool first = i < c.row1.size();
            const auto& row = first ? c.row1 : c.row2;
            const size_t k = first ? i : i - c.row1.size();
            EXPECT_EQ(ed.knobs[i].param, row[k]) << c.mode;
            // Two knobs stand at the quarter points, 75 and 225; three stand in the middle of
            // equal thirds, at 50, 150 and 250.
            const float cx = row.size() == 2 ? (k == 0 ? 75.0f : 225.0f) : (2 * k + 1) * 50.0f;
            EXPECT_FLOAT_EQ(ed.knobs[i].cx, cx);
            EXPECT_FLOAT_EQ(ed.knobs[i].cy, first ? 206.0f : 302.0f);
        }
    }
    // Vintage: 12 higher, except console 4 (equal) and console 2 (4 higher).
    Param(p::GateMode) = 0;
    struct Row2 {
        int console;
        float y;
    } rows[] = {{0, 290}, {4, 302}, {2, 298}};
    for (const Row2& r : rows) {
        Param(p::Console) = (float)r.console;
        Set("ui.desk.skin", "0");
        Look(true, true);
        ed.knobs.clear();
        ed.LayoutGate(I);
        // The last knob belongs to the second row, which is at 302 in the modern look.
        EXPECT_FLOAT_EQ(ed.knobs.back().cy, r.y) << r.console;
    }
}

TEST_F(PanelTest, EqBandsTypeSwitchesAndKnobs) {
    const Rect I{0, 0, 300, 796};
    // Four equal bands share what the 36 pixels of header and margin leave, 190 each.
    const float bh = (796 - 36) / 4.0f;
    // Counts instead of using Find, so that a control laid out twice is noticed as well.
    auto count = [&](Editor::Kind kind, int param) {
        int n = 0;
        for (const Hit& h : ed.hits) n += h.kind == kind && h.param == param;
        return n;
    };
    Look(true, false);
    ed.hits.clear();
    ed.knobs.clear();
    ed.LayoutEq(I);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(count(Editor::kSegment, 223 + n), 1) << n;
    // HIGH first, BASS last.
    EXPECT_EQ(ed.knobs[0].param, 48);
    EXPECT_EQ(ed.knobs.back().param, 31);
    EXPECT_FLOAT_EQ(ed.stripState.eqRowRects[3].y, 34);
    // Row rectangles are indexed by band, from the bass up, but drawn from the top down: index 3
    // is at 34 and index 0 at 604.
    EXPECT_FLOAT_EQ(ed.stripState.eqRowRects[0].y, 34 + 3 * bh);
    const auto* freq = Knob(29);
    EXPECT_FLOAT_EQ(freq->radius, 35);
    // Measured up from the lower edge of the bass band: 604 + 190 - 32 - 57 = 705.
    EXPECT_FLOAT_EQ(freq->cy, 34 + 3 * bh + bh - 32 - 57);
    const Hit* band = Find(Editor::kBandOn, 27, 0);
    ASSERT_NE(band, nullptr);
    EXPECT_FLOAT_EQ(band->r.w, 1.3f * (66 - 19) + 19 - 4);

    // Takes the type switches from the two middle bands only; 223 and 226 keep theirs.
    Set("ui.eq.midtypes", "0");
    ed.hits.clear();
    ed.LayoutEq(I);
    EXPECT_EQ(count(Editor::kSegment, 224), 0);
    EXPECT_EQ(count(Editor::kSegment, 225), 0);
    EXPECT_EQ(count(Editor::kSegment, 223) + count(Editor::kSegment, 226), 2);

    // In simple mode the outer bands get a shelf switch in place of the type switch, and the
    // middle bands get neither.
    Look(false, false);
    ed.hits.clear();
    ed.LayoutEq(I);
    EXPECT_EQ(count(Editor::kSegment, p::BassShelf), 1);
    EXPECT_EQ(count(Editor::kSegment, p::HighShelf), 1);
    EXPECT_EQ(count(Editor::kSegment, p::LowMidShelf) + count(Editor::kSegment, p::HighMidShelf), 0);
    EXPECT_EQ(count(Editor::kSegment, 223), 0);
}

TEST_F(PanelTest, DeEsserColumnsKnobsAndRange) {
    Look(true, false);
    ed.hits.clear();
    ed.knobs.clear();
    const Rect R{0, 0, 300, 280};
    ed.LayoutDs(R);
    // cw = 134, sw = 67, o = 61: the radius clamps to 18.75.
    ASSERT_EQ(ed.knobs.size(), 4u);
    EXPECT_FLOAT_EQ(ed.knobs[0].radius, 18.75f);
    EXPECT_FLOAT_EQ(ed.knobs[0].cx, 10 + 30.5f);
    // The second column starts one column and a gap of 12 further right, 134 + 12 = 146. In both,
    // the knob is centred in the 61 pixels beside the slider.
    EXPECT_FLOAT_EQ(ed.knobs[2].cx, 10 + 146 + 30.5f);
    const Hit* f = Find(Editor::kKnob, 87);
    EXPECT_FLOAT_EQ(f->r.w, 49.5f);
    EXPECT_FLOAT_EQ(f->r.h, 59.5f);
    // Q at the bottom, but at least 2r + 34 below FREQ.
    EXPECT_FLOAT_EQ(ed.knobs[1].cy - ed.knobs[0].cy,
                    std::max(280 - 16 - 18.75f - (153 + 18.75f), 2 * 18.75f + 34));
    // The split lies in the middle of the 12-pixel gap, at 150.
    EXPECT_FLOAT_EQ(ed.dsSplitX, 10 + 134 + 6);
    // A slider under 70: the range column is exactly its right third.
    const Rect& F = ed.dsFaderRects[0];
    EXPECT_FLOAT_EQ(F.w, 67);
    const Hit* range = Find(Editor::kMiniSlider, 89, 4);
    // With a width of 67 the range part starts 44.67 from the slider's left edge and is 22.33
    // wide.
    EXPECT_FLOAT_EQ(range->r.x, F.x + 2 * 67 / 3.0f);
    EXPECT_FLOAT_EQ(range->r.w, 67 / 3.0f);
    // From 70 the 11-pixel margin comes off first.
    ed.hits.clear();
    ed.knobs.clear();
    ed.LayoutDs(Rect{0, 0, 400, 280});
    const Rect& G = ed.dsFaderRects[0];
    const float t = (G.w - 11) / 3;
    EXPECT_FLOAT_EQ(Find(Editor::kMiniSlider, 89, 4)->r.x, G.x + 11 + 2 * t);
    // Narrow columns: knob hits take the left part's width.
    ed.hits.clear();
    ed.knobs.clear();
    ed.LayoutDs(Rect{0, 0, 180, 280});
    const Hit* narrow = Find(Editor::kKnob, 87);
    // cw is 74, so only 2 pixels are left for the knobs. The radius stops at 9 and the circle is
    // wider than its clickable area, the case that the general knob test excuses.
    const float cw = (180 - 32) / 2.0f, o = cw - 66 - 6;  // the slider keeps 66
    EXPECT_FLOAT_EQ(ed.knobs[0].radius, 9);
    EXPECT_FLOAT_EQ(narrow->r.x, 10);
    EXPECT_FLOAT_EQ(narrow->r.w, o);
    EXPECT_EQ(ed.stripState.dsGrRect.w, 0.0f);
}

TEST_F(PanelTest, KnobTipsOfTheStripView) {
    Look(true, false);
    struct Case {
        int param;
        const char* tip;
    } cases[] = {
        {p::HpfFreq, "High-pass frequency"},
        {p::CompThreshold, "Threshold: above this level the compressor works"},
        {p::CompRatio, "Ratio (the end position is LIMIT)"},
        {p::CompKnee, "Knee width"},
        {p::SatDrive, "Drive into the curve; the level stays matched at -18 dBFS"},
        {p::SatMix, "Dry / saturated"},
        {p::GateThreshold, ""},
        {p::BassFreq, ""},
        {p::DeEsser1Freq,
         "Frequency: where this band works (1 - 16 kHz); its LISTEN button helps to find the hiss"},
    };
    for (const Case& c : cases) {
        // The tip is read from the clickable area, not from the knob entry, so a knob without such
        // an area ends the test here.
        const Hit* h = Find(Editor::kKnob, c.param);
        ASSERT_NE(h, nullptr) << c.param;
        EXPECT_STREQ(h->tip, c.tip);
    }
    EXPECT_STREQ(
        Find(Editor::kMiniSlider, 220, 2)->tip,
        "LOW RESO: a broad +4 dB lift in the low end, the thump of a kick or a bass. Left: centred at 65 "
        "Hz (like a classic desk's bass at 60 Hz), right: centred higher, up to 127 Hz, into the low mids");
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
