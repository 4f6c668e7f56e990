// Several instances on their own audio threads and one editor thread meeting
// in one block, as in a host. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "mix_support.h"
#include "plugin/mix/MixOps.h"

using namespace chstrip::mix;
namespace p = chstrip::p;

namespace {

// Belongs to one audio thread once the test starts it; the editor reaches in only through the
// state mutex or the mix calls.
struct Instance {
    mixtest::FakeInstance inst;
    StripMix mix;
    explicit Instance(Block* b) : mix(b) {}

    // One host block's worth of the plug-in's run: chunks, then the exchange
    // under a try-lock of the state mutex.
    void Run(int64_t& frame, int& sinceTick) {
        float L[256], R[256];
        for (int i = 0; i < 256; ++i) L[i] = R[i] = 0.3f * (float)std::sin(0.05 * (double)(frame + i));
        // The mode is loaded anew for each chunk, so a change of role takes effect at a chunk
        // boundary: 0 publishes a strip, anything else processes a bus in place.
        if (mix.mode.load() == 0)
            mix.PublishStrip(L, R, 256, frame);
        else
            mix.ProcessBus(L, R, 256, frame, inst.Param(p::Fader), inst.Param(p::Mute),
                           inst.Param(p::StripBypass));
        frame += 256;
        // 2400 frames are 50 ms at 48 kHz, the 0.05 s passed to Tick. Counting in 256s, the tenth
        // chunk reaches 2560 and triggers it; the 160 left over are dropped.
        if ((sinceTick += 256) >= 2400) {
            sinceTick = 0;
            // The audio thread must not wait for the editor. If the lock is taken this exchange is
            // skipped, and as the count is already zero the next try comes ten chunks later.
            if (inst.stateMutex.try_lock()) {
                mix.Tick(0.05f, inst, "track", 0x102030);
                inst.stateMutex.unlock();
            }
        }
    }
};

}  // namespace

TEST(MixThreads, InstancesAndEditorShareTheBlock) {
    Block* block = detail::OpenPrivate();
    ASSERT_NE(block, nullptr);
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < 8; ++i) {
        all.push_back(std::make_unique<Instance>(block));
        Instance& x = *all.back();
        // Claims and settings are made before any thread exists, so the value maps need no lock
        // here.
        ASSERT_TRUE(x.mix.Claim());
        x.mix.Prepare(48000.0);
        if (i < 2) x.inst.values["ui.mix.mode"] = "2";  // two masters contend
        if (i == 2) x.inst.values["ui.mix.mode"] = "1", x.inst.values["ui.mix.bus"] = "Drums";
        if (i >= 3 && i < 6) x.inst.values["ui.mix.group"] = "Drums";
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> audio;
    for (auto& up : all) {
        Instance* x = up.get();
        audio.emplace_back([x, &stop] {
            // 3000 chunks at ten per exchange give 300 tries.
            int64_t frame = 0;
            int sinceTick = 0;
            // At least a few hundred exchanges, and on until the editor is done.
            for (int k = 0; k < 3000 || !stop.load(); ++k) x->Run(frame, sinceTick);
        });
    }

    std::thread editor([&] {
        for (int k = 0; k < 300; ++k) {
            Instance& x = *all[k % all.size()];
            std::vector<int> strips = block->Strips(-1);
            for (int s : strips) PushStripCommand(block, s, cmd::Fader, -(float)(k % 30));
            int master = block->MasterBus();
            if (master >= 0) PushBusCommand(block, master, cmd::Mute, (float)(k & 1));
            // Five names come round again and again, so creation also meets names used before.
            int g = CreateGroup(block, "G" + std::to_string(k % 5), false, 0);
            if (g >= 0) RecolourGroup(block, g, 0x111111u * (uint32_t)(k % 15));
            if (k % 50 == 25) RenameGroup(block, block->FindGroup("Drums"), "Drums");
            if (k % 20 == 0) CleanUpGroups(block);
            {
                // Tick runs under this same mutex, which keeps the value map and the plain vector
                // of unrouted strips from being read while it changes them.
                std::lock_guard<std::mutex> lock(x.inst.stateMutex);
                SetMixParam(x.inst, x.mix, k % 3, (float)(k % 7) * 10.0f - 60.0f);
                (void)x.mix.link.unroutedStrips.size();
            }
            if (k == 150) MoveMasterHere(all[7]->mix);
            (void)block->GroupName(k % 32);
            std::this_thread::yield();
        }
    });

    // The editor ends first, so its calls meet running audio threads throughout.
    editor.join();
    stop.store(true);
    for (auto& t : audio) t.join();

    int masters = 0;
    for (int i = 0; i < kBuses; ++i)
        if (block->BusAlive(i, NowMs()) && block->buses[i].kind.load() == 2) ++masters;
    // No living master passes too; two would mean the contest was never settled.
    EXPECT_LE(masters, 1);
    // Destroying the instances must free their slots, and has to come before the block they point
    // to is unmapped.
    all.clear();
    for (int i = 0; i < kStrips; ++i) EXPECT_EQ(block->strips[i].used.load(), 0);
    for (int i = 0; i < kBuses; ++i) EXPECT_EQ(block->buses[i].used.load(), 0);
    detail::Unmap(block);
}
