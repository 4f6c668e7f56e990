/*
 * Draws plates, knobs, switches, lamps and screws with NanoVG, partly from embedded pictures and
 * partly from gradients and generated textures. Images::Ensure has to run for a context before its
 * handles are used; the drawing functions then take those handles, where 0 means the picture could
 * not be made. Plate answers a missing picture with a procedural plate, while Knob and the
 * switches draw nothing. Textures and scratches come from a generator with repeatable seeds, so a
 * redraw of the same rectangle looks the same.
 */
#include "ui/Vintage.h"

#include <algorithm>
#include <cmath>

#include "resources/FaderCap.h"
#include "resources/Pictures.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui::vintage {
namespace {

// A view of picture bytes that are owned elsewhere.
struct Blob {
    const unsigned char* data;
    std::size_t size;
};

#define ZV_BLOB(name) \
    Blob { img::name, img::name##Size }
// The position in this table is the index into Images::knobs, so reordering it changes which knob
// a caller gets.
const Blob kKnobBlobs[kKnobCount] = {
    ZV_BLOB(cs_knob_ss_input),     ZV_BLOB(cs_knob_ss_red),   ZV_BLOB(cs_knob_ss_green),
    ZV_BLOB(cs_knob_ss_blue),      ZV_BLOB(cs_knob_ss_black), ZV_BLOB(cs_knob_cl_red),
    ZV_BLOB(cs_knob_cl_blue),      ZV_BLOB(cs_knob_cl_grey),  ZV_BLOB(cs_knob_cl_grey_ring),
    ZV_BLOB(cs_knob_am_red),       ZV_BLOB(cs_knob_am_blue),  ZV_BLOB(cs_knob_st_black),
    ZV_BLOB(cs_knob_cl_grey_ptr),  ZV_BLOB(cs_knob_am_grey),  ZV_BLOB(cs_knob_am_black),
    ZV_BLOB(cs_knob_ss_lightblue), ZV_BLOB(cs_knob_am_brown), ZV_BLOB(cs_knob_cl_bare),
    ZV_BLOB(cs_knob_am_white),     ZV_BLOB(cs_knob_am_round), ZV_BLOB(cs_knob_cl_bare_blue)};
const Blob kPlateBlobs[4] = {ZV_BLOB(cs_plate_ss), ZV_BLOB(cs_plate_cl), ZV_BLOB(cs_plate_am),
                             ZV_BLOB(cs_plate_st)};
#undef ZV_BLOB

// Linear congruential generator that wraps modulo 2^32. The low bits of such a generator repeat
// after short periods, which is why callers shift the result right by 8 before masking it.
struct Lcg {
    std::uint32_t s;
    std::uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};

float Clamp01(float v) {
    if (!(v > 0.f)) return 0.f;  // NaN too
    return v < 1.f ? v : 1.f;
}

Blob& Override() {
    static Blob blob{nullptr, 0};
    return blob;
}

// Counts the attempt before its outcome is known, so created includes pictures that failed to
// decode. The cast is needed because NanoVG takes a non-const pointer.
int CreateFrom(NVGcontext* vg, Blob b, int& created) {
    ++created;
    if (Override().data != nullptr) b = Override();
    return nvgCreateImageMem(vg, 0, const_cast<unsigned char*>(b.data), static_cast<int>(b.size));
}

unsigned char ByteOf(float v) { return ToByte(v * 255.f + 0.5f); }

}  // namespace

// Keeps only the pointer, so the bytes must stay alive while pictures may still be created from
// them. Images already loaded do not change until Ensure loads a set again.
void OverridePictures(const unsigned char* data, std::size_t size) { Override() = {data, size}; }

std::vector<unsigned char> NoisePixels() {
    std::vector<unsigned char> px(128 * 128 * 4);
    Lcg g{12345u};
    for (std::size_t i = 0; i < 128 * 128; ++i) {
        const auto grey = static_cast<unsigned char>((g.Next() >> 8) & 0xFF);
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = grey;
        px[i * 4 + 3] = 255;
    }
    return px;
}

// Each row starts as fresh noise and is then averaged along its length, which smears it into
// horizontal streaks. Rows are not blended with each other, so the grain stays sharp vertically.
std::vector<unsigned char> BrushedPixels() {
    constexpr int W = 512, H = 256;
    std::vector<unsigned char> px(W * H * 4);
    std::vector<float> n(W), m(W);
    Lcg g{987u};
    for (int row = 0; row < H; ++row) {
        for (int i = 0; i < W; ++i) n[i] = static_cast<float>((g.Next() >> 8) & 0x3FF) / 1023.f;
        for (int i = 0; i < W; ++i) {
            float sum = 0.f;
            // The window of 49 samples wraps around the row so the left and right edges match when
            // the texture repeats. Adding W keeps the index from going negative: i = 0 with k =
            // -24 reads n[488].
            for (int k = -24; k <= 24; ++k) sum += n[(i + k + W) % W];
            m[i] = sum / 49.f;
        }
        // One offset for the whole row, between -0.175 and 0.175, makes some streaks lighter or
        // darker than their neighbours.
        const float shift = (static_cast<float>((g.Next() >> 8) & 0x3FF) / 1023.f - 0.5f) * 0.35f;
        for (int i = 0; i < W; ++i) {
            const float grain = (static_cast<float>((g.Next() >> 8) & 0xFF) / 255.f - 0.5f) * 0.08f;
            // Averaging pulls the values towards 0.5, so the factor 2.2 spreads them out again:
            // 0.6 becomes 0.72 before shift and grain are added.
            const float v = (m[i] - 0.5f) * 2.2f + 0.5f + shift + grain;
            const unsigned char b = v < 0.f ? 0 : v > 1.f ? 255 : static_cast<unsigned char>(v * 255.f);
            unsigned char* p = &px[(static_cast<std::size_t>(row) * W + i) * 4];
            p[0] = p[1] = p[2] = b;
            p[3] = 255;
        }
    }
    return px;
}

void Images::Ensure(NVGcontext* vg) {
    if (vg == nullptr) return;
    if (context == vg) {
        // Created here already, whatever each picture's outcome; the probe only tells a new
        // context that happens to live at the old one's address.
        if (probe == 0) return;
        // The sizes start at 0 so that a lookup which finds no such image does not match
        // probeWidth, and the set is loaded again.
        int w = 0, h = 0;
        nvgImageSize(vg, probe, &w, &h);
        if (w == probeWidth) return;
    }
    context = vg;
    // Cached caps are handles of the previous context and mean nothing in this one; FaderCap makes
    // them again on demand.
    capCache.clear();
    created = 0;
    for (int i = 0; i < kKnobCount; ++i) knobs[i] = CreateFrom(vg, kKnobBlobs[i], created);
    toggle = CreateFrom(vg, {img::toggle, img::toggleSize}, created);
    toggleBat = CreateFrom(vg, {img::toggle_bat, img::toggle_batSize}, created);
    toggleSlot = CreateFrom(vg, {img::toggle_slot, img::toggle_slotSize}, created);
    toggleSlot3 = CreateFrom(vg, {img::toggle_slot3, img::toggle_slot3Size}, created);
    for (int i = 0; i < 4; ++i) plates[i] = CreateFrom(vg, kPlateBlobs[i], created);
    std::vector<unsigned char> px = NoisePixels();
    noise = nvgCreateImageRGBA(vg, 128, 128, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY | NVG_IMAGE_NEAREST,
                               px.data());
    px = BrushedPixels();
    brushed = nvgCreateImageRGBA(vg, 512, 256, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, px.data());
    created += 2;
    probe = 0;
    probeWidth = 0;
    // The first image that loaded becomes the probe. If none did, probe stays 0 and later calls
    // with this context return early instead of retrying every frame.
    const int candidates[] = {knobs[0], noise, brushed};
    for (int id : candidates) {
        if (id == 0) continue;
        int w = 0, h = 0;
        nvgImageSize(vg, id, &w, &h);
        probe = id;
        probeWidth = w;
        break;
    }
}

// Packs the colour bytes as 0xRRGGBB, so tints that differ by less than a byte step can share one
// cached cap.
int CapKey(NVGcolor tint) { return (ByteOf(tint.r) << 16) | (ByteOf(tint.g) << 8) | ByteOf(tint.b); }

// Colours a grey picture of the cap by its brightness. Brightness 215 gives the tint itself,
// darker pixels scale it down and brighter ones move it towards white, by 55 percent at most.
std::vector<unsigned char> CapPixels(NVGcolor tint) {
    std::vector<unsigned char> px(kCapWidth * kCapHeight * 4);
    const float c[3] = {Clamp01(tint.r), Clamp01(tint.g), Clamp01(tint.b)};
    constexpr float k = 215.f / 255.f;
    for (int i = 0; i < kCapWidth * kCapHeight; ++i) {
        const float l = static_cast<float>(fadercap::kLum[i]) / 255.f;
        for (int ch = 0; ch < 3; ++ch) {
            // Both branches give c[ch] at l = k, so there is no visible step. For a channel of
            // 0.4, brightness 43 gives 0.4 * 43 / 215 = 0.08, and brightness 255 gives 0.4 + 0.6 *
            // 0.55 = 0.73.
            const float v = l <= k ? l * c[ch] / k : c[ch] + (1.f - c[ch]) * 0.55f * (l - k) / (40.f / 255.f);
            px[i * 4 + ch] = ByteOf(v);
        }
        px[i * 4 + 3] = fadercap::kAlpha[i];
    }
    return px;
}

// The cache does not record which context a handle belongs to, so Ensure must have been called
// with the same vg first.
int Images::FaderCap(NVGcontext* vg, NVGcolor tint) {
    const int key = CapKey(tint);
    for (const Cap& c : capCache)
        if (c.key == key) return c.image;
    const std::vector<unsigned char> px = CapPixels(tint);
    // Kept even when creation failed, so a failing colour is not tried again every frame.
    const int image = nvgCreateImageRGBA(vg, kCapWidth, kCapHeight, NVG_IMAGE_GENERATE_MIPMAPS, px.data());
    capCache.push_back({key, image});
    return image;
}

// Splits a position into the nearest of 37 frames, which lie 7.5 degrees apart over 270 degrees,
// and the small rotation still missing, at most 3.75 degrees either way. For 0.51, 18.36 rounds to
// frame 18 and 270 * (0.51 - 0.5) leaves 2.7 degrees.
KnobFrame FrameFor(float value) {
    const float v = Clamp01(value);
    const int f = static_cast<int>(std::round(36.f * v));
    return {f, 270.f * (v - static_cast<float>(f) / 36.f)};
}

// Derives the seed from position and width, so a plate keeps its scratches from frame to frame
// while others get their own. With x = 10, y = 20 and w = 100 it is 70 + 260 + 300 + 77 = 707.
std::uint32_t ScratchSeed(const Rect& r) {
    double base = 7.0 * r.x + 13.0 * r.y + 3.0 * r.w;
    // The limits keep the conversion to an integer defined for huge or infinite coordinates.
    if (!(base > -2e9)) base = 0.0;  // NaN too
    if (base > 2e9) base = 0.0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(base) + 77);
}

// One scratch for every 2600 square units at density 1: a 520 by 500 rectangle gives 100, or 50 at
// density 0.5. Less than one, or NaN, gives none, and the cap of 4000 bounds the drawing time.
int ScratchCount(const Rect& r, float density) {
    const float n = r.w * r.h / 2600.f * density;
    if (!(n >= 1.f)) return 0;
    return n > 4000.f ? 4000 : static_cast<int>(n);
}

void Scratches(NVGcontext* vg, const Rect& r, float density, NVGcolor light, NVGcolor dark) {
    nvgLineCap(vg, NVG_ROUND);
    const int n = ScratchCount(r, density);
    Lcg g{ScratchSeed(r)};
    // Each call advances the shared generator, so adding, removing or reordering calls in the loop
    // changes every scratch that follows.
    auto u = [&g]() { return static_cast<float>((g.Next() >> 8) & 0xFFFF) / 65535.f; };
    for (int i = 0; i < n; ++i) {
        const float x0 = r.x + u() * r.w;
        const float y0 = r.y + u() * r.h;
        const float len = 6.f + 34.f * u();
        float theta = (u() - 0.5f) * 0.9f;
        // Most scratches lie within 0.45 radians of horizontal; about three in ten are turned by a
        // quarter circle.
        if (u() < 0.3f) theta += 1.57f;
        const float bend = (u() - 0.5f) * len * 0.3f;
        const float opacity = 0.4f + 0.6f * u();
        const NVGcolor c = u() < 0.8f ? light : dark;
        const float width = 0.4f + 0.6f * u();
        const float x1 = x0 + len * std::cos(theta), y1 = y0 + len * std::sin(theta);
        nvgBeginPath(vg);
        nvgMoveTo(vg, x0, y0);
        // The control point is the midpoint moved by bend at right angles to the scratch, which
        // gives a slight curve.
        nvgQuadTo(vg, (x0 + x1) * 0.5f - bend * std::sin(theta), (y0 + y1) * 0.5f + bend * std::cos(theta),
                  x1, y1);
        nvgStrokeColor(vg, col::Fade(c, opacity));
        nvgStrokeWidth(vg, width);
        nvgStroke(vg);
    }
    // The line cap is part of the context's state, so it is set to butt for whatever is drawn
    // next.
    nvgLineCap(vg, NVG_BUTT);
}

namespace {

// A rectangle with its own radius per corner. NanoVG's varying rounded rectangle tessellates a
// zero-radius corner as a degenerate curve at full depth (a thousand points), so square corners
// are plain corners here.
void CellPath(NVGcontext* vg, float x, float y, float w, float h, float tl, float tr, float br, float bl) {
    // No radius may exceed half the shorter side, or neighbouring arcs would overlap.
    const float m = 0.5f * std::min(w, h);
    nvgBeginPath(vg);
    // Starting in the middle of the top edge lets all four corners be made the same way, each
    // between two straight pieces.
    nvgMoveTo(vg, x + 0.5f * w, y);
    nvgArcTo(vg, x + w, y, x + w, y + h, std::min(tr, m));
    nvgArcTo(vg, x + w, y + h, x, y + h, std::min(br, m));
    nvgArcTo(vg, x, y + h, x, y, std::min(bl, m));
    nvgArcTo(vg, x, y, x + w, y, std::min(tl, m));
    nvgClosePath(vg);
}

// A framed plate is cut into nine cells so that its border keeps its proportions at any size. An
// unframed one shows only the middle of the picture, enlarged 1.4 times so that a seventh is cut
// off at each side.
void ImagePlate(NVGcontext* vg, int image, const Rect& r, float radius, bool framed, int skin) {
    if (framed) {
        const float e = std::min(24.f, r.w * 0.5f), f = std::min(24.f, r.h * 0.5f);
        // Cut lines inside the picture, measured on a 200 by 480 grid. The border cells are e wide
        // and f high in both source and target, so they are drawn at scale 1 and only the middle
        // stretches: a plate 300 wide maps 146 units onto 252.
        const float sx[4] = {3.f, 3.f + e, 197.f - e, 197.f};
        const float sy[4] = {6.f, 6.f + f, 473.5f - f, 473.5f};
        const float dx[4] = {r.x, r.x + e, r.x + r.w - e, r.x + r.w};
        const float dy[4] = {r.y, r.y + f, r.y + r.h - f, r.y + r.h};
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const float cw = dx[i + 1] - dx[i], ch = dy[j + 1] - dy[j];
                // A plate no wider or higher than 48 has no middle cells; skipping them also
                // avoids dividing by a zero-sized source cell.
                if (!(cw > 0.f) || !(ch > 0.f)) continue;
                const float kx = cw / (sx[i + 1] - sx[i]), ky = ch / (sy[j + 1] - sy[j]);
                // Cells overlap the next one by half a unit, which hides seams between their
                // antialiased edges.
                const float w = cw + (i < 2 ? 0.5f : 0.f), h = ch + (j < 2 ? 0.5f : 0.f);
                const float tl = (i == 0 && j == 0) ? radius : 0.f, tr = (i == 2 && j == 0) ? radius : 0.f;
                const float br = (i == 2 && j == 2) ? radius : 0.f, bl = (i == 0 && j == 2) ? radius : 0.f;
                CellPath(vg, dx[i], dy[j], w, h, tl, tr, br, bl);
                // The whole picture is scaled for this cell and moved so that sx[i], sy[j] lands
                // on the cell's corner; the path shows just that part.
                nvgFillPaint(vg, nvgImagePattern(vg, dx[i] - sx[i] * kx, dy[j] - sy[j] * ky, 200.f * kx,
                                                 480.f * ky, 0.f, image, 1.f));
                nvgFill(vg);
            }
        }
        if (skin != 0) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
            nvgRoundedRect(vg, r.x + 2.5f, r.y + 2.5f, r.w - 5.f, r.h - 5.f, std::max(radius - 2.5f, 0.f));
            // The inner rectangle becomes a hole, leaving a ring 2.5 wide. The path survives
            // nvgFill, so the same ring is filled twice: light from the top left, then dark
            // towards the bottom right.
            nvgPathWinding(vg, NVG_HOLE);
            const float gw = std::min(r.w, 60.f), gh = std::min(r.h, 60.f);
            nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x + gw, r.y + gh, nvgRGBA(255, 255, 255, 120),
                                               nvgRGBA(255, 255, 255, 25)));
            nvgFill(vg);
            nvgFillPaint(vg, nvgLinearGradient(vg, r.x + r.w - gw, r.y + r.h - gh, r.x + r.w, r.y + r.h,
                                               nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 90)));
            nvgFill(vg);
        }
    } else {
        RoundRect(vg, r, radius);
        nvgFillPaint(vg, nvgImagePattern(vg, r.x - 0.2f * r.w, r.y - 0.2f * r.h, 1.4f * r.w, 1.4f * r.h, 0.f,
                                         image, 1.f));
        nvgFill(vg);
    }
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, radius, nvgRGBA(0, 0, 0, 200), 1.f);
}

// Stands in for plates without a picture and for pictures that failed to load. It layers a
// vertical gradient, a texture, and then either a sheen or scratches below the outline and screws.
void ProceduralPlate(NVGcontext* vg, const Images& images, const Rect& r, float radius, bool framed,
                     int plate) {
    static const unsigned char kTop[7][3] = {{64, 66, 70},    {64, 66, 70}, {214, 215, 213}, {214, 214, 210},
                                             {150, 172, 196}, {62, 62, 62}, {214, 222, 214}};
    static const unsigned char kBottom[7][3] = {{44, 45, 48},    {44, 45, 48},   {170, 171, 169},
                                                {160, 160, 156}, {84, 104, 126}, {24, 24, 24},
                                                {190, 200, 192}};
    // Numbers outside 2..6 use the first row of both colour tables.
    const int p = (plate >= 2 && plate <= 6) ? plate : 0;
    RoundRect(vg, r, radius);
    nvgFillPaint(
        vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, nvgRGBA(kTop[p][0], kTop[p][1], kTop[p][2], 255),
                              nvgRGBA(kBottom[p][0], kBottom[p][1], kBottom[p][2], 255)));
    nvgFill(vg);
    if (p == 2) {
        if (images.brushed != 0) {
            RoundRect(vg, r, radius);
            // The pattern starts at the origin and not at the plate, so plates in different places
            // show different parts of the texture.
            nvgFillPaint(vg, nvgImagePattern(vg, 0.f, 0.f, 512.f, 256.f, 0.f, images.brushed, 0.22f));
            nvgFill(vg);
        }
        RoundRect(vg, r, radius);
        nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x + 0.6f * r.w, r.y + 0.6f * r.h,
                                           nvgRGBA(255, 255, 255, 50), nvgRGBA(255, 255, 255, 0)));
        nvgFill(vg);
    } else {
        if (images.noise != 0) {
            RoundRect(vg, r, radius);
            nvgFillPaint(vg, nvgImagePattern(vg, 0.f, 0.f, 128.f, 128.f, 0.f, images.noise, 0.045f));
            nvgFill(vg);
        }
        Scratches(vg, {r.x + 4.f, r.y + 4.f, r.w - 8.f, r.h - 8.f}, 0.35f, nvgRGBA(255, 255, 255, 18),
                  nvgRGBA(0, 0, 0, 30));
    }
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, radius, nvgRGBA(0, 0, 0, 200), 1.f);
    Line(vg, r.x + radius, r.y + 1.5f, r.x + r.w - radius, r.y + 1.5f,
         nvgRGBA(255, 250, 235, p == 2 ? 120 : 34), 1.f);
    if (framed) {
        // Screw angles follow from the plate's position, so they look random but do not jump
        // between frames.
        const float a = 0.37f * r.x + 0.11f * r.y;
        Screw(vg, r.x + 8.f, r.y + 8.f, 4.2f, a);
        Screw(vg, r.x + r.w - 8.f, r.y + 8.f, 4.2f, a + 61.f);
        Screw(vg, r.x + 8.f, r.y + r.h - 8.f, 4.2f, a + 137.f);
        Screw(vg, r.x + r.w - 8.f, r.y + r.h - 8.f, 4.2f, a + 23.f);
    }
}

}  // namespace

// Plate numbers from 3 up pick pictures 0..3, and numbers above 6 share the last one. Lower
// numbers, or a picture with handle 0, go to ProceduralPlate.
void Plate(NVGcontext* vg, const Images& images, const Rect& r, float radius, bool framed) {
    FillRound(vg, {r.x, r.y + 3.f, r.w, r.h}, radius, nvgRGBA(0, 0, 0, 110));
    const Look& look = CurrentLook();
    if (look.plate >= 3) {
        const int image = images.plates[std::min(look.plate - 3, 3)];
        if (image != 0) {
            ImagePlate(vg, image, r, radius, framed, look.skin);
            return;
        }
    }
    ProceduralPlate(vg, images, r, radius, framed, look.plate);
}

void Knob(NVGcontext* vg, int image, float cx, float cy, float radius, float value, float alpha, float crop) {
    if (image == 0) return;
    // A crop near zero, or NaN, would blow up the division below, so it counts as no crop.
    if (!(crop > 0.05f)) crop = 1.f;
    const KnobFrame f = FrameFor(value);
    // The frame is drawn larger than the knob, since the body fills only the share crop of it:
    // radius 23 with crop 92/120 gives a frame 60 wide.
    const float d = 2.f * radius / crop;
    nvgSave(vg);
    nvgTranslate(vg, cx, cy);
    nvgRotate(vg, nvgDegToRad(f.degrees));
    nvgBeginPath(vg);
    nvgRect(vg, -d * 0.5f, -d * 0.5f, d, d);
    // The square acts as a window on a vertical strip of frames; moving the strip up by frame
    // times d brings the wanted one into view. The rotation set above turns window and picture
    // together.
    nvgFillPaint(vg, nvgImagePattern(vg, -d * 0.5f, -d * 0.5f - static_cast<float>(f.frame) * d, d,
                                     static_cast<float>(kKnobFrames) * d, 0.f, image, Clamp01(alpha)));
    nvgFill(vg);
    nvgRestore(vg);
}

namespace {

// Shows one frame of a vertical strip whose frames have a 96 to 64 shape. At width 48 a frame is
// 32 high, so frame 2 moves the strip up by 64. Callers rule out image 0 and keep frame in range.
void FramePicture(NVGcontext* vg, int image, int frames, int frame, float cx, float cy, float width,
                  float alpha) {
    const float h = width * 64.f / 96.f;
    const float x = cx - width * 0.5f, y = cy - h * 0.5f;
    nvgBeginPath(vg);
    nvgRect(vg, x, y, width, h);
    nvgFillPaint(vg, nvgImagePattern(vg, x, y - static_cast<float>(frame) * h, width,
                                     static_cast<float>(frames) * h, 0.f, image, Clamp01(alpha)));
    nvgFill(vg);
}

}  // namespace

void Toggle(NVGcontext* vg, const Images& images, float cx, float cy, float width, bool on, float alpha,
            int style) {
    int image = style == 1 ? images.toggleBat : style == 2 ? images.toggleSlot : images.toggle;
    // A style whose picture failed to load falls back to the plain toggle.
    if (image == 0) image = images.toggle;
    if (image == 0) return;
    FramePicture(vg, image, 2, on ? 1 : 0, cx, cy, width, alpha);
}

void Slide3(NVGcontext* vg, const Images& images, float cx, float cy, float width, int position,
            float alpha) {
    if (images.toggleSlot3 == 0) return;
    // The clamp keeps the window on the strip's three frames.
    FramePicture(vg, images.toggleSlot3, 3, std::clamp(position, 0, 2), cx, cy, width, alpha);
}

// Painted from back to front: a dark rim, then for a lit lamp a halo of three times the radius,
// then the body. The body's gradient is centred up and to the left for a highlight; unlit, it
// starts at 22 percent of the colour.
void Led(NVGcontext* vg, float x, float y, float r, NVGcolor colour, bool lit, float alpha) {
    const float a = Clamp01(alpha);
    nvgBeginPath(vg);
    nvgCircle(vg, x, y + 0.6f, r + 1.2f);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, ToByte(150.f * a)));
    nvgFill(vg);
    if (lit) {
        nvgBeginPath(vg);
        nvgCircle(vg, x, y, 3.f * r);
        nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 0.5f * r, 3.f * r, col::Fade(colour, 0.45f * a),
                                           col::Fade(colour, 0.f)));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, x, y, r);
        nvgFillPaint(vg, nvgRadialGradient(vg, x - 0.3f * r, y - 0.3f * r, 0.f, r, nvgRGBAf(1.f, 1.f, 1.f, a),
                                           col::Fade(colour, a)));
        nvgFill(vg);
    } else {
        nvgBeginPath(vg);
        nvgCircle(vg, x, y, r);
        nvgFillPaint(vg, nvgRadialGradient(vg, x - 0.3f * r, y - 0.3f * r, 0.f, r,
                                           nvgRGBAf(0.22f * colour.r, 0.22f * colour.g, 0.22f * colour.b, a),
                                           nvgRGBA(8, 8, 8, ToByte(255.f * a))));
        nvgFill(vg);
    }
}

void LampButton(NVGcontext* vg, const Rect& r, bool lit, bool hovered, NVGcolor colour) {
    FillRound(vg, {r.x, r.y + 1.f, r.w, r.h}, 2.5f, nvgRGBA(0, 0, 0, 150));
    if (lit) {
        RoundRect(vg, r, 2.5f);
        nvgFillPaint(vg,
                     nvgRadialGradient(vg, r.x + r.w * 0.5f, r.y + r.h * 0.5f - 0.1f * r.h, 1.f, 0.75f * r.w,
                                       nvgLerpRGBA(colour, nvgRGBA(255, 250, 230, 255), 0.55f),
                                       nvgLerpRGBA(colour, nvgRGBA(60, 40, 10, 255), 0.35f)));
        nvgFill(vg);
        nvgBeginPath(vg);
        // The glow reaches 8 units past the button and also tints its face, because it is painted
        // after it. The outline and top line come later and stay crisp.
        nvgRect(vg, r.x - 8.f, r.y - 8.f, r.w + 16.f, r.h + 16.f);
        nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y, r.w, r.h, 3.f, 10.f, col::Fade(colour, 0.35f),
                                        col::Fade(colour, 0.f)));
        nvgFill(vg);
    } else {
        RoundRect(vg, r, 2.5f);
        nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h,
                                           hovered ? nvgRGBA(74, 72, 66, 255) : nvgRGBA(58, 56, 51, 255),
                                           nvgRGBA(28, 27, 24, 255)));
        nvgFill(vg);
    }
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, 2.5f, nvgRGBA(10, 9, 8, 255), 1.f);
    Line(vg, r.x + 2.f, r.y + 1.5f, r.x + r.w - 2.f, r.y + 1.5f, nvgRGBA(255, 255, 255, lit ? 120 : 40), 1.f);
}

// Builds the screw from back to front: soft shadow, recessed rim, head, slot. The head's shading
// stays fixed while the slot turns.
void Screw(NVGcontext* vg, float x, float y, float r, float angle) {
    nvgBeginPath(vg);
    nvgCircle(vg, x + 0.6f, y + 1.f, 1.35f * r);
    nvgFillPaint(vg, nvgRadialGradient(vg, x + 0.6f, y + 1.f, 0.9f * r, 1.35f * r, nvgRGBA(0, 0, 0, 140),
                                       nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, 1.18f * r);
    nvgFillPaint(
        vg, nvgLinearGradient(vg, x, y - r, x, y + r, nvgRGBA(27, 26, 23, 255), nvgRGBA(107, 103, 93, 255)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, r);
    nvgFillPaint(vg, nvgRadialGradient(vg, x - 0.3f * r, y - 0.4f * r, 0.1f * r, 1.4f * r,
                                       nvgRGBA(236, 233, 224, 255), nvgRGBA(60, 58, 52, 255)));
    nvgFill(vg);
    // The stroke reuses the head's circle, which is still the current path after the fill.
    nvgStrokeColor(vg, nvgRGBA(34, 32, 27, 255));
    nvgStrokeWidth(vg, 0.5f);
    nvgStroke(vg);
    nvgSave(vg);
    nvgTranslate(vg, x, y);
    // Rotating about the screw's centre turns the slot's gradient with it; nvgRestore ends the
    // rotation before the caller draws on.
    nvgRotate(vg, nvgDegToRad(angle));
    nvgBeginPath(vg);
    nvgRect(vg, -0.92f * r, -0.16f * r, 1.84f * r, 0.32f * r);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0.f, -0.16f * r, 0.f, 0.16f * r, nvgRGBA(13, 12, 10, 255),
                                       nvgRGBA(200, 196, 184, 255)));
    nvgFill(vg);
    nvgRestore(vg);
}

}  // namespace chstrip::ui::vintage
