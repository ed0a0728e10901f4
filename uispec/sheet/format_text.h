// Range texts of the resource library ("(%d - %d)", "(%d - %d mm)",
// "(%.1f - %.1f in.)", "(%d - %d %%)") filled with two numbers. The
// translatable text is never handed to printf: only the first two
// conversions take numbers, "%%" becomes "%" and any other "%" stays as it
// is.
#pragma once

#include <string>

std::u16string FormatIntPair(const std::u16string& format, int first, int second);
// One decimal, the "." of the number replaced by `separator`.
std::u16string FormatDecimalPair(const std::u16string& format, double first, double second,
                                 const std::u16string& separator);
