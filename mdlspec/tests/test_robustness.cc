// Truncated and garbled images: every answer is one of the query's results,
// data past the image gives 13, and nothing is read outside the image (the
// images live in heap blocks of exactly their size, so the sanitizers see any
// overread).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Puts damaged images through the query and checks that it answers with an accepted code.
// FullModel supplies the starting image; the tests cut it at each length from 24 bytes up,
// overwrite random bytes, or build single sections with huge counts. ExactImage copies the bytes
// to a block without slack behind them, and AskEverything runs a probe and a fetch on it over many
// ids, selectors and indexes. Cuts inside chosen sections are also held to the exact answer 13.
ImageBuilder FullModel() {
    ImageBuilder b(303);
    b.Section(1, Bytes().raw("one").zeros(1));
    b.Section(5, Bytes().raw("MODEL.DAT").zeros(1));
    b.Section(7, Bytes()
                     .u32(3)
                     .u32(20)
                     .u32(6)
                     .field("R4KTSP%s", 16)
                     .u32(22)
                     .u32(7)
                     .field("R4KTUI%s", 16)
                     .u32(9)
                     .u32(0)
                     .field("FONTMAP.DAT", 16));
    b.Section(11, Bytes().counted("LaserLine"));
    b.Section(13, Bytes().u32(40));
    b.Section(14, Bytes().counted("LL 7100").counted("LL7100"));
    b.Section(18, Bytes()
                      .u32(2)
                      .u32(1)
                      .u32(9)
                      .raw("http://s")
                      .zeros(1)
                      .u32(2)
                      .u32(9)
                      .raw("http://d")
                      .zeros(1));
    Bytes block;
    for (uint32_t i = 0; i < 32; ++i) block.u32(i * 0x01010101u);
    for (WORD id : {19, 28, 29, 55, 60, 63, 78, 96}) b.Section(id, block);
    return b;
}

// An image in a heap block of exactly its own size.
struct ExactImage {
    explicit ExactImage(const std::vector<uint8_t>& bytes)
        : size(bytes.size()), data(std::make_unique<uint8_t[]>(bytes.size())) {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    // The pointer is borrowed from data and valid while this object lives. The query gets no
    // length beside it.
    const ModelSpecFile* image() const {
        return reinterpret_cast<const ModelSpecFile*>(data.get());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

bool IsResult(DWORD r) {
    // In Win32 terms: success, invalid data, not supported, insufficient buffer and element not
    // found.
    return r == 0 || r == 13 || r == 50 || r == 122 || r == 1168;
}

// Asks every id with several indexes and selectors, probing first and then
// fetching into a block of the announced size.
void AskEverything(const ModelSpecFile* image) {
    std::vector<uint8_t> buf;
    for (WORD id = 0; id <= 100; ++id) {
        for (DWORD sel : {0u, 1u, 2u, 3u, 4u}) {
            // 9 and 22 match entries of section 7 in the full image.
            for (WORD index : {0, 1, 2, 9, 22}) {
                DWORD size = 0, count = 0;
                DWORD r = GetMyPrinterInfo({image, id, index, sel, nullptr, &size, &count});
                ASSERT_TRUE(IsResult(r)) << r;
                if (r != 0) continue;
                // Keeps a garbled count from making the test allocate 16 MiB or more. A failed
                // ASSERT leaves just this function, so the calling test goes on with its next
                // image.
                ASSERT_LT(size, 1u << 24);
                // The extra byte keeps data() non-null when the announced size is 0; a null buffer
                // would make the fetch another probe.
                buf.assign(size + 1, 0);
                DWORD fetchSize = size;
                r = GetMyPrinterInfo({image, id, index, sel, buf.data(), &fetchSize, &count});
                // An index without an entry may pass the probe, so 1168 can first appear here.
                // Another code would mean that probe and fetch disagree about the same image.
                ASSERT_TRUE(r == 0 || r == 1168)
                    << "id " << id << " sel " << sel << " result " << r;
                ASSERT_LE(fetchSize, size + 0u);
            }
        }
    }
}

TEST(Robustness, EveryTruncation) {
    const ImageBuilder b = FullModel();
    const std::vector<uint8_t> full = b.Build();
    for (size_t len = 24; len < full.size(); ++len) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> cut(full.begin(), full.begin() + len);
        ImageBuilder::SetTotalSize(cut);
        ExactImage img(cut);
        AskEverything(img.image());
        // Any id whose section is cut answers 13.
        DWORD size = 0;
        // The bounds are strict because at OffsetOf(11) section 7 is complete. Index 22 names the
        // second of three entries and must fail even when the cut is in the third.
        if (len > b.OffsetOf(7) && len < b.OffsetOf(11)) {
            EXPECT_EQ(13u, GetMyPrinterInfo({img.image(), 7, 0, 1, nullptr, &size, nullptr}));
            EXPECT_EQ(13u, GetMyPrinterInfo({img.image(), 7, 22, 1, nullptr, &size, nullptr}));
        }
        if (len > b.OffsetOf(18) && len < b.OffsetOf(19)) {
            EXPECT_EQ(13u, GetMyPrinterInfo({img.image(), 18, 2, 1, nullptr, &size, nullptr}));
        }
        if (len > b.OffsetOf(14) && len < b.OffsetOf(18)) {
            DWORD r = GetMyPrinterInfo({img.image(), 14, 0, 2, nullptr, &size, nullptr});
            EXPECT_EQ(13u, r);
        }
        if (len > b.OffsetOf(55) && len < b.OffsetOf(55) + 124) {
            EXPECT_EQ(13u, GetMyPrinterInfo({img.image(), 55, 0, 1, nullptr, &size, nullptr}));
        }
    }
}

TEST(Robustness, GarbledImages) {
    const std::vector<uint8_t> full = FullModel().Build();
    // The fixed seed makes a failing round produce the same bytes on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> g = full;
        int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i) {
            // The first 24 bytes stay intact. A position can come up twice, so flips is an upper
            // limit.
            size_t at = 24 + rng() % (g.size() - 24);
            // Mostly large values, which make counts and offsets point far away.
            g[at] = (rng() & 1) ? 0xFF : static_cast<uint8_t>(rng());
        }
        ExactImage img(g);
        SCOPED_TRACE(round);
        AskEverything(img.image());
    }
}

TEST(Robustness, LargeCountsAndLengths) {
    struct Case {
        const char* label;
        WORD id;
        Bytes section;
    };
    // 0xFFFFFFF8 plus the 8 bytes of id and length in front is 0 in 32 bits, which would make the
    // entry look empty.
    const Case cases[] = {
        {"module count 0x7FFFFFFF", 7, Bytes().u32(0x7FFFFFFF).zeros(24)},
        {"web length 0xFFFFFFFF", 18, Bytes().u32(1).u32(1).u32(0xFFFFFFFF).raw("x")},
        {"web length 0xFFFFFFF8", 18, Bytes().u32(1).u32(1).u32(0xFFFFFFF8).raw("x")},
        {"second web length wraps", 18,
         Bytes().u32(2).u32(1).u32(1).zeros(1).zeros(3).u32(1).u32(0xFFFFFFFC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ImageBuilder b(303);
        b.Section(c.id, c.section);
        ExactImage img(b.Build());
        // Indexes that match no entry must give 13 too, not 1168. So must index 1 in the last
        // case, although its first entry is complete: the list is checked as a whole.
        for (WORD index : {0, 1, 2, 3}) {
            DWORD size = 0, count = 0;
            EXPECT_EQ(13u, GetMyPrinterInfo({img.image(), c.id, index, 1, nullptr, &size, &count}));
        }
    }
}

}  // namespace
}  // namespace mdlspec::test
