// The Output and Quality pages of the sample models' sheets, driven as a
// user would: the rows a model shows, the values the choices store, the
// Output Options dialog over the printer's port, the colour switches, the
// colour-adjust hand-off when its files are missing, and the Font dialog.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sheet_test_util.h"
#include "uispec/src/installed_options.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;

class OutputQuality : public SheetTest {};

// The LXC4530 with its colour management offered (model word +8 of the
// colour management record).
ModelSheetOptions ColorManaged() {
    ModelSheetOptions o = Options("LXC4530");
    o.modelBytes =
        EditedModel("lxc4530.json", [](modelc::Json& m) { m["colorManagement"]["w8"] = 1; });
    return o;
}

HWND Item(ModelSheet& s, int id) {
    return GetDlgItem(s.Sheet().Page(), id);
}
bool Shown(HWND w) {
    return w && IsWindowVisible(w);
}
RECT Place(HWND page, HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
std::set<std::u16string> ItemSet(HWND combo) {
    const std::vector<std::u16string> items = ui::Items(combo);
    return {items.begin(), items.end()};
}

// A sheet of the model opened on one page, its DEVMODE edited first.
struct Opened {
    explicit Opened(ModelSheetOptions o, const std::u16string& page,
                    const std::function<void(DriverDevmode&)>& edit = nullptr)
        : sheet([&] {
              o.deferOpen = true;
              return o;
          }()) {
        if (edit) {
            std::vector<uint8_t> in = sheet.PrinterDevmode();
            if (in.size() == sizeof(DriverDevmode)) {
                edit(AsDriver(in));
                sheet.SetDevmodeIn(in);
            }
        }
        ok = sheet.Open() && sheet.Sheet().SelectPage(page);
    }
    // OK, and the DEVMODE the sheet gave.
    DriverDevmode Result() {
        DriverDevmode d{};
        if (!sheet.Ok()) return d;
        std::vector<uint8_t> out = sheet.Devmode();
        if (out.size() == sizeof d) std::memcpy(&d, out.data(), sizeof d);
        return d;
    }
    ModelSheet sheet;
    bool ok = false;
};

TEST_F(OutputQuality, OutputPageRowsAndSortOfTheLX4535) {
    SKIP_WITHOUT_MODULES();
    Opened o(Options(), u"Output");
    ASSERT_TRUE(o.ok);
    ModelSheet& s = o.sheet;
    EXPECT_EQ(ui::Text(Item(s, 164)), u"(1 - 999)");
    EXPECT_EQ(ItemSet(Item(s, 167)), (std::set<std::u16string>{u"None", u"Shift", u"Rotate"}));
    // No finisher installed: no tray, staple or punch rows; what follows
    // the sort row closed up into their place.
    for (int id : {168, 169, 170, 171, 172, 173}) EXPECT_FALSE(Shown(Item(s, id))) << id;
    EXPECT_TRUE(Shown(Item(s, 167)));
    ASSERT_TRUE(ui::Select(Item(s, 167), u"Rotate"));
    EXPECT_TRUE(s.Sheet().Changed());
    EXPECT_EQ(o.Result().priv.sortMethod, 4);
}

TEST_F(OutputQuality, AnInstalledFinisherBringsTrayStapleAndPunchRows) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions opt = Options();
    opt.deferOpen = true;
    ModelSheet s(opt);
    uispec::InstalledOptionEntry finisher{};
    finisher.optionType = uispec::kOptionFinisher;
    finisher.optionId = 1;
    finisher.installed = 0x30001;  // installed, with staple and punch
    finisher.configurable = 1;
    ASSERT_EQ(SetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"InstallOption"), REG_BINARY,
                              reinterpret_cast<BYTE*>(&finisher), sizeof finisher),
              0u);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
    for (int id : {168, 169, 170, 171, 172, 173}) EXPECT_TRUE(Shown(Item(s, id))) << id;
    const std::vector<std::u16string> trays = ui::Items(Item(s, 169));
    for (const char16_t* t : {u"Bin 1", u"Bin 2"})
        EXPECT_NE(std::find(trays.begin(), trays.end(), t), trays.end()) << "tray";
    // Staple positions 1 to 5 (saddle stitch is not allowed here); punch
    // left, right and top.
    const std::vector<std::u16string> staples = ui::Items(Item(s, 171));
    EXPECT_GE(staples.size(), 5u);
    const std::vector<std::u16string> punches = ui::Items(Item(s, 173));
    for (const char16_t* t : {u"Left", u"Right", u"Top"})
        EXPECT_NE(std::find(punches.begin(), punches.end(), t), punches.end()) << "punch";
    // What follows the rows keeps its order below them.
    HWND page = s.Sheet().Page();
    EXPECT_LT(Place(page, Item(s, 167)).top, Place(page, Item(s, 169)).top);
    EXPECT_LT(Place(page, Item(s, 169)).top, Place(page, Item(s, 171)).top);
    EXPECT_LT(Place(page, Item(s, 171)).top, Place(page, Item(s, 173)).top);
    ASSERT_TRUE(ui::Select(Item(s, 169), u"Bin 2"));
    ASSERT_TRUE(ui::SelectIndex(Item(s, 173), 1));
    const int punch = static_cast<int>(
        SendMessageW(Item(s, 173), CB_GETITEMDATA, ui::Selection(Item(s, 173)), 0));
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_EQ(out.size(), sizeof(DriverDevmode));
    EXPECT_EQ(AsDriver(out).priv.outputTray, 514);
    EXPECT_EQ(AsDriver(out).priv.punch, punch);
}

TEST_F(OutputQuality, AStoredSortShowsItsFoldedChoiceAndAChoiceStoresTheEvenValue) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        WORD stored;
        const char16_t* shown;
        const char16_t* choose;
        WORD stores;
    } cases[] = {
        {1, u"None", u"Shift", 2},
        {3, u"Shift", u"None", 0},
        {5, u"Rotate", u"Shift", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Opened o(Options(), u"Output", [&](DriverDevmode& d) { d.priv.sortMethod = c.stored; });
        ASSERT_TRUE(o.ok);
        HWND sort = Item(o.sheet, 167);
        const int at = ui::Selection(sort);
        ASSERT_GE(at, 0);
        EXPECT_EQ(ui::Items(sort)[static_cast<size_t>(at)], c.shown);
        ASSERT_TRUE(ui::Select(sort, c.choose));
        EXPECT_EQ(o.Result().priv.sortMethod, c.stores);
    }
}

TEST_F(OutputQuality, CopiesAreClampedWhenTheBoxIsLeftAndTakeThreeDigits) {
    SKIP_WITHOUT_MODULES();
    Opened o(Options(), u"Output");
    ASSERT_TRUE(o.ok);
    HWND copies = Item(o.sheet, 162);
    auto clear = [&] {
        SendMessageW(copies, EM_SETSEL, 0, -1);
        return ui::Key(copies, VK_BACK);
    };
    ASSERT_TRUE(clear());
    ASSERT_TRUE(ui::Type(copies, u"0"));
    EXPECT_EQ(ui::Text(copies), u"0");  // typing is not disturbed
    ASSERT_TRUE(ui::Key(copies, VK_TAB));
    EXPECT_EQ(ui::Text(copies), u"1");  // the lower end of the range
    ASSERT_TRUE(clear());
    ASSERT_TRUE(ui::Type(copies, u"1234"));
    EXPECT_EQ(ui::Text(copies), u"123");
    EXPECT_EQ(o.Result().dm.dmCopies, 123);
}

TEST_F(OutputQuality, MirrorStoresOneWhenCheckedAndPosterForbidsIt) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        WORD layout;
        std::vector<bool> clicks;  // the check state expected after each click
        bool enabled;
        WORD result;
    } cases[] = {
        {"checked, unchecked, checked", 0, {true, false, true}, true, 1},
        {"poster", LAYOUT_POSTER, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Opened o(Options(), u"Output", [&](DriverDevmode& d) {
            d.priv.layoutMode = c.layout;
            d.priv.mirrorImage = c.layout ? 1 : 0;
        });
        ASSERT_TRUE(o.ok);
        HWND mirror = Item(o.sheet, 174);
        ASSERT_TRUE(Shown(mirror));
        EXPECT_EQ(IsWindowEnabled(mirror) != 0, c.enabled);
        for (bool checked : c.clicks) {
            ASSERT_TRUE(ui::Click(mirror));
            EXPECT_EQ(ui::Check(mirror), static_cast<UINT>(checked ? BST_CHECKED : BST_UNCHECKED));
        }
        EXPECT_EQ(o.Result().priv.mirrorImage, c.result);
    }
}

TEST_F(OutputQuality, OutputOptionsFollowThePortAndReachTheSheetOnlyOnOk) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* model;
        const char* port;
        bool statusCheck;
        bool ok;
    } cases[] = {
        {"port kind 1", "LX4535", "LPT1:", true, true},
        {"port kind 3", "LX4535", "NET:", true, true},
        {"port kind 2", "LX4535", "KIND2:", false, true},
        {"no prior-check record", "LX3020", "LPT1:", false, true},
        {"cancel", "LX4535", "LPT1:", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = DefaultsOptions(c.model);
        opt.port = c.port;
        Opened o(opt, u"Output", [](DriverDevmode& d) {
            d.priv.skipBlankPages = 1;
            d.priv.driverCopies = 0;
        });
        ASSERT_TRUE(o.ok);
        bool ran = false;
        ui::Script script;
        script.OnDialog(500, [&](HWND dialog, const ui::Modal&) {
            ran = true;
            HWND copyControl = GetDlgItem(dialog, 512);
            EXPECT_EQ(ui::Items(copyControl),
                      (std::vector<std::u16string>{u"Printer", u"Printer Driver"}));
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 513)) != 0, c.statusCheck);
            HWND blank = GetDlgItem(dialog, 514);
            EXPECT_EQ(ui::Check(blank), static_cast<UINT>(BST_UNCHECKED));
            HWND metafile = GetDlgItem(dialog, 515);
            EXPECT_EQ(ui::Check(metafile), static_cast<UINT>(BST_UNCHECKED));
            EXPECT_FALSE(IsWindowEnabled(metafile));
            EXPECT_TRUE(ui::Select(copyControl, u"Printer Driver"));
            if (IsWindowEnabled(blank)) {
                EXPECT_TRUE(ui::Click(blank));
            }
            ui::Click(GetDlgItem(dialog, c.ok ? IDOK : IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(o.sheet, 176)));
        EXPECT_TRUE(ran);
        const DriverDevmode d = o.Result();
        EXPECT_EQ(d.priv.driverCopies, c.ok ? 1 : 0);
        EXPECT_EQ(d.priv.noMetafileSpooling, c.ok ? 1 : d.priv.noMetafileSpooling);
    }
}

TEST_F(OutputQuality, APortChangeWhileOutputOptionsIsOpenClearsTheStatusCheck) {
    SKIP_WITHOUT_MODULES();
    Opened o(Options(), u"Output", [](DriverDevmode& d) { d.priv.printerStatusCheck = 1; });
    ASSERT_TRUE(o.ok);
    ui::Script script;
    script.OnDialog(500, [&](HWND dialog, const ui::Modal&) {
        HWND status = GetDlgItem(dialog, 513);
        EXPECT_TRUE(IsWindowEnabled(status));
        EXPECT_EQ(ui::Check(status), static_cast<UINT>(BST_CHECKED));
        DWORD needed = 0;
        GetPrinterW(o.sheet.Printer(), 2, nullptr, 0, &needed);
        std::vector<uint8_t> info(needed);
        ASSERT_TRUE(GetPrinterW(o.sheet.Printer(), 2, info.data(), needed, &needed));
        std::u16string kind2 = u"KIND2:";
        reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPortName = kind2.data();
        ASSERT_TRUE(SetPrinterW(o.sheet.Printer(), 2, info.data(), 0));
        SendMessageW(dialog, WM_WININICHANGE, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(status));
        EXPECT_EQ(ui::Check(status), static_cast<UINT>(BST_UNCHECKED));
        ui::Click(GetDlgItem(dialog, IDOK));
    });
    ASSERT_TRUE(ui::Click(Item(o.sheet, 176)));
    EXPECT_EQ(o.Result().priv.printerStatusCheck, 0);
}

// Output Options resolves the constraints on its own copy as its boxes are
// clicked: "Print Blank Pages" ticked there allows a booklet. Cancel drops
// the copy and resolves the page's settings again, so the booklet is ruled
// out as before; OK keeps what the copy allowed.
TEST_F(OutputQuality, CancelInOutputOptionsResolvesThePageSettingsAgain) {
    SKIP_WITHOUT_MODULES();
    constexpr int kBooklet = 135;
    struct Case {
        const char* label;
        int button;
        bool booklet;
        WORD skipBlankPages;
    } cases[] = {
        {"cancel", IDCANCEL, false, 1},
        {"ok", IDOK, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = DefaultsOptions();
        opt.deferOpen = true;
        ModelSheet s(opt);
        InstallDuplexUnit(s.Printer());
        std::vector<uint8_t> skipping = s.PrinterDevmode();
        ASSERT_EQ(skipping.size(), sizeof(DriverDevmode));
        AsDriver(skipping).priv.skipBlankPages = 1;
        s.SetDevmodeIn(skipping);
        ASSERT_TRUE(s.Open());
        ASSERT_FALSE(IsWindowEnabled(Item(s, kBooklet)));  // blank pages skipped
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        bool ran = false;
        {
            ui::Script script;
            script.OnDialog(500, [&](HWND dialog, const ui::Modal&) {
                ran = true;
                HWND blank = GetDlgItem(dialog, 514);
                EXPECT_TRUE(ui::Click(blank));
                EXPECT_EQ(ui::Check(blank), static_cast<UINT>(BST_CHECKED));
                ui::Click(GetDlgItem(dialog, c.button));
            });
            ASSERT_TRUE(ui::Click(Item(s, 176)));
        }
        EXPECT_TRUE(ran);
        ASSERT_TRUE(s.Sheet().SelectPage(u"Basic"));
        EXPECT_EQ(IsWindowEnabled(Item(s, kBooklet)) != 0, c.booklet);
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.skipBlankPages, c.skipBlankPages);
    }
}

TEST_F(OutputQuality, MetafileSpoolingShowsUncheckedAndDisabledWhereTheModelFlagsIt) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        bool shown;
    } cases[] = {{"LX4535", true}, {"LXC4530", false}, {"LX3020", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Opened o(Options(c.model), u"Output",
                 [](DriverDevmode& d) { d.priv.noMetafileSpooling = 0; });
        ASSERT_TRUE(o.ok);
        ui::Script script;
        script.OnDialog(500, [&](HWND dialog, const ui::Modal&) {
            HWND metafile = GetDlgItem(dialog, 515);
            EXPECT_EQ(IsWindowVisible(metafile) != 0, c.shown);
            EXPECT_FALSE(IsWindowEnabled(metafile));
            EXPECT_EQ(ui::Check(metafile), static_cast<UINT>(BST_UNCHECKED));
            ui::Click(GetDlgItem(dialog, IDOK));
        });
        ASSERT_TRUE(ui::Click(Item(o.sheet, 176)));
        EXPECT_EQ(o.Result().priv.noMetafileSpooling, 1);
    }
}

TEST_F(OutputQuality, TheModelFlagsChooseResolutionOrQualityAndEitherSetsTheDpi) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* flags;
        bool resolution, quality;
    } cases[] = {
        {"resolution", "0x6f", true, false},
        {"both: resolution wins", "0xef", true, false},
        {"quality only", "0xaf", false, true},
        {"neither", "0x2f", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = Options();
        opt.modelBytes = EditedModel("lx4535.json",
                                     [&](modelc::Json& m) { m["modelFlags"]["flags"] = c.flags; });
        Opened o(opt, u"Quality");
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(Shown(Item(o.sheet, 217)), c.resolution);
        EXPECT_EQ(Shown(Item(o.sheet, 216)), c.resolution);
        EXPECT_EQ(Shown(Item(o.sheet, 236)), c.quality);
        EXPECT_EQ(Shown(Item(o.sheet, 235)), c.quality);
        if (!c.resolution && !c.quality) continue;
        HWND box = Item(o.sheet, c.resolution ? 217 : 236);
        ASSERT_FALSE(ui::Items(box).empty());
        ASSERT_TRUE(ui::SelectIndex(box, 0));  // the first print mode: 300 dpi
        const DriverDevmode d = o.Result();
        EXPECT_EQ(d.priv.printQualityMode, 1);
        EXPECT_EQ(d.dm.dmPrintQuality, 300);
        EXPECT_EQ(d.dm.dmYResolution, 300);
    }
}

// The LX4535's print modes without the memory that 1200 dpi needs; each
// stores its mode and the resolution of its record.
TEST_F(OutputQuality, PrintModesOfTheLX4535SetTheirResolution) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        LONG_PTR mode;
        short dpi;
    } cases[] = {{1, 300}, {4, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Opened o(Options(), u"Quality");
        ASSERT_TRUE(o.ok);
        HWND box = Item(o.sheet, 236);
        EXPECT_EQ(ui::Items(box), (std::vector<std::u16string>{u"300dpi", u"600dpi", u"Enhance"}));
        ASSERT_TRUE(ui::SelectData(box, static_cast<ULONG_PTR>(c.mode)));
        const DriverDevmode d = o.Result();
        EXPECT_EQ(d.priv.printQualityMode, c.mode);
        EXPECT_EQ(d.dm.dmPrintQuality, c.dpi);
        EXPECT_EQ(d.dm.dmYResolution, c.dpi);
    }
}

// The LX4535's 1200 dpi mode asks for 512 MB: its base 256 MB and a memory
// module listed but not installed keep it out of the list; a 256 MB module
// (512 MB in all) or a 512 MB one brings it in, and it sets its resolution.
TEST_F(OutputQuality, TheTwelveHundredDpiModeNeedsFiveHundredTwelveMegabytes) {
    SKIP_WITHOUT_MODULES();
    const std::vector<std::u16string> without{u"300dpi", u"600dpi", u"Enhance"},
        with{u"300dpi", u"600dpi", u"1200dpi", u"Enhance"};
    struct Case {
        const char* label;
        SHORT module;  // the memory module's id in "InstallOption" (0: no entry)
        DWORD installed;
        const std::vector<std::u16string>& modes;
    } cases[] = {
        {"base memory only", 0, 0, without},
        {"a module listed, not installed", 1, 0, without},
        {"256 MB module: 512 MB", 1, 1, with},
        {"512 MB module: 768 MB", 2, 1, with},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = Options();
        opt.deferOpen = true;
        ModelSheet s(opt);
        if (c.module) {
            uispec::InstalledOptionEntry memory{};
            memory.optionType = uispec::kOptionMemory;
            memory.optionId = c.module;
            memory.installed = c.installed;
            memory.configurable = 1;
            ASSERT_EQ(SetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"InstallOption"), REG_BINARY,
                                      reinterpret_cast<BYTE*>(&memory), sizeof memory),
                      0u);
        }
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Quality"));
        HWND box = Item(s, 236);
        EXPECT_EQ(ui::Items(box), c.modes);
        if (c.modes.size() != with.size()) continue;
        ASSERT_TRUE(ui::Select(box, u"1200dpi"));
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.printQualityMode, 3);
        EXPECT_EQ(AsDriver(out).dm.dmPrintQuality, 1200);
        EXPECT_EQ(AsDriver(out).dm.dmYResolution, 1200);
    }
}

// The sample models as shipped: the LX4535 offers its print modes as
// "&Quality :", the LXC4530 as "&Resolution :" with colour management and
// fine patterns; the LX3020's format has no model flags, so neither row.
TEST_F(OutputQuality, SampleModelsShowTheirOwnQualityRows) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        bool resolution, quality, detail, finePatterns;
    } cases[] = {
        {"LX4535", false, true, false, false},
        {"LXC4530", true, false, true, true},
        {"LX3020", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Opened o(Options(c.model), u"Quality");
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(Shown(Item(o.sheet, 217)), c.resolution);
        EXPECT_EQ(Shown(Item(o.sheet, 236)), c.quality);
        EXPECT_EQ(Shown(Item(o.sheet, 215)), c.detail);
        EXPECT_EQ(Shown(Item(o.sheet, 214)), c.detail);
        EXPECT_EQ(Shown(Item(o.sheet, 237)), c.finePatterns);
    }
}

// Each model lists its two halftones, the stored one chosen, and OK keeps
// it. The LX3020's data predate the 16-bit halftone entries and list their
// modes in the earlier form only: read from there too, or the list would be
// empty and every revision would replace the model's halftone by none (its
// print modes carry no threshold matrix of their own, so images would go
// out undithered).
TEST_F(OutputQuality, EachModelListsItsHalftonesAndKeepsTheStoredOne) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : {"LX4535", "LXC4530", "LX3020"}) {
        SCOPED_TRACE(model);
        Opened o(Options(model), u"Quality", [](DriverDevmode& d) {
            d.priv.graphicsMode = 1;
            d.priv.halftone = 2;
        });
        ASSERT_TRUE(o.ok);
        HWND box = Item(o.sheet, 225);
        ASSERT_TRUE(Shown(box));
        EXPECT_EQ(ui::Items(box), (std::vector<std::u16string>{u"Smooth", u"Detail"}));
        EXPECT_EQ(ui::Selection(box), 1);
        EXPECT_EQ(o.Result().priv.halftone, 2);
    }
}

TEST_F(OutputQuality, GraphicsModeAndHalftoneEnableTonerSaveFontAndContrast) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char16_t* graphics;  // chosen in the graphics mode box
        int halftoneIndex;         // chosen in the halftone box (-1: none)
        bool tonerSave, font, contrast;
    } cases[] = {
        {"raster, halftone 1", u"Raster", 0, true, false, false},
        {"raster, halftone 2", u"Raster", 1, true, false, true},
        {"vector", u"Vector", -1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Opened o(Options(), u"Quality");
        ASSERT_TRUE(o.ok);
        ModelSheet& s = o.sheet;
        ASSERT_TRUE(Shown(Item(s, 223)));
        ASSERT_TRUE(ui::Select(Item(s, 223), c.graphics));
        if (c.halftoneIndex >= 0) {
            ASSERT_TRUE(ui::SelectIndex(Item(s, 225), c.halftoneIndex));
        }
        EXPECT_EQ(IsWindowEnabled(Item(s, 218)) != 0, c.tonerSave);
        EXPECT_EQ(IsWindowEnabled(Item(s, 221)) != 0, c.font);
        for (int id : {230, 231, 232, 233})
            EXPECT_EQ(IsWindowEnabled(Item(s, id)) != 0, c.contrast) << id;
        EXPECT_EQ(o.Result().priv.graphicsMode, c.graphics == std::u16string(u"Raster") ? 1 : 0);
    }
}

// The TrueType settings act where the driver downloads fonts, on vector
// pages: the Font button (and the dialog's choices) are there in vector
// mode only. Toner save acts on pages of either mode: its box stays
// enabled, and a ticked box stays ticked across a change of mode. A model
// that has no command for it (LX3020) does not offer it.
TEST_F(OutputQuality, FontFollowsVectorModeAndTonerSaveBothModes) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        const char16_t* graphics;  // chosen in the graphics mode box (nullptr: none shown)
        bool font;
        bool tonerSave = true;  // offered
    } cases[] = {
        {"LX4535", u"Raster", false},     {"LX4535", u"Vector", true},
        {"LXC4530", u"Raster", false},    {"LXC4530", u"Vector", true},
        {"LX3020", nullptr, true, false},
    };
    for (const Case& c : cases) {
        const bool raster = c.graphics && std::u16string(c.graphics) == u"Raster";
        SCOPED_TRACE(std::string(c.model) + (c.graphics ? (raster ? " raster" : " vector") : ""));
        // Stored in the other mode, toner save ticked.
        Opened o(Options(c.model), u"Quality", [&](DriverDevmode& d) {
            d.priv.graphicsMode = raster ? 0 : 1;
            d.priv.tonerSave = 1;
        });
        ASSERT_TRUE(o.ok);
        ModelSheet& s = o.sheet;
        EXPECT_EQ(Shown(Item(s, 223)), c.graphics != nullptr);
        if (c.graphics) {
            ASSERT_TRUE(ui::Select(Item(s, 223), c.graphics));
        }
        HWND font = Item(s, 221), tonerSave = Item(s, 218);
        ASSERT_TRUE(Shown(font));
        EXPECT_EQ(IsWindowEnabled(font) != 0, c.font);
        ASSERT_EQ(Shown(tonerSave), c.tonerSave);
        if (c.tonerSave) {
            EXPECT_TRUE(IsWindowEnabled(tonerSave));
            EXPECT_EQ(ui::Check(tonerSave), static_cast<UINT>(BST_CHECKED));
        }
        if (c.font && IsWindowEnabled(font)) {
            ui::Script script;
            bool opened = false;
            script.OnDialog(350, [&](HWND dialog, const ui::Modal&) {
                opened = true;
                for (int id : {362, 363, 364})
                    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
                ui::Click(GetDlgItem(dialog, IDCANCEL));
            });
            ASSERT_TRUE(ui::Click(font));
            EXPECT_TRUE(opened);
        }
        const DriverDevmode d = o.Result();
        if (c.graphics) {
            EXPECT_EQ(d.priv.graphicsMode, raster ? 1 : 0);
        }
        if (c.tonerSave) {
            EXPECT_EQ(d.priv.tonerSave, 1);
        }
    }
}

TEST_F(OutputQuality, QualityRowsOfTheLX3020StackWithoutGaps) {
    SKIP_WITHOUT_MODULES();
    Opened o(Options("LX3020"), u"Quality");
    ASSERT_TRUE(o.ok);
    ModelSheet& s = o.sheet;
    HWND page = s.Sheet().Page();
    HWND density = Item(s, 227);
    ASSERT_TRUE(Shown(density));
    EXPECT_EQ(SendMessageW(density, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessageW(density, TBM_GETRANGEMAX, 0, 0), 9);
    EXPECT_EQ(SendMessageW(density, TBM_GETPOS, 0, 0), 5);
    for (int id : {211, 212, 213, 214, 215, 234, 230, 231, 218})
        EXPECT_FALSE(Shown(Item(s, id))) << id;
    // The shown rows in order, each 10 pixels below the one before it (a
    // combo row counts 36 pixels).
    std::vector<std::pair<int, int>> rows;  // top, height taken
    auto add = [&](int id, int fixed) {
        if (!Shown(Item(s, id))) return;
        const RECT r = Place(page, Item(s, id));
        rows.push_back({r.top, fixed ? fixed : static_cast<int>(r.bottom - r.top)});
    };
    add(217, 36);
    add(236, 36);
    add(223, 36);
    add(225, 36);
    add(226, 0);
    add(218, 0);
    add(219, 0);
    add(220, 0);
    add(237, 0);
    ASSERT_GE(rows.size(), 2u);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].first, rows[i - 1].first + rows[i - 1].second + 10) << "row " << i;
    // The slider stores its position.
    ASSERT_TRUE(ui::Slide(density, 7));
    EXPECT_TRUE(s.Sheet().Changed());
    EXPECT_EQ(o.Result().priv.density, 7);
}

// Where a control shows itself on the page: a closed drop-down combo box
// by its selection field.
RECT QualityRowPlace(HWND page, HWND w) {
    RECT r = Place(page, w);
    WCHAR cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (std::u16string(cls) == u"ComboBox") {
        const LRESULT field = SendMessageW(w, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        if (field > 0 && r.top + field + 6 < r.bottom)
            r.bottom = r.top + static_cast<LONG>(field) + 6;
    }
    return r;
}

// Every row a model offers stays on the page, whatever their number: no
// row runs past the page's bottom margin, no two rows overlap and none
// covers the "&Font..." button. The LXC4530 offers more rows than one
// column holds, so its sliders and check boxes go two to a line.
TEST_F(OutputQuality, EveryQualityRowStaysOnThePageWithoutOverlaps) {
    SKIP_WITHOUT_MODULES();
    const std::vector<std::vector<int>> units = {{211, 212},
                                                 {213, 214},
                                                 {215},
                                                 {234},
                                                 {216, 217},
                                                 {235, 236},
                                                 {222, 223},
                                                 {224, 225},
                                                 {230, 231, 232, 233},
                                                 {226, 227, 228, 229},
                                                 {218},
                                                 {219},
                                                 {220},
                                                 {237},
                                                 {221}};
    struct Case {
        const char* label;
        ModelSheetOptions options;
        size_t shownUnits;
        bool paired;  // the two sliders side by side
    } cases[] = {
        // No toner save: the model has no command for it.
        {"LX3020", Options("LX3020"), 4, false},
        {"LX4535", Options("LX4535"), 8, false},
        {"LXC4530", Options("LXC4530"), 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Opened o(c.options, u"Quality");
        ASSERT_TRUE(o.ok);
        HWND page = o.sheet.Sheet().Page();
        RECT client{}, margin{0, 0, 0, 7};
        GetClientRect(page, &client);
        MapDialogRect(page, &margin);
        std::vector<std::pair<int, RECT>> shown;
        for (const std::vector<int>& unit : units) {
            bool any = false;
            RECT u{};
            for (int id : unit) {
                HWND w = Item(o.sheet, id);
                if (!Shown(w)) continue;
                const RECT r = QualityRowPlace(page, w);
                if (!any) u = r;
                UnionRect(&u, &u, &r);
                any = true;
            }
            if (!any) continue;
            EXPECT_GE(u.top, client.top) << unit[0];
            // The button may take the margin when the rows push it down.
            EXPECT_LE(u.bottom, client.bottom - (unit[0] == 221 ? 0 : margin.bottom)) << unit[0];
            EXPECT_LE(u.right, client.right) << unit[0];
            shown.push_back({unit[0], u});
        }
        EXPECT_EQ(shown.size(), c.shownUnits);
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                RECT both{};
                EXPECT_FALSE(IntersectRect(&both, &shown[i].second, &shown[j].second))
                    << shown[i].first << " and " << shown[j].first;
            }
        const RECT contrast = Place(page, Item(o.sheet, 230)),
                   density = Place(page, Item(o.sheet, 226));
        EXPECT_EQ(contrast.top == density.top, c.paired);
    }
}

// "Print All Text as Black" is the halftone's to allow: the second
// halftone of the LXC4530 disables the box and the sheet gives text as
// black.
TEST_F(OutputQuality, TextAsBlackFollowsTheHalftone) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        int halftoneIndex;
        bool enabled;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halftoneIndex);
        Opened o(Options("LXC4530"), u"Quality", [](DriverDevmode& d) { d.priv.textAsBlack = 0; });
        ASSERT_TRUE(o.ok);
        ASSERT_TRUE(Shown(Item(o.sheet, 219)));
        ASSERT_TRUE(ui::SelectIndex(Item(o.sheet, 225), c.halftoneIndex));
        EXPECT_EQ(IsWindowEnabled(Item(o.sheet, 219)) != 0, c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(ui::Check(Item(o.sheet, 219)), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(o.Result().priv.textAsBlack, 1);
        }
    }
}

TEST_F(OutputQuality, ColourSwitchesOfTheLXC4530) {
    SKIP_WITHOUT_MODULES();
    struct Step {
        int box;
        const char16_t* choice;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        WORD mode, management, grayFlag;
        DWORD icmMethod;
        std::vector<std::u16string> managementItems;  // after the last step
    } cases[] = {
        {"ICM", {{214, u"ICM"}}, 2, 3, 0, 2, {u"Device Color", u"ICM"}},
        {"ICM, then Photo Color",
         {{214, u"ICM"}, {212, u"Photo Color"}},
         3,
         0,
         0,
         1,
         {u"Device Color"}},
        {"ICM, Grayscale, Color",
         {{214, u"ICM"}, {212, u"Grayscale"}, {212, u"Color"}},
         2,
         0,
         0,
         1,
         {u"Device Color", u"ICM"}},
        {"Grayscale", {{212, u"Grayscale"}}, 1, 0, 1, 1, {u"Brightness Adjustment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Opened o(ColorManaged(), u"Quality", [](DriverDevmode& d) {
            d.priv.colorMode = 2;
            d.priv.colorManagement = 0;
            d.priv.colorGrayFlag = 0;
        });
        ASSERT_TRUE(o.ok);
        ASSERT_TRUE(Shown(Item(o.sheet, 212)));
        for (const Step& st : c.steps) ASSERT_TRUE(ui::Select(Item(o.sheet, st.box), st.choice));
        EXPECT_EQ(ui::Items(Item(o.sheet, 214)), c.managementItems);
        const DriverDevmode d = o.Result();
        EXPECT_EQ(d.priv.colorMode, c.mode);
        EXPECT_EQ(d.priv.colorManagement, c.management);
        EXPECT_EQ(d.priv.colorGrayFlag, c.grayFlag);
        EXPECT_EQ(d.dm.dmICMMethod, c.icmMethod);
    }
}

// A program that reads dmColor draws in the colour mode the sheet shows,
// whichever road the user took to it: the Quality page either way, a
// profile and then the Quality page, Restore Defaults. Reopened with what
// OK gave, the Profile page names the settings as the user left them.
TEST_F(OutputQuality, ColourModeAndDmColorAgreeOnEveryRoad) {
    SKIP_WITHOUT_MODULES();
    constexpr int kProfileList = 563, kDifferences = 569, kRestore = 142;
    struct Step {
        const char16_t* page;
        int control;
        const char16_t* choice;  // nullptr: a click
    };
    const Step gray{u"Quality", 212, u"Grayscale"}, color{u"Quality", 212, u"Color"},
        photo{u"Quality", 212, u"Photo Color"}, grayProfile{u"Profile", kProfileList, u"Grayscale"},
        restore{u"Basic", kRestore, nullptr};
    const std::u16string grayLine = u"Color Mode\t:Grayscale";
    struct Case {
        const char* label;
        bool startGray;  // the program hands in grayscale (both fields)
        std::vector<Step> steps;
        WORD colorMode;
        short dmColor;
        const char16_t* profile;  // chosen on the Profile page after reopening
        std::vector<std::u16string> differences;
    } cases[] = {
        {"Quality: Grayscale", false, {gray}, 1, DMCOLOR_MONOCHROME, u"UNTITLED", {grayLine}},
        {"Quality: Grayscale, then Color", false, {gray, color}, 2, DMCOLOR_COLOR, u"DEFAULT", {}},
        {"Quality: from Grayscale to Color", true, {color}, 2, DMCOLOR_COLOR, u"DEFAULT", {}},
        {"Quality: from Grayscale to Photo Color",
         true,
         {photo},
         3,
         DMCOLOR_COLOR,
         u"UNTITLED",
         {u"Color Mode\t:Photo Color"}},
        {"the Grayscale profile",
         false,
         {grayProfile},
         1,
         DMCOLOR_MONOCHROME,
         u"Grayscale",
         {grayLine}},
        {"the Grayscale profile, then Color",
         false,
         {grayProfile, color},
         2,
         DMCOLOR_COLOR,
         u"DEFAULT",
         {}},
        {"the Grayscale profile, then Restore Defaults",
         false,
         {grayProfile, restore},
         2,
         DMCOLOR_COLOR,
         u"DEFAULT",
         {}},
        {"Quality: Grayscale, then Restore Defaults",
         false,
         {gray, restore},
         2,
         DMCOLOR_COLOR,
         u"DEFAULT",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options("LXC4530");
        o.deferOpen = true;
        ModelSheet s(o);
        if (c.startGray) {
            std::vector<uint8_t> in = s.PrinterDevmode();
            ASSERT_EQ(in.size(), sizeof(DriverDevmode));
            AsDriver(in).dm.dmColor = DMCOLOR_MONOCHROME;
            AsDriver(in).priv.colorMode = 1;
            AsDriver(in).priv.colorGrayFlag = 1;
            s.SetDevmodeIn(in);
        }
        ASSERT_TRUE(s.Open());
        for (const Step& st : c.steps) {
            ASSERT_TRUE(s.Sheet().SelectPage(st.page));
            HWND control = s.Sheet().Find(st.control);
            ASSERT_TRUE(st.choice ? ui::Select(control, st.choice) : ui::Click(control));
        }
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.colorMode, c.colorMode);
        EXPECT_EQ(AsDriver(out).dm.dmColor, c.dmColor);

        s.SetDevmodeIn(out);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Profile"));
        HWND list = s.Sheet().Find(kProfileList);
        const std::vector<std::u16string> items = ui::Items(list);
        const int at = ui::Selection(list);
        ASSERT_GE(at, 0);
        ASSERT_LT(at, static_cast<int>(items.size()));
        EXPECT_EQ(items[static_cast<size_t>(at)], c.profile);
        EXPECT_EQ(ui::Items(s.Sheet().Find(kDifferences)), c.differences);
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

TEST_F(OutputQuality, DetailWithoutAnyOfTheColourAdjustFilesShowsTheMissingFileBox) {
    SKIP_WITHOUT_MODULES();
    // A library of the build by its name, a picture by its file name.
    const char* cases[] = {"J5XECAA6", "J5XECRA6", "J5XECAC.BMP", "J5XECAG.BMP"};
    for (const char* missing : cases) {
        SCOPED_TRACE(missing);
        ModelSheetOptions opt = ColorManaged();
        opt.without.push_back(missing);
        Opened o(opt, u"Quality");
        ASSERT_TRUE(o.ok);
        HWND detail = Item(o.sheet, 215);
        ASSERT_TRUE(Shown(detail));
        ui::Script script;  // the colour-adjust dialog would fail the test
        script.OnMessageBox(u"Cannot find the necessary files", IDOK);
        ASSERT_TRUE(ui::Click(detail));
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, u"Error");
        EXPECT_FALSE(o.sheet.Sheet().Changed());
    }
}

// The colour-adjust stand-in in the sheet's driver folder, its pictures too.
ModelSheetOptions WithColorAdjust(ModelSheetOptions o) {
    for (const char* f : {"J5XECAC.BMP", "J5XECAG.BMP"})
        o.driverFiles.push_back({std::string(DRV_DRIVER_DIR) + "/" + f, f});
    return o;
}

TEST_F(OutputQuality, DetailHandsTheModeAndFlagsOverAndTakesBackOnlyAnAcceptedResult) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        WORD colorMode, management;
        DWORD fMode;
        const char16_t* shown;  // the mode and flags the dialog was given
        bool ok;
        SHORT level;
        WORD brightness;
        DWORD icmMethod, icmIntent;  // expected in the result
    } cases[] = {
        {"grayscale", 1, 0, 0, u"Mode 2, flags 0x0", true, 2, 40, 1, 2},
        {"device colour", 2, 0, 0, u"Mode 3, flags 0x0", true, 3, 60, 1, 2},
        {"ICM", 2, 3, 0, u"Mode 1, flags 0x0", true, 1, 10, 2, 3},
        {"photo colour", 3, 0, 0, u"Mode 3, flags 0x4", true, 2, 50, 1, 2},
        {"cancel", 2, 0, 0, u"Mode 3, flags 0x0", false, 0, 0, 1, 2},
        {"read-only", 2, 0, DM_IN_PROMPT | DM_OUT_BUFFER | 0x20, u"Mode 3, flags 0x8", true, 0, 0,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = WithColorAdjust(ColorManaged());
        opt.mode = c.fMode;
        DriverDevmode before{};
        Opened o(opt, u"Quality", [&](DriverDevmode& d) {
            d.priv.colorMode = c.colorMode;
            d.priv.colorManagement = c.management;
            d.priv.colorGrayFlag = c.colorMode == 1 ? 1 : 0;
            d.dm.dmICMMethod = c.management == 3 ? 2 : 1;
            d.dm.dmICMIntent = 2;  // a stored intent the dialog may change
            before = d;
        });
        ASSERT_TRUE(o.ok);
        const bool readOnly = c.fMode != 0;
        bool ran = false;
        ui::Script script;
        script.OnCaption(u"Color Adjustment", [&](HWND dialog, const ui::Modal& shown) {
            ran = true;
            EXPECT_NE(shown.text.find(c.shown), std::u16string::npos)
                << std::string(shown.text.begin(), shown.text.end());
            EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 104)) != 0, c.management == 3);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 102)) != 0, !readOnly);
            if (!readOnly) {
                SetDlgItemTextW(dialog, 102, std::u16string(1, u'0' + c.level).c_str());
                SetDlgItemInt(dialog, 103, c.brightness, FALSE);
                SetDlgItemInt(dialog, 104, 3, FALSE);
            }
            ui::Click(GetDlgItem(dialog, c.ok ? IDOK : IDCANCEL));
        });
        HWND detail = Item(o.sheet, 215);
        ASSERT_TRUE(Shown(detail));
        ASSERT_TRUE(IsWindowEnabled(detail));
        ASSERT_TRUE(ui::Click(detail));
        EXPECT_TRUE(ran);
        // The page's controls stay read-only after the dialog.
        if (readOnly) {
            EXPECT_FALSE(IsWindowEnabled(Item(o.sheet, 212)));
            o.sheet.Sheet().Cancel();
            continue;
        }
        EXPECT_EQ(o.sheet.Sheet().Changed(), c.ok);
        const DriverDevmode d = o.Result();
        if (c.ok) {
            EXPECT_EQ(d.priv.colorAdjustment.level, c.level);
            EXPECT_EQ(d.priv.colorAdjustment.value, c.brightness);
        } else {
            EXPECT_EQ(std::memcmp(&d.priv.colorAdjustment, &before.priv.colorAdjustment,
                                  sizeof before.priv.colorAdjustment),
                      0);
        }
        EXPECT_EQ(d.dm.dmICMMethod, c.icmMethod);
        EXPECT_EQ(d.dm.dmICMIntent, c.icmIntent);
    }
}

std::string Golden(const std::string& name) {
    return std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name + ".png";
}
std::string Actual(const std::string& name) {
    return ::testing::TempDir() + name + ".png";
}
void ExpectGolden(HWND window, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ui::CompareWithGolden(ui::Render(window), Golden(name), Actual(name)), "");
}

// The pages and dialogs as they look: goldens in tests/golden/
// (DRV_UPDATE_GOLDEN=1 writes them again).
TEST_F(OutputQuality, PagesAndDialogsMatchTheirGoldens) {
    SKIP_WITHOUT_MODULES();
    {
        Opened o(DefaultsOptions(), u"Output");
        ASSERT_TRUE(o.ok);
        ExpectGolden(o.sheet.Sheet().Page(), "output-lx4535");
        ui::Script script;
        script.OnDialog(500, [&](HWND dialog, const ui::Modal&) {
            ExpectGolden(dialog, "output-options-lx4535");
            ui::Click(GetDlgItem(dialog, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(o.sheet, 176)));
    }
    {
        Opened o(Options("LX3020"), u"Quality");
        ASSERT_TRUE(o.ok);
        ExpectGolden(o.sheet.Sheet().Page(), "quality-lx3020");
    }
    {
        Opened o(WithColorAdjust(ColorManaged()), u"Quality");
        ASSERT_TRUE(o.ok);
        ExpectGolden(o.sheet.Sheet().Page(), "quality-lxc4530");
        ui::Script script;
        script.OnCaption(u"Color Adjustment", [&](HWND dialog, const ui::Modal&) {
            ExpectGolden(dialog, "color-adjust-stand-in");
            ui::Click(GetDlgItem(dialog, IDCANCEL));
        });
        script.OnDialog(350, [&](HWND dialog, const ui::Modal&) {
            ExpectGolden(dialog, "font-lxc4530");
            ui::Click(GetDlgItem(dialog, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(o.sheet, 215)));
        // The Font dialog belongs to vector pages, where fonts are downloaded.
        ASSERT_TRUE(ui::Select(Item(o.sheet, 223), u"Vector"));
        ASSERT_TRUE(ui::Click(Item(o.sheet, 221)));
    }
}

TEST_F(OutputQuality, FontDialogChoicesAndTheTableButton) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        DWORD mode;  // fMode: 0 for the host's default
        WORD stored;
        std::vector<int> clicks;
        bool tableShown, tableEnabled;
        WORD result;
    } cases[] = {
        {"bitmap shown from 2, outline chosen", 0, 0x2, {363}, false, false, 0x1},
        {"device fonts off, graphics bit cleared", 0, 0x5, {364, 362}, false, false, 0xA},
        {"user defaults: the table", DM_IN_PROMPT | DM_OUT_BUFFER | 0x40, 0x1, {}, true, true, 0x1},
        {"user defaults, device fonts off",
         DM_IN_PROMPT | DM_OUT_BUFFER | 0x40,
         0x9,
         {},
         true,
         false,
         0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions opt = Options();
        opt.mode = c.mode;
        Opened o(opt, u"Quality", [&](DriverDevmode& d) {
            d.priv.trueTypeMode = c.stored;
            d.priv.graphicsMode = 0;  // vector: the fonts are downloaded there
        });
        ASSERT_TRUE(o.ok);
        HWND font = Item(o.sheet, 221);
        ASSERT_TRUE(Shown(font));
        ui::Script script;
        script.OnDialog(350, [&](HWND dialog, const ui::Modal&) {
            EXPECT_EQ(ui::Check(GetDlgItem(dialog, 362)),
                      static_cast<UINT>((c.stored & 0x2) ? BST_CHECKED : BST_UNCHECKED));
            for (int id : c.clicks) EXPECT_TRUE(ui::Click(GetDlgItem(dialog, id)));
            HWND table = GetDlgItem(dialog, 365);
            EXPECT_EQ(IsWindowVisible(table) != 0, c.tableShown);
            if (c.tableShown) {
                EXPECT_EQ(IsWindowEnabled(table) != 0, c.tableEnabled);
            }
            ui::Click(GetDlgItem(dialog, IDOK));
        });
        if (!IsWindowEnabled(font)) {
            ADD_FAILURE() << "the Font button is disabled";
            continue;
        }
        ASSERT_TRUE(ui::Click(font));
        EXPECT_EQ(o.Result().priv.trueTypeMode, c.result);
    }
}

}  // namespace
