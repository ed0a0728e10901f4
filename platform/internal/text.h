// Text helpers every platform area shares: UTF-8 <-> UTF-16, ANSI <-> UTF-16
// in the process's code page, case folding as Windows compares names (files,
// registry keys and values, printers, users), and hex keys of names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "winplat/windef.h"

namespace winplat {

std::string ToUtf8(std::u16string_view text);
// False when `text` is not valid UTF-8 (the result is then unusable).
bool FromUtf8(std::string_view text, std::u16string& out);
std::u16string FromUtf8OrEmpty(std::string_view text);
// Like FromUtf8, but a bad sequence reads as U+FFFD instead of failing, so a
// stored name with a damaged byte still reads.
std::u16string Utf8ToWide(std::string_view text);

// One case folding for every name the platform compares, so that a name
// matches alike in the file system, the registry and the spooler. FoldChar
// maps to the upper-case member of a pair, LowerChar to the lower-case one;
// both agree on which characters form a pair.
char16_t FoldChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string Fold(std::u16string_view text);
std::u16string FoldLower(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);

inline size_t WLen(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
inline std::u16string WStr(const WCHAR* s) {
    return s ? std::u16string(s, WLen(s)) : std::u16string();
}

// Copies text into a caller's buffer of `size` characters the way most
// Windows "get a string" calls do: the length without the terminator when it
// fits, else the size needed with the terminator (nothing written).
DWORD CopyOutProbe(std::u16string_view text, LPWSTR buffer, DWORD size);
// Lower-case hex digits of the bytes.
std::string Hex(std::string_view bytes);
// A folder or file key for a name: hex of the UTF-8 of the lower-cased name,
// so names that differ only in case share one key.
std::string HexKey(std::u16string_view name);

// ANSI (the process's code page) <-> wide.
std::u16string AnsiToWide(const char* text);
std::string WideToAnsi(std::u16string_view text);

}  // namespace winplat
