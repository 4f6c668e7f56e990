// The mixer view's model and input on a private block, and the editor's
// adapter that the view reaches its instance through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "plugin/mix/MixDsp.h"
#include "plugin/mix/MixOps.h"
#include "tests/mix/mix_support.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/FakeMixHost.h"

using namespace chstrip;
using namespace chstrip::ui;
using mixtest::BlockScope;
using mixtest::FakeNow;

namespace {

// The view's way out, recorded.
struct ViewHost : test::QuietMixHost {
    float params[6] = {1, 50, -70, 0, 0, 0};
    std::vector<std::pair<char, int>> gestures;
    std::vector<int> modes;

    float Param(int k) override { return k >= 0 && k < 6 ? params[k] : 0.0f; }
    void BeginEdit(int k) override { gestures.push_back({'b', k}); }
    void SetParam(int k, float v) override {
        if (k >= 0 && k < 6) params[k] = v;
        gestures.push_back({'s', k});
    }
    void EndEdit(int k) override { gestures.push_back({'e', k}); }
    void SetMode(int m) override { modes.push_back(m); }
};

struct MixerModel : ::testing::Test {
    BlockScope scope;
    mix::Block& b = *scope.block;
    ViewHost host;
    MixEditor view{&host};

    MixerModel() { view.block = &b; }

    // A live strip record with the given field values.
    int Strip(int i, float fader = 0.0f, int group = 0) {
        mix::StripSlot& s = b.strips[i];
        s.used.store(1);
        s.heartbeat.store(FakeNow().load());
        s.fader.store(fader);
        s.group.store(group);
        s.satDrive.store(6.0f);
        return i;
    }
    // One hit alone in the list, as a draw would leave it.
    void Only(MixEditor::Kind kind, float h, int a, int bField = 0) {
        view.hits.clear();
        MixEditor::HitRec r;
        r.kind = kind;
        r.x = 0;
        r.y = 0;
        r.w = 40;
        r.h = h;
        r.a = a;
        r.b = bField;
        view.hits.push_back(r);
    }
    // The last command pushed that sets a value (a drag's gesture commands bracket them).
    static std::pair<int, float> Last(const mix::CmdRing& ring) {
        for (int k = ring.head.load(); k > 0 && ring.head.load() - k < mix::kCmdEntries; --k) {
            const mix::CmdEntry& e = ring.entries[(k - 1) % mix::kCmdEntries];
            const int c = e.cmd.load();
            if (c != mix::cmd::GestureBegin && c != mix::cmd::GestureEnd) return {c, e.value.load()};
        }
        return {-1, 0.0f};
    }
    // Every command in the ring, oldest first.
    static std::vector<std::pair<int, float>> All(const mix::CmdRing& ring) {
        std::vector<std::pair<int, float>> out;
        const int head = ring.head.load();
        for (int k = std::max(0, head - mix::kCmdEntries); k < head; ++k) {
            const mix::CmdEntry& e = ring.entries[k % mix::kCmdEntries];
            out.push_back({e.cmd.load(), e.value.load()});
        }
        return out;
    }
    // Press in the middle of the only hit, then move by dy up.
    void DragUp(float dy, bool fine) {
        const float y = view.hits.back().h / 2;
        view.OnMouseDown(10, y, false, fine);
        view.Drag(y - dy);
        view.Release();
    }
};

TEST_F(MixerModel, FaderDragsFollowTheLawAndMirror) {
    struct Case {
        float start, h, dy;
        bool fine;
        float want;
    } cases[] = {
        {0, 300, 75, false, 10},     // pos 0.75 + 0.25
        {0, 300, 150, false, 10},    // beyond the top
        {0, 300, 75, true, 2},       // Shift: a fifth of the step
        {0, 20, 10, false, 10},      // a short hit counts as 40 px
        {-70, 100, 1, false, -59},   // below the scale starts at pos 0
        {0, 300, -600, false, -60},  // below the bottom
    };
    const int s = Strip(3);
    for (const Case& c : cases) {
        b.strips[s].fader.store(c.start);
        Only(MixEditor::StripFader, c.h, s);
        DragUp(c.dy, c.fine);
        EXPECT_NEAR(b.strips[s].fader.load(), c.want, 1e-3) << c.start << " " << c.h << " " << c.dy;
        const auto last = Last(b.strips[s].cmds);
        EXPECT_EQ(last.first, mix::cmd::Fader);
        EXPECT_NEAR(last.second, c.want, 1e-3);
    }
}

TEST_F(MixerModel, LinearDragsAndHostGestures) {
    const int s = Strip(0);
    Only(MixEditor::StripDrive, 48, s);
    DragUp(100, false);
    EXPECT_NEAR(b.strips[s].satDrive.load(), 24.0f, 1e-3);
    b.strips[s].satDrive.store(6.0f);
    DragUp(100, true);
    EXPECT_NEAR(b.strips[s].satDrive.load(), 9.6f, 1e-3);
    EXPECT_EQ(Last(b.strips[s].cmds).first, mix::cmd::SatDrive);

    Only(MixEditor::HostKnob, 48, 2);  // crosstalk, -100..-40
    DragUp(200, false);
    EXPECT_FLOAT_EQ(host.params[2], -40.0f);
    ASSERT_GE(host.gestures.size(), 3u);
    EXPECT_EQ(host.gestures.front(), std::make_pair('b', 2));
    EXPECT_EQ(host.gestures.back(), std::make_pair('e', 2));
}

TEST_F(MixerModel, AllTrimDragKeepsTheOffsets) {
    const float trims[] = {-2, 0, 4};
    for (int i = 0; i < 3; ++i) b.strips[Strip(i)].inputTrim.store(trims[i]);
    host.mode = 2;  // the master's view controls every live strip
    EXPECT_NEAR(view.AllAverage(&b, 0, false), 2.0f / 3.0f, 1e-5);
    MixEditor::HitRec all;
    all.kind = MixEditor::AllDrag;
    all.a = 0;
    view.Apply(all, 2.0f);
    EXPECT_NEAR(b.strips[0].inputTrim.load(), -0.667f, 1e-3);
    EXPECT_NEAR(b.strips[1].inputTrim.load(), 1.333f, 1e-3);
    EXPECT_NEAR(b.strips[2].inputTrim.load(), 5.333f, 1e-3);
    for (int i = 0; i < 3; ++i) b.strips[i].inputTrim.store(trims[i]);
    view.Apply(all, 16.0f);
    EXPECT_NEAR(b.strips[0].inputTrim.load(), 13.333f, 1e-3);
    EXPECT_NEAR(b.strips[1].inputTrim.load(), 15.333f, 1e-3);
    EXPECT_FLOAT_EQ(b.strips[2].inputTrim.load(), 18.0f);
    EXPECT_EQ(Last(b.strips[2].cmds).first, mix::cmd::InputTrim);

    // A group bus without a group controls nothing.
    host.mode = 1;
    EXPECT_TRUE(view.PanelStrips(&b, false).empty());
    view.Apply(all, -10.0f);
    EXPECT_NEAR(b.strips[1].inputTrim.load(), 15.333f, 1e-3);
}

// A drag that sends commands is one edit for each instance it moves: its values are bracketed
// by a gesture's begin at the press and its end at the release, in every record the press
// moved; a reset is a single value, and a drag whose view goes away ends its gestures too.
TEST_F(MixerModel, ADragOfCommandsIsOneGestureInEachRecordItMoves) {
    for (int i = 0; i < 3; ++i) Strip(i);
    mix::BusSlot& bus = b.buses[5];
    bus.used.store(1);
    bus.heartbeat.store(FakeNow().load());
    host.mode = 2;
    struct Case {
        const char* what;
        MixEditor::Kind kind;
        int a, command;
        std::vector<int> strips;  // the records moved; none: the bus
    } const cases[] = {
        {"track fader", MixEditor::StripFader, 1, mix::cmd::Fader, {1}},
        {"drive", MixEditor::StripDrive, 2, mix::cmd::SatDrive, {2}},
        {"trim", MixEditor::StripTrim, 0, mix::cmd::InputTrim, {0}},
        {"bus fader", MixEditor::BusFader, 5, mix::cmd::Fader, {}},
        {"all trims", MixEditor::AllDrag, 0, mix::cmd::InputTrim, {0, 1, 2}},
    };
    const auto expect = [](const mix::CmdRing& ring, int head, int command, int values) {
        const std::vector<std::pair<int, float>> all = All(ring);
        ASSERT_EQ((int)all.size() - head, values + 2);
        EXPECT_EQ(all[(size_t)head], std::make_pair((int)mix::cmd::GestureBegin, (float)command));
        for (int k = 1; k <= values; ++k) EXPECT_EQ(all[(size_t)(head + k)].first, command);
        EXPECT_EQ(all.back(), std::make_pair((int)mix::cmd::GestureEnd, (float)command));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int heads[3], busHead = bus.cmds.head.load();
        for (int i = 0; i < 3; ++i) heads[i] = b.strips[i].cmds.head.load();
        Only(c.kind, 100, c.a);
        view.OnMouseDown(10, 50, false, false);
        for (int k = 1; k <= 3; ++k) view.Drag(50.0f - 10.0f * (float)k);
        view.Release();
        for (int i : c.strips) expect(b.strips[i].cmds, heads[i], c.command, 3);
        if (c.strips.empty()) expect(bus.cmds, busHead, c.command, 3);
        for (int i = 0; i < 3; ++i) {
            if (std::find(c.strips.begin(), c.strips.end(), i) == c.strips.end()) {
                EXPECT_EQ(b.strips[i].cmds.head.load(), heads[i]) << "strip " << i << " was not moved";
            }
        }
    }

    // A reset is one value, without a gesture of its own (the owner wraps it in one).
    Only(MixEditor::StripFader, 100, 1);
    int head = b.strips[1].cmds.head.load();
    view.OnMouseDown(10, 50, true, false);
    view.Release();
    ASSERT_EQ(b.strips[1].cmds.head.load(), head + 1);
    EXPECT_EQ(Last(b.strips[1].cmds), std::make_pair((int)mix::cmd::Fader, 0.0f));

    // The view goes while the drag is on.
    head = b.strips[1].cmds.head.load();
    {
        MixEditor gone{&host};
        gone.block = &b;
        gone.hits = view.hits;
        gone.OnMouseDown(10, 50, false, false);
        gone.Drag(40.0f);
    }
    expect(b.strips[1].cmds, head, mix::cmd::Fader, 1);
}

TEST_F(MixerModel, ResetsSwitchesAndPopupsTakingThePress) {
    const int s = Strip(5);
    b.strips[s].satDrive.store(20.0f);
    Only(MixEditor::StripDrive, 48, s);
    view.OnMouseDown(10, 10, true, false);
    EXPECT_FLOAT_EQ(b.strips[s].satDrive.load(), 6.0f);
    EXPECT_EQ(view.dragIndex, -1);
    b.strips[s].satDrive.store(20.0f);
    view.DoubleClick(10, 10);
    EXPECT_FLOAT_EQ(b.strips[s].satDrive.load(), 6.0f);

    // Ctrl on a switch still toggles it; the record waits for its owner.
    Only(MixEditor::StripSwitch, 22, s, mix::cmd::Mute);
    view.OnMouseDown(10, 10, true, false);
    EXPECT_EQ(Last(b.strips[s].cmds), std::make_pair((int)mix::cmd::Mute, 1.0f));
    EXPECT_EQ(b.strips[s].mute.load(), 0.0f);

    // A press under the open group menu only closes it.
    const int before = b.strips[s].cmds.head.load();
    Only(MixEditor::StripFader, 300, s);
    view.groupMenuOpen = true;
    view.OnMouseDown(10, 10, false, false);
    view.Drag(0);
    EXPECT_FALSE(view.groupMenuOpen);
    EXPECT_EQ(b.strips[s].cmds.head.load(), before);

    // Hits taken from a stale draw never index past the records.
    for (int a : {-1, mix::kStrips, 1 << 20}) {
        Only(MixEditor::StripFader, 300, a);
        DragUp(10, false);
        Only(MixEditor::StripSwitch, 22, a, mix::cmd::Solo);
        view.OnMouseDown(10, 10, false, false);
        Only(MixEditor::BusSwitch, 22, a, mix::cmd::Mute);
        view.OnMouseDown(10, 10, false, false);
    }
}

TEST_F(MixerModel, MasterSegmentIsRefusedWhileAnotherMasterLives) {
    b.buses[7].used.store(1);
    b.buses[7].kind.store(2);
    b.buses[7].heartbeat.store(FakeNow().load());
    host.mode = 1;
    MixEditor::HitRec seg;
    seg.kind = MixEditor::ModeSegment;
    seg.w = seg.h = 50;
    for (int a : {2, 1, 0}) {
        seg.a = a;
        view.hits = {seg};
        view.OnMouseDown(1, 1, false, false);
    }
    EXPECT_EQ(host.modes, std::vector<int>{0});  // MASTER refused, GROUP is the mode already

    // In the master's view with a group open, MASTER returns to the overview.
    host.mode = 2;
    view.selGroup = 4;
    seg.a = 2;
    view.hits = {seg};
    view.OnMouseDown(1, 1, false, false);
    EXPECT_EQ(view.selGroup, -1);
    EXPECT_EQ(host.modes.size(), 1u);
}

TEST_F(MixerModel, MeterBallisticsHoldThenFall) {
    const int s = Strip(1);
    view.meters[s].level = view.meters[s].peak = -20.0f;
    b.strips[s].peakDb.store(-3.0f);
    view.Tick(0.1f);
    EXPECT_FLOAT_EQ(view.meters[s].level, -3.0f);
    EXPECT_FLOAT_EQ(view.meters[s].peak, -3.0f);
    EXPECT_FLOAT_EQ(view.meters[s].hold, 2.0f);
    b.strips[s].peakDb.store(-120.0f);
    for (int i = 0; i < 19; ++i) view.Tick(0.1f);  // 1.9 s
    EXPECT_FLOAT_EQ(view.meters[s].peak, -3.0f);
    EXPECT_NEAR(view.meters[s].level, -41.0f, 1e-3);
    view.Tick(0.1f);
    view.Tick(0.1f);
    EXPECT_LT(view.meters[s].peak, -3.0f);
    EXPECT_GE(view.meters[s].peak, view.meters[s].level);

    // A broken reading does not poison the state.
    b.strips[s].peakDb.store(std::numeric_limits<float>::quiet_NaN());
    host.dsp.peakDb[0] = std::numeric_limits<float>::infinity();
    view.Tick(0.1f);
    EXPECT_TRUE(std::isfinite(view.meters[s].level));
    EXPECT_TRUE(std::isfinite(view.meters[s].peak));
    host.dsp.peakDb[0] = -6.0f;
    for (int i = 0; i < 100; ++i) view.Tick(0.1f);
    EXPECT_NEAR(view.meters[MixEditor::kOwnMeter].level, -6.0f, 1e-3);
}

TEST_F(MixerModel, CleanUpRunsEveryThreeSecondsAndKeepsNamedGroups) {
    const auto group = [&](int g) {
        b.groups[g].used.store(1);
        return g;
    };
    const int64_t now = FakeNow().load();
    Strip(0, 0, group(0) + 1);
    b.strips[0].heartbeat.store(now - 4000);  // too old to count
    Strip(1, 0, group(1) + 1);
    b.strips[1].heartbeat.store(now - 3999);
    group(2);  // named by a live bus only
    b.buses[0].used.store(1);
    b.buses[0].kind.store(1);
    b.buses[0].group.store(3);
    b.buses[0].heartbeat.store(now);
    group(3);  // named by nothing
    const int gen = b.groupGeneration.load();

    for (int i = 0; i < 3; ++i) view.Tick(1.0f);  // the timer reaches exactly 3
    EXPECT_EQ(b.groups[0].used.load(), 1);
    view.Tick(1.0f);
    EXPECT_EQ(b.groups[0].used.load(), 0);
    EXPECT_EQ(b.groups[1].used.load(), 1);
    EXPECT_EQ(b.groups[2].used.load(), 1);
    EXPECT_EQ(b.groups[3].used.load(), 0);
    EXPECT_EQ(b.groupGeneration.load(), gen + 2);
    EXPECT_EQ(b.lock.load(), 0);
}

// ---- the editor's adapter

struct MixerAdapter : ::testing::Test, test::EditorFixture {
    Editor::MixHost& mh = ed.mixHost;
};

TEST_F(MixerAdapter, StoredTextsReadAndWrite) {
    struct Read {
        const char* key;
        const char* text;  // null: absent
        int k;
        float want;
    } reads[] = {
        {"ui.mix.sum", nullptr, 0, 1}, {"ui.mix.sum", "", 0, 1},       {"ui.mix.sum", "00", 0, 1},
        {"ui.mix.sum", "0", 0, 0},     {"ui.mix.nl", nullptr, 1, 50},  {"ui.mix.nl", "", 1, 50},
        {"ui.mix.nl", "abc", 1, 0},    {"ui.mix.nl", "1e9", 1, 100},   {"ui.mix.nl", "inf", 1, 50},
        {"ui.mix.nl", "nan", 1, 0},    {"ui.mix.xt", nullptr, 2, -70}, {"ui.mix.xt", "-55.5", 2, -55.5f},
        {"ui.mix.xt", "12", 2, -40},
    };
    for (const Read& r : reads) {
        host.values().erase(r.key);
        if (r.text) Set(r.key, r.text);
        EXPECT_FLOAT_EQ(mh.Param(r.k), r.want) << r.key << " '" << (r.text ? r.text : "<absent>") << "'";
    }
    EXPECT_EQ(mh.Param(6), 0.0f);
    EXPECT_EQ(mh.Param(-1), 0.0f);

    test::CommaLocale comma;
    mh.SetParam(1, 33.333f);
    EXPECT_EQ(Value("ui.mix.nl"), "33.33");
    mh.SetParam(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Value("ui.mix.nl"), "33.33");
    mh.SetParam(2, -500.0f);
    EXPECT_EQ(Value("ui.mix.xt"), "-100.00");
    Set("ui.mix.nl", "20");
    mh.SetParam(0, 1.0f);  // any write refreshes the participant
    EXPECT_EQ(Value("ui.mix.sum"), "1");
    EXPECT_FLOAT_EQ(host.self.mix.nonlinear.load(), 20.0f);
    EXPECT_FLOAT_EQ(host.self.mix.crosstalk.load(), -100.0f);
    Set("ui.mix.xt", "inf");
    mh.SetParam(0, 0.0f);
    EXPECT_FLOAT_EQ(host.self.mix.crosstalk.load(), -70.0f);
    EXPECT_FLOAT_EQ(host.self.mix.summing.load(), 0.0f);

    struct Write {
        int k;
        float v;
        int param;
        float want;
    } writes[] = {{3, -80, p::Fader, -60},
                  {3, 12, p::Fader, 10},
                  {4, 0.5f, p::Mute, 0},
                  {4, 0.51f, p::Mute, 1},
                  {5, 0.9f, p::StripBypass, 1}};
    for (const Write& w : writes) {
        mh.SetParam(w.k, w.v);
        EXPECT_FLOAT_EQ(Param(w.param), w.want) << w.k << " " << w.v;
    }

    mh.SetValue("grp.name", "DRUMS");
    mh.SetValue("mst.col", "ff0000");
    EXPECT_EQ(Value("ui.mix.bus"), "DRUMS");
    EXPECT_EQ(Value("ui.mix.mcol"), "ff0000");
    EXPECT_EQ(mh.Value("grp.name", "x"), "DRUMS");
    EXPECT_EQ(mh.Value("grp.col", "0"), "0");
}

TEST_F(MixerAdapter, ModesClampAndReachTheParticipant) {
    ed.menuState.modeMenuOpen = true;
    mh.SetMode(7);
    EXPECT_EQ(Value("ui.mix.mode"), "2");
    EXPECT_EQ(host.self.mix.mode.load(), 2);
    EXPECT_FALSE(ed.menuState.modeMenuOpen);
    EXPECT_EQ(mh.Mode(), 2);
    EXPECT_TRUE(ed.mixerView);
    mh.SetMode(-3);
    EXPECT_EQ(Value("ui.mix.mode"), "0");
    EXPECT_EQ(mh.Mode(), 0);
    Set("ui.mix.mode", "9");
    EXPECT_EQ(mh.Mode(), 2);

    // The hand-over waits 2 s for the old master to step down.
    mh.MoveMasterHere();
    EXPECT_NEAR((double)host.self.mix.masterWaitUntil.load(), (double)(mix::NowMs() + 2000), 100.0);
}

TEST_F(MixerAdapter, OpeningStripsMastersAndTheWayBack) {
    host.self.mixSlot = 4;
    Set("ui.mix.mode", "1");
    ed.Layout();
    EXPECT_FALSE(mh.CanOpenStrip(-1));
    EXPECT_FALSE(mh.CanOpenStrip(4));  // the own instance, while it is shown
    EXPECT_FALSE(mh.CanOpenMaster());
    EXPECT_EQ(mh.BackLabel(), "");

    test::FakeInstance track, master;
    track.mixSlot = 9;
    master.values["ui.mix.mode"] = "2";
    EXPECT_TRUE(mh.CanOpenStrip(9));
    EXPECT_FALSE(mh.CanOpenStrip(10));
    ASSERT_TRUE(mh.CanOpenMaster());
    mh.OpenMaster();
    EXPECT_EQ(ed.shownBus, &master);
    EXPECT_EQ(mh.Mode(), 2);
    EXPECT_EQ(mh.BackLabel().rfind("< ", 0), 0u);
    Set("ui.mix.mode", "0");
    EXPECT_TRUE(mh.CanOpenStrip(4));  // the own strip, from another's bus

    ed.zoom = 1.5f;
    mh.TextEntry(Rect{10, 20, 100, 24}, "A", [](const std::string&) {});
    EXPECT_FLOAT_EQ(host.entryRect.x, 15);
    EXPECT_FLOAT_EQ(host.entryRect.y, 30);
    EXPECT_FLOAT_EQ(host.entryRect.w, 150);
    EXPECT_FLOAT_EQ(host.entryRect.h, 36);

    mh.Back();
    EXPECT_EQ(ed.shownBus, nullptr);
    mh.OpenStrip(9);
    EXPECT_EQ(ed.shown, &track);
}

}  // namespace
