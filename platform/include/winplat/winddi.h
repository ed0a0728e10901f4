// The printer-driver interface of the graphics engine: the objects the engine
// hands a graphics driver (surfaces, clips, paths, brushes, colour translations,
// transforms, fonts and strings), the driver's entry structures and hook
// indexes, and the engine services a driver calls back.
#pragma once

#include "winplat/windows.h"

// Sixteen units make one pixel: 24 is 1.5 pixels and -8 is minus half a pixel. Whole pixels are
// multiplied by 16 to get here, and an arithmetic right shift by 4 rounds down on the way back. In
// 32 bits a coordinate must stay below 2^27 pixels in size.
typedef LONG FIX;  // 28.4 fixed point
// Path points use this type, while POINTL holds whole pixels. The two have the same shape, so a
// cast between them compiles but leaves the coordinates wrong by a factor of 16.
struct POINTFIX {
    FIX x;
    FIX y;
};

typedef ULONG FLONG;
// Two R2_ codes packed in one value: 0x0D0D is R2_COPYPEN (13) for foreground and background
// alike. The codes start at 1, so a zero byte names no operation.
typedef ULONG MIX;
// Two ternary raster operations: the low byte applies where the mask is set, the next byte where
// it is clear. 0xCCCC copies the source everywhere, while 0xAACC copies it under the mask and
// leaves the rest of the target alone.
typedef ULONG ROP4;
typedef ULONG HGLYPH;
typedef FLOAT FLOATL;
// A decimal number with four implied places: 0.3127 is stored as 3127 and a gamma of 2.2 as 22000.
typedef LONG LDECI4;
typedef SHORT FWORD;
// A byte offset that stays 32 bits wide whatever the pointer size, so the structures built on it
// keep one layout for 32-bit and 64-bit drivers.
typedef LONG PTRDIFF;
typedef USHORT UFWORD;
typedef ULONG IDENT;
// Driver functions travel as this generic pointer type and are cast back to
// their own type at the call.
typedef void (*PFN)();

DECLARE_HANDLE(HSURF);
// DHSURF and DHPDEV are the driver's own values, usually pointers to its state. The engine stores
// them and hands them back without looking inside, whereas HSURF and HDEV belong to the engine and
// mean something only to its services.
DECLARE_HANDLE(DHSURF);
DECLARE_HANDLE(DHPDEV);
DECLARE_HANDLE(HDEV);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HSEMAPHORE);
DECLARE_HANDLE(HDRVOBJ);

// Bounds in 28.4 units, as PATHOBJ_vGetBounds reports them. To cover the pixels touched, round
// left and top down and right and bottom up: 24 to 40 spans pixels 1 to 3, not 1 to 2.
struct RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
};
// Fixed point with 36 fraction bits in 64, so one pixel is 2^36. The high 32 bits alone read as a
// 28.4 FIX; the low half keeps the precision that would be lost when many advances are added up.
struct POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
};
struct POINTFL {
    FLOATL x;
    FLOATL y;
};

// ---------------------------------------------------------------------------
// Surfaces

#define BMF_1BPP 1L
// These are codes and not bit counts: 8 bits per pixel is 3 and 32 is 6. Translate them before
// computing a row length.
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
// From here on the formats are compressed, so a row has no fixed length and a pixel's address
// cannot be worked out from a row stride.
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

// fjBitmap and EngCreateBitmap flags
#define BMF_TOPDOWN 0x0001
// Asks for a bitmap whose bits are not cleared first. The caller then has to write each pixel
// before anything reads it.
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020
#define BMF_WINDOW_BLT 0x0040

#define STYPE_BITMAP 0
// A surface the driver manages itself. Its pixels cannot be reached through pvScan0, so drawing
// goes through the driver's hooked functions.
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// Row y of a bitmap starts at pvScan0 + y * lDelta, whichever way up it is stored. A 24-bit bitmap
// 10 pixels wide and 100 rows high needs 30 bytes a row, padded to 32. Stored bottom-up, lDelta is
// -32 and pvScan0 is pvBits + 3168, the last row in memory. Walking from pvBits with a positive
// stride would turn such a picture upside down.
struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    // Changes when the surface's contents change, so a driver can keep a converted copy under
    // hsurf and iUniq together and see when it is stale. Zero marks a surface that should not be
    // cached.
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

// Hook flags of EngAssociateSurface.
#define HOOK_BITBLT 0x00000001
// A set bit sends that operation on the surface to the driver, which must then list the function
// in its DRVFN table. The bits do not follow the function indexes: HOOK_STRETCHBLT is 0x2,
// INDEX_DrvStretchBlt is 20.
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_SYNCHRONIZEACCESS 0x00004000
#define HOOK_TRANSPARENTBLT 0x00008000
#define HOOK_ALPHABLEND 0x00010000
#define HOOK_GRADIENTFILL 0x00020000

// ---------------------------------------------------------------------------
// Palettes

#define PAL_INDEXED 0x00000001
// The colours are described by three masks, not a table. For 5-6-5 pixels these are 0xF800, 0x07E0
// and 0x001F for red, green and blue.
#define PAL_BITFIELDS 0x00000002
// PAL_RGB has red in the lowest byte of a colour value and PAL_BGR has blue there; taking one for
// the other swaps red and blue.
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

// ---------------------------------------------------------------------------
// Clip objects

#define DC_TRIVIAL 0
// With DC_TRIVIAL nothing needs clipping, with DC_RECT cutting to rclBounds is enough, and with
// DC_COMPLEX the region must be enumerated, since rclBounds then covers pixels outside the clip as
// well.
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 4
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1

#define CT_RECTANGLES 0L
// The order in which CLIPOBJ_cEnumStart should deliver rectangles. It matters when a surface is
// copied onto itself: moving pixels to the right needs the rightmost rectangles first
// (CD_LEFTDOWN), or sources are overwritten before they are read. CD_ANY leaves the order open,
// which suits copies that do not overlap.
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004

// The visible head of an engine object. The region itself is reached through the CLIPOBJ_
// services, so a driver must pass on the pointer it was given and not a copy of these fields.
struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

// A header with a variable tail: arcl is declared with one entry but the buffer decides how many
// fit. Room for 20 rectangles takes 4 + 20 * 16 = 324 bytes, and that byte size is what
// CLIPOBJ_bEnum gets as cj.
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// ---------------------------------------------------------------------------
// Path objects

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
// Promises that the points lie on whole pixels, so the low four bits of their coordinates are zero
// and a shift by 4 loses nothing.
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

// The flags describe one record of a subpath, which may be split over several. With
// PD_BEGINSUBPATH the record's first point is the starting point; without it the record continues
// from the last point of the record before.
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
// The points come in threes, two controls and an end point. In a record that also begins the
// subpath the start comes in front, so 7 points are one start and two curves.
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

// As with CLIPOBJ this is just the public head. The points are read with PATHOBJ_vEnumStart and
// PATHOBJ_bEnum.
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

// The rules differ where figures overlap. For two nested squares drawn in the same direction, the
// alternate rule leaves the inner one empty, as its points are crossed twice, and the winding rule
// fills it.
#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

// ---------------------------------------------------------------------------
// Line attributes

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
// The style array begins with a gap instead of a dash, which swaps the meaning of its even and odd
// entries.
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

// Both members share the same 4 bytes, and LA_GEOMETRIC in LINEATTRS tells which is valid: the
// float for geometric lines, the integer for cosmetic ones. Reading the wrong one gives nonsense:
// the float 1.0 read as an integer is 1065353216.
union FLOAT_LONG {
    FLOATL e;
    LONG l;
};

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    // The number of entries at pstyle, dashes and gaps by turns. Zero means a line without a style
    // array, and pstyle must then not be read.
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

// ---------------------------------------------------------------------------
// Brushes and mixes

struct BRUSHOBJ {
    // The colour in the target's own format, or 0xFFFFFFFF when the brush is no solid colour. In
    // that case the driver calls BRUSHOBJ_pvGetRbrush, which has the engine call DrvRealizeBrush
    // if needed; that function gets its memory from BRUSHOBJ_pvAllocRbrush.
    ULONG iSolidColor;
    PVOID pvRbrush;
    FLONG flColorType;
};

// An iHatch below this value given to DrvRealizeBrush names a standard hatch; other values mean
// the pattern surface has to be used.
#define HS_DDI_MAX 6

// DrvRealizeBrush: a request to dither a solid colour (the RGB in the low 24 bits).
#define RB_DITHERCOLOR 0x80000000u

// DrvDitherColor: its modes and answers.
#define DM_DEFAULT 0x00000000
#define DM_MONOCHROME 0x00000001
// What DrvDitherColor tells the engine to do next: use a solid colour, use the pattern the driver
// wrote through pul, or halftone the colour itself.
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2

// Binary raster operations of a MIX (low byte foreground, next byte background).
#define R2_BLACK 1
// Each code is a truth table plus 1. With the pen as bits 1100 and the target as 1010, the
// result's bits are the code minus 1: R2_COPYPEN is 12 + 1, R2_NOP 10 + 1, R2_MASKPEN 8 + 1 and
// R2_XORPEN 6 + 1.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// ---------------------------------------------------------------------------
// Colour translation

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE_ICM 0x00000010
#define XO_HOST_ICM 0x00000020

// Values for iPal in XLATEOBJ_cGetPalette. The first three ask for colours, the two BITFIELDS ones
// for the red, green and blue masks of a surface without a colour table.
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3
#define XO_SRCBITFIELDS 4
#define XO_DESTBITFIELDS 5

// Turns source colours into target colours. With XO_TRIVIAL pixels go over unchanged; with
// XO_TABLE the source index selects an entry, so index 5 becomes pulXlate[5], and it must be below
// cEntries. Otherwise XLATEOBJ_iXlate has to be asked per colour.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};

// ---------------------------------------------------------------------------
// Transforms

struct XFORMOBJ {
    // Nothing to read here: the matrix comes from XFORMOBJ_iGetXform.
    ULONG ulReserved;
};

// Maps x to x * eM11 + y * eM21 + eDx and y to x * eM12 + y * eM22 + eDy. With eM11 = 2, eM21 = 0
// and eDx = 5, x = 10 becomes 25.
struct XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
};

// How general a matrix is, from simplest to hardest, as XFORMOBJ_iGetXform returns it. A driver
// can take a shorter route for the lower values; GX_GENERAL includes rotation and shear.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L

// The mode also fixes the point types behind the untyped pointers of XFORMOBJ_bApplyXform.
// XF_LTOFX reads whole points and writes 28.4 ones, so under the identity 3 becomes 48;
// XF_INV_FXTOL reads 28.4 points and writes whole ones.
#define XF_LTOL 0L
#define XF_INV_LTOL 1L
#define XF_LTOFX 2L
#define XF_INV_FXTOL 3L

// ---------------------------------------------------------------------------
// Fonts and strings

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
// The simulated styles are not part of the font file's outlines, so a driver that sends the file
// to the device has to embolden or slant the text itself.
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000
#define FO_NO_CHOICE 0x00080000
#define FO_CFF 0x00100000
#define FO_POSTSCRIPT 0x00200000
#define FO_MULTIPLEMASTER 0x00400000
#define FO_VERT_FACE 0x00800000
#define FO_DBCS_FONT 0x01000000

struct FONTOBJ {
    // Identifies this realization of the font, at its size and transform, and so serves as the key
    // of a driver's glyph cache.
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    // Free for the driver to hang its own data on a font it uses. DrvDestroyFont is the place to
    // release it; pvProducer belongs to whoever supplies the font.
    PVOID pvConsumer;
    PVOID pvProducer;
};

#define FO_HGLYPHS 0L
// Values for iMode in FONTOBJ_cGetGlyphs. They equal the matching FO_GLYPHMODE_ answers, 1 for
// bitmaps and 2 for paths, and decide which member of GLYPHDEF may be read.
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

#define FD_NEGATIVE_FONT 1L

// Glyph modes a driver answers to DrvGetGlyphMode.
#define FO_CHOICE_NONE 0
#define FO_GLYPHMODE_BITS 1  // FO_GLYPHBITS
#define FO_GLYPHMODE_PATH 2  // FO_PATHOBJ

// Rows are padded to whole bytes, not to 4 as in surfaces. A glyph 10 wide and 12 high takes 2 *
// 12 = 24 bytes at one bit per pixel and 5 * 12 = 60 with the 4-bit grey of FO_GRAY16. aj is the
// start of those bytes, so sizeof does not give a glyph's size.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

union GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
};

// The bitmap's top left corner is ptl plus the glyph's ptlOrigin. For ptl (100, 50) and ptlOrigin
// (1, -9) it lies at (101, 41); leaving out the origin would hang the glyph below the baseline.
struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
};

// Measures along the baseline in 28.4. fxA runs from the origin to the ink's start, fxAB to its
// end, and fxD to the next origin. With 16, 128 and 144 the ink is 7 pixels wide with one pixel
// free on either side.
struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
};

#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
// The string was given as glyph indexes, so pwszOrg holds those and must not be read as text.
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_ESC_NOT_ORIENT 0x00000200
#define SO_DXDY 0x00000400
#define SO_CHARACTER_EXTRA 0x00000800
#define SO_BREAK_EXTRA 0x00001000

struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    // When this is not zero the glyphs are evenly spaced and just the first GLYPHPOS has a valid
    // position. With an increment of 8 and a horizontal start at 100, the glyph of index 3 stands
    // at 124.
    ULONG ulCharInc;
    RECTL rclBkGround;
    // Null when the glyphs are not all at hand at once; they then come in batches from
    // STROBJ_vEnumStart and STROBJ_bEnum.
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
};

// A run of consecutive characters from wcLow. With wcLow 0x41, the character 0x43 has its handle
// in phg[2]. A null phg means the handle is the character code itself.
struct WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH* phg;
};

// cRuns entries follow in awcrun, though one is declared. Characters between runs are not in the
// font, so a lookup has to check both ends of a run.
struct FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    WCRUN awcrun[1];
};

#define GS_UNICODE_HANDLES 0x00000001
#define GS_8BIT_HANDLES 0x00000002
#define GS_16BIT_HANDLES 0x00000004

struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
};

#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_TECH_BITMAP 0x00000002
#define FM_INFO_TECH_STROKE 0x00000004
#define FM_INFO_TECH_OUTLINE_NOT_TRUETYPE 0x00000008
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_1BPP 0x00000020
#define FM_INFO_4BPP 0x00000040
#define FM_INFO_8BPP 0x00000080
#define FM_INFO_16BPP 0x00000100
#define FM_INFO_24BPP 0x00000200
#define FM_INFO_32BPP 0x00000400
#define FM_INFO_INTEGER_WIDTH 0x00000800
#define FM_INFO_CONSTANT_WIDTH 0x00001000
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_RETURNS_OUTLINES 0x00008000
#define FM_INFO_RETURNS_BITMAPS 0x00020000
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_INTEGRAL_SCALING 0x00100000
#define FM_INFO_90DEGREE_ROTATIONS 0x00200000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_FAMILY_EQUIV 0x02000000
#define FM_INFO_DBCS_FIXED_PITCH 0x04000000
#define FM_INFO_NONNEGATIVE_AC 0x08000000

#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

struct IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    // The four ch members are codes in the font's Windows character set; the wc members after them
    // are the Unicode counterparts.
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
};

// The cjMaxGlyph members give the bytes of the largest glyph at 1, 4, 8 and 32 bits per pixel, so
// one buffer can be sized for the whole font.
struct FONTINFO {
    ULONG cjThis;
    FLONG flCaps;
    ULONG cGlyphsSupported;
    ULONG cjMaxGlyph1;
    ULONG cjMaxGlyph4;
    ULONG cjMaxGlyph8;
    ULONG cjMaxGlyph32;
};

// ---------------------------------------------------------------------------
// Device description handed to the engine by DrvEnablePDEV

struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    // Gammas have four implied decimals too, so 10000 means 1.0.
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};

// Filled in by the driver within DrvEnablePDEV, which must not write more than cjCaps bytes of it.
struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    // The diagonal of the two aspects before it: 600 and 600 give about 849.
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    // Where the printable area starts on the sheet, in device pixels, with szlPhysSize the full
    // sheet. Letter paper at 600 dpi is 5100 by 6600, and a quarter inch margin makes the offset
    // 150. ulHorzRes and ulVertRes count the printable area alone.
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
};

// GDIINFO ulHTPatternSize: the halftone cell, plain and modified.
#define HT_PATSIZE_2x2 0
// Even indexes are the plain cells and odd ones the modified. The side is (index / 2 + 1) * 2 with
// whole division, so index 9 gives (4 + 1) * 2 = 10.
#define HT_PATSIZE_2x2_M 1
#define HT_PATSIZE_4x4 2
#define HT_PATSIZE_4x4_M 3
#define HT_PATSIZE_6x6 4
#define HT_PATSIZE_6x6_M 5
#define HT_PATSIZE_8x8 6
#define HT_PATSIZE_8x8_M 7
#define HT_PATSIZE_10x10 8
#define HT_PATSIZE_10x10_M 9
#define HT_PATSIZE_12x12 10
#define HT_PATSIZE_12x12_M 11
#define HT_PATSIZE_14x14 12
#define HT_PATSIZE_14x14_M 13
#define HT_PATSIZE_16x16 14
#define HT_PATSIZE_16x16_M 15
#define HT_PATSIZE_MAX_INDEX HT_PATSIZE_16x16_M
#define HT_PATSIZE_DEFAULT HT_PATSIZE_4x4_M

// GDIINFO ulHTOutputFormat.
#define HT_FORMAT_1BPP 0
// The numbering skips 1 and differs from the BMF_ codes: 8 bits per pixel is 4 here and 3 there.
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7

// GDIINFO flHTFlags.
#define HT_FLAG_SQUARE_DEVICE_PEL 0x00000001
#define HT_FLAG_HAS_BLACK_DYE 0x00000002
#define HT_FLAG_ADDITIVE_PRIMS 0x00000004
#define HT_FLAG_USE_8BPP_BITMASK 0x00000008
#define HT_FLAG_OUTPUT_CMY 0x00000100
#define HT_FLAG_PRINT_DRAFT_MODE 0x00000200

// Promises the driver makes in DEVINFO. The engine plans its calls by them, so a bit should be set
// only if the driver's functions can do what it says.
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_ASYNCCHANGE 0x00000800
#define GCAPS_ASYNCMOVE 0x00001000
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_DIRECTDRAW 0x00004000
#define GCAPS_ARBRUSHOPAQUE 0x00008000
#define GCAPS_PANNING 0x00010000
#define GCAPS_HIGHRESTEXT 0x00040000
#define GCAPS_PALMANAGED 0x00080000
// Lets the engine skip DrvDitherColor and pass the colour straight to DrvRealizeBrush in iHatch,
// marked with RB_DITHERCOLOR.
#define GCAPS_DITHERONREALIZE 0x00200000
#define GCAPS_NO64BITMEMACCESS 0x00400000
#define GCAPS_FORCEDITHER 0x00800000
#define GCAPS_GRAY16 0x01000000
#define GCAPS_ICM 0x02000000
#define GCAPS_CMYKCOLOR 0x04000000
#define GCAPS_LAYERED 0x08000000
#define GCAPS_ARBRUSHTEXT 0x10000000
#define GCAPS_SCREENPRECISION 0x20000000
#define GCAPS_FONT_RASTERIZER 0x40000000
#define GCAPS_NUP 0x80000000

struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    // Made by the driver with EngCreatePalette while enabling the device. The driver stays its
    // owner and deletes it in DrvDisablePDEV.
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};

// ---------------------------------------------------------------------------
// Driver entry

struct DRVFN {
    // An INDEX_ value. The table may list functions in any order, and one that is absent counts as
    // not implemented.
    ULONG iFunc;
    PFN pfn;
};

// The driver's answer to DrvEnableDriver. pdrvfn points into the driver, so the table must not
// live on that function's stack.
struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

// Later versions are larger numbers, so an ordinary comparison tells whether an interface level is
// reached: 0x00030101 is above 0x00030000.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030101

#define DRVQUERY_USERMODE 1

// A print job runs through DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface, DrvStartDoc, then
// DrvStartPage, drawing and DrvSendPage for each page, and DrvEndDoc. Surface and device are then
// disabled in reverse order.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvAssertMode 5L
#define INDEX_DrvOffset 6L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvCreateDeviceBitmap 10L
#define INDEX_DrvDeleteDeviceBitmap 11L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvSetPalette 22L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvDrawEscape 25L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvDestroyFont 43L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvQuerySpoolType 62L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvTransparentBlt 74L
// The indexes have gaps, so a table addressed by index needs this many entries with the unused
// ones empty, and an iFunc from a driver must be checked against it.
#define INDEX_LAST 89L

#define ED_ABORTDOC 1

// Driver functions, as the engine calls them.
typedef BOOL(APIENTRY* PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef void(APIENTRY* PFN_DrvDisableDriver)();
typedef BOOL(APIENTRY* PFN_DrvQueryDriverInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf,
                                               PDWORD pcbNeeded);
// Returns the driver's device state, or null on failure. cjCaps and cjDevInfo bound what may be
// written to pdevcaps and pdi, and the engine's own handle becomes final with DrvCompletePDEV.
typedef DHPDEV(APIENTRY* PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                            HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                                            ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                            LPWSTR pwszDeviceName, HANDLE hDriver);
typedef void(APIENTRY* PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void(APIENTRY* PFN_DrvDisablePDEV)(DHPDEV dhpdev);
// Carries state over when the device mode changes within a document, so the new device continues
// the job instead of starting it again.
typedef BOOL(APIENTRY* PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef HSURF(APIENTRY* PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void(APIENTRY* PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL(APIENTRY* PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL(APIENTRY* PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL(APIENTRY* PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL(APIENTRY* PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL(APIENTRY* PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
// Finishes the current band and sets pptl to the origin of the next one; -1 in both coordinates
// means the page has no more bands. DrvStartBanding supplies the first origin.
typedef BOOL(APIENTRY* PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);
// Source, mask and brush may be null when rop4 does not use them. There is no scaling, so the
// source needs just its starting point.
typedef BOOL(APIENTRY* PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                      CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                                      POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                                      ROP4 rop4);
typedef BOOL(APIENTRY* PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                        XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
typedef BOOL(APIENTRY* PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                          CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                          POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                          POINTL* pptlMask, ULONG iMode);
typedef BOOL(APIENTRY* PFN_DrvStretchBltROP)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                             CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                             POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                             POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo,
                                             DWORD rop4);
typedef BOOL(APIENTRY* PFN_DrvTransparentBlt)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                              XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                                              ULONG iTransColor, ULONG ulReserved);
typedef BOOL(APIENTRY* PFN_DrvGradientFill)(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                            TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                                            ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg,
                                            ULONG ulMode);
typedef BOOL(APIENTRY* PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                          BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                          LINEATTRS* plineattrs, MIX mix);
// flOptions carries the fill rule, FP_ALTERNATEMODE or FP_WINDINGMODE.
typedef BOOL(APIENTRY* PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                        POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
typedef BOOL(APIENTRY* PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                                 XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                                 LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                                 POINTL* pptlBrushOrg, MIX mixFill,
                                                 FLONG flOptions);
// Takes whole pixels, unlike paths in 28.4, and leaves out the end point so that joined lines do
// not draw it twice. With R2_XORPEN a second drawing would erase it.
typedef BOOL(APIENTRY* PFN_DrvLineTo)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1,
                                      LONG x2, LONG y2, RECTL* prclBounds, MIX mix);
// prclOpaque, when given, is filled with pboOpaque before the glyphs are drawn; the other order
// would cover the text.
typedef BOOL(APIENTRY* PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                       RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                       BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
typedef BOOL(APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                            SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);
typedef ULONG(APIENTRY* PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn,
                                       ULONG cjOut, PVOID pvOut);
typedef ULONG(APIENTRY* PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ* pfo);
typedef void(APIENTRY* PFN_DrvDestroyFont)(FONTOBJ* pfo);
typedef ULONG(APIENTRY* PFN_DrvDitherColor)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);

// ---------------------------------------------------------------------------
// Engine time

struct ENG_TIME_FIELDS {
    USHORT usYear;
    USHORT usMonth;
    USHORT usDay;
    USHORT usHour;
    USHORT usMinute;
    USHORT usSecond;
    USHORT usMilliseconds;
    // The weekday comes last here but third in SYSTEMTIME. Both are 16 bytes, so a block copy
    // would fit and still mix up the fields.
    USHORT usWeekday;
};
typedef ENG_TIME_FIELDS* PENG_TIME_FIELDS;

// ---------------------------------------------------------------------------
// Engine services

// Surfaces and palettes
WINPLAT_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
WINPLAT_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Ties a surface to its device and selects by HOOK_ bits which drawing calls reach the driver. It
// comes before DrvEnableSurface returns the surface.
WINPLAT_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
WINPLAT_API BOOL EngMarkBandingSurface(HSURF hsurf);
// Gives access to the SURFOBJ behind a handle. Each successful lock needs one EngUnlockSurface,
// and the pointer must not be used after it.
WINPLAT_API SURFOBJ* EngLockSurface(HSURF hsurf);
WINPLAT_API void EngUnlockSurface(SURFOBJ* pso);
WINPLAT_API BOOL EngDeleteSurface(HSURF hsurf);
WINPLAT_API BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
// PAL_INDEXED uses the cColors entries at pulColors; PAL_BITFIELDS uses the three masks.
WINPLAT_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                      FLONG flGreen, FLONG flBlue);
WINPLAT_API BOOL EngDeletePalette(HPALETTE hpal);
WINPLAT_API ULONG PALOBJ_cGetColors(HPALETTE hpal, ULONG iStart, ULONG cColors, ULONG* pulColors);

// Memory, semaphores and the rest
WINPLAT_API PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG tag);
WINPLAT_API void EngFreeMem(PVOID pv);
#define FL_ZERO_MEMORY 0x00000001
WINPLAT_API FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
WINPLAT_API HSEMAPHORE EngCreateSemaphore();
WINPLAT_API void EngAcquireSemaphore(HSEMAPHORE hsem);
WINPLAT_API void EngReleaseSemaphore(HSEMAPHORE hsem);
WINPLAT_API void EngDeleteSemaphore(HSEMAPHORE hsem);
// Meant to be polled during long drawing: TRUE says the job is being cancelled and the driver
// should stop.
WINPLAT_API BOOL EngCheckAbort(SURFOBJ* pso);
WINPLAT_API LPWSTR EngGetDriverName(HDEV hdev);
WINPLAT_API void EngQueryLocalTime(PENG_TIME_FIELDS ptf);

// Clip objects
WINPLAT_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                     ULONG cLimit);
// TRUE means more rectangles remain. The call that returns FALSE can still deliver some, so handle
// the batch first and test the result afterwards.
WINPLAT_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// The path is a new object that the caller frees with EngDeletePath.
WINPLAT_API PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
// Additions of this platform. The rule a clip's path (CLIPOBJ_ppoGetPath)
// is to be filled by to give the clip: FP_WINDINGMODE or FP_ALTERNATEMODE. A
// clip made from a path keeps the path's rule; any other clip's path is an
// outline that both rules fill alike, and reports FP_ALTERNATEMODE. 0 for an
// object that is no clip.
WINPLAT_API ULONG CLIPOBJ_iFillMode(CLIPOBJ* pco);
// The bounds CLIPOBJ_ppoGetPath's path would report (PATHOBJ_vGetBounds),
// read from the kept clip without building the path; FALSE when the clip
// has no path.
WINPLAT_API BOOL CLIPOBJ_bGetPathBounds(CLIPOBJ* pco, RECTFX* prcfx);

// Path objects
WINPLAT_API PATHOBJ* EngCreatePath();
WINPLAT_API void EngDeletePath(PATHOBJ* ppo);
WINPLAT_API void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// As with clips, the last record arrives together with FALSE. Call PATHOBJ_vEnumStart first, or
// the enumeration goes on from wherever it stood.
WINPLAT_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
WINPLAT_API void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
WINPLAT_API BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx);
WINPLAT_API BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
// cptfx must be a multiple of three; the curve starts at the path's current point.
WINPLAT_API BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
WINPLAT_API BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo);
// Addition of this platform. The path with every figure that reaches past
// `box` (28.4) cut to it, for a writer whose coordinates end short of where
// the figure goes: a figure inside stays as it is; a figure reaching past
// has its curves flattened (within a tenth of a pixel of the curve wherever
// it comes near the box) and its lines kept on their own slopes. With
// PCB_FILL each cut figure is closed and covers, inside the box, what the
// figure covers by either fill rule; with PCB_STROKE it is open pieces, none
// along the box, and with a pattern `cycle` long (28.4; 0 for none) each
// piece begins back along its first line, outside the box (up to 2^21
// pixels), where the figure's pattern begins a cycle, so that a pattern
// restarted with each piece falls where the figure's does. *ppoCut gets a new path (freed with
// EngDeletePath), or null when no figure reaches past the box. FALSE for a
// bad argument or when memory runs out.
#define PCB_FILL 0x1
#define PCB_STROKE 0x2
WINPLAT_API BOOL PATHOBJ_bCutToBox(PATHOBJ* ppo, const RECTFX* box, FLONG fl, FIX cycle,
                                   PATHOBJ** ppoCut);

// Brush objects
WINPLAT_API PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
WINPLAT_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
WINPLAT_API ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Colour translation
WINPLAT_API ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
WINPLAT_API ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo);
WINPLAT_API ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

// Transforms
WINPLAT_API ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
WINPLAT_API BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                      PVOID pvOut);

// Fonts and strings
WINPLAT_API ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                     PVOID* ppvGlyph);
// With a null phg it just returns the count, so a caller can size the array and call again.
WINPLAT_API ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg);
WINPLAT_API IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
WINPLAT_API PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
WINPLAT_API XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
WINPLAT_API void FONTOBJ_vGetInfo(FONTOBJ* pfo, ULONG cjSize, FONTINFO* pfi);
WINPLAT_API void STROBJ_vEnumStart(STROBJ* pstro);
WINPLAT_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
WINPLAT_API DWORD STROBJ_dwGetCodePage(STROBJ* pstro);

// Drawing
WINPLAT_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                           XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                           BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
// The drawing services take the same arguments as the driver functions of the same name, so a
// driver can pass on a call it does not handle itself.
WINPLAT_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             RECTL* prclDest, POINTL* pptlSrc);
WINPLAT_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                               RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
WINPLAT_API BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                  RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                                  BRUSHOBJ* pbo, DWORD rop4);
WINPLAT_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor,
                                   ULONG ulReserved);
WINPLAT_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                 ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                 POINTL* pptlDitherOrg, ULONG ulMode);
WINPLAT_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                               BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
WINPLAT_API BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                             POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
WINPLAT_API BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                      BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                      POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
WINPLAT_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                           LONG y2, RECTL* prclBounds, MIX mix);
WINPLAT_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                            RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                            BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// ---------------------------------------------------------------------------
// Layout checks: these structures cross from the engine into drivers.

static_assert(sizeof(SURFOBJ) == (sizeof(void*) == 8 ? 80 : 52));
// Four handles stand in front: 32 bytes with 8-byte pointers, 16 with 4-byte ones.
static_assert(offsetof(SURFOBJ, sizlBitmap) == 4 * sizeof(void*));
static_assert(sizeof(CLIPOBJ) == 24);
static_assert(sizeof(PATHOBJ) == 8);
// With 8-byte pointers padding follows both iSolidColor and flColorType: 4 + 4 + 8 + 4 + 4 = 24.
static_assert(sizeof(BRUSHOBJ) == (sizeof(void*) == 8 ? 24 : 12));
static_assert(sizeof(XLATEOBJ) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(sizeof(LINEATTRS) == (sizeof(void*) == 8 ? 40 : 32));
static_assert(sizeof(STROBJ) == (sizeof(void*) == 8 ? 48 : 36));
static_assert(sizeof(GLYPHPOS) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(sizeof(DRVENABLEDATA) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(sizeof(FONTOBJ) == (sizeof(void*) == 8 ? 64 : 44));
static_assert(sizeof(ENG_TIME_FIELDS) == 16);
// Seven chromaticities of 12 bytes and nine values of 4: 84 + 36 = 120.
static_assert(sizeof(COLORINFO) == 120);
