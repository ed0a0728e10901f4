// Runs a program to its end and gives what it used: the benchmarks that
// measure a whole process (its processor time, its peak memory) share it.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace bench {

// True when `args` (the program first) ran and exited with 0; *usage gets
// its resource usage.
inline bool RunToEnd(const std::vector<std::string>& args, struct rusage* usage) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    *usage = {};
    return wait4(pid, &status, 0, usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processor seconds (user and system) a run of `args` took; -1 when it
// did not run or did not exit with 0.
inline double RunSeconds(const std::vector<std::string>& args) {
    struct rusage usage {};
    if (!RunToEnd(args, &usage)) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace bench
