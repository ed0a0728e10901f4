// Recorded jobs whose replay fails, or never runs, seen from the
// application's EndDoc: the boxes shown (the replay's own, or the driver's
// "failed to print" box), the last error, the replay's spooler job and what
// is left of the spool set and the launch file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emfspec/replay.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "stream_parser.h"
#include "winplat/spooler_testing.h"
#include "winplat/ui_testing.h"

namespace emfspec {
namespace replay_failures_test {

namespace fs = std::filesystem;
namespace ui = winplat::test::ui;
using pclscript::test::PrivOf;

// The driver's box for a job no replay printed, and the replay's own error
// boxes (entry 0 to 6 of its table but the two questions).
constexpr UINT kDriverBoxFlags = MB_ICONHAND | MB_SERVICE_NOTIFICATION;
constexpr UINT kReplayBoxFlags = MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONHAND;
constexpr const char16_t* kFailedToPrint = u"Failed to print a document.";

std::vector<uint8_t> Sample(const char* file) {
    return pclscript::test::ReadHostFile(fs::path(DRV_DRIVER_DIR) / file);
}

// A model that hands its recorded jobs to the outside replay program.
std::vector<uint8_t> ProgramModel() {
    return pclscript::test::CompileVariant(
        "lx4535.json", [](pclscript::test::Json& j) { j["platformFlags"][1]["flags"] = "0x38"; });
}

struct Job {
    std::vector<uint8_t> image = {};
    int pages = 2;
    std::function<void(std::vector<uint8_t>&)> edit = {};  // the job's settings
    bool program = false;               // the stand-in replay program in the driver folder
    std::function<void()> faults = {};  // before the job
    std::function<void(const std::u16string& spoolFolder)> atEnd = {};  // before EndDoc
    std::function<void(ui::Script&)> answers = {};
};

struct Ended {
    int endDoc = 0;
    DWORD error = 0;
    std::vector<ui::Modal> shown;
    // At the first box captioned "Error": the printer's jobs, and the last
    // one's status and bytes.
    std::vector<DWORD> jobsAtBox;
    DWORD lastStatusAtBox = 0;
    std::vector<uint8_t> lastBytesAtBox;
    std::vector<uint64_t> jobSizes;  // the printer's jobs after the end
    bool setLeft = false;            // a ZUQ file or folder in the model's spool folder
    bool launchLeft = false;         // a ZUQ file in Temp or Temp\Low
};

bool HasJobFiles(const std::u16string& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder + u"ZUQ*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

Ended Print(const Job& job) {
    Ended out;
    pclscript::test::PrinterSandbox box("", &job.image);
    if (job.program) {
        std::error_code ec;
        fs::copy_file(fs::path(REPLAY_STANDIN_DIR) / "R4KTEMA6",
                      fs::path(box.driverDir()) / "R4KTEMA6", fs::copy_options::overwrite_existing,
                      ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    std::u16string spool;
    {
        pclscript::test::BareContext bare(box.printer());
        WCHAR folder[pclscript::kMaxPath] = {};
        EXPECT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
        spool = std::u16string(folder) + u"spool\\";
    }
    if (job.faults) job.faults();
    auto dm = pclscript::test::DefaultDevmode(job.image, kPrivateDevmodeSize);
    PrivOf(dm).processingFlags = kProcessingReplay;
    if (job.edit) job.edit(dm);
    ui::Script script;
    script.OnMessageBox(u"", IDOK);
    bool seen = false;
    script.OnCaption(u"Error", [&](HWND shown, const ui::Modal&) {
        if (!std::exchange(seen, true)) {
            out.jobsAtBox = winplat::spooler::PrinterJobs("Office Printer");
            if (!out.jobsAtBox.empty()) {
                const DWORD last = out.jobsAtBox.back();
                winplat::spooler::JobStatus(last, &out.lastStatusAtBox, nullptr);
                const std::string path = winplat::spooler::JobOutputPath(last);
                if (!path.empty()) out.lastBytesAtBox = pclscript::test::ReadHostFile(path);
            }
        }
        ui::Click(ui::Find(shown, IDOK));
    });
    if (job.answers) job.answers(script);
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return out;
    DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    for (int i = 0; i < job.pages; ++i) {
        StartPage(dc);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        RECT r{100 + 20 * i, 100, 1000, 1500};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPage(dc);
    }
    if (job.atEnd) job.atEnd(spool);
    SetLastError(0);
    out.endDoc = EndDoc(dc);
    out.error = GetLastError();
    DeleteDC(dc);
    out.shown = script.History();
    for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
        const std::string path = winplat::spooler::JobOutputPath(id);
        std::error_code ec;
        out.jobSizes.push_back(path.empty() ? 0 : fs::file_size(path, ec));
    }
    out.setLeft = HasJobFiles(spool);
    WCHAR temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp))
        out.launchLeft = HasJobFiles(temp) || HasJobFiles(std::u16string(temp) + u"Low\\");
    return out;
}

void TwoUp(std::vector<uint8_t>& dm) {
    PrivOf(dm).layoutMode = LAYOUT_NUP;
    PrivOf(dm).pagesPerSheet = 2;
}

// Sheets of a printed stream (page commands).
size_t Sheets(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    size_t sheets = 0;
    for (const drvinspect::Item& item : r.items)
        sheets += item.kind == drvinspect::ItemKind::kCommand && item.letter == 'p';
    return sheets;
}

// A replay that ran and returned FALSE has told the user, or the user
// declined: the driver adds no box of its own and ends with
// ERROR_CANCELLED; the replay's job is aborted and its set is gone.
TEST(ReplayFailure, FailedReplaysEndCancelledWithoutTheDriversBox) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Box {
        const char16_t* caption;
        const char16_t* text;
        UINT flags;
    };
    const Box failedToPrint{u"Error", kFailedToPrint, kReplayBoxFlags};
    struct Case {
        const char* label;
        Job job;
        Box box;  // the one box shown
        // The replay's end was refused: the box comes with the whole replay
        // in its still open job.
        bool wholeReplayAtBox;
    } cases[] = {
        {"told: the spooler refused the end of the whole replay",
         {.image = Sample("LX4535.SPC"),
          .pages = 3,
          .edit = TwoUp,
          .faults = [] { winplat::spooler::RefuseJobEnds(ERROR_WRITE_FAULT); }},
         failedToPrint,
         true},
        {"told: a page file of the set is gone",
         {.image = Sample("LX4535.SPC"),
          .pages = 3,
          .edit = TwoUp,
          .atEnd =
              [](const std::u16string& spool) {
                  EXPECT_TRUE(DeleteFileW((spool + u"ZUQ50001\\EMF00002.DAT").c_str()));
              }},
         failedToPrint,
         false},
        {"declined: printing without a missing overlay",
         {.image = Sample("LX4535.SPC"),
          .edit =
              [](auto& dm) {
                  PrivOf(dm).graphicsMode = 0;
                  PrivOf(dm).overlayFlags = 2;
                  std::strncpy(PrivOf(dm).overlayPrintName, "Logo", 63);
              },
          .answers = [](ui::Script& s) { s.OnMessageBox(u"Cannot read the overlay", IDNO); }},
         {u"Print Overlay",
          u"Cannot read the overlay file.\nDo you want to continue printing without it?",
          MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_YESNO},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ended e = Print(c.job);
        EXPECT_LE(e.endDoc, 0);
        EXPECT_EQ(e.error, DWORD{ERROR_CANCELLED});
        ASSERT_EQ(e.shown.size(), 1u) << "the replay's box alone";
        EXPECT_EQ(e.shown[0].caption, c.box.caption);
        EXPECT_EQ(e.shown[0].text, c.box.text);
        EXPECT_EQ(e.shown[0].flags, c.box.flags);
        if (c.wholeReplayAtBox) {
            ASSERT_EQ(e.jobsAtBox.size(), 2u) << "the recording job and the replay's";
            EXPECT_EQ(e.lastStatusAtBox & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED),
                      DWORD{JOB_STATUS_SPOOLING})
                << "the refused job is still open";
            EXPECT_EQ(Sheets(e.lastBytesAtBox), 2u) << "3 pages 2-up";
        }
        ASSERT_EQ(e.jobSizes.size(), 1u) << "the replay's job is aborted";
        EXPECT_EQ(e.jobSizes[0], 0u) << "the recording job stays empty";
        EXPECT_FALSE(e.setLeft) << "the replay that opened the set deletes it";
        EXPECT_FALSE(e.launchLeft);
    }
}

// A hand-off that reaches no replay shows the driver's box with the error
// that stopped it, and leaves the set for the clean-up at the next logon;
// a launch file the program never got is deleted.
TEST(ReplayFailure, HandOffsThatReachNoReplayKeepTheSet) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto plain = Sample("LX4535.SPC");
    const auto program = ProgramModel();
    ASSERT_FALSE(program.empty());
    struct Case {
        const char* label;
        Job job;
        DWORD error;
    } cases[] = {
        {"the model library is missing",
         {.image = plain,
          .edit = TwoUp,
          .atEnd = [](const std::u16string&) { winplat::test::HideModule("R4KTSPA6.DLL"); }},
         DWORD{ERROR_MOD_NOT_FOUND}},
        {"the outside program is missing",
         {.image = program,
          .edit = TwoUp,
          .program = true,
          .faults = [] { winplat::test::HideModule("R4KTEMA6.EXE"); }},
         DWORD{ERROR_FILE_NOT_FOUND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ended e = Print(c.job);
        EXPECT_LE(e.endDoc, 0);
        EXPECT_EQ(e.error, c.error);
        ASSERT_EQ(e.shown.size(), 1u);
        EXPECT_EQ(e.shown[0].caption, u"Error");
        EXPECT_EQ(e.shown[0].text, kFailedToPrint);
        EXPECT_EQ(e.shown[0].flags, kDriverBoxFlags);
        EXPECT_EQ(e.jobSizes.size(), 1u) << "no replay job";
        EXPECT_TRUE(e.setLeft);
        EXPECT_FALSE(e.launchLeft);
    }
}

// Every entry of the replay's error table as the user sees it, through the
// library's own texts; an index outside the table shows nothing.
TEST(ReplayErrorBox, EveryEntryWithItsTextCaptionAndFlags) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    pclscript::test::PrinterSandbox box("LX4535.SPC");
    WCHAR driver[pclscript::kMaxPath] = {};
    ASSERT_TRUE(pclscript::GetPrinterDriverFolder(box.printer(), driver, pclscript::kMaxPath));
    HMODULE library = LoadLibraryW((std::u16string(driver) + u"R4KTEMA6.DLL").c_str());
    ASSERT_NE(library, nullptr);
    SetReplayModule(library);
    struct Case {
        int index;
        const char16_t* text;  // null: no box
        const char16_t* caption;
        UINT flags;
        int result;
    } cases[] = {
        {-1, nullptr, nullptr, 0, 0},
        {0, u"Not enough memory. Close some application and retry printing again.", u"Error",
         0x11010, IDOK},
        {1, u"Cannot read printing data correctly. Quit printing.", u"Error", 0x11010, IDOK},
        {2, u"Cannot read the overlay file.", u"Print Overlay", 0x11030, IDOK},
        {3, u"Cannot read the watermark file.\nDo you want to continue printing without it?",
         u"Print Watermark", 0x11134, IDNO},
        {4, u"Failed to create an overlay file.", u"Make Overlay", 0x11010, IDOK},
        {5, u"The file you specified already exists.\nDo you want to replace it?", u"Make Overlay",
         0x11134, IDNO},
        {6, kFailedToPrint, u"Error", 0x11010, IDOK},
        {7, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ui::Script script;
        script.OnMessageBox(u"", IDOK).OnMessageBox(u"Do you want", IDNO);
        EXPECT_EQ(ShowReplayError(c.index), c.result);
        const auto& shown = script.History();
        if (!c.text) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].flags, c.flags);
    }
    SetReplayModule(nullptr);
    FreeLibrary(library);
}

}  // namespace replay_failures_test
}  // namespace emfspec
