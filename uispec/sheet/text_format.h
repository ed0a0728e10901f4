// Numbers and names placed into translatable texts without handing those
// texts to printf: a localised format string is data, so its conversions are
// only replaced, in order, by texts the program formatted itself.
#pragma once

#include <string>
#include <vector>

// Each printf conversion of `pattern` ("%d", "%.1f", "%s", ...) in turn
// becomes the next argument; "%%" becomes "%". A "%" that starts no
// conversion ("%n", a lone "%" at the end), and every conversion after the
// arguments have run out, stays as written: a text with more conversions
// than the caller has values shows the rest, it never loses them.
std::u16string FillConversions(const std::u16string& pattern,
                               const std::vector<std::u16string>& values);
// A number in a fixed C format: "%d" (rounded to an integer), "%.1f" or
// "%.2f"; any other format gives the "%.2f" form. A value that is not finite
// gives 0.
std::u16string FormatNumber(const char* format, double value);
// Range texts ("(%d - %d)", "(%d - %d %%)", "(%.1f - %.1f in.)") filled with
// two numbers: as whole numbers, or with one decimal whose "." is replaced by
// `separator`.
std::u16string FormatIntPair(const std::u16string& format, int first, int second);
std::u16string FormatDecimalPair(const std::u16string& format, double first, double second,
                                 const std::u16string& separator);
// Equal texts, letter case ignored (per character, as the C library's wide
// case mapping has it).
bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b);
