// The driver data file of a printer model and the model information query.
//
// Every model question of the driver is answered from one binary data file per
// model by `mdGetMyPrinterInfo` (exported by name from R4KTSPA6). This header
// holds what the other deliverables share with the model specification library:
// the file header, the model information ids, the module kinds and the layouts
// of the records that the query returns. All integers are little-endian.
#pragma once

#include <cstddef>

#include "winplat/types.h"

// ---------------------------------------------------------------------------
// File header

// Header at offset 0 of the file and of its in-memory image (24 bytes).
struct ModelSpecFile {
  char magic[4];           // "QJSF"
  DWORD totalSize;         // size of the whole file; sections lie below it
  DWORD directoryEnd;      // offset just past the last directory slot
  DWORD directoryOffset;   // offset of the u32 section offsets, slot N at +4 x (N - 1)
  BYTE dataVersion[4];     // shown as "%d.%02d.%03d.%03d" from bytes 3, 2, 1, 0
  WORD revision;
  WORD formatVersion;      // layout version of the file
};
static_assert(sizeof(ModelSpecFile) == 24);
static_assert(offsetof(ModelSpecFile, totalSize) == 4);
static_assert(offsetof(ModelSpecFile, directoryEnd) == 8);
static_assert(offsetof(ModelSpecFile, directoryOffset) == 12);
static_assert(offsetof(ModelSpecFile, dataVersion) == 16);
static_assert(offsetof(ModelSpecFile, revision) == 20);
static_assert(offsetof(ModelSpecFile, formatVersion) == 22);

inline constexpr char kModelSpecMagic[4] = {'Q', 'J', 'S', 'F'};
inline constexpr WORD kModelSpecMinFormat = 257;
inline constexpr WORD kModelSpecMaxFormat = 303;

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
  DWORD kind;            // ModuleKind
  DWORD suffixCode;
  char nameFormat[16];   // ANSI file name or name format
};
static_assert(sizeof(ModuleNameEntry) == 24);
static_assert(offsetof(ModuleNameEntry, nameFormat) == 8);

// Record of id 7 selector 1 (40 bytes).
struct ModuleListRecord {
  WORD kind;
  WORD reserved;
  DWORD suffixCode;
  char name[16];         // at most 15 characters and a NUL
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
  char text[254];        // at most 253 characters and a NUL
};
static_assert(sizeof(WebAddressRecord) == 256);
static_assert(offsetof(WebAddressRecord, text) == 2);

// ---------------------------------------------------------------------------
// Pieces shared by the list entries of several ids

// Printer code and PJL texts of paper, media, source and finisher entries:
// 40 bytes, or 72 with name2 in the formats the id names.
struct NameBlock {
  DWORD flags;           // bit 0 code is used, bit 1 name2 replaces the code, bit 2 name is PJL text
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
// Fixed model information blocks: record sizes by selector. Fields are at the
// offsets the library's block table gives; callers read them by offset.

inline constexpr DWORD kJobTypeRecord1Size = 8;
inline constexpr DWORD kJobTypeRecord2Size = 24;
inline constexpr DWORD kJobTypeRecord3Size = 88;
inline constexpr DWORD kDeptCodeRecord2Size = 48;
inline constexpr DWORD kColorManagementRecordSize = 80;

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
