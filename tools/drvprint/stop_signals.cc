// What a job stopped by a signal does before the process ends: see
// stop_signals.h and RemoveSandboxOnSignals (drvprint.h).
#include "tools/drvprint/stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "tools/drvprint/drvprint.h"
#include "winplat/host.h"
#include "winplat/host_spooler.h"

namespace drvprint {

namespace fs = std::filesystem;

std::mutex g_sandboxLock;
std::string g_outputTemp;
std::atomic<uint64_t> g_printMark{0};
std::atomic<bool> g_printStarted{false};

namespace {

// The job's sandbox while there is one, for a signal that ends the process
// on the way (made and registered under g_sandboxLock).
std::string g_sandbox;
// The platform's own root of the process (empty where WINPLAT_ROOT names
// the caller's), which it removes at a normal exit only.
std::string g_platformRoot;
int g_signalPipe[2] = {-1, -1};

}  // namespace

JobSandbox::JobSandbox(const fs::path& parent, bool callers) : callers_(callers) {
    std::lock_guard<std::mutex> lock(g_sandboxLock);
    root_ = g_sandbox = callers_ ? winplat::spooler::MakePrintFolder(parent.string(), "drvprint-")
                                 : winplat::host::MakeHeldFolder(parent.string(), "drvprint-");
}

JobSandbox::~JobSandbox() {
    std::lock_guard<std::mutex> lock(g_sandboxLock);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    if (callers_ && !root_.empty()) winplat::spooler::ReleasePrintFolder(root_);
    if (!callers_ && !root_.empty()) winplat::host::ReleaseHeldFolder(root_);
    if (g_sandbox == root_) g_sandbox.clear();
}

namespace {

// The signal handler only says which signal came; the watcher thread does
// the rest outside the handler.
void NoteSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (::write(g_signalPipe[1], &b, 1) < 0) {
        // Nothing to do: the pipe is only closed with the process.
    }
    errno = saved;
}

// The signal that parks every thread of the job but the watcher: a thread
// in its handler writes nothing more, wherever it was.
int StopSignal() {
    return SIGRTMIN + 4;
}
std::atomic<int> g_parked{0};

void Park(int) {
    g_parked.fetch_add(1);
    for (;;) ::pause();
}

// The whole-number name of a /proc entry, -1 for any other.
long ProcNumber(const char* name) {
    long n = 0;
    if (!*name) return -1;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || n > 100000000) return -1;
        n = n * 10 + (*name - '0');
    }
    return n;
}

// Calls `each` with every entry name of the open folder `dir`. The watcher
// runs it while the other threads are parked, maybe inside the allocator:
// it allocates nothing.
template <typename Each>
void EachEntry(int dir, Each each) {
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                each(e->d_name, e->d_type);
        }
    }
}

// Removes `name` under the folder `at` and everything in it, without
// allocating and without following a link.
void RemoveTree(int at, const char* name, int depth) {
    if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return;
    const int dir = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    // A tree deeper than the platform makes is removed as deep as it goes.
    if (depth < 64)
        EachEntry(dir,
                  [&](const char* entry, unsigned char) { RemoveTree(dir, entry, depth + 1); });
    ::close(dir);
    ::unlinkat(at, name, AT_REMOVEDIR);
}

// Parks every other thread of the process and waits until each has
// stopped (a thread that ends meanwhile is not waited for).
void ParkOtherThreads() {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    int sent = 0;
    EachEntry(dir, [&](const char* name, unsigned char) {
        const long tid = ProcNumber(name);
        if (tid > 0 && tid != self &&
            ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(tid), StopSignal()) == 0)
            ++sent;
    });
    ::close(dir);
    // Bounded: a thread that left the process between the listing and the
    // signal is never parked.
    const struct timespec pause = {0, 1000000};
    for (int i = 0; i < 2000 && g_parked.load() < sent; ++i) ::nanosleep(&pause, nullptr);
}

// Kills the programs the job started (the prompt program, which writes into
// the sandbox too) and waits for each to end.
void KillChildren() {
    const pid_t self = ::getpid();
    for (int round = 0; round < 8; ++round) {
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        int found = 0;
        EachEntry(proc, [&](const char* name, unsigned char) {
            const long pid = ProcNumber(name);
            if (pid <= 0) return;
            char path[64] = "/proc/";
            std::strcat(path, name);
            std::strcat(path, "/stat");
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            char stat[512];
            const ssize_t n = ::read(fd, stat, sizeof stat - 1);
            ::close(fd);
            if (n <= 0) return;
            stat[n] = '\0';
            // "pid (name) state ppid ...": the name may hold anything but
            // ends at the last ')'.
            const char* close = std::strrchr(stat, ')');
            if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return;
            if (std::strtol(close + 4, nullptr, 10) != self) return;
            ++found;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
        });
        ::close(proc);
        if (found == 0) return;
    }
}

// Removes a host folder until it is gone: nothing writes into it any more,
// but a removal can still meet a file it cannot remove at once.
void RemoveUntilGone(const char* path) {
    if (!*path) return;
    struct stat st {};
    for (int i = 0; i < 8 && ::lstat(path, &st) == 0; ++i) RemoveTree(AT_FDCWD, path, 0);
}

[[noreturn]] void RemoveSandboxAndDie() {
    unsigned char sig = 0;
    while (::read(g_signalPipe[0], &sig, 1) != 1) {
        if (errno != EINTR) std::_Exit(kExitFailed);
    }
    // The lock stays held: no sandbox is made or removed after this.
    g_sandboxLock.lock();
    // The sandbox is removed once nothing more is written into it: the job's
    // threads are parked and the programs it started have ended.
    ParkOtherThreads();
    KillChildren();
    // The named memory the job made (the job-information block, with what
    // was typed at the prompt) is opened by no one again.
    winplat::host::UnlinkNamedMemoryMadeHere();
    // A print stopped part way is no job of the queue: its jobs go, their
    // cut streams with them, as a job its user cancels does (a kept sandbox
    // keeps its queue as the print found it).
    if (g_printStarted.load()) winplat::spooler::DropJobsStartedSince(g_printMark.load());
    RemoveUntilGone(g_sandbox.c_str());
    RemoveUntilGone(g_platformRoot.c_str());
    if (!g_outputTemp.empty()) ::unlink(g_outputTemp.c_str());
    // The process ends as the signal would have ended it.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(::getpid(), sig);
    std::_Exit(128 + sig);
}

}  // namespace

void RemoveSandboxOnSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    if (const char* root = std::getenv("WINPLAT_ROOT"); !root || !*root)
        g_platformRoot = winplat::host::SandboxRoot();
    struct sigaction park {};
    park.sa_handler = Park;
    sigemptyset(&park.sa_mask);
    sigaction(StopSignal(), &park, nullptr);
    std::thread(RemoveSandboxAndDie).detach();
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal or a dropped session (SIGHUP) stops the job as an
    // interrupt or a termination does.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &action, nullptr);
}

}  // namespace drvprint
