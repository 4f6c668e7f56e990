#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "HostingTestUtil.h"

using pc::PolledRunLoop;
using pc::RunLoop;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(HostingRunLoop, InstallSetsAllHooksOnce) {
    zvtest::HooksScope scope(false);
    EXPECT_FALSE(RunLoop().Installed());
    RunLoop().addTimer = [](unsigned, std::function<void()>) { return 42; };
    EXPECT_FALSE(RunLoop().Installed());  // one hook alone does not count
    PolledRunLoop::Install();             // any empty hook: all four replaced
    ASSERT_TRUE(RunLoop().Installed());
    EXPECT_EQ(RunLoop().addTimer(10, [] {}), 1);
    auto before = RunLoop().addFd;
    PolledRunLoop::Install();
    EXPECT_EQ(RunLoop().addFd, before);
}

TEST(HostingRunLoop, IdsShareOneCounterAndTimersRunInIdOrderOncePerPass) {
    zvtest::HooksScope scope(true);
    std::vector<int> calls;
    // Periods long enough that a loaded machine cannot make the immediate polls late.
    const int a = RunLoop().addTimer(40, [&] { calls.push_back(1); });
    const int fd = RunLoop().addFd(-1, [] {});
    const int b = RunLoop().addTimer(50, [&] { calls.push_back(3); });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(fd, 2);
    EXPECT_EQ(b, 3);

    PolledRunLoop::Poll();  // immediately: nothing is due yet
    EXPECT_TRUE(calls.empty());
    SleepMs(250);  // many periods elapsed, still one call each
    PolledRunLoop::Poll();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    PolledRunLoop::Poll();  // rescheduled from this pass's time
    EXPECT_EQ(calls.size(), 2u);
}

TEST(HostingRunLoop, CallbackMayRemoveLaterTimerAndItself) {
    zvtest::HooksScope scope(true);
    int first = 0, second = 0, added = 0;
    int secondId = 0, firstId = 0;
    firstId = RunLoop().addTimer(1, [&] {
        ++first;
        RunLoop().removeTimer(secondId);
        RunLoop().removeTimer(firstId);
        RunLoop().addTimer(1, [&] { ++added; });
    });
    secondId = RunLoop().addTimer(1, [&] { ++second; });
    SleepMs(5);
    PolledRunLoop::Poll();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(added, 0);  // added during the pass, not yet due
    EXPECT_EQ(PolledRunLoop::Get().timers.size(), 1u);
    RunLoop().removeTimer(999);  // unknown id: nothing happens
    EXPECT_EQ(PolledRunLoop::Get().timers.size(), 1u);
}

TEST(HostingRunLoop, DescriptorsReadableOrHungUpCallBackInvalidOnesNever) {
    zvtest::HooksScope scope(true);
    int p1[2], p2[2];
    ASSERT_EQ(pipe(p1), 0);
    ASSERT_EQ(pipe(p2), 0);
    int readable = 0, hungUp = 0, invalid = 0, quiet = 0;
    RunLoop().addFd(p1[0], [&] {
        ++readable;
        char c;
        (void)!read(p1[0], &c, 1);
    });
    RunLoop().addFd(p2[0], [&] { ++hungUp; });
    int closed = dup(p1[1]);
    close(closed);  // a descriptor number that is no longer open
    RunLoop().addFd(closed, [&] { ++invalid; });
    int p3[2];
    ASSERT_EQ(pipe(p3), 0);
    RunLoop().addFd(p3[0], [&] { ++quiet; });

    PolledRunLoop::Poll();
    EXPECT_EQ(readable + hungUp + invalid + quiet, 0);
    ASSERT_EQ(write(p1[1], "x", 1), 1);
    close(p2[1]);
    PolledRunLoop::Poll();
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(hungUp, 1);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(quiet, 0);
    for (int f : {p1[0], p1[1], p2[0], p3[0], p3[1]}) close(f);
}

}  // namespace
