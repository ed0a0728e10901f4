// The deliverable exports mdGetMyPrinterInfo by name and answers through it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

TEST(Export, BoundByName) {
  void* lib = dlopen(DRV_DRIVER_DIR "/R4KTSPA6.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto fn = reinterpret_cast<PFN_mdGetMyPrinterInfo>(dlsym(lib, kMdGetMyPrinterInfoName));
  ASSERT_NE(nullptr, fn);

  ImageBuilder b(303);
  b.Section(13, Bytes().u32(42));
  b.Section(15, Bytes().counted("Quill"));
  const std::vector<uint8_t> img = b.Build();
  DWORD value = 0, size = 4, count = 0;
  EXPECT_EQ(0u, fn(AsImage(img), 13, 0, 1, &value, &size, &count));
  EXPECT_EQ(42u, value);
  EXPECT_EQ(1u, count);
  char text[8] = {};
  size = sizeof text;
  EXPECT_EQ(0u, fn(AsImage(img), 15, 0, 0, text, &size, &count));
  EXPECT_STREQ("Quill", text);
  EXPECT_EQ(87u, fn(AsImage(img), 13, 0, 1, &value, nullptr, &count));
  // Nothing but the query is exported.
  EXPECT_EQ(nullptr, dlsym(lib, "_ZN7mdlspec17GetMyPrinterInfoERKNS_9QueryArgsE"));
  dlclose(lib);
}

}  // namespace
}  // namespace mdlspec::test
