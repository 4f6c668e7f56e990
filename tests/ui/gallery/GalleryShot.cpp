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
#include <filesystem>
#include <cstdlib>
#include <string>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"

#include "KitGallery.h"
#include "tests/ui/gallery/CairoShot.h"
#include "resources/Fonts.h"

START_NAMESPACE_DGL

class GalleryWidget : public NanoTopLevelWidget {
  public:
    // The names given here are the ones the kit's Text calls ask for, so a renamed font must
    // change in both places. The final false leaves the font bytes with their static arrays;
    // NanoVG must not free them.
    explicit GalleryWidget(Window& w) : NanoTopLevelWidget(w) {
        createFontFromMemory("Michroma", chstrip::fonts::michroma, chstrip::fonts::michromaSize, false);
        createFontFromMemory("Saira", chstrip::fonts::saira, chstrip::fonts::sairaSize, false);
        createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, chstrip::fonts::rajdhaniSize, false);
    }
    // Goes up after each finished draw; main hands it to Settle through a lambda, as the sign that
    // the widget has really painted.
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
    // Declared outside the block so that the picture outlives the window it was read from.
    cairo_surface_t* shot = nullptr;
    {
        DGL::Application app(true);
        DGL::Window win(app);
        win.setSize(w, h);
        win.setTitle("Kit gallery");
        DGL::GalleryWidget* widget;
        {
            // Building the widget creates its NanoVG context and loads fonts, which needs the
            // window's GL context to be current. The deletion further down needs it for the same
            // reason.
            const DGL::Window::ScopedGraphicsContext sgc(win);
            widget = new DGL::GalleryWidget(win);
        }
        win.show();
        // Each step asks for a repaint, runs one round of the event loop and sleeps 10 ms.
        const bool settled = zvshot::Settle(
            win.getNativeWindowHandle(), w, h,
            [&] {
                win.repaint();
                app.idle();
                usleep(10000);
            },
            [&] { return widget->frames; });
        if (!settled) {
            std::fprintf(stderr, "kit_gallery_shot: the window never showed a settled frame\n");
            std::exit(1);
        }
        shot = zvshot::Grab(win.getNativeWindowHandle(), 0, 0, w, h);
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
    // With the error_code overload a failure is stored in ec and does not throw.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path g(golden);
    // The golden path is split into a name and a folder: "golden/kit.png" gives "kit" and
    // "golden".
    const bool ok = zvshot::Check(shot, g.stem().string(), g.parent_path().string(), folder);
    cairo_surface_destroy(shot);
    return ok ? 0 : 1;
}
