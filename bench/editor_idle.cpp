// What an open editor costs the host process: the built CLAP's editor in the harness's host, in
// an X window of its own, under the display in $DISPLAY (zv_xvfb_run with LIBGL_ALWAYS_SOFTWARE=1
// for the software rasteriser of machines without a GPU driver). Prints the process CPU (all
// threads, the rasteriser's included) over ten seconds each: the audio alone, the editor open
// and idle, open with a tone playing, its host window unmapped (silent and playing), and how
// soon a frame comes once the window is mapped again. Frames are counted at the buffer swap.
// Figures only: the exit code is 0 whatever they are.
#include <X11/Xlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EditorRig.h"
#include "PluginUnderTest.h"
#include "SwapCounter.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Player {
    zvh::PluginUnderTest& plugin;
    double phase = 0.0;
    std::vector<float> in[4], out[2];
    explicit Player(zvh::PluginUnderTest& p) : plugin(p) {
        for (auto& v : in) v.assign(480, 0.0f);
        for (auto& v : out) v.assign(480, 0.0f);
    }
    // One block of 10 ms at 48 kHz: a 1 kHz sine at half scale, or silence.
    void Block(bool tone) {
        for (size_t k = 0; k < 480; ++k) {
            in[0][k] = in[1][k] = tone ? 0.5f * (float)std::sin(phase) : 0.0f;
            phase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
        }
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        plugin.Process(ins, outs, 480);
    }
};

// Plays (or feeds silence) in real time for `seconds` while the editor, if any, is served as a
// host serves it; prints the CPU share of one core and the frames presented a second.
double Measure(const char* what, double seconds, bool tone, Player& player, zvh::EditorRig* rig,
               double audioShare = -1.0) {
    const double cpu0 = CpuSeconds();
    const long swaps0 = zvh::SwapCount();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto nextBlock = start;
    while (Clock::now() < end) {
        while (Clock::now() >= nextBlock) {
            player.Block(tone);
            nextBlock += std::chrono::milliseconds(10);
        }
        if (rig != nullptr)
            rig->Serve(2);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    const double share = 100.0 * cpu / wall;
    std::printf("%-32s cpu %6.2f %% of one core", what, share);
    if (audioShare >= 0.0) std::printf(" (editor %6.2f %%)", share - audioShare);
    std::printf("   frames %5.1f /s\n", (double)(zvh::SwapCount() - swaps0) / wall);
    std::fflush(stdout);
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!zvh::EditorRig::HaveDisplay()) {
        std::printf("editor idle: no X display, nothing measured\n");
        return 0;
    }
    std::unique_ptr<zvh::PluginUnderTest> plugin = zvh::MakeClapHost();
    std::string err;
    if (!plugin->Load(zvh::ClapPath(), err) || !plugin->Activate(48000.0, 480)) {
        std::printf("editor idle: cannot load the CLAP: %s\n", err.c_str());
        return 0;
    }
    Player player(*plugin);
    const double silentAudio = Measure("no editor, silent", seconds, false, player, nullptr);
    const double toneAudio = Measure("no editor, tone", seconds, true, player, nullptr);
    // The meters fall back to rest before the editor opens.
    Measure("(meters falling)", 10.0, false, player, nullptr);

    zvh::EditorRig rig(*plugin);
    if (!rig.Open(err)) {
        std::printf("editor idle: cannot open the editor: %s\n", err.c_str());
        return 0;
    }
    rig.Move(2550, 1590);  // pointer away from the editor
    // The first frames, the size, and the meters falling from the peaks the audio left: until two
    // seconds pass without a frame (at most half a minute).
    for (int i = 0; i < 15; ++i) {
        const long before = zvh::SwapCount();
        Measure("(settling)", 2.0, false, player, &rig);
        if (zvh::SwapCount() == before) break;
    }
    Measure("editor open, silent", seconds, false, player, &rig, silentAudio);
    Measure("editor open, tone", seconds, true, player, &rig, toneAudio);
    XUnmapWindow(rig.dpy, rig.parent);
    XSync(rig.dpy, False);
    Measure("host window unmapped, silent", seconds, false, player, &rig, silentAudio);
    Measure("host window unmapped, tone", seconds, true, player, &rig, toneAudio);

    const long swaps = zvh::SwapCount();
    const auto shown = Clock::now();
    XMapRaised(rig.dpy, rig.parent);
    XSync(rig.dpy, False);
    while (zvh::SwapCount() == swaps && Clock::now() - shown < std::chrono::seconds(2)) rig.Serve(1);
    if (zvh::SwapCount() > swaps)
        std::printf("mapped again: first frame after %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - shown).count());
    else
        std::printf("mapped again: no frame within 2 s\n");
    rig.Close();
    return 0;
}
