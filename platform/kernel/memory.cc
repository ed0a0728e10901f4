// Global, local and heap memory. Every block the platform hands out is
// recorded, so that freeing, locking or sizing a pointer it did not hand out
// is refused with ERROR_INVALID_HANDLE rather than corrupting the host heap.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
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

// Global and local blocks (the same allocator on Win32). A block is one
// host allocation: its record, then its bytes. The handle of a moveable
// block is the record's address (unique, never the bytes').
struct Block {
    size_t size;
    bool moveable;
    unsigned locks;
};
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

void* DataOf(Block* b) {
    return reinterpret_cast<char*>(b) + kHeader;
}

// The registry holds the records' addresses disguised, so that it keeps no
// block reachable: a block the program has lost is unreachable for a leak
// checker, which reports it with the place it was allocated, as it would a
// lost malloc. Only the program's own pointers and handles keep a block.
uintptr_t Hide(const void* p) {
    return ~reinterpret_cast<uintptr_t>(p);
}
Block* Unhide(uintptr_t h) {
    return reinterpret_cast<Block*>(~h);
}

std::mutex g_global_mu;
std::unordered_set<uintptr_t>& Blocks() {
    static auto* s = new std::unordered_set<uintptr_t>;
    return *s;
}

HGLOBAL AllocBlock(UINT flags, SIZE_T bytes) {
    if (flags & ~static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (AllocationFails() || bytes > SIZE_MAX - kHeader) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The record before the bytes is written whole: only the bytes follow
    // GMEM_ZEROINIT. Zero-byte blocks still get a unique address.
    void* chunk = (flags & GMEM_ZEROINIT) ? calloc(kHeader + bytes, 1) : malloc(kHeader + bytes);
    if (!chunk) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = new (chunk) Block{bytes, (flags & GMEM_MOVEABLE) != 0, 0};
    try {
        std::lock_guard<std::mutex> lock(g_global_mu);
        Blocks().insert(Hide(b));
    } catch (...) {
        free(chunk);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return b->moveable ? static_cast<HGLOBAL>(b) : DataOf(b);
}

// The block of a moveable block's handle or of any block's bytes.
Block* FindBlockLocked(HGLOBAL mem) {
    const auto at = reinterpret_cast<uintptr_t>(mem);
    if (Blocks().count(Hide(mem))) {
        Block* b = Unhide(Hide(mem));
        if (b->moveable) return b;
    }
    if (at < kHeader) return nullptr;
    const uintptr_t record = Hide(reinterpret_cast<const void*>(at - kHeader));
    return Blocks().count(record) ? Unhide(record) : nullptr;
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
        Blocks().erase(Hide(b));
    }
    b->~Block();
    free(b);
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
    return DataOf(b);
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
