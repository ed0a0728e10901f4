// The recorded services: help and shell calls as the UI makes them, each
// failing on demand, themes asked through the library loaded by name,
// activation contexts nesting, device-change broadcasts reaching a modal
// dialog, and the INF copy into the sandbox's INF folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog_util.h"
#include "winplat/dbt.h"
#include "winplat/htmlhelp.h"
#include "winplat/services_testing.h"
#include "winplat/setupapi.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/uxtheme.h"

using namespace usertest;
namespace ui = winplat::test::ui;
namespace wt = winplat::test;

namespace {

// Drives the help, shell, theme, activation context, device notification and INF copy calls
// against a sandboxed platform, then compares return values, last errors and the platform's own
// log of those calls. The fixture lays down two small help files and empties the log, which every
// test then shares through the ServiceCalls and ClearServiceCalls helpers. Most tests walk a table
// of cases, and those that check an exact count per case have to clear the log before the call
// under test. Injected faults, hidden modules and the dialog's static fields are also shared
// state, so the order of steps inside a test matters.
struct ServicesTest : DialogTest {
    wt::ScopedSandbox sandbox;
    // The base sets up first. The log is then emptied, so anything recorded during that set-up
    // cannot disturb the counts the tests check.
    void SetUp() override {
        DialogTest::SetUp();
        wt::ClearServiceCalls();
        CreateDirectoryW(u"C:\\Help", nullptr);
        // The contents are mere filler. The help calls need the files to exist, since a path that
        // is not there is refused with ERROR_FILE_NOT_FOUND.
        Write(u"C:\\Help\\driver.chm", "chm");
        Write(u"C:\\Help\\driver.hlp", "hlp");
    }
    void TearDown() override {
        wt::ClearServiceCalls();
        DialogTest::TearDown();
    }
    // Replaces any file already at the path. A failed ASSERT in here leaves only this helper, and
    // the calling test runs on; the macro also requires the helper to return void.
    static void Write(const char16_t* path, const std::string& text) {
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        CloseHandle(h);
    }
    // Returns a marker text when the file cannot be opened, so a test can compare for absence as
    // it does for content. At most 256 bytes are read, so a longer file would be compared by its
    // beginning only.
    static std::string Read(const char16_t* path) {
        HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        char buf[256];
        DWORD n = 0;
        ReadFile(h, buf, sizeof buf, &n, nullptr);
        CloseHandle(h);
        // Built from the byte count, since ReadFile adds no terminator.
        return std::string(buf, n);
    }
};

TEST_F(ServicesTest, HelpAndShellCallsRecorded) {
    HWND page = Top(u"page");
    // Pairs of control id and help topic closed by a zero pair: controls 111 and 112 both lead to
    // topic 501. Being static, the table can be used in the lambda without a capture.
    static const DWORD kTopicMap[] = {111, 501, 112, 501, 0, 0};
    struct Want {
        std::string function;
        HWND window;
        std::u16string file, text, parameters;
        UINT command;
        ULONG_PTR data;
        // The defaults let a case that succeeds leave off its last two values.
        bool failed = false;
        DWORD error = 0;
    };
    struct Case {
        const char* label;
        // Each lambda turns its API's own sign of success into a bool: a non-null window, a
        // non-zero BOOL, or a value above 32.
        std::function<bool()> call;  // whether it succeeded
        Want want;
    };
    const Case cases[] = {
        {"HTML Help topic",
         [] {
             return HtmlHelpW(GetDesktopWindow(), u"C:\\Help\\driver.chm", HH_HELP_CONTEXT, 503) !=
                    nullptr;
         },
         {"HtmlHelpW", GetDesktopWindow(), u"C:\\Help\\driver.chm", u"", u"", HH_HELP_CONTEXT,
          503}},
        {"HTML Help, missing file",
         [] { return HtmlHelpW(nullptr, u"C:\\Help\\gone.chm", HH_HELP_CONTEXT, 503) != nullptr; },
         {"HtmlHelpW", nullptr, u"C:\\Help\\gone.chm", u"", u"", HH_HELP_CONTEXT, 503, true,
          ERROR_FILE_NOT_FOUND}},
        {"WinHelp topic",
         [page] { return WinHelpW(page, u"C:\\Help\\driver.hlp", HELP_CONTEXT, 150) != 0; },
         {"WinHelpW", page, u"C:\\Help\\driver.hlp", u"", u"", HELP_CONTEXT, 150}},
        {"WinHelp context help with the whole table",
         [page] {
             // The table travels as an integer holding its address, and the record is expected to
             // hold that same address.
             return WinHelpW(page, u"C:\\Help\\driver.hlp", HELP_WM_HELP,
                             reinterpret_cast<ULONG_PTR>(kTopicMap)) != 0;
         },
         {"WinHelpW", page, u"C:\\Help\\driver.hlp", u"", u"", HELP_WM_HELP,
          reinterpret_cast<ULONG_PTR>(kTopicMap)}},
        {"WinHelp, missing file",
         [page] { return WinHelpW(page, u"C:\\Help\\gone.hlp", HELP_CONTEXT, 1) != 0; },
         {"WinHelpW", page, u"C:\\Help\\gone.hlp", u"", u"", HELP_CONTEXT, 1, true,
          ERROR_FILE_NOT_FOUND}},
        {"a web page opened",
         [page] {
             // ShellExecuteW reports through its return value, where 32 and below are error codes.
             // In the record the verb is expected as the text and the show state as the command.
             return reinterpret_cast<uintptr_t>(ShellExecuteW(
                        page, u"open", u"http://support.example/", nullptr, nullptr, SW_HIDE)) > 32;
         },
         {"ShellExecuteW", page, u"http://support.example/", u"open", u"", SW_HIDE, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wt::ClearServiceCalls();
        EXPECT_EQ(c.call(), !c.want.failed);
        auto calls = wt::ServiceCalls();
        // Stops the test on a wrong count, so that calls[0] is never read from an empty list.
        ASSERT_EQ(calls.size(), 1u);
        const wt::ServiceCall& got = calls[0];
        EXPECT_EQ(got.function, c.want.function);
        EXPECT_EQ(got.window, c.want.window);
        EXPECT_EQ(got.file, c.want.file);
        EXPECT_EQ(got.text, c.want.text);
        EXPECT_EQ(got.command, c.want.command);
        EXPECT_EQ(got.data, c.want.data);
        EXPECT_EQ(got.failed, c.want.failed);
        EXPECT_EQ(got.error, c.want.error);
    }
}

// Asks for a window type before it exists, defines it, reads it back and opens a topic in it.
// These four calls, in this order, are the log entries 0 to 3 checked at the end.
TEST_F(ServicesTest, HelpWindowTypeSetAndRead) {
    // The part after the > names the window type; the log is expected to hold it alone, as
    // "popupuse".
    const char16_t* address = u"C:\\Help\\driver.chm>popupuse";
    HH_WINTYPE* got = nullptr;
    // The call writes a pointer into got, hence the address of a pointer. An unknown type gives -1
    // cast to a window handle, not null, and leaves got untouched.
    EXPECT_EQ(HtmlHelpW(nullptr, address, HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&got)),
              reinterpret_cast<HWND>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(got, nullptr);

    // Built as context help builds it: ANSI strings after the record.
    struct Block {
        HH_WINTYPE wt;
        char type[16], caption[32];
    } block{};
    // Both texts fit with their terminators: 9 of 16 bytes here and 20 of 32 for the caption.
    std::strcpy(block.type, "popupuse");
    std::strcpy(block.caption, "Printer Driver Help");
    // Covers the record and the strings behind it, so it is larger than HH_WINTYPE. The copy read
    // back below reports the plain record size instead.
    block.wt.cbStruct = sizeof block;
    block.wt.pszType = block.type;
    block.wt.pszCaption = block.caption;
    // Tells HTML Help which members count. The log check below repeats this mask, so the two have
    // to change together.
    block.wt.fsValidMembers = 0xD1E | HHWIN_PARAM_PROPERTIES | HHWIN_PARAM_RECT;
    block.wt.fsWinProperties = HHWIN_PROP_CHANGE_TITLE;
    block.wt.dwStyles = WS_DLGFRAME | WS_THICKFRAME;
    block.wt.dwExStyles = 0x80;
    // Left, top, right and bottom, not a width and height: from -150 to 350 and from 110 to 610 is
    // 500 each way. The negative left edge is checked to come back with its sign.
    block.wt.rcWindowPos = {-150, 110, 350, 610};
    block.wt.nShowState = SW_SHOW;
    block.wt.hwndCaller = GetDesktopWindow();
    HtmlHelpW(nullptr, address, HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&block.wt));
    // The record's string pointers lead into this block. Had only the pointers been kept, the type
    // and caption read back below would now be empty.
    std::memset(&block, 0, sizeof block);  // HTML Help keeps its own copy

    EXPECT_NE(HtmlHelpW(nullptr, address, HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&got)),
              reinterpret_cast<HWND>(static_cast<intptr_t>(-1)));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(static_cast<const char*>(got->pszType), "popupuse");
    EXPECT_STREQ(static_cast<const char*>(got->pszCaption), "Printer Driver Help");
    EXPECT_EQ(got->rcWindowPos.left, -150);
    EXPECT_EQ(got->cbStruct, static_cast<int>(sizeof(HH_WINTYPE)));
    // The topic opens a real window titled with the caption from the stored type. The test owns it
    // and destroys it at the end.
    HWND shown = HtmlHelpW(nullptr, address, HH_HELP_CONTEXT, 645);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ui::Text(shown), u"Printer Driver Help");

    auto calls = wt::ServiceCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].failed);
    EXPECT_EQ(calls[0].text, u"popupuse");
    // The strings went in as ANSI and are expected in the log as UTF-16.
    const wt::HelpWindowType& set = calls[1].windowType;
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HH_SET_WIN_TYPE));
    EXPECT_EQ(set.type, u"popupuse");
    EXPECT_EQ(set.caption, u"Printer Driver Help");
    EXPECT_EQ(set.validMembers, 0xD1Eu | HHWIN_PARAM_PROPERTIES | HHWIN_PARAM_RECT);
    EXPECT_EQ(set.rect.bottom, 610);
    EXPECT_EQ(set.showState, SW_SHOW);
    EXPECT_EQ(set.caller, GetDesktopWindow());
    EXPECT_EQ(calls[3].data, 645u);
    DestroyWindow(shown);
}

// Runs each call twice, first without a fault and then with one, so that the failure can be put
// down to the fault.
TEST_F(ServicesTest, FailuresInjected) {
    HWND page = Top(u"page");
    struct Case {
        // Serves both as the key for the fault and as the name expected in the log, so it must be
        // spelled as the log spells it: RegisterDeviceNotification has no A, SetupCopyOEMInfA
        // does.
        const char* function;
        DWORD error;
        std::function<bool()> call;  // whether it succeeded
    };
    static const GUID kUsb = {
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    const Case cases[] = {
        {"HtmlHelpW", ERROR_ACCESS_DENIED,
         [] { return HtmlHelpW(nullptr, u"C:\\Help\\driver.chm", HH_HELP_CONTEXT, 1) != nullptr; }},
        {"WinHelpW", ERROR_ACCESS_DENIED,
         [] { return WinHelpW(nullptr, u"C:\\Help\\driver.hlp", HELP_CONTEXT, 1) != 0; }},
        {"ShellExecuteW", SE_ERR_NOASSOC,
         [] {
             HINSTANCE r = ShellExecuteW(nullptr, u"open", u"http://x/", nullptr, nullptr, SW_HIDE);
             return reinterpret_cast<uintptr_t>(r) > 32;
         }},
        {"IsThemeActive", ERROR_ACCESS_DENIED,
         [] {
             // Themes are off until set, as the theme test shows. Without this the call would
             // answer FALSE even with no fault, and the faulted run would tell nothing.
             wt::ApplySettings("themes = 1");
             return IsThemeActive() != 0;
         }},
        {"CreateActCtxW", ERROR_OUTOFMEMORY,
         [] {
             ACTCTXW ctx{};
             ctx.cbSize = sizeof ctx;
             ctx.lpSource = u"C:\\Help\\driver.chm";
             return CreateActCtxW(&ctx) != INVALID_HANDLE_VALUE;
         }},
        {"ActivateActCtx", ERROR_OUTOFMEMORY,
         [] {
             // A null handle can be activated, which avoids creating a context first. That
             // creation would be logged too and break the count of one.
             ULONG_PTR cookie = 0;
             return ActivateActCtx(nullptr, &cookie) != 0;
         }},
        {"RegisterDeviceNotification", ERROR_NOT_ENOUGH_MEMORY,
         [page] {
             DEV_BROADCAST_DEVICEINTERFACE_A filter{};
             filter.dbcc_size = sizeof filter;
             filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
             filter.dbcc_classguid = kUsb;
             return RegisterDeviceNotificationA(page, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) !=
                    nullptr;
         }},
        {"SetupCopyOEMInfA", ERROR_ACCESS_DENIED,
         [] {
             return SetupCopyOEMInfA("C:\\Help\\driver.hlp", nullptr, SPOST_PATH, 0, nullptr, 0,
                                     nullptr, nullptr) != 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // Each works without the fault...
        wt::ClearServiceCalls();
        wt::ResetFaults();
        bool works = c.call();
        // The theme query is let off here: its answer in the run without a fault is not checked.
        EXPECT_TRUE(works || std::string(c.function) == "IsThemeActive");
        // ...and fails with it, recorded as failed.
        wt::ClearServiceCalls();
        wt::FailService(c.function, c.error);
        // Clears what the first run may have left, so the error read below comes from the faulted
        // call.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        // These two are not checked through the last error: ShellExecuteW returns its code, and
        // IsThemeActive gives just a yes or no. Their codes are still compared in the log entry
        // below.
        if (std::string(c.function) != "ShellExecuteW" &&
            std::string(c.function) != "IsThemeActive") {
            EXPECT_EQ(GetLastError(), c.error);
        }
        auto calls = wt::ServiceCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, c.function);
        EXPECT_TRUE(calls[0].failed);
        EXPECT_EQ(calls[0].error, c.error);
        wt::FailService(c.function, 0);
    }
    // The fixture's own TearDown clears only the log, so the faults are dropped here.
    wt::ResetFaults();
}

TEST_F(ServicesTest, ThemesAskedThroughTheLibraryLoadedByName) {
    typedef BOOL (*IsThemeActiveFn)();
    // Gives the theme answer, or -1 when the library cannot be loaded and -2 when it lacks the
    // export. The library is loaded and freed on each call, so a module or export hidden in
    // between shows in the next answer.
    auto ask = []() -> int {
        HMODULE lib = LoadLibraryW(u"UXTHEME.DLL");
        if (!lib) return -1;
        auto fn = reinterpret_cast<IsThemeActiveFn>(GetProcAddress(lib, "IsThemeActive"));
        int r = fn ? fn() : -2;
        FreeLibrary(lib);
        return r;
    };
    EXPECT_EQ(ask(), FALSE);
    wt::ApplySettings("themes = 1");
    EXPECT_EQ(ask(), TRUE);
    // The export has to be hidden before the module, because once the library cannot load, -2 can
    // no longer come up. The lower-case name here also has to match the upper-case one being
    // loaded.
    wt::HideExport("uxtheme.dll", "IsThemeActive");
    EXPECT_EQ(ask(), -2);
    wt::HideModule("UXTHEME.DLL");
    EXPECT_EQ(ask(), -1);
    // Only the first two questions reached IsThemeActive; the other two stopped at the missing
    // export and the missing library.
    EXPECT_EQ(wt::ServiceCalls().size(), 2u);
}

TEST_F(ServicesTest, ActivationContextsNest) {
    HMODULE self = GetModuleHandleW(u"kernel32.dll");
    ACTCTXW ctx{};
    ctx.cbSize = sizeof ctx;
    // The flags say which optional members are to be read: here the module and the resource name,
    // with lpSource left null.
    ctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.hModule = self;
    ctx.lpResourceName = MAKEINTRESOURCEW(2);
    HANDLE a = CreateActCtxW(&ctx);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // A resource given by number is logged as # and the number, so 2 becomes "#2".
    EXPECT_EQ(wt::ServiceCalls().back().text, u"#2");

    ULONG_PTR outer = 0, inner = 0;
    // Each activation hands out its own cookie, even for the same context, and cookies are to be
    // given back in reverse order.
    ASSERT_TRUE(ActivateActCtx(a, &outer));
    ASSERT_TRUE(ActivateActCtx(a, &inner));
    // The outer one cannot end first, unless forced.
    EXPECT_FALSE(DeactivateActCtx(0, outer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_EARLY_DEACTIVATION));
    // The refused attempt changed nothing, so both still end normally, the inner one first.
    EXPECT_TRUE(DeactivateActCtx(0, inner));
    EXPECT_TRUE(DeactivateActCtx(0, outer));
    // The cookie is spent by now, which is a different error from ending it too early.
    EXPECT_FALSE(DeactivateActCtx(0, outer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_INVALID_DEACTIVATION));
    ASSERT_TRUE(ActivateActCtx(a, &outer));
    ASSERT_TRUE(ActivateActCtx(nullptr, &inner));
    // Forcing the outer one also takes off the activation above it, so the inner cookie is not
    // given back afterwards.
    EXPECT_TRUE(DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, outer));
    // Released while active, the context lives until deactivated.
    ASSERT_TRUE(ActivateActCtx(a, &outer));
    // Creation holds one reference and the activation another. This drops the first, the
    // deactivation drops the last, and then the handle is refused.
    ReleaseActCtx(a);
    EXPECT_TRUE(DeactivateActCtx(0, outer));
    EXPECT_FALSE(ActivateActCtx(a, &outer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // With no flags set, the module and resource name still in the structure are ignored and
    // lpSource decides.
    ctx.dwFlags = 0;
    ctx.lpSource = u"C:\\nothing.manifest";
    EXPECT_EQ(CreateActCtxW(&ctx), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The source file is still missing, yet the error is now about the parameter: the size is
    // checked before the file is looked for.
    ctx.cbSize = 8;
    EXPECT_EQ(CreateActCtxW(&ctx), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A connection dialog as the USB setup shows it: registered for USB device
// interfaces, ending on the sixth change of the device tree, on a removal,
// or by Cancel; an arrival starts the count again.
struct UsbDialog {
    // Static because the dialog procedure is a plain callback with no object behind it. Only one
    // such dialog can therefore be open at a time.
    static inline HDEVNOTIFY handle = nullptr;
    // Changes of the device tree since the dialog opened or since the last arrival. The test sets
    // it to zero before each dialog.
    static inline int events = 0;
    // Read once, in WM_INITDIALOG, so it must be set before the dialog is created.
    static inline bool registerIt = true;
    // The value given to EndDialog becomes the result of the dialog call: 10000 for six changes,
    // 10001 for a removal, IDCANCEL for Cancel.
    static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        static const GUID kUsb = {
            0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
        switch (m) {
            case WM_INITDIALOG:
                if (registerIt) {
                    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
                    filter.dbcc_size = sizeof filter;
                    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
                    filter.dbcc_classguid = kUsb;
                    handle = RegisterDeviceNotificationA(h, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
                }
                return FALSE;
            case WM_DEVICECHANGE:
                // The counter moves only when the first test holds, so arrivals and removals are
                // not counted.
                if (w == DBT_DEVNODES_CHANGED && ++events == 6) EndDialog(h, 10000);
                if (w == DBT_DEVICEARRIVAL) {
                    // The pointer is read only in this branch, since a device tree change carries
                    // no such record.
                    auto* hdr = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
                    EXPECT_EQ(hdr->dbcc_devicetype, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
                    EXPECT_STREQ(hdr->dbcc_name, "\\\\?\\USB#VID_1234");
                    events = 0;
                }
                if (w == DBT_DEVICEREMOVECOMPLETE) EndDialog(h, 10001);
                return TRUE;
            case WM_COMMAND:
                if (LOWORD(w) == IDCANCEL) EndDialog(h, IDCANCEL);
                return TRUE;
            case WM_DESTROY:
                if (handle) UnregisterDeviceNotification(handle);
                // Cleared so that a later dialog that does not register finds nothing to
                // unregister; the unregistered case expects an empty log.
                handle = nullptr;
                return FALSE;
        }
        return FALSE;
    }
};

// Each case opens a real modal dialog, and a script feeds it events from inside. The result, the
// reach of the last event and the log are checked once the dialog has closed.
TEST_F(ServicesTest, DeviceChangeBroadcastsReachADialog) {
    static const GUID kUsb = {
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    static const GUID kOther = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME, u"USB", 200, 100);
    t.item(u"Button", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 140, 80, 50, 14, u"Cancel");
    enum Event { kNodes, kArrival, kRemoval, kOtherClass, kCancel };
    struct Case {
        const char* label;
        bool registered;
        std::vector<Event> events;
        INT_PTR result;
        int reachedLast;  // windows the last broadcast reached
    };
    // In the second case the count goes to 3, the arrival sets it back to 0, and six more changes
    // bring it to 6 and the result 10000. The class case sends a removal of another class; had it
    // arrived, the result would be 10001 instead of IDCANCEL.
    const Case cases[] = {
        {"six changes connect", true, {kNodes, kNodes, kNodes, kNodes, kNodes, kNodes}, 10000, 1},
        {"an arrival starts again",
         true,
         {kNodes, kNodes, kNodes, kArrival, kNodes, kNodes, kNodes, kNodes, kNodes, kNodes},
         10000,
         1},
        {"a removal", true, {kNodes, kRemoval}, 10001, 1},
        {"another class does not reach it", true, {kOtherClass, kCancel}, IDCANCEL, 0},
        {"unregistered: no arrival, changes still",
         false,
         {kArrival, kNodes, kCancel},
         IDCANCEL,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UsbDialog::events = 0;
        UsbDialog::registerIt = c.registered;
        wt::ClearServiceCalls();
        ui::Script script;
        std::vector<int> reached;
        // Must be in place before the dialog opens, because that call does not return until the
        // dialog ends. The caption has to match the template's, and the captured locals outlive
        // the call.
        script.OnCaption(u"USB", [&](HWND dlg, const ui::Modal&) {
            for (Event e : c.events) {
                switch (e) {
                    case kNodes:
                        reached.push_back(wt::BroadcastDeviceChange(DBT_DEVNODES_CHANGED));
                        break;
                    case kArrival:
                        reached.push_back(wt::BroadcastDeviceChange(DBT_DEVICEARRIVAL, &kUsb,
                                                                    u"\\\\?\\USB#VID_1234"));
                        break;
                    case kRemoval:
                        reached.push_back(
                            wt::BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, &kUsb, u"x"));
                        break;
                    case kOtherClass:
                        reached.push_back(
                            wt::BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, &kOther, u"x"));
                        break;
                    case kCancel:
                        // A click reaches no windows by broadcast, so 0 stands for a click that
                        // worked and -1 for one that did not. Cases ending in Cancel therefore
                        // expect 0.
                        reached.push_back(ui::Click(ui::Find(dlg, IDCANCEL)) ? 0 : -1);
                        break;
                }
            }
        });
        INT_PTR r = DialogBoxIndirectParamW(nullptr, t.get(), nullptr, UsbDialog::Proc, 0);
        EXPECT_EQ(r, c.result);
        ASSERT_FALSE(reached.empty());
        EXPECT_EQ(reached.back(), c.reachedLast);
        auto calls = wt::ServiceCalls();
        // One call comes from WM_INITDIALOG and one from WM_DESTROY. The broadcasts themselves are
        // not expected in the log.
        if (c.registered) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].function, "RegisterDeviceNotification");
            EXPECT_EQ(calls[0].text, u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
            EXPECT_EQ(calls[1].function, "UnregisterDeviceNotification");
            EXPECT_FALSE(calls[1].failed);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    // Refused registrations.
    HWND w = Top();
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = 6;
    EXPECT_EQ(RegisterDeviceNotificationA(w, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Each fault is put right before the next is made, so every refusal has a single cause: the
    // type, then the size, then the window.
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_size = 12;
    EXPECT_EQ(RegisterDeviceNotificationA(w, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    filter.dbcc_size = sizeof filter;
    EXPECT_EQ(RegisterDeviceNotificationA(nullptr, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // A handle that no registration gave out is refused.
    EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(1)));
}

// The cases build on one another through the INF folder, so their order matters: which number a
// file gets depends on the copies before it.
TEST_F(ServicesTest, InfCopiedIntoTheInfFolder) {
    CreateDirectoryW(u"C:\\Setup", nullptr);
    Write(u"C:\\Setup\\printer.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    Write(u"C:\\Setup\\other.inf", "[Version]\r\n");
    struct Case {
        const char* label;
        const char* source;
        DWORD size;  // of the destination buffer
        BOOL ok;
        DWORD error;
        const char* destination;
    };
    // The path "C:\WINDOWS\inf\oem1.inf" needs 24 bytes, so a buffer of 10 is refused. The next
    // case copies the same file and still gets oem1, which shows that the refusal used up no
    // number.
    const Case cases[] = {
        {"first copy", "C:\\Setup\\printer.inf", 260, TRUE, 0, "C:\\WINDOWS\\inf\\oem0.inf"},
        {"the same file again is found", "c:\\setup\\PRINTER.INF", 260, TRUE, 0,
         "C:\\WINDOWS\\inf\\oem0.inf"},
        {"a buffer too small copies nothing", "C:\\Setup\\other.inf", 10, FALSE,
         ERROR_INSUFFICIENT_BUFFER, ""},
        {"another file the next number", "C:\\Setup\\other.inf", 260, TRUE, 0,
         "C:\\WINDOWS\\inf\\oem1.inf"},
        {"a missing file", "C:\\Setup\\gone.inf", 260, FALSE, ERROR_FILE_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char dest[260] = {};
        DWORD need = 0;
        char* component = nullptr;
        SetLastError(0);
        BOOL ok =
            SetupCopyOEMInfA(c.source, nullptr, SPOST_PATH, 0, dest, c.size, &need, &component);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (ok) {
            EXPECT_STREQ(dest, c.destination);
            // The size needed counts the terminator: 23 characters make 24.
            EXPECT_EQ(need, std::strlen(c.destination) + 1);
            ASSERT_NE(component, nullptr);
            // The folder part "C:\WINDOWS\inf\" is 15 characters long, so cutting it off leaves
            // the bare name, such as "oem0.inf".
            EXPECT_EQ(std::string(component), std::string(c.destination).substr(15));
        }
        auto calls = wt::ServiceCalls();
        ASSERT_FALSE(calls.empty());
        // The log is not cleared between cases, so the newest entry is the one to look at.
        EXPECT_EQ(calls.back().command, static_cast<UINT>(SPOST_PATH));
    }
    EXPECT_EQ(Read(u"C:\\WINDOWS\\inf\\oem0.inf"), Read(u"C:\\Setup\\printer.inf"));
    EXPECT_EQ(Read(u"C:\\WINDOWS\\inf\\oem1.inf"), "[Version]\r\n");
    // Two files were copied, so neither the repeated copy nor the two failures may have made a
    // third.
    EXPECT_EQ(Read(u"C:\\WINDOWS\\inf\\oem2.inf"), "<missing>");
    // The same source was accepted above with 0 in the fourth argument, so it is the 8 that is
    // refused here.
    EXPECT_FALSE(SetupCopyOEMInfA("C:\\Setup\\printer.inf", nullptr, SPOST_PATH, 8, nullptr, 0,
                                  nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
