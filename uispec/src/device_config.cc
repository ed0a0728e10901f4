// The driver folder, as the automatic configuration and the pages that load
// files shipped beside the model library find it.
#include <string>

#include "uispec/src/model_binding.h"

namespace uispec {

int ModelBinding::GetLibraryFolder(WCHAR* out) const {
    if (!out) return 0;
    out[0] = 0;
    if (!library) return 0;
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(library, path, MAX_PATH);
    // A name that filled the buffer may have been cut: not a folder to trust.
    if (length == 0 || length >= MAX_PATH) return 0;
    std::u16string folder(path, length);
    const size_t cut = folder.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return 0;
    folder.resize(cut);
    folder += u'\\';
    if (folder.size() >= MAX_PATH) return 0;
    folder.copy(out, folder.size());
    out[folder.size()] = 0;
    return 1;
}

}  // namespace uispec
