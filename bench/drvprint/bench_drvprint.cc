// drvprint against Ghostscript, page by page, at 600 dpi on A4: each sample
// page printed by drvprint from its EMF and by gs from the same page as PDF,
// raster mode against gs's PCL XL raster device (lj5mono) and vector mode
// against its PCL XL vector device (pxlmono), for a 1-bit-band model
// (LX4535) and a 24-bit-band one (LXC4530). A job case prints several pages
// as one document: one drvprint run over their EMFs against one gs run over
// their PDFs, so start-up counts once, as it does for a user's document. Each
// iteration runs both programs one after the other, so a busy machine slows
// both alike; the time is the processor time (user and system) of each
// program, start-up included. The counters give the ratio drvprint / gs and
// both streams' bytes; the run ends with a table (times per case, that is per
// job for a job case). Without gs on the PATH, or without a page's PDF, the
// case is skipped.
//
// The PDFs are samples/NAME.pdf; DRV_BENCH_PDF_DIR names another folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

struct PageCase {
    const char* name;
    std::vector<const char*> emfs;  // in samples/ unless a path from the source tree
    std::vector<const char*> pdfs;  // the same pages as PDF
};
// The LibreOffice pages of the test pictures: a short text, a ruled table
// with a chart, a letter; the PDFs are the same SVG pages exported by
// Inkscape.
#define LO_PAGE(name) "tools/emfrender/tests/data/libreoffice_" name ".emf"
const PageCase kPages[] = {
    {"letter", {"inkscape_letter.emf"}, {"letter.pdf"}},
    {"lineart", {"inkscape_lineart.emf"}, {"lineart.pdf"}},
    {"text", {"inkscape_text.emf"}, {"text.pdf"}},
    {"shapes", {"inkscape_shapes.emf"}, {"shapes.pdf"}},
    {"greys", {"inkscape_greys.emf"}, {"greys.pdf"}},
    {"colours", {"inkscape_colours.emf"}, {"colours.pdf"}},
    {"lo-job",
     {LO_PAGE("text"), LO_PAGE("lineart"), LO_PAGE("letter")},
     {"text.pdf", "lineart.pdf", "letter.pdf"}},
};
#undef LO_PAGE

std::string EmfPath(const char* emf) {
    return std::strchr(emf, '/') ? std::string(SOURCE_DIR) + "/" + emf
                                 : std::string(SAMPLES_DIR) + "/" + emf;
}
const char* const kModels[] = {"LX4535", "LXC4530"};
// Raster mode is the acceptance case: drvprint at most this many times gs,
// by model (the colour model converts its 24-bit bands itself).
constexpr double kRasterLimit[] = {1.5, 2.0};

struct Mode {
    const char* name;  // drvprint --mode
    const char* gsDevice;
};
const Mode kModes[] = {{"raster", "lj5mono"}, {"vector", "pxlmono"}};

std::string PdfDir() {
    const char* dir = std::getenv("DRV_BENCH_PDF_DIR");
    return dir && *dir ? dir : SAMPLES_DIR;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long FileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

struct Run {
    bool ok = false;
    double cpu = 0;   // seconds of user and system time
    double wall = 0;  // seconds
};

// Runs a program with its output thrown away and measures it.
Run Measure(const std::vector<std::string>& args) {
    Run run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Result {
    double drv = 0, gs = 0, drvWall = 0, gsWall = 0;  // seconds per page
    long long drvBytes = 0, gsBytes = 0;
};
std::map<std::tuple<int, int, int>, Result>& Results() {
    static std::map<std::tuple<int, int, int>, Result> r;
    return r;
}

std::string TempDir() {
    static const std::string dir = [] {
        char name[] = "/tmp/bench_drvprint-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

void BM_PageAgainstGs(benchmark::State& state, int model, int mode, int page) {
    const std::string gs = FindOnPath("gs");
    if (gs.empty()) {
        state.SkipWithError("Ghostscript (gs) is not installed: skipped");
        return;
    }
    const PageCase& p = kPages[page];
    std::vector<std::string> pdfs;
    for (const char* name : p.pdfs) {
        pdfs.push_back(PdfDir() + "/" + name);
        if (!Exists(pdfs.back())) {
            state.SkipWithError(("no PDF of the page: " + pdfs.back()).c_str());
            return;
        }
    }
    const std::string out = TempDir() + "/drvprint.prn", gsOut = TempDir() + "/gs.pxl";
    std::vector<std::string> drvArgs = {
        DRVPRINT_EXE, "--model", kModels[model], "--mode", kModes[mode].name, "--resolution", "600",
        "--paper",    "A4",      "-o",           out};
    for (const char* emf : p.emfs) drvArgs.push_back(EmfPath(emf));
    std::vector<std::string> gsArgs = {gs,
                                       "-q",
                                       "-dNOPAUSE",
                                       "-dBATCH",
                                       "-dSAFER",
                                       std::string("-sDEVICE=") + kModes[mode].gsDevice,
                                       "-r600",
                                       "-sPAPERSIZE=a4",
                                       "-dFIXEDMEDIA",
                                       "-sOutputFile=" + gsOut};
    gsArgs.insert(gsArgs.end(), pdfs.begin(), pdfs.end());
    Result total;
    int64_t n = 0;
    for (auto _ : state) {
        Run g = Measure(gsArgs);
        Run d = Measure(drvArgs);
        if (!g.ok || !d.ok) {
            state.SkipWithError(!g.ok ? "gs failed" : "drvprint failed");
            return;
        }
        state.SetIterationTime(d.cpu);
        total.drv += d.cpu;
        total.gs += g.cpu;
        total.drvWall += d.wall;
        total.gsWall += g.wall;
        ++n;
    }
    if (n == 0) return;
    total.drv /= static_cast<double>(n);
    total.gs /= static_cast<double>(n);
    total.drvWall /= static_cast<double>(n);
    total.gsWall /= static_cast<double>(n);
    total.drvBytes = FileBytes(out);
    total.gsBytes = FileBytes(gsOut);
    state.counters["gs_ms"] = total.gs * 1e3;
    state.counters["ratio"] = total.gs > 0 ? total.drv / total.gs : 0;
    state.counters["bytes"] = static_cast<double>(total.drvBytes);
    state.counters["gs_bytes"] = static_cast<double>(total.gsBytes);
    Results()[{model, mode, page}] = total;
}

}  // namespace

int main(int argc, char** argv) {
    for (int model = 0; model < 2; ++model)
        for (int mode = 0; mode < 2; ++mode)
            for (int page = 0; page < static_cast<int>(std::size(kPages)); ++page) {
                std::string name = std::string("BM_PageAgainstGs/") + kModels[model] + "/" +
                                   kModes[mode].name + "/" + kPages[page].name;
                benchmark::RegisterBenchmark(name.c_str(), BM_PageAgainstGs, model, mode, page)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0);
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Results().empty()) return 0;
    std::printf(
        "\nA4 pages at 600 dpi: processor time per page (wall time in brackets) and bytes\n");
    std::printf("%-8s %-7s %-8s %16s %16s %7s %10s %10s\n", "model", "mode", "page", "drvprint ms",
                "gs ms", "ratio", "bytes", "gs bytes");
    for (const auto& [key, r] : Results()) {
        auto [model, mode, page] = key;
        double ratio = r.gs > 0 ? r.drv / r.gs : 0;
        char drv[32], gs[32];
        std::snprintf(drv, sizeof drv, "%.0f (%.0f)", r.drv * 1e3, r.drvWall * 1e3);
        std::snprintf(gs, sizeof gs, "%.0f (%.0f)", r.gs * 1e3, r.gsWall * 1e3);
        std::printf("%-8s %-7s %-8s %16s %16s %7.2f %10lld %10lld%s\n", kModels[model],
                    kModes[mode].name, kPages[page].name, drv, gs, ratio, r.drvBytes, r.gsBytes,
                    mode == 0 && ratio > kRasterLimit[model] ? "  over the raster limit" : "");
    }
    return 0;
}
