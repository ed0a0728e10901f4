/*
 * Builds the longer PCL XL operands and sends the gathered command. A value out of range only sets
 * bad_, so calls can be chained and the failure shows up once, in Send.
 */
#include "pclscript/pclxl/encode.h"

#include <initializer_list>

#include "pclscript/job/output.h"

namespace pclscript::pxl {

Writer& Writer::Xy(BYTE tag, LONG x, LONG y) {
    Byte(tag);
    switch (tag) {
        case kUByteXy:
            if (x < 0 || x > 255 || y < 0 || y > 255) bad_ = true;
            return Byte(x & 0xFF).Byte(y & 0xFF);
        case kUInt16Xy:
            if (x < 0 || x > 0xFFFF || y < 0 || y > 0xFFFF) bad_ = true;
            return Le16(x & 0xFFFF).Le16(y & 0xFFFF);
        case kSInt16Xy:
            if (x < -32768 || x > 32767 || y < -32768 || y > 32767) bad_ = true;
            return Le16(int16_t(x)).Le16(int16_t(y));
        default:
            bad_ = true;
            return *this;
    }
}

Writer& Writer::UInt16Box(int64_t l, int64_t t, int64_t r, int64_t b) {
    for (int64_t v : {l, t, r, b})
        if (v < 0 || v > 0xFFFF) bad_ = true;
    return Byte(kUInt16Box).Le16(l & 0xFFFF).Le16(t & 0xFFFF).Le16(r & 0xFFFF).Le16(b & 0xFFFF);
}

Writer& Writer::UByteArray(const BYTE* bytes, DWORD n) {
    if (n > 0xFFFF) {
        bad_ = true;
        return *this;
    }
    Byte(kUByteArray);
    if (n < 256) {
        UByte(n);
    } else {
        // The length is itself a tagged value: 300 bytes are announced as C1 2C 01.
        UInt16(n);
    }
    for (DWORD i = 0; i < n; ++i) Put(bytes[i]);
    return *this;
}

BOOL Writer::Send() {
    if (bad_) return FALSE;
    const BOOL ok = WriteSpoolBytes(pdev_, buf_, n_);
    // The buffer empties even when the write fails, so the writer can take another command; bad_
    // is never cleared, so a bad writer stays unusable.
    n_ = 0;
    return ok;
}

}  // namespace pclscript::pxl
