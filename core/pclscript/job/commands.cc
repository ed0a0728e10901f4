// Placeholder until the job and page commands are written: the document
// hooks can already be driven, and pages carry no commands.
#include "pclscript/job/commands.h"

#include "pclscript/job/output.h"

namespace pclscript {

BOOL WriteEscCommand(PdevContext* pdev, BYTE letter, const void* data, WORD length) {
    const BYTE head[4] = {0x1B, static_cast<BYTE>((length + 1) & 0xFF),
                          static_cast<BYTE>((length + 1) >> 8), letter};
    if (!WriteSpoolBytes(pdev, head, sizeof head)) return FALSE;
    return length ? WriteSpoolBytes(pdev, data, length) : TRUE;
}

BOOL WriteJobStartCommands(PdevContext*) {
    return TRUE;
}
BOOL WritePageStartCommands(PdevContext*, BOOL) {
    return TRUE;
}
BOOL WritePageEndCommands(PdevContext*) {
    return TRUE;
}
BOOL WriteJobEndCommands(PdevContext*) {
    return TRUE;
}
BOOL InsertBlankDuplexPage(PdevContext*, int, PdevContext*) {
    return FALSE;
}

}  // namespace pclscript
