// The pointer leaving the editor's window ends its hover at once, in both formats: XTest rests
// the pointer on Input Trim until the tooltip shows, on a height grip until it lights, on the EQ
// graph until its cursor readout shows, then jumps out of the window (X reports the leave, no
// motion follows). Host changes repaint meanwhile; the place must come back to what it showed
// before the pointer came. Places come from the editor's own layout.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using chstrip::ui::Rect;
using Ed = chstrip::ui::Editor;
using zvh::EditorRig;
using zvh::Image;
using Clock = std::chrono::steady_clock;

class PointerLeaves : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 256));
        zvh::MirrorScreen(model);
    }
    void SetState(const std::string& lines) {
        ASSERT_TRUE(zvh::SendState(*plugin, lines));
        zvh::MirrorState(model, lines);
        model.ed.Layout();
    }
    // Shots the place (content coordinates at zoom 1) until `done` holds for it, bounded as the
    // rig's waits are; the last shot's crop. False too when the editor stops idling.
    bool WaitFor(EditorRig& rig, const Rect& place, const std::function<bool(const Image&)>& done,
                 Image& crop) {
        const auto end = Clock::now() + std::chrono::milliseconds(zvh::kWaitMs);
        do {
            Image shot;
            if (!rig.Screenshot(GetParam() + "_leave", &shot)) return false;
            crop = zvh::CropContent(shot, place, 1.0f);
            if (done(crop)) return true;
            if (!rig.WaitIdles(2)) return false;
        } while (Clock::now() < end);
        return false;
    }
    // Rests the pointer on (x, y) until the place shows something else, leaves the window and
    // repaints through host changes until the place is back to what it showed before.
    void HoverThenLeave(EditorRig& rig, float x, float y, const Rect& place, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        Image before, crop;
        ASSERT_TRUE(WaitFor(
            rig, place,
            [&](const Image& p) {
                const bool steady = !before.rgb.empty() && p.rgb == before.rgb;
                before = p;
                return steady;
            },
            crop))
            << "the picture never settled";
        ASSERT_TRUE(rig.Move(zvh::WindowX(x, 1.0f), zvh::WindowY(y, 1.0f)))
            << "the editor did not settle with the pointer on the place";
        ASSERT_TRUE(WaitFor(
            rig, place, [&](const Image& p) { return p.rgb != before.rgb; }, crop))
            << "the hover never showed";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle after the pointer left";
        ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::Fader, -3.0, 0}}));
        ASSERT_TRUE(rig.WaitIdles(4));
        ASSERT_TRUE(zvh::SendState(*plugin, "", {{chstrip::p::Fader, 0.0, 0}}));
        // A region redrawn alone may round a blended edge one level apart from the first picture.
        EXPECT_TRUE(WaitFor(
            rig, place, [&](const Image& p) { return Near(p, before, 2); }, crop))
            << "the hover stayed after the pointer left";
    }
    static bool Near(const Image& a, const Image& b, int levels) {
        if (a.rgb.size() != b.rgb.size()) return false;
        for (size_t i = 0; i < a.rgb.size(); ++i)
            if (std::abs((int)a.rgb[i] - (int)b.rgb[i]) > levels) return false;
        return true;
    }
    static const Ed::Hit* FindHit(const Ed& ed, Ed::Kind kind, int param, int index) {
        for (const auto& h : ed.hits)
            if (h.kind == kind && h.param == param && h.index == index && !h.layer) return &h;
        return nullptr;
    }

    std::unique_ptr<zvh::PluginUnderTest> plugin;
    chstrip::ui::test::EditorFixture model;
};

TEST_P(PointerLeaves, TooltipAndGripLightEndInTheStripView) {
    ASSERT_NO_FATAL_FAILURE(SetState("ui.look modern\nui.zoom 1\n"));
    const Ed& ed = model.ed;
    const Ed::Hit* trim = FindHit(ed, Ed::kKnob, chstrip::p::InputTrim, 0);
    ASSERT_NE(trim, nullptr);
    ASSERT_STREQ(trim->tip, "Input trim before all modules");
    ASSERT_FALSE(ed.splits.empty());
    const Rect grip = ed.splits.front().r;
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_EQ(zvh::WaitForWidth(rig, (int)std::lround(ed.width)), (int)std::lround(ed.width));

    // Right of the knob's own place, where only its tooltip (18 px below the pointer) shows.
    const float tx = trim->r.x + trim->r.w / 2, ty = trim->r.y + trim->r.h / 2;
    const float right = trim->r.x + trim->r.w + 2;
    const Rect tipPlace{right, ty + 18, tx + 150 - right, 22};
    ASSERT_NO_FATAL_FAILURE(HoverThenLeave(rig, tx, ty, tipPlace, "the trim's tooltip"));
    ASSERT_NO_FATAL_FAILURE(HoverThenLeave(rig, grip.x + grip.w / 2, grip.y + grip.h / 2,
                                           Rect{grip.x, grip.y, grip.w, grip.h}, "the height grip's light"));
    rig.Close();
}

TEST_P(PointerLeaves, CursorReadoutEndsInTheEqGraph) {
    ASSERT_NO_FATAL_FAILURE(SetState("ui.look modern\nui.zoom 1\nui.view graph\n"));
    const Rect plot = model.ed.graphState.plotRects[chstrip::kModEq];
    ASSERT_GT(plot.w, 0.0f);
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_EQ(zvh::WaitForWidth(rig, (int)std::lround(model.ed.width)), (int)std::lround(model.ed.width));
    ASSERT_NO_FATAL_FAILURE(HoverThenLeave(rig, plot.x + plot.w * 0.3f, plot.y + plot.h * 0.6f, plot,
                                           "the EQ graph's cursor readout"));
    rig.Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, PointerLeaves, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
