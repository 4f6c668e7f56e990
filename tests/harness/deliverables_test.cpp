// The two deliverables as a host sees them, through the CLAP and the VST3 interface.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PluginUnderTest.h"
#include "common/Identity.h"
#include "common/Params.h"
#include "tests/CommaLocale.h"

namespace {

using zvh::PluginUnderTest;

// Loads the built plug-in through a CLAP or a VST3 host and holds both to the same expectations,
// with the shared parameter table as the reference for names, ranges and labels. The fixture loads
// a new instance before each test, so values set by one test do not reach the next. Tests that
// play audio activate first, then pass four input pointers (main left and right, then the
// sidechain pair) and two outputs. Strip text that a test needs is set before activation. A format
// other than "clap" selects the VST3 host.
std::unique_ptr<PluginUnderTest> LoadFormat(const std::string& format) {
    auto p = format == "clap" ? zvh::MakeClapHost() : zvh::MakeVst3Host();
    std::string error;
    const std::string path = format == "clap" ? zvh::ClapPath() : zvh::Vst3BundlePath();
    EXPECT_TRUE(p->Load(path, error)) << path << ": " << error;
    return p;
}

// The test parameter is the format name. A fatal failure in SetUp keeps the test body from
// running, so the bodies use `plugin` without a null check.
class Deliverable : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        plugin = LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<PluginUnderTest> plugin;
};

// True for the ten parameters a host must not automate. AllParametersDescribedFromTheTable expects
// the automatable flag to be the exact opposite, so a parameter that changes sides in the plug-in
// has to change here too.
bool Structural(int i) {
    using namespace chstrip::p;
    for (int s : {CompRmsDetector, SideCompRmsDetector, ChainOrder, ExpertMode, SatPosition, DeEsserListen,
                  DeEsserPosition, PluginPosition, LowResoPosition, Plugin2Position})
        if (i == s) return true;
    return false;
}

TEST_P(Deliverable, Identity) {
    const zvh::Identity id = plugin->Ident();
    // Both formats report the one identity; the VST3 version goes through the numbers, the CLAP one
    // through the text.
    EXPECT_EQ(id.name, ZV_PRODUCT_NAME);
    EXPECT_EQ(id.vendor, ZV_MAKER);
    // Comparing with both the joined numbers and the text also ties the two to each other: raising
    // only one of them fails in either format.
    EXPECT_EQ(id.version, std::to_string(ZV_VERSION_MAJOR) + "." + std::to_string(ZV_VERSION_MINOR) + "." +
                              std::to_string(ZV_VERSION_PATCH));
    EXPECT_EQ(id.version, ZV_VERSION_TEXT);
    EXPECT_EQ(id.url, ZV_HOME_PAGE);
    EXPECT_EQ(std::string(ZV_HOME_PAGE).rfind("https://", 0), 0u);
    if (GetParam() == "clap") {
        EXPECT_EQ(id.id, ZV_CLAP_ID);
        EXPECT_EQ(id.description, ZV_DESCRIPTION);
        EXPECT_NE(id.category.find("audio-effect"), std::string::npos) << id.category;
    } else {
        EXPECT_EQ(id.category, "Fx|Channel Strip");
        // For VST3 this field carries the class category that marks an audio processor, not an id
        // unique to the plug-in.
        EXPECT_EQ(id.id, "Audio Module Class");
    }
}

TEST_P(Deliverable, StereoMainAndSidechainBuses) {
    const auto in = plugin->Buses(true);
    const auto out = plugin->Buses(false);
    // The sizes are fatal checks because the lines below index into both lists.
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(in[0].main);
    EXPECT_EQ(in[0].channels, 2u);
    EXPECT_FALSE(in[1].main);
    EXPECT_EQ(in[1].channels, 2u);
    EXPECT_EQ(in[1].name, "Sidechain");
    EXPECT_TRUE(out[0].main);
    EXPECT_EQ(out[0].channels, 2u);
    // CLAP hosts offer a port only to a bus of its type.
    if (GetParam() == "clap") {
        for (const auto* bus : {&in[0], &in[1], &out[0]}) EXPECT_EQ(bus->type, "stereo") << bus->name;
    }
}

TEST_P(Deliverable, AllParametersDescribedFromTheTable) {
    const auto params = plugin->Params();
    ASSERT_EQ(params.size(), (size_t)chstrip::kNumParams);
    for (int i = 0; i < chstrip::kNumParams; ++i) {
        SCOPED_TRACE(i);
        const chstrip::ParamInfo& info = chstrip::Info(i);
        // The host's list must be in table order, since position i is compared with table entry i.
        const zvh::ParamDesc& d = params[i];
        EXPECT_EQ(d.name, info.name);
        EXPECT_NEAR(d.min, info.min, 1e-4);
        // The tolerance grows with the value, because a large maximum loses absolute precision as
        // a float: 20000 may be off by 2, while a maximum of 1 or less may be off by 0.0001.
        EXPECT_NEAR(d.max, info.max, 1e-4 * std::max(1.0f, std::fabs(info.max)));
        // Scaled by the range instead of the value, so a default near zero in a wide range is not
        // held to an impossible precision.
        EXPECT_NEAR(d.def, info.def, 1e-3 * std::max(1.0f, std::fabs(info.max - info.min)));
        EXPECT_EQ(d.automatable, !Structural(i));
        EXPECT_EQ(d.stepped, info.kind != chstrip::kCont);
        EXPECT_FALSE(d.hidden);
        EXPECT_FALSE(d.readOnly);
        // CLAP's parameter description has no unit field, so only VST3 can be asked for it.
        if (GetParam() == "vst3") {
            EXPECT_EQ(d.unit, info.unit);
        }
    }
}

// Asks for the text of each whole value from 0 up to the table's maximum, so a label's position in
// the result is its value and a maximum of 4 gives five labels. A failed conversion is reported
// but still adds an entry, which keeps later positions right.
std::vector<std::string> Labels(PluginUnderTest& p, int index) {
    std::vector<std::string> out;
    for (int v = 0; v <= (int)chstrip::Info(index).max; ++v) {
        std::string t;
        EXPECT_TRUE(p.ValueToText(index, v, t));
        out.push_back(t);
    }
    return out;
}

TEST_P(Deliverable, ChoiceLabels) {
    using V = std::vector<std::string>;
    // The indices are written as plain numbers on purpose of order: a parameter inserted ahead of
    // them shifts the table and fails here. These 24 entries are the orderings of four letters,
    // and the position is the stored value, so "FEGC" is 5, as TextToValue expects too.
    EXPECT_EQ(Labels(*plugin, 56), (V{"FCGE", "FCEG", "FGCE", "FGEC", "FECG", "FEGC", "CFGE", "CFEG",
                                      "CGFE", "CGEF", "CEFG", "CEGF", "GFCE", "GFEC", "GCFE", "GCEF",
                                      "GEFC", "GECF", "EFCG", "EFGC", "ECFG", "ECGF", "EGFC", "EGCF"}));
    EXPECT_EQ(Labels(*plugin, 83),
              (V{"CLEAN", "BRITISH SOLID STATE", "BRITISH CLASSIC", "AMERICAN", "BRITISH STUDIO"}));
    EXPECT_EQ(Labels(*plugin, 6), (V{"6 dB/OCT", "12 dB/OCT", "24 dB/OCT", "48 dB/OCT"}));
    EXPECT_EQ(Labels(*plugin, 18), (V{"GATE", "EXPANDER", "UPWARD"}));
    EXPECT_EQ(Labels(*plugin, 77), (V{"EVEN", "ODD", "HEAVY", "CRUSH"}));
    EXPECT_EQ(Labels(*plugin, 80), (V{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Labels(*plugin, 84), (V{"1", "2", "3", "4"}));
    EXPECT_EQ(Labels(*plugin, 90), (V{"SPLIT", "WIDE"}));
    EXPECT_EQ(Labels(*plugin, 100), (V{"SPLIT", "WIDE"}));
    EXPECT_EQ(Labels(*plugin, 91), (V{"OFF", "1", "2"}));
    EXPECT_EQ(Labels(*plugin, 92), (V{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Labels(*plugin, 96), (V{"HI SHELF", "BELL", "NOTCH"}));
    EXPECT_EQ(Labels(*plugin, 97), (V{"HI SHELF", "BELL", "NOTCH"}));
    EXPECT_EQ(Labels(*plugin, 105), (V{"PEAK", "RMS"}));
    EXPECT_EQ(Labels(*plugin, 203).size(), 7u);
    EXPECT_EQ(Labels(*plugin, 222).size(), 8u);
    EXPECT_EQ(Labels(*plugin, 229), (V{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    for (int band : {223, 224, 225, 226})
        EXPECT_EQ(Labels(*plugin, band), (V{"0.00", "1.00", "2.00", "3.00"}));
    // Side copies of choices carry their sources' labels.
    for (int i = chstrip::kFirstSide; i < chstrip::kFirstSide + chstrip::kNumSide; ++i) {
        // Only choices are compared; copies of other kinds are passed over.
        const int src = chstrip::SourceOf(i);
        if (chstrip::Info(src).kind == chstrip::kChoice) {
            EXPECT_EQ(Labels(*plugin, i), Labels(*plugin, src)) << i;
        }
    }
}

// One row serves both directions: ValueToText goes from `value` to `text`, TextToValue from `text`
// to `value`.
struct TextCase {
    int index;
    double value;
    const char* text;
};

TEST_P(Deliverable, ValueToText) {
    // Besides plain numbers the rows cover values that read as words at a range's end (20 as
    // "LIMIT", -60 as "-inf"), and a unit that changes with size: 5 stays "5.0 ms" while 1000
    // becomes "1.0 s".
    const TextCase cases[] = {
        {8, -6.0, "-6.0 dB"}, {9, 20.0, "LIMIT"},     {9, 4.0, "4.0:1"},     {52, 30.0, "R30"},
        {52, -30.0, "L30"},   {52, 0.0, "C"},         {5, 10000.0, "10.0k"}, {5, 2500.0, "2.50k"},
        {3, 80.0, "80"},      {1, 1.0, "ON"},         {1, 0.0, "OFF"},       {11, 1000.0, "1.0 s"},
        {10, 5.0, "5.0 ms"},  {51, -60.0, "-inf"},    {77, 2.0, "HEAVY"},    {83, 1.0, "BRITISH SOLID STATE"},
        {206, 20.0, "OFF"},   {207, 20000.0, "OFF"},  {22, 2.0, "1:2.0"},    {103, 1.0, "x1.00"},
        {232, -1.0, "-1 %"},  {117, -6.0, "-6.0 dB"}, {165, 1.0, "ON"},
    };
    for (const TextCase& c : cases) {
        std::string text;
        ASSERT_TRUE(plugin->ValueToText(c.index, c.value, text)) << c.index;
        EXPECT_EQ(text, c.text) << "parameter " << c.index << " value " << c.value;
    }
}

TEST_P(Deliverable, TextToValue) {
    // Typed text may lack its unit, carry spaces or differ in case. A number typed for a choice is
    // matched to its label, not its position: "3" gives value 2 for parameter 80, and "48" gives 3
    // for parameter 6. Numbers out of range are clamped, so parameter 8 turns "+12" into 0 and
    // "-99" into -50.
    const TextCase cases[] = {
        {8, -6.0, "-6.0 dB"},
        {8, -6.0, "-6"},
        {8, -6.5, " -6.5dB "},
        {9, 20.0, "LIMIT"},
        {9, 4.0, "4:1"},
        {52, 30.0, "R30"},
        {52, -30.0, "L30"},
        {52, 0.0, "C"},
        {52, -12.0, "-12"},
        {5, 10000.0, "10.0k"},
        {5, 10000.0, "10k"},
        {5, 2500.0, "2500 Hz"},
        {1, 1.0, "ON"},
        {1, 0.0, "off"},
        {11, 1000.0, "1.0 s"},
        {11, 250.0, "250 ms"},
        {56, 23.0, "EGCF"},
        {56, 5.0, "fegc"},
        {83, 2.0, "BRITISH CLASSIC"},
        {77, 2.0, "HEAVY"},
        {80, 2.0, "3"},
        {6, 2.0, "24 dB/OCT"},
        {6, 3.0, "48"},
        {51, -60.0, "-inf"},
        {207, 20000.0, "OFF"},
        {206, 20.0, "off"},
        {22, 3.0, "1:3.0"},
        {103, 0.5, "x0.50"},
        {8, 0.0, "+12"},
        {8, -50.0, "-99"},
    };
    for (const TextCase& c : cases) {
        // Starts far from every expected value, so a call that reports success without writing a
        // result fails the comparison.
        double v = 1e9;
        ASSERT_TRUE(plugin->TextToValue(c.index, c.text, v)) << c.index << " '" << c.text << "'";
        EXPECT_NEAR(v, c.value, 1e-3 * std::max(1.0, std::fabs(c.value))) << c.index << " '" << c.text << "'";
    }
    // Text without a usable number must be refused, not read as 0. "1,5" must not pass as 1 or
    // 1.5, and "nan" needs a check of its own because the C library's number parser accepts it.
    for (const char* bad : {"", "abc", "dB", "1,5", "R", "nan"}) {
        double v = 0;
        EXPECT_FALSE(plugin->TextToValue(8, bad, v)) << "'" << bad << "'";
    }
}

// Texts a host shows or sends do not follow its locale: every value text, ours and the
// framework's hidden ones, and every typed text reads the same under a comma locale.
TEST_P(Deliverable, ValueTextsIgnoreTheHostLocale) {
    // No texts are given because the two runs are compared with each other.
    const TextCase shown[] = {{8, -6.5, nullptr}, {5, 2500.0, nullptr}, {10, 5.0, nullptr},
                              {22, 2.0, nullptr}, {103, 1.0, nullptr},  {31, 0.71, nullptr}};
    auto texts = [&] {
        std::vector<std::string> out;
        for (const TextCase& c : shown) {
            std::string t;
            EXPECT_TRUE(plugin->ValueToText(c.index, c.value, t)) << c.index;
            out.push_back(t);
        }
        std::string hidden;
        // Added only where the format has such a parameter; both runs then have the same length
        // either way.
        if (plugin->FrameworkValueText(0, 0.5, hidden)) out.push_back(hidden);
        double v = 0;
        EXPECT_TRUE(plugin->TextToValue(8, "-6.5 dB", v));
        // Turned into a whole number (-650) so that the comparison text has no decimal separator
        // of its own.
        out.push_back(std::to_string((int)std::lround(v * 100)));
        return out;
    };
    const std::vector<std::string> plain = texts();
    std::vector<std::string> comma;
    {
        // The locale object lives only in this block, so the comparisons below run after it is
        // gone.
        zvtest::CommaLocale locale(LC_ALL);
        if (!locale.active) GTEST_SKIP() << "no comma-decimal locale installed";
        comma = texts();
    }
    EXPECT_EQ(comma, plain);
    // Two equal lists could both hold a comma, so this pins the point itself.
    EXPECT_EQ(plain[0], "-6.5 dB");
}

// Fills with repeatable noise from -1 up to 1; the same seed gives the same samples.
void Noise(std::vector<float>& v, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& x : v) x = d(rng);
}

TEST_P(Deliverable, HostValuesReadBack) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    std::vector<float> in(64, 0.0f), out[2] = {std::vector<float>(64), std::vector<float>(64)};
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    // The values travel with the audio block as host events, so they can be read back only after
    // Process.
    const std::vector<zvh::ParamChange> changes = {
        {8, -12.5}, {57, 0.0}, {56, 5.0}, {52, -40.0}, {117, -20.0}};
    ASSERT_TRUE(plugin->Process(ins, outs, 64, changes));
    for (const auto& c : changes) EXPECT_NEAR(plugin->ParamValue(c.index), c.value, 1e-3) << c.index;
    // A neighbour of a changed parameter that was not sent itself must keep its default, which
    // catches an index off by one.
    EXPECT_NEAR(plugin->ParamValue(9), chstrip::Info(9).def, 1e-4);
}

TEST_P(Deliverable, ReportsLatency) {
    ASSERT_TRUE(plugin->Activate(48000.0, 4096));
    std::vector<float> silence(64, 0.0f), out[2] = {std::vector<float>(64), std::vector<float>(64)};
    const float* ins[4] = {silence.data(), silence.data(), silence.data(), silence.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    ASSERT_TRUE(plugin->Process(ins, outs, 64));
    EXPECT_EQ(plugin->Latency(), 0u);
    // A 5 ms de-esser lookahead at 48 kHz is reported from the next block on.
    ASSERT_TRUE(plugin->Process(ins, outs, 64, {{chstrip::p::DeEsserLookahead, 5.0}}));
    // One more block is needed before reading, since the change itself came with the previous one.
    ASSERT_TRUE(plugin->Process(ins, outs, 64));
    // 5 ms at 48000 samples a second is 240 samples.
    EXPECT_EQ(plugin->Latency(), 240u);
}

// A host switching the lookahead while a tone plays: the output never steps further than the
// tone does, in either direction.
TEST_P(Deliverable, LookaheadSwitchedUnderATone) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 256));
    const auto tone = [](uint64_t n) {
        return (float)(0.25 * std::sin(2.0 * M_PI * 997.0 * (double)n / 48000.0));
    };
    float own = 0.0f;
    // Finds the tone's own largest step, about 0.033. 997 shares no factor with 48000, so one
    // second visits every phase the tone can take, and the 30720 samples played below all lie
    // within it. A drop to silence at a peak would step by 0.25.
    for (uint64_t n = 1; n < 48000; ++n) own = std::max(own, std::fabs(tone(n) - tone(n - 1)));
    std::vector<float> in[4], out[2];
    for (auto& ch : in) ch.assign(256, 0.0f);
    for (auto& ch : out) ch.assign(256, 0.0f);
    const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    float last[2] = {0.0f, 0.0f}, worst = 0.0f;
    uint64_t n = 0;
    for (int b = 0; b < 120; ++b) {
        for (size_t k = 0; k < 256; ++k) in[0][k] = in[1][k] = tone(n + k);
        std::vector<zvh::ParamChange> changes;
        // On at blocks 20 and 80, off at 50 and 100: each direction is switched twice, with at
        // least 20 blocks (5120 samples) to settle before the next switch or the end.
        if (b == 20 || b == 80) changes.push_back({chstrip::p::DeEsserLookahead, 5.0});
        if (b == 50 || b == 100) changes.push_back({chstrip::p::DeEsserLookahead, 0.0});
        ASSERT_TRUE(plugin->Process(ins, outs, 256, changes));
        for (int c = 0; c < 2; ++c)
            for (size_t k = b == 0 ? 1 : 0; k < 256; ++k) {
                // The first sample of a block is compared with the last one of the block before,
                // so a jump at a block boundary counts too. Only the very first sample played has
                // no predecessor and is skipped.
                worst = std::max(worst, std::fabs(out[c][k] - (k ? out[c][k - 1] : last[c])));
                last[c] = out[c][k];
            }
        n += 256;
    }
    EXPECT_LE(worst, own);
    // The last switch turned the lookahead off, so the reported latency must have returned to
    // zero.
    EXPECT_EQ(plugin->Latency(), 0u);
}

// Default parameters with analog variance off (it makes left and right differ slightly by design).
TEST_P(Deliverable, AudioPassesThroughInAnyBlockSize) {
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
    ASSERT_TRUE(plugin->Activate(48000.0, 4096));
    unsigned seed = 1;
    // A single sample, a power of two, a size that is not one, and the largest size announced to
    // Activate, all run on the same instance one after the other.
    for (uint32_t frames : {1u, 256u, 300u, 4096u}) {
        SCOPED_TRACE(frames);
        std::vector<float> in[4], out[2];
        // Each channel gets its own seed, so swapped channels or a leaking sidechain cannot go
        // unnoticed.
        for (auto& ch : in) ch.resize(frames), Noise(ch, seed++);
        // 7 lies outside the noise range, so a sample the plug-in leaves unwritten cannot match
        // the input.
        for (auto& ch : out) ch.assign(frames, 7.0f);
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        ASSERT_TRUE(plugin->Process(ins, outs, frames));
        // Exact equality, with no tolerance: at these settings the samples must come out
        // unchanged.
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[1], in[1]);
        EXPECT_EQ(plugin->Latency(), 0u);
    }
}

TEST_P(Deliverable, StateRoundTrips) {
    std::vector<uint8_t> state;
    // The saved bytes go straight back into the same instance; the test asks that they are not
    // empty and are accepted.
    ASSERT_TRUE(plugin->SaveState(state));
    EXPECT_FALSE(state.empty());
    EXPECT_TRUE(plugin->LoadState(state));
}

// The framework's own hidden latency parameter sits before the strip's 233 and keeps its own texts.
TEST(Vst3Deliverable, HiddenLatencyParameterComesFirst) {
    auto plugin = LoadFormat("vst3");
    const auto extra = plugin->FrameworkParams();
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].id, 0u);
    EXPECT_EQ(extra[0].name, "Latency");
    EXPECT_TRUE(extra[0].hidden);
    EXPECT_TRUE(extra[0].readOnly);
    const auto params = plugin->Params();
    ASSERT_FALSE(params.empty());
    // Id 0 is taken by the framework, so the strip's first table entry, index 0, has id 1.
    EXPECT_EQ(params[0].id, 1u);
    EXPECT_EQ(params[0].name, "Input Trim");
    std::string text;
    ASSERT_TRUE(plugin->FrameworkValueText(0, 0.0, text));
    // A lookup that took id 0 for table index 0 would answer with the text of Input Trim, which is
    // in decibels.
    EXPECT_EQ(text.find("dB"), std::string::npos) << text;
}

// Runs each Deliverable test once per format and ends its name in the format's name. A string
// added here must be made of letters, digits or underscores to be a valid test name, and
// LoadFormat needs a branch for it.
INSTANTIATE_TEST_SUITE_P(Formats, Deliverable, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
