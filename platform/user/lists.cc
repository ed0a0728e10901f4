// The list box and the combo box. Both keep items of text and data, sorted
// when asked, and tell their parent of a user's choice only: a selection
// made by the program (LB_SETCURSEL, CB_SETCURSEL, CB_SELECTSTRING) is
// silent. A combo box's list is part of the combo box here, not a window of
// its own; it opens and closes as the user works it.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

// Implements the ListBox and ComboBox window procedures over one map from window handle to
// ListState. Both procedures offer a message first to ItemMessage, which serves the item messages
// of either control through a table of their numbers, and then handle creation, keys, mouse and
// focus themselves. User input changes the choice through MoveChoice, and Notify tells the parent
// of a change. The mutex is held just while state is read or written and let go before messages
// are sent, because a parent's handler may send the list further messages. WM_NCDESTROY drops a
// window's entry.
struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;  // multiple-selection list boxes
    // Filled for variable-height lists; 0 means that none was given, and the list's itemHeight
    // answers for the item.
    UINT height = 0;
};

// What one control holds between messages. `cur` is -1 without a choice and otherwise an index
// into `items`, so inserting and deleting must shift it. `top` is the first item shown in a list
// box.
struct ListState {
    std::vector<Item> items;
    int cur = -1;
    int top = 0;
    UINT itemHeight = 16;
    bool dropped = false;  // combo boxes
    int limit = 0;         // combo box edit part: 0 for none
    // LB_SETTABSTOPS in dialog units: empty for the default stops, one value
    // for stops at its multiples, more for those stops.
    std::vector<int> tabStops;
};

// Guards g_lists and the states in it. It is not recursive.
std::mutex g_mu;
std::map<HWND, ListState> g_lists;

// Runs `f` on the window's state under the lock and returns its result by value. `f` must not send
// messages or call With, Find or Insert, which would take the mutex a second time. A window
// without an entry gets a default one here, so no separate set-up step is needed.
template <class F>
auto With(HWND h, F f) {
    std::lock_guard lock(g_mu);
    return f(g_lists[h]);
}

LONG Style(HWND h) {
    return GetWindowLongW(h, GWL_STYLE);
}

// Sends WM_COMMAND with the control's id in the low word and the code in the high word. The parent
// runs its handler before this returns and may change the list, so call it without the lock and
// read state again afterwards.
void Notify(HWND h, WORD code) {
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code),
                     reinterpret_cast<LPARAM>(h));
}

// Owner-drawn lists without LBS_HASSTRINGS keep the item's value as its data.
bool HasStrings(bool combo, LONG style) {
    // A list that is not owner-drawn keeps strings whatever its HASSTRINGS bit says; the bit
    // matters to owner-drawn ones alone.
    if (combo)
        return !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
    return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

bool Sorted(bool combo, LONG style) {
    return combo ? (style & CBS_SORT) != 0 : (style & LBS_SORT) != 0;
}

// The height the owner gives an item (owner-drawn lists), asked as Windows
// asks: once for a fixed list, per item for a variable one.
UINT Measure(HWND h, bool combo, UINT index, ULONG_PTR data) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = combo ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    mis.itemID = index;
    RECT r;
    GetClientRect(h, &r);
    mis.itemWidth = static_cast<UINT>(r.right);
    // Preset, so a parent that does not answer, or no parent at all, leaves the default height of
    // 16.
    mis.itemHeight = 16;
    mis.itemData = data;
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return mis.itemHeight;
}

// Adds one item and returns its index, or the control's error value. `at` below 0 appends, and
// `sorted` makes `at` irrelevant. The item is built before the lock is taken and measured after it
// is released.
LRESULT Insert(HWND h, bool combo, int at, LPARAM l, bool sorted) {
    LONG style = Style(h);
    Item item;
    if (HasStrings(combo, style)) {
        auto* text = reinterpret_cast<LPCWSTR>(l);
        item.text = text ? WStr(text) : u"";
    } else {
        item.data = static_cast<ULONG_PTR>(l);
    }
    int index;
    {
        std::lock_guard lock(g_mu);
        ListState& s = g_lists[h];
        int n = static_cast<int>(s.items.size());
        if (sorted) {
            // Case-blind order, after equal items.
            index = n;
            // Stops at the first item that is greater. Adding "b" to A, B, C passes A and the
            // equal B and stops at C, so it goes in at index 2.
            for (int i = 0; i < n; ++i)
                if (CompareNoCase(item.text, s.items[static_cast<size_t>(i)].text) < 0) {
                    index = i;
                    break;
                }
        } else {
            index = at < 0 ? n : at;
            // `at` may equal the count, which appends; beyond that nothing is inserted.
            if (index > n) return combo ? CB_ERR : LB_ERR;
        }
        s.items.insert(s.items.begin() + index, item);
        // Keeps the choice on the same item: with item 2 chosen, an insertion at 1 makes it 3.
        // Without a choice, -1 is below any index and stays.
        if (s.cur >= index) ++s.cur;
    }
    LONG variable = combo ? CBS_OWNERDRAWVARIABLE : LBS_OWNERDRAWVARIABLE;
    // A variable list asks for a height per item, once the item is in place, so that the parent
    // can already read it.
    if (style & variable) {
        UINT height = Measure(h, combo, static_cast<UINT>(index), item.data);
        With(h, [&](ListState& s) { return s.items[static_cast<size_t>(index)].height = height; });
    }
    return index;
}

// Searches forward from the item after `after`, wraps round and looks at `after` itself last.
// `exact` wants the whole text, otherwise a leading part is enough; case is ignored in both.
// Returns LB_ERR for either control, which ItemMessage turns into the control's own value.
LRESULT Find(HWND h, int after, LPCWSTR what, bool exact) {
    std::u16string key = what ? WStr(what) : u"";
    std::lock_guard lock(g_mu);
    ListState& s = g_lists[h];
    int n = static_cast<int>(s.items.size());
    if (n == 0) return LB_ERR;
    // -1 starts at the top, and so does an index outside the list.
    int start = after < -1 || after >= n ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        // With 3 items and start 2 the order is 0, 1, 2; with start -1 it is 0, 1, 2 as well,
        // since the first step lands on 0.
        int i = (start + k) % n;
        const std::u16string& t = s.items[static_cast<size_t>(i)].text;
        // The length is compared first, so an item shorter than the key cannot match. An empty key
        // matches the first item looked at.
        bool match = exact ? EqualNoCase(t, key)
                           : t.size() >= key.size() && EqualNoCase(t.substr(0, key.size()), key);
        if (match) return i;
    }
    return LB_ERR;
}

// Copies the chosen text out under the lock and sets it after the lock is gone. Without a choice
// the box becomes empty.
void ShowChoice(HWND h) {
    // A drop-down list's box shows the chosen item's text.
    std::u16string text = With(h, [](ListState& s) {
        return s.cur >= 0 && s.cur < static_cast<int>(s.items.size())
                   ? s.items[static_cast<size_t>(s.cur)].text
                   : std::u16string();
    });
    SetText(h, text.c_str());
}

// The common item messages of both controls, with their own numbers.
struct Codes {
    // Both tables below are filled by position, so a new member needs its value at the same place
    // in each of them.
    UINT add, insert, remove, reset, setCur, getCur, getText, getTextLen, count, find, findExact,
        select, getData, setData, setHeight, getHeight;
    LRESULT err;
};
const Codes kListCodes{LB_ADDSTRING,   LB_INSERTSTRING, LB_DELETESTRING,    LB_RESETCONTENT,
                       LB_SETCURSEL,   LB_GETCURSEL,    LB_GETTEXT,         LB_GETTEXTLEN,
                       LB_GETCOUNT,    LB_FINDSTRING,   LB_FINDSTRINGEXACT, LB_SELECTSTRING,
                       LB_GETITEMDATA, LB_SETITEMDATA,  LB_SETITEMHEIGHT,   LB_GETITEMHEIGHT,
                       LB_ERR};
const Codes kComboCodes{CB_ADDSTRING,   CB_INSERTSTRING, CB_DELETESTRING,    CB_RESETCONTENT,
                        CB_SETCURSEL,   CB_GETCURSEL,    CB_GETLBTEXT,       CB_GETLBTEXTLEN,
                        CB_GETCOUNT,    CB_FINDSTRING,   CB_FINDSTRINGEXACT, CB_SELECTSTRING,
                        CB_GETITEMDATA, CB_SETITEMDATA,  CB_SETITEMHEIGHT,   CB_GETITEMHEIGHT,
                        CB_ERR};

// Handles an item message; false when `m` is none of them.
bool ItemMessage(HWND h, bool combo, UINT m, WPARAM w, LPARAM l, LRESULT& r) {
    const Codes& c = combo ? kComboCodes : kListCodes;
    // The index is unsigned: a caller's -1 arrives as a huge number and fails the same test as one
    // past the end.
    auto valid = [&](ListState& s, WPARAM i) { return i < s.items.size(); };
    if (m == c.add) {
        r = Insert(h, combo, -1, l, Sorted(combo, Style(h)));
    } else if (m == c.insert) {
        // The round trip through INT_PTR turns a WPARAM of -1 back into -1, which Insert takes as
        // the end. An insertion at a given place ignores the sort style.
        r = Insert(h, combo, static_cast<int>(static_cast<INT_PTR>(w)), l, false);
    } else if (m == c.remove) {
        r = With(h, [&](ListState& s) -> LRESULT {
            if (!valid(s, w)) return c.err;
            s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(w));
            int i = static_cast<int>(w);
            // Deleting the chosen item leaves no choice; deleting one above it moves the index
            // down, as from 3 to 2 when item 1 goes. The answer is the number of items left.
            if (s.cur == i)
                s.cur = -1;
            else if (s.cur > i)
                --s.cur;
            return static_cast<LRESULT>(s.items.size());
        });
    } else if (m == c.reset) {
        With(h, [](ListState& s) {
            s.items.clear();
            s.cur = -1;
            return 0;
        });
        // The text in the box may have been an item's, so it goes with them.
        if (combo) SetText(h, u"");
        r = 0;
    } else if (m == c.setCur) {
        // -1 clears the choice and answers CB_ERR/LB_ERR, as does a bad index.
        r = With(h, [&](ListState& s) -> LRESULT {
            int i = static_cast<int>(static_cast<INT_PTR>(w));
            if (i < 0 || !valid(s, static_cast<WPARAM>(i))) {
                s.cur = -1;
                return c.err;
            }
            s.cur = i;
            return i;
        });
        // Runs after a bad index too, since the choice has been cleared and the box must show
        // that.
        if (combo) ShowChoice(h);
    } else if (m == c.getCur) {
        r = With(h, [&](ListState& s) -> LRESULT { return s.cur < 0 ? c.err : s.cur; });
    } else if (m == c.getText || m == c.getTextLen) {
        bool strings = HasStrings(combo, Style(h));
        r = With(h, [&](ListState& s) -> LRESULT {
            if (!valid(s, w)) return c.err;
            const Item& it = s.items[w];
            // An owner-drawn item without strings gives back its value, and the length is that of
            // the value, not of a text.
            if (!strings) {
                // The item is its data.
                if (m == c.getTextLen) return sizeof(ULONG_PTR);
                if (l) *reinterpret_cast<ULONG_PTR*>(l) = it.data;
                return sizeof(ULONG_PTR);
            }
            if (m == c.getTextLen) return static_cast<LRESULT>(it.text.size());
            auto* out = reinterpret_cast<LPWSTR>(l);
            // The text needs a buffer of its length plus one for the closing zero; the caller
            // learns the length from the getTextLen message and the answer does not count the
            // zero.
            if (!out) return c.err;
            std::copy(it.text.begin(), it.text.end(), out);
            out[it.text.size()] = 0;
            return static_cast<LRESULT>(it.text.size());
        });
    } else if (m == c.count) {
        r = With(h, [](ListState& s) { return static_cast<LRESULT>(s.items.size()); });
    } else if (m == c.find || m == c.findExact) {
        r = Find(h, static_cast<int>(static_cast<INT_PTR>(w)), reinterpret_cast<LPCWSTR>(l),
                 m == c.findExact);
        // Find does not know which control it serves, so its failure is translated here.
        if (r == LB_ERR) r = c.err;
    } else if (m == c.select) {
        // The search matches a leading part of the text, as the plain find does, and a failure
        // leaves the present choice alone.
        r = Find(h, static_cast<int>(static_cast<INT_PTR>(w)), reinterpret_cast<LPCWSTR>(l), false);
        if (r == LB_ERR) {
            r = c.err;
        } else {
            With(h, [&](ListState& s) { return s.cur = static_cast<int>(r); });
            if (combo) ShowChoice(h);
        }
    } else if (m == c.getData) {
        r = With(h, [&](ListState& s) -> LRESULT {
            return valid(s, w) ? static_cast<LRESULT>(s.items[w].data) : c.err;
        });
    } else if (m == c.setData) {
        r = With(h, [&](ListState& s) -> LRESULT {
            if (!valid(s, w)) return c.err;
            s.items[w].data = static_cast<ULONG_PTR>(l);
            return TRUE;
        });
    } else if (m == c.setHeight) {
        r = With(h, [&](ListState& s) -> LRESULT {
            UINT height = LOWORD(l);
            // Heights from 1 to 255 are taken. Refusing 0 also keeps 0 free to mean that an item
            // has no height of its own.
            if (height == 0 || height > 255) return c.err;
            // Without the variable style the items share one height and the index is ignored; with
            // it, -1 sets the shared height and a valid index that item's own.
            if (static_cast<INT_PTR>(w) == -1 ||
                !(Style(h) & (combo ? CBS_OWNERDRAWVARIABLE : LBS_OWNERDRAWVARIABLE)))
                s.itemHeight = height;
            else if (valid(s, w))
                s.items[w].height = height;
            else
                return c.err;
            return 0;
        });
    } else if (m == c.getHeight) {
        r = With(h, [&](ListState& s) -> LRESULT {
            // An item's own height comes first. Otherwise the shared one is given, even for an
            // index outside the list.
            if (valid(s, w) && s.items[w].height) return s.items[w].height;
            return s.itemHeight;
        });
    } else {
        return false;
    }
    return true;
}

// Asks a fixed owner-drawn list's parent for the one height at creation, when there are no items
// yet; hence index 0 and data 0. Variable lists are measured in Insert instead.
void FirstMeasure(HWND h, bool combo) {
    LONG fixed = combo ? CBS_OWNERDRAWFIXED : LBS_OWNERDRAWFIXED;
    if (Style(h) & fixed) {
        UINT height = Measure(h, combo, 0, 0);
        With(h, [&](ListState& s) { return s.itemHeight = height; });
    }
}

// A user's move of the choice by `delta` items (or to an end); true when
// it changed.
bool MoveChoice(HWND h, int to) {
    // `to` is an index, not a distance. It is clamped to the list, so Up on the first item asks
    // for -1, gets 0 and reports no change. The answer tells the caller whether the parent must
    // hear of it; no notification is sent here.
    return With(h, [&](ListState& s) {
        int n = static_cast<int>(s.items.size());
        if (n == 0) return false;
        int next = std::clamp(to, 0, n - 1);
        if (next == s.cur) return false;
        s.cur = next;
        return true;
    });
}

int Current(HWND h) {
    return With(h, [](ListState& s) { return s.cur; });
}

int Count(HWND h) {
    return With(h, [](ListState& s) { return static_cast<int>(s.items.size()); });
}

// The item the arrow keys, Home and End move the choice to, in a list box
// and a combo box alike; false for any other key.
bool NavigationTarget(HWND h, WPARAM vk, int& to) {
    // The target may lie outside the list and is left for MoveChoice to clamp. Without a choice,
    // cur is -1: Down asks for 0, and Up asks for -2, which also becomes 0. End in an empty list
    // gives -1, where MoveChoice does nothing.
    int cur = Current(h);
    switch (vk) {
        case VK_UP:
            to = cur - 1;
            return true;
        case VK_DOWN:
            to = cur + 1;
            return true;
        case VK_HOME:
            to = 0;
            return true;
        case VK_END:
            to = Count(h) - 1;
            return true;
    }
    return false;
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT r;
    // Item messages are answered here and never reach the switch below.
    if (ItemMessage(h, false, m, w, l, r)) return r;
    bool notify = (Style(h) & LBS_NOTIFY) != 0;
    switch (m) {
        case WM_CREATE:
            FirstMeasure(h, false);
            return 0;
        case WM_NCDESTROY: {
            // The braces release the lock before DefWindowProcW gets the message.
            std::lock_guard lock(g_mu);
            g_lists.erase(h);
        } break;
        case WM_GETDLGCODE:
            // Asks the dialog manager to leave arrow keys and characters to the list instead of
            // moving between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_GETTOPINDEX:
            return With(h, [](ListState& s) { return LRESULT(s.top); });
        case LB_SETTOPINDEX: {
            // The list never scrolls past its last full page, as the wheel.
            RECT rc;
            GetClientRect(h, &rc);
            LRESULT r = With(h, [&](ListState& s) -> LRESULT {
                if (w >= s.items.size()) return LB_ERR;
                int shown = std::max(
                    1, static_cast<int>(rc.bottom) / static_cast<int>(std::max(1u, s.itemHeight)));
                // With 10 items of 16 pixels and a client height of 80, 5 fit and the last top
                // index is 5, so a request for 8 gives 5. A list shorter than its window stays at
                // 0.
                int last = std::max(0, static_cast<int>(s.items.size()) - shown);
                s.top = std::min(static_cast<int>(w), last);
                return 0;
            });
            // Done after the lock is released, and left out when the index was refused.
            if (r != LB_ERR) InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case LB_GETSEL:
            return With(h, [&](ListState& s) -> LRESULT {
                if (w >= s.items.size()) return LB_ERR;
                return s.items[w].selected || static_cast<int>(w) == s.cur;
            });
        case LB_SETTABSTOPS: {
            // Kept whatever the style: the style decides only the painting.
            const auto* stops = reinterpret_cast<const INT*>(l);
            if (w > 0 && !stops) return FALSE;
            // The caller's array is copied, so it need not outlive the message. A count of 0 makes
            // an empty vector, which brings the default stops back.
            std::vector<int> kept(stops, stops + (w > 0 ? w : 0));
            return With(h, [&](ListState& s) {
                s.tabStops = std::move(kept);
                return LRESULT(TRUE);
            });
        }
        case WM_MOUSEWHEEL: {
            // Three items a notch, the last page staying full.
            RECT rc;
            GetClientRect(h, &rc);
            // A whole-number division: a turn smaller than one notch gives 0 and does not scroll.
            int notches = GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA;
            With(h, [&](ListState& s) {
                int shown = std::max(
                    1, static_cast<int>(rc.bottom) / static_cast<int>(std::max(1u, s.itemHeight)));
                int last = std::max(0, static_cast<int>(s.items.size()) - shown);
                // Turning away from the user is positive and lowers the top index. With top 4 and
                // last 5, one notch towards the user asks for 7 and gets 5.
                s.top = std::clamp(s.top - 3 * notches, 0, last);
                return 0;
            });
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // Taking the focus first lets the parent hear LBN_SETFOCUS before any LBN_SELCHANGE of
            // the same click.
            if (GetFocus() != h) SetFocus(h);
            UINT height = With(h, [](ListState& s) { return s.itemHeight; });
            int top = With(h, [](ListState& s) { return s.top; });
            // With top 3, items 16 high and y = 40, the click falls on item 3 + 2 = 5. The max
            // keeps the divisor from being 0.
            int index = top + GET_Y_LPARAM(l) / static_cast<int>(std::max(1u, height));
            // A click below the last item must end here, since MoveChoice would clamp it and
            // choose the last one.
            if (index >= Count(h)) return 0;
            if (m == WM_LBUTTONDOWN && MoveChoice(h, index) && notify) Notify(h, LBN_SELCHANGE);
            // The first press of the pair has already moved the choice, so a double click just
            // reports itself.
            if (m == WM_LBUTTONDBLCLK && notify) Notify(h, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            int to;
            // The order of the tests matters: `to` has a value just when NavigationTarget says so,
            // and the parent is told after a real change, not when an arrow key meets the end.
            if (NavigationTarget(h, w, to) && MoveChoice(h, to) && notify) Notify(h, LBN_SELCHANGE);
            return 0;
        }
        case WM_SETFOCUS:
            if (notify) Notify(h, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (notify) Notify(h, LBN_KILLFOCUS);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

void CloseUp(HWND h, bool chosen) {
    // Tests and clears the flag in one step under the lock. A list that is closed sends nothing,
    // and a parent that moves the focus from one of these notifications causes a second CloseUp
    // that finds nothing to do.
    if (!With(h, [](ListState& s) { return std::exchange(s.dropped, false); })) return;
    // The parent learns first whether the choice was accepted or cancelled, then that the list has
    // closed.
    Notify(h, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Notify(h, CBN_CLOSEUP);
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT r;
    if (ItemMessage(h, true, m, w, l, r)) return r;
    // The two low style bits hold the kind of combo box: simple, drop-down or drop-down list.
    LONG type = Style(h) & 3;
    switch (m) {
        case WM_CREATE:
            SetText(h, u"");
            FirstMeasure(h, true);
            return 0;
        case WM_NCDESTROY: {
            std::lock_guard lock(g_mu);
            g_lists.erase(h);
        } break;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            // The kinds with an edit part say that they understand selection messages; a drop-down
            // list has no text to select.
            if (type != CBS_DROPDOWNLIST) code |= DLGC_HASSETSEL;
            // While its list is open, Enter and Escape close it.
            auto* msg = reinterpret_cast<const MSG*>(l);
            // The dialog manager passes the message it is asking about, or null. Claiming these
            // two keys while the list is open stops them from pressing the dialog's default or
            // cancel button; once it is closed they are the dialog's again.
            if (msg && msg->message == WM_KEYDOWN &&
                (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
                With(h, [](ListState& s) { return s.dropped; }))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case CB_SHOWDROPDOWN: {
            // A simple combo box has no list to open or close, so it sends no notifications.
            if (type == CBS_SIMPLE) return TRUE;
            bool open = w != 0;
            bool was = With(h, [](ListState& s) { return s.dropped; });
            if (open && !was) {
                // Sent before the flag is set, so a parent can fill the list at the last moment
                // and still sees it as closed.
                Notify(h, CBN_DROPDOWN);
                With(h, [](ListState& s) { return s.dropped = true; });
            } else if (!open && was) {
                // Closed by the program, the list reports a cancel; the choice itself stays as it
                // is.
                CloseUp(h, false);
            }
            return TRUE;
        }
        case CB_GETDROPPEDSTATE:
            return With(h, [](ListState& s) { return LRESULT(s.dropped); });
        case CB_LIMITTEXT:
            // Counted in UTF-16 units and applied to typing in WM_CHAR; 0 lifts the limit. Text
            // already there is not cut.
            With(h, [&](ListState& s) { return s.limit = static_cast<int>(w); });
            return TRUE;
        case CB_GETEDITSEL:
        case CB_SETEDITSEL:
            return type == CBS_DROPDOWNLIST ? CB_ERR : 0;
        case WM_LBUTTONDOWN:
            // The box opens its list; a click in the open list chooses the
            // item under it (lParam's y counts items below the box).
            if (GetFocus() != h) SetFocus(h);
            if (!With(h, [](ListState& s) { return s.dropped; })) {
                SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
            } else {
                RECT rc;
                GetClientRect(h, &rc);
                // The open list lies just below the box. With a box 20 high and items of 16, y =
                // 40 is 20 below its edge and so item 1; a click in the box itself gives -1.
                int y = GET_Y_LPARAM(l) - rc.bottom;
                UINT height = With(h, [](ListState& s) { return s.itemHeight; });
                int index = y < 0 ? -1 : y / static_cast<int>(std::max(1u, height));
                // The range is tested before MoveChoice, which would otherwise clamp a click below
                // the list to the last item.
                bool changed = index >= 0 && index < Count(h) && MoveChoice(h, index);
                if (changed) ShowChoice(h);
                // The box's text is set first, then the list closes, and CBN_SELCHANGE comes last.
                // Clicking the item already chosen closes the list as accepted but sends no
                // CBN_SELCHANGE; a click outside the items cancels.
                CloseUp(h, index >= 0 && index < Count(h));
                if (changed) Notify(h, CBN_SELCHANGE);
            }
            return 0;
        case WM_KEYDOWN: {
            int to;
            if (NavigationTarget(h, w, to)) {
                // The keys are used up even when the choice cannot move. The text is updated
                // before the parent is told, so its handler reads the new one.
                if (MoveChoice(h, to)) {
                    ShowChoice(h);
                    Notify(h, CBN_SELCHANGE);
                }
                return 0;
            }
            switch (w) {
                case VK_F4:
                    SendMessageW(h, CB_SHOWDROPDOWN,
                                 !With(h, [](ListState& s) { return s.dropped; }), 0);
                    return 0;
                case VK_RETURN:
                    // Does nothing when the list is closed, as CloseUp tests the flag itself.
                    CloseUp(h, true);
                    return 0;
                case VK_ESCAPE:
                    CloseUp(h, false);
                    return 0;
            }
            return 0;
        }
        case WM_CHAR: {
            // The edit part of a drop-down combo box takes typing; a list
            // without one jumps to the next item starting with the letter.
            char16_t c = static_cast<char16_t>(w);
            if (type == CBS_DROPDOWNLIST) {
                // Control characters such as Enter or Tab are no search letters.
                if (c < 0x20) return 0;
                std::u16string key(1, c);
                // Starts after the present choice, so the same letter steps through the matches:
                // in Anna, Bob, Ann with Anna chosen, "a" goes to Ann and the next "a" wraps back
                // to Anna. If the choice is the one match, nothing changes and nothing is sent.
                LRESULT i = Find(h, Current(h), key.c_str(), false);
                if (i != LB_ERR && MoveChoice(h, static_cast<int>(i))) {
                    ShowChoice(h);
                    Notify(h, CBN_SELCHANGE);
                }
                return 0;
            }
            std::u16string t = GetText(h);
            if (c == u'\b') {
                // Backspace on empty text returns early, so the parent hears of no change.
                if (t.empty()) return 0;
                t.pop_back();
            } else if (c >= 0x20) {
                int limit = With(h, [](ListState& s) { return s.limit; });
                // At the limit the character is dropped without a notification: with a limit of 5,
                // a sixth unit is refused.
                if (limit && static_cast<int>(t.size()) >= limit) return 0;
                t.push_back(c);
            } else {
                return 0;
            }
            SetText(h, t.c_str());
            // Both notifications follow the new text, so a parent that reads it in either handler
            // gets what was typed.
            Notify(h, CBN_EDITUPDATE);
            Notify(h, CBN_EDITCHANGE);
            return 0;
        }
        case WM_SETTEXT:
            if (type == CBS_DROPDOWNLIST) {
                // Only an item's text can show; anything else is refused.
                LRESULT i = Find(h, -1, reinterpret_cast<LPCWSTR>(l), true);
                if (i == LB_ERR) return CB_ERR;
                With(h, [&](ListState& s) { return s.cur = static_cast<int>(i); });
                ShowChoice(h);
                return TRUE;
            }
            // The kinds with an edit part take any text, which DefWindowProcW stores.
            break;
        case WM_KILLFOCUS:
            // An open list does not outlive the focus; its cancel and close notifications reach
            // the parent before CBN_KILLFOCUS.
            CloseUp(h, false);
            Notify(h, CBN_KILLFOCUS);
            return 0;
        case WM_SETFOCUS:
            Notify(h, CBN_SETFOCUS);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

// Registers both classes. Call it before a list or combo box is created by name.
void RegisterListClasses() {
    struct Kind {
        const char16_t* name;
        WNDPROC proc;
    };
    for (const Kind& k : {Kind{u"ListBox", ListBoxProc}, Kind{u"ComboBox", ComboBoxProc}}) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, on which LBN_DBLCLK depends;
        // CS_GLOBALCLASS lets any module of the process create these controls. No extra window
        // bytes are asked for, since the state lives in g_lists.
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = k.proc;
        wc.lpszClassName = k.name;
        RegisterClassExW(&wc);
    }
}

std::vector<int> ListTabStops(HWND h) {
    // Returns a copy taken under the lock, so the caller may go on using it while the list
    // changes.
    return With(h, [](ListState& s) { return s.tabStops; });
}

}  // namespace winplat::user
