// Helpers shared by the mix bus tests: a fake instance, a settable clock and
// a private block per test.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "common/Params.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"

namespace mixtest {

inline std::atomic<int64_t>& FakeNow() {
    static std::atomic<int64_t> now{1000000};
    return now;
}
inline int64_t FakeClock() { return FakeNow().load(); }

// One plug-in instance as the mix bus sees it: live parameters and the value
// map under the state mutex, as the plug-in keeps them.
struct FakeInstance : chstrip::mix::Access {
    std::atomic<float> params[chstrip::kNumParams];
    std::mutex stateMutex;
    std::map<std::string, std::string> values;

    FakeInstance() {
        for (int i = 0; i < chstrip::kNumParams; ++i) params[i].store(chstrip::Info(i).def);
    }
    float Param(int i) override { return params[i].load(); }
    void SetParam(int i, float v) override { params[i].store(v); }
    // The value accessors expect the caller to hold stateMutex where threads meet.
    const std::string& Value(const char* key, const char* def) override {
        auto it = values.find(key);
        if (it != values.end()) return it->second;
        fallback = def;
        return fallback;
    }
    std::string fallback;
    void SetValue(const char* key, const std::string& v) override { values[key] = v; }

    std::string Get(const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};

// A zeroed private block and the fake clock for one test.
struct BlockScope {
    chstrip::mix::Block* block = chstrip::mix::detail::OpenPrivate();
    BlockScope() { chstrip::mix::SetClock(&FakeClock); }
    ~BlockScope() {
        chstrip::mix::SetClock(nullptr);
        chstrip::mix::detail::Unmap(block);
    }
};

// One participant with its instance.
struct Peer {
    FakeInstance inst;
    chstrip::mix::StripMix mix;
    explicit Peer(chstrip::mix::Block* b) : mix(b) {}
    void Tick(float dt = 0.05f) { mix.Tick(dt, inst, "", 0); }
    void SetMode(int m) { inst.values["ui.mix.mode"] = std::to_string(m); }
};

// Advances the fake clock by one exchange and ticks every peer.
template <class... P>
void Exchange(P&... peers) {
    FakeNow().fetch_add(50);
    (peers.Tick(), ...);
}

}  // namespace mixtest
