// The selectable values of the constraint engine's features, read from the
// model data, and the maps from model type codes to DEVMODE option codes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pclscript/common/numeric.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/model_records.h"
#include "uispec/src/paper_queries.h"

namespace uispec {

namespace {

// The lists stop at the record count the model library reported, too.
constexpr bool kCounted = true;

// Strides in bytes of the model records read below. They must match the layout of the answers,
// since ModelRecords finds record i at i times the stride.
constexpr DWORD kPaperSize = 4;
constexpr DWORD kMediaSize = 208;
constexpr DWORD kSourceSize = 200;
constexpr DWORD kDuplexSize = 72;
constexpr DWORD kHalftoneSize = 8;
constexpr DWORD kPrintModeSize = 32;
constexpr DWORD kOutputBinSize = 192;
constexpr DWORD kStapleSize = 24;
constexpr DWORD kPunchSize = 32;
// A bit in the flags word at byte 24 of media and source records. Entries without it stay out of
// features 27 to 30.
constexpr DWORD kCoverUsable = 0x4;
// Where the sort keeps a source copy's position in the model.
constexpr DWORD kSourcePositionOffset = 28;

// For features whose values need no name or icon, hence the zeros. With withDefault false the
// item's default is left as it was.
void AddPlain(CKinsokuList* list, SHORT feature, std::initializer_list<int> values, int def,
              bool withDefault = true) {
    CKinsokuItem* item = list->GetOrCreateItem(feature);
    if (!item) return;
    for (int v : values) item->AddValue(v, 0, 0);
    if (withDefault) item->SetDefault(def);
}

void BuildPaperList(ModelBinding* model, CKinsokuList* list, BOOL fullLists) {
    CKinsokuItem* item = list->GetOrCreateItem(1);
    if (!item) return;
    ModelRecords papers(model, MI_PAPER_SIZES, 0, 3, kPaperSize, kCounted);
    for (DWORD i = 0; i < papers.count(); ++i) {
        const SHORT id = papers.I16(i, 0);
        if (!fullLists && IsPaperTooLarge(model, id)) continue;
        item->AddValue(id, papers.I16(i, 2), 0);
    }
    ModelRecords defaults(model, MI_PAPER_SIZES, 0, 1, 4, kCounted);
    // The default record holds two paper ids, one per unit system: the word at byte 2 for metric,
    // the one at byte 0 otherwise.
    if (defaults.any()) item->SetDefault(defaults.I16(0, list->metric ? 2 : 0));
}

void BuildMediaLists(ModelBinding* model, CKinsokuList* list) {
    ModelRecords media(model, MI_MEDIA_TYPES, 0, 3, kMediaSize, kCounted);
    ModelRecords defaults(model, MI_MEDIA_TYPES, 0, 2, 2, kCounted);
    const SHORT features[] = {2, 27, 29};
    for (SHORT feature : features) {
        CKinsokuItem* item = list->GetOrCreateItem(feature);
        if (!item) continue;
        for (DWORD i = 0; i < media.count(); ++i) {
            // Feature 2 lists every media type, while 27 and 29 take only those flagged for
            // covers. All three read the same two answers, fetched once before the loop.
            if (feature != 2 && !(media.U16(i, 24) & kCoverUsable)) continue;
            item->AddValue(media.I16(i, 0), media.I16(i, 2), 0);
        }
        if (defaults.any()) item->SetDefault(defaults.I16(0, 0));
    }
}

// Merges standard and optional trays into one sorted list for features 3, 28 and 30. The records
// are copied because each gets its position in the combined order written into it, and the answers
// themselves are only handed out as const.
void BuildSourceLists(ModelBinding* model, CKinsokuList* list) {
    ModelRecords standard(model, MI_PAPER_SOURCES, 0, 3, kSourceSize, kCounted);
    ModelRecords optional(model, MI_OPTIONAL_TRAYS, 0, 3, kSourceSize, kCounted);
    const DWORD total = standard.count() + optional.count();
    if (!total) return;
    std::vector<BYTE> block(size_t(total) * kSourceSize, 0);
    DWORD n = 0;
    for (ModelRecords* r : {&standard, &optional})
        for (DWORD i = 0; i < r->count(); ++i, ++n) {
            std::memcpy(&block[size_t(n) * kSourceSize], r->Record(i), kSourceSize);
            // n runs on across both answers, so with three standard trays the first optional one
            // gets position 3. Bytes 28 to 31 of the copy no longer hold model data after this.
            std::memcpy(&block[size_t(n) * kSourceSize + kSourcePositionOffset], &n, 4);
        }
    std::vector<const BYTE*> order;
    for (DWORD i = 0; i < total; ++i) order.push_back(&block[size_t(i) * kSourceSize]);
    // std::sort does not keep equal elements in order, so the stored position has to decide
    // between them. The pointers lead into block, which must not grow once order is filled.
    std::sort(order.begin(), order.end(),
              [](const BYTE* a, const BYTE* b) { return CompareSourceRecords(a, b) < 0; });
    ModelRecords defaults(model, MI_PAPER_SOURCES, 0, 2, 2, kCounted);
    const SHORT features[] = {3, 28, 30};
    for (SHORT feature : features) {
        CKinsokuItem* item = list->GetOrCreateItem(feature);
        if (!item) continue;
        for (const BYTE* rec : order) {
            SHORT source, name;
            WORD flags;
            std::memcpy(&source, rec, 2);
            std::memcpy(&name, rec + 2, 2);
            std::memcpy(&flags, rec + 24, 2);
            if (feature != 3 && !(flags & kCoverUsable)) continue;
            item->AddValue(source, name, 0);
        }
        if (defaults.any()) item->SetDefault(defaults.I16(0, 0));
    }
}

int HalftoneIcon(SHORT mode) {
    switch (mode) {
        case 1:
            return 2173;
        case 2:
            return 2155;
        case 3:
            return 2156;
        case 6:
            return 2174;
        case 8:
            return 2172;
        default:
            return 2157;
    }
}

}  // namespace

WORD MapOutputBinCode(WORD type) {
    return pclscript::OutputTrayFromNumber(type);
}

WORD MapStapleCode(WORD type) {
    return pclscript::StapleCodeFromRecord(type);
}

WORD MapPunchCode(WORD type) {
    return pclscript::PunchCodeFromRecord(type);
}

// Turns one bit of the model's sort mask into the option value. The values do not follow the bit
// positions: 0x4 gives 4, but 0x10 gives 2. On FALSE *out is not written, and out may be null when
// only the test is wanted.
BOOL MapSortModeBit(DWORD bit, WORD* out) {
    WORD v;
    switch (bit) {
        case 0x1:
            v = 0;
            break;
        case 0x2:
            v = 1;
            break;
        case 0x4:
            v = 4;
            break;
        case 0x8:
            v = 5;
            break;
        case 0x10:
            v = 2;
            break;
        case 0x20:
            v = 3;
            break;
        default:
            return FALSE;
    }
    if (out) *out = v;
    return TRUE;
}

// Three-way comparison in which the larger key goes first: source 7 leads, then source 4, then the
// rest by position. Sources 1, 4, 2, 7 at positions 0 to 3 come out as 7, 4, 1, 2. Both records
// must already carry their position at byte 28.
int CompareSourceRecords(const void* a, const void* b) {
    auto key = [](const void* r) {
        SHORT source;
        std::memcpy(&source, r, 2);
        return source == 7 ? 2 : source == 4 ? 1 : 0;
    };
    auto position = [](const void* r) {
        DWORD p;
        std::memcpy(&p, static_cast<const BYTE*>(r) + kSourcePositionOffset, 4);
        return p;
    };
    const int ka = key(a), kb = key(b);
    if (ka != kb) return ka > kb ? -1 : 1;
    const DWORD pa = position(a), pb = position(b);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// Fills the engine's list feature by feature, partly from model answers and partly from fixed
// values. A failed query reads as zero records, so it adds no values and does not stop the
// features after it. RefreshCustomPaperOptions needs item 1 from here.
void BuildFeatureOptionLists(ModelBinding* model, CKinsokuList* list, BOOL fullLists) {
    if (!list) return;
    BuildPaperList(model, list, fullLists);
    BuildMediaLists(model, list);
    BuildSourceLists(model, list);

    if (CKinsokuItem* item = list->GetOrCreateItem(22)) {
        ModelRecords duplex(model, MI_DUPLEX_UNIT, 0, 2, kDuplexSize, kCounted);
        for (DWORD i = 0; i < duplex.count(); ++i)
            item->AddValue(duplex.I16(i, 0), duplex.I16(i, 2), 0);
        item->SetDefault(1);
    }
    AddPlain(list, 10, {2, 0}, 0);
    AddPlain(list, 11, {1, 0}, 0);
    AddPlain(list, 14, {4, 0}, 0);
    AddPlain(list, 12, {8, 0}, 0);
    AddPlain(list, 13, {16, 0}, 0);
    if (CKinsokuItem* item = list->GetOrCreateItem(15)) {
        item->AddValue(1, 0, 0);
        item->AddValue(0, 0, 0);
        ModelRecords reverse(model, MI_REVERSE_ORDER, 0, 2, 8, kCounted);
        item->SetDefault(reverse.any() ? static_cast<int>(reverse.U32(0, 4)) : 0);
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(9)) {
        ModelRecords sort(model, MI_SORT, 0, 2, 8, kCounted);
        if (sort.any()) {
            // Bytes 0 to 3 hold one bit per mode. A mask of 0x15 has bits 0, 2 and 4 set and adds
            // the values 0, 4 and 2, in that order; bits from 0x40 up have no mapping and are
            // skipped.
            const DWORD mask = sort.U32(0, 0);
            for (int bit = 0; bit < 32; ++bit) {
                WORD value;
                if ((mask >> bit) & 1 && MapSortModeBit(DWORD(1) << bit, &value))
                    item->AddValue(value, 0, 0);
            }
            item->SetDefault(static_cast<int>(sort.U32(0, 4)));
        }
    }
    AddPlain(list, 7, {0, 1}, 0);
    if (CKinsokuItem* item = list->GetOrCreateItem(21)) {
        item->AddValue(0, 4105, 0);
        item->AddValue(1, 4106, 0);
        item->SetDefault(0);
    }
    AddPlain(list, 8, {1, 0}, 1);
    AddPlain(list, 16, {0, 1}, 0);
    AddPlain(list, 18, {0, 1}, 0);
    AddPlain(list, 20, {0, 2}, 0);
    for (SHORT feature : {SHORT(17), SHORT(19)}) {
        if (CKinsokuItem* item = list->GetOrCreateItem(feature)) {
            item->AddValue(0, 6051, 0);
            item->AddValue(1, 6050, 0);
            item->SetDefault(0);
        }
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(23)) {
        item->AddValue(0, 6001, 0);
        if (fullLists) item->AddValue(1, 6002, 0);
        item->SetDefault(0);
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(31)) {
        item->AddValue(0, 0, 0);
        item->AddValue(1, 0, 0);
        // As the DEVMODE defaults read the record: its default word 2 prints
        // blank pages, and no word the data holds skips them.
        ModelRecords blank(model, MI_BLANK_PAGES, 0, 1, 5, kCounted);
        item->SetDefault(blank.any() ? 0 : 1);
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(32)) {
        // Data older than the 16-bit entries lists the modes in the earlier
        // form, whose entries begin alike; without them every mode would be
        // refused and the model's own halftone replaced by none.
        const DWORD listed =
            ModelRecords(model, MI_HALFTONE, 0, 5, kHalftoneSize, kCounted).any() ? 5 : 3;
        ModelRecords modes(model, MI_HALFTONE, 0, listed, kHalftoneSize, kCounted);
        for (DWORD i = 0; i < modes.count(); ++i) {
            const SHORT mode = modes.I16(i, 0);
            item->AddValue(mode, GetHalftoneNameId(model, mode), HalftoneIcon(mode));
        }
        ModelRecords def(model, MI_HALFTONE, 0, 6, 2, kCounted);
        // The model's own default record wins, then the first listed mode. With neither, the
        // item's default is not touched.
        if (def.any())
            item->SetDefault(def.I16(0, 0));
        else if (modes.any())
            item->SetDefault(modes.I16(0, 0));
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(33)) {
        ModelRecords graphics(model, MI_GRAPHICS_MODE, 0, 1, 1, kCounted);
        // Without a record U8 yields 0, so neither value is offered; bits of 0x3 offer both.
        const BYTE bits = graphics.U8(0, 0);
        if (bits & 0x1) item->AddValue(0, 3285, 2166);
        if (bits & 0x2) item->AddValue(1, 3286, 2167);
        item->SetDefault(0);
    }
    if (CKinsokuItem* item = list->GetOrCreateItem(34)) {
        ModelRecords modes(model, MI_PRINT_MODES, 0, 1, kPrintModeSize, kCounted);
        for (DWORD i = 0; i < modes.count(); ++i) {
            const SHORT value = MapResolutionModeCode(modes.I16(i, 0));
            // The icon follows the mapped code, not the model's mode number: 2 gets 2151, 3 gets
            // 2152, anything else 2150.
            item->AddValue(value, modes.I16(i, 2), value == 2 ? 2151 : value == 3 ? 2152 : 2150);
        }
        ModelRecords def(model, MI_PRINT_MODES, 0, 2, 2, kCounted);
        item->SetDefault(def.any() ? def.I16(0, 0) : 2);
    }
    for (SHORT feature : {SHORT(35), SHORT(37), SHORT(38), SHORT(40), SHORT(41), SHORT(43)})
        AddPlain(list, feature, {0, 1}, 0);
    AddPlain(list, 36, {1}, 0, false);
    AddPlain(list, 42, {1}, 0, false);
    if (CKinsokuItem* item = list->GetOrCreateItem(39)) {
        const int names[][2] = {{0, 4555}, {1, 4556}, {2, 4557}, {4, 4558}, {8, 4559}};
        for (const auto& n : names) item->AddValue(n[0], n[1], 0);
    }
}

// Replaces the user papers of feature 1 with the current ones. Values above 455 count as user
// papers and are removed first, so a deleted one does not linger, while the other papers stay.
// Item 1 must exist already, because FindItem is used and not GetOrCreateItem. When there are no
// records the removal still stands and the result is TRUE.
BOOL RefreshCustomPaperOptions(ModelBinding* model, CKinsokuList* list, CUserPaper* papers) {
    if (!list || !papers) return FALSE;
    CKinsokuItem* item = list->FindItem(1);
    if (!item) return FALSE;
    std::erase_if(item->values, [](const auto& atom) { return atom->value > 455; });
    // The values were erased directly from the vector, so the item is marked by hand, even if no
    // paper is added afterwards.
    item->nodesDirty = 1;
    for (WORD i = 0; papers->records && i < papers->count; ++i) {
        const UserPaperRecord& paper = papers->records[i];
        const int index = item->AddValue(paper.paperId, 0, 0);
        if (index < 0 || index >= static_cast<int>(item->values.size())) continue;
        // The rules name user papers by the class of their size.
        const bool isLong =
            IsLongPaperSize(model, paper.widthMm10 / 10.0, paper.lengthMm10 / 10.0, TRUE);
        // The sizes were divided by 10 for the test, so a length of 2970 is judged as 297.0. The
        // entry was added under the paper's own id; just judgedValue takes the class.
        item->values[index]->judgedValue = isLong ? 457 : 456;
    }
    return TRUE;
}

void BuildOutputBinOptions(CapabilityChecker* checker, CKinsokuList* list,
                           InstalledOptionEntry* finisher) {
    if (!list || !finisher || !checker) return;
    const ModelBinding* model = checker->model();
    ModelRecords bins(model, MI_FINISHERS, static_cast<WORD>(finisher->optionId), 6, kOutputBinSize,
                      kCounted);
    ModelRecords record(model, MI_FINISHERS, static_cast<WORD>(finisher->optionId), 3, 58,
                        kCounted);
    // The default bin type is the last word of the 58-byte finisher record; without that record
    // the default is 0.
    const WORD def = record.any() ? MapOutputBinCode(record.U16(0, 56)) : 0;
    // Leaving before GetOrCreateItem means a finisher without bins does not create feature 4.
    if (!bins.any()) return;
    CKinsokuItem* item = list->GetOrCreateItem(4);
    if (!item) return;
    InstalledOptionTable* options = checker->options();
    for (DWORD i = 0; i < bins.count(); ++i) {
        const WORD type = bins.U16(i, 4);
        const WORD code = MapOutputBinCode(type);
        const OptionTableRow* row = FindOptionRow(kOutputBinOptionTable, 9, code);
        if (!row) continue;
        if (options) {
            const InstalledOptionEntry* unit =
                options->LookupEntry(MI_OUTPUT_TRAYS, static_cast<SHORT>(type));
            // A bin with an entry among the optional trays is offered only while that tray is
            // installed; one without an entry is kept. The lookup goes by the model's type, not by
            // the mapped code.
            if (unit && !unit->installed) continue;
        }
        item->AddValue(code, bins.I16(i, 6), static_cast<int>(row->iconId));
    }
    item->SetDefault(def);
}

void BuildStapleAndPunchOptions(CapabilityChecker* checker, CKinsokuList* list,
                                InstalledOptionEntry* finisher) {
    if (!list || !finisher || !checker) return;
    const ModelBinding* model = checker->model();
    const WORD index = static_cast<WORD>(finisher->optionId);
    // installed is tested as a set of flags here, not as a plain yes or no. The item is requested
    // only once the flag is set and records exist, so a finisher that cannot staple does not
    // create feature 6.
    if (finisher->installed & kFinisherStaple) {
        ModelRecords staples(model, MI_FINISHERS, index, 5, kStapleSize, kCounted);
        if (staples.any()) {
            if (CKinsokuItem* item = list->GetOrCreateItem(6)) {
                for (DWORD i = 0; i < staples.count(); ++i)
                    item->AddValue(MapStapleCode(staples.U16(i, 2)), staples.I16(i, 4), 0);
                item->SetDefault(0);
            }
        }
    }
    if (finisher->installed & kFinisherPunch) {
        ModelRecords punches(model, MI_FINISHERS, index, 10, kPunchSize, kCounted);
        if (punches.any()) {
            if (CKinsokuItem* item = list->GetOrCreateItem(5)) {
                for (DWORD i = 0; i < punches.count(); ++i) {
                    const WORD code = MapPunchCode(punches.U16(i, 2));
                    const OptionTableRow* row = FindOptionRow(kPunchOptionTable, 4, code);
                    // A punch code needs a row in the table, which supplies its icon; staple codes
                    // are added without such a lookup.
                    if (row) item->AddValue(code, punches.I16(i, 4), static_cast<int>(row->iconId));
                }
                item->SetDefault(0);
            }
        }
    }
}

// The answer starts with 8 bytes that are skipped, followed by the ANSI name up to a zero byte or
// the end of the answer, so 20 bytes hold a name of 12 at most. FALSE means the query failed or
// nothing follows the first 8 bytes. An empty name still returns TRUE, with *out empty.
BOOL GetProfileFileName(ModelBinding* model, int, std::u16string* out) {
    if (!out) return FALSE;
    out->clear();
    ModelSpecQuery query(model, MI_MODULE_LIST, 4, 1);
    drv::LeReader r = query.Reader();
    if (query.lastError() != 0 || r.size() <= 8) return FALSE;
    std::string narrow;
    for (uint64_t off = 8; off < r.size() && r.U8(off); ++off)
        narrow.push_back(static_cast<char>(r.U8(off)));
    if (!narrow.empty()) {
        const int n = static_cast<int>(narrow.size());
        std::vector<WCHAR> wide(narrow.size() + 1, 0);
        // n wide characters are enough, since no ANSI character becomes more UTF-16 units than it
        // has bytes. The length is passed explicitly, so got counts no terminator; a failed
        // conversion gives 0 and an empty name.
        const int got = MultiByteToWideChar(CP_ACP, 0, narrow.data(), n, wide.data(), n);
        out->assign(reinterpret_cast<const char16_t*>(wide.data()), got > 0 ? got : 0);
    }
    return TRUE;
}

}  // namespace uispec
