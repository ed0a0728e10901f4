// Selectors whose records are nested items of the list entries (several
// records per entry): the PJL format texts (id 65), the pairs of the prior
// check requests (id 71) and the constraint dependencies (id 95). The number
// of records is only known after a walk, so the walk runs once to count and
// once to copy.
#pragma once

#include <cstdint>

#include "mdlspec/src/query.h"

namespace mdlspec {

struct NestedSelector {
    DWORD recordSize;
    // How many records one entry yields for this index, and whether the walk
    // ends after it. Reads through the entry's FieldReader.
    uint64_t (*count)(FieldReader& entry, WORD index, bool* last);
    // Writes those records into zeroed slots.
    void (*write)(FieldReader& entry, WORD index, uint8_t* out, DWORD recordSize);
};

// Walks the entries of the opened cursor. With out null it only adds up the
// records into *records; otherwise it writes them, at most `limit` records.
// 0, or 13 when an entry lies past the image.
DWORD WalkNested(const ModelSpecFile* image, const InfoCursor& opened, WORD index,
                 const NestedSelector& sel, uint64_t limit, uint8_t* out, uint64_t* records);

}  // namespace mdlspec
