// FindResource, LoadResource, SizeofResource, EnumResourceNames and
// LoadString over the blob that a module carries in its resource section.
//
// A module's section is found once through the section headers of its file
// and its load address; the checked blob is then read where the loader
// mapped it, so LoadResource hands out mapped bytes that stay valid until the
// module is freed. A file without the section, or whose blob fails its
// check, has no resources (ERROR_RESOURCE_DATA_NOT_FOUND).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "internal/sandbox.h"
#include "res.h"

namespace winplat::res {
namespace {

struct Cached {
    bool found = false;
    bool checked = false;  // the mapped blob passed its check
    SectionPlace place;
};

std::mutex& CacheMu() {
    static auto* mu = new std::mutex;
    return *mu;
}
// Keyed by host file and load bias, and forgotten when the module is freed:
// a file replaced while it was not loaded is read afresh.
std::map<std::pair<std::string, uintptr_t>, Cached>& Cache() {
    static auto* m = new std::map<std::pair<std::string, uintptr_t>, Cached>;
    return *m;
}

uint32_t CurrentLanguage() {
    return LANGIDFROMLCID(GetThreadLocale());
}

// Finds the section in the module's file. The file is mapped rather than
// read: the headers are a few pages of a file of megabytes, and a module is
// looked at again each time it is loaded.
bool FindSectionInFile(const std::string& host, SectionPlace& place) {
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        std::string bytes;
        return sandbox::ReadWholeFile(host, bytes) &&
               FindSection(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), place) ==
                   ElfResult::Found;
    }
    const bool found = FindSection(static_cast<const uint8_t*>(map),
                                   static_cast<size_t>(st.st_size), place) == ElfResult::Found;
    munmap(map, static_cast<size_t>(st.st_size));
    return found;
}

bool IntId(const void* p, uint32_t& id) {
    if (!p || !IS_INTRESOURCE(p)) return false;
    id = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(p));
    return true;
}

}  // namespace

bool ModuleBlob(HMODULE module, Blob& blob) {
    std::string host;
    uintptr_t bias = 0;
    if (!ModuleImage(module, host, bias)) {
        SetLastError(module ? ERROR_INVALID_HANDLE : ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    Cached c;
    {
        std::lock_guard<std::mutex> lock(CacheMu());
        auto it = Cache().find({host, bias});
        if (it != Cache().end()) {
            c = it->second;
        } else {
            c.found = FindSectionInFile(host, c.place);
            Cache()[{host, bias}] = c;
        }
    }
    if (!c.found) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    const auto* data =
        reinterpret_cast<const uint8_t*>(bias + static_cast<uintptr_t>(c.place.address));
    size_t size = static_cast<size_t>(c.place.size);
    if (c.checked) {
        blob = Blob::Checked(data, size);
        return true;
    }
    // The directory is checked once per mapping; a blob that fails has no
    // resources and is looked at again only after the module is reloaded.
    blob = Blob(data, size);
    {
        std::lock_guard<std::mutex> lock(CacheMu());
        auto it = Cache().find({host, bias});
        if (it != Cache().end()) {
            it->second.checked = blob.valid();
            it->second.found = blob.valid();
        }
    }
    if (!blob.valid()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace winplat::res

namespace winplat {

void ForgetModuleResources(const std::string& host) {
    std::lock_guard<std::mutex> lock(res::CacheMu());
    auto& cache = res::Cache();
    for (auto it = cache.begin(); it != cache.end();)
        it = it->first.first == host ? cache.erase(it) : std::next(it);
}

}  // namespace winplat

using namespace winplat;
using namespace winplat::res;

namespace {

HRSRC Find(HMODULE module, const void* name, const void* type) {
    Blob blob;
    if (!ModuleBlob(module, blob)) return nullptr;
    uint32_t t = 0, id = 0;
    if (!IntId(type, t)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (!IntId(name, id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DWORD err = 0;
    long i = blob.find(t, id, CurrentLanguage(), err);
    if (i < 0) {
        SetLastError(err);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(
        const_cast<uint8_t*>(blob.entryAddress(static_cast<uint32_t>(i))));
}

// The entry a resource handle stands for; false with the last error set.
bool EntryOf(HMODULE module, HRSRC resource, Blob& blob, Entry& e) {
    if (!ModuleBlob(module, blob)) return false;
    long i = blob.indexOf(resource);
    if (i < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    e = blob.entry(static_cast<uint32_t>(i));
    return true;
}

// The text of a string id, or false (last error set).
bool StringText(HMODULE module, UINT id, const char16_t*& text, size_t& length) {
    Blob blob;
    if (!ModuleBlob(module, blob)) return false;
    DWORD err = 0;
    long i = blob.find(6 /* RT_STRING */, (id & 0xFFFF) / 16 + 1, CurrentLanguage(), err);
    if (id > 0xFFFF || i < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    Entry e = blob.entry(static_cast<uint32_t>(i));
    if (!StringOfBlock(blob.data() + e.offset, e.size, id % 16, text, length)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace

WINPLAT_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return Find(module, name, type);
}

WINPLAT_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return Find(module, name, type);
}

WINPLAT_API HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    Blob blob;
    Entry e;
    if (!EntryOf(module, resource, blob, e)) return nullptr;
    return const_cast<uint8_t*>(blob.data() + e.offset);
}

WINPLAT_API LPVOID LockResource(HGLOBAL data) {
    return data;
}

WINPLAT_API DWORD SizeofResource(HMODULE module, HRSRC resource) {
    Blob blob;
    Entry e;
    if (!EntryOf(module, resource, blob, e)) return 0;
    return e.size;
}

WINPLAT_API BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc,
                                    LONG_PTR param) {
    uint32_t t = 0;
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Blob blob;
    if (!ModuleBlob(module, blob)) return FALSE;
    std::vector<uint32_t> ids;
    if (IntId(type, t)) ids = blob.ids(t);
    if (ids.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    for (uint32_t id : ids) {
        if (!proc(module, type, MAKEINTRESOURCEW(id), param)) {
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return FALSE;
        }
    }
    return TRUE;
}

WINPLAT_API int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* text = nullptr;
    size_t length = 0;
    if (!StringText(module, id, text, length)) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    if (size == 0) {
        memcpy(buffer, &text, sizeof text);  // the caller's buffer receives a pointer
        return static_cast<int>(length);
    }
    size_t n = std::min(length, static_cast<size_t>(size) - 1);
    std::copy(text, text + n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

WINPLAT_API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const char16_t* text = nullptr;
    size_t length = 0;
    if (!StringText(module, id, text, length)) return 0;
    std::string a = WideToAnsi(std::u16string_view(text, length));
    // Cut to size - 1 bytes, never between a lead byte and its trail byte.
    size_t room = static_cast<size_t>(size) - 1, n = 0;
    UINT cp = AnsiCodePage();
    while (n < a.size()) {
        size_t len = IsDBCSLeadByteEx(cp, static_cast<BYTE>(a[n])) && n + 1 < a.size() ? 2 : 1;
        if (n + len > room) break;
        n += len;
    }
    memcpy(buffer, a.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
