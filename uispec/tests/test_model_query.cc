// The model query object over a sample model, and the ANSI and folder-chain
// helpers beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/drv_target.h"
#include "uispec/src/model_query.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec {
namespace {

TEST(ModelQuery, FetchesOnceAndRemembersTheError) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::BoundPrinter p("LX4535.SPC");
    {
        // The x86 kind 6 is the status monitor; the x64 build asks kind 30.
        ModelSpecQuery q(p.binding(), MI_MODULE_LIST, MODULE_STATUS_MONITOR_LIBRARY, 1);
        EXPECT_EQ(q.index(), drv::kBuildTarget == drv::Target::kX64 ? 30 : 6);
        // The bounds check comes before the read. The first word of the record is the module kind,
        // so it must equal the index that the query settled on.
        drv::LeReader r = q.Reader();
        ASSERT_TRUE(r.Has(0, sizeof(ModuleListRecord)));
        EXPECT_EQ(r.U16(0), q.index());
        void* data = nullptr;
        DWORD count = 0;
        EXPECT_EQ(q.GetData(&data, &count), 0u);
        // GetData hands out the query's own buffer, not a copy, so the pointer should not be used
        // beyond the life of q.
        EXPECT_EQ(data, q.GetBuffer());
    }
    {
        test::BoundPrinter without("LX3020.SPC");  // has no model flags (id 79)
        ModelSpecQuery q(without.binding(), MI_MODEL_FLAGS, 0, 1);
        // Non-zero starting values prove that a failed GetData clears both outputs instead of
        // leaving them untouched.
        void* data = reinterpret_cast<void*>(1);
        DWORD count = 7;
        EXPECT_EQ(q.GetData(&data, &count), 50u);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(q.GetBuffer(), nullptr);
        EXPECT_EQ(GetLastError(), 50u);
        EXPECT_EQ(q.GetCount(), 0u);
        EXPECT_EQ(q.Reader().size(), 0u);
    }
    {
        ModelSpecQuery q(p.binding(), MI_MODEL_NAME, 0, 1);
        // With no output pointers the call is refused with 87 before anything is fetched, which is
        // why lastError stays 0.
        EXPECT_EQ(q.GetData(nullptr, nullptr), 87u);
        EXPECT_EQ(q.lastError(), 0u);  // nothing fetched
    }
    // Without a binding the failure shows up as a null buffer and last error 127.
    ModelSpecQuery unbound(nullptr, MI_MODEL_NAME, 0, 1);
    EXPECT_EQ(unbound.GetBuffer(), nullptr);
    EXPECT_EQ(GetLastError(), 127u);
}

TEST(ModelQuery, NarrowTextAndFolderChains) {
    winplat::test::ScopedSandbox sandbox;
    char out[8];
    // The fill makes a missing terminator visible. A size of 1 has room for the terminator alone,
    // hence the empty string.
    std::memset(out, 'x', sizeof out);
    EXPECT_STREQ(ToNarrow(out, u"Letter", 1), "");
    // The size counts the terminator: 8 bytes hold the seven characters up to "lo" plus the zero.
    // The accented letter becomes the single byte E9.
    EXPECT_STREQ(ToNarrow(out, u"Caf\u00E9 long name", 8), "Caf\xE9 lo");
    char fits[32];
    // A size of 0 does not mean an empty result: the text is still written whole, so the caller
    // must provide enough room.
    EXPECT_STREQ(ToNarrow(fits, u"A4", 0), "A4");

    ASSERT_TRUE(CreateDirectoryW(u"C:\\Users", nullptr));
    // Only Users exists beforehand, so two levels are created in one call, and the trailing
    // backslash is accepted.
    EXPECT_TRUE(CreateDirectoryTree(u"C:\\Users\\me\\Data\\"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Users\\me\\Data") & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(CreateDirectoryTree(u"C:\\Users\\me\\Data"));  // already there
    EXPECT_FALSE(CreateDirectoryTree(u"Q:\\Missing\\Drive"));
    // A plain file already occupies this path, so the call below must fail: an existing name
    // counts as success only when it is a folder.
    HANDLE f = CreateFileW(u"C:\\Users\\file", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_FALSE(CreateDirectoryTree(u"C:\\Users\\file"));
    EXPECT_FALSE(CreateDirectoryTree(nullptr));
}

}  // namespace
}  // namespace uispec
