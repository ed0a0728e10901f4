// The test surface's property sheets: a printer's sheets opened through the
// host, modeless, and driven as a user would, through posted clicks.
#include <memory>

#include "internal.h"
#include "internal/text.h"
#include "sheet_internal.h"
#include "winplat/ui_testing.h"

namespace winplat::test::ui {

// Opens a printer's sheet modelessly and lets a test press its tabs and buttons, then read back
// its state and results. The constructor takes one of two routes: without an entry it makes the
// ordinary spooler calls with a modeless request installed, and with one it fills a host request
// itself. Both leave a host here, or an error code and no host. The queries read the live window
// while it exists; some fall back to the host or a saved title once it has closed.
struct PrinterSheet::Impl {
    HANDLE printer = nullptr;
    user::SheetHost* host = nullptr;
    // These belong to the object because the modeless sheet outlives the constructor that passes
    // pointers into them. Resizing either while the sheet is open would leave those pointers
    // dangling.
    std::vector<uint8_t> in, out;
    DWORD error = 0;
    std::u16string title;

    HWND sheet() const { return host ? host->sheet() : nullptr; }
    bool state(user::SheetState* st) const {
        HWND s = sheet();
        return s && user::GetSheetState(s, st);
    }
    // After OK or Cancel the host ends the sheet, as its owner would.
    void settle() {
        user::SheetState st;
        // A sheet that is not finished is left open, which lets every button press end with this
        // same call.
        if (state(&st) && st.finished) host->Close();
    }
};

namespace {
std::string CurrentUserName() {
    WCHAR name[256] = {};
    DWORD size = 256;
    return GetUserNameW(name, &size) ? ToUtf8(name) : std::string();
}
}  // namespace

PrinterSheet::PrinterSheet(const std::u16string& printer, SheetKind kind,
                           const SheetOptions& options)
    : impl_(new Impl) {
    std::u16string name = printer;
    // The printer-properties sheet gets what the user may do with the
    // printer (its administration included), as the system's own sheet host
    // opens it; the document sheet only uses the printer unless asked.
    PRINTER_DEFAULTSW most{nullptr, nullptr, MAXIMUM_ALLOWED};
    const bool administer = kind == SheetKind::kPrinterProperties || options.administer;
    if (!OpenPrinterW(name.data(), &impl_->printer, administer ? &most : nullptr)) {
        impl_->error = GetLastError();
        // Keeps the destructor from closing a handle that was never opened.
        impl_->printer = nullptr;
        return;
    }
    if (!options.entry) {
        // The library's own sheet, opened by the calls a program makes.
        user::ModelessCall call;
        call.beforePages = options.beforePages;
        if (kind == SheetKind::kPrintingPreferences) {
            const LONG size =
                DocumentPropertiesW(nullptr, impl_->printer, name.data(), nullptr, nullptr, 0);
            if (size <= 0) {
                impl_->error = size < 0 ? GetLastError() : ERROR_INVALID_FUNCTION;
                return;
            }
            impl_->in = options.devmodeIn;
            impl_->out.assign(static_cast<size_t>(size), 0);
            DWORD mode = options.mode;
            // Mode zero means a default: prompt and output give 4 | 2 = 6, and a supplied input
            // DEVMODE adds 8 for 14. A caller's nonzero mode is used unchanged.
            if (!mode)
                mode = DM_IN_PROMPT | DM_OUT_BUFFER | (impl_->in.empty() ? 0u : DM_IN_BUFFER);
            user::SetModelessCall(&call);
            const LONG shown = DocumentPropertiesW(
                nullptr, impl_->printer, name.data(),
                reinterpret_cast<PDEVMODEW>(impl_->out.data()),
                impl_->in.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(impl_->in.data()), mode);
            // The request is a local variable, so its pointer is withdrawn as soon as the call
            // returns, before any early exit.
            user::SetModelessCall(nullptr);
            if (shown < 0 || !call.host) {
                impl_->error = shown < 0 ? GetLastError() : ERROR_INVALID_FUNCTION;
                delete call.host;
                return;
            }
        } else {
            // A read-only sheet is one a user who may not administer the
            // printer opens: PrinterProperties asks the printer itself.
            std::string owner;
            if (options.mode & DPS_NOPERMISSION) {
                // The saved name doubles as the flag for restoring it. If it can't be read, the
                // user is not switched, since there would be nothing to switch back to.
                owner = CurrentUserName();
                if (!owner.empty()) ApplySettings("user = Sheet Visitor");
            }
            user::SetModelessCall(&call);
            const BOOL shown = PrinterProperties(nullptr, impl_->printer);
            user::SetModelessCall(nullptr);
            // Restored before the result is tested, so a failed open also puts the user back.
            if (!owner.empty()) ApplySettings("user = " + owner);
            if (!shown || !call.host) {
                impl_->error = GetLastError();
                delete call.host;
                return;
            }
        }
        // Ownership of the host passes to this object here; the failure branches above delete it
        // themselves.
        impl_->host = call.host;
        impl_->title = user::GetText(impl_->sheet());
        Pump();
        return;
    }
    user::HostRequest r;
    r.document = kind == SheetKind::kPrintingPreferences;
    r.printer = impl_->printer;
    r.printerName = name;
    r.modeless = true;
    r.mode = options.mode;
    r.entry = options.entry;
    r.beforePages = options.beforePages;
    if (r.document) {
        impl_->in = options.devmodeIn;
        if (!r.mode)
            r.mode = DM_IN_PROMPT | DM_OUT_BUFFER | (impl_->in.empty() ? 0u : DM_IN_BUFFER);
        // The size probe goes where the sheet's reasons go.
        DOCUMENTPROPERTYHEADER h{};
        h.cbSize = sizeof h;
        h.hPrinter = impl_->printer;
        h.pszPrinterName = name.data();
        // The zeroed header has no output buffer and mode 0, so the entry answers with a size
        // instead of showing pages.
        LONG size = r.entry(nullptr, reinterpret_cast<LPARAM>(&h));
        if (size <= 0) {
            impl_->error = ERROR_INVALID_FUNCTION;
            return;
        }
        impl_->out.assign(static_cast<size_t>(size), 0);
        if (!impl_->in.empty()) r.in = reinterpret_cast<PDEVMODEW>(impl_->in.data());
        // Without DM_OUT_BUFFER the sheet gets no place to write, and the output bytes stay zero.
        if (r.mode & DM_OUT_BUFFER) r.out = reinterpret_cast<PDEVMODEW>(impl_->out.data());
        r.cbOut = static_cast<DWORD>(size);
    }
    impl_->host = user::SheetHost::Open(r);
    if (!impl_->host) {
        impl_->error = GetLastError();
        return;
    }
    impl_->title = user::GetText(impl_->sheet());
    Pump();
}

PrinterSheet::~PrinterSheet() {
    if (impl_->host) {
        if (HWND s = impl_->sheet()) {
            user::SheetState st;
            // An unfinished sheet is cancelled first. The message is sent, not posted, so it has
            // been handled before the host is deleted; the printer handle goes last because the
            // sheet was opened on it.
            if (user::GetSheetState(s, &st) && !st.finished)
                SendMessageW(s, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(s, IDCANCEL)));
        }
        delete impl_->host;
    }
    if (impl_->printer) ClosePrinter(impl_->printer);
    delete impl_;
}

bool PrinterSheet::Opened() const {
    return impl_->host != nullptr;
}

DWORD PrinterSheet::Error() const {
    return impl_->error;
}

HWND PrinterSheet::Window() const {
    return impl_->sheet();
}

// After closing, this gives the title read at opening.
std::u16string PrinterSheet::Title() const {
    HWND s = impl_->sheet();
    return s ? user::GetText(s) : impl_->title;
}

std::vector<std::u16string> PrinterSheet::PageTitles() const {
    user::SheetState st;
    return impl_->state(&st) ? st.titles : std::vector<std::u16string>{};
}

// Gives -1 when there is no sheet or it has already finished.
int PrinterSheet::CurrentPage() const {
    user::SheetState st;
    return impl_->state(&st) && !st.finished ? st.current : -1;
}

HWND PrinterSheet::Page() const {
    HWND s = impl_->sheet();
    return s ? PropSheet_GetCurrentPageHwnd(s) : nullptr;
}

bool PrinterSheet::SelectPage(int index) {
    HWND s = impl_->sheet();
    HWND tab = s ? PropSheet_GetTabControl(s) : nullptr;
    RECT r{};
    // The tab control fails this request for an index it doesn't have, negative ones included, so
    // no separate range check is needed.
    if (!tab || !SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                              reinterpret_cast<LPARAM>(&r))) {
        ReportFailure("SelectPage: the sheet has no page " + std::to_string(index));
        return false;
    }
    if (!Click(tab)) return false;  // refused on a hidden or disabled tab control
    // Aims at the middle of the tab: a rectangle from (60, 2) to (120, 22) gives (90, 12), in the
    // tab control's client coordinates.
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    PostMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageW(tab, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    // Delivers the posted clicks before returning. True means they were posted and pumped;
    // CurrentPage tells which page is showing.
    Pump();
    return true;
}

bool PrinterSheet::SelectPage(const std::u16string& title) {
    std::vector<std::u16string> titles = PageTitles();
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == title) return SelectPage(static_cast<int>(i));
    ReportFailure("SelectPage: the sheet has no page \"" + ToUtf8(title) + "\"");
    return false;
}

// Searches just the page now showing, so select the control's page first.
HWND PrinterSheet::Find(int id) const {
    HWND page = Page();
    return page ? ui::Find(page, id) : nullptr;
}

HWND PrinterSheet::FindByLabel(const std::u16string& label) const {
    HWND page = Page();
    return page ? ui::FindByLabel(page, label) : nullptr;
}

bool PrinterSheet::Changed() const {
    user::SheetState st;
    return impl_->state(&st) && st.changed;
}

namespace {
bool Press(PrinterSheet::Impl& impl, int id, const char* what) {
    HWND s = impl.sheet();
    if (!s) {
        ReportFailure(std::string(what) + ": the sheet is closed");
        return false;
    }
    bool ok = Click(GetDlgItem(s, id));
    // Runs even when the click was refused, and must follow it, since the click is what may finish
    // the sheet.
    impl.settle();
    return ok;
}
}  // namespace

bool PrinterSheet::Apply() {
    return Press(*impl_, ID_APPLY_NOW, "Apply");
}

bool PrinterSheet::Ok() {
    return Press(*impl_, IDOK, "Ok");
}

bool PrinterSheet::Cancel() {
    return Press(*impl_, IDCANCEL, "Cancel");
}

bool PrinterSheet::Help() {
    return Press(*impl_, IDHELP, "Help");
}

// False for a sheet that never opened; Opened tells the two apart.
bool PrinterSheet::Closed() const {
    return impl_->host && !impl_->sheet();
}

INT_PTR PrinterSheet::SheetResult() const {
    if (!impl_->host) return 0;
    user::SheetState st;
    // While the window exists its own state holds the result; afterwards the host's copy is used.
    if (impl_->state(&st)) return st.result;
    return impl_->host->sheetResult();
}

ULONG_PTR PrinterSheet::Result() const {
    return impl_->host ? impl_->host->result() : 0;
}

// Empty for printer properties. The reference is valid only as long as this object.
const std::vector<uint8_t>& PrinterSheet::OutputDevmode() const {
    return impl_->out;
}

}  // namespace winplat::test::ui
