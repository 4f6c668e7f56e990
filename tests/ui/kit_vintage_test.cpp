// The vintage look: textures, the image set, the fader cap, plates, knobs and scratches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "resources/FaderCap.h"
#include "support/LookFrame.h"
#include "support/RecordingNvg.h"
#include "ui/Look.h"
#include "ui/Vintage.h"

namespace {

using namespace chstrip::ui;
using zvtest::DrawCall;
using zvtest::RecordingNvg;
using zvtest::Rgba;

// FNV-1a with 64 bits: xor the byte first, then multiply, wrapping modulo 2^64. Each step feeds
// the next, so a changed or swapped byte shows as well as a wrong total. Changing the texture
// generators means recomputing both hashes below by independent means.
std::uint64_t Fnv(const std::vector<unsigned char>& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Picture overrides outlive a single test, so the destructor removes them; otherwise undecodable
// bytes set in one test would reach the next.
struct Frame : zvtest::LookFrame {
    Frame() : LookFrame(1000, 800) {}
    ~Frame() { vintage::OverridePictures(nullptr, 0); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // The pointers lead into rec.calls. Fetch them again after Clear() or further drawing, as the
    // nine-slice test does.
    std::vector<const DrawCall*> Textured() const {
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == DrawCall::kFill && c.paint.image != 0) out.push_back(&c);
        return out;
    }
};

TEST(KitVintage, TexturesFollowTheirSequences) {
    // References computed apart from the product code.
    const std::vector<unsigned char> noise = vintage::NoisePixels();
    ASSERT_EQ(noise.size(), 128u * 128u * 4u);
    EXPECT_EQ(noise[0], 0x1c);  // (s >> 8) & 0xFF after one step from 12345
    // Four bytes per pixel, so index 4 is the red of the second pixel and index 3 the alpha of the
    // first.
    EXPECT_EQ(noise[4], 0x7a);
    EXPECT_EQ(noise[3], 255);
    EXPECT_EQ(Fnv(noise), 0x4a388577b7528a65ull);
    const std::vector<unsigned char> brushed = vintage::BrushedPixels();
    ASSERT_EQ(brushed.size(), 512u * 256u * 4u);
    EXPECT_EQ(Fnv(brushed), 0x6746a8174c882fabull);
}

TEST(KitVintage, EnsureCreatesTheSetOncePerContext) {
    Frame f;
    const int before = f.rec.texturesCreated;
    vintage::Images images;
    images.Ensure(f.vg());
    // The sum is 31. It includes the four toggle pictures and the two generated textures, noise
    // and brushed.
    EXPECT_EQ(f.rec.texturesCreated - before, 21 + 4 + 4 + 2);
    // An unknown id gives 0 x 0, so a texture that was never made fails the size check instead of
    // being added by operator[].
    auto size = [&](int id) {
        const auto it = f.rec.textures.find(id);
        return it == f.rec.textures.end() ? std::make_pair(0, 0) : std::make_pair(it->second.w, it->second.h);
    };
    // 37 square frames of 120 px stacked vertically: 37 * 120 = 4440.
    for (int k : images.knobs) EXPECT_EQ(size(k), std::make_pair(120, 4440));
    // Three image pixels per unit: 600 x 1440 is the 200 x 480 pattern the nine-slice test
    // expects.
    for (int p : images.plates) EXPECT_EQ(size(p), std::make_pair(600, 1440));
    EXPECT_EQ(size(images.toggle), std::make_pair(96, 128));
    EXPECT_EQ(size(images.toggleBat), std::make_pair(96, 128));
    EXPECT_EQ(size(images.toggleSlot), std::make_pair(96, 128));
    EXPECT_EQ(size(images.toggleSlot3), std::make_pair(96, 192));
    EXPECT_EQ(size(images.noise), std::make_pair(128, 128));
    EXPECT_EQ(f.rec.textures[images.noise].flags, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY | NVG_IMAGE_NEAREST);
    EXPECT_EQ(size(images.brushed), std::make_pair(512, 256));
    // Puts one cap in the cache, so that the change of context below has something to forget. It
    // may create a texture too, which is why the count is read again afterwards.
    images.FaderCap(f.vg(), Rgba(200, 40, 40));
    ASSERT_EQ(images.capCache.size(), 1u);

    const int loaded = f.rec.texturesCreated;
    for (int frame = 0; frame < 5; ++frame) images.Ensure(f.vg());
    EXPECT_EQ(f.rec.texturesCreated, loaded);

    // Another context loads afresh and forgets the old caps.
    RecordingNvg other;
    // Measured from a baseline, so textures made along with the context itself stay out of the 31.
    const int otherBefore = other.texturesCreated;
    images.Ensure(other.Ctx());
    EXPECT_EQ(other.texturesCreated - otherBefore, 31);
    // Texture ids belong to one context. A cap id kept from the old one would name nothing, or a
    // different picture, in the new one.
    EXPECT_TRUE(images.capCache.empty());
}

TEST(KitVintage, PicturesThatFailToDecodeAreNotRetriedEveryFrame) {
    Frame f;
    // Static because a plain local declared after f would be gone before f's destructor takes the
    // override away.
    static const unsigned char kGarbage[] = {1, 2, 3, 4};
    vintage::OverridePictures(kGarbage, sizeof kGarbage);
    vintage::Images images;
    const int before = f.rec.texturesCreated;
    images.Ensure(f.vg());
    EXPECT_EQ(f.rec.texturesCreated - before, 2);  // only the generated textures
    EXPECT_EQ(images.knobs[0], 0);
    EXPECT_EQ(images.plates[3], 0);
    // Counts attempts, not successes: 29 failed pictures plus 2 generated textures. A count of
    // successes would stay at 2 and could not tell Ensure to stop trying.
    EXPECT_EQ(images.created, 31);
    for (int frame = 0; frame < 5; ++frame) images.Ensure(f.vg());
    EXPECT_EQ(f.rec.texturesCreated - before, 2);
    EXPECT_EQ(images.created, 31);  // no further attempts

    // Missing pictures: nothing drawn for knobs and toggles, the procedural plate instead.
    f.rec.Clear();
    vintage::Knob(f.vg(), images.knobs[0], 50, 50, 20, 0.5f, 1.f, vintage::kKnobCrop);
    vintage::Toggle(f.vg(), images, 50, 50, 40, true, 1.f, 1);
    EXPECT_TRUE(f.rec.calls.empty());
    CurrentLook().vintage = true;
    CurrentLook().plate = 6;
    vintage::Plate(f.vg(), images, {10, 10, 200, 300}, 6, true);
    // Index 1 because another call is recorded ahead of the one with this colour.
    EXPECT_TRUE(zvtest::SameColour(f.rec.calls[1].paint.innerColor, Rgba(214, 222, 214)));
}

TEST(KitVintage, FaderCapKeyPixelsAndCache) {
    // The key is 0xRRGGBB; the alpha of 10 leaves no trace in it.
    EXPECT_EQ(vintage::CapKey(nvgRGBA(0x12, 0x34, 0x56, 10)), 0x123456);
    // Channels are clamped before packing: 1.5 becomes 0xFF, while -1 and NaN become 0.
    EXPECT_EQ(vintage::CapKey(nvgRGBAf(1.5f, -1.f, std::numeric_limits<float>::quiet_NaN(), 1.f)), 0xFF0000);

    const NVGcolor tint = nvgRGBA(200, 60, 20, 255);
    const std::vector<unsigned char> px = vintage::CapPixels(tint);
    ASSERT_EQ(px.size(), 93u * 188u * 4u);
    // Luminance 215 is the pivot that maps to the tint itself. Darker pixels scale towards black,
    // brighter ones move towards white.
    const float k = 215.f / 255.f;
    int shadows = 0, highlights = 0;
    for (int i = 0; i < 93 * 188; ++i) {
        const float l = chstrip::ui::fadercap::kLum[i] / 255.f;
        const float c = 200.f / 255.f;
        // With red 200, luminance 100 gives 100 * 200 / 215 = 93, and 255 gives 200 + 55 * 0.55 =
        // 230. Both branches meet at 200 when l equals k, so there is no visible step.
        const float want = l <= k ? l * c / k : c + (1 - c) * 0.55f * (l - k) / (40.f / 255.f);
        ASSERT_NEAR(px[i * 4], std::min(255.f, want * 255 + 0.5f), 1.0f) << i;
        ASSERT_EQ(px[i * 4 + 3], chstrip::ui::fadercap::kAlpha[i]);
        // Mostly transparent pixels are left out, so the cap's surroundings cannot satisfy the two
        // totals below.
        if (chstrip::ui::fadercap::kAlpha[i] > 128) (l <= k ? shadows : highlights)++;
    }
    EXPECT_GT(shadows, 1000);  // the picture carries the tint and some highlights
    EXPECT_GT(highlights, 20);

    Frame f;
    vintage::Images images;
    images.Ensure(f.vg());
    const int a = images.FaderCap(f.vg(), nvgRGBA(200, 60, 20, 255));
    const int b = images.FaderCap(f.vg(), nvgRGBA(200, 60, 20, 40));  // alpha ignored
    const int c = images.FaderCap(f.vg(), nvgRGBA(20, 60, 200, 255));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Three requests, two entries: the first two tints differ in alpha alone and share a key.
    EXPECT_EQ(images.capCache.size(), 2u);
    EXPECT_EQ(f.rec.textures[a].flags, NVG_IMAGE_GENERATE_MIPMAPS);
    EXPECT_EQ(f.rec.textures[a].data, px);
}

TEST(KitVintage, FilmStripFrameAndRotation) {
    // The nearest of 37 frames is chosen and the remainder is turned by rotation, 270 degrees
    // spanning 36 steps. 0.51 * 36 = 18.36 gives frame 18 plus 0.36 * 7.5 = 2.7 degrees; 0.02 * 36
    // = 0.72 rounds up to frame 1 and turns back by 2.1. Values outside 0..1 are clamped and NaN
    // counts as 0.
    struct Case {
        float value;
        int frame;
        float degrees;
    } cases[] = {{0.f, 0, 0.f},
                 {0.5f, 18, 0.f},
                 {0.51f, 18, 2.7f},
                 {1.2f, 36, 0.f},
                 {-1.f, 0, 0.f},
                 {0.02f, 1, 270.f * (0.02f - 1.f / 36.f)},
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const vintage::KnobFrame kf = vintage::FrameFor(c.value);
        EXPECT_EQ(kf.frame, c.frame);
        EXPECT_NEAR(kf.degrees, c.degrees, 1e-3f);
    }
    // Drawn: a d x d square showing frame f of a d x 37d pattern.
    Frame f;
    vintage::Knob(f.vg(), 7, 100, 100, 30, 0.75f, 0.5f, 0.75f);
    ASSERT_EQ(f.rec.calls.size(), 1u);
    const NVGpaint& p = f.rec.calls[0].paint;
    EXPECT_EQ(p.image, 7);
    // The side is the diameter divided by the crop: 2 * 30 / 0.75 = 80.
    EXPECT_FLOAT_EQ(p.extent[0], 80.f);
    EXPECT_FLOAT_EQ(p.extent[1], 80.f * 37);
    EXPECT_NEAR(p.xform[4], 100 - 40.f, 1e-3f);  // unrotated: frame 27 of 36
    // The pattern is shifted up by 27 frames, so that frame 27 lands on the square whose top is at
    // 60.
    EXPECT_NEAR(p.xform[5], 100 - 40.f - 27 * 80.f, 1e-2f);
    EXPECT_NEAR(p.innerColor.a, 0.5f, 1e-6f);
    EXPECT_NEAR(f.rec.calls[0].bounds.W(), 80.f, 1e-3f);
}

TEST(KitVintage, NineSliceStops) {
    struct Cell {
        float x0, x1, extentW, extentH;
    };
    Frame f;
    vintage::Images images;
    images.Ensure(f.vg());
    CurrentLook().vintage = true;
    CurrentLook().plate = 3;
    f.rec.Clear();
    vintage::Plate(f.vg(), images, {100, 50, 200, 480}, 6, true);
    auto cells = f.Textured();
    ASSERT_EQ(cells.size(), 9u);
    // One unit per pixel in the borders, the centre stretched over the rest.
    EXPECT_NEAR(cells[0]->paint.extent[0], 200.f, 1e-3f);
    EXPECT_NEAR(cells[0]->paint.extent[1], 480.f, 1e-3f);
    EXPECT_NEAR(cells[0]->bounds.x0, 100.f, 1e-3f);
    EXPECT_NEAR(cells[0]->bounds.x1, 124.5f, 1e-3f);  // half a pixel over its neighbour
    // The borders take 24 units on each side, leaving 200 - 48 = 152 for a source centre that runs
    // from 27 to 173, 146 wide. The extent grows by that ratio.
    EXPECT_NEAR(cells[1]->paint.extent[0], 200.f * 152.f / 146.f, 1e-2f);
    EXPECT_NEAR(cells[2]->bounds.x1, 300.f, 1e-3f);
    EXPECT_NEAR(cells[4]->paint.extent[1], 480.f * 432.f / 419.5f, 1e-2f);
    EXPECT_NEAR(cells[0]->paint.xform[4], 100.f - 3.f, 1e-3f);  // pattern origin: source 3 at x
    EXPECT_NEAR(cells[0]->paint.xform[5], 50.f - 6.f, 1e-3f);
    // The right border starts at 300 - 24 = 276 and shows the source from 173 on.
    EXPECT_NEAR(cells[8]->paint.xform[4], 276.f - 173.f, 1e-3f);

    // 30 px wide: 15-px borders, no centre column, borders still one unit per pixel.
    f.rec.Clear();
    vintage::Plate(f.vg(), images, {10, 10, 30, 200}, 6, true);
    cells = f.Textured();
    ASSERT_EQ(cells.size(), 6u);
    for (const DrawCall* c : cells) EXPECT_NEAR(c->paint.extent[0], 200.f, 1e-3f);
    // With the centre column gone, cell 1 is the right border. It shows the last 15 source units
    // before 197, so source 182 falls on x = 25.
    EXPECT_NEAR(cells[1]->paint.xform[4], 25.f - (197.f - 15.f), 1e-3f);

    // A skin adds the bevel ring; unframed plates show the surface stretched past the frame.
    f.rec.Clear();
    CurrentLook().skin = 1;
    vintage::Plate(f.vg(), images, {100, 50, 200, 480}, 6, true);
    EXPECT_EQ(f.rec.Count(DrawCall::kFill), 1 + 9 + 2);
    f.rec.Clear();
    vintage::Plate(f.vg(), images, {100, 50, 200, 100}, 6, false);
    cells = f.Textured();
    ASSERT_EQ(cells.size(), 1u);
    // 40 units of overhang on each side: 200 + 80 = 280, starting at 100 - 40 = 60.
    EXPECT_NEAR(cells[0]->paint.extent[0], 280.f, 1e-3f);
    EXPECT_NEAR(cells[0]->paint.xform[4], 60.f, 1e-3f);
}

TEST(KitVintage, ScratchesAndScrewsAreFixedPerRectangle) {
    // Each call gets a fresh recorder and an image set without Ensure, which leads to the
    // procedural plate. The calls are returned by value, so they outlive the Frame.
    auto draw = [](const Rect& r, bool framed) {
        Frame f;
        vintage::Images none;
        CurrentLook().vintage = true;
        CurrentLook().plate = 0;
        vintage::Plate(f.vg(), none, r, 6, framed);
        return f.rec.calls;
    };
    const auto a = draw({10, 10, 300, 400}, true), b = draw({10, 10, 300, 400}, true);
    const auto moved = draw({11, 10, 300, 400}, true);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bounds.x0, b[i].bounds.x0);
    int differing = 0;
    // Adding 1 cancels the plain shift of the plate. What still differs are marks placed anew
    // because the seed comes from the rectangle.
    for (size_t i = 0; i < std::min(a.size(), moved.size()); ++i)
        differing += std::fabs(a[i].bounds.x0 + 1 - moved[i].bounds.x0) > 0.01f;
    EXPECT_GT(differing, 5);

    EXPECT_EQ(vintage::ScratchCount({0, 0, 50, 40}, 0.35f), 0);
    EXPECT_EQ(vintage::ScratchCount({0, 0, 292, 392}, 0.35f), 15);
    EXPECT_EQ(vintage::ScratchCount({0, 0, std::numeric_limits<float>::quiet_NaN(), 40}, 0.35f), 0);
    EXPECT_EQ(vintage::ScratchSeed({1, 2, 3, 4}), 7u + 26u + 9u + 77u);
    Frame f;
    vintage::Scratches(f.vg(), {0, 0, 50, 40}, 0.35f, Rgba(255, 255, 255, 18), Rgba(0, 0, 0, 30));
    EXPECT_TRUE(f.rec.calls.empty());
    vintage::Scratches(f.vg(), {0, 0, 292, 392}, 0.35f, Rgba(255, 255, 255, 18), Rgba(0, 0, 0, 30));
    EXPECT_EQ(f.rec.Count(DrawCall::kStroke), 15);

    // Unframed procedural plates carry no screws: fewer fills.
    EXPECT_LT(draw({10, 10, 300, 400}, false).size(), a.size());
}

TEST(KitVintage, TogglePicksItsPictureAndFrame) {
    Frame f;
    vintage::Images images;
    // Made-up ids are enough, since the recorder just notes which image a paint names.
    images.toggle = 3;
    images.toggleBat = 4;
    for (int style : {0, 1, 2, 5}) {
        f.rec.Clear();
        vintage::Toggle(f.vg(), images, 100, 100, 48, true, 1.f, style);
        ASSERT_EQ(f.rec.calls.size(), 1u);
        EXPECT_EQ(f.rec.calls[0].paint.image, style == 1 ? 4 : 3) << style;  // no slot picture: default
        // A 96 x 128 picture drawn 48 wide is 64 high, two frames of 32. The on frame is the lower
        // one, so the pattern starts 32 above the frame's top at 84.
        EXPECT_FLOAT_EQ(f.rec.calls[0].paint.extent[1], 64.f);
        EXPECT_NEAR(f.rec.calls[0].paint.xform[5], 100 - 16 - 32, 1e-3f);  // the on frame
    }
}

}  // namespace

namespace {

bool Finite(const NVGcolor& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

TEST(KitRobustness, NonFiniteValuesNeverReachColoursOrGeometry) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Frame f;
    vintage::Images images;
    images.Ensure(f.vg());
    f.rec.Clear();
    CurrentLook().vintage = true;
    vintage::Led(f.vg(), 50, 50, 4, nvgRGBA(255, 0, 0, 255), true, nan);
    vintage::Led(f.vg(), 50, 50, 4, nvgRGBA(255, 0, 0, 255), false, inf);
    // Value, opacity and crop are all NaN here; the crop divides the radius, so it would spoil the
    // geometry as well as the colour.
    vintage::Knob(f.vg(), images.knobs[3], 100, 100, 20, nan, nan, nan);
    vintage::Toggle(f.vg(), images, 100, 100, 40, true, nan, 0);
    // Converting an infinite float to an integer is undefined in C++, so the count has to be
    // limited before the conversion.
    vintage::Scratches(f.vg(), {0, 0, 300, 300}, inf, nvgRGBA(255, 255, 255, 18), nvgRGBA(0, 0, 0, 30));
    // NaN and -inf become 0 and +inf becomes 255, so both calls ask for pure green and must share
    // one cached cap.
    EXPECT_EQ(images.FaderCap(f.vg(), nvgRGBAf(nan, inf, -inf, nan)),
              images.FaderCap(f.vg(), nvgRGBA(0, 255, 0, 9)));
    for (const DrawCall& c : f.rec.calls) {
        EXPECT_TRUE(Finite(c.paint.innerColor) && Finite(c.paint.outerColor)) << c.index;
        EXPECT_TRUE(std::isfinite(c.bounds.x0) && std::isfinite(c.bounds.y1)) << c.index;
    }
    EXPECT_LE(f.rec.Count(DrawCall::kStroke), 4000);  // the scratch count is bounded
}

}  // namespace
