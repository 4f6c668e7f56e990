// The installed plug-in list: folder walks, bundle metadata, categories,
// the maker's own entries, order and duplicates.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/PluginFormats.h"
#include "host/Vst3Host.h"

#include "tests/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using zvtest::ScopedEnv;

struct TempDir : zvtest::TempDir {
    TempDir() : zvtest::TempDir("zv_list") {}
};

void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Lays out a Linux bundle whose binary carries the bundle's own stem, so "Comp One.vst3" gets
// "Comp One.so". With an empty moduleInfo no metadata file is written at all, which is a different
// case from an empty file.
void Bundle(const fs::path& p, const std::string& moduleInfo = {}) {
    const fs::path binaries = p / "Contents" / (std::string(pc::vst3::BundleArch()) + "-linux");
    Touch(binaries / (p.stem().string() + ".so"));
    if (!moduleInfo.empty()) {
        fs::create_directories(p / "Contents" / "Resources");
        std::ofstream(p / "Contents" / "Resources" / "moduleinfo.json") << moduleInfo;
    }
}

// Only subCategories goes in as raw JSON, so callers pass the items with their quotes, as in "Fx",
// "Dynamics". The two vendors are plain text placed between quotes here and must not contain
// characters that need escaping.
std::string ModuleInfo(const std::string& factoryVendor, const std::string& classVendor,
                       const std::string& subCategories) {
    return "{\n  \"Name\": \"X\",\n  \"Factory Info\": {\n    \"Vendor\": \"" + factoryVendor +
           "\",\n    \"URL\": \"\"\n  },\n  \"Classes\": [\n    {\n      \"CID\": \"00\",\n"
           "      \"Category\": \"Audio Module Class\",\n      \"Vendor\": \"" +
           classVendor + "\",\n      \"Sub Categories\": [" + subCategories + "]\n    }\n  ]\n}\n";
}

}  // namespace

TEST(PluginCategories, NamesInBrowserOrder) {
    const std::vector<std::string> expect = {"EQ",          "Dynamics",  "Reverb", "Delay",   "Modulation",
                                             "Distortion",  "Filter",    "Pitch",  "Spatial", "Analyzer",
                                             "Restoration", "Mastering", "Tools",  "Other"};
    EXPECT_EQ(pc::Categories(), expect);
    // Thirteen rules stand against fourteen category names. The loop then catches a rule whose
    // category is misspelt or missing from the browser's list.
    ASSERT_EQ(pc::detail::Rules().size(), 13u);
    for (const auto& rule : pc::detail::Rules()) {
        bool known = false;
        for (const auto& name : expect) known = known || name == rule.category;
        EXPECT_TRUE(known) << rule.category;
    }
}

TEST(PluginCategories, Rules) {
    // The sub-categories are tried before the name: "Fx|Reverb" with "Tape Delay" gives Reverb.
    // General words such as Fx, Stereo or Instrument decide nothing and let the name speak.
    // Matches may fall inside a word, so "Sampler" lands in Distortion through "amp", and
    // "Frequency Shifter" in EQ, whose letters sit inside "Frequency". These rows pin the order of
    // the rules as much as their words, so reordering them can change results.
    struct Case {
        const char* sub;
        const char* name;
        const char* expected;
    } cases[] = {
        {"Fx|EQ", "Something", "EQ"},
        {"Fx|Dynamics", "Something", "Dynamics"},
        {"Fx|Stereo|Mono", "Big Reverb", "Reverb"},
        {"Fx|Stereo|Mono", "Plain", "Other"},
        {"Fx|Pitch Shift", "", "Pitch"},
        {"Fx|Up-Downmix", "", "Spatial"},
        {"Fx|Surround", "", "Spatial"},
        {"Fx|Network", "", "Tools"},
        {"Fx|Generator", "", "Tools"},
        {"Fx|Equalizer", "", "EQ"},
        {"Fx|Analyzer", "", "Analyzer"},
        {"Instrument|Synth", "Nice Chorus", "Modulation"},
        {"Instrument|Sampler", "", "Distortion"},
        {" Fx , Delay ;", "Plain", "Delay"},
        {"Fx|Reverb", "Tape Delay", "Reverb"},
        {"FX|MULTIBAND DYNAMICS", "", "Dynamics"},
        {"Fx|Audio-Effect|Effect|Effects", "Gain", "Tools"},
        {"|;,", "Wah Wah", "Filter"},
        {"", "Stereo Tool", "Spatial"},
        {"", "Tape Delay", "Delay"},
        {"", "Frequency Shifter", "EQ"},
        {"", "Vintage Tuner", "Analyzer"},
        {"", "Auto Tune", "Pitch"},
        {"", "DeNoiser", "Restoration"},
        {"", "Mastering Suite", "Mastering"},
        {"", "Plain", "Other"},
        {"", "", "Other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::Categorize(c.sub, c.name), c.expected) << c.sub << " / " << c.name;
}

// The metadata read as JSON: values from their own places, escapes decoded.
TEST(PluginMetadata, ReadAsJson) {
    TempDir tmp;
    // The vendor comes from the factory block, or from the first audio-module class if the factory
    // gives none. Sub-categories come from that same class, joined with "|"; empty items and items
    // that are not text drop out, so ["Fx", "", 3, "Delay"] becomes "Fx|Delay". Text that ends
    // before its braces close yields nothing, even for values already complete.
    struct Case {
        const char* what;
        const char* moduleInfo;
        const char* vendor;
        const char* sub;
    } cases[] = {
        {"escapes decoded", R"({"Factory Info": {"Vendor": "A \"B\" \\ \u00e9"}})", "A \"B\" \\ \xc3\xa9",
         ""},
        {"a vendor nested elsewhere is not the factory's",
         R"({"X": {"Vendor": "Deep"}, "Factory Info": {"URL": "u"}, "Classes": []})", "", ""},
        {"the factory's vendor not a text", R"({"Factory Info": {"Vendor": 12}})", "", ""},
        {"the first audio-module class",
         R"({"Classes": [{"Category": "Component Controller Class", "Vendor": "Ctl", "Sub Categories": ["EQ"]},
                         {"Category": "Audio Module Class", "Vendor": "Fx Co", "Sub Categories": ["Fx", "", 3, "Delay"]},
                         {"Category": "Audio Module Class", "Vendor": "Later", "Sub Categories": ["Reverb"]}]})",
         "Fx Co", "Fx|Delay"},
        {"sub-categories not a list",
         R"({"Classes": [{"Category": "Audio Module Class", "Sub Categories": "Fx"}]})", "", ""},
        {"an item with escaped quotes stays one item",
         R"({"Classes": [{"Category": "Audio Module Class", "Sub Categories": ["Fx\"Odd", "EQ"]}]})", "",
         "Fx\"Odd|EQ"},
        {"comments", "// written by a tool\n{\"Factory Info\": {\"Vendor\": \"Noted\"} /* end */}", "Noted",
         ""},
        {"cut short", R"({"Factory Info": {"Vendor": "Cut")", "", ""},
        {"no object", R"(["Factory Info", "Vendor"])", "", ""},
        {"nested past any real file", R"({"Factory Info": {"Vendor": "Deep", "X": [[[[[[[[1]]]]]]]]}})",
         "Deep", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name per case keeps one case's metadata file from being read by the next.
        const fs::path bundle = tmp.path / ("J" + std::to_string(n++) + ".vst3");
        Bundle(bundle, c.moduleInfo);
        // The fields are format, path, id, name, vendor and category. Vendor starts empty, so
        // whatever it holds afterwards was put there by FillFileInfo.
        pc::PluginRef ref{0, bundle.string(), "", "J", "", ""};
        std::string sub;
        pc::FillFileInfo(ref, sub);
        EXPECT_EQ(ref.vendor, c.vendor);
        EXPECT_EQ(sub, c.sub);
    }
}

TEST(PluginMetadata, FillFileInfo) {
    TempDir tmp;
    // The first two rows fix the order of the vendors: "Acme" from the factory wins over "Other"
    // from the class, while an empty factory vendor gives way to "Class Co". Missing or unreadable
    // metadata leaves both results empty and is no error.
    struct Case {
        const char* what;
        std::string moduleInfo;
        const char* vendor;
        const char* sub;
    } cases[] = {
        {"factory vendor", ModuleInfo("Acme", "Other", R"("Fx", "Dynamics")"), "Acme", "Fx|Dynamics"},
        {"empty factory vendor", ModuleInfo("", "Class Co", R"("Fx")"), "Class Co", "Fx"},
        {"no factory block",
         R"({"Classes": [{"Category": "Audio Module Class", "Vendor": "Solo", "Sub Categories": ["Fx", "Reverb"]}]})",
         "Solo", "Fx|Reverb"},
        {"no audio class", R"({"Factory Info": {"Vendor": "Only"}})", "Only", ""},
        {"not json at all", "\"Factory Info\" \"Vendor\": \"Junk\"", "", ""},
        {"no metadata", "", "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bundle = tmp.path / ("B" + std::to_string(n++) + ".vst3");
        Bundle(bundle, c.moduleInfo);
        pc::PluginRef ref{0, bundle.string(), "", "B", "", ""};
        std::string sub;
        pc::FillFileInfo(ref, sub);
        EXPECT_EQ(ref.vendor, c.vendor);
        EXPECT_EQ(sub, c.sub);

        // Other formats are not read.
        pc::PluginRef clap{1, bundle.string(), "", "B", "", ""};
        std::string none;
        // The path is still the bundle just read above, so for the rows with metadata the empty
        // results come from format 1 alone.
        pc::FillFileInfo(clap, none);
        EXPECT_EQ(clap.vendor, "");
        EXPECT_EQ(none, "");
    }

    // A file past 4 MiB is cut there: a vendor behind the cut is not seen.
    const fs::path big = tmp.path / "Big.vst3";
    Bundle(big, std::string(4u << 20, ' ') + R"("Factory Info": {"Vendor": "Late"})");
    pc::PluginRef ref{0, big.string(), "", "Big", "", ""};
    std::string sub;
    pc::FillFileInfo(ref, sub);
    EXPECT_EQ(ref.vendor, "");
}

TEST(PluginMetadata, TidyZellvar) {
    // The prefix counts only as "ZV " in capitals with a space, hence "ZV-Router" stays as it is.
    // A vendor matches in any letter case and is rewritten to one spelling. The category moves
    // only from Other and only for certain names: Router and Polarity become Tools, Example stays
    // Other, and "Big Verb" keeps its Reverb.
    struct Case {
        pc::PluginRef in;
        const char* name;
        const char* vendor;
        const char* category;
    } cases[] = {
        {{1, "p", "", "ZV Example", "", "Other"}, "Example", "Zellvar Audio", "Other"},
        {{0, "p", "", "ZV Router", "", "Other"}, "Router", "Zellvar Audio", "Tools"},
        {{0, "p", "", "Polarity", "ZELLVAR AUDIO", "Other"}, "Polarity", "Zellvar Audio", "Tools"},
        {{0, "p", "", "Big Verb", "zellvar audio", "Reverb"}, "Big Verb", "Zellvar Audio", "Reverb"},
        {{0, "p", "", "ZV Level-Meter", "", "Analyzer"}, "Level-Meter", "Zellvar Audio", "Analyzer"},
        {{0, "p", "", "zv Router", "Acme", "Other"}, "zv Router", "Acme", "Other"},
        {{0, "p", "", "ZV-Router", "", "Other"}, "ZV-Router", "", "Other"},
    };
    // Taken by value because TidyZellvar edits the reference in place; the table itself stays as
    // written.
    for (auto c : cases) {
        pc::TidyZellvar(c.in);
        EXPECT_EQ(c.in.name, c.name);
        EXPECT_EQ(c.in.vendor, c.vendor);
        EXPECT_EQ(c.in.category, c.category) << c.name;
    }
}

TEST(PluginList, FixtureTree) {
    TempDir tmp;
    const fs::path home = tmp.path / "home";
    const fs::path vst3 = home / ".vst3";
    const fs::path c1 = tmp.path / "c1";
    const fs::path homeClap = home / ".clap";
    // Lies outside every searched folder, so what is in it can be listed only through a symbolic
    // link.
    const fs::path elsewhere = tmp.path / "elsewhere";

    // The metadata says Dynamics while the name says Reverb; the expected category is Dynamics.
    // The CLAP file of the same name has no metadata and is expected under Reverb.
    Bundle(vst3 / "Reverb Pro.vst3", ModuleInfo("Acme", "", R"("Fx", "Dynamics")"));
    Bundle(vst3 / "nested" / "deeper" / "Comp One.vst3");
    // Missing from the expected list on purpose: the program's own plug-in is left out.
    Bundle(vst3 / "ZV Channel Strip.vst3", ModuleInfo("Zellvar Audio", "", R"("Fx", "Tools")"));
    Bundle(vst3 / "Outer Filter.vst3");
    Bundle(vst3 / "Outer Filter.vst3" / "Contents" / "Inner.vst3");  // never searched
    Bundle(vst3 / "ZV Router.vst3");
    Bundle(vst3 / "Polarity.vst3", ModuleInfo("ZELLVAR AUDIO", "", R"("Fx")"));
    // A plain file with the right extension is listed just like a bundle, while the upper-case
    // extension in the next line is not recognised.
    Touch(vst3 / "Single File.vst3");
    Touch(vst3 / "Wrong Case.VST3");
    Bundle(elsewhere / "Linked Delay.vst3");
    fs::create_symlink(elsewhere, vst3 / "linked");      // followed for VST3
    // This link leads from inside the tree back to its top, and the next one from deeper up to
    // nested. The walk has to end, and Comp One has to appear once, under its direct path.
    fs::create_symlink(vst3, vst3 / "nested" / "loop");  // a cycle
    fs::create_symlink(vst3 / "nested", vst3 / "nested" / "deeper" / "up");

    Touch(c1 / "Tape Delay.clap");
    Touch(c1 / "Delay.clap");
    Touch(c1 / "Reverb Pro.clap");
    Touch(c1 / "Bar.clap" / "Inside.clap");  // a folder named .clap is the plug-in
    Touch(c1 / "Foo.CLAP");
    Touch(c1 / "sub" / "sub2" / "Deep.clap");
    // This file and "Channel Strip.clap" are both left out as the program's own, so that check
    // ignores letter case and does not need the prefix. With hyphens the name no longer matches,
    // and "ZV-Channel-Strip" is listed.
    Touch(c1 / "zv channel strip.clap");
    Touch(c1 / "Channel Strip.clap");
    Touch(c1 / "ZV-Channel-Strip.clap");
    Touch(c1 / "ZV Example.clap");
    Touch(elsewhere / "clapdir" / "Hidden.clap");
    fs::create_symlink(elsewhere / "clapdir", c1 / "lnk");  // not followed for CLAP
    // Differs from c1's "Delay.clap" in case and folder only. Both must survive, since duplicates
    // are judged by path and not by name.
    Touch(homeClap / "delay.clap");

    ScopedEnv h("HOME", home.string());
    // The double colon makes an empty entry in the middle, which must neither stop the search nor
    // hide the folder after it.
    ScopedEnv cp("CLAP_PATH", c1.string() + "::" + homeClap.string());

    std::vector<pc::PluginRef> mine;
    // System folders are searched as well, and what they hold depends on the machine, so only
    // paths below the test's own folder are kept.
    for (const auto& r : pc::ListInstalledPlugins())
        if (r.path.compare(0, tmp.path.string().size(), tmp.path.string()) == 0) mine.push_back(r);

    struct Expect {
        int format;
        std::string path, name, vendor, category;
    };
    // The order is part of the check: VST3 before CLAP, then by displayed name without regard to
    // case. "ZV Router" therefore sorts as Router, between Reverb Pro and Single File, and "delay"
    // stands next to "Delay" instead of after all the capitals. A linked plug-in keeps the path
    // through the link and not the target's path.
    const std::vector<Expect> expect = {
        {0, (vst3 / "nested/deeper/Comp One.vst3").string(), "Comp One", "", "Dynamics"},
        {0, (vst3 / "linked/Linked Delay.vst3").string(), "Linked Delay", "", "Delay"},
        {0, (vst3 / "Outer Filter.vst3").string(), "Outer Filter", "", "Filter"},
        {0, (vst3 / "Polarity.vst3").string(), "Polarity", "Zellvar Audio", "Tools"},
        {0, (vst3 / "Reverb Pro.vst3").string(), "Reverb Pro", "Acme", "Dynamics"},
        {0, (vst3 / "ZV Router.vst3").string(), "Router", "Zellvar Audio", "Tools"},
        {0, (vst3 / "Single File.vst3").string(), "Single File", "", "Other"},
        {1, (c1 / "Bar.clap").string(), "Bar", "", "Other"},
        {1, (c1 / "sub/sub2/Deep.clap").string(), "Deep", "", "Other"},
        {1, (c1 / "Delay.clap").string(), "Delay", "", "Delay"},
        {1, (homeClap / "delay.clap").string(), "delay", "", "Delay"},
        {1, (c1 / "ZV Example.clap").string(), "Example", "Zellvar Audio", "Distortion"},  // "amp" in example
        {1, (c1 / "Reverb Pro.clap").string(), "Reverb Pro", "", "Reverb"},
        {1, (c1 / "Tape Delay.clap").string(), "Tape Delay", "", "Delay"},
        {1, (c1 / "ZV-Channel-Strip.clap").string(), "ZV-Channel-Strip", "", "Tools"},
    };
    ASSERT_EQ(mine.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        SCOPED_TRACE(expect[i].path);
        EXPECT_EQ(mine[i].format, expect[i].format);
        EXPECT_EQ(mine[i].path, expect[i].path);
        // The fixture files hold a single "x" and are no loadable modules, so a listing that had
        // to open them for an id would lose them.
        EXPECT_EQ(mine[i].id, "");
        EXPECT_EQ(mine[i].name, expect[i].name);
        EXPECT_EQ(mine[i].vendor, expect[i].vendor);
        EXPECT_EQ(mine[i].category, expect[i].category);
    }
}

// Bundles in a home folder of the test's own whose metadata is no small regular file: the list
// comes back at once, each bundle listed without metadata, and a device is never read.
TEST(PluginList, MetadataThatIsNoRegularFileIsNoMetadata) {
    TempDir tmp;
    const fs::path home = tmp.path / "home", vst3 = home / ".vst3";
    const auto info = [](const fs::path& bundle) {
        return bundle / "Contents" / "Resources" / "moduleinfo.json";
    };
    const std::string good = ModuleInfo("Acme", "", R"("Fx", "Delay")");
    for (const char* name : {"Pipe", "Zero", "Folder", "Huge", "Good"}) {
        Bundle(vst3 / (std::string(name) + ".vst3"), good);
        // Bundle has created the Resources folder along with the file; removing just the file
        // frees its name for the pipe, link, folder or text put there below.
        fs::remove(info(vst3 / (std::string(name) + ".vst3")));
    }
    // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
    // The scan must look at the kind of file before it opens it in a blocking way.
    ASSERT_EQ(mkfifo(info(vst3 / "Pipe.vst3").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", info(vst3 / "Zero.vst3"));
    fs::create_directory(info(vst3 / "Folder.vst3"));
    // The complete JSON stands at the front and spaces take the file past 4 MiB. Parsing just the
    // beginning would still find Acme, so the empty vendor expected below shows that a file of
    // this size is passed over as a whole.
    std::ofstream(info(vst3 / "Huge.vst3"), std::ios::binary) << good << std::string((4u << 20) + 1, ' ');
    std::ofstream(info(vst3 / "Good.vst3"), std::ios::binary) << good;
    ScopedEnv h("HOME", home.string());
    ScopedEnv cp("CLAP_PATH", std::nullopt);

    // A scan that waits on the pipe fails the test instead of hanging it.
    alarm(60);
    std::vector<pc::PluginRef> mine;
    for (const auto& r : pc::ListInstalledPlugins())
        if (r.path.compare(0, vst3.string().size(), vst3.string()) == 0) mine.push_back(r);
    // Cancels the timer; left running, it would end the process in the middle of some later test.
    alarm(0);
    ASSERT_EQ(mine.size(), 5u);
    for (const auto& r : mine) {
        SCOPED_TRACE(r.name);
        // "Good" is the control: it shows that this scan does read metadata. The other names match
        // no category word, so they fall to Other once their metadata is ignored.
        EXPECT_EQ(r.vendor, r.name == "Good" ? "Acme" : "");
        EXPECT_EQ(r.category, r.name == "Good" ? "Delay" : "Other");
    }
}

TEST(PluginList, ClapFoldersAndDuplicates) {
    TempDir tmp;
    const fs::path a = tmp.path / "a", b = tmp.path / "b";
    Touch(a / "One.clap");
    Touch(b / "Two.clap");
    ScopedEnv h("HOME", std::nullopt);
    ScopedEnv cp("CLAP_PATH", a.string() + "::" + b.string() + ":" + a.string());

    const auto folders = pc::ClapSearchFolders();
    ASSERT_GE(folders.size(), 4u);
    // The entries of CLAP_PATH come first, in their own order, with the empty one and the repeated
    // one kept. With HOME unset no home folder is put in between, so the system folder follows at
    // index 4.
    EXPECT_EQ(folders[0], a.string());
    EXPECT_EQ(folders[1], "");
    EXPECT_EQ(folders[2], b.string());
    EXPECT_EQ(folders[3], a.string());
    EXPECT_EQ(folders[4], "/usr/lib/clap");

    // At this level folder a is walked twice and One.clap is returned twice; empty and nonexistent
    // folders add nothing. Removing duplicates is left to ListInstalledPlugins, checked next.
    const auto files =
        pc::ClapFilePaths({a.string(), "", b.string(), a.string(), (tmp.path / "none").string()});
    EXPECT_EQ(files, (std::vector<std::string>{(a / "One.clap").string(), (b / "Two.clap").string(),
                                               (a / "One.clap").string()}));

    // Sorted, the two copies of One meet and one of them goes.
    int ones = 0;
    for (const auto& r : pc::ListInstalledPlugins()) ones += r.path == (a / "One.clap").string();
    EXPECT_EQ(ones, 1);

    // Without HOME only the system folders remain for VST3.
    EXPECT_EQ(pc::Vst3SearchFolders().at(0), "/usr/lib64/vst3/");
}

TEST(PluginList, Vst3WalkSurvivesLinkFarms) {
    TempDir tmp;
    // Each level links twice to the next: without tracking visited folders the
    // walk would take 2^depth paths.
    const int levels = 24;
    // The level folders are siblings on disk; one leads to the next only through the links made
    // below.
    for (int i = 0; i < levels; ++i) fs::create_directories(tmp.path / ("l" + std::to_string(i)));
    Bundle(tmp.path / ("l" + std::to_string(levels - 1)) / "End.vst3");
    // Stops one short because the last level has no next. That leaves 23 steps with two choices
    // each, or 8,388,608 routes to the one bundle. The "root" links add cycles on top, leading
    // back to the folder that holds all levels.
    for (int i = 0; i + 1 < levels; ++i) {
        const fs::path next = tmp.path / ("l" + std::to_string(i + 1));
        fs::create_symlink(next, tmp.path / ("l" + std::to_string(i)) / "x");
        fs::create_symlink(next, tmp.path / ("l" + std::to_string(i)) / "y");
        fs::create_symlink(tmp.path, tmp.path / ("l" + std::to_string(i)) / "root");
    }
    const auto found = pc::Vst3ModulePaths({(tmp.path / "l0").string()});
    ASSERT_EQ(found.size(), 1u);
    // Only the file name is checked, because which of the many routes gets there first depends on
    // the order of the walk.
    EXPECT_NE(found[0].find("End.vst3"), std::string::npos);
}

TEST(PluginList, ListClassesOfUnknownFormats) {
    std::string error;
    // Format 2 is not opened: the reference itself comes back as the single class, after the name,
    // vendor and category have been tidied.
    const auto au = pc::ListClasses({2, "/x/ZV Spectrum.component", "id", "ZV Spectrum", "", ""}, error);
    ASSERT_EQ(au.size(), 1u);
    EXPECT_EQ(au[0].name, "Spectrum");
    EXPECT_EQ(au[0].vendor, "Zellvar Audio");
    EXPECT_EQ(au[0].category, "Analyzer");
    // Left out under the same rule as in the installed list, and without an error: error is shared
    // by all three calls and must still be empty at the end.
    EXPECT_TRUE(
        pc::ListClasses({2, "/x/Channel Strip.component", "", "Channel Strip", "", ""}, error).empty());
    EXPECT_TRUE(pc::ListClasses({7, "/x/y", "", "Y", "", ""}, error).empty());
    EXPECT_EQ(error, "");
}
