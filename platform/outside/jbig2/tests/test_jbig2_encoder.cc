// The encoder library through its export: its blocks, framed as the driver
// frames them, must decode with a standard decoder to the very page given.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jbig2.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jbig2_protocol.h"

namespace {

struct Page {
    uint16_t width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bits;
    Page(uint16_t w, uint16_t h)
        : width(w), height(h), stride((w + 31u) / 32 * 4), bits(stride * h) {}
    void Set(uint32_t x, uint32_t y) {
        bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    bool Get(uint32_t x, uint32_t y) const {
        return (bits[y * stride + x / 8] >> (7 - (x & 7))) & 1;
    }
};

// What the driver sends: ESC 'h' kind bytes and the concatenated data.
struct Sent {
    std::vector<int> kinds;
    std::vector<size_t> sizes;
    std::vector<uint8_t> stream;
};

void TakeBlock(Jbig2CodecParams* p, bool last) {
    Sent* s = static_cast<Sent*>(p->context);
    const int kind = p->blockSent ? (last ? 1 : 0) : (last ? 3 : 2);
    s->kinds.push_back(kind);
    s->sizes.push_back(p->outputCount);
    s->stream.insert(s->stream.end(), p->sendBuffer, p->sendBuffer + (p->outputCount & 0xFFFF));
}

void OnBlock(Jbig2CodecParams* p) {
    TakeBlock(p, false);
    p->blockSent = 1;
}

class Jbig2Encoder : public ::testing::Test {
  protected:
    static void* Open(const char* name) {
        return dlopen((std::string(DRV_DRIVER_DIR) + "/" + name + ".so").c_str(),
                      RTLD_NOW | RTLD_LOCAL);
    }
    void SetUp() override {
        lib_ = Open("QTZJBIG2");
        ASSERT_NE(lib_, nullptr) << dlerror();
        encode_ = reinterpret_cast<Jbig2EncodeFn>(dlsym(lib_, "CMPJDLL"));
        ASSERT_NE(encode_, nullptr);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
    }

    // Fills the block as the driver does and runs the encoder to its end.
    int Run(const Page& page, Sent& sent, Jbig2BlockCallbackFn cb = OnBlock) {
        std::memset(&params_, 0, sizeof params_);
        for (auto& b : buffers_) b.assign(kJbig2BufferSize, 0);
        const uint8_t f0[4] = {0, 1, 6, 4}, f80[4] = {3, 0, 1, 0};
        std::memcpy(params_.fixed0, f0, 4);
        std::memcpy(params_.fixed80, f80, 4);
        params_.output = buffers_[0].data();
        params_.outputSize = kJbig2BufferSize;
        params_.bits = page.bits.data();
        params_.width = params_.width2 = page.width;
        params_.height = page.height;
        params_.height2 = page.height;
        for (int i = 0; i < 3; ++i) params_.work[i] = buffers_[i + 1].data();
        params_.fixed84 = 128;
        params_.blockCallback = cb;
        params_.sendBuffer = buffers_[0].data();
        params_.context = &sent;
        int r;
        for (int calls = 0;; ++calls) {
            r = encode_(&params_);
            if (r != kJbig2CallAgain && r != kJbig2CallAgainToo) break;
            if (calls > 1000000) return -2;
        }
        if (r == kJbig2LastBlock) TakeBlock(&params_, true);
        return r;
    }

    void* lib_ = nullptr;
    Jbig2EncodeFn encode_ = nullptr;
    Jbig2CodecParams params_{};
    std::vector<uint8_t> buffers_[4];
};

void IgnoreDecoderMessage(void*, const char*, Jbig2Severity, uint32_t) {}

// Decodes an embedded stream; false when no page comes out.
bool Decode(const std::vector<uint8_t>& stream, Page& out) {
    Jbig2Ctx* ctx =
        jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, IgnoreDecoderMessage, nullptr);
    if (!ctx) return false;
    bool ok = jbig2_data_in(ctx, stream.data(), stream.size()) == 0;
    Jbig2Image* img = ok ? jbig2_page_out(ctx) : nullptr;
    if (img) {
        out = Page(static_cast<uint16_t>(img->width), static_cast<uint16_t>(img->height));
        for (uint32_t y = 0; y < img->height; ++y)
            for (uint32_t x = 0; x < img->width; ++x)
                if ((img->data[y * img->stride + x / 8] >> (7 - (x & 7))) & 1) out.Set(x, y);
        jbig2_release_page(ctx, img);
    }
    jbig2_ctx_free(ctx);
    return img != nullptr && ok;
}

// Ink only inside the page; the padding bits of each row are set so that an
// encoder reading them would show.
Page WithPadding(Page p) {
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = p.width; x < p.stride * 8; ++x) p.Set(x, y);
    return p;
}

Page Blank(uint16_t w, uint16_t h) {
    return Page(w, h);
}
Page Black(uint16_t w, uint16_t h) {
    Page p(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.Set(x, y);
    return p;
}
Page Random(uint16_t w, uint16_t h, double density, unsigned seed) {
    Page p(w, h);
    std::mt19937 rng(seed);
    std::bernoulli_distribution ink(density);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (ink(rng)) p.Set(x, y);
    return p;
}
// Lines of glyph-like shapes: stems, bowls and bars of varied widths, with
// repeated rows (the typical-prediction case) and white margins.
Page TextLike(uint16_t w, uint16_t h, unsigned seed) {
    Page p(w, h);
    std::mt19937 rng(seed);
    for (uint32_t base = 35; base + 5 < h; base += 50) {
        for (uint32_t x = w / 40; x + 22 < w;) {
            const uint32_t gw = 8 + rng() % 14, gh = 18 + rng() % 12, kind = rng() % 4;
            for (uint32_t dy = 0; dy < gh; ++dy)
                for (uint32_t dx = 0; dx < gw; ++dx) {
                    const uint32_t cx = dx * 2 + 1 - gw, cy = dy * 2 + 1 - gh;
                    bool on = false;
                    if (kind == 0) on = dx < 3 || dx + 3 >= gw;            // H-like stems
                    if (kind == 1) on = dy < 3 || dy + 3 >= gh || dx < 3;  // box
                    if (kind == 2)
                        on = static_cast<int>(cx * cx / 4 + cy * cy / 4 - gw * gw / 4) * 1 > -40 &&
                             static_cast<int>(cx * cx / 4 + cy * cy / 4) <
                                 static_cast<int>(gw * gw / 4);
                    if (kind == 3) on = (dx + dy) % gw < 3;  // diagonal
                    if (on) p.Set(x + dx, base - dy);
                }
            x += gw + 3 + (rng() % 6 == 0 ? 14 : 0);
        }
    }
    return p;
}

TEST_F(Jbig2Encoder, PagesDecodeBitForBitInValidBlocks) {
    struct Case {
        const char* label;
        Page page;
    };
    const Case cases[] = {
        {"blank", Blank(640, 480)},
        {"black", Black(640, 480)},
        {"text-like", TextLike(1200, 900, 1)},
        {"random sparse", Random(512, 300, 0.05, 2)},
        {"random half", Random(512, 300, 0.5, 3)},
        {"odd width 1", Random(1, 37, 0.5, 4)},
        {"odd width 33", TextLike(33, 120, 5)},
        {"odd width 4961, padding set", WithPadding(TextLike(4961, 200, 6))},
        {"one row", Random(77, 1, 0.3, 7)},
        {"black with padding set", WithPadding(Black(45, 9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sent sent;
        ASSERT_EQ(Run(c.page, sent), kJbig2LastBlock);
        ASSERT_FALSE(sent.kinds.empty());
        for (size_t i = 0; i < sent.kinds.size(); ++i) {
            EXPECT_LE(sent.sizes[i], kJbig2BufferSize);
            EXPECT_GT(sent.sizes[i], 0u);
            const bool first = i == 0, last = i + 1 == sent.kinds.size();
            EXPECT_EQ(sent.kinds[i], (first ? 2 : 0) | (last ? 1 : 0)) << "block " << i;
        }
        Page decoded(1, 1);
        ASSERT_TRUE(Decode(sent.stream, decoded));
        ASSERT_EQ(decoded.width, c.page.width);
        ASSERT_EQ(decoded.height, c.page.height);
        size_t diff = 0;
        for (uint32_t y = 0; y < c.page.height; ++y)
            for (uint32_t x = 0; x < c.page.width; ++x)
                diff += decoded.Get(x, y) != c.page.Get(x, y);
        EXPECT_EQ(diff, 0u);
    }
}

TEST_F(Jbig2Encoder, LargePageGoesOutInManyFullBlocks) {
    Sent sent;
    ASSERT_EQ(Run(Random(2000, 400, 0.5, 9), sent), kJbig2LastBlock);
    ASSERT_GT(sent.kinds.size(), 3u);
    for (size_t i = 0; i + 1 < sent.sizes.size(); ++i) EXPECT_EQ(sent.sizes[i], kJbig2BufferSize);
    EXPECT_EQ(params_.blockSent, 1u);
}

TEST_F(Jbig2Encoder, TextCompressesWell) {
    const Page page = TextLike(2400, 1600, 11);
    Sent sent;
    ASSERT_EQ(Run(page, sent), kJbig2LastBlock);
    EXPECT_LT(sent.stream.size(), page.bits.size() / 10);
}

TEST_F(Jbig2Encoder, BlockNeverExceedsTheGivenBufferSize) {
    // A smaller size in the block than the buffer holds is obeyed too.
    Page page = Random(800, 200, 0.5, 12);
    Sent sent;
    std::memset(&params_, 0, sizeof params_);
    std::vector<uint8_t> out(kJbig2BufferSize);
    params_.output = params_.sendBuffer = out.data();
    params_.outputSize = 100;
    params_.bits = page.bits.data();
    params_.width = page.width;
    params_.height = page.height;
    params_.blockCallback = OnBlock;
    params_.context = &sent;
    ASSERT_EQ(encode_(&params_), kJbig2LastBlock);
    TakeBlock(&params_, true);
    for (size_t s : sent.sizes) EXPECT_LE(s, 100u);
    Page decoded(1, 1);
    ASSERT_TRUE(Decode(sent.stream, decoded));
    EXPECT_EQ(decoded.bits, page.bits);
}

TEST_F(Jbig2Encoder, UnusableBlockIsRefusedWithoutOutput) {
    Page page = Black(64, 8);
    struct Case {
        const char* label;
        void (*spoil)(Jbig2CodecParams&);
    };
    const Case cases[] = {
        {"no bits", [](Jbig2CodecParams& p) { p.bits = nullptr; }},
        {"no output", [](Jbig2CodecParams& p) { p.output = nullptr; }},
        {"zero width", [](Jbig2CodecParams& p) { p.width = 0; }},
        {"zero height", [](Jbig2CodecParams& p) { p.height = 0; }},
        {"zero buffer size", [](Jbig2CodecParams& p) { p.outputSize = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> out(kJbig2BufferSize);
        Sent sent;
        Jbig2CodecParams p{};
        p.output = p.sendBuffer = out.data();
        p.outputSize = kJbig2BufferSize;
        p.bits = page.bits.data();
        p.width = page.width;
        p.height = page.height;
        p.blockCallback = OnBlock;
        p.context = &sent;
        c.spoil(p);
        EXPECT_EQ(encode_(&p), kJbig2BadParams);
        EXPECT_EQ(p.outputCount, 0u);
        EXPECT_TRUE(sent.kinds.empty());
    }
    // Several blocks and nobody to take them.
    Page big = Random(800, 200, 0.5, 13);
    std::vector<uint8_t> out(kJbig2BufferSize);
    Jbig2CodecParams p{};
    p.output = out.data();
    p.outputSize = kJbig2BufferSize;
    p.bits = big.bits.data();
    p.width = big.width;
    p.height = big.height;
    EXPECT_EQ(encode_(&p), kJbig2BadParams);
}

TEST(Jbig2EncoderLibrary, InstalledUnderBothNames) {
    for (const char* name : {"QTZJBIG2", "OVJBIGA6"}) {
        SCOPED_TRACE(name);
        void* lib = dlopen((std::string(DRV_DRIVER_DIR) + "/" + name + ".so").c_str(),
                           RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        EXPECT_NE(dlsym(lib, "CMPJDLL"), nullptr);
        dlclose(lib);
    }
}

}  // namespace
