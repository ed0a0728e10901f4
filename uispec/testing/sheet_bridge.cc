/*
 * Hosts the property sheets of a printer's UI library through the common property sheet callbacks,
 * one entry for documents and one for devices. INIT builds a context, fills a parameter block from
 * the host's header and calls the library's MFCPropPage with it. Later messages find that context
 * through UserData, until DESTROY or a failed INIT deletes it. The pages work on a DEVMODE inside
 * the context, which is copied to the caller on OK and to a global that outlives the sheet.
 * Libraries of failed INITs stay loaded until FreeDeferredLibraries is called.
 */
#include "sheet_bridge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"

namespace uispec::testing {

namespace {

constexpr DWORD kWorkingSize = sizeof(DriverDevmode);
constexpr DWORD kIconId = 64062;

typedef BOOL (*PFN_MFCPropPage)(PropPageParams*);

// State of one sheet. Either doc or dev is set, according to document; both point into the host's
// header and are not freed here. The parameter block points at port and working, so the context
// must stay at one address.
struct BridgeContext {
    bool document = false;
    DOCUMENTPROPERTYHEADER* doc = nullptr;
    DEVICEPROPERTYHEADER* dev = nullptr;
    HANDLE printer = nullptr;
    std::u16string port;
    bool hasPort = false;
    HMODULE uiLibrary = nullptr;
    DriverDevmode working{};
};

// Contexts not yet released. UserData is looked up here before it is dereferenced, so a null or
// stale value gives -1.
std::set<BridgeContext*> g_live;
std::function<void(const PropPageParams&)> g_beforePages;
std::vector<uint8_t> g_lastWorking;
// One entry for each load still to be balanced by a FreeLibrary; the same module may appear more
// than once.
std::vector<HMODULE> g_deferred;

void Keep(const BridgeContext* c) {
    const auto* b = reinterpret_cast<const uint8_t*>(&c->working);
    g_lastWorking.assign(b, b + sizeof c->working);
}

// Takes the snapshot before deleting, since the working DEVMODE goes with the context.
void Release(BridgeContext* c, bool pagesMayRemain) {
    g_live.erase(c);
    Keep(c);
    if (c->uiLibrary) {
        // The pages of a failed INIT are released by the host after this
        // call returns: their code must still be there.
        if (pagesMayRemain)
            g_deferred.push_back(c->uiLibrary);
        else
            FreeLibrary(c->uiLibrary);
    }
    delete c;
}

// The first call only asks for the size. On any failure hasPort stays false and the parameter
// block gets a null port name, not an empty one.
void ReadPort(BridgeContext* c) {
    DWORD needed = 0;
    GetPrinterW(c->printer, 2, nullptr, 0, &needed);
    if (!needed) return;
    std::vector<uint8_t> info(needed);
    if (!GetPrinterW(c->printer, 2, info.data(), needed, &needed)) return;
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    if (!p2->pPortName) return;
    c->port = p2->pPortName;
    c->hasPort = true;
}

// The data file image is needed only to find the module, so it is freed here whether or not the
// load succeeded.
HMODULE LoadUiLibrary(HANDLE printer) {
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    if (!image) return nullptr;
    HMODULE m = pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary);
    GlobalFree(image);
    return m;
}

LONG Init(PROPSHEETUI_INFO* info, LPARAM header, bool document) {
    auto c = std::make_unique<BridgeContext>();
    c->document = document;
    PropPageParams p{};
    p.size = sizeof p;
    p.callerModule = nullptr;
    if (document) {
        c->doc = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(header);
        c->printer = c->doc->hPrinter;
        p.inputDevmode = c->doc->pdmIn;
        p.printerName = c->doc->pszPrinterName;
        p.modeFlags = c->doc->fMode;
        p.sheetKind = kPrintingPreferencesSheet;
    } else {
        c->dev = reinterpret_cast<DEVICEPROPERTYHEADER*>(header);
        c->printer = c->dev->hPrinter;
        p.printerName = c->dev->pszPrinterName;
        p.modeFlags = c->dev->Flags;
        p.sheetKind = kPrinterPropertiesSheet;
    }
    ReadPort(c.get());
    p.outputDevmode = &c->working.dm;
    p.portName = c->hasPort ? c->port.c_str() : nullptr;
    p.comPropSheet = info->pfnComPropSheet;
    p.comPropSheetHandle = info->hComPropSheet;
    p.header = reinterpret_cast<void*>(header);
    p.extraWord1 = 4;
    p.extraWord2 = 1;
    // The context is registered before the hook and the library run; a failure below undoes both
    // UserData and the registration.
    info->UserData = reinterpret_cast<ULONG_PTR>(c.get());
    info->Result = 0;
    BridgeContext* raw = c.release();
    g_live.insert(raw);
    // Runs before the library is even loaded, so pages the hook adds precede the library's own.
    if (g_beforePages) g_beforePages(p);
    raw->uiLibrary = LoadUiLibrary(raw->printer);
    auto factory =
        raw->uiLibrary
            ? reinterpret_cast<PFN_MFCPropPage>(GetProcAddress(raw->uiLibrary, "MFCPropPage"))
            : nullptr;
    if (factory && factory(&p)) return 1;
    info->UserData = 0;
    Release(raw, true);
    return -1;
}

LONG Sheets(PROPSHEETUI_INFO* info, LPARAM lParam, bool document) {
    if (!info) return -1;
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        if (!info->lParamInit) return -1;
        return Init(info, info->lParamInit, document);
    }
    auto* c = reinterpret_cast<BridgeContext*>(info->UserData);
    if (!g_live.count(c)) return -1;
    switch (info->Reason) {
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
            auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
            if (!h) return -1;
            h->Flags = PSUIHDRF_PROPTITLE | PSUIHDRF_NOAPPLYNOW;
            h->pTitle =
                const_cast<LPWSTR>(c->document ? c->doc->pszPrinterName : c->dev->pszPrinterName);
            h->hInst = nullptr;
            h->IconID = kIconId;
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY:
            info->UserData = 0;
            Release(c, false);
            return 1;
        case PROPSHEETUI_REASON_SET_RESULT: {
            auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
            if (!r) return -1;
            Keep(c);
            // Cancel, or a mode without DM_UPDATE and DM_COPY, leaves pdmOut untouched. The
            // smaller size wins: a cbOut of 100 gets just the first 100 bytes.
            if (c->document && r->Result == CPSUI_OK && (c->doc->fMode & (DM_UPDATE | DM_COPY)) &&
                c->doc->pdmOut)
                std::memcpy(c->doc->pdmOut, &c->working, std::min(c->doc->cbOut, kWorkingSize));
            info->Result = static_cast<ULONG_PTR>(r->Result);
            return 1;
        }
    }
    return -1;
}

}  // namespace

// A null info is the size probe: cbOut is set in any case, but a call with both a mode and an
// output buffer still returns -1.
LONG CALLBACK BridgeDocumentSheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    if (!info) {
        auto* h = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
        if (!h) return -1;
        h->cbOut = kWorkingSize;
        // Only the size probe comes here without a sheet.
        return h->fMode == 0 || !h->pdmOut ? static_cast<LONG>(kWorkingSize) : -1;
    }
    return Sheets(info, lParam, true);
}

LONG CALLBACK BridgeDeviceSheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    return Sheets(info, lParam, false);
}

void SetBeforePages(std::function<void(const PropPageParams&)> hook) {
    g_beforePages = std::move(hook);
}

// The reference is to the global itself, so its contents change with the next result, destroy or
// failed INIT; copy it to compare sheets. Empty before the first of these.
const std::vector<uint8_t>& LastWorkingDevmode() {
    return g_lastWorking;
}

// Call only once the host has released the pages of failed sheets, as their code may be unloaded
// here.
void FreeDeferredLibraries() {
    for (HMODULE m : g_deferred) FreeLibrary(m);
    g_deferred.clear();
}

}  // namespace uispec::testing
