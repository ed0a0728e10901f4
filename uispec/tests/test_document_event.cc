// The DEVMODE hand-over at the creation and reset of a printer DC: a driver
// DEVMODE is revised in place, anything else gets a new block that the
// following event frees; callers' DEVMODEs are read within their own sizes.
#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
}  // namespace uispec::test
