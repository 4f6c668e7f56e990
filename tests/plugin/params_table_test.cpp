/*
 * Checks the parameter table against the things that must agree with it: the side copies and their
 * index maps, the band and module tables, the default dynamic ranges and the named index
 * constants. Many indices are written as plain numbers on purpose of comparison, so moving a row
 * in the table makes these tests fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Params.h"

using namespace chstrip;

TEST(ParamTable, IndexIsClamped) {
    EXPECT_STREQ(Info(-5).name, "Input Trim");
    EXPECT_STREQ(Info(400).name, "Console Saturation");
}

TEST(ParamTable, SideCopies) {
    const ParamInfo& r = Info(126);
    EXPECT_STREQ(r.name, "Side Comp Peak-RMS");
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 100.0f);
    EXPECT_EQ(r.step, 1.0f);
    EXPECT_EQ(r.def, 0.0f);
    EXPECT_STREQ(r.unit, "%");
    EXPECT_EQ(r.curve, kLinear);
    EXPECT_TRUE(r.advanced);
    EXPECT_TRUE(Info(110).advanced);
    EXPECT_FALSE(Info(1).advanced);
    EXPECT_STREQ(Info(110).name, "Side Filter On");
    EXPECT_STREQ(Info(200).name, "Side De-Esser Detector");
    // The two maps must undo each other for each side parameter. A parameter without a side copy,
    // such as 0, maps to -1.
    for (int k = 0; k < kNumSide; ++k) {
        EXPECT_EQ(SourceOf(kFirstSide + k), SideSources()[k]);
        EXPECT_EQ(SideIndexOf(SideSources()[k]), kFirstSide + k);
    }
    EXPECT_EQ(SideIndexOf(0), -1);
}

TEST(ParamTable, EveryRecordIsFilled) {
    for (int i = 0; i < kNumParams; ++i) {
        const ParamInfo& r = Info(i);
        // Has to be an ASSERT: the next line builds a std::string from the name, which is
        // undefined for a null pointer.
        ASSERT_NE(r.name, nullptr) << i;
        EXPECT_GT(std::string(r.name).size(), 0u) << i;
        EXPECT_LE(r.min, r.def) << i;
        EXPECT_GE(r.max, r.def) << i;
    }
}

TEST(ParamTable, DynRangeDefaults) {
    EXPECT_EQ(Info(59).def, -3.5f);
    EXPECT_EQ(Info(63).def, -4.0f);
    EXPECT_EQ(Info(67).def, -5.0f);
    EXPECT_EQ(Info(71).def, -3.0f);
    // The curve is flat at both ends, -3 at 20 and 60 Hz and again from 9000 Hz, and reaches -5 at
    // 3000 Hz.
    struct {
        float hz, db;
    } cases[] = {{60, -3}, {20, -3}, {9001, -3}, {200, -4}, {9000, -3}, {3000, -5}};
    for (auto c : cases) EXPECT_EQ(DynDefaultRangeDb(c.hz), c.db) << c.hz;
}

TEST(ParamTable, BandsAndModules) {
    EXPECT_STREQ(BandInfo(-1).name, "BASS");
    EXPECT_STREQ(BandInfo(9).name, "HIGH");
    EXPECT_STREQ(ModuleName(12), "PLUGIN 2");
    EXPECT_EQ(ModuleOnParam(kModLowReso), 218);
    // Bands lie six rows apart, so band 2 has its shelf flag at 40, its frequency at 41 and its Q
    // at 43. The same defaults stand in BandInfo, so a change to one place needs the other.
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(Info(29 + 6 * b).def, BandInfo(b).defaultHz);
        EXPECT_EQ(Info(31 + 6 * b).def, BandInfo(b).defaultQ);
        EXPECT_EQ(Info(28 + 6 * b).def, BandInfo(b).shelfCapable ? 1.0f : 0.0f);
    }
}

TEST(ParamTable, NamesMatchTheRows) {
    struct {
        int index;
        const char* name;
    } cases[] = {{p::InputTrim, "Input Trim"},
                 {p::MidSide, "Mid-Side"},
                 {p::PluginOn, "Plugin On"},
                 {p::ConsoleSaturation, "Console Saturation"},
                 {p::SideFilterOn, "Side Filter On"},
                 {p::SideCompRmsDetector, "Side Comp RMS Detector"},
                 {p::SideCompPeakRms, "Side Comp Peak-RMS"},
                 {p::SideDeEsserDetector, "Side De-Esser Detector"}};
    for (auto c : cases) EXPECT_STREQ(Info(c.index).name, c.name) << c.index;
    for (int b = 0; b < 4; ++b) {
        const BandParamIds& id = BandParams(b);
        const std::string band = Info(id.on).name;
        // Cutting two characters drops the "On" but keeps the space before it, so the prefix joins
        // directly with the next word.
        EXPECT_EQ(std::string(Info(id.dynThreshold).name), band.substr(0, band.size() - 2) + "Dyn Threshold");
        EXPECT_EQ(std::string(Info(id.type).name), band.substr(0, band.size() - 2) + "Type");
    }
    EXPECT_EQ(ModuleOnParam(kModPlugin2), p::Plugin2On);
}
