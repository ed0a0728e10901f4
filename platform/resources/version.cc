// Version information of a file. The file is only read: its resource section
// is found through its section headers, so no code of it runs.
//
// The block handed out is the VS_VERSIONINFO record, then (when the caller's
// buffer holds it) the marker "FE2X" with the record's length and a second
// area of the record's size where VerQueryValueA puts the ANSI forms of the
// texts it is asked for, at the offsets of their wide forms.
#include <cstring>

#include "internal/sandbox.h"
#include "res.h"

using namespace winplat;
using namespace winplat::res;

namespace {

// Turns a file into the block that the version functions hand out, and answers queries on it. The
// size and fill calls both go through ReadVersion, which resolves the path, reads the file and
// copies out the version record, so the file is read again on each call. A caller sizes a buffer,
// fills it, then queries it. Queries take the record's length from the first two bytes of the
// block and look values up with VersionValue; the ANSI query also writes its converted text into
// the block.
size_t Align4(size_t n) {
    return (n + 3) & ~size_t(3);
}
// VerQueryValueA converts a text into the block only after finding these bytes and a matching
// length behind the record.
constexpr char kMarker[4] = {'F', 'E', '2', 'X'};

// The version record of a file; false with the last error set.
bool ReadVersion(const std::u16string& path, std::string& record) {
    sandbox::HostPath hp;
    if (DWORD e = sandbox::Resolve(path, hp)) {
        SetLastError(e);
        return false;
    }
    std::string bytes;
    if (!hp.exists || hp.isDir || !sandbox::ReadWholeFile(hp.host, bytes)) {
        // A folder or a file that cannot be read exists, so it answers access denied; otherwise
        // the file is missing.
        SetLastError(hp.exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return false;
    }
    SectionPlace place;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (FindSection(data, bytes.size(), place)) {
        case ElfResult::NotElf:
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        case ElfResult::NoSection:
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return false;
        case ElfResult::Found:
            break;
    }
    Blob blob(data + place.offset, static_cast<size_t>(place.size));
    DWORD err = 0;
    long i = blob.find(16 /* RT_VERSION */, 1, LANGIDFROMLCID(GetThreadLocale()), err);
    if (i < 0) {
        // A missing name is reported as a missing type; other search errors pass through.
        SetLastError(err == ERROR_RESOURCE_NAME_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND : err);
        return false;
    }
    Entry e = blob.entry(static_cast<uint32_t>(i));
    // The record must be a whole VS_VERSIONINFO whose length is its own.
    const uint8_t* v = blob.data() + e.offset;
    uint32_t length = static_cast<uint32_t>(v[0] | v[1] << 8);
    // Six bytes are the three WORDs that open a version record: length, value length and type.
    if (e.size < 6 || length > e.size || length < 6) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    // Takes the record's own length, not the resource's size, so padding behind it is dropped.
    record.assign(reinterpret_cast<const char*>(v), length);
    return true;
}

size_t TotalSize(size_t record) {
    // A record of 830 bytes is padded to 832, giving 832 + 8 + 832 = 1672.
    return Align4(record) + 8 + Align4(record);
}

DWORD SizeOf(const std::u16string& path, LPDWORD handle) {
    if (handle) *handle = 0;
    std::string record;
    if (!ReadVersion(path, record)) return 0;
    return static_cast<DWORD>(TotalSize(record.size()));
}

BOOL Fill(const std::u16string& path, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string record;
    if (!ReadVersion(path, record)) return FALSE;
    std::vector<uint8_t> block(TotalSize(record.size()), 0);
    memcpy(block.data(), record.data(), record.size());
    size_t m = Align4(record.size());
    memcpy(block.data() + m, kMarker, 4);
    uint32_t len = static_cast<uint32_t>(record.size());
    memcpy(block.data() + m + 4, &len, 4);
    // A short buffer gets the beginning of the block and the call still succeeds.
    memcpy(data, block.data(), std::min<size_t>(size, block.size()));
    return TRUE;
}

size_t RecordLength(LPCVOID block) {
    const auto* b = static_cast<const uint8_t*>(block);
    return b[0] | b[1] << 8;
}

}  // namespace

WINPLAT_API DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return SizeOf(WStr(fileName), handle);
}

WINPLAT_API DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return SizeOf(AnsiToWide(fileName), handle);
}

WINPLAT_API BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Fill(WStr(fileName), size, data);
}

WINPLAT_API BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Fill(AnsiToWide(fileName), size, data);
}

WINPLAT_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    bool text = false;
    size_t offset = 0;
    if (!VersionValue(static_cast<const uint8_t*>(block), RecordLength(block), WStr(subBlock),
                      value, len, text, offset)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<uint8_t*>(value);
    // Characters for a text, bytes for other values.
    if (length) *length = len;
    return TRUE;
}

WINPLAT_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    bool text = false;
    size_t offset = 0;
    size_t record = RecordLength(block);
    if (!VersionValue(static_cast<const uint8_t*>(block), record, AnsiToWide(subBlock), value, len,
                      text, offset)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // An empty text has no room for a terminator in the second area, so a static empty string is
    // returned with length 1.
    if (text && len == 0) {
        static char empty[1] = {0};
        *buffer = empty;
        if (length) *length = 1;
        return TRUE;
    }
    if (text) {
        // The block comes in as const, yet the ANSI text is stored in it, so the caller's buffer
        // must be writable.
        auto* b = static_cast<uint8_t*>(const_cast<void*>(block));
        size_t m = Align4(record);
        uint32_t stored = 0;
        memcpy(&stored, b + m + 4, 4);
        if (memcmp(b + m, kMarker, 4) != 0 || stored != record) {
            SetLastError(ERROR_INVALID_DATA);  // a block not filled by GetFileVersionInfo
            return FALSE;
        }
        std::u16string w(len, u'\0');
        // Copied into a string of its own so that trailing terminators can be dropped before
        // conversion.
        memcpy(w.data(), value, size_t(len) * 2);
        while (!w.empty() && w.back() == 0) w.pop_back();
        std::string a = WideToAnsi(w);
        // The ANSI text never needs more bytes than its wide form.
        size_t room = size_t(len) * 2;
        if (a.size() + 1 > room) a.resize(room ? room - 1 : 0);
        // The offset of the wide text is reused, so texts at different offsets keep separate
        // places and a repeated query lands in the same one. With a padded record of 832 and
        // offset 100, the text goes to 832 + 8 + 100 = 940.
        char* out = reinterpret_cast<char*>(b + m + 8 + offset);
        memcpy(out, a.c_str(), a.size() + 1);
        *buffer = out;
        if (length) *length = static_cast<UINT>(a.size() + 1);
        return TRUE;
    }
    *buffer = const_cast<uint8_t*>(value);
    if (length) *length = len;
    return TRUE;
}
