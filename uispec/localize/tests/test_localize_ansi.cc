// The ANSI build of the localisation engine, as the replay library uses it.
#include <gtest/gtest.h>

#include "localize.h"
#include "sandbox_module.h"

namespace localize::test {
namespace {

using winplat::test::ScopedSandbox;

TEST(LocalizeAnsi, StringsInTheSystemCodePageNeverCutInTwo) {
    ScopedSandbox sandbox;
    winplat::test::SetAnsiCodePage(932);
    // The text file names no language, so its bytes are read in the system code page set just
    // before.
    SandboxModule mod(u"C:\\Drv", u"WPTLOC01");
    ASSERT_NE(mod.module(), nullptr);
    mod.Write("WPTLOC.RCT", "[Main]\r\nVersion=1\r\n[String]\r\n1=a\x95\x5C\x8E\xA6\r\n");
    mod.Write("WPTLOC.RCP", "");
    CLocalize loc(mod.module());
    ASSERT_TRUE(loc.BuildCache());
    std::string text;
    // The length counts bytes, not characters: one for "a" and two for each of the two others.
    EXPECT_EQ(loc.LoadString(1, text), 5);
    EXPECT_EQ(text, "a\x95\x5C\x8E\xA6");
    struct Case {
        int max;
        std::string want;
    } cases[] = {
        {260, "a\x95\x5C\x8E\xA6"}, {5, "a\x95\x5C"}, {4, "a\x95\x5C"}, {3, "a"}, {2, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        char buf[260];
        memset(buf, '#', sizeof buf);
        // The result is 0 even for a string that was found, so the buffer has to tell.
        EXPECT_EQ(loc.LoadStringToBuffer(1, buf, c.max), 0);
        EXPECT_EQ(std::string(buf), c.want);
    }
    char buf[8] = "keep";
    loc.LoadStringToBuffer(999, buf, 8);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(loc.LoadString(2, text), 3);  // from the module
    EXPECT_EQ(text, "Two");
    const void* t = loc.LoadDialogTemplate(102);
    EXPECT_NE(t, nullptr);
}

}  // namespace
}  // namespace localize::test

#include "overlay_file.h"
static_assert(sizeof(OverlayFileHeader) == 288);
