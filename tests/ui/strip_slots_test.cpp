// The plug-in slot panels: rows and hits by slot state, presses (open, choose, bypass, remove),
// the missing state of a failed load, name shortening, the match readout and the LED digits;
// with a stand-in plug-in and with real zam plug-ins from the system's folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/PlugRack.h"
#include "tests/host/NullPlugin.h"
#include "tests/ui/FakeHost.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/Look.h"
#include "ui/strip/SlotLeds.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::StandIn;

pc::PluginRef Ref(const std::string& name, int format = 1) {
    pc::PluginRef r;
    r.format = format;
    r.path = "/plugins/" + name + (format ? ".clap" : ".vst3");
    r.name = name;
    r.vendor = "Acme";
    return r;
}

// A window host that records what the slot panels ask of it.
struct SlotHost : FakeHost {
    std::vector<int> opened;
    int changed = 0;
    std::vector<pc::PluginRef> installed = {Ref("Alpha"), Ref("Beta", 0)};
    void OpenPluginWindow(int slot) override { opened.push_back(slot); }
    void PluginsChanged() override { ++changed; }
    std::vector<pc::PluginRef> PluginList(bool) override { return installed; }
};

struct Slots {
    SlotHost host;
    Editor ed{&host};
    pc::PlugRack& rack = host.self.strip->rack;

    explicit Slots(bool expert = true) {
        host.values()["ui.zoom"] = "1";
        host.params()[p::ExpertMode] = expert ? 1.0f : 0.0f;
        // Stand-ins for every path under /plugins, the real loader for everything else.
        rack.loader = [](const pc::PluginRef& ref, double rate, int block, int ch) {
            if (ref.path.rfind("/plugins/", 0) != 0) return pc::LoadPlugin(ref, rate, block, ch);
            pc::LoadResult r;
            if (ref.name.find("broken") != std::string::npos) {
                r.error = "Could not load " + ref.name;
                return r;
            }
            r.plugin = std::make_shared<StandIn>();
            r.plugin->info = ref;
            return r;
        };
        ed.Layout();
    }
    std::vector<const Editor::Hit*> Hits(Editor::Kind kind) const {
        std::vector<const Editor::Hit*> out;
        for (const Editor::Hit& h : ed.hits)
            if (h.kind == kind) out.push_back(&h);
        return out;
    }
    void Press(const Editor::Hit* h, bool right = false) {
        ASSERT_NE(h, nullptr);
        ed.OnMouseDown(h->r.x + 2, h->r.y + 102, MouseMods{!right, right, false, false});
    }
    std::string Load(int slot, const pc::PluginRef& ref) {
        const std::string e = rack.Load(slot, ref, nullptr, false);
        ed.Layout();
        return e;
    }
    zvtest::RecordingNvg nvg;
    void Draw(int id) {
        nvg.BeginFrame(ed.width, 800);
        ed.DrawPlug(nvg.Ctx(), id);
        nvg.EndFrame();
    }
};

TEST(SlotPanels, RowsAndHitsFollowTheSlots) {
    Slots s;
    const Rect panel = s.ed.modRect[kModPlugin];
    ASSERT_GT(panel.w, 0);
    // Empty: one row across the panel, no bypass or remove.
    auto rows = s.Hits(Editor::kPlugChoose);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->index, 0);
    EXPECT_STREQ(rows[0]->tip, "Choose a plug-in for this slot");
    EXPECT_FLOAT_EQ(rows[0]->r.x, panel.x + 10);
    EXPECT_FLOAT_EQ(rows[0]->r.w, panel.w - 20);
    EXPECT_TRUE(s.Hits(Editor::kPlugBypass).empty());
    // The match button sits at the panel's right, a toggle of Plugin Loudness Match.
    bool match = false;
    for (const Editor::Hit& h : s.ed.hits)
        if (h.kind == Editor::kSwitch && h.param == 202) {
            match = true;
            EXPECT_FLOAT_EQ(h.r.x, panel.x + panel.w - 116);
            EXPECT_FLOAT_EQ(h.r.w, 58);
        }
    EXPECT_TRUE(match);
    s.Draw(kModPlugin);
    EXPECT_EQ(s.nvg.TextsNamed("+ LOAD PLUGIN").size(), 1u);

    // Slot 0 loaded: its row gets bypass and remove, and a second row offers slot 1.
    ASSERT_EQ(s.Load(0, Ref("Alpha")), "");
    rows = s.Hits(Editor::kPlugChoose);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0]->tip, "Open the plug-in's window (right-click: choose another plug-in)");
    EXPECT_EQ(rows[1]->index, 1);
    EXPECT_FLOAT_EQ(rows[1]->r.y, rows[0]->r.y + 30);
    EXPECT_FLOAT_EQ(rows[0]->r.w, rows[1]->r.w - 52);
    ASSERT_EQ(s.Hits(Editor::kPlugBypass).size(), 1u);
    EXPECT_FLOAT_EQ(s.Hits(Editor::kPlugBypass)[0]->r.x, rows[0]->r.x + rows[0]->r.w + 4);
    EXPECT_FLOAT_EQ(s.Hits(Editor::kPlugRemove)[0]->r.x, rows[0]->r.x + rows[0]->r.w + 30);
    s.Draw(kModPlugin);
    EXPECT_EQ(s.nvg.TextsNamed("+ SECOND PLUGIN (OWN MODULE)").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("Alpha").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("CLAP").size(), 1u);

    // Slot 1 loaded: the offer goes, PLUGIN 2 has its own panel with the slot-1 row.
    ASSERT_EQ(s.Load(1, Ref("Beta", 0)), "");
    EXPECT_TRUE(s.ed.plug2Shown);
    rows = s.Hits(Editor::kPlugChoose);
    ASSERT_EQ(rows.size(), 2u);
    const Rect p2 = s.ed.modRect[kModPlugin2];
    ASSERT_GT(p2.w, 0);
    for (const Editor::Hit* h : rows)
        if (h->index == 1) {
            EXPECT_TRUE(p2.Contains(h->r.x + 1, h->r.y + 1));
        }
    s.Draw(kModPlugin2);
    EXPECT_EQ(s.nvg.TextsNamed("Beta").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("VST3").size(), 1u);
    s.Draw(kModPlugin);
    EXPECT_TRUE(s.nvg.TextsNamed("+ SECOND PLUGIN (OWN MODULE)").empty());
    EXPECT_TRUE(s.nvg.TextsNamed("Beta").empty());
}

TEST(SlotPanels, PressesOpenChooseBypassAndRemove) {
    Slots s;
    // An empty slot opens the browser for it, with the cached list, other popups closed.
    s.ed.menuState.gearOpen = true;
    s.ed.menuState.pbSearch = "old";
    s.ed.menuState.pbFirst = 7;
    s.host.values()["ui.pbmode"] = "maker";
    s.ed.PlugPress(*s.Hits(Editor::kPlugChoose)[0], false);  // a press outside the menu would close it first
    EXPECT_TRUE(s.ed.menuState.pbOpen);
    EXPECT_FALSE(s.ed.menuState.gearOpen);
    EXPECT_EQ(s.ed.menuState.pbSlot, 0);
    EXPECT_EQ(s.ed.menuState.pbSearch, "");
    EXPECT_EQ(s.ed.menuState.pbFirst, 0);
    EXPECT_TRUE(s.ed.menuState.pbByMaker);
    EXPECT_EQ(s.ed.menuState.pbList.size(), 2u);
    s.ed.menuState.pbOpen = false;

    ASSERT_EQ(s.Load(0, Ref("Alpha")), "");
    ASSERT_EQ(s.Load(1, Ref("Beta")), "");
    // A left press on a loaded name opens its window and nothing else; a right press chooses.
    auto row = [&](int slot) {
        for (const Editor::Hit* h : s.Hits(Editor::kPlugChoose))
            if (h->index == slot) return h;
        return static_cast<const Editor::Hit*>(nullptr);
    };
    s.Press(row(1));
    EXPECT_EQ(s.host.opened, std::vector<int>{1});
    EXPECT_FALSE(s.ed.menuState.pbOpen);
    s.Press(row(0), true);
    EXPECT_EQ(s.host.opened.size(), 1u);
    EXPECT_TRUE(s.ed.menuState.pbOpen);
    EXPECT_EQ(s.ed.menuState.pbSlot, 0);
    s.ed.menuState.pbOpen = false;
    s.ed.Layout();

    // Bypass flips the rack's flag, twice back; no relayout.
    const uint64_t passes = s.ed.layoutPasses;
    const int changed = s.host.changed;
    auto bypass = [&](int slot) {
        for (const Editor::Hit* h : s.Hits(Editor::kPlugBypass))
            if (h->index == slot) return h;
        return static_cast<const Editor::Hit*>(nullptr);
    };
    s.Press(bypass(0));
    EXPECT_TRUE(s.rack.slots[0].bypass.load());
    EXPECT_TRUE(s.rack.Info(0).bypassed);
    s.Draw(kModPlugin);
    ASSERT_EQ(s.nvg.TextsNamed("Alpha").size(), 1u);
    EXPECT_FLOAT_EQ(s.nvg.TextsNamed("Alpha")[0]->colour.r, col::Faint().r);
    s.Press(bypass(0));
    EXPECT_FALSE(s.rack.slots[0].bypass.load());
    EXPECT_EQ(s.host.changed, changed + 2);
    EXPECT_EQ(s.ed.layoutPasses, passes);

    // Removing slot 0 moves the second plug-in up; the panels follow.
    for (const Editor::Hit* h : s.Hits(Editor::kPlugRemove))
        if (h->index == 0) s.Press(h);
    EXPECT_EQ(s.rack.Info(0).name, "Beta");
    EXPECT_TRUE(s.rack.Info(0).loaded);
    EXPECT_FALSE(s.rack.Info(1).loaded);
    EXPECT_EQ(s.ed.PlugRows(), 1);
    EXPECT_FALSE(s.ed.plug2Shown);
    EXPECT_EQ(s.Hits(Editor::kPlugChoose).size(), 2u);  // Beta and the offer
    EXPECT_EQ(s.host.changed, changed + 3);
}

TEST(SlotPanels, FailedLoadShowsTheErrorInThePanelWhileTheStripRuns) {
    Slots s;
    const std::string error = s.Load(0, Ref("broken thing"));
    EXPECT_EQ(error, "Could not load broken thing");
    const pc::PlugRack::SlotInfo info = s.rack.Info(0);
    EXPECT_FALSE(info.loaded);
    EXPECT_EQ(info.error, error);
    auto rows = s.Hits(Editor::kPlugChoose);
    ASSERT_FALSE(rows.empty());
    EXPECT_STREQ(rows[0]->tip,
                 "This plug-in is missing on this computer: its settings are kept (click: choose another)");
    EXPECT_EQ(s.Hits(Editor::kPlugRemove).size(), 1u);
    s.Draw(kModPlugin);
    auto t = s.nvg.TextsNamed("MISSING: broken thing");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0]->colour.r, 1.0f, 0.01f);
    EXPECT_NEAR(t[0]->colour.g, 90 / 255.0f, 0.01f);
    // A left press on a missing plug-in chooses another one.
    s.Press(rows[0]);
    EXPECT_TRUE(s.ed.menuState.pbOpen);
    EXPECT_TRUE(s.host.opened.empty());

    // The strip goes on processing with the failed slot in its chain.
    s.host.params()[p::PluginOn] = 1.0f;
    Strip& strip = *s.host.self.strip;
    strip.SetParams(s.host.params(), s.host.self.options);
    std::vector<float> l(256), r(256);
    for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.25f * std::sin(0.05f * (float)i);
    float* io[2] = {l.data(), r.data()};
    strip.Process(io, 256, nullptr, 0);
    float peak = 0;
    for (float v : l) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
}

TEST(SlotPanels, LongNamesEndInOneDotAndKeepThreeCharacters) {
    Slots s;
    s.ed.width = 624;
    ASSERT_EQ(s.Load(0, Ref(std::string(80, 'W'))), "");
    s.Draw(kModPlugin);
    bool found = false;
    for (const auto& t : s.nvg.texts)
        if (t.text.size() > 1 && t.text[0] == 'W') {
            found = true;
            EXPECT_EQ(t.text.back(), '.');
            EXPECT_EQ(t.text.find('.'), t.text.size() - 1);
            EXPECT_LT(t.text.size(), 80u);
            const Rect& q = s.ed.stripState.plugRowRect[0];
            EXPECT_LE(t.x + t.width, q.x + q.w - 8);
        }
    EXPECT_TRUE(found);
    // A row too narrow for anything still shows three characters.
    s.ed.stripState.plugRowRect[0].w = 20;
    s.Draw(kModPlugin);
    found = false;
    for (const auto& t : s.nvg.texts)
        if (!t.text.empty() && t.text[0] == 'W') {
            found = true;
            EXPECT_EQ(t.text, "WW.");
        }
    EXPECT_TRUE(found);
}

TEST(SlotPanels, MatchReadoutAndLedDigits) {
    Slots s;
    ASSERT_EQ(s.Load(0, Ref("Alpha")), "");
    s.host.self.strip->slotMatchDb[0] = -3.25f;
    // Match on, plug-in on: the gain readout left of the button.
    s.host.params()[202] = 1;
    s.host.params()[201] = 1;
    s.Draw(kModPlugin);
    EXPECT_EQ(s.nvg.TextsNamed("-3.2 dB").size() + s.nvg.TextsNamed("-3.3 dB").size(), 1u);
    // Match on, plug-in off: the button is lit but no readout.
    s.host.params()[201] = 0;
    s.Draw(kModPlugin);
    EXPECT_TRUE(s.nvg.TextsNamed("-3.2 dB").empty() && s.nvg.TextsNamed("-3.3 dB").empty());
    EXPECT_EQ(s.nvg.TextsNamed("MATCH").size(), 1u);

    struct Case {
        float gain;
        bool lit;
        const char* digits;
        bool red;
        int point;  // digit carrying the decimal point, -1 none
    } cases[] = {
        {-30, true, "-240", true, 2},   {30, true, " 240", false, 2},    {-0.04f, true, "  00", false, 2},
        {5.5f, true, "  55", false, 2}, {-12.3f, true, "-123", true, 2}, {NAN, true, "  00", false, 2},
        {-3, false, "    ", true, -1},
    };
    for (const Case& c : cases) {
        const MatchCells m = MatchLedCells(c.gain, c.lit);
        EXPECT_EQ(std::string(m.digit, 4), c.digits) << c.gain;
        EXPECT_EQ(m.red, c.red) << c.gain;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.point[k], k == c.point) << c.gain << " " << k;
    }

    // The vintage plates draw the LED strip below the rows.
    s.host.values()["ui.look"] = "vintage";
    s.host.params()[201] = 1;
    s.ed.Layout();
    ASSERT_TRUE(s.ed.vintagePlates);
    EXPECT_GT(s.ed.stripState.plugLedRect[0].w, 0);
    EXPECT_FLOAT_EQ(s.ed.stripState.plugLedRect[0].y,
                    s.ed.stripState.plugRowRect[0].y + 62);  // below the offer row
    s.Draw(kModPlugin);
    EXPECT_EQ(s.nvg.TextsNamed("dB").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("ALPHA").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("+ PATCH A SECOND PLUGIN").size(), 1u);
}

bool HaveZam() {
    return access("/usr/lib/clap/ZamComp.clap", R_OK) == 0 && access("/usr/lib/vst3/ZamEQ2.vst3", R_OK) == 0;
}

TEST(SlotPanels, RealZamPluginsLoadBypassAndClear) {
    if (!HaveZam()) GTEST_SKIP() << "zam-plugins are not installed";
    Slots s;
    pc::PluginRef comp;
    comp.format = 1;
    comp.path = "/usr/lib/clap/ZamComp.clap";
    pc::PluginRef eq;
    eq.format = 0;
    eq.path = "/usr/lib/vst3/ZamEQ2.vst3";
    ASSERT_EQ(s.Load(0, comp), "");
    ASSERT_EQ(s.Load(1, eq), "");
    EXPECT_EQ(s.rack.Info(0).name, "ZamComp");
    EXPECT_EQ(s.rack.Info(1).name, "ZamEQ2");
    s.Draw(kModPlugin);
    EXPECT_EQ(s.nvg.TextsNamed("ZamComp").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("CLAP").size(), 1u);
    s.Draw(kModPlugin2);
    EXPECT_EQ(s.nvg.TextsNamed("ZamEQ2").size(), 1u);
    EXPECT_EQ(s.nvg.TextsNamed("VST3").size(), 1u);

    for (const Editor::Hit* h : s.Hits(Editor::kPlugBypass))
        if (h->index == 1) s.Press(h);
    EXPECT_TRUE(s.rack.Info(1).bypassed);
    for (const Editor::Hit* h : s.Hits(Editor::kPlugRemove))
        if (h->index == 0) s.Press(h);
    const pc::PlugRack::SlotInfo moved = s.rack.Info(0);
    EXPECT_EQ(moved.name, "ZamEQ2");
    EXPECT_TRUE(moved.bypassed);  // the bypass moves with the plug-in
    EXPECT_EQ(s.rack.Info(1).name, "");
    EXPECT_EQ(s.rack.totalLatency.load(), 64);

    // A plug-in file that is not there keeps its reference and shows as missing.
    pc::PluginRef gone = comp;
    gone.path = "/usr/lib/clap/NoSuchZam.clap";
    gone.name = "NoSuchZam";
    EXPECT_NE(s.Load(1, gone), "");
    s.ed.Layout();
    s.Draw(kModPlugin2);
    EXPECT_EQ(s.nvg.TextsNamed("MISSING: NoSuchZam").size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
