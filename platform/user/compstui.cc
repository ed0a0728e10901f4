// The common property-sheet host: a printer's sheets opened through its
// configuration library, as the spooler opens them, and the Windows calls
// that show them (DocumentPropertiesW, PrinterProperties).
#include <mutex>
#include <set>
#include <utility>

#include "internal.h"
#include "internal/modules.h"
#include "sheet_internal.h"

namespace winplat::user {
namespace {

// Guards g_hosts alone. Each holder releases it before any library code runs, so an entry that
// calls back into ComPropSheet can lock it again without deadlock.
std::mutex g_mu;
// Hosts from their registration in Start until their destructor. Membership is tested by address,
// so a stale handle can be refused without reading through it.
std::set<SheetHost*> g_hosts;
// One pending request per thread. The next DocumentPropertiesW or PrinterProperties on that thread
// takes it and leaves null behind, so it affects a single call even when that call fails early.
thread_local ModelessCall* t_modeless = nullptr;

bool LiveHost(SheetHost* h) {
    std::lock_guard lock(g_mu);
    return g_hosts.count(h) != 0;
}

// The handle a page gets for SET_RESULT: its place among the host's pages.
HANDLE PageToken(size_t index) {
    // Counting from one keeps the first page's token from being null: index 0 gives 1, index 2
    // gives 3.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(index + 1));
}

// Asks twice, first for the size and then for the data. An empty vector means either step failed.
// Strings in the record point into this same buffer, so it must outlive any use of them.
std::vector<uint8_t> PrinterRecord(HANDLE printer, DWORD level, bool driver) {
    DWORD needed = 0;
    if (driver)
        GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
    else
        GetPrinterW(printer, level, nullptr, 0, &needed);
    if (!needed) return {};
    std::vector<uint8_t> buf(needed);
    BOOL ok = driver ? GetPrinterDriverW(printer, nullptr, level, buf.data(), needed, &needed)
                     : GetPrinterW(printer, level, buf.data(), needed, &needed);
    if (!ok) buf.clear();
    return buf;
}

std::u16string PrinterName(HANDLE printer) {
    std::vector<uint8_t> info = PrinterRecord(printer, 2, false);
    if (info.empty()) return u"";
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    return pi->pPrinterName ? pi->pPrinterName : u"";
}

}  // namespace

void SetModelessCall(ModelessCall* call) {
    t_modeless = call;
}

// The library reaches its host here through the hComPropSheet value set in Start. Zero means
// failure, with the reason in the last error; adding a page returns its token and setting a result
// returns 1.
LONG_PTR CALLBACK SheetHost::ComPropSheet(HANDLE hostHandle, UINT function, LPARAM lParam1,
                                          LPARAM lParam2) {
    auto* host = static_cast<SheetHost*>(hostHandle);
    if (!LiveHost(host)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (function) {
        case CPSFUNC_ADD_HPROPSHEETPAGE: {
            auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
            // The hook runs on the first add, before that page is stored, so the pages it adds
            // come ahead of the library's own.
            if (host->beforePages_ && !host->showing_) {
                // Taken first: the pages the hook adds come through here too.
                auto hook = std::move(host->beforePages_);
                host->beforePages_ = nullptr;
                hook(ComPropSheet, hostHandle, host->info_.lParamInit);
            }
            bool known = false;
            for (HPROPSHEETPAGE p : host->pages_) known = known || p == page;
            // The list is frozen once showing begins, since PropertySheetW is given a pointer into
            // pages_. Refusing duplicates keeps one token per page.
            if (host->showing_ || known || !IsLivePage(page)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            host->pages_.push_back(page);
            return reinterpret_cast<LONG_PTR>(PageToken(host->pages_.size() - 1));
        }
        case CPSFUNC_SET_RESULT: {
            auto token = reinterpret_cast<HANDLE>(lParam1);
            // The host's own handle is accepted as well as a page's token; with three pages the
            // valid tokens are 1 to 3.
            bool known = token == hostHandle;
            for (size_t i = 0; i < host->pages_.size(); ++i) known = known || token == PageToken(i);
            if (!known || host->destroyed_) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            SETRESULT_INFO sr{};
            sr.cbSize = sizeof sr;
            sr.hSetResult = token;
            sr.Result = lParam2;
            // lParam2 isn't stored here. Later code reads info_.Result, so an answer counts only
            // if the library's entry writes it there.
            host->info_.Reason = PROPSHEETUI_REASON_SET_RESULT;
            host->entry_(&host->info_, reinterpret_cast<LPARAM>(&sr));
            return 1;
        }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

// Leads the library through INIT, GET_INFO_HEADER and the sheet itself. A modal sheet also gets
// its DESTROY before this returns; a modeless one gets it from Close or the destructor.
bool SheetHost::Start(const HostRequest& r) {
    if (r.entry) {
        entry_ = r.entry;
    } else {
        FARPROC entry = nullptr;
        module_ = LoadConfigEntry(
            r.printer, r.document ? "DrvDocumentPropertySheets" : "DrvDevicePropertySheets",
            &entry);
        if (!module_) return false;
        entry_ = reinterpret_cast<PFNPROPSHEETUI>(entry);
    }
    // Kept in the host because the header points into this string, and info_.lParamInit goes on
    // pointing at the header while a modeless sheet runs.
    printerName_ = r.printerName;
    beforePages_ = r.beforePages;
    LPARAM header;
    if (r.document) {
        docHeader_.cbSize = sizeof docHeader_;
        docHeader_.hPrinter = r.printer;
        docHeader_.pszPrinterName = printerName_.data();
        docHeader_.pdmIn = r.in;
        docHeader_.pdmOut = r.out;
        docHeader_.cbOut = r.cbOut;
        docHeader_.fMode = r.mode;
        header = reinterpret_cast<LPARAM>(&docHeader_);
    } else {
        devHeader_.cbSize = sizeof devHeader_;
        devHeader_.Flags = static_cast<WORD>(r.mode);
        devHeader_.hPrinter = r.printer;
        devHeader_.pszPrinterName = printerName_.data();
        header = reinterpret_cast<LPARAM>(&devHeader_);
    }
    info_.cbSize = sizeof info_;
    info_.Version = PROPSHEETUI_INFO_VERSION;
    info_.Reason = PROPSHEETUI_REASON_INIT;
    info_.hComPropSheet = this;
    info_.pfnComPropSheet = ComPropSheet;
    info_.lParamInit = header;
    {
        // Must come before the INIT call: the library adds its pages during INIT, and ComPropSheet
        // turns away hosts that aren't registered.
        std::lock_guard lock(g_mu);
        g_hosts.insert(this);
    }
    destroyed_ = false;
    // Zero counts as refusal too. Marking the host destroyed again keeps its destructor from
    // sending DESTROY to a library that never started.
    if (entry_(&info_, header) <= 0) {
        // The library undid its own start; the pages it added go here.
        destroyed_ = true;
        for (HPROPSHEETPAGE p : pages_) DestroyPropertySheetPage(p);
        pages_.clear();
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }

    PROPSHEETUI_INFO_HEADER hdr{};
    hdr.cbSize = sizeof hdr;
    hdr.hWndParent = r.owner;
    info_.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    std::u16string title = printerName_;
    if (entry_(&info_, reinterpret_cast<LPARAM>(&hdr)) > 0) {
        if (hdr.pTitle) title = hdr.pTitle;
    } else {
        // A refused header may be partly filled, so its flags are dropped and the title stays the
        // printer's name.
        hdr.Flags = 0;
    }
    if (hdr.Flags & PSUIHDRF_PROPTITLE)
        title += r.document ? u" Printing Preferences" : u" Properties";

    showing_ = true;
    // INIT succeeded, so the library is still owed a DESTROY even though there is nothing to show.
    if (pages_.empty()) {
        Destroy(false);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof psh;
    psh.dwFlags =
        (hdr.Flags & PSUIHDRF_NOAPPLYNOW ? PSH_NOAPPLYNOW : 0u) | (r.modeless ? PSH_MODELESS : 0u);
    psh.hwndParent = r.owner;
    psh.hInstance = hdr.hInst;
    psh.pszCaption = title.c_str();
    psh.nPages = static_cast<UINT>(pages_.size());
    psh.phpage = pages_.data();
    // Modal, this blocks until the sheet closes and returns its result; modeless, it returns the
    // sheet's window at once. Negative means failure in both cases.
    INT_PTR shown = PropertySheetW(&psh);
    if (shown < 0) {
        // Saved because the library's DESTROY handling may overwrite the last error.
        DWORD err = GetLastError();
        Destroy(false);
        SetLastError(err);
        return false;
    }
    if (r.modeless) {
        sheet_ = reinterpret_cast<HWND>(shown);
    } else {
        sheetResult_ = shown;
        Destroy(info_.Result == CPSUI_OK);
    }
    return true;
}

// Sends DESTROY at most once. The flag is set before the call, so a SET_RESULT made from inside
// the library's DESTROY handling is refused instead of re-entering it.
void SheetHost::Destroy(bool ok) {
    if (destroyed_) return;
    destroyed_ = true;
    info_.Reason = PROPSHEETUI_REASON_DESTROY;
    entry_(&info_, ok);
}

// For modeless sheets: does nothing while the sheet is still running, so it can be called
// repeatedly. If no state can be read, the window is left alone and only the library's side is
// ended.
void SheetHost::Close() {
    if (!sheet_) return;
    SheetState st;
    if (GetSheetState(sheet_, &st)) {
        if (!st.finished) return;
        sheetResult_ = st.result;
        DestroyWindow(sheet_);
    }
    sheet_ = nullptr;
    Destroy(info_.Result == CPSUI_OK);
}

// The caller owns the returned host. On failure the error is carried past the delete, whose
// cleanup could change it.
SheetHost* SheetHost::Open(const HostRequest& request) {
    auto* host = new SheetHost;
    if (!host->Start(request)) {
        DWORD err = GetLastError();
        delete host;
        SetLastError(err);
        return nullptr;
    }
    return host;
}

// Ends a modeless sheet even if unfinished. The order matters: window first, then DESTROY, and the
// module last, because entry_ may point into its code.
SheetHost::~SheetHost() {
    if (sheet_ && IsWindow(sheet_)) {
        SheetState st;
        if (GetSheetState(sheet_, &st)) sheetResult_ = st.result;
        DestroyWindow(sheet_);
    }
    sheet_ = nullptr;
    Destroy(info_.Result == CPSUI_OK);
    {
        std::lock_guard lock(g_mu);
        g_hosts.erase(this);
    }
    if (module_) FreeLibrary(module_);
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

namespace {

// An open printer for the call: the caller's, or one opened by name.
struct CallPrinter {
    HANDLE handle = nullptr;
    bool opened = false;
    CallPrinter(HANDLE given, LPWSTR name) : handle(given) {
        // A given handle wins and the name is then ignored. Only a handle opened here is marked
        // for closing, so the caller's stays open.
        if (!handle && name && OpenPrinterW(name, &handle, nullptr)) opened = true;
    }
    ~CallPrinter() {
        if (opened) ClosePrinter(handle);
    }
    // A copy would close the same handle a second time.
    CallPrinter(const CallPrinter&) = delete;
    CallPrinter& operator=(const CallPrinter&) = delete;
};

}  // namespace

// Mode 0 returns the DEVMODE size, a mode without DM_IN_PROMPT has the library answer directly,
// and DM_IN_PROMPT shows the sheet. Failure is -1.
WINPLAT_API LONG DocumentPropertiesW(HWND hwnd, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                                     PDEVMODEW input, DWORD mode) {
    ModelessCall* modeless = std::exchange(t_modeless, nullptr);
    CallPrinter p(printer, deviceName);
    if (!p.handle) {
        // When a name was given, the error left by OpenPrinterW stands.
        if (!printer && !deviceName) SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    std::u16string name = deviceName ? std::u16string(deviceName) : PrinterName(p.handle);
    FARPROC entry = nullptr;
    HMODULE m = LoadConfigEntry(p.handle, "DrvDocumentPropertySheets", &entry);
    if (!m) return -1;
    auto fn = reinterpret_cast<PFNPROPSHEETUI>(entry);
    // The size the library's DEVMODE takes, asked as the spooler asks it.
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = p.handle;
    h.pszPrinterName = name.data();
    // With no PROPSHEETUI_INFO the library answers from the header alone, without a sheet. Mode
    // and buffers are still zero here, which makes this a size query.
    LONG size = fn(nullptr, reinterpret_cast<LPARAM>(&h));
    FreeLibrary(m);
    if (mode == 0 || size <= 0) return size;

    HostRequest r;
    r.document = true;
    r.owner = hwnd;
    r.printer = p.handle;
    r.printerName = name;
    // A buffer counts only when its mode bit is set; pointers passed without the bit are ignored.
    r.in = (mode & DM_IN_BUFFER) ? input : nullptr;
    r.out = (mode & DM_OUT_BUFFER) ? output : nullptr;
    r.cbOut = static_cast<DWORD>(size);
    r.mode = mode;
    // For example, DM_IN_BUFFER with DM_OUT_BUFFER goes through here and shows nothing.
    if (!(mode & DM_IN_PROMPT)) {
        m = LoadConfigEntry(p.handle, "DrvDocumentPropertySheets", &entry);
        if (!m) return -1;
        h.pdmIn = r.in;
        h.pdmOut = r.out;
        h.cbOut = r.cbOut;
        h.fMode = mode;
        LONG result =
            reinterpret_cast<PFNPROPSHEETUI>(entry)(nullptr, reinterpret_cast<LPARAM>(&h));
        FreeLibrary(m);
        return result;
    }
    if (modeless) {
        r.modeless = true;
        r.beforePages = modeless->beforePages;
    }
    SheetHost* host = SheetHost::Open(r);
    if (!host) return -1;
    if (modeless) {
        // The sheet runs on; its end is the test surface's to see.
        modeless->host = host;
        return IDOK;
    }
    // Anything but CPSUI_OK, including a sheet closed with no result set, is reported as cancel.
    LONG answer = host->result() == CPSUI_OK ? IDOK : IDCANCEL;
    delete host;
    return answer;
}

// TRUE says the sheet was shown, not that the user accepted it. A printer whose name can't be read
// fails at once.
WINPLAT_API BOOL PrinterProperties(HWND hwnd, HANDLE printer) {
    ModelessCall* modeless = std::exchange(t_modeless, nullptr);
    std::u16string name = PrinterName(printer);
    if (name.empty()) return FALSE;
    HostRequest r;
    r.document = false;
    r.owner = hwnd;
    r.printer = printer;
    r.printerName = name;
    // Without the right to change the printer its sheet is read-only.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    // The open is only a probe for access; its handle is closed at once and the sheet uses the
    // caller's.
    if (OpenPrinterW(name.data(), &admin, &all))
        ClosePrinter(admin);
    else
        r.mode = DPS_NOPERMISSION;
    if (modeless) {
        r.modeless = true;
        r.beforePages = modeless->beforePages;
    }
    SheetHost* host = SheetHost::Open(r);
    if (!host) return FALSE;
    if (modeless)
        modeless->host = host;
    else
        delete host;
    return TRUE;
}
