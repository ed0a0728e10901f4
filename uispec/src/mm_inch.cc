/*
 * Keeps one length in millimetres, inches and dots, and moves it to and from a window's text.
 * Reading turns the separator into a full stop, parses the leading number and passes it to a
 * setter, which caps it and derives the other units. Showing formats the stored value and puts the
 * separator back. UpdateFromDots goes the other way, from a dot count already stored.
 */
#include "uispec/src/mm_inch.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "uispec/src/locale_decimal.h"
#include "uispec/src/window_text.h"

namespace uispec {

namespace {

// A value that is not a number counts as 0, so that the dot count stays one.
double Sanitize(double value, double maximum) {
    if (std::isnan(value)) return 0;
    return value > maximum ? maximum : value;
}

// Clamps first because converting an out-of-range double to an integer is undefined; the cast
// drops the fraction.
LONG ToDots(double dots) {
    if (dots >= 2147483647.0) return 2147483647;
    if (dots <= -2147483648.0) return -2147483647 - 1;
    return static_cast<LONG>(dots);
}

// The value in a printf format of one number conversion. Anything else (no
// conversion, two, a text or pointer conversion, a '*' width) gives "", so
// that no format can read an argument that is not there.
std::u16string FormatValue(const std::u16string& format, double value) {
    std::string f;
    for (char16_t c : format) {
        if (c == 0 || c > 0x7E) return {};
        f += static_cast<char>(c);
    }
    size_t spec = std::string::npos;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        if (spec != std::string::npos) return {};
        spec = i;
    }
    if (spec == std::string::npos) return {};
    size_t conv = spec + 1;
    // A '*' is not in this set, so it ends up as the conversion type, matches no branch below and
    // gives "".
    while (conv < f.size() &&
           std::string_view("-+ #0123456789.").find(f[conv]) != std::string::npos)
        ++conv;
    size_t afterFlags = conv;
    while (conv < f.size() && std::string_view("hlLqjzt").find(f[conv]) != std::string::npos)
        ++conv;
    if (conv >= f.size()) return {};
    const char type = f[conv];
    // The head leaves out the length letters, so that "ll" can replace them to match the argument:
    // "%5ld mm" becomes "%5lld mm".
    const std::string head = f.substr(0, afterFlags);
    const std::string tail = f.substr(conv + 1);
    char buf[512];
    int n = -1;
    if (std::string_view("diuoxX").find(type) != std::string::npos) {
        // Rounded; narrowed to 16 bits unless the format asks for a long.
        long long rounded = 0;
        const double r = std::floor(value + 0.5);
        if (!std::isnan(r))
            rounded = r >= 9.2e18    ? INT64_MAX
                      : r <= -9.2e18 ? INT64_MIN
                                     : static_cast<long long>(r);
        // An 'l' in the text after the conversion does not count. Without one, 70000 shows as
        // 4464.
        const bool isLong = f.find('l', afterFlags) < conv;
        long long shown = isLong ? static_cast<LONG>(rounded) : static_cast<SHORT>(rounded);
        n = std::snprintf(buf, sizeof buf, (head + "ll" + type + tail).c_str(), shown);
    } else if (std::string_view("fFeEgGaA").find(type) != std::string::npos) {
        n = std::snprintf(buf, sizeof buf, (head + type + tail).c_str(), value);
    }
    if (n < 0) return {};
    // snprintf returns the full length even when it cut the text to the buffer.
    const std::string out(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    return std::u16string(out.begin(), out.end());
}

}  // namespace

CMMInch::CMMInch() {
    GetDecimalSeparator(decimalSeparator);
}

void CMMInch::FormatMillimeters(std::u16string& text) const {
    text = FormatValue(millimeterFormat, millimeters);
    ToLocaleDecimal(text, decimalSeparator);
}

void CMMInch::FormatInches(std::u16string& text) const {
    text = FormatValue(inchFormat, inches);
    ToLocaleDecimal(text, decimalSeparator);
}

BOOL CMMInch::ShowInWindow(HWND window, BOOL millimetres) const {
    if (!window) return FALSE;
    std::u16string text;
    if (millimetres)
        FormatMillimeters(text);
    else
        FormatInches(text);
    // Equal text is not set again, as an edit control would report a change each time.
    if (WindowText(window) == text) return FALSE;
    SetWindowTextW(window, text.c_str());
    return TRUE;
}

BOOL CMMInch::ReadFromWindow(HWND window, BOOL millimetres) {
    if (!window) return FALSE;
    std::u16string text = WindowText(window);
    ToDotDecimal(text, decimalSeparator);
    // Text without a leading number reads as 0, and that 0 is stored.
    const double value = ReadLeadingDouble(text, nullptr);
    if (millimetres)
        SetMillimeters(value, TRUE);
    else
        SetInches(value, TRUE);
    return TRUE;
}

void CMMInch::SetMillimeters(double value, BOOL derive) {
    millimeters = Sanitize(value, kMaxMillimeters);
    if (!derive) return;
    inches = millimeters / 25.4;
    dots = ToDots(EffectiveResolution() * millimeters / 25.4 + 0.5);
}

void CMMInch::SetInches(double value, BOOL derive) {
    inches = Sanitize(value, kMaxInches);
    // No 0.5 here: 0.333 inches at 600 dpi is 199.8, so 199 dots.
    dots = ToDots(EffectiveResolution() * inches);
    if (derive) millimeters = inches * 25.4;
}

SHORT CMMInch::UpdateFromDots() {
    // Never zero or negative, so the divisions below are defined.
    const SHORT used = EffectiveResolution();
    millimeters = dots * 25.4 / used;
    inches = static_cast<double>(dots) / used;
    return used;
}

}  // namespace uispec
