// Driving the window system as a user would, for tests and tools: find a
// control by id or by its label, click it, type into it, press keys, read
// back what it shows, dump a window's tree; and a script that answers modal
// UI. Every action goes through real messages, posted to the control and
// taken through the dialog manager as a modal loop would take them.
// Not part of the Windows seam: deliverables never call these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winplat/compstui.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace winplat::test::ui {

// --- Failures -------------------------------------------------------------------
// A refused action (a control that is missing, disabled or hidden) and modal
// UI that no script answers are failures of the test. They go to the handler
// (a test installs one that reports to its framework); without one they are
// written to stderr. Every failure is also kept until cleared.
WINPLAT_CXX void SetFailureHandler(std::function<void(const std::string&)> handler);
WINPLAT_CXX std::vector<std::string> Failures();
WINPLAT_CXX void ClearFailures();

// --- Finding controls ---------------------------------------------------------------
// A descendant of `root` with this control id (depth first, creation order).
WINPLAT_CXX HWND Find(HWND root, int id);
// A descendant whose own text is `label` (its mnemonic '&' ignored), or the
// control that follows a static label with that text.
WINPLAT_CXX HWND FindByLabel(HWND root, const std::u16string& label);

// --- Acting -------------------------------------------------------------------------
// Each returns false (and reports a failure) when a user could not do it.
WINPLAT_CXX bool Click(HWND control);
// The right button pressed and released on the control: WM_CONTEXTMENU
// follows, passed up to the parent unless the control takes it.
WINPLAT_CXX bool RightClick(HWND control);
// Characters as WM_CHAR to the control, through whatever procedure it has
// now (a subclass included). The control gets the keyboard first.
WINPLAT_CXX bool Type(HWND control, const std::u16string& text);
// The control's whole text replaced by `text` as a user replaces it, the
// same wherever the keyboard was: the control gets the keyboard, Ctrl+Home
// and Ctrl+Shift+End select all of it, then `text` is typed over it, or
// Delete removes it when `text` is empty. False for a control without a
// text to select.
WINPLAT_CXX bool Replace(HWND control, const std::u16string& text);
// A key pressed and released on the control with the keyboard (or `control`
// when given), with Shift, Ctrl or Alt held as asked.
enum Modifier : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
WINPLAT_CXX bool Key(HWND control, UINT vk, unsigned modifiers = kNone);
// F1 on the control.
WINPLAT_CXX bool Help(HWND control);
// Chooses an item of a list box or combo box as a user would, with the
// mouse (a combo box is opened, then the item clicked): by its text (whole,
// case-blind, or the beginning of one item's text alone), its data or its
// index. False when there is no such item (the failure lists the items).
WINPLAT_CXX bool Select(HWND control, const std::u16string& text);
WINPLAT_CXX bool SelectData(HWND control, ULONG_PTR data);
WINPLAT_CXX bool SelectIndex(HWND control, int index);
// The chosen item's index (-1 for none) and the items' texts.
WINPLAT_CXX int Selection(HWND control);
WINPLAT_CXX std::vector<std::u16string> Items(HWND control);
// Clicks an up-down control's arrows: `steps` times up (negative: down).
WINPLAT_CXX bool Spin(HWND updown, int steps);
// Moves a trackbar's thumb to `pos` with the keyboard (Home, then the arrow
// keys); false when the line size cannot land there.
WINPLAT_CXX bool Slide(HWND trackbar, int pos);
// Rests the mouse on the control (a WM_MOUSEMOVE at its middle); a tooltip
// whose tool it is shows its tip.
WINPLAT_CXX bool Hover(HWND control);
// Puts `text` on the clipboard, as another program's copy would, and pastes
// it into the control with Ctrl+V (the control gets the keyboard first, its
// caret at the end, as Type gives it).
WINPLAT_CXX bool Paste(HWND control, const std::u16string& text);
// A scroll bar control: its arrows clicked `delta` times (positive: down or
// right). Any other window: the mouse wheel turned `delta` notches toward
// the user (positive: down), over the window's middle.
WINPLAT_CXX bool Scroll(HWND target, int delta);
// The left button pressed on the control (on the thumb of a trackbar or a
// scroll bar, else at its middle), moved by dx, dy in steps, and released.
WINPLAT_CXX bool Drag(HWND control, int dx, int dy);
// Checks a script file's text (setting ui.script, see platform/user/README.md)
// as the window system reads it; false with the reason when it is refused.
WINPLAT_CXX bool CheckScriptText(const std::string& json, std::string* error);
// Checks the script file that the setting ui.script names, as the window
// system reads it: true when none is named or it reads as a script; false
// with the reason when it cannot be mapped, cannot be read or is no script.
WINPLAT_CXX bool CheckScriptFile(std::string* error);
// Runs what is queued through the dialog manager of each message's dialog.
WINPLAT_CXX void Pump();

// --- Reading back -------------------------------------------------------------------
WINPLAT_CXX std::u16string Text(HWND control);
// BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE of a button.
WINPLAT_CXX UINT Check(HWND control);
WINPLAT_CXX bool HasFocus(HWND control);
// The text of the tooltip showing now ("" when none shows).
WINPLAT_CXX std::u16string ShownTooltip();
// The window's tree as text, one window a line, indented by depth: class,
// id, text, position and size in its parent's client area, and the state a
// user sees (hidden, disabled, checked, focus, default button). The same
// tree always gives the same text.
WINPLAT_CXX std::string Dump(HWND root);

// --- Looking at it ----------------------------------------------------------------------
// Pixels as 0x00RRGGBB, rows top down.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// The window (frame included) as drawn once every pending paint of its
// top-level window is done; that window is drawn afresh first, so the
// picture never depends on what was invalidated. A hidden top-level window
// is drawn as though shown. Empty for a window that is gone.
WINPLAT_CXX Image Render(HWND hwnd);
// An 8-bit RGB PNG; false (with errno's story on stderr) when it cannot be written.
WINPLAT_CXX bool SavePng(const Image& image, const std::string& path);
// Reads an 8-bit RGB or RGBA PNG (as SavePng writes); false for anything else.
WINPLAT_CXX bool LoadPng(const std::string& path, Image& image);
// Compares a picture with a committed golden PNG, tolerant to glyph hinting
// and rasterizer rounding, which move ink by a pixel at most: a pixel matches
// when the other picture has a colour within 24 per channel at the same place
// or one of its eight neighbours, checked both ways. A control drawn in the
// wrong place, size or colour, or a missing text, fails it. With
// DRV_UPDATE_GOLDEN set in the environment the golden is written first.
// Returns "" when they match; otherwise what differs, this run's picture
// written to `actualPath`.
WINPLAT_CXX std::string CompareWithGolden(const Image& image, const std::string& goldenPath,
                                          const std::string& actualPath);

// The ids of the dialog templates a module carries, ascending (empty when it
// carries none or is not a module).
WINPLAT_CXX std::vector<int> DialogTemplateIds(HMODULE module);

// --- Answering modal UI ----------------------------------------------------------------
struct Modal {
    bool messageBox = false;
    int templateId = 0;  // 0 for a template handed over in memory
    std::u16string caption;
    std::u16string text;  // a message box's message; a dialog's static texts, a line each
    UINT flags = 0;       // a message box's MB_ flags; a dialog's style
    HWND hwnd = nullptr;
    INT_PTR result = 0;  // how it ended
    // A common dialog or pop-up menu (no window): "open file", "save file",
    // "font", "colour", "popup menu"; "" for a dialog or message box. Its
    // caption is the title asked for, its text what was chosen (or why the
    // choice was refused), its flags the request's, its result 1 for OK and
    // 0 for Cancel (a menu: the command chosen); it has no hwnd.
    std::string common;
};
// --- Common dialogs and pop-up menus (answered without windows) ------------------------
// What the program asked for, as the dialog would show it.
struct FileRequest {
    bool save = false;
    HWND owner = nullptr;
    std::u16string title, initialDir, fileName, defaultExtension;
    std::vector<std::pair<std::u16string, std::u16string>> filters;  // text, pattern
    DWORD filterIndex = 0;                                           // 1-based
    DWORD flags = 0, flagsEx = 0;                                    // OFN_, OFN_EX_
};
// The user's choice: a Windows path, or a name in the initial folder. The
// dialog applies its flags to it as Windows does (the path or file must
// exist, no read-only file, the default extension, asking before
// overwriting through a message box); a choice it refuses ends the dialog
// as cancelled, with the reason in the history.
struct FileChoice {
    std::u16string path;
    DWORD filterIndex = 0;         // 0 keeps the request's
    std::optional<bool> readOnly;  // the read-only box (kept when not shown)
};
using FileResponder = std::function<std::optional<FileChoice>(const FileRequest&)>;

struct FontRequest {
    HWND owner = nullptr;
    HDC dc = nullptr;  // the printer's context with CF_PRINTERFONTS
    LOGFONTA font{};   // as handed over with CF_INITTOLOGFONTSTRUCT
    DWORD flags = 0;
};
struct FontChoice {
    std::string face;
    int pointSize10 = 100;  // 0.1 points
    LONG weight = 400;
    bool italic = false;
};
using FontResponder = std::function<std::optional<FontChoice>(const FontRequest&)>;

struct ColorRequest {
    HWND owner = nullptr;
    COLORREF initial = 0;  // with CC_RGBINIT, else black
    DWORD flags = 0;
    std::vector<COLORREF> custom;  // the 16 custom colours
};
using ColorResponder = std::function<std::optional<COLORREF>(const ColorRequest&)>;

struct MenuItem {
    UINT id = 0;
    std::u16string text;
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR
};
struct MenuRequest {
    HWND owner = nullptr;
    POINT at{};
    UINT flags = 0;  // TPM_
    std::vector<MenuItem> items;
};
// The command of the item picked (0: the menu is dismissed). Picking a
// disabled item, a separator or no item at all fails the test.
using MenuResponder = std::function<UINT(const MenuRequest&)>;

// Drives the modal window while its loop runs (Click, Type, ...). The
// window must be ended by what it does, or the test fails.
using Responder = std::function<void(HWND window, const Modal& shown)>;

// While a Script lives, every modal dialog and message box is matched
// against its responders (the newest first; template id, then caption) and
// recorded. One that no responder answers fails the test and ends as
// cancelled. Scripts nest: an inner one hides the outer until it goes.
// Without a script nothing waits either: a modal loop with nothing to do
// ends with -1 and ERROR_TIMEOUT.
class WINPLAT_CXX Script {
  public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    Script& OnDialog(int templateId, Responder responder);
    Script& OnCaption(const std::u16string& caption, Responder responder);
    // A message box whose caption or text contains `match` is answered with
    // `answer` (IDOK, IDYES, ...).
    Script& OnMessageBox(const std::u16string& match, int answer);
    // Common dialogs and pop-up menus: the newest responder of the kind
    // answers each (nullopt: the user cancels). Unanswered ones fail the
    // test and end as cancelled.
    Script& OnOpenFile(FileResponder responder);
    Script& OnSaveFile(FileResponder responder);
    Script& OnChooseFont(FontResponder responder);
    Script& OnChooseColor(ColorResponder responder);
    Script& OnPopupMenu(MenuResponder responder);
    // Picks the item with this text ('&' ignored, case-blind) or command.
    Script& OnPopupMenu(const std::u16string& itemText);
    Script& OnPopupMenuCommand(UINT command);
    const std::vector<Modal>& History() const;

    struct Impl;

  private:
    Impl* impl_;
};

// --- Property sheets ------------------------------------------------------------------
// A printer's sheet opened as a program opens it, through the common
// property-sheet host, but modeless, so that a test drives it between calls:
// printing preferences through DocumentPropertiesW (the size asked first,
// then the call with the sheet's fMode; DrvDocumentPropertySheets of the
// printer's configuration library) or printer properties through
// PrinterProperties (DrvDevicePropertySheets; read-only for a user who may
// not administer the printer).
enum class SheetKind { kPrintingPreferences, kPrinterProperties };
struct SheetOptions {
    // Printing preferences: the DEVMODE the sheet starts from (empty: none).
    std::vector<uint8_t> devmodeIn;
    // fMode of the printing preferences (0: DM_IN_PROMPT | DM_OUT_BUFFER,
    // with DM_IN_BUFFER when there is a DEVMODE); printer properties:
    // DPS_NOPERMISSION opens them as a user who may not administer the
    // printer (a given entry gets the flag as it is).
    DWORD mode = 0;
    // Called by the host in place of the entry of the printer's
    // configuration library (none is loaded then), for every reason and for
    // the DEVMODE size probe; null: the library's own.
    PFNPROPSHEETUI entry = nullptr;
    // Called once by the host when the library adds its first page, before
    // that page goes in, with the host's function, its handle and the
    // sheet's DOCUMENTPROPERTYHEADER or DEVICEPROPERTYHEADER: a test adds
    // pages of its own in front (CPSFUNC_ADD_HPROPSHEETPAGE). Empty: none.
    std::function<void(PFNCOMPROPSHEET function, HANDLE host, LPARAM header)> beforePages;
    // Printing preferences: the sheet's printer handle may also do what the
    // user may do with the printer (its administration included), as that of
    // a program that opened the printer so; otherwise it only uses it.
    bool administer = false;
};
class WINPLAT_CXX PrinterSheet {
  public:
    PrinterSheet(const std::u16string& printer, SheetKind kind, const SheetOptions& options = {});
    // A sheet still open is cancelled as by its Cancel button, then goes.
    ~PrinterSheet();
    PrinterSheet(const PrinterSheet&) = delete;
    PrinterSheet& operator=(const PrinterSheet&) = delete;

    // Whether the sheet opened, and why not (a Windows error).
    bool Opened() const;
    DWORD Error() const;
    HWND Window() const;  // null once closed
    std::u16string Title() const;
    std::vector<std::u16string> PageTitles() const;
    int CurrentPage() const;  // -1 when closed
    HWND Page() const;        // the current page's dialog
    // A click on the page's tab; the current page may refuse to be left
    // (CurrentPage() tells). False (a failure) when there is no such tab.
    bool SelectPage(int index);
    bool SelectPage(const std::u16string& title);
    // Controls of the current page.
    HWND Find(int id) const;
    HWND FindByLabel(const std::u16string& label) const;
    // Some page reported changes not applied yet (the Apply button's state).
    bool Changed() const;
    // The sheet's buttons, clicked; false (a failure) when hidden or disabled.
    bool Apply();
    bool Ok();
    bool Cancel();
    bool Help();
    // OK or Cancel ended the sheet; the host has destroyed it and told the
    // library (DESTROY).
    bool Closed() const;
    // 1 once a page's changes were applied, else 0 (the sheet's own result).
    INT_PTR SheetResult() const;
    // PROPSHEETUI_INFO.Result as the library left it (CPSUI_OK, ...).
    ULONG_PTR Result() const;
    // The printing preferences' output DEVMODE (pdmOut), as the library left it.
    const std::vector<uint8_t>& OutputDevmode() const;

    struct Impl;

  private:
    Impl* impl_;
};

}  // namespace winplat::test::ui
