// The job and page commands of the printer's own language, written for whole
// jobs on a sample model. Page bodies are empty: the drawing writers are not
// called here. Streams are compared byte for byte; the expected commands are
// written as tokens ("c01" = letter 'c' with the data byte 01, "<" and ">"
// the section start and end) that expand to their exact frames, and one
// stream is spelled out in full hex to pin the framing itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pclscript/ddi/devinfo.h"
#include "pclscript/job/commands.h"
#include "pclscript/job/output.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"

namespace pclscript {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kExitLanguage = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

Bytes Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// "< c01 a5802 p >": each token a frame (letter, then its data in hex).
Bytes Commands(const std::string& tokens) {
    Bytes out;
    std::istringstream in(tokens);
    std::string t;
    while (in >> t) {
        if (t == "<") {
            out.insert(out.end(), {0x1B, 0x27, 0x31});
            continue;
        }
        if (t == ">") {
            out.insert(out.end(), {0x1B, 0x00, 0x00});
            continue;
        }
        const Bytes data = Hex(t.substr(1));
        const size_t length = data.size() + 1;
        out.insert(out.end(), {0x1B, static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(t[0])});
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::string Dump(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// A context of a sample model (or a compiled variant) with its default
// DEVMODE, the paper geometry computed and every written byte captured.
// The cases of a table change the context alone, never the printer: they
// share one printer (registering one is the dearest part of a case).
struct CommandJob {
    explicit CommandJob(const std::string& dataFile = "LX4535.SPC",
                        const std::vector<uint8_t>* dataBytes = nullptr)
        : own(std::make_unique<test::PrinterSandbox>(dataFile, dataBytes)),
          sandbox(*own),
          pdev(sandbox.printer()) {
        Start();
    }
    explicit CommandJob(test::PrinterSandbox& printer) : sandbox(printer), pdev(printer.printer()) {
        Start();
    }
    void Start() {
        auto dm = test::DefaultDevmode(sandbox.image(), sizeof(PrivateDevmode));
        std::memcpy(&pdev->devmode, dm.data(), sizeof(DriverDevmode));
        EXPECT_TRUE(ComputePaperGeometry(pdev.get()));
        pdev->captureActive = 1;
    }
    DEVMODEW& dm() { return pdev->devmode.dm; }
    PrivateDevmode& priv() { return pdev->devmode.priv; }
    Bytes Captured() const {
        return Bytes(pdev->captureBuffer, pdev->captureBuffer + pdev->captureLength);
    }

    // Pages as the document hooks drive them; `beforePage` may change the
    // working DEVMODE of a page (1-based). The bytes up to the first closing
    // exit sequence are returned; what follows (the PJL trailer) is kept.
    Bytes Run(int pages, const std::function<void(CommandJob&, int)>& beforePage = {}) {
        WriteJobStartCommands(pdev.get());
        for (int page = 1; page <= pages; ++page) {
            if (beforePage) beforePage(*this, page);
            ++pdev->pageCount;
            ++pdev->printedPageCount;
            WritePageStartCommands(pdev.get(), pdev->pageCount == 1);
            clips.push_back(pdev->pageClipRect);
            WritePageEndCommands(pdev.get());
        }
        endResult = WriteJobEndCommands(pdev.get());
        Bytes all = Captured();
        auto exit = std::search(all.begin(), all.end(), kExitLanguage.begin(), kExitLanguage.end());
        if (exit == all.end()) return all;
        exit += static_cast<ptrdiff_t>(kExitLanguage.size());
        trailer.assign(exit, all.end());
        return Bytes(all.begin(), exit);
    }

    std::unique_ptr<test::PrinterSandbox> own;
    test::PrinterSandbox& sandbox;
    test::BareContext pdev;
    std::vector<RECTL> clips;
    Bytes trailer;
    BOOL endResult = FALSE;
};

Bytes WithExit(Bytes b) {
    b.insert(b.end(), kExitLanguage.begin(), kExitLanguage.end());
    return b;
}

// The job and page commands of the sample model's defaults: Letter, plain
// paper, automatic source, 600 dpi, face-down tray, no staple, blank pages
// printed.
constexpr char kJobDefaults[] = "F00 u00 v00 R00 x01 L00";
constexpr char kFirstPage[] = "l07 a5802 b5802 m01 M00 k02 E01";
constexpr char kLaterPage[] = "a5802 b5802 m01 M00 k02";

std::string Join(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) s += p + " ";
    return s;
}

TEST(JobCommands, SimplexOneCopyFramesInFull) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    CommandJob job;
    const Bytes out = job.Run(1);
    const Bytes expected =
        Hex("1B2731 1B020063 01 1B02006A 10 1B020064 04 1B020046 00 1B020075 00 1B020076 00"
            "1B020052 00 1B020078 01 1B02004C 00 1B02006C 07 1B030061 5802 1B030062 5802"
            "1B02006D 01 1B02004D 00 1B02006B 02 1B020045 01 1B010043 1B010070 1B010071 1B010044"
            "1B0000 1B252D3132333435 58");
    EXPECT_EQ(Dump(out), Dump(expected));
    EXPECT_TRUE(job.endResult);
    EXPECT_EQ(std::string(job.trailer.begin(), job.trailer.end()),
              "@PJL EOJ NAME=\"Untitled\"\r\n");
}

// Whole jobs (empty vector page bodies): copies, collation and duplex.
TEST(JobCommands, EmptyBodyJobStreams) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        int pages;
        std::function<void(CommandJob&)> setup;
        std::function<void(CommandJob&, int)> beforePage;
        std::string expected;
    } cases[] = {
        {"one copy simplex: source, media and copy-set start only on page 1",
         2,
         {},
         {},
         Join({"< c01 j10 d04", kJobDefaults, kFirstPage, "C p q", kLaterPage, "p q D >"})},
        {"three copies collated by the printer",
         2,
         [](CommandJob& j) {
             j.dm().dmCopies = 3;
             j.dm().dmCollate = DMCOLLATE_TRUE;
             j.priv().driverCopies = 0;
             j.priv().sortMethod = 2;
         },
         {},
         Join({"< c01 j10 d04 O0300 s0101", kJobDefaults, "K02", kFirstPage, "C p q", kLaterPage,
               "p q D >"})},
        {"three copies collated by the driver: a set of two pages each",
         6,
         [](CommandJob& j) {
             j.pdev->jobModeFlags = kModeComposedSheet;
             j.dm().dmCopies = 3;
             j.dm().dmCollate = DMCOLLATE_TRUE;
             j.priv().driverCopies = 1;
             j.priv().replayPageCount = 2;
             j.priv().sortMethod = 4;
         },
         {},
         Join({"< c01 j10 d04 O0100 s0100", kJobDefaults, "K01", kFirstPage, "C p q", kLaterPage,
               "p q D", kLaterPage, "C p q", kLaterPage, "p q D", kLaterPage, "C p q", kLaterPage,
               "p q D >"})},
        {"duplex long edge, three pages: a blank back page at the job end",
         3,
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_VERTICAL; },
         {},
         Join({"< c01 j10 d04 F00 u01 v00 R00 x01 L00", kFirstPage, "C p q", kLaterPage, "p q",
               kLaterPage, "p q", "p q", "D >"})},
        {"duplex short edge with the notice and a margin",
         2,
         [](CommandJob& j) {
             j.dm().dmDuplex = DMDUP_HORIZONTAL;
             j.priv().duplexNotice = 1;
             j.priv().duplexMargin = 118;
             j.priv().duplexMarginOn = 1;
         },
         {},
         Join({"< c01 j10 d04 F00 u02 v01 R01 x01 L00", kFirstPage, "C p q", kLaterPage,
               "p q D >"})},
        {"duplex, page 2 on other media: a blank back page before it", 2,
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_VERTICAL; },
         [](CommandJob& j, int page) {
             if (page == 2) j.dm().dmMediaType = 258;
         },
         Join({"< c01 j10 d04 F00 u01 v00 R00 x01 L00", kFirstPage, "C p q", "p q", kLaterPage,
               "E02 p q", "p q", "D >"})},
        {"duplex, same settings on an even page count: no blank page at the end",
         2,
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_VERTICAL; },
         {},
         Join({"< c01 j10 d04 F00 u01 v00 R00 x01 L00", kFirstPage, "C p q", kLaterPage,
               "p q D >"})},
        {"simplex, page 2 from another tray: its source command again",
         2,
         {},
         [](CommandJob& j, int page) {
             if (page == 2) j.dm().dmDefaultSource = 257;
         },
         Join({"< c01 j10 d04", kJobDefaults, kFirstPage, "C p q l01", kLaterPage, "p q D >"})},
        {"first page from its own tray and media, the rest from the DEVMODE's",
         2,
         [](CommandJob& j) {
             j.priv().modelFeatures1 |= MF1_FIRST_PAGE_SOURCE;
             j.priv().firstPagePaperOn = 1;
             j.priv().firstPageSource = 257;
             j.priv().firstPageMediaType = 258;
         },
         {},
         Join({"< c01 j10 d04", kJobDefaults, "l01 a5802 b5802 m01 M00 k02 E02 C p q l07",
               kLaterPage, "E01 p q D >"})},
        {"custom size page sends paper code 0",
         1,
         [](CommandJob& j) {
             j.dm().dmPaperSize = 256;
             j.dm().dmPaperWidth = 2000;
             j.dm().dmPaperLength = 3000;
         },
         {},
         Join({"< c01 j10 d04", kJobDefaults, "l07 a5802 b5802 m01 M00 k00 E01 C p q D >"})},
        {"duplex under driver collation, three pages a set: blank back page ends each set",
         6,
         [](CommandJob& j) {
             j.pdev->jobModeFlags = kModeComposedSheet;
             j.dm().dmDuplex = DMDUP_VERTICAL;
             j.dm().dmCopies = 2;
             j.dm().dmCollate = DMCOLLATE_FALSE;
             j.priv().driverCopies = 1;
             j.priv().replayPageCount = 3;
         },
         {},
         Join({"< c01 j10 d04 O0100 s0000 F00 u01 v00 R00 x01 L00 K00", kFirstPage, "C p q",
               kLaterPage, "p q", kLaterPage, "p q p q D", kLaterPage, "C p q", kLaterPage, "p q",
               kLaterPage, "p q p q D >"})},
    };
    test::PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandJob job(printer);
        if (c.setup) c.setup(job);
        const Bytes out = job.Run(c.pages, c.beforePage);
        EXPECT_EQ(Dump(out), Dump(WithExit(Commands(c.expected))));
    }
}

// A DEVMODE text field; a text of 32 characters fills it with no terminator.
void SetText(char (&field)[32], const char* text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

// The identification commands: 8-byte (and 4-byte) fields, left out when the
// PJL header already carries the value.
TEST(JobCommands, IdentificationFields) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The sample model sends items 17, 18 and 123 in its PJL header; the
    // variant sends none of them.
    const std::vector<uint8_t> withoutIds = test::CompileVariant("lx4535.json", [](test::Json& j) {
        auto& items = j["pjlItems"]["items"];
        test::Json kept = test::Json::array();
        for (auto& item : items) {
            const int id = item["id"].get<int>();
            if (id != 17 && id != 18 && id != 123) kept.push_back(item);
        }
        items = kept;
    });
    ASSERT_FALSE(withoutIds.empty());
    struct Case {
        const char* label;
        bool headerCarriesIds;
        WORD jobType;
        WORD deptFlags;
        const char* dept;
        const char* userId;
        const char* box;
        const char* password;
        const char* expected;  // the commands after 'x'
    } cases[] = {
        {"10-character department code sends its first 8 bytes", false, 0, 1, "ABCDEFGHIJ", "", "",
         "", "H4142434445464748"},
        {"department code filling its whole field", false, 0, 1, "0123456789ABCDEF0123456789ABCDEF",
         "", "", "", "H3031323334353637"},
        {"short department code is zero-padded", false, 0, 1, "42", "", "", "",
         "H3432000000000000"},
        {"empty department code sends no H", false, 0, 1, "", "", "", "", ""},
        {"department counting off sends no H", false, 0, 0, "42", "", "", "", ""},
        {"department code in the PJL header sends no H", true, 0, 1, "42", "", "", "", ""},
        {"mailbox id cut to 8 bytes", false, JOB_TYPE_MAILBOX, 0, "", "USER012345", "", "",
         "I5553455230313233"},
        {"mailbox id in the PJL header sends no I", true, JOB_TYPE_MAILBOX, 0, "", "USER01", "", "",
         ""},
        {"secure box: 8 bytes of the box, 4 of the password", false, JOB_TYPE_SECURE_MAILBOX, 0, "",
         "", "BOX0123456", "123456", "N424F58303132333431323334"},
        {"secure box with a short password", false, JOB_TYPE_SECURE_MAILBOX, 0, "", "", "B1", "9",
         "N423100000000000039000000"},
        {"secure box with both ids in the PJL header sends no N", true, JOB_TYPE_SECURE_MAILBOX, 0,
         "", "", "B1", "9", ""},
    };
    // The cases of each model in turn, on one printer of it.
    for (const bool headerCarriesIds : {false, true}) {
        test::PrinterSandbox printer(headerCarriesIds ? "LX4535.SPC" : "",
                                     headerCarriesIds ? nullptr : &withoutIds);
        for (const Case& c : cases) {
            if (c.headerCarriesIds != headerCarriesIds) continue;
            SCOPED_TRACE(c.label);
            CommandJob job(printer);
            PrivateDevmode& p = job.priv();
            p.jobType = c.jobType;
            p.deptCounterFlags = c.deptFlags;
            SetText(p.deptCode, c.dept);
            SetText(p.jobUserId, c.userId);
            SetText(p.secureBoxId, c.box);
            SetText(p.jobPassword, c.password);
            ASSERT_TRUE(WriteJobStartCommands(job.pdev.get()));
            EXPECT_EQ(Dump(job.Captured()),
                      Dump(Commands(Join({"< c01 j10 d04", kJobDefaults, c.expected}))));
        }
    }
}

// The finishing commands from the model's finisher and output tray records.
TEST(JobCommands, FinishingFromModelRecords) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        WORD finisher;
        WORD tray;
        WORD staple;
        WORD punch;
        bool offered;
        const char* expected;  // from 'x' on
    } cases[] = {
        {"finisher bin, staple and punch", 1, 513, 3, 1, true, "x04 L03 G03"},
        {"punch 2 is the model's first punching item", 1, 513, 0, 2, true, "x04 L00 G01"},
        {"punch 3 is the model's second punching item", 1, 513, 0, 3, true, "x04 L00 G02"},
        {"a tray that no finisher bin serves sends no bin", 1, 0, 6, 0, true, "L06"},
        {"staple and punch not offered by the options", 1, 513, 3, 1, false, "x04"},
        // The finisher's None items: the staple command says "no staple"; the
        // None punch item carries no command.
        {"neither staple nor punch on the finisher", 1, 513, 0, 0, true, "x04 L00"},
        {"no finisher unit (99): no finishing command", 99, 0, 0, 0, true, ""},
        {"finisher index 0: the printer's face-up tray", 0, 1, 0, 0, true, "x02 L00"},
        {"finisher index 0: a tray the printer lacks", 0, 257, 0, 0, true, "L00"},
        {"finisher index 0: punch looks in the empty unit", 0, 0, 0, 1, true, "x01 L00"},
    };
    test::PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandJob job(printer);
        PrivateDevmode& p = job.priv();
        p.finisherIndex = c.finisher;
        p.outputTray = c.tray;
        p.staple = c.staple;
        p.punch = c.punch;
        if (!c.offered) p.modelFeatures1 &= ~(MF1_STAPLE | MF1_PUNCH);
        ASSERT_TRUE(WriteJobStartCommands(job.pdev.get()));
        EXPECT_EQ(Dump(job.Captured()),
                  Dump(Commands(Join({"< c01 j10 d04 F00 u00 v00 R00", c.expected}))));
    }
}

// The page clip of three pages: the printable area of Letter at 600 dpi in
// the drawing hooks' coordinates (4900 x 6400 dots from its corner, turned
// for a landscape page), with the binding margin of 5 mm (118 dots) taken
// off the edge the sheet side binds on.
TEST(PageCommands, DuplexMarginShiftsTheClip) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    constexpr RECTL kFull{0, 0, 4900, 6400};
    constexpr RECTL kRight{0, 0, 4782, 6400};
    constexpr RECTL kLeft{118, 0, 4900, 6400};
    constexpr RECTL kBottom{0, 0, 4900, 6282};
    constexpr RECTL kTop{0, 118, 4900, 6400};
    constexpr RECTL kLandscapeRight{0, 0, 6282, 4900};
    constexpr RECTL kLandscapeLeft{118, 0, 6400, 4900};
    constexpr RECTL kLandscapeBottom{0, 0, 6400, 4782};
    constexpr RECTL kLandscapeTop{0, 118, 6400, 4900};
    struct Case {
        const char* label;
        std::function<void(CommandJob&)> setup;
        std::function<void(CommandJob&, int)> beforePage;
        RECTL clip[3];
    } cases[] = {
        {"long edge portrait", [](CommandJob&) {}, {}, {kRight, kLeft, kRight}},
        {"long edge portrait turned by 180 degrees: the turn and the back-side flip cancel",
         [](CommandJob& j) {
             j.priv().modelFeatures1 |= MF1_ROTATE_180;
             j.priv().modelFeatures5 |= MF5_ROTATE_180;
             j.priv().rotate180 = 1;
         },
         {},
         {kRight, kLeft, kRight}},
        {"long edge landscape binds on the top",
         [](CommandJob& j) { j.dm().dmOrientation = DMORIENT_LANDSCAPE; },
         {},
         {kLandscapeBottom, kLandscapeTop, kLandscapeBottom}},
        {"short edge portrait binds on the top",
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_HORIZONTAL; },
         {},
         {kBottom, kTop, kBottom}},
        {"short edge landscape binds on the side",
         [](CommandJob& j) {
             j.dm().dmDuplex = DMDUP_HORIZONTAL;
             j.dm().dmOrientation = DMORIENT_LANDSCAPE;
         },
         {},
         {kLandscapeRight, kLandscapeLeft, kLandscapeRight}},
        {"short edge portrait turned by 180 degrees: the turn and the back-side flip cancel",
         [](CommandJob& j) {
             j.dm().dmDuplex = DMDUP_HORIZONTAL;
             j.priv().modelFeatures1 |= MF1_ROTATE_180;
             j.priv().modelFeatures5 |= MF5_ROTATE_180;
             j.priv().rotate180 = 1;
         },
         {},
         {kBottom, kTop, kBottom}},
        {"margin given at 300 dpi is scaled to the page's 600",
         [](CommandJob& j) {
             j.priv().lengthResolution = 300;
             j.priv().duplexMargin = 59;
         },
         {},
         {kRight, kLeft, kRight}},
        {"margin switched off",
         [](CommandJob& j) { j.priv().duplexMarginOn = 0; },
         {},
         {kFull, kFull, kFull}},
        {"simplex keeps the margin out",
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_SIMPLEX; },
         {},
         {kFull, kFull, kFull}},
        {"duplex from page 2 on: page 2 is a front side",
         [](CommandJob& j) { j.dm().dmDuplex = DMDUP_SIMPLEX; },
         [](CommandJob& j, int page) {
             if (page == 2) j.dm().dmDuplex = DMDUP_VERTICAL;
         },
         {kFull, kRight, kLeft}},
        // A4's printable area is 4761 x 6816 dots; the sheet's paper is the
        // DC's, as on the replay's sheets.
        {"page 2 on A4 starts a front side, page 3 is its back",
         {},
         [](CommandJob& j, int page) {
             if (page != 2) return;
             j.priv().outputPaperSize = 9;
             j.dm().dmPaperSize = 9;
             EXPECT_TRUE(ComputePaperGeometry(j.pdev.get()));
         },
         {kRight, RECTL{0, 0, 4643, 6816}, RECTL{118, 0, 4761, 6816}}},
    };
    test::PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandJob job(printer);
        job.dm().dmDuplex = DMDUP_VERTICAL;
        job.priv().duplexMargin = 118;
        job.priv().duplexMarginOn = 1;
        if (c.setup) c.setup(job);
        // The page as a device of that DEVMODE has it.
        ASSERT_TRUE(ComputePaperGeometry(job.pdev.get()));
        job.Run(3, c.beforePage);
        ASSERT_EQ(job.clips.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            const RECTL& got = job.clips[i];
            const RECTL& want = c.clip[i];
            EXPECT_EQ(std::vector<LONG>({got.left, got.top, got.right, got.bottom}),
                      std::vector<LONG>({want.left, want.top, want.right, want.bottom}));
        }
    }
}

// Where a job's commands stop: a context that took over a running document
// sends no second job start, a failed exit sequence fails the job end, and a
// model without a trailer line still ends its job.
TEST(JobCommands, StartAndEndBoundaries) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    {
        SCOPED_TRACE("pages already counted");
        CommandJob job;
        job.pdev->pageCount = 2;
        EXPECT_TRUE(WriteJobStartCommands(job.pdev.get()));
        EXPECT_EQ(job.pdev->captureLength, 0u);
    }
    {
        SCOPED_TRACE("aborted job: the writers go on, the job end fails");
        CommandJob job;
        job.pdev->jobFlags |= kJobAborted;
        job.pdev->pageCount = job.pdev->printedPageCount = 1;
        EXPECT_TRUE(WriteJobStartCommands(job.pdev.get()));
        EXPECT_TRUE(WritePageStartCommands(job.pdev.get(), TRUE));
        EXPECT_TRUE(WritePageEndCommands(job.pdev.get()));
        EXPECT_FALSE(WriteJobEndCommands(job.pdev.get()));
        EXPECT_EQ(job.pdev->captureLength, 0u);
    }
    {
        SCOPED_TRACE("model without a trailer line");
        CommandJob job("LX3020.SPC");
        job.pdev->jobFlags |= kJobFlushBeforeTrailer;
        const Bytes out = job.Run(1);
        EXPECT_TRUE(job.endResult);
        EXPECT_TRUE(job.trailer.empty());
        EXPECT_EQ(job.pdev->jobFlags & kJobFlushBeforeTrailer, 0u);
        // This model has no record for the face-down tray: no bin command.
        EXPECT_EQ(Dump(out), Dump(WithExit(Commands(Join(
                                 {"< c01 j10 d04 F00 u00 v00 R00", kFirstPage, "C p q D >"})))));
    }
}

// A page start forgets the PCL XL state of the previous page.
TEST(PageCommands, PageStartResetsPdlState) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    CommandJob job;
    job.pdev->pdlRop = 0x66;
    job.pdev->pdlClipId = 7;
    job.pdev->pdlStateFlags = kPdlSolidBrush;
    job.pdev->pageCount = job.pdev->printedPageCount = 1;
    WritePageStartCommands(job.pdev.get(), TRUE);
    EXPECT_EQ(job.pdev->pdlRop, 0xFCu);
    EXPECT_EQ(job.pdev->pdlClipId, 0u);
    EXPECT_EQ(job.pdev->pdlStateFlags, kPdlPageClip);
}

// The page count moves on by one where a page must start a front side; the
// custom size is remembered for that test.
TEST(PageCommands, PageStateAcrossPages) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        WORD duplex;
        std::function<void(CommandJob&, int)> beforePage;
        DWORD pageCount;  // after three pages
        LONG customWidth;
    } cases[] = {
        {"duplex, same settings", DMDUP_VERTICAL, {}, 3, 0},
        {"duplex, page 2 from another tray", DMDUP_VERTICAL,
         [](CommandJob& j, int page) {
             if (page == 2) j.dm().dmDefaultSource = 257;
         },
         4, 0},
        {"duplex, page 3 on other media: already a front side", DMDUP_VERTICAL,
         [](CommandJob& j, int page) {
             if (page == 3) j.dm().dmMediaType = 258;
         },
         3, 0},
        {"simplex, page 2 on other paper", DMDUP_SIMPLEX,
         [](CommandJob& j, int page) {
             if (page == 2) j.dm().dmPaperSize = 9;
         },
         3, 0},
        {"duplex, custom size changes on page 2", DMDUP_VERTICAL,
         [](CommandJob& j, int page) {
             j.dm().dmPaperSize = 256;
             j.dm().dmPaperWidth = page == 1 ? 2000 : 2100;
             j.dm().dmPaperLength = 3000;
         },
         4, 2100},
        {"simplex, custom size changes on page 2", DMDUP_SIMPLEX,
         [](CommandJob& j, int page) {
             j.dm().dmPaperSize = 256;
             j.dm().dmPaperWidth = page == 1 ? 2000 : 2100;
             j.dm().dmPaperLength = 3000;
         },
         3, 2100},
        {"custom size back to a standard paper forgets it", DMDUP_SIMPLEX,
         [](CommandJob& j, int page) {
             j.dm().dmPaperSize = page == 3 ? 1 : 256;
             j.dm().dmPaperWidth = 2000;
             j.dm().dmPaperLength = 3000;
         },
         3, 0},
    };
    test::PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandJob job(printer);
        job.dm().dmDuplex = static_cast<short>(c.duplex);
        job.Run(3, c.beforePage);
        EXPECT_EQ(job.pdev->pageCount, c.pageCount);
        EXPECT_EQ(job.pdev->pageState.customPaperWidth, c.customWidth);
    }
}

// Blank back pages on their own: nothing outside duplex, and a reset context
// takes over the sheet side of the old one.
TEST(PageCommands, BlankBackPageModes) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    {
        SCOPED_TRACE("simplex: no mode writes anything");
        CommandJob job;
        job.pdev->printedPageCount = 2;
        job.pdev->sheetSideCount = 1;
        for (int mode : {kBlankAtPageStart, kBlankAtPageEnd, kBlankAtJobEnd, kBlankAtReset})
            EXPECT_FALSE(InsertBlankDuplexPage(job.pdev.get(), mode, nullptr));
        EXPECT_EQ(job.pdev->captureLength, 0u);
        EXPECT_EQ(job.pdev->sheetSideCount, 1u);
    }
    {
        SCOPED_TRACE("duplex not among the DEVMODE's fields");
        CommandJob job;
        job.dm().dmDuplex = DMDUP_VERTICAL;
        job.dm().dmFields &= ~DM_DUPLEX;
        job.pdev->sheetSideCount = 1;
        EXPECT_FALSE(InsertBlankDuplexPage(job.pdev.get(), kBlankAtJobEnd, nullptr));
        EXPECT_EQ(job.pdev->captureLength, 0u);
    }
    {
        SCOPED_TRACE("reset: the sheet side and the previous page come over");
        CommandJob old;
        old.dm().dmDuplex = DMDUP_VERTICAL;
        old.pdev->sheetSideCount = 3;
        old.pdev->previousPageDevmode[10] = 0x5A;
        CommandJob now;
        now.dm().dmDuplex = DMDUP_VERTICAL;
        EXPECT_TRUE(InsertBlankDuplexPage(now.pdev.get(), kBlankAtReset, old.pdev.get()));
        EXPECT_EQ(now.pdev->sheetSideCount, 3u);
        EXPECT_EQ(now.pdev->previousPageDevmode[10], 0x5A);
        EXPECT_TRUE(InsertBlankDuplexPage(now.pdev.get(), kBlankAtReset, nullptr));
        // The third side is a front side: the job end closes its sheet.
        EXPECT_TRUE(InsertBlankDuplexPage(now.pdev.get(), kBlankAtJobEnd, nullptr));
        EXPECT_EQ(Dump(now.Captured()), Dump(Commands("p q")));
    }
}

}  // namespace
}  // namespace pclscript
