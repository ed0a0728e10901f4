// The DEVMODE hand-over at the creation and reset of a printer DC: a driver
// DEVMODE is revised in place, anything else gets a new block that the
// following event frees; callers' DEVMODEs are read within their own sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "uispec/src/document_event.h"
#include "uispec/tests/engine_test_util.h"

namespace uispec::test {
namespace {

INT Event(BoundPrinter& p, INT event, DEVMODEW* dm, DEVMODEW** out, ULONG cbOut = 8) {
    DOCEVENT_CREATEDCPRE pre{};
    pre.pdm = dm;
    DEVMODEW* handed = dm;
    const bool create = event == DOCUMENTEVENT_CREATEDCPRE;
    return HandleDocumentEvent(p.printer(), nullptr, event, create ? sizeof pre : sizeof handed,
                               create ? static_cast<void*>(&pre) : static_cast<void*>(&handed),
                               cbOut, out);
}

TEST(DocumentEvent, DriverDevmodeRevisedInPlace) {
    BoundPrinter p("LX4535.SPC");
    for (INT event : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_RESETDCPRE}) {
        SCOPED_TRACE(event);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmCopies = 30000;  // revised to what the model offers
        dm.priv.eventFlags = 0xF;
        DEVMODEW* out = nullptr;
        EXPECT_EQ(Event(p, event, &dm.dm, &out), 1);
        EXPECT_EQ(out, &dm.dm);
        EXPECT_LE(dm.dm.dmCopies, 999);
        EXPECT_EQ(dm.priv.eventFlags & 0xF, 0u);  // no job state without a DC
        // The following event frees nothing of the caller's.
        DEVMODEW* handed = out;
        EXPECT_EQ(HandleDocumentEvent(p.printer(), nullptr, event + 1, sizeof handed, &handed, 0,
                                      nullptr),
                  1);
        EXPECT_EQ(dm.dm.dmSize, sizeof(DEVMODEW));
    }
}

// A paper the model does not know makes the revision take the defaults,
// automatic selection among them; a tray the caller asked for by name is put
// back when the printer has it.
TEST(DocumentEvent, RequestedTrayPutBackAfterTheRevision) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        SHORT source;
        bool foreign;  // a public part alone: a block is handed out
        SHORT expected;
    } cases[] = {
        {"tray 1, installed", 257, false, 257},
        {"tray 1, installed, in another driver's DEVMODE", 257, true, 257},
        {"tray 2, not installed", 258, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (INT event : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_RESETDCPRE}) {
            SCOPED_TRACE(event);
            DriverDevmode dm = DefaultsOf(p);
            if (c.foreign) dm.dm.dmDriverExtra = 0;
            dm.dm.dmPaperSize = 150;
            dm.dm.dmFields |= DM_PAPERSIZE | DM_DEFAULTSOURCE;
            dm.dm.dmDefaultSource = c.source;
            DEVMODEW* out = nullptr;
            ASSERT_EQ(Event(p, event, &dm.dm, &out), 1);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out == &dm.dm, !c.foreign);
            EXPECT_NE(out->dmPaperSize, 150) << "the revision took the defaults";
            EXPECT_EQ(out->dmDefaultSource, c.expected);
            DEVMODEW* handed = out;
            EXPECT_EQ(HandleDocumentEvent(p.printer(), nullptr, event + 1, sizeof handed, &handed,
                                          0, nullptr),
                      1);
        }
    }
}

TEST(DocumentEvent, ForeignDevmodesGetABlock) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        WORD size, extra;
    } cases[] = {
        {"public only", 220, 0},         {"short public part", 100, 0},
        {"longer public part", 300, 0},  {"huge private part", 220, 60000},
        {"longer and huge", 300, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An exact buffer of the sizes it claims, filled with another
        // driver's bytes.
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size) + c.extra, 0x5A);
        auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
        std::memset(bytes.data(), 0, std::min<size_t>(bytes.size(), 100));
        dm->dmSize = c.size;
        dm->dmDriverExtra = c.extra;
        dm->dmFields = DM_PAPERSIZE;
        dm->dmPaperSize = 9;
        DEVMODEW* out = nullptr;
        ASSERT_EQ(Event(p, DOCUMENTEVENT_CREATEDCPRE, dm, &out), 1);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out, dm);
        EXPECT_EQ(GlobalSize(out), 1280u);
        const auto* block = reinterpret_cast<const DriverDevmode*>(out);
        EXPECT_EQ(block->dm.dmSize, sizeof(DEVMODEW));
        EXPECT_EQ(block->dm.dmDriverExtra, sizeof(PrivateDevmode));
        EXPECT_EQ(std::memcmp(block->priv.signature, kPrivateDevmodeSignature, 4), 0);
        EXPECT_EQ(block->priv.eventFlags & 1, 1u);
        EXPECT_EQ(block->dm.dmPaperSize, 9);
        DEVMODEW* handed = out;
        EXPECT_EQ(HandleDocumentEvent(p.printer(), nullptr, DOCUMENTEVENT_CREATEDCPOST,
                                      sizeof handed, &handed, 0, nullptr),
                  1);  // freed (ASan would see a leak otherwise)
    }
}

TEST(DocumentEvent, RefusedCalls) {
    BoundPrinter p("LX4535.SPC");
    DriverDevmode dm = DefaultsOf(p);
    DEVMODEW* out = nullptr;
    EXPECT_EQ(Event(p, DOCUMENTEVENT_CREATEDCPRE, &dm.dm, &out, 4), 0);  // cbOut 4
    EXPECT_EQ(Event(p, DOCUMENTEVENT_CREATEDCPRE, nullptr, &out), 0);
    EXPECT_EQ(Event(p, DOCUMENTEVENT_CREATEDCPRE, &dm.dm, nullptr), 0);
    DOCEVENT_CREATEDCPRE pre{};
    pre.pdm = &dm.dm;
    // A pre-event record shorter than its type is not read.
    EXPECT_EQ(
        HandleDocumentEvent(p.printer(), nullptr, DOCUMENTEVENT_CREATEDCPRE, 8, &pre, 8, &out), 0);
    EXPECT_EQ(HandleDocumentEvent(p.printer(), nullptr, 5, 0, nullptr, 8, &out), 0);
    // A POST of a block nobody here allocated frees nothing.
    DEVMODEW* handed = &dm.dm;
    dm.priv.eventFlags = 1;
    EXPECT_EQ(HandleDocumentEvent(p.printer(), nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof handed,
                                  &handed, 0, nullptr),
              1);
}

// A reset while the graphics driver prints a job: what the running job prints
// with stays once pages have gone out, unless the new DEVMODE keeps the
// graphics mode on a model that does not ask for it.
TEST(DocumentEvent, ResetDuringARunningJob) {
    auto resetTakesQuality = [](modelc::Json& m) { m["modelFlags"]["flags"] = "0xa6f"; };
    struct Case {
        const char* label;
        std::function<void(modelc::Json&)> model;  // null: the sample
        bool pageSent;
        bool sameMode;  // the new DEVMODE keeps the job's graphics mode
        bool taken;     // halftone and resolution of the running job
    } cases[] = {
        {"pages sent, another graphics mode", nullptr, true, false, true},
        {"pages sent, the same graphics mode", nullptr, true, true, false},
        {"pages sent, the same mode on a model that asks", resetTakesQuality, true, true, true},
        {"no page sent yet: only the graphics mode", nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<BoundPrinter> p =
            c.model ? std::make_unique<BoundPrinter>("lx4535.json", c.model)
                    : std::make_unique<BoundPrinter>("LX4535.SPC");
        DriverDevmode running = DefaultsOf(*p);
        running.priv.graphicsMode = 0;
        running.priv.halftone = 1;
        HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr, &running.dm);
        ASSERT_NE(dc, nullptr);
        DOCINFOW doc{};
        doc.cbSize = sizeof doc;
        doc.lpszDocName = u"Report";
        ASSERT_GT(StartDocW(dc, &doc), 0);
        if (c.pageSent) {
            ASSERT_GT(StartPage(dc), 0);
            ASSERT_GT(EndPage(dc), 0);
        }
        // What the job prints with, as the driver reports it.
        DriverDevmode job{};
        ASSERT_GT(ExtEscape(dc, 32762, 0, nullptr, sizeof job, reinterpret_cast<LPSTR>(&job)), 0);

        DriverDevmode asked = job;
        asked.priv.graphicsMode =
            c.sameMode ? job.priv.graphicsMode : static_cast<WORD>(job.priv.graphicsMode ^ 1);
        asked.priv.halftone = job.priv.halftone == 1 ? 2 : 1;
        asked.priv.printQualityMode = 1;
        asked.dm.dmPrintQuality = 300;
        asked.dm.dmYResolution = 300;
        DEVMODEW* handed = &asked.dm;
        DEVMODEW* out = nullptr;
        EXPECT_EQ(HandleDocumentEvent(p->printer(), dc, DOCUMENTEVENT_RESETDCPRE, sizeof handed,
                                      &handed, sizeof out, &out),
                  1);
        EXPECT_EQ(out, &asked.dm);
        EXPECT_EQ(asked.priv.eventFlags & 0xE,
                  c.pageSent ? DRIVER_JOB_STARTED | DRIVER_JOB_PAGES_SENT : DRIVER_JOB_STARTED);
        // The job's graphics mode stays in every case.
        EXPECT_EQ(asked.priv.graphicsMode, job.priv.graphicsMode);
        if (c.taken) {
            EXPECT_EQ(asked.priv.halftone, job.priv.halftone);
            EXPECT_EQ(asked.priv.printQualityMode, job.priv.printQualityMode);
            EXPECT_EQ(asked.dm.dmYResolution, job.dm.dmYResolution);
        } else {
            EXPECT_NE(asked.priv.halftone, job.priv.halftone);
            EXPECT_EQ(asked.dm.dmYResolution, 300);
        }
        EndDoc(dc);
        DeleteDC(dc);
    }
}

}  // namespace
}  // namespace uispec::test
