/*
 * Checks the text a strip's state is saved as and how it travels between host and plug-in.
 * SavedState turns options, learn data, free key-value pairs and the rack into lines under a "cs "
 * header, and Load clamps whatever it reads back. GetStripState and SetStripState wrap this with
 * the strip hand-off, the rack callbacks and the slot registry, for which FakePlugin supplies the
 * parts. The remaining tests hold numbers to a decimal point under any host locale and cover a
 * record staged for one thread.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "common/TextNumbers.h"
#include "plugin/SavedState.h"
#include "plugin/Session.h"
#include "tests/CommaLocale.h"

using namespace chstrip;

namespace {

// Save writes these lines in this order even when nothing was changed; mk.hist stays as a bare key
// while no bin holds a weight.
const char* const kDefaultText =
    "cs 1\n"
    "mk.mode 0\n"
    "mk.learn 2\n"
    "ag.time 4\n"
    "var.on 1\n"
    "var.pct 4\n"
    "var.slot -1\n"
    "mk.window 1\n"
    "mk.response 3\n"
    "mk.range 24\n"
    "mk.hist\n"
    "mk.dyn 1\n";

// Adds the header, so cases list only the lines they are about. A failed load is reported but does
// not stop the calling test.
SavedState Loaded(const std::string& body) {
    SavedState s;
    EXPECT_TRUE(s.Load("cs 1\n" + body));
    return s;
}

// Compares the bytes, which is stricter than ==: 0 and -0 would count as different.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(SavedState, DefaultTextIsTwelveLines) {
    SavedState s;
    EXPECT_EQ(s.Save(), kDefaultText);
    // The rack line appears only when there is a rack text, so the default text stays at twelve
    // lines.
    s.rackText = "0a1b";
    EXPECT_EQ(s.Save(), std::string(kDefaultText) + "plug.rack 0a1b\n");
}

TEST(SavedState, WritesFieldsValuesAndBins) {
    SavedState s;
    // 0.1f has no exact binary form. Nine significant digits, 0.100000001, are enough to get the
    // same float back from the text.
    s.options.mkLearn = 0.1f;
    s.options.varSlot = 7;
    s.learn.hist[0] = 0.25;
    s.learn.hist[208] = 3;
    s.learn.hist[5] = -1;  // not above 0: not written
    s.learn.dyn = 0.5;
    // Stored in the opposite order to the expected text: values are written sorted by key, after
    // the fixed lines.
    s.values["ui.zoom"] = "1.25";
    s.values["ab.cur"] = "2";
    std::string t = s.Save();
    EXPECT_NE(t.find("\nmk.learn 0.100000001\n"), std::string::npos);
    EXPECT_NE(t.find("\nvar.slot 7\n"), std::string::npos);
    EXPECT_NE(t.find("\nmk.hist 0:0.25 208:3\nmk.dyn 0.5\nab.cur 2\nui.zoom 1.25\n"), std::string::npos);
}

TEST(SavedState, RoundTripIsExact) {
    SavedState s;
    s.options.mkMode = 1;
    s.options.mkLearn = 0.7f;
    s.options.agTime = 29.999998f;
    s.options.varOn = false;
    s.options.varPct = 3.14159274f;
    s.options.varSlot = 47;
    s.options.mkWindow = 2;
    s.options.mkResponse = 0.123456791f;
    s.options.mkRange = 1e-7f + 1.0f;
    s.learn.hist[3] = 1.0 / 3.0;
    s.learn.hist[100] = 12345.678901234;
    s.learn.dyn = 0.7f;
    s.values["ui.view"] = "graph";
    s.values["ui.empty"] = "";
    // Only the one space after the key is a separator, so leading, double and trailing spaces must
    // survive.
    s.values["ui.spaced"] = " two  words ";
    s.rackText = "00ff";
    std::string t1 = s.Save();
    SavedState r;
    ASSERT_TRUE(r.Load(t1));
    EXPECT_TRUE(SameBits(r.options.mkLearn, s.options.mkLearn));
    EXPECT_TRUE(SameBits(r.options.agTime, s.options.agTime));
    EXPECT_TRUE(SameBits(r.options.varPct, s.options.varPct));
    EXPECT_TRUE(SameBits(r.options.mkResponse, s.options.mkResponse));
    EXPECT_TRUE(SameBits(r.options.mkRange, s.options.mkRange));
    EXPECT_EQ(r.options.mkMode, 1);
    EXPECT_FALSE(r.options.varOn);
    EXPECT_EQ(r.options.varSlot, 47);
    EXPECT_EQ(r.options.mkWindow, 2);
    // The field is a double but is read at float precision, so a value that started as a float
    // comes back exactly.
    EXPECT_EQ(r.learn.dyn, (double)0.7f);
    EXPECT_EQ(r.values, s.values);
    EXPECT_EQ(r.rackText, "00ff");
    // The total has no line of its own in the text; Load has to rebuild it from the bins.
    EXPECT_DOUBLE_EQ(r.learn.total, r.learn.hist[3] + r.learn.hist[100]);
    // Saving again must give the same text, which also covers the bins, whose values are not
    // compared with the source directly.
    EXPECT_EQ(r.Save(), t1);
}

TEST(SavedState, ClampsAndDefaults) {
    // Text that is no number reads as 0 and then takes the lower limit, so "abc" gives 0.5. NaN
    // gives the default instead, because no clamp could place it, while infinity stops at the
    // upper limit. 1e300 is beyond float and ends at 30 the same way.
    struct Case {
        const char* line;
        float Options::*field;
        float want;
    } floats[] = {
        {"mk.learn 100", &Options::mkLearn, 10.0f},  {"mk.learn abc", &Options::mkLearn, 0.5f},
        {"mk.learn nan", &Options::mkLearn, 2.0f},   {"mk.learn inf", &Options::mkLearn, 10.0f},
        {"mk.learn   3.5", &Options::mkLearn, 3.5f}, {"ag.time 0", &Options::agTime, 1.0f},
        {"ag.time 1e300", &Options::agTime, 30.0f},  {"var.pct -nan", &Options::varPct, 4.0f},
        {"var.pct 9", &Options::varPct, 8.0f},       {"mk.response 0", &Options::mkResponse, 0.1f},
        {"mk.range -3", &Options::mkRange, 0.0f},    {"mk.range 0x10", &Options::mkRange, 16.0f},
    };
    for (const Case& c : floats)
        EXPECT_EQ(Loaded(std::string(c.line) + "\n").options.*c.field, c.want) << c.line;

    // Each integer field has its own conversion: the slot is rounded (2.5 gives 3), the window is
    // cut (2.9 gives 2), and the mode is 1 from 0.5 upwards. Here infinity gives the default,
    // unlike for the floats, whereas a finite 1e30 is clamped to 47.
    struct IntCase {
        const char* line;
        int32_t Options::*field;
        int want;
    } ints[] = {
        {"var.slot 60", &Options::varSlot, 47},   {"var.slot -5", &Options::varSlot, -1},
        {"var.slot 2.5", &Options::varSlot, 3},   {"var.slot -0.4", &Options::varSlot, 0},
        {"var.slot nan", &Options::varSlot, -1},  {"var.slot inf", &Options::varSlot, -1},
        {"var.slot 1e30", &Options::varSlot, 47}, {"mk.window 2.9", &Options::mkWindow, 2},
        {"mk.window -7", &Options::mkWindow, 0},  {"mk.window inf", &Options::mkWindow, 1},
        {"mk.window 1.9", &Options::mkWindow, 1}, {"mk.mode 0.5", &Options::mkMode, 1},
        {"mk.mode 0.4", &Options::mkMode, 0},     {"mk.mode nan", &Options::mkMode, 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(Loaded(std::string(c.line) + "\n").options.*c.field, c.want) << c.line;

    // The switch needs more than 0.5, unlike mk.mode, where 0.5 itself is enough.
    EXPECT_FALSE(Loaded("var.on 0.5\n").options.varOn);
    EXPECT_TRUE(Loaded("var.on 0.6\n").options.varOn);
    // The limits 0.3 and 1.2 are float constants widened to double, hence the casts; a plain 1.2
    // would not compare equal.
    EXPECT_EQ(Loaded("mk.dyn 5\n").learn.dyn, (double)1.2f);
    EXPECT_EQ(Loaded("mk.dyn inf\n").learn.dyn, 1.0);
    EXPECT_EQ(Loaded("mk.dyn nan\n").learn.dyn, 1.0);
    EXPECT_EQ(Loaded("mk.dyn 0\n").learn.dyn, (double)0.3f);
    // A later line wins; the last line needs no line feed.
    EXPECT_EQ(Loaded("mk.learn 3\nmk.learn 4").options.mkLearn, 4.0f);
}

TEST(SavedState, HistogramTokens) {
    // Only the two tokens for bin 3 count, 1.5 + 2 = 3.5. The others fail on a bin past the last
    // one (208), a bin that is not a plain number, a missing colon, or a weight that is not finite
    // and above 0; 1e-400 is too small for a double and reads as 0.
    SavedState s = Loaded("mk.hist 3:1.5 3:2 209:4 x:1 5:-2 7 -1:3 2x:1 6:nan 8:inf 9:1e-400\n");
    EXPECT_EQ(s.learn.hist[3], 3.5);
    EXPECT_EQ(s.learn.total, 3.5);
    for (int i = 0; i < kLearnBins; ++i)
        if (i != 3) {
            EXPECT_EQ(s.learn.hist[i], 0.0) << i;
        }
    // Lines accumulate, and a weight that would overflow is no measurement.
    s = Loaded("mk.hist 1:1\nmk.hist 1:2 2:1e308\nmk.hist 2:1e308\n");
    EXPECT_EQ(s.learn.hist[1], 3.0);
    // Bin 2 gets 1e308 twice. Their sum, 2e308, is above the largest double, about 1.8e308, so the
    // second one must be dropped to keep the total finite.
    EXPECT_TRUE(std::isfinite(s.learn.total));
    // The first five characters are the header line, which Loaded puts back.
    EXPECT_EQ(s.Save(), Loaded(s.Save().substr(5)).Save());
}

// The editor's values, the settings slots with their copy buffer and the preset's name come back
// with a project; keys under other prefixes do not.
TEST(SavedState, ReadsEditorSlotAndPresetValuesBack) {
    SavedState s;
    s.values["ui.view"] = "1";
    s.values["ab.cur"] = "2";
    s.values["ab.1"] = "0 1.5 -20";
    s.values["ab.clip"] = "3 4";
    s.values["preset.name"] = "Warm Vox  take.";
    s.values["preset.user"] = "1";
    s.rackText = "aa";
    SavedState r;
    // A key counts as a value only with its full prefix, dot included, so "abc" and "presets" are
    // dropped. A known prefix without a value, "ui.bare", is kept with an empty one.
    ASSERT_TRUE(r.Load(s.Save() + "unknown.key 5\nnospace\n\nui.bare\nabc 1\npresets 2\n"));
    auto want = s.values;
    want["ui.bare"] = "";
    EXPECT_EQ(r.values, want);
    EXPECT_EQ(r.rackText, "aa");

    // A text an older build wrote, without slot lines, loads as before.
    SavedState old;
    ASSERT_TRUE(
        old.Load("cs 1\nmk.mode 0\nmk.learn 2\nag.time 4\nvar.on 1\nvar.pct 4\nvar.slot -1\n"
                 "mk.window 1\nmk.response 3\nmk.range 24\nmk.hist\nmk.dyn 1\nui.zoom 1.25\n"));
    EXPECT_EQ(old.values, (decltype(old.values){{"ui.zoom", "1.25"}}));
}

TEST(SavedState, FirstLineMustBeAState) {
    SavedState s;
    s.options.mkLearn = 7.0f;
    s.values["ui.x"] = "1";
    // The header is checked before anything is reset, so a refused text leaves the previous
    // options and values in place. The space after "cs" is part of the header, and nothing may
    // stand before it.
    for (const char* bad :
         {"", "cs", "cs1\nmk.learn 3\n", "CS 1\n", "\ncs 1\n", " cs 1\n", "xx 1\nmk.mode 1"}) {
        EXPECT_FALSE(s.Load(bad)) << bad;
        EXPECT_EQ(s.options.mkLearn, 7.0f);
        EXPECT_EQ(s.values.size(), 1u);
    }
    EXPECT_TRUE(s.Load("cs 99\r\nmk.learn 3\r\n"));  // the number after "cs " is not examined
    EXPECT_EQ(s.options.mkLearn, 3.0f);
    EXPECT_TRUE(s.values.empty());
    // A header alone is a complete state: each field not named in the text returns to its default.
    EXPECT_TRUE(s.Load("cs "));
    EXPECT_EQ(s.Save(), kDefaultText);
}

TEST(SavedState, KeysAndValuesTheFormatCannotCarry) {
    SavedState s;
    // Each line break character becomes one space, so "\r\n" leaves two.
    EXPECT_TRUE(StoreValue(s, "ui.name", "a\nb\r\nc"));
    EXPECT_EQ(s.values["ui.name"], "a b  c");
    EXPECT_FALSE(StoreValue(s, "", "1"));
    EXPECT_FALSE(StoreValue(s, "ui.a b", "1"));
    // A line feed inside a key would start a new line in the saved text, and its rest would be
    // read back as the mk.mode field.
    EXPECT_FALSE(StoreValue(s, "ui.a\nmk.mode", "1"));
    EXPECT_FALSE(StoreValue(s, "ui.tab", "x\ty"));
    // The length is given because a plain literal would end at the zero byte and hide it from the
    // check.
    EXPECT_FALSE(StoreValue(s, "ui.nul", std::string("x\0y", 3)));
    EXPECT_FALSE(StoreValue(s, nullptr, "1"));
    EXPECT_EQ(s.values.size(), 1u);
    EXPECT_EQ(LookUpValue(s, "ui.name", "d"), "a b  c");
    EXPECT_EQ(LookUpValue(s, "ui.none", "d"), "d");

    // Entries put straight into the map are written only when the text can carry them.
    s.values.clear();
    // Save has to filter as well, since the map can be filled without StoreValue. Keys that are
    // empty or hold a space are left out, and so are plug.rack and mk.mode, which belong to fixed
    // lines and would override them on loading.
    s.values[""] = "1";
    s.values["ui.a b"] = "2";
    s.values["plug.rack"] = "ff";
    s.values["mk.mode"] = "1";
    s.values["ui.multi"] = "x\ny";
    EXPECT_EQ(s.Save(), std::string(kDefaultText) + "ui.multi x y\n");
}

TEST(SavedState, IndependentOfHostLocale) {
    zvtest::CommaLocale comma(LC_ALL);
    if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
    SavedState s;
    s.options.mkResponse = 0.1f;
    s.options.mkLearn = 2.5f;
    std::string t = s.Save();
    EXPECT_NE(t.find("mk.response 0.100000001\n"), std::string::npos);
    EXPECT_NE(t.find("mk.learn 2.5\n"), std::string::npos);
    SavedState r;
    // The saved text already holds an empty mk.hist line; histogram lines add up, so the appended
    // one still counts.
    ASSERT_TRUE(r.Load(t + "mk.hist 4:0.5\n"));
    EXPECT_EQ(r.options.mkResponse, 0.1f);
    EXPECT_EQ(r.options.mkLearn, 2.5f);
    EXPECT_EQ(r.learn.hist[4], 0.5);
    EXPECT_EQ(text::Fixed(0.5, 2), "0.50");
}

// The one formatter and reader every text of the plug-in goes through, under a comma locale.
TEST(TextNumbers, FormatAndReadWithAPointUnderACommaLocale) {
    zvtest::CommaLocale comma(LC_ALL);
    if (!comma.active) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(text::Printf("%.2f kHz", 2.5), "2.50 kHz");
    // Both numbers are exact ties in binary and go to the even digit: -0.25 gives -0.2 and 12.5
    // gives 12.
    EXPECT_EQ(text::Printf("%+.1f dB / %.0f %%", -0.25, 12.5), "-0.2 dB / 12 %");
    const std::string longText = text::Printf("%0200.3f", 1.5);  // past the small buffer
    EXPECT_EQ(longText.size(), 200u);
    EXPECT_EQ(longText.substr(195), "1.500");
    char small[6];
    EXPECT_EQ(text::PrintTo(small, sizeof small, "%.3f", 12.5), 6);  // the whole length, cut to fit
    EXPECT_STREQ(small, "12.50");

    // used counts the characters consumed, leading space included, so " -2.5dB" gives 5. A comma
    // ends the number even though the locale would accept it, and text without a number leaves end
    // at the start.
    struct Read {
        const char* text;
        double value;
        size_t used;
    } reads[] = {{"0.9", 0.9, 3}, {" -2.5dB", -2.5, 5}, {"1,5", 1.0, 1}, {"x", 0.0, 0}, {"1e3", 1000.0, 3}};
    for (const Read& r : reads) {
        const char* end = nullptr;
        EXPECT_EQ(text::ToDouble(r.text, &end), r.value) << r.text;
        EXPECT_EQ((size_t)(end - r.text), r.used) << r.text;
        EXPECT_EQ(text::ToFloat(r.text), (float)r.value) << r.text;
    }
}

namespace {

// The plug-in side of getState/setState with a rack and a strip hand-off of its own.
struct FakePlugin {
    std::mutex stateMutex;
    SavedState saved;
    int32_t varSlot = -1;
    std::atomic<int32_t> optionsVersion{0};
    LearnData learnOut, learnIn;
    std::atomic<bool> learnInPending{false}, learnOutBusy{false};
    std::string rack = "rack0";
    // Counts calls, so a test can tell a rack that was never restored from one restored to the
    // same text.
    int restores = 0;
    VarSlots slots;

    // The result points into this object and its callbacks capture it, so it must not outlive the
    // FakePlugin. Tests ask for a new one per call, while the state itself stays here.
    StateAccess Access() {
        StateAccess a;
        a.stateMutex = &stateMutex;
        a.saved = &saved;
        a.varSlot = &varSlot;
        a.optionsVersion = &optionsVersion;
        a.learn = {&learnOut, &learnIn, &learnInPending, &learnOutBusy};
        a.rackSave = [this] { return rack; };
        a.rackRestore = [this](const std::string& t) {
            ++restores;
            rack = t;
        };
        a.slots = &slots;
        return a;
    }
};

}  // namespace

TEST(StripState, GetStateWritesHandOffAndRack) {
    FakePlugin p;
    EXPECT_EQ(GetStripState(p.Access(), "other"), "");
    EXPECT_EQ(GetStripState(p.Access(), nullptr), "");
    // The histogram is written from the strip's hand-off, learnOut, and not from the copy inside
    // saved.
    p.learnOut.hist[10] = 2;
    p.saved.learn.hist[11] = 5;  // only a carrier: not what is written
    p.saved.values["ab.cur"] = "1";
    std::string t = GetStripState(p.Access(), "strip");
    EXPECT_NE(t.find("\nmk.hist 10:2\n"), std::string::npos);
    EXPECT_NE(t.find("\nab.cur 1\nplug.rack rack0\n"), std::string::npos);
    // The busy flag must be down again after the read, or the hand-off would stay blocked.
    EXPECT_FALSE(p.learnOutBusy.load());
}

TEST(StripState, SetStateReplacesAndHandsIn) {
    FakePlugin p;
    // Holds slot 0 first, so that loading slot 9 has to give one back and take another; the two
    // counts below show both halves.
    p.varSlot = p.slots.Take(-1);
    p.saved.values["ab.cur"] = "2";
    std::string text = "cs 1\nmk.learn 5\nvar.slot 9\nmk.hist 20:4\nmk.dyn 0.8\nui.view 1\n";
    EXPECT_TRUE(SetStripState(p.Access(), "strip", text.c_str()));
    EXPECT_EQ(p.restores, 1);
    EXPECT_EQ(p.rack, "");  // no plug.rack line: the rack is cleared
    EXPECT_EQ(p.saved.options.mkLearn, 5.0f);
    // Loading replaces the values and does not merge them: ab.cur is gone.
    EXPECT_EQ(p.saved.values.size(), 1u);
    EXPECT_EQ(p.saved.values.count("ui.view"), 1u);
    EXPECT_EQ(p.varSlot, 9);
    EXPECT_EQ(p.saved.options.varSlot, 9);
    EXPECT_EQ(p.slots.Count(0), 0);
    EXPECT_EQ(p.slots.Count(9), 1);
    EXPECT_EQ(p.optionsVersion.load(), 1);
    EXPECT_TRUE(p.learnInPending.load());
    EXPECT_EQ(p.learnIn.hist[20], 4.0);
    EXPECT_EQ(p.learnIn.total, 4.0);
    // Before the audio side installs it, a state written now carries the handed-in data.
    std::string t = GetStripState(p.Access(), "strip");
    EXPECT_NE(t.find("\nmk.hist 20:4\nmk.dyn 0.800000012\n"), std::string::npos);
    EXPECT_NE(t.find("\nvar.slot 9\n"), std::string::npos);
}

TEST(StripState, RejectedTextsChangeNothing) {
    FakePlugin p;
    p.saved.values["ui.keep"] = "1";
    for (const char* bad : {"hello", "", "cs1"}) EXPECT_FALSE(SetStripState(p.Access(), "strip", bad));
    EXPECT_FALSE(SetStripState(p.Access(), "strip", nullptr));
    EXPECT_FALSE(SetStripState(p.Access(), "other", "cs 1\n"));
    // The restore count, rack, options version and pending flag together show that a refusal comes
    // before the first side effect.
    EXPECT_EQ(p.restores, 0);
    EXPECT_EQ(p.rack, "rack0");
    EXPECT_EQ(p.saved.values.size(), 1u);
    EXPECT_EQ(p.optionsVersion.load(), 0);
    EXPECT_FALSE(p.learnInPending.load());
}

// A format layer that has read a state itself stages its record; the framework then passes only
// the staged text, which takes the record once, on that thread.
TEST(StripState, StagedRecordIsTakenOnceOnItsThread) {
    FakePlugin p;
    EXPECT_FALSE(SetStripState(p.Access(), "strip", chstrip::kStagedStrip));  // nothing staged
    SavedState record;
    ASSERT_TRUE(record.Load("cs 1\nmk.learn 5\nui.view 2\nplug.rack abc\n"));
    {
        const chstrip::StagedStrip staged(record);
        // Starts as true so that the false checked below can only come from the call. The join
        // makes it readable here and ends the other thread's attempt before this thread takes the
        // record.
        bool elsewhere = true;
        std::thread([&] { elsewhere = SetStripState(p.Access(), "strip", chstrip::kStagedStrip); }).join();
        EXPECT_FALSE(elsewhere);
        EXPECT_TRUE(SetStripState(p.Access(), "strip", chstrip::kStagedStrip));
        EXPECT_FALSE(SetStripState(p.Access(), "strip", chstrip::kStagedStrip));
    }
    // Five calls used the staged text, and only one of them reached the rack.
    EXPECT_EQ(p.restores, 1);
    EXPECT_EQ(p.rack, "abc");
    EXPECT_EQ(p.saved.options.mkLearn, 5.0f);
    EXPECT_EQ(p.saved.values.at("ui.view"), "2");
    EXPECT_FALSE(SetStripState(p.Access(), "strip", chstrip::kStagedStrip));
}
