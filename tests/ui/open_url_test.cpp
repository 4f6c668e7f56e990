// The URL opener: a fake xdg-open on PATH sees exactly the URL, and no child is left a zombie.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ui/OpenUrl.h"

namespace {

class OpenUrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zv_openurl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        log = dir + "/args";
        // Writes its argument count, then each argument on a line of its own.
        const std::string script = dir + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" << log
                              << ".tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << log
                              << ".tmp\"; done\nmv \"" << log << ".tmp\" \"" << log << "\"\n";
        chmod(script.c_str(), 0755);
        const char* old = std::getenv("PATH");
        oldPath = old != nullptr ? old : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string ReadLog() {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(log);
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string();
    }
    // Waits for every launched child to end and be reaped.
    bool AllReaped() {
        for (int i = 0; i < 400; ++i) {
            if (chstrip::ui::ReapLaunched() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static bool Exists(int pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

    std::string dir, log, oldPath;
};

TEST_F(OpenUrlTest, OpenerGetsTheUrlAsItsOnlyArgument) {
    // Shell metacharacters stay inside the one argument.
    const std::string url = "https://zellvar.audio/a b?x=1&y=$(touch " + dir + "/pwned);`id`|cat";
    chstrip::ui::StartUrlOpener(url);
    EXPECT_EQ(ReadLog(), "1\n" + url + "\n");
    EXPECT_FALSE(access((dir + "/pwned").c_str(), F_OK) == 0);
    EXPECT_TRUE(AllReaped());
}

TEST_F(OpenUrlTest, NoZombieIsLeftBehind) {
    const int pid = chstrip::ui::LaunchDetached({"xdg-open", "file:///tmp"});
    ASSERT_GT(pid, 0);
    ReadLog();
    ASSERT_TRUE(AllReaped());
    EXPECT_FALSE(Exists(pid));  // a zombie would still have its /proc entry
}

TEST_F(OpenUrlTest, NothingStartsForOptionsEmptyTextsOrMissingPrograms) {
    chstrip::ui::StartUrlOpener("");
    chstrip::ui::StartUrlOpener("--help");
    EXPECT_EQ(chstrip::ui::LaunchDetached({"zv-no-such-program"}), -1);
    EXPECT_EQ(chstrip::ui::LaunchDetached({}), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(access(log.c_str(), F_OK) == 0);
    EXPECT_EQ(chstrip::ui::ReapLaunched(), 0);
}

}  // namespace
