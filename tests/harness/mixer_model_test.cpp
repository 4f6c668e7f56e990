// The mixer view's model against real instances of the built plug-in: three
// instances of one process meet in its shared block, one of them the master;
// a fader drag in the master's mixer reaches another instance's audio.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "HarnessSupport.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace {

using chstrip::ui::MixEditor;
namespace mix = chstrip::mix;

// RMS in dB of the left output over the last `tail` frames of a run of a steady tone.
double RenderDb(zvh::PluginUnderTest& p, uint64_t frames, uint64_t tail,
                const std::vector<zvh::ParamChange>& changes = {}) {
    double sum = 0.0;
    uint64_t n = 0;
    const bool ok = zvh::Run(
        p, frames, 480,
        [](std::vector<float>(&in)[4], uint64_t start) {
            for (size_t k = 0; k < in[0].size(); ++k) {
                const float v = 0.25f * (float)std::sin(2.0 * M_PI * 1000.0 * (double)(start + k) / 48000.0);
                in[0][k] = in[1][k] = v;
                in[2][k] = in[3][k] = 0.0f;
            }
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            for (size_t k = 0; k < out[0].size(); ++k)
                if (start + k >= frames - tail) {
                    sum += (double)out[0][k] * out[0][k];
                    ++n;
                }
        },
        changes);
    EXPECT_TRUE(ok);
    return n ? 10.0 * std::log10(sum / (double)n + 1e-30) : -300.0;
}

TEST(MixerProcess, MasterMixerSeesTheTracksAndItsFaderReachesTheirAudio) {
    auto master = zvh::LoadFormat("clap");
    auto a = zvh::LoadFormat("clap");
    auto b = zvh::LoadFormat("clap");
    ASSERT_TRUE(master && a && b);
    ASSERT_TRUE(zvh::SetStripText(*master, "cs 1\nui.mix.mode 2\n"));
    for (auto* p : {master.get(), a.get(), b.get()}) ASSERT_TRUE(p->Activate(48000.0, 480));
    RenderDb(*master, 4800, 480);
    const double aBefore = RenderDb(*a, 9600, 4800, {{51, -1.0}});  // -1 dB marks a's record
    const double before = RenderDb(*b, 9600, 4800);

    mix::Block* block = mix::Get();
    ASSERT_NE(block, nullptr);
    ASSERT_GE(block->MasterBus(), 0) << "no master in the block";
    // The master's mixer, driven without a window.
    chstrip::ui::test::QuietMixHost host;
    host.canOpenMaster = true;
    MixEditor view(&host);
    const chstrip::mix::IndexList tracks = view.PanelStrips(block, false);
    ASSERT_EQ(tracks.size(), 2u) << "the master's mixer shows both other instances";
    int rec = -1;
    for (int s : tracks)
        if (block->strips[s].fader.load() == -1.0f) rec = s;
    ASSERT_GE(rec, 0);

    // Down 81 px on a 300 px fader from -1 dB: position 0.725 - 0.27, so -14.5 dB.
    MixEditor::HitRec fader;
    fader.kind = MixEditor::StripFader;
    fader.w = 42;
    fader.h = 300;
    fader.a = rec;
    view.hits = {fader};
    view.Tick(0.05f);
    view.OnMouseDown(20, 100, false, false);
    view.Drag(181);
    view.Release();
    EXPECT_NEAR(block->strips[rec].fader.load(), -14.5f, 1e-3) << "the mirror shows the drag at once";

    const double aAfter = RenderDb(*a, 19200, 4800);
    EXPECT_NEAR(a->ParamValue(51), -14.5, 1e-3);
    EXPECT_NEAR(aAfter - aBefore, -13.5, 0.3) << aBefore << " -> " << aAfter;
    const double after = RenderDb(*b, 9600, 4800);
    EXPECT_NEAR(after, before, 0.05) << "the other track keeps its level";
}

}  // namespace
