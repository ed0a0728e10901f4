// The graphics interface's types: DEVMODE with its field bits and values,
// colours, palettes, colour adjustment, gradients, stretch modes, logical
// fonts, device-independent bitmaps and world transforms.
#pragma once

#include "winplat/windef.h"

// Declares the GDI interface as data layouts, constants and function prototypes, with nothing
// implemented here. Callers fill a description such as DEVMODEW, LOGFONTW or BITMAPINFO, pass it
// to a creating function and get a handle, which they select into a device context, draw with,
// select out again and delete. State set on a context applies to the drawing calls that follow it.
// The EMR structures describe the same calls as stored records, which an enumeration callback
// receives and PlayEnhMetaFileRecord replays. Compile-time size and offset checks guard the
// layouts that leave the process.
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// Red sits in the lowest byte, so RGB(0x12, 0x34, 0x56) is 0x00563412. The three getters undo it:
// the low byte gives 0x12, the low word 0x3412 shifted by 8 gives 0x34, and a shift by 16 gives
// 0x56.
#define GetRValue(c) (LOBYTE(c))
#define GetGValue(c) (LOBYTE((static_cast<WORD>(c)) >> 8))
#define GetBValue(c) (LOBYTE((c) >> 16))

// Hatch styles of hatched brushes.
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// A point maps to x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 + eDy. The identity
// therefore has eM11 and eM22 at 1 and the rest at 0; an all-zero matrix collapses every point
// onto the origin.
struct XFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
};

// ---------------------------------------------------------------------------
// DEVMODE

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

#pragma pack(push, 2)
// Packing to 2 moves no field here, since each already falls on its natural boundary. What it
// changes is the alignment of the whole structure, which drops to 2, so a DEVMODEW embedded in
// another structure may start at an address that is not a multiple of 4.
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    // This is the driver's own version number, while dmSpecVersion is that of the structure's
    // definition. Private driver data can be interpreted only by a driver that knows this version.
    WORD dmDriverVersion;
    // Byte size of the public part alone. A copy must take dmSize + dmDriverExtra bytes: with 220
    // and 100 that is 320, and copying sizeof(DEVMODEW) would cut off the driver's private data
    // behind it.
    WORD dmSize;
    WORD dmDriverExtra;
    // Tells which members hold a meaningful value, through the DM_ bits. Setting a member without
    // its bit leaves the change unannounced, and a member whose bit is clear should not be relied
    // on.
    DWORD dmFields;
    union {
        // The printer view and the display view share the same 16 bytes: eight SHORTs here, a
        // POINTL and two DWORDs below. Writing dmPosition therefore overwrites dmOrientation up to
        // dmPaperWidth.
        struct {
            SHORT dmOrientation;
            SHORT dmPaperSize;
            // Lengths and widths are in tenths of a millimetre, so A4 is 2970 long and 2100 wide.
            // As a SHORT the field reaches 32767, a little under 3.3 metres.
            SHORT dmPaperLength;
            SHORT dmPaperWidth;
            SHORT dmScale;
            SHORT dmCopies;
            SHORT dmDefaultSource;
            // A positive value is a resolution in dots per inch, a negative one a
            // device-independent quality level. Code that divides by it or scales with it has to
            // check the sign first.
            SHORT dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    // One DWORD at offset 180 with two readings; DM_DISPLAYFLAGS or DM_NUP in dmFields says which
    // one is meant.
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};

// The same fields in the same order, but both names take one byte per character. The first name
// moves what follows it by 32 bytes (dmFields is at 40 instead of 72) and the second by another
// 32, giving 156 bytes instead of 220. A pointer to one form can't be cast to the other; the
// fields have to be converted.
struct DEVMODEA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    union {
        struct {
            SHORT dmOrientation;
            SHORT dmPaperSize;
            SHORT dmPaperLength;
            SHORT dmPaperWidth;
            SHORT dmScale;
            SHORT dmCopies;
            SHORT dmDefaultSource;
            SHORT dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
#pragma pack(pop)
typedef DEVMODEW* PDEVMODEW;
typedef DEVMODEW* LPDEVMODEW;
typedef DEVMODEA* PDEVMODEA;
typedef DEVMODEA* LPDEVMODEA;

// dmFields bits
#define DM_ORIENTATION 0x00000001L
// The bits combine with OR: orientation, copies and duplex together are 0x00000001 | 0x00000100 |
// 0x00001000 = 0x00001101.
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
// The list is not in numeric order: this bit lies in the gap between DM_SCALE and DM_COPIES.
// Before adding a bit, check the whole list for a clash and not just the last line.
#define DM_NUP 0x00000040L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_DITHERTYPE 0x04000000L

// DeviceCapabilitiesW indexes.
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
// DC_SIZE and DC_EXTRA ask for the two parts of the driver's DEVMODE, the public size and the
// private bytes behind it. A buffer for the full structure needs their sum.
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DC_MEDIATYPENAMES 34
#define DC_MEDIATYPES 35

// DC_TRUETYPE bits.
#define DCTT_BITMAP 0x0000001L
#define DCTT_DOWNLOAD 0x0000002L
#define DCTT_SUBDEV 0x0000004L
#define DCTT_DOWNLOAD_OUTLINE 0x0000008L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3
// Zero is a real value here, whereas orientation, colour and duplex start at 1. A zeroed DEVMODE
// therefore reads as uncollated, and only DM_COLLATE in dmFields tells a choice from an unset
// member.
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMTT_DOWNLOAD 2
#define DMICMMETHOD_NONE 1
#define DMICMMETHOD_SYSTEM 2
#define DMICM_CONTRAST 2
#define DMDITHER_NONE 1

// ---------------------------------------------------------------------------
// Colours, gradients and stretching

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
struct COLORADJUSTMENT {
    // Holds the structure's own size in bytes, 24 for these twelve 16-bit fields, and has to be
    // set before the structure is handed over.
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
};
// Gradient channels are 16 bits wide with the visible intensity in the high byte. An 8-bit 0xFF
// becomes 0xFF00; stored unshifted as 0x00FF it would come out almost black.
typedef USHORT COLOR16;
struct TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
// The members are zero-based indexes into the vertex array given to GradientFill, not coordinates,
// so neighbouring triangles can share vertices. Each index must be below nVertices.
struct GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
};
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
// The mode also decides how GradientFill reads its untyped mesh pointer: the two RECT modes take
// GRADIENT_RECT elements, the triangle mode GRADIENT_TRIANGLE. A mismatch compiles without
// complaint and makes the call read wrong indexes.
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// ---------------------------------------------------------------------------
// Fonts

#define LF_FACESIZE 32

struct LOGFONTW {
    // A negative value asks for a character height without internal leading, a positive one for
    // the full cell height, and 0 for a default. Twelve points at 96 dpi is -(12 * 96 / 72) = -16;
    // dropping the sign yields a smaller font.
    LONG lfHeight;
    LONG lfWidth;
    // Angles are in tenths of a degree, counted counterclockwise, so 900 makes the text run
    // upwards.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The 32 characters include the terminating zero, which leaves 31 for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW* PLOGFONTW;
typedef LOGFONTA* PLOGFONTA;

// ---------------------------------------------------------------------------
// Bitmaps

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // The sign gives the row order: positive means the bottom row comes first in memory, negative
    // means the top row does. Size calculations need the absolute value.
    LONG biHeight;
    WORD biPlanes;
    // Rows are padded to 4 bytes, so the stride is (width * bits + 31) / 32 * 4 in integer
    // arithmetic. Ten pixels at 24 bits give 271 / 32 = 8, hence 32 bytes for 30 bytes of pixels.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // For 8 bits per pixel or fewer, 0 means the full table of 2 to the power of biBitCount
    // entries, not an empty one. Code that computes where the pixels start has to expand it first.
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Blue comes first, the reverse of COLORREF and PALETTEENTRY. Copying a COLORREF into it byte for
// byte swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The table of one entry stands for a variable tail, so sizeof is right only for a single colour.
// With 256 colours the block needs 40 + 256 * 4 = 1064 bytes.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
// With this value the place of the colour table starts with three DWORD masks for red, green and
// blue, so 12 bytes must be counted between the header and what follows.
#define BI_BITFIELDS 3L

// ---------------------------------------------------------------------------
// Layout checks: these structures cross files, processes and deliverables.

static_assert(sizeof(DEVMODEW) == 220);
// Offsets are checked besides the total because two swapped members of equal size would leave the
// size unchanged. A failing check stops the build; the layout has to be put right, not the number.
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188);
static_assert(offsetof(DEVMODEW, dmMediaType) == 196);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);
static_assert(sizeof(DEVMODEA) == 156);
static_assert(offsetof(DEVMODEA, dmSpecVersion) == 32);
static_assert(offsetof(DEVMODEA, dmSize) == 36);
static_assert(offsetof(DEVMODEA, dmDriverExtra) == 38);
static_assert(offsetof(DEVMODEA, dmFields) == 40);
static_assert(offsetof(DEVMODEA, dmFormName) == 70);
static_assert(offsetof(DEVMODEA, dmLogPixels) == 102);
static_assert(offsetof(DEVMODEA, dmMediaType) == 132);
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);
static_assert(sizeof(LOGFONTA) == 60);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(XFORM) == 24);

// ===========================================================================
// The application side: device contexts, drawing objects, state, drawing,
// text and enhanced metafiles (recording and playback), plus the blending and
// gradient functions of msimg32.

typedef void* HGDIOBJ;
typedef LONG_PTR LPARAM;
typedef INT* LPINT;
// Each of these makes a distinct pointer type, so passing a pen where a brush is expected fails to
// compile. All convert implicitly to HGDIOBJ, which is void*, but the way back, for example from
// SelectObject, needs a cast.
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HENHMETAFILE);

// ---------------------------------------------------------------------------
// Constants

#define GDI_ERROR 0xFFFFFFFFUL
// A pointer with all bits set, widened through intptr_t so that it fills a pointer of either size.
// It is not null, so a plain null test lets it through.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))
// RGB() leaves the top byte at 0, so no colour it builds can equal this value; white is
// 0x00FFFFFF. It has to be tested for before the getters split the result into channels.
#define CLR_INVALID 0xFFFFFFFFUL

// Object types of GetObjectType
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
// Fonts start at 10 and leave index 9 unassigned, so the stock indexes are not a dense range to
// loop over.
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// Despite the shared prefix these are stock object indexes, unrelated to the DeviceCapabilitiesW
// ones: DC_BRUSH has the same value as DC_COPIES, and DC_PEN the same as DC_BINADJUST.
#define DC_BRUSH 18
#define DC_PEN 19

// Pens
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen style packs four fields into one DWORD, each with its mask. A geometric, dashed pen with
// flat caps and mitred joins is 0x00010000 | 0x1 | 0x200 | 0x2000 = 0x00012201.
#define PS_STYLE_MASK 0x0000000F
// Round caps, round joins and the cosmetic type are 0, so a bit test can't find them. Mask first,
// then compare, as in (style & PS_ENDCAP_MASK) == PS_ENDCAP_ROUND.
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brushes
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define DIB_RGB_COLORS 0
// With this usage the colour table holds 16-bit palette indexes instead of RGBQUADs. A table of
// 256 entries then takes 512 bytes rather than 1024, which moves the pixels of a packed bitmap.
#define DIB_PAL_COLORS 1
#define DIB_PAL_INDICES 2
// Passed as init to CreateDIBitmap to have the new bitmap filled from bits and bmi; without it the
// bitmap's contents are left undefined.
#define CBM_INIT 0x04L

// Modes
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
// These groups reuse the same small numbers: OPAQUE, WINDING, GM_ADVANCED and AD_CLOCKWISE are all
// 2. As they are plain integers, the compiler can't notice one handed to the wrong setter.
#define WINDING 2
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
// In this mode the viewport is shrunk to keep both axes at one scale, so the window extent must be
// set before the viewport extent.
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
// With a left multiply the given matrix acts on points before the current one, with a right
// multiply after it. The order matters: scaling by 2 and then moving by 10 takes 5 to 20, the
// other way round to 30.
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3
#define MWT_SET 4
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Text alignment and output options
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Not a single bit: 6 contains TA_RIGHT, just as TA_BASELINE (24) contains TA_BOTTOM (8). A test
// such as align & TA_RIGHT also matches centred text, so mask with 6 or 24 and compare the result.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// The spacing array then holds a horizontal and a vertical step for each character, so ten
// characters need 20 entries instead of 10.
#define ETO_PDY 0x2000

// Fonts
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// The family occupies the high four bits of lfPitchAndFamily and the pitch the lowest two, so a
// variable-pitch FF_SWISS face is 0x20 | 2 = 0x22.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
// LOGFONT lfQuality. The platform draws every face the same way whichever
// is asked.
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0

// Regions
#define ERROR 0
// An empty region reports 1, so it counts as success; 0 alone means failure. Code that wants to
// know whether something is left to draw must compare with this value.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// Keeps the part of the first region outside the second, so it is the one CombineRgn mode besides
// RGN_COPY where swapping the sources changes the result.
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

// Raster operations
#define SRCCOPY 0x00CC0020UL
// Bits 16 to 23 are a truth table over pattern 0xF0, source 0xCC and destination 0xAA. This one is
// 0xCC | 0xAA = 0xEE, and SRCAND is 0xCC & 0xAA = 0x88.
#define SRCPAINT 0x00EE0086UL
#define SRCAND 0x008800C6UL
#define SRCINVERT 0x00660046UL
#define SRCERASE 0x00440328UL
#define NOTSRCCOPY 0x00330008UL
#define NOTSRCERASE 0x001100A6UL
#define MERGECOPY 0x00C000CAUL
#define MERGEPAINT 0x00BB0226UL
#define PATCOPY 0x00F00021UL
#define PATPAINT 0x00FB0A09UL
#define PATINVERT 0x005A0049UL
#define DSTINVERT 0x00550009UL
#define BLACKNESS 0x00000042UL
#define WHITENESS 0x00FF0062UL
// Puts the background operation's truth table into the top byte and keeps the foreground code
// whole. MAKEROP4(SRCCOPY, PATCOPY) is 0xF0000000 | 0x00CC0020 = 0xF0CC0020; MaskBlt uses the
// foreground where the mask is 1 and the background where it is 0.
#define MAKEROP4(fore, back) static_cast<DWORD>((((back) << 8) & 0xFF000000) | (fore))

// Path point types
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
// Equals PT_LINETO | PT_BEZIERTO, so point types can't be told apart by single bits. Strip
// PT_CLOSEFIGURE, which may be added to a line or curve point, and compare the rest.
#define PT_MOVETO 0x06

// Alpha blending
#define AC_SRC_OVER 0x00
// Expects colour channels already multiplied by the pixel's alpha: red 200 at alpha 128 is stored
// as 200 * 128 / 255, about 100. Unmultiplied channels come out too bright.
#define AC_SRC_ALPHA 0x01
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source on top of any per-pixel alpha: 255 leaves it as it is, and 0, which
    // a zeroed structure contains, makes it invisible.
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// Device capabilities
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// The physical sizes cover the whole sheet in device units, while HORZRES and VERTRES cover the
// printable area. The offsets give the distance from the sheet's edge to that area: 75 at 300 dpi
// is a quarter of an inch.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define SHADEBLENDCAPS 120
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_STRETCHBLT 0x0800
#define RC_DI_BITMAP 0x0080
#define RC_STRETCHDIB 0x2000

// Escapes
#define QUERYESCSUPPORT 8
// Negative, so a nonzero result is no proof of success; the print job calls have succeeded when
// they return more than 0.
#define SP_ERROR (-1)

// ---------------------------------------------------------------------------
// Structures

struct LOGPEN {
    UINT lopnStyle;
    // The width is in x and y is ignored. A POINT makes the structure 4 + 8 + 4 = 16 bytes.
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for hatched brushes, a bitmap handle for patterns,
    // a pointer to a packed bitmap for BS_DIBPATTERNPT. That is why it is as wide as a pointer.
    ULONG_PTR lbHatch;
};

// The brush as stored in a metafile: the hatch is 32 bits on every platform.
struct LOGBRUSH32 {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG lbHatch;
};

struct EXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    // First of elpNumEntries dash and gap lengths, so the size depends on the count. Allocate from
    // this member's offset plus 4 bytes per entry, and read it only when the count isn't 0.
    DWORD elpStyleEntry[1];
};

// The stored form of EXTLOGPEN. Its 32-bit hatch keeps it at 28 bytes whatever the pointer size,
// whereas EXTLOGPEN grows with the pointer, so the two need copying field by field.
struct EXTLOGPEN32 {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG elpHatch;
    DWORD elpNumEntries;
    DWORD elpStyleEntry[1];
};

#define LF_FULLFACESIZE 64
#define ELF_VENDOR_SIZE 4
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

// LOGFONTW has to stay the first member: the enumeration callback is handed a LOGFONTW pointer and
// casts it to this type to reach the names.
struct ENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
};

struct DESIGNVECTOR {
    DWORD dvReserved;
    // Number of entries in use in dvValues, at most 16.
    DWORD dvNumAxes;
    LONG dvValues[16];
};

struct ENUMLOGFONTEXDVW {
    ENUMLOGFONTEXW elfEnumLogfontEx;
    DESIGNVECTOR elfDesignVector;
};

struct TEXTMETRICW {
    // Is tmAscent + tmDescent and includes the internal leading but not the external one. Lines
    // are spaced by tmHeight + tmExternalLeading; a height of 20 with an internal leading of 4 is
    // a character height of 16.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    // The lowest bit runs against intuition: set, it means variable pitch, the opposite of
    // FIXED_PITCH in a LOGFONT. Don't copy the byte from one to the other unconverted.
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// TEXTMETRICW's fields, then what font enumeration adds for TrueType.
struct NEWTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    // Starts at offset 60, not 57: three padding bytes after tmCharSet bring it to where
    // TEXTMETRICW ends. This lets a TEXTMETRICW pointer from the callback be cast to this type.
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};
#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included. Use it to step through bmBits instead of
    // computing from width and depth.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    // Comes first so that a GetObjectW call with only sizeof(BITMAP) bytes gets a valid prefix;
    // asking for the whole structure also delivers the header and masks.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    // Size in bytes of the rectangles behind the header, 16 for each, whereas nCount is their
    // number.
    DWORD nRgnSize;
    RECT rcBound;
};

struct RGNDATA {
    RGNDATAHEADER rdh;
    // Start of the rectangles, directly behind the 32-byte header. Three of them need 32 + 3 * 16
    // = 80 bytes, so the buffer must be sized with GetRegionData and not with sizeof.
    char Buffer[1];
};

struct DOCINFOW {
    // Must hold the structure's size, which differs between 32-bit and 64-bit builds because of
    // the pointers; use sizeof rather than a number.
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
};

struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
};

// The compact point of the metafile records whose names end in 16. A coordinate outside -32768 to
// 32767 doesn't fit and needs the 32-bit record.
struct POINTS {
    SHORT x;
    SHORT y;
};

// ---------------------------------------------------------------------------
// Enhanced metafile records

#define ENHMETA_SIGNATURE 0x464D4520
// Marks an object number in a record as a stock index instead of a slot in the handle table:
// BLACK_PEN is stored as 0x80000007. Test this bit before indexing the table.
#define ENHMETA_STOCK_OBJECT 0x80000000UL

#define EMR_HEADER 1
#define EMR_POLYBEZIER 2
#define EMR_POLYGON 3
#define EMR_POLYLINE 4
#define EMR_POLYBEZIERTO 5
#define EMR_POLYLINETO 6
#define EMR_POLYPOLYLINE 7
#define EMR_POLYPOLYGON 8
#define EMR_SETWINDOWEXTEX 9
#define EMR_SETWINDOWORGEX 10
#define EMR_SETVIEWPORTEXTEX 11
#define EMR_SETVIEWPORTORGEX 12
#define EMR_SETBRUSHORGEX 13
#define EMR_EOF 14
#define EMR_SETPIXELV 15
#define EMR_SETMAPPERFLAGS 16
#define EMR_SETMAPMODE 17
#define EMR_SETBKMODE 18
#define EMR_SETPOLYFILLMODE 19
#define EMR_SETROP2 20
#define EMR_SETSTRETCHBLTMODE 21
#define EMR_SETTEXTALIGN 22
#define EMR_SETCOLORADJUSTMENT 23
#define EMR_SETTEXTCOLOR 24
#define EMR_SETBKCOLOR 25
#define EMR_OFFSETCLIPRGN 26
#define EMR_MOVETOEX 27
#define EMR_SETMETARGN 28
#define EMR_EXCLUDECLIPRECT 29
#define EMR_INTERSECTCLIPRECT 30
#define EMR_SCALEVIEWPORTEXTEX 31
#define EMR_SCALEWINDOWEXTEX 32
#define EMR_SAVEDC 33
#define EMR_RESTOREDC 34
#define EMR_SETWORLDTRANSFORM 35
#define EMR_MODIFYWORLDTRANSFORM 36
#define EMR_SELECTOBJECT 37
#define EMR_CREATEPEN 38
#define EMR_CREATEBRUSHINDIRECT 39
#define EMR_DELETEOBJECT 40
#define EMR_ANGLEARC 41
#define EMR_ELLIPSE 42
#define EMR_RECTANGLE 43
#define EMR_ROUNDRECT 44
#define EMR_ARC 45
#define EMR_CHORD 46
#define EMR_PIE 47
#define EMR_SELECTPALETTE 48
#define EMR_CREATEPALETTE 49
#define EMR_SETPALETTEENTRIES 50
#define EMR_RESIZEPALETTE 51
#define EMR_REALIZEPALETTE 52
#define EMR_EXTFLOODFILL 53
#define EMR_LINETO 54
#define EMR_ARCTO 55
#define EMR_POLYDRAW 56
#define EMR_SETARCDIRECTION 57
#define EMR_SETMITERLIMIT 58
#define EMR_BEGINPATH 59
#define EMR_ENDPATH 60
#define EMR_CLOSEFIGURE 61
#define EMR_FILLPATH 62
#define EMR_STROKEANDFILLPATH 63
#define EMR_STROKEPATH 64
#define EMR_FLATTENPATH 65
#define EMR_WIDENPATH 66
#define EMR_SELECTCLIPPATH 67
#define EMR_ABORTPATH 68
#define EMR_GDICOMMENT 70
#define EMR_FILLRGN 71
#define EMR_FRAMERGN 72
#define EMR_INVERTRGN 73
#define EMR_PAINTRGN 74
#define EMR_EXTSELECTCLIPRGN 75
#define EMR_BITBLT 76
#define EMR_STRETCHBLT 77
#define EMR_MASKBLT 78
#define EMR_PLGBLT 79
#define EMR_SETDIBITSTODEVICE 80
#define EMR_STRETCHDIBITS 81
#define EMR_EXTCREATEFONTINDIRECTW 82
#define EMR_EXTTEXTOUTA 83
#define EMR_EXTTEXTOUTW 84
// The 16-bit forms from here to EMR_POLYPOLYGON16 lie 83 above their 32-bit counterparts, as 2
// becomes 85. EMR_POLYDRAW16 breaks the pattern, so the offset can't be applied to it.
#define EMR_POLYBEZIER16 85
#define EMR_POLYGON16 86
#define EMR_POLYLINE16 87
#define EMR_POLYBEZIERTO16 88
#define EMR_POLYLINETO16 89
#define EMR_POLYPOLYLINE16 90
#define EMR_POLYPOLYGON16 91
#define EMR_POLYDRAW16 92
#define EMR_CREATEMONOBRUSH 93
#define EMR_CREATEDIBPATTERNBRUSHPT 94
#define EMR_EXTCREATEPEN 95
#define EMR_POLYTEXTOUTA 96
#define EMR_POLYTEXTOUTW 97
#define EMR_SETICMMODE 98
// The numbering has gaps, here from 98 to 114, so a reader should step over a type it doesn't know
// by nSize.
#define EMR_ALPHABLEND 114
#define EMR_SETLAYOUT 115
#define EMR_TRANSPARENTBLT 116
#define EMR_GRADIENTFILL 118
#define EMR_SETTEXTJUSTIFICATION 120

struct EMR {
    DWORD iType;
    // Size in bytes of the whole record, including these two fields, and a multiple of 4. The next
    // record starts this far on, so a value below 8 would stall or misplace a walk through the
    // file.
    DWORD nSize;
};

struct ENHMETARECORD {
    DWORD iType;
    DWORD nSize;
    // Start of the parameters, of which there are (nSize - 8) / 4: a record of 24 bytes has four.
    DWORD dParm[1];
};

struct ENHMETAHEADER {
    DWORD iType;
    DWORD nSize;
    RECTL rclBounds;
    // In hundredths of a millimetre, while rclBounds is in device units; a picture 10 cm wide
    // spans 10000 here.
    RECTL rclFrame;
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    // Counts slot 0, which is reserved for the metafile itself, so a table of this many entries
    // has one fewer for objects.
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;
    SIZEL szlMillimeters;
    // Headers in the shortest form end before this field, at byte 88. Check nSize before reading
    // from here on.
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
};

struct HANDLETABLE {
    // First of a variable number of slots; the count travels separately as nHandles. Slot 0 is the
    // metafile's own handle, and records number their objects from 1.
    HGDIOBJ objectHandle[1];
};

struct EMRTEXT {
    POINTL ptlReference;
    DWORD nChars;
    // Counted in bytes from the start of the enclosing record, not from this structure. In the
    // wide record the text covers 2 * nChars bytes, which must end within nSize.
    DWORD offString;
    DWORD fOptions;
    RECTL rcl;
    DWORD offDx;
};

struct EMREXTTEXTOUTW {
    EMR emr;
    RECTL rclBounds;
    DWORD iGraphicsMode;
    FLOAT exScale;
    FLOAT eyScale;
    EMRTEXT emrtext;
};

struct EMRSTRETCHDIBITS {
    EMR emr;
    RECTL rclBounds;
    LONG xDest, yDest, xSrc, ySrc, cxSrc, cySrc;
    // Offsets count from the start of the record, sizes are in bytes. With the header right after
    // the 80 fixed bytes and 40 bytes long, the pixels can start at 120. Offset plus size must not
    // exceed nSize.
    DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc;
    DWORD iUsageSrc;
    DWORD dwRop;
    // The destination extent stands at the end, away from xDest and yDest, so the members can't be
    // filled in the order of StretchDIBits' arguments.
    LONG cxDest, cyDest;
};

struct EMRBITBLT {
    EMR emr;
    RECTL rclBounds;
    LONG xDest, yDest, cxDest, cyDest;
    DWORD dwRop;
    LONG xSrc, ySrc;
    XFORM xformSrc;
    COLORREF crBkColorSrc;
    DWORD iUsageSrc;
    // All zero when the operation needs no source, as with PATCOPY; check the sizes before
    // following the offsets.
    DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc;
};

struct EMRSTRETCHBLT {
    // Holds the fields common with EMRBITBLT, so the source extent follows at byte 100 and
    // variable data can't begin before byte 108.
    EMRBITBLT b;
    LONG cxSrc, cySrc;
};

// Called once per record in file order; returning 0 ends the enumeration. The table and count are
// passed on unchanged to PlayEnhMetaFileRecord, which stores the objects it creates in that table.
typedef int(CALLBACK* ENHMFENUMPROC)(HDC hdc, HANDLETABLE* lpht, const ENHMETARECORD* lpmr,
                                     int nHandles, LPARAM data);

static_assert(sizeof(ENHMETAHEADER) == 108);
static_assert(sizeof(EMREXTTEXTOUTW) == 76);
static_assert(sizeof(EMRSTRETCHDIBITS) == 80);
static_assert(sizeof(EMRBITBLT) == 100);
static_assert(sizeof(EMRSTRETCHBLT) == 108);
static_assert(sizeof(LOGPEN) == 16);
static_assert(sizeof(LOGBRUSH32) == 12);
static_assert(sizeof(EXTLOGPEN32) == 28);
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(sizeof(RGNDATAHEADER) == 32);
// Made up of 92 + 128 + 64 + 64 = 348 bytes of ENUMLOGFONTEXW and 72 of DESIGNVECTOR.
static_assert(sizeof(ENUMLOGFONTEXDVW) == 420);
static_assert(sizeof(ENUMLOGFONTW) == 284);
static_assert(sizeof(NEWTEXTMETRICW) == 76);
static_assert(offsetof(NEWTEXTMETRICW, ntmFlags) == sizeof(TEXTMETRICW));

// ---------------------------------------------------------------------------
// Functions (gdi32)

// Device contexts
WINPLAT_API HDC CreateCompatibleDC(HDC hdc);
WINPLAT_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devmode);
WINPLAT_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* devmode);
WINPLAT_API HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devmode);
WINPLAT_API BOOL DeleteDC(HDC hdc);
WINPLAT_API int GetDeviceCaps(HDC hdc, int index);
WINPLAT_API int SaveDC(HDC hdc);
// A positive number is a level returned by SaveDC, a negative one counts back from the latest, so
// -1 undoes the last save. Levels saved after the restored one are discarded with it.
WINPLAT_API BOOL RestoreDC(HDC hdc, int saved);
// Opens the job, which then needs StartPage and EndPage around each page and EndDoc at the end;
// AbortDoc gives it up instead.
WINPLAT_API int StartDocW(HDC hdc, const DOCINFOW* di);
WINPLAT_API int StartDocA(HDC hdc, const DOCINFOA* di);
WINPLAT_API int StartPage(HDC hdc);
WINPLAT_API int EndPage(HDC hdc);
WINPLAT_API int EndDoc(HDC hdc);
WINPLAT_API int AbortDoc(HDC hdc);
// Changes settings such as orientation between pages; it must not be called between StartPage and
// EndPage.
WINPLAT_API HDC ResetDCW(HDC hdc, const DEVMODEW* devmode);
WINPLAT_API HDC ResetDCA(HDC hdc, const DEVMODEA* devmode);
WINPLAT_API int ExtEscape(HDC hdc, int escape, int cbIn, LPCSTR in, int cbOut, LPSTR out);

// Objects
WINPLAT_API HGDIOBJ GetStockObject(int index);
// Returns the object that was selected before. Keep it and select it back before deleting yours,
// since an object still selected in a context must not be deleted. For a region the result is a
// complexity code instead of a handle.
WINPLAT_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
WINPLAT_API BOOL DeleteObject(HGDIOBJ obj);
WINPLAT_API DWORD GetObjectType(HGDIOBJ obj);
WINPLAT_API int GetObjectW(HGDIOBJ obj, int cb, LPVOID out);
WINPLAT_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
WINPLAT_API HPEN CreatePen(int style, int width, COLORREF color);
WINPLAT_API HPEN CreatePenIndirect(const LOGPEN* lp);
WINPLAT_API HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD nStyle,
                              const DWORD* styles);
WINPLAT_API HBRUSH CreateSolidBrush(COLORREF color);
WINPLAT_API HBRUSH CreateHatchBrush(int hatch, COLORREF color);
WINPLAT_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
WINPLAT_API HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
WINPLAT_API HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
WINPLAT_API HFONT CreateFontIndirectW(const LOGFONTW* lf);
WINPLAT_API HFONT CreateFontIndirectA(const LOGFONTA* lf);
WINPLAT_API HFONT ExtCreateFontIndirectW(const ENUMLOGFONTEXDVW* elf);
WINPLAT_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCWSTR face);
// The face name is ANSI (the process's code page).
WINPLAT_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCSTR face);
WINPLAT_API HANDLE AddFontMemResourceEx(PVOID data, DWORD cb, PVOID reserved, DWORD* installed);
WINPLAT_API BOOL RemoveFontMemResourceEx(HANDLE h);
// Hands out the pixel memory through bits. That memory belongs to the bitmap when section is null,
// so the pointer is dead once the bitmap is deleted.
WINPLAT_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits,
                                     HANDLE section, DWORD offset);
// Pass the target's context, not a fresh memory one: that still holds a 1 by 1 monochrome bitmap,
// and the result would be monochrome too.
WINPLAT_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
WINPLAT_API HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init,
                                   const void* bits, const BITMAPINFO* bmi, UINT usage);
WINPLAT_API HBITMAP CreateBitmap(int cx, int cy, UINT planes, UINT bitsPerPixel, const void* bits);
WINPLAT_API int GetDIBits(HDC hdc, HBITMAP bm, UINT start, UINT lines, LPVOID bits, BITMAPINFO* bmi,
                          UINT usage);

// Regions
WINPLAT_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
WINPLAT_API HRGN CreateRectRgnIndirect(const RECT* r);
WINPLAT_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
WINPLAT_API HRGN CreatePolygonRgn(const POINT* pts, int count, int mode);
WINPLAT_API HRGN ExtCreateRegion(const XFORM* xf, DWORD cb, const RGNDATA* data);
// dst must already be a valid region, as its contents are replaced and no handle is created; it
// may be the same as a or b.
WINPLAT_API int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
WINPLAT_API BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
WINPLAT_API int OffsetRgn(HRGN rgn, int dx, int dy);
WINPLAT_API int GetRgnBox(HRGN rgn, LPRECT r);
WINPLAT_API BOOL PtInRegion(HRGN rgn, int x, int y);
WINPLAT_API DWORD GetRegionData(HRGN rgn, DWORD cb, RGNDATA* data);
WINPLAT_API BOOL EqualRgn(HRGN a, HRGN b);
// Works on a copy, so the caller keeps ownership and may delete the region afterwards. A null
// region removes the clipping.
WINPLAT_API int SelectClipRgn(HDC hdc, HRGN rgn);
WINPLAT_API int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
WINPLAT_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
WINPLAT_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
WINPLAT_API int OffsetClipRgn(HDC hdc, int dx, int dy);
WINPLAT_API int GetClipBox(HDC hdc, LPRECT r);
// Returns 1 with a clip region, 0 without one and -1 on failure, so the complexity codes above
// don't apply.
WINPLAT_API int GetClipRgn(HDC hdc, HRGN rgn);
WINPLAT_API BOOL SelectClipPath(HDC hdc, int mode);
WINPLAT_API int SetMetaRgn(HDC hdc);
WINPLAT_API BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
WINPLAT_API BOOL PaintRgn(HDC hdc, HRGN rgn);
WINPLAT_API BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h);
WINPLAT_API BOOL InvertRgn(HDC hdc, HRGN rgn);

// State
WINPLAT_API COLORREF SetTextColor(HDC hdc, COLORREF c);
WINPLAT_API COLORREF GetTextColor(HDC hdc);
WINPLAT_API COLORREF SetBkColor(HDC hdc, COLORREF c);
WINPLAT_API COLORREF GetBkColor(HDC hdc);
WINPLAT_API int SetBkMode(HDC hdc, int mode);
WINPLAT_API int GetBkMode(HDC hdc);
WINPLAT_API int SetROP2(HDC hdc, int rop2);
WINPLAT_API int GetROP2(HDC hdc);
WINPLAT_API int SetPolyFillMode(HDC hdc, int mode);
WINPLAT_API int GetPolyFillMode(HDC hdc);
WINPLAT_API int SetStretchBltMode(HDC hdc, int mode);
WINPLAT_API int GetStretchBltMode(HDC hdc);
WINPLAT_API UINT SetTextAlign(HDC hdc, UINT align);
WINPLAT_API UINT GetTextAlign(HDC hdc);
WINPLAT_API int SetArcDirection(HDC hdc, int dir);
WINPLAT_API int GetArcDirection(HDC hdc);
WINPLAT_API BOOL SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old);
WINPLAT_API BOOL GetMiterLimit(HDC hdc, FLOAT* limit);
WINPLAT_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);
WINPLAT_API int SetGraphicsMode(HDC hdc, int mode);
WINPLAT_API int GetGraphicsMode(HDC hdc);
WINPLAT_API BOOL SetWorldTransform(HDC hdc, const XFORM* xf);
WINPLAT_API BOOL ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode);
// The result applies first and then second. Swapping them changes the outcome as soon as one
// scales or rotates and the other moves.
WINPLAT_API BOOL CombineTransform(XFORM* out, const XFORM* first, const XFORM* second);
WINPLAT_API BOOL GetWorldTransform(HDC hdc, XFORM* xf);
WINPLAT_API int SetMapMode(HDC hdc, int mode);
WINPLAT_API int GetMapMode(HDC hdc);
WINPLAT_API BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old);
WINPLAT_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
WINPLAT_API BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old);
WINPLAT_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
WINPLAT_API BOOL ScaleViewportExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old);
WINPLAT_API BOOL ScaleWindowExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old);
WINPLAT_API BOOL GetWindowExtEx(HDC hdc, LPSIZE s);
WINPLAT_API BOOL GetViewportExtEx(HDC hdc, LPSIZE s);
WINPLAT_API BOOL GetWindowOrgEx(HDC hdc, LPPOINT p);
WINPLAT_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT p);
WINPLAT_API BOOL LPtoDP(HDC hdc, LPPOINT pts, int count);
WINPLAT_API BOOL DPtoLP(HDC hdc, LPPOINT pts, int count);
WINPLAT_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
WINPLAT_API BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p);

// Drawing
WINPLAT_API BOOL LineTo(HDC hdc, int x, int y);
WINPLAT_API BOOL Polyline(HDC hdc, const POINT* pts, int count);
WINPLAT_API BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD count);
WINPLAT_API BOOL PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD polys);
WINPLAT_API BOOL Polygon(HDC hdc, const POINT* pts, int count);
WINPLAT_API BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys);
// Needs one starting point plus three for each curve, so 7 points make two curves. PolyBezierTo
// starts at the current position and takes a multiple of three.
WINPLAT_API BOOL PolyBezier(HDC hdc, const POINT* pts, DWORD count);
WINPLAT_API BOOL PolyBezierTo(HDC hdc, const POINT* pts, DWORD count);
WINPLAT_API BOOL PolyDraw(HDC hdc, const POINT* pts, const BYTE* types, int count);
WINPLAT_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
WINPLAT_API BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h);
WINPLAT_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
WINPLAT_API BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
WINPLAT_API BOOL ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
WINPLAT_API BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
WINPLAT_API BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
WINPLAT_API BOOL AngleArc(HDC hdc, int x, int y, DWORD r, FLOAT start, FLOAT sweep);
WINPLAT_API BOOL FillRect(HDC hdc, const RECT* r, HBRUSH brush);
WINPLAT_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
WINPLAT_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
WINPLAT_API COLORREF GetPixel(HDC hdc, int x, int y);
WINPLAT_API BOOL BeginPath(HDC hdc);
WINPLAT_API BOOL EndPath(HDC hdc);
WINPLAT_API BOOL AbortPath(HDC hdc);
WINPLAT_API BOOL CloseFigure(HDC hdc);
// Uses the path up: to fill and outline the same shape call StrokeAndFillPath, as a StrokePath
// afterwards would find no path.
WINPLAT_API BOOL FillPath(HDC hdc);
WINPLAT_API BOOL StrokePath(HDC hdc);
WINPLAT_API BOOL StrokeAndFillPath(HDC hdc);
WINPLAT_API BOOL FlattenPath(HDC hdc);
WINPLAT_API BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, DWORD rop);
WINPLAT_API BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs,
                            int cys, DWORD rop);
WINPLAT_API BOOL MaskBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys,
                         HBITMAP mask, int xm, int ym, DWORD rop4);
WINPLAT_API int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int xs, int ys, int cxs,
                              int cys, const void* bits, const BITMAPINFO* bmi, UINT usage,
                              DWORD rop);
WINPLAT_API int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int xs, int ys,
                                  UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
                                  UINT usage);

// Text
WINPLAT_API BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n);
WINPLAT_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR s, int n);
WINPLAT_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* r, LPCWSTR s, UINT n,
                             const INT* dx);
WINPLAT_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* r, LPCSTR s, UINT n,
                             const INT* dx);
WINPLAT_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int n, LPSIZE size);
WINPLAT_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR s, int n, LPSIZE size);
WINPLAT_API BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
WINPLAT_API BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths);
WINPLAT_API int GetTextFaceW(HDC hdc, int n, LPWSTR face);
// The callback receives an ENUMLOGFONTW and a NEWTEXTMETRICW behind the
// first two pointers (TrueType faces).
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type,
                                     LPARAM lparam);
// The installed TrueType faces: one entry per family without a name; with
// one, every style and character set of the faces whose family (else whose
// full name) it is. The last value the callback returned; 1 when it was not
// called, 0 on a bad DC or callback.
WINPLAT_API int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lparam);

// Enhanced metafiles
WINPLAT_API HDC CreateEnhMetaFileW(HDC ref, LPCWSTR file, const RECT* frame, LPCWSTR description);
// Ends the recording and the context with it; hdc is invalid afterwards, and the returned handle
// is released with DeleteEnhMetaFile.
WINPLAT_API HENHMETAFILE CloseEnhMetaFile(HDC hdc);
WINPLAT_API HENHMETAFILE GetEnhMetaFileW(LPCWSTR file);
WINPLAT_API HENHMETAFILE GetEnhMetaFileA(LPCSTR file);
WINPLAT_API HENHMETAFILE SetEnhMetaFileBits(UINT cb, const BYTE* data);
// Called with a null buffer it returns the size needed, so copying takes two calls;
// SetEnhMetaFileBits turns such bytes back into a metafile.
WINPLAT_API UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT cb, LPBYTE data);
WINPLAT_API UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT cb, ENHMETAHEADER* header);
WINPLAT_API BOOL DeleteEnhMetaFile(HENHMETAFILE emf);
WINPLAT_API BOOL EnumEnhMetaFile(HDC hdc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data,
                                 const RECT* rect);
WINPLAT_API BOOL PlayEnhMetaFileRecord(HDC hdc, HANDLETABLE* ht, const ENHMETARECORD* rec,
                                       UINT nHandles);
WINPLAT_API BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE emf, const RECT* rect);
WINPLAT_API BOOL GdiComment(HDC hdc, UINT cb, const BYTE* data);

// msimg32
WINPLAT_API BOOL TransparentBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys,
                                int cxs, int cys, UINT transparent);
WINPLAT_API BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs,
                            int cys, BLENDFUNCTION blend);
// nMesh counts rectangles or triangles, not indexes: one rectangle uses two vertices and an nMesh
// of 1.
WINPLAT_API BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG nVertices, PVOID mesh,
                              ULONG nMesh, ULONG mode);
