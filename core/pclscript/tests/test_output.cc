// The output channel through the spooler stand-in: buffering, direct pieces,
// the failure latch, the own-spool discard and the rate-limited abort test.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pclscript/job/output.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::BareContext;
using test::PrinterSandbox;

// A context with a printer and a started spool job.
struct Channel {
    Channel() : sandbox("LX4535.SPC"), pdev(sandbox.printer()) {
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
        // The spool job has to exist before anything is written, and its number is what leads to
        // the output file.
        jobId = StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        EXPECT_NE(jobId, 0u);
    }
    // Counts what has reached the spooler. Bytes still waiting in the context's buffer are not
    // included, so tests can tell the two apart.
    size_t Sent() const {
        return test::ReadHostFile(winplat::spooler::JobOutputPath(jobId)).size();
    }
    std::vector<uint8_t> Output() const {
        return test::ReadHostFile(winplat::spooler::JobOutputPath(jobId));
    }
    // The order matters: the context is constructed from this sandbox's printer handle, so the
    // sandbox must come first.
    PrinterSandbox sandbox;
    BareContext pdev;
    DWORD jobId = 0;
};

// A step of 7 passes through all 256 values before it repeats, and a different seed for each write
// tells its bytes from those of the next.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The buffer holds 4,096 bytes and is sent when the next write does not fit: 4,000 + 400 is too
// much, so 4,000 go out and 400 stay. A large write is sent in pieces of 4,096. What remains of it
// is kept when small, as with 904, but goes out directly at 1,025 or 1,808.
TEST(OutputChannel, BufferingAndDirectPieces) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::vector<size_t> writes;
        size_t sent;     // bytes at the spooler afterwards
        DWORD buffered;  // bytes left in the buffer
    } cases[] = {
        {"ten writes of 400 stay buffered",
         {400, 400, 400, 400, 400, 400, 400, 400, 400, 400},
         0,
         4000},
        {"the eleventh flushes 4,000 and buffers itself",
         {400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 400},
         4000,
         400},
        {"10,000 after 100: 100, then 4,096, 4,096 and 1,808 directly", {100, 10000}, 10100, 0},
        {"5,000 into an empty buffer: 4,096 sent, 904 kept", {5000}, 4096, 904},
        {"exactly 4,096 is buffered", {4096}, 0, 4096},
        {"1,025 over a full buffer: buffer sent, 1,025 in one piece", {4096, 1025}, 5121, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Channel ch;
        std::vector<uint8_t> all;
        uint8_t seed = 1;
        for (size_t n : c.writes) {
            auto b = Bytes(n, seed++);
            ASSERT_TRUE(WriteSpoolBytes(ch.pdev.get(), b.data(), static_cast<DWORD>(n)));
            all.insert(all.end(), b.begin(), b.end());
        }
        // Checked before the flush, which would hide how the bytes were divided between spooler
        // and buffer. After the flush only the content and its order are left to compare.
        EXPECT_EQ(ch.Sent(), c.sent);
        EXPECT_EQ(ch.pdev->outputLength, c.buffered);
        ASSERT_TRUE(FlushSpoolBuffer(ch.pdev.get()));
        EXPECT_EQ(ch.Output(), all);
        EXPECT_EQ(ch.pdev->outputLength, 0u);
    }
}

TEST(OutputChannel, FailedWriteLatchesTheAbort) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::function<void()> fault;
    } cases[] = {
        {"failed write", [] { winplat::spooler::FailJobWrites(4096 + 10); }},
        {"short write", [] { winplat::spooler::ShortJobWrites(1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Channel ch;
        c.fault();
        // More than the buffer holds, so the spooler is reached within this call and the failure
        // comes back from it. A small write would only have been buffered.
        auto big = Bytes(10000, 3);
        EXPECT_FALSE(WriteSpoolBytes(ch.pdev.get(), big.data(), 10000));
        EXPECT_NE(ch.pdev->jobFlags & kJobAborted, 0u);
        // With the spooler working again, the refusals below can come only from the abort flag.
        winplat::spooler::ResetJobWriteFaults();
        // Taken after the failure because part of the data may already have gone out. From here on
        // the size must not change.
        const size_t sent = ch.Sent();
        uint8_t end[3] = {27, 'E', 0};
        EXPECT_FALSE(WriteSpoolBytes(ch.pdev.get(), end, 3));
        EXPECT_FALSE(EmitBytes(ch.pdev.get(), 2, 0x1B, 0x45));
        // After an abort a flush reports success although it sends nothing, unlike the two writes
        // before it.
        EXPECT_TRUE(FlushSpoolBuffer(ch.pdev.get()));
        EXPECT_EQ(ch.Sent(), sent);
    }
}

// While output is discarded the calls still return TRUE, so the caller sees no failure. 9,000
// bytes exceed the buffer, which covers direct pieces as well as buffered ones. Once
// documentStarted is set, the same call buffers normally.
TEST(OutputChannel, OwnSpoolDiscardsUntilTheDocumentStarted) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Channel ch;
    ch.pdev->jobModeFlags = kModeOwnEmf;
    auto b = Bytes(9000, 5);
    EXPECT_TRUE(WriteSpoolBytes(ch.pdev.get(), b.data(), 9000));
    EXPECT_TRUE(FlushSpoolBuffer(ch.pdev.get()));
    EXPECT_EQ(ch.Sent(), 0u);
    EXPECT_EQ(ch.pdev->outputLength, 0u);
    ch.pdev->documentStarted = 1;
    EXPECT_TRUE(WriteSpoolBytes(ch.pdev.get(), b.data(), 100));
    EXPECT_EQ(ch.pdev->outputLength, 100u);
}

TEST(OutputChannel, EmitBytesAtMost256) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Channel ch;
    // Arguments arrive as ints and only the low byte is kept: 0x141 becomes 0x41.
    EXPECT_TRUE(EmitBytes(ch.pdev.get(), 3, 0x1B, 0x141, 'c'));
    ASSERT_EQ(ch.pdev->outputLength, 3u);
    EXPECT_EQ(ch.pdev->outputBuffer[1], 0x41);
    // Drops the three bytes without sending them, so that the next call fills the buffer from
    // index 0.
    ch.pdev->outputLength = 0;
    // 300 arguments asked: only 256 bytes are written.
    EXPECT_TRUE(EmitBytes(
        ch.pdev.get(), 300, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
        67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89,
        90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
        110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
        128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
        146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163,
        164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181,
        182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199,
        200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217,
        218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235,
        236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253,
        254, 255, 256));
    // The count says 300 but only 256 values are passed, so the limit also keeps the function from
    // reading arguments that do not exist.
    EXPECT_EQ(ch.pdev->outputLength, 256u);
    EXPECT_EQ(ch.pdev->outputBuffer[255], 0);  // the 256th value, 256, has the low byte 0
}

TEST(OutputChannel, AbortTestAtMostEveryFiveSeconds) {
    // A real device is opened here instead of a Channel, because the abort is requested on the
    // engine's device and noticed through its surface.
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / "LX4535.SPC");
    PrinterSandbox sandbox("", &image);
    auto devmode = test::DefaultDevmode(image, kPrivateDevmodeSize);
    test::PrivOf(devmode).graphicsMode = 0;
    winplat::engine::DeviceOptions options;
    options.printer = sandbox.printer();
    std::string error;
    auto device = winplat::engine::Device::Open(test::GraphicsDriverPath(),
                                                reinterpret_cast<const DEVMODEW*>(devmode.data()),
                                                options, &error);
    ASSERT_TRUE(device) << error;
    auto* pdev = reinterpret_cast<PdevContext*>(device->dhpdev());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    winplat::test::SetTickCount(10000);
    // The abort is pending from the start, so each write that still succeeds below shows that no
    // test was made.
    device->SetAbort(true);
    uint8_t b = 0;
    // Without a drawing call under way there is no test at all.
    EXPECT_TRUE(WriteSpoolBytes(pdev, &b, 1));
    EXPECT_EQ(pdev->abortCheckTick, 0u);
    // A current surface stands for a drawing call under way, and from here on the interval counts.
    pdev->currentSurface = device->surface();
    struct Step {
        DWORD advance;
        bool aborted;
    } steps[] = {{0, false}, {4999, false}, {1, true}};
    // The first write, at tick 10000, only starts the interval. At 14999 it is still one
    // millisecond short, and at 15000 the test runs and finds the abort. The single bytes would
    // fit the buffer, so the test belongs to the write call and not to the sending.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.advance);
        winplat::test::AdvanceClock(s.advance);
        EXPECT_EQ(WriteSpoolBytes(pdev, &b, 1) != FALSE, !s.aborted);
        EXPECT_EQ((pdev->jobFlags & kJobAborted) != 0, s.aborted);
    }
    EXPECT_EQ(pdev->abortCheckTick, 15000u);
    // The surface belongs to the device, so the context lets go of it before the device is closed.
    pdev->currentSurface = nullptr;
}

TEST(OutputChannel, CaptureGrowsAndFallsBackWhenMemoryRunsOut) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Channel ch;
    // While this is set, writes go to the capture buffer and bypass both the output buffer and the
    // spooler.
    ch.pdev->captureActive = 1;
    auto a = Bytes(3000, 1), b = Bytes(6000, 2);
    ASSERT_TRUE(WriteSpoolBytes(ch.pdev.get(), a.data(), 3000));
    ASSERT_TRUE(WriteSpoolBytes(ch.pdev.get(), b.data(), 6000));
    EXPECT_EQ(ch.pdev->captureLength, 9000u);
    EXPECT_EQ(ch.pdev->outputLength, 0u);
    // Denies the memory that the next growth needs.
    winplat::test::FailAllocations(0, 1);
    auto c = Bytes(5000, 3);
    // The write still succeeds: the 9,000 captured bytes move to the normal channel, followed by
    // the new 5,000, and capturing ends. Callers therefore have to look at captureActive and not
    // at the return value to learn whether the capture survived.
    ASSERT_TRUE(WriteSpoolBytes(ch.pdev.get(), c.data(), 5000));
    winplat::test::ResetFaults();
    EXPECT_EQ(ch.pdev->captureActive, 0u);
    EXPECT_EQ(ch.pdev->captureLength, 0u);
    // The end of the 14,000 bytes may still be buffered, so it is flushed before the output is
    // compared.
    ASSERT_TRUE(FlushSpoolBuffer(ch.pdev.get()));
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(ch.Output(), all);
}

// A capture written piece by piece (a clip path row by row, a font's
// glyphs) keeps every byte in order, and its buffer moves a number of times
// that grows with the log of its size: each move copies all it holds.
TEST(OutputChannel, CaptureOfManySmallWritesIsKeptWholeAndMovedRarely) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        size_t piece, total;
        // Growth by a fixed step would exceed these limits: 100,000 bytes in steps of 4,096 would
        // need 25 blocks. Eight blocks, each twice the one before, reach 128 times the first.
        int maxMoves;
    } cases[] = {
        {"one byte at a time", 1, 100000, 6},
        {"rows of 12 bytes", 12, 300000, 8},
        {"pieces larger than the first block", 5000, 600000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Channel ch;
        ch.pdev->captureActive = 1;
        std::vector<uint8_t> all;
        int moves = 0;
        const BYTE* buffer = ch.pdev->captureBuffer;
        uint8_t seed = 0;
        while (all.size() < c.total) {
            auto b = Bytes(c.piece, seed++);
            ASSERT_TRUE(WriteSpoolBytes(ch.pdev.get(), b.data(), static_cast<DWORD>(b.size())));
            all.insert(all.end(), b.begin(), b.end());
            // A move is seen as a change of the pointer, so going from no buffer to the first one
            // counts as well.
            if (ch.pdev->captureBuffer != buffer) {
                ++moves;
                buffer = ch.pdev->captureBuffer;
            }
        }
        EXPECT_LE(moves, c.maxMoves);
        // Must stop the test on a mismatch, because the comparison below reads all.size() bytes
        // from the capture buffer.
        ASSERT_EQ(ch.pdev->captureLength, all.size());
        EXPECT_TRUE(std::equal(all.begin(), all.end(), ch.pdev->captureBuffer));
        // Nothing may leak into the normal channel while the capture is active.
        EXPECT_EQ(ch.pdev->outputLength, 0u);
        EXPECT_EQ(ch.Sent(), 0u);
    }
}

}  // namespace
}  // namespace pclscript
