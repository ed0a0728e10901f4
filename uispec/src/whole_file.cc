/*
 * Replaces a file by way of a temporary one in the same folder. The bytes are written, flushed and
 * closed there before a move puts them under the target name, and any failure after the temporary
 * file exists deletes it.
 */
#include "uispec/src/whole_file.h"

#include <string>

#include "uispec/src/model_query.h"

namespace uispec {
namespace {

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size) {
        const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        DWORD written = 0;
        // A short write counts as a failure, even when WriteFile reports success.
        if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}

}  // namespace

BOOL WriteFileWhole(const WCHAR* path, const std::vector<uint8_t>& bytes,
                    const WholeFileOptions& options) {
    if (!path || !path[0]) return FALSE;
    const std::u16string target(path);
    const size_t cut = target.find_last_of(u'\\');
    // A path without a backslash is refused, as it gives no folder for the temporary file.
    if (cut == std::u16string::npos) return FALSE;
    const std::u16string folder = target.substr(0, cut);
    WCHAR temp[MAX_PATH] = {};
    // The 0 makes this call create the file, so later failures must delete it.
    if (!GetTempFileNameW(folder.c_str(), options.tempPrefix, 0, temp)) {
        if (!options.makeFolder || !CreateDirectoryTree(folder.c_str()) ||
            !GetTempFileNameW(folder.c_str(), options.tempPrefix, 0, temp))
            return FALSE;
    }
    HANDLE file =
        CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(temp);
        return FALSE;
    }
    bool ok = WriteAll(file, bytes.data(), bytes.size()) && FlushFileBuffers(file);
    // Opened without sharing, the file must be closed before it can be moved.
    CloseHandle(file);
    if (ok) {
        if (options.replaceReadOnly) {
            const DWORD attributes = GetFileAttributesW(path);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        ok = MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) DeleteFileW(temp);
    return ok;
}

}  // namespace uispec
