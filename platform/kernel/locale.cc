// Locale information and the default locale, as the environment settings give them.
#include <cstring>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

using namespace winplat;

namespace {
// Shared by the W and A calls. On false the last error is already set, so they just return 0.
bool LocaleText(LCID locale, DWORD type, std::u16string& out) {
    Settings s = CurrentSettings();
    // Besides the two default aliases, only the configured locale itself is known, 0x0409 unless
    // the settings change it.
    if (locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_USER_DEFAULT && locale != s.lcid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The override flag is masked off, so a request gives the same value with or without it.
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
        case LOCALE_ICOUNTRY:
            out = s.country;
            return true;
        case LOCALE_IMEASURE:
            out = s.measure;
            return true;
        case LOCALE_SDECIMAL:
            out = s.decimal;
            return true;
        case LOCALE_IDEFAULTANSICODEPAGE: {
            std::string n = std::to_string(s.acp);
            // Decimal digits are ASCII, so each char widens directly to UTF-16: 1252 becomes
            // u"1252".
            out.assign(n.begin(), n.end());
            return true;
        }
    }
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
}
}  // namespace

// Returns the characters written with the terminator; with size 0, the size needed.
WINPLAT_API int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size) {
    std::u16string text;
    if (size < 0 || (size > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!LocaleText(locale, type, text)) return 0;
    int need = static_cast<int>(text.size() + 1);
    // Must come before the size check, which would otherwise refuse a size query as too small a
    // buffer.
    if (size == 0) return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = 0;
    return need;
}

WINPLAT_API int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size) {
    std::u16string text;
    if (size < 0 || (size > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!LocaleText(locale, type, text)) return 0;
    // Converted before measuring, because the size is counted in ANSI bytes, which can differ from
    // the number of wide characters.
    std::string a = WideToAnsi(text);
    int need = static_cast<int>(a.size() + 1);
    if (size == 0) return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra byte is the terminator that c_str() supplies.
    memcpy(data, a.c_str(), a.size() + 1);
    return need;
}

// Read from the settings on each call, so a changed setting shows at once; the system default
// below is the same value.
WINPLAT_API LCID GetUserDefaultLCID() {
    return CurrentSettings().lcid;
}
WINPLAT_API LCID GetSystemDefaultLCID() {
    return CurrentSettings().lcid;
}
