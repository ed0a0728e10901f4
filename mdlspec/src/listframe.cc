// The common frame of the list readers: checks, size probe, walk and index.
#include <cstring>

#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

void SetCount(const QueryArgs& q, DWORD n) {
    if (q.count) *q.count = n;
}

bool DefaultMatch(FieldReader& entry, uint32_t /*position*/, WORD index) {
    return static_cast<uint16_t>(entry.U32(0)) == index;
}

// Builds the records of one selector. With out null every record is built into
// a scratch record and dropped: a first pass that proves the whole answer can
// be read before the caller's buffer is touched. Returns 0 or 13.
DWORD Walk(const QueryArgs& q, const ListReaderDef& def, const ListSelector& sel,
           const InfoCursor& opened, uint64_t maxRecords, uint8_t* out, uint32_t* written) {
    const SpecView view = ViewOf(q.image);
    const BuildContext ctx{q.image, opened, q.image->formatVersion};
    uint8_t scratch[kMaxRecordSize];
    *written = 0;

    auto build = [&](FieldReader& reader) -> bool {
        uint8_t* rec = out ? out + uint64_t(*written) * sel.recordSize : scratch;
        if (!out) std::memset(scratch, 0, sel.recordSize);
        bool ok = sel.build(ctx, reader, rec);
        return ok && reader.ok();
    };

    if (sel.form == SelectorForm::kBlock) {
        FieldReader block(view, opened.section, view.size() - opened.section);
        if (!build(block)) return kBadData;
        *written = 1;
        return kOk;
    }

    const IndexMatch match = def.match ? def.match : DefaultMatch;
    InfoCursor c = opened;
    for (uint32_t position = 1; c.hasCurrent && *written < maxRecords; ++position) {
        uint64_t length;
        Step s = EntryLength(q.image, c, &length);
        if (s == Step::kBadData) return kBadData;
        // An entry whose length this id does not give is bounded by the image.
        if (s == Step::kEnd) length = view.size() - c.current;
        bool taken = q.index == 0;
        if (!taken) {
            FieldReader probe(view, c.current, length);
            taken = match(probe, position, q.index);
            if (!probe.ok()) return kBadData;
        }
        if (taken) {
            FieldReader entry(view, c.current, length);
            if (!build(entry)) return kBadData;
            *written += 1;
            if (q.index != 0) break;
        }
        s = NextInfoEntry(q.image, &c);
        if (s == Step::kBadData) return kBadData;
        if (s == Step::kEnd) break;
    }
    return kOk;
}

}  // namespace

DWORD RunListFrame(const QueryArgs& q, const ListReaderDef& def) {
    InfoCursor cursor;
    cursor.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;

    const ListSelector* sel = nullptr;
    for (const ListSelector& s : def.selectors) {
        if (s.selector == q.selector) sel = &s;
    }
    if (!sel || q.image->formatVersion < sel->minFormat || sel->recordSize == 0 ||
        sel->recordSize > kMaxRecordSize) {
        SetCount(q, 0);
        return kNotSupported;
    }
    if (DWORD r = ValidateListWalk(q.image, cursor)) return r;

    uint64_t records;
    if (sel->form == SelectorForm::kBlock) {
        records = 1;
    } else {
        records = q.index == 0 ? uint64_t(cursor.hasCurrent ? cursor.storedCount : 0) : 1;
    }
    uint64_t sized = records;
    if (sel->flags & kSelectorFullSizeWithIndex) sized = cursor.hasCurrent ? cursor.storedCount : 0;
    const uint64_t needed = sized * sel->recordSize;
    if (needed > 0xFFFFFFFFu) return kBadData;  // more entries than the image can hold

    // A block is one record built from the section itself: build it before any
    // answer, so that a size probe and a fetch agree on whether it can be read.
    uint32_t written;
    const bool checkedFirst = sel->form == SelectorForm::kBlock;
    if (checkedFirst) {
        if (DWORD r = Walk(q, def, *sel, cursor, records, nullptr, &written)) return r;
    }

    if (!q.buffer) {
        *q.size = static_cast<DWORD>(needed);
        SetCount(q, 0);
        return kOk;
    }
    if (*q.size < needed) {
        *q.size = static_cast<DWORD>(needed);
        SetCount(q, 0);
        return kTooSmall;
    }

    if (!checkedFirst) {
        if (DWORD r = Walk(q, def, *sel, cursor, records, nullptr, &written)) return r;
    }
    uint8_t* out = static_cast<uint8_t*>(q.buffer);
    if (!(sel->flags & kSelectorNoClear)) std::memset(out, 0, static_cast<size_t>(needed));
    // The walk writes at most `records` records, never more than `sized` (an
    // opened list holds storedCount >= records entries; an empty one none).
    Walk(q, def, *sel, cursor, records, out, &written);

    if (q.index != 0 && written == 0 && sel->form == SelectorForm::kPerEntry) {
        SetCount(q, 0);
        return kNotFound;
    }
    SetCount(q, written);
    return kOk;
}

}  // namespace mdlspec
