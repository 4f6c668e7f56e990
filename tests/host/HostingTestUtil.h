// Shared helpers of the hosting tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "FixtureStats.h"
#include "host/RunLoop.h"

namespace zvtest {

inline std::string FixturePath(const char* file) { return std::string(ZV_FIXTURE_DIR) + "/" + file; }

// The test plug-in's own counters; the handle keeps the library mapped so the
// counters survive the host unloading it.
inline ZvFixtureStats* StatsOf(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    auto fn = reinterpret_cast<ZvFixtureStatsFn>(dlsym(h, "zv_fixture_stats"));
    return fn ? fn() : nullptr;
}

// Hooks are process-wide and never removed by the product; tests that need
// a particular hook state save and restore it around themselves.
class HooksScope {
  public:
    explicit HooksScope(bool installed) : saved_(pc::RunLoop()) {
        pc::RunLoop() = pc::RunLoopHooks{};
        auto& loop = pc::PolledRunLoop::Get();
        loop.timers.clear();
        loop.fds.clear();
        loop.nextId = 0;
        if (installed) pc::PolledRunLoop::Install();
    }
    ~HooksScope() {
        auto& loop = pc::PolledRunLoop::Get();
        loop.timers.clear();
        loop.fds.clear();
        pc::RunLoop() = saved_;
    }

  private:
    pc::RunLoopHooks saved_;
};

}  // namespace zvtest
