// Runs one command under an X server of its own:
//
//   zv_xvfb_run [--screen WxHxD] [--] command [args...]
//
// Xvfb picks a free display itself and reports it on a pipe (-displayfd), so two servers started
// at the same moment never share a number, and a cookie of our own keeps every other program off
// the display. The command gets DISPLAY and XAUTHORITY; its exit status is ours. The server is
// stopped on every way out: the command's end, a signal to us (forwarded to the command first),
// and our own death by SIGKILL (ctest's timeout), through the children's parent-death signal.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef ZV_XVFB
#define ZV_XVFB "Xvfb"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine may take long to start a server: far more than it ever needs.
constexpr int kStartSeconds = 120;
constexpr int kStopSeconds = 10;

volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig) { gSignal = sig; }

void Say(const std::string& text) { std::fprintf(stderr, "zv_xvfb_run: %s\n", text.c_str()); }

void Put16(std::string& out, size_t v) {
    out += (char)((v >> 8) & 0xff);
    out += (char)(v & 0xff);
}

void PutField(std::string& out, const std::string& bytes) {
    Put16(out, bytes.size());
    out += bytes;
}

// An authority file with one entry for any display on any address (family FamilyWild, no
// number): the server loads its cookie, our clients find it for whatever number the server took.
bool WriteAuthority(const std::string& path) {
    unsigned char cookie[16];
    size_t got = 0;
    while (got < sizeof cookie) {
        const ssize_t n = getrandom(cookie + got, sizeof cookie - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += (size_t)n;
    }
    std::string entry;
    Put16(entry, 0xffff);
    PutField(entry, "");
    PutField(entry, "");
    PutField(entry, "MIT-MAGIC-COOKIE-1");
    PutField(entry, std::string(reinterpret_cast<const char*>(cookie), sizeof cookie));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, entry.data(), entry.size()) == (ssize_t)entry.size();
    return close(fd) == 0 && ok;
}

// In a forked child: dies with the parent (signal `sig`), even when the parent is gone already.
void DieWithParent(pid_t parent, int sig) {
    prctl(PR_SET_PDEATHSIG, sig);
    if (getppid() != parent) _exit(127);
}

// Waits for `pid` at most `seconds`; true when it was reaped. `status` gets its status.
bool Reap(pid_t pid, int seconds, int& status) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (Clock::now() > end) return false;
        usleep(10000);
    }
}

void Stop(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (Reap(pid, kStopSeconds, status)) return;
    kill(pid, SIGKILL);
    Reap(pid, kStopSeconds, status);
}

std::string ReadFile(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Reads the display number the server writes when it is ready; -1 when it stops first or is
// too slow.
int ReadDisplay(int fd, pid_t server) {
    std::string text;
    const auto end = Clock::now() + std::chrono::seconds(kStartSeconds);
    while (Clock::now() < end && gSignal == 0) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) return -1;
        if (r > 0) {
            char buf[32];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;  // the server closed the pipe without a number
            text.append(buf, (size_t)n);
            if (text.find('\n') != std::string::npos) break;
            if (text.size() > 16) return -1;
        }
        int status = 0;
        if (waitpid(server, &status, WNOHANG) == server) return -1;
    }
    char* rest = nullptr;
    const long n = std::strtol(text.c_str(), &rest, 10);
    if (rest == text.c_str() || (*rest != '\n' && *rest != '\0') || n < 0 || n > 65535) return -1;
    return (int)n;
}

bool ValidScreen(const std::string& s) {
    int w = 0, h = 0, d = 0;
    char tail = 0;
    return std::sscanf(s.c_str(), "%dx%dx%d%c", &w, &h, &d, &tail) == 3 && w > 0 && h > 0 && w <= 16384 &&
           h <= 16384 && (d == 8 || d == 16 || d == 24 || d == 32);
}

// Private folders of launchers that were killed before they could remove them (the name holds
// the launcher's process id).
void SweepStale(const std::string& tmp) {
    DIR* d = opendir(tmp.c_str());
    if (!d) return;
    const std::string prefix = "zv-xvfb.";
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        const std::string dir = tmp + "/" + name;
        struct stat st {};
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        unlink((dir + "/Xauthority").c_str());
        unlink((dir + "/Xvfb.log").c_str());
        rmdir(dir.c_str());
    }
    closedir(d);
}

int Usage() {
    std::fprintf(stderr, "usage: zv_xvfb_run [--screen WxHxD] [--] command [args...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string screen = "1280x1024x24";
    int at = 1;
    while (at < argc) {
        const std::string a = argv[at];
        if (a == "--screen" && at + 1 < argc) {
            screen = argv[at + 1];
            at += 2;
        } else if (a == "--") {
            ++at;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            break;
        }
    }
    if (at >= argc || !ValidScreen(screen)) return Usage();

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);

    const char* env = std::getenv("TMPDIR");
    const std::string tmp = env && *env ? env : "/tmp";
    SweepStale(tmp);
    std::string dir = tmp + "/zv-xvfb." + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(&dir[0])) {
        Say("no private folder in " + dir);
        return 1;
    }
    const std::string auth = dir + "/Xauthority", log = dir + "/Xvfb.log";
    auto removeFolder = [&] {
        unlink(auth.c_str());
        unlink(log.c_str());
        rmdir(dir.c_str());
    };
    auto fail = [&](const std::string& why) {
        if (!why.empty()) Say(why);
        removeFolder();
        return 1;
    };
    if (!WriteAuthority(auth)) return fail("could not write " + auth);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return fail("no pipe");
    const pid_t self = getpid();
    const pid_t server = fork();
    if (server < 0) return fail("could not start Xvfb");
    if (server == 0) {
        // Terminated rather than killed, so that it removes its lock file and socket.
        DieWithParent(self, SIGTERM);
        const int in = open("/dev/null", O_RDONLY),
                  out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
        // Fd 3 for -displayfd, open across the exec (dup2 clears close-on-exec).
        if (ready[1] == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(ready[1], 3) < 0) _exit(127);
        execl(ZV_XVFB, ZV_XVFB, "-displayfd", "3", "-screen", "0", screen.c_str(), "-noreset", "-nolisten",
              "tcp", "-auth", auth.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    const int display = ReadDisplay(ready[0], server);
    close(ready[0]);
    if (display < 0) {
        Stop(server);
        if (gSignal != 0) {
            removeFolder();
            return 128 + gSignal;
        }
        return fail("Xvfb did not start:\n" + ReadFile(log));
    }

    const std::string name = ":" + std::to_string(display);
    setenv("DISPLAY", name.c_str(), 1);
    setenv("XAUTHORITY", auth.c_str(), 1);
    const pid_t command = gSignal == 0 ? fork() : -1;
    if (command == 0) {
        DieWithParent(self, SIGKILL);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
        execvp(argv[at], argv + at);
        std::fprintf(stderr, "zv_xvfb_run: cannot run %s: %s\n", argv[at], std::strerror(errno));
        _exit(127);
    }

    int status = 0, result = -1;
    if (command > 0) {
        bool forwarded = false;
        auto killAt = Clock::time_point::max();
        for (;;) {
            const pid_t r = waitpid(command, &status, WNOHANG);
            if (r == command || (r < 0 && errno != EINTR)) break;
            if (gSignal != 0 && !forwarded) {
                kill(command, SIGTERM);
                forwarded = true;
                killAt = Clock::now() + std::chrono::seconds(kStopSeconds);
            }
            if (Clock::now() > killAt) kill(command, SIGKILL);
            usleep(20000);
        }
        if (WIFEXITED(status)) result = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
    } else if (gSignal == 0) {
        Say("could not start the command");
    }
    Stop(server);
    removeFolder();
    // A signal before the command ran counts as the command's end by it.
    if (result < 0) result = gSignal != 0 ? 128 + gSignal : 1;
    return result;
}
