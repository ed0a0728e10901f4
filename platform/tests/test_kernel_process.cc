/*
 * Checks named shared memory, its access rules, and the starting of and waiting for child
 * processes. Memory is made under a name, mapped, and opened again as the same or another user,
 * with the simulated user switched between the calls; a DACL built by a helper decides who gets
 * in. Child processes run the fixture program, which answers through its exit code or through
 * shared memory. One test forks helpers and kills them to see which leftovers a clearing removes.
 * Last errors are read directly after the call concerned, and handles stay open for as long as the
 * memory has to exist.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

class KernelProcess : public ::testing::Test {
  protected:
    ScopedSandbox sandbox{WINPLAT_FIXTURE_DIR};
    std::u16string Program() { return winplat::test::DriverFolderPath() + u"\\WPTPROG1.EXE"; }
    bool Start(const std::u16string& args, PROCESS_INFORMATION& pi) {
        // The quotes keep the program path one argument even if it contains spaces. CreateProcessW
        // may write to its command line, so it gets the local string's own buffer.
        std::u16string cmd = u"\"" + Program() + u"\" " + args;
        STARTUPINFOW si;
        GetStartupInfoW(&si);
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi);
    }
};

TEST_F(KernelProcess, NamedSharedMemoryIsExclusiveAndOwnerOnly) {
    HANDLE a =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ZUQOJOB0017");
    ASSERT_NE(a, nullptr);
    // Creating succeeds for a new name and for an existing one of the same user; the last error is
    // what tells them apart.
    EXPECT_EQ(GetLastError(), 0u);
    // A length of 0 maps the whole object, here 4096 bytes.
    auto* p = static_cast<DWORD*>(MapViewOfFile(a, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    p[0] = 0x11223344;
    // The same name again: the same memory, reported as existing.
    HANDLE b =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"zuqojob0017");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* q = static_cast<DWORD*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x11223344u);
    UnmapViewOfFile(q);
    // The first handle stays open, so the memory still exists while the other user is refused
    // below.
    CloseHandle(b);
    // Another user neither opens nor creates it.
    winplat::test::SetUserName("intruder");
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"ZUQOJOB0017"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ZUQOJOB0017"),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    winplat::test::SetUserName("user");
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"ZUQOJOB9999"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The low part of the offset is 1; view offsets must be multiples of 65536.
    EXPECT_EQ(MapViewOfFile(a, FILE_MAP_READ, 0, 1, 0), nullptr);  // not on a 64 KiB boundary
    UnmapViewOfFile(p);
    CloseHandle(a);
    // Gone with its creator's last handle.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"ZUQOJOB0017"), nullptr);
}

// A descriptor whose DACL admits the named users (none: an empty DACL).
struct Dacl {
    // sa points at sd, and sd at acl once the constructor has run. A Dacl must therefore stay
    // where it was made and outlive the calls that use it; a copy would still point into the first
    // object.
    SECURITY_DESCRIPTOR sd{};
    alignas(8) BYTE acl[256] = {};
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), &sd, FALSE};
    // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
    // does not allow them to do.
    explicit Dacl(std::initializer_list<const char16_t*> users) {
        EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION));
        for (const char16_t* user : users) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            WCHAR domain[64];
            // Both sizes are in-out arguments that the lookup overwrites, so they are set anew for
            // each user.
            DWORD sidSize = sizeof sid, domainSize = 64;
            SID_NAME_USE use;
            EXPECT_TRUE(
                LookupAccountNameW(nullptr, user, sid, &sidSize, domain, &domainSize, &use));
            // The entry holds its own copy of the SID, as the buffer here ends with the loop pass.
            EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION,
                                            FILE_MAP_ALL_ACCESS, sid));
        }
        // The first TRUE marks the DACL as present. A present but empty list admits nobody,
        // whereas a null DACL would admit everyone.
        EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl), FALSE));
    }
};

TEST_F(KernelProcess, NamedSharedMemoryAdmitsTheUsersItsDaclNames) {
    // In "the creator is not named", user makes the memory and the list names alice alone: the
    // creation succeeds, yet opening it by name as user is refused.
    struct Case {
        const char* label;
        std::initializer_list<const char16_t*> allowed;
        const char* opener;
        bool opens;
    } cases[] = {
        {"the named user", {u"alice"}, "alice", true},
        {"the named user, another case", {u"ALICE"}, "alice", true},
        {"a domain prefix is the same user", {u"PC\\alice"}, "alice", true},
        {"the creator is not named", {u"alice"}, "user", false},
        {"another user", {u"alice"}, "bob", false},
        {"two users", {u"alice", u"bob"}, "bob", true},
        {"an empty DACL lets nobody in", {}, "user", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The memory is made as "user" in each case, whoever opens it afterwards.
        winplat::test::SetUserName("user");
        Dacl dacl(c.allowed);
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, &dacl.sa, PAGE_READWRITE, 0, 4096,
                                      u"ZUQOJOB0077");
        ASSERT_NE(m, nullptr) << GetLastError();
        winplat::test::SetUserName(c.opener);
        HANDLE o = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"ZUQOJOB0077");
        // The opener asks for FILE_MAP_ALL_ACCESS, the same rights the entries grant.
        EXPECT_EQ(o != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
        if (o) CloseHandle(o);
        winplat::test::SetUserName("user");
        // The cases share one name. If this handle stayed open, the next case would get the
        // existing memory with the previous DACL.
        CloseHandle(m);
    }
}

TEST_F(KernelProcess, SecurityCallsRefuseWhatDoesNotFit) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    WCHAR domain[64];
    // 4 bytes are too few for a SID, so the first lookup fails and writes the needed sizes, which
    // the second call then passes back in.
    DWORD sidSize = 4, domainSize = 64;
    SID_NAME_USE use;
    // The size probe names the sizes needed.
    EXPECT_FALSE(LookupAccountNameW(nullptr, u"alice", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A SID takes 8 bytes plus 4 for each sub-authority, so 28 bytes hold five of them: 8 + 5 * 4.
    EXPECT_EQ(sidSize, 28u);
    ASSERT_TRUE(LookupAccountNameW(nullptr, u"alice", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(GetLengthSid(sid), 28u);
    // An ACL with room for the header only takes no entry.
    alignas(8) BYTE acl[16];
    // The ACL header takes 8 of the 16 bytes. An entry for this SID needs 8 + 28 = 36, so it
    // cannot fit in the 8 that remain.
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION));
    EXPECT_FALSE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, GENERIC_ALL, sid));
    EXPECT_EQ(GetLastError(), 1344u);  // ERROR_ALLOTTED_SPACE_EXCEEDED
    // 4 bytes do not even hold the 8-byte header.
    EXPECT_FALSE(InitializeAcl(reinterpret_cast<PACL>(acl), 4, ACL_REVISION));
    // A descriptor that was never initialised is refused by the mapping.
    SECURITY_DESCRIPTOR sd{};
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 64, u"X1"), nullptr);
    EXPECT_EQ(GetLastError(), 1338u);  // ERROR_INVALID_SECURITY_DESCR
    // Secrets are zeroed.
    char secret[8] = "7319054";
    SecureZeroMemory(secret, sizeof secret);
    // The explicit length of 8 compares the whole array; building the string from the pointer
    // alone would stop at the first zero.
    EXPECT_EQ(std::string(secret, 8), std::string(8, '\0'));
}

TEST_F(KernelProcess, NamedSharedMemoryIsNoFileOfTheSandbox) {
    HANDLE m =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ZUQOJOB0018");
    ASSERT_NE(m, nullptr);
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // Copies the eight digits without a terminator. The view stays mapped during the search, so
    // the bytes exist in memory while the files are read.
    std::memcpy(p, "73190542", 8);
    // Nothing under the sandbox's root holds the bytes.
    for (const auto& e : std::filesystem::recursive_directory_iterator(sandbox.root())) {
        // Folders and other special entries have no contents to read as a file.
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("73190542"), std::string::npos) << e.path();
    }
    UnmapViewOfFile(p);
    CloseHandle(m);
}

// A process of its own that makes the named memory `name` and a held
// folder "drvprint-XXXXXX" in `parent`, says so, and runs until it is
// killed. Its pid and the folder ("" when either was not made).
std::pair<pid_t, std::string> StartMaker(const char16_t* name, const std::string& parent) {
    // The pipe carries one line from the child to the parent, which makes the parent wait until
    // the child's things exist.
    int ready[2];
    if (::pipe(ready) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
        const std::string folder = winplat::test::MakeHeldFolder(parent, "drvprint-");
        // If the memory was not made, the line is empty even when the folder was.
        const std::string line = (m ? folder : std::string()) + "\n";
        // _exit skips the exit handlers and static destructors, which the child inherited from the
        // test process and must not run.
        if (::write(ready[1], line.data(), line.size()) < 0) ::_exit(1);
        // The child keeps its handle and folder by staying alive. It does not return into the
        // test, so the caller has to kill and reap it.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own writing end, so if the child dies early the read returns 0
    // instead of blocking. After a failed fork the loop is skipped and the caller sees pid -1.
    std::string line;
    char c = 0;
    while (pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(ready[0]);
    return {pid, line};
}

// What a process killed outright left (its named memory and its held
// temporary folder) goes when a process clears what dead ones left; what a
// running process holds stays: the one that made it, or one that opened it.
// What the platform did not mark as held (another build's) stays.
TEST_F(KernelProcess, WhatAKilledProcessLeftIsClearedAndWhatARunningOneHoldsStays) {
    namespace fs = std::filesystem;
    const std::string tmp = sandbox.root() + "/tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards oldTmp is used just
    // to tell whether the variable was set.
    const std::string keptTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string root = winplat::test::SandboxRoot();
    // In the third case the maker is dead but this process has the memory open, so the memory
    // stays. Nobody alive holds the folder, so that goes.
    struct Case {
        const char* label;
        const char16_t* name;
        bool killed;
        bool opened;  // by this process, still running
        bool memoryStays;
        bool folderStays;
    } const cases[] = {
        {"made by a running process", u"ZUQOJOB0101", false, false, true, true},
        {"made by a killed process", u"ZUQOJOB0102", true, false, false, false},
        {"made by a killed process, opened by a running one", u"ZUQOJOB0103", true, true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [pid, folder] = StartMaker(c.name, tmp);
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(folder.empty());
        EXPECT_EQ(winplat::test::NamedMemoryOf(root).size(), 2u) << "the memory and its .acl";
        // Opened before the kill, so that there is a living holder by the time the maker is gone.
        HANDLE opened = c.opened ? OpenFileMappingW(FILE_MAP_READ, FALSE, c.name) : nullptr;
        EXPECT_EQ(opened != nullptr, c.opened);
        // waitpid returns once the child has ended, so what it held is released before the
        // clearing looks.
        if (c.killed) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        winplat::test::RemoveWhatKilledProcessesLeft({"drvprint-"});
        EXPECT_EQ(!winplat::test::NamedMemoryOf(root).empty(), c.memoryStays);
        EXPECT_EQ(fs::exists(folder), c.folderStays);
        // Once nothing holds them, they go.
        if (opened) CloseHandle(opened);
        // The maker that was left running is ended now. No case may leave memory behind, because
        // the next one expects exactly two objects.
        if (!c.killed) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        winplat::test::RemoveWhatKilledProcessesLeft({"drvprint-"});
        EXPECT_TRUE(winplat::test::NamedMemoryOf(root).empty());
        EXPECT_FALSE(fs::exists(folder));
    }
    // Another build's: memory without the mark, a folder without its lock
    // file, and a folder of a name not asked for.
    const std::string unmarked = "/winplat.0123456789abcdef.unmarked" + std::to_string(getpid());
    const int fd = ::shm_open(unmarked.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Has the prefix that is asked for, but is made by hand and so has no lock file.
    fs::create_directories(tmp + "/drvprint-Ab12Cd");
    const std::string other = winplat::test::MakeHeldFolder(tmp, "other-");
    ASSERT_FALSE(other.empty());
    // Once released nothing holds this folder; its prefix, absent from the list below, is what
    // must preserve it.
    winplat::test::ReleaseHeldFolder(other);
    winplat::test::RemoveWhatKilledProcessesLeft({"drvprint-"});
    // On Linux a POSIX shared memory object shows up as a file in /dev/shm.
    EXPECT_TRUE(fs::exists("/dev/shm" + unmarked));
    EXPECT_TRUE(fs::exists(tmp + "/drvprint-Ab12Cd"));
    EXPECT_TRUE(fs::exists(other));
    ::shm_unlink(unmarked.c_str());
    // A variable that was unset is unset again, not left as an empty string.
    if (oldTmp)
        ::setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(KernelProcess, ChildAnswersThroughSharedMemory) {
    HANDLE m =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ZUQOJOB0042");
    ASSERT_NE(m, nullptr);
    auto* p = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    p[0] = 41;
    PROCESS_INFORMATION pi{};
    // The child gets the memory's name and the exit code to end with. It is expected to turn the
    // 41 stored above into 42 and to return 7.
    ASSERT_TRUE(Start(u"answer ZUQOJOB0042 7", pi)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    // Read through the view mapped before the child started, so both processes must share the same
    // pages.
    EXPECT_EQ(p[0], 42u);
    // A limit of 0 tests without waiting: the thread handle must be signalled once the process has
    // ended.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    UnmapViewOfFile(p);
    CloseHandle(m);
}

TEST_F(KernelProcess, WaitWithALimit) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(u"sleep 300", pi));
    // The child has to outlast this 10 ms wait and finish within the 10000 ms one below.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // While the process runs, the call succeeds and gives STILL_ACTIVE in place of an exit code.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The value of a closed handle must be refused, not taken for the finished process.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
}

TEST_F(KernelProcess, ConsoleUserTokenStartsAsThatUser) {
    HMODULE k32 = LoadLibraryW(u"kernel32.dll");
    HMODULE wts = LoadLibraryW(u"wtsapi32.dll");
    ASSERT_TRUE(k32 && wts);
    // The two functions come from different libraries: the session number from kernel32, the token
    // query from wtsapi32.
    auto session =
        reinterpret_cast<DWORD (*)()>(GetProcAddress(k32, "WTSGetActiveConsoleSessionId"));
    auto query =
        reinterpret_cast<BOOL (*)(ULONG, PHANDLE)>(GetProcAddress(wts, "WTSQueryUserToken"));
    ASSERT_TRUE(session && query);
    winplat::test::SetUserName("console");
    HANDLE token = nullptr;
    ASSERT_TRUE(query(session(), &token));
    // The user changes after the token was obtained, so the child can run as "console" just by way
    // of the token, not by inheriting the caller's user.
    winplat::test::SetUserName("service");
    std::u16string cmd = Program() + u" user console";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessAsUserW(token, nullptr, cmd.data(), nullptr, nullptr, FALSE,
                                     CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts at a value other than the expected 0, so a failed query is not mistaken for success.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(token);
    // The token was closed on the line before, so the same call that worked above must now be
    // refused.
    EXPECT_FALSE(CreateProcessAsUserW(token, nullptr, cmd.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(query(0, &token));  // session 0 has no user
    // Before XP there is no console session function.
    winplat::test::SetOs(winplat::test::Os::Win2000);
    // The library handle is still the one from the start; the lookup follows the system version
    // set just before.
    EXPECT_EQ(GetProcAddress(k32, "WTSGetActiveConsoleSessionId"), nullptr);
}

TEST_F(KernelProcess, StartFailures) {
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    // With no application name given, the program is taken from the start of the command line,
    // ahead of " arg".
    std::u16string missing = winplat::test::DriverFolderPath() + u"\\NOSUCH.EXE arg";
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The program itself exists here; the given code must come back as the last error of the
    // failed start.
    winplat::test::FailProcessStart(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Start(u"sleep 1", pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    winplat::test::ResetFaults();
}

}  // namespace
