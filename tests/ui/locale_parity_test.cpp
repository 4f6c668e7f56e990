// A Qt or GTK host runs with setlocale(LC_ALL, ""): under a comma-decimal locale the editor must
// write, save and draw exactly what it does in the C locale. One session of edits runs twice, and
// everything it leaves (drawn texts, typed-entry texts, per-instance values, the saved state, the
// preset file) is compared byte for byte.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "plugin/SavedState.h"
#include "support/RecordingNvg.h"
#include "tests/TestEnv.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"
#include "ui/menus/UserPresets.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

struct Session {
    zvtest::TempDir home{"zv_locale"};
    zvtest::ScopedEnv env{"HOME", home.path.string()};
    EditorFixture f;
    zvtest::RecordingNvg rec;
    std::vector<std::string> lines;

    void Note(const std::string& what, const std::string& text) { lines.push_back(what + ": " + text); }
    // One frame of whatever the editor shows; every text it draws joins the transcript.
    void Frame(const char* label) {
        f.ed.Layout();
        rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
        if (f.ed.mixerView)
            f.ed.mixer.DrawFrame(rec.Ctx());
        else
            f.ed.DrawUnzoomed(rec.Ctx());
        rec.EndFrame();
        for (const zvtest::DrawnText& t : rec.texts) Note(label, t.text);
    }
    int HitOf(Editor::Kind kind, int index) {
        for (size_t i = 0; i < f.ed.hits.size(); ++i)
            if (f.ed.hits[i].kind == kind && f.ed.hits[i].index == index) return (int)i;
        return -1;
    }
    // A value typed into the box of a control: the box's initial text, then the completion.
    void Type(int param, const std::string& typed) {
        f.ed.StartTextEntry(Editor::Hit{Editor::kKnob, Rect{300, 300, 60, 80}, param, 0, nullptr, false});
        Note("box", f.host.entries.empty() ? "<none>" : f.host.entries.back());
        if (f.host.entryDone) f.host.entryDone(typed);
        f.host.entryDone = nullptr;
        Note("typed", text::G9(f.Param(param)));
    }

    void Run() {
        f.host.globals["size.default"] = "2";
        f.Param(p::ExpertMode) = 1;
        f.Param(p::CompOn) = 1;
        f.Param(p::LowMidDynamic) = 1;
        f.Param(p::LowMidPropQ) = 1;
        f.Param(p::LowMidGain) = 4.3f;
        f.Set("ui.mix.nl", "37.5");
        f.Set("ui.mix.xt", "-62.5");
        Frame("strip");

        // Size "+" from the default 0.8, read back at once by the layout.
        const int plus = HitOf(Editor::kSizeStep, 1);
        ASSERT_GE(plus, 0);
        f.ed.Press(plus);
        Note("zoom", text::G9(f.ed.zoom));
        Frame("zoomed");

        Type(p::HighMidFreq, "2.5k");
        Type(p::CompThreshold, "-12.5 dB");
        Type(p::LowMidQ, "1.25");
        f.Param(p::GateRelease) = 1200;  // shown in seconds
        Type(p::GateRelease, "1.5");
        f.ed.AbSelect(1);  // the slot being left keeps the settings as text
        Frame("typed");

        // The graph view with a band open and the pointer over the EQ plot: its readouts.
        f.Set("ui.view", "graph");
        f.ed.Layout();
        f.ed.graphState.selectedBand = 1;
        f.ed.Layout();
        const graph::Axis a = f.ed.EqAxis();
        f.ed.mouseX = a.x + a.w * 0.8f;
        f.ed.mouseY = a.y + a.h * 0.3f;
        Frame("graph");
        f.ed.mouseX = a.x + a.w * 0.3f;
        Frame("graph low");

        // The preset menu: save, change a value, load it back.
        f.ed.menuState.presetMenuOpen = true;
        f.ed.PresetMenuOpened();
        f.ed.PresetPress(90);
        if (f.host.entryDone) f.host.entryDone("Locale Check");
        f.host.entryDone = nullptr;
        std::ifstream in(std::filesystem::path(presets::Folder()) / "Locale Check.zvpreset", std::ios::binary);
        std::stringstream file;
        file << in.rdbuf();
        Note("preset file", file.str());
        Frame("menu");
        f.Param(p::CompThreshold) = -3;
        f.ed.menuState.presetMenuOpen = true;
        f.ed.PresetMenuOpened();
        f.ed.PresetPress(200);
        Note("loaded", text::G9(f.Param(p::CompThreshold)));

        // The mixer view of a master, its fader off the whole dB.
        f.Param(p::Fader) = -3.7f;
        f.Set("ui.mix.mode", "2");
        Frame("mixer");

        SavedState saved;
        saved.values = f.host.values();
        Note("state", saved.Save());
    }
};

std::vector<std::string> Transcript() {
    Session s;
    s.Run();
    ResetLook();
    return s.lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST(LocaleParity, CommaLocaleWritesSavesAndDrawsWhatTheCLocaleDoes) {
    std::setlocale(LC_ALL, "C");
    const std::vector<std::string> plain = Transcript();
    // The session reaches what it is meant to: the zoom step, typed values, readouts, the preset.
    for (const char* want : {"zoom: 0.899999976", "ui.zoom 0.90", "typed: 2500", "typed: -12.5",
                             "typed: 1.25", "typed: 1500", " kHz", " dB", "Comp Threshold = -12.5",
                             "loaded: -12.5", "ab.0 ", "graph: 2.50 kHz", "mixer: -3.7 dB"})
        EXPECT_TRUE(Contains(plain, want)) << want;

    std::vector<std::string> comma;
    {
        CommaLocale loc(LC_ALL);
        if (!loc.active) GTEST_SKIP() << "de_DE.UTF-8 not installed";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5");  // the locale really is in force
        comma = Transcript();
    }
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(comma.size(), plain.size());
    int shown = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i] != comma[i] && shown++ < 10) ADD_FAILURE() << "C: " << plain[i] << "\nde_DE: " << comma[i];
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
