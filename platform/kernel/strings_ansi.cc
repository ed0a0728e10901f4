// Comparing ANSI texts without regard to case: both texts are taken in the
// process's ANSI code page, so an accented letter of that code page matches
// its other case as the wide comparison does.
#include "internal/settings.h"
#include "internal/text.h"

namespace winplat {
namespace {

std::u16string Widen(LPCSTR text, int bytes) {
    if (bytes < 0) return AnsiToWide(text);
    std::string copy(text, static_cast<size_t>(bytes));
    // A count that reaches past a NUL stops at it, as the system's does.
    copy.resize(std::char_traits<char>::length(copy.c_str()));
    return AnsiToWide(copy.c_str());
}

int CompareOrdinal(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

WINPLAT_API int CompareStringA(LCID locale, DWORD flags, LPCSTR text1, int count1, LPCSTR text2,
                               int count2) {
    (void)locale;
    if (!text1 || !text2 || (flags & ~static_cast<DWORD>(NORM_IGNORECASE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string a = Widen(text1, count1), b = Widen(text2, count2);
    const int order = (flags & NORM_IGNORECASE) ? CompareNoCase(a, b) : CompareOrdinal(a, b);
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

WINPLAT_API int lstrcmpiA(LPCSTR text1, LPCSTR text2) {
    // A null text sorts before any other, as an empty one would.
    if (!text1 || !text2) return text1 == text2 ? 0 : text1 ? 1 : -1;
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text1, -1, text2, -1) - CSTR_EQUAL;
}
