// Helpers of the GDI tests: a memory DC over a 32-bit top-down DIB section
// whose pixels a test reads directly, and a builder of metafile records.
#pragma once

#include <cstring>
#include <vector>

#include "winplat/gdi_testing.h"
#include "winplat/windows.h"

namespace gditest {

// The constructor selects the section into its own DC and clears it to white; the destructor
// undoes this. Pass a Canvas by reference, since a copy would share the handles and both
// destructors would delete them.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    LONG w, h;
    Canvas(LONG width, LONG height, int dpi = 96) : w(width), h(height) {
        BITMAPINFO bi{};
        // The negative height puts the top row first, and 32-bit pixels need no row padding, so
        // pixel (x, y) is bits[y * w + x].
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bm);
        winplat::gdi::test::SetResolution(dc, dpi, dpi);
        Clear();
    }
    ~Canvas() {
        // The bitmap has to leave the DC first, because DeleteObject fails on a bitmap that is
        // still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    void Clear(uint32_t v = 0xFFFFFF) {
        for (LONG i = 0; i < w * h; ++i) bits[i] = v;
    }
    // 0x00RRGGBB
    uint32_t At(LONG x, LONG y) const { return bits[y * w + x] & 0xFFFFFF; }
    // The bounding box of pixels that are not white; {0,0,0,0} when none.
    RECT Ink() const {
        // Starts inside out, so the first inked pixel sets all four sides. Right and bottom are
        // exclusive: one pixel at (3, 4) gives {3, 4, 4, 5}.
        RECT r{w, h, -1, -1};
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                if (At(x, y) != 0xFFFFFF) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        if (r.right < 0) return RECT{0, 0, 0, 0};
        return r;
    }
    // Pixels are compared by their low 24 bits, so v needs a zero top byte to match.
    long Count(uint32_t v) const {
        long n = 0;
        for (LONG i = 0; i < w * h; ++i) n += (bits[i] & 0xFFFFFF) == v;
        return n;
    }
};

// Builds a metafile: a header (frame and reference device given) and records.
struct EmfBuilder {
    std::vector<uint8_t> data;
    uint32_t records = 0;
    // By default a reference pixel is 0.1 mm, ten frame units, so the frame 0 to 9999 spans the
    // device's 1000 pixels.
    EmfBuilder(RECTL frame = {0, 0, 9999, 9999}, SIZEL device = {1000, 1000}, SIZEL mm = {100, 100},
               WORD handles = 8) {
        ENHMETAHEADER h{};
        h.iType = EMR_HEADER;
        h.nSize = sizeof h;
        h.rclBounds = RECTL{0, 0, device.cx - 1, device.cy - 1};
        h.rclFrame = frame;
        h.dSignature = ENHMETA_SIGNATURE;
        h.nVersion = 0x10000;
        h.nHandles = handles;
        h.szlDevice = device;
        h.szlMillimeters = mm;
        h.szlMicrometers = SIZEL{mm.cx * 1000, mm.cy * 1000};
        Raw(&h, sizeof h);
    }
    // Each call counts as one record, so a record must arrive whole.
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        ++records;
    }
    // A record from 32-bit words after the type and size.
    void Add(DWORD type, std::vector<uint32_t> words) {
        DWORD hdr[2] = {type, static_cast<DWORD>(8 + 4 * words.size())};
        std::vector<uint8_t> r(8 + 4 * words.size());
        std::memcpy(r.data(), hdr, 8);
        if (!words.empty()) std::memcpy(r.data() + 8, words.data(), 4 * words.size());
        Raw(r.data(), r.size());
    }
    // Keeps the float's bit pattern rather than converting its value: F(1) is 0x3F800000.
    static uint32_t F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    }
    static uint32_t L(LONG v) { return static_cast<uint32_t>(v); }
    // Appends the 20-byte end record, then patches the total size and record count into the header
    // of a copy. The end record stays in data, so call this once per builder.
    std::vector<uint8_t> Finish() {
        Add(EMR_EOF, {0, 16, 20});
        std::vector<uint8_t> out = data;
        DWORD n = static_cast<DWORD>(out.size());
        std::memcpy(out.data() + offsetof(ENHMETAHEADER, nBytes), &n, 4);
        std::memcpy(out.data() + offsetof(ENHMETAHEADER, nRecords), &records, 4);
        return out;
    }
};

}  // namespace gditest
