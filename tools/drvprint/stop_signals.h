// A job stopped by SIGHUP, SIGINT or SIGTERM: its threads are parked, the
// programs it started end, and what it made goes (its sandbox, or its own
// folder in a sandbox of the caller's, its jobs in the queue, its named
// memory, OUTPUT's new file) before the process ends by that signal
// (RemoveSandboxOnSignals, drvprint.h). What the job makes is registered
// here while it is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace drvprint {

// Held from the making of what a signal removes to its registering (the
// job's sandbox, OUTPUT's new file), so that a signal never leaves one
// behind unregistered.
extern std::mutex g_sandboxLock;
// OUTPUT's new file while it is being written beside OUTPUT (under the same
// lock): a job stopped then leaves the old OUTPUT, and no half of the new.
extern std::string g_outputTemp;
// Set once the print is about to start its first spooler job: the jobs the
// process starts after the mark are the print's, and a stop takes them out
// of the printer's queue.
extern std::atomic<uint64_t> g_printMark;
extern std::atomic<bool> g_printStarted;

// A temporary sandbox of the job's own, removed with the object; in a
// sandbox of the caller's (`parent`, its C: drive), the job's own folder
// there, and never the caller's sandbox. Either is held while the job runs:
// if the job is killed, the next tool to open the sandbox, or the next
// drvprint for a temporary one, removes it.
class JobSandbox {
  public:
    JobSandbox(const std::filesystem::path& parent, bool callers);
    ~JobSandbox();
    JobSandbox(const JobSandbox&) = delete;
    JobSandbox& operator=(const JobSandbox&) = delete;
    const std::string& root() const { return root_; }

  private:
    bool callers_;
    std::string root_;
};

}  // namespace drvprint
