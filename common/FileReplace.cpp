#include "common/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace chstrip {
namespace files {

namespace {

std::string Why(int err) { return std::error_code(err, std::generic_category()).message(); }

bool Fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + Why(err);
    return false;
}

// The file a path names: a symbolic link's target, else the path itself.
std::string Target(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;  // a dangling link is replaced by the file itself
    std::string out(real);
    std::free(real);
    return out;
}

bool WriteAll(int fd, const std::string& contents) {
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return true;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& contents, std::string* error) {
    if (path.empty()) return Fail(error, "no file name", EINVAL);
    const std::string target = Target(path);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // A name of its own in the same folder (a rename never crosses file systems); a dot in front
    // keeps it out of folder views and a trailing number out of any extension filter.
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "." + base + ".tmp" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Fail(error, "cannot create " + tmp, errno);
    }
    if (fd < 0) return Fail(error, "cannot create a new file beside " + target, EEXIST);

    const auto abandon = [&](const std::string& what) {
        const int err = errno;
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return Fail(error, what, err);
    };
    if (existed && fchmod(fd, old.st_mode & 07777) != 0) return abandon("cannot set the mode of " + tmp);
    if (!WriteAll(fd, contents)) return abandon("cannot write " + tmp);
    if (fsync(fd) != 0) return abandon("cannot flush " + tmp);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return abandon("cannot close " + tmp);
    if (rename(tmp.c_str(), target.c_str()) != 0) return abandon("cannot replace " + target);
    return true;
}

}  // namespace files
}  // namespace chstrip
