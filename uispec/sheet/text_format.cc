#include "text_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {
bool IsOneOf(char16_t c, const char* set) {
    return c > 0 && c < 0x80 && std::strchr(set, static_cast<int>(c)) != nullptr;
}
}  // namespace

std::u16string FillConversions(const std::u16string& pattern,
                               const std::vector<std::u16string>& values) {
    size_t next = 0;
    std::u16string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Flags, width, precision and length, then the conversion letter.
        size_t j = i + 1;
        while (j < pattern.size() && IsOneOf(pattern[j], "-+ #0123456789.lhLI")) ++j;
        if (j < pattern.size() && IsOneOf(pattern[j], "diufFeEgGsSxXc") && next < values.size()) {
            out += values[next++];
            i = j;
        } else {
            out += pattern[i];  // no conversion, or no value for it: kept as written
        }
    }
    return out;
}

std::u16string FormatNumber(const char* format, double value) {
    char buffer[64];
    if (!std::isfinite(value)) value = 0;
    if (std::strcmp(format, "%d") == 0) {
        const double r = std::floor(value + 0.5);
        std::snprintf(buffer, sizeof buffer, "%.0f", r);
    } else if (std::strcmp(format, "%.1f") == 0) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    }
    std::u16string out;
    for (const char* p = buffer; *p; ++p) out += static_cast<char16_t>(*p);
    return out;
}

std::u16string FormatIntPair(const std::u16string& format, int first, int second) {
    return FillConversions(format, {FormatNumber("%d", first), FormatNumber("%d", second)});
}

std::u16string FormatDecimalPair(const std::u16string& format, double first, double second,
                                 const std::u16string& separator) {
    std::u16string values[2];
    const double numbers[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        for (char16_t ch : FormatNumber("%.1f", numbers[i])) {
            if (ch == u'.')
                values[i] += separator;
            else
                values[i] += ch;
        }
    }
    return FillConversions(format, {values[0], values[1]});
}

bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}
