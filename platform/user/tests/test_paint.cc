// Painting: when WM_PAINT comes and what BeginPaint does first (frame, erase),
// device contexts' origin and clip, the colours each control kind asks its
// parent for, owner drawing with a real DC, laid-out text, and pictures of
// windows written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dialog_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Each colour comes in two forms because the byte orders differ: a COLORREF has red in its low
// byte, a pixel of an Image or a 32-bit DIB has it in the third. RGB(255, 0, 0) is 0x0000FF as a
// number, while the red pixel is 0xFF0000. GetPixel results go with the first form, Image::At with
// the second.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr uint32_t kRedPx = 0xFF0000;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr uint32_t kBluePx = 0x0000FF;

// Runs the queue dry without waiting. The limit of 1000 messages makes a window that keeps asking
// for paint fail its test instead of hanging it.
void Pump() {
    MSG m;
    for (int n = 0; n < 1000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The hook set by Watch appends to trace and reads eraseAnswer at each message, so a test sets
// both before it acts. The hook holds `this`: it must not outlive the test object.
struct PaintTest : DialogTest {
    std::string trace;
    // What the hook answers to WM_ERASEBKGND. Zero says the background was not erased, and
    // BeginPaint then reports fErase to the painter.
    LRESULT eraseAnswer = 1;
    // Logs the paint messages: PAINT with what BeginPaint found, ERASE, NCPAINT.
    void Watch() {
        Recorder::hook = [this](HWND h, UINT m, WPARAM w, LPARAM, LRESULT& r) {
            auto add = [&](const std::string& s) { trace += (trace.empty() ? "" : " ") + s; };
            if (m == WM_PAINT) {
                // Logged before BeginPaint is called, because BeginPaint itself sends WM_NCPAINT
                // and WM_ERASEBKGND back into this hook. Their entries thus fall between PAINT and
                // the rectangle, as in "PAINT ERASE [0,0,292,173]".
                add("PAINT");
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                if (!dc) add("nodc");
                if (ps.fErase) add("fErase");
                char box[64];
                std::snprintf(box, sizeof box, "[%ld,%ld,%ld,%ld]",
                              static_cast<long>(ps.rcPaint.left), static_cast<long>(ps.rcPaint.top),
                              static_cast<long>(ps.rcPaint.right),
                              static_cast<long>(ps.rcPaint.bottom));
                add(box);
                EndPaint(h, &ps);
                r = 0;
                return true;
            }
            if (m == WM_ERASEBKGND) {
                add(w ? "ERASE" : "ERASE(nodc)");
                r = eraseAnswer;
                return true;
            }
            // Only logged: the false below reports the message as not handled, unlike the two
            // above, which set an answer and return true.
            if (m == WM_NCPAINT) add("NCPAINT");
            return false;
        };
    }
};

// Each case gets a new window, does one thing to its update area and compares the log of the paint
// that follows. The client area is 292 by 173, so [0,0,292,173] stands for the whole of it. An
// empty string means that no WM_PAINT came at all.
TEST_F(PaintTest, PaintMessagesComeOnlyForInvalidWindowsWithTheirEraseAndFrameFlags) {
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        LRESULT eraseAnswer;
        bool hidden;
        const char* want;
    };
    const Case cases[] = {
        {"valid: nothing", [](HWND) {}, 1, false, ""},
        {"invalidated with erase", [](HWND h) { InvalidateRect(h, nullptr, TRUE); }, 1, false,
         "PAINT ERASE [0,0,292,173]"},
        {"invalidated without erase", [](HWND h) { InvalidateRect(h, nullptr, FALSE); }, 1, false,
         "PAINT [0,0,292,173]"},
        {"erase not done: fErase", [](HWND h) { InvalidateRect(h, nullptr, TRUE); }, 0, false,
         "PAINT ERASE fErase [0,0,292,173]"},
        {"two rectangles: one paint of both",
         [](HWND h) {
             // rcPaint is the box around both: left 10 from a, top 5 from b, right 40 from b,
             // bottom 20 from a.
             RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
             InvalidateRect(h, &a, FALSE);
             InvalidateRect(h, &b, FALSE);
         },
         1, false, "PAINT [10,5,40,20]"},
        {"erase asked by either call",
         [](HWND h) {
             // The wish to erase stays with the window until it is painted. The second call passes
             // FALSE and widens the area, but does not take back the TRUE of the first.
             RECT a{0, 0, 5, 5};
             InvalidateRect(h, &a, TRUE);
             InvalidateRect(h, nullptr, FALSE);
         },
         1, false, "PAINT ERASE [0,0,292,173]"},
        {"outside the client area: nothing",
         [](HWND h) {
             // The rectangle is cut to the client area first; 400 lies beyond both 292 and 173, so
             // nothing is left to paint.
             RECT a{400, 400, 500, 500};
             InvalidateRect(h, &a, TRUE);
         },
         1, false, ""},
        {"validated before the loop",
         [](HWND h) {
             InvalidateRect(h, nullptr, TRUE);
             ValidateRect(h, nullptr);
         },
         1, false, ""},
        {"part validated",
         [](HWND h) {
             InvalidateRect(h, nullptr, FALSE);
             // Covers the full width down to row 100, so the rest is one rectangle, rows 100 to
             // 173.
             RECT top{0, 0, 292, 100};
             ValidateRect(h, &top);
         },
         1, false, "PAINT [0,100,292,173]"},
        // The update area is a region: pieces validated leave the rest.
        {"one of two pieces validated",
         [](HWND h) {
             RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
             InvalidateRect(h, &a, FALSE);
             InvalidateRect(h, &b, FALSE);
             ValidateRect(h, &a);
         },
         1, false, "PAINT [30,5,40,15]"},
        {"both pieces validated: nothing",
         [](HWND h) {
             RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
             InvalidateRect(h, &a, FALSE);
             InvalidateRect(h, &b, FALSE);
             ValidateRect(h, &b);
             ValidateRect(h, &a);
         },
         1, false, ""},
        {"a hole validated: the ring around it stays",
         [](HWND h) {
             // After the hole, the left and the right strip are validated, the column from 50 to
             // 100 remains without its rows 50 to 100. These are two pieces, rows 0 to 50 and 100
             // to 173, and the box around them is [50,0,100,173]. An update area kept as a single
             // rectangle could not be cut by the hole.
             InvalidateRect(h, nullptr, FALSE);
             RECT hole{50, 50, 100, 100}, left{0, 0, 50, 173}, right{100, 0, 292, 173};
             ValidateRect(h, &hole);
             ValidateRect(h, &left);
             ValidateRect(h, &right);
         },
         1, false, "PAINT [50,0,100,173]"},
        {"frame asked for",
         [](HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME); }, 1, false,
         "PAINT NCPAINT [0,0,292,173]"},
        {"hidden window: no paint", [](HWND h) { InvalidateRect(h, nullptr, TRUE); }, 1, true, ""},
        {"painted now, not queued",
         [this](HWND h) {
             // UpdateWindow sends WM_PAINT before it returns, so the entry stands ahead of "
             // valid". That word is appended directly, not through the hook's add, and brings its
             // own space. The Pump that follows finds nothing more.
             InvalidateRect(h, nullptr, FALSE);
             UpdateWindow(h);
             RECT r;
             if (!GetUpdateRect(h, &r, FALSE)) trace += " valid";
         },
         1, false, "PAINT [0,0,292,173] valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND h = Top(u"t", WS_OVERLAPPEDWINDOW | (c.hidden ? 0 : WS_VISIBLE));
        Pump();  // the first paint of a new window
        trace.clear();
        eraseAnswer = c.eraseAnswer;
        // Set only after the first Pump, so that the messages of creating and first painting the
        // window stay out of the trace.
        Watch();
        c.act(h);
        Pump();
        EXPECT_EQ(trace, c.want);
        // Whatever happened, the window is valid now: no paint comes again.
        trace.clear();
        Pump();
        EXPECT_EQ(trace, "");
        // Taken off before the window is destroyed, so that neither this nor the next round's
        // creation and first paint is logged.
        Recorder::hook = nullptr;
        DestroyWindow(h);
    }
}

// The hook claims WM_PAINT without calling BeginPaint, so the update area is never validated by
// the procedure. One invalidation must still give one paint. Were the message made again for as
// long as the area is invalid, paints would run up to Pump's limit.
TEST_F(PaintTest, AProcedureThatNeverValidatesDoesNotHangTheLoop) {
    HWND h = Top(u"t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    int paints = 0;
    Recorder::hook = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_PAINT) return false;
        ++paints;
        r = 0;
        return true;
    };
    InvalidateRect(h, nullptr, TRUE);
    Pump();
    EXPECT_EQ(paints, 1);
}

// BeginPaint's DC reaches only the pieces of the update area, not the box
// around them.
TEST_F(PaintTest, PaintingIsClippedToTheUpdateRegion) {
    // A popup without a frame: client and window coordinates are the same, and the client area is
    // the full 100 by 80.
    HWND h = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 80});
    Pump();
    HDC dc = GetDC(h);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    RECT all{0, 0, 100, 80};
    // The red ground is laid outside the paint loop and after the first paint, so whatever is blue
    // later comes from the one WM_PAINT below.
    FillRect(dc, &all, red);
    ReleaseDC(h, dc);
    Recorder::hook = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC pdc = BeginPaint(w, &ps);
        // The fill asks for the whole client area, so only the clip of BeginPaint's DC can hold it
        // back.
        FillRect(pdc, &all, blue);
        EndPaint(w, &ps);
        r = 0;
        return true;
    };
    RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    Pump();
    Recorder::hook = nullptr;
    dc = GetDC(h);
    struct Case {
        // The two blue points lie one in each rectangle. (25, 12) is inside the box around both,
        // [10,5,40,20], but in neither of them: it turns blue if the clip is the box and not the
        // region. (15, 5) lies above a and (35, 18) below b, also within the box.
        int x, y;
        COLORREF want;
    } cases[] = {{15, 15, kBlue}, {35, 10, kBlue}, {25, 12, kRed}, {15, 5, kRed}, {35, 18, kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(GetPixel(dc, c.x, c.y), c.want);
    }
    ReleaseDC(h, dc);
    DeleteObject(red);
    DeleteObject(blue);
}

TEST_F(PaintTest, WindowDCsHaveTheWindowsOriginAndLeaveChildrenAlone) {
    HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 80});
    // The rectangle is given by its edges, so the child covers x 20 to 59 and y 10 to 39 of its
    // parent. The probes at 61 and 41 lie just past it.
    HWND child = Child(top, 1, WS_CHILD | WS_VISIBLE, RECT{20, 10, 60, 40});
    Pump();
    // Paint everything through DCs, not the paint loop, to look at the DCs.
    HDC dc = GetDC(top);
    ASSERT_TRUE(dc);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    RECT all{0, 0, 100, 80};
    FillRect(dc, &all, red);
    EXPECT_EQ(ReleaseDC(top, dc), 1);
    HDC cdc = GetDC(child);
    // Reaches past the child on all four sides, so a missing clip would show at every probe
    // outside it.
    RECT beyond{-10, -10, 200, 200};
    FillRect(cdc, &beyond, blue);  // clipped to the child
    // The child's own origin, which the window's DC later reads at (20, 10). Drawn after the fill,
    // or the blue would cover it.
    SetPixel(cdc, 0, 0, RGB(0, 255, 0));
    EXPECT_EQ(ReleaseDC(child, cdc), 1);
    EXPECT_EQ(ReleaseDC(child, cdc), 0) << "a DC is released once";
    DeleteObject(red);
    DeleteObject(blue);
    // Read the surface without painting again: a DC on the whole window.
    HDC wdc = GetWindowDC(top);
    struct Probe {
        const char* name;
        int x, y;
        COLORREF want;
    } probes[] = {{"parent", 5, 5, kRed},
                  {"child's origin", 20, 10, RGB(0, 255, 0)},
                  {"inside the child", 40, 30, kBlue},
                  {"right of the child", 61, 30, kRed},
                  {"below the child", 30, 41, kRed}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(GetPixel(wdc, p.x, p.y), p.want);
    }
    ReleaseDC(top, wdc);
}

// The colours each kind of control asks its parent for, and that the brush
// answered is the one drawn with.
TEST_F(PaintTest, EachControlKindAsksForItsColours) {
    // Each case builds a dialog with one control of id 7, renders it, and notes which WM_CTLCOLOR
    // message that control sent to the dialog procedure.
    struct Case {
        const char* cls;
        DWORD style;
        UINT want;
    };
    const Case cases[] = {
        {"Button", BS_PUSHBUTTON, WM_CTLCOLORBTN},
        {"Button", BS_DEFPUSHBUTTON, WM_CTLCOLORBTN},
        {"Button", BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC},
        {"Button", BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC},
        {"Button", BS_GROUPBOX, WM_CTLCOLORSTATIC},
        {"Static", SS_LEFT, WM_CTLCOLORSTATIC},
        // A line covers the rest of its rectangle: the parent never paints
        // there, so a hidden control's old text would show through.
        {"Static", SS_ETCHEDHORZ, WM_CTLCOLORSTATIC},
        {"Static", SS_ETCHEDVERT, WM_CTLCOLORSTATIC},
        {"Edit", ES_LEFT, WM_CTLCOLOREDIT},
        {"Edit", ES_READONLY, WM_CTLCOLORSTATIC},
        {"Edit", WS_DISABLED, WM_CTLCOLORSTATIC},
        {"ListBox", 0, WM_CTLCOLORLISTBOX},
        {"ComboBox", CBS_DROPDOWNLIST, WM_CTLCOLORLISTBOX},
        {"ComboBox", CBS_DROPDOWN, WM_CTLCOLOREDIT},
        {"msctls_trackbar32", 0, WM_CTLCOLORSTATIC},
        {"ScrollBar", SBS_HORZ, WM_CTLCOLORSCROLLBAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.style));
        TemplateBuilder t(false, WS_POPUP, u"", 100, 60);
        // Widens the class name character by character, which is right for ASCII names such as
        // these.
        std::u16string cls(c.cls, c.cls + std::char_traits<char>::length(c.cls));
        t.item(cls, 7, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 60, 30, u"Tx");
        std::vector<UINT> asked;
        UINT dialogAsked = 0;
        HBRUSH red = CreateSolidBrush(kRed);
        DlgLog::on = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
            if (m == WM_INITDIALOG) return TRUE;
            if (m == WM_CTLCOLORDLG) dialogAsked = m;
            // WM_CTLCOLORDLG has a number between those of the controls, so the range has to leave
            // it out; the line above notes it on its own. In the others lParam is the control's
            // handle, and the id check drops questions from anything but the control under test.
            if (m >= WM_CTLCOLOREDIT && m <= WM_CTLCOLORSTATIC && m != WM_CTLCOLORDLG &&
                GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 7) {
                asked.push_back(m);
                // For the WM_CTLCOLOR messages a dialog procedure returns the brush itself as its
                // result, not TRUE with the value stored elsewhere.
                return reinterpret_cast<INT_PTR>(red);
            }
            return FALSE;
        };
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
        ASSERT_TRUE(dlg);
        // The dialog has no WS_VISIBLE, so no paint comes from the queue. Render does the painting
        // within the call, and the answers are in `asked` when it returns.
        ui::Image img = ui::Render(dlg);
        ASSERT_GT(img.width, 0);
        EXPECT_EQ(dialogAsked, static_cast<UINT>(WM_CTLCOLORDLG));
        ASSERT_FALSE(asked.empty());
        for (UINT m : asked) EXPECT_EQ(m, c.want);
        // The brush answered fills some of the control (scroll bars and
        // push buttons draw with their own face and only take the colours).
        if (c.want != WM_CTLCOLORBTN && c.want != WM_CTLCOLORSCROLLBAR) {
            // GetWindowRect gives screen coordinates, while the image starts at the dialog's
            // corner. Taking the dialog's left and top from the control's gives the pixels to look
            // at.
            RECT r;
            GetWindowRect(GetDlgItem(dlg, 7), &r);
            RECT d;
            GetWindowRect(dlg, &d);
            int reds = 0;
            for (int y = r.top - d.top; y < r.bottom - d.top; ++y)
                for (int x = r.left - d.left; x < r.right - d.left; ++x)
                    reds += img.At(x, y) == kRedPx;
            EXPECT_GT(reds, 0);
        }
        DestroyWindow(dlg);
        DeleteObject(red);
        // The lambda holds references to locals of this round, so it is taken off before they go
        // out of scope.
        DlgLog::on = nullptr;
    }
}

TEST_F(PaintTest, OwnerDrawnControlsGetARealDCForEachItem) {
    struct Case {
        const char* cls;
        DWORD style;
        UINT type;
        int items;  // list items added; the drawn item ids follow
        // A button or a static has a single item, 0. The list box draws each of its three rows,
        // while the closed combo box draws only the selection in its field, item 1.
        std::vector<UINT> wantIds;
    };
    const Case cases[] = {
        {"Button", BS_OWNERDRAW, ODT_BUTTON, 0, {0}},
        {"Static", SS_OWNERDRAW, ODT_STATIC, 0, {0}},
        {"ListBox", LBS_OWNERDRAWFIXED, ODT_LISTBOX, 3, {0, 1, 2}},
        {"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, ODT_COMBOBOX, 3, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        TemplateBuilder t(false, WS_POPUP, u"", 100, 80);
        std::u16string cls(c.cls, c.cls + std::char_traits<char>::length(c.cls));
        t.item(cls, 9, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 60, 50, u"");
        std::vector<DRAWITEMSTRUCT> drawn;
        HBRUSH blue = CreateSolidBrush(kBlue);
        DlgLog::on = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
            if (m == WM_INITDIALOG) return TRUE;
            if (m == WM_MEASUREITEM) {
                // Answers the height of an item, which fixed owner-drawn lists ask their parent
                // for; buttons and statics have no such question.
                reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 12;
                return TRUE;
            }
            if (m != WM_DRAWITEM) return FALSE;
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            // Copied, because the structure belongs to the sender and is valid only during the
            // message. The copy's hDC is not to be used later; the checks below read just the
            // other fields.
            drawn.push_back(*dis);
            EXPECT_NE(FillRect(dis->hDC, &dis->rcItem, blue), FALSE);
            return TRUE;
        };
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
        ASSERT_TRUE(dlg);
        HWND ctl = GetDlgItem(dlg, 9);
        bool combo = c.type == ODT_COMBOBOX;
        // Owner-drawn lists without the HASSTRINGS style keep the lParam as the item's data and do
        // not read it as a string pointer. Item i thus carries 100 + i, which comes back as
        // itemData.
        for (int i = 0; i < c.items; ++i)
            SendMessageW(ctl, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, 100 + i);
        if (combo) SendMessageW(ctl, CB_SETCURSEL, 1, 0);
        // Adding and selecting items may draw too. From here on only what Render causes is
        // counted.
        drawn.clear();
        ui::Image img = ui::Render(dlg);
        ASSERT_EQ(drawn.size(), c.wantIds.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].CtlType, c.type);
            EXPECT_EQ(drawn[i].CtlID, 9u);
            EXPECT_EQ(drawn[i].hwndItem, ctl);
            EXPECT_EQ(drawn[i].itemID, c.wantIds[i]);
            EXPECT_EQ(drawn[i].itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
            if (c.items) {
                EXPECT_EQ(drawn[i].itemData, 100u + c.wantIds[i]);
            }
            // The field of a closed combo box is marked with this state, so that the parent can
            // tell it from a row of the list.
            if (combo) {
                EXPECT_TRUE(drawn[i].itemState & ODS_COMBOBOXEDIT);
            }
        }
        // What the parent drew is in the picture, inside the control.
        RECT r, d;
        GetWindowRect(ctl, &r);
        GetWindowRect(dlg, &d);
        // rcItem is relative to the control. Its middle, moved by the control's place in the
        // dialog, is a point that the parent's blue fill must have reached.
        const RECT& item = drawn[0].rcItem;
        EXPECT_EQ(img.At(r.left - d.left + (item.left + item.right) / 2,
                         r.top - d.top + (item.top + item.bottom) / 2),
                  kBluePx);
        DestroyWindow(dlg);
        DeleteObject(blue);
        DlgLog::on = nullptr;
    }
}

// A 32-bit DIB section of w x h pixels, rows top down; `px` gets its pixels.
HBITMAP TopDownDib(int w, int h, uint32_t** px) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the first row in memory the top one, so pixel (x, y) is at y * w +
    // x.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    // Starts as null, so that a failed call leaves null for the caller to test, as RedBitmap does.
    // The pixels belong to the bitmap and are gone once the caller deletes it.
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    *px = static_cast<uint32_t*>(bits);
    return bm;
}

// Gives each test a memory DC with the same font selected. The helpers measure with that DC, so
// expected sizes are computed from the font itself and not written down as numbers.
struct TextTest : ::testing::Test {
    HDC dc = nullptr;
    HFONT font = nullptr;
    void SetUp() override {
        dc = CreateCompatibleDC(nullptr);
        LOGFONTW lf{};
        // Negative means the height of the characters themselves; a positive value would be the
        // height of the whole cell.
        lf.lfHeight = -11;
        const char16_t face[] = u"Liberation Sans";
        // The array's size counts the terminating null, so the copied name ends properly.
        std::copy(face, face + sizeof face / sizeof face[0], lf.lfFaceName);
        font = CreateFontIndirectW(&lf);
        SelectObject(dc, font);
    }
    void TearDown() override {
        // The DC goes first, since the font is still selected in it.
        DeleteDC(dc);
        DeleteObject(font);
    }
    int Width(const std::u16string& s) {
        SIZE sz{};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.c_str()), static_cast<int>(s.size()),
                              &sz);
        return sz.cx;
    }
    // DT_CALCRECT draws nothing and writes the needed size into the rectangle. The height starts
    // at 0 and is purely a result; the width given matters for breaking lines.
    RECT Calc(const std::u16string& s, UINT format, int width = 1000) {
        RECT r{0, 0, width, 0};
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(s.c_str()), static_cast<int>(s.size()), &r,
                  format | DT_CALCRECT);
        return r;
    }
};

TEST_F(TextTest, LaysOutLinesTabsAndPrefixes) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int line = tm.tmHeight;
    // Without DT_TABSTOP, a tab stop comes every 8 average characters.
    int tab = 8 * tm.tmAveCharWidth;
    struct Case {
        const char* name;
        std::u16string text;
        UINT format;
        int width;
        int wantWidth, wantHeight;
    };
    // When lines break at a width, the rectangle keeps the width it was given: "aaa bbb ccc" wraps
    // after "bbb" and reports Width("aaa bbb") + 1, not the text's own extent. A word too long for
    // the line widens it instead, so "a verylongword b" makes three lines as wide as the long
    // word. "\r\n" counts as one line end, and with DT_SINGLELINE line ends take no room.
    const Case cases[] = {
        {"single line", u"Paper size", DT_SINGLELINE, 1000, Width(u"Paper size"), line},
        {"prefix taken out", u"&Paper", DT_SINGLELINE, 1000, Width(u"Paper"), line},
        {"doubled prefix is one &", u"A&&B", DT_SINGLELINE, 1000, Width(u"A&B"), line},
        {"no prefix processing", u"&Paper", DT_SINGLELINE | DT_NOPREFIX, 1000, Width(u"&Paper"),
         line},
        {"line ends make lines", u"one\r\ntwo\nthree", 0, 1000, Width(u"three"), 3 * line},
        {"single line ignores line ends", u"one\ntwo", DT_SINGLELINE, 1000, Width(u"onetwo"), line},
        {"word break at the width", u"aaa bbb ccc", DT_WORDBREAK, Width(u"aaa bbb") + 1,
         Width(u"aaa bbb") + 1, 2 * line},
        {"a word longer than the line stands alone", u"a verylongword b", DT_WORDBREAK,
         Width(u"a ") + 1, Width(u"verylongword"), 3 * line},
        {"tab to the next stop", u"a\tb", DT_SINGLELINE | DT_EXPANDTABS, 1000, tab + Width(u"b"),
         line},
        {"empty text has one line", u"", 0, 1000, 0, line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r = Calc(c.text, c.format, c.width);
        EXPECT_EQ(r.right - r.left, c.wantWidth);
        EXPECT_EQ(r.bottom - r.top, c.wantHeight);
    }
    // Tab stops of 2 average characters, as the parameters give them.
    DRAWTEXTPARAMS p{sizeof p, 2, 0, 0, 0};
    std::u16string s = u"a\tb";
    RECT r{0, 0, 1000, 0};
    // The length -1 means that the text ends at its null. All three characters are taken, the tab
    // among them, hence uiLengthDrawn 3. "a" is narrower than two average characters, so "b"
    // starts at the first stop.
    DrawTextExW(dc, reinterpret_cast<LPWSTR>(s.data()), -1, &r,
                DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | DT_CALCRECT, &p);
    EXPECT_EQ(r.right, 2 * tm.tmAveCharWidth + Width(u"b"));
    EXPECT_EQ(p.uiLengthDrawn, 3u);
    p.cbSize = 3;
    EXPECT_EQ(DrawTextExW(dc, reinterpret_cast<LPWSTR>(s.data()), -1, &r, 0, &p), 0)
        << "parameters of a size not known";
}

TEST_F(TextTest, AlignsWithinTheRectangle) {
    uint32_t* bits = nullptr;
    HBITMAP bm = TopDownDib(200, 40, &bits);
    HGDIOBJ old = SelectObject(dc, bm);
    struct Case {
        const char* name;
        UINT format;
        int wantLeft;  // where the ink starts, give or take the glyphs' bearings
    };
    int w = Width(u"Tray");
    // The expected left edges follow from the measured width w: the free room is 200 - w, none of
    // it on the left, half of it, or all of it.
    const Case cases[] = {
        {"left", DT_LEFT, 0}, {"centre", DT_CENTER, (200 - w) / 2}, {"right", DT_RIGHT, 200 - w}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT all{0, 0, 200, 40};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RECT r = all;
        EXPECT_GT(DrawTextW(dc, u"Tray", -1, &r, c.format | DT_SINGLELINE | DT_VCENTER), 0);
        // The first scan goes by columns and ends at the first one with ink. The second goes by
        // rows through the whole bitmap, so top is set once and bottom moves on to the last row
        // with ink. The mask leaves out the top byte, which holds no colour.
        int first = -1, top = -1, bottom = -1;
        auto* px = static_cast<const uint32_t*>(bits);
        for (int x = 0; x < 200 && first < 0; ++x)
            for (int y = 0; y < 40; ++y)
                if ((px[y * 200 + x] & 0xFFFFFF) != 0xFFFFFF) {
                    first = x;
                    break;
                }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if ((px[y * 200 + x] & 0xFFFFFF) != 0xFFFFFF) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        EXPECT_NEAR(first, c.wantLeft, 2);
        // Centred vertically: as much room above the ink as below, roughly.
        EXPECT_NEAR(top, 39 - bottom, 6);
    }
    // The bitmap is taken out of the DC before it is deleted, as a bitmap still selected cannot be
    // deleted, and the fixture's DC lives on until TearDown.
    SelectObject(dc, old);
    DeleteObject(bm);
}

TEST(PaintObjects, SystemBrushesAndIcons) {
    HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    ASSERT_TRUE(face);
    EXPECT_EQ(GetSysColorBrush(COLOR_3DFACE), face) << "one brush per colour";
    // System colour brushes belong to the system, and deleting one has no effect. The GetObjectW
    // call below proves it by reading the colour through the same handle.
    DeleteObject(face);
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(face, sizeof lb, &lb), static_cast<int>(sizeof lb)) << "still there";
    EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_3DFACE));
    // An index on either side of the known ones gets null and no default brush.
    EXPECT_EQ(GetSysColorBrush(-1), nullptr);
    EXPECT_EQ(GetSysColorBrush(COLOR_INFOBK + 1), nullptr);

    HICON error = LoadIconW(nullptr, IDI_ERROR);
    ASSERT_TRUE(error);
    EXPECT_EQ(LoadIconW(nullptr, IDI_ERROR), error) << "shared";
    EXPECT_NE(LoadIconW(nullptr, IDI_QUESTION), error);
    EXPECT_TRUE(LoadCursorW(nullptr, IDC_ARROW));
    // Without a module only the predefined icons can be found, so a name gives null.
    EXPECT_EQ(LoadIconW(nullptr, u"named"), nullptr);
    EXPECT_EQ(LoadImageW(nullptr, u"/tmp/x.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_FALSE(DrawIcon(CreateCompatibleDC(nullptr), 0, 0, reinterpret_cast<HICON>(0x1234)));
}

TEST_F(PaintTest, RenderDrawsHiddenDialogsAndPicturesRoundTrip) {
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | WS_SYSMENU, u"Look", 120, 60);
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 60, 40, 50, 14, u"OK");
    DlgLog::on = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
    ASSERT_TRUE(dlg);
    // Makes sure that what follows tests rendering without the dialog ever being shown.
    ASSERT_FALSE(IsWindowVisible(dlg));
    ui::Image img = ui::Render(dlg);
    RECT wr;
    GetWindowRect(dlg, &wr);
    ASSERT_EQ(img.width, wr.right - wr.left);
    ASSERT_EQ(img.height, wr.bottom - wr.top);
    COLORREF cap = GetSysColor(COLOR_ACTIVECAPTION);
    // Row 8 at half the width is within the caption, between the title at its left and the close
    // button at its right.
    EXPECT_EQ(img.At(img.width / 2, 8),
              static_cast<uint32_t>(GetRValue(cap)) << 16 | GetGValue(cap) << 8 | GetBValue(cap))
        << "caption bar";
    // Rendering a child gives a picture of that control alone, so (0, 0) is the button's own
    // corner and not the dialog's.
    ui::Image button = ui::Render(GetDlgItem(dlg, IDOK));
    RECT br;
    GetWindowRect(GetDlgItem(dlg, IDOK), &br);
    EXPECT_EQ(button.width, br.right - br.left);
    EXPECT_EQ(button.At(0, 0), 0u) << "the default button's black outline";

    std::string path = ::testing::TempDir() + "/paint_roundtrip.png";
    ASSERT_TRUE(ui::SavePng(img, path));
    ui::Image back;
    ASSERT_TRUE(ui::LoadPng(path, back));
    EXPECT_EQ(back.width, img.width);
    EXPECT_EQ(back.pixels, img.pixels);
    std::remove(path.c_str());
    EXPECT_FALSE(ui::LoadPng(path, back)) << "missing file";
    FILE* f = std::fopen(path.c_str(), "wb");
    // The right PNG signature followed by text that is no chunk, so the loader gets past the first
    // check and has to fail in the body. The escape \x89 ends before the P, which is not a hex
    // digit.
    std::fputs("\x89PNG\r\n\x1a\n truncated", f);
    std::fclose(f);
    EXPECT_FALSE(ui::LoadPng(path, back)) << "truncated file";
    // `back` still held the good picture from the first load; a failed load must leave it empty
    // and not with old pixels.
    EXPECT_EQ(back.width, 0);
    std::remove(path.c_str());
    EXPECT_FALSE(ui::SavePng(ui::Image{}, path)) << "nothing to write";

    DestroyWindow(dlg);
    EXPECT_EQ(ui::Render(dlg).width, 0) << "a window that is gone";
}

}  // namespace

namespace {

TEST_F(PaintTest, PicturesOfStaticsAndButtons) {
    struct Case {
        const char* name;
        const char16_t* cls;
        DWORD style;
        // The two messages take the icon in different places: STM_SETICON in wParam, BM_SETIMAGE
        // in lParam with the kind of image in wParam. iconInLParam chooses between them.
        UINT setMessage;
        WPARAM wParam;
        bool iconInLParam;
        // The controls are 80 by 60, so (40, 30) is the middle of a centred icon. (16, 16) is the
        // middle of a 32-pixel icon drawn at the control's corner.
        int x, y;  // a point of the icon's disc, in the control
    };
    const Case cases[] = {
        {"icon static, at its corner", u"Static", SS_ICON, STM_SETICON, 0, false, 16, 16},
        {"icon static, centred", u"Static", SS_ICON | SS_CENTERIMAGE, STM_SETICON, 0, false, 40,
         30},
        {"icon button, centred", u"Button", BS_PUSHBUTTON | BS_ICON, BM_SETIMAGE, IMAGE_ICON, true,
         40, 30},
    };
    // A predefined icon is shared: one handle serves all the cases and is not destroyed here.
    HICON icon = LoadIconW(nullptr, IDI_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 100});
        HWND ctl = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 80, 60,
                                   top, nullptr, nullptr, nullptr);
        ASSERT_TRUE(ctl);
        auto h = reinterpret_cast<WPARAM>(icon);
        SendMessageW(ctl, c.setMessage, c.iconInLParam ? c.wParam : h,
                     c.iconInLParam ? static_cast<LPARAM>(h) : 0);
        ui::Image img = ui::Render(ctl);
        ASSERT_EQ(img.width, 80);
        EXPECT_EQ(img.At(c.x, c.y), 0xCC2020u);
        DestroyWindow(top);
    }
}

}  // namespace

namespace {

// Turns a COLORREF into the pixel form that Image::At returns by swapping red and blue: RGB(0xCC,
// 0x20, 0x10), the number 0x1020CC, becomes 0xCC2010.
uint32_t Px(COLORREF c) {
    return static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

// The smallest rectangle holding every pixel of one colour; empty when none.
RECT InkOf(const ui::Image& img, uint32_t colour) {
    // Starts inside out, so the first match sets all four sides. Right and bottom are exclusive: a
    // single pixel at (3, 4) gives {3, 4, 4, 5}. Without a match right stays 0, is not greater
    // than left, and the empty rectangle is returned.
    RECT r{img.width, img.height, 0, 0};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y) == colour) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r.right > r.left ? r : RECT{0, 0, 0, 0};
}

// A red bitmap of a size no icon of the system has.
HBITMAP RedBitmap(int w, int h) {
    uint32_t* px = nullptr;
    HBITMAP bm = TopDownDib(w, h, &px);
    if (px) std::fill(px, px + w * h, kRedPx);
    return bm;
}

// The test program's own icons (program/desc.json): red squares of 48 and 20 pixels.
HICON RedIcon(int size) {
    // The size doubles as the resource's id. Width and height 0 without LR_DEFAULTSIZE ask for the
    // icon in its own size, so 48 and 20 are not scaled to the system's icon size.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(static_cast<WORD>(size)), IMAGE_ICON, 0,
                                         0, LR_DEFAULTCOLOR));
}

struct PictureCase {
    const char* name;
    const char16_t* cls;
    DWORD style;
    int size;     // the picture's width and height
    bool bitmap;  // else an icon
};

const PictureCase kPictureCases[] = {
    {"48-pixel icon on a push button", u"Button", BS_PUSHBUTTON | BS_ICON, 48, false},
    {"20-pixel icon on a push button", u"Button", BS_PUSHBUTTON | BS_ICON, 20, false},
    {"48-pixel icon on a push-like radio button", u"Button",
     BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_ICON, 48, false},
    {"48-pixel bitmap on a push button", u"Button", BS_PUSHBUTTON | BS_BITMAP, 48, true},
    {"48-pixel icon on a centring static", u"Static", SS_ICON | SS_CENTERIMAGE, 48, false},
};

// Makes an 80 by 60 control and hands it the picture. The picture comes back through `image`,
// since a bitmap stays the caller's to delete once the window is gone; the icons are left alone.
HWND PictureControl(HWND top, const PictureCase& c, HANDLE& image) {
    HWND ctl = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 80, 60, top,
                               nullptr, nullptr, nullptr);
    image = c.bitmap ? static_cast<HANDLE>(RedBitmap(c.size, c.size))
                     : static_cast<HANDLE>(RedIcon(c.size));
    // The class name's first letter is enough to tell Button from Static in kPictureCases. A new
    // case with another class would need more here.
    SendMessageW(ctl, c.cls[0] == u'B' ? BM_SETIMAGE : STM_SETIMAGE,
                 c.bitmap ? IMAGE_BITMAP : IMAGE_ICON, reinterpret_cast<LPARAM>(image));
    return ctl;
}

TEST_F(PaintTest, PicturesAreCentredByTheirOwnSize) {
    for (const PictureCase& c : kPictureCases) {
        SCOPED_TRACE(c.name);
        HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 100});
        HANDLE image = nullptr;
        HWND ctl = PictureControl(top, c, image);
        ASSERT_TRUE(image);
        ui::Image img = ui::Render(ctl);
        ASSERT_EQ(img.width, 80);
        const RECT ink = InkOf(img, kRedPx);
        // The margins are half of what the picture leaves free. 48 pixels start at (16, 6) and end
        // at (64, 54); 20 pixels start at (30, 20) and end at (50, 40). A picture placed as if it
        // had another size misses these edges.
        const int left = (80 - c.size) / 2, topY = (60 - c.size) / 2;
        EXPECT_EQ(ink.left, left);
        EXPECT_EQ(ink.top, topY);
        EXPECT_EQ(ink.right, left + c.size) << "the picture whole, not cut at the right";
        EXPECT_EQ(ink.bottom, topY + c.size) << "the picture whole, not cut at the bottom";
        DestroyWindow(top);
        if (c.bitmap) DeleteObject(image);
    }
}

// Disabled, a button's picture shows its shape embossed in the shadow and
// highlight colours, the way disabled text turns grey: none of its own colour.
TEST_F(PaintTest, DisabledButtonsGreyTheirPictures) {
    const uint32_t shadow = Px(GetSysColor(COLOR_BTNSHADOW));
    const uint32_t light = Px(GetSysColor(COLOR_BTNHIGHLIGHT));
    for (const PictureCase& c : kPictureCases) {
        // Only the buttons take part; the static in the shared table has no embossed form tested
        // here.
        if (c.cls[0] != u'B') continue;
        SCOPED_TRACE(c.name);
        HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 100});
        HANDLE image = nullptr;
        HWND ctl = PictureControl(top, c, image);
        ASSERT_TRUE(image);
        const int left = (80 - c.size) / 2, topY = (60 - c.size) / 2;
        EXPECT_EQ(ui::Render(ctl).At(40, 30), kRedPx) << "enabled: its own colours";
        EnableWindow(ctl, FALSE);
        ui::Image img = ui::Render(ctl);
        EXPECT_EQ(InkOf(img, kRedPx).right, 0) << "no red left";
        const RECT dark = InkOf(img, shadow);
        // The bounds are one-sided because the button's own edges may use the shadow colour as
        // well and make the box larger. The loop below then checks the shape pixel by pixel.
        EXPECT_LE(dark.left, left);
        EXPECT_LE(dark.top, topY);
        EXPECT_GE(dark.right, left + c.size);
        EXPECT_GE(dark.bottom, topY + c.size);
        for (int y = topY; y < topY + c.size; ++y)
            for (int x = left; x < left + c.size; ++x)
                ASSERT_EQ(img.At(x, y), shadow) << "the shape at " << x << "," << y;
        // The highlight is the same shape one pixel right and down, drawn under the shadow. For 48
        // pixels the shadow covers columns 16 to 63 and rows 6 to 53, the highlight 17 to 64 and 7
        // to 54. So (64, 54) and (64, 7) are light, while (64, 6) and (15, 5) are not.
        EXPECT_EQ(img.At(left + c.size, topY + c.size), light) << "the highlight below right";
        EXPECT_EQ(img.At(left + c.size, topY + 1), light);
        EXPECT_NE(img.At(left + c.size, topY), light) << "the highlight is the shape moved";
        EXPECT_NE(img.At(left - 1, topY - 1), light) << "no highlight above left";
        DestroyWindow(top);
        if (c.bitmap) DeleteObject(image);
    }
}

// A check box standing on a group box's frame as its title is drawn over the
// frame, whichever of the two comes first among the siblings; other siblings
// that overlap keep their order (the one made first lies on top).
TEST_F(PaintTest, GroupBoxFramesLieUnderSiblingsStandingOnThem) {
    const uint32_t face = Px(GetSysColor(COLOR_BTNFACE));
    for (const bool groupFirst : {true, false}) {
        SCOPED_TRACE(groupFirst ? "group box made first" : "check box made first");
        HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 220, 120});
        // Both makers are lambdas so that only the order of the calls differs between the two
        // rounds, with the same places and styles.
        auto group = [&] {
            return CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10,
                                   200, 100, top, nullptr, nullptr, nullptr);
        };
        auto check = [&] {
            return CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 16,
                                   6, 90, 20, top, nullptr, nullptr, nullptr);
        };
        HWND g = nullptr, cb = nullptr;
        if (groupFirst) {
            g = group();
            cb = check();
        } else {
            cb = check();
            g = group();
        }
        ASSERT_TRUE(g && cb);
        ui::Image img = ui::Render(top);
        // The frame's top line runs through the check box's height; its part
        // right of the tick box is the check box's own face.
        bool frameSeen = false;
        // The check box covers x 16 to 105 and y 6 to 25, the group box x 10 to 209 from y 10.
        // Column 100 is therefore in both and must show plain face in each row, while column 150
        // is in the group box alone and must meet the frame's line somewhere.
        for (int y = 6; y < 26; ++y) {
            EXPECT_EQ(img.At(100, y), face) << "inside the check box, row " << y;
            frameSeen = frameSeen || img.At(150, y) != face;
        }
        EXPECT_TRUE(frameSeen) << "the frame is drawn beside the check box";
        DestroyWindow(top);
    }
    HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 100});
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 10, 10, 40, 40, top,
                    nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_WHITERECT, 30, 30, 40, 40, top,
                    nullptr, nullptr, nullptr);
    ui::Image img = ui::Render(top);
    // The squares cover 10 to 49 and 30 to 69 both ways, so (40, 40) lies in both and shows which
    // one is on top. (60, 60) lies only in the second and shows that it was drawn at all.
    EXPECT_EQ(img.At(40, 40), Px(GetSysColor(COLOR_WINDOWFRAME))) << "the first made on top";
    EXPECT_EQ(img.At(60, 60), Px(GetSysColor(COLOR_BTNHIGHLIGHT)));
    DestroyWindow(top);
}

}  // namespace

namespace {

// Text is laid out as GDI lays it out on a screen: each character advances by
// its own width, whole pixels, with no kerning. A string's extent is the sum
// of its characters' widths, and drawn whole it is the same picture as its
// characters drawn one by one at those widths (a space after a wide letter
// keeps its full width).
TEST_F(TextTest, AStringAdvancesByItsCharactersWidths) {
    uint32_t* bits = nullptr;
    HBITMAP bm = TopDownDib(400, 20, &bits);
    ASSERT_TRUE(bm);
    HGDIOBJ old = SelectObject(dc, bm);
    // Characters drawn apart must not paint their background, or each would wipe out ink of its
    // neighbour that reaches into its cell.
    SetBkMode(dc, TRANSPARENT);
    auto* px = static_cast<const uint32_t*>(bits);
    auto clear = [&] {
        RECT all{0, 0, 400, 20};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    };
    const std::u16string texts[] = {
        u"Click to view the Tollevarn Driver Download",
        u"Click to open the web page showing the printer status.",
        u"www wWw AVATAR Tollevarn",
        u"ilIl1 .,;:!| fifl",
    };
    for (const std::u16string& t : texts) {
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        std::vector<INT> widths;
        int sum = 0;
        for (char16_t ch : t) {
            // Starts at a value no width has, so a call that succeeds without writing it would
            // spoil the sum.
            INT w = -1;
            ASSERT_TRUE(GetCharWidth32W(dc, ch, ch, &w));
            widths.push_back(w);
            sum += w;
        }
        EXPECT_EQ(Width(t), sum) << "GetTextExtentPoint32W";
        EXPECT_EQ(Calc(t, DT_SINGLELINE | DT_NOPREFIX).right, sum) << "DrawTextW's DT_CALCRECT";
        clear();
        // Starts two pixels in, to leave room for ink that reaches left of its origin. The second
        // drawing starts at the same x.
        TextOutW(dc, 2, 2, reinterpret_cast<LPCWSTR>(t.c_str()), static_cast<int>(t.size()));
        // Copied, since the next clear and the single characters go over the same bitmap.
        std::vector<uint32_t> whole(px, px + 400 * 20);
        clear();
        int x = 2;
        for (size_t i = 0; i < t.size(); ++i) {
            TextOutW(dc, x, 2, reinterpret_cast<LPCWSTR>(&t[i]), 1);
            // Advances by the width asked for each character alone. Any kerning or fractional
            // advance in the whole string would shift its later characters and show up in
            // `differ`.
            x += widths[i];
        }
        std::vector<uint32_t> apart(px, px + 400 * 20);
        int differ = 0;
        for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != apart[i];
        EXPECT_EQ(differ, 0) << "pixels where the string differs from its characters placed apart";
    }
    SelectObject(dc, old);
    DeleteObject(bm);
}

// The test program's 8 x 8 icon (program/desc.json): the colour of its pixel
// (x, y), alpha in the top byte (its two left columns are clear).
uint32_t ColumnsIconPixel(int x, int y) {
    // Pixel (3, 5) is 0xFF5A96C8: red 90, green 150, blue 200, opaque. The largest factor is 7, so
    // 210 still fits its byte. The clear columns keep their colour bits, so a drawer that ignores
    // alpha leaves a visible trace.
    return (x < 2 ? 0u : 0xFF000000u) | uint32_t(30 * x) << 16 | uint32_t(30 * y) << 8 | 200;
}

// An icon stretched on a bitmap, under a clip and a moved origin: each pixel
// is the icon's nearest, none outside the clip, and nothing changes where the
// icon is clear.
TEST(Icons, DrawnStretchedUnderAClipAndAMovedOrigin) {
    constexpr int kW = 40, kH = 30;
    uint32_t* px = nullptr;
    HBITMAP bm = TopDownDib(kW, kH, &px);
    ASSERT_TRUE(bm && px);
    // Gives each pixel of the ground its own colour, so a pixel that was moved or overwritten is
    // noticed. The largest values, 39 * 6 = 234 and 29 * 8 = 232, fit their bytes.
    auto under = [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 0x40; };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px[y * kW + x] = under(x, y);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(8), IMAGE_ICON, 0, 0, 0));
    ASSERT_TRUE(icon);
    // Set before the clip, whose rectangle is in logical units: with the origin at (3, 2), x from
    // 17 becomes device x from 20, and y from -2 to 18 becomes 0 to 20.
    SetViewportOrgEx(dc, 3, 2, nullptr);
    // Device pixels left of 20 or below 20 stay outside.
    IntersectClipRect(dc, 17, -2, 40, 18);
    const int x0 = 4, y0 = 5, cx = 20, cy = 12;
    ASSERT_TRUE(DrawIconEx(dc, x0, y0, icon, cx, cy, 0, nullptr, DI_NORMAL));
    int drawn = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            uint32_t want = under(x, y);
            // Device pixels are turned back into places within the stretched icon by taking off
            // the origin and the icon's corner. The icon starts at device (7, 7) and covers x 7 to
            // 26 and y 7 to 18.
            const int i = x - 3 - x0, j = y - 2 - y0;
            if (i >= 0 && i < cx && j >= 0 && j < cy && x >= 20 && y < 20) {
                // Whole-number division picks the source pixel: 20 columns are made from 8, so
                // column 13 shows the icon's column 13 * 8 / 20 = 5 and column 19 its column 7.
                const uint32_t c = ColumnsIconPixel(i * 8 / cx, j * 8 / cy);
                if (c >> 24) want = c & 0xFFFFFF, ++drawn;
            }
            EXPECT_EQ(px[y * kW + x] & 0xFFFFFF, want) << std::hex << want;
        }
    // Of the icon's 20 columns the clip leaves device x 20 to 26, which is 7; all 12 rows lie
    // above row 20. The count makes sure that the loop did compare icon pixels and not just the
    // ground.
    EXPECT_EQ(drawn, 7 * 12) << "the icon's pixels inside the clip: 7 columns of 12";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

}  // namespace
