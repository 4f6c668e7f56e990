// One figure of bench/editor_peers.sh: a peer's host process (jalv, its editor open or not) over
// a window of seconds while this JACK client plays silence, a -12 dBFS tone or -12 dBFS noise
// into the host's audio inputs. Prints the process CPU (all threads, from /proc/<pid>/stat) and,
// where $DISPLAY is reachable with the Damage extension, the frames a second: bursts of drawing on
// the root window (a quiet gap of 5 ms or more starts a new one), so it counts cairo and GL
// editors alike. The display must hold only the peer's window. Figures only: the exit code is 0
// unless the probe could not run at all.
//
//   zv_editor_peer_probe PID CLIENT silence|tone|noise SECONDS LABEL
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <jack/jack.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Signal { kSilence, kTone, kNoise };

constexpr float kMinus12dB = 0.2511886f;
constexpr double kTwoPi = 6.283185307179586;

struct Feed {
    jack_port_t* out[2] = {nullptr, nullptr};
    Signal signal = Signal::kSilence;
    double phase = 0.0;
    double step = 0.0;
    uint64_t seed = 0x9E3779B97F4A7C15ull;

    float Uniform() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (float)((double)(seed >> 11) / 9007199254740992.0) * 2.0f - 1.0f;
    }
};

// A 997 Hz sine, so its phase moves on from block to block as music's does.
int Process(jack_nframes_t n, void* arg) {
    Feed& f = *static_cast<Feed*>(arg);
    auto* l = static_cast<float*>(jack_port_get_buffer(f.out[0], n));
    auto* r = static_cast<float*>(jack_port_get_buffer(f.out[1], n));
    for (jack_nframes_t k = 0; k < n; ++k) {
        float a = 0.0f, b = 0.0f;
        if (f.signal == Signal::kTone) {
            a = b = kMinus12dB * (float)std::sin(f.phase);
            f.phase = std::fmod(f.phase + f.step, kTwoPi);
        } else if (f.signal == Signal::kNoise) {
            a = kMinus12dB * 1.7320508f * f.Uniform();
            b = kMinus12dB * 1.7320508f * f.Uniform();
        }
        l[k] = a;
        r[k] = b;
    }
    return 0;
}

// utime + stime of the process, in seconds; negative once it is gone.
double ProcessCpu(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1.0;
    // The command name may hold spaces; the fields after it are plain.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Drawing on the screen, gathered into bursts.
struct DamageWatch {
    Display* dpy = nullptr;
    Damage damage = 0;
    int event = 0;
    long bursts = 0;
    Clock::time_point last{};

    bool Open() {
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return false;
        int error = 0;
        if (!XDamageQueryExtension(dpy, &event, &error)) return false;
        damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
        XSync(dpy, False);
        return true;
    }
    void Drain() {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != event + XDamageNotify) continue;
            const auto now = Clock::now();
            if (now - last >= std::chrono::milliseconds(5)) ++bursts;
            last = now;
            XDamageSubtract(dpy, damage, None, None);
        }
        XFlush(dpy);
    }
    // Serves the display until `end`.
    void Until(Clock::time_point end) {
        while (true) {
            const auto now = Clock::now();
            if (now >= end) break;
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            poll(&p, 1, (int)std::min<long long>(left + 1, 50));
            Drain();
        }
    }
    ~DamageWatch() {
        if (dpy == nullptr) return;
        if (damage != 0) XDamageDestroy(dpy, damage);
        XCloseDisplay(dpy);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PID CLIENT silence|tone|noise SECONDS LABEL\n", argv[0]);
        return 2;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    const std::string client = argv[2];
    const std::string what = argv[3];
    double seconds = std::strtod(argv[4], nullptr);
    if (!(seconds > 0.0) || seconds > 600.0) seconds = 10.0;
    const char* label = argv[5];

    Feed feed;
    if (what == "tone")
        feed.signal = Signal::kTone;
    else if (what == "noise")
        feed.signal = Signal::kNoise;
    else if (what != "silence") {
        std::fprintf(stderr, "unknown signal %s\n", what.c_str());
        return 2;
    }

    jack_status_t status{};
    jack_client_t* jack = jack_client_open("zv_peer_feed", JackNoStartServer, &status);
    if (jack == nullptr) {
        std::printf("%-52s no JACK server (status 0x%x)\n", label, (unsigned)status);
        return 1;
    }
    feed.step = kTwoPi * 997.0 / (double)jack_get_sample_rate(jack);
    feed.out[0] = jack_port_register(jack, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    feed.out[1] = jack_port_register(jack, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (feed.out[0] == nullptr || feed.out[1] == nullptr ||
        jack_set_process_callback(jack, Process, &feed) != 0 || jack_activate(jack) != 0) {
        std::printf("%-52s cannot start the JACK feed\n", label);
        jack_client_close(jack);
        return 1;
    }
    // The host's audio inputs, fed left, right, left... (a mono peer takes the left).
    const std::string pattern = "^" + client + ":";
    const char** ports = jack_get_ports(jack, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    int connected = 0;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
        if (jack_connect(jack, jack_port_name(feed.out[i % 2]), ports[i]) == 0) ++connected;
    if (ports != nullptr) jack_free(ports);
    if (connected == 0 && feed.signal != Signal::kSilence) {
        std::printf("%-52s no audio inputs of %s to feed\n", label, client.c_str());
        jack_client_close(jack);
        return 1;
    }

    DamageWatch watch;
    const bool counting = watch.Open();
    // Drawing that the connection itself set off settles first.
    const auto settleEnd = Clock::now() + std::chrono::milliseconds(500);
    if (counting)
        watch.Until(settleEnd);
    else
        usleep(500000);
    const long bursts0 = watch.bursts;
    const double cpu0 = ProcessCpu(pid);
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (counting)
        watch.Until(end);
    else
        while (Clock::now() < end) usleep(20000);
    const double cpu1 = ProcessCpu(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    jack_client_close(jack);
    if (cpu0 < 0.0 || cpu1 < 0.0) {
        std::printf("%-52s the host process %ld is gone\n", label, pid);
        return 1;
    }
    std::printf("%-52s cpu %6.2f %% of one core", label, 100.0 * (cpu1 - cpu0) / wall);
    if (counting) std::printf("   frames %5.1f /s", (double)(watch.bursts - bursts0) / wall);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}
