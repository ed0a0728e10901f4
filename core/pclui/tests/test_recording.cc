// The entries that hand over to the UI library, with a recording UI library
// in the driver folder: the sheet parameters, the header, the result, the
// job check's DEVMODE and the events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pclui/context.h"
#include "pclui/tests/pclui_test_util.h"
#include "pclui/tests/recording_ui.h"
#include "winplat/ui_testing.h"

namespace pclui {
namespace {

using test::Printer;
using test::PrinterOptions;

PrinterOptions Recording() {
    PrinterOptions o;
    o.addFiles = test::kStatusStandIns;
    o.copyIn = {{"R4KTUI36.so", PCLUI_RECORDING_UI}};
    return o;
}

// Given as the host's callback so that its address can be recognised in the parameters the UI
// library receives.
LONG_PTR CALLBACK NoHost(HANDLE, UINT, LPARAM, LPARAM) {
    return 0;
}

// Walks one sheet through its reasons in the order a host sends them: INIT, GET_INFO_HEADER,
// SET_RESULT, DESTROY. The same info block goes to each call, since its UserData ties them
// together.
TEST(RecordingUi, DocumentSheetParametersHeaderResultAndDestroy) {
    SKIP_WITHOUT_SAMPLES();
    Printer p(Recording());
    auto sheets = p.Entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    ASSERT_NE(sheets, nullptr);
    // This handle keeps the library loaded for the whole test. The recorded state lives inside the
    // library, so rec is good only until the FreeLibrary at the end.
    HMODULE ui = LoadUiLibraryForPrinter(p.printer());
    ASSERT_NE(ui, nullptr);
    auto state = reinterpret_cast<RecordedUi* (*)()>(GetProcAddress(ui, "RecordingUiState"));
    ASSERT_NE(state, nullptr);
    RecordedUi* rec = state();

    std::vector<uint8_t> input(1280, 0);
    auto* in = reinterpret_cast<DEVMODEW*>(input.data());
    MakeDefaultDevmode(p.printer(), nullptr, in, u"Office Printer");
    in->dmDriverExtra = 100;  // an older private part: the result must not raise it here
    // Copied after the private size is set to 100, so a raise written back into the caller's
    // buffer would show up as a difference.
    const std::vector<uint8_t> inputBefore = input;
    // The fill differs from the zeros the input started with, so output bytes that were never
    // written can be told apart.
    std::vector<uint8_t> out(1280, 0xAB);
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = p.printer();
    h.pszPrinterName = p.name();
    h.pdmIn = in;
    h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    h.cbOut = 1280;
    h.fMode = DM_IN_PROMPT | DM_OUT_BUFFER | DM_IN_BUFFER;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_INIT;
    // An invented value that only has to arrive unchanged in the parameters; no real host stands
    // behind it.
    info.hComPropSheet = reinterpret_cast<HANDLE>(0x1234);
    info.pfnComPropSheet = NoHost;
    info.lParamInit = reinterpret_cast<LPARAM>(&h);
    winplat::test::ui::Script script;
    ASSERT_EQ(sheets(&info, info.lParamInit), 1);
    // UserData now holds the entry's context. Later reasons find their sheet through it, so it
    // must survive between calls.
    ASSERT_NE(info.UserData, 0u);
    EXPECT_EQ(rec->pageCalls, 1);
    const PropPageParams& pp = rec->params;
    // Compared with a literal, so a parameter block of another size fails here even when both
    // sides were built from the same header.
    EXPECT_EQ(pp.size, 112u);
    EXPECT_EQ(pp.ownerWindow, nullptr);
    EXPECT_EQ(pp.callerModule, p.library());
    // The UI library gets the caller's input pointer itself, not a copy, which is why the input is
    // compared with its snapshot after the result is set.
    EXPECT_EQ(pp.inputDevmode, in);
    // The output is a buffer other than null whose contents matter only later: SET_RESULT must
    // leave the same 1280 bytes in the caller's pdmOut.
    EXPECT_NE(pp.outputDevmode, nullptr);
    EXPECT_EQ(pp.printerName, p.name());
    ASSERT_NE(pp.portName, nullptr);
    EXPECT_EQ(std::u16string(pp.portName), u"LPT1:");
    EXPECT_EQ(pp.comPropSheet, &NoHost);
    EXPECT_EQ(pp.comPropSheetHandle, info.hComPropSheet);
    EXPECT_EQ(pp.header, &h);
    EXPECT_EQ(pp.modeFlags, h.fMode);
    EXPECT_EQ(pp.sheetKind, kPrintingPreferencesSheet);
    EXPECT_EQ(pp.extraWord1, 4);
    EXPECT_EQ(pp.extraWord2, 1);
    EXPECT_EQ(pp.reserved1, nullptr);

    PROPSHEETUI_INFO_HEADER hdr{};
    hdr.cbSize = sizeof hdr;
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(sheets(&info, reinterpret_cast<LPARAM>(&hdr)), 1);
    EXPECT_EQ(hdr.Flags, 6);
    EXPECT_EQ(hdr.pTitle, p.name());
    EXPECT_EQ(hdr.hInst, p.library());
    EXPECT_EQ(hdr.IconID, 64062u);
    // An icon id means something only together with the module that holds it, so the icon is
    // loaded through the header's own hInst to show that the pair works.
    EXPECT_NE(LoadIconW(hdr.hInst, MAKEINTRESOURCEW(64062)), nullptr);

    SETRESULT_INFO sr{};
    sr.cbSize = sizeof sr;
    sr.Result = CPSUI_OK;
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    // Setting an OK result does two things: it stores the result in the info block and hands the
    // sheet's DEVMODE to the caller's output buffer.
    EXPECT_EQ(sheets(&info, reinterpret_cast<LPARAM>(&sr)), 1);
    EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));
    EXPECT_EQ(input, inputBefore);  // the caller's input is not written
    auto* o = reinterpret_cast<DEVMODEW*>(out.data());
    EXPECT_EQ(o->dmSize, 220);
    EXPECT_EQ(o->dmDriverExtra, 1060);  // as if the input's had been raised
    // Reads through the pointer recorded at INIT, so it has to come before DESTROY releases the
    // context.
    EXPECT_EQ(std::memcmp(out.data(), pp.outputDevmode, 1280), 0);

    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(sheets(&info, 1), 1);
    // The context is gone: any later reason is refused.
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(sheets(&info, reinterpret_cast<LPARAM>(&hdr)), -1);

    // The factory refusing: the context is released, -1.
    rec->pageAnswer = FALSE;
    info.Reason = PROPSHEETUI_REASON_INIT;
    // Starts from zero like a fresh sheet. It must still be zero after the refused INIT, so that
    // no later reason takes a released context for a live one.
    info.UserData = 0;
    EXPECT_EQ(sheets(&info, info.lParamInit), -1);
    EXPECT_EQ(info.UserData, 0u);
    // The switch belongs to the loaded library, not to this test, so it is put back before the
    // library is let go.
    rec->pageAnswer = TRUE;
    EXPECT_TRUE(script.History().empty());
    FreeLibrary(ui);
}

// Both sheets opened through the platform's property-sheet host, as the
// spooler opens them: the title the header asks for, the parameters, OK
// returning the sheet's DEVMODE; a driver folder that fails the file check
// opens no document sheet, and the device sheet checks none.
TEST(RecordingUi, SheetsThroughTheHost) {
    SKIP_WITHOUT_SAMPLES();
    // Each pass builds its own printer and driver folder, so the files left out in the second
    // cannot affect the first.
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "status libraries missing" : "complete driver folder");
        PrinterOptions o = Recording();
        if (missing) {
            o.addFiles = {};
            o.leaveOut.insert(test::kStatusStandIns.begin(), test::kStatusStandIns.end());
        }
        Printer p(o);
        HMODULE ui = LoadUiLibraryForPrinter(p.printer());
        ASSERT_NE(ui, nullptr);
        RecordedUi* rec =
            reinterpret_cast<RecordedUi* (*)()>(GetProcAddress(ui, "RecordingUiState"))();
        // Has the recording library add a page of its own, so that OK has something to apply;
        // applied is expected to be 1 afterwards.
        rec->addPage = true;
        winplat::test::ui::Script script;
        // The answer is prepared in both passes but used only when files are missing, as the
        // history count of 1 or 0 shows.
        script.OnMessageBox(u"Cannot find the necessary files", IDOK);
        {
            using winplat::test::ui::PrinterSheet;
            using winplat::test::ui::SheetKind;
            // The device sheet comes first in both passes and must open in both. Its Cancel ends
            // it before the document sheet overwrites the recorded parameters.
            PrinterSheet device(u"Office Printer", SheetKind::kPrinterProperties);
            ASSERT_TRUE(device.Opened()) << device.Error();
            EXPECT_EQ(device.Title(), u"Office Printer Properties");
            EXPECT_EQ(rec->params.sheetKind, kPrinterPropertiesSheet);
            EXPECT_TRUE(device.Cancel());

            winplat::test::ui::SheetOptions opt;
            opt.devmodeIn.assign(1280, 0);
            MakeDefaultDevmode(p.printer(), nullptr,
                               reinterpret_cast<DEVMODEW*>(opt.devmodeIn.data()), p.name());
            PrinterSheet doc(u"Office Printer", SheetKind::kPrintingPreferences, opt);
            EXPECT_EQ(doc.Opened(), !missing);
            EXPECT_EQ(script.History().size(), missing ? 1u : 0u);
            if (missing) {
                // The continue skips the release at the end of the loop body, so this path has to
                // free the library itself.
                FreeLibrary(ui);
                continue;
            }
            EXPECT_EQ(doc.Title(), u"Office Printer Printing Preferences");
            const PropPageParams& pp = rec->params;
            EXPECT_EQ(pp.size, 112u);
            EXPECT_EQ(pp.sheetKind, kPrintingPreferencesSheet);
            EXPECT_EQ(pp.extraWord1, 4);
            EXPECT_EQ(pp.extraWord2, 1);
            // The host passes the prompt, input and output flags together, the same set that the
            // direct test above builds by hand.
            EXPECT_EQ(pp.modeFlags, DWORD(DM_IN_PROMPT | DM_OUT_BUFFER | DM_IN_BUFFER));
            ASSERT_TRUE(doc.Ok());
            EXPECT_TRUE(doc.Closed());
            EXPECT_EQ(rec->applied, 1);
            EXPECT_EQ(doc.Result(), ULONG_PTR(CPSUI_OK));
            ASSERT_EQ(doc.OutputDevmode().size(), 1280u);
            const auto* out = reinterpret_cast<const DEVMODEW*>(doc.OutputDevmode().data());
            EXPECT_EQ(out->dmCopies, 3);
            EXPECT_EQ(out->dmDriverExtra, 1060);
        }
        rec->addPage = false;
        FreeLibrary(ui);
    }
}

TEST(RecordingUi, DeviceSheetAndMissingFiles) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o = Recording();
    // No status libraries: the document sheet fails its check.
    o.addFiles = {};
    o.leaveOut.insert(test::kStatusStandIns.begin(), test::kStatusStandIns.end());
    Printer p(o);
    auto sheets = p.Entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    auto device = p.Entry<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
    HMODULE ui = LoadUiLibraryForPrinter(p.printer());
    ASSERT_NE(ui, nullptr);
    RecordedUi* rec = reinterpret_cast<RecordedUi* (*)()>(GetProcAddress(ui, "RecordingUiState"))();
    DEVICEPROPERTYHEADER dh{};
    dh.cbSize = sizeof dh;
    // A flag chosen so that it can be followed: the device header's Flags must reach the UI
    // library as modeFlags.
    dh.Flags = DPS_NOPERMISSION;
    dh.hPrinter = p.printer();
    dh.pszPrinterName = p.name();
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.lParamInit = reinterpret_cast<LPARAM>(&dh);
    winplat::test::ui::Script script;
    script.OnMessageBox(u"Cannot find the necessary files", IDOK);
    EXPECT_EQ(device(&info, info.lParamInit), 1);  // the device sheet checks no files
    EXPECT_EQ(rec->params.sheetKind, kPrinterPropertiesSheet);
    // A device header carries no DEVMODE, so the UI library must be given null here and cannot
    // count on an input as it can for a document sheet.
    EXPECT_EQ(rec->params.inputDevmode, nullptr);
    EXPECT_EQ(rec->params.modeFlags, DWORD(DPS_NOPERMISSION));
    EXPECT_EQ(rec->params.header, &dh);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(device(&info, 0), 1);

    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = p.printer();
    h.pszPrinterName = p.name();
    PROPSHEETUI_INFO doc{};
    doc.Reason = PROPSHEETUI_REASON_INIT;
    doc.lParamInit = reinterpret_cast<LPARAM>(&h);
    // The count is taken after the device sheet's own call. If it has not moved, the file check
    // stopped the document sheet before the page factory was reached.
    const int callsBefore = rec->pageCalls;
    EXPECT_EQ(sheets(&doc, doc.lParamInit), -1);
    EXPECT_EQ(rec->pageCalls, callsBefore);
    // Both sheets ran under this script, yet there is one box: the document sheet's refusal.
    ASSERT_EQ(script.History().size(), 1u);
    FreeLibrary(ui);
}

TEST(RecordingUi, JobCheckAndEventsReachTheUiLibrary) {
    SKIP_WITHOUT_SAMPLES();
    Printer p(Recording());
    HMODULE ui = LoadUiLibraryForPrinter(p.printer());
    ASSERT_NE(ui, nullptr);
    RecordedUi* rec = reinterpret_cast<RecordedUi* (*)()>(GetProcAddress(ui, "RecordingUiState"))();
    auto query = p.Entry<PFN_DevQueryPrintEx>("DevQueryPrintEx");
    auto docEvent = p.Entry<PFN_DrvDocumentEvent>("DrvDocumentEvent");
    auto printerEvent = p.Entry<PFN_DrvPrinterEvent>("DrvPrinterEvent");

    // The job's DEVMODE, with a source the revision replaces: the UI library
    // sees the revised one, the caller keeps its own pointer.
    std::vector<uint8_t> job(1280, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(job.data());
    MakeDefaultDevmode(p.printer(), nullptr, d, u"Office Printer");
    // Makes the job's DEVMODE differ from the plain defaults before it goes to the check.
    d->dmScale = 150;
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    info.hPrinter = p.printer();
    info.pDevMode = d;
    EXPECT_TRUE(query(&info));
    // The check may show the UI library a DEVMODE of its own, but the caller's block must point at
    // the caller's buffer again on return.
    EXPECT_EQ(info.pDevMode, d);
    EXPECT_EQ(rec->queryCalls, 1);
    // The recorded DEVMODE must be the whole form, 220 + 1060 = 1280 bytes.
    ASSERT_EQ(rec->queryDevmode.size(), 1280u);

    winplat::test::ui::Script script;
    docEvent(p.printer(), nullptr, DOCUMENTEVENT_CREATEDCPRE, 0, nullptr, 0, nullptr);
    docEvent(p.printer(), nullptr, DOCUMENTEVENT_CREATEDCPOST, 0, nullptr, 0, nullptr);
    docEvent(p.printer(), nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr);
    docEvent(p.printer(), nullptr, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr);
    // Four events were sent and two are recorded. STARTDOC and ENDDOC are answered without the UI
    // library's hook, so only the two CREATEDC events arrive, in the order sent.
    EXPECT_EQ(rec->documentEvents,
              (std::vector<int>{DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_CREATEDCPOST}));
    // Each of these must succeed and be passed on once, in this order; the recorded list is
    // compared as a whole.
    for (int e : {PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_ADD_CONNECTION,
                  PRINTER_EVENT_CACHE_REFRESH, PRINTER_EVENT_CONFIGURATION_UPDATE})
        EXPECT_TRUE(printerEvent(p.name(), e, 0, 0));
    EXPECT_EQ(rec->printerEvents,
              (std::vector<int>{PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_ADD_CONNECTION,
                                PRINTER_EVENT_CACHE_REFRESH, PRINTER_EVENT_CONFIGURATION_UPDATE}));
    // Without spoolss the refresh stops before the UI library.
    winplat::test::HideModule("spoolss.dll");
    EXPECT_FALSE(printerEvent(p.name(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    // Still the four from the loop: the failed refresh returned FALSE and added nothing.
    EXPECT_EQ(rec->printerEvents.size(), 4u);
    // Hidden modules stay hidden until reset, so this has to run before other tests need spoolss.
    winplat::test::ResetFaults();
    FreeLibrary(ui);
}

}  // namespace
}  // namespace pclui
