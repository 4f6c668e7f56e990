// Hosted editor windows. These need an X server: without one they skip, and
// ctest runs them once more under zv_xvfb_run.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "HostingTestUtil.h"
#include "host/ClapPlugin.h"
#include "host/PluginWindow_linux.h"
#include "host/Vst3Plugin.h"

// Xlib's macros clash with the test framework's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kFixture = zvtest::FixturePath("zv_fixture.clap");

class HostingX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) {
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display";
            GTEST_SKIP() << "no X display";
        }
        stats_ = zvtest::StatsOf(kFixture);
        ASSERT_TRUE(stats_);
        *stats_ = ZvFixtureStats{};
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
    }

    std::shared_ptr<pc::HostedPlugin> LoadFixture(const std::string& id = "zv.test.gain") {
        pc::PluginRef ref;
        ref.format = 1;
        ref.path = kFixture;
        ref.id = id;
        auto r = pc::ClapLoad(ref, 48000, 64, 2);
        EXPECT_EQ(r.error, "");
        return r.plugin;
    }

    // Our window talks over its own connection: its requests reach the
    // server in their own time, so checks wait for them (a loaded machine
    // may take seconds; a minute means never).
    template <class F>
    bool Eventually(F f) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!f()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    Window Find(const std::string& title) {
        Window w = 0;
        Eventually([&] { return (w = FindNow(title)) != 0; });
        return w;
    }
    bool Gone(const std::string& title) {
        return Eventually([&] { return FindNow(title) == 0; });
    }
    // Waits for the window to reach the size, then reports what it has.
    void SizeIs(Window w, int width, int height) {
        int cw = 0, ch = 0;
        Eventually([&] {
            Size(w, cw, ch);
            return cw == width && ch == height;
        });
        EXPECT_EQ(cw, width);
        EXPECT_EQ(ch, height);
    }
    bool MappedIs(Window w, bool mapped) {
        return Eventually([&] { return Mapped(w) == mapped; });
    }

    // The top-level window that carries `title`, or 0.
    Window FindNow(const std::string& title) {
        XSync(dpy_, False);
        Window root = DefaultRootWindow(dpy_), r, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy_, root, &r, &parent, &kids, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(dpy_, kids[i], &name) && name) {
                if (title == name) found = kids[i];
                XFree(name);
            }
        }
        if (kids) XFree(kids);
        return found;
    }
    void Size(Window w, int& width, int& height) {
        XSync(dpy_, False);
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(dpy_, w, &a));
        width = a.width;
        height = a.height;
    }
    bool Mapped(Window w) {
        XSync(dpy_, False);
        XWindowAttributes a;
        return XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped;
    }
    // What the window manager's close button sends.
    void SendDelete(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        XSendEvent(dpy_, w, False, NoEventMask, &ev);
        XSync(dpy_, False);
    }
    void PollFor(int ms) {
        for (int i = 0; i < ms / 5; ++i) {
            pc::PolledRunLoop::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Display* dpy_ = nullptr;
    ZvFixtureStats* stats_ = nullptr;
};

TEST_F(HostingX11, WindowIdentityTransientAndMinimumSize) {
    zvtest::HooksScope hooks(true);
    // A parent nested one level inside a top-level window.
    Window top = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 300, 200, 0, 0, 0);
    Window inner = XCreateSimpleWindow(dpy_, top, 0, 0, 100, 100, 0, 0, 0);
    XSync(dpy_, False);
    stats_->guiWidth = 40;
    stats_->guiHeight = 20;
    auto plugin = LoadFixture();
    auto win = pc::PluginWindow::Open(plugin, "Test Gain - Kick", reinterpret_cast<void*>(uintptr_t(inner)));
    ASSERT_TRUE(win);
    Window w = Find("Test Gain - Kick");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(stats_->lastParent, uint64_t(w));  // the editor is embedded in our window
    EXPECT_TRUE(stats_->guiShown);
    SizeIs(w, 100, 50);

    Window transient = 0;
    ASSERT_TRUE(XGetTransientForHint(dpy_, w, &transient));
    EXPECT_EQ(transient, top);
    XClassHint cls;
    ASSERT_TRUE(XGetClassHint(dpy_, w, &cls));
    EXPECT_STREQ(cls.res_name, "zvchannelstrip");
    EXPECT_STREQ(cls.res_class, "ZV Channel Strip");
    XFree(cls.res_name);
    XFree(cls.res_class);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(
        XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &count, &after, &data),
        Success);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Test Gain - Kick");
    XFree(data);

    // The editor's own resize request is followed exactly, with no lower limit.
    plugin->onResize(40, 20);
    SizeIs(w, 40, 20);
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy_, w, &hints, &supplied));
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 40);
    EXPECT_EQ(hints.max_height, 20);

    win.reset();
    EXPECT_EQ(plugin->onResize, nullptr);
    EXPECT_TRUE(Gone("Test Gain - Kick"));
    XDestroyWindow(dpy_, top);
}

TEST_F(HostingX11, DefaultSizeNoTransientAndStaleParent) {
    zvtest::HooksScope hooks(true);
    stats_->guiReportSize = false;
    auto plugin = LoadFixture();
    {
        auto win = pc::PluginWindow::Open(plugin, "No Parent", nullptr);
        ASSERT_TRUE(win);
        Window w = Find("No Parent");
        ASSERT_NE(w, 0u);
        SizeIs(w, 400, 300);
        Window transient = 0;
        EXPECT_FALSE(XGetTransientForHint(dpy_, w, &transient));
    }
    // A parent id that no longer exists: the window opens without a hint.
    Window gone = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy_, gone);
    XSync(dpy_, False);
    auto win = pc::PluginWindow::Open(plugin, "Stale Parent", reinterpret_cast<void*>(uintptr_t(gone)));
    ASSERT_TRUE(win);
    Window transient = 0;
    EXPECT_FALSE(XGetTransientForHint(dpy_, Find("Stale Parent"), &transient));
}

TEST_F(HostingX11, CloseRequestToFrontAndDeletion) {
    zvtest::HooksScope hooks(true);
    auto plugin = LoadFixture();
    std::weak_ptr<pc::HostedPlugin> alive = plugin;
    auto win = pc::PluginWindow::Open(plugin, "Closable", nullptr);
    ASSERT_TRUE(win);
    Window w = Find("Closable");
    ASSERT_TRUE(MappedIs(w, true));
    EXPECT_FALSE(win->CloseRequested());

    SendDelete(w);
    EXPECT_TRUE(Eventually([&] {
        pc::PolledRunLoop::Poll();
        return win->CloseRequested();
    }));
    EXPECT_TRUE(MappedIs(w, false));
    EXPECT_EQ(stats_->guiDestroys, 0);  // the editor stays attached until deletion

    win->ToFront();
    EXPECT_FALSE(win->CloseRequested());
    EXPECT_TRUE(MappedIs(w, true));
    EXPECT_EQ(Find("Closable"), w);  // same window, same editor
    EXPECT_EQ(stats_->guiCreates, 1);

    // Deleting the window closes only the editor; the slot's plug-in keeps working.
    win.reset();
    EXPECT_EQ(stats_->guiDestroys, 1);
    EXPECT_TRUE(pc::PolledRunLoop::Get().fds.empty());
    plugin->SetState(std::vector<uint8_t>{0, 0, 0, 0x3f, 0, 0, 0, 0});  // gain 0.5
    float l[64], r[64];
    float* ch[2] = {l, r};
    std::fill(l, l + 64, 1.0f);
    std::fill(r, r + 64, 1.0f);
    plugin->Process(ch, 2, 64, pc::Transport{});
    EXPECT_EQ(l[0], 0.5f);

    // The window's share keeps a plug-in alive after the rack let go of it.
    win = pc::PluginWindow::Open(plugin, "Owner", nullptr);
    ASSERT_TRUE(win);
    plugin.reset();
    EXPECT_FALSE(alive.expired());
    win.reset();
    EXPECT_TRUE(alive.expired());
}

TEST_F(HostingX11, OpenRefusesWhatHasNoEditor) {
    EXPECT_FALSE(pc::PluginWindow::Open(nullptr, "x", nullptr));
    auto noGui = LoadFixture("zv.test.noports");
    EXPECT_FALSE(pc::PluginWindow::Open(noGui, "x", nullptr));
    auto plugin = LoadFixture();
    int w = 0, h = 0;
    ASSERT_TRUE(plugin->OpenEditor(nullptr, w, h));  // already open elsewhere
    EXPECT_FALSE(pc::PluginWindow::Open(plugin, "Busy", nullptr));
    EXPECT_EQ(plugin->onResize, nullptr);
    EXPECT_EQ(FindNow("Busy"), 0u);
    plugin->CloseEditor();
}

// The strip editor's idle duties towards its rack, in their order, as the
// editor will run them: poll the loop, idle the slots, take up a latency
// change, delete windows the user closed.
struct IdleDriver {
    std::shared_ptr<pc::HostedPlugin> slots[2];
    std::unique_ptr<pc::PluginWindow> windows[2];
    std::atomic<bool> latencyChanged{false};
    int latencyUpdates = 0;
    void Tick() {
        pc::PolledRunLoop::Poll();
        for (auto& s : slots)
            if (s) s->Idle();
        if (latencyChanged.exchange(false)) ++latencyUpdates;
        for (auto& w : windows)
            if (w && w->CloseRequested()) w.reset();
    }
};

TEST_F(HostingX11, IdleTicksServeSlotsAndDeleteClosedWindows) {
    zvtest::HooksScope hooks(true);
    IdleDriver idle;
    idle.slots[0] = LoadFixture();
    ASSERT_TRUE(idle.slots[0]);
    idle.slots[0]->onLatencyChanged = [&] { idle.latencyChanged = true; };
    idle.windows[0] = pc::PluginWindow::Open(idle.slots[0], "Slot 1", nullptr);
    ASSERT_TRUE(idle.windows[0]);
    Window w = Find("Slot 1");
    ASSERT_NE(w, 0u);

    auto* clap = static_cast<pc::ClapPlugin*>(idle.slots[0].get());
    const clap_host_t* h = &clap->host;
    auto timers = static_cast<const clap_host_timer_support_t*>(h->get_extension(h, "clap.timer-support"));
    ASSERT_TRUE(timers);
    clap_id id = 0;
    ASSERT_TRUE(timers->register_timer(h, 1, &id));
    std::thread([&] {
        auto lat = static_cast<const clap_host_latency_t*>(h->get_extension(h, "clap.latency"));
        lat->changed(h);
        h->request_callback(h);
    }).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    idle.Tick();
    EXPECT_EQ(idle.latencyUpdates, 1);
    EXPECT_EQ(stats_->mainThreadCalls, 1);
    EXPECT_GE(stats_->timerCalls, 1);

    SendDelete(w);
    EXPECT_TRUE(Eventually([&] {
        idle.Tick();
        return !idle.windows[0];
    }));
    EXPECT_EQ(stats_->guiDestroys, 1);
    ASSERT_TRUE(idle.slots[0]);
    float l[64], r[64];
    float* ch[2] = {l, r};
    std::fill(l, l + 64, 1.0f);
    std::fill(r, r + 64, 1.0f);
    idle.slots[0]->Process(ch, 2, 64, pc::Transport{});
    EXPECT_EQ(l[10], 1.0f);
}

// Real editors: each opens inside our window, is served by the run loop for
// a while, and closes again.
TEST_F(HostingX11, ZamEditorsOpenAndClose) {
    zvtest::HooksScope hooks(true);
    struct Case {
        int format;
        const char* path;
    } cases[] = {{0, "/usr/lib/vst3/ZamComp.vst3"},
                 {1, "/usr/lib/clap/ZamComp.clap"},
                 {0, "/usr/lib/vst3/ZamEQ2.vst3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        pc::PluginRef ref;
        ref.format = c.format;
        ref.path = c.path;
        auto r = c.format == 0 ? pc::Vst3Load(ref, 48000, 64, 2) : pc::ClapLoad(ref, 48000, 64, 2);
        ASSERT_TRUE(r.plugin) << r.error;
        ASSERT_TRUE(r.plugin->HasEditor());
        const std::string title = r.plugin->info.name + " editor";
        auto win = pc::PluginWindow::Open(r.plugin, title, nullptr);
        ASSERT_TRUE(win);
        Window w = Find(title);
        ASSERT_NE(w, 0u);
        EXPECT_TRUE(r.plugin->HasEditor());
        // The editor drives itself from a host timer.
        EXPECT_FALSE(pc::PolledRunLoop::Get().timers.empty());
        int width = 0, height = 0;
        Size(w, width, height);
        EXPECT_GE(width, 100);
        EXPECT_GE(height, 50);
        // Something is embedded in our window.
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        XSync(dpy_, False);
        ASSERT_TRUE(XQueryTree(dpy_, w, &root, &parent, &kids, &n));
        EXPECT_GE(n, 1u);
        if (kids) XFree(kids);
        for (int i = 0; i < 20; ++i) {
            pc::PolledRunLoop::Poll();
            r.plugin->Idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        float l[64] = {}, rr[64] = {};
        float* ch[2] = {l, rr};
        r.plugin->Process(ch, 2, 64, pc::Transport{});
        win.reset();
        EXPECT_TRUE(Gone(title));
        // A second editor after the first one closed.
        win = pc::PluginWindow::Open(r.plugin, title, nullptr);
        ASSERT_TRUE(win);
        PollFor(30);
        win.reset();
        r.plugin.reset();
        PollFor(10);
        EXPECT_TRUE(pc::PolledRunLoop::Get().timers.empty());
        EXPECT_TRUE(pc::PolledRunLoop::Get().fds.empty());
    }
}

}  // namespace
