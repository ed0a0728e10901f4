// The module list (id 7) and the web addresses (id 18) through the common list
// frame: size probe, exact and short buffers, index lookups.
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// One entry as stored, 4 + 4 + 16 = 24 bytes. The query returns it as a 40-byte record, so stored
// offsets and record offsets differ.
struct Module {
    uint32_t kind;
    uint32_t suffix;
    std::string name;  // stored in 16 bytes, cut without a NUL when longer
};

// Writes the count and then the entries back to back with no padding. Two entries take 4 + 2 * 24
// = 52 bytes.
Bytes ModuleList(const std::vector<Module>& mods) {
    Bytes b;
    b.u32(static_cast<uint32_t>(mods.size()));
    for (const Module& m : mods) b.u32(m.kind).u32(m.suffix).field(m.name, 16);
    return b;
}

// The order matters: AllEntries expects entry i at i * 40, and the entry with suffix 7 must stand
// before the other one of kind 22 for the lookup in ByKind.
const std::vector<Module> kModules = {
    {20, 6, "R4KTSP%s.DLL"},  // the model library: "%s" stays for the caller
    {22, 7, "R4KTUI%s.DLL"},       {22, 0, "SECONDUI.DLL"},  // a second entry of kind 22
    {1, 0, "PORTINF.DLL"},                                   // x86 kind of a pair
    {27, 0, "PORTINF64.DLL"},                                // x64 kind of the same pair
    {0x10017, 99, "RES.DLL"},       // kind compared and returned on its low 16 bits
    {9, 3, "ABCDEFGHIJKLMNOPQRS"},  // 16 stored bytes without a NUL
};

std::vector<uint8_t> ModuleModel() {
    ImageBuilder b(303);
    b.Section(7, ModuleList(kModules));
    return b.Build();
}

// Checks one 40-byte record at offset at. The suffix sits at +4 and the name at +8, and bytes 2
// and 3 between kind and suffix must be zero. The name is passed as the caller expects it back,
// that is, already cut to 15 characters.
void ExpectModuleRecord(const std::vector<uint8_t>& d, size_t at, uint16_t kind, uint32_t suffix,
                        const std::string& name) {
    EXPECT_EQ(kind, Get16(d, at));
    EXPECT_EQ(0, Get16(d, at + 2));
    EXPECT_EQ(suffix, Get32(d, at + 4));
    EXPECT_EQ(name, GetText(d, at + 8, 16));
    EXPECT_EQ(0, d[at + 23]);
    // All bytes behind the name up to the end of the record must be zero, so no remains of the
    // stored field or the caller's buffer show. For "RES.DLL" these are bytes 15 to 39.
    for (size_t i = at + 8 + name.size(); i < at + 40; ++i) EXPECT_EQ(0, d[i]) << "byte " << i - at;
}

TEST(ModuleList, AllEntries) {
    Fetched f = Fetch(ModuleModel(), 7, 0, 1);
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ(7u * 40, f.size);
    EXPECT_EQ(7u, f.count);
    ExpectModuleRecord(f.data, 0, 20, 6, "R4KTSP%s.DLL");
    ExpectModuleRecord(f.data, 40, 22, 7, "R4KTUI%s.DLL");
    ExpectModuleRecord(f.data, 80, 22, 0, "SECONDUI.DLL");
    ExpectModuleRecord(f.data, 120, 1, 0, "PORTINF.DLL");
    ExpectModuleRecord(f.data, 160, 27, 0, "PORTINF64.DLL");
    // Stored as 0x10017, returned as 0x17.
    ExpectModuleRecord(f.data, 200, 0x17, 99, "RES.DLL");
    // The 19 letters lose twice: the stored field keeps 16 of them, A to P, and the record keeps
    // 15 plus a NUL.
    ExpectModuleRecord(f.data, 240, 9, 3, "ABCDEFGHIJKLMNO");
}

TEST(ModuleList, ByKind) {
    const std::vector<uint8_t> img = ModuleModel();
    struct Case {
        WORD kind;
        uint32_t suffix;
        const char* name;
    };
    // Looking up 0x17 finds the entry stored as 0x10017, because the upper half of the stored kind
    // takes no part in the comparison.
    const Case cases[] = {
        {22, 7, "R4KTUI%s.DLL"},  // the first of the two entries of kind 22
        {20, 6, "R4KTSP%s.DLL"}, {1, 0, "PORTINF.DLL"},     {27, 0, "PORTINF64.DLL"},
        {0x17, 99, "RES.DLL"},   {9, 3, "ABCDEFGHIJKLMNO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Fetched f = Fetch(img, 7, c.kind, 1);
        ASSERT_EQ(0u, f.result);
        EXPECT_EQ(40u, f.size);
        EXPECT_EQ(1u, f.count);
        ExpectModuleRecord(f.data, 0, c.kind, c.suffix, c.name);
    }
}

TEST(ModuleList, IndexThatMatchesNothing) {
    const std::vector<uint8_t> img = ModuleModel();
    // count starts at 99 so that the expected 0 proves that the query wrote it. The same trick is
    // used with other odd start values in the tests below.
    DWORD size = 0, count = 99;
    // The probe needs one record.
    EXPECT_EQ(0u, Query(img, 7, 5, 1, nullptr, &size, &count));
    EXPECT_EQ(40u, size);
    EXPECT_EQ(0u, count);
    // The fetch zero-fills the record and answers 1168.
    std::vector<uint8_t> buf(40, 0xAB);
    count = 99;
    EXPECT_EQ(1168u, Query(img, 7, 5, 1, buf.data(), &size, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(40u, size);
    EXPECT_EQ(std::vector<uint8_t>(40, 0), buf);
}

TEST(ModuleList, BufferSizes) {
    const std::vector<uint8_t> img = ModuleModel();
    // 7 records of 40 bytes, 280 in all. One byte short is then 279, and the answer puts 280 into
    // size so that the caller can try again.
    const DWORD needed = 7 * 40;
    struct Case {
        const char* label;
        DWORD size;
        DWORD expected;
        DWORD sizeAfter;
        DWORD countAfter;
    };
    // On success size keeps what the caller passed: the larger buffer goes in as 380 and comes
    // back as 380, not as 280. A failed call reports no records.
    const Case cases[] = {
        {"exact", needed, 0, needed, 7},
        {"larger", needed + 100, 0, needed + 100, 7},
        {"one byte short", needed - 1, 122, needed, 0},
        {"empty", 0, 122, needed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The real buffer is 380 bytes in each case, whatever size is announced. A write past the
        // announced size thus lands in the 0xAB bytes, where it can be seen.
        std::vector<uint8_t> buf(needed + 100, 0xAB);
        DWORD size = c.size, count = 99;
        EXPECT_EQ(c.expected, Query(img, 7, 0, 1, buf.data(), &size, &count));
        EXPECT_EQ(c.sizeAfter, size);
        EXPECT_EQ(c.countAfter, count);
        if (c.expected == 122) {
            EXPECT_EQ(0xAB, buf[0]);  // untouched
        } else {
            EXPECT_EQ(20, buf[0]);
            EXPECT_EQ(0xAB, buf[needed]);  // nothing written past the records
        }
    }
}

TEST(ModuleList, EmptyAndNegativeCounts) {
    // Read as signed 32-bit numbers the last two counts are negative. They are answered like an
    // empty list, with 50 and not 13.
    for (uint32_t n : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        ImageBuilder b(303);
        // The 24 zero bytes give room for one entry, so the answer must come from the count and
        // not from the image ending early.
        b.Section(7, Bytes().u32(n).zeros(24));
        DWORD size = 5, count = 99;
        EXPECT_EQ(50u, Query(b.Build(), 7, 0, 1, nullptr, &size, &count));
        EXPECT_EQ(5u, size);
    }
}

TEST(ModuleList, CountBeyondTheEntries) {
    // Three entries announced, two stored: the list runs past the image.
    ImageBuilder b(303);
    Bytes list = ModuleList({{20, 6, "A"}, {22, 7, "B"}});
    // The count is stored low byte first, so changing the first byte turns 2 into 3 and leaves the
    // entries alone.
    list.v[0] = 3;
    b.Section(7, list);
    const std::vector<uint8_t> img = b.Build();
    // Kinds 20 and 22 are stored in full and still answer 13: the list is checked as a whole
    // before an entry is picked. The buffer and the count stay untouched.
    for (WORD index : {0, 20, 22, 5}) {
        SCOPED_TRACE(index);
        DWORD size = 5, count = 99;
        std::vector<uint8_t> buf(200, 0xAB);
        EXPECT_EQ(13u, Query(img, 7, index, 1, nullptr, &size, &count));
        size = 200;
        EXPECT_EQ(13u, Query(img, 7, index, 1, buf.data(), &size, &count));
        EXPECT_EQ(0xAB, buf[0]);
        EXPECT_EQ(99u, count);
    }
    // A huge count is refused before any size is computed from it.
    b.Section(7, Bytes().u32(0x7FFFFFFF).u32(1).u32(0).field("X", 16));
    // 0x7FFFFFFF is positive even as a signed number, but times 40 it no longer fits in 32 bits
    // and would wrap to 4294967256. The count pointer is null here, which the query has to accept.
    DWORD size = 0;
    EXPECT_EQ(13u, Query(b.Build(), 7, 0, 1, nullptr, &size, nullptr));
}

// Each entry is a key, a length and that many bytes, so entries differ in size and the next one is
// found by stepping over the length. The first text has 25 characters and 3 NULs, which makes the
// announced 28.
Bytes WebAddresses() {
    Bytes b;
    b.u32(4);
    b.u32(1).u32(28).raw("http://support.example/ll").zeros(3);
    b.u32(2).u32(0);                     // an empty address
    b.u32(0x10003).u32(5).raw("abcde");  // no NUL within its length
    // 300 characters and a NUL make the length 301, more than the 254 text bytes of a record.
    std::string longText(300, 'w');
    b.u32(4).u32(301).raw(longText).zeros(1);
    return b;
}

TEST(WebAddresses, AllAndByKey) {
    ImageBuilder b(303);
    b.Section(18, WebAddresses());
    const std::vector<uint8_t> img = b.Build();

    Fetched all = Fetch(img, 18, 0, 1);
    ASSERT_EQ(0u, all.result);
    EXPECT_EQ(4u * 256, all.size);
    EXPECT_EQ(4u, all.count);
    EXPECT_EQ(1, Get16(all.data, 0));
    EXPECT_EQ("http://support.example/ll", GetText(all.data, 2, 254));
    EXPECT_EQ(2, Get16(all.data, 256));
    EXPECT_EQ("", GetText(all.data, 258, 254));
    // Stored as 0x10003: keys are returned on their low 16 bits, like the kinds of the module
    // list.
    EXPECT_EQ(3, Get16(all.data, 512));
    EXPECT_EQ("abcde", GetText(all.data, 514, 254));
    EXPECT_EQ(4, Get16(all.data, 768));
    // The text is cut to 253 characters, which fill bytes 2 to 254 of the record. The NUL is then
    // its last byte, 255.
    EXPECT_EQ(std::string(253, 'w'), GetText(all.data, 770, 254));
    EXPECT_EQ(0, all.data[768 + 255]);

    Fetched two = Fetch(img, 18, 2, 1);
    EXPECT_EQ(0u, two.result);
    EXPECT_EQ(256u, two.size);
    EXPECT_EQ(1u, two.count);
    EXPECT_EQ(2, Get16(two.data, 0));

    Fetched none = Fetch(img, 18, 9, 1);
    EXPECT_EQ(1168u, none.result);
    EXPECT_EQ(0u, none.count);

    DWORD size = 0, count = 99;
    // This list has no selector 2, which answers 50 although the section is there, and sets the
    // count to 0.
    EXPECT_EQ(50u, Query(img, 18, 0, 2, nullptr, &size, &count));
    EXPECT_EQ(0u, count);
}

TEST(WebAddresses, LengthPastTheImage) {
    ImageBuilder b(303);
    // The first entry is complete, 4 bytes for "abc" and its NUL. The second announces 1000 bytes
    // and has 1. Asking for key 1 must still answer 13, because the whole list is checked before
    // the lookup.
    b.Section(18, Bytes().u32(2).u32(1).u32(4).raw("abc").zeros(1).u32(2).u32(1000).raw("x"));
    DWORD size = 0;
    EXPECT_EQ(13u, Query(b.Build(), 18, 1, 1, nullptr, &size, nullptr));
}

}  // namespace
}  // namespace mdlspec::test
