// GetPrivateProfileSectionA hands out the file's bytes unconverted, so a
// text in another code page than the system's can be converted by the caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

std::string List(const char* buf, DWORD n) {
    return std::string(buf, n);
}

TEST(ProfileSectionA, BytesAsTheFileHoldsThem) {
    ScopedSandbox sandbox;
    std::filesystem::path file = std::filesystem::path(sandbox.root()) / "c" / "t.ini";
    std::filesystem::create_directories(file.parent_path());
    // Code page 932 text whose trail bytes are 0x5C and 0x7C, under system code page 1252.
    std::ofstream(file, std::ios::binary)
        << "[Main]\r\nVersion=3\r\n[String]\r\n  100 = \x95\x5C\x8E\xA6 \r\n; note\r\n"
           "200=a\x83\x7C"
           "b\r\n\r\n[Other]\r\nx=1\r\n";
    struct Case {
        const char* label;
        const char* section;
        DWORD size;
        std::string want;
        DWORD result;
    } cases[] = {
        {"whole section", "String", 64,
         std::string("100 = \x95\x5C\x8E\xA6\0"
                     "200=a\x83\x7C"
                     "b\0\0",
                     21),
         20},
        {"any case", "string", 64,
         std::string("100 = \x95\x5C\x8E\xA6\0"
                     "200=a\x83\x7C"
                     "b\0\0",
                     21),
         20},
        {"cut", "String", 8, std::string("100 = \0\0", 8), 6},
        {"missing section", "None", 8, std::string("\0\0", 2), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buf[64];
        memset(buf, '#', sizeof buf);
        DWORD n = GetPrivateProfileSectionA(c.section, buf, c.size, "C:\\t.ini");
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(List(buf, static_cast<DWORD>(c.want.size())), c.want);
    }
}

}  // namespace
