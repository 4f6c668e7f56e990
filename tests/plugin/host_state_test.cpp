// The framework's state blob as a host hands it back: read whole, checked, and turned into the
// bounded blob the framework applies.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "plugin/HostState.h"
#include "plugin/SavedState.h"

namespace {

using chstrip::HostState;
using chstrip::ParseHostState;
namespace p = chstrip::p;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A blob in the framework's layout: the state section (when given), the parameter section
// (when given), the end byte and the NUL the framework writes after it.
std::string Blob(const Pairs* states, const Pairs* params) {
    std::string out;
    auto put = [&](const std::string& s) {
        out += s;
        out += '\0';
    };
    if (states) {
        put("__dpf_state_begin__");
        for (const auto& kv : *states) put(kv.first), put(kv.second);
        put("__dpf_state_end__");
    }
    if (params) {
        put("__dpf_parameters_begin__");
        for (const auto& kv : *params) put(kv.first), put(kv.second);
        put("__dpf_parameters_end__");
    }
    out += '\xfe';
    out += '\0';
    return out;
}

struct Pieces {
    std::string data;
    size_t pos = 0;
    int reads = 0;
    bool fail = false;
    static int64_t Read(void* self, void* to, int64_t size) {
        auto* p = static_cast<Pieces*>(self);
        ++p->reads;
        if (p->fail) return -1;
        // A few bytes at a time, as a host's stream may give them.
        const size_t n = std::min<size_t>({(size_t)size, p->data.size() - p->pos, 1000});
        std::memcpy(to, p->data.data() + p->pos, n);
        p->pos += n;
        return (int64_t)n;
    }
};

// The verdict of a whole read, which a check of the stream gives as well.
bool Parse(const std::string& blob, HostState& out) {
    Pieces stream{blob};
    const bool checked = chstrip::CheckHostStream(Pieces::Read, &stream);
    const bool read = ParseHostState(blob.data(), blob.size(), out);
    EXPECT_EQ(checked, read);
    return read;
}

// NUL-ended texts, then the end byte.
std::string Tokens(std::initializer_list<const char*> tokens) {
    std::string out;
    for (const char* t : tokens) {
        out += t;
        out += '\0';
    }
    return out + '\xfe';
}

TEST(BoundValue, RangeStepsAndNonNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int index;
        double value;
        float wants;
    } cases[] = {
        {p::Fader, 100.0, 10.0f},       {p::Fader, -1e30, -60.0f},    {p::Fader, -7.25, -7.25f},
        {p::HpfFreq, 0.0, 20.0f},       {p::HpfOn, 3.0, 1.0f},        {p::HpfOn, -1.0, 0.0f},
        {p::HpfOn, 0.5, 0.0f},          {p::HpfOn, 0.51, 1.0f},       {p::ChainOrder, 2.5, 3.0f},
        {p::ChainOrder, 2.49, 2.0f},    {p::ChainOrder, 99.0, 23.0f}, {p::FilterSlope, -0.6, 0.0f},
        {p::SideHpfOn, 7.0, 1.0f},      {p::CompRatio, 1e300, 20.0f}, {p::CompRatio, 0.1, 1.0f},
        {p::Fader, (double)nan, -3.0f}, {p::Fader, HUGE_VAL, -3.0f},  {p::HpfOn, -HUGE_VAL, -3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        EXPECT_EQ(chstrip::BoundValue(c.index, c.value, -3.0f), c.wants);
    }
}

TEST(HostState, ReadsTheFrameworksLayoutAndBoundsEveryValue) {
    const Pairs states = {{"other", "x"}, {"strip", "cs 1\nmk.mode 1\nui.view 2\n"}};
    const Pairs params = {{"p51", "100"},  {"p2", "3"},     {"p56", "2.6"}, {"p9", "nan"}, {"p8", "abc"},
                          {"p3", "-inf"},  {"p5", "1e30"},  {"p051", "-5"}, {"p233", "1"}, {"x", "1"},
                          {"p0", " -1.5"}, {"p52", "12dB"}, {"p52", "-30"}};
    HostState s;
    ASSERT_TRUE(Parse(Blob(&states, &params), s));
    EXPECT_TRUE(s.hasStrip);
    EXPECT_EQ(s.strip.options.mkMode, 1);
    EXPECT_EQ(s.strip.values.at("ui.view"), "2");
    EXPECT_TRUE(s.hasParams);
    const struct {
        int index;
        float wants;
    } given[] = {{p::Fader, 10.0f},      {p::HpfOn, 1.0f},      {p::ChainOrder, 3.0f},
                 {p::LpfFreq, 20000.0f}, {p::InputTrim, -1.5f}, {p::Pan, -30.0f}};
    int count = 0;
    for (bool g : s.given) count += g ? 1 : 0;
    EXPECT_EQ(count, 6);
    for (const auto& g : given) {
        EXPECT_TRUE(s.given[(size_t)g.index]) << g.index;
        EXPECT_EQ(s.params[(size_t)g.index], g.wants) << g.index;
    }

    // What the framework gets reads back to the same values, a stepped one as an integer.
    const std::string blob = chstrip::FrameworkBlob(s);
    EXPECT_NE(blob.find(std::string("strip") + '\0' + chstrip::kStagedStrip + '\0'), std::string::npos);
    EXPECT_NE(blob.find(std::string("p56\0"
                                    "3\0",
                                    6)),
              std::string::npos);
    s.hasStrip = false;
    HostState again;
    ASSERT_TRUE(Parse(chstrip::FrameworkBlob(s), again));
    EXPECT_EQ(again.given, s.given);
    EXPECT_EQ(again.params, s.params);
}

// Every layout the framework and the plug-in ever write is taken; anything else is refused whole.
TEST(HostState, RefusesWhatIsNoWholeState) {
    const Pairs strip = {{"strip", "cs 1\n"}};
    const Pairs params = {{"p51", "-6"}};
    const std::string good = Blob(&strip, &params);
    const std::string taken[] = {
        good,
        Blob(&strip, nullptr),
        Blob(nullptr, &params),
        Tokens({"__dpf_program__", "0", "__dpf_state_begin__", "__dpf_state_end__"}),
        Tokens({"__dpf_state_begin__", "__dpf_state_end__", "__dpf_state_begin__", "strip", "cs 1\n",
                "__dpf_state_end__", "__dpf_parameters_begin__", "__dpf_parameters_end__"}),
        good + "whatever follows",
        good.substr(0, good.size() - 1),  // without the NUL after the end byte
    };
    for (const std::string& t : taken) {
        HostState s;
        EXPECT_TRUE(Parse(t, s)) << t.size();
    }

    const Pairs notAState = {{"strip", "hello"}};
    const Pairs emptyStrip = {{"strip", ""}};
    std::vector<std::string> refused = {
        "",
        Tokens({}),
        std::string(1024, 'x'),
        Blob(&notAState, &params),
        Blob(&emptyStrip, nullptr),
        Tokens({"p51", "3"}),                                                   // a pair outside a section
        Tokens({"__dpf_parameters_begin__", "p51", "3"}),                       // a section not ended
        Tokens({"__dpf_parameters_begin__", "p51", "__dpf_parameters_end__"}),  // the end taken as a value
        Tokens({"__dpf_parameters_begin__", "__dpf_parameters_end__", "__dpf_state_begin__",
                "__dpf_state_end__"}),
        Tokens({"__dpf_state_end__"}),
        Tokens({"__dpf_state_begin__", "__dpf_state_end__", "__dpf_program__", "0"}),
        Tokens({"__dpf_program__", "0"}),                                      // no section
        Tokens({"__dpf_state_begin__", "__dpf_state_end__"}).insert(38, "x"),  // a text not ended
    };
    // Every cut before the end byte.
    for (size_t n = 0; n < good.find('\xfe'); ++n) refused.push_back(good.substr(0, n));
    for (const std::string& t : refused) {
        HostState s;
        s.hasParams = true;
        s.params[0] = 5.0f;
        EXPECT_FALSE(Parse(t, s)) << t.size();
        EXPECT_TRUE(s.hasParams);  // untouched
        EXPECT_EQ(s.params[0], 5.0f);
    }
}

TEST(HostState, ReadsAStreamToItsEndByteWithinTheBound) {
    const Pairs params = {{"p51", "-6"}};
    const std::string good = Blob(nullptr, &params);
    chstrip::HostBytes out;
    auto read = [&out] { return std::string(out.data() != nullptr ? out.data() : "", out.size()); };

    Pieces whole{good + std::string(100000, 'z')};
    ASSERT_TRUE(chstrip::ReadHostStream(Pieces::Read, &whole, out));
    // Reading stops in the piece that holds the end byte.
    EXPECT_EQ(read().compare(0, good.size(), good), 0);
    EXPECT_LE(out.size(), 1000u);
    EXPECT_EQ(whole.reads, 1);

    Pieces cut{good.substr(0, 20)};
    EXPECT_TRUE(chstrip::ReadHostStream(Pieces::Read, &cut, out));  // the stream's end: the parser decides
    EXPECT_EQ(read(), good.substr(0, 20));

    Pieces failing{good};
    failing.fail = true;
    EXPECT_FALSE(chstrip::ReadHostStream(Pieces::Read, &failing, out));
    EXPECT_EQ(out.size(), 0u);

    Pieces longer{std::string(5001, 'a') + good};
    EXPECT_FALSE(chstrip::ReadHostStream(Pieces::Read, &longer, out, 5000));
    EXPECT_EQ(out.size(), 0u);
    Pieces justSo{std::string(5000 - good.size(), 'a') + good};
    EXPECT_TRUE(chstrip::ReadHostStream(Pieces::Read, &justSo, out, 5000));
}

// A state keeps at most so many per-instance values; the first ones read stay.
TEST(HostState, StripKeepsBoundedValues) {
    std::string text = "cs 1\nui.view 3\n";
    for (size_t k = 0; k < chstrip::kMaxValueEntries + 500; ++k)
        text += "ui.junk" + std::to_string(k) + " 1\n";
    chstrip::SavedState s;
    ASSERT_TRUE(s.Load(text));
    EXPECT_EQ(s.values.size(), chstrip::kMaxValueEntries);
    EXPECT_EQ(s.values.at("ui.view"), "3");

    const std::string big(chstrip::kMaxValueBytes / 3, 'v');
    ASSERT_TRUE(s.Load("cs 1\nui.a " + big + "\nui.b " + big + "\nui.c " + big + "\nui.d 1\nui.a 2\n"));
    EXPECT_EQ(s.values.size(), 3u);  // ui.c would pass the bound
    EXPECT_EQ(s.values.at("ui.a"), "2");
    EXPECT_EQ(s.values.count("ui.c"), 0u);
    EXPECT_EQ(s.values.at("ui.d"), "1");

    // Values the editor or the mix exchange store later are bounded alike.
    chstrip::SavedState full;
    for (size_t k = 0; k < chstrip::kMaxValueEntries; ++k) full.values["ui.k" + std::to_string(k)] = "1";
    EXPECT_FALSE(chstrip::StoreValue(full, "ui.new", "1"));
    EXPECT_TRUE(chstrip::StoreValue(full, "ui.k7", "2"));
    EXPECT_EQ(full.values.at("ui.k7"), "2");
}

}  // namespace
