// The layout versions of the driver data file. Each constant is the first
// format version whose sections hold what it is named after; the readers of
// the model library and the model compiler decide their layouts by these
// names only, so the bands of a field are read and written alike.
#pragma once

#include <cstdint>

namespace mdlspec {

inline constexpr uint16_t kFmtOldest = 257;            // the oldest layout the readers take
inline constexpr uint16_t kFmtPrintModeDpi = 262;      // print modes carry their resolution
inline constexpr uint16_t kFmtSizeLimitMargins = 264;  // size limits carry the margins
inline constexpr uint16_t kFmtNameBlocks = 265;        // paper, media and source entries name block
inline constexpr uint16_t kFmtPaperPairs = 267;        // paper pair list, duplex and option modes
inline constexpr uint16_t kFmtMediaName2 =
    268;  // second name of media types, gutter and zoom defaults
inline constexpr uint16_t kFmtHalftoneMatrix = 269;  // halftone modes name their matrix
inline constexpr uint16_t kFmtPrintModeV36 = 270;    // print mode entries of 40 bytes
inline constexpr uint16_t kFmtPrintModeV40 = 271;    // print mode entries of 44 bytes
inline constexpr uint16_t kFmtPaperName2 = 272;      // second name of papers
inline constexpr uint16_t kFmtReverseFlags = 273;    // option mode reverse flags, halftone value 8
inline constexpr uint16_t kFmtHalftoneModeFlags = 274;  // halftone mode flags
inline constexpr uint16_t kFmtNamedSettingList = 275;   // id 53 becomes a list
inline constexpr uint16_t kFmtPrintModeV44 = 276;       // print mode values 44 and 48
inline constexpr uint16_t kFmtPriorCheck = 278;         // check-prior-to-printing requests
inline constexpr uint16_t kFmtHalftoneV16 = 280;        // halftone entries of 20 bytes
inline constexpr uint16_t kFmtDeviceQueryList = 281;    // id 51 becomes a list
inline constexpr uint16_t kFmtModesNotAllowed = 282;    // modes-not-allowed lists, wider blocks
inline constexpr uint16_t kFmtFinisherItemLists =
    283;  // finisher item lists and bins, new booklet block
inline constexpr uint16_t kFmtFinisherNames = 284;    // finisher names, fixed fields at +24
inline constexpr uint16_t kFmtBinFields44 = 285;      // bins and trays with 44-byte fields
inline constexpr uint16_t kFmtPjlCapabilities = 286;  // PJL capabilities
inline constexpr uint16_t kFmtFinisherItemV4 = 287;   // first-list items of 28 bytes
inline constexpr uint16_t kFmtUserPapers = 288;       // user papers, long font names
inline constexpr uint16_t kFmtFinisherItemV5 = 289;   // first-list items of 32 bytes
inline constexpr uint16_t kFmtLinkValues = 290;       // media, source group and link flags
inline constexpr uint16_t kFmtCoverTexts = 291;       // cover source PJL texts
inline constexpr uint16_t kFmtUnitNameBlocks = 293;   // name blocks of finisher items, bins, trays
inline constexpr uint16_t kFmtPdlVersion = 294;       // PDL version and graphics mode blocks
inline constexpr uint16_t kFmtGraphicsModeV12 = 295;  // graphics mode value 12
inline constexpr uint16_t kFmtReverseOrderDefault = 296;  // reverse order default, stream version
inline constexpr uint16_t kFmtItemName2 = 297;            // second name of second-list items
inline constexpr uint16_t kFmtTrailingFlags = 298;        // source trailing flags, margin strings
inline constexpr uint16_t kFmtTrayNames = 299;        // tray names, model flags, department rules
inline constexpr uint16_t kFmtContrast = 300;         // contrast block, replay option
inline constexpr uint16_t kFmtPjlItemList = 301;      // id 65 becomes a list, model personality
inline constexpr uint16_t kFmtJobExtraChars = 302;    // job id extra characters
inline constexpr uint16_t kFmtStatusPortKinds = 303;  // status port kinds; the newest layout

}  // namespace mdlspec
