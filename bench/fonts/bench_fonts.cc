// What fonts cost a process's memory over a long run. Each run is a process
// of its own (this program started again with --run), and its peak resident
// memory (ru_maxrss) is the figure:
// - documents: one printer DC of LX4535 (vector pages, TrueType text as
//   outlines) prints document after document, each a page of text in three
//   of eight faces, in sizes that change from document to document; every
//   face's file is padded to 12 MB, as a large (CJK) face's file is;
// - memory fonts: a font is added from memory, printed with on one printer
//   DC and measured as a program lays its text out, and removed, again and
//   again, as a replay of recorded jobs with embedded fonts does.
// Each case runs short and long; counters: both peaks in MB and "ratio",
// the long run's over the short one's. Memory that levels off keeps it near
// 1; memory kept for every document or font grows with the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/run_to_end.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/driver_folder.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;

namespace {

struct Face {
    const char16_t* family;
    const char* file;  // in the test fonts folder
};
// Eight families, each a file of its own with TrueType outlines.
const Face kFaces[] = {
    {u"DejaVu Sans", "DejaVuSans.ttf"},
    {u"DejaVu Serif", "DejaVuSerif.ttf"},
    {u"DejaVu Sans Mono", "DejaVuSansMono.ttf"},
    {u"DejaVu Math TeX Gyre", "DejaVuMathTeXGyre.ttf"},
    {u"Liberation Sans", "LiberationSans-Regular.ttf"},
    {u"Liberation Serif", "LiberationSerif-Regular.ttf"},
    {u"Liberation Mono", "LiberationMono-Regular.ttf"},
    {u"Liberation Sans Narrow", "LiberationSansNarrow-Regular.ttf"},
};
constexpr int kFaceCount = static_cast<int>(sizeof kFaces / sizeof kFaces[0]);
constexpr uintmax_t kLargeFaceBytes = uintmax_t{12} << 20;

const char16_t* const kLines[] = {
    u"The quick brown fox jumps over the lazy dog 0123456789",
    u"Pack my box with five dozen liquor jugs, said Vera!",
    u"How vexingly quick daft zebras jump (and why?)",
    u"Sphinx of black quartz, judge my vow: 42 % / 17 & 3",
};

// A run's sandbox, its printer and its DC.
class Run {
  public:
    explicit Run(const std::string& fontsFolder) {
        std::string tmpl = (fs::temp_directory_path() / "bench-fonts-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        root_ = tmpl;
        winplat::test::SetSandboxRoot(root_);
        winplat::test::ResetEnvironment();
        const std::string fonts = fontsFolder.empty() ? MakeLargeFaces() : fontsFolder;
        if (fonts.empty() || !winplat::test::ApplySettings("fonts.folder = " + fonts)) return;
        const std::string driverDir =
            drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, root_ + "/driver");
        std::string why;
        drvprint::Options o;
        o.model = "LX4535";
        o.graphicsMode = 0;
        o.trueType = 0;
        const std::string dataFile = drvprint::FindDataFile(o.model, driverDir, &why);
        if (dataFile.empty()) return;
        const std::vector<uint8_t> image = drvprint::ReadDataFile(dataFile, &why);
        if (image.empty()) return;
        const std::vector<uint8_t> devmode = drvprint::BuildDevmode(image, o, &why);
        if (devmode.empty()) return;
        dc_ = drvprint::OpenPrinterDC("bench fonts", dataFile, driverDir, devmode, &why);
    }
    ~Run() {
        if (dc_) DeleteDC(dc_);
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    HDC dc() const { return dc_; }

    // One document of one page: lines of text in the given faces, a font
    // made, selected and deleted for each line as programs write pages.
    bool Document(const std::vector<const char16_t*>& families, int firstPoints) {
        DOCINFOW di{sizeof(DOCINFOW), u"fonts", nullptr, nullptr, 0};
        if (StartDocW(dc_, &di) <= 0 || StartPage(dc_) <= 0) return false;
        const int dpi = GetDeviceCaps(dc_, LOGPIXELSY);
        int y = dpi / 2;
        for (int line = 0; line < 20; ++line) {
            const int points = 6 + (firstPoints + line) % 30;
            HFONT font = CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                     ANSI_CHARSET, 0, 0, 0, 0, families[line % families.size()]);
            HGDIOBJ old = SelectObject(dc_, font);
            const std::u16string text = kLines[line % 4];
            TextOutW(dc_, dpi / 2, y, text.c_str(), static_cast<int>(text.size()));
            SelectObject(dc_, old);
            DeleteObject(font);
            y += MulDiv(points, dpi, 72) * 5 / 4;
        }
        return EndPage(dc_) > 0 && EndDoc(dc_) > 0;
    }

  private:
    // The eight faces, each padded to the size of a large face: zeros past
    // its tables, read with the rest.
    std::string MakeLargeFaces() {
        const fs::path folder = fs::path(root_) / "fonts";
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (const Face& f : kFaces) {
            const fs::path to = folder / f.file;
            fs::copy_file(fs::path(TEST_FONTS_DIR) / f.file, to, ec);
            if (ec) return "";
            fs::resize_file(to, kLargeFaceBytes, ec);
            if (ec) return "";
        }
        return folder.string();
    }
    std::string root_;
    HDC dc_ = nullptr;
};

int RunDocuments(int count) {
    Run run("");
    if (!run.dc()) return 1;
    for (int d = 0; d < count; ++d) {
        const std::vector<const char16_t*> families = {kFaces[d % kFaceCount].family,
                                                       kFaces[(d + 3) % kFaceCount].family,
                                                       kFaces[(d + 5) % kFaceCount].family};
        if (!run.Document(families, d * 5)) return 1;
    }
    return 0;
}

int RunMemoryFonts(int count) {
    std::ifstream in(std::string(TEST_FONTS_DIR) + "/DejaVuSerif.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 1;
    Run run(TEST_FONTS_DIR);
    if (!run.dc()) return 1;
    // The face in memory wins over the installed face of its family.
    const std::vector<const char16_t*> families = {u"DejaVu Serif"};
    HDC screen = CreateCompatibleDC(nullptr);
    for (int i = 0; i < count; ++i) {
        DWORD installed = 0;
        HANDLE h = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                                        &installed);
        if (!h) return 1;
        HFONT font =
            CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, families[0]);
        HGDIOBJ old = SelectObject(screen, font);
        SIZE size{};
        GetTextExtentPoint32W(screen, kLines[0], 20, &size);
        SelectObject(screen, old);
        DeleteObject(font);
        if (!run.Document(families, i) || !RemoveFontMemResourceEx(h)) return 1;
    }
    DeleteDC(screen);
    return 0;
}

// Runs this program again with --run `what` `count`; the run's peak resident
// memory in MB, or a negative number when it failed.
double PeakMegabytes(const char* what, int count) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    struct rusage usage {};
    if (!bench::RunToEnd({self, "--run", what, std::to_string(count)}, &usage)) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PeakShortAndLong(benchmark::State& state, const char* what, int shortRun, int longRun) {
    double shortPeak = 0, longPeak = 0;
    for (auto _ : state) {
        shortPeak = PeakMegabytes(what, shortRun);
        longPeak = PeakMegabytes(what, longRun);
        if (shortPeak <= 0 || longPeak <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    state.counters["short_runs"] = shortRun;
    state.counters["long_runs"] = longRun;
    state.counters["short_peak_MB"] = shortPeak;
    state.counters["long_peak_MB"] = longPeak;
    state.counters["ratio"] = longPeak / shortPeak;
}

void BM_DocumentsOnOneDC(benchmark::State& state) {
    PeakShortAndLong(state, "documents", 4, 64);
}
BENCHMARK(BM_DocumentsOnOneDC)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemoryFontsAddedAndRemoved(benchmark::State& state) {
    PeakShortAndLong(state, "memory-fonts", 16, 256);
}
BENCHMARK(BM_MemoryFontsAddedAndRemoved)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--run") {
        const int count = std::atoi(argv[3]);
        const std::string what = argv[2];
        if (what == "documents") return RunDocuments(count);
        if (what == "memory-fonts") return RunMemoryFonts(count);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
