/*
 * Packs rows of image bytes one at a time, as repeated runs or as differences from the row before.
 * A RowCompressor is set up once for a fixed row length and mode, then fed rows through
 * CompressRow, which picks the coder and hands back a buffer the compressor owns. Delta rows
 * depend on the seed, so they must arrive in print order.
 */
#include "pclscript/pclxl/compress.h"

#include <cstring>

namespace pclscript {

void CompressRunLength(const BYTE* row, BYTE* out, DWORD n, int* length) {
    DWORD o = 0;
    DWORD i = 0;
    while (i < n) {
        DWORD run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        // Three equal bytes give control 1 - 3 = -2, stored as FE, then the byte.
        if (run >= 2) {
            out[o++] = static_cast<BYTE>(1 - int(run));
            out[o++] = row[i];
            i += run;
            continue;
        }
        // The literal stretch stops before the next equal pair, which starts a run; row[i] differs
        // from its successor here, so at least one byte is taken.
        DWORD j = i;
        while (j < n && j - i < 128 && !(j + 1 < n && row[j] == row[j + 1])) ++j;
        out[o++] = static_cast<BYTE>(j - i - 1);
        std::memcpy(out + o, row + i, j - i);
        o += j - i;
        i = j;
    }
    *length = int(o);
}

BOOL CompressDeltaRow(const BYTE* row, BYTE* seed, BYTE* out, DWORD n, int* length) {
    DWORD o = 2;
    DWORD i = 0;
    DWORD last = 0;  // end of the previous run
    while (i < n) {
        if (row[i] == seed[i]) {
            ++i;
            continue;
        }
        DWORD run = 1;
        while (i + run < n && run < 8 && row[i + run] != seed[i + run]) ++run;
        DWORD offset = i - last;
        const BYTE small = offset >= 31 ? 31 : BYTE(offset);
        if (o - 2 > 0xFFFF) break;
        // Top three bits hold the run less one, the low five the gap since the last run. A gap of
        // 300 before 3 changed bytes gives 5F, FF, 0E: 31 + 255 + 14.
        out[o++] = static_cast<BYTE>(((run - 1) << 5) | small);
        if (offset >= 31) {
            offset -= 31;
            while (offset >= 255) {
                out[o++] = 255;
                offset -= 255;
            }
            // Sent even when 0, since a low field of 31 announces another byte.
            out[o++] = static_cast<BYTE>(offset);
        }
        std::memcpy(out + o, row + i, run);
        o += run;
        i += run;
        last = i;
        if (o - 2 > 0xFFFF) break;
    }
    const DWORD commands = o - 2;
    if (commands > 0xFFFF) {
        *length = 0;
        return FALSE;
    }
    out[0] = BYTE(commands);
    out[1] = BYTE(commands >> 8);
    if (commands) std::memcpy(seed, row, n);
    *length = int(o);
    return TRUE;
}

BOOL InitRowCompressor(RowCompressor* rc, DWORD rowBytes, DWORD mode) {
    std::memset(rc, 0, sizeof(*rc));
    // The upper limit keeps CompressBound within a DWORD.
    if (rowBytes == 0 || rowBytes > 0x7FFFFFF0u / 2 ||
        (mode != kCompressorRunLength && mode != kCompressorDeltaRow))
        return FALSE;
    if (mode == kCompressorDeltaRow && rowBytes > kMaxDeltaRowBytes) return FALSE;
    rc->rowBytes = rowBytes;
    rc->mode = mode;
    const DWORD bound = CompressBound(rowBytes);
    if (mode == kCompressorDeltaRow) {
        rc->seed = static_cast<BYTE*>(GlobalAlloc(GPTR, rowBytes));
        rc->deltaOut = static_cast<BYTE*>(GlobalAlloc(GPTR, bound));
        if (!rc->seed || !rc->deltaOut) {
            FreeRowCompressor(rc);
            return FALSE;
        }
    } else {
        rc->runOut = static_cast<BYTE*>(GlobalAlloc(GPTR, bound));
        if (!rc->runOut) return FALSE;
    }
    return TRUE;
}

void FreeRowCompressor(RowCompressor* rc) {
    if (rc->seed) GlobalFree(rc->seed);
    if (rc->deltaOut) GlobalFree(rc->deltaOut);
    if (rc->runOut) GlobalFree(rc->runOut);
    std::memset(rc, 0, sizeof(*rc));
}

BYTE* CompressRow(PdevContext*, RowCompressor* rc, const BYTE* row, DWORD rowBytes, DWORD* length,
                  WORD* mode) {
    // The buffers were sized for rc->rowBytes.
    if (!row || rowBytes != rc->rowBytes) return nullptr;
    int n = 0;
    if (rc->mode == kCompressorDeltaRow) {
        if (!CompressDeltaRow(row, rc->seed, rc->deltaOut, rowBytes, &n)) return nullptr;
        rc->output = rc->deltaOut;
    } else {
        CompressRunLength(row, rc->runOut, rowBytes, &n);
        rc->output = rc->runOut;
    }
    rc->lastMode = WORD(rc->mode);
    *length = DWORD(n);
    *mode = WORD(rc->mode);
    // The next call overwrites this buffer.
    return rc->output;
}

}  // namespace pclscript
