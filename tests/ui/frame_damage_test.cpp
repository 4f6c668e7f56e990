// Partial frames on the recording back-end, with a target that logs what reaches the window:
// the first frame is drawn whole; a changed shape damages only its tiles, the regions drawn again
// cover every pixel that changed and the picture kept is the one a whole draw gives, to the byte;
// an unchanged frame draws nothing; a new size, a fresh texture or a changed image draws whole, a
// font atlas gaining glyphs does not; frames of the window's own reach the screen alone; without
// a picture the frame goes to the window's renderer whole; the calls under a moving trace are
// kept in the underlay and not drawn again while they stay; where GL draws the regions, each gets
// its calls moved into a viewport of its own and the picture kept is a whole draw's. In the
// editor's strip view a moving meter damages a small share of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/FramePresenter.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

struct LogTarget : FrameTarget {
    bool picture = true, regions = true, fresh = true;
    std::vector<PixelRect> drawn;  // rectangles uploaded by the last frame
    std::vector<PixelRect> shown;  // regions put on the screen by the last own frame
    int pictureFrames = 0, copies = 0, screenFrames = 0;
    bool BeginPicture(int, int, bool& f) override {
        drawn.clear();
        f = fresh;
        fresh = false;
        ++pictureFrames;
        return picture;
    }
    void Upload(const uint8_t*, const std::vector<PixelRect>& r) override { drawn = r; }
    void EndPicture() override { ++copies; }
    bool ShowsRegions() const override { return regions; }
    bool BeginScreen(int, int) override {
        drawn.clear();
        ++screenFrames;
        return true;
    }
    void ShowRegions(const uint8_t*, const std::vector<PixelRect>& r) override { shown = r; }
};

struct Scene {
    float meter = 200;  // height of the meter bar
    NVGcolor back = nvgRGB(20, 20, 24);
};

void Rect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// Background, a meter, a popup over part of it, a plate far away.
void Draw(NVGcontext* vg, const Scene& s) {
    Rect(vg, 0, 0, 800, 600, s.back);
    Rect(vg, 100, 300 - s.meter, 10, s.meter, nvgRGB(0, 200, 0));
    Rect(vg, 90, 150, 100, 50, nvgRGBA(40, 40, 40, 230));
    Rect(vg, 600, 400, 50, 50, nvgRGB(90, 90, 90));
}

bool Covers(const std::vector<PixelRect>& rs, float x, float y) {
    return std::any_of(rs.begin(), rs.end(), [&](const PixelRect& r) {
        return x >= (float)r.x && x < (float)(r.x + r.w) && y >= (float)r.y && y < (float)(r.y + r.h);
    });
}

long Area(const std::vector<PixelRect>& rs) {
    long a = 0;
    for (const PixelRect& r : rs) a += r.Area();
    return a;
}

// The picture a whole draw gives, in software.
template <typename DrawFn>
std::vector<uint8_t> Whole(int w, int h, DrawFn draw) {
    SoftCanvas canvas;
    EXPECT_TRUE(canvas.Resize(w, h));
    NVGparams params = canvas.Params();
    params.edgeAntiAlias = 0;  // as the recording back-end's context
    NVGcontext* vg = nvgCreateInternal(&params, nullptr);
    nvgBeginFrame(vg, (float)w, (float)h, 1.0f);
    draw(vg);
    nvgEndFrame(vg);
    nvgDeleteInternal(vg);
    return std::vector<uint8_t>(canvas.Pixels(), canvas.Pixels() + (size_t)w * (size_t)h * 4);
}

// Pixels where two pictures differ.
long Differing(const std::vector<uint8_t>& a, const SoftCanvas& b) {
    long n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) n += std::memcmp(&a[i], b.Pixels() + i, 4) != 0;
    return n;
}

// Pixels where two pictures differ by more than `tolerance` in a channel.
long Differing(const std::vector<uint8_t>& a, const SoftCanvas& b, int tolerance) {
    long n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        bool off = false;
        for (size_t c = 0; c < 4; ++c)
            off = off || std::abs((int)a[i + c] - (int)b.Pixels()[i + c]) > tolerance;
        n += off;
    }
    return n;
}

struct FrameDamageTest : ::testing::Test {
    zvtest::RecordingNvg rec{false, false};
    FramePresenter sig;
    LogTarget target;
    void SetUp() override {
        ASSERT_TRUE(sig.Attach(rec.Ctx()));
        sig.target = &target;
    }
    // A frame of the framework's paint.
    void Present(const Scene& s, float w = 800) {
        rec.BeginFrame(w, 600);
        Draw(rec.Ctx(), s);
        rec.EndFrame();
    }
    FramePresenter::Own PresentOwn(const Scene& s) {
        rec.Clear();
        sig.BeginOwnFrame();
        nvgBeginFrame(rec.Ctx(), 800, 600, 1.0f);
        Draw(rec.Ctx(), s);
        nvgEndFrame(rec.Ctx());
        return sig.EndOwnFrame();
    }
};

TEST_F(FrameDamageTest, ChangedShapeRedrawsOnlyItsTilesAndThePictureIsAWholeDraws) {
    Scene s;
    Present(s);
    ASSERT_EQ(target.drawn.size(), 1u);
    EXPECT_EQ(target.drawn[0].Area(), 800L * 600L) << "the first frame is drawn whole";
    EXPECT_TRUE(rec.calls.empty()) << "the picture is drawn in software, not by the window's renderer";
    EXPECT_EQ(target.copies, 1);
    const std::vector<uint8_t> before = Whole(800, 600, [&](NVGcontext* vg) { Draw(vg, s); });
    EXPECT_EQ(Differing(before, sig.Picture()), 0);

    s.meter = 120;  // the bar's top moves from y 100 to y 180
    Present(s);
    ASSERT_FALSE(target.drawn.empty());
    EXPECT_TRUE(Covers(target.drawn, 105, 140)) << "the bar's old top";
    EXPECT_FALSE(Covers(target.drawn, 625, 425)) << "the plate far away";
    EXPECT_FALSE(Covers(target.drawn, 150, 290)) << "the background beside the bar did not change";
    EXPECT_LT(Area(target.drawn), 800L * 600L / 20);
    const std::vector<uint8_t> after = Whole(800, 600, [&](NVGcontext* vg) { Draw(vg, s); });
    EXPECT_EQ(Differing(after, sig.Picture()), 0) << "the regions drawn alone differ from a whole draw";
    long changed = 0, uncovered = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const size_t i = ((size_t)y * 800 + (size_t)x) * 4;
            if (std::memcmp(&before[i], &after[i], 4) == 0) continue;
            ++changed;
            uncovered += !Covers(target.drawn, (float)x + 0.5f, (float)y + 0.5f);
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(uncovered, 0) << "changed pixels left out of the upload";
    EXPECT_TRUE(rec.calls.empty());

    Present(s);
    EXPECT_TRUE(target.drawn.empty()) << "an unchanged frame drew";
    EXPECT_EQ(target.copies, 3) << "every frame copies the picture to the window";
}

TEST_F(FrameDamageTest, NewSizeFreshPictureAndChangedImageDrawWholeGlyphsDoNot) {
    Scene s;
    Present(s);
    Present(s, 801);
    ASSERT_EQ(target.drawn.size(), 1u);
    EXPECT_EQ(target.drawn[0].Area(), 801L * 600L);

    target.fresh = true;
    Present(s, 801);
    ASSERT_EQ(target.drawn.size(), 1u);
    EXPECT_EQ(target.drawn[0].Area(), 801L * 600L);

    unsigned char px[4 * 4 * 4] = {};
    const int image = nvgCreateImageRGBA(rec.Ctx(), 4, 4, 0, px);
    Present(s, 801);
    EXPECT_TRUE(target.drawn.empty()) << "a new image alone shows nowhere";
    px[0] = 255;
    nvgUpdateImage(rec.Ctx(), image, px);
    Present(s, 801);
    ASSERT_EQ(target.drawn.size(), 1u);
    EXPECT_EQ(target.drawn[0].Area(), 801L * 600L);

    // An atlas made before the signature was attached: the fonts'.
    // The context outlives the signature wrapping its renderer.
    zvtest::RecordingNvg fonts{false, false};
    FramePresenter late;
    const int atlas = fonts.nextTexture;
    fonts.textures[atlas] = {};
    ++fonts.nextTexture;
    ASSERT_TRUE(late.Attach(fonts.Ctx()));
    late.target = &target;
    fonts.BeginFrame(800, 600);
    Draw(fonts.Ctx(), s);
    fonts.EndFrame();
    nvgUpdateImage(fonts.Ctx(), atlas, px);
    fonts.BeginFrame(800, 600);
    Draw(fonts.Ctx(), s);
    fonts.EndFrame();
    EXPECT_TRUE(target.drawn.empty()) << "an atlas gaining glyphs drew again";
}

TEST_F(FrameDamageTest, OwnFramesReachTheScreenAtOnceAndKeepThePictureInStep) {
    Scene s;
    Present(s);
    EXPECT_EQ(PresentOwn(s), FramePresenter::Own::kUnchanged);
    EXPECT_EQ(target.screenFrames, 0) << "an unchanged own frame did GL work";

    s.meter = 150;
    EXPECT_EQ(PresentOwn(s), FramePresenter::Own::kShown);
    EXPECT_EQ(target.screenFrames, 1);
    EXPECT_FALSE(target.shown.empty());
    EXPECT_EQ(Area(target.shown), Area(target.drawn));
    EXPECT_TRUE(Covers(target.shown, 105, 120));
    EXPECT_EQ(Differing(Whole(800, 600, [&](NVGcontext* vg) { Draw(vg, s); }), sig.Picture()), 0);
    EXPECT_EQ(PresentOwn(s), FramePresenter::Own::kUnchanged);

    // The window's texture got the regions too: the framework's next paint copies it as it is.
    EXPECT_TRUE(Covers(target.drawn, 105, 120));
    const int pictures = target.pictureFrames, copies = target.copies;
    Present(s);
    EXPECT_EQ(target.pictureFrames, pictures + 1);
    EXPECT_EQ(target.copies, copies + 1);
    EXPECT_TRUE(target.drawn.empty());

    target.regions = false;
    EXPECT_FALSE(sig.OwnFrames());
}

TEST_F(FrameDamageTest, WithoutAPictureTheFrameGoesToTheWindowWhole) {
    target.picture = false;
    Present(Scene{});
    EXPECT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.flushes, 1);
    EXPECT_NEAR(rec.calls[1].bounds.x0, 100.0f, 1.5f) << "calls moved";
    EXPECT_EQ(rec.viewW, 800.0f);
    EXPECT_TRUE(target.drawn.empty());
}

// A trace moving over a plate and its grid: the second frame keeps what plate and grid drew in
// the underlay, the third starts from it and draws the trace and what lies over it alone; a
// changed plate draws everything again. Each picture is a whole draw's.
TEST_F(FrameDamageTest, UnderlayKeepsTheUnchangingCallsUnderAMovingTrace) {
    float traceY = 100;
    NVGcolor plate = nvgRGB(30, 30, 30);
    const auto scene = [&](NVGcontext* vg) {
        Rect(vg, 0, 0, 800, 600, nvgRGB(10, 10, 10));
        Rect(vg, 100, 50, 300, 200, plate);
        for (int i = 0; i < 4; ++i) Rect(vg, 100, 60 + 40 * (float)i, 300, 1, nvgRGB(60, 60, 60));
        nvgBeginPath(vg);
        nvgMoveTo(vg, 100, 200);
        nvgLineTo(vg, 250, traceY);
        nvgLineTo(vg, 300, 55);  // the trace spans the plot as a spectrum does
        nvgLineTo(vg, 400, 200);
        nvgStrokeColor(vg, nvgRGB(0, 220, 220));
        nvgStroke(vg);
        Rect(vg, 380, 60, 10, 10, nvgRGB(200, 120, 0));  // a handle over the trace
    };
    const auto draw = [&] {
        rec.BeginFrame(800, 600);
        scene(rec.Ctx());
        rec.EndFrame();
        EXPECT_EQ(Differing(Whole(800, 600, scene), sig.Picture()), 0) << "trace at " << traceY;
    };
    draw();
    EXPECT_EQ(sig.underlaysSaved, 0) << "a whole frame keeps nothing";
    traceY = 90;
    draw();
    EXPECT_GT(sig.underlaysSaved, 0);
    traceY = 80;
    draw();
    ASSERT_FALSE(target.drawn.empty());
    EXPECT_LE(sig.replayedCalls, 2 * (int)target.drawn.size()) << "calls under the trace were drawn again";
    plate = nvgRGB(31, 30, 30);
    traceY = 70;
    draw();
    EXPECT_GT(sig.replayedCalls, 2 * (int)target.drawn.size())
        << "the underlay was used under a changed plate";
}

// Calls appearing and going away elsewhere earlier in the frame (a badge lit, a band with no
// piece of a trace) move every later call's place in the frame: the underlay still holds under
// the moving trace, which alone is drawn again, and each picture is a whole draw's.
TEST_F(FrameDamageTest, UnderlayHoldsWhileCallsComeAndGoElsewhere) {
    float traceY = 100;
    int badges = 0;
    const auto scene = [&](NVGcontext* vg) {
        Rect(vg, 0, 0, 800, 600, nvgRGB(10, 10, 10));
        for (int i = 0; i < badges; ++i) Rect(vg, 600 + 12 * (float)i, 500, 10, 10, nvgRGB(200, 40, 40));
        Rect(vg, 100, 50, 300, 200, nvgRGB(30, 30, 30));
        for (int i = 0; i < 4; ++i) Rect(vg, 100, 60 + 40 * (float)i, 300, 1, nvgRGB(60, 60, 60));
        nvgBeginPath(vg);
        nvgMoveTo(vg, 100, 200);
        nvgLineTo(vg, 250, traceY);
        nvgLineTo(vg, 400, 200);
        nvgStrokeColor(vg, nvgRGB(0, 220, 220));
        nvgStroke(vg);
    };
    const auto draw = [&] {
        rec.BeginFrame(800, 600);
        scene(rec.Ctx());
        rec.EndFrame();
        EXPECT_EQ(Differing(Whole(800, 600, scene), sig.Picture()), 0) << "trace at " << traceY;
    };
    // The trace goes to and fro: after the first rounds every tile it damages holds an underlay.
    for (float y : {90.0f, 80.0f, 90.0f}) {
        traceY = y;
        draw();
    }
    ASSERT_GT(sig.underlaysSaved, 0);
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        badges = step % 3;
        traceY = step % 2 == 0 ? 80.0f : 90.0f;
        draw();
        int underTrace = 0, elsewhere = 0;
        for (const PixelRect& r : target.drawn) (r.x < 400 && r.y < 250 ? underTrace : elsewhere) += 1;
        ASSERT_GT(underTrace, 0);
        // Under the trace the trace alone; where badges come and go the background and they.
        EXPECT_LE(sig.replayedCalls, underTrace + 3 * elsewhere) << "calls under the trace were drawn again";
    }
}

// Where GL draws the regions: the context's renderer stands for GL, a canvas of one region's
// size at a time (its viewport), whose pixels go into the kept picture at the region's place.
struct GlTarget : FrameTarget {
    SoftCanvas gl, picture;
    std::vector<PixelRect> regions;  // of the last frame
    const uint8_t* shownFrom = &kNotShown;
    PixelRect open;
    static constexpr uint8_t kNotShown = 0;
    bool BeginPicture(int w, int h, bool& fresh) override {
        fresh = picture.Width() != w || picture.Height() != h;
        regions.clear();
        return picture.Resize(w, h);
    }
    bool DrawsRegions() const override { return true; }
    void Region(const PixelRect& r) override {
        Keep();
        regions.push_back(r);
        EXPECT_TRUE(gl.Resize(r.w, r.h));
        gl.Clear({0, 0, r.w, r.h});
        open = r;
    }
    // The last region drawn into the picture.
    void Keep() {
        for (int y = 0; y < open.h; ++y)
            std::memcpy(
                picture.Pixels() + ((size_t)(open.y + y) * (size_t)picture.Width() + (size_t)open.x) * 4,
                gl.Pixels() + (size_t)y * (size_t)open.w * 4, (size_t)open.w * 4);
        open = {};
    }
    void Upload(const uint8_t*, const std::vector<PixelRect>&) override {
        ADD_FAILURE() << "GL draws: nothing uploaded";
    }
    void EndPicture() override { Keep(); }
    bool ShowsRegions() const override { return true; }
    bool BeginScreen(int w, int h) override {
        regions.clear();
        return w == picture.Width() && h == picture.Height();
    }
    void ShowRegions(const uint8_t* pixels, const std::vector<PixelRect>&) override {
        Keep();
        shownFrom = pixels;
    }
};

// Drawn by GL, each region gets the calls reaching it moved to its corner, paints and scissors
// with them, in a viewport of its size; what is kept is the picture a whole draw gives, on the
// framework's paints and on frames of the window's own alike, and nothing is drawn in software.
TEST(GlRegions, EachRegionDrawnInAViewportOfItsOwnKeepsTheWholeDrawsPicture) {
    GlTarget target;
    NVGparams params = target.gl.Params();
    params.edgeAntiAlias = 0;  // as the pictures to compare with
    NVGcontext* vg = nvgCreateInternal(&params, nullptr);
    ASSERT_NE(vg, nullptr);
    FramePresenter sig;
    ASSERT_TRUE(sig.Attach(vg));
    sig.target = &target;
    Scene s;
    float lineY = 300;
    const auto scene = [&](NVGcontext* c) {
        Draw(c, s);
        nvgBeginPath(c);
        nvgRect(c, 300, 100, 200, 300);
        nvgFillPaint(c, nvgLinearGradient(c, 300, 100, 500, 400, nvgRGB(200, 30, 30), nvgRGB(30, 30, 200)));
        nvgFill(c);
        nvgSave(c);
        nvgScissor(c, 320, 120, 160, 260);
        nvgBeginPath(c);
        nvgMoveTo(c, 250, lineY);
        nvgLineTo(c, 550, lineY + 40);
        nvgStrokeColor(c, nvgRGB(240, 240, 240));
        nvgStrokeWidth(c, 3);
        nvgStroke(c);
        nvgRestore(c);
    };
    const auto frame = [&](bool own) {
        if (own) sig.BeginOwnFrame();
        nvgBeginFrame(vg, 800, 600, 1.0f);
        scene(vg);
        nvgEndFrame(vg);
        if (own) {
            EXPECT_EQ(sig.EndOwnFrame(), FramePresenter::Own::kShown);
        }
        // A gradient moved with its region may round a channel the other way.
        EXPECT_EQ(Differing(Whole(800, 600, scene), target.picture, 1), 0) << "line at " << lineY;
    };
    frame(false);
    ASSERT_EQ(target.regions.size(), 1u);
    EXPECT_EQ(target.regions[0].Area(), 800L * 600L) << "the first frame is drawn whole";

    s.meter = 120;
    lineY = 250;
    frame(false);
    ASSERT_FALSE(target.regions.empty());
    EXPECT_LT(Area(target.regions), 800L * 600L / 4);
    EXPECT_TRUE(Covers(target.regions, 105, 140)) << "the bar's old top";
    EXPECT_TRUE(Covers(target.regions, 400, 270)) << "the line";
    EXPECT_FALSE(Covers(target.regions, 625, 425)) << "the plate far away";

    lineY = 200;
    frame(true);
    EXPECT_FALSE(target.regions.empty());
    EXPECT_EQ(target.shownFrom, nullptr) << "GL's regions go to the screen from the texture";
    EXPECT_EQ(sig.Picture().Width(), 0) << "a picture was drawn in software";
    sig.Detach();
    nvgDeleteInternal(vg);
}

TEST(TileDamage, JoinedRegionsCoverEveryDamagedTileAndAreFew) {
    TileDamage d;
    const auto frame = [&](int salt) {
        d.Begin(1000, 800);
        d.Add(1, CallBox{0, 0, 1000, 800});
        for (int i = 0; i < 40; ++i) {
            const float x = (float)((i * 97) % 960), y = (float)((i * 61) % 760);
            d.Add(100 + (uint64_t)i + (i % 3 == 0 ? (uint64_t)salt : 0u), CallBox{x, y, x + 20, y + 20});
        }
    };
    frame(0);
    d.Finish();
    d.Commit();
    frame(1000);
    const std::vector<PixelRect> rs = d.Finish();
    EXPECT_LE(rs.size(), (size_t)TileDamage::kMaxRects);
    for (int i = 0; i < 40; i += 3) {
        const float x = (float)((i * 97) % 960), y = (float)((i * 61) % 760);
        EXPECT_TRUE(Covers(rs, x + 10, y + 10)) << "shape " << i;
    }
    for (const PixelRect& r : rs) {
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, 1000);
        EXPECT_LE(r.y + r.h, 800);
    }
}

// Two spectrum-like traces of small segments and a history strip, changing every frame: drawn
// on a small and on a window more than four times as large each way, the regions drawn again
// cover each changed segment, stay few, and take about the same share of either window.
TEST(TileDamage, RaggedDamageOfALargeWindowStaysNearWhatChanged) {
    const auto share = [](int w, int h) {
        TileDamage d;
        const float k = (float)w / 800.0f;
        std::vector<CallBox> changed;
        const auto frame = [&](uint64_t salt) {
            changed.clear();
            d.Begin(w, h);
            d.Add(1, CallBox{0, 0, (float)w, (float)h});
            for (int trace = 0; trace < 2; ++trace)
                for (int i = 0; i < 200; ++i) {
                    const float x = k * (20.0f + 3.8f * (float)i);
                    const float y = k * (80.0f + 400.0f * (float)trace + 60.0f * std::sin(0.11f * (float)i));
                    const CallBox b{x, y, x + 5 * k, y + 4 * k};
                    d.Add(1000 + (uint64_t)(trace * 200 + i) * 7 + salt, b);
                    changed.push_back(b);
                }
            const CallBox strip{20 * k, 900 * k, 780 * k, 960 * k};
            d.Add(5000 + salt, strip);
            changed.push_back(strip);
        };
        frame(0);
        d.Finish();
        d.Commit();
        frame(1);
        const std::vector<PixelRect> rs = d.Finish();
        EXPECT_LE(rs.size(), (size_t)TileDamage::kMaxRects) << w << "x" << h;
        for (const CallBox& b : changed)
            EXPECT_TRUE(Covers(rs, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2)) << w << "x" << h;
        return (double)Area(rs) / ((double)w * (double)h);
    };
    const double small = share(819, 1178), large = share(3584, 5156);
    EXPECT_LT(small, 0.25);
    EXPECT_LT(large, 1.3 * small) << "small " << small << ", large " << large;
}

TEST(PartialStripView, AMovingMeterDamagesASmallShareOfTheWindow) {
    EditorFixture f;
    f.Set("ui.look", "modern");
    f.ed.Layout();
    zvtest::RecordingNvg rec{true, false};
    rec.keepPaths = false;
    FramePresenter sig;
    LogTarget target;
    ASSERT_TRUE(sig.Attach(rec.Ctx()));
    sig.target = &target;
    const float w = f.ed.width, h = f.ed.contentHeight + 100;
    for (float level : {-120.0f, -12.0f}) {
        f.ed.inChannels[0].level = f.ed.inChannels[0].peak = level;
        f.ed.outChannels[0].level = f.ed.outChannels[0].peak = level;
        rec.BeginFrame(w, h);
        f.ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
    }
    ASSERT_FALSE(target.drawn.empty()) << "the meters did not show";
    EXPECT_LT((double)Area(target.drawn), 0.05 * (double)w * (double)h);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
