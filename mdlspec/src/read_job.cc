// Ids 51, 53, 65 and 71: fixed blocks in the older formats, lists later. Up to
// the format of its list layout each of them hands the call to the fixed-block
// reader (index 0; id 71 has no block there and answers 50).
//
// The list forms are not read yet: their selector tables are empty, so the
// later formats answer 50 after the section checks. A list reader fills in its
// table with the selectors of its list layout.
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

DWORD FixedBlockBefore(const QueryArgs& q, uint16_t listFormat, std::span<const ListSelector> selectors) {
  if (FormatOf(q.image) < listFormat) {
    return ReadFixedInfoBlock(q.image, q.infoId, q.selector, q.buffer, q.size, q.count);
  }
  return RunListFrame(q, {selectors});
}

constexpr std::span<const ListSelector> kDeviceQuerySelectors;      // from format 281
constexpr std::span<const ListSelector> kNamedSetting53Selectors;   // from format 275
constexpr std::span<const ListSelector> kPjlItemSelectors;          // from format 301
constexpr std::span<const ListSelector> kPriorCheckSelectors;       // from format 278

}  // namespace

DWORD ReadDeviceQueryInfo(const QueryArgs& q) { return FixedBlockBefore(q, 281, kDeviceQuerySelectors); }

DWORD ReadNamedSetting53(const QueryArgs& q) { return FixedBlockBefore(q, 275, kNamedSetting53Selectors); }

DWORD ReadPjlItems(const QueryArgs& q) { return FixedBlockBefore(q, 301, kPjlItemSelectors); }

DWORD ReadPriorCheckItems(const QueryArgs& q) { return FixedBlockBefore(q, 278, kPriorCheckSelectors); }

}  // namespace mdlspec
