// The page base classes through a fixture page that the test adds first to
// a real sheet: the answers to the sheet's notifications, the data exchange
// on activation, change notification, read-only sheets and their
// sub-dialogs, the printer's port, the support link and the Windows 2000
// rule.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "page_factory.h"
#include "prop_page.h"
#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;

// The ids are those of the fixture module's dialog template and of the controls on it; the page
// finds its controls by them, so the two must agree.
constexpr UINT kFixtureTemplate = 4100;
constexpr int kEdit = 500, kBox = 501, kOther = 502;

// The fixture module, from the sheet's driver folder (the sandbox loads
// nothing from outside it), for as long as a test's sheet lives.
HMODULE g_fixture = nullptr;
// Loads the module on first use and caches the handle. The path depends on the current sandbox's
// driver folder, so the first call must come once a sheet's sandbox holds the file. A failed load
// leaves null, and the next call tries again.
HMODULE FixtureModule() {
    if (!g_fixture) {
        const std::u16string path = winplat::test::DriverFolderPath() + u"\\WPTSHP01.DLL";
        g_fixture = LoadLibraryW(path.c_str());
    }
    return g_fixture;
}

ModelSheetOptions PageOptions() {
    ModelSheetOptions o = Options();
    o.driverFiles.push_back({std::string(SHEET_FIXTURE_DIR) + "/WPTSHP01.so", "WPTSHP01.so"});
    return o;
}

// A sub-dialog that shows a read-only sheet's settings only.
class CSubDialog : public CDialog {
  public:
    // The template is looked up in the fixture module by handle and passed in memory, so it does
    // not depend on the current resource module. That memory belongs to the module, which must
    // stay loaded while the dialog is in use. The context is borrowed from the page, not owned.
    explicit CSubDialog(uispec::UiSessionContext* c) : context_(c) {
        HRSRC r = FindResourceW(FixtureModule(), MAKEINTRESOURCEW(4200), RT_DIALOG);
        InitModalIndirect(
            static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(FixtureModule(), r))));
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The controls exist by now, so the call can walk the finished dialog and disable what a
        // user without permission may not change.
        uispec::DisableForNoPermission(context_, m_hWnd);
        return TRUE;
    }

  private:
    uispec::UiSessionContext* context_;
};

// A page whose overrides record their order in log and can be told to refuse. The tests steer it
// through the public flags and read back log, name and the page's context.
class CFixturePage : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CFixturePage(uispec::UiSessionContext* c) : CProfilePropPage(kFixtureTemplate, c) {
        // The sheet reads the page's template from this module, so it has to be set before the
        // page is added.
        psp.hInstance = FixtureModule();
    }
    // Defined further down, after g_page, because it clears that pointer.
    ~CFixturePage() override;
    CString name;
    BOOL box = FALSE;
    std::vector<std::string> log;
    // Answers the virtual operations give (the page refuses when false).
    bool setActive = true, killActive = true, apply = true, queryCancel = true;

    // Logs before the base runs, so an activation that also fills the controls reads "setactive"
    // and then "load". The answer is the flag alone.
    BOOL OnSetActive() override {
        log.push_back("setactive");
        OnSetActiveBase();
        return setActive;
    }
    // The base stands first in the expression, so its work on the typed values is done even when
    // the flag then makes the page refuse. OnApply follows the same order.
    BOOL OnKillActive() override { return CProfilePropPage::OnKillActive() && killActive; }
    BOOL OnApply() override { return CProfilePropPage::OnApply() && apply; }
    BOOL OnQueryCancel() override { return queryCancel; }

  protected:
    // Serves both directions: when m_bSaveAndValidate is set the controls' contents go into name
    // and box, otherwise the members fill the controls. The entry is written last, so it marks an
    // exchange that ran through.
    void DoDataExchange(CDataExchange* dx) override {
        CProfilePropPage::DoDataExchange(dx);
        DDX_Text(dx, kEdit, name);
        DDX_Check(dx, kBox, box);
        log.push_back(dx->m_bSaveAndValidate ? "save" : "load");
    }
    afx_msg void OnOther() {
        // The dialog object can live on the stack because DoModal returns only after the dialog
        // has closed.
        CSubDialog sub(context_);
        sub.DoModal();
    }
};
BEGIN_MESSAGE_MAP(CFixturePage, CProfilePropPage)
ON_BN_CLICKED(kOther, OnOther)
END_MESSAGE_MAP()

CFixturePage* g_page = nullptr;
CFixturePage::~CFixturePage() {
    // Clears the pointer only if it still means this page; a page built later keeps its place when
    // an older one goes.
    if (g_page == this) g_page = nullptr;
}

// Puts a fixture page in front of the sheet's own, over a context of its own
// built from the same parameter block.
void AddFixturePage() {
    // The hook stays registered, and each sheet that runs it builds a new page and overwrites
    // g_page. A loop that opens several sheets must therefore read g_page again after each
    // opening.
    uispec::testing::SetBeforePages([](const PropPageParams& p) {
        uispec::UiSessionContext* c = uispec::CreateUiSessionContext(&p);
        // In a lambda a fatal check returns from the lambda alone. The test goes on, which is why
        // the tests assert on g_page or on the sheet before using the page.
        ASSERT_NE(c, nullptr);
        g_page = new CFixturePage(c);
        // Lets the sheet's Help button work while this page is active. Like the other psp fields
        // it must be set before the page is added.
        g_page->psp.dwFlags |= PSP_HASHELP;
        EXPECT_NE(uispec::AddPageToSheet(g_page, p.comPropSheet, p.comPropSheetHandle), nullptr);
    });
}

// Sends a notification code as the sheet would and returns the page's answer. The sender is given
// as the page itself, which it accepts; one of its child controls as sender is not accepted, as
// the end of the next test shows.
LRESULT Notify(HWND page, UINT code) {
    NMHDR h{page, 0, code};
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&h));
}

class Pages : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        // Without the built modules there is no sheet to open, and the tests skip themselves by
        // SKIP_WITHOUT_MODULES.
        if (Built()) AddFixturePage();
    }
    void TearDown() override {
        // The test's sheet is a local of the test body and is gone by now, so no page uses the
        // module's templates any more. Resetting the handle makes the next test load the module
        // from its own driver folder.
        if (g_fixture) FreeLibrary(g_fixture);
        g_fixture = nullptr;
        SheetTest::TearDown();
    }
};

TEST_F(Pages, NotificationsAreAnsweredByCode) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(PageOptions());
    ASSERT_TRUE(s.Opened());
    ASSERT_NE(g_page, nullptr);
    HWND page = s.Sheet().Page();
    ASSERT_EQ(page, g_page->m_hWnd);
    // The answers have no common sense of yes: kill-active and query-cancel return FALSE to agree
    // and TRUE to refuse, the reverse of the page's own virtual functions, while set-active
    // refuses with -1 and apply with a PSNRET code. Reset and unknown codes give 0.
    struct Case {
        const char* label;
        UINT code;
        bool accept;
        LRESULT result;
    } cases[] = {
        {"set-active", PSN_SETACTIVE, true, 0},
        {"set-active refused", PSN_SETACTIVE, false, -1},
        {"kill-active", PSN_KILLACTIVE, true, FALSE},
        {"kill-active refused", PSN_KILLACTIVE, false, TRUE},
        {"apply", PSN_APPLY, true, PSNRET_NOERROR},
        {"apply refused", PSN_APPLY, false, PSNRET_INVALID_NOCHANGEPAGE},
        {"query-cancel", PSN_QUERYCANCEL, true, FALSE},
        {"query-cancel refused", PSN_QUERYCANCEL, false, TRUE},
        {"reset", PSN_RESET, true, 0},
        {"another code", PSN_FIRST - 99, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All four flags are set alike, since the code sent decides which one is consulted.
        g_page->setActive = g_page->killActive = g_page->apply = g_page->queryCancel = c.accept;
        EXPECT_EQ(Notify(page, c.code), c.result);
    }
    g_page->setActive = g_page->killActive = g_page->apply = g_page->queryCancel = true;
    // A notification from another window is not the sheet's.
    NMHDR other{s.Sheet().Find(kEdit), kEdit, PSN_APPLY};
    // Refusing makes the check tell the two apart: a page that took the control's message for the
    // sheet's would answer PSNRET_INVALID_NOCHANGEPAGE, which is not 0. While accepting, it would
    // answer PSNRET_NOERROR, which is 0 as well.
    g_page->apply = false;
    EXPECT_EQ(SendMessageW(page, WM_NOTIFY, kEdit, reinterpret_cast<LPARAM>(&other)), 0);
    g_page->apply = true;
}

TEST_F(Pages, OnlyLaterActivationsFillTheControlsAndKillActiveTakesTypedText) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(PageOptions());
    ASSERT_TRUE(s.Opened());
    ASSERT_NE(g_page, nullptr);
    // OnInitDialog filled the controls; the first activation does not again.
    EXPECT_EQ(g_page->log, (std::vector<std::string>{"load", "setactive"}));
    // The flag was used up by the activation that came with opening the sheet, so the next one
    // loads the controls again.
    EXPECT_FALSE(g_page->firstActivation());
    ASSERT_TRUE(ui::Type(s.Sheet().Find(kEdit), u"abc"));
    // Leaving the page sends kill-active, and that carries the typed text into name without any
    // Apply.
    ASSERT_TRUE(s.Sheet().SelectPage(1));
    EXPECT_EQ(std::u16string(g_page->name.GetString()), u"abc");
    // Drops what opening and leaving the page have logged, so the next comparison sees the return
    // to the page alone.
    g_page->log.clear();
    ASSERT_TRUE(s.Sheet().SelectPage(0));
    EXPECT_EQ(g_page->log, (std::vector<std::string>{"setactive", "load"}));
}

TEST_F(Pages, ChangesMarkTheSheetUnlessThePageUpdatesItself) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = PageOptions();
    // Opening is put off so that the test can first put a profile name into the DEVMODE that the
    // sheet starts from.
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    std::strcpy(AsDriver(in).priv.profileName, "Saved");
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    ASSERT_NE(g_page, nullptr);
    // Points into the page's own context, so the checks below see changes to it at once; it is
    // valid only as long as that context is.
    char* profile = g_page->context()->devmode.priv.profileName;
    ASSERT_STREQ(profile, "Saved");
    // While the page fills its own controls their change messages must not count as the user's:
    // SettingsChanged then neither marks the sheet nor drops the profile name.
    g_page->SetUpdating(TRUE);
    g_page->SettingsChanged(TRUE);
    EXPECT_FALSE(s.Sheet().Changed());
    EXPECT_STREQ(profile, "Saved");
    g_page->SetUpdating(FALSE);
    // The two arguments act separately. The first marks or unmarks the sheet as changed, the
    // second clears the profile name: TRUE, FALSE marks and keeps "Saved"; FALSE, TRUE unmarks and
    // empties it.
    g_page->NotifySettingsChanged(TRUE, FALSE);
    EXPECT_TRUE(s.Sheet().Changed());
    EXPECT_STREQ(profile, "Saved");
    g_page->NotifySettingsChanged(FALSE, TRUE);
    EXPECT_FALSE(s.Sheet().Changed());
    EXPECT_EQ(profile[0], 0);
}

TEST_F(Pages, AReadOnlySheetKeepsOnlyTheSubDialogButtons) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = PageOptions();
    o.mode = DM_IN_PROMPT | DM_OUT_BUFFER | 0x20;  // DM_NOPERMISSION
    ModelSheet s(o);
    ASSERT_TRUE(s.Opened());
    HWND page = s.Sheet().Page();
    ASSERT_EQ(page, g_page->m_hWnd);
    const std::vector<int> kept = {123, 130, 176, 215, 221, 964, 968};
    // Walks the page's direct children in both senses: a listed control must be enabled and every
    // other one disabled, so a control newly added to the template is checked too.
    for (HWND w = GetWindow(page, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(w);
        const bool keep = std::find(kept.begin(), kept.end(), id) != kept.end();
        EXPECT_EQ(IsWindowEnabled(w) != 0, keep) << "control " << id;
    }
    // The sub-dialogs keep OK, Cancel and Help.
    ui::Script script;
    bool checked = false;
    // The handler is registered before the click because the click does not return until the modal
    // dialog has closed. It therefore has to close the dialog itself.
    script.OnCaption(u"Sub", [&](HWND dialog, const ui::Modal&) {
        for (int id : {1, 2, 23, 4201, 4202})
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, id)) != 0, id == 1 || id == 2 || id == 23)
                << "control " << id;
        checked = true;
        ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    // This must come after the loop above: the id is not in the kept list, so the read-only rule
    // has disabled the button and the loop expects it so.
    EnableWindow(GetDlgItem(page, kOther), TRUE);  // the way in, for the test
    ASSERT_TRUE(ui::Click(GetDlgItem(page, kOther)));
    // Without this check a dialog that did not appear would pass unnoticed, its expectations never
    // having run.
    EXPECT_TRUE(checked);
}

TEST_F(Pages, ThePrinterStatusFollowsThePort) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = PageOptions();
    o.port = "NET:";
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    // Starts with the status check switched on, so that the 0 found after the port change is the
    // sheet's doing and not the default.
    AsDriver(in).priv.printerStatusCheck = 1;
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    HWND status = s.Sheet().Find(141);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(IsWindowEnabled(status));  // port kind 3: the default word 0x4000
    EXPECT_EQ(g_page->context()->portInfo.kind, 3);
    EXPECT_EQ(g_page->context()->devmode.priv.printerStatusCheck, 1);
    ASSERT_TRUE(s.Sheet().SelectPage(0 + 1));  // the Basic page is made too
    ASSERT_TRUE(s.Sheet().SelectPage(0));

    // The printer moves to another port while the sheet is open.
    DWORD needed = 0;
    // The first call has no buffer and just reports the size needed; the second fills a buffer of
    // that size, whose strings lie behind the structure.
    GetPrinterW(s.Printer(), 2, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    ASSERT_TRUE(GetPrinterW(s.Printer(), 2, info.data(), needed, &needed));
    std::u16string kind2 = u"KIND2:";
    // Only the port name is exchanged; the other fields go back as read. The structure points into
    // kind2, which must outlive the SetPrinterW call.
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPortName = kind2.data();
    ASSERT_TRUE(SetPrinterW(s.Printer(), 2, info.data(), 0));
    // The settings-change message, sent to the sheet's window, makes the pages look at the port
    // again. The status button's window stays the same, so the handle found earlier still serves.
    SendMessageW(s.Sheet().Window(), WM_WININICHANGE, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(status));
    EXPECT_EQ(g_page->context()->portInfo.kind, 2);
    EXPECT_EQ(g_page->context()->devmode.priv.printerStatusCheck, 0);
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_EQ(out.size(), sizeof(DriverDevmode));
    // The cleared value reaches the DEVMODE handed back on OK, although the one passed in had 1.
    EXPECT_EQ(AsDriver(out).priv.printerStatusCheck, 0);
}

TEST_F(Pages, TheSupportLinkGetsItsBlockOrTheMissingFileBox) {
    SKIP_WITHOUT_MODULES();
    const std::string library = std::string(SHEET_FIXTURE_DIR) + "/YIWQWJA6.so";
    // A model whose data file name leads out of the driver folder. The dialog must still open, but
    // with an empty path and without touching any file's attributes.
    const auto climbing =
        EditedModel("lx4535.json", [](modelc::Json& m) { m["dataFileName"] = "..\\LX4535.SPC"; });
    // In pathEnd an empty text means that no path may be passed on. Null stands in the missing
    // case alone, which leaves the loop body before pathEnd is read.
    struct Case {
        const char* label;
        bool present;
        const std::vector<uint8_t>* model;
        const char* pathEnd;
    } cases[] = {
        {"present", true, nullptr, "\\LX4535.SPC"},
        {"a data file name with a folder", true, &climbing, ""},
        {"missing", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = PageOptions();
        if (c.model) o.modelBytes = *c.model;
        if (c.present)
            o.driverFiles.push_back({library, "YIWQWJA6.so"});
        else
            o.without.push_back("YIWQWJA6");  // the build's own library
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        if (!c.present) {
            ui::Script script;
            // The answer to the message box is prepared before the call, which would otherwise
            // wait on the box. The call then returns 0, since no dialog was opened.
            script.OnMessageBox(u"Cannot find the necessary files", IDOK);
            EXPECT_EQ(g_page->OpenSupportLinkDialog(2), 0);
            ASSERT_EQ(script.History().size(), 1u);
            EXPECT_EQ(script.History()[0].caption, u"Error");
            EXPECT_NE(script.History()[0].flags & MB_ICONERROR, 0u);
            continue;
        }
        const std::u16string path = winplat::test::DriverFolderPath() + u"\\YIWQWJA6.DLL";
        // This reference of the test's own keeps the library loaded after the dialog call returns,
        // so the block it recorded can still be read. It is also the handle the block must
        // contain.
        HMODULE held = LoadLibraryW(path.c_str());
        ASSERT_NE(held, nullptr);
        // The data file loses its read-only attribute only when it is the
        // model's own, beside the model library.
        const std::u16string data =
            winplat::test::DriverFolderPath() + (c.model ? u"\\MODEL.SPC" : u"\\LX4535.SPC");
        const DWORD before = GetFileAttributesW(data.c_str());
        ASSERT_NE(before, INVALID_FILE_ATTRIBUTES);
        // Sets the attribute first, so that its removal or survival can be seen. The attributes
        // from before are put back further down.
        ASSERT_TRUE(SetFileAttributesW(data.c_str(), before | FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(g_page->OpenSupportLinkDialog(2), 77);
        // The attribute must survive exactly in the case with no path. With the model's own data
        // file the path is passed on and the attribute is gone.
        EXPECT_EQ((GetFileAttributesW(data.c_str()) & FILE_ATTRIBUTE_READONLY) != 0,
                  c.pathEnd[0] == 0);
        SetFileAttributesW(data.c_str(), before);
        unsigned size = 0;
        auto read = reinterpret_cast<const unsigned char* (*)(unsigned*)>(
            GetProcAddress(held, "TestSupportLinkBlock"));
        ASSERT_NE(read, nullptr);
        const unsigned char* block = read(&size);
        // The offsets used below hang on this size: the mode at 4, the path text from 8, the
        // reserved word at 268 and the module handle at 272, whose 8 bytes end the block at 280.
        ASSERT_EQ(size, 280u);
        // Starts at 1 so that the 0 expected later has to come from the block.
        DWORD mode = 0, reserved = 1;
        std::memcpy(&mode, block + 4, 4);
        std::memcpy(&reserved, block + 268, 4);
        HMODULE handle = nullptr;
        std::memcpy(&handle, block + 272, sizeof handle);
        EXPECT_EQ(mode, 2u);
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(handle, held);
        const std::string text(reinterpret_cast<const char*>(block + 8));
        const std::string end = c.pathEnd;
        // The folder in front differs from run to run, so only the end of the path is compared,
        // and the text must be longer than that end.
        if (end.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_TRUE(text.size() > end.size() &&
                        text.compare(text.size() - end.size(), end.size(), end) == 0)
                << text;
        FreeLibrary(held);
    }
}

// Pages of another provider in the sheet: on Windows 2000 the user-default
// mode goes; later systems keep it.
TEST_F(Pages, Windows2000DropsTheUserDefaultModeBesideOtherPages) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* os;
        bool kept;
    } cases[] = {{"win2000", false}, {"xp", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        ModelSheetOptions o = PageOptions();
        // The setting gives the sandbox its Windows version before the sheet opens; the rest of
        // the two runs is alike, so the outcome depends on the system alone.
        o.settings = {std::string("os = ") + c.os};
        o.mode = DM_IN_PROMPT | DM_OUT_BUFFER | 0x40;  // DM_USER_DEFAULT
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        // The fixture page, put in before the sheet's own, plays the other provider's page here.
        EXPECT_EQ((g_page->context()->modeFlags & 0x40) != 0, c.kept);
    }
}

}  // namespace

namespace {

TEST_F(Pages, TheStatusButtonSitsCentredUnderThePanesTop) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(PageOptions());
    ASSERT_TRUE(s.Opened());
    RECT pane{}, button{};
    ASSERT_TRUE(GetWindowRect(s.Sheet().Find(140), &pane));
    ASSERT_TRUE(GetWindowRect(s.Sheet().Find(141), &button));
    EXPECT_EQ(button.top - pane.top, 335);
    // Compares left plus right, which is twice the centre, and so needs no division. A difference
    // of 1 is half a pixel, which is unavoidable when one width is odd and the other even.
    EXPECT_LE(std::abs((pane.left + pane.right) - (button.left + button.right)), 1);
    // The pane is sized to its background (bitmap 2510 of the resource library).
    BITMAP bm{};
    // The pane's size is compared with this bitmap, so it must exist before its dimensions are
    // read.
    ASSERT_NE(g_page->preview.background(), nullptr);
    GetObjectW(g_page->preview.background(), sizeof bm, &bm);
    EXPECT_EQ(pane.right - pane.left, bm.bmWidth);
    EXPECT_EQ(pane.bottom - pane.top, bm.bmHeight);
}

// The named DEVMODE fields that the harness and sheetshot share: changes by
// name, the job secrets only as their length.
TEST(DevmodeFields, ChangesByNameAndSecretsByLength) {
    std::vector<uint8_t> a(sizeof(DriverDevmode), 0), b;
    AsDriver(a).dm.dmSize = sizeof(DEVMODEW);
    AsDriver(a).dm.dmPaperSize = 9;
    b = a;
    AsDriver(b).dm.dmPaperSize = 8;
    AsDriver(b).priv.layoutMode = 2;
    std::strcpy(AsDriver(b).priv.jobPassword, "secret");
    std::strcpy(AsDriver(b).priv.deptCode, "1234");
    // The names come in the function's own order, not in that of the changes above, where
    // layoutMode was set before the two secrets.
    EXPECT_EQ(uispec::testing::ChangedFields(a, b),
              (std::vector<std::string>{"dmPaperSize", "deptCode", "jobPassword", "layoutMode"}));
    EXPECT_TRUE(uispec::testing::ChangedFields(a, a).empty());
    const std::string text = uispec::testing::DescribeDevmode(b);
    // The line breaks on both sides make each match a whole line, so dmPaperSize 8 is not found in
    // 80. The six letters of the password become six asterisks and the four digits four; an empty
    // field leaves the name and a space.
    for (const char* line : {"\ndmPaperSize 8\n", "\njobPassword ******\n", "\ndeptCode ****\n",
                             "\njobUserId \n", "\nsecureBoxId \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("1234"), std::string::npos);
    // A DEVMODE cut short is described as far as it goes.
    std::vector<uint8_t> cut(a.begin(), a.begin() + offsetof(DEVMODEW, dmPaperSize));
    // The copy ends exactly where dmPaperSize begins, so a description that read on would go past
    // the end of the vector.
    EXPECT_EQ(uispec::testing::DescribeDevmode(cut).find("dmPaperSize"), std::string::npos);
}

}  // namespace
