// Builds printer streams byte by byte for the inspector's tests and fuzz
// seeds, marking the offsets of their structural points. Page images are
// encoded by the driver's own encoder library through its export, so their
// blocks are those a driver would send.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "jbig2_protocol.h"

namespace inspecttest {

using Bytes = std::vector<uint8_t>;

// A 1-bit page: rows of whole 32-bit words, top first, a set bit black.
struct Bitmap {
    uint32_t width = 0, height = 0;
    size_t stride = 0;
    Bytes bits;
    Bitmap() = default;
    Bitmap(uint32_t w, uint32_t h)
        : width(w), height(h), stride((w + 31u) / 32 * 4), bits(stride * h) {}
    void Set(uint32_t x, uint32_t y) { bits[y * stride + x / 8] |= uint8_t(0x80 >> (x & 7)); }
    bool Get(uint32_t x, uint32_t y) const {
        return (bits[y * stride + x / 8] >> (7 - (x & 7))) & 1;
    }
};

// Lines of "text" inside margins: glyph-like boxes of random width with
// strokes inside, words apart, as a page of print looks.
inline Bitmap TextPage(uint32_t w, uint32_t h, uint32_t seed = 1) {
    Bitmap b(w, h);
    uint32_t s = seed;
    auto next = [&] { return s = s * 1103515245u + 12345u, (s >> 16) & 0x7FFF; };
    const uint32_t margin = w / 12;
    for (uint32_t line = h / 16; line + 24 < h - h / 16; line += 40)
        for (uint32_t x = margin; x + 40 < w - margin;) {
            const uint32_t len = 8 + next() % 10, shape = next();
            for (uint32_t y = line; y < line + 20; ++y)
                for (uint32_t i = 0; i < len; ++i) {
                    const bool edge = i < 2 || i + 2 >= len || y < line + 2 || y + 2 >= line + 20;
                    const bool bar = (shape & 1) ? (y == line + 9 || y == line + 10) : i == len / 2;
                    if (edge || bar) b.Set(x + i, y);
                }
            x += len + 2 + (next() % 6 == 0 ? 12 : 0);
        }
    return b;
}

struct Block {
    uint8_t kind;
    Bytes data;
};

// The encoder library, found in the driver folder.
class Encoder {
  public:
    Encoder() {
        lib_ =
            dlopen((std::string(DRV_DRIVER_DIR) + "/QTZJBIG2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib_) fn_ = reinterpret_cast<Jbig2EncodeFn>(dlsym(lib_, "CMPJDLL"));
    }
    ~Encoder() {
        if (lib_) dlclose(lib_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    bool ok() const { return fn_ != nullptr; }

    // The blocks with the kind bytes the driver gives them; empty on failure.
    std::vector<Block> Encode(const Bitmap& page) {
        std::vector<Block> blocks;
        if (!fn_) return blocks;
        Bytes buffers[4];
        for (auto& b : buffers) b.assign(kJbig2BufferSize, 0);
        Jbig2CodecParams p;
        std::memset(&p, 0, sizeof p);
        const uint8_t f0[4] = {0, 1, 6, 4}, f80[4] = {3, 0, 1, 0};
        std::memcpy(p.fixed0, f0, 4);
        std::memcpy(p.fixed80, f80, 4);
        p.output = buffers[0].data();
        p.outputSize = kJbig2BufferSize;
        p.bits = page.bits.data();
        p.width = p.width2 = static_cast<uint16_t>(page.width);
        p.height = static_cast<uint16_t>(page.height);
        p.height2 = page.height;
        for (int i = 0; i < 3; ++i) p.work[i] = buffers[i + 1].data();
        p.fixed84 = 128;
        p.blockCallback = OnBlock;
        p.sendBuffer = buffers[0].data();
        p.context = &blocks;
        int r;
        do r = fn_(&p);
        while (r == kJbig2CallAgain || r == kJbig2CallAgainToo);
        if (r != kJbig2LastBlock) return {};
        Take(&p, true);
        return blocks;
    }

  private:
    static void Take(Jbig2CodecParams* p, bool last) {
        auto* blocks = static_cast<std::vector<Block>*>(p->context);
        const uint8_t kind = p->blockSent ? (last ? 1 : 0) : (last ? 3 : 2);
        blocks->push_back({kind, Bytes(p->sendBuffer, p->sendBuffer + (p->outputCount & 0xFFFF))});
    }
    static void OnBlock(Jbig2CodecParams* p) {
        Take(p, false);
        p->blockSent = 1;
    }
    void* lib_ = nullptr;
    Jbig2EncodeFn fn_ = nullptr;
};

struct JobOptions {
    uint16_t copies = 1;
    bool collate = false;
    bool driverCopies = false;        // the driver sends the copy sets itself
    uint8_t duplex = 0;               // 0 off, 1 long edge, 2 short edge
    std::string deptCode;             // 'H' when not empty
    std::string mailbox;              // 'I' when not empty
    std::string secureBox, password;  // 'N' when the box is not empty
    bool outputBin = true;
};

struct PageOptions {
    uint16_t dpi = 600;
    uint8_t paper = 9;
    bool landscape = false;
    bool source = true;   // 'l'
    bool media = true;    // 'E'
    bool copySet = true;  // 'C'
};

// Simple PCL XL bodies: a gray rectangle, and a path with a pen.
inline Bytes RectangleBody(uint16_t x = 100, uint16_t y = 100) {
    const uint16_t x2 = x + 200, y2 = y + 50;
    return {0xC0,
            0x80,
            0xF8,
            0x09,
            0x63,  // GrayLevel SetBrushSource
            0xC0,
            0x00,
            0xF8,
            0x05,
            0x79,  // NullPen SetPenSource
            0x85,  // NewPath
            0xE1,
            uint8_t(x),
            uint8_t(x >> 8),
            uint8_t(y),
            uint8_t(y >> 8),
            uint8_t(x2),
            uint8_t(x2 >> 8),
            uint8_t(y2),
            uint8_t(y2 >> 8),
            0xF8,
            0x42,
            0xA1,   // RectanglePath
            0x86};  // PaintPath
}

class StreamBuilder {
  public:
    Bytes bytes;
    std::map<std::string, size_t> marks;

    size_t size() const { return bytes.size(); }
    StreamBuilder& Mark(const std::string& name) {
        marks[name] = bytes.size();
        return *this;
    }
    size_t At(const std::string& name) const { return marks.at(name); }

    StreamBuilder& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    StreamBuilder& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    StreamBuilder& Uel() { return Text("\x1B%-12345X"); }
    StreamBuilder& Pjl(const std::string& line, bool crlf = false) {
        return Text("@PJL " + line + (crlf ? "\r\n" : "\n"));
    }
    StreamBuilder& Esc(char letter, const Bytes& data = {}) {
        const size_t n = data.size() + 1;
        bytes.push_back(0x1B);
        bytes.push_back(uint8_t(n));
        bytes.push_back(uint8_t(n >> 8));
        bytes.push_back(uint8_t(letter));
        return Raw(data);
    }
    StreamBuilder& SectionStart() { return Raw({0x1B, 0x27, 0x31}); }
    StreamBuilder& SectionEnd() { return Raw({0x1B, 0x00, 0x00}); }

    // The header a model with comment lines and a few items sends.
    StreamBuilder& Header(const std::string& docName = "Report", bool crlf = true) {
        Mark("uel").Uel().Mark("pjl");
        Pjl("SET DRIVERVER=\"2K,5.01.043.001\"", crlf);
        Text("@PJL COMMENT DriverVersion=\"5.1\"\n");
        Pjl("SET DATE=\"2026/12/14\"", crlf);
        Pjl("SET JOBNAME=\"" + docName + "\"", crlf);
        return Mark("enter").Pjl("ENTER LANGUAGE=GDI", crlf);
    }

    StreamBuilder& JobStart(const JobOptions& o = {}) {
        Mark("section start").SectionStart().Mark("job");
        Esc('c', {0x01}).Esc('j', {0x10}).Esc('d', {0x04});
        if (o.copies > 1) {
            const uint16_t n = o.driverCopies ? 1 : o.copies;
            Esc('O', {uint8_t(n), uint8_t(n >> 8)});
            Esc('s', {uint8_t(o.collate ? 1 : 0), uint8_t(o.driverCopies ? 0 : 1)});
        }
        Esc('F', {0x00}).Esc('u', {o.duplex}).Esc('v', {0x00});
        if (o.outputBin) Esc('x', {0x01});
        if (o.copies > 1) Esc('K', {0x00});
        if (!o.deptCode.empty()) Esc('H', Field(o.deptCode, 8));
        if (!o.mailbox.empty()) Esc('I', Field(o.mailbox, 8));
        if (!o.secureBox.empty()) {
            Bytes d = Field(o.secureBox, 8), pw = Field(o.password, 4);
            d.insert(d.end(), pw.begin(), pw.end());
            Esc('N', d);
        }
        return Mark("job end");
    }

    StreamBuilder& PageStart(const PageOptions& o = {}) {
        Mark("page start commands");
        if (o.source) Esc('l', {0x01});
        Esc('a', {uint8_t(o.dpi), uint8_t(o.dpi >> 8)});
        Esc('b', {uint8_t(o.dpi), uint8_t(o.dpi >> 8)});
        Esc('m', {0x01}).Esc('M', {uint8_t(o.landscape ? 1 : 0)}).Esc('k', {o.paper});
        if (o.media) Esc('E', {0x00});
        if (o.copySet) Esc('C');
        return Mark("p").Esc('p').Mark("body");
    }
    StreamBuilder& PageEnd() { return Mark("q").Esc('q').Mark("after q"); }
    StreamBuilder& BlankPage() { return Mark("blank").Esc('p').Esc('q'); }
    StreamBuilder& CopySetEnd() { return Mark("D").Esc('D'); }

    // ESC 'g' and the encoder's blocks as ESC 'h' commands.
    StreamBuilder& Image(const Bitmap& page, Encoder& enc) {
        Mark("g").Esc('g', {uint8_t(page.width), uint8_t(page.width >> 8), uint8_t(page.height),
                            uint8_t(page.height >> 8)});
        Mark("h");
        for (const Block& b : enc.Encode(page)) {
            Bytes d{b.kind};
            d.insert(d.end(), b.data.begin(), b.data.end());
            Esc('h', d);
        }
        return Mark("image end");
    }

    StreamBuilder& JobEnd(const std::string& docName = "Report") {
        Mark("section end").SectionEnd().Mark("uel2").Uel().Mark("trailer");
        Pjl("EOJ NAME=\"" + docName + "\"");
        return Mark("closing uel").Uel().Mark("end");
    }

    // A whole simplex job of `pages` pages with PCL XL bodies.
    static StreamBuilder Simplex(unsigned pages = 1) {
        StreamBuilder s;
        s.Header().JobStart();
        for (unsigned i = 0; i < pages; ++i) {
            PageOptions po;
            po.copySet = i == 0;
            po.source = po.media = i == 0;
            s.PageStart(po).Raw(RectangleBody(uint16_t(100 + 10 * i))).PageEnd();
        }
        s.CopySetEnd().JobEnd();
        return s;
    }

  private:
    static Bytes Field(const std::string& s, size_t n) {
        Bytes d(n, 0);
        std::memcpy(d.data(), s.data(), s.size() < n ? s.size() : n);
        return d;
    }
};

}  // namespace inspecttest
