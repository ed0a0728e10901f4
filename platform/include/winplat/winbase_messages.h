// The system's texts of Windows error codes (FormatMessageW). Kept out of
// winbase.h so that only the callers that show such texts include it.
#pragma once

#include <cstdarg>

#include "winplat/windef.h"
#include "winplat/winerror.h"

#define ERROR_LOCK_VIOLATION 33L
#define ERROR_CANNOT_MAKE 82L
#define ERROR_MR_MID_NOT_FOUND 317L

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000

// FORMAT_MESSAGE_FROM_SYSTEM with FORMAT_MESSAGE_IGNORE_INSERTS only (other
// sources and an allocated buffer are refused with ERROR_INVALID_PARAMETER).
// The text ends in "\r\n"; the result is its length without the terminator,
// 0 with ERROR_MR_MID_NOT_FOUND for a code without a text and with
// ERROR_INSUFFICIENT_BUFFER when it does not fit in `size` characters.
WINPLAT_API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                 LPWSTR buffer, DWORD size, va_list* arguments);
