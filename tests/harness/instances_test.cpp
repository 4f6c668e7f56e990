// Several instances of one deliverable in one process.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HarnessSupport.h"

namespace {

using zvh::PluginUnderTest;

class Instances : public ::testing::TestWithParam<std::string> {};

// Reads the slot back from the strip's saved text. std::stoi throws when the value does not start
// with a number, which fails the test.
int Slot(PluginUnderTest& p) { return std::stoi(zvh::LineValue(zvh::StripText(p), "var.slot")); }

std::unique_ptr<PluginUnderTest> Active(const std::string& format) {
    auto p = zvh::LoadFormat(format);
    if (p) {
        // EXPECT, not ASSERT: gtest's fatal assertions need a function returning void. A failed
        // load comes back as null, so callers check the pointer before use.
        EXPECT_TRUE(p->Activate(48000.0, 512));
    }
    return p;
}

TEST_P(Instances, TakeDifferentVarianceSlotsAndGiveThemBack) {
    auto a = Active(GetParam());
    auto b = Active(GetParam());
    ASSERT_TRUE(a && b);
    const int slotA = Slot(*a), slotB = Slot(*b);
    EXPECT_NE(slotA, slotB);
    for (int s : {slotA, slotB}) {
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 47);
    }

    // Destroying the first instance must free its slot before the third loads; the second stays
    // alive and must keep its own.
    a.reset();
    auto c = Active(GetParam());
    ASSERT_TRUE(c);
    EXPECT_EQ(Slot(*c), slotA);
    EXPECT_EQ(Slot(*b), slotB);
}

// A state that wishes a slot another instance holds gets a free one instead; once the
// holder is gone, the same state gets its wish.
TEST_P(Instances, WishedSlotThatIsTakenGivesAFreeOne) {
    auto a = Active(GetParam());
    auto b = Active(GetParam());
    ASSERT_TRUE(a && b);
    const int slotA = Slot(*a);
    const std::string wish = "cs 1\nvar.slot " + std::to_string(slotA) + "\n";
    ASSERT_TRUE(zvh::SetStripText(*b, wish));
    const int slotB = Slot(*b);
    EXPECT_NE(slotB, slotA);
    EXPECT_GE(slotB, 0);

    // The wish is loaded again because the first load already settled on another slot.
    a.reset();
    ASSERT_TRUE(zvh::SetStripText(*b, wish));
    EXPECT_EQ(Slot(*b), slotA);
}

TEST_P(Instances, ManyInstancesShareTheLeastUsedSlot) {
    // Holds every instance until the end; dropped each round, they would give their slots back for
    // reuse.
    std::vector<std::unique_ptr<PluginUnderTest>> all;
    std::multiset<int> slots;
    for (int i = 0; i < 49; ++i) {
        all.push_back(Active(GetParam()));
        ASSERT_TRUE(all.back());
        slots.insert(Slot(*all.back()));
    }
    std::set<int> distinct(slots.begin(), slots.end());
    // 49 instances over slots 0 to 47: the first 48 take one each, and the last finds all equally
    // used and doubles up on 0.
    EXPECT_EQ(distinct.size(), 48u);
    EXPECT_EQ(slots.count(0), 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, Instances, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
