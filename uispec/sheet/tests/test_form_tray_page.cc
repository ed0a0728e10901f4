// The Form / Tray page over the sample models: its rows and columns, the
// papers and media each tray offers, the rules between them, rows that
// follow the installed trays, what OK stores, and the printer's
// "MetricCountry" kept in step with the locale. The device picture control
// of the Device page is checked here too, on a window of the test's own.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device_bmp.h"
#include "form_tray_page.h"
#include "page_factory.h"
#include "sheet_test_util.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/user_paper.h"
#include "winplat/spooler_testing.h"
#include "winplat/windows.h"

namespace form_tray_test {

using namespace sheettest;
using uispec::kFormTrayList;
using uispec::kFormTrayMediaCombo;
using uispec::kFormTrayPaperCombo;

constexpr SHORT kMultiPurposeTray = 4, kTray1 = 257, kTray2 = 258;
constexpr SHORT kA4 = 9, kEnvelopeMedia = 262;

// The test's own session over the sheet's parameter block, and a Form /
// Tray page of the test's copy of the framework put in front of the sheet's
// pages, so that the test reaches the session as the Device page does.
uispec::UiSessionContext* g_context = nullptr;
std::function<void(uispec::UiSessionContext*)> g_prepare;

class FormTrayPage : public SheetTest {
  protected:
    void TearDown() override {
        g_context = nullptr;
        g_prepare = nullptr;
        SheetTest::TearDown();
    }
    static ModelSheetOptions Properties(const std::string& model = "LX4535") {
        ModelSheetOptions o = Options(model);
        o.kind = ui::SheetKind::kPrinterProperties;
        o.settings = {"country = 1"};
        return o;
    }
    // Adds the test's page in front of the sheet's own.
    static void AddOwnPage() {
        uispec::testing::SetBeforePages([](const PropPageParams& p) {
            uispec::UiSessionContext* c = uispec::CreateUiSessionContext(&p);
            if (!c) return;
            ++c->pageCount;  // held while the page is made
            g_context = c;
            if (g_prepare) g_prepare(c);
            HINSTANCE previous = AfxGetResourceHandle();
            AfxSetResourceHandle(c->resourceModule);
            uispec::AddPageToSheet(new CFormTray(c), p.comPropSheet, p.comPropSheetHandle);
            AfxSetResourceHandle(previous);
            uispec::ReleaseUiSessionContext(c);
        });
    }
    static HWND Item(ModelSheet& s, int id) { return GetDlgItem(s.Sheet().Page(), id); }
    static std::vector<LONG_PTR> Data(HWND combo) {
        std::vector<LONG_PTR> out;
        const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            out.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        return out;
    }
    static std::vector<uint8_t> PrinterData(ModelSheet& s, const char16_t* name, DWORD* type) {
        DWORD needed = 0;
        *type = 0;
        GetPrinterDataW(s.Printer(), const_cast<LPWSTR>(name), type, nullptr, 0, &needed);
        std::vector<uint8_t> out(needed);
        if (needed && GetPrinterDataW(s.Printer(), const_cast<LPWSTR>(name), type, out.data(),
                                      needed, &needed) != ERROR_SUCCESS)
            out.clear();
        return out;
    }
    // The Device page's part: a tray unit switched on or off, its rules
    // built again.
    static void SetTrayInstalled(SHORT tray, bool installed) {
        ASSERT_NE(g_context, nullptr);
        uispec::InstalledOptionEntry* e =
            g_context->installedOptions->FindEntry(uispec::kOptionTrayUnit, tray);
        ASSERT_NE(e, nullptr);
        e->installed = installed ? 1 : 0;
        uispec::BuildDeviceOptionRules(g_context->capabilities, g_context->constraints);
    }
};

TEST_F(FormTrayPage, RowsPapersAndMediaOfEachTray) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened()) << s.Error();
    ASSERT_EQ(s.Sheet().PageTitles().front(), u"Form / Tray");
    HWND list = Item(s, kFormTrayList);
    EXPECT_EQ(ui::Items(list),
              (std::vector<std::u16string>{u"Multi-Purpose Tray\tUnspecified\tUnspecified",
                                           u"Tray 1\tUnspecified\tUnspecified"}));
    EXPECT_EQ(ui::Selection(list), 0);
    // Tray 1: its source's nine papers and five media after "Unspecified".
    ASSERT_TRUE(ui::SelectIndex(list, 1));
    const std::vector<LONG_PTR> papers = Data(Item(s, kFormTrayPaperCombo));
    const std::vector<LONG_PTR> media = Data(Item(s, kFormTrayMediaCombo));
    ASSERT_FALSE(papers.empty());
    ASSERT_FALSE(media.empty());
    EXPECT_EQ(papers.front(), 0);
    EXPECT_EQ(media.front(), 0);
    EXPECT_EQ(papers.size(), 10u);
    EXPECT_EQ(media.size(), 6u);
    EXPECT_EQ(ui::Items(Item(s, kFormTrayPaperCombo)).front(), u"Unspecified");
    EXPECT_EQ(ui::Selection(Item(s, kFormTrayPaperCombo)), 0);
    EXPECT_EQ(std::count(media.begin(), media.end(), kEnvelopeMedia), 0);

    // Envelope media on the Multi-Purpose Tray, then A4: the media goes back
    // to "Unspecified".
    ASSERT_TRUE(ui::SelectIndex(list, 0));
    ASSERT_TRUE(ui::SelectData(Item(s, kFormTrayMediaCombo), kEnvelopeMedia));
    EXPECT_TRUE(s.Sheet().Changed());
    ASSERT_TRUE(ui::SelectData(Item(s, kFormTrayPaperCombo), kA4));
    EXPECT_EQ(ui::Items(list).front(), u"Multi-Purpose Tray\tA4\tUnspecified");
    EXPECT_EQ(SendMessageW(Item(s, kFormTrayMediaCombo), CB_GETITEMDATA,
                           static_cast<WPARAM>(ui::Selection(Item(s, kFormTrayMediaCombo))), 0),
              0);

    // OK stores a 16-byte entry per row.
    ASSERT_TRUE(s.Ok());
    DWORD type = 0;
    const std::vector<uint8_t> stored = PrinterData(s, u"FormTrayEx", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(stored.size(), 32u);
    uispec::FormTrayEntry first{};
    std::memcpy(&first, stored.data(), sizeof first);
    EXPECT_EQ(first.flags, uispec::kFormTrayEntryFlags);
    EXPECT_EQ(first.trayId, kMultiPurposeTray);
    EXPECT_EQ(first.paperId, kA4);
    EXPECT_EQ(first.mediaType, 0);
}

// The columns start at the headers: the paper name at header 1213, the
// media name at header 1214, both measured from header 1212 (the list's
// text starts 2 pixels inside its border).
TEST_F(FormTrayPage, ColumnsStartUnderTheirHeaders) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened()) << s.Error();
    HWND page = s.Sheet().Page();
    auto left = [&](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(page, id), &r);
        return static_cast<int>(r.left);
    };
    HWND list = Item(s, kFormTrayList);
    const ui::Image image = ui::Render(list);
    ASSERT_GT(image.width, 0);
    RECT window{};
    GetWindowRect(list, &window);
    POINT corner{0, 0};
    ClientToScreen(list, &corner);
    const int border = corner.x - window.left;
    const int rowHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 1, 0));
    const uint32_t paper = image.At(border + 1, border + rowHeight + 1);
    // Whether row 1 (Tray 1, not selected) has ink between x0 and x1.
    auto ink = [&](int x0, int x1) {
        for (int y = border + rowHeight; y < border + 2 * rowHeight; ++y)
            for (int x = std::max(0, x0); x <= x1 && x < image.width; ++x)
                if (image.At(x, y) != paper) return true;
        return false;
    };
    const int origin = border + 2;
    for (int header : {uispec::kFormTrayPaperHeader, uispec::kFormTrayMediaHeader}) {
        SCOPED_TRACE(header);
        const int stop = origin + left(header) - left(uispec::kFormTrayTrayHeader);
        EXPECT_FALSE(ink(stop - 8, stop - 2));
        EXPECT_TRUE(ink(stop - 1, stop + 4));
    }
}

// The rows follow the installed trays: Tray 2 switched on (as the Device
// page does) shows its row when the page is active again, and goes with
// its entry when switched off; a long user paper is offered only where the
// long custom size is allowed.
TEST_F(FormTrayPage, RowsFollowTheInstalledTraysAndLongPaperTheTray) {
    SKIP_WITHOUT_MODULES();
    AddOwnPage();
    g_prepare = [](uispec::UiSessionContext* c) {
        uispec::UserPaperRecord banner{};
        std::strcpy(banner.name, "Banner");
        banner.metric = 1;
        banner.widthMm10 = 2100;
        banner.lengthMm10 = 10000;
        banner.widthIn100 = 827;
        banner.lengthIn100 = 3937;
        ASSERT_TRUE(c->userPapers->Add(&banner));
        uispec::RefreshCustomPaperOptions(&c->modelBinding, c->constraints, c->userPapers);
    };
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened()) << s.Error();
    ASSERT_NE(g_context, nullptr);
    HWND list = Item(s, kFormTrayList);
    ASSERT_EQ(ui::Items(list).size(), 2u);
    const SHORT banner = static_cast<SHORT>(g_context->userPapers->records[0].paperId);
    auto offered = [&](int row) {
        EXPECT_TRUE(ui::SelectIndex(list, row));
        const std::vector<LONG_PTR> papers = Data(Item(s, kFormTrayPaperCombo));
        return std::count(papers.begin(), papers.end(), banner) == 1;
    };
    EXPECT_TRUE(offered(0));   // Multi-Purpose Tray
    EXPECT_FALSE(offered(1));  // Tray 1

    SetTrayInstalled(kTray2, true);
    ASSERT_TRUE(s.Sheet().SelectPage(1));
    ASSERT_TRUE(s.Sheet().SelectPage(0));
    list = Item(s, kFormTrayList);
    const std::vector<std::u16string> rows = ui::Items(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], u"Tray 2\tUnspecified\tUnspecified");
    EXPECT_NE(g_context->formTrayTable->FindEntry(kTray2), nullptr);

    SetTrayInstalled(kTray2, false);
    ASSERT_TRUE(s.Sheet().SelectPage(1));
    ASSERT_TRUE(s.Sheet().SelectPage(0));
    EXPECT_EQ(ui::Items(Item(s, kFormTrayList)).size(), 2u);
    EXPECT_EQ(g_context->formTrayTable->FindEntry(kTray2), nullptr);
    EXPECT_NE(g_context->formTrayTable->FindEntry(kTray1), nullptr);
    EXPECT_TRUE(s.Sheet().Cancel());
}

// The same through the Device page itself: a tray count of 2 typed there
// installs Tray 2, and the Form / Tray page shows its row on return; 1 takes
// it away again.
TEST_F(FormTrayPage, TrayCountOfTheDevicePageAddsAndDropsTheRow) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened()) << s.Error();
    ASSERT_EQ(ui::Items(Item(s, kFormTrayList)).size(), 2u);
    struct Step {
        const char16_t* count;
        std::vector<std::u16string> rows;
    } steps[] = {
        {u"2",
         {u"Multi-Purpose Tray\tUnspecified\tUnspecified", u"Tray 1\tUnspecified\tUnspecified",
          u"Tray 2\tUnspecified\tUnspecified"}},
        {u"1",
         {u"Multi-Purpose Tray\tUnspecified\tUnspecified", u"Tray 1\tUnspecified\tUnspecified"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, static_cast<char>(step.count[0])));
        ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
        HWND count = Item(s, 312);
        SetFocus(count);
        SetWindowTextW(count, u"");
        ASSERT_TRUE(ui::Type(count, step.count));
        SetFocus(Item(s, 332));
        ASSERT_TRUE(s.Sheet().SelectPage(u"Form / Tray"));
        EXPECT_EQ(ui::Items(Item(s, kFormTrayList)), step.rows);
    }
    EXPECT_TRUE(s.Sheet().Cancel());
}

// A model whose media cannot be chosen: no media column, label or box, and
// rows of two columns.
TEST_F(FormTrayPage, WithoutMediaChoiceTheMediaColumnIsHidden) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Properties();
    o.modelBytes = EditedModel("lx4535.json", [](modelc::Json& m) {
        m["mediaTypes"]["trailingFlags"] = m["mediaTypes"].value("trailingFlags", 0) | 1;
    });
    ModelSheet s(o);
    ASSERT_TRUE(s.Opened()) << s.Error();
    for (int id :
         {uispec::kFormTrayMediaHeader, uispec::kFormTrayMediaLabel, kFormTrayMediaCombo}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(IsWindowVisible(Item(s, id)));
    }
    EXPECT_EQ(
        ui::Items(Item(s, kFormTrayList)),
        (std::vector<std::u16string>{u"Multi-Purpose Tray\tUnspecified", u"Tray 1\tUnspecified"}));
}

// "MetricCountry" follows the locale when the page is made: written (and
// the printer published) when missing, of another type or different;
// left alone when equal. OK publishes again.
TEST_F(FormTrayPage, MetricCountryFollowsTheLocale) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* country;
        bool stored;
        DWORD type, value;
        bool written;
        DWORD expected;
    } cases[] = {
        {"missing", "1", false, REG_DWORD, 0, true, 0},
        {"inch country over metric", "1", true, REG_DWORD, 1, true, 0},
        {"inch country over inch", "1", true, REG_DWORD, 0, false, 0},
        {"metric country over inch", "49", true, REG_DWORD, 0, true, 1},
        {"metric country over metric", "49", true, REG_DWORD, 1, false, 1},
        {"stored as text", "49", true, REG_SZ, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Properties();
        o.settings = {std::string("country = ") + c.country};
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        // Registration already wrote the value: a missing one is removed.
        if (!c.stored) {
            ASSERT_EQ(DeletePrinterDataW(s.Printer(), const_cast<LPWSTR>(u"MetricCountry")),
                      static_cast<DWORD>(ERROR_SUCCESS));
        }
        if (c.stored) {
            ASSERT_EQ(SetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"MetricCountry"), c.type,
                                      reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&c.value)),
                                      sizeof c.value),
                      static_cast<DWORD>(ERROR_SUCCESS));
        }
        const std::string name = "Office Printer";
        const DWORD before = winplat::spooler::DirectoryUpdates(name);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(winplat::spooler::DirectoryUpdates(name) - before, c.written ? 1u : 0u);
        DWORD type = 0;
        const std::vector<uint8_t> value = PrinterData(s, u"MetricCountry", &type);
        ASSERT_EQ(value.size(), 4u);
        EXPECT_EQ(type, static_cast<DWORD>(c.written ? REG_DWORD : c.type));
        DWORD stored = 0;
        std::memcpy(&stored, value.data(), 4);
        EXPECT_EQ(stored, c.expected);
        const DWORD opened = winplat::spooler::DirectoryUpdates(name);
        ASSERT_TRUE(s.Ok());
        EXPECT_GE(winplat::spooler::DirectoryUpdates(name) - opened, 1u);
    }
}

TEST_F(FormTrayPage, TabStopsInDialogUnits) {
    struct Case {
        int pixels, four, units;
    } cases[] = {{0, 6, 0}, {138, 6, 92}, {140, 7, 80}, {10, 0, 10}, {-12, 6, -8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels) + " px, four units " + std::to_string(c.four));
        EXPECT_EQ(uispec::PixelsToDialogUnits(c.pixels, c.four), c.units);
    }
}

// The device picture control: the model's picture ids by key, and the
// control on a window of the test's own, drawn by the library beside the
// model library, or left blank (and silent) without it.
TEST_F(FormTrayPage, DevicePictureControlDrawsThroughTheLibraryOrStaysBlank) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        bool library;
        int key14, key15;
    } cases[] = {{"LX4535", true, 130, 131}, {"LX3020", true, 0, 0}, {"LX4535", false, 130, 131}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.library ? "" : " without the library"));
        uispec::testing::SetBeforePages([](const PropPageParams& p) {
            if (!g_context) g_context = uispec::CreateUiSessionContext(&p);
        });
        ModelSheetOptions o = Properties(c.model);
        if (!c.library) o.without = {"R4KTDIA6"};
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_NE(g_context, nullptr);
        const uispec::ModelBinding* model = &g_context->modelBinding;
        EXPECT_EQ(uispec::GetModelResourceId(model, 14), c.key14);
        EXPECT_EQ(uispec::GetModelResourceId(model, 15), c.key15);
        EXPECT_EQ(uispec::GetModelResourceId(model, 16), 0);
        EXPECT_EQ(uispec::GetModelResourceId(nullptr, 14), 0);

        HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 240, 240, nullptr, nullptr,
                                      nullptr, nullptr);
        HWND control = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 215, 227,
                                       parent, reinterpret_cast<HMENU>(337), nullptr, nullptr);
        {
            uispec::CDeviceBmp picture(model);
            ASSERT_TRUE(picture.SubclassWindow(control));
            const ui::Image image = ui::Render(parent);
            ASSERT_GT(image.width, 0);
            EXPECT_EQ(picture.drawFunction != nullptr, c.library);
            if (c.library) {
                EXPECT_EQ(picture.params.reserved1, 96);
                EXPECT_EQ(picture.params.standardTrays, 1);
                EXPECT_EQ(picture.params.pictureIds[0], c.key14);
                EXPECT_EQ(picture.params.pictureIds[1], c.key15);
                EXPECT_EQ(picture.params.largeCapacityTray, CB_ERR);  // no such combo box
            }
            // The panel's frame shows only when the library drew.
            std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
            EXPECT_EQ(colours.size() > 2, c.library) << colours.size();
            picture.UnsubclassWindow();
        }
        DestroyWindow(parent);
        EXPECT_TRUE(s.Sheet().Cancel());
        uispec::ReleaseUiSessionContext(g_context);
        g_context = nullptr;
        uispec::testing::SetBeforePages(nullptr);
    }
}

}  // namespace form_tray_test
