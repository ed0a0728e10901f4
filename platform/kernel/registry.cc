// The registry: HKEY_LOCAL_MACHINE and, per user, HKEY_CURRENT_USER, each a
// hive file under <root>/registry. Every change rewrites the hive through a
// temporary file and a rename under a lock file, so that a crash leaves the
// old hive and other processes of the same sandbox see whole states; a hive
// is read again whenever its file changed.
//
// Hive file: a first line "winplat-registry 2", then "K <hex path>" for each
// key (path components joined by '\', UTF-8) and "V <hex name> <type> <hex
// data>" for each value of the key before it ("-" for an empty field), and a
// last line "E <count of the lines before it>", every line ended by a line
// feed. The end line is what tells a file cut at a line end, or missing a
// line, from a whole one. A file of the earlier form ("winplat-registry 1",
// no end line) is read as before, and its next change writes the current
// form; a build that knows only the earlier form refuses the current one.
//
// A hive file damaged outside the registry (cut short, overwritten, edited)
// is read as far as it can be, and said (winplat::test::DamagedHives): the
// next change would rewrite it without what could not be read, so the file is
// first kept aside whole, under a name no earlier copy holds; a change it
// cannot be kept for is refused.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
};
struct Key {
    std::u16string name;
    std::vector<std::unique_ptr<Key>> subkeys;
    std::vector<Value> values;  // in the order they were first set
};

struct Hive {
    std::string file;
    bool machine = false;
    Key root;
    bool loaded = false;
    struct timespec mtime {};
    ino_t ino = 0;
    off_t size = -1;
    // What of the file could not be read ("" when it reads whole), the file
    // as it was read while so (what is kept aside), the error when it could
    // not be read at all, and the copy kept of this very file.
    std::string damage;
    std::string damagedText;
    DWORD readError = 0;
    std::string keptAs;
};

std::recursive_mutex g_mu;
std::atomic<sandbox::UserKeyMadeObserver> g_userKeyMade{nullptr};
std::map<std::string, std::unique_ptr<Hive>>& Hives() {
    static auto* m = new std::map<std::string, std::unique_ptr<Hive>>;
    return *m;
}

// The hive's file name in the sandbox's registry folder.
std::string HiveName(bool machine) {
    if (machine) return "machine.hive";
    return "user-" + Hex(ToUtf8(Fold(CurrentUser()))) + ".hive";
}

std::string HiveFile(bool machine) {
    return sandbox::PrivateDir("registry") + "/" + HiveName(machine);
}

Key* Child(Key& k, std::u16string_view name) {
    for (auto& s : k.subkeys)
        if (EqualNoCase(s->name, name)) return s.get();
    return nullptr;
}

int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field: hex digits in pairs, or "-" for none.
bool Unhex(std::string_view s, std::string& out) {
    out.clear();
    if (s == "-") return true;
    if (s.empty() || s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = HexVal(s[i]), b = HexVal(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a << 4 | b);
    }
    return true;
}

std::string HexOrDash(std::string_view s) {
    return s.empty() ? "-" : Hex(s);
}

std::vector<std::u16string> SplitPath(std::u16string_view p) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (char16_t c : p) {
        if (c == u'\\') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

Key& Ensure(Key& root, const std::vector<std::u16string>& path) {
    Key* k = &root;
    for (const auto& c : path) {
        Key* next = Child(*k, c);
        if (!next) {
            k->subkeys.push_back(std::make_unique<Key>());
            next = k->subkeys.back().get();
            next->name = c;
        }
        k = next;
    }
    return *k;
}

// The current form's header, and the earlier form's, which has no end line
// (read as before; its next change writes the current form).
constexpr std::string_view kHeader = "winplat-registry 2";
constexpr std::string_view kEarlierHeader = "winplat-registry 1";

// A value's type: decimal digits within 32 bits.
bool ParseType(std::string_view s, DWORD& type) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    type = static_cast<DWORD>(v);
    return true;
}

// The fields of a line, as the registry writes them: one blank between two.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        const size_t blank = line.find(' ', from);
        out.push_back(line.substr(from, blank == std::string_view::npos ? blank : blank - from));
        if (blank == std::string_view::npos) return out;
        from = blank + 1;
    }
}

// Reads what can be read: a line that cannot be read costs its entry (a
// key's, its values too). Returns what could not be read, naming the first
// such line; "" when the file reads whole. A file of the current form is
// whole only up to its end line, whose count of the lines before it tells a
// file cut at a line end, or missing a line, from a whole one; a file of the
// earlier form has none, and one cut at a line end reads as whole.
std::string ParseHive(const std::string& text, Key& root) {
    root = Key{};
    if (text.empty()) return "the file is empty: not even its header line is there";
    std::string damage;
    auto note = [&damage](size_t number, const std::string& what) {
        if (damage.empty()) damage = "line " + std::to_string(number) + " " + what;
    };
    Key* cur = &root;
    size_t number = 0;
    bool counted = false;  // the current form: its end line is due
    size_t endLine = 0;    // the end line's number, once read
    for (size_t pos = 0; pos < text.size();) {
        ++number;
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) {  // the entry it began is cut off
            if (damage.empty()) damage = "the file ends inside line " + std::to_string(number);
            break;
        }
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (endLine) {
            note(number, "follows the file's end line " + std::to_string(endLine));
            break;
        }
        if (number == 1 && (line == kHeader || line == kEarlierHeader)) {
            counted = line == kHeader;
            continue;
        }
        if (std::any_of(line.begin(), line.end(), [](char c) { return c < ' ' || c > '~'; }))
            note(number, "holds bytes that are not the registry's text");
        else if (number == 1)
            note(number, "is not the registry's header");
        const std::vector<std::string_view> f = Fields(line);
        std::string a, b;
        std::u16string w;
        DWORD type = 0;
        if (counted && f[0] == "E" && f.size() == 2) {
            DWORD before = 0;
            if (!ParseType(f[1], before))
                note(number, "is not of the registry's format");
            else if (before != number - 1)
                note(number, "counts " + std::to_string(before) + " lines before it, but " +
                                 std::to_string(number - 1) +
                                 " are there (a line was lost or added)");
            endLine = number;
        } else if (f[0] == "K" && f.size() == 2 && Unhex(f[1], a) && FromUtf8(a, w)) {
            cur = &Ensure(root, SplitPath(w));
        } else if (f[0] == "V" && f.size() == 4 && Unhex(f[1], a) && FromUtf8(a, w) &&
                   ParseType(f[2], type) && Unhex(f[3], b)) {
            if (cur) cur->values.push_back(Value{w, type, b});
        } else {
            if (f[0] == "K") cur = nullptr;  // its values are not this key's
            note(number, "is not of the registry's format");
        }
    }
    if (counted && !endLine && damage.empty())
        damage = "the file ends after line " + std::to_string(number) +
                 ", before its end line: it was cut short";
    return damage;
}

void WriteKey(const Key& k, const std::u16string& path, std::string& out) {
    out += "K " + HexOrDash(ToUtf8(path)) + "\n";
    for (const auto& v : k.values)
        out += "V " + HexOrDash(ToUtf8(v.name)) + " " + std::to_string(v.type) + " " +
               HexOrDash(v.data) + "\n";
    for (const auto& s : k.subkeys)
        WriteKey(*s, path.empty() ? s->name : path + u"\\" + s->name, out);
}

// Brings the cached hive up to date with its file.
Hive& Current(bool machine) {
    std::string file = HiveFile(machine);
    auto& slot = Hives()[file];
    if (!slot) {
        slot = std::make_unique<Hive>();
        slot->file = file;
        slot->machine = machine;
    }
    Hive& h = *slot;
    struct stat st;
    const bool there = stat(file.c_str(), &st) == 0;
    if (!there && errno != ENOENT) {
        // A folder that cannot be searched hides whether there is a hive and
        // what it holds: not one without settings, and never written over.
        const int err = errno;
        const std::string dir = file.substr(0, file.rfind('/'));
        h.root = Key{};
        h.loaded = false;
        h.size = -1;
        h.readError = sandbox::ErrnoToWin(err);
        h.damage = (::access(dir.c_str(), X_OK) != 0 ? "its folder " + dir + " cannot be searched: "
                                                     : std::string("the file cannot be read: ")) +
                   strerror(err);
        h.damagedText.clear();
        h.keptAs.clear();
        return h;
    }
    if (!there) {
        if (h.loaded && h.size != -1) h.root = Key{};
        h.loaded = true;
        h.size = -1;
        h.damage.clear();
        h.damagedText.clear();
        h.readError = 0;
        h.keptAs.clear();
        return h;
    }
    const bool same = h.ino == st.st_ino && h.size == st.st_size &&
                      h.mtime.tv_sec == st.st_mtim.tv_sec && h.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (h.loaded && same) return h;
    if (!same) h.keptAs.clear();  // a copy kept of an earlier file is not this one's
    std::string text;
    h.readError = 0;
    if (sandbox::ReadWholeFile(file, text)) {
        h.damage = ParseHive(text, h.root);
    } else {
        const int err = errno;
        h.root = Key{};
        h.readError = sandbox::ErrnoToWin(err);
        h.damage = std::string("the file cannot be read: ") + strerror(err);
    }
    h.damagedText = h.damage.empty() ? std::string() : std::move(text);
    h.loaded = true;
    h.ino = st.st_ino;
    h.size = st.st_size;
    h.mtime = st.st_mtim;
    return h;
}

// Holds the hive's lock file for a change, across processes.
class HiveLock {
  public:
    explicit HiveLock(bool machine) {
        fd_ = open((HiveFile(machine) + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~HiveLock() {
        if (fd_ >= 0) close(fd_);
    }

  private:
    int fd_;
};

// Keeps the damaged file as it was read beside it, under the first name of
// <hive>.damaged, <hive>.damaged-2, ... that nothing holds: an earlier copy
// is never replaced. Owner-only, as the hive: it may hold stored passwords.
DWORD KeepAside(Hive& h) {
    for (unsigned n = 1; n <= 9999; ++n) {
        const std::string name = h.file + ".damaged" + (n > 1 ? "-" + std::to_string(n) : "");
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return sandbox::ErrnoToWin(errno);
        DWORD err = 0;
        for (size_t done = 0; done < h.damagedText.size() && !err;) {
            const ssize_t w = write(fd, h.damagedText.data() + done, h.damagedText.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                err = sandbox::ErrnoToWin(errno);
            else
                done += static_cast<size_t>(w);
        }
        if (!err && fsync(fd) != 0) err = sandbox::ErrnoToWin(errno);
        close(fd);
        if (err) {
            unlink(name.c_str());
            return err;
        }
        h.keptAs = name;
        return 0;
    }
    return ERROR_FILE_EXISTS;
}

LONG Commit(Hive& h) {
    // A damaged hive is rewritten only once it is kept whole.
    if (!h.damage.empty() && h.keptAs.empty()) {
        const DWORD e = h.readError ? h.readError : KeepAside(h);
        if (e) {
            h.loaded = false;  // read back the old state
            return static_cast<LONG>(e);
        }
    }
    std::string out = std::string(kHeader) + "\n";
    WriteKey(h.root, u"", out);
    out += "E " + std::to_string(std::count(out.begin(), out.end(), '\n')) + "\n";
    // A user's settings are that user's alone, whatever mode a copy or a
    // chmod gave the file before: it holds the sealed IDs and the job type a
    // secure job is printed by.
    DWORD e = sandbox::WriteFileAtomic(h.file, out, u"", true, !h.machine);
    h.loaded = false;  // read back (the new or, after a failure, the old state)
    return static_cast<LONG>(e);
}

// An open key: which hive and the path below its root.
struct KeyHandle {
    bool machine;
    std::u16string user;  // the HKCU owner when opened
    std::vector<std::u16string> path;
};
std::unordered_set<KeyHandle*>& Handles() {
    static auto* s = new std::unordered_set<KeyHandle*>;
    return *s;
}

bool Predefined(HKEY k, bool& machine) {
    if (k == HKEY_LOCAL_MACHINE) return machine = true, true;
    if (k == HKEY_CURRENT_USER) return machine = false, true;
    return false;
}

// The base of a call: a predefined key or an open handle. 0 or an error.
LONG Base(HKEY key, bool& machine, std::vector<std::u16string>& path) {
    path.clear();
    if (Predefined(key, machine)) return 0;
    auto* h = reinterpret_cast<KeyHandle*>(key);
    if (!Handles().count(h)) return ERROR_INVALID_HANDLE;
    machine = h->machine;
    if (!machine && !EqualNoCase(h->user, CurrentUser())) return ERROR_INVALID_HANDLE;
    path = h->path;
    return 0;
}

Key* Walk(Key& root, const std::vector<std::u16string>& path) {
    Key* k = &root;
    for (const auto& c : path) {
        k = Child(*k, c);
        if (!k) return nullptr;
    }
    return k;
}

LONG SubPath(LPCWSTR subKey, std::vector<std::u16string>& path) {
    if (!subKey) return 0;
    std::u16string s = WStr(subKey);
    if (!s.empty() && s[0] == u'\\') return 161;  // ERROR_BAD_PATHNAME
    for (auto& c : SplitPath(s)) {
        if (c.size() > 255) return ERROR_INVALID_PARAMETER;
        path.push_back(c);
    }
    return 0;
}

// A 32-bit process on a 64-bit system (the setting wow64) sees
// HKLM\SOFTWARE through its 32-bit view, SOFTWARE\Wow6432Node, unless it asks
// for the 64-bit view. Only a path that names SOFTWARE itself is redirected: a
// handle already below it carries the view it was opened with.
void ApplyView(bool machine, size_t baseDepth, REGSAM access, std::vector<std::u16string>& path) {
    if (!machine || baseDepth > 0 || (access & KEY_WOW64_64KEY) || !CurrentSettings().wow64) return;
    if (path.empty() || !EqualNoCase(path[0], u"SOFTWARE")) return;
    if (path.size() > 1 && EqualNoCase(path[1], u"Wow6432Node")) return;
    path.insert(path.begin() + 1, u"Wow6432Node");
}

// The key of a call, or null with the error (ERROR_KEY_DELETED for a handle
// whose key is gone).
Key* Open(HKEY key, bool& machine, std::vector<std::u16string>& path, LONG& err, Hive*& hive) {
    err = Base(key, machine, path);
    if (err) return nullptr;
    hive = &Current(machine);
    Key* k = Walk(hive->root, path);
    if (!k) err = Predefined(key, machine) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return k;
}

HKEY NewHandle(bool machine, std::vector<std::u16string> path) {
    auto* h = new KeyHandle{machine, machine ? std::u16string() : CurrentUser(), std::move(path)};
    Handles().insert(h);
    return reinterpret_cast<HKEY>(h);
}

Value* FindValue(Key& k, std::u16string_view name) {
    for (auto& v : k.values)
        if (EqualNoCase(v.name, name)) return &v;
    return nullptr;
}

bool IsStringType(DWORD t) {
    return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ;
}

// Copies a value out with Windows' size probe: no buffer gives the size;
// a short buffer gives ERROR_MORE_DATA and the size, nothing written.
LONG CopyValue(const std::string& data, DWORD type, LPDWORD typeOut, LPBYTE out, LPDWORD size) {
    if (out && !size) return ERROR_INVALID_PARAMETER;
    if (typeOut) *typeOut = type;
    if (!size) return 0;
    if (data.size() > 0xFFFFFFFFu) return ERROR_MORE_DATA;
    DWORD need = static_cast<DWORD>(data.size());
    if (out && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (out) memcpy(out, data.data(), data.size());
    *size = need;
    return 0;
}

std::string WideBytesToAnsi(const std::string& wideBytes) {
    std::u16string w(wideBytes.size() / 2, u'\0');
    memcpy(w.data(), wideBytes.data(), w.size() * 2);
    return w.empty() ? std::string() : WideToAnsi(w);
}

std::string AnsiBytesToWide(const BYTE* data, DWORD size) {
    if (!size) return {};
    const char* s = reinterpret_cast<const char*>(data);
    int n = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return {};
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(size), w.data(), n);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

}  // namespace

namespace sandbox {
void SetUserKeyMadeObserver(UserKeyMadeObserver observer) {
    g_userKeyMade.store(observer);
}

DWORD ReadUserValue(const std::vector<std::u16string>& key, std::u16string_view name,
                    std::string* data) {
    // A sandbox without settings yet gets no folder of them made for a read.
    struct stat st;
    if (stat(host::UserHiveFile().c_str(), &st) != 0 && errno == ENOENT)
        return ERROR_FILE_NOT_FOUND;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Hive& h = Current(false);
    Key* k = Walk(h.root, key);
    Value* v = k ? FindValue(*k, name) : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    *data = v->data;
    return 0;
}

DWORD WriteUserValue(const std::vector<std::u16string>& key, std::u16string_view name,
                     const std::string* data) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    HiveLock hl(false);
    Hive& h = Current(false);
    if (!data) {
        Key* k = Walk(h.root, key);
        if (!k) return 0;
        const auto it = std::find_if(k->values.begin(), k->values.end(),
                                     [&](const Value& v) { return EqualNoCase(v.name, name); });
        if (it == k->values.end()) return 0;
        k->values.erase(it);
        return static_cast<DWORD>(Commit(h));
    }
    Key& k = Ensure(h.root, key);
    if (Value* v = FindValue(k, name)) {
        v->type = REG_BINARY;
        v->data = *data;
    } else {
        k.values.push_back(Value{std::u16string(name), REG_BINARY, *data});
    }
    return static_cast<DWORD>(Commit(h));
}

std::string WhyFileNotOwn(const std::string& what, const std::string& file,
                          const std::string& held) {
    // As it is read: through a link to wherever it leads.
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (st.st_uid != geteuid()) {
        const struct passwd* owner = getpwuid(st.st_uid);
        return what + " " + file + " belongs to another account (" +
               (owner ? std::string(owner->pw_name) + ", " : std::string()) + "uid " +
               std::to_string(st.st_uid) +
               "), which may have written what it holds: restore this account's own file, or "
               "move it aside to start without " +
               held;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return what + " " + file + " may be written by others than its owner (mode " + mode +
               "), and another account may have changed what it holds: once it holds what this "
               "account stored, make it owner-only (chmod 600 " +
               file + "), or move it aside to start without " + held;
    }
    return {};
}
}  // namespace sandbox

void ResetRegistryCache() {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Hives().clear();
}

namespace host {

std::string UserHiveFile() {
    return sandbox::Root() + "/registry/" + HiveName(false);  // no folder made for it
}

std::string WhyUserHiveNotOwn() {
    return sandbox::WhyFileNotOwn("the user's settings file", UserHiveFile(),
                                  "the settings it holds");
}

std::vector<DamagedHive> DamagedHives() {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    std::vector<DamagedHive> out;
    for (bool machine : {false, true}) {
        const Hive& h = Current(machine);
        if (!h.damage.empty()) out.push_back(DamagedHive{machine, h.file, h.damage});
    }
    return out;
}

}  // namespace host

}  // namespace winplat

using namespace winplat;

WINPLAT_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                 DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES sa,
                                 PHKEY result, LPDWORD disposition) {
    (void)reserved;
    (void)keyClass;
    (void)options;
    (void)sa;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    if (LONG e = Base(key, machine, path)) return e;
    size_t baseDepth = path.size();
    if (LONG e = SubPath(subKey, path)) return e;
    ApplyView(machine, baseDepth, access, path);
    HiveLock hl(machine);
    Hive& h = Current(machine);
    if (!Predefined(key, machine)) {
        std::vector<std::u16string> basePath;
        Base(key, machine, basePath);
        if (!Walk(h.root, basePath)) return ERROR_KEY_DELETED;
    }
    size_t had = 0;  // how many of the path's keys are there
    for (Key* k = &h.root; had < path.size() && (k = Child(*k, path[had])) != nullptr;) ++had;
    const bool existed = had == path.size();
    if (!existed) {
        Ensure(h.root, path);
        if (LONG e = Commit(h)) return e;
        if (!machine)
            if (const sandbox::UserKeyMadeObserver observer = g_userKeyMade.load()) {
                std::vector<std::u16string> made;
                std::u16string key;
                for (size_t i = 0; i < path.size(); ++i) {
                    key += (i ? u"\\" : u"") + path[i];
                    if (i >= had) made.push_back(key);
                }
                observer(made);
            }
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(machine, path);
    return 0;
}

WINPLAT_API LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                 DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES sa,
                                 PHKEY result, LPDWORD disposition) {
    (void)keyClass;
    std::u16string w = AnsiToWide(subKey);
    return RegCreateKeyExW(key, subKey ? w.c_str() : nullptr, reserved, nullptr, options, access,
                           sa, result, disposition);
}

WINPLAT_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                               PHKEY result) {
    (void)options;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    if (LONG e = Base(key, machine, path)) return e;
    size_t baseDepth = path.size();
    if (LONG e = SubPath(subKey, path)) return e;
    ApplyView(machine, baseDepth, access, path);
    Hive& h = Current(machine);
    if (!Walk(h.root, path)) {
        std::vector<std::u16string> basePath(path.begin(),
                                             path.begin() + static_cast<long>(baseDepth));
        return (!Predefined(key, machine) && !Walk(h.root, basePath)) ? ERROR_KEY_DELETED
                                                                      : ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(machine, path);
    return 0;
}

WINPLAT_API LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                               PHKEY result) {
    std::u16string w = AnsiToWide(subKey);
    return RegOpenKeyExW(key, subKey ? w.c_str() : nullptr, options, access, result);
}

WINPLAT_API LONG RegCloseKey(HKEY key) {
    bool machine;
    if (Predefined(key, machine)) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    if (!Handles().erase(h)) return ERROR_INVALID_HANDLE;
    delete h;
    return 0;
}

// The A form hands text values back in the ANSI code page.
static LONG QueryValue(HKEY key, const std::u16string& valueName, bool ansi, LPDWORD reserved,
                       LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    LONG err;
    Hive* hive;
    Key* k = Open(key, machine, path, err, hive);
    if (!k) return err;
    Value* v = FindValue(*k, valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (ansi && IsStringType(v->type))
        return CopyValue(WideBytesToAnsi(v->data), v->type, type, data, dataSize);
    return CopyValue(v->data, v->type, type, data, dataSize);
}

WINPLAT_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, WStr(valueName), false, reserved, type, data, dataSize);
}

WINPLAT_API LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, AnsiToWide(valueName), true, reserved, type, data, dataSize);
}

WINPLAT_API LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD dataSize) {
    if (reserved || (!data && dataSize)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    if (LONG e = Base(key, machine, path)) return e;
    HiveLock hl(machine);
    LONG err;
    Hive* hive;
    Key* k = Open(key, machine, path, err, hive);
    if (!k) return err;
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    std::u16string name = WStr(valueName);
    if (Value* v = FindValue(*k, name)) {
        v->type = type;
        v->data = bytes;
    } else {
        k->values.push_back(Value{name, type, bytes});
    }
    return Commit(*hive);
}

// Text values are stored in UTF-16, as the wide call would store them.
WINPLAT_API LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD dataSize) {
    if (reserved || (!data && dataSize)) return ERROR_INVALID_PARAMETER;
    std::u16string name = AnsiToWide(valueName);
    if (IsStringType(type)) {
        std::string wide = AnsiBytesToWide(data, dataSize);
        return RegSetValueExW(key, valueName ? name.c_str() : nullptr, 0, type,
                              reinterpret_cast<const BYTE*>(wide.data()),
                              static_cast<DWORD>(wide.size()));
    }
    return RegSetValueExW(key, valueName ? name.c_str() : nullptr, 0, type, data, dataSize);
}

WINPLAT_API LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    if (LONG e = Base(key, machine, path)) return e;
    HiveLock hl(machine);
    LONG err;
    Hive* hive;
    Key* k = Open(key, machine, path, err, hive);
    if (!k) return err;
    std::u16string name = WStr(valueName);
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&](const Value& v) { return EqualNoCase(v.name, name); });
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    return Commit(*hive);
}

WINPLAT_API LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::u16string w = AnsiToWide(valueName);
    return RegDeleteValueW(key, valueName ? w.c_str() : nullptr);
}

// Only a key without subkeys can be deleted (ERROR_ACCESS_DENIED otherwise).
WINPLAT_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    if (LONG e = Base(key, machine, path)) return e;
    if (!subKey) return ERROR_INVALID_PARAMETER;
    if (LONG e = SubPath(subKey, path)) return e;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    HiveLock hl(machine);
    Hive& h = Current(machine);
    std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
    Key* parent = Walk(h.root, parentPath);
    Key* victim = parent ? Child(*parent, path.back()) : nullptr;
    if (!victim) return ERROR_FILE_NOT_FOUND;
    if (!victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(
        std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                     [&](const std::unique_ptr<Key>& k) { return k.get() == victim; }));
    return Commit(h);
}

// Subkeys in name order (without regard to case).
WINPLAT_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPWSTR keyClass, LPDWORD classChars,
                               LPFILETIME lastWriteTime) {
    if (reserved || !name || !nameChars) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    LONG err;
    Hive* hive;
    Key* k = Open(key, machine, path, err, hive);
    if (!k) return err;
    std::vector<const std::u16string*> names;
    for (auto& s : k->subkeys) names.push_back(&s->name);
    std::sort(names.begin(), names.end(),
              [](auto* a, auto* b) { return CompareNoCase(*a, *b) < 0; });
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::u16string& n = *names[index];
    if (*nameChars <= n.size()) return ERROR_MORE_DATA;
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    *nameChars = static_cast<DWORD>(n.size());
    if (keyClass && classChars && *classChars) keyClass[0] = 0;
    if (classChars) *classChars = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return 0;
}

// Values in the order they were first set.
WINPLAT_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (reserved || !name || !nameChars) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool machine;
    std::vector<std::u16string> path;
    LONG err;
    Hive* hive;
    Key* k = Open(key, machine, path, err, hive);
    if (!k) return err;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (*nameChars <= v.name.size()) return ERROR_MORE_DATA;
    LONG r = CopyValue(v.data, v.type, type, data, dataSize);
    if (r == ERROR_INVALID_PARAMETER) return r;
    std::copy(v.name.begin(), v.name.end(), name);
    name[v.name.size()] = 0;
    *nameChars = static_cast<DWORD>(v.name.size());
    return r;
}
