// The software renderer on its own: a region drawn alone gets the pixels a whole draw gives and
// nothing outside it; fills follow the winding of their outlines (holes, self-crossing outlines,
// an outline wider than its covering quad); blending is exact in bytes; textures are sampled as
// given; non-finite or far-away coordinates and impossible sizes are refused or drawn safely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "ui/SoftCanvas.h"
#include "ui/Text.h"

namespace chstrip {
namespace ui {
namespace {

using Scene = std::function<void(NVGcontext*)>;

// A canvas with a NanoVG context drawing into it.
struct Soft {
    SoftCanvas canvas;
    NVGparams params{};
    NVGcontext* vg = nullptr;
    int w, h;
    Soft(int width, int height) : w(width), h(height) {
        EXPECT_TRUE(canvas.Resize(w, h));
        params = canvas.Params();
        vg = nvgCreateInternal(&params, nullptr);
        RegisterFonts(vg);
    }
    // The context calls back into the canvas while it is deleted. This body runs before the
    // members are destroyed, so the canvas is still there.
    ~Soft() { nvgDeleteInternal(vg); }
    // nvgBeginFrame resets transform, scissor, paint and composite operation, so no scene inherits
    // state from the one before. With a pixel ratio of 1, scene units are pixels.
    void Draw(const Scene& scene) {
        nvgBeginFrame(vg, (float)w, (float)h, 1.0f);
        scene(vg);
        nvgEndFrame(vg);
    }
    // Rows run from the top with four bytes a pixel and no padding: at width 200, pixel (50, 20)
    // starts at byte (20 * 200 + 50) * 4 = 16200. Nothing checks x and y, so callers stay inside
    // the canvas. The pointer reads the live picture; Copy takes a snapshot.
    const uint8_t* At(int x, int y) const {
        return canvas.Pixels() + ((size_t)y * (size_t)w + (size_t)x) * 4;
    }
    std::vector<uint8_t> Copy() const {
        return {canvas.Pixels(), canvas.Pixels() + (size_t)w * (size_t)h * 4};
    }
};

void Fill(NVGcontext* vg, NVGcolor c) {
    nvgFillColor(vg, c);
    nvgFill(vg);
}

void Star(NVGcontext* vg, float cx, float cy, float r) {
    nvgBeginPath(vg);
    for (int i = 0; i < 5; ++i) {
        // Steps two corners at a time around a pentagon: i * 2 % 5 gives corners 0, 2, 4, 1, 3,
        // spaced 72 degrees apart, beginning straight up. The outline crosses itself and goes
        // round the middle twice.
        const float a = -1.5707963f + (float)(i * 2 % 5) * 1.2566371f;
        if (i == 0)
            nvgMoveTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            nvgLineTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    nvgClosePath(vg);
}

TEST(SoftCanvas, ARegionDrawnAloneGetsTheWholeDrawsPixelsAndNothingElse) {
    const struct {
        const char* name;
        Scene scene;
    } scenes[] = {
        {"box gradient under a rotated scissor",
         [](NVGcontext* vg) {
             nvgTranslate(vg, 150, 100);
             nvgRotate(vg, 0.3f);
             nvgScissor(vg, -90, -60, 180, 120);
             // The scissor keeps the transform it was set under, so it stays rotated while the box
             // is drawn upright.
             nvgResetTransform(vg);
             nvgBeginPath(vg);
             nvgRoundedRect(vg, 20, 10, 260, 180, 12);
             nvgFillPaint(vg, nvgBoxGradient(vg, 40, 30, 220, 140, 10, 30, nvgRGBA(240, 200, 40, 255),
                                             nvgRGBA(20, 60, 200, 120)));
             nvgFill(vg);
         }},
        {"self-crossing star and wide stroke",
         [](NVGcontext* vg) {
             Star(vg, 150, 100, 90);
             Fill(vg, nvgRGBA(200, 40, 90, 200));
             nvgBeginPath(vg);
             nvgMoveTo(vg, 10, 180);
             nvgBezierTo(vg, 80, -40, 200, 260, 290, 20);
             nvgStrokeWidth(vg, 9);
             nvgLineJoin(vg, NVG_ROUND);
             nvgStrokePaint(vg, nvgLinearGradient(vg, 0, 0, 300, 200, nvgRGBA(0, 255, 200, 255),
                                                  nvgRGBA(255, 0, 0, 90)));
             nvgStroke(vg);
         }},
        {"hair-thin strokes and text",
         [](NVGcontext* vg) {
             for (int i = 0; i < 12; ++i) {
                 nvgBeginPath(vg);
                 nvgMoveTo(vg, 5.0f + 23.3f * (float)i, 5);
                 nvgLineTo(vg, 290.0f - 11.7f * (float)i, 195);
                 // Widths run from 0.4 to 3.7. NanoVG draws a stroke thinner than a pixel at full
                 // pixel width with less alpha, so both ways are covered.
                 nvgStrokeWidth(vg, 0.4f + 0.3f * (float)i);
                 nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 160));
                 nvgStroke(vg);
             }
             nvgFontFace(vg, "Saira");
             nvgFontSize(vg, 17);
             nvgFillColor(vg, nvgRGBA(250, 230, 160, 255));
             nvgText(vg, 30, 120, "-12.5 dB  GAIN", nullptr);
         }},
    };
    // The whole picture, a block in the middle, a single column and a strip on the right edge.
    const PixelRect regions[] = {{0, 0, 300, 200}, {37, 21, 64, 48}, {140, 90, 1, 30}, {250, 0, 50, 200}};
    for (const auto& s : scenes) {
        Soft whole(300, 200);
        whole.Draw(s.scene);
        const std::vector<uint8_t> want = whole.Copy();
        for (const PixelRect& r : regions) {
            Soft part(300, 200);
            part.Draw(s.scene);  // glyphs and state as in the whole draw
            // The first draw left pixels everywhere; wiping them makes any non-zero byte outside
            // the region the second draw's doing.
            part.canvas.Clear({0, 0, 300, 200});
            part.canvas.SetClip(r);
            part.Draw(s.scene);
            long inside = 0, outside = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) {
                    const bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    const uint8_t* got = part.At(x, y);
                    // Inside, all four bytes must match exactly, with no tolerance; outside, a
                    // single non-zero byte counts.
                    if (in)
                        inside += std::memcmp(got, &want[((size_t)y * 300 + (size_t)x) * 4], 4) != 0;
                    else
                        outside += (got[0] | got[1] | got[2] | got[3]) != 0;
                }
            EXPECT_EQ(inside, 0) << s.name << ", region at " << r.x << "," << r.y;
            EXPECT_EQ(outside, 0) << s.name << ", region at " << r.x << "," << r.y;
        }
    }
}

TEST(SoftCanvas, FillsFollowTheWindingOfTheirOutlines) {
    Soft s(200, 200);
    s.Draw([](NVGcontext* vg) {
        nvgBeginPath(vg);
        nvgRect(vg, 10, 10, 80, 80);
        nvgRect(vg, 30, 30, 40, 40);
        // Applies to the last sub-path only, so the inner square is cut out of the outer one: (20,
        // 20) is in the ring, (50, 50) in the hole.
        nvgPathWinding(vg, NVG_HOLE);
        Fill(vg, nvgRGB(255, 0, 0));
        Star(vg, 150, 50, 45);  // its middle is wound twice: still inside
        Fill(vg, nvgRGB(0, 255, 0));
        // An outline of no width: only its fringe shows, half a pixel either side.
        nvgBeginPath(vg);
        nvgRect(vg, 150.0f, 120.0f, 0.0f, 40.0f);
        Fill(vg, nvgRGB(0, 0, 255));
    });
    EXPECT_EQ(s.At(20, 20)[0], 255);
    EXPECT_EQ(s.At(50, 50)[3], 0) << "the hole was filled";
    EXPECT_EQ(s.At(150, 50)[1], 255) << "the star's middle";
    EXPECT_EQ(s.At(149, 140)[3], 0) << "the outline's inside was taken for the quad's";
    EXPECT_GT(s.At(150, 140)[3], 0);
    EXPECT_EQ(s.At(151, 140)[3], 0);
}

TEST(SoftCanvas, BlendingIsExactInBytes) {
    Soft s(20, 20);
    s.Draw([](NVGcontext* vg) {
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 20, 20);
        Fill(vg, nvgRGB(0, 0, 255));
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 10, 20);
        // Premultiplied, this white is 128 in each channel, and 127/255 of the blue below stays:
        // red and green 128 + 0, blue 128 + 127 = 255, alpha likewise.
        Fill(vg, nvgRGBA(255, 255, 255, 128));
        // Copy replaces what is there instead of blending: red becomes 255 * 64 / 255 = 64 and
        // none of the blue is left.
        nvgGlobalCompositeOperation(vg, NVG_COPY);
        nvgBeginPath(vg);
        nvgRect(vg, 10, 0, 10, 20);
        Fill(vg, nvgRGBA(255, 0, 0, 64));
    });
    const uint8_t over[4] = {128, 128, 255, 255};  // 128 + round(255 * 127 / 255)
    EXPECT_EQ(std::memcmp(s.At(4, 10), over, 4), 0);
    const uint8_t copy[4] = {64, 0, 0, 64};
    EXPECT_EQ(std::memcmp(s.At(15, 10), copy, 4), 0);
}

TEST(SoftCanvas, ImagesAreSampledAsGivenAndBadUpdatesAreIgnored) {
    Soft s(40, 40);
    // Red and green on top, blue and white below. Stretched over 40 x 40 with nearest sampling,
    // each texel fills a 20 x 20 block, and the samples below sit in the block centres.
    const unsigned char texels[2 * 2 * 4] = {255, 0, 0,   255, 0,   255, 0,   255,
                                             0,   0, 255, 255, 255, 255, 255, 255};
    const int image = nvgCreateImageRGBA(s.vg, 2, 2, NVG_IMAGE_NEAREST, texels);
    ASSERT_GT(image, 0);
    EXPECT_EQ(nvgCreateImageRGBA(s.vg, 0, 2, 0, texels), 0);
    s.canvas.MirrorUpdate(image + 100, 0, 0, 2, 2, texels);  // no such texture
    // The update carries the same texels, so the colours checked below must come out unchanged.
    s.canvas.MirrorUpdate(image, -5, -5, 100, 100, texels);  // clipped to the texture
    s.Draw([&](NVGcontext* vg) {
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 40, 40);
        nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 40, 40, 0, image, 1.0f));
        nvgFill(vg);
    });
    EXPECT_EQ(s.At(10, 10)[0], 255);
    EXPECT_EQ(s.At(30, 10)[1], 255);
    EXPECT_EQ(s.At(10, 30)[2], 255);
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(s.At(30, 30), white, 4), 0);
}

TEST(SoftCanvas, OutsideCoordinatesAndSizesAreHandledSafely) {
    Soft s(100, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    s.Draw([&](NVGcontext* vg) {
        for (float bad : {nan, inf, -inf}) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, 10, 10);
            // One bad corner between two good ones: the path as a whole has to be dropped, fill
            // and stroke alike.
            nvgLineTo(vg, bad, 50);
            nvgLineTo(vg, 20, 90);
            Fill(vg, nvgRGB(255, 0, 0));
            nvgStrokeWidth(vg, 3);
            nvgStroke(vg);
        }
    });
    long drawn = 0;
    // Byte 3 of each pixel is its alpha, and opaque red would set it.
    for (int i = 0; i < 100 * 100; ++i) drawn += s.canvas.Pixels()[4 * i + 3] != 0;
    EXPECT_EQ(drawn, 0) << "pixels from coordinates that are not numbers";
    s.Draw([&](NVGcontext* vg) {
        // Far past the picture on both sides: the part across it is drawn.
        nvgBeginPath(vg);
        nvgMoveTo(vg, -1e7f, 40);
        nvgLineTo(vg, 1e7f, 40);
        nvgLineTo(vg, 1e7f, 60);
        nvgLineTo(vg, -1e7f, 60);
        Fill(vg, nvgRGB(0, 255, 0));
    });
    EXPECT_EQ(s.At(50, 50)[1], 255);
    EXPECT_EQ(s.At(50, 20)[3], 0);

    SoftCanvas c;
    EXPECT_FALSE(c.Resize(0, 10));
    EXPECT_FALSE(c.Resize(-3, 10));
    // 65536 x 65536 is 2^32 pixels, a count that no longer fits in 32 bits.
    EXPECT_FALSE(c.Resize(1 << 16, 1 << 16));
    EXPECT_EQ(c.Width(), 0);
    // The canvas has no pixels after the refused sizes. There is no result to compare from here
    // on; the test asks only that a whole frame runs through.
    NVGparams p = c.Params();
    NVGcontext* vg = nvgCreateInternal(&p, nullptr);
    nvgBeginFrame(vg, 100, 100, 1.0f);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 100, 100);
    Fill(vg, nvgRGB(1, 2, 3));  // no picture: nothing to draw into
    nvgEndFrame(vg);
    nvgDeleteInternal(vg);
}

}  // namespace
}  // namespace ui
}  // namespace chstrip
