// The driver's DEVMODE: the platform's public DEVMODE followed by the
// driver-private part. Applications store it, the spooler hands it to the
// graphics driver, the own spool job and the profiles keep it and the replay
// library reads it for every page, so its bytes are fixed: every field below
// sits at a pinned offset in both the x64 and the x86 build.
//
// The private part always starts at the DEVMODE's address plus its dmSize (220
// in the wide form, 156 in the ANSI form). It is the driver's own only when
// dmDriverExtra names one of the two private layouts and the private part
// starts with the signature bytes "DRQV".
#pragma once

#include <cstddef>

#include "core/drv_target.h"
#include "winplat/windows.h"

// ---------------------------------------------------------------------------
// Header values of the driver's DEVMODE.

inline constexpr WORD kDevmodeSpecVersion = 0x401;
inline constexpr WORD kDevmodeDriverVersion = 0x500;
// The two forms differ by 64 bytes: the device name and the form name have 32 characters each, and
// each character takes one more byte here, so 156 + 2 * 32 = 220.
inline constexpr WORD kPublicDevmodeSizeW = 220;        // sizeof(DEVMODEW)
inline constexpr WORD kPublicDevmodeSizeA = 156;        // sizeof(DEVMODEA)
// Together with the public part this gives the whole sizes pinned at the end: 220 + 1060 = 1280
// wide and 156 + 1060 = 1216 ANSI. Code that tells the layouts apart by dmDriverExtra compares
// with this value and the next, so each has to equal the sizeof of its struct.
inline constexpr WORD kPrivateDevmodeSize = 1060;       // PrivateDevmode
// 152 bytes less than the current size: 12 for the shorter watermark record and 140 for the fields
// from installTime on, which the legacy layout lacks (16 + 4 + 4 + 84 + 32).
inline constexpr WORD kLegacyPrivateDevmodeSize = 908;  // LegacyPrivateDevmode
// PrivateDevmode.devmodeSize as the defaults of a build for `target` write it.
constexpr DWORD DevmodeSizeStampFor(drv::Target target) {
    // 1280 is the size of the whole wide DEVMODE, but 1024 is the size of no struct here. Both
    // builds pin the same layout, so the stamp differs by build alone and cannot serve as a
    // length.
    return target == drv::Target::kX86 ? 1024 : 1280;
}
inline constexpr DWORD kDevmodeSizeStamp = DevmodeSizeStampFor(drv::kBuildTarget);

// The signature bytes "DRQV" at the start of the private part, as a u32 read
// little-endian.
inline constexpr BYTE kPrivateDevmodeSignature[4] = {'D', 'R', 'Q', 'V'};
// The first byte is the lowest: 'D' 0x44, 'R' 0x52, 'Q' 0x51 and 'V' 0x56 give 0x56515244. It has
// to change together with the array above, as nothing checks one against the other.
inline constexpr DWORD kPrivateDevmodeSignatureValue = 0x56515244;

// ---------------------------------------------------------------------------
// The watermark record (current form) and its legacy 204-byte form.

struct WatermarkRecord {
    // These two words lead the record and four more close it; that is the 4 + 8 bytes by which the
    // current form exceeds the legacy one, 204 + 12 = 216.
    WORD version;    // 1
    WORD size;       // 216
    char name[64];   // stored name; empty for an unnamed watermark
    char text[64];   // the printed text; empty = no watermark
    // The ANSI LOGFONT in the wide DEVMODE too. It takes 60 bytes (five LONGs, eight single bytes
    // and a 32-byte face name); LOGFONTW would take 92 and move everything behind it.
    LOGFONTA font;   // lfEscapement = angle in tenths of a degree
    LONG pointSize;  // points
    COLORREF color;
    // The unit hangs on a flag outside the record, so a record copied without watermarkFlags can
    // change its position: 50 is half the target width in percent, but 5 mm in tenths of a
    // millimetre.
    LONG offsetX;  // percent of the target width, or 0.1 mm (watermarkFlags 0x40)
    LONG offsetY;
    WORD border;  // frame: 1 circle, 2 rectangle
    WORD flags;   // bit 0 outline, bit 1 transparent
    WORD pages;   // 1 all but the first, 2 first only, 3 odd, 4 even, else all
    WORD layer;   // 1 foreground
};
// The record lies in the middle of PrivateDevmode, so a change of its size would move every field
// behind it there.
static_assert(sizeof(WatermarkRecord) == 216);
static_assert(offsetof(WatermarkRecord, name) == 4);
static_assert(offsetof(WatermarkRecord, text) == 68);
static_assert(offsetof(WatermarkRecord, font) == 132);
// These three look into the platform's LOGFONTA: 132 + 8 for the escapement, 132 + 20 for the
// italic byte and 132 + 28 for the face name. They fail if its fields move.
static_assert(offsetof(WatermarkRecord, font) + offsetof(LOGFONTA, lfEscapement) == 140);
static_assert(offsetof(WatermarkRecord, font) + offsetof(LOGFONTA, lfItalic) == 152);
static_assert(offsetof(WatermarkRecord, font) + offsetof(LOGFONTA, lfFaceName) == 160);
// 132 + 60 bytes of LOGFONTA. This is the pin that a wide LOGFONT would break, since its face name
// starts at the same offset and only ends later.
static_assert(offsetof(WatermarkRecord, pointSize) == 192);
static_assert(offsetof(WatermarkRecord, color) == 196);
static_assert(offsetof(WatermarkRecord, offsetX) == 200);
static_assert(offsetof(WatermarkRecord, offsetY) == 204);
static_assert(offsetof(WatermarkRecord, border) == 208);
static_assert(offsetof(WatermarkRecord, flags) == 210);
static_assert(offsetof(WatermarkRecord, pages) == 212);
static_assert(offsetof(WatermarkRecord, layer) == 214);

// The earlier form: no leading words and nothing after the position.
struct LegacyWatermarkRecord {
    // The fields from here to offsetY run in the same order and with the same sizes as in the
    // current record, where they start 4 bytes in. A conversion to the current form still has to
    // fill the two leading and the four closing words, which have no source here.
    char name[64];
    char text[64];
    LOGFONTA font;
    LONG pointSize;
    COLORREF color;
    LONG offsetX;
    LONG offsetY;
};
static_assert(sizeof(LegacyWatermarkRecord) == 204);
static_assert(offsetof(LegacyWatermarkRecord, text) == 64);
static_assert(offsetof(LegacyWatermarkRecord, font) == 128);
static_assert(offsetof(LegacyWatermarkRecord, pointSize) == 188);
static_assert(offsetof(LegacyWatermarkRecord, color) == 192);
static_assert(offsetof(LegacyWatermarkRecord, offsetX) == 196);
static_assert(offsetof(LegacyWatermarkRecord, offsetY) == 200);
// Every field from the text on lies 4 bytes earlier than in the current form.
static_assert(offsetof(WatermarkRecord, text) - offsetof(LegacyWatermarkRecord, text) == 4);
static_assert(offsetof(WatermarkRecord, offsetY) - offsetof(LegacyWatermarkRecord, offsetY) == 4);

// ---------------------------------------------------------------------------
// The colour adjustment block (48 bytes), edited whole by the colour-adjust
// dialog; the driver only defaults and copies it.

struct ColorAdjustmentBlock {
    // Twenty-four two-byte values, so the block needs no padding and no alignment above 2: 24 * 2
    // = 48.
    SHORT level;  // 1..3
    WORD value;
    WORD value4;
    WORD values1[8];  // +6 .. +20
    WORD reserved22;
    SHORT level2;  // 1..3; filled by the defaults of the legacy layout only
    WORD value26;
    WORD reserved28;
    WORD values2[8];  // +30 .. +44
    WORD value46;
};
// The block sits in the shared head at 304, and density follows at 304 + 48 = 352; a larger block
// would shift both private layouts.
static_assert(sizeof(ColorAdjustmentBlock) == 48);
static_assert(offsetof(ColorAdjustmentBlock, value) == 2);
static_assert(offsetof(ColorAdjustmentBlock, values1) == 6);
static_assert(offsetof(ColorAdjustmentBlock, level2) == 24);
static_assert(offsetof(ColorAdjustmentBlock, value26) == 26);
static_assert(offsetof(ColorAdjustmentBlock, values2) == 30);
static_assert(offsetof(ColorAdjustmentBlock, value46) == 46);

// ---------------------------------------------------------------------------
// Capability bit words: what the model offers, recomputed from the model at
// every default build and revision.

// PrivateDevmode.modelFeatures1
inline constexpr DWORD MF1_MIRROR_IMAGE = 0x1;
inline constexpr DWORD MF1_ROTATE_180 = 0x2;
// The bits are stored in the DEVMODE's bytes, so changing a number changes how DEVMODEs already
// stored are read. 0x4 and 0x80 have no name in this word.
inline constexpr DWORD MF1_IMAGE_REDUCTION = 0x8;
inline constexpr DWORD MF1_FIRST_PAGE_MEDIA = 0x10;
inline constexpr DWORD MF1_FIRST_PAGE_SOURCE = 0x20;
inline constexpr DWORD MF1_CUSTOM_OUTPUT_PAPER = 0x40;  // state bit kept by the revision
inline constexpr DWORD MF1_MODEL_TOGGLE = 0x100;
inline constexpr DWORD MF1_DUPLEX_TYPE = 0x200;
inline constexpr DWORD MF1_ALWAYS_400 = 0x400;
inline constexpr DWORD MF1_ALWAYS_800 = 0x800;
inline constexpr DWORD MF1_REVERSE_ORDER = 0x1000;
inline constexpr DWORD MF1_ALWAYS_2000 = 0x2000;
inline constexpr DWORD MF1_BLANK_PAGES = 0x4000;
inline constexpr DWORD MF1_COPY_CONTROL = 0x8000;  // always set
inline constexpr DWORD MF1_STAPLE = 0x10000;
inline constexpr DWORD MF1_OUTPUT_TRAY = 0x20000;
inline constexpr DWORD MF1_PUNCH = 0x40000;
inline constexpr DWORD MF1_PUNCH_2 = 0x80000;
inline constexpr DWORD MF1_SORT = 0x100000;
inline constexpr DWORD MF1_COVERS = 0x200000;
inline constexpr DWORD MF1_FRONT_COVER = 0x400000;
inline constexpr DWORD MF1_BACK_COVER = 0x800000;
inline constexpr DWORD MF1_JOB_CHECK_THEN_PRINT = 0x1000000;
// This bit and the next mean different things in the two layouts, so the layout has to be known
// before they are tested. Read with the wrong one, 0x2000000 in a legacy DEVMODE would pass for
// mailbox instead of memory print.
inline constexpr DWORD MF1_JOB_MAILBOX = 0x2000000;         // legacy layout: memory print
inline constexpr DWORD MF1_JOB_SECURE_MAILBOX = 0x4000000;  // legacy layout: confidential print
// This bit falls between the job bits, so a job type cannot be turned into its bit by shifting:
// 0x1000000 << (4 - 1) is 0x8000000, the department counter, while memory print (job type 4) has
// 0x10000000.
inline constexpr DWORD MF1_DEPT_COUNTER = 0x8000000;
inline constexpr DWORD MF1_JOB_MEMORY_PRINT = 0x10000000;        // current layout only
inline constexpr DWORD MF1_JOB_CONFIDENTIAL_PRINT = 0x20000000;  // current layout only

// PrivateDevmode.modelFeatures2
inline constexpr DWORD MF2_FIT_TO_PAPER = 0x1;
// The layout bits follow another order than LayoutModeCode, so neither value can stand in for the
// other: fit-to-paper is 0x1 here and 8 there, zoom 0x2 and 16, N-up 0x8 and 1.
inline constexpr DWORD MF2_ZOOM = 0x2;
inline constexpr DWORD MF2_BOOKLET = 0x4;
inline constexpr DWORD MF2_NUP = 0x8;
inline constexpr DWORD MF2_POSTER = 0x10;
inline constexpr DWORD MF2_COLOR = 0x20;
inline constexpr DWORD MF2_COLOR_SETTINGS = 0x40;
inline constexpr DWORD MF2_COLOR_MANAGEMENT = 0x80;
inline constexpr DWORD MF2_COLOR_SETTINGS_2 = 0x100;
inline constexpr DWORD MF2_DENSITY = 0x200;
inline constexpr DWORD MF2_TEXT_AS_BLACK = 0x400;
inline constexpr DWORD MF2_ALWAYS_800 = 0x800;
inline constexpr DWORD MF2_TRUETYPE = 0x1000;
inline constexpr DWORD MF2_TONER_SAVE = 0x4000;
inline constexpr DWORD MF2_EXTRA_PRINT_OPTION = 0x8000;
inline constexpr DWORD MF2_GRAPHICS_MODE = 0x10000;
inline constexpr DWORD MF2_HALFTONE = 0x20000;
inline constexpr DWORD MF2_OVERLAY = 0x40000;
inline constexpr DWORD MF2_WATERMARK = 0x80000;
inline constexpr DWORD MF2_ALWAYS_100000 = 0x100000;
inline constexpr DWORD MF2_HARD_DISK = 0x200000;
inline constexpr DWORD MF2_MEMORY = 0x400000;
inline constexpr DWORD MF2_FINISHER = 0x800000;
// Not the bit of MF1_PUNCH, which is 0x40000 in the first word. The constants are plain DWORDs, so
// the compiler does not notice one tested against the wrong word: 0x1000000 in modelFeatures1 is
// MF1_JOB_CHECK_THEN_PRINT.
inline constexpr DWORD MF2_PUNCH = 0x1000000;
inline constexpr DWORD MF2_LARGE_CAPACITY_TRAY = 0x2000000;
inline constexpr DWORD MF2_ALWAYS_4000000 = 0x4000000;
inline constexpr DWORD MF2_CHANGE_PAPER_TRAY = 0x8000000;
inline constexpr DWORD MF2_CONTRAST = 0x10000000;
inline constexpr DWORD MF2_FINE_MODE = 0x20000000;

// PrivateDevmode.modelFeatures3
inline constexpr DWORD MF3_ALWAYS_1 = 0x1;
inline constexpr DWORD MF3_AUX_OPTION = 0x2;  // always set
inline constexpr DWORD MF3_OPTION_LIST = 0x4;
inline constexpr DWORD MF3_PRIOR_CHECK = 0x8;
inline constexpr DWORD MF3_DUPLEX_NOTICE = 0x10;

// PrivateDevmode.modelFeatures5
inline constexpr DWORD MF5_MIRROR_IMAGE = 0x1;
// Mirror image, rotation and image reduction have the same values as in modelFeatures1, but 0x4
// differs: it is the first-page paper here and unnamed there.
inline constexpr DWORD MF5_ROTATE_180 = 0x2;
inline constexpr DWORD MF5_FIRST_PAGE_PAPER = 0x4;
inline constexpr DWORD MF5_IMAGE_REDUCTION = 0x8;

// PrivateDevmode.processingFlags
inline constexpr DWORD kProcessingReplay = 0x1;    // the job needs page composition
// A bit of its own, to be tested with &: a value of 5 holds both this and kProcessingReplay, and a
// comparison with == would miss it.
inline constexpr DWORD kProcessingComposed = 0x4;  // an already composed sheet

// PrivateDevmode.layoutMode (LayoutModeCode)
enum LayoutModeCode : WORD {
    // The codes double from one to the next, so they do not suit a table index: poster is 4 and
    // zoom 16. The enum's base type is WORD, the width of the layoutMode field.
    LAYOUT_NONE = 0,
    LAYOUT_NUP = 1,
    LAYOUT_BOOKLET = 2,
    LAYOUT_POSTER = 4,
    LAYOUT_FIT_TO_PAPER = 8,
    LAYOUT_ZOOM = 16,
};

// PrivateDevmode.jobType (JobTypeCode)
enum JobTypeCode : WORD {
    // Plain numbers, unlike the layout codes above: 3 is the secure mailbox and not 1 and 2
    // together, so these are compared with == and not tested with &.
    JOB_TYPE_NONE = 0,
    JOB_TYPE_CHECK_THEN_PRINT = 1,
    JOB_TYPE_MAILBOX = 2,
    JOB_TYPE_SECURE_MAILBOX = 3,
    JOB_TYPE_MEMORY_PRINT = 4,
    JOB_TYPE_CONFIDENTIAL_PRINT = 5,
};

// PrivateDevmode.eventFlags bits 1-3: the graphics driver's job state kept
// over a reset of the device context.
inline constexpr DWORD DRIVER_JOB_STARTED = 0x2;
inline constexpr DWORD DRIVER_JOB_PAGES_SENT = 0x4;
inline constexpr DWORD DRIVER_JOB_REPLAY_MODE = 0x8;

// ---------------------------------------------------------------------------
// The private parts. Offsets 0 to 527 are the same in both layouts.

#define DRV_PRIVATE_DEVMODE_HEAD                                          \
    BYTE signature[4]; /* "DRQV" */                                       \
    DWORD devmodeSize; /* 1280 (1024 from the x86 build); never tested */ \
    DWORD eventFlags;                                                     \
    DWORD modelFeatures1;                                                 \
    DWORD modelFeatures2;                                                 \
    DWORD modelFeatures3;                                                 \
    DWORD modelFeatures4; /* always 0 */                                  \
    DWORD modelFeatures5;                                                 \
    DWORD replayPageCount;                                                \
    DWORD duplexMarginOn;                                                 \
    DWORD processingFlags;                                                \
    DWORD reserved1;                                                      \
    WORD firstPagePaperOn;                                                \
    WORD firstPageSource;                                                 \
    DWORD firstPageMediaType;                                             \
    WORD outputPaperSize;  /* 0 = dmPaperSize; above 455 a user paper */  \
    WORD outputPaperWidth; /* 0.1 mm, custom output paper only */         \
    WORD outputPaperLength;                                               \
    WORD rotate180;                                                       \
    WORD unitFlags; /* 3 in a metric locale, else 0 */                    \
    BYTE reserved12[6];                                                   \
    WORD baseResolution;                                                  \
    WORD modelToggle;                                                     \
    WORD duplexType; /* 0 automatic, 1 manual */                          \
    WORD duplexMargin;                                                    \
    WORD duplexReserved;                                                  \
    WORD reverseOrder;                                                    \
    WORD mirrorImage;                                                     \
    WORD noMetafileSpooling;                                              \
    WORD skipBlankPages; /* 0 print blank pages, 1 skip them */           \
    WORD driverCopies;   /* copies made by 0 the printer, 1 the driver */ \
    WORD staple;                                                          \
    WORD outputTray;                                                      \
    WORD punch;                                                           \
    WORD reserved2;                                                       \
    WORD sortMethod;                                                      \
    WORD coverFlags;                                                      \
    WORD frontCoverPrinted;                                               \
    WORD frontCoverSource;                                                \
    WORD backCoverPrinted;                                                \
    WORD backCoverSource;                                                 \
    DWORD frontCoverMedia;                                                \
    DWORD backCoverMedia;                                                 \
    WORD jobType; /* JobTypeCode */                                       \
    WORD deptCounterFlags;                                                \
    WORD jobTypeFlags;                                                    \
    WORD reserved13;                                                      \
    char deptCode[32];                                                    \
    char jobUserId[32];                                                   \
    char secureBoxId[32];                                                 \
    char jobPassword[32];                                                 \
    WORD layoutMode;       /* LayoutModeCode */                           \
    WORD lengthResolution; /* dpi of bookletGutter and posterOverlap */   \
    WORD pagesPerSheet;                                                   \
    WORD pageOrder;                                                       \
    WORD borderStyle;                                                     \
    WORD borderWidth;                                                     \
    WORD bookletBinding;                                                  \
    WORD bookletUnit;                                                     \
    WORD bookletGutter;                                                   \
    SHORT zoomPercent;                                                    \
    WORD zoomPosition;                                                    \
    WORD fitKeepAspect;                                                   \
    WORD posterColumns;                                                   \
    WORD posterRows;                                                      \
    WORD posterOverlap;                                                   \
    WORD nupMixedOrientation;     /* current layout only */               \
    WORD bookletMixedOrientation; /* current layout only */               \
    BYTE reserved14[6];                                                   \
    WORD colorMode;                                                       \
    WORD colorReserved;                                                   \
    WORD colorManagement;                                                 \
    WORD colorGrayFlag;                                                   \
    ColorAdjustmentBlock colorAdjustment;                                 \
    WORD density;                                                         \
    WORD textAsBlack;                                                     \
    WORD contrast; /* current layout only */                              \
    WORD reserved15;                                                      \
    WORD printQualityMode; /* 1..4: index of the model's print modes */   \
    WORD trueTypeMode;                                                    \
    SHORT reserved3; /* -1 */                                             \
    WORD tonerSave;                                                       \
    WORD extraPrintOption;                                                \
    WORD imageReduction;                                                  \
    WORD graphicsMode; /* 0 vector, 1 raster */                           \
    WORD halftone;                                                        \
    WORD fineMode;                                                        \
    BYTE reserved16[6];                                                   \
    DWORD overlayFlags;                                                   \
    WORD overlayPages;                                                    \
    WORD overlayLayer;                                                    \
    char overlayMakeName[64];                                             \
    char overlayPrintName[64];                                            \
    DWORD watermarkFlags;                                                 \
    DWORD reserved17;

// The current private part, 1060 bytes: the shared 528-byte head, the 216-byte watermark record up
// to 744, the fields it has in common with the legacy layout up to 920, and a tail that the legacy
// layout does not have. The integers lie on their natural alignment, so the compiler adds no
// padding and the x64 and x86 builds agree.
struct PrivateDevmode {
    // Pasting the head as text makes its fields direct members of both structs: code writes
    // priv.jobType, and the structs stay standard-layout, which offsetof relies on. A base class
    // holding the head would give that up.
    DRV_PRIVATE_DEVMODE_HEAD
    WatermarkRecord watermark;
    DWORD reserved4;
    DWORD reserved5;
    DWORD hddCapacity;
    DWORD memoryCapacity;
    WORD duplexUnit;
    // 99 is an ordinary WORD value, so it has to be tested for before the field is used as an
    // index.
    WORD finisherIndex;  // index into model information id 27; 99 none
    WORD reserved6;
    WORD reserved7;
    WORD trayCount;
    WORD changePaperTray;
    DWORD reserved18;
    // This and the other text fields are single-byte in the wide DEVMODE as well; only the public
    // part before them has a wide form.
    char profileName[64];
    WORD auxOption;
    WORD optionListIndex;
    WORD printerStatusCheck;
    WORD duplexNotice;
    // Four reserved WORDs fill 848 to 855. Their bytes count in the layout, so one may be renamed
    // but not dropped: ownerUserName would slide below 856.
    WORD reserved8;
    WORD reserved19;
    WORD reserved10;
    WORD reserved11;
    char ownerUserName[32];
    char computerName[32];
    // The legacy layout ends before this field. Code holding a DEVMODE with 908 private bytes must
    // not touch installTime or anything after it, since those bytes lie outside that private part.
    SYSTEMTIME installTime;
    DWORD reserved9;
    DWORD jobInfoFlags;
    char jobName[84];
    char userName[32];
};

// The earlier private part, 908 bytes: the same head, the 204-byte watermark record, then the same
// fields in the same order as the current one down to computerName. The head's three fields marked
// for the current layout only still take up their bytes here, so the head's offsets hold for both.
struct LegacyPrivateDevmode {
    DRV_PRIVATE_DEVMODE_HEAD
    LegacyWatermarkRecord watermark;
    // 528 + 204 = 732, 12 lower than in the current layout. Cast to PrivateDevmode, this struct
    // would give reserved4 from 744, where its memoryCapacity lies.
    DWORD reserved4;
    DWORD reserved5;
    DWORD hddCapacity;
    DWORD memoryCapacity;
    WORD duplexUnit;
    WORD finisherIndex;
    WORD reserved6;
    WORD reserved7;
    WORD trayCount;
    WORD changePaperTray;
    DWORD reserved18;
    char profileName[64];
    WORD auxOption;
    WORD optionListIndex;
    WORD printerStatusCheck;
    WORD duplexNotice;
    WORD reserved8;
    WORD reserved19;
    WORD reserved10;
    WORD reserved11;
    char ownerUserName[32];
    // The last field: 876 + 32 = 908. What the current layout holds behind it has to be given a
    // value when a legacy part is converted, because there is nothing to copy from.
    char computerName[32];
};

#undef DRV_PRIVATE_DEVMODE_HEAD

// The whole DEVMODEs: wide (1280 bytes) and ANSI (1216 bytes).
struct DriverDevmode {
    // This overlay fits a DEVMODE whose dmSize is 220. For another dmSize the private part starts
    // elsewhere, and it has to be reached by the DEVMODE's address plus dmSize instead of through
    // priv.
    DEVMODEW dm;
    PrivateDevmode priv;
};

struct DriverDevmodeA {
    // The same private struct behind the shorter public part: going from one form to the other
    // moves it by 64 bytes and needs no change inside it.
    DEVMODEA dm;
    PrivateDevmode priv;
};

// ---------------------------------------------------------------------------
// Layout pins. The common head is checked in both layouts.

#define DRV_PIN_PRIVATE_HEAD(T)                                 \
    static_assert(offsetof(T, signature) == 0);                 \
    static_assert(offsetof(T, devmodeSize) == 4);               \
    static_assert(offsetof(T, eventFlags) == 8);                \
    static_assert(offsetof(T, modelFeatures1) == 12);           \
    static_assert(offsetof(T, modelFeatures2) == 16);           \
    static_assert(offsetof(T, modelFeatures3) == 20);           \
    static_assert(offsetof(T, modelFeatures4) == 24);           \
    static_assert(offsetof(T, modelFeatures5) == 28);           \
    static_assert(offsetof(T, replayPageCount) == 32);          \
    static_assert(offsetof(T, duplexMarginOn) == 36);           \
    static_assert(offsetof(T, processingFlags) == 40);          \
    static_assert(offsetof(T, reserved1) == 44);                \
    static_assert(offsetof(T, firstPagePaperOn) == 48);         \
    static_assert(offsetof(T, firstPageSource) == 50);          \
    static_assert(offsetof(T, firstPageMediaType) == 52);       \
    static_assert(offsetof(T, outputPaperSize) == 56);          \
    static_assert(offsetof(T, outputPaperWidth) == 58);         \
    static_assert(offsetof(T, outputPaperLength) == 60);        \
    static_assert(offsetof(T, rotate180) == 62);                \
    static_assert(offsetof(T, unitFlags) == 64);                \
    static_assert(offsetof(T, reserved12) == 66);               \
    static_assert(offsetof(T, baseResolution) == 72);           \
    static_assert(offsetof(T, modelToggle) == 74);              \
    static_assert(offsetof(T, duplexType) == 76);               \
    static_assert(offsetof(T, duplexMargin) == 78);             \
    static_assert(offsetof(T, duplexReserved) == 80);           \
    static_assert(offsetof(T, reverseOrder) == 82);             \
    static_assert(offsetof(T, mirrorImage) == 84);              \
    static_assert(offsetof(T, noMetafileSpooling) == 86);       \
    static_assert(offsetof(T, skipBlankPages) == 88);           \
    static_assert(offsetof(T, driverCopies) == 90);             \
    static_assert(offsetof(T, staple) == 92);                   \
    static_assert(offsetof(T, outputTray) == 94);               \
    static_assert(offsetof(T, punch) == 96);                    \
    static_assert(offsetof(T, reserved2) == 98);                \
    static_assert(offsetof(T, sortMethod) == 100);              \
    static_assert(offsetof(T, coverFlags) == 102);              \
    static_assert(offsetof(T, frontCoverPrinted) == 104);       \
    static_assert(offsetof(T, frontCoverSource) == 106);        \
    static_assert(offsetof(T, backCoverPrinted) == 108);        \
    static_assert(offsetof(T, backCoverSource) == 110);         \
    static_assert(offsetof(T, frontCoverMedia) == 112);         \
    static_assert(offsetof(T, backCoverMedia) == 116);          \
    static_assert(offsetof(T, jobType) == 120);                 \
    static_assert(offsetof(T, deptCounterFlags) == 122);        \
    static_assert(offsetof(T, jobTypeFlags) == 124);            \
    static_assert(offsetof(T, reserved13) == 126);              \
    static_assert(offsetof(T, deptCode) == 128);                \
    static_assert(offsetof(T, jobUserId) == 160);               \
    static_assert(offsetof(T, secureBoxId) == 192);             \
    static_assert(offsetof(T, jobPassword) == 224);             \
    static_assert(offsetof(T, layoutMode) == 256);              \
    static_assert(offsetof(T, lengthResolution) == 258);        \
    static_assert(offsetof(T, pagesPerSheet) == 260);           \
    static_assert(offsetof(T, pageOrder) == 262);               \
    static_assert(offsetof(T, borderStyle) == 264);             \
    static_assert(offsetof(T, borderWidth) == 266);             \
    static_assert(offsetof(T, bookletBinding) == 268);          \
    static_assert(offsetof(T, bookletUnit) == 270);             \
    static_assert(offsetof(T, bookletGutter) == 272);           \
    static_assert(offsetof(T, zoomPercent) == 274);             \
    static_assert(offsetof(T, zoomPosition) == 276);            \
    static_assert(offsetof(T, fitKeepAspect) == 278);           \
    static_assert(offsetof(T, posterColumns) == 280);           \
    static_assert(offsetof(T, posterRows) == 282);              \
    static_assert(offsetof(T, posterOverlap) == 284);           \
    static_assert(offsetof(T, nupMixedOrientation) == 286);     \
    static_assert(offsetof(T, bookletMixedOrientation) == 288); \
    static_assert(offsetof(T, reserved14) == 290);              \
    static_assert(offsetof(T, colorMode) == 296);               \
    static_assert(offsetof(T, colorReserved) == 298);           \
    static_assert(offsetof(T, colorManagement) == 300);         \
    static_assert(offsetof(T, colorGrayFlag) == 302);           \
    static_assert(offsetof(T, colorAdjustment) == 304);         \
    static_assert(offsetof(T, density) == 352);                 \
    static_assert(offsetof(T, textAsBlack) == 354);             \
    static_assert(offsetof(T, contrast) == 356);                \
    static_assert(offsetof(T, reserved15) == 358);              \
    static_assert(offsetof(T, printQualityMode) == 360);        \
    static_assert(offsetof(T, trueTypeMode) == 362);            \
    static_assert(offsetof(T, reserved3) == 364);               \
    static_assert(offsetof(T, tonerSave) == 366);               \
    static_assert(offsetof(T, extraPrintOption) == 368);        \
    static_assert(offsetof(T, imageReduction) == 370);          \
    static_assert(offsetof(T, graphicsMode) == 372);            \
    static_assert(offsetof(T, halftone) == 374);                \
    static_assert(offsetof(T, fineMode) == 376);                \
    static_assert(offsetof(T, reserved16) == 378);              \
    static_assert(offsetof(T, overlayFlags) == 384);            \
    static_assert(offsetof(T, overlayPages) == 388);            \
    static_assert(offsetof(T, overlayLayer) == 390);            \
    static_assert(offsetof(T, overlayMakeName) == 392);         \
    static_assert(offsetof(T, overlayPrintName) == 456);        \
    static_assert(offsetof(T, watermarkFlags) == 520);          \
    static_assert(offsetof(T, reserved17) == 524);              \
    static_assert(offsetof(T, watermark) == 528);

// Running one list over both structs proves that the head is the same in each. A field added to
// the macro moves all that follow it and breaks the pins; the room that leaves them alone is in
// the reserved bytes, for example the 6 at 290 to 295 in front of colorMode.
DRV_PIN_PRIVATE_HEAD(PrivateDevmode)
DRV_PIN_PRIVATE_HEAD(LegacyPrivateDevmode)
#undef DRV_PIN_PRIVATE_HEAD

static_assert(sizeof(PrivateDevmode) == 1060);
static_assert(offsetof(PrivateDevmode, reserved4) == 744);
static_assert(offsetof(PrivateDevmode, reserved5) == 748);
static_assert(offsetof(PrivateDevmode, hddCapacity) == 752);
static_assert(offsetof(PrivateDevmode, memoryCapacity) == 756);
static_assert(offsetof(PrivateDevmode, duplexUnit) == 760);
static_assert(offsetof(PrivateDevmode, finisherIndex) == 762);
static_assert(offsetof(PrivateDevmode, reserved6) == 764);
static_assert(offsetof(PrivateDevmode, reserved7) == 766);
static_assert(offsetof(PrivateDevmode, trayCount) == 768);
static_assert(offsetof(PrivateDevmode, changePaperTray) == 770);
static_assert(offsetof(PrivateDevmode, reserved18) == 772);
static_assert(offsetof(PrivateDevmode, profileName) == 776);
static_assert(offsetof(PrivateDevmode, auxOption) == 840);
static_assert(offsetof(PrivateDevmode, optionListIndex) == 842);
static_assert(offsetof(PrivateDevmode, printerStatusCheck) == 844);
static_assert(offsetof(PrivateDevmode, duplexNotice) == 846);
static_assert(offsetof(PrivateDevmode, reserved8) == 848);
static_assert(offsetof(PrivateDevmode, reserved19) == 850);
static_assert(offsetof(PrivateDevmode, reserved10) == 852);
static_assert(offsetof(PrivateDevmode, reserved11) == 854);
static_assert(offsetof(PrivateDevmode, ownerUserName) == 856);
static_assert(offsetof(PrivateDevmode, computerName) == 888);
// 888 + 32 = 920. Less the 12-byte shift that is 908, the very end of the legacy layout.
static_assert(offsetof(PrivateDevmode, installTime) == 920);
static_assert(offsetof(PrivateDevmode, reserved9) == 936);
static_assert(offsetof(PrivateDevmode, jobInfoFlags) == 940);
static_assert(offsetof(PrivateDevmode, jobName) == 944);
static_assert(offsetof(PrivateDevmode, userName) == 1028);

// Pinned apart from kLegacyPrivateDevmodeSize: a change here has to be made there too, as no
// assert joins the constant and the struct.
static_assert(sizeof(LegacyPrivateDevmode) == 908);
static_assert(offsetof(LegacyPrivateDevmode, reserved4) == 732);
// reserved5 has no pin of its own in this layout; hddCapacity at 732 + 2 * 4 = 740 holds it in
// place.
static_assert(offsetof(LegacyPrivateDevmode, hddCapacity) == 740);
static_assert(offsetof(LegacyPrivateDevmode, memoryCapacity) == 744);
static_assert(offsetof(LegacyPrivateDevmode, duplexUnit) == 748);
static_assert(offsetof(LegacyPrivateDevmode, finisherIndex) == 750);
static_assert(offsetof(LegacyPrivateDevmode, trayCount) == 756);
static_assert(offsetof(LegacyPrivateDevmode, changePaperTray) == 758);
static_assert(offsetof(LegacyPrivateDevmode, profileName) == 764);
static_assert(offsetof(LegacyPrivateDevmode, auxOption) == 828);
static_assert(offsetof(LegacyPrivateDevmode, optionListIndex) == 830);
static_assert(offsetof(LegacyPrivateDevmode, printerStatusCheck) == 832);
static_assert(offsetof(LegacyPrivateDevmode, duplexNotice) == 834);
static_assert(offsetof(LegacyPrivateDevmode, ownerUserName) == 844);
static_assert(offsetof(LegacyPrivateDevmode, computerName) == 876);
// From the watermark's end on, every field of the legacy layout lies 12 bytes
// lower than in the current one.
static_assert(offsetof(PrivateDevmode, profileName) - offsetof(LegacyPrivateDevmode, profileName) ==
              12);
// computerName is the last field the two layouts share, so with the pins above the shift of 12 is
// shown to last to the legacy end: 888 - 876 = 12.
static_assert(offsetof(PrivateDevmode, computerName) -
                  offsetof(LegacyPrivateDevmode, computerName) ==
              12);

// This is also the buffer size for a whole wide DEVMODE in the current layout, as 1216 is for the
// ANSI form. A legacy one is 152 bytes shorter: 1128 wide or 1064 ANSI.
static_assert(sizeof(DriverDevmode) == 1280);
static_assert(offsetof(DriverDevmode, priv) == 220);
static_assert(sizeof(DriverDevmodeA) == 1216);
static_assert(offsetof(DriverDevmodeA, priv) == 156);
// Two pins inside the platform's ANSI struct, so a header that moved these late fields would stop
// the build. Between the two lie the intent and the media type: 124 + 3 * 4 = 136.
static_assert(offsetof(DEVMODEA, dmICMMethod) == 124);
static_assert(offsetof(DEVMODEA, dmDitherType) == 136);

// ---------------------------------------------------------------------------
// The model specification library's DEVMODE export.

// mdReviseDevmode types.
inline constexpr int kReviseDefaults = 1;  // fill `out` with the model's defaults
// The types are numbers and not bits: 3 does not ask for both at once but is an unknown type,
// answered with 50.
inline constexpr int kReviseMerge = 2;     // revise `in` into `out`

// Both DEVMODEs are the ANSI form (DriverDevmodeA, or with a LegacyPrivateDevmode).
// Results: 0, 13 (no image), 14 (no memory), 50 (unknown type), 87 (bad
// pointers or sizes), or the model query's code when the default paper or
// source cannot be read.
struct ModelSpecFile;
// The fixed codes are Win32 error numbers: 13 ERROR_INVALID_DATA, 14 ERROR_OUTOFMEMORY, 50
// ERROR_NOT_SUPPORTED and 87 ERROR_INVALID_PARAMETER. A caller that holds a wide DEVMODE has to
// convert it first, since the public part is 156 bytes in this form and 220 in the wide one.
// ModelSpecFile is only declared above, as a pointer needs no more.
typedef DWORD (*PFN_mdReviseDevmode)(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out,
                                     int type);
// A narrow string, since GetProcAddress takes export names in that form only. Nothing ties the
// name to the typedef, so the two have to be changed together.
inline constexpr char kMdReviseDevmodeName[] = "mdReviseDevmode";
