#include "uispec/x86/prompt_style.h"

namespace {

constexpr char kBrowserKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\";
constexpr DWORD kVersionBytes = 260;

// The decimal number the text starts with; large numbers stay large.
unsigned LeadingNumber(const char* text) {
    unsigned n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + static_cast<unsigned>(*text - '0');
        if (n > 1000000) break;
    }
    return n;
}

}  // namespace

DWORD GetPromptMessageBoxStyle() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBrowserKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return MB_SERVICE_NOTIFICATION;
    // One byte more than the value may fill, so that an unterminated text
    // still ends inside the buffer.
    char version[kVersionBytes + 1] = {};
    DWORD size = kVersionBytes;
    const LONG read =
        RegQueryValueExA(key, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(version), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || size == 0 || version[0] == '\0') return MB_SERVICE_NOTIFICATION;
    return LeadingNumber(version) >= 7 ? MB_SYSTEMMODAL | MB_SETFOREGROUND
                                       : MB_SERVICE_NOTIFICATION;
}
