// The driver data file of a printer model and the model information query.
//
// Every model question of the driver is answered from one binary data file per
// model by `mdGetMyPrinterInfo` (exported by name from R4KTSPA6). This header
// holds what the other deliverables share with the model specification library:
// the file header, the model information ids, the module kinds and the layouts
// of the records that the query returns. All integers are little-endian.
#pragma once

#include <cstddef>

#include "mdlspec/formats.h"
#include "winplat/windef.h"

// ---------------------------------------------------------------------------
// File header

// Header at offset 0 of the file and of its in-memory image (24 bytes).
struct ModelSpecFile {
    char magic[4];          // "QJSF"
    DWORD totalSize;        // size of the whole file; sections lie below it
    DWORD directoryEnd;     // offset just past the last directory slot
    DWORD directoryOffset;  // offset of the u32 section offsets, slot N at +4 x (N - 1)
    BYTE dataVersion[4];    // shown as "%d.%02d.%03d.%03d" from bytes 3, 2, 1, 0
    WORD revision;
    WORD formatVersion;  // layout version of the file
};
static_assert(sizeof(ModelSpecFile) == 24);
static_assert(offsetof(ModelSpecFile, totalSize) == 4);
static_assert(offsetof(ModelSpecFile, directoryEnd) == 8);
static_assert(offsetof(ModelSpecFile, directoryOffset) == 12);
static_assert(offsetof(ModelSpecFile, dataVersion) == 16);
static_assert(offsetof(ModelSpecFile, revision) == 20);
static_assert(offsetof(ModelSpecFile, formatVersion) == 22);

inline constexpr char kModelSpecMagic[4] = {'Q', 'J', 'S', 'F'};
inline constexpr WORD kModelSpecMinFormat = mdlspec::kFmtOldest;
inline constexpr WORD kModelSpecMaxFormat = mdlspec::kFmtStatusPortKinds;

// ---------------------------------------------------------------------------
// Model information ids

enum ModelInfoId : WORD {
    MI_TEXT_1 = 1,
    MI_TEXT_2 = 2,
    MI_TEXT_3 = 3,
    MI_TEXT_4 = 4,
    MI_DATA_FILE_NAME = 5,
    MI_WATERMARK_FILE_NAME = 6,
    MI_MODULE_LIST = 7,
    MI_ABOUT_NOTICE_ARG = 10,
    MI_FAMILY_NAME = 11,
    MI_FLAGS_12 = 12,
    MI_PRINT_SPEED = 13,
    MI_MODEL_NAME = 14,
    MI_MAKER_NAME = 15,
    MI_PRODUCT_NAME = 16,
    MI_ABOUT_NOTICE = 17,
    MI_WEB_ADDRESSES = 18,
    MI_PDL_VERSION = 19,
    MI_PAPER_SIZES = 20,
    MI_CUSTOM_SIZE_LIMITS = 21,
    MI_MEDIA_TYPES = 22,
    MI_MAX_COPIES = 23,
    MI_PAPER_SOURCES = 24,
    MI_DUPLEX_UNIT = 25,
    MI_OPTIONAL_TRAYS = 26,
    MI_FINISHERS = 27,
    MI_NUP = 28,
    MI_BOOKLET = 29,
    MI_FIT_TO_PAPER = 30,
    MI_ZOOM = 31,
    MI_OPTION_LIST_32 = 32,
    MI_OPTION_LIST_33 = 33,
    MI_OUTPUT_TRAYS = 34,
    MI_HDD_UNIT = 35,
    MI_MEMORY = 36,
    MI_INSTALLABLE_OPTIONS = 37,
    MI_COPY_CONTROL = 38,
    MI_TRUETYPE_FONTS = 39,
    MI_COLOR = 40,
    MI_RESOLUTIONS = 41,
    MI_PRINT_MODES = 42,
    MI_DITHER_MATRICES = 43,
    MI_GRAY_WEIGHTS = 44,
    MI_DENSITY = 45,
    MI_TONER_SAVE = 46,
    MI_HALFTONE = 47,
    MI_IMAGE_REDUCTION = 48,
    MI_MIRROR_IMAGE = 49,
    MI_REVERSE_ORDER = 50,
    MI_DEVICE_QUERY = 51,
    MI_FLAGS_52 = 52,
    MI_NAMED_SETTING_53 = 53,
    MI_PJL_ITEM_151 = 54,
    MI_COLOR_MANAGEMENT = 55,
    MI_BLANK_PAGES = 56,
    MI_COVER_PAGES = 57,
    MI_WATERMARK = 58,
    MI_OVERLAY = 59,
    MI_JOB_CHECK_THEN_PRINT = 60,
    MI_JOB_MEMORY_PRINT = 61,
    MI_JOB_CONFIDENTIAL_PRINT = 62,
    MI_DEPT_CODE = 63,
    MI_SORT = 64,
    MI_PJL_ITEMS = 65,
    MI_TEXT_AS_BLACK = 66,
    MI_POSTER = 67,
    MI_FLAGS_68 = 68,
    MI_BYTE_TABLES = 69,
    MI_RESOURCE_IDS = 70,
    MI_PRIOR_CHECK = 71,
    MI_PAPER_FLAGS = 72,
    MI_JOB_MAILBOX = 73,
    MI_JOB_SECURE_MAILBOX = 74,
    MI_LONG_PAPER_LIMITS = 75,
    MI_PLATFORM_FLAGS = 76,
    MI_GRAPHICS_MODE = 77,
    MI_CONTRAST = 78,
    MI_MODEL_FLAGS = 79,
    MI_ID_LIST_80 = 80,
    MI_ID_LIST_94 = 94,
    MI_CONSTRAINT_DEPENDENCIES = 95,
    MI_STATUS_PORT_KINDS = 96,
};

// ---------------------------------------------------------------------------
// Module list (id 7)

// The file kinds of the module list. Where two values are given, the x86 build
// of the driver asks the first and the x64 build the second.
enum ModuleKind : WORD {
    MODULE_PORT_INFO_LIBRARY = 1,
    MODULE_PRECHECK_LIBRARY = 2,
    MODULE_DEPT_CODE_LIBRARY = 3,
    MODULE_PROFILE_DATA = 4,
    MODULE_PROFILE_DATA_2 = 5,
    MODULE_STATUS_MONITOR_LIBRARY = 6,
    MODULE_VERSION_INI = 7,
    MODULE_JBIG2_LIBRARY = 8,
    MODULE_FONT_MAP_FILE = 9,
    MODULE_DEVICE_IMAGE_LIBRARY = 10,
    MODULE_API_DEVMODE_32 = 17,
    MODULE_API_DRIVER_32 = 18,
    MODULE_MODEL_LIBRARY = 20,
    MODULE_UI_LIBRARY = 22,
    MODULE_RESOURCE_LIBRARY = 23,
    MODULE_PORT_INFO_LIBRARY_64 = 27,
    MODULE_PRECHECK_LIBRARY_64 = 28,
    MODULE_DEPT_CODE_LIBRARY_64 = 29,
    MODULE_STATUS_MONITOR_LIBRARY_64 = 30,
    MODULE_VERSION_INI_64 = 31,
    MODULE_JBIG2_LIBRARY_UI_64 = 32,
    MODULE_DEVICE_IMAGE_LIBRARY_64 = 33,
    MODULE_API_DEVMODE_64 = 37,
    MODULE_API_DRIVER_64 = 38,
    MODULE_RUNONCE_PROGRAM = 39,
    MODULE_SCHEMA_FILE = 250,
    MODULE_SCHEMA_LIBRARY = 252,
};

// Suffix codes of a module name: "%s" in the name becomes "A6" or "36". The
// users of the list do the replacement; the query returns the code unchanged.
inline constexpr DWORD kModuleSuffixA6 = 6;
inline constexpr DWORD kModuleSuffix36 = 7;

// One stored entry of the module list (24 bytes).
struct ModuleNameEntry {
    DWORD kind;  // ModuleKind
    DWORD suffixCode;
    char nameFormat[16];  // ANSI file name or name format
};
static_assert(offsetof(ModuleNameEntry, suffixCode) == 4);
static_assert(sizeof(ModuleNameEntry) == 24);
static_assert(offsetof(ModuleNameEntry, nameFormat) == 8);

// Record of id 7 selector 1 (40 bytes).
struct ModuleListRecord {
    WORD kind;
    WORD reserved;
    DWORD suffixCode;
    char name[16];  // at most 15 characters and a NUL
    BYTE zero[16];
};
static_assert(sizeof(ModuleListRecord) == 40);
static_assert(offsetof(ModuleListRecord, suffixCode) == 4);
static_assert(offsetof(ModuleListRecord, name) == 8);

// ---------------------------------------------------------------------------
// Web addresses (id 18)

inline constexpr WORD kWebAddressSupport = 1;
inline constexpr WORD kWebAddressDownload = 2;

// Record of id 18 selector 1 (256 bytes).
struct WebAddressRecord {
    WORD key;
    char text[254];  // at most 253 characters and a NUL
};
static_assert(sizeof(WebAddressRecord) == 256);
static_assert(offsetof(WebAddressRecord, text) == 2);

// ---------------------------------------------------------------------------
// Pieces shared by the list entries of several ids

// Printer code and PJL texts of paper, media, source and finisher entries:
// 40 bytes, or 72 with name2 in the formats the id names.
struct NameBlock {
    DWORD flags;  // bit 0 code is used, bit 1 name2 replaces the code, bit 2 name is PJL text
    DWORD code;
    char name[32];
    char name2[32];
};
static_assert(sizeof(NameBlock) == 72);
inline constexpr DWORD kNameBlockShortSize = 40;

// Record of a NameBlock (36 bytes) and with name2 (68 bytes).
struct InfoNameRecord {
    WORD flags;
    WORD code;
    char name[32];
};
static_assert(sizeof(InfoNameRecord) == 36);

struct InfoNameRecordEx {
    WORD flags;
    WORD code;
    char name[32];
    char name2[32];
};
static_assert(sizeof(InfoNameRecordEx) == 68);

// ---------------------------------------------------------------------------
// Fonts, resolutions, print modes and halftoning (ids 39, 41, 42, 43, 46, 47,
// 69, 70). Fields named valueNN carry the stored value at entry offset NN.

// Id 39 selector 1 (8 bytes).
struct FontTableHeaderRecord {
    DWORD flags;
    WORD value4;  // section +4
    WORD count;   // section +8, low 16 bits
};
static_assert(sizeof(FontTableHeaderRecord) == 8);

// Id 39 selector 3 (12 bytes, from format 282): the header and the word
// stored after the last font.
struct FontTableTrailerRecord {
    DWORD flags;
    WORD value4;
    WORD zero;
    DWORD trailer;
};
static_assert(sizeof(FontTableTrailerRecord) == 12);

// Id 39 selectors 2 and 4 (104 bytes): a printer-resident font; selector 4
// gives the alternative name (from format 288) in place of the first.
struct TrueTypeFontRecord {
    char name[64];        // at most 63 characters
    char deviceName[32];  // at most 31 characters
    DWORD value;          // entry +64
    DWORD fontId;         // its low 16 bits: the font id of the device-font table
};
static_assert(sizeof(TrueTypeFontRecord) == 104);
static_assert(offsetof(TrueTypeFontRecord, deviceName) == 64);
static_assert(offsetof(TrueTypeFontRecord, value) == 96);
static_assert(offsetof(TrueTypeFontRecord, fontId) == 100);

// Id 41 selector 1 (16 bytes): the default resolution.
struct ResolutionDefaultRecord {
    WORD defaultId;
    WORD reserved;
    DWORD value;  // section +4
    DWORD xDpi;   // of the entry whose id is the default; 0 without one
    DWORD yDpi;
};
static_assert(sizeof(ResolutionDefaultRecord) == 16);
static_assert(offsetof(ResolutionDefaultRecord, xDpi) == 8);

// Id 41 selector 2 (16 bytes).
struct ResolutionRecord {
    WORD id;
    WORD reserved;
    DWORD xDpi;
    DWORD yDpi;
    DWORD zero;
};
static_assert(sizeof(ResolutionRecord) == 16);
static_assert(offsetof(ResolutionRecord, xDpi) == 4);

// Id 42 selector 1 (32 bytes).
struct PrintModeRecord {
    WORD id;  // 1 to 4: the private print quality mode
    WORD stringId;
    DWORD xDpi;  // the mode's own, else its resolution entry's
    DWORD yDpi;
    DWORD value12;  // entry +12
    DWORD flags;    // mode flags, as the halftone modes carry them
    WORD value20;   // entry +20
    WORD reserved;
    DWORD value8;       // entry +8
    DWORD minMemoryMb;  // smallest memory in MB
};
static_assert(sizeof(PrintModeRecord) == 32);
static_assert(offsetof(PrintModeRecord, value12) == 12);
static_assert(offsetof(PrintModeRecord, value20) == 20);
static_assert(offsetof(PrintModeRecord, value8) == 24);
static_assert(offsetof(PrintModeRecord, minMemoryMb) == 28);

// Id 42 selector 2 (2 bytes) and id 47 selector 1: the default mode.
struct DefaultModeRecord {
    WORD id;
};
static_assert(sizeof(DefaultModeRecord) == 2);

// Id 42 selectors 3 (from format 270) and 4 (from 271) (4 bytes): one value
// of a mode.
struct PrintModeValueRecord {
    WORD id;
    WORD value;  // entry +36 (selector 3) or +40 (selector 4)
};
static_assert(sizeof(PrintModeValueRecord) == 4);

// Id 42 selector 5 (8 bytes, from format 276).
struct PrintModeValues44Record {
    WORD id;
    WORD value44;
    WORD value48;
    WORD zero;
};
static_assert(sizeof(PrintModeValues44Record) == 8);

// Id 42 selector 6 (208 bytes): the three value lists of a print mode.
struct PrintModeListsRecord {
    WORD id;
    WORD count1;  // at most 64
    WORD count2;  // at most 16
    WORD count3;  // at most 20
    WORD list1[64];
    WORD list2[16];
    WORD list3[20];
};
static_assert(sizeof(PrintModeListsRecord) == 208);
static_assert(offsetof(PrintModeListsRecord, list1) == 8);
static_assert(offsetof(PrintModeListsRecord, list2) == 136);
static_assert(offsetof(PrintModeListsRecord, list3) == 168);

// Id 43 selector 1 (4 bytes).
struct DitherMatrixHeaderRecord {
    WORD id;
    WORD value;
};
static_assert(sizeof(DitherMatrixHeaderRecord) == 4);

// Id 43 selector 2 (4104 bytes): a threshold matrix.
struct DitherMatrixRecord {
    WORD id;
    WORD value;
    WORD width;
    WORD height;
    BYTE cells[4096];  // the first min(width x height, 4096) cells, the rest 0
};
static_assert(sizeof(DitherMatrixRecord) == 4104);
static_assert(offsetof(DitherMatrixRecord, cells) == 8);

// Id 46 selector 1 (4 bytes).
struct TonerSaveFlagsRecord {
    DWORD flags;
};
static_assert(sizeof(TonerSaveFlagsRecord) == 4);

// Id 46 selector 2 (2 bytes): one toner saving mode.
struct TonerSaveModeRecord {
    WORD mode;
};
static_assert(sizeof(TonerSaveModeRecord) == 2);

// Id 46 selector 3 (72 bytes): the PJL texts of toner saving.
struct TonerSaveTextsRecord {
    DWORD flags;
    DWORD value;
    char text1[32];  // at most 31 characters
    char text2[32];
};
static_assert(sizeof(TonerSaveTextsRecord) == 72);
static_assert(offsetof(TonerSaveTextsRecord, text1) == 8);
static_assert(offsetof(TonerSaveTextsRecord, text2) == 40);

// Id 47 selector 2 (2 bytes): the threshold matrix of a halftone mode (its
// id before format 269).
struct HalftoneMatrixRecord {
    WORD matrixId;
};
static_assert(sizeof(HalftoneMatrixRecord) == 2);

// Id 47 selectors 3 (from format 269) and 5 (from 280) (8 bytes).
struct HalftoneValuesRecord {
    WORD id;
    WORD value;
    WORD matrixId;
    WORD value16;  // selector 5 only
};
static_assert(sizeof(HalftoneValuesRecord) == 8);

// Id 47 selector 4 (8 bytes, from format 274).
struct HalftoneFlagsRecord {
    WORD id;
    WORD zero;
    DWORD modeFlags;
};
static_assert(sizeof(HalftoneFlagsRecord) == 8);
static_assert(offsetof(HalftoneFlagsRecord, modeFlags) == 4);

// Id 47 selector 6 (4 bytes, from format 300).
struct HalftoneDefaultsRecord {
    WORD defaultId;
    WORD value;
};
static_assert(sizeof(HalftoneDefaultsRecord) == 4);

// Halftone mode flags (id 47 selector 4 at +4, print mode flags at +16).
inline constexpr DWORD kModeFlagRender24 = 0x8000000;  // bands rendered at 24 bits
inline constexpr DWORD kModeFlagBit18 = 0x40000;

// Id 69 selector 1 (264 bytes): a 256-byte table (tone curves).
struct ByteTableRecord {
    WORD id;
    WORD value;
    DWORD zero;
    BYTE table[256];
};
static_assert(sizeof(ByteTableRecord) == 264);
static_assert(offsetof(ByteTableRecord, table) == 8);

// Id 70 selector 1 (8 bytes).
struct ResourceIdRecord {
    WORD key;
    WORD resourceId;
    DWORD zero;
};
static_assert(sizeof(ResourceIdRecord) == 8);

// ---------------------------------------------------------------------------
// PJL items, prior checks, device query, platform flags and id lists (ids 51,
// 53, 65, 71, 76, 80 to 95)

// Id 51 selector 1 and id 65 selector 1 (4 bytes, from formats 281 and 301).
struct FlagsWordRecord {
    DWORD flags;  // id 51: port kinds; id 65: line flags
};
static_assert(sizeof(FlagsWordRecord) == 4);

// Id 51 selector 2, id 65 selector 2 and id 71 selector 0 (8 bytes): the two
// words at the start of the section.
struct TwoWordsRecord {
    DWORD word0;
    DWORD word4;  // id 65: PJL capabilities
};
static_assert(sizeof(TwoWordsRecord) == 8);

// Id 51 selector 3 (24 bytes, from format 281).
struct DeviceQueryRecord {
    DWORD value;
    DWORD zero;
    char name[16];  // a compatible family name, at most 15 characters
};
static_assert(sizeof(DeviceQueryRecord) == 24);
static_assert(offsetof(DeviceQueryRecord, name) == 8);

// Id 53 selector 1 (8 bytes, from format 275).
struct NamedSettingHeaderRecord {
    DWORD value;
    WORD defaultId;
    WORD zero;
};
static_assert(sizeof(NamedSettingHeaderRecord) == 8);

// Id 53 selector 2 (40 bytes, from format 275).
struct NamedSettingRecord {
    WORD id;
    WORD value4;
    WORD value8;
    WORD value12;
    char name[32];  // at most 31 characters
};
static_assert(sizeof(NamedSettingRecord) == 40);
static_assert(offsetof(NamedSettingRecord, name) == 8);

// Id 65 selector 3 (16 bytes, from format 301): one PJL line of the header
// (index 0) or the trailer (index 501), in the order the lines are written.
struct PjlItemRecord {
    DWORD item;
    DWORD textFlags;
    DWORD maxLength;
    DWORD value12;
};
static_assert(sizeof(PjlItemRecord) == 16);

// Id 65 selector 4 (64 bytes, from format 301): one format text of an item.
struct PjlTextRecord {
    DWORD item;
    DWORD variant;
    char text[56];  // at most 55 characters
};
static_assert(sizeof(PjlTextRecord) == 64);
static_assert(offsetof(PjlTextRecord, text) == 8);

inline constexpr DWORD kPjlFlagCrLf = 0x40000000;  // id 65 selector 1: lines end in CR LF
inline constexpr WORD kPjlTrailerItem = 501;

// Id 71 selectors 2 and 4 (16 bytes): a request entry (a paper of the first
// list, a tray of the second) with one of its pairs {flags, device code}.
struct PriorCheckPairRecord {
    WORD entryId;
    WORD reserved;
    DWORD flags;   // the pair's first word
    WORD present;  // 1: the entry has the pair
    WORD code;     // the pair's second word: the device's code
    WORD entryValue8;
    WORD zero;
};
static_assert(sizeof(PriorCheckPairRecord) == 16);
static_assert(offsetof(PriorCheckPairRecord, flags) == 4);
static_assert(offsetof(PriorCheckPairRecord, present) == 8);
static_assert(offsetof(PriorCheckPairRecord, code) == 10);

// Id 71 selector 3 (136 bytes) and selector 5 (24 bytes, 8 keys): one request
// entry with the keys of its pairs.
struct PriorCheckEntryRecord {
    WORD id;
    WORD value4;
    WORD value8;
    WORD pairCount;  // at most 64 (8 for selector 5)
    WORD keys[64];
};
static_assert(sizeof(PriorCheckEntryRecord) == 136);
static_assert(offsetof(PriorCheckEntryRecord, keys) == 8);
inline constexpr DWORD kPriorCheckShortEntrySize = 24;

// Id 76 selector 1 (8 bytes), both words as stored.
struct PlatformFlagsRecord {
    DWORD key;  // 3: the x86 build, 16: the x64 build
    DWORD flags;
};
static_assert(sizeof(PlatformFlagsRecord) == 8);
inline constexpr WORD kPlatformKeyX86 = 3;
inline constexpr WORD kPlatformKeyX64 = 16;
inline constexpr DWORD kPlatformFlagReplayProgram = 0x08;  // replay runs as a separate program

// Id 95 selector 1 (4 bytes): one constraint dependency.
struct ConstraintPairRecord {
    WORD key;    // trigger id
    WORD value;  // feature id
};
static_assert(sizeof(ConstraintPairRecord) == 4);

// Ids 80 to 94 selector 1 (2 bytes): one listed id.
struct ListedIdRecord {
    WORD id;
};
static_assert(sizeof(ListedIdRecord) == 2);

// ---------------------------------------------------------------------------
// Papers, media, sources and tray units (ids 20 to 26 and 75). Lengths in 0.1
// mm or in dots at the paper table's base resolution; unnamed bytes are zero.

// Id 20 selector 1 (4 bytes): the default papers.
struct DefaultPapersRecord {
    WORD defaultOther;   // section +12
    WORD defaultMetric;  // section +8
};
static_assert(sizeof(DefaultPapersRecord) == 4);

// Id 20 selector 2 (2 bytes): the base resolution of the dot lengths.
struct BaseResolutionRecord {
    WORD baseResolution;
};
static_assert(sizeof(BaseResolutionRecord) == 2);

// Id 20 selector 3, 22 and 24 selector 1 and 26 selector 1 (4 bytes).
struct IdValueRecord {
    WORD id;
    WORD value;  // entry +4 (the string id)
};
static_assert(sizeof(IdValueRecord) == 4);

// Id 20 selector 5 (4 bytes).
struct PaperFlagsRecord {
    DWORD flags;
};
static_assert(sizeof(PaperFlagsRecord) == 4);

// Id 22 and 24 selector 2 (2 bytes): the default entry.
struct DefaultIdRecord {
    WORD id;
};
static_assert(sizeof(DefaultIdRecord) == 2);

// Id 22 selector 8 (4 bytes, from format 298): the word after the last entry.
struct TrailingFlagsRecord {
    DWORD flags;
};
static_assert(sizeof(TrailingFlagsRecord) == 4);

// Id 20 selector 4 (160 bytes): one paper size.
struct PaperSizeRecord {
    SHORT paperId;
    SHORT value4;  // entry +4
    SHORT value8;  // entry +8
    SHORT zero6;
    SHORT width, length;  // 0.1 mm
    SHORT widthDots, lengthDots;
    SHORT printWidth, printLength;  // portrait printable size, 0.1 mm (0 at base resolution 0)
    SHORT printWidthDots, printLengthDots;  // portrait printable size, dots
    SHORT marginX, marginY;                 // portrait margins, dots
    SHORT portrait2[2];
    SHORT landWidth, landLength;  // landscape, 0.1 mm
    SHORT landWidthDots, landLengthDots;
    SHORT landPrintWidth, landPrintLength;  // 0.1 mm
    SHORT landPrintWidthDots, landPrintLengthDots;
    SHORT landMarginX, landMarginY;
    SHORT landscape2[2];
    DWORD values[6];  // entry +60, +64, +68, +76, +72, +80
    SHORT value84;
    SHORT listACount;  // at most 16
    SHORT x;
    SHORT listBCount;  // at most 20
    WORD listA[16];
    WORD listB[20];
};
static_assert(sizeof(PaperSizeRecord) == 160);
static_assert(offsetof(PaperSizeRecord, width) == 8);
static_assert(offsetof(PaperSizeRecord, marginX) == 24);
static_assert(offsetof(PaperSizeRecord, landWidth) == 32);
static_assert(offsetof(PaperSizeRecord, landMarginX) == 48);
static_assert(offsetof(PaperSizeRecord, values) == 56);
static_assert(offsetof(PaperSizeRecord, value84) == 80);
static_assert(offsetof(PaperSizeRecord, listA) == 88);
static_assert(offsetof(PaperSizeRecord, listB) == 120);

// Id 20 selector 7 (264 bytes): the paper's pair list.
struct PaperPairsRecord {
    WORD paperId;
    WORD count;  // at most 64
    BYTE zero[4];
    WORD first[64];
    WORD second[64];
};
static_assert(sizeof(PaperPairsRecord) == 264);
static_assert(offsetof(PaperPairsRecord, first) == 8);
static_assert(offsetof(PaperPairsRecord, second) == 136);

// Id 20 selector 9, 22 selector 6, 24 and 26 selector 5 (16 bytes): list D.
struct ModeListRecord {
    WORD id;
    WORD count;  // at most 4
    BYTE zero[4];
    WORD values[4];
};
static_assert(sizeof(ModeListRecord) == 16);
static_assert(offsetof(ModeListRecord, values) == 8);

// Id 20 selector 10, 22 selector 7, 24 and 26 selector 6 (20 bytes).
struct LinkRecord {
    WORD id;
    WORD value;  // paper +84, media and source +32
    WORD x;
    WORD zero;
    DWORD values[3];  // the three values after list D
};
static_assert(sizeof(LinkRecord) == 20);
static_assert(offsetof(LinkRecord, values) == 8);

// Ids 21 and 75 selector 1 (140 bytes). The first bounds are in 0.1 mm, the
// second ones in 1/600 inch.
struct SizeLimitsRecord {
    DWORD flags;
    SHORT maxWidth, maxLength;
    SHORT maxWidth600, maxLength600;
    SHORT minWidth, minLength;
    SHORT minWidth600, minLength600;
    SHORT marginX, marginY;  // portrait margins (left untouched before format 264)
    SHORT portrait2[2];
    SHORT landMarginX, landMarginY;
    SHORT landscape2[2];
    DWORD values[6];
    SHORT value92;
    SHORT listACount;
    SHORT x;
    SHORT listBCount;
    WORD listA[16];
    WORD listB[20];
};
static_assert(sizeof(SizeLimitsRecord) == 140);
static_assert(offsetof(SizeLimitsRecord, maxWidth) == 4);
static_assert(offsetof(SizeLimitsRecord, marginX) == 20);
static_assert(offsetof(SizeLimitsRecord, landMarginX) == 28);
static_assert(offsetof(SizeLimitsRecord, values) == 36);
static_assert(offsetof(SizeLimitsRecord, value92) == 60);
static_assert(offsetof(SizeLimitsRecord, listA) == 68);
static_assert(offsetof(SizeLimitsRecord, listB) == 100);

// Ids 21 and 75 selector 4 (16 bytes, from format 282): the limits' list D.
struct SizeLimitsModeListRecord {
    WORD count;  // at most 4
    BYTE zero[6];
    WORD values[4];
};
static_assert(sizeof(SizeLimitsModeListRecord) == 16);
static_assert(offsetof(SizeLimitsModeListRecord, values) == 8);

// Ids 21 and 75 selector 5 (8 bytes, from format 288).
struct SizeLimitsUserPapersRecord {
    DWORD flags;
    DWORD maxUserPapers;
};
static_assert(sizeof(SizeLimitsUserPapersRecord) == 8);

// Ids 21 and 75 selector 6 (16 bytes, from format 290).
struct SizeLimitsLinkRecord {
    WORD value92;
    WORD x;
    DWORD values[3];  // media group, source group, link flags
};
static_assert(sizeof(SizeLimitsLinkRecord) == 16);
static_assert(offsetof(SizeLimitsLinkRecord, values) == 4);

// Id 22 selector 3 (208 bytes) and id 24 selector 3, id 26 selector 3 (200
// bytes): a media type or paper source with the papers it takes and the
// sources (media) it goes with.
struct MediaTypeRecord {
    WORD id;
    WORD stringId;
    DWORD duplexFlags;
    DWORD sortMask;
    DWORD value16;  // entry +16
    DWORD value20;  // entry +20
    DWORD value28;  // entry +28
    DWORD flags;    // entry +24
    BYTE zero[4];
    WORD paperAsked;
    WORD paperCount;  // at most 64
    WORD sourceAsked;
    WORD sourceCount;  // at most 20
    WORD paperIds[64];
    WORD sourceIds[20];
};
static_assert(sizeof(MediaTypeRecord) == 208);
static_assert(offsetof(MediaTypeRecord, duplexFlags) == 4);
static_assert(offsetof(MediaTypeRecord, value28) == 20);
static_assert(offsetof(MediaTypeRecord, flags) == 24);
static_assert(offsetof(MediaTypeRecord, paperAsked) == 32);
static_assert(offsetof(MediaTypeRecord, paperIds) == 40);
static_assert(offsetof(MediaTypeRecord, sourceIds) == 168);

struct PaperSourceRecord {
    WORD id;
    WORD stringId;
    DWORD duplexFlags;
    DWORD sortMask;
    DWORD value16;
    DWORD value20;
    DWORD value28;
    DWORD flags;
    BYTE zero[4];
    WORD paperAsked;
    WORD paperCount;  // at most 64
    WORD mediaAsked;
    WORD mediaCount;  // at most 16
    WORD paperIds[64];
    WORD mediaIds[16];
};
static_assert(sizeof(PaperSourceRecord) == 200);
// The readers fill both through the media type's layout.
static_assert(offsetof(PaperSourceRecord, value28) == offsetof(MediaTypeRecord, value28));
static_assert(offsetof(PaperSourceRecord, mediaAsked) == offsetof(MediaTypeRecord, sourceAsked));
static_assert(offsetof(PaperSourceRecord, mediaCount) == offsetof(MediaTypeRecord, sourceCount));
static_assert(offsetof(PaperSourceRecord, mediaIds) == offsetof(MediaTypeRecord, sourceIds));

// Id 24 and 26 selector 7 (72 bytes): the PJL texts of the cover sources.
struct SourceCoverTextsRecord {
    WORD id;
    BYTE zero[6];
    char frontCover[32];  // at most 31 characters
    char backCover[32];
};
static_assert(sizeof(SourceCoverTextsRecord) == 72);
static_assert(offsetof(SourceCoverTextsRecord, frontCover) == 8);
static_assert(offsetof(SourceCoverTextsRecord, backCover) == 40);

// Id 26 selector 2 (32 bytes): one optional tray unit.
struct OptionalTrayRecord {
    WORD unitId;
    WORD value4;
    DWORD flags;  // unit +8
    BYTE zero[2];
    WORD value12;
    WORD listECount;   // at most 4
    WORD sourceCount;  // at most 4
    WORD listE[4];
    WORD sourceIds[4];
};
static_assert(sizeof(OptionalTrayRecord) == 32);
static_assert(offsetof(OptionalTrayRecord, value12) == 10);
static_assert(offsetof(OptionalTrayRecord, listE) == 16);
static_assert(offsetof(OptionalTrayRecord, sourceIds) == 24);

// Id 26 selector 8 (8 bytes, from format 293): a source with its unit.
struct TraySourceUnitRecord {
    WORD sourceId;
    WORD unitId;
    DWORD unitSourceFlags;
};
static_assert(sizeof(TraySourceUnitRecord) == 8);

// Id 26 selector 9 (40 bytes, from format 299): a unit's name.
struct OptionalTrayNameRecord {
    WORD unitId;
    WORD value4;
    DWORD flags;
    char name[32];  // at most 16 characters are stored
};
static_assert(sizeof(OptionalTrayNameRecord) == 40);
static_assert(offsetof(OptionalTrayNameRecord, name) == 8);

// ---------------------------------------------------------------------------
// Units: finishers, output trays and installable options (ids 25 to 37)

// A finisher entry holds an id, a value, its flags and install flags and,
// from format 283, two item lists (staple and punch modes in either order)
// and its output bins; the printer's own output trays (id 34) are bins of
// finisher 0. Each list is preceded by a 16-bit rule word.

// Id 27 selector 1 (24 bytes): one finisher with the ids of its first bins.
struct FinisherSummaryRecord {
    WORD finisherId;
    WORD value;  // finisher +4
    DWORD flags;
    DWORD installFlags;
    WORD binCount;  // at most 4
    WORD binIds[4];
    WORD zero;
};
static_assert(sizeof(FinisherSummaryRecord) == 24);
static_assert(offsetof(FinisherSummaryRecord, flags) == 4);
static_assert(offsetof(FinisherSummaryRecord, binCount) == 12);
static_assert(offsetof(FinisherSummaryRecord, binIds) == 14);

// Id 27 selector 3 (88 bytes, from format 283): the finisher with its three
// list rules and the first ids of each list.
struct FinisherListsRecord {
    WORD finisherId;
    WORD value;
    BYTE zero4[4];
    char name[16];  // at most 15 characters (from format 284)
    BYTE zero24[16];
    DWORD flags;
    DWORD installFlags;
    WORD list1Rule;
    WORD list2Rule;
    WORD list1Count;  // at most 4
    WORD list2Count;  // at most 4
    WORD binRule;
    WORD binCount;  // at most 4
    BYTE zero60[4];
    WORD list1Ids[4];
    WORD list2Ids[4];
    WORD binIds[4];
};
static_assert(sizeof(FinisherListsRecord) == 88);
static_assert(offsetof(FinisherListsRecord, name) == 8);
static_assert(offsetof(FinisherListsRecord, flags) == 40);
static_assert(offsetof(FinisherListsRecord, list1Rule) == 48);
static_assert(offsetof(FinisherListsRecord, binCount) == 58);
static_assert(offsetof(FinisherListsRecord, list1Ids) == 64);
static_assert(offsetof(FinisherListsRecord, list2Ids) == 72);
static_assert(offsetof(FinisherListsRecord, binIds) == 80);

// Id 27 selector 11 (48 bytes, from format 293): the finisher's name block.
struct FinisherNameRecord {
    WORD finisherId;
    WORD value;
    DWORD flags;
    DWORD capabilities;
    InfoNameRecord name;
};
static_assert(sizeof(FinisherNameRecord) == 48);
static_assert(offsetof(FinisherNameRecord, capabilities) == 8);
static_assert(offsetof(FinisherNameRecord, name) == 12);

// Id 27 selectors 4 and 5 (24 bytes): one item of the first or second list
// with its values (the second list's items have two).
struct FinisherItemValuesRecord {
    WORD finisherId;
    WORD itemId;
    WORD stringId;
    WORD zero;
    DWORD value8;  // item +8 (0 in format 283)
    DWORD values[3];
};
static_assert(sizeof(FinisherItemValuesRecord) == 24);
static_assert(offsetof(FinisherItemValuesRecord, value8) == 8);
static_assert(offsetof(FinisherItemValuesRecord, values) == 12);

// Id 27 selector 10 (32 bytes, from format 287): an item of the first list
// with all five values (four in formats 287 and 288).
struct FinisherItemLongRecord {
    WORD finisherId;
    WORD itemId;
    WORD stringId;
    WORD zero;
    DWORD value8;
    DWORD values[5];
};
static_assert(sizeof(FinisherItemLongRecord) == 32);
static_assert(offsetof(FinisherItemLongRecord, values) == 12);

// Id 27 selectors 12 to 14 and id 34 selector 7 (48 bytes): a staple, punch
// or output-bin item with its command code and PJL text.
struct FinisherItemRecord {
    WORD finisherId;       // 0 for the printer's own output trays
    WORD itemId;           // 0 for bins
    WORD stringIdOrBinId;  // the item's string id, or the bin's id
    WORD binStringId;      // 0 for items
    DWORD value8;          // item or bin +8
    InfoNameRecord
        name;  // flags bit 2: name is the item's PJL value; code low byte: data byte of the command
};
static_assert(sizeof(FinisherItemRecord) == 48);
static_assert(offsetof(FinisherItemRecord, value8) == 8);
static_assert(offsetof(FinisherItemRecord, name) == 12);

// Id 27 selector 15 (80 bytes, from format 297): an item of the second list
// with its second name.
struct FinisherItemName2Record {
    FinisherItemRecord item;
    char name2[32];  // at most 31 characters
};
static_assert(sizeof(FinisherItemName2Record) == 80);
static_assert(offsetof(FinisherItemName2Record, name2) == 48);

// Id 27 selector 2 (16 bytes): one bin of a finisher.
struct FinisherBinRecord {
    WORD binId;
    WORD stringId;
    DWORD tailB;
    DWORD tailC;
    DWORD zero;
};
static_assert(sizeof(FinisherBinRecord) == 16);
static_assert(offsetof(FinisherBinRecord, tailB) == 4);

// Id 27 selector 6 (192 bytes, from format 283): a bin with the ids of its
// two element lists.
struct BinListsRecord {
    WORD finisherId;
    WORD zero2;
    WORD binId;
    WORD stringId;
    DWORD value8;  // bin +8 (from format 285)
    DWORD tail[3];
    WORD valueA;
    WORD valueB;
    WORD aCount;  // at most 64
    WORD bCount;  // at most 16
    WORD aIds[64];
    WORD bIds[16];
};
static_assert(sizeof(BinListsRecord) == 192);
static_assert(offsetof(BinListsRecord, binId) == 4);
static_assert(offsetof(BinListsRecord, tail) == 12);
static_assert(offsetof(BinListsRecord, valueA) == 24);
static_assert(offsetof(BinListsRecord, aCount) == 28);
static_assert(offsetof(BinListsRecord, aIds) == 32);
static_assert(offsetof(BinListsRecord, bIds) == 160);

// Id 27 selectors 7 and 8 (24 bytes, from format 283) and id 34 selectors 4
// and 5: one element of a bin's a-list or b-list.
struct BinElementRecord {
    WORD finisherId;  // 0 for output trays
    WORD zero2;
    WORD binId;
    WORD elementId;
    DWORD values[3];  // 0 for the single-id elements of format 284
    DWORD zero;
};
static_assert(sizeof(BinElementRecord) == 24);
static_assert(offsetof(BinElementRecord, binId) == 4);
static_assert(offsetof(BinElementRecord, values) == 8);

// Id 27 selector 9 (32 bytes, from format 285) and id 34 selector 6: the
// values of a bin's 44- or 84-byte fields.
struct BinValuesRecord {
    WORD finisherId;  // 0 for output trays
    WORD binId;
    WORD valueA;
    WORD valueB;
    DWORD values[6];  // p1 to p6
};
static_assert(sizeof(BinValuesRecord) == 32);
static_assert(offsetof(BinValuesRecord, values) == 8);

// Id 34 selector 2 (16 bytes): one output tray.
struct OutputTrayRecord {
    WORD trayId;
    WORD stringId;
    DWORD value8;  // tray +8
    DWORD tailB;
    DWORD tailC;
};
static_assert(sizeof(OutputTrayRecord) == 16);
static_assert(offsetof(OutputTrayRecord, tailB) == 8);

// Id 34 selector 3 (192 bytes, from format 283): a tray with the ids of its
// two element lists.
struct OutputTrayListsRecord {
    WORD trayId;
    WORD stringId;
    DWORD value8;
    DWORD tail[3];
    WORD valueA;
    WORD valueB;
    WORD aCount;  // at most 64
    WORD bCount;  // at most 16
    WORD aIds[64];
    WORD bIds[16];
    DWORD zero;
};
static_assert(sizeof(OutputTrayListsRecord) == 192);
static_assert(offsetof(OutputTrayListsRecord, tail) == 8);
static_assert(offsetof(OutputTrayListsRecord, valueA) == 20);
static_assert(offsetof(OutputTrayListsRecord, aIds) == 28);
static_assert(offsetof(OutputTrayListsRecord, bIds) == 156);

// Id 34 selector 8 (40 bytes, from format 299): a tray's name.
struct OutputTrayNameRecord {
    WORD trayId;
    WORD stringId;
    DWORD value8;
    char name[32];  // at most 16 characters are stored
};
static_assert(sizeof(OutputTrayNameRecord) == 40);
static_assert(offsetof(OutputTrayNameRecord, name) == 8);

// Id 34 selector 1 (2 bytes): the default output tray.
struct DefaultOutputTrayRecord {
    WORD trayId;
};
static_assert(sizeof(DefaultOutputTrayRecord) == 2);

// Id 25 selector 1 (24 bytes): the duplex unit's header as stored, and the
// word after it.
struct DuplexHeaderRecord {
    DWORD header[5];  // section +0 to +16
    WORD value20;     // section +20
    WORD zero;
};
static_assert(sizeof(DuplexHeaderRecord) == 24);
static_assert(offsetof(DuplexHeaderRecord, value20) == 20);

// Id 25 selector 2 (72 bytes, from format 267): an option mode's names.
struct DuplexNameRecord {
    WORD id;
    WORD stringId;
    InfoNameRecordEx name;
};
static_assert(sizeof(DuplexNameRecord) == 72);
static_assert(offsetof(DuplexNameRecord, name) == 4);

// Id 25 selector 3 (6 bytes, from format 273).
struct DuplexReverseRecord {
    WORD id;
    WORD stringId;
    WORD reverseFlags;
};
static_assert(sizeof(DuplexReverseRecord) == 6);

// Id 25 selector 4 (8 bytes, from format 282): the margin limits after the modes.
struct DuplexMarginsRecord {
    WORD marginDefaultIn;
    WORD marginMaxIn;
    WORD marginDefaultMm;
    WORD marginMaxMm;
};
static_assert(sizeof(DuplexMarginsRecord) == 8);

// Id 25 selector 5 (8 bytes, from format 298).
struct DuplexMarginStringRecord {
    WORD id;
    WORD stringId;
    WORD marginStringId;
    WORD value84;  // entry +84
};
static_assert(sizeof(DuplexMarginStringRecord) == 8);

// Ids 32 and 33 selector 1 (16 bytes): id 32 stores the 16-bit value at
// entry +8 and the 32-bit one at +12, id 33 the other way round.
struct OptionListRecord {
    WORD id;
    WORD value4;
    WORD shortValue;
    WORD zero;
    DWORD longValue;
    DWORD zero2;
};
static_assert(sizeof(OptionListRecord) == 16);
static_assert(offsetof(OptionListRecord, longValue) == 8);

// Id 35 selector 1 (4 bytes): the section's first value, sign-extended from 16 bits.
struct HddValueRecord {
    DWORD value;
};
static_assert(sizeof(HddValueRecord) == 4);

// Id 35 selector 2 and id 36 selector 2 (16 bytes): one unit or memory module.
struct UnitModuleRecord {
    WORD id;
    WORD value;
    DWORD size;   // hard disk +12, memory module +8 (MB)
    DWORD flags;  // hard disk +8, memory module +12
    DWORD zero;
};
static_assert(sizeof(UnitModuleRecord) == 16);
static_assert(offsetof(UnitModuleRecord, flags) == 8);

// Id 36 selector 1 (24 bytes): the memory values as stored; the last four
// bytes are left as the caller had them.
struct MemoryValuesRecord {
    DWORD baseMb;
    DWORD limitBaseMb;
    DWORD value8;
    DWORD maxMb;
    DWORD value16;
    BYTE untouched[4];
};
static_assert(sizeof(MemoryValuesRecord) == 24);

// Id 37 selector 1 (4 bytes): one listed option type.
struct ListedTypeRecord {
    WORD type;
    WORD zero;
};
static_assert(sizeof(ListedTypeRecord) == 4);

// Id 37 selector 2 (16 bytes).
struct InstallableOptionRecord {
    WORD optionType;  // the id of the option's table
    WORD optionId;
    WORD value;
    WORD zero;
    DWORD flags;
    BYTE zero2[4];
};
static_assert(sizeof(InstallableOptionRecord) == 16);
static_assert(offsetof(InstallableOptionRecord, flags) == 8);

// ---------------------------------------------------------------------------
// Fixed model information blocks (ids 12 to 79 and 96 without a reader of their
// own). A block copies some of the u32 values of its section into the record,
// whole or as their low 16 bits; bytes that no field names are left as the
// caller had them. Fields named valueNN carry the section's u32 at offset NN.
// One-word blocks use FlagsWordRecord and two-word blocks TwoWordsRecord
// (declared with ids 51 and 65): ids 12, 13 (pages per minute), 19, 28, 30,
// 40 (non-zero: colour device), 45, 50, 57, 58, 59, 64, 66, 67, 68 and 72
// selector 1; ids 19, 23, 50 and 64 selector 2; ids 38, 49, 60 to 63, 73, 74
// and 96 selector 1 (word4 is the default of ids 50 and 64).

// Id 23 selector 1.
struct MaxCopiesRecord {
    DWORD maxCopies;
};
static_assert(sizeof(MaxCopiesRecord) == 4);

// Three words: id 19 selector 3, id 40 selector 2, id 77 selector 1.
struct ThreeWordsRecord {
    DWORD word0;
    DWORD word4;
    DWORD word8;  // id 19: 1 is the replay option
};
static_assert(sizeof(ThreeWordsRecord) == 12);
static_assert(offsetof(ThreeWordsRecord, word8) == 8);

// Four words: id 52 selector 1, id 77 selector 2, id 79 selector 1.
struct FourWordsRecord {
    DWORD words[4];
};
static_assert(sizeof(FourWordsRecord) == 16);

// A flags word and a 16-bit value: ids 48, 53 (before its list), 54 and 56
// selector 1, ids 29, 31 and 67 selector 2 (id 29: section +16 before format
// 283, +28 from it; id 31: +12, the image position 0 to 8).
struct FlagsValueRecord {
    DWORD flags;
    WORD value;
    WORD reserved;  // not written
};
static_assert(sizeof(FlagsValueRecord) == 8);
static_assert(offsetof(FlagsValueRecord, value) == 4);

// Id 28 selector 2 and id 31 selector 1 (zoom: minimum and maximum percent).
struct FlagsTwoValuesRecord {
    DWORD flags;
    WORD value4;
    WORD value8;
};
static_assert(sizeof(FlagsTwoValuesRecord) == 8);
static_assert(offsetof(FlagsTwoValuesRecord, value8) == 6);

// Id 28 selector 3 (32 bytes, from format 282).
struct NupRecord {
    DWORD flags;
    WORD value4;
    WORD value8;
    DWORD values[6];  // section +12 to +32
};
static_assert(sizeof(NupRecord) == 32);
static_assert(offsetof(NupRecord, values) == 8);

// Id 29 selector 1 (16 bytes). The last two words come from section +8 and
// +12 before format 283, from +20 and +24 from it.
struct BookletRecord {
    DWORD flags;  // 0x10: right-edge binding
    DWORD value4;
    DWORD words[2];
};
static_assert(sizeof(BookletRecord) == 16);
static_assert(offsetof(BookletRecord, words) == 8);

// Id 29 selector 3 (32 bytes, from format 282): the gutter defaults and limits
// in 0.1 mm and 0.01 in. Section +16 to +44 in format 282, +28 to +56 from 283.
struct BookletGutterRecord {
    DWORD flags;
    DWORD reserved;  // not written
    WORD defaultInch100;
    WORD maxInch100;
    WORD defaultMm10;
    WORD maxMm10;
    DWORD words[4];
};
static_assert(sizeof(BookletGutterRecord) == 32);
static_assert(offsetof(BookletGutterRecord, defaultInch100) == 8);
static_assert(offsetof(BookletGutterRecord, maxMm10) == 14);
static_assert(offsetof(BookletGutterRecord, words) == 16);

// Id 29 selector 4 (28 bytes, from format 283) and id 57 selector 2 (20 bytes,
// from format 282: flags and the front and back item masks) give their words
// as stored.
struct BookletWordsRecord {
    DWORD words[7];
};
static_assert(sizeof(BookletWordsRecord) == 28);

struct CoverPagesRecord {
    DWORD words[5];
};
static_assert(sizeof(CoverPagesRecord) == 20);

// Id 44 selector 1: the three colour weights of the gray conversion.
struct GrayWeightsRecord {
    WORD weights[3];
    WORD reserved;  // not written
};
static_assert(sizeof(GrayWeightsRecord) == 8);

// Id 45 selector 2.
struct DensityRecord {
    WORD minimum;  // section +4
    WORD maximum;  // +8
    WORD value12;
    WORD defaultValue;  // +16
};
static_assert(sizeof(DensityRecord) == 8);
static_assert(offsetof(DensityRecord, defaultValue) == 6);

// Id 55 selector 1 (80 bytes): the colour mode, colour management, ICM method
// and intent defaults.
struct ColorManagementRecord {
    DWORD flags;
    WORD value4;
    WORD reserved6;  // not written
    DWORD value8;
    WORD value12;
    WORD reserved14;  // not written
    DWORD value16;
    WORD values1[10];  // section +20 to +56
    DWORD value60;
    WORD values2[10];  // section +64 to +100
    DWORD value104;
    WORD value108;
    WORD reserved70;  // not written
    DWORD value112;
    WORD value116;
    WORD value120;
};
static_assert(sizeof(ColorManagementRecord) == 80);
static_assert(offsetof(ColorManagementRecord, value8) == 8);
static_assert(offsetof(ColorManagementRecord, value16) == 16);
static_assert(offsetof(ColorManagementRecord, values1) == 20);
static_assert(offsetof(ColorManagementRecord, value60) == 40);
static_assert(offsetof(ColorManagementRecord, values2) == 44);
static_assert(offsetof(ColorManagementRecord, value104) == 64);
static_assert(offsetof(ColorManagementRecord, value112) == 72);
static_assert(offsetof(ColorManagementRecord, value120) == 78);

// Job types (ids 60, 61, 62, 73 and 74). Selector 1 is a TwoWordsRecord
// (flags: bit 0 offered, 0x20 the default job type).

// Selector 2 (24 bytes, from format 282). The input rules come from section
// +16 and +20 up to format 301, from +48 and +52 from format 302.
struct JobTypeRulesRecord {
    DWORD flags;
    DWORD values[3];  // section +4 to +12
    DWORD rules[2];
};
static_assert(sizeof(JobTypeRulesRecord) == 24);
static_assert(offsetof(JobTypeRulesRecord, rules) == 16);

// Selector 3 (88 bytes, from format 302).
struct JobTypeTextsRecord {
    DWORD flags;
    DWORD values[3];
    char text16[32];  // at most 31 characters
    DWORD value48;
    DWORD value52;
    char text56[32];  // at most 31 characters
};
static_assert(sizeof(JobTypeTextsRecord) == 88);
static_assert(offsetof(JobTypeTextsRecord, text16) == 16);
static_assert(offsetof(JobTypeTextsRecord, value48) == 48);
static_assert(offsetof(JobTypeTextsRecord, text56) == 56);

// Id 63 selector 2 (48 bytes, from format 299).
struct DeptCodeRecord {
    DWORD flags;
    DWORD value4;
    DWORD inputRules;
    DWORD maxLength;
    char inputFormat[32];  // at most 31 characters
};
static_assert(sizeof(DeptCodeRecord) == 48);
static_assert(offsetof(DeptCodeRecord, inputFormat) == 16);

// Id 67 selector 3 (12 bytes, from format 282): the overlap default and limits.
struct PosterRecord {
    DWORD flags;
    WORD defaultInch100;  // section +4
    WORD maxInch100;
    WORD defaultMm10;
    WORD maxMm10;  // section +16
};
static_assert(sizeof(PosterRecord) == 12);
static_assert(offsetof(PosterRecord, defaultInch100) == 4);
static_assert(offsetof(PosterRecord, maxMm10) == 10);

// Id 78 selector 1 (16 bytes, from format 300).
struct ContrastRecord {
    DWORD flags;
    WORD minimum;  // section +4
    WORD maximum;  // +8
    WORD value12;
    WORD value16;
    WORD defaultValue;  // +20
    WORD reserved;      // not written
};
static_assert(sizeof(ContrastRecord) == 16);
static_assert(offsetof(ContrastRecord, defaultValue) == 12);

inline constexpr DWORD kJobTypeRecord1Size = sizeof(TwoWordsRecord);
inline constexpr DWORD kJobTypeRecord2Size = sizeof(JobTypeRulesRecord);
inline constexpr DWORD kJobTypeRecord3Size = sizeof(JobTypeTextsRecord);
inline constexpr DWORD kDeptCodeRecord2Size = sizeof(DeptCodeRecord);
inline constexpr DWORD kColorManagementRecordSize = sizeof(ColorManagementRecord);

// ---------------------------------------------------------------------------
// The query

// Results are Windows error numbers: 0, 13 (bad image or data past its end),
// 50 (id or selector not offered at this format), 87 (null size pointer),
// 122 (buffer too small; *size holds the bytes needed), 1168 (no entry matches
// the index).
// Callers bind the export "mdGetMyPrinterInfo" by name from the library that the
// module list names with MODULE_MODEL_LIBRARY.
typedef DWORD (*PFN_mdGetMyPrinterInfo)(const ModelSpecFile* image, WORD infoId, WORD index,
                                        DWORD selector, void* buffer, DWORD* size, DWORD* count);
inline constexpr char kMdGetMyPrinterInfoName[] = "mdGetMyPrinterInfo";
