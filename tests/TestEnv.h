// Scoped environment variables and throw-away folders for tests that touch the file system.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zvtest {

// Sets (or, with no value, removes) an environment variable and restores it on scope exit.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder under the temp directory, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const char* prefix = "zv_test") {
        std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A disk that is full past `bytes`: this process's writes beyond that size of a file fail with
// EFBIG (SIGXFSZ ignored meanwhile), as writes to a full disk fail with ENOSPC. Restores both.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        if (ok_) setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    bool ok_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

// A folder nobody can write into while this lives, root included (root passes over the mode
// bits, so for root the folder is made immutable). Restores it; ok() is false where that could
// not be done (a file system without the immutable flag).
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const std::filesystem::path& dir) : dir_(dir) {
        if (geteuid() != 0) {
            ok_ = chmod(dir.c_str(), 0555) == 0;
            return;
        }
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags_) == 0) {
            int flags = flags_ | FS_IMMUTABLE_FL;
            ok_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
    }
    ~ReadOnlyFolder() {
        if (!ok_) return;
        if (geteuid() != 0) {
            chmod(dir_.c_str(), 0755);
            return;
        }
        const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ioctl(fd, FS_IOC_SETFLAGS, &flags_);
        close(fd);
    }
    bool ok() const { return ok_; }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    std::filesystem::path dir_;
    int flags_ = 0;
    bool ok_ = false;
};

}  // namespace zvtest
