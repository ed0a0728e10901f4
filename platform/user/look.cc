// The plain look: text laid out in rectangles, frames, and how each control
// draws itself. Colours come from the system colours, or from the brush and
// colours the parent gives in WM_CTLCOLOR*; owner-drawn controls and items
// are handed to the parent with WM_DRAWITEM and a real device context.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <mutex>

#include "internal.h"
#include "internal/text.h"
#include "internal/window_dc.h"
#include "winplat/commctrl.h"

namespace winplat::user {
namespace {

// One line of DrawText's layout: its text (prefix marks taken out) and width.
struct Line {
    std::u16string text;
    int width = 0;
};

// A tab length in `params` wins, and without one the default is eight characters. The result is in
// pixels: a length of 4 with an average character width of 6 gives 24. Both factors are kept at 1
// or more because Measure and Draw divide by the result.
int TabWidth(HDC dc, UINT format, const DRAWTEXTPARAMS* params) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int chars = 8;
    if (params && params->iTabLength > 0)
        chars = params->iTabLength;
    else if (format & DT_TABSTOP)
        chars = static_cast<int>((format >> 8) & 0xFF);
    return std::max(1, chars) * std::max<int>(1, tm.tmAveCharWidth);
}

// The width of a run of text, tabs going to the next stop when expanded.
int Measure(HDC dc, const std::u16string& s, bool tabs, int tabWidth) {
    int x = 0;
    size_t start = 0;
    // The index runs one past the end so that the last run is measured too, without a second copy
    // of the code after the loop.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && !(tabs && s[i] == u'\t')) continue;
        if (i > start) {
            SIZE sz{};
            GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.data() + start),
                                  static_cast<int>(i - start), &sz);
            x += sz.cx;
        }
        // A tab moves to the next stop strictly after x. With stops every 40 pixels, a run ending
        // at 50 goes on at 80, and one ending exactly at 40 goes to 80 as well, so a tab has some
        // width wherever it falls.
        if (i < s.size()) x = (x / tabWidth + 1) * tabWidth;
        start = i + 1;
    }
    return x;
}

// Walks the runs the way Measure does and has to stay in step with it, because centred and
// right-aligned lines are placed by the width Measure gave. Tab stops count from the start of the
// line, not from the edge of the device context, so a centred line keeps its inner spacing.
void Draw(HDC dc, int x, int y, const std::u16string& s, bool tabs, int tabWidth) {
    int cx = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && !(tabs && s[i] == u'\t')) continue;
        if (i > start) {
            TextOutW(dc, x + cx, y, reinterpret_cast<LPCWSTR>(s.data() + start),
                     static_cast<int>(i - start));
            SIZE sz{};
            GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.data() + start),
                                  static_cast<int>(i - start), &sz);
            cx += sz.cx;
        }
        if (i < s.size()) cx = (cx / tabWidth + 1) * tabWidth;
        start = i + 1;
    }
}

// '&' marks the next character as the mnemonic; "&&" is one '&'.
std::u16string StripPrefix(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size())
            ++i;
        else if (s[i] == u'&')
            continue;
        out.push_back(s[i]);
    }
    return out;
}

// Works in three steps: split the text into paragraphs, break these into measured lines, then
// either report the size (DT_CALCRECT) or draw. Both outcomes use the same lines, so a rectangle
// measured first fits the text drawn later with the same format, font and width. The text is taken
// by value because the prefix marks are removed from it.
int LayoutAndDraw(HDC dc, std::u16string text, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!rect) return 0;
    // With DT_TABSTOP the second byte is the tab length, not flags.
    if ((format & DT_TABSTOP) && !(params && params->iTabLength > 0))
        format &= ~static_cast<UINT>(DT_NOCLIP | DT_EXTERNALLEADING | DT_CALCRECT | DT_NOPREFIX);
    if (!(format & DT_NOPREFIX)) text = StripPrefix(text);
    bool tabs = (format & DT_EXPANDTABS) != 0;
    int tabWidth = TabWidth(dc, format, params);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // tmHeight already holds ascent and descent. The external leading is added to every line, the
    // last one included, so it counts in the returned height too.
    int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    int left = rect->left + (params ? params->iLeftMargin : 0);
    int right = rect->right - (params ? params->iRightMargin : 0);
    int avail = right - left;
    bool single = (format & DT_SINGLELINE) != 0;
    std::vector<Line> lines;
    // Each line is measured once, as it is added. The alignment and the widest line below rely on
    // that stored width, so lines should go in through here.
    auto add = [&](const std::u16string& s) {
        lines.push_back(Line{s, Measure(dc, s, tabs, tabWidth)});
    };
    // Paragraphs at line ends (CR, LF or both); a single line keeps them as text.
    std::vector<std::u16string> paras;
    // In single-line mode CR and LF are dropped without a space in their place: "ab", a line break
    // and "cd" come out as "abcd".
    if (single) {
        std::u16string s;
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n') s.push_back(c);
        paras.push_back(s);
    } else {
        std::u16string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                // CR followed by LF counts as one break, otherwise text with CR LF line ends would
                // show an empty line after each real one.
                if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                paras.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(text[i]);
            }
        }
        // The last paragraph is added even when it is empty, so empty text still has the height of
        // one line and "a" followed by a line end has the height of two.
        paras.push_back(cur);
    }
    for (const std::u16string& p : paras) {
        if (single || !(format & DT_WORDBREAK)) {
            add(p);
            continue;
        }
        // Words go onto the line while they fit; a word longer than the
        // line stands on a line of its own.
        size_t i = 0;
        std::u16string line;
        // The word loop does not run for an empty paragraph, so its blank line is added here and
        // keeps its height.
        if (p.empty()) add(p);
        while (i < p.size()) {
            // A word is taken together with the spaces that follow it, so joining words back
            // together restores the original spacing. Just the space ends a word; a tab stays
            // inside it.
            size_t j = i;
            while (j < p.size() && p[j] != u' ') ++j;
            while (j < p.size() && p[j] == u' ') ++j;
            std::u16string word = p.substr(i, j - i);
            std::u16string trial = line + word;
            // Trailing spaces do not count towards the fit. With 10 pixels a character and 50
            // available, "ab cd ef" first tries "ab cd ", measured as "ab cd" at 50, which fits.
            // Adding "ef" makes 80, so "ab cd" becomes a line and "ef" starts the next.
            std::u16string trimmed = trial;
            while (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
            // The test for an empty line lets the first word in whatever its width. Without it a
            // word wider than the rectangle would first push out an empty line.
            if (!line.empty() && Measure(dc, trimmed, tabs, tabWidth) > avail) {
                while (!line.empty() && line.back() == u' ') line.pop_back();
                add(line);
                line = word;
            } else {
                line = trial;
            }
            i = j;
        }
        if (!line.empty()) {
            while (!line.empty() && line.back() == u' ') line.pop_back();
            add(line);
        }
    }
    int height = static_cast<int>(lines.size()) * lineHeight;
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    if (format & DT_CALCRECT) {
        // Wrapped text keeps the caller's width unless a single word is wider than it. Otherwise
        // the right edge moves to the text: with a left edge of 10 and a widest line of 70 it
        // becomes 80.
        if (single || !(format & DT_WORDBREAK) || widest > avail) rect->right = left + widest;
        if (params) rect->right += params->iRightMargin;
        rect->bottom = rect->top + height;
        if (params) params->uiLengthDrawn = static_cast<UINT>(text.size());
        return height;
    }
    int y = rect->top;
    if (single && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect->bottom - lineHeight;
    // The saved state brings back the caller's clip region after the text is drawn. The clip below
    // can just be narrowed here, so without the restore later drawing would stay cut to this
    // rectangle.
    int saved = SaveDC(dc);
    if (!(format & DT_NOCLIP))
        IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    // Draw passes the top left corner of each run, so the alignment has to be left and top
    // whatever the caller had set on the device context.
    UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP);
    for (const Line& l : lines) {
        int x = left;
        // A line wider than the space gets a negative offset: 70 in 50 starts 10 pixels to the
        // left, so a centred line loses the same amount at both ends when it is clipped.
        if (format & DT_CENTER)
            x = left + (avail - l.width) / 2;
        else if (format & DT_RIGHT)
            x = right - l.width;
        Draw(dc, x, y, l.text, tabs, tabWidth);
        y += lineHeight;
    }
    SetTextAlign(dc, align);
    RestoreDC(dc, saved);
    if (params) params->uiLengthDrawn = static_cast<UINT>(text.size());
    return height;
}

// Guards g_sysBrushes, which GetSysColorBrush fills from whichever thread asks.
std::mutex g_brushMu;
// One brush for each system colour index, made at the first request. The handles are shared by all
// who ask for them, so drawing code must not delete them.
std::map<int, HBRUSH> g_sysBrushes;

// The brush lives for this one call, so callers have nothing to free. As with FillRect, the right
// and bottom edges of the rectangle are not painted.
void Fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// LineTo leaves out the end point, so a line to c.right stops at the last pixel inside the
// rectangle. From here on the plain name Line means this function and hides the struct above; code
// that needs the struct has to come earlier or write `struct Line`.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // The old pen goes back before the delete, because a pen still selected into a device context
    // cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A rectangle's edge: `tl` on the top and left, `br` on the bottom and right.
void Edge(HDC dc, const RECT& r, COLORREF tl, COLORREF br) {
    // The top and left strips stop one pixel short, which gives the top right and bottom left
    // corners to `br`. For a rectangle from 0 to 10 the top covers x 0 to 8, and the right column
    // covers all ten rows at x 9.
    Fill(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
}

// Draws two one-pixel rings and leaves the inside alone, so callers fill the face first. The
// rectangle is a copy; shrinking it for the inner ring does not touch the caller's.
void Raised(HDC dc, RECT r) {
    Edge(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
    Edge(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// The counterpart of Raised, with dark above and to the left. It also takes two pixels on each
// side, which is the amount PaintCombo and PaintFrame shrink their rectangles by afterwards.
void Sunken(HDC dc, RECT r) {
    Edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    InflateRect(&r, -1, -1);
    Edge(dc, r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

std::u16string ClassOf(HWND h) {
    // The buffer starts zeroed, so if the name cannot be read the result is an empty string that
    // matches no control class.
    WCHAR name[64] = {};
    GetClassNameW(h, name, 64);
    return WStr(name);
}

DWORD Style(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
}

// The parent's colours for a control; its default answer when it gives none.
HBRUSH CtlColor(HWND h, HDC dc, UINT message) {
    HWND parent = GetParent(h);
    // A control without a parent is asked itself, so there is a window to send to.
    if (!parent) parent = h;
    auto b = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
    if (!b)
        b = reinterpret_cast<HBRUSH>(DefWindowProcW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(h)));
    return b;
}

// The control's font: its own from WM_SETFONT, else its parent's.
HFONT FontFor(HWND h) {
    if (HFONT f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0))) return f;
    if (HWND p = GetParent(h))
        if (HFONT f = reinterpret_cast<HFONT>(SendMessageW(p, WM_GETFONT, 0, 0))) return f;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Hands the drawing of one control or item to the parent. SendMessageW returns after the parent
// has handled the message, so the structure can live on the stack. The action is ODA_DRAWENTIRE
// each time, so the parent is asked for the whole item and not just for a change of focus or
// selection.
void DrawItem(HWND h, HDC dc, UINT type, UINT item, UINT state, const RECT& rc, ULONG_PTR data) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemID = item;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = rc;
    dis.itemData = data;
    SendMessageW(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// The size of an icon or bitmap a control shows; false when it is neither.
bool PictureSize(HANDLE image, bool icon, int& w, int& h) {
    if (icon) return IconSize(static_cast<HICON>(image), &w, &h);
    BITMAP bm{};
    if (!GetObjectW(image, sizeof bm, &bm)) return false;
    w = bm.bmWidth;
    // The height is made positive, since callers use it as a size to centre and copy by.
    h = std::abs(bm.bmHeight);
    return true;
}

void DrawPictureAt(HDC dc, int x, int y, int w, int h, HANDLE image, bool icon) {
    if (icon) {
        // Zero for both sizes without DI_DEFAULTSIZE draws the icon at its own size. `w` and `h`
        // matter for bitmaps alone.
        DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, image);
    BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
    // The bitmap belongs to the control and can be selected into one memory device context at a
    // time, so it is released before the context goes.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// A disabled control's picture as the system greys one: its shape (every
// pixel the picture does not leave white) embossed, the highlight colour one
// pixel down and to the right under the shadow colour. Its own colours would
// tell the user the control can be used.
void DrawGreyedPictureAt(HDC dc, int x, int y, int w, int h, HANDLE image, bool icon) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, so row j of the picture is row j of
    // the pixel data. At 32 bits a pixel there is no padding, and the index j * w + i is exact.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Without a canvas the shape cannot be worked out, so nothing is drawn.
    if (!canvas || !bits) {
        if (canvas) DeleteObject(canvas);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, canvas);
    const RECT all{0, 0, w, h};
    // White stands for "not part of the picture". The canvas needs it before the picture goes on,
    // or the transparent parts of an icon would be counted in its shape.
    Fill(mem, all, RGB(255, 255, 255));
    DrawPictureAt(mem, 0, 0, w, h, image, icon);
    SelectObject(mem, old);
    DeleteDC(mem);
    const auto* px = static_cast<const uint32_t*>(bits);
    auto inShape = [&](int i, int j) {
        // The mask drops the top byte, which is not part of the colour. Just the red, green and
        // blue bytes decide whether a pixel is white.
        return (px[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] &
                0xFFFFFF) != 0xFFFFFF;
    };
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (inShape(i, j)) SetPixel(dc, x + i + 1, y + j + 1, light);
    // The shadow pass comes second so that it wins where the two overlap. A single pixel at (5, 5)
    // gives shadow there and highlight at (6, 6).
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (inShape(i, j)) SetPixel(dc, x + i, y + j, shadow);
    // The pixel data belongs to the bitmap and goes with it, so this has to wait until both passes
    // have read it.
    DeleteObject(canvas);
}

// An icon or bitmap in the middle of `r` (or at its corner), placed by its
// own size; greyed when the control is disabled.
void Picture(HDC dc, const RECT& r, HANDLE image, bool icon, bool centre, bool enabled = true) {
    int w = 0, h = 0;
    // `w` and `h` are set by PictureSize inside this test, so the order of the conditions matters.
    // A missing image, or one with no size, draws nothing.
    if (!image || !PictureSize(image, icon, w, h) || w <= 0 || h <= 0) return;
    int x = centre ? (r.left + r.right - w) / 2 : r.left;
    int y = centre ? (r.top + r.bottom - h) / 2 : r.top;
    if (enabled)
        DrawPictureAt(dc, x, y, w, h, image, icon);
    else
        DrawGreyedPictureAt(dc, x, y, w, h, image, icon);
}

// The window's text in the colour already set on `dc`, or in grey when disabled, which overrides
// any colour the parent chose. The background is transparent, so the caller must have filled
// behind it.
void Text(HDC dc, HWND h, RECT r, UINT format, bool enabled) {
    std::u16string t = ShownText(h);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &r, format);
}

void PaintButton(HWND h, HDC dc, const RECT& c) {
    DWORD style = Style(h);
    // Button types are numbers in the low bits and not separate flags, so the type is masked out
    // and compared whole.
    UINT type = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(h) != FALSE;
    bool focus = GetFocus() == h;
    auto state = static_cast<UINT>(SendMessageW(h, BM_GETSTATE, 0, 0));
    // The parent draws an owner-drawn button completely. It is handled first, before any
    // background or colour message.
    if (type == BS_OWNERDRAW) {
        UINT ods = ((state & BST_PUSHED) ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                   (enabled ? 0 : ODS_DISABLED);
        DrawItem(h, dc, ODT_BUTTON, 0, ods, c, 0);
        return;
    }
    UINT check = state & 3;
    // A check box or radio button with BS_PUSHLIKE is drawn as a push button. Group boxes are
    // tested before `push` is used, so that flag does not change them.
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
    if (type == BS_GROUPBOX) {
        HBRUSH br = CtlColor(h, dc, WM_CTLCOLORSTATIC);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        RECT f = c;
        // The frame starts half a text height down, so its top line runs through the middle of the
        // label: 6 pixels for text 13 high.
        f.top += tm.tmHeight / 2;
        Edge(dc, f, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&f, -1, -1);
        // The second ring has the colours of the first the other way round, which makes the frame
        // look like a groove.
        Edge(dc, f, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        std::u16string t = StripPrefix(ShownText(h));
        if (!t.empty()) {
            RECT tr{c.left + 8, c.top, c.right - 8, c.top + tm.tmHeight};
            // Shrinks the rectangle to the label. The prefix marks are already out of `t`, so
            // DT_NOPREFIX is needed here; a second pass would turn "&&" into nothing visible and
            // measure too little.
            DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &tr,
                      DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            tr.left -= 2;
            tr.right += 2;
            // Wipes the frame behind the label, with two pixels to spare at each end, and so has
            // to come after the edges and before the text.
            if (br) FillRect(dc, &tr, br);
            tr.left += 2;
            Text(dc, h, tr, DT_SINGLELINE | DT_LEFT, enabled);
        }
        return;
    }
    if (push) {
        // The brush is not used, as the face below has its own colour. The parent still gets its
        // message, and the text colour is set again further down.
        CtlColor(h, dc, WM_CTLCOLORBTN);
        // A push-like check box or radio button stays down while it is checked or indeterminate,
        // not just while the mouse holds it.
        bool down = (state & BST_PUSHED) || ((style & BS_PUSHLIKE) && check);
        Fill(dc, c, GetSysColor(COLOR_BTNFACE));
        RECT r = c;
        // The default button gets an extra dark ring, and its ordinary edge moves one pixel
        // inwards to make room.
        if (type == BS_DEFPUSHBUTTON) {
            Edge(dc, r, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        if (down)
            Edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        else
            Raised(dc, r);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        RECT tr = c;
        // A pressed button moves its text or picture one pixel down and to the right, so that the
        // content follows the edge.
        if (down) OffsetRect(&tr, 1, 1);
        if (style & (BS_ICON | BS_BITMAP)) {
            bool icon = (style & BS_ICON) != 0;
            Picture(dc, tr,
                    reinterpret_cast<HANDLE>(
                        SendMessageW(h, BM_GETIMAGE, icon ? IMAGE_ICON : IMAGE_BITMAP, 0)),
                    icon, true, enabled);
        } else
            Text(dc, h, tr,
                 DT_CENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER),
                 enabled);
        if (focus) {
            RECT fr = c;
            InflateRect(&fr, -4, -4);
            DrawFocusRect(dc, &fr);
        }
        return;
    }
    // Check boxes and radio buttons.
    HBRUSH br = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (br) FillRect(dc, &c, br);
    const int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    int bx = leftText ? c.right - box : c.left;
    // Centres the box on the height of the control: in one 20 high it starts 3 pixels down.
    int by = c.top + (c.bottom - c.top - box) / 2;
    RECT b{bx, by, bx + box, by + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    if (radio) {
        HBRUSH white = CreateSolidBrush(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ ob = SelectObject(dc, white), op = SelectObject(dc, pen);
        Ellipse(dc, b.left, b.top, b.right - 1, b.bottom - 1);
        // Both old objects go back before the deletes, since objects still selected cannot be
        // deleted.
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(white);
        DeleteObject(pen);
        if (check == BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
            HGDIOBJ od = SelectObject(dc, dot);
            // The dot is drawn without an outline. NULL_PEN is a stock object, so it is selected
            // out again but not deleted.
            HGDIOBJ np = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
            SelectObject(dc, od);
            SelectObject(dc, np);
            DeleteObject(dot);
        }
    } else {
        Fill(dc, b,
             GetSysColor(check == BST_INDETERMINATE || !enabled ? COLOR_BTNFACE : COLOR_WINDOW));
        Sunken(dc, b);
        if (check != BST_UNCHECKED) {
            COLORREF m =
                GetSysColor(check == BST_INDETERMINATE ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
            // The tick: down three pixels, then up to the right.
            for (int k = 0; k < 3; ++k) {
                Line(dc, b.left + 3, b.top + 5 + k, b.left + 5, b.top + 7 + k, m);
                // This stroke begins on the pixel that the first one leaves out as its end point,
                // so the two join without a gap. The three passes, each one pixel lower, give the
                // tick its thickness.
                Line(dc, b.left + 5, b.top + 7 + k, b.left + 10, b.top + 2 + k, m);
            }
        }
    }
    RECT tr = c;
    if (leftText)
        tr.right = bx - 4;
    else
        tr.left = bx + box + 4;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    Text(dc, h, tr, (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER, enabled);
    if (focus) {
        std::u16string t = StripPrefix(ShownText(h));
        RECT fr = tr;
        // Measures the label so that the focus rectangle hugs the text and not the whole control.
        // The measured top is that of the control, so the height is centred again below to match
        // where DT_VCENTER put the text.
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &fr,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        int hgt = fr.bottom - fr.top;
        fr.top = c.top + (c.bottom - c.top - hgt) / 2;
        fr.bottom = fr.top + hgt;
        InflateRect(&fr, 1, 1);
        DrawFocusRect(dc, &fr);
    }
}

// The first switch finishes the types that need no background from the parent. Etched lines are
// filled there and go on to the second switch. What is left, pictures and text, gets the parent's
// brush further down.
void PaintStatic(HWND h, HDC dc, const RECT& c) {
    DWORD style = Style(h);
    UINT type = style & SS_TYPEMASK;
    bool enabled = IsWindowEnabled(h) != FALSE;
    switch (type) {
        case SS_OWNERDRAW:
            DrawItem(h, dc, ODT_STATIC, 0, enabled ? 0 : ODS_DISABLED, c, 0);
            return;
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
            Fill(dc, c,
                 GetSysColor(type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                             : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                                   : COLOR_BTNHIGHLIGHT));
            return;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME: {
            COLORREF k = GetSysColor(type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                                     : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                                            : COLOR_BTNHIGHLIGHT);
            Edge(dc, c, k, k);
            return;
        }
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
            // The parent never paints under its children: a line covers the
            // rest of its rectangle itself, or whatever was drawn there
            // before stays.
            if (HBRUSH br = CtlColor(h, dc, WM_CTLCOLORSTATIC)) FillRect(dc, &c, br);
            break;
    }
    switch (type) {
        case SS_ETCHEDHORZ:
            Line(dc, c.left, c.top, c.right, c.top, GetSysColor(COLOR_BTNSHADOW));
            // A light line right below the dark one makes the pair look engraved.
            Line(dc, c.left, c.top + 1, c.right, c.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        case SS_ETCHEDVERT:
            Line(dc, c.left, c.top, c.left, c.bottom, GetSysColor(COLOR_BTNSHADOW));
            Line(dc, c.left + 1, c.top, c.left + 1, c.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        // Just the edge is drawn. The inside is not filled, and the parent is not asked for a
        // brush.
        case SS_ETCHEDFRAME:
            Edge(dc, c, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
    }
    HBRUSH br = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (br) FillRect(dc, &c, br);
    if (type == SS_ICON || type == SS_BITMAP) {
        // `enabled` is left at its default, so a static's picture keeps its own colours. Without
        // SS_CENTERIMAGE it sits at the top left corner.
        Picture(dc, c,
                reinterpret_cast<HANDLE>(
                    SendMessageW(h, STM_GETIMAGE, type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP, 0)),
                type == SS_ICON, (style & SS_CENTERIMAGE) != 0);
        return;
    }
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_CENTER) format |= DT_CENTER;
    if (type == SS_RIGHT) format |= DT_RIGHT;
    // These two types stay on one line; the other text types wrap at words and expand tabs.
    if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
        format |= DT_SINGLELINE;
    else
        format |= DT_WORDBREAK | DT_EXPANDTABS;
    Text(dc, h, c, format, enabled);
}

void PaintEdit(HWND h, HDC dc, const RECT& c) {
    DWORD style = Style(h);
    bool enabled = IsWindowEnabled(h) != FALSE;
    // A read-only or disabled edit asks with the message for statics, so the parent can give it a
    // different background from one that takes input.
    HBRUSH br =
        CtlColor(h, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (br) FillRect(dc, &c, br);
    RECT r = c;
    InflateRect(&r, -1, -1);
    std::u16string t = ShownText(h);
    UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (style & ES_MULTILINE) {
        SetBkMode(dc, TRANSPARENT);
        // Four dialog units are one average character of the edit's font.
        DRAWTEXTPARAMS tabs{sizeof tabs, std::max(1, (EditTabStop(h) + 2) / 4), 0, 0, 0};
        // The cast drops const just to fit the signature: DrawTextExW copies the text and does not
        // write to it.
        DrawTextExW(dc, const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(t.c_str())),
                    static_cast<int>(t.size()), &r,
                    align | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK, &tabs);
        return;
    }
    DWORD from = 0, to = 0;
    SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    // Both ends are cut to the shown text, since they are used below as offsets into it.
    from = std::min<DWORD>(from, static_cast<DWORD>(t.size()));
    to = std::min<DWORD>(to, static_cast<DWORD>(t.size()));
    bool showSel = from < to && (GetFocus() == h || (style & ES_NOHIDESEL));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &r,
              align | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    // The highlight is placed from the left edge, so it is drawn for left-aligned text alone.
    // Centred and right-aligned text is left as it was just drawn.
    if (!showSel || align != DT_LEFT) return;
    // The selection: highlighted cells over the same text.
    SIZE before{}, sel{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(from),
                          &before);
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(t.c_str() + from),
                          static_cast<int>(to - from), &sel);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The same centring LayoutAndDraw uses for DT_VCENTER, so the highlighted characters land
    // exactly on the ones beneath.
    int y = r.top + (r.bottom - r.top - tm.tmHeight) / 2;
    RECT hr{r.left + before.cx, y, r.left + before.cx + sel.cx, y + tm.tmHeight};
    Fill(dc, hr, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutW(dc, hr.left, y, reinterpret_cast<LPCWSTR>(t.c_str() + from),
             static_cast<int>(to - from));
}

void PaintArrow(HDC dc, const RECT& r, int dir, bool enabled) {
    // dir: 0 up, 1 down, 2 left, 3 right; a small filled triangle.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A quarter of the shorter side, and at least 1. In a 16 by 16 button s is 4, and the down
    // arrow has its base from cx - 4 to cx + 4 at cy - 2 and its tip at cy + 3.
    int s = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    POINT p[3];
    switch (dir) {
        case 0:
            p[0] = {cx - s, cy + s / 2};
            p[1] = {cx + s, cy + s / 2};
            p[2] = {cx, cy - s / 2 - 1};
            break;
        case 1:
            p[0] = {cx - s, cy - s / 2};
            p[1] = {cx + s, cy - s / 2};
            p[2] = {cx, cy + s / 2 + 1};
            break;
        case 2:
            p[0] = {cx + s / 2, cy - s};
            p[1] = {cx + s / 2, cy + s};
            p[2] = {cx - s / 2 - 1, cy};
            break;
        default:
            p[0] = {cx - s / 2, cy - s};
            p[1] = {cx - s / 2, cy + s};
            p[2] = {cx + s / 2 + 1, cy};
            break;
    }
    COLORREF k = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    HBRUSH b = CreateSolidBrush(k);
    // The outline has the colour of the filling, so the triangle looks solid to its edge.
    HPEN pen = CreatePen(PS_SOLID, 1, k);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, pen);
    Polygon(dc, p, 3);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(pen);
}

void ArrowButton(HDC dc, const RECT& r, int dir, bool enabled) {
    Fill(dc, r, GetSysColor(COLOR_BTNFACE));
    Raised(dc, r);
    PaintArrow(dc, r, dir, enabled);
}

// A list box's dialog units in pixels: those of its dialog, else a quarter
// of its font's average character width each.
int ListUnitsToPixels(HWND list, HDC dc, int units) {
    // The units go in as the right edge, because MapDialogRect scales left and right by the
    // horizontal dialog unit.
    RECT r{0, 0, units, 0};
    // The mapping fails when the parent is not a dialog, which is an ordinary case here. The error
    // code is put back so that painting does not overwrite one the program still wants to read.
    const DWORD lastError = GetLastError();  // painting leaves it alone
    const BOOL mapped = MapDialogRect(GetParent(list), &r);
    SetLastError(lastError);
    if (mapped) return r.right;
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // 32 units at an average width of 6 give 48 pixels. The product is taken in 64 bits and cut to
    // the range of int, so a huge tab stop cannot overflow.
    return static_cast<int>(std::clamp<int64_t>(
        int64_t{units} * std::max<int>(1, tm.tmAveCharWidth) / 4, INT_MIN, INT_MAX));
}

// An item's text with its tabs at the list's stops: the listed stops, then
// (as with one stop or none) multiples of the last or of 32 dialog units.
void DrawListTabbed(HWND h, HDC dc, const RECT& r, const std::u16string& text) {
    const std::vector<int> units = ListTabStops(h);
    std::vector<int> stops;
    // Stops must rise; one that does not is left out.
    for (int u : units) {
        const int px = ListUnitsToPixels(h, dc, u);
        // upper_bound below needs rising stops. Pixel values 40, 30, 80 become 40, 80, and zero or
        // negative ones are dropped as well.
        if (px > 0 && (stops.empty() || px > stops.back())) stops.push_back(px);
    }
    // One listed stop becomes the step, and the list is emptied so that the step alone makes the
    // columns. If that one stop was dropped, the step is 32 dialog units. It is at least 1 because
    // it is divided by.
    const bool repeat = units.size() == 1 && !stops.empty();
    const int64_t step = std::max(1, repeat ? stops[0] : ListUnitsToPixels(h, dc, 32));
    if (repeat) stops.clear();
    // Past the list's own width nothing shows: columns go no further.
    const int64_t far = std::max<int64_t>(0, int64_t{r.right} - r.left);
    int x = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\t') continue;
        RECT part = r;
        part.left = r.left + x;
        // Once a column has reached the right edge the part is empty, and the rest of the text is
        // skipped over without drawing.
        if (i > start && part.left < part.right)
            DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.data() + start),
                      static_cast<int>(i - start), &part, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (i == text.size()) break;
        SIZE sz{};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.data() + start),
                              static_cast<int>(i - start), &sz);
        const int end = x + static_cast<int>(std::min<int64_t>(sz.cx, far));
        // Finds the first stop strictly after the text. With stops at 40 and 80 and a step of 48,
        // text ending at 50 goes on at 80. Text ending at 90 is past the list and goes to (90 / 48
        // + 1) * 48 = 96.
        auto next = std::upper_bound(stops.begin(), stops.end(), end);
        const int64_t after =
            next != stops.end()
                ? *next
                : (std::max<int64_t>(end, stops.empty() ? 0 : stops.back()) / step + 1) * step;
        x = static_cast<int>(std::min(after, far));
        start = i + 1;
    }
}

void PaintList(HWND h, HDC dc, const RECT& c) {
    DWORD style = Style(h);
    bool enabled = IsWindowEnabled(h) != FALSE;
    HBRUSH br = CtlColor(h, dc, WM_CTLCOLORLISTBOX);
    if (br) FillRect(dc, &c, br);
    auto count = static_cast<int>(SendMessageW(h, LB_GETCOUNT, 0, 0));
    auto top = static_cast<int>(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    auto caret = static_cast<int>(SendMessageW(h, LB_GETCURSEL, 0, 0));
    bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    bool focus = GetFocus() == h;
    int y = c.top;
    // Draws from the first visible item until the bottom of the client area is passed, so the last
    // one may show in part.
    for (int i = std::max(0, top); i < count && y < c.bottom; ++i) {
        auto ih = static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, i, 0));
        // A height must be positive, or `y` would not move on. The same 13 stands in for a missing
        // height in PaintListScrollStrip, and the two should agree.
        if (ih <= 0) ih = 13;
        RECT ir{c.left, y, c.right, y + ih};
        // LB_GETSEL answers with a negative number on failure, so just a positive answer counts as
        // selected.
        bool sel = SendMessageW(h, LB_GETSEL, i, 0) > 0;
        if (owner) {
            UINT st = (sel ? ODS_SELECTED : 0) | (focus && i == caret ? ODS_FOCUS : 0) |
                      (enabled ? 0 : ODS_DISABLED);
            DrawItem(h, dc, ODT_LISTBOX, static_cast<UINT>(i), st, ir,
                     static_cast<ULONG_PTR>(SendMessageW(h, LB_GETITEMDATA, i, 0)));
        } else {
            auto len = SendMessageW(h, LB_GETTEXTLEN, i, 0);
            // The extra character is room for the terminator that LB_GETTEXT writes; the resize
            // below takes it off again. A negative length, which means an error, is treated as
            // empty text.
            std::u16string t(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
            SendMessageW(h, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t.data()));
            t.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
            if (sel) Fill(dc, ir, GetSysColor(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                                         : sel    ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_WINDOWTEXT));
            SetBkMode(dc, TRANSPARENT);
            RECT tr = ir;
            tr.left += 2;
            if (style & LBS_USETABSTOPS)
                DrawListTabbed(h, dc, tr, t);
            else
                DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &tr,
                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (focus && i == caret) DrawFocusRect(dc, &ir);
        }
        y += ih;
    }
}

void PaintCombo(HWND h, HDC dc, const RECT& c) {
    DWORD style = Style(h);
    bool enabled = IsWindowEnabled(h) != FALSE;
    UINT kind = style & 3;
    bool editable = kind != CBS_DROPDOWNLIST;
    HBRUSH br = CtlColor(h, dc, editable ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX);
    // An index of -1 asks for the height of the field itself and not of an item in the list.
    auto ih = static_cast<int>(SendMessageW(h, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    if (ih <= 0) ih = 13;
    // The 6 pixels are two for the sunken edge and one of inner space, both above and below, which
    // leaves `item` exactly `ih` high. OpaquePart repeats this sum and must change along with it.
    RECT field{c.left, c.top, c.right, std::min<LONG>(c.bottom, c.top + ih + 6)};
    if (br) FillRect(dc, &field, br);
    Sunken(dc, field);
    int arrow = GetSystemMetrics(SM_CXVSCROLL);
    RECT inner = field;
    InflateRect(&inner, -2, -2);
    if (kind != CBS_SIMPLE) {
        RECT ar{inner.right - arrow, inner.top, inner.right, inner.bottom};
        ArrowButton(dc, ar, 1, enabled);
        inner.right -= arrow;
    }
    auto sel = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
    bool focus = GetFocus() == h;
    RECT item = inner;
    InflateRect(&item, -1, -1);
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        UINT st = ODS_COMBOBOXEDIT | (focus ? ODS_SELECTED | ODS_FOCUS : 0) |
                  (enabled ? 0 : ODS_DISABLED);
        ULONG_PTR data =
            sel >= 0 ? static_cast<ULONG_PTR>(SendMessageW(h, CB_GETITEMDATA, sel, 0)) : 0;
        DrawItem(h, dc, ODT_COMBOBOX, static_cast<UINT>(sel), st, item, data);
        return;
    }
    std::u16string t;
    // An editable combo shows what is in its field, which need not be an item of the list. A
    // drop-down list with no selection shows the window text too.
    if (editable || sel < 0) {
        t = ShownText(h);
    } else {
        auto len = SendMessageW(h, CB_GETLBTEXTLEN, sel, 0);
        t.assign(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
        SendMessageW(h, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
    }
    // A drop-down list has no edit field to show the focus, so the whole item is highlighted, with
    // a focus rectangle on top after the text.
    if (focus && !editable) {
        Fill(dc, item, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!enabled) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT tr = item;
    tr.left += 1;
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &tr,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (focus && !editable) DrawFocusRect(dc, &item);
}

void PaintUpDown(HWND h, HDC dc, const RECT& c) {
    bool enabled = IsWindowEnabled(h) != FALSE;
    if (Style(h) & UDS_HORZ) {
        // When the width is odd the second arrow gets the extra pixel: 17 is split into 8 and 9.
        int mid = (c.left + c.right) / 2;
        ArrowButton(dc, RECT{c.left, c.top, mid, c.bottom}, 2, enabled);
        ArrowButton(dc, RECT{mid, c.top, c.right, c.bottom}, 3, enabled);
    } else {
        int mid = (c.top + c.bottom) / 2;
        ArrowButton(dc, RECT{c.left, c.top, c.right, mid}, 0, enabled);
        ArrowButton(dc, RECT{c.left, mid, c.right, c.bottom}, 1, enabled);
    }
}

void PaintTrackbar(HWND h, HDC dc, const RECT& c) {
    HBRUSH br = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (br) FillRect(dc, &c, br);
    bool vert = (Style(h) & TBS_VERT) != 0;
    int thumb = kTrackbarThumb, margin = kTrackbarMargin;
    // Counted from the left or top edge of the client area to the middle of the thumb.
    int at = TrackbarThumbMiddle(h);
    if (vert) {
        int cx = (c.left + c.right) / 2;
        Sunken(dc, RECT{cx - 2, c.top + margin, cx + 2, c.bottom - margin});
        // The extra 1 makes up for the right and bottom edges being left out. A thumb of 11 would
        // cover at - 5 to at + 5, centred on `at`. It is drawn after the groove so that it covers
        // it.
        RECT t{c.left + 2, c.top + at - thumb / 2, c.right - 2, c.top + at + thumb / 2 + 1};
        Fill(dc, t, GetSysColor(COLOR_BTNFACE));
        Raised(dc, t);
    } else {
        int cy = (c.top + c.bottom) / 2;
        Sunken(dc, RECT{c.left + margin, cy - 2, c.right - margin, cy + 2});
        RECT t{c.left + at - thumb / 2, c.top + 2, c.left + at + thumb / 2 + 1, c.bottom - 2};
        Fill(dc, t, GetSysColor(COLOR_BTNFACE));
        Raised(dc, t);
    }
}

void PaintScrollBar(HWND h, HDC dc, const RECT& c) {
    // Sent for the parent's sake; the brush it gives is not used, and the track has the system
    // colour.
    CtlColor(h, dc, WM_CTLCOLORSCROLLBAR);
    bool enabled = IsWindowEnabled(h) != FALSE;
    bool vert = (Style(h) & SBS_VERT) != 0;
    Fill(dc, c, GetSysColor(COLOR_SCROLLBAR));
    // `thumbAt` is used as a distance from the start of the whole bar, not from the end of the
    // first arrow.
    ScrollBarLayout b = LayOutScrollBar(h);
    int a = b.arrow, at = b.thumbAt, tlen = b.thumbLen;
    if (vert) {
        ArrowButton(dc, RECT{c.left, c.top, c.right, c.top + a}, 0, enabled);
        ArrowButton(dc, RECT{c.left, c.bottom - a, c.right, c.bottom}, 1, enabled);
        RECT t{c.left, c.top + at, c.right, c.top + at + tlen};
        Fill(dc, t, GetSysColor(COLOR_BTNFACE));
        Raised(dc, t);
    } else {
        ArrowButton(dc, RECT{c.left, c.top, c.left + a, c.bottom}, 2, enabled);
        ArrowButton(dc, RECT{c.right - a, c.top, c.right, c.bottom}, 3, enabled);
        RECT t{c.left + at, c.top, c.left + at + tlen, c.bottom};
        Fill(dc, t, GetSysColor(COLOR_BTNFACE));
        Raised(dc, t);
    }
}

// The strip a list box keeps for its vertical scroll bar, in window
// coordinates: a bar whose thumb stands for the rows shown when the items
// are more than the box shows; else the bar is not needed and the strip
// takes the list's background.
void PaintListScrollStrip(HWND h, HDC dc, const RECT& strip) {
    if (strip.right <= strip.left || strip.bottom <= strip.top) return;
    RECT client{};
    GetClientRect(h, &client);
    const auto count = static_cast<int>(std::max<LRESULT>(0, SendMessageW(h, LB_GETCOUNT, 0, 0)));
    const int top =
        std::clamp(static_cast<int>(SendMessageW(h, LB_GETTOPINDEX, 0, 0)), 0, std::max(0, count));
    int64_t total = 0, used = 0;
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        auto ih = static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, i, 0));
        if (ih <= 0) ih = 13;
        total += ih;
        // Counts the whole rows that fit from the top item on; a row cut off at the bottom does
        // not make the thumb longer.
        if (i >= top && used + ih <= client.bottom) {
            used += ih;
            ++shown;
        }
    }
    // Everything fits, so no bar is needed. Past this point there is at least one item, which the
    // division by `count` below relies on.
    if (total <= client.bottom) {
        HBRUSH br = CtlColor(h, dc, WM_CTLCOLORLISTBOX);
        FillRect(dc, &strip, br ? br : GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    // An item taller than the box leaves no whole row, but the thumb still has to stand for one.
    shown = std::max(1, shown);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    const int length = strip.bottom - strip.top, breadth = strip.right - strip.left;
    // The arrows are square until the strip is too short for both; then each takes half and no
    // track is left.
    const int arrow = std::min(breadth, length / 2);
    const int track = std::max(0, length - 2 * arrow);
    // In proportion to the rows shown, at least 8 pixels and at most the track. A strip 16 by 132
    // has arrows of 16 and a track of 100; with 10 of 40 rows shown the thumb is 25.
    const int thumb =
        std::min(track, std::max(8, static_cast<int>(int64_t{track} * shown / count)));
    const int room = std::max(1, count - shown);
    // `room` is the number of steps the top item can take. In a track of 100 with a thumb of 25,
    // top item 15 of 30 steps gives 16 + 75 * 15 / 30 = 53. Capping `top` at `room` keeps the
    // thumb from running over the lower arrow.
    const int at = arrow + static_cast<int>(int64_t{track - thumb} * std::min(top, room) / room);
    Fill(dc, strip, GetSysColor(COLOR_SCROLLBAR));
    ArrowButton(dc, RECT{strip.left, strip.top, strip.right, strip.top + arrow}, 0, enabled);
    ArrowButton(dc, RECT{strip.left, strip.bottom - arrow, strip.right, strip.bottom}, 1, enabled);
    if (thumb > 0) {
        RECT t{strip.left, strip.top + at, strip.right, strip.top + at + thumb};
        Fill(dc, t, GetSysColor(COLOR_BTNFACE));
        Raised(dc, t);
    }
}

// A vertical scroll bar with nothing to scroll: the track and both arrows,
// greyed, no thumb.
void PaintIdleScrollBar(HDC dc, const RECT& strip) {
    if (strip.right <= strip.left || strip.bottom <= strip.top) return;
    const int arrow = std::min(strip.right - strip.left, (strip.bottom - strip.top) / 2);
    Fill(dc, strip, GetSysColor(COLOR_SCROLLBAR));
    ArrowButton(dc, RECT{strip.left, strip.top, strip.right, strip.top + arrow}, 0, false);
    ArrowButton(dc, RECT{strip.left, strip.bottom - arrow, strip.right, strip.bottom}, 1, false);
}

void PaintTooltip(HWND h, HDC dc, const RECT& c) {
    Fill(dc, c, GetSysColor(COLOR_INFOBK));
    Edge(dc, c, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    RECT r = c;
    InflateRect(&r, -3, -2);
    Text(dc, h, r, DT_NOPREFIX | DT_WORDBREAK, true);
}

}  // namespace

// The look of a system control, drawn on its paint DC.
void PaintLook(HWND h, HDC dc) {
    std::u16string cls = ClassOf(h);
    RECT c{};
    GetClientRect(h, &c);
    int saved = SaveDC(dc);
    // The font goes in before the painters run, because they measure text with whatever is
    // selected. The default colours are set before the parent is asked for its own, so that its
    // choice replaces them.
    SelectObject(dc, FontFor(h));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    if (EqualNoCase(cls, u"Button"))
        PaintButton(h, dc, c);
    else if (EqualNoCase(cls, u"Static"))
        PaintStatic(h, dc, c);
    else if (EqualNoCase(cls, u"Edit"))
        PaintEdit(h, dc, c);
    else if (EqualNoCase(cls, u"ListBox"))
        PaintList(h, dc, c);
    else if (EqualNoCase(cls, u"ComboBox"))
        PaintCombo(h, dc, c);
    else if (EqualNoCase(cls, UPDOWN_CLASSW))
        PaintUpDown(h, dc, c);
    else if (EqualNoCase(cls, TRACKBAR_CLASSW))
        PaintTrackbar(h, dc, c);
    else if (EqualNoCase(cls, u"ScrollBar"))
        PaintScrollBar(h, dc, c);
    else if (EqualNoCase(cls, TOOLTIPS_CLASSW))
        PaintTooltip(h, dc, c);
    // Undoes the font, colours and background mode the painters leave behind, and so also releases
    // a font that belongs to the window.
    RestoreDC(dc, saved);
}

bool IsGroupBox(HWND h) {
    // The class is tested along with the type, because the same low style bits mean something else
    // in other classes.
    return EqualNoCase(ClassOf(h), u"Button") && (Style(h) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The part of the window the control paints itself, in screen coordinates; an empty rectangle
// means that nothing behind it is fully covered.
RECT OpaquePart(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    std::u16string cls = ClassOf(h);
    // A group box draws its frame and label only; what lies inside it is
    // the parent's to paint.
    if (IsGroupBox(h)) return RECT{0, 0, 0, 0};
    // A closed combo box covers its field; the height its template gave
    // the list below is the parent's.
    if (EqualNoCase(cls, u"ComboBox") && (Style(h) & 3) != CBS_SIMPLE) {
        auto ih = static_cast<int>(SendMessageW(h, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        if (ih <= 0) ih = 13;
        Insets in =
            FrameInsets(Style(h), static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)), false, false);
        // The frame around the field plus the field height PaintCombo uses. Taking the smaller
        // value means the part does not grow beyond the window itself.
        r.bottom = std::min<LONG>(r.bottom, r.top + in.top + in.bottom + ih + 6);
    }
    return r;
}

bool IsSystemControl(HWND h) {
    std::u16string cls = ClassOf(h);
    for (const char16_t* k : {u"Button", u"Static", u"Edit", u"ListBox", u"ComboBox", UPDOWN_CLASSW,
                              TRACKBAR_CLASSW, u"ScrollBar", TOOLTIPS_CLASSW})
        if (EqualNoCase(cls, k)) return true;
    return false;
}

// The frame of a window: its border, caption and edges, drawn around the
// client area on the window DC.
void PaintFrame(HWND h) {
    DWORD style = Style(h);
    auto ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
    Insets in = FrameInsets(style, ex, false, !EqualNoCase(ClassOf(h), u"ComboBox"));
    if (!in.left && !in.top && !in.right && !in.bottom) return;
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    RECT w{};
    GetWindowRect(h, &w);
    // The window DC has its origin at the corner of the window, so the screen position is taken
    // out and the size kept.
    RECT r{0, 0, w.right - w.left, w.bottom - w.top};
    // WS_CAPTION includes WS_DLGFRAME, so a window with a caption takes this branch and not the
    // one for a thin border.
    if (style & WS_THICKFRAME || style & WS_DLGFRAME || ex & WS_EX_DLGMODALFRAME) {
        int b = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME)
                                        : GetSystemMetrics(SM_CXDLGFRAME);
        Fill(dc, r, GetSysColor(COLOR_BTNFACE));
        Raised(dc, r);
        InflateRect(&r, -b, -b);
    } else if (style & WS_BORDER) {
        Edge(dc, r, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    // WS_CAPTION is two bits, and WS_BORDER is one of them. Comparing with the full value keeps a
    // window with just a border from getting a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        int ch = GetSystemMetrics(SM_CYCAPTION);
        // The bar is one pixel shorter than the caption height, which leaves a row of the face
        // colour under it; `r` moves down by the full height.
        RECT cap{r.left, r.top, r.right, r.top + ch - 1};
        Fill(dc, cap, GetSysColor(COLOR_ACTIVECAPTION));
        LOGFONTW lf{};
        // A negative height asks for characters 11 pixels high, not for a line of that height.
        lf.lfHeight = -11;
        lf.lfWeight = FW_BOLD;
        const char16_t face[] = u"Liberation Sans";
        // The array size includes the terminator, so the copied name ends properly.
        std::copy(face, face + sizeof face / sizeof face[0], lf.lfFaceName);
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        SetBkMode(dc, TRANSPARENT);
        std::u16string t = GetText(h);
        RECT tr = cap;
        tr.left += 4;
        if (style & WS_SYSMENU) {
            // The close box.
            RECT x{cap.right - ch + 2, cap.top + 2, cap.right - 2, cap.bottom - 2};
            Fill(dc, x, GetSysColor(COLOR_BTNFACE));
            Raised(dc, x);
            Line(dc, x.left + 4, x.top + 3, x.right - 4, x.bottom - 4, GetSysColor(COLOR_BTNTEXT));
            // Starts and ends one pixel further left than a mirror image would suggest, because
            // LineTo leaves out the end point. Both strokes then cover the columns from x.left + 4
            // to x.right - 5.
            Line(dc, x.right - 5, x.top + 3, x.left + 3, x.bottom - 4, GetSysColor(COLOR_BTNTEXT));
            tr.right = x.left - 2;
        }
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()), &tr,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The font was made for this caption, so it is taken out of the device context and then
        // deleted.
        SelectObject(dc, old);
        DeleteObject(f);
        r.top += ch;
    }
    if (ex & WS_EX_CLIENTEDGE) {
        Sunken(dc, r);
        InflateRect(&r, -2, -2);
    }
    if (ex & WS_EX_STATICEDGE)
        Edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    const bool list = EqualNoCase(ClassOf(h), u"ListBox"), edit = EqualNoCase(ClassOf(h), u"Edit");
    if ((style & WS_VSCROLL) && (list || edit)) {
        // The client area in window coordinates; the strip lies to its right.
        RECT c{};
        GetClientRect(h, &c);
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        // Both positions are on the screen, so their difference is the client corner within the
        // window. With the window at 100 and the client area at 102, x is 2, and a client 80 wide
        // puts the strip at 82.
        const LONG x = origin.x - w.left, y = origin.y - w.top;
        const RECT strip{x + c.right, y, x + c.right + GetSystemMetrics(SM_CXVSCROLL),
                         y + c.bottom};
        if (list) {
            PaintListScrollStrip(h, dc, strip);
        } else {
            // An edit keeps no scroll position: its bar has nothing to move.
            PaintIdleScrollBar(dc, strip);
        }
    }
    ReleaseDC(h, dc);
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API int DrawTextW(HDC hdc, LPCWSTR text, int n, LPRECT rect, UINT format) {
    // The cast is harmless to the caller's text, because DrawTextExW works on a copy.
    return DrawTextExW(hdc, const_cast<LPWSTR>(text), n, rect, format, nullptr);
}

WINPLAT_API int DrawTextA(HDC hdc, LPCSTR text, int n, LPRECT rect, UINT format) {
    if (!text) return 0;
    // A negative count means the text ends at its terminator; otherwise exactly `n` bytes are
    // taken.
    std::string a = n < 0 ? std::string(text) : std::string(text, static_cast<size_t>(n));
    std::u16string w = AnsiToWide(a.c_str());
    // The length is that of the converted text and not `n`, since several bytes may become one
    // character.
    return DrawTextExW(hdc, w.data(), static_cast<int>(w.size()), rect, format, nullptr);
}

WINPLAT_API int DrawTextExW(HDC hdc, LPWSTR text, int n, LPRECT rect, UINT format,
                            LPDRAWTEXTPARAMS params) {
    if (!text || !rect) return 0;
    // The size tells whether the caller's structure has the layout expected here. It is checked
    // before any other field is read.
    if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s = n < 0 ? WStr(text) : std::u16string(text, static_cast<size_t>(n));
    return LayoutAndDraw(hdc, s, rect, format, params);
}

WINPLAT_API int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    const RECT& r = *rect;
    RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                    {r.left, r.bottom - 1, r.right, r.bottom},
                    {r.left, r.top, r.left + 1, r.bottom},
                    {r.right - 1, r.top, r.right, r.bottom}};
    // The corners are painted twice, and the first side that fails ends the call with 0.
    for (const RECT& s : sides)
        if (!FillRect(hdc, &s, brush)) return 0;
    return 1;
}

// Inverting the same pixels twice restores them, so a second call with the same rectangle removes
// the focus mark.
WINPLAT_API BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    // Every other pixel of the edge, inverted.
    const RECT& r = *rect;
    auto dot = [&](int x, int y) {
        COLORREF c = GetPixel(hdc, x, y);
        // A pixel that cannot be read, such as one outside the clip region, is left alone.
        if (c != CLR_INVALID) SetPixel(hdc, x, y, (~c) & 0xFFFFFF);
    };
    for (int x = r.left; x < r.right; x += 2) {
        dot(x, r.top);
        // In a rectangle one pixel high the top and bottom rows are the same, and inverting twice
        // would erase the dots just made.
        if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    // Starts two rows down and stops before the bottom row, so that no corner is inverted a second
    // time. A 5 by 5 rectangle gets dots at 0, 2 and 4 along the top and bottom, and at 2 on each
    // side.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        dot(r.left, y);
        if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
    return TRUE;
}

WINPLAT_API HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index > COLOR_INFOBK) return nullptr;
    std::lock_guard lock(g_brushMu);
    // A first request for an index creates an empty entry, which the test below then fills. If the
    // brush cannot be made, the entry stays empty and the next call tries again.
    HBRUSH& b = g_sysBrushes[index];
    if (!b) {
        b = CreateSolidBrush(GetSysColor(index));
        gdi::MakeSystemObject(b);
    }
    return b;
}
