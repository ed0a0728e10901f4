/*
 * Checks how libraries are found by Windows name, how loads are counted, how exports are looked
 * up, and which error each kind of failure leaves. A sandbox maps the driver folder onto a host
 * folder, so a test asks for a .DLL path while the file on disk is a .so. Most of the flow is the
 * same: load, look up exports through the handle, call them, free as often as loaded. Faults, the
 * simulated system version and the host identity are set through winplat::test and act on later
 * lookups, including those on handles already open. The last test does the same with a library
 * from the build's own folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "winplat/testing.h"
#include "winplat/windows.h"
#include "winplat/winsock.h"

namespace {

using winplat::test::ScopedSandbox;

class KernelModule : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so this sandbox is set up before the
    // body runs and goes after it.
    ScopedSandbox sandbox{WINPLAT_FIXTURE_DIR};
    // Joins the path without looking for the file, so tests use it for names that do not exist as
    // well.
    std::u16string Driver(const std::u16string& file) {
        return winplat::test::DriverFolderPath() + u"\\" + file;
    }
};

TEST_F(KernelModule, LoadsByDllNameFromDriverFolderAndBindsExports) {
    HMODULE m = LoadLibraryW(Driver(u"wptmod01.DLL").c_str());  // any case
    ASSERT_NE(m, nullptr) << GetLastError();
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(m, "TestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(m, "TestSelf"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self(), m);  // DllMain got the module's own handle

    WCHAR path[MAX_PATH];
    // The returned length leaves out the terminator, so path and n give the exact string. It keeps
    // the spelling of the first load, not that of the file.
    DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path, n), Driver(u"wptmod01.DLL"));
    // The name matches without extension. GetModuleHandleW takes no reference, so the two loads in
    // this test are balanced by two frees and a third one fails.
    EXPECT_EQ(GetModuleHandleW(u"WPTMOD01"), m);

    // A second load shares the module; DllMain ran once.
    HMODULE again = LoadLibraryW(u"WPTMOD01.DLL");  // bare name: found in the driver folder
    EXPECT_EQ(again, m);
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(m, "TestAttachCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
}

// As on Windows, a path that names a loaded module gets that module, however
// it is spelt, without the file being looked at again: here the file is gone
// before the later loads. Once the module is freed, the path is looked up anew.
TEST(KernelModuleLoaded, APathNamingALoadedModuleGetsItWithoutItsFile) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the trailing XXXXXX in place, hence a string that can be written to.
    std::string made = fs::temp_directory_path().string() + "/winplat-modules-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path folder = made;
    // The test renames the library, so it works on a copy and leaves the shared fixture folder as
    // it is.
    fs::copy_file(fs::path(WINPLAT_FIXTURE_DIR) / "WPTMOD01.so", folder / "WPTMOD01.so");
    {
        // The inner block ends the sandbox before its folder is removed below.
        ScopedSandbox sandbox{folder.string()};
        const std::u16string driver = winplat::test::DriverFolderPath();
        HMODULE m = LoadLibraryW((driver + u"\\WPTMOD01.DLL").c_str());
        ASSERT_NE(m, nullptr) << GetLastError();
        EXPECT_EQ(LoadLibraryW(u"WPTMOD01.DLL"), m);  // found in the driver folder
        fs::rename(folder / "WPTMOD01.so", folder / "elsewhere.so");
        // Another case, a path with detours, and a bare name. The second reduces to the driver
        // folder's WPTMOD01.DLL, though no folder "sub" is made.
        const std::u16string spellings[] = {
            driver + u"\\wptmod01.dll", driver + u"\\.\\sub\\..\\WPTMOD01.DLL", u"wptmod01.dll"};
        for (const std::u16string& name : spellings) {
            EXPECT_EQ(LoadLibraryW(name.c_str()), m);
        }
        WCHAR path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
        EXPECT_EQ(std::u16string(path, n), driver + u"\\WPTMOD01.DLL");
        // Two loads before the rename and three in the loop make five references. The fifth free
        // unloads the module, and from then on the missing file matters.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(FreeLibrary(m));
        for (const std::u16string& name : spellings) {
            // Cleared first, so that an error left by an earlier call cannot satisfy the check.
            SetLastError(0);
            EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        }
        // With the file back under its name the load works again: the failed attempts must not be
        // remembered.
        fs::rename(folder / "elsewhere.so", folder / "WPTMOD01.so");
        HMODULE again = LoadLibraryW((driver + u"\\WPTMOD01.DLL").c_str());
        EXPECT_NE(again, nullptr);
        if (again) FreeLibrary(again);
    }
    // The overload with an error code does not throw if the cleanup fails.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A module whose entry is exported as DllEntryPoint (it has no DllMain) gets
// it called the same way.
TEST_F(KernelModule, EntryUnderTheOtherName) {
    HMODULE m = LoadLibraryW(Driver(u"WPTMOD02.DLL").c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(m, "TestSelf"));
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(m, "TestAttachCount"));
    ASSERT_TRUE(self && count);
    EXPECT_EQ(self(), m);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(GetProcAddress(m, "DllMain"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(KernelModule, ShortModuleFileNameBuffer) {
    HMODULE m = LoadLibraryW(Driver(u"WPTMOD01.DLL").c_str());
    ASSERT_NE(m, nullptr);
    WCHAR path[8];
    // The path is longer than 7 characters, so the buffer gets 7 and a terminator. The call then
    // returns the buffer size, 8, which a path's length cannot be told from without the error
    // code.
    EXPECT_EQ(GetModuleFileNameW(m, path, 8), 8u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(path[7], 0);
    FreeLibrary(m);
}

TEST_F(KernelModule, MissingFilesAndExports) {
    // A path that climbs above the sandbox's root is refused with access denied, where a name that
    // merely does not exist gives module not found.
    struct Case {
        const char* label;
        std::u16string name;
        DWORD error;
    } cases[] = {
        {"missing file", Driver(u"NOSUCH01.DLL"), ERROR_MOD_NOT_FOUND},
        {"missing folder", u"C:\\nowhere\\WPTMOD01.DLL", ERROR_MOD_NOT_FOUND},
        {"missing bare name", u"NOSUCH01.DLL", ERROR_MOD_NOT_FOUND},
        {"escaping path", Driver(u"..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd"),
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HMODULE m = LoadLibraryW(Driver(u"WPTMOD01.DLL").c_str());
    ASSERT_NE(m, nullptr);
    // A plain dlsym on a library handle also searches the library's dependencies and would find
    // malloc there. GetProcAddress must answer for the module's own exports alone.
    for (const char* name :
         {"NoSuchExport", "GlobalAlloc" /* the platform's, not the module's */, "malloc"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetProcAddress(m, name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    FreeLibrary(m);
}

TEST_F(KernelModule, InjectedMissingLibraryAndExport) {
    // The file is present in the fixture folder, so the failure comes from the injected fault.
    winplat::test::HideModule("WPTMOD01.DLL");
    EXPECT_EQ(LoadLibraryW(Driver(u"WPTMOD01.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Without this reset the load below would still fail. The next fault hides one export and
    // leaves the module loadable.
    winplat::test::ResetFaults();
    winplat::test::HideExport("wptmod01.dll", "TestAdd");
    HMODULE m = LoadLibraryW(Driver(u"WPTMOD01.DLL").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetProcAddress(m, "TestAdd"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(GetProcAddress(m, "TestSelf"), nullptr);
    FreeLibrary(m);
}

// Has the signature of TestAdd but another result for the same arguments: for 2 and 3 it gives -1
// where TestAdd gives 5, so the value shows which one was bound.
int Subtract(int a, int b) {
    return a - b;
}

// A stand-in for one export: the library loads and its other exports are its
// own; null, or the reset of the faults, binds its own again.
TEST_F(KernelModule, ReplacedExportIsBoundToTheStandIn) {
    using Add = int (*)(int, int);
    // Set before the load, and with a different case than the load uses.
    winplat::test::ReplaceExport("WPTMOD01.DLL", "TestAdd", reinterpret_cast<void*>(&Subtract));
    HMODULE m = LoadLibraryW(Driver(u"wptmod01.dll").c_str());
    ASSERT_NE(m, nullptr);
    auto add = reinterpret_cast<Add>(GetProcAddress(m, "TestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), -1);
    auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(m, "TestSelf"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self(), m);
    winplat::test::ReplaceExport("wptmod01", "TestAdd", nullptr);
    EXPECT_EQ(reinterpret_cast<Add>(GetProcAddress(m, "TestAdd"))(2, 3), 5);
    // Installed again with the module already loaded, so that ResetFaults has something to undo.
    winplat::test::ReplaceExport("WPTMOD01.DLL", "TestAdd", reinterpret_cast<void*>(&Subtract));
    winplat::test::ResetFaults();
    EXPECT_EQ(reinterpret_cast<Add>(GetProcAddress(m, "TestAdd"))(2, 3), 5);
    FreeLibrary(m);
}

TEST_F(KernelModule, SystemLibrariesResolveToThePlatform) {
    HMODULE shf = LoadLibraryW(u"shfolder.dll");
    ASSERT_NE(shf, nullptr);
    // The lookup must give the very function that a direct call in this program reaches.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shf, "SHGetFolderPathW")),
              reinterpret_cast<void*>(&SHGetFolderPathW));
    EXPECT_EQ(GetProcAddress(shf, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(shf);
    EXPECT_NE(GetModuleHandleW(u"kernel32"), nullptr);

    // The known-folder function exists from Vista on only.
    HMODULE shell = LoadLibraryW(u"SHELL32.DLL");
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(GetProcAddress(shell, "SHGetKnownFolderPath"), nullptr);
    // The version is consulted at lookup time: the handle opened before the change no longer
    // offers the function.
    winplat::test::SetOs(winplat::test::Os::WinXP);
    EXPECT_EQ(GetProcAddress(shell, "SHGetKnownFolderPath"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // Faults cover the platform's system libraries too, and an export can be hidden after its
    // library was loaded.
    winplat::test::HideModule("ole32.dll");
    EXPECT_EQ(LoadLibraryW(u"ole32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    winplat::test::HideExport("shell32.dll", "SHGetFolderPathW");
    EXPECT_EQ(GetProcAddress(shell, "SHGetFolderPathW"), nullptr);
}

TEST_F(KernelModule, HostAddressThroughSockets) {
    // The name and address set here are what the socket functions must report for this host.
    winplat::test::SetComputerName("PRINTHOST");
    winplat::test::SetHostAddress("10.1.2.3");
    HMODULE ws = LoadLibraryW(u"wsock32.dll");
    ASSERT_NE(ws, nullptr);
    auto startup = reinterpret_cast<PFN_WSAStartup>(GetProcAddress(ws, "WSAStartup"));
    auto cleanup = reinterpret_cast<PFN_WSACleanup>(GetProcAddress(ws, "WSACleanup"));
    auto byname = reinterpret_cast<PFN_gethostbyname>(GetProcAddress(ws, "gethostbyname"));
    auto ntoa = reinterpret_cast<PFN_inet_ntoa>(GetProcAddress(ws, "inet_ntoa"));
    auto lasterr = reinterpret_cast<PFN_WSAGetLastError>(GetProcAddress(ws, "WSAGetLastError"));
    ASSERT_TRUE(startup && cleanup && byname && ntoa && lasterr);
    EXPECT_EQ(byname("PRINTHOST"), nullptr);  // not started
    WSADATA data;
    // Requests Winsock 1.1, with the major version in the low byte. Name lookups fail until this
    // has succeeded.
    ASSERT_EQ(startup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    WSAHOSTENT* h = byname("printhost");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    WSA_IN_ADDR a;
    // An IPv4 entry in the list is four raw bytes in network order, the layout s_addr has, so they
    // are copied without swapping.
    memcpy(&a.s_addr, h->h_addr_list[0], 4);
    EXPECT_STREQ(ntoa(a), "10.1.2.3");
    EXPECT_EQ(byname("elsewhere.example"), nullptr);
    // Read before cleanup, while the failed lookup is still the latest socket call.
    EXPECT_EQ(lasterr(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(cleanup(), 0);
    FreeLibrary(ws);
}

}  // namespace

namespace {
// The build's own driver folder, as the deliverables lie in it.
TEST(KernelDeliverables, LoadFromTheBuildsDriverFolder) {
    // Looks for the host file by its .so name, since the library may be left out of a build. The
    // load below uses the Windows path and .DLL name.
    if (!std::filesystem::exists(std::string(DRV_DRIVER_DIR) + "/R4KTSPA6.so"))
        GTEST_SKIP() << "R4KTSPA6 is not part of this build";
    ScopedSandbox sandbox{DRV_DRIVER_DIR};
    std::u16string path = winplat::test::DriverFolderPath() + u"\\R4KTSPA6.DLL";
    HMODULE m = LoadLibraryW(path.c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(m));
}
}  // namespace
