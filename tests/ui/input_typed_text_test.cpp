// How typed text becomes a value, and what the value box takes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "tests/CommaLocale.h"
#include "ui/TypedEntry.h"

using namespace chstrip::ui;

namespace {

struct ControlCase {
    const char* text;
    bool khz, seconds;
    bool ok;
    float v;
};

TEST(InputTypedText, ControlCompletionTable) {
    const ControlCase cases[] = {
        // Frequencies: a bare number on a kHz control means kHz; "h" keeps Hz; "k" always kHz.
        {"5", true, false, true, 5000.0f},
        {"500hz", true, false, true, 500.0f},
        {"2 kHz", true, false, true, 2000.0f},
        {"2k", false, false, true, 2000.0f},
        {"800Hz", false, false, true, 800.0f},
        {"1.5", true, false, true, 1500.0f},
        // Seconds: a bare number is seconds, "ms" keeps milliseconds.
        {"2", false, true, true, 2000.0f},
        {"250ms", false, true, true, 250.0f},
        {"1.2 s", false, true, true, 1200.0f},
        // Plain numbers, signs, exponents, leading blanks.
        {"-8", false, false, true, -8.0f},
        {"+3.5dB", false, false, true, 3.5f},
        {"  .5", false, false, true, 0.5f},
        {"1e2", false, false, true, 100.0f},
        {"2e", false, false, true, 2.0f},
        // Nothing a number starts with leaves the value as it was.
        {"", false, false, false, 0.0f},
        {"abc", false, false, false, 0.0f},
        {"nan", false, false, false, 0.0f},
        {"inf", false, false, false, 0.0f},
        {"-infinity", false, false, false, 0.0f},
        {"1e999", false, false, false, 0.0f},
        {"0x10", false, false, true, 0.0f},  // decimal only: the 0, then text
        {".", false, false, false, 0.0f},
        {"-", false, false, false, 0.0f},
    };
    for (const ControlCase& c : cases) {
        float v = -12345.0f;
        const bool ok = typed::ControlValue(c.text, c.khz, c.seconds, v);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok && c.ok) {
            EXPECT_FLOAT_EQ(v, c.v) << '"' << c.text << '"';
        }
        if (!ok) {
            EXPECT_EQ(v, -12345.0f) << '"' << c.text << '"';
        }
    }
}

TEST(InputTypedText, NumbersIgnoreTheLocale) {
    zvtest::CommaLocale comma;
    if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
    float v = 0.0f;
    EXPECT_TRUE(typed::ControlValue("1.5", false, false, v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    // A comma is no decimal point to the reader: the box stores it as one.
    EXPECT_TRUE(typed::ControlValue("1,5", false, false, v));
    EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(InputTypedText, RangeCompletionRoundsAndClamps) {
    struct Case {
        const char* text;
        int graph;
        bool ok;
        float v;
    } cases[] = {
        {"100", 1, true, 90.0f}, {"-2", 3, true, 3.0f},    {"-45.6", 2, true, 46.0f}, {"12", 3, true, 12.0f},
        {"30", 3, true, 24.0f},  {"1", 1, true, 6.0f},     {"nan", 1, false, 0.0f},   {"", 3, false, 0.0f},
        {"dB", 2, false, 0.0f},  {"1e40", 1, true, 90.0f},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        EXPECT_EQ(typed::RangeValue(c.text, c.graph, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.text;
        }
    }
}

TEST(InputTypedText, BoxTakesOnlyItsCharactersUpTo64) {
    std::string t;
    for (uint32_t c : {(uint32_t)'1', (uint32_t)',', (uint32_t)'5'}) typed::BoxAppend(t, c);
    EXPECT_EQ(t, "1.5");
    // Controls, Delete, non-ASCII and the window's private-use keys are never text.
    for (uint32_t c : {9u, 13u, 27u, 127u, 0xE9u, 0x20ACu, 0xE000u, 0xE005u, 0xE06Fu, (uint32_t)'*',
                       (uint32_t)'/', (uint32_t)'='}) {
        EXPECT_FALSE(typed::BoxAppend(t, c)) << c;
    }
    EXPECT_EQ(t, "1.5");
    for (uint32_t c : {(uint32_t)' ', (uint32_t)'+', (uint32_t)'-', (uint32_t)'k', (uint32_t)'H'})
        EXPECT_TRUE(typed::BoxAppend(t, c)) << c;
    EXPECT_EQ(t, "1.5 +-kH");
    while (t.size() < typed::kBoxMax) ASSERT_TRUE(typed::BoxAppend(t, '9'));
    EXPECT_FALSE(typed::BoxAppend(t, '9'));
    EXPECT_EQ(t.size(), 64u);
    std::string empty;
    EXPECT_FALSE(typed::BoxBackspace(empty));
    EXPECT_TRUE(typed::BoxBackspace(t));
    EXPECT_EQ(t.size(), 63u);
}

}  // namespace
