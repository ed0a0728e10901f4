// The walk of the selectors whose records are nested items of the entries.
#include "mdlspec/src/nested.h"

namespace mdlspec {

DWORD WalkNested(const ModelSpecFile* image, const InfoCursor& opened, WORD index,
                 const NestedSelector& sel, uint64_t limit, uint8_t* out, uint64_t* records) {
    const SpecView view = ViewOf(image);
    *records = 0;
    InfoCursor c = opened;
    while (c.hasCurrent) {
        uint64_t length;
        Step s = EntryLength(image, c, &length);
        if (s == Step::kBadData) return kBadData;
        if (s == Step::kEnd) break;
        FieldReader entry(view, c.current, length);
        bool last = false;
        const uint64_t n = sel.count(entry, index, &last);
        if (!entry.ok()) return kBadData;
        if (out && n > 0) {
            // The counting walk sized the buffer; a second walk over the same
            // unchanged image cannot find more.
            if (n > limit - *records) return kBadData;
            sel.write(entry, index, out + *records * sel.recordSize, sel.recordSize);
            if (!entry.ok()) return kBadData;
        }
        *records += n;
        if (last) break;
        s = NextInfoEntry(image, &c);
        if (s == Step::kBadData) return kBadData;
        if (s == Step::kEnd) break;
    }
    return kOk;
}

}  // namespace mdlspec
