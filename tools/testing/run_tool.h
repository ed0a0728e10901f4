// Runs a tool as its own process, the way a user does, for the tools' tests:
// its exit code, standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tooltest {

struct Run {
    int code = -1;  // exit code; -1 when the program did not exit normally
    std::string out, err;
};

// One argument for a shell command line, quoted.
inline std::string Q(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

inline Run RunTool(const std::string& exe, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    fs::path tmp = fs::temp_directory_path() / ("tooltest-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    std::string cmd = Q(exe);
    for (const auto& a : args) cmd += " " + Q(a);
    cmd += " >" + Q((tmp / "out").string()) + " 2>" + Q((tmp / "err").string()) + " </dev/null";
    int status = std::system(cmd.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    Run r;
    r.out = slurp(tmp / "out");
    r.err = slurp(tmp / "err");
    std::error_code ec;
    fs::remove_all(tmp, ec);
    if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

}  // namespace tooltest
