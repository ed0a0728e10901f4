// pxlrender as a user runs it: usage errors, inputs it cannot read or render,
// and a session rendered to its page files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

// A printer stream kept as a seed of drvinspect's fuzz target.
std::string Seed(const char* name) {
    return std::string(DRV_SOURCE_DIR) + "/fuzz/drvinspect/seeds/" + name;
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("pxlrender") {}
};

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A session of one 10 x 10 page at 10 dpi with a black rectangle.
std::vector<uint8_t> TinySession() {
    const std::string head = ") HP-PCL XL;2;1\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    const std::vector<uint8_t> ops = {
        0xD1, 10,   0,    10,   0,    0xF8, 0x89, 0xC0, 0,    0xF8, 0x86, 0x41,  // BeginSession
        0xC0, 0,    0xF8, 0x28, 0xD5, 0,    0,    0x80, 0x3F, 0,    0,    0x80,
        0x3F, 0xF8, 0x2F, 0xC0, 0,    0xF8, 0x30, 0x43,                          // BeginPage
        0xC0, 0,    0xF8, 0x09, 0x63,                                            // black brush
        0xE1, 2,    0,    2,    0,    5,    0,    5,    0,    0xF8, 0x42, 0xA0,  // Rectangle
        0x44, 0x42};
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

TEST(PxlRenderCli, ExitCodes) {
    Scratch s;
    Write(s.dir / "session.pxl", TinySession());
    Write(s.dir / "job.prn", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'o', 'b'});
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* err;  // part of the message
    } cases[] = {
        {"no arguments", {}, 2, "expected an input"},
        {"unknown option", {"--frobnicate", "a", "b"}, 2, "unknown option"},
        {"not a job, without --page",
         {(s.dir / "job.prn").string(), s.dir.string()},
         1,
         "not read"},
        {"bad --page", {"--page", "0x10", "a", "b"}, 2, "--page"},
        {"--page with trailing text", {"--page", "10x10px", "a", "b"}, 2, "--page"},
        {"--page that does not hold the page images",
         {"--page", "4000x7016", Seed("raster-a4-600.prn"), (s.dir / "small").string()},
         2,
         "does not hold the page images of page 1 (4960 x 7016 pixels"},
        {"--session with --page",
         {"--session", "--page", "10x10", (s.dir / "session.pxl").string(), s.dir.string()},
         2,
         "--session takes neither"},
        {"unreadable input",
         {"--session", (s.dir / "missing.pxl").string(), s.dir.string()},
         1,
         "cannot read"},
        {"not a job",
         {"--page", "10x10", (s.dir / "job.prn").string(), s.dir.string()},
         1,
         "not read"},
        {"not a session",
         {"--session", (s.dir / "job.prn").string(), s.dir.string()},
         1,
         "not valid PCL XL"},
        {"a session", {"--session", (s.dir / "session.pxl").string(), s.dir.string()}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = RunTool(PXLRENDER_EXE, c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Not the whole help, which would scroll the error away.
        EXPECT_EQ(r.err.find("Renders the pages of a printer stream"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::exists(s.dir / "page-001.png"));
    EXPECT_FALSE(fs::exists(s.dir / "page-002.png"));
}

// A job's pages without --page: each takes its size from the stream (a
// raster page from its page image, a vector page the sheet it names), is
// written into a folder made for it, and says its size; the --dump session
// opens its data source, and renders as a session again.
TEST(PxlRenderCli, JobPagesTakeTheirSizeFromTheStream) {
    Scratch s;
    struct Case {
        const char* label;
        const char* seed;
        const char* says;
    } cases[] = {
        {"raster", "raster-a4-600.prn",
         "page-001.png: 4960 x 7016 pixels, its page images (the printable area)"},
        {"vector", "vector-simplex.prn",
         "page-001.png: 3496 x 4961 pixels, the A5 sheet (the stream gives no printable area)"},
        // A landscape page draws in landscape coordinates: a page zoomed to
        // the sheet's right lies past a portrait sheet's width.
        {"vector landscape", "vector-landscape-a4-zoom-top-right.prn",
         "page-001.png: 7016 x 4961 pixels, the A4 sheet, landscape (the stream gives no "
         "printable area)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = s.dir / c.label / "not" / "made" / "yet";
        const auto r = RunTool(PXLRENDER_EXE, {"--dump", Seed(c.seed), out.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(out / "page-001.png"));
        const std::string dump = ReadText(out / "session.pxl");
        const std::string openSource = {'\xC0', '\x00', '\xF8', '\x88', '\xC0',
                                        '\x01', '\xF8', '\x82', '\x48'};
        EXPECT_NE(dump.find(openSource), std::string::npos) << "OpenDataSource";
        const auto again =
            RunTool(PXLRENDER_EXE, {"--session", (out / "session.pxl").string(), out.string()});
        EXPECT_EQ(again.code, 0) << again.err;
    }
}

// Sessions at 300 dpi, their data source open, of pages: a square page of
// `inches` with what it draws, or a page of a media size the interpreter
// does not model.
using Bytes = std::vector<uint8_t>;
Bytes SquarePage(float inches, const Bytes& drawing = {}) {
    uint8_t f[4];
    std::memcpy(f, &inches, 4);
    Bytes b = {0xC0, 0,    0xF8, 0x28, 0xD5, f[0], f[1], f[2], f[3], f[0],
               f[1], f[2], f[3], 0xF8, 0x2F, 0xC0, 0,    0xF8, 0x30, 0x43};
    b.insert(b.end(), drawing.begin(), drawing.end());
    b.push_back(0x44);
    return b;
}
// A mid-gray image of `side` x `side` 8-bit pixels drawn 10 x 10 pixels
// large at the page's corner (its rows all decoded, little drawn), its rows
// run-length coded (a few bytes each in the stream).
Bytes GrayImage(uint16_t side) {
    const uint8_t lo = uint8_t(side), hi = uint8_t(side >> 8);
    Bytes row;
    for (int left = side; left > 0; left -= 128) {
        const int n = left < 128 ? left : 128;
        row.insert(row.end(), {uint8_t(1 - n), 0x80});
    }
    const uint32_t length = uint32_t(row.size()) * side;
    const Bytes setCursor = {0xD1, 0, 0, 0, 0, 0xF8, 0x4C, 0x6B};
    const Bytes beginImage = {0xC0, 0,  0xF8, 0x64, 0xC0, 2,    0xF8, 0x62, 0xC1,
                              lo,   hi, 0xF8, 0x6C, 0xC1, lo,   hi,   0xF8, 0x6B,
                              0xD1, 10, 0,    10,   0,    0xF8, 0x67, 0xB0};
    const Bytes readImage = {0xC1, 0,    0,    0xF8, 0x6D, 0xC1, lo,   hi,
                             0xF8, 0x63, 0xC0, 1,    0xF8, 0x65, 0xB1, 0xFA};
    Bytes b = setCursor;
    b.insert(b.end(), beginImage.begin(), beginImage.end());
    b.insert(b.end(), readImage.begin(), readImage.end());
    for (int shift = 0; shift < 32; shift += 8) b.push_back(uint8_t(length >> shift));
    for (uint16_t y = 0; y < side; ++y) b.insert(b.end(), row.begin(), row.end());
    b.push_back(0xB2);  // EndImage
    return b;
}
const Bytes kUnmodelledPage = {0xC0, 0, 0xF8, 0x28, 0xC0, 99, 0xF8, 0x25, 0x43, 0x44};
const Bytes kPageWithoutEnd = {0xC0, 0, 0xF8, 0x28, 0xC0, 0, 0xF8, 0x25, 0x43};
Bytes SessionOf(const std::vector<Bytes>& pages, bool ends = true) {
    const std::string head = ") HP-PCL XL;2;1\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), {0xD1, 0x2C, 0x01, 0x2C, 0x01, 0xF8, 0x89, 0xC0, 0,    0xF8, 0x86,
                       0x41, 0xC0, 0,    0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48});
    for (const Bytes& p : pages) b.insert(b.end(), p.begin(), p.end());
    if (ends) b.push_back(0x42);
    return b;
}

// Each page is written when it is rendered: a failure later in the job
// keeps the pages before it, and the message says where it stopped.
TEST(PxlRenderCli, PagesBeforeAFailureAreWritten) {
    const Bytes page = SquarePage(1);
    struct Case {
        const char* label;
        Bytes session;
        const char* blocked;  // a folder in the way of this page file, or null
        size_t written;
        const char* err;
    } cases[] = {
        {"a page the interpreter refuses", SessionOf({page, page, kUnmodelledPage}), nullptr, 2,
         "MediaSize 99 at offset 87, in page 3; pages 1 to 2 are written"},
        {"the first page refused", SessionOf({kUnmodelledPage, page}), nullptr, 0,
         "MediaSize 99 at offset 45, in page 1; no page is written"},
        {"a session that stops inside a page", SessionOf({page, kPageWithoutEnd}, false), nullptr,
         1, "the session does not end, in page 2; page 1 is written"},
        {"a page file that cannot be written", SessionOf({page, page, page}), "page-002.png", 1,
         "page-002.png; page 1 is written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch s;
        Write(s.dir / "session.pxl", c.session);
        const fs::path out = s.dir / "out";
        if (c.blocked) fs::create_directories(out / c.blocked);
        const auto r =
            RunTool(PXLRENDER_EXE, {"--session", (s.dir / "session.pxl").string(), out.string()});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        for (size_t i = 1; i <= c.written; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03zu.png", i);
            EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
            EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
        }
        char next[32];
        std::snprintf(next, sizeof next, "page-%03zu.png", c.written + 1);
        EXPECT_FALSE(fs::is_regular_file(out / next)) << next;
    }
}

// Peak resident memory (bytes) of pxlrender rendering a session; -1 when it
// fails. The address sanitizer, when present, is told to hand freed memory
// back at once, as the program itself does without it.
long PeakMemoryOfRendering(const fs::path& session, const fs::path& out) {
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += (asan.empty() ? "" : ":") + std::string("quarantine_size_mb=1");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::execl(PXLRENDER_EXE, PXLRENDER_EXE, "--session", session.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage use {};
    if (pid < 0 || ::wait4(pid, &status, 0, &use) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return use.ru_maxrss * 1024L;
}

// A long job takes the memory of one page, not of all of them: neither the
// rendered pages nor the decoded rows of their images stay.
TEST(PxlRenderCli, LongJobHoldsOnePageAtATime) {
    const long pageBytes = 3000L * 3000L * 3;  // a 10-inch page at 300 dpi, RGB
    struct Case {
        const char* label;
        Bytes page;
    } cases[] = {
        {"blank pages", SquarePage(10)},
        // 9 MB of pixels a page, a third of the rendered page.
        {"pages of an image", SquarePage(10, GrayImage(3000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch s;
        Write(s.dir / "one.pxl", SessionOf({c.page}));
        Write(s.dir / "eight.pxl", SessionOf(std::vector<Bytes>(8, c.page)));
        const long one = PeakMemoryOfRendering(s.dir / "one.pxl", s.dir / "one");
        const long eight = PeakMemoryOfRendering(s.dir / "eight.pxl", s.dir / "eight");
        ASSERT_GT(one, 0);
        ASSERT_GT(eight, 0);
        EXPECT_TRUE(fs::exists(s.dir / "eight" / "page-008.png"));
        EXPECT_LT(eight, one + pageBytes / 2) << "one page: " << one << " bytes, eight: " << eight;
    }
}

// A second run into the same OUTDIR leaves its own pages there and no page
// of the first: 7 pages, then 1. What is not a page of pxlrender's naming
// stays, and a link of such a name goes without what it names.
TEST(PxlRenderCli, ASecondRunLeavesOnlyItsOwnPages) {
    Scratch s;
    const fs::path out = s.dir / "out";
    Write(s.dir / "seven.pxl", SessionOf(std::vector<Bytes>(7, SquarePage(1))));
    Write(s.dir / "one.pxl", SessionOf({SquarePage(1)}));
    auto r = RunTool(PXLRENDER_EXE, {"--session", (s.dir / "seven.pxl").string(), out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(out / "page-007.png"));
    // Names of others' (another tool's page-N.png among them), a folder, and
    // a link to a file outside.
    const std::vector<std::string> foreign = {"notes.txt", "page-1.png", "page-0002.png",
                                              "page-003.png.txt", "Page-004.png"};
    for (const std::string& name : foreign) std::ofstream(out / name) << "keep";
    fs::create_directory(out / "page-010.png");
    std::ofstream(s.dir / "outside.png") << "keep";
    fs::create_symlink(s.dir / "outside.png", out / "page-009.png");
    r = RunTool(PXLRENDER_EXE, {"--session", (s.dir / "one.pxl").string(), out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 page(s)"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(out / "page-001.png"));
    for (const char* gone : {"page-002.png", "page-007.png", "page-009.png"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / gone))) << gone;
    for (const std::string& name : foreign) EXPECT_EQ(ReadText(out / name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(out / "page-010.png"));
    EXPECT_EQ(ReadText(s.dir / "outside.png"), "keep");
}

TEST(PxlRenderCli, HelpTellsTheOptions) {
    const auto r = RunTool(PXLRENDER_EXE, {"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* part :
         {"usage: pxlrender [--dump] [--page WxH] JOB OUTDIR", "--session", "--dump", "Exit status",
          "files an earlier run left", "--page with the printable area's size"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

}  // namespace
