// Whole-file replacement: the old file stays whole until the new one is complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileReplace.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using chstrip::files::ReplaceFile;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ReplaceFile, WritesCreatesAndKeepsTheMode) {
    zvtest::TempDir dir("zv_replace");
    const fs::path file = dir.path / "a.txt";
    ASSERT_TRUE(ReplaceFile(file.string(), "one\n"));
    EXPECT_EQ(Read(file), "one\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFile(file.string(), std::string(100000, 'x')));
    EXPECT_EQ(Read(file), std::string(100000, 'x'));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"a.txt"});

    // A link is followed: the file it names takes the text, the link stays a link.
    const fs::path link = dir.path / "link.txt";
    fs::create_symlink(file, link);
    ASSERT_TRUE(ReplaceFile(link.string(), "through the link\n"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(file), "through the link\n");

    std::string error;
    EXPECT_FALSE(ReplaceFile((dir.path / "no such folder" / "b.txt").string(), "x", &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(ReplaceFile("", "x"));
    // A folder in the way is not replaced.
    fs::create_directory(dir.path / "sub");
    EXPECT_FALSE(ReplaceFile((dir.path / "sub").string(), "x"));
    EXPECT_TRUE(fs::is_directory(dir.path / "sub"));
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"a.txt", "link.txt", "sub"}));
}

// The disk fills up partway through the new text: the old file is untouched, no new file and
// no half-written one are left, and the caller is told.
TEST(ReplaceFile, FullDiskLeavesTheOldFile) {
    zvtest::TempDir dir("zv_replace");
    const fs::path file = dir.path / "a.txt";
    ASSERT_TRUE(ReplaceFile(file.string(), "old\n"));
    {
        zvtest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        std::string error;
        EXPECT_FALSE(ReplaceFile(file.string(), std::string(5000, 'n'), &error));
        EXPECT_NE(error, "");
        EXPECT_FALSE(ReplaceFile((dir.path / "new.txt").string(), std::string(5000, 'n')));
        EXPECT_TRUE(ReplaceFile(file.string(), "fits\n"));  // what fits is still written
    }
    EXPECT_EQ(Read(file), "fits\n");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"a.txt"});
}
