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
#include "tests/ui/gallery/CairoShot.h"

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
    // Not owned: main declares the editor outside the block that holds the window, so it outlives
    // this widget.
    Editor& ed;
};

END_NAMESPACE_DGL

namespace {}  // namespace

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
    // With -p, missing parent folders are made and an existing folder is no error.
    std::system(("mkdir -p '" + folder + "'").c_str());

    // The scene: this strip with ZamComp in its first slot, two more strips, a group bus.
    FakeHost host;
    // The crops further down use layout coordinates as window pixels without scaling, so the zoom
    // has to be 1.
    host.values()["ui.zoom"] = "1";
    host.self.trackName = "Lead vocal";
    host.params()[chstrip::p::ExpertMode] = 1.0f;
    pc::PlugRack& rack = host.self.strip->rack;
    // Set before Load so that the rack opens the real plug-in.
    rack.loader = pc::LoadPlugin;
    pc::PluginRef zam;
    zam.format = 1;
    zam.path = "/usr/lib/clap/ZamComp.clap";
    // An empty string means success. ZamComp must be installed at the path above, or the run ends
    // here with 1 before a window is opened.
    const std::string error = rack.Load(0, zam, nullptr, false);
    if (!error.empty()) {
        std::fprintf(stderr, "strip_shot: ZamComp did not load: %s\n", error.c_str());
        return 1;
    }
    // Declared in main's own scope and before the editor, so they exist through every scene and
    // outlive it.
    FakeInstance bass, keys, bus;
    bass.trackName = "Bass";
    bass.trackColour = 0xd0603a;
    keys.trackName = "Keys";
    bus.values["ui.mix.mode"] = "1";
    bus.values["ui.mix.bus"] = "Drums";
    Editor ed(&host);
    // Gives the editor the width and height that the first window size is taken from.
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
        // Applies a scene's changes, then lays out, sizes the window and waits for a settled
        // frame. The size is read after Layout because the changes may alter it. Returns false if
        // the window did not settle.
        auto frame = [&](const std::function<void()>& set) {
            set();
            ed.Layout();
            win.setSize((uint)ed.width, (uint)(100 + ed.contentHeight));
            win.repaint();
            return zvshot::Settle(
                win.getNativeWindowHandle(), (int)ed.width, (int)(100 + ed.contentHeight),
                [&] {
                    win.repaint();
                    app.idle();
                    usleep(10000);
                },
                [&] { return widget->frames; });
        };
        // The set functions all work on the same host, and nothing is undone between scenes, so
        // their order matters. The first slot scene turns ExpertMode back on after the vintage
        // header turned it off. The last scene changes only the look and relies on the parameters
        // and slot match value set just before it.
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
            // Read again for each scene, since frame has just run Layout.
            const int W = (int)ed.width, H = (int)(100 + ed.contentHeight);
            // The full window is saved for viewing only; if this grab fails, the scene can still
            // pass.
            cairo_surface_t* whole = zvshot::Grab(win.getNativeWindowHandle(), 0, 0, W, H);
            if (whole) {
                cairo_surface_write_to_png(whole, (folder + "/" + s.name + "_window.png").c_str());
                cairo_surface_destroy(whole);
            }
            // The panel's y does not count the top 100 pixels of the window, so the crop adds
            // them: a panel at y 300 is read from row 400. The header crop takes those 100 rows
            // and 66 more.
            const chstrip::ui::Rect p = ed.modRect[chstrip::kModPlugin];
            cairo_surface_t* shot = s.header ? zvshot::Grab(win.getNativeWindowHandle(), 0, 0, W, 100 + 66)
                                             : zvshot::Grab(win.getNativeWindowHandle(), (int)p.x,
                                                            (int)p.y + 100, (int)p.w, (int)p.h);
            // A width of 0 or less means the layout gave the PLUGIN panel no room, so there is
            // nothing to compare.
            if (shot == nullptr || (!s.header && p.w <= 0)) {
                std::fprintf(stderr, "strip_shot: could not read %s\n", s.name);
                ok = false;
                continue;
            }
            // Check stands to the left of && so that it runs for this scene even when an earlier
            // one failed; the other way round, its pictures would not be written.
            ok = zvshot::Check(shot, s.name, goldenDir, folder) && ok;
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
