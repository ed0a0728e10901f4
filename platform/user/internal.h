// The window system's private state: classes, windows and their tree, shared
// by the files of platform/user.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "winplat/windows.h"

namespace winplat::user {

struct WndClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool global = false;
    int windows = 0;  // live windows of the class: it cannot be unregistered meanwhile
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WndClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    Window* parent = nullptr;  // the desktop for top-level windows
    HWND owner = nullptr;
    std::vector<Window*> children;  // first = top of the order: creation order for children
    RECT rect{};                    // in the parent's client coordinates (screen for top-level)
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    DWORD helpId = 0;
    HINSTANCE instance = nullptr;
    std::vector<unsigned char> extra;
    std::thread::id thread;
    bool desktop = false;
    bool messageOnly = false;
    bool destroying = false;
};

// Frame widths of a window of these styles around its client area.
struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Insets FrameInsets(DWORD style, DWORD exStyle, bool menu, bool scrollBars);

// Calls the window's procedure on the calling thread; fails (setting the last
// error, *ok false) for a stale handle or another thread's window.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* ok);
bool OwnedByThisThread(HWND hwnd);
// True when `hwnd` is `root` or one of its descendants.
bool IsSelfOrDescendant(HWND root, HWND hwnd);
// Drops the calling thread's posted messages for a window being destroyed.
void RemovePosted(HWND hwnd);
// The text DefWindowProc keeps.
void SetText(HWND hwnd, LPCWSTR text);
std::u16string GetText(HWND hwnd);
HCURSOR ClassCursor(HWND hwnd);
HBRUSH ClassBackground(HWND hwnd);

// The calling thread's id as GetWindowThreadProcessId gives it.
DWORD CurrentThreadId();
// Calls the first hook of a kind for this thread (0 without one).
LRESULT CallHooks(int id, int code, WPARAM wParam, LPARAM lParam);
// Key state follows the keyboard and mouse messages taken from the queue.
void NoteInput(const MSG& m);
// A window going away gives up the focus (to `focusHeir` when it is alive),
// the capture and the activation.
void ForgetInput(HWND h, HWND focusHeir);
// The window SetFocus is activating its way to, if any: an activated window
// leaves the keyboard alone meanwhile.
HWND PendingFocus();
// The button, static and edit classes, registered before the first window.
void EnsureSystemClasses();
void RegisterListClasses();
// A list box's tab stops in dialog units (LB_SETTABSTOPS): empty for the
// default every 32 units, one value for its multiples.
std::vector<int> ListTabStops(HWND h);
void RegisterCommonClasses();
void RegisterTooltipClass();
void RegisterTabClass();
// What a control shows: an edit control's password characters, else its text.
std::u16string ShownText(HWND h);
// The distance of a multi-line edit's tab stops, in dialog units.
int EditTabStop(HWND h);

// Where the thumbs lie, along the control's length in client coordinates,
// for drawing and for the mouse alike (common.cc).
struct ScrollBarLayout {
    int length = 0;   // of the whole bar
    int arrow = 0;    // each arrow button's length
    int thumbAt = 0;  // the thumb's start
    int thumbLen = 0;
    int minPos = 0, room = 1;  // positions minPos .. minPos + room
};
ScrollBarLayout LayOutScrollBar(HWND h);
// A trackbar's thumb: its middle, and its length along the channel, which
// keeps kTrackbarMargin from the ends so that the thumb fits there.
constexpr int kTrackbarThumb = 11;
constexpr int kTrackbarMargin = 8;
int TrackbarThumbMiddle(HWND h);

// The clipboard's text (clipboard.cc). Reading and writing open the
// clipboard for `opener` as a program would, and fail as OpenClipboard
// does; putting text there is another program's copy, which never fails.
bool ReadClipboardText(HWND opener, std::u16string& text);
bool WriteClipboardText(HWND opener, const std::u16string& text);
void PutClipboardText(const std::u16string& text);

// What the test surface learns of each modal window: when its loop starts
// (the watcher may drive it to its end there) and how it ended.
struct ModalStart {
    HWND dlg = nullptr;
    int templateId = 0;
    bool messageBox = false;
    UINT flags = 0;
    std::u16string text;
};
struct ModalWatcher {
    void (*started)(const ModalStart&) = nullptr;
    void (*ended)(HWND dlg, INT_PTR result) = nullptr;
};
void SetModalWatcher(ModalWatcher watcher);
// True once EndDialog has been called for a dialog.
bool DialogEnded(HWND dlg);
// A property sheet's own keys, offered before the dialog manager's:
// Ctrl+Tab and Ctrl+PageDown select the next page, with Shift or PageUp the
// one before. False when `dialog` is no sheet or the key is none of these.
bool SheetKeyDown(HWND dialog, const MSG* msg);
// The script file of the setting ui.script (script_file.cc), for modal
// windows that no Script of the test surface watches: records the window in
// the history and drives it when a rule of the script matches (true then);
// records how it ended ("script", "unattended" or "nobody").
bool ScriptFileStarted(const ModalStart& start);
void ScriptFileEnded(HWND dlg, INT_PTR result, const char* answeredBy);
// The configured unattended answer (setting ui.unattended.*): ends the modal
// window with it; false when none is configured.
bool AnswerUnattended(HWND dlg, const ModalStart& start);
// Runs a modal dialog's loop with its owner disabled; the dialog is gone
// when it returns.
INT_PTR RunModal(HWND dlg, HWND owner, const ModalStart& start);

// Painting (paint.cc, look.cc).
// The calling thread's next window to paint (within `filter` when given).
HWND NextPaintWindow(HWND filter);
// A dispatched WM_PAINT leaves its window valid, whatever its procedure did.
void PaintDispatched(HWND h);
// A destroyed window's update area, DCs, font and surface go with it.
void ForgetPaint(HWND h);
void SetWindowFont(HWND h, HFONT font);
HFONT WindowFont(HWND h);
// A window shown, moved or sized is painted again; a hidden child's place
// on its parent too.
void WindowShownOrMoved(HWND h, bool shown);
// The window's pixels (0x00RRGGBB, rows top down) after painting its
// top-level window afresh.
bool RenderWindow(HWND h, int* width, int* height, std::vector<uint32_t>* px);
void PaintLook(HWND h, HDC dc);
void PaintFrame(HWND h);
bool IsSystemControl(HWND h);
// The part of a child (screen coordinates) that hides its parent; a group
// box hides nothing.
RECT OpaquePart(HWND h);
// Whether a child is a group box: it paints before the siblings lying on it.
bool IsGroupBox(HWND h);
// An icon's own size in pixels (icons.cc); false for a handle that is no icon.
bool IconSize(HICON icon, int* width, int* height);

}  // namespace winplat::user
