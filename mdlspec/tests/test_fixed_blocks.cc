// The fixed model information blocks: for every id and selector the byte map
// of the returned record, and the first format of each selector.
#include <gtest/gtest.h>

#include <sstream>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Stored value at section offset o: distinct high and low halves, no zero byte.
uint32_t Stored(uint32_t o) { return (0xAB00u + o) << 16 | (0x1000u + o); }

Bytes PatternSection() {
  Bytes b;
  for (uint32_t o = 0; o < 128; o += 4) b.u32(Stored(o));
  return b;
}

struct Expect {
  WORD id;
  DWORD selector;
  uint16_t format;  // format the image is made with
  DWORD size;
  // "dst=src" a 16-bit field from the low half of S+src; "dst=src:4" the whole
  // u32; "dst=src:t" a char[32] text.
  const char* map;
};

// Transcribed from the block table, one row per selector (and per layout).
const Expect kBlocks[] = {
    {12, 1, 257, 4, "0=0:4"},
    {13, 1, 257, 4, "0=0:4"},
    {19, 1, 294, 4, "0=0:4"},
    {19, 2, 296, 8, "0=0:4 4=4:4"},
    {19, 3, 300, 12, "0=0:4 4=4:4 8=8:4"},
    {23, 1, 257, 4, "0=0:4"},
    {23, 2, 299, 8, "0=0:4 4=4:4"},
    {28, 1, 257, 4, "0=0:4"},
    {28, 2, 268, 8, "0=0:4 4=4 6=8"},
    {28, 3, 282, 32, "0=0:4 4=4 6=8 8=12:4 12=16:4 16=20:4 20=24:4 24=28:4 28=32:4"},
    {29, 1, 282, 16, "0=0:4 4=4:4 8=8:4 12=12:4"},
    {29, 1, 283, 16, "0=0:4 4=4:4 8=20:4 12=24:4"},
    {29, 2, 268, 8, "0=0:4 4=16"},
    {29, 2, 283, 8, "0=0:4 4=28"},
    {29, 3, 282, 32, "0=0:4 8=16 10=20 12=24 14=28 16=32:4 20=36:4 24=40:4 28=44:4"},
    {29, 3, 283, 32, "0=0:4 8=28 10=32 12=36 14=40 16=44:4 20=48:4 24=52:4 28=56:4"},
    {29, 4, 283, 28, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:4 20=20:4 24=24:4"},
    {30, 1, 257, 4, "0=0:4"},
    {31, 1, 257, 8, "0=0:4 4=4 6=8"},
    {31, 2, 268, 8, "0=0:4 4=12"},
    {38, 1, 257, 8, "0=0:4 4=4:4"},
    {40, 1, 257, 4, "0=0:4"},
    {40, 2, 282, 12, "0=0:4 4=4:4 8=8:4"},
    {44, 1, 257, 8, "0=0 2=4 4=8"},
    {45, 1, 257, 4, "0=0:4"},
    {45, 2, 257, 8, "0=4 2=8 4=12 6=16"},
    {48, 1, 257, 8, "0=0:4 4=4"},
    {49, 1, 257, 8, "0=0:4 4=4:4"},
    {50, 1, 257, 4, "0=0:4"},
    {50, 2, 296, 8, "0=0:4 4=4:4"},
    {52, 1, 257, 16, "0=0:4 4=4:4 8=8:4 12=12:4"},
    {54, 1, 257, 8, "0=0:4 4=4"},
    {55, 1, 257, 80,
     "0=0:4 4=4 8=8:4 12=12 16=16:4 20=20 22=24 24=28 26=32 28=36 30=40 32=44 34=48 36=52 38=56 "
     "40=60:4 44=64 46=68 48=72 50=76 52=80 54=84 56=88 58=92 60=96 62=100 64=104:4 68=108 "
     "72=112:4 76=116 78=120"},
    {56, 1, 257, 8, "0=0:4 4=4"},
    {57, 1, 257, 4, "0=0:4"},
    {57, 2, 282, 20, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:4"},
    {58, 1, 257, 4, "0=0:4"},
    {59, 1, 257, 4, "0=0:4"},
    {60, 1, 257, 8, "0=0:4 4=4:4"},
    {60, 2, 301, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:4 20=20:4"},
    {60, 2, 302, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=48:4 20=52:4"},
    {60, 3, 302, 88, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t 48=48:4 52=52:4 56=56:t"},
    {61, 1, 257, 8, "0=0:4 4=4:4"},
    {61, 2, 282, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:4 20=20:4"},
    {61, 3, 303, 88, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t 48=48:4 52=52:4 56=56:t"},
    {62, 1, 257, 8, "0=0:4 4=4:4"},
    {62, 2, 303, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=48:4 20=52:4"},
    {62, 3, 302, 88, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t 48=48:4 52=52:4 56=56:t"},
    {63, 1, 257, 8, "0=0:4 4=4:4"},
    {63, 2, 299, 48, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t"},
    {64, 1, 257, 4, "0=0:4"},
    {64, 2, 257, 8, "0=0:4 4=4:4"},
    {66, 1, 257, 4, "0=0:4"},
    {67, 1, 257, 4, "0=0:4"},
    {67, 2, 268, 8, "0=0:4 4=4"},
    {67, 3, 282, 12, "0=0:4 4=4 6=8 8=12 10=16"},
    {68, 1, 257, 4, "0=0:4"},
    {72, 1, 282, 4, "0=0:4"},
    {73, 1, 282, 8, "0=0:4 4=4:4"},
    {73, 2, 290, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:4 20=20:4"},
    {73, 3, 302, 88, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t 48=48:4 52=52:4 56=56:t"},
    {74, 1, 282, 8, "0=0:4 4=4:4"},
    {74, 2, 302, 24, "0=0:4 4=4:4 8=8:4 12=12:4 16=48:4 20=52:4"},
    {74, 3, 302, 88, "0=0:4 4=4:4 8=8:4 12=12:4 16=16:t 48=48:4 52=52:4 56=56:t"},
    {77, 1, 294, 12, "0=0:4 4=4:4 8=8:4"},
    {77, 2, 295, 16, "0=0:4 4=4:4 8=8:4 12=12:4"},
    {78, 1, 300, 16, "0=0:4 4=4 6=8 8=12 10=16 12=20"},
    {79, 1, 299, 16, "0=0:4 4=4:4 8=8:4 12=12:4"},
    {96, 1, 303, 8, "0=0:4 4=4:4"},
};

// Fixed blocks that reach the query only through their own readers (ids 51,
// 53 and 65 in the formats before their lists).
const Expect kReaderBlocks[] = {
    {51, 1, 280, 4, "0=0:4"},
    {51, 2, 280, 8, "0=0:4 4=4:4"},
    {53, 1, 274, 8, "0=0:4 4=4"},
    {65, 1, 300, 4, "0=0:4"},
    {65, 2, 286, 8, "0=0:4 4=4:4"},
};

std::vector<uint8_t> ExpectedRecord(const Expect& e) {
  std::vector<uint8_t> rec(e.size + 16, 0xEE);
  std::istringstream in(e.map);
  std::string item;
  while (in >> item) {
    uint32_t dst = std::stoul(item.substr(0, item.find('=')));
    std::string rest = item.substr(item.find('=') + 1);
    uint32_t src = std::stoul(rest.substr(0, rest.find(':')));
    std::string kind = rest.find(':') == std::string::npos ? "" : rest.substr(rest.find(':') + 1);
    uint32_t v = Stored(src);
    if (kind == "t") {
      // The stored bytes hold no NUL: the text is cut to 31 characters.
      for (uint32_t i = 0; i < 31; ++i) {
        uint32_t o = src + i;
        rec[dst + i] = static_cast<uint8_t>(Stored(o & ~3u) >> (8 * (o & 3)));
      }
      rec[dst + 31] = 0;
    } else {
      int width = kind == "4" ? 4 : 2;
      for (int i = 0; i < width; ++i) rec[dst + i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  return rec;
}

void CheckBlock(const Expect& e, bool throughExport) {
  SCOPED_TRACE(testing::Message() << "id " << e.id << " selector " << e.selector << " format "
                                  << e.format);
  ImageBuilder b(e.format);
  b.Section(e.id, PatternSection());
  const std::vector<uint8_t> img = b.Build();
  auto query = [&](void* buf, DWORD* size, DWORD* count) {
    if (throughExport) return Query(img, e.id, 3, e.selector, buf, size, count);
    return ReadFixedInfoBlock(AsImage(img), e.id, e.selector, buf, size, count);
  };

  DWORD size = 0, count = 99;
  ASSERT_EQ(0u, query(nullptr, &size, &count));
  EXPECT_EQ(e.size, size);
  EXPECT_EQ(0u, count);

  std::vector<uint8_t> buf(e.size + 16, 0xEE);
  size = e.size - 1;
  count = 99;
  EXPECT_EQ(122u, query(buf.data(), &size, &count));
  EXPECT_EQ(e.size, size);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(std::vector<uint8_t>(e.size + 16, 0xEE), buf);

  // Only the record's own fields are written; the rest of the buffer keeps
  // what the caller had there.
  size = e.size + 16;
  EXPECT_EQ(0u, query(buf.data(), &size, &count));
  EXPECT_EQ(e.size + 16, size);
  EXPECT_EQ(1u, count);
  const std::vector<uint8_t> expected = ExpectedRecord(e);
  for (size_t i = 0; i < buf.size(); ++i) {
    EXPECT_EQ(expected[i], buf[i]) << "byte " << i;
  }
}

TEST(FixedBlocks, ByteMaps) {
  for (const Expect& e : kBlocks) CheckBlock(e, true);
}

TEST(FixedBlocks, ByteMapsOfReaderBlocks) {
  for (const Expect& e : kReaderBlocks) CheckBlock(e, false);
}

TEST(FixedBlocks, FirstFormatOfEachSelector) {
  struct Threshold {
    WORD id;
    DWORD selector;
    uint16_t first;
  };
  const Threshold cases[] = {
      {72, 1, 282}, {19, 1, 294}, {19, 2, 296}, {19, 3, 300}, {23, 2, 299}, {28, 2, 268},
      {28, 3, 282}, {29, 2, 268}, {29, 3, 282}, {29, 4, 283}, {31, 2, 268}, {40, 2, 282},
      {50, 2, 296}, {57, 2, 282}, {60, 2, 282}, {60, 3, 302}, {61, 2, 282}, {61, 3, 302},
      {62, 2, 282}, {62, 3, 302}, {63, 2, 299}, {67, 2, 268}, {67, 3, 282}, {73, 1, 282},
      {73, 2, 282}, {73, 3, 302}, {74, 1, 282}, {74, 2, 282}, {74, 3, 302}, {77, 1, 294},
      {77, 2, 295}, {78, 1, 300}, {79, 1, 299}, {96, 1, 303}, {65, 2, 286},
  };
  for (const Threshold& t : cases) {
    for (uint16_t f : {static_cast<uint16_t>(t.first - 1), t.first}) {
      SCOPED_TRACE(testing::Message() << "id " << t.id << " selector " << t.selector << " format " << f);
      ImageBuilder b(f);
      b.Section(t.id, PatternSection());
      const std::vector<uint8_t> img = b.Build();
      DWORD size = 0, count = 99;
      DWORD r = t.id == 65 ? ReadFixedInfoBlock(AsImage(img), t.id, t.selector, nullptr, &size, &count)
                           : Query(img, t.id, 0, t.selector, nullptr, &size, &count);
      if (f < t.first) {
        EXPECT_EQ(50u, r);
        EXPECT_EQ(0u, size);
        EXPECT_EQ(0u, count);
      } else {
        EXPECT_EQ(0u, r);
        EXPECT_NE(0u, size);
      }
    }
  }
}

TEST(FixedBlocks, SelectorsNotOffered) {
  ImageBuilder b(303);
  for (WORD id : {12, 13, 28, 44, 55, 96}) b.Section(id, PatternSection());
  const std::vector<uint8_t> img = b.Build();
  struct Case {
    WORD id;
    DWORD selector;
  };
  for (const Case& c : {Case{12, 0}, Case{12, 2}, Case{13, 0x10001}, Case{28, 4}, Case{44, 2},
                        Case{55, 2}, Case{96, 2}, Case{96, 0}}) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
    DWORD size = 9, count = 99;
    EXPECT_EQ(50u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
    EXPECT_EQ(9u, size);
    EXPECT_EQ(0u, count);
  }
}

TEST(FixedBlocks, StoredTextWithItsNulIsCopiedAsStored) {
  Bytes s;
  s.u32s({1, 2, 3, 4}).field("user", 32).u32s({5, 6}).field("pin", 32);
  s.v[16 + 10] = 'Z';  // a byte after the NUL is part of the stored field
  ImageBuilder b(303);
  b.Section(60, s);
  Fetched f = Fetch(b.Build(), 60, 0, 3);
  ASSERT_EQ(0u, f.result);
  EXPECT_EQ("user", GetText(f.data, 16, 32));
  EXPECT_EQ('Z', f.data[26]);
  EXPECT_EQ(5u, Get32(f.data, 48));
  EXPECT_EQ("pin", GetText(f.data, 56, 32));
}

TEST(FixedBlocks, SectionShorterThanTheRecord) {
  struct Case {
    WORD id;
    DWORD selector;
    uint32_t storedBytes;  // the section at the end of the image
  };
  for (const Case& c : {Case{13, 1, 3}, Case{28, 3, 32}, Case{55, 1, 120}, Case{60, 3, 87},
                        Case{63, 2, 47}, Case{29, 3, 59}}) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
    Bytes s = PatternSection();
    s.v.resize(c.storedBytes);
    ImageBuilder b(303);
    b.Section(c.id, s);
    const std::vector<uint8_t> img = b.Build();
    DWORD size = 5, count = 99;
    std::vector<uint8_t> buf(100, 0xEE);
    EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
    size = 100;
    EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, buf.data(), &size, &count));
    EXPECT_EQ(std::vector<uint8_t>(100, 0xEE), buf);
  }
}

}  // namespace
}  // namespace mdlspec::test
