// Document events on printer DCs: GDI tells the printer's configuration
// library what it does, in Windows' order, lets it refuse a DC or a document
// and take the DEVMODE the device is enabled with; a printer that checks its
// jobs asks the library about each finished one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../engine/tests/testdrv.h"
#include "testcfg.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/winddiui.h"

namespace docevent_test {

// A test library loaded by its own path: the platform's loader finds the
// same instance, so its recordings are the test's to read.
struct Library {
    explicit Library(const char* path) : h(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (h) dlclose(h);
    }
    template <typename Fn>
    Fn Get(const char* name) {
        return reinterpret_cast<Fn>(dlsym(h, name));
    }
    void* h;
};

struct Seen {
    INT event;
    int withDc;
    bool operator==(const Seen& o) const { return event == o.event && withDc == o.withDc; }
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.event << (s.withDc ? ", dc}" : ", no dc}");
}

class DocumentEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(cfg_.h, nullptr) << dlerror();
        ASSERT_NE(drv_.h, nullptr) << dlerror();
        cfg_.Get<PFN_TestCfgReset>("TestCfgReset")();
        const TestDrvConfig small{0, 60, 40, 40, 0, HOOK_BITBLT, 0, 0};
        drv_.Get<PFN_TestDrvConfigure>("TestDrvConfigure")(&small);
        Register("Event Printer", 0x40);
    }
    void Register(const std::string& name, DWORD attributes) {
        const std::filesystem::path lib(ENGINE_TESTDRV), cfg(GDI_TESTCFG);
        ASSERT_EQ(lib.parent_path(), cfg.parent_path());
        winplat::spooler::PrinterSetup s;
        s.name = name;
        s.driverDir = lib.parent_path().string();
        s.driverFile = lib.filename().string();
        s.configFile = cfg.filename().string();
        s.attributes = attributes;
        ASSERT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
    }
    TestCfgControl& Control() { return *cfg_.Get<PFN_TestCfgControl>("TestCfgControlGet")(); }
    std::vector<TestCfgEvent> Events() {
        ULONG n = 0;
        const TestCfgEvent* e = cfg_.Get<PFN_TestCfgEvents>("TestCfgEvents")(&n);
        return std::vector<TestCfgEvent>(e, e + n);
    }
    std::vector<Seen> Order() {
        std::vector<Seen> out;
        for (const TestCfgEvent& e : Events()) out.push_back({e.event, e.withDc});
        return out;
    }
    const TestDrvStats& Stats() { return *drv_.Get<PFN_TestDrvStats>("TestDrvStatsGet")(); }
    // dmCopies of a job's DEVMODE, -1 without one.
    short JobCopies(const char16_t* printer, DWORD job) {
        HANDLE h = nullptr;
        std::u16string name(printer);
        if (!OpenPrinterW(name.data(), &h, nullptr)) return -2;
        DWORD need = 0;
        GetJobW(h, job, 2, nullptr, 0, &need);
        std::vector<uint64_t> buf(need / 8 + 1);
        short copies = -2;
        if (GetJobW(h, job, 2, reinterpret_cast<LPBYTE>(buf.data()), need, &need)) {
            const auto* info = reinterpret_cast<JOB_INFO_2W*>(buf.data());
            copies = info->pDevMode ? info->pDevMode->dmCopies : -1;
        }
        ClosePrinter(h);
        return copies;
    }

    winplat::test::ScopedSandbox box_;
    Library cfg_{GDI_TESTCFG};
    Library drv_{ENGINE_TESTDRV};
};

TEST_F(DocumentEvents, ReachTheLibraryInGdisOrder) {
    HDC dc = CreateDCW(nullptr, u"Event Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"events", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    ASSERT_EQ(ResetDCW(dc, &dm), dc);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);  // ends the open page first
    DOCINFOW aborted{sizeof(DOCINFOW), u"aborted", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &aborted), 0);
    ASSERT_GT(AbortDoc(dc), 0);
    ASSERT_GT(StartDocW(dc, &aborted), 0);
    EXPECT_TRUE(DeleteDC(dc));  // a document still open is aborted first

    const std::vector<Seen> want = {
        {DOCUMENTEVENT_CREATEDCPRE, 0},  {DOCUMENTEVENT_CREATEDCPOST, 1},
        {DOCUMENTEVENT_STARTDOCPRE, 1},  {DOCUMENTEVENT_STARTDOCPOST, 1},
        {DOCUMENTEVENT_STARTPAGE, 1},    {DOCUMENTEVENT_ENDPAGE, 1},
        {DOCUMENTEVENT_RESETDCPRE, 1},   {DOCUMENTEVENT_RESETDCPOST, 1},
        {DOCUMENTEVENT_STARTPAGE, 1},    {DOCUMENTEVENT_ENDPAGE, 1},
        {DOCUMENTEVENT_ENDDOCPRE, 1},    {DOCUMENTEVENT_ENDDOCPOST, 1},
        {DOCUMENTEVENT_STARTDOCPRE, 1},  {DOCUMENTEVENT_STARTDOCPOST, 1},
        {DOCUMENTEVENT_ABORTDOC, 1},     {DOCUMENTEVENT_STARTDOCPRE, 1},
        {DOCUMENTEVENT_STARTDOCPOST, 1}, {DOCUMENTEVENT_ABORTDOC, 1},
        {DOCUMENTEVENT_DELETEDC, 1}};
    EXPECT_EQ(Order(), want);
    const std::vector<TestCfgEvent> events = Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::u16string(events[2].doc), u"events");
    EXPECT_EQ(events[3].jobId, job);
}

// A library that answers -1 refuses the call; nothing of it is left behind,
// and the DC it refused a reset keeps working.
TEST_F(DocumentEvents, FailureRefusesTheCall) {
    struct Case {
        const char* label;
        INT event;
        std::vector<Seen> want;
    };
    const std::vector<Case> cases = {
        {"create", DOCUMENTEVENT_CREATEDCPRE, {{DOCUMENTEVENT_CREATEDCPRE, 0}}},
        {"start document",
         DOCUMENTEVENT_STARTDOCPRE,
         {{DOCUMENTEVENT_CREATEDCPRE, 0},
          {DOCUMENTEVENT_CREATEDCPOST, 1},
          {DOCUMENTEVENT_STARTDOCPRE, 1},
          {DOCUMENTEVENT_DELETEDC, 1}}},
        {"reset",
         DOCUMENTEVENT_RESETDCPRE,
         {{DOCUMENTEVENT_CREATEDCPRE, 0},
          {DOCUMENTEVENT_CREATEDCPOST, 1},
          {DOCUMENTEVENT_RESETDCPRE, 1},
          {DOCUMENTEVENT_STARTDOCPRE, 1},
          {DOCUMENTEVENT_STARTDOCPOST, 1},
          {DOCUMENTEVENT_ENDDOCPRE, 1},
          {DOCUMENTEVENT_ENDDOCPOST, 1},
          {DOCUMENTEVENT_DELETEDC, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cfg_.Get<PFN_TestCfgReset>("TestCfgReset")();
        Control().failEvent = c.event;
        const size_t jobsBefore = winplat::spooler::PrinterJobs("Event Printer").size();
        HDC dc = CreateDCW(nullptr, u"Event Printer", nullptr, nullptr);
        if (c.event == DOCUMENTEVENT_CREATEDCPRE) {
            EXPECT_EQ(dc, nullptr);
        } else {
            ASSERT_NE(dc, nullptr);
            DEVMODEW dm{};
            dm.dmSize = sizeof dm;
            DOCINFOW di{sizeof(DOCINFOW), u"refused", nullptr, nullptr, 0};
            if (c.event == DOCUMENTEVENT_RESETDCPRE) {
                EXPECT_EQ(ResetDCW(dc, &dm), nullptr);
                ASSERT_GT(StartDocW(dc, &di), 0);
                EXPECT_GT(EndDoc(dc), 0);
            } else {
                EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);
                EXPECT_EQ(winplat::spooler::PrinterJobs("Event Printer").size(), jobsBefore);
                EXPECT_EQ(Stats().startDoc, 0);
            }
            EXPECT_TRUE(DeleteDC(dc));
        }
        EXPECT_EQ(Order(), c.want);
    }
}

// The library works on a copy of the caller's DEVMODE (here on a read-only
// page, which it writes into); the DEVMODE it hands out enables the device
// and goes with the DC's jobs, and the DC keeps its own copy of it.
TEST_F(DocumentEvents, HandedOutDevmodeEnablesTheDeviceAndTheJobs) {
    const long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* caller = static_cast<DEVMODEW*>(mem);
    caller->dmSize = sizeof(DEVMODEW);
    caller->dmFields = DM_COPIES;
    caller->dmCopies = 2;
    ASSERT_EQ(mprotect(mem, static_cast<size_t>(page), PROT_READ), 0);

    Control().writeInput = 1;
    Control().handOutCopies = 7;
    HDC dc = CreateDCW(nullptr, u"Event Printer", nullptr, caller);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(caller->dmCopies, 2);
    EXPECT_EQ(Stats().enabledCopies, 7);
    ASSERT_GE(Events().size(), 2u);
    EXPECT_EQ(Events()[1].ownBlock, 1);  // CREATEDCPOST got the pointer handed out

    DOCINFOW di{sizeof(DOCINFOW), u"copies", nullptr, nullptr, 0};
    const int first = StartDocW(dc, &di);
    ASSERT_GT(first, 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(JobCopies(u"Event Printer", static_cast<DWORD>(first)), 7);

    Control().handOutCopies = 5;
    ASSERT_EQ(ResetDCW(dc, caller), dc);
    EXPECT_EQ(caller->dmCopies, 2);
    EXPECT_EQ(Stats().enabledCopies, 5);
    const int second = StartDocW(dc, &di);
    ASSERT_GT(second, 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(JobCopies(u"Event Printer", static_cast<DWORD>(second)), 5);
    EXPECT_TRUE(DeleteDC(dc));
    munmap(mem, static_cast<size_t>(page));
}

// A printer that checks its jobs holds one its library refuses, with the
// reason as the job's status text and the output kept; one that does not
// check never asks.
TEST_F(DocumentEvents, CheckedPrinterHoldsARefusedJob) {
    Register("Checked Printer", 0x40 | PRINTER_ATTRIBUTE_ENABLE_DEVQ);
    struct Case {
        const char* label;
        const char* printer;
        int refuse;
        int queries;
        DWORD status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"accepted", "Checked Printer", 0, 1, JOB_STATUS_PRINTED, ""},
        {"refused", "Checked Printer", 1, 1, JOB_STATUS_BLOCKED_DEVQ, "Tray 2 holds Letter"},
        {"not checked", "Event Printer", 1, 0, JOB_STATUS_PRINTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cfg_.Get<PFN_TestCfgReset>("TestCfgReset")();
        Control().handOutCopies = 3;
        Control().refuseJobs = c.refuse;
        const std::u16string reason = u"Tray 2 holds Letter";
        std::copy(reason.begin(), reason.end(), Control().refusal);
        const std::u16string printer(c.printer, c.printer + std::strlen(c.printer));
        DEVMODEW caller{};
        caller.dmSize = sizeof caller;
        caller.dmCopies = 1;
        HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, &caller);
        ASSERT_NE(dc, nullptr);
        DOCINFOW di{sizeof(DOCINFOW), u"checked", nullptr, nullptr, 0};
        const int job = StartDocW(dc, &di);
        ASSERT_GT(job, 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_EQ(Control().queries, c.queries);
        if (c.queries) {
            EXPECT_EQ(Control().queriedCopies, 3);
        }
        DWORD status = 0;
        std::string text;
        ASSERT_TRUE(winplat::spooler::JobStatus(static_cast<DWORD>(job), &status, &text));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(
            std::filesystem::exists(winplat::spooler::JobOutputPath(static_cast<DWORD>(job))));
    }
}

}  // namespace docevent_test
