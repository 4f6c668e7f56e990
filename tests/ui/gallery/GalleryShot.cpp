// The kit's gallery page in a real DGL window under a virtual X server: a screenshot compared with
// the committed golden picture. Writes the screenshot (and on a mismatch a diff picture) to the
// screenshot folder. ZV_UPDATE_GOLDEN=1 rewrites the golden picture instead.
//
//   kit_gallery_shot <golden.png> <screenshot folder>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"

#include "KitGallery.h"
#include "resources/Fonts.h"

START_NAMESPACE_DGL

class GalleryWidget : public NanoTopLevelWidget {
  public:
    explicit GalleryWidget(Window& w) : NanoTopLevelWidget(w) {
        createFontFromMemory("Michroma", chstrip::fonts::michroma, chstrip::fonts::michromaSize, false);
        createFontFromMemory("Saira", chstrip::fonts::saira, chstrip::fonts::sairaSize, false);
        createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, chstrip::fonts::rajdhaniSize, false);
    }
    int frames = 0;

  protected:
    void onNanoDisplay() override {
        zvtest::DrawKitGallery(getContext(), images);
        ++frames;
    }

  private:
    chstrip::ui::vintage::Images images;
};

END_NAMESPACE_DGL

namespace {

cairo_surface_t* Grab(unsigned long window, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    XImage* img = XGetImage(d, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    cairo_surface_t* s = nullptr;
    if (img != nullptr) {
        s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* px = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(px + y * stride)[x] =
                    0xFF000000u | (XGetPixel(img, x, y) & 0xFFFFFFu);
        cairo_surface_mark_dirty(s);
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return s;
}

// Pixels whose largest channel difference exceeds the tolerance; writes the diff picture.
long Compare(cairo_surface_t* a, cairo_surface_t* b, int tolerance, cairo_surface_t* diff) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const int sd = cairo_image_surface_get_stride(diff);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    unsigned char* pd = cairo_image_surface_get_data(diff);
    long bad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t u = reinterpret_cast<const uint32_t*>(pa + y * sa)[x];
            const uint32_t v = reinterpret_cast<const uint32_t*>(pb + y * sb)[x];
            int worst = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                const int d = std::abs(static_cast<int>((u >> sh) & 255) - static_cast<int>((v >> sh) & 255));
                worst = d > worst ? d : worst;
            }
            const bool off = worst > tolerance;
            bad += off;
            // Mismatches in red over a dimmed copy of the screenshot.
            const uint32_t dim = ((u >> 2) & 0x3F3F3F);
            reinterpret_cast<uint32_t*>(pd + y * sd)[x] = off ? 0xFFFF2020u : (0xFF000000u | dim);
        }
    }
    cairo_surface_mark_dirty(diff);
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s golden.png screenshot-folder\n", argv[0]);
        return 2;
    }
    const std::string golden = argv[1], folder = argv[2];
    const int w = zvtest::kGalleryWidth, h = zvtest::kGalleryHeight;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "kit_gallery_shot: no X display\n");
        return 1;
    }
    cairo_surface_t* shot = nullptr;
    {
        DGL::Application app(true);
        DGL::Window win(app);
        win.setSize(w, h);
        win.setTitle("Kit gallery");
        DGL::GalleryWidget* widget;
        {
            const DGL::Window::ScopedGraphicsContext sgc(win);
            widget = new DGL::GalleryWidget(win);
        }
        win.show();
        for (int i = 0; i < 40 && widget->frames < 4; ++i) {
            win.repaint();
            app.idle();
            usleep(30000);
        }
        for (int i = 0; i < 5; ++i) {
            app.idle();
            usleep(20000);
        }
        if (widget->frames == 0) {
            std::fprintf(stderr, "kit_gallery_shot: the window never drew\n");
            std::exit(1);
        }
        shot = Grab(win.getNativeWindowHandle(), w, h);
        {
            const DGL::Window::ScopedGraphicsContext sgc(win);
            delete widget;
        }
        win.close();
    }
    if (shot == nullptr) {
        std::fprintf(stderr, "kit_gallery_shot: could not read the window\n");
        return 1;
    }
    std::system(("mkdir -p '" + folder + "'").c_str());
    cairo_surface_write_to_png(shot, (folder + "/kit_gallery.png").c_str());
    if (const char* u = std::getenv("ZV_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
        const bool ok = cairo_surface_write_to_png(shot, golden.c_str()) == CAIRO_STATUS_SUCCESS;
        std::printf("golden picture %s %s\n", golden.c_str(), ok ? "written" : "NOT written");
        return ok ? 0 : 1;
    }
    cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
    if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(want) != w ||
        cairo_image_surface_get_height(want) != h) {
        std::fprintf(stderr, "kit_gallery_shot: golden picture %s missing or of another size\n",
                     golden.c_str());
        return 1;
    }
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const long bad = Compare(shot, want, 24, diff);
    const long allowed = static_cast<long>(w) * h / 500;  // 0.2 % of the page
    std::printf("kit gallery: %ld of %d pixels differ (allowed %ld)\n", bad, w * h, allowed);
    if (bad > allowed) {
        cairo_surface_write_to_png(diff, (folder + "/kit_gallery_diff.png").c_str());
        std::fprintf(stderr, "kit_gallery_shot: mismatch, see %s/kit_gallery_diff.png\n", folder.c_str());
    }
    cairo_surface_destroy(diff);
    cairo_surface_destroy(want);
    cairo_surface_destroy(shot);
    return bad > allowed ? 1 : 0;
}
