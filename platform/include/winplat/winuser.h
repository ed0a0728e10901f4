// The window system: resource types, string loading, the dialog template
// layouts and the show commands that starting a process passes; windows,
// dialogs and messages join here.
#pragma once

#include "winplat/windef.h"
#include "winplat/winbase.h"
#include "winplat/wingdi.h"

#define SW_HIDE 0
#define SW_SHOW 5

// Carries a 16-bit id inside a pointer parameter. The WORD cast drops higher bits, so 0x10005
// becomes 5, and ULONG_PTR widens the rest with zeros. The result is a number in pointer form and
// must not be read as text.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// The unsuffixed name is fixed to the wide form, so passing it to a function ending in A is a type
// error; use MAKEINTRESOURCEA there.
#define MAKEINTRESOURCE MAKEINTRESOURCEW

// These expand to a reinterpret_cast, so they are not constant expressions: compare them with ==,
// not in case labels.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
// A group resource is a directory of images: its type number is the single image's plus 11, so
// icon 3 gives 14 and cursor 1 gives 12. The images themselves are separate resources.
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

#define DS_SETFONT 0x40L
// Two bits, DS_SETFONT (0x40) and DS_FIXEDSYS (0x08). A test for it must compare (style & 0x48)
// with 0x48, since a nonzero result is also true for plain DS_SETFONT.
#define DS_SHELLFONT 0x48L

// A string of the module's string table. With a size of 0 the buffer gets a
// read-only pointer to the text (not terminated) and the text's length.
WINPLAT_API int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);
WINPLAT_API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);

#pragma pack(push, 2)
// Overlaid on raw template bytes, so the layout is fixed: two DWORDs and five 16-bit fields make 4
// + 4 + 10 = 18. Without the 2-byte packing the size would round up to 20 and the variable part
// after it would be read from the wrong place.
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    // Position and size are in dialog units, which scale with the dialog's font; MapDialogRect
    // turns them into pixels.
    short x;
    short y;
    short cx;
    short cy;
};
// Also 18 bytes, with id at 8 + 4 * 2 = 16. Items in a template start on a DWORD boundary, so code
// that walks them must round the offset up before each one rather than add sizes alone.
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18 && offsetof(DLGITEMTEMPLATE, id) == 16);

// ---------------------------------------------------------------------------
// Windows and messages

typedef UINT_PTR WPARAM;
// Signed, unlike WPARAM: a 32-bit -1 stored here is still -1 when read on a 64-bit build. Both are
// wide enough to hold a pointer.
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
// The same type as HICON, so the compiler does not notice an icon passed as a cursor, and the two
// cannot be told apart by overloading.
typedef HICON HCURSOR;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// MAKELONG gives a signed LONG, so the DWORD cast comes before the widening. Without it a high
// word of 0x8000 would be sign-extended on a 64-bit build, giving 0xFFFFFFFF80000000 instead of
// 0x80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The short cast brings back the sign: a low word of 0xFFF6 gives -10, not 65526. Coordinates are
// negative left of or above the origin, for instance while the mouse is captured.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Contains both WS_BORDER and WS_DLGFRAME (0x00800000 | 0x00400000). Check for a caption with
// (style & WS_CAPTION) == WS_CAPTION, as a window with just a border also gives a nonzero result.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The meaning depends on the
// window: the group and tab-stop sense belongs to controls in a dialog, the box sense to windows
// with a caption.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// Has a border but not the full caption bits, so WS_CAPTION must be added for a title bar and the
// system menu to show.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_CONTROLPARENT 0x00010000L

// The smallest int, used as a marker and not as a coordinate. Replace it before doing arithmetic:
// subtracting even 1 from it overflows.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
// The special handles are small integers cast through LONG_PTR, which sign-extends them to full
// pointer width: -3 is 0xFFFFFFFFFFFFFFFD on a 64-bit build. They are compared by value and do not
// name real windows.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
// Null, like HWND_DESKTOP: the parameter it is passed to decides whether it means the top of the
// order or the screen.
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000

// The caller sets cbSize to sizeof(WNDCLASSEXW) before the call. On a 64-bit build that is 80: 24
// bytes up to cbWndExtra, then seven pointer-sized fields.
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Bytes reserved for each window of the class, reached by GetWindowLongPtrW and
    // SetWindowLongPtrW at offsets from 0 up. A class run by DefDlgProcW needs at least
    // DLGWINDOWEXTRA.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // By Windows convention this holds either a brush or a system colour index plus one, cast to
    // HBRUSH: COLOR_WINDOW is passed as 6. The extra one keeps COLOR_SCROLLBAR, index 0, apart
    // from a null brush.
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
// Differs from WNDCLASSEXW in the type of the two name pointers alone, so field offsets match. The
// procedure has the same WNDPROC type in both, which means the type does not show which text
// encoding it expects.
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
// The older form, without cbSize and hIconSm. On a 64-bit build style is followed by 4 bytes of
// padding, so the size is 72 and the fields do not line up with WNDCLASSEXW by a plain cast.
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
// The fields run opposite to CreateWindowExW's parameters: cy before cx and y before x. Filling it
// by position in the usual order would swap width with height and x with y.
struct CREATESTRUCTW {
    // Holds the last argument of CreateWindowExW, the usual way to hand an object to the window
    // procedure while WM_NCCREATE and WM_CREATE are handled.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCTW* LPCREATESTRUCTW;
// On a 64-bit build message is padded to 8 bytes, time sits at 32 and pt at 36; the content ends
// at 44 and the size rounds up to 48.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
typedef WINDOWPOS* LPWINDOWPOS;
// WM_STYLECHANGING and WM_STYLECHANGED carry a pointer to this in lParam; wParam says whether
// GWL_STYLE or GWL_EXSTYLE is changing. In the first message the receiver may still edit styleNew.
struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};
#if UINTPTR_MAX > 0xFFFFFFFFu
// These checks stop the build if a base type has the wrong width, for example a DWORD or LONG
// defined as a 64-bit long. Each pointer width needs its own figures, because pointers and padding
// grow together.
static_assert(sizeof(WNDCLASSEXW) == 80 && offsetof(WNDCLASSEXW, lpszClassName) == 64);
static_assert(sizeof(WNDCLASSW) == 72);
static_assert(sizeof(CREATESTRUCTW) == 80 && offsetof(CREATESTRUCTW, style) == 48);
static_assert(sizeof(MSG) == 48 && offsetof(MSG, pt) == 36);
static_assert(sizeof(WINDOWPOS) == 40);
#else
static_assert(sizeof(WNDCLASSEXW) == 48 && offsetof(WNDCLASSEXW, lpszClassName) == 40);
static_assert(sizeof(WNDCLASSW) == 40);
static_assert(sizeof(CREATESTRUCTW) == 48 && offsetof(CREATESTRUCTW, style) == 32);
static_assert(sizeof(MSG) == 28 && offsetof(MSG, pt) == 20);
static_assert(sizeof(WINDOWPOS) == 28);
#endif
static_assert(sizeof(WNDCLASSEXA) == sizeof(WNDCLASSEXW));
static_assert(sizeof(STYLESTRUCT) == 8);

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Ends a message loop: GetMessageW returns 0 when it takes this from the queue. It belongs to the
// thread, not to a window, so a window procedure is not the place to wait for it.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Despite its higher number it arrives before WM_CREATE. In the same way WM_NCDESTROY follows
// WM_DESTROY and is the last of the pair, which makes it the point to free state tied to the
// window.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WHEEL_DELTA 120
// The high word is a signed distance: 0xFF88 becomes -120, one WHEEL_DELTA towards the user. Finer
// wheels may report smaller steps, so add them up before dividing by WHEEL_DELTA.
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
// Numbers from here on are private to a window class. The same value means different things to
// different classes: DM_GETDEFID is WM_USER + 0, so sending it to a window that is not a dialog
// can trigger something unrelated.
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SC_CLOSE 0xF060

// Scroll codes of WM_HSCROLL and WM_VSCROLL
#define SB_LINEUP 0
// Horizontal and vertical names share values, so one switch can serve both messages, but it cannot
// list both names as separate cases.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
// For the two thumb codes the position travels in the 16-bit high word of wParam. For larger
// ranges read nTrackPos through GetScrollInfo.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// Show commands beyond those above
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos
#define SWP_NOSIZE 0x0001
// Most of these switch something off, so flags of 0 ask for a move, a resize, a reorder and an
// activation together. To apply a changed frame style and nothing else, combine NOSIZE, NOMOVE,
// NOZORDER and FRAMECHANGED (0x27), plus NOACTIVATE.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

#define SIZE_RESTORED 0

// Window longs
#define GWLP_WNDPROC (-4)
// Negative indexes name fields kept by the window system, while those from 0 up are byte offsets
// into the class's extra bytes. The two ranges share one index parameter and cannot collide.
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
// The value is the same as the pointer-sized name, but GetWindowLongW returns a 32-bit LONG. A
// pointer stored here has to go through the LongPtr functions or its upper half is lost on a
// 64-bit build.
#define GWL_USERDATA GWLP_USERDATA
#define GWL_ID GWLP_ID
#define DWLP_MSGRESULT 0
// Follows the message result, so it moves with the pointer size: offset 8 on a 64-bit build and 4
// on a 32-bit one. DWLP_USER then lands at 16 or 8. Use the names, not fixed numbers.
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(void*)))

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// The GA_ values are for GetAncestor, not GetWindow. They overlap the GW_ numbers (GA_PARENT and
// GW_HWNDLAST are both 1), so a mix-up compiles and returns a different window.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// System metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

#define SPI_GETWORKAREA 0x0030

// System colours
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT

// Window errors
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_HOOK_HANDLE 1404L
// Defined again with the pop-up menus below. A macro may be repeated only with an identical body,
// so change both places together.
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_INVALID_HOOK_FILTER 1426L
#define ERROR_INVALID_FILTER_PROC 1427L
#define ERROR_TIMEOUT 1460L
#define ERROR_NO_SCROLLBARS 1447L
#define ERROR_CLIPBOARD_NOT_OPEN 1418L

// Classes
WINPLAT_API ATOM RegisterClassExW(const WNDCLASSEXW* wc);
WINPLAT_API ATOM RegisterClassExA(const WNDCLASSEXA* wc);
WINPLAT_API ATOM RegisterClassW(const WNDCLASSW* wc);
// Destroy the windows of the class first; ERROR_CLASS_HAS_WINDOWS exists for the case where some
// remain.
WINPLAT_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINPLAT_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
WINPLAT_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int size);
WINPLAT_API int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// Creation and the tree
WINPLAT_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, LPVOID param);
// For a WS_CHILD window the menu parameter carries the control id cast to HMENU, which
// GetDlgCtrlID and GetDlgItem work with later. A child also needs a parent, the case behind
// ERROR_TLW_WITH_WSCHILD.
WINPLAT_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, LPVOID param);
// A function-like macro that supplies 0 as the extended style. It has no address to take, and any
// member function called by this name is rewritten too.
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, a) \
    CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, a)
WINPLAT_API BOOL DestroyWindow(HWND hwnd);
WINPLAT_API BOOL IsWindow(HWND hwnd);
WINPLAT_API BOOL IsChild(HWND parent, HWND hwnd);
// For a pop-up window this gives the owner rather than a parent. GetAncestor with GA_PARENT gives
// the real parent.
WINPLAT_API HWND GetParent(HWND hwnd);
WINPLAT_API HWND SetParent(HWND hwnd, HWND newParent);
WINPLAT_API HWND GetAncestor(HWND hwnd, UINT flags);
WINPLAT_API HWND GetWindow(HWND hwnd, UINT cmd);
WINPLAT_API HWND GetTopWindow(HWND hwnd);
WINPLAT_API HWND GetDesktopWindow(void);
// The callback returns TRUE to go on and FALSE to stop early. Grandchildren are visited as well as
// direct children.
WINPLAT_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
WINPLAT_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
WINPLAT_API HWND FindWindowA(LPCSTR className, LPCSTR windowName);
WINPLAT_API HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
WINPLAT_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// Geometry
WINPLAT_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// Client coordinates, so left and top are 0 and right and bottom equal the size. GetWindowRect
// gives screen coordinates; convert before comparing the two.
WINPLAT_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
WINPLAT_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINPLAT_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                              UINT flags);
WINPLAT_API BOOL ClientToScreen(HWND hwnd, LPPOINT point);
WINPLAT_API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// A null window stands for the screen. A RECT can be converted as two points with a count of 2,
// since its four fields lie in memory as two x, y pairs.
WINPLAT_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// Grows a wanted client rectangle to the window rectangle around it. Starting from 0, 0 the left
// and top edges usually turn negative, so take width as right - left, not as right.
WINPLAT_API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

// State
WINPLAT_API BOOL ShowWindow(HWND hwnd, int command);
// Takes the ancestors into account: a child with WS_VISIBLE set still counts as not visible while
// its parent is hidden.
WINPLAT_API BOOL IsWindowVisible(HWND hwnd);
// The result tells whether the window was disabled before the call, not whether the call worked.
WINPLAT_API BOOL EnableWindow(HWND hwnd, BOOL enable);
WINPLAT_API BOOL IsWindowEnabled(HWND hwnd);

// Text
WINPLAT_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
WINPLAT_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
WINPLAT_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size);
WINPLAT_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
// The length leaves out the terminator, but the size given to GetWindowTextW includes it: "Hello"
// gives 5 and needs a buffer of 6.
WINPLAT_API int GetWindowTextLengthW(HWND hwnd);

// Window longs: the class's extra bytes are read and written at byte offsets.
WINPLAT_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value, and 0 may be either a real old value or a failure. To tell them
// apart, clear the last error before the call and read it afterwards.
WINPLAT_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
WINPLAT_API LONG GetWindowLongW(HWND hwnd, int index);
WINPLAT_API LONG SetWindowLongW(HWND hwnd, int index, LONG value);
// Both names reach one function, which therefore cannot tell an ANSI caller from a wide one. A
// procedure installed through the A name is not marked as expecting ANSI text.
#define GetWindowLongPtrA GetWindowLongPtrW
#define SetWindowLongPtrA SetWindowLongPtrW
#define GetWindowLongA GetWindowLongW
#define SetWindowLongA SetWindowLongW
WINPLAT_API int GetDlgCtrlID(HWND hwnd);
WINPLAT_API HWND GetDlgItem(HWND dialog, int id);

// Messages
WINPLAT_API LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINPLAT_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so a pointer in wParam or lParam must stay valid until
// then; the address of a local variable will not do. SendMessageW waits for the result.
WINPLAT_API BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define PostMessageA PostMessageW
// The exit code comes back in the wParam of the WM_QUIT message that ends the loop, so the loop's
// owner can return it from the program.
WINPLAT_API void PostQuitMessage(int exitCode);
WINPLAT_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam);
#define CallWindowProcA CallWindowProcW
WINPLAT_API LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Besides zero and nonzero it can return -1 for an error, although the type is BOOL. A loop should
// test for a result greater than 0; testing for nonzero would spin on the error.
WINPLAT_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Does not wait. Here WM_QUIT is returned as an ordinary message with a TRUE result, so a loop
// built on it must compare msg->message itself.
WINPLAT_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
WINPLAT_API LRESULT DispatchMessageW(const MSG* msg);
// Call this before DispatchMessageW: it turns key presses into WM_CHAR messages in the queue and
// leaves msg as it is. Without it edit controls get key presses but no characters.
WINPLAT_API BOOL TranslateMessage(const MSG* msg);
#define GetMessageA GetMessageW
#define PeekMessageA PeekMessageW
#define DispatchMessageA DispatchMessageW

// The screen and its settings
WINPLAT_API int GetSystemMetrics(int index);
WINPLAT_API BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
#define SystemParametersInfoA SystemParametersInfoW
WINPLAT_API DWORD GetSysColor(int index);

// ---------------------------------------------------------------------------
// Hooks, focus, activation, capture, the keyboard and the cursor

DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int, WPARAM, LPARAM);

#define WH_MSGFILTER (-1)
#define WH_CBT 5
#define HC_ACTION 0
#define HCBT_ACTIVATE 5
// A code has meaning only together with its hook type: 3 is a window being created under WH_CBT
// and nothing of the kind under WH_MSGFILTER.
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
#define HCBT_SETFOCUS 9
#define MSGF_MESSAGEBOX 1
#define MSGF_USER 4096

// Passed by pointer in lParam with HCBT_CREATEWND. It points to the creation data rather than
// copying it, so treat lpcs as valid only during the hook call.
struct CBT_CREATEWNDW {
    LPCREATESTRUCTW lpcs;
    HWND hwndInsertAfter;
};
typedef CBT_CREATEWNDW* LPCBT_CREATEWNDW;
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(CBT_CREATEWNDW) == 16);
#else
static_assert(sizeof(CBT_CREATEWNDW) == 8);
#endif

// Hooks for thread 0 apply to every thread.
WINPLAT_API HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
#define SetWindowsHookExA SetWindowsHookExW
WINPLAT_API BOOL UnhookWindowsHookEx(HHOOK hook);
// A hook procedure passes on what it does not handle through this, or hooks installed earlier stop
// seeing the event. A negative code must go straight through.
WINPLAT_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// A modal loop offers each message here before dispatching it; a nonzero result means a
// WH_MSGFILTER hook has dealt with it and the loop should drop it.
WINPLAT_API BOOL CallMsgFilterW(LPMSG msg, int code);
#define CallMsgFilterA CallMsgFilterW

#define WM_CANCELMODE 0x001F
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSEACTIVATE 0x0021
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

WINPLAT_API HWND SetFocus(HWND hwnd);
WINPLAT_API HWND GetFocus(void);
WINPLAT_API HWND SetActiveWindow(HWND hwnd);
WINPLAT_API HWND GetActiveWindow(void);
WINPLAT_API BOOL SetForegroundWindow(HWND hwnd);
WINPLAT_API HWND GetForegroundWindow(void);
WINPLAT_API HWND SetCapture(HWND hwnd);
WINPLAT_API HWND GetCapture(void);
// Causes WM_CAPTURECHANGED, as does another window taking the capture. End a drag in that message
// so both ways out share the same cleanup.
WINPLAT_API BOOL ReleaseCapture(void);

// Virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_F1 0x70
#define VK_F4 0x73

// Key state as of the last keyboard message taken from this thread's queue:
// bit 15 down, bit 0 toggled.
WINPLAT_API SHORT GetKeyState(int vk);
// The result is a signed SHORT, so bit 15 makes it negative and "< 0" tests for a key that is
// down. This one reads the present state, not the state as of the last message.
WINPLAT_API SHORT GetAsyncKeyState(int vk);

// The cursor: one picture and one position for the whole (pretend) screen.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTTRANSPARENT (-1)
WINPLAT_API HCURSOR SetCursor(HCURSOR cursor);
WINPLAT_API HCURSOR GetCursor(void);
WINPLAT_API BOOL GetCursorPos(LPPOINT point);
WINPLAT_API BOOL SetCursorPos(int x, int y);
// Raises or lowers a display counter and returns it; the cursor shows while the count is 0 or
// more. Each hide needs a matching show, since two hides followed by one show leave it hidden.
WINPLAT_API int ShowCursor(BOOL show);

// Hit testing: a point in the parent's client area, or on the screen.
#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004
WINPLAT_API HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
WINPLAT_API HWND ChildWindowFromPoint(HWND parent, POINT point);
WINPLAT_API HWND WindowFromPoint(POINT point);

// ---------------------------------------------------------------------------
// Dialogs

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NEXTDLGCTL 0x0028
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Marks a valid answer to DM_GETDEFID: it fills the high word and the id fills the low one, so
// IDOK as default gives 0x534B0001. Check the high word before using the id.
#define DC_HASDEFID 0x534B
#define MSGF_DIALOGBOX 0

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L

// The dialog class's extra bytes: DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define DLGWINDOWEXTRA 48
#else
// Covers the system's own fields, which end at DWLP_USER plus one pointer: 12 bytes on a 32-bit
// build and 24 on a 64-bit one. A custom dialog class adds its own bytes after DLGWINDOWEXTRA, not
// after DWLP_USER.
#define DLGWINDOWEXTRA 30
#endif
#define WC_DIALOG (MAKEINTRESOURCEW(0x8002))

// The extended template's fixed header (a variable part follows, as in
// DLGTEMPLATE: menu, class, caption, then the font when DS_SETFONT is set).
#pragma pack(push, 2)
struct DLGTEMPLATEEX_HEAD {
    WORD dlgVer;
    // With dlgVer this tells the two template kinds apart. An extended template has 1 and 0xFFFF
    // here, in the place where DLGTEMPLATE keeps its style, so check these words before choosing a
    // layout.
    WORD signature;
    DWORD helpID;
    // The extended style comes before the style, the reverse of DLGTEMPLATE, so the two headers
    // cannot share reading code.
    DWORD exStyle;
    DWORD style;
    WORD cDlgItems;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
// Two WORDs and three DWORDs put cDlgItems at 4 + 12 = 16, and five 16-bit fields from there end
// at 26.
static_assert(sizeof(DLGTEMPLATEEX_HEAD) == 26 && offsetof(DLGTEMPLATEEX_HEAD, cDlgItems) == 16);

// Makes a modeless dialog and returns at once. The caller's message loop must run IsDialogMessageW
// for it, and it is closed with DestroyWindow, not EndDialog.
WINPLAT_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param);
WINPLAT_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param);
// Modal: returns after the dialog procedure calls EndDialog, with the result given there. Failure
// is reported as -1, so avoid that value as a dialog's own result.
WINPLAT_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param);
// A template named by an ANSI name or by MAKEINTRESOURCEA(id).
WINPLAT_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param);
WINPLAT_API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param);
#define CreateDialogIndirectParamA CreateDialogIndirectParamW
// The procedure gets the text messages (WM_SETTEXT, WM_GETTEXT) in ANSI.
WINPLAT_API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param);
// Marks the dialog as finished; the modal loop destroys it afterwards. Code after the call in the
// dialog procedure still runs, so return soon.
WINPLAT_API BOOL EndDialog(HWND dialog, INT_PTR result);
// Calls the procedure stored at DWLP_DLGPROC and then does the default work. That procedure must
// return FALSE for messages it ignores and not call this function, which would call it again.
WINPLAT_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Scales by the dialog's own font: x units are quarters of the average character width and y units
// eighths of its height. With an 8-pixel average width, 40 units become 80 pixels.
WINPLAT_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
// Based on the system font, with the horizontal unit in the low word and the vertical one in the
// high word. For a dialog that sets another font, use MapDialogRect.
WINPLAT_API LONG GetDialogBaseUnits(void);
WINPLAT_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                        LPARAM lParam);
WINPLAT_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// The text is ANSI (the process's code page).
WINPLAT_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WINPLAT_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
// ANSI text; at most size - 1 bytes and a terminator, never a split
// double-byte character.
WINPLAT_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
// The text messages are converted as SendMessageA does.
WINPLAT_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                        LPARAM lParam);

// The dialog manager's keyboard: Tab and the arrows move the focus, Enter
// and Escape press the default and Cancel buttons, mnemonics reach their
// controls, F1 asks for help.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS. With it a control can claim a single key message, so Tab or
// Enter reaches the control instead of the dialog manager.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define HELPINFO_WINDOW 0x0001
// WM_HELP passes a pointer to this in lParam. On a 64-bit build three 4-byte fields are padded to
// 16, so the handle, the context id and MousePos fall at 16, 24 and 32.
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
typedef HELPINFO* LPHELPINFO;
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(HELPINFO) == 40 && offsetof(HELPINFO, MousePos) == 32);
#else
static_assert(sizeof(HELPINFO) == 28 && offsetof(HELPINFO, MousePos) == 20);
#endif

// Call it in the loop before TranslateMessage. A nonzero result means the message is already
// handled, and dispatching it again would deliver it twice.
WINPLAT_API BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
#define IsDialogMessageA IsDialogMessageW
#define IsDialogMessage IsDialogMessageW
WINPLAT_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
WINPLAT_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
WINPLAT_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
WINPLAT_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks one button and clears the others whose ids lie from first to last, so a group needs a
// continuous id range: with 101 to 103 and check 102, 101 and 103 are cleared.
WINPLAT_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
WINPLAT_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Returns 0 both for the text "0" and for text that is not a number; the translated flag tells
// them apart. A signed -5 comes back as the UINT 4294967291, so cast the result to int.
WINPLAT_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
WINPLAT_API DWORD GetWindowContextHelpId(HWND hwnd);
WINPLAT_API BOOL SetWindowContextHelpId(HWND hwnd, DWORD id);

// ---------------------------------------------------------------------------
// The standard controls: button, static, edit

#define WC_BUTTONW u"Button"
// A u literal is made of char16_t, which is 16 bits on every platform, whereas an L literal
// follows the size of wchar_t. Wide strings passed to these functions need the same form.
#define WC_STATICW u"Static"
#define WC_EDITW u"Edit"

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// The low four bits are one number, not flags: BS_AUTOCHECKBOX is 3, which includes the bits of
// both 1 and 2. Mask the style first and compare for equality.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

// Zero in the high word of WM_COMMAND's wParam, which a menu command also has. A nonzero lParam,
// the control's window, tells a button click from a menu choice.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Five bits wide, unlike the four of BS_TYPEMASK, because the etched types start at 0x10. With a
// four-bit mask SS_ETCHEDFRAME (0x12) would look like SS_RIGHT (0x02).
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETTABSTOPS 0x00CB
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// Sent before the changed text is drawn, while EN_CHANGE comes after. A handler that sets the
// control's text again from either one needs a guard against re-entry.
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// ---------------------------------------------------------------------------
// List box and combo box

#define WC_LISTBOXW u"ListBox"
#define WC_COMBOBOXW u"ComboBox"

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
// Decides whether an owner-drawn list keeps text. Without it the pointer given to LB_ADDSTRING is
// stored as the item's data, so the caller must keep what it points to alive.
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L

#define LB_OKAY 0
// Negative, so keep the result in a signed type. LB_GETITEMDATA can also return -1 as a genuine
// stored value, which makes the two cases look alike.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
// Takes no buffer size. Ask for LB_GETTEXTLEN first and allocate one character more for the
// terminator; CB_GETLBTEXT and CB_GETLBTEXTLEN work the same way.
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2

#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The low two bits are a number: 3 is a kind of its own, not simple plus drop-down. Compare (style
// & 3) for equality.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L

#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158

#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
// Not the list box numbering: LBN_SETFOCUS is 4, which here means losing the focus. A handler must
// know which control sent the code.
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Owner-drawn controls
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_NOFOCUSRECT 0x0200
#define ODS_COMBOBOXEDIT 0x1000

// The receiver of WM_MEASUREITEM writes itemWidth and itemHeight. There is no window handle,
// because the message can come while the control is still being created, so identify it by CtlID.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    // An empty list or combo box is drawn with -1 here to show its focus. As the field is
    // unsigned, compare with static_cast<UINT>(-1) before using it as an index.
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    // Lent for the length of the message: put back any object selected into it, and do not release
    // it.
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(MEASUREITEMSTRUCT) == 32 && offsetof(MEASUREITEMSTRUCT, itemData) == 24);
static_assert(sizeof(DRAWITEMSTRUCT) == 64 && offsetof(DRAWITEMSTRUCT, rcItem) == 40);
#else
static_assert(sizeof(MEASUREITEMSTRUCT) == 24 && offsetof(MEASUREITEMSTRUCT, itemData) == 20);
static_assert(sizeof(DRAWITEMSTRUCT) == 48 && offsetof(DRAWITEMSTRUCT, rcItem) == 28);
#endif

// ---------------------------------------------------------------------------
// Message boxes

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
// The icon bits are a number, not flags: 0x30 includes both 0x10 and 0x20. Apply MB_ICONMASK and
// compare for equality.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
// The masks split a type into independent fields: 0x123 is MB_YESNOCANCEL (3), MB_ICONQUESTION
// (0x20) and MB_DEFBUTTON2 (0x100).
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

#define ERROR_INVALID_MSGBOX_STYLE 1158L

// Returns the id of the chosen button, or 0 on failure. Compare with IDYES and the like, because
// IDNO is 7 and counts as true in a condition.
WINPLAT_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
WINPLAT_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
WINPLAT_API int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD language);
WINPLAT_API BOOL MessageBeep(UINT type);

// ---------------------------------------------------------------------------
// Scroll bars (the control; a window's own bars are not drawn)

#define WC_SCROLLBARW u"ScrollBar"
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA

// Set cbSize and fMask before reading as well as before writing; fMask chooses the fields that
// take part, and the rest are left alone.
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    // The page size also limits the position: the thumb stops at nMax - nPage + 1. With a range of
    // 0 to 99 and a page of 10 the last position is 90.
    UINT nPage;
    int nPos;
    int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
static_assert(sizeof(SCROLLINFO) == 28);

// For SB_CTL only: the scroll bar control is the window.
WINPLAT_API int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
WINPLAT_API BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
WINPLAT_API int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
WINPLAT_API int GetScrollPos(HWND hwnd, int bar);
WINPLAT_API BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);

// ---------------------------------------------------------------------------
// Painting

#define WM_NCPAINT 0x0085
#define WM_CTLCOLORSCROLLBAR 0x0137

// Filled by BeginPaint and handed unchanged to EndPaint. On a 64-bit build rcPaint starts at 12,
// and the content ends at 68 before padding to 72.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PAINTSTRUCT) == 72 && offsetof(PAINTSTRUCT, rcPaint) == 12);
#else
static_assert(sizeof(PAINTSTRUCT) == 64 && offsetof(PAINTSTRUCT, rcPaint) == 8);
#endif

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
// Paints before RedrawWindow returns. Without it or RDW_ERASENOW an invalidated area waits for the
// next WM_PAINT.
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// Used while handling WM_PAINT and paired with EndPaint. It clears the update region; a handler
// that skips it, without ValidateRect, would be sent WM_PAINT again and again.
WINPLAT_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
WINPLAT_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
WINPLAT_API HDC GetDC(HWND hwnd);
// How many GDI objects the process holds (GR_GDIOBJECTS only): a leak shows
// as a count that grows.
#define GR_GDIOBJECTS 0
WINPLAT_API DWORD GetGuiResources(HANDLE process, DWORD flags);
WINPLAT_API HDC GetWindowDC(HWND hwnd);
// Pairs with GetDC and GetWindowDC. A context from BeginPaint goes back through EndPaint instead.
WINPLAT_API int ReleaseDC(HWND hwnd, HDC hdc);
// Marks an area without drawing it, and a null rect marks the whole client area. Several calls
// before the next WM_PAINT merge into one repaint; UpdateWindow forces it at once.
WINPLAT_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
WINPLAT_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
WINPLAT_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
WINPLAT_API BOOL UpdateWindow(HWND hwnd);
WINPLAT_API BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// Rectangles
WINPLAT_API BOOL SetRect(LPRECT r, int left, int top, int right, int bottom);
WINPLAT_API BOOL SetRectEmpty(LPRECT r);
WINPLAT_API BOOL IsRectEmpty(const RECT* r);
WINPLAT_API BOOL OffsetRect(LPRECT r, int dx, int dy);
// Moves each edge outward, so the width grows by twice dx: 10 to 20 with dx = 2 becomes 8 to 22.
// Negative values shrink the rectangle.
WINPLAT_API BOOL InflateRect(LPRECT r, int dx, int dy);
WINPLAT_API BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
WINPLAT_API BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);
// Left and top belong to the rectangle, right and bottom do not, so two rectangles that share an
// edge do not both claim a point on it.
WINPLAT_API BOOL PtInRect(const RECT* r, POINT p);

// Drawing with the window system's look
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Takes effect together with DT_SINGLELINE. DT_TOP and DT_LEFT are 0, so they are the defaults and
// cannot be tested with &.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing: the rectangle is changed to fit the text. With DT_WORDBREAK the
// given width is kept as the wrapping limit and the height grows.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_HIDEPREFIX 0x00100000

struct DRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    UINT uiLengthDrawn;
};
typedef DRAWTEXTPARAMS* LPDRAWTEXTPARAMS;
static_assert(sizeof(DRAWTEXTPARAMS) == 20);

WINPLAT_API int DrawTextW(HDC hdc, LPCWSTR text, int n, LPRECT rect, UINT format);
WINPLAT_API int DrawTextA(HDC hdc, LPCSTR text, int n, LPRECT rect, UINT format);
WINPLAT_API int DrawTextExW(HDC hdc, LPWSTR text, int n, LPRECT rect, UINT format,
                            LPDRAWTEXTPARAMS params);
WINPLAT_API int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Drawn by inverting pixels, so a second call with the same rectangle removes it. Keep the calls
// in pairs, and erase before moving the rectangle.
WINPLAT_API BOOL DrawFocusRect(HDC hdc, const RECT* rect);
// One brush per system colour, owned by the system: DeleteObject leaves it.
WINPLAT_API HBRUSH GetSysColorBrush(int index);

// Icons, cursors and bitmaps from resources
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK
// The same number as IDI_APPLICATION. Icons and cursors are numbered separately, so the loading
// function decides which is meant, and the compiler does not catch a swapped name.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_HAND MAKEINTRESOURCEW(32649)

#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
// The system keeps a shared image, so its handle must not be destroyed. An image loaded by
// LoadImageW without this flag belongs to the caller.
#define LR_SHARED 0x00008000

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

WINPLAT_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
WINPLAT_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
WINPLAT_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The type argument (IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR) decides what the returned HANDLE
// really is, and with it the matching call to free it.
WINPLAT_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy,
                              UINT flags);
WINPLAT_API HICON LoadIconA(HINSTANCE instance, LPCSTR name);
WINPLAT_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
WINPLAT_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
WINPLAT_API BOOL DestroyIcon(HICON icon);
WINPLAT_API BOOL DestroyCursor(HCURSOR cursor);
WINPLAT_API BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
WINPLAT_API BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step,
                            HBRUSH flicker, UINT flags);

// ---------------------------------------------------------------------------
// Pop-up menus, WinHelp and device notifications (menus.cc, services.cc).
// A pop-up menu is shown to nobody: the test script picks its item.

#define ERROR_INVALID_MENU_HANDLE 1401L

#define WM_INITMENUPOPUP 0x0117
#define WM_DEVICECHANGE 0x0219

#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L
// Zero, so an item is looked up by its id unless MF_BYPOSITION is given. With that flag the item
// argument is an index counted from 0.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L

#define TPM_LEFTALIGN 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

WINPLAT_API HMENU CreatePopupMenu(void);
// Showing a menu does not use it up: whoever called CreatePopupMenu destroys it after tracking
// ends.
WINPLAT_API BOOL DestroyMenu(HMENU menu);
WINPLAT_API BOOL IsMenu(HMENU menu);
// Text items and separators; MF_POPUP (cascading menus) is not offered.
WINPLAT_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
WINPLAT_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
WINPLAT_API int GetMenuItemCount(HMENU menu);
// The previous state, or (DWORD)-1 when there is no such item.
WINPLAT_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
WINPLAT_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// With TPM_RETURNCMD the chosen command (0 for none); otherwise nonzero, and
// a chosen command is posted to `owner` as WM_COMMAND.
WINPLAT_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                const RECT* rect);
WINPLAT_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner,
                                  LPTPMPARAMS params);

#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_CONTEXTMENU 0x000AL
#define HELP_FINDER 0x000BL
#define HELP_WM_HELP 0x000CL

WINPLAT_API BOOL WinHelpW(HWND caller, LPCWSTR file, UINT command, ULONG_PTR data);

// A plain void pointer, unlike the handles made with DECLARE_HANDLE, so the compiler accepts any
// object pointer where one is expected.
typedef void* HDEVNOTIFY;
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

// Only device-interface filters (DBT_DEVTYP_DEVICEINTERFACE) to a window.
WINPLAT_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
WINPLAT_API HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
WINPLAT_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// --- Settings changed -------------------------------------------------------------
// Sent to top-level windows when a setting changed; a property sheet passes
// it on to its pages.
#define WM_WININICHANGE 0x001A
#define WM_SETTINGCHANGE WM_WININICHANGE
// Sent to top-level windows when a printer's default settings changed.
#define WM_DEVMODECHANGE 0x001B
// The clipboard: one per process, opened by one thread at a time; text only.
#define CF_TEXT 1
#define CF_UNICODETEXT 13
WINPLAT_API BOOL OpenClipboard(HWND newOwner);
WINPLAT_API BOOL CloseClipboard(void);
WINPLAT_API BOOL EmptyClipboard(void);
// On success the clipboard owns the handle and the caller must not free it; on failure it is still
// the caller's. The order is OpenClipboard, EmptyClipboard, this call, then CloseClipboard.
WINPLAT_API HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle still belongs to the clipboard: copy the text out before CloseClipboard and do not
// free it.
WINPLAT_API HANDLE GetClipboardData(UINT format);
WINPLAT_API BOOL IsClipboardFormatAvailable(UINT format);
