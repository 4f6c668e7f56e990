// The mixer view's frame on a private mix block: header, groups bar, the column row with its
// widths and scrolling, the group panel, the column drawers and the empty-state help. Drawn
// into the recording back-end; hit records and texts are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/Look.h"
#include "ui/mixer/MixEditor.h"

namespace {

using chstrip::ui::MixEditor;
namespace mix = chstrip::mix;
using Hit = MixEditor::HitRec;

constexpr int64_t kNow = 5000000;
int64_t FixedNow() { return kNow; }

class MixFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        mix::SetClock(&FixedNow);
        blk = mix::detail::OpenPrivate();
        ASSERT_NE(blk, nullptr);
        mx.block = blk;
    }
    void TearDown() override {
        mix::detail::Unmap(blk);
        mix::SetClock(nullptr);
    }
    int Group(const char* name, uint32_t colour) {
        const int g = blk->ClaimGroup(name, colour);
        EXPECT_GE(g, 0);
        return g;
    }
    // A live strip record routed to group field `group` (0 none).
    int Strip(const std::string& name, int group) {
        const int s = blk->ClaimStripLocked(kNow);
        EXPECT_GE(s, 0);
        blk->strips[s].name.Store(name);
        blk->strips[s].group.store(group);
        return s;
    }
    int Bus(int kind, int group, const std::string& name = "") {
        const int b = blk->ClaimBusLocked(kind, kNow);
        EXPECT_GE(b, 0);
        blk->buses[b].group.store(group);
        blk->buses[b].name.Store(name);
        return b;
    }
    void Frame() {
        rec.BeginFrame(1240, 720);
        mx.DrawFrame(rec.Ctx());
        rec.EndFrame();
    }
    std::vector<Hit> Hits(int kind) const {
        std::vector<Hit> out;
        for (const Hit& h : mx.hits)
            if (h.kind == kind) out.push_back(h);
        return out;
    }
    const zvtest::DrawnText* TextAt(const std::string& s, float x0, float x1) const {
        for (const auto* t : rec.TextsNamed(s))
            if (t->devX >= x0 && t->devX <= x1) return t;
        return nullptr;
    }
    // Draws one run of n track columns into the main area with a scroll offset.
    float Run(int n, float offset) {
        std::vector<MixEditor::Col> cols;
        for (int i = 0; i < n; ++i) cols.push_back({false, Strip("T" + std::to_string(i), 0), false});
        mx.hits.clear();
        rec.BeginFrame(1240, 720);
        mx.DrawColRun(rec.Ctx(), blk, cols, {12, 104, 898, 602}, offset, false);
        rec.EndFrame();
        return offset;
    }

    mix::Block* blk = nullptr;
    chstrip::ui::test::QuietMixHost host;
    MixEditor mx{&host};
    zvtest::RecordingNvg rec;
};

// The master's overview with two groups (one with a live bus) and three tracks of their own.
TEST_F(MixFrame, MasterOverviewShowsGroupsThenTracksBehindADivider) {
    const int drums = Group("DRUMS", 0xd9534f), vox = Group("VOX", 0x3498db);
    Strip("KICK", drums + 1);
    Strip("SNARE", drums + 1);
    Strip("LEAD", vox + 1);
    const int busD = Bus(1, drums + 1);
    Bus(2, 0, "SUM");
    const int bass = Strip("BASS", 0), gtr = Strip("", 0), keys = Strip("KEYS", 0);
    host.openable = {bass, keys};
    Frame();

    // Five columns of 116 px (the widest), the first track column 18 px further for the divider.
    const auto opens = Hits(MixEditor::GroupOpen);
    ASSERT_EQ(opens.size(), 4u);  // open box and name box of each group
    EXPECT_FLOAT_EQ(opens[0].x, 12 + 8);
    EXPECT_FLOAT_EQ(opens[2].x, 12 + 124 + 8);
    const auto faders = Hits(MixEditor::StripFader);
    ASSERT_EQ(faders.size(), 3u);
    const float w = 116, firstTrack = 12 + 2 * (w + 8) + 18;
    EXPECT_FLOAT_EQ(faders[0].x, firstTrack + w / 2 - 16 - 18);
    EXPECT_EQ(faders[0].a, bass);
    EXPECT_EQ(faders[1].a, gtr);
    // Only the group with a bus has a fader and bus switches.
    const auto busFaders = Hits(MixEditor::BusFader);
    ASSERT_EQ(busFaders.size(), 1u);
    EXPECT_EQ(busFaders[0].a, busD);
    EXPECT_EQ(Hits(MixEditor::BusSwitch).size(), 2u);
    EXPECT_NE(TextAt("WAITING", 136, 260), nullptr);
    EXPECT_NE(TextAt("1 TRACKS,", 136, 260), nullptr);
    // A nameless track is shown by its id; only openable tracks take a click on the name.
    EXPECT_FALSE(rec.TextsNamed("TRACK " + std::to_string(blk->strips[gtr].id.load())).empty());
    const auto open = Hits(MixEditor::StripOpen);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].a, bass);
    EXPECT_EQ(open[1].a, keys);
    EXPECT_EQ(rec.TextsNamed("> MASTER").size(), 3u);
    EXPECT_FLOAT_EQ(mx.colArea.w, 898);
    EXPECT_FLOAT_EQ(mx.panelRect.w, 0);

    // The only master: three segments with MASTER selected, the gear, no link, no chooser.
    EXPECT_EQ(Hits(MixEditor::ModeSegment).size(), 3u);
    EXPECT_EQ(Hits(MixEditor::SetButton).size(), 1u);
    EXPECT_TRUE(Hits(MixEditor::MasterOpen).empty());
    EXPECT_TRUE(Hits(MixEditor::GroupMenuButton).empty());
    EXPECT_EQ(Hits(MixEditor::GroupSelect).size(), 2u);
}

TEST_F(MixFrame, NoGroupsMeansNoDivider) {
    Strip("A", 0);
    Strip("B", 0);
    Frame();
    const auto faders = Hits(MixEditor::StripFader);
    ASSERT_EQ(faders.size(), 2u);
    EXPECT_FLOAT_EQ(faders[0].x, 12 + 58 - 16 - 18);
}

struct RunCase {
    int n;
    float offset;
    float width;       // of each column
    float clamped;     // the offset written back
    bool left, right;  // scroll buttons shown
};

TEST_F(MixFrame, ColumnRunWidthsScrollClampAndButtons) {
    const RunCase cases[] = {
        {9, 0, (898 - 72) / 9.0f, 0, false, false},  // nine fit with 8 px spare
        {10, 0, 84, 0, false, true},                 // the minimum width overflows by 14 px
        {11, 0, 84, 0, false, true},
        {11, 106, 84, 106, true, false},
        {11, 50, 84, 50, true, true},
        {11, 500, 84, 106, true, false},  // left over after a column went away
        {11, -30, 84, 0, false, true},
        {2, 0, 116, 0, false, false},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " columns at " + std::to_string(c.offset));
        const float got = Run(c.n, c.offset);
        EXPECT_FLOAT_EQ(got, c.clamped);
        const auto faders = Hits(MixEditor::StripFader);
        ASSERT_FALSE(faders.empty());
        // The first drawn column's fader hit tells the column's place and width.
        const float colX = faders[0].x + 18 + 16 - c.width / 2;
        const float rest = std::fmod(colX - 12 + c.clamped, c.width + 8);
        EXPECT_LT(std::min(rest, c.width + 8 - rest), 0.01f);
        bool left = false, right = false;
        for (const Hit& h : Hits(MixEditor::ScrollStep)) (h.a < 0 ? left : right) = true;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        // Buttons lie above every column hit.
        if (c.left || c.right) {
            EXPECT_EQ(mx.hits.back().kind, MixEditor::ScrollStep);
        }
        for (int s = 0; s < mix::kStrips; ++s) blk->strips[s].used.store(0);
    }
}

TEST_F(MixFrame, ColumnsScrolledOutOfViewAddNoHitsAndAnEmptyRunDrawsNothing) {
    Run(11, 106);
    std::set<int> seen;
    for (const Hit& h : Hits(MixEditor::StripFader)) seen.insert(h.a);
    EXPECT_EQ(seen.size(), 10u);  // the first column is scrolled out of the window
    for (int s = 0; s < mix::kStrips; ++s) blk->strips[s].used.store(0);

    mx.hits.clear();
    rec.BeginFrame(1240, 720);
    float offset = 55;
    mx.DrawColRun(rec.Ctx(), blk, {}, {12, 104, 898, 602}, offset, true);
    rec.EndFrame();
    EXPECT_TRUE(mx.hits.empty());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(offset, 0);
}

TEST_F(MixFrame, GroupPanelWidthFollowsItsTracksAndTheRowBehindTakesNoClicks) {
    const struct {
        int tracks;
        float width;
        const char* count;
    } cases[] = {{0, 440, "0 TRACKS"}, {1, 440, "1 TRACK"},  {2, 440, "2 TRACKS"},
                 {3, 496, "3 TRACKS"}, {6, 832, "6 TRACKS"}, {8, 850, "8 TRACKS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracks);
        for (int s = 0; s < mix::kStrips; ++s) blk->strips[s].used.store(0);
        for (int g = 0; g < mix::kGroups; ++g) blk->groups[g].used.store(0);
        const int g = Group("BRASS", 0xf1c40f);
        const int alone = Strip("SOLO", 0);
        for (int i = 0; i < c.tracks; ++i) Strip("HORN " + std::to_string(i), g + 1);
        mx.selGroup = g;
        mx.scroll = 0;
        Frame();
        EXPECT_FLOAT_EQ(mx.panelRect.w, c.width);
        EXPECT_FLOAT_EQ(mx.panelRect.x, 12 + (898 - c.width) / 2);
        EXPECT_FALSE(rec.TextsNamed(c.count).empty());
        for (const Hit& h : Hits(MixEditor::StripFader)) EXPECT_NE(h.a, alone);
        EXPECT_EQ(Hits(MixEditor::StripFader).size(), (size_t)c.tracks);
        // The chip of the open group closes it; so do the dimmed area and the close button.
        EXPECT_EQ(Hits(MixEditor::OwnView).size(), 3u);
        if (c.tracks == 0) {
            EXPECT_FALSE(rec.TextsNamed("NO TRACKS IN THIS GROUP YET").empty());
        }
        if (c.tracks >= 3 && c.tracks <= 6) {
            const auto f = Hits(MixEditor::StripFader);
            EXPECT_FLOAT_EQ(f[1].x - f[0].x, 112);  // 104 px columns
        }
        if (c.tracks == 8) {
            EXPECT_FALSE(Hits(MixEditor::ScrollStep).empty());
        }
    }
}

TEST_F(MixFrame, EmptyStatesTellWhatToDo) {
    Frame();
    EXPECT_FALSE(rec.TextsNamed("NO ZV CHANNEL STRIP ON A TRACK FOUND").empty());
    host.mode = 1;
    Frame();
    EXPECT_FALSE(rec.TextsNamed("THIS GROUP BUS HAS NO GROUP YET").empty());
    EXPECT_FALSE(rec.TextsNamed("CHOOSE A GROUP").empty());
    EXPECT_EQ(Hits(MixEditor::GroupMenuButton).size(), 1u);
    host.link.groupIndex = Group("EMPTY", 0x2ecc71);
    Frame();
    EXPECT_FALSE(rec.TextsNamed("NO TRACK IN THIS GROUP YET").empty());
    EXPECT_FALSE(rec.TextsNamed("EMPTY").empty());  // the chooser names the bus's group
}

TEST_F(MixFrame, GroupBusShowsItsTracksAndTheMasterElsewhere) {
    const int g = Group("STRINGS", 0x9b59b6);
    const int other = Group("WINDS", 0x1abc9c);
    const int a = Strip("VIOLIN", g + 1);
    Strip("FLUTE", other + 1);
    Bus(2, 0, "MAIN OUT");
    host.mode = 1;
    host.link.groupIndex = g;
    Frame();
    const auto faders = Hits(MixEditor::StripFader);
    ASSERT_EQ(faders.size(), 1u);
    EXPECT_EQ(faders[0].a, a);
    EXPECT_EQ(Hits(MixEditor::ModeSegment).size(), 2u);
    EXPECT_FALSE(rec.TextsNamed("MASTER: MAIN OUT").empty());
    EXPECT_TRUE(Hits(MixEditor::MasterOpen).empty());  // the master cannot be opened
    EXPECT_TRUE(Hits(MixEditor::SetButton).empty());
    EXPECT_FALSE(rec.TextsNamed("> STRINGS").empty());
    // Neither group has a bus: dashed chips with dim names outside the master.
    for (const char* name : {"STRINGS", "WINDS"}) {
        bool dim = false;
        for (const auto* t : rec.TextsNamed(name))
            if (t->devY > 56 && t->devY < 92) dim = zvtest::SameColour(t->colour, chstrip::ui::col::Dim());
        EXPECT_TRUE(dim) << name;
    }
    host.canOpenMaster = true;
    host.back = "< TRACK 1";
    Frame();
    EXPECT_EQ(Hits(MixEditor::MasterOpen).size(), 1u);
    EXPECT_EQ(Hits(MixEditor::BackButton).size(), 1u);
    EXPECT_GT(mx.backRect.w, 0);
}

TEST_F(MixFrame, ChipsPastTheBarsEndAreLeftOut) {
    for (int i = 0; i < 20; ++i) Group(("GROUP NUMBER " + std::to_string(i)).c_str(), 0x6c5ce7);
    Frame();
    const auto chips = Hits(MixEditor::GroupSelect);
    ASSERT_FALSE(chips.empty());
    EXPECT_LT(chips.size(), 20u);
    for (const Hit& h : chips) EXPECT_LE(h.x + h.w, 1000);
}

TEST_F(MixFrame, TrackColumnTexts) {
    const int drums = Group("DRUMS", 0xe67e22);
    const int a = Strip("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0);
    const int b = Strip("AB", drums + 1);
    const int c = Strip("HATS", drums + 1);
    blk->strips[a].inputTrim.store(-0.04f);
    blk->strips[b].inputTrim.store(3.25f);
    blk->strips[c].unrouted.store(1);
    blk->strips[b].satOn.store(1);
    host.mode = 1;
    host.link.groupIndex = drums;
    mx.selGroup = -1;
    Frame();
    EXPECT_FALSE(rec.TextsNamed("TRIM +3.2").empty() && rec.TextsNamed("TRIM +3.3").empty());
    EXPECT_FALSE(rec.TextsNamed("AB").empty());  // two letters are never shortened
    EXPECT_FALSE(rec.TextsNamed("> DRUMS").empty());
    const auto bad = rec.TextsNamed("! DRUMS");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_TRUE(zvtest::SameColour(bad[0]->colour, zvtest::Rgba(255, 90, 80)));
    // The side panel (from x 922) has a DRIVE knob of its own.
    int columnDrives = 0;
    for (const auto* t : rec.TextsNamed("DRIVE")) columnDrives += t->devX < 922.0f;
    EXPECT_EQ(columnDrives, 1);
    EXPECT_EQ(rec.TextsNamed("DRIVE (SAT OFF)").size(), 1u);

    // An ungrouped track with no master goes to the DAW; a trim just below zero reads +0.0;
    // a name that cannot fit is cut to one letter and a point.
    host.mode = 2;
    mx.hits.clear();
    rec.BeginFrame(1240, 720);
    mx.DrawStripColumn(rec.Ctx(), blk, {12, 104, 116, 602}, a);
    mx.DrawStripColumn(rec.Ctx(), blk, {140, 104, 30, 602}, a);
    rec.EndFrame();
    EXPECT_EQ(rec.TextsNamed("TRIM +0.0").size(), 2u);
    EXPECT_FALSE(rec.TextsNamed("A.").empty());
    const auto daw = rec.TextsNamed("> DAW");
    ASSERT_EQ(daw.size(), 1u);  // the narrow column shortens it
    EXPECT_TRUE(zvtest::SameColour(daw[0]->colour, zvtest::Rgba(110, 205, 100)));
}

TEST_F(MixFrame, ConsoleModelPicksPlateKnobsAndInk) {
    const int plain = Strip("PLAIN", 0), studio = Strip("STUDIO", 0);
    blk->strips[studio].expert.store(1);
    blk->strips[studio].console.store(4);
    blk->strips[plain].console.store(4);  // not expert: drawn as CLEAN
    const struct {
        int strip;
        bool textured;
        NVGcolor ink;
    } cases[] = {{plain, false, zvtest::Rgba(226, 229, 234)}, {studio, true, zvtest::Rgba(40, 40, 42)}};
    for (const auto& c : cases) {
        mx.hits.clear();
        rec.BeginFrame(1240, 720);
        mx.images.Ensure(rec.Ctx());
        mx.DrawStripColumn(rec.Ctx(), blk, {12, 104, 116, 602}, c.strip);
        rec.EndFrame();
        int textured = 0;
        for (const auto& call : rec.calls)
            textured += call.Textured() && call.kind != zvtest::DrawCall::kTriangles;
        EXPECT_EQ(textured > 0, c.textured) << c.strip;
        const auto trim = rec.TextsNamed("TRIM +0.0");
        ASSERT_EQ(trim.size(), 1u);
        EXPECT_TRUE(zvtest::SameColour(trim[0]->colour, c.ink));
    }
}

TEST_F(MixFrame, IndexesOutsideTheRecordsDrawNothing) {
    rec.BeginFrame(1240, 720);
    mx.DrawStripColumn(rec.Ctx(), blk, {12, 104, 116, 602}, mix::kStrips);
    mx.DrawStripColumn(rec.Ctx(), blk, {12, 104, 116, 602}, -1);
    mx.DrawGroupColumn(rec.Ctx(), blk, {12, 104, 116, 602}, mix::kGroups);
    rec.EndFrame();
    EXPECT_TRUE(mx.hits.empty());
    EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
