// Recorded jobs through the engine's device: the own spool set a document
// leaves (job number, records, page files), the end of a finished set, the
// first-page-only option, write failures on the job file and on a page file,
// a job deleted in the spooler, the run-once entry, OutFile.INI and the
// error box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "emf_page_test_util.h"
#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/pdev.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/render/draw_gate.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/engine_device.h"
#include "winplat/ui_testing.h"

namespace pclscript {
namespace {

using test::Le32;
using test::PrivOf;
using WString = std::u16string;

// Prints small documents through the driver's device and then reads back the spool set on disk.
// RecordingDevice opens the device for recording with the replay library hidden; a document runs
// StartDoc, StartPage and EndPage for its pages, then EndDoc, inside BoxesDuring, which answers
// and collects the message boxes. JobRecords splits the resulting job file, such as ZUQ50007.SPL,
// and the page files lie in a folder of the same stem. Other tests use bare contexts without a
// device, for resets, the OutFile.INI list, the error box and the hook dispatch.
std::vector<uint8_t> Sample(const char* file) {
    return test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

// A Windows file's bytes; empty when it does not exist.
std::vector<uint8_t> ReadWindowsFile(const WString& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    // An empty file gives the same empty vector as a missing one, so a test that cares about the
    // difference asks Exists as well.
    std::vector<uint8_t> out(GetFileSize(f, nullptr));
    DWORD got = 0;
    if (!out.empty()) ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
    CloseHandle(f);
    return out;
}

// Holds for folders too, which lets the tests see whether a set's page folder is gone.
bool Exists(const WString& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A device of the driver recording a job of a sample model on Vista. The
// replay library is hidden, so that every set a document finishes stays for
// the checks (tests/test_replay_handoff.cc replays them).
struct RecordingDevice {
    explicit RecordingDevice(const std::vector<uint8_t>& image, DWORD overlayFlags = 0)
        : sandbox("", &image) {
        winplat::test::HideModule("R4KTEMA6.DLL");
        auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
        PrivOf(dm).graphicsMode = 0;
        PrivOf(dm).processingFlags = kProcessingReplay;
        PrivOf(dm).overlayFlags = overlayFlags;
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        device = winplat::engine::Device::Open(test::GraphicsDriverPath(),
                                               reinterpret_cast<const DEVMODEW*>(dm.data()),
                                               options, &error);
        WCHAR folder[kMaxPath] = {};
        // `spool` stays empty when the device did not open or the model's folder cannot be named.
        // It is worked out here once, before a test hides further modules.
        if (device && GetModelDataFolder(pdev(), folder)) spool = WString(folder) + u"spool\\";
    }
    PdevContext* pdev() const { return reinterpret_cast<PdevContext*>(device->dhpdev()); }
    // Job 50007 has the stem ZUQ50007 in the spool folder: with .SPL it names the job file, with
    // .FON the font keys, and bare the folder of page files.
    WString Stem(DWORD number) const {
        std::string digits = std::to_string(number);
        return spool + u"ZUQ" + test::W(digits);
    }
    WString JobFile(DWORD number) const { return Stem(number) + u".SPL"; }
    WString PageFile(DWORD number, int page) const {
        char name[32];
        std::snprintf(name, sizeof name, "\\EMF%05d.DAT", page);
        return Stem(number) + test::W(name);
    }
    // A document of `pages` empty pages; the result of EndDoc, and *pagesOk
    // whether every page call succeeded.
    BOOL Print(const WString& name, DWORD jobId, int pages, bool* pagesOk = nullptr) {
        bool ok = device->StartDoc(name, jobId) != FALSE;
        for (int i = 0; i < pages; ++i) {
            // The call stands left of && so that it is made even after an earlier failure.
            ok = device->StartPage() && ok;
            ok = device->EndPage() && ok;
        }
        if (pagesOk) *pagesOk = ok;
        // Clears the thread's error, so that what the caller reads with GetLastError afterwards
        // comes from EndDoc.
        SetLastError(0);
        return device->EndDoc(false);
    }

    // Declared before `device` and so destroyed after it: the device closes while its printer
    // sandbox still exists.
    test::PrinterSandbox sandbox;
    std::unique_ptr<winplat::engine::Device> device;
    std::string error;
    WString spool;
};

// One record of the job file. `size` counts the 8-byte header of tag and size as well, and
// `offset` is where the tag starts, so the payload begins at offset + 8.
struct RecordFrame {
    uint32_t tag, size;
    size_t offset;
};

// Walks from header to header, starting after the two dwords that open the file. A file with stray
// bytes at its end, or one too short for those dwords, fails the last check because `at` then
// differs from the file size.
std::vector<RecordFrame> JobRecords(const std::vector<uint8_t>& file) {
    std::vector<RecordFrame> out;
    size_t at = 8;
    while (file.size() >= at + 8) {
        const uint32_t tag = Le32(file, at), size = Le32(file, at + 4);
        // A size of 0 would keep the walk in place for ever. Comparing with the bytes left avoids
        // an overflowing sum: at offset 80 of a 100-byte file a size of 24 is refused because 24 >
        // 20.
        if (size < 8 || size > file.size() - at) {
            ADD_FAILURE() << "bad record at " << at;
            break;
        }
        out.push_back({tag, size, at});
        at += size;
    }
    EXPECT_EQ(at, file.size()) << "records fill the job file";
    return out;
}

std::vector<uint32_t> Tags(const std::vector<RecordFrame>& records) {
    std::vector<uint32_t> tags;
    for (const RecordFrame& r : records) tags.push_back(r.tag);
    return tags;
}

// The error boxes shown while `body` runs: their texts.
std::vector<WString> BoxesDuring(const std::function<void()>& body) {
    // The script has to exist before `body` runs and until its history is read. Answering with
    // IDOK closes the boxes without anyone at the screen.
    winplat::test::ui::Script script;
    script.OnMessageBox(u"", IDOK);
    body();
    std::vector<WString> texts;
    for (const auto& shown : script.History()) texts.push_back(shown.text);
    return texts;
}

// A complete set must survive when the replay cannot run: EndDoc returns FALSE and one box
// appears, yet the job file and both page files stay on disk and agree with each other.
TEST(SpoolSet, TwoPagesEndAsAFinishedSetWithoutTheReplayLibrary) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    ASSERT_FALSE(d.spool.empty());
    BOOL ended = TRUE;
    DWORD error = 0;
    bool pagesOk = false;
    const auto boxes = BoxesDuring([&] {
        ended = d.Print(u"Report.docx", 7, 2, &pagesOk);
        // Read inside the body, before the code that gathers the boxes can change the thread's
        // error.
        error = GetLastError();
    });
    EXPECT_TRUE(pagesOk);
    EXPECT_FALSE(ended) << "no replay ran: not reported as printed";
    EXPECT_EQ(error, DWORD{ERROR_MOD_NOT_FOUND});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Failed to print a document.");
    // The set's number is the job id plus 50000, so job 7 becomes 50007.
    EXPECT_EQ(d.pdev()->jobNumber, 50007u);

    const std::vector<uint8_t> job = ReadWindowsFile(d.JobFile(50007));
    ASSERT_FALSE(job.empty()) << "the set is kept";
    EXPECT_EQ(Le32(job, 0), 2u) << "page count";
    EXPECT_EQ(Le32(job, 4), 0u);
    const auto records = JobRecords(job);
    const std::vector<uint32_t> want = {kSpoolTagDevmode, kSpoolTagNames, kSpoolTagPage,
                                        kSpoolTagPageEnd, kSpoolTagPage,  kSpoolTagPageEnd,
                                        kSpoolTagEnd};
    ASSERT_EQ(Tags(records), want);
    // The record header takes 8 bytes and the ANSI DEVMODE 156, which leaves 1060 for the private
    // part.
    EXPECT_EQ(records[0].size, 1224u) << "DEVMODE";
    // In the ANSI form the 32-byte device name and two words come before dmSize at 36, and
    // dmDriverExtra follows at 38. The 8 skips the record header.
    EXPECT_EQ(test::Le16(job, records[0].offset + 8 + 36), 156) << "dmSize, ANSI form";
    EXPECT_EQ(test::Le16(job, records[0].offset + 8 + 38), kPrivateDevmodeSize);
    const std::string printer = "Office Printer", document = "Report.docx";
    // The names start 20 bytes into the record, the value stored at + 8, and three zero bytes come
    // on top of their characters: 20 + 14 + 11 + 3 = 48.
    EXPECT_EQ(records[1].size, 23 + printer.size() + document.size()) << "STD";
    EXPECT_EQ(Le32(job, records[1].offset + 8), 20u);
    const std::string names(
        job.begin() + static_cast<ptrdiff_t>(records[1].offset + 20),
        job.begin() + static_cast<ptrdiff_t>(records[1].offset + records[1].size));
    EXPECT_EQ(names, printer + '\0' + document + '\0' + '\0');
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        // Records 0 and 1 are the DEVMODE and the names; after them page and page end alternate,
        // so page 1 is record 2 and page 2 is record 4.
        const RecordFrame& ftm = records[static_cast<size_t>(2 * page)];
        const std::string path(job.begin() + static_cast<ptrdiff_t>(ftm.offset + 8),
                               job.begin() + static_cast<ptrdiff_t>(ftm.offset + ftm.size - 1));
        EXPECT_EQ(test::W(path), d.PageFile(50007, page));
        const std::vector<uint8_t> emf = ReadWindowsFile(d.PageFile(50007, page));
        ASSERT_EQ(emf.size(), 160u) << "an empty page";
        test::CheckPageFile(emf);
        test::PlayPageFile(emf);
    }
}

// Drives the recording through GDI calls, with a ResetDCW to landscape between the pages. The set
// must carry on under the same job number and gain a second DEVMODE record ahead of page 2.
TEST(SpoolSet, ResetBetweenPagesThroughAPrinterDc) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        DWORD processing;  // of the DEVMODE the reset brings
        DWORD events;
    } cases[] = {
        {"the new DEVMODE asks for the recording too", kProcessingReplay, 0},
        // The document event has not run yet: the job state alone keeps
        // the recording.
        {"the job state keeps the recording", 0,
         DRIVER_JOB_STARTED | DRIVER_JOB_PAGES_SENT | DRIVER_JOB_REPLAY_MODE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const auto image = Sample("LX4535.SPC");
        test::PrinterSandbox box("", &image);
        winplat::test::HideModule("R4KTEMA6.DLL");
        auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
        PrivOf(dm).graphicsMode = 0;
        PrivOf(dm).processingFlags = kProcessingReplay;
        // The UI library revises the DC's DEVMODEs: a recording stays asked
        // for only where the replay has something to do.
        PrivOf(dm).layoutMode = LAYOUT_NUP;
        PrivOf(dm).pagesPerSheet = 2;
        HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                           reinterpret_cast<const DEVMODEW*>(dm.data()));
        ASSERT_NE(dc, nullptr);
        int ended = 0;
        DWORD error = 0;
        int job = 0;
        const auto boxes = BoxesDuring([&] {
            DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
            job = StartDocW(dc, &di);
            // A failed ASSERT leaves the lambda but not the test; `ended` then stays 0 and the
            // check against SP_ERROR fails as well.
            ASSERT_GT(job, 0);
            EXPECT_GT(StartPage(dc), 0);
            EXPECT_GT(EndPage(dc), 0);
            // A copy, so the DEVMODE the DC was opened with stays portrait and the two DEVMODE
            // records can be told apart.
            auto landscape = dm;
            test::PubOf(landscape).dmOrientation = DMORIENT_LANDSCAPE;
            PrivOf(landscape).processingFlags = k.processing;
            PrivOf(landscape).eventFlags = k.events;
            EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(landscape.data())), dc);
            EXPECT_GT(StartPage(dc), 0);
            EXPECT_GT(EndPage(dc), 0);
            SetLastError(0);
            ended = EndDoc(dc);
            error = GetLastError();
        });
        DeleteDC(dc);
        EXPECT_EQ(ended, SP_ERROR);
        EXPECT_EQ(error, DWORD{ERROR_MOD_NOT_FOUND}) << "the driver's error reaches the caller";
        EXPECT_EQ(boxes.size(), 1u);
        // There is no RecordingDevice here, so a bare context on the same printer works out the
        // folder that holds the set.
        test::BareContext bare(box.printer());
        WCHAR folder[kMaxPath] = {};
        ASSERT_TRUE(GetModelDataFolder(bare.get(), folder));
        const WString stem =
            WString(folder) + u"spool\\ZUQ" + test::W(std::to_string(job + kSpoolJobNumberBase));
        const std::vector<uint8_t> set = ReadWindowsFile(stem + u".SPL");
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(Le32(set, 0), 2u);
        const auto records = JobRecords(set);
        // The extra DEVMODE moves the second page to record 5, which is why records[4] below is
        // the landscape DEVMODE.
        const std::vector<uint32_t> want = {kSpoolTagDevmode, kSpoolTagNames,   kSpoolTagPage,
                                            kSpoolTagPageEnd, kSpoolTagDevmode, kSpoolTagPage,
                                            kSpoolTagPageEnd, kSpoolTagEnd};
        ASSERT_EQ(Tags(records), want);
        // dmOrientation of the ANSI form, after the 32-byte name and 12 bytes.
        EXPECT_EQ(test::Le16(set, records[0].offset + 8 + 44), DMORIENT_PORTRAIT);
        EXPECT_EQ(test::Le16(set, records[4].offset + 8 + 44), DMORIENT_LANDSCAPE);
        for (int page = 1; page <= 2; ++page) {
            char name[32];
            std::snprintf(name, sizeof name, "\\EMF%05d.DAT", page);
            const std::vector<uint8_t> emf = ReadWindowsFile(stem + test::W(name));
            ASSERT_EQ(emf.size(), 160u);
            test::CheckPageFile(emf);
        }
    }
}

// A job file that already exists under the wanted number is another job's, so the driver must move
// on to the next one: 50007 is taken, and 50008 is used for the job file and the page folder
// alike.
TEST(SpoolSet, JobNumberSkipsATakenName) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    // CREATE_NEW makes a file but not the folders above it, and no page has been recorded yet.
    ASSERT_TRUE(CreateDirectoryTree(d.spool.c_str()));
    HANDLE taken =
        CreateFileW(d.JobFile(50007).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(taken, INVALID_HANDLE_VALUE);
    CloseHandle(taken);
    BoxesDuring([&] { d.Print(u"Report.docx", 7, 1); });
    EXPECT_EQ(d.pdev()->jobNumber, 50008u);
    EXPECT_EQ(Le32(ReadWindowsFile(d.JobFile(50008)), 0), 1u);
    EXPECT_TRUE(Exists(d.PageFile(50008, 1)));
    EXPECT_TRUE(ReadWindowsFile(d.JobFile(50007)).empty()) << "the other job's file is untouched";
}

TEST(SpoolSet, FirstPageOnlyAndNoDocumentName) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // An overlayFlags value of 1 selects the first page alone: five pages are printed and counted,
    // one is recorded.
    RecordingDevice d(Sample("LX4535.SPC"), 1);
    ASSERT_TRUE(d.device) << d.error;
    BoxesDuring([&] { d.Print(u"", 9, 5); });
    EXPECT_EQ(d.pdev()->pageCount, 5u);
    const std::vector<uint8_t> job = ReadWindowsFile(d.JobFile(50009));
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(Le32(job, 0), 1u) << "first page only";
    const auto records = JobRecords(job);
    // DEVMODE, names, page, page end and end marker make five records; a second page would add two
    // more.
    EXPECT_EQ(Tags(records).size(), 5u) << "one page listed";
    EXPECT_TRUE(Exists(d.PageFile(50009, 1)));
    EXPECT_FALSE(Exists(d.PageFile(50009, 2)));
    EXPECT_EQ(records[1].size, 23u + 14u) << "an empty document name";
}

// A failed write to the job file ends the recording: StartPage fails, the calls after it stay
// quiet, and EndDoc succeeds with the files of page 1 deleted.
TEST(SpoolSet, DiskFullOnTheJobFile) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    BOOL started = TRUE, ended = FALSE;
    const auto boxes = BoxesDuring([&] {
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", 7));
        ASSERT_TRUE(d.device->StartPage());
        ASSERT_TRUE(d.device->EndPage());
        // The DEVMODE changes, so the second page starts with a record.
        d.pdev()->devmode.dm.dmOrientation = DMORIENT_LANDSCAPE;
        // Set after page 1 is recorded, so a job file and a page file already exist when the write
        // fails. The changed DEVMODE forces a write to the job file inside StartPage, which makes
        // that call the one to fail.
        winplat::test::FailWrites("ZUQ50007.SPL", ERROR_DISK_FULL);
        started = d.device->StartPage();
        // These calls come after the failure and must not bring up a second box.
        d.device->EndPage();
        d.device->StartPage();
        // Writes work again before EndDoc, so the result below shows how the job ends and not a
        // further write error.
        winplat::test::FailWrites("", 0);
        ended = d.device->EndDoc(false);
    });
    EXPECT_FALSE(started);
    EXPECT_TRUE(ended);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.size(), 1u) << "the disk-full box once";
    EXPECT_EQ(boxes[0].substr(0, 20), u"There are not enough");
    EXPECT_FALSE(Exists(d.JobFile(50007))) << "the set is deleted";
    EXPECT_FALSE(Exists(d.PageFile(50007, 1)));
    EXPECT_FALSE(Exists(d.Stem(50007)));
}

// Unlike the job file, a page file that cannot be written fails none of the page calls. The error
// is kept until the job ends, when the disk-full box appears, the set is deleted and EndDoc
// returns TRUE.
TEST(SpoolSet, WriteErrorInAPageFileIsReportedAtTheEnd) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    bool pagesOk = false;
    BOOL ended = FALSE;
    std::vector<WString> boxesAtPages;
    const auto boxes = BoxesDuring([&] {
        // Matches the second of three page files, so the good files of pages 1 and 3 have to be
        // removed along with it.
        winplat::test::FailWrites("EMF00002.DAT", ERROR_DISK_FULL);
        ended = d.Print(u"Report.docx", 7, 3, &pagesOk);
        winplat::test::FailWrites("", 0);
    });
    EXPECT_TRUE(pagesOk) << "a failed page-file write fails no call";
    EXPECT_TRUE(ended) << "the job is dropped, not failed";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 20), u"There are not enough");
    // Zero again: the stored error does not outlast the job that caused it.
    EXPECT_EQ(d.pdev()->emfWriteError, 0u);
    EXPECT_FALSE(Exists(d.JobFile(50007)));
    EXPECT_FALSE(Exists(d.PageFile(50007, 1)));
    EXPECT_FALSE(Exists(d.Stem(50007)));
}

// The folder is needed when the first page starts, so hiding the model library after StartDoc
// makes StartPage the call that fails.
TEST(SpoolSet, NoModelDataFolderStopsThePageTouchingNoFile) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    ASSERT_FALSE(d.spool.empty());
    BOOL started = TRUE;
    const auto boxes = BoxesDuring([&] {
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", 7));
        // The model library cannot be loaded: no folder can be named.
        winplat::test::HideModule("R4KTSPA6.DLL");
        started = d.device->StartPage();
        d.device->EndPage();
        d.device->EndDoc(false);
    });
    EXPECT_FALSE(started);
    EXPECT_EQ(boxes.size(), 1u);
    // Drops the trailing backslash to ask for the spool folder itself, which must not have been
    // created either.
    EXPECT_FALSE(Exists(d.spool.substr(0, d.spool.size() - 1)));
}

// Calls DrvResetPDEV on two bare contexts. Outside a document the new context starts with no job;
// inside one it takes over the running job's number, page count, folder, pending write error and
// document name.
TEST(SpoolSet, ResetOutsideAndInsideADocument) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::PrinterSandbox box("LX4535.SPC");
    {
        SCOPED_TRACE("outside a document");
        test::BareContext from(box.printer()), to(box.printer());
        from->devmode.dm.dmOrientation = DMORIENT_LANDSCAPE;
        from->pageCount = 3;
        from->jobNumber = 50007;
        ASSERT_TRUE(
            DrvResetPDEV(reinterpret_cast<DHPDEV>(from.get()), reinterpret_cast<DHPDEV>(to.get())));
        EXPECT_EQ(std::memcmp(to->lastSpooledDevmode, &from->devmode, sizeof(DriverDevmode)), 0);
        EXPECT_EQ(to->pageCount, 0u);
        EXPECT_EQ(to->jobNumber, 0u);
        EXPECT_EQ(to->jobFlags, 0u);
    }
    {
        SCOPED_TRACE("inside a recorded document");
        test::BareContext from(box.printer()), to(box.printer());
        // kJobAskUserAtPrint is set here and absent from the flags expected in `to`: the started
        // and header flags are carried over, this one is not, and kJobTookOver is added.
        from->jobFlags = kJobStarted | kJobHeaderSent | kJobAskUserAtPrint;
        from->jobModeFlags = kModeOwnEmf;
        from->pageCount = 3;
        from->printedPageCount = 0;
        from->jobNumber = 50007;
        from->documentStarted = 1;
        from->osVersion = 0x60000;
        from->emfWriteError = ERROR_DISK_FULL;
        const WString folder = u"C:\\spool\\";
        std::memcpy(from->spoolFolder, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
        // A filler that marks this buffer: 0x5A at byte 100 of the new context shows that the last
        // recorded copy was passed on and not the current DEVMODE.
        std::memset(from->lastSpooledDevmode, 0x5A, sizeof from->lastSpooledDevmode);
        // Taken from the context's own heap, since the context owns its document name. Of the 16
        // zeroed bytes, 8 hold the three characters and their terminating zero.
        auto* name = static_cast<WCHAR*>(HeapAlloc(from->heap, HEAP_ZERO_MEMORY, 16));
        std::memcpy(name, u"Doc", 8);
        from->documentName = name;
        ASSERT_TRUE(
            DrvResetPDEV(reinterpret_cast<DHPDEV>(from.get()), reinterpret_cast<DHPDEV>(to.get())));
        EXPECT_EQ(to->jobFlags, kJobTookOver | kJobStarted | kJobHeaderSent);
        EXPECT_EQ(to->pageCount, 3u);
        EXPECT_EQ(to->jobNumber, 50007u);
        EXPECT_EQ(to->osVersion, 0x60000u);
        EXPECT_EQ(to->emfWriteError, DWORD{ERROR_DISK_FULL});
        EXPECT_EQ(WString(to->spoolFolder), folder);
        EXPECT_EQ(to->lastSpooledDevmode[100], 0x5A) << "the copy last recorded";
        ASSERT_NE(to->documentName, nullptr);
        EXPECT_EQ(WString(to->documentName), u"Doc");
        // The old context gives the name up, so just one of the two holds it after the reset.
        EXPECT_EQ(from->documentName, nullptr);
    }
}

// A job marked for deletion in the spooler while it is being recorded is dropped without a
// message, and EndDoc still reports success.
TEST(SpoolSet, JobDeletedInTheSpoolerDeletesTheSet) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    RecordingDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.docx"), nullptr, nullptr};
    // A real spooler job is needed, since the test changes its status; most tests here pass a
    // made-up id such as 7.
    const DWORD jobId = StartDocPrinterW(d.sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(jobId, 0u);
    BOOL ended = FALSE;
    const auto boxes = BoxesDuring([&] {
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", jobId));
        ASSERT_TRUE(d.device->StartPage());
        ASSERT_TRUE(winplat::spooler::SetJobStatus(jobId, JOB_STATUS_DELETING));
        d.device->EndPage();
        ended = d.device->EndDoc(false);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Exists(d.JobFile(jobId + kSpoolJobNumberBase)));
    EXPECT_FALSE(Exists(d.Stem(jobId + kSpoolJobNumberBase)));
}

// One font used on three pages must be saved a single time, and just for the model whose replay
// runs in another program.
TEST(SpoolSet, FontsAreSavedOnceForTheOutsideReplayProgram) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const std::string fontFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(fontFile)) GTEST_SKIP() << "fonts missing";
    // The sample model replays in-process; the variant names the outside
    // program, which installs the job's fonts from the set.
    const auto outside = test::CompileVariant(
        "lx4535.json", [](test::Json& j) { j["platformFlags"][1]["flags"] = "0x38"; });
    ASSERT_FALSE(outside.empty());
    const auto inProcess = Sample("LX4535.SPC");
    struct Case {
        const char* label;
        // A reference, so the images must outlive the table; that is why the sample is held in
        // `inProcess` first.
        const std::vector<uint8_t>& image;
        bool saved;
    } cases[] = {{"outside replay program", outside, true},
                 {"in-process replay", inProcess, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingDevice d(c.image);
        ASSERT_TRUE(d.device) << d.error;
        FONTOBJ* font = winplat::engine::CreateFont(fontFile, 0, 100, 0, nullptr);
        BRUSHOBJ* ink = winplat::engine::CreateSolidBrush(0);
        ASSERT_NE(font, nullptr);
        // The font's unique number is the key under which it is saved, both in the .FON file and
        // in the name of its F_ file.
        const ULONG_PTR key = font->iTTUniq;
        ASSERT_NE(key, 0u);
        bool drawn = true;
        BoxesDuring([&] {
            ASSERT_TRUE(d.device->StartDoc(u"Report.docx", 7));
            for (int page = 0; page < 3; ++page) {
                ASSERT_TRUE(d.device->StartPage());
                drawn = d.device->TextOut(font, u"Abc", POINTL{400, 600}, nullptr, ink, nullptr,
                                          nullptr, 0x0D0D) &&
                        drawn;
                ASSERT_TRUE(d.device->EndPage());
            }
            d.device->EndDoc(false);
        });
        winplat::engine::DeleteFont(font);
        winplat::engine::DeleteBrush(ink);
        EXPECT_TRUE(drawn);

        const std::vector<uint8_t> keys = ReadWindowsFile(d.Stem(50007) + u".FON");
        size_t fontFiles = 0;
        // With an error code the iterator does not throw for a folder that is missing or cannot be
        // read; it compares equal to the end, and the count stays 0.
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(winplat::test::HostPathOf(d.Stem(50007)), ec))
            fontFiles += e.path().filename().string().rfind("F_", 0) == 0;
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const std::vector<uint8_t> emf = ReadWindowsFile(d.PageFile(50007, page));
            ASSERT_FALSE(emf.empty());
            size_t runs = 0;
            for (const auto& r : test::CheckPageFile(emf)) runs += r.type == EMR_EXTTEXTOUTW;
            EXPECT_EQ(runs, 1u) << "the text is recorded either way";
        }
        if (!c.saved) {
            EXPECT_TRUE(keys.empty());
            EXPECT_FALSE(Exists(d.Stem(50007) + u".FON"));
            EXPECT_EQ(fontFiles, 0u);
            continue;
        }
        ASSERT_EQ(keys.size(), 8u) << "one key for three pages";
        uint64_t held = 0;
        std::memcpy(&held, keys.data(), 8);
        EXPECT_EQ(held, uint64_t{key});
        EXPECT_EQ(fontFiles, 1u);
        char name[40];
        // The key becomes 16 upper-case hex digits with leading zeros: 0x1A2B gives
        // F_0000000000001A2B.TMP.
        std::snprintf(name, sizeof name, "\\F_%016llX.TMP", static_cast<unsigned long long>(key));
        EXPECT_EQ(ReadWindowsFile(d.Stem(50007) + test::W(name)), test::ReadHostFile(fontFile))
            << "the font file as it is";
    }
}

// The run-once value of the model, or empty.
WString RunOnceValue(const WString& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    WCHAR data[600] = {};
    DWORD type = 0, size = sizeof data;
    const LONG got =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_SZ) return {};
    EXPECT_EQ(size % 2, 0u);
    EXPECT_GE(size, 2u);
    // The size is in bytes and a character takes two, so "ab" with its zero is 6 bytes and ends at
    // index 2. `data` starts zeroed, so the string alone would not show that the stored zero is
    // missing.
    if (size >= 2) {
        EXPECT_EQ(data[size / 2 - 1], 0) << "the data carries its terminating zero";
    }
    return WString(data);
}

TEST(SpoolSet, RunOnceEntryNamesTheCleanUpProgram) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const WString name = u"EMF_Orvane_LX_Series_LX-4535";
    {
        SCOPED_TRACE("LX4535");
        RecordingDevice d(Sample("LX4535.SPC"));
        ASSERT_TRUE(d.device) << d.error;
        BoxesDuring([&] { d.Print(u"Report.docx", 7, 1); });
        WCHAR driver[kMaxPath] = {};
        ASSERT_TRUE(GetPrinterDriverFolder(d.sandbox.printer(), driver, kMaxPath));
        // The folder goes into the command without its backslash, because a backslash right before
        // the closing quote is commonly parsed as escaping it.
        const WString spool = d.spool.substr(0, d.spool.size() - 1);
        EXPECT_EQ(RunOnceValue(name),
                  u"\"" + WString(driver) + u"R4KTCLN.EXE\" \"" + spool + u"\"");
    }
    {
        SCOPED_TRACE("no clean-up program in the module list");
        const auto variant = test::CompileVariant("lx4535.json", [](test::Json& j) {
            auto& modules = j["modules"];
            for (size_t i = 0; i < modules.size(); ++i) {
                if (modules[i]["kind"] == 39) {
                    modules.erase(i);
                    // Erasing shifts the later entries and shortens the list, so the search stops
                    // at the first match.
                    break;
                }
            }
        });
        ASSERT_FALSE(variant.empty());
        RecordingDevice d(variant);
        ASSERT_TRUE(d.device) << d.error;
        BoxesDuring([&] { d.Print(u"Report.docx", 7, 1); });
        // The recording does not depend on the clean-up program: the set is there, the run-once
        // entry is not.
        EXPECT_TRUE(Exists(d.JobFile(50007)));
        EXPECT_EQ(RunOnceValue(name), u"");
    }
}

// A context of a recorded job on LX4535 whose spool folder exists, and the
// path of its OutFile.INI.
struct OutFileList {
    OutFileList() : pdev(box.printer()) {
        WCHAR folder[kMaxPath] = {};
        // Leaving early keeps `ini` empty, and the tests check that before they use the list.
        if (!GetModelDataFolder(pdev.get(), folder)) return;
        const WString spool = WString(folder) + u"spool\\";
        if (!CreateDirectoryTree(spool.c_str())) return;
        std::memcpy(pdev->spoolFolder, spool.c_str(), (spool.size() + 1) * sizeof(WCHAR));
        ini = spool + u"OutFile.INI";
    }
    // The tests point outputFileName at a local string declared after the list, which is destroyed
    // before it. Clearing the pointer here, before the members go, keeps it from dangling while
    // the context is torn down.
    ~OutFileList() { pdev->outputFileName = nullptr; }

    test::PrinterSandbox box{"LX4535.SPC"};
    test::BareContext pdev;
    WString ini;  // empty when the folder could not be made
};

// Follows an entry through its life: AddOutFileEntry stores the job number and destination, and
// CompleteOutFileEntry later finds the entry by job number, moves the temporary output to the
// destination and removes the keys.
TEST(SpoolSet, OutFileEntries) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    OutFileList list;
    ASSERT_FALSE(list.ini.empty());
    test::BareContext& pdev = list.pdev;
    const WString& ini = list.ini;
    WString dest = u"C:\\out\\report.prn";
    ASSERT_TRUE(CreateDirectoryTree(u"C:\\out"));
    // The destination has to exist beforehand; the end of the test shows that a missing one is
    // refused.
    HANDLE f = CreateFileW(dest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    WString name = dest;
    pdev->outputFileName = name.data();
    pdev->jobNumber = 50007;

    EXPECT_FALSE(AddOutFileEntry(pdev.get())) << "not printing to a file";
    pdev->printToFile = 1;
    ASSERT_TRUE(AddOutFileEntry(pdev.get()));
    auto read = [&](const WString& key) {
        WCHAR v[kMaxPath] = {};
        GetPrivateProfileStringW(u"OutputFileFlag", key.c_str(), u"", v, kMaxPath, ini.c_str());
        return WString(v);
    };
    // Job number 50007 is C357 in hex, written with eight digits like the index in the key name.
    EXPECT_EQ(read(u"JobID_00000000"), u"0000C357");
    EXPECT_EQ(read(u"Dest_00000000"), dest);

    // The replay pass: its own job number, the temporary file as its output.
    WString temp = u"C:\\out\\replay.tmp";
    f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "PAGES", 5, &written, nullptr);
    CloseHandle(f);
    // 0x2A is 42, the job number the context gets below, so this entry is the one to complete. Its
    // Dest key is still the one AddOutFileEntry wrote.
    WritePrivateProfileStringW(u"OutputFileFlag", u"JobID_00000000", u"0000002A", ini.c_str());
    WritePrivateProfileStringW(u"OutputFileFlag", u"Source_00000000", temp.c_str(), ini.c_str());
    pdev->jobNumber = 42;
    pdev->outputFileName = temp.data();
    EXPECT_FALSE(CompleteOutFileEntry(pdev.get())) << "only in the replay pass";
    // This mode marks the replay pass: with the same entry and job number the call just before was
    // refused.
    pdev->jobModeFlags = kModeComposedSheet;
    ASSERT_TRUE(CompleteOutFileEntry(pdev.get()));
    EXPECT_EQ(ReadWindowsFile(dest), (std::vector<uint8_t>{'P', 'A', 'G', 'E', 'S'}));
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(read(u"JobID_00000000"), u"");
    EXPECT_EQ(read(u"Dest_00000000"), u"");
    EXPECT_EQ(read(u"Source_00000000"), u"");

    // A destination the first page would not print to is refused; the entry
    // goes all the same.
    f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    WritePrivateProfileStringW(u"OutputFileFlag", u"JobID_00000000", u"0000002A", ini.c_str());
    WritePrivateProfileStringW(u"OutputFileFlag", u"Source_00000000", temp.c_str(), ini.c_str());
    WritePrivateProfileStringW(u"OutputFileFlag", u"Dest_00000000", u"C:\\out\\new.prn",
                               ini.c_str());
    EXPECT_FALSE(CompleteOutFileEntry(pdev.get()));
    EXPECT_FALSE(Exists(u"C:\\out\\new.prn"));
    EXPECT_TRUE(Exists(temp)) << "the temporary file stays";
    EXPECT_EQ(read(u"JobID_00000000"), u"");
}

// Every free index is looked for through the profile functions, as the
// replay pass reads the list: 10,000 reads of a 10,000-entry file, seconds
// in a plain build and many minutes under the sanitizers, which skip it.
#if defined(__SANITIZE_ADDRESS__)
#define SPOOL_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOL_TESTS_SANITIZED 1
#endif
#endif
// With indexes 0 to 9999 taken, AddOutFileEntry has no free one left and must refuse instead of
// reusing an entry.
TEST(SpoolSet, OutFileListFull) {
#if defined(SPOOL_TESTS_SANITIZED)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    SKIP_WITHOUT_SAMPLE_MODELS();
    OutFileList list;
    ASSERT_FALSE(list.ini.empty());
    test::BareContext& pdev = list.pdev;
    const WString& ini = list.ini;
    WString name = u"C:\\out\\report.prn";
    pdev->printToFile = 1;
    DWORD written = 0;
    HANDLE f;
    // All 10,000 entries taken: no entry.
    pdev->outputFileName = name.data();
    pdev->jobNumber = 50008;
    // The list is written as plain text in one go and not by 10,000 profile writes. The index is
    // hexadecimal, so the keys run from JobID_00000000 to JobID_0000270F.
    std::string text = "[OutputFileFlag]\r\n";
    for (int i = 0; i < 10000; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "JobID_%08X=1\r\n", i);
        text += line;
    }
    f = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
    EXPECT_FALSE(AddOutFileEntry(pdev.get()));
}

TEST(SpoolSet, ErrorBoxOncePerKind) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::PrinterSandbox box("LX4535.SPC");
    test::BareContext pdev(box.printer());
    const auto boxes = BoxesDuring([&] {
        // Seven calls give three boxes: the two disk-full codes share one, 0 shows none, the
        // second out-of-memory error is a repeat, and access denied and the missing module share
        // the general text.
        const DWORD errors[] = {
            ERROR_DISK_FULL,         ERROR_HANDLE_DISK_FULL, 0,
            ERROR_NOT_ENOUGH_MEMORY, ERROR_ACCESS_DENIED,    ERROR_MOD_NOT_FOUND,
            ERROR_NOT_ENOUGH_MEMORY};
        for (DWORD error : errors) ShowPrintError(pdev.get(), error);
    });
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].substr(0, 20), u"There are not enough");
    EXPECT_EQ(boxes[1], u"Not enough memory. Close some application and retry printing again.");
    EXPECT_EQ(boxes[2], u"Failed to print a document.");
    // Without the printer interface library: the built-in texts.
    winplat::test::HideModule("R4KTUC36.DLL");
    // A fresh context is needed, because the disk-full box was already shown for the first one and
    // would not come again there.
    test::BareContext other(box.printer());
    const auto builtIn = BoxesDuring([&] { ShowPrintError(other.get(), ERROR_DISK_FULL); });
    ASSERT_EQ(builtIn.size(), 1u);
    EXPECT_EQ(builtIn[0].substr(0, 20), u"There are not enough");
}

// The route depends on three fields of the context. Recording takes kModeOwnEmf, a started
// document and, as the rows show, a system later than NT 4.0; with the mode set but no document
// started the route is kDone.
TEST(SpoolSet, OneDispatchForEveryHook) {
    struct Case {
        const char* label;
        DWORD mode;
        DWORD started;
        // Major version in the high word and minor in the low one, so 0x50001 is 5.1.
        DWORD os;
        OwnEmfRoute route;
    } cases[] = {
        {"printed directly", 0, 1, 0x60000, OwnEmfRoute::kDraw},
        {"recording", kModeOwnEmf, 1, 0x50001, OwnEmfRoute::kRecord},
        {"before the document starts", kModeOwnEmf, 0, 0, OwnEmfRoute::kDone},
        {"NT 4.0 after the start", kModeOwnEmf, 1, 0x40000, OwnEmfRoute::kDraw},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        PdevContext pdev{};
        pdev.jobModeFlags = k.mode;
        pdev.documentStarted = k.started;
        pdev.osVersion = k.os;
        EXPECT_EQ(OwnEmfDispatch(&pdev), k.route);
    }
}

}  // namespace
}  // namespace pclscript
