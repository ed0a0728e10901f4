// Numbers as the user writes them: the decimal separator of the user's
// locale, and the turn between it and the full stop that the C number
// functions read and write.
#pragma once

#include <string>

#include "winplat/windows.h"

namespace uispec {

// "." unless the user's locale names a separator; TRUE when it did.
BOOL GetDecimalSeparator(std::u16string& separator);
// Every occurrence of the separator becomes "." (nothing for "." itself).
void ToDotDecimal(std::u16string& text, const std::u16string& separator);
// Every "." followed by a digit becomes the separator (nothing for ".").
void ToLocaleDecimal(std::u16string& text, const std::u16string& separator);

// The leading floating-point number of a text (blanks, sign, digits, one
// ".", an exponent; also "inf" and "nan" as wcstod reads them). `used` is
// the number of characters taken, 0 when there is no number.
double ReadLeadingDouble(const std::u16string& text, size_t* used);
// The leading decimal integer (blanks and a sign included), clamped to
// 32 bits as wcstol clamps to its type; `used` as above.
LONG ReadLeadingLong(const std::u16string& text, size_t* used);

}  // namespace uispec
