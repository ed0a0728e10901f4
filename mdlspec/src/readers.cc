// Which ids have readers of their own, and the readers built so far.
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

struct ReaderEntry {
    WORD infoId;
    InfoReader read;
};

// To add a reader: write DWORD ReadXxx(const QueryArgs&) in a read_<area>.cc
// (a ListSelector table and RunListFrame, or its own frame), declare it in
// query.h and list it here.
constexpr ReaderEntry kReaders[] = {
    {MI_MODULE_LIST, ReadModuleList},
    {MI_WEB_ADDRESSES, ReadWebAddresses},
    {MI_DEVICE_QUERY, ReadDeviceQueryInfo},
    {MI_NAMED_SETTING_53, ReadNamedSetting53},
    {MI_PJL_ITEMS, ReadPjlItems},
    {MI_PRIOR_CHECK, ReadPriorCheckItems},
    {MI_TRUETYPE_FONTS, ReadTrueTypeFontTable},
    {MI_RESOLUTIONS, ReadResolutions},
    {MI_PRINT_MODES, ReadPrintModes},
    {MI_DITHER_MATRICES, ReadDitherMatrices},
    {MI_TONER_SAVE, ReadTonerSaveModes},
    {MI_HALFTONE, ReadHalftoneModes},
    {MI_BYTE_TABLES, ReadByteTables},
    {MI_RESOURCE_IDS, ReadResourceIds},
    {MI_PLATFORM_FLAGS, ReadPlatformFlags},
    {80, ReadIdList},
    {81, ReadIdList},
    {82, ReadIdList},
    {83, ReadIdList},
    {84, ReadIdList},
    {85, ReadIdList},
    {86, ReadIdList},
    {87, ReadIdList},
    {88, ReadIdList},
    {89, ReadIdList},
    {90, ReadIdList},
    {91, ReadIdList},
    {92, ReadIdList},
    {93, ReadIdList},
    {94, ReadIdList},
    {MI_CONSTRAINT_DEPENDENCIES, ReadConstraintDependencies},
    {MI_PAPER_SIZES, ReadPaperSizes},
    {MI_CUSTOM_SIZE_LIMITS, ReadPaperSizeLimits},
    {MI_LONG_PAPER_LIMITS, ReadPaperSizeLimits},
    {MI_MEDIA_TYPES, ReadMediaTypes},
    {MI_PAPER_SOURCES, ReadPaperSources},
    {MI_OPTIONAL_TRAYS, ReadOptionalTrays},
    {MI_DUPLEX_UNIT, ReadDuplexUnit},
    {MI_FINISHERS, ReadFinishers},
    {MI_OPTION_LIST_32, ReadOptionList32},
    {MI_OPTION_LIST_33, ReadOptionList33},
    {MI_OUTPUT_TRAYS, ReadOutputTrays},
    {MI_HDD_UNIT, ReadHddUnit},
    {MI_MEMORY, ReadMemoryOptions},
    {MI_INSTALLABLE_OPTIONS, ReadInstallableOptions},
};

}  // namespace

bool IsReaderId(WORD id) {
    switch (id) {
        case 7:
        case 18:  // texts and modules
        case 20:
        case 21:
        case 22:
        case 24:
        case 26:
        case 75:  // papers, media, sources
        case 25:
        case 27:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:  // units
        case 39:
        case 41:
        case 42:
        case 43:
        case 46:
        case 47:
        case 69:
        case 70:  // rendering
        case 51:
        case 53:
        case 65:
        case 71:
        case 76:
        case 95:  // PJL, checks, platform
            return true;
        default:
            return id >= 80 && id <= 94;
    }
}

InfoReader FindReader(WORD infoId) {
    for (const ReaderEntry& r : kReaders) {
        if (r.infoId == infoId) return r.read;
    }
    return nullptr;
}

}  // namespace mdlspec
