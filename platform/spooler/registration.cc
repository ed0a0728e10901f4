// Registering printers in the sandbox and reading back jobs: the spooler's
// control surface for tests, tools and the job runner.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "nfc.h"
#include "internal/modules.h"
#include "internal/sandbox.h"
#include "winplat/winddiui.h"

namespace winplat::spooler {

using namespace winplat::spool;
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPrinterKey = 255;  // NAME_MAX

bool ValidName(const std::u16string& name) {
    if (name.empty() || name.size() > 220) return false;
    if (name.find_first_of(u",!") != std::u16string::npos) return false;
    if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
        // A connection: "\\server\queue".
        size_t slash = name.find(u'\\', 2);
        return slash != std::u16string::npos && slash > 2 && slash + 1 < name.size() &&
               name.find(u'\\', slash + 1) == std::u16string::npos;
    }
    return name.find(u'\\') == std::u16string::npos;
}

// ---- The name rule every registration keeps --------------------------------

// Where a name stops being UTF-8: the offset of the first byte of the first
// sequence that is none (a byte out of place, a sequence cut short, an
// overlong form such as C0 8A for a newline, a surrogate, a value past
// U+10FFFF); std::string::npos when the whole name is UTF-8.
size_t FirstNonUtf8(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const size_t n = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > name.size()) return i;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(name[i + k]);
            if ((t & 0xc0) != 0x80) return i;
            c = (c << 6) | (t & 0x3f);
        }
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[n] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return i;
        i += n;
    }
    return std::string::npos;
}

// The code points of a name in UTF-8, each with its bytes; empty when the
// name is no UTF-8 (FirstNonUtf8 says where).
std::vector<std::pair<char32_t, std::string>> CodePoints(const std::string& name) {
    std::vector<std::pair<char32_t, std::string>> out;
    if (FirstNonUtf8(name) != std::string::npos) return out;
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3f);
        out.emplace_back(c, name.substr(i, n));
        i += n;
    }
    return out;
}

// A character that breaks a line or is none to see: the C0 and C1 controls
// (U+0085 ends a line too) and DEL, and the line and paragraph separators.
bool BreaksOrControls(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// A character that turns the direction of what follows it: the embeddings
// and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069). In
// a name it would show the name, and what a line holds after it, in another
// order than its characters have.
bool TurnsDirection(char32_t c) {
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// A character that shows as nothing but room, or as nothing at all: the
// space separators (U+00A0, U+3000...), the invisible format characters
// (zero-width spaces and joiners, direction marks, U+FEFF...), the fillers
// that draw no glyph (the Hangul fillers, the blank Braille pattern), the
// joiners and selectors that only change their neighbour (U+034F, the
// variation selectors) and the tags (U+E0001...).
bool ShowsAsBlank(char32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0xad || c == 0x34f || c == 0x61c || c == 0x115f ||
           c == 0x1160 || c == 0x1680 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x2000 && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202f) || (c >= 0x205f && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206f) || c == 0x2800 || c == 0x3000 || c == 0x3164 ||
           (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 ||
           (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe007f) ||
           (c >= 0xe0100 && c <= 0xe01ef);
}

// A character that draws nothing at all, between others too: the soft
// hyphen, the zero-width spaces, non-joiner and joiner, the direction marks,
// the word joiner and the invisible operators (U+2060 to U+2064), the
// deprecated format characters (U+206A to U+206F), the zero-width no-break
// space (U+FEFF), the grapheme joiner and the tags. A name holding one looks
// like the name without it, and has no form in the ANSI code page that a
// job records its printer's name in.
bool DrawsNothing(char32_t c) {
    return c == 0xad || c == 0x34f || c == 0x61c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x206a && c <= 0x206f) || c == 0xfeff ||
           c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
}

// A printer name as a message shows it: a control character as \n, \t or
// \xNN, a separator or a blank beyond ASCII as \uNNNN (\UNNNNNNNN past
// U+FFFF), so that the name stays on its line and what it holds can be
// told; a name that is no UTF-8 has every byte beyond ASCII as \xNN.
std::string Shown(const std::string& name) {
    char hex[12];
    std::string out;
    const auto points = CodePoints(name);
    if (points.empty() && !name.empty()) {
        for (const char ch : name) {
            const auto b = static_cast<unsigned char>(ch);
            if (b == '\n') {
                out += "\\n";
            } else if (b == '\t') {
                out += "\\t";
            } else if (b < 0x20 || b >= 0x7f) {
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
                out += hex;
            } else {
                out += ch;
            }
        }
        return out;
    }
    for (const auto& [c, bytes] : points) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x80 && BreaksOrControls(c)) {
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else if (c >= 0x80 && (BreaksOrControls(c) || ShowsAsBlank(c))) {
            std::snprintf(hex, sizeof hex, c > 0xffff ? "\\U%08X" : "\\u%04X",
                          static_cast<unsigned>(c));
            out += hex;
        } else {
            out += bytes;
        }
    }
    return out;
}

bool IsWindowsPath(const std::string& s) {
    return s.find('\\') != std::string::npos ||
           (s.size() >= 2 && s[1] == ':' &&
            ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')));
}

// The data file as the printer records it: a bare name, or a Windows path the
// sandbox reaches (a host file outside it is copied in).
DWORD PlaceDataFile(const std::u16string& printer, const std::string& given, std::u16string& out) {
    out.clear();
    if (given.empty()) return 0;
    if (IsWindowsPath(given) || given.find('/') == std::string::npos) {
        out = Utf8ToWide(given);
        return 0;
    }
    std::error_code ec;
    fs::path host = fs::canonical(given, ec);
    if (ec || !fs::is_regular_file(host, ec)) return ERROR_FILE_NOT_FOUND;
    std::u16string w = sandbox::ToWindows(host.string());
    if (!w.empty()) {
        out = w;
        return 0;
    }
    std::u16string folder =
        sandbox::SystemFolder() + u"\\spool\\drivers\\data\\" + Utf8ToWide(HexKey(printer));
    if (!sandbox::EnsureFolder(folder)) return ERROR_PATH_NOT_FOUND;
    std::u16string target = folder + u"\\" + Utf8ToWide(host.filename().string());
    sandbox::HostPath hp;
    if (DWORD err = sandbox::Resolve(target, hp)) return err;
    std::string bytes;
    if (!spool::ReadFile(host.string(), bytes)) return ERROR_FILE_NOT_FOUND;
    if (DWORD err = spool::WriteFile(hp.host, bytes)) return err;
    out = hp.windows.empty() ? target : hp.windows;
    return 0;
}

// What a printer's configuration library hears when the printer is
// installed: a printer without a DEVMODE of its own first takes the driver's
// defaults, then the library initialises it. A driver without a library (or
// without the entry) is installed all the same.
void InstallWithDriver(std::u16string name, bool wantsDevmode) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return;
    FARPROC entry = nullptr;
    HMODULE library = LoadConfigEntry(printer, "DrvPrinterEvent", &entry);
    ClosePrinter(printer);
    if (!library) return;
    auto convert =
        reinterpret_cast<PFN_DrvConvertDevMode>(GetProcAddress(library, "DrvConvertDevMode"));
    if (wantsDevmode && convert) {
        // The size probe first; a driver's DEVMODE is far below 64 KB.
        LONG size = 0;
        convert(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
        if (size > 0 && size <= 0xFFFF) {
            std::vector<uint64_t> block(static_cast<size_t>(size) / 8 + 1, 0);
            auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
            LONG got = size;
            if (convert(name.data(), nullptr, dm, &got, CDM_DRIVER_DEFAULT)) {
                const size_t n = DevmodeLength(dm);
                if (n && n <= static_cast<size_t>(size)) {
                    SpoolLock lock;
                    if (LoadPrinter(name))
                        SavePrinterDevmode(name, std::string(reinterpret_cast<const char*>(dm), n));
                }
            }
        }
    }
    reinterpret_cast<PFN_DrvPrinterEvent>(entry)(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
    FreeLibrary(library);
}

std::vector<std::u16string> WideList(const std::vector<std::string>& items) {
    std::vector<std::u16string> out;
    for (const auto& s : items) out.push_back(Utf8ToWide(s));
    return out;
}

}  // namespace

std::string WhyPrinterNameRefused(const std::string& name) {
    const std::string refused = "invalid printer name \"" + Shown(name) + "\" (";
    if (const size_t at = FirstNonUtf8(name); at != std::string::npos)
        return refused + "it is not valid UTF-8 from byte " + std::to_string(at) +
               ": a byte out of place, an overlong form, a surrogate or a value past U+10FFFF "
               "is no character)";
    const auto points = CodePoints(name);
    for (const auto& [c, bytes] : points)
        if (BreaksOrControls(c))
            return refused +
                   "no control characters or line separators: a newline or a tab would split it "
                   "over --list's lines)";
    for (const auto& [c, bytes] : points)
        if (TurnsDirection(c))
            return refused +
                   "no direction overrides or isolates, U+202A to U+202E and U+2066 to U+2069: "
                   "they would show the name, and what follows it, in another order)";
    if (!points.empty() && std::all_of(points.begin(), points.end(),
                                       [](const auto& p) { return ShowsAsBlank(p.first); }))
        return refused + "a name of blanks alone names nothing)";
    for (const auto& [c, bytes] : points)
        if (DrawsNothing(c))
            return refused +
                   "no invisible characters, such as a zero-width space or joiner, U+2060 to "
                   "U+2064, U+FEFF or a soft hyphen: the name would look like another printer's, "
                   "and a job, which records its printer's name in the ANSI code page, could not "
                   "tell the two apart)";
    std::u16string wide;
    {
        // Accented letters are one character each where Unicode has one: a
        // letter and a combining mark would list as the composed name, which
        // may be another printer's, and the spooler tells names apart by
        // their characters.
        // The name is UTF-8 (checked above), so its UTF-16 has no lone
        // surrogate; were it to have one, it would have no form to compare.
        const std::optional<std::u16string> composed =
            FromUtf8(name, wide) ? ComposedForm(wide) : std::nullopt;
        if (!composed)
            return refused +
                   "it is not valid Unicode: a surrogate without its other half is no character)";
        if (*composed != wide) {
            const std::string shown = ToUtf8(*composed);
            return refused + "its characters in composed form, NFC, as \"" + Shown(shown) +
                   "\": characters Unicode composes into one, such as a letter and a combining "
                   "mark, list as the composed name, which may be another printer's)";
        }
    }
    if (!points.empty() &&
        (ShowsAsBlank(points.front().first) || ShowsAsBlank(points.back().first)))
        return refused +
               "no blanks at its start or end: it would look like the name without them, another "
               "printer's)";
    // A printer is kept in a host folder named after its name in hex, and a
    // folder's name holds at most 255 bytes: a longer name could not be
    // stored (ERROR_INVALID_NAME once half of it was made).
    if (!ValidName(wide) || HexKey(wide).size() > kMaxPrinterKey)
        return refused + "1 to 220 characters and at most 127 bytes in UTF-8" +
               (name.size() > 127 ? ", not " + std::to_string(name.size()) : std::string()) +
               "; no comma or '!', a backslash only in a connection's \\\\server\\queue)";
    return {};
}

DWORD CheckPrinterSetup(const PrinterSetup& s) {
    if (!WhyPrinterNameRefused(s.name).empty()) return ERROR_INVALID_PRINTER_NAME;
    if (!s.devmode.empty() &&
        !ValidDevmode(
            std::string_view(reinterpret_cast<const char*>(s.devmode.data()), s.devmode.size())))
        return ERROR_INVALID_PARAMETER;
    if (!s.driverDir.empty()) {
        std::error_code ec;
        if (!fs::is_directory(s.driverDir, ec)) return ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

DWORD RegisterPrinter(const PrinterSetup& s) {
    if (DWORD err = CheckPrinterSetup(s)) return err;
    std::u16string name = Utf8ToWide(s.name);
    std::string dm(s.devmode.begin(), s.devmode.end());
    Printer p;
    p.name = name;
    p.port = Utf8ToWide(s.port);
    p.driverName = Utf8ToWide(s.driverName);
    p.comment = Utf8ToWide(s.comment);
    p.location = Utf8ToWide(s.location);
    p.shareName = Utf8ToWide(s.shareName);
    if (!s.driverDir.empty()) {
        std::error_code ec;
        fs::path dir = fs::canonical(s.driverDir, ec);
        if (ec || !fs::is_directory(dir, ec)) return ERROR_PATH_NOT_FOUND;
        p.driverDir = dir.string();
    }
    p.driverFile = Utf8ToWide(s.driverFile);
    p.configFile = Utf8ToWide(s.configFile);
    p.helpFile = Utf8ToWide(s.helpFile);
    p.dependentFiles = WideList(s.dependentFiles);
    p.attributes = s.attributes;
    p.administrators = WideList(s.administrators);
    if (p.administrators.empty()) p.administrators.push_back(CurrentUser());
    p.users = WideList(s.users);

    std::vector<DataValue> data;
    for (const auto& [valueName, text] : s.textData) {
        std::u16string wide;
        if (!FromUtf8(valueName, wide) || wide.empty()) return ERROR_INVALID_PARAMETER;
        DataValue v{wide, REG_SZ, {}};
        if (!FromUtf8(text, wide)) return ERROR_INVALID_PARAMETER;
        wide.push_back(u'\0');
        v.data.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
        data.push_back(std::move(v));
    }

    bool replaced = false;
    {
        SpoolLock lock;
        replaced = LoadPrinter(name).has_value();
        if (replaced && !s.replace) return ERROR_PRINTER_ALREADY_EXISTS;
        // The printer replaced is set aside whole until the new one is;
        // what an installation stopped part way left (a printer that is not
        // there) makes room for the new one.
        std::error_code ec;
        if (replaced) {
            if (DWORD err = SetPrinterAside(name)) return err;
        } else {
            fs::remove_all(PrinterDir(name), ec);
        }
        // Until its library has initialised it, the printer is marked as
        // being installed: a process killed meanwhile leaves no printer (and
        // the next to open the sandbox brings back the one it replaced).
        DWORD err = BeginInstalling(name);
        if (!err) err = PlaceDataFile(name, s.dataFile, p.dataFile);
        if (!err) err = SavePrinter(p);
        if (!err && !dm.empty()) err = SavePrinterDevmode(name, dm);
        if (!err && !data.empty()) err = SavePrinterData(name, data);
        if (err) {
            fs::remove_all(PrinterDir(name), ec);
            EndInstalling(name);
            if (replaced) BringPrinterBack(name);
            return err;
        }
        DriverFolderOf(p);
    }
    // Outside the lock: the library calls the spooler back.
    InstallWithDriver(name, dm.empty());
    // A DEVMODE, printer data or the driver's own settings that could not be
    // written (a full disk) leave a printer that prints other settings than
    // its driver gave it: it is no printer, and the one it replaced stays.
    if (const DWORD err = InstallationWriteError(name)) {
        {
            SpoolLock lock;
            std::error_code ec;
            fs::remove_all(PrinterDir(name), ec);
            EndInstalling(name);
            if (replaced) BringPrinterBack(name);
        }
        return err;
    }
    EndInstalling(name);
    if (replaced) {
        SpoolLock lock;
        DropPrinterSetAside(name);
    }
    return 0;
}

namespace {

// The host file of printer `p`'s data file were its driver files those of
// host folder `dir`: a bare name is looked up there as the sandbox looks
// names up; a data file of its own elsewhere stays where it is.
DWORD DataFileIn(const Printer& p, const fs::path& dir, std::string* hostPath) {
    hostPath->clear();
    if (p.dataFile.empty()) return ERROR_FILE_NOT_FOUND;
    std::error_code ec;
    fs::path file;
    if (p.dataFile.find(u'\\') != std::u16string::npos) {
        sandbox::HostPath hp;
        if (sandbox::Resolve(p.dataFile, hp) != 0 || !hp.exists) return ERROR_FILE_NOT_FOUND;
        file = hp.host;
    } else {
        const std::string entry = sandbox::FindEntryNoCase(dir.string(), p.dataFile);
        if (entry.empty()) return ERROR_FILE_NOT_FOUND;
        file = dir / entry;
    }
    if (!fs::is_regular_file(file, ec)) return ERROR_FILE_NOT_FOUND;
    *hostPath = file.string();
    return 0;
}

}  // namespace

DWORD DataFileForDriver(const std::string& printerName, const std::string& driverDir,
                        std::string* hostPath) {
    std::string ignored;
    if (!hostPath) hostPath = &ignored;
    hostPath->clear();
    std::u16string name;
    if (!FromUtf8(printerName, name) || !ValidName(name)) return ERROR_INVALID_PRINTER_NAME;
    std::error_code ec;
    fs::path dir = fs::canonical(driverDir, ec);
    if (ec || !fs::is_directory(dir, ec)) return ERROR_PATH_NOT_FOUND;
    std::optional<Printer> p;
    {
        SpoolLock lock;
        p = LoadPrinter(name);
    }
    if (!p) return ERROR_INVALID_PRINTER_NAME;
    return DataFileIn(*p, dir, hostPath);
}

DWORD UpgradePrinter(const std::string& printerName, const std::string& driverDir) {
    std::u16string name;
    if (!FromUtf8(printerName, name) || !ValidName(name)) return ERROR_INVALID_PRINTER_NAME;
    std::error_code ec;
    fs::path dir = fs::canonical(driverDir, ec);
    if (ec || !fs::is_directory(dir, ec)) return ERROR_PATH_NOT_FOUND;
    std::u16string oldFolder;
    {
        SpoolLock lock;
        std::optional<Printer> p = LoadPrinter(name);
        if (!p) return ERROR_INVALID_PRINTER_NAME;
        // A folder without the printer's data file would leave it with no
        // model: it keeps its working driver instead.
        std::string dataFile;
        if (DWORD err = DataFileIn(*p, dir, &dataFile)) return err;
        oldFolder = DriverFolderOf(*p);
        p->driverDir = dir.string();
        if (DWORD err = SavePrinter(*p)) return err;
        DriverFolderOf(*p);
    }
    // The new driver's configuration library hears of it; what it answers
    // does not undo the upgrade.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return 0;
    FARPROC entry = nullptr;
    HMODULE library = LoadConfigEntry(printer, "DrvUpgradePrinter", &entry);
    ClosePrinter(printer);
    if (!library) return 0;
    DRIVER_UPGRADE_INFO_1 info{name.data(), oldFolder.data()};
    reinterpret_cast<PFN_DrvUpgradePrinter>(entry)(1, reinterpret_cast<LPBYTE>(&info));
    FreeLibrary(library);
    return 0;
}

bool RemovePrinter(const std::string& name) {
    std::u16string w;
    if (!FromUtf8(name, w)) return false;
    const std::vector<DWORD> jobs = PrinterJobs(name);
    SpoolLock lock;
    if (!LoadPrinter(w)) return false;
    // The printer's jobs go with it, their output too (it may hold an ID or
    // a PIN); one still being written is marked, and its writer removes it
    // when it ends, as a cancelled job.
    for (DWORD id : jobs) {
        std::optional<Job> j = LoadJob(id);
        if (!j || !EqualNoCase(j->printer, w)) continue;
        if (j->status & JOB_STATUS_SPOOLING) {
            j->status |= JOB_STATUS_DELETING;
            SaveJob(*j);
        } else {
            RemoveJob(*j);
        }
    }
    std::error_code ec;
    fs::remove_all(PrinterDir(w), ec);
    return !ec;
}

DWORD DirectoryUpdates(const std::string& name) {
    std::u16string w;
    if (!FromUtf8(name, w)) return 0;
    SpoolLock lock;
    std::optional<Printer> p = LoadPrinter(w);
    return p ? p->dsUpdates : 0;
}

std::string WhyPrintersUnreadable() {
    // The folders the printers and their jobs are read from, outermost first,
    // then each printer's own: one this process may not read would make the
    // sandbox look empty.
    const std::string root = sandbox::Root();
    const std::string spool = root + "/spooler";
    std::vector<std::string> folders = {root, spool, spool + "/printers", spool + "/jobs"};
    std::error_code ec;
    if (::access(folders[2].c_str(), R_OK | X_OK) == 0)
        for (const auto& e : fs::directory_iterator(folders[2], ec))
            folders.push_back(e.path().string());
    for (const std::string& folder : folders) {
        if (::access(folder.c_str(), R_OK | X_OK) == 0 || errno == ENOENT) continue;
        return folder + ": " + std::strerror(errno);
    }
    return {};
}

std::string WhyUserDevmodeUnwritable(const std::string& printerName) {
    std::u16string w;
    if (!FromUtf8(printerName, w)) return {};
    if (::access(PrinterDir(w).c_str(), F_OK) != 0) return {};  // no such printer
    // Kept in the user's settings file, which is written whole through a
    // temporary file beside it: its folder (the sandbox's, where the
    // settings' folder is yet to be made) takes the new file.
    const std::string root = sandbox::Root();
    const std::string registry = root + "/registry";
    const std::string folder = ::access(registry.c_str(), F_OK) == 0 ? registry : root;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + std::strerror(errno);
    return {};
}

std::string WhyUserDevmodeNotOwn(const std::string& printerName) {
    std::u16string w;
    if (!FromUtf8(printerName, w) || !ValidName(w)) return {};
    // One in the user's settings is the settings file's to judge (the
    // sandbox's opening refuses a file not the account's own); one in the
    // printer's folder is read only while there is none there.
    if (UserDevmodeWithSettings(w)) return {};
    return WhyEarlierUserDevmodeNotOwn(w);
}

std::vector<std::string> PrinterNames() {
    WaitWhileChangedElsewhere(u"");
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(SpoolDir() + "/printers", ec)) {
        std::string text;
        if (!spool::ReadFile(e.path().string() + "/printer.conf", text) ||
            InstallationStopped(e.path().string()))
            continue;
        std::u16string n = ConfW(ParseConf(text), "name");
        if (!n.empty()) names.push_back(ToUtf8(n));
    }
    std::sort(names.begin(), names.end());
    return names;
}

HMODULE LoadConfigLibrary(const std::string& printerName) {
    std::u16string name = Utf8ToWide(printerName);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    HMODULE library = nullptr;
    if (needed >= sizeof(DRIVER_INFO_2W) &&
        GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed))
        library = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pConfigFile);
    const DWORD error = GetLastError();
    ClosePrinter(printer);
    SetLastError(error);
    return library;
}

std::string JobOutputPath(DWORD jobId) {
    auto j = LoadJob(jobId);
    return j ? j->output : std::string();
}

std::vector<DWORD> PrinterJobs(const std::string& printerName) {
    std::u16string want = Utf8ToWide(printerName);
    std::vector<DWORD> ids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(JobsDir(), ec)) {
        if (e.path().extension() != ".conf") continue;
        std::string stem = e.path().stem().string();
        if (stem.empty() || stem.size() > 10 ||
            stem.find_first_not_of("0123456789") != std::string::npos)
            continue;
        unsigned long long v = std::stoull(stem);
        if (v == 0 || v > 0xFFFFFFFFull) continue;
        auto j = LoadJob(static_cast<DWORD>(v));
        if (j && EqualNoCase(j->printer, want)) ids.push_back(j->id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool JobStatus(DWORD jobId, DWORD* status, std::string* text) {
    auto j = LoadJob(jobId);
    if (!j) return false;
    if (status) *status = j->status;
    if (text) *text = ToUtf8(j->statusText);
    return true;
}

bool SetJobStatus(DWORD jobId, DWORD status) {
    SpoolLock lock;
    auto j = LoadJob(jobId);
    if (!j) return false;
    j->status = status;
    return SaveJob(*j) == 0;
}

}  // namespace winplat::spooler
