// The strip view's header, bars and a slot panel with a real zam plug-in loaded, drawn by the
// editor in a real DGL window under a virtual X server, each scene cropped and compared with
// its golden picture. Writes every screenshot (and on a mismatch a diff picture) to the
// screenshot folder; ZV_UPDATE_GOLDEN=1 rewrites the golden pictures instead.
//
//   strip_shot <golden folder> <screenshot folder>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"

#include "host/PlugRack.h"
#include "resources/Fonts.h"
#include "tests/ui/FakeHost.h"

using chstrip::ui::Editor;
using chstrip::ui::test::FakeHost;
using chstrip::ui::test::FakeInstance;

START_NAMESPACE_DGL

class StripWidget : public NanoTopLevelWidget {
  public:
    StripWidget(Window& w, Editor& e) : NanoTopLevelWidget(w), ed(e) {
        createFontFromMemory("Michroma", chstrip::fonts::michroma, chstrip::fonts::michromaSize, false);
        createFontFromMemory("Saira", chstrip::fonts::saira, chstrip::fonts::sairaSize, false);
        createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, chstrip::fonts::rajdhaniSize, false);
    }
    int frames = 0;

  protected:
    void onNanoDisplay() override {
        ed.DrawUnzoomed(getContext());
        ++frames;
    }

  private:
    Editor& ed;
};

END_NAMESPACE_DGL

namespace {

cairo_surface_t* Grab(unsigned long window, int x, int y, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, static_cast<::Window>(window), &a) || x + w > a.width || y + h > a.height) {
        std::fprintf(stderr, "strip_shot: window is %dx%d, wanted %d,%d %dx%d\n", a.width, a.height, x, y, w,
                     h);
        XCloseDisplay(d);
        return nullptr;
    }
    XImage* img = XGetImage(d, static_cast<::Window>(window), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    cairo_surface_t* s = nullptr;
    if (img != nullptr) {
        s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* px = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                reinterpret_cast<uint32_t*>(px + j * stride)[i] =
                    0xFF000000u | (XGetPixel(img, i, j) & 0xFFFFFFu);
        cairo_surface_mark_dirty(s);
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return s;
}

long Compare(cairo_surface_t* a, cairo_surface_t* b, int tolerance, cairo_surface_t* diff) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const int sd = cairo_image_surface_get_stride(diff);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    unsigned char* pd = cairo_image_surface_get_data(diff);
    long bad = 0;
    for (int y = 0; y < h; ++y)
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
            reinterpret_cast<uint32_t*>(pd + y * sd)[x] =
                off ? 0xFFFF2020u : (0xFF000000u | ((u >> 2) & 0x3F3F3F));
        }
    cairo_surface_mark_dirty(diff);
    return bad;
}

// Writes the shot; compares it with the golden picture (or rewrites that). True when it matches.
bool Check(cairo_surface_t* shot, const std::string& name, const std::string& goldenDir,
           const std::string& folder) {
    cairo_surface_write_to_png(shot, (folder + "/" + name + ".png").c_str());
    const std::string golden = goldenDir + "/" + name + ".png";
    if (const char* u = std::getenv("ZV_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
        const bool ok = cairo_surface_write_to_png(shot, golden.c_str()) == CAIRO_STATUS_SUCCESS;
        std::printf("golden picture %s %s\n", golden.c_str(), ok ? "written" : "NOT written");
        return ok;
    }
    const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
    cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
    if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(want) != w ||
        cairo_image_surface_get_height(want) != h) {
        std::fprintf(stderr, "strip_shot: golden picture %s missing or of another size\n", golden.c_str());
        cairo_surface_destroy(want);
        return false;
    }
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const long bad = Compare(shot, want, 24, diff);
    const long allowed = static_cast<long>(w) * h / 500;  // 0.2 %
    std::printf("%s: %ld of %d pixels differ (allowed %ld)\n", name.c_str(), bad, w * h, allowed);
    if (bad > allowed) {
        cairo_surface_write_to_png(diff, (folder + "/" + name + "_diff.png").c_str());
        std::fprintf(stderr, "strip_shot: %s mismatch, see %s/%s_diff.png\n", name.c_str(), folder.c_str(),
                     name.c_str());
    }
    cairo_surface_destroy(diff);
    cairo_surface_destroy(want);
    return bad <= allowed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s golden-folder screenshot-folder\n", argv[0]);
        return 2;
    }
    const std::string goldenDir = argv[1], folder = argv[2];
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "strip_shot: no X display\n");
        return 1;
    }
    std::system(("mkdir -p '" + folder + "'").c_str());

    // The scene: this strip with ZamComp in its first slot, two more strips, a group bus.
    FakeHost host;
    host.values()["ui.zoom"] = "1";
    host.self.trackName = "Lead vocal";
    host.params()[chstrip::p::ExpertMode] = 1.0f;
    pc::PlugRack& rack = host.self.strip->rack;
    rack.loader = pc::LoadPlugin;
    pc::PluginRef zam;
    zam.format = 1;
    zam.path = "/usr/lib/clap/ZamComp.clap";
    const std::string error = rack.Load(0, zam, nullptr, false);
    if (!error.empty()) {
        std::fprintf(stderr, "strip_shot: ZamComp did not load: %s\n", error.c_str());
        return 1;
    }
    FakeInstance bass, keys, bus;
    bass.trackName = "Bass";
    bass.trackColour = 0xd0603a;
    keys.trackName = "Keys";
    bus.values["ui.mix.mode"] = "1";
    bus.values["ui.mix.bus"] = "Drums";
    Editor ed(&host);
    ed.Layout();

    bool ok = true;
    {
        DGL::Application app(true);
        DGL::Window win(app);
        win.setTitle("Strip shot");
        DGL::StripWidget* widget;
        {
            const DGL::Window::ScopedGraphicsContext sgc(win);
            widget = new DGL::StripWidget(win, ed);
        }
        win.setSize((uint)ed.width, (uint)(100 + ed.contentHeight));
        win.show();
        auto frame = [&](const std::function<void()>& set) {
            set();
            ed.Layout();
            win.setSize((uint)ed.width, (uint)(100 + ed.contentHeight));
            const int before = widget->frames;
            for (int i = 0; i < 40 && widget->frames < before + 3; ++i) {
                win.repaint();
                app.idle();
                usleep(30000);
            }
            for (int i = 0; i < 5; ++i) {
                app.idle();
                usleep(20000);
            }
            return widget->frames > before;
        };
        struct Scene {
            const char* name;
            std::function<void()> set;
            // Crop in window pixels: the header with the bars, or the PLUGIN panel.
            bool header;
        };
        const Scene scenes[] = {
            {"strip_header_modern",
             [&] {
                 host.values()["ui.look"] = "modern";
                 host.self.trackColour = 0x3a8fd0;
             },
             true},
            {"strip_header_vintage",
             [&] {
                 host.values()["ui.look"] = "vintage";
                 host.self.trackColour = 0;
                 host.params()[chstrip::p::ExpertMode] = 0.0f;
             },
             true},
            {"strip_slot_zam",
             [&] {
                 host.values()["ui.look"] = "modern";
                 host.params()[chstrip::p::ExpertMode] = 1.0f;
                 host.params()[201] = 1.0f;
                 host.params()[202] = 1.0f;
                 host.self.strip->slotMatchDb[0] = -2.4f;
             },
             false},
            {"strip_slot_zam_vintage", [&] { host.values()["ui.look"] = "vintage"; }, false},
        };
        for (const Scene& s : scenes) {
            if (!frame(s.set)) {
                std::fprintf(stderr, "strip_shot: the window never drew %s\n", s.name);
                ok = false;
                continue;
            }
            const int W = (int)ed.width, H = (int)(100 + ed.contentHeight);
            cairo_surface_t* whole = Grab(win.getNativeWindowHandle(), 0, 0, W, H);
            if (whole) {
                cairo_surface_write_to_png(whole, (folder + "/" + s.name + "_window.png").c_str());
                cairo_surface_destroy(whole);
            }
            const chstrip::ui::Rect p = ed.modRect[chstrip::kModPlugin];
            cairo_surface_t* shot =
                s.header ? Grab(win.getNativeWindowHandle(), 0, 0, W, 100 + 66)
                         : Grab(win.getNativeWindowHandle(), (int)p.x, (int)p.y + 100, (int)p.w, (int)p.h);
            if (shot == nullptr || (!s.header && p.w <= 0)) {
                std::fprintf(stderr, "strip_shot: could not read %s\n", s.name);
                ok = false;
                continue;
            }
            ok = Check(shot, s.name, goldenDir, folder) && ok;
            cairo_surface_destroy(shot);
        }
        {
            const DGL::Window::ScopedGraphicsContext sgc(win);
            delete widget;
        }
        win.close();
    }
    return ok ? 0 : 1;
}
