// The spooler's check whether a job fits the trays of the printer's
// form-to-tray table, with the reason it gives when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "uispec/src/form_tray.h"
#include "uispec/src/query_print.h"
#include "uispec/tests/engine_test_util.h"

namespace uispec::test {
namespace {

// Writes form-to-tray tables to a bound printer and compares QueryPrintJob's verdict, message and
// reported length with what each table should yield. The tests on QueryPrintJob share a path:
// SetTable stores entries built by Entry, a DEVMODE names source, paper and media, and the filled
// DEVQUERYPRINT_INFO goes to the check. The printer outlives the cases of a test, so a table stays
// in force until the next write. Later tests vary the text buffer and the DEVMODE length, and the
// last one asks about a source alone.
constexpr SHORT kA4 = 9, kLetter = 1, kPlain = 257, kThick = 258;

// ASSERT_EQ leaves only this helper when SetData returns an error: the failure is recorded, but
// the calling test goes on.
void SetTable(BoundPrinter& p, const std::vector<FormTrayEntry>& entries) {
    ASSERT_EQ(p.SetData(u"FormTrayEx", REG_BINARY, entries.data(),
                        static_cast<DWORD>(entries.size() * sizeof(FormTrayEntry))),
              0u);
}

// Value initialisation zeroes the fields not set here. A paper or media of 0 accepts anything, so
// Entry(257, 0, 0) takes Letter on thick paper from tray 1.
FormTrayEntry Entry(SHORT tray, SHORT paper, SHORT media) {
    FormTrayEntry e{};
    e.flags = kFormTrayEntryFlags;
    e.trayId = tray;
    e.paperId = paper;
    e.mediaType = media;
    return e;
}

TEST(QueryPrintJob, TraysOfTheTable) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        std::vector<FormTrayEntry> table;
        SHORT source, paper, media;
        BOOL result;
        std::u16string text;
    } cases[] = {
        {"automatic, the media differs",
         {Entry(257, kA4, kPlain)},
         7,
         kA4,
         kThick,
         FALSE,
         u"Paper (A4,Thick Paper) not loaded in  any tray."},
        {"automatic, fits", {Entry(257, kA4, kPlain)}, 7, kA4, kPlain, TRUE, u""},
        {"a tray without an entry",
         {Entry(257, kA4, kPlain)},
         258,
         kA4,
         kPlain,
         FALSE,
         u"Tray 2 not supported on the device."},
        {"another paper in the tray",
         {Entry(257, kA4, kPlain)},
         257,
         kLetter,
         kPlain,
         FALSE,
         u"Paper(Letter,Plain Paper) not loaded in Tray 1."},
        {"any paper, any media", {Entry(257, 0, 0)}, 257, kLetter, kThick, TRUE, u""},
        {"automatic, any paper, any media", {Entry(257, 0, 0)}, 7, kLetter, kThick, TRUE, u""},
        {"no table", {}, 258, kA4, kPlain, TRUE, u""},
        // The multi-purpose tray (4) is left out of automatic selection.
        {"automatic leaves out the multi-purpose tray",
         {Entry(4, kA4, kPlain)},
         7,
         kA4,
         kPlain,
         FALSE,
         u"Paper (A4,Plain Paper) not loaded in  any tray."},
        {"automatic, a tray after the one left out",
         {Entry(4, kA4, kPlain), Entry(257, kA4, kPlain)},
         7,
         kA4,
         kPlain,
         TRUE,
         u""},
        {"the multi-purpose tray asked for by name",
         {Entry(4, kA4, kPlain)},
         4,
         kA4,
         kPlain,
         TRUE,
         u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The empty table must still be written: the case before it leaves Entry(257, 0, 0) on the
        // printer, and with that entry alone a request for tray 258 would be refused.
        if (c.table.empty())
            p.SetData(u"FormTrayEx", REG_BINARY, nullptr, 0);
        else
            SetTable(p, c.table);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmDefaultSource = c.source;
        dm.dm.dmPaperSize = c.paper;
        dm.dm.dmMediaType = static_cast<DWORD>(c.media);
        dm.priv.outputPaperSize = 0;
        WCHAR text[128];
        // The text is read up to its terminator, so the filler makes a message that was never
        // written or never terminated differ from the expected one.
        std::fill(std::begin(text), std::end(text), u'#');
        DEVQUERYPRINT_INFO info{};
        info.cbSize = sizeof info;
        info.hPrinter = p.printer();
        info.pDevMode = &dm.dm;
        info.pszErrorString = text;
        info.cchErrorString = 128;
        EXPECT_EQ(QueryPrintJob(&info), c.result);
        if (!c.result) {
            EXPECT_EQ(std::u16string(text), c.text);
            // The length counts the terminator: the 35 characters about Tray 2 need 36.
            EXPECT_EQ(info.cchNeeded, c.text.size() + 1);
        }
    }
}

TEST(QueryPrintJob, ShortBuffersAndDevmodes) {
    BoundPrinter p("LX4535.SPC");
    SetTable(p, {Entry(257, kA4, kPlain)});
    // A public-only DEVMODE in an exact buffer: no private part is read.
    std::vector<uint8_t> bytes(sizeof(DEVMODEW));
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = 0;
    dm->dmDefaultSource = 257;
    dm->dmPaperSize = kLetter;
    dm->dmMediaType = kPlain;
    // Room for nine characters and the terminator, so the message is cut after "Paper(Let" while
    // cchNeeded still gives the whole 47 + 1.
    WCHAR small[10];
    // cbSize stays 0 here, and the answer is expected to be complete all the same.
    DEVQUERYPRINT_INFO info{};
    info.hPrinter = p.printer();
    info.pDevMode = dm;
    info.pszErrorString = small;
    info.cchErrorString = 10;
    EXPECT_FALSE(QueryPrintJob(&info));
    EXPECT_EQ(std::u16string(small), u"Paper(Let");
    EXPECT_EQ(info.cchNeeded, 48u);
    // No text buffer: the length only.
    info.pszErrorString = nullptr;
    info.cchErrorString = 0;
    info.cchNeeded = 0;
    EXPECT_FALSE(QueryPrintJob(&info));
    EXPECT_EQ(info.cchNeeded, 48u);
    // Without a request or a DEVMODE there is nothing to refuse, so the answer is TRUE.
    EXPECT_TRUE(QueryPrintJob(nullptr));
    info.pDevMode = nullptr;
    EXPECT_TRUE(QueryPrintJob(&info));
}

// A DEVMODE shorter than this system's, followed by bytes of another record:
// the fields past its dmSize are absent (paper none, media any, source
// automatic), in a block of its own size as much as before other bytes.
TEST(QueryPrintJob, FieldsPastAShortDevmodeAreAbsent) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        WORD size;
        std::vector<FormTrayEntry> table;
        BOOL result;
        std::u16string text;
    } cases[] = {
        {"96 bytes: no media, a tray of plain paper", 96, {Entry(257, kA4, kPlain)}, TRUE, u""},
        {"96 bytes: no media, a tray of another paper",
         96,
         {Entry(257, kLetter, kPlain)},
         FALSE,
         u"Paper(A4,) not loaded in Tray 1."},
        {"80 bytes: no source", 80, {Entry(257, kA4, 0)}, TRUE, u""},
        {"72 bytes: no paper, a tray that holds one", 72, {Entry(257, kA4, 0)}, TRUE, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetTable(p, c.table);
        // The bytes after the DEVMODE would ask for Letter on thick paper
        // from tray 2.
        DEVMODEW full{};
        full.dmSize = c.size;
        full.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_MEDIATYPE;
        // dmPaperSize occupies bytes 78 and 79 of a DEVMODEW and dmDefaultSource bytes 88 and 89.
        // A size of 80 thus keeps the paper and loses the source, 96 keeps both and 72 loses both.
        // A lost field gets a misleading value, which would turn the expected TRUE into a refusal
        // if it were read.
        full.dmPaperSize = c.size >= 80 ? kA4 : kLetter;
        full.dmDefaultSource = c.size >= 90 ? 257 : 258;
        full.dmMediaType = kThick;
        // The copy ends exactly at dmSize, so a read past it leaves the heap block, where a memory
        // checker can see it; full gives the same read plausible but wrong values.
        std::vector<uint8_t> exact(c.size);
        std::memcpy(exact.data(), &full, c.size);
        for (DEVMODEW* dm : {&full, reinterpret_cast<DEVMODEW*>(exact.data())}) {
            WCHAR text[128];
            std::fill(std::begin(text), std::end(text), u'#');
            DEVQUERYPRINT_INFO info{};
            info.cbSize = sizeof info;
            info.hPrinter = p.printer();
            info.pDevMode = dm;
            info.pszErrorString = text;
            info.cchErrorString = 128;
            EXPECT_EQ(QueryPrintJob(&info), c.result);
            if (!c.result) {
                EXPECT_EQ(std::u16string(text), c.text);
            }
        }
    }
}

TEST(IsRequestedSourceInstalled, StandardAndOptionalTrays) {
    BoundPrinter p("LX4535.SPC");
    EXPECT_TRUE(IsRequestedSourceInstalled(p.printer(), 257));
    EXPECT_TRUE(IsRequestedSourceInstalled(p.printer(), 7));
    // 999 matches no tray, and without a printer handle even tray 1, accepted above, is refused.
    EXPECT_FALSE(IsRequestedSourceInstalled(p.printer(), 999));
    EXPECT_FALSE(IsRequestedSourceInstalled(nullptr, 257));
}

}  // namespace
}  // namespace uispec::test
