// The page pictures a tool writes into its OUTDIR as page-N.png: an earlier
// run's pages go before a run writes its own, so that the folder holds the
// pages of one job (a 1-page job into a folder of 7 would otherwise leave 6
// pages of another job beside its own).
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace pagefiles {

// The file name of page `number` (from 1), its number written with at least
// `digits` digits: "page-001.png" for 3, "page-1.png" for 1.
inline std::string PageName(size_t number, int digits) {
    char name[48];
    std::snprintf(name, sizeof name, "page-%0*zu.png", digits, number);
    return name;
}

// Whether `name` is one PageName gives for some page with `digits`.
inline bool IsPageName(const std::string& name, int digits) {
    const std::string head = "page-", tail = ".png";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (number.size() > 19) return false;
    size_t n = 0;
    for (const char c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n > 0 && PageName(n, digits) == name;
}

// Removes from `dir` the files named as the tool names its pages (PageName
// with `digits`): a file, or a link, whose name alone goes (never what it
// points to). Anything else stays, a folder of such a name too (the write
// of that page then fails, naming it). "" when they are gone (or `dir` is
// not there yet), else the message naming what could not be removed.
inline std::string RemovePages(const std::string& dir, int digits) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return "cannot list " + dir + ": " + ec.message();
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!IsPageName(path.filename().string(), digits)) continue;
        std::error_code one;
        const fs::file_type type = it->symlink_status(one).type();
        if (one || (type != fs::file_type::regular && type != fs::file_type::symlink)) continue;
        if (!fs::remove(path, one) && one)
            return "cannot remove " + path.string() + ", an earlier run's page: " + one.message();
    }
    if (ec) return "cannot list " + dir + ": " + ec.message();
    return {};
}

}  // namespace pagefiles
