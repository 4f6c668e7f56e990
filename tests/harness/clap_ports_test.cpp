// A CLAP host that passes fewer ports, fewer channels or null buffers than the strip declares
// (Qtractor passes the main pair only), and what the editor tells a host about resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "clap/events.h"
#include "HarnessSupport.h"
#include "common/Params.h"

namespace {

using zvh::PortLayout;
using zvh::PortSpec;
namespace p = chstrip::p;

enum class Want { Input, Silent, Untouched };

PortSpec Channels(uint32_t n) {
    PortSpec s;
    s.channels = n;
    return s;
}
PortSpec NullData() {
    PortSpec s;
    s.nullData = true;
    return s;
}
PortSpec NullChannel(int c) {
    PortSpec s;
    s.nullChannel = c;
    return s;
}

struct Case {
    const char* name;
    PortLayout layout;
    Want left, right;
    uint32_t maxFrames = 512, block = 480;
};

constexpr float kUntouched = 7.0f;
const float kFaderGain = std::pow(10.0f, -6.0f / 20.0f);

// A tone per main channel; a loud sidechain tone that must not leak out.
void Fill(std::vector<float> (&in)[4], uint64_t start) {
    for (size_t k = 0; k < in[0].size(); ++k) {
        const double t = (double)(start + k);
        in[0][k] = 0.25f * (float)std::sin(0.0571 * t);
        in[1][k] = 0.2f * (float)std::sin(0.0389 * t + 1.0);
        in[2][k] = in[3][k] = 0.9f * (float)std::sin(0.0313 * t);
    }
}

// Checks one block's channel against what the case wants; `gain` is the fader's by then.
void Expect(Want want, const std::vector<float>& out, const std::vector<float>& in, float gain,
            const char* side) {
    for (size_t k = 0; k < out.size(); ++k) {
        const float expected =
            want == Want::Input ? in[k] * gain : (want == Want::Silent ? 0.0f : kUntouched);
        if (std::fabs(out[k] - expected) > (gain == 1.0f ? 0.0f : 1e-4f)) {
            ADD_FAILURE() << side << " frame " << k << ": " << out[k] << ", wanted " << expected;
            return;
        }
    }
}

TEST(ClapPorts, TheStripRunsOnWhatTheHostPasses) {
    const Case cases[] = {
        {"main pair only", {{{}}, {{}}}, Want::Input, Want::Input},
        {"no input", {{}, {{}}}, Want::Silent, Want::Silent},
        {"no output", {{{}, {}}, {}}, Want::Untouched, Want::Untouched},
        {"nothing at all", {{}, {}}, Want::Untouched, Want::Untouched},
        {"mono main input", {{Channels(1), {}}, {{}}}, Want::Input, Want::Silent},
        {"main input without buffers", {{NullData(), {}}, {{}}}, Want::Silent, Want::Silent},
        {"main right channel null", {{NullChannel(1)}, {{}}}, Want::Input, Want::Silent},
        {"sidechain without buffers", {{{}, NullData()}, {{}}}, Want::Input, Want::Input},
        {"mono sidechain", {{{}, Channels(1)}, {{}}}, Want::Input, Want::Input},
        {"mono output", {{{}, {}}, {Channels(1)}}, Want::Input, Want::Untouched},
        {"output right channel null", {{{}, {}}, {NullChannel(1)}}, Want::Input, Want::Untouched},
        {"output without buffers", {{{}, {}}, {NullData()}}, Want::Untouched, Want::Untouched},
        {"more ports and channels than declared",
         {{Channels(3), {}, {}}, {Channels(3), {}}},
         Want::Input,
         Want::Input},
        {"main pair only, blocks above the largest", {{{}}, {{}}}, Want::Input, Want::Input, 256, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
        ASSERT_TRUE(plugin->Activate(48000.0, c.maxFrames));
        ASSERT_TRUE(plugin->SetPortLayout(c.layout));

        testing::internal::CaptureStderr();
        std::vector<float> in[4], out[2];
        // Allocations inside the plug-in's process calls of the first blocks (before the strip's
        // first mix exchange, which may touch text).
        int block = 0;
        gAllocations = 0;
        plugin->aroundProcess = [&](bool entering) { gCounting = entering && block < 4; };
        // A second of blocks: the first ones pass the tone as it is, then the fader goes to
        // -6 dB in a block of its own and is heard by the last one.
        const int blocks = (int)(48000 / c.block);
        for (int b = 0; b < blocks; ++b) {
            block = b;
            for (auto& ch : in) ch.assign(c.block, 0.0f);
            for (auto& ch : out) ch.assign(c.block, kUntouched);
            Fill(in, (uint64_t)b * c.block);
            const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            std::vector<zvh::ParamChange> changes;
            if (b == 4) changes.push_back({p::Fader, -6.0});
            ASSERT_TRUE(plugin->Process(ins, outs, c.block, changes)) << "block " << b;
            if (b < 4 || b == blocks - 1) {
                const float gain = b < 4 ? 1.0f : kFaderGain;
                Expect(c.left, out[0], in[0], gain, "left");
                Expect(c.right, out[1], in[1], gain, "right");
            }
        }
        plugin->aroundProcess = nullptr;
        EXPECT_EQ(gAllocations.load(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The block's events were applied, whatever reached the audio.
        EXPECT_NEAR(plugin->ParamValue(p::Fader), -6.0, 1e-4);
        EXPECT_EQ(plugin->latencyRestarts, 0);
    }
}

// The real-time check with groups: strips join groups by short names, by names longer than a
// short string holds and than a record holds, a group bus starts, a strip's group changes by a
// state load and a strip leaves its group; every process call of those blocks, their mix
// exchanges included, allocates nothing.
TEST(ClapPorts, JoiningAndLeavingGroupsAllocatesNothingInProcess) {
    const std::string kLong = "A group name well over what a short string holds, and a record";
    struct Member {
        std::unique_ptr<zvh::PluginUnderTest> plugin;
    };
    std::vector<Member> members;
    for (const std::string& state :
         {std::string("cs 1\nvar.on 0\nui.mix.group Drums\n"), "cs 1\nvar.on 0\nui.mix.group " + kLong + "\n",
          std::string("cs 1\nvar.on 0\nui.mix.mode 1\nui.mix.bus Buses take a group name longer too\n")}) {
        auto plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::SetStripText(*plugin, state));
        ASSERT_TRUE(plugin->Activate(48000.0, 512));
        plugin->aroundProcess = [](bool entering) { gCounting = entering; };
        members.push_back({std::move(plugin)});
    }
    std::vector<float> in[4], out[2];
    uint64_t frame = 0;
    const auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b, frame += 480) {
            for (auto& ch : in) ch.assign(480, 0.0f);
            for (auto& ch : out) ch.assign(480, 0.0f);
            Fill(in, frame);
            const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            for (Member& m : members) ASSERT_TRUE(m.plugin->Process(ins, outs, 480));
        }
    };
    gAllocations = 0;
    play(50);
    // The exchanges bound the groups: each strip took its group's colour into its values.
    for (int i : {0, 1})
        EXPECT_NE(zvh::LineValue(zvh::StripText(*members[(size_t)i].plugin), "ui.mix.gcol"), "");
    // New groups by state loads (the loads themselves run off the process calls), and one strip
    // leaving its group, while the others play on.
    ASSERT_TRUE(zvh::SetStripText(*members[0].plugin, "cs 1\nvar.on 0\nui.mix.group " + kLong + " too\n"));
    play(20);
    ASSERT_TRUE(zvh::SetStripText(*members[1].plugin, "cs 1\nvar.on 0\n"));
    ASSERT_TRUE(zvh::SetStripText(*members[2].plugin, "cs 1\nvar.on 0\nui.mix.mode 1\nui.mix.bus Drums\n"));
    play(20);
    EXPECT_EQ(gAllocations.load(), 0);
    for (Member& m : members) m.plugin->aroundProcess = nullptr;
}

clap_event_param_value_t ValueEvent(clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header.size = sizeof e;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = id;
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = value;
    return e;
}

// What a host may send beside plain value changes: ids past the table, values that are not
// numbers, other event spaces and kinds, a wrong size. The strip takes none of them, keeps
// playing and says nothing, in a block and in a flush; the value changes among them still land.
TEST(ClapPorts, EventsTheStripCannotTakeAreLeftOut) {
    std::vector<clap_event_param_value_t> values = {
        ValueEvent(100000, 1.0), ValueEvent((clap_id)chstrip::kNumParams, 1.0), ValueEvent(0xFFFFFFFFu, 1.0),
        ValueEvent((clap_id)p::Fader, std::nan("")), ValueEvent((clap_id)p::Fader, INFINITY)};
    clap_event_param_value_t otherSpace = ValueEvent((clap_id)p::Fader, 6.0);
    otherSpace.header.space_id = 7;
    clap_event_param_value_t shortOne = ValueEvent((clap_id)p::Fader, 6.0);
    shortOne.header.size = sizeof(clap_event_header_t);
    clap_event_param_mod_t mod{};
    mod.header = {sizeof mod, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = (clap_id)p::Fader;
    mod.amount = 3.0;
    clap_event_param_gesture_t gesture{
        {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0}, (clap_id)p::Fader};
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    clap_event_param_value_t trim = ValueEvent((clap_id)p::InputTrim, -3.0);

    auto plugin = zvh::LoadFormat("clap");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
    for (const auto& v : values) plugin->rawClapEvents.push_back(&v);
    for (const void* e : {(const void*)&otherSpace, (const void*)&shortOne, (const void*)&mod,
                          (const void*)&gesture, (const void*)&transport, (const void*)&trim})
        plugin->rawClapEvents.push_back(e);
    testing::internal::CaptureStderr();
    // A flush while inactive, then blocks.
    ASSERT_TRUE(plugin->HostSet(p::Fader, -6.0));
    EXPECT_NEAR(plugin->ParamValue(p::InputTrim), -3.0, 1e-4);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    std::vector<float> in[4], out[2];
    for (int b = 0; b < 50; ++b) {
        for (auto& ch : in) ch.assign(480, 0.0f);
        for (auto& ch : out) ch.assign(480, 0.0f);
        Fill(in, (uint64_t)b * 480);
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        ASSERT_TRUE(plugin->Process(ins, outs, 480));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NEAR(plugin->ParamValue(p::Fader), -6.0, 1e-4);
    EXPECT_NEAR(plugin->ParamValue(p::InputTrim), -3.0, 1e-4);
    // Trim -3 dB and fader -6 dB: the tone comes out 9 dB down, finite.
    double inSum = 0, outSum = 0;
    for (size_t k = 0; k < out[0].size(); ++k) {
        ASSERT_TRUE(std::isfinite(out[0][k]) && std::isfinite(out[1][k]));
        inSum += (double)in[0][k] * in[0][k];
        outSum += (double)out[0][k] * out[0][k];
    }
    EXPECT_NEAR(10.0 * std::log10(outSum / inSum), -9.0, 0.1);
    plugin->rawClapEvents.clear();
}

// The editor sizes itself; the host's frame is never dragged.
TEST(ClapPorts, EditorResizeHintsSayTheHostDoesNotResize) {
    auto plugin = zvh::LoadFormat("clap");
    ASSERT_TRUE(plugin);
    const zvh::ResizeHints hints = plugin->EditorResizeHints();
    EXPECT_TRUE(hints.answered);
    EXPECT_FALSE(hints.horizontal);
    EXPECT_FALSE(hints.vertical);
    EXPECT_FALSE(hints.aspect);
}

}  // namespace
