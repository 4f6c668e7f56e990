// The software renderer's textures: kept as the GL renderer's (RGBA, or one channel for an alpha
// texture), mipmaps made as the driver makes them, sampled as GL samples them (nearest or linear,
// repeat or clamp, GL's choice of level for a level of detail).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nanovg.h"

namespace chstrip {
namespace ui {
namespace soft {

struct Texture {
    int type = 0, flags = 0, channels = 4;
    struct Level {
        int w = 0, h = 0;
        std::vector<uint8_t> px;
    };
    std::vector<Level> levels;
};

// A texture of w x h pixels of NanoVG's `type` (NVG_TEXTURE_*), cleared, without its mipmaps.
Texture NewTexture(int type, int w, int h, int flags);
// The rectangle (x, y, w, h) of the image data (the whole image, as NanoVG hands it over) into
// the texture's first level, clipped to it; its mipmaps made again.
void Upload(Texture& t, int x, int y, int w, int h, const unsigned char* data);
// The levels below the first, when the texture asks for them (and none otherwise).
void MakeMipmaps(Texture& t);

inline int Wrap(int i, int n, bool repeat) {
    if (repeat) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

// A normalised coordinate kept where floor() stays within int (repeat keeps its fraction).
inline float Tame(float s, bool repeat) {
    if (!std::isfinite(s)) return 0.0f;
    if (repeat) return s - std::floor(s);
    return s < -1.0f ? -1.0f : s > 2.0f ? 2.0f : s;
}

// A texel as GL reads it: an alpha (luminance) texture gives (l, l, l, 1).
inline void Texel(const Texture& t, const Texture::Level& l, int x, int y, float out[4]) {
    const size_t i = (size_t)y * (size_t)l.w + (size_t)x;
    if (t.channels == 1) {
        const float v = (float)l.px[i] * (1.0f / 255.0f);
        out[0] = out[1] = out[2] = v;
        out[3] = 1.0f;
        return;
    }
    const uint8_t* p = &l.px[4 * i];
    for (int c = 0; c < 4; ++c) out[c] = (float)p[c] * (1.0f / 255.0f);
}

inline void SampleLevel(const Texture& t, size_t level, float s, float r, bool nearest, float out[4]) {
    const Texture::Level& l = t.levels[level];
    const bool rx = (t.flags & NVG_IMAGE_REPEATX) != 0, ry = (t.flags & NVG_IMAGE_REPEATY) != 0;
    s = Tame(s, rx);
    r = Tame(r, ry);
    if (nearest) {
        const int x = Wrap((int)std::floor(s * (float)l.w), l.w, rx);
        const int y = Wrap((int)std::floor(r * (float)l.h), l.h, ry);
        Texel(t, l, x, y, out);
        return;
    }
    const float u = s * (float)l.w - 0.5f, v = r * (float)l.h - 0.5f;
    const float fu = std::floor(u), fv = std::floor(v);
    const float a = u - fu, b = v - fv;
    const int x0 = Wrap((int)fu, l.w, rx), x1 = Wrap((int)fu + 1, l.w, rx);
    const int y0 = Wrap((int)fv, l.h, ry), y1 = Wrap((int)fv + 1, l.h, ry);
    float t00[4], t10[4], t01[4], t11[4];
    Texel(t, l, x0, y0, t00);
    Texel(t, l, x1, y0, t10);
    Texel(t, l, x0, y1, t01);
    Texel(t, l, x1, y1, t11);
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + a * (t10[c] - t00[c]);
        const float bottom = t01[c] + a * (t11[c] - t01[c]);
        out[c] = top + b * (bottom - top);
    }
}

// GL's choice of level and filter for a level of detail `lambda` (log2 of texels a pixel).
inline void Sample(const Texture& t, float s, float r, float lambda, float out[4]) {
    const bool nearest = (t.flags & NVG_IMAGE_NEAREST) != 0;
    const size_t last = t.levels.size() - 1;
    if (last == 0 || !(lambda > 0.0f)) {
        SampleLevel(t, 0, s, r, nearest, out);
        return;
    }
    if (nearest) {
        const float level = std::ceil(lambda + 0.5f) - 1.0f;
        SampleLevel(t, std::min((size_t)std::max(level, 0.0f), last), s, r, true, out);
        return;
    }
    if (lambda >= (float)last) {
        SampleLevel(t, last, s, r, false, out);
        return;
    }
    const float base = std::floor(lambda);
    const size_t l0 = (size_t)base;
    float a[4], b[4];
    SampleLevel(t, l0, s, r, false, a);
    SampleLevel(t, l0 + 1, s, r, false, b);
    const float f = lambda - base;
    for (int c = 0; c < 4; ++c) out[c] = a[c] + f * (b[c] - a[c]);
}

inline float LevelOfDetail(const Texture& t, float dsdx, float dtdx, float dsdy, float dtdy) {
    const float w = (float)t.levels[0].w, h = (float)t.levels[0].h;
    const float rx = std::sqrt(dsdx * dsdx * w * w + dtdx * dtdx * h * h);
    const float ry = std::sqrt(dsdy * dsdy * w * w + dtdy * dtdy * h * h);
    const float rho = std::max(rx, ry);
    return rho > 0.0f && std::isfinite(rho) ? std::log2(rho) : 0.0f;
}

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
