// Host value texts: choice labels and reading typed values back.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "plugin/ValueText.h"
#include "tests/CommaLocale.h"

namespace {

// Checks both directions of a parameter's host text: a value turned into a label, and typed text
// read back into a value. Text() writes into a 64-byte stack buffer and returns a string, so the
// tests can compare whole texts. Fixed tables pin labels, accepted spellings and refusals, and a
// loop over the non-continuous parameters ties the two directions together. The last test repeats
// some parsing under a decimal-comma locale.
std::string Text(int index, double v) {
    char buf[64];
    chstrip::ValueText(index, v, buf, sizeof buf);
    return buf;
}

TEST(ValueText, ChoicesShowTheirLabelsEvenBetweenSteps) {
    EXPECT_EQ(Text(56, 0.0), "FCGE");
    EXPECT_EQ(Text(56, 22.6), "EGCF");  // rounds to 23
    EXPECT_EQ(Text(56, 99.0), "EGCF");  // clamped
    EXPECT_EQ(Text(83, -3.0), "CLEAN");
    EXPECT_EQ(Text(77, 1.5), "HEAVY");  // halves away from zero
    EXPECT_EQ(Text(80, 0.0), "1");
    EXPECT_EQ(Text(56, std::nan("")), "FCGE");  // a host's NaN shows the first choice
}

TEST(ValueText, CutsToTheBufferAndReportsTheFullLength) {
    char buf[6];
    // Six bytes hold five characters and the terminator, yet the return value is the full 19, so a
    // caller can tell that the label was cut.
    EXPECT_EQ(chstrip::ChoiceLabel(83, 1, buf, sizeof buf), 19);  // "BRITISH SOLID STATE"
    EXPECT_STREQ(buf, "BRITI");
}

struct ParseCase {
    int index;
    const char* text;
    bool ok;
    double value;
};

TEST(ValueText, ParsesDisplayTextsAndBareNumbers) {
    // A number past the range is accepted and pulled to the limit ("999" on 5 gives 1000), while a
    // unit of another kind, as in "6 Hz" on 8, refuses the whole text.
    const ParseCase cases[] = {
        {8, "-6.0 dB", true, -6.0},    {8, "-6.0DB", true, -6.0},   {8, "+3", true, 0.0},
        {8, "1e1", true, 0.0},         {8, "-1e1 dB", true, -10.0}, {8, "nan", false, 0},
        {8, "inf", false, 0},          {8, "--6", false, 0},        {8, "++6", false, 0},
        {8, "6 Hz", false, 0},         {8, "", false, 0},           {8, "   ", false, 0},
        {5, "12.5khz", true, 12500.0}, {5, "999", true, 1000.0},    {5, "20k", true, 20000.0},
        {10, "0.05 s", true, 50.0},    {10, "2 ms", true, 2.0},     {52, "l100", true, -100.0},
        {52, "R 45", true, 45.0},      {52, "L-5", false, 0},       {52, "R", false, 0},
        {1, "yes", true, 1.0},         {1, "0.7", true, 1.0},       {1, "0.2", true, 0.0},
        {75, "PEAK", true, 0.0},       {75, "rms", true, 100.0},    {75, "40 %", true, 40.0},
        {85, "OFF", true, 0.0},        {85, "120 Hz", true, 120.0}, {91, "off", true, 0.0},
        {91, "2", true, 2.0},          {84, "4", true, 3.0},        {84, "9", true, 3.0},
        {223, "2.00", true, 2.0},      {223, "2", true, 2.0},       {56, "FCGX", false, 0},
        {232, "+12 %", true, 12.0},    {143, "0.05", true, 0.1f},   {180, "CRUSH", true, 3.0},
        {-1, "1", false, 0},           {233, "1", false, 0},
    };
    for (const ParseCase& c : cases) {
        // No row expects this value, so a parser that returns true without writing a result fails
        // the comparison below.
        double v = -12345.0;
        EXPECT_EQ(chstrip::ParseValueText(c.index, c.text, &v), c.ok) << c.index << " '" << c.text << "'";
        if (c.ok) {
            // The tolerance separates 0.1f from 0.1, which differ by about 1.5e-9, so the row for
            // 143 has to give its limit as a float.
            EXPECT_NEAR(v, c.value, 1e-9) << c.index << " '" << c.text << "'";
        }
    }
}

TEST(ValueText, DisplayTextsReadBackToTheirValues) {
    // Every choice label and every toggle text names its own value.
    for (int i = 0; i < chstrip::kNumParams; ++i) {
        const chstrip::ParamInfo& info = chstrip::Info(i);
        if (info.kind == chstrip::kCont) continue;
        for (int v = 0; v <= (int)info.max; ++v) {
            const std::string t = Text(i, v);
            double back = -1;
            ASSERT_TRUE(chstrip::ParseValueText(i, t.c_str(), &back)) << i << " '" << t << "'";
            EXPECT_EQ(back, v) << i << " '" << t << "'";
        }
    }
}

TEST(ValueText, IgnoresTheProcessLocale) {
    // A decimal comma locale must not change how numbers are read.
    zvtest::CommaLocale comma;
    if (!comma.active) GTEST_SKIP() << "no decimal-comma locale installed";
    double v = 0;
    EXPECT_TRUE(chstrip::ParseValueText(8, "-6.5 dB", &v));
    EXPECT_DOUBLE_EQ(v, -6.5);
    // The text must be refused as a whole; reading up to the comma and returning -6 would be
    // wrong.
    EXPECT_FALSE(chstrip::ParseValueText(8, "-6,5", &v));
}

}  // namespace
