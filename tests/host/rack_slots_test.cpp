// Loading, clearing and latency of the two hosted slots, with a stand-in plug-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"
#include "host/PlugRack.h"
#include "tests/host/NullPlugin.h"

namespace {

// Records what the rack does to it: text entries go through the borrowed calls pointer to a log
// shared with the fixture, while the restored state and the rate stay in fields that a test can
// read afterwards. With calls left null, Log drops the entry.
struct FakePlugin : zvtest::NullPlugin {
    // Latency() reads this afresh on each call, so a test can change it after loading and the rack
    // sees the new value when it next asks.
    int latency = 0;
    float gain = 1.0f;
    bool stateOk = true;
    std::vector<uint8_t> stateOut;
    std::vector<uint8_t> stateIn;
    std::vector<std::string>* calls = nullptr;
    double preparedRate = 0;

    void Log(const std::string& s) {
        if (calls) calls->push_back(s);
    }
    bool Prepare(double rate, int maxBlock, int channels) override {
        preparedRate = rate;
        // Gives entries such as "prepare 64 2". The rate is left out of the text and kept in
        // preparedRate, where it can be compared as a number.
        Log("prepare " + std::to_string(maxBlock) + " " + std::to_string(channels));
        return true;
    }
    int Latency() const override { return latency; }
    bool GetState(std::vector<uint8_t>& out) override {
        out = stateOut;
        return stateOk;
    }
    bool SetState(const std::vector<uint8_t>& in) override {
        stateIn = in;
        Log("setstate");
        return true;
    }
    void Process(float** ch, int n, int frames, const pc::Transport&) override {
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < frames; ++i) ch[c][i] *= gain;
    }
};

pc::PluginRef Ref(const std::string& name, int format = 1) {
    pc::PluginRef r;
    r.format = format;
    r.path = "/plugins/" + name + ".clap";
    r.name = name;
    r.vendor = "Acme";
    return r;
}

// Installs a loader that hands out a fresh FakePlugin with the given latency.
struct RackWithFakes {
    pc::PlugRack rack;
    // A second owner beside the rack, which lets a test inspect a plug-in after loading. A test
    // that checks for release has to clear this list first, or its weak pointer would not expire.
    std::vector<std::shared_ptr<FakePlugin>> made;
    std::vector<std::string> calls;
    // Copied into the plug-in at load time, so changing it between two loads gives the slots
    // different latencies and leaves the earlier plug-in as it was.
    int nextLatency = 0;

    RackWithFakes() {
        // This callback and onSlotChange both capture this, so the fixture has to stay where it
        // was built. A copy or move would leave them writing to the old object's lists.
        rack.loader = [this](const pc::PluginRef& ref, double rate, int maxBlock, int channels) {
            auto p = std::make_shared<FakePlugin>();
            p->latency = nextLatency;
            p->calls = &calls;
            p->info = ref;
            p->info.category = "Tools";
            calls.push_back("load " + std::to_string(maxBlock) + " " + std::to_string(channels));
            made.push_back(p);
            return pc::LoadResult{p, {}};
        };
        rack.onSlotChange = [this](int slot) { calls.push_back("change " + std::to_string(slot)); };
    }
};

}  // namespace

TEST(RackSlots, LoadErrors) {
    struct Case {
        const char* what;
        int slot;
        bool withLoader;
        std::string loaderError;
        std::string expected;
    } cases[] = {
        {"slot 2", 2, true, "", "No such slot"},
        {"slot -1", -1, true, "", "No such slot"},
        {"no loader", 0, false, "", "Plug-ins cannot be loaded here"},
        {"loader without text", 1, true, "", "Plugin could not be loaded"},
        {"loader text passes unchanged", 0, true, "Not a CLAP file", "Not a CLAP file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::PlugRack rack;
        if (c.withLoader)
            rack.loader = [&](const pc::PluginRef&, double, int, int) {
                return pc::LoadResult{nullptr, c.loaderError};
            };
        const std::vector<uint8_t> state = {7, 8, 9};
        EXPECT_EQ(rack.Load(c.slot, Ref("Missing"), &state, true), c.expected);
        // A refused index has no slot record to look at, so the check is that neither real slot
        // was filled. The continue also keeps c.slot from indexing rack.slots out of range further
        // down.
        if (c.slot < 0 || c.slot > 1) {
            EXPECT_FALSE(rack.Occupied(0));
            EXPECT_FALSE(rack.Occupied(1));
            continue;
        }
        // A failed slot keeps what was asked for, so it saves and loads again later.
        const auto info = rack.Info(c.slot);
        EXPECT_FALSE(info.loaded);
        EXPECT_TRUE(info.bypassed);
        EXPECT_EQ(info.error, c.expected);
        EXPECT_EQ(info.path, "/plugins/Missing.clap");
        EXPECT_EQ(rack.slots[c.slot].state, state);
        EXPECT_EQ(rack.totalLatency.load(), 0);
    }
}

TEST(RackSlots, LoadFormatTwoThroughDispatch) {
    pc::PlugRack rack;
    rack.loader = pc::LoadPlugin;
    // Uses the real dispatch instead of a fake. Even a refusal by format leaves the request in the
    // slot, so format 2 and the name can still be read back.
    EXPECT_EQ(rack.Load(0, Ref("Unit", 2), nullptr, false), "Format not supported on this system");
    EXPECT_EQ(rack.Info(0).format, 2);
    EXPECT_EQ(rack.Info(0).name, "Unit");
}

TEST(RackSlots, SuccessfulLoadOrderAndSlotRecord) {
    RackWithFakes f;
    const std::vector<uint8_t> state = {1, 2, 3};
    EXPECT_EQ(f.rack.Load(1, Ref("Verb"), &state, true), "");
    // The order is the point here: the slot change is announced before the loader runs, and the
    // saved state goes in before Prepare, so the plug-in is prepared with its restored settings.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"change 1", "load 64 2", "setstate", "prepare 64 2"}));
    auto& p = *f.made.at(0);
    EXPECT_EQ(p.stateIn, state);
    EXPECT_EQ(p.preparedRate, 48000.0);

    const auto info = f.rack.Info(1);
    EXPECT_TRUE(info.loaded);
    EXPECT_TRUE(info.bypassed);
    EXPECT_EQ(info.category, "Tools");  // the plug-in's own info replaces the request
    EXPECT_EQ(info.error, "");
    // The rack keeps a copy of the state for a slot that failed to load. Once a plug-in has taken
    // the state, the slot's copy is empty.
    EXPECT_TRUE(f.rack.slots[1].state.empty());

    // The plug-in's latency report only raises the flag the editor polls.
    ASSERT_TRUE(p.onLatencyChanged);
    p.onLatencyChanged();
    EXPECT_TRUE(f.rack.latencyChanged.load());

    // An empty state is not handed to the plug-in.
    f.calls.clear();
    const std::vector<uint8_t> none;
    f.rack.Load(0, Ref("Eq"), &none, false);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"change 0", "load 64 2", "prepare 64 2"}));
}

TEST(RackSlots, LatencyAndBuffers) {
    // The expected delay is 64 plus the plug-in's latency, with negatives counted as 0 and the sum
    // held to 262143. The dry ring is the next power of two that holds delay + 1 samples: 1064
    // needs 1065, so 2048. The bypass ring is latency + 1, so 1000 gives 1001, and its size stops
    // at 262145 for huge reports.
    struct Case {
        int latency;
        int delay;
        size_t dryRing;
        size_t bypassRing;
    } cases[] = {
        {0, 64, 128, 1},
        {-5, 64, 128, 1},
        {1000, 1064, 2048, 1001},
        {1 << 30, 262143, 262144, 262145},
        {2147483647, 262143, 262144, 262145},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency);
        RackWithFakes f;
        f.nextLatency = c.latency;
        ASSERT_EQ(f.rack.Load(0, Ref("A"), nullptr, false), "");
        EXPECT_EQ(f.rack.totalLatency.load(), c.delay);
        const auto& b = f.rack.buffers[0];
        EXPECT_EQ(b.delay, c.delay);
        EXPECT_EQ(b.dryL.size(), c.dryRing);
        // A power-of-two ring can wrap its index with a bit mask: 128 samples give mask 127.
        EXPECT_EQ(b.dryMask, int(c.dryRing - 1));
        EXPECT_EQ(b.bypR.size(), c.bypassRing);
        // The input and output buffers hold one block of 64 frames whatever the latency, the same
        // 64 that the loader and Prepare are given.
        EXPECT_EQ(b.inL.size(), 64u);
        EXPECT_EQ(b.outR.size(), 64u);
        // The empty slot adds nothing and has one-sample rings.
        EXPECT_EQ(f.rack.buffers[1].delay, 0);
        EXPECT_EQ(f.rack.buffers[1].dryL.size(), 1u);
        EXPECT_EQ(f.rack.buffers[1].bypL.size(), 1u);
    }

    RackWithFakes two;
    two.nextLatency = 1000;
    two.rack.Load(0, Ref("A"), nullptr, false);
    two.rack.Load(1, Ref("B"), nullptr, false);
    // The slots run in series, so their delays add up: 2 x (64 + 1000) = 2128, and clearing one
    // leaves 1064.
    EXPECT_EQ(two.rack.totalLatency.load(), 2128);
    two.rack.Clear(1);
    EXPECT_EQ(two.rack.totalLatency.load(), 1064);
}

TEST(RackSlots, NewLatencyCountsAtNextUpdate) {
    RackWithFakes f;
    f.rack.Load(0, Ref("A"), nullptr, false);
    EXPECT_EQ(f.rack.totalLatency.load(), 64);
    f.made[0]->latency = 100;
    EXPECT_EQ(f.rack.totalLatency.load(), 64);
    {
        // The caller takes the rack's mutex around UpdateLatency. As std::mutex is not recursive,
        // the method must not lock it again itself.
        std::lock_guard<std::mutex> lock(f.rack.mutex);
        f.rack.UpdateLatency();
    }
    EXPECT_EQ(f.rack.totalLatency.load(), 164);
    EXPECT_EQ(f.rack.buffers[0].bypL.size(), 101u);
}

TEST(RackSlots, PrepareSetsRateAndRebuilds) {
    RackWithFakes f;
    f.rack.Load(0, Ref("A"), nullptr, false);
    // Leaves marks in the buffers so that the test can tell what Prepare resets (the FIFO
    // position) from what it keeps (the transport).
    f.rack.buffers[0].fifoPos = 17;
    f.rack.buffers[0].transport.samplePosition = 1234;
    f.rack.Prepare(96000);
    EXPECT_EQ(f.rack.sampleRate, 96000.0);
    EXPECT_EQ(f.made[0]->preparedRate, 96000.0);
    EXPECT_EQ(f.rack.buffers[0].fifoPos, 0);
    EXPECT_EQ(f.rack.buffers[0].transport.samplePosition, 1234);  // transport is the host's, not reset
    // A rate of 0 falls back to 48000, and the plug-in is prepared with that fallback, not with
    // the 0.
    f.rack.Prepare(0);
    EXPECT_EQ(f.rack.sampleRate, 48000.0);
    EXPECT_EQ(f.made[0]->preparedRate, 48000.0);
}

TEST(RackSlots, ClearSlotZeroMovesSlotOneUp) {
    RackWithFakes f;
    f.nextLatency = 10;
    f.rack.Load(0, Ref("First"), nullptr, false);
    f.nextLatency = 500;
    f.rack.Load(1, Ref("Second"), nullptr, true);
    // The weak pointer does not keep the plug-in alive. With the fixture's list cleared as well,
    // it expires as soon as the rack lets go.
    std::weak_ptr<FakePlugin> first = f.made[0];
    f.made.clear();
    f.calls.clear();

    f.rack.Clear(0);
    // Both slots change, so both are announced. No load, setstate or prepare entry follows, which
    // means the second plug-in is moved as it stands and keeps running state. Its delay of 64 +
    // 500 = 564 moves with it.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"change 0", "change 1"}));
    EXPECT_TRUE(first.expired());
    auto s0 = f.rack.Info(0), s1 = f.rack.Info(1);
    EXPECT_TRUE(s0.loaded);
    EXPECT_EQ(s0.name, "Second");
    EXPECT_TRUE(s0.bypassed);
    EXPECT_FALSE(s1.loaded);
    EXPECT_FALSE(s1.bypassed);
    EXPECT_EQ(s1.path, "");
    EXPECT_FALSE(f.rack.Occupied(1));
    EXPECT_EQ(f.rack.totalLatency.load(), 564);
    EXPECT_EQ(f.rack.buffers[0].delay, 564);
    EXPECT_EQ(f.rack.buffers[1].delay, 0);

    // A failed slot moves up as well, with its kept state.
    pc::PlugRack rack;
    const std::vector<uint8_t> st = {5};
    // This rack has no loader, so the load fails, yet the request and its state stay in slot 1 for
    // the move below.
    rack.Load(1, Ref("Gone"), &st, false);
    rack.Clear(0);
    EXPECT_EQ(rack.Info(0).name, "Gone");
    EXPECT_EQ(rack.slots[0].state, st);
    EXPECT_FALSE(rack.Occupied(1));

    // Clearing slot 1 or a bad index leaves slot 0 alone.
    rack.Clear(1);
    // An index out of range is ignored by Clear, and Info answers it with an empty record.
    rack.Clear(7);
    EXPECT_EQ(rack.Info(0).name, "Gone");
    EXPECT_EQ(rack.Info(5).name, "");
}

TEST(RackSlots, ReplacedPluginIsReleasedAndDelaysFollow) {
    RackWithFakes f;
    f.rack.Load(0, Ref("A"), nullptr, false);
    std::weak_ptr<FakePlugin> a = f.made[0];
    f.made.clear();
    // Replaces the working loader with one that fails. The old plug-in must be gone even though
    // nothing took its place, and the slot's delay has to drop to 0 with it.
    f.rack.loader = [](const pc::PluginRef&, double, int, int) { return pc::LoadResult{nullptr, "Nope"}; };
    EXPECT_EQ(f.rack.Load(0, Ref("B"), nullptr, false), "Nope");
    EXPECT_TRUE(a.expired());
    // No delay without a plug-in: the audio side must never see one alone.
    EXPECT_EQ(f.rack.buffers[0].delay, 0);
    EXPECT_EQ(f.rack.totalLatency.load(), 0);
}
