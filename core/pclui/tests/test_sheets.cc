// The sheet entries without the UI library's page factory, the driver
// upgrade and printer events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pclui/context.h"
#include "pclui/tests/pclui_test_util.h"
#include "winplat/ui_testing.h"

namespace pclui {
namespace {

using test::Printer;
using test::PrinterOptions;

// A null PROPSHEETUI_INFO asks the entry to answer without showing a sheet, so the header's fMode
// and buffer fields alone decide the result: a size, a copy, or -1.
TEST(DrvDocumentPropertySheets, WithoutASheet) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    auto sheets = p.Entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    ASSERT_NE(sheets, nullptr);
    // The 0xAB fill makes any stray write show up, including a write of zeros, which a zeroed
    // buffer would hide.
    std::vector<uint8_t> out(1280, 0xAB);
    const std::vector<uint8_t> untouched = out;
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = p.printer();
    h.pszPrinterName = p.name();
    h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    h.cbOut = 1280;
    h.fMode = 0;
    // With fMode 0 the return value is the DEVMODE size in bytes, and the buffer is left alone
    // although it is large enough.
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1280);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(h.cbOut, 1280u);

    // DM_COPY: the working DEVMODE, revised.
    h.fMode = DM_COPY;
    // A finished copy answers 1, not the size, so a caller can't use this result as a byte count.
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    std::vector<uint8_t> expected(1280, 0);
    // The expected bytes come from a fresh context for the same printer, so the test holds for
    // whatever defaults the library builds.
    PrinterInterfaceContext* c =
        CreatePrinterInterfaceContext(p.printer(), nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    // The DEVMODE lives inside the context, so it has to be copied out before the release below.
    std::memcpy(expected.data(), &c->devmode, 1280);
    ReleasePrinterInterfaceContext(c);
    EXPECT_EQ(out, expected);

    // A buffer too small for the copy gets nothing.
    std::vector<uint8_t> small(1279, 0xAB);
    // 1279 is one byte less than the size reported above, which tests the exact limit.
    const std::vector<uint8_t> smallBefore = small;
    h.pdmOut = reinterpret_cast<DEVMODEW*>(small.data());
    h.cbOut = 1279;
    // Clearing the last error first shows that the code checked below was set by this call.
    SetLastError(0);
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&h)), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small, smallBefore);
    EXPECT_EQ(sheets(nullptr, 0), -1);
}

// Builds the block a sheet entry receives. UserData stays zero from the initialiser, meaning no
// context yet; tests that need one set it afterwards.
PROPSHEETUI_INFO SheetInfo(int reason, LPARAM header) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = static_cast<WORD>(reason);
    info.lParamInit = header;
    return info;
}

// INIT must fail with UserData still zero, since the later reasons find their context through that
// field. The loop then sends those reasons with contexts that no INIT produced.
TEST(DrvDocumentPropertySheets, ReasonsAndContexts) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.addFiles = test::kStatusStandIns;
    Printer p(o);
    auto sheets = p.Entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    auto device = p.Entry<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
    ASSERT_NE(sheets, nullptr);
    ASSERT_NE(device, nullptr);
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = p.printer();
    h.pszPrinterName = p.name();
    const LPARAM header = reinterpret_cast<LPARAM>(&h);

    // Without the page factory the sheet does not start, and nothing is kept.
    PROPSHEETUI_INFO info = SheetInfo(PROPSHEETUI_REASON_INIT, header);
    EXPECT_EQ(sheets(&info, header), -1);
    EXPECT_EQ(info.UserData, 0u);
    DEVICEPROPERTYHEADER dh{};
    dh.cbSize = sizeof dh;
    dh.hPrinter = p.printer();
    dh.pszPrinterName = p.name();
    PROPSHEETUI_INFO dinfo = SheetInfo(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&dh));
    EXPECT_EQ(device(&dinfo, reinterpret_cast<LPARAM>(&dh)), -1);
    EXPECT_EQ(device(nullptr, 0), -1);

    // A context the library never made, or none, is refused for every reason.
    std::vector<uint8_t> forged(4096, 0);
    // 7 is not one of the reasons named beside it, so the refusal is also checked for a value
    // outside the expected set.
    for (int reason : {PROPSHEETUI_REASON_GET_INFO_HEADER, PROPSHEETUI_REASON_DESTROY,
                       PROPSHEETUI_REASON_SET_RESULT, 7}) {
        // Adds the reason to a failure message, as the same checks run once for each value in the
        // list.
        SCOPED_TRACE(reason);
        PROPSHEETUI_INFO r = SheetInfo(reason, header);
        // The pointer leads to 4096 readable zero bytes, so the entry has to turn the context down
        // by returning -1; a bad address is not what is tested.
        r.UserData = reinterpret_cast<ULONG_PTR>(forged.data());
        EXPECT_EQ(sheets(&r, 0), -1);
        r.UserData = 0;
        EXPECT_EQ(sheets(&r, 0), -1);
        PROPSHEETUI_INFO d = SheetInfo(reason, reinterpret_cast<LPARAM>(&dh));
        d.UserData = reinterpret_cast<ULONG_PTR>(forged.data());
        EXPECT_EQ(device(&d, 0), -1);
    }
    // INIT with no header in either place, lParamInit or the call's own parameter, leaves the
    // entry no printer to work on.
    PROPSHEETUI_INFO noHeader = SheetInfo(PROPSHEETUI_REASON_INIT, 0);
    EXPECT_EQ(sheets(&noHeader, 0), -1);
    EXPECT_EQ(device(&noHeader, 0), -1);
}

// The refused calls come first. Then a stale value is planted, so that the final read can succeed
// only if the upgrade itself rewrote it.
TEST(DrvUpgradePrinter, WritesTheUserModeDriver) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    auto upgrade = p.Entry<PFN_DrvUpgradePrinter>("DrvUpgradePrinter");
    ASSERT_NE(upgrade, nullptr);
    DRIVER_UPGRADE_INFO_1 info{p.name(), nullptr};
    SetLastError(0);
    // The info block is valid, so the level, 2 instead of 1, is the sole cause of the refusal.
    EXPECT_FALSE(upgrade(2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(upgrade(1, nullptr));
    DWORD type = 0, needed = 0;
    std::u16string value = u"SPLUserModePrinterDriver";
    // Registration wrote the value; an older one stands in its place.
    HANDLE admin = nullptr;
    // Setting printer data needs administer access, hence a second handle opened with full rights.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(p.name(), &admin, &all));
    // The planted value differs from the right one in type as well as content, so both must be
    // replaced.
    DWORD old = 1;
    ASSERT_EQ(SetPrinterDataW(admin, value.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&old), 4),
              0u);
    ClosePrinter(admin);
    EXPECT_TRUE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));
    WCHAR data[32] = {};
    EXPECT_EQ(GetPrinterDataW(p.printer(), value.data(), &type, reinterpret_cast<LPBYTE>(data),
                              sizeof data, &needed),
              0u);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // The size is in bytes and counts the terminator: 12 characters plus one, times 2, is 26.
    EXPECT_EQ(needed, 26u);
    EXPECT_EQ(std::u16string(data), u"R4KTUCNT.DLL");
}

TEST(DrvPrinterEvent, InitializeAndCacheRefresh) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    auto event = p.Entry<PFN_DrvPrinterEvent>("DrvPrinterEvent");
    ASSERT_NE(event, nullptr);
    std::u16string value = u"SPLUserModePrinterDriver";
    DWORD type = 0, needed = 0;

    // Registration initialised the printer once; each INITIALIZE publishes it again.
    EXPECT_EQ(winplat::spooler::DirectoryUpdates("Office Printer"), 1u);
    EXPECT_TRUE(event(p.name(), PRINTER_EVENT_INITIALIZE, 0, 0));
    // A null buffer of size 0 makes this a size query: ERROR_MORE_DATA means the value exists, and
    // needed receives its length.
    EXPECT_EQ(GetPrinterDataW(p.printer(), value.data(), &type, nullptr, 0, &needed),
              DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 26u);
    EXPECT_EQ(winplat::spooler::DirectoryUpdates("Office Printer"), 2u);

    // Without spoolss: FALSE and nothing else.
    winplat::spooler::ResetIdentityCalls();
    winplat::test::HideModule("spoolss.dll");
    EXPECT_FALSE(event(p.name(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    EXPECT_TRUE(winplat::spooler::IdentityCalls().empty());
    // The module has to be visible again before the same event is sent a second time.
    winplat::test::ResetFaults();
    // With it: revert, then impersonate with the token the revert gave.
    EXPECT_TRUE(event(p.name(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    const auto calls = winplat::spooler::IdentityCalls();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    // The token is the text after the last space of the first record. Finding it in the second
    // record shows that the same token was handed back.
    const std::string token = calls[0].substr(calls[0].rfind(' ') + 1);
    EXPECT_EQ(calls[0].rfind("RevertToPrinterSelf", 0), 0u);
    EXPECT_EQ(calls[1], "ImpersonatePrinterClient " + token);
    // Any other event, and a printer that is not there: TRUE.
    EXPECT_TRUE(event(p.name(), PRINTER_EVENT_ATTRIBUTES_CHANGED, 0, 0));
    std::u16string nobody = u"Nobody";
    EXPECT_TRUE(event(nobody.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
}

}  // namespace
}  // namespace pclui
