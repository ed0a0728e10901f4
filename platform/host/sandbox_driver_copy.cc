// The sandbox's copy of a driver folder (winplat/sandbox_driver_copy.h).
#include "winplat/sandbox_driver_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "winplat/host.h"
#include "winplat/host_spooler.h"
#include "winplat/windows.h"

namespace drvfolder {
namespace sandbox_copy {

// What --copy-driver registers on: SANDBOX/driver, a copy of one driver
// folder, whole or absent. A copy is made in a folder beside it and renamed
// into place with a note of the folder it is of; a signal or a full disk
// meanwhile leaves no SANDBOX/driver for the next registration to take.
constexpr char kCopyNote[] = ".copied-from";

std::string ReadNote(const std::filesystem::path& copy) {
    std::ifstream f(copy / kCopyNote, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool WriteNote(const std::filesystem::path& copy, const std::string& from) {
    const std::filesystem::path tmp = copy / (std::string(kCopyNote) + ".tmp");
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!(f << from << '\n') || !f.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, copy / kCopyNote, ec);
    return !ec;
}

// Beside the note, the folder's files as the copy was made of them
// (".copied-files", a line "SIZE HASH NAME" each, the hash of the bytes
// copied): a folder changed since (a rebuild) is told by it from a copy
// its printers' initialisation rewrote since.
constexpr char kCopyList[] = ".copied-files";

// Each file by name: its size and the FNV-1a hash of its bytes.
using FileList = std::map<std::string, std::pair<std::uintmax_t, std::uint64_t>>;

// The FNV-1a hash of a file's bytes; false when it cannot be read.
bool HashFile(const std::filesystem::path& file, std::uint64_t* hash) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return false;
    std::uint64_t h = 0xCBF29CE484222325ull;
    char buffer[65536];
    while (f.read(buffer, sizeof buffer) || f.gcount() > 0) {
        for (std::streamsize i = 0; i < f.gcount(); ++i)
            h = (h ^ static_cast<unsigned char>(buffer[i])) * 0x100000001B3ull;
        if (f.eof()) break;
    }
    if (f.bad()) return false;
    *hash = h;
    return true;
}

// The regular files of `folder` (but for a copy's own notes, and a name no
// line can hold); false when one cannot be read.
bool ListFiles(const std::filesystem::path& folder, FileList* list) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::error_code one;
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(one) || name.rfind(kCopyNote, 0) == 0 ||
            name.rfind(kCopyList, 0) == 0 || name.find('\n') != std::string::npos)
            continue;
        std::uint64_t hash = 0;
        const std::uintmax_t size = e.file_size(one);
        if (one || !HashFile(e.path(), &hash)) return false;
        (*list)[name] = {size, hash};
    }
    return !ec;
}

bool WriteList(const std::filesystem::path& copy, const FileList& list) {
    const std::filesystem::path tmp = copy / (std::string(kCopyList) + ".tmp");
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& [name, file] : list) {
            char numbers[64];
            std::snprintf(numbers, sizeof numbers, "%ju %016llx ", file.first,
                          static_cast<unsigned long long>(file.second));
            f << numbers << name << '\n';
        }
        if (!f.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, copy / kCopyList, ec);
    return !ec;
}

// The list a copy was made with; false when it has none whole (a copy an
// earlier tool made).
bool ReadList(const std::filesystem::path& copy, FileList* list) {
    std::ifstream f(copy / kCopyList, std::ios::binary);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos || a == 0 || b - a != 17 || b + 1 >= line.size() ||
            line.find_first_not_of("0123456789") != a ||
            line.find_first_not_of("0123456789abcdef", a + 1) != b)
            return false;
        (*list)[line.substr(b + 1)] = {std::stoull(line.substr(0, a)),
                                       std::stoull(line.substr(a + 1, 16), nullptr, 16)};
    }
    return f.eof();
}

// What of the folder `from` changed since `copy` was made of it: "R4KTGC36.so
// changed", "NEW.SPC was added", "OLD.SPC was removed"; "" when nothing did,
// or `from` cannot be read (what copies it says so). A copy made without the
// list is judged by the modules alone: its other files its printers'
// initialisation may have rewritten.
std::string WhatChanged(const std::filesystem::path& from, const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    FileList now, then;
    if (!ListFiles(from, &now)) return {};
    if (ReadList(copy, &then)) {
        for (const auto& [name, file] : now) {
            const auto it = then.find(name);
            if (it == then.end()) return name + " was added";
            if (it->second != file) return name + " changed";
        }
        for (const auto& [name, file] : then)
            if (!now.count(name)) return name + " was removed";
        return {};
    }
    for (const auto& [name, file] : now) {
        if (!IsExecutableImage(from / name)) continue;
        std::error_code ec;
        std::uint64_t hash = 0;
        if (!fs::is_regular_file(copy / name, ec)) return name + " was added";
        if (fs::file_size(copy / name, ec) != file.first || !HashFile(copy / name, &hash) ||
            hash != file.second)
            return name + " changed";
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) {
        std::error_code one;
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(one) && !now.count(name) && IsExecutableImage(e.path()))
            return name + " was removed";
    }
    return {};
}

// The sandbox's printers whose driver is in `copy` (by their graphics
// driver's file); a printer whose driver cannot be looked up counts too.
std::vector<std::string> PrintersOn(const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path own = fs::canonical(copy, ec);
    std::vector<std::string> on;
    for (const std::string& name : winplat::spooler::PrinterNames()) {
        std::u16string wide = fs::path(name).u16string();
        HANDLE h = nullptr;
        std::string module;
        if (OpenPrinterW(wide.data(), &h, nullptr)) {
            DWORD needed = 0;
            GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
            std::vector<std::uint64_t> buffer(needed / 8 + 1);
            auto* info = reinterpret_cast<DRIVER_INFO_2W*>(buffer.data());
            if (needed > 0 &&
                GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed,
                                  &needed) &&
                info->pDriverPath)
                module = winplat::host::HostPathOf(
                    std::u16string(reinterpret_cast<const char16_t*>(info->pDriverPath)));
            ClosePrinter(h);
        }
        const fs::path folder = fs::path(module).parent_path().lexically_normal();
        std::error_code one;
        if (module.empty() || folder == own || fs::equivalent(folder, own, one)) on.push_back(name);
    }
    return on;
}

// The first regular file of `from` that `copy` lacks or holds with another
// size ("" when none): a copy is whole when it has them all. A data file or
// profile a printer's initialisation rewrote counts by its name alone.
std::string MissingFrom(const std::filesystem::path& from, const std::filesystem::path& copy,
                        bool sizesToo) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const fs::path mine = copy / e.path().filename();
        if (!fs::is_regular_file(mine, one)) return e.path().filename().string();
        if (sizesToo && fs::file_size(mine, one) != e.file_size(one))
            return e.path().filename().string();
    }
    return ec ? from.string() : std::string();
}

// For a copy made by an older tool, without a note: the first of its
// files that shows it is not (part of) a copy of `from` ("" when none): a
// file `from` lacks, or a module that is not the same file (linked) or the
// same bytes as `from`'s.
std::string ForeignTo(const std::filesystem::path& from, const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) {
        std::error_code one;
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(one) || name == kCopyNote) continue;
        const fs::path theirs = from / name;
        if (!fs::is_regular_file(theirs, one)) return name;
        if (!IsExecutableImage(e.path()) || fs::equivalent(theirs, e.path(), one)) continue;
        std::ifstream a(e.path(), std::ios::binary), b(theirs, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                        std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
            return name;
    }
    return ec ? copy.string() : std::string();
}

// An older tool linked the modules of its copy to the folder's own:
// each such file is replaced by a copy of it (made beside, renamed over), so
// that a change of the sandbox's files stays there. The first that cannot
// be, or "".
std::string CopyLinkedFiles(const std::filesystem::path& from, const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) {
        std::error_code one;
        const fs::path theirs = from / e.path().filename();
        if (!e.is_regular_file(one) || !fs::equivalent(theirs, e.path(), one)) continue;
        const fs::path part = e.path().string() + ".part-" + std::to_string(::getpid());
        if (!fs::copy_file(theirs, part, fs::copy_options::overwrite_existing, one) ||
            fs::file_size(part, one) != fs::file_size(theirs, one)) {
            fs::remove(part, one);
            return e.path().filename().string();
        }
        fs::rename(part, e.path(), one);
        if (one) {
            fs::remove(part, one);
            return e.path().filename().string();
        }
    }
    return ec ? copy.string() : std::string();
}

// Folders beside the copy left by a run that was killed (its process is gone).
void RemoveStaleParts(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string n = e.path().filename().string();
        std::string pid;
        if (n.rfind("driver.part-", 0) == 0)
            pid = n.substr(12);
        else if (n.rfind("driver.old-", 0) == 0)
            pid = n.substr(11);
        if (pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        std::error_code one;
        fs::remove_all(e.path(), one);
    }
}

// Makes SANDBOX/driver a whole copy of `from` (canonical): in a folder beside
// it, checked, noted, then renamed into place; `replace` exchanges it for the
// incomplete copy there. Returns "" or why not.
std::string MakeCopy(const std::filesystem::path& root, const std::string& from, bool replace) {
    namespace fs = std::filesystem;
    const fs::path own = root / "driver";
    const fs::path part = root / ("driver.part-" + std::to_string(::getpid()));
    std::error_code ec;
    RemoveStaleParts(root);
    fs::remove_all(part, ec);
    std::string why;
    if (drvfolder::CopyDriverFolder(from, part.string(), false).empty())
        why = "cannot copy the driver folder " + from;
    else if (const std::string lost = MissingFrom(from, part, true); !lost.empty())
        why = "cannot copy the driver folder " + from + " (" + lost + " was not copied whole)";
    else if (FileList list; !ListFiles(part, &list) || !WriteList(part, list))
        why = "cannot copy the driver folder " + from + " (its list of files cannot be written)";
    else if (!WriteNote(part, from))
        why = "cannot copy the driver folder " + from + " (its note cannot be written)";
    if (!why.empty()) {
        fs::remove_all(part, ec);
        return why;
    }
    if (!replace) {
        if (::rename(part.c_str(), own.c_str()) == 0) return {};
        const int err = errno;
        fs::remove_all(part, ec);
        // Another registration made it meanwhile: the caller looks at its note.
        if (err == EEXIST || err == ENOTEMPTY) return {};
        return "cannot copy the driver folder " + from + " (" + std::strerror(err) + ")";
    }
    // The old folder and the new change places in one step where the file
    // system can; otherwise the old one is moved aside first.
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, own.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(part, ec);
        return {};
    }
    const fs::path old = root / ("driver.old-" + std::to_string(::getpid()));
    if (::rename(own.c_str(), old.c_str()) != 0 || ::rename(part.c_str(), own.c_str()) != 0) {
        const int err = errno;
        if (!fs::exists(own, ec)) fs::rename(old, own, ec);
        fs::remove_all(part, ec);
        return "cannot replace the incomplete copy " + own.string() + " (" + std::strerror(err) +
               ")";
    }
    fs::remove_all(old, ec);
    return {};
}

}  // namespace sandbox_copy

std::string SandboxDriverCopy(const std::string& root, const std::string& given, std::string* why,
                              std::string* notice, bool refresh) {
    using namespace sandbox_copy;
    if (notice) notice->clear();
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string from = fs::canonical(given, ec).string();
    if (ec) {
        *why = "driver folder not found: " + given;
        return {};
    }
    const fs::path own = fs::path(root) / "driver";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!fs::is_directory(own, ec)) {
            if (fs::exists(own, ec)) {
                *why = own.string() +
                       " is not a folder: the sandbox's copy of the driver "
                       "folder cannot be made there";
                return {};
            }
            *why = MakeCopy(root, from, false);
            if (!why->empty()) return {};
            continue;  // read back the note of what is there now
        }
        const std::string of = ReadNote(own);
        if (of == from && attempt == 0) {
            // A folder changed since (rebuilt): a printer registered on the
            // copy would not have the change. A copy no printer is on is
            // made afresh; one with printers stays theirs, as it was.
            if (const std::string changed = WhatChanged(from, own); !changed.empty()) {
                const std::vector<std::string> printers = PrintersOn(own);
                std::string names;
                for (const std::string& n : printers) names += (names.empty() ? "" : ", ") + n;
                if (refresh) {
                    *why = MakeCopy(root, from, true);
                    if (!why->empty()) return {};
                    if (notice)
                        *notice = "the driver folder " + from +
                                  " changed since the sandbox's copy of it (" + own.string() +
                                  ") was made (" + changed + "): made afresh" +
                                  (names.empty() ? std::string()
                                                 : "; the printers on it (" + names +
                                                       ") print with the changed files");
                    return own.string();
                }
                if (!printers.empty()) {
                    *why = "the driver folder " + from +
                           " changed since the sandbox's copy of it (" + own.string() +
                           ") was made (" + changed + "); its printers there (" + names +
                           ") keep the copy as it was, and a printer registered on it would "
                           "not have the change: copy the changed folder afresh and keep "
                           "them on the copy (regprinter --root " +
                           root + " --upgrade NAME --driver-dir " + from +
                           " --copy-driver: every printer on the copy then has the change), "
                           "then register; or use another sandbox for the changed folder";
                    return {};
                }
                if (notice)
                    *notice = "the driver folder " + from +
                              " changed since the sandbox's copy of it (" + own.string() +
                              ") was made (" + changed +
                              "), and no printer is on the copy: made afresh";
                *why = MakeCopy(root, from, true);
                if (!why->empty()) return {};
                continue;
            }
        }
        if (of == from) {
            if (const std::string shared = CopyLinkedFiles(from, own); !shared.empty()) {
                *why = "cannot copy " + shared + " into the sandbox's copy of the driver folder (" +
                       own.string() + "), which shares it with " + from;
                return {};
            }
            return own.string();
        }
        if (!of.empty()) {
            *why = "the sandbox's copy of the driver folder (" + own.string() + ") is of " + of +
                   ", not of " + from + " (a sandbox has one copy, of one folder): register on " +
                   of + ", or use another sandbox for this folder";
            return {};
        }
        // Made by an older tool, without a note: of this folder when
        // every file there is one of its files.
        if (const std::string foreign = ForeignTo(from, own); !foreign.empty()) {
            *why = "the sandbox's copy of the driver folder (" + own.string() +
                   ") is of another folder, not of " + from + " (" + foreign +
                   " is not one of its files): use another sandbox for this folder";
            return {};
        }
        const std::string lacked = MissingFrom(from, own, false);
        if (lacked.empty()) {
            // Whole: kept, with what its printers' initialisation wrote there.
            if (const std::string shared = CopyLinkedFiles(from, own); !shared.empty()) {
                *why = "cannot copy " + shared + " into the sandbox's copy of the driver folder (" +
                       own.string() + "), which shares it with " + from;
                return {};
            }
            if (!WriteNote(own, from)) {
                *why = "cannot write " + (own / kCopyNote).string();
                return {};
            }
            return own.string();
        }
        // A copy stopped part way: the printers registered on it could not
        // load their driver; a whole one takes its place.
        if (notice)
            *notice = "the sandbox's copy of the driver folder (" + own.string() +
                      ") was incomplete (it lacked " + lacked +
                      ", as a copy stopped part way does): made afresh";
        *why = MakeCopy(root, from, true);
        if (!why->empty()) return {};
    }
    if (ReadNote(own) == from) return own.string();
    *why = "cannot copy the driver folder " + from;
    return {};
}

}  // namespace drvfolder
