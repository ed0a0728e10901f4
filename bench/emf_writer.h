// A little-endian enhanced-metafile writer for the benchmarks that print
// pages they draw: a header for a 600 dpi A4 reference device (1 logical
// unit is 1 pixel), records, the end record.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

constexpr int32_t kW = 4960, kH = 7016;

struct Emf {
    std::vector<uint8_t> bytes;
    uint32_t records = 0;
    size_t sizeAt = 0, countAt = 0;

    Emf() {
        Record(1, 88);  // EMR_HEADER
        for (int32_t v : {0, 0, kW - 1, kH - 1}) I32(v);
        for (int32_t v : {0, 0, 21000, 29700}) I32(v);  // frame, hundredths of a millimetre
        U32(0x464D4520);                                // signature
        U32(0x10000);                                   // version
        sizeAt = bytes.size();
        U32(0);  // bytes, filled in by Done
        countAt = bytes.size();
        U32(0);                              // records, filled in by Done
        U32(1);                              // handles (16 bits) and reserved
        for (int i = 0; i < 3; ++i) U32(0);  // description, palette
        for (int32_t v : {kW, kH, 210, 297}) I32(v);
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        U32(u);
    }
    void Record(uint32_t type, uint32_t size) {
        U32(type);
        U32(size);
        ++records;
    }
    void Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
        Record(type, 24);
        for (int32_t v : {l, t, r, b}) I32(v);
    }
    void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Box(43, l, t, r, b); }
    void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { Box(42, l, t, r, b); }
    void Polygon(const std::vector<std::pair<int32_t, int32_t>>& pts) {
        Record(3, static_cast<uint32_t>(28 + 8 * pts.size()));  // EMR_POLYGON
        for (int32_t v : {0, 0, kW - 1, kH - 1}) I32(v);
        U32(static_cast<uint32_t>(pts.size()));
        for (const auto& [x, y] : pts) I32(x), I32(y);
    }
    void PolyPolygon(const std::vector<std::vector<std::pair<int32_t, int32_t>>>& figures) {
        size_t points = 0;
        for (const auto& f : figures) points += f.size();
        Record(8, static_cast<uint32_t>(32 + 4 * figures.size() + 8 * points));  // EMR_POLYPOLYGON
        for (int32_t v : {0, 0, kW - 1, kH - 1}) I32(v);
        U32(static_cast<uint32_t>(figures.size()));
        U32(static_cast<uint32_t>(points));
        for (const auto& f : figures) U32(static_cast<uint32_t>(f.size()));
        for (const auto& f : figures)
            for (const auto& [x, y] : f) I32(x), I32(y);
    }
    // EMR_MODIFYWORLDTRANSFORM with MWT_SET.
    void SetTransform(float m11, float m22, float dx, float dy) {
        Record(36, 36);
        for (float v : {m11, 0.0f, 0.0f, m22, dx, dy}) F32(v);
        U32(4);
    }
    void One(uint32_t type, uint32_t v) {
        Record(type, 12);
        U32(v);
    }
    void BeginPath() { Record(59, 8); }
    void EndPath() { Record(60, 8); }
    void SelectClipPath() { One(67, 5); }  // RGN_COPY
    void FillMode(uint32_t mode) { One(19, mode); }
    // A black brush and no pen.
    void BlackFills() {
        One(37, 0x80000004);  // BLACK_BRUSH
        One(37, 0x80000008);  // NULL_PEN
    }
    std::vector<uint8_t> Done() {
        Record(14, 20);  // EMR_EOF
        U32(0);
        U32(16);
        U32(20);
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(sizeAt, static_cast<uint32_t>(bytes.size()));
        put(countAt, records);
        return bytes;
    }
};

// Writes `bytes` to `path`; false when it could not.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// A folder of the run's own under /tmp for the pages and streams a benchmark
// writes, made once and named after `prefix`.
inline std::string MakeTempDir(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    const char* made = mkdtemp(name.data());
    return made ? std::string(made) : std::string("/tmp");
}

}  // namespace bench
