// Font files changed under the fonts made from them, as programs that
// install fonts change them: another file renamed over one, or the file
// written again in place with its times put back (cp -p, touch -r).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fontversions {

inline std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// Two fonts' bytes, the shorter padded with zeros at its end (past its
// tables, where no reader looks) to the other's size.
inline std::pair<std::vector<char>, std::vector<char>> SameSize(std::vector<char> a,
                                                                std::vector<char> b) {
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return {std::move(a), std::move(b)};
}

// Writes the bytes into the file at `path`, in place when it is there.
inline bool WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

enum class Change {
    kNone,
    kRenamedOver,          // another file written beside it and renamed over it
    kWrittenKeepingTimes,  // the same file written again, its times put back
};

// Makes the file at `path` hold `bytes` as `how` says; false when it could
// not, or when a file written again did not keep its inode, size and
// modification time.
inline bool ChangeFile(const std::string& path, const std::vector<char>& bytes, Change how) {
    switch (how) {
        case Change::kNone:
            return true;
        case Change::kRenamedOver:
            return WriteAll(path + ".new", bytes) &&
                   std::rename((path + ".new").c_str(), path.c_str()) == 0;
        case Change::kWrittenKeepingTimes: {
            struct stat before;
            if (stat(path.c_str(), &before) != 0 || !WriteAll(path, bytes)) return false;
            const timespec times[2] = {before.st_atim, before.st_mtim};
            // The change time moves with every change, on a clock that may be
            // coarser than the time this took: put the times back until it
            // has moved.
            for (int i = 0; i < 400; ++i) {
                struct stat now;
                if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 ||
                    stat(path.c_str(), &now) != 0)
                    return false;
                if (now.st_ino != before.st_ino || now.st_size != before.st_size ||
                    now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                    now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
                    return false;
                if (now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                    now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        }
    }
    return false;
}

}  // namespace fontversions
