/*
 * Turns NanoVG image data into the bytes the software sampler reads, and derives the smaller
 * levels from them. A texture starts as a zeroed first level; an upload writes into that level and
 * then rebuilds the mipmaps, so the lower levels never lag behind it. Those levels come from the
 * same bilinear SampleLevel that drawing uses, each one from its predecessor.
 */
#include "ui/soft/Texture.h"

#include <cstring>

#include "ui/soft/Bytes.h"

namespace chstrip {
namespace ui {
namespace soft {
namespace {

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

}  // namespace

Texture NewTexture(int type, int w, int h, int flags) {
    Texture t;
    t.type = type;
    t.flags = flags;
    t.channels = BytesPerPixel(type) == 1 ? 1 : 4;
    t.levels.resize(1);
    t.levels[0].w = w;
    t.levels[0].h = h;
    t.levels[0].px.assign((size_t)w * (size_t)h * (size_t)t.channels, 0);
    return t;
}

void Upload(Texture& t, int x, int y, int w, int h, const unsigned char* data) {
    Texture::Level& l = t.levels[0];
    const int bpp = BytesPerPixel(t.type);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, l.w), y1 = std::min(y + h, l.h);
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col) {
            // One pixel index serves both buffers because data spans the whole image, but the
            // strides differ: for BGR, pixel 5 is read at byte 15 and written at byte 20.
            const size_t i = (size_t)row * (size_t)l.w + (size_t)col;
            StorePixel(t.type, data + i * (size_t)bpp, &l.px[i * (size_t)t.channels]);
        }
    MakeMipmaps(t);
}

// As the driver makes them: each level sampled linearly from the one above at its texel centres.
void MakeMipmaps(Texture& t) {
    t.levels.resize(1);
    if ((t.flags & NVG_IMAGE_GENERATE_MIPMAPS) == 0) return;
    Texture flat = t;
    flat.flags &= ~(NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY | NVG_IMAGE_NEAREST);
    // Sizes halve rounding down, never below 1: 5 x 3 gives 2 x 1, then 1 x 1.
    while (t.levels.back().w > 1 || t.levels.back().h > 1) {
        // Bound afresh each turn, since push_back may move the levels and leave an older reference
        // dangling.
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

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
