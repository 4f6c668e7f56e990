// What the plug-in object does for an open editor: gestures go through the editor link, hosted
// editor windows take the editor's window as their parent, and the editor's idle serves the
// rack (and deletes windows the user closed). Needs an X display (zv_xvfb_run in ctest).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DistrhoPluginInternal.hpp"
#include "common/Params.h"
#include "host/RunLoop.h"
#include "plugin/ChannelStripPlugin.h"
#include "tests/shell/ShellSupport.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

USE_NAMESPACE_DISTRHO

namespace {

// An editor link that logs the gestures it receives.
struct LinkLog : zvtest::NullEditor {
    std::vector<std::string> log;
    void BeginEdit(int i) override { log.push_back("b" + std::to_string(i)); }
    void SetParam(int i, float v) override {
        log.push_back("s" + std::to_string(i) + "=" + std::to_string((int)v));
    }
    void EndEdit(int i) override { log.push_back("e" + std::to_string(i)); }
};

struct Exported {
    std::unique_ptr<PluginExporter> exporter = zvtest::Export();
    ChannelStripPlugin* plugin = zvtest::PluginOf(*exporter);
};

TEST(PluginEditorLink, GesturesGoThroughTheOpenEditor) {
    Exported e;
    LinkLog link;
    e.plugin->editor = &link;
    e.plugin->BeginEdit(chstrip::p::Fader);
    e.plugin->SetParam(chstrip::p::Fader, -6.0f);
    e.plugin->EndEdit(chstrip::p::Fader);
    EXPECT_EQ(link.log, (std::vector<std::string>{"b51", "s51=-6", "e51"}));
    EXPECT_NE(e.plugin->Param(chstrip::p::Fader), -6.0f);  // the editor stores it, not the link's caller

    e.plugin->editor = nullptr;  // closed: the plug-in writes itself
    e.plugin->SetParam(chstrip::p::Fader, -3.0f);
    EXPECT_EQ(e.plugin->Param(chstrip::p::Fader), -3.0f);
    e.plugin->StoreParam(chstrip::p::Fader, -9.0f);
    EXPECT_EQ(e.plugin->Param(chstrip::p::Fader), -9.0f);
    e.plugin->StoreParam(chstrip::kNumParams, 1.0f);  // out of range: ignored
}

class PluginEditorLinkX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display";
            GTEST_SKIP() << "no X display";
        }
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }
    // The top-level window whose title starts with `prefix`, waiting for it (a loaded machine
    // may take seconds; a minute means never).
    Window FindTitled(const std::string& prefix, const std::function<void()>& serve) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            serve();
            XSync(dpy, False);
            Window r, p, *kids = nullptr;
            unsigned n = 0;
            Window found = 0;
            if (XQueryTree(dpy, DefaultRootWindow(dpy), &r, &p, &kids, &n)) {
                for (unsigned k = 0; k < n && !found; ++k) {
                    char* name = nullptr;
                    if (XFetchName(dpy, kids[k], &name) && name) {
                        if (std::string(name).rfind(prefix, 0) == 0) found = kids[k];
                        XFree(name);
                    }
                }
                if (kids) XFree(kids);
            }
            if (found) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    Display* dpy = nullptr;
};

TEST_F(PluginEditorLinkX11, HostedEditorTakesTheStripWindowAsParentAndIdleDeletesItWhenClosed) {
    Exported e;
    pc::PluginRef ref;
    ref.format = 1;
    ref.path = "/usr/lib/clap/ZamComp.clap";
    ASSERT_EQ(e.plugin->LoadPluginInto(0, ref), "");
    ASSERT_TRUE(e.plugin->GetStrip().rack.slots[0].plugin);

    // The strip's editor window: a child of a top-level window, as a host embeds it.
    Window top = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 400, 300, 0, 0, 0);
    Window strip = XCreateSimpleWindow(dpy, top, 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(dpy, top);
    XMapWindow(dpy, strip);
    XSync(dpy, False);
    e.plugin->editorWindow = strip;
    pc::PolledRunLoop::Install();  // as the editor does when it opens

    e.plugin->OpenPluginWindow(0);
    const Window hosted = FindTitled("ZamComp", [&] { e.plugin->IdleHosted(); });
    ASSERT_NE(hosted, 0u);
    Window transient = 0;
    ASSERT_TRUE(XGetTransientForHint(dpy, hosted, &transient));
    EXPECT_EQ(transient, top);

    // The user closes it: the next idles delete it.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = hosted;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSendEvent(dpy, hosted, False, NoEventMask, &ev);
    XSync(dpy, False);
    EXPECT_EQ(FindTitled("ZamComp", [] {}), hosted);
    // Asking after a destroyed window is the point: its error must not end the test.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool gone = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gone && std::chrono::steady_clock::now() < end) {
        e.plugin->IdleHosted();
        XSync(dpy, False);
        XWindowAttributes a;
        gone = !XGetWindowAttributes(dpy, hosted, &a);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSetErrorHandler(old);
    EXPECT_TRUE(gone);
    // The plug-in stays in its slot.
    EXPECT_TRUE(e.plugin->GetStrip().rack.slots[0].plugin);
    e.plugin->editorWindow = 0;
    XDestroyWindow(dpy, top);
}

}  // namespace
