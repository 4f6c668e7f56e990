// How long a host waits for a huge project state: the built CLAP and VST3 in the harness's host
// load states of about 100 MB (unknown editor values, a hosted plug-in's state kept for a
// missing plug-in) and one beyond the bound, and save the loaded one again. Prints the wall time
// of each call on this thread; `state_load 300` makes the refused state 300 MB.
// Figures only: the exit code is 0 whatever they are.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PluginUnderTest.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Blob(const std::string& strip) {
    std::vector<uint8_t> out;
    auto put = [&](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    put("__dpf_state_begin__");
    put("strip");
    put(strip);
    put("__dpf_state_end__");
    put("__dpf_parameters_begin__");
    put("p51");
    put("-4");
    put("__dpf_parameters_end__");
    out.push_back(0xFE);
    out.push_back(0);
    return out;
}

// A strip text of `mb` megabytes of editor values no editor knows.
std::string Junk(size_t mb) {
    std::string text = "cs 1\n";
    const std::string tail(180, 'x');
    for (size_t k = 0; text.size() < (mb << 20); ++k)
        text += "ui.junk" + std::to_string(k) + " " + tail + "\n";
    return text;
}

// A strip text whose rack holds a missing plug-in with a state of `mb` megabytes (twice that in
// hexadecimal).
std::string Rack(size_t mb) {
    std::vector<uint8_t> rack = {'R', 'P', 'V', 'Z', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) rack.push_back((uint8_t)(v >> (8 * k)));
    };
    for (const char* s : {"/nonexistent/Big.clap", "org.example.big", "Big", "Example"}) {
        const std::string t = s;
        u32((uint32_t)t.size());
        rack.insert(rack.end(), t.begin(), t.end());
    }
    u32(0);
    u32((uint32_t)(mb << 20));
    for (size_t k = 0; k < (mb << 20); ++k) rack.push_back((uint8_t)(k * 2654435761u >> 24));
    u32(0);
    static const char kHex[] = "0123456789abcdef";
    std::string text = "cs 1\nplug.rack ";
    for (uint8_t b : rack) text += kHex[b >> 4], text += kHex[b & 15];
    return text + "\n";
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// This thread's processor time: on a busy machine the wall time also counts other work.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void Measure(const char* format, const char* what, const std::vector<uint8_t>& blob) {
    std::unique_ptr<zvh::PluginUnderTest> plugin =
        std::string(format) == "clap" ? zvh::MakeClapHost() : zvh::MakeVst3Host();
    std::string error;
    if (!plugin->Load(std::string(format) == "clap" ? zvh::ClapPath() : zvh::Vst3BundlePath(), error)) {
        std::printf("%s: %s\n", format, error.c_str());
        return;
    }
    const Clock::time_point t0 = Clock::now();
    const double c0 = CpuSeconds();
    const bool loaded = plugin->LoadState(blob);
    const double load = Seconds(t0), loadCpu = CpuSeconds() - c0;
    std::vector<uint8_t> saved;
    const Clock::time_point t1 = Clock::now();
    const double c1 = CpuSeconds();
    plugin->SaveState(saved);
    const double save = Seconds(t1), saveCpu = CpuSeconds() - c1;
    std::printf("%-4s  %-42s %5.0f MB  load %5.2f s (cpu %5.2f, %s)  save %5.2f s (cpu %5.2f), %5.1f MB\n",
                format, what, (double)blob.size() / 1048576.0, load, loadCpu, loaded ? "loaded" : "refused",
                save, saveCpu, (double)saved.size() / 1048576.0);
}

}  // namespace

// The machine's own pace: writing 100 MB of fresh memory once (on some virtual machines the
// page faults alone take half a second), the least any reader of a 100 MB state pays.
void Yardstick() {
    const size_t bytes = size_t{100} << 20;
    const Clock::time_point t0 = Clock::now();
    const double c0 = CpuSeconds();
    std::vector<uint8_t> fresh(bytes, 1);
    std::printf("yardstick: 100 MB of fresh memory written once %.2f s (cpu %.2f)%s\n", Seconds(t0),
                CpuSeconds() - c0, fresh[bytes / 2] == 1 ? "" : "?");
}

int main(int argc, char** argv) {
    const size_t refused = argc > 1 ? (size_t)std::strtoul(argv[1], nullptr, 10) : 260;
    Yardstick();
    const std::vector<uint8_t> junk = Blob(Junk(100));
    const std::vector<uint8_t> rack = Blob(Rack(48));
    for (const char* format : {"clap", "vst3"}) {
        Measure(format, "unknown editor values", junk);
        Measure(format, "a missing hosted plug-in's state of 48 MB", rack);
    }
    const std::vector<uint8_t> big = Blob(Junk(refused));
    for (const char* format : {"clap", "vst3"}) Measure(format, "beyond the bound", big);
    return 0;
}
