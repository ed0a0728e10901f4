// Numbers placed into translatable texts without handing those texts to
// printf: a localised format string is data, so its conversions are only
// replaced, in order, by texts the program formatted itself.
#pragma once

#include <initializer_list>
#include <string>

// Each printf conversion of `pattern` ("%d", "%.1f", "%s", ...) in turn
// becomes the next argument (nothing once they run out); "%%" becomes "%".
std::u16string FillConversions(const std::u16string& pattern,
                               std::initializer_list<std::u16string> args);
// A number in a fixed C format: "%d" (rounded to an integer), "%.1f" or
// "%.2f"; any other format gives the "%.2f" form.
std::u16string FormatNumber(const char* format, double value);
// Equal texts, letter case ignored (per character, as the C library's wide
// case mapping has it).
bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b);
