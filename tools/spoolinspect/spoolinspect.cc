// spoolinspect: checks a recorded job's own spool set and lists its records.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "spool_set_reader.h"

namespace {

namespace fs = std::filesystem;

// Usage() prints just the part before the first newline, so the synopsis has to stay complete on
// the first line, and that newline has to stay: strchr would otherwise return null and the length
// taken from it would be meaningless.
constexpr char kUsage[] =
    "usage: spoolinspect [--list] JOBFILE.SPL\n"
    "\n"
    "Checks a recorded job's spool set: the job file's record frames, their\n"
    "order (DEVMODE, STD, per page [STP] [DEVMODE] FTM ENP, END last), sizes and\n"
    "the name offsets of STD, the page count against the FTM records; each\n"
    "page file that an FTM record names (its path must end in\n"
    "ZUQnnnnn\\EMFnnnnn.DAT, this set and page n), read beside the job file:\n"
    "its header, nBytes, nRecords, nHandles above every object index, EMR_EOF\n"
    "last; and the font list ZUQnnnnn.FON with each key's font file.\n"
    "\n"
    "  --list  print one line per job-file record (byte offset, kind, size and\n"
    "          decoded fields; the user ID, box ID, password and department\n"
    "          code by their length only), then one per page file and font\n"
    "  --help  this text\n"
    "\n"
    "Exit status: 0 the set is valid, 1 it is malformed (the message names the\n"
    "file, the byte offset and what was expected there), 2 usage error or an\n"
    "unreadable job file.\n";

int Usage(const char* why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    // The precision of %.*s must be an int, hence the cast; it cuts kUsage off after the synopsis.
    std::fprintf(stderr, "spoolinspect: %s\n%.*s\nRun 'spoolinspect --help' for every option.\n",
                 why ? why : "", static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

// A regular file's bytes; false when it is missing, a folder or unreadable.
bool ReadWhole(const fs::path& path, std::vector<uint8_t>* bytes) {
    // With an error_code the query reports failure through ec instead of throwing out of main.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        // main prints strerror(errno), so errno must be set on this path too. When the query
        // itself gave no error, the path is something other than a regular file and EISDIR stands
        // in for every such kind.
        errno = ec ? ec.value() : EISDIR;
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart, and it has to
    // be asked before fclose ends the stream.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A lone "-" is too short to count as an option below and is taken as a file name.
        if (a == "--list") {
            list = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else if (path.empty()) {
            path = a;
        } else {
            return Usage("one job file at a time");
        }
    }
    if (path.empty()) return Usage("no job file given");

    std::vector<uint8_t> job;
    if (!ReadWhole(path, &job)) {
        std::fprintf(stderr, "spoolinspect: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // For a bare file name the parent path is empty, and joining a name to it gives the name
    // alone, so the set is looked for in the current directory.
    const fs::path folder = fs::path(path).parent_path();
    const auto read = [&folder](const std::string& name, std::vector<uint8_t>* bytes) {
        return ReadWhole(folder / name, bytes);
    };
    const std::string jobName = fs::path(path).filename().string();
    const spoolinspect::SetReport report = spoolinspect::InspectSet(jobName, job, read);
    // The listing comes before the verdict, so a malformed set still shows whatever the report
    // holds.
    if (list) {
        for (const spoolinspect::Record& r : report.records)
            std::printf("%s\n", spoolinspect::FormatRecord(r).c_str());
        for (const spoolinspect::PageSummary& p : report.pages)
            std::printf("%s\n", spoolinspect::FormatPage(p).c_str());
        for (const spoolinspect::FontSummary& f : report.fonts)
            std::printf("%s\n", spoolinspect::FormatFont(f).c_str());
    }
    if (!report.ok) {
        // stdout may be buffered while stderr is not; flushing keeps the listing ahead of the
        // fault when both go to one place.
        std::fflush(stdout);
        // The report names files relative to the folder; the job file is shown as the user typed
        // it.
        const std::string file =
            report.errorFile == jobName ? path : (folder / report.errorFile).string();
        std::fprintf(stderr,
                     "spoolinspect: %s: malformed at byte %" PRIu64 " (0x%" PRIX64
                     "): expected %s\n",
                     file.c_str(), report.errorOffset, report.errorOffset, report.error.c_str());
        return 1;
    }
    // Without --list a valid set prints nothing and only the exit status tells.
    if (list)
        std::printf("valid: %" PRIu32 " pages, %zu fonts\n", report.pageCount, report.fonts.size());
    return 0;
}
