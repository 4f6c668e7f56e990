// The plug-in object as the framework describes and drives it, without a host in between.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DistrhoPluginInternal.hpp"
#include "common/Identity.h"
#include "common/Params.h"
#include "plugin/ChannelStripPlugin.h"
#include "plugin/HostLink.h"
#include "plugin/Session.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"
#include "tests/shell/ShellSupport.h"

// Drives the plug-in through the framework's exporter and checks what it describes, what it plays
// and whom it tells of edits. Exported pairs an exporter with the plug-in object inside it, so a
// test can change something on one side and look at it from the other. Many changes reach the
// strip, the latency or the host only when a block runs, which is why the usual order is activate,
// change, run, then compare. Instances share the session list, the variance slots and the
// process's mix block, so the session tests count relative to what was there before.
USE_NAMESPACE_DISTRHO

namespace {

// The plug-in never removes its process's mix block (a later process sweeps it); the test
// process removes its own on the way out.
class ShmHygiene : public ::testing::Environment {
  public:
    // Runs once, after the last test. The block's name is built from the process id, so another
    // process's block is left alone, and if no block was made the unlink merely fails and its
    // result is dropped.
    void TearDown() override { shm_unlink(chstrip::mix::detail::BlockName((long)getpid()).c_str()); }
};
::testing::Environment* const kHygiene = ::testing::AddGlobalTestEnvironment(new ShmHygiene);

// An exporter with its plug-in and the buffers of the last block. The exporter member has to stay
// declared before the plugin pointer: members are initialised in declaration order, and PluginOf
// dereferences the exporter. The pointer owns nothing and is good only while the exporter lives.
struct Exported {
    explicit Exported(bool dummy = false)
        : exporter(zvtest::Export(dummy)), plugin(zvtest::PluginOf(*exporter)) {}
    // Runs one block with the same constant in all four inputs, the main pair first and the
    // sidechain pair after it. The outputs start at 9, so a sample the plug-in fails to write
    // differs from any expected result. The buffers stay in the struct for the caller to compare.
    void Run(uint32_t frames, float value = 0.25f) {
        in.assign(4, std::vector<float>(frames, value));
        out.assign(2, std::vector<float>(frames, 9.0f));
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        exporter->run(ins, outs, frames);
    }
    std::unique_ptr<PluginExporter> exporter;
    ChannelStripPlugin* plugin = nullptr;
    std::vector<std::vector<float>> in, out;
};

TEST(PluginShell, PortsAndGroups) {
    Exported e;
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(e.exporter->getAudioPort(true, i).groupId, kPortGroupStereo);
        EXPECT_EQ(e.exporter->getAudioPort(false, i).groupId, kPortGroupStereo);
        EXPECT_EQ(e.exporter->getAudioPort(true, i).hints, 0u);
    }
    const AudioPortWithBusId& l = e.exporter->getAudioPort(true, 2);
    const AudioPortWithBusId& r = e.exporter->getAudioPort(true, 3);
    EXPECT_STREQ(l.name.buffer(), "Sidechain L");
    EXPECT_STREQ(l.symbol.buffer(), "sidechain_l");
    EXPECT_STREQ(r.name.buffer(), "Sidechain R");
    EXPECT_STREQ(r.symbol.buffer(), "sidechain_r");
    EXPECT_EQ(l.hints, kAudioPortIsSidechain);
    EXPECT_EQ(r.hints, kAudioPortIsSidechain);
    // Group 0 is the plug-in's own group, described below, unlike the framework's predefined
    // stereo group that the main ports use. This keeps the sidechain a pair of its own.
    EXPECT_EQ(l.groupId, 0u);
    EXPECT_EQ(r.groupId, 0u);
    const PortGroupWithId& g = e.exporter->getPortGroupById(0);
    EXPECT_STREQ(g.name.buffer(), "Sidechain");
    EXPECT_STREQ(g.symbol.buffer(), "sidechain");
}

TEST(PluginShell, ParameterDescriptions) {
    Exported e;
    ASSERT_EQ(e.exporter->getParameterCount(), (uint32_t)chstrip::kNumParams);
    for (int i = 0; i < chstrip::kNumParams; ++i) {
        SCOPED_TRACE(i);
        const chstrip::ParamInfo& info = chstrip::Info(i);
        EXPECT_EQ(std::string(e.exporter->getParameterSymbol(i).buffer()), "p" + std::to_string(i));
        EXPECT_STREQ(e.exporter->getParameterUnit(i).buffer(), info.unit);
        EXPECT_STREQ(e.exporter->getParameterShortName(i).buffer(), "");
        EXPECT_EQ(e.exporter->getParameterGroupId(i), kPortGroupNone);
        const uint32_t hints = e.exporter->getParameterHints(i);
        EXPECT_EQ((hints & kParameterIsLogarithmic) != 0, info.curve == chstrip::kLog);
        EXPECT_EQ((hints & kParameterIsBoolean) != 0, info.kind == chstrip::kToggle);
        // Toggles carry the integer hint as well as the boolean one, so only continuous parameters
        // are without it.
        EXPECT_EQ((hints & kParameterIsInteger) != 0, info.kind != chstrip::kCont);
        EXPECT_EQ(hints & kParameterIsOutput, 0u);
        const ParameterEnumerationValues& en = e.exporter->getParameterEnumValues(i);
        if (info.kind == chstrip::kChoice) {
            // Choices count from 0 to max inclusive, hence one entry more than max, and the loop
            // below requires entry v to have the value v.
            ASSERT_EQ(en.count, (int)info.max + 1);
            EXPECT_TRUE(en.restrictedMode);
            for (int v = 0; v < en.count; ++v) EXPECT_EQ(en.values[v].value, (float)v);
        } else {
            EXPECT_EQ(en.count, 0);
        }
    }
    // The structural parameters cannot be automated, their Side copy included.
    using namespace chstrip::p;
    for (int i : {CompRmsDetector, SideCompRmsDetector, ChainOrder, ExpertMode, SatPosition, DeEsserListen,
                  DeEsserPosition, PluginPosition, LowResoPosition, Plugin2Position})
        EXPECT_FALSE(e.exporter->getParameterHints(i) & kParameterIsAutomatable) << i;
    // Two ordinary parameters must keep the hint; otherwise the loop above would also pass if
    // nothing at all could be automated.
    EXPECT_TRUE(e.exporter->getParameterHints(8) & kParameterIsAutomatable);
    EXPECT_TRUE(e.exporter->getParameterHints(117) & kParameterIsAutomatable);
    EXPECT_STREQ(e.exporter->getParameterEnumValues(56).values[23].label.buffer(), "EGCF");
    EXPECT_STREQ(e.exporter->getParameterEnumValues(91).values[0].label.buffer(), "OFF");
}

TEST(PluginShell, IdentityAndState) {
    Exported e;
    EXPECT_STREQ(e.exporter->getName(), ZV_PRODUCT_NAME);
    EXPECT_STREQ(e.exporter->getLabel(), ZV_LABEL);
    EXPECT_STREQ(e.exporter->getMaker(), ZV_MAKER);
    EXPECT_STREQ(e.exporter->getLicense(), ZV_LICENSE);
    // The version is packed into one number with the minor and patch parts taking eight bits each:
    // 1.2.3 would be 0x010203.
    EXPECT_EQ(e.exporter->getVersion(),
              (ZV_VERSION_MAJOR << 16u) | (ZV_VERSION_MINOR << 8u) | ZV_VERSION_PATCH);
    // Hosts keep the unique id in their sessions: it never changes.
    EXPECT_EQ(e.exporter->getUniqueId(), 0x4368616EL);
    ASSERT_EQ(e.exporter->getStateCount(), 1u);
    EXPECT_STREQ(e.exporter->getStateKey(0).buffer(), "strip");
    EXPECT_STREQ(e.exporter->getStateDefaultValue(0).buffer(), "");
    EXPECT_EQ(e.exporter->getStateHints(0), 16u);
    EXPECT_STREQ(e.exporter->getStateValue("other").buffer(), "");
    const std::string text = e.exporter->getStateValue("strip").buffer();
    // Only the five characters of the header line are pinned, since the text after it depends on
    // the values stored.
    EXPECT_EQ(text.compare(0, 5, "cs 1\n"), 0) << text;
}

TEST(PluginShell, StateRestoresValuesAndRejectsForeignText) {
    Exported e;
    e.plugin->SetInstValue("ui.view", "2");
    const std::string text = e.exporter->getStateValue("strip").buffer();
    Exported f;
    f.exporter->setState("strip", text.c_str());
    EXPECT_EQ(f.plugin->InstValue("ui.view", "?"), "2");
    // A text that is refused must leave the earlier state alone. The fallback "?" in the next line
    // would show if the value had been cleared instead.
    f.exporter->setState("strip", "not a state");
    EXPECT_EQ(f.plugin->InstValue("ui.view", "?"), "2");
}

TEST(PluginShell, RunsAnyBlockSizeIncludingZero) {
    Exported e;
    e.exporter->activate();
    // The sizes go from an empty block to 1000 frames, beyond the 512 that Export announces. With
    // default settings the output must equal the input exactly, with no tolerance, so a gap or a
    // repeat at a chunk border shows.
    for (uint32_t frames : {0u, 1u, 255u, 256u, 257u, 300u, 1000u}) {
        e.Run(frames);
        EXPECT_EQ(e.out[0], e.in[0]) << frames;
        EXPECT_EQ(e.out[1], e.in[1]) << frames;
    }
}

// Hosts hand one buffer to several ports: in place, a sidechain that is also an output, the
// inputs crossed over the outputs, both outputs in one buffer, one input for both channels. Each
// block comes out as from separate buffers, written left then right; blocks of 300 frames run
// as two chunks.
TEST(PluginShell, SharedHostBuffersGiveTheOutputOfSeparateOnes) {
    // The numbers are indexes into a pool of six buffers. An index that appears twice means that
    // those ports share memory.
    struct Layout {
        const char* name;
        int in[4];  // buffer of input k
        int out[2];
    };
    const Layout layouts[] = {{"separate", {0, 1, 2, 3}, {4, 5}},      {"in place", {0, 1, 2, 3}, {0, 1}},
                              {"sidechain out", {0, 1, 4, 5}, {4, 5}}, {"crossed", {0, 1, 2, 3}, {1, 0}},
                              {"one output", {0, 1, 2, 3}, {4, 4}},    {"one input", {0, 0, 2, 3}, {4, 5}}};
    // Each input has its own pitch, 110, 207, 304 and 401 Hz for k from 0 to 3, so swapped
    // channels cannot go unnoticed. The slow swell keeps the compressor moving, and t counts on
    // across blocks so the signal has no jumps.
    const auto signal = [](int k, int64_t t) {
        const double ph = 2.0 * M_PI * (110.0 + 97.0 * k) * (double)t / 48000.0;
        return (float)((k < 2 ? 0.6 : 0.9) * std::sin(ph) * (0.6 + 0.4 * std::sin(ph * 0.013)));
    };
    for (const Layout& lay : layouts) {
        Exported ref, dut;
        // Both instances get the same settings; ref will run on separate buffers and dut on the
        // layout under test. The compressor listens to the external sidechain, so inputs 2 and 3
        // affect the result, and the processing makes an input overwritten too early visible in
        // the output.
        for (Exported* e : {&ref, &dut}) {
            chstrip::Options o = e->plugin->GetOptions();
            o.varOn = false;  // the two take different variance slots
            e->plugin->SetOptions(o);
            for (auto [index, value] : {std::pair{chstrip::p::CompOn, 1.0f},
                                        {chstrip::p::CompThreshold, -30.0f},
                                        {chstrip::p::CompRatio, 6.0f},
                                        {chstrip::p::CompScExternal, 1.0f},
                                        {chstrip::p::SatOn, 1.0f},
                                        {chstrip::p::Fader, -3.0f}})
                e->plugin->SetParam(index, value);
            e->exporter->activate();
        }
        std::vector<std::vector<float>> pool(6), refIn(4), refOut(2);
        int64_t t = 0;
        for (const uint32_t frames : {300u, 256u, 17u, 300u, 512u}) {
            for (auto& b : pool) b.assign(frames, 9.0f);
            // Where two inputs share a buffer, the later one overwrites the earlier: in "one
            // input" buffer 0 ends up with signal 1.
            for (int k = 0; k < 4; ++k)
                for (uint32_t i = 0; i < frames; ++i) pool[lay.in[k]][i] = signal(k, t + i);
            // Copied after all signals are written, so ref hears what dut will hear, and before
            // dut runs, because dut may write its output over these same buffers.
            for (int k = 0; k < 4; ++k) refIn[k] = pool[lay.in[k]];
            for (auto& b : refOut) b.assign(frames, 9.0f);
            const float* ri[4] = {refIn[0].data(), refIn[1].data(), refIn[2].data(), refIn[3].data()};
            float* ro[2] = {refOut[0].data(), refOut[1].data()};
            ref.exporter->run(ri, ro, frames);
            const float* di[4];
            for (int k = 0; k < 4; ++k) di[k] = pool[lay.in[k]].data();
            float* dout[2] = {pool[lay.out[0]].data(), pool[lay.out[1]].data()};
            dut.exporter->run(di, dout, frames);
            for (int c = 0; c < 2; ++c) {
                // Both outputs in one buffer: it holds the right channel.
                const int c2 = lay.out[0] == lay.out[1] ? 1 : c;
                EXPECT_EQ(pool[lay.out[c]], refOut[c2]) << lay.name << " block at " << t << " channel " << c;
            }
            // Guards the comparison itself: if the strip passed audio through unchanged, much of
            // what sharing can break would not show.
            EXPECT_NE(refOut[0], refIn[0]);
            t += frames;
        }
    }
}

TEST(PluginShell, LatencyFollowsTheStripInStripModeOnly) {
    Exported e;
    e.exporter->activate();
    e.Run(64);
    EXPECT_EQ(e.exporter->getLatency(), 0u);
    e.plugin->SetParam(chstrip::p::DeEsserLookahead, 5.0f);  // 5 ms at 48 kHz
    e.Run(64);
    EXPECT_EQ(e.exporter->getLatency(), 240u);
    // Stored directly, without the instance value that the mix exchange reads. The four blocks
    // here come to 256 frames, below the 2400 at which an exchange would load the mode again and
    // undo the store.
    e.plugin->Mix().mode.store(1);
    e.Run(64);
    EXPECT_EQ(e.exporter->getLatency(), 0u);
    // The lookahead was never changed, so going back to strip mode must bring the 240 frames back
    // without a new edit.
    e.plugin->Mix().mode.store(0);
    e.Run(64);
    EXPECT_EQ(e.exporter->getLatency(), 240u);
}

TEST(PluginShell, TransportForTheHostedSlots) {
    Exported e;
    e.exporter->activate();
    e.Run(32);
    // No time position has been set yet, so these are the values a hosted plug-in gets from a host
    // that gives no musical time.
    const pc::Transport& t = e.plugin->GetStrip().rack.buffers[0].transport;
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.ppqPosition, 0.0);
    EXPECT_EQ(t.timeSigNumerator, 4);
    EXPECT_EQ(t.timeSigDenominator, 4);

    TimePosition pos;
    pos.playing = true;
    pos.frame = 96000;
    pos.bbt.valid = true;
    pos.bbt.bar = 2;
    pos.bbt.beat = 3;
    pos.bbt.tick = 480.0;
    pos.bbt.ticksPerBeat = 960.0;
    pos.bbt.beatsPerBar = 6.0f;
    pos.bbt.beatType = 8.0f;
    pos.bbt.beatsPerMinute = 0.0;  // a host without tempo still gets 120
    e.exporter->setTimePosition(pos);
    e.Run(32);
    for (int slot = 0; slot < 2; ++slot) {
        const pc::Transport& u = e.plugin->GetStrip().rack.buffers[slot].transport;
        EXPECT_EQ(u.tempo, 120.0);
        // Bars and beats count from 1: one full bar of 6, two full beats and 480 of 960 ticks make
        // 8.5 eighths. Times 4/8 that is 4.25 quarter notes.
        EXPECT_DOUBLE_EQ(u.ppqPosition, (6.0 + 2.0 + 0.5) * 4.0 / 8.0);
        EXPECT_EQ(u.timeSigNumerator, 6);
        EXPECT_EQ(u.timeSigDenominator, 8);
        EXPECT_EQ(u.samplePosition, 96000);
        EXPECT_TRUE(u.playing);
    }
}

// Records what the plug-in passes on to an open editor.
struct FakeEditor : zvtest::NullEditor {
    std::vector<std::string> calls;
    void BeginEdit(int i) override { calls.push_back("begin " + std::to_string(i)); }
    void SetParam(int i, float v) override {
        calls.push_back("set " + std::to_string(i) + " " + std::to_string((int)v));
    }
    void EndEdit(int i) override { calls.push_back("end " + std::to_string(i)); }
};

// The same three calls are made with and without an editor. Without one the plug-in stores the
// value itself, and the exporter sees it at once with no block in between; with one they are only
// passed on, and the stored value stays at -20.
TEST(PluginShell, EditsGoThroughTheOpenEditorElseStraightIn) {
    Exported e;
    e.plugin->BeginEdit(8);
    e.plugin->SetParam(8, -20.0f);
    e.plugin->EndEdit(8);
    EXPECT_EQ(e.plugin->Param(8), -20.0f);
    EXPECT_EQ(e.exporter->getParameterValue(8), -20.0f);

    FakeEditor editor;
    e.plugin->editor = &editor;
    e.plugin->BeginEdit(8);
    e.plugin->SetParam(8, -30.0f);
    e.plugin->EndEdit(8);
    // The editor is a local declared after e and is destroyed first, so the pointer is cleared
    // before it can dangle.
    e.plugin->editor = nullptr;
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"begin 8", "set 8 -30", "end 8"}));
    EXPECT_EQ(e.plugin->Param(8), -20.0f);  // the editor stores it, not the plug-in

    // Indexes outside the table are ignored.
    e.plugin->SetParam(233, 1.0f);
    e.plugin->SetParam(-1, 1.0f);
    EXPECT_EQ(e.plugin->Param(233), 0.0f);
    EXPECT_EQ(e.plugin->Param(-1), 0.0f);
}

// What a format layer and the framework hear of the edits made on another instance's word.
struct HeardEdits {
    std::vector<std::string> layer, framework;
    chstrip::HostLink link;
    // The link keeps this object's address, so a HeardEdits must not be copied or moved once it is
    // built. The lambda captures nothing and finds its log through self, which has to be that
    // address.
    HeardEdits() {
        link.layer = this;
        link.edited = [](void* self, int index, int edit, float value) {
            static const char* const kinds[] = {"begin", "value", "end"};
            std::string line = std::string(kinds[edit]) + " " + std::to_string(index);
            if (edit == chstrip::HostLink::kValue) line += " " + std::to_string((int)value);
            static_cast<HeardEdits*>(self)->layer.push_back(line);
        };
    }
    // Stands in for a host that accepts value requests. Export hands its callbacks argument on as
    // self, so the test must pass the HeardEdits itself there, and true reports the request as
    // taken.
    static bool Request(void* self, uint32_t index, float value) {
        static_cast<HeardEdits*>(self)->framework.push_back(std::to_string(index) + " " +
                                                            std::to_string((int)value));
        return true;
    }
};

// Another instance's editor edits this one while its own is closed, or the mixer's command
// does: the end of the next block hands each edit on once, the value as it plays; the open
// editor tells the host itself, so nothing is handed on then.
TEST(PluginShell, EditsOnAnotherInstancesWordAreHandedOnAfterTheNextBlock) {
    HeardEdits heard;
    std::unique_ptr<PluginExporter> exporter;
    {
        // The link is not an argument of the exporter: it is offered only while this scope lives,
        // so the plug-in has to be built inside it. The exporter is declared outside the braces to
        // outlive the scope, and after heard so that it is destroyed first.
        const chstrip::BuildingLinkScope building(&heard.link);
        exporter = zvtest::Export(false, &heard, HeardEdits::Request);
    }
    auto* plugin = zvtest::PluginOf(*exporter);
    ASSERT_NE(plugin, nullptr);
    exporter->activate();
    std::vector<float> silence(512, 0.0f), out[2] = {silence, silence};
    const float* ins[4] = {silence.data(), silence.data(), silence.data(), silence.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    const auto run = [&](int blocks) {
        for (int k = 0; k < blocks; ++k) exporter->run(ins, outs, 512);
    };

    plugin->BeginEdit(chstrip::p::Fader);
    plugin->SetParam(chstrip::p::Fader, -6.0f);
    plugin->SetParam(chstrip::p::Pan, chstrip::Info(chstrip::p::Pan).def);  // no change: no edit
    plugin->EndEdit(chstrip::p::Fader);
    EXPECT_TRUE(heard.layer.empty()) << "before a block";
    run(1);
    EXPECT_EQ(heard.layer, (std::vector<std::string>{"begin 51", "value 51 -6", "end 51"}));
    // The framework's request has room for an index and a value only, so the begin and end of the
    // gesture appear in the layer's log alone.
    EXPECT_EQ(heard.framework, (std::vector<std::string>{"51 -6"}));
    heard.layer.clear();
    heard.framework.clear();
    run(1);
    EXPECT_TRUE(heard.layer.empty()) << "told twice";

    FakeEditor editor;
    plugin->editor = &editor;
    plugin->BeginEdit(chstrip::p::Fader);
    plugin->SetParam(chstrip::p::Fader, -9.0f);
    plugin->EndEdit(chstrip::p::Fader);
    run(1);
    plugin->editor = nullptr;
    EXPECT_TRUE(heard.layer.empty());
    EXPECT_TRUE(heard.framework.empty());

    // A mixer's command, applied by the exchange (every 2400 frames).
    chstrip::mix::Block* block = chstrip::mix::Get();
    ASSERT_NE(block, nullptr);
    // The slot indexes the strips array below and is -1 for an instance without one, so the test
    // has to stop here in that case.
    ASSERT_GE(plugin->MixSlot(), 0);
    block->strips[plugin->MixSlot()].cmds.Push(chstrip::mix::cmd::InputTrim, 5.0f);
    // Three blocks have run, 1536 frames. The second of these five reaches 2560 and brings the
    // exchange; the remaining three add 1536, too few for another, and would show an edit told
    // twice.
    run(5);
    // A command has no gesture around it, and the link gets it as a bare value. ToldEdits is what
    // adds a begin and an end to such a value.
    EXPECT_EQ(heard.layer, (std::vector<std::string>{"value 0 5"}));
    EXPECT_EQ(heard.framework, (std::vector<std::string>{"0 5"}));
    EXPECT_EQ(plugin->Param(chstrip::p::InputTrim), 5.0f);
}

TEST(PluginShell, OptionsReachTheAudioSideAtTheNextBlock) {
    Exported e;
    e.exporter->activate();
    chstrip::Options o = e.plugin->GetOptions();
    o.mkLearn = 7.5f;
    e.plugin->SetOptions(o);
    // GetOptions returns the new value at once, while the strip's own copy, checked after the run,
    // takes it over with the block.
    EXPECT_EQ(e.plugin->GetOptions().mkLearn, 7.5f);
    e.Run(16);
    EXPECT_EQ(e.plugin->GetStrip().options.mkLearn, 7.5f);
    // The strip's expert flag follows the parameter, not the options.
    e.plugin->SetParam(chstrip::p::ExpertMode, 0.0f);
    e.Run(16);
    EXPECT_FALSE(e.plugin->GetStrip().options.expert);
}

TEST(PluginShell, MixExchangeRunsEverySampleRateOverTwentyFrames) {
    Exported e;
    e.exporter->activate();
    // The exchange reads the mode from the instance values; 512-frame blocks reach 2400 frames at the fifth.
    e.plugin->SetInstValue("ui.mix.mode", "1");
    // A twentieth of 48000 is 2400 frames. Four blocks of 512 make 2048, which is too few, and the
    // fifth makes 2560.
    for (int block = 1; block <= 4; ++block) {
        e.Run(512);
        EXPECT_EQ(e.plugin->Mix().mode.load(), 0) << block;
    }
    e.Run(512);
    EXPECT_EQ(e.plugin->Mix().mode.load(), 1);
    // With 700-frame blocks the exchange comes at the fourth (2800 frames) and the excess of 400 is
    // dropped, so the next one again needs four blocks, not three.
    e.plugin->SetInstValue("ui.mix.mode", "0");
    for (int block = 1; block <= 3; ++block) e.Run(700);
    EXPECT_EQ(e.plugin->Mix().mode.load(), 1);
    e.Run(700);
    EXPECT_EQ(e.plugin->Mix().mode.load(), 0);
    e.plugin->SetInstValue("ui.mix.mode", "1");
    // Were the excess of 400 carried over, three blocks would reach 400 + 2100 = 2500 and the mode
    // would already be 1 here.
    for (int block = 1; block <= 3; ++block) e.Run(700);
    EXPECT_EQ(e.plugin->Mix().mode.load(), 0);
    e.Run(700);
    EXPECT_EQ(e.plugin->Mix().mode.load(), 1);
}

TEST(PluginShell, WishedVarianceSlotGoesToTheFirstComer) {
    Exported a, b;
    chstrip::Options o = a.plugin->GetOptions();
    o.varSlot = 5;
    a.plugin->SetOptions(o);
    b.plugin->SetOptions(o);
    // Both instances wish for slot 5, and the order of these two calls decides who gets it. The
    // second is moved to another valid slot, and its options then report the slot it really has.
    a.exporter->activate();
    b.exporter->activate();
    EXPECT_EQ(a.plugin->GetOptions().varSlot, 5);
    EXPECT_NE(b.plugin->GetOptions().varSlot, 5);
    EXPECT_GE(b.plugin->GetOptions().varSlot, 0);
}

TEST(PluginShell, InstancesRegisterAndTakeDistinctVarianceSlots) {
    auto& session = chstrip::Session::Get();
    const size_t before = session.Snapshot().size();
    {
        // The inner scope ends the two instances before the last check, which shows that
        // destroying an instance takes it off the session list.
        Exported a, b;
        EXPECT_EQ(session.Snapshot().size(), before + 2);
        a.exporter->activate();
        b.exporter->activate();
        const int sa = a.plugin->GetOptions().varSlot;
        const int sb = b.plugin->GetOptions().varSlot;
        EXPECT_GE(sa, 0);
        EXPECT_GE(sb, 0);
        EXPECT_NE(sa, sb);
    }
    EXPECT_EQ(session.Snapshot().size(), before);
}

TEST(PluginShell, TheFrameworksDescriptionInstanceStaysOutOfSessionAndMixBus) {
    auto& session = chstrip::Session::Get();
    const size_t before = session.Snapshot().size();
    // The dummy flag counts only during construction. The real instance made afterwards must
    // register as usual, which also shows that Export has cleared the flag again.
    Exported dummy(true);
    EXPECT_EQ(session.Snapshot().size(), before);
    EXPECT_EQ(dummy.plugin->MixSlot(), -1);
    Exported real;
    EXPECT_EQ(session.Snapshot().size(), before + 1);
}

}  // namespace
