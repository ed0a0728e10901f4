// A small graphics driver for the engine's tests. In banded mode it draws
// nothing itself except by the engine's functions and assembles the page
// from its bands; in vector mode it keeps a private page bitmap, refuses
// every complex call and draws only the bit-block calls the engine breaks
// the others into.
#include <algorithm>
#include <cstring>
#include <vector>

#include "testdrv.h"
#include "winplat/windows.h"

namespace {

// The hook functions in the table at the end count or log the engine's calls in shared globals,
// and the exported functions let a test set the configuration and read the results. EnablePDEV
// allocates a Pdev whose address serves as the driver handle, and surfaces lead back to it through
// dhpdev. A page starts white in StartPage, is gathered band by band in NextBand or read from the
// shadow bitmap, and is copied by SendPage to the global page that tests read. The device hooks
// read the settings as they run, so a test must configure the driver before it creates a device.
TestDrvConfig g_config{
    0, 200, 170, 40, 5, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH | HOOK_TEXTOUT, 0, 0};
TestDrvStats g_stats{};
// Read in EnablePDEV alone, so a change takes effect with the next device. A 1-bit band replaces
// whatever palette this selects.
int g_paletteKind = kTestDrvBgr;
TestDrvColours g_colours{};
// A nonzero mode turns the band into a 1-bit bitmap. Vector mode ignores all three values.
struct {
    int mode;
    ULONG pattern;
    int text;
} g_dither{};
// A copy of the last page sent, separate from the Pdev's own buffer, so it stays readable after
// DisablePDEV has deleted the Pdev.
std::vector<ULONG> g_page;
std::vector<TestDrvEscape> g_escapes;
LONG g_pageW = 0, g_pageH = 0;

// One per enabled device. It owns its palette and surfaces; DisableSurface releases the surfaces
// and DisablePDEV the palette and the structure.
struct Pdev {
    HDEV hdev;
    HSURF surface;
    HSURF shadow;  // vector mode: the page the driver keeps
    SURFOBJ* shadowSo;
    std::vector<ULONG> page;
    HPALETTE palette;
};

Pdev* FromSurface(SURFOBJ* so) {
    return so ? reinterpret_cast<Pdev*>(so->dhpdev) : nullptr;
}

// Row y of the surface lands on page row top + y, and rows that fall off the page are dropped.
// With height 170, a 40-row band at origin 140 fills rows 140 to 169 and skips its last ten.
void ReadPixelsInto(SURFOBJ* so, LONG top, std::vector<ULONG>& page, LONG rows) {
    for (LONG y = 0; y < rows; ++y) {
        LONG py = top + y;
        if (py < 0 || py >= g_config.height) continue;
        const BYTE* row =
            static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
        for (LONG x = 0; x < g_config.width; ++x) {
            ULONG v = 0;
            // The leftmost pixel is the highest bit: pixel 10 sits in byte 1, shifted down by 5. A
            // set bit is stored as white, so both depths give the same kind of page.
            if (so->iBitmapFormat == BMF_1BPP)
                v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
            else
                v = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
            page[static_cast<size_t>(py) * g_config.width + x] = v;
        }
    }
}

// Describes the device and returns the new Pdev as the handle the engine passes to later calls.
// The two structures are built locally and copied out at the end, after the palette and dither
// choices are complete.
DHPDEV APIENTRY EnablePDEV(DEVMODEW* dm, LPWSTR, ULONG cPat, HSURF* pats, ULONG cjCaps, ULONG* caps,
                           ULONG cjDev, DEVINFO* di, HDEV hdev, LPWSTR, HANDLE) {
    ++g_stats.enablePdev;
    g_stats.enabledCopies = dm ? dm->dmCopies : 0;
    // The driver offers no hatch patterns of its own, so each slot is cleared instead of being
    // left undefined.
    for (ULONG i = 0; i < cPat; ++i) pats[i] = nullptr;
    auto* p = new Pdev{};
    p->hdev = hdev;
    GDIINFO gi{};
    gi.ulVersion = 0x5000;
    gi.ulTechnology = 2;  // raster printer
    gi.ulHorzRes = static_cast<ULONG>(g_config.width);
    gi.ulVertRes = static_cast<ULONG>(g_config.height);
    // Vector mode stays at 24 bits whatever the dither setting, since its shadow bitmap has that
    // depth.
    const bool mono = !g_config.vector && g_dither.mode;
    gi.cBitsPixel = mono ? 1 : 24;
    gi.ulHTPatternSize = g_dither.pattern;
    gi.cPlanes = 1;
    gi.ulLogPixelsX = gi.ulLogPixelsY = 300;
    // The copy stops at the caller's buffer size, so an engine built with a shorter structure gets
    // just the leading fields.
    std::memcpy(caps, &gi, std::min<size_t>(cjCaps, sizeof(gi)));
    DEVINFO d{};
    d.flGraphicsCaps = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_HALFTONE;
    ULONG blackWhite[2] = {0x000000, 0xFFFFFF}, whiteBlack[2] = {0xFFFFFF, 0x000000};
    switch (g_paletteKind) {
        case kTestDrvRgb:
            p->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
            break;
        case kTestDrvBlackWhite:
            p->palette = EngCreatePalette(PAL_INDEXED, 2, blackWhite, 0, 0, 0);
            break;
        case kTestDrvWhiteBlack:
            p->palette = EngCreatePalette(PAL_INDEXED, 2, whiteBlack, 0, 0, 0);
            break;
        default:
            p->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
            break;
    }
    // The palette chosen above is released before it is replaced. Index 0 is black and 1 is white,
    // which matches the way ReadPixelsInto turns bits into colours.
    if (mono) {
        EngDeletePalette(p->palette);
        p->palette = EngCreatePalette(PAL_INDEXED, 2, blackWhite, 0, 0, 0);
        if (g_dither.mode == kTestDrvDitherOnRealize)
            d.flGraphicsCaps |= GCAPS_DITHERONREALIZE | GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
        else if (g_dither.mode == kTestDrvDitherByEngine ||
                 g_dither.mode == kTestDrvDitherOversized)
            d.flGraphicsCaps |= GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
        if (g_dither.text) d.flGraphicsCaps |= GCAPS_ARBRUSHTEXT;
        d.cxDither = g_dither.mode == kTestDrvDitherOversized ? 60000 : 8;
        d.cyDither = 8;
    }
    d.hpalDefault = p->palette;
    // This must agree with the format EnableSurface gives the band. Both look at the dither mode
    // separately, so it must not change between the two calls.
    d.iDitherFormat = mono ? BMF_1BPP : BMF_24BPP;
    std::memcpy(di, &d, std::min<size_t>(cjDev, sizeof(d)));
    return reinterpret_cast<DHPDEV>(p);
}

// EnableSurface associates its surface with the handle stored here, so this has to run first.
void APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    ++g_stats.completePdev;
    reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev;
}

// Vector mode returns a surface without bits and keeps a bitmap beside it; banded mode returns a
// bitmap one band high. A null result reports failure to the engine.
HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
    ++g_stats.enableSurface;
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    if (g_config.vector) {
        p->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p),
                                            SIZEL{g_config.width, g_config.height}, BMF_24BPP);
        p->shadow = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{g_config.width, g_config.height},
                                                            0, BMF_24BPP, BMF_TOPDOWN, nullptr));
        // The lock is held until DisableSurface, so shadowSo can be used by the drawing hooks
        // without locking again.
        p->shadowSo = EngLockSurface(p->shadow);
    } else {
        p->surface = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{g_config.width, g_config.bandHeight}, 0,
                            g_dither.mode ? BMF_1BPP : BMF_24BPP, BMF_TOPDOWN, nullptr));
        // The mark makes the engine ask for the page in bands through StartBanding and NextBand.
        EngMarkBandingSurface(p->surface);
    }
    if (!p->surface || !EngAssociateSurface(p->surface, p->hdev, g_config.hooks)) return nullptr;
    return p->surface;
}

void APIENTRY DisableSurface(DHPDEV dhpdev) {
    ++g_stats.disableSurface;
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    // The shadow is unlocked before it is deleted. In banded mode both shadow fields are null and
    // these two steps fall away.
    if (p->shadowSo) EngUnlockSurface(p->shadowSo);
    if (p->shadow) EngDeleteSurface(p->shadow);
    EngDeleteSurface(p->surface);
    p->surface = p->shadow = nullptr;
    p->shadowSo = nullptr;
}

void APIENTRY DisablePDEV(DHPDEV dhpdev) {
    ++g_stats.disablePdev;
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    EngDeletePalette(p->palette);
    delete p;
}

BOOL APIENTRY StartDoc(SURFOBJ*, LPWSTR name, DWORD jobId) {
    ++g_stats.startDoc;
    g_stats.lastJobId = jobId;
    // The buffer is cleared first and at most 31 characters are copied, so the name always ends in
    // a zero. A null name leaves it empty.
    std::memset(g_stats.lastDocName, 0, sizeof(g_stats.lastDocName));
    for (int i = 0; name && name[i] && i < 31; ++i) g_stats.lastDocName[i] = name[i];
    return TRUE;
}

BOOL APIENTRY EndDoc(SURFOBJ*, FLONG) {
    ++g_stats.endDoc;
    return TRUE;
}

BOOL APIENTRY StartPage(SURFOBJ* so) {
    ++g_stats.startPage;
    Pdev* p = FromSurface(so);
    // Unpainted pixels must read as paper, so the page starts white. The vector shadow gets the
    // same through bytes of 0xFF.
    p->page.assign(static_cast<size_t>(g_config.width) * g_config.height, 0xFFFFFF);
    if (p->shadowSo) std::memset(p->shadowSo->pvBits, 0xFF, p->shadowSo->cjBits);
    return TRUE;
}

BOOL APIENTRY SendPage(SURFOBJ* so) {
    ++g_stats.sendPage;
    Pdev* p = FromSurface(so);
    // In banded mode the page has already been filled by NextBand; in vector mode the drawing
    // exists only in the shadow until it is read here.
    if (p->shadowSo) ReadPixelsInto(p->shadowSo, 0, p->page, g_config.height);
    g_page = p->page;
    g_pageW = g_config.width;
    g_pageH = g_config.height;
    return TRUE;
}

BOOL APIENTRY StartBanding(SURFOBJ* so, POINTL* origin) {
    ++g_stats.startBanding;
    // Bytes of 0xFF are white in a 24-bit band and also in a 1-bit one, where index 1 is white.
    std::memset(so->pvBits, 0xFF, so->cjBits);
    *origin = POINTL{0, 0};
    return TRUE;
}

BOOL APIENTRY NextBand(SURFOBJ* so, POINTL* origin) {
    ++g_stats.nextBand;
    Pdev* p = FromSurface(so);
    // The band is saved before it is wiped for the next one, and under the origin it was drawn at,
    // so this must come before the origin changes. Overlapping rows take the later band's pixels.
    ReadPixelsInto(so, origin->y, p->page, g_config.bandHeight);
    std::memset(so->pvBits, 0xFF, so->cjBits);
    // The origin is left as it was, so the end of the page is not reported while this setting is
    // on.
    if (g_config.stuck) return TRUE;
    // With 40 rows a band, an overlap of 5 and a height of 170, the origins are 0, 35, 70, 105 and
    // 140. The next would be 175, so the answer is -1, -1, which ends the page.
    LONG next = origin->y + g_config.bandHeight - g_config.overlap;
    *origin = next < g_config.height ? POINTL{0, next} : POINTL{-1, -1};
    return TRUE;
}

// Swaps the device surface of vector mode for its shadow bitmap. Other surfaces, such as a band,
// are returned unchanged.
SURFOBJ* Target(SURFOBJ* so) {
    Pdev* p = FromSurface(so);
    return p && p->shadowSo && so->iType == STYPE_DEVICE ? p->shadowSo : so;
}

// The colours a blit hands over, read the way a driver reads them.
void NoteColours(SURFOBJ* s, XLATEOBJ* x, const POINTL* ps, const BRUSHOBJ* b) {
    // The value 0xFFFFFFFF marks a brush that is not one solid colour, so it is not counted here.
    if (b && b->iSolidColor != 0xFFFFFFFF) {
        g_colours.solid = b->iSolidColor;
        ++g_colours.solids;
    }
    if (!s || !s->pvScan0 || (s->iBitmapFormat != BMF_24BPP && s->iBitmapFormat != BMF_32BPP))
        return;
    const LONG sx = ps ? ps->x : 0, sy = ps ? ps->y : 0;
    // A source point outside the bitmap has no pixel to read, and the blit is then left out of the
    // count.
    if (sx < 0 || sy < 0 || sx >= s->sizlBitmap.cx || sy >= s->sizlBitmap.cy) return;
    const bool wide = s->iBitmapFormat == BMF_32BPP;
    const BYTE* px = static_cast<const BYTE*>(s->pvScan0) + static_cast<ptrdiff_t>(sy) * s->lDelta +
                     static_cast<ptrdiff_t>(sx) * (wide ? 4 : 3);
    const ULONG v = px[0] | (px[1] << 8) | (static_cast<ULONG>(px[2]) << 16);
    g_colours.blitPixel = x ? XLATEOBJ_iXlate(x, v) : v;
    ++g_colours.blits;
}

BOOL APIENTRY BitBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r,
                     POINTL* ps, POINTL* pm, BRUSHOBJ* b, POINTL* pb, ROP4 rop4) {
    ++g_stats.bitBlt;
    NoteColours(s, x, ps, b);
    if (m) ++g_stats.bitBltWithMask;
    if (!s && !m && c && c->iDComplexity == DC_COMPLEX) ++g_stats.bitBltBrushInRegion;
    // The counters above are already updated, so a test can see the call it made the driver
    // refuse.
    if (g_config.refuseBitBlt) return FALSE;
    // A pattern brush is realized on demand, as a driver would for its own output.
    if (b && b->iSolidColor == 0xFFFFFFFF && !BRUSHOBJ_pvGetRbrush(b)) return FALSE;
    return EngBitBlt(Target(t), s, m, c, x, r, ps, pm, b, pb, rop4);
}

BOOL APIENTRY CopyBits(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps) {
    ++g_stats.copyBits;
    NoteColours(s, x, ps, nullptr);
    return EngCopyBits(Target(t), s, c, x, r, ps);
}

BOOL APIENTRY FillPath(SURFOBJ* so, PATHOBJ*, CLIPOBJ* co, BRUSHOBJ*, POINTL*, MIX, FLONG) {
    ++g_stats.fillPath;
    if (co && co->iDComplexity == DC_COMPLEX) {
        g_stats.lastClipFigures = g_stats.lastClipPoints = 0;
        g_stats.lastClipRule = CLIPOBJ_iFillMode(co);
        // The engine hands over a path that the caller has to delete, hence EngDeletePath after
        // the enumeration.
        if (PATHOBJ* cp = CLIPOBJ_ppoGetPath(co)) {
            PATHOBJ_vEnumStart(cp);
            PATHDATA pd;
            BOOL more;
            do {
                // PATHOBJ_bEnum returns FALSE together with the last batch of points, so each
                // batch is counted before the result is tested.
                more = PATHOBJ_bEnum(cp, &pd);
                if (pd.flags & PD_BEGINSUBPATH) ++g_stats.lastClipFigures;
                g_stats.lastClipPoints += pd.count;
            } while (more);
            EngDeletePath(cp);
        }
    }
    (void)so;
    return FALSE;  // the engine draws it
}

BOOL APIENTRY StrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, XFORMOBJ* xo, BRUSHOBJ* bo,
                         POINTL* org, LINEATTRS* la, MIX mix) {
    ++g_stats.strokePath;
    // A refusal makes the engine break the stroke into simpler calls, which then arrive at BitBlt.
    if (g_config.vector) return FALSE;
    return EngStrokePath(so, po, co, xo, bo, org, la, mix);
}

BOOL APIENTRY TextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* co, RECTL* extra,
                      RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
    ++g_stats.textOut;
    g_stats.lastTextGlyphs = str->cGlyphs;
    g_stats.lastTextAccel = str->flAccel;
    g_stats.lastTextFont = fo ? fo->iUniq : 0;
    g_stats.lastTextFontFile = fo ? fo->iTTUniq : 0;
    for (ULONG i = 0; i < 8; ++i) {
        // Slots past the end of the string are set to 0, so nothing from a longer earlier string
        // remains. A string of 3 glyphs clears slots 3 to 7.
        bool in = i < str->cGlyphs;
        g_stats.lastGlyphs[i] = in && str->pgp ? str->pgp[i].hg : 0;
        g_stats.lastText[i] = in && str->pwszOrg ? str->pwszOrg[i] : 0;
    }
    if (g_config.vector) return FALSE;
    return EngTextOut(so, str, fo, co, extra, opaque, fore, back, org, mix);
}

BOOL APIENTRY LineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) {
    ++g_stats.lineTo;
    return FALSE;
}

BOOL APIENTRY GradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                           POINTL*, ULONG) {
    ++g_stats.gradientFill;
    return FALSE;
}

BOOL APIENTRY StretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                         POINTL*, RECTL*, RECTL*, POINTL*, ULONG) {
    ++g_stats.stretchBlt;
    return FALSE;
}

BOOL APIENTRY RealizeBrush(BRUSHOBJ* bo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*,
                           ULONG hatch) {
    ++g_stats.realizeBrush;
    g_stats.lastHatch = hatch;
    // The memory belongs to the engine, which frees it with the brush. BitBlt tests just whether a
    // realization exists; the stored pattern width is not read there.
    auto* rb = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(bo, 16));
    if (!rb) return FALSE;
    rb[0] = static_cast<ULONG>(pattern->sizlBitmap.cx);
    return TRUE;
}

ULONG APIENTRY DitherColor(DHPDEV, ULONG, ULONG, ULONG*) {
    ++g_stats.ditherColor;
    // The engine is told to halftone the colour itself, so the pattern buffer is left unwritten.
    return DCR_HALFTONE;
}

BOOL APIENTRY ResetPDEV(DHPDEV, DHPDEV) {
    ++g_stats.resetPdev;
    return TRUE;
}

ULONG APIENTRY GetGlyphMode(DHPDEV, FONTOBJ*) {
    ++g_stats.getGlyphMode;
    return FO_GLYPHBITS;
}

void APIENTRY DestroyFont(FONTOBJ* fo) {
    ++g_stats.destroyFont;
    g_stats.lastDestroyedFont = fo->iUniq;
    fo->pvConsumer = nullptr;
}

ULONG APIENTRY Escape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
    TestDrvEscape logged{esc, cjIn, {}};
    // At most 128 bytes are kept, while cbIn records the full size. Shorter input leaves the rest
    // of the entry zero.
    if (in) std::memcpy(logged.in, in, std::min<size_t>(cjIn, sizeof logged.in));
    g_escapes.push_back(logged);
    // Escape 1 answers the engine's cancel test, escape 2 the driver's name.
    if (esc == 1) return EngCheckAbort(so) ? 2 : 1;
    if (esc == 2 && out && cjOut >= 2 * sizeof(WCHAR)) {
        LPWSTR name = EngGetDriverName(so->hdev);
        ULONG n = 0;
        // One character of room is kept for the terminator: with 8 bytes of output, three
        // characters and a zero are written and 3 is returned.
        for (; name && name[n] && (n + 1) * sizeof(WCHAR) < cjOut; ++n)
            static_cast<WCHAR*>(out)[n] = name[n];
        static_cast<WCHAR*>(out)[n] = 0;
        return n;
    }
    return 0;
}

#define FN(index, f) \
    { index, reinterpret_cast<PFN>(f) }
// DrvEnableDriver hands out the address of this table, so it needs static storage. A new hook
// works only once it has an entry here.
DRVFN g_hooks[] = {
    FN(INDEX_DrvEnablePDEV, EnablePDEV),
    FN(INDEX_DrvCompletePDEV, CompletePDEV),
    FN(INDEX_DrvDisablePDEV, DisablePDEV),
    FN(INDEX_DrvEnableSurface, EnableSurface),
    FN(INDEX_DrvDisableSurface, DisableSurface),
    FN(INDEX_DrvStartDoc, StartDoc),
    FN(INDEX_DrvEndDoc, EndDoc),
    FN(INDEX_DrvStartPage, StartPage),
    FN(INDEX_DrvSendPage, SendPage),
    FN(INDEX_DrvStartBanding, StartBanding),
    FN(INDEX_DrvNextBand, NextBand),
    FN(INDEX_DrvBitBlt, BitBlt),
    FN(INDEX_DrvCopyBits, CopyBits),
    FN(INDEX_DrvFillPath, FillPath),
    FN(INDEX_DrvStrokePath, StrokePath),
    FN(INDEX_DrvTextOut, TextOut),
    FN(INDEX_DrvLineTo, LineTo),
    FN(INDEX_DrvGradientFill, GradientFill),
    FN(INDEX_DrvStretchBlt, StretchBlt),
    FN(INDEX_DrvRealizeBrush, RealizeBrush),
    FN(INDEX_DrvDitherColor, DitherColor),
    FN(INDEX_DrvEscape, Escape),
    FN(INDEX_DrvResetPDEV, ResetPDEV),
    FN(INDEX_DrvGetGlyphMode, GetGlyphMode),
    FN(INDEX_DrvDestroyFont, DestroyFont),
};

}  // namespace

DRV_EXPORT BOOL DrvEnableDriver(ULONG version, ULONG cj, DRVENABLEDATA* ded) {
    ++g_stats.enableDriver;
    if (version < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) return FALSE;
    ded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01_SP1;
    ded->c = sizeof(g_hooks) / sizeof(g_hooks[0]);
    ded->pdrvfn = g_hooks;
    return TRUE;
}

DRV_EXPORT void DrvDisableDriver() {
    ++g_stats.disableDriver;
}

DRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Reason 1 is process attach and 0 is process detach; thread notifications pass through
    // uncounted.
    if (reason == 1) {
        ++g_stats.dllAttach;
        g_stats.module = module;
        // The driver finds its own folder this way.
        g_stats.modulePathLength = GetModuleFileNameW(module, g_stats.modulePath, 260);
    } else if (reason == 0) {
        ++g_stats.dllDetach;
    }
    return TRUE;
}

DRV_EXPORT BOOL DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    ++g_stats.queryInfo;
    if (mode != DRVQUERY_USERMODE) return FALSE;
    *needed = sizeof(DWORD);
    // The needed size is already stored, so a caller can ask for it with a null buffer and still
    // get FALSE.
    if (!buffer || size < sizeof(DWORD)) return FALSE;
    *static_cast<DWORD*>(buffer) = 1;
    return TRUE;
}

DRV_EXPORT void TestDrvConfigure(const TestDrvConfig* config) {
    g_config = *config;
    // The module handle and path are recorded only when the DLL is attached, so they are carried
    // over the reset. The other counters and results start again from zero.
    TestDrvStats kept = g_stats;
    g_stats = TestDrvStats{};
    g_stats.module = kept.module;
    std::memcpy(g_stats.modulePath, kept.modulePath, sizeof(kept.modulePath));
    g_stats.modulePathLength = kept.modulePathLength;
    // This invalidates the pointer an earlier TestDrvEscapes call returned, as a further Escape
    // call may do too.
    g_escapes.clear();
}

DRV_EXPORT const TestDrvEscape* TestDrvEscapes(ULONG* count) {
    *count = static_cast<ULONG>(g_escapes.size());
    return g_escapes.data();
}

DRV_EXPORT void TestDrvSetPalette(int kind) {
    g_paletteKind = kind;
    g_colours = TestDrvColours{};
}

DRV_EXPORT void TestDrvSetDither(int mode, ULONG htPatternSize, int brushedText) {
    g_dither.mode = mode;
    g_dither.pattern = htPatternSize;
    g_dither.text = brushedText;
}

DRV_EXPORT const TestDrvColours* TestDrvColoursGet() {
    return &g_colours;
}

// The caller gets the live structure, not a snapshot: its numbers move with later driver calls and
// are reset by TestDrvConfigure.
DRV_EXPORT const TestDrvStats* TestDrvStatsGet() {
    return &g_stats;
}

DRV_EXPORT const ULONG* TestDrvPage(LONG* width, LONG* height) {
    *width = g_pageW;
    *height = g_pageH;
    // The pointer holds until the next SendPage, which replaces the contents of the vector.
    return g_page.data();
}
