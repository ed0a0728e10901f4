/*
 * Turns model answers and DEVMODE settings into the context's gray weights, dither matrix and tone
 * curve, and works out paper geometry, paper sources and raster depth for callers. Ask yields a
 * ModelAnswer with range-checked reads, and fixed offsets pick the fields out of it. The dither
 * and tone loaders drop the old data first, then copy a table to the context's heap or point at a
 * built-in constant, which must not be freed. Paper geometry is read at the model's base
 * resolution and scaled afterwards. A source list is narrowed by paper, media and installed trays.
 */
#include "pclscript/model/readers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pclscript {
namespace {

constexpr WORD kMaxPaperId = 455;
constexpr WORD kCustomPaper = 256;
constexpr WORD kNoPaperCode = 256;

// Accepts print modes 1 to 4; for other values it returns false and leaves *mode untouched, and
// the loaders then stop with nothing loaded.
bool PrintModeIndex(const PdevContext* pdev, WORD* mode) {
    const WORD m = pdev->devmode.priv.printQualityMode;
    if (m < 1 || m > 4) return false;
    *mode = m;
    return true;
}

bool IsBuiltinDither(const PdevContext* pdev) {
    return pdev->ditherMatrix == kBuiltinDitherMatrix;
}

void ClearMatrix(PdevContext* pdev) {
    // The built-in matrix is a constant and not a heap block, so it must be told apart by its
    // address before HeapFree.
    if (pdev->ditherMatrix && !IsBuiltinDither(pdev))
        HeapFree(pdev->heap, 0, const_cast<BYTE*>(pdev->ditherMatrix));
    pdev->ditherMatrix = nullptr;
    pdev->ditherWidth = pdev->ditherHeight = pdev->ditherLevels = 0;
    pdev->ditherFlags = 0;
}

void ClearToneCurve(PdevContext* pdev) {
    if (pdev->toneCurve && pdev->toneCurve != kBuiltinToneCurve)
        HeapFree(pdev->heap, 0, const_cast<BYTE*>(pdev->toneCurve));
    pdev->toneCurve = nullptr;
}

// Copies threshold matrix `matrixId` to the context's heap. The cells must lie
// inside the answer: a record that claims more cells than it holds is
// refused.
bool CopyMatrix(PdevContext* pdev, WORD matrixId) {
    ModelAnswer rec = Ask(pdev, MI_DITHER_MATRICES, matrixId, 2);
    const uint32_t width = rec.U16(4), height = rec.U16(6);
    const uint64_t cells = uint64_t(width) * height;
    if (!rec || cells == 0 || !rec.Has(8, cells)) return false;
    auto* copy = static_cast<BYTE*>(HeapAlloc(pdev->heap, 0, cells));
    if (!copy) return false;
    std::memcpy(copy, rec.data() + 8, cells);
    // The old matrix goes only once the copy exists, so a refused record or a failed allocation
    // leaves the context unchanged.
    if (pdev->ditherMatrix && !IsBuiltinDither(pdev))
        HeapFree(pdev->heap, 0, const_cast<BYTE*>(pdev->ditherMatrix));
    pdev->ditherMatrix = copy;
    pdev->ditherWidth = static_cast<WORD>(width);
    pdev->ditherHeight = static_cast<WORD>(height);
    return true;
}

// Levels from the largest threshold; an all-zero matrix is no matrix.
void ApplyLevelRule(PdevContext* pdev, DWORD powerFlags) {
    if (!pdev->ditherMatrix) return;
    const size_t cells = size_t(pdev->ditherWidth) * pdev->ditherHeight;
    const BYTE m = cells ? *std::max_element(pdev->ditherMatrix, pdev->ditherMatrix + cells) : 0;
    if (m == 0) {
        ClearMatrix(pdev);
        return;
    }
    // m is not zero here, so the loop stops at its highest set bit.
    int n = 7;
    while (!(m & (1u << n))) --n;
    // An exact power of two gives n levels and the flags: 64 gives 6. Other values round up: 100
    // also has top bit 6 but gives 7 without the flags. 255 gives 8 and gets the flags too.
    if (m == (1u << n)) {
        pdev->ditherLevels = static_cast<WORD>(n);
        pdev->ditherFlags |= powerFlags;
    } else {
        pdev->ditherLevels = static_cast<WORD>(n + 1);
        if (m == 255) pdev->ditherFlags |= powerFlags;
    }
}

// Overwrites the pointer without freeing it, so a heap matrix must be cleared before this is
// called.
void UseBuiltinMatrix(PdevContext* pdev) {
    pdev->ditherMatrix = kBuiltinDitherMatrix;
    pdev->ditherWidth = pdev->ditherHeight = 16;
    pdev->ditherLevels = 8;
    pdev->ditherFlags = 0;
}

// The 256 table bytes follow an 8-byte head. The old pointer is overwritten and not freed, so
// ClearToneCurve has to run first.
bool CopyToneCurve(PdevContext* pdev, WORD tableId) {
    ModelAnswer rec = Ask(pdev, MI_BYTE_TABLES, tableId, 1);
    if (!rec.Has(8, 256)) return false;
    auto* copy = static_cast<BYTE*>(HeapAlloc(pdev->heap, 0, 256));
    if (!copy) return false;
    std::memcpy(copy, rec.data() + 8, 256);
    pdev->toneCurve = copy;
    return true;
}

// Fallback sizes in the order SetValues takes, with dots at 600 per inch. Paper 1 is Letter: 5100
// dots wide, less two margins of 100, leaves 4900 printable, which is 2074 tenths of a millimetre.
// Paper 9 is A4.
struct BuiltinPaper {
    WORD paper;
    LONG values[8];
};
constexpr BuiltinPaper kBuiltinPortrait[] = {
    {1, {2074, 2709, 4900, 6400, 100, 100, 5100, 6600}},
    {9, {2015, 2884, 4760, 6814, 100, 100, 4960, 7014}},
};
constexpr BuiltinPaper kBuiltinLandscape[] = {
    {1, {2709, 2074, 6400, 4900, 100, 100, 6600, 5100}},
    {9, {2884, 2015, 6814, 4760, 100, 100, 7014, 4960}},
};

void SetValues(PaperGeometry* g, WORD paper, const LONG v[8]) {
    g->paperId = paper;
    g->printableWidthMetric = v[0];
    g->printableLengthMetric = v[1];
    g->printableWidth = v[2];
    g->printableLength = v[3];
    g->marginLeft = v[4];
    g->marginTop = v[5];
    g->paperWidth = v[6];
    g->paperLength = v[7];
}

// Lets the scaling loop index the geometry as an array. This needs the eight LONG fields to lie
// side by side, in SetValues' order, from printableWidthMetric on.
LONG* Values(PaperGeometry* g) {
    return &g->printableWidthMetric;
}

// The resolution in which the model states its dot values. A missing or zero value becomes 600, so
// it can be used as a divisor.
WORD BaseResolution(PdevContext* pdev) {
    ModelAnswer rec = Ask(pdev, MI_PAPER_SIZES, 0, 2);
    const WORD base = rec.U16(0);
    return rec && base >= 1 ? base : 600;
}

// The halftone mode flags of the DEVMODE's halftone, or the print mode's.
bool RasterModeFlags(PdevContext* pdev, DWORD* flags) {
    const PrivateDevmode& priv = pdev->devmode.priv;
    ModelAnswer halftone = Ask(pdev, MI_HALFTONE, priv.halftone, 4);
    // A halftone record that holds the field wins even if its flags are zero; the print mode is
    // asked only when the field is absent.
    if (halftone.Has(4, 4)) {
        *flags = halftone.U32(4);
        return true;
    }
    ModelAnswer mode = Ask(pdev, MI_PRINT_MODES, priv.printQualityMode, 1);
    if (mode.Has(16, 4)) {
        *flags = mode.U32(16);
        return true;
    }
    return false;
}

bool RasterWanted(const PdevContext* pdev) {
    const PrivateDevmode& priv = pdev->devmode.priv;
    return (priv.modelFeatures2 & MF2_GRAPHICS_MODE) && priv.graphicsMode == 1;
}

}  // namespace

// Fills in weights that are zero or negative from the ratio 74:155:27, which adds up to 256. With
// one weight known, s is the share of the other two, and the last is taken as a remainder so that
// rounding loses nothing: b = 54 gives s = 458, r = 148, g = 310. With two known, the third
// follows from their sum: r = 100 and g = 200 give b = 35. Three positive weights stay as they
// are.
void CompleteGrayWeights(int& r, int& g, int& b) {
    const bool hr = r > 0, hg = g > 0, hb = b > 0;
    if (!hr && !hg && !hb) {
        r = 74, g = 155, b = 27;
    } else if (!hr && !hg) {
        const int s = b * 229 / 27;
        r = s * 74 / 229;
        g = s - r;
    } else if (!hr && !hb) {
        const int s = g * 101 / 155;
        r = s * 74 / 101;
        b = s - r;
    } else if (!hg && !hb) {
        const int s = r * 182 / 74;
        g = s * 155 / 182;
        b = s - g;
    } else if (!hr) {
        r = (g + b) * 74 / 182;
    } else if (!hg) {
        g = (r + b) * 155 / 101;
    } else if (!hb) {
        b = (r + g) * 27 / 229;
    }
}

void LoadGrayWeights(PdevContext* pdev) {
    ModelAnswer rec = Ask(pdev, MI_GRAY_WEIGHTS, 0, 1);
    int r = kDefaultGrayWeights[0], g = kDefaultGrayWeights[1], b = kDefaultGrayWeights[2];
    // The three weights are taken together or not at all; a shorter answer keeps the defaults.
    // They are signed, so a negative one counts as missing and is filled in below.
    if (rec.Has(0, 6)) {
        r = rec.I16(0);
        g = rec.I16(2);
        b = rec.I16(4);
    }
    CompleteGrayWeights(r, g, b);
    pdev->grayWeightRed = static_cast<SHORT>(r);
    pdev->grayWeightGreen = static_cast<SHORT>(g);
    pdev->grayWeightBlue = static_cast<SHORT>(b);
}

// Picks the matrix in a fixed order. Fallback mode 1 takes model matrix 0 or the built-in one.
// Otherwise the DEVMODE's halftone comes first and the print mode second, and the context may end
// up with no matrix at all.
void LoadDitherMatrix(PdevContext* pdev, int fallbackMode) {
    ClearMatrix(pdev);
    if (fallbackMode == 1) {
        if (CopyMatrix(pdev, 0)) ApplyLevelRule(pdev, kDitherPowerOfTwo);
        // Also reached when matrix 0 was copied but held only zeros, because ApplyLevelRule has
        // then cleared it again.
        if (!pdev->ditherMatrix) UseBuiltinMatrix(pdev);
        return;
    }
    WORD mode = 0;
    if (!PrintModeIndex(pdev, &mode)) return;
    const PrivateDevmode& priv = pdev->devmode.priv;
    {
        ModelAnswer bits = Ask(pdev, MI_PRINT_MODES, mode, 3);
        pdev->modeBitsPerPixel = bits ? bits.I16(2) : 0;
    }

    // Step 2: the halftone mode's own matrix and flags.
    bool flagsLeftToMode = false;
    if ((priv.modelFeatures2 & MF2_HALFTONE) && priv.halftone != 0) {
        ModelAnswer matrixRef = Ask(pdev, MI_HALFTONE, priv.halftone, 2);
        if (matrixRef.Has(0, 2)) {
            const WORD matrixId = matrixRef.U16(0);
            // A halftone that names matrix 0, or one the model does not have, ends the search with
            // no matrix. One that exists but cannot be copied, or is all zero, goes on to the
            // print mode instead.
            if (matrixId == 0) return;
            {
                ModelAnswer exists = Ask(pdev, MI_DITHER_MATRICES, matrixId, 2);
                if (!exists) return;
            }
            if (CopyMatrix(pdev, matrixId)) {
                // Both gray flags are the starting point; the halftone's own flags, or else the
                // print mode's, may narrow them to one.
                pdev->ditherFlags = kDitherGray2 | kDitherGray4;
                ApplyLevelRule(pdev, kDitherPowerOfTwo | kDitherGray2 | kDitherGray4);
            }
            if (pdev->ditherMatrix) {
                ModelAnswer modeFlags = Ask(pdev, MI_HALFTONE, priv.halftone, 4);
                const DWORD f = modeFlags.U32(4);
                if (modeFlags.Has(4, 4) && f != 0) {
                    // Bits 0 and 1 together keep both gray flags, bit 1 alone leaves kDitherGray2
                    // and bit 0 alone kDitherGray4. For example, 0x11 gives kDitherGray4 with
                    // kDitherHostImages. With neither bit, as in 0x20, the palette flag is set and
                    // the gray choice passes to the print mode.
                    const bool b0 = f & 0x1, b1 = f & 0x2;
                    if (f & 0x20) pdev->ditherFlags |= kDitherPaletteAsColor;
                    if (b0 && b1) {
                        pdev->ditherFlags |= kDitherGray2 | kDitherGray4;
                        return;
                    }
                    if (b1) {
                        pdev->ditherFlags = (pdev->ditherFlags & ~kDitherGray4) | kDitherGray2;
                        return;
                    }
                    if (b0) {
                        pdev->ditherFlags = (pdev->ditherFlags & ~kDitherGray2) | kDitherGray4;
                        if (f & 0x10) pdev->ditherFlags |= kDitherHostImages;
                        return;
                    }
                }
                flagsLeftToMode = true;
            } else {
                ClearMatrix(pdev);
            }
        }
    }

    // Step 3: the print mode.
    ModelAnswer rec = Ask(pdev, MI_PRINT_MODES, mode, 1);
    // If the flags are missing, a matrix found in step 2 stays in place with both gray flags.
    if (!rec.Has(16, 4)) return;
    const DWORD f = rec.U32(16);
    const bool b0 = f & 0x1, b1 = f & 0x2, b2 = f & 0x4;
    // The halftone's matrix is kept here and the print mode decides only the flags, so its own
    // matrix is not loaded.
    if (flagsLeftToMode) {
        if (b2 || (b0 && b1)) {
            pdev->ditherFlags |= kDitherGray2 | kDitherGray4;
        } else if (b0) {
            pdev->ditherFlags = (pdev->ditherFlags & ~kDitherGray2) | kDitherGray4;
            if (f & 0x10) pdev->ditherFlags |= kDitherHostImages;
        } else if (b1) {
            pdev->ditherFlags = (pdev->ditherFlags & ~kDitherGray4) | kDitherGray2;
        } else {
            pdev->ditherFlags |= kDitherGray2 | kDitherGray4;
        }
        return;
    }
    const SHORT matrixId = rec.I16(20);
    // The id is signed, so zero and negative values mean no matrix, and at least one of the three
    // low flag bits must be set as well.
    if (matrixId > 0 && (f & 0x7) && CopyMatrix(pdev, static_cast<WORD>(matrixId))) {
        if (b2 || (b0 && b1))
            pdev->ditherFlags = kDitherGray2 | kDitherGray4;
        else if (b0)
            pdev->ditherFlags = (f & 0x10) ? (kDitherGray4 | kDitherHostImages) : kDitherGray4;
        else
            pdev->ditherFlags = kDitherGray2;
        // Must follow the flag assignments above, since it adds to the flags, or resets them along
        // with an all-zero matrix.
        ApplyLevelRule(pdev, kDitherPowerOfTwo);
    }
}

// In fallback mode 1, table 0 is a real table with the built-in curve behind it. In a print mode
// record, id 0 means no curve, and the pointer stays null.
void LoadToneCurve(PdevContext* pdev, int fallbackMode) {
    ClearToneCurve(pdev);
    if (fallbackMode == 1) {
        if (!CopyToneCurve(pdev, 0)) pdev->toneCurve = kBuiltinToneCurve;
        return;
    }
    WORD mode = 0;
    if (!PrintModeIndex(pdev, &mode)) return;
    ModelAnswer rec = Ask(pdev, MI_PRINT_MODES, mode, 4);
    const WORD tableId = rec.U16(2);
    if (rec.Has(2, 2) && tableId > 0) CopyToneCurve(pdev, tableId);
}

// Gives the geometry at the base resolution, from the model or from the built-in Letter and A4
// values. The paper code and text are settled before the id is checked, so they can be set even
// when the result is FALSE.
BOOL ReadPaperGeometry(PdevContext* pdev, WORD paper, WORD orientation, PaperGeometry* out,
                       WORD* paperCode, char* paperText) {
    if (!out) return FALSE;
    if (paperCode) {
        ModelAnswer name = Ask(pdev, MI_PAPER_SIZES, paper, 6);
        *paperCode = name.Has(0, 4) && (name.U16(0) & 1) ? name.U16(2) : kNoPaperCode;
        if (paperText) {
            ModelAnswer ex = Ask(pdev, MI_PAPER_SIZES, paper, 8);
            // When the caller wants text, this fuller record overrides the code found above. A
            // numeric code comes first, then a non-empty name, reported as code 1.
            if (ex.Has(0, sizeof(InfoNameRecordEx))) {
                const WORD flags = ex.U16(0);
                if (flags & 1) {
                    *paperCode = ex.U16(2);
                } else if ((flags & 2) && ex.data()[36]) {
                    *paperCode = 1;
                    // At most 31 bytes are copied and byte 31 is set to zero, so the caller's
                    // buffer must hold 32.
                    std::memcpy(paperText, ex.data() + 36, 31);
                    paperText[31] = 0;
                } else {
                    *paperCode = kNoPaperCode;
                }
            }
        }
    }
    if (paper < 1 || paper > kMaxPaperId) return FALSE;
    const bool landscape = orientation == DMORIENT_LANDSCAPE;
    ModelAnswer rec = Ask(pdev, MI_PAPER_SIZES, paper, 4);
    if (rec.Has(0, sizeof(PaperSizeRecord))) {
        // Offsets in SetValues' order. The record puts the paper size first, so 12 and 14 come
        // last here; the landscape block lies 24 bytes after the portrait one.
        static constexpr uint32_t kPortrait[8] = {16, 18, 20, 22, 24, 26, 12, 14};
        static constexpr uint32_t kLandscape[8] = {40, 42, 44, 46, 48, 50, 36, 38};
        LONG v[8];
        for (int i = 0; i < 8; ++i) v[i] = rec.I16(landscape ? kLandscape[i] : kPortrait[i]);
        SetValues(out, paper, v);
        return TRUE;
    }
    for (const BuiltinPaper& b : landscape ? kBuiltinLandscape : kBuiltinPortrait) {
        if (b.paper != paper) continue;
        SetValues(out, paper, b.values);
        if (paperCode) *paperCode = kNoPaperCode;
        return TRUE;
    }
    return FALSE;
}

// Falls back in steps when the paper has no geometry: custom sizes are computed from the DEVMODE,
// and other ids take the model's default paper, then A4 or Letter. The result is scaled to the
// wanted resolution at the end.
BOOL GetDevicePaperGeometry(PdevContext* pdev, WORD paper, WORD orientation, WORD resolution,
                            PaperGeometry* out, WORD* paperCode, char* paperText) {
    if (!out) return FALSE;
    const WORD base = BaseResolution(pdev);
    if (!ReadPaperGeometry(pdev, paper, orientation, out, paperCode, paperText)) {
        if (paperCode) *paperCode = kNoPaperCode;
        const bool landscape = orientation == DMORIENT_LANDSCAPE;
        if (paper == kCustomPaper || paper > kMaxPaperId) {
            constexpr double kTenthMmPerDot600 = 253.96825396825398;
            const DEVMODEW& dm = pdev->devmode.dm;
            // The DEVMODE size is in tenths of a millimetre, and the constant is close to the 254
            // in an inch. At base 600 a width of 2100 gives 4961.25, and adding 0.5 makes the cast
            // round to nearest: 4961.
            const int w = static_cast<int>(dm.dmPaperWidth / kTenthMmPerDot600 * base + 0.5);
            const int l = static_cast<int>(dm.dmPaperLength / kTenthMmPerDot600 * base + 0.5);
            LONG marginX = 100, marginY = 100;
            ModelAnswer limits = Ask(pdev, MI_CUSTOM_SIZE_LIMITS, 0, 1);
            if (limits.Has(0, 32)) {
                marginX = limits.I16(landscape ? 28 : 20);
                marginY = limits.I16(landscape ? 30 : 22);
            }
            LONG v[8] = {static_cast<LONG>((w - 200) * kTenthMmPerDot600 / base + 0.5),
                         static_cast<LONG>((l - 200) * kTenthMmPerDot600 / base + 0.5),
                         w - 200,
                         l - 200,
                         marginX,
                         marginY,
                         w,
                         l};
            // The DEVMODE size is taken as portrait, so the width and length pairs are swapped.
            // The margins are not, as they were already read for this orientation.
            if (landscape) {
                std::swap(v[0], v[1]);
                std::swap(v[2], v[3]);
                std::swap(v[6], v[7]);
            }
            SetValues(out, kCustomPaper, v);
        } else {
            const bool metric = pdev->devmode.priv.unitFlags & 1;
            ModelAnswer defaults = Ask(pdev, MI_PAPER_SIZES, 0, 1);
            bool found = false;
            if (defaults.Has(0, 4)) {
                const WORD fallback = defaults.U16(metric ? 2 : 0);
                // No code pointer is passed, so the caller still sees kNoPaperCode and not the
                // code of the substitute paper.
                found = ReadPaperGeometry(pdev, fallback, orientation, out, nullptr, nullptr);
            }
            if (!found)
                found = ReadPaperGeometry(pdev, metric ? 9 : 1, orientation, out, nullptr, nullptr);
            if (!found) return FALSE;
        }
    }
    // A resolution of 0 leaves the dots unscaled. With base 600 and resolution 300, a width of
    // 5100 becomes 2550.
    const LONG r = resolution < 1 ? base : resolution;
    LONG* v = Values(out);
    // The first two values are lengths in 0.1 mm and do not depend on the
    // resolution; only the dot values are scaled.
    for (int i = 2; i < 8; ++i) v[i] = static_cast<LONG>(int64_t(v[i]) * r / base);
    return TRUE;
}

BOOL GetSourceRecord(PdevContext* pdev, WORD source, InfoNameRecord* out) {
    if (!out) return FALSE;
    // Standard sources are asked before optional trays, so they win if both know the id.
    for (WORD id : {WORD(MI_PAPER_SOURCES), WORD(MI_OPTIONAL_TRAYS)}) {
        ModelAnswer rec = Ask(pdev, id, source, 4);
        if (rec.Has(0, sizeof(InfoNameRecord))) {
            std::memcpy(out, rec.data(), sizeof(InfoNameRecord));
            return TRUE;
        }
    }
    return FALSE;
}

// Returns the count and a global block that the caller frees, or 0 and a null list when media is
// 0, nothing is left or memory runs out.
DWORD GetSourcesForPaperAndMedia(PdevContext* pdev, WORD paper, WORD media, WORD** list) {
    if (list) *list = nullptr;
    if (!list || media == 0) return 0;
    // A list stored in a record: its count is capped by the slots the record
    // has and by the bytes the answer holds.
    auto readList = [](const ModelAnswer& rec, uint32_t countAt, uint32_t idsAt, uint32_t slots) {
        std::vector<WORD> ids;
        if (!rec.Has(countAt, 2)) return ids;
        uint32_t n = std::min<uint32_t>(rec.U16(countAt), slots);
        for (uint32_t i = 0; i < n && rec.Has(idsAt + 2 * i, 2); ++i)
            ids.push_back(rec.U16(idsAt + 2 * i));
        return ids;
    };
    std::vector<WORD> sources;
    {
        ModelAnswer rec = Ask(pdev, MI_PAPER_SIZES, paper, 4);
        sources = readList(rec, 86, 120, 20);
    }
    // Ids above the standard range can take their sources from the custom size record if they have
    // none of their own.
    if (paper > kMaxPaperId && sources.empty()) {
        ModelAnswer limits = Ask(pdev, MI_CUSTOM_SIZE_LIMITS, 0, 1);
        sources = readList(limits, 66, 100, 20);
    }
    {
        ModelAnswer rec = Ask(pdev, MI_MEDIA_TYPES, media, 3);
        std::vector<WORD> mediaSources = readList(rec, 38, 168, 20);
        // An empty media list sets no limit, and an empty paper list takes over the media's.
        // Otherwise the common sources stay in the paper's order: 1, 2, 4 against 2, 4, 7 leaves
        // 2, 4.
        if (!mediaSources.empty()) {
            if (sources.empty()) {
                sources = mediaSources;
            } else {
                std::erase_if(sources, [&](WORD s) {
                    return std::find(mediaSources.begin(), mediaSources.end(), s) ==
                           mediaSources.end();
                });
            }
        }
    }
    // Assumed number of standard sources when the model gives no answer.
    DWORD standard = 3;
    {
        ModelAnswer rec = Ask(pdev, MI_PAPER_SOURCES, 0, 1);
        if (rec) standard = rec.count();
    }
    const DWORD trays = pdev->devmode.priv.trayCount;
    // Trays are filtered only if the list is longer than the printer can have sources. With 3
    // standard sources and 1 tray, a list of 5 is checked and a list of 4 is kept whole.
    if (standard + trays < sources.size()) {
        // The source records of the optional trays, in tray order: those from
        // the installed count on belong to trays that are not installed.
        ModelAnswer optional = Ask(pdev, MI_OPTIONAL_TRAYS, 0, 3);
        std::vector<WORD> uninstalled;
        constexpr uint32_t kTraySourceSize = sizeof(PaperSourceRecord);
        uint64_t index = 0;
        // Records are walked by position: with one tray installed, record 0 is kept and the ids
        // from record 1 on are removed.
        for (uint64_t off = 0; optional.Has(off, kTraySourceSize); off += kTraySourceSize, ++index)
            if (index >= trays) uninstalled.push_back(optional.U16(off));
        std::erase_if(sources, [&](WORD s) {
            return std::find(uninstalled.begin(), uninstalled.end(), s) != uninstalled.end();
        });
    }
    if (sources.empty()) return 0;
    auto* block = static_cast<WORD*>(GlobalAlloc(GPTR, sources.size() * sizeof(WORD)));
    if (!block) return 0;
    std::copy(sources.begin(), sources.end(), block);
    *list = block;
    return static_cast<DWORD>(sources.size());
}

// Gives 24 only when the model supports the graphics mode, the DEVMODE selects it and the mode
// flags ask for it; missing flags mean 1.
DWORD GetRasterBandDepth(PdevContext* pdev) {
    if (!RasterWanted(pdev)) return 1;
    DWORD flags = 0;
    if (!RasterModeFlags(pdev, &flags)) return 1;
    return (flags & kModeFlagRender24) ? 24 : 1;
}

DWORD TestRasterFlag18(PdevContext* pdev) {
    // The 24-bit flag takes precedence: if it is set, this returns 0 whatever kModeFlagBit18 says.
    if (!RasterWanted(pdev) || GetRasterBandDepth(pdev) != 1) return 0;
    DWORD flags = 0;
    if (!RasterModeFlags(pdev, &flags)) return 0;
    return (flags & kModeFlagBit18) ? 1 : 0;
}

}  // namespace pclscript
