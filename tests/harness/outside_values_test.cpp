// What reaches the deliverables from outside as a damaged project or a careless host hands it
// over: states of any bytes, out-of-range and non-number values, queues of unknown ids. Every
// value is bounded before it is stored, a state that is no whole state changes nothing, and the
// framework prints nothing.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DpfState.h"
#include "HarnessSupport.h"
#include "common/Params.h"
#include "plugin/SavedState.h"

namespace {

using zvh::PluginUnderTest;
namespace p = chstrip::p;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A blob as the framework writes it: the strip text (when given), then the parameters.
std::vector<uint8_t> Blob(const std::string* strip, const Pairs& params) {
    std::vector<uint8_t> out;
    auto put = [&](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    if (strip) {
        put("__dpf_state_begin__");
        put("strip");
        put(*strip);
        put("__dpf_state_end__");
    }
    put("__dpf_parameters_begin__");
    for (const auto& kv : params) put(kv.first), put(kv.second);
    put("__dpf_parameters_end__");
    out.push_back(0xFE);
    out.push_back(0);
    return out;
}

std::string Symbol(int index) { return "p" + std::to_string(index); }

// What the plug-in wrote to stderr while `f` ran.
std::string Stderr(const std::function<void()>& f) {
    std::fflush(stderr);
    char path[] = "/tmp/zv_stderr_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file";
        f();
        return std::string();
    }
    unlink(path);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(fd);
    return text;
}

// The processor's values: the parameter section of the state it saves.
std::map<int, double> SavedParams(PluginUnderTest& plugin) {
    std::vector<uint8_t> blob;
    zvh::DpfState state;
    std::map<int, double> out;
    if (!plugin.SaveState(blob) || !zvh::DecodeDpfState(blob, state)) {
        ADD_FAILURE() << "no state";
        return out;
    }
    for (int i = 0; i < chstrip::kNumParams; ++i) {
        const auto it = state.params.find(Symbol(i));
        if (it != state.params.end()) out[i] = std::strtod(it->second.c_str(), nullptr);
    }
    return out;
}

// The host's value (CLAP: get_value; VST3: the edit controller) and the processor's agree.
void ExpectValue(PluginUnderTest& plugin, const std::map<int, double>& saved, int index, double wants) {
    SCOPED_TRACE(chstrip::Info(index).name);
    EXPECT_FLOAT_EQ((float)plugin.ParamValue(index), (float)wants);
    const auto it = saved.find(index);
    ASSERT_NE(it, saved.end());
    EXPECT_FLOAT_EQ((float)it->second, (float)wants);
}

// The peak level in dBFS of a -12 dBFS 1 kHz sine through the strip, over its last 0.1 s.
double SinePeakDb(PluginUnderTest& plugin) {
    double peak = 0.0;
    bool finite = true;
    EXPECT_TRUE(zvh::Run(
        plugin, 19200, 480,
        [](std::vector<float>(&in)[4], uint64_t start) {
            for (size_t k = 0; k < in[0].size(); ++k)
                in[0][k] = in[1][k] =
                    0.25118864f * (float)std::sin(2.0 * M_PI * 1000.0 * (double)(start + k) / 48000.0);
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            for (const auto& ch : out)
                for (float v : ch) {
                    finite = finite && std::isfinite(v);
                    if (start >= 14400) peak = std::max(peak, (double)std::fabs(v));
                }
        }));
    EXPECT_TRUE(finite);
    return 20.0 * std::log10(peak);
}

class OutsideValues : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    bool Vst3() const { return GetParam() == "vst3"; }
    std::unique_ptr<PluginUnderTest> plugin;
};

// A project's parameters out of their ranges, stepped ones off their steps, and texts that are
// no number: each lands bounded, or keeps the value it had, alike for what the host reads, the
// processor, its next save and the audio.
TEST_P(OutsideValues, StateValuesAreBoundedWhereverTheyAreRead) {
    const std::string strip = "cs 1\nvar.on 0\n";
    ASSERT_TRUE(plugin->LoadState(Blob(&strip, {{"p9", "4"}, {"p3", "200"}, {"p8", "-20"}})));
    const struct {
        int index;
        const char* text;
        double wants;
    } cases[] = {
        {p::Fader, "100", 10.0},    {p::InputTrim, "100", 18.0},   {p::LpfFreq, "1e30", 20000.0},
        {p::HpfOn, "3", 1.0},       {p::LpfOn, "-1", 0.0},         {p::FilterSlope, "7", 3.0},
        {p::ChainOrder, "-4", 0.0}, {p::GateMode, "1.6", 2.0},     {p::Pan, "-1e30", -100.0},
        {p::CompRatio, "nan", 4.0}, {p::HpfFreq, "inf", 200.0},    {p::CompThreshold, "abc", -20.0},
        {p::SideHpfOn, "-7", 0.0},  {p::GateRange, "-nan", -40.0},
    };
    Pairs params;
    for (const auto& c : cases) params.emplace_back(Symbol(c.index), c.text);
    std::string err = Stderr([&] { EXPECT_TRUE(plugin->LoadState(Blob(&strip, params))); });
    EXPECT_EQ(err, "");

    std::map<int, double> saved = SavedParams(*plugin);
    for (const auto& c : cases) ExpectValue(*plugin, saved, c.index, c.wants);
    ASSERT_TRUE(plugin->Activate(48000.0, 480));
    EXPECT_NEAR(SinePeakDb(*plugin), -12.0 + 18.0 + 10.0, 1.0);

    // A project saved now holds the bounded values and reads back to them.
    std::vector<uint8_t> blob;
    ASSERT_TRUE(plugin->SaveState(blob));
    auto copy = zvh::LoadFormat(GetParam());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->LoadState(blob));
    saved = SavedParams(*copy);
    for (const auto& c : cases) ExpectValue(*copy, saved, c.index, c.wants);

    // A fader beyond the float range is its maximum too, not infinity.
    ASSERT_TRUE(plugin->LoadState(Blob(nullptr, {{"p51", "1e300"}, {"p0", "0"}})));
    EXPECT_FLOAT_EQ((float)plugin->ParamValue(p::Fader), 10.0f);
    EXPECT_NEAR(SinePeakDb(*plugin), -2.0, 1.0);
}

// Values a host sends as it likes: CLAP events and flushes with values out of range; VST3 queues
// with normalised values beyond 0..1 or no number, and the controller's normalised values alike.
TEST_P(OutsideValues, HostValuesAreBoundedWhereverTheyAreRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!Vst3()) {
        ASSERT_TRUE(plugin->Activate(48000.0, 512));
        std::string err = Stderr([&] {
            EXPECT_TRUE(plugin->HostSet(p::Fader, 1e30));
            EXPECT_TRUE(plugin->HostSet(p::HpfOn, 3.0));
            EXPECT_TRUE(zvh::Run(
                *plugin, 512, 512, {}, {},
                {{p::LpfOn, -1.0}, {p::ChainOrder, 2.6}, {p::InputTrim, -1e9}, {p::CompRatio, nan}}));
        });
        EXPECT_EQ(err, "");
        const std::map<int, double> saved = SavedParams(*plugin);
        for (const auto& c : std::vector<std::pair<int, double>>{{p::Fader, 10.0},
                                                                 {p::HpfOn, 1.0},
                                                                 {p::LpfOn, 0.0},
                                                                 {p::ChainOrder, 3.0},
                                                                 {p::InputTrim, -18.0},
                                                                 {p::CompRatio, 1.5}})
            ExpectValue(*plugin, saved, c.first, c.second);
        return;
    }
    // With no blocks running, the controller's values reach the plug-in at once.
    std::string err = Stderr([&] {
        EXPECT_NE(plugin->SetNormalised(p::HpfFreq, nan), 0);
        EXPECT_NE(plugin->SetNormalised(p::HpfFreq, -HUGE_VAL), 0);
        EXPECT_EQ(plugin->SetNormalised(p::LpfFreq, 1.5), 0);
        EXPECT_EQ(plugin->SetNormalised(p::Pan, -0.5), 0);
    });
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    const uint32_t offset = (uint32_t)plugin->FrameworkParams().size();
    plugin->rawVst3Queues = {
        {offset + p::Fader, {{0, 1.5}}},
        {offset + p::InputTrim, {{0, -0.5}}},
        {offset + p::CompThreshold, {{0, nan}}},
        // A later point that is no number leaves the first one standing.
        {offset + p::CompRatio, {{0, 0.25}, {100, nan}}},
        {offset + p::HpfOn, {{0, 7.0}}},
    };
    err += Stderr([&] { EXPECT_TRUE(zvh::Run(*plugin, 512, 512)); });
    plugin->rawVst3Queues.clear();
    EXPECT_EQ(err, "");
    const chstrip::ParamInfo& ratio = chstrip::Info(p::CompRatio);
    const std::map<int, double> saved = SavedParams(*plugin);
    for (const auto& c :
         std::vector<std::pair<int, double>>{{p::Fader, 10.0},
                                             {p::InputTrim, -18.0},
                                             {p::CompThreshold, 0.0},
                                             {p::CompRatio, ratio.min + 0.25 * (ratio.max - ratio.min)},
                                             {p::HpfOn, 1.0},
                                             {p::HpfFreq, 80.0},
                                             {p::LpfFreq, 20000.0},
                                             {p::Pan, -100.0}})
        ExpectValue(*plugin, saved, c.first, c.second);
}

// Parameter queues are the VST3's alone.
class OutsideValuesVst3 : public OutsideValues {};

// The framework stops reading a block's queues at the first id it does not know; here every
// known change of the block is applied around the unknown ones, and nothing is printed.
TEST_P(OutsideValuesVst3, QueuesOfUnknownIdsDropNothing) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    const uint32_t offset = (uint32_t)plugin->FrameworkParams().size();
    auto norm = [](int index, double plain) {
        const chstrip::ParamInfo& info = chstrip::Info(index);
        return (plain - info.min) / (info.max - info.min);
    };
    plugin->rawVst3Queues = {
        {9999, {{0, 0.5}}},
        {offset + p::Fader, {{0, norm(p::Fader, -6.0)}}},
        {offset + chstrip::kNumParams, {{0, 0.5}}},
        {0xFFFFFFFFu, {}},
        {offset + p::CompThreshold, {{0, norm(p::CompThreshold, -20.0)}}},
        {offset + p::Pan, {{32, norm(p::Pan, 30.0)}}},
    };
    std::string err = Stderr([&] { EXPECT_TRUE(zvh::Run(*plugin, 64, 64)); });
    plugin->rawVst3Queues.clear();
    EXPECT_EQ(err, "");
    const std::map<int, double> saved = SavedParams(*plugin);
    ExpectValue(*plugin, saved, p::Fader, -6.0);
    ExpectValue(*plugin, saved, p::CompThreshold, -20.0);
    ExpectValue(*plugin, saved, p::Pan, 30.0);
}

// A project cut at any length, empty, of random bytes or otherwise no whole state of the
// framework's and ours: the load fails as the format says and the instance stays exactly as it
// was. A whole state followed by more bytes loads; what follows is not ours.
TEST_P(OutsideValues, DamagedStatesChangeNothing) {
    std::vector<uint8_t> good;
    {
        auto source = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(source);
        const std::string text = "cs 1\nmk.mode 1\nvar.on 0\nui.view 2\nui.zoom 1.25\n";
        ASSERT_TRUE(source->LoadState(Blob(&text, {{"p51", "-7.5"}, {"p8", "-20"}, {"p2", "1"}})));
        ASSERT_TRUE(source->SaveState(good));
    }
    const std::string before = "cs 1\nmk.learn 3\nui.view 1\n";
    ASSERT_TRUE(plugin->LoadState(Blob(&before, {{"p51", "-3"}, {"p9", "6"}})));
    std::vector<uint8_t> was;
    ASSERT_TRUE(plugin->SaveState(was));
    std::vector<double> values(chstrip::kNumParams);
    for (int i = 0; i < chstrip::kNumParams; ++i) values[(size_t)i] = plugin->ParamValue(i);

    std::vector<std::vector<uint8_t>> damaged;
    size_t end = 0;
    while (end < good.size() && good[end] != 0xFE) ++end;
    ASSERT_LT(end, good.size());
    for (size_t n = 0; n <= end; ++n) damaged.emplace_back(good.begin(), good.begin() + (long)n);
    std::mt19937 random(7);
    std::vector<uint8_t> noise(64 * 1024);
    for (uint8_t& b : noise) b = (uint8_t)random();
    damaged.push_back(noise);
    std::vector<uint8_t> headed(good.begin(), good.begin() + 40);
    headed.insert(headed.end(), noise.begin(), noise.end());
    damaged.push_back(headed);
    const std::string notAState = "hello";
    damaged.push_back(Blob(&notAState, {{"p51", "0"}}));
    damaged.push_back(zvh::EncodeDpfState({{"strip", ""}}));

    const std::string err = Stderr([&] {
        for (const auto& blob : damaged) {
            SCOPED_TRACE("blob of " + std::to_string(blob.size()) + " bytes");
            EXPECT_FALSE(plugin->LoadState(blob));
            std::vector<uint8_t> now;
            ASSERT_TRUE(plugin->SaveState(now));
            ASSERT_EQ(now, was);
            for (int i = 0; i < chstrip::kNumParams; ++i)
                ASSERT_EQ(plugin->ParamValue(i), values[(size_t)i]) << i;
        }
    });
    EXPECT_EQ(err, "");

    std::vector<uint8_t> longer(good.begin(), good.begin() + (long)end + 1);
    longer.insert(longer.end(), noise.begin(), noise.begin() + 1000);
    ASSERT_TRUE(plugin->LoadState(longer));
    std::vector<uint8_t> now;
    ASSERT_TRUE(plugin->SaveState(now));
    EXPECT_EQ(now, good);
}

// A project of many megabytes: what a hosted plug-in stored comes back whole, while the strip
// keeps a bounded share of the per-instance values it holds.
TEST_P(OutsideValues, HugeStatesKeepWhatCountsWithinBounds) {
    // A hosted plug-in that is missing here, with a state of 8 MB: kept and written back as it is.
    std::vector<uint8_t> rack = {'R', 'P', 'V', 'Z', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    auto putText = [&](const std::string& s) {
        const uint32_t n = (uint32_t)s.size();
        for (int k = 0; k < 4; ++k) rack.push_back((uint8_t)(n >> (8 * k)));
        rack.insert(rack.end(), s.begin(), s.end());
    };
    putText("/nonexistent/Big.clap");
    putText("org.example.big");
    putText("Big");
    putText("Example");
    const uint32_t stateBytes = 8u << 20;
    for (uint32_t v : {0u, stateBytes})
        for (int k = 0; k < 4; ++k) rack.push_back((uint8_t)(v >> (8 * k)));
    for (uint32_t k = 0; k < stateBytes; ++k) rack.push_back((uint8_t)(k * 2654435761u >> 24));
    rack.insert(rack.end(), {0, 0, 0, 0});
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(rack.size() * 2);
    for (uint8_t b : rack) hex += kHex[b >> 4], hex += kHex[b & 15];

    std::string text = "cs 1\nui.view 2\n";
    for (int k = 0; k < 200000; ++k) text += "ui.junk" + std::to_string(k) + " 1\n";
    text += "plug.rack " + hex + "\n";
    ASSERT_TRUE(plugin->LoadState(Blob(&text, {{"p51", "-4"}})));

    const std::string saved = zvh::StripText(*plugin);
    EXPECT_EQ(zvh::LineValue(saved, "plug.rack"), hex);
    EXPECT_EQ(zvh::LineValue(saved, "ui.view"), "2");
    size_t lines = 0;
    for (char c : saved) lines += c == '\n' ? 1 : 0;
    EXPECT_LE(lines, chstrip::kMaxValueEntries + 20);
    EXPECT_FLOAT_EQ((float)plugin->ParamValue(p::Fader), -4.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, OutsideValues, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Formats, OutsideValuesVst3, ::testing::Values("vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
