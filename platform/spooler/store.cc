// The spooler's state on disk: printers, DEVMODEs, printer data, forms and
// jobs, laid out as winplat/winspool.h describes. Every file is read whole and
// checked before use; every change is written through a temporary file and a
// rename, under a lock that other processes of the same sandbox share.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "internal.h"
#include "internal/sandbox.h"
#include "winplat/testing.h"

namespace winplat::spool {

// ---- Key/value files ----------------------------------------------------------

static std::string Escape(std::string_view v) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : v) {
        if (c < 0x20 || c == '%' || c == ';' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

static int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

static std::string Unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && v.size() - i >= 3 && HexVal(v[i + 1]) >= 0 && HexVal(v[i + 2]) >= 0) {
            out += static_cast<char>(HexVal(v[i + 1]) * 16 + HexVal(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

std::string SerializeConf(const Conf& conf) {
    std::string out;
    for (const auto& [k, v] : conf) out += k + "=" + Escape(v) + "\n";
    return out;
}

Conf ParseConf(std::string_view text) {
    Conf conf;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0)
            conf[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        pos = end + 1;
    }
    return conf;
}

std::string JoinList(const std::vector<std::u16string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ';';
        out += Escape(ToUtf8(items[i]));
    }
    return out;
}

std::vector<std::u16string> SplitList(std::string_view text) {
    std::vector<std::u16string> out;
    if (text.empty()) return out;
    size_t pos = 0;
    while (true) {
        size_t end = text.find(';', pos);
        std::string_view item =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        out.push_back(Utf8ToWide(Unescape(item)));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return out;
}

DWORD ParseDword(const Conf& c, const char* key, DWORD dflt) {
    auto it = c.find(key);
    if (it == c.end() || it->second.empty() || it->second.size() > 10) return dflt;
    uint64_t v = 0;
    for (char ch : it->second) {
        if (ch < '0' || ch > '9') return dflt;
        v = v * 10 + static_cast<uint64_t>(ch - '0');
    }
    return v > 0xFFFFFFFFull ? dflt : static_cast<DWORD>(v);
}

std::u16string ConfW(const Conf& c, const char* key) {
    auto it = c.find(key);
    return it == c.end() ? std::u16string() : Utf8ToWide(Unescape(it->second));
}

static void PutW(Conf& c, const char* key, std::u16string_view v) {
    c[key] = ToUtf8(v);
}
static void PutN(Conf& c, const char* key, DWORD v) {
    c[key] = std::to_string(v);
}

// SerializeConf escapes; values put here are raw, values read with ConfW are
// unescaped. Lists are escaped item by item and must bypass the second
// escape, so they are stored pre-escaped under a marker.
static std::string SerializeWithLists(Conf conf, const std::map<std::string, std::string>& lists) {
    std::string out = SerializeConf(conf);
    for (const auto& [k, v] : lists) out += k + "=" + v + "\n";
    return out;
}

// ---- Files ------------------------------------------------------------------

std::string SpoolDir() {
    return sandbox::PrivateDir("spooler");
}

std::string PrinterDir(std::u16string_view name) {
    return SpoolDir() + "/printers/" + HexKey(name);
}

namespace {
const char kInstalling[] = "/installing";

// The folders of the printers this process installs, each with the first
// write into it that failed meanwhile and the count of the process's failed
// registry commits when it began: the configuration library that
// initialises a printer may not say so, and a printer without its DEVMODE,
// its data or the settings its driver keeps in the registry would print
// other settings than its driver gave it.
struct Installing {
    DWORD firstError = 0;
    uint64_t commitsFailed = 0;
    std::vector<std::u16string> keysMade;
    int noteFd = -1;  // holds the note's lock while the installation runs
};
std::mutex g_installMu;
std::map<std::string, Installing> g_installing;

// Beside the note, the keys the installation made in its user's settings
// (".../installing-keys": the user's name, then a key a line, outermost
// first, each as the hex of its UTF-8), so that what a killed installation
// left there goes with its printer, and nothing else does.
const char kInstallingKeys[] = "/installing-keys";

bool FromHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (char c : hex.substr(i, 2)) {
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        bytes->push_back(static_cast<char>(v));
    }
    return true;
}

void NoteUserKeysMade(const std::vector<std::u16string>& paths) {
    std::vector<std::pair<std::string, std::string>> records;
    {
        std::lock_guard<std::mutex> lock(g_installMu);
        for (auto& [dir, installing] : g_installing) {
            installing.keysMade.insert(installing.keysMade.end(), paths.begin(), paths.end());
            std::string text = Hex(ToUtf8(CurrentUser())) + "\n";
            for (const std::u16string& key : installing.keysMade) text += Hex(ToUtf8(key)) + "\n";
            records.emplace_back(dir + kInstallingKeys, std::move(text));
        }
    }
    for (const auto& [file, text] : records) sandbox::WriteFileAtomic(file, text, u"");
}

void NoteFailedWrite(const std::string& path, DWORD err) {
    std::lock_guard<std::mutex> lock(g_installMu);
    for (auto& [dir, installing] : g_installing)
        if (!installing.firstError && path.rfind(dir + "/", 0) == 0) installing.firstError = err;
}

// Writes the note "installing" into the printer's folder `dir` with an flock
// on it taken before it is there, so that no process ever sees the note of a
// running installation unheld: the lock's descriptor, or -1 with the error.
int WriteHeldNote(const std::string& dir, DWORD* err) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string temp = dir + "/.installing-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = sandbox::ErrnoToWin(errno);
        return -1;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::flock(fd, LOCK_EX) != 0 ||
        ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()) ||
        ::rename(temp.c_str(), (dir + kInstalling).c_str()) != 0) {
        *err = sandbox::ErrnoToWin(errno ? errno : EIO);
        ::unlink(temp.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

DWORD BeginInstalling(std::u16string_view name) {
    // The note's process id is only said: whether the installation still
    // runs is its lock's, which the kernel lets go when the process ends (a
    // number names another process once it comes round).
    const std::string dir = PrinterDir(name);
    DWORD err = 0;
    const int fd = WriteHeldNote(dir, &err);
    if (fd < 0) return err;
    const uint64_t commits = sandbox::FailedRegistryCommits(nullptr);
    std::lock_guard<std::mutex> lock(g_installMu);
    if (g_installing.count(dir) && g_installing[dir].noteFd >= 0) ::close(g_installing[dir].noteFd);
    g_installing[dir] = Installing{0, commits, {}, fd};
    sandbox::SetUserKeyMadeObserver(NoteUserKeysMade);
    return 0;
}

DWORD InstallationWriteError(std::u16string_view name) {
    const std::string dir = PrinterDir(name);
    DWORD commitError = 0;
    const uint64_t commits = sandbox::FailedRegistryCommits(&commitError);
    std::lock_guard<std::mutex> lock(g_installMu);
    const auto it = g_installing.find(dir);
    if (it == g_installing.end()) return 0;
    if (it->second.firstError) return it->second.firstError;
    return commits != it->second.commitsFailed ? commitError : 0;
}

void EndInstalling(std::u16string_view name) {
    const std::string dir = PrinterDir(name);
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_installMu);
        const auto it = g_installing.find(dir);
        if (it != g_installing.end()) {
            fd = it->second.noteFd;
            g_installing.erase(it);
        }
    }
    std::error_code ec;
    std::filesystem::remove(dir + kInstalling, ec);
    std::filesystem::remove(dir + kInstallingKeys, ec);
    if (fd >= 0) ::close(fd);  // the note is gone before its lock is let go
}

namespace {
bool OwnedHere(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

// The state of the note "installing" in the open printer folder `printer`.
// A note is the printer's only when the folder's owner wrote it: one that
// another account put into a printer's folder open to it says nothing of
// the printer.
enum class Note { kNone, kRunning, kStopped };
Note InstallingNoteAt(int printer) {
    struct stat folder {};
    struct stat note {};
    if (printer < 0 || ::fstat(printer, &folder) != 0) return Note::kNone;
    const int fd = ::openat(printer, kInstalling + 1, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Note::kNone;
    Note state = Note::kNone;
    if (::fstat(fd, &note) == 0 && S_ISREG(note.st_mode) && note.st_uid == folder.st_uid)
        state = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? Note::kStopped
                : errno == EWOULDBLOCK              ? Note::kRunning
                                                    : Note::kNone;
    ::close(fd);
    return state;
}

Note InstallingNote(const std::string& printerDir) {
    const int printer = ::open(printerDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Note state = InstallingNoteAt(printer);
    if (printer >= 0) ::close(printer);
    return state;
}

// Whether this process installs the printer of folder `printerDir`.
bool InstalledHere(const std::string& printerDir) {
    std::lock_guard<std::mutex> lock(g_installMu);
    return g_installing.count(printerDir) != 0;
}
}  // namespace

bool InstallationStopped(const std::string& printerDir) {
    return InstallingNote(printerDir) == Note::kStopped;
}

namespace {
std::string SetAsideDir(pid_t pid) {
    return SpoolDir() + "/replaced/" + std::to_string(pid);
}

// The folder this process sets printers aside in is held by an flock on it
// while it holds any printer there, so that a replacement still running is
// told from one whose process is gone by the kernel, not by its number.
std::mutex g_asideMu;
int g_asideFd = -1;
int g_asideCount = 0;

// Makes the folder of set-aside printers: the tools' own, which only the
// sandbox's owner changes and no other account may write in (one made open
// by earlier share lines is closed again).
DWORD MakeReplacedFolder(const std::string& replaced) {
    if (::mkdir(replaced.c_str(), 0755) != 0 && errno != EEXIST) return sandbox::ErrnoToWin(errno);
    const int fd = ::open(replaced.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sandbox::ErrnoToWin(errno);
    struct stat st {};
    DWORD err = 0;
    if (::fstat(fd, &st) != 0 || !OwnedHere(st))
        err = ERROR_ACCESS_DENIED;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) && ::fchmod(fd, 0755) != 0)
        err = sandbox::ErrnoToWin(errno);
    ::close(fd);
    return err;
}

void LetGoOfAside(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_asideMu);
    std::error_code ec;
    std::filesystem::remove(folder, ec);
    if (g_asideCount > 0 && --g_asideCount == 0 && g_asideFd >= 0) {
        ::close(g_asideFd);
        g_asideFd = -1;
    }
}
}  // namespace

DWORD SetPrinterAside(std::u16string_view name) {
    namespace fs = std::filesystem;
    const std::string folder = SetAsideDir(::getpid());
    const std::string aside = folder + "/" + HexKey(name);
    std::error_code ec;
    if (DWORD err = MakeReplacedFolder(SpoolDir() + "/replaced")) return err;
    {
        std::lock_guard<std::mutex> lock(g_asideMu);
        if (g_asideFd < 0) {
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                return sandbox::ErrnoToWin(errno);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return sandbox::ErrnoToWin(errno);
            // Another process holds it only for a moment, to see whether
            // this one runs.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            g_asideFd = fd;
        }
        ++g_asideCount;
    }
    fs::remove_all(aside, ec);  // of an earlier process of this id
    if (::rename(PrinterDir(name).c_str(), aside.c_str()) != 0) {
        const DWORD err = sandbox::ErrnoToWin(errno);
        LetGoOfAside(folder);
        return err;
    }
    return 0;
}

void BringPrinterBack(std::u16string_view name) {
    namespace fs = std::filesystem;
    const std::string folder = SetAsideDir(::getpid());
    std::error_code ec;
    fs::remove_all(PrinterDir(name), ec);
    fs::rename(folder + "/" + HexKey(name), PrinterDir(name), ec);
    LetGoOfAside(folder);
}

void DropPrinterSetAside(std::u16string_view name) {
    namespace fs = std::filesystem;
    const std::string folder = SetAsideDir(::getpid());
    std::error_code ec;
    fs::remove_all(folder + "/" + HexKey(name), ec);
    LetGoOfAside(folder);
}

namespace {
// The spooler locks this thread holds: a thread that holds one never waits
// for a printer's change elsewhere (the changer may wait for the lock).
thread_local int t_spoolLocks = 0;
// Whether this process holds the sandbox's turn for changing printers.
std::atomic<bool> g_holdsPrinterTurn{false};
// How many holds of the turn shared this process has: no change is under
// way meanwhile, and none is waited for.
std::atomic<int> g_sharedTurns{0};

// Whether the set-aside folder `name` of the open folder `replaced` is one
// whose process still runs (it holds the folder's lock) and is not this one.
bool HeldElsewhere(int replaced, const std::string& name) {
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (std::to_string(::getpid()) == name) {
        std::lock_guard<std::mutex> lock(g_asideMu);
        if (g_asideFd >= 0) return false;
    }
    const int fd =
        ::openat(replaced, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether another live process is changing the printer of folder `key` (any
// printer for ""): installing it, or holding the printer it replaces set
// aside.
bool ChangedElsewhere(const std::string& key) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string spool = SpoolDir();
    std::vector<std::string> keys;
    if (!key.empty()) {
        keys.push_back(key);
    } else {
        for (const auto& e : fs::directory_iterator(spool + "/printers", ec))
            keys.push_back(e.path().filename().string());
    }
    for (const std::string& k : keys) {
        const std::string dir = spool + "/printers/" + k;
        if (InstallingNote(dir) == Note::kRunning && !InstalledHere(dir)) return true;
    }
    const int replaced =
        ::open((spool + "/replaced").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (replaced < 0) return false;
    bool changed = false;
    for (const auto& e : fs::directory_iterator(spool + "/replaced", ec)) {
        if (!HeldElsewhere(replaced, e.path().filename().string())) continue;
        std::error_code one;
        if (key.empty() ? !fs::is_empty(e.path(), one) : fs::exists(e.path() / key, one)) {
            changed = true;
            break;
        }
    }
    ::close(replaced);
    return changed;
}

std::atomic<spooler::PrinterStepHook> g_stepHook{nullptr};
std::atomic<void*> g_stepContext{nullptr};

// A step of reading a printer, for a test that changes the sandbox between
// steps: never under the spooler's lock.
void Step(const char* step) {
    if (t_spoolLocks) return;
    if (const spooler::PrinterStepHook hook = g_stepHook.load()) hook(step, g_stepContext.load());
}
}  // namespace

void WaitWhileChangedElsewhere(std::u16string_view name) {
    if (t_spoolLocks || g_holdsPrinterTurn.load() || g_sharedTurns.load() > 0) return;
    if (!ChangedElsewhere(name.empty() ? std::string() : HexKey(name))) return;
    // The change is whole, or given up, when its turn is let go.
    const int fd = ::open(sandbox::Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

SpoolLock::SpoolLock() {
    ++t_spoolLocks;
    std::string path = SpoolDir() + "/lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

SpoolLock::~SpoolLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    --t_spoolLocks;
}

bool ReadFile(const std::string& path, std::string& out) {
    return sandbox::ReadWholeFile(path, out);
}

DWORD WriteFile(const std::string& path, std::string_view data) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const DWORD err = sandbox::WriteFileAtomic(path, data, u"");
    if (err) NoteFailedWrite(path, err);
    return err;
}

static void RemoveFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

bool ValidDevmode(std::string_view bytes) {
    constexpr size_t kHeader = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    if (bytes.size() < kHeader) return false;
    WORD size = 0, extra = 0;
    std::memcpy(&size, bytes.data() + offsetof(DEVMODEW, dmSize), 2);
    std::memcpy(&extra, bytes.data() + offsetof(DEVMODEW, dmDriverExtra), 2);
    return size >= kHeader && static_cast<size_t>(size) + extra == bytes.size();
}

size_t DevmodeLength(const DEVMODEW* dm) {
    constexpr size_t kHeader = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    if (!dm || dm->dmSize < kHeader) return 0;
    return static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra;
}

// ---- Printers ---------------------------------------------------------------

std::optional<Printer> LoadPrinter(std::u16string_view name) {
    // A printer another process is replacing or installing is read once
    // it is whole (or given up), not part way.
    Step("printer");
    WaitWhileChangedElsewhere(name);
    std::string text;
    const std::string dir = PrinterDir(name);
    if (!ReadFile(dir + "/printer.conf", text) || InstallationStopped(dir)) return std::nullopt;
    Conf c = ParseConf(text);
    Printer p;
    p.name = ConfW(c, "name");
    if (p.name.empty()) return std::nullopt;
    p.port = ConfW(c, "port");
    p.driverName = ConfW(c, "driver_name");
    p.comment = ConfW(c, "comment");
    p.location = ConfW(c, "location");
    p.shareName = ConfW(c, "share_name");
    p.sepFile = ConfW(c, "sep_file");
    if (c.count("print_processor")) p.printProcessor = ConfW(c, "print_processor");
    if (c.count("datatype")) p.datatype = ConfW(c, "datatype");
    p.parameters = ConfW(c, "parameters");
    p.driverDir = ToUtf8(ConfW(c, "driver_dir"));
    p.driverFile = ConfW(c, "driver_file");
    p.configFile = ConfW(c, "config_file");
    p.helpFile = ConfW(c, "help_file");
    p.dataFile = ConfW(c, "data_file");
    p.dependentFiles = SplitList(c.count("dependent_files") ? c["dependent_files"] : "");
    p.attributes = ParseDword(c, "attributes", PRINTER_ATTRIBUTE_LOCAL);
    p.priority = ParseDword(c, "priority", 1);
    p.defaultPriority = ParseDword(c, "default_priority", 1);
    p.status = ParseDword(c, "status", 0);
    p.administrators = SplitList(c.count("administrators") ? c["administrators"] : "");
    p.users = SplitList(c.count("users") ? c["users"] : "");
    p.dsAction = ParseDword(c, "ds_action", DSPRINT_UNPUBLISH);
    p.dsUpdates = ParseDword(c, "ds_updates", 0);
    return p;
}

DWORD SavePrinter(const Printer& p) {
    Conf c;
    PutW(c, "name", p.name);
    PutW(c, "port", p.port);
    PutW(c, "driver_name", p.driverName);
    PutW(c, "comment", p.comment);
    PutW(c, "location", p.location);
    PutW(c, "share_name", p.shareName);
    PutW(c, "sep_file", p.sepFile);
    PutW(c, "print_processor", p.printProcessor);
    PutW(c, "datatype", p.datatype);
    PutW(c, "parameters", p.parameters);
    c["driver_dir"] = p.driverDir;
    PutW(c, "driver_file", p.driverFile);
    PutW(c, "config_file", p.configFile);
    PutW(c, "help_file", p.helpFile);
    PutW(c, "data_file", p.dataFile);
    PutN(c, "attributes", p.attributes);
    PutN(c, "priority", p.priority);
    PutN(c, "default_priority", p.defaultPriority);
    PutN(c, "status", p.status);
    PutN(c, "ds_action", p.dsAction);
    PutN(c, "ds_updates", p.dsUpdates);
    std::map<std::string, std::string> lists = {{"dependent_files", JoinList(p.dependentFiles)},
                                                {"administrators", JoinList(p.administrators)},
                                                {"users", JoinList(p.users)}};
    return WriteFile(PrinterDir(p.name) + "/printer.conf", SerializeWithLists(c, lists));
}

std::string LoadPrinterDevmode(std::u16string_view name) {
    // Each read of a printer being changed waits for the change, as its
    // record's does: the DEVMODE is the whole printer's.
    Step("printer DEVMODE");
    WaitWhileChangedElsewhere(name);
    std::string dm;
    if (!ReadFile(PrinterDir(name) + "/devmode.bin", dm) || !ValidDevmode(dm)) return {};
    return dm;
}

DWORD SavePrinterDevmode(std::u16string_view name, std::string_view dm) {
    std::string path = PrinterDir(name) + "/devmode.bin";
    if (dm.empty()) {
        RemoveFile(path);
        return 0;
    }
    return WriteFile(path, dm);
}

// A user's own DEVMODE of a printer is the user's, as the rest of what the
// user keeps: it lies in the user's settings file (owner-only, written
// whole, refused when another account owns it or others may write it), so
// that every account stores its own on every printer of a shared sandbox,
// whoever stored first and whenever the printer was registered, while the
// printer's folder stays its administrator's.
const std::vector<std::u16string> kUserDevmodeKey = {u"Printers", u"DevModePerUser"};

std::string EarlierUserDevmodePath(std::u16string_view name) {
    return PrinterDir(name) + "/users/" + HexKey(CurrentUser()) + ".dm";
}

bool UserDevmodeWithSettings(std::u16string_view name) {
    std::string dm;
    return sandbox::ReadUserValue(kUserDevmodeKey, name, &dm) == 0;
}

std::string WhyEarlierUserDevmodeNotOwn(std::u16string_view name) {
    return sandbox::WhyFileNotOwn("the user's stored printing preferences",
                                  EarlierUserDevmodePath(name),
                                  "the printing preferences it holds (the printer's own print "
                                  "until the user stores some again)");
}

std::string LoadUserDevmode(std::u16string_view name) {
    Step("user DEVMODE");
    WaitWhileChangedElsewhere(name);
    std::string dm;
    if (sandbox::ReadUserValue(kUserDevmodeKey, name, &dm) == 0)
        return ValidDevmode(dm) ? dm : std::string();
    // One stored in the printer's folder, where earlier builds kept it,
    // prints while it is this account's own (its next store moves it); one
    // another account may have written is none (the tools refuse it).
    if (!WhyEarlierUserDevmodeNotOwn(name).empty()) return {};
    if (!ReadFile(EarlierUserDevmodePath(name), dm) || !ValidDevmode(dm)) return {};
    return dm;
}

DWORD SaveUserDevmode(std::u16string_view name, std::string_view dm) {
    const std::string bytes(dm);
    if (DWORD err = sandbox::WriteUserValue(kUserDevmodeKey, name, dm.empty() ? nullptr : &bytes))
        return err;
    // Moved: the copy in the printer's folder is no longer read.
    RemoveFile(EarlierUserDevmodePath(name));
    return 0;
}

std::u16string DriverFolderOf(const Printer& p) {
    Step("driver folder");
    if (p.driverDir.empty()) return sandbox::DriverFolder();
    std::u16string w = sandbox::ToWindows(p.driverDir);
    if (w.empty()) {
        // The first host driver folder becomes the driver folder itself, so
        // that bare library names find its files. Printers on other host
        // folders have theirs mounted in a folder of it, named after nothing
        // but the host folder, so that every process agrees on it and
        // printers on different folders work side by side.
        sandbox::HostPath current;
        bool mounted = sandbox::Resolve(sandbox::DriverFolder(), current) == 0 && current.exists &&
                       current.isRoot;
        if (!mounted) {
            test::SetDriverFolder(p.driverDir);
        } else {
            uint64_t hash = 14695981039346656037ull;  // FNV-1a
            for (unsigned char c : p.driverDir) hash = (hash ^ c) * 1099511628211ull;
            char name[24];
            std::snprintf(name, sizeof name, "HOST%016llx", static_cast<unsigned long long>(hash));
            sandbox::MountFolder(sandbox::DriverFolder() + u"\\" + Utf8ToWide(name), p.driverDir);
        }
        w = sandbox::ToWindows(p.driverDir);
        if (w.empty()) w = sandbox::DriverFolder();
    }
    while (!w.empty() && w.back() == u'\\') w.pop_back();
    return w;
}

std::u16string DataFilePathOf(const Printer& p) {
    if (p.dataFile.empty()) return {};
    if (p.dataFile.find(u'\\') != std::u16string::npos) return p.dataFile;
    return DriverFolderOf(p) + u"\\" + p.dataFile;
}

// ---- Printer data -------------------------------------------------------------

namespace {
// A bounded reader: reads fail instead of running past the end.
struct Reader {
    std::string_view data;
    size_t pos = 0;
    bool U32(uint32_t& v) {
        if (pos > data.size() || data.size() - pos < 4) return false;
        std::memcpy(&v, data.data() + pos, 4);
        pos += 4;
        return true;
    }
    bool Bytes(size_t n, std::string_view& out) {
        if (pos > data.size() || data.size() - pos < n) return false;
        out = data.substr(pos, n);
        pos += n;
        return true;
    }
};
void PutU32(std::string& s, uint32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
}
}  // namespace

std::vector<DataValue> LoadPrinterData(std::u16string_view printer) {
    Step("printer data");
    WaitWhileChangedElsewhere(printer);
    std::vector<DataValue> values;
    std::string text;
    if (!ReadFile(PrinterDir(printer) + "/data.bin", text)) return values;
    Reader r{text};
    std::string_view magic;
    if (!r.Bytes(4, magic) || magic != "WPD1") return values;
    while (r.pos < text.size()) {
        uint32_t type = 0, nameBytes = 0, dataBytes = 0;
        std::string_view name, data;
        if (!r.U32(type) || !r.U32(nameBytes) || !r.U32(dataBytes) || (nameBytes & 1) ||
            !r.Bytes(nameBytes, name) || !r.Bytes(dataBytes, data))
            break;  // a damaged tail is dropped; the values before it stay
        DataValue v;
        v.type = type;
        v.name.resize(nameBytes / 2);
        std::memcpy(v.name.data(), name.data(), nameBytes);
        v.data = std::string(data);
        values.push_back(std::move(v));
    }
    return values;
}

DWORD SavePrinterData(std::u16string_view printer, const std::vector<DataValue>& values) {
    std::string out = "WPD1";
    for (const auto& v : values) {
        PutU32(out, v.type);
        PutU32(out, static_cast<uint32_t>(v.name.size() * 2));
        PutU32(out, static_cast<uint32_t>(v.data.size()));
        out.append(reinterpret_cast<const char*>(v.name.data()), v.name.size() * 2);
        out += v.data;
    }
    return WriteFile(PrinterDir(printer) + "/data.bin", out);
}

// ---- Forms --------------------------------------------------------------------

namespace {
struct BuiltinForm {
    const char* name;
    LONG w, h;
};
// Paper ids 1 to 118 in order, sizes in thousandths of a millimetre; ids 48
// and 49 are reserved and hold a place of 1 x 1 so that a form's position + 1
// stays its paper id.
const BuiltinForm kForms[] = {
    {"Letter", 215900, 279400},
    {"Letter Small", 215900, 279400},
    {"Tabloid", 279400, 431800},
    {"Ledger", 431800, 279400},
    {"Legal", 215900, 355600},
    {"Statement", 139700, 215900},
    {"Executive", 184150, 266700},
    {"A3", 297000, 420000},
    {"A4", 210000, 297000},
    {"A4 Small", 210000, 297000},
    {"A5", 148000, 210000},
    {"B4 (JIS)", 257000, 364000},
    {"B5 (JIS)", 182000, 257000},
    {"Folio", 215900, 330200},
    {"Quarto", 215000, 275000},
    {"10x14", 254000, 355600},
    {"11x17", 279400, 431800},
    {"Note", 215900, 279400},
    {"Envelope #9", 98425, 225425},
    {"Envelope #10", 104775, 241300},
    {"Envelope #11", 114300, 263525},
    {"Envelope #12", 120650, 279400},
    {"Envelope #14", 127000, 292100},
    {"C size sheet", 431800, 558800},
    {"D size sheet", 558800, 863600},
    {"E size sheet", 863600, 1117600},
    {"Envelope DL", 110000, 220000},
    {"Envelope C5", 162000, 229000},
    {"Envelope C3", 324000, 458000},
    {"Envelope C4", 229000, 324000},
    {"Envelope C6", 114000, 162000},
    {"Envelope C65", 114000, 229000},
    {"Envelope B4", 250000, 353000},
    {"Envelope B5", 176000, 250000},
    {"Envelope B6", 176000, 125000},
    {"Envelope", 110000, 230000},
    {"Envelope Monarch", 98425, 190500},
    {"6 3/4 Envelope", 92075, 165100},
    {"US Std Fanfold", 377825, 279400},
    {"German Std Fanfold", 215900, 304800},
    {"German Legal Fanfold", 215900, 330200},
    {"B4 (ISO)", 250000, 353000},
    {"Japanese Postcard", 100000, 148000},
    {"9x11", 228600, 279400},
    {"10x11", 254000, 279400},
    {"15x11", 381000, 279400},
    {"Envelope Invite", 220000, 220000},
    {"Reserved48", 1, 1},
    {"Reserved49", 1, 1},
    {"Letter Extra", 241300, 304800},
    {"Legal Extra", 241300, 381000},
    {"Tabloid Extra", 296926, 457200},
    {"A4 Extra", 235458, 322326},
    {"Letter Transverse", 215900, 279400},
    {"A4 Transverse", 210000, 297000},
    {"Letter Extra Transverse", 235585, 304800},
    {"Super A", 227000, 356000},
    {"Super B", 305000, 487000},
    {"Letter Plus", 215900, 322326},
    {"A4 Plus", 210000, 330000},
    {"A5 Transverse", 148000, 210000},
    {"B5 (JIS) Transverse", 182000, 257000},
    {"A3 Extra", 322000, 445000},
    {"A5 Extra", 174000, 235000},
    {"B5 (ISO) Extra", 201000, 276000},
    {"A2", 420000, 594000},
    {"A3 Transverse", 297000, 420000},
    {"A3 Extra Transverse", 322000, 445000},
    {"Japanese Double Postcard", 200000, 148000},
    {"A6", 105000, 148000},
    {"Japanese Envelope Kaku #2", 240000, 332000},
    {"Japanese Envelope Kaku #3", 216000, 277000},
    {"Japanese Envelope Chou #3", 120000, 235000},
    {"Japanese Envelope Chou #4", 90000, 205000},
    {"Letter Rotated", 279400, 215900},
    {"A3 Rotated", 420000, 297000},
    {"A4 Rotated", 297000, 210000},
    {"A5 Rotated", 210000, 148000},
    {"B4 (JIS) Rotated", 364000, 257000},
    {"B5 (JIS) Rotated", 257000, 182000},
    {"Japanese Postcard Rotated", 148000, 100000},
    {"Double Japan Postcard Rotated", 148000, 200000},
    {"A6 Rotated", 148000, 105000},
    {"Japan Envelope Kaku #2 Rotated", 332000, 240000},
    {"Japan Envelope Kaku #3 Rotated", 277000, 216000},
    {"Japan Envelope Chou #3 Rotated", 235000, 120000},
    {"Japan Envelope Chou #4 Rotated", 205000, 90000},
    {"B6 (JIS)", 128000, 182000},
    {"B6 (JIS) Rotated", 182000, 128000},
    {"12x11", 304800, 279400},
    {"Japan Envelope You #4", 105000, 235000},
    {"Japan Envelope You #4 Rotated", 235000, 105000},
    {"PRC 16K", 146000, 215000},
    {"PRC 32K", 97000, 151000},
    {"PRC 32K(Big)", 97000, 151000},
    {"PRC Envelope #1", 102000, 165000},
    {"PRC Envelope #2", 102000, 176000},
    {"PRC Envelope #3", 125000, 176000},
    {"PRC Envelope #4", 110000, 208000},
    {"PRC Envelope #5", 110000, 220000},
    {"PRC Envelope #6", 120000, 230000},
    {"PRC Envelope #7", 160000, 230000},
    {"PRC Envelope #8", 120000, 309000},
    {"PRC Envelope #9", 229000, 324000},
    {"PRC Envelope #10", 324000, 458000},
    {"PRC 16K Rotated", 215000, 146000},
    {"PRC 32K Rotated", 151000, 97000},
    {"PRC 32K(Big) Rotated", 151000, 97000},
    {"PRC Envelope #1 Rotated", 165000, 102000},
    {"PRC Envelope #2 Rotated", 176000, 102000},
    {"PRC Envelope #3 Rotated", 176000, 125000},
    {"PRC Envelope #4 Rotated", 208000, 110000},
    {"PRC Envelope #5 Rotated", 220000, 110000},
    {"PRC Envelope #6 Rotated", 230000, 120000},
    {"PRC Envelope #7 Rotated", 230000, 160000},
    {"PRC Envelope #8 Rotated", 309000, 120000},
    {"PRC Envelope #9 Rotated", 324000, 229000},
    {"PRC Envelope #10 Rotated", 458000, 324000},
};

bool ParseLong(std::string_view s, LONG& out) {
    if (s.empty() || s.size() > 11) return false;
    bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<LONG>(v);
    return true;
}
}  // namespace

std::vector<spooler::Form> CurrentForms() {
    std::string text;
    if (!ReadFile(SpoolDir() + "/forms.txt", text)) return spooler::BuiltinForms();
    std::vector<spooler::Form> forms;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> f;
        size_t s = 0;
        while (true) {
            size_t bar = line.find('|', s);
            f.push_back(
                line.substr(s, bar == std::string_view::npos ? std::string_view::npos : bar - s));
            if (bar == std::string_view::npos) break;
            s = bar + 1;
        }
        LONG v[7];
        bool ok = f.size() == 8;
        for (size_t i = 0; ok && i < 7; ++i) ok = ParseLong(f[i + 1], v[i]);
        if (!ok || f[0].empty()) continue;  // a damaged line is skipped
        spooler::Form form;
        form.name = Unescape(f[0]);
        form.width = v[0];
        form.height = v[1];
        form.imageable = {v[2], v[3], v[4], v[5]};
        form.flags = static_cast<DWORD>(v[6]);
        forms.push_back(form);
    }
    return forms;
}

// ---- Jobs ---------------------------------------------------------------------

std::string JobsDir() {
    return SpoolDir() + "/jobs";
}

static std::string JobPath(DWORD id, const char* ext) {
    return JobsDir() + "/" + std::to_string(id) + ext;
}

std::optional<Job> LoadJob(DWORD id) {
    if (id == 0) return std::nullopt;
    std::string text;
    if (!ReadFile(JobPath(id, ".conf"), text)) return std::nullopt;
    Conf c = ParseConf(text);
    Job j;
    j.id = ParseDword(c, "id", 0);
    if (j.id != id) return std::nullopt;
    j.printer = ConfW(c, "printer");
    j.machine = ConfW(c, "machine");
    j.user = ConfW(c, "user");
    j.notifyName = ConfW(c, "notify_name");
    j.datatype = ConfW(c, "datatype");
    j.printProcessor = ConfW(c, "print_processor");
    j.parameters = ConfW(c, "parameters");
    j.driverName = ConfW(c, "driver_name");
    j.statusText = ConfW(c, "status_text");
    if (c.count("document")) j.document = ConfW(c, "document");
    j.status = ParseDword(c, "status", 0);
    j.priority = ParseDword(c, "priority", DEF_PRIORITY);
    j.position = ParseDword(c, "position", 1);
    j.totalPages = ParseDword(c, "total_pages", 0);
    j.pagesPrinted = ParseDword(c, "pages_printed", 0);
    j.size = ParseDword(c, "size", 0);
    WORD* t = &j.submitted.wYear;
    static const char* kTime[8] = {"year", "month", "dow", "day", "hour", "minute", "second", "ms"};
    for (int i = 0; i < 8; ++i) t[i] = static_cast<WORD>(ParseDword(c, kTime[i], 0));
    j.ownOutput = ParseDword(c, "own_output", 1) != 0;
    // The spooler's own output file is always the one beside the record, so
    // a damaged record can never make it remove some other file.
    j.output = j.ownOutput ? JobPath(id, ".prn") : ToUtf8(ConfW(c, "output"));
    return j;
}

DWORD SaveJob(const Job& j) {
    Conf c;
    PutN(c, "id", j.id);
    PutW(c, "printer", j.printer);
    PutW(c, "machine", j.machine);
    PutW(c, "user", j.user);
    PutW(c, "notify_name", j.notifyName);
    PutW(c, "datatype", j.datatype);
    PutW(c, "print_processor", j.printProcessor);
    PutW(c, "parameters", j.parameters);
    PutW(c, "driver_name", j.driverName);
    PutW(c, "status_text", j.statusText);
    if (j.document) PutW(c, "document", *j.document);
    PutN(c, "status", j.status);
    PutN(c, "priority", j.priority);
    PutN(c, "position", j.position);
    PutN(c, "total_pages", j.totalPages);
    PutN(c, "pages_printed", j.pagesPrinted);
    PutN(c, "size", j.size);
    const WORD* t = &j.submitted.wYear;
    static const char* kTime[8] = {"year", "month", "dow", "day", "hour", "minute", "second", "ms"};
    for (int i = 0; i < 8; ++i) PutN(c, kTime[i], t[i]);
    if (!j.ownOutput) c["output"] = j.output;
    PutN(c, "own_output", j.ownOutput ? 1 : 0);
    return WriteFile(JobPath(j.id, ".conf"), SerializeConf(c));
}

void RemoveJob(const Job& j) {
    if (j.ownOutput && !j.output.empty()) RemoveFile(j.output);
    RemoveFile(JobPath(j.id, ".dm"));
    RemoveFile(JobPath(j.id, ".conf"));
    RemoveFile(JobPath(j.id, ".lock"));
}

std::string LoadJobDevmode(DWORD id) {
    std::string dm;
    if (!ReadFile(JobPath(id, ".dm"), dm) || !ValidDevmode(dm)) return {};
    return dm;
}

DWORD SaveJobDevmode(DWORD id, std::string_view dm) {
    const std::string path = JobPath(id, ".dm");
    if (dm.empty()) {
        RemoveFile(path);
        return 0;
    }
    // The job's DEVMODE holds the IDs, passwords and department code the job
    // prints with, as its output does: it is its owner's alone like that
    // output. The file is made owner-only before it is written, and its
    // replacement keeps the mode of the file it replaces.
    std::error_code ec;
    std::filesystem::create_directories(JobsDir(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return sandbox::ErrnoToWin(errno);
    const bool owned = ::fchmod(fd, 0600) == 0;
    const int cause = errno;
    ::close(fd);
    if (!owned) return sandbox::ErrnoToWin(cause);
    return WriteFile(path, dm);
}

// ---- Jobs this process started ------------------------------------------------

namespace {
// The last jobs this process started, each with the sandbox it was started in.
// Kept in place, so that a thread that may neither allocate nor lock reads
// them: a slot is filled before the count that publishes it grows.
constexpr uint64_t kStartedKept = 16;
struct StartedJob {
    std::atomic<DWORD> id{0};
    char root[4096] = {};
};
StartedJob g_started[kStartedKept];
std::atomic<uint64_t> g_startedCount{0};
std::mutex g_startedMu;

// The first of the jobs after `mark` still known.
uint64_t FirstKnownSince(uint64_t mark, uint64_t count) {
    return std::max(mark, count > kStartedKept ? count - kStartedKept : 0);
}

// Removes the file `stem` + `ext` in the open folder `dir`, without
// allocating.
void RemoveIn(int dir, const char* stem, const char* ext) {
    char name[32];
    const size_t length = std::strlen(stem);
    std::memcpy(name, stem, length);
    std::strcpy(name + length, ext);
    ::unlinkat(dir, name, 0);
}

// Removes the files of job `id` in the open jobs folder `dir`: its output,
// DEVMODE and record, in the order RemoveJob removes them, then what a write
// stopped part way left of them ("<id>.conf.tmp-..."). Allocates nothing.
void DropJobFilesAt(int dir, DWORD id) {
    if (dir < 0 || id == 0) return;
    char digits[16], stem[16];
    size_t count = 0;
    for (DWORD rest = id; rest; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
    for (size_t i = 0; i < count; ++i) stem[i] = digits[count - 1 - i];
    stem[count] = '\0';
    for (const char* ext : {".prn", ".dm", ".conf"}) RemoveIn(dir, stem, ext);
    const size_t length = std::strlen(stem);
    alignas(8) char buffer[4096];
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            if (std::strncmp(e->d_name, stem, length) == 0 && e->d_name[length] == '.')
                ::unlinkat(dir, e->d_name, 0);
        }
    }
}

// The spooler's folder `name` of the open folder `parent`, opened without
// following a link: -1 when it is a link, missing or no folder.
int OpenOwnFolder(int parent, const char* name) {
    if (parent < 0) return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the files of job `id` of the sandbox `root`, its jobs folder
// opened from the root without following a link. Allocates nothing.
void DropJobFiles(const char* root, DWORD id) {
    if (!*root || id == 0) return;
    const int rootFd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int spooler = OpenOwnFolder(rootFd, "spooler");
    const int jobs = OpenOwnFolder(spooler, "jobs");
    DropJobFilesAt(jobs, id);
    for (int fd : {jobs, spooler, rootFd})
        if (fd >= 0) ::close(fd);
}
}  // namespace

void NoteJobStarted(DWORD id) {
    const std::string root = sandbox::Root();
    std::lock_guard<std::mutex> lock(g_startedMu);
    const uint64_t n = g_startedCount.load(std::memory_order_relaxed);
    StartedJob& slot = g_started[n % kStartedKept];
    slot.id.store(id, std::memory_order_relaxed);
    // A sandbox path longer than the slot holds is not kept: such a job is
    // still known, and only a stopped process leaves it behind.
    const size_t length = root.size() < sizeof slot.root ? root.size() : 0;
    std::memcpy(slot.root, root.data(), length);
    slot.root[length] = '\0';
    g_startedCount.store(n + 1, std::memory_order_release);
}

// ---- Holders of jobs and print folders ---------------------------------------

namespace {
std::mutex g_holdMu;
bool g_holdPastEnd = false;
// The jobs this process holds past their end, each with its lock.
std::vector<std::pair<DWORD, int>> g_heldJobs;
// The print folders this process holds, each with its record's lock.
std::vector<std::pair<std::string, int>> g_heldFolders;

std::string FoldersDir() {
    return SpoolDir() + "/folders";
}

// The one name a print folder is made with, and six characters more.
constexpr char kPrintFolderPrefix[] = "drvprint-";

// Lets go of a lock file: it is removed while still held, where it is still
// the one locked (a job removed meanwhile may have left its id and its lock
// file's name to another), so that nobody takes a lock file of a holder that
// ended for one whose holder is gone.
void LetGo(const std::string& path, int fd) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

// An flock on `name` in the open folder `dir`, opened without following a
// link: the descriptor when nobody held it, -1 when a process holds it
// (`held`) or it cannot be opened.
int TakeFreeLockAt(int dir, const std::string& name, bool* held) {
    *held = false;
    const int fd = ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    *held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
}
}  // namespace

int HoldJob(DWORD id) {
    std::error_code ec;
    std::filesystem::create_directories(JobsDir(), ec);
    const int fd =
        ::open(JobPath(id, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

void EndJobHold(DWORD id, int fd) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> lock(g_holdMu);
        if (g_holdPastEnd) {
            g_heldJobs.emplace_back(id, fd);
            return;
        }
    }
    LetGo(JobPath(id, ".lock"), fd);
}

DWORD NextJobId() {
    std::string text;
    Conf c;
    if (ReadFile(SpoolDir() + "/nextjob", text))
        c["next"] = std::string(text.substr(0, text.find('\n')));
    DWORD id = ParseDword(c, "next", 1);
    if (id == 0) id = 1;
    // Skip ids still in use (after a wrap-around or a damaged counter).
    struct stat st;
    for (int guard = 0; guard < 100000 && ::stat(JobPath(id, ".conf").c_str(), &st) == 0; ++guard)
        id = id + 1 ? id + 1 : 1;
    DWORD next = id + 1 ? id + 1 : 1;
    const std::string counter = SpoolDir() + "/nextjob";
    const std::string count = std::to_string(next) + "\n";
    // In a sandbox shared with other accounts the spooler's folder is
    // sticky: the counter another account wrote cannot be replaced by this
    // one, only rewritten in place where it may be written (under the
    // spooler's lock, as every count is taken; a cut count is one the ids
    // in use are skipped past, above).
    struct stat counterSt {};
    if (::lstat(counter.c_str(), &counterSt) == 0 && S_ISREG(counterSt.st_mode) &&
        counterSt.st_uid != ::geteuid()) {
        const int fd = ::open(counter.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool written =
                ::pwrite(fd, count.data(), count.size(), 0) == static_cast<ssize_t>(count.size()) &&
                ::ftruncate(fd, static_cast<off_t>(count.size())) == 0;
            ::close(fd);
            if (written) return id;
        }
    }
    if (WriteFile(counter, count) != 0) return 0;
    return id;
}

// ---- Faults -----------------------------------------------------------------

namespace {
struct Faults {
    std::string root;
    bool failArmed = false;
    uint64_t budget = 0;
    DWORD error = 0;
    DWORD shortMax = 0;
    DWORD endError = 0, endCount = 0;
};
std::mutex g_faultMu;
Faults g_faults;

Faults& CurrentFaults() {
    // Faults belong to the sandbox they were set in.
    const std::string& root = sandbox::Root();
    if (g_faults.root != root) g_faults = Faults{root};
    return g_faults;
}
}  // namespace

DWORD JobWriteAllowance(DWORD want, DWORD& error) {
    std::lock_guard<std::mutex> lock(g_faultMu);
    Faults& f = CurrentFaults();
    error = 0;
    DWORD allowed = want;
    if (f.shortMax && allowed > f.shortMax) allowed = f.shortMax;
    if (f.failArmed) {
        if (allowed > f.budget) {
            allowed = static_cast<DWORD>(f.budget);
            error = f.error;
        }
        f.budget -= allowed;
    }
    return allowed;
}

DWORD JobEndRefusal() {
    std::lock_guard<std::mutex> lock(g_faultMu);
    Faults& f = CurrentFaults();
    if (!f.endError || !f.endCount) return 0;
    --f.endCount;
    return f.endError;
}

}  // namespace winplat::spool

namespace winplat::spooler {

using namespace winplat::spool;

std::vector<Form> BuiltinForms() {
    std::vector<Form> forms;
    for (const auto& b : kForms) {
        Form f;
        f.name = b.name;
        f.width = b.w;
        f.height = b.h;
        f.imageable = {0, 0, b.w, b.h};
        f.flags = FORM_BUILTIN;
        forms.push_back(f);
    }
    return forms;
}

DWORD SetForms(const std::vector<Form>& forms) {
    std::string out;
    for (const auto& f : forms) {
        if (f.name.empty()) return ERROR_INVALID_PARAMETER;
        std::string name;
        for (char c : f.name) {
            if (c == '|' || c == '%' || c == '\n' || c == '\r')
                name += c == '|' ? "%7C" : c == '%' ? "%25" : c == '\n' ? "%0A" : "%0D";
            else
                name += c;
        }
        out += name + "|" + std::to_string(f.width) + "|" + std::to_string(f.height) + "|" +
               std::to_string(f.imageable.left) + "|" + std::to_string(f.imageable.top) + "|" +
               std::to_string(f.imageable.right) + "|" + std::to_string(f.imageable.bottom) + "|" +
               std::to_string(f.flags) + "\n";
    }
    SpoolLock lock;
    return spool::WriteFile(SpoolDir() + "/forms.txt", out);
}

void ResetForms() {
    SpoolLock lock;
    std::error_code ec;
    std::filesystem::remove(SpoolDir() + "/forms.txt", ec);
}

void FailJobWrites(uint64_t afterBytes, DWORD error) {
    std::lock_guard<std::mutex> lock(g_faultMu);
    Faults& f = CurrentFaults();
    f.failArmed = true;
    f.budget = afterBytes;
    f.error = error ? error : ERROR_DISK_FULL;
}

void ShortJobWrites(DWORD maxBytesPerCall) {
    std::lock_guard<std::mutex> lock(g_faultMu);
    CurrentFaults().shortMax = maxBytesPerCall;
}

void RefuseJobEnds(DWORD error, DWORD count) {
    std::lock_guard<std::mutex> lock(g_faultMu);
    Faults& f = CurrentFaults();
    f.endError = error;
    f.endCount = error ? count : 0;
}

void ResetJobWriteFaults() {
    std::lock_guard<std::mutex> lock(g_faultMu);
    g_faults = Faults{sandbox::Root()};
}

std::string SpoolerDir() {
    return spool::SpoolDir();
}

std::string TurnGateFolder(const std::string& root) {
    return root + "/spooler";
}

void NotePrinterTurnHeld(bool held) {
    g_holdsPrinterTurn.store(held);
}

namespace {
// The gate before the turn: a change takes it alone, then waits for the
// turn, and lets it go once the turn is its own; a print passes it shared
// on its way to the turn. flock lets a shared hold in while others are held
// shared, however long a change has waited for the turn alone: through the
// gate, a print that starts while a change waits waits behind it, so that
// prints one after another never keep a change waiting, and the change
// runs once the prints already holding the turn end. The spooler's folder
// is there wherever a printer is (a sandbox without it has no print to
// wait for).
int OpenGate() {
    return ::open(TurnGateFolder(sandbox::Root()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
}  // namespace

int HoldPrinterTurnShared() {
    if (g_holdsPrinterTurn.load()) return -1;
    const int fd = ::open(sandbox::Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // A process that holds the turn shared already passes the gate: a
    // change waiting at the turn for that hold to end holds the gate.
    const int gate = g_sharedTurns.load() == 0 ? OpenGate() : -1;
    while (gate >= 0 && ::flock(gate, LOCK_SH) != 0 && errno == EINTR) {
    }
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        if (gate >= 0) ::close(gate);
        ::close(fd);
        return -1;
    }
    if (gate >= 0) ::close(gate);
    ++g_sharedTurns;
    return fd;
}

void LetGoPrinterTurn(int fd) {
    if (fd < 0) return;
    --g_sharedTurns;
    ::close(fd);
}

bool PrinterTurnTakenElsewhere() {
    if (g_holdsPrinterTurn.load()) return false;
    const int fd = ::open(sandbox::Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // Or a change waits for it at the gate, which a print waits behind.
    const int gate = taken || g_sharedTurns.load() > 0 ? -1 : OpenGate();
    if (gate >= 0) {
        taken = ::flock(gate, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(gate);
    }
    return taken;
}

void SetPrinterStepHook(PrinterStepHook hook, void* context) {
    spool::g_stepContext.store(context);
    spool::g_stepHook.store(hook);
}

std::string WhyPrinterDriverFolderGone(const std::string& root, const std::string& printerName) {
    std::u16string name;
    if (!FromUtf8(printerName, name) || name.empty()) return {};
    const std::optional<Printer> p = LoadPrinter(name);
    std::error_code ec;
    if (!p || p->driverDir.empty() || std::filesystem::is_directory(p->driverDir, ec)) return {};
    return "the printer \"" + printerName + "\" is on the driver folder " + p->driverDir +
           ", which is gone: move it onto a driver folder (regprinter --root " + root +
           " --upgrade \"" + printerName + "\" --driver-dir DIR) or register it again";
}

std::string WhyDriverFolderNotTrusted(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    // The folder and each file in it: the modules a printer loads, and the
    // programs and data it runs by.
    std::vector<std::string> checked;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) checked.push_back(e.path().string());
    std::sort(checked.begin(), checked.end());
    checked.insert(checked.begin(), folder);
    for (const std::string& path : checked)
        if (std::string why = sandbox::WhyCodeNotTrusted(path); !why.empty())
            return "no tool loads a driver from " + folder + ": " + why;
    return {};
}

std::string WhyPrinterDriverNotTrusted(const std::string& root, const std::string& printerName) {
    std::u16string name;
    if (!FromUtf8(printerName, name) || name.empty()) return {};
    const std::optional<Printer> p = LoadPrinter(name);
    if (!p) return {};
    std::string folder = p->driverDir;
    if (folder.empty()) {
        sandbox::HostPath host;
        if (sandbox::Resolve(sandbox::DriverFolder(), host) != 0 || !host.exists) return {};
        folder = host.host;
    }
    const std::string why = WhyDriverFolderNotTrusted(folder);
    if (why.empty()) return {};
    return "the printer \"" + printerName + "\" is not printed on or asked: " + why +
           (p->driverDir.empty()
                ? std::string()
                : "; or move the printer onto such a folder (regprinter --root " + root +
                      " --upgrade \"" + printerName + "\" --driver-dir DIR)");
}

bool SamePrinterName(const std::string& a, const std::string& b) {
    std::u16string wa, wb;
    return FromUtf8(a, wa) && FromUtf8(b, wb) && HexKey(wa) == HexKey(wb);
}

uint64_t JobsStartedMark() {
    return g_startedCount.load(std::memory_order_acquire);
}

std::vector<DWORD> JobsStartedSince(uint64_t mark) {
    const uint64_t count = g_startedCount.load(std::memory_order_acquire);
    std::vector<DWORD> ids;
    for (uint64_t n = FirstKnownSince(mark, count); n < count; ++n)
        ids.push_back(g_started[n % kStartedKept].id.load(std::memory_order_relaxed));
    return ids;
}

void DropJobsStartedSince(uint64_t mark) {
    const uint64_t count = g_startedCount.load(std::memory_order_acquire);
    for (uint64_t n = FirstKnownSince(mark, count); n < count; ++n) {
        const StartedJob& job = g_started[n % kStartedKept];
        DropJobFiles(job.root, job.id.load(std::memory_order_relaxed));
    }
}

void HoldJobsPastTheirEnd(bool hold) {
    std::vector<std::pair<DWORD, int>> ended;
    {
        std::lock_guard<std::mutex> lock(g_holdMu);
        g_holdPastEnd = hold;
        if (!hold) ended.swap(g_heldJobs);
    }
    if (ended.empty()) return;
    SpoolLock lock;
    for (const auto& [id, fd] : ended) LetGo(JobPath(id, ".lock"), fd);
}

std::string MakePrintFolder(const std::string& parent, const std::string& prefix) {
    // The clean-up removes only folders of the spooler's own naming.
    if (prefix != kPrintFolderPrefix) {
        errno = EINVAL;
        return {};
    }
    SpoolLock lock;
    std::error_code ec;
    std::filesystem::create_directories(FoldersDir(), ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string folder = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(folder.data())) return {};
        // The record is named after the folder; a folder of the same name
        // under another parent is given another.
        const std::string record =
            FoldersDir() + "/" + std::filesystem::path(folder).filename().string();
        const int fd =
            ::open(record.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int cause = errno;
            ::rmdir(folder.c_str());
            if (cause == EEXIST) continue;
            errno = cause;
            return {};
        }
        const std::string& text = folder;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            const int cause = errno ? errno : EIO;
            ::unlink(record.c_str());
            ::close(fd);
            ::rmdir(folder.c_str());
            errno = cause;
            return {};
        }
        std::lock_guard<std::mutex> hold(g_holdMu);
        g_heldFolders.emplace_back(folder, fd);
        return folder;
    }
    errno = EEXIST;
    return {};
}

void ReleasePrintFolder(const std::string& folder) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(g_holdMu);
        for (auto it = g_heldFolders.begin(); it != g_heldFolders.end(); ++it)
            if (it->first == folder) {
                fd = it->second;
                g_heldFolders.erase(it);
                break;
            }
    }
    if (fd < 0) return;
    SpoolLock lock;
    LetGo(FoldersDir() + "/" + std::filesystem::path(folder).filename().string(), fd);
}

namespace {
// Removes folder `name` of the open folder `parent` with all it holds, never
// following a link: a link inside goes, what it leads to stays.
void RemoveFolderAt(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") entries.push_back(n);
    }
    for (const std::string& n : entries) {
        struct stat st {};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            RemoveFolderAt(fd, n);
        else
            ::unlinkat(fd, n.c_str(), 0);
    }
    ::closedir(dir);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Removes entry `name` of the open folder `parent`: a folder with all it
// holds, anything else (a link among them) itself.
void RemoveEntryAt(int parent, const std::string& name) {
    struct stat st {};
    if (parent < 0 || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode))
        RemoveFolderAt(parent, name);
    else
        ::unlinkat(parent, name.c_str(), 0);
}

// The names in the open folder `dir` (none when it is -1), "." and ".."
// left out; `dir` stays open.
std::vector<std::string> NamesIn(int dir) {
    std::vector<std::string> names;
    if (dir < 0) return names;
    const int copy = ::dup(dir);
    if (copy < 0) return names;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
}

// Whether `name` is one the spooler gives a print folder: its prefix and
// the six letters or digits mkdtemp puts after it.
bool IsPrintFolderName(const std::string& name) {
    const size_t prefix = sizeof kPrintFolderPrefix - 1;
    if (name.size() != prefix + 6 || name.compare(0, prefix, kPrintFolderPrefix) != 0) return false;
    return std::all_of(name.begin() + prefix, name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Whether the open record `fd`, named `name`, is one MakePrintFolder wrote: a
// file holding nothing but the full path of the folder `name` in the C:
// folder (`drive`).
bool IsPrintFolderRecord(int fd, const std::string& name, const struct stat& drive) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size >= 4096)
        return false;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
    const size_t slash = text.rfind('/');
    if (text[0] != '/' || text.find('\0') != std::string::npos || slash == std::string::npos ||
        text.compare(slash + 1, std::string::npos, name) != 0)
        return false;
    // The folder it names lies in the C: folder itself (its parent is that
    // folder, however the path reaches it).
    struct stat parent {};
    const std::string folder = slash ? text.substr(0, slash) : "/";
    return ::stat(folder.c_str(), &parent) == 0 && parent.st_dev == drive.st_dev &&
           parent.st_ino == drive.st_ino;
}

// The keys an installation noted in its user's settings (outermost first),
// when that user is the current one; else none, and `*others` says that
// they are another user's.
std::vector<std::u16string> KeysInstallationMade(int printer, bool* others) {
    *others = false;
    std::vector<std::u16string> keys;
    const int fd = ::openat(printer, kInstallingKeys + 1, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return keys;
    // A record another account wrote names keys of its own choosing, and
    // the user's name it gives is one any account may give.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !OwnedHere(st)) {
        ::close(fd);
        *others = true;
        return keys;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20);)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    std::string user, key;
    if (lines.empty() || !FromHex(lines[0], &user)) return keys;
    if (user != ToUtf8(CurrentUser())) {
        *others = true;
        return keys;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        std::u16string wide;
        if (FromHex(lines[i], &key) && !key.empty() && FromUtf8(key, wide)) keys.push_back(wide);
    }
    return keys;
}

// Whether the printer folder `key` of the open folder `parent` and every file
// in it (its record, DEVMODE, data and notes) are this account's. (Its
// folder of users' DEVMODEs may be another account's, which each reader
// judges.)
bool MadeHere(int parent, const std::string& key) {
    const int folder = OpenOwnFolder(parent, key.c_str());
    struct stat st {};
    bool own = folder >= 0 && ::fstat(folder, &st) == 0 && OwnedHere(st);
    for (const std::string& name : own ? NamesIn(folder) : std::vector<std::string>())
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (!S_ISDIR(st.st_mode) && !OwnedHere(st)))
            own = false;
    if (folder >= 0) ::close(folder);
    return own;
}

// Removes the half-made printer `key` of the open printers folder with the
// keys its installation made in the current user's settings (innermost
// first; a key that holds another's keys by now stays). One whose keys are
// another user's stays for that user's tools, unless `always`.
void DropHalfMadePrinter(int printers, const std::string& key, bool always) {
    const int printer = OpenOwnFolder(printers, key.c_str());
    bool others = false;
    std::vector<std::u16string> keys;
    if (printer >= 0) {
        keys = KeysInstallationMade(printer, &others);
        ::close(printer);
    }
    if (others && !always) return;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(it->c_str()));
    RemoveEntryAt(printers, key);
}
}  // namespace

std::string RemoveStoppedPrints() {
    // Everything is reached from the sandbox's root through folders opened
    // without following a link: a spooler folder that is a link (planted by
    // anyone who may write in a sandbox handed to users) would have the
    // files of another folder taken for a stopped print's and removed.
    const std::string root = sandbox::Root();
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return {};
    std::vector<std::string> links;
    const auto noteLink = [&](int at, const char* name, const std::string& shown) {
        struct stat st {};
        if (at >= 0 && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            links.push_back(shown);
    };
    // The C: folder holds the prints' own folders (a script's copy with the
    // IDs it types): through a link they would be written where clean-up
    // never follows, and stay.
    noteLink(rootFd, "c", root + "/c");
    const bool driveLinked = !links.empty();
    noteLink(rootFd, "spooler", root + "/spooler");
    // A sandbox whose spooler never ran holds nothing of a print, and gets
    // nothing made in it here.
    const int spooler = OpenOwnFolder(rootFd, "spooler");
    static const char* const kFolders[] = {"jobs", "folders", "replaced", "printers"};
    for (const char* name : kFolders) noteLink(spooler, name, root + "/spooler/" + name);
    if (!links.empty() || spooler < 0) {
        if (spooler >= 0) ::close(spooler);
        ::close(rootFd);
        if (links.empty()) return {};
        std::string named;
        for (size_t i = 0; i < links.size(); ++i)
            named += (i ? i + 1 == links.size() ? " and " : ", " : "") + links[i];
        const bool spoolerLinked = links.size() > (driveLinked ? 1u : 0u);
        const std::string what = driveLinked && spoolerLinked ? "C: and spooler folder"
                                 : driveLinked                ? "C: folder"
                                                              : "spooler folder";
        return "the sandbox's " + what + (links.size() > 1 ? "s " : " ") + named +
               (links.size() > 1 ? " are links" : " is a link") +
               " (the C: folder and the spooler's folders are folders of the sandbox's own, and "
               "nothing is written or removed through a link; put a folder in the link's place)";
    }
    SpoolLock lock;
    const int jobs = OpenOwnFolder(spooler, "jobs");
    std::vector<DWORD> ids;
    for (const std::string& name : NamesIn(jobs)) {
        const size_t dot = name.find('.');
        if (dot == 0 || dot == std::string::npos || dot > 10) continue;
        const std::string ext = name.substr(dot);
        if (ext != ".conf" && ext != ".lock") continue;
        Conf c{{"id", name.substr(0, dot)}};
        const DWORD id = ParseDword(c, "id", 0);
        if (id && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    for (DWORD id : ids) {
        const std::string lockName = std::to_string(id) + ".lock";
        bool held = false;
        const int fd = TakeFreeLockAt(jobs, lockName, &held);
        if (held) continue;
        // Only this account's prints are judged here: a lock another account
        // put beside a job says nothing of it, and another account's job
        // stays for that account's tools.
        struct stat st {};
        bool own = fd < 0 || (::fstat(fd, &st) == 0 && OwnedHere(st));
        for (const char* ext : {".conf", ".dm", ".prn"})
            if (own &&
                ::fstatat(jobs, (std::to_string(id) + ext).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                own = OwnedHere(st);
        const std::optional<Job> job = own ? LoadJob(id) : std::nullopt;
        // A lock nobody holds is a print's that ended without letting go of
        // its job: killed while it wrote it, or before it took its output. A
        // job still being written without a lock is one whose writer is gone
        // too (its platform held none): its stream was cut either way.
        if (own && (fd >= 0 || (job && (job->status & JOB_STATUS_SPOOLING) &&
                                ::fstatat(jobs, lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                                errno == ENOENT)))
            DropJobFilesAt(jobs, id);
        if (fd >= 0) ::close(fd);
    }
    if (jobs >= 0) ::close(jobs);
    // A printer set aside by a replacement whose process is gone comes back,
    // unless a whole printer of its name took its place since.
    const int replaced = OpenOwnFolder(spooler, "replaced");
    const int printers = OpenOwnFolder(spooler, "printers");
    // Only this account's replacements are brought back, and only a printer
    // whose folder and files it made: anything else there was put by
    // another account, and would be taken for a printer of the sandbox's.
    // Whether the replacement still runs is the lock on its folder, which
    // the kernel lets go when its process ends.
    for (const std::string& pid : NamesIn(replaced)) {
        if (pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int aside = OpenOwnFolder(replaced, pid.c_str());
        struct stat asideSt {};
        if (aside < 0 || ::fstat(aside, &asideSt) != 0 || !OwnedHere(asideSt) ||
            ::flock(aside, LOCK_EX | LOCK_NB) != 0) {
            if (aside >= 0) ::close(aside);
            continue;
        }
        bool keptAny = false;
        for (const std::string& key : NamesIn(aside)) {
            struct stat st {};
            if (printers < 0 || ::fstatat(aside, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(st.st_mode))
                continue;
            if (!MadeHere(aside, key)) {
                keptAny = true;
                continue;
            }
            const int there = OpenOwnFolder(printers, key.c_str());
            const bool whole = there >= 0 &&
                               ::fstatat(there, "printer.conf", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               InstallingNoteAt(there) != Note::kStopped;
            if (there >= 0) ::close(there);
            if (whole) continue;
            DropHalfMadePrinter(printers, key, true);
            ::renameat(aside, key.c_str(), printers, key.c_str());
        }
        if (!keptAny) RemoveEntryAt(replaced, pid);
        ::close(aside);
    }
    // A printer whose installation was stopped (its process killed before
    // the printer was whole) is no printer: it goes, with the keys its
    // installation made in its user's settings.
    for (const std::string& key : NamesIn(printers)) {
        struct stat st {};
        if (::fstatat(printers, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || !OwnedHere(st))
            continue;
        const int printer = OpenOwnFolder(printers, key.c_str());
        const bool stopped = InstallingNoteAt(printer) == Note::kStopped;
        if (printer >= 0) ::close(printer);
        if (stopped) DropHalfMadePrinter(printers, key, false);
    }
    for (int fd : {replaced, printers})
        if (fd >= 0) ::close(fd);
    // A print folder lies in the sandbox's C: folder, named as its record
    // is. Only a record the spooler wrote is followed: one of a print
    // folder's name, naming that folder in the C: folder by its full path.
    // The folder is then found from there and the record's name alone,
    // never from the path the record holds (through a link in any of its
    // parts it could lead out of the sandbox), and removed without following
    // a link. Anything else in the records' folder is no record of the
    // spooler's, and stays with what it names.
    const int drive = OpenOwnFolder(rootFd, "c");
    const int folders = OpenOwnFolder(spooler, "folders");
    struct stat driveSt {};
    const bool driveThere = drive >= 0 && ::fstat(drive, &driveSt) == 0;
    for (const std::string& name : NamesIn(folders)) {
        if (!IsPrintFolderName(name)) continue;
        bool held = false;
        const int fd = TakeFreeLockAt(folders, name, &held);
        if (fd < 0) continue;
        // Another account's record, or one naming another account's folder,
        // stays for that account's tools.
        struct stat recordSt {};
        struct stat st {};
        const bool folderThere = driveThere &&
                                 ::fstatat(drive, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode);
        if (driveThere && ::fstat(fd, &recordSt) == 0 && OwnedHere(recordSt) &&
            (!folderThere || OwnedHere(st)) && IsPrintFolderRecord(fd, name, driveSt)) {
            if (folderThere) RemoveFolderAt(drive, name);
            ::unlinkat(folders, name.c_str(), 0);
        }
        ::close(fd);
    }
    for (int fd : {folders, drive, spooler, rootFd})
        if (fd >= 0) ::close(fd);
    return {};
}

}  // namespace winplat::spooler
