// Faults that tests inject (winplat/testing.h) and the checks the kernel's
// areas make against them where the real failure would arise.
#include <map>
#include <set>
#include <utility>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/faults.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

// ---- Faults ----
struct Faults {
    // Gate for the three write fields below. FailWrites sets it from whether the error is nonzero,
    // so an error of 0 turns the fault off whatever path and budget came with it.
    bool writeActive = false;
    // Kept folded and looked for anywhere in the folded Windows path; empty matches every path.
    std::u16string writePath;
    DWORD writeError = 0;
    // Bytes that matching writes may still store before writeError is returned. It is one count
    // shared by all matching files, not one per file.
    uint64_t writeBudget = 0;
    bool registryCommit = false;
    std::set<std::u16string> hiddenModules;
    // Keyed by ModuleKey and the export name; the module part ignores case, the export name does
    // not.
    std::set<std::pair<std::u16string, std::string>> hiddenExports;
    std::map<std::pair<std::u16string, std::string>, void*> replacedExports;
    // allocAfter allocations still succeed, then allocCount of them fail. AllocationFails counts
    // both down.
    uint64_t allocAfter = 0, allocCount = 0;
    DWORD processError = 0;
    std::map<std::string, DWORD, std::less<>> services;
    DWORD clipboardError = 0;
};
// Guards every field of g_faults. The functions below take it once each and call no other locking
// function of this area while holding it, since it is not recursive.
std::mutex g_faults_mu;
Faults g_faults;

// Module names compare without case and without a ".dll" suffix.
std::u16string ModuleKey(std::u16string_view name) {
    // Keeps the last path part, folds it and drops the suffix: "C:\lib\Kernel32.dll" becomes
    // "KERNEL32", the same key as "kernel32".
    size_t slash = name.find_last_of(u"\\/");
    std::u16string base(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
    base = Fold(base);
    // The size test leaves a name that is nothing but ".dll" whole, so that no key becomes empty
    // here.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, u".DLL") == 0)
        base.resize(base.size() - 4);
    return base;
}

}  // namespace

// Tells a writer how many of its `want` bytes to store and which error to report afterwards. With
// a budget of 10, a write of 6 passes and leaves 4; the next write of 6 gets allowed = 4 and the
// error, and later ones get allowed = 0. The caller must store the allowed bytes even when an
// error comes back.
DWORD WriteBudget(std::u16string_view windowsPath, uint64_t want, uint64_t& allowed) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    allowed = want;
    if (!g_faults.writeActive) return 0;
    if (!g_faults.writePath.empty() &&
        Fold(windowsPath).find(g_faults.writePath) == std::u16string::npos)
        return 0;
    if (want <= g_faults.writeBudget) {
        g_faults.writeBudget -= want;
        return 0;
    }
    allowed = g_faults.writeBudget;
    g_faults.writeBudget = 0;
    return g_faults.writeError;
}

bool RegistryCommitFails() {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    return g_faults.registryCommit;
}

bool ModuleHidden(std::u16string_view name) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    return g_faults.hiddenModules.count(ModuleKey(name)) != 0;
}

bool ExportHidden(std::u16string_view module, std::string_view exportName) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    return g_faults.hiddenExports.count({ModuleKey(module), std::string(exportName)}) != 0;
}

void* ReplacedExport(std::u16string_view module, std::string_view exportName) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    // Null means that no replacement is set; ReplaceExport never stores a null function.
    auto it = g_faults.replacedExports.find({ModuleKey(module), std::string(exportName)});
    return it == g_faults.replacedExports.end() ? nullptr : it->second;
}

// Each call uses up one step. FailAllocations(2, 1) lets two calls pass, fails the third and lets
// the fourth pass again.
bool AllocationFails() {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    if (g_faults.allocCount == 0) return false;
    if (g_faults.allocAfter > 0) {
        --g_faults.allocAfter;
        return false;
    }
    --g_faults.allocCount;
    return true;
}

DWORD ProcessStartFault() {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    return g_faults.processError;
}

DWORD ServiceFault(std::string_view function) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    // The map's std::less<> lets a string_view be looked up without building a string.
    auto it = g_faults.services.find(function);
    return it == g_faults.services.end() ? 0 : it->second;
}

DWORD ClipboardOpenFault() {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    return g_faults.clipboardError;
}

}  // namespace winplat

namespace winplat::test {

void FailWrites(const std::string& pathContains, DWORD error, uint64_t afterBytes) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.writeActive = error != 0;
    g_faults.writePath = Fold(FromUtf8OrEmpty(pathContains));
    g_faults.writeError = error;
    g_faults.writeBudget = afterBytes;
}

void FailRegistryCommit(bool fail) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.registryCommit = fail;
}

// Hidden names add up over calls, and only ResetFaults brings them back.
void HideModule(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.hiddenModules.insert(ModuleKey(FromUtf8OrEmpty(name)));
}

void HideExport(const std::string& module, const std::string& exportName) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.hiddenExports.insert({ModuleKey(FromUtf8OrEmpty(module)), exportName});
}

}  // namespace winplat::test

namespace winplat::host {

void ReplaceExport(const std::string& module, const std::string& exportName, void* function) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    const auto key = std::make_pair(ModuleKey(FromUtf8OrEmpty(module)), exportName);
    if (function)
        g_faults.replacedExports[key] = function;
    else
        g_faults.replacedExports.erase(key);
}

}  // namespace winplat::host

namespace winplat::test {

void FailAllocations(uint64_t after, uint64_t count) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.allocAfter = after;
    g_faults.allocCount = count;
}

void FailProcessStart(DWORD error) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.processError = error;
}

void FailService(const std::string& function, DWORD error) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    if (error)
        g_faults.services[function] = error;
    else
        g_faults.services.erase(function);
}

void FailClipboard(DWORD error) {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults.clipboardError = error;
}

// Assigning a fresh Faults also drops the replacements made through ReplaceExport.
void ResetFaults() {
    std::lock_guard<std::mutex> lock(g_faults_mu);
    g_faults = Faults{};
}

}  // namespace winplat::test
