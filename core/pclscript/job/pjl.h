// The PJL lines around a job: the header before the printer's own language
// and the trailer after the job's closing exit sequence. Which lines a model
// gets and their text are model data; the driver supplies the values.
//
// Every text value that comes from the job, the DEVMODE or the model data is
// cleaned before it is formatted: a CR, LF, ESC, double quote or any other
// control byte would let a name end the PJL line and start a command of its
// own, so each becomes a space whatever the model's keep bits say. An ID or a
// password cannot be sent altered, so a job whose ID or password holds such a
// byte is refused before anything is written (PjlIdsAcceptable).
#pragma once

#include "mdlspec/modelspec.h"
#include "pclscript/ddi/pdev.h"

namespace pclscript {

inline constexpr int kPjlTextSize = 256;
inline constexpr DWORD kPjlHeaderIndex = 0;

// PjlItemRecord::textFlags
inline constexpr DWORD kPjlTextLimit = 0x1;
inline constexpr DWORD kPjlTextKeepEnd = 0x20;

struct PjlItemValue {
    DWORD present;
    WORD kind;  // 0 none, 1..3 texts, 4..9 one to six numbers
    int item;
    DWORD textFlags;
    DWORD maxLength;
    int variant;
    WORD num[6];
    char text[6][kPjlTextSize];
};

struct PjlLinePrefix {
    char lead[8];
    char lineEnd[3];
};

// Header: the item lines, the comment lines and "ENTER LANGUAGE=GDI". Returns
// 0 without writing anything when an ID or password is not acceptable.
BOOL WriteJobHeader(PdevContext* pdev);
// Trailer line (item 501); 0 when the model has no trailer formats.
BOOL WriteJobTrailer(PdevContext* pdev, int ignored);
BOOL HasPjlItem(PdevContext* pdev, int item);
BOOL FormatPjlItem(PdevContext* pdev, const PjlItemRecord* record, PjlItemValue* value);
BOOL WritePjlLine(PdevContext* pdev, const PjlLinePrefix* prefix, const char* format,
                  const PjlItemValue* value);
void WritePjlComments(PdevContext* pdev);
DWORD GetLocalIPv4Address();

// Whether every ID and password that the job would send is free of the bytes
// that cleaning would replace. FALSE refuses the job, with the setting that
// holds such a byte ("user ID", "box ID", "password" or "department code")
// in *refused when given.
BOOL PjlIdsAcceptable(PdevContext* pdev, const char** refused = nullptr);

// The text cleaned of control bytes and quotes, then fitted into the item's
// length limit (keeping its start, or with kPjlTextKeepEnd its end).
BOOL FitAndSanitizeText(DWORD textFlags, int maxLength, const WCHAR* text, char* target);
// The same for a text already in ANSI form.
void FitAndSanitizeAnsi(DWORD textFlags, int maxLength, const char* text, size_t textSize,
                        char* target);

WORD PjlTrayFromOutputTray(WORD code);
WORD OutputTrayFromPjlTray(WORD value);

}  // namespace pclscript
