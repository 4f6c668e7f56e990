// A steady frame allocates nothing: after the first frame of a view (which loads images and
// sizes the buffers it reuses), the second frame of the strip view, the graph view, the large
// view and the mixer view, in the modern and the vintage look, makes no heap allocation.
#include <gtest/gtest.h>

#include <string>

#include "plugin/Params.h"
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

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
