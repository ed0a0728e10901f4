// uishot over the UI resource library: a picture per dialog template, each a
// readable PNG of the dialog's size; a module that cannot be read and wrong
// usage fail with their exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;
namespace ui = winplat::test::ui;

namespace {

int RunUishot(const std::string& args) {
    std::string cmd = std::string(UISHOT) + " " + args + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The number of controls a dialog template holds.
int TemplateItems(HMODULE module, int id) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    DWORD size = r ? SizeofResource(module, r) : 0;
    auto* p = r ? static_cast<const uint8_t*>(LockResource(LoadResource(module, r))) : nullptr;
    if (!p || size < 18) return -1;
    bool extended = p[0] == 1 && p[1] == 0 && p[2] == 0xFF && p[3] == 0xFF;
    size_t at = extended ? 16 : 8;
    return p[at] | p[at + 1] << 8;
}

struct UishotTest : ::testing::Test {
    fs::path out;
    void SetUp() override {
        out = fs::path(::testing::TempDir()) /
              ("uishot-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(out);
    }
    void TearDown() override { fs::remove_all(out); }
};

TEST_F(UishotTest, DrawsEveryDialogOfTheResourceLibrary) {
    fs::path lib = fs::path(DRV_DRIVER_DIR) / "R4KTRCA6.so";
    ASSERT_TRUE(fs::exists(lib)) << lib;
    ASSERT_EQ(RunUishot(lib.string() + " " + out.string()), 0);

    // The same templates, read here, name the pictures expected.
    winplat::test::SetDriverFolder(DRV_DRIVER_DIR);
    HMODULE module = LoadLibraryW(u"R4KTRCA6.DLL");
    ASSERT_TRUE(module);
    std::vector<int> ids = ui::DialogTemplateIds(module);
    ASSERT_FALSE(ids.empty());
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) files += e.path().extension() == ".png";
    EXPECT_EQ(files, ids.size());
    for (int id : ids) {
        SCOPED_TRACE(id);
        ui::Image img;
        ASSERT_TRUE(ui::LoadPng((out / ("dialog-" + std::to_string(id) + ".png")).string(), img));
        EXPECT_GT(img.width, 20);
        EXPECT_GT(img.height, 20);
        // Drawn, not left blank: more than one colour. A page with no
        // controls yet is a plain face, as it shows in its sheet (a page has
        // no frame of its own).
        bool varied = false;
        for (uint32_t p : img.pixels) varied = varied || p != img.pixels[0];
        EXPECT_EQ(varied, TemplateItems(module, id) > 0);
    }
    FreeLibrary(module);
}

#ifdef HAVE_PLUGWREN
// The USB connection setup library: its dialog and the three copies of it.
TEST_F(UishotTest, DrawsTheUsbSetupDialogs) {
    fs::path lib = fs::path(DRV_DRIVER_DIR) / "plugwren.so";
    ASSERT_EQ(RunUishot(lib.string() + " " + out.string()), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dialog-101.png", "dialog-108.png", "dialog-109.png",
                                               "dialog-110.png"}));
}
#endif

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM);

// The replay library's one dialog: the overlay file name.
TEST_F(UishotTest, DrawsTheOverlayNameDialog) {
    fs::path lib = fs::path(DRV_DRIVER_DIR) / "R4KTEMA6.so";
    ASSERT_TRUE(fs::exists(lib)) << lib;
    ASSERT_EQ(RunUishot(lib.string() + " " + out.string()), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"dialog-102.png"}));
    winplat::test::SetDriverFolder(DRV_DRIVER_DIR);
    HMODULE module = LoadLibraryW(u"R4KTEMA6.DLL");
    ASSERT_TRUE(module);
    EXPECT_EQ(TemplateItems(module, 102), 4);
    HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(102), nullptr, QuietDialog, 0);
    ASSERT_TRUE(dlg);
    WCHAR caption[32] = {};
    GetWindowTextW(dlg, caption, 32);
    EXPECT_EQ(std::u16string(caption), u"Input File Name");
    RECT units{0, 0, 187, 66}, client{};
    MapDialogRect(dlg, &units);
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    for (int id : {103, 1000, IDOK, IDCANCEL}) EXPECT_TRUE(GetDlgItem(dlg, id)) << id;
    DestroyWindow(dlg);
    FreeLibrary(module);
}

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The controls a template keeps hidden on purpose: the print-time prompts'
// Help, which none of them handles, the combined prompt's job information
// group, which the program never shows, the layout dialogs' source paper
// row, and the pages-per-sheet dialog's source paper and its label.
bool HiddenByTemplate(int dialog, int control) {
    // The profile naming dialog (600) keeps its control 23 hidden too.
    const bool prompt =
        dialog == 1250 || dialog == 1350 || dialog == 1360 || dialog == 1370 || dialog == 600;
    const bool layout = dialog == 650 || dialog == 700 || dialog == 800 || dialog == 850;
    const bool sourcePaper = dialog == 750 && (control == 675 || control == 777);
    return (prompt && control == 23) || (dialog == 1370 && control >= 1376 && control <= 1380) ||
           (layout && (control == 674 || control == 675)) || sourcePaper;
}

// The library's templates leave their controls visible, so the pictures show
// them: every control of every dialog is shown once the dialog is made, but
// those hidden on purpose.
TEST_F(UishotTest, TemplatesShowTheirControls) {
    winplat::test::SetDriverFolder(DRV_DRIVER_DIR);
    HMODULE module = LoadLibraryW(u"R4KTRCA6.DLL");
    ASSERT_TRUE(module);
    // Pages are child templates: they need a parent.
    HWND host = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(host);
    int controls = 0;
    for (int id : ui::DialogTemplateIds(module)) {
        SCOPED_TRACE(id);
        HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(id), host, QuietDialog, 0);
        ASSERT_TRUE(dlg);
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++controls)
            EXPECT_EQ((GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0,
                      !HiddenByTemplate(id, GetDlgCtrlID(c)))
                << GetDlgCtrlID(c);
        DestroyWindow(dlg);
    }
    EXPECT_GT(controls, 0);
    DestroyWindow(host);
    FreeLibrary(module);
}

TEST_F(UishotTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string args;
        int want;
    };
    fs::path notLib = out.parent_path() / "uishot-not-a-module.so";
    fs::create_directories(out);
    FILE* f = std::fopen(notLib.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a library", f);
    std::fclose(f);
    const Case cases[] = {
        {"no arguments", "", 2},
        {"one argument", "x", 2},
        {"three arguments", "a b c", 2},
        {"missing module", "/nonexistent/R4KTRCA6.so " + out.string(), 1},
        {"not a library", notLib.string() + " " + out.string(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunUishot(c.args), c.want);
    }
    fs::remove(notLib);
}

}  // namespace
