// A steady frame allocates nothing: after the first frame of a view (which loads images and
// sizes the buffers it reuses), the second frame of the strip view, the graph view, the large
// view and the mixer view, in the modern and the vintage look, makes no heap allocation.
#include <gtest/gtest.h>

#include <string>

#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"
#include "support/RecordingNvg.h"
#include "tests/AllocCount.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

struct DrawAllocTest : EditorFixture, ::testing::Test {
    zvtest::RecordingNvg rec{true, false};
    DrawAllocTest() { rec.keepPaths = false; }
    void Frame() {
        rec.BeginFrame(ed.width, ed.contentHeight + 100);
        if (ed.mixerView)
            ed.mixer.DrawFrame(rec.Ctx());
        else
            ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    // Allocations of the second of two frames after a tick each.
    long SecondFrame() {
        ed.Layout();
        ed.Tick(1.0f / 30.0f);
        Frame();
        ed.Tick(1.0f / 30.0f);
        zvtest::StartCountingAllocations();
        Frame();
        return zvtest::StopCountingAllocations();
    }
};

TEST_F(DrawAllocTest, SecondFrameOfEveryViewAllocatesNothing) {
    const struct {
        const char* name;
        const char* view;
        const char* mode;
        int popped;
    } views[] = {{"strip", "strip", "0", -1}, {"graph", "graph", "0", -1}, {"large", "graph", "0", 3},
                 {"mixer", "strip", "1", -1}};
    for (const auto& v : views)
        for (const char* look : {"modern", "vintage"})
            for (float expert : {0.0f, 1.0f}) {
                SCOPED_TRACE(std::string(v.name) + " " + look + (expert > 0 ? " expert" : " simple"));
                Set("ui.view", v.view);
                Set("ui.look", look);
                Set("ui.mix.mode", v.mode);
                Param(p::ExpertMode) = expert;
                ed.popped = v.popped;
                EXPECT_EQ(SecondFrame(), 0);
            }
}

// The master's mixer with groups, buses and strips on every console (plain and vintage columns),
// names long enough to leave the small-string buffer, meters moving between the frames.
TEST(DrawAllocMixer, SecondFrameOfAFullMixerAllocatesNothing) {
    mix::Block* blk = mix::detail::OpenPrivate();
    ASSERT_NE(blk, nullptr);
    const int64_t now = mix::NowMs();
    for (int g = 0; g < 8; ++g) blk->ClaimGroup("GROUP NUMBER " + std::to_string(g), mix::PaletteColour(g));
    for (int i = 0; i < 24; ++i) {
        const int s = blk->ClaimStripLocked(now);
        ASSERT_GE(s, 0);
        blk->strips[s].group.store(i < 16 ? i % 8 + 1 : 0);
        blk->strips[s].expert.store(1);
        blk->strips[s].console.store((float)(i % 5));
        blk->strips[s].name.Store("A LONG TRACK NAME " + std::to_string(i));
    }
    for (int g = 0; g < 4; ++g) blk->buses[blk->ClaimBusLocked(1, now)].group.store(g + 1);
    blk->ClaimBusLocked(2, now);
    QuietMixHost host;
    host.canOpenStrips = true;
    host.canOpenMaster = true;
    MixEditor view(&host);
    view.block = blk;
    zvtest::RecordingNvg rec{true, false};
    rec.keepPaths = false;
    auto frame = [&](float level) {
        const int64_t t = mix::NowMs();
        for (int i = 0; i < 24; ++i) {
            blk->strips[i].heartbeat.store(t);
            blk->strips[i].rmsDb.store(level - (float)(i % 7));
            blk->strips[i].peakDb.store(level + 6 - (float)(i % 5));
        }
        for (int b = 0; b < 5; ++b) blk->buses[b].heartbeat.store(t);
        view.Tick(1.0f / 30.0f);
        rec.BeginFrame(1240, 720);
        view.DrawFrame(rec.Ctx());
        rec.EndFrame();
    };
    frame(-20);
    frame(-18);
    zvtest::StartCountingAllocations();
    frame(-16);
    EXPECT_EQ(zvtest::StopCountingAllocations(), 0);
    mix::detail::Unmap(blk);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
