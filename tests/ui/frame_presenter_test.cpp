// The frame presenter's signature on the recording back-end: a probe of the frame on screen
// matches it and reaches no renderer; a moved shape, another colour, another window size or a
// changed texture make the next probe differ; detaching gives the renderer back.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/RecordingNvg.h"
#include "ui/FramePresenter.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

// The inputs the tests vary; the frame height stays 600 in both Present and ProbeDiffers.
struct Scene {
    float x = 10, w = 800;
    NVGcolor colour = nvgRGB(200, 40, 40);
};

// One fill and one stroke, both dependent on x, so moving the scene alters two shapes.
void Draw(NVGcontext* vg, const Scene& s) {
    nvgBeginPath(vg);
    nvgRect(vg, s.x, 20, 100, 50);
    nvgFillColor(vg, s.colour);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 0);
    nvgLineTo(vg, s.x, 90);
    nvgStrokeColor(vg, nvgRGB(255, 255, 255));
    nvgStroke(vg);
}

struct FramePresenterTest : ::testing::Test {
    // Declared before sig, so it is destroyed after it and the context outlives the presenter
    // attached to it.
    zvtest::RecordingNvg rec{false, false};
    FramePresenter sig;
    void SetUp() override { ASSERT_TRUE(sig.Attach(rec.Ctx())); }
    void Present(const Scene& s) {
        rec.BeginFrame(s.w, 600);
        Draw(rec.Ctx(), s);
        rec.EndFrame();
    }
    // Draws the scene between BeginProbe and EndProbe, cancels the frame instead of ending it, and
    // compares the resulting hash with the presented frame's.
    bool ProbeDiffers(const Scene& s) {
        // Drops the calls of earlier presents, which would otherwise fail the emptiness check
        // below.
        rec.Clear();
        sig.BeginProbe();
        nvgBeginFrame(rec.Ctx(), s.w, 600, 1.0f);
        Draw(rec.Ctx(), s);
        nvgCancelFrame(rec.Ctx());
        const uint64_t h = sig.EndProbe();
        EXPECT_TRUE(rec.calls.empty()) << "a probe reached the renderer";
        return sig.Differs(h);
    }
};

TEST_F(FramePresenterTest, ProbeOfTheFrameOnScreenMatchesAndEveryChangeDiffers) {
    const Scene base;
    EXPECT_TRUE(ProbeDiffers(base)) << "nothing presented yet";
    Present(base);
    EXPECT_EQ(sig.presentedFrames, 1);
    // The scene's fill and its stroke, one call each.
    EXPECT_EQ(rec.calls.size(), 2u);
    EXPECT_FALSE(ProbeDiffers(base));

    Scene moved = base;
    // From 10 to 10.25: a shift below one pixel must count too.
    moved.x += 0.25f;
    Scene recoloured = base;
    // Only blue changes, by a single step from 40 to 41.
    recoloured.colour = nvgRGB(200, 40, 41);
    Scene resized = base;
    resized.w += 1;
    for (const Scene* s : {&moved, &recoloured, &resized}) EXPECT_TRUE(ProbeDiffers(*s));
    // The differing probes above left the presented signature as it was.
    EXPECT_FALSE(ProbeDiffers(base));

    sig.Invalidate();
    EXPECT_TRUE(ProbeDiffers(base));
    Present(base);
    EXPECT_FALSE(ProbeDiffers(base));
}

TEST_F(FramePresenterTest, TextureChangeAfterTheFrameMakesTheNextProbeDifferUntilPresented) {
    const Scene base;
    Present(base);
    unsigned char px[4 * 4 * 4] = {};
    const int image = nvgCreateImageRGBA(rec.Ctx(), 4, 4, 0, px);
    ASSERT_NE(image, 0);
    // The scene never draws this image; creating it is enough to make the probe differ.
    EXPECT_TRUE(ProbeDiffers(base));
    Present(base);
    EXPECT_FALSE(ProbeDiffers(base));
    px[0] = 255;
    nvgUpdateImage(rec.Ctx(), image, px);
    EXPECT_TRUE(ProbeDiffers(base));
    Present(base);
    nvgDeleteImage(rec.Ctx(), image);
    EXPECT_TRUE(ProbeDiffers(base));
}

TEST_F(FramePresenterTest, DetachGivesTheRendererBackAndOneContextTakesOneSignature) {
    FramePresenter second;
    EXPECT_FALSE(second.Attach(rec.Ctx()));
    sig.Detach();
    EXPECT_FALSE(sig.Attached());
    // Still reaches the recorder with its two calls, but the detached presenter no longer counts
    // it.
    Present(Scene{});
    EXPECT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(sig.presentedFrames, 0);
    EXPECT_TRUE(second.Attach(rec.Ctx()));
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
