// Types and constants of the system's core: locale and language identifiers,
// 64-bit integers, GUIDs, access rights and attributes, registry value types,
// version numbers and the module notifications. Included by windef.h.
#pragma once

#include "winplat/windef.h"

// Supplies the integer aliases, flag values and record layouts that other platform headers build
// on; it holds no functions. Several records have their sizes pinned by static_assert, so a field
// change that alters the size stops the build. This header and windef.h include each other and the
// once guard breaks the loop, so windef.h must define DWORD, WORD and LONG before it includes this
// one.
typedef int32_t HRESULT;
typedef LONG NTSTATUS;
typedef DWORD LCID;
typedef WORD LANGID;

// The sublanguage sits above the 10 bits of the primary language: MAKELANGID(9, 1) is (1 << 10) |
// 9 = 0x0409, which the next two macros split back into 9 and 1.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(l) (static_cast<WORD>(l) & 0x3FF)
#define SUBLANGID(l) (static_cast<WORD>(l) >> 10)
#define LANGIDFROMLCID(l) (static_cast<WORD>(l))
#define MAKELCID(l, sort) \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(sort)) << 16) | static_cast<WORD>(l)))
#define SORT_DEFAULT 0

// Both views share the same eight bytes; LowPart comes first, which matches QuadPart on a
// little-endian machine. The sign lives in HighPart: -1 reads as 0xFFFFFFFF and -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define MAXIMUM_ALLOWED 0x02000000L
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFUL

// Security descriptors, access-control lists and security identifiers, as
// the named shared memory honours them.
#define SECURITY_DESCRIPTOR_REVISION 1
#define ACL_REVISION 2
#define SE_DACL_PRESENT 0x0004
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define SID_REVISION 1
#define SECURITY_MAX_SID_SIZE 68
typedef PVOID PSID;
struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    // First of SubAuthorityCount values, so a SID takes 8 + 4 * count bytes, not sizeof(SID); a
    // count of 15 gives the 68 of SECURITY_MAX_SID_SIZE.
    DWORD SubAuthority[1];
};
struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
typedef ACL* PACL;
struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};
typedef DWORD ACCESS_MASK;
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    // The SID begins in this field and runs past the struct, so an entry takes 12 - 4 + the SID's
    // length: 20 bytes for one subauthority.
    DWORD SidStart;
};
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
typedef PVOID PSECURITY_DESCRIPTOR;
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))
enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup, SidTypeDomain };
typedef SID_NAME_USE* PSID_NAME_USE;
static_assert(sizeof(ACL) == 8 && sizeof(ACCESS_ALLOWED_ACE) == 12 && sizeof(SID) == 12);
// With 8-byte pointers, 4 bytes of small fields, 4 of padding and 32 of pointers make 40; with
// 4-byte ones, 4 + 16 = 20.
static_assert(sizeof(SECURITY_DESCRIPTOR) == (sizeof(void*) == 8 ? 40 : 20));

// Memory protection and private heaps.
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

// Registry value types and key rights.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// READ_CONTROL plus the query, enumerate and notify rights: 0x20000 + 0x1 + 0x8 + 0x10.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

// Version.
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_SERVER 0x0000003
