// The lowest layer of the drawing kit: faces and tracked text, plain shapes, wells, panels,
// the small button, icons and the popup panel and button. Every routine begins its own paths
// and leaves fill, stroke and font state changed.
#pragma once

#include "nanovg.h"
#include "ui/Geometry.h"

namespace chstrip::ui {

// The editor's three faces ("Michroma", "Saira", "Rajdhani") from the embedded data, for a
// context of its own (the window registers them through the framework).
void RegisterFonts(NVGcontext* vg);

// NanoVG font size for a nominal size in a face.
float FaceSize(const char* face, float size);

// Selects the face at the nominal size, blur 0.
void Font(NVGcontext* vg, const char* face, float size);

// One line; align 0 left, 1 centre, 2 right end at x; y is the line's middle. Tracking is a
// fraction of the size added between glyphs. Returns the tracked width.
float Text(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour,
           float tracking = 0.f, int align = 0, const char* face = "Saira");

// Width in the current font with gap pixels between glyphs.
float TrackedWidth(NVGcontext* vg, const char* text, float gap);

// Text wrapped at its blanks into rows at most `width` wide, left and top aligned at (x, y), rows
// `lineHeight` times the font's line apart. The rows are measured at scale 1, so a zoom never
// moves a break; blanks keep their true width at any zoom. Returns the number of rows.
int TextBox(NVGcontext* vg, float x, float y, float width, const char* text, float size, NVGcolor colour,
            float lineHeight, const char* face = "Saira");
// The rows TextBox makes of the text and, in `height`, how far they reach below y.
int TextBoxRows(NVGcontext* vg, float width, const char* text, float size, float lineHeight, float& height,
                const char* face = "Saira");

// The nominal "Saira" size at which the text fits, never below 70 % of size.
float FitSize(NVGcontext* vg, const char* text, float size, float tracking, float maxWidth,
              const char* face = "Saira");
// As FitSize, then smaller still while the text at the size found is wider than maxWidth: the
// font's advances are whole pixels of its size, so width and size are not quite in proportion.
float FitSizeExactly(NVGcontext* vg, const char* text, float size, float tracking, float maxWidth,
                     const char* face = "Saira");

// Byte length of the UTF-8 group starting with lead byte b.
int GlyphGroupLength(unsigned char b);

void RoundRect(NVGcontext* vg, const Rect& r, float radius);
void FillRect(NVGcontext* vg, const Rect& r, NVGcolor colour);
void FillRound(NVGcontext* vg, const Rect& r, float radius, NVGcolor colour);
void StrokeRound(NVGcontext* vg, const Rect& r, float radius, NVGcolor colour, float width = 1.f);
void Line(NVGcontext* vg, float x1, float y1, float x2, float y2, NVGcolor colour, float width = 1.f);
void Dot(NVGcontext* vg, float x, float y, float radius, NVGcolor colour, bool glow);

// The sunken well behind meters, value boxes and displays.
void Inset(NVGcontext* vg, const Rect& r, float radius);
// The raised module panel of the modern look.
void Panel(NVGcontext* vg, const Rect& r, float radius);

void DrawSmallButton(NVGcontext* vg, const Rect& r, const char* label, bool lit, bool hovered,
                     NVGcolor colour, float fontSize);

void IconGear(NVGcontext* vg, float cx, float cy, float radius, NVGcolor colour);
void IconHeadphones(NVGcontext* vg, float x, float y, NVGcolor colour, bool filled);

// Popup panel and popup button of the menus.
void MenuPanel(NVGcontext* vg, const Rect& r);
void MenuButton(NVGcontext* vg, const Rect& r, const char* text, bool lit, bool hovered, bool enabled,
                float size);

namespace graph {
// A dashed straight line; nothing for a zero-length line.
void Dashed(NVGcontext* vg, float x1, float y1, float x2, float y2, NVGcolor colour, float width, float dash,
            float gap);
}  // namespace graph

}  // namespace chstrip::ui
