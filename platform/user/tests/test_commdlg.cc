// The common dialogs and pop-up menus answered by the script: the file
// dialogs' flags checked in the sandbox, the buffer and structure errors,
// the font and colour dialogs, menus chosen by text or command, and what
// happens with no script or an unscripted request.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dialog_util.h"
#include "winplat/commdlg.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;
namespace wt = winplat::test;

namespace {

// Each test runs against a sandboxed C:\Data that holds present.dat and the read-only locked.dat,
// the two files the scripted choices resolve to. Messages from the script's failure handler
// collect in failures, so a test can count the ones it expects, clear them and then require that
// no others came. The sandbox is a member, so it exists before SetUp makes the files and is still
// there when TearDown runs.
struct CommonDialogTest : UserTest {
    wt::ScopedSandbox sandbox;
    std::vector<std::string> failures;
    void SetUp() override {
        UserTest::SetUp();
        ui::ClearFailures();
        ui::SetFailureHandler([this](const std::string& f) { failures.push_back(f); });
        CreateDirectoryW(u"C:\\Data", nullptr);
        Write(u"C:\\Data\\present.dat");
        Write(u"C:\\Data\\locked.dat");
        // The attribute goes on after Write has closed the file, because a file already marked
        // read-only could not be opened for writing.
        SetFileAttributesW(u"C:\\Data\\locked.dat", FILE_ATTRIBUTE_READONLY);
    }
    void TearDown() override {
        // The handler captures this, so it must be dropped before the fixture is destroyed; a
        // later failure would otherwise push into a dead vector.
        ui::SetFailureHandler(nullptr);
        UserTest::TearDown();
    }
    // ASSERT_NE needs a function returning void, and a failure here only leaves Write, not the
    // SetUp that called it.
    static void Write(const char16_t* path) {
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
    }
};

// Builds a handler's answer. It returns an optional because the handlers use the same type for
// cancelling, where they return nullopt instead.
std::optional<ui::FileChoice> Pick(const std::u16string& path, DWORD filter = 0,
                                   std::optional<bool> readOnly = std::nullopt) {
    ui::FileChoice c;
    c.path = path;
    c.filterIndex = filter;
    c.readOnly = readOnly;
    return c;
}

// An import or export request as the profile pages make them.
struct FileDialog {
    WCHAR file[260] = u"*.DAT";
    WCHAR title[64] = {};
    // The structure points into this object's own file and title arrays. A copied FileDialog would
    // still write its results into the first object, so the tests build one in place and pass
    // &d.ofn.
    OPENFILENAMEW ofn{};
    // The size is only told to the dialog as nMaxFile; the array stays at 260 characters, so a
    // larger value would let the result run past its end.
    explicit FileDialog(DWORD flags, DWORD size = 260) {
        ofn.lStructSize = sizeof ofn;
        // The filter is a list of label and pattern pairs, each string ended by a null. The
        // literal's own terminator supplies the second null that closes the list, which is why the
        // request shows two filters, the second with the pattern *.*.
        ofn.lpstrFilter = u"Profiles (*.DAT)\0*.DAT\0All files\0*.*\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = size;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = 64;
        ofn.lpstrInitialDir = u"C:\\Data";
        ofn.lpstrTitle = u"Import";
        ofn.Flags = flags;
        // The extension is given with its dot, yet the result has just one: choosing "present"
        // returns C:\Data\present.DAT.
        ofn.lpstrDefExt = u".DAT";
        ofn.FlagsEx = OFN_EX_NOPLACESBAR;
    }
};

TEST_F(CommonDialogTest, FileDialogFlagsInTheSandbox) {
    constexpr DWORD kImport = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // OFN_NOREADONLYRETURN is what makes locked.dat refused for saving; the import flags lack it,
    // so the same file opens there.
    constexpr DWORD kExport = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
    // In each row save picks both the handler that is installed and the function that is called. A
    // row with ok FALSE still expects an extended error of 0, since a refused choice ends the
    // dialog the way a cancel does, and only the history's text tells why.
    struct Case {
        const char* label;
        bool save;
        DWORD flags;
        std::u16string choice;
        BOOL ok;
        std::u16string path;  // returned, or the history's text when refused
    };
    // Choices are made into full paths before they are checked. A bare name is taken from the
    // initial folder, "C:\Data\." shrinks to the folder C:\Data, and "c:\DATA\Present.dat" comes
    // back with a capital drive letter but otherwise as typed, not as stored on the disk. The
    // default extension is added before the folder check, so the refused "C:\Nowhere\a" is
    // recorded as a.DAT.
    const Case cases[] = {
        {"existing file by name", false, kImport, u"present.dat", TRUE, u"C:\\Data\\present.dat"},
        {"default extension added", false, kImport, u"present", TRUE, u"C:\\Data\\present.DAT"},
        {"full path as typed, found without case", false, kImport, u"c:\\DATA\\Present.dat", TRUE,
         u"C:\\DATA\\Present.dat"},
        {"missing file refused", false, kImport, u"absent.dat", FALSE,
         u"refused (file must exist): C:\\Data\\absent.dat"},
        {"missing folder refused", false, kImport, u"C:\\Nowhere\\a.dat", FALSE,
         u"refused (path must exist): C:\\Nowhere\\a.dat"},
        {"a folder is no file", false, kImport, u"C:\\Data\\.", FALSE,
         u"refused (a folder): C:\\Data"},
        {"new file for saving", true, kExport, u"new", TRUE, u"C:\\Data\\new.DAT"},
        {"read-only file refused", true, kExport, u"locked.dat", FALSE,
         u"refused (read-only file): C:\\Data\\locked.dat"},
        {"read-only file opened", false, kImport, u"locked.dat", TRUE, u"C:\\Data\\locked.dat"},
        {"missing folder for saving", true, kExport, u"C:\\Nowhere\\a", FALSE,
         u"refused (path must exist): C:\\Nowhere\\a.DAT"},
        {"no folder check", true, OFN_HIDEREADONLY, u"C:\\Nowhere\\a.dat", TRUE,
         u"C:\\Nowhere\\a.dat"},
        {"outside the sandbox", false, kImport, u"\\\\server\\share\\a.dat", FALSE,
         u"refused (invalid path): \\\\server\\share\\a.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new script for each row keeps its history to the single request of that row, which the
        // size check below relies on.
        ui::Script script;
        ui::FileRequest seen;
        auto answer = [&](const ui::FileRequest& r) -> std::optional<ui::FileChoice> {
            // The request is copied out so that it can be checked after the dialog has returned.
            seen = r;
            return Pick(c.choice);
        };
        c.save ? script.OnSaveFile(answer) : script.OnOpenFile(answer);
        FileDialog d(c.flags);
        BOOL ok = c.save ? GetSaveFileNameW(&d.ofn) : GetOpenFileNameW(&d.ofn);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        EXPECT_EQ(seen.save, c.save);
        EXPECT_EQ(seen.flags, c.flags);
        EXPECT_EQ(seen.flagsEx, static_cast<DWORD>(OFN_EX_NOPLACESBAR));
        EXPECT_EQ(seen.title, u"Import");
        EXPECT_EQ(seen.fileName, u"*.DAT");
        EXPECT_EQ(seen.defaultExtension, u".DAT");
        ASSERT_EQ(seen.filters.size(), 2u);
        EXPECT_EQ(seen.filters[1].second, u"*.*");
        ASSERT_EQ(script.History().size(), 1u);
        const ui::Modal& m = script.History()[0];
        EXPECT_EQ(m.common, c.save ? "save file" : "open file");
        EXPECT_EQ(m.result, c.ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(std::u16string(d.file), c.path);
            EXPECT_EQ(m.text, c.path);
            // For C:\Data\present.dat the last backslash is at index 7 and the dot at 15, so the
            // name must be reported at offset 8 and the extension at 16. Both offsets count
            // characters from the start of the full path.
            size_t name = c.path.rfind(u'\\') + 1;
            EXPECT_EQ(d.ofn.nFileOffset, name);
            EXPECT_EQ(std::u16string(d.title), c.path.substr(name));
            EXPECT_EQ(d.ofn.nFileExtension, c.path.rfind(u'.') + 1);
        } else {
            EXPECT_EQ(m.text, c.path);
        }
        EXPECT_TRUE(failures.empty());
    }
}

TEST_F(CommonDialogTest, ReadOnlyBoxFilterIndexAndOverwritePrompt) {
    {
        SCOPED_TRACE("the read-only box and the filter chosen");
        ui::Script script;
        // This handler answers both dialogs in the block, so the second also gets a ticked
        // read-only box; only OFN_HIDEREADONLY differs, and the flag must then stay clear.
        script.OnOpenFile([](const ui::FileRequest&) { return Pick(u"present.dat", 2, true); });
        FileDialog d(OFN_FILEMUSTEXIST);
        ASSERT_TRUE(GetOpenFileNameW(&d.ofn));
        EXPECT_EQ(d.ofn.Flags & OFN_READONLY, static_cast<DWORD>(OFN_READONLY));
        EXPECT_EQ(d.ofn.nFilterIndex, 2u);
        // A hidden box keeps its state.
        FileDialog hidden(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
        ASSERT_TRUE(GetOpenFileNameW(&hidden.ofn));
        EXPECT_EQ(hidden.ofn.Flags & OFN_READONLY, 0u);
    }
    {
        SCOPED_TRACE("a filter that does not exist is the script's mistake");
        ui::Script script;
        // Filter indexes start at 1 and FileDialog offers two filters, so 3 is one past the last.
        script.OnOpenFile([](const ui::FileRequest&) { return Pick(u"present.dat", 3); });
        FileDialog d(0);
        EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
        ASSERT_EQ(failures.size(), 1u);
        // The expected failure is removed here so that the check at the end of the test covers
        // only what the overwrite loop adds.
        failures.clear();
    }
    // The choice "present" becomes present.DAT, which matches the existing present.dat without
    // regard to case and so raises the prompt. The file dialog opened first and is History()[0],
    // the message box inside it is [1]. Answering No ends the call with FALSE and does not ask for
    // another file.
    for (int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "replaced" : "not replaced");
        ui::Script script;
        script.OnSaveFile([](const ui::FileRequest&) { return Pick(u"present"); });
        script.OnMessageBox(u"already exists", answer);
        FileDialog d(OFN_OVERWRITEPROMPT);
        EXPECT_EQ(GetSaveFileNameW(&d.ofn), answer == IDYES);
        ASSERT_EQ(script.History().size(), 2u);
        EXPECT_TRUE(script.History()[1].messageBox);
        EXPECT_EQ(script.History()[0].result, answer == IDYES ? 1 : 0);
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(CommonDialogTest, StructureAndBufferErrors) {
    struct Case {
        const char* label;
        // Runs on a FileDialog that is already valid, so each row breaks one thing only. An error
        // of 0 in the row means that the call must still succeed.
        std::function<void(FileDialog&)> change;
        DWORD error;
    };
    const Case cases[] = {
        {"buffer too small", [](FileDialog& d) { d.ofn.nMaxFile = 10; }, FNERR_BUFFERTOOSMALL},
        {"wrong size", [](FileDialog& d) { d.ofn.lStructSize = 100; }, CDERR_STRUCTSIZE},
        {"no buffer", [](FileDialog& d) { d.ofn.lpstrFile = nullptr; }, CDERR_INITIALIZATION},
        {"a hook needs a window", [](FileDialog& d) { d.ofn.Flags |= OFN_ENABLEHOOK; },
         CDERR_DIALOGFAILURE},
        {"the older size",
         [](FileDialog& d) { d.ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Script script;
        script.OnOpenFile([](const ui::FileRequest&) { return Pick(u"present.dat"); });
        FileDialog d(OFN_FILEMUSTEXIST);
        c.change(d);
        EXPECT_EQ(GetOpenFileNameW(&d.ofn), c.error == 0);
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        // The path has 19 characters, and sizeof on the narrow literal adds the terminator, giving
        // 20. The needed size is therefore counted in characters with the null included, not in
        // bytes of the wide buffer.
        if (c.error == FNERR_BUFFERTOOSMALL) {
            // The buffer's first character tells the size needed.
            EXPECT_EQ(d.file[0], sizeof("C:\\Data\\present.dat"));
        }
    }
}

TEST_F(CommonDialogTest, UnscriptedRequestsFailTheTestAndNoScriptCancels) {
    FileDialog d(0);
    EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_TRUE(failures.empty());

    // Once a script exists, a request it has no handler for is reported as a failure. The save
    // handler does not answer an open request, so this call fails the test, while the call before
    // it, made with no script, was simply cancelled.
    ui::Script script;
    script.OnSaveFile([](const ui::FileRequest&) { return Pick(u"x"); });
    EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("unscripted open file \"Import\""), std::string::npos);
    // The user cancelling is no failure.
    script.OnOpenFile([](const ui::FileRequest&) { return std::nullopt; });
    EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(failures.size(), 1u);
    // The unscripted request is recorded as well as the cancelled one.
    EXPECT_EQ(script.History().size(), 2u);
}

// A dialog that asks for a file from its own button: both are recorded in
// order, each with its own result.
TEST_F(CommonDialogTest, RequestFromAModalDialogKeepsBothResults) {
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Profiles", 200, 100);
    t.item(u"Button", 300, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 60, 14, u"&Import...");
    struct Proc {
        static INT_PTR CALLBACK Run(HWND h, UINT m, WPARAM w, LPARAM) {
            if (m == WM_COMMAND && LOWORD(w) == 300) {
                FileDialog d(OFN_FILEMUSTEXIST);
                d.ofn.hwndOwner = h;
                // The nested file dialog runs to its end before EndDialog is called. The values 77
                // and 66 carry its outcome out through the outer dialog and cannot be mistaken for
                // the 1 that the file dialog records for itself.
                EndDialog(h, GetOpenFileNameW(&d.ofn) ? 77 : 66);
                return TRUE;
            }
            return FALSE;
        }
    };
    ui::Script script;
    script.OnOpenFile([](const ui::FileRequest& r) {
        EXPECT_NE(r.owner, nullptr);
        return Pick(u"present.dat");
    });
    // Clicking item 300 sends the WM_COMMAND that makes Run open the file dialog, so OnOpenFile is
    // answered while this handler's dialog is still open. That is why the outer dialog comes first
    // in the history although it finishes last.
    script.OnCaption(u"Profiles",
                     [](HWND dlg, const ui::Modal&) { ui::Click(ui::Find(dlg, 300)); });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), nullptr, Proc::Run, 0), 77);
    ASSERT_EQ(script.History().size(), 2u);
    EXPECT_EQ(script.History()[0].caption, u"Profiles");
    EXPECT_EQ(script.History()[0].result, 77);
    EXPECT_EQ(script.History()[1].common, "open file");
    EXPECT_EQ(script.History()[1].result, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(CommonDialogTest, FontOnThePrinterContext) {
    // CF_PRINTERFONTS needs a device context; the first error row below takes this one away and
    // gets CFERR_NOFONTS.
    HDC ic = CreateCompatibleDC(nullptr);
    LOGFONTA lf{};
    lf.lfHeight = -48;
    lf.lfEscapement = lf.lfOrientation = 450;
    lf.lfCharSet = ANSI_CHARSET;
    snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
    CHOOSEFONTA cf{};
    cf.lStructSize = sizeof cf;
    cf.hDC = ic;
    cf.lpLogFont = &lf;
    cf.Flags =
        CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_NOVECTORFONTS | CF_TTONLY | CF_NOVERTFONTS;
    ui::Script script;
    ui::FontRequest seen;
    script.OnChooseFont([&](const ui::FontRequest& r) {
        seen = r;
        // The size is in tenths of a point, so 240 is 24 points. At 96 dpi that is 24 * 96 / 72 =
        // 32 pixels, stored as the negative height -32, while iPointSize keeps the tenths.
        return std::optional<ui::FontChoice>({"Times New Roman", 240, FW_BOLD, true});
    });
    ASSERT_TRUE(ChooseFontA(&cf));
    EXPECT_EQ(seen.dc, ic);
    EXPECT_EQ(seen.flags, cf.Flags);
    EXPECT_EQ(seen.font.lfHeight, -48);
    EXPECT_STREQ(seen.font.lfFaceName, "Arial");
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    EXPECT_EQ(lf.lfHeight, -32);  // 24 points on the 96-dpi screen
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfEscapement, 450);  // what the dialog does not choose stays
    EXPECT_EQ(cf.iPointSize, 240);
    EXPECT_EQ(cf.nFontType, BOLD_FONTTYPE | ITALIC_FONTTYPE | PRINTER_FONTTYPE);
    EXPECT_EQ(script.History().back().common, "font");
    EXPECT_EQ(script.History().back().text, u"Times New Roman 24");

    struct Case {
        const char* label;
        std::function<void(CHOOSEFONTA&)> change;
        DWORD error;
    };
    const Case errors[] = {
        {"printer fonts without a context", [](CHOOSEFONTA& c) { c.hDC = nullptr; }, CFERR_NOFONTS},
        {"no font", [](CHOOSEFONTA& c) { c.lpLogFont = nullptr; }, CDERR_INITIALIZATION},
        {"wrong size", [](CHOOSEFONTA& c) { c.lStructSize = 100; }, CDERR_STRUCTSIZE},
        {"limits upside down",
         [](CHOOSEFONTA& c) {
             c.Flags |= CF_LIMITSIZE;
             c.nSizeMin = 20;
             c.nSizeMax = 10;
         },
         CFERR_MAXLESSTHANMIN},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.label);
        // The copy protects cf's own fields from the row's change, but its lpLogFont still points
        // at the shared lf.
        CHOOSEFONTA copy = cf;
        c.change(copy);
        EXPECT_FALSE(ChooseFontA(&copy));
        EXPECT_EQ(CommDlgExtendedError(), c.error);
    }
    // A size outside the limits is refused: the dialog ends cancelled.
    CHOOSEFONTA limited = cf;
    limited.Flags |= CF_LIMITSIZE;
    limited.nSizeMin = 8;
    // The handler installed above still answers with 24 points, which is over this limit of 20.
    // Unlike the reversed limits in the table, this is no error in the structure, so the extended
    // error stays 0.
    limited.nSizeMax = 20;
    EXPECT_FALSE(ChooseFontA(&limited));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(script.History().back().text, u"refused (size): Times New Roman 24");
    DeleteDC(ic);
    EXPECT_TRUE(failures.empty());
}

TEST_F(CommonDialogTest, ColourChosenAndCancelled) {
    // CHOOSECOLOR's custom colours are a block of 16, so the array needs its full size even though
    // only the first entry is set; the rest start at zero.
    COLORREF custom[16] = {RGB(1, 2, 3)};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    ui::Script script;
    ui::ColorRequest seen;
    script.OnChooseColor([&](const ui::ColorRequest& r) {
        seen = r;
        // The top byte is set on purpose: a COLORREF uses only the low 24 bits, so 0xFF00FF00 must
        // come back as 0x0000FF00.
        return std::optional<COLORREF>(0xFF00FF00);
    });
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(seen.initial, RGB(10, 20, 30));
    EXPECT_EQ(seen.flags, static_cast<DWORD>(CC_FULLOPEN | CC_RGBINIT));
    ASSERT_EQ(seen.custom.size(), 16u);
    EXPECT_EQ(seen.custom[0], RGB(1, 2, 3));
    EXPECT_EQ(cc.rgbResult, 0x0000FF00u);
    EXPECT_EQ(script.History().back().text, u"0x00FF00");

    script.OnChooseColor([](const ui::ColorRequest&) { return std::nullopt; });
    // Set again because the first call changed it; a cancelled dialog must leave this value alone.
    cc.rgbResult = RGB(10, 20, 30);
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    // The cancelling handler is still installed, so FALSE alone would prove nothing here. The
    // extended error is what tells a missing colour array from a cancel.
    cc.lpCustColors = nullptr;
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
    EXPECT_TRUE(failures.empty());
}

TEST_F(CommonDialogTest, PopupMenusChosenByScript) {
    HWND owner = Top();
    std::vector<std::pair<UINT, WPARAM>> got;
    // Records, in order, just the two messages a menu sends its owner, and returns false so that
    // they are handled as usual. It refers to the local vector got, so it is valid only as long as
    // this test runs.
    Recorder::hook = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m == WM_COMMAND || m == WM_INITMENUPOPUP) got.emplace_back(m, w);
        return false;
    };
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 7900, u"&What's this?"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(menu, MF_GRAYED, 7901, "&Grey"));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    // A refused item must not be added: the request examined at the end still lists three.
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, 0, u"sub"));

    struct Case {
        const char* label;
        std::function<void(ui::Script&)> script;
        UINT flags;
        // With TPM_RETURNCMD this is the chosen command, or 0 when nothing was chosen; without it,
        // it is TRUE and the command goes to the owner as a message.
        BOOL result;
        UINT posted;  // WM_COMMAND posted to the owner (0: none)
        size_t failures;
    };
    // Choosing by text ignores case and the ampersand, so "what's THIS?" finds "&What's this?". A
    // dismissed menu, an item that is greyed or absent and a missing script all return 0; the
    // failure count is what sets a plain dismissal apart from the others.
    const Case cases[] = {
        {"by text, returned", [](ui::Script& s) { s.OnPopupMenu(u"what's THIS?"); },
         TPM_RETURNCMD | TPM_NONOTIFY, 7900, 0, 0},
        {"by command, posted", [](ui::Script& s) { s.OnPopupMenuCommand(7900); }, 0, TRUE, 7900, 0},
        {"dismissed",
         [](ui::Script& s) { s.OnPopupMenu([](const ui::MenuRequest&) { return 0u; }); },
         TPM_RETURNCMD, 0, 0, 0},
        {"a disabled item cannot be picked", [](ui::Script& s) { s.OnPopupMenuCommand(7901); },
         TPM_RETURNCMD, 0, 0, 1},
        {"no such item", [](ui::Script& s) { s.OnPopupMenu(u"Other"); }, TPM_RETURNCMD, 0, 0, 1},
        {"unscripted", [](ui::Script&) {}, TPM_RETURNCMD, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        failures.clear();
        got.clear();
        ui::Script script;
        c.script(script);
        EXPECT_EQ(TrackPopupMenu(menu, c.flags, 40, 50, 0, owner, nullptr), c.result);
        // The chosen command is posted, not sent, so it reaches the hook only when the queue is
        // pumped.
        ui::Pump();
        std::vector<std::pair<UINT, WPARAM>> want;
        // TPM_NONOTIFY silences WM_INITMENUPOPUP, which otherwise comes before any command.
        if (!(c.flags & TPM_NONOTIFY))
            want.emplace_back(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
        if (c.posted) want.emplace_back(WM_COMMAND, c.posted);
        EXPECT_EQ(got, want);
        EXPECT_EQ(failures.size(), c.failures);
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].common, "popup menu");
    }
    {
        ui::Script script;
        ui::MenuRequest seen;
        script.OnPopupMenu([&](const ui::MenuRequest& r) {
            seen = r;
            return 0u;
        });
        EnableMenuItem(menu, 7901, MF_BYCOMMAND | MF_ENABLED);
        // CheckMenuItem returns the item's former state, and 0 means it was there and unchecked.
        // The position 0 is the first item, whose flags below must then be MF_CHECKED.
        EXPECT_EQ(CheckMenuItem(menu, 0, MF_BYPOSITION | MF_CHECKED), 0u);
        TrackPopupMenuEx(menu, TPM_RETURNCMD, 3, 4, owner, nullptr);
        ASSERT_EQ(seen.items.size(), 3u);
        EXPECT_EQ(seen.items[0].flags, static_cast<UINT>(MF_CHECKED));
        EXPECT_EQ(seen.items[1].flags, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(seen.items[2].text, u"&Grey");
        EXPECT_EQ(seen.items[2].flags, 0u);
        EXPECT_EQ(seen.at.x, 3);
        EXPECT_EQ(seen.owner, owner);
    }
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    // Cleared first so that the code read afterwards can only come from the call on the destroyed
    // menu.
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    EXPECT_FALSE(DestroyMenu(menu));
}

}  // namespace
