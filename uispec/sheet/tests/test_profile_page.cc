// The Profile page of the large monochrome model's sheet driven as a user
// would: the first visit's copy of the shipped profiles, saving through the
// naming dialog (refused names, a taken name, a custom paper), choosing and
// deleting profiles, export and import through the file dialogs (the data
// file itself, another model's file, a file that is not a profile file, a
// locked file, names already present); every model's shipped profiles kept
// across page changes with and without the finisher the device reports, and
// lost to a setting changed elsewhere; goldens of the page with differences
// and of the naming dialog.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "profile_page.h"
#include "session_context.h"
#include "sheet_test_util.h"
#include "text.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/profile_file.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace profile_page_test {

using namespace sheettest;

constexpr int kProfileList = 563, kSaveAs = 564, kDelete = 565, kExport = 566, kImport = 567,
              kDifferences = 569, kComment = 571;
constexpr int kCopies = 162, kOutputTray = 169, kStaple = 171;
constexpr int kNameEdit = 612, kCommentEdit = 614, kNoPaper = 616;

class ProfilePage : public ContextSheetTest {};

// The reason given for a name the profile file cannot keep.
constexpr const char16_t* kNotHeld = u"character set, which cannot hold";

std::vector<uint8_t> ReadHostFile(const std::u16string& path) {
    std::ifstream in(winplat::test::HostPathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(winplat::test::HostPathOf(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ui::FileChoice Choice(const std::u16string& path) {
    ui::FileChoice c;
    c.path = path;
    return c;
}

std::vector<ui::Modal> Boxes(const ui::Script& script) {
    std::vector<ui::Modal> out;
    for (const ui::Modal& m : script.History())
        if (m.messageBox) out.push_back(m);
    return out;
}

std::u16string DataFile() {
    return uispec::ProfileDataFilePath(g_context);
}

std::u16string ShippedFile() {
    WCHAR folder[MAX_PATH] = {};
    g_context->modelBinding.GetLibraryFolder(folder);
    const std::u16string data = DataFile();
    return std::u16string(folder) + data.substr(data.find_last_of(u'\\') + 1);
}

// The names a profile file holds, through the engine.
std::vector<std::string> StoredNames(const std::u16string& path) {
    uispec::ProfileFile f(&g_context->modelBinding, path.c_str(), true);
    uispec::ProfileEntry* e = nullptr;
    DWORD n = 0;
    f.GetEntries(&e, &n);
    std::vector<std::string> out;
    for (DWORD i = 0; e && i < n; ++i) out.emplace_back(e[i].name, strnlen(e[i].name, 64));
    return out;
}

// The text of the list's selected item (empty without a selection).
std::u16string SelectedText(HWND list) {
    const int at = ui::Selection(list);
    const std::vector<std::u16string> items = ui::Items(list);
    return at >= 0 && at < static_cast<int>(items.size()) ? items[static_cast<size_t>(at)] : u"";
}

std::string ProfileNameOf(const std::vector<uint8_t>& devmode) {
    if (devmode.size() < sizeof(DriverDevmode)) return "?";
    const char* name = reinterpret_cast<const DriverDevmode*>(devmode.data())->priv.profileName;
    return std::string(name, strnlen(name, 64));
}

// The device reports its finisher by name and that it punches.
const modelc::Json kFinisherReported = {{"finisher", "Finisher F1"}, {"punch", 1}};

struct Profile {
    const char* name;
    DWORD flags;
    std::function<void(DriverDevmode&)> edit;
};
// A profile file of the sheet's model (or of `binding`) written through the
// engine from the model's defaults.
bool WriteProfiles(const std::u16string& path, const std::vector<Profile>& profiles,
                   const uispec::ModelBinding* binding = nullptr) {
    uispec::ProfileFile f(binding ? binding : &g_context->modelBinding, path.c_str());
    for (const Profile& p : profiles) {
        DriverDevmode w = g_context->defaultDevmode;
        if (p.edit) p.edit(w);
        std::memset(w.priv.profileName, 0, sizeof w.priv.profileName);
        std::strncpy(w.priv.profileName, p.name, 63);
        DriverDevmodeA a{};
        if (!uispec::DevmodeWToA(&w.dm, &a.dm, sizeof a)) return false;
        uispec::ProfileEntry e{};
        std::strncpy(e.name, p.name, 63);
        e.flags = p.flags;
        if (!f.WriteEntry(&a, &e, FALSE)) return false;
    }
    return true;
}

const std::vector<Profile> kShipped = {
    {"Draft", uispec::kProfileNoPaper,
     [](DriverDevmode& d) {
         d.priv.layoutMode = 1;
         d.priv.pagesPerSheet = 2;
         d.priv.pageOrder = 0;
         d.priv.skipBlankPages = 0;  // pages per sheet prints blank pages
     }},
    {"A3 Landscape", 0,
     [](DriverDevmode& d) {
         d.dm.dmPaperSize = 8;
         d.dm.dmOrientation = 2;
     }},
};

// A sheet of the model opened on its Basic page with the working DEVMODE
// edited first; the shipped profile file is laid into the driver folder
// before the Profile page is first shown. With the test's own shipped
// profiles the package's second shipped file is left out too, so the
// printer starts from the model's defaults, not from a profile the test's
// set does not hold.
struct ProfileSheet {
    explicit ProfileSheet(const std::function<void(DriverDevmode&)>& edit = nullptr,
                          bool ownShipped = true)
        : sheet([&] {
              ModelSheetOptions o = ownShipped ? DefaultsOptions("LX4535") : Options("LX4535");
              o.deferOpen = true;
              return o;
          }()) {
        if (edit) {
            std::vector<uint8_t> dm = sheet.PrinterDevmode();
            if (dm.size() >= sizeof(DriverDevmode)) {
                edit(AsDriver(dm));
                sheet.SetDevmodeIn(dm);
            }
        }
        if (!sheet.Open() || !g_context) return;
        // The test's own shipped file replaces the one the printer's
        // initialisation made of the package's two.
        shipped = !ownShipped ||
                  ((DeleteFileW(ShippedFile().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) &&
                   WriteProfiles(ShippedFile(), kShipped));
        opened = shipped && sheet.Sheet().SelectPage(u"Profile");
    }
    HWND Find(int id) { return sheet.Sheet().Find(id); }
    std::vector<std::u16string> Profiles() { return ui::Items(Find(kProfileList)); }
    std::vector<std::u16string> Differences() { return ui::Items(Find(kDifferences)); }
    std::u16string Selected() {
        const int at = ui::Selection(Find(kProfileList));
        const std::vector<std::u16string> items = Profiles();
        return at >= 0 && at < static_cast<int>(items.size()) ? items[static_cast<size_t>(at)]
                                                              : u"";
    }
    // The naming dialog answered with a name; a refused name is cancelled.
    void SaveAs(ui::Script& script, const std::u16string& name,
                std::function<void(HWND)> look = nullptr) {
        script.OnDialog(600, [=](HWND d, const ui::Modal&) {
            if (look) look(d);
            SetWindowTextW(ui::Find(d, kNameEdit), u"");
            ui::Type(ui::Find(d, kNameEdit), name);
            ui::Type(ui::Find(d, kCommentEdit), u"made by the test");
            ui::Click(ui::Find(d, IDOK));
            if (IsWindow(d) && IsWindowVisible(d)) ui::Click(ui::Find(d, IDCANCEL));
        });
        ui::Click(Find(kSaveAs));
    }

    ModelSheet sheet;
    bool shipped = false;
    bool opened = false;
};

TEST_F(ProfilePage, FirstVisitCopiesTheShippedFileOnce) {
    SKIP_WITHOUT_MODULES();
    {
        // The driver folder's own file, as the package ships it and the
        // printer's initialisation merged the second shipped file into it.
        ProfileSheet shipped(nullptr, false);
        ASSERT_TRUE(shipped.opened);
        EXPECT_EQ(shipped.Profiles(),
                  (std::vector<std::u16string>{u"DEFAULT", u"Office", u"Draft", u"A3 Landscape"}));
        EXPECT_EQ(ReadHostFile(DataFile()), ReadHostFile(ShippedFile()));
        ASSERT_TRUE(shipped.sheet.Sheet().Cancel());
    }
    ReleaseContext();
    ProfileSheet s;
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.Profiles(), (std::vector<std::u16string>{u"DEFAULT", u"Draft", u"A3 Landscape"}));
    EXPECT_EQ(s.Selected(), u"DEFAULT");
    EXPECT_EQ(ui::Text(s.Find(kComment)), u"Default Settings");
    EXPECT_TRUE(s.Differences().empty());
    EXPECT_FALSE(IsWindowEnabled(s.Find(kSaveAs)));
    EXPECT_FALSE(IsWindowEnabled(s.Find(kDelete)));
    EXPECT_FALSE(IsWindowEnabled(s.Find(kExport)));
    const std::vector<uint8_t> copy = ReadHostFile(DataFile());
    EXPECT_EQ(copy, ReadHostFile(ShippedFile()));
    EXPECT_EQ(copy.size(), 96u + 2u * 1432u);
    WIN32_FIND_DATAW found{};
    const std::u16string folder = DataFile().substr(0, DataFile().find_last_of(u'\\') + 1);
    HANDLE h = FindFirstFileW((folder + u"ZUQ*").c_str(), &found);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a temporary file was left";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    // The comment cannot be typed in: it takes the button face, whether it
    // asks as an edit or as a static.
    for (UINT message : {WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC}) {
        SCOPED_TRACE(message);
        HWND comment = s.Find(kComment);
        HDC dc = GetDC(comment);
        const LRESULT brush =
            SendMessageW(s.sheet.Sheet().Page(), message, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(comment));
        EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
        ReleaseDC(comment, dc);
        EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(COLOR_BTNFACE));
    }
    // A later change of the shipped file does not reach the user.
    ASSERT_TRUE(WriteProfiles(ShippedFile(), {{"Office", 0, nullptr}}));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Basic"));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Profile"));
    EXPECT_EQ(ReadHostFile(DataFile()), copy);
}

TEST_F(ProfilePage, SavingListsTheDifferencesAndRefusesBadNames) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s([](DriverDevmode& d) {
        d.priv.layoutMode = 1;
        d.priv.pagesPerSheet = 2;
        d.priv.pageOrder = 0;
        d.dm.dmOrientation = 1;
        d.dm.dmCopies = 3;
    });
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.Selected(), u"UNTITLED");
    EXPECT_EQ(ui::Text(s.Find(kComment)), u"These settings are not saved to a Profile.");
    // Pages per sheet prints blank pages, as the model's defaults do: no
    // difference there.
    const std::vector<std::u16string> lines = {u"Pages per Sheet\t:2 up ( Left to Right )",
                                               u"Copies\t:3", u"Collate\t:On"};
    EXPECT_EQ(s.Differences(), lines);
    const std::vector<std::string> shipped = {"Draft", "A3 Landscape"};

    // The profile file keeps names in the system's one-byte code page; the
    // rows fix it, so the outcome is the same on every machine.
    struct Refused {
        const char* label;
        UINT codePage;
        std::u16string name;
        const char16_t* message;
    } refused[] = {
        {"the default's name in another case", 1252, u"default", u"Cannot use the name"},
        {"the untitled name", 1252, u"Untitled", u"Cannot use the name"},
        {"a colon", 1252, u"a:b", u"cannot be used"},
        {"letters the code page cannot hold", 1252, u"\u55b6\u696d", kNotHeld},
        // Stored as '?'s, it would have found the first and replaced it.
        {"a second such name of the same one-byte text", 1252, u"\u7d4c\u7406", kNotHeld},
        {"western letters beside ones the code page cannot hold", 1252,
         u"B\u00fcro \u00c4rger \u65e5\u672c", kNotHeld},
        {"western letters in the Japanese code page", 932, u"B\u00fcro", kNotHeld},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.label);
        winplat::test::SetAnsiCodePage(c.codePage);
        ui::Script script;
        script.OnMessageBox(c.message, IDOK);
        s.SaveAs(script, c.name);
        ASSERT_EQ(Boxes(script).size(), 1u);
        EXPECT_EQ(Boxes(script)[0].caption, u"Profile");
        if (c.message == kNotHeld) {
            EXPECT_NE(Boxes(script)[0].text.find(u"\"" + c.name + u"\""), std::u16string::npos);
        }
        EXPECT_EQ(StoredNames(DataFile()), shipped);
    }
    winplat::test::SetAnsiCodePage(1252);

    {
        ui::Script script;
        s.SaveAs(script, u"Two up", [](HWND d) {
            EXPECT_FALSE(GetWindowLongW(ui::Find(d, 23), GWL_STYLE) & WS_VISIBLE);
            EXPECT_TRUE(IsWindowEnabled(ui::Find(d, kNoPaper)));
        });
        EXPECT_TRUE(Boxes(script).empty());
    }
    EXPECT_EQ(StoredNames(DataFile()),
              (std::vector<std::string>{"Draft", "A3 Landscape", "Two up"}));
    EXPECT_EQ(s.Profiles(),
              (std::vector<std::u16string>{u"DEFAULT", u"Draft", u"A3 Landscape", u"Two up"}));
    EXPECT_EQ(s.Selected(), u"Two up");
    EXPECT_EQ(ui::Text(s.Find(kComment)), u"made by the test");
    EXPECT_EQ(s.Differences(), lines);
    EXPECT_TRUE(IsWindowEnabled(s.Find(kDelete)));
    EXPECT_TRUE(IsWindowEnabled(s.Find(kExport)));

    // A taken name: No goes back to the name (then cancelled), Yes replaces
    // the profile in place.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        ui::Script taken;
        taken.OnMessageBox(u"already exist", answer);
        s.SaveAs(taken, u"draft");
        EXPECT_EQ(Boxes(taken).size(), 1u);
    }
    EXPECT_EQ(StoredNames(DataFile()),
              (std::vector<std::string>{"draft", "A3 Landscape", "Two up"}));

    // Names the code page holds are kept as its one-byte text.
    struct Held {
        const char* label;
        UINT codePage;
        std::u16string name;
        std::string stored;
    } held[] = {
        {"western letters in the Western code page", 1252, u"B\u00fcro \u00c4rger",
         "B\xfcro \xc4rger"},
        {"Japanese in the Japanese code page", 932, u"\u55b6\u696d", "\x89\x63\x8b\xc6"},
    };
    for (const Held& c : held) {
        SCOPED_TRACE(c.label);
        winplat::test::SetAnsiCodePage(c.codePage);
        ui::Script script;
        s.SaveAs(script, c.name);
        EXPECT_TRUE(Boxes(script).empty());
        EXPECT_EQ(StoredNames(DataFile()).back(), c.stored);
        EXPECT_EQ(s.Selected(), c.name);
    }
    winplat::test::SetAnsiCodePage(1252);
}

TEST_F(ProfilePage, CustomPaperForcesTheNoPaperBox) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s;
    ASSERT_TRUE(s.opened);
    // A new custom paper made and chosen on the Basic page.
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Basic"));
    {
        ui::Script script;
        script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
            ui::Click(GetDlgItem(list, 1063));
            ui::Click(GetDlgItem(list, IDOK));
        });
        script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
            ui::Type(GetDlgItem(edit, 1012), u"Label");
            for (auto [id, text] : {std::pair{1015, u"100"}, std::pair{1018, u"150"}}) {
                SetWindowTextW(GetDlgItem(edit, id), u"");
                ui::Type(GetDlgItem(edit, id), text);
            }
            ui::Click(GetDlgItem(edit, IDOK));
        });
        ASSERT_TRUE(ui::Click(s.Find(113)));
    }
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Profile"));
    ui::Script script;
    bool looked = false;
    script.OnDialog(600, [&](HWND d, const ui::Modal&) {
        looked = true;
        EXPECT_FALSE(IsWindowEnabled(ui::Find(d, kNoPaper)));
        EXPECT_EQ(ui::Check(ui::Find(d, kNoPaper)), UINT{BST_CHECKED});
        ui::Click(ui::Find(d, IDCANCEL));
    });
    ASSERT_TRUE(ui::Click(s.Find(kSaveAs)));
    EXPECT_TRUE(looked);
}

TEST_F(ProfilePage, ChoosingKeepsThePaperOfANoPaperProfileAndDeletingLeavesUntitled) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s([](DriverDevmode& d) {
        d.dm.dmPaperSize = 8;  // A3
        d.dm.dmOrientation = 2;
    });
    ASSERT_TRUE(s.opened);
    ASSERT_TRUE(ui::Select(s.Find(kProfileList), u"Draft"));
    EXPECT_EQ(s.Selected(), u"Draft");
    EXPECT_TRUE(s.sheet.Sheet().Changed());
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Basic"));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Profile"));
    EXPECT_EQ(s.Selected(), u"Draft");

    ui::Script script;
    script.OnMessageBox(u"delete the selected item", IDYES);
    ui::Click(s.Find(kDelete));
    ASSERT_EQ(Boxes(script).size(), 1u);
    EXPECT_NE(Boxes(script)[0].text.find(u"\"Draft\""), std::u16string::npos);
    EXPECT_EQ(s.Selected(), u"UNTITLED");
    EXPECT_EQ(StoredNames(DataFile()), (std::vector<std::string>{"A3 Landscape"}));
    ASSERT_TRUE(s.sheet.Ok());
    std::vector<uint8_t> out = s.sheet.Devmode();
    ASSERT_GE(out.size(), sizeof(DriverDevmode));
    const DriverDevmode& d = AsDriver(out);
    EXPECT_EQ(d.dm.dmPaperSize, 8);
    EXPECT_EQ(d.dm.dmOrientation, 2);
    EXPECT_EQ(d.priv.layoutMode, 1);
    EXPECT_EQ(d.priv.pagesPerSheet, 2);
    EXPECT_EQ(d.priv.profileName[0], 0);
}

TEST_F(ProfilePage, ExportWritesOneProfileAndRefusesOtherFiles) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s;
    ASSERT_TRUE(s.opened);
    ASSERT_TRUE(ui::Select(s.Find(kProfileList), u"Draft"));
    std::u16string documents;
    uispec::GetMyDocumentsFolder(&documents);
    const std::u16string target = u"C:\\Draft.PRO";
    // A file that held other profiles keeps only the exported one.
    ASSERT_TRUE(WriteProfiles(target, {{"Old", 0, nullptr}, {"Older", 0, nullptr}}));
    {
        ui::Script script;
        std::optional<ui::FileRequest> asked;
        script.OnSaveFile([&](const ui::FileRequest& r) -> std::optional<ui::FileChoice> {
            asked = r;
            return Choice(target);
        });
        ui::Click(s.Find(kExport));
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->title, u"Export Profile");
        EXPECT_EQ(asked->fileName, u"Draft.PRO");
        EXPECT_EQ(asked->defaultExtension, u"PRO");
        if (!documents.empty()) {
            EXPECT_EQ(asked->initialDir.rfind(documents, 0), 0u);
        }
        EXPECT_TRUE(Boxes(script).empty());
        EXPECT_EQ(StoredNames(target), (std::vector<std::string>{"Draft"}));
    }
    struct Refusal {
        const char* label;
        std::u16string path;
        std::vector<uint8_t> content;  // written first when not empty
        const char16_t* message;
    } refusals[] = {
        {"the data file itself", DataFile(), {}, u"Export profile aborted"},
        {"a file that is not a profile file",
         u"C:\\notes.PRO",
         {'h', 'e', 'l', 'l', 'o', '\n'},
         u"not a profile data"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        if (!r.content.empty()) WriteHostFile(r.path, r.content);
        const std::vector<uint8_t> before = ReadHostFile(r.path);
        ui::Script script;
        script.OnSaveFile([&](const ui::FileRequest&) -> std::optional<ui::FileChoice> {
            return Choice(r.path);
        });
        script.OnMessageBox(r.message, IDOK);
        ui::Click(s.Find(kExport));
        EXPECT_EQ(Boxes(script).size(), 1u);
        EXPECT_EQ(ReadHostFile(r.path), before);
    }
}

TEST_F(ProfilePage, ImportAsksForTakenNamesAndRefusesWhatItCannotRead) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s;
    ASSERT_TRUE(s.opened);
    const std::u16string both = u"C:\\both.PRO";
    ASSERT_TRUE(WriteProfiles(both, {{"Draft", 0, nullptr}, {"Fine", 0, nullptr}}));
    const std::vector<uint8_t> source = ReadHostFile(both);
    {
        // Draft is present: No, then Cancel in the naming dialog, imports Fine only.
        ui::Script script;
        script.OnOpenFile([&](const ui::FileRequest& r) -> std::optional<ui::FileChoice> {
            EXPECT_EQ(r.title, u"Import Profile");
            EXPECT_EQ(r.fileName, u"*.PRO");
            return Choice(both);
        });
        script.OnMessageBox(u"already exist", IDNO);
        bool named = false;
        script.OnDialog(600, [&](HWND d, const ui::Modal&) {
            named = true;
            EXPECT_EQ(ui::Text(ui::Find(d, kNameEdit)), u"Draft");
            EXPECT_FALSE(IsWindowEnabled(ui::Find(d, kNoPaper)));
            ui::Click(ui::Find(d, IDCANCEL));
        });
        ui::Click(s.Find(kImport));
        EXPECT_TRUE(named);
        EXPECT_EQ(Boxes(script).size(), 1u);
        EXPECT_EQ(StoredNames(DataFile()),
                  (std::vector<std::string>{"Draft", "A3 Landscape", "Fine"}));
        EXPECT_EQ(s.Profiles(),
                  (std::vector<std::u16string>{u"DEFAULT", u"Draft", u"A3 Landscape", u"Fine"}));
        EXPECT_EQ(ReadHostFile(both), source) << "the import source was changed";
    }

    // Another model's file: the colour model's profile.
    const std::u16string other = u"C:\\colour.PRO";
    {
        std::vector<uint8_t> bytes = ReadHostFile(both);
        ASSERT_GT(bytes.size(), 88u);
        // The set header's model name (at 24 + 32) becomes another model's.
        std::memcpy(bytes.data() + 24 + 32, "LX-C4530\0\0\0\0\0\0\0\0", 16);
        WriteHostFile(other, bytes);
    }
    const std::u16string locked = u"C:\\locked.PRO";
    WriteHostFile(locked, source);
    HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A name written where the code page is the Western one, read where it
    // is the Japanese one: its bytes are no text there.
    const std::u16string western = u"C:\\western.PRO";
    ASSERT_TRUE(WriteProfiles(western, {{"B\xfcro", 0, nullptr}}));
    const std::u16string draft = u"C:\\draft.PRO";
    ASSERT_TRUE(WriteProfiles(draft, {{"Draft", 0, nullptr}}));
    struct Refusal {
        const char* label;
        std::u16string path;
        const char16_t* message;
        UINT codePage = 1252;
        // The taken name's question is answered No and this name typed.
        const char16_t* renamed = nullptr;
    } refusals[] = {
        {"the data file itself", DataFile(), u"Import profile aborted"},
        {"another model's file", other, u"not a profile data for your printer"},
        {"a file held by another program", locked, u"being used by another process"},
        {"a name the code page cannot read", western, kNotHeld, 932},
        {"a new name the code page cannot hold", draft, kNotHeld, 1252, u"\u55b6\u696d"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        winplat::test::SetAnsiCodePage(r.codePage);
        const std::vector<uint8_t> before = ReadHostFile(DataFile());
        ui::Script script;
        script.OnOpenFile([&](const ui::FileRequest&) -> std::optional<ui::FileChoice> {
            return Choice(r.path);
        });
        if (r.renamed) {
            script.OnMessageBox(u"already exist", IDNO);
            script.OnDialog(600, [&](HWND d, const ui::Modal&) {
                SetWindowTextW(ui::Find(d, kNameEdit), u"");
                ui::Type(ui::Find(d, kNameEdit), r.renamed);
                ui::Click(ui::Find(d, IDOK));
                if (IsWindow(d) && IsWindowVisible(d)) ui::Click(ui::Find(d, IDCANCEL));
            });
        }
        script.OnMessageBox(r.message, IDOK);
        ui::Click(s.Find(kImport));
        ASSERT_EQ(Boxes(script).size(), r.renamed ? 2u : 1u);
        EXPECT_EQ(Boxes(script)[0].caption, u"Import Profile");
        EXPECT_EQ(ReadHostFile(DataFile()), before);
    }
    winplat::test::SetAnsiCodePage(1252);
    CloseHandle(held);
}

// Leaving the page after choosing a profile: what the revision has to
// change is told (3104) and the settings go on without the profile's name.
// Copies past the model's limit only the revision mends. Duplex the printer
// cannot do (an edited model: automatic duplex only, needing its unit, which
// is not installed) is already resolved one-sided when the profile is
// chosen, so leaving finds nothing more to change; where duplex by hand is
// possible the profile stays as it is.
TEST_F(ProfilePage, LeavingTellsWhatTheRevisionChanged) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        bool autoOnly;
        short copies;
        size_t boxes;
        short duplex, copiesOut;
        const char* name;  // the profile name OK gives; null: not checked
    } cases[] = {
        {"manual duplex possible", false, 1, 0, DMDUP_VERTICAL, 1, "Both Sides"},
        {"copies past the limit", false, 9999, 1, DMDUP_VERTICAL, 1, ""},
        {"automatic duplex only, its unit not installed", true, 1, 0, DMDUP_SIMPLEX, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options("LX4535");
        if (c.autoOnly)
            o.modelBytes = EditedModel("lx4535.json", [](modelc::Json& m) {
                m["duplexUnit"]["flags"] = "0x111";       // no manual duplex mode
                m["duplexUnit"]["autoRequirements"] = 4;  // printing both sides needs the unit
            });
        o.deferOpen = true;
        ModelSheet sheet(o);
        ASSERT_TRUE(sheet.Open()) << sheet.Error();
        ASSERT_NE(g_context, nullptr);
        const short copies = c.copies;
        ASSERT_TRUE(WriteProfiles(DataFile(), {{"Both Sides", 0, [copies](DriverDevmode& d) {
                                                    d.dm.dmFields |= DM_DUPLEX | DM_COPIES;
                                                    d.dm.dmDuplex = DMDUP_VERTICAL;
                                                    d.dm.dmCopies = copies;
                                                }}}));
        ASSERT_TRUE(sheet.Sheet().SelectPage(u"Profile"));
        ASSERT_TRUE(ui::Select(sheet.Sheet().Find(kProfileList), u"Both Sides"));
        ui::Script script;
        script.OnMessageBox(u"included wrong settings", IDOK);
        ASSERT_TRUE(sheet.Sheet().SelectPage(u"Basic"));
        const std::vector<ui::Modal> boxes = Boxes(script);
        ASSERT_EQ(boxes.size(), c.boxes);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].text,
                      u"This profile is included wrong settings. Printer Driver "
                      u"changes them to the default settings.");
            EXPECT_EQ(boxes[0].caption, u"Profile");
            EXPECT_NE(boxes[0].flags & MB_ICONWARNING, 0u);
        }
        ASSERT_TRUE(sheet.Ok());
        std::vector<uint8_t> out = sheet.Devmode();
        ASSERT_GE(out.size(), sizeof(DriverDevmode));
        const DriverDevmode& d = AsDriver(out);
        EXPECT_EQ(d.dm.dmDuplex, c.duplex);
        EXPECT_EQ(d.dm.dmCopies, c.copiesOut);
        if (c.name) {
            EXPECT_EQ(std::string(d.priv.profileName, strnlen(d.priv.profileName, 64)), c.name);
        }
        ReleaseContext();
    }
}

// Every profile the package ships, as the printer's initialisation sets
// them up, chosen on the Profile page, stays chosen across a page change and
// OK: its name reaches the DEVMODE and no box comes (a box would be
// unanswered and fail the test). The settings each file stores are ones the
// model's rules accept. With the finisher the device reports, the profiles'
// output tray is one the finisher takes over: choosing a profile gives the
// finisher's bin, and the page still knows the profile when shown again;
// the profile the printer holds is named at the first showing too.
TEST_F(ProfilePage, EveryShippedProfileStaysChosen) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        bool finisher;
        const char16_t* held;                 // selected at the first showing
        std::vector<std::u16string> shipped;  // as the list shows them
    } cases[] = {
        {"LX4535", false, u"Office", {u"Office", u"Draft", u"A3 Landscape"}},
        {"LX4535", true, u"Office", {u"Office", u"Draft", u"A3 Landscape"}},
        {"LXC4530", false, u"DEFAULT", {u"Grayscale"}},
        {"LXC4530", true, u"DEFAULT", {u"Grayscale"}},
        {"LX3020", false, u"DEFAULT", {}},
        {"LX3020", true, u"DEFAULT", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.finisher ? ", finisher" : ", no finisher"));
        // One sheet per profile; the first also shows the list.
        for (size_t i = 0; i < std::max<size_t>(c.shipped.size(), 1); ++i) {
            DeviceSandbox device(kFinisherReported);
            ModelSheet sheet(c.finisher ? device.Options(c.model) : Options(c.model));
            ASSERT_TRUE(sheet.Opened()) << sheet.Error();
            ASSERT_TRUE(sheet.Sheet().SelectPage(u"Profile"));
            HWND list = sheet.Sheet().Find(kProfileList);
            if (i == 0) {
                EXPECT_EQ(SelectedText(list), c.held);
                std::vector<std::u16string> listed = ui::Items(list);
                ASSERT_FALSE(listed.empty());
                listed.erase(listed.begin());  // the model's defaults
                std::erase(listed, u"UNTITLED");
                EXPECT_EQ(listed, c.shipped);
            }
            if (i < c.shipped.size()) {
                const std::u16string& name = c.shipped[i];
                SCOPED_TRACE(std::string(name.begin(), name.end()));
                ASSERT_TRUE(ui::Select(list, name));
                ui::Script script;  // no box is expected
                ASSERT_TRUE(sheet.Sheet().SelectPage(u"Basic"));
                ASSERT_TRUE(sheet.Sheet().SelectPage(u"Profile"));
                list = sheet.Sheet().Find(kProfileList);
                EXPECT_EQ(SelectedText(list), name);
                ASSERT_TRUE(sheet.Ok());
                EXPECT_TRUE(script.History().empty());
                std::vector<uint8_t> out = sheet.Devmode();
                ASSERT_GE(out.size(), sizeof(DriverDevmode));
                const DriverDevmode& d = AsDriver(out);
                EXPECT_EQ(std::string(d.priv.profileName, strnlen(d.priv.profileName, 64)),
                          std::string(name.begin(), name.end()));
            } else {
                // Only looked at: OK keeps what the printer holds.
                ASSERT_TRUE(sheet.Ok());
                std::vector<uint8_t> out = sheet.Devmode();
                ASSERT_GE(out.size(), sizeof(DriverDevmode));
                EXPECT_EQ(ProfileNameOf(out), ProfileNameOf(sheet.PrinterDevmode()));
            }
            ReleaseContext();
        }
    }
}

// A setting changed on another page after a profile was chosen makes the
// settings no profile's: the page shows UNTITLED with its comment, and OK
// gives no profile name. With the finisher installed too, where the
// profile's own output tray is already replaced by the finisher's bin.
TEST_F(ProfilePage, ASettingChangedElsewhereLeavesUntitled) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* model;
        bool finisher;
        const char16_t* profile;
        int control;  // on the Output page: a list, or the copies typed
        const char16_t* choice;
    } cases[] = {
        {"LX4535, finisher, Draft, another output tray", "LX4535", true, u"Draft", kOutputTray,
         u"Bin 2"},
        {"LX4535, finisher, Office, a staple", "LX4535", true, u"Office", kStaple, u"Top Left"},
        {"LXC4530, finisher, Grayscale, another output tray", "LXC4530", true, u"Grayscale",
         kOutputTray, u"Bin 2"},
        {"LX4535, no finisher, Draft, two copies", "LX4535", false, u"Draft", kCopies, u"2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeviceSandbox device(kFinisherReported);
        ModelSheet sheet(c.finisher ? device.Options(c.model) : Options(c.model));
        ASSERT_TRUE(sheet.Opened()) << sheet.Error();
        ASSERT_TRUE(sheet.Sheet().SelectPage(u"Profile"));
        ASSERT_TRUE(ui::Select(sheet.Sheet().Find(kProfileList), c.profile));
        ASSERT_TRUE(sheet.Sheet().SelectPage(u"Output"));
        HWND control = sheet.Sheet().Find(c.control);
        if (c.control == kCopies) {
            SetWindowTextW(control, u"");
            ASSERT_TRUE(ui::Type(control, c.choice));
        } else {
            ASSERT_TRUE(ui::Select(control, c.choice));
        }
        ASSERT_TRUE(sheet.Sheet().SelectPage(u"Profile"));
        EXPECT_EQ(SelectedText(sheet.Sheet().Find(kProfileList)), u"UNTITLED");
        EXPECT_EQ(ui::Text(sheet.Sheet().Find(kComment)),
                  u"These settings are not saved to a Profile.");
        ASSERT_TRUE(sheet.Ok());
        std::vector<uint8_t> out = sheet.Devmode();
        ASSERT_GE(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(ProfileNameOf(out), "");
        ReleaseContext();
    }
}

// Profiles keep no IDs: a profile holding Secure Mailbox, chosen where no
// box was typed, leaves the box to be asked on the Job Type page, which
// cannot be left without it.
TEST_F(ProfilePage, AProfileHoldingSecureMailboxAsksForTheBox) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s;
    ASSERT_TRUE(s.opened);
    ASSERT_TRUE(WriteProfiles(DataFile(), {{"Held", 0, [](DriverDevmode& d) {
                                                d.priv.jobType = 3;
                                                d.priv.jobTypeFlags &= static_cast<WORD>(~1);
                                            }}}));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Basic"));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Profile"));
    ASSERT_TRUE(ui::Select(s.Find(kProfileList), u"Held"));
    ASSERT_TRUE(s.sheet.Sheet().SelectPage(u"Job Type"));
    EXPECT_EQ(ui::Text(s.Find(263)), u"Current Setting: Secure Mailbox");
    EXPECT_EQ(ui::Text(s.Find(270)), u"");
    ui::Script script;
    script.OnMessageBox(u"Please input User ID.", IDOK);
    s.sheet.Sheet().SelectPage(u"Basic");
    ASSERT_EQ(Boxes(script).size(), 1u);
    EXPECT_EQ(s.sheet.Sheet().PageTitles()[static_cast<size_t>(s.sheet.Sheet().CurrentPage())],
              u"Job Type");
}

void ExpectGolden(HWND window, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string golden =
        std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name + ".png";
    const std::string actual = ::testing::TempDir() + "/" + name + ".actual.png";
    EXPECT_EQ(ui::CompareWithGolden(ui::Render(window), golden, actual), "");
}

// The page with differences and the naming dialog as they look: goldens in
// tests/golden/ (DRV_UPDATE_GOLDEN=1 writes them again).
TEST_F(ProfilePage, PageAndDialogMatchTheirGoldens) {
    SKIP_WITHOUT_MODULES();
    ProfileSheet s([](DriverDevmode& d) {
        d.priv.layoutMode = 1;
        d.priv.pagesPerSheet = 2;
        d.priv.pageOrder = 0;
        d.dm.dmOrientation = 1;
        d.dm.dmCopies = 3;
    });
    ASSERT_TRUE(s.opened);
    ExpectGolden(s.sheet.Sheet().Page(), "profile-lx4535");
    ui::Script script;
    script.OnDialog(600, [&](HWND d, const ui::Modal&) {
        ExpectGolden(d, "profile-name-lx4535");
        ui::Click(ui::Find(d, IDCANCEL));
    });
    ui::Click(s.Find(kSaveAs));
}

}  // namespace profile_page_test
