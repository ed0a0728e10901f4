// The process environment the platform answers from: OS version, user and
// computer names, locale, clock. Loaded from the sandbox's configuration and
// the WINPLAT_SETTINGS variable, set by tests through winplat/testing.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "winplat/testing.h"
#include "winplat/windef.h"

namespace winplat {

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
    int screenWidth = 1024;
    int screenHeight = 768;
    int taskbarHeight = 30;
    bool themes = false;  // IsThemeActive
    bool wow64 = false;   // a 32-bit process on a 64-bit system
    // Modal UI nobody is there for: the script file that answers it (a
    // Windows path; its history goes beside it), and the answers given
    // when nothing else does (a message box's may be kFirstButton or
    // kDefaultButton). Without them a modal window ends unanswered.
    std::u16string uiScript;
    std::optional<int> unattendedDialog;
    std::optional<int> unattendedMessageBox;
    // The host folder whose TrueType and OpenType files are the installed
    // fonts (fonts.folder); empty: the machine's fonts.
    std::string fontsFolder;
    // The Windows path of the answers of the maker's status-library
    // stand-ins (outside.printer); empty: they have no printer to ask.
    std::u16string outsidePrinter;
};
constexpr int kFirstButton = -1;
constexpr int kDefaultButton = -2;
// A copy of the current settings (consistent snapshot).
Settings CurrentSettings();
// The numbers of the OS version that the Windows folders' names follow,
// without a copy of the rest (the folders are asked for at every path).
struct OsNumbers {
    DWORD platform, major, minor;
};
OsNumbers CurrentOsNumbers();
std::u16string CurrentUser();
std::u16string ComputerName();
UINT AnsiCodePage();
std::string FontsFolder();
// The ANSI code page of the calling thread's locale (CP_THREAD_ACP).
UINT ThreadAnsiCodePage();
bool IsNtVersionAtLeast(DWORD major, DWORD minor);
// Settings as configuration lines, handed to child processes.
std::string SerializeSettings();
// Loads defaults, <root>/winplat.conf and the WINPLAT_SETTINGS variable.
void ReloadSettings();
// Milliseconds since 1601 (UTC) by the platform clock.
int64_t NowMs1601();
FILETIME MsToFileTime(int64_t ms1601);

}  // namespace winplat
