// Icons, cursors and bitmaps loaded from a module's resources, through the
// resource layer's checked readers, and drawn with their masks. Without a
// module, the system's own icons and cursors: plain pictures of our own.
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "internal/window_dc.h"
#include "internal/text.h"
#include "resources/readers.h"

namespace winplat::user {
namespace {

// A decoded picture behind an HICON or HCURSOR. The mask is already folded into the pixels, so
// drawing needs only argb, which holds w * h entries with pixel (x, y) at y * w + x.
struct Icon {
    int w = 0, h = 0;
    std::vector<uint32_t> argb;  // rows top down; alpha 0 where the mask shows through
    // Set for system pictures and for loads that asked for sharing; DestroyIcon then keeps the
    // entry.
    bool shared = false;
    bool cursor = false;
};

// Guards the two maps and g_next below. It is not recursive, so a function holding it must not
// call AddIcon, which takes it again.
std::mutex g_mu;
std::map<uintptr_t, Icon> g_icons;
// Finds an already loaded shared icon by module, resource id and whether it is a cursor. Size is
// not part of the key, so a later shared request for another size gets the picture loaded first.
std::map<std::tuple<HINSTANCE, uintptr_t, bool>, uintptr_t> g_shared;
uintptr_t g_next = 0x6F0001;

// Handles are counter values, not pointers. The counter only goes up and a destroyed handle's
// number is not handed out again, so a stale handle is simply not found.
HICON AddIcon(Icon icon) {
    std::lock_guard lock(g_mu);
    uintptr_t v = g_next++;
    g_icons[v] = std::move(icon);
    return reinterpret_cast<HICON>(v);
}

bool IsOrdinal(LPCWSTR name) {
    return IS_INTRESOURCE(name);
}

// The pointer handed back is the module's own resource data, not a copy, so it must not be written
// to or freed.
bool Bytes(HINSTANCE module, uint32_t type, LPCWSTR name, const uint8_t*& data, size_t& size) {
    HRSRC r = FindResourceW(module, name, MAKEINTRESOURCEW(type));
    if (!r) return false;
    HGLOBAL g = LoadResource(module, r);
    data = static_cast<const uint8_t*>(LockResource(g));
    size = SizeofResource(module, r);
    return data != nullptr;
}

// Reads a little-endian number of up to four bytes: 0x34, 0x12 gives 0x1234.
uint32_t Get(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// The DIB's pixels as 0xAARRGGBB, rows top down; the icon mask clears alpha.
bool ToArgb(const res::DibView& d, std::vector<uint32_t>& out) {
    // Must come first: the sizes are cast to size_t below, where a negative one would turn huge.
    if (d.width <= 0 || d.height <= 0) return false;
    out.assign(static_cast<size_t>(d.width) * d.height, 0);
    bool anyAlpha = false;
    for (int y = 0; y < d.height; ++y) {
        // In a bottom-up picture the last stored row is the top one: with height 3, output row 0
        // reads stored row 2.
        int row = d.bottomUp ? d.height - 1 - y : y;
        const uint8_t* src = d.bits + static_cast<size_t>(row) * d.stride;
        for (int x = 0; x < d.width; ++x) {
            uint32_t c = 0;
            auto index = [&](uint32_t i) {
                // An index past the end of the colour table gives a transparent pixel instead of
                // reading beyond the table.
                if (i >= d.colorCount) return 0u;
                const uint8_t* q = d.colors + 4 * i;
                return 0xFF000000u | q[2] << 16 | q[1] << 8 | q[0];
            };
            switch (d.bitCount) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 9 reads byte 1, shifted right by
                    // 6.
                    c = index((src[x / 8] >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    // Two pixels share a byte, with the even x in the high half.
                    c = index((src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    c = index(src[x]);
                    break;
                case 16: {
                    uint32_t v = Get(src + 2 * x, 2);
                    // Five bits a channel, stretched so that 31 becomes 255 and 16 becomes 131.
                    c = 0xFF000000u | ((v >> 10) & 31) * 255 / 31 << 16 |
                        ((v >> 5) & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31;
                    break;
                }
                case 24:
                    // The bytes lie blue, green, red, so reading them low byte first already gives
                    // 0xRRGGBB.
                    c = 0xFF000000u | Get(src + 3 * x, 3);
                    break;
                case 32:
                    c = Get(src + 4 * x, 4);
                    // Many 32-bit pictures leave the top byte zero throughout. One nonzero value
                    // is enough to take that byte as real alpha for the whole picture.
                    if (c >> 24) anyAlpha = true;
                    break;
                default:
                    return false;
            }
            out[static_cast<size_t>(y) * d.width + x] = c;
        }
    }
    // Without this, a 32-bit picture that carries no alpha would be wholly invisible.
    if (d.bitCount == 32 && !anyAlpha)
        for (uint32_t& c : out) c |= 0xFF000000u;
    // Real alpha already says what shows through, so the mask is applied only where there is none.
    // It runs after the step above, which would otherwise make masked pixels opaque again.
    if (d.mask && !(d.bitCount == 32 && anyAlpha)) {
        for (int y = 0; y < d.height; ++y) {
            int row = d.bottomUp ? d.height - 1 - y : y;
            const uint8_t* m = d.mask + static_cast<size_t>(row) * d.maskStride;
            for (int x = 0; x < d.width; ++x)
                if ((m[x / 8] >> (7 - x % 8)) & 1) out[static_cast<size_t>(y) * d.width + x] = 0;
        }
    }
    return true;
}

// Takes two lookups: the group resource under the caller's name lists the available images,
// PickGroupImage chooses one for cx by cy, and that image is then loaded by its own id. The icon
// keeps the size of the stored image, which may differ from cx by cy.
HICON LoadFromModule(HINSTANCE module, LPCWSTR name, bool cursor, int cx, int cy) {
    const uint8_t* group = nullptr;
    size_t groupSize = 0;
    if (!Bytes(module, cursor ? 12 : 14, name, group, groupSize)) return nullptr;
    uint16_t imageId = 0;
    if (!res::PickGroupImage(group, groupSize, !cursor, cx, cy, imageId)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const uint8_t* img = nullptr;
    size_t imgSize = 0;
    if (!Bytes(module, cursor ? 1 : 3, MAKEINTRESOURCEW(imageId), img, imgSize)) return nullptr;
    // A cursor image starts with its hot spot.
    if (cursor) {
        // Checked before the subtraction, since imgSize is unsigned and would wrap round.
        if (imgSize < 4) return nullptr;
        img += 4;
        imgSize -= 4;
    }
    res::DibView d;
    Icon icon;
    if (!res::ReadDib(img, imgSize, true, d) || !ToArgb(d, icon.argb)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    icon.w = d.width;
    icon.h = d.height;
    icon.cursor = cursor;
    return AddIcon(std::move(icon));
}

// The system's icons: a disc in the colour of what they say.
HICON SystemIcon(uintptr_t id, bool cursor) {
    Icon icon;
    icon.w = icon.h = 32;
    icon.cursor = cursor;
    icon.argb.assign(32 * 32, 0);
    uint32_t colour = 0xFF3A6EA5;  // application, question, information
    if (!cursor && id == 32513) colour = 0xFFCC2020;
    if (!cursor && id == 32515) colour = 0xFFE8C000;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Doubled coordinates put the centre between pixels 15 and 16 without fractions, so 29
            // means a radius of 14.5 pixels. In row 15, x = 1 gives 841 + 1, just over 841 and
            // outside; x = 2 gives 729 + 1 and is inside.
            int dx = 2 * x - 31, dy = 2 * y - 31;
            if (cursor) {
                // An arrow: the lower left triangle of the top left quarter.
                if (x < 16 && y < 24 && x <= y)
                    icon.argb[y * 32 + x] = x == y || x == 0 ? 0xFF000000 : 0xFFFFFFFF;
            } else if (dx * dx + dy * dy <= 29 * 29) {
                icon.argb[y * 32 + x] = colour;
            }
        }
    // Set here whatever the caller asked for, so system pictures survive DestroyIcon even when
    // loaded without sharing.
    icon.shared = true;
    return AddIcon(std::move(icon));
}

// Common path of the icon and cursor loaders. The lock is taken for the lookup and again for the
// registration, but not held while loading, because AddIcon needs it.
HICON Load(HINSTANCE module, LPCWSTR name, bool cursor, int cx, int cy, bool shared) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto key =
        std::make_tuple(module, IsOrdinal(name) ? reinterpret_cast<uintptr_t>(name) : 0, cursor);
    // Names given as strings all put 0 in the key and would be mistaken for one another, so only
    // ids are cached.
    bool cache = shared && IsOrdinal(name);
    if (cache) {
        std::lock_guard lock(g_mu);
        auto it = g_shared.find(key);
        if (it != g_shared.end() && g_icons.count(it->second))
            return reinterpret_cast<HICON>(it->second);
    }
    HICON h = nullptr;
    if (!module) {
        if (!IsOrdinal(name)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        h = SystemIcon(reinterpret_cast<uintptr_t>(name), cursor);
    } else {
        h = LoadFromModule(module, name, cursor, cx, cy);
    }
    if (h && shared) {
        std::lock_guard lock(g_mu);
        g_icons[reinterpret_cast<uintptr_t>(h)].shared = true;
        if (cache) g_shared[key] = reinterpret_cast<uintptr_t>(h);
    }
    return h;
}

// Unlike icons, the result is a real GDI bitmap that is not entered in the tables here; each call
// makes a new one.
HBITMAP LoadDib(HINSTANCE module, LPCWSTR name) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!module || !Bytes(module, 2, name, data, size)) {
        if (!module) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    res::DibView d;
    std::vector<uint32_t> px;
    if (!res::ReadDib(data, size, false, d) || !ToArgb(d, px)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = d.width;
    // A negative height makes the section top down, the order ToArgb writes. With 32-bit rows
    // needing no padding, one memcpy fills it.
    bmi.bmiHeader.biHeight = -d.height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm || !bits) return bm;
    // Drops the alpha that ToArgb put in, leaving plain 0x00RRGGBB.
    for (uint32_t& c : px) c &= 0xFFFFFF;
    std::memcpy(bits, px.data(), px.size() * 4);
    return bm;
}

}  // namespace

// Writes the sizes only on success; for an unknown handle both outputs stay untouched.
bool IconSize(HICON icon, int* width, int* height) {
    std::lock_guard lock(g_mu);
    auto it = g_icons.find(reinterpret_cast<uintptr_t>(icon));
    if (it == g_icons.end()) return false;
    *width = it->second.w;
    *height = it->second.h;
    return true;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return Load(instance, name, false, 32, 32, true);
}

WINPLAT_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return Load(instance, name, true, 32, 32, true);
}

WINPLAT_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    return LoadDib(instance, name);
}

WINPLAT_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy,
                              UINT flags) {
    if (flags & LR_LOADFROMFILE) {
        // Nothing here loads pictures from loose files.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    switch (type) {
        case IMAGE_BITMAP:
            return LoadDib(instance, name);
        case IMAGE_ICON:
        case IMAGE_CURSOR: {
            bool cursor = type == IMAGE_CURSOR;
            // A zero size is read as 32, each direction on its own: 0 by 48 asks for 32 by 48.
            int w = cx ? cx : 32, h = cy ? cy : 32;
            return Load(instance, name, cursor, w, h, (flags & LR_SHARED) != 0);
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

namespace {

// Calls a W loader with an ANSI resource name: an id stays an id, a name is
// converted from the ANSI code page.
template <class Loader>
auto WithWideName(LPCSTR name, Loader load) {
    // An id is a small number in a pointer's place, so it must be passed on before anything tries
    // to read it as text.
    if (IS_INTRESOURCE(name)) return load(reinterpret_cast<LPCWSTR>(name));
    // The converted text lives only until this function returns, so the loader must be done with
    // the pointer by then.
    const std::u16string wide = AnsiToWide(name);
    return load(reinterpret_cast<LPCWSTR>(wide.c_str()));
}

}  // namespace

WINPLAT_API HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return WithWideName(name, [instance](LPCWSTR w) { return LoadIconW(instance, w); });
}

WINPLAT_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return WithWideName(name, [instance](LPCWSTR w) { return LoadCursorW(instance, w); });
}

WINPLAT_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    return WithWideName(name, [instance](LPCWSTR w) { return LoadBitmapW(instance, w); });
}

// Destroying an unshared icon twice fails the second time with ERROR_INVALID_HANDLE, as its entry
// is gone.
WINPLAT_API BOOL DestroyIcon(HICON icon) {
    std::lock_guard lock(g_mu);
    auto it = g_icons.find(reinterpret_cast<uintptr_t>(icon));
    if (it == g_icons.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A shared icon belongs to the system; destroying it does nothing.
    if (!it->second.shared) g_icons.erase(it);
    return TRUE;
}

WINPLAT_API BOOL DestroyCursor(HCURSOR cursor) {
    // Cursors sit in the same table as icons, so the same rules hold.
    return DestroyIcon(cursor);
}

WINPLAT_API BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step,
                            HBRUSH flicker, UINT flags) {
    (void)step;
    (void)flicker;
    // The pixels are copied under the lock and drawn after it is released, so another thread may
    // destroy the icon meanwhile without disturbing the drawing.
    Icon copy;
    {
        std::lock_guard lock(g_mu);
        auto it = g_icons.find(reinterpret_cast<uintptr_t>(icon));
        if (it == g_icons.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        copy = it->second;
    }
    // Zero means the icon's own width or height.
    int w = cx ? cx : copy.w, h = cy ? cy : copy.h;
    // With DI_IMAGE absent nothing is drawn, yet the call succeeds; a bad handle has already
    // failed above.
    if (!(flags & DI_IMAGE) || w <= 0 || h <= 0) return TRUE;
    gdi::BlendPicture(hdc, x, y, w, h, copy.argb.data(), copy.w, copy.h);
    return TRUE;
}

WINPLAT_API BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
