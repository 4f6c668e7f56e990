// A fresh process for the mix-block tests that need one: the block is resolved once per
// process, so creation, the sweep of stale blocks and joining are seen only by a new process.
//   zv_harness_child sweep <format>              load an instance, exit 0
//   zv_harness_child precreate <format> <mode>   pre-create this process's block with the
//                                                octal mode, then load; exit 0 when the
//                                                instance stayed out of it, 1 when it joined
//   zv_harness_child group <format>              a track routed to KEYS and a bus taking it;
//                                                exit 0 when this process's block holds KEYS
//                                                alone, in its colour, with both records on it
//   zv_harness_child mixer                       a host process with a master and two tracks
//                                                in its block; commands on stdin (see Mixer)
//   zv_harness_child smallshm <format>           on a /dev/shm too small for a block (run by
//                                                small_shm.sh): two masters, a group bus and
//                                                its track play; exit 0 when they left no
//                                                object there and still met in one block
//   zv_harness_child reusedpid <format>          the first process of a pid namespace (run by
//                                                reused_pid.sh): a child plays a master and a
//                                                grouped track and is killed; a new child gets
//                                                its pid and plays a master; exit 0 when that
//                                                one met none of the dead one's block, 77 when
//                                                the pid could not be handed on
// Exit code 2 or more: the child could not do its part.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "HarnessSupport.h"

namespace {

std::unique_ptr<zvh::PluginUnderTest> Load(const std::string& format) {
    auto p = format == "clap" ? zvh::MakeClapHost() : zvh::MakeVst3Host();
    std::string error;
    if (!p->Load(format == "clap" ? zvh::ClapPath() : zvh::Vst3BundlePath(), error)) {
        std::fprintf(stderr, "load: %s\n", error.c_str());
        return nullptr;
    }
    return p;
}

// 200 ms of a tone; false when processing fails or gives a non-finite sample.
bool Play(zvh::PluginUnderTest& p) {
    if (!p.Activate(48000.0, 480)) return false;
    std::vector<float> in(480), out[2] = {std::vector<float>(480), std::vector<float>(480)};
    for (size_t k = 0; k < in.size(); ++k) in[k] = 0.1f * (float)std::sin(0.03 * k);
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < 20; ++b) {
        if (!p.Process(ins, outs, 480)) return false;
        for (auto& ch : out)
            for (float v : ch)
                if (!std::isfinite(v)) return false;
    }
    return true;
}

int Sweep(const std::string& format) {
    auto p = Load(format);
    const int rc = p && Play(*p) ? 0 : 2;
    p.reset();
    shm_unlink(zvh::BlockName((long)getpid()).c_str());
    return rc;
}

int Precreate(const std::string& format, mode_t mode) {
    const std::string name = zvh::BlockName((long)getpid());
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
    if (fd < 0) return 3;
    fchmod(fd, mode);  // past the umask
    void* mem = MAP_FAILED;
    if (ftruncate(fd, (off_t)zvh::kBlockBytes) == 0)
        mem = mmap(nullptr, zvh::kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) {
        shm_unlink(name.c_str());
        return 3;
    }
    auto* bytes = static_cast<uint8_t*>(mem);
    const int32_t version = 6;
    std::memcpy(bytes + 4, &version, 4);
    __atomic_store_n(reinterpret_cast<uint32_t*>(bytes), zvh::kBlockMagic, __ATOMIC_RELEASE);

    int rc = 2;
    if (auto p = Load(format)) {
        if (Play(*p)) {
            rc = 0;
            for (int i = 0; i < zvh::kStripRecords; ++i) {
                int32_t used;
                std::memcpy(&used, bytes + zvh::kStripBase + (size_t)i * zvh::kStripSize, 4);
                if (used != 0) rc = 1;
            }
        }
    }
    munmap(mem, zvh::kBlockBytes);
    shm_unlink(name.c_str());
    return rc;
}

// Group record fields by byte offset.
size_t GroupAt(int i, size_t field) { return zvh::kGroupBase + (size_t)i * zvh::kGroupSize + field; }

int Group(const std::string& format) {
    auto track = Load(format), bus = Load(format);
    if (!track || !bus || !track->Activate(48000.0, 480) || !bus->Activate(48000.0, 480)) return 2;
    std::string t, u;
    if (!zvh::GetStripText(*track, t) || !zvh::GetStripText(*bus, u)) return 2;
    if (!zvh::SetStripText(*track, t + "ui.mix.group KEYS\nui.mix.gcol 3498db\n") ||
        !zvh::SetStripText(*bus, u + "ui.mix.mode 1\nui.mix.bus KEYS\n"))
        return 2;
    std::vector<float> in(480, 0.05f), out[2] = {std::vector<float>(480), std::vector<float>(480)};
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    // 400 ms: several exchanges of both.
    for (int k = 0; k < 40; ++k)
        if (!track->Process(ins, outs, 480) || !bus->Process(ins, outs, 480)) return 2;
    zvh::ShmView block(zvh::BlockName((long)getpid()));
    if (!block.ok()) return 2;
    int used = 0, keys = -1;
    for (int i = 0; i < 32; ++i) {
        if (block.Get<int32_t>(GroupAt(i, 0)) == 0) continue;
        ++used;
        char name[40];
        std::memcpy(name, block.bytes() + GroupAt(i, 12), 40);
        name[39] = 0;
        if (std::strcmp(name, "KEYS") == 0) keys = i;
    }
    int rc = used == 1 && keys >= 0 && block.Get<uint32_t>(GroupAt(keys, 4)) == 0x3498dbu ? 0 : 1;
    bool strip = false, busOn = false;
    for (int s : zvh::UsedStrips(block))
        strip |= block.Get<int32_t>(zvh::kStripBase + (size_t)s * zvh::kStripSize + 20) == keys + 1;
    for (int s : zvh::UsedBuses(block))
        busOn |= block.Get<int32_t>(zvh::kBusBase + (size_t)s * zvh::kBusSize + 24) == keys + 1;
    if (!strip || !busOn) rc = 1;
    track.reset();
    bus.reset();
    shm_unlink(zvh::BlockName((long)getpid()).c_str());
    return rc;
}

// ---- mixer: one host process whose master (CLAP) and two tracks meet in its block; the
// dragged track is a VST3 instance and starts at -1 dB so the other side can tell it apart.
// Prints "ready"; then per line on stdin: "play" renders 400 ms on every instance and prints
// "levels <dragged dB> <other dB>" (RMS of the left outputs over the last 100 ms);
// "quit" ends with 0.

struct Tone {
    std::unique_ptr<zvh::PluginUnderTest> p;
    double phase = 0.0;
    double sum = 0.0;
    int n = 0;
};

// One 10 ms block of a 1 kHz tone through `t`, summing the squares of the left output when
// `measure` is set.
bool Block(Tone& t, bool measure, const std::vector<zvh::ParamChange>& changes = {}) {
    constexpr uint32_t kFrames = 480;
    std::vector<float> in(kFrames), zero(kFrames, 0.0f),
        out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (float& v : in) {
        v = 0.25f * (float)std::sin(t.phase);
        t.phase += 2.0 * M_PI * 1000.0 / 48000.0;
    }
    const float* ins[4] = {in.data(), in.data(), zero.data(), zero.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    if (!t.p->Process(ins, outs, kFrames, changes)) return false;
    for (float v : out[0]) {
        if (!std::isfinite(v)) return false;
        if (measure) {
            t.sum += (double)v * v;
            ++t.n;
        }
    }
    return true;
}

double Db(const Tone& t) { return t.n ? 10.0 * std::log10(t.sum / t.n + 1e-30) : -300.0; }

int Mixer() {
    Tone master{Load("clap")}, dragged{Load("vst3")}, other{Load("clap")};
    if (!master.p || !dragged.p || !other.p) return 2;
    if (!zvh::SetStripText(*master.p, "cs 1\nui.mix.mode 2\n")) return 2;
    for (Tone* t : {&master, &dragged, &other})
        if (!t->p->Activate(48000.0, 480)) return 2;
    if (!Block(master, false) || !Block(dragged, false, {{51, -1.0}}) || !Block(other, false)) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") return 0;
        if (line != "play") return 4;
        dragged.sum = other.sum = 0.0;
        dragged.n = other.n = 0;
        for (int b = 0; b < 40; ++b)
            for (Tone* t : {&master, &dragged, &other})
                if (!Block(*t, b >= 30)) return 2;
        std::printf("levels %.4f %.4f\n", Db(dragged), Db(other));
        std::fflush(stdout);
    }
    return 0;
}

// The value of the "ui.mix.mode" line of a strip text, empty when there is none.
std::string MixMode(const std::string& text) {
    const std::string key = "\nui.mix.mode ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// ---- smallshm: the deliverable cannot have its shared block and runs on its private one,
// where its instances still meet: of two masters the younger steps back to a track.
int SmallShm(const std::string& format) {
    struct Role {
        const char* text;
        std::unique_ptr<zvh::PluginUnderTest> p;
    } roles[] = {{"cs 1\nui.mix.mode 2\n", Load(format)},
                 {"cs 1\nui.mix.mode 2\n", Load(format)},
                 {"cs 1\nui.mix.mode 1\nui.mix.bus KEYS\n", Load(format)},
                 {"cs 1\nui.mix.group KEYS\n", Load(format)}};
    for (Role& r : roles)
        if (!r.p || !zvh::SetStripText(*r.p, r.text) || !r.p->Activate(48000.0, 480)) return 2;
    std::vector<float> in(480), out[2] = {std::vector<float>(480), std::vector<float>(480)};
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    // 400 ms: eight exchanges of each.
    for (int b = 0; b < 40; ++b) {
        for (size_t k = 0; k < in.size(); ++k) in[k] = 0.1f * (float)std::sin(0.03 * (double)(b * 480 + k));
        for (Role& r : roles) {
            if (!r.p->Process(ins, outs, 480)) return 2;
            for (auto& ch : out)
                for (float v : ch)
                    if (!std::isfinite(v)) return 1;
        }
    }
    struct stat st;
    if (stat(("/dev/shm" + zvh::BlockName((long)getpid())).c_str(), &st) == 0) {
        std::fprintf(stderr, "smallshm: a block object was left in /dev/shm\n");
        return 1;
    }
    std::string first, second;
    if (!zvh::GetStripText(*roles[0].p, first) || !zvh::GetStripText(*roles[1].p, second)) return 2;
    if (MixMode(first) != "2" || MixMode(second) != "0") {
        std::fprintf(stderr, "smallshm: the masters did not meet (modes '%s', '%s')\n",
                     MixMode(first).c_str(), MixMode(second).c_str());
        return 1;
    }
    return 0;
}

// ---- reusedpid: a host killed with its block still in /dev/shm, and a new host that gets its
// process id: the new one makes a block of its own and stays master.

int PlayBlocks(std::vector<std::unique_ptr<zvh::PluginUnderTest>>& plugins, int blocks) {
    std::vector<float> in(480), out[2] = {std::vector<float>(480), std::vector<float>(480)};
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < blocks; ++b) {
        for (size_t k = 0; k < in.size(); ++k) in[k] = 0.25f * (float)std::sin(0.13 * (double)(b * 480 + k));
        for (auto& p : plugins)
            if (!p->Process(ins, outs, 480)) return 2;
    }
    return 0;
}

// The dead host: a master and a track in group GHOST, playing until it is killed.
[[noreturn]] void DeadHost(const std::string& format, int ready) {
    std::vector<std::unique_ptr<zvh::PluginUnderTest>> plugins;
    plugins.push_back(Load(format));
    plugins.push_back(Load(format));
    if (!plugins[0] || !plugins[1] || !zvh::SetStripText(*plugins[0], "cs 1\nui.mix.mode 2\n") ||
        !zvh::SetStripText(*plugins[1], "cs 1\nui.mix.group GHOST\n"))
        _exit(2);
    for (auto& p : plugins)
        if (!p->Activate(48000.0, 480)) _exit(2);
    if (PlayBlocks(plugins, 20) != 0) _exit(2);
    if (write(ready, "r", 1) != 1) _exit(2);
    for (;;) PlayBlocks(plugins, 1);
}

// The new host with the dead one's pid: a master that must stay one in a block of its own.
int NewHost(const std::string& format) {
    std::vector<std::unique_ptr<zvh::PluginUnderTest>> plugins;
    plugins.push_back(Load(format));
    if (!plugins[0] || !zvh::SetStripText(*plugins[0], "cs 1\nui.mix.mode 2\n") ||
        !plugins[0]->Activate(48000.0, 480))
        return 2;
    // Half a second: ten exchanges, within the 4 s the dead one's records would count as alive.
    if (PlayBlocks(plugins, 50) != 0) return 2;
    zvh::ShmView block(zvh::BlockName((long)getpid()));
    if (!block.ok()) return 2;
    int rc = 0;
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "reusedpid: %s\n", what);
        rc = 1;
    };
    if (!zvh::UsedStrips(block).empty()) fail("the dead host's track is in the block");
    if (zvh::UsedBuses(block).size() != 1) fail("another master record is in the block");
    for (int g = 0; g < 32; ++g)
        if (block.Get<int32_t>(zvh::kGroupBase + (size_t)g * zvh::kGroupSize) != 0) fail("a group is listed");
    std::string text;
    if (!zvh::GetStripText(*plugins[0], text)) return 2;
    if (MixMode(text) != "2") fail("the master stepped down");
    return rc;
}

int ReusedPid(const std::string& format) {
    if (getpid() != 1) return 77;
    int pipes[2];
    if (pipe(pipes) != 0) return 2;
    const pid_t dead = fork();
    if (dead < 0) return 2;
    if (dead == 0) {
        close(pipes[0]);
        DeadHost(format, pipes[1]);
    }
    close(pipes[1]);
    char c = 0;
    const bool ready = read(pipes[0], &c, 1) == 1;
    kill(dead, SIGKILL);
    waitpid(dead, nullptr, 0);
    if (!ready) return 2;
    const std::string stale = zvh::BlockName((long)dead);
    struct stat st;
    if (stat(("/dev/shm" + stale).c_str(), &st) != 0) return 2;
    // The next process of the namespace gets the dead one's id.
    const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    const std::string last = std::to_string((long)dead - 1);
    const bool handed = fd >= 0 && write(fd, last.data(), last.size()) == (ssize_t)last.size();
    if (fd >= 0) close(fd);
    if (!handed) {
        std::printf("skipped: the pid cannot be handed on here\n");
        shm_unlink(stale.c_str());
        return 77;
    }
    const pid_t again = fork();
    if (again < 0) return 2;
    if (again == 0) {
        if (getpid() != dead) _exit(77);
        _exit(NewHost(format));
    }
    int status = 0;
    waitpid(again, &status, 0);
    shm_unlink(stale.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "sweep") == 0) return Sweep(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "precreate") == 0)
        return Precreate(argv[2], (mode_t)std::strtol(argv[3], nullptr, 8));
    if (argc >= 3 && std::strcmp(argv[1], "group") == 0) return Group(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "smallshm") == 0) return SmallShm(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "reusedpid") == 0) return ReusedPid(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "mixer") == 0) {
        const int rc = Mixer();
        shm_unlink(zvh::BlockName((long)getpid()).c_str());
        return rc;
    }
    std::fprintf(stderr, "usage: %s sweep|precreate|group|mixer|smallshm|reusedpid [format] [mode]\n",
                 argv[0]);
    return 4;
}
