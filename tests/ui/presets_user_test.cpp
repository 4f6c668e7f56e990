// User preset files: folder, names, listing, save, load and delete against a temporary home.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Params.h"
#include "tests/TestEnv.h"
#include "ui/menus/PresetText.h"
#include "ui/menus/UserPresets.h"

using namespace chstrip;
using namespace chstrip::presets;
namespace fs = std::filesystem;

namespace {

const char* kSub = "/Documents/Zellvar Audio/ZV Channel Strip/Presets";

// A temporary home folder for one test, with HOME pointing at it.
struct Home {
    // Members are set up in this order: env and folder both read dir.path, so dir has to come
    // first. They are torn down in reverse, which ends the HOME override before dir goes away.
    zvtest::TempDir dir{"zv_presets"};
    zvtest::ScopedEnv env{"HOME", dir.path.string()};
    std::string folder = dir.path.string() + kSub;
};

// Creates the parent folders first, so a test can place a file before any save has made the preset
// folder. The stream is a temporary: it is flushed and closed when the statement ends, so the file
// is complete for the call that follows.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A full preset that differs from the defaults in one value. Tests use the ratio as a mark:
// reading it back after a load tells which file was opened.
std::string PresetWithRatio(float ratio) {
    ParamArray a = DefaultParams();
    a[p::CompRatio] = ratio;
    return ToText(a);
}

}  // namespace

TEST(UserPresets, FolderFollowsHome) {
    {
        zvtest::ScopedEnv env("HOME", std::string("/home/some one"));
        EXPECT_EQ(Folder(), std::string("/home/some one") + kSub);
        EXPECT_EQ(FolderUrl(Folder()),
                  "file:///home/some%20one/Documents/Zellvar%20Audio/ZV%20Channel%20Strip/Presets");
    }
    // Backslashes turn into slashes and the drive colon stays unescaped. With no leading slash in
    // the path, only the two slashes of the prefix remain.
    EXPECT_EQ(FolderUrl("C:\\a b\\c"), "file://C:/a%20b/c");
    {
        // Unset and empty HOME both have to give an empty folder; appending kSub to nothing would
        // name a folder at the root of the file system.
        zvtest::ScopedEnv env("HOME", std::nullopt);
        EXPECT_EQ(Folder(), "");
    }
    {
        zvtest::ScopedEnv env("HOME", std::string(""));
        EXPECT_EQ(Folder(), "");
    }
}

TEST(UserPresets, CleanNameRules) {
    const std::string seventy(70, 'a');
    // 64 bytes: 59 letters, a blank as byte 60, then "tail". The cut to 60 bytes therefore ends on
    // the blank.
    const std::string blankAt60 = std::string(60, 'b').replace(59, 1, " ") + "tail";
    // Forbidden characters and control bytes below 0x20 are dropped, not replaced. Blanks go from
    // the front, blanks and dots from the end, so a name of dots alone becomes empty while .hidden
    // keeps its dot. 0x7f and the UTF-8 bytes of the accented letter pass through.
    const std::pair<std::string, std::string> cases[] = {
        {"My/Preset?", "MyPreset"},
        {"a\\b:c*d?e\"f<g>h|i", "abcdefghi"},
        {"  Lead Vocal . .", "Lead Vocal"},
        {" . . ", ""},
        {"...", ""},
        {".hidden", ".hidden"},
        {std::string("Tab\there\x01\x1f"), "Tabhere"},
        {"Caf\xc3\xa9 \x7f+-", "Caf\xc3\xa9 \x7f+-"},
        {"..", ""},
        {seventy, std::string(60, 'a')},
        {blankAt60, std::string(59, 'b') + " "},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanName(c.first), c.second) << c.first;
    // Trimming comes before the cut, so one pass can leave a trailing blank and only a second pass
    // removes it: cleaning a cleaned name may change it again.
    EXPECT_EQ(CleanName(CleanName(blankAt60)), std::string(59, 'b'));
}

TEST(UserPresets, SaveWritesThePresetTextAndReplacesByName) {
    Home home;
    ParamArray v = DefaultParams();
    v[p::CompThreshold] = -12.5f;
    EXPECT_EQ(SaveUserPreset(home.folder, "Lead Vocal", v), "Lead Vocal");  // creates the folder
    const fs::path file = fs::path(home.folder) / "Lead Vocal.zvpreset";
    EXPECT_EQ(Read(file), ToText(v));
    EXPECT_EQ(UserPresets(home.folder), std::vector<std::string>{"Lead Vocal"});

    v[p::CompThreshold] = -20.0f;
    EXPECT_EQ(SaveUserPreset(home.folder, "Lead Vocal", v), "Lead Vocal");
    EXPECT_EQ(Read(file), ToText(v));
    EXPECT_EQ(UserPresets(home.folder).size(), 1u);

    // Names are cleaned; the remembered name keeps a blank the 60-byte cut left, the file does not.
    EXPECT_EQ(SaveUserPreset(home.folder, "My/Preset?", v), "MyPreset");
    EXPECT_TRUE(fs::is_regular_file(fs::path(home.folder) / "MyPreset.zvpreset"));
    const std::string longName = std::string(59, 'x') + " yz";
    EXPECT_EQ(SaveUserPreset(home.folder, longName, v), std::string(59, 'x') + " ");
    EXPECT_TRUE(fs::is_regular_file(fs::path(home.folder) / (std::string(59, 'x') + ".zvpreset")));

    // Nothing to save under, or no way to write: nothing written, "" back.
    EXPECT_EQ(SaveUserPreset(home.folder, " . . ", v), "");
    fs::create_directory(fs::path(home.folder) / "Taken.zvpreset");
    EXPECT_EQ(SaveUserPreset(home.folder, "Taken", v), "");
    EXPECT_EQ(SaveUserPreset("", "Lead Vocal", v), "");
    // Lead Vocal, MyPreset and the 59-letter name; the folder Taken.zvpreset does not count.
    EXPECT_EQ(UserPresets(home.folder).size(), 3u);
}

// The disk fills up while a preset is written: the old preset stays whole and loads as it was,
// a new name leaves no file in the list, nothing half-written is left behind.
TEST(UserPresets, SaveOnAFullDiskLeavesTheFolderAsItWas) {
    Home home;
    ParamArray a = DefaultParams();
    a[p::CompRatio] = 4.0f;
    ASSERT_EQ(SaveUserPreset(home.folder, "Keep", a), "Keep");
    const fs::path keep = fs::path(home.folder) / "Keep.zvpreset";
    ParamArray b = a;
    b[p::CompRatio] = 8.0f;
    // The limit below only bites if the text is longer than 4096 bytes; a shorter text would save
    // normally and the test would prove nothing.
    ASSERT_GT(ToText(b).size(), 4096u);
    {
        // Holds for this block only: the first save of Keep has to come before it and the last one
        // after it.
        zvtest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        std::string error;
        EXPECT_EQ(SaveUserPreset(home.folder, "Keep", b, &error), "");
        EXPECT_NE(error, "");
        error.clear();
        EXPECT_EQ(SaveUserPreset(home.folder, "Fresh", b, &error), "");
        EXPECT_NE(error, "");
        error.clear();
        EXPECT_EQ(SaveUserPreset(home.folder, " . ", b, &error), "");  // no name: no failure
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(Read(keep), ToText(a));
    std::vector<std::string> files;
    // Reads the folder directly rather than through UserPresets, whose filter would hide a
    // leftover file with another ending.
    for (const auto& e : fs::directory_iterator(home.folder)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Keep.zvpreset"});
    ParamArray loaded{};
    ASSERT_TRUE(LoadUserPreset(home.folder, "Keep", DefaultParams(), &loaded));
    EXPECT_EQ(loaded[p::CompRatio], 4.0f);
    // With room again the same save goes through.
    EXPECT_EQ(SaveUserPreset(home.folder, "Keep", b), "Keep");
    EXPECT_EQ(Read(keep), ToText(b));
}

TEST(UserPresets, ListingFiltersAndSorts) {
    Home home;
    const fs::path dir = home.folder;
    const std::string text = PresetWithRatio(3.0f);
    for (const char* n : {"beta", "Alpha", "alpha2", "Gamma", "two.dots", ".hidden"})
        Write(dir / (std::string(n) + ".zvpreset"), text);
    Write(dir / "Upper.ZVPRESET", text);
    Write(dir / ".zvpreset", text);
    Write(dir / "notes.txt", text);
    Write(dir / "sub" / "Nested.zvpreset", text);
    fs::create_directory(dir / "Folder.zvpreset");
    Write(home.dir.path / "Elsewhere.zvpreset", text);
    fs::create_symlink(home.dir.path / "Elsewhere.zvpreset", dir / "Linked.zvpreset");
    fs::create_symlink(dir / "missing", dir / "Dangling.zvpreset");
    // A pipe and a link to a device are no presets: never listed, never opened.
    ASSERT_EQ(mkfifo((dir / "Pipe.zvpreset").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "Zero.zvpreset");
    // Opening a pipe waits for a writer and /dev/zero never ends. If a load tried either, the
    // alarm would end the process after 60 seconds instead of letting the test hang; alarm(0)
    // below cancels it.
    alarm(60);
    ParamArray untouched = DefaultParams();
    EXPECT_FALSE(LoadUserPreset(home.folder, "Pipe", DefaultParams(), &untouched));
    EXPECT_FALSE(LoadUserPreset(home.folder, "Zero", DefaultParams(), &untouched));
    alarm(0);

    // The order ignores case: a plain byte comparison would put Gamma ahead of alpha2 and beta.
    EXPECT_EQ(UserPresets(home.folder), (std::vector<std::string>{".hidden", "Alpha", "alpha2", "beta",
                                                                  "Gamma", "Linked", "two.dots"}));
    // A listed link loads through to its target.
    ParamArray out = DefaultParams();
    ASSERT_TRUE(LoadUserPreset(home.folder, "Linked", DefaultParams(), &out));
    EXPECT_EQ(out[p::CompRatio], 3.0f);

    EXPECT_TRUE(UserPresets("").empty());
    EXPECT_TRUE(UserPresets((dir / "nothing here").string()).empty());
    EXPECT_TRUE(UserPresets((dir / "notes.txt").string()).empty());
}

TEST(UserPresets, LoadOpensTheListedEntry) {
    Home home;
    const fs::path dir = home.folder;
    // Made outside the program: a name the cleaning would change, next to the name it would give.
    Write(dir / "Kick?.zvpreset", PresetWithRatio(7.0f));
    // The decoy: a load that cleaned "Kick?" first would open this file and return 2 instead of 7.
    Write(dir / "Kick.zvpreset", PresetWithRatio(2.0f));
    ASSERT_EQ(UserPresets(home.folder), (std::vector<std::string>{"Kick", "Kick?"}));

    ParamArray cur = DefaultParams();
    cur[p::Mute] = 1.0f;
    ParamArray out = DefaultParams();
    ASSERT_TRUE(LoadUserPreset(home.folder, "Kick?", cur, &out));
    EXPECT_EQ(out[p::CompRatio], 7.0f);
    EXPECT_EQ(out[p::Mute], 1.0f);  // session parameters come from the current strip
    ASSERT_TRUE(LoadUserPreset(home.folder, "Kick", cur, &out));
    EXPECT_EQ(out[p::CompRatio], 2.0f);
}

TEST(UserPresets, LoadFailuresLeaveTheArray) {
    Home home;
    const fs::path dir = home.folder;
    Write(dir / "NoHeader.zvpreset", "Comp Ratio = 9\n");
    Write(home.dir.path / "Outside.zvpreset", PresetWithRatio(9.0f));
    std::string big = PresetWithRatio(9.0f);
    // One byte over 1 MiB, 1048577 in all, padded with newlines so that the size is the reason for
    // refusal; justFits stops at exactly 1048576 and has to load.
    big.resize((1u << 20) + 1, '\n');
    Write(dir / "Huge.zvpreset", big);
    std::string justFits = PresetWithRatio(9.0f);
    justFits.resize(1u << 20, '\n');
    Write(dir / "Fits.zvpreset", justFits);

    ParamArray out = DefaultParams();
    // A mark no file here holds: the files that carry a ratio say 9, so a 5 after each failed load
    // shows out was not written. It is not reset between names.
    out[p::CompRatio] = 5.0f;
    for (const char* name : {"NoHeader", "Missing", "../Outside", "../../Outside", "", "Huge"}) {
        std::string error;
        EXPECT_FALSE(LoadUserPreset(home.folder, name, DefaultParams(), &out, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(out[p::CompRatio], 5.0f) << name;
        if (std::string(name) == "Huge") {
            EXPECT_NE(error.find("1 MiB"), std::string::npos) << error;
        }
    }
    EXPECT_TRUE(LoadUserPreset(home.folder, "Fits", DefaultParams(), &out));
    EXPECT_EQ(out[p::CompRatio], 9.0f);
}

TEST(UserPresets, DeleteRemovesOnlyTheListedEntry) {
    Home home;
    const fs::path dir = home.folder;
    Write(dir / "Kick?.zvpreset", PresetWithRatio(7.0f));
    Write(dir / "Kick.zvpreset", PresetWithRatio(2.0f));
    Write(home.dir.path / "Outside.zvpreset", PresetWithRatio(9.0f));
    Write(home.dir.path / "Target.zvpreset", PresetWithRatio(9.0f));
    fs::create_symlink(home.dir.path / "Target.zvpreset", dir / "Link.zvpreset");

    EXPECT_EQ(DeleteUserPreset(home.folder, "Kick?"), DeleteResult::kRemoved);
    EXPECT_TRUE(fs::exists(dir / "Kick.zvpreset"));
    EXPECT_FALSE(fs::exists(dir / "Kick?.zvpreset"));
    EXPECT_EQ(DeleteUserPreset(home.folder, "Kick?"), DeleteResult::kNotListed);  // nothing else goes instead
    EXPECT_TRUE(fs::exists(dir / "Kick.zvpreset"));

    // A name from a saved state never reaches outside the folder.
    EXPECT_EQ(DeleteUserPreset(home.folder, "../Outside"), DeleteResult::kNotListed);
    EXPECT_TRUE(fs::exists(home.dir.path / "Outside.zvpreset"));

    EXPECT_EQ(DeleteUserPreset(home.folder, "Link"), DeleteResult::kRemoved);
    // is_symlink looks at the link itself, while exists would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(dir / "Link.zvpreset"));
    EXPECT_TRUE(fs::exists(home.dir.path / "Target.zvpreset"));
    EXPECT_EQ(UserPresets(home.folder), std::vector<std::string>{"Kick"});
}

TEST(UserPresets, UnsetHomeDoesNothing) {
    // An empty folder joined with a file name is a relative path. Running inside an empty folder
    // makes any such stray write visible to the is_empty check at the end.
    zvtest::TempDir cwd{"zv_presets_cwd"};
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path);
    {
        zvtest::ScopedEnv env("HOME", std::nullopt);
        const std::string folder = Folder();
        EXPECT_EQ(folder, "");
        EXPECT_FALSE(MakeFolder(folder));
        EXPECT_EQ(SaveUserPreset(folder, "Lead Vocal", DefaultParams()), "");
        EXPECT_TRUE(UserPresets(folder).empty());
        ParamArray out = DefaultParams();
        EXPECT_FALSE(LoadUserPreset(folder, "Lead Vocal", DefaultParams(), &out));
        EXPECT_EQ(DeleteUserPreset(folder, "Lead Vocal"), DeleteResult::kNotListed);
    }
    EXPECT_TRUE(fs::is_empty(cwd.path));  // nothing written relative to the working folder
    // Leaves the temporary folder before cwd is destroyed and puts back the working folder for
    // later tests. The checks above are EXPECTs, so a failed one still gets here.
    fs::current_path(before);
}
