// The property-sheet entries, the driver upgrade and printer events. A sheet
// holds its context from INIT to DESTROY; everything else lives for one call.
#include <algorithm>
#include <cstring>

#include "mdlspec/page_processing.h"
#include "pclscript/common/driverfiles.h"
#include "pclui/context.h"
#include "uispec/shared/prop_page_params.h"

using namespace pclui;

namespace {

typedef BOOL (*MfcPropPageFn)(PropPageParams*);
typedef BOOL (*UiPrinterEventFn)(LPWSTR, INT, DWORD, LPARAM);
typedef HANDLE (*RevertFn)();
typedef BOOL (*ImpersonateFn)(HANDLE);

constexpr WORD kHeaderFlags = PSUIHDRF_PROPTITLE | PSUIHDRF_NOAPPLYNOW;

// The user-mode driver library the spooler records for the printer. Written
// with its terminating zero: Windows' readers of a REG_SZ expect one.
constexpr WCHAR kUserModeDriverValue[] = u"SPLUserModePrinterDriver";
constexpr WCHAR kUserModeDriverFile[] = u"R4KTUCNT.DLL";

void WriteUserModeDriver(HANDLE printer) {
    SetPrinterDataW(printer, const_cast<LPWSTR>(kUserModeDriverValue), REG_SZ,
                    reinterpret_cast<LPBYTE>(const_cast<WCHAR*>(kUserModeDriverFile)),
                    sizeof kUserModeDriverFile);
}

WCHAR* PortNameOnHeap(PrinterInterfaceContext* c) {
    PRINTER_INFO_2W* info = GetPrinterInfo2(c->printer);
    if (!info) return nullptr;
    WCHAR* copy = nullptr;
    if (info->pPortName && info->pPortName[0]) {
        size_t n = 0;
        while (info->pPortName[n]) ++n;
        copy = static_cast<WCHAR*>(HeapAlloc(c->heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR)));
        if (copy) std::memcpy(copy, info->pPortName, n * sizeof(WCHAR));
    }
    GlobalFree(info);
    return copy;
}

// Starts the pages of a sheet through the UI library's page factory; false
// when the factory is missing or refuses.
bool StartPages(PrinterInterfaceContext* c, PROPSHEETUI_INFO* info, void* header, DEVMODEW* input,
                LPWSTR printerName, DWORD modeFlags, PropSheetKind kind) {
    auto start = reinterpret_cast<MfcPropPageFn>(
        c->uiLibrary ? GetProcAddress(c->uiLibrary, "MFCPropPage") : nullptr);
    if (!start) return false;
    PropPageParams params;
    std::memset(&params, 0, sizeof params);
    params.size = sizeof params;
    params.ownerWindow = nullptr;
    params.callerModule = g_module;
    params.inputDevmode = input;
    params.outputDevmode = &c->devmode.dm;
    params.printerName = printerName;
    params.portName = PortNameOnHeap(c);
    params.comPropSheet = info->pfnComPropSheet;
    params.comPropSheetHandle = info->hComPropSheet;
    params.header = header;
    params.modeFlags = modeFlags;
    params.sheetKind = kind;
    params.extraWord1 = 4;
    params.extraWord2 = 1;
    return start(&params) != FALSE;
}

LONG InfoHeader(LPARAM lParam, LPWSTR printerName) {
    auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
    if (!h) return -1;
    h->Flags = kHeaderFlags;
    h->pTitle = printerName;
    h->hInst = g_module;
    h->IconID = kSheetIconId;
    return 1;
}

PrinterInterfaceContext* SheetContext(PROPSHEETUI_INFO* info) {
    auto* c = reinterpret_cast<PrinterInterfaceContext*>(info->UserData);
    return IsValidContext(c) ? c : nullptr;
}

// The sheet's result for the caller: the working DEVMODE settled and copied
// to pdmOut as far as cbOut allows. The caller's pdmIn is an input and is
// not written: its dmDriverExtra counts as raised to the working one's.
void ApplySheetResult(PrinterInterfaceContext* c, const DOCUMENTPROPERTYHEADER* h) {
    DriverDevmode& w = c->devmode;
    w.priv.reserved5 = w.priv.reserved4;
    UpdatePageProcessingRule(&w.dm, &w.priv);
    if (!h->pdmOut) return;
    const DEVMODEW* in = h->pdmIn;
    const WORD inExtra = in ? std::max(in->dmDriverExtra, w.dm.dmDriverExtra) : 0;
    if (ReturnedDevmodeBytes(&w.dm, in, inExtra) > h->cbOut) return;
    if (in && ReturnDevmodeSized(&w.dm, in->dmSize, in->dmSpecVersion, inExtra, in->dmDriverVersion,
                                 h->pdmOut))
        return;
    // A caller's DEVMODE whose sizes name no layout gets the driver's own,
    // never a header that promises what was not written.
    if (DWORD(w.dm.dmSize) + w.dm.dmDriverExtra <= h->cbOut)
        ReturnDevmodeToCaller(&w.dm, nullptr, h->pdmOut);
}

LONG DocumentWithoutSheet(DOCUMENTPROPERTYHEADER* h) {
    if (!h) return -1;
    // cbOut is the size of the caller's buffer; it is read before it is
    // replaced by the size this library needs.
    const DWORD callerBytes = h->cbOut;
    h->cbOut = kWorkingDevmodeSize;
    if (h->fMode == 0 || !h->pdmOut) return kWorkingDevmodeSize;
    PrinterInterfaceContext* c = CreatePrinterInterfaceContext(h->hPrinter, h->pdmIn, nullptr, h);
    if (!c) return -1;
    LONG result = 1;
    if (h->fMode & (DM_UPDATE | DM_COPY)) {
        const WORD inExtra = h->pdmIn ? h->pdmIn->dmDriverExtra : 0;
        if (ReturnedDevmodeBytes(&c->devmode.dm, h->pdmIn, inExtra) > callerBytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            result = -1;
        } else {
            ReturnDevmodeToCaller(&c->devmode.dm, h->pdmIn, h->pdmOut);
        }
    }
    ReleasePrinterInterfaceContext(c);
    return result;
}

// What one sheet call needs of its caller's header. The printer's own sheet
// has no document header: it has no DEVMODE to start from or to return.
struct SheetRequest {
    void* header;
    HANDLE printer;
    DEVMODEW* input;
    LPWSTR printerName;
    DWORD modeFlags;
    PropSheetKind kind;
    DOCUMENTPROPERTYHEADER* document;
};

// The reasons both sheets answer alike: INIT makes the context and starts the
// pages, DESTROY releases it; only SET_RESULT returns a DEVMODE, and only for
// a document sheet whose caller asked for one.
LONG SheetCallback(PROPSHEETUI_INFO* info, LPARAM lParam, const SheetRequest& s) {
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        PrinterInterfaceContext* c =
            CreatePrinterInterfaceContext(s.printer, s.input, info, s.document);
        if (!c) return -1;
        info->UserData = reinterpret_cast<ULONG_PTR>(c);
        info->Result = 0;
        if (StartPages(c, info, s.header, s.input, s.printerName, s.modeFlags, s.kind)) return 1;
        ReleasePrinterInterfaceContext(c);
        info->UserData = 0;
        return -1;
    }
    PrinterInterfaceContext* c = SheetContext(info);
    if (!c) return -1;
    switch (info->Reason) {
        case PROPSHEETUI_REASON_GET_INFO_HEADER:
            return InfoHeader(lParam, s.printerName);
        case PROPSHEETUI_REASON_DESTROY:
            ReleasePrinterInterfaceContext(c);
            info->UserData = 0;
            return 1;
        case PROPSHEETUI_REASON_SET_RESULT: {
            auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
            if (!r) return -1;
            if (s.document && r->Result == CPSUI_OK && (s.document->fMode & (DM_UPDATE | DM_COPY)))
                ApplySheetResult(c, s.document);
            info->Result = r->Result;
            return 1;
        }
        default:
            return -1;
    }
}

}  // namespace

DRV_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    if (!info) return DocumentWithoutSheet(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
    auto* h = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (!h) return -1;
    if (info->Reason == PROPSHEETUI_REASON_INIT &&
        !CheckDriverFiles(h->hPrinter, kCheckDocumentSheet))
        return -1;
    const SheetRequest request{
        h, h->hPrinter, h->pdmIn, h->pszPrinterName, h->fMode, kPrintingPreferencesSheet, h};
    return SheetCallback(info, lParam, request);
}

DRV_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    if (!info) return -1;
    auto* h = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
    if (!h) return -1;
    const SheetRequest request{
        h, h->hPrinter, nullptr, h->pszPrinterName, h->Flags, kPrinterPropertiesSheet, nullptr};
    return SheetCallback(info, lParam, request);
}

DRV_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
    auto* upgrade = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(info);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (level != 1 || !upgrade || !OpenPrinterW(upgrade->pPrinterName, &printer, &all)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WriteUserModeDriver(printer);
    ClosePrinter(printer);
    return TRUE;
}

DRV_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (event == PRINTER_EVENT_INITIALIZE) {
        if (OpenPrinterW(printerName, &printer, &all)) {
            PRINTER_INFO_7W publish{};
            publish.pszObjectGUID = nullptr;
            publish.dwAction = DSPRINT_UPDATE;
            SetPrinterW(printer, 7, reinterpret_cast<LPBYTE>(&publish), 0);
            WriteUserModeDriver(printer);
            ClosePrinter(printer);
        }
    }
    const bool refresh = event == PRINTER_EVENT_CACHE_REFRESH;
    if (refresh) {
        HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
        auto revert = reinterpret_cast<RevertFn>(
            spoolss ? GetProcAddress(spoolss, "RevertToPrinterSelf") : nullptr);
        auto impersonate = reinterpret_cast<ImpersonateFn>(
            spoolss ? GetProcAddress(spoolss, "ImpersonatePrinterClient") : nullptr);
        if (!revert || !impersonate) {
            if (spoolss) FreeLibrary(spoolss);
            return FALSE;
        }
        HANDLE token = revert();
        if (OpenPrinterW(printerName, &printer, nullptr)) {
            WriteUserModeDriver(printer);
            ClosePrinter(printer);
        }
        impersonate(token);
        FreeLibrary(spoolss);
    }
    if (!OpenPrinterW(printerName, &printer, refresh ? nullptr : &all)) return TRUE;
    if (HMODULE ui = LoadUiLibraryForPrinter(printer)) {
        if (auto forward =
                reinterpret_cast<UiPrinterEventFn>(GetProcAddress(ui, "uiDrvPrinterEvent")))
            forward(printerName, event, flags, lParam);
        FreeLibrary(ui);
    }
    ClosePrinter(printer);
    return TRUE;
}
