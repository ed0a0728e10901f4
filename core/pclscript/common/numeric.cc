/*
 * Small helpers without side effects beyond their target: a bounded wide copy, sine and cosine in
 * degrees, and translations between finishing codes and numbers. Both trigonometric functions rest
 * on one table of whole-degree sines, built on first use and only read afterwards. The code
 * translations answer 0 for input they do not know.
 */
#include "pclscript/common/numeric.h"

#include <array>
#include <cmath>

namespace pclscript {
namespace {

// sin(k degrees), k = 0..90, rounded to four decimals.
const std::array<float, 91>& SineTable() {
    static const std::array<float, 91> table = [] {
        std::array<float, 91> t{};
        for (int k = 0; k <= 90; ++k)
            t[k] = static_cast<float>(
                std::round(std::sin(k * 3.14159265358979323846 / 180.0) * 10000.0) / 10000.0);
        return t;
    }();
    return table;
}

// Brings the angle into [0, 360). fmod is exact, so this equals adding or
// subtracting 360 as often as needed, without looping on huge angles.
float Normalize(float degrees) {
    // fmod keeps the sign of its input, so -90 stays -90 and the next line turns it into 270.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0) a += 360.0f;
    if (a >= 360.0f) a = 0;  // -tiny + 360 rounds up to 360
    return a;
}

}  // namespace

void CopyWideBounded(WCHAR* target, const WCHAR* source, int count) {
    if (count <= 0 || !target) return;
    int i = 0;
    for (; source && i < count - 1 && source[i]; ++i) target[i] = source[i];
    // Clears the whole rest, not just one terminator: "ab" with count 5 gives a, b and three
    // zeros. A null source clears everything.
    for (; i < count; ++i) target[i] = 0;
}

float SineDegrees(float degrees) {
    // An infinity or NaN has no valid conversion to the int index below.
    if (!std::isfinite(degrees)) return 0;
    const auto& t = SineTable();
    const float angle = Normalize(degrees);
    const int c = static_cast<int>(angle);
    float s0, s1;
    // s0 and s1 are the sines at c and c + 1 degrees, mirrored into the table's 0 to 90 range. For
    // 200.5, c is 200 and they are -t[20] and -t[21].
    if (c < 90) {
        s0 = t[c];
        s1 = t[c + 1];
    } else if (c < 180) {
        s0 = t[180 - c];
        s1 = t[179 - c];
    } else if (c < 270) {
        s0 = -t[c - 180];
        s1 = -t[c - 179];
    } else {
        s0 = -t[360 - c];
        s1 = -t[359 - c];
    }
    if (angle == static_cast<float>(c)) return s0;
    // Linear between neighbours: 30.5 lies halfway between 0.5 and 0.515, giving about 0.5075.
    return s0 + (angle - static_cast<float>(c)) * (s1 - s0);
}

float CosineDegrees(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    const float angle = Normalize(degrees);
    // Only the size comes from the sine; the sign is set by the half circle. For 120, sine of -30
    // gives 0.5, returned as -0.5.
    const float v = std::fabs(SineDegrees(90.0f - angle));
    return angle >= 90.0f && angle < 270.0f ? -v : v;
}

WORD OutputTrayNumber(WORD code) {
    switch (code) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 5;
        case 257:
            return 3;
        case 513:
            return 4;
        case 514:
            return 6;
        case 769:
            return 7;
        case 770:
            return 8;
        case 771:
            return 9;
        default:
            return 0;
    }
}

// Reverses OutputTrayNumber for 1 to 9. Number 1 has no case because its code is 0, the same
// answer that unknown numbers get.
WORD OutputTrayFromNumber(WORD number) {
    switch (number) {
        case 2:
            return 1;
        case 5:
            return 2;
        case 3:
            return 257;
        case 4:
            return 513;
        case 6:
            return 514;
        case 7:
            return 769;
        case 8:
            return 770;
        case 9:
            return 771;
        default:
            return 0;
    }
}

WORD StapleCodeFromRecord(WORD code) {
    return code >= 1 && code <= 6 ? code : 0;
}

// The mapping is a rotation, not a swap: applied twice, 1 becomes 3. Convert a record's value
// exactly once.
WORD PunchCodeFromRecord(WORD code) {
    switch (code) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 1;
        default:
            return 0;
    }
}

}  // namespace pclscript
