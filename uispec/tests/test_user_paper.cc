// The custom paper file: damaged and unusual headers and records, id
// assignment, name lookup and saving through a temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "uispec/src/user_paper.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec {
namespace {

using winplat::test::ScopedSandbox;

// Tests CUserPaper directly, without loading the UI library. For the reader, Paper and FileBytes
// build a file image in memory, WriteWindowsFile puts it in a sandbox folder, and Ids reduces the
// loaded list to what the tests compare. The other tests fill lists through Add, or set their
// fields by hand to reach the end of the id range, and check saved files by loading them into a
// second list. A list needs its folder set before Load or Save can find the file.
UserPaperRecord Paper(const char* name, WORD id, WORD width = 2100, WORD length = 2970) {
    UserPaperRecord r{};
    // The record starts zeroed and at most size - 1 characters are copied, so the name stays
    // terminated even when it is cut.
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.paperId = id;
    r.metric = 1;
    r.widthMm10 = width;
    r.lengthMm10 = length;
    // Tenths of a millimetre to hundredths of an inch, rounded down: 2100 * 100 / 254 gives 826.
    // The product is computed as int, so even 40000 does not overflow.
    r.widthIn100 = static_cast<WORD>(width * 100 / 254);
    r.lengthIn100 = static_cast<WORD>(length * 100 / 254);
    return r;
}

// Copied into the file as raw bytes, so the order of members is the file layout: 4 + 6 * 2 = 16
// bytes without padding. The defaults describe an acceptable file, and each test case changes only
// what it is about.
struct Header {
    char magic[4] = {'H', 'L', 'O', 'Y'};
    WORD version = 1, headerSize = 32, recordSize = 46, recordVersion = 1, recordCount = 0,
         nextId = 456;
};

// A file image: the header's first 16 bytes, the rest of its declared size,
// then each record cut or padded to recordSize.
std::vector<uint8_t> FileBytes(Header h, const std::vector<UserPaperRecord>& papers,
                               int count = -1) {
    // A negative count means the true number of records. Any other value is written as given, so a
    // header can claim 1000 records when two follow.
    h.recordCount = static_cast<WORD>(count < 0 ? papers.size() : count);
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), &h, 16);
    // Only grows the header. A declared size of 15 still leaves all 16 bytes in place, so that
    // case tests the declared value and not a short file.
    if (h.headerSize > 16) out.resize(h.headerSize, 0xEE);
    for (const UserPaperRecord& p : papers) {
        // Space beyond the record's own data is 0xAB, so a reader that used the padding would pick
        // up wrong values.
        std::vector<uint8_t> rec(h.recordSize, 0xAB);
        std::memcpy(rec.data(), &p, std::min<size_t>(h.recordSize, sizeof p));
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// Returns void because ASSERT needs that. A failure ends only this helper and is recorded, while
// the calling test goes on.
void WriteWindowsFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    CloseHandle(h);
}

std::vector<WORD> Ids(const CUserPaper& list) {
    std::vector<WORD> ids;
    for (WORD i = 0; i < list.count; ++i) ids.push_back(list.records[i].paperId);
    return ids;
}

TEST(UserPaper, ReaderAcceptsWhatItCanAndDropsWhatItCannotUse) {
    const UserPaperRecord a = Paper("Proof", 460), b = Paper("Flyer", 461);
    // All 32 bytes of the name are filled, leaving no terminator. The strlen check in the loop
    // below shows whether loading put one in.
    UserPaperRecord longName = Paper("", 462);
    std::memset(longName.name, 'N', sizeof longName.name);
    // result separates files refused as a whole from files that load with unusable records
    // dropped. The nextId of a FALSE row is not compared.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        BOOL result;
        std::vector<WORD> ids;
        WORD nextId;
    } cases[] = {
        {"wrong magic",
         [&] {
             Header h;
             h.magic[0] = 'X';
             return FileBytes(h, {a});
         }(),
         FALSE,
         {},
         0},
        {"version 2",
         [&] {
             Header h;
             h.version = 2;
             return FileBytes(h, {a});
         }(),
         FALSE,
         {},
         0},
        {"header size 15",
         [&] {
             Header h;
             h.headerSize = 15;
             return FileBytes(h, {a});
         }(),
         FALSE,
         {},
         0},
        {"short header", {'H', 'L', 'O', 'Y', 1, 0}, FALSE, {}, 0},
        {"record version 0",
         [&] {
             // Unlike an unknown file version, an unknown record version is no failure: the load
             // succeeds with an empty list, and ids start at 456 again.
             Header h;
             h.recordVersion = 0;
             return FileBytes(h, {a});
         }(),
         TRUE,
         {},
         456},
        {"header size 40",
         [&] {
             // 24 filler bytes follow the first 16, so records start at byte 40. A reader with a
             // fixed 32-byte header would take filler for a record.
             Header h;
             h.headerSize = 40;
             return FileBytes(h, {a, b});
         }(),
         TRUE,
         {460, 461},
         462},
        {"record size 64",
         [&] {
             // Both records must be found 64 bytes apart: the reader steps by the declared size,
             // not by that of its own structure.
             Header h;
             h.recordSize = 64;
             return FileBytes(h, {a, b});
         }(),
         TRUE,
         {460, 461},
         462},
        // 30 bytes hold no id: the records are filled with zeros and dropped.
        {"record size 30",
         [&] {
             Header h;
             h.recordSize = 30;
             return FileBytes(h, {a, b});
         }(),
         TRUE,
         {},
         456},
        {"count 1000 with 2 records", FileBytes(Header{}, {a, b}, 1000), TRUE, {460, 461}, 462},
        {"name without NUL", FileBytes(Header{}, {longName}), TRUE, {462}, 463},
        {"ids 300 and 0x8000",
         FileBytes(Header{}, {Paper("Low", 300), Paper("High", 0x8000), a}),
         TRUE,
         {460},
         461},
        {"sizes 0 and 40000",
         FileBytes(Header{}, {Paper("Zero", 470, 0), Paper("Wide", 471, 40000), a}),
         TRUE,
         {460},
         461},
        {"next id 460 with record 470",
         [&] {
             // The stored next id is already behind record 470, so it is raised to 471. Otherwise
             // 470 could be handed out a second time.
             Header h;
             h.nextId = 460;
             return FileBytes(h, {Paper("X", 470)});
         }(),
         TRUE,
         {470},
         471},
        {"next id above the records",
         [&] {
             // A stored next id above the highest record is kept: 600 stays and does not fall back
             // to 461.
             Header h;
             h.nextId = 600;
             return FileBytes(h, {a});
         }(),
         TRUE,
         {460},
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new sandbox for each row, so no row can load the file of the one before.
        ScopedSandbox sandbox;
        WriteWindowsFile(u"C:\\UDPAPER.DAT", c.bytes);
        CUserPaper list;
        list.SetFolder(u"C:\\");
        EXPECT_EQ(list.path(), u"C:\\UDPAPER.DAT");
        EXPECT_EQ(list.Load(), c.result);
        EXPECT_EQ(Ids(list), c.ids);
        if (c.result) {
            EXPECT_EQ(list.nextId, c.nextId);
        }
        for (WORD i = 0; i < list.count; ++i) EXPECT_LT(std::strlen(list.records[i].name), 32u);
    }
    ScopedSandbox sandbox;
    CUserPaper missing;
    missing.SetFolder(u"C:\\Nowhere");
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(missing.count, 0);
}

TEST(UserPaper, AddHandsOutFreeIdsOnly) {
    CUserPaper list;
    // The id 1 given here is ignored; Add assigns its own, beginning at 456.
    const UserPaperRecord p = Paper("New", 1);
    EXPECT_FALSE(list.Add(nullptr));
    ASSERT_TRUE(list.Add(&p));
    EXPECT_EQ(list.records[0].paperId, 456);
    EXPECT_EQ(list.nextId, 457);

    // At the end of the range the lowest free id is taken.
    CUserPaper full;
    UserPaperRecord a = Paper("A", 456), b = Paper("B", 458);
    // 0x7FFF is one past the last id, so from here on Add has to search for gaps.
    full.nextId = 0x7FFF;
    ASSERT_TRUE(full.Add(&a));
    ASSERT_TRUE(full.Add(&b));
    // Add has numbered the two records itself, so their ids are overwritten to leave a gap at 457.
    // The next Add must find it and leave nextId alone.
    full.records[0].paperId = 456;
    full.records[1].paperId = 458;
    ASSERT_TRUE(full.Add(&p));
    EXPECT_EQ(full.records[2].paperId, 457);
    EXPECT_EQ(full.nextId, 0x7FFF);

    // Every id taken: refused, list unchanged.
    CUserPaper taken;
    taken.nextId = 0x7FFF;
    // Both limits belong to the range, hence the + 1. The array is filled directly, and count is
    // set to match, so every id is in use before Add is tried.
    const WORD ids = kLastUserPaperId - kFirstUserPaperId + 1;
    taken.records = static_cast<UserPaperRecord*>(GlobalAlloc(GPTR, ids * sizeof(UserPaperRecord)));
    for (WORD i = 0; i < ids; ++i) taken.records[i] = Paper("T", kFirstUserPaperId + i);
    taken.count = ids;
    EXPECT_FALSE(taken.Add(&p));
    EXPECT_EQ(taken.count, ids);

    // 0x7FFE is the last id handed out in order.
    CUserPaper last;
    last.nextId = 0x7FFE;
    ASSERT_TRUE(last.Add(&p));
    EXPECT_EQ(last.records[0].paperId, 0x7FFE);
    ASSERT_TRUE(last.Add(&p));
    EXPECT_EQ(last.records[1].paperId, 456);
}

TEST(UserPaper, FindByNameIgnoresCaseInTheAnsiCodePage) {
    ScopedSandbox sandbox;
    CUserPaper list;
    UserPaperRecord cafe = Paper("Caf\xE9 Menu", 1), plain = Paper("Letter Wide", 1);
    ASSERT_TRUE(list.Add(&plain));
    ASSERT_TRUE(list.Add(&cafe));
    // Both records were added with id 1 but numbered 456 and 457 in order of adding, which the id
    // lookups below rely on.
    EXPECT_EQ(list.FindByName(u"letter WIDE"), &list.records[0]);
    // Byte 0xE9 in the stored name is é in Windows-1252, and U+00C9 is its capital. Case is
    // ignored but accents are not, so "Cafe Menu" finds nothing.
    EXPECT_EQ(list.FindByName(u"CAF\u00C9 menu"), &list.records[1]);
    EXPECT_EQ(list.FindByName(u"Cafe Menu"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
    EXPECT_EQ(list.FindById(457), &list.records[1]);
    SHORT w = 0, l = 0;
    EXPECT_TRUE(list.GetPaperSize(457, &w, &l));
    EXPECT_EQ(w, 2100);
    EXPECT_EQ(l, 2970);
    EXPECT_FALSE(list.GetPaperSize(458, &w, &l));
    EXPECT_FALSE(list.GetPaperSize(457, nullptr, &l));
}

TEST(UserPaper, SaveCreatesTheFolderChainAndReadsBack) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::BoundPrinter p("LX4535.SPC");
    CUserPaper list;
    list.SetFolderFromModel(p.binding());
    const std::u16string& path = list.path();
    // "UDPAPER.DAT" has 11 characters, so a longer path shows that a folder was found for the
    // model.
    ASSERT_GT(path.size(), 11u);
    EXPECT_NE(path.find(u"\\Orvane\\LX Series\\LX-4535\\UDPAPER.DAT"), std::u16string::npos);
    EXPECT_FALSE(list.Load());
    const UserPaperRecord a = Paper("Poster", 1), b = Paper("Card", 1, 1000, 1500);
    ASSERT_TRUE(list.Add(&a));
    ASSERT_TRUE(list.Add(&b));
    ASSERT_TRUE(list.Save());

    CUserPaper again;
    again.SetFolderFromModel(p.binding());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Ids(again), (std::vector<WORD>{456, 457}));
    EXPECT_EQ(again.nextId, 458);
    // Compares whole records, so the inch sizes and other fields must survive the file too, not
    // just the ids.
    EXPECT_EQ(std::memcmp(again.records, list.records, 2 * sizeof(UserPaperRecord)), 0);
}

TEST(UserPaper, FailedSaveKeepsTheOldFile) {
    ScopedSandbox sandbox;
    CUserPaper list;
    list.SetFolder(u"C:\\Papers\\");
    const UserPaperRecord a = Paper("One", 1);
    ASSERT_TRUE(list.Add(&a));
    ASSERT_TRUE(list.Save());
    // Memory now holds two papers and the file one, so the later load shows which version is on
    // disk.
    ASSERT_TRUE(list.Add(&a));
    winplat::test::FailWrites("", ERROR_DISK_FULL, 10);
    EXPECT_FALSE(list.Save());
    // Faults are cleared before the file is read back, so the load below runs under normal
    // conditions.
    winplat::test::ResetFaults();

    CUserPaper again;
    // No trailing backslash this time; both spellings must lead to the same file.
    again.SetFolder(u"C:\\Papers");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Ids(again), (std::vector<WORD>{456}));
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(winplat::test::HostPathOf(u"C:\\Papers")))
        files += e.is_regular_file();
    // The one file is the saved list; a leftover temporary file would make it two.
    EXPECT_EQ(files, 1u);

    CUserPaper nowhere;
    // No folder was ever set, so Save has nowhere to write and must report failure.
    EXPECT_FALSE(nowhere.Save());
}

}  // namespace
}  // namespace uispec
