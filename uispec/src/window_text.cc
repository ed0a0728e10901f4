/*
 * Copies a window's text into a string sized from the length the window reports.
 */
#include "uispec/src/window_text.h"

namespace uispec {

std::u16string WindowText(HWND w) {
    int n = w ? ::GetWindowTextLengthW(w) : 0;
    if (n <= 0) return {};
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    n = ::GetWindowTextW(w, s.data(), n + 1);
    // Drops the NUL and any unfilled space.
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return s;
}

}  // namespace uispec
