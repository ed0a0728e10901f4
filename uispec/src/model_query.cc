/*
 * Asks a bound model library for one kind of data and hands the answer out as a raw block, a
 * record count or a bounded reader. The accessors that need the answer go through EnsureFetched,
 * which lets Fetch run at most once per object; after that the block, its size, its count and the
 * error stay fixed, so a failure is remembered and not retried. Two independent helpers convert
 * wide text to ANSI and create a folder together with its missing parents.
 */
#include "uispec/src/model_query.h"

#include <cstring>

#include "core/drv_target.h"

namespace uispec {

namespace {

// The module list is asked with the x86 kinds; the x64 build keeps its own
// libraries under the kinds that stand beside them.
WORD RemapModuleIndex(WORD infoId, WORD index) {
    if (drv::kBuildTarget != drv::Target::kX64 || infoId != MI_MODULE_LIST) return index;
    switch (index) {
        case MODULE_PORT_INFO_LIBRARY:
            return MODULE_PORT_INFO_LIBRARY_64;
        case MODULE_PRECHECK_LIBRARY:
            return MODULE_PRECHECK_LIBRARY_64;
        case MODULE_DEPT_CODE_LIBRARY:
            return MODULE_DEPT_CODE_LIBRARY_64;
        case MODULE_STATUS_MONITOR_LIBRARY:
            return MODULE_STATUS_MONITOR_LIBRARY_64;
        case MODULE_VERSION_INI:
            return MODULE_VERSION_INI_64;
        case MODULE_JBIG2_LIBRARY:
            return MODULE_JBIG2_LIBRARY_UI_64;
        case MODULE_DEVICE_IMAGE_LIBRARY:
            return MODULE_DEVICE_IMAGE_LIBRARY_64;
        default:
            return index;
    }
}

}  // namespace

// Only copies the binding's handles: nothing is loaded or freed here. Without a binding or a
// library, proc ends up null, which Fetch reports as ERROR_PROC_NOT_FOUND. f itself must not be
// null.
ModelInfoFunction* BindModelInfoFunction(ModelInfoFunction* f, const ModelBinding* b) {
    f->library = b ? b->library : nullptr;
    f->image = b ? b->image : nullptr;
    f->proc = f->library ? reinterpret_cast<PFN_mdGetMyPrinterInfo>(
                               GetProcAddress(f->library, kMdGetMyPrinterInfoName))
                         : nullptr;
    return f;
}

ModelSpecQuery::ModelSpecQuery(const ModelBinding* binding, WORD infoId, WORD index, DWORD selector)
    : infoId_(infoId), index_(RemapModuleIndex(infoId, index)), selector_(selector) {
    function_ = new ModelInfoFunction{};
    if (binding) BindModelInfoFunction(function_, binding);
}

ModelSpecQuery::~ModelSpecQuery() {
    delete function_;
    if (data_) GlobalFree(data_);
}

DWORD ModelSpecQuery::Fetch() {
    if (!function_) return lastError_ = ERROR_INVALID_PARAMETER;
    if (!function_->proc) return lastError_ = ERROR_PROC_NOT_FOUND;
    // The probe passes a null buffer to learn the size; the second call fills a block of that
    // size. A probe answer of 120 means 120 bytes allocated and size_ held to 120 at most.
    size_ = 0;
    count_ = 0;
    lastError_ =
        function_->proc(function_->image, infoId_, index_, selector_, nullptr, &size_, &count_);
    if (lastError_ != 0) return lastError_;
    // A zero-sized answer still gets a block, so that "no buffer" always
    // means an error.
    data_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size_ ? size_ : 1);
    if (!data_) return lastError_ = ERROR_NOT_ENOUGH_MEMORY;
    DWORD asked = size_;
    lastError_ =
        function_->proc(function_->image, infoId_, index_, selector_, data_, &size_, &count_);
    // The answer never grows past the block it was given.
    if (size_ > asked) size_ = asked;
    return lastError_;
}

void ModelSpecQuery::EnsureFetched() {
    // Any fetch leaves one of the two set: success a block, even for an empty answer, and failure
    // an error. When the filling pass fails, the block already exists and is freed below, so data_
    // stays null whenever lastError_ is set.
    if (data_ || lastError_) return;
    if (Fetch() != 0) {
        if (data_) GlobalFree(data_);
        data_ = nullptr;
        count_ = 0;
        size_ = 0;
    }
}

DWORD ModelSpecQuery::GetCount() {
    EnsureFetched();
    SetLastError(lastError_);
    return count_;
}

void* ModelSpecQuery::GetBuffer() {
    EnsureFetched();
    SetLastError(lastError_);
    return data_;
}

DWORD ModelSpecQuery::GetData(void** data, DWORD* count) {
    if (!count) return ERROR_INVALID_PARAMETER;
    EnsureFetched();
    if (lastError_) {
        if (data) *data = nullptr;
        *count = 0;
        return lastError_;
    }
    if (data) *data = data_;
    *count = count_;
    return 0;
}

DWORD ModelSpecQuery::Size() {
    EnsureFetched();
    return data_ ? size_ : 0;
}

drv::LeReader ModelSpecQuery::Reader() {
    EnsureFetched();
    if (!data_) return drv::LeReader();
    return drv::LeReader(static_cast<const uint8_t*>(data_), size_);
}

char* ToNarrow(char* target, const WCHAR* text, int size) {
    if (!target) return target;
    if (size < 1) {
        if (!text) return target;
        size = lstrlenW(text) + 1;
    }
    target[0] = 0;
    if (text) WideCharToMultiByte(CP_ACP, 0, text, -1, target, size, nullptr, nullptr);
    target[size - 1] = 0;
    return target;
}

namespace {

BOOL CreateDirectoryTreeAt(WCHAR* path) {
    if (CreateDirectoryW(path, nullptr)) return TRUE;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Only a missing parent is worth another try. The path is cut at its last backslash, the
    // parent is made by recursion, and the path is restored before the second attempt: "C:\a\b\c"
    // goes back to "C:\a\b", then to "C:\a".
    if (error != ERROR_PATH_NOT_FOUND) return FALSE;
    int cut = lstrlenW(path) - 1;
    while (cut > 0 && path[cut] != u'\\') --cut;
    // "C:\" and shorter is a drive that is missing, not a folder to create.
    if (cut < 4) return FALSE;
    const WCHAR kept = path[cut];
    path[cut] = 0;
    const BOOL parent = CreateDirectoryTreeAt(path);
    path[cut] = kept;
    if (!parent) return FALSE;
    if (CreateDirectoryW(path, nullptr)) return TRUE;
    // Someone else may have made the folder in the meantime, so an existing directory still counts
    // as success; a file of that name does not.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

BOOL CreateDirectoryTree(const WCHAR* path) {
    if (!path) return FALSE;
    WCHAR copy[260] = {};
    lstrcpynW(copy, path, 260);
    const int length = lstrlenW(copy);
    if (length > 0 && copy[length - 1] == u'\\') copy[length - 1] = 0;
    if (!copy[0]) return FALSE;
    return CreateDirectoryTreeAt(copy);
}

}  // namespace uispec
