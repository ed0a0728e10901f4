// Module loading over real shared libraries.
//
// A file name maps to a host file in its folder, looked up without regard to
// case: "NAME.DLL" (or a name without extension) is the shared library
// NAME.so, "NAME.EXE" the program file NAME, any other name the file itself.
// A name without a folder is first looked up among Windows' own libraries
// ("kernel32.dll", "shfolder.dll", ...), which resolve to the platform itself,
// then searched in: the folder of the program, the driver folder, the system
// folder, the current folder.
//
// A library may export DllMain(HMODULE, DWORD reason, LPVOID), or under the
// name DllEntryPoint where it has no DllMain (the entry a module names in its
// header on Windows; the x86 graphics driver's); it is called at the first
// load (DLL_PROCESS_ATTACH; FALSE fails the load with ERROR_DLL_INIT_FAILED)
// and at the last FreeLibrary (DLL_PROCESS_DETACH).
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "exports/system_exports.h"
#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/modules.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

struct SysExport {
    void* fn;
    unsigned minVersion;
};
struct SysModule {
    std::map<std::string, SysExport> exports;
};

std::mutex& SysMu() {
    static auto* mu = new std::mutex;
    return *mu;
}
// Keyed by the folded name without ".DLL".
std::u16string BaseKey(std::u16string_view name);

// Windows' own libraries, filled from their tables (exports/system_exports.cc)
// on first use; other areas add to them with RegisterSystemExport.
std::map<std::u16string, SysModule>& SysModules() {
    static auto* m = [] {
        auto* map = new std::map<std::u16string, SysModule>;
        for (const exports::Library& lib : exports::SystemLibraries()) {
            SysModule& mod = (*map)[BaseKey(FromUtf8OrEmpty(lib.name))];
            for (const exports::Export& e : lib.exports)
                mod.exports[e.name] = SysExport{e.fn, e.minVersion};
        }
        return map;
    }();
    return *m;
}

std::u16string BaseKey(std::u16string_view name) {
    std::u16string base = Fold(name);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, u".DLL") == 0)
        base.resize(base.size() - 4);
    return base;
}

struct Module {
    std::u16string name;     // file name as loaded ("kernel32.dll", "R4KTSPA6.DLL")
    std::u16string winPath;  // Windows path ("" for system modules)
    std::string host;
    void* dl = nullptr;
    std::u16string sysKey;  // non-empty for a system module
    // The paths (sandbox::PathKey) this module was loaded by while loaded.
    std::vector<std::string> pathKeys;
    int refs = 0;
    bool datafile = false;
};

std::recursive_mutex g_mu;  // recursive: DllMain may load other modules
std::unordered_set<Module*>& Modules() {
    static auto* s = new std::unordered_set<Module*>;
    return *s;
}
Module* g_main = nullptr;

Module* SystemModule(const std::u16string& key, std::u16string_view name) {
    for (Module* m : Modules())
        if (m->sysKey == key) return m;
    auto* m = new Module;
    m->sysKey = key;
    m->name = std::u16string(name);
    m->refs = 1;
    Modules().insert(m);
    return m;
}

bool IsSystemName(const std::u16string& key) {
    std::lock_guard<std::mutex> lock(SysMu());
    return SysModules().count(key) != 0;
}

// Finds the library file for a Windows folder and file name (a name without
// extension means "NAME.DLL"); 0 or an error.
DWORD FindInFolder(const std::u16string& folder, const std::u16string& file, std::string& host,
                   std::u16string& winPath) {
    std::u16string name = file;
    if (name.find(u'.') == std::u16string::npos) name += u".DLL";
    std::u16string w = folder;
    if (w.empty() || w.back() != u'\\') w += u'\\';
    sandbox::HostPath f;
    if (DWORD e = sandbox::Resolve(w + name, f)) return e;
    if (!f.exists || f.isDir) return ERROR_MOD_NOT_FOUND;
    host = f.host;
    winPath = f.windows;
    return 0;
}

std::u16string FolderOf(const std::u16string& winPath) {
    size_t s = winPath.find_last_of(u'\\');
    return s == std::u16string::npos ? std::u16string() : winPath.substr(0, s);
}

std::u16string MainProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return sandbox::ToWindows(buf);
}

// The name dlsym found must be defined in the module itself, not in a library
// it depends on (the platform, the C library).
bool DefinedIn(void* dl, void* sym) {
    struct link_map* lm = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return false;
    Dl_info info;
    if (!dladdr(sym, &info) || !info.dli_fname) return false;
    return strcmp(info.dli_fname, lm->l_name) == 0;
}

typedef BOOL (*DllMainFn)(HMODULE, DWORD, LPVOID);

// The module's own entry function, or null.
DllMainFn EntryOf(void* dl) {
    for (const char* name : {"DllMain", "DllEntryPoint"}) {
        void* entry = dlsym(dl, name);
        if (entry && DefinedIn(dl, entry)) return reinterpret_cast<DllMainFn>(entry);
    }
    return nullptr;
}

HMODULE Load(std::u16string_view fileName, DWORD flags) {
    if (fileName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string name(fileName);
    size_t slash = name.find_last_of(u"\\/");
    std::u16string file = slash == std::u16string::npos ? name : name.substr(slash + 1);
    if (ModuleHidden(file)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    if (slash == std::u16string::npos) {
        std::u16string key = BaseKey(file);
        if (IsSystemName(key)) return reinterpret_cast<HMODULE>(SystemModule(key, file));
    }
    // As Windows does, a name that a module already loaded was loaded by
    // gets that module without a look at the file system: resolving it walks
    // the sandbox's folders, and a job loads its driver's modules hundreds of
    // times over. A bare name is searched for from the current folder too.
    std::string pathKey;
    if (slash != std::u16string::npos) {
        pathKey = sandbox::PathKey(name);
    } else if (std::string here = sandbox::PathKey(CurrentFolder()); !here.empty()) {
        pathKey = ToUtf8(Fold(file)) + '\0' + here;
    }
    if (!pathKey.empty()) {
        for (Module* m : Modules()) {
            if (m->sysKey.empty() &&
                std::find(m->pathKeys.begin(), m->pathKeys.end(), pathKey) != m->pathKeys.end()) {
                ++m->refs;
                return reinterpret_cast<HMODULE>(m);
            }
        }
    }
    std::string host;
    std::u16string winPath;
    DWORD err = ERROR_MOD_NOT_FOUND;
    if (slash != std::u16string::npos) {
        err = FindInFolder(name.substr(0, slash), file, host, winPath);
    } else {
        std::vector<std::u16string> folders;
        std::u16string prog = MainProgramPath();
        if (!prog.empty()) folders.push_back(FolderOf(prog));
        folders.push_back(sandbox::DriverFolder());
        folders.push_back(sandbox::SystemFolder());
        folders.push_back(CurrentFolder());
        for (const auto& f : folders) {
            err = FindInFolder(f, file, host, winPath);
            if (!err) break;
        }
    }
    if (err) {
        SetLastError(
            err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : err);
        return nullptr;
    }
    for (Module* m : Modules()) {
        if (!m->sysKey.empty() || m->host != host) continue;
        ++m->refs;
        if (!pathKey.empty()) m->pathKeys.push_back(pathKey);
        return reinterpret_cast<HMODULE>(m);
    }
    // Loading runs the module's code as this account: a module, or the
    // folder it is in, that another account may have written is not loaded.
    const size_t hostSlash = host.rfind('/');
    const std::string folder = hostSlash == 0 ? std::string("/") : host.substr(0, hostSlash);
    for (const std::string& checked : {folder, host}) {
        if (const std::string why = sandbox::WhyCodeNotTrusted(checked); !why.empty()) {
            fprintf(stderr, "winplat: will not load %s: %s\n", host.c_str(), why.c_str());
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fprintf(stderr, "winplat: cannot load %s: %s\n", host.c_str(), dlerror());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto* m = new Module;
    m->name = file;
    m->winPath = winPath;
    m->host = host;
    m->dl = dl;
    m->refs = 1;
    if (!pathKey.empty()) m->pathKeys.push_back(pathKey);
    m->datafile = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
    Modules().insert(m);
    if (!m->datafile) {
        DllMainFn entry = EntryOf(dl);
        if (entry && !entry(reinterpret_cast<HMODULE>(m), DLL_PROCESS_ATTACH, nullptr)) {
            Modules().erase(m);
            dlclose(dl);
            delete m;
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return reinterpret_cast<HMODULE>(m);
}

Module* Find(HMODULE h) {
    auto* m = reinterpret_cast<Module*>(h);
    return Modules().count(m) ? m : nullptr;
}

Module* MainModule() {
    if (!g_main) {
        g_main = new Module;
        g_main->dl = dlopen(nullptr, RTLD_NOW);
        g_main->winPath = MainProgramPath();
        g_main->refs = 1;
        Modules().insert(g_main);
    }
    return g_main;
}

}  // namespace

bool ModuleImage(HMODULE module, std::string& host, uintptr_t& bias) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Module* m = module ? Find(module) : MainModule();
    if (!m || !m->dl) return false;
    struct link_map* lm = nullptr;
    if (dlinfo(m->dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return false;
    if (m == g_main) {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return false;
        host.assign(buf, static_cast<size_t>(n));
    } else {
        host = m->host;
    }
    bias = static_cast<uintptr_t>(lm->l_addr);
    return true;
}

void RegisterSystemExport(const char* module, const char* name, void* fn, unsigned minVersion) {
    std::lock_guard<std::mutex> lock(SysMu());
    std::u16string key = BaseKey(FromUtf8OrEmpty(module));
    SysModules()[key].exports[name] = SysExport{fn, minVersion};
}

}  // namespace winplat

using namespace winplat;

WINPLAT_API HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(WStr(fileName), 0);
}

WINPLAT_API HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(AnsiToWide(fileName), 0);
}

WINPLAT_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
    if (!fileName || reserved ||
        (flags & ~static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(WStr(fileName), flags);
}

WINPLAT_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Module* m = module ? Find(module) : MainModule();
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Exports by ordinal are not offered.
    if (!procName || reinterpret_cast<uintptr_t>(procName) < 0x10000 || m->datafile) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (ExportHidden(m->name, procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (void* replaced = ReplacedExport(m->name, procName))
        return reinterpret_cast<FARPROC>(replaced);
    if (!m->sysKey.empty()) {
        std::lock_guard<std::mutex> slock(SysMu());
        auto& exports = SysModules()[m->sysKey].exports;
        auto it = exports.find(procName);
        if (it == exports.end() ||
            (it->second.minVersion &&
             !IsNtVersionAtLeast(it->second.minVersion >> 8, it->second.minVersion & 0xFF))) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(it->second.fn);
    }
    void* sym = dlsym(m->dl, procName);
    if (!sym || (m != g_main && !DefinedIn(m->dl, sym))) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

WINPLAT_API BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Module* m = Find(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->sysKey.empty() || m == g_main) return TRUE;
    if (--m->refs > 0) return TRUE;
    if (!m->datafile) {
        if (DllMainFn entry = EntryOf(m->dl)) entry(module, DLL_PROCESS_DETACH, nullptr);
    }
    Modules().erase(m);
    dlclose(m->dl);
    ForgetModuleResources(m->host);
    delete m;
    return TRUE;
}

// Copies the module's Windows path; a short buffer gets the path cut to
// size - 1 characters, the result size and ERROR_INSUFFICIENT_BUFFER.
WINPLAT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::u16string path;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mu);
        Module* m = module ? Find(module) : MainModule();
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = m->sysKey.empty() ? m->winPath : sandbox::SystemFolder() + u"\\" + m->name;
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);  // a program outside the sandbox has no Windows path
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::copy(path.begin(), path.begin() + (size - 1), fileName);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

WINPLAT_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    WCHAR wide[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(module, wide, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return 0;
    std::string a = WideToAnsi(std::u16string_view(wide, n));
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (a.size() >= size) {
        memcpy(fileName, a.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(fileName, a.c_str(), a.size() + 1);
    return static_cast<DWORD>(a.size());
}

// Finds a loaded module by file name (".DLL" may be left out); Windows' own
// libraries are always loaded.
WINPLAT_API HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    if (!moduleName) return reinterpret_cast<HMODULE>(MainModule());
    std::u16string name = WStr(moduleName);
    size_t slash = name.find_last_of(u"\\/");
    std::u16string file = slash == std::u16string::npos ? name : name.substr(slash + 1);
    std::u16string key = BaseKey(file);
    if (!ModuleHidden(file)) {
        for (Module* m : Modules()) {
            if (m == g_main) continue;
            if ((!m->sysKey.empty() && m->sysKey == key) ||
                (m->sysKey.empty() && BaseKey(m->name) == key))
                return reinterpret_cast<HMODULE>(m);
        }
        if (IsSystemName(key)) return reinterpret_cast<HMODULE>(SystemModule(key, file));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

WINPLAT_API HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return GetModuleHandleW(nullptr);
    std::u16string wide = AnsiToWide(moduleName);
    return GetModuleHandleW(wide.c_str());
}
