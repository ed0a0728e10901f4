// Two libraries, each with its own copy of the class library: their own
// application object (started and ended by the loader), module state and
// resource handle; and the program's own state beside them.
#include <gtest/gtest.h>

#include <string>

#include "afxwin.h"
#include "winplat/testing.h"

using winplat::test::ScopedSandbox;

namespace {

struct Module {
    HMODULE h = nullptr;
    LPCWSTR (*appName)() = nullptr;
    int (*initCount)() = nullptr;
    void (*watchExit)(int*) = nullptr;
    HINSTANCE (*instance)() = nullptr;
    HINSTANCE (*resource)() = nullptr;
    void (*setResource)(HINSTANCE) = nullptr;
    int (*loadString)(UINT, int, LPCWSTR, LPWSTR, int) = nullptr;

    explicit Module(const char16_t* name) {
        h = LoadLibraryW(name);
        if (!h) return;
        appName = reinterpret_cast<decltype(appName)>(GetProcAddress(h, "TestAppName"));
        initCount = reinterpret_cast<decltype(initCount)>(GetProcAddress(h, "TestInitCount"));
        watchExit = reinterpret_cast<decltype(watchExit)>(GetProcAddress(h, "TestWatchExit"));
        instance = reinterpret_cast<decltype(instance)>(GetProcAddress(h, "TestInstance"));
        resource = reinterpret_cast<decltype(resource)>(GetProcAddress(h, "TestResourceHandle"));
        setResource =
            reinterpret_cast<decltype(setResource)>(GetProcAddress(h, "TestSetResourceHandle"));
        loadString = reinterpret_cast<decltype(loadString)>(GetProcAddress(h, "TestLoadString"));
    }
    std::u16string String(UINT id, int n = 0, LPCWSTR s = u"") const {
        WCHAR buf[128] = {};
        loadString(id, n, s, buf, 128);
        return buf;
    }
};

TEST(Modules, EachKeepsItsOwnApplicationStateAndResources) {
    ScopedSandbox sandbox{WINPLAT_MFC_FIXTURE_DIR};
    HINSTANCE programResources = AfxGetResourceHandle();
    int exitA = 0, exitB = 0;
    {
        Module a(u"WPTMFCA.DLL"), b(u"wptmfcb.dll");
        ASSERT_TRUE(a.h && b.h);
        ASSERT_TRUE(a.appName && b.appName && a.loadString && b.loadString);
        a.watchExit(&exitA);
        b.watchExit(&exitB);

        // Nothing of the class library is seen from outside but the entry
        // point: another module could otherwise bind to this copy's state.
        EXPECT_NE(GetProcAddress(a.h, "DllMain"), nullptr);
        for (const char* name : {"_Z17AfxGetModuleStatev", "_Z10AfxWndProcP6HWND__jml",
                                 "_ZN4CWnd10FromHandleEP6HWND__"})
            EXPECT_EQ(GetProcAddress(a.h, name), nullptr) << name;

        // Started once each by the loader, under their own names.
        EXPECT_EQ(a.initCount(), 1);
        EXPECT_EQ(b.initCount(), 1);
        EXPECT_EQ(std::u16string(a.appName()), u"WPTMFCA.DLL");
        EXPECT_EQ(std::u16string(b.appName()), u"WPTMFCB.DLL");
        EXPECT_EQ(a.instance(), a.h);
        EXPECT_EQ(b.instance(), b.h);
        EXPECT_EQ(a.resource(), a.h);
        EXPECT_EQ(b.resource(), b.h);
        EXPECT_EQ(AfxGetApp(), nullptr) << "the program has no application object of theirs";

        struct Case {
            const char* label;
            const Module& m;
            UINT id;
            std::u16string want;
        } cases[] = {
            {"A's own string", a, 1, u"Alpha library"},
            {"B's own string", b, 1, u"Beta library"},
            {"a format from A's resources", a, 2, u"3 copies of x"},
            {"B has no string 2", b, 2, u""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(c.m.String(c.id, 3, u"x"), c.want);
        }

        // A takes B's resources; B and the program are not moved.
        a.setResource(b.h);
        EXPECT_EQ(a.String(1), u"Beta library");
        EXPECT_EQ(b.String(1), u"Beta library");
        EXPECT_EQ(b.resource(), b.h);
        EXPECT_EQ(AfxGetResourceHandle(), programResources);
        a.setResource(a.h);
        EXPECT_EQ(a.String(1), u"Alpha library");

        EXPECT_EQ(exitA, 0);
        FreeLibrary(b.h);
        EXPECT_EQ(exitB, 1) << "the last FreeLibrary ends the application";
        EXPECT_EQ(exitA, 0);
        FreeLibrary(a.h);
    }
    EXPECT_EQ(exitA, 1);
}

}  // namespace
