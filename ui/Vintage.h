// The vintage look: plates, film-strip knobs, toggles, lamp buttons, LEDs, screws, scratches
// and the tinted fader cap. Images belong to their NanoVG context and end with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nanovg.h"
#include "ui/Geometry.h"

namespace chstrip::ui::vintage {

constexpr int kKnobCount = 21;
constexpr int kKnobFrames = 37;
constexpr int kKnobFrameSize = 120;
constexpr int kCapWidth = 93, kCapHeight = 188;
// Share of a film-strip frame that the knob body fills (the `crop` of Knob for these pictures).
constexpr float kKnobCrop = 92.f / 120.f;

// The image set of one drawing surface.
struct Images {
    struct Cap {
        int key;
        int image;
    };
    NVGcontext* context = nullptr;
    int knobs[kKnobCount] = {};
    int toggle = 0;
    int toggleBat = 0;
    int toggleSlot = 0;
    int toggleSlot3 = 0;
    int noise = 0;
    int brushed = 0;
    std::vector<Cap> capCache;
    int plates[4] = {};

    // Loads the set once per context, whatever each picture's outcome; cheap afterwards.
    void Ensure(NVGcontext* vg);
    // The fader cap in a tint (alpha ignored), made once per colour.
    int FaderCap(NVGcontext* vg, NVGcolor tint);

    // Images created by the last load; a test can count them.
    int created = 0;

  private:
    int probe = 0;  // a loaded image whose size tells whether this context still holds the set
    int probeWidth = 0;
};

// Test seam: every embedded picture decodes from these bytes instead (null restores them).
void OverridePictures(const unsigned char* data, std::size_t size);

// The generated textures, RGBA row by row.
std::vector<unsigned char> NoisePixels();    // 128 x 128
std::vector<unsigned char> BrushedPixels();  // 512 x 256
// The cap's pixels in a tint, and the cache key of a tint.
int CapKey(NVGcolor tint);
std::vector<unsigned char> CapPixels(NVGcolor tint);

// The film-strip frame and the extra rotation in degrees for a position.
struct KnobFrame {
    int frame;
    float degrees;
};
KnobFrame FrameFor(float value);

// Seed of a rectangle's scratch sequence and its scratch count.
std::uint32_t ScratchSeed(const Rect& r);
int ScratchCount(const Rect& r, float density);

void Plate(NVGcontext* vg, const Images& images, const Rect& r, float radius, bool framed);
void Knob(NVGcontext* vg, int image, float cx, float cy, float radius, float value, float alpha, float crop);
void Toggle(NVGcontext* vg, const Images& images, float cx, float cy, float width, bool on, float alpha,
            int style);
// Three-position slide switch, position 0..2 from the top.
void Slide3(NVGcontext* vg, const Images& images, float cx, float cy, float width, int position, float alpha);
void Led(NVGcontext* vg, float x, float y, float radius, NVGcolor colour, bool lit, float alpha);
void LampButton(NVGcontext* vg, const Rect& r, bool lit, bool hovered, NVGcolor colour);
void Screw(NVGcontext* vg, float x, float y, float radius, float slotAngleDegrees);
void Scratches(NVGcontext* vg, const Rect& r, float density, NVGcolor light, NVGcolor dark);

}  // namespace chstrip::ui::vintage
