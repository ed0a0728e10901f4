/*
 * Turns a printer handle into a checked copy of the driver's data file, and that image into module
 * names and loaded libraries. GetDriverInfo2 supplies the driver and data file paths, and
 * ReadDriverDataFile maps the data file, checks its header and returns a private copy. The name
 * functions then walk the image by offsets, bounding each read by its total-size field, so they
 * need an image whose field has been checked. LoadDriverModule joins the resulting name to the
 * driver folder. Nothing is kept between calls except the constant name tables.
 */
#include "pclscript/common/driverfiles.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pclscript {
namespace {

constexpr WORD kModuleListSlot = MI_MODULE_LIST;
constexpr DWORD kModuleEntrySize = sizeof(ModuleNameEntry);
// Suffix code of the x86 build's status-library entries.
constexpr DWORD kModuleSuffix2k = 2;

// Builds the value byte by byte, so p needs no alignment; offsets taken from the image may be odd.
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// True when n bytes at off lie inside size bytes; 64-bit so it cannot wrap.
bool Inside(uint64_t off, uint64_t n, uint64_t size) {
    // The subtraction runs only once off <= size holds. For example off 10, n 4, size 12 leaves 2
    // bytes and fails.
    return off <= size && size - off >= n;
}

// A module file name must stay in the driver folder.
bool IsBareFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // LoadDriverModule appends the name straight to the folder, so a separator or a colon here
    // could lead to another place.
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return true;
}

}  // namespace

DRIVER_INFO_2W* GetDriverInfo2(HANDLE printer) {
    DWORD needed = 0;
    // The probe passes no buffer, so the one useful outcome is a failure with
    // ERROR_INSUFFICIENT_BUFFER and a size in needed. Anything else gives null.
    if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return nullptr;
    // The strings that the structure points to lie in this same block, so one GlobalFree releases
    // them too, and no path may be used after it.
    auto* info = static_cast<DRIVER_INFO_2W*>(GlobalAlloc(GPTR, needed));
    if (!info) return nullptr;
    if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        GlobalFree(info);
        return nullptr;
    }
    return info;
}

BOOL GetPrinterDriverFolder(HANDLE printer, WCHAR* buffer, int size) {
    if (!buffer || size < 1) return FALSE;
    // Emptied before anything can fail, so a caller that passed a usable buffer finds an empty
    // string after FALSE.
    buffer[0] = 0;
    DRIVER_INFO_2W* info = GetDriverInfo2(printer);
    if (!info) return FALSE;
    BOOL ok = FALSE;
    if (const WCHAR* path = info->pDriverPath) {
        int cut = -1;
        for (int i = 0; path[i]; ++i)
            if (path[i] == u'\\') cut = i;
        // The copy takes cut + 1 characters plus a terminator. For "C:\d\x.dll" cut is 4, so size
        // must be at least 6 and the result is "C:\d\".
        if (cut >= 0 && cut + 2 <= size) {
            std::memcpy(buffer, path, sizeof(WCHAR) * (cut + 1));
            buffer[cut + 1] = 0;
            ok = TRUE;
        }
    }
    GlobalFree(info);
    return ok;
}

BOOL MapFileReadOnly(const WCHAR* path, const void** view, DWORD* size) {
    // Cleared first, so after a failure the caller finds null and has nothing to unmap. The size
    // pointer is optional, the view pointer is not.
    if (view) *view = nullptr;
    if (!path || !view) return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    if (size) {
        *size = GetFileSize(file, nullptr);
        if (*size == INVALID_FILE_SIZE) {
            CloseHandle(file);
            return FALSE;
        }
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping) {
        *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        // A mapped view keeps its section alive by itself, so both handles can be closed here and
        // the caller is left with just the view.
        CloseHandle(mapping);
    }
    CloseHandle(file);
    return *view != nullptr;
}

ModelSpecFile* ReadDriverDataFile(HANDLE printer) {
    DRIVER_INFO_2W* info = GetDriverInfo2(printer);
    if (!info) return nullptr;
    ModelSpecFile* image = nullptr;
    const void* view = nullptr;
    DWORD size = 0;
    if (info->pDataFile && MapFileReadOnly(info->pDataFile, &view, &size)) {
        const auto* bytes = static_cast<const BYTE*>(view);
        // The length test must come first, because the later tests read the header. The field at
        // offset 4 has to equal the real file size, since the name functions use the total size as
        // their bound. The value at offset 8 is only checked to start inside the file; each
        // directory slot is checked when it is read.
        if (size >= sizeof(ModelSpecFile) && std::memcmp(bytes, kModelSpecMagic, 4) == 0 &&
            Le32(bytes + 4) == size && Le32(bytes + 8) < size) {
            // The copy outlives the view, which is unmapped below whether or not the allocation
            // worked.
            image = static_cast<ModelSpecFile*>(GlobalAlloc(GPTR, size));
            if (image) std::memcpy(image, bytes, size);
        }
        UnmapViewOfFile(view);
    }
    GlobalFree(info);
    return image;
}

namespace {

// Every name handed out passes through here, so the bare-name check covers both builds. The result
// belongs to the given heap and goes with it.
WCHAR* CopyToHeap(HANDLE heap, const std::u16string& name) {
    if (!IsBareFileName(name)) return nullptr;
    // The memcpy below brings no terminator; the zero-filled spare elements provide it.
    auto* out =
        static_cast<WCHAR*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(WCHAR) * (name.size() + 4)));
    if (!out) return nullptr;
    std::memcpy(out, name.data(), sizeof(WCHAR) * name.size());
    return out;
}

// The plain text of a model information id (ids 1 to 6): an ANSI string whose
// NUL must lie inside the image. Longer than a path: nothing.
bool ReadPlainText(const ModelSpecFile* image, WORD id, std::u16string* text) {
    const auto* base = reinterpret_cast<const BYTE*>(image);
    const uint64_t size = image->totalSize;
    // The directory is an array of 4-byte section offsets and ids count from 1: id 1 sits at
    // directoryOffset, id 3 at directoryOffset + 8.
    const uint64_t slot = uint64_t(image->directoryOffset) + 4u * (id - 1u);
    if (!Inside(slot, 4, size)) return false;
    const uint64_t section = Le32(base + slot);
    if (section == 0 || section >= size) return false;
    // The search stops at the end of the image or after kMaxPath bytes, whichever comes first, so
    // the longest accepted text has 259 bytes.
    const uint64_t room = std::min<uint64_t>(size - section, kMaxPath);
    const void* nul = std::memchr(base + section, 0, room);
    if (!nul) return false;
    WCHAR wide[kMaxPath] = {};
    // ToWide measures its input with strlen, so it may run only after the NUL has been found
    // inside the image.
    ToWide(wide, reinterpret_cast<const char*>(base + section), kMaxPath);
    *text = wide;
    return true;
}

}  // namespace

// The tables are static, so the reference stays valid and the caller frees nothing.
const BuildFileNames& FileNamesOf(DriverBuild build) {
    static const BuildFileNames kX64 = {
        u"R4KTGC36.DLL",
        u"R4KTUC36.DLL",
        u"R4KTEMA6.DLL",
        u"R4KTEMA6.EXE",
        16,
        {MODULE_PORT_INFO_LIBRARY_64, MODULE_PRECHECK_LIBRARY_64, MODULE_DEPT_CODE_LIBRARY_64}};
    static const BuildFileNames kX86 = {
        u"R4KTGC2K.DLL",
        u"R4KTUC2K.DLL",
        u"R4KTEM.DLL",
        u"R4KTEM.EXE",
        3,
        {MODULE_PORT_INFO_LIBRARY, MODULE_PRECHECK_LIBRARY, MODULE_DEPT_CODE_LIBRARY}};
    return build == DriverBuild::kX86 ? kX86 : kX64;
}

WCHAR* GetModuleNameFromSpecFile(const ModelSpecFile* image, HANDLE heap, int selector,
                                 DriverBuild build) {
    if (selector < 0 || selector > 3) return nullptr;
    if (build == DriverBuild::kX86) {
        if (!image || !heap) return nullptr;
        std::u16string text;
        // Here selector 3 reads a text of its own, the fourth, whereas in the x64 branch below it
        // falls through to the resource library like selector 2.
        if (!ReadPlainText(image, static_cast<WORD>(MI_TEXT_1 + selector), &text)) return nullptr;
        return CopyToHeap(heap, text);
    }
    const DWORD wanted = selector == kModelLibrary ? MODULE_MODEL_LIBRARY
                         : selector == kUiLibrary  ? MODULE_UI_LIBRARY
                                                   : MODULE_RESOURCE_LIBRARY;
    return GetModuleNameOfKind(image, heap, wanted, build);
}

WCHAR* GetModuleNameOfKind(const ModelSpecFile* image, HANDLE heap, DWORD wanted,
                           DriverBuild build) {
    if (!image || !heap) return nullptr;
    // The image's total size bounds every read: loaders accept an image only
    // when that field equals the file's length.
    const auto* base = reinterpret_cast<const BYTE*>(image);
    const uint64_t size = image->totalSize;
    const uint64_t slot = uint64_t(image->directoryOffset) + 4u * (kModuleListSlot - 1);
    if (!Inside(slot, 4, size)) return nullptr;
    const uint64_t section = Le32(base + slot);
    if (section == 0 || !Inside(section, 4, size)) return nullptr;
    const uint64_t count = Le32(base + section);
    // Dividing the remaining bytes avoids a product of a count taken from the file. The
    // subtraction cannot wrap, because Inside has just proved that the 4-byte count fits.
    if ((size - section - 4) / kModuleEntrySize < count)
        return nullptr;  // entries run past the file

    for (uint64_t i = 0; i < count; ++i) {
        // An entry starts with its kind, followed by the suffix code at offset 4 and a 16-byte
        // name at offset 8.
        const BYTE* entry = base + section + 4 + i * kModuleEntrySize;
        if (Le32(entry) != wanted) continue;
        const DWORD suffixCode = Le32(entry + 4);
        // A name may fill all 16 bytes without a NUL; the seventeenth, zero, element ends it.
        char stored[17] = {};
        std::memcpy(stored, entry + 8, 16);
        WCHAR wide[17] = {};
        ToWide(wide, stored, 17);
        // The stored name is text, never a format: only its first "%s" takes the
        // build's suffix, every other "%" stays as it is.
        std::u16string name(wide);
        const char16_t* suffix = suffixCode == kModuleSuffixA6   ? u"A6"
                                 : suffixCode == kModuleSuffix36 ? u"36"
                                                                 : nullptr;
        if (suffix) {
            // With suffix code kModuleSuffixA6, "AB%s.DLL" becomes "ABA6.DLL". A name without "%s"
            // is left unchanged.
            size_t at = name.find(u"%s");
            if (at != std::u16string::npos) name.replace(at, 2, suffix);
        }
        // The x86 status libraries are named without their build suffix.
        if (build == DriverBuild::kX86 && suffixCode == kModuleSuffix2k &&
            wanted >= MODULE_PORT_INFO_LIBRARY && wanted <= MODULE_DEPT_CODE_LIBRARY &&
            !name.empty())
            name += u"2k.Dll";
        // The first entry of the kind decides: if its name is refused, the result is null and
        // later entries are not tried.
        return CopyToHeap(heap, name);
    }
    return nullptr;
}

WCHAR* GetDriverModuleFileName(const ModelSpecFile* image, HANDLE heap, int selector,
                               DriverBuild build) {
    WCHAR* name = GetModuleNameFromSpecFile(image, heap, selector, build);
    if (!name || build != DriverBuild::kX86 || selector != kUiLibrary) return name;
    // The text is copied before the old block is freed, and the longer name goes through the
    // bare-name check again. "AB" becomes "AB2k.Dll".
    std::u16string loaded = std::u16string(name) + u"2k.Dll";
    HeapFree(heap, 0, name);
    return CopyToHeap(heap, loaded);
}

HMODULE LoadDriverModule(HANDLE printer, const ModelSpecFile* image, int selector) {
    if (!printer || !image) return nullptr;
    // A private heap holds the names, so the single HeapDestroy below releases them on every path.
    // The name must not be used after it.
    HANDLE heap = HeapCreate(0, 8192, 0);
    if (!heap) return nullptr;
    HMODULE module = nullptr;
    WCHAR folder[kMaxPath];
    if (WCHAR* name = GetDriverModuleFileName(image, heap, selector)) {
        if (GetPrinterDriverFolder(printer, folder, kMaxPath)) {
            std::u16string path = std::u16string(folder) + name;
            // The folder already ends in a backslash, so plain joining gives a full path. At most
            // 259 characters pass, leaving room for the terminator.
            if (path.size() < static_cast<size_t>(kMaxPath)) module = LoadLibraryW(path.c_str());
        }
    }
    HeapDestroy(heap);
    return module;
}

WCHAR* ToWide(WCHAR* target, const char* text, int count) {
    if (!target) return target;
    if (!text) text = "";
    const size_t bytes = std::strlen(text) + 1;
    // With count below 1 the target must hold strlen(text) + 1 elements, as nothing here can check
    // it.
    if (count < 1) count = static_cast<int>(bytes);
    ULONG done = 0;
    RtlMultiByteToUnicodeN(target, static_cast<ULONG>(count) * sizeof(WCHAR), &done, text,
                           static_cast<ULONG>(bytes));
    // Conversion stops at the target's size and may then leave no NUL. With count 4, "abcdef"
    // first fills four elements, and this store makes it "abc".
    target[count - 1] = 0;
    return target;
}

char* ToAnsi(char* target, const WCHAR* text, int count) {
    if (!target) return target;
    static const WCHAR kEmpty[1] = {0};
    if (!text) text = kEmpty;
    size_t chars = 0;
    while (text[chars]) ++chars;
    // Here count is in bytes, while the source length passed below is in bytes of UTF-16, hence
    // the sizeof(WCHAR).
    if (count < 1) count = static_cast<int>(chars + 1);
    ULONG done = 0;
    RtlUnicodeToMultiByteN(target, static_cast<ULONG>(count), &done, text,
                           static_cast<ULONG>((chars + 1) * sizeof(WCHAR)));
    target[count - 1] = 0;
    return target;
}

}  // namespace pclscript
