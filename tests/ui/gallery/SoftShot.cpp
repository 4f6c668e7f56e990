// The software renderer against the GL one: each scene is drawn by the framework's NanoVG GL
// renderer in a real DGL window under a virtual X server (Mesa's software GL) and by the editor's
// software canvas, and the two pictures are compared pixel by pixel. Scenes: the drawing kit's
// page, the strip view in both looks, the graph view with spectra, histories and the large view,
// and a page of shapes that reach the renderer's corners (holes and self-crossing outlines,
// hair-thin and wide strokes, rotated scissors and paints, repeated, nearest and shrunk images,
// small text, other composite operations). Writes both pictures and a diff picture of each scene
// to the screenshot folder.
//
//   soft_shot <screenshot folder>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"

#include "KitGallery.h"
#include "resources/Fonts.h"
#include "tests/ui/FakeHost.h"
#include "tests/ui/GraphScene.h"
#include "tests/ui/gallery/CairoShot.h"
#include "ui/Look.h"
#include "ui/SoftCanvas.h"
#include "ui/Text.h"

using chstrip::ui::Editor;
using chstrip::ui::test::FakeHost;

namespace {

using Draw = std::function<void(NVGcontext*)>;

// A picture for the shapes page: a checker with a soft alpha ramp, made once per context.
struct ShapeImages {
    NVGcontext* context = nullptr;
    int checker = 0, mipmapped = 0, nearest = 0, premultiplied = 0;
    void Load(NVGcontext* vg) {
        if (context == vg) return;
        context = vg;
        std::vector<unsigned char> px(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                unsigned char* p = &px[(size_t)(y * 64 + x) * 4];
                const bool on = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = on ? 230 : (unsigned char)(x * 4);
                p[1] = on ? 120 : (unsigned char)(y * 4);
                p[2] = on ? 40 : 200;
                p[3] = (unsigned char)(128 + x * 2);
            }
        checker = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, px.data());
        mipmapped = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_GENERATE_MIPMAPS, px.data());
        nearest = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_NEAREST | NVG_IMAGE_REPEATX, px.data());
        for (size_t i = 0; i < px.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                px[i + (size_t)c] = (unsigned char)(px[i + (size_t)c] * px[i + 3] / 255);
        premultiplied = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_FLIPY, px.data());
    }
};

void Star(NVGcontext* vg, float cx, float cy, float r, int points, int step) {
    nvgBeginPath(vg);
    for (int i = 0; i < points; ++i) {
        const float a = 6.2831853f * (float)(i * step) / (float)points - 1.5707963f;
        if (i == 0)
            nvgMoveTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            nvgLineTo(vg, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    nvgClosePath(vg);
}

void DrawShapes(NVGcontext* vg, ShapeImages& im) {
    im.Load(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 900, 700);
    nvgFillColor(vg, nvgRGB(24, 26, 30));
    nvgFill(vg);
    // Self-crossing outlines and a hole.
    Star(vg, 90, 90, 70, 5, 2);
    nvgFillColor(vg, nvgRGBA(240, 180, 60, 220));
    nvgFill(vg);
    Star(vg, 240, 90, 70, 7, 3);
    nvgFillPaint(vg,
                 nvgLinearGradient(vg, 170, 20, 310, 160, nvgRGB(40, 200, 230), nvgRGBA(200, 40, 120, 160)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 330, 20, 160, 140, 18);
    nvgCircle(vg, 410, 90, 40);
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillPaint(vg, nvgBoxGradient(vg, 330, 20, 160, 140, 18, 30, nvgRGB(90, 200, 120), nvgRGB(20, 40, 90)));
    nvgFill(vg);
    // A noisy trace filled to the bottom and stroked in bands, as the analyzer draws.
    nvgBeginPath(vg);
    nvgMoveTo(vg, 520, 160);
    unsigned seed = 12345;
    for (int i = 0; i <= 120; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float y = 90.0f + 50.0f * std::sin((float)i * 0.13f) + (float)((seed >> 16) % 30) - 15.0f;
        nvgLineTo(vg, 520.0f + 3.0f * (float)i, y);
    }
    nvgLineTo(vg, 880, 160);
    nvgClosePath(vg);
    nvgFillPaint(vg,
                 nvgLinearGradient(vg, 0, 30, 0, 160, nvgRGBA(255, 136, 44, 200), nvgRGBA(0, 200, 220, 40)));
    nvgFill(vg);
    // Strokes: hair-thin at sub-pixel places, wide with every join and cap.
    for (int i = 0; i < 8; ++i) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 20.0f + (float)i * 0.37f, 190.0f + (float)i * 9.3f);
        nvgBezierTo(vg, 120, 170, 160, 270, 280.0f, 200.0f + (float)i * 7.1f);
        nvgStrokeColor(vg, nvgRGBA(220, 230, 240, 200));
        nvgStrokeWidth(vg, 0.3f + 0.25f * (float)i);
        nvgStroke(vg);
    }
    const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
    const int caps[3] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
    for (int i = 0; i < 3; ++i) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 320.0f + 90.0f * (float)i, 280);
        nvgLineTo(vg, 350.0f + 90.0f * (float)i, 200);
        nvgLineTo(vg, 380.0f + 90.0f * (float)i, 280);
        nvgLineTo(vg, 395.0f + 90.0f * (float)i, 230);
        nvgLineJoin(vg, joins[i]);
        nvgLineCap(vg, caps[i]);
        nvgStrokeWidth(vg, 11);
        nvgStrokePaint(vg, nvgRadialGradient(vg, 350.0f + 90.0f * (float)i, 240, 5, 50, nvgRGB(250, 250, 120),
                                             nvgRGBA(60, 90, 250, 120)));
        nvgStroke(vg);
    }
    nvgLineJoin(vg, NVG_MITER);
    nvgLineCap(vg, NVG_BUTT);
    // A rotated scissor over a rotated paint.
    nvgSave(vg);
    nvgTranslate(vg, 700, 260);
    nvgRotate(vg, 0.4f);
    nvgScissor(vg, -90, -50, 180, 100);
    nvgBeginPath(vg);
    nvgRect(vg, -150, -80, 300, 160);
    nvgFillPaint(vg, nvgLinearGradient(vg, -150, 0, 150, 0, nvgRGB(255, 60, 60), nvgRGB(60, 60, 255)));
    nvgFill(vg);
    nvgRestore(vg);
    // Images: repeated, shrunk with mipmaps, nearest, premultiplied and flipped, each tinted.
    nvgBeginPath(vg);
    nvgRect(vg, 20, 320, 200, 150);
    nvgFillPaint(vg, nvgImagePattern(vg, 20, 320, 37, 29, 0.3f, im.checker, 0.9f));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 240, 320, 23, 23);
    nvgRect(vg, 270, 320, 11, 11);
    nvgFillPaint(vg, nvgImagePattern(vg, 240, 320, 23, 23, 0, im.mipmapped, 1));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 300, 320, 150, 90);
    nvgFillPaint(vg, nvgImagePattern(vg, 300.4f, 320.3f, 150, 150, 0, im.nearest, 0.7f));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 470, 320, 128, 128, 20);
    nvgFillPaint(vg, nvgImagePattern(vg, 470, 320, 128, 128, 0, im.premultiplied, 1));
    nvgFill(vg);
    // Text, small and large, with letter spacing, under a scissor.
    nvgSave(vg);
    nvgScissor(vg, 620, 330, 260, 140);
    const char* faces[3] = {"Michroma", "Saira", "Rajdhani"};
    float y = 348;
    for (int i = 0; i < 3; ++i) {
        for (float size : {7.5f, 11.0f, 17.0f}) {
            nvgFontFace(vg, faces[i]);
            nvgFontSize(vg, size);
            nvgTextLetterSpacing(vg, (float)i * 0.6f);
            nvgFillColor(vg, nvgRGBA(230, 230, 235, 230));
            nvgText(vg, 624.3f, y, "-12.0 dB HPF 1k2", nullptr);
            y += size * 0.9f;
        }
    }
    nvgRestore(vg);
    // Other composite operations and a global alpha.
    const int ops[4] = {NVG_LIGHTER, NVG_DESTINATION_OVER, NVG_ATOP, NVG_XOR};
    for (int i = 0; i < 4; ++i) {
        nvgBeginPath(vg);
        nvgRect(vg, 20.0f + 110.0f * (float)i, 500, 90, 60);
        nvgFillColor(vg, nvgRGBA(40, 120, 220, 200));
        nvgFill(vg);
        nvgGlobalCompositeOperation(vg, ops[i]);
        nvgGlobalAlpha(vg, 0.7f);
        nvgBeginPath(vg);
        nvgCircle(vg, 80.0f + 110.0f * (float)i, 550, 35);
        nvgFillColor(vg, nvgRGBA(230, 90, 40, 210));
        nvgFill(vg);
        nvgGlobalAlpha(vg, 1);
        nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
    }
    // Small rectangles at every quarter of a pixel, as the meters' segments and highlights.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 6; ++j) {
            nvgBeginPath(vg);
            nvgRect(vg, 480.0f + 9.0f * (float)i + 0.25f * (float)(i % 4),
                    580.0f + 8.0f * (float)j + 0.25f * (float)(j % 4), 0.5f + 0.75f * (float)(i / 4),
                    0.6f + 0.5f * (float)j);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 72 + 30 * j));
            nvgFill(vg);
        }
    // Shapes far outside and of no size.
    nvgBeginPath(vg);
    nvgMoveTo(vg, -1e7f, 650);
    nvgLineTo(vg, 1e7f, 660);
    nvgLineTo(vg, 450, 690);
    nvgClosePath(vg);
    nvgFillColor(vg, nvgRGBA(120, 220, 120, 180));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 600, 600, 0, 40);
    nvgFill(vg);
}

// The scene's editor: its strip's spectrum, histories and meters filled with steady values.
struct EditorScene {
    FakeHost host;
    Editor ed{&host};
    EditorScene(const char* look, const char* view, bool large) {
        host.values()["ui.zoom"] = "1";
        host.values()["ui.look"] = look;
        host.values()["ui.view"] = view;
        host.params()[chstrip::p::ExpertMode] = 1.0f;
        ed.Layout();
        if (large) {
            ed.popped = chstrip::kModEq;
            ed.Layout();
        }
        unsigned seed = 777;
        chstrip::ui::test::FillGraphScene(ed, seed);
    }
    int Width() const { return (int)ed.width; }
    int Height() const { return (int)(ed.contentHeight + 100); }
};

struct Scene {
    std::string name;
    int w, h;
    Draw gl, soft;
};

long Mismatch(cairo_surface_t* shot, const std::vector<uint8_t>& soft, int w, int h, int tolerance,
              cairo_surface_t* diff, double& mean) {
    cairo_surface_flush(shot);
    const unsigned char* px = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    unsigned char* dp = cairo_image_surface_get_data(diff);
    const int ds = cairo_image_surface_get_stride(diff);
    long bad = 0;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t g = reinterpret_cast<const uint32_t*>(px + y * stride)[x];
            const uint8_t* s = &soft[((size_t)y * (size_t)w + (size_t)x) * 4];
            const int gc[3] = {(int)((g >> 16) & 255), (int)((g >> 8) & 255), (int)(g & 255)};
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(gc[c] - (int)s[c]);
                sum += d;
                worst = std::max(worst, d);
            }
            bad += worst > tolerance;
            reinterpret_cast<uint32_t*>(dp + y * ds)[x] = worst > tolerance ? 0xFFFF2020u
                                                          : worst > 2       ? 0xFF2080FFu
                                                                      : (0xFF000000u | ((g >> 2) & 0x3F3F3F));
        }
    cairo_surface_mark_dirty(diff);
    mean = sum / (3.0 * (double)w * (double)h);
    return bad;
}

cairo_surface_t* ToSurface(const std::vector<uint8_t>& soft, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &soft[((size_t)y * (size_t)w + (size_t)x) * 4];
            reinterpret_cast<uint32_t*>(px + y * stride)[x] =
                0xFF000000u | ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
        }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

START_NAMESPACE_DGL

class SceneWidget : public NanoTopLevelWidget {
  public:
    explicit SceneWidget(Window& w) : NanoTopLevelWidget(w) {
        createFontFromMemory("Michroma", chstrip::fonts::michroma, chstrip::fonts::michromaSize, false);
        createFontFromMemory("Saira", chstrip::fonts::saira, chstrip::fonts::sairaSize, false);
        createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, chstrip::fonts::rajdhaniSize, false);
    }
    Draw draw;
    int frames = 0;

  protected:
    void onNanoDisplay() override {
        if (draw) draw(getContext());
        ++frames;
    }
};

END_NAMESPACE_DGL

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s screenshot-folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "soft_shot: no X display\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    chstrip::ui::vintage::Images glKit, softKit;
    ShapeImages glShapes, softShapes;
    // One editor draws a scene with both renderers (its images follow the context).
    std::vector<std::unique_ptr<EditorScene>> editors;
    auto editorScene = [&](const char* name, const char* look, const char* view, bool large) {
        editors.push_back(std::make_unique<EditorScene>(look, view, large));
        EditorScene* e = editors.back().get();
        const Draw draw = [e](NVGcontext* vg) { e->ed.DrawUnzoomed(vg); };
        return Scene{name, e->Width(), e->Height(), draw, draw};
    };
    std::vector<Scene> scenes;
    scenes.push_back({"kit", zvtest::kGalleryWidth, zvtest::kGalleryHeight,
                      [&](NVGcontext* vg) { zvtest::DrawKitGallery(vg, glKit); },
                      [&](NVGcontext* vg) { zvtest::DrawKitGallery(vg, softKit); }});
    scenes.push_back({"shapes", 900, 700, [&](NVGcontext* vg) { DrawShapes(vg, glShapes); },
                      [&](NVGcontext* vg) { DrawShapes(vg, softShapes); }});
    scenes.push_back(editorScene("strip_modern", "modern", "strip", false));
    scenes.push_back(editorScene("strip_vintage", "vintage", "strip", false));
    scenes.push_back(editorScene("graph_modern", "modern", "graph", false));
    scenes.push_back(editorScene("graph_vintage", "vintage", "graph", false));
    scenes.push_back(editorScene("graph_large", "modern", "graph", true));

    bool ok = true;
    DGL::Application app(true);
    DGL::Window win(app);
    win.setTitle("Soft shot");
    DGL::SceneWidget* widget;
    {
        const DGL::Window::ScopedGraphicsContext sgc(win);
        widget = new DGL::SceneWidget(win);
    }
    win.show();
    for (const Scene& s : scenes) {
        widget->draw = s.gl;
        win.setSize((uint)s.w, (uint)s.h);
        win.repaint();
        const bool settled = zvshot::Settle(
            win.getNativeWindowHandle(), s.w, s.h,
            [&] {
                win.repaint();
                app.idle();
                usleep(10000);
            },
            [&] { return widget->frames; });
        cairo_surface_t* shot = settled ? zvshot::Grab(win.getNativeWindowHandle(), 0, 0, s.w, s.h) : nullptr;
        if (shot == nullptr) {
            std::fprintf(stderr, "soft_shot: the window never showed %s\n", s.name.c_str());
            ok = false;
            continue;
        }
        chstrip::ui::SoftCanvas canvas;
        canvas.Resize(s.w, s.h);
        NVGparams params = canvas.Params();
        NVGcontext* vg = nvgCreateInternal(&params, nullptr);
        chstrip::ui::RegisterFonts(vg);
        nvgBeginFrame(vg, (float)s.w, (float)s.h, 1.0f);
        s.soft(vg);
        nvgEndFrame(vg);
        std::vector<uint8_t> soft(canvas.Pixels(), canvas.Pixels() + (size_t)s.w * (size_t)s.h * 4);
        nvgDeleteInternal(vg);

        cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.w, s.h);
        double mean = 0;
        const long bad = Mismatch(shot, soft, s.w, s.h, 24, diff, mean);
        const double share = (double)bad / ((double)s.w * (double)s.h);
        // Within the golden pictures' tolerance, far fewer pixels than they allow.
        const bool pass = share <= 0.0005 && mean < 0.25;
        std::printf("%-14s %4dx%-4d pixels off by more than 24: %6ld (%.4f %%), mean difference %.3f  %s\n",
                    s.name.c_str(), s.w, s.h, bad, 100.0 * share, mean, pass ? "ok" : "TOO FAR");
        cairo_surface_write_to_png(shot, (folder + "/soft_" + s.name + "_gl.png").c_str());
        cairo_surface_t* mine = ToSurface(soft, s.w, s.h);
        cairo_surface_write_to_png(mine, (folder + "/soft_" + s.name + "_soft.png").c_str());
        cairo_surface_write_to_png(diff, (folder + "/soft_" + s.name + "_diff.png").c_str());
        cairo_surface_destroy(mine);
        cairo_surface_destroy(diff);
        cairo_surface_destroy(shot);
        ok = ok && pass;
    }
    {
        const DGL::Window::ScopedGraphicsContext sgc(win);
        delete widget;
    }
    win.close();
    return ok ? 0 : 1;
}
