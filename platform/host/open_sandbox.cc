// Opening a user's sandbox for a tool (winplat/open_sandbox.h).
#include "winplat/open_sandbox.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "winplat/dpapi.h"
#include "winplat/host.h"
#include "winplat/host_spooler.h"
#include "winplat/windows.h"

namespace opensandbox {
namespace {

// What keeps this process from reading the sandbox `root` itself or its
// configuration file: "PATH: <the system's words>", "" when it may read them
// or the sandbox is not there yet. (The spooler's folders and each
// printer's are winplat::spooler::WhyPrintersUnreadable's; the settings'
// folder is said as the settings are.)
std::string WhyUnreadable(const std::string& root) {
    std::error_code ec;
    if (!std::filesystem::exists(root, ec) && !ec) return {};
    if (::access(root.c_str(), R_OK | X_OK) != 0) return root + ": " + std::strerror(errno);
    const std::string conf = root + "/winplat.conf";
    if (::access(conf.c_str(), R_OK) != 0 && errno != ENOENT)
        return conf + ": " + std::strerror(errno);
    return {};
}

// The values the driver keeps protected for the user (the job information's
// IDs, password and department code), wherever a printer's key holds them.
bool IsProtectedValue(std::u16string name, bool* password) {
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    *password = name == u"SECUREPASSWORD";
    return *password || name == u"MAILBOXID" || name == u"SECUREBOXID" || name == u"DEPTCODE";
}

// Whether a stored protected value reads as the driver reads it: sealed for
// the user, or one of the earlier forms (clear text, a short scrambled
// password). Without a key (`keyThere` false) nothing sealed reads, and
// none is made.
bool ProtectedValueReads(std::vector<BYTE>& data, DWORD type, bool password, bool keyThere) {
    if (data.empty() || (type == REG_SZ && !password)) return true;
    DATA_BLOB in{static_cast<DWORD>(data.size()), data.data()};
    DATA_BLOB plain{};
    if (keyThere && CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
        std::fill(plain.pbData, plain.pbData + plain.cbData, BYTE{0});
        LocalFree(plain.pbData);
        return true;
    }
    return password && data.size() <= 32;
}

// The first protected value under `key` (HKEY_CURRENT_USER\`path`) that does
// not read, as "KEY\VALUE"; "" when every one reads.
std::string FirstUnreadableValue(HKEY key, const std::u16string& path, bool keyThere,
                                 int depth = 0) {
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256, type = 0, size = 0;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        bool password = false;
        if (!IsProtectedValue(std::u16string(name, chars), &password)) continue;
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            continue;
        data.resize(size);
        const bool reads = ProtectedValueReads(data, type, password, keyThere);
        std::fill(data.begin(), data.end(), BYTE{0});
        if (!reads)
            return std::filesystem::path(path + u"\\" + std::u16string(name, chars)).string();
    }
    if (depth >= 16) return {};
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        const std::string found = FirstUnreadableValue(
            sub, path + u"\\" + std::u16string(name, chars), keyThere, depth + 1);
        RegCloseKey(sub);
        if (!found.empty()) return found;
    }
    return {};
}

// "the user's settings file FILE belongs to another account (NAME, uid N),
// which may have written what it holds", as the registry words it.
std::string OtherAccountsFile(const std::string& file, const struct stat& st) {
    const struct passwd* owner = ::getpwuid(st.st_uid);
    return "the user's settings file " + file + " belongs to another account (" +
           (owner ? std::string(owner->pw_name) + ", " : std::string()) + "uid " +
           std::to_string(st.st_uid) + "), which may have written what it holds";
}

// Whether this account may move `file` (its status `st`) aside: it may
// write its folder, and the folder is not sticky, or this account owns the
// folder or the file (or is the superuser).
bool MayMove(const std::string& file, const struct stat& st) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    struct stat dir {};
    if (::access(folder.c_str(), W_OK | X_OK) != 0 || ::stat(folder.c_str(), &dir) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(dir.st_mode & S_ISVTX) || me == 0 || dir.st_uid == me || st.st_uid == me;
}

}  // namespace

Opened Open(const std::string& root, Use use, const std::string& stopped,
            const std::vector<std::string>& settings, const std::string& ownUser) {
    Opened o;
    if (DWORD err = winplat::host::CheckSandboxRoot(root)) {
        o.refusal = Refusal::kNoSandbox;
        o.why = winplat::host::WhyNotASandboxRoot(root, err);
        return o;
    }
    if (std::string why = WhyUnreadable(root); !why.empty()) {
        o.refusal = Refusal::kUnreadable;
        o.why = "cannot read the sandbox " + root + ": " + why;
        return o;
    }
    if (DWORD err = winplat::host::SetSandboxRoot(root)) {
        o.refusal = Refusal::kNoSandbox;
        o.why = winplat::host::WhyNotASandboxRoot(root, err);
        return o;
    }
    // A sandbox whose printers its user may not read is not one without
    // printers.
    if (std::string why = winplat::spooler::WhyPrintersUnreadable(); !why.empty()) {
        o.refusal = Refusal::kUnreadable;
        o.why = "cannot read the sandbox " + root + ": " + why;
        return o;
    }
    winplat::host::ResetEnvironment();  // the sandbox's own configuration
    for (const std::string& line : settings)
        if (!winplat::host::ApplySettings(line)) {
            o.refusal = Refusal::kSetting;
            o.why = "refused setting: " + line;
            return o;
        }
    // What a print killed there left (a job with a cut stream, a print's
    // folder with its script's copy) goes before this tool starts; a
    // sandbox whose spooler folders are links is refused.
    if (std::string why = winplat::spooler::RemoveStoppedPrints(); !why.empty()) {
        o.refusal = Refusal::kDamaged;
        o.why = why + ": " + stopped;
        return o;
    }
    // (A sandbox without settings yet gets no folder of them made here.)
    std::error_code ec;
    if (!std::filesystem::exists(root + "/registry", ec) && !ec) return o;
    // A settings file another account owns, or may write, may hold what
    // that account put there (a secure job type made an ordinary one): no
    // tool prints, shows, stores or reports by it, and none rewrites it.
    if (std::string notOwn = winplat::host::WhyUserHiveNotOwn(); !notOwn.empty()) {
        o.refusal = Refusal::kDamaged;
        const std::string file = winplat::host::UserHiveFile();
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
            // Another account sharing the sandbox keeps settings of its own:
            // that is the mend this account can always apply. Restoring or
            // moving the file aside is said after it, and only where this
            // account may move it (not in a sticky folder of another's).
            o.why = OtherAccountsFile(file, st) + ": this account keeps settings of its own (" +
                    (ownUser.empty() ? "a user of its own is WINPLAT_SETTINGS='user=NAME' in "
                                       "the tool's environment"
                                     : ownUser) +
                    ")";
            if (!stopped.empty()) o.why += "; " + stopped;
            if (MayMove(file, st))
                o.why +=
                    "; or restore this account's own file, or move it aside to start "
                    "without the settings it holds";
            return o;
        }
        o.why = std::move(notOwn);
        if (!stopped.empty()) o.why += "; " + stopped;
        return o;
    }
    // Settings that cannot be read whole: refused by a tool that would use
    // or store them, only said by one that reads.
    const auto damagedSettings = [&](const std::string& what) {
        if (use != Use::kReports) {
            o.refusal = Refusal::kDamaged;
            o.why = what + ": " + stopped +
                    "; restore the file, or move it aside to start without the settings it held";
        } else {
            o.warning = "warning: " + what +
                        "; it was left as it is: restore the file, or move it aside to start "
                        "without the settings it held";
        }
        return o;
    };
    const std::vector<winplat::host::DamagedHive> damaged = winplat::host::DamagedHives();
    if (!damaged.empty()) return damagedSettings(winplat::host::WhyHiveDamaged(damaged.front()));
    // The user's IDs, password and department code are sealed with a key
    // only the account that made it may open: another account would read
    // them as empty, print without them and store them so. (A tool that
    // does not use them has nothing of them to judge then: it keeps them as
    // they are.)
    const std::string key = winplat::host::DataProtectionKeyFile();
    bool keyThere = false;
    if (::access(key.c_str(), F_OK) == 0 || errno != ENOENT) {
        const int fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && use != Use::kUses) return o;
        if (fd < 0) {
            o.refusal = Refusal::kOtherAccount;
            o.why = "the user's key " + key + " cannot be opened by this account (" +
                    std::strerror(errno) +
                    "): the settings of the sandbox's user (its IDs, password and department "
                    "code) belong to the account that made it" +
                    (ownUser.empty() ? "" : "; " + ownUser) + "; " + stopped;
            return o;
        }
        ::close(fd);
        keyThere = true;
    }
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, KEY_READ, &software) != ERROR_SUCCESS)
        return o;
    const std::string unreadable =
        FirstUnreadableValue(software, u"HKEY_CURRENT_USER\\SOFTWARE", keyThere);
    RegCloseKey(software);
    if (unreadable.empty()) return o;
    // A key loosened (a chmod -R, a restore) is what to mend, not the
    // settings file: it is whole, and moving it aside would lose it all.
    if (const std::string loose = winplat::host::WhyDataProtectionKeyLoose(); !loose.empty()) {
        const std::string what = "the stored value " + unreadable + " cannot be read: " + loose;
        const std::string kept = " (the settings file " + winplat::host::UserHiveFile() +
                                 " is kept as it is, and reads again once the key is owner-only)";
        if (use != Use::kReports) {
            o.refusal = Refusal::kDamaged;
            o.why = what + "; " + stopped + kept;
        } else {
            o.warning = "warning: " + what + kept;
        }
        return o;
    }
    return damagedSettings("the stored value " + unreadable +
                           " cannot be read (it does not decrypt) in the user's settings file " +
                           winplat::host::UserHiveFile());
}

std::string WhyCannotStoreUserSettings(const std::string& printer) {
    const std::string root = winplat::host::SandboxRoot();
    std::error_code ec;
    const std::string registry = root + "/registry";
    const std::string folder = std::filesystem::exists(registry, ec) ? registry : root;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + std::strerror(errno);
    return winplat::spooler::WhyUserDevmodeUnwritable(printer);
}

SettingsFileKept::SettingsFileKept() : file_(winplat::host::UserHiveFile()) {
    std::ifstream in(file_, std::ios::binary);
    there_ = in.is_open();
    if (there_) bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    there_ = there_ && !in.bad();
}

SettingsFileKept::~SettingsFileKept() {
    std::fill(bytes_.begin(), bytes_.end(), '\0');
}

bool SettingsFileKept::PutBack() const {
    std::error_code ec;
    if (!there_) return std::filesystem::remove(file_, ec) || !std::filesystem::exists(file_, ec);
    const std::string temp = file_ + ".putback";
    const int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes_.size();) {
        const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (ok && ::rename(temp.c_str(), file_.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace opensandbox
