// The graphics driver's hand-off of a recorded job, seen from stand-ins for
// the replay library and the outside replay program: the request record, the
// launch file and the program's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pclscript/common/replay_request.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/ui_testing.h"

namespace emfspec {
namespace {

namespace fs = std::filesystem;
using pclscript::ReplayJobRecord;
using pclscript::ReplayLaunchFile;
using pclscript::test::PrivOf;

// A driver folder copied from the built one, with the stand-ins in place of
// the replay library and program.
class StandinDriverFolder {
  public:
    StandinDriverFolder() {
        dir_ = fs::temp_directory_path() / ("replay-standin-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, dir_.string());
        // rfind with position 0 can match only at the very start, so this is a starts-with test on
        // the file name.
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("R4KTEMA6", 0) == 0) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(REPLAY_STANDIN_DIR))
            fs::copy(e.path(), dir_ / e.path().filename());
    }
    // The error_code overload keeps a file that cannot be removed from throwing out of a
    // destructor; a leftover is cleared by the next constructor that gets the same name.
    ~StandinDriverFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }

  private:
    fs::path dir_;
};

struct Ended {
    int endDoc = 0;
    DWORD error = 0;
    std::vector<std::u16string> boxes;
    std::vector<uint8_t> record;  // what the stand-in library was handed
    std::string args;             // the stand-in program's command line
    std::vector<uint8_t> launch;  // the launch file, as the program finds it
    std::u16string launchFolder;
    std::u16string modelFolder;
};

// Reads through the sandbox's Windows file calls, as the path is a Windows one. A file that cannot
// be opened and an empty file both come back as an empty vector.
std::vector<uint8_t> ReadWindows(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::vector<uint8_t> out(GetFileSize(f, nullptr));
    DWORD got = 0;
    if (!out.empty()) ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
    CloseHandle(f);
    return out;
}

// Prints one two-page job from start to end and collects its traces. The driver folder is declared
// before the sandbox that takes its path, so it is destroyed after it.
Ended PrintTwoPages(const std::vector<uint8_t>& image, winplat::test::Os os, bool toFile,
                    bool programExpected, const std::function<void()>& faults = {}) {
    Ended out;
    StandinDriverFolder driver;
    const fs::path recordFile =
        fs::temp_directory_path() / ("replay-standin-record-" + std::to_string(::getpid()));
    // A record left by an earlier run would pass for one written by this job, so it goes before
    // printing starts.
    fs::remove(recordFile);
    ::setenv("REPLAY_STANDIN_OUT", recordFile.c_str(), 1);
    pclscript::test::PrinterSandbox box("", &image, driver.path());
    winplat::test::SetOs(os);
    // Faults are set once the sandbox stands and before the device context is made, so they strike
    // the job and not the setup.
    if (faults) faults();
    auto dm = pclscript::test::DefaultDevmode(image, kPrivateDevmodeSize);
    PrivOf(dm).processingFlags = kProcessingReplay;
    PrivOf(dm).layoutMode = LAYOUT_NUP;
    PrivOf(dm).pagesPerSheet = 2;
    winplat::test::ui::Script script;
    script.OnMessageBox(u"", IDOK);
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    EXPECT_NE(dc, nullptr);
    // The ASSERT macros need a function returning void, so a missing device context is turned away
    // by hand; endDoc stays 0 and the caller's check on it fails.
    if (!dc) return out;
    DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    std::u16string target = u"C:\\out\\report.prn";
    if (toFile) {
        EXPECT_TRUE(pclscript::CreateDirectoryTree(u"C:\\out"));
        HANDLE f =
            CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(f);
        // The size is in bytes and counts the closing zero: 17 characters and the zero make 18 * 2
        // = 36.
        ExtEscape(dc, 32767, static_cast<int>((target.size() + 1) * sizeof(char16_t)),
                  reinterpret_cast<LPCSTR>(target.c_str()), 0, nullptr);
    }
    for (int i = 0; i < 2; ++i) {
        StartPage(dc);
        EndPage(dc);
    }
    // Cleared so that the error read below comes from EndDoc and not from an earlier call; it is
    // read before DeleteDC can change it.
    SetLastError(0);
    out.endDoc = EndDoc(dc);
    out.error = GetLastError();
    DeleteDC(dc);
    for (const auto& shown : script.History()) out.boxes.push_back(shown.text);
    // If the library never ran, the stream fails to open and the iterator is at its end at once,
    // which leaves the record empty.
    std::ifstream in(recordFile, std::ios::binary);
    out.record.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(recordFile);
    ::unsetenv("REPLAY_STANDIN_OUT");

    const fs::path args = fs::path(box.box().root()) / "standin-args.txt";
    // The stand-in writes its file whole (a rename) and ends, on its own
    // time: where it is to start, the wait for its file is bounded only so
    // that a stand-in that never started fails the test instead of hanging
    // it (a loaded machine may take seconds to start a sanitized program);
    // where it is not, a short look catches one started by mistake.
    const int tries = programExpected ? 6000 : 200;
    // With 10 ms a step, 6000 tries wait up to a minute and 200 tries two seconds. The loop ends
    // as soon as the file is there, so only a run without it takes the full time.
    for (int i = 0; i < tries && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream a(args);
    out.args.assign(std::istreambuf_iterator<char>(a), {});
    WCHAR temp[MAX_PATH] = {};
    // GetTempPathW ends its path with a backslash, so the subfolder and the file name can be
    // appended as they are.
    GetTempPathW(MAX_PATH, temp);
    out.launchFolder = temp;
    if (os == winplat::test::Os::Vista) out.launchFolder += u"Low\\";
    out.launch = ReadWindows(out.launchFolder + u"ZUQ50001.KPI");
    // The expected folder is asked of the driver's own code in this sandbox, so the tests compare
    // against it and not against a fixed path.
    pclscript::test::BareContext bare(box.printer());
    WCHAR folder[pclscript::kMaxPath] = {};
    if (pclscript::GetModelDataFolder(bare.get(), folder)) out.modelFolder = folder;
    return out;
}

std::vector<uint8_t> Sample(const char* file) {
    return pclscript::test::ReadHostFile(fs::path(DRV_DRIVER_DIR) / file);
}

// Each case prints with the library in place and checks the bytes it was handed. The expected
// flags build on the plain 3: replayed overlays add 4 and give 7, printing to a file adds 0x10 and
// gives 0x13.
TEST(ReplayHandOff, RequestRecordForTheLibrary) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto plainModel = pclscript::test::CompileVariant(
        "lx4535.json", [](pclscript::test::Json& j) { j["overlay"]["flags"] = 1; });
    ASSERT_FALSE(plainModel.empty());
    struct Case {
        const char* label;
        std::vector<uint8_t> image;
        bool toFile;
        DWORD flags;
    } cases[] = {
        {"plain", plainModel, false, 3},
        {"the model replays overlays", Sample("LX4535.SPC"), false, 7},
        {"printed to a file", plainModel, true, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ended e = PrintTwoPages(c.image, winplat::test::Os::Vista, c.toFile, false);
        EXPECT_GT(e.endDoc, 0) << "the stand-in reports the job printed";
        EXPECT_TRUE(e.boxes.empty());
        ASSERT_EQ(e.record.size(), sizeof(ReplayJobRecord) + 1);
        ReplayJobRecord r;
        std::memcpy(&r, e.record.data(), sizeof r);
        EXPECT_EQ(r.jobNumber, 50001u);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(std::string(r.modelDataFolder), pclscript::test::Narrow(e.modelFolder));
        EXPECT_EQ(e.record.back(), 1) << "the model library and the image come with it";
        EXPECT_TRUE(e.args.empty()) << "no program is started";
    }
}

// The variant differs from the plain model of the test above only in its second platformFlags
// entry, and that sends the job to the outside program instead of the library.
TEST(ReplayHandOff, LaunchFileAndCommandLineForTheOutsideProgram) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = pclscript::test::CompileVariant("lx4535.json", [](pclscript::test::Json& j) {
        j["platformFlags"][1]["flags"] = "0x38";
        j["overlay"]["flags"] = 1;
    });
    ASSERT_FALSE(image.empty());
    struct Case {
        const char* label;
        winplat::test::Os os;
    } cases[] = {{"Vista: in Temp\\Low", winplat::test::Os::Vista},
                 {"XP: in Temp", winplat::test::Os::WinXP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ended e = PrintTwoPages(image, c.os, false, true);
        EXPECT_GT(e.endDoc, 0);
        EXPECT_TRUE(e.boxes.empty());
        EXPECT_TRUE(e.record.empty()) << "the library is never loaded";
        // The program gets a single argument, the job number, which is also part of the launch
        // file's name.
        EXPECT_EQ(e.args, "50001\n");
        ASSERT_EQ(e.launch.size(), sizeof(ReplayLaunchFile));
        ReplayLaunchFile l;
        std::memcpy(&l, e.launch.data(), sizeof l);
        EXPECT_EQ(l.version, 1u);
        EXPECT_EQ(l.flags, 3u);
        EXPECT_EQ(std::string(l.modelDataFolder), pclscript::test::Narrow(e.modelFolder));
        EXPECT_NE(std::string(l.dataFile).find("model-data.spc"), std::string::npos) << l.dataFile;
    }
    // A program that cannot start: the launch file goes, the job fails.
    const Ended failed = PrintTwoPages(image, winplat::test::Os::Vista, false, false, [] {
        // The code set here has to come through the driver unchanged and be what GetLastError
        // gives after EndDoc.
        winplat::test::FailProcessStart(ERROR_ACCESS_DENIED);
    });
    EXPECT_LE(failed.endDoc, 0);
    EXPECT_EQ(failed.error, DWORD{ERROR_ACCESS_DENIED});
    // The failure is shown to the user once, where the runs that succeed show no box.
    EXPECT_EQ(failed.boxes.size(), 1u);
    EXPECT_TRUE(failed.launch.empty());
    EXPECT_TRUE(failed.args.empty());
}

}  // namespace
}  // namespace emfspec
