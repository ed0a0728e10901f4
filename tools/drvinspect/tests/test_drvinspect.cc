// The drvinspect program as scripts run it: exit codes, the listing, and the
// page images it writes, which must be the very bitmaps given to the encoder.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../../testing/run_tool.h"
#include "stream_builder.h"
#include "stream_parser.h"

namespace {

namespace fs = std::filesystem;
using inspecttest::Bitmap;
using inspecttest::StreamBuilder;

class Drvinspect : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("drvinspect-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const inspecttest::Bytes& b) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p.string();
    }
    static tooltest::Run Run(const std::vector<std::string>& args) {
        return tooltest::RunTool(DRVINSPECT, args);
    }

    fs::path dir_;
};

// A 1-bit PNG read back as a bitmap (black = set).
bool ReadPng(const fs::path& path, Bitmap& out) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> gray(PNG_IMAGE_SIZE(pi));
    const bool ok = png_image_finish_read(&pi, nullptr, gray.data(), 0, nullptr);
    out = Bitmap(pi.width, pi.height);
    for (uint32_t y = 0; ok && y < pi.height; ++y)
        for (uint32_t x = 0; x < pi.width; ++x)
            if (gray[size_t{y} * pi.width + x] < 128) out.Set(x, y);
    png_image_free(&pi);
    return ok;
}

size_t Differences(const Bitmap& a, const Bitmap& b) {
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t n = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) n += a.Get(x, y) != b.Get(x, y);
    return n;
}

TEST_F(Drvinspect, ExitCodes) {
    const std::string valid = Write("valid.prn", StreamBuilder::Simplex(2).bytes);
    StreamBuilder cut = StreamBuilder::Simplex(2);
    const size_t at = cut.At("section end");
    cut.bytes.resize(at);
    const std::string bad = Write("cut.prn", cut.bytes);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        std::string err;  // part of standard error
    };
    for (const Case& c : std::vector<Case>{
             {"valid", {valid}, 0, ""},
             {"valid, listed", {"--list", valid}, 0, ""},
             {"cut short", {bad}, 1, "malformed at byte " + std::to_string(at)},
             {"no stream", {}, 2, "no stream given"},
             {"unknown option", {"--pdf", valid}, 2, "unknown option --pdf"},
             {"two streams", {valid, valid}, 2, "one stream at a time"},
             {"--png without folder", {valid, "--png"}, 2, "--png needs a folder"},
             {"--png of vector pages",
              {"--png", (dir_ / "drawn").string(), valid},
              0,
              "valid.prn: its 2 pages are vector pages (PCL XL drawing), with no page image to "
              "write into " +
                  (dir_ / "drawn").string() + "; pxlrender draws them"},
             {"missing file", {(dir_ / "none.prn").string()}, 2, "cannot read"},
             {"a folder", {dir_.string()}, 2, "cannot read"},
         }) {
        SCOPED_TRACE(c.label);
        const auto r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Not the whole help, which would scroll the error away.
        EXPECT_EQ(r.err.find("Reads a printer stream"), std::string::npos) << r.err;
    }
}

TEST_F(Drvinspect, HelpSaysWhereTheImageCornerLies) {
    const auto r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    std::string text;  // the help with its line breaks and indents as single spaces
    for (char c : r.out)
        if (c != ' ' && c != '\n')
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    EXPECT_NE(text.find("The image's top-left corner is the top-left corner of the printable area "
                        "of the page as it was sent, in portrait"),
              std::string::npos)
        << r.out;
}

TEST_F(Drvinspect, ListsOneLinePerItemByName) {
    const auto r = Run({"--list", Write("s.prn", StreamBuilder::Simplex(1).bytes)});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* want :
         {"00000000  UEL", "PJL  @PJL ENTER LANGUAGE=GDI", "ESC  section start",
          "ESC  'c' job c: value=1", "ESC  'u' duplex: mode=0", "ESC  'a' x resolution: dpi=600",
          "ESC  'C' copy set start", "XL   RectanglePath: BoundingBox=(100,100,300,150)",
          "ESC  'q' page end", "ESC  section end", "PJL  @PJL EOJ NAME=\"Report\"",
          "valid: 1 pages, 0 blank back pages, 1 copy sets, 0 page images"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    // The listing stops at the fault, which goes to standard error.
    StreamBuilder s = StreamBuilder::Simplex(1);
    s.bytes.resize(s.At("q") + 2);
    const auto cut = Run({"--list", Write("cut.prn", s.bytes)});
    EXPECT_EQ(cut.code, 1);
    EXPECT_NE(cut.out.find("RectanglePath"), std::string::npos) << cut.out;
    EXPECT_EQ(cut.out.find("page end"), std::string::npos) << cut.out;
}

// Pages through the encoder and back: a text page large enough for several
// blocks and a page of odd width, one per page, in stream order.
TEST_F(Drvinspect, PngPagesEqualTheEncodedBitmaps) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    const Bitmap text = inspecttest::TextPage(1240, 1754);
    Bitmap odd(333, 101);
    for (uint32_t y = 0; y < odd.height; ++y) {
        odd.Set((y * 3) % odd.width, y);
        odd.Set(odd.width - 1, y);
    }
    StreamBuilder s;
    s.Header().JobStart().PageStart().Image(text, enc).PageEnd();
    inspecttest::PageOptions later;
    later.copySet = false;
    later.dpi = 300;
    s.PageStart(later).Raw(inspecttest::RectangleBody()).Image(odd, enc).PageEnd();
    s.CopySetEnd().JobEnd();
    const auto parsed = drvinspect::ParseStream(s.bytes);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.images.size(), 2u);
    EXPECT_GT(parsed.images[0].blocks, 1u);

    const fs::path out = dir_ / "pages";
    const auto r = Run({"--png", out.string(), Write("s.prn", s.bytes)});
    ASSERT_EQ(r.code, 0) << r.err;
    Bitmap got;
    ASSERT_TRUE(ReadPng(out / "page-001.png", got));
    EXPECT_EQ(Differences(got, text), 0u);
    ASSERT_TRUE(ReadPng(out / "page-002.png", got));
    EXPECT_EQ(Differences(got, odd), 0u);
    EXPECT_FALSE(fs::exists(out / "page-003.png"));
}

// A second run into the same DIR leaves its own pages there and no page of
// the first: 7 pages, then 1. What is not a page of drvinspect's naming
// stays, and a link of such a name goes without what it names.
TEST_F(Drvinspect, PngOfASecondRunLeavesOnlyItsOwnPages) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    auto stream = [&](int pages) {
        StreamBuilder s;
        s.Header().JobStart();
        inspecttest::PageOptions later;
        later.copySet = false;
        for (int i = 0; i < pages; ++i) {
            if (i == 0)
                s.PageStart();
            else
                s.PageStart(later);
            s.Image(Bitmap(64, 40), enc).PageEnd();
        }
        s.CopySetEnd().JobEnd();
        return s.bytes;
    };
    const fs::path out = dir_ / "pages";
    auto r = Run({"--png", out.string(), Write("seven.prn", stream(7))});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(out / "page-007.png"));
    const std::vector<std::string> foreign = {"notes.txt", "page-1.png", "page-0002.png",
                                              "page-003.png.txt", "Page-004.png"};
    for (const std::string& name : foreign) std::ofstream(out / name) << "keep";
    fs::create_directory(out / "page-010.png");
    std::ofstream(dir_ / "outside.png") << "keep";
    fs::create_symlink(dir_ / "outside.png", out / "page-009.png");
    r = Run({"--png", out.string(), Write("one.prn", stream(1))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(out / "page-001.png"));
    for (const char* gone : {"page-002.png", "page-007.png", "page-009.png"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / gone))) << gone;
    auto text = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const std::string& name : foreign) EXPECT_EQ(text(out / name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(out / "page-010.png"));
    EXPECT_EQ(text(dir_ / "outside.png"), "keep");
}

// A page that cannot be written whole (a full file system; here a file size
// limit, under which a write fails as it does when the disk is full) leaves
// no cut page that would pass for it: the pages before it are whole, and
// the folder holds nothing of it.
TEST_F(Drvinspect, PngThatRunsOutOfRoomLeavesNoCutPage) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    const Bitmap small(64, 40);
    // Noise does not compress: its PNG is far past the limit.
    Bitmap noise(1024, 512);
    std::mt19937 random(12345);
    for (uint32_t y = 0; y < noise.height; ++y)
        for (uint32_t x = 0; x < noise.width; ++x)
            if (random() & 1) noise.Set(x, y);
    StreamBuilder s;
    inspecttest::PageOptions later;
    later.copySet = false;
    s.Header().JobStart().PageStart().Image(small, enc).PageEnd();
    s.PageStart(later).Image(noise, enc).PageEnd().CopySetEnd().JobEnd();
    const std::string stream = Write("s.prn", s.bytes);
    const fs::path out = dir_ / "pages";
    // 32 KB at most for any file drvinspect writes (dash counts 512-byte
    // blocks); the signal such a write raises is ignored, so that the write
    // fails with EFBIG instead.
    const auto r =
        tooltest::RunTool("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64 && exec \"$0\" \"$@\"",
                                      DRVINSPECT, "--png", out.string(), stream});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string page2 = (out / "page-002.png").string();
    EXPECT_NE(r.err.find("cannot write " + page2), std::string::npos) << r.err;
    Bitmap got;
    ASSERT_TRUE(ReadPng(out / "page-001.png", got));
    EXPECT_EQ(Differences(got, small), 0u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"page-001.png"});
}

TEST_F(Drvinspect, PngRefusesAnImageOfAnotherSizeThanItsHeader) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    StreamBuilder s;
    s.Header().JobStart().PageStart().Image(Bitmap(64, 40), enc).PageEnd().CopySetEnd().JobEnd();
    s.bytes[s.At("g") + 6] = 41;  // the header's height
    const auto r = Run({"--png", (dir_ / "pages").string(), Write("s.prn", s.bytes)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("decodes to 64 x 40, ESC 'g' gives 64 x 41"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "pages" / "page-001.png"));
}

// A page --png cannot write, or an earlier run's page it cannot remove, fails
// the run as a tool's failure (exit 1, as pxlrender and sheetshot fail), not
// as a usage error: the command line was right.
TEST_F(Drvinspect, PngThatCannotWriteFailsWithOne) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    StreamBuilder s;
    s.Header().JobStart().PageStart().Image(Bitmap(64, 40), enc).PageEnd().CopySetEnd().JobEnd();
    const std::string stream = Write("s.prn", s.bytes);
    std::ofstream(dir_ / "a-file") << "not a folder";
    // A folder where the first page would go.
    fs::create_directories(dir_ / "taken" / "page-001.png");
    // A folder that keeps an earlier page its user may not remove (the
    // superuser may, so that case is for other users alone).
    fs::create_directories(dir_ / "kept");
    std::ofstream(dir_ / "kept" / "page-001.png") << "earlier";
    fs::permissions(dir_ / "kept", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* label;
        fs::path dir;
        std::string err;
        bool asRoot;
    } cases[] = {
        {"a folder under a file", dir_ / "a-file" / "pages", "cannot make", true},
        {"a page that cannot be written", dir_ / "taken",
         "cannot write " + (dir_ / "taken" / "page-001.png").string(), true},
        {"an earlier page that cannot be removed", dir_ / "kept",
         "cannot remove " + (dir_ / "kept" / "page-001.png").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.asRoot && ::geteuid() == 0) continue;
        const auto r = Run({"--png", c.dir.string(), stream});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    fs::permissions(dir_ / "kept", fs::perms::owner_all);
    // The help says so.
    EXPECT_NE(Run({"--help"})
                  .out.find("or --png cannot make DIR, remove an earlier page or write a "
                            "page"),
              std::string::npos);
}

}  // namespace
