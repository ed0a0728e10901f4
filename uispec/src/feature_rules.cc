// The constraint engine's rules from the model's tables of papers, media
// types, sources and layouts. Rules are added only for registered pairs.
#include <algorithm>
#include <vector>

#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/model_records.h"

namespace uispec {

namespace {

// Adds to what the feature `item` may take while trigger t has value v; repeated calls for the
// same pair add up. A null item, which stands for a pair that isn't registered, is passed over.
void Allow(CKinsokuItem* item, SHORT t, int v, const std::vector<WORD>& values) {
    if (item) item->AddAllowedValues(t, v, values.data(), static_cast<DWORD>(values.size()));
}
void AllowAll(CKinsokuItem* item, SHORT t, int v) {
    if (item) item->GetValueRule(t, v)->allowAll = 1;
}
// Sets the rule of the trigger as a whole, which counts for values of t without a rule of their
// own, so an Allow for one value narrows just that value.
void TriggerAll(CKinsokuItem* item, SHORT t) {
    if (item) item->GetTriggerRule(t)->allowAll = 1;
}

// Turns a bit mask into sort values, lowest bit first: mask 0x5 offers 0x1 and 0x4 to
// MapSortModeBit, and bits it doesn't map are dropped.
std::vector<WORD> SortMethods(DWORD mask) {
    std::vector<WORD> out;
    for (int bit = 0; bit < 32; ++bit) {
        WORD s;
        if ((mask >> bit) & 1 && MapSortModeBit(DWORD(1) << bit, &s)) out.push_back(s);
    }
    return out;
}

// The layout, duplex and sort fields that papers, media and sources share.
struct ClassFields {
    DWORD duplexFlags;  // 0x1 automatic, 0x2 manual duplex
    DWORD sortMask;
    DWORD layoutFlags;  // 0x1 rotated printing, 0x2 booklet, 0x8 no pages per sheet
};

// Adds the rules for one paper, media type or source k under its trigger t. A missing capability
// leaves one value open, such as 1 for duplex (feature 22) or 0 for booklet (feature 10), while a
// present one opens them all.
void ClassRules(CKinsokuList* list, SHORT t, int k, const ClassFields& c, bool rotate) {
    CKinsokuItem* nup = list->FindDependentItem(11, t);
    if (c.layoutFlags & 0x8)
        Allow(nup, t, k, {0});
    else
        AllowAll(nup, t, k);
    CKinsokuItem* duplex = list->FindDependentItem(22, t);
    if (c.duplexFlags & 0x3)
        AllowAll(duplex, t, k);
    else
        Allow(duplex, t, k, {1});
    CKinsokuItem* booklet = list->FindDependentItem(10, t);
    if (c.layoutFlags & 0x2)
        AllowAll(booklet, t, k);
    else
        Allow(booklet, t, k, {0});
    Allow(list->FindDependentItem(9, t), t, k, SortMethods(c.sortMask));
    if (CKinsokuItem* type = list->FindDependentItem(21, t)) {
        // Called for its effect: k gets a rule of its own even when neither bit adds a value. With
        // duplexFlags 0x2, feature 22 is open and this one takes only 1, the manual type; with 0
        // nothing is added here and feature 22 takes only 1.
        type->GetValueRule(t, k);
        if (c.duplexFlags & 0x1) Allow(type, t, k, {0});
        if (c.duplexFlags & 0x2) Allow(type, t, k, {1});
    }
    if (rotate) {
        CKinsokuItem* rotated = list->FindDependentItem(7, t);
        if (c.layoutFlags & 0x1)
            AllowAll(rotated, t, k);
        else
            Allow(rotated, t, k, {0});
    }
}

void ModeRules(CKinsokuList* list, SHORT t, ModelRecords& r, bool keyed) {
    CKinsokuItem* item = list->FindDependentItem(34, t);
    if (!item) return;
    // Values of t that have no mode record stay unrestricted; those with one are limited below.
    TriggerAll(item, t);
    for (DWORD i = 0; i < r.count(); ++i) {
        const int key = keyed ? r.U16(i, 0) : 0;
        const std::vector<WORD> codes = r.List(i, keyed ? 2 : 0, 8, 16);
        AddValuesNotInModeList(item, t, key, codes.data(), static_cast<SHORT>(codes.size()));
    }
}

// Paper is trigger 205. Each paper's media list also serves both covers (features 27 and 29), and
// its source list the cover sources (28 and 30).
void BuildPaperRules(ModelBinding* model, CKinsokuList* list) {
    ModelRecords papers(model, MI_PAPER_SIZES, 0, 4, 160);
    for (DWORD i = 0; i < papers.count(); ++i) {
        const int k = papers.U16(i, 0);
        const std::vector<WORD> media = papers.List(i, 82, 88, 120);
        const std::vector<WORD> sources = papers.List(i, 86, 120, 160);
        for (SHORT f : {SHORT(2), SHORT(27), SHORT(29)})
            Allow(list->FindDependentItem(f, 205), 205, k, media);
        for (SHORT f : {SHORT(3), SHORT(28), SHORT(30)})
            Allow(list->FindDependentItem(f, 205), 205, k, sources);
        ClassRules(list, 205, k, {papers.U16(i, 56), papers.U32(i, 60), papers.U16(i, 76)}, false);
    }
    if (CKinsokuItem* sort = list->FindDependentItem(9, 205)) sort->GetTriggerRule(205);
    ModelRecords modes(model, MI_PAPER_SIZES, 0, 9, 16);
    ModeRules(list, 205, modes, true);
}

// Does for a custom size class what BuildPaperRules does for one paper: k is 456 for normal or 457
// for long sizes, the same numbers that CTrackDM::PaperClass gives. Without a limits record no
// media, source or class rules are added.
void BuildCustomPaperRules(ModelBinding* model, CKinsokuList* list, int k) {
    const WORD infoId = k == 456 ? MI_CUSTOM_SIZE_LIMITS : MI_LONG_PAPER_LIMITS;
    ModelRecords limits(model, infoId, 0, 1, 140);
    if (limits.any()) {
        const std::vector<WORD> media = limits.List(0, 62, 68, 100);
        const std::vector<WORD> sources = limits.List(0, 66, 100, 140);
        Allow(list->FindDependentItem(2, 205), 205, k, media);
        // The covers follow the page here: they get the class's media types only where the
        // paper-to-media pair itself is registered.
        if (list->HasDependency(205, 2))
            for (SHORT f : {SHORT(27), SHORT(29)})
                Allow(list->FindDependentItem(f, 205), 205, k, media);
        Allow(list->FindDependentItem(3, 205), 205, k, sources);
        if (list->HasDependency(205, 3))
            for (SHORT f : {SHORT(28), SHORT(30)})
                Allow(list->FindDependentItem(f, 205), 205, k, sources);
        ClassRules(list, 205, k, {limits.U16(0, 36), limits.U32(0, 40), limits.U16(0, 56)}, false);
    }
    CKinsokuItem* item = list->FindDependentItem(34, 205);
    // This record has no key in front of its list, so k is given directly. The trigger-wide rule
    // for feature 34 was already set by ModeRules in BuildPaperRules, which runs first.
    ModelRecords modes(model, infoId, 0, 4, 16);
    if (item && modes.any()) {
        const std::vector<WORD> codes = modes.List(0, 0, 8, 16);
        AddValuesNotInModeList(item, 205, k, codes.data(), static_cast<SHORT>(codes.size()));
    }
}

// The media types and sources that each custom size class (456 normal, 457
// long) names in its limits record. A media type or source that takes custom
// sizes lets a user paper of that class be chosen under it, as the paper's
// own rules let the paper choose them; without this a user paper would be
// forbidden by the very source its size moved the page to.
struct CustomClassLists {
    std::vector<WORD> media[2], sources[2];
};

CustomClassLists ReadCustomClassLists(ModelBinding* model) {
    CustomClassLists out;
    const WORD infoIds[2] = {MI_CUSTOM_SIZE_LIMITS, MI_LONG_PAPER_LIMITS};
    for (int c = 0; c < 2; ++c) {
        ModelRecords limits(model, infoIds[c], 0, 1, 140);
        // A model without this record leaves the class's lists empty, so WithCustomClasses adds
        // the class to nothing.
        if (!limits.any()) continue;
        out.media[c] = limits.List(0, 62, 68, 100);
        out.sources[c] = limits.List(0, 66, 100, 140);
    }
    return out;
}

// `papers` with each custom size class whose list names `k`.
std::vector<WORD> WithCustomClasses(std::vector<WORD> papers, const std::vector<WORD> (&lists)[2],
                                    int k) {
    // The order has to match ReadCustomClassLists: index 0 is 456, index 1 is 457. If k is 5, the
    // papers are {9, 11} and just the first list holds 5, the result is {9, 11, 456}; the second
    // search keeps a class already there from being added twice.
    const WORD classes[2] = {456, 457};
    for (int c = 0; c < 2; ++c)
        if (std::find(lists[c].begin(), lists[c].end(), static_cast<WORD>(k)) != lists[c].end() &&
            std::find(papers.begin(), papers.end(), classes[c]) == papers.end())
            papers.push_back(classes[c]);
    return papers;
}

void BuildMediaRules(ModelBinding* model, CKinsokuList* list) {
    const CustomClassLists custom = ReadCustomClassLists(model);
    ModelRecords media(model, MI_MEDIA_TYPES, 0, 3, 208);
    CKinsokuItem* front = list->FindDependentItem(28, 230);
    CKinsokuItem* back = list->FindDependentItem(30, 231);
    TriggerAll(front, 230);
    TriggerAll(back, 231);
    for (DWORD i = 0; i < media.count(); ++i) {
        const int k = media.U16(i, 0);
        const std::vector<WORD> papers =
            WithCustomClasses(media.List(i, 34, 40, 168), custom.media, k);
        const std::vector<WORD> sources = media.List(i, 38, 168, 208);
        Allow(list->FindDependentItem(1, 208), 208, k, papers);
        Allow(list->FindDependentItem(3, 208), 208, k, sources);
        // The key is the media type with 0x10000 added: type 5 is filed under 0x10005. Since k
        // comes from a WORD, the added bit can't collide with it.
        Allow(front, 230, k + 0x10000, sources);
        Allow(back, 231, k + 0x10000, sources);
        ClassRules(list, 208, k, {media.U16(i, 4), media.U32(i, 8), media.U16(i, 24)}, false);
    }
    if (CKinsokuItem* sort = list->FindDependentItem(9, 208)) sort->GetTriggerRule(208);
    ModelRecords modes(model, MI_MEDIA_TYPES, 0, 6, 16);
    ModeRules(list, 208, modes, true);
}

void BuildSourceRules(ModelBinding* model, CKinsokuList* list) {
    const CustomClassLists custom = ReadCustomClassLists(model);
    for (WORD infoId : {WORD(MI_PAPER_SOURCES), WORD(MI_OPTIONAL_TRAYS)}) {
        ModelRecords sources(model, infoId, 0, 3, 200);
        for (DWORD i = 0; i < sources.count(); ++i) {
            const int k = sources.U16(i, 0);
            const std::vector<WORD> papers =
                WithCustomClasses(sources.List(i, 34, 40, 168), custom.sources, k);
            const std::vector<WORD> media = sources.List(i, 38, 168, 200);
            Allow(list->FindDependentItem(1, 209), 209, k, papers);
            Allow(list->FindDependentItem(2, 209), 209, k, media);
            // The cover triggers 232 and 233 use the plain source number, without the 0x10000 that
            // the cover media keys carry.
            Allow(list->FindDependentItem(27, 232), 232, k, media);
            Allow(list->FindDependentItem(29, 233), 233, k, media);
            // Sources are the one class with rotation rules, so feature 7 is limited here alone.
            ClassRules(list, 209, k, {sources.U16(i, 4), sources.U32(i, 8), sources.U16(i, 24)},
                       true);
        }
    }
    if (CKinsokuItem* sort = list->FindDependentItem(9, 209)) sort->GetTriggerRule(209);
    if (CKinsokuItem* item = list->FindDependentItem(34, 209)) {
        TriggerAll(item, 209);
        for (WORD infoId : {WORD(MI_PAPER_SOURCES), WORD(MI_OPTIONAL_TRAYS)}) {
            ModelRecords modes(model, infoId, 0, 5, 16);
            ModeRules(list, 209, modes, true);
        }
    }
}

// (t, *) all, then (t, v) allow {value} for each feature.
void OffUnder(CKinsokuList* list, SHORT t, int v, std::initializer_list<SHORT> features,
              WORD value) {
    // `value` is the state the feature is held at: 1 for features 8 and 22, 0 for the others
    // passed in. Under (215, 4), for example, feature 22 is held at 1, while other values of 215
    // leave it free.
    for (SHORT f : features) {
        CKinsokuItem* item = list->FindDependentItem(f, t);
        TriggerAll(item, t);
        Allow(item, t, v, {value});
    }
}

void BuildLayoutRules(ModelBinding* model, CKinsokuList* list) {
    ModelRecords booklet(model, MI_BOOKLET, 0, 1, 9);
    if (booklet.any()) {
        CKinsokuItem* duplex = list->FindDependentItem(22, 213);
        // The & binds tighter than ?:, so bit 0 picks 3 (short-edge) or 2 (long-edge duplex).
        // Either way a booklet has one duplex value left, for example 3 when the byte is 0x1.
        Allow(duplex, 213, 2, {static_cast<WORD>(booklet.U8(0, 8) & 0x1 ? 3 : 2)});
        TriggerAll(duplex, 213);
        CKinsokuItem* reverse = list->FindDependentItem(15, 213);
        if (booklet.U8(0, 0) & 0x8) Allow(reverse, 213, 2, {0});
        TriggerAll(reverse, 213);
        CKinsokuItem* sort = list->FindDependentItem(9, 213);
        Allow(sort, 213, 2, SortMethods(booklet.U32(0, 4)));
        TriggerAll(sort, 213);
    }
    OffUnder(list, 213, 2, {20, 43, 16, 31, 40}, 0);
    OffUnder(list, 213, 2, {8}, 1);

    // The poster layout is held to one side whatever MI_POSTER holds: of the poster limits, just
    // the one on feature 15 depends on that record.
    OffUnder(list, 215, 4, {22}, 1);
    ModelRecords poster(model, MI_POSTER, 0, 1, 1);
    CKinsokuItem* reverse = list->FindDependentItem(15, 215);
    if (poster.any()) {
        if (poster.U8(0, 0) & 0x4) Allow(reverse, 215, 4, {0});
        TriggerAll(reverse, 215);
    }
    OffUnder(list, 215, 4, {18, 20, 43, 16, 37, 38, 31}, 0);
    OffUnder(list, 215, 4, {8}, 1);

    ModelRecords nup(model, MI_NUP, 0, 1, 1);
    if (nup.any()) {
        CKinsokuItem* item = list->FindDependentItem(15, 216);
        if (nup.U8(0, 0) & 0x4) Allow(item, 216, 1, {0});
        TriggerAll(item, 216);
    }
    OffUnder(list, 216, 1, {16, 31}, 0);
}

void BuildDuplexRules(ModelBinding* model, CKinsokuList* list) {
    if (CKinsokuItem* item = list->FindDependentItem(15, 225)) {
        ModelRecords duplex(model, MI_DUPLEX_UNIT, 0, 3, 6);
        for (DWORD i = 0; i < duplex.count(); ++i) {
            const int v = static_cast<SHORT>(duplex.U16(i, 0));
            // The value gets a rule even with neither bit set, which then has nothing added to it;
            // flags 0x3 allow both 0 and 1.
            item->GetValueRule(225, v);
            if (duplex.U16(i, 4) & 0x1) Allow(item, 225, v, {0});
            if (duplex.U16(i, 4) & 0x2) Allow(item, 225, v, {1});
        }
    }
    if (CKinsokuItem* item = list->FindDependentItem(43, 225)) {
        Allow(item, 225, 1, {0});
        TriggerAll(item, 225);
    }
    if (CKinsokuItem* item = list->FindDependentItem(19, 225)) {
        Allow(item, 225, 1, {0, 1});
        Allow(item, 225, 3, {0});
        Allow(item, 225, 2, {0});
    }
    if (CKinsokuItem* item = list->FindDependentItem(8, 225)) {
        TriggerAll(item, 225);
        Allow(item, 225, 2, {1});
        Allow(item, 225, 3, {1});
    }
    if (CKinsokuItem* item = list->FindDependentItem(31, 225)) {
        // The fallback here is a list with 0 rather than allowAll, so duplex 2 and 3 are held at 0
        // and just simplex may take 1.
        item->GetTriggerRule(225)->allowedValues.push_back(0);
        Allow(item, 225, 1, {0, 1});
    }
    if (CKinsokuItem* item = list->FindDependentItem(40, 225)) {
        Allow(item, 225, 1, {0});
        Allow(item, 225, 2, {0, 1});
        Allow(item, 225, 3, {0, 1});
    }
    // Covers by media type and source under the duplex setting (225) and
    // under the duplex setting with its type (235).
    auto coverRules = [&](SHORT feature, ModelRecords& r, DWORD flagsOff) {
        CKinsokuItem* simplex = list->FindDependentItem(feature, 225);
        CKinsokuItem* typed = list->FindDependentItem(feature, 235);
        for (DWORD i = 0; i < r.count(); ++i) {
            const WORD k = r.U16(i, 0);
            const WORD flags = r.U16(i, flagsOff);
            Allow(simplex, 225, 1, {k});
            if (flags & 0x3) {
                Allow(simplex, 225, 2, {k});
                Allow(simplex, 225, 3, {k});
            }
            // The upper half of the key is the duplex setting, the lower half its type: 0x20001 is
            // duplex 2 with type 1, manual. A media type with flags 0x1 is therefore allowed under
            // 0x20000 and 0x30000 but not under 0x20001 or 0x30001. Simplex is allowed with either
            // type.
            Allow(typed, 235, 0x10000, {k});
            Allow(typed, 235, 0x10001, {k});
            if (flags & 0x1) {
                Allow(typed, 235, 0x20000, {k});
                Allow(typed, 235, 0x30000, {k});
            }
            if (flags & 0x2) {
                Allow(typed, 235, 0x20001, {k});
                Allow(typed, 235, 0x30001, {k});
            }
        }
    };
    ModelRecords media(model, MI_MEDIA_TYPES, 0, 3, 208);
    for (SHORT f : {SHORT(27), SHORT(29)}) coverRules(f, media, 4);
    for (WORD infoId : {WORD(MI_PAPER_SOURCES), WORD(MI_OPTIONAL_TRAYS)}) {
        ModelRecords sources(model, infoId, 0, 3, 200);
        for (SHORT f : {SHORT(28), SHORT(30)}) coverRules(f, sources, 4);
    }
}

void BuildOtherRules(ModelBinding* model, CKinsokuList* list) {
    OffUnder(list, 214, 0x20001, {18}, 0);
    ModelRecords copies(model, MI_COPY_CONTROL, 0, 1, 4);
    if (copies.U32(0, 0) & 0x8) OffUnder(list, 211, 0, {23}, 0);
    ModelRecords covers(model, MI_COVER_PAGES, 0, 2, 20);
    if (covers.U32(0, 8) & 0x200) OffUnder(list, 223, 1, {23}, 0);
    if (covers.U32(0, 16) & 0x200) OffUnder(list, 224, 2, {23}, 0);
    ModelRecords graphics(model, MI_GRAPHICS_MODE, 0, 1, 9);
    if (graphics.any()) {
        const BYTE vector = graphics.U8(0, 4), raster = graphics.U8(0, 8);
        // In these bytes a set bit withholds value 1. With raster 0x4, feature 36 under value 1
        // still takes 1, while feature 35 is left with 0.
        if (CKinsokuItem* item = list->FindDependentItem(36, 226)) {
            item->GetValueRule(226, 1);
            item->GetValueRule(226, 0);
            if (!(raster & 0x2)) Allow(item, 226, 1, {1});
            if (!(vector & 0x2)) Allow(item, 226, 0, {1});
        }
        if (CKinsokuItem* item = list->FindDependentItem(35, 226)) {
            Allow(item, 226, 1, {0});
            if (!(raster & 0x4)) Allow(item, 226, 1, {1});
            Allow(item, 226, 0, {0});
            if (!(vector & 0x4)) Allow(item, 226, 0, {1});
        }
    }
    OffUnder(list, 229, 1, {18, 20}, 0);
    // The three keys share the lower half 1, which holds duplex at simplex for each upper half
    // from 1 to 3.
    for (int v : {0x10001, 0x20001, 0x30001}) OffUnder(list, 234, v, {22}, 1);
    OffUnder(list, 238, 1, {10}, 0);
    ModelRecords halftone(model, MI_HALFTONE, 0, 4, 8);
    CKinsokuItem* black = list->FindDependentItem(41, 239);
    CKinsokuItem* contrast = list->FindDependentItem(42, 239);
    TriggerAll(black, 239);
    for (DWORD i = 0; i < halftone.count(); ++i) {
        const int mode = static_cast<SHORT>(halftone.U16(i, 0));
        const DWORD flags = halftone.U32(i, 4);
        // Value 1 is open in every halftone mode with a record; bit 0x40000 withholds 0. CTrackDM
        // asks about that limit when the halftone changes, to switch text as black back off.
        Allow(black, 239, mode, {1});
        if (!(flags & 0x40000)) Allow(black, 239, mode, {0});
        if (contrast) {
            contrast->GetValueRule(239, mode);
            if (!(flags & 0x20000)) Allow(contrast, 239, mode, {1});
        }
    }
    ModelRecords textAsBlack(model, MI_TEXT_AS_BLACK, 0, 1, 1);
    if (CKinsokuItem* item = list->FindDependentItem(41, 240); item && textAsBlack.any()) {
        AllowAll(item, 240, 1);
        for (int v : {2, 3}) {
            Allow(item, 240, v, {0});
            if (textAsBlack.U8(0, 0) & 0x2) Allow(item, 240, v, {1});
        }
    }
    for (SHORT f : {SHORT(23), SHORT(8)}) {
        if (CKinsokuItem* item = list->FindDependentItem(f, 241)) {
            AllowAll(item, 241, 0);
            // A value of 241 other than 0 falls back to this one value: 0 for feature 23, 1 for
            // feature 8.
            item->GetTriggerRule(241)->allowedValues.push_back(f == 23 ? 0 : 1);
        }
    }
    for (SHORT f : {SHORT(18), SHORT(20)}) {
        CKinsokuItem* item = list->FindDependentItem(f, 212);
        Allow(item, 212, 4, {0});
        Allow(item, 212, 5, {0});
        TriggerAll(item, 212);
    }
}

}  // namespace

// Fills one list step by step, the option lists first; `fullLists` matters to those alone. A model
// without some of the tables gets fewer rules and still TRUE, as FALSE is returned just for a null
// list.
BOOL BuildFeatureRules(ModelBinding* model, CKinsokuList* list, BOOL fullLists) {
    if (!list) return FALSE;
    BuildFeatureOptionLists(model, list, fullLists);
    BuildPaperRules(model, list);
    BuildCustomPaperRules(model, list, 456);
    BuildCustomPaperRules(model, list, 457);
    BuildMediaRules(model, list);
    BuildSourceRules(model, list);
    BuildLayoutRules(model, list);
    BuildDuplexRules(model, list);
    BuildOtherRules(model, list);
    return TRUE;
}

}  // namespace uispec
