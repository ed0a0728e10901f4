// The output channel: every byte the driver sends to the printer. Small
// writes gather in the context's 4,096-byte buffer; a write that does not fit
// flushes the buffer and goes to the spooler directly in pieces of 4,096
// bytes, keeping a tail of at most 1,024 bytes. A failed or short write, or
// the engine's cancel, latches the job as aborted: nothing more is sent.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

inline constexpr DWORD kAbortCheckIntervalMs = 5000;
inline constexpr DWORD kDirectTail = 1024;

void InitOutputChannel(PdevContext* pdev);
// Drops the buffered bytes without sending them.
void ResetOutputChannel(PdevContext* pdev);

BOOL WriteSpoolBytes(PdevContext* pdev, const void* bytes, DWORD length);
BOOL FlushSpoolBuffer(PdevContext* pdev);
// Writes n byte values (at most 256; more are cut to 256) as one write.
BOOL EmitBytes(PdevContext* pdev, int n, ...);
// Restarts the abort test's clock when a drawing call is under way.
void ResetAbortCheckTimer(PdevContext* pdev);

// Whether an output file name is a print-to-file target: a local or network
// path ("X:\" or "\\") naming an existing disk file or pipe.
BOOL OutputNamesDiskFile(const WCHAR* name);

}  // namespace pclscript
