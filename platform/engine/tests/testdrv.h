// Configuration and results of the test graphics driver, shared by the
// driver fixture and the tests that load it.
#pragma once

#include "winplat/winddi.h"

struct TestDrvConfig {
    int vector;  // 0: banded 24-bit bitmap surface, 1: device surface without bits
    LONG width;  // page size in pixels
    LONG height;
    LONG bandHeight;   // rows per band
    LONG overlap;      // rows each band repeats of the previous one
    FLONG hooks;       // hooks associated with the surface
    int stuck;         // DrvNextBand keeps answering the same origin
    int refuseBitBlt;  // DrvBitBlt returns FALSE
};

struct TestDrvStats {
    int enableDriver, enablePdev, completePdev, enableSurface, disableSurface, disablePdev,
        disableDriver;
    int startDoc, endDoc, startPage, sendPage, startBanding, nextBand;
    int bitBlt, bitBltWithMask, copyBits, fillPath, strokePath, textOut, realizeBrush, lineTo,
        gradientFill;
    int stretchBlt;
    // Brush blits without source or mask through a clip of several rectangles.
    int bitBltBrushInRegion;
    int dllAttach, dllDetach, queryInfo, resetPdev, destroyFont, getGlyphMode;
    HINSTANCE module;
    // What GetModuleFileNameW answered for the module handle DllMain was given.
    WCHAR modulePath[260];
    DWORD modulePathLength;
    DWORD lastJobId;
    WCHAR lastDocName[32];
    // The first glyphs of the last string DrvTextOut was given: handles, the
    // string's own text (pwszOrg) and its accelerator flags.
    ULONG lastTextGlyphs;
    HGLYPH lastGlyphs[8];
    WCHAR lastText[8];
    FLONG lastTextAccel;
    // The font of the last DrvTextOut (its iUniq and iTTUniq), and the iUniq
    // of the font the last DrvDestroyFont was given.
    ULONG lastTextFont;
    ULONG_PTR lastTextFontFile;
    ULONG lastDestroyedFont;
    // dmCopies of the DEVMODE the last DrvEnablePDEV was given (0: none).
    short enabledCopies;
    // DrvDitherColor calls, and the iHatch of the last DrvRealizeBrush.
    int ditherColor;
    ULONG lastHatch;
    // The clip of the last DrvFillPath under a complex clip: the figures and
    // points of its path (CLIPOBJ_ppoGetPath) and its rule (CLIPOBJ_iFillMode).
    ULONG lastClipFigures, lastClipPoints, lastClipRule;
};

// Each escape the driver was given since the last TestDrvConfigure: its
// number, its input size and the first bytes of its input.
struct TestDrvEscape {
    ULONG escape;
    ULONG cbIn;
    BYTE in[128];
};
// The log, oldest first; `count` gets the number of entries.
typedef const TestDrvEscape* (*PFN_TestDrvEscapes)(ULONG* count);

typedef void (*PFN_TestDrvConfigure)(const TestDrvConfig* config);
typedef const TestDrvStats* (*PFN_TestDrvStats)();
// The last page sent: 24-bit pixels (blue in the low byte), width x height.
typedef const ULONG* (*PFN_TestDrvPage)(LONG* width, LONG* height);

// The default palette the driver gives at DrvEnablePDEV, from the next device
// context on: direct colour with blue or with red in the low byte, or two
// indexed entries in either order.
enum TestDrvPaletteKind {
    kTestDrvBgr = 0,
    kTestDrvRgb = 1,
    kTestDrvBlackWhite = 2,
    kTestDrvWhiteBlack = 3
};

// The colours the driver was last handed, as it reads them.
struct TestDrvColours {
    ULONG solid;      // iSolidColor of the last solid brush of a blit
    ULONG blitPixel;  // the first source pixel of the last 24- or 32-bit blit, translated
    int solids, blits;
};

typedef void (*PFN_TestDrvSetPalette)(int kind);
typedef const TestDrvColours* (*PFN_TestDrvColours)();

// From the next device context on, banded mode on a 1-bit band (black 0,
// white 1): kTestDrvDither* says how it asks for colours to be dithered
// (0 keeps the 24-bit band), with the GDIINFO's ulHTPatternSize and, when
// brushedText, GCAPS_ARBRUSHTEXT.
enum TestDrvDither {
    kTestDrvDitherOnRealize = 1,  // GCAPS_DITHERONREALIZE: realised as a dither request
    kTestDrvDitherByEngine = 2,   // DrvDitherColor answers DCR_HALFTONE
    kTestDrvNoDither = 3,         // no dither capabilities
    // As kTestDrvDitherByEngine with a dither size (cxDither) of 60000.
    kTestDrvDitherOversized = 4
};
typedef void (*PFN_TestDrvSetDither)(int mode, ULONG htPatternSize, int brushedText);
