// The software renderer's fragment stage: one call's paint as the GL renderer's uniforms
// (GLNVGfragUniforms: its names, in the 2 x 3 matrix form NanoVG's transforms use), the fragment
// shader's formulas in single precision (scissorMask, strokeMask, sdroundrect, the gradient, the
// image lookups) and the blending of what it gives into the picture's bytes, row by row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "nanovg.h"
#include "ui/FrameDamage.h"
#include "ui/soft/Bytes.h"
#include "ui/soft/Texture.h"

namespace chstrip {
namespace ui {
namespace soft {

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

// A stroke's rows with the steps (du, dv) a pixel: each row in one colour c (premultiplied),
// pixels x0..x1 with the vertex coordinates (u, v) + (x - from) (du, dv), faded by the stroke's
// mask and drawn over, each pixel's bytes those of OverScaled; two pixels at a time where the
// machine has the instructions. Set up once for all the rows of a triangle.
class StrokeRows {
  public:
    StrokeRows(float du, float dv, float strokeMult) : du_(du), dv_(dv), mult_(strokeMult) {}

    void Row(uint8_t* row, int x0, int x1, int from, float u, float v, const float c[4]) const {
        int x = x0;
#if defined(__SSE2__) && defined(__x86_64__)
        if (x1 > x0) {
            const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), mult = _mm_set1_ps(mult_);
            const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), full = _mm_set1_ps(255.0f);
            const __m128 round = _mm_set1_ps(12582912.0f);
            const __m128 colour = _mm_loadu_ps(c);
            const __m128 u0 = _mm_set1_ps(u), v0 = _mm_set1_ps(v);
            const __m128 du0 = _mm_set1_ps(du_), dv0 = _mm_set1_ps(dv_);
            const __m128i zi = _mm_setzero_si128(), ff = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
            const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
            // The bytes of the colour times k, as ToByte gives them.
            auto bytes = [&](__m128 k) {
                __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(colour, k), zero), one);
                return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(b, full), round), round));
            };
            // Two pixels' bytes over the two at d, as Over puts each.
            auto over = [&](uint8_t* d, __m128i a, __m128i b) {
                const __m128i src = _mm_packs_epi32(a, b);
                const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
                uint64_t w = 0;
                std::memcpy(&w, d, 8);
                __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)w), zi);
                t = _mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(ff, alpha)), half);
                t = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8), src);
                w = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(t, zi));
                std::memcpy(d, &w, 8);
            };
            while (x < x1) {
                // The mask of four pixels (the ones past x1 unused).
                const __m128 i = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - from), steps));
                const __m128 pu = _mm_add_ps(u0, _mm_mul_ps(i, du0)), pv = _mm_add_ps(v0, _mm_mul_ps(i, dv0));
                const __m128 across = _mm_mul_ps(
                    _mm_sub_ps(one, _mm_andnot_ps(sign, _mm_sub_ps(_mm_mul_ps(pu, two), one))), mult);
                const __m128 k = _mm_mul_ps(_mm_min_ps(across, one), _mm_min_ps(pv, one));
                over(row + 4 * x, bytes(_mm_shuffle_ps(k, k, 0x00)), bytes(_mm_shuffle_ps(k, k, 0x55)));
                if (x1 - x < 2) {
                    x += 2;
                    break;
                }
                if (x1 - x == 2) {
                    // The third of three alone, with the same lanes.
                    uint8_t* d = row + 4 * x + 8;
                    uint8_t pair[8] = {};
                    std::memcpy(pair, d, 4);
                    over(pair, bytes(_mm_shuffle_ps(k, k, 0xAA)), zi);
                    std::memcpy(d, pair, 4);
                    x += 3;
                    break;
                }
                over(row + 4 * x + 8, bytes(_mm_shuffle_ps(k, k, 0xAA)), bytes(_mm_shuffle_ps(k, k, 0xFF)));
                x += 4;
            }
        }
#endif
        for (; x <= x1; ++x) {
            const float pu = u + (float)(x - from) * du_, pv = v + (float)(x - from) * dv_;
            const float across = (1.0f - std::fabs(pu * 2.0f - 1.0f)) * mult_;
            OverScaled(row + 4 * x, c, (across < 1.0f ? across : 1.0f) * (pv < 1.0f ? pv : 1.0f));
        }
    }

  private:
    float du_, dv_, mult_;
};

// One call's shader, set up as the GL renderer sets its uniforms.
struct Painter {
    // The shader types it draws (NSVG_SHADER_FILLGRAD, _FILLIMG and _IMG).
    enum Type { kFillGrad, kFillImg, kImg } type = kFillGrad;
    // The uniforms under GLNVGfragUniforms' names, the matrices in NanoVG's 2 x 3 form; colours
    // premultiplied.
    float innerCol[4] = {}, outerCol[4] = {};
    bool solid = false;
    bool scissored = false;
    float scissorMat[6] = {}, scissorExt[2] = {}, scissorScale[2] = {};
    struct {
        int x0, y0, x1, y1;  // pixels, inclusive
    } open{};
    float paintMat[6] = {}, extent[2] = {}, radius = 0, feather = 0;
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

    // The uniforms for one call, as glnvg__convertPaint sets them, and its blending; false when
    // the paint's image is not known.
    bool ConvertPaint(const NVGpaint& paint, NVGcompositeOperationState o, const NVGscissor& sc, float width,
                      float fringe, const Texture* texture, bool textured);

    // The scissor's two factors apart, for an axis-aligned one (its other terms are zero).
    bool PassesX(float x) const {
        return 0.5f - (std::fabs(scissorMat[0] * x + scissorMat[4]) - scissorExt[0]) * scissorScale[0] >=
               1.0f;
    }
    bool PassesY(float y) const {
        return 0.5f - (std::fabs(scissorMat[3] * y + scissorMat[5]) - scissorExt[1]) * scissorScale[1] >=
               1.0f;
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
        const float sx = std::fabs(scissorMat[0] * x + scissorMat[2] * y + scissorMat[4]) - scissorExt[0];
        const float sy = std::fabs(scissorMat[1] * x + scissorMat[3] * y + scissorMat[5]) - scissorExt[1];
        return Clamp01(0.5f - sx * scissorScale[0]) * Clamp01(0.5f - sy * scissorScale[1]);
    }

    // The shader's edge fade across a stroke (u) and along its ends (v).
    float StrokeMask(float u, float v) const {
        const float across = (1.0f - std::fabs(u * 2.0f - 1.0f)) * strokeMult;
        return (across < 1.0f ? across : 1.0f) * (v < 1.0f ? v : 1.0f);
    }

    static float SdRoundRect(float px, float py, float ex, float ey, float rad) {
        const float dx = std::fabs(px) - (ex - rad), dy = std::fabs(py) - (ey - rad);
        const float mx = dx > 0.0f ? dx : 0.0f, my = dy > 0.0f ? dy : 0.0f;
        const float inside = dx > dy ? dx : dy;
        return (inside < 0.0f ? inside : 0.0f) + std::sqrt(mx * mx + my * my) - rad;
    }

    // The premultiplied colour the shader gives the pixel centred at (x, y) with the vertex
    // coordinates (u, v) there.
    void Colour(float x, float y, float u, float v, float c[4]) const {
        const float scissor = ScissorMask(x, y);
        if (type == kImg) {
            float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // no texture: GL's empty one
            if (tex != nullptr) Sample(*tex, u, v, lambda, t);
            Adjust(t);
            for (int i = 0; i < 4; ++i) c[i] = t[i] * scissor * innerCol[i];
            return;
        }
        const float k = StrokeMask(u, v) * scissor;
        const float px = paintMat[0] * x + paintMat[2] * y + paintMat[4],
                    py = paintMat[1] * x + paintMat[3] * y + paintMat[5];
        if (type == kFillImg) {
            float t[4];
            Sample(*tex, px / extent[0], py / extent[1], lambda, t);
            Adjust(t);
            for (int i = 0; i < 4; ++i) c[i] = t[i] * innerCol[i] * k;
            return;
        }
        if (solid) {
            for (int i = 0; i < 4; ++i) c[i] = innerCol[i] * k;
            return;
        }
        const float d = GradientAt(x, y);
        for (int i = 0; i < 4; ++i) c[i] = (innerCol[i] * (1.0f - d) + outerCol[i] * d) * k;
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
            const int sf = BlendFactor(a ? op.srcAlpha : op.srcRGB, s, dst, i);
            const int df = BlendFactor(a ? op.dstAlpha : op.dstRGB, s, dst, i);
            d[i] = (uint8_t)std::min(255, MulNorm(s[i], sf) + MulNorm(dst[i], df));
        }
    }

    // Whether the scissor lets all of the pixel centred at (x, y) through. Each of its two
    // factors is concave along a row, so a run whose two ends pass passes whole.
    bool ScissorPasses(float x, float y) const {
        if (!scissored) return true;
        const float sx = std::fabs(scissorMat[0] * x + scissorMat[2] * y + scissorMat[4]) - scissorExt[0];
        const float sy = std::fabs(scissorMat[1] * x + scissorMat[3] * y + scissorMat[5]) - scissorExt[1];
        return 0.5f - sx * scissorScale[0] >= 1.0f && 0.5f - sy * scissorScale[1] >= 1.0f;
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
                for (int j = 0; j < 4; ++j) c[j] = innerCol[j] * (1.0f - t) + outerCol[j] * t;
            } else {
                c[0] = 0.0f;
                c[3] = -1.0f;
            }
        }
        return c[3] < 0.0f ? nullptr : c;
    }

    // Rows of `r` whose gradient colour is kept in `store` as they are first drawn.
    void KeepRows(const PixelRect& r, std::vector<float>& store) {
        if (type != kFillGrad || solid || r.w <= 0 || r.h <= 0) return;
        store.assign((size_t)r.h * 4, NAN);
        rows = &store;
        rowY0 = r.y;
        rowX0 = r.x;
        rowX1 = r.x + r.w - 1;
    }

    // A gradient's blend from inner to outer colour at the pixel centred at (x, y).
    float GradientAt(float x, float y) const {
        const float px = paintMat[0] * x + paintMat[2] * y + paintMat[4],
                    py = paintMat[1] * x + paintMat[3] * y + paintMat[5];
        return Clamp01((SdRoundRect(px, py, extent[0], extent[1], radius) + feather * 0.5f) / feather);
    }

    // Whether the gradient is the same at the centres of pixels x0..x1 of the row at y: one of
    // the two distances of its rounded rectangle is the same along the row and the other, which
    // is at its largest at an end, never wins there.
    bool GradientFlat(int x0, int x1, float y) const {
        const float a = (float)x0 + 0.5f, b = (float)x1 + 0.5f;
        auto distance = [](float p, float e) { return std::fabs(p) - e; };
        const float ex = extent[0] - radius, ey = extent[1] - radius;
        if (paintMat[1] == 0.0f) {
            const float dy = distance(paintMat[3] * y + paintMat[5], ey);
            const float dx = std::max(distance(paintMat[0] * a + paintMat[2] * y + paintMat[4], ex),
                                      distance(paintMat[0] * b + paintMat[2] * y + paintMat[4], ex));
            return dx <= dy && dx <= 0.0f;
        }
        if (paintMat[0] == 0.0f) {
            const float dx = distance(paintMat[2] * y + paintMat[4], ex);
            const float dy = std::max(distance(paintMat[1] * a + paintMat[3] * y + paintMat[5], ey),
                                      distance(paintMat[1] * b + paintMat[3] * y + paintMat[5], ey));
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
        if (DrawStroke(row, y, x0, x1, uv)) return;
        Shade(row, y, x0, x1, uv);
    }

    // The same for a row that is not one of DrawStroke's.
    void Shade(uint8_t* row, int y, int x0, int x1, const Uv& uv) const {
        const float yc = (float)y + 0.5f;
        if (type != kFillGrad) {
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
        const float* same = solid ? innerCol : RowColour(y);
        if (uv.du == 0.0f && uv.dv == 0.0f && clear && (same != nullptr || GradientFlat(x0, x1, yc))) {
            // One colour for the whole run.
            const float k = StrokeMask(uv.u, uv.v);
            const float t = same != nullptr ? 0.0f : GradientAt((float)x0 + 0.5f, yc);
            int s[4];
            for (int j = 0; j < 4; ++j)
                s[j] = ToByte((same != nullptr ? same[j] : innerCol[j] * (1.0f - t) + outerCol[j] * t) * k);
            Constant(row, x0, x1, s);
            return;
        }
        if (x1 - x0 < 8) {
            // Too few for the loops below (most rows of a stroke's triangles).
            if (over && same != nullptr) {
                for (int x = x0; x <= x1; ++x) {
                    const float k =
                        StrokeMask(uv.U(x), uv.V(x)) * (clear ? 1.0f : ScissorMask((float)x + 0.5f, yc));
                    OverScaled(row + 4 * x, same, k);
                }
                return;
            }
            for (int x = x0; x <= x1; ++x) {
                const float xc = (float)x + 0.5f;
                const float k = StrokeMask(uv.U(x), uv.V(x)) * (clear ? 1.0f : ScissorMask(xc, yc));
                int b[4];
                if (same != nullptr) {
                    for (int j = 0; j < 4; ++j) b[j] = ToByte(same[j] * k);
                } else {
                    const float t = GradientAt(xc, yc);
                    for (int j = 0; j < 4; ++j)
                        b[j] = ToByte((innerCol[j] * (1.0f - t) + outerCol[j] * t) * k);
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
            for (int i = 0; i < n; ++i) k[i] = StrokeMask(uv.U(a + i), uv.V(a + i));
            if (!clear)
                for (int i = 0; i < n; ++i) k[i] *= ScissorMask((float)(a + i) + 0.5f, yc);
            if (same != nullptr) {
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = ToByte(same[j] * k[i]);
            } else {
                for (int i = 0; i < n; ++i) t[i] = GradientAt((float)(a + i) + 0.5f, yc);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < 4; ++j)
                        bytes[4 * i + j] = ToByte((innerCol[j] * (1.0f - t[i]) + outerCol[j] * t[i]) * k[i]);
            }
            Blend(row + 4 * a, bytes, n);
        }
    }

    // Most rows of a stroke's triangles: pixels the scissor lets through whole, drawn over in a
    // colour the same along the row, from the stroke's mask alone. False when the row is not
    // one of those.
    bool DrawStroke(uint8_t* row, int y, int x0, int x1, const Uv& uv) const {
        if (!Strokes(uv.du, uv.dv)) return false;
        const float* same = StrokeColour(y, x0, x1);
        if (same == nullptr) return false;
        StrokeRows(uv.du, uv.dv, strokeMult).Row(row, x0, x1, uv.x, uv.u, uv.v, same);
        return true;
    }

    // DrawStroke's tests apart: those the same for all rows with the steps (du, dv), and the
    // colour row y's pixels x0..x1 are drawn in by StrokeRows (null when they are not one of its
    // rows).
    bool Strokes(float du, float dv) const {
        return type == kFillGrad && over && !(du == 0.0f && dv == 0.0f);
    }
    const float* StrokeColour(int y, int x0, int x1) const {
        if (scissored && !(aligned && y >= passY.lo && y <= passY.hi && x0 >= passX.lo && x1 <= passX.hi))
            return nullptr;
        return solid ? innerCol : RowColour(y);
    }

    // Pixels x0..x1 of row y.
    void Span(uint8_t* row, int y, int x0, int x1, const Uv& uv) const {
        if (mask.mode == Mask::kNone) {
            Run(row, y, x0, x1, uv);
            return;
        }
        const Mask::Run* run = nullptr;
        const Mask::Run* end = nullptr;
        if (y >= mask.y0 && y < mask.y0 + mask.rows) {
            run = mask.runs + mask.starts[y - mask.y0];
            end = mask.runs + mask.starts[y - mask.y0 + 1];
        }
        // Runs that end before x0 change nothing (a fill's rows may hold many).
        run = std::partition_point(run, end, [x0](const Mask::Run& r) { return r.second <= x0; });
        if (mask.mode == Mask::kInside) {
            for (; run != end && run->first <= x1; ++run) {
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

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
