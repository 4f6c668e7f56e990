// One line per CPU target: ns per stereo frame (48 kHz, 256-frame chunks),
// the minimum over repetitions so a noisy machine still compares run to run.
// "strip_targets N" runs N chunks of one setting only (for instruction counts).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/StripSettings.h"

namespace {

double MinNsPerFrame(const chstrip::ParamArray& a) {
    zvbench::StripRun run(a);
    for (int i = 0; i < 400; ++i) run.Chunk();  // settle glides and learning
    constexpr int kChunks = 100;
    double best = 1e30;
    for (int rep = 0; rep < 60; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kChunks; ++i) run.Chunk();
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        const double perFrame = ns / ((double)kChunks * zvbench::StripRun::kFrames);
        if (perFrame < best) best = perFrame;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    struct Case {
        const char* name;
        chstrip::ParamArray params;
        int target;
    } cases[] = {{"default", zvbench::DefaultSetting(), 40},
                 {"typical", zvbench::TypicalSetting(), 120},
                 {"all-on", zvbench::AllOnSetting(), 400}};
    if (argc == 3) {
        // strip_targets <case> <chunks>: a fixed amount of work for callgrind.
        for (const Case& c : cases) {
            if (std::strcmp(argv[1], c.name) != 0) continue;
            zvbench::StripRun run(c.params);
            const int n = std::atoi(argv[2]);
            // A hash of every output bit, to compare builds.
            uint64_t hash = 1469598103934665603ull;
            for (int i = 0; i < n; ++i) {
                run.Chunk();
                for (int k = 0; k < zvbench::StripRun::kFrames; ++k) {
                    uint32_t b[2];
                    std::memcpy(&b[0], &run.l[k], 4);
                    std::memcpy(&b[1], &run.r[k], 4);
                    hash = (hash ^ b[0]) * 1099511628211ull;
                    hash = (hash ^ b[1]) * 1099511628211ull;
                }
            }
            std::printf("%s: %d chunks, output hash %016llx\n", c.name, n, (unsigned long long)hash);
            return 0;
        }
        return 1;
    }
    for (const Case& c : cases)
        std::printf("%s: %.1f ns/frame (target %d)\n", c.name, MinNsPerFrame(c.params), c.target);
    return 0;
}
