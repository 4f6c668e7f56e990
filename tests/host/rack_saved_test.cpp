// The rack's saved form "plug.rack": writing, reading back, and what a
// malformed or foreign record does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostedPlugin.h"
#include "host/PlugRack.h"
#include "host/PluginFormats.h"

#include "tests/TestEnv.h"
#include "tests/host/NullPlugin.h"

namespace fs = std::filesystem;

namespace {

using zvtest::ScopedEnv;

struct TempDir : zvtest::TempDir {
    TempDir() : zvtest::TempDir("zv_rack") {}
};

// A plug-in whose state the test controls: stateOut is what it reports, and stateIn records what
// it was given.
struct StatePlugin : zvtest::NullPlugin {
    bool stateOk = true;
    std::vector<uint8_t> stateOut;
    std::vector<uint8_t> stateIn;
    bool GetState(std::vector<uint8_t>& out) override {
        // Fills out even when it then reports failure, so a caller that ignores the return value
        // would take over these bytes.
        out = stateOut;
        return stateOk;
    }
    bool SetState(const std::vector<uint8_t>& in) override {
        stateIn = in;
        return true;
    }
};

// Two lower-case digits per byte, high half first: 0x5a becomes "5a". The case matters, since the
// reader stops at upper-case digits.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Least significant byte first, so 1 is written as 01 00 00 00.
void U32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Header() {
    std::vector<uint8_t> b = {'R', 'P', 'V', 'Z'};
    U32(b, 1);
    return b;
}

// The leading word 1 marks the slot as occupied; an empty slot is the single word 0 with nothing
// behind it. Then follow format, path, id, name, vendor, bypass and state, where strings and state
// carry their byte length in front. The tests compare whole texts, so a change to this order has
// to be made here and in the rack together.
void SlotRecord(std::vector<uint8_t>& b, int format, const std::string& path, const std::string& name,
                const std::vector<uint8_t>& state, uint32_t bypass = 0) {
    U32(b, 1);
    U32(b, uint32_t(format));
    pc::PlugRack::PutStr(b, path);
    pc::PlugRack::PutStr(b, "ID-" + name);
    pc::PlugRack::PutStr(b, name);
    pc::PlugRack::PutStr(b, "Vendor of " + name);
    U32(b, bypass);
    U32(b, uint32_t(state.size()));
    b.insert(b.end(), state.begin(), state.end());
}

// A rack whose loader counts calls and succeeds for every request.
struct CountingRack {
    pc::PlugRack rack;
    std::vector<std::string> loaded;
    std::vector<std::shared_ptr<StatePlugin>> made;
    CountingRack() {
        // The lambda keeps the address of this object, so a CountingRack must stay where it was
        // built and not be copied or moved.
        rack.loader = [this](const pc::PluginRef& ref, double, int, int) {
            loaded.push_back(ref.path);
            auto p = std::make_shared<StatePlugin>();
            p->info = ref;
            // The extra shared reference keeps each plug-in reachable for the test even after the
            // rack has replaced it.
            made.push_back(p);
            return pc::LoadResult{p, {}};
        };
    }
};

// Sixteen bytes: the four of the magic, version 1, and a zero word for each of the two slots.
const char* kEmptyRack = "5250565a010000000000000000000000";

}  // namespace

TEST(RackSaved, EmptyRackText) {
    pc::PlugRack rack;
    EXPECT_EQ(rack.Save(), kEmptyRack);
}

TEST(RackSaved, PutStrIsLengthThenBytes) {
    // The 9 already in the vector shows that PutStr appends and does not overwrite.
    std::vector<uint8_t> out = {9};
    pc::PlugRack::PutStr(out, "ab");
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 2, 0, 0, 0, 'a', 'b'}));
}

TEST(RackSaved, MissingPluginRoundTripsByteForByte) {
    TempDir tmp;
    ScopedEnv clap("CLAP_PATH", tmp.path.string());
    // Slot 0 inside the plug-in folders but missing here; slot 1 of an unknown format.
    std::vector<uint8_t> rec = Header();
    // The path has to lie inside CLAP_PATH to get "Plugin not found"; elsewhere the rack would
    // refuse it for its place. The state bytes include 0 and 255, so neither a text terminator nor
    // a sign may disturb them.
    SlotRecord(rec, 1, (tmp.path / "Gone.clap").string(), "Gone", {0, 1, 2, 255, 0x10}, 7);
    SlotRecord(rec, 2, "/Library/Audio/Plug-Ins/Components/Unit.component", "Unit", {});
    const std::string text = Hex(rec);

    pc::PlugRack rack;
    rack.loader = pc::LoadPlugin;
    rack.Restore(text);
    EXPECT_FALSE(rack.Info(0).loaded);
    EXPECT_EQ(rack.Info(0).error, "Plugin not found");
    EXPECT_TRUE(rack.Info(0).bypassed);  // any non-zero word counts as on
    EXPECT_EQ(rack.Info(1).error, "Format not supported on this system");

    // Bypass is written back as 1, the error is not stored.
    std::vector<uint8_t> expect = Header();
    SlotRecord(expect, 1, (tmp.path / "Gone.clap").string(), "Gone", {0, 1, 2, 255, 0x10}, 1);
    SlotRecord(expect, 2, "/Library/Audio/Plug-Ins/Components/Unit.component", "Unit", {});
    EXPECT_EQ(rack.Save(), Hex(expect));

    // Written without the odd bypass word, the text comes back unchanged.
    pc::PlugRack again;
    again.Restore(Hex(expect));
    EXPECT_EQ(again.Save(), Hex(expect));
}

TEST(RackSaved, LoadedPluginStateAndLastGoodState) {
    TempDir tmp;
    ScopedEnv clap("CLAP_PATH", tmp.path.string());
    const std::string path = (tmp.path / "Sub" / "Comp.clap").string();
    fs::create_directories(tmp.path / "Sub");
    std::ofstream(path) << "x";
    std::vector<uint8_t> rec = Header();
    SlotRecord(rec, 1, path, "Comp", {4, 5, 6});
    // Slot 1 is written as empty explicitly, because Save writes both slots and the texts are
    // compared in full.
    U32(rec, 0);

    CountingRack f;
    f.rack.Restore(Hex(rec));
    ASSERT_EQ(f.loaded, std::vector<std::string>{path});
    auto& p = *f.made.at(0);
    EXPECT_EQ(p.stateIn, (std::vector<uint8_t>{4, 5, 6}));

    // The plug-in reports its state: that is saved.
    p.stateOut = {9, 9};
    std::vector<uint8_t> expect = Header();
    SlotRecord(expect, 1, path, "Comp", {9, 9});
    U32(expect, 0);
    EXPECT_EQ(f.rack.Save(), Hex(expect));

    // It fails to report: the last good bytes stay rather than an empty state.
    p.stateOk = false;
    // With the buffer emptied as well, taking the failed call's output would show up as an empty
    // state instead of {9, 9}.
    p.stateOut.clear();
    EXPECT_EQ(f.rack.Save(), Hex(expect));

    // A fresh load that cannot report falls back to what it was given.
    f.rack.Load(1, {1, path, "", "Other", "", ""}, nullptr, false);
    const std::vector<uint8_t> given = {1, 2};
    f.rack.Load(0, {1, path, "", "Comp", "", ""}, &given, false);
    // back() is the instance the last Load made for slot 0. It is set to fail before the first
    // Save, so the bytes passed to Load are the only state the rack can fall back on.
    f.made.back()->stateOk = false;
    pc::PlugRack copy;
    copy.Restore(f.rack.Save());
    EXPECT_EQ(copy.slots[0].state, given);
}

TEST(RackSaved, MalformedTextsClear) {
    TempDir tmp;
    ScopedEnv clap("CLAP_PATH", tmp.path.string());
    const std::string path = (tmp.path / "A.clap").string();
    std::ofstream(path) << "x";

    std::vector<uint8_t> good = Header();
    SlotRecord(good, 1, path, "Alpha", {1});
    SlotRecord(good, 1, path, "Beta", {2});
    const std::string goodText = Hex(good);

    // The length is read at byte 16 and its string would start at byte 20, with 8 bytes left. A
    // bounds check that adds in 32 bits would wrap: 20 + 0xFFFFFFFF gives 19, which looks in
    // range. Comparing the length with the bytes that remain avoids this.
    std::vector<uint8_t> hugeName = Header();
    U32(hugeName, 1);
    U32(hugeName, 1);
    U32(hugeName, 0xFFFFFFFFu);  // path length far past the end
    hugeName.resize(hugeName.size() + 8, 'x');

    std::vector<uint8_t> hugeState = Header();
    SlotRecord(hugeState, 1, path, "Alpha", {});
    // The state is empty, so the last four bytes are its length; they are cut off and replaced by
    // the huge one.
    hugeState.resize(hugeState.size() - 4);
    U32(hugeState, 0xFFFFFFFFu);

    // Counts header, occupied word, format, path length, path, id length, the eight bytes of
    // "ID-Alpha", name length and three of the name's five bytes. It is in bytes, so the cut in
    // the hex text is at twice this value.
    const size_t nameEnd = 8 + 4 + 4 + 4 + path.size() + 4 + 8 + 4 + 3;  // through "Alp"
    std::string upper = goodText;
    // Starts behind the magic and version, which take 16 digits, so the header stays valid and it
    // is the record that breaks off.
    for (size_t i = 20; i < upper.size(); ++i)
        if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = char(upper[i] - 'a' + 'A');

    // Slots are taken one after the other: damage in slot 1 leaves a complete slot 0 in place,
    // while damage in slot 0 leaves nothing for slot 1 to be read from. Whatever follows the
    // second slot is ignored.
    struct Case {
        const char* what;
        std::string text;
        bool slot0, slot1;  // occupied afterwards
    } cases[] = {
        {"empty", "", false, false},
        {"shorter than the magic", "525056", false, false},
        {"wrong magic", "5250565b0100000000000000", false, false},
        {"magic without version", "5250565a0100", false, false},
        {"header only", "5250565a01000000", false, false},
        {"not hex", "zz", false, false},
        {"upper-case digits end the data", upper, false, false},
        {"slot 0 truncated in its name", goodText.substr(0, nameEnd * 2), false, false},
        {"huge string length", Hex(hugeName), false, false},
        {"huge state length", Hex(hugeState), false, false},
        {"slot 1 truncated", goodText.substr(0, goodText.size() - 2), true, false},
        {"trailing odd digit ignored", goodText + "7", true, true},
        {"trailing junk ignored", goodText + "00ff", true, true},
        {"slot 0 empty, slot 1 full", Hex([&] {
             auto b = Header();
             U32(b, 0);
             SlotRecord(b, 1, path, "Beta", {2});
             return b;
         }()),
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingRack f;
        // Fills both slots first; on a fresh rack a text that failed to clear anything would go
        // unnoticed.
        f.rack.Restore(goodText);
        ASSERT_TRUE(f.rack.Info(0).loaded);
        ASSERT_TRUE(f.rack.Info(1).loaded);
        f.rack.Restore(c.text);
        EXPECT_EQ(f.rack.Occupied(0), c.slot0);
        EXPECT_EQ(f.rack.Occupied(1), c.slot1);
        if (c.slot1) {
            EXPECT_EQ(f.rack.Info(1).name, "Beta");
        }
        if (!c.slot0 && !c.slot1) {
            EXPECT_EQ(f.rack.Save(), kEmptyRack);
        }
        // Each loaded test plug-in counts 64 frames, so this catches a slot that was emptied while
        // its share stayed in the total.
        EXPECT_EQ(f.rack.totalLatency.load(), (c.slot0 ? 64 : 0) + (c.slot1 ? 64 : 0));
    }
}

// Restoring loads only what the list offers: a path the folder walk finds as written, or one
// that resolves to the same file as such a path, also when the folders hold symbolic links.
// Everything else keeps its record and saves back unchanged.
TEST(RackSaved, OnlyListedPluginsLoadFromASavedRack) {
    TempDir tmp;
    const fs::path plugins = tmp.path / "plugins";  // CLAP_PATH
    const fs::path home = tmp.path / "home";
    const fs::path outside = tmp.path / "outside";
    for (const fs::path& d : {plugins / "vendor", home / ".vst3", home / ".clap", outside / "Bundle.vst3",
                              outside / "lib" / "Farm.vst3"})
        fs::create_directories(d);
    for (const fs::path& f : {outside / "Evil.clap", outside / "Linked.clap",
                              plugins / "vendor" / "Good.clap", plugins / "ZV Channel Strip.clap"})
        std::ofstream(f) << "x";
    fs::create_symlink(outside / "Linked.clap", home / ".clap" / "Linked.clap");
    fs::create_symlink(outside / "Bundle.vst3", home / ".vst3" / "Bundle.vst3");
    fs::create_symlink(outside / "lib", home / ".vst3" / "lib");  // the VST3 walk follows folder links
    fs::create_symlink(outside, plugins / "escape");              // the CLAP walk does not
    // The link sits directly in a searched folder, but its name does not end in .clap, so the walk
    // does not list it and its target gains nothing from it.
    fs::create_symlink(outside / "Evil.clap", plugins / "Evil.so");
    fs::create_symlink(outside / "Evil.clap", outside / "ToEvil.clap");
    ScopedEnv clap("CLAP_PATH", plugins.string());
    ScopedEnv homeEnv("HOME", home.string());

    const std::string notIn = "Plugin is not in a plug-in folder", notFound = "Plugin not found";
    // The expected error sorts the rows into three groups. Empty means the path, or the file it
    // resolves to, is in the list. The "not in a plug-in folder" text also covers files that
    // exist, such as /bin/sh. "Not found" is kept for a path that would fit a searched folder but
    // has nothing there, like New.clap.
    struct Case {
        const char* what;
        int format;
        std::string path;
        std::string error;  // empty: loads
    } cases[] = {
        {"inside", 1, (plugins / "vendor" / "Good.clap").string(), ""},
        {"linked .clap", 1, (home / ".clap" / "Linked.clap").string(), ""},
        {"linked bundle", 0, (home / ".vst3" / "Bundle.vst3").string(), ""},
        {"bundle in a linked folder", 0, (home / ".vst3" / "lib" / "Farm.vst3").string(), ""},
        {"target of a listed link", 1, (outside / "Linked.clap").string(), ""},
        {"another way to a listed file", 1, (plugins / "vendor" / ".." / "vendor" / "Good.clap").string(),
         ""},
        {"listed for the other format only", 0, (plugins / "vendor" / "Good.clap").string(), notIn},
        {"outside", 1, (outside / "Evil.clap").string(), notIn},
        {"link out of the folders, not listed", 1, (plugins / "escape" / "Evil.clap").string(), notIn},
        {"link in the folder under a name not listed", 1, (plugins / "Evil.so").string(), notIn},
        {"link outside to a file not listed", 1, (outside / "ToEvil.clap").string(), notIn},
        {"dot-dot out of the folder", 1,
         (plugins / "vendor" / ".." / ".." / "outside" / "Evil.clap").string(), notIn},
        {"the program's own plug-in", 1, (plugins / "ZV Channel Strip.clap").string(), notIn},
        {"the folder itself", 1, plugins.string(), notIn},
        {"system program", 0, "/bin/sh", notIn},
        {"relative", 1, "plugins/vendor/Good.clap", notIn},
        {"empty path", 0, "", notIn},
        {"not installed here", 1, (plugins / "New.clap").string(), notFound},
        {"bundle not installed here", 0, (home / ".vst3" / "X.vst3").string(), notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rec = Header();
        SlotRecord(rec, c.format, c.path, "P", {3, 1, 4});
        U32(rec, 0);
        CountingRack f;
        f.rack.Restore(Hex(rec));
        const bool loads = c.error.empty();
        // The loader must get the path as it was saved, even with ".." in it, and for a refused
        // record it must not be called at all.
        EXPECT_EQ(f.loaded, loads ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        EXPECT_EQ(f.rack.Info(0).loaded, loads);
        EXPECT_EQ(f.rack.Info(0).error, c.error);
        if (!loads) {
            EXPECT_EQ(f.rack.Info(0).path, c.path);
            // The refused record keeps its state {3, 1, 4} too, so saving the rack here does not
            // lose settings that another system can still use.
            EXPECT_EQ(f.rack.Save(), Hex(rec));
        }
    }

    // Loading from the browser is the user's own choice and is not restricted.
    CountingRack f;
    // The same file was refused in the "outside" row above. Load returns the error text, so an
    // empty string means success.
    EXPECT_EQ(f.rack.Load(0, {1, (outside / "Evil.clap").string(), "", "Evil", "", ""}, nullptr, false), "");
}
