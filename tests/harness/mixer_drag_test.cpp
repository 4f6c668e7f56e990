// A track's fader dragged with XTest in the master's mixer window of the CLAP deliverable under
// a virtual X server (plain, fine with Shift, reset with Ctrl), each one gesture for the track's
// host however many exchanges it spans: the fader is found from a model view drawn over the same
// mix block, and the track's own render shows each gesture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "ModelMixer.h"
#include "XvfbEditor.h"
#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Look.h"
#include "ui/mixer/MixEditor.h"

// After gtest: Xlib defines macros that gtest's own names would hit.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using chstrip::ui::MixEditor;
using zvh::EditorRig;
using zvh::PluginUnderTest;
namespace mix = chstrip::mix;

class MixerDrag : public zvh::TonePlayersTest {
  protected:
    void TearDown() override { chstrip::ui::ResetLook(); }
    // RMS in dB of each instance's left output over 100 ms more of its tone.
    std::vector<double> Levels(EditorRig& rig) {
        std::vector<double> db;
        for (Player& p : players) {
            double sum = 0.0;
            size_t n = 0;
            EXPECT_TRUE(zvh::Run(
                *p.plugin, 4800, 480,
                [&](std::vector<float>(&in)[4], uint64_t) {
                    for (size_t k = 0; k < in[0].size(); ++k) {
                        in[0][k] = in[1][k] = p.gain * (float)std::sin(p.phase);
                        p.phase += 2.0 * M_PI * 1000.0 / 48000.0;
                    }
                },
                [&](const std::vector<float>(&out)[2], uint64_t) {
                    for (float v : out[0]) sum += (double)v * v, ++n;
                }));
            db.push_back(n ? 10.0 * std::log10(sum / (double)n + 1e-30) : -300.0);
        }
        rig.Serve(10);
        return db;
    }
};

// Inverse of the mixer's fader law: position 0..1 to dB.
float PosDb(float pos) { return pos >= 0.5f ? (pos - 0.5f) * 40.0f - 10.0f : pos * 100.0f - 60.0f; }

// One gesture on the fader in the real window and the fader value it should leave.
struct Gesture {
    const char* name;
    KeySym held;     // 0: none
    float travel;    // part of the fader's travel moved down; 0: a click
    float fineness;  // 1 plain, 0.2 with Shift
};

TEST_F(MixerDrag, TrackFaderDraggedInTheMasterWindowReachesTheTrack) {
    Add("ui.mix.mode 2\nui.look modern\nui.zoom 1\n", 0.25f);
    PluginUnderTest& dragged = Add("", 0.25f, {{chstrip::p::Fader, -1.0, 0}});
    PluginUnderTest& other = Add("", 0.25f);
    EditorRig rig(*players[0].plugin);
    ASSERT_NO_FATAL_FAILURE(OpenMixer(rig, 1500));

    // Where the master's editor draws the dragged track's fader.
    zvh::ShmView shm(zvh::BlockName(getpid()));
    ASSERT_TRUE(shm.ok());
    auto* block = reinterpret_cast<mix::Block*>(shm.bytes());
    zvh::ModelMixer drawn(block);  // the master's
    MixEditor& model = drawn.view;
    MixEditor::HitRec fader;
    int faders = 0;
    for (const MixEditor::HitRec& h : model.hits)
        if (h.kind == MixEditor::StripFader) {
            ++faders;
            if (h.a >= 0 && h.a < 256 && block->strips[h.a].fader.load() == -1.0f) fader = h;
        }
    ASSERT_EQ(faders, 2) << "the master's mixer shows both tracks";
    ASSERT_EQ(fader.kind, MixEditor::StripFader);
    ASSERT_GT(fader.h, 100.0f);
    const int x = (int)std::lround(fader.x + fader.w / 2), y = (int)std::lround(fader.y + fader.h / 2);

    Play(&rig, 300);
    std::vector<double> before = Levels(rig);
    ASSERT_TRUE(rig.Screenshot("mixer_drag_before"));
    float from = -1.0f;
    const Gesture gestures[] = {
        {"mixer_drag_after", 0, 0.27f, 1.0f},
        {"mixer_drag_fine", XK_Shift_L, 0.27f, 0.2f},
        {"mixer_drag_reset", XK_Control_L, 0.0f, 0.0f},  // back to 0 dB
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        const int dy = (int)std::lround(g.travel * fader.h);
        const float want =
            g.travel > 0 ? PosDb(mix::MixFaderNorm(from) - g.fineness * (float)dy / fader.h) : 0.0f;
        const KeyCode key = g.held ? XKeysymToKeycode(rig.dpy, g.held) : 0;
        const size_t told = dragged.told.size();
        ASSERT_TRUE(rig.Move(x, y)) << "the mixer did not settle with the pointer on the fader";
        if (key) XTestFakeKeyEvent(rig.dpy, key, True, 0);
        ASSERT_TRUE(rig.Button(1, true)) << "the mixer did not settle after the press";
        // The tracks play on during the drag: its values reach the track over several exchanges.
        for (int k = 1; k <= 4 && dy > 0; ++k) {
            ASSERT_TRUE(rig.Move(x, y + dy * k / 4))
                << "the mixer did not settle during the drag, step " << k;
            Play(&rig, 60);
        }
        ASSERT_TRUE(rig.Button(1, false)) << "the mixer did not settle after the release";
        if (key) XTestFakeKeyEvent(rig.dpy, key, False, 0);
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the mixer did not settle with the pointer away";
        // The mirror takes the command at once, and the track's own next exchange confirms it: what
        // it shows while the track catches up is no verdict, what it comes to is.
        const auto mirrored = [&] { return std::fabs(block->strips[fader.a].fader.load() - want) <= 0.05f; };
        EXPECT_TRUE(rig.WaitUntil(mirrored)) << "the mirror never showed " << want << " dB";
        EXPECT_NEAR(block->strips[fader.a].fader.load(), want, 0.05) << "the mirror shows it";
        // The track applies the command at an exchange of its own, as its audio runs beside.
        EXPECT_TRUE(rig.WaitUntil([&] {
            return std::fabs(dragged.ParamValue(chstrip::p::Fader) - want) <= 0.05;
        })) << "the track never took "
            << want << " dB";

        Play(&rig, 400);  // the fader's smoothing, in the track's own audio
        const std::vector<double> after = Levels(rig);
        EXPECT_NEAR(dragged.ParamValue(chstrip::p::Fader), want, 0.05);
        EXPECT_NEAR(after[1] - before[1], want - from, 0.3) << before[1] << " -> " << after[1];
        EXPECT_NEAR(after[2], before[2], 0.05) << "the other track keeps its level";
        EXPECT_EQ(other.ParamValue(chstrip::p::Fader), 0.0);
        // The track's host hears the gesture as one, press to release, of its fader only.
        std::string heard;
        for (size_t k = told; k < dragged.told.size(); ++k) {
            const PluginUnderTest::Told& t = dragged.told[k];
            if (t.what == "value" && heard.size() >= 6 && heard.compare(heard.size() - 6, 6, "value ") == 0)
                continue;
            heard += t.what + (t.index == chstrip::p::Fader ? " " : "(other) ");
        }
        EXPECT_EQ(heard, "begin value end ");
        ASSERT_TRUE(rig.WaitIdles(4));
        ASSERT_TRUE(rig.Screenshot(g.name));
        std::printf("%s: fader %.2f -> %.2f dB, output %.2f -> %.2f dB\n", g.name, from, want, before[1],
                    after[1]);
        from = want;
        before = after;
    }
}

}  // namespace
