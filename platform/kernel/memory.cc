// Global, local and heap memory. Every block the platform hands out is
// recorded, so that freeing, locking or sizing a pointer it did not hand out
// is refused with ERROR_INVALID_HANDLE rather than corrupting the host heap.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// Global and local blocks (the same allocator on Win32).
struct Block {
    void* data;
    size_t size;
    bool moveable;
    unsigned locks;
};
std::mutex g_global_mu;
std::unordered_map<void*, Block*>& ByData() {
    static auto* m = new std::unordered_map<void*, Block*>;
    return *m;
}
std::unordered_map<void*, Block*>& ByHandle() {
    static auto* m = new std::unordered_map<void*, Block*>;
    return *m;
}

HGLOBAL AllocBlock(UINT flags, SIZE_T bytes) {
    if (flags & ~static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (AllocationFails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Zero-byte blocks still get a unique address.
    void* data = (flags & GMEM_ZEROINIT) ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = new Block{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0};
    std::lock_guard<std::mutex> lock(g_global_mu);
    ByData()[data] = b;
    if (b->moveable) {
        ByHandle()[b] = b;
        return b;  // the record's own address is the handle: unique, never data
    }
    return data;
}

Block* FindBlockLocked(HGLOBAL mem) {
    auto h = ByHandle().find(mem);
    if (h != ByHandle().end()) return h->second;
    auto d = ByData().find(mem);
    return d == ByData().end() ? nullptr : d->second;
}

HGLOBAL FreeBlock(HGLOBAL mem) {
    if (!mem) return nullptr;
    Block* b;
    {
        std::lock_guard<std::mutex> lock(g_global_mu);
        b = FindBlockLocked(mem);
        if (!b) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        ByData().erase(b->data);
        if (b->moveable) ByHandle().erase(b);
    }
    free(b->data);
    delete b;
    return nullptr;
}

// Private heaps.
struct Heap {
    std::mutex mu;
    std::unordered_map<void*, size_t> blocks;
    size_t max = 0;
    size_t used = 0;
};
std::mutex g_heaps_mu;
std::unordered_set<Heap*>& Heaps() {
    static auto* s = new std::unordered_set<Heap*>;
    return *s;
}
Heap* ProcessHeap() {
    static Heap* h = [] {
        auto* heap = new Heap;
        std::lock_guard<std::mutex> lock(g_heaps_mu);
        Heaps().insert(heap);
        return heap;
    }();
    return h;
}

Heap* FindHeap(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_heaps_mu);
    auto* heap = static_cast<Heap*>(h);
    return Heaps().count(heap) ? heap : nullptr;
}

}  // namespace

void* LocalAllocFixed(SIZE_T bytes, bool zero) {
    return AllocBlock(zero ? GMEM_ZEROINIT : 0, bytes);
}

}  // namespace winplat

using namespace winplat;

WINPLAT_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return AllocBlock(flags, bytes);
}

WINPLAT_API LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(g_global_mu);
    Block* b = mem ? FindBlockLocked(mem) : nullptr;
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->moveable) ++b->locks;
    return b->data;
}

// TRUE while the block stays locked; FALSE with NO_ERROR when it is unlocked.
WINPLAT_API BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(g_global_mu);
    Block* b = mem ? FindBlockLocked(mem) : nullptr;
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!b->moveable) return TRUE;
    if (b->locks == 0) {
        SetLastError(158);  // ERROR_NOT_LOCKED
        return FALSE;
    }
    if (--b->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

WINPLAT_API HGLOBAL GlobalFree(HGLOBAL mem) {
    return FreeBlock(mem);
}

WINPLAT_API SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(g_global_mu);
    Block* b = mem ? FindBlockLocked(mem) : nullptr;
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

WINPLAT_API HLOCAL LocalFree(HLOCAL mem) {
    return FreeBlock(mem);
}

WINPLAT_API HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
    (void)initialSize;
    if (options & ~static_cast<DWORD>(HEAP_NO_SERIALIZE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (AllocationFails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* heap = new Heap;
    heap->max = maximumSize;
    std::lock_guard<std::mutex> lock(g_heaps_mu);
    Heaps().insert(heap);
    return heap;
}

// Frees every block still allocated from the heap.
WINPLAT_API BOOL HeapDestroy(HANDLE h) {
    Heap* heap = FindHeap(h);
    if (!heap || heap == ProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_heaps_mu);
        Heaps().erase(heap);
    }
    for (auto& [p, size] : heap->blocks) free(p);
    delete heap;
    return TRUE;
}

WINPLAT_API LPVOID HeapAlloc(HANDLE h, DWORD flags, SIZE_T bytes) {
    Heap* heap = FindHeap(h);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (AllocationFails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(heap->mu);
    // A heap with a maximum size does not grow past it.
    if (heap->max && (bytes > heap->max || heap->used > heap->max - bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* p = (flags & HEAP_ZERO_MEMORY) ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    heap->blocks[p] = bytes;
    heap->used += bytes;
    return p;
}

WINPLAT_API LPVOID HeapReAlloc(HANDLE h, DWORD flags, LPVOID mem, SIZE_T bytes) {
    Heap* heap = FindHeap(h);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(heap->mu);
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t old = it->second;
    if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) && bytes > old) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes > old && heap->max &&
        (bytes - old > heap->max || heap->used > heap->max - (bytes - old))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (AllocationFails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes <= old && (flags & HEAP_REALLOC_IN_PLACE_ONLY)) {
        it->second = bytes;
        heap->used -= old - bytes;
        return mem;
    }
    void* p = malloc(bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(p, mem, old < bytes ? old : bytes);
    if (bytes > old && (flags & HEAP_ZERO_MEMORY))
        memset(static_cast<char*>(p) + old, 0, bytes - old);
    free(mem);
    heap->blocks.erase(it);
    heap->blocks[p] = bytes;
    heap->used = heap->used - old + bytes;
    return p;
}

WINPLAT_API BOOL HeapFree(HANDLE h, DWORD flags, LPVOID mem) {
    (void)flags;
    Heap* heap = FindHeap(h);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mem) return TRUE;
    std::lock_guard<std::mutex> lock(heap->mu);
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    heap->used -= it->second;
    heap->blocks.erase(it);
    free(mem);
    return TRUE;
}

WINPLAT_API SIZE_T HeapSize(HANDLE h, DWORD flags, LPCVOID mem) {
    (void)flags;
    Heap* heap = FindHeap(h);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<SIZE_T>(-1);
    }
    std::lock_guard<std::mutex> lock(heap->mu);
    auto it = heap->blocks.find(const_cast<LPVOID>(mem));
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return it->second;
}

WINPLAT_API HANDLE GetProcessHeap() {
    return ProcessHeap();
}
