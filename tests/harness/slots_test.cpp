// Hosted plug-ins in the strip's two slots, reached through both deliverables: the rack
// restored from the saved state, the latency the host is told, the audio through a slot, the
// records the strip must keep when a slot cannot be loaded, and hosted plug-ins that misbehave.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HarnessSupport.h"
#include "TestEnv.h"
#include "common/Params.h"
#include "fixtures/FixtureStats.h"

namespace {

namespace fs = std::filesystem;
namespace p = chstrip::p;
using zvh::LineValue;
using zvh::PluginUnderTest;

// One slot of a "plug.rack" record, written out field by field as the saved form lays it out.
struct SlotRecord {
    uint32_t format = 1;
    std::string path, id, name, vendor;
    bool bypass = false;
    std::vector<uint8_t> state;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& out, const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t v : bytes) text += {kHex[v >> 4], kHex[v & 15]};
    return text;
}

std::string RackHex(const std::optional<SlotRecord>& s0, const std::optional<SlotRecord>& s1 = std::nullopt) {
    std::vector<uint8_t> b;
    for (char c : std::string("RPVZ")) b.push_back(uint8_t(c));
    PutU32(b, 1);
    for (const auto* s : {&s0, &s1}) {
        PutU32(b, s->has_value() ? 1 : 0);
        if (!s->has_value()) continue;
        const SlotRecord& r = **s;
        PutU32(b, r.format);
        PutStr(b, r.path);
        PutStr(b, r.id);
        PutStr(b, r.name);
        PutStr(b, r.vendor);
        PutU32(b, r.bypass ? 1 : 0);
        PutU32(b, uint32_t(r.state.size()));
        b.insert(b.end(), r.state.begin(), r.state.end());
    }
    return Hex(b);
}

// A string field as the record holds it: its length, then its bytes.
std::string StrHex(const std::string& s) {
    std::vector<uint8_t> b;
    PutStr(b, s);
    return Hex(b);
}

std::string FixtureDir() { return ZV_FIXTURE_DIR; }
std::string FixtureClap() { return FixtureDir() + "/zv_fixture.clap"; }
// The test effects that misbehave (tests/fixtures/clap_fixture.cpp).
std::string RogueClap() { return FixtureDir() + "/zv_fixture_rogue.clap"; }

// The rogue effects' counters, zeroed; the handle keeps them mapped.
ZvFixtureStats* RogueStats() {
    void* h = dlopen(RogueClap().c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fn = h != nullptr ? reinterpret_cast<ZvFixtureStatsFn>(dlsym(h, "zv_fixture_stats")) : nullptr;
    ZvFixtureStats* st = fn != nullptr ? fn() : nullptr;
    if (st != nullptr) *st = ZvFixtureStats{};
    return st;
}

// The CLAP test effect's own state: gain (float) then latency (int32).
std::vector<uint8_t> GainState(float gain, int32_t latency) {
    std::vector<uint8_t> s(8);
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &latency, 4);
    return s;
}

// The record the rack writes back for the gain effect once it is loaded.
SlotRecord GainSlot(float gain, int32_t latency, const std::string& path = FixtureClap()) {
    return {1, path, "zv.test.gain", "Test Gain", "ZV Tests", false, GainState(gain, latency)};
}

// A rogue effect in a slot, with the state every test effect reads: gain, then latency.
SlotRecord RogueSlot(const char* id, const char* name, float gain, int32_t latency, bool bypass = false) {
    return {1, RogueClap(), id, name, "ZV Tests", bypass, GainState(gain, latency)};
}

std::string StateWithRack(const std::string& rack) { return "cs 1\nvar.on 0\nplug.rack " + rack + "\n"; }

// Loudness match off in both slots, so that a slot's output is the plug-in's output as it is.
const std::vector<zvh::ParamChange> kNoMatch = {{p::PluginLoudnessMatch, 0.0},
                                                {p::Plugin2LoudnessMatch, 0.0}};

void Noise(std::vector<float> (&in)[4], uint64_t start) {
    std::mt19937 rng(uint32_t(start) * 2654435761u + 1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (size_t k = 0; k < in[0].size(); ++k) in[0][k] = d(rng), in[1][k] = d(rng);
}

// Two sines 6 dB above full scale, where a limiter or a compressor with its defaults acts.
void LoudSines(std::vector<float> (&in)[4], uint64_t start) {
    for (size_t k = 0; k < in[0].size(); ++k) {
        const double t = double(start + k);
        in[0][k] = 2.0f * float(std::sin(2 * M_PI * 1000.0 * t / 48000.0));
        in[1][k] = 2.0f * float(std::sin(2 * M_PI * 700.0 * t / 48000.0));
    }
}

// Input and output of a whole run, per channel.
struct Recording {
    std::vector<float> in[2], out[2];
    bool finite = true;
};

Recording Record(PluginUnderTest& plugin, uint64_t frames, const zvh::FillFn& fill,
                 const std::vector<zvh::ParamChange>& changes = {}) {
    Recording r;
    EXPECT_TRUE(zvh::Run(
        plugin, frames, 512,
        [&](std::vector<float>(&in)[4], uint64_t start) {
            fill(in, start);
            for (int c = 0; c < 2; ++c) r.in[c].insert(r.in[c].end(), in[c].begin(), in[c].end());
        },
        [&](const std::vector<float>(&out)[2], uint64_t) {
            for (int c = 0; c < 2; ++c) {
                r.out[c].insert(r.out[c].end(), out[c].begin(), out[c].end());
                for (float v : out[c]) r.finite = r.finite && std::isfinite(v);
            }
        },
        changes));
    return r;
}

// Runs blocks as a host does, on an audio thread of its own, so that the hosted plug-ins can
// tell it from the main thread.
Recording RecordOnAudioThread(PluginUnderTest& plugin, uint64_t frames, const zvh::FillFn& fill,
                              const std::vector<zvh::ParamChange>& changes = {}) {
    Recording r;
    std::thread audio([&] { r = Record(plugin, frames, fill, changes); });
    audio.join();
    return r;
}

float Peak(const Recording& r) {
    float peak = 0.0f;
    for (const auto& c : r.out)
        for (float v : c) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Largest |out[k] - gain * in[k - delay]| over both channels, from frame `from` on.
float DelayedError(const Recording& r, size_t delay, float gain, size_t from = 0) {
    float worst = 0;
    for (int c = 0; c < 2; ++c)
        for (size_t k = from; k < r.out[c].size(); ++k) {
            const float want = k >= delay ? gain * r.in[c][k - delay] : 0.0f;
            worst = std::max(worst, std::fabs(r.out[c][k] - want));
        }
    return worst;
}

// Runs the test from another folder, and back.
class CurrentDir {
  public:
    explicit CurrentDir(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~CurrentDir() { fs::current_path(old_); }

  private:
    fs::path old_;
};

class Slots : public ::testing::TestWithParam<std::string> {
  protected:
    // Restores the rack from the fixture folder only; HOME leads nowhere the user keeps plug-ins.
    Slots()
        : home_("zv_slots_home"),
          clapPath_("CLAP_PATH", FixtureDir()),
          homeEnv_("HOME", home_.path.string()) {}

    std::unique_ptr<PluginUnderTest> Start(const std::string& rack) {
        auto plugin = zvh::LoadFormat(GetParam());
        if (!plugin) return nullptr;
        EXPECT_TRUE(zvh::SetStripText(*plugin, StateWithRack(rack)));
        EXPECT_TRUE(plugin->Activate(48000.0, 512));
        return plugin;
    }

    std::string Rack(PluginUnderTest& plugin) { return LineValue(zvh::StripText(plugin), "plug.rack"); }

    zvtest::TempDir home_;
    zvtest::ScopedEnv clapPath_, homeEnv_;
};

// The slots' delay reaches the host: 64 frames per loaded slot plus the plug-in's own latency.
TEST_P(Slots, RestoredRackSetsTheLatencyAndSavesBack) {
    struct Case {
        std::optional<SlotRecord> s0, s1;
        uint32_t latency;
    } const cases[] = {
        {GainSlot(1.0f, 1000), std::nullopt, 1064},
        {GainSlot(1.0f, 1000), GainSlot(0.25f, 1000), 2128},
        {std::nullopt, GainSlot(1.0f, 0), 64},
    };
    for (const Case& c : cases) {
        const std::string rack = RackHex(c.s0, c.s1);
        SCOPED_TRACE(rack);
        auto plugin = Start(rack);
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
        EXPECT_EQ(plugin->Latency(), c.latency);
        EXPECT_EQ(Rack(*plugin), rack);
    }
}

// A gain of 0.5 without latency: the output is the input halved, exactly, 64 frames late. The
// slot keeps its delay when the effect does not run: bypassed, the plug-in's latency is added
// by the strip itself; switched off, the slot plays the aligned dry signal.
TEST_P(Slots, GainEffectDelaysBy64PlusItsLatency) {
    struct Case {
        const char* what;
        int32_t latency;
        bool bypass;
        std::vector<zvh::ParamChange> changes;
        size_t delay;
        float gain;
    } const cases[] = {
        {"processing", 0, false, kNoMatch, 64, 0.5f},
        {"bypassed", 100, true, kNoMatch, 164, 1.0f},
        {"switched off", 100, false, {{p::PluginOn, 0.0}, {p::PluginLoudnessMatch, 0.0}}, 164, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlotRecord slot = GainSlot(0.5f, c.latency);
        slot.bypass = c.bypass;
        auto plugin = Start(RackHex(slot));
        ASSERT_TRUE(plugin);
        const Recording r = Record(*plugin, 9600, Noise, c.changes);
        EXPECT_EQ(plugin->Latency(), c.delay);
        EXPECT_TRUE(r.finite);
        // Past the switch's fade, whatever its length.
        EXPECT_EQ(DelayedError(r, c.delay, c.gain, 4800), 0.0f);
        if (c.bypass) {
            EXPECT_EQ(DelayedError(r, c.delay, c.gain), 0.0f);
        }
    }
}

// A real effect from the system folders in a slot: it acts on the audio, its latency adds to
// the block delay, and its saved record comes back unchanged in a fresh instance.
TEST_P(Slots, RealEffectProcessesAndRoundTrips) {
    struct Case {
        uint32_t format;
        const char* path;
        const char* name;
        uint32_t latency;
    } const cases[] = {
        {0, "/usr/lib/vst3/ZaMaximX2.vst3", "ZaMaximX2", 480},
        {1, "/usr/lib/clap/ZamComp.clap", "ZamComp", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!fs::exists(c.path)) GTEST_SKIP() << c.path << " is not installed";
        const SlotRecord slot{c.format, c.path, "", "", "", false, {}};
        auto plugin = Start(RackHex(slot));
        ASSERT_TRUE(plugin);
        const Recording r = Record(*plugin, 48000, LoudSines, kNoMatch);
        EXPECT_EQ(plugin->Latency(), 64 + c.latency);
        EXPECT_TRUE(r.finite);
        // The effect changes a loud signal: the output is not the dry signal, aligned.
        EXPECT_GT(DelayedError(r, 64 + c.latency, 1.0f), 0.01f);

        const std::string saved = Rack(*plugin);
        EXPECT_EQ(saved.compare(0, 8, "5250565a"), 0) << saved;
        // The loaded plug-in names itself in the record.
        EXPECT_NE(saved.find(StrHex(c.name) + StrHex("Damien Zammit")), std::string::npos) << saved;
        std::vector<uint8_t> blob;
        ASSERT_TRUE(plugin->SaveState(blob));
        plugin.reset();

        auto copy = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(copy);
        ASSERT_TRUE(copy->LoadState(blob));
        EXPECT_EQ(Rack(*copy), saved);
        ASSERT_TRUE(copy->Activate(48000.0, 512));
        ASSERT_TRUE(zvh::Run(*copy, 512, 512));
        EXPECT_EQ(copy->Latency(), 64 + c.latency);
    }
}

// Records that cannot be loaded: the strip plays on, dry and undelayed, and writes each record
// back byte for byte, so that a project keeps the slot for a machine that has the plug-in.
TEST_P(Slots, UnloadableRecordsAreKept) {
    zvtest::TempDir clapDir("zv_slots_clap"), outside("zv_slots_outside");
    zvtest::ScopedEnv clapPath("CLAP_PATH", FixtureDir() + ":" + clapDir.path.string());
    const fs::path vst3Dir = home_.path / ".vst3";
    fs::create_directories(vst3Dir);
    for (const fs::path& f : {clapDir.path / "Notes.clap", vst3Dir / "Notes.vst3"})
        std::ofstream(f) << "not a plug-in\n";
    // A working plug-in that is not installed where plug-ins are looked for.
    fs::copy_file(FixtureClap(), outside.path / "zv_fixture.clap");
    const std::string escaped = (clapDir.path / ".." / outside.path.filename() / "zv_fixture.clap").string();

    const SlotRecord cases[] = {
        {1, (clapDir.path / "Notes.clap").string(), "zv.test.gain", "Notes", "Me", true, {1, 2, 3}},
        {0, (vst3Dir / "Notes.vst3").string(), "", "Notes", "", false, {}},
        GainSlot(0.5f, 1000, (outside.path / "zv_fixture.clap").string()),
        GainSlot(0.5f, 1000, escaped),
        // Relative: it would resolve against whatever folder the host runs in.
        {1, "./zv_fixture.clap", "zv.test.gain", "Test Gain", "ZV Tests", false, GainState(0.5f, 1000)},
    };
    CurrentDir cwd(FixtureDir());
    for (const SlotRecord& slot : cases) {
        SCOPED_TRACE(slot.path);
        const std::string rack = RackHex(slot, GainSlot(0.5f, 0));
        auto plugin = Start(rack);
        ASSERT_TRUE(plugin);
        const Recording r = Record(*plugin, 4800, Noise, kNoMatch);
        EXPECT_TRUE(r.finite);
        // Only slot 1's working effect is heard.
        EXPECT_EQ(plugin->Latency(), 64u);
        EXPECT_EQ(DelayedError(r, 64, 0.5f), 0.0f);
        EXPECT_EQ(Rack(*plugin), rack);
    }
}

// A hosted plug-in that hands back NaN or infinity leaves the strip's output finite, and the
// strip plays normally again once the slot is emptied.
TEST_P(Slots, NonFiniteEffectOutputStaysOut) {
    for (float gain : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(gain);
        auto plugin = Start(RackHex(GainSlot(gain, 0)));
        ASSERT_TRUE(plugin);
        const Recording r = Record(*plugin, 9600, Noise);  // loudness match on, as by default
        EXPECT_TRUE(r.finite);

        ASSERT_TRUE(zvh::SetStripText(*plugin, StateWithRack(RackHex(std::nullopt))));
        // Dry again at once: the correction learnt while the effect was silent is not applied.
        const Recording after = Record(*plugin, 48000, Noise);
        EXPECT_TRUE(after.finite);
        EXPECT_EQ(plugin->Latency(), 0u);
        EXPECT_EQ(DelayedError(after, 0, 1.0f), 0.0f);
    }
}

// Finite samples far beyond full scale from a hosted effect count as broken, like NaN, before the
// switch's fade or the loudness match sees them; a sample within +60 dBFS passes as it is.
TEST_P(Slots, HugeEffectOutputStaysOut) {
    std::vector<zvh::ParamChange> offAtOnce = kNoMatch;
    offAtOnce.push_back({p::PluginOn, 0.0});
    struct Case {
        const char* what;
        float level;
        std::vector<zvh::ParamChange> changes;
    } const cases[] = {
        {"1e30", 1e30f, kNoMatch},
        {"3e38", 3e38f, kNoMatch},
        {"1e30, loudness match on", 1e30f, {}},
        // The slot fades out over 10 ms, and the effect keeps running while it does.
        {"1e30, switched off at the first frame", 1e30f, offAtOnce},
        {"just beyond +60 dBFS", 1000.5f, kNoMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = Start(RackHex(RogueSlot("zv.test.blast", "Test Blast", c.level, 0)));
        ASSERT_TRUE(plugin);
        const Recording r = Record(*plugin, 9600, Noise, c.changes);
        EXPECT_TRUE(r.finite);
        EXPECT_LE(Peak(r), 0.5f);  // what is left is the dry noise, faded
    }
    // +60 dBFS itself is a sample, loud as it is: after the block delay, the effect's square wave.
    auto plugin = Start(RackHex(RogueSlot("zv.test.blast", "Test Blast", 1000.0f, 0)));
    ASSERT_TRUE(plugin);
    const Recording r = Record(*plugin, 4800, Noise, kNoMatch);
    for (int c = 0; c < 2; ++c)
        for (size_t k = 64; k < r.out[c].size(); ++k) ASSERT_EQ(std::fabs(r.out[c][k]), 1000.0f) << k;
}

// A bypassed or switched-off slot delays by the effect's latency, which may be asked of a CLAP
// effect on the main thread only: the audio thread uses what was asked there.
TEST_P(Slots, HostedLatencyIsAskedOnTheMainThreadOnly) {
    ZvFixtureStats* st = RogueStats();
    ASSERT_NE(st, nullptr);
    struct Case {
        const char* what;
        bool bypass;
        std::vector<zvh::ParamChange> changes;
    } const cases[] = {
        {"bypassed", true, kNoMatch},
        {"switched off", false, {{p::PluginOn, 0.0}, {p::PluginLoudnessMatch, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = Start(RackHex(RogueSlot("zv.test.blast", "Test Blast", 0.25f, 100, c.bypass)));
        ASSERT_TRUE(plugin);
        const Recording r = RecordOnAudioThread(*plugin, 96000, Noise, c.changes);
        EXPECT_EQ(plugin->Latency(), 164u);
        EXPECT_EQ(DelayedError(r, 164, 1.0f, 4800), 0.0f);
    }
    EXPECT_EQ(st->offMainThreadCalls, 0);
}

// A hosted effect that changes its latency while no editor is open (it asks for a main-thread
// callback from the audio thread, there for a restart, and reports its new latency when
// activated again): the host learns the strip's new latency as a DAW would, from its main loop
// (CLAP: the callback the strip asks for) or its next call on the main thread (VST3).
TEST_P(Slots, HostedLatencyChangeReachesTheHostWithoutAnEditor) {
    ZvFixtureStats* st = RogueStats();
    ASSERT_NE(st, nullptr);
    auto plugin = Start(RackHex(RogueSlot("zv.test.relatency", "Test Latency Change", 1.0f, 0)));
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->Latency(), 64u);
    const int restarts = plugin->latencyRestarts;
    // The effect wants its new latency at its 8th block of 64 frames.
    RecordOnAudioThread(*plugin, 2048, Noise, kNoMatch);
    EXPECT_EQ(plugin->Latency(), 64u);

    plugin->ServeEditor();  // no editor: the host's main loop serves what the plug-in asked for
    (void)plugin->ParamValue(p::Fader);
    const Recording r = RecordOnAudioThread(*plugin, 4800, Noise, kNoMatch);
    EXPECT_GT(plugin->latencyRestarts, restarts);
    EXPECT_EQ(plugin->HostCalls("latency changed while active"), 0);
    EXPECT_EQ(plugin->Latency(), 164u);
    // The restarted effect plays on; it reports its latency without adding any, so the slot's
    // dry signal, now 164 frames late, differs and the crossfade rounds.
    EXPECT_LT(DelayedError(r, 64, 1.0f, 2400), 1e-6f);
    EXPECT_EQ(st->offMainThreadCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Slots, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
