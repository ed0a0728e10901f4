// Files the user keeps (the font substitution table, the watermarks) are
// written whole or not at all.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/windows.h"

namespace uispec {

struct WholeFileOptions {
    const WCHAR* tempPrefix;  // three letters of the temporary file's name
    bool makeFolder;          // create the folder when it is missing
    bool replaceReadOnly;     // a read-only old file is replaced too
};

// `bytes` written to a temporary file beside `path`, flushed, then swapped in
// for `path`: a write that fails leaves the old file byte for byte, and the
// temporary file is removed.
BOOL WriteFileWhole(const WCHAR* path, const std::vector<uint8_t>& bytes,
                    const WholeFileOptions& options);

}  // namespace uispec
