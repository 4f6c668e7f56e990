/*
 * Drives the CLAP loader and the plug-in object it returns against small fixture libraries, from
 * both sides: calls the strip makes into a plug-in, and calls a plug-in makes back through its
 * clap_host_t. The evidence comes from counters that live inside the fixture library, reached with
 * StatsOf, which also keeps that library mapped. They run on across tests, so a test on the main
 * fixture notes a count first and checks the difference. Requests made through the host record are
 * flags until Idle runs on the test's thread, so those tests make the request, call Idle, then
 * look.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "HostingTestUtil.h"
#include "clap/ext/thread-check.h"
#include "common/Identity.h"
#include "host/ClapPlugin.h"

using zvtest::FixturePath;

namespace {

const std::string kFixture = FixturePath("zv_fixture.clap");

// Format 1 selects CLAP. An empty id leaves the choice to the loader, which takes the first effect
// in the file. The category is not read from the plug-in: it is carried over from here into
// info.category.
pc::PluginRef Ref(const std::string& path, const std::string& id = "") {
    pc::PluginRef r;
    r.format = 1;
    r.path = path;
    r.id = id;
    r.category = "Dynamics";
    return r;
}

// Prepares for 48000 Hz, blocks of at most 64 frames and 2 channels; tests below depend on that
// 64. EXPECT is used because a gtest ASSERT cannot return from a function with a result, so after
// a failed load the caller gets a null pointer.
std::shared_ptr<pc::ClapPlugin> LoadOk(const std::string& id = "zv.test.gain") {
    pc::LoadResult r = pc::ClapLoad(Ref(kFixture, id), 48000, 64, 2);
    EXPECT_EQ(r.error, "");
    return std::static_pointer_cast<pc::ClapPlugin>(r.plugin);
}

// The main fixture's state: gain as a float in bytes 0 to 3, latency in frames as an int32 in
// bytes 4 to 7, both in native byte order.
std::vector<uint8_t> GainState(float gain, int32_t latency) {
    std::vector<uint8_t> s(8);
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &latency, 4);
    return s;
}

// A stereo test signal. The channels are different ramps, left rising from 0.25 and right from
// -0.5, so swapped or duplicated channels show up. Two blocks of one size start out equal, which
// lets an untouched one serve as the reference for a processed one.
struct Block {
    std::vector<float> l, r;
    float* ch[2];
    explicit Block(int n = 64) : l(n), r(n) {
        for (int i = 0; i < n; ++i) {
            l[i] = 0.25f + 0.001f * i;
            r[i] = -0.5f + 0.002f * i;
        }
        // These point into this object's own vectors, so a copied Block would still process the
        // buffers of its source.
        ch[0] = l.data();
        ch[1] = r.data();
    }
};

// Each way a load can fail has to give no plug-in and exactly the text listed. The counts at the
// end are absolute, so nothing else in the process may have loaded the initfail or v0 fixture
// before this test.
TEST(HostingClap, LoadFailuresGiveTheirTexts) {
    char dir[] = "/tmp/zvclapXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string text = std::string(dir) + "/readme.clap";
    std::ofstream(text) << "not a plug-in\n";
    // Mapped first so that their counters outlive the host's dlclose.
    ZvFixtureStats* fail = zvtest::StatsOf(FixturePath("zv_fixture_initfail.clap"));
    ZvFixtureStats* v0 = zvtest::StatsOf(FixturePath("zv_fixture_v0.clap"));
    ASSERT_TRUE(fail && v0);

    // An empty id means any effect will do, so those rows fail because of the file itself; the
    // rows with an id use a good file and fail on the plug-in asked for.
    struct Case {
        std::string path, id, error;
    } cases[] = {
        {text, "", "Not a CLAP file"},
        {std::string(dir) + "/missing.clap", "", "Not a CLAP file"},
        {FixturePath("zv_fixture_noentry.clap"), "", "Not a CLAP file"},
        {FixturePath("zv_fixture_initfail.clap"), "", "CLAP plugin failed to start"},
        {FixturePath("zv_fixture_v0.clap"), "", "CLAP plugin failed to start"},
        {FixturePath("zv_fixture_nofactory.clap"), "", "CLAP file contains no plugins"},
        {kFixture, "zv.test.nothing", "Plugin not found in this file"},
        {kFixture, "zv.test.instrument", "Plugin not found in this file"},
        {kFixture, "zv.test.failinit", "CLAP plugin failed to start"},
        {kFixture, "zv.test.failactivate", "CLAP plugin failed to activate"},
    };
    for (const Case& c : cases) {
        pc::LoadResult r = pc::ClapLoad(Ref(c.path, c.id), 48000, 64, 2);
        EXPECT_FALSE(r.plugin) << c.path << " " << c.id;
        EXPECT_EQ(r.error, c.error) << c.path << " " << c.id;
    }
    // A refused entry is never deinitialised; version 0 is not even initialised.
    EXPECT_EQ(fail->initCalls, 1);
    EXPECT_EQ(fail->deinitCalls, 0);
    EXPECT_EQ(v0->initCalls, 0);
    EXPECT_EQ(v0->deinitCalls, 0);
    // The file goes first, since rmdir only removes an empty directory.
    std::remove(text.c_str());
    rmdir(dir);
}

TEST(HostingClap, PicksEffectsAndFillsInfo) {
    auto p = LoadOk("");  // the instrument listed first is skipped
    ASSERT_TRUE(p);
    EXPECT_EQ(p->info.format, 1);
    EXPECT_EQ(p->info.id, "zv.test.gain");
    EXPECT_EQ(p->info.name, "Test Gain");
    EXPECT_EQ(p->info.vendor, "ZV Tests");
    EXPECT_EQ(p->info.path, kFixture);
    EXPECT_EQ(p->info.category, "Dynamics");
    EXPECT_TRUE(LoadOk("zv.test.instfx"));   // instrument and effect
    EXPECT_TRUE(LoadOk("zv.test.noports"));  // no features at all

    std::string error;
    auto list = pc::ClapListClasses(kFixture, error);
    std::vector<std::string> ids;
    // The instrument is left out, while plug-ins that fail on init, activate or process are still
    // listed: being listed does not mean that a load will succeed.
    for (auto& r : list) {
        EXPECT_EQ(r.format, 1);
        EXPECT_EQ(r.path, kFixture);
        ids.push_back(r.id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"zv.test.gain", "zv.test.mono", "zv.test.noports", "zv.test.instfx",
                                        "zv.test.failactivate", "zv.test.failinit", "zv.test.failprocess"}));
    EXPECT_TRUE(pc::ClapListClasses(FixturePath("zv_fixture_initfail.clap"), error).empty());
    EXPECT_EQ(error, "CLAP plugin failed to start");
}

// Two plug-ins from one path share one library object, so the entry is initialised once for both
// and deinitialised when the second one goes. The later load has to initialise it again, hence
// init0 + 2.
TEST(HostingClap, LibraryIsSharedWhileHeldAndReopenedAfter) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    ASSERT_TRUE(st);
    const int init0 = st->initCalls, deinit0 = st->deinitCalls;
    {
        auto a = LoadOk();
        auto b = LoadOk();
        EXPECT_EQ(a->library, b->library);
        EXPECT_EQ(st->initCalls, init0 + 1);
    }
    EXPECT_EQ(st->deinitCalls, deinit0 + 1);
    auto c = LoadOk();
    EXPECT_EQ(st->initCalls, init0 + 2);
}

TEST(HostingClap, GainLatencyAndStateRoundTrip) {
    auto p = LoadOk();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Latency(), 0);
    ASSERT_TRUE(p->SetState(GainState(0.5f, 1000)));
    // The new latency is visible as soon as SetState returns, without an Idle in between.
    EXPECT_EQ(p->Latency(), 1000);
    Block b, ref;
    pc::Transport t;
    p->Process(b.ch, 2, 64, t);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(b.l[i], ref.l[i] * 0.5f);
        EXPECT_EQ(b.r[i], ref.r[i] * 0.5f);
    }
    // Filled beforehand to show that GetState replaces what the vector held.
    std::vector<uint8_t> saved{1, 2, 3};
    ASSERT_TRUE(p->GetState(saved));
    EXPECT_EQ(saved, GainState(0.5f, 1000));  // written in pieces, appended in order

    auto q = LoadOk();
    ASSERT_TRUE(q->SetState(saved));
    EXPECT_EQ(q->Latency(), 1000);
    EXPECT_FALSE(q->SetState({1, 2, 3}));  // the plug-in's own refusal is reported

    auto np = LoadOk("zv.test.noports");  // no state extension
    // Without the extension, saving still succeeds and empties the vector, and SetState accepts
    // bytes that nobody will read.
    std::vector<uint8_t> none{9};
    EXPECT_TRUE(np->GetState(none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(np->SetState(saved));
}

TEST(HostingClap, PortLayoutsAndUnpreparedCalls) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    pc::Transport t;
    {
        auto mono = LoadOk("zv.test.mono");  // out = 2 x in, one channel each way
        Block b, ref;
        mono->Process(b.ch, 2, 64, t);
        for (int i = 0; i < 64; ++i) {
            // The mono input is the left channel alone, not a mix, and the single output is copied
            // to both sides; the right input is lost.
            EXPECT_EQ(b.l[i], 2 * ref.l[i]);
            EXPECT_EQ(b.r[i], 2 * ref.l[i]);
        }
    }
    {
        auto np = LoadOk("zv.test.noports");
        Block b, ref;
        np->Process(b.ch, 2, 64, t);
        EXPECT_EQ(st->lastInputPorts, 0u);
        EXPECT_EQ(st->lastOutputPorts, 0u);
        EXPECT_EQ(b.l, ref.l);
        EXPECT_EQ(b.r, ref.r);
    }
    {
        auto fail = LoadOk("zv.test.failprocess");  // a failed block stays dry
        Block b, ref;
        fail->Process(b.ch, 2, 64, t);
        EXPECT_EQ(b.l, ref.l);
        EXPECT_EQ(b.r, ref.r);
    }
    {
        auto g = LoadOk();
        g->SetState(GainState(3.0f, 0));
        Block b, ref;
        const int calls = st->processCalls;
        // Zero or negative frame counts return before the plug-in is called, so neither its call
        // counter nor the buffer changes.
        g->Process(b.ch, 2, 0, t);
        g->Process(b.ch, 2, -4, t);
        EXPECT_EQ(st->processCalls, calls);
        EXPECT_EQ(b.l, ref.l);
        // More frames than prepared: only the prepared maximum is processed.
        Block big(100), bigRef(100);
        // Of 100 frames the first 64 get the gain of 3; frame 64, the first past the prepared
        // size, keeps its input value.
        g->Process(big.ch, 2, 100, t);
        EXPECT_EQ(st->lastFrames, 64u);
        EXPECT_EQ(big.l[63], bigRef.l[63] * 3.0f);
        EXPECT_EQ(big.l[64], bigRef.l[64]);
    }
}

TEST(HostingClap, TransportEventAndSteadyStart) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    auto p = LoadOk();
    const int starts = st->startProcessingCalls;
    pc::Transport t;
    t.tempo = 120;
    t.ppqPosition = 1.5;
    t.timeSigNumerator = 7;
    t.timeSigDenominator = 8;
    t.playing = true;
    Block b;
    p->Process(b.ch, 2, 64, t);
    ASSERT_TRUE(st->hadTransport);
    const clap_event_transport_t& e = st->lastTransport;
    EXPECT_EQ(e.header.size, 104u);
    EXPECT_EQ(e.header.type, CLAP_EVENT_TRANSPORT);
    // 27 is 1 + 2 + 8 + 16: tempo, beats timeline, time signature and playing. Stopping takes away
    // only the 16, which leaves the 11 checked below.
    EXPECT_EQ(e.flags, 27u);
    EXPECT_EQ(e.tempo, 120.0);
    // CLAP beat positions are fixed point with 31 fractional bits, so 1.5 beats is 1.5 * 2^31 =
    // 3221225472.
    EXPECT_EQ(e.song_pos_beats, int64_t(1.5 * 2147483648.0));
    EXPECT_EQ(e.tsig_num, 7);
    EXPECT_EQ(e.tsig_denom, 8);
    t.playing = false;
    p->Process(b.ch, 2, 64, t);
    EXPECT_EQ(st->lastTransport.flags, 11u);
    EXPECT_EQ(st->startProcessingCalls, starts + 1);  // once, lazily
    // The steady time advances by the frames processed, stopped transport or not: two blocks of
    // 64.
    EXPECT_EQ(p->steadyTime, 128);
}

TEST(HostingClap, IdleServesRequestsFromAnyThread) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    auto p = LoadOk();
    const clap_host_t* h = &p->host;
    int latencyCalls = 0;
    p->onLatencyChanged = [&] { ++latencyCalls; };
    const int mains = st->mainThreadCalls, acts = st->activateCalls;
    std::thread([&] {
        h->request_callback(h);
        auto lat = static_cast<const clap_host_latency_t*>(h->get_extension(h, "clap.latency"));
        lat->changed(h);
        auto ports = static_cast<const clap_host_audio_ports_t*>(h->get_extension(h, "clap.audio-ports"));
        EXPECT_FALSE(ports->is_rescan_flag_supported(h, CLAP_AUDIO_PORTS_RESCAN_LIST));
        ports->rescan(h, CLAP_AUDIO_PORTS_RESCAN_LIST);
    }).join();
    // The thread has been joined, so all its requests are pending here. Together they cost one
    // restart, although request_restart itself was never called.
    p->Idle();
    EXPECT_EQ(st->mainThreadCalls, mains + 1);
    EXPECT_EQ(latencyCalls, 1);
    EXPECT_EQ(st->activateCalls, acts + 1);  // restarted
    EXPECT_TRUE(p->activated);
    p->Idle();  // flags were consumed
    EXPECT_EQ(st->mainThreadCalls, mains + 1);
    EXPECT_EQ(latencyCalls, 1);

    // A restart request while deactivated is consumed without activating.
    p->Deactivate();
    // If the flag were left set, it would restart the plug-in at some later Idle, after it had
    // been activated again.
    h->request_restart(h);
    p->Idle();
    EXPECT_EQ(st->activateCalls, acts + 1);
    EXPECT_FALSE(p->restartRequested.load());
}

TEST(HostingClap, HostRecordAndPlainExtensions) {
    auto p = LoadOk();
    const clap_host_t* h = &p->host;
    EXPECT_STREQ(h->name, "ZV Channel Strip");
    EXPECT_STREQ(h->vendor, "Zellvar Audio");
    EXPECT_STREQ(h->version, ZV_VERSION_TEXT);
    EXPECT_EQ(h->clap_version.major, 1u);
    EXPECT_EQ(h->clap_version.minor, 2u);
    EXPECT_EQ(h->clap_version.revision, 11u);
    for (const char* id : {"clap.latency", "clap.thread-check", "clap.log", "clap.state", "clap.params",
                           "clap.audio-ports", "clap.gui"})
        EXPECT_NE(h->get_extension(h, id), nullptr) << id;
    EXPECT_EQ(h->get_extension(h, "clap.note-ports"), nullptr);

    auto tc = static_cast<const clap_host_thread_check_t*>(h->get_extension(h, "clap.thread-check"));
    EXPECT_TRUE(tc->is_main_thread(h));
    EXPECT_FALSE(tc->is_audio_thread(h));
    // Any thread other than the main one is reported as an audio thread, even a plain one like
    // this that never processes.
    std::thread([&] {
        EXPECT_FALSE(tc->is_main_thread(h));
        EXPECT_TRUE(tc->is_audio_thread(h));
    }).join();

    auto gui = static_cast<const clap_host_gui_t*>(h->get_extension(h, "clap.gui"));
    int w = 0, hh = 0;
    p->onResize = [&](int a, int b) { w = a, hh = b; };
    EXPECT_TRUE(gui->request_resize(h, 123, 45));
    EXPECT_EQ(w, 123);
    EXPECT_EQ(hh, 45);
    EXPECT_FALSE(gui->request_show(h));
    EXPECT_FALSE(gui->request_hide(h));
    auto log = static_cast<const clap_host_log_t*>(h->get_extension(h, "clap.log"));
    log->log(h, CLAP_LOG_ERROR, "discarded");
}

TEST(HostingClap, TimersAndFdsNeedInstalledHooks) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    {
        // With no hooks installed there is no loop to serve timers or descriptors, so the host
        // does not offer these extensions at all. The plug-in is declared after the scope and so
        // is destroyed before the hooks are restored.
        zvtest::HooksScope none(false);
        auto p = LoadOk();
        const clap_host_t* h = &p->host;
        EXPECT_EQ(h->get_extension(h, "clap.timer-support"), nullptr);
        EXPECT_EQ(h->get_extension(h, "clap.posix-fd-support"), nullptr);
    }
    zvtest::HooksScope scope(true);
    auto p = LoadOk();
    const clap_host_t* h = &p->host;
    auto timer = static_cast<const clap_host_timer_support_t*>(h->get_extension(h, "clap.timer-support"));
    auto fds = static_cast<const clap_host_posix_fd_support_t*>(h->get_extension(h, "clap.posix-fd-support"));
    ASSERT_TRUE(timer && fds);
    EXPECT_FALSE(timer->register_timer(h, 1, nullptr));
    // Takes a loop id first, so that handing out loop ids instead of the plug-in's own 1 and 2
    // would be noticed. At 1000 ms it is not due during this test.
    pc::RunLoop().addTimer(1000, [] {});  // the loop's ids differ from the plug-in's
    clap_id id1 = 0, id2 = 0;
    ASSERT_TRUE(timer->register_timer(h, 0, &id1));
    ASSERT_TRUE(timer->register_timer(h, 0, &id2));
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 2u);
    EXPECT_TRUE(timer->unregister_timer(h, id1));
    EXPECT_FALSE(timer->unregister_timer(h, id1));
    const int calls = st->timerCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // Only the second timer is left to fire, once for this poll, and it must report the plug-in's
    // id rather than the loop's.
    pc::PolledRunLoop::Poll();
    EXPECT_EQ(st->timerCalls, calls + 1);
    EXPECT_EQ(st->lastTimerId, id2);

    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    EXPECT_TRUE(fds->register_fd(h, pfd[0], CLAP_POSIX_FD_WRITE));
    // A descriptor can be registered once; changing its flags takes modify_fd, which in turn
    // refuses one that was never registered.
    EXPECT_FALSE(fds->register_fd(h, pfd[0], CLAP_POSIX_FD_READ));
    EXPECT_TRUE(fds->modify_fd(h, pfd[0], CLAP_POSIX_FD_ERROR));
    EXPECT_FALSE(fds->modify_fd(h, pfd[1], CLAP_POSIX_FD_READ));
    ASSERT_EQ(write(pfd[1], "x", 1), 1);
    pc::PolledRunLoop::Poll();
    EXPECT_EQ(st->lastFd, pfd[0]);
    EXPECT_EQ(st->lastFdFlags, uint32_t(CLAP_POSIX_FD_READ));  // watched for reading whatever was asked

    // The two timers are the 1000 ms one added directly to the loop and id2; the first must
    // outlive the plug-in.
    EXPECT_EQ(pc::PolledRunLoop::Get().timers.size(), 2u);
    EXPECT_EQ(pc::PolledRunLoop::Get().fds.size(), 1u);
    p.reset();  // destruction takes its timers and descriptors out of the loop
    EXPECT_EQ(pc::PolledRunLoop::Get().timers.size(), 1u);
    EXPECT_TRUE(pc::PolledRunLoop::Get().fds.empty());
    // With the plug-in gone, a timer or descriptor left in the loop would call into a destroyed
    // object here.
    pc::PolledRunLoop::Poll();
    close(pfd[0]);
    close(pfd[1]);
}

}  // namespace

namespace {

// A restart requested by the plug-in is done from Idle while the audio thread
// keeps processing: the two never overlap.
TEST(HostingClap, RestartFromIdleNeverOverlapsProcess) {
    ZvFixtureStats* st = zvtest::StatsOf(kFixture);
    auto p = LoadOk();
    ASSERT_TRUE(p);
    p->SetState(GainState(1.0f, 0));
    // The fixture counts process calls that arrive while it is not active; any rise over this
    // value means a restart overlapped a block.
    const int before = st->processWhileInactive;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Block b;
        pc::Transport t;
        while (!stop.load()) p->Process(b.ch, 2, 64, t);
    });
    for (int i = 0; i < 300; ++i) {
        // Each round requests and performs a whole restart on this thread, giving 300 chances to
        // collide with the audio thread.
        p->host.request_restart(&p->host);
        p->Idle();
    }
    stop = true;
    // Joining comes before the counter is read and before p is released, as the audio thread uses
    // both.
    audio.join();
    EXPECT_EQ(st->processWhileInactive, before);
    EXPECT_TRUE(p->activated);
}

}  // namespace
