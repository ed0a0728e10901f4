// The process environment the kernel reports from (OS version, clock, names,
// locale, code page, host address) and the clock functions over it. All of it
// comes from defaults, the sandbox's configuration file <root>/winplat.conf,
// the WINPLAT_SETTINGS variable (how a parent hands its settings to a child
// process) and the test API, in that order.
//
// Configuration lines are "key = value"; '#' starts a comment. Keys:
//   os = win95|win98|winme|nt4|win2000|xp|2003|vista   os.build = N   os.csd = text
//   user = name   computer = name   acp = 1252|932|...   lcid = 0x0409
//   country = 1   measure = 0|1   decimal = .   ipv4 = a.b.c.d
//   time = YYYY-MM-DD HH:MM:SS (UTC; freezes the clock)   tz = minutes east of UTC
//   ticks = N (freezes the tick count)
//   screen = WIDTHxHEIGHT (pixels)   taskbar = N (pixels the task bar takes at
//   the bottom of the screen, outside the work area)
//   themes = 0|1 (visual themes active)
//   wow64 = 0|1 (the process runs as a 32-bit program on a 64-bit system:
//   IsWow64Process says so, kernel32 offers the file-system redirection
//   switches, and HKLM\SOFTWARE is the 32-bit view unless KEY_WOW64_64KEY
//   asks for the 64-bit one)
//   ui.script = Windows path of the JSON file that answers modal UI (see
//   platform/user/README.md)   ui.unattended.dialog = IDCANCEL|IDOK|N
//   ui.unattended.msgbox = IDOK|IDCANCEL|IDYES|IDNO|...|N|first|default
//   fonts.folder = absolute host path of the folder whose fonts are the
//   installed ones (empty: the machine's fonts)
//   outside.printer = Windows path of the JSON file that the stand-ins of the
//   maker's status libraries answer from (see platform/outside/status/)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

// Holds one process-wide Settings object behind a mutex, loads it on first use, and answers the
// version, name, locale and clock queries from it. Text reaches it through ApplyText, which hands
// each line to ApplyLine, and SerializeSettings writes the same format back out. The test setters
// change the object in place, and a reload discards their changes. Times are held as milliseconds
// since 1601 and converted to SYSTEMTIME or FILETIME at the edges. The mutex is not recursive, so
// code holding it must use Locked and not the public getters.
std::mutex g_settings_mu;
Settings g_settings;
// Stays false until the first access, so nothing is read from disk or the environment before
// someone asks for a setting.
bool g_settings_loaded = false;

int HostOffsetMinutes() {
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    // tm_gmtoff is in seconds east of UTC and includes daylight saving in force now, so 7200 gives
    // 120.
    return static_cast<int>(lt.tm_gmtoff / 60);
}

// Returns a complete version record, so assigning it replaces every version field and not just the
// numbers.
test::OsVersion Preset(test::Os os) {
    test::OsVersion v;
    switch (os) {
        case test::Os::Win95:
            // The Windows 9x entries carry an empty service pack text and zeros in the last three
            // fields; the NT ones fill in the service pack and the product type.
            v = {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", 0, 0, 0};
            break;
        case test::Os::Win98:
            v = {4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, "", 0, 0, 0};
            break;
        case test::Os::WinMe:
            v = {4, 90, 3000, VER_PLATFORM_WIN32_WINDOWS, "", 0, 0, 0};
            break;
        case test::Os::Nt4:
            v = {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", 6, 0, VER_NT_WORKSTATION};
            break;
        case test::Os::Win2000:
            v = {5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", 4, 0, VER_NT_WORKSTATION};
            break;
        case test::Os::WinXP:
            v = {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2", 2, 0, VER_NT_WORKSTATION};
            break;
        case test::Os::Win2003:
            v = {5, 2, 3790, VER_PLATFORM_WIN32_NT, "Service Pack 1", 1, 0, VER_NT_SERVER};
            break;
        case test::Os::Vista:
            v = {6, 0, 6001, VER_PLATFORM_WIN32_NT, "Service Pack 1", 1, 0, VER_NT_WORKSTATION};
            break;
    }
    return v;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // A blank string has no first character to keep, and returning here keeps npos out of the
    // substr arithmetic.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Writes out only on success, so callers can pass a variable whose old value should survive bad
// input.
bool ParseUnsigned(const std::string& s, uint64_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal and 0x forms, so "0x0409" and "1033" give the same number; a leading
    // zero means octal.
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    // Overflow sets errno, which is why it is cleared first, and a leftover character such as the
    // "x" in "12x" is refused.
    if (errno || !end || *end) return false;
    out = v;
    return true;
}

bool ParseIPv4(const std::string& s, uint32_t& out) {
    unsigned a, b, c, d;
    char tail;
    if (sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    out = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFrom1601(int y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 2000-03-01, era is 5 and doe is 0, giving 730485 -
    // 719468 = 11017 days from 1970 and 145791 from 1601.
    const int64_t days1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
    return days1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

// The inverse of SystemTimeToMs for times from 1601 on. It splits off the days, then undoes the
// March-based calendar of DaysFrom1601 step by step.
SYSTEMTIME MsToSystemTime(int64_t ms1601) {
    int64_t days = ms1601 / 86400000;
    int64_t rem = ms1601 % 86400000;
    int64_t z = days - 134774 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365, so the last day of a leap
    // year does not spill into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Month index 0 is March and 9 is December; 10 and 11 are January and February, for which the
    // year below is raised by one.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // Sunday is 0, so day 0 gives 1 for Monday. Day 145791, 2000-03-01, gives 145792 % 7 = 3, a
    // Wednesday.
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rem / 3600000);
    st.wMinute = static_cast<WORD>(rem / 60000 % 60);
    st.wSecond = static_cast<WORD>(rem / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rem % 1000);
    return st;
}

// The weekday field is not read, so callers may leave it unset.
int64_t SystemTimeToMs(const SYSTEMTIME& st) {
    return DaysFrom1601(st.wYear, st.wMonth, st.wDay) * 86400000 + st.wHour * 3600000LL +
           st.wMinute * 60000LL + st.wSecond * 1000LL + st.wMilliseconds;
}

// A dialog's or message box's answer: a button's name or number.
bool ParseAnswer(const std::string& value, bool buttons, std::optional<int>& out) {
    static const std::pair<const char*, int> kNames[] = {
        {"IDOK", 1},  {"IDCANCEL", 2}, {"IDABORT", 3},     {"IDRETRY", 4},    {"IDIGNORE", 5},
        {"IDYES", 6}, {"IDNO", 7},     {"IDTRYAGAIN", 10}, {"IDCONTINUE", 11}};
    for (auto& [name, id] : kNames)
        if (value == name) return out = id, true;
    // These two words are accepted only where the caller allows button choices; for a dialog they
    // fall through to the number parser and are refused.
    if (buttons && value == "first") return out = kFirstButton, true;
    if (buttons && value == "default") return out = kDefaultButton, true;
    uint64_t n = 0;
    // The limit keeps the cast to int from turning a large number negative.
    if (!ParseUnsigned(value, n) || n > 0x7FFFFFFF) return false;
    out = static_cast<int>(n);
    return true;
}

// Returns true only when the key is known and its value is accepted. A key whose value fails to
// parse matches no later test and reaches the final false.
bool ApplyLine(Settings& s, const std::string& key, const std::string& value) {
    uint64_t n = 0;
    if (key == "os") {
        static const std::pair<const char*, test::Os> kNames[] = {
            {"win95", test::Os::Win95},  {"win98", test::Os::Win98},     {"winme", test::Os::WinMe},
            {"nt4", test::Os::Nt4},      {"win2000", test::Os::Win2000}, {"xp", test::Os::WinXP},
            {"2003", test::Os::Win2003}, {"vista", test::Os::Vista}};
        for (auto& [name, os] : kNames)
            if (value == name) {
                // The preset overwrites the whole version, so os.build, os.csd and the other os
                // keys must come after os to have an effect.
                s.os = Preset(os);
                return true;
            }
        return false;
    }
    if (key == "os.major" && ParseUnsigned(value, n))
        return s.os.major = static_cast<DWORD>(n), true;
    if (key == "os.minor" && ParseUnsigned(value, n))
        return s.os.minor = static_cast<DWORD>(n), true;
    if (key == "os.build" && ParseUnsigned(value, n))
        return s.os.build = static_cast<DWORD>(n), true;
    if (key == "os.platform" && ParseUnsigned(value, n))
        return s.os.platform = static_cast<DWORD>(n), true;
    if (key == "os.sp" && ParseUnsigned(value, n))
        return s.os.servicePackMajor = static_cast<WORD>(n), true;
    if (key == "os.csd") return s.os.csd = value, true;
    std::u16string w;
    // An empty or undecodable user or computer name is refused, and the previous one stays.
    if (key == "user" && FromUtf8(value, w) && !w.empty()) return s.user = w, true;
    if (key == "computer" && FromUtf8(value, w) && !w.empty()) return s.computer = w, true;
    if (key == "acp" && ParseUnsigned(value, n)) return s.acp = static_cast<UINT>(n), true;
    if (key == "lcid" && ParseUnsigned(value, n)) return s.lcid = static_cast<LCID>(n), true;
    if (key == "country" && FromUtf8(value, w)) return s.country = w, true;
    if (key == "measure" && FromUtf8(value, w)) return s.measure = w, true;
    if (key == "decimal" && FromUtf8(value, w)) return s.decimal = w, true;
    if (key == "ipv4") return ParseIPv4(value, s.ipv4);
    if (key == "tz") {
        char* end = nullptr;
        long v = strtol(value.c_str(), &end, 10);
        // Accepts up to 1440 minutes either way, so "tz = 120" is two hours east and "tz = 2h" is
        // refused for its trailing letter.
        if (!end || *end || v < -24 * 60 || v > 24 * 60) return false;
        s.localOffsetMinutes = static_cast<int>(v);
        return true;
    }
    if (key == "ticks" && ParseUnsigned(value, n)) {
        // Setting a value also freezes the counter; from then on only Sleep, AdvanceClock or a new
        // value moves it.
        s.frozenTicks = true;
        s.ticks = static_cast<DWORD>(n);
        return true;
    }
    if (key == "screen") {
        unsigned w, h;
        char tail;
        if (sscanf(value.c_str(), "%ux%u%c", &w, &h, &tail) != 2) return false;
        // Sizes run from 320x200 to 16384x16384, which also makes the casts to int lossless.
        if (w < 320 || h < 200 || w > 16384 || h > 16384) return false;
        s.screenWidth = static_cast<int>(w);
        s.screenHeight = static_cast<int>(h);
        return true;
    }
    if (key == "ui.script" && FromUtf8(value, w)) return s.uiScript = w, true;
    if (key == "outside.printer" && FromUtf8(value, w)) return s.outsidePrinter = w, true;
    // An empty value is allowed as well as an absolute path, so a later source can clear a folder
    // set by an earlier one.
    if (key == "fonts.folder" && (value.empty() || value[0] == '/'))
        return s.fontsFolder = value, true;
    if (key == "ui.unattended.dialog") return ParseAnswer(value, false, s.unattendedDialog);
    if (key == "ui.unattended.msgbox") return ParseAnswer(value, true, s.unattendedMessageBox);
    if (key == "taskbar" && ParseUnsigned(value, n)) {
        if (n > 1000) return false;
        s.taskbarHeight = static_cast<int>(n);
        return true;
    }
    if (key == "themes" && (value == "0" || value == "1")) {
        s.themes = value == "1";
        return true;
    }
    if (key == "wow64" && (value == "0" || value == "1")) {
        s.wow64 = value == "1";
        return true;
    }
    if (key == "time") {
        unsigned y, mo, d, h, mi, sec;
        if (sscanf(value.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &sec) != 6)
            return false;
        // The year must fit SYSTEMTIME's range of 1601 to 30827, and an earlier year would give a
        // negative millisecond count.
        if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
            sec > 59)
            return false;
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(y);
        st.wMonth = static_cast<WORD>(mo);
        st.wDay = static_cast<WORD>(d);
        st.wHour = static_cast<WORD>(h);
        st.wMinute = static_cast<WORD>(mi);
        st.wSecond = static_cast<WORD>(sec);
        s.frozenTime = true;
        s.utcMs = SystemTimeToMs(st);
        return true;
    }
    return false;
}

// A refused line is reported and skipped while the others still take effect, so false means at
// least one was ignored, not that nothing changed.
bool ApplyText(Settings& s, const std::string& text) {
    bool ok = true;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) {
        size_t hash = line.find('#');
        // Cuts at the first '#' wherever it stands, so a value cannot contain one.
        if (hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        // Splits at the first '=', so a value may itself contain further equals signs.
        if (eq == std::string::npos ||
            !ApplyLine(s, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
            fprintf(stderr, "winplat: ignored setting line: %s\n", line.c_str());
            ok = false;
        }
    }
    return ok;
}

// The caller must hold g_settings_mu. Each source is applied over the one before, so the inherited
// variable wins over the file, and keys that neither mentions keep their defaults.
void LoadLocked() {
    g_settings = Settings{};
    // Set before any text is applied, so that a tz line can override the host's offset.
    g_settings.localOffsetMinutes = HostOffsetMinutes();
    std::string conf;
    if (sandbox::ReadWholeFile(sandbox::Root() + "/winplat.conf", conf))
        ApplyText(g_settings, conf);
    if (const char* inherited = getenv("WINPLAT_SETTINGS")) ApplyText(g_settings, inherited);
    g_settings_loaded = true;
}

// The reference is valid only while the caller holds the mutex. Loading here means that a setter's
// first change lands on loaded settings and is not wiped by a later load.
Settings& Locked() {
    if (!g_settings_loaded) LoadLocked();
    return g_settings;
}

int64_t HostNowMs1601() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 11644473600 is 134774 days of 86400 seconds, the distance from 1601 to 1970.
    return (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Returns a copy, so the caller can read several fields that belong together without holding the
// lock.
Settings CurrentSettings() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return Locked();
}

OsNumbers CurrentOsNumbers() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    const test::OsVersion& os = Locked().os;
    return OsNumbers{os.platform, os.major, os.minor};
}

std::u16string CurrentUser() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return Locked().user;
}

std::u16string ComputerName() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return Locked().computer;
}

UINT AnsiCodePage() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return Locked().acp;
}

// The stand-ins of the maker's libraries (platform/outside/) ask for their
// answer file here; nothing else does.
WINPLAT_API DWORD WinplatOutsidePrinterFile(WCHAR* buffer, DWORD size) {
    std::u16string path;
    {
        // The path is copied out under the lock, and the caller's buffer is filled after it is
        // released.
        std::lock_guard<std::mutex> lock(g_settings_mu);
        path = Locked().outsidePrinter;
    }
    // Without room for the terminator, nothing is written and the needed size is returned: a path
    // of 10 characters needs 11. On success the result is 10, and an unset path gives 0.
    if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

std::string FontsFolder() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return Locked().fontsFolder;
}

bool IsNtVersionAtLeast(DWORD major, DWORD minor) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    const auto& os = Locked().os;
    if (os.platform != VER_PLATFORM_WIN32_NT) return false;
    // Minor counts only when the majors are equal: for 5.1, both 5.2 and 6.0 pass and 5.0 does
    // not. Windows Me, at 4.90, has already failed the platform test.
    return os.major > major || (os.major == major && os.minor >= minor);
}

void ReloadSettings() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    LoadLocked();
}

// Writes lines that ApplyText can read, for use as a child's WINPLAT_SETTINGS. A new key needs
// both a branch in ApplyLine and a line here to reach a child.
std::string SerializeSettings() {
    Settings s = CurrentSettings();
    char buf[512];
    std::string out;
    // The version goes out as single numbers and not as an os preset, so one changed through
    // SetOsVersion or os.build keeps its numbers.
    snprintf(buf, sizeof buf, "os.major=%u\nos.minor=%u\nos.build=%u\nos.platform=%u\nos.sp=%u\n",
             s.os.major, s.os.minor, s.os.build, s.os.platform, s.os.servicePackMajor);
    out += buf;
    out += "os.csd=" + s.os.csd + "\n";
    out += "user=" + ToUtf8(s.user) + "\ncomputer=" + ToUtf8(s.computer) + "\n";
    snprintf(buf, sizeof buf, "acp=%u\nlcid=0x%04x\nipv4=%u.%u.%u.%u\ntz=%d\n", s.acp, s.lcid,
             s.ipv4 >> 24, (s.ipv4 >> 16) & 255, (s.ipv4 >> 8) & 255, s.ipv4 & 255,
             s.localOffsetMinutes);
    out += buf;
    snprintf(buf, sizeof buf, "screen=%dx%d\ntaskbar=%d\nthemes=%d\nwow64=%d\n", s.screenWidth,
             s.screenHeight, s.taskbarHeight, s.themes ? 1 : 0, s.wow64 ? 1 : 0);
    out += buf;
    out += "country=" + ToUtf8(s.country) + "\nmeasure=" + ToUtf8(s.measure) +
           "\ndecimal=" + ToUtf8(s.decimal) + "\n";
    // Written only when frozen, because a time line would freeze the clock of whoever reads it;
    // the same holds for ticks.
    if (s.frozenTime) {
        SYSTEMTIME st = MsToSystemTime(s.utcMs);
        snprintf(buf, sizeof buf, "time=%04u-%02u-%02u %02u:%02u:%02u\n", st.wYear, st.wMonth,
                 st.wDay, st.wHour, st.wMinute, st.wSecond);
        out += buf;
    }
    if (s.frozenTicks) out += "ticks=" + std::to_string(s.ticks) + "\n";
    if (!s.uiScript.empty()) out += "ui.script=" + ToUtf8(s.uiScript) + "\n";
    if (!s.fontsFolder.empty()) out += "fonts.folder=" + s.fontsFolder + "\n";
    if (!s.outsidePrinter.empty()) out += "outside.printer=" + ToUtf8(s.outsidePrinter) + "\n";
    // The two special choices are written as the words ParseAnswer knows; other answers go out as
    // numbers.
    auto answer = [](int id) {
        return id == kFirstButton     ? std::string("first")
               : id == kDefaultButton ? std::string("default")
                                      : std::to_string(id);
    };
    if (s.unattendedDialog) out += "ui.unattended.dialog=" + answer(*s.unattendedDialog) + "\n";
    if (s.unattendedMessageBox)
        out += "ui.unattended.msgbox=" + answer(*s.unattendedMessageBox) + "\n";
    return out;
}

// Takes the lock itself, so it must not be called by code that already holds it.
int64_t NowMs1601() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    const Settings& s = Locked();
    return s.frozenTime ? s.utcMs : HostNowMs1601();
}

FILETIME MsToFileTime(int64_t ms1601) {
    // A millisecond is 10000 units of 100 ns; the 64-bit product is then split into low and high
    // halves.
    uint64_t t = static_cast<uint64_t>(ms1601) * 10000;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

}  // namespace winplat

// ---- Test API ----
namespace winplat::host {

// Drops what the test setters changed and reads the configuration file and the inherited variable
// again.
void ResetEnvironment() {
    ReloadSettings();
}

}  // namespace winplat::host

namespace winplat::test {

void SetOs(Os os) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Locked().os = Preset(os);
}

void SetOsVersion(const OsVersion& version) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Locked().os = version;
}

void SetUserName(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Locked().user = FromUtf8OrEmpty(utf8);
}

void SetComputerName(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Locked().computer = FromUtf8OrEmpty(utf8);
}

void SetAnsiCodePage(UINT codePage) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Locked().acp = codePage;
}

void SetLocale(LCID lcid, const std::string& country, const std::string& measure,
               const std::string& decimal) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Settings& s = Locked();
    s.lcid = lcid;
    s.country = FromUtf8OrEmpty(country);
    s.measure = FromUtf8OrEmpty(measure);
    s.decimal = FromUtf8OrEmpty(decimal);
}

void SetHostAddress(const std::string& dottedIPv4) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    // ParseIPv4 stores nothing on failure, so a malformed address leaves the current one in place.
    ParseIPv4(dottedIPv4, Locked().ipv4);
}

// Freezes the wall clock and leaves the tick count alone, which SetTickCount freezes separately.
void SetClock(const SYSTEMTIME& utc, int localOffsetMinutes) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Settings& s = Locked();
    s.frozenTime = true;
    s.utcMs = SystemTimeToMs(utc);
    s.localOffsetMinutes = localOffsetMinutes;
}

void SetTickCount(DWORD ticks) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Settings& s = Locked();
    s.frozenTicks = true;
    s.ticks = ticks;
}

void AdvanceClock(DWORD milliseconds) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Settings& s = Locked();
    // Only frozen clocks move; a running one already follows the host. The tick count wraps past
    // 32 bits, just as the real one does.
    if (s.frozenTime) s.utcMs += milliseconds;
    if (s.frozenTicks) s.ticks += milliseconds;
}

void UseHostClock() {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    Settings& s = Locked();
    s.frozenTime = false;
    s.frozenTicks = false;
    // The offset is taken from the host again, which replaces any set by SetClock or a tz line.
    s.localOffsetMinutes = HostOffsetMinutes();
}

}  // namespace winplat::test

namespace winplat::host {

// Applies the text on top of the current settings without resetting them, so keys it does not
// mention keep their values.
bool ApplySettings(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return ApplyText(Locked(), text);
}

}  // namespace winplat::host

using namespace winplat;

// ---- Clock ----

WINPLAT_API DWORD GetTickCount() {
    {
        std::lock_guard<std::mutex> lock(g_settings_mu);
        const Settings& s = Locked();
        if (s.frozenTicks) return s.ticks;
    }
    struct timespec ts;
    // The monotonic clock is unaffected by changes to the host's date. The cast keeps the low 32
    // bits, so the count wraps after about 49.7 days.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

WINPLAT_API void GetSystemTime(LPSYSTEMTIME time) {
    if (time) *time = MsToSystemTime(NowMs1601());
}

WINPLAT_API void GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    // CurrentSettings and NowMs1601 each take and release the mutex, so this function must not
    // hold it around them.
    int offset = CurrentSettings().localOffsetMinutes;
    *time = MsToSystemTime(NowMs1601() + static_cast<int64_t>(offset) * 60000);
}

// File times count 100 ns from 1601 (UTC); local ones are shifted by the
// local offset (the tz setting).
WINPLAT_API BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t offset = static_cast<int64_t>(CurrentSettings().localOffsetMinutes) * 600000000;
    const uint64_t t = (uint64_t{utc->dwHighDateTime} << 32) | utc->dwLowDateTime;
    // A negative offset becomes a large unsigned number, and adding it modulo 2^64 subtracts its
    // size. One hour west is -60 * 600000000 = -36000000000 units.
    const uint64_t shifted = t + static_cast<uint64_t>(offset);
    // Detects wrapping in either direction: a time of 0 shifted west would come out larger than it
    // went in, and is refused.
    if ((offset < 0 && shifted > t) || (offset > 0 && shifted < t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    local->dwLowDateTime = static_cast<DWORD>(shifted);
    local->dwHighDateTime = static_cast<DWORD>(shifted >> 32);
    return TRUE;
}

WINPLAT_API BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME out) {
    // A null pointer reads as 0 here, so the test below can reject it without a dereference.
    const uint64_t t = time ? (uint64_t{time->dwHighDateTime} << 32) | time->dwLowDateTime : 0;
    // Windows refuses times past 30828 (the top bit set).
    if (!time || !out || (t >> 63)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = MsToSystemTime(static_cast<int64_t>(t / 10000));
    return TRUE;
}

// With a frozen clock, sleeping advances it instead of waiting.
WINPLAT_API void Sleep(DWORD milliseconds) {
    {
        std::lock_guard<std::mutex> lock(g_settings_mu);
        Settings& s = Locked();
        // One frozen clock is enough to skip the real wait, and only the frozen ones are advanced:
        // with just ticks frozen, the wall clock still follows the host.
        if (s.frozenTicks || s.frozenTime) {
            if (s.frozenTime) s.utcMs += milliseconds;
            if (s.frozenTicks) s.ticks += milliseconds;
            return;
        }
    }
    // The lock is released before the real wait; otherwise other threads would block on any
    // settings or clock call until it ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The size counts the terminator in and out.
