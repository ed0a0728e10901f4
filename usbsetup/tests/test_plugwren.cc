// The USB connection setup library as an installer uses it: loaded from the
// driver folder, its exports bound by name, its dialog driven by device
// events and clicks through the window system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usbsetup/usb_connect.h"
#include "winplat/dbt.h"
#include "winplat/services_testing.h"
#include "winplat/setupapi.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace wt = winplat::test;
namespace ui = winplat::test::ui;
using namespace plugwren;

namespace {

// ---- Decisions without a window ----

TEST(UsbConnectDecisions, OsCodes) {
    // kOther is neither Windows platform, which shows where the platform matters: 5.2 gives 4 on
    // all three, but 5.1 gives 4 on NT and 0 on the other. The build number counts too: NT 6.0
    // expects 5 for 6000, 6 for 6001 and 999 for 6002. 999 is also what NT 3.51, 6.1 and 10.0
    // expect.
    constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS, kNt = VER_PLATFORM_WIN32_NT, kOther = 3;
    struct Case {
        const char* label;
        DWORD platform, major, minor, build;
        int code;
    } cases[] = {
        {"9x 4.0", k9x, 4, 0, 950, 0},       {"9x 4.10", k9x, 4, 10, 1998, 1},
        {"9x 4.90", k9x, 4, 90, 3000, 1},    {"9x 5.2", k9x, 5, 2, 0, 4},
        {"9x 5.0", k9x, 5, 0, 0, 1},         {"9x 3.95", k9x, 3, 95, 0, 0},
        {"NT 3.51", kNt, 3, 51, 1057, 999},  {"NT 4.0", kNt, 4, 0, 1381, 2},
        {"NT 5.0", kNt, 5, 0, 2195, 3},      {"NT 5.1", kNt, 5, 1, 2600, 4},
        {"NT 5.2", kNt, 5, 2, 3790, 4},      {"NT 6.0.6000", kNt, 6, 0, 6000, 5},
        {"NT 6.0.6001", kNt, 6, 0, 6001, 6}, {"NT 6.0.6002", kNt, 6, 0, 6002, 999},
        {"NT 6.1", kNt, 6, 1, 7600, 999},    {"NT 6.2", kNt, 6, 2, 9200, 4},
        {"NT 10.0", kNt, 10, 0, 19045, 999}, {"other 5.2", kOther, 5, 2, 0, 4},
        {"other 5.1", kOther, 5, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(InstallerOsCode(c.platform, c.major, c.minor, c.build), c.code);
    }
}

TEST(UsbConnectDecisions, PicturesByModelCode) {
    // The rows sit on the edges where the picture changes, such as 19 and 20, or 62 and 63, which
    // split the sixties. Codes outside the ranges, 80 and -1, expect the same pair as 5. In each
    // row the picture's ID is the mask's plus one.
    struct Case {
        int model, mask, picture;
    } cases[] = {
        {5, 112, 113},  {19, 112, 113}, {20, 106, 107}, {29, 106, 107}, {30, 110, 111},
        {39, 110, 111}, {40, 114, 115}, {50, 116, 117}, {59, 116, 117}, {60, 118, 119},
        {62, 118, 119}, {63, 122, 123}, {65, 122, 123}, {69, 122, 123}, {70, 120, 121},
        {79, 120, 121}, {80, 112, 113}, {-1, 112, 113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model code " + std::to_string(c.model));
        PrinterPicture p = PictureForModel(c.model);
        EXPECT_EQ(p.mask, c.mask);
        EXPECT_EQ(p.picture, c.picture);
    }
}

// ---- The library, loaded as the installer loads it ----

using CopyInfFn = BOOL (*)(const char*);
using DialogFn = INT_PTR (*)(HWND, int, int);
using RemoveFn = int (*)(int, int);

// GUID_DEVINTERFACE_USB_DEVICE as the service record writes it.
const char16_t kUsbClassText[] = u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
const char kSearchingKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSearching";
// This is where a 32-bit process lands when it opens the path above without KEY_WOW64_64KEY. The
// helpers name it outright, so they can look at both views from one process.
const char kSearching32Key[] =
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\DriverSearching";

// The first four steps are device events and the rest act on the window. The dialog procedure has
// no case for WM_CLOSE: the default dialog handling turns it into IDCANCEL, so kClose ends with
// kCancel.
enum class Step { kNodes, kArrival, kRemoval, kDevmode, kCancel, kClose, kNext };

// Loads the library anew for each test and binds its exports by name. The library's globals live
// as long as the module, so several Run calls within one test share them, which the tests with
// more than one dialog depend on.
class Plugwren : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        wt::SetOs(wt::Os::WinXP);
        module_ = LoadLibraryW(u"plugwren.DLL");
        ASSERT_NE(module_, nullptr) << GetLastError();
        copyInf_ = reinterpret_cast<CopyInfFn>(GetProcAddress(module_, "_SetupCopyOEMInf"));
        dialog_ = reinterpret_cast<DialogFn>(GetProcAddress(module_, "CustomDialogForUSB"));
        remove_ = reinterpret_cast<RemoveFn>(GetProcAddress(module_, "RemoveUsbPrn"));
        ASSERT_TRUE(copyInf_ && dialog_ && remove_);
        // The record is cleared last, so that the tests comparing the whole list of calls see only
        // what the dialog or the copy did.
        wt::ClearServiceCalls();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and the module may then be
        // null.
        if (module_) FreeLibrary(module_);
        ui::SetFailureHandler(nullptr);
    }

    // Runs the dialog, taking the steps one by one until one ends it.
    // `ended`: how many steps it took (0: none did; the test then cancels).
    INT_PTR Run(const std::vector<Step>& steps, int& ended, int modelCode = 5, int nextEnabled = 0,
                std::function<void(HWND)> during = nullptr) {
        // The dialog is modal: dialog_ returns only after the script's callback has run and the
        // dialog has ended. The callback can therefore hold references to the arguments and to
        // ended.
        ended = 0;
        ui::Script script;
        script.OnDialog(101, [&](HWND dlg, const ui::Modal&) {
            if (during) during(dlg);
            for (size_t i = 0; i < steps.size(); ++i) {
                Take(dlg, steps[i]);
                // EndDialog hides the window at once, so a window that is no longer visible means
                // this step ended the dialog. Steps are counted from 1, and the remaining ones are
                // not taken: of seven node changes on XP the sixth ends it, and ended is 6.
                if (!IsWindowVisible(dlg)) {
                    ended = static_cast<int>(i + 1);
                    return;
                }
            }
            // Reached only when no step ended the dialog. Without this click the modal loop would
            // go on waiting; ended stays 0, which tells this Cancel from one given as a step.
            ui::Click(ui::Find(dlg, IDCANCEL));
        });
        return dialog_(nullptr, modelCode, nextEnabled);
    }

    // The device steps do not use the window handle. They go to the simulated system, so they also
    // test whether the event finds its way to the dialog.
    static void Take(HWND dlg, Step step) {
        switch (step) {
            case Step::kNodes:
                wt::DeviceAction("nodes");
                break;
            case Step::kArrival:
                wt::DeviceAction("arrival");
                break;
            case Step::kRemoval:
                wt::DeviceAction("removal");
                break;
            case Step::kDevmode:
                wt::DeviceAction("devmode");
                break;
            case Step::kCancel:
                ui::Click(ui::Find(dlg, IDCANCEL));
                break;
            case Step::kClose:
                SendMessageW(dlg, WM_CLOSE, 0, 0);
                break;
            case Step::kNext:
                ui::Click(ui::Find(dlg, 1001));
                break;
        }
    }

    static std::vector<Step> Repeat(Step s, int n) { return std::vector<Step>(n, s); }

    // A failed call is marked with "!", so one comparison of lists checks the order, the number
    // and the outcome of the calls.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const auto& c : wt::ServiceCalls()) out.push_back(c.function + (c.failed ? "!" : ""));
        return out;
    }

    // As a member the sandbox exists before SetUp loads the library and is destroyed after
    // TearDown has released it.
    wt::ScopedSandbox sandbox_{DRV_DRIVER_DIR};
    HMODULE module_ = nullptr;
    CopyInfFn copyInf_ = nullptr;
    DialogFn dialog_ = nullptr;
    RemoveFn remove_ = nullptr;
};

// Builds an NT version for which no preset is used, such as 6.1.7600, so that the fallback code
// 999 can be tested through the dialog as well.
wt::OsVersion Nt(DWORD major, DWORD minor, DWORD build) {
    wt::OsVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.platform = VER_PLATFORM_WIN32_NT;
    return v;
}

TEST_F(Plugwren, DeviceEventsByOs) {
    using S = Step;
    auto nodes = [](int n) { return Repeat(S::kNodes, n); };
    auto join = [](std::vector<std::vector<S>> parts) {
        std::vector<S> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The steps are chosen so that a wrong count shows in ended. In the second row five node
    // changes, one arrival and six more node changes end at step 12; without the restart the
    // dialog would end at step 7. On 98 seven node changes come first, one more than XP needs, and
    // the second arrival, step 10, ends it. kCancel with ended 0 means that every event was
    // ignored.
    struct Case {
        const char* label;
        std::optional<wt::Os> os;
        wt::OsVersion version;  // when no preset
        std::vector<S> steps;
        INT_PTR result;
        int ended;  // the step that ended it (0: the test's Cancel)
    } cases[] = {
        {"xp: the sixth node change", wt::Os::WinXP, {}, nodes(7), kConnected, 6},
        {"xp: an arrival starts the count again",
         wt::Os::WinXP,
         {},
         join({nodes(5), {S::kArrival}, nodes(6)}),
         kConnected,
         12},
        {"xp: removal", wt::Os::WinXP, {}, {S::kNodes, S::kRemoval}, kRemoved, 2},
        {"xp: devmode change", wt::Os::WinXP, {}, {S::kDevmode}, kConnected, 1},
        {"2003: the sixth node change", wt::Os::Win2003, {}, nodes(6), kConnected, 6},
        {"7 (999): the fourth node change", std::nullopt, Nt(6, 1, 7600), nodes(5), kConnected, 4},
        {"10 (999): the fourth node change", std::nullopt, Nt(10, 0, 19045), nodes(4), kConnected,
         4},
        {"vista sp1: devmode change", wt::Os::Vista, {}, {S::kDevmode}, kConnected, 1},
        {"2000: devmode change", wt::Os::Win2000, {}, {S::kDevmode}, kConnected, 1},
        {"2000: the sixth node change", wt::Os::Win2000, {}, nodes(6), kConnected, 6},
        {"nt4: node and devmode changes ignored",
         wt::Os::Nt4,
         {},
         join({nodes(8), {S::kDevmode, S::kArrival}}),
         kCancel,
         0},
        {"nt4: removal", wt::Os::Nt4, {}, {S::kRemoval}, kRemoved, 1},
        {"98: the second arrival, node changes ignored",
         wt::Os::Win98,
         {},
         join({nodes(7), {S::kArrival, S::kDevmode, S::kArrival}}),
         kConnected,
         10},
        {"me: removal", wt::Os::WinMe, {}, {S::kArrival, S::kRemoval}, kRemoved, 2},
        {"95: arrivals and node changes ignored",
         wt::Os::Win95,
         {},
         join({nodes(7), {S::kArrival, S::kArrival, S::kDevmode}}),
         kCancel,
         0},
        {"Cancel", wt::Os::WinXP, {}, {S::kNodes, S::kCancel}, kCancel, 2},
        {"the close box", wt::Os::WinXP, {}, {S::kClose}, kCancel, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The dialog asks for the system version each time it opens, so changing it between runs
        // takes effect without reloading the library.
        if (c.os)
            wt::SetOs(*c.os);
        else
            wt::SetOsVersion(c.version);
        int ended = -1;
        EXPECT_EQ(Run(c.steps, ended), c.result);
        EXPECT_EQ(ended, c.ended);
    }
}

// Each dialog counts its own events: what an earlier one counted neither
// ends the next one early nor keeps it from ending.
TEST_F(Plugwren, SecondDialogCountsFromZero) {
    // Both dialogs of a row run in the same loaded module and so share g_eventCount. If five node
    // changes were carried over, the second XP dialog would end at its first step instead of its
    // sixth. The rows at the limit start the second dialog after a count that has already ended
    // one.
    struct Case {
        const char* label;
        wt::Os os;
        std::vector<Step> first, second;
        int secondEnded;
    } cases[] = {
        {"xp below the limit", wt::Os::WinXP, Repeat(Step::kNodes, 5), Repeat(Step::kNodes, 6), 6},
        {"xp at the limit", wt::Os::WinXP, Repeat(Step::kNodes, 6), Repeat(Step::kNodes, 6), 6},
        {"98 below the limit",
         wt::Os::Win98,
         {Step::kArrival},
         {Step::kArrival, Step::kArrival},
         2},
        {"98 at the limit",
         wt::Os::Win98,
         {Step::kArrival, Step::kArrival},
         {Step::kArrival, Step::kArrival},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wt::SetOs(c.os);
        int ended = 0;
        // The first result is not checked, because it differs by row: below the limit Run has to
        // cancel the dialog, at the limit the events end it.
        Run(c.first, ended);
        EXPECT_EQ(Run(c.second, ended), kConnected);
        EXPECT_EQ(ended, c.secondEnded);
    }
}

TEST_F(Plugwren, NextAndBackButtons) {
    // The value 2 shows that only exactly 1 enables Next, not any value other than zero. The code
    // never disables the button, so the other two cases rely on it starting disabled in the dialog
    // template.
    for (int nextEnabled : {0, 1, 2}) {
        SCOPED_TRACE("nextEnabled " + std::to_string(nextEnabled));
        // backOn starts with the opposite of the expected answer, so the test fails if the
        // callback never ran.
        bool nextOn = false, backOn = true;
        int ended = 0;
        std::vector<Step> steps;
        // Next is clicked only where it is enabled. In the other two cases the step list is empty,
        // and Run's own Cancel gives kCancel.
        if (nextEnabled == 1) steps.push_back(Step::kNext);
        INT_PTR r = Run(steps, ended, 5, nextEnabled, [&](HWND dlg) {
            nextOn = IsWindowEnabled(ui::Find(dlg, 1001));
            backOn = IsWindowEnabled(ui::Find(dlg, 1000));
        });
        EXPECT_EQ(nextOn, nextEnabled == 1);
        EXPECT_FALSE(backOn);
        EXPECT_EQ(r, nextEnabled == 1 ? kNext : kCancel);
    }
}

// The Back id ends the dialog when it arrives as a message, though the
// button is never enabled.
TEST_F(Plugwren, BackByMessage) {
    ui::Script script;
    script.OnDialog(101, [](HWND dlg, const ui::Modal&) {
        // A disabled button sends no click, so the command goes straight to the dialog. The
        // procedure looks only at the low word of wParam and does not ask whether the button is
        // enabled.
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
    });
    EXPECT_EQ(dialog_(nullptr, 5, 0), kBack);
}

TEST_F(Plugwren, DeviceNotification) {
    HWND shown = nullptr;
    int ended = 0;
    EXPECT_EQ(Run(Repeat(Step::kNodes, 6), ended, 5, 0, [&](HWND dlg) { shown = dlg; }),
              kConnected);
    auto calls = wt::ServiceCalls();
    // One registration when the dialog is initialised and one release when it is destroyed; a
    // second call of either kind would break this count. The window checked below must be the
    // dialog itself, since that is where the events are to arrive.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "RegisterDeviceNotification");
    EXPECT_EQ(calls[0].text, kUsbClassText);
    EXPECT_EQ(calls[0].window, shown);
    EXPECT_EQ(calls[1].function, "UnregisterDeviceNotification");
    EXPECT_FALSE(calls[1].failed);

    // An arrival of the USB class reaches the registered dialog.
    wt::ClearServiceCalls();
    EXPECT_EQ(Run({Step::kRemoval}, ended), kRemoved);

    // Refused: the dialog works without it, and nothing is unregistered.
    wt::ClearServiceCalls();
    // A refused registration leaves g_notification null, and WM_DESTROY then skips the release.
    // The node changes still arrive, because they do not depend on the registration, so the sixth
    // one ends the dialog as before.
    wt::FailService("RegisterDeviceNotification", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Run(Repeat(Step::kNodes, 6), ended), kConnected);
    EXPECT_EQ(ended, 6);
    EXPECT_EQ(Calls(), std::vector<std::string>{"RegisterDeviceNotification!"});

    // The 9x family registers nothing.
    wt::ResetFaults();
    wt::ClearServiceCalls();
    wt::SetOs(wt::Os::Win98);
    EXPECT_EQ(Run({Step::kCancel}, ended), kCancel);
    // For this family OnUsbDialogInit skips the registration altogether, so not even a failed
    // attempt may appear in the list.
    EXPECT_TRUE(wt::ServiceCalls().empty());
}

// ---- The driver-search order ----

enum class Kind { kNone, kNoKey, kDword, kText, kQword };

// Prepares one state of the value. kNoKey leaves the key out and kNone creates it without the
// value: two different ways for the dialog to find nothing to change.
void Put(const char* path, Kind kind) {
    if (kind == Kind::kNoKey) return;
    HKEY key = nullptr;
    // The 64-bit view is asked for so that the path is taken literally. Otherwise, under WOW64,
    // both paths could lead to the 32-bit key. A failed assertion here leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    unsigned long long wide = 1;
    switch (kind) {
        case Kind::kDword:
            RegSetValueExA(key, "SearchOrderConfig", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&one), sizeof one);
            break;
        case Kind::kText:
            // The two bytes are the digit and its terminator, 0x31 and 0x00, which Read gives back
            // as "1:2:49".
            RegSetValueExA(key, "SearchOrderConfig", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"),
                           2);
            break;
        case Kind::kQword:
            // Despite the name of the kind, the eight bytes are stored as REG_BINARY, so both the
            // type and the size differ from what ReadSearchOrder accepts.
            RegSetValueExA(key, "SearchOrderConfig", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(&wide), sizeof wide);
            break;
        default:
            break;
    }
    RegCloseKey(key);
}

// The value as "type:bytes-as-number", "no value" or "no key"; read in the
// 64-bit view so that the path alone names the view.
std::string Read(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return "no key";
    // size goes in as the room in data and comes back as the value's length. The longest value Put
    // writes has eight bytes.
    DWORD type = 0, size = 16;
    unsigned char data[16] = {};
    LONG e = RegQueryValueExA(key, "SearchOrderConfig", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) return "no value";
    unsigned long long n = 0;
    // Registry numbers are stored with the lowest byte first, so the loop runs from the last byte
    // down. The bytes 02 00 00 00 give 2, and the whole answer is "4:4:2".
    for (DWORD i = size; i-- > 0;) n = n << 8 | data[i];
    return std::to_string(type) + ":" + std::to_string(size) + ":" + std::to_string(n);
}

TEST_F(Plugwren, SearchOrderDuringTheDialog) {
    const std::string dword1 = "4:4:1", dword2 = "4:4:2";
    // Only a four-byte REG_DWORD may change while the dialog is open. In the other rows
    // ReadSearchOrder refuses, nothing is written, and the restoring step is skipped too, so a
    // missing key or value must not be created.
    struct Case {
        const char* label;
        Kind kind;
        std::string before, during;
    } cases[] = {
        {"a DWORD of 1", Kind::kDword, dword1, dword2},
        {"no key", Kind::kNoKey, "no key", "no key"},
        {"no value", Kind::kNone, "no value", "no value"},
        {"a text", Kind::kText, "1:2:49", "1:2:49"},
        {"eight bytes", Kind::kQword, "3:8:1", "3:8:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh registry for each row. Without it the value left by the DWORD row would still be
        // there for the rows that expect no key or no value.
        wt::ScopedSandbox box(DRV_DRIVER_DIR);
        wt::SetOs(wt::Os::WinXP);
        Put(kSearchingKey, c.kind);
        ASSERT_EQ(Read(kSearchingKey), c.before);
        std::string during;
        int ended = 0;
        // The value has to be read inside the callback, because it is set back before the export
        // returns.
        Run({Step::kCancel}, ended, 5, 0, [&](HWND) { during = Read(kSearchingKey); });
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(Read(kSearchingKey), c.before);
    }
}

// A 32-bit installer on a 64-bit system changes the 64-bit view when it can
// turn the redirection off, else its own 32-bit view.
TEST_F(Plugwren, SearchOrderUnderWow64) {
    // When the functions work, redirection is switched off and back once around the change and
    // once around the restore. The dialog itself runs between the pairs with redirection on, which
    // is why the notification calls stand in the middle. When switching off fails there is no
    // second attempt and nothing to revert, and the registry is opened without KEY_WOW64_64KEY.
    struct Case {
        const char* label;
        bool hideFunctions;
        DWORD disableFails;
        bool sixtyFourChanged;
        std::vector<std::string> calls;
    } cases[] = {
        {"functions work",
         false,
         0,
         true,
         {"Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
          "RegisterDeviceNotification", "UnregisterDeviceNotification",
          "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}},
        {"functions missing",
         true,
         0,
         false,
         {"RegisterDeviceNotification", "UnregisterDeviceNotification"}},
        {"turning off fails",
         false,
         ERROR_ACCESS_DENIED,
         false,
         {"Wow64DisableWow64FsRedirection!", "RegisterDeviceNotification",
          "UnregisterDeviceNotification"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wt::ScopedSandbox box(DRV_DRIVER_DIR);
        wt::SetOs(wt::Os::WinXP);
        Put(kSearchingKey, Kind::kDword);
        // Both views start with the same value, so the one that differs during the dialog is the
        // one that was written.
        Put(kSearching32Key, Kind::kDword);
        ASSERT_TRUE(wt::ApplySettings("wow64 = 1"));
        // Hiding one of the two functions is enough, because Bind needs both. It looks them up
        // again for each dialog, so this works even though the library is already loaded.
        if (c.hideFunctions) wt::HideExport("kernel32", "Wow64DisableWow64FsRedirection");
        if (c.disableFails) wt::FailService("Wow64DisableWow64FsRedirection", c.disableFails);
        wt::ClearServiceCalls();
        std::string during64, during32;
        int ended = 0;
        Run({Step::kCancel}, ended, 5, 0, [&](HWND) {
            during64 = Read(kSearchingKey);
            during32 = Read(kSearching32Key);
        });
        // Exactly one view may change, and the two lines below check that it was also the one set
        // back. Restoring through the other view would leave a 2 behind.
        EXPECT_EQ(during64, c.sixtyFourChanged ? "4:4:2" : "4:4:1");
        EXPECT_EQ(during32, c.sixtyFourChanged ? "4:4:1" : "4:4:2");
        EXPECT_EQ(Read(kSearchingKey), "4:4:1");
        EXPECT_EQ(Read(kSearching32Key), "4:4:1");
        EXPECT_EQ(Calls(), c.calls);
    }
}

// ---- The INF copy and the no-op export ----

TEST_F(Plugwren, SetupCopyOemInf) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\setup", nullptr));
    // The INF is written through its path on the host, while the library is given the Windows path
    // of the same file.
    std::string inf = wt::HostPathOf(u"C:\\setup\\printer.inf");
    ASSERT_FALSE(inf.empty());
    std::ofstream(inf) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    EXPECT_TRUE(copyInf_("C:\\setup\\printer.inf"));
    auto calls = wt::ServiceCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, u"C:\\setup\\printer.inf");
    EXPECT_EQ(calls[0].command, static_cast<UINT>(SPOST_PATH));
    std::u16string dest = calls[0].text;
    auto slash = dest.find_last_of(u'\\');
    ASSERT_NE(slash, std::u16string::npos);
    EXPECT_EQ(dest.substr(0, slash), u"C:\\WINDOWS\\inf");
    // Only the start of the name is checked, since the system picks the number in oem<n>.inf
    // itself.
    EXPECT_EQ(dest.substr(slash + 1, 3), u"oem");
    EXPECT_TRUE(std::filesystem::exists(wt::HostPathOf(dest)));

    // The export hands back the result of SetupCopyOEMInfA unchanged, so a missing source and a
    // refused copy both come out as FALSE.
    EXPECT_FALSE(copyInf_("C:\\setup\\missing.inf"));
    wt::FailService("SetupCopyOEMInfA", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(copyInf_("C:\\setup\\printer.inf"));
    EXPECT_EQ(remove_(1, 2), 0);
}

// ---- Painting ----

TEST_F(Plugwren, PaintsTextsAndPrinter) {
    // These four codes lead to four different pairs of mask and picture: 112, 106, 122 and 120 are
    // the masks. Each has its own reference image.
    for (int model : {5, 20, 65, 70}) {
        SCOPED_TRACE("model code " + std::to_string(model));
        int ended = 0;
        std::string failure;
        std::vector<DWORD> objects;
        std::u16string next, back, cancel, instruction, second;
        Run({Step::kCancel}, ended, model, 0, [&](HWND dlg) {
            ui::Image picture;
            // Every paint creates a font, a memory DC and two bitmaps. The first count is taken
            // after a full paint, so anything created only once is already in it, and any growth
            // in the next two means a paint kept an object.
            for (int i = 0; i < 3; ++i) {
                picture = ui::Render(dlg);
                objects.push_back(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
            }
            std::string name = "usb-" + std::to_string(model) + ".png";
            failure = ui::CompareWithGolden(
                picture, std::string(DRV_SOURCE_DIR) + "/usbsetup/tests/golden/" + name,
                std::string(DRV_BINARY_DIR) + "/usbsetup/" + name);
            // The texts are set while painting, not at initialisation, so they can be read only
            // after a render. They are kept in variables because the controls are gone once Run
            // returns.
            next = ui::Text(ui::Find(dlg, 1001));
            back = ui::Text(ui::Find(dlg, 1000));
            cancel = ui::Text(ui::Find(dlg, IDCANCEL));
            instruction = ui::Text(ui::Find(dlg, 702));
            second = ui::Text(ui::Find(dlg, 752));
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(next, u"&Weiter >");
        // The library sets this text in Windows-1252, where the letter is the single byte 0xFC;
        // reading it back as U+00FC also checks the conversion.
        EXPECT_EQ(back, u"< &Zur\u00FCck");
        EXPECT_EQ(cancel, u"Abbrechen");
        EXPECT_EQ(instruction,
                  u"Verbinden Sie den Drucker \u00FCber ein USB-Kabel mit dem PC, um mit der "
                  u"Plug&&Play-Installation beginnen zu k\u00F6nnen.");
        EXPECT_EQ(second, u"");
        // A fatal check, because the lines below index the list. It stays empty if the dialog
        // never opened.
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[1], objects[0]);
        EXPECT_EQ(objects[2], objects[0]);
    }
}

}  // namespace
