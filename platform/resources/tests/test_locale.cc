// The thread locale and the code page that CP_THREAD_ACP follows.
#include <gtest/gtest.h>

#include <thread>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

// Checks that a thread's locale starts as the system's, stays within its thread and survives a
// refused change. The bytes 93 FA show which code page is in force: two characters in 1252, one in
// 932. Convert passes -1, so the count includes the ending null and the text is n - 1 long.
std::u16string Convert(UINT cp, const char* bytes) {
    WCHAR out[16] = {};
    int n = MultiByteToWideChar(cp, 0, bytes, -1, out, 16);
    return n > 0 ? std::u16string(out, static_cast<size_t>(n - 1)) : u"?";
}

TEST(ThreadLocale, FollowsTheSystemUntilSetAndIsPerThread) {
    ScopedSandbox sandbox;
    EXPECT_EQ(GetThreadLocale(), 0x0409u);
    // Until set, CP_THREAD_ACP is the system code page.
    EXPECT_EQ(Convert(CP_THREAD_ACP, "\x93\xFA"), u"\u201c\u00fa");
    ASSERT_TRUE(SetThreadLocale(0x0411));
    EXPECT_EQ(GetThreadLocale(), 0x0411u);
    EXPECT_EQ(Convert(CP_THREAD_ACP, "\x93\xFA"), u"\u65e5");  // 932
    EXPECT_EQ(Convert(CP_ACP, "\x93\xFA"), u"\u201c\u00fa");   // the system's stays 1252
    LCID other = 0;
    // A new thread has its own unset locale, so it sees the system's.
    std::thread([&] { other = GetThreadLocale(); }).join();
    EXPECT_EQ(other, 0x0409u);

    struct Case {
        const char* label;
        // 0x10411 is the accepted 0x0411 with a sort order in its upper half.
        LCID lcid;
    } refused[] = {{"neutral", 0}, {"unknown language", 0x0033}, {"sort order", 0x10411}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_FALSE(SetThreadLocale(c.lcid));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(GetThreadLocale(), 0x0411u);
    }
    // The setting belongs to the thread and could outlast this test. It cannot be unset, since 0
    // is refused, so the system's value is set instead.
    ASSERT_TRUE(SetThreadLocale(0x0409));
}

}  // namespace
