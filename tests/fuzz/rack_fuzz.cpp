// Fuzzes the "plug.rack" reader: any text must restore without fault, and what
// the rack then saves must read back to the same text.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/Loaders.h"
#include "host/PlugRack.h"
#include "tests/host/NullPlugin.h"

namespace pc {
// The reader never lists classes; these keep the harness free of the loaders.
std::vector<PluginRef> Vst3ListClasses(const std::string&, std::string&) { return {}; }
std::vector<PluginRef> ClapListClasses(const std::string&, std::string&) { return {}; }
}  // namespace pc

namespace {

struct EchoPlugin : zvtest::NullPlugin {
    std::vector<uint8_t> state;
    int Latency() const override { return int(state.size()) * 1000 - 3; }
    bool GetState(std::vector<uint8_t>& out) override {
        out = state;
        return true;
    }
    bool SetState(const std::vector<uint8_t>& in) override {
        state = in;
        return true;
    }
};

// Deterministic: the same reference always loads or always fails.
pc::LoadResult FakeLoad(const pc::PluginRef& ref, double, int, int) {
    if (ref.name.size() % 2) return {nullptr, ref.name.size() % 4 == 1 ? "" : "Nope"};
    auto p = std::make_shared<EchoPlugin>();
    p->info = ref;
    return {p, {}};
}

std::string ToHex(const uint8_t* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A small plug-in folder of its own, so that both the load and the refusal
    // run and every restore walks only a few files.
    const char* dir = "/tmp/zv_rack_fuzz";
    mkdir(dir, 0755);
    for (const char* name : {"Ab.clap", "Abcd.clap", "Abc.clap"})
        std::fclose(std::fopen((std::string(dir) + "/" + name).c_str(), "a"));
    setenv("CLAP_PATH", dir, 1);
    setenv("HOME", dir, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Odd first byte: the rest is raw bytes, written as hex so the record
    // reader is reached quickly; otherwise the rest is the text itself.
    const std::string text = (data[0] & 1) ? ToHex(data + 1, size - 1)
                                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    pc::PlugRack rack;
    rack.loader = FakeLoad;
    rack.Restore(text);
    const std::string saved = rack.Save();
    if (saved.size() < 32 || saved.size() % 2 || saved.compare(0, 8, "5250565a") != 0) abort();
    for (char c : saved)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) abort();

    pc::PlugRack again;
    again.loader = FakeLoad;
    again.Restore(saved);
    if (again.Save() != saved) abort();
    if (again.totalLatency.load() != rack.totalLatency.load()) abort();
    return 0;
}
