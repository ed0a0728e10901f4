// Posting, the per-thread queue, message loops that never wait, and the
// default procedure's answers.
#include <gtest/gtest.h>

#include <thread>

#include "user_util.h"

using namespace usertest;

namespace {

// The cases share one queue and run in order, so each PM_REMOVE changes what the next one finds.
// By wParam the queue starts as 1, 2, 3, 4. The first case leaves it alone, the next two take 3
// and then 2 from the middle, and the unfiltered peeks then get 1 and 4: filtered removal keeps
// the order of the rest.
TEST_F(UserTest, PostedMessagesComeInOrderThroughFilters) {
    HWND a = Top(u"a"), b = Top(u"b");
    HWND ac = Child(a, 1);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageW(ac, WM_USER + 3, 3, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 4, 0));  // a thread message
    MSG m;
    struct Case {
        const char* label;
        HWND filter;
        UINT lo, hi;
        UINT remove;
        bool found;
        WPARAM wParam;
    } cases[] = {
        {"peek without removing", nullptr, 0, 0, PM_NOREMOVE, true, 1},
        {"a window and its children", a, WM_USER + 2, WM_USER + 3, PM_REMOVE, true, 3},
        {"range", nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE, true, 2},
        {"nothing in range", nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE, false, 0},
        {"first left", nullptr, 0, 0, PM_REMOVE, true, 1},
        {"thread message", nullptr, 0, 0, PM_REMOVE, true, 4},
        {"empty", nullptr, 0, 0, PM_REMOVE, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        m = MSG{};
        EXPECT_EQ(PeekMessageW(&m, c.filter, c.lo, c.hi, c.remove), c.found ? TRUE : FALSE);
        if (c.found) {
            EXPECT_EQ(m.wParam, c.wParam);
        }
    }
}

TEST_F(UserTest, LoopDispatchesUntilQuitAndNeverWaits) {
    HWND h = Top();
    int seen = 0;
    Recorder::hook = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT&) {
        if (msg == WM_USER) {
            ++seen;
            // Quit is asked for while the third message still waits. It has to come out after that
            // one, so seen reaches 3 and the loop then ends with 42 in wParam.
            if (w == 2) PostQuitMessage(42);
        }
        return false;
    };
    for (WPARAM i = 1; i <= 3; ++i) PostMessageW(h, WM_USER, i, 0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // Posted messages go before the quit.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 42u);

    // An empty queue ends the loop at once instead of blocking.
    SetLastError(0);
    // An empty queue gives the same FALSE and WM_QUIT as a real quit; ERROR_TIMEOUT tells the two
    // apart, which is why the last error is cleared first.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
}

TEST_F(UserTest, DestroyingAWindowDropsItsPostedMessages) {
    HWND a = Top(), b = Top();
    PostMessageW(a, WM_USER, 1, 0);
    PostMessageW(b, WM_USER, 2, 0);
    // The message for a was posted first, so finding b's at the head of the queue shows that a's
    // went with its window.
    DestroyWindow(a);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, b);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserTest, AnotherThreadsWindowIsRefusedCleanly) {
    HWND h = Top();
    struct Result {
        LRESULT sent;
        DWORD sendError;
        BOOL posted;
        DWORD postError;
        BOOL destroyed;
        DWORD destroyError;
        int length;
    } r{};
    // The thread only gathers results. It is joined in the same statement, so r is complete and
    // needs no lock when the checks below read it.
    std::thread([&] {
        SetLastError(0);
        r.sent = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
        r.sendError = GetLastError();
        r.posted = PostMessageW(h, WM_USER, 0, 0);
        r.postError = GetLastError();
        r.destroyed = DestroyWindow(h);
        r.destroyError = GetLastError();
        MSG m;
        // The other thread's queue is its own.
        r.length = PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    }).join();
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.sendError, DWORD(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_FALSE(r.posted);
    EXPECT_EQ(r.postError, DWORD(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_FALSE(r.destroyed);
    EXPECT_EQ(r.destroyError, DWORD(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_EQ(r.length, 0);
    EXPECT_TRUE(IsWindow(h));
    // From the owning thread the same message gets the length of the title, so the 0 above was the
    // refusal and not an empty title.
    EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 3);
}

TEST_F(UserTest, DefaultProcedureAnswers) {
    HWND top = Top(u"top");
    HWND child = Child(top, 5);
    HWND owned = CreateWindowExW(0, kClass, u"owned", WS_POPUP, 0, 0, 10, 10, child, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(owned);
    // The owner of a top-level window is the root of the window named as parent.
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(owned), top);

    Recorder::log.clear();
    // Unanswered, WM_HELP climbs from a child to its parent and from an owned window to its owner,
    // so each send leaves two entries in the trace.
    SendMessageW(child, WM_HELP, 0, 0);
    SendMessageW(owned, WM_HELP, 0, 0);
    EXPECT_EQ(Recorder::Trace({{top, "top"}, {child, "child"}, {owned, "owned"}}),
              "HELP@child HELP@top HELP@owned HELP@top");

    // WM_CLOSE destroys; an owner takes its owned windows with it.
    Recorder::log.clear();
    // The owned window is gone completely before top hears WM_DESTROY. The child goes between
    // top's DESTROY and NCDESTROY, and PARENTNOTIFY is the child telling its parent.
    SendMessageW(top, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(Recorder::Trace({{top, "top"}, {child, "child"}, {owned, "owned"}}),
              "CLOSE@top DESTROY@owned NCDESTROY@owned DESTROY@top PARENTNOTIFY@top DESTROY@child "
              "NCDESTROY@child NCDESTROY@top");
}

}  // namespace
