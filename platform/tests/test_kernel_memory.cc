#include <gtest/gtest.h>

#include "winplat/testing.h"
#include "winplat/windows.h"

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
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h));                             // still locked once
    EXPECT_FALSE(GlobalUnlock(h));                            // now unlocked ...
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));  // ... which is no error
    EXPECT_EQ(GlobalSize(h), 16u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(KernelMemory, ForeignPointersAreRefused) {
    int local = 0;
    EXPECT_EQ(GlobalFree(&local), static_cast<HGLOBAL>(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(&local), 0u);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h);  // twice
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(KernelMemory, HeapZeroFillsAndDestroyFreesEverything) {
    HANDLE heap = HeapCreate(0, 8192, 0);
    ASSERT_NE(heap, nullptr);
    for (int i = 0; i < 50; ++i) {
        auto* p = static_cast<unsigned char*>(
            HeapAlloc(heap, HEAP_ZERO_MEMORY, 64 + static_cast<SIZE_T>(i)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[63], 0);
    }
    void* q = HeapAlloc(heap, 0, 10);
    EXPECT_EQ(HeapSize(heap, 0, q), 10u);
    q = HeapReAlloc(heap, HEAP_ZERO_MEMORY, q, 20);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(q)[19], 0);
    EXPECT_TRUE(HeapFree(heap, 0, q));
    EXPECT_FALSE(HeapFree(heap, 0, q));  // not the heap's any more
    // The leak checker of the sanitizer build verifies that nothing stays.
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
}

TEST(KernelMemory, HeapWithMaximumDoesNotGrow) {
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

}  // namespace
