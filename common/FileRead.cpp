#include "common/FileRead.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

namespace chstrip {
namespace files {

namespace {

ReadResult ReadOpened(int fd, const struct stat& st, std::size_t maxBytes, std::string* out) {
    if ((std::size_t)st.st_size > maxBytes) return ReadResult::kTooLarge;
    try {
        out->reserve((std::size_t)st.st_size);
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return ReadResult::kFailed;
            }
            if (n == 0) return ReadResult::kRead;
            // A file that grows while it is read is held to the same bound.
            if ((std::size_t)n > maxBytes - out->size()) return ReadResult::kTooLarge;
            out->append(chunk, (std::size_t)n);
        }
    } catch (const std::bad_alloc&) {
        return ReadResult::kFailed;
    }
}

}  // namespace

ReadResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out) {
    out->clear();
    if (path.empty()) return ReadResult::kMissing;
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) return ReadResult::kMissing;
    // Opening a pipe would wait for a writer and a device may act on being opened: neither is.
    if (!S_ISREG(before.st_mode)) return ReadResult::kNotRegular;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ReadResult::kMissing;
    struct stat st {};
    ReadResult r = ReadResult::kFailed;
    if (fstat(fd, &st) == 0) {
        // What was opened, not what the path named a moment ago.
        if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino)
            r = ReadResult::kNotRegular;
        else
            r = ReadOpened(fd, st, maxBytes, out);
    }
    close(fd);
    if (r != ReadResult::kRead) out->clear();
    return r;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // No home given: nothing is kept on disk.
    if (home == nullptr || home[0] == '\0') return std::string();
    if (home[0] == '/') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? (std::size_t)size : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return found->pw_dir;
    return std::string();
}

}  // namespace files
}  // namespace chstrip
