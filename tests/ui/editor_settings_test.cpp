// Settings stores: the global settings file in a temporary HOME and the typed
// per-instance accessors.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/TestEnv.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Prefs.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;

namespace {

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PrefsTest : ::testing::Test {
    zvtest::TempDir home{"zv_prefs"};
    zvtest::ScopedEnv env{"HOME", home.path.string()};
    std::filesystem::path file = home.path / ".config/zellvar-audio/channel-strip/settings.txt";
    PrefsTest() { Prefs::Get().ResetForTest(); }
    ~PrefsTest() override { Prefs::Get().ResetForTest(); }
    void Write(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(PrefsTest, SettingCreatesTheFoldersAndWritesOneLine) {
    EXPECT_EQ(Prefs::File(), file.string());
    EditorFixture f;
    f.host.realPrefs = true;
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 0.8f);  // no file: index 2
    f.host.SetGlobalValue("size.default", "4");
    EXPECT_EQ(Slurp(file), "size.default=4\n");
    f.host.SetGlobalValue("a.key", "x=y");
    EXPECT_EQ(Slurp(file), "a.key=x=y\nsize.default=4\n");  // sorted, no quoting
    // Only the finished file is left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 1.0f);
}

TEST_F(PrefsTest, ParseRules) {
    Write("size.default=4\nno equals sign\n=starts with equals\r\nsize.default=1\r\nempty=\n");
    EXPECT_EQ(Prefs::Get().Value("size.default", "2"), "1");
    EXPECT_EQ(Prefs::Get().Value("empty", "d"), "");
    EXPECT_EQ(Prefs::Get().Value("", "d"), "d");
    EXPECT_EQ(Prefs::Get().Value("missing", "d"), "d");
    EXPECT_EQ(Prefs::Get().values.size(), 2u);
}

TEST_F(PrefsTest, EmptyValueIsIndexZeroAndTheFileIsReadOnce) {
    Write("size.default=\n");
    EditorFixture f;
    f.host.realPrefs = true;
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 0.6f);
    Write("size.default=5\n");  // another process: not seen again
    f.ed.Layout();
    EXPECT_FLOAT_EQ(f.ed.zoom, 0.6f);
}

TEST_F(PrefsTest, UnwritableFileKeepsTheValueInMemory) {
    // A folder where the file should be: it cannot be written.
    std::filesystem::create_directories(file);
    Prefs::Get().Set("size.default", "3");
    EXPECT_EQ(Prefs::Get().Value("size.default", "2"), "3");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(PrefsTest, FullDiskKeepsTheOldFile) {
    Prefs::Get().Set("size.default", "3");
    ASSERT_EQ(Slurp(file), "size.default=3\n");
    {
        zvtest::FileSizeLimit full(16);
        ASSERT_TRUE(full.ok());
        Prefs::Get().Set("a.key", "a value that does not fit");
    }
    EXPECT_EQ(Prefs::Get().Value("a.key", ""), "a value that does not fit");
    EXPECT_EQ(Slurp(file), "size.default=3\n");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// What stands where the settings file should be and is no settings file is taken for a missing
// one: a pipe is never waited on, a device never read, a huge file never loaded.
TEST_F(PrefsTest, OnlyARegularFileWithinItsBoundIsRead) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a pipe", [&] { return mkfifo(file.c_str(), 0600) == 0; }},
        {"a link to /dev/zero", [&] { return symlink("/dev/zero", file.c_str()) == 0; }},
        {"a folder", [&] { return fs::create_directory(file); }},
        {"a file far larger than any settings file",
         [&] {
             Write("size.default=4\n" + std::string((size_t{1} << 20) + 1, '#'));
             return true;
         }},
    };
    // A read that blocks fails the test instead of hanging it.
    alarm(60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(file.parent_path());
        std::error_code ec;
        fs::remove_all(file, ec);
        ASSERT_TRUE(c.make());
        Prefs::Get().ResetForTest();
        EXPECT_EQ(Prefs::Get().Value("size.default", "2"), "2");
        EXPECT_TRUE(Prefs::Get().values.empty());
    }
    alarm(0);
    // A regular file beside them is read as ever, also through a link.
    std::error_code ec;
    fs::remove_all(file, ec);
    Write("size.default=4\n");
    const fs::path link = home.path / "link.txt";
    fs::rename(file, link);
    fs::create_symlink(link, file);
    Prefs::Get().ResetForTest();
    EXPECT_EQ(Prefs::Get().Value("size.default", "2"), "4");
}

// A relative HOME would put the file under whatever folder the host runs in: the user's entry
// in the password database names the home instead.
TEST(PrefsHome, ARelativeHomeIsNotUsed) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string suffix = "/.config/zellvar-audio/channel-strip/settings.txt";
    const std::string own = pw->pw_dir != nullptr && pw->pw_dir[0] == '/' ? pw->pw_dir + suffix : "";
    {
        zvtest::ScopedEnv env("HOME", std::string("relative/home"));
        EXPECT_EQ(Prefs::File(), own);
    }
    {
        zvtest::ScopedEnv env("HOME", std::string("/an/absolute one"));
        EXPECT_EQ(Prefs::File(), "/an/absolute one" + suffix);
    }
    {
        // An empty HOME is no home, as an unset one: kept in memory, never under /.config.
        zvtest::ScopedEnv env("HOME", std::string(""));
        EXPECT_EQ(Prefs::File(), "");
    }
}

TEST(PrefsNoHome, KeptInMemoryOnly) {
    zvtest::ScopedEnv env("HOME", std::nullopt);
    Prefs::Get().ResetForTest();
    EXPECT_EQ(Prefs::File(), "");
    Prefs::Get().Set("size.default", "5");
    EXPECT_EQ(Prefs::Get().Value("size.default", "2"), "5");
    Prefs::Get().ResetForTest();
}

TEST(EditorValues, TypedAccessors) {
    EditorFixture f;
    f.Set("ui.tint", "abc");
    EXPECT_EQ(f.ed.UiInt("ui.tint", 50), 0);  // no number is 0, not the default
    EXPECT_EQ(f.ed.UiInt("ui.absent", 50), 50);
    f.Set("ui.n", "  42px");
    EXPECT_EQ(f.ed.UiInt("ui.n"), 42);
    f.Set("ui.f", "2.5dB");
    EXPECT_FLOAT_EQ(f.ed.UiFloat("ui.f", 1), 2.5f);
    EXPECT_FLOAT_EQ(f.ed.UiFloat("ui.absent", 1.25f), 1.25f);
    f.ed.SetUi("ui.n", -18);
    EXPECT_EQ(f.Value("ui.n"), "-18");
    f.Set("ui.values", "0");
    EXPECT_FALSE(f.ed.ValuesShown());
}

TEST(EditorValues, TypedAccessorsUnderACommaLocale) {
    test::CommaLocale loc;
    if (!loc.active) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    EditorFixture f;
    f.Set("ui.f", "2.5");
    EXPECT_FLOAT_EQ(f.ed.UiFloat("ui.f", 1), 2.5f);
    EXPECT_FLOAT_EQ(f.ed.UiFloat("ui.absent", 1.25f), 1.25f);
}

TEST(EditorValues, LookKeysPerView) {
    EditorFixture f;
    f.Set("ui.look", "modern");
    f.Set("ui.look.graph", "vintage");
    f.ed.Layout();
    EXPECT_FALSE(f.ed.vintagePlates);
    f.Set("ui.view", "graph");
    f.ed.Layout();
    EXPECT_TRUE(f.ed.vintagePlates);
    f.ed.SetLook("ui.theme", false, "2");
    EXPECT_EQ(f.Value("ui.theme.strip"), "2");
    EXPECT_EQ(f.ed.LookValue("ui.theme", "0"), "0");  // graph view: no own key, no base key
}

TEST(EditorValues, ConsoleSkinForcesVintagePlatesInExpertMode) {
    EditorFixture f;
    f.Param(p::ExpertMode) = 1;
    f.Param(p::Console) = 2;
    f.ed.Layout();
    EXPECT_EQ(f.ed.skinKind, 2);
    EXPECT_TRUE(f.ed.vintagePlates);
    f.Set("ui.desk.skin", "0");
    f.ed.Layout();
    EXPECT_EQ(f.ed.skinKind, 0);
    EXPECT_FALSE(f.ed.vintagePlates);
}
