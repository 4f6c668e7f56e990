/*
 * Turns failed loading and state reading into gtest failures, so that callers get a plain result
 * back. LoadFormat picks the host and returns a loaded instance or null; StripText fetches an
 * instance's state text, which LineValue can then search by key. Run feeds an instance block by
 * block and stops at the first block it refuses.
 */
#include "HarnessSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace zvh {

std::unique_ptr<PluginUnderTest> LoadFormat(const std::string& format) {
    // Any format other than "clap" is taken as VST3.
    auto p = format == "clap" ? MakeClapHost() : MakeVst3Host();
    std::string error;
    const std::string path = format == "clap" ? ClapPath() : Vst3BundlePath();
    if (!p->Load(path, error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    return p;
}

std::string StripText(PluginUnderTest& plugin) {
    std::string text;
    if (!GetStripText(plugin, text)) ADD_FAILURE() << "no strip state in the saved blob";
    return text;
}

std::string LineValue(const std::string& text, const std::string& key, bool* found) {
    if (found) *found = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        // The key must end at a space or the line's end: for key "gain", "gain 3" gives "3" while
        // "gainer 3" is passed over.
        if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == ' ')) {
            if (found) *found = true;
            return line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
        }
        pos = nl + 1;
    }
    return std::string();
}

bool Run(PluginUnderTest& plugin, uint64_t frames, uint32_t block, const FillFn& fill, const TakeFn& take,
         const std::vector<ParamChange>& firstChanges) {
    std::vector<float> in[4], out[2];
    for (uint64_t start = 0; start < frames; start += block) {
        // The last block takes what is left: 1000 frames in blocks of 512 run as 512 and 488.
        const uint32_t n = (uint32_t)std::min<uint64_t>(block, frames - start);
        for (auto& ch : in) ch.assign(n, 0.0f);
        for (auto& ch : out) ch.assign(n, 0.0f);
        if (fill) fill(in, start);
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        if (!plugin.Process(ins, outs, n, start == 0 ? firstChanges : std::vector<ParamChange>{}))
            return false;
        if (take) take(out, start);
    }
    return true;
}

// The deliverables never remove their own block (a later process sweeps it); a test process
// removes its own on the way out so that no test leaves one behind.
class ShmHygiene : public ::testing::Environment {
  public:
    void TearDown() override { shm_unlink(BlockName((long)getpid()).c_str()); }
};

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// the object.
static ::testing::Environment* const kHygiene = ::testing::AddGlobalTestEnvironment(new ShmHygiene);

}  // namespace zvh
