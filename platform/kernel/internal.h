// Kernel-private helpers shared by the kernel's sources: text, settings,
// faults and the table of kernel object handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace winplat {

// ---- Text -------------------------------------------------------------------
std::string ToUtf8(std::u16string_view text);
// False when `text` is not valid UTF-8 (the result is then unusable).
bool FromUtf8(std::string_view text, std::u16string& out);
std::u16string FromUtf8OrEmpty(std::string_view text);
char16_t FoldChar(char16_t c);
std::u16string Fold(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline size_t WLen(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
inline std::u16string WStr(const WCHAR* s) { return s ? std::u16string(s, WLen(s)) : std::u16string(); }
// Copies text into a caller's buffer of `size` characters the way most
// Windows "get a string" calls do: the length without the terminator when it
// fits, else the size needed with the terminator (nothing written).
DWORD CopyOutProbe(std::u16string_view text, LPWSTR buffer, DWORD size);
std::string Hex(std::string_view bytes);

// ANSI <-> wide in the process's ANSI code page.
std::u16string AnsiToWide(const char* text);
std::string WideToAnsi(std::u16string_view text);

// ---- Settings ---------------------------------------------------------------
struct Settings {
    test::OsVersion os;
    std::u16string user = u"user";
    std::u16string computer = u"WINPLAT-PC";
    UINT acp = 1252;
    LCID lcid = 0x0409;
    std::u16string country = u"1";
    std::u16string measure = u"1";
    std::u16string decimal = u".";
    uint32_t ipv4 = 0xC0A8010A;  // 192.168.1.10, host order
    bool frozenTime = false;
    int64_t utcMs = 0;  // milliseconds since 1601-01-01 while frozen
    bool frozenTicks = false;
    DWORD ticks = 0;
    int localOffsetMinutes = 0;
};
// A copy of the current settings (consistent snapshot).
Settings CurrentSettings();
std::u16string CurrentUser();
UINT AnsiCodePage();
bool IsNtVersionAtLeast(DWORD major, DWORD minor);
// Settings as configuration lines, handed to child processes.
std::string SerializeSettings();
// Loads defaults, <root>/winplat.conf and the WINPLAT_SETTINGS variable.
void ReloadSettings();
// Milliseconds since 1601 (UTC) by the platform clock.
int64_t NowMs1601();
FILETIME MsToFileTime(int64_t ms1601);

// ---- Faults -----------------------------------------------------------------
// How many of `want` bytes a write to `windowsPath` may still do, and the
// error once the budget is spent (0: no fault).
DWORD WriteBudget(std::u16string_view windowsPath, uint64_t want, uint64_t& allowed);
bool RegistryCommitFails();
bool ModuleHidden(std::u16string_view name);
bool ExportHidden(std::u16string_view module, std::string_view exportName);
bool AllocationFails();
DWORD ProcessStartFault();

// ---- Kernel objects ---------------------------------------------------------
enum class ObjKind { File, Find, Mapping, Process, Thread, Token };
struct KObject {
    virtual ~KObject() = default;
    virtual ObjKind kind() const = 0;
};
HANDLE AddHandle(std::shared_ptr<KObject> object);
std::shared_ptr<KObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE h, ObjKind kind) {
    auto o = LookupHandle(h);
    if (!o || o->kind() != kind) return nullptr;
    return std::static_pointer_cast<T>(o);
}
bool RemoveHandle(HANDLE h);
// The host descriptor of a file handle and whether it was opened for writing;
// -1 with ERROR_INVALID_HANDLE for anything else.
int FileDescriptorOf(HANDLE file, bool* writable);
// Syncs a file and the folder that names it (a Windows error, or 0).
DWORD SyncMovedFile(const std::string& host);

// ---- Memory -----------------------------------------------------------------
// LocalAlloc's fixed blocks: output of data protection and the like.
void* LocalAllocFixed(SIZE_T bytes, bool zero);

// ---- Modules ----------------------------------------------------------------
// Adds a function to a system library that LoadLibrary resolves to the
// platform itself ("kernel32.dll", ...). `minVersion` is major << 8 | minor of
// the first Windows NT version that has it (0: every version).
void RegisterSystemExport(const char* module, const char* name, void* fn, unsigned minVersion = 0);

}  // namespace winplat

namespace winplat {
// Cached state of other kernel areas, dropped when the sandbox root changes.
void ResetRegistryCache();
// The process's current folder (a Windows path), for relative paths.
std::u16string CurrentFolder();
}  // namespace winplat
