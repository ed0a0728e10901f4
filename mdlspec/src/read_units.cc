// The duplex unit (id 25), the option lists (ids 32 and 33), the hard disk
// unit (id 35), memory (id 36) and the installable-option view (id 37) that
// gathers the unit tables for the Device page.
#include <map>
#include <new>
#include <vector>

#include "mdlspec/src/read_common.h"

namespace mdlspec {
namespace {

// ---------------------------------------------------------------------------
// Duplex unit, id 25

uint64_t DuplexEntryLength(uint16_t fv) {
    // The 80 bytes are two words and a 72-byte name. The reverse flags add a word behind the name
    // (84), and the newest form inserts one more word ahead of it (88).
    return fv < kFmtReverseFlags ? 80 : fv < kFmtTrailingFlags ? 84 : 88;
}
// In the newest form the margin string id occupies offset 8 and pushes the name, and what follows
// it, up by 4.
uint64_t DuplexNameAt(uint16_t fv) {
    return fv >= kFmtTrailingFlags ? 12 : 8;
}

// The header bytes are copied as stored, while the word at 20 is set through its own field. The
// entry count follows at 24 and the entries at 28, which BuildDuplexTrailer depends on.
bool BuildDuplexHeader(const BuildContext&, FieldReader& s, uint8_t* rec) {
    using R = DuplexHeaderRecord;
    const uint8_t* header = s.Bytes(0, sizeof(R::header));
    if (!header) return false;
    std::memcpy(FIELD_AT(rec, R, header), header, sizeof(R::header));
    SET_FIELD(rec, R, value20, s.U32(20));
    return true;
}

bool BuildDuplexNames(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    using R = DuplexNameRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    PutNameRecord(e, DuplexNameAt(ctx.formatVersion), FIELD_AT(rec, R, name), 0, true);
    return true;
}

bool BuildDuplexValue(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    using R = DuplexReverseRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    // The flags stand right behind the 72-byte name: at 8 + 72 = 80 in the 84-byte entry and at 12
    // + 72 = 84 in the 88-byte one.
    SET_FIELD(rec, R, reverseFlags, e.U32(DuplexNameAt(ctx.formatVersion) + 72));
    return true;
}

// The trailer follows the entries.
bool BuildDuplexTrailer(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    const int32_t count = s.I32(24);
    // Two entries of 84 bytes give 28 + 168 = 196, so the four margin words are at 196, 200, 204
    // and 208. A count of zero or less places them directly at 28.
    const uint64_t at = 28 + uint64_t(count > 0 ? count : 0) * DuplexEntryLength(ctx.formatVersion);
    using R = DuplexMarginsRecord;
    SET_FIELD(rec, R, marginDefaultIn, s.U32(at));
    SET_FIELD(rec, R, marginMaxIn, s.U32(at + 4));
    SET_FIELD(rec, R, marginDefaultMm, s.U32(at + 8));
    SET_FIELD(rec, R, marginMaxMm, s.U32(at + 12));
    return true;
}

// Offsets 8 and 84 have this meaning only in the 88-byte entry; in shorter ones the name starts at
// 8. The row's minimum format kFmtTrailingFlags is what keeps older entries away. The word at 84
// is the same one that selector 3 returns as reverseFlags for this form.
bool BuildDuplexWords(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = DuplexMarginStringRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, marginStringId, e.U32(8));
    SET_FIELD(rec, R, value84, e.U32(84));
    return true;
}

constexpr ListSelector kDuplexSelectors[] = {
    {1, sizeof(DuplexHeaderRecord), kFmtOldest, SelectorForm::kBlock, BuildDuplexHeader},
    {2, sizeof(DuplexNameRecord), kFmtPaperPairs, SelectorForm::kPerEntry, BuildDuplexNames},
    {3, sizeof(DuplexReverseRecord), kFmtReverseFlags, SelectorForm::kPerEntry, BuildDuplexValue},
    {4, sizeof(DuplexMarginsRecord), kFmtModesNotAllowed, SelectorForm::kBlock, BuildDuplexTrailer},
    {5, sizeof(DuplexMarginStringRecord), kFmtTrailingFlags, SelectorForm::kPerEntry,
     BuildDuplexWords},
};

// ---------------------------------------------------------------------------
// Option lists, ids 32 and 33, and the unit lists of ids 35 and 36: 16-byte
// entries {id; u32; u32; u32}.

// The word at offset 6 stays 0: nothing inside the entry feeds it.
bool BuildOption32(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = OptionListRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, shortValue, e.U32(8));
    SET_FIELD(rec, R, longValue, e.U32(12));
    return true;
}
// Id 33 stores its last two words in the opposite order to id 32: the long value is at 8 and the
// short one at 12. Merging the two builders would swap the values of one list.
bool BuildOption33(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = OptionListRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, shortValue, e.U32(12));
    SET_FIELD(rec, R, longValue, e.U32(8));
    return true;
}
constexpr ListSelector kOption32Selectors[] = {
    {1, sizeof(OptionListRecord), kFmtOldest, SelectorForm::kPerEntry, BuildOption32},
};
constexpr ListSelector kOption33Selectors[] = {
    {1, sizeof(OptionListRecord), kFmtOldest, SelectorForm::kPerEntry, BuildOption33},
};

// Id 35 selector 1: the low 16 bits of the value, sign-extended.
bool BuildHddValue(const BuildContext&, FieldReader& s, uint8_t* rec) {
    // The upper half of the stored word is dropped before widening: 0x0001FFFF becomes 0xFFFFFFFF,
    // and 0x00017FFF becomes 0x00007FFF.
    SET_FIELD(rec, HddValueRecord, value,
              static_cast<uint32_t>(int32_t(static_cast<int16_t>(s.U32(0)))));
    return true;
}
// Here the flags are at 8 and the size at 12, the reverse of the memory modules, although both
// fill the same record type.
bool BuildHddUnit(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = UnitModuleRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    SET_FIELD(rec, R, size, e.U32(12));
    SET_FIELD(rec, R, flags, e.U32(8));
    return true;
}
constexpr ListSelector kHddSelectors[] = {
    {1, sizeof(HddValueRecord), kFmtOldest, SelectorForm::kBlock, BuildHddValue},
    {2, sizeof(UnitModuleRecord), kFmtOldest, SelectorForm::kPerEntry, BuildHddUnit},
};

// Id 36 selector 1: the 20 bytes of values; bytes 20 to 23 are not written.
bool BuildMemoryValues(const BuildContext&, FieldReader& s, uint8_t* rec) {
    // Taking the length from the record layout makes the copy stop just short of the untouched
    // field.
    constexpr size_t kStored = offsetof(MemoryValuesRecord, untouched);
    const uint8_t* values = s.Bytes(0, kStored);
    if (!values) return false;
    std::memcpy(rec, values, kStored);
    return true;
}
bool BuildMemoryModule(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = UnitModuleRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    SET_FIELD(rec, R, size, e.U32(8));
    SET_FIELD(rec, R, flags, e.U32(12));
    return true;
}
// kSelectorNoClear belongs to BuildMemoryValues: it leaves the tail of the record alone, and
// clearing the buffer first would overwrite the caller's bytes there.
constexpr ListSelector kMemorySelectors[] = {
    {1, sizeof(MemoryValuesRecord), kFmtOldest, SelectorForm::kBlock, BuildMemoryValues,
     kSelectorNoClear},
    {2, sizeof(UnitModuleRecord), kFmtOldest, SelectorForm::kPerEntry, BuildMemoryModule},
};

// The unit lists of ids 35 and 36 offer selector 2 only when they hold entries.
DWORD ReadUnitList(const QueryArgs& q, std::span<const ListSelector> selectors) {
    if (q.selector == 2) {
        // A separate cursor is opened just to see whether there is a first entry. An error from
        // opening is returned as it is; an empty list is answered as a selector that is not
        // offered.
        InfoCursor c;
        c.selector = 2;
        if (DWORD r = BeginInfoList(q.image, q.infoId, &c)) return r;
        if (!c.hasCurrent) return NotOffered(q);
    }
    return RunCheckedListFrame(q, {selectors});
}

// ---------------------------------------------------------------------------
// Installable options, id 37

// Walks the listed ids of every group in stored order: visit(WORD id) returns
// true to go on.
template <typename Visit>
DWORD ForEachListedId(const QueryArgs& q, const InfoCursor& opened, Visit&& visit) {
    const SpecView view = ViewOf(q.image);
    // The walk moves a copy, so the caller's cursor still stands at the first group and can be
    // used for another walk.
    InfoCursor c = opened;
    while (c.hasCurrent) {
        uint64_t length;
        // The cursor says there is a current entry, so any result other than kEntry means its
        // length cannot be determined.
        if (EntryLength(q.image, c, &length) != Step::kEntry) return kBadData;
        FieldReader group(view, c.current, length);
        const uint32_t n = group.U32(0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t id = group.U32(4 + 4 * uint64_t(i));
            // The count n is not checked beforehand. This test ends the loop at the first id
            // outside the group, so a huge n does not keep it running, and the visitor does not
            // see an id that failed to read.
            if (!group.ok()) return kBadData;
            // A visitor that returns false has what it wants; the walk stops with kOk and the
            // remaining groups are not looked at.
            if (!visit(static_cast<WORD>(id))) return kOk;
        }
        // Catches a group whose count word itself cannot be read, where the loop above may not
        // have run at all.
        if (!group.ok()) return kBadData;
        if (NextInfoEntry(q.image, &c) == Step::kBadData) return kBadData;
    }
    return kOk;
}

// Selector 1: {u16 id; 2 zero bytes} per listed id.
DWORD ReadListedIds(const QueryArgs& q, const InfoCursor& opened) {
    auto produce = [&](RecordSink& sink) -> DWORD {
        return ForEachListedId(q, opened, [&](WORD id) {
            if (q.index != 0 && id != q.index) return true;
            SET_FIELD(sink.Next(), ListedTypeRecord, type, id);
            // With an index the first match ends the walk; without one, repeated ids are all kept.
            // For the list 25, 32, 25, index 0 gives three records and index 25 gives one.
            return q.index == 0;
        });
    };
    return RunNestedFrame(q, sizeof(ListedTypeRecord), true, NoRecords::kNotFoundWithIndex,
                          produce);
}

// A whole answer of another id: size probe, zero-filled block, fetch. False
// when either call fails (that type then contributes nothing).
bool FetchAll(const ModelSpecFile* image, WORD id, WORD index, DWORD selector,
              std::vector<uint8_t>* out, DWORD* count) {
    DWORD size = 0, n = 0;
    // With no buffer the call reports the size needed, which then fixes the allocation for the
    // real fetch.
    if (GetMyPrinterInfo({image, id, index, selector, nullptr, &size, &n}) != kOk) return false;
    // An answer is bounded by the records the image can hold; refuse absurd sizes.
    if (size > (64u << 20)) return false;
    try {
        // Running out of memory is turned into false like any other failure, so this allocation
        // cannot throw out of the query.
        out->assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    n = 0;
    // The caller's count is set only after this call succeeds, but the vector may already have
    // been resized when it fails. Callers must go by the result and not by the vector's size.
    if (GetMyPrinterInfo({image, id, index, selector, out->data(), &size, &n}) != kOk) return false;
    *count = n;
    return true;
}

// Appends one record. The local copy starts zeroed, so bytes that no field covers have a fixed
// value in the answer.
void PutOption(std::vector<uint8_t>* recs, WORD type, WORD id, WORD value, DWORD flags) {
    using R = InstallableOptionRecord;
    uint8_t r[sizeof(R)] = {};
    SET_FIELD(r, R, optionType, type);
    SET_FIELD(r, R, optionId, id);
    SET_FIELD(r, R, value, value);
    SET_FIELD(r, R, flags, flags);
    recs->insert(recs->end(), r, r + sizeof(r));
}

// A read past the end gives 0 instead of failing. Bytes are joined low first, so 0x34 0x12 gives
// 0x1234.
uint16_t Rd16(const std::vector<uint8_t>& d, size_t off) {
    return off + 2 <= d.size() ? static_cast<uint16_t>(d[off] | d[off + 1] << 8) : 0;
}
uint32_t Rd32(const std::vector<uint8_t>& d, size_t off) {
    return off + 4 <= d.size() ? SpecView::Le32(d.data() + off) : 0;
}

// The option records of one listed type T.
std::vector<uint8_t> OptionsOf(const ModelSpecFile* image, WORD type) {
    std::vector<uint8_t> recs;
    // For these types the per-unit records are under selector 2; the others are asked for selector
    // 1. If id 37 were itself listed, it would be asked for its plain id list and not for option
    // records, so the gathering does not call itself again.
    const bool unitList = type == 26 || (type >= 34 && type <= 36);
    std::vector<uint8_t> data;
    DWORD n = 0;
    // A type that cannot be fetched yields an empty list and not an error, so one missing table
    // does not spoil the answer for the others.
    if (!FetchAll(image, type, 0, unitList ? 2 : 1, &data, &n)) return recs;

    auto each = [&](size_t recordSize, auto&& put) {
        // Both limits apply: the reported number of records, and the whole records the data really
        // holds. With n = 3, 16-byte records and 40 bytes of data, put is called for offsets 0 and
        // 16.
        for (size_t i = 0; i < n && (i + 1) * recordSize <= data.size(); ++i) put(i * recordSize);
    };
    switch (type) {
        case 26: {
            // Per-unit source flags and the sources' own records, when offered.
            std::vector<uint8_t> flags, sources;
            DWORD nFlags = 0, nSources = 0;
            // Failing to get the flags or the sources is tolerated. A count of 0 makes the
            // matching loop below find nothing, and the unit's own values remain in use.
            if (!FetchAll(image, 26, 0, 8, &flags, &nFlags)) nFlags = 0;
            if (!FetchAll(image, 26, 0, 3, &sources, &nSources)) nSources = 0;
            using U = OptionalTrayRecord;
            using S = PaperSourceRecord;
            using F = TraySourceUnitRecord;
            each(sizeof(U), [&](size_t u) {
                const uint16_t unit = Rd16(data, u + offsetof(U, unitId));
                const uint16_t k = Rd16(data, u + offsetof(U, sourceCount));
                // The stored source count may exceed what the record has room for, so it is also
                // limited by the array's size.
                for (uint32_t s = 0; s < k && s < std::size(U{}.sourceIds); ++s) {
                    const uint16_t source =
                        Rd16(data, u + offsetof(U, sourceIds) + sizeof(WORD) * s);
                    // The unit's own value and flags are the defaults; the two searches below
                    // replace them when they find a match.
                    uint16_t value = Rd16(data, u + offsetof(U, value4));
                    uint32_t unitFlags = Rd32(data, u + offsetof(U, flags));
                    // The first source record with this id, as an index query finds it.
                    for (size_t r = 0; r < nSources && (r + 1) * sizeof(S) <= sources.size(); ++r) {
                        if (Rd16(sources, r * sizeof(S) + offsetof(S, id)) == source) {
                            value = Rd16(sources, r * sizeof(S) + offsetof(S, stringId));
                            break;
                        }
                    }
                    for (size_t r = 0; r < nFlags && (r + 1) * sizeof(F) <= flags.size(); ++r) {
                        // Source and unit must both match, since these flags belong to the pair
                        // and not to the source alone.
                        if (Rd16(flags, r * sizeof(F) + offsetof(F, sourceId)) == source &&
                            Rd16(flags, r * sizeof(F) + offsetof(F, unitId)) == unit) {
                            unitFlags = Rd32(flags, r * sizeof(F) + offsetof(F, unitSourceFlags));
                            break;
                        }
                    }
                    // One option record results per source of a unit, and its option id is the
                    // source id. The unit id serves only for the flags lookup.
                    PutOption(&recs, 26, source, value, unitFlags);
                }
            });
            break;
        }
        case 25: {
            using R = DuplexHeaderRecord;
            if (data.size() < sizeof(R)) break;
            const uint32_t header = Rd32(data, offsetof(R, header));
            // The type has a single record with 25 as its option id as well. Header bit 0 becomes
            // flag 1 and bit 6 becomes flag 2, so a header of 0x41 gives 3 and 0x40 alone gives 2.
            PutOption(&recs, 25, 25, Rd16(data, offsetof(R, value20)),
                      (header & 1 ? 1 : 0) | (header & 0x40 ? 2 : 0));
            break;
        }
        case 27:
            using R = FinisherSummaryRecord;
            each(sizeof(R), [&](size_t r) {
                PutOption(&recs, 27, Rd16(data, r + offsetof(R, finisherId)),
                          Rd16(data, r + offsetof(R, value)),
                          Rd32(data, r + offsetof(R, installFlags)));
            });
            break;
        case 32:
        case 33:
        case 35:
        case 36: {
            // The option lists' long value and the units' flags share the offset.
            using R = UnitModuleRecord;
            // The shared reading below is valid for lists 32 and 33 only while this holds. Moving
            // a field in either record breaks the build here instead of silently returning wrong
            // flags.
            static_assert(sizeof(OptionListRecord) == sizeof(R) &&
                          offsetof(OptionListRecord, longValue) == offsetof(R, flags));
            each(sizeof(R), [&](size_t r) {
                PutOption(&recs, type, Rd16(data, r + offsetof(R, id)),
                          Rd16(data, r + offsetof(R, value)), Rd32(data, r + offsetof(R, flags)));
            });
            break;
        }
        case 34: {
            using R = OutputTrayRecord;
            each(sizeof(R), [&](size_t r) {
                PutOption(&recs, 34, Rd16(data, r + offsetof(R, trayId)),
                          Rd16(data, r + offsetof(R, stringId)),
                          Rd32(data, r + offsetof(R, value8)));
            });
            break;
        }
        default:
            // For a type without its own case only the number of records counts: each one gives an
            // option record with the type set and everything else 0.
            for (DWORD i = 0; i < n; ++i) PutOption(&recs, type, 0, 0, 0);
            break;
    }
    return recs;
}

// Selector 2: the option records of every listed type (the index selects one
// type), gathered from the other ids.
DWORD ReadInstallableOptionRecords(const QueryArgs& q, const InfoCursor& opened) {
    std::map<WORD, std::vector<uint8_t>> byType;
    // First the listed types in order, each type's records fetched once.
    std::vector<WORD> types;
    DWORD r = ForEachListedId(q, opened, [&](WORD id) {
        // With an index the walk stops at the first match, so types then holds at most one
        // element; without one it may hold repeats.
        if (q.index != 0 && id != q.index) return true;
        types.push_back(id);
        return q.index == 0;
    });
    if (r) return r;
    uint64_t total = 0;
    for (WORD t : types) {
        auto it = byType.find(t);
        // A type listed twice is fetched once but counted twice in total, because the copy loop
        // below writes its records once per listing.
        if (it == byType.end()) it = byType.emplace(t, OptionsOf(q.image, t)).first;
        total += it->second.size();
    }
    auto setCount = [&](DWORD n) {
        if (q.count) *q.count = n;
    };
    // The index names a type that is not listed. A listed type without any option records is a
    // different case: it goes on with a total of 0 and ends in kOk if the buffer is given or not.
    if (q.index != 0 && types.empty()) {
        if (!q.buffer) *q.size = 0;
        setCount(0);
        return kNotFound;
    }
    // The size is reported through a DWORD, so a total that does not fit is refused before any
    // cast.
    if (total > 0xFFFFFFFFu) return kBadData;
    if (!q.buffer) {
        *q.size = static_cast<DWORD>(total);
        setCount(0);
        return kOk;
    }
    if (*q.size < total) {
        *q.size = static_cast<DWORD>(total);
        setCount(0);
        return kTooSmall;
    }
    uint8_t* out = static_cast<uint8_t*>(q.buffer);
    std::memset(out, 0, static_cast<size_t>(total));
    for (WORD t : types) {
        // This lookup adds nothing to the map, since the first pass has stored an entry for each
        // element of types.
        const std::vector<uint8_t>& recs = byType[t];
        // An empty vector may return a null pointer from data(), which must not be passed to
        // memcpy even for zero bytes.
        if (!recs.empty()) std::memcpy(out, recs.data(), recs.size());
        out += recs.size();
    }
    // The total is in bytes, while the count is given in records.
    setCount(static_cast<DWORD>(total / sizeof(InstallableOptionRecord)));
    return kOk;
}

}  // namespace

DWORD ReadDuplexUnit(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kDuplexSelectors});
}

DWORD ReadOptionList32(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kOption32Selectors});
}

DWORD ReadOptionList33(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kOption33Selectors});
}

DWORD ReadHddUnit(const QueryArgs& q) {
    return ReadUnitList(q, kHddSelectors);
}

DWORD ReadMemoryOptions(const QueryArgs& q) {
    return ReadUnitList(q, kMemorySelectors);
}

DWORD ReadInstallableOptions(const QueryArgs& q) {
    InfoCursor opened;
    opened.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
    // The whole list is checked before the selector is looked at, so a damaged list is reported as
    // such even when the selector is not offered.
    if (DWORD r = ValidateListWalk(q.image, opened)) return r;
    if (q.selector == 1) return ReadListedIds(q, opened);
    if (q.selector == 2) return ReadInstallableOptionRecords(q, opened);
    return NotOffered(q);
}

}  // namespace mdlspec
