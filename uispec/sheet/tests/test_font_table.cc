// The font substitution table of the Font dialog over a pinned catalogue
// (platform/gdi/tests/fixtures/fonts: "Arial" in two character sets and its
// bold, a symbol face, a Cyrillic-only face) and the LX4535's resident fonts
// (Arial, Arial Narrow, Courier New, Symbol, Times New Roman): what the list
// shows, what OK writes to the user's file and what the next opening reads
// back. Last, a table saved over the test fonts drives the graphics driver
// to a resident font.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace font_table_test {

namespace fs = std::filesystem;
using namespace sheettest;

const std::string kFixtureFonts =
    std::string(DRV_SOURCE_DIR) + "/platform/gdi/tests/fixtures/fonts";
const std::string kTestFonts = std::string(DRV_BINARY_DIR) + "/test-fonts";

using Record = std::pair<std::string, std::string>;  // face, substitute

std::string MapFile(const std::vector<Record>& records, uint32_t version = 1, int64_t count = -1) {
    std::string bytes(20 + 192 * records.size(), '\0');
    const uint32_t header[5] = {0x4D46, 20, version,
                                count < 0 ? uint32_t(records.size()) : uint32_t(count), 0};
    std::memcpy(bytes.data(), header, sizeof header);
    for (size_t i = 0; i < records.size(); ++i) {
        char* e = bytes.data() + 20 + 192 * i;
        std::memcpy(e, records[i].first.data(), std::min<size_t>(63, records[i].first.size()));
        std::memcpy(e + 64, records[i].second.data(),
                    std::min<size_t>(63, records[i].second.size()));
        e[140] = 1;  // substitutable
    }
    return bytes;
}

// The records of a file, or nothing with `valid` false.
struct Read {
    bool valid = false;
    std::vector<Record> records;
};
Read ReadMap(const std::string& path) {
    Read r;
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    if (bytes.size() < 20) return r;
    uint32_t header[5];
    std::memcpy(header, bytes.data(), sizeof header);
    r.valid =
        header[0] == 0x4D46 && header[2] == 1 && 20 + 192 * uint64_t(header[3]) == bytes.size();
    for (uint32_t i = 0; r.valid && i < header[3]; ++i) {
        const char* e = bytes.data() + 20 + 192 * i;
        r.records.push_back(
            {std::string(e, strnlen(e, 64)), std::string(e + 64, strnlen(e + 64, 64))});
    }
    return r;
}

// A sheet of the user's defaults (the table's home) over a catalogue, with
// the page's vector mode, where fonts are downloaded and the Font button
// is there.
struct TableSheet {
    explicit TableSheet(const std::string& fonts)
        : sheet([&] {
              ModelSheetOptions o = Options();
              o.mode = DM_IN_PROMPT | DM_OUT_BUFFER | 0x40;
              o.settings.push_back("fonts.folder = " + fonts);
              o.deferOpen = true;
              return o;
          }()) {}

    // The user's file: found after the first OK, or placed beside it.
    std::string Path() {
        for (const auto& e : fs::recursive_directory_iterator(sheet.Root()))
            if (e.path().filename() == "YIWQFN.DAT") return e.path().string();
        return {};
    }

    // Opens the table from the Quality page's Font dialog and runs `act`
    // in it; the Font dialog is cancelled, the sheet stays open.
    void Run(const std::function<void(HWND)>& act) {
        if (!sheet.Opened()) {
            std::vector<uint8_t> in = sheet.PrinterDevmode();
            ASSERT_EQ(in.size(), sizeof(DriverDevmode));
            AsDriver(in).priv.graphicsMode = 0;
            AsDriver(in).priv.trueTypeMode = 0x1;
            sheet.SetDevmodeIn(in);
            ASSERT_TRUE(sheet.Open());
            ASSERT_TRUE(sheet.Sheet().SelectPage(u"Quality"));
        }
        bool ran = false;
        ui::Script script;
        script.OnDialog(366, [&](HWND dialog, const ui::Modal&) {
            ran = true;
            act(dialog);
        });
        script.OnDialog(350, [&](HWND dialog, const ui::Modal&) {
            EXPECT_TRUE(ui::Click(GetDlgItem(dialog, 365)));
            ui::Click(GetDlgItem(dialog, IDCANCEL));
        });
        EXPECT_TRUE(ui::Click(GetDlgItem(sheet.Sheet().Page(), 221)));
        EXPECT_TRUE(ran) << "the table did not open";
    }
    ModelSheet sheet;
};

std::vector<std::u16string> Rows(HWND dialog) {
    return ui::Items(GetDlgItem(dialog, 367));
}

// Chooses a face's row, then a substitute.
void Substitute(HWND dialog, const std::u16string& row, const std::u16string& substitute) {
    HWND list = GetDlgItem(dialog, 367);
    std::u16string full;
    for (const std::u16string& r : ui::Items(list))
        if (r.substr(0, r.find(u'\t')) == row) full = r;
    ASSERT_FALSE(full.empty()) << "no row for the face";
    ASSERT_TRUE(ui::Select(list, full));
    ASSERT_TRUE(ui::Select(GetDlgItem(dialog, 368), substitute));
}

void OkDialog(HWND dialog) {
    ui::Click(GetDlgItem(dialog, IDOK));
}

// The dialog as it looks: tests/golden/ (DRV_UPDATE_GOLDEN=1 writes it again).
void ExpectTableGolden(HWND dialog, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string golden =
        std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name + ".png";
    EXPECT_EQ(
        ui::CompareWithGolden(ui::Render(dialog), golden, ::testing::TempDir() + name + ".png"),
        "");
}

class FontTable : public SheetTest {};

// First opening: a face the printer holds under its name is substituted by
// it; the face listed under two character sets is one row; a Cyrillic face
// cannot be substituted; the combo box offers the resident fonts in order.
TEST_F(FontTable, FirstOpeningShowsTheDefaults) {
    SKIP_WITHOUT_MODULES();
    TableSheet t(kFixtureFonts);
    t.Run([&](HWND dialog) {
        EXPECT_EQ(Rows(dialog),
                  (std::vector<std::u16string>{u"Arial\tArial", u"Arial Bold\tDon't Substitute",
                                               u"Fixture Cyrillic\tDon't Substitute",
                                               u"Fixture Symbol\tDon't Substitute"}));
        HWND combo = GetDlgItem(dialog, 368);
        EXPECT_EQ(ui::Items(combo),
                  (std::vector<std::u16string>{u"Don't Substitute", u"Arial", u"Arial Narrow",
                                               u"Courier New", u"Symbol", u"Times New Roman"}));
        struct Row {
            const char16_t* row;
            bool substitutable;
            const char16_t* shown;
        } rows[] = {
            {u"Arial\tArial", true, u"Arial"},
            {u"Fixture Cyrillic\tDon't Substitute", false, u"Don't Substitute"},
            {u"Fixture Symbol\tDon't Substitute", true, u"Don't Substitute"},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.row, r.row + 5));
            ASSERT_TRUE(ui::Select(GetDlgItem(dialog, 367), r.row));
            EXPECT_EQ(IsWindowEnabled(combo) != 0, r.substitutable);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 373)) != 0, r.substitutable);
            EXPECT_EQ(ui::Text(combo), r.shown);
        }
        ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(t.Path(), "") << "Cancel writes nothing";
}

// What OK keeps: the deviations from the defaults only, read back by the
// next opening; records of faces not installed stay while their substitute
// is still a resident font; Restore Default forgets the installed faces'
// choices and keeps only uninstalled resident names, as themselves.
TEST_F(FontTable, OkWritesTheDeviationsAndTheNextOpeningReadsThem) {
    SKIP_WITHOUT_MODULES();
    TableSheet t(kFixtureFonts);
    // Nothing chosen: a file without records.
    t.Run(OkDialog);
    const std::string path = t.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(ReadMap(path).records.empty());

    struct Case {
        const char* label;
        std::string before;                     // the file's bytes before the opening
        std::function<void(HWND)> act;          // what the user does, then OK
        std::vector<std::u16string> rowsShown;  // on opening ({}: not checked)
        std::vector<Record> after;              // the file's records after OK
    } cases[] = {
        {"a resident twin unsubstituted, a face given a resident font",
         "",
         [](HWND d) {
             Substitute(d, u"Arial", u"Don't Substitute");
             Substitute(d, u"Arial Bold", u"Times New Roman");
             Substitute(d, u"Fixture Symbol", u"Symbol");
             Substitute(d, u"Fixture Symbol", u"Don't Substitute");
         },
         {},
         {{"Arial", ""}, {"Arial Bold", "Times New Roman"}}},
        {"the saved choices are shown again and kept",
         MapFile({{"Arial", ""}, {"Arial Bold", "Times New Roman"}}),
         nullptr,
         {u"Arial\tDon't Substitute", u"Arial Bold\tTimes New Roman",
          u"Fixture Cyrillic\tDon't Substitute", u"Fixture Symbol\tDon't Substitute"},
         {{"Arial", ""}, {"Arial Bold", "Times New Roman"}}},
        {"uninstalled faces: kept while the substitute is resident",
         MapFile({{"Gone Face", "Courier New"},
                  {"Gone Too", "Nothing Resident"},
                  {"Fixture Cyrillic", "Arial"}}),
         nullptr,
         {u"Arial\tArial", u"Arial Bold\tDon't Substitute", u"Fixture Cyrillic\tDon't Substitute",
          u"Fixture Symbol\tDon't Substitute"},
         {{"Gone Face", "Courier New"}}},
        {"restore default: only uninstalled resident names, as themselves",
         MapFile({{"Arial Bold", "Symbol"},
                  {"Arial Narrow", "Courier New"},
                  {"Gone Face", "Courier New"}}),
         [](HWND d) { ui::Click(GetDlgItem(d, 369)); },
         {u"Arial\tArial", u"Arial Bold\tSymbol", u"Fixture Cyrillic\tDon't Substitute",
          u"Fixture Symbol\tDon't Substitute"},
         {{"Arial Narrow", "Arial Narrow"}}},
        {"a version 2 file is ignored and replaced",
         MapFile({{"Arial Bold", "Symbol"}}, 2),
         nullptr,
         {},
         {}},
        {"a count of 0 is ignored", MapFile({{"Arial Bold", "Symbol"}}, 1, 0), nullptr, {}, {}},
        {"a count beyond the records: the whole ones are kept",
         MapFile({{"Gone Face", "Symbol"}}, 1, 0x7FFFFFFF),
         nullptr,
         {},
         {{"Gone Face", "Symbol"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.before.empty()) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.before;
        }
        t.Run([&](HWND dialog) {
            if (!c.rowsShown.empty()) {
                EXPECT_EQ(Rows(dialog), c.rowsShown);
            }
            if (c.act) c.act(dialog);
            OkDialog(dialog);
        });
        const Read r = ReadMap(path);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.records, c.after);
    }
}

// End to end: over the test fonts the user gives "Liberation Sans" the
// resident "Arial"; the driver then prints the text with the printer's own
// Helvetica instead of downloading the face.
TEST_F(FontTable, ASavedTableSendsTheDriverToTheResidentFont) {
    SKIP_WITHOUT_MODULES();
    TableSheet t(kTestFonts);
    t.Run([&](HWND dialog) {
        ExpectTableGolden(dialog, "font-table-lx4535");
        Substitute(dialog, u"Liberation Sans", u"Arial");
        OkDialog(dialog);
    });
    const std::string path = t.Path();
    ASSERT_FALSE(path.empty());
    const Read r = ReadMap(path);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.records, (std::vector<Record>{{"Liberation Sans", "Arial"}}));

    const fs::path dir = fs::path(::testing::TempDir()) / "font-table-e2e";
    fs::create_directories(dir);
    const fs::path out = dir / "out.prn";
    fs::remove(out);
    const std::string command =
        std::string(DRVPRINT_EXE) + " --model LX4535 --mode vector --truetype outline" +
        " --device-fonts on --font-map '" + path + "' -o '" + out.string() + "' '" +
        DRV_SOURCE_DIR + "/samples/libreoffice_text.emf' > '" + (dir / "log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(stream.find("Helvetica"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace font_table_test
