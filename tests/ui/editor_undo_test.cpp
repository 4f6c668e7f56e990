// Undo/redo and the settings slots A to D with the copy buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/TextNumbers.h"
#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;

namespace {

struct UndoTest : EditorFixture, ::testing::Test {
    UndoTest() {
        ed.Layout();
        ed.Tick(0.1f);  // the history takes its first snapshot
    }
    size_t Undos() { return ed.histories[&host].undo.size(); }
    size_t Redos() { return ed.histories[&host].redo.size(); }
    // One editor edit, committed at once.
    void Edit(int i, float v) {
        ed.SetValue(i, v);
        ed.HistTick(true);
    }
    std::string SlotText(float fill) {
        std::string s;
        for (int i = 0; i < kNumParams; ++i) {
            if (i) s += ' ';
            s += text::G9(i == p::ExpertMode ? 1 : (double)fill);
        }
        return s;
    }
    // The slot text with value i replaced.
    static std::string ReplaceAt(const std::string& t, int i, const std::string& v) {
        size_t from = 0;
        for (int k = 0; k < i; ++k) from = t.find(' ', from) + 1;
        const size_t to = t.find(' ', from);
        return t.substr(0, from) + v + (to == std::string::npos ? "" : t.substr(to));
    }
};

}  // namespace

TEST_F(UndoTest, DragBecomesOneStepAfterTheRelease) {
    ed.gestureActive = true;
    ed.BeginE(p::CompThreshold);
    for (int i = 0; i < 40; ++i) {
        ed.SetNorm(p::CompThreshold, i / 40.0f);
        ed.Tick(0.1f);
    }
    EXPECT_EQ(Undos(), 0u);  // held for 4 s: still pending
    ed.EndE(p::CompThreshold);
    ed.gestureActive = false;
    ed.sinceEdit = 0;  // the release restarts the delay
    ed.Tick(0.2f);
    EXPECT_EQ(Undos(), 0u);
    ed.Tick(0.2f);
    ASSERT_EQ(Undos(), 1u);
    const Editor::Step& s = ed.histories[&host].undo[0];
    EXPECT_FLOAT_EQ(s.before[p::CompThreshold], 0);
    EXPECT_FLOAT_EQ(s.after[p::CompThreshold], Param(p::CompThreshold));
}

TEST_F(UndoTest, ChangesFromTheHostAreNeverSteps) {
    host.self.Automate(p::Fader, -6);
    for (int i = 0; i < 5; ++i) ed.Tick(0.2f);
    EXPECT_EQ(Undos(), 0u);
    ed.HistTick(true);
    EXPECT_EQ(Undos(), 0u);
    // Automation during a pending editor edit joins that step.
    ed.SetValue(p::Pan, 20);
    host.self.Automate(p::Fader, -3);
    for (int i = 0; i < 3; ++i) ed.Tick(0.2f);
    ASSERT_EQ(Undos(), 1u);
    ed.HistGo(false);
    EXPECT_FLOAT_EQ(Param(p::Pan), 0);
    EXPECT_FLOAT_EQ(Param(p::Fader), -6);
    EXPECT_FALSE(ed.editedHere);
    ed.HistGo(true);
    EXPECT_FLOAT_EQ(Param(p::Pan), 20);
    EXPECT_FLOAT_EQ(Param(p::Fader), -3);
}

TEST_F(UndoTest, TwoHundredStepsAndRedoCleared) {
    for (int i = 1; i <= 201; ++i) Edit(p::Pan, (float)(i % 100) - 50 + (i > 100 ? 0.5f : 0));
    ASSERT_EQ(Undos(), 200u);
    // The oldest (0 -> -49) is gone; the first kept starts from -49.
    EXPECT_FLOAT_EQ(ed.histories[&host].undo.front().before[p::Pan], -49);
    ed.HistGo(false);
    ed.HistGo(false);
    EXPECT_EQ(Redos(), 2u);
    Edit(p::Width, 50);
    EXPECT_EQ(Redos(), 0u);
    // Undo and redo with an empty list only flush.
    EditorFixture g;
    g.ed.HistGo(false);
    g.ed.HistGo(true);
    EXPECT_TRUE(g.host.log().empty());
}

TEST_F(UndoTest, UndoWritesEachChangedParameterInAGesture) {
    Edit(p::Pan, 10);
    Edit(p::Width, 150);
    host.log().clear();
    ed.HistGo(false);
    ASSERT_EQ(host.log().size(), 3u);
    EXPECT_EQ(host.log()[0].what, 'b');
    EXPECT_EQ(host.log()[0].index, p::Width);
    EXPECT_FLOAT_EQ(host.log()[1].value, 100);
    EXPECT_EQ(host.log()[2].what, 'e');
}

TEST_F(UndoTest, SlotSwitchAndUndo) {
    Param(p::Pan) = 10;
    ed.AbSelect(0);  // the current slot: nothing at all
    EXPECT_TRUE(host.log().empty());
    EXPECT_EQ(Value("ab.0"), "<absent>");

    ed.AbSelect(1);  // an empty slot starts as a copy
    EXPECT_EQ(Value("ab.cur"), "1");
    EXPECT_EQ(Value("ab.1"), Value("ab.0"));
    EXPECT_FLOAT_EQ(Param(p::Pan), 10);
    Edit(p::Pan, 30);
    ed.AbSelect(0);
    EXPECT_FLOAT_EQ(Param(p::Pan), 10);
    ed.AbSelect(1);
    EXPECT_FLOAT_EQ(Param(p::Pan), 30);
    ed.HistGo(false);  // the switch was one step
    EXPECT_FLOAT_EQ(Param(p::Pan), 10);
    EXPECT_EQ(Value("ab.cur"), "1");
}

TEST_F(UndoTest, SlotTextRules) {
    test::CommaLocale loc;
    Param(p::Pan) = 0.25f;
    EXPECT_EQ(ed.Snap().find(','), std::string::npos);
    EXPECT_NE(ed.Snap().find(" 0.25 "), std::string::npos);

    // Out of range clamps; not-a-number and infinities keep the parameter as it is.
    std::string text = SlotText(0);
    text = ReplaceAt(text, p::Pan, "500");
    text = ReplaceAt(text, p::Width, "nan");
    text = ReplaceAt(text, p::Fader, "-inf");
    text = ReplaceAt(text, p::InputTrim, "3.5");
    Param(p::Width) = 120;
    Param(p::Fader) = -4;
    Set("ab.2", text);
    ed.AbSelect(2);
    EXPECT_FLOAT_EQ(Param(p::Pan), 100);
    EXPECT_FLOAT_EQ(Param(p::Width), 120);
    EXPECT_FLOAT_EQ(Param(p::Fader), -4);
    EXPECT_FLOAT_EQ(Param(p::InputTrim), 3.5f);

    // Fewer than 233 numbers: nothing applied, the slot still switches and is overwritten.
    Set("ab.3", "1 2 3");
    ed.AbSelect(3);
    EXPECT_FLOAT_EQ(Param(p::InputTrim), 3.5f);
    EXPECT_EQ(Value("ab.cur"), "3");
    EXPECT_EQ(Value("ab.3"), ed.Snap());
}

TEST_F(UndoTest, PasteKeepsExpertMode) {
    ed.AbPaste();  // empty buffer
    EXPECT_TRUE(host.log().empty());

    Param(p::ExpertMode) = 1;
    std::string clip = SlotText(0);
    clip = ReplaceAt(clip, p::ExpertMode, "0");  // Expert Mode 0 in the buffer
    Set("ab.clip", clip);
    Param(p::Pan) = 40;
    ed.AbPaste();
    EXPECT_FLOAT_EQ(Param(p::ExpertMode), 1);
    EXPECT_FLOAT_EQ(Param(p::Pan), 0);
    EXPECT_EQ(Value("ab.0"), ed.Snap());
    EXPECT_EQ(Undos(), 1u);
}

TEST_F(UndoTest, EachInstanceKeepsItsOwnHistory) {
    test::FakeInstance other;
    Edit(p::Pan, 5);
    ed.ShowInstance(&other);
    Edit(p::Pan, -5);
    Edit(p::Width, 10);
    EXPECT_EQ(ed.histories[&other].undo.size(), 2u);
    ed.ShowInstance(host.Self());
    EXPECT_EQ(Undos(), 1u);
    ed.HistGo(false);
    EXPECT_FLOAT_EQ(Param(p::Pan), 0);
    EXPECT_FLOAT_EQ(other.params[p::Pan], -5);
}

// A GROUP editor shows its mixer, where the strip view's tick does not run. A track it
// showed is removed and a new instance takes the same address: Undo there must not write
// the old track's values into it, whether or not a tick ran in between.
TEST_F(UndoTest, ANewInstanceAtAFreedAddressInheritsNoHistory) {
    for (const bool tickBetween : {false, true}) {
        Set("ui.mix.mode", "1");
        ed.Layout();
        ASSERT_TRUE(ed.mixerView);
        std::optional<test::FakeInstance> track;
        track.emplace();
        ed.ShowInstance(&*track);
        ASSERT_FALSE(ed.mixerView);
        Edit(p::Pan, 30);
        ASSERT_EQ(ed.histories[&*track].undo.size(), 1u);
        ed.ShowInstance(host.Self());
        ASSERT_TRUE(ed.mixerView);

        test::FakeInstance* old = &*track;
        track.reset();
        if (tickBetween) ed.Tick(0.1f);
        track.emplace();
        ASSERT_EQ(&*track, old);  // the same address
        track->params[p::Pan] = -12;
        ed.ShowInstance(&*track);
        ed.HistGo(false);
        EXPECT_FLOAT_EQ(track->params[p::Pan], -12) << tickBetween;
        EXPECT_EQ(track->Count('s'), 0) << tickBetween;
        ed.ShowInstance(host.Self());
        track.reset();
        Set("ui.mix.mode", "0");
        ed.Tick(0.1f);
    }
}
