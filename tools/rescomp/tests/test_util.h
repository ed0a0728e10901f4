// Helpers of the resource compiler tests: hand-assembled little-endian bytes
// and pictures written into a scratch folder.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rescomp.h"

namespace rescomp::test {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& w(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        return u16(0);
    }
    Bytes& pad4() {
        while (b.size() % 4) u8(0);
        return *this;
    }
    Bytes& raw(std::initializer_list<uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
};

// A scratch folder for pictures, removed with the object.
class Scratch {
  public:
    Scratch() {
        char tmpl[] = "/tmp/rescomp_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    const std::string& dir() const { return dir_; }
    // Writes an RGBA picture (pixels 0xAARRGGBB, rows top-down) as a PNG.
    std::string Png(const std::string& name, uint32_t w, uint32_t h,
                    const std::vector<uint32_t>& argb) {
        std::vector<uint8_t> rgba;
        for (uint32_t p : argb) {
            rgba.push_back(static_cast<uint8_t>(p >> 16));
            rgba.push_back(static_cast<uint8_t>(p >> 8));
            rgba.push_back(static_cast<uint8_t>(p));
            rgba.push_back(static_cast<uint8_t>(p >> 24));
        }
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = w;
        img.height = h;
        img.format = PNG_FORMAT_RGBA;
        std::string path = dir_ + "/" + name;
        png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr);
        return name;
    }

  private:
    std::string dir_;
};

}  // namespace rescomp::test
