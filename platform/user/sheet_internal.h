// What the property-sheet host and the test surface know of sheets beyond
// the Windows calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace winplat::user {

// A page handle that CreatePropertySheetPageW gave and nothing released yet.
bool IsLivePage(HPROPSHEETPAGE page);

struct SheetState {
    bool finished = false;  // OK or Cancel ended it (a modeless sheet stays until destroyed)
    INT_PTR result = 0;     // 1 once a page's changes were applied, else 0
    bool changed = false;   // some page reported changes not yet applied
    int current = -1;
    std::vector<std::u16string> titles;
    std::vector<HWND> pages;  // null for pages never shown
};
// False for a window that is not a property sheet.
bool GetSheetState(HWND sheet, SheetState* out);

// --- The common property-sheet host ---------------------------------------------
// Opens a printer's printing-preferences (document) or printer-properties
// (device) sheet as the spooler does: the configuration library that the
// printer's driver names is loaded and its DrvDocumentPropertySheets or
// DrvDevicePropertySheets is called with INIT (it adds its pages through
// pfnComPropSheet), GET_INFO_HEADER, SET_RESULT for each result a page
// reports, and DESTROY once the sheet is gone.
class SheetHost;
struct HostRequest {
    bool document = true;
    HWND owner = nullptr;
    HANDLE printer = nullptr;  // open; borrowed for the sheet's life
    std::u16string printerName;
    PDEVMODEW in = nullptr, out = nullptr;  // document sheet
    DWORD cbOut = 0;
    DWORD mode = 0;  // fMode of the document sheet, Flags of the device sheet
    bool modeless = false;
    // Called in place of the configuration library's entry (none is loaded).
    PFNPROPSHEETUI entry = nullptr;
    // Called once, when the library adds its first page and before that page
    // goes in, with the host's function and handle and the sheet's header: a
    // test adds pages of its own in front. Empty: none.
    std::function<void(PFNCOMPROPSHEET, HANDLE, LPARAM)> beforePages;
};

// The test surface's request for the next DocumentPropertiesW (one that
// prompts) or PrinterProperties of this thread: the call opens its sheet
// modeless and hands the host over here instead of running the sheet to its
// end, so that a test drives the sheet between calls. The request is taken
// by that call and by no nested one.
struct ModelessCall {
    std::function<void(PFNCOMPROPSHEET, HANDLE, LPARAM)> beforePages;
    SheetHost* host = nullptr;  // out: the open sheet's host, the caller's to delete
};
void SetModelessCall(ModelessCall* call);

class SheetHost {
  public:
    // Null with the last error set when the library, its entry or its pages
    // fail. Modal: returns once the sheet is gone and DESTROY was sent.
    static SheetHost* Open(const HostRequest& request);
    ~SheetHost();  // modeless: destroys the sheet if still there, then DESTROY
    SheetHost(const SheetHost&) = delete;
    SheetHost& operator=(const SheetHost&) = delete;

    HWND sheet() const { return sheet_; }
    INT_PTR sheetResult() const { return sheetResult_; }
    // PROPSHEETUI_INFO.Result as the library left it (its SET_RESULT answer).
    ULONG_PTR result() const { return info_.Result; }
    // Ends a modeless sheet whose OK or Cancel was pressed: destroys it and
    // sends DESTROY. Nothing happens while the sheet still runs.
    void Close();

    static LONG_PTR CALLBACK ComPropSheet(HANDLE host, UINT function, LPARAM lParam1,
                                          LPARAM lParam2);

  private:
    SheetHost() = default;
    bool Start(const HostRequest& request);
    void Destroy(bool ok);

    HMODULE module_ = nullptr;
    PFNPROPSHEETUI entry_ = nullptr;
    DOCUMENTPROPERTYHEADER docHeader_{};
    DEVICEPROPERTYHEADER devHeader_{};
    std::u16string printerName_;
    PROPSHEETUI_INFO info_{};
    std::vector<HPROPSHEETPAGE> pages_;
    bool showing_ = false;  // pages may be added only before the sheet shows
    std::function<void(PFNCOMPROPSHEET, HANDLE, LPARAM)> beforePages_;
    HWND sheet_ = nullptr;
    INT_PTR sheetResult_ = 0;
    bool destroyed_ = true;
};

}  // namespace winplat::user

namespace winplat::test::ui {
// A failure of the test surface (its handler, or stderr).
void ReportFailure(const std::string& what);
}  // namespace winplat::test::ui
