// The mixer against a real host process: a child process hosts a master (CLAP) and two tracks
// (one VST3, one CLAP), which meet in that process's block. This process maps the child's
// block, draws the master's mixer over it and drags a track's fader in it; the child's renders
// tell what reached the audio.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "ModelMixer.h"
#include "plugin/mix/MixBlock.h"
#include "ui/mixer/MixEditor.h"

namespace {

using chstrip::ui::MixEditor;
namespace mix = chstrip::mix;

// The child program in "mixer" mode, spoken to one line at a time through pipes.
class HostProcess {
  public:
    HostProcess() {
        // A child that died must fail the test, not end this process on a write.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0) return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        std::string exe = ZV_HARNESS_CHILD, mode = "mixer";
        char* argv[] = {&exe[0], &mode[0], nullptr};
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execv(argv[0], argv);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = fdopen(toChild[1], "w");
        out = fdopen(fromChild[0], "r");
    }
    ~HostProcess() {
        if (in) {
            std::fputs("quit\n", in);
            std::fclose(in);
        }
        if (out) std::fclose(out);
        if (pid > 0) {
            int status = 0;
            if (waitpid(pid, &status, 0) == pid) exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    // Sends a command and returns the child's answer: its next line that begins with `answer`
    // (what the plug-ins may print themselves is passed over); empty when the child died.
    std::string Ask(const char* command, const std::string& answer) {
        if (!in || !out) return std::string();
        if (command) {
            std::fprintf(in, "%s\n", command);
            std::fflush(in);
        }
        char buf[512];
        while (std::fgets(buf, sizeof buf, out)) {
            std::string line = buf;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.compare(0, answer.size(), answer) == 0) return line;
        }
        return std::string();
    }
    pid_t pid = -1;
    int exitCode = -1;

  private:
    FILE* in = nullptr;
    FILE* out = nullptr;
};

struct Levels {
    double draggedDb = 0, otherDb = 0;
};

bool Play(HostProcess& child, Levels& l) {
    std::istringstream s(child.Ask("play", "levels "));
    s.imbue(std::locale::classic());
    std::string word;
    return (s >> word >> l.draggedDb >> l.otherDb) && word == "levels";
}

// Inverse of the mixer's fader law: position 0..1 to dB.
float PosDb(float pos) { return pos >= 0.5f ? (pos - 0.5f) * 40.0f - 10.0f : pos * 100.0f - 60.0f; }

TEST(MixerHostProcess, MasterMixerDrivesATrackOfAnotherDeliverable) {
    HostProcess child;
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.Ask(nullptr, "ready"), "ready");
    Levels before;
    ASSERT_TRUE(Play(child, before));

    // The three instances share the child's block: one master and two track records.
    zvh::ShmView view(zvh::BlockName(child.pid));
    ASSERT_TRUE(view.ok()) << "the child has no block of its own";
    auto* block = reinterpret_cast<mix::Block*>(view.bytes());
    EXPECT_EQ(zvh::UsedStrips(view).size(), 2u);
    EXPECT_EQ(zvh::UsedBuses(view).size(), 1u);
    const int masterBus = block->MasterBus();
    ASSERT_GE(masterBus, 0) << "no master in the child's block";

    zvh::ModelMixer drawn(block);  // the master's
    MixEditor& mixer = drawn.view;

    const chstrip::mix::IndexList tracks = mixer.PanelStrips(block, false);
    ASSERT_EQ(tracks.size(), 2u) << "the master's mixer shows both tracks";
    const MixEditor::HitRec* fader = nullptr;
    int faders = 0;
    for (const MixEditor::HitRec& h : mixer.hits) {
        if (h.kind != MixEditor::StripFader) continue;
        ++faders;
        if (h.a >= 0 && h.a < 256 && block->strips[h.a].fader.load() == -1.0f) fader = &h;
    }
    EXPECT_EQ(faders, 2) << "one fader per track column";
    ASSERT_NE(fader, nullptr) << "the VST3 track's column";
    ASSERT_GT(fader->h, 100.0f);
    const int rec0 = fader->a;

    // Down by 27 % of the fader's travel from -1 dB.
    const float dy = std::round(0.27f * fader->h);
    const float want = PosDb(mix::MixFaderNorm(-1.0f) - dy / fader->h);
    const float x = fader->x + fader->w / 2, y = fader->y + fader->h / 2;
    mixer.OnMouseDown(x, y, false, false);
    mixer.Drag(y + dy * 0.5f);
    mixer.Drag(y + dy);
    mixer.Release();
    EXPECT_NEAR(block->strips[rec0].fader.load(), want, 1e-3) << "the mirror shows the drag at once";

    Levels after;
    ASSERT_TRUE(Play(child, after));
    // Commands bypass the host, so the track's own publication is what tells its fader.
    EXPECT_NEAR(block->strips[rec0].fader.load(), want, 1e-3) << "the VST3 track took the command";
    EXPECT_NEAR(after.draggedDb - before.draggedDb, want + 1.0f, 0.3)
        << before.draggedDb << " -> " << after.draggedDb << " dB for a move to " << want << " dB";
    EXPECT_NEAR(after.otherDb, before.otherDb, 0.05) << "the other track keeps its level";
    std::printf("fader -1 -> %.2f dB: output %.2f -> %.2f dB\n", want, before.draggedDb, after.draggedDb);
}

}  // namespace
