// What an open editor costs the host process: the built CLAP's editor in the harness's host, in
// an X window of its own, under the display in $DISPLAY (zv_xvfb_run with LIBGL_ALWAYS_SOFTWARE=1
// for the software rasteriser of machines without a GPU driver). Prints the process CPU (all
// threads, the rasteriser's included) over ten seconds each: the audio alone, the strip view open
// and idle, with a -12 dBFS tone and with -12 dBFS noise playing, the graph view with the
// analyzer running on noise, its host window unmapped (silent and playing), how soon a frame comes
// once the window is mapped again and what the settling after opening and showing costs. Frames
// are counted at the buffer swap and the copies of regions to the screen; "drawn" is the share of
// the window's pixels that the frames drew again (the regions of its picture, counted where they
// are copied to the window). The signals keep the meters moving as music does: the tone's phase
// does not repeat with the block.
// Figures only: the exit code is 0 whatever they are.
#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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

enum class Signal { kSilence, kTone, kNoise };

constexpr float kMinus12dB = 0.2511886f;

struct Player {
    zvh::PluginUnderTest& plugin;
    double phase = 0.0;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::vector<float> in[4], out[2];
    explicit Player(zvh::PluginUnderTest& p) : plugin(p) {
        for (auto& v : in) v.assign(480, 0.0f);
        for (auto& v : out) v.assign(480, 0.0f);
    }
    float Uniform() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (float)((double)(seed >> 11) / 9007199254740992.0) * 2.0f - 1.0f;
    }
    // One block of 10 ms at 48 kHz: a 997 Hz sine peaking at -12 dBFS (its phase moves on from
    // block to block), white noise of -12 dBFS RMS, or silence.
    void Block(Signal s) {
        for (size_t k = 0; k < 480; ++k) {
            float l = 0.0f, r = 0.0f;
            if (s == Signal::kTone) {
                l = r = kMinus12dB * (float)std::sin(phase);
                phase = std::fmod(phase + 2.0 * 3.14159265358979 * 997.0 / 48000.0, 2.0 * 3.14159265358979);
            } else if (s == Signal::kNoise) {
                l = kMinus12dB * 1.7320508f * Uniform();
                r = kMinus12dB * 1.7320508f * Uniform();
            }
            in[0][k] = l;
            in[1][k] = r;
        }
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        plugin.Process(ins, outs, 480);
    }
};

struct Figures {
    double share = 0;        // % of one core
    double frames = 0;       // a second
    double drawn = 0;        // share of the window's pixels rasterised per frame, %
    double wholeFrames = 0;  // pixels rasterised, in whole windows
};

long WindowPixels(zvh::EditorRig* rig) {
    int w = 0, h = 0;
    if (rig == nullptr || !rig->WindowSize(rig->EditorWindow(), w, h)) return 0;
    return (long)w * h;
}

// Plays `signal` in real time for `seconds` while the editor, if any, is served as a host
// serves it.
void Play(double seconds, Signal signal, Player& player, zvh::EditorRig* rig) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto nextBlock = start;
    while (Clock::now() < end) {
        while (Clock::now() >= nextBlock) {
            player.Block(signal);
            nextBlock += std::chrono::milliseconds(10);
        }
        if (rig != nullptr)
            rig->Serve(2);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Plays as above; prints the CPU share of one core, the frames presented a second and what they
// drew.
Figures Measure(const char* what, double seconds, Signal signal, Player& player, zvh::EditorRig* rig,
                double audioShare = -1.0) {
    const double cpu0 = CpuSeconds();
    const long swaps0 = zvh::SwapCount();
    const long long drawn0 = zvh::DrawnPixels();
    const auto start = Clock::now();
    Play(seconds, signal, player, rig);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    Figures f;
    f.share = 100.0 * cpu / wall;
    const long frames = zvh::SwapCount() - swaps0;
    f.frames = (double)frames / wall;
    const long window = WindowPixels(rig);
    const double drawn = (double)(zvh::DrawnPixels() - drawn0);
    if (window > 0) f.wholeFrames = drawn / (double)window;
    if (frames > 0 && window > 0) f.drawn = 100.0 * f.wholeFrames / (double)frames;
    std::printf("%-36s cpu %6.2f %% of one core", what, f.share);
    if (audioShare >= 0.0) std::printf(" (editor %6.2f %%)", f.share - audioShare);
    std::printf("   frames %5.1f /s", f.frames);
    if (frames > 0 && window > 0) std::printf("   drawn %5.1f %% of the window a frame", f.drawn);
    std::printf("\n");
    std::fflush(stdout);
    return f;
}

// The first frames, the size, and the meters falling from the peaks the audio left: until two
// seconds pass without a frame (at most half a minute). Prints what all of it cost.
void Settle(const char* what, Player& player, zvh::EditorRig& rig, double audioShare) {
    const double cpu0 = CpuSeconds();
    const long long drawn0 = zvh::DrawnPixels();
    const long swaps0 = zvh::SwapCount();
    const auto start = Clock::now();
    for (int i = 0; i < 15; ++i) {
        const long before = zvh::SwapCount();
        Play(2.0, Signal::kSilence, player, &rig);
        if (zvh::SwapCount() == before) break;
    }
    // The two quiet seconds that ended it are not part of the settling.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count() - 2.0;
    const double cpu = CpuSeconds() - cpu0 - (wall + 2.0) * audioShare / 100.0;
    const long window = WindowPixels(&rig);
    std::printf("%-36s %5.0f ms cpu over %4.1f s, %ld frames drawing %4.2f whole windows\n", what,
                1000.0 * cpu, wall, zvh::SwapCount() - swaps0,
                window > 0 ? (double)(zvh::DrawnPixels() - drawn0) / (double)window : 0.0);
    std::fflush(stdout);
}

bool AddState(zvh::PluginUnderTest& plugin, const std::string& lines) {
    std::string text;
    return zvh::GetStripText(plugin, text) && zvh::SetStripText(plugin, text + lines);
}

struct GraphSize {
    double scale, zoom;
    double share;  // of the measuring time
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    // "graph" after the seconds: the graph view alone, at the sizes given after it as pairs of
    // scale and zoom (2 1.75 ...) or at the usual ones.
    const bool graphOnly = argc > 2 && std::string(argv[2]) == "graph";
    std::vector<GraphSize> chosen;
    for (int i = 3; graphOnly && i + 1 < argc; i += 2)
        chosen.push_back({std::max(1.0, std::atof(argv[i])), std::atof(argv[i + 1]), 1.0});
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
    const double silentAudio = Measure("no editor, silent", seconds, Signal::kSilence, player, nullptr).share;
    const double toneAudio = Measure("no editor, tone", seconds, Signal::kTone, player, nullptr).share;
    const double noiseAudio = Measure("no editor, noise", seconds, Signal::kNoise, player, nullptr).share;
    // The meters fall back to rest before the editor opens.
    Measure("(meters falling)", 10.0, Signal::kSilence, player, nullptr);

    if (!graphOnly) {
        zvh::EditorRig rig(*plugin);
        if (!rig.Open(err)) {
            std::printf("editor idle: cannot open the editor: %s\n", err.c_str());
            return 0;
        }
        if (!rig.Move(2550, 1590)) {  // pointer away from the editor
            std::printf("editor idle: the editor did not settle after the pointer moved away\n");
            return 1;
        }
        int w = 0, h = 0;
        rig.WindowSize(rig.EditorWindow(), w, h);
        char opened[96];
        std::snprintf(opened, sizeof opened, "strip view %dx%d opened: settling", w, h);
        Settle(opened, player, rig, silentAudio);
        Measure("strip view, silent", seconds, Signal::kSilence, player, &rig, silentAudio);
        Measure("strip view, tone -12 dBFS", seconds, Signal::kTone, player, &rig, toneAudio);
        Measure("strip view, noise -12 dBFS", seconds, Signal::kNoise, player, &rig, noiseAudio);
        Measure("(meters falling)", 5.0, Signal::kSilence, player, &rig);
        XUnmapWindow(rig.dpy, rig.parent);
        XSync(rig.dpy, False);
        Measure("host window unmapped, silent", seconds, Signal::kSilence, player, &rig, silentAudio);
        Measure("host window unmapped, tone", seconds, Signal::kTone, player, &rig, toneAudio);
        Measure("(meters falling)", 5.0, Signal::kSilence, player, &rig);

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
        Settle("mapped again: settling", player, rig, silentAudio);
        rig.Close();
    }

    // The graph view, its analyzer fed while the view shows, at the window's scale and zoom: a
    // desktop's default (1 x 0.8), larger, a HiDPI desktop's default (2 x 0.8) and larger. The
    // settling is measured once; the other sizes play noise until it has ended before measuring.
    const std::vector<GraphSize> sizes =
        chosen.empty() ? std::vector<GraphSize>{{1, 0.8, 1.0}, {1, 1.5, 0.5}, {2, 0.8, 1.0}, {2, 1.5, 0.5}}
                       : chosen;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const GraphSize& g = sizes[i];
        char zoom[64];
        std::snprintf(zoom, sizeof zoom, "ui.view graph\nui.zoom %.2f\n", g.zoom);
        if (!AddState(*plugin, zoom)) continue;
        char scale[16];
        std::snprintf(scale, sizeof scale, "%g", g.scale);
        setenv("DPF_SCALE_FACTOR", scale, 1);
        zvh::EditorRig rig(*plugin);
        if (!rig.Open(err, g.scale)) {
            std::printf("editor idle: cannot open the graph view at %g x %.2f: %s\n", g.scale, g.zoom,
                        err.c_str());
            continue;
        }
        if (!rig.Move(2550, 1590)) {
            std::printf("editor idle: the graph view did not settle after the pointer moved away\n");
            return 1;
        }
        if (i == 0) {
            Settle("graph view opened: settling", player, rig, silentAudio);
        } else {
            // Noise until the framework's paints after opening have ended (a second without one).
            for (int k = 0; k < 30; ++k) {
                const long swaps = zvh::BufferSwaps();
                Play(1.0, Signal::kNoise, player, &rig);
                if (zvh::BufferSwaps() == swaps) break;
            }
        }
        int w = 0, h = 0;
        rig.WindowSize(rig.EditorWindow(), w, h);
        char what[96];
        std::snprintf(what, sizeof what, "graph %g x %.2f %dx%d, noise", g.scale, g.zoom, w, h);
        Measure(what, seconds * g.share, Signal::kNoise, player, &rig, noiseAudio);
        rig.Close();
    }

    return 0;
}
