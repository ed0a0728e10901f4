// The thread locale. Until a thread sets one it is the system's locale, and
// its ANSI code page (CP_THREAD_ACP) is the system's.
#include "res.h"

namespace winplat {
namespace {

thread_local LCID t_locale = 0;

// ANSI code pages of the primary languages a thread may choose.
UINT CodePageOfLanguage(WORD primary) {
    switch (primary) {
        case 0x11:
            return 932;  // Japanese
        case 0x1E:
            return 874;  // Thai
        case 0x05:
        case 0x0E:
        case 0x15:
        case 0x18:
        case 0x1A:
        case 0x1B:
        case 0x24:
            return 1250;
        case 0x02:
        case 0x19:
        case 0x22:
            return 1251;  // Cyrillic
        case 0x06:
        case 0x07:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x10:
        case 0x13:
        case 0x14:
        case 0x16:
        case 0x1D:
            return 1252;  // Western
        case 0x08:
            return 1253;  // Greek
        case 0x1F:
            return 1254;  // Turkish
        case 0x0D:
            return 1255;  // Hebrew
        case 0x01:
            return 1256;  // Arabic
        case 0x25:
        case 0x26:
        case 0x27:
            return 1257;  // Baltic
        case 0x2A:
            return 1258;  // Vietnamese
        default:
            return 0;
    }
}

}  // namespace

UINT ThreadAnsiCodePage() {
    if (!t_locale) return AnsiCodePage();
    return CodePageOfLanguage(PRIMARYLANGID(LANGIDFROMLCID(t_locale)));
}

}  // namespace winplat

using namespace winplat;

WINPLAT_API BOOL SetThreadLocale(LCID locale) {
    if ((locale >> 16) != SORT_DEFAULT ||
        !CodePageOfLanguage(PRIMARYLANGID(LANGIDFROMLCID(locale)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_locale = locale;
    return TRUE;
}

WINPLAT_API LCID GetThreadLocale() {
    return t_locale ? t_locale : CurrentSettings().lcid;
}
