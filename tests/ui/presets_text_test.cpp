// Preset text: what is written, what the reader accepts, and that numbers ignore the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "tests/CommaLocale.h"
#include "ui/menus/PresetText.h"

using namespace chstrip;
using chstrip::presets::FromText;
using chstrip::presets::ToText;

namespace {

// Checks the preset text format in both directions: ToText writes a header and one "Name = value"
// line per preset parameter, and FromText reads such text into an existing array. An accepted text
// first resets the preset parameters to their defaults and then applies its lines, while a
// rejected one leaves the array alone. Four parameters stay outside presets and keep their values
// either way. Most reading tests therefore start from Scrambled and finish with
// ExpectExcludedKept, so that a missed reset or a stray write shows.
const char* kHeader = "ZV Channel Strip preset 1\n";

// Stricter than ==, which treats 0 and -0 as equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A final line feed adds no empty entry, so the count is the number of written lines. A carriage
// return would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// An array with every preset parameter off its default and the excluded ones at marked values.
ParamArray Scrambled() {
    ParamArray a = DefaultParams();
    // Takes the maximum, or the minimum where the default already is the maximum.
    for (int i = 0; i < kNumParams; ++i) a[i] = Info(i).def == Info(i).max ? Info(i).min : Info(i).max;
    // These four come after the loop, which would otherwise overwrite them, and must agree with
    // ExpectExcludedKept.
    a[p::Mute] = 1.0f;
    a[p::Solo] = 1.0f;
    a[p::ExpertMode] = 0.0f;
    a[p::DeEsserListen] = 2.0f;
    return a;
}

void ExpectExcludedKept(const ParamArray& a) {
    EXPECT_EQ(a[p::Mute], 1.0f);
    EXPECT_EQ(a[p::Solo], 1.0f);
    EXPECT_EQ(a[p::ExpertMode], 0.0f);
    EXPECT_EQ(a[p::DeEsserListen], 2.0f);
}

}  // namespace

TEST(PresetText, DefaultTextLayout) {
    const std::string text = ToText(DefaultParams());
    const auto lines = Lines(text);
    // One header line plus 229 preset parameters.
    ASSERT_EQ(lines.size(), 230u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"ZV Channel Strip preset 1", "Input Trim = 0", "Filter On = 1",
                                        "HPF On = 0", "HPF Freq = 80"}));
    EXPECT_EQ(lines.back(), "Console Saturation = 0");
    for (const char* name : {"Mute", "Solo", "Expert Mode", "De-Esser Listen"})
        EXPECT_EQ(text.find(std::string("\n") + name + " = "), std::string::npos) << name;
    EXPECT_NE(text.find("\nComp Peak-RMS = 0\n"), std::string::npos);
    EXPECT_NE(text.find("\nSide Comp Ratio = 1.5\n"), std::string::npos);
    // Nine significant digits; exponent form where %.9g picks it.
    ParamArray a = DefaultParams();
    // Nine significant digits are enough to restore any float exactly. 0.1f is really slightly
    // above 0.1, hence the trailing 1.
    a[p::CompAttack] = 0.1f;
    a[p::InputTrim] = 1e-7f;
    const std::string t = ToText(a);
    EXPECT_NE(t.find("\nComp Attack = 0.100000001\n"), std::string::npos);
    EXPECT_NE(t.find("\nInput Trim = 1.00000001e-07\n"), std::string::npos);
}

TEST(PresetText, RoundTripIsBitExactAndKeepsExcluded) {
    // The fixed seed repeats the same run on a given standard library; the distribution's results
    // may differ between libraries.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 50; ++round) {
        ParamArray src{};
        for (int i = 0; i < kNumParams; ++i) {
            const ParamInfo& info = Info(i);
            std::uniform_real_distribution<float> d(info.min, info.max);
            // Two picks in eight land exactly on a limit, where a wrong clamp or rounding would
            // show first.
            const int pick = (int)(rng() % 8);
            src[i] = pick == 0 ? info.min : pick == 1 ? info.max : d(rng);
        }
        if (round == 0) src[p::CompThreshold] = -0.0f;  // the sign of zero survives too
        // Starts from other values than src, so a parameter the reader skipped is unlikely to
        // match by chance.
        ParamArray dst = Scrambled();
        ASSERT_TRUE(FromText(ToText(src), dst));
        for (int i = 0; i < kNumParams; ++i)
            if (presets::IsPresetParam(i)) {
                ASSERT_TRUE(SameBits(src[i], dst[i])) << Info(i).name << " " << src[i];
            }
        ExpectExcludedKept(dst);
    }
}

TEST(PresetText, HeaderDecidesAcceptance) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The first line must begin, from its first byte and in this case, with "ZV Channel Strip
    // preset". What follows on that line is not checked, so another number or even "presets of
    // mine" passes.
    const Case cases[] = {
        {"", false},
        {"zv channel strip preset 1\nComp Ratio = 4\n", false},
        {" ZV Channel Strip preset 1\nComp Ratio = 4\n", false},
        {"ZV Channel Strip prese", false},
        {"ZV Channel\nStrip preset 1\n", false},
        {"Comp Ratio = 4\nZV Channel Strip preset 1\n", false},
        {"ZV Channel Strip preset 7\nComp Ratio = 4\n", true},
        {"ZV Channel Strip preset", true},
        {"ZV Channel Strip presets of mine\r\nComp Ratio = 4\r\n", true},
    };
    for (const Case& c : cases) {
        ParamArray a = Scrambled();
        const ParamArray before = a;
        EXPECT_EQ(FromText(c.text, a), c.accepted) << c.text;
        if (!c.accepted) {
            // Rejection has to come before the reset to defaults, or the old settings would be
            // lost.
            EXPECT_EQ(a, before) << c.text;
        }
    }
}

TEST(PresetText, HeaderOnlyResetsEveryPresetParameter) {
    ParamArray a = Scrambled();
    ASSERT_TRUE(FromText(kHeader, a));
    int reset = 0;
    for (int i = 0; i < kNumParams; ++i) {
        if (!presets::IsPresetParam(i)) continue;
        EXPECT_EQ(a[i], Info(i).def) << Info(i).name;
        ++reset;
    }
    // Guards against the loop passing because IsPresetParam turned down too many parameters.
    EXPECT_EQ(reset, 229);
    ExpectExcludedKept(a);
}

TEST(PresetText, ReaderRules) {
    struct Case {
        const char* lines;  // after the header
        int index;
        float expected;
    };
    // The name must match exactly and be followed by " = ", then the number is read as far as it
    // goes and clamped to the parameter's range. A later line for the same name wins. For the
    // extremes, 0.001e312 is 1e309, above the largest double, and gives the maximum 20; 12345e-330
    // is below the smallest double, becomes 0 and is raised to the minimum 1.
    const Case cases[] = {
        {"Comp Ratio = 50\n", p::CompRatio, 20.0f},
        {"Gate Threshold = -200\n", p::GateThreshold, -80.0f},
        {"Comp Ratio = 4.5 dB\n", p::CompRatio, 4.5f},
        {"Comp Ratio = 3 ; a comment\n", p::CompRatio, 3.0f},
        {"Comp Ratio =   +2.5e0\n", p::CompRatio, 2.5f},
        {"Comp Ratio = .5e1\n", p::CompRatio, 5.0f},
        {"Comp Ratio = 4\r\n", p::CompRatio, 4.0f},
        {"Comp Ratio = 4", p::CompRatio, 4.0f},  // no final line feed
        {"HPF On = 0.5\n", p::HpfOn, 0.5f},      // not snapped to the step
        {"Side Comp Ratio = 7\n", SideIndexOf(p::CompRatio), 7.0f},
        {"Comp Ratio = 3\nComp Ratio = 6\n", p::CompRatio, 6.0f},
        // Lines that are ignored: the default stays.
        {"Comp Ratio = x\n", p::CompRatio, 1.5f},
        {"Comp Ratio = \n", p::CompRatio, 1.5f},
        {"Comp Ratio=4\n", p::CompRatio, 1.5f},
        {"Comp Ratio =4\n", p::CompRatio, 1.5f},
        {"Comp Ratio= 4\n", p::CompRatio, 1.5f},
        {"Comp Ratio = --4\n", p::CompRatio, 1.5f},
        {"  Comp On = 1\n", p::CompOn, 0.0f},
        {"Comp On  = 1\n", p::CompOn, 0.0f},
        {"comp ratio = 4\n", p::CompRatio, 1.5f},
        {"Comp Ratio 4\n", p::CompRatio, 1.5f},
        // Infinity and numbers beyond a double clamp to the nearer limit; too small is 0.
        {"Comp Ratio = inf\n", p::CompRatio, 20.0f},
        {"Comp Ratio = INFINITY\n", p::CompRatio, 20.0f},
        {"Comp Ratio = -infinity\n", p::CompRatio, 1.0f},
        {"Comp Ratio = 1e400\n", p::CompRatio, 20.0f},
        {"Comp Ratio = -1e400\n", p::CompRatio, 1.0f},
        {"Comp Ratio = 0.001e312 dB\n", p::CompRatio, 20.0f},
        {"Comp Ratio = 12345e-330\n", p::CompRatio, 1.0f},
        {"Gate Threshold = -inf\n", p::GateThreshold, -80.0f},
        {"Gate Threshold = 1e-400\n", p::GateThreshold, 0.0f},
        {"Input Trim = 1e99999999999999999999\n", p::InputTrim, 18.0f},
        // Not-a-number never reaches a parameter: the line is ignored.
        {"Comp Ratio = nan\n", p::CompRatio, 1.5f},
        {"Comp Ratio = -nan\n", p::CompRatio, 1.5f},
        {"Comp Ratio = 3\nComp Ratio = nan\n", p::CompRatio, 3.0f},
    };
    for (const Case& c : cases) {
        // Comp Ratio starts at 20 here, so the ignored lines yield 1.5 only because the header
        // reset it.
        ParamArray a = Scrambled();
        ASSERT_TRUE(FromText(std::string(kHeader) + c.lines, a)) << c.lines;
        EXPECT_TRUE(SameBits(a[c.index], c.expected)) << c.lines << " gave " << a[c.index];
        ExpectExcludedKept(a);
    }
}

TEST(PresetText, ExcludedNamesChangeNothing) {
    ParamArray a = Scrambled();
    ASSERT_TRUE(FromText(
        std::string(kHeader) + "Mute = 0\nSolo = 0\nExpert Mode = 1\nDe-Esser Listen = 0\nMute = nan\n", a));
    ExpectExcludedKept(a);
}

TEST(PresetText, WindowsLineEndingsReadBack) {
    ParamArray src = DefaultParams();
    src[p::CompThreshold] = -17.3f;
    src[p::LpfFreq] = 1234.5f;
    std::string crlf;
    // Rebuilds the text as an editor on Windows would save it; the carriage return must not spoil
    // the header or a number.
    for (char c : ToText(src)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ParamArray dst = Scrambled();
    ASSERT_TRUE(FromText(crlf, dst));
    for (int i = 0; i < kNumParams; ++i)
        if (presets::IsPresetParam(i)) {
            EXPECT_TRUE(SameBits(src[i], dst[i])) << Info(i).name;
        }
}

TEST(PresetText, NumbersIgnoreACommaLocale) {
    zvtest::CommaLocale comma(LC_ALL);
    // Without such a locale on the machine the test would prove nothing, so it is skipped instead
    // of passing.
    if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
    ParamArray a = DefaultParams();
    a[p::CompRatio] = 4.5f;
    const std::string text = ToText(a);
    EXPECT_NE(text.find("\nComp Ratio = 4.5\n"), std::string::npos);
    ParamArray b = DefaultParams();
    ASSERT_TRUE(FromText(text, b));
    EXPECT_EQ(b[p::CompRatio], 4.5f);
    // A reader that followed the locale would take the comma as the decimal sign and return 4.5.
    ASSERT_TRUE(FromText(std::string(kHeader) + "Comp Ratio = 4,5\n", b));
    EXPECT_EQ(b[p::CompRatio], 4.0f);  // a comma ends the number, as in any locale
}

// The settings of a text, line by line, are what FromText puts on top of the defaults.
TEST(PresetText, ReadSettingsGivesWhatFromTextApplies) {
    const std::string text =
        std::string(kHeader) +
        "Comp Ratio = 4\nMute = 1\nComp Knee = 50\nComp Attack = x\nComp Ratio = 6\nHPF On = 1\n";
    // Starts with a leftover entry to show that the list is replaced, not added to.
    std::vector<std::pair<int, float>> got{{1, 1.0f}};
    ASSERT_TRUE(presets::ReadSettings(text, &got));
    // The second Comp Ratio line changes the value to 6 but keeps the first one's place. Comp Knee
    // is clamped, while Mute, being excluded, and Comp Attack, having no number, give no entry.
    const std::vector<std::pair<int, float>> want{
        {p::CompRatio, 6.0f}, {p::CompKnee, Info(p::CompKnee).max}, {p::HpfOn, 1.0f}};
    EXPECT_EQ(got, want);
    ParamArray a = Scrambled();
    ASSERT_TRUE(FromText(text, a));
    ParamArray b = Scrambled();
    // Builds the expected array by hand, defaults first and settings on top, leaving the four
    // excluded values as Scrambled set them.
    for (int i = 0; i < kNumParams; ++i)
        if (presets::IsPresetParam(i)) b[i] = Info(i).def;
    for (const auto& s : want) b[s.first] = s.second;
    EXPECT_EQ(a, b);

    std::vector<std::pair<int, float>> kept{{1, 1.0f}};
    EXPECT_FALSE(presets::ReadSettings("zv channel strip preset 1\nComp Ratio = 4\n", &kept));
    EXPECT_FALSE(presets::ReadSettings("", &kept));
    // A rejected text leaves the caller's list as it was, unlike an accepted one, which replaces
    // it.
    EXPECT_EQ(kept, (std::vector<std::pair<int, float>>{{1, 1.0f}}));
    // The text itself is valid here, so it is the null list that makes the call return false.
    EXPECT_FALSE(presets::ReadSettings(text, nullptr));
}
