/*
 * Checks what the simulated Windows environment reports: system version, user and computer names,
 * locale, clock, shell folders and error texts. Tests that change a setting open a ScopedSandbox,
 * set values through winplat::test and read them back through the Win32 calls. Settings can also
 * come from winplat.conf in the sandbox root, which ResetEnvironment reads. Many checks are about
 * sizes, as the calls differ in whether a returned length includes the terminator and in the error
 * a short buffer gives.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "winplat/testing.h"
#include "winplat/windows.h"
#include "winplat/winbase_messages.h"

namespace {

using winplat::test::Os;
using winplat::test::ScopedSandbox;

// Keeps the low byte of each unit, so the result is right for ASCII text such as the paths and
// messages compared here. It stops at the terminator, which must be present.
std::string Narrow(const WCHAR* w) {
    std::string s;
    for (; *w; ++w) s += static_cast<char>(*w);
    return s;
}

TEST(KernelEnv, VersionsOfEachSystem) {
    ScopedSandbox sandbox;
    struct Case {
        Os os;
        DWORD major, minor, platform, build;
        const char* csd;
    } cases[] = {
        {Os::Win95, 4, 0, VER_PLATFORM_WIN32_WINDOWS, 950, ""},
        {Os::Win98, 4, 10, VER_PLATFORM_WIN32_WINDOWS, 1998, ""},
        {Os::Nt4, 4, 0, VER_PLATFORM_WIN32_NT, 1381, "Service Pack 6"},
        {Os::Win2000, 5, 0, VER_PLATFORM_WIN32_NT, 2195, "Service Pack 4"},
        {Os::WinXP, 5, 1, VER_PLATFORM_WIN32_NT, 2600, "Service Pack 2"},
        {Os::Win2003, 5, 2, VER_PLATFORM_WIN32_NT, 3790, "Service Pack 1"},
        {Os::Vista, 6, 0, VER_PLATFORM_WIN32_NT, 6001, "Service Pack 1"},
    };
    for (const auto& c : cases) {
        // The trace shows 410 for version 4.10; Win95 and Nt4 both show 400 and are told apart by
        // the platform check.
        SCOPED_TRACE(c.major * 100 + c.minor);
        winplat::test::SetOs(c.os);
        OSVERSIONINFOEXW w{};
        // The size must be set before the call, as it tells which structure was passed. The
        // extended one begins with the fields of OSVERSIONINFOW, which is what makes the cast
        // work.
        w.dwOSVersionInfoSize = sizeof w;
        ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&w)));
        EXPECT_EQ(w.dwMajorVersion, c.major);
        EXPECT_EQ(w.dwMinorVersion, c.minor);
        EXPECT_EQ(w.dwPlatformId, c.platform);
        // On Windows 95 and 98 the high word of the build number repeats the version, so just the
        // low word is compared.
        EXPECT_EQ(w.dwBuildNumber & 0xFFFF, c.build);
        EXPECT_EQ(Narrow(w.szCSDVersion), c.csd);
        OSVERSIONINFOA a{};
        a.dwOSVersionInfoSize = sizeof a;
        ASSERT_TRUE(GetVersionExA(&a));
        EXPECT_EQ(a.dwMajorVersion, c.major);
        EXPECT_STREQ(a.szCSDVersion, c.csd);
    }
    OSVERSIONINFOW bad{};
    // 12 is the size of neither version structure, so the call must refuse it.
    bad.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(KernelEnv, NamesWithSizeProbes) {
    ScopedSandbox sandbox;
    winplat::test::SetUserName("Alice");
    winplat::test::SetComputerName("OFFICE-PC");
    WCHAR buf[32];
    // Alice needs 6 characters with the terminator. The failed call stores that in n, and the next
    // call passes it back as the exact size.
    DWORD n = 3;
    EXPECT_FALSE(GetUserNameW(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(n, 6u);  // with the terminator
    ASSERT_TRUE(GetUserNameW(buf, &n));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::u16string(buf), u"Alice");
    // Here the failed probe counts the terminator (10) and the success does not (9), and the error
    // code differs from that of GetUserNameW.
    n = 5;
    EXPECT_FALSE(GetComputerNameW(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(n, 10u);
    n = 16;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(n, 9u);  // without the terminator
    EXPECT_EQ(std::u16string(buf), u"OFFICE-PC");
}

TEST(KernelEnv, LocaleValues) {
    ScopedSandbox sandbox;
    WCHAR buf[8];
    // The count includes the terminator, so the one-digit country code gives 2; a null buffer of
    // size 0 just measures.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 2);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, buf, 8), 2);
    EXPECT_EQ(std::u16string(buf), u"1");
    winplat::test::SetLocale(0x0407, "49", "0", ",");
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 8), 3);
    EXPECT_EQ(std::u16string(buf), u"49");
    EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_IMEASURE, buf, 8), 2);
    EXPECT_EQ(std::u16string(buf), u"0");
    char a[8];
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, a, 8), 2);
    EXPECT_STREQ(a, ",");
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, buf, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(KernelEnv, FrozenClock) {
    ScopedSandbox sandbox;
    // The third field is the day of the week, given as 0. GetSystemTime returns 3, so the day is
    // worked out from the date.
    SYSTEMTIME utc{2007, 2, 0, 28, 23, 30, 15, 250};
    // The 90 is the offset of local time in minutes: 23:30 on 28 February 2007 becomes 01:00 on 1
    // March.
    winplat::test::SetClock(utc, 90);
    winplat::test::SetTickCount(1000);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2007);
    EXPECT_EQ(st.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMilliseconds, 250);
    GetLocalTime(&st);
    EXPECT_EQ(st.wMonth, 3);  // 90 minutes later: the next day, the next month
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(GetTickCount(), 1000u);
    Sleep(5000);  // advances the frozen clock at once
    EXPECT_EQ(GetTickCount(), 6000u);
    GetSystemTime(&st);
    EXPECT_EQ(st.wSecond, 20);
    winplat::test::UseHostClock();
    DWORD t0 = GetTickCount();
    Sleep(20);
    // The unsigned difference stays right even if the tick count wraps between the two reads.
    EXPECT_GE(GetTickCount() - t0, 20u);
}

TEST(KernelEnv, ConfigurationFile) {
    ScopedSandbox sandbox;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before ResetEnvironment reads it.
    std::ofstream(sandbox.root() + "/winplat.conf") << "# test settings\n"
                                                       "os = xp\n"
                                                       "user = Bob\n"
                                                       "computer = HOST7\n"
                                                       "acp = 932\n"
                                                       "country = 81\n"
                                                       "time = 2008-01-02 03:04:05\n"
                                                       "ticks = 77\n";
    winplat::test::ResetEnvironment();
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExW(&v);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    WCHAR buf[32];
    DWORD n = 32;
    GetUserNameW(buf, &n);
    EXPECT_EQ(std::u16string(buf), u"Bob");
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetTickCount(), 77u);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2008);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_FALSE(winplat::test::ApplySettings("nonsense = 1\n"));
}

TEST(KernelEnv, ShellFoldersFollowTheSystem) {
    ScopedSandbox sandbox;
    struct Case {
        Os os;
        const char16_t* appData;
        const char16_t* localAppData;
        HRESULT knownFolder;  // SHGetKnownFolderPath for LocalAppDataLow
    } cases[] = {
        {Os::Vista, u"C:\\Users\\user\\AppData\\Roaming", u"C:\\Users\\user\\AppData\\Local", S_OK},
        {Os::WinXP, u"C:\\Documents and Settings\\user\\Application Data",
         u"C:\\Documents and Settings\\user\\Local Settings\\Application Data", E_FAIL},
        {Os::Nt4, u"C:\\WINNT\\Profiles\\user\\Application Data",
         u"C:\\WINNT\\Profiles\\user\\Application Data", E_FAIL},
        {Os::Win98, u"C:\\WINDOWS\\Application Data", u"C:\\WINDOWS\\Application Data", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.appData));
        winplat::test::SetOs(c.os);
        WCHAR path[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
        EXPECT_EQ(std::u16string(path), c.appData);
        // The folder exists in the sandbox though the test has not made it.
        EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
        EXPECT_EQ(std::u16string(path), c.localAppData);
        // Starts as null so that a refused call skips the block below. A returned path belongs to
        // the caller and goes back through CoTaskMemFree.
        PWSTR low = nullptr;
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &low), c.knownFolder);
        if (low) {
            EXPECT_EQ(std::u16string(low), u"C:\\Users\\user\\AppData\\LocalLow");
            CoTaskMemFree(low);
        }
    }
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, 0, nullptr), E_INVALIDARG);
    winplat::test::SetOs(Os::Vista);
    WCHAR w[MAX_PATH];
    // The success result leaves out the terminator (10 characters), while the size reported below
    // includes it: 19 for the system32 folder plus 1.
    EXPECT_EQ(GetWindowsDirectoryW(w, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(w), u"C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectoryW(w, 4), 20u);  // too small: the size needed
}

TEST(KernelEnv, SystemTextsOfErrors) {
    struct Case {
        const char* label;
        // The size counts characters with the terminator: the text for code 5 has 17 characters
        // plus CR and LF, so it fits in 20 and fails with 19.
        DWORD flags, code, size;
        DWORD result;  // characters, 0 for a refusal
        DWORD error;   // the last error after a refusal
        const char* text;
    } cases[] = {
        {"sharing violation", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 32, 200,
         81, 0,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {"exactly fits", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 5, 20, 19, 0,
         "Access is denied.\r\n"},
        {"one short", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 5, 19, 0,
         ERROR_INSUFFICIENT_BUFFER, ""},
        {"no text", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0xDEAD, 200, 0,
         ERROR_MR_MID_NOT_FOUND, ""},
        {"allocated buffer",
         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
             FORMAT_MESSAGE_ALLOCATE_BUFFER,
         5, 200, 0, ERROR_INVALID_PARAMETER, ""},
        {"inserts", FORMAT_MESSAGE_FROM_SYSTEM, 5, 200, 0, ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WCHAR buffer[256];
        // The fill reveals writes past the given size. The buffer is larger than the largest size
        // used, 200, so buffer[c.size] exists.
        for (WCHAR& w : buffer) w = u'#';
        // A value no case expects, so a refusal must have set the error itself.
        SetLastError(0x5EED);
        const DWORD n = FormatMessageW(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr);
        EXPECT_EQ(n, c.result);
        if (n) {
            EXPECT_EQ(Narrow(buffer), c.text);
            EXPECT_EQ(buffer[c.size], u'#');  // nothing past the size given
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

}  // namespace
