// The support-link library as the pages load it: blocks it refuses without a
// dialog, the contacts shown read-only (and how that dialog looks), and
// edited contacts written back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace {

namespace ui = winplat::test::ui;

// Loads the library inside a sandbox and calls its export through a function pointer, as a
// separate caller would. The fixture writes an INI file, and Good builds a block that passes the
// library's checks, which each test then uses or spoils. Dialogs are driven by a ui::Script whose
// handler must be registered before the call, because jump returns only once the dialog has been
// closed. This struct repeats the library's 64-bit layout by hand, so a layout change there has to
// be made here too.
struct Block {
    DWORD size;
    DWORD mode;
    char dataFilePath[260];
    DWORD reserved;
    HMODULE module;
};
static_assert(sizeof(Block) == 280);

using Jump = INT_PTR (*)(HWND, const void*);

class SupportLink : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        ASSERT_TRUE(CreateDirectoryW(u"C:\\D", nullptr));
        // The file is MODEL.INI while Good names MODEL.SPC, which is never created: the library
        // uses the data file's path only to derive the INI name. Section [Other] is there to show
        // that saving leaves it alone.
        std::ofstream(winplat::test::HostPathOf(u"C:\\D\\MODEL.INI"))
            << "[Other]\r\nx=1\r\n[Contacts]\r\nPhone=555 0100\r\nMail=help@example.test\r\n";
        library = LoadLibraryW(u"YIWQWJA6.DLL");
        ASSERT_NE(library, nullptr);
        jump = reinterpret_cast<Jump>(GetProcAddress(library, "UrlJumpDialog"));
        ASSERT_NE(jump, nullptr);
    }
    // Also runs after a failed assertion in SetUp, when library may still be null.
    void TearDown() override {
        if (library) FreeLibrary(library);
        ui::SetFailureHandler(nullptr);
    }
    Block Good(DWORD mode) const {
        Block b{};
        b.size = sizeof b;
        b.mode = mode;
        std::strcpy(b.dataFilePath, "C:\\D\\MODEL.SPC");
        b.module = library;
        return b;
    }
    // Declared before the library handle and built before SetUp runs, so the sandbox exists when
    // the directory, the INI file and the DLL are needed.
    winplat::test::ScopedSandbox box{DRV_DRIVER_DIR};
    HMODULE library = nullptr;
    Jump jump = nullptr;
};

// Each case spoils one field of a good block, so a refusal can come only from that field's check.
// 268 is the size of the x86 layout, and the false module handle is merely compared. The empty
// history shows that no dialog opened.
TEST_F(SupportLink, RefusesBlocksItCannotTrust) {
    struct Case {
        const char* label;
        void (*edit)(Block&);
    } cases[] = {
        {"size 279", [](Block& b) { b.size = 279; }},
        {"size 268", [](Block& b) { b.size = 268; }},
        {"mode 0", [](Block& b) { b.mode = 0; }},
        {"mode 3", [](Block& b) { b.mode = 3; }},
        {"path without NUL", [](Block& b) { std::memset(b.dataFilePath, 'a', 260); }},
        {"empty path", [](Block& b) { b.dataFilePath[0] = 0; }},
        {"another module", [](Block& b) { b.module = reinterpret_cast<HMODULE>(0x1234); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Script script;
        Block b = Good(2);
        c.edit(b);
        EXPECT_EQ(jump(nullptr, &b), 0);
        EXPECT_TRUE(script.History().empty());
    }
    EXPECT_EQ(jump(nullptr, nullptr), 0);
}

TEST_F(SupportLink, ShowsAndEditsTheContacts) {
    {
        ui::Script script;
        std::u16string shown;
        bool readOnly = false;
        script.OnCaption(u"Support Contacts", [&](HWND d, const ui::Modal&) {
            HWND edit = ui::Find(d, 100);
            shown = ui::Text(edit);
            readOnly = (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0;
            // As the Support page's button shows it (DRV_UPDATE_GOLDEN=1
            // writes the golden again).
            EXPECT_EQ(ui::CompareWithGolden(ui::Render(d),
                                            std::string(DRV_SOURCE_DIR) +
                                                "/platform/outside/supportlink/tests/golden/"
                                                "support-contacts.png",
                                            ::testing::TempDir() + "/support-contacts.actual.png"),
                      "");
            // Closing the dialog is what lets jump return; Cancel accounts for the 2 expected
            // below.
            ui::Click(ui::Find(d, IDCANCEL));
        });
        const Block b = Good(2);
        EXPECT_EQ(jump(nullptr, &b), 2);
        EXPECT_EQ(shown, u"Phone=555 0100\r\nMail=help@example.test");
        EXPECT_TRUE(readOnly);
    }
    {
        ui::Script script;
        script.OnCaption(u"Support Contacts", [&](HWND d, const ui::Modal&) {
            HWND edit = ui::Find(d, 100);
            SetWindowTextW(edit, u"Phone=555 0199\r\nWeb=http://x.example");
            ui::Click(ui::Find(d, IDOK));
        });
        const Block b = Good(1);
        EXPECT_EQ(jump(nullptr, &b), 1);
    }
    WCHAR value[64] = {};
    GetPrivateProfileStringW(u"Contacts", u"Phone", u"", value, 64, u"C:\\D\\MODEL.INI");
    EXPECT_EQ(std::u16string(value), u"555 0199");
    // The edited text had no Mail line, so the default "gone" comes back only if saving removed
    // the old key.
    GetPrivateProfileStringW(u"Contacts", u"Mail", u"gone", value, 64, u"C:\\D\\MODEL.INI");
    EXPECT_EQ(std::u16string(value), u"gone");
    GetPrivateProfileStringW(u"Other", u"x", u"", value, 64, u"C:\\D\\MODEL.INI");
    EXPECT_EQ(std::u16string(value), u"1");
}

}  // namespace
