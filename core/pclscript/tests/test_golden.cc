// Whole jobs through the engine's device and the document hooks, compared
// byte for byte with the committed streams in golden/. Vector page bodies are
// still empty, which the file names say. The clock, user, computer, address
// and system version are fixed so that the PJL header is the same on every
// run. DRV_REGENERATE_GOLDEN=1 rewrites the files instead of comparing (see
// golden/README.md).
//
// Every stream must also pass the stream inspector, and the inspector must
// refuse it cut short or with a damaged length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "stream_parser.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using DevmodeEdit = std::function<void(DEVMODEW&, PrivateDevmode&)>;

std::vector<uint8_t> Sample(const char* file) {
    return test::ReadHostFile(fs::path(DRV_DRIVER_DIR) / file);
}

// The sample model without the ID and department items in its PJL header,
// so that the job commands carry them.
std::vector<uint8_t> WithoutHeaderIds() {
    return test::CompileVariant("lx4535.json", [](test::Json& j) {
        auto& items = j["pjlItems"]["items"];
        test::Json kept = test::Json::array();
        for (auto& item : items) {
            const int id = item["id"].get<int>();
            if (id != 17 && id != 18 && id != 123) kept.push_back(item);
        }
        items = kept;
    });
}

void SetText(char (&field)[32], const char* text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

// A document printed through the engine into a spool job, in a fixed
// environment. `beforePage` may change the context's working DEVMODE between
// pages; the clip of every page is kept.
struct GoldenJob {
    GoldenJob(const std::vector<uint8_t>& image, const DevmodeEdit& edit) : sandbox("", &image) {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 9;
        t.wHour = 14;
        t.wMinute = 5;
        t.wSecond = 7;
        winplat::test::SetClock(t, 0);
        winplat::test::SetOs(winplat::test::Os::WinXP);
        winplat::test::SetComputerName("OFFICE-PC");
        winplat::test::SetUserName("alice");
        winplat::test::SetHostAddress("10.1.2.3");
        devmode = test::DefaultDevmode(image, kPrivateDevmodeSize);
        test::PrivOf(devmode).graphicsMode = 0;
        if (edit) edit(test::PubOf(devmode), test::PrivOf(devmode));
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        device = winplat::engine::Device::Open(test::GraphicsDriverPath(),
                                               reinterpret_cast<const DEVMODEW*>(devmode.data()),
                                               options, &error);
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.docx"), nullptr, nullptr};
        jobId = StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        EXPECT_NE(jobId, 0u);
    }
    PdevContext* pdev() const { return reinterpret_cast<PdevContext*>(device->dhpdev()); }

    bool Print(int pages, const std::function<void(GoldenJob&, int)>& beforePage) {
        bool ok = device->StartDoc(u"Report.docx", jobId);
        for (int page = 1; page <= pages; ++page) {
            if (beforePage) beforePage(*this, page);
            ok = device->StartPage() && ok;
            clips.push_back(pdev()->pageClipRect);
            ok = device->EndPage() && ok;
        }
        ok = device->EndDoc(false) && ok;
        return ok;
    }
    Bytes Output() const { return test::ReadHostFile(winplat::spooler::JobOutputPath(jobId)); }

    test::PrinterSandbox sandbox;
    std::vector<uint8_t> devmode;
    std::unique_ptr<winplat::engine::Device> device;
    std::string error;
    DWORD jobId = 0;
    std::vector<RECTL> clips;
};

std::string HexAround(const Bytes& b, size_t at) {
    std::string s;
    const size_t from = at > 8 ? at - 8 : 0;
    char buf[8];
    for (size_t i = from; i < b.size() && i < at + 8; ++i) {
        std::snprintf(buf, sizeof buf, i == at ? "[%02X] " : "%02X ", b[i]);
        s += buf;
    }
    return s;
}

fs::path GoldenDir() {
    return fs::path(DRV_SOURCE_DIR) / "core/pclscript/tests/golden";
}

// Compares with the committed file, or rewrites it when asked to.
void ExpectGolden(const std::string& name, const Bytes& got) {
    const fs::path path = GoldenDir() / name;
    const char* regenerate = std::getenv("DRV_REGENERATE_GOLDEN");
    if (regenerate && *regenerate && std::string(regenerate) != "0") {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(got.data()),
                   static_cast<std::streamsize>(got.size()));
        std::printf("rewrote %s (%zu bytes)\n", path.string().c_str(), got.size());
        return;
    }
    ASSERT_TRUE(fs::exists(path)) << path << " is missing; DRV_REGENERATE_GOLDEN=1 writes it";
    const Bytes want = test::ReadHostFile(path);
    if (got == want) return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    ADD_FAILURE() << name << ": first difference at offset " << at << " (0x" << std::hex << at
                  << std::dec << "); got " << got.size() << " bytes, expected " << want.size()
                  << "\n  got:      " << HexAround(got, at)
                  << "\n  expected: " << HexAround(want, at);
}

struct PageClip {
    LONG left, top, right, bottom;
};

struct GoldenCase {
    const char* file;
    bool withoutHeaderIds;
    int pages;
    DevmodeEdit edit;
    std::function<void(GoldenJob&, int)> beforePage;
    // What the inspector counts.
    unsigned pagesSeen, blankPages, copySets;
    std::vector<PageClip> clips;  // checked when given
};

std::vector<GoldenCase> GoldenCases() {
    return {
        {"simplex-one-copy.empty-bodies.prn", false, 2, nullptr, nullptr, 2, 0, 1, {}},
        {"three-copies-collated-by-printer.empty-bodies.prn",
         false,
         2,
         [](DEVMODEW& dm, PrivateDevmode& p) {
             dm.dmCopies = 3;
             dm.dmCollate = DMCOLLATE_TRUE;
             p.driverCopies = 0;
             p.sortMethod = 2;
         },
         nullptr,
         2,
         0,
         1,
         {}},
        // The pages of an already composed job: the copies are made by
        // printing each set of two pages again, each set framed on its own.
        {"three-copies-collated-by-driver.empty-bodies.prn",
         false,
         6,
         [](DEVMODEW& dm, PrivateDevmode& p) {
             p.processingFlags = kProcessingComposed;
             dm.dmCopies = 3;
             dm.dmCollate = DMCOLLATE_TRUE;
             p.driverCopies = 1;
             p.replayPageCount = 2;
             p.sortMethod = 4;
         },
         nullptr,
         6,
         0,
         3,
         {}},
        {"duplex-three-pages.empty-bodies.prn",
         false,
         3,
         [](DEVMODEW& dm, PrivateDevmode&) { dm.dmDuplex = DMDUP_VERTICAL; },
         nullptr,
         3,
         1,
         1,
         {}},
        // The context's own DEVMODE changes between the pages: a reset of the
        // DC cannot hand a running job to a new context yet.
        {"duplex-media-change.empty-bodies.prn",
         false,
         2,
         [](DEVMODEW& dm, PrivateDevmode&) { dm.dmDuplex = DMDUP_VERTICAL; },
         [](GoldenJob& j, int page) {
             if (page == 2) {
                 j.pdev()->devmode.dm.dmMediaType = 258;
             }
         },
         2,
         2,
         1,
         {}},
        {"department-code-and-mailbox.empty-bodies.prn",
         true,
         1,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.modelFeatures1 |= MF1_DEPT_COUNTER | MF1_JOB_MAILBOX;
             p.deptCounterFlags = 1;
             SetText(p.deptCode, "ABCDEFGHIJ");
             p.jobType = JOB_TYPE_MAILBOX;
             SetText(p.jobUserId, "USER012345");
         },
         nullptr,
         1,
         0,
         1,
         {}},
        {"department-code-and-secure-box.empty-bodies.prn",
         true,
         1,
         [](DEVMODEW&, PrivateDevmode& p) {
             p.modelFeatures1 |= MF1_DEPT_COUNTER | MF1_JOB_SECURE_MAILBOX;
             p.deptCounterFlags = 1;
             SetText(p.deptCode, "42");
             p.jobType = JOB_TYPE_SECURE_MAILBOX;
             SetText(p.secureBoxId, "BOX0123456");
             SetText(p.jobPassword, "123456");
         },
         nullptr,
         1,
         0,
         1,
         {}},
        // Letter's printable area at 600 dpi, 4900 x 6400 dots from its
        // corner; the 5 mm binding margin (118 dots) comes off the right edge
        // of a front side and the left edge of a back side.
        {"duplex-margin-shift.empty-bodies.prn",
         false,
         3,
         [](DEVMODEW& dm, PrivateDevmode& p) {
             dm.dmDuplex = DMDUP_VERTICAL;
             p.duplexMargin = 118;
             p.duplexMarginOn = 1;
         },
         nullptr,
         3,
         1,
         1,
         {{0, 0, 4782, 6400}, {118, 0, 4900, 6400}, {0, 0, 4782, 6400}}},
    };
}

TEST(GoldenStreams, WholeJobsThroughTheDevice) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto sample = Sample("LX4535.SPC");
    const auto withoutIds = WithoutHeaderIds();
    ASSERT_FALSE(withoutIds.empty());
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.file);
        GoldenJob job(c.withoutHeaderIds ? withoutIds : sample, c.edit);
        ASSERT_TRUE(job.device) << job.error;
        ASSERT_TRUE(job.Print(c.pages, c.beforePage));
        EXPECT_EQ(job.pdev()->printedPageCount, static_cast<DWORD>(c.pages));
        const Bytes out = job.Output();
        ExpectGolden(c.file, out);

        const drvinspect::ParseResult r = drvinspect::ParseStream(out);
        EXPECT_TRUE(r.ok) << "offset " << r.errorOffset << ": " << r.error;
        EXPECT_EQ(r.pages, c.pagesSeen);
        EXPECT_EQ(r.blankPages, c.blankPages);
        EXPECT_EQ(r.copySets, c.copySets);

        if (c.clips.empty()) continue;
        ASSERT_EQ(job.clips.size(), c.clips.size());
        for (size_t i = 0; i < c.clips.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const RECTL& got = job.clips[i];
            const PageClip& want = c.clips[i];
            EXPECT_EQ(std::vector<LONG>({got.left, got.top, got.right, got.bottom}),
                      std::vector<LONG>({want.left, want.top, want.right, want.bottom}));
        }
    }
}

size_t Find(const Bytes& b, const std::string& what, size_t from = 0) {
    const std::string text(b.begin(), b.end());
    const size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos) << "no " << what;
    return at == std::string::npos ? 0 : at;
}

// The simplex golden cut short at each stage of the job, and with a damaged
// length: the inspector refuses each at the byte where it goes wrong.
TEST(GoldenStreams, InspectorRefusesCutAndDamagedStreams) {
    const Bytes whole = test::ReadHostFile(GoldenDir() / "simplex-one-copy.empty-bodies.prn");
    ASSERT_FALSE(whole.empty());
    ASSERT_TRUE(drvinspect::ParseStream(whole).ok);
    const std::string kSectionStart("\x1B\x27\x31", 3);
    const std::string kSectionEnd("\x1B\x00\x00", 3);
    const std::string kUel = "\x1B%-12345X";
    const size_t language = Find(whole, "@PJL ENTER LANGUAGE=GDI\r\n");
    const size_t section = Find(whole, kSectionStart);
    const size_t resolution = Find(whole, std::string("\x1B\x03\x00\x61", 4));
    const size_t pageStart = Find(whole, std::string("\x1B\x01\x00\x70", 4));
    const size_t sectionEnd = Find(whole, kSectionEnd, section);
    const size_t trailer = Find(whole, "@PJL EOJ");
    struct Case {
        const char* label;
        size_t cut;      // the stream's new length (whole.size() keeps it)
        size_t at;       // a byte to change, or SIZE_MAX
        uint8_t value;   // its new value
        size_t errorAt;  // where the inspector must stop
    } cases[] = {
        {"inside the opening exit sequence", 4, SIZE_MAX, 0, 0},
        {"after the opening exit sequence", 9, SIZE_MAX, 0, 9},
        {"in the middle of the language switch line", language + 10, SIZE_MAX, 0, language},
        {"after the language switch", language + 25, SIZE_MAX, 0, language + 25},
        {"inside the section start", section + 2, SIZE_MAX, 0, section},
        {"inside the first command's length", section + 5, SIZE_MAX, 0, section + 3},
        {"inside the resolution command's data", resolution + 5, SIZE_MAX, 0, resolution},
        {"after the page start", pageStart + 4, SIZE_MAX, 0, pageStart + 4},
        {"before the section end", sectionEnd, SIZE_MAX, 0, sectionEnd},
        {"after the section end", sectionEnd + 3, SIZE_MAX, 0, sectionEnd + 3},
        {"before the trailer", trailer, SIZE_MAX, 0, trailer},
        {"inside the trailer line", trailer + 8, SIZE_MAX, 0, trailer},
        {"without the closing exit sequence's last byte", whole.size() - 1, SIZE_MAX, 0,
         whole.size() - kUel.size()},
        {"first command one byte longer", whole.size(), section + 4, 0x03, section + 3},
        {"resolution command one byte shorter", whole.size(), resolution + 1, 0x02, resolution},
        {"first command of length zero", whole.size(), section + 4, 0x00, section + 3},
        {"page start with a length past the end", whole.size(), pageStart + 2, 0xFF, pageStart},
        {"the line feed before the language switch", whole.size(), language - 1, ' ', language - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.cut));
        if (c.at != SIZE_MAX) b[c.at] = c.value;
        const drvinspect::ParseResult r = drvinspect::ParseStream(b);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorOffset, c.errorAt) << r.error;
        EXPECT_FALSE(r.error.empty());
    }
}

}  // namespace
}  // namespace pclscript
