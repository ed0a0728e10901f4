/*
 * Holds typed and pasted text to an edit's rules before the control takes it. The byte-limited
 * edit works out what remains once the selection is replaced, counts that in bytes, and lets in
 * one character or the longest leading part of the clipboard text that fits. The other edit passes
 * both events, with its own rules, to the shared filters.
 */
#include "rule_edits.h"

#include <algorithm>
#include <string>

namespace {

// The selection is left out because new text replaces it: a full edit with a character selected
// can still be typed into.
std::u16string TextWithoutSelection(HWND edit) {
    int n = GetWindowTextLengthW(edit);
    std::u16string s(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
    n = GetWindowTextW(edit, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    size_t a = std::min<size_t>(start, s.size()), b = std::min<size_t>(end, s.size());
    if (b < a) std::swap(a, b);
    s.erase(a, b - a);
    return s;
}

int64_t Limit(HWND edit) {
    return static_cast<int64_t>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
}

}  // namespace

BEGIN_MESSAGE_MAP(CMultiByteLimitEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

void CMultiByteLimitEdit::OnChar(UINT c, UINT, UINT) {
    // Control characters such as backspace go straight to the control, as they must work in a full
    // edit.
    if (c >= 32 && c != 127) {
        const int64_t limit = Limit(m_hWnd);
        if (limit > 0) {
            const std::u16string rest = TextWithoutSelection(m_hWnd);
            const int64_t bytes = CountMultiByteLength(rest.c_str(), 0) + (c > 0xFF ? 2 : 1);
            if (bytes > limit) return;
        }
    }
    Default();
}

LRESULT CMultiByteLimitEdit::OnPaste(WPARAM, LPARAM) {
    std::u16string text = ReadClipboardText(m_hWnd);
    const int64_t limit = Limit(m_hWnd);
    if (limit > 0) {
        const std::u16string rest = TextWithoutSelection(m_hWnd);
        int64_t room = limit - CountMultiByteLength(rest.c_str(), 0);
        size_t n = 0;
        // With 3 bytes of room, a character above 255 and then a plain letter fit (2 + 1); the
        // next one ends the loop.
        for (; n < text.size(); ++n) {
            const int bytes = text[n] > 0xFF ? 2 : 1;
            if (bytes > room) break;
            room -= bytes;
        }
        text.resize(n);
    }
    if (text.empty()) return FALSE;
    ReplaceSel(text.c_str(), TRUE);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CMultiCapEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

void CMultiCapEdit::OnChar(UINT c, UINT, UINT) {
    if (FilterRuleEditChar(m_hWnd, static_cast<WCHAR>(c), rules)) Default();
}

LRESULT CMultiCapEdit::OnPaste(WPARAM, LPARAM) {
    return FilterRuleEditPaste(m_hWnd, rules);
}
