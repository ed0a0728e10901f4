/*
 * Exercises the Windows global and heap allocation calls: zero filling, reported sizes, lock
 * counts, refusal of blocks they do not hold, and failure when memory runs out. The tests need no
 * fixture, but the last error and injected faults outlive a call, so an error is read straight
 * after the call that set it. The leak test does its work just in an AddressSanitizer build, which
 * the macros below detect; there it hides block addresses and asks the leak checker whether it
 * notices.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "winplat/testing.h"
#include "winplat/windows.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. The latter sits in a
// nested #if because a compiler without it could not parse the call, even behind a defined() check
// in the same condition.
#define MEMORY_TESTS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TESTS_LEAK_CHECKED 1
#endif
#endif
#ifdef MEMORY_TESTS_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(KernelMemory, GlobalFixedZeroFilledAndSized) {
    auto* p = static_cast<unsigned char*>(GlobalAlloc(GPTR, 100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalSize(p), 100u);
    EXPECT_EQ(GlobalLock(p), p);  // a fixed block is its own pointer
    EXPECT_EQ(GlobalFree(p), nullptr);
}

TEST(KernelMemory, GlobalMoveableLocksCount) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);
    EXPECT_EQ(p[15], 0);
    // The second lock gives the same address and raises the count to 2, so the unlocks below take
    // it to 1 (true) and then to 0 (false).
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h));                             // still locked once
    EXPECT_FALSE(GlobalUnlock(h));                            // now unlocked ...
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));  // ... which is no error
    EXPECT_EQ(GlobalSize(h), 16u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(KernelMemory, ForeignPointersAreRefused) {
    int local = 0;
    // GlobalFree reports success with null and failure by handing the handle back.
    EXPECT_EQ(GlobalFree(&local), static_cast<HGLOBAL>(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(&local), 0u);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(GlobalFree(h), nullptr);
    // No allocation may come between the two frees: it could be given the same address, and this
    // free would then succeed.
    EXPECT_EQ(GlobalFree(h), h);  // twice
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(KernelMemory, HeapZeroFillsAndDestroyFreesEverything) {
    HANDLE heap = HeapCreate(0, 8192, 0);
    ASSERT_NE(heap, nullptr);
    for (int i = 0; i < 50; ++i) {
        // Sizes run from 64 to 113 bytes, so index 63 exists in the smallest block too. The blocks
        // are left for HeapDestroy to release.
        auto* p = static_cast<unsigned char*>(
            HeapAlloc(heap, HEAP_ZERO_MEMORY, 64 + static_cast<SIZE_T>(i)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[63], 0);
    }
    void* q = HeapAlloc(heap, 0, 10);
    EXPECT_EQ(HeapSize(heap, 0, q), 10u);
    q = HeapReAlloc(heap, HEAP_ZERO_MEMORY, q, 20);
    ASSERT_NE(q, nullptr);
    // Byte 19 lies in the part added by growing from 10 to 20 bytes, which the zero flag must
    // cover.
    EXPECT_EQ(static_cast<unsigned char*>(q)[19], 0);
    EXPECT_TRUE(HeapFree(heap, 0, q));
    EXPECT_FALSE(HeapFree(heap, 0, q));  // not the heap's any more
    // The leak checker of the sanitizer build verifies that nothing stays.
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
}

TEST(KernelMemory, HeapWithMaximumDoesNotGrow) {
    // The third argument caps the heap at 100 bytes: 60 fits, 60 + 60 = 120 does not, and after
    // the first block is freed 60 fits again.
    HANDLE heap = HeapCreate(0, 0, 100);
    ASSERT_NE(heap, nullptr);
    void* a = HeapAlloc(heap, 0, 60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 60), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HeapFree(heap, 0, a);
    EXPECT_NE(HeapAlloc(heap, 0, 60), nullptr);
    HeapDestroy(heap);
}

TEST(KernelMemory, InjectedAllocationFailure) {
    // Lets one allocation pass and then fails one, so of the three below just the second returns
    // null.
    winplat::test::FailAllocations(1, 1);
    void* first = GlobalAlloc(GPTR, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    void* third = GlobalAlloc(GPTR, 8);
    EXPECT_NE(third, nullptr);
    GlobalFree(first);
    GlobalFree(third);
    winplat::test::ResetFaults();
}

#ifdef MEMORY_TESTS_LEAK_CHECKED
// Blocks kept where the leak checker cannot see them: their addresses
// inverted. Made in a frame of their own, so that no copy stays on the
// test's stack.
[[gnu::noinline]] std::vector<uintptr_t> LoseBlocks(UINT flags, int count) {
    std::vector<uintptr_t> hidden;
    for (int i = 0; i < count; ++i)
        hidden.push_back(~reinterpret_cast<uintptr_t>(GlobalAlloc(flags, 777)));
    return hidden;
}
#endif

TEST(KernelMemory, LostBlocksAreLeaksToTheLeakChecker) {
#ifndef MEMORY_TESTS_LEAK_CHECKED
    GTEST_SKIP() << "a build without the leak checker";
#else
    // The platform's own records of its blocks keep none of them: a block
    // only the records know of is reported, as a lost malloc would be.
    struct Case {
        const char* label;
        UINT flags;
    } cases[] = {{"fixed", GMEM_FIXED}, {"moveable", GMEM_MOVEABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A leak from an earlier test would make the later non-zero result meaningless. The
        // recoverable check returns its result instead of ending the process, so it can be
        // repeated.
        ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "nothing lost before";
        HGLOBAL kept = GlobalAlloc(c.flags, 777);
        ASSERT_NE(kept, nullptr);
        // One unreachable block of the eight is enough for the check below, so a stray copy of a
        // single address does not spoil it.
        std::vector<uintptr_t> lost = LoseBlocks(c.flags, 8);
        std::fprintf(stderr, "-- the leaks reported next are the test's own --\n");
        EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
        // Inverting again restores the handles, and freeing them shows that the platform still
        // knows the blocks.
        for (uintptr_t h : lost) EXPECT_EQ(GlobalFree(reinterpret_cast<HGLOBAL>(~h)), nullptr);
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a block still held is no leak";
        EXPECT_EQ(GlobalFree(kept), nullptr);
    }
#endif
}

}  // namespace
