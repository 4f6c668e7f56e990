// The CLAP deliverable as hosts use it from several threads: scanners read the factory and the
// descriptor, create instances and ask a running instance for its extensions, while the main
// thread initialises, activates and destroys what they made. Built with ThreadSanitizer by
// tests/tsan/run.sh, which fails on any race it reports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"

namespace {

constexpr int kScanners = 4;
constexpr int kEach = 3;

std::thread::id gMainThread;

const clap_host_thread_check_t kThreadCheck = {
    [](const clap_host_t*) { return std::this_thread::get_id() == gMainThread; },
    [](const clap_host_t*) { return std::this_thread::get_id() != gMainThread; }};

clap_host_t MakeHost() {
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "zv threads";
    h.vendor = "Zellvar Audio";
    h.url = "";
    h.version = "1";
    h.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        return std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0 ? &kThreadCheck : nullptr;
    };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
}

const clap_plugin_factory_t* Factory(const clap_plugin_entry_t* entry) {
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

TEST(ClapThreads, ScannersCreateWhileTheMainThreadActivates) {
    gMainThread = std::this_thread::get_id();
    void* lib = dlopen(ZV_CLAP_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib, "clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(ZV_CLAP_FILE));
    const clap_host_t host = MakeHost();

    const clap_plugin_factory_t* factory = Factory(entry);
    ASSERT_NE(factory, nullptr);
    const clap_plugin_t* live =
        factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->init(live));
    ASSERT_TRUE(live->activate(live, 48000.0, 1, 512));

    std::mutex m;
    std::condition_variable made;
    std::deque<const clap_plugin_t*> fresh;
    std::atomic<int> failures{0};
    std::vector<std::thread> scanners;
    for (int t = 0; t < kScanners; ++t)
        scanners.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const clap_plugin_factory_t* f = Factory(entry);
                const clap_plugin_descriptor_t* d =
                    f != nullptr && f->get_plugin_count(f) == 1 ? f->get_plugin_descriptor(f, 0) : nullptr;
                const clap_plugin_t* p = nullptr;
                if (d == nullptr || d->id == nullptr || d->version == nullptr || d->url == nullptr) {
                    ++failures;
                } else {
                    for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS,
                                           CLAP_EXT_LATENCY, CLAP_EXT_GUI})
                        if (live->get_extension(live, id) == nullptr) ++failures;
                    p = f->create_plugin(f, &host, d->id);
                    if (p == nullptr) ++failures;
                }
                {
                    const std::lock_guard<std::mutex> lock(m);
                    fresh.push_back(p);
                }
                made.notify_one();
            }
        });

    // The main thread takes each new instance through its life as a host's project would.
    for (int done = 0; done < kScanners * kEach; ++done) {
        const clap_plugin_t* p = nullptr;
        {
            std::unique_lock<std::mutex> lock(m);
            made.wait(lock, [&] { return !fresh.empty(); });
            p = fresh.front();
            fresh.pop_front();
        }
        if (p == nullptr) continue;
        EXPECT_TRUE(p->init(p));
        const auto* ports =
            static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
        ASSERT_NE(ports, nullptr);
        clap_audio_port_info_t info{};
        EXPECT_TRUE(ports->get(p, 0, true, &info));
        EXPECT_TRUE(p->activate(p, 48000.0, 1, 512));
        p->deactivate(p);
        p->destroy(p);
    }
    for (std::thread& t : scanners) t.join();
    EXPECT_EQ(failures.load(), 0);

    live->deactivate(live);
    live->destroy(live);
    entry->deinit();
}

}  // namespace
