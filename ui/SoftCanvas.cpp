#include "ui/SoftCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chstrip {
namespace ui {
namespace {

using Texture = SoftCanvas::Texture;

// Exact round(a * b / 255) for bytes.
inline int MulNorm(int a, int b) {
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The four bytes of a pixel as 16-bit lanes of a word, and back.
inline uint64_t Lanes(uint32_t w) {
    uint64_t x = w;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
inline uint32_t Word(uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (uint32_t)(x | x >> 16);
}
inline uint64_t Lanes(const int s[4]) {
    const uint8_t b[4] = {(uint8_t)s[0], (uint8_t)s[1], (uint8_t)s[2], (uint8_t)s[3]};
    uint32_t w = 0;
    std::memcpy(&w, b, 4);
    return Lanes(w);
}

// Source bytes (as lanes) over the pixel at d, with the source's inverse alpha ia: each channel
// min(255, s + MulNorm(d, ia)), the four at once (no lane reaches 2^16, so none spills).
inline void Over(uint8_t* d, uint64_t s, int ia) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    uint32_t w = 0;
    std::memcpy(&w, d, 4);
    uint64_t t = Lanes(w) * (uint64_t)ia + 0x0080008000800080ull;
    t = ((t + (t >> 8 & kLow)) >> 8) & kLow;
    uint64_t v = s + t;
    v = (v | (v >> 8 & 0x0001000100010001ull) * 0xFF) & kLow;
    w = Word(v);
    std::memcpy(d, &w, 4);
}

// Branch-free, so that loops of them run several pixels at a time. NaN gives 0.
inline float Clamp01(float x) {
    const float a = x > 0.0f ? x : 0.0f;
    return a < 1.0f ? a : 1.0f;
}

// Rounded to the nearest, ties to even, as the GL driver converts: adding 1.5 * 2^23 leaves no
// fraction to keep.
inline int ToByte(float c) { return (int)((Clamp01(c) * 255.0f + 12582912.0f) - 12582912.0f); }

// The colour c (premultiplied, 0..1) times k, in bytes as ToByte gives them, over the pixel at
// d as Over puts it: the four channels at once where the machine has the instructions.
inline void OverScaled(uint8_t* d, const float c[4], float k) {
#if defined(__SSE2__)
    // max and min with the constant second: a NaN gives the constant, as Clamp01 does.
    __m128 v = _mm_mul_ps(_mm_loadu_ps(c), _mm_set1_ps(k));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 round = _mm_set1_ps(12582912.0f);
    v = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), round), round);
    const __m128i s = _mm_cvttps_epi32(v);  // 0..255 in each
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) return;
    const int a = _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 3));
    uint32_t w = 0;
    std::memcpy(&w, d, 4);
    __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)w), zero);
    t = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16((short)(255 - a))), _mm_set1_epi16(128));
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    // Source and kept parts added; the pack saturates at 255 as the min does.
    t = _mm_add_epi16(t, _mm_packs_epi32(s, zero));
    w = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(t, zero));
    std::memcpy(d, &w, 4);
#else
    const int s[4] = {ToByte(c[0] * k), ToByte(c[1] * k), ToByte(c[2] * k), ToByte(c[3] * k)};
    if ((s[0] | s[1] | s[2] | s[3]) == 0) return;
    Over(d, Lanes(s), 255 - s[3]);
#endif
}

// Pixel indices from a double that may be far outside any picture.
inline int ClampIndex(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return (int)v;
}

int BytesPerPixel(int type) {
    switch (type) {
        case NVG_TEXTURE_BGR:
        case NVG_TEXTURE_RGB:
            return 3;
        case NVG_TEXTURE_BGRA:
        case NVG_TEXTURE_RGBA:
            return 4;
        default:
            return 1;
    }
}

// One pixel of the source data as the texture keeps it (RGBA, or the one channel of an alpha
// texture).
void StorePixel(int type, const unsigned char* s, uint8_t* d) {
    switch (type) {
        case NVG_TEXTURE_BGR:
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            break;
        case NVG_TEXTURE_RGB:
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            break;
        case NVG_TEXTURE_BGRA:
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
            break;
        case NVG_TEXTURE_RGBA:
            std::memcpy(d, s, 4);
            break;
        default:
            d[0] = s[0];
            break;
    }
}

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

void SampleLevel(const Texture& t, size_t level, float s, float r, bool nearest, float out[4]) {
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
void Sample(const Texture& t, float s, float r, float lambda, float out[4]) {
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

float LevelOfDetail(const Texture& t, float dsdx, float dtdx, float dsdy, float dtdy) {
    const float w = (float)t.levels[0].w, h = (float)t.levels[0].h;
    const float rx = std::sqrt(dsdx * dsdx * w * w + dtdx * dtdx * h * h);
    const float ry = std::sqrt(dsdy * dsdy * w * w + dtdy * dtdy * h * h);
    const float rho = std::max(rx, ry);
    return rho > 0.0f && std::isfinite(rho) ? std::log2(rho) : 0.0f;
}

// The source factor and destination factor of GL's blending, in bytes.
int Factor(int f, const int s[4], const int d[4], int c) {
    switch (f) {
        case NVG_ZERO:
            return 0;
        case NVG_ONE:
            return 255;
        case NVG_SRC_COLOR:
            return s[c];
        case NVG_ONE_MINUS_SRC_COLOR:
            return 255 - s[c];
        case NVG_DST_COLOR:
            return d[c];
        case NVG_ONE_MINUS_DST_COLOR:
            return 255 - d[c];
        case NVG_SRC_ALPHA:
            return s[3];
        case NVG_ONE_MINUS_SRC_ALPHA:
            return 255 - s[3];
        case NVG_DST_ALPHA:
            return d[3];
        case NVG_ONE_MINUS_DST_ALPHA:
            return 255 - d[3];
        case NVG_SRC_ALPHA_SATURATE:
            return c == 3 ? 255 : std::min(s[3], 255 - d[3]);
        default:
            return -1;
    }
}

bool KnownFactor(int f) {
    return f == NVG_ZERO || f == NVG_ONE || f == NVG_SRC_COLOR || f == NVG_ONE_MINUS_SRC_COLOR ||
           f == NVG_DST_COLOR || f == NVG_ONE_MINUS_DST_COLOR || f == NVG_SRC_ALPHA ||
           f == NVG_ONE_MINUS_SRC_ALPHA || f == NVG_DST_ALPHA || f == NVG_ONE_MINUS_DST_ALPHA ||
           f == NVG_SRC_ALPHA_SATURATE;
}

// Where the pixels of a fill's inside are (its winding is not zero), and what a draw does there.
struct Mask {
    using Run = std::pair<int, int>;  // pixels [first, second) of a row
    // The runs of rows y0 on, in order and apart: row y's are runs[starts[y - y0]] up to
    // runs[starts[y - y0 + 1]].
    const int* starts = nullptr;
    const Run* runs = nullptr;
    int y0 = 0, rows = 0;
    enum Mode { kNone, kOutside, kInside } mode = kNone;
};

// The vertex coordinates (u, v) along a row: at the centre of pixel x and their steps a pixel.
// Every pixel's are reckoned from the same pixel, whatever part of the row is drawn, so that a
// region drawn alone gets the pixels a whole frame gets.
struct Uv {
    int x = 0;
    float u = 0, v = 0, du = 0, dv = 0;
    float U(int px) const { return u + (float)(px - x) * du; }
    float V(int px) const { return v + (float)(px - x) * dv; }
};

// One call's shader, set up as the GL renderer sets its uniforms.
struct Painter {
    enum Kind { kGradient, kImage, kTextured } kind = kGradient;
    float inner[4] = {}, outer[4] = {};
    bool solid = false;
    bool scissored = false;
    float sm[6] = {}, sext[2] = {}, sscale[2] = {};
    struct {
        int x0, y0, x1, y1;  // pixels, inclusive
    } open{};
    float pm[6] = {}, ext[2] = {}, radius = 0, feather = 0;
    const Texture* tex = nullptr;
    int texType = 0;
    float strokeMult = 1;
    float lambda = 0;
    bool over = true;
    NVGcompositeOperationState op{};
    Mask mask;
    // An axis-aligned scissor: the pixels it lets through whole, columns passX and rows passY
    // (empty when lo > hi), reckoned once from the same test ScissorPasses makes.
    bool aligned = false;
    struct Span {
        int lo, hi;
    };
    Span passX{0, -1}, passY{0, -1};
    // A gradient the same along each row within the drawn columns (the vertical ones): its colour
    // per row, reckoned on the row's first use. rows[i] holds row rowY0 + i; NaN marks unknown,
    // and an alpha below 0 a row that is not the same along its length.
    std::vector<float>* rows = nullptr;
    int rowY0 = 0, rowX0 = 0, rowX1 = -1;

    bool Set(const NVGpaint& paint, NVGcompositeOperationState o, const NVGscissor& sc, float width,
             float fringe, const Texture* texture, bool textured) {
        const NVGcolor& ic = paint.innerColor;
        const NVGcolor& oc = paint.outerColor;
        inner[0] = ic.r * ic.a, inner[1] = ic.g * ic.a, inner[2] = ic.b * ic.a, inner[3] = ic.a;
        outer[0] = oc.r * oc.a, outer[1] = oc.g * oc.a, outer[2] = oc.b * oc.a, outer[3] = oc.a;
        if (sc.extent[0] < -0.5f || sc.extent[1] < -0.5f) {
            scissored = false;
        } else {
            scissored = true;
            nvgTransformInverse(sm, sc.xform);
            sext[0] = sc.extent[0];
            sext[1] = sc.extent[1];
            sscale[0] = std::sqrt(sc.xform[0] * sc.xform[0] + sc.xform[2] * sc.xform[2]) / fringe;
            sscale[1] = std::sqrt(sc.xform[1] * sc.xform[1] + sc.xform[3] * sc.xform[3]) / fringe;
            // Outside the box of its corners, its fade included and a pixel more, the scissor
            // lets nothing through.
            const float ex = sext[0] + 0.5f / sscale[0], ey = sext[1] + 0.5f / sscale[1];
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (int i = 0; i < 4; ++i) {
                const double lx = (i & 1) != 0 ? ex : -ex, ly = (i & 2) != 0 ? ey : -ey;
                const double dx = sc.xform[0] * lx + sc.xform[2] * ly + sc.xform[4];
                const double dy = sc.xform[1] * lx + sc.xform[3] * ly + sc.xform[5];
                x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
            }
            open = {ClampIndex(std::floor(x0 - 0.5)) - 1, ClampIndex(std::floor(y0 - 0.5)) - 1,
                    ClampIndex(std::ceil(x1 - 0.5)) + 1, ClampIndex(std::ceil(y1 - 0.5)) + 1};
            // NaN: no box to go by.
            if (!(x0 <= x1 && y0 <= y1)) open = {-1000000000, -1000000000, 1000000000, 1000000000};
            aligned = sm[1] == 0.0f && sm[2] == 0.0f && x0 <= x1 && y0 <= y1;
            if (aligned) {
                passX = PassRange(open.x0, open.x1, [&](int i) { return PassesX((float)i + 0.5f); });
                passY = PassRange(open.y0, open.y1, [&](int i) { return PassesY((float)i + 0.5f); });
            }
        }
        ext[0] = paint.extent[0];
        ext[1] = paint.extent[1];
        strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
        tex = texture;
        if (paint.image != 0) {
            if (texture == nullptr) return false;
            if ((texture->flags & NVG_IMAGE_FLIPY) != 0) {
                float m1[6], m2[6];
                nvgTransformTranslate(m1, 0.0f, ext[1] * 0.5f);
                nvgTransformMultiply(m1, paint.xform);
                nvgTransformScale(m2, 1.0f, -1.0f);
                nvgTransformMultiply(m2, m1);
                nvgTransformTranslate(m1, 0.0f, -ext[1] * 0.5f);
                nvgTransformMultiply(m1, m2);
                nvgTransformInverse(pm, m1);
            } else {
                nvgTransformInverse(pm, paint.xform);
            }
            kind = kImage;
            texType = texture->channels == 1 ? 2 : (texture->flags & NVG_IMAGE_PREMULTIPLIED) != 0 ? 0 : 1;
            lambda = LevelOfDetail(*texture, pm[0] / ext[0], pm[1] / ext[1], pm[2] / ext[0], pm[3] / ext[1]);
        } else {
            kind = kGradient;
            radius = paint.radius;
            feather = paint.feather;
            nvgTransformInverse(pm, paint.xform);
            solid = std::memcmp(inner, outer, sizeof inner) == 0;
        }
        if (textured) kind = kTextured;
        op = o;
        over = o.srcRGB == NVG_ONE && o.srcAlpha == NVG_ONE && o.dstRGB == NVG_ONE_MINUS_SRC_ALPHA &&
               o.dstAlpha == NVG_ONE_MINUS_SRC_ALPHA;
        if (!over && !(KnownFactor(o.srcRGB) && KnownFactor(o.dstRGB) && KnownFactor(o.srcAlpha) &&
                       KnownFactor(o.dstAlpha)))
            over = true;  // as the GL renderer falls back
        return true;
    }

    // The scissor's two factors apart, for an axis-aligned one (its other terms are zero).
    bool PassesX(float x) const {
        return 0.5f - (std::fabs(sm[0] * x + sm[4]) - sext[0]) * sscale[0] >= 1.0f;
    }
    bool PassesY(float y) const {
        return 0.5f - (std::fabs(sm[3] * y + sm[5]) - sext[1]) * sscale[1] >= 1.0f;
    }

    // The stretch of lo..hi where `passes` holds, which is one stretch (the test is concave).
    template <class Test>
    static Span PassRange(int lo, int hi, Test passes) {
        if (hi - lo > 1 << 22) return {0, -1};
        // A pixel that passes: the stretch's middle lies near the box's.
        int mid = lo + (hi - lo) / 2;
        if (!passes(mid)) {
            int found = -1;
            for (int i = lo; i <= hi && found < 0; ++i)
                if (passes(i)) found = i;
            if (found < 0) return {0, -1};
            mid = found;
        }
        int a = lo, b = mid;  // passes(b); the first passing pixel lies in a..b
        while (a < b) {
            const int m = a + (b - a) / 2;
            if (passes(m))
                b = m;
            else
                a = m + 1;
        }
        int c = mid, d = hi;  // passes(c); the last passing pixel lies in c..d
        while (c < d) {
            const int m = c + (d - c + 1) / 2;
            if (passes(m))
                c = m;
            else
                d = m - 1;
        }
        return {a, c};
    }

    float ScissorMask(float x, float y) const {
        if (!scissored) return 1.0f;
        const float sx = std::fabs(sm[0] * x + sm[2] * y + sm[4]) - sext[0];
        const float sy = std::fabs(sm[1] * x + sm[3] * y + sm[5]) - sext[1];
        return Clamp01(0.5f - sx * sscale[0]) * Clamp01(0.5f - sy * sscale[1]);
    }

    // The shader's edge fade across a stroke (u) and along its ends (v).
    float StrokeAt(float u, float v) const {
        const float across = (1.0f - std::fabs(u * 2.0f - 1.0f)) * strokeMult;
        return (across < 1.0f ? across : 1.0f) * (v < 1.0f ? v : 1.0f);
    }

    static float RoundRect(float px, float py, float ex, float ey, float rad) {
        const float dx = std::fabs(px) - (ex - rad), dy = std::fabs(py) - (ey - rad);
        const float mx = dx > 0.0f ? dx : 0.0f, my = dy > 0.0f ? dy : 0.0f;
        const float inside = dx > dy ? dx : dy;
        return (inside < 0.0f ? inside : 0.0f) + std::sqrt(mx * mx + my * my) - rad;
    }

    // The premultiplied colour the shader gives the pixel centred at (x, y) with the vertex
    // coordinates (u, v) there.
    void Colour(float x, float y, float u, float v, float c[4]) const {
        const float scissor = ScissorMask(x, y);
        if (kind == kTextured) {
            float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // no texture: GL's empty one
            if (tex != nullptr) Sample(*tex, u, v, lambda, t);
            Adjust(t);
            for (int i = 0; i < 4; ++i) c[i] = t[i] * scissor * inner[i];
            return;
        }
        const float k = StrokeAt(u, v) * scissor;
        const float px = pm[0] * x + pm[2] * y + pm[4], py = pm[1] * x + pm[3] * y + pm[5];
        if (kind == kImage) {
            float t[4];
            Sample(*tex, px / ext[0], py / ext[1], lambda, t);
            Adjust(t);
            for (int i = 0; i < 4; ++i) c[i] = t[i] * inner[i] * k;
            return;
        }
        if (solid) {
            for (int i = 0; i < 4; ++i) c[i] = inner[i] * k;
            return;
        }
        const float d = GradientAt(x, y);
        for (int i = 0; i < 4; ++i) c[i] = (inner[i] * (1.0f - d) + outer[i] * d) * k;
    }

    void Adjust(float t[4]) const {
        if (texType == 1) {
            t[0] *= t[3], t[1] *= t[3], t[2] *= t[3];
        } else if (texType == 2) {
            t[1] = t[2] = t[3] = t[0];
        }
    }

    // n pixels of source bytes onto n pixels from d on.
    void Blend(uint8_t* d, const int* s, int n) const {
        if (over && n < 4) {
            for (int i = 0; i < n; ++i) Over(d + 4 * i, Lanes(s + 4 * i), 255 - s[4 * i + 3]);
            return;
        }
#if defined(__SSE2__) && defined(__x86_64__)
        if (over) {
            // Two pixels at a time in 16-bit lanes, each with its own inverse alpha, as Over
            // reckons one.
            const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
            int i = 0;
            for (; i + 2 <= n; i += 2) {
                const __m128i src =
                    _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 4)));
                const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
                uint64_t w = 0;
                std::memcpy(&w, d + 4 * i, 8);
                __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)w), zero);
                t = _mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(full, alpha)), half);
                t = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8), src);
                w = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(t, zero));
                std::memcpy(d + 4 * i, &w, 8);
            }
            for (; i < n; ++i) Over(d + 4 * i, Lanes(s + 4 * i), 255 - s[4 * i + 3]);
            return;
        }
#endif
        if (over) {
            // Byte by byte, each with its pixel's inverse alpha: a loop the compiler vectorises.
            constexpr int kMax = 4 * 64;
            int ia[kMax];
            for (int at = 0; at < 4 * n; at += kMax) {
                const int m = std::min(kMax, 4 * n - at);
                const int* src = s + at;
                uint8_t* dst = d + at;
                for (int j = 0; j < m; ++j) ia[j] = 255 - src[(j & ~3) + 3];
                for (int j = 0; j < m; ++j) {
                    const int v = src[j] + MulNorm(dst[j], ia[j]);
                    dst[j] = (uint8_t)(v < 255 ? v : 255);
                }
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            const float c[4] = {(float)s[4 * i] / 255.0f, (float)s[4 * i + 1] / 255.0f,
                                (float)s[4 * i + 2] / 255.0f, (float)s[4 * i + 3] / 255.0f};
            Blend(d + 4 * i, c);
        }
    }

    void Blend(uint8_t* d, const float c[4]) const {
        const int s[4] = {ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3])};
        if (over) {
            if ((s[0] | s[1] | s[2] | s[3]) == 0) return;
            Over(d, Lanes(s), 255 - s[3]);
            return;
        }
        const int dst[4] = {d[0], d[1], d[2], d[3]};
        for (int i = 0; i < 4; ++i) {
            const bool a = i == 3;
            const int sf = Factor(a ? op.srcAlpha : op.srcRGB, s, dst, i);
            const int df = Factor(a ? op.dstAlpha : op.dstRGB, s, dst, i);
            d[i] = (uint8_t)std::min(255, MulNorm(s[i], sf) + MulNorm(dst[i], df));
        }
    }

    // Whether the scissor lets all of the pixel centred at (x, y) through. Each of its two
    // factors is concave along a row, so a run whose two ends pass passes whole.
    bool ScissorPasses(float x, float y) const {
        if (!scissored) return true;
        const float sx = std::fabs(sm[0] * x + sm[2] * y + sm[4]) - sext[0];
        const float sy = std::fabs(sm[1] * x + sm[3] * y + sm[5]) - sext[1];
        return 0.5f - sx * sscale[0] >= 1.0f && 0.5f - sy * sscale[1] >= 1.0f;
    }

    // Drawing only within r: a scissor that lets all of r through whole is no scissor (its
    // factors are concave, so r's corner pixels tell for all of them).
    void Within(const PixelRect& r) {
        if (!scissored || r.w <= 0 || r.h <= 0) return;
        const float x0 = (float)r.x + 0.5f, y0 = (float)r.y + 0.5f;
        const float x1 = (float)(r.x + r.w) - 0.5f, y1 = (float)(r.y + r.h) - 0.5f;
        if (ScissorPasses(x0, y0) && ScissorPasses(x1, y0) && ScissorPasses(x0, y1) && ScissorPasses(x1, y1))
            scissored = false;
    }

    // The part of r the call can change: drawing over, pixels the scissor shuts out stay as they
    // are, so what lies beyond its box needs no rasterising at all.
    PixelRect Reach(const PixelRect& r) const {
        if (!scissored || !over) return r;
        const int x0 = std::max(r.x, open.x0), y0 = std::max(r.y, open.y0);
        const int x1 = std::min(r.x + r.w - 1, open.x1), y1 = std::min(r.y + r.h - 1, open.y1);
        if (x1 < x0 || y1 < y0) return {r.x, r.y, 0, 0};
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    // The colour before the edge fade of row y when the gradient is the same along it within
    // the columns drawn (as GradientFlat tells), else null.
    const float* RowColour(int y) const {
        if (rows == nullptr || y < rowY0 || (size_t)(y - rowY0) * 4 + 4 > rows->size()) return nullptr;
        float* c = rows->data() + (size_t)(y - rowY0) * 4;
        if (std::isnan(c[0])) {
            const float yc = (float)y + 0.5f;
            if (GradientFlat(rowX0, rowX1, yc)) {
                const float t = GradientAt((float)rowX0 + 0.5f, yc);
                for (int j = 0; j < 4; ++j) c[j] = inner[j] * (1.0f - t) + outer[j] * t;
            } else {
                c[0] = 0.0f;
                c[3] = -1.0f;
            }
        }
        return c[3] < 0.0f ? nullptr : c;
    }

    // Rows of `r` whose gradient colour is kept in `store` as they are first drawn.
    void KeepRows(const PixelRect& r, std::vector<float>& store) {
        if (kind != kGradient || solid || r.w <= 0 || r.h <= 0) return;
        store.assign((size_t)r.h * 4, NAN);
        rows = &store;
        rowY0 = r.y;
        rowX0 = r.x;
        rowX1 = r.x + r.w - 1;
    }

    // A gradient's blend from inner to outer colour at the pixel centred at (x, y).
    float GradientAt(float x, float y) const {
        const float px = pm[0] * x + pm[2] * y + pm[4], py = pm[1] * x + pm[3] * y + pm[5];
        return Clamp01((RoundRect(px, py, ext[0], ext[1], radius) + feather * 0.5f) / feather);
    }

    // Whether the gradient is the same at the centres of pixels x0..x1 of the row at y: one of
    // the two distances of its rounded rectangle is the same along the row and the other, which
    // is at its largest at an end, never wins there.
    bool GradientFlat(int x0, int x1, float y) const {
        const float a = (float)x0 + 0.5f, b = (float)x1 + 0.5f;
        auto distance = [](float p, float e) { return std::fabs(p) - e; };
        const float ex = ext[0] - radius, ey = ext[1] - radius;
        if (pm[1] == 0.0f) {
            const float dy = distance(pm[3] * y + pm[5], ey);
            const float dx = std::max(distance(pm[0] * a + pm[2] * y + pm[4], ex),
                                      distance(pm[0] * b + pm[2] * y + pm[4], ex));
            return dx <= dy && dx <= 0.0f;
        }
        if (pm[0] == 0.0f) {
            const float dx = distance(pm[2] * y + pm[4], ex);
            const float dy = std::max(distance(pm[1] * a + pm[3] * y + pm[5], ey),
                                      distance(pm[1] * b + pm[3] * y + pm[5], ey));
            return dy <= dx && dy <= 0.0f;
        }
        return false;
    }

    // Pixels x0..x1 of row y in one colour.
    void Constant(uint8_t* row, int x0, int x1, const int s[4]) const {
        uint8_t* d = row + 4 * x0;
        if (over) {
            if ((s[0] | s[1] | s[2] | s[3]) == 0) return;
            const int ia = 255 - s[3];
            if (ia == 0) {
                const uint8_t c[4] = {(uint8_t)s[0], (uint8_t)s[1], (uint8_t)s[2], (uint8_t)s[3]};
                for (int x = x0; x <= x1; ++x, d += 4) std::memcpy(d, c, 4);
                return;
            }
            // Byte by byte over the row, the colour's bytes repeating: a loop the compiler
            // vectorises.
            if (x1 - x0 < 4) {
                const uint64_t lanes = Lanes(s);
                for (int x = x0; x <= x1; ++x, d += 4) Over(d, lanes, ia);
                return;
            }
            const int bytes = 4 * (x1 - x0 + 1);
            int i = 0;
#if defined(__SSE2__)
            // Four pixels at a time in 16-bit lanes, as Over reckons one.
            const __m128i zero = _mm_setzero_si128();
            const __m128i src = _mm_set_epi16((short)s[3], (short)s[2], (short)s[1], (short)s[0], (short)s[3],
                                              (short)s[2], (short)s[1], (short)s[0]);
            const __m128i inv = _mm_set1_epi16((short)ia), half = _mm_set1_epi16(128);
            auto over = [&](__m128i t) {
                t = _mm_add_epi16(_mm_mullo_epi16(t, inv), half);
                return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8), src);
            };
            for (; i + 16 <= bytes; i += 16) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                const __m128i r =
                    _mm_packus_epi16(over(_mm_unpacklo_epi8(p, zero)), over(_mm_unpackhi_epi8(p, zero)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
            }
#else
            int c[16];
            for (int k = 0; k < 16; ++k) c[k] = s[k & 3];
            for (; i + 16 <= bytes; i += 16)
                for (int j = 0; j < 16; ++j) d[i + j] = (uint8_t)std::min(255, c[j] + MulNorm(d[i + j], ia));
#endif
            const uint64_t lanes = Lanes(s);
            for (; i < bytes; i += 4) Over(d + i, lanes, ia);
            return;
        }
        const float c[4] = {(float)s[0] / 255.0f, (float)s[1] / 255.0f, (float)s[2] / 255.0f,
                            (float)s[3] / 255.0f};
        for (int x = x0; x <= x1; ++x, d += 4) Blend(d, c);
    }

    // Pixels x0..x1 of row y that the mask lets through.
    void Run(uint8_t* row, int y, int x0, int x1, const Uv& uv) const {
        const float yc = (float)y + 0.5f;
        if (kind != kGradient) {
            for (int x = x0; x <= x1; ++x) {
                float c[4];
                Colour((float)x + 0.5f, yc, uv.U(x), uv.V(x), c);
                Blend(row + 4 * x, c);
            }
            return;
        }
        if (!scissored || (aligned && y >= passY.lo && y <= passY.hi && x0 >= passX.lo && x1 <= passX.hi) ||
            (!aligned && ScissorPasses((float)x0 + 0.5f, yc) && ScissorPasses((float)x1 + 0.5f, yc))) {
            Paint(row, y, x0, x1, uv, true);
            return;
        }
        // The pixels the scissor lets through whole lie in one stretch of the run, and so do
        // those it lets through at all (each of its factors is concave along a row): drawing
        // over, the pixels it shuts out are left alone, and only the stretches at the edge of
        // the scissor are faded pixel by pixel.
        auto at = [](int x) { return (float)x + 0.5f; };
        int a = x0, b = x1;
        if (over) {
            if (y < open.y0 || y > open.y1) return;
            a = std::max(a, open.x0);
            b = std::min(b, open.x1);
            while (a <= b && !(ScissorMask(at(a), yc) > 0.0f)) ++a;
            while (b >= a && !(ScissorMask(at(b), yc) > 0.0f)) --b;
        }
        int c = a, d = b;
        if (aligned) {
            if (y >= passY.lo && y <= passY.hi) {
                c = std::max(c, passX.lo);
                d = std::min(d, passX.hi);
            } else {
                c = d + 1;
            }
            if (c > d) c = b + 1, d = b;  // none passes whole: all of a..b is faded
        } else {
            while (c <= d && !ScissorPasses(at(c), yc)) ++c;
            while (d >= c && !ScissorPasses(at(d), yc)) --d;
        }
        if (a < c) Paint(row, y, a, c - 1, uv, false);
        if (c <= d) Paint(row, y, c, d, uv, true);
        if (d < b) Paint(row, y, d + 1, b, uv, false);
    }

    // Gradient pixels x0..x1 of row y, all through the scissor whole when `clear`.
    void Paint(uint8_t* row, int y, int x0, int x1, const Uv& uv, bool clear) const {
        const float yc = (float)y + 0.5f;
        // The colour of a solid paint, or of a gradient the same along the row.
        const float* same = solid ? inner : RowColour(y);
        if (uv.du == 0.0f && uv.dv == 0.0f && clear && (same != nullptr || GradientFlat(x0, x1, yc))) {
            // One colour for the whole run.
            const float k = StrokeAt(uv.u, uv.v);
            const float t = same != nullptr ? 0.0f : GradientAt((float)x0 + 0.5f, yc);
            int s[4];
            for (int j = 0; j < 4; ++j)
                s[j] = ToByte((same != nullptr ? same[j] : inner[j] * (1.0f - t) + outer[j] * t) * k);
            Constant(row, x0, x1, s);
            return;
        }
        if (x1 - x0 < 8) {
            // Too few for the loops below (most rows of a stroke's triangles).
            if (over && same != nullptr) {
                for (int x = x0; x <= x1; ++x) {
                    const float k =
                        StrokeAt(uv.U(x), uv.V(x)) * (clear ? 1.0f : ScissorMask((float)x + 0.5f, yc));
                    OverScaled(row + 4 * x, same, k);
                }
                return;
            }
            for (int x = x0; x <= x1; ++x) {
                const float xc = (float)x + 0.5f;
                const float k = StrokeAt(uv.U(x), uv.V(x)) * (clear ? 1.0f : ScissorMask(xc, yc));
                int b[4];
                if (same != nullptr) {
                    for (int j = 0; j < 4; ++j) b[j] = ToByte(same[j] * k);
                } else {
                    const float t = GradientAt(xc, yc);
                    for (int j = 0; j < 4; ++j) b[j] = ToByte((inner[j] * (1.0f - t) + outer[j] * t) * k);
                }
                Blend(row + 4 * x, b, 1);
            }
            return;
        }
        // A chunk at a time, each step a loop without branches.
        constexpr int kChunk = 64;
        float k[kChunk], t[kChunk];
        int bytes[4 * kChunk];
        for (int a = x0; a <= x1; a += kChunk) {
            const int n = std::min(kChunk, x1 - a + 1);
            for (int i = 0; i < n; ++i) k[i] = StrokeAt(uv.U(a + i), uv.V(a + i));
            if (!clear)
                for (int i = 0; i < n; ++i) k[i] *= ScissorMask((float)(a + i) + 0.5f, yc);
            if (same != nullptr) {
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = ToByte(same[j] * k[i]);
            } else {
                for (int i = 0; i < n; ++i) t[i] = GradientAt((float)(a + i) + 0.5f, yc);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < 4; ++j)
                        bytes[4 * i + j] = ToByte((inner[j] * (1.0f - t[i]) + outer[j] * t[i]) * k[i]);
            }
            Blend(row + 4 * a, bytes, n);
        }
    }

    // Pixels x0..x1 of row y.
    void Span(uint8_t* row, int y, int x0, int x1, const Uv& uv) const {
        if (mask.mode == Mask::kNone) {
            // Most rows of a stroke's triangles: a few pixels the scissor lets through whole,
            // drawn over in a colour the same along the row.
            if (kind == kGradient && over && x1 - x0 < 8 &&
                (!scissored ||
                 (aligned && y >= passY.lo && y <= passY.hi && x0 >= passX.lo && x1 <= passX.hi))) {
                const float* same = solid ? inner : RowColour(y);
                if (same != nullptr && (uv.du != 0.0f || uv.dv != 0.0f)) {
                    for (int x = x0; x <= x1; ++x) OverScaled(row + 4 * x, same, StrokeAt(uv.U(x), uv.V(x)));
                    return;
                }
            }
            Run(row, y, x0, x1, uv);
            return;
        }
        const Mask::Run* run = nullptr;
        const Mask::Run* end = nullptr;
        if (y >= mask.y0 && y < mask.y0 + mask.rows) {
            run = mask.runs + mask.starts[y - mask.y0];
            end = mask.runs + mask.starts[y - mask.y0 + 1];
        }
        if (mask.mode == Mask::kInside) {
            for (; run != end; ++run) {
                const int a = std::max(x0, run->first), b = std::min(x1, run->second - 1);
                if (a <= b) Run(row, y, a, b, uv);
            }
            return;
        }
        int x = x0;
        for (; run != end && x <= x1; ++run) {
            if (run->first > x) Run(row, y, x, std::min(x1, run->first - 1), uv);
            x = std::max(x, run->second);
        }
        if (x <= x1) Run(row, y, x, x1, uv);
    }
};

inline double At(const SoftCanvas::Slope& e, double yc) { return e.x + (yc - e.y) * e.dxdy; }

struct Canvas {
    uint8_t* px;
    int w;
    PixelRect clip;
};

// The pixels whose centres lie in the triangle, as GL covers them (one of two triangles sharing
// an edge takes a centre on it), painted by `p`. With `cull`, a triangle clockwise on the
// screen is left out, as the GL renderer culls it.
__attribute__((target_clones("sse4.1", "default"))) void Triangle(const Canvas& cv, const NVGvertex& a,
                                                                  const NVGvertex& b0, const NVGvertex& c0,
                                                                  bool cull, Painter& p) {
    // Most triangles of a long stroke miss the region being drawn: those go first (and NaN).
    const PixelRect& k = cv.clip;
    if (!(std::max({a.x, b0.x, c0.x}) >= (float)k.x + 0.5f &&
          std::min({a.x, b0.x, c0.x}) <= (float)(k.x + k.w) - 0.5f &&
          std::max({a.y, b0.y, c0.y}) >= (float)k.y + 0.5f &&
          std::min({a.y, b0.y, c0.y}) <= (float)(k.y + k.h) - 0.5f))
        return;
    const double ax = a.x, ay = a.y;
    double bx = b0.x, by = b0.y, cx = c0.x, cy = c0.y;
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) &&
          std::isfinite(cx) && std::isfinite(cy)))
        return;
    double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (!(area != 0.0)) return;
    if (cull && area > 0.0) return;
    const NVGvertex* b = &b0;
    const NVGvertex* c = &c0;
    if (area < 0.0) {
        std::swap(b, c);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const double ymin = std::min({ay, by, cy}), ymax = std::max({ay, by, cy});
    int r0 = ClampIndex(std::ceil(ymin - 0.5)), r1 = ClampIndex(std::floor(ymax - 0.5));
    r0 = std::max(r0, cv.clip.y);
    r1 = std::min(r1, cv.clip.y + cv.clip.h - 1);
    if (r0 > r1) return;
    // Attribute planes.
    const double du1 = (double)b->u - a.u, du2 = (double)c->u - a.u;
    const double dv1 = (double)b->v - a.v, dv2 = (double)c->v - a.v;
    const double dudx = (du1 * (cy - ay) - du2 * (by - ay)) / area;
    const double dudy = (du2 * (bx - ax) - du1 * (cx - ax)) / area;
    const double dvdx = (dv1 * (cy - ay) - dv2 * (by - ay)) / area;
    const double dvdy = (dv2 * (bx - ax) - dv1 * (cx - ax)) / area;
    if (p.kind == Painter::kTextured && p.tex != nullptr && p.tex->levels.size() > 1)
        p.lambda = LevelOfDetail(*p.tex, (float)dudx, (float)dvdx, (float)dudy, (float)dvdy);
    // Each edge bounds the rows' pixels on the left (going up), on the right (going down), or,
    // level, leaves out the rows on its outer side.
    struct Side {
        SoftCanvas::Slope e;
        int kind;  // -1 left, 1 right, 0 level
        double dx;
    } sides[3];
    const double ends[3][4] = {{ax, ay, bx, by}, {bx, by, cx, cy}, {cx, cy, ax, ay}};
    for (int i = 0; i < 3; ++i) {
        const double* e = ends[i];
        const double dy = e[3] - e[1];
        sides[i].dx = e[2] - e[0];
        sides[i].kind = dy == 0.0 ? 0 : dy < 0.0 ? -1 : 1;
        sides[i].e =
            dy == 0.0 ? SoftCanvas::Slope{e[0], e[1], 0.0} : SoftCanvas::EdgeFrom(e[0], e[1], e[2], e[3]);
    }
    const int cx0 = cv.clip.x, cx1 = cv.clip.x + cv.clip.w - 1;
    for (int y = r0; y <= r1; ++y) {
        const double yc = (double)y + 0.5;
        int first = -1000000000, hi = cx1;
        for (const Side& side : sides) {
            if (side.kind == 0) {
                const double s = side.dx * (yc - side.e.y);
                if (s < 0.0 || (s == 0.0 && !(side.dx > 0.0))) first = 1, hi = 0;
                continue;
            }
            const int x = ClampIndex(std::ceil(At(side.e, yc) - 0.5));
            if (side.kind < 0)
                first = std::max(first, x);
            else
                hi = std::min(hi, x - 1);
        }
        const int lo = std::max(first, cx0);
        if (lo > hi) continue;
        // Reckoned from the row's first pixel in the picture, which no clip moves.
        const int from = std::max(first, 0);
        const double xs = (double)from + 0.5;
        const Uv uv{from, (float)(a.u + dudx * (xs - ax) + dudy * (yc - ay)),
                    (float)(a.v + dvdx * (xs - ax) + dvdy * (yc - ay)), (float)dudx, (float)dvdx};
        p.Span(cv.px + (size_t)y * (size_t)cv.w * 4, y, lo, hi, uv);
    }
}

void Strip(const Canvas& cv, const NVGvertex* v, int n, Painter& p) {
    for (int i = 0; i + 2 < n; ++i) {
        if ((i & 1) == 0)
            Triangle(cv, v[i], v[i + 1], v[i + 2], true, p);
        else
            Triangle(cv, v[i + 1], v[i], v[i + 2], true, p);
    }
}

void Fan(const Canvas& cv, const NVGvertex* v, int n, Painter& p) {
    for (int i = 1; i + 1 < n; ++i) Triangle(cv, v[0], v[i], v[i + 1], true, p);
}

// Callbacks of Params(): the canvas is the user pointer.
SoftCanvas* Of(void* u) { return static_cast<SoftCanvas*>(u); }

}  // namespace

SoftCanvas::SoftCanvas() = default;

bool SoftCanvas::Resize(int w, int h) {
    if (w <= 0 || h <= 0 || (long)w * (long)h > kMaxPixels) {
        w_ = h_ = 0;
        px_.clear();
        px_.shrink_to_fit();
        clip_ = {};
        return false;
    }
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        px_.assign((size_t)w * (size_t)h * 4, 0);
    }
    ClipAll();
    return true;
}

void SoftCanvas::Clear(const PixelRect& r) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w_), y1 = std::min(r.y + r.h, h_);
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y)
        std::memset(px_.data() + ((size_t)y * (size_t)w_ + (size_t)x0) * 4, 0, (size_t)(x1 - x0) * 4);
}

void SoftCanvas::SetClip(const PixelRect& r) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w_), y1 = std::min(r.y + r.h, h_);
    clip_ = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// ---------------------------------------------------------------------------------------------
// Textures

void SoftCanvas::MirrorCreate(int image, int type, int w, int h, int flags, const unsigned char* data) {
    if (image <= 0 || w <= 0 || h <= 0 || (long)w * (long)h > kMaxPixels) return;
    Texture t;
    t.type = type;
    t.flags = flags;
    t.channels = BytesPerPixel(type) == 1 ? 1 : 4;
    t.levels.resize(1);
    t.levels[0].w = w;
    t.levels[0].h = h;
    t.levels[0].px.assign((size_t)w * (size_t)h * (size_t)t.channels, 0);
    textures_[image] = std::move(t);
    if (data != nullptr)
        MirrorUpdate(image, 0, 0, w, h, data);
    else
        MakeMipmaps(textures_[image]);
}

void SoftCanvas::MirrorUpdate(int image, int x, int y, int w, int h, const unsigned char* data) {
    auto it = textures_.find(image);
    if (it == textures_.end() || data == nullptr) return;
    Texture& t = it->second;
    Texture::Level& l = t.levels[0];
    const int bpp = BytesPerPixel(t.type);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, l.w), y1 = std::min(y + h, l.h);
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col) {
            const size_t i = (size_t)row * (size_t)l.w + (size_t)col;
            StorePixel(t.type, data + i * (size_t)bpp, &l.px[i * (size_t)t.channels]);
        }
    MakeMipmaps(t);
}

void SoftCanvas::MirrorDelete(int image) { textures_.erase(image); }

const SoftCanvas::Texture* SoftCanvas::Find(int image) const {
    auto it = textures_.find(image);
    return it == textures_.end() ? nullptr : &it->second;
}

// As the driver makes them: each level sampled linearly from the one above at its texel centres.
void SoftCanvas::MakeMipmaps(Texture& t) {
    t.levels.resize(1);
    if ((t.flags & NVG_IMAGE_GENERATE_MIPMAPS) == 0) return;
    Texture flat = t;
    flat.flags &= ~(NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY | NVG_IMAGE_NEAREST);
    while (t.levels.back().w > 1 || t.levels.back().h > 1) {
        const Texture::Level& src = t.levels.back();
        Texture::Level dst;
        dst.w = std::max(1, src.w / 2);
        dst.h = std::max(1, src.h / 2);
        dst.px.resize((size_t)dst.w * (size_t)dst.h * (size_t)t.channels);
        flat.levels.assign(1, src);
        for (int y = 0; y < dst.h; ++y)
            for (int x = 0; x < dst.w; ++x) {
                float c[4];
                SampleLevel(flat, 0, ((float)x + 0.5f) / (float)dst.w, ((float)y + 0.5f) / (float)dst.h,
                            false, c);
                uint8_t* d = &dst.px[((size_t)y * (size_t)dst.w + (size_t)x) * (size_t)t.channels];
                for (int k = 0; k < t.channels; ++k) d[k] = (uint8_t)ToByte(c[k]);
            }
        t.levels.push_back(std::move(dst));
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void SoftCanvas::Fill(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                      float fringe, const float* bounds, const NVGpath* paths, int npaths) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0 || npaths <= 0) return;
    Painter p;
    if (!p.Set(paint, op, scissor, fringe, fringe, Find(paint.image), false)) return;
    p.Within(clip_);
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    p.KeepRows(clip, rowColours_);
    const Canvas cv{px_.data(), w_, clip};
    if (npaths == 1 && paths[0].convex) {
        Fan(cv, paths[0].fill, paths[0].nfill, p);
        Strip(cv, paths[0].stroke, paths[0].nstroke, p);
        return;
    }
    // The stencil: the winding of every path's fan at each pixel centre, which is the winding of
    // the path's outline, kept as the runs of each row where it is not zero.
    edges_.clear();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < npaths; ++i) {
        const NVGpath& path = paths[i];
        const int n = path.nfill;
        if (n < 3) continue;
        bool finite = true;
        for (int k = 0; k < n && finite; ++k)
            finite = std::isfinite(path.fill[k].x) && std::isfinite(path.fill[k].y);
        if (!finite) continue;
        for (int k = 0; k < n; ++k) {
            const NVGvertex& a = path.fill[k];
            const NVGvertex& b = path.fill[(k + 1) % n];
            x0 = std::min(x0, (double)a.x), x1 = std::max(x1, (double)a.x);
            y0 = std::min(y0, (double)a.y), y1 = std::max(y1, (double)a.y);
            if (a.y == b.y) continue;
            edges_.push_back(
                {EdgeFrom(a.x, a.y, b.x, b.y), std::max((double)a.y, (double)b.y), b.y > a.y ? 1 : -1});
        }
    }
    // Rows whose centres the outlines reach, within the clip.
    int r0 = 0, r1 = -1, c0 = 0, c1 = -1;
    if (!edges_.empty()) {
        c0 = std::max(clip.x, ClampIndex(std::ceil(x0 - 0.5)));
        c1 = std::min(clip.x + clip.w - 1, ClampIndex(std::floor(x1 - 0.5)));
        r0 = std::max(clip.y, ClampIndex(std::ceil(y0 - 0.5)));
        r1 = std::min(clip.y + clip.h - 1, ClampIndex(std::floor(y1 - 0.5)));
    }
    runStarts_.assign(1, 0);
    runs_.clear();
    if (c0 <= c1 && r0 <= r1) {
        // Rows from the top, edges joining as the rows reach them.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.e.y < b.e.y; });
        size_t next = 0;
        active_.clear();
        for (int y = r0; y <= r1; ++y) {
            const double yc = (double)y + 0.5;
            while (next < edges_.size() && edges_[next].e.y <= yc) active_.push_back((int)next++);
            crossings_.clear();
            size_t keep = 0;
            for (size_t k = 0; k < active_.size(); ++k) {
                const Edge& e = edges_[(size_t)active_[k]];
                if (e.bottom <= yc) continue;  // done with
                active_[keep++] = active_[k];
                crossings_.emplace_back(At(e.e, yc), e.dir);
            }
            active_.resize(keep);
            std::sort(crossings_.begin(), crossings_.end());
            int winding = 0;
            for (size_t k = 0; k + 1 < crossings_.size(); ++k) {
                winding += crossings_[k].second;
                if ((winding & 0xff) == 0) continue;
                const int a = std::max(c0, ClampIndex(std::ceil(crossings_[k].first - 0.5)));
                const int b = std::min(c1 + 1, ClampIndex(std::ceil(crossings_[k + 1].first - 0.5)));
                if (a >= b) continue;
                const size_t first = (size_t)runStarts_.back();
                if (runs_.size() > first && runs_.back().second >= a)
                    runs_.back().second = std::max(runs_.back().second, b);
                else
                    runs_.emplace_back(a, b);
            }
            runStarts_.push_back((int)runs_.size());
        }
    }
    // Fringes outside, then the covering quad inside.
    p.mask.starts = runStarts_.data();
    p.mask.runs = runs_.data();
    p.mask.y0 = r0;
    p.mask.rows = (int)runStarts_.size() - 1;
    p.mask.mode = Mask::kOutside;
    for (int i = 0; i < npaths; ++i) Strip(cv, paths[i].stroke, paths[i].nstroke, p);
    // The covering quad's pixels inside: the runs within its pixels.
    if (!(std::isfinite(bounds[0]) && std::isfinite(bounds[1]) && std::isfinite(bounds[2]) &&
          std::isfinite(bounds[3])))
        return;
    const int q0 = ClampIndex(std::ceil(bounds[0] - 0.5)), q1 = ClampIndex(std::ceil(bounds[2] - 0.5));
    const int qy0 = std::max(r0, ClampIndex(std::ceil(bounds[1] - 0.5)));
    const int qy1 = std::min(r0 + p.mask.rows, ClampIndex(std::ceil(bounds[3] - 0.5)));
    for (int y = qy0; y < qy1; ++y) {
        uint8_t* row = px_.data() + (size_t)y * (size_t)w_ * 4;
        for (int i = runStarts_[(size_t)(y - r0)]; i < runStarts_[(size_t)(y - r0) + 1]; ++i) {
            const int a = std::max(q0, runs_[(size_t)i].first), b = std::min(q1, runs_[(size_t)i].second);
            if (a < b) p.Run(row, y, a, b - 1, Uv{0, 0.5f, 1.0f, 0.0f, 0.0f});
        }
    }
}

void SoftCanvas::Stroke(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                        float fringe, float width, const NVGpath* paths, int npaths) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0) return;
    Painter p;
    if (!p.Set(paint, op, scissor, width, fringe, Find(paint.image), false)) return;
    p.Within(clip_);
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    p.KeepRows(clip, rowColours_);
    const Canvas cv{px_.data(), w_, clip};
    for (int i = 0; i < npaths; ++i) Strip(cv, paths[i].stroke, paths[i].nstroke, p);
}

void SoftCanvas::Triangles(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                           const NVGvertex* verts, int nverts, float fringe) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0) return;
    Painter p;
    const Texture* t = Find(paint.image);
    if (!p.Set(paint, op, scissor, 1.0f, fringe, t, true)) return;
    p.Within(clip_);
    p.lambda = 0.0f;
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    const Canvas cv{px_.data(), w_, clip};
    for (int i = 0; i + 2 < nverts; i += 3) Triangle(cv, verts[i], verts[i + 1], verts[i + 2], true, p);
}

// ---------------------------------------------------------------------------------------------

NVGparams SoftCanvas::Params() {
    NVGparams p{};
    p.userPtr = this;
    p.edgeAntiAlias = 1;
    p.renderCreate = [](void*, void*) { return 1; };
    p.renderCreateTexture = [](void* u, int type, int w, int h, int flags, const unsigned char* data) {
        SoftCanvas* c = Of(u);
        const int id = c->nextId_++;
        c->MirrorCreate(id, type, w, h, flags, data);
        return c->Knows(id) ? id : 0;
    };
    p.renderDeleteTexture = [](void* u, int image) {
        const bool known = Of(u)->Knows(image);
        Of(u)->MirrorDelete(image);
        return known ? 1 : 0;
    };
    p.renderUpdateTexture = [](void* u, int image, int x, int y, int w, int h, const unsigned char* data) {
        if (!Of(u)->Knows(image)) return 0;
        Of(u)->MirrorUpdate(image, x, y, w, h, data);
        return 1;
    };
    p.renderGetTextureSize = [](void* u, int image, int* w, int* h) {
        const Texture* t = Of(u)->Find(image);
        if (t == nullptr) return 0;
        *w = t->levels[0].w;
        *h = t->levels[0].h;
        return 1;
    };
    p.renderViewport = [](void*, float, float, float) {};
    p.renderCancel = [](void*) {};
    p.renderFlush = [](void*) {};
    p.renderFill = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                      float fringe, const float* bounds, const NVGpath* paths,
                      int npaths) { Of(u)->Fill(*paint, op, *scissor, fringe, bounds, paths, npaths); };
    p.renderStroke = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                        float fringe, float width, const NVGpath* paths,
                        int npaths) { Of(u)->Stroke(*paint, op, *scissor, fringe, width, paths, npaths); };
    p.renderTriangles = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                           const NVGvertex* verts, int nverts,
                           float fringe) { Of(u)->Triangles(*paint, op, *scissor, verts, nverts, fringe); };
    p.renderDelete = [](void*) {};
    return p;
}

}  // namespace ui
}  // namespace chstrip
