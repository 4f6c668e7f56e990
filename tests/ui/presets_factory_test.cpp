// Factory presets: the list, its categories, and what loading one puts into the array.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "resources/Presets.h"
#include "tests/CommaLocale.h"
#include "ui/menus/FactoryPresets.h"
#include "ui/menus/PresetText.h"

using namespace chstrip;
using chstrip::presets::ApplyFactory;
using chstrip::presets::CategoryOf;
using chstrip::presets::Factory;
using chstrip::presets::FactoryList;
using chstrip::presets::FactoryPresets;
using namespace std::string_literals;

namespace {

// One expected menu entry. A null category means the preset stands under no heading, and an empty
// params text means it sets nothing.
struct Row {
    const char* name;
    const char* category;
    const char* params;  // the indices the preset sets; "*" where its full list is given below
};

// The published table, in menu order.
const Row kRows[] = {
    {"Default", nullptr, ""},
    {"Backing Vocal Stack", "VOCALS",
     "2 3 4 5 6 8 9 10 11 13 15 16 17 28 29 30 31 46 47 48 56 76 77 78 80 86 87 88 89 92 93 94 95 96 97 108"},
    {"Vocal Aggressive", "VOCALS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 "
     "102 108"},
    {"Vocal Parallel Dirt", "VOCALS", "2 3 4 5 6 7 17 26 56 76 77 78 79 80 92"},
    {"Vocal Presence Dirt", "VOCALS",
     "2 3 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 46 47 48 56 76 77 78 80 86 87 88 89 92 96 102"},
    {"Vocal Present", "VOCALS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 "
     "102"},
    {"Vocal Radio", "VOCALS",
     "2 3 4 5 6 8 9 10 11 13 15 16 17 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 93 "
     "94 95 96 97"},
    {"Vocal Smooth", "VOCALS", "*"},
    {"Vocal Upfront", "VOCALS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 93 94 "
     "95 96 97"},
    {"Kick Big", "DRUMS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 92 108"},
    {"Kick Click", "DRUMS", "*"},
    {"Kick Thump", "DRUMS", "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 46 47 48 56 76 78 79 80 92"},
    {"Kick Tight", "DRUMS",
     "2 3 4 5 8 9 10 11 13 15 16 18 19 20 23 24 25 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 92 "
     "108"},
    {"Kick Tom Bleed", "DRUMS",
     "2 3 8 9 10 11 13 15 16 17 28 29 30 35 36 37 46 47 48 56 76 78 79 80 86 87 88 89 92 96 102 108"},
    {"Snare Bright", "DRUMS",
     "2 3 8 9 10 11 13 15 16 18 19 20 23 24 25 28 29 30 41 42 43 46 47 48 56 76 78 79 80 86 87 88 89 92 96 "
     "102 108"},
    {"Snare Fat", "DRUMS",
     "2 3 8 9 10 11 13 15 16 18 19 20 23 24 25 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 "
     "102 108"},
    {"Toms", "DRUMS",
     "2 3 8 9 10 11 13 15 16 18 19 20 23 24 25 28 29 30 31 35 36 37 41 42 43 56 76 78 79 80 86 87 88 89 92 "
     "96 102 108"},
    {"Toms Power", "DRUMS", "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 56 76 78 79 80 92"},
    {"Drum Room No Kick", "DRUMS", "2 3 8 9 10 11 13 15 16 17 46 47 48 56 76 77 78 80 92"},
    {"Drums Beefy", "DRUMS", "8 9 10 11 13 15 16 17 28 29 30 56 76 77 78 80 92 108"},
    {"Drums Blown Up", "DRUMS",
     "8 9 10 11 13 15 16 17 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 102 108"},
    {"Drums Crushed", "DRUMS",
     "8 9 10 11 13 15 16 17 28 29 30 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 102 108"},
    {"Drums Dirt", "DRUMS", "7 17 28 29 30 31 56 76 77 78 79 80 92"},
    {"Drums Open", "DRUMS",
     "2 3 6 8 9 10 11 13 16 17 28 29 30 31 46 47 48 56 76 78 79 80 86 87 88 89 92 96 102"},
    {"Drums Parallel Smash", "DRUMS", "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 56 76 78 79 80 92"},
    {"Drums Punch", "DRUMS", "8 9 10 11 13 16 17 28 29 30 31 56 76 77 78 79 80 92"},
    {"Overheads Full", "DRUMS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 41 42 43 46 47 48 56 76 78 79 80 86 87 88 89 92 96 102 108"},
    {"Overheads Smooth", "DRUMS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 35 36 37 41 42 43 46 47 48 56 76 78 79 80 86 87 88 89 92 96 102 "
     "108"},
    {"Tambourine Smooth", "DRUMS",
     "2 3 6 8 9 10 11 13 15 16 17 35 36 37 46 47 48 56 76 77 78 80 86 87 88 89 92 96 102 108"},
    {"Bass Aggressive Leveler", "BASS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 35 36 37 41 42 43 56 76 77 78 80 92"},
    {"Bass Clear", "BASS", "2 3 6 8 9 10 11 13 15 16 17 35 36 37 41 42 43 46 47 48 49 56 76 78 79 80 92 108"},
    {"Bass DI", "BASS", "*"},
    {"Bass Dirty", "BASS",
     "2 3 6 8 9 10 11 13 15 16 18 19 20 23 24 25 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 "
     "89 96 102"},
    {"Synth Bass", "BASS", "8 9 10 11 13 15 16 17 28 29 30 41 42 43 56 76 78 79 80 92"},
    {"Acoustic Body", "GUITARS", "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 56 80 92"},
    {"Acoustic Clean Up", "GUITARS",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 "
     "102 108"},
    {"Acoustic Fingers", "GUITARS", "4 5 6 8 9 10 11 13 15 16 17 26 56 76 78 79 80 92"},
    {"Acoustic Strum Smooth", "GUITARS", "2 3 8 9 10 11 13 15 16 17 35 36 37 56 80 92"},
    {"Electric Guitar", "GUITARS", "*"},
    {"Guitar More Pick", "GUITARS",
     "8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 78 79 80 92"},
    {"Guitar Nasty Dark", "GUITARS", "4 5 6 7 17 28 29 30 31 41 42 43 56 76 77 78 79 80 92"},
    {"Guitar Rhythm Leveller", "GUITARS",
     "8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 46 47 48 56 76 78 79 80 86 87 88 89 92 96 102"},
    {"Guitar Sustain", "GUITARS",
     "8 9 10 11 13 15 16 18 19 20 23 24 25 28 29 30 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 "
     "96 102"},
    {"Guitar Throaty", "GUITARS",
     "2 3 8 9 10 11 13 15 16 17 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 93 94 95 96 97"},
    {"Dark Mid Poke", "KEYS AND MORE", "*"},
    {"Distortion", "KEYS AND MORE",
     "2 3 6 8 9 10 11 13 15 16 17 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 92 93 94 95 97 101 108"},
    {"Organ", "KEYS AND MORE",
     "2 3 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 92"},
    {"Piano Old", "KEYS AND MORE",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 31 35 36 37 41 42 43 46 47 48 56 76 77 78 80 86 87 88 89 92 96 "
     "102 108"},
    {"Piano Upright", "KEYS AND MORE", "2 3 4 5 6 8 9 10 11 13 15 16 17 26 56 76 78 79 80 92"},
    {"Strings Smooth", "KEYS AND MORE",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 41 42 43 46 47 48 56 80 92 108"},
    {"Sustainer", "KEYS AND MORE", "2 3 8 9 10 11 13 15 16 17 26 56 80 92"},
    {"Synth Pad", "KEYS AND MORE",
     "2 3 6 8 9 10 11 13 15 16 17 28 29 30 46 47 48 56 80 86 87 88 89 92 96 102 108"},
};

// Presets published with every value ("index value" pairs).
const std::pair<const char*, const char*> kFull[] = {
    {"Vocal Smooth",
     "2 1; 3 69; 6 2; 8 -24.73; 9 4.8; 10 13.68; 11 79.2; 13 4; 15 4; 16 0; 17 0; 28 0; 29 100; 30 -3.3; 31 "
     "0.9; 35 257; 36 2.8; 37 0.8; 41 4860; 42 5.8; 43 0.8; 46 1; 47 7885; 48 4.5; 56 4; 76 1; 77 1; 78 7; "
     "80 1; 86 1; 87 2622; 88 -18.7; 89 12; 92 2; 96 0; 102 0; 108 79"},
    {"Kick Click",
     "2 1; 3 36; 6 0; 8 -22.71; 9 20; 10 0.86; 11 200; 13 4; 15 1; 16 0; 18 1; 19 -47; 20 -21; 23 0.1; 24 "
     "10; 25 319.2; 28 1; 29 49; 30 3.8; 35 147; 36 -4.8; 37 2; 41 4967; 42 4.4; 43 2; 46 1; 47 8000; 48 "
     "3.4; 56 4; 76 1; 77 1; 78 5.5; 80 1; 92 2; 108 22"},
    {"Bass DI",
     "2 1; 3 21; 4 1; 5 6240; 6 2; 8 -19.78; 9 2.3; 10 5.96; 11 146.2; 13 8; 15 2.2; 16 0; 17 0; 28 1; 29 "
     "67; 30 9.3; 35 738; 36 1.9; 37 0.8; 56 1; 76 1; 77 1; 78 13.8; 80 1; 86 1; 87 1943; 88 -29.8; 89 12; "
     "92 4; 96 2; 102 0"},
    {"Electric Guitar",
     "2 1; 3 39; 4 1; 5 11606; 6 2; 7 0; 18 1; 19 -52; 20 -19; 23 0.1; 24 10; 25 1158.8; 35 760; 36 4.3; 37 "
     "0.8; 41 1731; 42 4.6; 43 2; 56 4; 80 1; 86 1; 87 8996; 88 -43.2; 89 12; 92 3; 96 2; 102 0"},
    {"Dark Mid Poke",
     "2 1; 3 114; 4 1; 5 1640; 7 0; 17 0; 28 0; 29 100; 30 -6; 31 0.9; 56 3; 76 1; 77 3; 78 0; 79 23; 80 1; "
     "92 3"},
};

// Splits at semicolons, then reads an index and a value from each piece: "2 1; 3 69" becomes {2:
// 1, 3: 69}. A repeated index would keep its last value, and a blank piece would store 0 under
// index 0, so the tables must contain neither.
std::map<int, float> ParsePairs(const char* text) {
    std::map<int, float> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ';');) {
        std::istringstream one(item);
        int index = 0;
        std::string value;
        one >> index >> value;
        // The value is taken as a word and converted straight to float, so a decimal such as
        // -24.73 becomes a float in one rounding. The tests compare these values with ==, without
        // a tolerance.
        out[index] = std::strtof(value.c_str(), nullptr);
    }
    return out;
}

// Reading stops at the first thing that is not a number, so "*" would come back as an empty set.
// Callers have to test for the star themselves.
std::set<int> ParseIndices(const char* text) {
    std::set<int> out;
    std::istringstream in(text);
    for (int i; in >> i;) out.insert(i);
    return out;
}

// Matches the exact name, case included. A missing name is reported as a failure and the first
// preset is returned so the caller still has a valid reference; that needs a list that is not
// empty.
const Factory& Named(const std::string& name) {
    for (const Factory& f : FactoryPresets())
        if (name == f.name) return f;
    ADD_FAILURE() << "no factory preset " << name;
    return FactoryPresets().front();
}

// One preset as recorded in the fixture. Values are kept as bit patterns, so a comparison shows
// even a change in the last bit that printed decimals could hide.
struct Frozen {
    std::string name;
    std::string category;                             // "-" for none
    std::vector<std::pair<int, uint32_t>> overrides;  // index and the float's bits, in list order
};

// The list as it stood when it moved from compiled tables into embedded text.
std::vector<Frozen> ReadFrozen() {
    // Builds the list from tab-separated lines: a "preset" line opens an entry and the "set" lines
    // after it add to that entry. The order of lines in the fixture therefore matters.
    std::vector<Frozen> out;
    std::ifstream in(ZV_UI_FIXTURE_DIR "/factory_presets.txt");
    EXPECT_TRUE(in.good()) << "no fixture in " ZV_UI_FIXTURE_DIR;
    for (std::string line; std::getline(in, line);) {
        // Skipping empty lines also guarantees at least one field below, so f[0] exists.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        // A trailing tab yields no last field, so an empty category would leave a preset line one
        // field short. That is why the fixture writes "-" for none.
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f[0] == "preset" && f.size() == 4) {
            // The number in the line must equal the count of presets read so far, which exposes a
            // lost, doubled or reordered entry in the fixture itself.
            EXPECT_EQ(std::stoul(f[1]), out.size());
            out.push_back({f[2], f[3], {}});
        } else if (f[0] == "set" && f.size() == 4 && !out.empty()) {
            // The third field is the value's bits in hexadecimal: 3f800000 stands for 1.0. The
            // fourth field has to be present but is not read. A "set" line before any preset falls
            // through to the failure below.
            out.back().overrides.emplace_back(std::stoi(f[1]), (uint32_t)std::stoul(f[2], nullptr, 16));
        } else {
            ADD_FAILURE() << "fixture line: " << line;
        }
    }
    return out;
}

// Copies the bytes instead of converting the number, so 1.0f gives 0x3f800000, not 1. Unlike ==,
// comparing the bits tells 0 from -0.
uint32_t Bits(float v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The length is passed explicitly, so the result doesn't depend on a terminating zero in the
// embedded bytes.
std::string EmbeddedFactoryText() {
    return std::string(reinterpret_cast<const char*>(resources::factoryPresets),
                       resources::factoryPresetsSize);
}

// "name [category] index=value ..." per record, one line each.
std::string DescribeFactory(const std::vector<Factory>& list) {
    std::ostringstream out;
    for (const Factory& f : list) {
        // A null category prints as empty brackets, the same as an empty one would. Tests that
        // care about the difference have to look at the pointer.
        out << f.name << " [" << (f.category ? f.category : "") << "]";
        // Prints with the stream's default six significant digits, so 4.0f appears as "4". This is
        // fine for comparing descriptions but is not an exact check of the float; the tests on
        // bits and published values do that.
        for (const auto& o : f.overrides) out << " " << o.first << "=" << o.second;
        out << "\n";
    }
    return out.str();
}

// A current strip far from the defaults, with the session parameters at marked values.
ParamArray Current() {
    ParamArray a{};
    // Takes the maximum, or the minimum where the default already is the maximum, so a parameter
    // that a load fails to reset stands out. Comp Ratio, with default 1.5 and maximum 20, becomes
    // 20.
    for (int i = 0; i < kNumParams; ++i) a[i] = Info(i).def == Info(i).max ? Info(i).min : Info(i).max;
    // Loading a preset has to leave these four alone. They are set after the loop so that it
    // cannot overwrite them.
    a[p::Mute] = 1.0f;
    a[p::Solo] = 1.0f;
    a[p::ExpertMode] = 0.0f;
    a[p::DeEsserListen] = 2.0f;
    return a;
}

}  // namespace

// Checks names, headings, order and which indices each preset sets. The values are only checked
// for being plausible here; PublishedValuesExactly and EveryRecordAsFrozen compare them.
TEST(FactoryPresets, ListMatchesTheTableRowByRow) {
    const auto& list = FactoryPresets();
    // Has to be fatal: the loop indexes kRows by position in the list and would run past its end
    // if the list were longer.
    ASSERT_EQ(list.size(), sizeof kRows / sizeof kRows[0]);
    ASSERT_EQ(list.size(), 52u);
    std::map<std::string, std::map<int, float>> full;
    for (const auto& f : kFull) full[f.first] = ParsePairs(f.second);
    for (size_t k = 0; k < list.size(); ++k) {
        const Factory& f = list[k];
        const Row& row = kRows[k];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(f.name, row.name);
        if (row.category == nullptr) {
            EXPECT_EQ(f.category, nullptr);
        } else
            EXPECT_STREQ(f.category ? f.category : "(null)", row.category);
        // A starred row gets its indices from kFull instead, through full.at(), which throws if a
        // star has no entry there. Adding a star to kRows therefore means adding the values to
        // kFull.
        std::set<int> expected =
            std::strcmp(row.params, "*") == 0 ? std::set<int>() : ParseIndices(row.params);
        if (std::strcmp(row.params, "*") == 0)
            for (const auto& kv : full.at(row.name)) expected.insert(kv.first);
        std::set<int> got;
        for (const auto& o : f.overrides) {
            // The insert reports whether the index was new. Without this check a repeated index
            // would vanish in the set and the final comparison would still pass.
            EXPECT_TRUE(got.insert(o.first).second) << "index " << o.first << " twice";
            // Values a user could set by hand: in range, toggles and choices whole.
            const ParamInfo& info = Info(o.first);
            EXPECT_GE(o.second, info.min) << info.name;
            EXPECT_LE(o.second, info.max) << info.name;
            // Anything that is not continuous has to hold a whole number, since a toggle at 0.5 is
            // not a state a user could choose.
            if (info.kind != kCont) {
                EXPECT_EQ(o.second, std::round(o.second)) << info.name;
            }
            EXPECT_TRUE(presets::IsPresetParam(o.first)) << info.name;
        }
        EXPECT_EQ(got, expected);
    }
}

// Stricter than the table test: names, headings, the order of the overrides and each value's exact
// bits must match the fixture. Reordering lines within a preset fails here even though the loaded
// sound would be the same.
TEST(FactoryPresets, EveryRecordAsFrozen) {
    const std::vector<Frozen> frozen = ReadFrozen();
    const auto& list = FactoryPresets();
    ASSERT_EQ(frozen.size(), 52u);
    ASSERT_EQ(list.size(), frozen.size());
    for (size_t k = 0; k < list.size(); ++k) {
        const Factory& f = list[k];
        const Frozen& want = frozen[k];
        SCOPED_TRACE(want.name);
        ASSERT_NE(f.name, nullptr);
        EXPECT_EQ(std::string(f.name), want.name);
        // The fixture spells a missing heading "-", so null is translated before comparing.
        EXPECT_EQ(f.category == nullptr ? std::string("-") : std::string(f.category), want.category);
        std::vector<std::pair<int, uint32_t>> got;
        for (const auto& o : f.overrides) got.emplace_back(o.first, Bits(o.second));
        EXPECT_EQ(got, want.overrides);
    }
}

TEST(FactoryPresets, PublishedValuesExactly) {
    for (const auto& fl : kFull) {
        SCOPED_TRACE(fl.first);
        const Factory& f = Named(fl.first);
        // Turning the list into a map drops its order, so only the index and value pairs count
        // here. ParsePairs builds its map from the published text in the same form.
        std::map<int, float> got(f.overrides.begin(), f.overrides.end());
        EXPECT_EQ(got, ParsePairs(fl.second));
    }
}

// CategoryOf returns the position of a preset's heading in Categories(), so "Bass DI" gives 2. It
// gives -1 for Default, which has no heading, and for names that aren't in the list. The lookup is
// case sensitive: "vocal smooth" is not found.
TEST(FactoryPresets, CategoriesAndLookup) {
    EXPECT_EQ(presets::Categories(),
              (std::vector<std::string>{"VOCALS", "DRUMS", "BASS", "GUITARS", "KEYS AND MORE"}));
    const std::pair<const char*, int> cases[] = {
        {"Vocal Smooth", 0},    {"Kick Click", 1},    {"Bass DI", 2},
        {"Electric Guitar", 3}, {"Synth Pad", 4},     {"Default", -1},
        {"vocal smooth", -1},   {"My Own Vocal", -1}, {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CategoryOf(c.first), c.second) << c.first;
}

// Works out the expected array in layers for every preset: parameter defaults, then the baseline,
// then the preset's own overrides. Parameters that presets don't cover must keep the current
// strip's value.
TEST(FactoryPresets, LoadStartsFromDefaultsAndBaseline) {
    const ParamArray cur = Current();
    for (const Factory& f : FactoryPresets()) {
        SCOPED_TRACE(f.name);
        const ParamArray v = ApplyFactory(f, cur);
        const bool isDefault = std::strcmp(f.name, "Default") == 0;
        std::map<int, float> baseline;
        // Default takes no baseline, so it gives the plain defaults. The other presets start from
        // these five values, which is why a preset that doesn't mention the compressor still
        // switches it on.
        if (!isDefault)
            baseline = {{p::CompOn, 1.0f},
                        {p::CompRatio, 1.0f},
                        {p::GateAttack, 1.0f},
                        {p::DeEsser1Range, 0.0f},
                        {p::DeEsser2Range, 0.0f}};
        // Written after the baseline, so the preset wins. Kick Click sets Comp Ratio, index 9, to
        // 20 and replaces the baseline's 1; Electric Guitar leaves it out and keeps 1, not the
        // default 1.5.
        for (const auto& o : f.overrides) baseline[o.first] = o.second;
        for (int i = 0; i < kNumParams; ++i) {
            if (!presets::IsPresetParam(i)) {
                EXPECT_EQ(v[i], cur[i]) << Info(i).name;
                continue;
            }
            const auto it = baseline.find(i);
            EXPECT_EQ(v[i], it == baseline.end() ? Info(i).def : it->second) << Info(i).name;
        }
    }
}

TEST(FactoryPresets, NamedLoads) {
    const ParamArray cur = Current();
    // Default after another preset gives the defaults back, session parameters untouched.
    const ParamArray afterOther = ApplyFactory(Named("Kick Click"), cur);
    // Loaded on top of another preset's result, so anything Kick Click left behind would show. The
    // parameters outside presets are compared with cur and must have survived both loads.
    const ParamArray def = ApplyFactory(Named("Default"), afterOther);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(def[i], presets::IsPresetParam(i) ? Info(i).def : cur[i]) << Info(i).name;
    // These three defaults differ from the baseline values 1, 1 and 0, so a baseline that leaked
    // into Default would be caught.
    EXPECT_EQ(def[p::CompOn], 0.0f);
    EXPECT_EQ(def[p::CompRatio], 1.5f);
    EXPECT_EQ(def[p::DeEsser1Range], 6.0f);

    const ParamArray eg = ApplyFactory(Named("Electric Guitar"), cur);
    EXPECT_EQ(eg[p::GateOn], 1.0f);
    // The baseline turns the compressor on and this preset turns it off again. The gate attack of
    // 0.1 below is likewise the preset's own value over the baseline's 1.
    EXPECT_EQ(eg[p::CompOn], 0.0f);
    EXPECT_EQ(eg[p::CompRatio], 1.0f);
    EXPECT_EQ(eg[p::GateAttack], 0.1f);

    const ParamArray vpd = ApplyFactory(Named("Vocal Parallel Dirt"), cur);
    EXPECT_EQ(vpd[p::EqOn], 0.0f);
    EXPECT_EQ(vpd[p::CompOn], 0.0f);
    // This preset gives no ratio, so the 1 comes from the baseline even though the compressor is
    // off.
    EXPECT_EQ(vpd[p::CompRatio], 1.0f);
}

TEST(FactoryPresets, OverridesAreClampedAndSessionParametersIgnored) {
    // Two values lie far outside their ranges and one names a parameter presets may not touch.
    // ApplyFactory has to handle them itself, because this record is built by hand and never
    // passes through the text reader.
    const Factory odd{"Odd", {{p::CompRatio, 99.0f}, {p::GateThreshold, -300.0f}, {p::Mute, 0.0f}}, "X"};
    const ParamArray v = ApplyFactory(odd, Current());
    EXPECT_EQ(v[p::CompRatio], 20.0f);
    EXPECT_EQ(v[p::GateThreshold], -80.0f);
    // Current() sets Mute to 1 and the override asks for 0, so 1 shows that the override was
    // ignored.
    EXPECT_EQ(v[p::Mute], 1.0f);
}

TEST(FactoryList, ReadsRecordsAndSkipsDamagedOnes) {
    // Each pair is a text and the description expected from DescribeFactory. In the results 9 is
    // Comp Ratio, 13 is Comp Knee and 19 is Gate Threshold. In the long case the ratio is first
    // clamped from 99, then replaced by 3 while keeping its first place, so "9=3" comes before
    // "19=-80". The s suffix keeps the zero bytes inside the strings, which would otherwise end
    // them early.
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"# nothing but a comment\nZV Channel Strip preset 1\nComp Ratio = 4\n", ""},
        {"Preset: A\nZV Channel Strip preset 1\nComp Ratio = 4\n", "A [] 9=4\n"},
        {"Preset: A\r\nCategory: X\r\nZV Channel Strip preset 1\r\nComp Ratio = 4\r\n", "A [X] 9=4\n"},
        // No preset text, no name, a header the reader rejects: the record is left out.
        {"Preset: A\nPreset: B\nCategory: X\nZV Channel Strip preset 1\n", "B [X]\n"},
        {"Preset: \nZV Channel Strip preset 1\nComp Ratio = 4\n", ""},
        {"Preset: A\nCategory: X\nzv channel strip preset 1\nComp Ratio = 4\n", ""},
        // A category line inside the preset text is one of its lines, not a heading.
        {"Preset: A\nZV Channel Strip preset 1\nCategory: X\n", "A []\n"},
        // The user preset reader's rules: clamped, session parameters, not-a-number and unknown
        // names skipped, a later line replacing an earlier one in its place.
        {"Preset: A\nZV Channel Strip preset 1\nComp Ratio = 99\nGate Threshold = -300\nMute = 0\n"
         "Comp Knee = nan\nNope = 1\nComp Attack=5\nComp Ratio = 3\n",
         "A [] 9=3 19=-80\n"},
        // Cut short, or with bytes no text holds.
        {"Preset: A\nZV Channel Strip preset 1\nComp Ratio = 4\nPres", "A [] 9=4\n"},
        {"Preset: A\nZV Chan", ""},
        {"Preset: A", ""},
        {"Preset: A\nZV Channel Strip preset 1\nComp\0 Ratio = 4\nComp Knee = 2\n\xff\xfe\n"s, "A [] 13=2\n"},
        {"Preset: \0A\nZV Channel Strip preset 1\nPreset: B\nCategory: X\0\nZV Channel Strip preset 1\n"s,
         ""},
    };
    for (const auto& c : cases) {
        const FactoryList list(c.first);
        // Comparing whole descriptions checks that a damaged record is left out and that its
        // neighbours are still read correctly.
        EXPECT_EQ(DescribeFactory(list.Presets()), c.second) << c.first;
    }
}

TEST(FactoryList, NoMorePresetsOrHeadingsThanTheMenuHasIdsFor) {
    std::string many;
    // One preset more than the limit, named P0 to P80. With P79 as the last kept, the surplus is
    // cut from the end and the first 80 stay.
    for (int i = 0; i < 81; ++i)
        many += "Preset: P" + std::to_string(i) + "\nCategory: C\nZV Channel Strip preset 1\n";
    const FactoryList capped(many);
    ASSERT_EQ(capped.Presets().size(), (size_t)presets::kMaxFactoryPresets);
    EXPECT_STREQ(capped.Presets().back().name, "P79");

    std::string headings;
    // Here the headings run out before the presets do: 22 different ones, C0 to C21, against a
    // limit of 20. P20 and P21 would each need a new heading and are left out.
    for (int i = 0; i < 22; ++i)
        headings += "Preset: P" + std::to_string(i) + "\nCategory: C" + std::to_string(i) +
                    "\nZV Channel Strip preset 1\n";
    // Reuses the first heading after the limit was reached. It needs no new one, so it must still
    // be accepted, giving 20 presets plus this one.
    headings += "Preset: Z\nCategory: C0\nZV Channel Strip preset 1\n";
    const FactoryList few(headings);
    ASSERT_EQ(few.Presets().size(), (size_t)presets::kMaxFactoryCategories + 1);
    EXPECT_STREQ(few.Presets()[19].name, "P19");
    EXPECT_STREQ(few.Presets().back().name, "Z");
    // Both sides are pointers, so this compares addresses, not letters: presets under one heading
    // have to share the same stored text.
    EXPECT_EQ(few.Presets().back().category, few.Presets().front().category);
}

// The embedded text cut anywhere: every whole record as in the full list, the cut one at most
// missing its last lines or holding a shortened last number.
TEST(FactoryList, EmbeddedTextCutShort) {
    const std::string text = EmbeddedFactoryText();
    const auto& full = FactoryPresets();
    // Steps through the text in strides of 211 bytes to land at many different places within
    // records without trying each byte. The first cut, at 0, gives an empty text.
    for (size_t cut = 0; cut <= text.size(); cut += 211) {
        // The shortened text is a temporary that is gone after this statement, while the names are
        // read through pointers below. The list therefore has to keep its own copy of what it
        // needs.
        const FactoryList part(text.substr(0, cut));
        const auto& got = part.Presets();
        // Fatal because full[k] is read for each k below.
        ASSERT_LE(got.size(), full.size()) << cut;
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(std::to_string(cut) + " " + full[k].name);
            EXPECT_STREQ(got[k].name, full[k].name);
            EXPECT_EQ(got[k].category == nullptr, full[k].category == nullptr);
            if (got[k].category && full[k].category) {
                EXPECT_STREQ(got[k].category, full[k].category);
            }
            const auto& o = got[k].overrides;
            const auto& want = full[k].overrides;
            // Records before the last one were complete when the text was cut, so their overrides
            // must be identical in index, value and order.
            if (k + 1 < got.size()) {
                EXPECT_EQ(o, want);
                continue;
            }
            // The cut can remove lines from the last record but never add any. The fatal check
            // also keeps want[j] within bounds.
            ASSERT_LE(o.size(), want.size());
            for (size_t j = 0; j < o.size(); ++j) {
                EXPECT_EQ(o[j].first, want[j].first);
                // The last value may have lost digits: "79.2" cut after its first digit reads as
                // 7. Its index still has to match, because a line whose name is cut is not read as
                // a setting.
                if (j + 1 < o.size()) {
                    EXPECT_EQ(o[j].second, want[j].second);
                }
            }
        }
    }
}

TEST(FactoryList, EmbeddedTextReadsTheSameUnderACommaLocale) {
    std::string read;
    {
        // Under such a locale the C number functions stop at the point, so "79.2" would be read as
        // 79. The list is built while the locale is active, so a reader that depended on it would
        // give other values.
        zvtest::CommaLocale comma(LC_ALL);
        // Without such a locale on the machine nothing would be tested, so the case is reported as
        // skipped and not as passed.
        if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
        const FactoryList list(EmbeddedFactoryText());
        read = DescribeFactory(list.Presets());
    }
    // The block above has ended, so the locale guard is gone before the reference is described.
    // Only the reading under test ran with the decimal comma.
    EXPECT_EQ(read, DescribeFactory(FactoryPresets()));
}
