// Duplex unit (id 25), finishers (id 27), option lists (ids 32, 33), output
// trays (id 34), hard disk (id 35), memory (id 36) and installable options
// (id 37) on hand-assembled images.
#include <gtest/gtest.h>

#include <tuple>

#include "mdlspec/tests/entry_writers.h"

namespace mdlspec::test {
namespace {

// ---------------------------------------------------------------------------
// Duplex unit

struct DuplexMode {
    // v8 reaches the image from format 298 and value from 273; in earlier layouts they are simply
    // not written.
    uint32_t id, v4, v8;
    std::string name, name2;
    uint32_t value;
};

// Writes the section as the given format lays it out: a header of six words, the entry count, the
// entries and, from 282, a trailer. An entry takes 80 bytes at 267, 84 from 273 and 88 from 298.
Bytes DuplexSection(uint16_t fv, const std::vector<DuplexMode>& modes) {
    Bytes o;
    // The tests rely on two of these words. 0x10014 has a high half that must not show in the
    // record, where 0x14 is followed by 0. 0x41 has bits 0 and 6 set, which the installable
    // options turn into flags.
    o.u32s({0x41, 4, 8, 12, 16, 0x10014});
    // Before format 267 the list is always empty.
    o.u32(fv < 267 ? 0 : static_cast<uint32_t>(modes.size()));
    for (const DuplexMode& m : modes) {
        if (fv < 267) break;
        o.u32(m.id).u32(m.v4);
        // This word sits in the middle of the entry, so it moves the names and the value by 4
        // bytes.
        if (fv >= 298) o.u32(m.v8);
        o.u32(6).u32(0x22).field(m.name, 32).field(m.name2, 32);
        if (fv >= 273) o.u32(m.value);
    }
    // The trailer follows the last entry directly, so finding it takes both the entry count and
    // the entry size of the format.
    if (fv >= 282) o.u32s({50, 100, 127, 254});
    return o;
}

const std::vector<DuplexMode> kModes = {{2, 1002, 77, "LONG", "LONG2", 0x103},
                                        {3, 1003, 78, "SHORT", "", 0x1}};

TEST(DuplexUnit, HeaderEntriesAndTrailer) {
    std::vector<uint8_t> first2;
    // The formats sit on both sides of the layout changes at 273, 282 and 298, with 267 as the
    // first that has entries.
    for (uint16_t fv : {267, 272, 273, 282, 297, 298, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(25, DuplexSection(fv, kModes)).Build();
        std::vector<uint8_t> h = CheckSelector(img, 25, 0, 1, 1, 24);
        EXPECT_EQ(0x41u, Get32(h, 0));
        EXPECT_EQ(16u, Get32(h, 16));
        EXPECT_EQ(0x14, Get16(h, 20));
        EXPECT_EQ(0, Get16(h, 22));
        std::vector<uint8_t> r = CheckSelector(img, 25, 0, 2, 2, 72);
        // The first format's records become the reference. The entry layout changes with the
        // format, but the 72-byte records must stay identical byte for byte.
        if (first2.empty()) first2 = r;
        EXPECT_EQ(first2, r);
        // Offset 74 is 72 + 2, the v4 of the second mode.
        EXPECT_EQ(1003, Get16(r, 74));
        EXPECT_EQ(6, Get16(r, 4));
        EXPECT_EQ(0x22, Get16(r, 6));
        EXPECT_EQ("LONG", GetText(r, 8, 32));
        EXPECT_EQ("LONG2", GetText(r, 40, 32));
        EXPECT_EQ(fv >= 273 ? 0u : 50u, Answer(img, 25, 0, 3));
        if (fv >= 273) {
            // A nonzero index picks a mode by its id, not by its position: 2 is the first mode
            // here, and 3 in the selector 5 check is the second.
            EXPECT_EQ(0x103, Get16(CheckSelector(img, 25, 2, 3, 1, 6), 4));
        }
        if (fv >= 282) {
            std::vector<uint8_t> t = CheckSelector(img, 25, 0, 4, 1, 8);
            EXPECT_EQ(50, Get16(t, 0));
            EXPECT_EQ(254, Get16(t, 6));
        } else {
            EXPECT_EQ(50u, Answer(img, 25, 0, 4));
        }
        if (fv >= 298) {
            std::vector<uint8_t> w = CheckSelector(img, 25, 3, 5, 1, 8);
            EXPECT_EQ(1003, Get16(w, 2));
            EXPECT_EQ(78, Get16(w, 4));
            EXPECT_EQ(1, Get16(w, 6));
        } else {
            EXPECT_EQ(50u, Answer(img, 25, 0, 5));
        }
    }
}

TEST(DuplexUnit, OlderFormatsAndEmptyList) {
    const std::vector<uint8_t> old =
        ImageBuilder(266).Section(25, DuplexSection(266, kModes)).Build();
    // Before 267 the entries answer 50, while the header is still available.
    EXPECT_EQ(50u, Answer(old, 25, 0, 2));
    CheckSelector(old, 25, 0, 1, 1, 24);
    const std::vector<uint8_t> empty =
        ImageBuilder(303).Section(25, DuplexSection(303, {})).Build();
    // An empty list is a success with count 0 when the index is 0, but asking for a certain id in
    // it answers 1168.
    for (DWORD sel : {2u, 3u, 5u}) {
        SCOPED_TRACE(sel);
        DWORD count = 9;
        EXPECT_EQ(0u, Answer(empty, 25, 0, sel, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(1168u, Answer(empty, 25, 2, sel, &count));
    }
    // The trailer right after the header when there are no entries.
    EXPECT_EQ(127, Get16(CheckSelector(empty, 25, 0, 4, 1, 8), 4));
    // A trailer past the image.
    Bytes cut = DuplexSection(303, kModes);
    // Takes away half of the 16-byte trailer. Its first two words are still there, but the answer
    // must be 13 and not a partly filled record.
    cut.v.resize(cut.size() - 8);
    EXPECT_EQ(13u, Answer(ImageBuilder(303).Section(25, cut).Build(), 25, 0, 4));
}

// ---------------------------------------------------------------------------
// Finishers

struct Item {
    // Serves both item lists of a finisher. List 1 writes up to five of vals and never name2; list
    // 2 writes two of vals and, from 297, name2.
    uint32_t id, v4, v8;
    uint32_t vals[5];
    std::string name, name2;
};
struct Elem {
    // Finisher bins at format 284 store the id alone; the other three words are then not written.
    uint32_t id, v4, v8, v12;
};
// Shared by finishers and output trays. as and bs are two separate element lists with their own
// counts. trayName is written for trays only, from format 299.
struct Bin {
    uint32_t id, v4, v8, a, b;
    uint32_t p[6];
    std::vector<Elem> as, bs;
    uint32_t tail[3];
    std::string name;
    std::string trayName = "";
};
// w1, w2 and w3 are the words written just before the counts of list 1, list 2 and the bins. Their
// defaults differ, so a test can tell them apart in the record.
struct Finisher {
    uint32_t id, v4, f8, f12, f32;
    std::string name;
    std::vector<Item> l1, l2;
    std::vector<Bin> bins;
    uint32_t w1 = 1, w2 = 0xFFFF, w3 = 3;
};

// Adds 40 bytes: the two words and a fixed 32-byte text. Where this block stands, the fields after
// it move by that much.
void NameBlock(Bytes& o, const std::string& name) {
    o.u32(4).u32(0x31).field(name, 32);
}

void WriteList1Item(Bytes& o, uint16_t fv, const Item& it) {
    o.u32s({it.id, it.v4, it.v8});
    if (fv >= 293) NameBlock(o, it.name);
    // Three values up to format 286, four at 287 and 288, five from 289. With the name block, an
    // entry grows from 24 bytes at 283 to 72 at 293.
    int values = fv <= 286 ? 3 : fv <= 288 ? 4 : 5;
    for (int i = 0; i < values; ++i) o.u32(it.vals[i]);
}

// List 2 grows in other steps than list 1: v8 comes at 284, the name block at 293 and the second
// name at 297, while the two values stay last. That makes 16, 20, 60 and 92 bytes.
void WriteList2Item(Bytes& o, uint16_t fv, const Item& it) {
    o.u32s({it.id, it.v4});
    if (fv >= 284) o.u32(it.v8);
    if (fv >= 293) NameBlock(o, it.name);
    if (fv >= 297) o.field(it.name2, 32);
    o.u32s({it.vals[0], it.vals[1]});
}

// After the count, an element takes 4 bytes with idsOnly and 16 without, so a reader has to know
// the form to step over the list.
void WriteElements(Bytes& o, const std::vector<Elem>& es, bool idsOnly) {
    o.u32(static_cast<uint32_t>(es.size()));
    for (const Elem& e : es) {
        o.u32(e.id);
        if (!idsOnly) o.u32s({e.v4, e.v8, e.v12});
    }
}

// The 44-byte bin fields (85 with the name block from 293) of finishers and trays.
void WriteBinFields(Bytes& o, uint16_t fv, const Bin& b) {
    o.u32s({b.id, b.v4, b.v8});
    if (fv >= 293) NameBlock(o, b.name);
    // a stands before the first three p words and b before the last three, so the six are not
    // contiguous in the image. The records checked below put a and b side by side and the p words
    // in one run.
    o.u32s({b.a, b.p[0], b.p[1], b.p[2], b.b, b.p[3], b.p[4], b.p[5]});
}

// Three forms: two words at 283, four words with id-only elements at 284, and the full fields from
// 285.
void WriteBin(Bytes& o, uint16_t fv, const Bin& b) {
    if (fv == 283) {
        o.u32s({b.id, b.v4});
    } else if (fv == 284) {
        o.u32s({b.id, b.v4, b.a, b.b});
    } else {
        WriteBinFields(o, fv, b);
    }
    WriteElements(o, b.as, fv == 284);
    WriteElements(o, b.bs, fv == 284);
    // The tail comes after two lists of variable length, so it can be reached only by walking
    // both.
    o.u32s({b.tail[0], b.tail[1], b.tail[2]});
}

// Before 283 the section is flat: five words per finisher, then 16 bytes per bin. From 283 the
// items, bins and elements are nested, and a finisher's size is known only after its lists have
// been walked.
Bytes FinisherSection(uint16_t fv, const std::vector<Finisher>& fs) {
    Bytes o;
    o.u32(static_cast<uint32_t>(fs.size()));
    for (const Finisher& f : fs) {
        if (fv < 283) {
            o.u32s({f.id, f.v4, f.f8, f.f12, static_cast<uint32_t>(f.bins.size())});
            // The flat bin keeps only the last two tail words, which is why the tests compare 12
            // and 13 across both layouts but never 11.
            for (const Bin& b : f.bins) o.u32s({b.id, b.v4, b.tail[1], b.tail[2]});
            continue;
        }
        o.u32s({f.id, f.v4});
        if (fv == 283) {
            o.u32s({f.f8, f.f12});
        } else {
            o.field(f.name, 16).u32s({f.f8, f.f12});
        }
        if (fv >= 293) {
            o.u32(f.f32);
            NameBlock(o, f.name);
        }
        o.u32(f.w1).u32(static_cast<uint32_t>(f.l1.size()));
        for (const Item& it : f.l1) WriteList1Item(o, fv, it);
        o.u32(f.w2).u32(static_cast<uint32_t>(f.l2.size()));
        for (const Item& it : f.l2) WriteList2Item(o, fv, it);
        // Format 284 alone has these 48 bytes between list 2 and the bins. A reader that doesn't
        // skip them takes the bin count from the wrong place.
        if (fv == 284) o.u32(1).zeros(16).u32(0).zeros(24);
        o.u32(f.w3).u32(static_cast<uint32_t>(f.bins.size()));
        for (const Bin& b : f.bins) WriteBin(o, fv, b);
    }
    return o;
}

// Derives the fields from the id so that a wrong record shows up at once: id 257 (0x101) gives v4
// 1257, v8 0x901, a 0x1A1 and b 0x1B1. Both lists get the same number of elements, numbered from
// 100 and from 200.
Bin MakeBin(uint32_t id, uint32_t elements) {
    Bin b{id, id + 1000, 0x800 + id,   0xA0 + id, 0xB0 + id, {1, 2, 3, 4, 5, 6},
          {}, {},        {11, 12, 13}, "BIN"};
    for (uint32_t i = 0; i < elements; ++i) {
        b.as.push_back({100 + i, 1, 2, 3});
        b.bs.push_back({200 + i, 4, 5, 6});
    }
    return b;
}

// Three finishers with ids 1, 99 and 2. In total they have three list 1 items, one list 2 item and
// three bins, which are the counts the walks expect.
std::vector<Finisher> Finishers() {
    Finisher a{1, 11, 0x3, 0x10, 0x32, "FIN-A", {}, {}, {MakeBin(257, 2), MakeBin(258, 1)}};
    a.l1 = {{1, 21, 0x81, {31, 32, 33, 34, 35}, "STAPLE1", ""},
            {2, 22, 0x82, {41, 42, 43, 44, 45}, "STAPLE2", ""}};
    a.l2 = {{1, 51, 0x91, {61, 62}, "PUNCH1", "PUNCH1B"}};
    // Stands in the middle without items or bins, so a walk has to pass over an empty finisher and
    // still find the one after it.
    Finisher none{99, 0, 0, 0, 0, "NONE", {}, {}, {}};
    Finisher b{2, 12, 0x1, 0x20, 0x33, "FIN-B", {}, {}, {MakeBin(259, 0)}};
    b.l1 = {{3, 23, 0x83, {71, 72, 73, 74, 75}, "STAPLE3", ""}};
    return {a, none, b};
}

std::vector<uint8_t> FinisherImage(uint16_t fv) {
    return ImageBuilder(fv).Section(27, FinisherSection(fv, Finishers())).Build();
}

TEST(Finishers, PerFinisherRecordsAtEveryLayout) {
    std::vector<uint8_t> first;
    for (uint16_t fv : {264, 282, 283, 284, 285, 287, 289, 293, 297, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img = FinisherImage(fv);
        std::vector<uint8_t> r = CheckSelector(img, 27, 0, 1, 3, 24);
        if (first.empty()) first = r;
        // The flat and the nested layouts must give the same 24-byte records.
        EXPECT_EQ(first, r);
        EXPECT_EQ(11, Get16(r, 2));
        EXPECT_EQ(3u, Get32(r, 4));
        EXPECT_EQ(0x10u, Get32(r, 8));
        // Bin count at 12, bin ids from 14 on: finisher 1 has 257 and 258, the second of them at
        // 16.
        EXPECT_EQ(2, Get16(r, 12));
        EXPECT_EQ(258, Get16(r, 16));
        EXPECT_EQ(0, Get16(r, 24 + 12));
        EXPECT_EQ(259, Get16(r, 48 + 14));
        // Bins of one finisher by index, in both layouts.
        std::vector<uint8_t> bins = CheckSelector(img, 27, 1, 2, 2, 16);
        EXPECT_EQ(258, Get16(bins, 16));
        EXPECT_EQ(1258, Get16(bins, 18));
        EXPECT_EQ(12u, Get32(bins, 4));
        EXPECT_EQ(13u, Get32(bins, 8));
        // The flat layout has no item lists or nested bins, so the remaining checks don't apply to
        // it.
        if (fv < 283) {
            EXPECT_EQ(50u, Answer(img, 27, 0, 3));
            continue;
        }
        r = CheckSelector(img, 27, 2, 3, 1, 88);
        // Format 283 stores no 16-byte name; the record still has the field, left empty.
        EXPECT_EQ(fv >= 284 ? "FIN-B" : "", GetText(r, 8, 16));
        EXPECT_EQ(1u, Get32(r, 40));
        EXPECT_EQ(0x20u, Get32(r, 44));
        // w1, w2 and w3 come back at 48, 50 and 56. The counts are at 52, 54 and 58: one list 1
        // item, no list 2 item, one bin. The ids follow, item 3 at 64 and bin 259 at 80.
        EXPECT_EQ(1, Get16(r, 48));
        EXPECT_EQ(0xFFFF, Get16(r, 50));
        EXPECT_EQ(3, Get16(r, 56));
        EXPECT_EQ(1, Get16(r, 52));
        EXPECT_EQ(0, Get16(r, 54));
        EXPECT_EQ(1, Get16(r, 58));
        EXPECT_EQ(3, Get16(r, 64));
        EXPECT_EQ(259, Get16(r, 80));
        if (fv >= 293) {
            std::vector<uint8_t> n = CheckSelector(img, 27, 1, 11, 1, 48);
            EXPECT_EQ(3u, Get32(n, 4));
            EXPECT_EQ(0x32u, Get32(n, 8));
            EXPECT_EQ(4, Get16(n, 12));
            EXPECT_EQ(0x31, Get16(n, 14));
            EXPECT_EQ("FIN-A", GetText(n, 16, 32));
        } else {
            EXPECT_EQ(50u, Answer(img, 27, 0, 11));
        }
    }
}

TEST(Finishers, ItemListsAtEveryLayout) {
    std::vector<uint8_t> first4, first5;
    for (uint16_t fv : {283, 284, 287, 289, 293, 297, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img = FinisherImage(fv);
        // Items of every finisher, counted over the walk.
        std::vector<uint8_t> r = CheckSelector(img, 27, 0, 4, 3, 24);
        // The third record, at 48, is the single item of finisher 2. Finisher 99 leaves no gap
        // between the two.
        EXPECT_EQ(3, Get16(r, 48 + 2));
        EXPECT_EQ(2, Get16(r, 48));
        // The entry carries 0x81 at format 283 as well, but the record is expected to hold 0
        // there. For that reason 283 is kept out of the comparison with first4.
        EXPECT_EQ(fv == 283 ? 0u : 0x81u, Get32(r, 8));
        EXPECT_EQ(31u, Get32(r, 12));
        EXPECT_EQ(33u, Get32(r, 20));
        if (fv > 283) {
            if (first4.empty()) first4 = r;
            EXPECT_EQ(first4, r);
        }
        r = CheckSelector(img, 27, 0, 5, 1, 24);
        EXPECT_EQ(51, Get16(r, 4));
        EXPECT_EQ(61u, Get32(r, 12));
        EXPECT_EQ(62u, Get32(r, 16));
        if (fv > 283) {
            if (first5.empty()) first5 = r;
            EXPECT_EQ(first5, r);
        }
        if (fv >= 287) {
            r = CheckSelector(img, 27, 2, 10, 1, 32);
            EXPECT_EQ(0x83u, Get32(r, 8));
            EXPECT_EQ(71u, Get32(r, 12));
            EXPECT_EQ(74u, Get32(r, 24));
            // Formats 287 and 288 store four values, so the fifth reads 0 until 289.
            EXPECT_EQ(fv >= 289 ? 75u : 0u, Get32(r, 28));
        } else {
            EXPECT_EQ(50u, Answer(img, 27, 0, 10));
        }
        if (fv >= 293) {
            r = CheckSelector(img, 27, 0, 12, 3, 48);
            EXPECT_EQ(1, Get16(r, 0));
            // The second 48-byte record, so its fields are at 48 plus 2, 4, 6, 8, 12, 14 and 16.
            EXPECT_EQ(2, Get16(r, 50));
            EXPECT_EQ(22, Get16(r, 52));
            EXPECT_EQ(0, Get16(r, 54));
            EXPECT_EQ(0x82u, Get32(r, 56));
            EXPECT_EQ(4, Get16(r, 60));
            EXPECT_EQ(0x31, Get16(r, 62));
            EXPECT_EQ("STAPLE2", GetText(r, 64, 32));
            EXPECT_EQ("PUNCH1", GetText(CheckSelector(img, 27, 1, 13, 1, 48), 16, 32));
        }
        if (fv >= 297) {
            // The longer record is the 48-byte one with the second 32-byte name added at its end.
            r = CheckSelector(img, 27, 0, 15, 1, 80);
            EXPECT_EQ("PUNCH1", GetText(r, 16, 32));
            EXPECT_EQ("PUNCH1B", GetText(r, 48, 32));
        } else {
            EXPECT_EQ(50u, Answer(img, 27, 0, 15));
        }
    }
}

TEST(Finishers, BinsAndTheirListsAtEveryLayout) {
    std::vector<uint8_t> first9;
    for (uint16_t fv : {283, 284, 285, 292, 293, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img = FinisherImage(fv);
        std::vector<uint8_t> r = CheckSelector(img, 27, 0, 6, 3, 192);
        EXPECT_EQ(1, Get16(r, 0));
        EXPECT_EQ(257, Get16(r, 4));
        EXPECT_EQ(1257, Get16(r, 6));
        EXPECT_EQ(fv >= 285 ? 0x901u : 0u, Get32(r, 8));
        EXPECT_EQ(11u, Get32(r, 12));
        EXPECT_EQ(13u, Get32(r, 20));
        EXPECT_EQ(fv == 283 ? 0 : 0x1A1, Get16(r, 24));
        EXPECT_EQ(fv == 283 ? 0 : 0x1B1, Get16(r, 26));
        EXPECT_EQ(2, Get16(r, 28));
        EXPECT_EQ(2, Get16(r, 30));
        // Element ids are 16-bit and start at 32 for the first list and at 160 for the second, so
        // 34 and 162 hold the second id of each: 101 and 201.
        EXPECT_EQ(101, Get16(r, 34));
        EXPECT_EQ(201, Get16(r, 162));
        EXPECT_EQ(2, Get16(r, 384));  // the third bin belongs to finisher 2
        // Elements of every bin's lists: 2 + 1 + 0.
        r = CheckSelector(img, 27, 0, 7, 3, 24);
        // Bin 257 fills the first two records, so the third is the first element of bin 258.
        // Numbering starts again at 100 in each bin, so the bin id is needed to tell the elements
        // apart.
        EXPECT_EQ(258, Get16(r, 48 + 4));
        EXPECT_EQ(100, Get16(r, 48 + 6));
        // At 284 only the ids are stored, and the other element words read 0.
        EXPECT_EQ(fv == 284 ? 0u : 1u, Get32(r, 8));
        EXPECT_EQ(fv == 284 ? 0u : 3u, Get32(r, 16));
        // The index is a finisher id here as well. The count stays at three because all the
        // elements belong to the bins of finisher 1.
        r = CheckSelector(img, 27, 1, 8, 3, 24);
        EXPECT_EQ(201, Get16(r, 24 + 6));
        EXPECT_EQ(fv == 284 ? 0u : 6u, Get32(r, 16));
        if (fv >= 285) {
            r = CheckSelector(img, 27, 0, 9, 3, 32);
            EXPECT_EQ(257, Get16(r, 2));
            EXPECT_EQ(0x1A1, Get16(r, 4));
            EXPECT_EQ(0x1B1, Get16(r, 6));
            EXPECT_EQ(1u, Get32(r, 8));
            // The six p words run from 8 to 28, although b separates them in the image.
            EXPECT_EQ(6u, Get32(r, 28));
            if (first9.empty()) first9 = r;
            EXPECT_EQ(first9, r);
        } else {
            EXPECT_EQ(50u, Answer(img, 27, 0, 9));
        }
        if (fv >= 293) {
            r = CheckSelector(img, 27, 0, 14, 3, 48);
            EXPECT_EQ(1, Get16(r, 0));
            EXPECT_EQ(0, Get16(r, 2));
            EXPECT_EQ(257, Get16(r, 4));
            EXPECT_EQ(1257, Get16(r, 6));
            EXPECT_EQ(0x901u, Get32(r, 8));
            EXPECT_EQ("BIN", GetText(r, 16, 32));
        }
    }
}

TEST(Finishers, NestedIndexSizesAndAbsence) {
    const std::vector<uint8_t> img = FinisherImage(303);
    // Finisher 99 has no items: 1168 also for the probe.
    for (DWORD sel : {4u, 6u, 12u}) {
        SCOPED_TRACE(sel);
        DWORD size = 5, count = 9;
        EXPECT_EQ(1168u, Query(img, 27, 99, sel, nullptr, &size, &count));
        // The preset 5 is overwritten: not finding a record sets the size to 0, whereas answer 13
        // on the text path leaves it alone.
        EXPECT_EQ(0u, size);
        EXPECT_EQ(1168u, Answer(img, 27, 99, sel, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(1168u, Answer(img, 27, 7, sel));
    }
    // No items anywhere: 1168 with index 0.
    std::vector<Finisher> bare = Finishers();
    // Only finisher 1 had a list 2 item; without it the walk finds nothing, and even index 0
    // answers 1168.
    for (Finisher& f : bare) f.l2.clear();
    EXPECT_EQ(1168u,
              Answer(ImageBuilder(303).Section(27, FinisherSection(303, bare)).Build(), 27, 0, 13));
    // A buffer smaller than the walk's total: 122 with the full size, buffer untouched.
    std::vector<uint8_t> buf(100, 0xEE);
    DWORD size = 100, count = 9;
    // Three records of 48 bytes need 144. The 100 bytes offered could hold two, but nothing is
    // copied.
    EXPECT_EQ(122u, Query(img, 27, 0, 12, buf.data(), &size, &count));
    EXPECT_EQ(144u, size);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0xEE, buf[0]);
    // Selectors before their first format.
    struct Case {
        DWORD sel;
        uint16_t from;
    };
    // Tries each selector one format before its first and at its first. The second check asks only
    // for an answer other than 50, since the contents are covered by the tests above.
    for (Case c :
         {Case{3, 283}, Case{8, 283}, Case{9, 285}, Case{10, 287}, Case{14, 293}, Case{15, 297}}) {
        SCOPED_TRACE(c.sel);
        DWORD n = 9;
        EXPECT_EQ(50u, Answer(FinisherImage(c.from - 1), 27, 0, c.sel, &n));
        EXPECT_EQ(0u, n);
        EXPECT_NE(50u, Answer(FinisherImage(c.from), 27, 0, c.sel));
    }
    EXPECT_EQ(50u, Answer(img, 27, 0, 16));
}

TEST(Finishers, DataPastTheImage) {
    for (uint16_t fv : {282, 283, 284, 293}) {
        Bytes s = FinisherSection(fv, Finishers());
        // The nested layouts end with the three tail words of the last bin, so 4 bytes cut one
        // word, 12 the whole tail, and 40 reach further into the bin.
        for (size_t cut : {4u, 12u, 40u}) {
            SCOPED_TRACE(testing::Message() << fv << " cut " << cut);
            Bytes c = s;
            c.v.erase(c.v.end() - static_cast<std::ptrdiff_t>(cut), c.v.end());
            const std::vector<uint8_t> img = ImageBuilder(fv).Section(27, c).Build();
            DWORD size = 0;
            for (DWORD sel : {1u, 2u, 4u, 6u}) {
                DWORD r = Query(img, 27, 0, sel, nullptr, &size, nullptr);
                // Selector 4 must fail too, although the items lie before the cut: damage at the
                // end of the section fails the whole walk. Flat formats answer 50 to selectors 4
                // and 6, which they don't offer.
                EXPECT_TRUE(r == 13 || (fv < 283 && sel > 2 && r == 50)) << sel << " " << r;
            }
        }
    }
    // A count that claims more bins than the image holds.
    Bytes huge;
    // The words line up so that 0xFFFFFFFF lands on the bin count; the zeros before it serve as
    // v4, the name, the two words after it, w1 to w3 and two empty lists. No bin follows, so the
    // first one read is already past the end.
    huge.u32(1).u32s({1, 0, 0, 0}).field("", 16).u32s({0, 0, 0, 0, 0, 0xFFFFFFFF});
    DWORD size = 0;
    EXPECT_EQ(
        13u, Query(ImageBuilder(285).Section(27, huge).Build(), 27, 0, 6, nullptr, &size, nullptr));
}

// ---------------------------------------------------------------------------
// Output trays

Bytes TraySection(uint16_t fv, const std::vector<Bin>& trays) {
    Bytes o;
    // The second word is the id of the first tray, which selector 1 returns. trays[0] is read
    // without a check, so the list must not be empty.
    o.u32(static_cast<uint32_t>(trays.size())).u32(trays[0].id);
    for (const Bin& t : trays) {
        if (fv < 283) {
            o.u32s({t.id, t.v4, t.v8, t.tail[1], t.tail[2]});
            continue;
        }
        // Unlike finisher bins, trays have v8 in the earlier formats too, and their elements are
        // complete even at 284.
        if (fv <= 284) {
            o.u32s({t.id, t.v4, t.v8});
        } else {
            WriteBinFields(o, fv, t);
            // The name takes 16 bytes in the image but is returned in a 32-byte field.
            if (fv >= 299) o.field(t.trayName, 16);
        }
        WriteElements(o, t.as, false);
        WriteElements(o, t.bs, false);
        o.u32s({t.tail[0], t.tail[1], t.tail[2]});
    }
    return o;
}

std::vector<Bin> Trays() {
    // Tray 2 gets 20 elements in each list, enough to exceed the limit of 16 on the second one.
    Bin a = MakeBin(1, 2), b = MakeBin(2, 20);
    a.trayName = "INNER";
    b.trayName = "SIDE";
    return {a, b};
}

TEST(OutputTrays, RecordsAtEveryLayout) {
    std::vector<uint8_t> first2, first3;
    for (uint16_t fv : {264, 282, 283, 284, 285, 293, 298, 299, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(34, TraySection(fv, Trays())).Build();
        EXPECT_EQ(1, Get16(CheckSelector(img, 34, 0, 1, 1, 2), 0));
        std::vector<uint8_t> r = CheckSelector(img, 34, 0, 2, 2, 16);
        if (first2.empty()) first2 = r;
        EXPECT_EQ(first2, r);
        // Second record: v4 at 16 + 2, v8 at 16 + 4, then the last two tail words.
        EXPECT_EQ(1002, Get16(r, 18));
        EXPECT_EQ(0x802u, Get32(r, 20));
        EXPECT_EQ(12u, Get32(r, 24));
        EXPECT_EQ(13u, Get32(r, 28));
        if (fv < 283) {
            EXPECT_EQ(50u, Answer(img, 34, 0, 3));
            continue;
        }
        r = CheckSelector(img, 34, 2, 3, 1, 192);
        EXPECT_EQ(11u, Get32(r, 8));
        EXPECT_EQ(fv >= 285 ? 0xA2 : 0, Get16(r, 20));
        EXPECT_EQ(fv >= 285 ? 0xB2 : 0, Get16(r, 22));
        // The first list reports its 20 elements, the second is cut to 16. The last ids prove it:
        // 119 is at 28 + 2 * 19, and 215 at 156 + 2 * 15.
        EXPECT_EQ(20, Get16(r, 24));
        EXPECT_EQ(16, Get16(r, 26));
        EXPECT_EQ(119, Get16(r, 28 + 38));
        EXPECT_EQ(215, Get16(r, 156 + 30));
        if (fv >= 285) {
            // The comparison starts at 285 because a and b read 0 before that.
            if (first3.empty()) first3 = r;
            EXPECT_EQ(first3, r);
            r = CheckSelector(img, 34, 0, 6, 2, 32);
            EXPECT_EQ(0, Get16(r, 0));
            EXPECT_EQ(1, Get16(r, 2));
            EXPECT_EQ(0xA1, Get16(r, 4));
            EXPECT_EQ(6u, Get32(r, 28));
        } else {
            EXPECT_EQ(50u, Answer(img, 34, 0, 6));
        }
        if (fv >= 293) {
            r = CheckSelector(img, 34, 2, 7, 1, 48);
            // The same 48-byte shape as selector 14 of the finishers, with 0 where the finisher's
            // id stands there.
            EXPECT_EQ(0u, Get32(r, 0));
            EXPECT_EQ(2, Get16(r, 4));
            EXPECT_EQ(1002, Get16(r, 6));
            EXPECT_EQ("BIN", GetText(r, 16, 32));
        }
        if (fv >= 299) {
            r = CheckSelector(img, 34, 0, 8, 2, 40);
            EXPECT_EQ("SIDE", GetText(r, 48, 32));
            EXPECT_EQ(0x802u, Get32(r, 44));
        } else {
            EXPECT_EQ(50u, Answer(img, 34, 0, 8));
        }
    }
}

TEST(OutputTrays, ElementLists) {
    const std::vector<uint8_t> img =
        ImageBuilder(303).Section(34, TraySection(303, Trays())).Build();
    // 2 elements of tray 1 and 20 of tray 2.
    std::vector<uint8_t> r = CheckSelector(img, 34, 0, 4, 22, 24);
    EXPECT_EQ(0u, Get32(r, 0));
    EXPECT_EQ(1, Get16(r, 4));
    EXPECT_EQ(100, Get16(r, 6));
    EXPECT_EQ(3u, Get32(r, 16));
    EXPECT_EQ(2, Get16(r, 2 * 24 + 4));
    // b-lists: at most 16 elements of each tray.
    r = CheckSelector(img, 34, 0, 5, 18, 24);
    // 2 + 16 records, so index 17 is the last one kept from tray 2.
    EXPECT_EQ(215, Get16(r, 17 * 24 + 6));
    r = CheckSelector(img, 34, 2, 5, 16, 24);
    EXPECT_EQ(200, Get16(r, 6));
    // No elements: a probe answers 0 with size 0, a fetch 1168.
    std::vector<Bin> bare = Trays();
    for (Bin& t : bare) t.as.clear();
    const std::vector<uint8_t> none = ImageBuilder(303).Section(34, TraySection(303, bare)).Build();
    DWORD size = 9, count = 9;
    // Here the probe of an empty walk succeeds, unlike the finisher walks, which answer 1168 to
    // the probe as well.
    EXPECT_EQ(0u, Query(none, 34, 0, 4, nullptr, &size, &count));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(1168u, Answer(none, 34, 0, 4));
    EXPECT_EQ(1168u, Answer(img, 34, 7, 4));
    EXPECT_EQ(50u,
              Answer(ImageBuilder(282).Section(34, TraySection(282, Trays())).Build(), 34, 0, 4));
    // A short buffer: 122 and the total.
    std::vector<uint8_t> buf(24 * 21);
    // Room for 21 records, 504 bytes, where 22 need 528.
    size = static_cast<DWORD>(buf.size());
    EXPECT_EQ(122u, Query(img, 34, 0, 4, buf.data(), &size, &count));
    EXPECT_EQ(24u * 22, size);
}

// ---------------------------------------------------------------------------
// Option lists, hard disk and memory

TEST(OptionLists, FieldOrderOfIds32And33) {
    Bytes list;
    // High halves are set on purpose: they show that 0x10006 and 0x70008 are cut to 6 and 8 while
    // 0x9000A comes back whole.
    list.u32(2).u32s({5, 0x10006, 0x70008, 0x9000A}).u32s({6, 1, 2, 3});
    const std::vector<uint8_t> img = ImageBuilder(303).Section(32, list).Section(33, list).Build();
    std::vector<uint8_t> r = CheckSelector(img, 32, 0, 1, 2, 16);
    EXPECT_EQ(5, Get16(r, 0));
    EXPECT_EQ(6, Get16(r, 2));
    EXPECT_EQ(8, Get16(r, 4));
    EXPECT_EQ(0, Get16(r, 6));  // nothing in the entry feeds this word
    EXPECT_EQ(0x9000Au, Get32(r, 8));
    // Id 33 takes the last two words the other way round: for {6, 1, 2, 3}, the 3 goes to offset 4
    // and the 2 to offset 8.
    r = CheckSelector(img, 33, 6, 1, 1, 16);
    EXPECT_EQ(3, Get16(r, 4));
    EXPECT_EQ(2u, Get32(r, 8));
    EXPECT_EQ(1168u, Answer(img, 33, 9, 1));
}

TEST(HddAndMemory, ValuesAndUnits) {
    Bytes hdd;
    hdd.u32(0x1FFFF).u32(2).u32s({1, 0x1, 40, 80}).u32s({2, 0x2, 41, 160});
    Bytes mem;
    mem.u32s({128, 64, 0, 1024, 9}).u32(1).u32s({3, 256, 0x1, 7});
    const std::vector<uint8_t> img = ImageBuilder(303).Section(35, hdd).Section(36, mem).Build();
    // The low 16 bits sign-extended.
    EXPECT_EQ(0xFFFFFFFFu, Get32(CheckSelector(img, 35, 0, 1, 1, 4), 0));
    std::vector<uint8_t> r = CheckSelector(img, 35, 2, 2, 1, 16);
    EXPECT_EQ(2, Get16(r, 2));
    // The record swaps the last two words of the entry: 160 comes first, then 41.
    EXPECT_EQ(160u, Get32(r, 4));
    EXPECT_EQ(41u, Get32(r, 8));
    // Calls Query with its own filled buffer so that the untouched bytes can be seen. The size is
    // 24, but the header has five words, 20 bytes, and the last four keep the fill.
    std::vector<uint8_t> block(24, 0xEE);
    DWORD size = 24, count = 0;
    ASSERT_EQ(0u, Query(img, 36, 0, 1, block.data(), &size, &count));
    EXPECT_EQ(128u, Get32(block, 0));
    EXPECT_EQ(9u, Get32(block, 16));
    EXPECT_EQ(0xEEEEEEEEu, Get32(block, 20));  // not written
    r = CheckSelector(img, 36, 0, 2, 1, 16);
    EXPECT_EQ(256, Get16(r, 2));
    EXPECT_EQ(1u, Get32(r, 4));
    EXPECT_EQ(7u, Get32(r, 8));
    // Without units selector 2 is not offered; selector 1 still is.
    Bytes noUnits;
    noUnits.u32(0x1234).u32(0);
    const std::vector<uint8_t> empty = ImageBuilder(303).Section(35, noUnits).Build();
    DWORD n = 9;
    EXPECT_EQ(50u, Answer(empty, 35, 0, 2, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(0x1234u, Get32(CheckSelector(empty, 35, 0, 1, 1, 4), 0));
}

// ---------------------------------------------------------------------------
// Installable options

ImageBuilder OptionModel(const Bytes& groups) {
    ImageBuilder b(303);
    b.Section(25, DuplexSection(303, kModes));
    // Unit 1 with sources 1 and 2, unit 5 with sources 5 and 6.
    MediaSource s1, s2, s5, s6;
    // unitFlags is set for s1 and s5 and left alone for s2 and s6, so that the test can tell flags
    // per source from flags per unit.
    for (MediaSource* s : {&s1, &s2, &s5, &s6}) s->tail.name = "S";
    s1.f[0] = 1;
    s1.f[1] = 501;
    s1.unitFlags = 0x10;
    s2.f[0] = 2;
    s2.f[1] = 502;
    s5.f[0] = 5;
    s5.f[1] = 505;
    s5.unitFlags = 0x50;
    s6.f[0] = 6;
    s6.f[1] = 506;
    Bytes trays;
    trays.u32(2);
    for (auto [id, v4, flags, a, b2] :
         {std::tuple{1u, 41u, 0x3u, s1, s2}, std::tuple{5u, 45u, 0x1u, s5, s6}}) {
        trays.u32s({id, v4, flags, 0}).field("U", 16).u32(0).u32(2);
        Append(trays, SourceEntry(303, a, true));
        Append(trays, SourceEntry(303, b2, true));
    }
    b.Section(26, trays);
    b.Section(27, FinisherSection(303, Finishers()));
    Bytes list;
    list.u32(1).u32s({5, 6, 0x70008, 0x9000A});
    // Both ids get the same bytes, so a difference between their options can come only from the
    // order in which the fields are read.
    b.Section(32, list).Section(33, list);
    b.Section(34, TraySection(303, Trays()));
    Bytes hdd;
    hdd.u32(0).u32(1).u32s({1, 0x1, 40, 80});
    b.Section(35, hdd);
    Bytes mem;
    mem.u32s({128, 64, 0, 1024, 9}).u32(1).u32s({3, 256, 0x1, 7});
    b.Section(36, mem);
    b.Section(37, groups);
    return b;
}

// The part of a 16-byte option record that the tests compare; the words at 6 and 12 are left out.
struct Opt {
    WORD type, id, value;
    DWORD flags;
};

std::vector<Opt> Options(const std::vector<uint8_t>& r) {
    std::vector<Opt> out;
    // An incomplete record at the end is dropped: 40 bytes give two options.
    for (size_t at = 0; at + 16 <= r.size(); at += 16)
        out.push_back({Get16(r, at), Get16(r, at + 2), Get16(r, at + 4), Get32(r, at + 8)});
    return out;
}

TEST(InstallableOptions, IdListAndAggregation) {
    Bytes groups;
    // Three groups with 2, 1 and 5 ids, eight in total. 26 is listed before 25, so the results
    // show whether the listed order is kept.
    groups.u32(3).u32(2).u32s({26, 25}).u32(1).u32(27).u32(5).u32s({32, 33, 34, 35, 36});
    const std::vector<uint8_t> img = OptionModel(groups).Build();
    std::vector<uint8_t> ids = CheckSelector(img, 37, 0, 1, 8, 4);
    EXPECT_EQ(26, Get16(ids, 0));
    EXPECT_EQ(0, Get16(ids, 2));
    EXPECT_EQ(36, Get16(ids, 28));
    EXPECT_EQ(27, Get16(CheckSelector(img, 37, 27, 1, 1, 4), 0));
    EXPECT_EQ(1168u, Answer(img, 37, 40, 1));

    // 4 sources + duplex + 3 finishers + 32 + 33 + 2 trays + 1 disk + 1 memory.
    std::vector<Opt> o = Options(CheckSelector(img, 37, 0, 2, 14, 16));
    // Stops here on a wrong count, because the lines below index up to o[13].
    ASSERT_EQ(14u, o.size());
    // Tray sources: value from the source's own record, flags per (source, unit).
    EXPECT_EQ(26, o[0].type);
    EXPECT_EQ(1, o[0].id);
    EXPECT_EQ(501, o[0].value);
    EXPECT_EQ(0x10u, o[0].flags);
    EXPECT_EQ(6, o[3].id);
    EXPECT_EQ(506, o[3].value);
    EXPECT_EQ(0u, o[3].flags);
    // Duplex: the header's u16 at 20 and flags from bits 0 and 6.
    EXPECT_EQ(25, o[4].type);
    EXPECT_EQ(25, o[4].id);
    EXPECT_EQ(0x14, o[4].value);
    // Bit 0 of 0x41 stays bit 0 and bit 6 becomes bit 1, so 1 + 2 gives 3.
    EXPECT_EQ(3u, o[4].flags);
    EXPECT_EQ(27, o[5].type);
    EXPECT_EQ(1, o[5].id);
    // A finisher's option takes v4 as its value and f12 as its flags.
    EXPECT_EQ(11, o[5].value);
    EXPECT_EQ(0x10u, o[5].flags);
    EXPECT_EQ(99, o[6].id);
    EXPECT_EQ(32, o[8].type);
    // The flags are the whole word that each id puts at offset 8 of its own record, hence the last
    // word for 32 and the one before it for 33.
    EXPECT_EQ(0x9000Au, o[8].flags);
    EXPECT_EQ(33, o[9].type);
    EXPECT_EQ(0x70008u, o[9].flags);
    EXPECT_EQ(34, o[10].type);
    EXPECT_EQ(1001, o[10].value);
    // Output trays give v4 as the value and v8 as the flags.
    EXPECT_EQ(0x801u, o[10].flags);
    EXPECT_EQ(35, o[12].type);
    EXPECT_EQ(40u, o[12].flags);  // the hard disk record's u32 at 8 (entry +8)
    EXPECT_EQ(36, o[13].type);
    EXPECT_EQ(7u, o[13].flags);

    // The index selects one type.
    o = Options(CheckSelector(img, 37, 26, 2, 4, 16));
    // Sources 1 and 2 of unit 1 come first, so index 2 is the first source of unit 5.
    EXPECT_EQ(5, o[2].id);
    EXPECT_EQ(0x50u, o[2].flags);
    EXPECT_EQ(1168u, Answer(img, 37, 40, 2));
}

TEST(InstallableOptions, MissingAndOtherTypes) {
    // A listed type without a section contributes nothing; any other type one
    // bare record per record it answers.
    Bytes groups;
    // 64 has no section and adds nothing. 37 is the list itself and answers three ids, so it adds
    // three records. With one disk unit for 35, that makes four.
    groups.u32(2).u32(2).u32s({64, 37}).u32(1).u32(35);
    ImageBuilder b = OptionModel(groups);
    const std::vector<uint8_t> img = b.Build();
    std::vector<Opt> o = Options(CheckSelector(img, 37, 0, 2, 4, 16));
    EXPECT_EQ(37, o[0].type);
    EXPECT_EQ(0, o[0].id);
    EXPECT_EQ(37, o[2].type);
    EXPECT_EQ(35, o[3].type);
    DWORD n = 9;
    EXPECT_EQ(50u, Answer(img, 37, 0, 3, &n));
    EXPECT_EQ(0u, n);
    // Groups past the image.
    Bytes bad;
    // The first group is complete, but the second claims nine ids and holds none. The whole answer
    // is then 13, and the readable group is not returned on its own.
    bad.u32(2).u32(1).u32(35).u32(9);
    DWORD size = 0;
    EXPECT_EQ(13u, Query(OptionModel(bad).Build(), 37, 0, 2, nullptr, &size, nullptr));
}

}  // namespace
}  // namespace mdlspec::test
