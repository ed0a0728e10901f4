// The table of kernel object handles (files, searches, mappings, processes).
// Handles are small numbers, never pointers, so a stale or forged handle is
// refused with ERROR_INVALID_HANDLE instead of being followed.
#include <unordered_map>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {
std::mutex g_mu;
std::unordered_map<uintptr_t, std::shared_ptr<KObject>>& Table() {
    static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<KObject>>;
    return *table;
}
uintptr_t g_next = 0x100;
}  // namespace

HANDLE AddHandle(std::shared_ptr<KObject> object) {
    std::lock_guard<std::mutex> lock(g_mu);
    uintptr_t h;
    do {
        h = g_next;
        g_next += 4;
        if (g_next > 0x3FFFFFF0) g_next = 0x100;
    } while (Table().count(h));
    Table().emplace(h, std::move(object));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KObject> LookupHandle(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    return it == Table().end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
    std::shared_ptr<KObject> victim;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end()) return false;
    victim = std::move(it->second);
    Table().erase(it);
    return true;
}

}  // namespace winplat

WINPLAT_API BOOL CloseHandle(HANDLE object) {
    if (!winplat::RemoveHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
