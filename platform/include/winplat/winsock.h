// The part of the sockets library that the driver uses to learn the host's
// IPv4 address. These functions are bound from "wsock32.dll" with
// GetProcAddress; they are not linked by name, so that they never stand in
// for the host's own resolver functions of the same names.
#pragma once

#include "winplat/windef.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSAHOST_NOT_FOUND 11001
#define WSANOTINITIALISED 10093
#define WSAEFAULT 10014
#define SOCKET_ERROR (-1)
#define WSAVERNOTSUPPORTED 10092
#define MAKEWORD(a, b) \
    (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
#if UINTPTR_MAX > 0xFFFFFFFFu
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
#else
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
#endif
};
typedef WSADATA* LPWSADATA;

// Windows' layout of a host entry (named apart from the host's own struct).
struct WSAHOSTENT {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};

struct WSA_IN_ADDR {
    uint32_t s_addr;  // network byte order
};

typedef int (*PFN_WSAStartup)(WORD version, LPWSADATA data);
typedef int (*PFN_WSACleanup)();
typedef int (*PFN_WSAGetLastError)();
typedef WSAHOSTENT* (*PFN_gethostbyname)(const char* name);
typedef char* (*PFN_inet_ntoa)(WSA_IN_ADDR addr);
typedef int (*PFN_gethostname)(char* name, int length);
