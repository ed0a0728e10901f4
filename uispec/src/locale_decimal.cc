#include "uispec/src/locale_decimal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace uispec {

namespace {

// The leading characters a C number reader could take, as ASCII: the
// number functions never look past the first character that is not.
std::string AsciiPrefix(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // One char per UTF-16 unit, so an offset in the copy is the same offset in the text.
        if (c == 0 || c > 0x7E) break;
        out += static_cast<char>(c);
    }
    return out;
}

bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

BOOL GetDecimalSeparator(std::u16string& separator) {
    separator = u".";
    WCHAR buf[8] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    // The count includes the terminating null, so 1 means an empty separator; "." then stays.
    if (n <= 1 || !buf[0]) return FALSE;
    separator = buf;
    return TRUE;
}

void ToDotDecimal(std::u16string& text, const std::u16string& separator) {
    // An empty separator would match at every position, and the loop would insert full stops
    // without end.
    if (separator.empty() || separator == u".") return;
    for (size_t at = text.find(separator); at != std::u16string::npos;
         at = text.find(separator, at + 1))
        text.replace(at, separator.size(), u".");
}

void ToLocaleDecimal(std::u16string& text, const std::u16string& separator) {
    if (separator == u".") return;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'.' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9')
            out += separator;
        else
            out += text[i];
    }
    text = out;
}

double ReadLeadingDouble(const std::u16string& text, size_t* used) {
    const std::string s = AsciiPrefix(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (used) *used = static_cast<size_t>(end - s.c_str());
    return v;
}

LONG ReadLeadingLong(const std::u16string& text, size_t* used) {
    // Only blanks, one sign and decimal digits: strtol would also take what
    // its locale calls a blank.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t digits = i;
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (v <= INT_MAX) v = v * 10 + (text[i] - u'0');
    if (i == digits) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = i;
    // Negated before clamping, so "-2147483648" is kept exactly.
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<LONG>(v);
}

}  // namespace uispec
