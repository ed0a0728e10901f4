// The replay of recorded jobs: the job file read as outside input, and whole
// documents recorded by the graphics driver and printed again, imposed, by
// the replay library in the same process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emfspec/replay.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/spooler_testing.h"
#include "winplat/ui_testing.h"

namespace emfspec {
namespace {

using pclscript::test::PrivOf;
using pclscript::test::PubOf;

// --- The job file as outside input -------------------------------------------

constexpr uint32_t kDevmodeTag = 0x02000005, kNamesTag = 0x02445453, kPageTag = 0x024D5446,
                   kPageEndTag = 0x02504E45, kPageStartTag = 0x02505453, kEndTag = 0x02444E45;
// The page folder the job cases are parsed against. Its trailing backslash matters because the
// tests append a file name directly to it, and a case that appends a path with further folders in
// it must still be refused.
const std::string kFolder = "C:\\Users\\u\\AppData\\Model\\SPOOL\\ZUQ50001\\";

// Writes a job file piece by piece. The eight bytes it starts with are the file header: Done fills
// the first four with the page count and the other four stay zero, so the first record begins at
// offset 8. Each record is a tag, a size that counts its own 8-byte head, and then its data. The
// order of the calls is the order of the records, and nothing here checks it, so a case can write
// any sequence it needs.
struct JobBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    // Appends the value low byte first whatever the host's byte order: 0x02444E45 goes out as 45
    // 4E 44 02.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Builds an ANSI DEVMODE record whose claimed private size can differ from what it carries.
    // The buffer starts with room for the full private part so that the signature and layout
    // writes stay in bounds, then is cut to the smaller of `extra` and the full size. With `extra`
    // 60000 the dmDriverExtra field says 60000 while the record holds kPrivateDevmodeSize bytes,
    // which is the mismatch the failing cases rely on.
    void Devmode(WORD orientation, WORD extra = kPrivateDevmodeSize, WORD layout = 0) {
        std::vector<uint8_t> dm(sizeof(DEVMODEA) + kPrivateDevmodeSize, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(dm.data());
        a->dmSize = sizeof(DEVMODEA);
        a->dmDriverExtra = extra;
        a->dmOrientation = static_cast<short>(orientation);
        auto* p = reinterpret_cast<PrivateDevmode*>(dm.data() + sizeof(DEVMODEA));
        std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
        p->layoutMode = layout;
        dm.resize(std::min<size_t>(dm.size(),
                                   sizeof(DEVMODEA) + std::min<WORD>(extra, kPrivateDevmodeSize)));
        U32(kDevmodeTag);
        U32(static_cast<uint32_t>(8 + dm.size()));
        bytes.insert(bytes.end(), dm.begin(), dm.end());
    }
    // The record is five 32-bit fields (tag, size, printer offset, document offset, end offset),
    // then both names with their terminators and one closing zero byte. Offsets count from the
    // start of the record, so the printer name is at 20. For "P" and "D" the document is at 22,
    // the end at 24 and the size is 25. `endBias` shifts just the stored end offset, leaving the
    // size and the other offsets true.
    void Names(const std::string& printer, const std::string& document, uint32_t endBias = 0) {
        const uint32_t d = 20 + static_cast<uint32_t>(printer.size()) + 1;
        const uint32_t e = d + static_cast<uint32_t>(document.size()) + 1;
        U32(kNamesTag);
        U32(e + 1);
        U32(20);
        U32(d);
        U32(e + endBias);
        bytes.insert(bytes.end(), printer.begin(), printer.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), document.begin(), document.end());
        bytes.push_back(0);
        bytes.push_back(0);
    }
    // Writes two records, the page and its end. The page's size is 8 bytes of head plus the path
    // plus its terminator, hence 9 + path.size(). The end record follows at once, so a record
    // added after this call comes after the page has ended.
    void Page(const std::string& path) {
        U32(kPageTag);
        U32(static_cast<uint32_t>(9 + path.size()));
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
        U32(kPageEndTag);
        U32(8);
    }
    // A record with no data: its size of 8 covers the tag and the size field alone.
    void Tag(uint32_t tag) {
        U32(tag);
        U32(8);
    }
    // Call this once and last. It appends the end record, writes the page count over the first
    // header bytes and returns a copy of the file. The count is whatever the case asks for and
    // need not match the number of Page calls, which is how the cases list too few pages or
    // 0xFFFFFFFF.
    std::vector<uint8_t> Done(uint32_t pageCount) {
        Tag(kEndTag);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(pageCount >> (8 * i));
        return bytes;
    }
};

// Each case builds a job file, parses it against kFolder and compares the error, the page count,
// the names and, for each page, the index of its DEVMODE among those read. Index 0 is the first
// DEVMODE record, 1 the second. A failing case is checked for its error alone. The second half
// parses a good file cut at each possible length.
TEST(SpoolJobReader, PagesAndTheirDevmodes) {
    struct Case {
        const char* label;
        std::function<std::vector<uint8_t>()> make;
        int error;
        uint32_t pages;
        std::vector<int> devmodes;  // per page
        std::string printer, document;
    };
    // The second name is in lower case with another spelling of the extension, so the cases with
    // two pages also show that the reader does not insist on the case of a page file's name.
    const std::string p1 = kFolder + "EMF00001.DAT", p2 = kFolder + "emf00002.dat";
    const Case cases[] = {
        {"two pages share the first DEVMODE",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("Office Printer", "Report"), b.Page(p1), b.Page(p2);
             return b.Done(2);
         },
         0,
         2,
         {0, 0},
         "Office Printer",
         "Report"},
        {"a DEVMODE between pages applies from the next page on",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Devmode(2), b.Page(p2);
             return b.Done(2);
         },
         0,
         2,
         {0, 1},
         "P",
         "D"},
        {"a start record after a page end re-attaches the current DEVMODE",
         [&] {
             JobBuilder b;
             // The second DEVMODE comes after page 1 has ended, so by itself it would wait for the
             // next page. The start record that follows makes it apply to page 1 instead, and the
             // expected index changes from 0 to 1.
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Devmode(2), b.Tag(kPageStartTag);
             return b.Done(1);
         },
         0,
         1,
         {1},
         "P",
         "D"},
        {"the listed count stops the walk",
         [&] {
             JobBuilder b;
             // Two pages are present but the header lists one, so the second page record is left
             // unread and is not an error.
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
             return b.Done(1);
         },
         0,
         1,
         {0},
         "P",
         "D"},
        {"a count of 0xFFFFFFFF gives the pages present",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
             return b.Done(0xFFFFFFFF);
         },
         0,
         2,
         {0, 0},
         "P",
         "D"},
        {"name offsets past the record give empty names",
         [&] {
             JobBuilder b;
             // The end offset becomes 24 + 1000 = 1024 in a record of 25 bytes. The printer name
             // lies between two offsets that are still good and is kept; the document name,
             // bounded by the bad one, comes out empty. The job itself is still accepted.
             b.Devmode(1), b.Names("P", "D", 1000), b.Page(p1);
             return b.Done(1);
         },
         0,
         1,
         {0},
         "P",
         ""},
        {"a page file outside the page folder",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page("C:\\x.txt");
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a page file in a folder below the page folder",
         [&] {
             JobBuilder b;
             // The path begins with the page folder, so a plain prefix comparison would let it
             // through although the dots lead out again. The reader has to look at what follows
             // the folder as well.
             b.Devmode(1), b.Names("P", "D"), b.Page(kFolder + "..\\..\\x.txt");
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a private part longer than its record",
         [&] {
             JobBuilder b;
             b.Devmode(1, 60000), b.Names("P", "D"), b.Page(p1);
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a record size running past the file ends the walk",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1);
             // A page head that claims nearly 2 GB with no data behind it, and no end record after
             // it. The walk stops there without an error and keeps the page read before it.
             b.U32(kPageTag), b.U32(0x7FFFFFFF);
             // Done is not called here, so the count is set by hand. Five pages are listed and one
             // is readable; the result must be the one page found, not the number listed.
             b.bytes[0] = 5;  // listed pages
             return b.bytes;
         },
         0,
         1,
         {0},
         "P",
         "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = c.make();
        SpoolJob job;
        EXPECT_EQ(ParseSpoolJob(bytes.data(), bytes.size(), kFolder, &job), c.error);
        if (c.error) continue;
        // This must stop the case on a mismatch, since the loop below indexes job.pages by the
        // expected number of pages.
        ASSERT_EQ(job.pageCount, c.pages);
        for (size_t i = 0; i < c.devmodes.size(); ++i)
            EXPECT_EQ(job.pages[i].devmode, c.devmodes[i]);
        EXPECT_EQ(job.printerName, c.printer);
        EXPECT_EQ(job.documentName, c.document);
    }
    // Every prefix of a good job file is read without running past it.
    JobBuilder b;
    b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
    const std::vector<uint8_t> whole = b.Done(2);
    for (size_t n = 0; n < whole.size(); ++n) {
        // The prefix is copied into a vector of exactly n bytes instead of passing a shorter
        // length over the whole file, so a read past the end leaves the allocation and a memory
        // checker can see it. The result code is ignored because some cuts are acceptable files
        // and others are not; what must hold for all of them is that no more than the two listed
        // pages are reported.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        SpoolJob job;
        ParseSpoolJob(cut.data(), cut.size(), kFolder, &job);
        EXPECT_LE(job.pageCount, 2u);
    }
}

// PageDevmode keeps any DEVMODE whose stated sizes fit its bytes, but exposes a private part only
// when the signature matches and the public and private sizes are ones it knows. The table changes
// one of these at a time. A public part of 156 with 1060 private bytes is the current layout, 156
// with 908 the legacy one, and other combinations count as having no private part.
TEST(SpoolJobReader, PrivatePartOnlyWithItsSignatureAndSizes) {
    struct Case {
        const char* label;
        WORD dmSize, extra;
        bool signature;
        bool hasPrivate, current;
    } cases[] = {
        {"current layout", 156, 1060, true, true, true},
        {"legacy layout", 156, 908, true, true, false},
        {"no signature", 156, 1060, false, false, false},
        {"another private size", 156, 1000, true, false, false},
        {"a wide public part", 220, 1060, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes(c.dmSize + c.extra, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(bytes.data());
        a->dmSize = c.dmSize;
        a->dmDriverExtra = c.extra;
        // The signature goes right after the public part as dmSize gives it, not after
        // sizeof(DEVMODEA). In the case with a public part of 220 it therefore sits where that
        // size says it should, and the refusal is due to the size and not to a misplaced
        // signature.
        if (c.signature) std::memcpy(bytes.data() + c.dmSize, kPrivateDevmodeSignature, 4);
        // Set in every case, including those without an acceptable private part. There
        // Private().layoutMode must still read 0, which shows that the caller gets defaults and
        // not these bytes.
        bytes[c.dmSize + offsetof(PrivateDevmode, layoutMode)] = LAYOUT_NUP;
        PageDevmode d;
        ASSERT_TRUE(d.Assign(bytes.data(), bytes.size()));
        EXPECT_EQ(d.HasPrivate(), c.hasPrivate);
        EXPECT_EQ(d.IsCurrentLayout(), c.current);
        EXPECT_EQ(d.Private().layoutMode, c.hasPrivate ? LAYOUT_NUP : 0);
        EXPECT_EQ(d.Bytes().size(), bytes.size()) << "kept byte for byte";
        // The sizes need dmSize + dmDriverExtra bytes, for example 156 + 1060 = 1216, so 1215 must
        // be refused even though all the fields up to there are readable.
        EXPECT_FALSE(d.Assign(bytes.data(), bytes.size() - 1)) << "one byte short";
    }
}

// IsLayoutBreak takes the later page's DEVMODE first and the one before it second. For legacy
// DEVMODEs a change of pages per sheet starts a new collection; for the current layout the same
// change does not. Comparing a DEVMODE with itself is no break, and a page with none before it is
// one.
TEST(SpoolJobReader, LayoutBreaks) {
    auto make = [](WORD extra, WORD layout, WORD pages) {
        std::vector<uint8_t> bytes(sizeof(DEVMODEA) + extra, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(bytes.data());
        a->dmSize = sizeof(DEVMODEA);
        a->dmDriverExtra = extra;
        auto* p = reinterpret_cast<PrivateDevmode*>(bytes.data() + sizeof(DEVMODEA));
        std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
        p->layoutMode = layout;
        p->pagesPerSheet = pages;
        auto d = std::make_shared<PageDevmode>();
        // A non-fatal check is required here: the fatal form expands to a plain return, which does
        // not compile in a lambda that returns a value.
        EXPECT_TRUE(d->Assign(bytes.data(), bytes.size()));
        return d;
    };
    const auto legacy2 = make(kLegacyPrivateDevmodeSize, LAYOUT_NUP, 2);
    const auto legacy4 = make(kLegacyPrivateDevmodeSize, LAYOUT_NUP, 4);
    const auto current2 = make(kPrivateDevmodeSize, LAYOUT_NUP, 2);
    const auto current4 = make(kPrivateDevmodeSize, LAYOUT_NUP, 4);
    EXPECT_TRUE(IsLayoutBreak(legacy4.get(), legacy2.get())) << "legacy 2-up then 4-up";
    EXPECT_FALSE(IsLayoutBreak(current4.get(), current2.get())) << "current layout: one collection";
    EXPECT_FALSE(IsLayoutBreak(legacy2.get(), legacy2.get()));
    EXPECT_TRUE(IsLayoutBreak(legacy2.get(), nullptr));
}

// A reader over pages whose DEVMODEs are given, one a page.
class PagesReader : public CVqrEmfFile {
  public:
    // Fills the base class's job directly, so no spool file is needed. The index is taken before
    // the push, giving page i the DEVMODE i; pages that share one DEVMODE object still get
    // separate indexes. The shared pointers keep the DEVMODEs alive as long as the reader.
    explicit PagesReader(const std::vector<std::shared_ptr<PageDevmode>>& pages) {
        for (const auto& d : pages) {
            SpoolJob::Page page;
            page.devmode = static_cast<int>(job_.devmodes.size());
            job_.devmodes.push_back(d);
            job_.pages.push_back(page);
        }
        job_.pageCount = static_cast<uint32_t>(pages.size());
    }
};

// Which source the cover rules give a side of a one-page-a-side collection
// printed on both sides: the back of a printed front cover (side 1) takes the
// cover source only when the second slot's page may share the cover sheet;
// the front of the last sheet (side N - 2) takes the back cover source only
// when the page in the collection's last slot is printed on both sides.
TEST(PageCollection, CoverSidesOfTwoSidedJobs) {
    // The three sources differ from one another, so the value found at the end tells which rule
    // was applied: front cover, back cover or neither.
    constexpr WORD kFront = 4, kBack = 260, kAuto = 7;
    constexpr short kA4 = 9, kA3 = 8, kUser = 256;
    struct Page {
        short paper = kA4, duplex = DMDUP_VERTICAL;
        WORD outputPaper = 0;
        short width = 0;
    };
    // Builds a page's DEVMODE from the few fields the cover rules are tested on. The paper length
    // is the same for all pages, so two custom papers differ by their width alone. Both cover
    // sources are set on every page, and whether they are used is left to the collection's flags.
    auto make = [](const Page& page) {
        std::vector<uint8_t> bytes(sizeof(DEVMODEA) + kPrivateDevmodeSize, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(bytes.data());
        a->dmSize = sizeof(DEVMODEA);
        a->dmDriverExtra = kPrivateDevmodeSize;
        a->dmPaperSize = page.paper;
        a->dmPaperWidth = page.width;
        a->dmPaperLength = 2000;
        a->dmDuplex = page.duplex;
        a->dmDefaultSource = kAuto;
        auto* p = reinterpret_cast<PrivateDevmode*>(bytes.data() + sizeof(DEVMODEA));
        std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
        p->outputPaperSize = page.outputPaper;
        p->frontCoverSource = kFront;
        p->backCoverSource = kBack;
        auto d = std::make_shared<PageDevmode>();
        EXPECT_TRUE(d->Assign(bytes.data(), bytes.size()));
        return d;
    };
    const Page simplex{kA4, DMDUP_SIMPLEX};
    struct Case {
        const char* label;
        std::vector<Page> pages;
        // Page numbers from 1 in slot order: {3, 2, 1} puts the job's first page in the last slot.
        // The rule for the front of the last sheet looks at that slot, so in the reverse cases it
        // is the first entry of `pages` that decides.
        std::vector<uint32_t> order;
        bool front;  // a printed front cover, else a printed back cover
        uint32_t side, sides;
        WORD source;
    } cases[] = {
        {"front: the second page may share the cover sheet", {{}, {}}, {1, 2}, true, 1, 2, kFront},
        {"front: the second page is printed on one side", {{}, simplex}, {1, 2}, true, 1, 2, kAuto},
        {"front: another output paper",
         {{}, {kA4, DMDUP_VERTICAL, kA3}},
         {1, 2},
         true,
         1,
         2,
         kAuto},
        {"front: custom papers of other widths",
         {{kUser, DMDUP_VERTICAL, 0, 1000}, {kUser, DMDUP_VERTICAL, 0, 1500}},
         {1, 2},
         true,
         1,
         2,
         kAuto},
        {"front: custom papers of one size",
         {{kUser, DMDUP_VERTICAL, 0, 1000}, {kUser, DMDUP_VERTICAL, 0, 1000}},
         {1, 2},
         true,
         1,
         2,
         kFront},
        // Reverse order: the last slot holds the job's first page.
        {"back, reverse order: the last slot's page is two-sided",
         {{}, {}, simplex},
         {3, 2, 1},
         false,
         2,
         4,
         kBack},
        {"back, reverse order: the last slot's page is one-sided",
         {simplex, {}, {}},
         {3, 2, 1},
         false,
         2,
         4,
         kAuto},
        {"back: the last side", {simplex, {}, {}}, {3, 2, 1}, false, 3, 4, kBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::shared_ptr<PageDevmode>> pages;
        for (const Page& page : c.pages) pages.push_back(make(page));
        PagesReader reader(pages);
        // The collection is put by hand into the state it would have in the middle of a job,
        // instead of being run up to that side. It holds plain pointers to the reader and to the
        // first page's DEVMODE, so both `reader` and `pages` have to outlive it.
        CPageCollection collection(&reader, 0);
        collection.pageCount = static_cast<uint32_t>(pages.size());
        collection.orderTable = c.order;
        collection.duplex = DMDUP_VERTICAL;
        collection.layoutMode = 0;
        collection.pageDevmode = pages[0].get();
        collection.frontCoverPrinted = c.front;
        collection.backCoverPrinted = !c.front;
        collection.sideCount = c.sides;
        collection.sideCounter = c.side;
        std::vector<uint8_t> sheet(sizeof(DriverDevmodeA), 0);
        auto* dm = reinterpret_cast<DEVMODEA*>(sheet.data());
        // The sheet starts with the ordinary source, so a case that expects kAuto passes when the
        // rules leave the field alone and fails when either cover source is written.
        dm->dmDefaultSource = kAuto;
        collection.ApplyCoverRules(dm, nullptr);
        EXPECT_EQ(dm->dmDefaultSource, c.source);
    }
}

// --- The system's spool files as outside input ----------------------------------

// A wide DEVMODE with the driver's private part.
std::vector<uint8_t> WideDevmode(short orientation, WORD extra = kPrivateDevmodeSize) {
    std::vector<uint8_t> dm(sizeof(DEVMODEW) + kPrivateDevmodeSize, 0);
    auto* w = reinterpret_cast<DEVMODEW*>(dm.data());
    const char16_t name[] = u"Office Printer";
    std::memcpy(w->dmDeviceName, name, sizeof name);
    w->dmSize = sizeof(DEVMODEW);
    w->dmDriverExtra = extra;
    w->dmOrientation = orientation;
    w->dmPrintQuality = 600;
    std::memcpy(dm.data() + sizeof(DEVMODEW), kPrivateDevmodeSignature, 4);
    dm.resize(sizeof(DEVMODEW) + std::min<WORD>(extra, kPrivateDevmodeSize));
    return dm;
}

// Overwrites four bytes in place, low byte first. It does not grow the vector, so `at` + 4 must
// lie within it; use Append to add bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// `p` must not point into `b` itself, because the insertion may move the vector's storage while it
// is being read.
void Append(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
}

// Writes UTF-16 text with its terminator: "Report.docx" has 11 characters and takes (11 + 1) * 2 =
// 24 bytes.
void AppendWide(std::vector<uint8_t>& b, const std::u16string& text) {
    Append(b, text.c_str(), (text.size() + 1) * 2);
}

// A shadow file with the names, the count and the DEVMODE where the reader
// looks for them on NT 4.0 (`nt4`) or later systems.
std::vector<uint8_t> ShadowBytes(bool nt4, uint32_t pages, const std::vector<uint8_t>& devmode,
                                 uint32_t devmodeOffsetBias = 0) {
    // The fixed part is 160 zero bytes and the variable data follows it. The document name is at
    // 160, the printer name at 160 + 24 = 184 and the DEVMODE at 184 + 30 = 214. These offsets are
    // stored in fields that sit four bytes lower on NT 4.0 than on later systems, so a reader that
    // assumes the wrong system picks up zeros or a neighbouring field. The bias moves the stored
    // DEVMODE offset and not the DEVMODE.
    std::vector<uint8_t> b(160, 0);
    const size_t doc = b.size();
    AppendWide(b, u"Report.docx");
    const size_t printer = b.size();
    AppendWide(b, u"Office Printer");
    const size_t dm = b.size();
    Append(b, devmode.data(), devmode.size());
    Put32(b, nt4 ? 20 : 24, static_cast<uint32_t>(doc));
    Put32(b, nt4 ? 32 : 36, static_cast<uint32_t>(printer));
    Put32(b, nt4 ? 40 : 44, static_cast<uint32_t>(dm) + devmodeOffsetBias);
    Put32(b, nt4 ? 84 : 88, pages);
    return b;
}

// An EMF spool file: header, document name, then records.
struct EmfSpoolBuilder {
    std::vector<uint8_t> bytes;
    // The header holds its own total size at offset 4 and the offset of the document name, 16, at
    // offset 8. The name "~EMF spool" takes 22 bytes, which brings the file to 38; it is padded to
    // 40, and that padded size is what the header states and where the first record starts.
    EmfSpoolBuilder() {
        bytes.assign(16, 0);
        Put32(bytes, 0, 0x00010000);
        Put32(bytes, 8, 16);
        AppendWide(bytes, u"~EMF spool");
        while (bytes.size() % 4) bytes.push_back(0);
        Put32(bytes, 4, static_cast<uint32_t>(bytes.size()));
    }
    // The size field here counts the body without the 8-byte head, unlike the records of
    // JobBuilder, whose sizes include it. `sizeBias` is added to the stored size while the body
    // stays as given, so a record can claim to run past the end of the file.
    size_t Record(uint32_t type, const std::vector<uint8_t>& body, uint32_t sizeBias = 0) {
        const size_t at = bytes.size();
        std::vector<uint8_t> head(8, 0);
        Put32(head, 0, type);
        Put32(head, 4, static_cast<uint32_t>(body.size()) + sizeBias);
        Append(bytes, head.data(), 8);
        Append(bytes, body.data(), body.size());
        return at;
    }
};

// The bytes of a one-rectangle metafile page.
std::vector<uint8_t> PageBytes(int left = 10) {
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    RECT r{left, 10, left + 40, 50};
    FillRect(rec, &r, brush);
    DeleteObject(brush);
    HENHMETAFILE emf = CloseEnhMetaFile(rec);
    std::vector<uint8_t> bits(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<UINT>(bits.size()), bits.data());
    DeleteEnhMetaFile(emf);
    return bits;
}

// The system's own spooler splits a job into a spool file with the pages and a shadow file with
// the names, the page count and the first DEVMODE. Each case parses the shadow first and passes
// the result to the spool reader, so DEVMODE index 0 comes from the shadow and records in the
// spool file start at 1. Pages are metafile records on NT 4.0 and data records with a later end
// record on 2000 and XP.
TEST(SystemSpoolReaders, EmfSpoolAndShadowFiles) {
    constexpr uint32_t kMetafile = 1, kDevmode = 3, kData = 12, kExt = 13;
    const std::vector<uint8_t> page = PageBytes(), portrait = WideDevmode(1),
                               landscape = WideDevmode(2);
    struct Case {
        const char* label;
        uint32_t os;
        std::function<std::vector<uint8_t>()> spool;
        std::vector<uint8_t> shadow;
        int error;
        std::vector<int> devmodes;  // per page
    };
    const Case cases[] = {
        {"NT 4.0: a DEVMODE between pages applies from the next page on",
         kOsNt4,
         [&] {
             EmfSpoolBuilder b;
             // On NT 4.0 a page is complete with its own record, so the DEVMODE after page 1 can
             // apply to page 2 at the earliest. That gives indexes 0 and 1, against 1 and 1 in the
             // next case, where the page is still open when the DEVMODE arrives.
             b.Record(kMetafile, page), b.Record(kDevmode, landscape), b.Record(kMetafile, page);
             return b.bytes;
         },
         ShadowBytes(true, 2, portrait),
         0,
         {0, 1}},
        {"2000: a DEVMODE before the page's end record is the page's own",
         kOsWin2000,
         [&] {
             EmfSpoolBuilder b;
             // The end record follows the DEVMODE, so the page is still open and takes it as its
             // own. The DEVMODE then stays current, which is why page 2 has index 1 too without a
             // record of its own.
             b.Record(kData, page), b.Record(kDevmode, landscape), b.Record(kExt, {0, 0, 0, 0});
             b.Record(kData, page);
             return b.bytes;
         },
         ShadowBytes(false, 2, portrait),
         0,
         {1, 1}},
        {"XP: other records are skipped by their size",
         kOsXp,
         [&] {
             EmfSpoolBuilder b;
             // One skipped record has a body of 40 bytes and the other, further on, has none. Both
             // have to be stepped over by head plus size, or the pages after them would be missed.
             b.Record(2, std::vector<uint8_t>(40, 7)), b.Record(kData, page);
             b.Record(kExt, {0, 0, 0, 0}), b.Record(5, {}), b.Record(kData, page);
             return b.bytes;
         },
         ShadowBytes(false, 2, portrait),
         0,
         {0, 0}},
        {"the shadow's count stops the walk",
         kOsNt4,
         [&] {
             EmfSpoolBuilder b;
             b.Record(kMetafile, page), b.Record(kMetafile, page);
             return b.bytes;
         },
         ShadowBytes(true, 1, portrait),
         0,
         {0}},
        {"a count of 0xFFFFFFFF gives the pages present",
         kOsXp,
         [&] {
             EmfSpoolBuilder b;
             b.Record(kData, page), b.Record(kExt, {0, 0, 0, 0}), b.Record(kData, page);
             return b.bytes;
         },
         ShadowBytes(false, 0xFFFFFFFF, portrait),
         0,
         {0, 0}},
        {"a page record running past the file",
         kOsNt4,
         [&] {
             EmfSpoolBuilder b;
             // The second page claims about 2 GB more than it has. A page that cannot be read
             // whole fails the job, whereas a broken record of another kind, in the next case,
             // merely ends the walk and leaves the pages before it.
             b.Record(kMetafile, page), b.Record(kMetafile, page, 0x7FFFFFF0);
             return b.bytes;
         },
         ShadowBytes(true, 2, portrait),
         kErrorReadData,
         {}},
        {"another record running past the file ends the walk",
         kOsWin2000,
         [&] {
             EmfSpoolBuilder b;
             b.Record(kData, page), b.Record(2, {1, 2, 3, 4}, 1000);
             return b.bytes;
         },
         ShadowBytes(false, 2, portrait),
         0,
         {0}},
        {"a DEVMODE record with a private part past it",
         kOsNt4,
         [&] {
             EmfSpoolBuilder b;
             std::vector<uint8_t> big = landscape;
             // The record's own size is true; it is the DEVMODE inside it that claims 60000
             // private bytes. The reader has to check the inner size against the record, and
             // refuses the whole job.
             reinterpret_cast<DEVMODEW*>(big.data())->dmDriverExtra = 60000;
             b.Record(kMetafile, page), b.Record(kDevmode, big), b.Record(kMetafile, page);
             return b.bytes;
         },
         ShadowBytes(true, 2, portrait),
         kErrorReadData,
         {}},
        {"a raw printer stream on 2000",
         kOsWin2000,
         [&] {
             EmfSpoolBuilder b;
             // Changes the first byte of the header and leaves a good page record behind it. The
             // file must be refused by its beginning, before any record is looked at.
             b.bytes[0] = 0x1B;
             b.Record(kData, page);
             return b.bytes;
         },
         ShadowBytes(false, 1, portrait),
         kErrorReadData,
         {}},
        {"a header size past the file",
         kOsXp,
         [&] {
             EmfSpoolBuilder b;
             // The file is 40 bytes long and its header claims 65536, so the first record would
             // start past the end.
             Put32(b.bytes, 4, 0x10000);
             return b.bytes;
         },
         ShadowBytes(false, 1, portrait),
         kErrorReadData,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ShadowFile shadow;
        // All the shadow files of this table are good, including those paired with a bad spool
        // file, so a failure further down belongs to the spool reader.
        ASSERT_EQ(ParseShadowFile(c.shadow.data(), c.shadow.size(), c.os, &shadow), 0);
        EXPECT_EQ(shadow.printerName, "Office Printer");
        EXPECT_EQ(shadow.documentName, "Report.docx");
        const std::vector<uint8_t> spool = c.spool();
        SpoolJob job;
        EXPECT_EQ(ParseEmfSpoolFile(spool.data(), spool.size(), c.os, shadow, &job), c.error);
        if (c.error) continue;
        // The spool file's name and the shadow's name are kept apart: documentName is what the
        // spool file says, originalDocumentName what the shadow says.
        EXPECT_EQ(job.documentName, "~EMF spool");
        EXPECT_EQ(job.originalDocumentName, "Report.docx");
        ASSERT_EQ(job.pageCount, c.devmodes.size());
        for (size_t i = 0; i < c.devmodes.size(); ++i) {
            EXPECT_EQ(job.pages[i].devmode, c.devmodes[i]) << "page " << i + 1;
            const uint8_t* bits = nullptr;
            size_t length = 0;
            ASSERT_TRUE(
                EmfSpoolPageBits(spool.data(), spool.size(), job.pages[i].offset, &bits, &length));
            EXPECT_EQ(std::vector<uint8_t>(bits, bits + length), page);
        }
    }
    // Shadow files the reader refuses or reads in part.
    struct ShadowCase {
        const char* label;
        std::vector<uint8_t> bytes;
        int error;
    } shadows[] = {
        {"shorter than its fields", std::vector<uint8_t>(80, 0), kErrorReadData},
        {"a DEVMODE offset past the file", ShadowBytes(false, 1, portrait, 100000), kErrorReadData},
        {"a DEVMODE running past the file", ShadowBytes(false, 1, WideDevmode(1, 60000)),
         kErrorReadData},
        {"a DEVMODE of another size",
         ShadowBytes(false, 1,
                     [&] {
                         auto d = portrait;
                         // The offset and the bytes are good and the one thing wrong is the public
                         // size, which is not that of the wide DEVMODE the reader expects.
                         reinterpret_cast<DEVMODEW*>(d.data())->dmSize = 148;
                         return d;
                     }()),
         kErrorReadData},
    };
    for (const ShadowCase& c : shadows) {
        SCOPED_TRACE(c.label);
        ShadowFile shadow;
        EXPECT_EQ(ParseShadowFile(c.bytes.data(), c.bytes.size(), kOsXp, &shadow), c.error);
    }
    // Every prefix of a good pair is read without running past it.
    const std::vector<uint8_t> shadowBytes = ShadowBytes(false, 2, portrait);
    EmfSpoolBuilder b;
    b.Record(kData, page), b.Record(kDevmode, landscape), b.Record(kExt, {0, 0, 0, 0});
    b.Record(kData, page);
    // Seven and, below, three are odd steps, so the cuts fall at all four positions within a
    // 32-bit field and not just between fields, while far fewer lengths are tried than with a step
    // of one.
    for (size_t n = 0; n < shadowBytes.size(); n += 7) {
        ShadowFile shadow;
        ParseShadowFile(shadowBytes.data(), n, kOsXp, &shadow);
    }
    ShadowFile shadow;
    ASSERT_EQ(ParseShadowFile(shadowBytes.data(), shadowBytes.size(), kOsXp, &shadow), 0);
    for (size_t n = 0; n < b.bytes.size(); n += 3) {
        SpoolJob job;
        // Some cuts still parse, since the walk may end early without an error. For those, any
        // page reported must be readable within the same n bytes: a page whose offset was accepted
        // but whose data is cut off would fail here.
        if (ParseEmfSpoolFile(b.bytes.data(), n, kOsXp, shadow, &job) == 0)
            for (const auto& p : job.pages) {
                const uint8_t* bits = nullptr;
                size_t length = 0;
                EXPECT_TRUE(EmfSpoolPageBits(b.bytes.data(), n, p.offset, &bits, &length));
            }
    }
}

// A 9x spool file as the driver writes it: the count, the DEVMODE record,
// the names, the page records.
struct Spool9xBuilder {
    JobBuilder job;
    // This names record has four fields and no printer name: tag, size, document offset 16 and end
    // offset. Size and end are equal because nothing follows the name's terminator; for "Report"
    // both are 16 + 6 + 1 = 23. The absence of a printer name is why the test expects an empty one
    // from the reader.
    void Names(const std::string& document) {
        const uint32_t end = 16 + static_cast<uint32_t>(document.size()) + 1;
        job.U32(kNamesTag), job.U32(end), job.U32(16), job.U32(end);
        job.bytes.insert(job.bytes.end(), document.begin(), document.end());
        job.bytes.push_back(0);
    }
    void Page(const std::string& path) {
        job.U32(kPageTag);
        job.U32(static_cast<uint32_t>(9 + path.size()));
        job.bytes.insert(job.bytes.end(), path.begin(), path.end());
        job.bytes.push_back(0);
        job.Tag(kPageEndTag);
    }
};

// The page count and the document name come from one of two places. With `namesInFile` the reader
// uses the file's own names record and count; without it, it uses the count passed in `listed` and
// leaves the document name empty for the caller to find elsewhere. The folder that page files must
// lie in is the temporary one here.
TEST(SystemSpoolReaders, NinetyEightSpoolFiles) {
    const std::string temp = "C:\\WINDOWS\\TEMP\\";
    const std::string p1 = temp + "~EMF0001.TMP", p2 = temp + "~emf0002.tmp";
    struct Case {
        const char* label;
        bool namesInFile;
        uint32_t listed;
        std::function<std::vector<uint8_t>()> make;
        int error;
        std::vector<int> devmodes;  // per page
        std::string document;
    };
    const Case cases[] = {
        {"two pages share the first DEVMODE",
         true,
         0,
         [&] {
             Spool9xBuilder b;
             b.job.Devmode(1), b.Names("Report"), b.Page(p1), b.Page(p2);
             return b.job.Done(2);
         },
         0,
         {0, 0},
         "Report"},
        {"a DEVMODE record before a page is that page's",
         true,
         0,
         [&] {
             Spool9xBuilder b;
             b.job.Devmode(1), b.Names("Report"), b.Page(p1), b.job.Devmode(2), b.Page(p2);
             return b.job.Done(2);
         },
         0,
         {0, 1},
         "Report"},
        {"a start record after a page end re-attaches the current DEVMODE",
         true,
         0,
         [&] {
             Spool9xBuilder b;
             b.job.Devmode(1), b.Names("Report"), b.Page(p1), b.job.Devmode(2);
             b.job.Tag(kPageStartTag);
             return b.job.Done(1);
         },
         0,
         {1},
         "Report"},
        {"the spooler's count stops the walk",
         false,
         1,
         [&] {
             Spool9xBuilder b;
             b.job.Devmode(1), b.Names("Report"), b.Page(p1), b.Page(p2);
             // The file claims 0xFFFFFFFF pages and holds two, yet one is expected, because the
             // count of 1 passed by the caller has precedence in this mode. The names record is
             // present and still not used.
             return b.job.Done(0xFFFFFFFF);
         },
         0,
         {0},
         ""},
        {"a page file outside the temporary folder",
         true,
         0,
         [&] {
             Spool9xBuilder b;
             b.job.Devmode(1), b.Names("Report"), b.Page("C:\\x.txt");
             return b.job.Done(1);
         },
         kErrorReadData,
         {},
         ""},
        {"a DEVMODE longer than the file",
         true,
         0,
         [&] {
             Spool9xBuilder b;
             // The private part claims 60000 bytes, more than the rest of the file, so the reader
             // refuses the job instead of cutting the DEVMODE short.
             b.job.Devmode(1, 60000), b.Names("Report"), b.Page(p1);
             return b.job.Done(1);
         },
         kErrorReadData,
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = c.make();
        SpoolJob job;
        EXPECT_EQ(Parse9xSpoolFile(bytes.data(), bytes.size(), c.namesInFile, c.listed, temp, &job),
                  c.error);
        if (c.error) continue;
        EXPECT_EQ(job.printerName, "");
        EXPECT_EQ(job.documentName, c.document);
        ASSERT_EQ(job.pageCount, c.devmodes.size());
        for (size_t i = 0; i < c.devmodes.size(); ++i)
            EXPECT_EQ(job.pages[i].devmode, c.devmodes[i]) << "page " << i + 1;
    }
    Spool9xBuilder b;
    b.job.Devmode(1), b.Names("Report"), b.Page(p1), b.job.Devmode(2), b.Page(p2);
    const std::vector<uint8_t> whole = b.job.Done(2);
    for (size_t n = 0; n < whole.size(); ++n) {
        SpoolJob job;
        Parse9xSpoolFile(whole.data(), n, true, 0, temp, &job);
        EXPECT_LE(job.pageCount, 2u);
    }
}

// --- Images on turned 1-bit sheets ----------------------------------------------

// An EMR_STRETCHDIBITS record of a 2 x 2 image at `bits` per pixel with the
// given colour table.
std::vector<uint8_t> ImageRecord(WORD bits, std::vector<DWORD> colours, DWORD rop = SRCCOPY) {
    const DWORD bmi = sizeof(BITMAPINFOHEADER) + 4 * static_cast<DWORD>(colours.size());
    const DWORD image = 8;
    std::vector<uint8_t> r(sizeof(EMRSTRETCHDIBITS) + bmi + image, 0);
    auto* e = reinterpret_cast<EMRSTRETCHDIBITS*>(r.data());
    e->emr.iType = EMR_STRETCHDIBITS;
    e->emr.nSize = static_cast<DWORD>(r.size());
    e->offBmiSrc = sizeof(EMRSTRETCHDIBITS);
    e->cbBmiSrc = bmi;
    e->offBitsSrc = sizeof(EMRSTRETCHDIBITS) + bmi;
    e->cbBitsSrc = image;
    e->dwRop = rop;
    e->cxDest = e->cyDest = e->cxSrc = e->cySrc = 2;
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER),           2, 2, 1, bits, BI_RGB, 0, 0, 0,
                       static_cast<DWORD>(colours.size()), 0};
    std::memcpy(r.data() + e->offBmiSrc, &h, sizeof h);
    if (!colours.empty())
        std::memcpy(r.data() + e->offBmiSrc + sizeof h, colours.data(), 4 * colours.size());
    return r;
}

// An image needs halftoning when its colours do not fit a 1-bit sheet and the raster operation
// really uses it. A two-entry table of black and white passes in either order, another pair of
// colours does not, and a pattern-only operation makes the image irrelevant.
TEST(ImageBanding, WhichImagesNeedHalftone) {
    struct Case {
        const char* label;
        std::vector<uint8_t> record;
        bool needs;
    } cases[] = {
        {"24-bit colour", ImageRecord(24, {}), true},
        {"1-bit black and white", ImageRecord(1, {0x000000, 0xFFFFFF}), false},
        {"1-bit white and black", ImageRecord(1, {0xFFFFFF, 0x000000}), false},
        {"1-bit red and white", ImageRecord(1, {0x0000FF, 0xFFFFFF}), true},
        {"a ROP without the source", ImageRecord(24, {}, PATCOPY), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(c.record.data())),
                  c.needs);
    }
    auto past = ImageRecord(24, {});
    // The record holds 8 bytes of bits and now claims 1000. Such a record is reported as needing
    // nothing, so it stays on the ordinary path and its bits are not read here.
    reinterpret_cast<EMRSTRETCHDIBITS*>(past.data())->cbBitsSrc = 1000;
    EXPECT_FALSE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(past.data())))
        << "bits past the record";
}

// BlitInBands splits a transfer into strips of BandRows(w) rows. A 1-bit source with varied bits
// is copied to an equal bitmap, once downwards and once with a negative height, and the memory of
// the two is compared. A lost, repeated or shifted band shows up as a difference.
TEST(ImageBanding, BandsCopyEveryRow) {
    // 1-bit images wide enough that a band is 61 rows (3,668,000 / 60,000).
    struct Mono {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    };
    auto dib = [](int w, int h, uint8_t** bits) {
        Mono bi{};
        // A negative height in the header makes a top-down bitmap, so row 0 is first in memory.
        // Colour 0 stays black from the zeroed struct and colour 1 is white; both bitmaps have the
        // same table, so a plain copy leaves the bits unchanged.
        bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
        bi.colours[1] = RGBQUAD{255, 255, 255, 0};
        HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      reinterpret_cast<void**>(bits), nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bm);
        return std::make_pair(dc, bm);
    };
    // 60000 is a multiple of 32, so a row is exactly 7500 bytes with no padding bits whose content
    // would be undefined, and the whole 975,000 bytes can be compared. At 61 rows a band, 130 rows
    // make bands of 61, 61 and 8.
    const int w = 60000, h = 130;
    ASSERT_EQ(BandRows(w), 61);
    const size_t bytes = static_cast<size_t>((w + 31) / 32 * 4) * h;
    uint8_t *s = nullptr, *d = nullptr;
    auto [src, sbm] = dib(w, h, &s);
    auto [dst, dbm] = dib(w, h, &d);
    ASSERT_TRUE(s && d);
    // A multiplicative scramble gives neighbouring rows different content. With a plain or
    // repeating pattern, a band copied from the wrong rows could still compare equal.
    for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    EXPECT_TRUE(BlitInBands(dst, 0, 0, w, h, src, SRCCOPY));
    EXPECT_EQ(std::memcmp(s, d, bytes), 0) << "three bands, the last one short";
    // Clears the first result, or the second comparison would pass on what the first copy left
    // behind.
    std::memset(d, 0, bytes);
    // Starting at y = 130 with height -130 covers the same rows 0 to 129. The comparison that
    // follows expects the picture upright, so the sign changes where the rectangle lies and does
    // not mirror the image.
    EXPECT_TRUE(BlitInBands(dst, 0, h, w, -h, src, SRCCOPY)) << "a negative height moves y up";
    EXPECT_EQ(std::memcmp(s, d, bytes), 0);
    EXPECT_FALSE(BlitInBands(dst, 0, 0, 0, h, src, SRCCOPY));
    // The DCs go first because a bitmap cannot be deleted while it is selected into a DC.
    DeleteDC(src), DeleteDC(dst), DeleteObject(sbm), DeleteObject(dbm);
}

// --- The record filters by system -------------------------------------------------

// A memory DC on a white bitmap of `bits` per pixel, and its ink.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    int width, height;
    Canvas(int w, int h, int bits) : width(w), height(h) {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[2];
        } bi{};
        bi.h = BITMAPINFOHEADER{
            sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0,
            bits == 1 ? 2u : 0u,      0};
        bi.colours[1] = RGBQUAD{255, 255, 255, 0};
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p,
                                  nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        // A new DIB section is zeroed, which is black in both formats, so without this fill the
        // whole sheet would count as ink.
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Ink is any colour but white. Outside the bitmap or the DC's clip GetPixel returns
    // CLR_INVALID, whose low 24 bits equal white, so such points count as blank. A clip must
    // therefore be removed before looking for ink outside it.
    bool Ink(int x, int y) const { return (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF; }
    // Right and bottom are exclusive, as in GDI rectangles: {30, 30, 70, 70} covers 40 x 40 = 1600
    // pixels.
    int InkIn(const RECT& r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += Ink(x, y);
        return n;
    }
};

// Runs `draw` on a recording DC and returns the finished metafile, which the caller has to delete.
// What it yields is limited to the records the recorder writes; Metafile below takes ready-made
// ones.
HENHMETAFILE Record(const std::function<void(HDC)>& draw) {
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    draw(rec);
    return CloseEnhMetaFile(rec);
}

TEST(RecordFilters, NinetyEightPagesKeepTheCellClip) {
    // The page drops its clip, sets a meta region and fills everything: a
    // 9x page stays in its cell through its filter, others through the
    // player, which keeps the DC's own clip outermost.
    HENHMETAFILE emf = Record([](HDC rec) {
        HRGN none = CreateRectRgn(0, 0, 1, 1);
        ExtSelectClipRgn(rec, nullptr, RGN_COPY);
        SetMetaRgn(rec);
        IntersectClipRect(rec, 0, 0, 100, 100);
        ExtSelectClipRgn(rec, nullptr, RGN_COPY);
        PatBlt(rec, 0, 0, 100, 100, BLACKNESS);
        DeleteObject(none);
    });
    struct Case {
        const char* label;
        uint32_t os;
        int inkOutsideCell;
    } cases[] = {
        {"9x", kOsWin9x, 0},
        {"XP", kOsXp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Canvas canvas(100, 100, 24);
        HRGN cell = CreateRectRgn(30, 30, 70, 70);
        // The DC takes its own copy of the region, but `cell` is also handed to the player as the
        // page's clip, so it is deleted after the play and not here.
        SelectClipRgn(canvas.dc, cell);
        RECT whole{0, 0, 100, 100};
        PlayFilteredRecords(canvas.dc, emf, whole, 100, 200, 600, false, c.os, cell);
        // Without this the clip would still hide whatever was drawn outside the cell from
        // GetPixel, and the check for ink outside would pass whatever happened.
        SelectClipRgn(canvas.dc, nullptr);
        DeleteObject(cell);
        EXPECT_EQ(canvas.InkIn(RECT{30, 30, 70, 70}), 40 * 40);
        EXPECT_EQ(canvas.InkIn(whole) - 40 * 40, c.inkOutsideCell);
    }
    DeleteEnhMetaFile(emf);
}

// A metafile of hand-made records on a 200 x 200 pixel device of 1 mm
// pixels, played 1:1 into {0, 0, 200, 200}: the records our own recorder
// never writes (16-bit polygons, stretches and transfers with an image).
HENHMETAFILE Metafile(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> bytes(sizeof(ENHMETAHEADER), 0);
    auto* h = reinterpret_cast<ENHMETAHEADER*>(bytes.data());
    h->iType = EMR_HEADER;
    h->nSize = sizeof(ENHMETAHEADER);
    h->rclBounds = RECTL{0, 0, 199, 199};
    h->rclFrame = RECTL{0, 0, 19999, 19999};
    h->dSignature = 0x464D4520;
    h->nVersion = 0x10000;
    // Slot 0 of the handle table is reserved, so 1 means no objects are created. Records passed to
    // this function can select stock objects only.
    h->nHandles = 1;
    h->szlDevice = SIZEL{200, 200};
    h->szlMillimeters = SIZEL{200, 200};
    for (const auto& r : records) Append(bytes, r.data(), r.size());
    const uint32_t eof[5] = {EMR_EOF, 20, 0, 0, 20};
    Append(bytes, eof, sizeof eof);
    // Appending may have moved the vector's storage, so the header is looked up again before the
    // totals are written. The record count includes the header and the end record, hence the + 2.
    h = reinterpret_cast<ENHMETAHEADER*>(bytes.data());
    h->nBytes = static_cast<DWORD>(bytes.size());
    h->nRecords = static_cast<DWORD>(records.size() + 2);
    return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
}

// Selects a stock object.
std::vector<uint8_t> Select(int stock) {
    std::vector<uint8_t> b(12, 0);
    Put32(b, 0, EMR_SELECTOBJECT);
    Put32(b, 4, 12);
    // The high bit marks a stock object's number, as opposed to an index into the metafile's
    // handle table.
    Put32(b, 8, 0x80000000u | static_cast<uint32_t>(stock));
    return b;
}

// A rectangle as a 16-bit polygon of four points.
std::vector<uint8_t> Polygon16(const RECTL& r) {
    std::vector<uint8_t> b(28 + 16, 0);
    Put32(b, 0, EMR_POLYGON16);
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    std::memcpy(&b[8], &r, sizeof r);
    Put32(b, 24, 4);
    const int16_t p[8] = {static_cast<int16_t>(r.left),  static_cast<int16_t>(r.top),
                          static_cast<int16_t>(r.right), static_cast<int16_t>(r.top),
                          static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom),
                          static_cast<int16_t>(r.left),  static_cast<int16_t>(r.bottom)};
    std::memcpy(&b[28], p, sizeof p);
    return b;
}

// A transfer or stretch; with `grey`, a 16 x 16 24-bit image of that grey.
std::vector<uint8_t> Blt(DWORD type, const RECTL& dest, DWORD rop, int grey = -1) {
    const bool stretch = type == EMR_STRETCHBLT;
    const size_t fixed = stretch ? sizeof(EMRSTRETCHBLT) : sizeof(EMRBITBLT);
    std::vector<uint8_t> b(fixed, 0);
    EMRSTRETCHBLT r{};
    r.b.emr.iType = type;
    // Record bounds are inclusive, unlike the destination's right and bottom, so the last pixel is
    // one less.
    r.b.rclBounds = RECTL{dest.left, dest.top, dest.right - 1, dest.bottom - 1};
    r.b.xDest = dest.left, r.b.yDest = dest.top;
    r.b.cxDest = dest.right - dest.left, r.b.cyDest = dest.bottom - dest.top;
    r.b.dwRop = rop;
    r.b.xformSrc = XFORM{1, 0, 0, 1, 0, 0};
    if (grey >= 0) {
        r.b.offBmiSrc = static_cast<DWORD>(fixed);
        r.b.cbBmiSrc = sizeof(BITMAPINFOHEADER);
        r.b.offBitsSrc = r.b.offBmiSrc + r.b.cbBmiSrc;
        r.b.cbBitsSrc = 16 * 16 * 3;
        r.cxSrc = r.cySrc = 16;
    }
    std::memcpy(b.data(), &r, fixed);
    if (grey >= 0) {
        BITMAPINFOHEADER h{sizeof h, 16, 16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        Append(b, &h, sizeof h);
        // A row of 16 pixels at 3 bytes is 48 bytes, already a multiple of 4, so the 768 bytes
        // need no row padding. Equal bytes for blue, green and red give the grey.
        b.insert(b.end(), 16 * 16 * 3, static_cast<uint8_t>(grey));
    }
    // The length is known once the image has been appended, so it is written at the end, over the
    // zero copied from the struct.
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    return b;
}

// Each record draws the same line, 1 unit wide and 160 high, and the test counts how many pixel
// columns got ink. At least 4 columns mean the filter widened it and at most 2 that it was played
// as recorded, which leaves room for rounding at the edges. The same PATCOPY is widened as a
// transfer on XP but not as a stretch, so the kind of record matters as well as the system.
TEST(RecordFilters, ThinShapesWidenByTheFiltersOfOlderSystems) {
    // One unit wide, played 1:1 at a content scale of 50 %: widened to 4
    // units where the system's filter asks for it.
    const RECTL line{100, 20, 101, 180};
    struct Case {
        const char* label;
        std::vector<uint8_t> record;
        uint32_t os;
        bool widened;
    };
    const Case cases[] = {
        {"16-bit polygon, NT 4.0", Polygon16(line), kOsNt4, true},
        {"16-bit polygon, 9x", Polygon16(line), kOsWin9x, true},
        {"16-bit polygon, XP", Polygon16(line), kOsXp, false},
        {"PATCOPY stretch, 9x", Blt(EMR_STRETCHBLT, line, PATCOPY), kOsWin9x, true},
        {"PATCOPY stretch, XP", Blt(EMR_STRETCHBLT, line, PATCOPY), kOsXp, false},
        {"PATCOPY transfer, XP", Blt(EMR_BITBLT, line, PATCOPY), kOsXp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The null pen keeps the polygon to its fill. The default pen would outline it and make an
        // unwidened line look thicker.
        HENHMETAFILE emf = Metafile({Select(BLACK_BRUSH), Select(NULL_PEN), c.record});
        ASSERT_NE(emf, nullptr);
        Canvas canvas(200, 200, 24);
        PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 200, 200}, 50, 200, 600, false, c.os);
        int columns = 0;
        for (int x = 0; x < 200; ++x) columns += canvas.InkIn(RECT{x, 0, x + 1, 200}) > 0;
        if (c.widened) {
            EXPECT_GE(columns, 4);
        } else {
            EXPECT_LE(columns, 2);
        }
        // An empty page would satisfy the limit of 2 columns, so some ink is required in all
        // cases.
        EXPECT_GT(columns, 0);
        DeleteEnhMetaFile(emf);
    }
}

// A region record (fill, frame, invert or paint) of `rects`, whose header
// claims `bound`; fills and frames with the stock black brush.
std::vector<uint8_t> RegionRecord(DWORD type, const std::vector<RECTL>& rects, const RECTL& bound) {
    const size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
    const size_t rgn = sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECTL);
    std::vector<uint8_t> b(at + rgn, 0);
    Put32(b, 0, type);
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    std::memcpy(&b[8], &bound, sizeof bound);
    Put32(b, 24, static_cast<uint32_t>(rgn));
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) Put32(b, 28, 0x80000000u | BLACK_BRUSH);
    if (type == EMR_FRAMERGN) Put32(b, 32, 2), Put32(b, 36, 2);
    RGNDATAHEADER h{sizeof h, RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
                    static_cast<DWORD>(rects.size() * sizeof(RECTL)),
                    RECT{bound.left, bound.top, bound.right, bound.bottom}};
    std::memcpy(&b[at], &h, sizeof h);
    if (!rects.empty()) std::memcpy(&b[at + sizeof h], rects.data(), rects.size() * sizeof(RECTL));
    return b;
}

TEST(RecordFilters, NinetyEightRegionsOfEnlargedPagesStayOnTheirDevice) {
    // The 200 x 200 page played into {0, 0, 300, 300}: a region reaching
    // past the page's device draws past the played page unless it is
    // clamped, which only 9x pages enlarged beyond 100 % are.
    const RECTL past{-50, -50, 300, 300};
    struct Case {
        const char* label;
        DWORD type;
        uint32_t os;
        int scale;
        bool clamped;
    } cases[] = {
        {"paint, 9x at 150 %", EMR_PAINTRGN, kOsWin9x, 150, true},
        {"fill, 9x at 150 %", EMR_FILLRGN, kOsWin9x, 150, true},
        {"frame, 9x at 150 %", EMR_FRAMERGN, kOsWin9x, 150, true},
        {"invert, 9x at 150 %", EMR_INVERTRGN, kOsWin9x, 150, true},
        {"paint, 9x at 100 %", EMR_PAINTRGN, kOsWin9x, 100, false},
        {"fill, XP at 150 %", EMR_FILLRGN, kOsXp, 150, false},
    };
    const RECT played{0, 0, 300, 300};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HENHMETAFILE emf = Metafile({Select(BLACK_BRUSH), RegionRecord(c.type, {past}, past)});
        ASSERT_NE(emf, nullptr);
        // The sheet is larger than the played page, or the drawing past the page would fall off
        // the bitmap and go unnoticed.
        Canvas canvas(500, 500, 24);
        // The rectangle is the same in all cases and the scale is a separate argument. The 9x case
        // at 100 % is therefore drawn just as large as the one at 150 % and yet not clamped: the
        // filter goes by the scale it is given.
        PlayFilteredRecords(canvas.dc, emf, played, c.scale, 200, 600, false, c.os);
        const int inside = canvas.InkIn(played);
        const int outside = canvas.InkIn(RECT{0, 0, 500, 500}) - inside;
        EXPECT_GT(inside, 0);
        if (c.clamped) {
            EXPECT_EQ(outside, 0);
        } else {
            EXPECT_GT(outside, 0);
        }
        DeleteEnhMetaFile(emf);
    }
}

TEST(RecordFilters, HostileRegionRecordsOfNinetyEightPagesPlayOn) {
    // Region data that lies about its sizes, its count or its rectangles:
    // the record is clamped within its bytes or played as it stands (the
    // player refuses what it cannot read), and the records after it play.
    const RECTL past{-50, -50, 300, 300};
    // Starts from a good paint record and damages one field, so each case tests a single false
    // value. In that record 24 is the size of the region data, 28 the region header's own size and
    // 28 + 8 its rectangle count.
    auto with = [&](const std::function<void(std::vector<uint8_t>&)>& edit) {
        std::vector<uint8_t> r = RegionRecord(EMR_PAINTRGN, {past}, past);
        edit(r);
        return r;
    };
    struct Case {
        const char* label;
        std::vector<uint8_t> record;
    } cases[] = {
        {"data bytes past the record", with([](auto& r) { Put32(r, 24, 0x7FFFFFF0); })},
        {"data bytes shorter than a header", with([](auto& r) { Put32(r, 24, 8); })},
        {"a count past the data", with([](auto& r) { Put32(r, 28 + 8, 0x10000000); })},
        {"a header size of 0", with([](auto& r) { Put32(r, 28, 0); })},
        {"rectangles at the ends of 32 bits",
         RegionRecord(EMR_PAINTRGN,
                      {RECTL{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                       RECTL{INT32_MAX, 10, INT32_MIN, 20}, RECTL{500, 500, 400, 400}},
                      RECTL{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX})},
        {"no rectangles", RegionRecord(EMR_FILLRGN, {}, past)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // After it the page is cleared and a square drawn.
        HENHMETAFILE emf = Metafile({Select(BLACK_BRUSH), c.record, Select(NULL_PEN),
                                     Select(WHITE_BRUSH), Polygon16(RECTL{0, 0, 200, 200}),
                                     Select(BLACK_BRUSH), Polygon16(RECTL{20, 20, 40, 40})});
        ASSERT_NE(emf, nullptr);
        Canvas canvas(500, 500, 24);
        PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 300, 300}, 150, 200, 600, false, kOsWin9x);
        // The last square, 20 to 40 in page units, lands on 30 to 60 at 1.5 pixels a unit, which
        // is 900 pixels; 800 allows for rounding at its edges.
        EXPECT_GE(canvas.InkIn(RECT{30, 30, 60, 60}), 800) << "the page plays on";
        // The white polygon played after the damaged record must have wiped whatever that record
        // drew. Blank paper here shows that the records in between were played too and not just
        // the last one.
        EXPECT_EQ(canvas.InkIn(RECT{80, 80, 290, 290}), 0);
        DeleteEnhMetaFile(emf);
    }
}

// Negating INT32_MIN does not fit in 32 bits, and neither does a first row of INT32_MAX plus a
// height of 2, so each case breaks a different calculation on the source rectangle. The square
// drawn afterwards shows that the page went on.
TEST(RecordFilters, ImageSizesPastThirtyTwoBitsPlayNothing) {
    // A source height of INT_MIN once overflowed where the player turns a
    // bottom-up image's rows; the page plays on.
    struct Case {
        const char* label;
        LONG cxSrc, cySrc, ySrc;
    } cases[] = {
        {"the lowest height", 2, INT32_MIN, 0},
        {"a row past the highest", 2, 2, INT32_MAX},
        {"the lowest width", INT32_MIN, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image = ImageRecord(24, {});
        auto* r = reinterpret_cast<EMRSTRETCHDIBITS*>(image.data());
        r->cxSrc = c.cxSrc, r->cySrc = c.cySrc, r->ySrc = c.ySrc;
        r->cxDest = r->cyDest = 20;
        HENHMETAFILE emf = Metafile({image, Select(BLACK_BRUSH), Polygon16(RECTL{50, 50, 60, 60})});
        ASSERT_NE(emf, nullptr);
        Canvas canvas(200, 200, 24);
        PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 200, 200}, 100, 200, 600);
        // The look goes one pixel beyond the square because no null pen is selected here and the
        // default pen also draws along the right and bottom edges.
        EXPECT_GT(canvas.InkIn(RECT{50, 50, 61, 61}), 0) << "the records after it play";
        DeleteEnhMetaFile(emf);
    }
}

// A record of `type` whose parameters are `values`.
std::vector<uint8_t> Rec(DWORD type, const std::vector<int32_t>& values) {
    std::vector<uint8_t> b(8 + values.size() * 4, 0);
    Put32(b, 0, type);
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    for (size_t i = 0; i < values.size(); ++i)
        Put32(b, 8 + i * 4, static_cast<uint32_t>(values[i]));
    return b;
}

// Each case ends in a fill, and whether `look` has ink tells how its records were taken. The brush
// cases fill the marker with whichever brush is then current: black if the RESTOREDC was ignored,
// the initial white if it took effect. The clip cases fill the whole page in black, so the ink
// shows where the clip lets it through. The thin shape cases look at column 102, beside the
// recorded column 100.
TEST(RecordFilters, RecordValuesAtTheEndsOfThirtyTwoBitsPlayAsTheyStand) {
    // Levels, widths and widened edges of hostile records: what cannot be
    // widened within 32 bits plays as recorded, and a RESTOREDC level that
    // is not relative (0 or positive) reaches neither the tracked state nor
    // the DC. Pages played at 50 %, then a black fill of the whole page (or
    // of `marker` where the page's own clip says nothing): `ink` is whether
    // `look` gets any.
    const RECTL page{0, 0, 200, 200};
    const RECTL marker{50, 50, 60, 60};
    const std::vector<uint8_t> save = Rec(EMR_SAVEDC, {});
    auto restore = [](int32_t level) { return Rec(EMR_RESTOREDC, {level}); };
    auto clip = [](const RECTL& r) {
        return Rec(EMR_INTERSECTCLIPRECT, {r.left, r.top, r.right, r.bottom});
    };
    // A thin pattern transfer whose bounds are `bounds`.
    auto thinBlt = [](const RECTL& dest, const RECTL& bounds) {
        std::vector<uint8_t> b = Blt(EMR_BITBLT, dest, PATCOPY);
        std::memcpy(&b[8], &bounds, sizeof bounds);
        return b;
    };
    // Replaces the 32-bit bounds and leaves the 16-bit points alone, so the shape still lies on
    // the page while the filter is given extreme bounds to work with.
    auto polygonWithBounds = [](const RECTL& r, const RECTL& bounds) {
        std::vector<uint8_t> b = Polygon16(r);
        std::memcpy(&b[8], &bounds, sizeof bounds);
        return b;
    };
    const std::vector<uint8_t> black = Select(BLACK_BRUSH);
    struct Case {
        const char* label;
        std::vector<std::vector<uint8_t>> records;  // before the fill
        uint32_t os;
        bool fillPage;  // else the marker only
        RECT look;
        bool ink;
    };
    const Case cases[] = {
        {"SAVEDC, RESTOREDC 2147483647",
         {save, black, restore(INT32_MAX)},
         kOsXp,
         false,
         RECT{50, 50, 60, 60},
         true},
        {"SAVEDC, RESTOREDC 1 is no relative level",
         {save, black, restore(1)},
         kOsXp,
         false,
         RECT{50, 50, 60, 60},
         true},
        {"SAVEDC, RESTOREDC 0",
         {save, black, restore(0)},
         kOsXp,
         false,
         RECT{50, 50, 60, 60},
         true},
        {"SAVEDC, RESTOREDC -1 restores the white brush",
         {save, black, restore(-1)},
         kOsXp,
         false,
         RECT{50, 50, 60, 60},
         false},
        {"SAVEDC, RESTOREDC -2147483648",
         {save, black, restore(INT32_MIN)},
         kOsXp,
         false,
         RECT{50, 50, 60, 60},
         true},
        {"a thin clip is widened",
         {clip(RECTL{100, 20, 101, 180})},
         kOsXp,
         true,
         RECT{102, 20, 103, 180},
         true},
        {"a saved clip from -2147483648, one row high: the page plays on",
         {save, clip(RECTL{INT32_MIN, 20, 2431, 21}), restore(-1)},
         kOsXp,
         true,
         RECT{0, 0, 200, 200},
         true},
        {"a thin clip at the highest x stays as recorded",
         {clip(RECTL{INT32_MAX - 1, 0, INT32_MAX, 200})},
         kOsXp,
         true,
         RECT{0, 0, 200, 200},
         false},
        {"a thin clip at the lowest y stays as recorded",
         {clip(RECTL{0, INT32_MIN, 200, INT32_MIN + 1})},
         kOsXp,
         true,
         RECT{0, 0, 200, 200},
         false},
        {"a thin transfer with bounds from -2147483648",
         {black, thinBlt(RECTL{100, 20, 101, 180}, RECTL{INT32_MIN, 20, 2431, 179})},
         kOsXp,
         false,
         RECT{102, 20, 103, 180},
         true},
        {"a thin polygon with bounds from -2147483648",
         {black, Select(NULL_PEN),
          polygonWithBounds(RECTL{100, 20, 101, 180}, RECTL{INT32_MIN, 20, INT32_MAX, 180})},
         kOsNt4,
         false,
         RECT{102, 20, 103, 180},
         true},
        {"a thin polygon with bounds too thin to widen",
         {black, Select(NULL_PEN),
          polygonWithBounds(RECTL{100, 20, 101, 180}, RECTL{INT32_MAX - 1, 20, INT32_MAX, 180})},
         kOsNt4,
         false,
         RECT{102, 20, 103, 180},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::vector<uint8_t>> records = c.records;
        records.push_back(Select(NULL_PEN));
        records.push_back(Polygon16(c.fillPage ? page : marker));
        // Inserted before the null pen and the polygon, and so after the case's own records,
        // because a RESTOREDC among them would undo an earlier selection. Marker cases get no
        // brush here: the one their records left selected is what they test.
        if (c.fillPage) records.insert(records.end() - 2, black);
        HENHMETAFILE emf = Metafile(records);
        ASSERT_NE(emf, nullptr);
        Canvas canvas(200, 200, 24);
        PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 200, 200}, 50, 200, 600, false, c.os);
        EXPECT_EQ(canvas.InkIn(c.look) > 0, c.ink);
        DeleteEnhMetaFile(emf);
    }
}

// Each record that needs halftoning is played twice onto a 1-bit sheet, with banding on and off,
// and the share of ink is measured. Grey 0x80 is about half of full white, so a halftone gives
// between 0.3 and 0.7. Without banding the image becomes nearly all black or all white, and which
// of the two is left open.
TEST(ImageBanding, TransfersWithImagesAreHalftoned) {
    // A mid-grey image on a 1-bit sheet: halftoned it is about half ink;
    // played as it is, the grey becomes all one colour.
    struct Case {
        const char* label;
        std::vector<uint8_t> record;
        bool needs;
    };
    const RECTL stretched{0, 0, 64, 64}, plain{0, 0, 16, 16};
    const Case cases[] = {
        {"a stretch of a grey image", Blt(EMR_STRETCHBLT, stretched, SRCCOPY, 0x80), true},
        {"a transfer of a grey image", Blt(EMR_BITBLT, plain, SRCCOPY, 0x80), true},
        {"a transfer without an image", Blt(EMR_BITBLT, plain, PATCOPY), false},
        {"a stretch whose ROP ignores the image", Blt(EMR_STRETCHBLT, stretched, PATINVERT, 0x80),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto* record = reinterpret_cast<const ENHMETARECORD*>(c.record.data());
        EXPECT_EQ(NeedsHalftoneImage(record), c.needs);
        if (!c.needs) continue;
        HENHMETAFILE emf = Metafile({c.record});
        ASSERT_NE(emf, nullptr);
        // A stretch record begins with the same fields as a transfer, so the destination can be
        // read through the one type for both.
        const auto* b = reinterpret_cast<const EMRBITBLT*>(c.record.data());
        const RECT dest{b->xDest, b->yDest, b->xDest + b->cxDest, b->yDest + b->cyDest};
        const double area = static_cast<double>(b->cxDest) * b->cyDest;
        for (bool banding : {true, false}) {
            Canvas canvas(200, 200, 1);
            PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 200, 200}, 100, 200, 600, banding);
            const double ink = canvas.InkIn(dest) / area;
            if (banding) {
                EXPECT_TRUE(ink > 0.3 && ink < 0.7) << ink;
            } else {
                EXPECT_TRUE(ink < 0.05 || ink > 0.95) << ink;
            }
        }
        DeleteEnhMetaFile(emf);
    }
    auto cut = Blt(EMR_BITBLT, plain, SRCCOPY, 0x80);
    reinterpret_cast<EMRBITBLT*>(cut.data())->cbBitsSrc = 100000;
    EXPECT_FALSE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(cut.data())))
        << "bits past the record";
    auto inside = Blt(EMR_BITBLT, plain, SRCCOPY, 0x80);
    // Offset 8 points at the record's own bounds, so an image header read from there would be made
    // of unrelated fields. Both the start and the end of the image data have to be checked against
    // the record.
    reinterpret_cast<EMRBITBLT*>(inside.data())->offBmiSrc = 8;
    EXPECT_FALSE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(inside.data())))
        << "an image header inside the fixed part";
}

// A stretch of a 4 x 4 bottom-up image of greys onto {20, 20, 84, 84}: its
// header (with `colours` table entries, of which `tableGiven` lie inside
// cbBmiSrc) `shift` bytes after the fixed part, the bits right after it, of
// which `rowsGiven` rows are in the record; `zeroRows` rows from the top are
// black.
std::vector<uint8_t> GreyStretch(size_t shift, WORD bits, DWORD colours, DWORD tableGiven,
                                 int rowsGiven, int zeroRows = 0) {
    const size_t fixed = sizeof(EMRSTRETCHDIBITS);
    const DWORD stride = bits == 32 ? 16 : 4;
    const DWORD cbBmi = sizeof(BITMAPINFOHEADER) + 4 * tableGiven;
    const size_t image = size_t{stride} * 4;
    std::vector<uint8_t> r(fixed + shift + sizeof(BITMAPINFOHEADER) + 4 * colours + image, 0);
    EMRSTRETCHDIBITS e{};
    e.emr.iType = EMR_STRETCHDIBITS;
    e.xDest = e.yDest = 20;
    e.cxDest = e.cyDest = 64;
    e.cxSrc = e.cySrc = 4;
    e.offBmiSrc = static_cast<DWORD>(fixed + shift);
    e.cbBmiSrc = cbBmi;
    e.offBitsSrc = static_cast<DWORD>(fixed + shift + sizeof(BITMAPINFOHEADER) + 4 * colours);
    e.cbBitsSrc = stride * static_cast<DWORD>(rowsGiven);
    e.dwRop = SRCCOPY;
    const BITMAPINFOHEADER h{sizeof h, 4, 4, 1, bits, BI_RGB, 0, 0, 0, colours, 0};
    std::memcpy(r.data() + e.offBmiSrc, &h, sizeof h);
    for (DWORD i = 0; i < colours; ++i) {
        // The greys are 0x30, 0x70, 0xB0 and 0xF0 for entries 0 to 3; the multiplier repeats the
        // level in all three colour bytes.
        const uint32_t grey = 0x10101 * (0x30 + 0x40 * i);
        std::memcpy(r.data() + e.offBmiSrc + sizeof h + 4 * i, &grey, 4);
    }
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) {
            // Rows are stored from the bottom up, so the last ones in memory are the top of the
            // picture. With zeroRows 2, stored rows 2 and 3 are black, the same two that a record
            // with rowsGiven 2 leaves out; that makes the two records comparable.
            const bool black = row >= 4 - zeroRows;  // rows run bottom-up
            const uint8_t level = static_cast<uint8_t>(0x20 + 0x30 * ((row + x) % 5));
            uint8_t* at = r.data() + e.offBitsSrc + row * stride;
            if (bits == 32) {
                const uint32_t px = black ? 0 : 0x10101u * level;
                std::memcpy(at + 4 * x, &px, 4);
            } else {
                at[x] = static_cast<uint8_t>(black ? 0 : (row + x) % 4);
            }
        }
    // The cut comes first and the rounding second: a record's length has to be a multiple of 4,
    // and an odd shift would otherwise leave the next record misaligned. For shift 1 with 32-bit
    // pixels and all rows, 80 + 1 + 40 + 64 = 185 bytes become 188.
    r.resize(std::max<size_t>(fixed, e.offBitsSrc + e.cbBitsSrc));
    r.resize((r.size() + 3) & ~size_t{3}, 0);
    e.emr.nSize = static_cast<DWORD>(r.size());
    // The fixed part is copied in last because its length field is known only after the cut and
    // the padding.
    std::memcpy(r.data(), &e, sizeof e);
    return r;
}

TEST(ImageBanding, ImagesAreReadAsThePlayerReadsThem) {
    // The halftoned image of a stretch on a turned 1-bit sheet comes from the
    // record as the player reads any: its header wherever the record puts
    // it, its bits no further than the record gives them, and an image the
    // player refuses leaves the page as the player leaves it.
    auto play = [](const std::vector<uint8_t>& record, bool banding) {
        HENHMETAFILE emf = Metafile({record});
        EXPECT_NE(emf, nullptr);
        Canvas canvas(200, 200, 1);
        PlayFilteredRecords(canvas.dc, emf, RECT{0, 0, 200, 200}, 100, 200, 600, banding);
        DeleteEnhMetaFile(emf);
        std::vector<bool> ink;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) ink.push_back(canvas.Ink(x, y));
        return ink;
    };
    auto count = [](const std::vector<bool>& ink) {
        return std::count(ink.begin(), ink.end(), true);
    };
    struct Case {
        const char* label;
        std::vector<uint8_t> record, same;  // `same` prints what `record` should
    } cases[] = {
        {"a 32-bit image, its header at an odd offset", GreyStretch(1, 32, 0, 0, 4),
         GreyStretch(0, 32, 0, 0, 4)},
        {"at an offset of 2", GreyStretch(2, 32, 0, 0, 4), GreyStretch(0, 32, 0, 0, 4)},
        {"an 8-bit image, its header and table at an odd offset", GreyStretch(3, 8, 4, 4, 4),
         GreyStretch(0, 8, 4, 4, 4)},
        {"bits for two rows of four: the rows missing are black", GreyStretch(1, 32, 0, 0, 2),
         GreyStretch(0, 32, 0, 0, 4, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(c.record.data())));
        const std::vector<bool> got = play(c.record, true);
        // Two blank sheets would be equal as well, so the picture must first cover more than a
        // tenth of its 64 x 64 box, that is over 409 pixels.
        EXPECT_GT(count(got), 64 * 64 / 10);
        EXPECT_TRUE(got == play(c.same, true));
    }
    // A colour table the header counts but the record's size for it leaves
    // out: the player refuses the image, banded or not, and prints no box.
    const std::vector<uint8_t> cut = GreyStretch(1, 8, 4, 0, 4);
    // The check still asks for halftoning, so the banded play really takes that path and has to
    // refuse the image on its own. The unbanded play gives the player's answer to compare it with.
    ASSERT_TRUE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(cut.data())));
    EXPECT_EQ(count(play(cut, false)), 0);
    EXPECT_EQ(count(play(cut, true)), 0);
}

// --- Hostile sets through the export -------------------------------------------

// A job file written into the model's spool folder of a fresh sandbox and
// handed to the replay library's export as the driver would.
struct HostileSet {
    const char* label;
    // The job is built on request because the page folder is known only once the case's sandbox
    // exists.
    std::function<std::vector<uint8_t>(const std::string& pageFolder)> job;
    const char16_t* box;  // the one box expected
};

// Each case sets up a printer in a sandbox, writes a damaged job file where the driver would put
// it, loads the replay library and calls its export with a job record and the model. The call has
// to fail with exactly one box, delete the job file and its page folder, and leave alone a file
// elsewhere that one of the jobs names.
TEST(ReplayExport, HostileSetsEndWithABoxAndTouchNothingOutside) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const HostileSet cases[] = {
        {"a page file outside the set",
         [](const std::string&) {
             JobBuilder b;
             b.Devmode(1), b.Names("Office Printer", "D"), b.Page("C:\\x.txt");
             return b.Done(1);
         },
         u"Cannot read printing data correctly. Quit printing."},
        {"a private part of 60000 bytes",
         [](const std::string& folder) {
             JobBuilder b;
             b.Devmode(1, 60000), b.Names("Office Printer", "D"), b.Page(folder + "EMF00001.DAT");
             return b.Done(1);
         },
         u"Cannot read printing data correctly. Quit printing."},
        {"a poster of 65535 x 65535 tiles",
         [](const std::string& folder) {
             JobBuilder b;
             b.Devmode(1, kPrivateDevmodeSize, LAYOUT_POSTER);
             // posterColumns and posterRows of the private part.
             const size_t priv = 8 + 8 + sizeof(DEVMODEA);
             const uint16_t big = 0xFFFF;
             std::memcpy(&b.bytes[priv + offsetof(PrivateDevmode, posterColumns)], &big, 2);
             std::memcpy(&b.bytes[priv + offsetof(PrivateDevmode, posterRows)], &big, 2);
             b.Names("Office Printer", "D"), b.Page(folder + "EMF00001.DAT");
             return b.Done(1);
         },
         u"Not enough memory. Close some application and retry printing again."},
    };
    for (const HostileSet& c : cases) {
        SCOPED_TRACE(c.label);
        pclscript::test::PrinterSandbox box("LX4535.SPC");
        pclscript::test::BareContext bare(box.printer());
        WCHAR folder[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
        char ansi[pclscript::kMaxPath] = {};
        pclscript::ToAnsi(ansi, folder, pclscript::kMaxPath);
        const std::u16string spool = std::u16string(folder) + u"spool\\";
        ASSERT_TRUE(pclscript::CreateDirectoryTree((spool + u"ZUQ50001").c_str()));
        // The folder is created as "spool" and named "SPOOL" in the job, so the comparison of page
        // paths with the page folder has to ignore case.
        const std::vector<uint8_t> job = c.job(std::string(ansi) + "SPOOL\\ZUQ50001\\");
        auto write = [](const std::u16string& path, const void* bytes, size_t size) {
            HANDLE f =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(f, bytes, static_cast<DWORD>(size), &written, nullptr);
            CloseHandle(f);
        };
        write(spool + u"ZUQ50001.SPL", job.data(), job.size());
        // This is the file named by the first case. It must still exist at the end, whereas the
        // set itself is deleted.
        write(u"C:\\x.txt", "keep", 4);

        WCHAR driver[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetPrinterDriverFolder(box.printer(), driver, pclscript::kMaxPath));
        HMODULE replay = LoadLibraryW((std::u16string(driver) + u"R4KTEMA6.DLL").c_str());
        ASSERT_NE(replay, nullptr);
        auto print =
            reinterpret_cast<pclscript::PFN_VQRPrintEMF>(GetProcAddress(replay, "VQRPrintEMF"));
        ASSERT_NE(print, nullptr);
        HMODULE model = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
        ASSERT_NE(model, nullptr);
        pclscript::ReplayJobRecord record{};
        record.jobNumber = 50001;
        record.flags = 3;
        // Copied without its terminator: the record was zeroed when it was declared, so the byte
        // after the path is already zero.
        std::memcpy(record.modelDataFolder, ansi, std::strlen(ansi));
        pclscript::ReplayModelBinding binding{model, bare->modelSpecFile};
        winplat::test::ui::Script script;
        // Answers a message box with OK so that a modal box does not hold up the test. The boxes
        // shown are still recorded in the script's history.
        script.OnMessageBox(u"", IDOK);
        EXPECT_FALSE(print(&record, &binding));
        pclscript::ReplayModelBinding incomplete{model, nullptr};
        // This second call comes after the set has been used up and has no model image. It must
        // fail without a box of its own, which the count of one box over both calls below
        // confirms.
        EXPECT_FALSE(print(&record, &incomplete)) << "no image: nothing opened";
        FreeLibrary(model);
        FreeLibrary(replay);
        const auto& shown = script.History();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].caption, u"Error");
        EXPECT_EQ(shown[0].flags, 0x11010u);
        EXPECT_EQ(GetFileAttributesW(u"C:\\x.txt") != INVALID_FILE_ATTRIBUTES, true)
            << "nothing outside the set is deleted";
        EXPECT_EQ(GetFileAttributesW((spool + u"ZUQ50001.SPL").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the replay that opened the set deletes it";
        EXPECT_EQ(GetFileAttributesW((spool + u"ZUQ50001").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// --- Whole documents --------------------------------------------------------------

std::vector<uint8_t> Sample(const char* file) {
    return pclscript::test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

// What a printed document left behind, gathered while the sandbox still existed, so that the tests
// can check it after the sandbox is gone. The fields keep their initial values when the printer DC
// could not be created.
struct Printed {
    int startDoc = 0, endDoc = 0;
    DWORD error = 0;
    std::vector<std::u16string> boxes;
    std::vector<UINT> boxFlags;            // each box's MB_ flags
    std::vector<uint64_t> jobSizes;        // the printer's spooler jobs in order
    std::vector<std::string> leftInSpool;  // names in the model's spool folder
    std::vector<std::string> leftInTemp;   // names in Temp and Temp\\Low
};

// `folder` has to end in a backslash, since the pattern is made by appending a star. A folder that
// does not exist gives an empty list. Subfolders are listed along with files, which matters for
// the page folders of a spool set.
std::vector<std::string> FolderNames(const std::u16string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + u"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(pclscript::test::Narrow(found.cFileName));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// Matches names that begin with ZUQ, so it finds both the job file and the page folder of a set,
// and skips other files in the same folder such as the list of output files.
bool HasSpoolFiles(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n.rfind("ZUQ", 0) == 0) return true;
    return false;
}

// Prints `pages` pages of one filled rectangle each through a printer DC of
// a sample model with the settings `edit` makes.
Printed PrintDocument(const std::vector<uint8_t>& image, int pages,
                      const std::function<void(std::vector<uint8_t>&)>& edit,
                      const std::function<void()>& faults = {},
                      const std::function<void(HDC)>& started = {},
                      const std::function<void()>& ended = {}, const char16_t* output = nullptr,
                      const std::string& driverDir = DRV_DRIVER_DIR) {
    Printed out;
    pclscript::test::PrinterSandbox box("", &image, driverDir);
    if (faults) faults();
    auto dm = pclscript::test::DefaultDevmode(image, kPrivateDevmodeSize);
    // Set before `edit` runs, so the replay is the default and a test's settings have the last
    // word.
    PrivOf(dm).processingFlags = kProcessingReplay;
    edit(dm);
    winplat::test::ui::Script script;
    script.OnMessageBox(u"", IDOK);
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    // A non-fatal check with an explicit return, because the fatal form cannot be used in a
    // function that returns a value.
    EXPECT_NE(dc, nullptr);
    if (!dc) return out;
    DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", output, nullptr, 0};
    out.startDoc = StartDocW(dc, &di);
    if (started) started(dc);
    for (int i = 0; i < pages; ++i) {
        StartPage(dc);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        RECT r{100 + 20 * i, 100, 1000, 1500};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPage(dc);
    }
    // Clears the error just before EndDoc and reads it straight after, before DeleteDC or a hook
    // can change it. Only then does out.error belong to EndDoc.
    SetLastError(0);
    out.endDoc = EndDoc(dc);
    out.error = GetLastError();
    DeleteDC(dc);
    if (ended) ended();
    for (const auto& shown : script.History()) {
        out.boxes.push_back(shown.text);
        out.boxFlags.push_back(shown.flags);
    }
    for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
        // A job without an output path counts as size 0, which is how the recording job, whose
        // pages went to the replay instead, appears in the results.
        const std::string path = winplat::spooler::JobOutputPath(id);
        std::error_code ec;
        out.jobSizes.push_back(path.empty() ? 0 : std::filesystem::file_size(path, ec));
    }
    pclscript::test::BareContext bare(box.printer());
    WCHAR folder[pclscript::kMaxPath] = {};
    if (pclscript::GetModelDataFolder(bare.get(), folder))
        out.leftInSpool = FolderNames(std::u16string(folder) + u"spool\\");
    WCHAR temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp)) {
        out.leftInTemp = FolderNames(temp);
        // The names of both folders go into one list, so a single check covers a launch file left
        // in either.
        for (const std::string& n : FolderNames(std::u16string(temp) + u"Low\\"))
            out.leftInTemp.push_back(n);
    }
    return out;
}

void Nup(std::vector<uint8_t>& dm, WORD pages) {
    PrivOf(dm).layoutMode = LAYOUT_NUP;
    PrivOf(dm).pagesPerSheet = pages;
}

// For each imposed layout the document must end up as two spooler jobs: an empty one from the
// application's own printing and one with the data from the replay, in that order. No box may
// appear and no file of the set or launch file may be left. The page counts vary on purpose: 7
// pages at 4-up leave the second sheet partly empty, and 8 pages fill a booklet of two sheets.
TEST(ReplayHandOff, ImposedLayoutsPrintAsOneReplayJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        int pages;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"4-up, 7 pages, raster", 7, [](auto& dm) { Nup(dm, 4), PrivOf(dm).graphicsMode = 1; }},
        {"4-up, 7 pages, vector", 7, [](auto& dm) { Nup(dm, 4), PrivOf(dm).graphicsMode = 0; }},
        // Skipping blank pages rules a booklet out: it is turned off with it.
        {"booklet, left, 8 pages", 8,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_BOOKLET, PrivOf(dm).bookletBinding = 1;
             PrivOf(dm).skipBlankPages = 0;
             PubOf(dm).dmDuplex = DMDUP_HORIZONTAL;
         }},
        {"poster 2x2", 1,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_POSTER, PrivOf(dm).posterColumns = 2;
             PrivOf(dm).posterRows = 2;
         }},
        {"zoom 50 bottom-right", 2,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_ZOOM, PrivOf(dm).zoomPercent = 50;
             PrivOf(dm).zoomPosition = 8;
         }},
        {"zoom 0 plays at 100 %", 1,
         [](auto& dm) { PrivOf(dm).layoutMode = LAYOUT_ZOOM, PrivOf(dm).zoomPercent = 0; }},
        {"reverse order", 3, [](auto& dm) { PrivOf(dm).reverseOrder = 1; }},
    };
    const auto image = Sample("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Printed p = PrintDocument(image, c.pages, c.edit);
        EXPECT_GT(p.startDoc, 0);
        EXPECT_GT(p.endDoc, 0);
        // Reports the text of each unexpected box, which says more about a failure than a count
        // would.
        for (const auto& b : p.boxes) ADD_FAILURE() << pclscript::test::Narrow(b);
        ASSERT_EQ(p.jobSizes.size(), 2u) << "the recording job and the replay job";
        EXPECT_EQ(p.jobSizes[0], 0u) << "the recording job stays empty";
        EXPECT_GT(p.jobSizes[1], 0u);
        EXPECT_FALSE(HasSpoolFiles(p.leftInSpool)) << "the set is gone after the replay";
        EXPECT_FALSE(HasSpoolFiles(p.leftInTemp)) << "no launch file";
    }
}

TEST(ReplayHandOff, PrintToFileRedirectsTheReplayJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    const std::u16string target = u"C:\\out\\report.prn";
    // The replay writes to a temporary file first; after its job the file's
    // content moves to the application's target and the entry goes.
    std::u16string entry, temporary;
    // These start at the values that fail the checks below, so if the hook that sets them stops
    // early the test does not pass by accident.
    uint64_t targetSize = 0;
    bool temporaryLeft = true;
    const Printed p = PrintDocument(
        image, 3, [](auto& dm) { Nup(dm, 2); },
        [&] {
            ASSERT_TRUE(pclscript::CreateDirectoryTree(u"C:\\out"));
            // Creates the target as an empty file before printing, in the hook meant for faults
            // because that one runs at the right time. A size above zero afterwards can then come
            // only from the printing.
            HANDLE f =
                CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(f);
        },
        {},
        [&] {
            WCHAR folder[pclscript::kMaxPath] = {};
            HANDLE printer = nullptr;
            std::u16string name = u"Office Printer";
            ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
            // The model's folder is looked up through a handle opened here, since the sandbox
            // belongs to PrintDocument and its own handle cannot be reached from this hook.
            pclscript::test::BareContext bare(printer);
            ASSERT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
            ClosePrinter(printer);
            const std::u16string ini = std::u16string(folder) + u"spool\\OutFile.INI";
            WCHAR v[pclscript::kMaxPath] = {};
            GetPrivateProfileStringW(u"OutputFileFlag", u"JobID_00000000", u"", v,
                                     pclscript::kMaxPath, ini.c_str());
            entry = v;
            HANDLE f = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                targetSize = GetFileSize(f, nullptr);
                CloseHandle(f);
            }
            temporary = std::u16string(folder) + u"spool\\~tmp0000.tmp";
            temporaryLeft = GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES;
        },
        target.c_str());
    EXPECT_GT(p.endDoc, 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_GT(targetSize, 0u) << "the imposed stream reached the target";
    EXPECT_TRUE(entry.empty()) << "the entry of the finished job is gone";
    EXPECT_FALSE(temporaryLeft) << pclscript::test::Narrow(temporary);
    ASSERT_EQ(p.jobSizes.size(), 2u);
}

// When the replay library or its export cannot be found, EndDoc has to fail and pass on the
// matching system error, and the driver shows one box. The recorded set is kept in this situation,
// unlike after a replay that has opened it.
TEST(ReplayHandOff, NoReplayIsNotReportedAsPrinted) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    struct Case {
        const char* label;
        std::function<void()> faults;
        DWORD error;
    } cases[] = {
        {"no replay library", [] { winplat::test::HideModule("R4KTEMA6.DLL"); },
         DWORD{ERROR_MOD_NOT_FOUND}},
        {"no export", [] { winplat::test::HideExport("R4KTEMA6.DLL", "VQRPrintEMF"); },
         DWORD{ERROR_PROC_NOT_FOUND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Printed p = PrintDocument(
            image, 2, [](auto& dm) { Nup(dm, 2); }, c.faults);
        EXPECT_LE(p.endDoc, 0);
        EXPECT_EQ(p.error, c.error);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0], u"Failed to print a document.");
        EXPECT_EQ(p.boxFlags[0], UINT{MB_ICONHAND | MB_SERVICE_NOTIFICATION})
            << "the driver's box, not the replay's of the same text";
        EXPECT_TRUE(HasSpoolFiles(p.leftInSpool)) << "the set stays for the clean-up";
    }
}

// The build's driver folder with the stand-in under the outside replay
// program's name: a model that asks for the program has its DCs refused
// without the file.
class DriverFolderWithProgram {
  public:
    // mkdtemp replaces the X characters in place, hence the writable string. root_ is set only if
    // the folder was made, and the destructor removes nothing when it is empty. The program is
    // copied into the private folder so the build's own driver folder stays unchanged.
    DriverFolderWithProgram() {
        namespace fs = std::filesystem;
        std::string made = (fs::temp_directory_path() / "replay-program-XXXXXX").string();
        if (::mkdtemp(made.data())) root_ = made;
        folder_ = pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, root_);
        std::error_code ec;
        fs::copy_file(fs::path(REPLAY_STANDIN_DIR) / "R4KTEMA6", fs::path(folder_) / "R4KTEMA6",
                      fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~DriverFolderWithProgram() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    const std::string& path() const { return folder_; }

  private:
    std::string root_, folder_;
};

// The model is compiled with changed platform flags so that it asks for the outside program, and
// starting that program is made to fail. The driver has to report the failure to start, not a
// missing library. The recording job is the only one in the spooler, the set remains, and the
// launch file is removed although the program never ran.
TEST(ReplayHandOff, OutsideProgramThatCannotStart) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = pclscript::test::CompileVariant(
        "lx4535.json", [](pclscript::test::Json& j) { j["platformFlags"][1]["flags"] = "0x38"; });
    ASSERT_FALSE(image.empty());
    // Has to outlive the call to PrintDocument, since its destructor deletes the folder the driver
    // is installed from.
    const DriverFolderWithProgram driver;
    const Printed p = PrintDocument(
        image, 2, [](auto& dm) { Nup(dm, 2); },
        [] {
            winplat::test::FailProcessStart(ERROR_ACCESS_DENIED);
            // The program never loads the library: a hidden one changes nothing.
            winplat::test::HideModule("R4KTEMA6.DLL");
        },
        {}, {}, nullptr, driver.path());
    EXPECT_LE(p.endDoc, 0);
    EXPECT_EQ(p.error, DWORD{ERROR_ACCESS_DENIED});
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxFlags[0], UINT{MB_ICONHAND | MB_SERVICE_NOTIFICATION}) << "the driver's box";
    EXPECT_EQ(p.jobSizes.size(), 1u) << "no replay job";
    EXPECT_TRUE(HasSpoolFiles(p.leftInSpool)) << "the set stays";
    EXPECT_FALSE(HasSpoolFiles(p.leftInTemp)) << "the launch file is deleted";
}

// --- System spool files through the export --------------------------------------

// The 9x reader works on its own copy of the data file image, taken only
// from a model data file whose stated size lies within the image's block.
TEST(ReplayExport, NinetyEightReaderCopiesOnlyAModelDataFile) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    namespace wt = winplat::test;
    pclscript::test::PrinterSandbox box("LX4535.SPC");
    pclscript::test::BareContext bare(box.printer());
    HMODULE model = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
    ASSERT_NE(model, nullptr);
    const DWORD size = bare->modelSpecFile->totalSize;
    // The test copies `size` bytes out of this block for each case, so the block has to be at
    // least that long.
    ASSERT_GE(GlobalSize(bare->modelSpecFile), size);
    struct Case {
        const char* label;
        wt::Os os;
        size_t slack;      // bytes of the block past the file
        DWORD statedSize;  // the header's size field
        char magic;        // the magic's first letter
        bool opened;
        DWORD copied;  // 0: no copy, the image itself is used
    } cases[] = {
        {"98: a model data file", wt::Os::Win98, 0, size, 'Q', true, size},
        {"98: a block larger than the file", wt::Os::Win98, 64, size, 'Q', true, size},
        {"98: another magic", wt::Os::Win98, 0, size, 'X', false, 0},
        {"98: a stated size past the block", wt::Os::Win98, 0, size + 1, 'Q', false, 0},
        {"98: a stated size shorter than the header", wt::Os::Win98, 0, 8, 'Q', false, 0},
        {"XP reads the image itself", wt::Os::WinXP, 0, size + 1, 'X', true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wt::SetOs(c.os);
        auto* image = static_cast<BYTE*>(GlobalAlloc(GPTR, size + c.slack));
        ASSERT_NE(image, nullptr);
        std::memcpy(image, bare->modelSpecFile, size);
        image[0] = static_cast<BYTE>(c.magic);
        std::memcpy(image + offsetof(ModelSpecFile, totalSize), &c.statedSize, 4);
        pclscript::ReplayJobRecord record{};
        record.jobNumber = 50001;
        record.flags = 1;
        pclscript::ReplayModelBinding binding{model, reinterpret_cast<ModelSpecFile*>(image)};
        {
            CVqrPrint print;
            EXPECT_EQ(print.Open(&binding, &record) != FALSE, c.opened);
            EXPECT_EQ(print.reader != nullptr, c.opened);
            if (c.copied) {
                ASSERT_NE(print.dataFileCopy, nullptr);
                // The copy has the stated size and not that of the block: in the case with 64
                // spare bytes these are left out.
                EXPECT_EQ(GlobalSize(print.dataFileCopy), c.copied);
                EXPECT_EQ(std::memcmp(print.dataFileCopy, image, c.copied), 0);
                ASSERT_NE(print.reader, nullptr);
                EXPECT_EQ(print.reader->model().binding().image, print.dataFileCopy)
                    << "the reader asks its copy";
            } else {
                EXPECT_EQ(print.dataFileCopy, nullptr);
            }
        }
        GlobalFree(image);
    }
    wt::SetOs(wt::Os::Vista);
    FreeLibrary(model);
}

// The spool files are laid out as the named system would leave them, then the export is called as
// in the hostile cases. It must print the two pages on one 2-up sheet, show no box and delete all
// the files, the page files of 98 included. The printed job must carry the document name, which
// comes from the shadow file, the names record or the spooler's own job, depending on the case.
TEST(ReplayExport, SystemSpoolFilesPrintAndGo) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    namespace wt = winplat::test;
    struct Case {
        const char* label;
        wt::Os os;
        DWORD flags;
        bool nt;
    } cases[] = {
        {"NT 4.0", wt::Os::Nt4, 1, true},
        {"NT 4.0 reads its own files even with the own-set flag", wt::Os::Nt4, 3, true},
        {"2000", wt::Os::Win2000, 1, true},
        {"XP", wt::Os::WinXP, 1, true},
        {"98, names from the spooler", wt::Os::Win98, 1, false},
        {"98, names in the file", wt::Os::Win98, 0x21, false},
    };
    const std::vector<uint8_t> page1 = PageBytes(10), page2 = PageBytes(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pclscript::test::PrinterSandbox box("LX4535.SPC");
        wt::SetOs(c.os);
        pclscript::test::BareContext bare(box.printer());
        WCHAR folder[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
        char ansi[pclscript::kMaxPath] = {};
        pclscript::ToAnsi(ansi, folder, pclscript::kMaxPath);
        const std::u16string spool = std::u16string(folder) + u"spool\\";
        ASSERT_TRUE(pclscript::CreateDirectoryTree(spool.c_str()));
        auto write = [](const std::u16string& path, const std::vector<uint8_t>& bytes) {
            HANDLE f =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(f);
        };
        auto dm = pclscript::test::DefaultDevmode(box.image(), kPrivateDevmodeSize);
        Nup(dm, 2);
        PrivOf(dm).graphicsMode = 0;  // vector sheets keep the test short
        std::vector<std::u16string> files;
        DWORD jobNumber = 50001;
        if (c.nt) {
            const bool nt4 = c.os == wt::Os::Nt4;
            EmfSpoolBuilder b;
            b.Record(nt4 ? 1 : 12, page1);
            // On 2000 and XP an end record separates the two pages; NT 4.0 has none. The last page
            // goes without one, so the reader has to accept a page that is closed by the end of
            // the file.
            if (!nt4) b.Record(13, {0, 0, 0, 0, 0, 0, 0, 0});
            b.Record(nt4 ? 1 : 12, page2);
            files = {spool + u"GQB50001.SPL", spool + u"GQB50001.SHD"};
            write(files[0], b.bytes);
            write(files[1], ShadowBytes(nt4, 2, dm));
        } else {
            // Without the names in the file, the spooler's job of that
            // number has them.
            if (!(c.flags & 0x20)) {
                DOC_INFO_1W info{const_cast<LPWSTR>(u"Report.docx"), nullptr, nullptr};
                // The spooler assigns the number, so the spool file's name and the job record both
                // have to use the one returned here instead of the fixed 50001.
                jobNumber = StartDocPrinterW(box.printer(), 1, reinterpret_cast<LPBYTE>(&info));
                ASSERT_GT(jobNumber, 0u);
                // Two empty pages make the spooler's own count two. In this mode the reader takes
                // its page count from the spooler, so without them the pages in the file would not
                // be reached.
                for (int i = 0; i < 2; ++i)
                    StartPagePrinter(box.printer()), EndPagePrinter(box.printer());
            }
            char name[32];
            std::snprintf(name, sizeof name, "GQB%05u.SPL", static_cast<unsigned>(jobNumber));
            WCHAR windows[MAX_PATH] = {};
            ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
            const std::u16string temp = std::u16string(windows) + u"\\TEMP\\";
            ASSERT_TRUE(pclscript::CreateDirectoryTree(temp.c_str()));
            char tempAnsi[MAX_PATH] = {};
            pclscript::ToAnsi(tempAnsi, temp.c_str(), MAX_PATH);
            const char16_t device[] = u"Office Printer";
            // The name has to be set before the conversion, so that the ANSI DEVMODE written into
            // the spool file carries it as well.
            std::memcpy(PubOf(dm).dmDeviceName, device, sizeof device);
            std::vector<uint8_t> ansiDm(sizeof(DEVMODEA) + kPrivateDevmodeSize);
            ASSERT_TRUE(ConvertDevmodeWToA(reinterpret_cast<const DEVMODEW*>(dm.data()), dm.size(),
                                           reinterpret_cast<DEVMODEA*>(ansiDm.data()),
                                           ansiDm.size()));
            Spool9xBuilder b;
            // The record is written by hand because JobBuilder::Devmode can only make a nearly
            // empty DEVMODE, and this test needs the model's full default settings with 2-up
            // added.
            b.job.U32(kDevmodeTag), b.job.U32(static_cast<uint32_t>(8 + ansiDm.size()));
            Append(b.job.bytes, ansiDm.data(), ansiDm.size());
            b.Names("Report.docx");
            b.Page(std::string(tempAnsi) + "~EMF0001.TMP");
            b.Page(std::string(tempAnsi) + "~EMF0002.TMP");
            const std::string spl(name);
            files = {temp + std::u16string(spl.begin(), spl.end()), temp + u"~EMF0001.TMP",
                     temp + u"~EMF0002.TMP"};
            write(files[0], b.job.Done(2));
            write(files[1], page1);
            write(files[2], page2);
        }
        WCHAR driver[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetPrinterDriverFolder(box.printer(), driver, pclscript::kMaxPath));
        HMODULE replay = LoadLibraryW((std::u16string(driver) + u"R4KTEMA6.DLL").c_str());
        ASSERT_NE(replay, nullptr);
        auto print =
            reinterpret_cast<pclscript::PFN_VQRPrintEMF>(GetProcAddress(replay, "VQRPrintEMF"));
        HMODULE model = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
        ASSERT_NE(model, nullptr);
        pclscript::ReplayJobRecord record{};
        record.jobNumber = jobNumber;
        record.flags = c.flags;
        std::memcpy(record.modelDataFolder, ansi, std::strlen(ansi));
        pclscript::ReplayModelBinding binding{model, bare->modelSpecFile};
        winplat::test::ui::Script script;
        script.OnMessageBox(u"", IDOK);
        EXPECT_TRUE(print(&record, &binding));
        FreeLibrary(model);
        FreeLibrary(replay);
        for (const auto& shown : script.History())
            ADD_FAILURE() << pclscript::test::Narrow(shown.text);
        for (const std::u16string& f : files)
            EXPECT_EQ(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES)
                << pclscript::test::Narrow(f) << " is deleted";
        // One sheet, 2-up, went to the printer as the replay's job, under
        // the name the application gave the document.
        DWORD printed = 0;
        for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
            std::error_code ec;
            // The job opened above for the 98 case without names has no output, so taking the job
            // with data finds the replay's in all cases.
            const std::string path = winplat::spooler::JobOutputPath(id);
            if (!path.empty() && std::filesystem::file_size(path, ec) > 0) printed = id;
        }
        ASSERT_NE(printed, 0u);
        DWORD needed = 0;
        GetJobW(box.printer(), printed, 1, nullptr, 0, &needed);
        // The first GetJobW call gives the size needed. The buffer is at least one JOB_INFO_1W
        // long even if that call reports nothing, so reading it through the struct stays within
        // the vector.
        std::vector<uint8_t> info(std::max<DWORD>(needed, sizeof(JOB_INFO_1W)));
        ASSERT_TRUE(GetJobW(box.printer(), printed, 1, info.data(), needed, &needed));
        const auto* job = reinterpret_cast<const JOB_INFO_1W*>(info.data());
        EXPECT_EQ(std::u16string(job->pDocument ? job->pDocument : u""), u"Report.docx");
    }
}

}  // namespace
}  // namespace emfspec
