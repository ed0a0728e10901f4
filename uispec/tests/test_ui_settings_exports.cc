// uiReviseDevmodeEx and uiEnumMyPrinterInfo as the printer interface library
// and the graphics driver call them: the UI library loaded from the driver
// folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uispec/src/installed_options.h"
#include "uispec/src/printer_info.h"
#include "uispec/tests/settings_printer.h"

namespace uispec::test {
namespace {

// Calls the settings exports of the driver's UI library through raw function pointers and checks
// return codes, written bytes and record contents. Each test sets up a SettingsPrinter first and
// then a UiExports on it, which loads the library and looks up both exports. Enumerations come
// back as packed bytes; Records fetches them in two calls, and At and NameAt decode fields at
// fixed offsets, so the tests also pin the record layouts. Printer state that a case depends on
// has to be stored before the enumerate call that should see it.
typedef DWORD (*ReviseFn)(HANDLE, ModelSpecFile*, const DEVMODEW*, DEVMODEW*, int);
typedef DWORD (*EnumFn)(HANDLE, ModelSpecFile*, WORD, void*, DWORD*, DWORD*);

// Keeps a reference to the printer, so the SettingsPrinter must be declared before it. Locals are
// destroyed in reverse order, so the library is then unloaded while the printer still exists.
class UiExports {
  public:
    explicit UiExports(SettingsPrinter& p) : p_(p) {
        module_ = pclscript::LoadDriverModule(p.printer(), p.image(), pclscript::kUiLibrary);
        // EXPECT rather than ASSERT, because the ASSERT macros return from the function, which
        // gtest does not support in a constructor.
        EXPECT_NE(module_, nullptr);
        // GetProcAddress returns an untyped pointer, so the compiler can't check this cast.
        // ReviseFn and EnumFn must be kept in step with the exports by hand.
        revise = reinterpret_cast<ReviseFn>(GetProcAddress(module_, "uiReviseDevmodeEx"));
        enumerate = reinterpret_cast<EnumFn>(GetProcAddress(module_, "uiEnumMyPrinterInfo"));
        EXPECT_NE(revise, nullptr);
        EXPECT_NE(enumerate, nullptr);
    }
    ~UiExports() {
        if (module_) FreeLibrary(module_);
    }
    // All records of a level: a size probe, then a buffer of that size.
    DWORD Records(WORD level, std::vector<uint8_t>* out, DWORD* count) {
        DWORD size = 0;
        *count = 0;
        DWORD rc = enumerate(p_.printer(), p_.image(), level, nullptr, &size, count);
        // A failed probe leaves *out as it was, so a caller that reuses its vector must check the
        // return code before reading records.
        if (rc) return rc;
        // The 0xCC fill makes bytes the export did not write show up as odd values instead of
        // passing for zeros or empty names.
        out->assign(size, 0xCC);
        return enumerate(p_.printer(), p_.image(), level, out->data(), &size, count);
    }

    ReviseFn revise = nullptr;
    EnumFn enumerate = nullptr;

  private:
    SettingsPrinter& p_;
    HMODULE module_ = nullptr;
};

// Reads up to chars UTF-16 units, two bytes each. There is no bounds check: offset + 2 * chars
// must lie inside records. A field without a terminator gets a marker appended, so comparing it
// with an expected name fails.
std::u16string NameAt(const std::vector<uint8_t>& records, size_t offset, size_t chars) {
    std::u16string s;
    for (size_t i = 0; i < chars; ++i) {
        char16_t c;
        std::memcpy(&c, records.data() + offset + 2 * i, 2);
        if (!c) return s;
        s += c;
    }
    return s + u"<no NUL>";
}

// Copies the bytes out because packed records put fields at offsets that need not suit T's
// alignment. T must be trivially copyable, and the caller keeps the offset in range.
template <class T>
T At(const std::vector<uint8_t>& records, size_t offset) {
    T v;
    std::memcpy(&v, records.data() + offset, sizeof v);
    return v;
}

TEST(UiReviseDevmodeEx, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    const DriverDevmode defaults = p.Defaults();
    // Each row departs from an acceptable call in one respect. 220 is the size of DEVMODEW and 156
    // that of the ANSI structure. Bad levels give 50 (ERROR_NOT_SUPPORTED), a missing or wrongly
    // sized DEVMODE 87 (ERROR_INVALID_PARAMETER).
    struct Case {
        const char* label;
        bool nullPdm;
        WORD dmSize, dmDriverExtra;
        int level;
        DWORD expected;
    } cases[] = {
        {"no DEVMODE", true, 220, 1060, 2, 87},
        {"level 3", false, 220, 1060, 3, 50},
        {"level 0", false, 220, 1060, 0, 50},
        {"no private part", false, 220, 0, 2, 87},
        {"ANSI public size", false, 156, 1060, 1, 87},
        {"legacy private size", false, 220, 908, 2, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Exactly the bytes the DEVMODE claims.
        std::vector<uint8_t> block(size_t{c.dmSize} + c.dmDriverExtra);
        // The block can be shorter than the full defaults: 220 + 0 bytes takes only the public
        // part, 220 + 908 cuts the private one.
        std::memcpy(block.data(), &defaults, std::min(block.size(), sizeof defaults));
        auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
        dm->dmSize = c.dmSize;
        dm->dmDriverExtra = c.dmDriverExtra;
        // The snapshot is taken after the two size fields are changed, so a later difference can
        // only come from the export.
        const std::vector<uint8_t> before = block;
        EXPECT_EQ(ui.revise(p.printer(), p.image(), nullptr, c.nullPdm ? nullptr : dm, c.level),
                  c.expected);
        EXPECT_EQ(block, before);
    }
    DriverDevmode dm = defaults;
    // A missing image has its own code, 1157 (ERROR_DLL_NOT_FOUND). The level 1 call after it
    // succeeds on the same DEVMODE, which shows that level 1 itself is accepted.
    EXPECT_EQ(ui.revise(p.printer(), nullptr, nullptr, &dm.dm, 2), 1157u);
    EXPECT_EQ(ui.revise(p.printer(), p.image(), nullptr, &dm.dm, 1), 0u);
    EXPECT_EQ(dm.priv.noMetafileSpooling, 1);
}

TEST(UiReviseDevmodeEx, InputIsReadWithinItsOwnSizes) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    const DriverDevmode defaults = p.Defaults();
    // 100 and 300 lie on either side of the real 220 bytes. At 300, 80 filler bytes sit between
    // the known public fields and the private part.
    for (WORD size : {WORD(100), WORD(300)}) {
        for (WORD extra : {WORD(0), WORD(60000)}) {
            SCOPED_TRACE(testing::Message() << size << " + " << extra);
            // A block of exactly dmSize + dmDriverExtra bytes: reading past
            // it is an overread the sanitizer build reports.
            std::vector<uint8_t> input(size_t{size} + extra, 0x41);
            // Even at size 100 the copy covers dmSize and dmDriverExtra, which are set again below
            // to match the block.
            std::memcpy(input.data(), &defaults, std::min<size_t>(size, sizeof(DEVMODEW)));
            auto* in = reinterpret_cast<DEVMODEW*>(input.data());
            in->dmSize = size;
            in->dmDriverExtra = extra;
            DriverDevmode dm = defaults;
            // The return code is left open on purpose of the checks below: whatever the input
            // claims, the output must keep the driver's own sizes.
            ui.revise(p.printer(), p.image(), in, &dm.dm, 2);
            EXPECT_EQ(dm.dm.dmSize, sizeof(DEVMODEW));
            EXPECT_EQ(dm.dm.dmDriverExtra, sizeof(PrivateDevmode));
            EXPECT_EQ(dm.priv.noMetafileSpooling, 1);
        }
    }
}

TEST(UiEnumMyPrinterInfo, MissingCountersGive87AtEveryLevel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    for (WORD level : {1, 2, 3, 6, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> buffer(4096, 0xCC);
        // 4096 and 77 are marker values. Both must survive the refused calls, as must the buffer.
        DWORD size = 4096, count = 77;
        EXPECT_EQ(ui.enumerate(p.printer(), p.image(), level, buffer.data(), &size, nullptr), 87u);
        EXPECT_EQ(ui.enumerate(p.printer(), p.image(), level, buffer.data(), nullptr, &count), 87u);
        EXPECT_EQ(size, 4096u);
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xCC));
    }
    // With both counters present, level 12 gives 120 (ERROR_CALL_NOT_IMPLEMENTED). The loop got 87
    // for the same level, so the counters are checked before the level.
    DWORD size = 0, count = 0;
    EXPECT_EQ(ui.enumerate(p.printer(), p.image(), 12, nullptr, &size, &count), 120u);
    EXPECT_EQ(ui.enumerate(p.printer(), nullptr, 1, nullptr, &size, &count), 13u);
}

TEST(UiEnumMyPrinterInfo, PaperSizesModelCustomAndUserPapers) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    std::vector<uint8_t> r;
    DWORD count = 0;
    ASSERT_EQ(ui.Records(ENUM_PAPER_SIZES, &r, &count), 0u);
    ASSERT_EQ(count, 14u);
    ASSERT_EQ(r.size(), 14u * 154);
    // A record is 154 bytes: the id at 0, a name of 64 UTF-16 units at 2, then width at 130 and
    // length at 132. Thirteen model papers precede the custom entry, which has id 256
    // (DMPAPER_USER) and no size.
    const size_t custom = 13 * 154;
    EXPECT_EQ(At<WORD>(r, custom), 256);
    EXPECT_EQ(NameAt(r, custom + 2, 64), u"Custom Size");
    EXPECT_EQ(At<SHORT>(r, custom + 130), 0);
    EXPECT_EQ(At<SHORT>(r, custom + 132), 0);
    EXPECT_NE(NameAt(r, 2, 64), u"");

    CUserPaper papers;
    papers.SetFolderFromModel(p.binding());
    // A 4 x 6 inch card in both units: 1016 tenths of a millimetre is 400 hundredths of an inch.
    // The id stays 0 because Add assigns it, here 456.
    UserPaperRecord card{};
    std::strcpy(card.name, "Index card");
    card.metric = 1;
    card.widthMm10 = 1016;
    card.lengthMm10 = 1524;
    card.widthIn100 = 400;
    card.lengthIn100 = 600;
    ASSERT_TRUE(papers.Add(&card));
    ASSERT_TRUE(papers.Save());
    // The library stays loaded across the save, so the new paper must be picked up by this call.
    ASSERT_EQ(ui.Records(ENUM_PAPER_SIZES, &r, &count), 0u);
    ASSERT_EQ(count, 15u);
    const size_t user = 14 * 154;
    EXPECT_EQ(At<WORD>(r, user), 456);
    EXPECT_EQ(NameAt(r, user + 2, 64), u"Index card");
    EXPECT_EQ(At<SHORT>(r, user + 130), 1016);
    EXPECT_EQ(At<SHORT>(r, user + 132), 1524);

    // A buffer for two records gets two.
    std::vector<uint8_t> two(2 * 154 + 100, 0xCC);
    // 408 bytes hold two records, 308 bytes, but not a third. The call still succeeds, and byte
    // 308 must keep its fill because no partial record may be written.
    DWORD size = static_cast<DWORD>(two.size());
    ASSERT_EQ(ui.enumerate(p.printer(), p.image(), ENUM_PAPER_SIZES, two.data(), &size, &count),
              0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(two.data(), r.data(), 2 * 154), 0);
    EXPECT_EQ(two[2 * 154], 0xCC);
}

TEST(UiEnumMyPrinterInfo, SourcesOfInstalledTraysBeforeManualFeed) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    {
        // The inner scope ends the table's life before the UI library is loaded, so the export has
        // to find the options in what was saved.
        InstalledOptionTable table(p.printer(), p.binding());
        ASSERT_NE(table.FindEntry(kOptionTrayUnit, 258), nullptr);
        ASSERT_NE(table.FindEntry(kOptionTrayUnit, 259), nullptr);
        table.FindEntry(kOptionTrayUnit, 258)->installed = 1;
        table.FindEntry(kOptionTrayUnit, 259)->installed = 1;
        ASSERT_EQ(SaveInstalledOptions(p.printer(), table.entries, table.count), 0u);
    }
    UiExports ui(p);
    std::vector<uint8_t> r;
    DWORD count = 0;
    ASSERT_EQ(ui.Records(ENUM_PAPER_SOURCES, &r, &count), 0u);
    std::vector<WORD> ids;
    for (DWORD i = 0; i < count; ++i) {
        // A source record is 50 bytes: a WORD id followed by a name of 24 UTF-16 units.
        ids.push_back(At<WORD>(r, i * 50));
        EXPECT_NE(NameAt(r, i * 50 + 2, 24), u"");
    }
    // The order is not numeric: 7 (DMBIN_AUTO) leads and 4 (DMBIN_MANUAL) closes the list. 257
    // appears although the test marks only 258 and 259 as installed.
    EXPECT_EQ(ids, (std::vector<WORD>{7, 257, 258, 259, 4}));
}

TEST(UiEnumMyPrinterInfo, ResolutionsAndPagesPerSheet) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    std::vector<uint8_t> r;
    DWORD count = 0;
    ASSERT_EQ(ui.Records(ENUM_RESOLUTIONS, &r, &count), 0u);
    std::vector<LONG> xs;
    for (DWORD i = 0; i < count; ++i) {
        xs.push_back(At<LONG>(r, i * 8));
        EXPECT_EQ(At<LONG>(r, i * 8), At<LONG>(r, i * 8 + 4));
    }
    // Each record is a pair of LONGs, horizontal then vertical. 600 is expected twice, so equal
    // resolutions must not be merged.
    EXPECT_EQ(xs, (std::vector<LONG>{300, 600, 1200, 600}));

    ASSERT_EQ(ui.Records(ENUM_NUP_VALUES, &r, &count), 0u);
    ASSERT_EQ(count, 7u);
    std::vector<DWORD> values(7);
    std::memcpy(values.data(), r.data(), 28);
    EXPECT_EQ(values, (std::vector<DWORD>{1, 2, 4, 6, 8, 9, 16}));
    // Seven DWORDs need 28 bytes. One byte less gives 8 (ERROR_NOT_ENOUGH_MEMORY) rather than the
    // six values that would fit, unlike paper sizes.
    DWORD small = 27;
    EXPECT_EQ(ui.enumerate(p.printer(), p.image(), ENUM_NUP_VALUES, r.data(), &small, &count), 8u);
}

TEST(UiEnumMyPrinterInfo, DeviceCapabilities) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        const char* model;
        bool rotate180;
        DWORD asked;
        size_t offset;
        DWORD value;
    } cases[] = {
        {"landscape", "LX4535.SPC", false, 0x4, offsetof(DeviceCapsRecord, landscapeAngle), 90},
        {"landscape turned", "LX4535.SPC", true, 0x4, offsetof(DeviceCapsRecord, landscapeAngle),
         270},
        {"copies", "LX4535.SPC", false, 0x2, offsetof(DeviceCapsRecord, maxCopies), 999},
        {"rate", "LX4535.SPC", false, 0x20, offsetof(DeviceCapsRecord, printRate), 35},
        {"collate", "LX4535.SPC", false, 0x200, offsetof(DeviceCapsRecord, collate), 1},
        {"colour, mono model", "LX4535.SPC", false, 0x8, offsetof(DeviceCapsRecord, color), 0},
        {"colour, colour model", "LXC4530.SPC", false, 0x8, offsetof(DeviceCapsRecord, color), 1},
        {"smallest custom paper", "LX4535.SPC", false, 0x400, offsetof(DeviceCapsRecord, minExtent),
         (1480u << 16) + 900},
        {"largest custom paper", "LX4535.SPC", false, 0x800, offsetof(DeviceCapsRecord, maxExtent),
         (12000u << 16) + 2970},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrinterOptions o;
        o.dataFile = c.model;
        SettingsPrinter p(o);
        if (c.rotate180) {
            DWORD needed = 0;
            // The first call only reports the size needed. pDevMode points into the same buffer,
            // so the change made there goes back with the whole structure through SetPrinterW.
            GetPrinterW(p.printer(), 2, nullptr, 0, &needed);
            std::vector<uint8_t> info(needed);
            ASSERT_TRUE(GetPrinterW(p.printer(), 2, info.data(), needed, &needed));
            auto* i2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
            reinterpret_cast<DriverDevmode*>(i2->pDevMode)->priv.rotate180 = 1;
            ASSERT_TRUE(SetPrinterW(p.printer(), 2, info.data(), 0));
        }
        UiExports ui(p);
        DeviceCapsRecord caps{};
        // The record is both input and output: flags selects the capability, and answered must
        // return exactly that bit.
        caps.flags = c.asked;
        DWORD size = sizeof caps, count = 0;
        ASSERT_EQ(ui.enumerate(p.printer(), p.image(), ENUM_DEVICE_CAPS, &caps, &size, &count), 0u);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(caps.answered, c.asked);
        DWORD got = 0;
        // Four bytes are read whichever field is tested. The paper extents pack two values into
        // them: 1480 in the high word and 900 in the low word for the smallest.
        std::memcpy(&got, reinterpret_cast<const uint8_t*>(&caps) + c.offset, 4);
        EXPECT_EQ(got, c.value);
    }
}

TEST(UiEnumMyPrinterInfo, TrayFormsWithoutATableNameTheCountrysDefaultPaper) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    UiExports ui(p);
    std::vector<uint8_t> papers;
    DWORD paperCount = 0;
    ASSERT_EQ(ui.Records(ENUM_PAPER_SIZES, &papers, &paperCount), 0u);
    auto paperName = [&](WORD id) {
        for (DWORD i = 0; i < paperCount; ++i)
            if (At<WORD>(papers, i * 154) == id) return NameAt(papers, i * 154 + 2, 64);
        // An id that is not listed yields "?", so the name comparison fails visibly instead of
        // matching an empty string.
        return std::u16string(u"?");
    };
    struct Case {
        const char* country;
        WORD paper;
    } cases[] = {{"1", 1}, {"49", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        // The library was loaded before the loop, so the country must be read on each call: 1
        // leads to paper 1 (Letter), 49 to paper 9 (A4).
        winplat::test::SetLocale(0x0409, c.country, "0", ".");
        std::vector<uint8_t> r;
        DWORD count = 0;
        ASSERT_EQ(ui.Records(ENUM_TRAY_FORMS, &r, &count), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(NameAt(r, 0, 64), paperName(c.paper));
    }
}

}  // namespace
}  // namespace uispec::test
