// The frame popups drawn by the draw pass on the recording back-end: the console menu, the
// sidechain key panel and the EQ settings panel, each at its rectangle with its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;
using zvtest::Rgba;
using zvtest::SameColour;

// Shared base for the popup tests. A test sets parameters and menu flags on ed, calls ed.Layout()
// so the rectangles and hits exist, draws into rec, then asks the helpers below what was recorded.
// Swapping the layout and draw steps would compare the picture with stale rectangles.
struct PopupDrawTest : EditorFixture, ::testing::Test {
    RecordingNvg rec;
    // The whole frame: the popups draw last, 100 px lower in device coordinates.
    void Frame() {
        // The recorded frame is 100 px taller than the content because the popups are shifted down
        // by that much. The expectations below therefore add 100 to y and leave x alone.
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // The popup panel's body fill over r (content coordinates): its place in the frame, -1 when
    // not drawn.
    int PanelAt(const Rect& r) const {
        // The body is recognised by its fill colour and its bounds together, with a little slack
        // for rounding. A rectangle at y 200 has to be recorded at y 300, give or take 0.6. The
        // result is the call's index, which can be compared with DrawnText::index to tell what was
        // drawn after the panel.
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && SameColour(c.Colour(), Rgba(28, 30, 34, 250)) &&
                std::fabs(c.bounds.x0 - r.x) < 0.6f && std::fabs(c.bounds.y0 - (r.y + 100)) < 0.6f &&
                std::fabs(c.bounds.W() - r.w) < 1.2f && std::fabs(c.bounds.H() - r.h) < 1.2f)
                return c.index;
        return -1;
    }
    // Null means either no match or several, so a non-null result proves the text was drawn
    // exactly once.
    const DrawnText* OnlyText(const std::string& s) const {
        auto t = rec.TextsNamed(s);
        return t.size() == 1 ? t[0] : nullptr;
    }
    // Looks at popup-layer menu rows and nothing else, so a hit with the same number outside the
    // layer cannot be picked. The result is a position in ed.hits, the form ed.hover takes.
    int HitIndex(int command) const {
        for (size_t i = 0; i < ed.hits.size(); ++i)
            if (ed.hits[i].layer && ed.hits[i].kind == Editor::kMenuRow && ed.hits[i].index == command)
                return (int)i;
        return -1;
    }
};

TEST_F(PopupDrawTest, ConsoleMenuMarksTheCurrentModelAndTheHoveredRow) {
    static const char* const names[5] = {"CLEAN", "BRITISH SOLID STATE", "BRITISH CLASSIC", "AMERICAN",
                                         "BRITISH STUDIO"};
    // current is the row expected to be marked. In the last case the parameter holds 3 but expert
    // mode is off, so row 0 has to be marked instead.
    const struct {
        bool expert;
        int console, current;
    } cases[] = {{true, 2, 2}, {true, 0, 0}, {false, 3, 0}};  // simple mode shows CLEAN
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expert << " " << c.console);
        Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        Param(p::Console) = (float)c.console;
        Set("ui.desk.skin", "0");
        ed.menuState.consoleMenuOpen = true;
        ed.Layout();
        // Has to follow Layout(), because the row is looked up in ed.hits. Command 4304 is row 4,
        // which is never the current row in these cases, so hover and mark are checked
        // independently.
        ed.hover = HitIndex(4304);
        Frame();
        const int panel = PanelAt(ed.menuState.consoleMenuRect);
        ASSERT_GE(panel, 0);
        // The header's console button names the model too: only what the popup draws counts.
        auto after = [&](const std::string& s) -> const DrawnText* {
            // Texts recorded before the panel body belong to what lies beneath it. Requiring one
            // match among the rest also catches a row drawn twice.
            std::vector<const DrawnText*> found;
            for (const DrawnText* t : rec.TextsNamed(s))
                if (t->index > panel) found.push_back(t);
            return found.size() == 1 ? found[0] : nullptr;
        };
        ASSERT_NE(OnlyText("CONSOLE  -  WHOLE CHANNEL"), nullptr);
        for (int k = 0; k < 5; ++k) {
            const int i = HitIndex(4300 + k);
            ASSERT_GE(i, 0);
            const Rect& r = ed.hits[(size_t)i].r;
            const DrawnText* t = after(names[k]);
            ASSERT_NE(t, nullptr) << k;
            EXPECT_NEAR(t->devX, r.x + 12, 0.01f);
            // The label sits half a pixel below the row's middle: a row at y 200 with height 24
            // gives 200 + 12 + 0.5 + 100 = 312.5.
            EXPECT_NEAR(t->devY, r.y + r.h / 2 + 0.5f + 100, 0.01f);
            // Has to be in scope before the col:: calls, so that the expected inks are the ones
            // for a dark ground.
            DarkGround dark;
            EXPECT_TRUE(SameColour(t->colour, k == c.current ? col::Cyan() : col::Text(255))) << k;
            // The probe is 3 px into the row, left of the label at 12 px. The last fill recorded
            // there is the topmost one, so it is the background a user sees.
            const auto fills = rec.FillsAt(r.x + 3, r.y + 100 + r.h / 2);
            ASSERT_FALSE(fills.empty());
            EXPECT_TRUE(SameColour(fills.back()->Colour(), k == 4 ? Rgba(40, 42, 46) : Rgba(26, 28, 31)))
                << k;
        }
    }
}

TEST_F(PopupDrawTest, EqSettingsRowsByLookAndMode) {
    // The vintage look drops the values row and simple mode drops the mids row, so with both
    // nothing remains. A setting whose row is hidden must leave no ON or OFF: the third case has
    // values at 1 yet expects a single state, that of the mids.
    const struct {
        bool expert, vintage;
        const char* values;
        const char* mids;
        std::vector<std::string> labels, states;
    } cases[] = {
        {true, false, "1", "0", {"VALUES ALWAYS SHOWN", "MIDS: WIDE / NARROW"}, {"ON", "OFF"}},
        {false, false, "0", "1", {"VALUES ALWAYS SHOWN"}, {"OFF"}},
        {true, true, "1", "1", {"MIDS: WIDE / NARROW"}, {"ON"}},
        {false, true, "1", "1", {}, {}},  // an empty panel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expert << " " << c.vintage);
        Param(p::ExpertMode) = c.expert ? 1.0f : 0.0f;
        Set("ui.look", c.vintage ? "vintage" : "modern");
        Set("ui.values", c.values);
        Set("ui.eq.midtypes", c.mids);
        ed.menuState.eqSettingsOpen = true;
        ed.Layout();
        Frame();
        const Rect& e = ed.menuState.eqSettingsRect;
        const int panel = PanelAt(e);
        ASSERT_GE(panel, 0);
        int titles = 0;
        // "EQ" may be drawn elsewhere in the frame too, so the title is counted by position: 10 px
        // in and 13 px down from the panel's corner, plus the 100 px shift.
        for (const DrawnText* t : rec.TextsNamed("EQ"))
            if (std::fabs(t->devX - (e.x + 10)) < 0.01f && std::fabs(t->devY - (e.y + 113)) < 0.01f) ++titles;
        EXPECT_EQ(titles, 1);
        std::vector<std::string> labels, states;
        for (const DrawnText& t : rec.texts) {
            // Drops texts drawn before the panel and those outside its shifted rectangle. What is
            // left is gathered in drawing order, so the comparisons after the loop check the order
            // of the rows as well as their words.
            if (t.index < panel || !Rect{e.x, e.y + 100, e.w, e.h}.Contains(t.devX, t.devY)) continue;
            if (t.text == "ON" || t.text == "OFF") {
                states.push_back(t.text);
                DarkGround dark;  // the popup's inks
                EXPECT_TRUE(SameColour(t.colour, t.text == "ON" ? col::Cyan() : col::Label()));
            } else if (t.text != "EQ") {
                labels.push_back(t.text);
                EXPECT_NEAR(t.devX, e.x + 12, 0.01f);
            }
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(states, c.states);
    }
}

// Tests the key panel alone, with a rectangle and buttons placed by hand, so the expectations
// don't depend on where the layout would put them.
struct KeyPanelTest : PopupDrawTest {
    // The key panel as its layout would leave it, with the two source buttons of target t.
    void Open(int t) {
        ed.menuState.keyPanelOpen = false;  // no laid-out panel under the hand-made one
        ed.Layout();
        ed.menuState.keyPanelOpen = true;
        ed.menuState.keyPanelTarget = t;
        ed.menuState.keyPanelRect = Rect{300, 200, 240, 260};
        // Raised just around the AddHit calls so the buttons join the popup layer, then lowered
        // again so later hits don't.
        ed.layer = true;
        // Each target owns two commands: target 0 has 4400 and 4401, target 1 has 4402 and 4403.
        ed.AddHit(Editor::kMenuRow, Rect{330, 240, 84, 24}, -1, 4400 + 2 * t, "");
        ed.AddHit(Editor::kMenuRow, Rect{426, 240, 84, 24}, -1, 4401 + 2 * t, "");
        ed.layer = false;
    }
    // A label that is missing or drawn twice gives fully transparent black, which fails the ink
    // comparison without dereferencing null.
    NVGcolor Ink(const char* label) const {
        const DrawnText* t = OnlyText(label);
        return t ? t->colour : Rgba(0, 0, 0, 0);
    }
};

TEST_F(KeyPanelTest, TitleSourceButtonsAndTheMissingInputWarning) {
    const struct {
        int target;
        float external;
        bool noSidechain, warning;
    } cases[] = {
        {1, 1, true, true},    // external key, nothing routed
        {1, 1, false, false},  // external key, routed
        {1, 0, true, false},   // internal: never
        {0, 1, true, true},    // the compressor's key
        {0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.external << " " << c.noSidechain);
        Param(c.target == 1 ? p::GateScExternal : p::CompScExternal) = c.external;
        // The other module gets the opposite setting, so a panel that read the wrong module's
        // parameter would show the wrong source.
        Param(c.target == 1 ? p::CompScExternal : p::GateScExternal) = 1 - c.external;
        {
            // A chunk with or without a routed sidechain, as the host would send it.
            float l[64] = {}, r[64] = {}, kl[64] = {}, kr[64] = {};
            float* io[2] = {l, r};
            const float* key[2] = {kl, kr};
            // The samples are silent in every case. What differs is whether key channels are
            // passed, so a routed but silent sidechain must not raise the warning.
            ed.ShownStrip().Process(io, 64, c.noSidechain ? nullptr : key, c.noSidechain ? 0 : 2);
        }
        Open(c.target);
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        // Drawn directly instead of through the whole frame, so the text counts cover the panel
        // alone.
        ed.DrawKeyPanel(rec.Ctx());
        rec.EndFrame();
        const char* title = c.target == 1 ? "SIDECHAIN \xC2\xB7 GATE" : "SIDECHAIN \xC2\xB7 COMPRESSOR";
        ASSERT_NE(OnlyText(title), nullptr);
        EXPECT_EQ(rec.TextsNamed("NO INPUT CONNECTED").size(), c.warning ? 1u : 0u);
        const bool ext = c.external > 0.5f;
        DarkGround dark;
        EXPECT_TRUE(SameColour(Ink("EXTERNAL"), ext ? col::Cyan() : col::Label()));
        EXPECT_TRUE(SameColour(Ink("INTERNAL"), ext ? col::Label() : col::Cyan()));
    }
}

TEST_F(KeyPanelTest, ButtonsOfTheOtherModuleAreNotDrawnAndTheKeyKnobsAre) {
    Open(1);
    // Assigned after Open(), which runs Layout(), so the layout cannot replace these knobs.
    ed.menuState.keyKnobs = {Editor::KnobPos{p::GateScHpf, 360, 380, 26.25f, "HPF"},
                             Editor::KnobPos{p::GateScLpf, 480, 380, 26.25f, "LPF"}};
    ed.layer = true;
    // Command 4400 belongs to target 0 while the panel shows target 1. Counting INTERNAL once
    // below shows that this extra button was passed over.
    ed.AddHit(Editor::kMenuRow, Rect{330, 280, 84, 24}, -1, 4400, "");  // the compressor's
    ed.layer = false;
    rec.BeginFrame(ed.width, ed.contentHeight + 100);
    ed.DrawKeyPanel(rec.Ctx());
    rec.EndFrame();
    EXPECT_EQ(rec.TextsNamed("INTERNAL").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("HPF").size(), 1u);
    EXPECT_EQ(rec.TextsNamed("LPF").size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
