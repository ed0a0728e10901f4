// One length held in millimetres, inches and dots at a resolution. The text
// forms of the custom controls build on these numbers.
#pragma once

#include <string>

#include "winplat/windows.h"

namespace uispec {

class CMMInch {
  public:
    // Reads the user's decimal separator.
    CMMInch();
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

    // The value in the unit's format, with the user's separator. A format
    // of an integer conversion ("%d", "%ld", ...) shows the value rounded,
    // kept to 16 bits without "l". A format that is not one conversion of a
    // number gives an empty text.
    void FormatMillimeters(std::u16string& text) const;
    void FormatInches(std::u16string& text) const;
    // Sets the window's text to the formatted value; TRUE when it changed.
    BOOL ShowInWindow(HWND window, BOOL millimetres) const;
    // Reads the leading number of the window's text (either separator) into
    // the unit asked, deriving the others. FALSE without a window.
    BOOL ReadFromWindow(HWND window, BOOL millimetres);

    double millimeters = 0;
    double inches = 0;
    LONG dots = 0;
    SHORT resolution = 600;
    std::u16string millimeterFormat = u"%.1f";
    std::u16string inchFormat = u"%.2f";
    std::u16string decimalSeparator;

  private:
    SHORT EffectiveResolution() const { return resolution > 0 ? resolution : 600; }
};

}  // namespace uispec
