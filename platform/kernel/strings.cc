/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, compares and folds names without
 * regard to case, and provides the exported MulDiv and lstr functions. FoldChar is the single
 * source of case rules: LowerChar searches for its inverse, and the string folds and comparisons
 * apply one of the two to each code unit. UTF-8 is decoded either strictly, where one bad byte
 * fails the whole text, or leniently, with replacement characters. HexKey chains lower-casing,
 * UTF-8 encoding and hex digits to turn a name into a plain ASCII key.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits above the 0x10000 base: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Strict decoding that stops at the first malformed sequence. On failure, out still holds what was
// decoded before it, so callers must check the result or use FromUtf8OrEmpty.
bool FromUtf8(std::string_view s, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read.
        if (s.size() - i < n) return false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by sequence length and rejects overlong forms: C0 80 decodes to 0 with n
        // = 2, below the minimum 0x80. Surrogates and values past U+10FFFF are refused too.
        if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return true;
}

// An empty result stands for both empty and malformed input; use FromUtf8 where the difference
// matters.
std::u16string FromUtf8OrEmpty(std::string_view text) {
    std::u16string out;
    if (!FromUtf8(text, out)) out.clear();
    return out;
}

// Applies the same validity tests as FromUtf8 but never fails: bad input becomes U+FFFD and
// decoding goes on.
std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        size_t n = 0;
        if (b < 0x80) {
            c = b, n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, n = 4;
        }
        // A stray continuation byte or an invalid lead byte leaves n at 0 and fails here.
        bool ok = n > 0 && text.size() - i >= n;
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        if (ok) {
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
        }
        if (!ok) {
            out += u'\uFFFD';
            // Advances by a single byte, so that a valid character right after a bad lead byte is
            // still found. E2 82 at the end of the text therefore yields two replacement
            // characters.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

// Upper-casing as Windows' file system, registry and spooler compare names:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters (enough for the
// names the driver uses).
char16_t FoldChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c < 0x80) return c;
    // U+00F7 is the division sign, which has no case although it lies among the lower-case
    // letters.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
    // The upper case of U+00FF lies outside Latin-1, so the fixed distance of 32 does not apply.
    if (c == 0xFF) return 0x178;
    // Final sigma, U+03C2, is left alone because 32 below it there is no letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs upper/lower on even/odd code points, with the
        // run 0x139..0x148 and 0x179..0x17E shifted by one.
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // In the ordinary runs odd is lower, so 0x101 folds to 0x100. In the shifted runs even is
        // lower, so 0x13A folds to 0x139.
        bool lower = shifted ? (c % 2 == 0) : (c % 2 == 1);
        if (lower) return static_cast<char16_t>(c - 1);
    }
    return c;
}

// The lower-case member of the pair FoldChar knows, found from FoldChar itself
// so that the two can never disagree: upper and lower differ by 1 (Latin
// Extended-A), 32 (ASCII, Latin-1, Greek, most Cyrillic) or 80 (Cyrillic
// U+0400..U+040F); U+0178 pairs with U+00FF.
char16_t LowerChar(char16_t c) {
    // A character that FoldChar changes is already lower case.
    if (FoldChar(c) != c) return c;
    for (int delta : {32, 1, 80}) {
        char16_t lower = static_cast<char16_t>(c + delta);
        // Each candidate counts only if it folds back to c. For U+0400, adding 32 or 1 fails this
        // test and adding 80 finds U+0450.
        if (lower != c && FoldChar(lower) == c) return lower;
    }
    if (c == 0x178) return 0xFF;
    return c;
}

// Maps unit to unit, so the length never changes and surrogates pass through untouched.
std::u16string Fold(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = FoldChar(c);
    return out;
}

std::u16string FoldLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = LowerChar(c);
    return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding keeps the length, so texts of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

// Orders by upper-cased code units, not by any language's rules, so an underscore sorts after the
// letters A to Z. When one text is a prefix of the other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldChar(a[i]), y = FoldChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Returns the length without the terminator after a copy, but the size needed with it when the
// buffer is null or too small, in which case nothing is written. For "abc", size 3 returns 4 and
// size 4 returns 3.
DWORD CopyOutProbe(std::u16string_view text, LPWSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

std::string Hex(std::string_view bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into kDigits.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Names that differ only in the case pairs FoldChar knows share one key, made of the characters
// 0-9 and a-f alone: "Ab" and "AB" both give "6162".
std::string HexKey(std::u16string_view name) {
    return Hex(ToUtf8(FoldLower(name)));
}

std::u16string AnsiToWide(const char* text) {
    if (!text) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    // With a length of -1 the count n includes the terminator, which is dropped here.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    // WideCharToMultiByte treats a source length of zero as an error, so empty text is answered
    // first. The explicit length used below means no terminator is counted.
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace winplat

WINPLAT_API int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product of two 32-bit values fits in 64 bits, so only the final quotient needs a range
    // check.
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    // Moves the sign into p, so that the rounding below needs to look at one sign only.
    if (d < 0) {
        p = -p;
        d = -d;
    }
    // Adding half the divisor rounds halves away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and
    // -7 * 1 / 2 gives -4.
    long long q = (p >= 0 ? p + d / 2 : p - d / 2) / d;
    // Windows keeps -1 for failures and answers no result beyond 2^31 - 1.
    if (q > 2147483647LL || q < -2147483647LL) return -1;
    return static_cast<int>(q);
}

WINPLAT_API int lstrlenW(LPCWSTR text) {
    return text ? static_cast<int>(winplat::WLen(text)) : 0;
}

WINPLAT_API int lstrlenA(LPCSTR text) {
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// Copies at most maxChars - 1 characters and always terminates.
WINPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars) {
    // With nothing to copy or no room for even a terminator, dst is returned unwritten. A maxChars
    // of 1 writes the terminator alone.
    if (!dst || !src || maxChars <= 0) return dst;
    int i = 0;
    for (; i < maxChars - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// Follows lstrcpynW, with maxChars counting bytes.
WINPLAT_API LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxChars) {
    if (!dst || !src || maxChars <= 0) return dst;
    int i = 0;
    for (; i < maxChars - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
