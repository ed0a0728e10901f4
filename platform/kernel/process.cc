// Processes: programs of the sandbox started with a Windows command line.
// The first word of the command line (or the application name) is the
// program's Windows path; "NAME.EXE" is the program file NAME. The child gets
// the same sandbox root, driver folder and environment settings, and the rest
// of the command line as its arguments, split by Windows' rules.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "exports/system_exports.h"
#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

// Starts sandbox programs as host child processes, then lets the caller wait for them and read how
// they ended. Both create calls end in Start, which finds the program file, splits the arguments,
// builds the child's environment and spawns it. The process and thread handles it returns lead to
// one shared ProcessObject. Waits and exit code queries go through that object's Poll, the one
// place here that collects the child's end.
extern char** environ;

namespace winplat {
namespace {

// State of one child, shared by its process handle and its main thread's handle. The lock guards
// exited and exitCode; Start sets pid before any handle exists, and it does not change afterwards.
struct ProcessObject : KObject {
    pid_t pid = 0;
    std::mutex mu;
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    ObjKind kind() const override { return ObjKind::Process; }

    // Reaps the child when it has ended; with `block`, waits for it.
    bool Poll(bool block) {
        std::lock_guard<std::mutex> lock(mu);
        // A child can be reaped only once, and the host may then reuse its pid, so later calls
        // must answer from the recorded result.
        if (exited) return true;
        int status = 0;
        pid_t r;
        do {
            // WNOHANG makes waitpid return 0 while the child still runs; that is not the pid, so
            // Poll reports false. A wait broken off by a signal is repeated.
            r = waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r != pid) return false;
        // From here on exitCode is final: exit(3) gives 3, death by signal 11 gives 0xC000000B.
        // The host passes on only the low eight bits of an exit status, so 256 arrives as 0.
        exited = true;
        // A program killed by a signal reports an exception-like code.
        exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                     : 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
        return true;
    }
};

// The main thread of a process: waiting on it waits for the process.
struct ThreadObject : KObject {
    // Shared ownership keeps the process state alive for as long as this thread object, whatever
    // becomes of the process handle.
    std::shared_ptr<ProcessObject> process;
    ObjKind kind() const override { return ObjKind::Thread; }
};

// A user's token: whom a process started with it runs as.
struct TokenObject : KObject {
    std::u16string user;
    ObjKind kind() const override { return ObjKind::Token; }
};

// Splits a command line as Windows programs do: blanks separate words,
// double quotes group, 2n backslashes before a quote are n backslashes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view cmd, size_t start) {
    // Begins at the offset FirstWord left, so the program's name is not among the results. Each
    // pass of the outer loop takes one word; an unclosed quote runs to the end of the text.
    std::vector<std::u16string> out;
    size_t i = start;
    while (true) {
        while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
        if (i >= cmd.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < cmd.size() && (quoted || (cmd[i] != u' ' && cmd[i] != u'\t'))) {
            if (cmd[i] == u'\\') {
                size_t n = 0;
                while (i < cmd.size() && cmd[i] == u'\\') ++n, ++i;
                // Backslashes are special only before a quote, so C:\dir\x stays as it is. Three
                // before a quote give one backslash and a literal quote; four give two, and the
                // quote is left for the next pass to open or close a group.
                if (i < cmd.size() && cmd[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
            } else if (cmd[i] == u'"') {
                // Inside a group a doubled quote is a literal one and the group stays open: "a""b
                // c" becomes the single word a"b c.
                if (quoted && i + 1 < cmd.size() && cmd[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
            } else {
                arg += cmd[i++];
            }
        }
        // Pushed even when empty, so that "" on the command line reaches the program as an empty
        // argument.
        out.push_back(arg);
    }
    return out;
}

// The program's first word and where the arguments start.
std::u16string FirstWord(std::u16string_view cmd, size_t& rest) {
    size_t i = 0;
    while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
    std::u16string word;
    // A quoted program name runs to the next quote, with no backslash rules, since paths are full
    // of backslashes. Unquoted, it ends at the first blank: C:\My Dir\A.EXE gives C:\My.
    if (i < cmd.size() && cmd[i] == u'"') {
        size_t close = cmd.find(u'"', i + 1);
        word = std::u16string(cmd.substr(
            i + 1, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 1));
        rest = close == std::u16string_view::npos ? cmd.size() : close + 1;
    } else {
        size_t end = i;
        while (end < cmd.size() && cmd[end] != u' ' && cmd[end] != u'\t') ++end;
        word = std::u16string(cmd.substr(i, end - i));
        rest = end;
    }
    return word;
}

// The host program file of a Windows program path; 0 or an error.
DWORD FindProgram(const std::u16string& program, std::string& host) {
    std::u16string path = program;
    // A bare name is looked for in the driver folder alone; there is no search path.
    if (path.find_first_of(u"\\/:") == std::u16string::npos)
        path = sandbox::DriverFolder() + u"\\" + path;
    size_t slash = path.find_last_of(u"\\/");
    std::u16string folder = path.substr(0, slash + 1), file = path.substr(slash + 1);
    sandbox::HostPath dir;
    if (DWORD e = sandbox::Resolve(folder, dir)) return e;
    if (!dir.exists || !dir.isDir) return ERROR_PATH_NOT_FOUND;
    // A hidden module is a program that is not there either.
    if (ModuleHidden(file)) return ERROR_FILE_NOT_FOUND;
    std::u16string bare = file;
    // The length test keeps a file called just .EXE from becoming an empty name.
    if (bare.size() > 4 && EqualNoCase(std::u16string_view(bare).substr(bare.size() - 4), u".EXE"))
        bare.resize(bare.size() - 4);
    // TOOL.EXE is tried as TOOL first, then as TOOL.EXE. Without that ending both candidates are
    // the same name; none is added.
    for (const auto& candidate : {bare, file}) {
        std::string entry = sandbox::FindEntryNoCase(dir.host, candidate);
        if (entry.empty()) continue;
        std::u16string wentry;
        sandbox::HostPath f;
        if (!FromUtf8(entry, wentry) || sandbox::Resolve(dir.windows + u"\\" + wentry, f) ||
            !f.exists)
            continue;
        struct stat st;
        // The first candidate that exists decides: a folder, or a file its owner may not execute,
        // ends the search even if the other candidate could run.
        if (f.isDir || stat(f.host.c_str(), &st) != 0 || !(st.st_mode & S_IXUSR))
            return ERROR_BAD_EXE_FORMAT;
        host = f.host;
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace

namespace sysfn {

// The console session is session 1, its user the platform's current user.
DWORD WtsGetActiveConsoleSessionId() {
    return 1;
}

BOOL WtsQueryUserToken(ULONG session, PHANDLE token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (session != 1) {
        SetLastError(ERROR_NOT_FOUND);  // no user is logged on there
        return FALSE;
    }
    auto t = std::make_shared<TokenObject>();
    t->user = CurrentUser();
    *token = AddHandle(t);
    return TRUE;
}

}  // namespace sysfn
}  // namespace winplat

using namespace winplat;

namespace {
BOOL Start(const std::u16string* asUser, LPCWSTR applicationName, LPWSTR commandLine,
           LPVOID environment, LPCWSTR currentDirectory, LPPROCESS_INFORMATION processInformation) {
    // A caller's environment block is refused, because the child's environment is always built
    // below. On failure processInformation is left untouched.
    if ((!applicationName && !commandLine) || !processInformation || environment) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string cmd = WStr(commandLine);
    size_t rest = 0;
    std::u16string program;
    if (applicationName) {
        program = WStr(applicationName);
        // Only the offset matters here: with the command line "tool -v" the arguments start after
        // tool, whatever applicationName says.
        if (!cmd.empty()) FirstWord(cmd, rest);  // the command line's own first word is argv[0]
    } else {
        program = FirstWord(cmd, rest);
    }
    // Checked before the lookup, so a set fault is reported even for a program that does not
    // exist.
    if (DWORD fault = ProcessStartFault()) {
        SetLastError(fault);
        return FALSE;
    }
    std::string host;
    if (DWORD e = FindProgram(program, host)) {
        SetLastError(e);
        return FALSE;
    }
    std::string cwd;
    if (currentDirectory) {
        sandbox::HostPath d;
        if (sandbox::Resolve(WStr(currentDirectory), d) || !d.exists || !d.isDir) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        // The folder travels as a Windows path in WINPLAT_CWD; the spawn itself does not change
        // the host's working directory.
        cwd = ToUtf8(d.windows);
    } else {
        cwd = ToUtf8(CurrentFolder());
    }
    std::vector<std::string> args{host};
    for (const auto& a : SplitCommandLine(cmd, rest)) args.push_back(ToUtf8(a));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The parent's own WINPLAT_ variables are dropped so that the values added below do not
        // stand beside stale duplicates.
        if (!strncmp(*e, "WINPLAT_", 8)) continue;
        env.push_back(*e);
    }
    env.push_back("WINPLAT_ROOT=" + sandbox::Root());
    std::string driver = test::HostPathOf(sandbox::DriverFolder());
    struct stat st;
    if (!driver.empty() && stat(driver.c_str(), &st) == 0)
        env.push_back("WINPLAT_DRIVER_DIR=" + driver);
    std::string settings = SerializeSettings();
    if (asUser) settings += "user=" + ToUtf8(*asUser) + "\n";
    env.push_back("WINPLAT_SETTINGS=" + settings);
    env.push_back("WINPLAT_CWD=" + cwd);
    // These arrays point into the strings of args and env, so neither vector may change until the
    // spawn is done. posix_spawn needs the closing null in both.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, so rc is what gets
        // translated.
        SetLastError(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : sandbox::ErrnoToWin(rc));
        return FALSE;
    }
    auto proc = std::make_shared<ProcessObject>();
    proc->pid = pid;
    auto thread = std::make_shared<ThreadObject>();
    thread->process = proc;
    // Two separate handles to the same child, each for the caller to close.
    processInformation->hProcess = AddHandle(proc);
    processInformation->hThread = AddHandle(thread);
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}
}  // namespace

WINPLAT_API BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                LPSTARTUPINFOW startupInfo,
                                LPPROCESS_INFORMATION processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;  // kernel handles are per process here
    (void)creationFlags;   // console and window flags mean nothing without a desktop
    (void)startupInfo;
    return Start(nullptr, applicationName, commandLine, environment, currentDirectory,
                 processInformation);
}

WINPLAT_API BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes,
                                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                      DWORD creationFlags, LPVOID environment,
                                      LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                      LPPROCESS_INFORMATION processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;
    (void)creationFlags;
    (void)startupInfo;
    // The local reference keeps the token alive while Start reads the user name through a pointer
    // into it.
    auto t = LookupAs<TokenObject>(token, ObjKind::Token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Start(&t->user, applicationName, commandLine, environment, currentDirectory,
                 processInformation);
}

WINPLAT_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    auto o = LookupHandle(object);
    std::shared_ptr<ProcessObject> p;
    if (o && o->kind() == ObjKind::Process) p = std::static_pointer_cast<ProcessObject>(o);
    if (o && o->kind() == ObjKind::Thread) p = std::static_pointer_cast<ThreadObject>(o)->process;
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // INFINITE is the largest DWORD, so it must be caught before it is taken for a time of some 49
    // days.
    if (milliseconds == INFINITE) {
        p->Poll(true);
        return WAIT_OBJECT_0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::microseconds(200);
    // Polling comes before the deadline test, so a timeout of 0 checks the child once and returns
    // without sleeping.
    while (!p->Poll(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 200 microseconds up to 12.8 milliseconds: short children are
        // noticed quickly, long ones cost little, and a timeout may come late by about one pause.
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
    return WAIT_OBJECT_0;
}

WINPLAT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto p = LookupAs<ProcessObject>(process, ObjKind::Process);
    if (!p || !exitCode) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Lets a caller that never waits see the child end; while it runs the result is STILL_ACTIVE.
    // Poll takes the same non-recursive lock, so it must finish before the lock below is taken.
    p->Poll(false);
    std::lock_guard<std::mutex> lock(p->mu);
    *exitCode = p->exitCode;
    return TRUE;
}

WINPLAT_API void GetStartupInfoW(LPSTARTUPINFOW info) {
    if (!info) return;
    // Everything but the size stays zero: Start passes none of the parent's startup information to
    // the child.
    memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
}
