// Surfaces, palettes and the small engine services: memory, glyph sets,
// semaphores and local time.
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/time.h>

#include "internal.h"
#include "rows.h"

// The kernel's global memory, when the platform has it: glyph sets are freed
// by drivers with GlobalFree.
extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) __attribute__((weak));
// A weak symbol with no definition linked in has a null address, so EngQueryLocalTime tests the
// name before calling it.
extern "C" void GetLocalTime(SYSTEMTIME* st) __attribute__((weak));

namespace winplat::engine {
namespace {
// Guards the surface set, the palette set, the bitmap pool and g_uniq. It is not recursive: code
// that holds it must not call LookupSurface, NewSurface or EngDeleteSurface, which lock it
// themselves.
std::mutex g_surfaceLock;
// Never destroyed: surfaces and palettes are still deleted from exit
// handlers.
std::set<Surface*>& Surfaces() {
    static auto& s = *new std::set<Surface*>();
    return s;
}
std::set<Palette*>& Palettes() {
    static auto& s = *new std::set<Palette*>();
    return s;
}
// Advanced under g_surfaceLock for each new surface and each reuse of a pooled bitmap, so a reused
// handle still comes with a new iUniq.
ULONG g_uniq = 1;
}  // namespace

// A handle is the address of its Surface. Membership in the set is checked before anything is read
// through it, so a stale or foreign value gives null. The lock ends on return, so it does not keep
// the surface alive for the caller.
Surface* LookupSurface(HSURF h) {
    auto* s = reinterpret_cast<Surface*>(h);
    std::lock_guard<std::mutex> g(g_surfaceLock);
    return s && Surfaces().count(s) ? s : nullptr;
}

Surface* LookupSurface(SURFOBJ* so) {
    return so ? LookupSurface(so->hsurf) : nullptr;
}

// Coordinates are not checked: the caller keeps x and y inside the bitmap. lDelta is signed and is
// negative for bottom-up bitmaps, so with lDelta -8 row 2 starts 16 bytes before pvScan0.
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y) {
    const BYTE* row =
        static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        case BMF_1BPP:
            // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case BMF_4BPP:
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        case BMF_8BPP:
            return row[x];
        case BMF_16BPP:
            return row[2 * x] | (row[2 * x + 1] << 8);
        case BMF_24BPP:
            return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
        case BMF_32BPP: {
            ULONG v;
            // memcpy because the row need not be aligned for a ULONG.
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        default:
            return 0;
    }
}

// The counterpart of ReadPixel, with the same layout and the same lack of bounds checks. Bits of v
// beyond the pixel size are dropped, and an unknown format writes nothing.
void WritePixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        case BMF_1BPP: {
            BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            if (v & 1)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= static_cast<BYTE>(~bit);
            break;
        }
        case BMF_4BPP:
            // Two pixels share a byte, so the other half is read and put back: x = 3 with v = 0x1A
            // sets the low half of byte 1 to 0xA.
            if (x & 1)
                row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0xF0) | (v & 0x0F));
            else
                row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
            break;
        case BMF_8BPP:
            row[x] = static_cast<BYTE>(v);
            break;
        case BMF_16BPP:
            row[2 * x] = static_cast<BYTE>(v);
            row[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
        case BMF_24BPP:
            row[3 * x] = static_cast<BYTE>(v);
            row[3 * x + 1] = static_cast<BYTE>(v >> 8);
            row[3 * x + 2] = static_cast<BYTE>(v >> 16);
            break;
        case BMF_32BPP:
            std::memcpy(row + 4 * x, &v, 4);
            break;
        default:
            break;
    }
}

// Source pixel (x, y) lands in row x - area.left, column y - area.top: with area.left 10 and
// area.top 20, (12, 25) goes to row 2, column 5. Nothing is clipped, so the area must lie in src,
// and dst must be as wide as the area is high and as high as it is wide. The pixel size comes from
// src alone, so dst must have the same one.
void TransposeBits(const SURFOBJ* src, const RECTL& area, SURFOBJ* dst) {
    const int bpp = winplat::BitmapFormatBits(src->iBitmapFormat);
    auto srcRow = [&](LONG y) {
        return static_cast<const BYTE*>(src->pvScan0) + static_cast<ptrdiff_t>(y) * src->lDelta;
    };
    auto dstRow = [&](LONG y) {
        return static_cast<BYTE*>(dst->pvScan0) + static_cast<ptrdiff_t>(y) * dst->lDelta;
    };
    // Tiles of 32 x 32 pixels: the rows read and the rows written stay in
    // the cache while a tile is swapped.
    constexpr LONG kTile = 32;
    for (LONG y0 = area.top; y0 < area.bottom; y0 += kTile)
        for (LONG x0 = area.left; x0 < area.right; x0 += kTile) {
            // The last tile of a row or column is cut to the area: a width of 70 gives tiles of
            // 32, 32 and 6.
            const LONG y1 = std::min(y0 + kTile, area.bottom);
            const LONG x1 = std::min(x0 + kTile, area.right);
            for (LONG y = y0; y < y1; ++y) {
                const BYTE* in = srcRow(y);
                const int64_t at = y - area.top;
                if (bpp == 32) {
                    for (LONG x = x0; x < x1; ++x)
                        std::memcpy(dstRow(x - area.left) + 4 * at, in + 4 * static_cast<size_t>(x),
                                    4);
                } else {
                    // Below 8 bits per pixel PutPixel rewrites only the pixel's own bits, so
                    // columns already written into the same byte survive.
                    for (LONG x = x0; x < x1; ++x)
                        rows::PutPixel(dstRow(x - area.left), bpp, at, rows::GetPixel(in, bpp, x));
                }
            }
        }
}

namespace {
// The engine's own temporary bitmaps (coverage masks, stretched copies, the
// areas drawn for a device) go back to a small pool instead of being freed:
// a page replays every drawing call once per band, and fresh memory for each
// would cost a page fault per page of memory each time.
constexpr size_t kPooledSurfaces = 8;
constexpr size_t kPooledBytes = size_t{64} << 20;  // all pooled bitmaps together
// Call and use only with g_surfaceLock held. Pooled bitmaps stay in Surfaces(), so their handles
// still resolve while they wait here.
std::vector<Surface*>& Pool() {
    // Never destroyed: bitmaps may be handed back while the process exits.
    static auto* p = new std::vector<Surface*>();
    return *p;
}
}  // namespace

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

// Gives n zeroed bytes on either path, as anonymous mappings and calloc both start at zero. The
// old block goes first, so earlier pointers into it are dead even when this fails.
bool Bits::Allocate(size_t n) {
    Free();
    if (n >= 2 * kHugePage) {
        // A block aligned to a huge page: map one page more and trim the ends.
        size_t len = (n + kHugePage - 1) / kHugePage * kHugePage;
        // For n = 5 MiB, len is 6 MiB and 8 MiB are mapped. If base lies 1 MiB past a 2 MiB
        // boundary, 1 MiB is trimmed in front and 1 MiB behind; if base is aligned, nothing goes
        // in front and 2 MiB behind.
        void* m = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            auto base = reinterpret_cast<uintptr_t>(m);
            uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
            if (start > base) munmap(m, start - base);
            size_t tail = base + len + kHugePage - (start + len);
            if (tail) munmap(reinterpret_cast<void*>(start + len), tail);
            // Only a hint, so its result is ignored: the block works with ordinary pages too.
            madvise(reinterpret_cast<void*>(start), len, MADV_HUGEPAGE);
            p = reinterpret_cast<uint8_t*>(start);
            // The rounded length is kept because Free must unmap all of it; a nonzero value also
            // tells Free that the block did not come from calloc.
            mapped = len;
            capacity = n;
            return true;
        }
    }
    // Small blocks, and large ones whose mmap failed. Zero bytes still ask for one, so that null
    // can only mean failure.
    p = static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
    capacity = p ? n : 0;
    return p != nullptr;
}

void Bits::Free() {
    if (mapped)
        munmap(p, mapped);
    else
        std::free(p);
    // Cleared so that a second Free, or the one at the start of Allocate, finds nothing to
    // release.
    p = nullptr;
    capacity = mapped = 0;
}

// Produces a zeroed top-down bitmap that is already locked once, from the pool when one is large
// enough and from EngCreateBitmap otherwise. A failed creation leaves h null.
TempBitmap::TempBitmap(LONG cx, LONG cy, ULONG format) {
    int bpp = winplat::BitmapFormatBits(format);
    if (bpp && cx > 0 && cy > 0 && cx <= 0x100000 && cy <= 0x100000) {
        // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, so 8 words or 32 bytes.
        // With the size limits above, the products fit easily in 64 bits.
        uint64_t stride = ((static_cast<uint64_t>(cx) * bpp + 31) / 32) * 4;
        uint64_t total = stride * static_cast<uint64_t>(cy);
        Surface* s = nullptr;
        {
            std::lock_guard<std::mutex> g(g_surfaceLock);
            auto& pool = Pool();
            // The smallest pooled bitmap that holds this one.
            size_t best = pool.size();
            // best == pool.size() means none found yet. For a total of 1500, capacities 4096, 1024
            // and 2048 yield the 2048 one, leaving the larger block for a larger request.
            for (size_t i = 0; i < pool.size(); ++i)
                if (pool[i]->storage.capacity >= total &&
                    (best == pool.size() ||
                     pool[i]->storage.capacity < pool[best]->storage.capacity))
                    best = i;
            if (best < pool.size()) {
                s = pool[best];
                // Taken out under the lock, so no other thread can pick the same bitmap; clearing
                // it can then wait until the lock is released.
                pool.erase(pool.begin() + static_cast<ptrdiff_t>(best));
                s->so.iUniq = g_uniq++;
            }
        }
        if (s) {
            std::memset(s->storage.data(), 0, total);  // within the capacity: no new memory
            SURFOBJ& so = s->so;
            // The last user may have tied the surface to a device or marked it for banding, so
            // every such field is set again. hsurf stays, being the surface's own address. The
            // narrowing casts below lose nothing, since total is within a pooled capacity of at
            // most 64 MiB.
            so.dhsurf = nullptr;
            so.hdev = nullptr;
            so.dhpdev = nullptr;
            so.sizlBitmap = SIZEL{cx, cy};
            so.cjBits = static_cast<ULONG>(total);
            so.pvBits = s->storage.data();
            so.pvScan0 = so.pvBits;
            so.lDelta = static_cast<LONG>(stride);
            so.iBitmapFormat = format;
            so.iType = STYPE_BITMAP;
            so.fjBitmap = BMF_TOPDOWN;
            s->hooks = 0;
            s->device = nullptr;
            s->banding = false;
            // Stands for the EngLockSurface call of the other path; the destructor's unlock
            // balances it.
            s->locks = 1;
            h = so.hsurf;
            this->so = &so;
            return;
        }
    }
    // Refused sizes and formats also come here, and EngCreateBitmap rejects them with the same
    // checks.
    h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    if (h) so = EngLockSurface(h);
}

TempBitmap::~TempBitmap() {
    if (so) EngUnlockSurface(so);
    // Looked up before the lock below is taken, since LookupSurface takes it too. It gives null
    // once the handle is no longer registered.
    Surface* s = LookupSurface(h);
    // Only a bitmap still using its own storage may be pooled, because reuse relies on that
    // storage and its capacity.
    if (s && s->so.pvBits == s->storage.data()) {
        std::lock_guard<std::mutex> g(g_surfaceLock);
        size_t bytes = s->storage.capacity;
        // The sum includes the bitmap coming back: with 40 MiB pooled, one of 30 MiB would make 70
        // MiB and is deleted instead.
        for (Surface* p : Pool()) bytes += p->storage.capacity;
        if (Pool().size() < kPooledSurfaces && bytes <= kPooledBytes) {
            Pool().push_back(s);
            return;
        }
    }
    // Outside the block above, so the lock is free again for EngDeleteSurface.
    if (h) EngDeleteSurface(h);
}

Palette* LookupPalette(HPALETTE h) {
    auto* p = reinterpret_cast<Palette*>(h);
    std::lock_guard<std::mutex> g(g_surfaceLock);
    return p && Palettes().count(p) ? p : nullptr;
}

namespace {
// The surface is registered before it is returned, so a caller that fails later must undo it with
// EngDeleteSurface and not a plain delete.
Surface* NewSurface() {
    auto* s = new Surface();
    s->so.hsurf = reinterpret_cast<HSURF>(s);
    std::lock_guard<std::mutex> g(g_surfaceLock);
    s->so.iUniq = g_uniq++;
    Surfaces().insert(s);
    return s;
}
}  // namespace

}  // namespace winplat::engine

using namespace winplat::engine;

// lWidth is in bytes, and of fl only the row order is used. Without pvBits the surface owns zeroed
// storage; with pvBits it merely points at the caller's memory, which must hold stride * cy bytes
// and outlive the surface.
WINPLAT_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl,
                                    PVOID pvBits) {
    int bpp = winplat::BitmapFormatBits(iFormat);
    if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > 0x100000 || sizl.cy > 0x100000)
        return nullptr;
    // minRow is the tightest row, stride the padded default. For 10 pixels of 1 bit they are 2 and
    // 4, so an lWidth of 2 or 3 is taken as it is, while 0 or 1 falls back to 4.
    uint64_t minRow = (static_cast<uint64_t>(sizl.cx) * bpp + 7) / 8;
    uint64_t stride = ((static_cast<uint64_t>(sizl.cx) * bpp + 31) / 32) * 4;
    // A caller's allocation width is kept when it holds a row: drivers index
    // rows with the width they asked for.
    if (lWidth > 0 && static_cast<uint64_t>(lWidth) >= minRow)
        stride = static_cast<uint64_t>(lWidth);
    uint64_t total = stride * static_cast<uint64_t>(sizl.cy);
    // Keeps the total within the 32-bit cjBits, also when a caller's wide rows multiply it.
    if (total > (1ull << 31)) return nullptr;
    Surface* s = NewSurface();
    SURFOBJ& so = s->so;
    so.sizlBitmap = sizl;
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);
    so.cjBits = static_cast<ULONG>(total);
    if (pvBits) {
        so.pvBits = pvBits;
    } else {
        if (!s->storage.Allocate(total)) {
            EngDeleteSurface(so.hsurf);
            return nullptr;
        }
        so.pvBits = s->storage.data();
    }
    if (fl & BMF_TOPDOWN) {
        so.pvScan0 = so.pvBits;
        so.lDelta = static_cast<LONG>(stride);
    } else {
        // Bottom-up: row 0 is the last in memory. With stride 8 and 3 rows, pvScan0 is pvBits + 16
        // and lDelta is -8, which puts row 2 at pvBits.
        so.pvScan0 = static_cast<BYTE*>(so.pvBits) + stride * (sizl.cy - 1);
        so.lDelta = -static_cast<LONG>(stride);
    }
    return reinterpret_cast<HBITMAP>(so.hsurf);
}

// No pixel memory is allocated: drawing has to go through the driver, as EngEraseSurface does. The
// format is stored unchecked.
WINPLAT_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (sizl.cx <= 0 || sizl.cy <= 0) return nullptr;
    Surface* s = NewSurface();
    s->so.dhsurf = dhsurf;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    return s->so.hsurf;
}

WINPLAT_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    Surface* s = LookupSurface(hsurf);
    DeviceImpl* d = LookupDevice(hdev);
    // Both handles are checked before anything is written, so a failed call leaves the surface as
    // it was.
    if (!s || !d) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s->device = d;
    s->hooks = flHooks;
    s->so.hdev = hdev;
    s->so.dhpdev = DeviceDhpdev(d);
    return TRUE;
}

// Device surfaces are refused. The mark lasts until the surface is deleted or, for a temporary,
// reused from the pool.
WINPLAT_API BOOL EngMarkBandingSurface(HSURF hsurf) {
    Surface* s = LookupSurface(hsurf);
    if (!s || s->so.iType != STYPE_BITMAP) return FALSE;
    s->banding = true;
    return TRUE;
}

// The result points into the Surface itself and is valid only until EngDeleteSurface, which does
// not consult the lock count.
WINPLAT_API SURFOBJ* EngLockSurface(HSURF hsurf) {
    Surface* s = LookupSurface(hsurf);
    if (!s) return nullptr;
    ++s->locks;
    return &s->so;
}

WINPLAT_API void EngUnlockSurface(SURFOBJ* pso) {
    Surface* s = LookupSurface(pso);
    // An unlock without a matching lock is ignored, so the count never drops below zero here.
    if (s && s->locks > 0) --s->locks;
}

WINPLAT_API BOOL EngDeleteSurface(HSURF hsurf) {
    auto* s = reinterpret_cast<Surface*>(hsurf);
    {
        std::lock_guard<std::mutex> g(g_surfaceLock);
        // Erasing from the set decides who deletes: of two calls with the same handle only one
        // finds it, and the other returns FALSE.
        if (!s || !Surfaces().erase(s)) return FALSE;
        // A pooled temporary whose handle a driver kept and deleted.
        auto& pool = Pool();
        // Does nothing for a surface that is not pooled; otherwise the pool would keep a pointer
        // to freed memory and hand it out again.
        pool.erase(std::remove(pool.begin(), pool.end(), s), pool.end());
    }
    s->magic = 0;
    delete s;
    return TRUE;
}

// iColor is a pixel value in the surface's own format and is stored without translation.
WINPLAT_API BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    if (!LookupSurface(pso) || !prcl) return FALSE;
    if (!HasBits(pso)) {
        // A device surface: the driver paints it, as a pattern fill.
        BRUSHOBJ* b = winplat::engine::CreateSolidBrush(iColor);
        // The rectangle goes to the driver unclipped. The brush exists only for this call, so the
        // result is held while it is deleted.
        BOOL ok = DriverBitBlt(pso, nullptr, nullptr, nullptr, nullptr, prcl, nullptr, nullptr, b,
                               nullptr, 0xF0F0);
        DeleteBrush(b);
        return ok;
    }
    // Clipping is required because WritePixel checks no bounds. A rectangle wholly outside writes
    // nothing and still returns TRUE.
    RECTL r = Intersect(*prcl, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) WritePixel(pso, x, y, iColor);
    return TRUE;
}

// Until release() the unique_ptr frees the palette on every early return. Only an indexed palette
// fills colors, with a copy, so the caller's array may go afterwards.
WINPLAT_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                      FLONG flGreen, FLONG flBlue) {
    auto p = std::make_unique<Palette>();
    p->mode = iMode;
    if (iMode == PAL_INDEXED) {
        if (cColors == 0 || cColors > 65536 || !pulColors) return nullptr;
        p->colors.assign(pulColors, pulColors + cColors);
    } else if (iMode == PAL_BITFIELDS) {
        p->red = flRed;
        p->green = flGreen;
        p->blue = flBlue;
    } else if (iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_CMYK) {
        return nullptr;
    }
    Palette* raw = p.release();
    std::lock_guard<std::mutex> g(g_surfaceLock);
    Palettes().insert(raw);
    return reinterpret_cast<HPALETTE>(raw);
}

WINPLAT_API BOOL EngDeletePalette(HPALETTE hpal) {
    auto* p = reinterpret_cast<Palette*>(hpal);
    {
        std::lock_guard<std::mutex> g(g_surfaceLock);
        // As with surfaces, only the call that removes the entry goes on to delete it.
        if (!p || !Palettes().erase(p)) return FALSE;
    }
    delete p;
    return TRUE;
}

WINPLAT_API ULONG PALOBJ_cGetColors(HPALETTE hpal, ULONG iStart, ULONG cColors, ULONG* pulColors) {
    Palette* p = LookupPalette(hpal);
    // Palettes that are not indexed have no colors, so any iStart is past the end and the result
    // is 0.
    if (!p || !pulColors || iStart >= p->colors.size()) return 0;
    // Cut to what is left: of 256 colors, 16 asked from 250 give 6. The check above keeps the
    // subtraction from wrapping.
    ULONG n = std::min<ULONG>(cColors, static_cast<ULONG>(p->colors.size()) - iStart);
    std::copy_n(p->colors.begin() + iStart, n, pulColors);
    return n;
}

// The tag is ignored. Without FL_ZERO_MEMORY the contents are undefined. Both allocators pair with
// the std::free in EngFreeMem.
WINPLAT_API PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG /*tag*/) {
    if (cj == 0) return nullptr;
    return (fl & FL_ZERO_MEMORY) ? std::calloc(1, cj) : std::malloc(cj);
}

WINPLAT_API void EngFreeMem(PVOID pv) {
    std::free(pv);
}

namespace {
// Unicode of one byte of a single-byte code page; 0xFFFF when unmapped.
bool DecodeCodePage(INT cp, std::vector<char16_t>& out) {
    std::string name = "CP" + std::to_string(cp);
    // The byte order is named so that iconv writes no byte order mark, which would take the place
    // of the character.
    iconv_t ic = iconv_open("UTF-16LE", name.c_str());
    if (ic == reinterpret_cast<iconv_t>(-1)) return false;
    // U+FFFF is a noncharacter in Unicode, so it can mark unmapped bytes without hiding a real
    // one.
    out.assign(256, 0xFFFF);
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char16_t u[2] = {0, 0};
        char* pin = &in;
        char* pout = reinterpret_cast<char*>(u);
        size_t inLeft = 1, outLeft = sizeof(u);
        // Resets the converter, so that state left by one byte cannot affect the next.
        iconv(ic, nullptr, nullptr, nullptr, nullptr);
        // The buffer has 4 bytes, so 2 left means exactly one UTF-16 unit. A lead byte on its own
        // or a surrogate pair fails the test and stays unmapped.
        if (iconv(ic, &pin, &inLeft, &pout, &outLeft) != static_cast<size_t>(-1) && outLeft == 2)
            out[b] = u[0];
    }
    iconv_close(ic);
    return true;
}
}  // namespace

// The characters nFirstChar .. nFirstChar + cChars - 1 are taken as bytes of
// the code page (modulo 256, as a driver may pass a Unicode-range first
// character); each Unicode character it gives keeps the first byte that
// produced it as its glyph handle.
WINPLAT_API FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
    if (cChars <= 0 || cChars > 65536) return nullptr;
    std::vector<char16_t> map;
    if (!DecodeCodePage(nCodePage, map)) return nullptr;
    std::map<char16_t, HGLYPH> chars;
    for (INT i = 0; i < cChars; ++i) {
        // Unsigned addition wraps without undefined behavior. A first character of 0xF020 starts
        // at byte 0x20; more than 256 characters go round again and add nothing new.
        int b =
            static_cast<int>((static_cast<unsigned>(nFirstChar) + static_cast<unsigned>(i)) & 0xFF);
        // emplace leaves an existing key alone, which is how the first byte wins.
        if (map[b] != 0xFFFF) chars.emplace(map[b], static_cast<HGLYPH>(b));
    }
    if (chars.empty()) return nullptr;
    std::vector<std::pair<char16_t, USHORT>> runs;
    char16_t prev = 0;
    for (auto& [c, h] : chars) {
        (void)h;
        // The map is ordered, so neighbors in Unicode arrive one after the other: 0x41, 0x42,
        // 0x43, 0x61 become the runs (0x41, 3) and (0x61, 1).
        if (!runs.empty() && c == prev + 1 && runs.back().second < 0xFFFF)
            ++runs.back().second;
        else
            runs.push_back({c, 1});
        prev = c;
    }
    // One block holds the header, the runs and then the handles, which start at a multiple of 8
    // for alignment: 52 becomes 56.
    size_t head = offsetof(FD_GLYPHSET, awcrun) + runs.size() * sizeof(WCRUN);
    head = (head + 7) & ~static_cast<size_t>(7);
    size_t total = head + chars.size() * sizeof(HGLYPH);
    void* mem =
        GlobalAlloc ? GlobalAlloc(0x0040 /* GMEM_ZEROINIT */, total) : std::calloc(1, total);
    if (!mem) return nullptr;
    std::memset(mem, 0, total);
    auto* gs = static_cast<FD_GLYPHSET*>(mem);
    gs->cjThis = static_cast<ULONG>(total);
    // Holds because each handle is a byte value from 0 to 255.
    gs->flAccel = GS_8BIT_HANDLES;
    gs->cGlyphsSupported = static_cast<ULONG>(chars.size());
    gs->cRuns = static_cast<ULONG>(runs.size());
    auto* handles = reinterpret_cast<HGLYPH*>(static_cast<BYTE*>(mem) + head);
    size_t k = 0;
    auto it = chars.begin();
    for (size_t r = 0; r < runs.size(); ++r) {
        gs->awcrun[r].wcLow = runs[r].first;
        gs->awcrun[r].cGlyphs = runs[r].second;
        // Points into the same block, so one free releases everything, and a bytewise copy would
        // still refer to the original's handles.
        gs->awcrun[r].phg = handles + k;
        // Runs and map share one order, so a single iterator serves all runs, and k ends at
        // chars.size().
        for (USHORT j = 0; j < runs[r].second; ++j, ++it) handles[k++] = it->second;
    }
    return gs;
}

WINPLAT_API HSEMAPHORE EngCreateSemaphore() {
    // Recursive, so a thread may acquire it again while holding it; each acquire needs its own
    // release on that thread.
    return reinterpret_cast<HSEMAPHORE>(new std::recursive_mutex());
}
WINPLAT_API void EngAcquireSemaphore(HSEMAPHORE h) {
    if (h) reinterpret_cast<std::recursive_mutex*>(h)->lock();
}
WINPLAT_API void EngReleaseSemaphore(HSEMAPHORE h) {
    if (h) reinterpret_cast<std::recursive_mutex*>(h)->unlock();
}
WINPLAT_API void EngDeleteSemaphore(HSEMAPHORE h) {
    // Deleting null does nothing. The mutex must not be held by any thread at this point.
    delete reinterpret_cast<std::recursive_mutex*>(h);
}

WINPLAT_API BOOL EngCheckAbort(SURFOBJ* pso) {
    Surface* s = LookupSurface(pso);
    if (!s) return FALSE;
    // The associated device comes first; a surface without one falls back to the hdev in its
    // SURFOBJ. With neither, the answer is FALSE, meaning no abort.
    DeviceImpl* d = s->device ? s->device : LookupDevice(pso->hdev);
    return d ? DeviceCheckAbort(d) : FALSE;
}

WINPLAT_API LPWSTR EngGetDriverName(HDEV hdev) {
    DeviceImpl* d = LookupDevice(hdev);
    return d ? DeviceDriverName(d) : nullptr;
}

WINPLAT_API void EngQueryLocalTime(PENG_TIME_FIELDS ptf) {
    if (!ptf) return;
    SYSTEMTIME st{};
    if (GetLocalTime) {
        // The platform's clock, which tests can fix.
        GetLocalTime(&st);
    } else {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        struct tm tm;
        time_t t = tv.tv_sec;
        localtime_r(&t, &tm);
        // struct tm counts years from 1900 and months from 0: 124 and 0 stand for January 2024.
        st.wYear = static_cast<WORD>(tm.tm_year + 1900);
        st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
        st.wDay = static_cast<WORD>(tm.tm_mday);
        st.wHour = static_cast<WORD>(tm.tm_hour);
        st.wMinute = static_cast<WORD>(tm.tm_min);
        st.wSecond = static_cast<WORD>(tm.tm_sec);
        // Microseconds to milliseconds, rounded down: 999999 gives 999, never 1000.
        st.wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
        st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    }
    // Copied by name because the two structures order their fields differently: the weekday comes
    // last here but follows the month in SYSTEMTIME.
    ptf->usYear = st.wYear;
    ptf->usMonth = st.wMonth;
    ptf->usDay = st.wDay;
    ptf->usHour = st.wHour;
    ptf->usMinute = st.wMinute;
    ptf->usSecond = st.wSecond;
    ptf->usMilliseconds = st.wMilliseconds;
    ptf->usWeekday = st.wDayOfWeek;
}
