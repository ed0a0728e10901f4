// One length held in millimetres, inches and dots at a resolution. The text
// forms of the custom controls build on these numbers.
#pragma once

#include "winplat/windows.h"

namespace uispec {

class CMMInch {
  public:
    CMMInch() = default;
    virtual ~CMMInch() = default;

    // At most 90,910,130.6 mm and 3,579,139 inches: the longest lengths whose
    // dot count at 600 dpi fits a signed 32-bit number.
    static constexpr double kMaxMillimeters = 90910130.6;
    static constexpr double kMaxInches = 3579139.0;

    // With derive, inches and dots follow (dots rounded).
    void SetMillimeters(double value, BOOL derive);
    // Dots always follow (truncated); with derive, millimetres too.
    void SetInches(double value, BOOL derive);
    // Millimetres and inches from the dots; returns the resolution used.
    SHORT UpdateFromDots();

    double millimeters = 0;
    double inches = 0;
    LONG dots = 0;
    SHORT resolution = 600;

  private:
    SHORT EffectiveResolution() const { return resolution > 0 ? resolution : 600; }
};

}  // namespace uispec
