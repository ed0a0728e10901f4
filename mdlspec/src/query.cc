// The query behind mdGetMyPrinterInfo: one model question by id, index and
// selector, handed to the text, list or block reader of the id.
// The library keeps no state; every call works on the caller's image and
// buffers only.
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

bool IsTextId(WORD id) {
    return (id >= 1 && id <= 6) || id == 10 || id == 11 || (id >= 14 && id <= 17);
}

// An id whose reader is not built yet: the section is still looked up, so a
// damaged image answers 13 as for every other id; no selector is offered.
DWORD NoReaderYet(const QueryArgs& q) {
    return RunListFrame(q, {});
}

}  // namespace

DWORD GetMyPrinterInfo(const QueryArgs& q) {
    if (!q.size) return kBadParameter;
    if (IsTextId(q.infoId)) return ReadInfoText(q);
    if (IsReaderId(q.infoId)) {
        if (InfoReader read = FindReader(q.infoId)) return read(q);
        return NoReaderYet(q);
    }
    return ReadFixedInfoBlock(q.image, q.infoId, q.selector, q.buffer, q.size, q.count);
}

}  // namespace mdlspec
