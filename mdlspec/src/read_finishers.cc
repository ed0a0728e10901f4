// Finisher units (id 27) with their two item lists and output bins, and the
// printer's own output trays (id 34). From format 283 their entries hold
// variable lists, so these readers walk the entries themselves; every piece
// is read through a FieldReader bounded by the image.
//
// The two item lists of a finisher are named neutrally (first and second item
// list): the data files use them for staple and punch modes in either order.
#include "mdlspec/src/read_common.h"

namespace mdlspec {
namespace {

// One output bin (or output tray) of the bin layouts from format 283.
struct BinLayout {
    uint64_t off = 0;       // from the entry start
    uint64_t aCountAt = 0;  // {u32 a; elements}
    // The count as stored, with no cap. The record writers clamp it themselves before they fill
    // fixed arrays, while the element selectors walk it in full.
    uint32_t a = 0;
    // Where the second count sits depends on how many elements the first list holds, so it has to
    // be computed for each bin and can't be a constant.
    uint64_t bCountAt = 0;
    uint32_t b = 0;
    uint64_t elementSize = 16;
    uint64_t tail = 0;  // three u32
    // The offset just past the tail, which is also where the next bin or the next tray entry
    // begins.
    uint64_t end = 0;
};

// Lays out one bin or tray whose fixed part is `fields` bytes long. With off 0, fields 8,
// elementSize 16, two a-elements and one b-element, the a-count is at 8, the b-count at 8 + 4 + 32
// = 44, the tail at 44 + 4 + 16 = 64 and the end at 76.
bool ParseBin(FieldReader& e, uint64_t off, uint64_t fields, uint64_t elementSize, BinLayout* bin) {
    bin->off = off;
    bin->elementSize = elementSize;
    bin->aCountAt = off + fields;
    bin->a = e.U32(bin->aCountAt);
    bin->bCountAt = SkipCountedList(e, bin->aCountAt, elementSize);
    bin->b = e.U32(bin->bCountAt);
    bin->tail = SkipCountedList(e, bin->bCountAt, elementSize);
    bin->end = bin->tail + 12;
    // The tail words aren't needed yet, but asking for their 12 bytes makes ok() answer for the
    // bin up to its end.
    e.Bytes(bin->tail, 12);
    return e.ok();
}

// The fields of a finisher bin or an output tray before its lists.
uint64_t FinisherBinFields(uint16_t fv) {
    // The 16-byte form holds id, string id and two full words, which PutBinLists reads at +8 and
    // +12. The 84-byte form is the 44-byte one with a 40-byte name block put in at +12, so the
    // fields behind it move from +12 to +52.
    if (fv == kFmtFinisherItemLists) return 8;
    if (fv == kFmtFinisherNames) return 16;
    return fv < kFmtUnitNameBlocks ? 44 : 84;
}
uint64_t TrayFields(uint16_t fv) {
    // Trays have no 16-byte form: they stay at three words until the 44-byte fields arrive. The
    // last step, from 84 to 100, adds the 16 bytes of text that PutTrayName reads at +84.
    // ForEachTray asks for this size only from format 283.
    if (fv < kFmtBinFields44) return 12;
    if (fv < kFmtUnitNameBlocks) return 44;
    return fv < kFmtTrayNames ? 84 : 100;
}

// A counted list inside a finisher entry, with offsets from the entry start. For the bins of
// formats before 283 there is no leading word, and wordAt is the offset of the count itself.
struct ItemList {
    uint64_t wordAt = 0;  // {u32 word; u32 n; items}
    uint32_t n = 0;
    uint64_t first = 0;
    uint64_t itemSize = 0;
};

struct FinisherLayout {
    uint16_t id = 0;
    ItemList list1, list2;
    // From format 283 itemSize stays 0 here because bins differ in length, so first + i * itemSize
    // must not be used on them. Before 283 they are 16 bytes each.
    ItemList bins;  // list 3 (bins are variable: walk them with ParseBin)
    uint64_t binFields = 0;
    uint64_t binElementSize = 16;
    uint64_t length = 0;
};

// The bytes ahead of the first item list. 32 is the 16-byte form plus a 16-byte name at +8; 76
// adds the capabilities word at +32 and a 40-byte name block at +36.
uint64_t FinisherFixed(uint16_t fv) {
    if (fv == kFmtFinisherItemLists) return 16;
    return fv < kFmtUnitNameBlocks ? 32 : 76;
}
// Three head words and then the values: 12 + 3 * 4 = 24, 12 + 4 * 4 = 28 and 12 + 5 * 4 = 32. From
// format 293 a 40-byte name block stands between head and values, which gives 72.
uint64_t List1ItemSize(uint16_t fv) {
    if (fv < kFmtFinisherItemV4) return 24;
    if (fv < kFmtFinisherItemV5) return 28;
    return fv < kFmtUnitNameBlocks ? 32 : 72;
}
// In format 283 the two values follow the two id words directly (16 bytes); a third head word
// makes it 20. The 40-byte name block gives 60, and the 32-byte second name gives 92. The offsets
// in PutList2Item have to follow these sizes.
uint64_t List2ItemSize(uint16_t fv) {
    if (fv == kFmtFinisherItemLists) return 16;
    if (fv < kFmtUnitNameBlocks) return 20;
    return fv < kFmtItemName2 ? 60 : 92;
}

ItemList ParseItemList(FieldReader& e, uint64_t at, uint64_t itemSize) {
    ItemList l;
    l.wordAt = at;
    l.n = e.U32(at + 4);
    l.first = at + 8;
    l.itemSize = itemSize;
    // The whole run of items is claimed at once, with the product taken in 64 bits so that a large
    // stored count can't wrap to a small length. An empty list claims nothing, and first then
    // points at whatever follows it.
    if (l.n > 0) e.Bytes(l.first, uint64_t(l.n) * itemSize);
    return l;
}

// Lays out one finisher entry at the reader's start (e reaches the image end).
bool ParseFinisher(FieldReader& e, uint16_t fv, FinisherLayout* f) {
    // Only the low 16 bits are kept, because the id is compared with the 16-bit query index. The
    // per-finisher records copy the full word from the entry instead.
    f->id = static_cast<uint16_t>(e.U32(0));
    if (fv < kFmtFinisherItemLists) {
        // Only the bins, {id; u32; two values}, 16 bytes each after a signed count.
        int32_t n = e.I32(16);
        // The count is signed in these formats. A negative one has to be refused before the cast
        // below, which would turn it into a huge unsigned number.
        if (n < 0) return false;
        f->bins = {16, static_cast<uint32_t>(n), 20, 16};
        // Three bins, for example, make an entry of 20 + 48 = 68 bytes.
        f->length = 20 + 16 * uint64_t(n);
        e.Bytes(0, f->length);
        return e.ok();
    }
    // From here each part starts where the one before it ends, so the lists must be laid out in
    // stored order: list 1, list 2, then the bins.
    f->list1 = ParseItemList(e, FinisherFixed(fv), List1ItemSize(fv));
    uint64_t p = f->list1.first + uint64_t(f->list1.n) * f->list1.itemSize;
    f->list2 = ParseItemList(e, p, List2ItemSize(fv));
    p = f->list2.first + uint64_t(f->list2.n) * f->list2.itemSize;
    // This one format carries two more counted lists and 24 bytes between list 2 and the bins. No
    // record here reports them, but without the skip the bin count would be read from the wrong
    // place.
    if (fv == kFmtFinisherNames) {
        p = SkipCountedList(e, p, 16);
        p = SkipCountedList(e, p, 16);
        p += 24;
    }
    f->bins.wordAt = p;
    f->bins.n = e.U32(p + 4);
    f->bins.first = p + 8;
    f->binFields = FinisherBinFields(fv);
    // In this format a bin's elements are a bare 4-byte id. PutElement looks at the element size
    // to know whether values follow the id.
    f->binElementSize = fv == kFmtFinisherNames ? 4 : 16;
    p = f->bins.first;
    // The stored count needs no limit of its own: each bin takes up at least 28 bytes (8 of
    // fields, two counts, the tail), so a count that is too large runs into the image end and
    // ParseBin fails.
    for (uint32_t i = 0; i < f->bins.n; ++i) {
        BinLayout bin;
        if (!ParseBin(e, p, f->binFields, f->binElementSize, &bin)) return false;
        p = bin.end;
    }
    f->length = p;
    return e.ok();
}

// Walks the finisher entries; visit(FieldReader& entry, const FinisherLayout&)
// returns 0 to go on, kStop to end the walk, or 13.
constexpr DWORD kStop = 0xFFFFFFFF;

template <typename Visit>
DWORD ForEachFinisher(const ModelSpecFile* image, const InfoCursor& opened, Visit&& visit) {
    const SpecView view = ViewOf(image);
    const uint16_t fv = image->formatVersion;
    uint64_t pos = opened.current;
    // Without a current entry, or with a count of zero or less, the walk visits nothing and
    // returns kOk; what an empty answer means is left to the frame that runs it.
    for (int32_t i = 0; opened.hasCurrent && i < opened.storedCount; ++i) {
        // This has to come before the subtraction in the next line, which is unsigned and would
        // wrap once pos has passed the end.
        if (pos >= view.size()) return kBadData;
        FieldReader rest(view, static_cast<uint32_t>(pos), view.size() - pos);
        FinisherLayout f;
        if (!ParseFinisher(rest, fv, &f)) return kBadData;
        // The layout pass needed a reader that reaches the image end, since the length wasn't
        // known. The visitor gets one cut to this entry, so its reads are bounded by the entry and
        // don't run on into the next finisher.
        FieldReader entry(view, static_cast<uint32_t>(pos), f.length);
        DWORD r = visit(entry, f);
        // kStop is private to the walks and is turned into kOk here. It also leaves before the
        // ok() test below, so a visitor that wants its reads checked must do so before it returns
        // kStop.
        if (r == kStop) return kOk;
        if (r != kOk) return r;
        if (!entry.ok()) return kBadData;
        pos += f.length;
    }
    return kOk;
}

// Calls bin(const BinLayout&) for each bin of a finisher from format 283;
// returns false on bad data.
template <typename Bin>
bool ForEachBin(FieldReader& e, const FinisherLayout& f, Bin&& bin) {
    // Parses the bins again, since FinisherLayout keeps only where they start. The layouts are
    // built from binFields, which ParseFinisher leaves at 0 before format 283, so older entries
    // must not come here.
    uint64_t p = f.bins.first;
    for (uint32_t i = 0; i < f.bins.n; ++i) {
        BinLayout b;
        if (!ParseBin(e, p, f.binFields, f.binElementSize, &b)) return false;
        bin(b);
        p = b.end;
    }
    // The reader is shared with the callback, so this result covers the callback's reads as well
    // as the layout.
    return e.ok();
}

// Value A and B and the six values of the 44- and 84-byte bin fields (a
// finisher bin or an output tray).
uint16_t BinValueA(FieldReader& e, const BinLayout& b, uint16_t fv) {
    // Bins without the 44-byte fields have no such value and give 0. The offset is 12, or 12 + 40
    // = 52 once the name block comes first.
    return fv < kFmtBinFields44 ? 0 : e.U16(b.off + (fv >= kFmtUnitNameBlocks ? 52 : 12));
}
uint16_t BinValueB(FieldReader& e, const BinLayout& b, uint16_t fv) {
    return fv < kFmtBinFields44 ? 0 : e.U16(b.off + (fv >= kFmtUnitNameBlocks ? 68 : 28));
}
void PutBinSixValues(FieldReader& e, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    // The gap at 28 is value B, and value A sits at 12, ahead of the first of these. With the
    // shift of 40 the last value is at 80 and ends exactly at the 84 bytes of the longer form.
    static constexpr uint32_t kAt[6] = {16, 20, 24, 32, 36, 40};
    const uint32_t shift = fv >= kFmtUnitNameBlocks ? 40 : 0;
    for (uint32_t i = 0; i < 6; ++i)
        SET_ELEMENT(rec, BinValuesRecord, values, i, e.U32(b.off + kAt[i] + shift));
}

// ---------------------------------------------------------------------------
// Id 27 records

// Selector 1 (24 per finisher).
void PutFinisherSummary(FieldReader& e, const FinisherLayout& f, uint16_t fv, uint8_t* rec) {
    using R = FinisherSummaryRecord;
    SET_FIELD(rec, R, finisherId, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    // Both flag words move by 16 bytes once the entry has its 16-byte name at +8: from 8 and 12 to
    // 24 and 28.
    SET_FIELD(rec, R, flags, e.U32(fv < kFmtFinisherNames ? 8 : 24));
    SET_FIELD(rec, R, installFlags, e.U32(fv < kFmtFinisherNames ? 12 : 28));
    // The record has room for four ids, and binCount tells how many of them are filled, not how
    // many bins exist: a finisher with six bins reports 4.
    const uint32_t shown = f.bins.n < 4 ? f.bins.n : 4;
    SET_FIELD(rec, R, binCount, shown);
    if (fv < kFmtFinisherItemLists) {
        for (uint32_t i = 0; i < shown; ++i) SET_ELEMENT(rec, R, binIds, i, e.U32(20 + 16 * i));
        return;
    }
    uint32_t i = 0;
    // ForEachBin can't be ended early from the callback, so it passes over every bin and the
    // counter drops those beyond the fourth.
    ForEachBin(e, f, [&](const BinLayout& b) {
        if (i < shown) SET_ELEMENT(rec, R, binIds, i, e.U32(b.off));
        ++i;
    });
}

// Selector 3 (88 per finisher, format 283).
void PutFinisherLists(FieldReader& e, const FinisherLayout& f, uint16_t fv, uint8_t* rec) {
    using R = FinisherListsRecord;
    SET_FIELD(rec, R, finisherId, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    // Format 283 has no name. Its flag words start at +8, and reading text there would return them
    // as characters.
    if (fv >= kFmtFinisherNames) e.Text(8, 16, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    SET_FIELD(rec, R, flags, e.U32(fv == kFmtFinisherItemLists ? 8 : 24));
    SET_FIELD(rec, R, installFlags, e.U32(fv == kFmtFinisherItemLists ? 12 : 28));
    // The three rules are the words that stand directly before each list's count.
    SET_FIELD(rec, R, list1Rule, e.U32(f.list1.wordAt));
    SET_FIELD(rec, R, list2Rule, e.U32(f.list2.wordAt));
    SET_FIELD(rec, R, binRule, e.U32(f.bins.wordAt));
    // As in the summary, the counts are cut to the four ids the record can hold.
    const uint32_t n1 = f.list1.n < 4 ? f.list1.n : 4, n2 = f.list2.n < 4 ? f.list2.n : 4;
    const uint32_t n3 = f.bins.n < 4 ? f.bins.n : 4;
    SET_FIELD(rec, R, list1Count, n1);
    SET_FIELD(rec, R, list2Count, n2);
    SET_FIELD(rec, R, binCount, n3);
    for (uint32_t i = 0; i < n1; ++i)
        SET_ELEMENT(rec, R, list1Ids, i, e.U32(f.list1.first + i * f.list1.itemSize));
    for (uint32_t i = 0; i < n2; ++i)
        SET_ELEMENT(rec, R, list2Ids, i, e.U32(f.list2.first + i * f.list2.itemSize));
    uint32_t i = 0;
    ForEachBin(e, f, [&](const BinLayout& b) {
        if (i < n3) SET_ELEMENT(rec, R, binIds, i, e.U32(b.off));
        ++i;
    });
}

// Selector 11 (48 per finisher, format 293).
void PutFinisherName(FieldReader& e, const FinisherLayout&, uint16_t, uint8_t* rec) {
    using R = FinisherNameRecord;
    SET_FIELD(rec, R, finisherId, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    SET_FIELD(rec, R, flags, e.U32(24));
    SET_FIELD(rec, R, capabilities, e.U32(32));
    PutNameRecord(e, 36, FIELD_AT(rec, R, name), 0, false);
}

// {finisher id; item id; string id} that every item record starts with. it is
// the item's offset.
template <typename R>
void PutItemHead(FieldReader& e, uint16_t finisherId, uint64_t it, uint8_t* rec) {
    // Serves the two record types that call their second word stringId. PutItemRecord fills its
    // head itself because its record names that word differently.
    SET_FIELD(rec, R, finisherId, finisherId);
    SET_FIELD(rec, R, itemId, e.U32(it));
    SET_FIELD(rec, R, stringId, e.U32(it + 4));
}

// Selector 4 (24 per item of the first list).
void PutList1Item(FieldReader& e, uint16_t fid, uint64_t it, uint16_t fv, uint8_t* rec) {
    using R = FinisherItemValuesRecord;
    PutItemHead<R>(e, fid, it, rec);
    // The three values are at +12 here too, but the word at +8 is not passed on and value8 is not
    // written.
    if (fv == kFmtFinisherItemLists) {
        for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, e.U32(it + 12 + 4 * i));
        return;
    }
    SET_FIELD(rec, R, value8, e.U32(it + 8));
    const uint64_t v = fv >= kFmtUnitNameBlocks ? 52 : 12;
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, e.U32(it + v + 4 * i));
}

// Selector 5 (24 per item of the second list).
void PutList2Item(FieldReader& e, uint16_t fid, uint64_t it, uint16_t fv, uint8_t* rec) {
    using R = FinisherItemValuesRecord;
    PutItemHead<R>(e, fid, it, rec);
    // These items have no third head word: the two values come right after the string id, at +8
    // and +12.
    if (fv == kFmtFinisherItemLists) {
        for (uint32_t i = 0; i < 2; ++i) SET_ELEMENT(rec, R, values, i, e.U32(it + 8 + 4 * i));
        return;
    }
    SET_FIELD(rec, R, value8, e.U32(it + 8));
    // The values are the last 8 bytes of the item in each form: 12 of 20, 52 of 60 and 84 of 92.
    const uint64_t v = fv < kFmtUnitNameBlocks ? 12 : fv < kFmtItemName2 ? 52 : 84;
    for (uint32_t i = 0; i < 2; ++i) SET_ELEMENT(rec, R, values, i, e.U32(it + v + 4 * i));
}

// Selector 10 (32 per item of the first list, format 287).
void PutList1ItemLong(FieldReader& e, uint16_t fid, uint64_t it, uint16_t fv, uint8_t* rec) {
    using R = FinisherItemLongRecord;
    PutItemHead<R>(e, fid, it, rec);
    SET_FIELD(rec, R, value8, e.U32(it + 8));
    const uint64_t v = fv >= kFmtUnitNameBlocks ? 52 : 12;
    // Items of formats 287 and 288 end before their fifth value.
    const uint32_t values = fv < kFmtFinisherItemV5 ? 4 : 5;
    // In a 28-byte item the four values fill +12 to +27. A fifth read would land at +28, on the id
    // of the next item.
    for (uint32_t i = 0; i < values; ++i) SET_ELEMENT(rec, R, values, i, e.U32(it + v + 4 * i));
}

// Selectors 12, 13 (48) and 15 (80): FinisherItemRecord, name block at +12.
void PutItemRecord(FieldReader& e, uint16_t fid, uint64_t it, uint16_t, uint8_t* rec) {
    using R = FinisherItemRecord;
    SET_FIELD(rec, R, finisherId, fid);
    SET_FIELD(rec, R, itemId, e.U32(it));
    SET_FIELD(rec, R, stringIdOrBinId, e.U32(it + 4));
    SET_FIELD(rec, R, value8, e.U32(it + 8));
    PutNameRecord(e, it + 12, FIELD_AT(rec, R, name), 0, false);
}
void PutItemRecordName2(FieldReader& e, uint16_t fid, uint64_t it, uint16_t fv, uint8_t* rec) {
    // The longer record starts with the same fields as FinisherItemRecord, so the shared writer
    // can fill that part. Changing the layout of one record means changing the other.
    PutItemRecord(e, fid, it, fv, rec);
    using R = FinisherItemName2Record;
    // The second name begins where the 40-byte name block ends (12 + 40) and runs up to the values
    // at +84.
    e.Text(it + 52, 32, TEXT_FIELD(rec, R, name2), TEXT_CAPACITY(R, name2));
}

using ItemPut = void (*)(FieldReader&, uint16_t, uint64_t, uint16_t, uint8_t*);

// Bin records. fid is 0 for the printer's output trays.
// Selector 6 (192 per bin).
void PutBinLists(FieldReader& e, uint16_t fid, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    using R = BinListsRecord;
    SET_FIELD(rec, R, finisherId, fid);
    SET_FIELD(rec, R, binId, e.U32(b.off));
    SET_FIELD(rec, R, stringId, e.U32(b.off + 4));
    // In the shorter forms +8 is something else: the a-count in format 283, and value A in the
    // 16-byte form.
    if (fv >= kFmtBinFields44) SET_FIELD(rec, R, value8, e.U32(b.off + 8));
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, tail, i, e.U32(b.tail + 4 * i));
    // Here the two values are full words at +8 and +12. The later forms store them as 16 bits at
    // other offsets, and for format 283 the helpers return 0.
    if (fv == kFmtFinisherNames) {
        SET_FIELD(rec, R, valueA, e.U32(b.off + 8));
        SET_FIELD(rec, R, valueB, e.U32(b.off + 12));
    } else {
        SET_FIELD(rec, R, valueA, BinValueA(e, b, fv));
        SET_FIELD(rec, R, valueB, BinValueB(e, b, fv));
    }
    // Cut to the sizes of the id arrays, 64 and 16. Selectors 7 and 8 deliver the elements without
    // this limit.
    const uint32_t a = b.a < 64 ? b.a : 64, bb = b.b < 16 ? b.b : 16;
    SET_FIELD(rec, R, aCount, a);
    SET_FIELD(rec, R, bCount, bb);
    // Steps by the bin's own element size, 4 or 16, because the id is the first word in both.
    for (uint32_t i = 0; i < a; ++i)
        SET_ELEMENT(rec, R, aIds, i, e.U32(b.aCountAt + 4 + i * b.elementSize));
    for (uint32_t i = 0; i < bb; ++i)
        SET_ELEMENT(rec, R, bIds, i, e.U32(b.bCountAt + 4 + i * b.elementSize));
}

// Selector 9 (32 per bin, format 285); id 34 selector 6 with fid 0.
void PutBinValues(FieldReader& e, uint16_t fid, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    using R = BinValuesRecord;
    SET_FIELD(rec, R, finisherId, fid);
    SET_FIELD(rec, R, binId, e.U32(b.off));
    SET_FIELD(rec, R, valueA, BinValueA(e, b, fv));
    SET_FIELD(rec, R, valueB, BinValueB(e, b, fv));
    PutBinSixValues(e, b, fv, rec);
}

// Selector 14 (48 per bin, format 293); id 34 selector 7 with fid 0.
void PutBinItem(FieldReader& e, uint16_t fid, const BinLayout& b, uint16_t, uint8_t* rec) {
    using R = FinisherItemRecord;
    SET_FIELD(rec, R, finisherId, fid);
    // For a bin the id goes into the shared second word and the string id into binStringId; itemId
    // is not written.
    SET_FIELD(rec, R, stringIdOrBinId, e.U32(b.off));
    SET_FIELD(rec, R, binStringId, e.U32(b.off + 4));
    SET_FIELD(rec, R, value8, e.U32(b.off + 8));
    PutNameRecord(e, b.off + 12, FIELD_AT(rec, R, name), 0, false);
}

using BinPut = void (*)(FieldReader&, uint16_t, const BinLayout&, uint16_t, uint8_t*);

// Selectors 7 and 8 (24 per element of a bin's a-list or b-list).
void PutElement(FieldReader& e, uint16_t fid, const BinLayout& b, uint64_t el, uint8_t* rec) {
    using R = BinElementRecord;
    SET_FIELD(rec, R, finisherId, fid);
    SET_FIELD(rec, R, binId, e.U32(b.off));
    SET_FIELD(rec, R, elementId, e.U32(el));
    // A 4-byte element is only an id, so reading values behind it would pick up the ids of its
    // neighbours.
    if (b.elementSize >= 16) {
        for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, e.U32(el + 4 + 4 * i));
    }
}

// Names the level that yields one record each: the items of list 1 or 2, the bins, or the elements
// of the a-list or b-list within each bin.
enum class Nest : uint8_t { kList1, kList2, kBins, kAElements, kBElements };

struct FinisherSelector {
    DWORD selector;
    DWORD recordSize;
    uint16_t minFormat;
    Nest nest;
    bool clear;
    // Needed for kList1 and kList2, just as bin is for kBins; ReadFinisherItems calls them without
    // a null test. The two element levels use neither, as they go straight to PutElement.
    ItemPut item = nullptr;
    BinPut bin = nullptr;
};

// Selector 2 (16 per bin) in both layouts.
void PutBinSummary(FieldReader& e, uint16_t, const BinLayout& b, uint16_t, uint8_t* rec) {
    using R = FinisherBinRecord;
    SET_FIELD(rec, R, binId, e.U32(b.off));
    SET_FIELD(rec, R, stringId, e.U32(b.off + 4));
    // The first of the three tail words is left out of this record; selector 6 returns all three.
    SET_FIELD(rec, R, tailB, e.U32(b.tail + 4));
    SET_FIELD(rec, R, tailC, e.U32(b.tail + 8));
}
// For the 16-byte bins before format 283, which have no lists or tail. Only b.off is filled in by
// the caller, and the last two words are at fixed places.
void PutOldBinSummary(FieldReader& e, uint16_t, const BinLayout& b, uint16_t, uint8_t* rec) {
    using R = FinisherBinRecord;
    SET_FIELD(rec, R, binId, e.U32(b.off));
    SET_FIELD(rec, R, stringId, e.U32(b.off + 4));
    SET_FIELD(rec, R, tailB, e.U32(b.off + 8));
    SET_FIELD(rec, R, tailC, e.U32(b.off + 12));
}

// Looked up by selector number, so the order of rows doesn't matter. A number must not appear in
// kFinisherEntrySelectors too, because ReadFinishers searches that table first and would never get
// to this one.
constexpr FinisherSelector kNestedFinisherSelectors[] = {
    {2, sizeof(FinisherBinRecord), kFmtOldest, Nest::kBins, false, nullptr, PutBinSummary},
    {4, sizeof(FinisherItemValuesRecord), kFmtFinisherItemLists, Nest::kList1, false, PutList1Item},
    {5, sizeof(FinisherItemValuesRecord), kFmtFinisherItemLists, Nest::kList2, false, PutList2Item},
    {6, sizeof(BinListsRecord), kFmtFinisherItemLists, Nest::kBins, true, nullptr, PutBinLists},
    {7, sizeof(BinElementRecord), kFmtFinisherItemLists, Nest::kAElements, true},
    {8, sizeof(BinElementRecord), kFmtFinisherItemLists, Nest::kBElements, true},
    {9, sizeof(BinValuesRecord), kFmtBinFields44, Nest::kBins, true, nullptr, PutBinValues},
    {10, sizeof(FinisherItemLongRecord), kFmtFinisherItemV4, Nest::kList1, false, PutList1ItemLong},
    {12, sizeof(FinisherItemRecord), kFmtUnitNameBlocks, Nest::kList1, false, PutItemRecord},
    {13, sizeof(FinisherItemRecord), kFmtUnitNameBlocks, Nest::kList2, false, PutItemRecord},
    {14, sizeof(FinisherItemRecord), kFmtUnitNameBlocks, Nest::kBins, false, nullptr, PutBinItem},
    {15, sizeof(FinisherItemName2Record), kFmtItemName2, Nest::kList2, false, PutItemRecordName2},
};

using FinisherPut = void (*)(FieldReader&, const FinisherLayout&, uint16_t, uint8_t*);

struct FinisherEntrySelector {
    DWORD selector;
    DWORD recordSize;
    uint16_t minFormat;
    FinisherPut put;
};

constexpr FinisherEntrySelector kFinisherEntrySelectors[] = {
    {1, sizeof(FinisherSummaryRecord), kFmtOldest, PutFinisherSummary},
    {3, sizeof(FinisherListsRecord), kFmtFinisherItemLists, PutFinisherLists},
    {11, sizeof(FinisherNameRecord), kFmtUnitNameBlocks, PutFinisherName},
};

DWORD ReadFinisherEntries(const QueryArgs& q, const InfoCursor& opened,
                          const FinisherEntrySelector& sel) {
    const uint16_t fv = q.image->formatVersion;
    auto produce = [&](RecordSink& sink) -> DWORD {
        return ForEachFinisher(q.image, opened,
                               [&](FieldReader& e, const FinisherLayout& f) -> DWORD {
                                   // Index 0 takes every finisher. Any other index takes the first
                                   // finisher with that id and ends the walk, so a later entry
                                   // with the same id is not returned.
                                   if (q.index != 0 && f.id != q.index) return kOk;
                                   sel.put(e, f, fv, sink.Next());
                                   return q.index != 0 ? kStop : kOk;
                               });
    };
    return RunEntryFrame(q, sel.recordSize, opened.storedCount, produce);
}

DWORD ReadFinisherItems(const QueryArgs& q, const InfoCursor& opened, const FinisherSelector& sel) {
    const uint16_t fv = q.image->formatVersion;
    auto produce = [&](RecordSink& sink) -> DWORD {
        return ForEachFinisher(
            q.image, opened, [&](FieldReader& e, const FinisherLayout& f) -> DWORD {
                if (q.index != 0 && f.id != q.index) return kOk;
                // Remembered so that the end of the visit can tell whether this finisher added any
                // records.
                const uint64_t before = sink.records();
                switch (sel.nest) {
                    case Nest::kList1:
                    case Nest::kList2: {
                        const ItemList& l = sel.nest == Nest::kList1 ? f.list1 : f.list2;
                        for (uint32_t i = 0; i < l.n; ++i)
                            sel.item(e, f.id, l.first + i * l.itemSize, fv, sink.Next());
                        break;
                    }
                    case Nest::kBins:
                        // Selector 2 is the one row of the table offered before format 283, so the
                        // old writer can be called directly in place of sel.bin.
                        if (fv < kFmtFinisherItemLists) {
                            for (uint32_t i = 0; i < f.bins.n; ++i) {
                                BinLayout b;
                                // The second bin, for example, starts at 20 + 16 = 36.
                                b.off = 20 + 16 * uint64_t(i);
                                PutOldBinSummary(e, f.id, b, fv, sink.Next());
                            }
                        } else if (!ForEachBin(e, f, [&](const BinLayout& b) {
                                       sel.bin(e, f.id, b, fv, sink.Next());
                                   })) {
                            return kBadData;
                        }
                        break;
                    case Nest::kAElements:
                    case Nest::kBElements: {
                        const bool aList = sel.nest == Nest::kAElements;
                        bool ok = ForEachBin(e, f, [&](const BinLayout& b) {
                            const uint32_t n = aList ? b.a : b.b;
                            // Steps over the u32 count to the first element.
                            const uint64_t first = (aList ? b.aCountAt : b.bCountAt) + 4;
                            for (uint32_t i = 0; i < n; ++i)
                                PutElement(e, f.id, b, first + i * b.elementSize, sink.Next());
                        });
                        if (!ok) return kBadData;
                        break;
                    }
                }
                // This test must come before kStop is returned, because ForEachFinisher skips its
                // own check in that case.
                if (!e.ok()) return kBadData;
                // With an index the walk ends at the first such finisher that has items.
                return q.index != 0 && sink.records() > before ? kStop : kOk;
            });
    };
    return RunNestedFrame(q, sel.recordSize, sel.clear, NoRecords::kNotFound, produce);
}

// ---------------------------------------------------------------------------
// Id 34: output trays

// Walks the tray entries: visit(FieldReader& entry, const BinLayout&) with a
// bin layout of the tray (from format 283) returns 0, kStop or 13.
template <typename Visit>
DWORD ForEachTray(const ModelSpecFile* image, const InfoCursor& opened, Visit&& visit) {
    const SpecView view = ViewOf(image);
    const uint16_t fv = image->formatVersion;
    uint64_t pos = opened.current;
    for (int32_t i = 0; opened.hasCurrent && i < opened.storedCount; ++i) {
        if (pos >= view.size()) return kBadData;
        BinLayout b;
        // The fixed entry length before format 283: five words and no lists. The layout b then
        // keeps its defaults, so visitors must not take offsets from it.
        uint64_t length = 20;
        if (fv >= kFmtFinisherItemLists) {
            FieldReader rest(view, static_cast<uint32_t>(pos), view.size() - pos);
            // A tray entry has the shape of a finisher bin. With offset 0 its layout counts from
            // the entry start, which lets the bin writers work on trays unchanged.
            if (!ParseBin(rest, 0, TrayFields(fv), 16, &b)) return kBadData;
            length = b.end;
        }
        FieldReader entry(view, static_cast<uint32_t>(pos), length);
        // Tested before the visit because in the older formats nothing has looked at these 20
        // bytes yet.
        if (!entry.ok()) return kBadData;
        DWORD r = visit(entry, b);
        if (r == kStop) return kOk;
        if (r != kOk) return r;
        if (!entry.ok()) return kBadData;
        pos += length;
    }
    return kOk;
}

// Selector 2 (16 per tray).
void PutTraySummary(FieldReader& e, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    using R = OutputTrayRecord;
    SET_FIELD(rec, R, trayId, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    // The older entries hold the two words at +12 and +16. Later the lists come in between, and
    // the same fields are taken from the second and third tail words.
    SET_FIELD(rec, R, tailB, e.U32(fv < kFmtFinisherItemLists ? 12 : b.tail + 4));
    SET_FIELD(rec, R, tailC, e.U32(fv < kFmtFinisherItemLists ? 16 : b.tail + 8));
}

// Selector 3 (192 per tray, format 283).
void PutTrayLists(FieldReader& e, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    using R = OutputTrayListsRecord;
    SET_FIELD(rec, R, trayId, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, tail, i, e.U32(b.tail + 4 * i));
    SET_FIELD(rec, R, valueA, BinValueA(e, b, fv));
    SET_FIELD(rec, R, valueB, BinValueB(e, b, fv));
    const uint32_t a = b.a < 64 ? b.a : 64, bb = b.b < 16 ? b.b : 16;
    SET_FIELD(rec, R, aCount, a);
    SET_FIELD(rec, R, bCount, bb);
    // Tray elements are 16 bytes in every format that has them, matching the size ForEachTray
    // passes to ParseBin.
    for (uint32_t i = 0; i < a; ++i) SET_ELEMENT(rec, R, aIds, i, e.U32(b.aCountAt + 4 + 16 * i));
    for (uint32_t i = 0; i < bb; ++i) SET_ELEMENT(rec, R, bIds, i, e.U32(b.bCountAt + 4 + 16 * i));
}

void PutTrayValues(FieldReader& e, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    PutBinValues(e, 0, b, fv, rec);
}
void PutTrayItem(FieldReader& e, const BinLayout& b, uint16_t fv, uint8_t* rec) {
    PutBinItem(e, 0, b, fv, rec);
}
// Selector 8 (40 per tray, format 299).
void PutTrayName(FieldReader& e, const BinLayout&, uint16_t, uint8_t* rec) {
    using R = OutputTrayNameRecord;
    SET_FIELD(rec, R, trayId, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    e.Text(84, 16, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
}

using TrayPut = void (*)(FieldReader&, const BinLayout&, uint16_t, uint8_t*);

// Covers the selectors that give one record per tray. Selectors 1, 4 and 5 are handled in
// ReadOutputTrays before this table is searched.
struct TraySelector {
    DWORD selector;
    DWORD recordSize;
    uint16_t minFormat;
    TrayPut put;
};

constexpr TraySelector kTraySelectors[] = {
    {2, sizeof(OutputTrayRecord), kFmtOldest, PutTraySummary},
    {3, sizeof(OutputTrayListsRecord), kFmtFinisherItemLists, PutTrayLists},
    {6, sizeof(BinValuesRecord), kFmtBinFields44, PutTrayValues},
    {7, sizeof(FinisherItemRecord), kFmtUnitNameBlocks, PutTrayItem},
    {8, sizeof(OutputTrayNameRecord), kFmtTrayNames, PutTrayName},
};

bool BuildDefaultBin(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, DefaultOutputTrayRecord, trayId, s.U32(4));
    return true;
}
constexpr ListSelector kTrayBlockSelectors[] = {
    {1, sizeof(DefaultOutputTrayRecord), kFmtOldest, SelectorForm::kBlock, BuildDefaultBin},
};

// Selectors 4 and 5: the elements of each tray's a-list or b-list (at most
// 16 of a b-list per tray).
DWORD ReadTrayElements(const QueryArgs& q, const InfoCursor& opened, bool aList) {
    auto produce = [&](RecordSink& sink) -> DWORD {
        return ForEachTray(q.image, opened, [&](FieldReader& e, const BinLayout& b) -> DWORD {
            const uint16_t id = static_cast<uint16_t>(e.U32(0));
            if (q.index != 0 && id != q.index) return kOk;
            // The a-list is returned whole, but a b-list stored with 20 elements yields 16
            // records.
            uint32_t n = aList ? b.a : (b.b < 16 ? b.b : 16);
            const uint64_t first = (aList ? b.aCountAt : b.bCountAt) + 4;
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* rec = sink.Next();
                const uint64_t el = first + 16 * uint64_t(i);
                using R = BinElementRecord;
                SET_FIELD(rec, R, binId, id);
                SET_FIELD(rec, R, elementId, e.U32(el));
                for (uint32_t k = 0; k < 3; ++k)
                    SET_ELEMENT(rec, R, values, k, e.U32(el + 4 + 4 * k));
            }
            // With an index the walk ends at the first tray with that id even if its list is
            // empty. ReadFinisherItems differs: it goes on to a later entry with the same id.
            return q.index != 0 ? kStop : kOk;
        });
    };
    return RunNestedFrame(q, sizeof(BinElementRecord), true, NoRecords::kNotFoundOnFetch, produce);
}

}  // namespace

DWORD ReadFinishers(const QueryArgs& q) {
    InfoCursor opened;
    opened.selector = static_cast<uint16_t>(q.selector);
    // The list is opened before the selector is looked up, so a failure here is returned even for
    // a selector that doesn't exist.
    if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
    const uint16_t fv = q.image->formatVersion;
    for (const FinisherEntrySelector& s : kFinisherEntrySelectors) {
        if (s.selector != q.selector) continue;
        // A known selector that is newer than the image's format gets the same answer as an
        // unknown one.
        if (fv < s.minFormat) return NotOffered(q);
        return ReadFinisherEntries(q, opened, s);
    }
    for (const FinisherSelector& s : kNestedFinisherSelectors) {
        if (s.selector != q.selector) continue;
        if (fv < s.minFormat) return NotOffered(q);
        return ReadFinisherItems(q, opened, s);
    }
    return NotOffered(q);
}

DWORD ReadOutputTrays(const QueryArgs& q) {
    // Selector 1 reads a block of the section and not the tray entries, so it goes to its own
    // frame before the list is opened.
    if (q.selector == 1) return RunCheckedListFrame(q, {kTrayBlockSelectors});
    InfoCursor opened;
    opened.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
    const uint16_t fv = q.image->formatVersion;
    // These two can give several records per tray and therefore need the nested frame, not the
    // one-record-per-entry path below.
    if ((q.selector == 4 || q.selector == 5)) {
        if (fv < kFmtFinisherItemLists) return NotOffered(q);
        return ReadTrayElements(q, opened, q.selector == 4);
    }
    for (const TraySelector& s : kTraySelectors) {
        if (s.selector != q.selector) continue;
        if (fv < s.minFormat) return NotOffered(q);
        auto produce = [&](RecordSink& sink) -> DWORD {
            return ForEachTray(q.image, opened, [&](FieldReader& e, const BinLayout& b) -> DWORD {
                if (q.index != 0 && static_cast<uint16_t>(e.U32(0)) != q.index) return kOk;
                s.put(e, b, fv, sink.Next());
                return q.index != 0 ? kStop : kOk;
            });
        };
        return RunEntryFrame(q, s.recordSize, opened.storedCount, produce);
    }
    return NotOffered(q);
}

}  // namespace mdlspec
