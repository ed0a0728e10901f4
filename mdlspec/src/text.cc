// The text ids: plain texts (1 to 6) and counted texts (10, 11, 14 to 17).
#include <cstring>

#include "mdlspec/src/query.h"

namespace mdlspec {

DWORD ReadInfoText(const QueryArgs& q) {
    InfoCursor cursor;
    cursor.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;

    const SpecView view = ViewOf(q.image);
    const char* text = "";
    uint64_t length = 0;
    if (cursor.hasCurrent) {
        // A plain text runs to its NUL; a counted text must hold its NUL.
        const uint64_t limit = q.infoId <= 6 ? view.size() - cursor.current : cursor.textLength;
        const void* start = view.base() + cursor.current;
        const void* nul = std::memchr(start, 0, static_cast<size_t>(limit));
        if (!nul) return kBadData;
        text = static_cast<const char*>(start);
        length = static_cast<const char*>(nul) - text;
    }

    const DWORD needed = static_cast<DWORD>(length + 1);
    DWORD result = kOk;
    bool copied = false;
    if (q.buffer) {
        if (*q.size < needed) {
            result = kTooSmall;
        } else {
            std::memcpy(q.buffer, text, needed);
            copied = true;
        }
    }
    *q.size = needed;
    if (q.count) *q.count = copied ? 1 : 0;
    return result;
}

}  // namespace mdlspec
