// The header band and its tool row: hits at their places for the width, the console and mode
// buttons by mode and shown instance, the track name's fit, and the tool states.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/ui/EditorFixture.h"
#include "tests/ui/InputRig.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

const Editor::Hit* FindHit(const Editor& ed, Editor::Kind kind, int index = -99) {
    for (const Editor::Hit& h : ed.hits)
        if (h.kind == kind && (index == -99 || h.index == index)) return &h;
    return nullptr;
}

struct Header : EditorFixture {
    zvtest::RecordingNvg nvg;
    Header() { Set("ui.zoom", "1"); }
    void Draw() {
        nvg.BeginFrame(ed.width, 200);
        ed.DrawHeaderContent(nvg.Ctx());
        nvg.EndFrame();
    }
    // The texts drawn with this string.
    std::vector<const zvtest::DrawnText*> Texts(const std::string& s) const { return nvg.TextsNamed(s); }
};

TEST(Header, HitsAtTheirPlacesForTheWidth) {
    Header h;
    h.ed.Layout();
    ASSERT_FLOAT_EQ(h.ed.width, 932);
    struct Want {
        Editor::Kind kind;
        int index;
        Rect r;
    } wants[] = {
        {Editor::kViewButton, 0, {535, -58.5f, 31, 23}},
        {Editor::kViewButton, 1, {568, -58.5f, 31, 23}},
        {Editor::kPresetButton, 0, {496, -58.5f, 30, 23}},
        {Editor::kExpertButton, 0, {812, -92, 74, 21}},
        {Editor::kGearButton, 0, {894, -94, 26, 25}},
        {Editor::kSizeStep, -1, {758, -91, 21, 19}},
        {Editor::kSizeStep, 1, {781, -91, 21, 19}},
        {Editor::kPaste, 0, {864, -58, 56, 22}},
        {Editor::kCopy, 0, {810, -58, 50, 22}},
        {Editor::kSlot, 0, {692, -58, 24, 22}},
        {Editor::kSlot, 3, {776, -58, 24, 22}},
        {Editor::kUndoRedo, -1, {614, -58, 28, 22}},
        {Editor::kUndoRedo, 1, {646, -58, 28, 22}},
        {Editor::kAbout, 0, {8, -96, 120, 30}},
        {Editor::kModeButton, 0, {932 - 192 - 102, -92, 102, 21}},
    };
    for (const Want& w : wants) {
        const Editor::Hit* hit = FindHit(h.ed, w.kind, w.index);
        ASSERT_NE(hit, nullptr) << w.kind << " " << w.index;
        EXPECT_FLOAT_EQ(hit->r.x, w.r.x) << w.kind << " " << w.index;
        EXPECT_FLOAT_EQ(hit->r.y, w.r.y) << w.kind << " " << w.index;
        EXPECT_FLOAT_EQ(hit->r.w, w.r.w) << w.kind << " " << w.index;
        EXPECT_FLOAT_EQ(hit->r.h, w.r.h) << w.kind << " " << w.index;
        EXPECT_FALSE(hit->layer);
    }
    EXPECT_STREQ(FindHit(h.ed, Editor::kSlot, 2)->tip, "Setting C");
    EXPECT_EQ(FindHit(h.ed, Editor::kExpertButton)->param, p::ExpertMode);
    // The header's hits come first, in the table's order.
    EXPECT_EQ(h.ed.hits[0].kind, Editor::kViewButton);
    EXPECT_EQ(h.ed.hits[2].kind, Editor::kPresetButton);

    // The view toggle's well spans 534..600; the About hit follows the drawn title.
    h.Draw();
    bool well = false;
    for (const auto& c : h.nvg.calls)
        if (c.kind == zvtest::DrawCall::kFill && std::abs(c.bounds.x0 - 534) < 0.01f &&
            std::abs(c.bounds.x1 - 600) < 0.01f)
            well = true;
    EXPECT_TRUE(well);
    ASSERT_GT(h.ed.stripState.titleRight, 130);
    h.ed.Layout();
    EXPECT_FLOAT_EQ(FindHit(h.ed, Editor::kAbout)->r.w, h.ed.stripState.titleRight - 4);

    // The graph view's preset button grows to the left.
    h.Set("ui.view", "graph");
    h.ed.Layout();
    const float W = h.ed.width;
    const Editor::Hit* presets = FindHit(h.ed, Editor::kPresetButton);
    EXPECT_FLOAT_EQ(presets->r.w, 190);
    EXPECT_FLOAT_EQ(presets->r.x, W - 406 - 190);
}

TEST(Header, ConsoleSelectorOnlyInExpertMode) {
    Header h;
    h.Param(p::ExpertMode) = 0;
    h.ed.Layout();
    EXPECT_EQ(FindHit(h.ed, Editor::kConsoleButton), nullptr);
    EXPECT_EQ(h.ed.stripState.consoleRect.w, 0);
    h.Draw();
    EXPECT_TRUE(h.Texts("CLEAN").empty());
    EXPECT_EQ(h.Texts("SIMPLE").size(), 1u);

    h.Param(p::ExpertMode) = 1;
    h.Param(p::Console) = 3;
    h.ed.Layout();
    const Editor::Hit* c = FindHit(h.ed, Editor::kConsoleButton);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->param, p::Console);
    EXPECT_FLOAT_EQ(c->r.w, 82 * 1.3f + 30);
    h.Draw();
    ASSERT_EQ(h.Texts("AMERICAN").size(), 1u);
    EXPECT_FLOAT_EQ(h.Texts("AMERICAN")[0]->colour.g, col::Cyan().g);
    EXPECT_EQ(h.Texts("EXPERT").size(), 1u);
}

TEST(Header, ModeButtonByModeAndShownInstance) {
    Header h;
    FakeInstance other;
    other.trackName = "Snare";
    h.ed.Layout();
    h.Draw();
    EXPECT_EQ(h.Texts("CHANNEL").size(), 2u);  // the title's word and the mode button
    EXPECT_STREQ(FindHit(h.ed, Editor::kModeButton)->tip,
                 "CHANNEL: a track. GROUP: on a group bus. MASTER: on the stereo out");

    // A CHANNEL instance showing another strip has no mode button; the track name is cyan.
    h.ed.ShowInstance(&other);
    EXPECT_EQ(FindHit(h.ed, Editor::kModeButton), nullptr);
    EXPECT_EQ(h.ed.stripState.modeRect.w, 0);
    h.Draw();
    ASSERT_EQ(h.Texts("SNARE").size(), 1u);
    EXPECT_FLOAT_EQ(h.Texts("SNARE")[0]->colour.b, col::Cyan().b);

    // A GROUP instance showing a strip opened from its mixer leads back to it.
    h.Set("ui.mix.mode", "1");
    h.ed.Layout();
    ASSERT_NE(FindHit(h.ed, Editor::kModeButton), nullptr);
    EXPECT_STREQ(FindHit(h.ed, Editor::kModeButton)->tip, "Back to the GROUP / MASTER window");
    h.Draw();
    EXPECT_EQ(h.Texts("< GROUP").size(), 1u);
    h.Set("ui.mix.mode", "2");
    h.ed.Layout();
    h.Draw();
    EXPECT_EQ(h.Texts("< MASTER").size(), 1u);
}

TEST(Header, LongTrackNamesShrinkTo14ThenLoseTheirEnd) {
    Header h;
    h.ed.Layout();
    struct Case {
        std::string name;
        bool shrinks, cut;
    } cases[] = {
        {"Vox", false, false},
        {std::string(40, 'M'), true, false},
        {std::string(120, 'M'), true, true},
    };
    for (const Case& c : cases) {
        h.host.self.trackName = c.name;
        h.Draw();
        const zvtest::DrawnText* t = nullptr;
        for (const auto& d : h.nvg.texts)
            if (std::abs(d.y - 89.5f) < 0.01f) t = &d;
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_LE(t->x + t->width, h.ed.width - 14 + 0.5f) << c.name;
        if (c.shrinks) {
            EXPECT_LT(t->size, 24);
            EXPECT_GE(t->size, 14);
        } else {
            EXPECT_FLOAT_EQ(t->size, 24);
        }
        EXPECT_EQ(t->text.back() == '.', c.cut) << t->text;
        if (c.cut) {
            EXPECT_FLOAT_EQ(t->size, 14);
        }
    }
}

TEST(ToolRow, UndoWhilePendingPasteAfterCopyAndTheCopyFlash) {
    InputRig r;
    zvtest::RecordingNvg nvg;
    auto draw = [&] {
        nvg.BeginFrame(r.ed.width, 200);
        r.ed.DrawToolRow(nvg.Ctx());
        nvg.EndFrame();
    };
    // The undo arrow's ink: a stroke inside the undo box.
    auto undoInk = [&] {
        const Editor::Hit* u = FindHit(r.ed, Editor::kUndoRedo, -1);
        for (const auto& c : nvg.calls)
            if (c.kind == zvtest::DrawCall::kStroke && c.bounds.x0 > u->r.x &&
                c.bounds.x1 < u->r.x + u->r.w && c.bounds.y0 > u->r.y + 100)
                return c.Colour();
        return nvgRGBA(0, 0, 0, 0);
    };
    r.ed.Tick(0.03f);
    draw();
    const NVGcolor off = undoInk();
    EXPECT_LT(off.a, 0.6f);  // faint at half alpha

    // A knob edit before its step is committed already enables undo.
    r.ed.BeginE(p::Fader);
    r.ed.SetP(p::Fader, -6.0f);
    draw();
    EXPECT_GT(undoInk().a, 0.9f);
    r.ed.EndE(p::Fader);

    auto text = [&](const char* s) {
        auto t = nvg.TextsNamed(s);
        return t.empty() ? nvgRGBA(0, 0, 0, 0) : t[0]->colour;
    };
    draw();
    const NVGcolor pasteDim = text("PASTE");
    EXPECT_LT(pasteDim.a, 0.6f);
    const Editor::Hit* copy = FindHit(r.ed, Editor::kCopy);
    r.Click(copy->r.x + 5, copy->r.y + 5);
    EXPECT_FLOAT_EQ(r.ed.copiedFlash, 0.5f);
    draw();
    EXPECT_GT(text("PASTE").a, 0.9f);
    EXPECT_FLOAT_EQ(text("COPY").g, col::Cyan().g);
    r.ed.Tick(0.3f);
    r.ed.Tick(0.3f);
    draw();
    EXPECT_NE(text("COPY").g, col::Cyan().g);

    // The current slot is the orange box with a dark letter; a slot holding settings is dim.
    r.host.values()["ab.cur"] = "1";
    r.host.values()["ab.2"] = "x";
    draw();
    EXPECT_NEAR(text("B").r, 17 / 255.0f, 0.01f);
    DarkGround light;  // the tool row's inks
    EXPECT_FLOAT_EQ(text("C").r, col::Dim().r);
    EXPECT_FLOAT_EQ(text("D").r, col::Faint().r);
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
