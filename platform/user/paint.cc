// Painting: one 32-bit surface per top-level window, device contexts on a
// window's part of it, update rectangles and the WM_PAINT they bring.
// A window's children are always clipped from its own painting (as though
// every window had WS_CLIPCHILDREN), so invalidating a parent never makes its
// children paint again; only group boxes, which draw just a frame, and the
// part of a closed combo box below its field leave the parent's area to it.
#include <algorithm>
#include <map>
#include <mutex>

#include "internal.h"
#include "internal/window_dc.h"

namespace winplat::user {
namespace {

std::recursive_mutex g_pm;

// The update area: rectangles that do not overlap, in client coordinates;
// none for a frame-only paint.
struct Update {
    std::vector<RECT> parts;
    bool erase = false;
    bool frame = false;
};
// Past this many pieces the area becomes its bounding box: more paint,
// never less.
constexpr size_t kMostParts = 32;
std::map<HWND, Update> g_update;

struct Surface {
    HBITMAP bm = nullptr;
    const uint32_t* bits = nullptr;
    int w = 0, h = 0;
};
std::map<HWND, Surface> g_surfaces;
std::map<HDC, HWND> g_dcs;
std::map<HWND, HFONT> g_fonts;

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// `a` less `b`, as up to four rectangles.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    RECT i = Intersect(a, b);
    if (Empty(i)) {
        if (!Empty(a)) out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}

RECT Box(const std::vector<RECT>& parts) {
    RECT box{};
    for (const RECT& p : parts) box = Union(box, p);
    return box;
}

// Adds `r` to the area: only what it does not already hold.
void AddArea(std::vector<RECT>& parts, const RECT& r) {
    std::vector<RECT> fresh{r};
    for (const RECT& p : parts) {
        std::vector<RECT> next;
        for (const RECT& f : fresh) Subtract(f, p, next);
        fresh.swap(next);
    }
    parts.insert(parts.end(), fresh.begin(), fresh.end());
    if (parts.size() > kMostParts) parts = {Box(parts)};
}

HWND Root(HWND h) {
    HWND r = GetAncestor(h, GA_ROOT);
    return r ? r : h;
}

// The surface's origin on the screen: its top-level window's corner.
POINT SurfaceOrigin(HWND top) {
    RECT r{};
    GetWindowRect(top, &r);
    return POINT{r.left, r.top};
}

RECT ClientOnSurface(HWND h, POINT org) {
    RECT c{};
    GetClientRect(h, &c);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    OffsetRect(&c, p.x - org.x, p.y - org.y);
    return c;
}

RECT WindowOnSurface(HWND h, POINT org) {
    RECT r{};
    GetWindowRect(h, &r);
    OffsetRect(&r, -org.x, -org.y);
    return r;
}

// Shown on its top-level window's surface: the window and its parents below
// the top-level window are visible. The top-level window's own flag does not
// count, so that a hidden dialog can still be drawn for a look.
bool ShownOnSurface(HWND h) {
    for (HWND w = h; w && (GetWindowLongW(w, GWL_STYLE) & WS_CHILD); w = GetParent(w))
        if (!(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE)) return false;
    return true;
}

Surface* EnsureSurface(HWND top) {
    RECT r{};
    if (!GetWindowRect(top, &r)) return nullptr;
    int w = std::max<int>(1, r.right - r.left), h = std::max<int>(1, r.bottom - r.top);
    std::lock_guard lock(g_pm);
    Surface& s = g_surfaces[top];
    if (s.bm && s.w == w && s.h == h) return &s;
    if (s.bm) DeleteObject(s.bm);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    s.bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    s.bits = static_cast<const uint32_t*>(bits);
    s.w = w;
    s.h = h;
    if (!s.bm) {
        g_surfaces.erase(top);
        return nullptr;
    }
    return &s;
}

// A DC on the window's client area (or whole window), limited to the
// rectangles of `limit` (client coordinates) when given.
HDC MakeDC(HWND h, bool whole, const std::vector<RECT>* limit) {
    if (!IsWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND top = Root(h);
    Surface* s = EnsureSurface(top);
    if (!s) return nullptr;
    POINT org = SurfaceOrigin(top);
    RECT area = whole ? WindowOnSurface(h, org) : ClientOnSurface(h, org);
    POINT origin{area.left, area.top};
    RECT vis = area;
    for (HWND p = h; p != top && (GetWindowLongW(p, GWL_STYLE) & WS_CHILD);) {
        p = GetParent(p);
        if (!p) break;
        vis = Intersect(vis, ClientOnSurface(p, org));
    }
    std::vector<RECT> parts;
    if (ShownOnSurface(h) && !Empty(vis)) {
        if (limit) {
            RECT c = ClientOnSurface(h, org);
            for (RECT l : *limit) {
                OffsetRect(&l, c.left, c.top);
                RECT in = Intersect(vis, l);
                if (!Empty(in)) parts.push_back(in);
            }
        } else {
            parts.push_back(vis);
        }
    }
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT cr = OpaquePart(c);
        OffsetRect(&cr, -org.x, -org.y);
        std::vector<RECT> next;
        for (const RECT& p : parts) Subtract(p, cr, next);
        parts.swap(next);
    }
    HDC dc = gdi::CreateSurfaceDC(s->bm, origin, parts);
    if (dc) {
        std::lock_guard lock(g_pm);
        g_dcs[dc] = h;
    }
    return dc;
}

void Invalidate(HWND h, const RECT* rect, bool erase, bool frame) {
    RECT c{};
    GetClientRect(h, &c);
    RECT r = rect ? Intersect(*rect, c) : c;
    std::lock_guard lock(g_pm);
    if (Empty(r) && !frame) return;
    Update& u = g_update[h];
    if (!Empty(r)) AddArea(u.parts, r);
    u.erase = u.erase || erase;
    u.frame = u.frame || frame;
}

void InvalidateTree(HWND h, bool erase, bool frame) {
    Invalidate(h, nullptr, erase, frame);
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        InvalidateTree(c, erase, frame);
}

bool Invalid(HWND h) {
    std::lock_guard lock(g_pm);
    return g_update.count(h) != 0;
}

void Validate(HWND h) {
    std::lock_guard lock(g_pm);
    g_update.erase(h);
}

// The order a window's visible children paint in: the bottom of the order
// first, so the top of it is drawn last; but group boxes before all the
// others. A group box draws only its frame and label, and dialogs lay
// controls on it: those inside, and a check box standing on its frame as its
// title. In a dialog, siblings paint from the top of the order down, and a
// group box comes before the controls it heads; painted after them, its frame
// would strike through the title.
std::vector<HWND> PaintOrder(HWND parent) {
    std::vector<HWND> kids;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) kids.push_back(c);
    std::reverse(kids.begin(), kids.end());
    std::stable_partition(kids.begin(), kids.end(), IsGroupBox);
    return kids;
}

// Paints the window if it is invalid, then its children in their paint
// order. A procedure that leaves its window invalid has it validated, or the
// paint would come again forever.
void PaintTree(HWND h, bool all) {
    if (!IsWindow(h)) return;
    if (Invalid(h)) {
        SendMessageW(h, WM_PAINT, 0, 0);
        Validate(h);
    }
    if (!all) return;
    for (HWND c : PaintOrder(h)) PaintTree(c, true);
}

int Depth(HWND h) {
    int d = 0;
    for (HWND p = GetParent(h); p && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD); p = GetParent(h)) {
        h = p;
        ++d;
    }
    return d;
}

}  // namespace

HWND NextPaintWindow(HWND filter) {
    std::vector<HWND> candidates;
    {
        std::lock_guard lock(g_pm);
        for (auto it = g_update.begin(); it != g_update.end();) {
            if (!IsWindow(it->first)) {
                it = g_update.erase(it);
                continue;
            }
            candidates.push_back(it->first);
            ++it;
        }
    }
    // Parents before children; siblings in their paint order.
    auto rank = [](HWND h) {
        HWND p = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
        if (!p) return size_t{0};
        const std::vector<HWND> order = PaintOrder(p);
        return static_cast<size_t>(std::find(order.begin(), order.end(), h) - order.begin());
    };
    HWND best = nullptr;
    int bestDepth = 0;
    size_t bestRank = 0;
    for (HWND h : candidates) {
        if (!OwnedByThisThread(h) || !IsWindowVisible(h)) continue;
        if (filter && !IsSelfOrDescendant(filter, h)) continue;
        int d = Depth(h);
        if (best && d > bestDepth) continue;
        size_t r = rank(h);
        if (!best || d < bestDepth || r < bestRank) best = h, bestDepth = d, bestRank = r;
    }
    return best;
}

void PaintDispatched(HWND h) {
    Validate(h);
}

void ForgetPaint(HWND h) {
    std::vector<HDC> dcs;
    HBITMAP bm = nullptr;
    {
        std::lock_guard lock(g_pm);
        g_update.erase(h);
        g_fonts.erase(h);
        for (auto it = g_dcs.begin(); it != g_dcs.end();) {
            if (it->second == h) {
                dcs.push_back(it->first);
                it = g_dcs.erase(it);
            } else {
                ++it;
            }
        }
        auto s = g_surfaces.find(h);
        if (s != g_surfaces.end()) {
            bm = s->second.bm;
            g_surfaces.erase(s);
        }
    }
    for (HDC dc : dcs) DeleteDC(dc);
    if (bm) DeleteObject(bm);
}

void SetWindowFont(HWND h, HFONT font) {
    std::lock_guard lock(g_pm);
    g_fonts[h] = font;
}

HFONT WindowFont(HWND h) {
    std::lock_guard lock(g_pm);
    auto it = g_fonts.find(h);
    return it == g_fonts.end() ? nullptr : it->second;
}

void WindowShownOrMoved(HWND h, bool shown) {
    if (shown) {
        InvalidateTree(h, true, true);
        return;
    }
    // A hidden child leaves its place on the parent to be painted again.
    if (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
        HWND p = GetParent(h);
        RECT r{};
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
        if (p) Invalidate(p, &r, true, false);
    }
}

bool RenderWindow(HWND h, int* width, int* height, std::vector<uint32_t>* px) {
    if (!IsWindow(h)) return false;
    HWND top = Root(h);
    // Everything is drawn again, so the picture never depends on what the
    // controls chose to invalidate.
    InvalidateTree(top, true, true);
    PaintTree(top, true);
    if (!IsWindow(h)) return false;
    Surface* s = EnsureSurface(top);
    if (!s || !s->bits) return false;
    RECT r = WindowOnSurface(h, SurfaceOrigin(top));
    int w = std::max<int>(0, r.right - r.left), hh = std::max<int>(0, r.bottom - r.top);
    *width = w;
    *height = hh;
    px->assign(static_cast<size_t>(w) * hh, 0);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = r.left + x, sy = r.top + y;
            if (sx < 0 || sy < 0 || sx >= s->w || sy >= s->h) continue;
            (*px)[static_cast<size_t>(y) * w + x] =
                s->bits[static_cast<size_t>(sy) * s->w + sx] & 0xFFFFFF;
        }
    return true;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        // The screen: a DC to measure with; nothing drawn on it is seen.
        return CreateCompatibleDC(nullptr);
    }
    return MakeDC(hwnd, false, nullptr);
}

WINPLAT_API HDC GetWindowDC(HWND hwnd) {
    if (!hwnd) return CreateCompatibleDC(nullptr);
    return MakeDC(hwnd, true, nullptr);
}

WINPLAT_API int ReleaseDC(HWND hwnd, HDC hdc) {
    {
        std::lock_guard lock(g_pm);
        auto it = g_dcs.find(hdc);
        if (it == g_dcs.end()) {
            if (hwnd) return 0;
        } else {
            if (hwnd && it->second != hwnd) return 0;
            g_dcs.erase(it);
        }
    }
    return DeleteDC(hdc) ? 1 : 0;
}

WINPLAT_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Update u;
    bool had = false;
    {
        std::lock_guard lock(g_pm);
        auto it = g_update.find(hwnd);
        if (it != g_update.end()) {
            u = it->second;
            had = true;
            g_update.erase(it);
        }
    }
    *ps = PAINTSTRUCT{};
    if (had && u.frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = MakeDC(hwnd, false, &u.parts);
    if (!dc) return nullptr;
    ps->hdc = dc;
    ps->rcPaint = Box(u.parts);
    ps->fErase = FALSE;
    if (u.erase)
        ps->fErase =
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

WINPLAT_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

WINPLAT_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        // Every top-level window.
        for (HWND t = GetWindow(GetDesktopWindow(), GW_CHILD); t; t = GetWindow(t, GW_HWNDNEXT))
            Invalidate(t, nullptr, erase != FALSE, false);
        return TRUE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Invalidate(hwnd, rect, erase != FALSE, false);
    return TRUE;
}

WINPLAT_API BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(g_pm);
    auto it = g_update.find(hwnd);
    if (it == g_update.end()) return TRUE;
    if (!rect) {
        g_update.erase(it);
        return TRUE;
    }
    std::vector<RECT> left;
    for (const RECT& p : it->second.parts) Subtract(p, *rect, left);
    if (left.empty())
        g_update.erase(it);
    else
        it->second.parts.swap(left);
    return TRUE;
}

WINPLAT_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Update u;
    {
        std::lock_guard lock(g_pm);
        auto it = g_update.find(hwnd);
        if (it == g_update.end()) {
            if (rect) *rect = RECT{0, 0, 0, 0};
            return FALSE;
        }
        u = it->second;
        if (erase) it->second.erase = false;
    }
    RECT box = Box(u.parts);
    if (rect) *rect = box;
    if (erase && u.erase) {
        HDC dc = MakeDC(hwnd, false, &u.parts);
        if (dc) {
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
        }
    }
    return Empty(box) ? FALSE : TRUE;
}

WINPLAT_API BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PaintTree(hwnd, true);
    return TRUE;
}

WINPLAT_API BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (!hwnd) hwnd = GetDesktopWindow();
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT box{};
    const RECT* area = rect;
    if (region && GetRgnBox(region, &box) != ERROR) area = &box;
    bool children = (flags & RDW_ALLCHILDREN) != 0;
    auto forEach = [&](auto&& self, HWND h, bool first, auto&& f) -> void {
        f(h, first);
        if (!children) return;
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            self(self, c, false, f);
    };
    if (flags & RDW_INVALIDATE) {
        forEach(forEach, hwnd, true, [&](HWND h, bool first) {
            Invalidate(h, first ? area : nullptr, (flags & RDW_ERASE) != 0,
                       (flags & RDW_FRAME) != 0);
        });
    } else if (flags & RDW_VALIDATE) {
        forEach(forEach, hwnd, true, [&](HWND h, bool first) {
            if (first && area)
                ValidateRect(h, area);
            else
                Validate(h);
        });
    }
    if (flags & RDW_UPDATENOW) {
        PaintTree(hwnd, !(flags & RDW_NOCHILDREN));
    } else if (flags & RDW_ERASENOW) {
        Update u;
        bool erase = false;
        {
            std::lock_guard lock(g_pm);
            auto it = g_update.find(hwnd);
            if (it != g_update.end() && it->second.erase) {
                erase = true;
                u = it->second;
                it->second.erase = false;
            }
        }
        if (erase) {
            HDC dc = MakeDC(hwnd, false, &u.parts);
            if (dc) {
                SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
                ReleaseDC(hwnd, dc);
            }
        }
    }
    return TRUE;
}

// --- Rectangles -------------------------------------------------------------------

WINPLAT_API BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

WINPLAT_API BOOL SetRectEmpty(LPRECT r) {
    return SetRect(r, 0, 0, 0, 0);
}

WINPLAT_API BOOL IsRectEmpty(const RECT* r) {
    return !r || Empty(*r);
}

WINPLAT_API BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

WINPLAT_API BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}

WINPLAT_API BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = Intersect(*a, *b);
    return !Empty(*out);
}

WINPLAT_API BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = Union(*a, *b);
    if (Empty(*out)) *out = RECT{0, 0, 0, 0};
    return !Empty(*out);
}

WINPLAT_API BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
