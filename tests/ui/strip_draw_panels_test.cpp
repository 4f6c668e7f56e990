// The module panel drawers on the recording back-end: title bars, input meters and readouts,
// filter, SAT and LOW RESO bodies, the compressor's and the gate's meters, readouts and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/Params.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/strip/Panels.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

const NVGcolor kRed = Rgba(255, 90, 80);
const NVGcolor kGreen = Rgba(110, 205, 100);
// Base colour of an LED segment. LitLeds counts the segments by this fill, so it has to match the
// drawers exactly.
const NVGcolor kUnlit = Rgba(34, 37, 41);

// Calls the panel drawers one at a time. A test writes parameters and meter values, Record lays
// out and captures the drawing, and the helpers look up texts and LED fills in it.
struct PanelsDraw : EditorFixture, ::testing::Test {
    RecordingNvg rec;

    // The look is shared state that outlives a test, so each one starts from a default Look and
    // does not depend on which tests ran before it.
    void SetUp() override { CurrentLook() = Look(); }
    void Expert(bool on) { Param(p::ExpertMode) = on ? 1.0f : 0.0f; }

    // Lays out, then records what f draws, in layout coordinates.
    template <typename F>
    void Record(F f) {
        // Laying out each time lets parameter changes take effect and refreshes the rectangles
        // that tests read afterwards. A rectangle set by hand must therefore be set inside f or
        // drawn without Record.
        ed.Layout();
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        f(rec.Ctx());
        rec.EndFrame();
    }
    const DrawnText* One(const std::string& t) {
        auto v = rec.TextsNamed(t);
        // A repeated text gives nullptr just like a missing one, so callers that only ask for
        // presence use Has.
        return v.size() == 1 ? v[0] : nullptr;
    }
    bool Has(const std::string& t) { return !rec.TextsNamed(t).empty(); }
    // The one text in a face.
    const DrawnText* InFace(const std::string& t, const char* face) {
        const DrawnText* found = nullptr;
        for (const DrawnText* d : rec.TextsNamed(t))
            if (d->face == face) {
                // A second match makes the answer ambiguous, so it counts as not found.
                if (found) return nullptr;
                found = d;
            }
        return found;
    }
    // Untextured fills of a given size (to 0.01 px) inside a rectangle.
    std::vector<const DrawCall*> FillsSized(float w, float h, const Rect& in) {
        std::vector<const DrawCall*> out;
        // The whole fill must lie inside the rectangle, and the drawing order is kept, which
        // LitLeds relies on.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && !c.Textured() && std::fabs(c.bounds.W() - w) < 0.01f &&
                std::fabs(c.bounds.H() - h) < 0.01f && c.bounds.x0 >= in.x && c.bounds.x1 <= in.x + in.w &&
                c.bounds.y0 >= in.y && c.bounds.y1 <= in.y + in.h)
                out.push_back(&c);
        return out;
    }
    // LED segments in a row: the unlit base fills, and which of them are covered by a lit fill.
    std::vector<bool> LitLeds(float w, float h, const Rect& in) {
        std::vector<bool> lit;
        auto fills = FillsSized(w, h, in);
        // A lit segment is drawn as an unlit base followed directly by a coloured fill of the same
        // size at the same x. The fills base A, green A, base B, base C therefore give true,
        // false, false: one entry for each segment, none for the covers.
        for (size_t i = 0; i < fills.size(); ++i) {
            if (!SameColour(fills[i]->Colour(), kUnlit)) continue;
            // The bounds check comes first because the last base has no fill after it.
            const bool next = i + 1 < fills.size() &&
                              std::fabs(fills[i + 1]->bounds.x0 - fills[i]->bounds.x0) < 0.01f &&
                              !SameColour(fills[i + 1]->Colour(), kUnlit);
            lit.push_back(next);
        }
        return lit;
    }
};

TEST_F(PanelsDraw, TitlesUseTheirTrackingAndEmptyPanelsDrawNothing) {
    Expert(true);
    Record([&](NVGcontext* vg) {
        for (int i = 0; i < kNumModules; ++i) ed.DrawModule(vg, i);
    });
    ASSERT_NE(InFace("COMPRESSOR", "Michroma"), nullptr);
    // The long COMPRESSOR title is set tighter than the others, which all use 0.16.
    EXPECT_FLOAT_EQ(InFace("COMPRESSOR", "Michroma")->tracking, 0.07f);
    for (const char* t : {"FILTER", "GATE", "SATURATION", "LOW RESO", "DE-ESSER"}) {
        ASSERT_NE(InFace(t, "Michroma"), nullptr) << t;
        EXPECT_FLOAT_EQ(InFace(t, "Michroma")->tracking, 0.16f) << t;
    }
    // The chain position shows 1-based.
    const int slot = ed.chainSlot[kModComp];
    const DrawnText* comp = InFace("COMPRESSOR", "Michroma");
    bool numbered = false;
    // The chain slot counts from 0 and is shown plus one, so slot 2 reads "3". The match also asks
    // for the title's height, 0.5 px lower, to exclude equal digits elsewhere in the panels.
    for (const DrawnText& t : rec.texts)
        numbered |= t.text == std::to_string(slot + 1) && std::fabs(t.y - (comp->y + 0.5f)) < 0.01f;
    EXPECT_TRUE(numbered);

    // Recorded by hand from here on, as Record would lay out again and give the panel its
    // rectangle back.
    ed.modRect[kModComp] = Rect{};
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawModule(rec.Ctx(), kModComp);
    rec.EndFrame();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(PanelsDraw, OnButtonLampAndTextFollowTheModuleSwitch) {
    for (float on : {0.0f, 1.0f}) {
        Param(p::GateOn) = on;
        Record([&](NVGcontext* vg) { ed.DrawModule(vg, kModGate); });
        // Searched by face as well as by text, so that an IN in another face neither matches nor
        // makes the result ambiguous.
        const DrawnText* in = InFace("IN", "Rajdhani");
        ASSERT_NE(in, nullptr);
        EXPECT_TRUE(SameColour(in->colour, on > 0.5f ? col::Orange() : col::Faint())) << on;
    }
}

TEST_F(PanelsDraw, MidSideBadgeShowsWhichSideIsEdited) {
    Expert(true);
    Param(p::MidSide) = 1.0f;
    Record([&](NVGcontext* vg) { ed.DrawModule(vg, kModFilter); });
    // Either the long or the short form is accepted, since which one is drawn is not the point
    // here.
    EXPECT_TRUE(Has("MID") || Has("M"));
    ed.sideShown = true;
    Record([&](NVGcontext* vg) { ed.DrawModule(vg, kModFilter); });
    EXPECT_TRUE(Has("SIDE") || Has("S"));
    // Mid/side and sideShown are still set, so it is simple mode alone that must hide the badge.
    Expert(false);
    Record([&](NVGcontext* vg) { ed.DrawModule(vg, kModFilter); });
    EXPECT_FALSE(Has("SIDE") || Has("S") || Has("MID") || Has("M"));
}

// The cases sit on both sides of two limits: red begins at -3.0 and includes it, and -99 reads
// -inf while -98.9 is still a number.
TEST_F(PanelsDraw, PeakReadoutColourAndMinusInfinity) {
    const struct {
        float peak;
        const char* text;
        bool red;
    } cases[] = {
        {-3.0f, "-3.0", true}, {-3.1f, "-3.1", false}, {-99.0f, "-inf", false}, {-98.9f, "-98.9", false}};
    for (const auto& c : cases) {
        ed.inLevel.peak = c.peak;
        ed.inRms = -120.0f;
        Record([&](NVGcontext* vg) { ed.DrawInput(vg); });
        bool found = false;
        for (const DrawnText* t : rec.TextsNamed(c.text)) {
            // The same number may appear in another face; only the Rajdhani text is the readout
            // whose colour counts.
            if (t->face != "Rajdhani") continue;
            found = true;
            EXPECT_TRUE(SameColour(t->colour, c.red ? kRed : col::Title())) << c.peak;
        }
        EXPECT_TRUE(found) << c.text;
        EXPECT_TRUE(Has("-inf"));  // the RMS of silence
    }
}

TEST_F(PanelsDraw, MonoInputShowsOneFullRowWithTheLouderChannel) {
    // In mono a single row labelled M takes the place of the L and R rows; the second half checks
    // the reverse.
    ed.inMono = true;
    Record([&](NVGcontext* vg) { ed.DrawInput(vg); });
    EXPECT_TRUE(Has("M"));
    EXPECT_FALSE(Has("L"));
    EXPECT_FALSE(Has("R"));
    ed.inMono = false;
    Record([&](NVGcontext* vg) { ed.DrawInput(vg); });
    EXPECT_TRUE(Has("L"));
    EXPECT_TRUE(Has("R"));
    EXPECT_FALSE(Has("M"));
}

TEST_F(PanelsDraw, VuChoiceShowsTheReferenceAndNoReadouts) {
    Set("ui.inmeter", "vu");
    Set("ui.vuref", "-14");
    // The VU display replaces the readouts, so the RMS label must be gone and the reference level
    // shown in its place.
    Record([&](NVGcontext* vg) { ed.DrawInput(vg); });
    EXPECT_TRUE(Has("0 VU ="));
    EXPECT_TRUE(Has("-14"));
    EXPECT_FALSE(Has("RMS"));
    ASSERT_NE(One("VU"), nullptr);
    EXPECT_TRUE(SameColour(One("VU")->colour, col::Cyan()));
}

TEST_F(PanelsDraw, VuScaleDropsCrowdedLabelsOnNarrowScales) {
    // s is the length of the scale in pixels. At 380 all labels fit, at 350 the four around 0 are
    // left out, and at 290 also -7 and -3.
    const struct {
        float s;
        bool small, mid;
    } cases[] = {{350, false, true}, {290, false, false}, {380, true, true}};
    for (const auto& c : cases) {
        // DrawVuScale is a free function that needs neither editor nor layout, so a fixed canvas
        // will do.
        rec.BeginFrame(1000, 200);
        DrawVuScale(rec.Ctx(), Rect{10, 10, c.s + 16, 28}, 50);
        rec.EndFrame();
        for (const char* t : {"-2", "-1", "+1", "+2"}) EXPECT_EQ(Has(t), c.small) << c.s << " " << t;
        for (const char* t : {"-7", "-3"}) EXPECT_EQ(Has(t), c.mid) << c.s << " " << t;
        for (const char* t : {"-20", "-10", "-5", "0", "+3", "+6"}) EXPECT_TRUE(Has(t)) << c.s << " " << t;
        ASSERT_NE(One("+6"), nullptr);
        EXPECT_TRUE(SameColour(One("+6")->colour, kRed));
        // -20 sits 4/30 along the scale. For s = 350 that is 46.67 px, so the label lands at 10 +
        // 14 + 46.67 = 70.67.
        EXPECT_NEAR(One("-20")->x, 10 + 14 + (4.0f / 30.0f) * c.s, 0.01f);
    }
}

TEST_F(PanelsDraw, ConsoleSaturationReadsPlusZeroDimmedOrItsValue) {
    Expert(true);
    Param(p::Console) = 1.0f;
    // Records nothing; it is called for its layout, which fills conSatRect for the check below.
    Record([&](NVGcontext*) {});
    ASSERT_GT(ed.stripState.conSatRect.w, 0)
        << "the layout gives the slider room in expert mode with a console";
    for (float v : {0.0f, -37.0f}) {
        Param(p::ConsoleSaturation) = v;
        Record([&](NVGcontext* vg) { ed.DrawConSat(vg); });
        const DrawnText* t = One(v == 0.0f ? "+0 %" : "-37 %");
        ASSERT_NE(t, nullptr) << v;
        if (v == 0.0f) {
            // An untouched value is shown in a weaker colour, so only its alpha is checked.
            EXPECT_LT(t->colour.a, 0.75f);
        } else {
            EXPECT_TRUE(SameColour(t->colour, col::Orange()));
        }
        // The value line: a 3 px stroke from the centre, only for a set value.
        const Rect& r = ed.stripState.conSatRect;
        // Maps -100 to 100 onto the slider with 6 px left free at each end. For -37 that is 63 /
        // 200 = 0.315 of the inner width, and for 0 it is the centre, where the line has no
        // length.
        const float mid = r.x + r.w / 2, px = r.x + 6 + (v + 100) / 200 * (r.w - 12);
        int lines = 0;
        // For a negative value the line must start left of the centre and no further out than 3 px
        // beyond the value's position.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kStroke && std::fabs(c.strokeWidth - 3) < 0.01f &&
                SameColour(c.Colour(), col::Orange()) && c.bounds.x0 < mid && c.bounds.x0 > px - 3)
                ++lines;
        EXPECT_EQ(lines, v == 0.0f ? 0 : 1) << v;
    }
}

TEST_F(PanelsDraw, FilterRowsFollowExpertModeAndTheResonanceValue) {
    Expert(false);
    Record([&](NVGcontext* vg) { ed.DrawFilter(vg); });
    EXPECT_TRUE(Has("HPF"));
    EXPECT_TRUE(Has("LPF"));
    EXPECT_FALSE(Has("SLOPE"));
    EXPECT_FALSE(Has("RES"));

    Expert(true);
    // The two filters get different resonances, so one frame shows both a hidden and a visible
    // value.
    Param(p::HpfResonance) = 0.0f;
    Param(p::LpfResonance) = 40.0f;
    Record([&](NVGcontext* vg) { ed.DrawFilter(vg); });
    EXPECT_TRUE(Has("SLOPE"));
    EXPECT_EQ(rec.TextsNamed("RES").size(), 2u);
    EXPECT_FALSE(Has("0%"));  // a resonance of 0 with the pointer elsewhere shows no value
    EXPECT_TRUE(Has("40%"));
    for (const char* s : {"6", "12", "24", "48"}) EXPECT_TRUE(Has(s)) << s;
}

TEST_F(PanelsDraw, LowResoReadsItsFrequency) {
    // The knob's value is not the frequency: 50 reads 91 Hz and 100 reads 127 Hz.
    Param(p::LowReso) = 50.0f;
    Record([&](NVGcontext* vg) { ed.DrawReso(vg); });
    EXPECT_TRUE(Has("91 Hz"));
    Param(p::LowReso) = 100.0f;
    Record([&](NVGcontext* vg) { ed.DrawReso(vg); });
    EXPECT_TRUE(Has("127 Hz"));
}

TEST_F(PanelsDraw, SegmentSizeMatchesTheGatesOrFallsBack) {
    // Runs inside a recorded frame because the size is found by measuring text with the context.
    Record([&](NVGcontext* vg) {
        const float s = ed.GateSegSize(vg, 15);
        EXPECT_GT(s, 6.0f);
        EXPECT_LE(s, 15.0f);
        // Changed within the callback, after the layout in Record, which would otherwise overwrite
        // it. Without a rectangle the requested size comes back unchanged.
        ed.gateSegRect = Rect{};
        EXPECT_FLOAT_EQ(ed.GateSegSize(vg, 15), 15.0f);
        ed.gateSegRect = Rect{0, 0, 90, 30};  // far too narrow: the size bottoms out at 6
        EXPECT_FLOAT_EQ(ed.GateSegSize(vg, 15), 6.0f);
    });
}

TEST_F(PanelsDraw, CompressorTypesFollowTheConsoleInExpertModeOnly) {
    Expert(true);
    Param(p::Console) = 4.0f;
    Param(p::CompType) = 3.0f;  // past the three types: the last one
    Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
    for (const char* t : {"COMP", "LIMIT", "TUBE"}) EXPECT_FALSE(rec.TextsNamed(t).empty()) << t;
    ASSERT_NE(One("TUBE"), nullptr);
    EXPECT_TRUE(SameColour(One("TUBE")->colour, col::Cyan()));
    EXPECT_TRUE(SameColour(One("LIMIT")->colour, col::Dim()));

    Expert(false);
    Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
    // Simple mode offers no type choice, so neither the general names nor those of the console
    // selected above may appear.
    for (const char* t : {"CLEAN", "OPTO", "VCA", "FET", "LIMIT", "TUBE"}) EXPECT_FALSE(Has(t)) << t;
}

TEST_F(PanelsDraw, GainReductionReadoutAndLeds) {
    Set("ui.compmeter", "led");
    // The text rounds to one decimal and drops the sign when the result is zero: 0.05 reads 0.0,
    // 0.06 reads -0.1. The LEDs stay dark for both.
    const struct {
        float gr;
        const char* text;
        int lit;
    } cases[] = {{0.05f, "0.0", 0}, {0.06f, "-0.1", 0}, {5.0f, "-5.0", 6}, {20.0f, "-20.0", 14}};
    for (const auto& c : cases) {
        ed.compGr.level = c.gr;
        Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
        EXPECT_TRUE(ed.compMeterLed);
        EXPECT_TRUE(Has(c.text)) << c.gr;
        const Rect& g = ed.stripState.compGrRect;
        // Fourteen columns share the width left after 70 px, each followed by a gap of 3. A meter
        // 350 px wide would give a pitch of 20 and columns of 17.
        const float s = (g.w - 70) / 14 - 3;
        const std::vector<bool> lit = LitLeds(s, 26, g);
        ASSERT_EQ(lit.size(), 14u) << c.gr;
        // The columns fill from the right: 5 dB lights six of them, which are 8 to 13.
        for (int i = 0; i < 14; ++i) EXPECT_EQ(lit[(size_t)i], i >= 14 - c.lit) << c.gr << " column " << i;
    }
    for (const char* t : {"20", "16", "12", "8", "5", "3", "1"}) EXPECT_TRUE(Has(t)) << t;
}

TEST_F(PanelsDraw, LearningTextOnlyWhileTheAutoMakeUpLearns) {
    ed.learnSeconds = 1.5f;
    // Runs all four combinations; the text needs the learning state and the automatic make-up
    // together, so it must show in just one of them.
    for (int state : {0, 1})
        for (float autoOn : {0.0f, 1.0f}) {
            Param(p::CompAutoMakeUp) = autoOn;
            ed.learnState = state;
            Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
            const DrawnText* t = One("LEARNING 1.5 S");
            EXPECT_EQ(t != nullptr, state == 1 && autoOn > 0.5f) << state << " " << autoOn;
            if (t) {
                EXPECT_TRUE(SameColour(t->colour, col::Cyan()));
            }
        }
}

TEST_F(PanelsDraw, StereoLinkReadsLinkedFromFiftyPercent) {
    Expert(false);  // the LINK toggle of simple mode
    for (float v : {49.0f, 50.0f}) {
        Param(p::CompStereoLink) = v;
        Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
        // Texts are matched as a whole, so UNLINKED does not count as LINKED and the two checks
        // stay independent.
        EXPECT_EQ(Has("LINKED"), v >= 50.0f) << v;
        EXPECT_EQ(Has("UNLINKED"), v < 50.0f) << v;
    }
}

TEST_F(PanelsDraw, SidechainInUseLightsTheSettingsDot) {
    // A reference and not a copy, so after each Record it holds the panel's position from the
    // latest layout.
    const Rect& m = ed.modRect[kModComp];
    // The filter counts as in use only above 20.5 Hz, so the first value must leave the dot dark
    // and the second light it.
    for (float hz : {20.5f, 21.0f}) {
        Param(p::CompScHpf) = hz;
        Record([&](NVGcontext* vg) { ed.DrawComp(vg); });
        EXPECT_EQ(ed.ScActive(0), hz > 20.5f);
        // The dot lies 11 px in from the panel's right edge and 7 px below its top.
        const float dx = m.x + m.w - 38 + 30 - 3, dy = m.y + 4 + 3;
        int dots = 0;
        for (const DrawCall* c : rec.FillsAt(dx, dy))
            if (SameColour(c->Colour(), col::Orange()) && c->bounds.W() < 6) ++dots;
        EXPECT_EQ(dots, hz > 20.5f ? 1 : 0) << hz;
    }
    Param(p::CompScHpf) = 20.0f;
    // Index 0 is the compressor and 1 the gate: an external key on the gate must not mark the
    // compressor as active.
    Param(p::GateScExternal) = 1.0f;
    EXPECT_FALSE(ed.ScActive(0));
    EXPECT_TRUE(ed.ScActive(1));
    Param(p::GateScExternal) = 0.0f;
    // The external key is switched off first, so the EQ gain has to do it alone. A small cut
    // counts as well as a boost.
    Param(p::GateScEqGain) = -0.06f;
    EXPECT_TRUE(ed.ScActive(1));
}

TEST_F(PanelsDraw, UpwardGateShowsItsGainInGreen) {
    Param(p::GateMode) = 2.0f;
    ed.gateGain = 3.0f;
    // The gate is reported closed on purpose, so that a lit lamp can only come from the upward
    // gain.
    ed.gateOpen = false;
    Record([&](NVGcontext* vg) { ed.DrawGate(vg); });
    EXPECT_TRUE(Has("UP"));
    EXPECT_FALSE(Has("GR"));
    const Rect& g = ed.gateMeterRect;
    // Twelve segments share the width left after 84 px, with gaps of 3 px between them.
    const float s = (g.w - 84) / 12 - 3;
    const std::vector<bool> lit = LitLeds(s, 11, Rect{g.x, g.y + 39, g.w, 13});
    ASSERT_EQ(lit.size(), 12u);
    // The steps begin at 1, 3, 6 and 10 dB, so a gain of 3 reaches the second segment and lights
    // two.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lit[(size_t)i], i < 2) << i;
    for (const DrawCall* c : FillsSized(s, 11, Rect{g.x, g.y + 39, g.w, 13}))
        if (!SameColour(c->Colour(), kUnlit)) {
            EXPECT_TRUE(SameColour(c->Colour(), kGreen));
        }
    bool three = false;
    // The scale can contain the same digit, so size and face pick out the readout.
    for (const DrawnText* t : rec.TextsNamed("3")) three |= t->face == "Rajdhani" && t->size == 14;
    EXPECT_TRUE(three);
    // The lamp is lit by the upward gain, not by the open state.
    const float lx = g.x + g.w - 7, ly = ed.gateSegRect.y + ed.gateSegRect.h / 2;
    bool green = false;
    for (const DrawCall* c : rec.FillsAt(lx, ly)) green |= SameColour(c->Colour(), kGreen);
    EXPECT_TRUE(green);

    Param(p::GateMode) = 0.0f;
    // Downward gating has a negative gain, and the LEDs go by its magnitude: 12 dB passes the
    // first four steps.
    ed.gateGain = -12.0f;
    Record([&](NVGcontext* vg) { ed.DrawGate(vg); });
    EXPECT_TRUE(Has("GR"));
    const std::vector<bool> red = LitLeds(s, 11, Rect{g.x, g.y + 39, g.w, 13});
    ASSERT_EQ(red.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(red[(size_t)i], i < 4) << i;  // 1, 3, 6, 10 dB
}

TEST_F(PanelsDraw, GateThresholdMarkerSpansTheLevelRow) {
    const struct {
        float threshold;
        bool right;
    } cases[] = {{-80.0f, false}, {0.0f, true}};
    for (const auto& c : cases) {
        Param(p::GateThreshold) = c.threshold;
        Record([&](NVGcontext* vg) { ed.DrawGate(vg); });
        const Rect& g = ed.gateMeterRect;
        const float s = (g.w - 84) / 12 - 3;
        // The marker is 2 px wide and 17 px high, taller than the 11 px LEDs, so its size alone
        // identifies it.
        const auto markers = FillsSized(2, 17, g);
        ASSERT_EQ(markers.size(), 1u);
        // The LED row starts 34 px in. A threshold of -80 lies below the scale and is held at its
        // start, while 0 falls on the right edge of the last LED. The final -1 centres the marker
        // on that position.
        const float want = g.x + 34 + (c.right ? 12 * (s + 3) - 3 : 0.0f) - 1;
        EXPECT_NEAR(markers[0]->bounds.x0, want, 0.01f) << c.threshold;
    }
}

TEST_F(PanelsDraw, GateLevelLedsAreGreenFromTheThresholdUp) {
    Param(p::GateThreshold) = -40.0f;
    ed.gateLevel.level = -22.0f;
    Record([&](NVGcontext* vg) { ed.DrawGate(vg); });
    const Rect& g = ed.gateMeterRect;
    const float s = (g.w - 84) / 12 - 3;
    const Rect row{g.x, g.y + 9, g.w, 13};
    const std::vector<bool> lit = LitLeds(s, 11, row);
    ASSERT_EQ(lit.size(), 12u);
    // Segment i stands for 5 * i - 60 dB. At -22 the segments up to i = 7, which is -25, are lit,
    // eight in all.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lit[(size_t)i], 5 * i - 60 <= -22) << i;
    int green = 0, red = 0;
    // The unlit base fills have neither colour, so this counts the lit covers only. The threshold
    // of -40 splits the eight into four and four.
    for (const DrawCall* c : FillsSized(s, 11, row)) {
        green += SameColour(c->Colour(), kGreen);
        red += SameColour(c->Colour(), kRed);
    }
    EXPECT_EQ(green, 4);  // -40, -35, -30, -25
    EXPECT_EQ(red, 4);    // -60 .. -45
    EXPECT_TRUE(Has("-22"));
}

TEST_F(PanelsDraw, InputSatButtonIsDrawnInTheInputPanel) {
    Param(p::SatOn) = 1.0f;
    Record([&](NVGcontext* vg) { ed.DrawInputSatButton(vg); });
    ASSERT_NE(One("SAT"), nullptr);
    // Checks only the height of the text: it has to lie between the top and bottom of the input
    // panel.
    EXPECT_GE(One("SAT")->y, ed.stripState.inputRect.y);
    EXPECT_LE(One("SAT")->y, ed.stripState.inputRect.y + ed.stripState.inputRect.h);
}

// The editor takes the threshold the engine found as the start of a grabbed automatic threshold.
TEST(AutoThreshold, ReadsTheStripsPublishedValueElseTheKnob) {
    // Uses its own host without the fixture. The host is declared before the editor that points to
    // it, so it is also destroyed after it.
    FakeHost host;
    Editor ed(&host);
    // Parameter 65 is the knob threshold that AutoThreshold falls back to for band 1.
    host.params()[65] = -33.0f;
    EXPECT_FLOAT_EQ(ed.AutoThreshold(1), -33.0f);  // nothing published yet
    host.self.strip->eq.dynThresholdDb[1] = -21.5f;
    EXPECT_FLOAT_EQ(ed.AutoThreshold(1), -21.5f);
    // NaN stands for no published value, so the knob's threshold must come back even though a
    // valid one was published before.
    host.self.strip->eq.dynThresholdDb[1] = std::nanf("");
    EXPECT_FLOAT_EQ(ed.AutoThreshold(1), -33.0f);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
