// An editor ticking and laying out while the audio thread processes the strip it
// shows. Meaningful under the thread-sanitizer run (tests/tsan/run.sh); quick
// and harmless in the ordinary run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;

// Runs one audio thread on the editor's own strip and one on another instance's strip, while the
// main thread ticks, lays out and switches between the two. Each strip has a single audio thread,
// so the accesses that can collide are those between that thread and the editor.
TEST(EditorRace, TickWhileTheStripProcesses) {
    test::EditorFixture f;
    test::FakeInstance other;
    f.Set("ui.view", "graph");
    f.ed.Layout();
    Strip& own = f.host.GetStrip();
    Strip& shownStrip = *other.strip;

    std::atomic<bool> stop{false};
    auto audio = [&stop](Strip* s) {
        ParamArray prm = DefaultParams();
        prm[p::CompOn] = 1;
        prm[p::CompThreshold] = -30;
        prm[p::GateOn] = 1;
        prm[p::DeEsserOn] = 1;
        prm[p::AutoGain] = 1;
        Options o;
        o.varOn = false;
        std::vector<float> l(256), r(256);
        float* io[2] = {l.data(), r.data()};
        double ph = 0;
        int blocks = 0;
        // Goes on until told to stop, but for at least 50 blocks, even if the ticks end first.
        while (!stop.load() || blocks < 50) {
            for (int i = 0; i < 256; ++i, ph += 0.05) {
                l[(size_t)i] = (float)(0.9 * std::sin(ph));
                r[(size_t)i] = (float)(0.5 * std::sin(ph * 1.3));
            }
            s->SetParams(prm, o);
            s->Process(io, 256, nullptr, 0);
            ++blocks;
        }
    };
    std::thread t1(audio, &own);
    std::thread t2(audio, &shownStrip);
    for (int i = 0; i < 150; ++i) {
        f.ed.Tick(1.0f / 30.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i == 50) f.ed.ShowInstance(&other);
        if (i == 100) f.ed.ShowInstance(f.host.Self());
        if (i % 10 == 0) f.ed.Layout();
    }
    stop.store(true);
    // Both threads use strips owned by f and other, so they must end before those locals are
    // destroyed.
    t1.join();
    t2.join();
    EXPECT_GT(f.ed.inLevel.peak, -120.0f);
    EXPECT_TRUE(std::isfinite(f.ed.inVu[0]));
}
