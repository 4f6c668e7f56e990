// Host gestures that a drag opened and that lose what is shown before the release: each ends
// on the instance it began on while that still lives, and never on one that has gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/ui/InputRig.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::FakeInstance;
using chstrip::ui::test::GestureFault;
using chstrip::ui::test::InputRig;

namespace {

int Ends(const FakeInstance& i) { return i.Count('e'); }

// A mixer hit alone in the mixer's list, as a draw would leave it (logical pixels).
void OnlyMixerHit(Editor& ed, MixEditor::Kind kind, int a) {
    ed.mixer.hits.clear();
    MixEditor::HitRec h;
    h.kind = kind;
    h.x = 0;
    h.y = 300;
    h.w = 40;
    h.h = 300;
    h.a = a;
    ed.mixer.hits.push_back(h);
}

}  // namespace

// A track opened from a group's mixer keeps the bus as shownBus; the bus leaving must not
// leave the track's knob gesture open, whichever event comes next.
TEST(GestureDrop, AStripShownFromABusThatLeavesGetsItsGestureEnded) {
    for (const char* next : {"drag", "release", "press"}) {
        InputRig r;
        FakeInstance track;
        auto bus = std::make_unique<FakeInstance>();
        bus->values["ui.mix.mode"] = "1";
        r.ed.ShowBus(bus.get());
        ASSERT_TRUE(r.ed.mixerView);
        r.ed.ShowInstance(&track);
        ASSERT_EQ(r.ed.shownBus, bus.get());
        r.Add(Editor::kKnob, p::CompThreshold, 0, Rect{300, 300, 60, 80});
        r.Down(320, 340);
        r.Move(320, 320);
        ASSERT_EQ(track.Count('b', p::CompThreshold), 1) << next;
        bus.reset();
        if (next == std::string("drag"))
            r.Move(320, 300);
        else if (next == std::string("press"))
            r.Down(320, 340, 3);
        r.Up(320, 300);
        EXPECT_EQ(GestureFault(track.log), "") << next;
        EXPECT_EQ(GestureFault(r.host.log()), "") << next;
    }
}

// The mixer of a shown bus: its fader gesture went to the bus. When the bus leaves (seen by
// the next event or by a tick), nothing is ended on it, and nothing on the own instance,
// which never had a gesture open, although the own GROUP editor stays in its mixer.
TEST(GestureDrop, AMixerGestureOnABusThatLeavesEndsNowhereElse) {
    for (const bool tick : {false, true}) {
        InputRig r;
        r.host.values()["ui.mix.mode"] = "1";
        FakeInstance bus;
        bus.values["ui.mix.mode"] = "1";
        r.ed.ShowBus(&bus);
        ASSERT_TRUE(r.ed.mixerView);
        OnlyMixerHit(r.ed, MixEditor::HostFader, 3);
        r.Down(10, 250);  // window y 350
        r.Move(10, 230);
        ASSERT_EQ(bus.Count('b', p::Fader), 1) << tick;
        ASSERT_GE(bus.Count('s', p::Fader), 1) << tick;
        bus.Unregister();  // as its destructor does
        const size_t busLog = bus.log.size();
        if (tick) r.ed.Tick(0.05f);
        ASSERT_TRUE(r.ed.mixerView) << tick;
        OnlyMixerHit(r.ed, MixEditor::HostFader, 3);
        r.Move(10, 200);
        r.Up(10, 200);
        EXPECT_EQ(bus.log.size(), busLog) << tick;
        EXPECT_EQ(r.host.log().size(), 0u) << tick;
        EXPECT_EQ(r.ed.mixer.dragIndex, -1) << tick;
    }
}

// While the left button drags the own bus fader in the mixer, a right press starts a new
// press (on a strip fader, which opens no gesture): the fader's gesture ends there.
TEST(GestureDrop, APressDuringAMixerDragEndsTheDragsGesture) {
    InputRig r;
    r.host.values()["ui.mix.mode"] = "1";
    r.ed.Layout();
    ASSERT_TRUE(r.ed.mixerView);
    OnlyMixerHit(r.ed, MixEditor::HostFader, 3);
    MixEditor::HitRec strip = r.ed.mixer.hits[0];
    strip.kind = MixEditor::StripFader;
    strip.x = 100;
    strip.a = 0;
    r.ed.mixer.hits.push_back(strip);
    r.Down(10, 250);
    r.Move(10, 230);
    r.Down(110, 250, 3);
    r.Move(10, 200);
    r.Up(110, 250, 3);
    r.Up(10, 200);
    EXPECT_EQ(GestureFault(r.host.log()), "");
    EXPECT_EQ(r.host.self.Count('b', p::Fader), 1);
}

// The gesture ends on the instance it began on, even when what is shown changed meanwhile
// (a tick forgot the shown track's bus and the editor went back to its own strip).
TEST(GestureDrop, EndGoesToTheInstanceTheGestureBeganOn) {
    InputRig r;
    FakeInstance track;
    r.ed.ShowInstance(&track);
    r.ed.BeginE(p::Pan);
    r.ed.ShowInstance(r.host.Self());
    r.ed.EndE(p::Pan);
    EXPECT_EQ(track.Count('e', p::Pan), 1);
    EXPECT_EQ(Ends(r.host.self), 0);
    EXPECT_EQ(GestureFault(track.log), "");
}
