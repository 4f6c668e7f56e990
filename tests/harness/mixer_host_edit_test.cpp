// A change the mixer makes in another instance reaches that instance's host as an edit: a master
// and a track of one deliverable in this process meet in its block; commands pushed into their
// records, as the master's mixer pushes them, come out of the instance that applies them as
// CLAP output events with their gesture, or through the VST3 host's component handler on its
// main thread (as the track's own editor's edits), once each, with the track's editor closed or
// open; a drag's values between its press and its release are one gesture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixOps.h"
#include "plugin/mix/StripMix.h"

namespace {

namespace mix = chstrip::mix;
namespace p = chstrip::p;
using zvh::PluginUnderTest;

constexpr uint32_t kBlock = 480;  // at 48 kHz every fifth block runs the mix exchange

// The told entries of one parameter, as "block what value" lines (values to 4 decimals).
std::vector<std::string> ToldOf(const PluginUnderTest& plugin, int index) {
    std::vector<std::string> out;
    for (const PluginUnderTest::Told& t : plugin.told) {
        if (t.index != index) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%d %s %.4f", t.block, t.what.c_str(), t.value);
        out.push_back(line);
    }
    return out;
}

// What the host must be told of an edit to `value` in block `block` (VST3: normalised values).
std::vector<std::string> EditLines(const std::string& format, PluginUnderTest& plugin, int index,
                                   double value, int block) {
    char line[3][96];
    std::snprintf(line[0], sizeof line[0], "%d begin 0.0000", block);
    std::snprintf(line[1], sizeof line[1], "%d value %.4f", block,
                  format == "vst3" ? plugin.Normalised(index, value) : value);
    std::snprintf(line[2], sizeof line[2], "%d end 0.0000", block);
    return {line[0], line[1], line[2]};
}

// A VST3 host hears another instance's edits on its main thread, at its next call there (here a
// value read, as a host's window reads values); a CLAP host in the blocks' output events.
void MainLoop(const std::string& format, PluginUnderTest& plugin) {
    if (format == "vst3") (void)plugin.ParamValue(chstrip::p::Fader);
}

// A track and a master of one format, active, their records in this process's block.
class MixerEdits : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        master = zvh::LoadFormat(GetParam());
        track = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(master && track);
        ASSERT_TRUE(zvh::SetStripText(*master, "cs 1\nui.mix.mode 2\n"));
        ASSERT_TRUE(master->Activate(48000.0, kBlock));
        ASSERT_TRUE(track->Activate(48000.0, kBlock));
        // A fader value of its own tells the track's record.
        ASSERT_TRUE(zvh::Run(*track, 10 * kBlock, kBlock, {}, {}, {{p::Fader, -1.25}}));
        ASSERT_TRUE(zvh::Run(*master, 10 * kBlock, kBlock));
        view = std::make_unique<zvh::ShmView>(zvh::BlockName((long)getpid()));
        ASSERT_TRUE(view->ok());
        block = reinterpret_cast<mix::Block*>(view->bytes());
        for (int s : zvh::UsedStrips(*view))
            if (block->strips[s].fader.load() == -1.25f) trackRec = s;
        ASSERT_GE(trackRec, 0) << "no record shows the track's fader";
        masterRec = block->MasterBus();
        ASSERT_GE(masterRec, 0) << "no master";
    }

    // Both play `blocks` blocks of silence, the editor (if any) served between them.
    void Play(int blocks, zvh::EditorRig* rig = nullptr) {
        std::vector<float> silence(kBlock, 0.0f), out[2] = {silence, silence};
        const float* ins[4] = {silence.data(), silence.data(), silence.data(), silence.data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        for (int k = 0; k < blocks; ++k) {
            ASSERT_TRUE(track->Process(ins, outs, kBlock));
            ASSERT_TRUE(master->Process(ins, outs, kBlock));
            if (rig != nullptr) {
                ASSERT_TRUE(rig->WaitIdles(1));
            }
        }
    }

    std::unique_ptr<PluginUnderTest> master, track;
    std::unique_ptr<zvh::ShmView> view;
    mix::Block* block = nullptr;
    int trackRec = -1, masterRec = -1;
};

TEST_P(MixerEdits, ACommandReachesTheHostOfTheInstanceThatAppliesItOnce) {
    const std::string& format = GetParam();
    struct Case {
        const char* what;
        bool bus;  // into the master's record, else the track's
        bool raw;  // pushed as a peer may push it, unchecked; else as the mixer does
        int command, index;
        float value, applied;  // applied NAN: nothing changes
    } cases[] = {
        {"fader", false, false, mix::cmd::Fader, p::Fader, -9.317f, -9.317f},
        {"same fader again", false, false, mix::cmd::Fader, p::Fader, -9.317f, NAN},
        {"trim beyond its range", false, true, mix::cmd::InputTrim, p::InputTrim, 99.0f,
         chstrip::Info(p::InputTrim).max},
        {"mute", false, false, mix::cmd::Mute, p::Mute, 1.0f, 1.0f},
        {"solo", false, false, mix::cmd::Solo, p::Solo, 1.0f, 1.0f},
        {"no number", false, true, mix::cmd::Fader, p::Fader, NAN, NAN},
        {"master's fader", true, false, mix::cmd::Fader, p::Fader, -3.5f, -3.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginUnderTest& target = c.bus ? *master : *track;
        PluginUnderTest& other = c.bus ? *track : *master;
        const double before = target.ParamValue(c.index);
        track->told.clear();
        master->told.clear();
        const int from = target.processCalls;
        if (c.raw)
            block->strips[trackRec].cmds.Push(c.command, c.value);
        else if (c.bus)
            ASSERT_TRUE(mix::PushBusCommand(block, masterRec, c.command, c.value));
        else
            ASSERT_TRUE(mix::PushStripCommand(block, trackRec, c.command, c.value));
        // Two exchanges: the first applies the command, the second must tell nothing more.
        Play(10);
        MainLoop(format, target);
        EXPECT_TRUE(other.told.empty());
        if (std::isnan(c.applied)) {
            EXPECT_TRUE(target.told.empty());
            EXPECT_EQ(target.ParamValue(c.index), before);
            continue;
        }
        // The exchange runs in the fifth block after the last (the clock restarted there); a VST3
        // host hears it at its call after the blocks.
        const std::vector<std::string> got = ToldOf(target, c.index);
        ASSERT_FALSE(got.empty()) << "the host heard nothing";
        const int at = std::stoi(got[0]);
        if (format == "vst3") {
            EXPECT_EQ(at, from + 10);
        } else {
            EXPECT_GE(at, from);
            EXPECT_LT(at, from + 5);
        }
        EXPECT_EQ(got, EditLines(format, target, c.index, c.applied, at));
        EXPECT_EQ(target.told.size(), got.size()) << "other parameters told too";
        EXPECT_NEAR(target.ParamValue(c.index), c.applied, 1e-4) << "the host reads the applied value";
    }

    // A saved and reloaded state keeps what the commands set.
    std::vector<uint8_t> state;
    ASSERT_TRUE(track->SaveState(state));
    auto again = zvh::LoadFormat(format);
    ASSERT_TRUE(again && again->LoadState(state));
    EXPECT_NEAR(again->ParamValue(p::Fader), -9.317, 1e-4);
    EXPECT_NEAR(again->ParamValue(p::InputTrim), chstrip::Info(p::InputTrim).max, 1e-4);
    EXPECT_EQ(again->ParamValue(p::Mute), 1.0);
    EXPECT_EQ(again->ParamValue(p::Solo), 1.0);
    // Free the solo again for the tests that follow in this process.
    ASSERT_TRUE(mix::PushStripCommand(block, trackRec, mix::cmd::Solo, 0.0f));
    Play(5);
}

// A drag in the master's mixer: its press opens a gesture in each record it moves, its values
// arrive over several exchanges (the host's main loop running between them), its release closes
// the gesture. Each instance's host hears one gesture holding every value, the last one last.
TEST_P(MixerEdits, ADragFromPressToReleaseIsOneGestureInEachInstance) {
    const std::string& format = GetParam();
    track->told.clear();
    master->told.clear();
    const float trackValues[] = {-2.0f, -4.5f, -7.25f}, busValues[] = {-1.0f, -2.5f, -3.75f};
    ASSERT_TRUE(mix::PushStripCommand(block, trackRec, mix::cmd::GestureBegin, (float)mix::cmd::Fader));
    ASSERT_TRUE(mix::PushBusCommand(block, masterRec, mix::cmd::GestureBegin, (float)mix::cmd::Fader));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(mix::PushStripCommand(block, trackRec, mix::cmd::Fader, trackValues[k]));
        ASSERT_TRUE(mix::PushBusCommand(block, masterRec, mix::cmd::Fader, busValues[k]));
        Play(5);
        MainLoop(format, *track);
        MainLoop(format, *master);
    }
    ASSERT_TRUE(mix::PushStripCommand(block, trackRec, mix::cmd::GestureEnd, (float)mix::cmd::Fader));
    ASSERT_TRUE(mix::PushBusCommand(block, masterRec, mix::cmd::GestureEnd, (float)mix::cmd::Fader));
    Play(10);
    MainLoop(format, *track);
    MainLoop(format, *master);

    struct Side {
        const char* what;
        PluginUnderTest& plugin;
        const float* values;
    } const sides[] = {{"track", *track, trackValues}, {"master", *master, busValues}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.what);
        std::vector<std::string> what;
        std::vector<double> values;
        for (const PluginUnderTest::Told& t : side.plugin.told) {
            ASSERT_EQ(t.index, p::Fader) << "only the fader is told";
            if (t.what != "value" || what.empty() || what.back() != "value") what.push_back(t.what);
            if (t.what == "value") values.push_back(t.value);
        }
        EXPECT_EQ(what, (std::vector<std::string>{"begin", "value", "end"}));
        ASSERT_EQ(values.size(), 3u) << "one value per exchange";
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(values[k],
                        format == "vst3" ? side.plugin.Normalised(p::Fader, side.values[k]) : side.values[k],
                        1e-4);
        EXPECT_NEAR(side.plugin.ParamValue(p::Fader), side.values[2], 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MixerEdits, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

// With the track's editor open the command reaches the host once as well: neither the editor
// nor the framework's queue for it sends it again or instead.
class MixerEditsEditor : public MixerEdits {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        MixerEdits::SetUp();
    }
};

TEST_P(MixerEditsEditor, ACommandReachesTheHostOnceWithTheTracksEditorOpen) {
    const std::string& format = GetParam();
    zvh::EditorRig rig(*track);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    // The editor took long to open: the records live again before the mixer looks for them.
    Play(10, &rig);
    track->told.clear();
    const int from = track->processCalls;
    ASSERT_TRUE(mix::PushStripCommand(block, trackRec, mix::cmd::Fader, -9.317f));
    Play(10, &rig);
    ASSERT_TRUE(rig.WaitIdles(10));
    Play(5, &rig);
    const std::vector<std::string> got = ToldOf(*track, p::Fader);
    ASSERT_FALSE(got.empty()) << "the host heard nothing";
    const int at = std::stoi(got[0]);
    EXPECT_GE(at, from);
    // A VST3 host hears it at the editor's idle after the block.
    EXPECT_LT(at, from + (format == "vst3" ? 6 : 5));
    EXPECT_EQ(got, EditLines(format, *track, p::Fader, -9.317, at));
    EXPECT_TRUE(master->told.empty());
    EXPECT_NEAR(track->ParamValue(p::Fader), -9.317, 1e-4);
    rig.Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, MixerEditsEditor, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
