// pxlrender as a user runs it: usage errors, inputs it cannot read or render,
// and a session rendered to its page files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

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
        {"a job without --page", {(s.dir / "job.prn").string(), s.dir.string()}, 2, "--page"},
        {"bad --page", {"--page", "0x10", "a", "b"}, 2, "--page"},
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
    }
    EXPECT_TRUE(fs::exists(s.dir / "page-001.png"));
    EXPECT_FALSE(fs::exists(s.dir / "page-002.png"));
}

}  // namespace
