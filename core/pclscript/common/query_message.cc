/*
 * Expands a percent format with typed arguments into a growing string and copies that to the
 * caller's buffer at the end. Since the whole text exists before it is cut, the size reported
 * through needed also covers the part that did not fit. Conversions take the arguments from left
 * to right, and a null format gives an empty text.
 */
#include "pclscript/common/query_message.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pclscript {

int FormatQueryMessage(HMODULE module, WCHAR* target, int size, DWORD* needed, const WCHAR* format,
                       std::initializer_list<QueryArg> args) {
    std::u16string text;
    const QueryArg* next = args.begin();
    auto take = [&]() -> const QueryArg* { return next != args.end() ? next++ : nullptr; };
    auto ascii = [&](const char* s) {
        while (*s) text += static_cast<char16_t>(*s++);
    };
    for (const WCHAR* p = format ? format : u""; *p; ++p) {
        if (*p != u'%') {
            text += *p;
            continue;
        }
        const WCHAR c = *++p;
        // A lone % at the end stops here; going on would let the loop step past the terminator.
        if (!c) break;
        const QueryArg* a = nullptr;
        switch (c) {
            case u's':
                // The argument is used up even when its type is wrong, so the conversions after it
                // keep their own arguments.
                if ((a = take()) && a->isText) {
                    if (a->text)
                        text += a->text;
                    else
                        text += u' ';
                }
                break;
            case u'd':
            case u'u':
            case u'x':
            case u'X':
                if ((a = take()) && !a->isText) {
                    char buf[16];
                    const char* f = c == u'd'   ? "%ld"
                                    : c == u'u' ? "%lu"
                                    : c == u'x' ? "%lx"
                                                : "%lX";
                    if (c == u'd')
                        std::snprintf(buf, sizeof buf, f,
                                      static_cast<long>(static_cast<LONG>(a->number)));
                    else
                        std::snprintf(buf, sizeof buf, f, static_cast<unsigned long>(a->number));
                    ascii(buf);
                }
                break;
            case u'c':
                // A zero is used up but not written, since it would end the text early for a
                // reader of the target.
                if ((a = take()) && !a->isText && a->number)
                    text += static_cast<char16_t>(a->number);
                break;
            case u'!':
                if ((a = take()) && !a->isText) {
                    WCHAR loaded[256] = {};
                    if (module && LoadStringW(module, a->number, loaded, 256) > 0) text += loaded;
                }
                break;
            default:
                text += c;
        }
    }
    if (needed) *needed = static_cast<DWORD>(text.size() + 1);
    if (!target || size < 1) return 0;
    // With size 5 and a text of 8 characters, n is 4, target[4] gets the terminator and needed is
    // 9.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    for (size_t i = 0; i < n; ++i) target[i] = text[i];
    target[n] = 0;
    return static_cast<int>(n);
}

}  // namespace pclscript
