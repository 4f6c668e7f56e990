// The screen the editor sizes itself for: which monitor's area, cut to the work area, and how
// long an answer of the X server is kept.
#include <gtest/gtest.h>

#include "ui/ScreenArea.h"

using chstrip::ui::Monitor;
using chstrip::ui::PickScreenArea;
using chstrip::ui::RoomFrom;
using chstrip::ui::ScreenCache;
using chstrip::ui::ScreenRect;

namespace {

bool Same(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TEST(ScreenArea, MonitorHoldingTheWindowElseThePrimaryCutToTheWorkArea) {
    const ScreenRect screen{0, 0, 4480, 1440};
    // A 2560 x 1440 monitor on the left, a 1920 x 1080 primary on the right.
    const std::vector<Monitor> two = {{{0, 0, 2560, 1440}, false}, {{2560, 0, 1920, 1080}, true}};
    // A panel 40 px high along the top of the whole desktop.
    const ScreenRect work{0, 40, 4480, 1400}, apart{0, 0, 100, 100};
    const struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        ScreenRect at;
        const ScreenRect* work;
        ScreenRect want;
    } cases[] = {
        {"inside the left one", two, {100, 100, 800, 600}, nullptr, {0, 0, 2560, 1440}},
        {"inside the right one", two, {3000, 200, 800, 600}, nullptr, {2560, 0, 1920, 1080}},
        {"mostly on the right", two, {2300, 0, 800, 600}, nullptr, {2560, 0, 1920, 1080}},
        {"below the right one: the primary", two, {3000, 1200, 100, 100}, nullptr, {2560, 0, 1920, 1080}},
        {"nowhere, no primary: the first",
         {{{0, 0, 1920, 1080}, false}, {{1920, 0, 1920, 1080}, false}},
         {-500, -500, 10, 10},
         nullptr,
         {0, 0, 1920, 1080}},
        {"no monitors: the screen", {}, {0, 0, 10, 10}, nullptr, screen},
        {"work area cuts the monitor", two, {3000, 200, 800, 600}, &work, {2560, 40, 1920, 1040}},
        {"work area apart from the monitor", two, {3000, 200, 800, 600}, &apart, {2560, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect got = PickScreenArea(c.monitors, c.at, screen, c.work);
        EXPECT_TRUE(Same(got, c.want)) << got.x << "," << got.y << " " << got.w << "x" << got.h;
    }
}

TEST(ScreenArea, CacheAsksTheServerOnlyWhenItsAnswerIsOld) {
    ScreenCache cache;
    int asked = 0;
    bool answers = false;
    const auto ask = [&](ScreenRect& r) {
        ++asked;
        r = ScreenRect{0, 0, 1920, 1080};
        return answers;
    };
    ScreenRect r;
    // No display: not known, and not asked again at every layout.
    EXPECT_FALSE(cache.Get(1000, ask, r));
    EXPECT_FALSE(cache.Get(2000, ask, r));
    EXPECT_EQ(asked, 1);
    answers = true;
    const int64_t later = 1000 + ScreenCache::kMaxAgeNs;
    EXPECT_TRUE(cache.Get(later, ask, r));
    EXPECT_EQ(r.h, 1080);
    EXPECT_TRUE(cache.Get(later + ScreenCache::kMaxAgeNs - 1, ask, r));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(cache.Get(later + ScreenCache::kMaxAgeNs, ask, r));
    EXPECT_EQ(asked, 3);
}

// The room a window has to grow into: from its top-left corner to the work area's right and
// bottom edges; nothing known when that corner lies outside the area.
TEST(ScreenArea, RoomRightOfAndBelowTheWindowsCorner) {
    const ScreenRect work{2560, 40, 1920, 1040};
    const struct Case {
        ScreenRect place;
        bool known;
        int right, below;
    } cases[] = {
        {{3022, 100, 992, 815}, true, 1458, 980}, {{2560, 40, 10, 10}, true, 1920, 1040},
        {{4479, 1079, 10, 10}, true, 1, 1},       {{4480, 100, 10, 10}, false, 0, 0},
        {{2559, 100, 10, 10}, false, 0, 0},       {{3000, 39, 10, 10}, false, 0, 0},
    };
    for (const Case& c : cases) {
        int right = -1, below = -1;
        EXPECT_EQ(RoomFrom(work, c.place, right, below), c.known) << c.place.x << "," << c.place.y;
        EXPECT_EQ(right, c.right) << c.place.x;
        EXPECT_EQ(below, c.below) << c.place.y;
    }
}

}  // namespace
