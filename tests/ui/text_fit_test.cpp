// Every text inside its box at every zoom step: every view, menu and popup laid out and drawn on
// the recording back-end at each zoom the size steps reach, each text's glyphs (as NanoVG places
// them at that zoom) held against the box it sits in, the window included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

using zvtest::Box;
using zvtest::DrawCall;
using zvtest::DrawnText;
using zvtest::RecordingNvg;

// The zooms of the size steps: 0.6 to 1.7 in tenths, and 1.75.
std::vector<float> ZoomSteps() {
    std::vector<float> z;
    for (int i = 6; i <= 17; ++i) z.push_back((float)i / 10.0f);
    z.push_back(1.75f);
    return z;
}

// One frame of the window at `zoom`, as the window draws it (device pixels, scale 1).
void DrawWindow(Editor& ed, RecordingNvg& rec) {
    rec.BeginFrame(ed.width * ed.zoom, (100 + ed.contentHeight) * ed.zoom);
    nvgSave(rec.Ctx());
    nvgScale(rec.Ctx(), ed.zoom, ed.zoom);
    if (ed.mixerView)
        ed.mixer.DrawFrame(rec.Ctx());
    else
        ed.DrawUnzoomed(rec.Ctx());
    nvgRestore(rec.Ctx());
    rec.EndFrame();
}

Box Intersect(const Box& a, const Box& b) {
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A text as drawn: its glyph quads (one pixel of fontstash's padding off each side), cut by the
// scissor they were drawn with. Empty (x1 < x0) for a text of blanks.
struct Inked {
    const DrawnText* text;
    Box ink{0, 0, -1, -1};
};

std::vector<Inked> InkedTexts(const RecordingNvg& rec) {
    std::vector<Inked> out;
    size_t c = 0;
    for (size_t i = 0; i < rec.texts.size(); ++i) {
        const DrawnText& t = rec.texts[i];
        const int until = i + 1 < rec.texts.size() ? rec.texts[i + 1].index : rec.next;
        Inked k{&t};
        while (c < rec.calls.size() && rec.calls[c].index < t.index) ++c;
        bool any = false;
        for (size_t j = c; j < rec.calls.size() && rec.calls[j].index < until; ++j) {
            const DrawCall& g = rec.calls[j];
            if (g.kind != DrawCall::kTriangles || !g.Textured()) break;
            Box b{g.bounds.x0 + 1, g.bounds.y0 + 1, g.bounds.x1 - 1, g.bounds.y1 - 1};
            if (g.HasScissor()) b = Intersect(b, g.ScissorBox());
            if (b.x1 < b.x0 || b.y1 < b.y0) continue;
            if (!any)
                k.ink = b;
            else
                k.ink = Box{std::min(k.ink.x0, b.x0), std::min(k.ink.y0, b.y0), std::max(k.ink.x1, b.x1),
                            std::max(k.ink.y1, b.y1)};
            any = true;
        }
        out.push_back(k);
    }
    return out;
}

// A clickable area that is a text's box: buttons, rows, chips, segments, plots. Knobs, faders,
// sliders and grips are not: their labels and readouts sit beside them.
bool BoxKind(int kind) {
    switch (kind) {
        case Editor::kKnob:
        case Editor::kFader:
        case Editor::kHFader:
        case Editor::kMiniSlider:
        case Editor::kHeightGrip:
        case Editor::kWindowGrip:
        case Editor::kVuRef:
        case Editor::kDbRange:
        case Editor::kClipLamp:
        case Editor::kBarScroll:
            return false;
        default:
            return true;
    }
}

bool MixBoxKind(int kind) {
    switch (kind) {
        case MixEditor::StripFader:
        case MixEditor::BusFader:
        case MixEditor::HostFader:
        case MixEditor::StripDrive:
        case MixEditor::HostKnob:
        case MixEditor::StripTrim:
        case MixEditor::AllDrag:
        case MixEditor::PopupPanel:
        case MixEditor::ScrollStep:
            return false;
        default:
            return true;
    }
}

constexpr float kSmallestSize = 0.7f * 7.0f;

// A popup's panel, as the menus draw it (its body).
bool IsPanel(const DrawCall& f) {
    return f.kind == DrawCall::kFill && !f.Textured() &&
           zvtest::SameColour(f.Colour(), zvtest::Rgba(28, 30, 34, 250));
}

struct Area {
    Box box;
    bool popup;
};

// The clickable areas of the frame in device pixels that are drawn as boxes (a shape of their
// size drawn before the text): the view's, then the popups'. A lamp's or a title's click area is
// no box its label must keep to.
std::vector<Area> Areas(Editor& ed, const RecordingNvg& rec) {
    std::vector<Area> all;
    const float z = ed.zoom;
    if (ed.mixerView) {
        for (const MixEditor::HitRec& h : ed.mixer.hits)
            if (MixBoxKind(h.kind))
                all.push_back({Box{h.x * z, h.y * z, (h.x + h.w) * z, (h.y + h.h) * z}, h.popup});
    } else {
        for (const Editor::Hit& h : ed.hits)
            if (BoxKind(h.kind))
                all.push_back(
                    {Box{h.r.x * z, (h.r.y + 100) * z, (h.r.x + h.r.w) * z, (h.r.y + h.r.h + 100) * z},
                     h.layer});
    }
    const float slack = 2.0f * std::max(1.0f, z);
    std::vector<Area> drawn;
    for (const Area& a : all) {
        for (const DrawCall& c : rec.calls) {
            if (c.Textured() || (c.kind != DrawCall::kFill && c.kind != DrawCall::kStroke)) continue;
            const Box& b = c.bounds;
            if (std::fabs(b.x0 - a.box.x0) <= slack && std::fabs(b.x1 - a.box.x1) <= slack &&
                std::fabs(b.y0 - a.box.y0) <= slack && std::fabs(b.y1 - a.box.y1) <= slack) {
                drawn.push_back(a);
                break;
            }
        }
    }
    return drawn;
}

float Leaves(const Box& ink, const Box& box) {
    return std::max({box.x0 - ink.x0, ink.x1 - box.x1, box.y0 - ink.y0, ink.y1 - box.y1});
}

std::string Describe(const Inked& k, const char* what, float out, const Box& box) {
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "\"%s\" (%s %.2f) %s by %.1f px: ink %.1f..%.1f x %.1f..%.1f, box %.1f..%.1f x %.1f..%.1f",
                  k.text->text.c_str(), k.text->face.c_str(), k.text->size, what, out, k.ink.x0, k.ink.x1,
                  k.ink.y0, k.ink.y1, box.x0, box.x1, box.y0, box.y1);
    return buf;
}

// Each text against what holds it: the window; the smallest clickable area that holds the middle
// of its ink (a popup's areas for a popup's texts, the view's for the view's); the panel of the
// popup it is drawn in. And no later box of the same popup (a row, a field) may be drawn over it.
// Half a device pixel is allowed for the glyphs' antialiased edges.
// The popups in drawing order: a menu's panel, or the About page's card (found by its veil and
// shadow; its closing line sits just below the card). A text drawn after one belongs to it.
struct Popup {
    int index;
    Box box;
};

std::vector<Popup> Popups(const Editor& ed, const RecordingNvg& rec) {
    std::vector<Popup> out;
    const float zoom = ed.zoom;
    // The analyzer's panel is a shade lighter, as are the graph cards: known by its place.
    const Rect& a = ed.menuState.analyzerRect;
    const Box analyzer{a.x * zoom, (a.y + 100) * zoom, (a.x + a.w) * zoom, (a.y + a.h + 100) * zoom};
    bool veil = false;
    for (const DrawCall& c : rec.calls) {
        if (c.kind != DrawCall::kFill || c.Textured()) continue;
        if (IsPanel(c) ||
            (ed.menuState.analyzerMenuOpen && zvtest::SameColour(c.Colour(), zvtest::Rgba(30, 32, 36, 250)) &&
             std::fabs(c.bounds.x0 - analyzer.x0) < 1 && std::fabs(c.bounds.y0 - analyzer.y0) < 1 &&
             std::fabs(c.bounds.x1 - analyzer.x1) < 1 && std::fabs(c.bounds.y1 - analyzer.y1) < 1))
            out.push_back({c.index, c.bounds});
        if (zvtest::SameColour(c.Colour(), zvtest::Rgba(6, 7, 9, 190))) {
            veil = true;
        } else if (veil && zvtest::SameColour(c.Colour(), zvtest::Rgba(0, 0, 0, 130))) {
            out.push_back(
                {c.index, Box{c.bounds.x0, c.bounds.y0 - 8 * zoom, c.bounds.x1, c.bounds.y1 + 20 * zoom}});
            veil = false;
        }
    }
    return out;
}

// Each text against what holds it: the window; the smallest box (a drawn clickable area) that
// holds the middle of its ink, a popup's for a popup's texts, the view's for the view's; the popup
// it is drawn in. And no later box of the same popup (a row, a field) may be drawn over it. Half a
// device pixel is allowed for the glyphs' antialiased edges.
std::vector<std::string> TextFaults(Editor& ed, const RecordingNvg& rec) {
    std::vector<std::string> faults;
    const float z = ed.zoom;
    const Box window{0, 0, ed.width * z, (100 + (ed.mixerView ? 620.0f : ed.contentHeight)) * z};
    const std::vector<Area> areas = Areas(ed, rec);
    const std::vector<Popup> popups = Popups(ed, rec);
    for (const Inked& k : InkedTexts(rec)) {
        if (k.ink.x1 < k.ink.x0) continue;
        const float cx = (k.ink.x0 + k.ink.x1) / 2, cy = (k.ink.y0 + k.ink.y1) / 2;
        float out = Leaves(k.ink, window);
        if (out > 0.5f) faults.push_back(Describe(k, "leaves the window", out, window));
        const Popup* popup = nullptr;
        for (const Popup& p : popups)
            if (p.index < k.text->index) popup = &p;
        if (popup != nullptr) {
            out = Leaves(k.ink, popup->box);
            if (out > 0.5f) faults.push_back(Describe(k, "leaves its popup", out, popup->box));
        }
        const Area* best = nullptr;
        for (const Area& a : areas) {
            if (a.popup != (popup != nullptr) || !a.box.Contains(cx, cy)) continue;
            if (!best || a.box.W() * a.box.H() < best->box.W() * best->box.H()) best = &a;
        }
        if (best != nullptr) {
            out = Leaves(k.ink, best->box);
            if (out > 0.5f) faults.push_back(Describe(k, "leaves its box", out, best->box));
        }
        // Boxes drawn over it later in its popup.
        if (popup != nullptr) {
            for (const DrawCall& f : rec.calls) {
                if (f.index <= k.text->index || f.kind != DrawCall::kFill || f.Textured()) continue;
                if (IsPanel(f)) break;
                if (f.Colour().a < 0.9f) continue;
                const Box o = Intersect(f.bounds, k.ink);
                if (o.x1 - o.x0 > 0.5f && o.y1 - o.y0 > 0.5f)
                    faults.push_back(
                        Describe(k, "is drawn over by a box", std::min(o.x1 - o.x0, o.y1 - o.y0), f.bounds));
            }
        }
        // Never below the smallest size the editor's texts are fitted to (70 % of 7), counted in
        // the editor's own units whatever scale a card is drawn at.
        const float size = k.text->size * k.text->scale / z;
        if (size < kSmallestSize - 0.01f) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "\"%s\" is drawn at %.2f, below %.2f", k.text->text.c_str(), size,
                          kSmallestSize);
            faults.push_back(buf);
        }
    }
    return faults;
}

// One scene: an editor state set on a fresh fixture.
struct Scene {
    std::string name;
    std::function<void(EditorFixture&)> set;
};

void Expert(EditorFixture& f) { f.Param(p::ExpertMode) = 1; }

std::vector<Scene> Scenes() {
    std::vector<Scene> s;
    s.push_back({"strip simple", [](EditorFixture&) {}});
    s.push_back({"strip expert console", [](EditorFixture& f) {
                     Expert(f);
                     f.Param(p::Console) = 2;
                 }});
    s.push_back({"strip vintage", [](EditorFixture& f) {
                     Expert(f);
                     f.Set("ui.look", "vintage");
                 }});
    s.push_back({"graph simple", [](EditorFixture& f) { f.Set("ui.view", "graph"); }});
    s.push_back({"graph expert", [](EditorFixture& f) {
                     Expert(f);
                     f.Set("ui.view", "graph");
                 }});
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        s.push_back({"large " + std::to_string(id), [id](EditorFixture& f) {
                         Expert(f);
                         f.Set("ui.view", "graph");
                         f.ed.popped = id;
                     }});
    }
    s.push_back({"mixer group", [](EditorFixture& f) { f.Set("ui.mix.mode", "1"); }});
    s.push_back({"mixer master", [](EditorFixture& f) { f.Set("ui.mix.mode", "2"); }});
    s.push_back({"mixer group menu", [](EditorFixture& f) {
                     f.Set("ui.mix.mode", "1");
                     f.ed.mixer.groupMenuOpen = true;
                 }});
    s.push_back({"mixer colour menu", [](EditorFixture& f) {
                     f.Set("ui.mix.mode", "1");
                     f.ed.mixer.colourMenuOpen = true;
                 }});
    s.push_back({"mixer console menu", [](EditorFixture& f) {
                     f.Set("ui.mix.mode", "2");
                     f.ed.mixer.conMenuOpen = true;
                 }});
    s.push_back({"mixer settings menu", [](EditorFixture& f) {
                     f.Set("ui.mix.mode", "2");
                     f.ed.mixer.setMenuOpen = true;
                 }});
    const auto popup = [&s](const char* name, bool graph, std::function<void(Editor&)> open) {
        s.push_back({name, [graph, open](EditorFixture& f) {
                         Expert(f);
                         if (graph) f.Set("ui.view", "graph");
                         open(f.ed);
                     }});
    };
    popup("settings menu", false, [](Editor& ed) { ed.menuState.gearOpen = true; });
    popup("settings menu graph", true, [](Editor& ed) { ed.menuState.gearOpen = true; });
    popup("about", false, [](Editor& ed) { ed.menuState.aboutOpen = true; });
    popup("preset menu", false, [](Editor& ed) { ed.menuState.presetMenuOpen = true; });
    popup("plug-in browser", false, [](Editor& ed) { ed.menuState.pbOpen = true; });
    popup("route menu", false, [](Editor& ed) { ed.menuState.routeMenuOpen = true; });
    popup("mode menu", false, [](Editor& ed) { ed.menuState.modeMenuOpen = true; });
    popup("console menu", false, [](Editor& ed) { ed.menuState.consoleMenuOpen = true; });
    popup("comp settings", false, [](Editor& ed) { ed.menuState.compSettingsOpen = true; });
    popup("de-esser settings", false, [](Editor& ed) { ed.menuState.dsSettingsOpen = true; });
    popup("key panel comp", false, [](Editor& ed) { ed.menuState.keyPanelOpen = true; });
    popup("key panel gate", false, [](Editor& ed) {
        ed.menuState.keyPanelOpen = true;
        ed.menuState.keyPanelTarget = 1;
    });
    popup("eq settings", false, [](Editor& ed) { ed.menuState.eqSettingsOpen = true; });
    popup("analyzer menu", true, [](Editor& ed) { ed.menuState.analyzerMenuOpen = true; });
    return s;
}

// One entry per zoom step, so that they run side by side. Each scene is laid out with no screen
// known (the layout for the zoom as asked) and on a 1920 x 1080 screen (as a user sees it there).
class TextFit : public ::testing::TestWithParam<float> {};

TEST_P(TextFit, EveryTextInsideItsBox) {
    const float z = GetParam();
    RecordingNvg rec;
    // The pictures decode once for the context; every editor after the first borrows them.
    vintage::Images warm, warmMixer;
    for (const float screen : {0.0f, 1920.0f})
        for (const Scene& scene : Scenes()) {
            EditorFixture f;
            f.host.screenW = screen;
            f.host.screenH = screen * 9 / 16;
            f.ed.images = warm;
            f.ed.mixer.images = warmMixer;
            scene.set(f);
            f.Set("ui.zoom", text::Fixed(z, 2));
            f.ed.Layout();
            DrawWindow(f.ed, rec);
            warm = f.ed.images;
            warmMixer = f.ed.mixer.images;
            for (const std::string& fault : TextFaults(f.ed, rec))
                ADD_FAILURE() << scene.name << (screen > 0 ? " on 1920 x 1080" : "") << " at zoom " << z
                              << " (shown " << f.ed.zoom << "): " << fault;
        }
}

// The settings menu's mode descriptions at their own size, "Saira" 9, every word of them inside
// its row, in the window a fresh editor opens on a 1920 x 1080 screen (zoom 0.8).
TEST(TextFit, ModeDescriptionsAtTheirSizeInRowsThatHoldThem) {
    EditorFixture f;
    f.host.screenW = 1920;
    f.host.screenH = 1080;
    f.ed.menuState.gearOpen = true;
    f.ed.Layout();
    ASSERT_FLOAT_EQ(f.ed.zoom, 0.8f);
    RecordingNvg rec;
    DrawWindow(f.ed, rec);
    const std::vector<std::string> words = {"höchstens", "Lernhinweise", "an.", "Tilt", "Filtersteilheit."};
    ASSERT_EQ(rec.TextsNamed("SIMPLE MODE").size(), 1u);
    const int menuTexts = rec.TextsNamed("SIMPLE MODE")[0]->index;  // the view's lie below it
    for (const int id : {1, 2}) {
        const Editor::Hit* row = nullptr;
        for (const Editor::Hit& h : f.ed.hits)
            if (h.layer && h.kind == Editor::kMenuRow && h.index == id) row = &h;
        ASSERT_NE(row, nullptr);
        int inRow = 0;
        for (const DrawnText& t : rec.texts) {
            const float x = t.devX / f.ed.zoom, y = t.devY / f.ed.zoom - 100;
            if (t.index < menuTexts || !row->r.Contains(x, y) || y < row->r.y + 20)
                continue;  // below the title
            ++inRow;
            EXPECT_FLOAT_EQ(t.size, 9.0f) << t.text;
        }
        EXPECT_GE(inRow, 8) << id;
    }
    for (const std::string& w : words) EXPECT_FALSE(rec.TextsNamed(w).empty()) << w;
    for (const std::string& fault : TextFaults(f.ed, rec)) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(ZoomSteps, TextFit, ::testing::ValuesIn(ZoomSteps()),
                         [](const ::testing::TestParamInfo<float>& i) {
                             return "Zoom" + std::to_string((int)std::lround(i.param * 100));
                         });

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
