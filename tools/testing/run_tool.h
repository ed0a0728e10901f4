// Runs a tool as its own process, the way a user does, for the tools' tests:
// its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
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

// A process of its own running `args` (the program first), without waiting
// for it: its standard input and output /dev/null, its standard error the
// file `err`. The caller waits for it.
inline pid_t StartTool(const std::vector<std::string>& args, const std::filesystem::path& err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errFd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace tooltest
