/*
 * Expands a format text and a list of typed arguments into a bounded buffer. FormatStringArgs
 * reads the format once from left to right and sends literal characters and converted values to a
 * Sink, which does all the bounds checking. The helpers build digits in small local buffers and
 * know nothing of the target's size. Overflow does not stop the loop; it is remembered and
 * reported by Finish at the end.
 */
#include "pclscript/common/format.h"

#include <cstring>
#include <string_view>

namespace pclscript {
namespace {

// Appends to a bounded target; remembers that something did not fit.
class Sink {
  public:
    Sink(char* target, size_t capacity) : target_(target), capacity_(capacity) {}

    void Put(char c) {
        // One byte stays reserved for the NUL: with capacity 4, three characters are stored and
        // the fourth sets overflow_. The length then stands still, so the result is always a
        // prefix of the full text.
        if (capacity_ == 0 || length_ + 1 >= capacity_) {
            overflow_ = true;
            return;
        }
        target_[length_++] = c;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    int Finish() {
        if (capacity_ == 0) return -1;
        // This is the one place that writes the terminator, so every use of a Sink has to end with
        // Finish.
        target_[length_] = 0;
        return overflow_ ? -1 : static_cast<int>(length_);
    }

  private:
    char* target_;
    size_t capacity_;
    size_t length_ = 0;
    bool overflow_ = false;
};

// Decimal digits of v into buf (no terminator); returns the count.
size_t Decimal(uint64_t v, char* buf) {
    char tmp[24];
    size_t n = 0;
    // The body runs at least once, so 0 gives "0". Digits come out lowest first and are reversed
    // below.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

void PutSigned(Sink& out, int32_t value, unsigned width, bool zeroPad) {
    char buf[24];
    size_t n = 0;
    // Widened first, so that the most negative 32-bit value can be negated.
    int64_t v = value;
    if (v < 0) {
        buf[n++] = '-';
        v = -v;
    }
    n += Decimal(static_cast<uint64_t>(v), buf + n);
    std::string_view text(buf, n);
    // A width keeps the tail: 12345 with width 3 gives "345". Shorter values get zeros only with
    // zeroPad, 7 becoming "007", and are never padded with spaces.
    if (width && text.size() > width) {
        text.remove_prefix(text.size() - width);
    } else if (width && zeroPad) {
        for (size_t i = text.size(); i < width; ++i) out.Put('0');
    }
    out.Put(text);
}

void PutHex(Sink& out, uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[8];
    size_t n = 0;
    do {
        buf[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value);
    // Digits are stored lowest first, so the zero added at the end is printed in front: 0xA gives
    // "0A".
    if (n < 2) buf[n++] = '0';
    while (n) out.Put(buf[--n]);
}

void PutFixed(Sink& out, int32_t value) {
    int64_t v = value;
    if (v < 0) {
        out.Put('-');
        v = -v;
    }
    char buf[24];
    out.Put(std::string_view(buf, Decimal(static_cast<uint64_t>(v >> 8), buf)));
    uint32_t fraction = static_cast<uint32_t>(v & 0xFF);
    if (!fraction) return;
    // Rounds to thousandths. For the value 384 the fraction is 128, which gives 50000, then d =
    // 500, and the loop prints "1.5". The smallest fraction, 1, gives d = 4 and prints ".004", so
    // d is never 0 here.
    uint32_t d = ((fraction * 100000u >> 8) + 50) / 100;  // three decimals, at most 996
    out.Put('.');
    for (uint32_t scale = 100; scale; scale /= 10) {
        out.Put(static_cast<char>('0' + d / scale % 10));
        if (d % scale == 0) break;  // the remaining digits are zeros
    }
}

}  // namespace

int FormatStringArgs(char* target, size_t capacity, const char* format, const FormatArg* args,
                     size_t count) {
    Sink out(target, capacity);
    size_t next = 0;
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        bool zeroPad = false;
        if (*p == '0') {
            zeroPad = true;
            ++p;
        }
        unsigned width = 0;
        // Digits past the fourth are consumed but ignored, so the width cannot exceed 9999.
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 4) width = width * 10 + static_cast<unsigned>(*p - '0');
        const char letter = *p;
        if (!letter) break;  // a conversion cut off by the end writes nothing
        ++p;
        // strchr would also match the terminating NUL, so the test for an empty letter has to come
        // before this. "%%" ends up here and prints one "%".
        if (!std::strchr("dluxXcsbf", letter)) {
            out.Put(letter);
            continue;
        }
        const FormatArg* arg = next < count ? &args[next] : nullptr;
        // The argument is used up even when its kind does not match, so later conversions keep
        // their own arguments.
        ++next;
        if (!arg) continue;
        if (letter == 's') {
            if (arg->kind() == FormatArg::Kind::kText && arg->text())
                out.Put(std::string_view(arg->text()));
            continue;
        }
        if (arg->kind() != FormatArg::Kind::kNumber) continue;
        // Taking the low 32 bits keeps the sign pattern: -1 prints as "-1" with d and as
        // 4294967295 with u.
        const auto low32 = static_cast<uint32_t>(static_cast<uint64_t>(arg->number()));
        switch (letter) {
            case 'd':
                PutSigned(out, static_cast<int32_t>(low32), width, zeroPad);
                break;
            case 'l':
                PutSigned(out, static_cast<int32_t>(low32), width, true);
                break;
            case 'u': {
                char buf[24];
                out.Put(std::string_view(buf, Decimal(low32, buf)));
                break;
            }
            case 'x':
            case 'X':
                PutHex(out, low32);
                break;
            case 'c':
                out.Put(static_cast<char>(low32 & 0xFF));
                break;
            case 'b':
                out.Put(low32 ? "true" : "false");
                break;
            case 'f':
                PutFixed(out, static_cast<int32_t>(low32));
                break;
        }
    }
    return out.Finish();
}

}  // namespace pclscript
