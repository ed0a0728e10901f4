#include "format_text.h"

#include <cstdio>

namespace {

std::u16string Widen(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

// Replaces the first two conversions ("%d" or "%.1f") by the given texts.
std::u16string Fill(const std::u16string& format, const std::u16string values[2]) {
    std::u16string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else if (format[i + 1] == u'd' && used < 2) {
            out += values[used++];
            ++i;
        } else if (format.compare(i + 1, 3, u".1f") == 0 && used < 2) {
            out += values[used++];
            i += 3;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

std::u16string FormatIntPair(const std::u16string& format, int first, int second) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%d", first);
    std::snprintf(b, sizeof b, "%d", second);
    const std::u16string values[2] = {Widen(a), Widen(b)};
    return Fill(format, values);
}

std::u16string FormatDecimalPair(const std::u16string& format, double first, double second,
                                 const std::u16string& separator) {
    std::u16string values[2];
    const double numbers[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        char s[32];
        std::snprintf(s, sizeof s, "%.1f", numbers[i]);
        for (char16_t ch : Widen(s)) {
            if (ch == u'.')
                values[i] += separator;
            else
                values[i] += ch;
        }
    }
    return Fill(format, values);
}
