/*
 * Holds one error code per thread and turns a fixed set of those codes into English text. Calls
 * that fail store a code through SetLastError, and the same thread reads it back with
 * GetLastError. FormatMessageW looks up the code its caller passes in, not the stored one, and
 * touches the stored code only when it fails itself. A caller must therefore fetch the code before
 * making another call that may replace it.
 */
#include <string>

#include "winplat/windows.h"
#include "winplat/winbase_messages.h"

namespace {
// Windows keeps the last error per thread; so do we.
thread_local DWORD t_last_error = 0;
}  // namespace

// Reading does not clear the code, so it stays until the thread's next SetLastError.
WINPLAT_API DWORD GetLastError() {
    return t_last_error;
}

WINPLAT_API void SetLastError(DWORD err) {
    t_last_error = err;
}

namespace {

// The system's texts of the kernel errors the platform reports.
struct SystemText {
    DWORD code;
    // Held without a line end; FormatMessageW appends it.
    const char16_t* text;
};
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_SEEK, u"The drive cannot locate a specific area or track on the disk."},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the "
     u"file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_CANNOT_MAKE, u"The directory or file cannot be created."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_OPEN_FAILED, u"The system cannot open the device or file specified."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_CANCELLED, u"The operation was canceled by the user."},
};

}  // namespace

WINPLAT_API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer,
                                 DWORD size, va_list*) {
    // Inserts must be ignored because the argument list is never read.
    constexpr DWORD kSupported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Flags must equal the pair exactly: leaving one out is refused just like adding another, such
    // as a request to allocate the buffer.
    if (flags != kSupported || source || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const SystemText& entry : kSystemTexts) {
        if (entry.code != messageId) continue;
        std::u16string text(entry.text);
        text += u"\r\n";
        // The terminator must fit too. "The handle is invalid." has 22 characters, 24 with the
        // line end, so it needs a size of 25 and returns 24. A shorter buffer is left untouched
        // rather than given a cut text.
        if (text.size() + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    // A code absent from the table is an error; no generic text is made up for it.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
