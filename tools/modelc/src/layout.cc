// The stored layout of every section of a driver data file, by format
// version. Fields are named in stored order; a Band says which formats store
// a field. Names follow what the rest of the driver uses each value for;
// values nobody has a name for are named by their stored offset (w8, v12...).
#include "codec.h"
#include "mdlspec/formats.h"

namespace modelc {
namespace {

// The Ty names the value's type, not its stored width: num gives even a U16 or I16 a 4-byte slot.
// The offset names show it. In ColorManagement, table1 starts at byte 20 and holds ten U16 values,
// and the next field is w60, so the table takes 40 bytes.
constexpr Ty U32 = Ty::U32;
constexpr Ty U16 = Ty::U16;
constexpr Ty I16 = Ty::I16;

// {u32 flags; u32 code; char name[32]} and, where the format has it, name2.
void NameBlock(Codec& c, Band block, Band name2) {
    // The block takes 4 + 4 + 32 = 40 bytes, or 72 where name2 is stored too. Callers choose the
    // two bands separately because papers, media and finisher items gained name2 in different
    // formats.
    c.object(
        "nameBlock",
        [&] {
            c.num("flags", U16);
            c.num("code", U16);
            c.chars("name", 32);
            c.chars("name2", 32, name2);
        },
        block);
}

// The tail that paper, media and source entries share: list A, one value,
// list B, then the pieces later formats added.
struct TailKeys {
    // The three kinds of entry store the same shape but name the lists after each other: a paper
    // lists media and sources, a medium lists papers and sources, a source lists papers and media.
    // The struct carries only those key names, in stored order.
    const char* list_a;
    const char* x;
    const char* list_b;
};

// With both lists empty this takes 12 bytes: two list counts and x, 4 bytes each. That is the "+
// 12" in the entry sizes that PaperSizes, MediaTypes, PaperSources and OptionalTrays pass.
void TailStart(Codec& c, const TailKeys& k) {
    c.countedList(k.list_a, U16);
    c.num(k.x, U16);
    c.countedList(k.list_b, U16);
}

// These three values follow modesNotAllowed wherever they are used, so callers must keep this call
// after that list. In a source entry the cover texts still come after them.
void LinkValues(Codec& c) {
    Band b = since(mdlspec::kFmtLinkValues);
    c.num("mediaGroup", U32, b);
    c.num("sourceGroup", U32, b);
    c.num("linkFlags", U32, b);
}

// ---- texts, module list, web addresses -------------------------------------

void Texts(Codec& c) {
    static const char* const plain[] = {"text1", "text2",        "text3",
                                        "text4", "dataFileName", "watermarkFileName"};
    // The ids start at 1 and the array at 0, so id 6 reads plain[5], the last name. The loop bound
    // and the array length must change together.
    for (int id = 1; id <= 6; ++id) {
        const char* key = plain[id - 1];
        // Here, as in the other sections that pass false, a field in the body carries the
        // section's own key. Sections that pass true hold fields with names of their own. The body
        // captures key by reference, so it has to run before this loop step ends.
        c.section(id, key, {}, false, [&] { c.ztext(key); });
    }
}

// Serves the sections that hold one counted text and nothing else. They use ctext, while sections
// 1 to 6 use ztext, so an id can't be moved from one group to the other without changing how its
// text is stored.
void CountedText(Codec& c, int id, const char* key) {
    c.section(id, key, {}, false, [&] { c.ctext(key, 0xFFFFFF, false); });
}

void ModuleList(Codec& c) {
    c.section(7, "modules", {}, false, [&] {
        // The second argument is the stored size of one element: 4 for kind, 4 for suffixCode and
        // 16 for name make 24. Where an element has lists or fields that came with later formats,
        // the figure leaves their contents out, so it is a lower bound.
        c.counted("modules", 24, [&] {
            c.num("kind", U16);
            c.num("suffixCode", U32);
            c.chars("name", 16);
        });
    });
}

void WebAddresses(Codec& c) {
    c.section(18, "webAddresses", {}, false, [&] {
        // The key takes 4 bytes and a text without characters another 4 for its length, which
        // gives 8.
        c.counted("webAddresses", 8, [&] {
            c.num("key", U16);
            c.ctext("text", 253, false);
        });
    });
}

void ModelName(Codec& c) {
    c.section(14, "modelName", {}, false, [&] {
        c.ctext("modelName", 0xFFFFFF, false);
        // This second text follows the first directly and exists only from kFmtPjlItemList, the
        // same format that adds the item list of section 65.
        c.ctext("modelPersonality", 0xFFFFFF, true, since(mdlspec::kFmtPjlItemList));
    });
}

// ---- fixed blocks -----------------------------------------------------------

struct Word {
    const char* key;
    // Selects the value type only. A U16 word still fills 4 bytes, so changing the type here does
    // not move the words after it.
    Ty ty;
    int from;  // first format that stores it
};

// Describes a section that is just a row of single values. The section has its own first format,
// and each word has one as well, so a word can be newer than its section. In section 23, maxCopies
// is there from the start and w4 joins at kFmtTrayNames. Words must be listed in stored order,
// because the loop takes them one after another.
void Block(Codec& c, int id, const char* key, int from, std::initializer_list<Word> words) {
    c.section(id, key, since(from), true, [&] {
        for (const Word& w : words) c.num(w.key, w.ty, since(w.from));
    });
}

// Shared by sections 60 to 62 and by the mailbox sections 73 and 74. The mailbox sections
// themselves begin at kFmtModesNotAllowed, so for them the class and length fields are there
// whenever the section is, and only the two extra-character texts still depend on the format.
void JobType(Codec& c, int id, const char* key, int from) {
    c.section(id, key, since(from), true, [&] {
        c.num("flags", U32);
        c.num("requirements", U32);
        c.num("idCharClasses", U32, since(mdlspec::kFmtModesNotAllowed));
        c.num("idLength", U16, since(mdlspec::kFmtModesNotAllowed));
        // The text sits between idLength and passwordCharClasses, so formats that have it must
        // take it here. Older formats go straight on to the password fields and mark the key as
        // absent at the end of the section.
        if (c.fv() >= mdlspec::kFmtJobExtraChars) c.chars("idExtraChars", 32);
        c.num("passwordCharClasses", U32, since(mdlspec::kFmtModesNotAllowed));
        c.num("passwordLength", U16, since(mdlspec::kFmtModesNotAllowed));
        c.chars("passwordExtraChars", 32, since(mdlspec::kFmtJobExtraChars));
        // This is the exact opposite of the condition above, so the key is handled once in each
        // format: either as 32 stored characters or as absent.
        if (c.fv() < mdlspec::kFmtJobExtraChars) c.absent("idExtraChars");
    });
}

void Booklet(Codec& c) {
    c.section(29, "booklet", {}, true, [&] {
        c.num("flags", U32);
        c.num("sortMask", U32);
        // The three words were inserted in the middle, not appended. Before this format
        // duplexNeeds sits at byte 8, and from it on at byte 20, so offsets after sortMask hold
        // for one range of formats only.
        Band b283 = since(mdlspec::kFmtFinisherItemLists);
        c.num("w8", U32, b283);
        c.num("w12", U32, b283);
        c.num("w16", U32, b283);
        c.num("duplexNeeds", U32);
        c.num("requirements", U32);
        c.num("gutterDefaultIn", U16, since(mdlspec::kFmtMediaName2));
        // The default in inches above came earlier than the other gutter values, so it has a band
        // of its own. This loop and the next take their keys in stored order, and reordering a key
        // list would swap the values.
        for (const char* k : {"gutterMaxIn", "gutterDefaultMm", "gutterMaxMm"})
            c.num(k, U16, since(mdlspec::kFmtModesNotAllowed));
        for (const char* k : {"gutterLimit1", "gutterLimit2", "gutterLimit3", "gutterLimit4"})
            c.num(k, U32, since(mdlspec::kFmtModesNotAllowed));
    });
}

void ColorManagement(Codec& c) {
    c.section(55, "colorManagement", {}, true, [&] {
        c.num("w0", U32);
        c.num("w4", U16);
        c.num("w8", U32);
        c.num("w12", U16);
        c.num("w16", U32);
        // Ten U16 values in 4-byte slots fill bytes 20 to 59, which puts the next field at 60. In
        // the same way table2 runs from 64 to 103, ahead of w104.
        c.nums("table1", 10, U16);
        c.num("w60", U32);
        c.nums("table2", 10, U16);
        c.num("w104", U32);
        c.num("colorModeDefault", U16);
        c.num("w112", U32);
        c.num("icmMethodDefault", U16);
        c.num("intentDefault", U16);
    });
}

// The first two fields exist in all formats of the section. The rule fields arrive together at
// kFmtTrayNames, so an older section ends after 8 bytes.
void DeptCode(Codec& c) {
    c.section(63, "deptCode", {}, true, [&] {
        c.num("flags", U32);
        c.num("requirements", U32);
        c.num("ruleFlags", U32, since(mdlspec::kFmtTrayNames));
        c.num("maxLength", U16, since(mdlspec::kFmtTrayNames));
        c.chars("extraChars", 32, since(mdlspec::kFmtTrayNames));
    });
}

// ---- paper handling ---------------------------------------------------------

void PaperSizes(Codec& c) {
    c.section(20, "paperSizes", {}, true, [&] {
        // The fixed part of a paper is 22 values of 4 bytes, 88 in all, and the tail with empty
        // lists adds 12. The name block, pairs, modesNotAllowed and link values are left out
        // because older formats lack them.
        uint32_t n = c.count("papers", 88 + 12);
        c.num("flags", U32);
        c.num("defaultMetric", U16);
        c.num("defaultOther", U16);
        c.num("baseResolution", U16);
        // The count is stored ahead of flags and the defaults, while the papers come after them.
        // That is why count and entries are separate calls here, with n carried between them;
        // counted would expect the elements right behind the count.
        c.entries("papers", n, [&] {
            c.num("id", U16);
            c.num("stringId", U16);
            c.num("unitKind", U16);
            c.num("width", U16);
            c.num("length", U16);
            c.num("widthDots", U16);
            c.num("lengthDots", U16);
            c.num("marginX", U16);
            c.num("marginY", U16);
            c.num("portrait36", I16);
            c.num("portrait40", I16);
            c.num("landMarginX", U16);
            c.num("landMarginY", U16);
            c.num("landscape52", I16);
            c.num("landscape56", I16);
            c.num("duplexFlags", U32);
            c.num("sortMask", U32);
            c.num("v68", U32);
            c.num("v72", U32);
            c.num("v76", U32);
            c.num("layoutFlags", U32);
            // It fills bytes 84 to 87 and ends the fixed part of the entry. What follows has
            // variable length, so later fields have no fixed offset and depend on the lists before
            // them being walked in full.
            c.num("mediaAsked", U16);
            TailStart(c, {"media", "sourceAsked", "sources"});
            NameBlock(c, since(mdlspec::kFmtNameBlocks), since(mdlspec::kFmtPaperName2));
            c.pairList("pairs", since(mdlspec::kFmtPaperPairs));
            c.countedList("modesNotAllowed", U16, since(mdlspec::kFmtModesNotAllowed));
            LinkValues(c);
        });
    });
}

// Used for section 21 and section 75, which share one layout, so any change here affects both. It
// resembles a paper entry but has maximum and minimum sizes in place of one size, and no pairs
// list.
void SizeLimits(Codec& c, int id, const char* key) {
    c.section(id, key, {}, true, [&] {
        // The fields in this band are scattered through the section, not added at its end. The
        // names that carry an offset, such as portrait44, are right only with the band present.
        // Without marginX and marginY that field starts at byte 36.
        Band b264 = since(mdlspec::kFmtSizeLimitMargins);
        c.num("flags", U32);
        for (const char* k : {"maxWidth", "maxLength", "maxWidthDots", "maxLengthDots", "minWidth",
                              "minLength", "minWidthDots", "minLengthDots"})
            c.num(k, U16);
        c.num("marginX", U16, b264);
        c.num("marginY", U16, b264);
        c.num("portrait44", I16);
        c.num("portrait48", I16);
        c.num("landMarginX", U16, b264);
        c.num("landMarginY", U16, b264);
        c.num("landscape60", I16);
        c.num("landscape64", I16);
        for (const char* k : {"duplexFlags", "sortMask", "v76", "v80", "v84", "layoutFlags"})
            c.num(k, U32);
        c.num("value92", U16, b264);
        c.countedList("media", U16);
        c.num("sourceAsked", U16, b264);
        c.countedList("sources", U16);
        NameBlock(c, since(mdlspec::kFmtNameBlocks), since(mdlspec::kFmtPaperName2));
        c.countedList("modesNotAllowed", U16, since(mdlspec::kFmtModesNotAllowed));
        c.num("maxUserPapers", U16, since(mdlspec::kFmtUserPapers));
        LinkValues(c);
    });
}

void MediaTypes(Codec& c) {
    c.section(22, "mediaTypes", {}, true, [&] {
        // Nine fixed values of 4 bytes make 36, and the shared tail with empty lists adds 12. The
        // count comes before default, so the entries are taken in a separate step.
        uint32_t n = c.count("media", 36 + 12);
        c.num("default", U16);
        c.entries("media", n, [&] {
            c.num("id", U16);
            c.num("stringId", U16);
            c.num("duplexFlags", U32);
            c.num("sortMask", U32);
            c.num("v16", U32);
            c.num("v20", U32);
            c.num("flags", U32);
            c.num("v28", U32);
            c.num("paperAsked", U16);
            TailStart(c, {"papers", "sourceAsked", "sources"});
            NameBlock(c, since(mdlspec::kFmtNameBlocks), since(mdlspec::kFmtMediaName2));
            c.countedList("modesNotAllowed", U16, since(mdlspec::kFmtModesNotAllowed));
            LinkValues(c);
        });
        // Stored behind the last entry, so its position depends on the length of all the entries.
        // A mistake in any field above would show up here as a wrong value.
        c.num("trailingFlags", U32, since(mdlspec::kFmtTrailingFlags));
    });
}

// Describes one paper source, both in the main list of section 24 and inside an optional tray. The
// in_unit switch adds a single field near the front, and the rest is shared, so an edit for one
// place changes the other.
void SourceEntry(Codec& c, bool in_unit) {
    c.num("id", U16);
    c.num("stringId", U16);
    // This field moves the ones after it by 4 bytes, so v16 and v28 name the offsets of an entry
    // without it. Passing true for a source in the main list would shift that entry from
    // duplexFlags on.
    if (in_unit) c.num("unitSourceFlags", U32, since(mdlspec::kFmtUnitNameBlocks));
    c.num("duplexFlags", U32);
    c.num("sortMask", U32);
    c.num("v16", U32);
    c.num("v20", U32);
    c.num("flags", U32);
    c.num("v28", U32);
    c.num("paperAsked", U16);
    TailStart(c, {"papers", "mediaAsked", "media"});
    // The second band differs from the default {} that DuplexUnit passes, whose 80-byte entries
    // count name2 in all formats. The two spellings are not interchangeable.
    NameBlock(c, since(mdlspec::kFmtNameBlocks), Band{0, 0});
    c.countedList("modesNotAllowed", U16, since(mdlspec::kFmtModesNotAllowed));
    LinkValues(c);
    c.chars("frontCoverText", 32, since(mdlspec::kFmtCoverTexts));
    c.chars("backCoverText", 32, since(mdlspec::kFmtCoverTexts));
}

void PaperSources(Codec& c) {
    c.section(24, "paperSources", {}, true, [&] {
        uint32_t n = c.count("sources", 36 + 12);
        c.num("default", U16);
        c.entries("sources", n, [&] { SourceEntry(c, false); });
    });
}

void OptionalTrays(Codec& c) {
    c.section(26, "optionalTrays", {}, false, [&] {
        // Four values of 4 bytes plus the counts of two empty lists make 24. The 16-character name
        // is not included, since trays had none before kFmtTrayNames.
        c.counted("optionalTrays", 24, [&] {
            c.num("id", U16);
            c.num("value", U16);
            c.num("flags", U32);
            c.num("w12", U16);
            c.chars("name", 16, since(mdlspec::kFmtTrayNames));
            c.countedList("ids", U16);
            // Sources are nested inside the tray, each with its own lists. The 48 is the size of a
            // source without unitSourceFlags, which only later formats store.
            c.counted("sources", 36 + 12, [&] { SourceEntry(c, true); });
        });
    });
}

// ---- duplex, finishers, output trays, storage, memory -------------------------

void DuplexUnit(Codec& c) {
    c.section(25, "duplexUnit", {}, true, [&] {
        c.num("flags", U32);
        c.num("autoRequirements", U32);
        c.num("manualRequirements", U32);
        c.num("autoMemoryMin", U32);
        c.num("manualMemoryMin", U32);
        // The value here takes 2 bytes, unlike with num, and the pad below fills the rest of the
        // 4-byte slot. Dropping the pad, or using num with it, would shift the mode count and
        // everything behind it by 2 bytes.
        c.num16("optionValue", U16);
        c.pad(2);
        Band b267 = since(mdlspec::kFmtPaperPairs);
        // An entry is id and stringId at 4 bytes each plus a full name block of 72, which makes
        // 80. The count and the entries take the same band, so a format without the list has
        // neither of them.
        uint32_t n = c.count("modes", 80, b267);
        c.entries(
            "modes", n,
            [&] {
                c.num("id", U16);
                c.num("stringId", U16);
                c.num("marginStringId", U16, since(mdlspec::kFmtTrailingFlags));
                NameBlock(c, {}, {});
                c.num("reverseFlags", U32, since(mdlspec::kFmtReverseFlags));
            },
            b267);
        Band b282 = since(mdlspec::kFmtModesNotAllowed);
        // The margins come after the mode list and have a later band than it. In formats between
        // the two bands, the section ends with the list.
        for (const char* k : {"marginDefaultIn", "marginMaxIn", "marginDefaultMm", "marginMaxMm"})
            c.num(k, U16, b282);
    });
}

// The list elements of a finisher bin or an output tray: {id; u32; u32; u32}.
// The a-list says, per paper, which punch, staple and sort modes the bin takes.
const char* const kAKeys[4] = {"paper", "punchBits", "stapleBits", "sortMask"};
// The b-list has the same shape as the a-list, but its values go by their offsets within the
// element: 4, 8 and 12. Both arrays need exactly four keys, which the parameter type of BinList
// enforces.
const char* const kBKeys[4] = {"id", "v4", "v8", "v12"};

// Takes one list of a bin or tray. A full element is four 4-byte values, 16 bytes; a short one is
// only the first value, 4 bytes. For short elements the other three keys are marked absent, so an
// element has the same set of keys in both forms.
void BinList(Codec& c, const char* key, const char* const (&k)[4], bool short_elements) {
    uint32_t n = c.count(key, short_elements ? 4 : 16);
    c.entries(key, n, [&] {
        c.num(k[0], U16);
        for (int i = 1; i < 4; ++i) {
            if (short_elements)
                c.absent(k[i]);
            else
                c.num(k[i], U32);
        }
    });
}

// Fields of a finisher bin or an output tray from format 285: the 44-byte
// layout, with a name block inserted after the first three fields from 293.
void BinFields285(Codec& c) {
    NameBlock(c, since(mdlspec::kFmtUnitNameBlocks), Band{0, 0});
    c.num("valueA", U16);
    c.num("p1", U32);
    c.num("p2", U32);
    c.num("p3", U32);
    c.num("valueB", U16);
    c.num("p4", U32);
    c.num("p5", U32);
    c.num("p6", U32);
}

// In format 284 the elements of a finisher bin's lists are single u32 ids.
void BinLists(Codec& c, bool short_elements) {
    BinList(c, "aList", kAKeys, short_elements);
    BinList(c, "bList", kBKeys, short_elements);
    c.num("tailA", U32);
    c.num("tailB", U32);
    c.num("tailC", U32);
}

// Called only from kFmtFinisherItemLists on, since Finishers returns early for older formats.
// There are three shapes: at first just the ids and the lists, then in 284 also valueA and valueB
// side by side, and from 285 w8 with the fuller layout, where p1 to p3 stand between those two
// values.
void FinisherBin(Codec& c) {
    int fv = c.fv();
    c.num("id", U16);
    c.num("stringId", U16);
    if (fv == mdlspec::kFmtFinisherNames) {
        c.num("valueA", U16);
        c.num("valueB", U16);
    } else if (fv >= mdlspec::kFmtBinFields44) {
        c.num("w8", U32);
        BinFields285(c);
    }
    // Marks the keys that the chosen shape doesn't store. Format 284 does store valueA and valueB,
    // so only formats below it mark those two. The equality test above and the less-than tests
    // here fit together only while no format lies between kFmtFinisherNames and kFmtBinFields44.
    if (fv < mdlspec::kFmtBinFields44) {
        for (const char* k : {"w8", "nameBlock", "p1", "p2", "p3", "p4", "p5", "p6"}) c.absent(k);
        if (fv < mdlspec::kFmtFinisherNames) {
            c.absent("valueA");
            c.absent("valueB");
        }
    }
    // Short elements belong to this one format alone. The formats on both sides of it use the
    // 16-byte elements, so the test must stay an equality and not become a range.
    BinLists(c, fv == mdlspec::kFmtFinisherNames);
}

void Finishers(Codec& c) {
    c.section(27, "finishers", {}, false, [&] {
        c.counted("finishers", 16, [&] {
            int fv = c.fv();
            c.num("id", U16);
            c.num("value", U16);
            c.chars("name", 16, since(mdlspec::kFmtFinisherNames));
            c.num("flags", U32);
            c.num("installFlags", U32);
            c.num("capabilities", U32, since(mdlspec::kFmtUnitNameBlocks));
            NameBlock(c, since(mdlspec::kFmtUnitNameBlocks), Band{0, 0});
            // The finisher's own fields above are common to all formats, and the layouts part
            // here. The old branch takes the bins and returns, so anything added further down has
            // no effect on these formats.
            if (fv < mdlspec::kFmtFinisherItemLists) {
                // Only the bins, 16 bytes each; their two values are what later
                // formats keep in the bin's tail.
                for (const char* k : {"list1Rule", "list1", "list2Rule", "list2", "binRule"})
                    c.absent(k);
                // Four values of 4 bytes: id, stringId, tailB and tailC. They use the tail's key
                // names so that a bin has the same names whatever its format, and tailA, which has
                // no counterpart here, is marked absent.
                c.counted("bins", 16, [&] {
                    c.num("id", U16);
                    c.num("stringId", U16);
                    c.num("tailB", U32);
                    c.num("tailC", U32);
                    for (const char* k : {"tailA", "w8", "valueA", "valueB", "nameBlock", "p1",
                                          "p2", "p3", "p4", "p5", "p6", "aList", "bList"})
                        c.absent(k);
                });
                return;
            }
            c.num("list1Rule", I16);
            // The 24 covers id, stringId, w8 and v1 to v3. The name block, v4 and v5 came in later
            // formats and are not part of the minimum.
            c.counted("list1", 24, [&] {
                c.num("id", U16);
                c.num("stringId", U16);
                c.num("w8", U32);
                NameBlock(c, since(mdlspec::kFmtUnitNameBlocks), Band{0, 0});
                c.num("v1", U32);
                c.num("v2", U32);
                c.num("v3", U32);
                c.num("v4", U32, since(mdlspec::kFmtFinisherItemV4));
                c.num("v5", U32, since(mdlspec::kFmtFinisherItemV5));
            });
            c.num("list2Rule", I16);
            // The 16 covers id, stringId, v1 and v2. In list1 the w8 value is there from the first
            // format with item lists, but here it only begins with kFmtFinisherNames, so it isn't
            // counted.
            c.counted("list2", 16, [&] {
                c.num("id", U16);
                c.num("stringId", U16);
                c.num("w8", U32, since(mdlspec::kFmtFinisherNames));
                NameBlock(c, since(mdlspec::kFmtUnitNameBlocks), since(mdlspec::kFmtItemName2));
                c.num("v1", U32);
                c.num("v2", U32);
            });
            if (fv == mdlspec::kFmtFinisherNames) {
                // One format stores an extra piece between the second list and binRule. It has to
                // be consumed in that format, or the bins would start too early. The object gives
                // its list1 and list2 a scope of their own, apart from the finisher's lists of the
                // same name.
                c.object("between", [&] {
                    uint32_t n1 = c.count("list1", 16);
                    // The values have no field names, so they are taken as n1 rows of four u32
                    // each. A row is 16 bytes, which matches the size given to count.
                    c.values("list1", n1, 4, U32);
                    uint32_t n2 = c.count("list2", 16);
                    c.values("list2", n2, 4, U32);
                    c.nums("tail", 6, U32);
                });
            } else {
                c.absent("between");
            }
            c.num("binRule", I16);
            c.counted("bins", 24, [&] { FinisherBin(c); });
        });
    });
}

// Ids 32 and 33 differ in which of the last two values is the 16-bit one.
void OptionList(Codec& c, int id, const char* key) {
    c.section(id, key, {}, false, [&] {
        c.counted(key, 16, [&] {
            c.num("id", U16);
            c.num("v4", U16);
            // Only the value type changes with the id. Both values keep their 4-byte slots, so v12
            // stays at byte 12 for either section and the element remains 16 bytes.
            c.num("v8", id == 32 ? U16 : U32);
            c.num("v12", id == 32 ? U32 : U16);
        });
    });
}

void OutputTrays(Codec& c) {
    c.section(34, "outputTrays", {}, true, [&] {
        // The smallest tray is the oldest one: id, stringId, w8, tailB and tailC, which is 20
        // bytes. A tray stores w8 in all formats, whereas a finisher bin has it only from
        // kFmtBinFields44.
        uint32_t n = c.count("trays", 20);
        c.num("default", U16);
        c.entries("trays", n, [&] {
            int fv = c.fv();
            c.num("id", U16);
            c.num("stringId", U16);
            c.num("w8", U32);
            // Old trays have no lists, and their two values go under tailB and tailC, as with old
            // finisher bins. The return keeps the list layout below from being applied to them.
            if (fv < mdlspec::kFmtFinisherItemLists) {
                c.num("tailB", U32);
                c.num("tailC", U32);
                for (const char* k : {"tailA", "nameBlock", "valueA", "valueB", "p1", "p2", "p3",
                                      "p4", "p5", "p6", "name", "aList", "bList"})
                    c.absent(k);
                return;
            }
            if (fv >= mdlspec::kFmtBinFields44) {
                BinFields285(c);
            } else {
                for (const char* k :
                     {"nameBlock", "valueA", "valueB", "p1", "p2", "p3", "p4", "p5", "p6"})
                    c.absent(k);
            }
            c.chars("name", 16, since(mdlspec::kFmtTrayNames));
            // Trays use 16-byte list elements in every format that reaches this line. That
            // includes 284, where finisher bins switch to the short form, so the flag is a
            // constant here.
            BinLists(c, false);
        });
    });
}

void HddUnit(Codec& c) {
    c.section(35, "hddUnit", {}, true, [&] {
        c.num("value", U32);
        // The units follow the section's single value and are 16 bytes each, with no fields that
        // depend on the format.
        c.counted("units", 16, [&] {
            c.num("id", U16);
            c.num("value", U16);
            c.num("flags", U32);
            c.num("size", U32);
        });
    });
}

// Five values fill the first 20 bytes, with w8 and w16 at the offsets their names give, and the
// module list starts with its count at byte 20.
void Memory(Codec& c) {
    c.section(36, "memory", {}, true, [&] {
        c.num("baseMb", U32);
        c.num("limitBaseMb", U32);
        c.num("w8", U32);
        c.num("maxMb", U32);
        c.num("w16", U32);
        c.counted("modules", 16, [&] {
            c.num("id", U16);
            c.num("value", U16);
            c.num("sizeMb", U32);
            c.num("flags", U32);
        });
    });
}

void InstallableOptions(Codec& c) {
    c.section(37, "installableOptions", {}, false, [&] {
        // An element is itself a list of u16 values, so its smallest size is the 4 bytes of an
        // empty inner list's count.
        uint32_t n = c.count("installableOptions", 4);
        c.lists("installableOptions", n, U16);
    });
}

// ---- rendering ----------------------------------------------------------------

void TrueTypeFonts(Codec& c) {
    c.section(39, "trueTypeFonts", {}, true, [&] {
        c.num("flags", U32);
        c.num("w4", U16);
        // The 104 is 64 for name, 4 each for value and fontId, and 32 for deviceName. Later
        // formats make an entry 168 bytes with altName, and the trailer then comes after the last
        // of these longer entries.
        c.counted("fonts", 104, [&] {
            c.chars("name", 64);
            c.num("value", U32);
            c.num("fontId", U32);
            c.chars("deviceName", 32);
            c.chars("altName", 64, since(mdlspec::kFmtUserPapers));
        });
        c.num("trailer", U32, since(mdlspec::kFmtModesNotAllowed));
    });
}

void Resolutions(Codec& c) {
    c.section(41, "resolutions", {}, true, [&] {
        // The two values below stand between the count and the entries. Calling counted here would
        // take value and default as the start of the first resolution.
        uint32_t n = c.count("list", 12);
        c.num("value", U32);
        c.num("default", U16);
        c.entries("list", n, [&] {
            c.num("id", U16);
            c.num("x", U32);
            c.num("y", U32);
        });
    });
}

void PrintModes(Codec& c) {
    c.section(42, "printModes", {}, true, [&] {
        // Seven values of 4 bytes, from id to minMemoryMb, make 28. Each later value has a band,
        // and with all of them present the names match: xDpi at 28, yDpi at 32, then v36 to v48.
        uint32_t n = c.count("modes", 28);
        c.num("default", U16);
        c.entries("modes", n, [&] {
            c.num("id", U16);
            c.num("stringId", U16);
            c.num("v8", U32);
            c.num("v12", U32);
            c.num("flags", U32);
            c.num("v20", U16);
            c.num("minMemoryMb", U32);
            c.num("xDpi", U32, since(mdlspec::kFmtPrintModeDpi));
            c.num("yDpi", U32, since(mdlspec::kFmtPrintModeDpi));
            c.num("v36", U16, since(mdlspec::kFmtPrintModeV36));
            c.num("v40", U16, since(mdlspec::kFmtPrintModeV40));
            c.num("v44", U16, since(mdlspec::kFmtPrintModeV44));
            c.num("v48", U16, since(mdlspec::kFmtPrintModeV44));
            // The three lists close the entry and share one band, so an older entry has a fixed
            // length for its format while a newer one varies with the list lengths.
            c.countedList("list1", U16, since(mdlspec::kFmtModesNotAllowed));
            c.countedList("list2", U16, since(mdlspec::kFmtModesNotAllowed));
            c.countedList("list3", U16, since(mdlspec::kFmtModesNotAllowed));
        });
    });
}

void DitherMatrices(Codec& c) {
    c.section(43, "ditherMatrices", {}, false, [&] {
        c.counted("ditherMatrices", 16, [&] {
            c.num("id", U16);
            uint32_t w = c.num("width", U16);
            uint32_t h = c.num("height", U16);
            c.num("value", U16);
            // The number of cell bytes isn't stored but follows from the two values just taken,
            // one byte per cell: an 8 by 4 matrix has 32. This is why width and height must be
            // taken first. The cast makes the product a size_t, and a zero in either gives no
            // cells.
            c.bytes("cells", static_cast<size_t>(w) * h);
        });
    });
}

void TonerSave(Codec& c) {
    c.section(46, "tonerSave", {}, true, [&] {
        c.num("flags", U32);
        uint32_t n = c.count("modes", 4);
        // A mode is one plain u16 value without a key, so this uses values with rows of one
        // instead of entries. The three fields behind the list appear together from a single
        // format.
        c.values("modes", n, 1, U16);
        Band b = since(mdlspec::kFmtTrayNames);
        c.num("value", U32, b);
        c.chars("text1", 32, b);
        c.chars("text2", 32, b);
    });
}

void Halftone(Codec& c) {
    c.section(47, "halftone", {}, true, [&] {
        // A mode started out as nothing but its id, hence 4 bytes. The remaining fields were added
        // over three later formats and each has the band of its own format.
        uint32_t n = c.count("modes", 4);
        c.num("default", U16);
        c.num("value", U16, since(mdlspec::kFmtContrast));
        c.entries("modes", n, [&] {
            c.num("id", U16);
            c.num("value", U16, since(mdlspec::kFmtHalftoneMatrix));
            c.num("matrixId", U16, since(mdlspec::kFmtHalftoneMatrix));
            c.num("modeFlags", U32, since(mdlspec::kFmtHalftoneModeFlags));
            c.num("v16", U16, since(mdlspec::kFmtHalftoneV16));
        });
    });
}

void ByteTables(Codec& c) {
    c.section(69, "byteTables", {}, false, [&] {
        // Two values of 4 bytes and a table of 256 single bytes make 264. Unlike nums, bytes uses
        // no 4-byte slots.
        c.counted("byteTables", 264, [&] {
            c.num("id", U16);
            c.num("value", U16);
            c.bytes("table", 256);
        });
    });
}

void ResourceIds(Codec& c) {
    c.section(70, "resourceIds", {}, false, [&] {
        c.counted("resourceIds", 8, [&] {
            c.num("key", U16);
            c.num("resourceId", U16);
        });
    });
}

// ---- job-level tables ----------------------------------------------------------

void DeviceQuery(Codec& c) {
    c.section(51, "deviceQuery", {}, true, [&] {
        c.num("portKinds", U32);
        c.num("w4", U32);
        Band b = since(mdlspec::kFmtDeviceQueryList);
        uint32_t n = 0;
        // The count exists only from this format on, so it is asked for only then. For older
        // formats n stays 0, and entries receives the same band.
        if (c.has(b)) n = c.count("entries", 16);
        c.entries(
            "entries", n,
            [&] {
                c.num("value", U32);
                c.chars("name", 12);
            },
            b);
    });
}

void NamedSetting53(Codec& c) {
    c.section(53, "namedSetting53", {}, true, [&] {
        c.num("value", U32);
        c.num("default", U16);
        Band b = since(mdlspec::kFmtNamedSettingList);
        uint32_t n = 0;
        // As in DeviceQuery, the count is taken only when the band applies. An entry is four
        // 4-byte values and a 32-character name, 48 bytes.
        if (c.has(b)) n = c.count("entries", 48);
        c.entries(
            "entries", n,
            [&] {
                c.num("id", U16);
                c.num("v4", U16);
                c.num("v8", U16);
                c.num("v12", U16);
                c.chars("name", 32);
            },
            b);
    });
}

void PjlItems(Codec& c) {
    c.section(65, "pjlItems", {}, true, [&] {
        c.num("flags", U32);
        c.num("capabilities", U32, since(mdlspec::kFmtPjlCapabilities));
        Band b = since(mdlspec::kFmtPjlItemList);
        uint32_t n = 0;
        // An item has four 4-byte values and the count of its texts, so 20 bytes is the size of
        // one without texts.
        if (c.has(b)) n = c.count("items", 20);
        c.entries(
            "items", n,
            [&] {
                c.num("id", U16);
                c.num("textFlags", U32);
                c.num("maxLength", U32);
                c.num("v12", U32);
                // The texts are nested in the item and vary in length, so the next item starts
                // only after the last text of this one.
                c.counted("texts", 8, [&] {
                    c.num("key", U32);
                    c.ctext("text", 55, false);
                });
            },
            b);
    });
}

void PriorCheck(Codec& c) {
    c.section(71, "priorCheck", since(mdlspec::kFmtPriorCheck), true, [&] {
        c.num("flags", U32);
        c.num("value", U32);
        uint32_t n1 = c.count("list1", 16);
        // Both counts are stored before either list, so neither list can use counted. The entries
        // below must follow in the same order, list1 and then list2.
        uint32_t n2 = c.count("list2", 16);
        // Both lists have the same element, so one body serves them. An element is three values
        // and a pair count, 16 bytes, followed by k rows of two u32, 8 bytes per row.
        auto entry = [&] {
            c.num("id", U16);
            c.num("v4", U16);
            c.num("v8", U16);
            uint32_t k = c.count("pairs", 8);
            c.values("pairs", k, 2, U32);
        };
        c.entries("list1", n1, entry);
        c.entries("list2", n2, entry);
    });
}

void PlatformFlags(Codec& c) {
    c.section(76, "platformFlags", {}, false, [&] {
        c.counted("platformFlags", 8, [&] {
            c.num("key", U16);
            c.num("flags", U32);
        });
    });
}

void IdLists(Codec& c) {
    static const char* const keys[] = {"idList80", "idList81", "idList82", "idList83", "idList84",
                                       "idList85", "idList86", "idList87", "idList88", "idList89",
                                       "idList90", "idList91", "idList92", "idList93", "idList94"};
    for (int id = 80; id <= 94; ++id) {
        // Fifteen keys match the ids 80 to 94, so id 94 reads keys[14]. Adding an id means adding
        // a key in the same position.
        const char* key = keys[id - 80];
        c.section(id, key, {}, false, [&] { c.countedList(key, U16); });
    }
}

void ConstraintDependencies(Codec& c) {
    c.section(95, "constraintDependencies", {}, false, [&] {
        c.counted("constraintDependencies", 8, [&] {
            c.num("key", U16);
            c.countedList("values", U16);
        });
    });
}

}  // namespace

// Runs through the sections in ascending id order, from 1 to 96; ids 8 and 9 have no call.
// Sections with only single values are written out here as word lists for Block, and the ones with
// lists, texts or shared shapes have functions of their own. A new section needs an unused id and
// a call here, as nothing else in these functions lists the sections.
void LayoutModel(Codec& c) {
    Texts(c);
    ModuleList(c);
    CountedText(c, 10, "aboutNoticeArg");
    CountedText(c, 11, "familyName");
    Block(c, 12, "flags12", 0, {{"flags", U32, 0}});
    Block(c, 13, "printSpeed", 0, {{"pagesPerMinute", U32, 0}});
    ModelName(c);
    CountedText(c, 15, "makerName");
    CountedText(c, 16, "productName");
    CountedText(c, 17, "aboutNotice");
    WebAddresses(c);
    // All three words are U32 but start in different formats, so the section grows from 4 to 12
    // bytes as the formats go on. The section's own first format is the one of its first word.
    Block(c, 19, "pdlVersion", mdlspec::kFmtPdlVersion,
          {{"version", U32, mdlspec::kFmtPdlVersion},
           {"streamVersion", U32, mdlspec::kFmtReverseOrderDefault},
           {"replayOption", U32, mdlspec::kFmtContrast}});
    PaperSizes(c);
    SizeLimits(c, 21, "customSizeLimits");
    MediaTypes(c);
    Block(c, 23, "maxCopies", 0, {{"maxCopies", U32, 0}, {"w4", U32, mdlspec::kFmtTrayNames}});
    PaperSources(c);
    DuplexUnit(c);
    OptionalTrays(c);
    Finishers(c);
    // Three stages of growth: flags alone, then the two defaults, then six more words. The names
    // w12 to w32 are the true offsets, since both defaults are present by the time those words
    // are.
    Block(c, 28, "nup", 0,
          {{"flags", U32, 0},
           {"default1", U16, mdlspec::kFmtMediaName2},
           {"default2", U16, mdlspec::kFmtMediaName2},
           {"w12", U32, mdlspec::kFmtModesNotAllowed},
           {"w16", U32, mdlspec::kFmtModesNotAllowed},
           {"w20", U32, mdlspec::kFmtModesNotAllowed},
           {"w24", U32, mdlspec::kFmtModesNotAllowed},
           {"w28", U32, mdlspec::kFmtModesNotAllowed},
           {"w32", U32, mdlspec::kFmtModesNotAllowed}});
    Booklet(c);
    Block(c, 30, "fitToPaper", 0, {{"flags", U32, 0}});
    Block(c, 31, "zoom", 0,
          {{"flags", U32, 0},
           {"minPercent", U16, 0},
           {"maxPercent", U16, 0},
           {"defaultPosition", U32, mdlspec::kFmtMediaName2}});
    OptionList(c, 32, "optionList32");
    OptionList(c, 33, "optionList33");
    OutputTrays(c);
    HddUnit(c);
    Memory(c);
    InstallableOptions(c);
    Block(c, 38, "copyControl", 0, {{"flags", U32, 0}, {"requirements", U32, 0}});
    TrueTypeFonts(c);
    Block(c, 40, "color", 0,
          {{"color", U32, 0},
           {"w4", U32, mdlspec::kFmtModesNotAllowed},
           {"w8", U32, mdlspec::kFmtModesNotAllowed}});
    Resolutions(c);
    PrintModes(c);
    DitherMatrices(c);
    Block(c, 44, "grayWeights", 0, {{"red", U16, 0}, {"green", U16, 0}, {"blue", U16, 0}});
    Block(c, 45, "density", 0,
          {{"flags", U32, 0},
           {"min", U16, 0},
           {"max", U16, 0},
           {"w12", U16, 0},
           {"default", U16, 0}});
    TonerSave(c);
    Halftone(c);
    Block(c, 48, "imageReduction", 0, {{"flags", U32, 0}, {"default", U16, 0}});
    Block(c, 49, "mirrorImage", 0, {{"flags", U32, 0}, {"w4", U32, 0}});
    Block(c, 50, "reverseOrder", 0,
          {{"flags", U32, 0}, {"default", U32, mdlspec::kFmtReverseOrderDefault}});
    DeviceQuery(c);
    Block(c, 52, "flags52", 0, {{"w0", U32, 0}, {"w4", U32, 0}, {"w8", U32, 0}, {"w12", U32, 0}});
    NamedSetting53(c);
    Block(c, 54, "pjlItem151", 0, {{"flags", U32, 0}, {"mode", U16, 0}});
    ColorManagement(c);
    Block(c, 56, "blankPages", 0, {{"flags", U32, 0}, {"default", U16, 0}});
    Block(c, 57, "coverPages", 0,
          {{"flags", U32, 0},
           {"w4", U32, mdlspec::kFmtModesNotAllowed},
           {"frontItems", U32, mdlspec::kFmtModesNotAllowed},
           {"w12", U32, mdlspec::kFmtModesNotAllowed},
           {"backItems", U32, mdlspec::kFmtModesNotAllowed}});
    Block(c, 58, "watermark", 0, {{"flags", U32, 0}});
    Block(c, 59, "overlay", 0, {{"flags", U32, 0}});
    JobType(c, 60, "jobCheckThenPrint", 0);
    JobType(c, 61, "jobMemoryPrint", 0);
    JobType(c, 62, "jobConfidentialPrint", 0);
    DeptCode(c);
    Block(c, 64, "sort", 0, {{"flags", U32, 0}, {"default", U32, 0}});
    PjlItems(c);
    Block(c, 66, "textAsBlack", 0, {{"flags", U32, 0}});
    Block(c, 67, "poster", 0,
          {{"flags", U32, 0},
           {"overlapDefaultIn", U16, mdlspec::kFmtMediaName2},
           {"overlapMaxIn", U16, mdlspec::kFmtModesNotAllowed},
           {"overlapDefaultMm", U16, mdlspec::kFmtModesNotAllowed},
           {"overlapMaxMm", U16, mdlspec::kFmtModesNotAllowed}});
    Block(c, 68, "flags68", 0, {{"flags", U32, 0}});
    ByteTables(c);
    ResourceIds(c);
    PriorCheck(c);
    Block(c, 72, "paperFlags", mdlspec::kFmtModesNotAllowed,
          {{"flags", U32, mdlspec::kFmtModesNotAllowed}});
    // The first format is passed for the section as a whole, because JobType gives its flags and
    // requirements no band of their own.
    JobType(c, 73, "jobMailbox", mdlspec::kFmtModesNotAllowed);
    JobType(c, 74, "jobSecureMailbox", mdlspec::kFmtModesNotAllowed);
    // Has no first format, unlike its neighbours 72 to 74, so it is described for all formats just
    // like section 21, with the same fields inside.
    SizeLimits(c, 75, "longPaperLimits");
    PlatformFlags(c);
    // The first three words have the section's own first format, so they are there whenever it is.
    // Only w12 came later, at the end, where it moves nothing.
    Block(c, 77, "graphicsMode", mdlspec::kFmtPdlVersion,
          {{"flags", U32, mdlspec::kFmtPdlVersion},
           {"w4", U32, mdlspec::kFmtPdlVersion},
           {"w8", U32, mdlspec::kFmtPdlVersion},
           {"w12", U32, mdlspec::kFmtGraphicsModeV12}});
    Block(c, 78, "contrast", mdlspec::kFmtContrast,
          {{"flags", U32, mdlspec::kFmtContrast},
           {"min", U16, mdlspec::kFmtContrast},
           {"max", U16, mdlspec::kFmtContrast},
           {"w12", U16, mdlspec::kFmtContrast},
           {"pageSize", U16, mdlspec::kFmtContrast},
           {"default", U16, mdlspec::kFmtContrast}});
    Block(c, 79, "modelFlags", mdlspec::kFmtTrayNames,
          {{"flags", U32, mdlspec::kFmtTrayNames},
           {"w4", U32, mdlspec::kFmtTrayNames},
           {"w8", U32, mdlspec::kFmtTrayNames},
           {"w12", U32, mdlspec::kFmtTrayNames}});
    IdLists(c);
    ConstraintDependencies(c);
    Block(c, 96, "statusPortKinds", mdlspec::kFmtStatusPortKinds,
          {{"portKinds", U32, mdlspec::kFmtStatusPortKinds},
           {"w4", U32, mdlspec::kFmtStatusPortKinds}});
}

}  // namespace modelc
