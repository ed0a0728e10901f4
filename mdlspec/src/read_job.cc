// Ids 51, 53, 65 and 71: fixed blocks in the older formats, lists later. Up to
// the format of its list layout each of them hands the call to the fixed-block
// reader (index 0; id 71 has no block there and answers 50).
//
// In the list formats: the device query entries (51), the named settings (53),
// the PJL header and trailer items with their format texts (65) and the two
// request lists of the check before printing (71).
#include <cstring>

#include "mdlspec/src/nested.h"
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

DWORD FixedBlockBefore(const QueryArgs& q, uint16_t listFormat, const ListReaderDef& list) {
    if (FormatOf(q.image) < listFormat) {
        return ReadFixedInfoBlock(q.image, q.infoId, q.selector, q.buffer, q.size, q.count);
    }
    return RunListFrame(q, list);
}

// A 1-based position instead of a key (id 51 selector 3).
bool ByPosition(FieldReader&, uint32_t position, WORD index) {
    return position == index;
}

// The heads of ids 51, 65 and 71: one flags word, or two words.
bool BuildFlagsWord(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, FlagsWordRecord, flags, s.U32(0));
    return true;
}

bool BuildTwoWords(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, TwoWordsRecord, word0, s.U32(0));
    SET_FIELD(rec, TwoWordsRecord, word4, s.U32(4));
    return true;
}

// ---- id 51, from format 281 ------------------------------------------------------

// {u32 value; char name[12]}: the name is read inside its own 12 bytes.
bool BuildDeviceQueryEntry(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = DeviceQueryRecord;
    SET_FIELD(rec, R, value, e.U32(0));
    e.Text(4, 12, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    return true;
}

constexpr ListSelector kDeviceQuerySelectors[] = {
    {1, sizeof(FlagsWordRecord), kFmtDeviceQueryList, SelectorForm::kBlock, BuildFlagsWord},
    {2, sizeof(TwoWordsRecord), kFmtDeviceQueryList, SelectorForm::kBlock, BuildTwoWords},
    {3, sizeof(DeviceQueryRecord), kFmtDeviceQueryList, SelectorForm::kPerEntry,
     BuildDeviceQueryEntry},
};

// ---- id 53, from format 275 ------------------------------------------------------

bool BuildNamedSettingHeader(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, NamedSettingHeaderRecord, value, s.U32(0));
    SET_FIELD(rec, NamedSettingHeaderRecord, defaultId, s.U32(4));
    return true;
}

bool BuildNamedSetting(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = NamedSettingRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    SET_FIELD(rec, R, value12, e.U32(12));
    e.Text(16, 32, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    return true;
}

constexpr ListSelector kNamedSetting53Selectors[] = {
    {1, sizeof(NamedSettingHeaderRecord), kFmtNamedSettingList, SelectorForm::kBlock,
     BuildNamedSettingHeader},
    {2, sizeof(NamedSettingRecord), kFmtNamedSettingList, SelectorForm::kPerEntry,
     BuildNamedSetting},
};

// ---- id 65, from format 301 ------------------------------------------------------

bool BuildPjlItem(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = PjlItemRecord;
    SET_FIELD(rec, R, item, e.U32(0));
    SET_FIELD(rec, R, textFlags, e.U32(4));
    SET_FIELD(rec, R, maxLength, e.U32(8));
    SET_FIELD(rec, R, value12, e.U32(12));
    return true;
}

constexpr ListSelector kPjlItemSelectors[] = {
    {1, sizeof(FlagsWordRecord), kFmtPjlItemList, SelectorForm::kBlock, BuildFlagsWord},
    {2, sizeof(TwoWordsRecord), kFmtPjlItemList, SelectorForm::kBlock, BuildTwoWords},
    {3, sizeof(PjlItemRecord), kFmtPjlItemList, SelectorForm::kPerEntry, BuildPjlItem},
};

// Selector 4: the format texts of the taken items, {u32 key; u32 length;
// char text[length]} each after the entry's 20 bytes. With an index the walk
// ends at the first taken item that has texts.
uint64_t CountPjlTexts(FieldReader& e, WORD index, bool* last) {
    if (index != 0 && static_cast<uint16_t>(e.U32(0)) != index) return 0;
    const uint32_t texts = e.U32(16);
    if (index != 0 && texts > 0) *last = true;
    return texts;
}

void WritePjlTexts(FieldReader& e, WORD, uint8_t* out, DWORD recordSize) {
    const uint32_t item = e.U32(0);
    const uint32_t texts = e.U32(16);
    uint64_t off = 20;
    for (uint32_t i = 0; i < texts && e.ok(); ++i) {
        uint8_t* rec = out + uint64_t(i) * recordSize;
        const uint32_t length = e.U32(off + 4);
        using R = PjlTextRecord;
        SET_FIELD(rec, R, item, item);
        SET_FIELD(rec, R, variant, e.U32(off));
        e.Text(off + 8, length, TEXT_FIELD(rec, R, text), TEXT_CAPACITY(R, text));
        off += 8 + uint64_t(length);
    }
}

constexpr NestedSelector kPjlTexts = {sizeof(PjlTextRecord), CountPjlTexts, WritePjlTexts};

DWORD ReadPjlTexts(const QueryArgs& q) {
    InfoCursor cursor;
    cursor.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;
    if (DWORD r = ValidateListWalk(q.image, cursor)) return r;
    uint64_t texts;
    if (DWORD r = WalkNested(q.image, cursor, q.index, kPjlTexts, 0, nullptr, &texts)) return r;
    const uint64_t needed = texts * sizeof(PjlTextRecord);
    if (needed > 0xFFFFFFFFu) return kBadData;
    if (!q.buffer || *q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        if (q.count) *q.count = 0;
        return q.buffer ? kTooSmall : kOk;
    }
    // The whole answer is known to fit, so nothing is written before it is.
    std::memset(q.buffer, 0, static_cast<size_t>(needed));
    uint64_t written;
    WalkNested(q.image, cursor, q.index, kPjlTexts, texts, static_cast<uint8_t*>(q.buffer),
               &written);
    if (q.count) *q.count = static_cast<DWORD>(written);
    return written == 0 ? kNotFound : kOk;
}

// ---- id 71, from format 278 ------------------------------------------------------

// {id; u32 at 4; u32 at 8; i32 k; k pairs {key; value}} -> the entry with the
// keys of at most `max` pairs.
void PutRequestEntry(FieldReader& e, uint8_t* rec, uint32_t max) {
    using R = PriorCheckEntryRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    const int32_t pairs = e.I32(12);
    const uint32_t n = pairs <= 0                           ? 0
                       : static_cast<uint32_t>(pairs) < max ? static_cast<uint32_t>(pairs)
                                                            : max;
    SET_FIELD(rec, R, pairCount, n);
    for (uint32_t i = 0; i < n; ++i) SET_ELEMENT(rec, R, keys, i, e.U32(16 + 8 * uint64_t(i)));
}
bool BuildRequestEntry64(const BuildContext&, FieldReader& e, uint8_t* rec) {
    PutRequestEntry(e, rec, 64);
    return true;
}
bool BuildRequestEntry8(const BuildContext&, FieldReader& e, uint8_t* rec) {
    PutRequestEntry(e, rec, 8);
    return true;
}

// The cursor's selector picks the request list: 1 the first, 2 the second.
// Selector 1 reads the section's head and opens neither.
constexpr ListSelector kPriorCheckHead[] = {
    {0, sizeof(TwoWordsRecord), kFmtPriorCheck, SelectorForm::kBlock, BuildTwoWords},
};
constexpr ListSelector kFirstListEntries[] = {
    {1, sizeof(PriorCheckEntryRecord), kFmtPriorCheck, SelectorForm::kPerEntry,
     BuildRequestEntry64},
};
constexpr ListSelector kSecondListEntries[] = {
    {2, kPriorCheckShortEntrySize, kFmtPriorCheck, SelectorForm::kPerEntry, BuildRequestEntry8},
};

uint32_t RequestPairs(FieldReader& e) {
    const int32_t pairs = e.I32(12);
    return pairs > 0 ? static_cast<uint32_t>(pairs) : 0;
}

// With an index only the entry of that id counts, with its first pair.
uint64_t CountRequestPairs(FieldReader& e, WORD index, bool* last) {
    if (index == 0) return RequestPairs(e);
    if (static_cast<uint16_t>(e.U32(0)) != index || RequestPairs(e) == 0) return 0;
    *last = true;
    return 1;
}

void PutPair(FieldReader& e, uint32_t pair, uint8_t* rec) {
    const uint64_t off = 16 + 8 * uint64_t(pair);
    using R = PriorCheckPairRecord;
    SET_FIELD(rec, R, entryId, e.U32(0));
    SET_FIELD(rec, R, flags, e.U32(off));
    SET_FIELD(rec, R, present, 1u);
    SET_FIELD(rec, R, code, e.U32(off + 4));
    SET_FIELD(rec, R, entryValue8, e.U32(8));
}

void WriteRequestPairs(FieldReader& e, WORD index, uint8_t* out, DWORD recordSize) {
    if (index != 0) {
        if (static_cast<uint16_t>(e.U32(0)) == index && RequestPairs(e) > 0) PutPair(e, 0, out);
        return;
    }
    const uint32_t pairs = RequestPairs(e);
    for (uint32_t i = 0; i < pairs && e.ok(); ++i) PutPair(e, i, out + uint64_t(i) * recordSize);
}

constexpr NestedSelector kRequestPairs = {sizeof(PriorCheckPairRecord), CountRequestPairs,
                                          WriteRequestPairs};

// Selectors 2 and 4: one record per pair of one list; with an index the
// first pair of the entry with that id, and the size asked for is one record.
DWORD ReadRequestPairs(const QueryArgs& q, uint16_t list) {
    InfoCursor cursor;
    cursor.selector = list;
    if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;
    if (DWORD r = ValidateListWalk(q.image, cursor)) return r;
    uint64_t pairs;
    if (DWORD r = WalkNested(q.image, cursor, q.index, kRequestPairs, 0, nullptr, &pairs)) return r;
    const uint64_t needed = (q.index != 0 ? 1 : pairs) * sizeof(PriorCheckPairRecord);
    if (needed > 0xFFFFFFFFu) return kBadData;
    if (!q.buffer || *q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        if (q.count) *q.count = 0;
        return q.buffer ? kTooSmall : kOk;
    }
    std::memset(q.buffer, 0, static_cast<size_t>(needed));
    uint64_t written;
    WalkNested(q.image, cursor, q.index, kRequestPairs, pairs, static_cast<uint8_t*>(q.buffer),
               &written);
    if (q.count) *q.count = static_cast<DWORD>(written);
    return q.index != 0 && written == 0 ? kNotFound : kOk;
}

DWORD ReadPriorCheckLists(const QueryArgs& q) {
    QueryArgs list = q;
    switch (q.selector) {
        case 1:
            list.selector = 0;
            return RunListFrame(list, {kPriorCheckHead});
        case 2:
            return ReadRequestPairs(q, 1);
        case 3:
            list.selector = 1;
            return RunListFrame(list, {kFirstListEntries});
        case 4:
            return ReadRequestPairs(q, 2);
        case 5:
            list.selector = 2;
            return RunListFrame(list, {kSecondListEntries});
        default:
            return RunListFrame(q, {});
    }
}

}  // namespace

DWORD ReadDeviceQueryInfo(const QueryArgs& q) {
    return FixedBlockBefore(q, kFmtDeviceQueryList, {kDeviceQuerySelectors, ByPosition});
}

DWORD ReadNamedSetting53(const QueryArgs& q) {
    return FixedBlockBefore(q, kFmtNamedSettingList, {kNamedSetting53Selectors});
}

DWORD ReadPjlItems(const QueryArgs& q) {
    if (FormatOf(q.image) >= kFmtPjlItemList && q.selector == 4) return ReadPjlTexts(q);
    return FixedBlockBefore(q, kFmtPjlItemList, {kPjlItemSelectors});
}

DWORD ReadPriorCheckItems(const QueryArgs& q) {
    if (FormatOf(q.image) < kFmtPriorCheck) {
        return ReadFixedInfoBlock(q.image, q.infoId, q.selector, q.buffer, q.size, q.count);
    }
    return ReadPriorCheckLists(q);
}

}  // namespace mdlspec
