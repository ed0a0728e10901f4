#include "uispec/src/mm_inch.h"

#include <cmath>

namespace uispec {

namespace {

// A value that is not a number counts as 0, so that the dot count stays one.
double Sanitize(double value, double maximum) {
    if (std::isnan(value)) return 0;
    return value > maximum ? maximum : value;
}

LONG ToDots(double dots) {
    if (dots >= 2147483647.0) return 2147483647;
    if (dots <= -2147483648.0) return -2147483647 - 1;
    return static_cast<LONG>(dots);
}

}  // namespace

void CMMInch::SetMillimeters(double value, BOOL derive) {
    millimeters = Sanitize(value, kMaxMillimeters);
    if (!derive) return;
    inches = millimeters / 25.4;
    dots = ToDots(EffectiveResolution() * millimeters / 25.4 + 0.5);
}

void CMMInch::SetInches(double value, BOOL derive) {
    inches = Sanitize(value, kMaxInches);
    dots = ToDots(EffectiveResolution() * inches);
    if (derive) millimeters = inches * 25.4;
}

SHORT CMMInch::UpdateFromDots() {
    const SHORT used = EffectiveResolution();
    millimeters = dots * 25.4 / used;
    inches = static_cast<double>(dots) / used;
    return used;
}

}  // namespace uispec
