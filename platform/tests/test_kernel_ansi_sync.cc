// Case-blind comparison of ANSI texts in the ANSI code page, and the calls
// that make file contents durable.
#include <gtest/gtest.h>

#include <string>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

TEST(KernelAnsiCompare, IgnoresCaseInTheAnsiCodePage) {
    // Entering the sandbox resets the environment, so a code page set by an earlier test cannot
    // change how the bytes \xE9 and \xC9 compare.
    ScopedSandbox sandbox;
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of lstrcmpiA
    } cases[] = {
        {"Letter", "LETTER", 0},
        {"caf\xE9", "CAF\xC9", 0},  // e acute against E acute in code page 1252
        {"A4", "A5", -1},
        {"b", "A", 1},
        {"ab", "abc", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int r = lstrcmpiA(c.a, c.b);
        // Only the sign of lstrcmpiA's result is compared, so any positive value counts as 1 and
        // any negative one as -1.
        EXPECT_EQ((r > 0) - (r < 0), c.order);
        // CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN are 1, 2 and 3, so "A4" against "A5"
        // with order -1 expects 2 - 1 = 1.
        EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a, -1, c.b, -1),
                  CSTR_EQUAL + c.order);
    }
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "a", -1, "A", -1), CSTR_GREATER_THAN);
    // The count 2 stops before the X, while -1 reads up to the terminator.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "abX", 2, "AB", -1), CSTR_EQUAL);
    // Zero means failure, as even "less than" is 1.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x10, "a", -1, "a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lstrcmpiA(nullptr, "a"), -1);
}

TEST(KernelFileSync, FlushAndWriteThroughMove) {
    ScopedSandbox sandbox;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    HANDLE h = CreateFileW(u"C:\\Work\\new.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_TRUE(FlushFileBuffers(h));
    // Opened with share mode 0, the file cannot be opened again until this handle closes.
    CloseHandle(h);
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    h = CreateFileW(u"C:\\Work\\new.tmp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Flushing needs write access, which a GENERIC_READ handle lacks.
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Without FILE_SHARE_DELETE, this handle would block the move below.
    CloseHandle(h);

    ASSERT_TRUE(MoveFileExW(u"C:\\Work\\new.tmp", u"C:\\Work\\data.dat",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\new.tmp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"C:\\Work\\data.dat"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
