/*
 * Keeps edits numeric where the user's text comes in. A typed character reaches the edit's default
 * handling only if it passes the filter, and a paste is replaced by the leading number of the
 * clipboard text. Both paste handlers first measure that number and then give it to one helper,
 * which puts it over the selection within the text limit. Text set by the program does not pass
 * through these filters.
 */
#include "number_edits.h"

#include <algorithm>

#include "text.h"
#include "input_rules.h"
#include "uispec/src/locale_decimal.h"

namespace {

void GetSelection(HWND edit, size_t length, size_t& start, size_t& end) {
    DWORD s = 0, e = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    // The positions are held to the length of the text already read, because substr throws on a
    // start beyond the end.
    start = std::min<size_t>(s, length);
    end = std::min<size_t>(e, length);
    if (end < start) std::swap(start, end);
}

void SetTextAndSelection(HWND edit, const std::u16string& text, size_t start, size_t end) {
    SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, start, end);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

bool IsDigitOrControl(UINT c) {
    // Control characters must pass, since Backspace and the Ctrl+C and Ctrl+V shortcuts also
    // arrive as WM_CHAR.
    return (c >= u'0' && c <= u'9') || c < 32 || c == 127;
}

// Puts `number` (the leading characters of the clipboard text that a number
// took) in place of the selection, cut to what the limit leaves.
BOOL PasteNumber(HWND edit, std::u16string number) {
    const std::u16string text = WindowText(edit);
    size_t start = 0, end = 0;
    GetSelection(edit, text.size(), start, end);
    const std::u16string left = text.substr(0, start), right = text.substr(end);
    const auto limit = static_cast<int64_t>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
    // The edit applies its limit to the user's input but not to SetWindowText, so it is kept by
    // hand here. With a limit of 3, the text "12" and no selection, pasting "345" leaves room for
    // 1 character and gives "123".
    if (limit > 0) {
        const int64_t room =
            limit - static_cast<int64_t>(left.size()) - static_cast<int64_t>(right.size());
        if (room <= 0) return FALSE;
        if (static_cast<int64_t>(number.size()) > room) number.resize(static_cast<size_t>(room));
    }
    SetTextAndSelection(edit, left + number + right, left.size() + number.size(),
                        left.size() + number.size());
    return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDoubleEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

CDoubleEdit::CDoubleEdit() {
    uispec::GetDecimalSeparator(decimalSeparator);
}

double CDoubleEdit::GetValue() const {
    std::u16string text = WindowText(m_hWnd);
    uispec::ToDotDecimal(text, decimalSeparator);
    return uispec::ReadLeadingDouble(text, nullptr);
}

void CDoubleEdit::OnChar(UINT c, UINT, UINT) {
    if (IsDigitOrControl(c) ||
        (!integerOnly && c <= 0xFFFF &&
         decimalSeparator.find(static_cast<char16_t>(c)) != std::u16string::npos))
        Default();
}

LRESULT CDoubleEdit::OnPaste(WPARAM, LPARAM) {
    std::u16string clip = ReadClipboardText(m_hWnd);
    uispec::ToDotDecimal(clip, decimalSeparator);
    size_t used = 0;
    uispec::ReadLeadingDouble(clip, &used);
    if (used == 0) return FALSE;
    // The count belongs to the converted text, so the number is cut from that string before the
    // user's separator is put back.
    std::u16string number = clip.substr(0, used);
    uispec::ToLocaleDecimal(number, decimalSeparator);
    return PasteNumber(m_hWnd, number);
}

BEGIN_MESSAGE_MAP(CIntEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

void CIntEdit::OnChar(UINT c, UINT, UINT) {
    if (IsDigitOrControl(c)) {
        Default();
        return;
    }
    if (c != u'-' || !allowNegative) return;
    std::u16string text = WindowText(m_hWnd);
    size_t start = 0, end = 0;
    GetSelection(m_hWnd, text.size(), start, end);
    // The selection moves with the text: "12" with the caret at 2 becomes "-12" with the caret at
    // 3, and a second "-" restores both. A position of 0 stays at 0 when the sign goes.
    if (!text.empty() && text[0] == u'-') {
        text.erase(0, 1);
        if (start > 0) --start;
        if (end > 0) --end;
    } else {
        text.insert(0, 1, u'-');
        ++start;
        ++end;
    }
    SetTextAndSelection(m_hWnd, text, start, end);
}

LRESULT CIntEdit::OnPaste(WPARAM, LPARAM) {
    const std::u16string clip = ReadClipboardText(m_hWnd);
    size_t used = 0;
    uispec::ReadLeadingLong(clip, &used);
    if (used == 0) return FALSE;
    return PasteNumber(m_hWnd, clip.substr(0, used));
}
