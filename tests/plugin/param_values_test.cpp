/*
 * Checks how raw parameter values become what the strip uses and shows. Effective steps or limits
 * a value in simple mode, Format applies the same treatment before it makes a text, FullOrder
 * builds a module chain from an order number and five positions, and the name lookups clamp their
 * indices. The larger checks are tables run in one loop, with index and value streamed so that a
 * failing row can be found.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/ParamValues.h"
#include "tests/CommaLocale.h"

using namespace chstrip;

namespace {

// The length check runs on each call, so a right text with a wrong return value still fails. It
// holds only for texts shorter than the buffer, because Format returns the uncut length.
std::string Text(int index, float v, bool expert = true) {
    char buf[64];
    int n = Format(index, v, expert, buf, sizeof buf);
    EXPECT_EQ(n, (int)std::strlen(buf));
    return buf;
}

}  // namespace

// Ratio steps are chosen by proportion, not by difference: the border between 2 and 4 is sqrt(2 *
// 4) = 2.83, so 3 goes up to 4. Values past either end take the end step, as 100 gives 20. Link
// switches at 50, while a row like CompThreshold expects its value back untouched.
TEST(Effective, SimpleModeSteps) {
    struct Case {
        int index;
        float value;
        bool expert;
        float want;
    } cases[] = {
        {p::CompRatio, 3.0f, false, 4.0f},
        {p::CompRatio, std::sqrt(8.0f), false, 2.0f},  // geometric mean keeps the lower step
        {p::CompRatio, 0.0f, false, 1.5f},
        {p::CompRatio, 100.0f, false, 20.0f},
        {p::CompRatio, 3.0f, true, 3.0f},
        {p::CompAttack, 0.05f, false, 0.1f},
        {p::CompRelease, 5000.0f, false, 2500.0f},
        {p::CompRelease, 700.0f, false, 600.0f},
        {143, 0.1f, false, 0.3f},  // Side "Bass Q"
        {143, 0.1f, true, 0.1f},
        {p::HighQ, 15.0f, false, 10.0f},
        {p::CompStereoLink, 49.9f, false, 0.0f},
        {p::CompStereoLink, 50.0f, false, 100.0f},
        {p::FilterSlope, 3.0f, false, 1.0f},
        {p::CompKnee, 0.0f, false, 6.0f},
        {p::GateHold, 200.0f, false, 50.0f},
        {p::SatMix, 20.0f, false, 100.0f},
        {p::Console, 3.0f, false, 0.0f},
        {p::CompType, 2.0f, false, 0.0f},
        {p::ConsoleSaturation, 50.0f, false, 0.0f},
        {p::CompThreshold, -20.0f, false, -20.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Effective(c.index, c.value, c.expert), c.want) << c.index << " " << c.value;
}

// Every comparison with NaN is false, so the step search has to end on a valid step even when no
// candidate ever compares as nearer. The lowest step comes out here.
TEST(Effective, NanPicksAStepNotNan) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Effective(p::CompRatio, nan, false), 1.5f);
    EXPECT_EQ(Effective(p::CompAttack, nan, false), 0.1f);
}

TEST(Format, Texts) {
    // The expert flag acts before the text is made: CompType 2 reads 3 in expert mode but 1 in
    // simple mode, where the value becomes 0 first. The unit follows the unrounded value, so 999.6
    // reads 1000 without a k. The value -3.25 is exact in binary, and its tie goes to the even
    // digit, -3.2.
    struct Case {
        int index;
        float value;
        bool expert;
        const char* want;
    } cases[] = {
        {p::CompRatio, 19.99f, true, "LIMIT"},
        {p::CompRatio, 19.98f, true, "20:1"},
        {p::CompRatio, 4.04f, true, "4.0:1"},
        {p::GateRatio, 2.0f, true, "1:2.0"},
        {p::LpfFreq, 999.6f, true, "1000"},
        {p::LpfFreq, 10000.0f, true, "10.0k"},
        {p::LpfFreq, 2500.0f, true, "2.50k"},
        {p::CompRelease, 1000.0f, true, "1.0 s"},
        {p::CompAttack, 9.99f, true, "10.0 ms"},
        {p::CompRelease, 120.0f, true, "120 ms"},
        {p::Pan, -0.4f, true, "C"},
        {p::Pan, 30.4f, true, "R30"},
        {p::Pan, -100.0f, true, "L100"},
        {p::ConsoleSaturation, -0.3f, true, "+0 %"},
        {p::ConsoleSaturation, -0.6f, true, "-1 %"},
        {p::ConsoleSaturation, 40.0f, true, "+40 %"},
        {p::CompScHpf, 20.5f, true, "OFF"},
        {p::CompScHpf, 21.0f, true, "21"},
        {p::GateScLpf, 19990.0f, true, "OFF"},
        {p::FilterSlope, 2.99f, true, "24 dB/OCT"},
        {p::CompType, 2.0f, true, "3"},
        {p::CompType, 2.0f, false, "1"},
        {p::Fader, -60.0f, true, "-inf"},
        {p::Fader, -3.25f, true, "-3.2 dB"},
        {p::Fader, 2.0f, true, "+2.0 dB"},
        {p::MonoBass, 19.9f, true, "OFF"},
        {p::MonoBass, 20.0f, true, "20"},
        {p::CompStereoLink, 60.0f, true, "60 %"},
        {p::CompPeakRms, 0.4f, true, "PEAK"},
        {p::CompPeakRms, 99.6f, true, "RMS"},
        {p::CompPeakRms, 50.0f, true, "50 %"},
        {p::SatType, 2.5f, true, "CRUSH"},
        {p::SatType, -3.0f, true, "EVEN"},
        {p::Console, 1.0f, true, "BRITISH SOLID STATE"},
        {p::Console, 9.0f, true, "BRITISH STUDIO"},
        {p::Console, 4.0f, false, "CLEAN"},
        {p::SatPosition, 0.0f, true, "1"},
        {p::Plugin2Position, 8.0f, true, "9"},
        {p::DeEsser2Mode, 1.0f, true, "WIDE"},
        {p::DeEsser1Mode, 0.0f, true, "SPLIT"},
        {p::DeEsserListen, 0.0f, true, "OFF"},
        {p::DeEsserListen, 2.0f, true, "2"},
        {p::DeEsser1Type, 1.0f, true, "BELL"},
        {p::DeEsser2Type, 7.0f, true, "NOTCH"},
        {p::DeEsser1Q, 1.5f, true, "x1.50"},
        {p::DeEsserDetector, 1.0f, true, "RMS"},
        {p::DeEsserDetector, 0.0f, true, "PEAK"},
        {p::Width, 150.0f, true, "150 %"},
        {p::HpfResonance, 50.0f, false, "0 %"},
        {p::CompOn, 1.0f, true, "ON"},
        {p::Mute, 0.0f, true, "OFF"},
        {p::GateMode, 1.7f, true, "EXPANDER"},
        {p::GateMode, 5.0f, true, "UPWARD"},
        {p::CompThreshold, -12.34f, true, "-12.3 dB"},
        {p::BassQ, 0.71f, true, "0.71"},
        {p::ChainOrder, 3.0f, true, "3.00"},
        {p::BassType, 1.0f, true, "1.00"},
        {128, 40.0f, true, "40 %"},          // Side "Comp Mix"
        {110 + 5, 2.0f, true, "24 dB/OCT"},  // Side "Filter Slope"
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.index, c.value, c.expert), c.want) << c.index << " " << c.value;
}

// A buffer of 6 holds five characters and the terminator, yet the result is the full length, 19. A
// null buffer of size 0 asks for the length alone.
TEST(Format, CutsLikeSnprintf) {
    char buf[6];
    int n = Format(p::Console, 1.0f, true, buf, sizeof buf);
    EXPECT_EQ(n, (int)std::strlen("BRITISH SOLID STATE"));
    EXPECT_STREQ(buf, "BRITI");
    EXPECT_EQ(Format(p::Console, 1.0f, true, nullptr, 0), n);
}

TEST(Format, IgnoresCommaLocale) {
    std::string q, hz, db;
    {
        zvtest::CommaLocale comma(LC_ALL);
        if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
        q = Text(p::BassQ, 0.71f);
        hz = Text(p::LpfFreq, 2500.0f);
        db = Text(p::CompThreshold, -12.34f);
    }
    EXPECT_EQ(q, "0.71");
    EXPECT_EQ(hz, "2.50k");
    EXPECT_EQ(db, "-12.3 dB");
}

TEST(Format, NonFiniteDoesNotCrash) {
    float inf = std::numeric_limits<float>::infinity();
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting NaN or a value beyond int's range to int is undefined in C++, so a list lookup
    // must limit the value first. For most parameters only a negative length is ruled out, not a
    // given text.
    for (int i = 0; i < kNumParams; ++i) {
        char buf[64];
        for (float v : {inf, -inf, nan, 1e30f, -1e30f}) {
            EXPECT_GE(Format(i, v, true, buf, sizeof buf), 0) << i;
            EXPECT_GE(Format(i, v, false, buf, sizeof buf), 0) << i;
        }
    }
    EXPECT_EQ(Text(p::Console, nan), "CLEAN");
    EXPECT_EQ(Text(p::Console, inf), "BRITISH STUDIO");
}

// The orders are sorted with F before C before G before E. Number 15 = 2 * 6 + 1 * 2 + 1 picks G,
// then C out of F C E, then E out of F E, which gives GCEF. Indexing letter by o[k] also needs the
// core ids to be 0 to 3 in that sequence.
TEST(FullOrder, CoreOrders) {
    const char* table[24] = {"FCGE", "FCEG", "FGCE", "FGEC", "FECG", "FEGC", "CFGE", "CFEG",
                             "CGFE", "CGEF", "CEFG", "CEGF", "GFCE", "GFEC", "GCFE", "GCEF",
                             "GEFC", "GECF", "EFCG", "EFGC", "ECFG", "ECGF", "EGFC", "EGCF"};
    const char letter[4] = {'F', 'C', 'G', 'E'};
    for (int c = 0; c < 24; ++c) {
        // Every optional module appended after the core four.
        auto o = FullOrder(c, 4, 5, 6, 7, 8);
        std::string s;
        for (int k = 0; k < 4; ++k) s += letter[o[k]];
        EXPECT_EQ(s, table[c]) << c;
        EXPECT_EQ(o[4], kModSat);
        EXPECT_EQ(o[8], kModPlugin2);
    }
}

TEST(FullOrder, PositionsAndClamping) {
    using A = std::array<int, kNumModules>;
    // Optional modules go in one after another, each at a position in the chain built so far.
    // Starting from F C G E: kModSat at 0, kModDeEsser at 5, kModPlugin at 5, which moves
    // kModDeEsser back, kModLowReso at 2, kModPlugin2 at 7.
    EXPECT_EQ(FullOrder(0, 0, 5, 5, 2, 7), (A{kModSat, kModFilter, kModLowReso, kModComp, kModGate, kModEq,
                                              kModPlugin, kModPlugin2, kModDeEsser}));
    // Order 99 becomes 23, E G C F. Position -3 becomes 0, and position 99 becomes the end of the
    // chain as it then stands.
    EXPECT_EQ(FullOrder(99, -3, 99, 0, 0, 0), (A{kModPlugin2, kModLowReso, kModPlugin, kModSat, kModEq,
                                                 kModGate, kModComp, kModFilter, kModDeEsser}));
    // Every result is a permutation of the nine ids.
    for (int c = -1; c < 26; c += 3)
        for (int s = -1; s < 7; ++s) {
            auto o = FullOrder(c, s, 6 - s, s * 2, 9 - s, s);
            // With nine slots and nine bits, 0x1ff means that no id is missing, and so none can be
            // doubled.
            int seen = 0;
            for (int id : o) seen |= 1 << id;
            EXPECT_EQ(seen, 0x1ff);
        }
}

TEST(Names, TablesAndClamping) {
    EXPECT_EQ(SlopeFromIndex(0), 6);
    EXPECT_EQ(SlopeFromIndex(3), 48);
    EXPECT_EQ(SlopeFromIndex(9), 48);
    EXPECT_STREQ(ConsoleName(-1), "CLEAN");
    EXPECT_STREQ(ConsoleName(3), "AMERICAN");
    EXPECT_STREQ(CompTypeName(0, 3), "FET");
    EXPECT_STREQ(CompTypeName(2, 1), "DIODE BRIDGE");
    EXPECT_STREQ(CompTypeName(1, 3), "BUS");  // above the console's last type
    EXPECT_STREQ(CompTypeName(4, 2), "TUBE");
    EXPECT_STREQ(CompTypeName(3, -1), "CH FF");
    EXPECT_EQ(CompTypeCount(4), 3);
}
