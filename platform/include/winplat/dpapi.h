// Data protection (crypt32.dll): a blob readable only by the same user.
#pragma once

#include "winplat/windef.h"

// Declares a pair of calls that encrypt and decrypt a counted byte buffer, with DATA_BLOB carrying
// both input and output.
struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
typedef DATA_BLOB* PDATA_BLOB;
#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

static_assert(sizeof(DATA_BLOB) == 2 * sizeof(void*));

WINPLAT_API BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy,
                                  PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* dataOut);
// Needs the same entropy as was given when protecting; the caller frees dataOut->pbData with
// LocalFree.
WINPLAT_API BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy,
                                    PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* dataOut);
