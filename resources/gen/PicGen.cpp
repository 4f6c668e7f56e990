// Draws the vintage look's pictures at build time: knob film strips, toggle and slide
// switches, console plates and the fader cap's luminance and alpha maps.
//
//   zv_picgen <output directory>
#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Renders a set of control graphics with cairo and writes them into one output directory as PNG
// strips, JPEG plates and raw byte maps. main holds the tables of knob and plate specs and passes
// each entry to a function that creates a surface, draws on it, writes it and destroys it again.
// Frames of a strip are stacked from top to bottom in one tall surface. The small path helpers
// only append to cairo's current path, and their callers choose the source and then fill or
// stroke. Failures travel back as bool and are gathered in main, which turns them into the exit
// code.
constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1, as cairo expects them, and are not premultiplied by alpha.
struct Rgb {
    double r, g, b;
};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it between 0
// and 1.
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Takes 0xRRGGBB. For example 0x8a8d90 has red 0x8a = 138, which becomes 138 / 255 = 0.541.
Rgb Hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }
void Set(cairo_t* c, Rgb k, double a = 1.0) { cairo_set_source_rgba(c, k.r, k.g, k.b, a); }
void Stop(cairo_pattern_t* p, double at, Rgb k, double a = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, at, k.r, k.g, k.b, a);
}

// Same generator the editor uses for its textures, so grain looks alike everywhere.
struct Lcg {
    // The whole state of the generator: the same starting value gives the same sequence, which
    // makes the grain repeatable from build to build.
    uint32_t s;
    // Unsigned arithmetic wraps at 32 bits, which serves as the modulus of the generator.
    uint32_t Next() { return s = s * 1664525u + 1013904223u; }
    // Uses bits 8 to 23, because the lowest bits of such a generator repeat after short periods.
    // Dividing by 65535 makes both 0 and 1 reachable.
    double Unit() { return ((Next() >> 8) & 0xFFFF) / 65535.0; }
};

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

bool WritePng(cairo_surface_t* s, const std::string& path) {
    return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Expects an opaque surface with 32-bit pixels: the top byte is ignored, so partly transparent
// pixels would come out as their premultiplied, darker colours.
bool WriteJpeg(cairo_surface_t* s, const std::string& path, int quality) {
    // Pending drawing must land in the pixel memory before that memory is read directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler ends the process on a fatal libjpeg error, so a false return stands for
    // a failed open or close.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    // The input colour space must be set before jpeg_set_defaults, which derives its other
    // settings from it.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are found by stride in bytes, not by width, because cairo may pad them.
        const auto* src =
            reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(cinfo.next_scanline) * stride);
        for (int x = 0; x < w; ++x) {
            // Cairo stores a pixel as one native-endian 32-bit number with red in bits 16 to 23.
            // Shifting gives the right channel on either byte order, where reading single bytes
            // would not.
            row[x * 3] = (src[x] >> 16) & 255;
            row[x * 3 + 1] = (src[x] >> 8) & 255;
            row[x * 3 + 2] = src[x] & 255;
        }
        JSAMPROW r = row.data();
        // This call advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// Adds a circle to the current path without painting it. The new sub-path keeps cairo from joining
// an earlier current point to the start of the arc with a line.
void Circle(cairo_t* c, double x, double y, double r) {
    cairo_new_sub_path(c);
    cairo_arc(c, x, y, r, 0, 2 * kPi);
}

// Four quarter arcs, clockwise from the upper right. Cairo joins each arc to the next with a
// straight side, and closing the path supplies the top one. The radius should not exceed half the
// shorter side, or the arcs would overlap.
void RoundRect(cairo_t* c, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(c);
    cairo_arc(c, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(c, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(c, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(c, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(c);
}

// ---------------------------------------------------------------------------------------------
// Knobs. Every knob body has radius 46 in its 120-pixel frame; light comes from the upper left
// and stays put while the knob turns.

enum class Cap { None, Flat, Dome, Ring };
// Skirt and Tab marks are drawn on the body before the cap goes on top; Line and Dot are drawn
// over the cap, or over the body when there is none.
enum class Pointer { Line, Dot, Tab, Skirt };

// One row of the table in main. Lengths are pixels in a 120-pixel frame, measured from the knob's
// centre.
struct KnobSpec {
    // Also the file name, without directory or extension, so two specs with the same name would
    // overwrite each other's picture.
    const char* name;
    Rgb body;    // skirt or body colour
    int flutes;  // ridges around the body, 0 smooth
    Cap cap;
    Rgb capColour;
    // Matters without a cap as well, because pointers start from it: a bare skirt knob with 10
    // here and a body of 46 gets its mark from 12 to 43.5.
    double capRadius;
    Pointer pointer;
    Rgb pointerColour;
    // The table uses 40, 42 and 46. Half a frame is 60, and the shadow and a Tab pointer reach
    // beyond this radius, so there is little room for larger values.
    double bodyRadius;
};

// Soft shadow around the origin, which the caller has moved to the knob's centre. It is shifted
// right and down, away from the light, and fades from 0.7 r to 1.22 r; the body then hides most of
// its dark core.
void KnobShadow(cairo_t* c, double r) {
    cairo_pattern_t* p = cairo_pattern_create_radial(3, 5, r * 0.7, 3, 5, r * 1.22);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(c, p);
    Circle(c, 3, 5, r * 1.22);
    cairo_fill(c);
    cairo_pattern_destroy(p);
}

// Disc lit from the upper left. The gradient spans the corners of the bounding square, while the
// disc covers only about 0.15 to 0.85 of it, so the full lift and drop tones are never reached on
// the face.
void ShadedDisc(cairo_t* c, double r, Rgb base, double lift, double drop) {
    cairo_pattern_t* p = cairo_pattern_create_linear(-r, -r, r, r);
    Stop(p, 0, Mix(base, {1, 1, 1}, lift));
    Stop(p, 0.55, base);
    Stop(p, 1, Mix(base, {0, 0, 0}, drop));
    cairo_set_source(c, p);
    Circle(c, 0, 0, r);
    cairo_fill(c);
    cairo_pattern_destroy(p);
}

// Draws one frame around the origin, back to front. Parts that turn with the knob are drawn inside
// a rotated save and restore pair; shading and highlights are drawn outside it, so the light keeps
// its direction. Moving a step across those pairs would make its light turn with the knob.
void DrawKnob(cairo_t* c, const KnobSpec& k, double angle) {
    const double r = k.bodyRadius;
    KnobShadow(c, r);
    // Body with a rim shade.
    ShadedDisc(c, r, k.body, 0.35, 0.6);
    cairo_set_line_width(c, 1.2);
    cairo_set_source_rgba(c, 0, 0, 0, 0.75);
    Circle(c, 0, 0, r - 0.6);
    cairo_stroke(c);

    cairo_save(c);
    // From here the positive x axis is the pointing direction, so pointers are drawn along y = 0.
    cairo_rotate(c, angle);
    if (k.flutes > 0) {
        for (int i = 0; i < k.flutes; ++i) {
            const double a = 2 * kPi * i / k.flutes;
            // a + angle is the ridge's direction on screen. The cosine peaks where that is -135
            // degrees, which is the upper left because cairo's y axis points down. Adding angle
            // cancels the rotation, so the bright side stays put; the alpha runs from 0.05 to
            // 0.27.
            const double lit = 0.5 + 0.5 * std::cos(a + angle + 0.75 * kPi);  // ridges facing the light
            cairo_set_line_width(c, 1.6);
            cairo_set_source_rgba(c, 1, 1, 1, 0.05 + 0.22 * lit);
            cairo_move_to(c, (r - 7) * std::cos(a), (r - 7) * std::sin(a));
            cairo_line_to(c, (r - 1.5) * std::cos(a), (r - 1.5) * std::sin(a));
            cairo_stroke(c);
            // Half a step on from the ridge: with 36 flutes the ridges are 10 degrees apart and
            // each dark groove lies 5 degrees after its ridge.
            const double b = a + kPi / k.flutes;
            cairo_set_source_rgba(c, 0, 0, 0, 0.35);
            cairo_move_to(c, (r - 7) * std::cos(b), (r - 7) * std::sin(b));
            cairo_line_to(c, (r - 1.5) * std::cos(b), (r - 1.5) * std::sin(b));
            cairo_stroke(c);
        }
    }
    if (k.pointer == Pointer::Skirt || k.pointer == Pointer::Tab) {
        // A pointer on the skirt, reaching the rim.
        if (k.pointer == Pointer::Tab) {
            // A triangle with its tip 7 pixels outside the body. For the body radius of 40 it runs
            // from 30 to 47.
            cairo_move_to(c, r + 7, 0);
            cairo_line_to(c, r - 10, -7);
            cairo_line_to(c, r - 10, 7);
            cairo_close_path(c);
            Set(c, Mix(k.body, {0, 0, 0}, 0.15));
            cairo_fill_preserve(c);
            cairo_set_source_rgba(c, 0, 0, 0, 0.6);
            cairo_set_line_width(c, 1);
            cairo_stroke(c);
        }
        cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(c, 3.2);
        Set(c, k.pointerColour);
        // The mark starts just outside the cap. With a ring the metal reaches capRadius + 4, so
        // the ring, painted later, covers the first pixels of the mark.
        cairo_move_to(c, k.capRadius + 2, 0);
        cairo_line_to(c, r + (k.pointer == Pointer::Tab ? 4 : -2.5), 0);
        cairo_stroke(c);
    }
    cairo_restore(c);

    // Cap.
    const double cr = k.capRadius;
    // Painted as a full disc 4 pixels larger than the cap. The cap covers the middle and leaves a
    // metal band.
    if (k.cap == Cap::Ring) {
        cairo_pattern_t* p = cairo_pattern_create_linear(-cr, -cr, cr, cr);
        Stop(p, 0, {0.95, 0.95, 0.94});
        Stop(p, 0.45, {0.55, 0.56, 0.57});
        Stop(p, 0.7, {0.85, 0.86, 0.86});
        Stop(p, 1, {0.3, 0.3, 0.31});
        cairo_set_source(c, p);
        Circle(c, 0, 0, cr + 4);
        cairo_fill(c);
        cairo_pattern_destroy(p);
    }
    // Ring passes through here too and gets the same flat insert as Flat; only Dome has a radial
    // gradient.
    if (k.cap != Cap::None) {
        cairo_set_source_rgba(c, 0, 0, 0, 0.5);
        // Slightly larger than the cap and shifted down and right, so that a thin dark edge shows
        // where the cap meets what lies below.
        Circle(c, 0.6, 1.2, cr + 0.8);
        cairo_fill(c);
        if (k.cap == Cap::Dome) {
            cairo_pattern_t* p =
                cairo_pattern_create_radial(-cr * 0.35, -cr * 0.4, cr * 0.05, 0, 0, cr * 1.1);
            Stop(p, 0, Mix(k.capColour, {1, 1, 1}, 0.55));
            Stop(p, 0.5, k.capColour);
            Stop(p, 1, Mix(k.capColour, {0, 0, 0}, 0.55));
            cairo_set_source(c, p);
            Circle(c, 0, 0, cr);
            cairo_fill(c);
            cairo_pattern_destroy(p);
        } else {
            ShadedDisc(c, cr, k.capColour, 0.3, 0.35);
            // A flat insert catches a soft sheen across its face.
            cairo_pattern_t* p = cairo_pattern_create_linear(0, -cr, 0, cr);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.18);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.0);
            cairo_set_source(c, p);
            Circle(c, 0, 0, cr);
            cairo_fill(c);
            cairo_pattern_destroy(p);
        }
        cairo_set_line_width(c, 0.8);
        cairo_set_source_rgba(c, 0, 0, 0, 0.55);
        Circle(c, 0, 0, cr);
        cairo_stroke(c);
    }
    cairo_save(c);
    // Rotated a second time because this pointer lies on top of the cap, which had to be drawn
    // unrotated.
    cairo_rotate(c, angle);
    if (k.pointer == Pointer::Line) {
        cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(c, 3.4);
        cairo_set_source_rgba(c, 0, 0, 0, 0.35);
        // A wider dark stroke under the line gives it an engraved edge. Its offset is in the
        // rotated frame, so it turns with the pointer.
        cairo_move_to(c, cr * 0.22 + 0.8, 1.0);
        cairo_line_to(c, (k.cap == Cap::None ? r : cr) - 3 + 0.8, 1.0);
        cairo_stroke(c);
        Set(c, k.pointerColour);
        cairo_set_line_width(c, 3.0);
        cairo_move_to(c, cr * 0.22, 0);
        // Without a cap the line runs out to the body's rim instead: radius 42 with capRadius 0
        // gives 0 to 38.5, while a cap of 27 gives 5.94 to 23.5.
        cairo_line_to(c, (k.cap == Cap::None ? r : cr) - 3.5, 0);
        cairo_stroke(c);
    } else if (k.pointer == Pointer::Dot) {
        Set(c, k.pointerColour);
        Circle(c, (k.cap == Cap::None ? r : cr) - 8, 0, 3.6);
        cairo_fill(c);
    }
    cairo_restore(c);
    // Specular highlight, fixed to the light.
    cairo_pattern_t* s = cairo_pattern_create_radial(-r * 0.38, -r * 0.42, 0, -r * 0.38, -r * 0.42, r * 0.75);
    cairo_pattern_add_color_stop_rgba(s, 0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(s, 1, 1, 1, 1, 0);
    cairo_set_source(c, s);
    Circle(c, 0, 0, r);
    cairo_fill(c);
    cairo_pattern_destroy(s);
}

// Renders 37 frames below each other into a 120 x 4440 strip. Cairo reports a failed surface
// through its status, so a failed creation also ends as false from WritePng.
bool KnobStrip(const KnobSpec& k, const std::string& dir) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120 * 37);
    cairo_t* c = cairo_create(s);
    for (int f = 0; f < 37; ++f) {
        // Save and restore undo the translation, which would otherwise add up from frame to frame.
        cairo_save(c);
        cairo_translate(c, 60, 60 + 120.0 * f);
        // Frame f is travel position f/36: screen angle 270 t - 225 degrees.
        const double angle = (270.0 * f / 36.0 - 225.0) * kPi / 180.0;
        DrawKnob(c, k, angle);
        cairo_restore(c);
    }
    cairo_destroy(c);
    const bool ok = WritePng(s, dir + "/" + k.name + ".png");
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Toggles: frames of 96 x 64, drawn from above with the lever leaning left (off) or right (on).

void HexNut(cairo_t* c, double cx, double cy, double r) {
    cairo_set_source_rgba(c, 0, 0, 0, 0.45);
    Circle(c, cx + 1.5, cy + 2.5, r + 2);
    cairo_fill(c);
    cairo_new_path(c);
    for (int i = 0; i < 6; ++i) {
        // Corners at 30, 90, 150 degrees and so on put a point at the top and bottom and upright
        // flats at the sides.
        const double a = kPi / 6 + i * kPi / 3;
        cairo_line_to(c, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(c);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    Stop(p, 0, {0.92, 0.92, 0.9});
    Stop(p, 0.5, {0.58, 0.58, 0.57});
    Stop(p, 1, {0.28, 0.28, 0.27});
    cairo_set_source(c, p);
    // Keeps the path so that the outline below can stroke the same hexagon.
    cairo_fill_preserve(c);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(c, 0, 0, 0, 0.6);
    cairo_set_line_width(c, 1);
    cairo_stroke(c);
    cairo_set_source_rgba(c, 0.1, 0.1, 0.1, 1);
    Circle(c, cx, cy, r * 0.45);
    cairo_fill(c);
}

// dir is -1 for left and 1 for right. From a pivot at 48 the tip lands at 18 or 78, which leaves
// room for the rounded end inside a 96-pixel frame.
void Lever(cairo_t* c, double cx, double cy, double dir, bool bat) {
    const double len = 30, tip = cx + dir * len;
    // Shadow on the panel.
    cairo_set_source_rgba(c, 0, 0, 0, 0.35);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(c, bat ? 9 : 6);
    cairo_move_to(c, cx + 3, cy + 6);
    // The shadow lies 8 pixels below the lever's axis at the tip but 6 at the pivot, so the lever
    // seems to rise from the panel.
    cairo_line_to(c, tip + 3, cy + 8);
    cairo_stroke(c);
    // Shaft, narrowing towards the pivot.
    cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy - 4, cx, cy + 4);
    Stop(p, 0, {0.97, 0.97, 0.96});
    Stop(p, 0.45, {0.62, 0.62, 0.62});
    Stop(p, 1, {0.3, 0.3, 0.3});
    cairo_set_source(c, p);
    cairo_move_to(c, cx, cy - 3);
    cairo_line_to(c, tip, cy - (bat ? 5.5 : 3.2));
    cairo_line_to(c, tip, cy + (bat ? 5.5 : 3.2));
    cairo_line_to(c, cx, cy + 3);
    cairo_close_path(c);
    cairo_fill(c);
    cairo_pattern_destroy(p);
    if (bat) {
        cairo_save(c);
        cairo_translate(c, tip, cy);
        // Stretches the end upright into an ellipse, 6 wide and 8.1 high from its centre. The
        // gradient is set under the same scale and stretches with it.
        cairo_scale(c, 1.0, 1.35);
        cairo_pattern_t* q = cairo_pattern_create_radial(-2, -2.5, 0.5, 0, 0, 7);
        Stop(q, 0, {1, 1, 1});
        Stop(q, 0.6, {0.66, 0.66, 0.66});
        Stop(q, 1, {0.28, 0.28, 0.28});
        cairo_set_source(c, q);
        Circle(c, 0, 0, 6);
        cairo_fill(c);
        cairo_pattern_destroy(q);
        cairo_restore(c);
    } else {
        cairo_pattern_t* q = cairo_pattern_create_radial(tip - 1.8, cy - 2, 0.4, tip, cy, 6);
        Stop(q, 0, {1, 1, 1});
        Stop(q, 0.6, {0.66, 0.66, 0.66});
        Stop(q, 1, {0.25, 0.25, 0.25});
        cairo_set_source(c, q);
        Circle(c, tip, cy, 5.2);
        cairo_fill(c);
        cairo_pattern_destroy(q);
    }
}

// Spans x from 14 to 82, centred on 48 like the nut. The gradient is darkest at the top, which
// makes the slot look sunken.
void SlotPlate(cairo_t* c, double cy) {
    RoundRect(c, 14, cy - 9, 68, 18, 4);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 9, 0, cy + 9);
    Stop(p, 0, {0.04, 0.04, 0.04});
    Stop(p, 1, {0.2, 0.2, 0.19});
    cairo_set_source(c, p);
    cairo_fill_preserve(c);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(c, 1, 1, 1, 0.25);
    cairo_set_line_width(c, 1);
    cairo_stroke(c);
}

// x is the knob's centre. At 26 pixels high it overlaps the 18-pixel slot by 4 on either side, so
// it has to be drawn after SlotPlate.
void SlideKnob(cairo_t* c, double x, double cy) {
    cairo_set_source_rgba(c, 0, 0, 0, 0.5);
    RoundRect(c, x - 11 + 1.5, cy - 13 + 2.5, 22, 26, 3);
    cairo_fill(c);
    RoundRect(c, x - 11, cy - 13, 22, 26, 3);
    cairo_pattern_t* p = cairo_pattern_create_linear(x - 11, 0, x + 11, 0);
    Stop(p, 0, {0.85, 0.85, 0.83});
    Stop(p, 0.5, {0.62, 0.62, 0.6});
    Stop(p, 1, {0.32, 0.32, 0.31});
    cairo_set_source(c, p);
    cairo_fill(c);
    cairo_pattern_destroy(p);
    for (int i = -2; i <= 2; ++i) {
        cairo_set_source_rgba(c, 0, 0, 0, 0.45);
        cairo_rectangle(c, x + i * 3.6 - 0.6, cy - 9, 1.2, 18);
        cairo_fill(c);
        cairo_set_source_rgba(c, 1, 1, 1, 0.35);
        cairo_rectangle(c, x + i * 3.6 + 0.6, cy - 9, 0.8, 18);
        cairo_fill(c);
    }
}

// Writes three two-frame strips, off above on, and one three-frame strip. A failed write does not
// stop the later ones.
bool Toggles(const std::string& dir) {
    bool ok = true;
    for (int style = 0; style < 3; ++style) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 128);
        cairo_t* c = cairo_create(s);
        for (int on = 0; on < 2; ++on) {
            // This dir is the lever's direction and hides the directory parameter until the inner
            // loop ends.
            const double cy = 32 + 64 * on, dir = on ? 1.0 : -1.0;
            if (style == 2) {
                SlotPlate(c, cy);
                SlideKnob(c, on ? 66 : 30, cy);
            } else {
                HexNut(c, 48, cy, 13);
                Lever(c, 48, cy, dir, style == 1);
            }
        }
        cairo_destroy(c);
        static const char* const kNames[3] = {"toggle", "toggle_bat", "toggle_slot"};
        // kNames is indexed by style, so its order must match the branches above. WritePng comes
        // before ok so that it runs even after an earlier failure.
        ok = WritePng(s, dir + "/" + kNames[style] + ".png") && ok;
        cairo_surface_destroy(s);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 192);
    cairo_t* c = cairo_create(s);
    for (int pos = 0; pos < 3; ++pos) {
        const double cy = 32 + 64 * pos;
        SlotPlate(c, cy);
        // Knob centres at 30, 48 and 66; the outer two match the positions of the two-way slide
        // switch.
        SlideKnob(c, 30 + 18 * pos, cy);
    }
    cairo_destroy(c);
    ok = WritePng(s, dir + "/toggle_slot3.png") && ok;
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Console plates: 600 x 1440, three pixels per design unit; a 24-unit nine-slice border inside a margin of
// 3 units at the sides and 6 at top and bottom.

struct PlateSpec {
    const char* name;
    Rgb top, bottom;
    bool brushed;
    // Peak-to-peak strength of the plain noise as a share of full brightness: 0.035 moves a
    // channel by about 4.5 of 255 levels either way.
    double grain;
};

// Adds noise to the finished pixels in place. It writes every pixel back with full alpha, so it
// suits opaque surfaces only. The number and order of draws from the generator shape the pattern,
// so an added or removed draw changes all grain after it.
void Grain(cairo_surface_t* s, uint32_t seed, double amount, bool brushed) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* px = cairo_image_surface_get_data(s);
    Lcg g{seed};
    std::vector<double> streak(static_cast<size_t>(w), 0.0);
    for (int y = 0; y < h; ++y) {
        // Drawn for plain plates too, where it is multiplied by zero, so it still uses up one
        // number per row.
        double rowShift = (g.Unit() - 0.5) * (brushed ? amount * 0.8 : 0.0);
        if (brushed && y % 1 == 0) {
            // Streaks run along x, varying slowly between rows.
            for (int x = 0; x < w; ++x) streak[x] = streak[x] * 0.82 + (g.Unit() - 0.5) * 0.18;
        }
        auto* row = reinterpret_cast<uint32_t*>(px + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // One value serves all three channels, so the grain changes brightness evenly. For a
            // brushed plate with 0.035 the parts reach 0.0175, 0.035 and 0.014, together at most
            // 17 levels. Stepping the index by 7 separates neighbouring entries, and the index
            // moves on by one every third row.
            const double n = (g.Unit() - 0.5) * amount +
                             (brushed ? streak[(x * 7 + y / 3) % w] * amount * 2.0 : 0.0) + rowShift;
            const uint32_t p = row[x];
            int ch[3] = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                         static_cast<int>(p & 255)};
            for (int& v : ch) {
                v += static_cast<int>(std::lround(n * 255.0));
                // Without the clamp a value below 0 or above 255 would spill into the neighbouring
                // channels when packed.
                v = v < 0 ? 0 : v > 255 ? 255 : v;
            }
            row[x] = 0xFF000000u | (static_cast<uint32_t>(ch[0]) << 16) |
                     (static_cast<uint32_t>(ch[1]) << 8) | static_cast<uint32_t>(ch[2]);
        }
    }
    // Tells cairo that the pixels changed behind its back before anything else is drawn.
    cairo_surface_mark_dirty(s);
}

// Paints the gap, the plate and its grain, then the bevel and border line on top, so that those
// lines stay free of noise.
bool ConsolePlate(const PlateSpec& p, uint32_t seed, const std::string& dir) {
    constexpr double U = 3.0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 1440);
    cairo_t* c = cairo_create(s);
    // Margin: the dark gap around the plate.
    cairo_set_source_rgb(c, 0.05, 0.05, 0.05);
    cairo_paint(c);
    // The plate itself.
    const double x0 = 3 * U, y0 = 6 * U, x1 = 197 * U, y1 = 473.5 * U;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    Stop(g, 0, p.top);
    Stop(g, 1, p.bottom);
    cairo_set_source(c, g);
    RoundRect(c, x0, y0, x1 - x0, y1 - y0, 6 * U);
    cairo_fill(c);
    cairo_pattern_destroy(g);
    // The context is finished before Grain edits the pixels directly, and a new one is made for
    // the lines.
    cairo_destroy(c);
    Grain(s, seed, p.grain, p.brushed);
    c = cairo_create(s);
    // The frame: a raised bevel along the edge.
    auto Bevel = [&](double ax, double ay, double bx, double by, double r, bool raised, double width) {
        cairo_set_line_width(c, width);
        cairo_pattern_t* b = cairo_pattern_create_linear(ax, ay, bx, by);
        cairo_pattern_add_color_stop_rgba(b, 0, raised ? 1 : 0, raised ? 1 : 0, raised ? 1 : 0, 0.45);
        cairo_pattern_add_color_stop_rgba(b, 0.5, 0.5, 0.5, 0.5, 0.0);
        cairo_pattern_add_color_stop_rgba(b, 1, raised ? 0 : 1, raised ? 0 : 1, raised ? 0 : 1, 0.5);
        cairo_set_source(c, b);
        RoundRect(c, ax, ay, bx - ax, by - ay, r);
        cairo_stroke(c);
        cairo_pattern_destroy(b);
    };
    // A 4-pixel stroke inset by 2 puts its outer side exactly on the plate's edge, and the radius
    // shrinks by the same 2 to keep the corners concentric.
    Bevel(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 6 * U - 2, true, 4);
    // Fine screen-printed border line close to the edge: the panels put their titles and
    // controls from 10 units in, so nothing of the frame may run through them.
    cairo_set_source_rgba(c, 0, 0, 0, 0.22);
    cairo_set_line_width(c, 1.5);
    // The line lies at 9 + 15 = 24 pixels, which is 8 units from the picture's side and so clear
    // of the 10 units kept for the panels.
    RoundRect(c, x0 + 5 * U, y0 + 5 * U, x1 - x0 - 10 * U, y1 - y0 - 10 * U, 5 * U);
    cairo_stroke(c);
    cairo_destroy(c);
    const bool ok = WriteJpeg(s, dir + "/" + p.name + ".jpg", 88);
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Fader cap, 93 x 188, seen from above: a grey moulded cap with a finger dip and a centre line.
// Its luminance drives the tint (mid-tones up to 215 carry the colour, brighter ones go white).

bool FaderCapMaps(const std::string& dir) {
    constexpr int W = 93, H = 188;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* c = cairo_create(s);
    // A base of 200 keeps the body below the tint limit of 215; the stops below take it from 124
    // at the left through 200 to 100 at the right.
    const double L = 200.0 / 255.0;  // body luminance
    // Body.
    RoundRect(c, 2.5, 2.5, W - 5, H - 5, 9);
    cairo_pattern_t* b = cairo_pattern_create_linear(0, 0, W, 0);
    cairo_pattern_add_color_stop_rgb(b, 0, L * 0.62, L * 0.62, L * 0.62);
    cairo_pattern_add_color_stop_rgb(b, 0.18, L * 1.0, L * 1.0, L * 1.0);
    cairo_pattern_add_color_stop_rgb(b, 0.5, L * 0.92, L * 0.92, L * 0.92);
    cairo_pattern_add_color_stop_rgb(b, 0.85, L * 0.7, L * 0.7, L * 0.7);
    cairo_pattern_add_color_stop_rgb(b, 1, L * 0.5, L * 0.5, L * 0.5);
    cairo_set_source(c, b);
    cairo_fill(c);
    cairo_pattern_destroy(b);
    // Finger dips above and below the centre: darker troughs with a bright lip.
    for (int half = 0; half < 2; ++half) {
        // With H = 188 the dips cover 14 to 86 and 102 to 174, mirrored about the centre at 94.
        const double y = half == 0 ? 14 : H / 2.0 + 8, h = H / 2.0 - 22;
        cairo_pattern_t* d = cairo_pattern_create_linear(0, y, 0, y + h);
        // Flips the gradient: the dark end is at the top of the upper dip and at the bottom of the
        // lower one, and both clear towards the centre. Cairo orders stops by offset, so adding
        // them in reverse is fine.
        const double a = half == 0 ? 0.0 : 1.0;
        cairo_pattern_add_color_stop_rgba(d, a, 0, 0, 0, 0.32);
        cairo_pattern_add_color_stop_rgba(d, 0.5, 0, 0, 0, 0.1);
        cairo_pattern_add_color_stop_rgba(d, 1 - a, 1, 1, 1, 0.0);
        cairo_set_source(c, d);
        RoundRect(c, 9, y, W - 18, h, 6);
        cairo_fill(c);
        for (int i = 0; i < 6; ++i) {
            // Six grooves spread evenly with 8 pixels kept free at each end: in the upper dip they
            // start at 22, 33.2 and so on to 78.
            const double gy = y + 8 + i * (h - 16) / 5.0;
            cairo_set_source_rgba(c, 0, 0, 0, 0.28);
            cairo_rectangle(c, 12, gy, W - 24, 1.6);
            cairo_fill(c);
            cairo_set_source_rgba(c, 1, 1, 1, 0.42);
            cairo_rectangle(c, 12, gy + 1.6, W - 24, 1.2);
            cairo_fill(c);
        }
    }
    // Top edge highlight (above the tint threshold, so it goes towards white).
    cairo_set_source_rgba(c, 1, 1, 1, 0.75);
    cairo_set_line_width(c, 2);
    cairo_move_to(c, 12, 4.5);
    cairo_line_to(c, W - 12, 4.5);
    cairo_stroke(c);
    // Centre line groove.
    cairo_set_source_rgba(c, 0, 0, 0, 0.7);
    // The dark bar covers 91.5 to 94.5 and the light one follows directly below it, down to 96.
    cairo_rectangle(c, 6, H / 2.0 - 2.5, W - 12, 3);
    cairo_fill(c);
    cairo_set_source_rgba(c, 1, 1, 1, 0.9);
    cairo_rectangle(c, 6, H / 2.0 + 0.5, W - 12, 1.5);
    cairo_fill(c);
    // Outline.
    cairo_set_source_rgba(c, 0, 0, 0, 0.85);
    cairo_set_line_width(c, 1.5);
    RoundRect(c, 2.5, 2.5, W - 5, H - 5, 9);
    cairo_stroke(c);
    cairo_destroy(c);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    std::vector<unsigned char> lum(W * H), alpha(W * H);
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(y) * stride);
        for (int x = 0; x < W; ++x) {
            const uint32_t p = row[x];
            const unsigned a = p >> 24;
            double r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
            // Undoes the premultiplication, so edge pixels keep their true brightness and are not
            // darkened once here and again by the alpha map. A channel of 100 at alpha 128 becomes
            // 199. Fully clear pixels skip the division by zero and stay 0.
            if (a > 0) {  // premultiplied
                r = r * 255.0 / a;
                g = g * 255.0 / a;
                bl = bl * 255.0 / a;
            }
            const double l = 0.299 * r + 0.587 * g + 0.114 * bl;
            // Adding 0.5 rounds to nearest, as the cast cuts off the fraction; the limit keeps the
            // result within a byte.
            lum[y * W + x] = static_cast<unsigned char>(l > 255 ? 255 : l + 0.5);
            alpha[y * W + x] = static_cast<unsigned char>(a);
        }
    }
    cairo_surface_destroy(s);
    // The alpha map is written only if the luminance map succeeded.
    return WriteFile(dir + "/fadercap_lum.bin", lum.data(), lum.size()) &&
           WriteFile(dir + "/fadercap_alpha.bin", alpha.data(), alpha.size());
}

}  // namespace

// Returns 2 for wrong usage, 1 if some picture failed and 0 otherwise. The output directory must
// already exist, since opening a file does not create it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Rgb white{0.95, 0.95, 0.93}, black{0.08, 0.08, 0.09}, knurl{0.13, 0.13, 0.14};
    const Rgb grey = Hex(0x8a8d90), red = Hex(0xc0302a), blue = Hex(0x2f5fa8), green = Hex(0x2f8a46);
    // Fields follow the order of KnobSpec. Where the cap is None its colour is not read, but its
    // radius still places the pointer.
    const KnobSpec knobs[] = {
        {"cs_knob_ss_input", Hex(0x3a3c40), 36, Cap::Flat, Hex(0x6a6d72), 30, Pointer::Line, white, 46},
        {"cs_knob_ss_red", knurl, 36, Cap::Flat, red, 27, Pointer::Line, white, 46},
        {"cs_knob_ss_green", knurl, 36, Cap::Flat, green, 27, Pointer::Line, white, 46},
        {"cs_knob_ss_blue", knurl, 36, Cap::Flat, blue, 27, Pointer::Line, white, 46},
        {"cs_knob_ss_black", knurl, 36, Cap::Flat, Hex(0x1c1d20), 27, Pointer::Line, white, 46},
        {"cs_knob_cl_red", grey, 0, Cap::Dome, Hex(0xb3261e), 22, Pointer::Skirt, white, 46},
        {"cs_knob_cl_blue", grey, 0, Cap::Dome, Hex(0x28509a), 22, Pointer::Skirt, white, 46},
        {"cs_knob_cl_grey", grey, 0, Cap::Dome, Hex(0x6f7275), 22, Pointer::Skirt, white, 46},
        {"cs_knob_cl_grey_ring", grey, 0, Cap::Ring, Hex(0x6f7275), 20, Pointer::Skirt, white, 46},
        {"cs_knob_am_red", Hex(0xa8231c), 24, Cap::None, red, 0, Pointer::Line, white, 42},
        {"cs_knob_am_blue", Hex(0x244f92), 24, Cap::None, blue, 0, Pointer::Line, white, 42},
        {"cs_knob_st_black", black, 48, Cap::Flat, Hex(0xb8bbbe), 24, Pointer::Line, black, 46},
        {"cs_knob_cl_grey_ptr", grey, 0, Cap::Dome, Hex(0x6f7275), 20, Pointer::Tab, white, 40},
        {"cs_knob_am_grey", Hex(0x7d8084), 24, Cap::None, grey, 0, Pointer::Line, black, 42},
        {"cs_knob_am_black", black, 24, Cap::None, black, 0, Pointer::Line, white, 42},
        {"cs_knob_ss_lightblue", knurl, 36, Cap::Flat, Hex(0x6aa6d8), 27, Pointer::Line, white, 46},
        {"cs_knob_am_brown", Hex(0x5a3a24), 24, Cap::None, Hex(0x5a3a24), 0, Pointer::Line, white, 42},
        {"cs_knob_cl_bare", grey, 0, Cap::None, grey, 10, Pointer::Skirt, white, 46},
        {"cs_knob_am_white", Hex(0xe4e2dc), 24, Cap::None, white, 0, Pointer::Line, black, 42},
        {"cs_knob_am_round", Hex(0x202124), 0, Cap::Dome, Hex(0x303134), 34, Pointer::Dot, white, 42},
        {"cs_knob_cl_bare_blue", Hex(0x3a5f95), 0, Cap::None, blue, 10, Pointer::Skirt, white, 46},
    };
    bool ok = true;
    // The call stands before ok, so one failure does not skip the remaining pictures.
    for (const KnobSpec& k : knobs) ok = KnobStrip(k, dir) && ok;
    ok = Toggles(dir) && ok;
    const PlateSpec plates[] = {
        {"cs_plate_ss", Hex(0xd8d8d4), Hex(0xa4a4a0), true, 0.035},
        {"cs_plate_cl", Hex(0x96acc4), Hex(0x54687e), false, 0.03},
        {"cs_plate_am", Hex(0x3e3e3e), Hex(0x181818), true, 0.03},
        {"cs_plate_st", Hex(0xd6ded6), Hex(0xbec8c0), false, 0.025},
    };
    uint32_t seed = 4242;
    // Each plate gets its own seed, 4242 to 4245 in table order. Inserting or moving an entry
    // therefore changes the grain of the plates after it.
    for (const PlateSpec& p : plates) ok = ConsolePlate(p, seed++, dir) && ok;
    ok = FaderCapMaps(dir) && ok;
    if (!ok) std::fprintf(stderr, "zv_picgen: could not write every picture to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
