// Small drawing helpers the mixer view's header, columns and panels share.
#pragma once

#include <cstdint>
#include <string>

#include "nanovg.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Geometry.h"

namespace chstrip::ui::mixdraw {

inline NVGcolor Red() { return nvgRGBA(255, 90, 80, 255); }
inline NVGcolor Amber() { return nvgRGBA(255, 176, 64, 255); }
inline NVGcolor Green() { return nvgRGBA(110, 205, 100, 255); }

// Shortens text for a room: while it is longer than minLen bytes and wider than maxWidth
// (face "Saira" at size, gap pixels between glyphs), keep all but the last two bytes and
// append ".". Leaves the font set.
std::string Shorten(NVGcontext* vg, std::string text, size_t minLen, float size, float gap, float maxWidth);
void ShortenInPlace(NVGcontext* vg, std::string& text, size_t minLen, float size, float gap, float maxWidth);

// Width of text in "Saira" at size with gap pixels between glyphs.
float WidthAt(NVGcontext* vg, const char* text, float size, float gap);

// "%+.1f" in the C locale, with a magnitude below 0.05 shown as +0.0.
std::string Signed1(float v);

// The colour of group record g: its colour word, grey past the records or for a bad index.
uint32_t GroupColour(const mix::Block& block, int g);

// Console model 0..4 of a strip record as the mixer shows it: its console while expert, else 0.
int StripModel(const mix::Block& block, int strip);

// The fader and meter height law: 0 at -60 dB and below, 0.5 at -10 dB, 1 at +10 dB and above.
float Pos(float dB);

}  // namespace chstrip::ui::mixdraw
