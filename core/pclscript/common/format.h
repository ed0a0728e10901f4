// The driver's own formatter for PJL values and file names.
//
// The format text may come from the model data, so it never decides what an
// argument is: every argument carries its kind, a conversion that does not fit
// its argument writes nothing, and a conversion without an argument writes
// nothing. The target has a capacity and always ends with a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pclscript {

class FormatArg {
  public:
    enum class Kind { kNumber, kText };

    FormatArg(int32_t v) : kind_(Kind::kNumber), number_(v) {}
    FormatArg(uint32_t v) : kind_(Kind::kNumber), number_(v) {}
    FormatArg(int16_t v) : kind_(Kind::kNumber), number_(v) {}
    FormatArg(uint16_t v) : kind_(Kind::kNumber), number_(v) {}
    FormatArg(bool v) : kind_(Kind::kNumber), number_(v ? 1 : 0) {}
    FormatArg(const char* text) : kind_(Kind::kText), text_(text) {}

    Kind kind() const { return kind_; }
    int64_t number() const { return number_; }
    const char* text() const { return text_; }

  private:
    Kind kind_;
    int64_t number_ = 0;
    const char* text_ = nullptr;
};

// Formats into target[0, capacity). Returns the bytes written without the
// NUL, or -1 when the text did not fit (target then holds as much as fitted,
// NUL-terminated). Capacity 0 writes nothing and gives -1.
//
// Conversions: "%" [0] [width of up to four digits] letter, where the letter
// is d (signed decimal; a width keeps the last digits, or with "0" pads with
// zeros), l (like d, always zero-padded), u (unsigned), x/X (upper-case hex,
// at least two digits), c (one byte), s (text), b (true/false), f (signed 24.8
// fixed point, up to three decimals). Any other letter is written as itself
// and takes no argument.
int FormatStringArgs(char* target, size_t capacity, const char* format, const FormatArg* args,
                     size_t count);

inline int FormatString(char* target, size_t capacity, const char* format,
                        std::initializer_list<FormatArg> args) {
    return FormatStringArgs(target, capacity, format, args.begin(), args.size());
}

}  // namespace pclscript
