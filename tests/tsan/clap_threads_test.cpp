// The CLAP deliverable as hosts use it from several threads: scanners read the factory and the
// descriptor, create instances and ask a running instance for its extensions, while the main
// thread initialises, activates and destroys what they made; and states that change the latency
// load on the main thread while the audio thread processes and flushes. Built with
// ThreadSanitizer by tests/tsan/run.sh, which fails on any race it reports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/events.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "common/Params.h"

namespace {

// Drives a built plug-in through its C entry, factory and instance pointers with a minimal host,
// in two tests that each set the main thread id before any other thread starts. The first passes
// new instances from the scanner threads through a locked queue to the main thread, which owns the
// rest of their life. The second saves two states, then loads them in turn while an audio thread
// keeps processing. Both join their threads before tearing down in the order deactivate, destroy,
// deinit.
constexpr int kScanners = 4;
constexpr int kEach = 3;

// A global because the host callbacks are plain function pointers and their lambdas can't capture.
// It is written before a test's threads start, so they read it without a lock.
std::thread::id gMainThread;

// The first answer is for the main thread, the second for the audio thread. Any thread but the
// main one counts as audio here, the scanners included.
const clap_host_thread_check_t kThreadCheck = {
    [](const clap_host_t*) { return std::this_thread::get_id() == gMainThread; },
    [](const clap_host_t*) { return std::this_thread::get_id() != gMainThread; }};

// Returned by value, while create_plugin gets its address, so the caller's copy must outlive each
// instance made with it.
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

// The built CLAP's entry, initialised (the library stays loaded for the process).
void OpenEntry(const clap_plugin_entry_t*& entry) {
    void* lib = dlopen(ZV_CLAP_FILE, RTLD_NOW | RTLD_LOCAL);
    // ASSERT macros return from the enclosing function, which must be void. Hence the entry comes
    // back by reference and callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(lib, nullptr) << dlerror();
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib, "clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(ZV_CLAP_FILE));
}

TEST(ClapThreads, ScannersCreateWhileTheMainThreadActivates) {
    gMainThread = std::this_thread::get_id();
    const clap_plugin_entry_t* entry = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenEntry(entry));
    const clap_host_t host = MakeHost();

    const clap_plugin_factory_t* factory = Factory(entry);
    ASSERT_NE(factory, nullptr);
    // This instance is active before the first scanner starts, so their extension queries reach
    // one that is already running.
    const clap_plugin_t* live =
        factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->init(live));
    ASSERT_TRUE(live->activate(live, 48000.0, 1, 512));

    // Guards fresh alone; failures is atomic, and the scanners just read the entry, host and live
    // pointers.
    std::mutex m;
    std::condition_variable made;
    std::deque<const clap_plugin_t*> fresh;
    std::atomic<int> failures{0};
    std::vector<std::thread> scanners;
    for (int t = 0; t < kScanners; ++t)
        scanners.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const clap_plugin_factory_t* f = Factory(entry);
                // A null factory or a count other than 1 leaves d null, which the check below
                // counts as a failure.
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
                    // A null p is pushed too. Each pass must queue exactly one item, since the
                    // main thread waits for 4 * 3 = 12 of them and would otherwise block forever.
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
            // The predicate covers a notify sent before this wait began, as well as spurious
            // wake-ups.
            made.wait(lock, [&] { return !fresh.empty(); });
            p = fresh.front();
            fresh.pop_front();
        }
        // The scanner has already counted this failure.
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
    // Scanners may still be using live, the mutex or the condition variable, so they must end
    // before live is destroyed and the locals go.
    for (std::thread& t : scanners) t.join();
    EXPECT_EQ(failures.load(), 0);

    live->deactivate(live);
    live->destroy(live);
    entry->deinit();
}

// Host calls that belong on the main thread and came from another one.
std::atomic<int> gOffMain{0};
// Counts instead of asserting, because the call may arrive on any thread; the test checks for zero
// at the end.
const clap_host_latency_t kHostLatency = {[](const clap_host_t*) {
    if (std::this_thread::get_id() != gMainThread) ++gOffMain;
}};
const clap_host_state_t kHostState = {[](const clap_host_t*) {
    if (std::this_thread::get_id() != gMainThread) ++gOffMain;
}};

// One parameter value as the only event of a list.
struct OneEvent {
    clap_event_param_value_t e{};
    // The context points at this very object, so a copy's list would still lead to the original.
    // Use it in place and keep it alive during the call.
    clap_input_events_t list{this, [](const clap_input_events_t*) -> uint32_t { return 1; },
                             [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* {
                                 return &static_cast<const OneEvent*>(l->ctx)->e.header;
                             }};
    OneEvent(clap_id id, double value) {
        // The size of the whole parameter event, not of its header.
        e.header.size = sizeof e;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = id;
        // In CLAP, -1 is the wildcard: the value applies to the parameter as a whole, not to one
        // note, port, channel or key.
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = value;
    }
};
// Reports each event as accepted and drops it.
const clap_output_events_t kNoOutput{
    nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

// The de-esser's look-ahead in ms (a parameter's index is its CLAP id).
constexpr clap_id kLookahead = chstrip::p::DeEsserLookahead;

// Backs both stream directions: saving appends to data, loading reads from at onwards.
struct Bytes {
    std::string data;
    size_t at = 0;
};

TEST(ClapThreads, StatesChangingTheLatencyLoadWhileAudioRuns) {
    gMainThread = std::this_thread::get_id();
    const clap_plugin_entry_t* entry = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenEntry(entry));
    clap_host_t host = MakeHost();
    // Replaced before create_plugin, so the instance finds the latency and state callbacks from
    // its first query.
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kThreadCheck;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kHostLatency;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
        return nullptr;
    };
    const clap_plugin_factory_t* factory = Factory(entry);
    ASSERT_NE(factory, nullptr);
    const clap_plugin_t* p =
        factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    ASSERT_TRUE(params != nullptr && state != nullptr);

    // Two states of the project: look-ahead 5 ms and none (set while inactive, on this thread).
    Bytes saved[2];
    for (int k = 0; k < 2; ++k) {
        OneEvent e(kLookahead, k == 0 ? 5.0 : 0.0);
        params->flush(p, &e.list, &kNoOutput);
        clap_ostream_t out{&saved[k], [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                               // Takes all n bytes at once, so a save never sees a short write.
                               static_cast<Bytes*>(s->ctx)->data.append(static_cast<const char*>(b), n);
                               return (int64_t)n;
                           }};
        ASSERT_TRUE(state->save(p, &out));
    }

    ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
    ASSERT_TRUE(p->start_processing(p));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // Channels 0 and 1 are the input, 2 and 3 the output. 256 frames match the maximum given
        // to activate.
        float buf[4][256] = {};
        float* chans[2][2] = {{buf[0], buf[1]}, {buf[2], buf[3]}};
        clap_audio_buffer_t in{chans[0], nullptr, 2, 0, 0}, out{chans[1], nullptr, 2, 0, 0};
        const clap_input_events_t none{
            nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
            [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
        for (int block = 0; !done.load(); ++block) {
            clap_process_t pr{};
            // -1 tells the plug-in that no steady time is available.
            pr.steady_time = -1;
            pr.frames_count = 256;
            pr.audio_inputs = &in;
            pr.audio_outputs = &out;
            pr.audio_inputs_count = 1;
            pr.audio_outputs_count = 1;
            pr.in_events = &none;
            pr.out_events = &kNoOutput;
            p->process(p, &pr);
            // Flushes between the blocks, as hosts make them while active.
            if (block % 4 == 1) params->flush(p, &none, &kNoOutput);
        }
    });
    // Starts at 1, which matches neither expected latency, so a value that was never read fails
    // the test.
    uint32_t seen[2] = {1, 1};
    for (int k = 0; k < 40; ++k) {
        Bytes& b = saved[k % 2];
        // Each state is loaded 20 times, so reading must restart from its first byte.
        b.at = 0;
        clap_istream_t in{&b, [](const clap_istream_t* s, void* dst, uint64_t n) -> int64_t {
                              auto* bytes = static_cast<Bytes*>(s->ctx);
                              const size_t left = bytes->data.size() - bytes->at;
                              // Gives at most what is left: with 100 bytes stored and 60 read, a
                              // request for 64 yields 40, and the next yields 0, the end of the
                              // stream.
                              const size_t take = n < left ? (size_t)n : left;
                              std::memcpy(dst, bytes->data.data() + bytes->at, take);
                              bytes->at += take;
                              return (int64_t)take;
                          }};
        EXPECT_TRUE(state->load(p, &in));
        const auto* latency =
            static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
        ASSERT_NE(latency, nullptr);
        // Read straight after the load with the instance still active, so the new latency must
        // show without a restart; the host's request_restart does nothing.
        seen[k % 2] = latency->get(p);
        // Lets the audio thread run blocks between two loads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // 5 ms at 48 kHz, and none.
    EXPECT_EQ(seen[0], 240u);
    EXPECT_EQ(seen[1], 0u);
    // The audio thread polls this before each block; it must be joined before p is stopped and
    // destroyed.
    done.store(true);
    audio.join();
    EXPECT_EQ(gOffMain.load(), 0);

    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    entry->deinit();
}

}  // namespace
