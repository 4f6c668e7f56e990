// The strip's saved state as a host carries it, through both formats.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "DpfState.h"
#include "HarnessSupport.h"
#include "common/Params.h"
#include "common/TextNumbers.h"
#include "tests/CommaLocale.h"

namespace {

using zvh::LineValue;
using zvh::PluginUnderTest;
using zvh::SetStripText;
using zvh::StripText;

const char kEmptyRack[] = "5250565a010000000000000000000000";

std::string DefaultText(int slot) {
    return "cs 1\nmk.mode 0\nmk.learn 2\nag.time 4\nvar.on 1\nvar.pct 4\nvar.slot " + std::to_string(slot) +
           "\nmk.window 1\nmk.response 3\nmk.range 24\nmk.hist\nmk.dyn 1\nplug.rack " + kEmptyRack + "\n";
}

class State : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<PluginUnderTest> plugin;
};

TEST_P(State, FreshInstanceWritesTheDefaultText) {
    EXPECT_EQ(StripText(*plugin), DefaultText(-1));
    // Activation takes a variance slot, and the state carries it.
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    const std::string text = StripText(*plugin);
    const int slot = std::stoi(LineValue(text, "var.slot"));
    EXPECT_GE(slot, 0);
    EXPECT_LE(slot, 47);
    EXPECT_EQ(text, DefaultText(slot));
}

// A text in the writer's own form comes back unchanged, and so does the whole host blob.
TEST_P(State, RoundTripsBitExact) {
    const std::string text =
        std::string("cs 1\nmk.mode 1\nmk.learn 3.5\nag.time 10\nvar.on 0\nvar.pct 2.5\n") +
        "var.slot 7\nmk.window 0\nmk.response 0.100000001\nmk.range 12\n" +
        "mk.hist 3:1.5 10:0.25 208:1e-05\nmk.dyn 0.75\nui.mix.nl 12.50\nui.view 2\n" +
        "ui.zoom 1.25\nplug.rack " + kEmptyRack + "\n";
    ASSERT_TRUE(SetStripText(*plugin, text));
    EXPECT_EQ(StripText(*plugin), text);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 4800, 480));
    EXPECT_EQ(StripText(*plugin), text);

    const std::vector<zvh::ParamChange> changes = {{51, -7.5}, {8, -20.0}, {56, 5.0}};
    ASSERT_TRUE(zvh::Run(*plugin, 64, 64, {}, {}, changes));
    std::vector<uint8_t> blob;
    ASSERT_TRUE(plugin->SaveState(blob));
    plugin.reset();  // gives its variance slot back, so that the copy can take slot 7 again

    auto copy = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->LoadState(blob));
    EXPECT_EQ(copy->ParamValue(51), -7.5);
    std::vector<uint8_t> again;
    ASSERT_TRUE(copy->SaveState(again));
    EXPECT_EQ(again, blob);
}

// A Qt or GTK host runs with its user's locale: the project it saves under a comma locale holds
// points, and reads back into the same values, parameters included.
TEST_P(State, CommaLocaleSavesAndRestoresTheSameProject) {
    const std::string text =
        std::string("cs 1\nmk.mode 0\nmk.learn 3.5\nag.time 4\nvar.on 1\nvar.pct 2.5\n") +
        "var.slot 9\nmk.window 1\nmk.response 0.100000001\nmk.range 24\n" +
        "mk.hist 3:1.5\nmk.dyn 0.75\nui.zoom 0.90\nplug.rack " + kEmptyRack + "\n";
    const std::vector<zvh::ParamChange> changes = {{51, -7.5}, {31, 0.35}, {8, -20.25}};
    std::vector<uint8_t> plainBlob;
    ASSERT_TRUE(SetStripText(*plugin, text));
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 64, 64, {}, {}, changes));
    ASSERT_TRUE(plugin->SaveState(plainBlob));
    plugin.reset();

    std::vector<uint8_t> commaBlob;
    std::string restored;
    double fader = 0, q = 0, threshold = 0;
    {
        zvtest::CommaLocale locale(LC_ALL);
        if (!locale.active) GTEST_SKIP() << "no comma-decimal locale installed";
        auto copy = zvh::LoadFormat(GetParam());
        if (copy && copy->LoadState(plainBlob)) {
            fader = copy->ParamValue(51);
            q = copy->ParamValue(31);
            threshold = copy->ParamValue(8);
            restored = StripText(*copy);
            copy->SaveState(commaBlob);
        }
    }
    EXPECT_FLOAT_EQ((float)fader, -7.5f);
    EXPECT_FLOAT_EQ((float)q, 0.35f);
    EXPECT_FLOAT_EQ((float)threshold, -20.25f);
    EXPECT_EQ(restored, text);
    // What a comma-locale host saves, a C-locale one reads.
    EXPECT_EQ(std::string(commaBlob.begin(), commaBlob.end()),
              std::string(plainBlob.begin(), plainBlob.end()));
}

struct Clamp {
    const char* line;  // line loaded after "cs 1"
    const char* key;
    const char* wants;  // value written back
};

TEST_P(State, OutOfRangeValuesAreClamped) {
    const Clamp cases[] = {
        {"mk.learn 100", "mk.learn", "10"},
        {"mk.learn abc", "mk.learn", "0.5"},
        {"mk.learn 0.1", "mk.learn", "0.5"},
        {"ag.time 0", "ag.time", "1"},
        {"ag.time 99", "ag.time", "30"},
        {"var.pct 9", "var.pct", "8"},
        {"var.pct -3", "var.pct", "1"},
        {"mk.response 0", "mk.response", "0.100000001"},
        {"mk.response 31", "mk.response", "30"},
        {"mk.range -1", "mk.range", "0"},
        {"mk.range 100", "mk.range", "48"},
        {"mk.window 2.9", "mk.window", "2"},
        {"mk.window -4", "mk.window", "0"},
        {"mk.window 1.99", "mk.window", "1"},
        {"mk.mode 0.5", "mk.mode", "1"},
        {"mk.mode 0.49", "mk.mode", "0"},
        {"mk.mode 7", "mk.mode", "1"},
        {"var.on 0.5", "var.on", "0"},
        {"var.on 0.6", "var.on", "1"},
        {"var.on x", "var.on", "0"},
        {"var.slot 60", "var.slot", "47"},
        {"var.slot 46.5", "var.slot", "47"},
        {"var.slot 12.4", "var.slot", "12"},
        {"mk.dyn 5", "mk.dyn", "1.20000005"},
        {"mk.dyn 0", "mk.dyn", "0.300000012"},
        {"mk.dyn inf", "mk.dyn", "1"},
        {"mk.dyn nan", "mk.dyn", "1"},
        {"mk.hist 3:1.5 3:2 209:4 x:1 5:-2 7", "mk.hist", "3:3.5"},
        {"mk.hist 0:inf 1:nan -1:2 4:0 2:1e-3", "mk.hist", "2:0.001"},
    };
    for (const Clamp& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(SetStripText(*plugin, std::string("cs 1\n") + c.line + "\n"));
        const std::string text = StripText(*plugin);
        bool found = false;
        EXPECT_EQ(LineValue(text, c.key, &found), c.wants);
        EXPECT_TRUE(found);
    }
    // Not a number: whatever it becomes, no NaN reaches the options.
    for (const char* key : {"mk.learn", "ag.time", "var.pct", "mk.response", "mk.range"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(SetStripText(*plugin, std::string("cs 1\n") + key + " nan\n"));
        const std::string value = LineValue(StripText(*plugin), key);
        EXPECT_EQ(value.find("nan"), std::string::npos) << value;
        EXPECT_FALSE(value.empty());
    }
}

// A negative wished slot is no wish: the instance takes the lowest free slot.
TEST_P(State, NegativeSlotTakesAFreeOne) {
    ASSERT_TRUE(SetStripText(*plugin, "cs 1\nvar.slot -5\n"));
    const int slot = std::stoi(LineValue(StripText(*plugin), "var.slot"));
    EXPECT_GE(slot, 0);
    EXPECT_LE(slot, 47);
}

// What the editor keeps per instance comes back with the project: its "ui." values, the four
// settings slots with the copy buffer and the current slot, and the loaded preset's name. Keys
// under other prefixes do not.
TEST_P(State, EditorValuesSlotsAndPresetNameComeBack) {
    std::string slot;
    const chstrip::ParamArray defaults = chstrip::DefaultParams();
    for (int i = 0; i < chstrip::kNumParams; ++i)
        slot += (i ? " " : "") + chstrip::text::G9(defaults[(size_t)i] + (i == 8 ? -12.5f : 0.0f));
    const std::string kept = "ab.0 " + slot + "\nab.1 " + slot + "\nab.2 " + slot + "\nab.3 " + slot +
                             "\nab.clip " + slot + "\nab.cur 2\npreset.name Warm Vox \npreset.user 1\n";
    ASSERT_TRUE(SetStripText(*plugin, "cs 7\nfoo 1\n" + kept + "ui.view 3\nmk.mode 1\nbare\n" +
                                          "ui.view 4\nui.empty\nui.mix.nl 12.50\nabc 1\npresets 2\n"));
    std::vector<uint8_t> blob;
    ASSERT_TRUE(plugin->SaveState(blob));
    plugin.reset();
    auto copy = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->LoadState(blob));

    const std::string text = StripText(*copy);
    bool found = true;
    for (const char* gone : {"foo", "bare", "cs 7", "abc", "presets"}) {
        LineValue(text, gone, &found);
        EXPECT_FALSE(found) << gone;
    }
    for (const char* key : {"ab.0", "ab.1", "ab.2", "ab.3", "ab.clip"})
        EXPECT_EQ(LineValue(text, key), slot) << key;
    EXPECT_EQ(LineValue(text, "ab.cur"), "2");
    EXPECT_EQ(LineValue(text, "preset.name"), "Warm Vox ");
    EXPECT_EQ(LineValue(text, "preset.user"), "1");
    EXPECT_EQ(LineValue(text, "ui.view"), "4");  // a later line replaces an earlier one
    EXPECT_EQ(LineValue(text, "ui.mix.nl"), "12.50");
    LineValue(text, "ui.empty", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(LineValue(text, "mk.mode"), "1");
    EXPECT_EQ(text.compare(0, 5, "cs 1\n"), 0);
}

TEST_P(State, TextThatIsNoStateChangesNothing) {
    ASSERT_TRUE(SetStripText(*plugin, "cs 1\nmk.mode 1\nag.time 9\nui.view 2\n"));
    const std::string before = StripText(*plugin);
    for (const char* bad : {"CS 1\nmk.mode 0\n", "cs1\nmk.mode 0\n", " cs 1\nmk.mode 0\n",
                            "mk.mode 0\ncs 1\n", "\ncs 1\nmk.mode 0\n", "cs\nmk.mode 0\n"}) {
        SCOPED_TRACE(bad);
        SetStripText(*plugin, bad);
        EXPECT_EQ(StripText(*plugin), before);
    }
}

// The format splits at line feeds only; whatever else a value holds stays on its line.
TEST_P(State, ValueCannotStartALine) {
    ASSERT_TRUE(SetStripText(*plugin, "cs 1\nui.note a\rmk.mode 1\nui.tab x\tvar.on 0\n"));
    const std::string text = StripText(*plugin);
    EXPECT_EQ(LineValue(text, "ui.note"), "a\rmk.mode 1");
    EXPECT_EQ(LineValue(text, "mk.mode"), "0");
    EXPECT_EQ(LineValue(text, "var.on"), "1");
}

// A text without a rack line empties the rack, which then writes its empty form.
TEST_P(State, TextWithoutRackKeepsAnEmptyRack) {
    ASSERT_TRUE(SetStripText(*plugin, "cs 1\n"));
    EXPECT_EQ(LineValue(StripText(*plugin), "plug.rack"), kEmptyRack);
}

INSTANTIATE_TEST_SUITE_P(Formats, State, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
