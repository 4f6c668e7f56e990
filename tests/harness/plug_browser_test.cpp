// The plug-in browser in the CLAP deliverable's own window: opened from an empty slot, searched
// with typed keys, a zam effect loaded from it (its window opens, the strip's output changes),
// and a broken file from a test plug-in folder that fails to load while the strip runs on.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "host/PlugRack.h"
#include "host/PluginFormats.h"
#include "tests/ui/FakeHost.h"

namespace {

namespace fs = std::filesystem;
using zvh::EditorRig;

const char* const kZamSat = "/usr/lib/clap/ZamAutoSat.clap";

// The same editor laid out in this process, so that presses land on the deliverable's hits.
struct Mirror : chstrip::ui::test::FakeHost {
    std::vector<pc::PluginRef> list;
    std::vector<pc::PluginRef> PluginList(bool) override { return list; }
};

struct MirrorEditor {
    Mirror host;
    chstrip::ui::Editor ed{&host};
    explicit MirrorEditor(const std::vector<pc::PluginRef>& list, const std::string& slot0Path = "") {
        host.list = list;
        host.self.strip->rack.slots[0].ref.path = slot0Path;
        ed.Layout();
    }
    chstrip::ui::Rect Choose(int slot) const {
        for (const auto& h : ed.hits)
            if (h.kind == chstrip::ui::Editor::kPlugChoose && h.index == slot) return h.r;
        return chstrip::ui::Rect{};
    }
    // Opens the browser on `slot` with `search` typed; the rect of browser hit `id`.
    chstrip::ui::Rect BrowserHit(int slot, const std::string& search, int id) {
        for (const auto& h : ed.hits)
            if (h.kind == chstrip::ui::Editor::kPlugChoose && h.index == slot) {
                ed.PlugPress(h, true);
                break;
            }
        ed.menuState.pbSearch = search;
        ed.Layout();
        for (const auto& h : ed.hits)
            if (h.layer && h.kind == chstrip::ui::Editor::kMenuRow && h.index == id) return h.r;
        return chstrip::ui::Rect{};
    }
};

int CountNamed(Display* d, const std::string& prefix) { return (int)zvh::TopLevelNamed(d, prefix).size(); }

// Typed through XTest, one key a character (lower-case letters and blanks); false when the
// editor did not settle after one.
[[nodiscard]] bool TypeKeys(EditorRig& rig, const std::string& text) {
    for (char c : text)
        if (!rig.Key(c == ' ' ? XK_space : (unsigned long)XStringToKeysym(std::string(1, c).c_str())))
            return false;
    return true;
}

// Steady output level in dB of a 437 Hz tone at -12 dBFS, loudness match off.
double Level(zvh::PluginUnderTest& plugin, bool& finite) {
    double sum = 0;
    long n = 0;
    finite = true;
    const uint64_t total = 48000, from = total - 9600;
    EXPECT_TRUE(zvh::Run(
        plugin, total, 480,
        [](std::vector<float>(&in)[4], uint64_t start) {
            for (size_t k = 0; k < in[0].size(); ++k)
                in[0][k] = in[1][k] = 0.25f * (float)std::sin(0.0572 * (double)(start + k));
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            for (size_t k = 0; k < out[0].size(); ++k) {
                if (!std::isfinite(out[0][k]) || !std::isfinite(out[1][k])) finite = false;
                if (start >= from) {
                    sum += (double)out[0][k] * out[0][k];
                    ++n;
                }
            }
        },
        {{202, 0.0, 0}}));
    return 10 * std::log10(sum / (double)std::max(n, 1L) + 1e-30);
}

// A test plug-in folder of our own on CLAP_PATH for the life of the test.
struct TestFolder {
    fs::path dir = fs::temp_directory_path() / ("zv_pbview_" + std::to_string(::getpid()));
    std::string old;
    bool had = false;
    TestFolder() {
        fs::create_directories(dir);
        std::ofstream(dir / "Broken Text.clap") << "not a plug-in at all\n";
        std::error_code ec;
        fs::copy_file(std::string(ZV_FIXTURE_DIR) + "/zv_fixture.clap", dir / "Fixture Tone.clap", ec);
        if (const char* v = getenv("CLAP_PATH")) {
            old = v;
            had = true;
        }
        setenv("CLAP_PATH", dir.c_str(), 1);
    }
    ~TestFolder() {
        if (had)
            setenv("CLAP_PATH", old.c_str(), 1);
        else
            unsetenv("CLAP_PATH");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST(PlugBrowserView, SearchLoadHearAndFailThroughTheClapDeliverable) {
    ZVH_NEED_DISPLAY();
    if (access(kZamSat, R_OK) != 0) GTEST_SKIP() << "zam-plugins are not installed";
    TestFolder folder;
    const std::vector<pc::PluginRef> list = pc::ListInstalledPlugins();

    auto plugin = zvh::LoadFormat("clap");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
    ASSERT_TRUE(plugin->Activate(48000, 512));
    bool finite = false;
    const double dry = Level(*plugin, finite);
    ASSERT_TRUE(finite);

    MirrorEditor mirror(list);
    const chstrip::ui::Rect choose = mirror.Choose(0);
    ASSERT_GT(choose.w, 0);
    auto owned = std::make_unique<EditorRig>(*plugin);
    EditorRig& rig = *owned;
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const float f = (float)w / mirror.ed.width;
    auto at = [&](const chstrip::ui::Rect& r, int& x, int& y) {
        x = (int)((r.x + r.w / 2) * f);
        y = (int)((r.y + r.h / 2 + 100) * f);
    };
    int x = 0, y = 0;
    at(choose, x, y);
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on the slot";
    ASSERT_TRUE(TypeKeys(rig, "zam")) << "the editor did not settle while typing";
    // Away from every row, so nothing is hovered.
    ASSERT_TRUE(rig.Move(4, h - 4)) << "the editor did not settle with the pointer off the rows";
    zvh::Image shot;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "plug_browser_zam", shot));
    // The panel is drawn where the layout put it: its rows are not a blank area.
    const chstrip::ui::Rect list16 = mirror.BrowserHit(0, "zam", 300);
    ASSERT_GT(list16.w, 0);
    const auto rowColours = [&](const zvh::Image& i) {
        return i.Colours((int)(list16.x * f), (int)((list16.y + 100) * f), (int)((list16.x + list16.w) * f),
                         (int)((list16.y + 100 + 16 * 22 * mirror.ed.menuState.pbScale) * f));
    };
    EXPECT_GT(mirror.ed.PbFiltered().size(), 16u);  // zam in both formats: more than a page
    // The golden picture holds the panel only: the meters around it move with time.
    const chstrip::ui::Rect& panel = mirror.ed.menuState.pbPanel;
    const auto panelOf = [&](const zvh::Image& i) {
        return zvh::Crop(i, (int)(panel.x * f), (int)((panel.y + 100) * f), (int)(panel.w * f),
                         (int)(panel.h * f));
    };
    EXPECT_TRUE(rig.ShotWhen("plug_browser_zam", shot, [&](const zvh::Image& i) {
        return zvh::BlackShare(i) == 0.0 && rowColours(i) > 20 &&
               zvh::MatchesGolden(panelOf(i), "plug_browser_zam");
    })) << "the browser never showed its rows as its golden picture does";
    EXPECT_GT(rowColours(shot), 20);
    const zvh::Image crop = panelOf(shot);
    ASSERT_GT(crop.w, 100);
    ASSERT_GT(crop.h, 100);
    zvh::ExpectGolden(crop, "plug_browser_zam");

    // Narrowed to one row and loaded: the zam window opens and the strip sounds louder.
    ASSERT_TRUE(TypeKeys(rig, " autosat clap")) << "the editor did not settle while typing";
    const chstrip::ui::Rect row = mirror.BrowserHit(0, "zam autosat clap", 300);
    ASSERT_GT(row.w, 0);
    ASSERT_EQ(mirror.ed.PbFiltered().size(), 1u);
    at(row, x, y);
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on the row";
    int windows = 0;
    EXPECT_TRUE(rig.WaitUntil([&] { return (windows = CountNamed(rig.dpy, "ZamAutoSat")) > 0; }))
        << "the ZamAutoSat window never opened";
    EXPECT_EQ(windows, 1) << "no ZamAutoSat window after the press at " << x << "," << y;
    const double wet = Level(*plugin, finite);
    EXPECT_TRUE(finite);
    EXPECT_GT(wet - dry, 3.0) << "dry " << dry << " dB, with ZamAutoSat " << wet << " dB";
    EXPECT_NE(zvh::StripText(*plugin).find("plug.rack"), std::string::npos);
    // The loaded slot is saved with the project and delays by 64 frames more: the host marks the
    // project modified and is asked for a restart, after which it reads the new latency.
    EXPECT_GE(plugin->HostCalls("dirty"), 1);
    EXPECT_EQ(plugin->HostCalls("restart"), 1);
    EXPECT_EQ(plugin->HostCalls("latency changed while active"), 0);
    EXPECT_GE(plugin->Latency(), 64u);

    // A text file named like a plug-in: listed, fails with the rack's text, no window, the
    // strip keeps sounding.
    MirrorEditor second(list, kZamSat);
    const chstrip::ui::Rect choose1 = second.Choose(1);
    ASSERT_GT(choose1.w, 0);
    at(choose1, x, y);
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on slot 2";
    ASSERT_TRUE(TypeKeys(rig, "broken")) << "the editor did not settle while typing";
    const chstrip::ui::Rect broken = second.BrowserHit(1, "broken", 300);
    ASSERT_EQ(second.ed.PbFiltered().size(), 1u);
    at(broken, x, y);
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on the broken row";
    // A window the failed load opened would have had these idles to show.
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(CountNamed(rig.dpy, "Broken"), 0);
    ASSERT_TRUE(rig.Move(4, h - 4)) << "the editor did not settle with the pointer off the rows";
    ASSERT_TRUE(rig.Screenshot("plug_browser_failed_load"));
    const double after = Level(*plugin, finite);
    EXPECT_TRUE(finite);
    EXPECT_NEAR(after, wet, 1.0);
    EXPECT_EQ(CountNamed(rig.dpy, "ZamAutoSat"), 1);
    // Back in the browser for the failed slot: the rack's text stands over the list.
    MirrorEditor third(list, kZamSat);
    pc::PlugRack::Slot& failed = third.host.self.strip->rack.slots[1];
    failed.ref.format = 1;
    failed.ref.path = (folder.dir / "Broken Text.clap").string();
    failed.ref.name = "Broken Text";
    failed.error = "Plugin could not be loaded";
    third.ed.Layout();
    const chstrip::ui::Rect again = third.Choose(1);
    ASSERT_GT(again.w, 0);
    at(again, x, y);
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the click on the failed slot";
    ASSERT_TRUE(rig.Move(4, h - 4)) << "the editor did not settle with the pointer off the rows";
    ASSERT_TRUE(rig.Screenshot("plug_browser_error"));
    ASSERT_TRUE(rig.Key(XK_Escape)) << "the editor did not settle after Escape";

    owned.reset();
    plugin->Deactivate();
    plugin.reset();
}

}  // namespace
