// The strip view through the CLAP deliverable under a virtual X server: golden pictures of
// simple and expert mode in both looks, and a knob drag by XTest that the host sees, the knob's
// value text follows and Ctrl+Z takes back. Knob positions come from the editor's own layout.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "SwapCounter.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "support/RecordingNvg.h"
#include "ui/Text.h"
#include "ui/menus/FactoryPresets.h"

namespace {

using zvh::EditorRig;
using zvh::Image;

class StripView : public zvh::XvfbEditorTest {
  protected:
    StripView() : XvfbEditorTest(256) {}
    // Mode and look go in before the editor opens: look and zoom (none of the global default
    // size) through the state, the mode as host automation.
    void Prepare(bool expert, bool vintage) {
        ASSERT_TRUE(zvh::SendState(
            *plugin, std::string("ui.look ") + (vintage ? "vintage" : "modern") + "\nui.zoom 1\n",
            {{chstrip::p::ExpertMode, expert ? 1.0 : 0.0, 0}}));
        model.Set("ui.look", vintage ? "vintage" : "modern");
        model.Param(chstrip::p::ExpertMode) = expert ? 1.0f : 0.0f;
        model.ed.Layout();
    }
    void OpenAndSettle(EditorRig& rig) {
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        // No pointer over the editor: no hover highlight, no tooltip.
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(rig.WaitIdles(6));
        int w = 0, h = 0;
        ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
        // The model's layout is the editor's layout at the window's zoom.
        zoom = (float)w / model.ed.width;
        ASSERT_GT(zoom, 0.5f);
        ASSERT_NEAR(h, (model.ed.contentHeight + 100) * zoom, 1.5f);
    }
    // Shots the drawn editor until it shows its golden picture `name` (bounded), closes it and
    // checks the last shot against that picture.
    void ExpectGoldenShot(EditorRig& rig, const std::string& name) {
        Image shot;
        ASSERT_TRUE(zvh::ShotDrawn(rig, name, shot));
        EXPECT_TRUE(rig.ShotWhen(name, shot, [&](const Image& i) { return zvh::MatchesGolden(i, name); }))
            << "the editor never showed " << name << " as its golden picture does";
        rig.Close();
        zvh::ExpectGolden(shot, name);
    }
    float zoom = 1.0f;
};

TEST_F(StripView, GoldenPicturesOfBothModesAndLooks) {
    for (bool expert : {false, true})
        for (bool vintage : {false, true}) {
            const std::string name = std::string("strip_") + (expert ? "expert" : "simple") + "_" +
                                     (vintage ? "vintage" : "modern");
            SCOPED_TRACE(name);
            Prepare(expert, vintage);
            EditorRig rig(*plugin);
            OpenAndSettle(rig);
            if (HasFatalFailure()) return;
            ASSERT_NO_FATAL_FAILURE(ExpectGoldenShot(rig, name));
        }
}

// The value text of a knob as drawn: the brightest ink in a box below its centre changes when
// the value does. Compared as pixel rows around the text.
long TextDifference(const Image& a, const Image& b, float cx, float cy, float radius) {
    long d = 0;
    const int x0 = (int)(cx - radius), x1 = (int)(cx + radius);
    const int y0 = (int)(cy - radius), y1 = (int)(cy + radius + 14);
    for (int y = std::max(0, y0); y < std::min(a.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(a.w, x1); ++x)
            for (int c = 0; c < 3; ++c) d += std::abs((int)a.At(x, y)[c] - (int)b.At(x, y)[c]) > 40;
    return d;
}

TEST_F(StripView, KnobDragMovesTheHostParameterByTheDragLawAndCtrlZTakesItBack) {
    namespace p = chstrip::p;
    Prepare(true, false);
    const chstrip::ui::Editor::Hit* knob = nullptr;
    for (const auto& h : model.ed.hits)
        if (h.kind == chstrip::ui::Editor::kKnob && h.param == p::CompThreshold && !h.layer) knob = &h;
    ASSERT_NE(knob, nullptr) << "no Comp Threshold knob in the layout";
    float radius = 20;
    for (const auto& k : model.ed.knobs)
        if (k.param == p::CompThreshold) radius = k.radius;
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    if (HasFatalFailure()) return;
    // Window pixels of the knob's centre: content y 0 lies 100 logical px down.
    const float cx = (knob->r.x + knob->r.w / 2) * zoom, cy = (knob->r.y + knob->r.h / 2 + 100) * zoom;
    radius *= zoom;
    const int x = (int)std::lround(cx), y = (int)std::lround(cy);
    const int step = (int)std::lround(5 * zoom);
    const double before = plugin->ParamValue(p::CompThreshold);
    const auto& info = chstrip::Info(p::CompThreshold);
    Image start;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "knob_drag_before", start));

    // 50 logical px down in steps: a quarter of the range.
    ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle with the pointer on the knob";
    ASSERT_TRUE(rig.Button(1, true)) << "the editor did not settle after the press";
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(rig.Move(x, y + step * i)) << "the editor did not settle during the drag, step " << i;
    ASSERT_TRUE(rig.Button(1, false)) << "the editor did not settle after the release";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    const double moved = 10.0 * step / zoom / 200.0;  // of the range
    const double want =
        std::clamp(before - moved * (info.max - info.min), (double)info.min, (double)info.max);
    EXPECT_TRUE(zvh::WaitWithBlocks(
        rig, *plugin, [&] { return std::fabs(plugin->ParamValue(p::CompThreshold) - want) <= 0.3; }))
        << "the host never read the dragged value " << want;
    ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    const double dragged = plugin->ParamValue(p::CompThreshold);
    EXPECT_NEAR(dragged, want, 0.3);
    Image after;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "knob_drag_after", after));
    EXPECT_TRUE(rig.ShotWhen("knob_drag_after", after, [&](const Image& i) {
        return TextDifference(start, i, cx, cy, radius) > 20;
    })) << "the knob's value text never changed";
    EXPECT_GT(TextDifference(start, after, cx, cy, radius), 20) << "the knob's value text did not change";

    // Past the commit delay the drag is one undo step.
    ASSERT_NO_FATAL_FAILURE(zvh::WaitEditorSeconds(rig, 0.6));
    ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle with the pointer on the knob";
    ASSERT_TRUE(rig.Key(XK_z, ControlMask)) << "the editor did not settle after Ctrl+Z";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    EXPECT_TRUE(zvh::WaitWithBlocks(rig, *plugin, [&] {
        return std::fabs(plugin->ParamValue(p::CompThreshold) - before) <= 1e-3;
    })) << "the host never read the value from before the drag";
    ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    EXPECT_NEAR(plugin->ParamValue(p::CompThreshold), before, 1e-3);
    Image undone;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "knob_drag_undone", undone));
    EXPECT_TRUE(rig.ShotWhen("knob_drag_undone", undone, [&](const Image& i) {
        return TextDifference(start, i, cx, cy, radius) < 20;
    })) << "the knob's value text never came back";
    EXPECT_LT(TextDifference(start, undone, cx, cy, radius), 20);
}

// A settled vintage strip with a console desk's surface: a host change of Console shows the
// header's new choice and the new desk's surface in the same frame: of the frames presented
// after the change, none shows the one without the other.
TEST_F(StripView, HostChangeOfConsoleShowsHeaderAndSurfaceInOneFrame) {
    namespace p = chstrip::p;
    Prepare(true, true);
    ASSERT_TRUE(zvh::SendState(*plugin, "", {{p::Console, 1.0, 0}}));
    model.Param(p::Console) = 1;
    model.ed.Layout();
    ASSERT_EQ(model.ed.skinKind, 1);
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    if (HasFatalFailure()) return;
    // Idle: two seconds of ticks without a frame.
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 10) << "the editor never stopped presenting frames";
        const long before = zvh::SwapCount();
        ASSERT_TRUE(rig.WaitIdles(60));
        if (zvh::SwapCount() == before) break;
    }
    const chstrip::ui::Rect header = model.ed.stripState.consoleRect;
    // A patch of the saturation panel's plate, away from its controls.
    const chstrip::ui::Rect sat = model.ed.modRect[chstrip::kModSat];
    const chstrip::ui::Rect plate{sat.x + sat.w - 60, sat.y + sat.h - 26, 40, 16};
    ASSERT_GT(sat.w, 0.0f);
    const auto crops = [&](const Image& shot) {
        return std::make_pair(zvh::CropContent(shot, header, zoom), zvh::CropContent(shot, plate, zoom));
    };
    Image shot;
    ASSERT_TRUE(rig.Screenshot("console_change_before", &shot));
    const auto before = crops(shot);

    // Every frame presented from now on, as it is presented.
    std::vector<std::pair<Image, Image>> seen;
    zvh::WatchFrames([&](const Image& frame) { seen.push_back(crops(frame)); });
    const bool sent = zvh::SendState(*plugin, "", {{p::Console, 3.0, 0}});
    // Until the editor rests again: 30 idles in a row without a frame.
    const bool came = sent && rig.WaitUntil([&] { return !seen.empty(); });
    bool rested = false;
    for (int round = 0; came && !rested && round < 60; ++round) {
        const size_t frames = seen.size();
        if (!rig.WaitIdles(30)) break;
        rested = seen.size() == frames;
    }
    zvh::WatchFrames(nullptr);
    ASSERT_TRUE(sent);
    ASSERT_FALSE(seen.empty()) << "no frame after the change";
    ASSERT_TRUE(rested) << "the editor did not come to rest after the change";
    ASSERT_TRUE(zvh::ShotDrawn(rig, "console_change_after", shot));
    const auto after = crops(shot);
    ASSERT_NE(after.first.rgb, before.first.rgb) << "the header does not show the new console";
    ASSERT_NE(after.second.rgb, before.second.rgb) << "the surface does not change with the console";
    for (size_t i = 0; i < seen.size(); ++i) {
        const bool headerNew = seen[i].first.rgb != before.first.rgb;
        const bool surfaceNew = seen[i].second.rgb != before.second.rgb;
        EXPECT_EQ(headerNew, surfaceNew)
            << "frame " << i << " shows the new console's "
            << (headerNew ? "header on the old surface" : "surface under the old header");
    }
}

// Clicks a hit of the model's layout in the real window and in the model, so both stay in step.
class MenuView : public StripView {
  protected:
    const chstrip::ui::Editor::Hit* Find(chstrip::ui::Editor::Kind kind, int index) {
        for (const auto& h : model.ed.hits)
            if (h.kind == kind && (index < 0 || h.index == index)) return &h;
        return nullptr;
    }
    void Press(EditorRig& rig, const chstrip::ui::Editor::Hit& h) {
        const float x = h.r.x + h.r.w / 2, y = h.r.y + h.r.h / 2;
        ASSERT_TRUE(rig.Move((int)std::lround(x * zoom), (int)std::lround((y + 100) * zoom)))
            << "the editor did not settle with the pointer on kind " << h.kind << " index " << h.index;
        ASSERT_TRUE(rig.Button(1, true)) << "the editor did not settle after the press";
        ASSERT_TRUE(rig.Button(1, false)) << "the editor did not settle after the release";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        ASSERT_TRUE(rig.WaitIdles(6));
        model.ed.OnMouseDown(x * model.ed.zoom, (y + 100) * model.ed.zoom,
                             chstrip::ui::MouseMods{true, false, false, false});
        model.ed.Layout();
    }
};

// A stored A-D settings slot and the loaded preset are saved outside the parameters: each marks
// the host's project modified; opening the editor and its menu does not.
TEST_F(MenuView, PresetMenuLoadsKickClickAndTheHostSeesIt) {
    const auto& factory = chstrip::presets::FactoryPresets();
    int kick = -1;
    for (size_t i = 0; i < factory.size(); ++i)
        if (std::string(factory[i].name) == "Kick Click") kick = (int)i;
    ASSERT_GE(kick, 0);
    Prepare(true, false);
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    if (HasFatalFailure()) return;
    EXPECT_EQ(plugin->HostCalls("dirty"), 0) << "the editor opened";
    // Setting B: the settings so far are stored in A.
    const auto* settingB = Find(chstrip::ui::Editor::kSlot, 1);
    ASSERT_NE(settingB, nullptr);
    Press(rig, *settingB);
    EXPECT_GE(plugin->HostCalls("dirty"), 1) << "A-D slot stored";
    EXPECT_NE(zvh::LineValue(zvh::StripText(*plugin), "ab.0"), "");
    const int marks = plugin->HostCalls("dirty");

    const auto* button = Find(chstrip::ui::Editor::kPresetButton, -1);
    ASSERT_NE(button, nullptr);
    Press(rig, *button);
    ASSERT_TRUE(model.ed.menuState.presetMenuOpen);
    // The row may sit under its closed category heading: open the heading first.
    if (!Find(chstrip::ui::Editor::kMenuRow, 100 + kick)) {
        const int cat = chstrip::presets::CategoryOf("Kick Click");
        const auto* heading = Find(chstrip::ui::Editor::kMenuRow, 180 + cat);
        ASSERT_NE(heading, nullptr);
        Press(rig, *heading);
    }
    const auto* row = Find(chstrip::ui::Editor::kMenuRow, 100 + kick);
    ASSERT_NE(row, nullptr) << "no Kick Click row";
    Image open;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "preset_menu_kick", open));
    EXPECT_EQ(plugin->HostCalls("dirty"), marks) << "the menu opened";
    Press(rig, *row);
    const auto loaded = [&] {
        for (const auto& [param, value] : factory[(size_t)kick].overrides) {
            const auto& info = chstrip::Info(param);
            if (std::fabs(plugin->ParamValue(param) - value) > 1e-3 * (info.max - info.min) + 1e-4)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(zvh::WaitWithBlocks(rig, *plugin, loaded)) << "the host never read Kick Click's values";
    ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    EXPECT_GT(plugin->HostCalls("dirty"), marks) << "the preset loaded";
    int changed = 0;
    for (const auto& [param, value] : factory[(size_t)kick].overrides) {
        const auto& info = chstrip::Info(param);
        EXPECT_NEAR(plugin->ParamValue(param), value, 1e-3 * (info.max - info.min) + 1e-4)
            << "parameter " << param;
        changed += std::fabs(value - info.def) > 1e-6;
    }
    EXPECT_GT(changed, 0);
    rig.Close();
}

// At zoom 0.8 (a fresh strip on a 1080-line screen) the two mode descriptions of the settings
// menu are drawn at one size and every blank shows: between two words of a row the window has
// a column without ink. Words and rows come from the editor's drawing on the recording back-end.
TEST_F(MenuView, ModeDescriptionsShareOneSizeAndShowTheirBlanksAtZoom08) {
    ASSERT_TRUE(zvh::SendState(*plugin, "ui.look modern\nui.zoom 0.8\n"));
    model.Set("ui.look", "modern");
    model.Set("ui.zoom", "0.8");
    model.ed.Layout();
    EditorRig rig(*plugin);
    OpenAndSettle(rig);
    if (HasFatalFailure()) return;
    ASSERT_NEAR(zoom, 0.8f, 0.002f);
    const auto* gear = Find(chstrip::ui::Editor::kGearButton, -1);
    ASSERT_NE(gear, nullptr);
    Press(rig, *gear);
    ASSERT_TRUE(model.ed.menuState.gearOpen);

    zvtest::RecordingNvg rec;
    rec.BeginFrame(model.ed.width * zoom, (model.ed.contentHeight + 100) * zoom);
    nvgScale(rec.Ctx(), zoom, zoom);
    model.ed.DrawUnzoomed(rec.Ctx());
    rec.EndFrame();
    // The two rows' boxes and the words of their descriptions, as drawn.
    struct Row {
        const char* name;
        float bx, by, bw, bh, half;
        std::vector<const zvtest::DrawnText*> words;
    };
    std::vector<Row> rows;
    for (int id : {1, 2}) {
        const char* name = id == 1 ? "SIMPLE MODE" : "EXPERT MODE";
        SCOPED_TRACE(name);
        const chstrip::ui::Editor::Hit* row = nullptr;
        for (const auto& h : model.ed.hits)
            if (h.layer && h.kind == chstrip::ui::Editor::kMenuRow && h.index == id) row = &h;
        ASSERT_NE(row, nullptr);
        Row r{name, row->r.x * zoom, (row->r.y + 100) * zoom, row->r.w * zoom, row->r.h * zoom, 0, {}};
        bool after = false;
        for (const zvtest::DrawnText& t : rec.texts) {
            if (t.text == name) {
                after = true;
            } else if (after) {
                if (!(t.devX >= r.bx && t.devX <= r.bx + r.bw && t.devY >= r.by && t.devY <= r.by + r.bh))
                    break;
                r.words.push_back(&t);
            }
        }
        ASSERT_GT(r.words.size(), 3u);
        r.half = 0.4f * chstrip::ui::FaceSize("Saira", r.words.front()->size) * zoom;
        rows.push_back(r);
    }
    // What a shot shows of each row: for each pair of words on one line whether a column without
    // ink lies between them, and the pixel rows with ink in its first text row (the size as drawn).
    struct Seen {
        std::vector<std::vector<bool>> clear;
        int inkRows[2] = {0, 0};
        bool Good() const {
            for (const auto& row : clear)
                for (bool c : row)
                    if (!c) return false;
            return std::abs(inkRows[0] - inkRows[1]) <= 1;
        }
    };
    const auto look = [&](const Image& shot) {
        Seen seen;
        for (size_t k = 0; k < rows.size(); ++k) {
            const Row& r = rows[k];
            seen.clear.emplace_back();
            // Ink: far from the row's body, sampled at its left padding.
            const uint8_t* body = shot.At((int)(r.bx + 5), (int)(r.by + r.bh / 2));
            const auto ink = [&](int x, int y) {
                const uint8_t* p = shot.At(x, y);
                return std::max({std::abs(p[0] - body[0]), std::abs(p[1] - body[1]),
                                 std::abs(p[2] - body[2])}) > 40;
            };
            for (size_t i = 1; i < r.words.size(); ++i) {
                const zvtest::DrawnText& a = *r.words[i - 1];
                const zvtest::DrawnText& b = *r.words[i];
                if (std::fabs(a.devY - b.devY) > 0.5f) continue;
                bool clear = false;
                for (int x = (int)std::floor(a.devX + a.width * zoom); x <= (int)std::ceil(b.devX) && !clear;
                     ++x) {
                    bool any = false;
                    for (int y = (int)(a.devY - r.half); y <= (int)(a.devY + r.half); ++y)
                        any = any || ink(x, y);
                    clear = !any;
                }
                seen.clear.back().push_back(clear);
            }
            for (int y = (int)(r.words.front()->devY - 2 * r.half);
                 y <= (int)(r.words.front()->devY + r.half); ++y)
                for (int x = (int)r.bx + 10; x < (int)(r.bx + r.bw - 10); ++x)
                    if (ink(x, y)) {
                        ++seen.inkRows[k];
                        break;
                    }
        }
        return seen;
    };
    Image shot;
    ASSERT_TRUE(zvh::ShotDrawn(rig, "settings_menu_zoom80", shot));
    EXPECT_TRUE(rig.ShotWhen("settings_menu_zoom80", shot, [&](const Image& i) { return look(i).Good(); }))
        << "the mode descriptions never showed their blanks at one size";
    rig.Close();

    const Seen seen = look(shot);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        size_t pair = 0;
        for (size_t i = 1; i < rows[k].words.size(); ++i) {
            const zvtest::DrawnText& a = *rows[k].words[i - 1];
            const zvtest::DrawnText& b = *rows[k].words[i];
            if (std::fabs(a.devY - b.devY) > 0.5f) continue;
            EXPECT_TRUE(seen.clear[k][pair++]) << "no blank between " << a.text << " and " << b.text;
        }
    }
    EXPECT_NEAR(seen.inkRows[0], seen.inkRows[1], 1) << "the descriptions are drawn at different sizes";
}

TEST_F(MenuView, GoldenPicturesOfThePresetAndSettingsMenusInBothLooks) {
    for (bool vintage : {false, true})
        for (auto kind : {chstrip::ui::Editor::kPresetButton, chstrip::ui::Editor::kGearButton}) {
            const std::string name =
                std::string(kind == chstrip::ui::Editor::kPresetButton ? "preset_menu" : "settings_menu") +
                (vintage ? "_vintage" : "_modern");
            SCOPED_TRACE(name);
            Prepare(true, vintage);
            EditorRig rig(*plugin);
            OpenAndSettle(rig);
            if (HasFatalFailure()) return;
            const auto* button = Find(kind, -1);
            ASSERT_NE(button, nullptr);
            Press(rig, *button);
            ASSERT_NO_FATAL_FAILURE(ExpectGoldenShot(rig, name));
        }
}

}  // namespace
