// The ESC commands of the printer's own language: the job settings once at
// the start, the page settings and delimiters around every page body, and the
// section end. Every frame is ESC, a little-endian u16 length (the letter and
// its data), the letter, the data; the section start and end are the two
// fixed sequences that do not follow the frame.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// Writes one framed command: ESC, u16 (1 + length), letter, data.
BOOL WriteEscCommand(PdevContext* pdev, BYTE letter, const void* data, WORD length);

// Section start and the job settings; nothing once pages were counted (a
// context that took over a running document). Always TRUE.
BOOL WriteJobStartCommands(PdevContext* pdev);
// The page settings, the copy-set start and the page start, after a blank
// back page when the sheet side needs one; sets the page clip rectangle and
// resets the PCL XL page state.
BOOL WritePageStartCommands(PdevContext* pdev, BOOL firstPage);
BOOL WritePageEndCommands(PdevContext* pdev);
// FALSE when the closing exit sequence cannot be written.
BOOL WriteJobEndCommands(PdevContext* pdev);

// The job settings that depend on the model's records and options; each
// writes its one command when the setting applies and a record matches.
BOOL WriteDuplexNoticeCommand(PdevContext* pdev);
BOOL WriteOutputBinCommand(PdevContext* pdev);
BOOL WriteStapleCommand(PdevContext* pdev);
BOOL WritePunchCommand(PdevContext* pdev);
BOOL WriteDeptCodeCommand(PdevContext* pdev);
BOOL WriteMailboxCommand(PdevContext* pdev);
BOOL WriteSecurePrintCommand(PdevContext* pdev);

// The paper, source and media of the page about to start: the first page may
// come from its own source and media.
void SelectPagePaper(PdevContext* pdev, BOOL firstPage, WORD* paper, WORD* source, DWORD* media);

// InsertBlankDuplexPage modes.
inline constexpr int kBlankAtPageStart = 1;
inline constexpr int kBlankAtPageEnd = 2;
inline constexpr int kBlankAtJobEnd = 3;
inline constexpr int kBlankAtReset = 4;
BOOL InsertBlankDuplexPage(PdevContext* pdev, int mode, PdevContext* oldPdev);

}  // namespace pclscript
