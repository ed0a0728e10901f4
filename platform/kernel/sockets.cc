// The part of the sockets library the driver uses to learn the host's IPv4
// address: the answers come from the environment settings (computer name,
// ipv4), never from the host's resolver.
#include <atomic>
#include <cstdio>
#include <cstring>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "exports/system_exports.h"
#include "internal/exports.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"
#include "winplat/winsock.h"

using namespace winplat;

// ---- Sockets: the host's IPv4 address ----
namespace {
// Counts successful WsaStartup calls not yet matched by WsaCleanup, for the whole process.
// GetHostName and GetHostByName refuse to answer while it is zero.
std::atomic<int> g_wsa_started{0};
// Set by the failing calls below and not cleared by a later success, so it is meaningful only
// right after a failure on the same thread.
thread_local int t_wsa_error = 0;
// GetHostByName returns a pointer to this structure, whose pointers lead into the thread-local
// buffers below. The caller must not free it, and the next successful lookup on the same thread
// overwrites it.
thread_local WSAHOSTENT t_hostent;
thread_local char t_hostname[256];
thread_local uint32_t t_addr;
thread_local char* t_addr_list[2];
thread_local char* t_aliases[1];
thread_local char t_ntoa[16];
}  // namespace

namespace winplat::sysfn {

int WsaStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    if (LOBYTE(version) < 1) return WSAVERNOTSUPPORTED;
    memset(data, 0, sizeof *data);
    // The major version is in the low byte. A request above 2.2 is answered with 2.2 and a lower
    // one is echoed: 3.0 gives 2.2, while 1.1 stays 1.1.
    data->wVersion = LOBYTE(version) > 2 || (LOBYTE(version) == 2 && HIBYTE(version) > 2)
                         ? MAKEWORD(2, 2)
                         : version;
    data->wHighVersion = MAKEWORD(2, 2);
    strcpy(data->szDescription, "WinSock 2.0");
    strcpy(data->szSystemStatus, "Running");
    ++g_wsa_started;
    return 0;
}

int WsaCleanup() {
    int cur = g_wsa_started.load();
    // Decrements only while the count is positive, so surplus cleanups cannot push it below zero.
    // A failed exchange reloads cur and the test runs again.
    while (cur > 0 && !g_wsa_started.compare_exchange_weak(cur, cur - 1)) {
    }
    if (cur <= 0) {
        t_wsa_error = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

int WsaGetLastError() {
    return t_wsa_error;
}

int GetHostName(char* name, int length) {
    if (g_wsa_started.load() <= 0) {
        t_wsa_error = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    std::string n = WideToAnsi(CurrentSettings().computer);
    // The length must leave room for the terminator: a name of 8 bytes needs at least 9.
    if (!name || length < 0 || static_cast<size_t>(length) <= n.size()) {
        t_wsa_error = WSAEFAULT;
        return SOCKET_ERROR;
    }
    memcpy(name, n.c_str(), n.size() + 1);
    return 0;
}

// The computer's own name (and "localhost") resolve to the configured
// address; no other name resolves: the sandbox has no network.
WSAHOSTENT* GetHostByName(const char* name) {
    if (g_wsa_started.load() <= 0) {
        t_wsa_error = WSANOTINITIALISED;
        return nullptr;
    }
    Settings s = CurrentSettings();
    std::u16string wname = name ? AnsiToWide(name) : std::u16string();
    uint32_t addr;
    if (wname.empty() || EqualNoCase(wname, s.computer)) {
        addr = s.ipv4;
        // Replaces a null, empty or differently cased name with the configured spelling, which
        // h_name then reports.
        wname = s.computer;
    } else if (EqualNoCase(wname, u"localhost")) {
        addr = 0x7F000001;
    } else {
        t_wsa_error = WSAHOST_NOT_FOUND;
        return nullptr;
    }
    std::string n = WideToAnsi(wname);
    snprintf(t_hostname, sizeof t_hostname, "%s", n.c_str());
    unsigned char* b = reinterpret_cast<unsigned char*>(&t_addr);
    // The setting keeps the first octet in the highest byte. Storing byte by byte gives network
    // order whatever the host's endianness: 0x7F000001 becomes 7F 00 00 01.
    b[0] = static_cast<unsigned char>(addr >> 24);
    b[1] = static_cast<unsigned char>(addr >> 16);
    b[2] = static_cast<unsigned char>(addr >> 8);
    b[3] = static_cast<unsigned char>(addr);
    t_addr_list[0] = reinterpret_cast<char*>(&t_addr);
    t_addr_list[1] = nullptr;
    t_aliases[0] = nullptr;
    t_hostent.h_name = t_hostname;
    t_hostent.h_aliases = t_aliases;
    t_hostent.h_addrtype = 2;  // AF_INET
    t_hostent.h_length = 4;
    t_hostent.h_addr_list = t_addr_list;
    return &t_hostent;
}

char* InetNtoa(WSA_IN_ADDR in) {
    // Reads the octets in memory order, the order in which GetHostByName stored them.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in.s_addr);
    snprintf(t_ntoa, sizeof t_ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return t_ntoa;
}

}  // namespace winplat::sysfn
