// How the picture tests score a rendering against a reference, as emfrender's
// tests do: ink is a pixel clearly darker or more coloured than the page;
// solid shapes by the intersection over union of the ink, text and line art
// by the recall and precision of ink within 2 pixels (a one-pixel shift of a
// text page costs IoU about 0.4).
#pragma once

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tooltest {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

inline bool ReadPng(const std::string& path, Image* img) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_RGB;
    img->w = static_cast<int>(pi.width);
    img->h = static_cast<int>(pi.height);
    img->rgb.resize(PNG_IMAGE_SIZE(pi));
    png_color white{255, 255, 255};
    const bool ok = png_image_finish_read(&pi, &white, img->rgb.data(), 0, nullptr);
    png_image_free(&pi);
    return ok;
}

// An ink mask of w x h pixels, one byte each (1 ink, 0 page).
struct Mask {
    int w = 0, h = 0;
    std::vector<unsigned char> ink;
    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * w + x] != 0; }
};

// The ink of `img` inside the rectangle [x0, x0 + w) x [y0, y0 + h); outside
// the image counts as blank page.
inline Mask InkOf(const Image& img, int x0, int y0, int w, int h) {
    Mask m{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int X = x0 + x, Y = y0 + y;
            if (X < 0 || Y < 0 || X >= img.w || Y >= img.h) continue;
            const unsigned char* p = &img.rgb[3 * (static_cast<size_t>(Y) * img.w + X)];
            m.ink[static_cast<size_t>(y) * w + x] = std::min({p[0], p[1], p[2]}) < 200;
        }
    return m;
}

// Clears a rectangle of both masks: a part the reference is known not to draw.
inline void Exclude(Mask* a, Mask* b, int l, int t, int r, int bottom) {
    for (int y = std::max(t, 0); y < bottom && y < a->h; ++y)
        for (int x = std::max(l, 0); x < r && x < a->w; ++x)
            a->ink[static_cast<size_t>(y) * a->w + x] = b->ink[static_cast<size_t>(y) * a->w + x] =
                0;
}

inline double IoU(const Mask& a, const Mask& b) {
    size_t inter = 0, uni = 0;
    for (size_t i = 0; i < a.ink.size(); ++i) {
        inter += a.ink[i] && b.ink[i];
        uni += a.ink[i] || b.ink[i];
    }
    return uni ? static_cast<double>(inter) / uni : 1;
}

// Every pixel within r pixels (a square) of ink becomes ink: rows first, then
// columns, so that the cost does not grow with the square's area.
inline Mask Dilate(const Mask& m, int r) {
    Mask rows{m.w, m.h, std::vector<unsigned char>(m.ink.size())};
    for (int y = 0; y < m.h; ++y) {
        const unsigned char* src = &m.ink[static_cast<size_t>(y) * m.w];
        unsigned char* dst = &rows.ink[static_cast<size_t>(y) * m.w];
        for (int x = 0; x < m.w; ++x)
            if (src[x])
                for (int X = std::max(0, x - r); X <= std::min(m.w - 1, x + r); ++X) dst[X] = 1;
    }
    Mask out{m.w, m.h, std::vector<unsigned char>(m.ink.size())};
    for (int y = 0; y < m.h; ++y) {
        const unsigned char* src = &rows.ink[static_cast<size_t>(y) * m.w];
        for (int x = 0; x < m.w; ++x)
            if (src[x])
                for (int Y = std::max(0, y - r); Y <= std::min(m.h - 1, y + r); ++Y)
                    out.ink[static_cast<size_t>(Y) * m.w + x] = 1;
    }
    return out;
}

struct InkScore {
    double recall = 0, precision = 0;
    size_t ours = 0, reference = 0;  // ink pixels
};

// Of `reference`'s ink, how much `ours` has within `r` pixels, and the other
// way round.
inline InkScore InkWithin(const Mask& ours, const Mask& reference, int r = 2) {
    const Mask dOurs = Dilate(ours, r), dRef = Dilate(reference, r);
    InkScore s;
    size_t hitOurs = 0, hitRef = 0;
    for (size_t i = 0; i < ours.ink.size(); ++i) {
        s.ours += ours.ink[i];
        s.reference += reference.ink[i];
        hitOurs += ours.ink[i] && dRef.ink[i];
        hitRef += reference.ink[i] && dOurs.ink[i];
    }
    s.precision = s.ours ? static_cast<double>(hitOurs) / s.ours : 0;
    s.recall = s.reference ? static_cast<double>(hitRef) / s.reference : 0;
    return s;
}

}  // namespace tooltest
