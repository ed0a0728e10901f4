// The UI library's binding to the model: the loaded model specification
// library and the driver data file image, and the query function bound from
// it.
#pragma once

#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace uispec {

// Passed by pointer between deliverables: two pointer-sized fields.
struct ModelBinding {
    HMODULE library;
    ModelSpecFile* image;

    // The driver folder: the loaded model library's folder with a trailing
    // backslash, into a buffer of MAX_PATH characters. 0 (buffer emptied)
    // when the library's file name cannot be read.
    int GetLibraryFolder(WCHAR* out) const;
};
static_assert(sizeof(ModelBinding) == 2 * sizeof(void*));

struct ModelInfoFunction {
    HMODULE library;
    ModelSpecFile* image;
    PFN_mdGetMyPrinterInfo proc;  // null when the library or its export is missing
};

// Copies the binding and binds the model library's query by name.
ModelInfoFunction* BindModelInfoFunction(ModelInfoFunction* f, const ModelBinding* b);

}  // namespace uispec
