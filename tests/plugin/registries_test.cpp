/*
 * Checks the registries that plug-in instances share: the variance slots, the session's list of
 * live instances with their serials, and the cached plug-in list, along with the defaults an
 * Instance falls back on. VarSlots tests use objects of their own, while Session and the plug-in
 * list outlive a single test, so those tests measure against the state they find or force a fresh
 * start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "plugin/Instance.h"
#include "plugin/Session.h"

using namespace chstrip;

TEST(VarSlots, TakeAndGiveBack) {
    VarSlots v;
    int a = v.Take(-1), b = v.Take(-1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Slots 0, 1 and 20 are in use after this, so the next request for 20 falls to 2. A wish
    // outside the range, like 99, counts as no wish and gets 3.
    EXPECT_EQ(v.Take(20), 20);  // a free wished slot is taken
    EXPECT_EQ(v.Take(20), 2);   // a taken one gives the lowest free slot
    EXPECT_EQ(v.Take(99), 3);
    v.Give(1);
    EXPECT_EQ(v.Count(1), 0);
    EXPECT_EQ(v.Take(-1), 1);  // given back, reused
    // Indices just outside both ends must be ignored, not used to reach into the counts.
    v.Give(-1);
    v.Give(48);
    v.Give(30);  // count 0 stays 0
    EXPECT_EQ(v.Count(30), 0);
    EXPECT_EQ(v.Replace(20, 20), 20);  // giving back first lets the same wish succeed
    EXPECT_EQ(v.Count(20), 1);
}

TEST(VarSlots, FortyNinthInstanceSharesLeastUsed) {
    VarSlots v;
    for (int i = 0; i < VarSlots::kSlots; ++i) EXPECT_EQ(v.Take(-1), i);
    // All slots are at count 1 here, so the wish for 5 cannot be met and the lowest of the least
    // used is shared. That puts slot 0 at 2, which is why the wish for 0 then yields 1.
    EXPECT_EQ(v.Take(5), 0);
    EXPECT_EQ(v.Count(0), 2);
    EXPECT_EQ(v.Take(0), 1);  // now slot 1 is among the least used
    v.Give(7);
    EXPECT_EQ(v.Take(-1), 7);
    EXPECT_EQ(&VarSlots::Get(), &VarSlots::Get());
}

namespace {

class FakeInstance : public Instance {
  public:
    std::map<std::string, std::string> values;
    int changed = 0;

    float Param(int) override { return 0; }
    void BeginEdit(int) override {}
    void SetParam(int, float) override {}
    void EndEdit(int) override {}
    // There is no strip to return a reference to, so a test that gets here by mistake stops at
    // once.
    Strip& GetStrip() override { std::abort(); }
    Options GetOptions() override { return {}; }
    void SetOptions(const Options&) override {}
    std::string InstValue(const char* key, const char* def) override {
        auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    void OpenPluginWindow(int) override {}
    void PluginsChanged() override { ++changed; }
    void SetInstValue(const char* key, const std::string& value) override { values[key] = value; }
    int MixSlot() override { return -1; }
    mix::StripMix& Mix() override { std::abort(); }
};

}  // namespace

// MixMode reads its number from the text InstValue returns: leading digits count, text without any
// gives 0, and a number too large for int ends at the int maximum. The range of valid modes is not
// applied here.
TEST(Instance, Defaults) {
    FakeInstance f;
    EXPECT_EQ(f.TrackName(), "");
    EXPECT_EQ(f.TrackColour(), 0u);
    EXPECT_EQ(f.MixMode(), 0);
    f.SetInstValue("ui.mix.mode", "7");
    EXPECT_EQ(f.MixMode(), 7);  // callers clamp
    f.SetInstValue("ui.mix.mode", "2x");
    EXPECT_EQ(f.MixMode(), 2);
    f.SetInstValue("ui.mix.mode", "junk");
    EXPECT_EQ(f.MixMode(), 0);
    f.SetInstValue("ui.mix.mode", "99999999999999");
    EXPECT_EQ(f.MixMode(), 2147483647);
}

TEST(Instance, PluginWindowTitle) {
    EXPECT_EQ(PluginWindowTitle("Reverb", ""), "Reverb");
    EXPECT_EQ(PluginWindowTitle("Reverb", "Vox"), "Reverb  (Vox)");
}

TEST(Session, RegisterOnceRemoveAll) {
    Session& s = Session::Get();
    FakeInstance a, b;
    // The session is one object for the whole program and may already hold entries, so positions
    // and sizes are taken relative to this count.
    size_t before = s.Snapshot().size();
    s.Register(&a);
    s.Register(&b);
    s.Register(&a);
    auto list = s.Snapshot();
    ASSERT_EQ(list.size(), before + 2);
    EXPECT_EQ(list[before], &a);
    EXPECT_EQ(list[before + 1], &b);
    {
        // Recursive: a holder of the mutex may still register.
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        s.Unregister(&a);
    }
    list = s.Snapshot();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list[before], &b);
    // The instances are locals and the session holds their addresses, so both must be removed
    // before the test returns.
    s.Unregister(&b);
    EXPECT_EQ(s.Snapshot().size(), before);
}

// A registration's serial stays with it and is never given again, so an instance created
// at a freed address is told apart from the one before it.
TEST(Session, SerialsAreNeverReused) {
    Session& s = Session::Get();
    FakeInstance a, b;
    // Serial 0 means not registered, so a real serial must never be 0.
    EXPECT_EQ(s.Serial(&a), 0u);
    s.Register(&a);
    s.Register(&b);
    const uint64_t first = s.Serial(&a);
    EXPECT_NE(first, 0u);
    EXPECT_NE(s.Serial(&b), first);
    s.Register(&a);  // already listed: keeps its serial
    EXPECT_EQ(s.Serial(&a), first);
    const uint64_t bSerial = s.Serial(&b);
    s.Unregister(&a);
    EXPECT_EQ(s.Serial(&a), 0u);
    EXPECT_EQ(s.Serial(&b), bSerial);  // the entries after it keep theirs
    s.Register(&a);
    EXPECT_GT(s.Serial(&a), first);
    EXPECT_NE(s.Serial(&a), bSerial);
    s.Unregister(&a);
    s.Unregister(&b);
}

TEST(PluginListCache, ScansOnceUntilAskedAgain) {
    int scans = 0;
    auto scan = [&] {
        ++scans;
        pc::PluginRef r;
        r.name = "Scan " + std::to_string(scans);
        return std::vector<pc::PluginRef>{r};
    };
    // The cache may have been filled earlier in the program, so the first call forces a scan to
    // get a known starting point.
    auto first = CachedPluginList(true, scan);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(CachedPluginList(false, scan)[0].name, first[0].name);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(CachedPluginList(true, scan)[0].name, "Scan 2");
    // With a filled cache and no rescan asked for, the scan function is not called, so an empty
    // one is accepted.
    EXPECT_EQ(CachedPluginList(false, nullptr)[0].name, "Scan 2");
}
