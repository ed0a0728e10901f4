// Documents and pages through the engine's device: the job flags, the stream
// that opens and closes a job, aborts, refused jobs, first-page-only jobs, the
// output file test and the raster page still open at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/job/commands.h"
#include "pclscript/job/document.h"
#include "pclscript/job/jobinfo.h"
#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "stream_parser.h"
#include "uispec/shared/jobinfo_block.h"
#include "winplat/engine_device.h"
#include "winplat/ui_testing.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with the macro tested above. The name defined here guards
// both the include of the leak checker's header and the check made in
// JobsOfOneProcessLeaveNothingBehind; without a sanitizer that test only prints its jobs.
#define DOCUMENT_TESTS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The question stands in an #if of its own, because a
// preprocessor that lacks __has_feature could not read it on the line that tests for its
// existence.
#define DOCUMENT_TESTS_LEAK_CHECKED 1
#endif
#endif
#ifdef DOCUMENT_TESTS_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace pclscript {
namespace {

using test::CompileVariant;
using test::Json;
using test::PrinterSandbox;
using test::PrivOf;
using test::PubOf;

// Escape numbers that these tests send through the engine. The first reads the job's state into a
// DWORD, the second aborts the job, and the third hands over the name of the output file.
constexpr ULONG kEscJobState = 32764;
constexpr ULONG kEscAbort = 32765;
constexpr ULONG kEscOutputFile = 32767;
// The flags that the tests compare. Others in jobFlags, such as kJobAskUserAtPrint or
// kJobTookOver, may be set as well and are masked out unless a test names them.
constexpr DWORD kFlagsSeen =
    kJobStarted | kJobAborted | kJobHeaderSent | kJobPageOpen | kJobSkipPages | kJobCancelled;

// Built with an explicit length, so the sequence is taken whole and needs no terminator behind it.
const std::string kUel(reinterpret_cast<const char*>(kUniversalExit), sizeof(kUniversalExit));

std::vector<uint8_t> Sample(const char* file) {
    return test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

using DevmodeEdit = std::function<void(DEVMODEW&, PrivateDevmode&)>;

// Every whole stream a job leaves must read as valid in the stream inspector.
void ExpectInspectorAccepts(const std::string& stream) {
    // The failure message carries the offset at which reading stopped, which is the quickest way
    // into a stream that is not valid.
    const drvinspect::ParseResult r = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    EXPECT_TRUE(r.ok) << "offset " << r.errorOffset << ": " << r.error;
}

// A device of the driver over a printer of a model, with a spool job started
// on the printer and a fixed clock and computer.
struct DocDevice {
    // The clock and the names are set before the spool job is started, because the spooler's job
    // keeps the machine and user of that moment; DocumentNamesAndSystemVersion depends on it. The
    // job is started on the printer only. The device's own StartDoc is left to each test, which
    // passes it jobId.
    explicit DocDevice(const std::vector<uint8_t>& image, const DevmodeEdit& edit = nullptr)
        : sandbox("", &image) {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 9;
        t.wHour = 14;
        winplat::test::SetClock(t, 0);
        winplat::test::SetComputerName("OFFICE-PC");
        winplat::test::SetUserName("alice");
        // Nobody is there to answer a prompt: its dialogs end cancelled.
        winplat::test::ApplySettings("ui.unattended.dialog=IDCANCEL\nui.unattended.msgbox=IDNO\n");
        auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
        // Vector mode is the starting point for these tests. `edit` runs afterwards, so a test
        // that wants raster pages can still set graphicsMode to 1.
        PrivOf(dm).graphicsMode = 0;
        if (edit) edit(PubOf(dm), PrivOf(dm));
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        device = winplat::engine::Device::Open(test::GraphicsDriverPath(),
                                               reinterpret_cast<const DEVMODEW*>(dm.data()),
                                               options, &error);
        // The job is started even when the device did not open; a test finds that out by checking
        // `device` first.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.docx"), nullptr, nullptr};
        jobId = StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        EXPECT_NE(jobId, 0u);
    }
    PdevContext* pdev() const { return reinterpret_cast<PdevContext*>(device->dhpdev()); }
    // Returns what has reached the spooler for this job so far. It can be called in the middle of
    // a document, as the abort test does to see that nothing is added later.
    std::string Output() const {
        auto b = test::ReadHostFile(winplat::spooler::JobOutputPath(jobId));
        return std::string(b.begin(), b.end());
    }
    DWORD JobState() const {
        // A value that no step of the tests expects: if the escape reports success without writing
        // its answer, the comparison fails.
        DWORD state = 0xDEAD;
        EXPECT_EQ(device->Escape(kEscJobState, 0, nullptr, sizeof state, &state), 1u);
        return state;
    }
    // A whole document of `pages` pages; false when any call failed.
    bool Print(int pages, bool startDoc = true) {
        // `startDoc` false leaves the device's StartDoc out but still prints the pages, for jobs
        // whose application skips that call.
        bool ok = !startDoc || device->StartDoc(u"Report.docx", jobId);
        for (int i = 0; i < pages; ++i) {
            // The call stands before `ok` on purpose. The other way round, a first failure would
            // keep the later calls from being made, and the page counters would no longer tell
            // what the driver does with the remaining pages.
            ok = device->StartPage() && ok;
            ok = device->EndPage() && ok;
        }
        return device->EndDoc(false) && ok;
    }
    // Declared before the device so that it is destroyed after it: the driver closes while its
    // printer still exists.
    PrinterSandbox sandbox;
    std::unique_ptr<winplat::engine::Device> device;
    std::string error;
    DWORD jobId = 0;
};

// What a writer sends, caught in the capture buffer of a bare context that
// shares the device context's DEVMODE, names and state.
std::string Written(PdevContext* like, const std::function<void(PdevContext*)>& write) {
    // The writers depend on the state of the job, so the DEVMODE, names, counters and flags are
    // copied over before `write` runs. Call this at the same point of the document at which the
    // driver itself writes, or the two texts will differ.
    test::BareContext bare(like->printer);
    std::memcpy(&bare->devmode, &like->devmode, sizeof(DriverDevmode));
    bare->jobModeFlags = like->jobModeFlags;
    bare->documentName = like->documentName;
    bare->userName = like->userName;
    bare->machineName = like->machineName;
    bare->pageCount = like->pageCount;
    bare->printedPageCount = like->printedPageCount;
    // The page flag is left out: what is compared is written outside a page.
    bare->jobFlags = like->jobFlags & ~kJobPageOpen;
    bare->pageState = like->pageState;
    bare->sheetSideCount = like->sheetSideCount;
    std::memcpy(bare->previousPageDevmode, like->previousPageDevmode,
                sizeof(bare->previousPageDevmode));
    bare->captureActive = 1;
    write(bare.get());
    // The length is explicit, as the captured bytes may hold zeros. They are copied out before the
    // bare context and its buffer go away.
    std::string out(reinterpret_cast<const char*>(bare->captureBuffer), bare->captureLength);
    // The three names are borrowed from the other context. They are taken out here so that the
    // bare one does not end its life holding strings it does not own.
    bare->documentName = bare->userName = bare->machineName = nullptr;
    return out;
}

// Walks one context through a document of two pages and into a second document, comparing flags,
// page count and the escape's answer after each step. The state is 2 from the document's start, 6
// once the header is out, and 0 after the end.
TEST(DocumentControl, JobFlagsAndJobStateAcrossTheDocument) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    enum Call { kNone, kStartDoc, kStartPage, kSendPage, kEndDoc };
    struct Step {
        const char* label;
        Call call;
        DWORD flags;
        DWORD pages;
        // What escape 32764 is expected to write at this point.
        DWORD state;  // escape 32764
    } steps[] = {
        {"before the document", kNone, 0, 0, 0},
        {"document started", kStartDoc, kJobStarted, 0, 2},
        {"first page open", kStartPage, kJobStarted | kJobHeaderSent | kJobPageOpen, 1, 6},
        {"first page sent", kSendPage, kJobStarted | kJobHeaderSent, 1, 6},
        {"second page open", kStartPage, kJobStarted | kJobHeaderSent | kJobPageOpen, 2, 6},
        {"second page sent", kSendPage, kJobStarted | kJobHeaderSent, 2, 6},
        {"document ended", kEndDoc, 0, 2, 0},
        {"a second document starts over", kStartDoc, kJobStarted, 0, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        BOOL ok = TRUE;
        switch (s.call) {
            case kNone:
                break;
            case kStartDoc:
                ok = d.device->StartDoc(u"Report.docx", d.jobId);
                break;
            case kStartPage:
                ok = d.device->StartPage();
                break;
            case kSendPage:
                // The engine's EndPage is what brings the driver's page sending hook into play;
                // the page flag goes with it while the document's flags stay.
                ok = d.device->EndPage();
                break;
            case kEndDoc:
                ok = d.device->EndDoc(false);
                break;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(d.pdev()->jobFlags & kFlagsSeen, s.flags);
        // The count rises as a page opens, survives the end of the document and falls back to 0
        // only with the next StartDoc.
        EXPECT_EQ(d.pdev()->pageCount, s.pages);
        EXPECT_EQ(d.JobState(), s.state);
    }
    // Read after the second StartDoc, which has set pageCount back to 0: the number of printed
    // pages is still that of the first document.
    EXPECT_EQ(d.pdev()->printedPageCount, 2u);
}

// The document's names come from the spooler's job when it knows the number, otherwise from the
// system. The version is packed as major and minor: XP's 5.1 reads 0x50001 and Vista's 6.0 reads
// 0x60000, while a system outside the NT line gives 0.
TEST(DocumentControl, DocumentNamesAndSystemVersion) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        bool withJob;
        winplat::test::Os os;
        DWORD version;
    } cases[] = {
        {"names from the spooler's job", true, winplat::test::Os::WinXP, 0x50001},
        {"names from the system without a job", false, winplat::test::Os::Vista, 0x60000},
        {"no version outside the NT platform", true, winplat::test::Os::Win98, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"));
        ASSERT_TRUE(d.device) << d.error;
        winplat::test::SetOs(c.os);
        // The spooler's job names its own machine and user.
        winplat::test::SetComputerName("LATER-PC");
        winplat::test::SetUserName("bob");
        // A number 1000 higher belongs to no job, so the lookup in the spooler finds nothing and
        // the changed names LATER-PC and bob are used.
        const DWORD job = c.withJob ? d.jobId : d.jobId + 1000;
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", job));
        PdevContext* pdev = d.pdev();
        EXPECT_EQ(std::u16string(pdev->documentName), u"Report.docx");
        EXPECT_EQ(std::u16string(pdev->userName), c.withJob ? u"alice" : u"bob");
        EXPECT_EQ(std::u16string(pdev->machineName), c.withJob ? u"OFFICE-PC" : u"LATER-PC");
        EXPECT_EQ(pdev->jobId, job);
        EXPECT_EQ(pdev->jobNumber, job);
        EXPECT_EQ(pdev->documentStarted, 1u);
        EXPECT_EQ(pdev->osVersion, c.version);
    }
}

// A context that replaces another in the middle of a job must not open the stream again. Its
// StartDoc keeps the page count of 2 and leaves documentStarted at 0, and the page that follows is
// number 3.
TEST(DocumentControl, ContextThatTookOverARunningDocument) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    PdevContext* pdev = d.pdev();
    // As a reset between pages leaves the new context: two pages done, the
    // stream open on the old context.
    pdev->jobFlags = kJobTookOver | kJobHeaderSent;
    pdev->pageCount = 2;
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    EXPECT_EQ(pdev->pageCount, 2u);
    EXPECT_EQ(pdev->documentStarted, 0u);
    ASSERT_TRUE(d.device->StartPage());
    // kJobTookOver is part of the mask here to show that it has served its purpose: the context
    // now carries the flags of an ordinary running document.
    EXPECT_EQ(pdev->jobFlags & (kFlagsSeen | kJobTookOver),
              kJobStarted | kJobHeaderSent | kJobPageOpen);
    EXPECT_EQ(pdev->pageCount, 3u);
    ASSERT_TRUE(d.device->EndPage());
    ASSERT_TRUE(d.device->EndDoc(false));
    // No exit sequence or header again at the start: only the job's end.
    const std::string out = d.Output();
    EXPECT_EQ(out.find("@PJL ENTER LANGUAGE"), std::string::npos) << out;
    // The exit sequence closes the job as usual, so the last bytes of the output are compared with
    // it.
    EXPECT_EQ(out.substr(out.size() - kUel.size()), kUel);
}

// A StartDoc that runs out of memory fails and leaves documentStarted at 0. The second attempt on
// the same context must work, which shows that the failure left nothing behind that stands in its
// way.
TEST(DocumentControl, StartDocFailsWhenANameCannotBeCopied) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    // Only the first allocation from here on is refused.
    winplat::test::FailAllocations(0, 1);
    EXPECT_FALSE(d.device->StartDoc(u"Report.docx", d.jobId));
    winplat::test::ResetFaults();
    EXPECT_EQ(d.pdev()->documentStarted, 0u);
    EXPECT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    EXPECT_EQ(d.pdev()->documentStarted, 1u);
}

// A job counts as deleted when the spooler's status has the deleting or the deleted bit, whatever
// other bits are set. Paused or printed is not deleted, and neither is a job that the spooler does
// not know.
TEST(DocumentControl, JobDeletedInTheSpooler) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        DWORD status;
        bool otherJob;
        BOOL deleted;
    } cases[] = {
        {"spooling", JOB_STATUS_SPOOLING, false, FALSE},
        {"being deleted", JOB_STATUS_SPOOLING | JOB_STATUS_DELETING, false, TRUE},
        {"deleted", JOB_STATUS_DELETED, false, TRUE},
        {"paused and printed", JOB_STATUS_PAUSED | JOB_STATUS_PRINTED, false, FALSE},
        {"a job the spooler does not know", JOB_STATUS_DELETED, true, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"));
        ASSERT_TRUE(d.device) << d.error;
        // The status is set before StartDoc and on the sandbox's own job. In the last case
        // StartDoc is then given another number, so the deleted status must not be picked up from
        // the wrong job.
        ASSERT_TRUE(winplat::spooler::SetJobStatus(d.jobId, c.status));
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", c.otherJob ? d.jobId + 1000 : d.jobId));
        EXPECT_EQ(IsJobDeleted(d.pdev()), c.deleted);
    }
}

// The checks around a job go through the UI library, and a missing library or export must not hold
// up printing: the prior check still says yes, and only the pre-check turns FALSE.
TEST(DocumentControl, UiLibraryChecksAroundTheJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::function<void()> fault;
        bool withImage;
        BOOL pre;
    } cases[] = {
        {"the UI library agrees to skip", [] {}, true, TRUE},
        {"without its pre-check export",
         [] { winplat::test::HideExport("R4KTUI36.DLL", "uiPreCheckCancelJob"); }, true, FALSE},
        {"without the UI library", [] { winplat::test::HideModule("R4KTUI36.DLL"); }, true, FALSE},
        {"the data file read for the call", [] {}, false, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrinterSandbox sandbox("LX4535.SPC");
        test::BareContext pdev(sandbox.printer());
        // Without its image in memory the context has to read the data file for the call. The
        // pointer is kept aside and put back at the end of the case, so that the context again
        // owns what it was made with.
        ModelSpecFile* image = pdev->modelSpecFile;
        if (!c.withImage) pdev->modelSpecFile = nullptr;
        // The fault comes after the context has been made, so it touches only the checks below.
        c.fault();
        // The UI library has no status check of its own: printing goes on.
        EXPECT_TRUE(RunPriorPrintCheck(pdev.get()));
        EXPECT_EQ(RunPreCheckCancel(pdev.get()), c.pre);
        // The library is kept for the post-check only when it agreed.
        EXPECT_EQ(pdev->cancelCheckLibrary != nullptr, c.pre != FALSE);
        // The post-check is called even when the pre-check kept no library. It must succeed then
        // as well, and leave the library pointer and the state empty.
        EXPECT_TRUE(RunPostCheckCancel(pdev.get()));
        EXPECT_EQ(pdev->cancelCheckLibrary, nullptr);
        EXPECT_EQ(pdev->cancelCheckState, 0u);
        pdev->modelSpecFile = image;
    }
}

// The stream of a job with one page is the exit sequence, the header, the page, the job's end and
// the exit sequence again. Header and end are obtained by running the same writers on a bare
// context and are then looked for at both ends of the real output.
TEST(DocumentControl, StreamOpensWithTheHeaderAndClosesWithTheJobEnd) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    // Taken between StartDoc and StartPage, because the driver sends its header as the first page
    // opens and the state must be the one it will see.
    const std::string header = Written(d.pdev(), [](PdevContext* p) { WriteJobHeader(p); });
    ASSERT_TRUE(d.device->StartPage());
    ASSERT_TRUE(d.device->EndPage());
    // Taken after the page has been sent, so that the counters are those the driver has when
    // EndDoc writes the job's end.
    const std::string jobEnd = Written(d.pdev(), [](PdevContext* p) { WriteJobEndCommands(p); });
    ASSERT_TRUE(d.device->EndDoc(false));
    const std::string out = d.Output();
    ASSERT_NE(header.find("@PJL ENTER LANGUAGE=GDI"), std::string::npos) << header;
    EXPECT_NE(header.find("Report.docx"), std::string::npos) << header;
    EXPECT_EQ(out.substr(0, kUel.size() + header.size()), kUel + header);
    // Whatever the job end writes comes last, then the exit sequence once more.
    const std::string tail = jobEnd + kUel;
    // Without this check the end could overlap the beginning in a stream that is too short, and
    // both comparisons might still match.
    ASSERT_GE(out.size(), kUel.size() + header.size() + tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    ExpectInspectorAccepts(out);
}

// Three ways in which a job is stopped, all ending in kJobAborted. The application can still close
// the page and the document without an error, but gets no further page, and nothing more reaches
// the spooler.
TEST(DocumentControl, FailedWriteCancelOrAbortEscapeStopsTheJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        bool beforeFirstPage;  // else in the middle of the first page
        std::function<void(DocDevice&)> fault;
    } cases[] = {
        {"spooler write fails", true, [](DocDevice&) { winplat::spooler::FailJobWrites(0); }},
        {"engine cancels during a drawing call", false,
         [](DocDevice& d) {
             // Plays a cancel that arrives while a drawing call is at work: a surface is current,
             // the engine's abort is set, and bytes are written twice with 5000 milliseconds
             // between them. The clock is moved by hand, so the test does not have to wait.
             PdevContext* pdev = d.pdev();
             d.device->SetAbort(true);
             winplat::test::SetTickCount(10000);
             pdev->currentSurface = d.device->surface();
             const BYTE b = 0;
             WriteSpoolBytes(pdev, &b, 1);
             winplat::test::AdvanceClock(5000);
             WriteSpoolBytes(pdev, &b, 1);
             pdev->currentSurface = nullptr;
         }},
        {"abort escape", false,
         [](DocDevice& d) { EXPECT_EQ(d.device->Escape(kEscAbort, 0, nullptr, 0, nullptr), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"));
        ASSERT_TRUE(d.device) << d.error;
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
        if (c.beforeFirstPage) c.fault(d);
        // The page opens successfully in each case, even where the spooler refuses the very first
        // write. The failure shows in the flags, not in this return value.
        EXPECT_TRUE(d.device->StartPage());
        if (!c.beforeFirstPage) c.fault(d);
        EXPECT_NE(d.pdev()->jobFlags & kJobAborted, 0u);
        // What had been sent by the time of the abort. The output after EndDoc has to be the same,
        // byte for byte.
        const std::string sent = d.Output();
        EXPECT_TRUE(d.device->EndPage());
        EXPECT_FALSE(d.device->StartPage());
        EXPECT_TRUE(d.device->EndDoc(false));
        // No job end and no closing exit sequence.
        EXPECT_EQ(d.Output(), sent);
        // EndDoc clears the other flags but not the abort. A further StartDoc on this context
        // succeeds, yet its pages are turned down.
        EXPECT_EQ(d.pdev()->jobFlags & kFlagsSeen, kJobAborted);
        // The abort lasts for the life of the context.
        ASSERT_TRUE(d.device->StartDoc(u"Again", d.jobId));
        EXPECT_FALSE(d.device->StartPage());
    }
}

// A job that is refused or cancelled looks like a success to the application: the calls return
// true and pageCount reaches 3. Only printedPageCount, which stays 0, and the empty output tell
// the difference.
TEST(DocumentControl, RefusedJobsCountTheirPagesAndSendNothing) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto sample = Sample("LX4535.SPC");
    // With these flags the model has the user ID asked for at print time. The dialog ends
    // cancelled in these tests, so the job is not printed.
    const auto askAtPrint =
        CompileVariant("lx4535.json", [](Json& j) { j["jobCheckThenPrint"]["flags"] = 0x82; });
    // This flag gives the model the combined prompt. Names alone ask nothing on the plain sample,
    // but here they bring the dialog up, and its cancelling stops the job.
    const auto combined =
        CompileVariant("lx4535.json", [](Json& j) { j["platformFlags"][1]["flags"] = "0x48"; });
    ASSERT_FALSE(askAtPrint.empty());
    ASSERT_FALSE(combined.empty());
    struct Case {
        const char* label;
        // A reference: the three images are declared above the table and outlive it.
        const std::vector<uint8_t>& image;
        DevmodeEdit edit;
        bool startDoc;
        bool printed;
        // The setting a refused job names; the user sees the error box once.
        const char* refused = nullptr;
    } cases[] = {
        {"plain job prints", sample, nullptr, true, true},
        {"user ID and password asked at print time", askAtPrint,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.jobType = JOB_TYPE_CHECK_THEN_PRINT;
             std::memcpy(p.jobUserId, "user", 5);
         },
         true, false},
        {"department ID asked at print time: its prompt always answers", sample,
         [](DEVMODEW&, PrivateDevmode& p) { p.deptCounterFlags |= 0x4; }, true, true},
        {"names alone ask nothing", sample,
         [](DEVMODEW&, PrivateDevmode& p) { p.jobInfoFlags |= 0x10000; }, true, true},
        {"names in the combined prompt", combined,
         [](DEVMODEW&, PrivateDevmode& p) { p.jobInfoFlags |= 0x20000; }, true, false},
        {"no prompt without a started document", sample,
         [](DEVMODEW&, PrivateDevmode& p) { p.deptCounterFlags |= 0x4; }, false, true},
        {"department code with a line feed", sample,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.modelFeatures1 |= MF1_DEPT_COUNTER;
             p.deptCounterFlags |= 1;
             // Eight bytes are seven characters and the terminator. A line feed ends a PJL
             // command, so a value that holds one cannot be written inside it, and the job is
             // refused before anything is sent.
             std::memcpy(p.deptCode, "D1\n@PJL", 8);
         },
         true, false, "department code"},
        {"secure box password with a quote", sample,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.jobType = JOB_TYPE_SECURE_MAILBOX;
             p.modelFeatures1 |= MF1_JOB_SECURE_MAILBOX;
             std::memcpy(p.secureBoxId, "BOX", 4);
             // The quote in the middle would end the quoted PJL value early, so the password
             // cannot be passed on as it stands.
             std::memcpy(p.jobPassword, "12\"4", 5);
         },
         true, false, "password"},
        {"secure box ID with an escape", sample,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.jobType = JOB_TYPE_SECURE_MAILBOX;
             p.modelFeatures1 |= MF1_JOB_SECURE_MAILBOX;
             // The X also ends the hexadecimal escape: a letter from A to F in its place would be
             // read as part of the number.
             std::memcpy(p.secureBoxId, "B\x1bX", 4);
             std::memcpy(p.jobPassword, "1234", 5);
         },
         true, false, "box ID"},
        {"mailbox user ID with a tab", sample,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.jobType = JOB_TYPE_MAILBOX;
             p.modelFeatures1 |= MF1_JOB_MAILBOX;
             std::memcpy(p.jobUserId, "U\t1", 4);
         },
         true, false, "user ID"},
        {"department code without a control byte", sample,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.modelFeatures1 |= MF1_DEPT_COUNTER;
             p.deptCounterFlags |= 1;
             std::memcpy(p.deptCode, "D1", 3);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(c.image, [&](DEVMODEW& dm, PrivateDevmode& p) {
            // Bit 2 would keep the department code after the job. It is cleared and a code is put
            // in for each case, so that the check at the end can tell a printed job by its emptied
            // code. The case's own edit comes last and may replace the code.
            p.deptCounterFlags &= ~0x2;
            std::memcpy(p.deptCode, "KEPT", 5);
            if (c.edit) c.edit(dm, p);
        });
        ASSERT_TRUE(d.device) << d.error;
        winplat::test::ui::Script boxes;
        // Any message box is answered with OK. The script also keeps a history, which is how the
        // test knows the number and the text of the boxes shown.
        boxes.OnMessageBox(u"", IDOK);
        EXPECT_TRUE(d.Print(3, c.startDoc)) << "not failed towards the application";
        EXPECT_EQ(d.pdev()->pageCount, 3u);
        // Three pages are counted in each case, but a refused job has printed none of them.
        EXPECT_EQ(d.pdev()->printedPageCount, c.printed ? 3u : 0u);
        std::vector<std::u16string> shown;
        for (const auto& box : boxes.History()) shown.push_back(box.text);
        // One box for the whole job, although three pages were started. A job that the user
        // cancelled in a prompt shows no box at all.
        EXPECT_EQ(shown, c.refused ? std::vector<std::u16string>{u"Failed to print a document."}
                                   : std::vector<std::u16string>{});
        DWORD status = 0;
        std::string statusText;
        EXPECT_TRUE(winplat::spooler::JobStatus(d.jobId, &status, &statusText));
        // The spooler's status text names the setting at fault, where the box only says that the
        // document failed.
        EXPECT_EQ(statusText, c.refused ? "Refused: the " + std::string(c.refused) +
                                              " holds a quote or a control character"
                                        : "");
        // The end of the document clears the marks of a refused or cancelled job too, so the
        // context could take another one.
        EXPECT_EQ(d.pdev()->jobFlags & kFlagsSeen, 0u);
        const std::string out = d.Output();
        if (c.printed) {
            EXPECT_EQ(out.substr(0, kUel.size()), kUel);
            ExpectInspectorAccepts(out);
        } else {
            EXPECT_EQ(out, "");
        }
        // The department code is handed back (and cleared) only after a
        // printed job.
        EXPECT_EQ(d.pdev()->devmode.priv.deptCode[0] == 0, c.printed);
    }
}

// The answer is a set of bits: 1 for the user ID and 4 for the department, so both together give
// 5. A model with the combined prompt answers 8 in place of these as soon as there is something to
// ask, and there the names count as well.
TEST(DocumentControl, JobInfoRequestKinds) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterSandbox sandbox("LX4535.SPC");
    struct Case {
        const char* label;
        DWORD jobFlags;
        DWORD jobInfo;
        WORD dept;
        DWORD caps;
        DWORD kinds;
    } cases[] = {
        {"nothing asked", 0, 0, 0, 0, 0},
        {"user ID", kJobAskUserAtPrint, 0, 0, 0, 1},
        {"user name alone", 0, 0x10000, 0, 0, 0},
        {"job name alone", 0, 0x20000, 0, 0, 0},
        {"department", 0, 0, 0x4, 0, 4},
        {"department counter without asking", 0, 0, 0x3, 0, 0},
        {"user ID and department", kJobAskUserAtPrint, 0, 0x4, 0, 5},
        {"combined prompt for the names", 0, 0x10000, 0, kCapCombinedPrompt, 8},
        {"combined prompt for everything", kJobAskUserAtPrint, 0x20000, 0x4, kCapCombinedPrompt, 8},
        {"combined prompt with nothing to ask", 0, 0, 0, kCapCombinedPrompt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A bare context is enough here, since the function is expected to decide from the four
        // fields set below.
        test::BareContext pdev(sandbox.printer());
        pdev->jobFlags = c.jobFlags;
        pdev->devmode.priv.jobInfoFlags = c.jobInfo;
        pdev->devmode.priv.deptCounterFlags = c.dept;
        pdev->modelCaps = c.caps;
        EXPECT_EQ(JobInfoRequestKinds(pdev.get()), c.kinds);
    }
}

// When a document ends, the department code is cleared and handed to the UI library. Bit 2 of
// deptCounterFlags keeps the code in place; without the library's export neither the code nor the
// device name is touched.
TEST(DocumentControl, DepartmentCodeHandedBackAtTheEnd) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        WORD deptFlags;
        bool hideExport;
        bool cleared;
    } cases[] = {
        {"cleared before it is handed back", 0, false, true},
        {"kept when the settings say so", 0x2, false, false},
        {"untouched without the UI library's export", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"), [&](DEVMODEW&, PrivateDevmode& p) {
            p.deptCounterFlags = c.deptFlags;
            std::memcpy(p.deptCode, "D1", 3);
        });
        ASSERT_TRUE(d.device) << d.error;
        // Hidden after the device has opened, so that only the call at the end of the document
        // misses it.
        if (c.hideExport) winplat::test::HideExport("R4KTUI36.DLL", "uiSetDeptCode");
        // The name in the DEVMODE is made wrong on purpose. If the call is made, the name must
        // have been replaced by the printer's own before it; if not, the wrong one is still there.
        // The copy takes two bytes a character and includes the terminator.
        std::u16string stale = u"Old name";
        std::memcpy(d.pdev()->devmode.dm.dmDeviceName, stale.c_str(), (stale.size() + 1) * 2);
        EXPECT_TRUE(d.Print(1));
        EXPECT_EQ(d.pdev()->devmode.priv.deptCode[0] == 0, c.cleared);
        // The UI library is handed the printer's own name with the code.
        EXPECT_EQ(std::u16string(d.pdev()->devmode.dm.dmDeviceName) == u"Office Printer",
                  !c.hideExport);
        ExpectInspectorAccepts(d.Output());
    }
}

// A page opened without StartDoc still gets a complete stream around it, with the exit sequence at
// both ends. What is missing is kJobStarted, and therefore the state escape answers 0 although the
// header has gone out.
TEST(DocumentControl, StartPageWithoutStartDocStillOpensTheStream) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    ASSERT_TRUE(d.device->StartPage());
    EXPECT_EQ(d.pdev()->jobFlags & kFlagsSeen, kJobHeaderSent | kJobPageOpen);
    EXPECT_EQ(d.JobState(), 0u);
    ASSERT_TRUE(d.device->EndPage());
    ASSERT_TRUE(d.device->EndDoc(false));
    const std::string out = d.Output();
    EXPECT_EQ(out.substr(0, kUel.size()), kUel);
    EXPECT_EQ(out.substr(out.size() - kUel.size()), kUel);
    EXPECT_NE(out.find("@PJL ENTER LANGUAGE=GDI"), std::string::npos);
    ExpectInspectorAccepts(out);
}

// Only making an overlay limits a job to its first page; printing with one
// does not.
TEST(DocumentControl, FirstPageOnly) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        DWORD overlayFlags;
        bool firstOnly;
    } cases[] = {
        {"making an overlay", 1, true},
        {"printed with an overlay", 2, false},
        {"both", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"),
                    [&](DEVMODEW&, PrivateDevmode& p) { p.overlayFlags = c.overlayFlags; });
        ASSERT_TRUE(d.device) << d.error;
        ASSERT_TRUE(d.device->StartDoc(u"Overlay", d.jobId));
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(d.device->StartPage());
            // On pages two and three of a limited job StartPage returns true without setting the
            // page flag, so the drawing on them has no open page to go to.
            EXPECT_EQ((d.pdev()->jobFlags & kJobPageOpen) != 0, page == 1 || !c.firstOnly);
            ASSERT_TRUE(d.device->EndPage());
        }
        EXPECT_EQ(d.pdev()->pageCount, 3u);
        EXPECT_EQ(d.pdev()->printedPageCount, c.firstOnly ? 1u : 3u);
        // The field holds the overlay flags as given, not a yes or no: it is 2 for a job that
        // prints all its pages. Whoever reads it has to test bit 1.
        EXPECT_EQ(d.pdev()->firstPageOnly, c.overlayFlags);
        ASSERT_TRUE(d.device->EndDoc(false));
        ExpectInspectorAccepts(d.Output());
    }
}

// A name counts as a file only if it has a full path and the file exists. A port, a bare name and
// a relative name do not, the last not even when a file of that name lies in the folder, and a
// path that cannot be reached does not either.
TEST(DocumentControl, OutputFileNamesAFileOnlyWithAPath) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::u16string name;
        DWORD printToFile;
    } cases[] = {
        {"existing file on a drive", u"C:\\out\\job.prn", 1},
        {"file that does not exist", u"C:\\out\\missing.prn", 0},
        {"port name", u"LPT1:", 0},
        {"bare file name", u"job.prn", 0},
        {"relative name of an existing file", u"out\\job.prn", 0},
        {"network path that cannot be reached", u"\\\\server\\share\\job.prn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"));
        ASSERT_TRUE(d.device) << d.error;
        // The sandbox keeps its drive C: in the folder "c" under its root, so this file is
        // C:\out\job.prn to the driver.
        const std::string host = d.sandbox.box().root() + "/c/out";
        std::filesystem::create_directories(host);
        std::ofstream(host + "/job.prn") << "x";
        std::u16string name = c.name;
        // The length is in bytes and includes the terminator: "LPT1:" is 5 characters, so 12 bytes
        // are passed.
        ASSERT_EQ(d.device->Escape(kEscOutputFile, static_cast<ULONG>((name.size() + 1) * 2),
                                   name.data(), 0, nullptr),
                  1u);
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
        ASSERT_TRUE(d.device->StartPage());
        // Looked at after StartPage, when both the name and the document are known to the driver.
        EXPECT_EQ(d.pdev()->printToFile, c.printToFile);
        ASSERT_TRUE(d.device->EndPage());
        ASSERT_TRUE(d.device->EndDoc(false));
    }
}

// What the page image sender was handed.
struct SentImage {
    int calls = 0;
    SIZEL size{};
    RECTL target{}, source{};
    LONG delta = 0;
    std::vector<uint8_t> bits;
    // The bitmap has one bit a pixel with the leftmost pixel in the highest bit, and a cleared bit
    // is black. Pixel 10 lies in byte 1 of its row, behind a shift of 5. There is no check of the
    // range, so x and y have to lie inside the bitmap.
    bool Black(LONG x, LONG y) const {
        return !((bits[size_t(y) * size_t(delta) + size_t(x) / 8] >> (7 - x % 8)) & 1);
    }
};
// A global, because the sender is a plain function pointer and cannot carry an object along. Clear
// it before each use.
SentImage g_sent;

// Takes the place of the function that sends a page image and copies all it is given, since the
// bitmap may be gone once the driver's call returns. It takes lDelta as positive, with the first
// row in memory at the top.
BOOL RecordPageImage(SURFOBJ* bitmap, RECTL* target, RECTL* source) {
    ++g_sent.calls;
    g_sent.size = bitmap->sizlBitmap;
    g_sent.target = *target;
    g_sent.source = *source;
    g_sent.delta = bitmap->lDelta;
    const auto* b = static_cast<const uint8_t*>(bitmap->pvScan0);
    g_sent.bits.assign(b, b + size_t(bitmap->lDelta) * size_t(bitmap->sizlBitmap.cy));
    return TRUE;
}

// A raster page that is still open when the page is sent has to leave as one image, turned by a
// quarter for landscape. A single black pixel shows which way it was turned, and that it was
// turned once only.
TEST(DocumentControl, OpenRasterPageLeavesTurnedOnceWhenLandscape) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        short orientation;
        bool codec;
    } cases[] = {
        {"portrait", DMORIENT_PORTRAIT, true},
        {"landscape", DMORIENT_LANDSCAPE, true},
        {"landscape without the codec", DMORIENT_LANDSCAPE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocDevice d(Sample("LX4535.SPC"), [&](DEVMODEW& dm, PrivateDevmode& p) {
            p.modelFeatures2 |= MF2_GRAPHICS_MODE;
            p.graphicsMode = 1;
            dm.dmOrientation = c.orientation;
        });
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* pdev = d.pdev();
        ASSERT_EQ(pdev->rasterMode, 1u);
        ASSERT_NE(pdev->pageSurface, nullptr);
        // The library is hidden after the device has opened, so the page is made as usual and only
        // the turning fails.
        if (!c.codec) winplat::test::HideModule("QTZCODEC.DLL");
        ASSERT_TRUE(d.device->StartDoc(u"Raster", d.jobId));
        ASSERT_TRUE(d.device->StartPage());
        // A white page with one black pixel near its top-left corner.
        SURFOBJ* page = pdev->pageSurface;
        const LONG w = page->sizlBitmap.cx, h = page->sizlBitmap.cy;
        auto* bits = static_cast<uint8_t*>(page->pvScan0);
        // Set bits are white, so 0xFF clears the whole page, padding at the row ends included.
        std::memset(bits, 0xFF, size_t(page->lDelta) * size_t(h));
        const LONG px = 10, py = 3;
        // Clears one bit: pixel 10 is in byte 1 of its row, and 0x80 >> 2 is the mask 0x20.
        bits[size_t(py) * size_t(page->lDelta) + px / 8] &=
            static_cast<uint8_t>(~(0x80 >> (px % 8)));

        g_sent = SentImage{};
        SetPageImageSenderForTesting(RecordPageImage);
        // The hook is called directly, between putting the recorder in and taking it out, so that
        // no other call can reach the recorder.
        const BOOL sent = DrvSendPage(d.device->surface());
        SetPageImageSenderForTesting(nullptr);
        EXPECT_TRUE(sent);
        EXPECT_EQ(pdev->jobFlags & kJobPageOpen, 0u);
        ASSERT_EQ(g_sent.calls, 1);
        const bool turned = c.orientation == DMORIENT_LANDSCAPE;
        // A quarter turn swaps width and height. The source and target rectangles have to follow,
        // or part of the page would be cut off.
        const SIZEL want = turned ? SIZEL{h, w} : SIZEL{w, h};
        EXPECT_EQ(g_sent.size.cx, want.cx);
        EXPECT_EQ(g_sent.size.cy, want.cy);
        for (const RECTL& r : {g_sent.source, g_sent.target}) {
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right, want.cx);
            EXPECT_EQ(r.bottom, want.cy);
        }
        if (!turned) {
            EXPECT_TRUE(g_sent.Black(px, py));
            EXPECT_FALSE(g_sent.Black(px + 1, py));
        } else if (c.codec) {
            // A quarter turn clockwise: the first rows become the last columns.
            EXPECT_TRUE(g_sent.Black(h - 1 - py, px));
            EXPECT_FALSE(g_sent.Black(h - 1 - py, px + 1));
            EXPECT_FALSE(g_sent.Black(py, px));
        } else {
            // Sent as it was made: nothing was turned into it.
            const uint8_t first = g_sent.bits[0];
            // The page is still sent, and in the turned size, but its bytes are all alike: the
            // black pixel did not get there.
            EXPECT_EQ(std::count(g_sent.bits.begin(), g_sent.bits.end(), first),
                      static_cast<ptrdiff_t>(g_sent.bits.size()));
        }
        EXPECT_TRUE(d.device->EndDoc(false));
    }
}

// The items of a whole stream as the stream inspector reads it.
std::vector<drvinspect::Item> StreamItems(const std::string& stream) {
    // A stream that does not parse is reported as a failure, but the items read up to there are
    // still returned, so the caller's own checks run as well.
    drvinspect::ParseResult r = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    EXPECT_TRUE(r.ok) << "offset " << r.errorOffset << ": " << r.error;
    return std::move(r.items);
}

// A field of each command `name` in stream order.
std::vector<uint32_t> CommandFields(const std::vector<drvinspect::Item>& items,
                                    const std::string& name, const std::string& field) {
    // One entry for each command of that name, with 0xFFFFFFFF where the field is missing. The
    // length of the result is therefore the number of commands, and a caller that only wants to
    // count can pass an empty field name.
    std::vector<uint32_t> out;
    for (const drvinspect::Item& it : items) {
        if (it.kind != drvinspect::ItemKind::kCommand || it.name != name) continue;
        const drvinspect::Field* f = it.Find(field);
        out.push_back(f ? f->number : 0xFFFFFFFF);
    }
    return out;
}

// Prints two pages through GDI with a ResetDC between them, so the second page is drawn by a new
// context. The stream must still be one job: one header, one language switch and one section of
// job commands, with each page carrying its own orientation and paper.
TEST(ContextReset, PrintedJobGoesOnWithoutASecondHeader) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    PrinterSandbox box("", &image);
    auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
    PrivOf(dm).graphicsMode = 0;
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    // The new context hears of the document again (StartDoc), as on Windows.
    auto turned = dm;
    PubOf(turned).dmOrientation = DMORIENT_LANDSCAPE;
    PubOf(turned).dmPaperSize = 9;  // A4
    PubOf(turned).dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
    // A successful reset returns the same device context handle, so the rest of the job goes on
    // with it.
    EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(turned.data())), dc);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    const auto bytes = test::ReadHostFile(winplat::spooler::JobOutputPath(DWORD(job)));
    const std::string out(bytes.begin(), bytes.end());
    ASSERT_FALSE(out.empty());
    const std::vector<drvinspect::Item> items = StreamItems(out);
    size_t jobs = 0, languages = 0, sections = 0;
    for (const drvinspect::Item& it : items) {
        if (it.kind == drvinspect::ItemKind::kPjl) {
            // Comparisons are added as 0 or 1. The first wants the whole line, the second only its
            // beginning, as the language's name follows there.
            jobs += it.text == "@PJL JOB";
            languages += it.text.rfind("@PJL ENTER LANGUAGE", 0) == 0;
        }
        sections += it.kind == drvinspect::ItemKind::kSectionStart;
    }
    EXPECT_EQ(jobs, 1u) << "one PJL header";
    EXPECT_EQ(languages, 1u);
    EXPECT_EQ(sections, 1u) << "one section of job commands";
    EXPECT_EQ(CommandFields(items, "job c", "").size(), 1u) << "the job-start commands once";
    // Each page starts with the commands of its own DEVMODE.
    EXPECT_EQ(CommandFields(items, "orientation", "landscape"), (std::vector<uint32_t>{0, 1}));
    const std::vector<uint32_t> papers = CommandFields(items, "paper size", "paper");
    ASSERT_EQ(papers.size(), 2u);
    // The test does not name the model's default paper; it is enough that the second page, on A4,
    // differs from the first.
    EXPECT_NE(papers[0], papers[1]);
}

TEST(ContextReset, JobsOfOneProcessLeaveNothingBehind) {
    // An application prints job after job in one process: whatever a job's
    // contexts held (the clip path sent last, the bytes captured, the
    // context a reset replaced) goes with them, and what stays for the next
    // job (the font catalogue) is not taken for lost by a leak check made
    // in the middle of the process, as a fuzzer's after an input.
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    PrinterSandbox box("", &image);
    auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
    PrivOf(dm).graphicsMode = 0;
    auto turned = dm;
    PubOf(turned).dmOrientation = DMORIENT_LANDSCAPE;
    PubOf(turned).dmFields |= DM_ORIENTATION;
    // Three jobs, so that the one with the reset has a plain job before it and another after it.
    for (int job = 0; job < 3; ++job) {
        SCOPED_TRACE(job);
        HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                           reinterpret_cast<const DEVMODEW*>(dm.data()));
        ASSERT_NE(dc, nullptr);
        DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        for (int page = 0; page < 2; ++page) {
            // The second job's second page on a context of its own.
            if (job == 1 && page == 1) {
                // The same call as in the test above, but here only to have a context replaced in
                // the middle of a job. What the old one held must go with it.
                EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(turned.data())), dc);
            }
            EXPECT_GT(StartPage(dc), 0);
            // Text in an elliptic clip: the clip is sent as a path.
            BeginPath(dc);
            Ellipse(dc, 100, 100, 900, 600);
            EndPath(dc);
            SelectClipPath(dc, RGN_COPY);
            SelectObject(dc, GetStockObject(GRAY_BRUSH));
            Rectangle(dc, 50, 50, 950, 650);
            TextOutW(dc, 200, 300, u"Quarterly report", 16);
            EXPECT_GT(EndPage(dc), 0);
        }
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
    }
#ifdef DOCUMENT_TESTS_LEAK_CHECKED
    // This form of the check reports leaks and lets the process go on, so the tests after it still
    // run. The answer is 0 when nothing was lost.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A heap string of a context.
WCHAR* HeapText(PdevContext* pdev, const std::u16string& text) {
    // Allocates on the context's own heap, as the driver does for its names, so that a reset can
    // free them there. The memory comes zeroed, which gives the copied text its terminator. Null
    // comes back when the heap refuses.
    auto* s = static_cast<WCHAR*>(
        HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, (text.size() + 1) * sizeof(WCHAR)));
    if (s) std::memcpy(s, text.data(), text.size() * sizeof(WCHAR));
    return s;
}

std::u16string TextOf(const WCHAR* s) {
    // Null becomes a readable text, so a missing name shows up as a failed comparison rather than
    // a crash.
    return s ? std::u16string(s) : u"(none)";
}

// A reset inside a running document has to carry two things over from the old context: the latched
// colour settings, which also replace those of the new DEVMODE, and the four names, copied to the
// new heap and freed from the old one. Outside a document neither moves.
TEST(ContextReset, ColourLatchAndNamesMoveWithTheRunningDocument) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterSandbox box("LXC4530.SPC");
    struct Case {
        const char* label;
        DWORD jobFlags;
        DWORD latched;  // colorOverride.active of the old context
        bool failAllocations;
        bool moved;        // the running job's state moves
        bool colourTaken;  // the new DEVMODE takes the latched colour
    } cases[] = {
        {"latched inside a document", kJobStarted | kJobHeaderSent, 1, false, true, true},
        {"nothing latched", kJobStarted | kJobHeaderSent, 0, false, true, false},
        {"outside a document the latch stays", 0, 1, false, false, false},
        // A name that cannot be copied is left out; the old one goes all the
        // same.
        {"the new heap refuses the names", kJobStarted | kJobHeaderSent, 1, true, true, true},
    };
    const std::u16string names[4] = {u"Report.docx", u"alice", u"OFFICE-PC", u"C:\\out\\a.prn"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::BareContext from(box.printer()), to(box.printer());
        from->jobFlags = c.jobFlags;
        // The latched values differ in each field from those set in the new context below, so it
        // can be told from the result which side won.
        from->colorOverride.active = c.latched;
        from->colorOverride.icmMethod = DMICMMETHOD_NONE;
        from->colorOverride.colorMode = 2;
        from->colorOverride.grayFlag = 1;
        to->devmode.dm.dmICMMethod = DMICMMETHOD_SYSTEM;
        to->devmode.priv.colorMode = 1;
        to->devmode.priv.colorGrayFlag = 0;
        WCHAR** fromNames[4] = {&from->documentName, &from->userName, &from->machineName,
                                &from->outputFileName};
        WCHAR** toNames[4] = {&to->documentName, &to->userName, &to->machineName,
                              &to->outputFileName};
        // Each name is a block of the old context's heap, which is what the reset expects to free.
        for (int i = 0; i < 4; ++i) *fromNames[i] = HeapText(from.get(), names[i]);
        // The new context's own name gives way to the running document's.
        to->documentName = HeapText(to.get(), u"Other");

        // Switched on only after both contexts and their names are made, and off again right after
        // the reset, so the refusals fall on the copying alone.
        if (c.failAllocations) winplat::test::FailAllocations(0, 1000);
        const BOOL reset =
            DrvResetPDEV(reinterpret_cast<DHPDEV>(from.get()), reinterpret_cast<DHPDEV>(to.get()));
        winplat::test::ResetFaults();
        // The reset reports success even when no name could be copied.
        EXPECT_TRUE(reset);

        EXPECT_EQ(to->devmode.dm.dmICMMethod,
                  c.colourTaken ? DWORD{DMICMMETHOD_NONE} : DWORD{DMICMMETHOD_SYSTEM});
        EXPECT_EQ(to->devmode.priv.colorMode, c.colourTaken ? 2 : 1);
        EXPECT_EQ(to->devmode.priv.colorGrayFlag, c.colourTaken ? 1 : 0);
        EXPECT_EQ(to->colorOverride.active, c.colourTaken ? 1u : 0u) << "the latch goes along";
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "name " << i);
            if (!c.moved) {
                EXPECT_EQ(TextOf(*fromNames[i]), names[i]) << "the old context keeps it";
                continue;
            }
            EXPECT_EQ(*fromNames[i], nullptr) << "freed from the old heap";
            if (c.failAllocations) {
                // This holds for the document name too: the new context's own "Other" has been
                // given up although nothing could take its place.
                EXPECT_EQ(*toNames[i], nullptr);
            } else {
                EXPECT_EQ(TextOf(*toNames[i]), names[i]);
                // HeapSize gives -1 for a block that is not of the heap asked, so the check shows
                // that the name was copied and not just its pointer handed over.
                EXPECT_NE(HeapSize(to->heap, 0, *toNames[i]), static_cast<SIZE_T>(-1))
                    << "on the new heap";
            }
        }
        if (!c.moved) {
            EXPECT_EQ(TextOf(to->documentName), u"Other");
        }
    }
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobInfoSharedBlock;
using jobinfo::JobTypeRecord;

template <typename T>
T At(const std::vector<BYTE>& block, size_t offset) {
    // Copies the value out, since a record need not lie at an address aligned for its type. An
    // offset too near the end fails the test and yields zeros instead of reading past the block.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    T value{};
    EXPECT_LE(offset + sizeof(T), block.size());
    if (offset + sizeof(T) <= block.size()) std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

// The block as written, read back: the header, the printer's name, the
// records by kind; the block is gone after the call and was zero at its end.
TEST(JobInfoHandOff, BlockAsWrittenForEachKind) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        DWORD jobId;
        DWORD kind;
        WORD jobType;
        const char16_t* name;
        DWORD nameOffset;
        const char* userId;  // as the record carries it
    } cases[] = {
        {"secure mailbox: the box ID", 17, 1, JOB_TYPE_SECURE_MAILBOX, u"ZUQOJOB0017", 1132,
         "BOX9"},
        {"mailbox: the user ID", 12345, 1, JOB_TYPE_MAILBOX, u"ZUQOJOB12345", 1132, "U123"},
        {"no job type: no IDs", 17, 8, 0, u"ZUQOJOB0017", 1296, ""},
        {"department code", 3, 4, JOB_TYPE_MAILBOX, u"ZUQOJOB0003", 1100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All the fields are filled in each case, so that an ID which does not belong to the job
        // type would be seen in the block if it were written.
        DocDevice d(Sample("LX4535.SPC"), [&](DEVMODEW&, PrivateDevmode& p) {
            p.jobType = c.jobType;
            std::memcpy(p.secureBoxId, "BOX9", 5);
            std::memcpy(p.jobUserId, "U123", 5);
            std::memcpy(p.jobPassword, "PW77", 5);
            std::memcpy(p.deptCode, "D42", 4);
            p.deptCounterFlags = 0x5;
            p.jobInfoFlags = 0x30000;
            std::memcpy(p.jobName, "Quarterly", 10);
            std::memcpy(p.userName, "alice", 6);
        });
        ASSERT_TRUE(d.device) << d.error;
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
        // The number is replaced after StartDoc, where it has been used to look up the job. From
        // here on it only decides the block's name.
        d.pdev()->jobId = c.jobId;
        d.pdev()->jobFlags |= kJobAskUserAtPrint;
        // Capture has to be on before the helper runs, because the block is zeroed and closed by
        // the time it returns. The trace keeps a copy of the bytes as they were written.
        CaptureJobInfoBlockForTesting(true);
        // Nobody answers: cancelled, but the department prompt always answers.
        EXPECT_EQ(RunJobInfoHelper(d.pdev(), c.kind),
                  c.kind == 4 ? kJobInfoAnswered : kJobInfoCancelled);
        const JobInfoTrace t = LastJobInfoTraceForTesting();
        CaptureJobInfoBlockForTesting(false);
        // The cancel flag goes with the result: it is set for a prompt that ended cancelled and
        // stays clear for the department prompt.
        EXPECT_EQ(d.pdev()->jobFlags & kJobCancelled, c.kind == 4 ? 0u : kJobCancelled);
        EXPECT_EQ(t.blockName, c.name);
        EXPECT_NE(t.commandLine.find(JobInfoProgramName()), std::u16string::npos);
        // The block's name is the last thing on the program's command line, which is how the
        // program finds the block.
        EXPECT_EQ(t.commandLine.substr(t.commandLine.size() - t.blockName.size()), t.blockName);
        EXPECT_TRUE(t.blockZeroAtClose);
        EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, c.name), nullptr);
        const std::vector<BYTE>& b = t.written;
        const std::string printer = "Office Printer";
        // The block ends with the name and its terminator and has nothing behind it: for kind 1
        // that is 1132 + 14 + 1 = 1147 bytes.
        ASSERT_EQ(b.size(), c.nameOffset + printer.size() + 1);
        EXPECT_EQ(At<uint32_t>(b, 0), 0x11223344u);
        EXPECT_EQ(At<uint32_t>(b, 4), b.size());
        EXPECT_EQ(At<uint32_t>(b, 1048), c.kind);
        // The answer field is written as 0. Only the program sets it, so a block that nobody
        // answered can be told from one that was.
        EXPECT_EQ(At<uint32_t>(b, 1052), 0u);
        EXPECT_EQ(At<uint32_t>(b, 1056), c.nameOffset);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + c.nameOffset)), printer);
        const auto head = At<JobInfoSharedBlock>(b, 0);
        EXPECT_NE(std::u16string(head.uiLibraryPath).find(u"R4KTUI36"), std::u16string::npos);
        EXPECT_FALSE(std::u16string(head.dataFilePath).empty());
        if (c.kind != 4) {
            const auto jt = At<JobTypeRecord>(b, 1060);
            EXPECT_EQ(jt.size, 72);
            EXPECT_EQ(jt.jobType, c.jobType);
            EXPECT_EQ(jt.ask, 1u);
            EXPECT_STREQ(jt.userId, c.userId);
            // A job without a type carries neither ID nor password, even though the DEVMODE holds
            // both.
            EXPECT_STREQ(jt.password, c.jobType ? "PW77" : "");
        } else {
            const auto dc = At<DeptPromptRecord>(b, 1060);
            EXPECT_EQ(dc.size, 40u);
            EXPECT_EQ(dc.flags, 5u);
            EXPECT_STREQ(dc.deptCode, "D42");
        }
        // Only kind 8 has the other two records behind the first: the job information at 1060 + 72
        // = 1132 and the department at 1132 + 124 = 1256.
        if (c.kind == 8) {
            const auto ji = At<JobInfoRecord>(b, 1132);
            EXPECT_EQ(ji.size, 124u);
            EXPECT_EQ(ji.flags, 0x30000u);
            EXPECT_STREQ(ji.jobName, "Quarterly");
            EXPECT_STREQ(ji.userName, "alice");
            const auto dc = At<DeptPromptRecord>(b, 1256);
            EXPECT_EQ(dc.size, 40u);
            EXPECT_STREQ(dc.deptCode, "D42");
        }
    }
}

// The size follows the name's length with no rounding: 1100 bytes before the name, 20 characters
// and the terminator make 1121.
TEST(JobInfoHandOff, TwentyCharacterPrinterNameWithKindFour) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    winplat::spooler::PrinterSetup s;
    s.name = "Office Printer Two 2";
    s.driverDir = d.sandbox.driverDir();
    s.dataFile = "LX4535.SPC";
    ASSERT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
    HANDLE other = nullptr;
    std::u16string name = u"Office Printer Two 2";
    ASSERT_TRUE(OpenPrinterW(name.data(), &other, nullptr));
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    HANDLE own = d.pdev()->printer;
    // The helper takes the printer's name from the context's handle, so the handle is swapped for
    // the second printer's. It has to be put back before that one is closed, as the context goes
    // on using its own.
    d.pdev()->printer = other;
    EXPECT_EQ(RunJobInfoHelper(d.pdev(), 4), kJobInfoAnswered);
    d.pdev()->printer = own;
    ClosePrinter(other);
    EXPECT_EQ(LastJobInfoTraceForTesting().blockSize, 1121u);
}

// Two things are checked: in which way the program is started on which system, and that a failed
// start is a plain failure. On Vista the driver first tries the console user and falls back to an
// ordinary child if it cannot get the user's token; on 2000 it starts the child at once. An
// existing block or an unknown kind ends the call before any start is tried.
TEST(JobInfoHandOff, FailuresAndHowTheProgramStarts) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        winplat::test::Os os;
        std::function<void()> fault;
        bool blockExists;
        DWORD kind;
        DWORD result;
        JobInfoStart start;
        bool triedAsUser;
    } cases[] = {
        {"Vista: as the console user", winplat::test::Os::Vista, nullptr, false, 1,
         kJobInfoAnswered, JobInfoStart::kAsConsoleUser, true},
        {"Vista without WTSQueryUserToken: an ordinary child", winplat::test::Os::Vista,
         [] { winplat::test::HideExport("wtsapi32", "WTSQueryUserToken"); }, false, 1,
         kJobInfoAnswered, JobInfoStart::kPlain, true},
        {"2000: an ordinary child only", winplat::test::Os::Win2000, nullptr, false, 1,
         kJobInfoAnswered, JobInfoStart::kPlain, false},
        {"the program is missing", winplat::test::Os::Vista,
         [] { winplat::test::HideModule("YIWQIWA6.EXE"); }, false, 1, kJobInfoFailed,
         JobInfoStart::kNone, true},
        {"no process starts", winplat::test::Os::Vista,
         [] { winplat::test::FailProcessStart(ERROR_ACCESS_DENIED); }, false, 4, kJobInfoFailed,
         JobInfoStart::kNone, true},
        {"the block already exists", winplat::test::Os::Vista, nullptr, true, 8, kJobInfoFailed,
         JobInfoStart::kNone, false},
        {"a kind that does not exist", winplat::test::Os::Vista, nullptr, false, 2, kJobInfoFailed,
         JobInfoStart::kNone, false},
    };
    // A job of no job type: the prompt answers without a dialog.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The system is set before the device is made: its folders follow it.
        DocDevice d(Sample("LX4535.SPC"),
                    [&](DEVMODEW&, PrivateDevmode&) { winplat::test::SetOs(c.os); });
        ASSERT_TRUE(d.device) << d.error;
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
        // A fixed number gives the block the name that the squatter below takes beforehand.
        d.pdev()->jobId = 17;
        if (c.fault) c.fault();
        HANDLE squatter = nullptr;
        if (c.blockExists) {
            // Takes the block's name before the driver can. The driver must notice that the
            // mapping is not new and leave it alone.
            squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                          u"ZUQOJOB0017");
            ASSERT_NE(squatter, nullptr);
        }
        EXPECT_EQ(RunJobInfoHelper(d.pdev(), c.kind), c.result);
        const JobInfoTrace t = LastJobInfoTraceForTesting();
        EXPECT_EQ(t.start, c.start);
        EXPECT_EQ(t.triedAsConsoleUser, c.triedAsUser);
        // The cancel flag comes from an unanswered block only.
        EXPECT_EQ(d.pdev()->jobFlags & kJobCancelled, 0u);
        if (squatter) {
            // Someone else's block is neither filled nor zeroed.
            auto* view = static_cast<DWORD*>(MapViewOfFile(squatter, FILE_MAP_READ, 0, 0, 4));
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view[0], 0u);
            UnmapViewOfFile(view);
            CloseHandle(squatter);
        }
        // The name is free again after each case: the driver closes its block also when the call
        // failed.
        EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"ZUQOJOB0017"), nullptr);
        // Faults hold for the whole process, so they are lifted before the next case opens its
        // device.
        winplat::test::ResetFaults();
    }
}

// The program does start here, but as a user who may not open the block. It therefore leaves no
// answer, and the driver takes that for a cancelled prompt, not for a failed start.
TEST(JobInfoHandOff, OnlyTheJobsUserOpensTheBlock) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DocDevice d(Sample("LX4535.SPC"));
    ASSERT_TRUE(d.device) << d.error;
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    d.pdev()->jobId = 17;
    // The job belongs to another user than the one at the console: the
    // program, started as the console user, cannot open the block.
    WCHAR* owner = d.pdev()->userName;
    static WCHAR kOther[] = u"mallory";
    // The context's own string is only set aside and put back before the context ends: it belongs
    // to the context's heap, while the one used meanwhile is a static array.
    d.pdev()->userName = kOther;
    winplat::test::SetOs(winplat::test::Os::Vista);
    EXPECT_EQ(RunJobInfoHelper(d.pdev(), 1), kJobInfoCancelled);
    d.pdev()->userName = owner;
}

// Answers read back into the private DEVMODE by kind, from blocks made by
// hand: what the program may have written there is outside input.
TEST(JobInfoHandOff, AnswersTakenBackByKind) {
    struct Case {
        const char* label;
        DWORD kind;
        WORD jobType;
        std::string userId;  // written unterminated when 32 or longer
        bool answered;
        std::string secureBoxId;
        std::string jobUserId;
        std::string deptCode;
    } cases[] = {
        {"type 3 into the box ID", 1, 3, "BOX1", true, "BOX1", "old-user", "old-dept"},
        {"type 2 into the user ID", 1, 2, "U2", true, "old-box", "U2", "old-dept"},
        {"a 40-character ID is cut to 31", 1, 2, std::string(40, 'x'), true, "old-box",
         std::string(31, 'x'), "old-dept"},
        {"department code", 4, 0, "", true, "old-box", "old-user", "D4"},
        {"all: the IDs and the department, not the names", 8, 2, "U8", true, "old-box", "U8", "D8"},
        {"not answered: nothing taken", 8, 2, "U8", false, "old-box", "old-user", "old-dept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Larger than the 1296 bytes that kind 8 needs, so the length is no reason to refuse the
        // block here.
        std::vector<BYTE> b(1400, 0);
        const uint32_t answered = c.answered ? 1 : 0;
        std::memcpy(b.data() + 1052, &answered, 4);
        JobTypeRecord jt{72, c.jobType, 1, {}, {}};
        // At most 32 bytes are copied, which fills the field to its end. The ID of 40 characters
        // thus has no terminator in the block, and the reader has to stop by itself after 31.
        std::memcpy(jt.userId, c.userId.data(), std::min<size_t>(c.userId.size(), 32));
        std::memcpy(jt.password, "NEWPW", 6);
        DeptPromptRecord dc{40, 5, {}};
        std::memcpy(dc.deptCode, c.kind == 4 ? "D4" : "D8", 3);
        JobInfoRecord ji{124, 0, "Changed name", "changed user"};
        // Kind 4 has its department record first, at 1060. Kinds 1 and 8 begin with the job type
        // there, so the same offset means different records.
        if (c.kind == 4) {
            std::memcpy(b.data() + 1060, &dc, sizeof dc);
        } else {
            std::memcpy(b.data() + 1060, &jt, sizeof jt);
            std::memcpy(b.data() + 1132, &ji, sizeof ji);
            std::memcpy(b.data() + 1256, &dc, sizeof dc);
        }
        PrivateDevmode p{};
        // The old values differ from those in the block, so a field that was wrongly taken or
        // wrongly left shows at once.
        std::strcpy(p.secureBoxId, "old-box");
        std::strcpy(p.jobUserId, "old-user");
        std::strcpy(p.deptCode, "old-dept");
        std::strcpy(p.jobName, "Report");
        std::strcpy(p.userName, "alice");
        EXPECT_EQ(TakeJobInfoAnswers(p, b.data(), b.size(), c.kind), c.answered);
        EXPECT_EQ(std::string(p.secureBoxId), c.secureBoxId);
        EXPECT_EQ(std::string(p.jobUserId), c.jobUserId);
        EXPECT_EQ(std::string(p.deptCode), c.deptCode);
        EXPECT_STREQ(p.jobName, "Report");
        EXPECT_STREQ(p.userName, "alice");
    }
    // A block too short for its kind is not read.
    std::vector<BYTE> shortBlock(1200, 0);
    // The block is marked as answered, so that only its length speaks against it: 1200 bytes are
    // fewer than the 1296 of kind 8. The second call also has a kind that is none of 1, 4 and 8.
    shortBlock[1052] = 1;
    PrivateDevmode p{};
    EXPECT_FALSE(TakeJobInfoAnswers(p, shortBlock.data(), shortBlock.size(), 8));
    EXPECT_FALSE(TakeJobInfoAnswers(p, shortBlock.data(), shortBlock.size(), 7));
}

// --- What lies near the page's edges ------------------------------------------

constexpr char kEdgeFont[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The box of a glyph's image drawn from the origin (0, 0).
RECTL GlyphBox(FONTOBJ* font, const std::u16string& text) {
    // The string is placed at the origin, so the box found is the glyph's own offset from its
    // position. An empty box comes back when there is no string or no image of the glyph; the
    // caller has to check for that before it uses the size.
    STROBJ* str = winplat::engine::CreateString(font, text, POINTL{0, 0}, nullptr);
    RECTL box{};
    if (!str) return box;
    HGLYPH hg = str->pgp[0].hg;
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) == 1 && gd &&
        gd->gdf.pgb) {
        const GLYPHBITS* gb = gd->gdf.pgb;
        // The image's corner is the glyph's position plus the origin stored with its bits, which
        // may be negative, as the image usually reaches above the baseline.
        const POINTL at{str->pgp[0].ptl.x + gb->ptlOrigin.x, str->pgp[0].ptl.y + gb->ptlOrigin.y};
        box = RECTL{at.x, at.y, at.x + gb->sizlBitmap.cx, at.y + gb->sizlBitmap.cy};
    }
    winplat::engine::DeleteString(str);
    return box;
}

// Each page of a stream: how many images its body begins.
std::vector<int> ImagesPerPage(const std::string& stream) {
    // A page start opens a new count and each image adds to the latest one. Images before the
    // first page start are left out, as there is no page to count them for.
    std::vector<int> pages;
    for (const drvinspect::Item& it : StreamItems(stream)) {
        if (it.kind == drvinspect::ItemKind::kCommand && it.name == "page start")
            pages.push_back(0);
        else if (it.kind == drvinspect::ItemKind::kPclXl && it.name == "BeginImage" &&
                 !pages.empty())
            ++pages.back();
    }
    return pages;
}

// A small picture and a glyph sent as an image, each just inside one edge of
// the printable area of a portrait and of a landscape vector page, and each
// wholly off the page, every one on a page of its own. The drawing hooks are
// given coordinates from the printable area's corner in the page's own
// orientation: all that lies on the page is sent, what lies off it is not.
TEST(PageEdges, PicturesAndGlyphImagesOnThePageAreSent) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    if (!std::filesystem::exists(kEdgeFont)) GTEST_SKIP() << "Liberation fonts not installed";
    enum Place { kTop, kLeft, kRight, kBottom, kTopLeft, kBottomRight, kPastRight, kAbove };
    struct Case {
        const char* label;
        Place place;
        bool sent;
    };
    const Case cases[] = {
        {"just inside the top edge", kTop, true},
        {"just inside the left edge", kLeft, true},
        {"just inside the right edge", kRight, true},
        {"just inside the bottom edge", kBottom, true},
        {"in the top-left corner", kTopLeft, true},
        {"in the bottom-right corner", kBottomRight, true},
        {"wholly right of the page", kPastRight, false},
        {"wholly above the page", kAbove, false},
    };
    constexpr LONG kSize = 12;  // the picture's side
    const auto image = Sample("LX4535.SPC");
    for (WORD orientation : {WORD(DMORIENT_PORTRAIT), WORD(DMORIENT_LANDSCAPE)}) {
        SCOPED_TRACE(orientation == DMORIENT_PORTRAIT ? "portrait" : "landscape");
        DocDevice d(image, [&](DEVMODEW& dm, PrivateDevmode& p) {
            dm.dmOrientation = static_cast<short>(orientation);
            dm.dmFields |= DM_ORIENTATION;
            // Bits 2 and 4 choose how glyphs are sent. Both are cleared before 4 is set, so the
            // default's choice cannot stay beside it.
            p.trueTypeMode = WORD((p.trueTypeMode & ~0x6) | 0x4);  // glyphs as images
        });
        ASSERT_TRUE(d.device) << d.error;
        // The page as the application sees it, from the printable corner.
        const LONG w = LONG(d.device->gdiInfo().ulHorzRes);
        const LONG h = LONG(d.device->gdiInfo().ulVertRes);
        // Makes sure that the size is that of the turned page. If it were not, "right" and
        // "bottom" below would name the wrong edges.
        ASSERT_EQ(w > h, orientation == DMORIENT_LANDSCAPE);
        // Where a box of the given size goes for a place: 1 dot inside the
        // edge, or 40 dots beyond it.
        auto corner = [&](Place place, LONG bw, LONG bh) {
            // The box's far edge is w - 1 - bw + bw = w - 1 at the right, so one dot stays free.
            // Above the page the box ends at -40, and to the right of it the box begins at w + 40;
            // neither touches the page.
            switch (place) {
                case kTop:
                    return POINTL{w / 2, 1};
                case kLeft:
                    return POINTL{1, h / 2};
                case kRight:
                    return POINTL{w - 1 - bw, h / 2};
                case kBottom:
                    return POINTL{w / 2, h - 1 - bh};
                case kTopLeft:
                    return POINTL{1, 1};
                case kBottomRight:
                    return POINTL{w - 1 - bw, h - 1 - bh};
                case kPastRight:
                    return POINTL{w + 40, h / 2};
                case kAbove:
                    return POINTL{w / 2, -40 - bh};
            }
            return POINTL{};
        };
        HSURF picture = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{kSize, kSize}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
        SURFOBJ* so = EngLockSurface(picture);
        ASSERT_NE(so, nullptr);
        for (LONG y = 0; y < kSize; ++y)
            for (LONG x = 0; x < 3 * kSize; ++x)
                static_cast<BYTE*>(so->pvScan0)[y * so->lDelta + x] = BYTE(40 + 7 * x + 3 * y);
        EngUnlockSurface(so);
        FONTOBJ* font = winplat::engine::CreateFont(kEdgeFont, 0, 60, 0, nullptr, 600);
        ASSERT_NE(font, nullptr);
        BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
        const RECTL glyph = GlyphBox(font, u"H");
        // Guards against a glyph without an image: an empty box would make the glyph's cases
        // meaningless.
        ASSERT_LT(glyph.left, glyph.right);
        const POINTL zero{0, 0};
        ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
        for (const Case& c : cases) {
            ASSERT_TRUE(d.device->StartPage());
            const POINTL p = corner(c.place, kSize, kSize);
            d.device->BitBlt(picture, nullptr, nullptr, nullptr,
                             RECTL{p.x, p.y, p.x + kSize, p.y + kSize}, zero, zero, nullptr, zero,
                             0xCCCC);
            ASSERT_TRUE(d.device->EndPage());
            ASSERT_TRUE(d.device->StartPage());
            const POINTL g = corner(c.place, glyph.right - glyph.left, glyph.bottom - glyph.top);
            // The text position is moved back by the box's own offset, so that the glyph's image,
            // and not its baseline point, lands on the chosen corner.
            d.device->TextOut(font, u"H", POINTL{g.x - glyph.left, g.y - glyph.top}, nullptr, black,
                              nullptr, nullptr, R2_COPYPEN);
            ASSERT_TRUE(d.device->EndPage());
        }
        ASSERT_TRUE(d.device->EndDoc(false));
        winplat::engine::DeleteBrush(black);
        winplat::engine::DeleteFont(font);
        EngDeleteSurface(picture);
        const std::vector<int> images = ImagesPerPage(d.Output());
        // Eight places with two pages each make 16. The count also holds for the pages on which
        // nothing was sent.
        ASSERT_EQ(images.size(), 2 * std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].label);
            // The pages alternate: entry 2i is the picture of case i and 2i + 1 its glyph.
            EXPECT_EQ(images[2 * i], cases[i].sent ? 1 : 0) << "the picture";
            EXPECT_EQ(images[2 * i + 1], cases[i].sent ? 1 : 0) << "the glyph";
        }
    }
}

// A star outlined with a wide geometric pen under the scale of a page played into a cell of whole
// pixels (a booklet's: 2988 pixels across for 4900, 3904 down for 6400) and clipped to the cell:
// the printer's round pen draws it, so it goes out as a path, not as the engine's rows of one-pixel
// rectangles. A transform that does stretch the pen is still the engine's to draw.
TEST(CellStrokes, WidePensUnderACellsScaleStayPaths) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        XFORML m;
        bool path;  // sent as a path; else broken into rectangles
    } cases[] = {
        {"a uniform scale", {0.61f, 0, 0, 0.61f, 0, 0}, true},
        {"a cell of whole pixels", {0.609795928f, 0, 0, 0.61f, 0, 0}, true},
        {"a pen stretched to twice its width across", {1.22f, 0, 0, 0.61f, 0, 0}, false},
    };
    const auto image = Sample("LX4535.SPC");
    DocDevice d(image);
    ASSERT_TRUE(d.device) << d.error;
    BRUSHOBJ* pen = winplat::engine::CreateSolidBrush(0);
    // The cell is 3288 - 300 = 2988 pixels wide and 4104 - 200 = 3904 high. The star lies wholly
    // inside it, so the clip cuts nothing off.
    const winplat::engine::Region cell{RECTL{300, 200, 3288, 4104}};
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    for (const Case& c : cases) {
        ASSERT_TRUE(d.device->StartPage());
        PATHOBJ* star = EngCreatePath();
        const POINTL points[] = {
            {1500, 1000}, {1700, 1600}, {1200, 1250}, {1800, 1250}, {1300, 1600}};
        // Path points are fixed-point numbers with four bits of fraction, hence the factor 16.
        // They are pixels already; the transform given to StrokePath shapes only the pen.
        PATHOBJ_bMoveTo(star, POINTFIX{points[0].x * 16, points[0].y * 16});
        for (size_t i = 1; i < std::size(points); ++i) {
            POINTFIX p{points[i].x * 16, points[i].y * 16};
            PATHOBJ_bPolyLineTo(star, &p, 1);
        }
        PATHOBJ_bCloseFigure(star);
        XFORMOBJ* xo = winplat::engine::CreateXform(c.m);
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = JOIN_MITER;
        la.iEndCap = ENDCAP_ROUND;
        // A geometric pen has its width as a float in the units before the transform, not in
        // pixels.
        la.elWidth.e = 47;
        la.eMiterLimit = 10;
        // The low byte is the mode for the foreground and the second byte that for the background.
        const MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
        EXPECT_TRUE(d.device->StrokePath(star, &cell, xo, pen, POINTL{0, 0}, la, mix));
        ASSERT_TRUE(d.device->EndPage());
        winplat::engine::DeleteXform(xo);
        EngDeletePath(star);
    }
    ASSERT_TRUE(d.device->EndDoc(false));
    winplat::engine::DeleteBrush(pen);
    std::vector<int> paths, rectangles;
    for (const drvinspect::Item& it : StreamItems(d.Output())) {
        if (it.kind == drvinspect::ItemKind::kCommand && it.name == "page start") {
            paths.push_back(0);
            rectangles.push_back(0);
        } else if (it.kind == drvinspect::ItemKind::kPclXl && !paths.empty()) {
            // Operators are counted page by page, so each case is judged by its own page.
            paths.back() += it.name == "PaintPath";
            rectangles.back() += it.name == "Rectangle";
        }
    }
    ASSERT_EQ(paths.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        if (cases[i].path) {
            EXPECT_GE(paths[i], 1);
            EXPECT_EQ(rectangles[i], 0);
        } else {
            // The exact number depends on how the engine cuts the outline. Far more than a hundred
            // rows are needed for a figure 600 pixels high, while a path would bring none.
            EXPECT_GT(rectangles[i], 100);
        }
    }
}

// A dashed geometric pen one unit wide under a 2:1 transform (half a pixel a
// unit across, a quarter down): its dashes of 236 units are 118 pixels across
// and 59 down, as the transform makes them along each line. The printer's
// dash style has one length for every direction, so the engine draws the
// dashes, as on a raster page; under a cell's scale, which moves no dash by
// half a pixel, the pen stays a path with the printer's dash style.
TEST(CellStrokes, DashesKeepTheTransformsLengthAlongTheLine) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        XFORML m;
        float dash;
        LONG across, down;  // pixels of a dash drawn as rectangles; 0: sent as a path
    } cases[] = {
        {"2:1, dashes of 236 units", {0.5f, 0, 0, 0.25f, 0, 0}, 236, 118, 59},
        {"a cell of whole pixels, dashes of 141 units",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         141,
         0,
         0},
    };
    const auto image = Sample("LX4535.SPC");
    DocDevice d(image);
    ASSERT_TRUE(d.device) << d.error;
    BRUSHOBJ* pen = winplat::engine::CreateSolidBrush(0);
    const winplat::engine::Region page{RECTL{0, 0, 4800, 6000}};
    ASSERT_TRUE(d.device->StartDoc(u"Report.docx", d.jobId));
    for (const Case& c : cases) {
        ASSERT_TRUE(d.device->StartPage());
        XFORMOBJ* xo = winplat::engine::CreateXform(c.m);
        FLOAT_LONG style[2];
        // Dash and gap have the same length, again as floats in the units before the transform.
        style[0].e = style[1].e = c.dash;
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC | LA_STYLED;
        la.iJoin = JOIN_ROUND;
        la.iEndCap = ENDCAP_BUTT;
        la.elWidth.e = 1;
        la.cstyle = 2;
        la.pstyle = style;
        const MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
        // The horizontal line is 2400 pixels long. Dashes and gaps of 118 pixels repeat every 236,
        // so ten whole dashes fit and the eleventh is cut to 40.
        const POINTL lines[][2] = {{{600, 1000}, {3000, 1000}}, {{1000, 1500}, {1000, 4000}}};
        for (const auto& line : lines) {
            PATHOBJ* po = EngCreatePath();
            PATHOBJ_bMoveTo(po, POINTFIX{line[0].x * 16, line[0].y * 16});
            POINTFIX to{line[1].x * 16, line[1].y * 16};
            PATHOBJ_bPolyLineTo(po, &to, 1);
            EXPECT_TRUE(d.device->StrokePath(po, &page, xo, pen, POINTL{0, 0}, la, mix));
            EngDeletePath(po);
        }
        ASSERT_TRUE(d.device->EndPage());
        winplat::engine::DeleteXform(xo);
    }
    ASSERT_TRUE(d.device->EndDoc(false));
    winplat::engine::DeleteBrush(pen);
    struct PageSeen {
        std::vector<LONG> across, down;  // lengths of one-pixel-thin rectangles
        int paths = 0, dashStyles = 0;
    };
    std::vector<PageSeen> pages;
    for (const drvinspect::Item& it : StreamItems(d.Output())) {
        if (it.kind == drvinspect::ItemKind::kCommand && it.name == "page start") {
            pages.emplace_back();
        } else if (it.kind == drvinspect::ItemKind::kPclXl && !pages.empty()) {
            pages.back().paths += it.name == "PaintPath";
            pages.back().dashStyles += it.name == "SetLineDash";
            const drvinspect::Field* box = it.Find("BoundingBox");
            if (it.name != "Rectangle" || !box) continue;
            LONG l = 0, t = 0, r = 0, b = 0;
            // The inspector gives the box as text with left, top, right and bottom. A text in
            // another form stops the test instead of leaving zeros to be counted.
            ASSERT_EQ(std::sscanf(box->text.c_str(), "(%d,%d,%d,%d)", &l, &t, &r, &b), 4)
                << box->text;
            // The pen is thinner than a pixel, so its dashes are one pixel thick. The side that
            // measures 1 tells which line a rectangle belongs to, and the other side is the dash's
            // length.
            if (b - t == 1) pages.back().across.push_back(r - l);
            if (r - l == 1) pages.back().down.push_back(b - t);
        }
    }
    ASSERT_EQ(pages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        const PageSeen& p = pages[i];
        if (cases[i].across == 0) {
            // One path for each of the two lines; the dash style is set at least once and no thin
            // rectangles may appear beside them.
            EXPECT_EQ(p.paths, 2);
            EXPECT_GE(p.dashStyles, 1);
            EXPECT_TRUE(p.across.empty() && p.down.empty());
            continue;
        }
        EXPECT_EQ(p.dashStyles, 0);
        // Every dash but a line's last, which its end may cut.
        ASSERT_GE(p.across.size(), 5u);
        ASSERT_GE(p.down.size(), 5u);
        // Written as k + 1 < size, since size - 1 would wrap round to a huge number for an empty
        // list.
        for (size_t k = 0; k + 1 < p.across.size(); ++k) EXPECT_EQ(p.across[k], cases[i].across);
        for (size_t k = 0; k + 1 < p.down.size(); ++k) EXPECT_EQ(p.down[k], cases[i].down);
    }
}

}  // namespace
}  // namespace pclscript
