// Inside view of the image conversion core for its tests and benchmarks.
#pragma once

namespace imageconv_detail {
// Limits the inner loops to an instruction set level (0 plain code, 1 SSE2,
// 2 SSSE3, 3 AVX2), or lifts the limit again with 3, so that every version
// can be checked and timed on one machine. The processor's own support still
// caps the choice. Not for concurrent use with conversions.
void LimitInstructionSets(int maxLevel);
}  // namespace imageconv_detail
