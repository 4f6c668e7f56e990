/*
 * Turns one draw call's paint, scissor and blend operation into the fields that Painter's row
 * methods read for each pixel. Colours come first, then the scissor with its box in pixels, then
 * the image or gradient, and last the blending. Within and KeepRows build on what is set here
 * (scissored, type, solid), so they belong after it. When it returns false the fields are only
 * partly set and must not be drawn with.
 */
#include "ui/soft/Paint.h"

namespace chstrip {
namespace ui {
namespace soft {

bool Painter::ConvertPaint(const NVGpaint& paint, NVGcompositeOperationState o, const NVGscissor& sc,
                           float width, float fringe, const Texture* texture, bool textured) {
    const NVGcolor& ic = paint.innerColor;
    const NVGcolor& oc = paint.outerColor;
    innerCol[0] = ic.r * ic.a, innerCol[1] = ic.g * ic.a, innerCol[2] = ic.b * ic.a, innerCol[3] = ic.a;
    outerCol[0] = oc.r * oc.a, outerCol[1] = oc.g * oc.a, outerCol[2] = oc.b * oc.a, outerCol[3] = oc.a;
    if (sc.extent[0] < -0.5f || sc.extent[1] < -0.5f) {
        scissored = false;
    } else {
        scissored = true;
        nvgTransformInverse(scissorMat, sc.xform);
        scissorExt[0] = sc.extent[0];
        scissorExt[1] = sc.extent[1];
        // Pixels per scissor unit, which sets the width of the edge's fade: at fringe 1 and no
        // scaling, an extent of 50 passes whole up to 49.5 from the centre and shuts at 50.5.
        scissorScale[0] = std::sqrt(sc.xform[0] * sc.xform[0] + sc.xform[2] * sc.xform[2]) / fringe;
        scissorScale[1] = std::sqrt(sc.xform[1] * sc.xform[1] + sc.xform[3] * sc.xform[3]) / fringe;
        // Outside the box of its corners, its fade included and a pixel more, the scissor
        // lets nothing through.
        const float ex = scissorExt[0] + 0.5f / scissorScale[0], ey = scissorExt[1] + 0.5f / scissorScale[1];
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            const double lx = (i & 1) != 0 ? ex : -ex, ly = (i & 2) != 0 ? ey : -ey;
            const double dx = sc.xform[0] * lx + sc.xform[2] * ly + sc.xform[4];
            const double dy = sc.xform[1] * lx + sc.xform[3] * ly + sc.xform[5];
            x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
        }
        // Pixel i has its centre at i + 0.5, hence the shift: edges at 9.5 and 110.5 give 8 and
        // 111. ClampIndex leaves room for the step of 1.
        open = {ClampIndex(std::floor(x0 - 0.5)) - 1, ClampIndex(std::floor(y0 - 0.5)) - 1,
                ClampIndex(std::ceil(x1 - 0.5)) + 1, ClampIndex(std::ceil(y1 - 0.5)) + 1};
        // NaN: no box to go by.
        if (!(x0 <= x1 && y0 <= y1)) open = {-1000000000, -1000000000, 1000000000, 1000000000};
        aligned = scissorMat[1] == 0.0f && scissorMat[2] == 0.0f && x0 <= x1 && y0 <= y1;
        if (aligned) {
            passX = PassRange(open.x0, open.x1, [&](int i) { return PassesX((float)i + 0.5f); });
            passY = PassRange(open.y0, open.y1, [&](int i) { return PassesY((float)i + 0.5f); });
        }
    }
    extent[0] = paint.extent[0];
    extent[1] = paint.extent[1];
    strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
    tex = texture;
    if (paint.image != 0) {
        if (texture == nullptr) return false;
        if ((texture->flags & NVG_IMAGE_FLIPY) != 0) {
            // Turns the image over within its own height before the paint's transform applies:
            // with an extent of 40, y = 10 becomes 30.
            float m1[6], m2[6];
            nvgTransformTranslate(m1, 0.0f, extent[1] * 0.5f);
            nvgTransformMultiply(m1, paint.xform);
            nvgTransformScale(m2, 1.0f, -1.0f);
            nvgTransformMultiply(m2, m1);
            nvgTransformTranslate(m1, 0.0f, -extent[1] * 0.5f);
            nvgTransformMultiply(m1, m2);
            nvgTransformInverse(paintMat, m1);
        } else {
            nvgTransformInverse(paintMat, paint.xform);
        }
        type = kFillImg;
        texType = texture->channels == 1 ? 2 : (texture->flags & NVG_IMAGE_PREMULTIPLIED) != 0 ? 0 : 1;
        lambda = LevelOfDetail(*texture, paintMat[0] / extent[0], paintMat[1] / extent[1],
                               paintMat[2] / extent[0], paintMat[3] / extent[1]);
    } else {
        type = kFillGrad;
        radius = paint.radius;
        feather = paint.feather;
        nvgTransformInverse(paintMat, paint.xform);
        // Compared after the multiplication by alpha, so two fully transparent colours count as
        // the same.
        solid = std::memcmp(innerCol, outerCol, sizeof innerCol) == 0;
    }
    // Has to follow both branches, as each sets a type of its own.
    if (textured) type = kImg;
    op = o;
    over = o.srcRGB == NVG_ONE && o.srcAlpha == NVG_ONE && o.dstRGB == NVG_ONE_MINUS_SRC_ALPHA &&
           o.dstAlpha == NVG_ONE_MINUS_SRC_ALPHA;
    // BlendFactor answers -1 for a factor it does not know; drawing over never asks it.
    if (!over && !(KnownFactor(o.srcRGB) && KnownFactor(o.dstRGB) && KnownFactor(o.srcAlpha) &&
                   KnownFactor(o.dstAlpha)))
        over = true;  // as the GL renderer falls back
    return true;
}

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
