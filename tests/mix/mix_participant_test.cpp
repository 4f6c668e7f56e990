#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mix_support.h"
#include "plugin/mix/MixOps.h"

using namespace chstrip::mix;
namespace p = chstrip::p;
using mixtest::BlockScope;
using mixtest::Exchange;
using mixtest::FakeNow;
using mixtest::Peer;

namespace {

struct MixFixture : ::testing::Test {
    BlockScope scope;
    Block& b = *scope.block;
};

}  // namespace

TEST_F(MixFixture, StripClaimsPublishesAndGivesBack) {
    int slot = -1;
    {
        Peer a(&b);
        a.inst.params[p::Fader].store(-6.0f);
        a.inst.params[p::Pan].store(-250.0f);
        a.inst.params[p::Console].store(2.0f);
        a.mix.Tick(0.05f, a.inst, "Vocal", 0x123456);
        slot = a.mix.Slot();
        ASSERT_GE(slot, 0);
        StripSlot& r = b.strips[slot];
        EXPECT_EQ(r.used.load(), 1);
        EXPECT_EQ(r.fader.load(), -6.0f);
        EXPECT_EQ(r.pan.load(), -1.0f);
        EXPECT_EQ(r.console.load(), 2.0f);
        EXPECT_EQ(r.homeConsole.load(), -1.0f);
        EXPECT_EQ(r.colour.load(), 0x123456);
        EXPECT_EQ(r.name.Load(), "Vocal");
        EXPECT_EQ(r.heartbeat.load(), FakeNow().load());
        EXPECT_EQ(r.group.load(), 0);
    }
    EXPECT_EQ(b.strips[slot].used.load(), 0);
}

TEST_F(MixFixture, ReclaimedRecordIsNotTouchedByItsFormerOwner) {
    Peer a(&b);
    a.Tick();
    const int slot = a.mix.Slot();
    FakeNow().fetch_add(16000);  // a stalls; its record becomes free
    {
        Peer c(&b);
        c.Tick();
        ASSERT_EQ(c.mix.Slot(), slot);
        a.inst.params[p::Fader].store(-20.0f);
        a.Tick();  // notices the loss and claims another record
        EXPECT_NE(a.mix.Slot(), slot);
        EXPECT_EQ(b.strips[slot].fader.load(), 0.0f);
    }
    EXPECT_EQ(b.strips[a.mix.Slot()].used.load(), 1);
}

TEST_F(MixFixture, CommandsPushedBeforeTheClaimAreNotApplied) {
    b.strips[0].cmds.Push(cmd::Fader, -30.0f);
    Peer a(&b);
    a.Tick();
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Fader), 0.0f);
}

TEST_F(MixFixture, StripCommandsAreClampedAndApplied) {
    Peer a(&b);
    a.Tick();
    const int s = a.mix.Slot();
    struct {
        int cmd;
        float value;
        int param;
        float expect;
    } cases[] = {
        {cmd::Fader, -90.0f, p::Fader, -60.0f},
        {cmd::Mute, 1.0f, p::Mute, 1.0f},
        {cmd::Solo, 1.0f, p::Solo, 1.0f},
        {cmd::SatDrive, 50.0f, p::SatDrive, 36.0f},
        {cmd::Console, 3.0f, p::Console, 3.0f},
        {cmd::SatOn, 1.0f, p::SatOn, 1.0f},
        {cmd::Bypass, 1.0f, p::StripBypass, 1.0f},
        {cmd::InputTrim, -3.5f, p::InputTrim, -3.5f},
        {cmd::ConsoleSat, 150.0f, p::ConsoleSaturation, 100.0f},
        {cmd::Fader, NAN, p::Fader, -60.0f},  // garbage is ignored
        {7, 5.0f, p::Fader, -60.0f},
    };
    for (auto& c : cases) {
        b.strips[s].cmds.Push(c.cmd, c.value);
        Exchange(a);
        EXPECT_EQ(a.inst.Param(c.param), c.expect) << c.cmd;
    }
    // The view's push shows the value in the record at once, and the exchange that applies it
    // does not put the value from before back for a round (a mixer's fader would jump back).
    EXPECT_TRUE(PushStripCommand(&b, s, cmd::Fader, 4.0f));
    EXPECT_TRUE(PushStripCommand(&b, s, cmd::Mute, 0.0f));
    EXPECT_EQ(b.strips[s].fader.load(), 4.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Fader), 4.0f);
    EXPECT_EQ(b.strips[s].fader.load(), 4.0f);
    EXPECT_EQ(b.strips[s].mute.load(), 0.0f);
    EXPECT_FALSE(PushStripCommand(&b, s, 7, 1.0f));
    EXPECT_FALSE(PushStripCommand(&b, s + 1, cmd::Fader, 1.0f));
}

TEST_F(MixFixture, ConsoleMemory) {
    Peer a(&b);
    a.inst.params[p::Console].store(1.0f);
    a.Tick();
    const int s = a.mix.Slot();
    PushStripCommand(&b, s, cmd::ConsoleSet, 3.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Console), 3.0f);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "1,3");
    Exchange(a);
    EXPECT_EQ(b.strips[s].homeConsole.load(), 1.0f);

    PushStripCommand(&b, s, cmd::ConsoleHome, 0.0f);
    EXPECT_EQ(b.strips[s].console.load(), 1.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Console), 1.0f);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "");

    // Out of range: the top model.
    PushStripCommand(&b, s, cmd::ConsoleSet, 9.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Console), 4.0f);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "1,4");

    // A change by hand during the hold is not taken for one; after it, it is.
    a.inst.params[p::Console].store(2.0f);
    for (int i = 0; i < 20; ++i) Exchange(a);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "1,4");
    Exchange(a);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "");
    EXPECT_EQ(b.strips[s].homeConsole.load(), -1.0f);

    // Setting the model it would go back to clears the memory.
    PushStripCommand(&b, s, cmd::ConsoleSet, 0.0f);
    Exchange(a);
    PushStripCommand(&b, s, cmd::ConsoleSet, 2.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Get("ui.mix.home"), "");
    EXPECT_EQ(a.inst.Param(p::Console), 2.0f);

    // A memory text that is not two numbers is no memory.
    a.inst.values["ui.mix.home"] = "x,2";
    PushStripCommand(&b, s, cmd::ConsoleHome, 0.0f);
    Exchange(a);
    EXPECT_EQ(a.inst.Param(p::Console), 2.0f);
}

TEST_F(MixFixture, ModeTextAndMixValues) {
    Peer a(&b);
    a.inst.values["ui.mix.mode"] = "5";
    a.inst.values["ui.mix.nl"] = "abc";
    a.inst.values["ui.mix.xt"] = "-20";
    a.inst.values["ui.mix.sum"] = "0";
    a.Tick();
    EXPECT_EQ(a.mix.mode.load(), 2);
    EXPECT_TRUE(a.mix.link.master.load());
    EXPECT_GE(a.mix.link.busSlot.load(), 0);
    EXPECT_EQ(a.mix.nonlinear.load(), 0.0f);
    EXPECT_EQ(a.mix.crosstalk.load(), -40.0f);
    EXPECT_EQ(a.mix.summing.load(), 0.0f);
    EXPECT_EQ(b.masterCrosstalk.load(), -40.0f);
    EXPECT_EQ(b.masterSum.load(), 0.0f);

    a.inst.values["ui.mix.mode"] = "-3";
    a.inst.values["ui.mix.nl"] = "";
    Exchange(a);
    EXPECT_EQ(a.mix.mode.load(), 0);
    EXPECT_EQ(a.mix.nonlinear.load(), 50.0f);
    EXPECT_EQ(a.mix.link.busSlot.load(), -1);
    EXPECT_EQ(b.MasterBus(), -1);
    EXPECT_GE(a.mix.Slot(), 0);
}

TEST_F(MixFixture, GroupBusFollowsTheMastersSumming) {
    Peer g(&b);
    g.SetMode(1);
    g.inst.values["ui.mix.nl"] = "10";
    g.inst.values["ui.mix.xt"] = "-90";
    g.inst.values["ui.mix.sum"] = "0";
    g.Tick();
    EXPECT_EQ(g.mix.nonlinear.load(), 50.0f);
    EXPECT_EQ(g.mix.crosstalk.load(), -70.0f);
    EXPECT_EQ(g.mix.summing.load(), 1.0f);

    Peer m(&b);
    m.SetMode(2);
    m.inst.values["ui.mix.nl"] = "80";
    m.inst.values["ui.mix.xt"] = "-55";
    m.inst.values["ui.mix.sum"] = "0";
    Exchange(m, g);
    EXPECT_EQ(g.mix.nonlinear.load(), 80.0f);
    EXPECT_EQ(g.mix.crosstalk.load(), -55.0f);
    EXPECT_EQ(g.mix.summing.load(), 0.0f);
    EXPECT_EQ(b.buses[g.mix.link.busSlot.load()].nonlinear.load(), 80.0f);
}

TEST_F(MixFixture, GroupBindingFollowsRenamesAndRecolours) {
    Peer a(&b), c(&b), bus(&b);
    a.inst.values["ui.mix.group"] = "Drums";
    a.Tick();
    const int gi = b.FindGroup("Drums");
    ASSERT_GE(gi, 0);
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), gi + 1);
    EXPECT_EQ(b.groups[gi].colour.load(), PaletteColour(0));
    EXPECT_EQ(a.inst.Get("ui.mix.gcol"), "d9534f");

    // Joining with its own colour: takes the group's.
    c.inst.values["ui.mix.group"] = "Drums";
    c.inst.values["ui.mix.gcol"] = "00ff00";
    bus.SetMode(1);
    bus.inst.values["ui.mix.bus"] = "Drums";
    Exchange(a, c, bus);
    EXPECT_EQ(c.inst.Get("ui.mix.gcol"), "d9534f");
    EXPECT_EQ(b.Groups().size(), 1u);
    EXPECT_EQ(bus.mix.link.groupIndex, gi);
    EXPECT_EQ(b.buses[bus.mix.link.busSlot.load()].group.load(), gi + 1);

    // The route menu renames and recolours; everyone follows.
    ASSERT_TRUE(RenameGroup(&b, gi, "Kit"));
    Exchange(a, c, bus);
    EXPECT_EQ(a.inst.Get("ui.mix.group"), "Kit");
    EXPECT_EQ(c.inst.Get("ui.mix.group"), "Kit");
    EXPECT_EQ(bus.inst.Get("ui.mix.bus"), "Kit");
    Exchange(bus);  // the record's name follows from the value
    EXPECT_EQ(b.buses[bus.mix.link.busSlot.load()].name.Load(), "Kit");
    ASSERT_TRUE(RecolourGroup(&b, gi, 0x3498db));
    Exchange(a, c, bus);
    EXPECT_EQ(a.inst.Get("ui.mix.gcol"), "3498db");
    EXPECT_EQ(bus.inst.Get("ui.mix.bcol"), "3498db");

    // An instance's own colour change recolours the group.
    const int gen = b.groupGeneration.load();
    a.inst.values["ui.mix.gcol"] = "abcdef";
    Exchange(a, c);
    EXPECT_EQ(b.groups[gi].colour.load(), 0xabcdefu);
    EXPECT_GT(b.groupGeneration.load(), gen);
    EXPECT_EQ(c.inst.Get("ui.mix.gcol"), "abcdef");

    // Leaving the group.
    a.inst.values["ui.mix.group"] = "";
    Exchange(a);
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), 0);
}

TEST_F(MixFixture, SameNewGroupNameInOneExchangeGivesOneRecord) {
    Peer a(&b), c(&b);
    a.inst.values["ui.mix.group"] = "Bass";
    c.inst.values["ui.mix.group"] = "Bass";
    Exchange(a, c);
    EXPECT_EQ(b.Groups().size(), 1u);
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), b.strips[c.mix.Slot()].group.load());
}

TEST_F(MixFixture, FullGroupTableBindsNothingAndRetries) {
    for (int i = 0; i < kGroups; ++i) ASSERT_EQ(CreateGroup(&b, "g" + std::to_string(i), false, 0), i);
    EXPECT_EQ(CreateGroup(&b, "extra", false, 0), -1);
    Peer a(&b);
    a.inst.values["ui.mix.group"] = "extra";
    a.Tick();
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), 0);
    // Clean-up frees the unreferenced groups; the strip binds next exchange.
    EXPECT_EQ(CleanUpGroups(&b), kGroups);
    Exchange(a);
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), b.FindGroup("extra") + 1);
    EXPECT_EQ(CleanUpGroups(&b), 0);
}

TEST_F(MixFixture, CreateGroupColours) {
    EXPECT_EQ(CreateGroup(&b, "A", false, 0), 0);
    EXPECT_EQ(CreateGroup(&b, "B", true, 0x010203), 1);
    EXPECT_EQ(CreateGroup(&b, "C", false, 0), 2);
    EXPECT_EQ(CreateGroup(&b, "A", true, 0xffffff), 0);  // an existing group keeps its colour
    EXPECT_EQ(b.groups[0].colour.load(), PaletteColour(0));
    EXPECT_EQ(b.groups[1].colour.load(), 0x010203u);
    EXPECT_EQ(b.groups[2].colour.load(), PaletteColour(2));
    EXPECT_EQ(b.groupGeneration.load(), 3);
    EXPECT_FALSE(RenameGroup(&b, 5, "x"));
    EXPECT_FALSE(RecolourGroup(&b, 32, 1));
}

TEST_F(MixFixture, CleanUpKeepsGroupsOfAliveRecords) {
    Peer a(&b), bus(&b);
    a.inst.values["ui.mix.group"] = "Keys";
    bus.SetMode(1);
    bus.inst.values["ui.mix.bus"] = "Gtr";
    Exchange(a, bus);
    CreateGroup(&b, "Orphan", false, 0);
    EXPECT_EQ(CleanUpGroups(&b), 1);
    EXPECT_GE(b.FindGroup("Keys"), 0);
    EXPECT_GE(b.FindGroup("Gtr"), 0);
    EXPECT_EQ(b.FindGroup("Orphan"), -1);
    // Once the strip is silent for 4 s its group goes too.
    FakeNow().fetch_add(4000);
    Exchange(bus);
    EXPECT_EQ(CleanUpGroups(&b), 1);
    EXPECT_EQ(b.FindGroup("Keys"), -1);
}

// Group records go when no live strip or bus names them any more, with no mixer view open: a
// strip renamed again and again holds one record, a group left by its last member goes at once.
TEST_F(MixFixture, ARecordNobodyNamesGoesWithoutAnEditor) {
    Peer a(&b), c(&b);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        // Every third name longer than a record holds.
        const std::string name = "Group " + std::to_string(i) + (i % 3 == 0 ? std::string(40, '.') : "");
        a.inst.values["ui.mix.group"] = name;
        Exchange(a);
        const int g = b.FindGroup(FitName(name));
        ASSERT_GE(g, 0);
        EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), g + 1);
        EXPECT_EQ(b.Groups().size(), 1u);
    }
    // A group with another member stays when one leaves, and goes with the last.
    a.inst.values["ui.mix.group"] = "Kit";
    c.inst.values["ui.mix.group"] = "Kit";
    Exchange(a, c);
    a.inst.values["ui.mix.group"] = "";
    Exchange(a, c);
    EXPECT_GE(b.FindGroup("Kit"), 0);
    c.inst.values["ui.mix.group"] = "Snare";
    Exchange(a, c);
    EXPECT_EQ(b.FindGroup("Kit"), -1);
    EXPECT_EQ(b.Groups().size(), 1u);
    // A strip that goes, a group bus that becomes a strip: their groups go with them.
    {
        Peer d(&b);
        d.inst.values["ui.mix.group"] = "Solo";
        Exchange(d);
        EXPECT_GE(b.FindGroup("Solo"), 0);
    }
    EXPECT_EQ(b.FindGroup("Solo"), -1);
    Peer bus(&b);
    bus.SetMode(1);
    bus.inst.values["ui.mix.bus"] = "Horns";
    Exchange(bus);
    EXPECT_GE(b.FindGroup("Horns"), 0);
    bus.SetMode(0);
    Exchange(bus);
    EXPECT_EQ(b.FindGroup("Horns"), -1);
    EXPECT_EQ(b.Groups().size(), 1u);  // Snare
}

// Records that nobody names without having left them (a group made for a strip that never
// bound it, the group of a strip that stopped processing) are swept once nothing has named them
// for 4 s. A strip that wakes up after its group went makes it anew by its name: it never takes
// the group that came to the same record meanwhile.
TEST_F(MixFixture, RecordsUnnamedFor4sAreSweptAndASleeperKeepsItsName) {
    Peer a(&b), e(&b);
    a.inst.values["ui.mix.group"] = "Quiet";
    Exchange(a, e);
    const int quiet = b.FindGroup("Quiet");
    ASSERT_GE(quiet, 0);
    ASSERT_GE(CreateGroup(&b, "Made", false, 0), 0);
    // a stops processing; e plays on. Nothing goes within the first 4 s; the made group goes
    // after 4 s unnamed; Quiet is named by a for 4 s more (a is alive until then), then goes 4 s
    // after that.
    for (int k = 0; k < 70; ++k) Exchange(e);
    EXPECT_GE(b.FindGroup("Made"), 0);
    EXPECT_GE(b.FindGroup("Quiet"), 0);
    for (int k = 0; k < 40; ++k) Exchange(e);
    EXPECT_EQ(b.FindGroup("Made"), -1);
    EXPECT_GE(b.FindGroup("Quiet"), 0);
    for (int k = 0; k < 90; ++k) Exchange(e);
    EXPECT_EQ(b.FindGroup("Quiet"), -1);
    // Another group takes the record that was Quiet's; a wakes up and keeps its own name.
    e.inst.values["ui.mix.group"] = "Other";
    Exchange(e);
    ASSERT_EQ(b.FindGroup("Other"), quiet);
    Exchange(a);
    EXPECT_EQ(a.inst.Get("ui.mix.group"), "Quiet");
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), b.FindGroup("Quiet") + 1);
    EXPECT_EQ(b.strips[e.mix.Slot()].group.load(), quiet + 1);
}

TEST_F(MixFixture, BusCommands) {
    Peer m(&b);
    m.SetMode(2);
    m.Tick();
    const int s = m.mix.link.busSlot.load();
    ASSERT_GE(s, 0);
    struct {
        int cmd;
        float v;
    } cmds[] = {{cmd::Fader, 25.0f},     {cmd::Mute, 0.7f},   {cmd::BusNonlinear, 123.456f},
                {cmd::BusSumming, 0.2f}, {cmd::Bypass, 0.9f}, {2, 1.0f}};
    for (auto& c : cmds) b.buses[s].cmds.Push(c.cmd, c.v);
    Exchange(m);
    EXPECT_EQ(m.inst.Param(p::Fader), 10.0f);
    EXPECT_EQ(m.inst.Param(p::Mute), 1.0f);
    EXPECT_EQ(m.inst.Param(p::StripBypass), 1.0f);
    EXPECT_EQ(m.inst.Get("ui.mix.nl"), "100.00");
    EXPECT_EQ(m.inst.Get("ui.mix.sum"), "0");
    EXPECT_TRUE(PushBusCommand(&b, s, cmd::BusNonlinear, 33.333f));
    EXPECT_TRUE(PushBusCommand(&b, s, cmd::Fader, -6.0f));
    EXPECT_FLOAT_EQ(b.buses[s].nonlinear.load(), 33.333f);
    Exchange(m);
    EXPECT_EQ(m.inst.Get("ui.mix.nl"), "33.33");
    EXPECT_EQ(m.inst.Param(p::Fader), -6.0f);
    EXPECT_EQ(b.buses[s].fader.load(), -6.0f);
    EXPECT_FALSE(PushBusCommand(&b, s, 2, 1.0f));
}

TEST_F(MixFixture, OlderMasterStaysAndHandOverMovesIt) {
    Peer m1(&b), m2(&b);
    m1.SetMode(2);
    m1.Tick();
    m2.SetMode(2);
    m2.Tick();
    EXPECT_EQ(m2.mix.mode.load(), 0);
    EXPECT_EQ(m2.inst.Get("ui.mix.mode"), "0");
    EXPECT_EQ(m2.mix.link.busSlot.load(), -1);
    EXPECT_EQ(b.MasterBus(), m1.mix.link.busSlot.load());

    // Moving the master onto m2 from the mixer view.
    Exchange(m1, m2);
    MoveMasterHere(m2.mix);
    EXPECT_NE(m2.mix.masterWaitUntil.load(), 0);
    Exchange(m1, m2);  // m1 applies command 7
    EXPECT_EQ(m1.inst.Get("ui.mix.mode"), "0");
    EXPECT_EQ(m2.mix.mode.load(), 0);
    Exchange(m1, m2);  // m1 gives the record back; m2 sees no master
    EXPECT_EQ(m2.inst.Get("ui.mix.mode"), "2");
    EXPECT_EQ(m2.mix.masterWaitUntil.load(), 0);
    Exchange(m1, m2);
    EXPECT_EQ(b.MasterBus(), m2.mix.link.busSlot.load());
    EXPECT_GE(m1.mix.Slot(), 0);

    // On the master itself it pushes nothing.
    const int own = m2.mix.link.busSlot.load();
    const int head = b.buses[own].cmds.head.load();
    MoveMasterHere(m2.mix);
    EXPECT_EQ(b.buses[own].cmds.head.load(), head);
    for (int i = 0; i < 41; ++i) Exchange(m1, m2);
    EXPECT_EQ(m2.inst.Get("ui.mix.mode"), "2");

    // A wait with no master leaving lapses after 2 s.
    Peer m3(&b);
    MoveMasterHere(m3.mix);
    EXPECT_EQ(b.buses[own].cmds.head.load(), head + 1);
    for (int i = 0; i < 41; ++i) Exchange(m3);  // m2 has stalled but is still alive
    EXPECT_EQ(m3.mix.masterWaitUntil.load(), 0);
    EXPECT_EQ(m3.inst.Get("ui.mix.mode"), "");
}

TEST_F(MixFixture, BypassPropagation) {
    Peer m(&b), g1(&b), g2(&b), s1(&b), s2(&b), loose(&b);
    m.SetMode(2);
    g1.SetMode(1);
    g1.inst.values["ui.mix.bus"] = "One";
    g2.SetMode(1);
    g2.inst.values["ui.mix.bus"] = "Two";
    s1.inst.values["ui.mix.group"] = "One";
    s2.inst.values["ui.mix.group"] = "Two";
    auto all = [&] { Exchange(m, g1, g2, s1, s2, loose); };
    // Already bypassed when it becomes a bus: no propagation at the first exchange.
    g2.inst.params[p::StripBypass].store(1.0f);
    all();
    all();
    EXPECT_EQ(s2.inst.Param(p::StripBypass), 0.0f);
    g2.inst.params[p::StripBypass].store(0.0f);
    all();
    all();

    g1.inst.params[p::StripBypass].store(1.0f);
    all();
    all();
    EXPECT_EQ(s1.inst.Param(p::StripBypass), 1.0f);
    EXPECT_EQ(s2.inst.Param(p::StripBypass), 0.0f);
    EXPECT_EQ(loose.inst.Param(p::StripBypass), 0.0f);
    EXPECT_EQ(m.inst.Param(p::StripBypass), 0.0f);

    m.inst.params[p::StripBypass].store(1.0f);
    all();
    all();
    for (Peer* x : {&g1, &g2, &s1, &s2, &loose}) EXPECT_EQ(x->inst.Param(p::StripBypass), 1.0f);
    m.inst.params[p::StripBypass].store(0.0f);
    for (int i = 0; i < 3; ++i) all();
    for (Peer* x : {&g1, &g2, &s1, &s2, &loose}) EXPECT_EQ(x->inst.Param(p::StripBypass), 0.0f);
}

TEST_F(MixFixture, ViewSettersStoreValuesAndParticipant) {
    Peer a(&b);
    SetMode(a.inst, a.mix, 7);
    EXPECT_EQ(a.inst.Get("ui.mix.mode"), "2");
    EXPECT_EQ(a.mix.mode.load(), 2);
    SetMode(a.inst, a.mix, -1);
    EXPECT_EQ(a.inst.Get("ui.mix.mode"), "0");

    SetMixParam(a.inst, a.mix, 1, 12.345f);
    EXPECT_EQ(a.inst.Get("ui.mix.nl"), "12.35");
    EXPECT_FLOAT_EQ(a.mix.nonlinear.load(), 12.35f);
    EXPECT_EQ(a.mix.crosstalk.load(), -70.0f);
    EXPECT_EQ(a.mix.summing.load(), 1.0f);
    SetMixParam(a.inst, a.mix, 2, -80.0f);
    EXPECT_EQ(a.inst.Get("ui.mix.xt"), "-80.00");
    EXPECT_EQ(a.mix.crosstalk.load(), -80.0f);
    SetMixParam(a.inst, a.mix, 0, 0.2f);
    EXPECT_EQ(a.inst.Get("ui.mix.sum"), "0");
    EXPECT_EQ(a.mix.summing.load(), 0.0f);
    SetMixParam(a.inst, a.mix, 3, -99.0f);
    EXPECT_EQ(a.inst.Param(p::Fader), -60.0f);
    SetMixParam(a.inst, a.mix, 4, 0.6f);
    EXPECT_EQ(a.inst.Param(p::Mute), 1.0f);
    SetMixParam(a.inst, a.mix, 5, 0.4f);
    EXPECT_EQ(a.inst.Param(p::StripBypass), 0.0f);
}

TEST_F(MixFixture, RoutingCheckTimers) {
    Peer g(&b), s1(&b), s2(&b);
    g.SetMode(1);
    g.inst.values["ui.mix.bus"] = "Vox";
    s1.inst.values["ui.mix.group"] = "Vox";
    s2.inst.values["ui.mix.group"] = "Vox";
    Exchange(g, s1, s2);
    const int bus = g.mix.link.busSlot.load();
    const int a = s1.mix.Slot(), c = s2.mix.Slot();
    b.buses[bus].inLevelDb.store(-60.0f);
    b.strips[a].rmsDb.store(-20.0f);  // loud and not arriving
    b.strips[c].rmsDb.store(-70.0f);  // too quiet to judge
    auto checks = [&](int n) {
        for (int i = 0; i < n; ++i) g.mix.link.Check(0.05f);
    };
    checks(30);  // 1.5 s: not yet
    EXPECT_EQ(b.strips[a].unrouted.load(), 0);
    checks(1);
    EXPECT_EQ(b.strips[a].unrouted.load(), 1);
    EXPECT_EQ(g.mix.link.unroutedStrips, std::vector<int>{a});
    // Quiet passages keep the flag; the bus input within 24 dB clears it.
    b.strips[a].rmsDb.store(-80.0f);
    checks(100);
    EXPECT_EQ(b.strips[a].unrouted.load(), 1);
    b.strips[a].rmsDb.store(-30.0f);
    checks(1);
    EXPECT_EQ(b.strips[a].unrouted.load(), 1);
    b.buses[bus].inLevelDb.store(-54.0f);
    checks(1);
    EXPECT_EQ(b.strips[a].unrouted.load(), 0);
    EXPECT_TRUE(g.mix.link.unroutedStrips.empty());
    EXPECT_EQ(b.strips[c].unrouted.load(), 0);

    // The master judges group buses and ungrouped strips; a strip that joins
    // another group has its flag cleared by its owner.
    Peer m(&b), loose(&b);
    m.SetMode(2);
    Exchange(m, loose);
    const int mb = m.mix.link.busSlot.load();
    b.buses[mb].inLevelDb.store(-90.0f);
    b.buses[bus].outRmsDb.store(-10.0f);
    b.strips[loose.mix.Slot()].rmsDb.store(-10.0f);
    for (int i = 0; i < 40; ++i) m.mix.link.Check(0.5f);
    EXPECT_EQ(m.mix.link.unroutedBuses, std::vector<int>{bus});
    EXPECT_EQ(m.mix.link.unroutedStrips, std::vector<int>{loose.mix.Slot()});
    loose.inst.values["ui.mix.group"] = "Vox";
    Exchange(loose);
    EXPECT_EQ(b.strips[loose.mix.Slot()].unrouted.load(), 0);
}

TEST_F(MixFixture, NoBlockMeansNoRecords) {
    mixtest::FakeInstance inst;
    StripMix mix(nullptr);
    mix.Tick(0.05f, inst, "", 0);
    EXPECT_EQ(mix.Slot(), -1);
    inst.values["ui.mix.mode"] = "2";
    mix.Tick(0.05f, inst, "", 0);
    EXPECT_EQ(mix.mode.load(), 2);
    float l[4] = {1, 1, 1, 1}, r[4] = {1, 1, 1, 1};
    mix.Prepare(48000);
    mix.ProcessBus(l, r, 4, 0, 0.0f, 0.0f, 0.0f);
    mix.PublishStrip(l, r, 4, 0);
    EXPECT_TRUE(std::isfinite(l[0]));
}

// The four accessors of the plug-in reach the same behaviour.
TEST_F(MixFixture, FunctionAccessors) {
    mixtest::FakeInstance inst;
    StripMix mix(&b);
    inst.values["ui.mix.mode"] = "1";
    mix.Tick(
        0.05f, [&](int i) { return inst.Param(i); }, [&](int i, float v) { inst.SetParam(i, v); },
        [&](const char* k, const char* d) { return inst.Value(k, d); },
        [&](const char* k, const std::string& v) { inst.SetValue(k, v); }, "", 0);
    EXPECT_EQ(mix.mode.load(), 1);
    EXPECT_GE(mix.link.busSlot.load(), 0);
    EXPECT_EQ(b.buses[mix.link.busSlot.load()].kind.load(), 1);
}

TEST_F(MixFixture, OverlongGroupNameIsCutAndBoundOnce) {
    Peer a(&b), c(&b);
    a.inst.values["ui.mix.group"] = std::string(50, 'L');
    c.inst.values["ui.mix.group"] = std::string(39, 'L');
    Exchange(a, c);
    const int gen = b.groupGeneration.load();
    Exchange(a, c);
    Exchange(a, c);
    EXPECT_EQ(b.Groups(), std::vector<int>{0});
    EXPECT_EQ(b.GroupName(0), std::string(39, 'L'));
    EXPECT_EQ(b.groupGeneration.load(), gen);
    EXPECT_EQ(b.strips[a.mix.Slot()].group.load(), 1);
    EXPECT_EQ(b.strips[c.mix.Slot()].group.load(), 1);
}
