// A hosted zam plug-in's editor opened from the strip's slot panel, in both deliverables: the
// press on the slot's name button (found by laying out the same strip in this process) opens a
// window of its own, named after the plug-in and transient for the strip's window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "host/PlugRack.h"
#include "tests/ui/FakeHost.h"

namespace {

using zvh::EditorRig;

const char* const kZam = "/usr/lib/clap/ZamComp.clap";

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& out, const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A "plug.rack" record with ZamComp (CLAP) in slot 0 and slot 1 empty.
std::string ZamRack() {
    std::vector<uint8_t> b = {'R', 'P', 'V', 'Z'};
    PutU32(b, 1);
    PutU32(b, 1);
    PutU32(b, 1);
    PutStr(b, kZam);
    PutStr(b, "");
    PutStr(b, "ZamComp");
    PutStr(b, "Damien Zammit");
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 0);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t v : b) text += {kHex[v >> 4], kHex[v & 15]};
    return text;
}

// The slot-0 name button in content coordinates, from the same strip laid out here.
chstrip::ui::Rect SlotRow(float& width) {
    chstrip::ui::test::FakeHost host;
    host.self.strip->rack.slots[0].ref.path = kZam;
    chstrip::ui::Editor ed(&host);
    ed.Layout();
    width = ed.width;
    for (const auto& h : ed.hits)
        if (h.kind == chstrip::ui::Editor::kPlugChoose && h.index == 0) return h.r;
    return chstrip::ui::Rect{};
}

class SlotEditorWindow : public ::testing::TestWithParam<std::string> {};

TEST_P(SlotEditorWindow, PressOnTheSlotOpensTheZamEditorOverTheStrip) {
    ZVH_NEED_DISPLAY();
    if (access(kZam, R_OK) != 0) GTEST_SKIP() << "zam-plugins are not installed";
    auto plugin = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\nplug.rack " + ZamRack() + "\n"));
    ASSERT_TRUE(plugin->Activate(48000, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 1024, 512));
    EXPECT_EQ(plugin->Latency(), 64u);  // the slot runs in 64-frame blocks

    float width = 0;
    const chstrip::ui::Rect row = SlotRow(width);
    ASSERT_GT(row.w, 0);

    auto owned = std::make_unique<EditorRig>(*plugin);
    EditorRig& rig = *owned;
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    int w = 0, h = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    const float f = (float)w / width;  // zoom times scale factor
    const int x = (int)((row.x + row.w / 2) * f), y = (int)((row.y + row.h / 2 + 100) * f);
    zvh::Image before;
    ASSERT_TRUE(zvh::ShotDrawn(rig, GetParam() + "_slot_panel", before)) << "the strip was never drawn whole";
    EXPECT_TRUE(zvh::TopLevelNamed(rig.dpy, "ZamComp").empty());

    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the press on the slot";
    std::vector<Window> found;
    EXPECT_TRUE(rig.WaitUntil([&] { return !(found = zvh::TopLevelNamed(rig.dpy, "ZamComp")).empty(); }))
        << "the ZamComp window never opened";
    ASSERT_EQ(found.size(), 1u) << "no ZamComp window after the press at " << x << "," << y;
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(rig.dpy, found[0], &transientFor));
    EXPECT_EQ(transientFor, rig.parent);
    int ew = 0, eh = 0;
    ASSERT_TRUE(rig.WindowSize(found[0], ew, eh));
    EXPECT_GT(ew, 100);
    EXPECT_GT(eh, 100);

    // A second press brings the same window forward instead of opening another.
    ASSERT_TRUE(rig.Click(x, y)) << "the editor did not settle after the second press";
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(zvh::TopLevelNamed(rig.dpy, "ZamComp").size(), 1u);
    // The window belongs to the instance, not to the strip's editor: it goes with the instance.
    owned.reset();
    plugin->Deactivate();
    plugin.reset();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(zvh::TopLevelNamed(d, "ZamComp").empty()) << "the hosted editor outlived its instance";
    XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(Formats, SlotEditorWindow, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
