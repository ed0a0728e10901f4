// The pixels of a cosmetic line, stepped only where they can show.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "winplat/windows.h"

namespace winplat::engine {

// A cosmetic line: every pixel from (x1, y1) up to but excluding (x2, y2),
// one a step, the major axis moving every step. Only the steps whose pixel
// may lie in `keep` (a surface widened by the pen) are walked and plotted as
// plot(x, y); skip(n) is told of the n steps passed over before and after
// them, in order, so that a style keeps its phase. A line far longer than its
// surface costs what its part on the surface costs: the walk starts at any
// step with the state the whole walk would have had there (after k steps the
// minor axis has moved ceil((2k minor - major) / (2 major)) pixels, the one
// count that keeps the error term in its range).
template <typename Plot, typename Skip>
void StepLine(LONG x1, LONG y1, LONG x2, LONG y2, const RECTL& keep, Plot plot, Skip skip) {
    const int64_t dx = std::llabs(int64_t{x2} - x1), dy = std::llabs(int64_t{y2} - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    if (major == 0) return;
    // The steps k (0 <= k < major) whose pixel may lie in `keep`: first by
    // the major axis, which moves one a step; then by the minor one, whose
    // offset n(k) reaches a after k = (2a - 1) major / (2 minor) and stays
    // below b up to k = (2b - 1) major / (2 minor), two steps either side
    // spare for the rounding of those bounds.
    const int64_t mStart = xMajor ? x1 : y1, nStart = xMajor ? y1 : x1;
    const int64_t mStep = xMajor ? sx : sy, nStep = xMajor ? sy : sx;
    const int64_t mLo = xMajor ? keep.left : keep.top, mHi = xMajor ? keep.right : keep.bottom;
    const int64_t nLo = xMajor ? keep.top : keep.left, nHi = xMajor ? keep.bottom : keep.right;
    int64_t k0 = std::max<int64_t>(0, mStep > 0 ? mLo - mStart : mStart - mHi + 1);
    int64_t k1 = std::min<int64_t>(major, mStep > 0 ? mHi - mStart : mStart - mLo + 1);
    // Minor offsets [a, b) from the start lie in the kept band.
    const int64_t a = nStep > 0 ? nLo - nStart : nStart - nHi + 1;
    const int64_t b = nStep > 0 ? nHi - nStart : nStart - nLo + 1;
    if (minor == 0) {
        if (a > 0 || b <= 0) k1 = k0;
    } else if (k0 < k1) {
        const double per = static_cast<double>(major) / (2.0 * static_cast<double>(minor));
        const double first = std::floor(static_cast<double>(2 * a - 1) * per) - 2;
        const double last = std::floor(static_cast<double>(2 * b - 1) * per) + 3;
        if (first > static_cast<double>(k0))
            k0 = first >= static_cast<double>(k1) ? k1 : static_cast<int64_t>(first);
        if (last < static_cast<double>(k1))
            k1 = last <= static_cast<double>(k0) ? k0 : static_cast<int64_t>(last);
    }
    if (k0 >= k1) {
        skip(major);
        return;
    }
    if (k0 > 0) skip(k0);
    // n(k0) = ceil(k0 minor / major - 1/2), exactly: k0 minor is below 2^64.
    const uint64_t product = static_cast<uint64_t>(k0) * static_cast<uint64_t>(minor);
    const uint64_t q = product / static_cast<uint64_t>(major);
    const uint64_t r = product % static_cast<uint64_t>(major);
    const int64_t n = static_cast<int64_t>(q + (2 * r > static_cast<uint64_t>(major) ? 1 : 0));
    const int64_t nx = xMajor ? k0 : n, ny = xMajor ? n : k0;
    int64_t x = x1 + sx * nx, y = y1 + sy * ny;
    // The error term is small though its parts need not be: summed modulo 2^64.
    const uint64_t e = static_cast<uint64_t>(dx - dy) -
                       static_cast<uint64_t>(nx) * static_cast<uint64_t>(dy) +
                       static_cast<uint64_t>(ny) * static_cast<uint64_t>(dx);
    int64_t err = static_cast<int64_t>(e);
    for (int64_t k = k0; k < k1; ++k) {
        plot(static_cast<LONG>(x), static_cast<LONG>(y));
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
    if (k1 < major) skip(major - k1);
}

}  // namespace winplat::engine
