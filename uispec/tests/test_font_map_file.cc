// The font substitution file as the substitution table keeps it: hostile
// files, the merge into the installed faces, which records are saved, and a
// replacement that never leaves a half-written file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uispec/src/font_map_file.h"
#include "winplat/testing.h"

namespace uispec {
namespace {

using winplat::test::ScopedSandbox;

// Copies at most 63 characters, and the struct starts zeroed, so both names end in NUL however
// long the text is. The zeroed rest also makes two records with the same arguments equal byte for
// byte, which the memcmp checks rely on.
FontSubstitutionEntry Entry(const char* face, const char* substitute = "", uint32_t flags = 1) {
    FontSubstitutionEntry e{};
    std::strncpy(e.faceName, face, 63);
    std::strncpy(e.substituteName, substitute, 63);
    e.weight = 400;
    e.faceFlags = flags;
    return e;
}

// Lays out five 32-bit fields, 20 bytes in all; the second field is fixed at 20. The count is the
// caller's claim and is not tied to the records appended later, so a case can make the two
// disagree.
std::vector<uint8_t> Header(uint32_t magic, uint32_t version, uint32_t count) {
    const pclscript::FontMapHeader h{magic, 20, version, count, 0};
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

// Appends the record's raw memory image, 192 bytes, which is also its form in the file.
void Append(std::vector<uint8_t>* bytes, const FontSubstitutionEntry& e) {
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    bytes->insert(bytes->end(), p, p + sizeof e);
}

// Turns each record into "face=substitute" in table order, so one comparison checks names,
// substitutes, order and length. Both names must be terminated.
std::vector<std::string> Faces(const FontTable& t) {
    std::vector<std::string> out;
    for (const auto& e : t) out.push_back(std::string(e.faceName) + "=" + e.substituteName);
    return out;
}

// Goes around the code under test and writes through the host's file system. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the next read sees the
// whole file. An existing file is truncated first.
void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(winplat::test::HostPathOf(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadHostFile(const std::u16string& path) {
    std::ifstream in(winplat::test::HostPathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs each byte string through ParseFontMap and, as a file, through ReadFontMapFile; both must
// give the same result and the same records.
TEST(FontMapFile, HostileFilesAreRefusedOrReadInBounds) {
    const FontSubstitutionEntry a = Entry("Arial", "Helvetica"),
                                b = Entry("Courier New", "Courier");
    // Both names are filled to the last of their 64 bytes. The record is still accepted, but byte
    // 63 must come back as 0, so the last character is lost rather than read past.
    FontSubstitutionEntry unterminated{};
    std::memset(unterminated.faceName, 'F', 64);
    std::memset(unterminated.substituteName, 'S', 64);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        BOOL result;
        size_t records;
    };
    auto with = [](std::vector<uint8_t> bytes, std::initializer_list<FontSubstitutionEntry> rs) {
        for (const auto& r : rs) Append(&bytes, r);
        return bytes;
    };
    // 20 + 2 * 192 = 404 bytes, less one: only the first record is whole, so one record comes back
    // together with FALSE.
    std::vector<uint8_t> ragged = with(Header(0x4D46, 1, 2), {a, b});
    ragged.pop_back();
    std::vector<uint8_t> short19 = Header(0x4D46, 1, 1);
    short19.pop_back();
    // FALSE does not mean an empty table. A count larger than the data, or a cut last record,
    // still delivers the whole records that are there; a bad magic, version, count of 0 or short
    // header delivers none. 0x7FFFFFFF * 192 does not fit in 32 bits, so the count cannot be
    // trusted for a size.
    const Case cases[] = {
        {"two records", with(Header(0x4D46, 1, 2), {a, b}), TRUE, 2},
        {"count 0x7FFFFFFF over 2 records", with(Header(0x4D46, 1, 0x7FFFFFFF), {a, b}), FALSE, 2},
        {"last record one byte short", ragged, FALSE, 1},
        {"version 2", with(Header(0x4D46, 2, 2), {a, b}), FALSE, 0},
        {"count 0", with(Header(0x4D46, 1, 0), {a, b}), FALSE, 0},
        {"wrong magic", with(Header(0x4D47, 1, 2), {a, b}), FALSE, 0},
        {"19 bytes", short19, FALSE, 0},
        {"names without NUL", with(Header(0x4D46, 1, 1), {unterminated}), TRUE, 1},
    };
    ScopedSandbox sandbox;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts", nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both tables start with an entry, so a refused file must also empty the output for the
        // cases with 0 records to pass.
        FontTable fromBytes{Entry("stale")}, fromFile{Entry("stale")};
        EXPECT_EQ(ParseFontMap(c.bytes.data(), c.bytes.size(), &fromBytes), c.result);
        WriteHostFile(u"C:\\Fonts\\YIWQFN.DAT", c.bytes);
        EXPECT_EQ(ReadFontMapFile(u"C:\\Fonts\\YIWQFN.DAT", &fromFile), c.result);
        // These are ASSERTs because the loop below indexes both tables up to c.records.
        ASSERT_EQ(fromBytes.size(), c.records);
        ASSERT_EQ(fromFile.size(), c.records);
        for (size_t i = 0; i < c.records; ++i) {
            EXPECT_EQ(fromBytes[i].faceName[63], 0);
            EXPECT_EQ(fromBytes[i].substituteName[63], 0);
            EXPECT_EQ(std::memcmp(&fromBytes[i], &fromFile[i], sizeof fromFile[i]), 0);
        }
    }
    FontTable none{Entry("stale")};
    EXPECT_FALSE(ReadFontMapFile(u"C:\\Fonts\\MISSING.DAT", &none));
    EXPECT_TRUE(none.empty());
}

// "arial" differs in case and changes nothing, the later "Univers" beats "Helvetica", and an empty
// substitute replaces "Times". Symbol has no record and stays, and no record adds a row.
TEST(FontMapFile, MergeTakesTheLastRecordOfAnExactName) {
    FontTable table{Entry("Arial"), Entry("Times New Roman", "Times"), Entry("Symbol")};
    const FontTable records{Entry("Arial", "Helvetica"), Entry("arial", "Courier"),
                            Entry("Times New Roman", ""), Entry("Arial", "Univers")};
    MergeFontMap(&table, records);
    EXPECT_EQ(Faces(table),
              (std::vector<std::string>{"Arial=Univers", "Times New Roman=", "Symbol="}));
}

TEST(FontMapFile, SavedRecordsAreTheDeviationsFromTheDefaults) {
    // Resident fonts are listed with themselves as substitute. The "twin" of an installed face is
    // the resident font of the same name.
    const FontTable devices{Entry("Courier", "Courier"), Entry("Helvetica", "Helvetica"),
                            Entry("Times", "Times")};
    struct Case {
        const char* label;
        FontTable table;
        FontTable fileEntries;
        std::vector<std::string> saved;
    } cases[] = {
        {"a resident twin substituted by itself is the default",
         {Entry("Courier", "Courier")},
         {},
         {}},
        {"a resident twin left unsubstituted is saved empty",
         {Entry("Courier", "Don't Substitute"), Entry("Times", "")},
         {},
         {"Courier=", "Times="}},
        {"a face without a twin and no choice is not saved", {Entry("Arial", "")}, {}, {}},
        {"a substitute spelled as the \"none\" text is saved empty",
         {Entry("Verdana", "Don't Substitute")},
         {},
         {"Verdana="}},
        {"a chosen substitute is saved", {Entry("Arial", "Helvetica")}, {}, {"Arial=Helvetica"}},
        {"an uninstalled face keeps a record that still names a resident font",
         {Entry("Arial", "Helvetica")},
         {Entry("Arial", "Times"), Entry("Gone", "Times"), Entry("Lost", "Univers"),
          Entry("Empty", "")},
         {"Arial=Helvetica", "Gone=Times"}},
        {"entries emptied as duplicates are not saved", {Entry("", "Helvetica")}, {}, {}},
    };
    // In the uninstalled-face case Arial takes "Helvetica" from the table and not "Times" from the
    // file. Gone is kept because Times is resident; Lost is dropped because Univers is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Faces(SelectFontMapRecords(c.table, c.fileEntries, devices, "Don't Substitute")),
                  c.saved);
    }
    // Without resident fonts records of faces not installed are dropped.
    EXPECT_TRUE(SelectFontMapRecords({}, {Entry("Gone", "Times")}, {}, "x").empty());
}

TEST(FontMapFile, WriteReplacesTheFileWholeOrNotAtAll) {
    ScopedSandbox sandbox;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts", nullptr));
    const std::u16string path = u"C:\\Fonts\\YIWQFN.DAT";
    FontTable first{Entry("Arial", "Helvetica")};
    // A field outside the names gets a value other than zero, so the memcmp after reading back
    // covers more than text.
    first[0].tableIndex = 7;
    ASSERT_TRUE(WriteFontMapFile(path.c_str(), first));
    const std::vector<uint8_t> old = ReadHostFile(path);
    ASSERT_EQ(old.size(), 20u + 192u);
    // The length is given because the text holds NULs. It reads as little-endian 32-bit fields:
    // 0x4D46, 20, version 1, count 1, 0.
    EXPECT_EQ(std::memcmp(old.data(), "FM\0\0\x14\0\0\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 20), 0);
    FontTable back;
    ASSERT_TRUE(ReadFontMapFile(path.c_str(), &back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::memcmp(&back[0], &first[0], sizeof back[0]), 0);

    FontTable many(300, Entry("Times New Roman", "Times"));
    winplat::test::FailWrites("", ERROR_DISK_FULL, 1000);
    EXPECT_FALSE(WriteFontMapFile(path.c_str(), many));
    // Faults are lifted before looking at the disk, so the checks see what the failed write left
    // and are not disturbed themselves.
    winplat::test::ResetFaults();
    EXPECT_EQ(ReadHostFile(path), old);
    size_t files = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(winplat::test::HostPathOf(u"C:\\Fonts")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";

    // The folder was not created in the sandbox, and the write reports that as FALSE.
    EXPECT_FALSE(WriteFontMapFile(u"C:\\Missing\\YIWQFN.DAT", first));
    EXPECT_FALSE(WriteFontMapFile(u"", first));
}

}  // namespace
}  // namespace uispec
