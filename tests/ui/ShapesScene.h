// A page of shapes that reach the NanoVG renderers' corners: holes and self-crossing outlines,
// hair-thin and wide strokes, rotated scissors and paints, repeated, nearest and shrunk images,
// small text, other composite operations. Drawn by the GL renderer and the software one alike.
#pragma once

#include <cmath>
#include <vector>

#include "nanovg.h"

namespace chstrip {
namespace ui {
namespace test {

constexpr int kShapesWidth = 900;
constexpr int kShapesHeight = 700;

// A picture for the shapes page: a checker with a soft alpha ramp, made once per context.
struct ShapeImages {
    NVGcontext* context = nullptr;
    int checker = 0, mipmapped = 0, nearest = 0, premultiplied = 0;
    void Load(NVGcontext* vg) {
        if (context == vg) return;
        context = vg;
        std::vector<unsigned char> px(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                unsigned char* p = &px[(size_t)(y * 64 + x) * 4];
                const bool on = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = on ? 230 : (unsigned char)(x * 4);
                p[1] = on ? 120 : (unsigned char)(y * 4);
                p[2] = on ? 40 : 200;
                p[3] = (unsigned char)(128 + x * 2);
            }
        checker = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, px.data());
        mipmapped = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_GENERATE_MIPMAPS, px.data());
        nearest = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_NEAREST | NVG_IMAGE_REPEATX, px.data());
        for (size_t i = 0; i < px.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                px[i + (size_t)c] = (unsigned char)(px[i + (size_t)c] * px[i + 3] / 255);
        premultiplied = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_FLIPY, px.data());
    }
};

inline void Star(NVGcontext* vg, float cx, float cy, float r, int points, int step) {
    nvgBeginPath(vg);
    for (int i = 0; i < points; ++i) {
        const float a = 6.2831853f * (float)(i * step) / (float)points - 1.5707963f;
        if (i == 0)
            nvgMoveTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            nvgLineTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    nvgClosePath(vg);
}

inline void DrawShapes(NVGcontext* vg, ShapeImages& im) {
    im.Load(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 900, 700);
    nvgFillColor(vg, nvgRGB(24, 26, 30));
    nvgFill(vg);
    // Self-crossing outlines and a hole.
    Star(vg, 90, 90, 70, 5, 2);
    nvgFillColor(vg, nvgRGBA(240, 180, 60, 220));
    nvgFill(vg);
    Star(vg, 240, 90, 70, 7, 3);
    nvgFillPaint(vg,
                 nvgLinearGradient(vg, 170, 20, 310, 160, nvgRGB(40, 200, 230), nvgRGBA(200, 40, 120, 160)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 330, 20, 160, 140, 18);
    nvgCircle(vg, 410, 90, 40);
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillPaint(vg, nvgBoxGradient(vg, 330, 20, 160, 140, 18, 30, nvgRGB(90, 200, 120), nvgRGB(20, 40, 90)));
    nvgFill(vg);
    // A noisy trace filled to the bottom and stroked in bands, as the analyzer draws.
    nvgBeginPath(vg);
    nvgMoveTo(vg, 520, 160);
    unsigned seed = 12345;
    for (int i = 0; i <= 120; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float y = 90.0f + 50.0f * std::sin((float)i * 0.13f) + (float)((seed >> 16) % 30) - 15.0f;
        nvgLineTo(vg, 520.0f + 3.0f * (float)i, y);
    }
    nvgLineTo(vg, 880, 160);
    nvgClosePath(vg);
    nvgFillPaint(vg,
                 nvgLinearGradient(vg, 0, 30, 0, 160, nvgRGBA(255, 136, 44, 200), nvgRGBA(0, 200, 220, 40)));
    nvgFill(vg);
    // Strokes: hair-thin at sub-pixel places, wide with every join and cap.
    for (int i = 0; i < 8; ++i) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 20.0f + (float)i * 0.37f, 190.0f + (float)i * 9.3f);
        nvgBezierTo(vg, 120, 170, 160, 270, 280.0f, 200.0f + (float)i * 7.1f);
        nvgStrokeColor(vg, nvgRGBA(220, 230, 240, 200));
        nvgStrokeWidth(vg, 0.3f + 0.25f * (float)i);
        nvgStroke(vg);
    }
    const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
    const int caps[3] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
    for (int i = 0; i < 3; ++i) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 320.0f + 90.0f * (float)i, 280);
        nvgLineTo(vg, 350.0f + 90.0f * (float)i, 200);
        nvgLineTo(vg, 380.0f + 90.0f * (float)i, 280);
        nvgLineTo(vg, 395.0f + 90.0f * (float)i, 230);
        nvgLineJoin(vg, joins[i]);
        nvgLineCap(vg, caps[i]);
        nvgStrokeWidth(vg, 11);
        nvgStrokePaint(vg, nvgRadialGradient(vg, 350.0f + 90.0f * (float)i, 240, 5, 50, nvgRGB(250, 250, 120),
                                             nvgRGBA(60, 90, 250, 120)));
        nvgStroke(vg);
    }
    nvgLineJoin(vg, NVG_MITER);
    nvgLineCap(vg, NVG_BUTT);
    // A rotated scissor over a rotated paint.
    nvgSave(vg);
    nvgTranslate(vg, 700, 260);
    nvgRotate(vg, 0.4f);
    nvgScissor(vg, -90, -50, 180, 100);
    nvgBeginPath(vg);
    nvgRect(vg, -150, -80, 300, 160);
    nvgFillPaint(vg, nvgLinearGradient(vg, -150, 0, 150, 0, nvgRGB(255, 60, 60), nvgRGB(60, 60, 255)));
    nvgFill(vg);
    nvgRestore(vg);
    // Images: repeated, shrunk with mipmaps, nearest, premultiplied and flipped, each tinted.
    nvgBeginPath(vg);
    nvgRect(vg, 20, 320, 200, 150);
    nvgFillPaint(vg, nvgImagePattern(vg, 20, 320, 37, 29, 0.3f, im.checker, 0.9f));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 240, 320, 23, 23);
    nvgRect(vg, 270, 320, 11, 11);
    nvgFillPaint(vg, nvgImagePattern(vg, 240, 320, 23, 23, 0, im.mipmapped, 1));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 300, 320, 150, 90);
    nvgFillPaint(vg, nvgImagePattern(vg, 300.4f, 320.3f, 150, 150, 0, im.nearest, 0.7f));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 470, 320, 128, 128, 20);
    nvgFillPaint(vg, nvgImagePattern(vg, 470, 320, 128, 128, 0, im.premultiplied, 1));
    nvgFill(vg);
    // Text, small and large, with letter spacing, under a scissor.
    nvgSave(vg);
    nvgScissor(vg, 620, 330, 260, 140);
    const char* faces[3] = {"Michroma", "Saira", "Rajdhani"};
    float y = 348;
    for (int i = 0; i < 3; ++i) {
        for (float size : {7.5f, 11.0f, 17.0f}) {
            nvgFontFace(vg, faces[i]);
            nvgFontSize(vg, size);
            nvgTextLetterSpacing(vg, (float)i * 0.6f);
            nvgFillColor(vg, nvgRGBA(230, 230, 235, 230));
            nvgText(vg, 624.3f, y, "-12.0 dB HPF 1k2", nullptr);
            y += size * 0.9f;
        }
    }
    nvgRestore(vg);
    // Other composite operations and a global alpha.
    const int ops[4] = {NVG_LIGHTER, NVG_DESTINATION_OVER, NVG_ATOP, NVG_XOR};
    for (int i = 0; i < 4; ++i) {
        nvgBeginPath(vg);
        nvgRect(vg, 20.0f + 110.0f * (float)i, 500, 90, 60);
        nvgFillColor(vg, nvgRGBA(40, 120, 220, 200));
        nvgFill(vg);
        nvgGlobalCompositeOperation(vg, ops[i]);
        nvgGlobalAlpha(vg, 0.7f);
        nvgBeginPath(vg);
        nvgCircle(vg, 80.0f + 110.0f * (float)i, 550, 35);
        nvgFillColor(vg, nvgRGBA(230, 90, 40, 210));
        nvgFill(vg);
        nvgGlobalAlpha(vg, 1);
        nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
    }
    // Small rectangles at every quarter of a pixel, as the meters' segments and highlights.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 6; ++j) {
            nvgBeginPath(vg);
            nvgRect(vg, 480.0f + 9.0f * (float)i + 0.25f * (float)(i % 4),
                    580.0f + 8.0f * (float)j + 0.25f * (float)(j % 4), 0.5f + 0.75f * (float)(i / 4),
                    0.6f + 0.5f * (float)j);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 72 + 30 * j));
            nvgFill(vg);
        }
    // Shapes far outside and of no size.
    nvgBeginPath(vg);
    nvgMoveTo(vg, -1e7f, 650);
    nvgLineTo(vg, 1e7f, 660);
    nvgLineTo(vg, 450, 690);
    nvgClosePath(vg);
    nvgFillColor(vg, nvgRGBA(120, 220, 120, 180));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 600, 600, 0, 40);
    nvgFill(vg);
}

}  // namespace test
}  // namespace ui
}  // namespace chstrip
