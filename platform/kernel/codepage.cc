// Code-page conversion. The tables of a code page are built once from the C
// library's iconv: single-byte code pages (1250-1258, ...) and the double-byte
// code page 932. Windows' rules: a count of -1 takes the text with its
// terminator, a target size of 0 asks for the size needed, a short target
// gets only whole characters (a double-byte character is never split) and
// the call fails with ERROR_INSUFFICIENT_BUFFER.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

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
namespace {

// Builds lookup tables for a Windows ANSI code page and converts text both ways through them. Each
// exported converter resolves the page number, fetches its table from a cache shared by the whole
// process, then walks the input one character at a time; iconv runs only while a table is being
// built. Decoding reads the tables by byte or byte pair, and encoding reads one 65536-entry table
// indexed by UTF-16 unit. The Win32 functions report failure through the last error and fail on a
// short buffer, while the Rtl functions return a status and cut the output short with success.
constexpr uint16_t kNone = 0xFFFF;

// One code page, filled by Build and read without a lock afterwards, so it must not change once
// Table has handed it out. A lead byte has no entry in single or singleValid; it has meaning only
// through pairs, which stays empty unless dbcs is set. Check lead before indexing pairs.
struct CodePage {
    bool dbcs = false;
    bool lead[256] = {};
    char16_t single[256] = {};
    bool singleValid[256] = {};
    std::vector<char16_t> pairs;   // lead * 256 + trail -> UTF-16; 0 when undefined
    // The value alone tells the length: a pair starts with a lead byte of 0x81 or more, so
    // anything above 0xFF is two bytes. In 932, U+3042 holds 0x82A0 and is written as 0x82, 0xA0.
    std::vector<uint16_t> encode;  // UTF-16 -> byte (0x00XX) or pair (lead << 8 | trail); kNone
    char16_t invalidChar = u'?';   // what an undefined byte sequence becomes
    char defaultChar = '?';
};

// Converts one short sequence as a whole. The first iconv call, with null buffers, puts the
// descriptor back in its initial state, so a rejected sequence cannot affect the next one. Input
// left over counts as failure, and outLen is set only on success.
bool IconvOne(iconv_t cd, const char* in, size_t inLen, char* out, size_t outCap, size_t& outLen) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = inLen, ol = outCap;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    outLen = outCap - ol;
    return true;
}

// Accepts a result of exactly one UTF-16 unit. Anything that decodes to a surrogate pair or to
// several units is treated as undefined, because the tables hold one char16_t per entry.
bool DecodeOne(iconv_t dec, const char* bytes, size_t n, char16_t& out) {
    char buf[8];
    size_t len = 0;
    if (!IconvOne(dec, bytes, n, buf, sizeof buf, len) || len != 2) return false;
    memcpy(&out, buf, 2);
    return true;
}

// Returns null when iconv lacks either direction. Single bytes are entered first and pairs second,
// an order the encode table relies on when two sequences decode to the same character.
std::unique_ptr<CodePage> Build(UINT cp) {
    std::string name = "CP" + std::to_string(cp);
    iconv_t dec = iconv_open("UTF-16LE", name.c_str());
    if (dec == reinterpret_cast<iconv_t>(-1)) return nullptr;
    iconv_t enc = iconv_open(name.c_str(), "UTF-16LE");
    if (enc == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(dec);
        return nullptr;
    }
    auto t = std::make_unique<CodePage>();
    t->encode.assign(65536, kNone);
    if (cp == 932) {
        t->dbcs = true;
        t->invalidChar = 0x30FB;  // the katakana middle dot, as Windows shows bad bytes of 932
        for (int b = 0x81; b <= 0x9F; ++b) t->lead[b] = true;
        for (int b = 0xE0; b <= 0xFC; ++b) t->lead[b] = true;
        t->pairs.assign(65536, 0);
    }
    // Lead bytes are skipped and so stay invalid as single bytes. In 932 a byte that iconv rejects
    // also stays invalid; in a single-byte page every byte ends up valid.
    for (int b = 0; b < 256; ++b) {
        if (t->lead[b]) continue;
        char c = static_cast<char>(b);
        char16_t u;
        if (DecodeOne(dec, &c, 1, u)) {
            t->single[b] = u;
            t->singleValid[b] = true;
        } else if (!t->dbcs) {
            // Bytes a single-byte code page leaves undefined stand for the
            // control character of the same number, as on Windows.
            t->single[b] = static_cast<char16_t>(b);
            t->singleValid[b] = true;
        }
        // Bytes run upward, so when two of them decode alike the lower one keeps the encoding.
        if (t->singleValid[b] && t->encode[t->single[b]] == kNone)
            t->encode[t->single[b]] = static_cast<uint16_t>(b);
    }
    if (t->dbcs) {
        for (int l = 0; l < 256; ++l) {
            if (!t->lead[l]) continue;
            // Trail bytes lie in 0x40 to 0xFC without 0x7F. MultiByteToWideChar repeats this range
            // when it decides how much of a bad pair to skip, so the two must stay in step.
            for (int tr = 0x40; tr <= 0xFC; ++tr) {
                if (tr == 0x7F) continue;
                char pair[2] = {static_cast<char>(l), static_cast<char>(tr)};
                char16_t u;
                if (!DecodeOne(dec, pair, 2, u)) continue;
                // The index equals the pair read as a big-endian number: 0x82 0xA0 lands at 0x82 *
                // 256 + 0xA0 = 0x82A0.
                t->pairs[l * 256 + tr] = u;
                uint16_t code = static_cast<uint16_t>(l << 8 | tr);
                if (t->encode[u] == kNone) {
                    t->encode[u] = code;
                } else {
                    // Several byte pairs decode alike: keep the one the
                    // encoder itself prefers.
                    char src[2];
                    memcpy(src, &u, 2);
                    char out[4];
                    size_t len = 0;
                    // Only a two-byte answer replaces the entry. If the encoder prefers a single
                    // byte or fails, the code entered earlier stays.
                    if (IconvOne(enc, src, 2, out, sizeof out, len) && len == 2)
                        t->encode[u] =
                            static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                  static_cast<unsigned char>(out[1]));
                }
            }
        }
    }
    iconv_close(dec);
    iconv_close(enc);
    return t;
}

// Guards the map in Table, and is held during Build as well, so two threads asking for a new page
// do not build it twice.
std::mutex g_mu;
// Returns the cached table, or null for a page that is not supported or could not be built. The
// null is cached too, so a failed build is not tried again. The map is allocated once and not
// destroyed, which keeps the returned pointers valid even for calls made from exit handlers.
const CodePage* Table(UINT cp) {
    static auto* tables = new std::map<UINT, std::unique_ptr<CodePage>>;
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = tables->find(cp);
    if (it != tables->end()) return it->second.get();
    // Only the code pages Windows itself calls ANSI: single-byte 874 and
    // 1250-1258, and double-byte 932.
    bool known = cp == 874 || (cp >= 1250 && cp <= 1258) || cp == 932;
    std::unique_ptr<CodePage> built = known ? Build(cp) : nullptr;
    // The pointer has to be taken before the move empties built.
    const CodePage* result = built.get();
    (*tables)[cp] = std::move(built);
    return result;
}

// Turns the two symbolic page numbers into real ones and passes other numbers through. A page such
// as 65001 therefore reaches Table unchanged and is refused there.
UINT Resolve(UINT cp) {
    if (cp == CP_THREAD_ACP) return ThreadAnsiCodePage();
    return cp == CP_ACP ? AnsiCodePage() : cp;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

WINPLAT_API UINT GetACP() {
    return AnsiCodePage();
}

// For a single-byte page no lead flag is set, so the answer is FALSE without an error; only an
// unknown page sets the last error.
WINPLAT_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const CodePage* t = Table(Resolve(codePage));
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return t->lead[testChar] ? TRUE : FALSE;
}

// Returns the number of UTF-16 units written or, when dstChars is 0, needed. Both cases run the
// same loop, so the measured size matches what a second call writes. Zero means failure, since
// empty input is refused at the start.
WINPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes,
                                    LPWSTR dst, int dstChars) {
    if (!src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 || (dstChars > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const CodePage* t = Table(Resolve(codePage));
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted like any other character: "AB" gives 3. With
    // an explicit length, zero bytes inside the text are ordinary characters.
    size_t n = srcBytes == -1 ? strlen(src) + 1 : static_cast<size_t>(srcBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        char16_t u;
        unsigned char b = s[i];
        if (t->lead[b]) {
            // A lead byte at the very end of the input has no trail to read and is handled as a
            // bad pair. Zero can mark an undefined pair because U+0000 comes from the single byte
            // 0.
            char16_t pair = (i + 1 < n) ? t->pairs[b * 256 + s[i + 1]] : 0;
            if (pair) {
                u = pair;
                i += 2;
            } else {
                if (flags & MB_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                // A bad pair yields one replacement character. For 0x81 0x20 only the lead is
                // consumed, as 0x20 is below 0x40, and the space is decoded on the next round. A
                // trail in range whose pair is undefined is swallowed with its lead.
                u = t->invalidChar;
                // A lead byte whose trail is no trail byte takes only itself.
                i +=
                    (i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] != 0x7F && s[i + 1] <= 0xFC) ? 2 : 1;
            }
        } else if (t->singleValid[b]) {
            u = t->single[b];
            ++i;
        } else {
            // Reached only in the double-byte page, for a byte that is neither a lead nor a
            // defined single byte.
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            u = t->invalidChar;
            ++i;
        }
        if (dstChars) {
            // The check comes before each write, so on failure the buffer already holds the
            // characters that fitted, without a terminator.
            if (out >= static_cast<size_t>(dstChars)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            dst[out] = u;
        }
        ++out;
    }
    return static_cast<int>(out);
}

// The reverse of MultiByteToWideChar, with the same measuring call when dstBytes is 0. A character
// with no code becomes the default character and the call still succeeds; usedDefaultChar is how
// the caller learns of it.
WINPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars,
                                    LPSTR dst, int dstBytes, LPCSTR defaultChar,
                                    LPBOOL usedDefaultChar) {
    if (!src || srcChars == 0 || srcChars < -1 || dstBytes < 0 || (dstBytes > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const CodePage* t = Table(Resolve(codePage));
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The default character: the caller's (one character of the code page) or '?'.
    uint16_t def = static_cast<unsigned char>(t->defaultChar);
    if (defaultChar && defaultChar[0]) {
        auto* d = reinterpret_cast<const unsigned char*>(defaultChar);
        // A two-byte default is packed like an encode entry, so 0x81 0x48 becomes 0x8148 and
        // passes through the same output code. An empty string keeps '?'.
        def = (t->lead[d[0]] && d[1]) ? static_cast<uint16_t>(d[0] << 8 | d[1]) : d[0];
    }
    size_t n = srcChars == -1 ? WLen(src) + 1 : static_cast<size_t>(srcChars);
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t u = src[i];
        uint16_t code = t->encode[u];
        // A valid surrogate pair is consumed whole and gives one default character, not two. A
        // lone surrogate also gives one.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            ++i;  // a pair stands for one character outside every ANSI code page
            code = kNone;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            code = kNone;
        }
        if (code == kNone) {
            code = def;
            if (usedDefaultChar) *usedDefaultChar = TRUE;
        }
        size_t len = code > 0xFF ? 2 : 1;
        if (dstBytes) {
            // Tests the room for the whole character before writing its first byte: with one byte
            // left, a two-byte character fails the call.
            if (out + len > static_cast<size_t>(dstBytes)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            if (len == 2) {
                dst[out] = static_cast<char>(code >> 8);
                dst[out + 1] = static_cast<char>(code & 0xFF);
            } else {
                dst[out] = static_cast<char>(code);
            }
        }
        out += len;
    }
    return static_cast<int>(out);
}

// Works in the process's code page with sizes in bytes. Output stops when the buffer is full and
// the call still succeeds, so resultBytes tells how much was written, not how much was needed.
WINPLAT_API NTSTATUS RtlMultiByteToUnicodeN(WCHAR* unicode, ULONG unicodeBytes, ULONG* resultBytes,
                                            const CHAR* multiByte, ULONG multiByteBytes) {
    const CodePage* t = Table(AnsiCodePage());
    if (!t || (!unicode && unicodeBytes) || (!multiByte && multiByteBytes))
        return static_cast<NTSTATUS>(0xC000000DL);
    const auto* s = reinterpret_cast<const unsigned char*>(multiByte);
    // An odd last byte of the buffer goes unused: 7 bytes give room for 3 characters.
    size_t room = unicodeBytes / 2, out = 0;
    for (size_t i = 0; i < multiByteBytes && out < room;) {
        unsigned char b = s[i];
        char16_t u;
        if (t->lead[b] && i + 1 < multiByteBytes && t->pairs[b * 256 + s[i + 1]]) {
            u = t->pairs[b * 256 + s[i + 1]];
            i += 2;
        } else {
            // A bad lead byte consumes only itself here, whatever follows; MultiByteToWideChar may
            // skip the trail too.
            u = t->lead[b] || !t->singleValid[b] ? t->invalidChar : t->single[b];
            ++i;
        }
        unicode[out++] = u;
    }
    if (resultBytes) *resultBytes = static_cast<ULONG>(out * 2);
    return 0;
}

// Counterpart of RtlMultiByteToUnicodeN, also truncating with success. Each surrogate is replaced
// on its own, so a pair yields two '?' where WideCharToMultiByte yields one.
WINPLAT_API NTSTATUS RtlUnicodeToMultiByteN(CHAR* multiByte, ULONG multiByteBytes,
                                            ULONG* resultBytes, const WCHAR* unicode,
                                            ULONG unicodeBytes) {
    const CodePage* t = Table(AnsiCodePage());
    if (!t || (!multiByte && multiByteBytes) || (!unicode && unicodeBytes))
        return static_cast<NTSTATUS>(0xC000000DL);
    size_t n = unicodeBytes / 2, out = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t code = t->encode[unicode[i]];
        if (unicode[i] >= 0xD800 && unicode[i] <= 0xDFFF) code = kNone;
        if (code == kNone) code = static_cast<unsigned char>(t->defaultChar);
        size_t len = code > 0xFF ? 2 : 1;
        if (out + len > multiByteBytes) break;  // never half a character
        if (len == 2) {
            multiByte[out] = static_cast<char>(code >> 8);
            multiByte[out + 1] = static_cast<char>(code & 0xFF);
        } else {
            multiByte[out] = static_cast<char>(code);
        }
        out += len;
    }
    if (resultBytes) *resultBytes = static_cast<ULONG>(out);
    return 0;
}
