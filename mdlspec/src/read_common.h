// Pieces shared by the readers of the paper, media, source, tray and unit
// lists: the entry tail of paper, media and source entries, the name blocks,
// counted lists, and the frame of the selectors whose records are nested items
// of the entries (several records per entry).
#pragma once

#include <cstring>
#include <iterator>

#include "mdlspec/src/query.h"

namespace mdlspec {

// Copies the low 16 bits of up to max values of the CountedList at off into
// rec + valuesAt and the clamped count into rec + countAt. Returns the offset
// just past the stored list. A list running past the entry clears entry.ok().
inline uint64_t CopyCountedList(FieldReader& e, uint64_t off, uint32_t max, uint8_t* rec,
                                uint32_t countAt, uint32_t valuesAt) {
    uint32_t n = e.U32(off);
    uint32_t c = n < max ? n : max;
    PutU16(rec, countAt, c);
    for (uint32_t i = 0; i < c; ++i)
        PutU16(rec, valuesAt + 2 * i, e.U32(off + 4 + 4 * uint64_t(i)));
    uint64_t end = off + 4 + 4 * uint64_t(n);
    if (n > 0) e.Bytes(off + 4, 4 * uint64_t(n));  // the whole list must lie in the entry
    return end;
}

inline uint64_t SkipCountedList(FieldReader& e, uint64_t off, uint64_t elementSize) {
    uint32_t n = e.U32(off);
    uint64_t bytes = uint64_t(n) * elementSize;
    if (bytes > 0) e.Bytes(off + 4, bytes);
    return off + 4 + bytes;
}

// Where the pieces of the shared entry tail lie (offsets from the entry).
struct EntryTail {
    uint64_t listA = 0;  // CountedList A
    uint64_t x = 0;      // one u32
    uint64_t listB = 0;  // CountedList B
    uint64_t name = 0;   // NameBlock (0: none in this format)
    uint64_t pairs = 0;  // CountedPairList C (papers; 0: none)
    uint64_t listD = 0;  // CountedList D (0: none)
    uint64_t after = 0;  // just past list D (or past the name block)
};

struct TailShape {
    uint64_t fixedFields;  // list A starts here
    uint16_t nameFrom;     // first format with a name block (0: never)
    uint16_t name72From;   // first format whose name block has name2 (0: never)
    uint16_t pairsFrom;    // first format with the pair list (0: never)
    uint16_t listDFrom;    // first format with list D
    bool hasX = true;      // false: list B follows list A directly
};

inline EntryTail ParseTail(FieldReader& e, uint16_t fv, const TailShape& s) {
    EntryTail t;
    t.listA = s.fixedFields;
    uint64_t p = SkipCountedList(e, t.listA, 4);
    if (s.hasX) {
        t.x = p;
        p += 4;
    }
    t.listB = p;
    p = SkipCountedList(e, p, 4);
    if (s.nameFrom && fv >= s.nameFrom) {
        t.name = p;
        p += (s.name72From && fv >= s.name72From) ? 72 : 40;
    }
    if (s.pairsFrom && fv >= s.pairsFrom) {
        t.pairs = p;
        p = SkipCountedList(e, p, 8);
    }
    if (fv >= s.listDFrom) {
        t.listD = p;
        p = SkipCountedList(e, p, 4);
    }
    t.after = p;
    return t;
}

// NameBlock at off -> InfoNameRecord at rec + at; with name2, the
// InfoNameRecordEx that extends it.
static_assert(offsetof(InfoNameRecordEx, name) == offsetof(InfoNameRecord, name));
inline void PutNameRecord(FieldReader& e, uint64_t off, uint8_t* rec, uint32_t at, bool name2) {
    using R = InfoNameRecordEx;
    uint8_t* r = rec + at;
    SET_FIELD(r, R, flags, e.U32(off));
    SET_FIELD(r, R, code, e.U32(off + 4));
    e.Text(off + 8, 32, TEXT_FIELD(r, R, name), TEXT_CAPACITY(R, name));
    if (name2) e.Text(off + 40, 32, TEXT_FIELD(r, R, name2), TEXT_CAPACITY(R, name2));
}

// Collects the records of one nested selector. Records are built into the
// caller's buffer when it is given (the frame has already checked it holds
// them all), else into a scratch record that is dropped.
class RecordSink {
  public:
    RecordSink(uint8_t* out, DWORD recordSize, bool clear)
        : out_(out), recordSize_(recordSize), clear_(clear) {}

    uint8_t* Next() {
        uint8_t* rec = out_ ? out_ + records_ * recordSize_ : scratch_;
        if (clear_ || !out_) std::memset(rec, 0, recordSize_);
        ++records_;
        return rec;
    }
    uint64_t records() const { return records_; }
    DWORD recordSize() const { return recordSize_; }

  private:
    uint8_t* out_;
    DWORD recordSize_;
    bool clear_;
    uint64_t records_ = 0;
    uint8_t scratch_[kMaxRecordSize];
};

// What a nested selector answers when its walk takes no record.
enum class NoRecords : uint8_t {
    kNotFound,           // 1168, also with index 0 and on a size probe
    kNotFoundOnFetch,    // size probe 0; with a buffer 1168
    kNotFoundWithIndex,  // 1168 only when an index was given
};

// The frame of a nested selector: a first walk into scratch records counts
// them and proves that every record can be read (13 otherwise) before the
// caller's buffer is touched; the size asked for is the total over the walk.
// produce(RecordSink&) walks the entries and returns 0 or 13.
template <typename Produce>
DWORD RunNestedFrame(const QueryArgs& q, DWORD recordSize, bool clear, NoRecords none,
                     Produce&& produce) {
    uint64_t records;
    {
        RecordSink dry(nullptr, recordSize, true);
        if (DWORD r = produce(dry)) return r;
        records = dry.records();
    }
    const uint64_t needed = records * recordSize;
    if (needed > 0xFFFFFFFFu) return kBadData;
    auto setCount = [&](DWORD n) {
        if (q.count) *q.count = n;
    };
    const bool notFound = records == 0 && (none == NoRecords::kNotFound ||
                                           (none == NoRecords::kNotFoundOnFetch && q.buffer) ||
                                           (none == NoRecords::kNotFoundWithIndex && q.index != 0));
    if (notFound) {
        if (!q.buffer) *q.size = 0;
        setCount(0);
        return kNotFound;
    }
    if (!q.buffer) {
        *q.size = static_cast<DWORD>(needed);
        setCount(0);
        return kOk;
    }
    if (*q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        setCount(0);
        return kTooSmall;
    }
    RecordSink sink(static_cast<uint8_t*>(q.buffer), recordSize, clear);
    produce(sink);
    setCount(static_cast<DWORD>(records));
    return kOk;
}

// The per-entry frame for lists whose entries the reader walks itself: the
// size asked for is the stored count (or 1 with an index) times the record
// size, the buffer is zero-filled as far as that, and an index that matches
// nothing answers 1168. produce(RecordSink&) returns 0 or 13.
template <typename Produce>
DWORD RunEntryFrame(const QueryArgs& q, DWORD recordSize, int32_t storedCount, Produce&& produce) {
    auto setCount = [&](DWORD n) {
        if (q.count) *q.count = n;
    };
    const uint64_t records = q.index == 0 ? uint64_t(storedCount > 0 ? storedCount : 0) : 1;
    const uint64_t needed = records * recordSize;
    if (needed > 0xFFFFFFFFu) return kBadData;
    // The walk is proven readable before the size is answered, as for every list.
    uint64_t taken;
    {
        RecordSink dry(nullptr, recordSize, true);
        if (DWORD r = produce(dry)) return r;
        taken = dry.records();
    }
    if (!q.buffer) {
        *q.size = static_cast<DWORD>(needed);
        setCount(0);
        return kOk;
    }
    if (*q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        setCount(0);
        return kTooSmall;
    }
    if (taken > records) return kBadData;  // more entries walked than the count says
    std::memset(q.buffer, 0, static_cast<size_t>(needed));
    RecordSink sink(static_cast<uint8_t*>(q.buffer), recordSize, false);
    produce(sink);
    if (q.index != 0 && taken == 0) {
        setCount(0);
        return kNotFound;
    }
    setCount(static_cast<DWORD>(taken));
    return kOk;
}

// RunListFrame, but a size probe of a block selector also builds the record
// (into scratch): a block that runs past the image answers 13 already on the
// probe, as the list selectors do through the walk check.
inline DWORD RunCheckedListFrame(const QueryArgs& q, const ListReaderDef& def) {
    if (!q.buffer) {
        for (const ListSelector& s : def.selectors) {
            if (s.selector != q.selector || s.form != SelectorForm::kBlock ||
                s.recordSize > kMaxRecordSize)
                continue;
            uint8_t scratch[kMaxRecordSize];
            DWORD size = s.recordSize, count = 0;
            QueryArgs dry = q;
            dry.buffer = scratch;
            dry.size = &size;
            dry.count = &count;
            if (RunListFrame(dry, def) == kBadData) return kBadData;
        }
    }
    return RunListFrame(q, def);
}

inline DWORD NotOffered(const QueryArgs& q) {
    if (q.count) *q.count = 0;
    return kNotSupported;
}

}  // namespace mdlspec
