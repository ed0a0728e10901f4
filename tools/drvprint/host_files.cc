#include "tools/drvprint/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "winplat/host.h"

namespace drvprint {

namespace fs = std::filesystem;

bool ReadWhole(const std::string& path, std::string* text, std::string* cause, bool* tooBig) {
    std::string ignored;
    if (!cause) cause = &ignored;
    if (tooBig) *tooBig = false;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        *cause = "it is a folder";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *cause = std::strerror(errno);
        return false;
    }
    text->clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *cause = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (text->size() + static_cast<size_t>(n) > kMostFileBytes) {
            *cause = "it holds more than " + std::to_string(kMostFileBytes >> 20) + " MB";
            if (tooBig) *tooBig = true;
            ok = false;
            break;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) text->clear();
    return ok;
}

bool WriteWhole(const std::string& path, const std::string& text, bool ownerOnly,
                std::string* cause) {
    std::string ignored;
    if (!cause) cause = &ignored;
    // Never through a link: the file is ours to write, not what it names.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        *cause = std::strerror(errno);
        return false;
    }
    // A file already there keeps its mode through O_TRUNC: an owner-only
    // one is made so before anything is written. Only a regular file's mode
    // is ours to change.
    struct stat st {};
    bool ok = true;
    if (ownerOnly && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *cause = n < 0 ? std::strerror(errno) : "nothing was written";
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0 && ok) {
        *cause = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool CopyLogBack(const std::string& from, const std::string& to, const std::string& what,
                 std::string* why, bool ownerOnly, bool keepUnreadableAside) {
    std::string text = "[]\n", cause;
    std::error_code ec;
    if (fs::exists(from, ec) && !ReadWhole(from, &text, &cause)) {
        *why = "cannot read " + what + ": " + cause;
        return false;
    }
    // A link beside the user's file may name anything of theirs (their
    // notes): the log is never written through one.
    struct stat st {};
    const bool there = ::lstat(to.c_str(), &st) == 0;
    if (there && S_ISLNK(st.st_mode)) {
        *why = "cannot write " + to + ": it is a symbolic link, which is not followed";
        return false;
    }
    // A pipe there would hold the job until someone read it.
    if (there && !S_ISREG(st.st_mode)) {
        *why = "cannot write " + to + ": it is " + (S_ISDIR(st.st_mode) ? "a folder" : "no file");
        return false;
    }
    // A log of the user's that is not one of ours (not a JSON list) is
    // theirs: it is moved aside whole, beside any kept before, as the
    // platform does with its own.
    if (keepUnreadableAside && there) {
        std::string old;
        if (!ReadWhole(to, &old, &cause)) {
            *why = "cannot read " + to + ": " + cause;
            return false;
        }
        const nlohmann::json parsed = nlohmann::json::parse(old, nullptr, false);
        if (!old.empty() && !parsed.is_array() &&
            winplat::host::MoveAsideToFreeName(to, ".unreadable").empty()) {
            *why = "cannot move " + to + " aside: " + std::strerror(errno);
            return false;
        }
    }
    if (!WriteWhole(to, text, ownerOnly, &cause)) {
        *why = "cannot write " + to + ": " + cause;
        return false;
    }
    return true;
}

}  // namespace drvprint
