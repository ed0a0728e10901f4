// Platform flags (id 76), the id lists (ids 80 to 94) and the constraint
// dependencies (id 95).
#include <cstring>

#include "mdlspec/src/nested.h"
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

// {u32 key; u32 flags}, both words as stored. Callers size their buffer for
// every entry also when they ask for one key.
bool BuildPlatformFlags(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, PlatformFlagsRecord, key, e.U32(0));
    SET_FIELD(rec, PlatformFlagsRecord, flags, e.U32(4));
    return true;
}

constexpr ListSelector kPlatformSelectors[] = {
    {1, sizeof(PlatformFlagsRecord), kFmtOldest, SelectorForm::kPerEntry, BuildPlatformFlags,
     kSelectorFullSizeWithIndex},
};

bool BuildListedId(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, ListedIdRecord, id, e.U32(0));
    return true;
}

constexpr ListSelector kIdListSelectors[] = {
    {1, sizeof(ListedIdRecord), kFmtOldest, SelectorForm::kPerEntry, BuildListedId,
     kSelectorFullSizeWithIndex},
};

// {u32 key; u32 n; u32 value[n]}: one {key, value} pair per value. With an
// index the walk ends at the first entry of that key that has values.
uint64_t CountDependencies(FieldReader& e, WORD index, bool* last) {
    if (index != 0 && static_cast<uint16_t>(e.U32(0)) != index) return 0;
    const uint32_t values = e.U32(4);
    if (index != 0 && values > 0) *last = true;
    return values;
}

void WriteDependencies(FieldReader& e, WORD, uint8_t* out, DWORD recordSize) {
    const uint32_t key = e.U32(0);
    const uint32_t values = e.U32(4);
    for (uint32_t i = 0; i < values && e.ok(); ++i) {
        uint8_t* rec = out + uint64_t(i) * recordSize;
        SET_FIELD(rec, ConstraintPairRecord, key, key);
        SET_FIELD(rec, ConstraintPairRecord, value, e.U32(8 + 4 * uint64_t(i)));
    }
}

constexpr NestedSelector kDependencies = {sizeof(ConstraintPairRecord), CountDependencies,
                                          WriteDependencies};

}  // namespace

DWORD ReadPlatformFlags(const QueryArgs& q) {
    return RunListFrame(q, {kPlatformSelectors});
}

DWORD ReadIdList(const QueryArgs& q) {
    return RunListFrame(q, {kIdListSelectors});
}

DWORD ReadConstraintDependencies(const QueryArgs& q) {
    InfoCursor cursor;
    cursor.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;
    if (q.selector != 1) {
        if (q.count) *q.count = 0;
        return kNotSupported;
    }
    if (DWORD r = ValidateListWalk(q.image, cursor)) return r;
    uint64_t pairs;
    if (DWORD r = WalkNested(q.image, cursor, q.index, kDependencies, 0, nullptr, &pairs)) return r;
    const uint64_t needed = pairs * sizeof(ConstraintPairRecord);
    if (needed > 0xFFFFFFFFu) return kBadData;
    if (!q.buffer || *q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        if (q.count) *q.count = 0;
        return q.buffer ? kTooSmall : kOk;
    }
    if (pairs == 0) {
        // Nothing to depend on: with a key that is "not found", without one an
        // empty table of size 0.
        if (q.count) *q.count = 0;
        if (q.index != 0) return kNotFound;
        *q.size = 0;
        return kOk;
    }
    std::memset(q.buffer, 0, static_cast<size_t>(needed));
    uint64_t written;
    WalkNested(q.image, cursor, q.index, kDependencies, pairs, static_cast<uint8_t*>(q.buffer),
               &written);
    if (q.count) *q.count = static_cast<DWORD>(written);
    return kOk;
}

}  // namespace mdlspec
