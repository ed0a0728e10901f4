// Windows: classes, the handle table, the window tree, geometry, styles, text
// and window longs. Window procedures always run without the table's lock, so
// a procedure may call back into any function here.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

std::recursive_mutex g_mu;

// Handles are numbers: the low 16 bits index a slot, the high bits count the
// slot's reuse, so a handle kept past DestroyWindow never names a newer window.
struct Slot {
    std::shared_ptr<Window> window;
    uint16_t generation = 0;
};
std::vector<Slot> g_slots;
std::deque<uint16_t> g_free;  // reused oldest first, to keep stale values stale longer

std::vector<std::shared_ptr<WndClass>> g_classes;
ATOM g_nextAtom = 0xC000;

constexpr uint32_t kIndexBits = 16;

HWND MakeHandle(uint16_t index, uint16_t generation) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(generation) << kIndexBits | index);
}

// Requires g_mu.
Window* Find(HWND h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v >> 31 || v == 0) return nullptr;
    uint16_t index = static_cast<uint16_t>(v & 0xFFFF);
    uint16_t generation = static_cast<uint16_t>(v >> kIndexBits);
    if (index >= g_slots.size() || generation == 0) return nullptr;
    Slot& s = g_slots[index];
    if (!s.window || s.generation != generation) return nullptr;
    return s.window.get();
}

Window* Desktop();

HWND AddWindow(std::shared_ptr<Window> w) {
    uint16_t index;
    if (g_slots.size() < 2) g_slots.resize(2);  // slot 0 is never a window
    if (!g_free.empty() && g_slots.size() > 0xFFFE) {
        index = g_free.front();
        g_free.pop_front();
    } else if (g_slots.size() <= 0xFFFE) {
        index = static_cast<uint16_t>(g_slots.size());
        g_slots.emplace_back();
    } else {
        return nullptr;
    }
    Slot& s = g_slots[index];
    s.generation = static_cast<uint16_t>(s.generation % 0x7FFF + 1);
    s.window = std::move(w);
    s.window->handle = MakeHandle(index, s.generation);
    return s.window->handle;
}

Window* Desktop() {
    static Window* desktop = [] {
        auto w = std::make_shared<Window>();
        w->desktop = true;
        w->style = WS_VISIBLE | WS_CLIPCHILDREN;
        w->proc = DefWindowProcW;
        Window* raw = w.get();
        AddWindow(std::move(w));
        return raw;
    }();
    return desktop;
}

bool IsAtom(LPCWSTR name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// Requires g_mu. Local classes of the instance first, then global ones.
std::shared_ptr<WndClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    auto matches = [&](const WndClass& c) {
        if (IsAtom(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        return EqualNoCase(c.name, WStr(name));
    };
    for (auto& c : g_classes)
        if (!c->global && c->instance == instance && matches(*c)) return c;
    for (auto& c : g_classes)
        if (c->global && matches(*c)) return c;
    return nullptr;
}

Insets Of(const Window& w) {
    // A combo box's scroll styles are its drop-down list's, not its own.
    const bool combo = w.cls && EqualNoCase(w.cls->name, u"ComboBox");
    return FrameInsets(w.style, w.exStyle, false, !combo);
}

// Screen position of a window's client origin. Requires g_mu.
POINT ClientOrigin(const Window* w) {
    if (w->desktop) return {0, 0};
    POINT p = w->parent ? ClientOrigin(w->parent) : POINT{0, 0};
    Insets in = Of(*w);
    return {p.x + w->rect.left + in.left, p.y + w->rect.top + in.top};
}

RECT ScreenRect(const Window* w) {
    if (w->desktop) {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    POINT p = w->parent ? ClientOrigin(w->parent) : POINT{0, 0};
    return {p.x + w->rect.left, p.y + w->rect.top, p.x + w->rect.right, p.y + w->rect.bottom};
}

void Unlink(Window* w) {
    if (!w->parent) return;
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    w->parent = nullptr;
}

// The window named by a handle, usable from the calling thread; sets the last
// error otherwise. Requires g_mu.
Window* Checked(HWND h) {
    Window* w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

void DestroyTree(HWND h);

// Removes a window that never got a message. Requires g_mu.
void Discard(Window* w) {
    Unlink(w);
    if (w->cls) --w->cls->windows;
    uint16_t index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(w->handle) & 0xFFFF);
    g_slots[index].window.reset();
    g_free.push_back(index);
}

}  // namespace

Insets FrameInsets(DWORD style, DWORD exStyle, bool menu, bool scrollBars) {
    Insets in;
    int b = 0;
    if (style & WS_THICKFRAME)
        b = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        b = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) b += GetSystemMetrics(SM_CXBORDER);
    in.left = in.right = in.top = in.bottom = b;
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += GetSystemMetrics(SM_CYCAPTION);
    if (menu) in.top += GetSystemMetrics(SM_CYMENU);
    if (scrollBars) {
        if (style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
        if (style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
    }
    return in;
}

// --- Messages to one window ---------------------------------------------------

namespace {
// Messages after which a control shows something else: it is painted again.
bool ChangesLook(UINT m) {
    switch (m) {
        case WM_SETTEXT:
        case WM_CHAR:
        case WM_KEYDOWN:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_PASTE:
        case WM_CLEAR:
        case BM_SETCHECK:
        case BM_SETSTATE:
        case BM_SETSTYLE:
        case BM_CLICK:
        case BM_SETIMAGE:
        case STM_SETICON:
        case STM_SETIMAGE:
        case EM_SETSEL:
        case EM_REPLACESEL:
        case EM_UNDO:
        case EM_SETREADONLY:
        case EM_SETPASSWORDCHAR:
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case LB_DELETESTRING:
        case LB_RESETCONTENT:
        case LB_SETCURSEL:
        case LB_SETSEL:
        case LB_SETTOPINDEX:
        case LB_SETITEMHEIGHT:
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_DELETESTRING:
        case CB_RESETCONTENT:
        case CB_SETCURSEL:
        case CB_SETITEMHEIGHT:
        case CB_SHOWDROPDOWN:
        case UDM_SETPOS:
        case UDM_SETRANGE:
        case TBM_SETPOS:
        case TBM_SETRANGE:
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX:
        case SBM_SETPOS:
        case SBM_SETRANGE:
        case SBM_SETSCROLLINFO:
            return true;
    }
    return false;
}
}  // namespace

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* ok) {
    WNDPROC proc;
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) {
            if (ok) *ok = false;
            return 0;
        }
        if (!w->desktop && w->thread != std::this_thread::get_id()) {
            // Nothing here sends across threads; a message that would have to
            // wait for another thread's loop is refused rather than delivered
            // on the wrong thread.
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            if (ok) *ok = false;
            return 0;
        }
        proc = w->proc;
    }
    if (ok) *ok = true;
    LRESULT r = proc ? proc(hwnd, message, wParam, lParam) : 0;
    if (ChangesLook(message) && IsWindow(hwnd) && IsSystemControl(hwnd))
        InvalidateRect(hwnd, nullptr, TRUE);
    return r;
}

bool OwnedByThisThread(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    return w && (w->desktop || w->thread == std::this_thread::get_id());
}

HCURSOR ClassCursor(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    return w && w->cls ? w->cls->cursor : nullptr;
}

HBRUSH ClassBackground(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    return w && w->cls ? w->cls->background : nullptr;
}

bool IsSelfOrDescendant(HWND root, HWND hwnd) {
    std::lock_guard lock(g_mu);
    for (Window* w = Find(hwnd); w; w = w->parent)
        if (w->handle == root) return true;
    return false;
}

namespace {

void DestroyTree(HWND h) {
    std::vector<HWND> children;
    HWND parent = nullptr;
    HWND heir = nullptr;
    bool notifyParent = false;
    int id = 0;
    {
        std::lock_guard lock(g_mu);
        Window* w = Find(h);
        if (!w || w->destroying) return;
        w->destroying = true;
        if (w->parent && !w->parent->desktop && (w->style & WS_CHILD) && !w->parent->destroying)
            heir = w->parent->handle;
        if (w->parent && !w->parent->desktop && (w->style & WS_CHILD) &&
            !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
            parent = w->parent->handle;
            notifyParent = true;
            id = static_cast<int>(w->id);
        }
        // Owned top-level windows go before their owner.
        for (Window* top : Desktop()->children)
            if (top->owner == h) children.push_back(top->handle);
    }
    for (HWND owned : children) DestroyTree(owned);
    children.clear();
    ForgetInput(h, heir);
    if (notifyParent)
        Deliver(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, id), reinterpret_cast<LPARAM>(h),
                nullptr);
    Deliver(h, WM_DESTROY, 0, 0, nullptr);
    {
        std::lock_guard lock(g_mu);
        if (Window* w = Find(h))
            for (Window* c : w->children) children.push_back(c->handle);
    }
    for (HWND c : children) DestroyTree(c);
    Deliver(h, WM_NCDESTROY, 0, 0, nullptr);
    RemovePosted(h);
    // Children that the procedures created during destruction go as well.
    {
        std::vector<HWND> late;
        {
            std::lock_guard lock(g_mu);
            if (Window* w = Find(h))
                for (Window* c : w->children) late.push_back(c->handle);
        }
        for (HWND c : late) DestroyTree(c);
    }
    ForgetPaint(h);
    std::lock_guard lock(g_mu);
    Window* w = Find(h);
    if (!w) return;
    // Whatever is still being destroyed further up the stack is cut loose.
    for (Window* c : w->children) c->parent = nullptr;
    w->children.clear();
    Unlink(w);
    if (w->cls) --w->cls->windows;
    uint16_t index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(h) & 0xFFFF);
    g_slots[index].window.reset();
    g_free.push_back(index);
}

}  // namespace
}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

// --- Classes ------------------------------------------------------------------

WINPLAT_API ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || wc->cbWndExtra < 0 ||
        wc->cbClsExtra < 0 || wc->cbWndExtra > 40960 || wc->cbClsExtra > 40960) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (IsAtom(wc->lpszClassName) || !wc->lpszClassName[0] || WLen(wc->lpszClassName) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(g_mu);
    bool global = (wc->style & CS_GLOBALCLASS) != 0;
    for (auto& c : g_classes)
        if (EqualNoCase(c->name, WStr(wc->lpszClassName)) &&
            (c->global || global || c->instance == wc->hInstance)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    if (g_nextAtom == 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->name = WStr(wc->lpszClassName);
    c->atom = g_nextAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    c->global = global;
    g_classes.push_back(c);
    return c->atom;
}

WINPLAT_API ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

WINPLAT_API ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName ||
        reinterpret_cast<uintptr_t>(wc->lpszClassName) < 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = AnsiToWide(wc->lpszClassName);
    std::u16string menu = wc->lpszMenuName ? AnsiToWide(wc->lpszMenuName) : u"";
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,
                   wc->lpfnWndProc,     wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,
                   wc->hIcon,           wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName ? menu.c_str() : nullptr,
                   name.c_str(),        wc->hIconSm};
    return RegisterClassExW(&ex);
}

WINPLAT_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    std::lock_guard lock(g_mu);
    auto c = className ? FindClass(className, instance) : nullptr;
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g_classes.erase(std::remove(g_classes.begin(), g_classes.end(), c), g_classes.end());
    return TRUE;
}

WINPLAT_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
    std::lock_guard lock(g_mu);
    auto c = className ? FindClass(className, instance) : nullptr;
    if (!c || !wc) {
        SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = className;
    wc->hIconSm = nullptr;
    return c->atom;
}

WINPLAT_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w) return 0;
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string name = w->desktop ? u"#32769" : w->cls->name;
    size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

WINPLAT_API int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    WCHAR wide[257];
    if (!GetClassNameW(hwnd, wide, 257)) return 0;
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string a = WideToAnsi(wide);
    size_t n = std::min(a.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, a.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// --- Creation and destruction --------------------------------------------------

WINPLAT_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, LPVOID param) {
    EnsureSystemClasses();
    HWND hwnd;
    HWND parentHandle = nullptr;
    {
        std::lock_guard lock(g_mu);
        if (!className) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto cls = FindClass(className, instance);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        bool messageOnly = parent == HWND_MESSAGE;
        Window* p = nullptr;
        if (parent && !messageOnly) {
            p = Checked(parent);
            if (!p) return nullptr;
        }
        if ((style & WS_CHILD) && !p) {
            SetLastError(messageOnly ? ERROR_INVALID_PARAMETER : ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto w = std::make_shared<Window>();
        w->cls = cls;
        w->proc = cls->proc;
        w->style = style;
        w->exStyle = exStyle;
        w->instance = instance;
        w->thread = std::this_thread::get_id();
        w->messageOnly = messageOnly;
        w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        if (style & WS_CHILD) {
            w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
        } else if (p) {
            // A top-level window's "parent" is its owner: the owner's root.
            Window* root = p;
            while (!root->parent->desktop) root = root->parent;
            w->owner = root->handle;
        }
        if (!(style & WS_CHILD)) {
            if (x == CW_USEDEFAULT) x = y = 0;
            if (width == CW_USEDEFAULT) {
                width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
                height = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
            }
        } else {
            if (x == CW_USEDEFAULT) x = y = 0;
            if (width == CW_USEDEFAULT) width = height = 0;
        }
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        Window* raw = w.get();
        hwnd = AddWindow(std::move(w));
        if (!hwnd) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        ++cls->windows;
        if (style & WS_CHILD) {
            raw->parent = p;
            p->children.push_back(raw);
            parentHandle = p->handle;
        } else {
            raw->parent = Desktop();
            auto& tops = Desktop()->children;
            tops.insert(tops.begin(), raw);
        }
    }
    CREATESTRUCTW cs{param, instance, menu,        parent,     height,    width,
                     y,     x,        LONG(style), windowName, className, exStyle};
    // The CBT hook sees the window before its procedure does and may refuse it.
    CBT_CREATEWNDW cbt{&cs, HWND_TOP};
    if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(&cbt))) {
        std::lock_guard lock(g_mu);
        if (Window* w = Find(hwnd)) Discard(w);
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyTree(hwnd);
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyTree(hwnd);
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;  // destroyed by its own procedure
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    POINT origin{0, 0};
    MapWindowPoints(hwnd, parentHandle, &origin, 1);
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (parentHandle && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageW(parentHandle, WM_PARENTNOTIFY,
                     MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<uintptr_t>(menu))),
                     reinterpret_cast<LPARAM>(hwnd));
    if (IsWindow(hwnd) && (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))
        WindowShownOrMoved(hwnd, true);
    if ((style & WS_VISIBLE) && !(style & WS_CHILD) && IsWindow(hwnd)) {
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (IsWindow(hwnd) && !(style & WS_DISABLED)) SetActiveWindow(hwnd);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

WINPLAT_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, LPVOID param) {
    bool atom = reinterpret_cast<uintptr_t>(className) < 0x10000;
    std::u16string cls = atom || !className ? u"" : AnsiToWide(className);
    std::u16string name = windowName ? AnsiToWide(windowName) : u"";
    return CreateWindowExW(exStyle, atom ? reinterpret_cast<LPCWSTR>(className) : cls.c_str(),
                           windowName ? name.c_str() : nullptr, style, x, y, width, height, parent,
                           menu, instance, param);
}

WINPLAT_API BOOL DestroyWindow(HWND hwnd) {
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return FALSE;
        if (w->desktop || w->thread != std::this_thread::get_id()) {
            SetLastError(w->desktop ? ERROR_ACCESS_DENIED : ERROR_WINDOW_OF_OTHER_THREAD);
            return FALSE;
        }
    }
    if (CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) return FALSE;
    DestroyTree(hwnd);
    return TRUE;
}

WINPLAT_API BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(g_mu);
    return Find(hwnd) ? TRUE : FALSE;
}

// --- The tree -------------------------------------------------------------------

WINPLAT_API HWND GetDesktopWindow(void) {
    std::lock_guard lock(g_mu);
    return Desktop()->handle;
}

WINPLAT_API BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    if (!w || !(w->style & WS_CHILD)) return FALSE;
    for (Window* p = w->parent; p && !p->desktop; p = p->parent) {
        if (p->handle == parent) return TRUE;
        if (!(p->style & WS_CHILD)) break;
    }
    return FALSE;
}

WINPLAT_API HWND GetParent(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent ? w->parent->handle : nullptr;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

WINPLAT_API HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || w->desktop) return nullptr;
    switch (flags) {
        case GA_PARENT:
            return w->parent ? w->parent->handle : nullptr;
        case GA_ROOT:
        case GA_ROOTOWNER: {
            while (w->parent && !w->parent->desktop) w = w->parent;
            if (flags == GA_ROOTOWNER)
                while (Window* o = Find(w->owner)) w = o;
            return w->handle;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

WINPLAT_API HWND SetParent(HWND hwnd, HWND newParent) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || w->desktop) return nullptr;
    Window* p = newParent ? Checked(newParent) : Desktop();
    if (!p) return nullptr;
    for (Window* a = p; a; a = a->parent)
        if (a == w) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    Window* old = w->parent;
    HWND oldHandle = old ? old->handle : nullptr;
    Unlink(w);
    w->parent = p;
    p->children.push_back(w);
    return oldHandle;
}

WINPLAT_API HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
    if (cmd == GW_OWNER) return w->owner;
    if (cmd > GW_HWNDPREV) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!w->parent) return nullptr;
    auto& sib = w->parent->children;
    auto it = std::find(sib.begin(), sib.end(), w);
    switch (cmd) {
        case GW_HWNDFIRST:
            return sib.front()->handle;
        case GW_HWNDLAST:
            return sib.back()->handle;
        case GW_HWNDNEXT:
            return it + 1 == sib.end() ? nullptr : (*(it + 1))->handle;
        default:
            return it == sib.begin() ? nullptr : (*(it - 1))->handle;
    }
}

WINPLAT_API HWND GetTopWindow(HWND hwnd) {
    return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD);
}

WINPLAT_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> all;
    {
        std::lock_guard lock(g_mu);
        Window* p = parent ? Checked(parent) : Desktop();
        if (!p || !proc) return FALSE;
        std::function<void(Window*)> walk = [&](Window* w) {
            for (Window* c : w->children) {
                all.push_back(c->handle);
                walk(c);
            }
        };
        walk(p);
    }
    // Windows destroyed by an earlier callback are skipped.
    for (HWND h : all)
        if (IsWindow(h) && !proc(h, param)) break;
    return TRUE;
}

namespace {
HWND FindAmong(Window* parent, HWND after, LPCWSTR className, LPCWSTR windowName) {
    auto& kids = parent->children;
    auto it = kids.begin();
    if (after) {
        it = std::find_if(kids.begin(), kids.end(), [&](Window* w) { return w->handle == after; });
        if (it == kids.end()) return nullptr;
        ++it;
    }
    for (; it != kids.end(); ++it) {
        Window* w = *it;
        if (w->messageOnly || w->destroying) continue;
        if (className) {
            bool match =
                IsAtom(className)
                    ? w->cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))
                    : EqualNoCase(w->cls->name, WStr(className));
            if (!match) continue;
        }
        if (windowName && !EqualNoCase(w->text, WStr(windowName))) continue;
        return w->handle;
    }
    return nullptr;
}
}  // namespace

WINPLAT_API HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className,
                               LPCWSTR windowName) {
    std::lock_guard lock(g_mu);
    Window* p = parent ? Checked(parent) : Desktop();
    if (!p) return nullptr;
    HWND h = FindAmong(p, childAfter, className, windowName);
    if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
    return h;
}

WINPLAT_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

WINPLAT_API HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    bool atom = reinterpret_cast<uintptr_t>(className) < 0x10000;
    std::u16string cls = atom || !className ? u"" : AnsiToWide(className);
    std::u16string name = windowName ? AnsiToWide(windowName) : u"";
    return FindWindowW(atom ? reinterpret_cast<LPCWSTR>(className) : cls.c_str(),
                       windowName ? name.c_str() : nullptr);
}

WINPLAT_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return static_cast<DWORD>(std::hash<std::thread::id>{}(w->thread) & 0x7FFFFFFF) | 1;
}

WINPLAT_API DWORD GetWindowContextHelpId(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    return w ? w->helpId : 0;
}

WINPLAT_API BOOL SetWindowContextHelpId(HWND hwnd, DWORD id) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w) return FALSE;
    w->helpId = id;
    return TRUE;
}

WINPLAT_API int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

WINPLAT_API HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(g_mu);
    Window* p = Checked(dialog);
    if (!p) return nullptr;
    for (Window* c : p->children)
        if (static_cast<int>(c->id) == id && !c->destroying) return c->handle;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

// --- Geometry -------------------------------------------------------------------

WINPLAT_API BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || !rect) return FALSE;
    *rect = ScreenRect(w);
    return TRUE;
}

WINPLAT_API BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || !rect) return FALSE;
    RECT r = ScreenRect(w);
    Insets in = w->desktop ? Insets{} : Of(*w);
    *rect = {0, 0, std::max(0, r.right - r.left - in.left - in.right),
             std::max(0, r.bottom - r.top - in.top - in.bottom)};
    return TRUE;
}

WINPLAT_API BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

WINPLAT_API BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    std::lock_guard lock(g_mu);
    Window* w = Checked(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

WINPLAT_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard lock(g_mu);
    Window* a = from ? Checked(from) : Desktop();
    Window* b = to ? Checked(to) : Desktop();
    if (!a || !b) return 0;
    POINT oa = ClientOrigin(a), ob = ClientOrigin(b);
    LONG dx = oa.x - ob.x, dy = oa.y - ob.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(0);
    return MAKELONG(dx, dy);
}

WINPLAT_API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Insets in = FrameInsets(style, exStyle, menu != FALSE, false);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

WINPLAT_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                              UINT flags) {
    WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return FALSE;
        if (w->desktop) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (flags & SWP_NOMOVE) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = w->rect.right - w->rect.left;
            pos.cy = w->rect.bottom - w->rect.top;
        }
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return FALSE;
        pos.cx = std::max(pos.cx, 0);
        pos.cy = std::max(pos.cy, 0);
        w->rect = {pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (pos.flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (!(pos.flags & SWP_NOZORDER) && w->parent) {
            auto& sib = w->parent->children;
            Window* after = nullptr;
            bool top = pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST ||
                       pos.hwndInsertAfter == HWND_NOTOPMOST;
            bool bottom = pos.hwndInsertAfter == HWND_BOTTOM;
            if (!top && !bottom) {
                after = Find(pos.hwndInsertAfter);
                if (!after || after->parent != w->parent || after == w) after = nullptr, top = true;
            }
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
            if (top)
                sib.insert(sib.begin(), w);
            else if (bottom)
                sib.push_back(w);
            else
                sib.insert(std::find(sib.begin(), sib.end(), after) + 1, w);
        }
    }
    if (pos.flags & SWP_HIDEWINDOW) WindowShownOrMoved(hwnd, false);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    bool changed = (pos.flags & SWP_SHOWWINDOW) ||
                   (pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE);
    if (changed && !(pos.flags & SWP_NOREDRAW) && !(pos.flags & SWP_HIDEWINDOW) && IsWindow(hwnd) &&
        (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))
        WindowShownOrMoved(hwnd, true);
    return TRUE;
}

WINPLAT_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// --- State ----------------------------------------------------------------------

WINPLAT_API BOOL ShowWindow(HWND hwnd, int command) {
    bool was;
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return FALSE;
        was = (w->style & WS_VISIBLE) != 0;
    }
    bool show = command != SW_HIDE;
    bool child = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    if (show != was) {
        SendMessageW(hwnd, WM_SHOWWINDOW, show, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (show && !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
        IsWindowEnabled(hwnd)) {
        SetActiveWindow(hwnd);
    } else if (!show && IsSelfOrDescendant(hwnd, GetFocus())) {
        // A hidden window cannot keep the keyboard: a child hands it to its
        // parent, a top-level window its activation to its owner.
        if (child)
            SetFocus(GetParent(hwnd));
        else
            SetFocus(nullptr);
    }
    if (!show && !child && GetActiveWindow() == hwnd) {
        HWND owner = GetWindow(hwnd, GW_OWNER);
        SetActiveWindow(owner && IsWindowVisible(owner) && IsWindowEnabled(owner) ? owner
                                                                                  : nullptr);
    }
    return was;
}

WINPLAT_API BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

WINPLAT_API BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
    }
    // A disabled window loses the keyboard.
    if (!enable && IsSelfOrDescendant(hwnd, GetFocus())) SetFocus(nullptr);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled;
}

WINPLAT_API BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// --- Text -----------------------------------------------------------------------

namespace winplat::user {
// DefWindowProc's side of the text messages.
void SetText(HWND hwnd, LPCWSTR text) {
    std::lock_guard lock(g_mu);
    if (Window* w = Find(hwnd)) w->text = WStr(text);
}
std::u16string GetText(HWND hwnd) {
    std::lock_guard lock(g_mu);
    Window* w = Find(hwnd);
    return w ? w->text : std::u16string();
}
}  // namespace winplat::user

WINPLAT_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

WINPLAT_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    std::u16string w = text ? AnsiToWide(text) : u"";
    return SetWindowTextW(hwnd, w.c_str());
}

WINPLAT_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

WINPLAT_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

WINPLAT_API int GetWindowTextLengthW(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// --- Window longs -------------------------------------------------------------------

namespace {

bool ExtraRange(const Window& w, int index, size_t bytes) {
    if (index < 0 || static_cast<size_t>(index) > w.extra.size() ||
        w.extra.size() - static_cast<size_t>(index) < bytes) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

// Reads or writes one long; `value` is null to read. Returns the old value.
LONG_PTR AccessLong(HWND hwnd, int index, const LONG_PTR* value, size_t bytes, bool* ok) {
    *ok = false;
    DWORD oldStyle = 0, newStyle = 0;
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return 0;
        if (value && w->thread != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        if (index >= 0) {
            if (!ExtraRange(*w, index, bytes)) return 0;
            LONG_PTR old = 0;
            if (bytes == sizeof(LONG_PTR)) {
                memcpy(&old, &w->extra[static_cast<size_t>(index)], bytes);
            } else {
                LONG v32;
                memcpy(&v32, &w->extra[static_cast<size_t>(index)], sizeof v32);
                old = v32;
            }
            if (value) {
                if (bytes == sizeof(LONG_PTR)) {
                    memcpy(&w->extra[static_cast<size_t>(index)], value, bytes);
                } else {
                    LONG v32 = static_cast<LONG>(*value);
                    memcpy(&w->extra[static_cast<size_t>(index)], &v32, sizeof v32);
                }
            }
            *ok = true;
            return old;
        }
        // The pointer fields cannot be read through a 32-bit long where
        // pointers are wider.
        bool pointer = index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT;
        if (pointer && bytes < sizeof(LONG_PTR)) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR old;
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                if (value) w->proc = reinterpret_cast<WNDPROC>(*value);
                *ok = true;
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                if (value) w->instance = reinterpret_cast<HINSTANCE>(*value);
                *ok = true;
                return old;
            case GWLP_HWNDPARENT:
                old = reinterpret_cast<LONG_PTR>(
                    (w->style & WS_CHILD) && w->parent ? w->parent->handle : w->owner);
                if (value && !(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(*value);
                *ok = true;
                return old;
            case GWLP_ID:
                old = w->id;
                if (value) w->id = *value;
                *ok = true;
                return old;
            case GWLP_USERDATA:
                old = w->userData;
                if (value) w->userData = *value;
                *ok = true;
                return old;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                if (!value) {
                    *ok = true;
                    return old;
                }
                oldStyle = w->exStyle;
                newStyle = static_cast<DWORD>(*value);
                break;
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                if (!value) {
                    *ok = true;
                    return old;
                }
                oldStyle = w->style;
                newStyle = static_cast<DWORD>(*value);
                break;
            default:
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
        }
    }
    // Styles change between WM_STYLECHANGING (which may amend them) and
    // WM_STYLECHANGED.
    STYLESTRUCT ss{oldStyle, newStyle};
    SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
        std::lock_guard lock(g_mu);
        Window* w = Checked(hwnd);
        if (!w) return 0;
        (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
    }
    SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    *ok = true;
    return static_cast<LONG>(oldStyle);
}

}  // namespace

WINPLAT_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    bool ok;
    return AccessLong(hwnd, index, nullptr, sizeof(LONG_PTR), &ok);
}

WINPLAT_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    bool ok;
    LONG_PTR old = AccessLong(hwnd, index, &value, sizeof(LONG_PTR), &ok);
    if (ok && old == 0) SetLastError(0);  // so a caller can tell "was 0" from failure
    return old;
}

WINPLAT_API LONG GetWindowLongW(HWND hwnd, int index) {
    bool ok;
    return static_cast<LONG>(AccessLong(hwnd, index, nullptr, sizeof(LONG), &ok));
}

WINPLAT_API LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    bool ok;
    LONG_PTR v = value;
    LONG old = static_cast<LONG>(AccessLong(hwnd, index, &v, sizeof(LONG), &ok));
    if (ok && old == 0) SetLastError(0);
    return old;
}
