/*
 * Carries job bytes to the spooler, or into a growing memory block while a capture is active.
 * WriteSpoolBytes is the way in: it polls for a cancel, refuses data once the job is aborted,
 * accepts and drops it while Discarding holds, and then chooses between capture, buffer and direct
 * sending. The state is kept in PdevContext, so the buffered length must be set before the first
 * write. The abort flag is set here and not cleared here, and buffered bytes stay behind until
 * FlushSpoolBuffer runs.
 */
#include "pclscript/job/output.h"

#include <cstdarg>
#include <cstring>

namespace pclscript {
namespace {

bool Discarding(const PdevContext* pdev) {
    return (pdev->jobModeFlags & kModeOwnEmf) && !pdev->documentStarted;
}

// One WritePrinter of exactly `length` bytes; anything less aborts the job.
bool SendToSpooler(PdevContext* pdev, const BYTE* bytes, DWORD length) {
    DWORD written = 0;
    if (!WritePrinter(pdev->printer, const_cast<BYTE*>(bytes), length, &written) ||
        written != length) {
        pdev->jobFlags |= kJobAborted;
        return false;
    }
    return true;
}

void TestAbort(PdevContext* pdev) {
    if (!pdev->currentSurface || (pdev->jobFlags & kJobAborted)) return;
    const DWORD now = GetTickCount();
    // A tick of zero means the clock has not started, so the first call only starts it. The
    // unsigned difference stays right when GetTickCount wraps round.
    if (pdev->abortCheckTick == 0) {
        pdev->abortCheckTick = now;
    } else if (now - pdev->abortCheckTick >= kAbortCheckIntervalMs) {
        pdev->abortCheckTick = now;
        if (EngCheckAbort(pdev->currentSurface)) pdev->jobFlags |= kJobAborted;
    }
}

// A path names a file when it holds "\\" (a network path) or ":\" (a drive).
bool LooksLikeFilePath(const WCHAR* name) {
    for (size_t i = 0; name[i] && name[i + 1]; ++i) {
        if (name[i + 1] == u'\\' && (name[i] == u'\\' || name[i] == u':')) return true;
    }
    return false;
}

}  // namespace

BOOL OutputNamesDiskFile(const WCHAR* name) {
    if (!name || !LooksLikeFilePath(name)) return FALSE;
    // Asking for no access rights lets the type be queried without reading or writing the target.
    HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    // The test is a bit test, not an equality: a disk file is type 1 and a pipe is type 3, so both
    // pass, while a character device, type 2, does not.
    const bool disk = (GetFileType(file) & FILE_TYPE_DISK) != 0;
    CloseHandle(file);
    return disk ? TRUE : FALSE;
}

void InitOutputChannel(PdevContext* pdev) {
    pdev->outputLength = 0;
    pdev->outputCapacity = kOutputBufferSize;
}

void ResetOutputChannel(PdevContext* pdev) {
    pdev->outputLength = 0;
}

void ResetAbortCheckTimer(PdevContext* pdev) {
    if (pdev->currentSurface) pdev->abortCheckTick = GetTickCount();
}

BOOL FlushSpoolBuffer(PdevContext* pdev) {
    // An aborted job also returns TRUE here, so success does not prove that the bytes left; check
    // kJobAborted for that.
    if (Discarding(pdev) || pdev->outputLength == 0 || (pdev->jobFlags & kJobAborted)) return TRUE;
    const bool ok = SendToSpooler(pdev, pdev->outputBuffer, pdev->outputLength);
    pdev->outputLength = 0;
    return ok ? TRUE : FALSE;
}

BOOL WriteSpoolBytes(PdevContext* pdev, const void* data, DWORD length) {
    TestAbort(pdev);
    if (pdev->jobFlags & kJobAborted) return FALSE;
    if (Discarding(pdev)) return TRUE;
    const auto* bytes = static_cast<const BYTE*>(data);

    if (pdev->captureActive) {
        const uint64_t needed = uint64_t(pdev->captureLength) + length;
        if (needed > pdev->captureCapacity) {
            // Doubling keeps a capture written in small pieces linear in its
            // size: each byte is copied a bounded number of times on average.
            uint64_t grown = uint64_t(pdev->captureCapacity) * 2;
            if (grown < 4096) grown = 4096;
            // With 4,000 bytes held in a 4,096-byte block, a write of 5,000 needs 9,000; doubling
            // gives only 8,192, so the exact need is taken.
            if (grown < needed) grown = needed;
            if (grown > 0xFFFFFFFFu && needed <= 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
            BYTE* block =
                grown <= 0xFFFFFFFFu ? static_cast<BYTE*>(GlobalAlloc(GPTR, grown)) : nullptr;
            if (block) {
                if (pdev->captureBuffer) {
                    if (pdev->captureLength)
                        std::memcpy(block, pdev->captureBuffer, pdev->captureLength);
                    GlobalFree(pdev->captureBuffer);
                }
                pdev->captureBuffer = block;
                pdev->captureCapacity = static_cast<DWORD>(grown);
            }
        }
        if (needed <= pdev->captureCapacity) {
            if (length) std::memcpy(pdev->captureBuffer + pdev->captureLength, bytes, length);
            pdev->captureLength += length;
            return TRUE;
        }
        // No memory to grow: send what was captured and stop capturing.
        pdev->captureActive = 0;
        // The capture is already off and its length zeroed, so the nested call takes the buffer
        // path below and cannot come back here. The captured bytes must go first to keep the
        // stream in order.
        const DWORD captured = pdev->captureLength;
        pdev->captureLength = 0;
        if (captured && !WriteSpoolBytes(pdev, pdev->captureBuffer, captured)) return FALSE;
    }

    if (uint64_t(pdev->outputLength) + length <= kOutputBufferSize) {
        if (length) std::memcpy(pdev->outputBuffer + pdev->outputLength, bytes, length);
        pdev->outputLength += length;
        return TRUE;
    }
    if (!FlushSpoolBuffer(pdev)) return FALSE;
    // The buffer is empty now. A write of 9,000 bytes goes out as 4,096 and 4,096, and the last
    // 808 wait in the buffer; a write of 10,000 leaves 1,808, which is over the tail limit and is
    // sent too.
    while (length > kDirectTail) {
        const DWORD piece = length < kOutputBufferSize ? length : kOutputBufferSize;
        if (!SendToSpooler(pdev, bytes, piece)) return FALSE;
        bytes += piece;
        length -= piece;
    }
    if (length) std::memcpy(pdev->outputBuffer, bytes, length);
    pdev->outputLength = length;
    return TRUE;
}

BOOL EmitBytes(PdevContext* pdev, int n, ...) {
    if (n < 0) n = 0;
    if (n > 256) n = 256;
    BYTE bytes[256];
    va_list args;
    va_start(args, n);
    // Variadic arguments arrive as int, so each value is read as an int and cut to its low byte.
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(va_arg(args, int));
    va_end(args);
    return WriteSpoolBytes(pdev, bytes, static_cast<DWORD>(n));
}

}  // namespace pclscript
