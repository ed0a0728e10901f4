// Coordinates worked out in doubles, back to LONG. A world transform, a
// picture's scale or an extent from a file can throw a point anywhere, or
// make it NaN; casting such a double to an integer is undefined, and a value
// at the very ends of LONG overflows as soon as a caller adds a width to it.
// Every conversion of a coordinate goes through PinnedLong instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "winplat/windef.h"

namespace winplat::gdi {

// Nearest takes halves away from zero; Truncate goes toward zero.
enum class Rounding { Nearest, Down, Up, Truncate };

// Device coordinates live in 27 bits, as the system keeps them: far beyond
// any page, and the sum or difference of two still fits a LONG.
constexpr LONG kDeviceMin = -(LONG{1} << 27);
constexpr LONG kDeviceMax = (LONG{1} << 27) - 1;

// Whether a device coordinate lies in that space (NaN does not).
inline bool InDeviceSpace(double v) {
    return v >= kDeviceMin && v <= kDeviceMax;
}

// `v` rounded as asked and pinned to [lo, hi]; NaN gives 0 (or the bound
// nearest it, when 0 lies outside).
inline LONG PinnedLong(double v, Rounding r, LONG lo, LONG hi) {
    if (std::isnan(v)) return std::clamp<LONG>(0, lo, hi);
    const double w = r == Rounding::Down       ? std::floor(v)
                     : r == Rounding::Up       ? std::ceil(v)
                     : r == Rounding::Truncate ? std::trunc(v)
                                               : std::round(v);
    return static_cast<LONG>(std::clamp(w, static_cast<double>(lo), static_cast<double>(hi)));
}

// A device coordinate or offset as a whole pixel.
inline LONG DeviceLong(double v, Rounding r = Rounding::Nearest) {
    return PinnedLong(v, r, kDeviceMin, kDeviceMax);
}

// A logical value (a coordinate, extent or origin a program set or asks
// for), which may use the whole of LONG.
inline LONG LogicalLong(double v, Rounding r = Rounding::Nearest) {
    return PinnedLong(v, r, INT32_MIN, INT32_MAX);
}

}  // namespace winplat::gdi
