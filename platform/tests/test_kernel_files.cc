/*
 * Checks the Win32 file calls against a sandbox folder on the host, where drive C: is the folder c
 * below the root. The fixture makes a new sandbox with C:\Work for each test, and WriteText and
 * ReadText set up and inspect files through the same API. Some tests also look at the host side
 * with std::filesystem, to see real names and to show that nothing was made outside. Most checks
 * pair a result with GetLastError, which has to be read before another call can change it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

// Replaces the whole content, as CREATE_ALWAYS empties an existing file. It opens with no sharing,
// so it fails while the same file is held open for reading or writing. A failed ASSERT leaves this
// helper but not the test that called it.
void WriteText(const std::u16string& path, const std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    CloseHandle(h);
}

// Returns the first 4096 bytes at most, or the marker <error> if the file can't be opened. It does
// not share writing, so a handle open for writing must be closed first or the marker comes back.
std::string ReadText(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<error>";
    char buf[4096];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
}

class KernelFiles : public ::testing::Test {
  protected:
    // Runs after the sandbox member is constructed, so the folder is made inside the sandbox. The
    // tests rely on C:\Work being there, since creating a file does not create its parent.
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr)); }
    ScopedSandbox sandbox;
};

TEST_F(KernelFiles, CreationDispositions) {
    struct Case {
        const char* label;
        bool exists;
        DWORD disposition;
        DWORD access;
        bool opens;
        DWORD error;          // last error after the call
        // Null skips the content check, for the cases where the file is absent and stays so.
        const char* content;  // afterwards, for an existing "old"
    } cases[] = {
        {"create new, absent", false, CREATE_NEW, GENERIC_WRITE, true, 0, ""},
        {"create new, present", true, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old"},
        {"create always, absent", false, CREATE_ALWAYS, GENERIC_WRITE, true, 0, ""},
        {"create always, present", true, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS,
         ""},
        {"open existing, absent", false, OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"open existing, present", true, OPEN_EXISTING, GENERIC_READ, true, 0, "old"},
        {"open always, absent", false, OPEN_ALWAYS, GENERIC_WRITE, true, 0, ""},
        {"open always, present", true, OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS,
         "old"},
        {"truncate, absent", false, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"truncate, present", true, TRUNCATE_EXISTING, GENERIC_WRITE, true, 0, ""},
        {"truncate without write", true, TRUNCATE_EXISTING, GENERIC_READ, false,
         ERROR_INVALID_PARAMETER, "old"},
        {"bad disposition", true, 9, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::u16string path = u"C:\\Work\\file.bin";
        // Each pass starts without the file; in the first one there is nothing to delete and the
        // failure is ignored.
        DeleteFileW(path.c_str());
        if (c.exists) WriteText(path, "old");
        // A value no case expects. Cases with error 0 thus show that a successful open clears the
        // last error instead of leaving it alone.
        SetLastError(12345);
        HANDLE h = CreateFileW(path.c_str(), c.access, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // An open that succeeds can still report ERROR_ALREADY_EXISTS: CREATE_ALWAYS and
        // OPEN_ALWAYS use it to tell that the file was there before.
        EXPECT_EQ(GetLastError(), c.error);
        // The handle was opened without sharing, so ReadText below would be refused if it stayed
        // open.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.content) {
            EXPECT_EQ(ReadText(path), c.content);
        }
    }
}

TEST_F(KernelFiles, PathErrors) {
    struct Case {
        const char* label;
        std::u16string path;
        DWORD error;
    } cases[] = {
        {"missing folder", u"C:\\NoFolder\\a.txt", ERROR_PATH_NOT_FOUND},
        {"invalid character", u"C:\\Work\\a?.txt", ERROR_INVALID_NAME},
        {"above the root", u"C:\\..\\a.txt", ERROR_ACCESS_DENIED},
        {"far above the root", u"C:\\Work\\..\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {"network path", u"\\\\server\\share\\a.txt", ERROR_BAD_NETPATH},
        {"missing drive", u"Q:\\a.txt", ERROR_PATH_NOT_FOUND},
        {"a folder", u"C:\\Work", ERROR_ACCESS_DENIED},
        {"empty", u"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // OPEN_ALWAYS creates an absent file, so a missing file can't be the cause of a failure
        // here; the path itself must be refused.
        HANDLE h = CreateFileW(c.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(KernelFiles, CaseInsensitiveLookupAndSeparators) {
    WriteText(u"C:\\Work\\MixedCase.TXT", "x");
    EXPECT_EQ(ReadText(u"c:/work/mixedcase.txt"), "x");
    // The folder sub does not exist, so the dots must be resolved in the text of the path and not
    // by walking the folders.
    EXPECT_EQ(ReadText(u"C:\\WORK\\.\\sub\\..\\MIXEDCASE.txt"), "x");
    EXPECT_EQ(ReadText(u"\\\\?\\C:\\Work\\mixedcase.txt"), "x");
    EXPECT_EQ(ReadText(u"C:\\Work\\mixedcase.txt.  "), "x");  // trailing dots and blanks drop
    // One file, not two: the existing name is kept.
    WriteText(u"C:\\WORK\\mixedcase.txt", "y");
    // Looks through the host file system, which has to tell upper and lower case apart for these
    // two checks to mean anything.
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() + "/c/Work/MixedCase.TXT"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() + "/c/Work/mixedcase.txt"));
}

TEST_F(KernelFiles, SymbolicLinksLeavingTheSandboxAreRefused) {
    // The process id in the name keeps test runs going on at the same time from sharing this
    // folder.
    std::string outside =
        std::filesystem::temp_directory_path() / ("winplat-outside-" + std::to_string(getpid()));
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, sandbox.root() + "/c/Work/out");
    std::filesystem::create_directory_symlink(sandbox.root() + "/c/Work",
                                              sandbox.root() + "/c/inside");
    // The path looks harmless as text, since it has no dots; it is refused because the link out
    // leads to a folder outside the root.
    HANDLE h =
        CreateFileW(u"C:\\Work\\out\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(std::filesystem::exists(outside + "/x.txt"));
    // Making a folder is held to the same rule as making a file.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\out\\sub", nullptr));
    // A link that stays inside is followed.
    WriteText(u"C:\\inside\\via-link.txt", "ok");
    EXPECT_EQ(ReadText(u"C:\\Work\\via-link.txt"), "ok");
    // The folder lies outside the sandbox, so the test has to remove it itself.
    std::filesystem::remove_all(outside);
}

TEST_F(KernelFiles, SharingModes) {
    // Sharing is checked both ways: the first handle's share mode must allow the second access,
    // and the second share mode must allow the access already held. In the case where the reader
    // denies write, the writer permits reading, but the reader's FILE_SHARE_READ does not permit
    // the open writer, so the second open fails.
    struct Case {
        const char* label;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {"read/read shared", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"exclusive then read", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {"writer shares read, reader", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"writer shares read, reader denies write", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, false},
        {"reader then writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ,
         false},
        {"both share all", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"no access needs no sharing", GENERIC_READ | GENERIC_WRITE, 0, 0,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    WriteText(u"C:\\Work\\shared.bin", "data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HANDLE a = CreateFileW(u"C:\\Work\\shared.bin", c.firstAccess, c.firstShare, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = CreateFileW(u"C:\\Work\\shared.bin", c.secondAccess, c.secondShare, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
        if (b == INVALID_HANDLE_VALUE) {
            // Read before CloseHandle, which could change the last error.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(b);
        }
        // Must be closed in each pass, or its share mode would affect the opens of the next case.
        CloseHandle(a);
    }
    // Deleting and moving an open file needs FILE_SHARE_DELETE.
    HANDLE a = CreateFileW(u"C:\\Work\\shared.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\shared.bin"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(u"C:\\Work\\shared.bin", u"C:\\Work\\moved.bin", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    // The same call succeeds once the handle is closed, so the open handle was what blocked it.
    EXPECT_TRUE(DeleteFileW(u"C:\\Work\\shared.bin"));
}

TEST_F(KernelFiles, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileW(u"C:\\Work\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    // Moves back to offset 4 so that SetEndOfFile, which cuts at the current position, leaves
    // 0123.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    ASSERT_TRUE(SetEndOfFile(h));
    // Starts as 7 to show that the call writes the high half of the size, which is 0 for a small
    // file.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 4u);
    EXPECT_EQ(high, 0u);
    // Two before the end of a 4-byte file is offset 2. The read asks for 8 bytes and gets the 2
    // that are left.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 2u);
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "23");
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // end of file: success, nothing read
    EXPECT_EQ(n, 0u);
    // A position before the start of the file is refused with its own error.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    FILETIME c{}, w{};
    EXPECT_TRUE(GetFileTime(h, &c, nullptr, &w));
    // FILETIME counts 100 ns units from 1601, so the high half is nonzero for a present-day time
    // and 0 would mean the field was not filled.
    EXPECT_NE(w.dwHighDateTime, 0u);
    CloseHandle(h);
    // A closed handle is no longer known, so closing it again is reported as an error.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HANDLE r = CreateFileW(u"C:\\Work\\rw.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // The file could be written, but this handle was opened for reading, and the access given at
    // open time decides.
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(r);
}

TEST_F(KernelFiles, InjectedWriteFaults) {
    for (DWORD error :
         {static_cast<DWORD>(ERROR_HANDLE_DISK_FULL), static_cast<DWORD>(ERROR_DISK_FULL)}) {
        SCOPED_TRACE(error);
        // Lets 6 bytes into full.bin and then fails with the chosen error. The first write takes
        // 4, the second gets 2 of its 4 in. The ten bytes written to other.bin below exceed the
        // limit without failing, so the fault goes by file name.
        winplat::test::FailWrites("full.bin", error, 6);
        HANDLE h = CreateFileW(u"C:\\Work\\full.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(h, "abcd", 4, &n, nullptr));
        // A failed write can still have stored part of its data, so n has to be looked at even
        // when the result is FALSE.
        EXPECT_FALSE(WriteFile(h, "efgh", 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), error);
        EXPECT_EQ(n, 2u);  // what still fitted
        CloseHandle(h);
        EXPECT_EQ(ReadText(u"C:\\Work\\full.bin"), "abcdef");
        // Other files are not affected.
        WriteText(u"C:\\Work\\other.bin", "0123456789");
        // Clears the fault before the next pass arms it with the other error.
        winplat::test::ResetFaults();
    }
}

TEST_F(KernelFiles, CopyMoveDeleteAndFolders) {
    WriteText(u"C:\\Work\\a.txt", "A");
    WriteText(u"C:\\Work\\b.txt", "B");
    // The last argument is "fail if exists": TRUE protects b.txt, FALSE below overwrites it.
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileW(u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", FALSE));
    EXPECT_EQ(ReadText(u"C:\\Work\\b.txt"), "A");
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\none.txt", u"C:\\Work\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // For a target that exists, a move reports ERROR_ALREADY_EXISTS where a copy reports
    // ERROR_FILE_EXISTS; callers that test the code must know which call they made.
    EXPECT_FALSE(MoveFileExW(u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", MOVEFILE_REPLACE_EXISTING));
    // The attribute query doubles as a test of existence: after the move the source name is gone.
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\a.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // One level is made per call, so a missing parent x is an error and is not created on the way.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\x\\y", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Work\\Sub", nullptr));
    EXPECT_EQ(GetFileAttributesW(u"C:\\work\\sub"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    WriteText(u"C:\\Work\\Sub\\f.txt", "f");
    // A folder has to be emptied first. The order of the calls below follows from that: delete
    // f.txt, then remove Sub.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\Sub"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Each call refuses the other's kind: RemoveDirectoryW gives ERROR_DIRECTORY for a file,
    // DeleteFileW gives ERROR_ACCESS_DENIED for a folder.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\Sub\\f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\Sub"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(u"C:\\Work\\Sub\\f.txt"));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\Sub\\f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\Work\\Sub"));
    // The root of the drive can't be removed.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\"));
}

TEST_F(KernelFiles, ReadOnlyAttribute) {
    WriteText(u"C:\\Work\\ro.txt", "r");
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\ro.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesW(u"C:\\Work\\ro.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    // The attribute blocks opening for writing as well as deletion below, both with
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(
        CreateFileW(u"C:\\Work\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\ro.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // FILE_ATTRIBUTE_NORMAL clears the read-only mark, without which the deletion would fail
    // again.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\Work\\ro.txt"));
}

TEST_F(KernelFiles, FindFiles) {
    for (auto name : {u"b.emf", u"A.EMF", u"c.txt", u"noext"})
        WriteText(std::u16string(u"C:\\Work\\") + name, "x");
    CreateDirectoryW(u"C:\\Work\\dir", nullptr);
    // Collects the names a pattern matches, in the order they are found, with a slash after
    // folders. If the search can't start, the list holds one entry with the error number, so that
    // each expectation below is a single comparison.
    auto list = [](const std::u16string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) {
            names.push_back("error " + std::to_string(GetLastError()));
            return names;
        }
        // FindFirstFileW has already filled in the first match, so the entry is used before
        // FindNextFileW is asked for another.
        do {
            std::string n;
            // Keeps the low byte of each unit, which is enough for the ASCII names made here.
            for (WCHAR* c = d.cFileName; *c; ++c) n += static_cast<char>(*c);
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += "/";
            names.push_back(n);
        } while (FindNextFileW(h, &d));
        // Tells a search that ran to its end from one that broke off. It is read before FindClose,
        // which could change the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        FindClose(h);
        return names;
    };
    using V = std::vector<std::string>;
    // The names come back sorted without regard to case, although b.emf was made first; the
    // pattern ignores case too.
    EXPECT_EQ(list(u"C:\\Work\\*.emf"), (V{"A.EMF", "b.emf"}));
    // The pattern *.* also matches names without a dot, such as noext and dir, and the two dot
    // entries are listed.
    EXPECT_EQ(list(u"C:\\Work\\*.*"), (V{"./", "../", "A.EMF", "b.emf", "c.txt", "dir/", "noext"}));
    EXPECT_EQ(list(u"C:\\Work\\?.TXT"), (V{"c.txt"}));
    // Error 2 is ERROR_FILE_NOT_FOUND, for a folder without a match; error 3 below is
    // ERROR_PATH_NOT_FOUND, for a missing folder.
    EXPECT_EQ(list(u"C:\\Work\\*.pdf"), (V{"error 2"}));
    EXPECT_EQ(list(u"C:\\Nowhere\\*"), (V{"error 3"}));
}

TEST_F(KernelFiles, TempFolderAndNames) {
    WCHAR buf[MAX_PATH];
    // The length leaves out the terminator, and the path ends in a backslash, so a file name can
    // be appended directly.
    DWORD n = GetTempPathW(MAX_PATH, buf);
    std::u16string temp(buf, n);
    EXPECT_EQ(temp, u"C:\\Users\\user\\AppData\\Local\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, buf), n + 1);  // too small: the size needed
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // The number 0 asks the call to choose a unique one and create the file. Of the five-letter
    // prefix the first three letters are used.
    UINT u = GetTempFileNameW(temp.c_str(), u"ZUQXX", 0, buf);
    ASSERT_NE(u, 0u);
    std::u16string name(buf);
    EXPECT_EQ(name.substr(0, temp.size() + 3), temp + u"ZUQ");
    EXPECT_NE(GetFileAttributesW(buf), INVALID_FILE_ATTRIBUTES);  // created
    // A given number is returned unchanged and appears in the name as upper-case hex: 0x1f becomes
    // 1F.
    EXPECT_EQ(GetTempFileNameW(temp.c_str(), u"ab", 0x1f, buf), 0x1fu);
    EXPECT_EQ(std::u16string(buf), temp + u"ab1F.tmp");
    EXPECT_EQ(GetFileAttributesW(buf), INVALID_FILE_ATTRIBUTES);  // not created with a number given
    // The folder must exist; 0 is the failure result.
    EXPECT_EQ(GetTempFileNameW(u"C:\\Nowhere", u"ab", 0, buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

    // The temporary folder follows the simulated system, so the next call returns the XP layout
    // without a new sandbox.
    winplat::test::SetOs(winplat::test::Os::WinXP);
    n = GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Documents and Settings\\user\\Local Settings\\Temp\\");
}

TEST_F(KernelFiles, ReadOnlyFileMapping) {
    WriteText(u"C:\\Work\\model.dat", "QJSF-model-data");
    HANDLE f = CreateFileW(u"C:\\Work\\model.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Two zero sizes mean the mapping is as large as the file is now.
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    CloseHandle(f);  // the mapping keeps the file
    const char* v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(v, nullptr);
    CloseHandle(m);  // and the view keeps the mapping
    // The view has no terminator of its own, so the length of the text is given.
    EXPECT_EQ(std::string(v, 15), "QJSF-model-data");
    // The handle m is closed, so no new view can be made from it, though the existing one can
    // still be read.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0), nullptr);
    // The view is released once by its address; a second release of the same address is refused.
    EXPECT_TRUE(UnmapViewOfFile(v));
    EXPECT_FALSE(UnmapViewOfFile(v));

    WriteText(u"C:\\Work\\empty.dat", "");
    f = CreateFileW(u"C:\\Work\\empty.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    0, nullptr);
    // An empty file has nothing to map: with sizes of 0 the call fails and returns null, not
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(f);
}

TEST_F(KernelFiles, LibrariesAndProgramsUnderTheirWindowsNames) {
    // The files are made through the host, as a library with .so and a program without an
    // extension. The lookups below ask for them as .dll and .EXE, and in a different case for the
    // library.
    std::ofstream(sandbox.root() + "/c/Work/R4KTGC36.so") << "ELF";
    std::ofstream(sandbox.root() + "/c/Work/YIWQIWA6") << "ELF";
    std::filesystem::create_directory(sandbox.root() + "/c/Work/FOLDER");
    EXPECT_NE(GetFileAttributesW(u"C:\\Work\\r4ktgc36.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"C:\\Work\\YIWQIWA6.EXE"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\FOLDER.EXE"), INVALID_FILE_ATTRIBUTES);  // only files
    // The library answers to .DLL but not to .EXE, so the two kinds can't be mistaken for each
    // other.
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\R4KTGC36.EXE"), INVALID_FILE_ATTRIBUTES);

    WCHAR buf[MAX_PATH];
    LPWSTR part = nullptr;
    // The folders are tried in turn, separated by semicolons; the first does not exist and is
    // passed over. The result carries the name asked for, not the host's .so name.
    DWORD n = SearchPathW(u"C:\\Nowhere;C:\\Work", u"R4KTGC36.DLL", nullptr, MAX_PATH, buf, &part);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Work\\R4KTGC36.DLL");
    // The pointer marks where the file name starts in the returned path.
    EXPECT_EQ(std::u16string(part), u"R4KTGC36.DLL");
    // The name has no extension, so .DLL is added. The path has 20 characters, far more than the 4
    // allowed, and the result is 21 with the terminator.
    EXPECT_EQ(SearchPathW(u"C:\\Work", u"R4KTGC36", u".DLL", 4, buf, nullptr),
              n + 1);  // the size needed
    EXPECT_EQ(SearchPathW(u"C:\\Work", u"R4KTEMA6.DLL", nullptr, MAX_PATH, buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(KernelFiles, NothingLandsOutsideTheRoot) {
    // Everything above happened in this sandbox; the host's temporary folder
    // holds no stray file named like ours.
    std::u16string paths[] = {u"C:\\..\\..\\escape.txt", u"C:/../escape.txt",
                              u"\\\\?\\C:\\..\\escape.txt"};
    for (const auto& p : paths) {
        // CREATE_ALWAYS would make the file if the path were accepted, so an escape would leave
        // something to find.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    }
    // C: is the folder c below the root, so two steps up from it would lead to this parent folder.
    std::string parent = std::filesystem::path(sandbox.root()).parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent + "/escape.txt"));
    // The call that writes ini files is held to the same limits as CreateFileW.
    EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\..\\escape.ini"));
    EXPECT_FALSE(std::filesystem::exists(parent + "/escape.ini"));
}

}  // namespace

namespace {

// A root that is not a folder (a mistyped --root naming a file) is refused
// with a reason and changes nothing: the file stays as it was, nothing is made
// below it, and the sandbox in use stays the one it was.
TEST(SandboxRoot, ARootThatIsNotAFolderIsRefusedAndLeftAsItWas) {
    ScopedSandbox box;
    namespace fs = std::filesystem;
    // A host path, not a Windows one, since the sandbox root is given as the host sees it.
    const std::string file = box.root() + "/notes.txt";
    std::ofstream(file) << "keep";
    // Kept to show after each refused change that the root in use is the same.
    const std::string inUse = winplat::test::SandboxRoot();
    struct Case {
        const char* label;
        std::string path;
        // 0 marks a path that can be used as a root. The file itself gives ERROR_DIRECTORY, and
        // paths below it give ERROR_PATH_NOT_FOUND at whatever depth is tried.
        DWORD error;
    } cases[] = {
        {"a file", file, ERROR_DIRECTORY},
        {"a folder below a file", file + "/box", ERROR_PATH_NOT_FOUND},
        {"a folder two below a file", file + "/box/inner", ERROR_PATH_NOT_FOUND},
        {"a folder yet to be made", box.root() + "/new/box", 0},
        {"a folder", box.root(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(winplat::test::CheckSandboxRoot(c.path), c.error);
        // The paths that pass are just checked here. Setting one would change the root in use, and
        // the check after the loop needs /new to be still absent.
        if (!c.error) continue;
        EXPECT_EQ(winplat::test::SetSandboxRoot(c.path), c.error);
        EXPECT_EQ(winplat::test::SandboxRoot(), inUse);
        ASSERT_TRUE(fs::is_regular_file(file));
        std::ifstream f(file);
        // Reads the whole file through iterators; the empty braces stand for the end-of-stream
        // iterator.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "keep");
    }
    EXPECT_FALSE(fs::exists(box.root() + "/new"));  // a check makes nothing
    // Unlike the check, setting the root makes the folders, parents included, and the c folder
    // that serves as drive C:.
    EXPECT_EQ(winplat::test::SetSandboxRoot(box.root() + "/new/box"), 0u);
    EXPECT_TRUE(fs::is_directory(box.root() + "/new/box/c"));
}

}  // namespace
