// Adds arbitrary bytes as a memory font and draws with it: a document's
// embedded font is outside input, read by the font catalogue and the engine.
// The seeds are small Liberation Sans subsets and collections, so "Arial"
// (Liberation Sans by alias) draws with the memory face while the bytes still
// name that family. Property: a handle removes its faces exactly once.
#include <cstddef>
#include <cstdint>

#include "winplat/windows.h"

namespace {

HDC Canvas() {
    static HDC dc = [] {
        BITMAPINFO bi{};
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, bm);
        return d;
    }();
    return dc;
}

// Draws with "Arial" and returns the text's width.
LONG DrawArial() {
    HDC dc = Canvas();
    LOGFONTW lf{};
    lf.lfHeight = -24;
    const char16_t face[] = u"Arial";
    for (size_t i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    const char16_t text[] = u"Ag\u00e9W";
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, 4, &extent);
    TextOutW(dc, 2, 30, text, 4);
    SelectObject(dc, old);
    DeleteObject(font);
    return extent.cx;
}

}  // namespace

// fontconfig keeps a pattern's elements by their offset from the pattern, a
// reference the leak checker cannot follow: once any input makes it look,
// every live pattern of the catalogue would be reported as lost.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// fontconfig 2.14, making the full name of a face whose name table has none,
// drops the leading white space of its style by a memcpy onto itself (later
// releases use memmove). The copy runs downwards, which glibc's memcpy, one
// routine with its memmove, does right; left reported, every font with such a
// style would stop the run. Only reports from calls inside fontconfig go.
extern "C" const char* __asan_default_suppressions() {
    return "interceptor_via_lib:libfontconfig.so\n";
}

// The installed-font catalogue and the canvas live for the whole run: made
// here, before the first input, they are not taken for that input's leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DrawArial();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    DWORD installed = 0;
    HANDLE h = AddFontMemResourceEx(const_cast<uint8_t*>(data), static_cast<DWORD>(size), nullptr,
                                    &installed);
    if (!h) return 0;
    const LONG width = DrawArial();
    if (!RemoveFontMemResourceEx(h) || RemoveFontMemResourceEx(h)) __builtin_trap();
    return static_cast<int>(width & 0);
}
