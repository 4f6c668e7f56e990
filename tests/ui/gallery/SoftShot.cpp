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
#include "tests/ui/ShapesScene.h"
#include "tests/ui/gallery/CairoShot.h"
#include "ui/Look.h"
#include "ui/SoftCanvas.h"
#include "ui/Text.h"

using chstrip::ui::Editor;
using chstrip::ui::test::DrawShapes;
using chstrip::ui::test::FakeHost;
using chstrip::ui::test::ShapeImages;

namespace {

using Draw = std::function<void(NVGcontext*)>;

// The scene's editor: its strip's spectrum, histories and meters filled with steady values.
struct EditorScene {
    // Has to stay above ed, which takes its address: members are built in this order and destroyed
    // in reverse, so the host is there for the editor's whole life.
    FakeHost host;
    Editor ed{&host};
    EditorScene(const char* look, const char* view, bool large) {
        host.values()["ui.zoom"] = "1";
        host.values()["ui.look"] = look;
        host.values()["ui.view"] = view;
        host.params()[chstrip::p::ExpertMode] = 1.0f;
        // The settings above are in place before the first Layout. The large view needs a second
        // one after popped is set, and the scene data is filled in only when the layout is final.
        ed.Layout();
        if (large) {
            ed.popped = chstrip::kModEq;
            ed.Layout();
        }
        // A fixed seed gives each editor scene the same starting point from run to run.
        unsigned seed = 777;
        chstrip::ui::test::FillGraphScene(ed, seed);
    }
    int Width() const { return (int)ed.width; }
    int Height() const { return (int)(ed.contentHeight + 100); }
};

// The two draw functions are separate because NanoVG image handles belong to one context, so the
// kit and shapes pages need one image set per renderer.
struct Scene {
    std::string name;
    int w, h;
    Draw gl, soft;
};

// Returns how many pixels have at least one colour channel off by more than tolerance, and sets
// mean to the average difference over all channels. With tolerance 24, (100, 100, 100) against
// (100, 130, 100) counts as one bad pixel and adds 30 to the sum. Both surfaces and the soft
// buffer must be at least w by h.
long Mismatch(cairo_surface_t* shot, const std::vector<uint8_t>& soft, int w, int h, int tolerance,
              cairo_surface_t* diff, double& mean) {
    // Cairo wants a flush before its pixels are read directly, and mark_dirty after they are
    // written directly.
    cairo_surface_flush(shot);
    const unsigned char* px = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    unsigned char* dp = cairo_image_surface_get_data(diff);
    const int ds = cairo_image_surface_get_stride(diff);
    long bad = 0;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The stride is in bytes and may be more than w * 4, so the row is found first and
            // only then read as 32-bit pixels. Red sits in bits 16 to 23; the top byte is ignored.
            const uint32_t g = reinterpret_cast<const uint32_t*>(px + y * stride)[x];
            // The soft picture is tightly packed, four bytes per pixel with red first.
            const uint8_t* s = &soft[((size_t)y * (size_t)w + (size_t)x) * 4];
            const int gc[3] = {(int)((g >> 16) & 255), (int)((g >> 8) & 255), (int)(g & 255)};
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(gc[c] - (int)s[c]);
                sum += d;
                worst = std::max(worst, d);
            }
            bad += worst > tolerance;
            // Red marks a pixel over the tolerance and blue a difference from 3 up to it. The rest
            // show the GL picture at a quarter of its brightness: the shift divides all three
            // channels at once, and the mask removes the bits that slid in from the neighbouring
            // channel, so 200 becomes 50.
            reinterpret_cast<uint32_t*>(dp + y * ds)[x] = worst > tolerance ? 0xFFFF2020u
                                                          : worst > 2       ? 0xFF2080FFu
                                                                      : (0xFF000000u | ((g >> 2) & 0x3F3F3F));
        }
    cairo_surface_mark_dirty(diff);
    mean = sum / (3.0 * (double)w * (double)h);
    return bad;
}

// Repacks red-first bytes into Cairo's 32-bit pixels, dropping the fourth byte, so that the
// picture can be written as a PNG. The caller destroys the surface.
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
    // Empty until main sets the first scene, so a repaint before that draws nothing but still
    // counts as a frame.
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

    // Declared before the scenes, whose lambdas hold references to them.
    chstrip::ui::vintage::Images glKit, softKit;
    ShapeImages glShapes, softShapes;
    // One editor draws a scene with both renderers (its images follow the context).
    std::vector<std::unique_ptr<EditorScene>> editors;
    auto editorScene = [&](const char* name, const char* look, const char* view, bool large) {
        editors.push_back(std::make_unique<EditorScene>(look, view, large));
        // The lambda keeps this raw pointer. It stays valid when the vector grows, because only
        // the unique_ptr moves and not the EditorScene.
        EditorScene* e = editors.back().get();
        const Draw draw = [e](NVGcontext* vg) { e->ed.DrawUnzoomed(vg); };
        // Width and Height can be read here because the EditorScene constructor has already run
        // Layout.
        return Scene{name, e->Width(), e->Height(), draw, draw};
    };
    std::vector<Scene> scenes;
    scenes.push_back({"kit", zvtest::kGalleryWidth, zvtest::kGalleryHeight,
                      [&](NVGcontext* vg) { zvtest::DrawKitGallery(vg, glKit); },
                      [&](NVGcontext* vg) { zvtest::DrawKitGallery(vg, softKit); }});
    scenes.push_back({"shapes", chstrip::ui::test::kShapesWidth, chstrip::ui::test::kShapesHeight,
                      [&](NVGcontext* vg) { DrawShapes(vg, glShapes); },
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
        // One window and widget serve all scenes, so the new draw function is set before the
        // resize and repaint that will use it.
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
        // An unsettled window and a failed grab both end as nullptr. The scene then fails, but the
        // remaining ones still run.
        cairo_surface_t* shot = settled ? zvshot::Grab(win.getNativeWindowHandle(), 0, 0, s.w, s.h) : nullptr;
        if (shot == nullptr) {
            std::fprintf(stderr, "soft_shot: the window never showed %s\n", s.name.c_str());
            ok = false;
            continue;
        }
        // Each scene gets a fresh canvas and context. The canvas is declared first because the
        // context draws into it through the params.
        chstrip::ui::SoftCanvas canvas;
        canvas.Resize(s.w, s.h);
        NVGparams params = canvas.Params();
        NVGcontext* vg = nvgCreateInternal(&params, nullptr);
        chstrip::ui::RegisterFonts(vg);
        nvgBeginFrame(vg, (float)s.w, (float)s.h, 1.0f);
        s.soft(vg);
        // NanoVG queues its drawing and hands it to the renderer at the end of the frame, so the
        // pixels are complete only after this call.
        nvgEndFrame(vg);
        std::vector<uint8_t> soft(canvas.Pixels(), canvas.Pixels() + (size_t)s.w * (size_t)s.h * 4);
        // Image handles made in this context end with it, which is why softKit and softShapes are
        // each used by a single scene.
        nvgDeleteInternal(vg);

        cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.w, s.h);
        double mean = 0;
        const long bad = Mismatch(shot, soft, s.w, s.h, 24, diff, mean);
        // On the kit page of 1280 by 940, 1203200 pixels, the limit of 0.0005 lets 601 bad pixels
        // through and stops 602. The mean limit catches a small shift spread over the whole
        // picture, which the count would miss.
        const double share = (double)bad / ((double)s.w * (double)s.h);
        // Within the golden pictures' tolerance, far fewer pixels than they allow.
        const bool pass = share <= 0.0005 && mean < 0.25;
        std::printf("%-14s %4dx%-4d pixels off by more than 24: %6ld (%.4f %%), mean difference %.3f  %s\n",
                    s.name.c_str(), s.w, s.h, bad, 100.0 * share, mean, pass ? "ok" : "TOO FAR");
        // The three pictures are written whether or not the scene passed, so good runs can be
        // looked at too.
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
