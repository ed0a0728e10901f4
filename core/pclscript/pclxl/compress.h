// Row compression of PCL XL image data: run-length (PackBits, CompressMode 1)
// and delta row against the previous row (CompressMode 3).
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

inline constexpr DWORD kCompressorRunLength = 1;
inline constexpr DWORD kCompressorDeltaRow = 4;

// A delta row carries its command bytes' count in 16 bits; rows longer than
// this could need more and go out run-length compressed instead.
inline constexpr DWORD kMaxDeltaRowBytes = 58000;

// Worst-case output of either coder for a row of n bytes.
inline DWORD CompressBound(DWORD n) {
    return 2 * n + 16;
}

struct RowCompressor {
    DWORD rowBytes;
    DWORD mode;
    WORD lastMode;
    BYTE* output;    // the last compressed row
    BYTE* seed;      // delta row: the previous row, zero at start
    BYTE* deltaOut;  // delta row
    BYTE* runOut;    // run-length
};

BOOL InitRowCompressor(RowCompressor* rc, DWORD rowBytes, DWORD mode);
void FreeRowCompressor(RowCompressor* rc);
// The row compressed (and, for delta row, made the new seed); null for a
// null row, a length other than the compressor's or a delta row too long
// for its 16-bit count.
BYTE* CompressRow(PdevContext* pdev, RowCompressor* rc, const BYTE* row, DWORD rowBytes,
                  DWORD* length, WORD* mode);

// PackBits: control 0..127 then that many plus one literal bytes; control
// -127..-1 then one byte repeated 1 - control times. `out` holds
// CompressBound(n) bytes.
void CompressRunLength(const BYTE* row, BYTE* out, DWORD n, int* length);
// Delta row: u16 count of command bytes, then commands of up to 8 changed
// bytes each. FALSE (and nothing to send) when the commands would not fit
// the count; the seed is left as it was then. A row equal to the seed gives
// 00 00. The seed becomes the row otherwise.
BOOL CompressDeltaRow(const BYTE* row, BYTE* seed, BYTE* out, DWORD n, int* length);

}  // namespace pclscript
