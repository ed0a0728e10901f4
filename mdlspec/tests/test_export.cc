// The deliverable exports mdGetMyPrinterInfo by name and answers through it.
#include <gtest/gtest.h>

#include "mdlspec/tests/deliverable.h"
#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

TEST(Export, BoundByName) {
    Deliverable lib(kModelLibraryDll);
    // ASSERT rather than EXPECT, because each later step calls through the library or the bound
    // pointer and could not go on with a null one.
    ASSERT_NE(nullptr, lib.module()) << lib.loadError();
    auto fn = lib.Bind<PFN_mdGetMyPrinterInfo>(kMdGetMyPrinterInfoName);
    ASSERT_NE(nullptr, fn);

    ImageBuilder b(303);
    b.Section(13, Bytes().u32(42));
    b.Section(15, Bytes().counted("Quill"));
    const std::vector<uint8_t> img = b.Build();
    DWORD value = 0, size = 4, count = 0;
    EXPECT_EQ(0u, fn(AsImage(img), 13, 0, 1, &value, &size, &count));
    EXPECT_EQ(42u, value);
    EXPECT_EQ(1u, count);
    // Eight bytes hold the five letters of Quill and the NUL. The size still holds the 4 of the
    // previous call, so it is set again before the text is fetched.
    char text[8] = {};
    size = sizeof text;
    EXPECT_EQ(0u, fn(AsImage(img), 15, 0, 0, text, &size, &count));
    EXPECT_STREQ("Quill", text);
    EXPECT_EQ(87u, fn(AsImage(img), 13, 0, 1, &value, nullptr, &count));
    // Nothing but the query is exported.
    EXPECT_EQ(nullptr, lib.Bind<FARPROC>("_ZN7mdlspec17GetMyPrinterInfoERKNS_9QueryArgsE"));
}

}  // namespace
}  // namespace mdlspec::test
