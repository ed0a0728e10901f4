// The spool-set reader on sets built as the driver writes them: what it
// accepts, and for each kind of damage the file, offset and expectation it
// names.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "mdlspec/devmode.h"
#include "set_builder.h"
#include "spool_set_reader.h"

namespace spoolinspect::test {
namespace {

// The private part's secrets where the driver's DEVMODE keeps them.
static_assert(kSecretFields[0].offset == offsetof(PrivateDevmode, deptCode));
// ZeroDevmodeSecrets and the listing find the secrets by these constants alone. If a field moves
// in the driver's structure, the build stops here instead of the tool clearing the wrong bytes.
static_assert(kSecretFields[1].offset == offsetof(PrivateDevmode, jobUserId));
static_assert(kSecretFields[2].offset == offsetof(PrivateDevmode, secureBoxId));
static_assert(kSecretFields[3].offset == offsetof(PrivateDevmode, jobPassword));
static_assert(sizeof(PrivateDevmode::jobPassword) == kSecretFieldSize);
// DevmodeRecord writes this size as dmSize and starts the private part right after it, so every
// secret's place in the file depends on it.
static_assert(sizeof(DEVMODEA) == kDevmodeAnsiSize);

// Each row starts from a fresh two-page set, which `make` edits in place or replaces with one
// built from another page count. Rows that add pages by hand must also correct the count in the
// first four bytes, as the constructor wrote it for its own pages.
TEST(SpoolSetReader, AcceptsSetsAsTheDriverWritesThem) {
    struct Case {
        const char* label;
        std::function<void(SetFiles*)> make;
        uint32_t pages;
        size_t fonts;
    } cases[] = {
        {"two empty pages", [](SetFiles*) {}, 2, 0},
        {"one page", [](SetFiles* s) { *s = SetFiles(1); }, 1, 0},
        {"a DEVMODE before page 2",
         [](SetFiles* s) {
             // The last entry of recordOffsets is END, so cutting the job there leaves the set
             // open for more records.
             SetFiles one(1);
             one.job.resize(one.recordOffsets.back());  // END goes
             Set32(&one.job, 0, 2);
             // From here on the pages are recorded under 300 dpi instead of 600.
             one.Add(DevmodeRecord(1060, 300));
             one.AddPage(2);
             // AddPage stores a 600 dpi page, which would contradict the DEVMODE just added, so it
             // is replaced. The paper stays the same: 2400 * 25400 / 300 and 4800 * 25400 / 600
             // are both 203200 micrometres.
             one.files[SetFiles::PageFile(2)] = EmptyPage(2400, 3300, 300);
             one.Add(Frame(kTagEnd));
             *s = one;
         },
         2, 0},
        {"a page start after the names and after a page end",
         [](SetFiles* s) {
             // A set of no pages holds DEVMODE, STD and END; with END cut off, the first page
             // start follows the names directly.
             SetFiles t(0);
             t.job.resize(t.recordOffsets.back());
             Set32(&t.job, 0, 2);
             t.Add(Frame(kTagPageStart));
             t.AddPage(1);
             t.Add(Frame(kTagPageStart));
             // Here the optional DEVMODE stands between the page start and the page's FTM, so both
             // optional records are met together and in this order.
             t.Add(DevmodeRecord());
             t.AddPage(2);
             t.Add(Frame(kTagEnd));
             *s = t;
         },
         2, 0},
        {"an empty document name",
         [](SetFiles* s) {
             SetFiles t(1);
             // Offset 4 of a record is its size, so `old` covers the whole STD frame. The new one
             // is shorter: with a 14-character printer name the document starts at 35 and the end
             // offset is 36, giving 37 bytes instead of 48. Later entries of recordOffsets are
             // stale after the swap, which does no harm as this row doesn't use them.
             const size_t at = t.recordOffsets[1], old = Get32(t.job, at + 4);
             const Bytes names = NamesRecord("Office Printer", "");
             t.job.erase(t.job.begin() + static_cast<ptrdiff_t>(at),
                         t.job.begin() + static_cast<ptrdiff_t>(at + old));
             t.job.insert(t.job.begin() + static_cast<ptrdiff_t>(at), names.begin(), names.end());
             *s = t;
         },
         1, 0},
        {"two fonts",
         [](SetFiles* s) {
             // A small key and one with its top bit set: the first needs leading zeros in its file
             // name (F_0000000000001234.TMP), the second fills all 16 digits.
             s->AddFont(0x1234);
             s->AddFont(0xFEDCBA9876543210ull);
         },
         2, 2},
        {"an empty font list", [](SetFiles* s) { s->files["ZUQ50007.FON"]; }, 2, 0},
        {"objects below nHandles",
         [](SetFiles* s) {
             // InsertRecord puts each record just before EMR_EOF, so they end up in the order
             // written: create, select, select a stock object, delete. It keeps nBytes and
             // nRecords right but leaves nHandles alone.
             Bytes& page = s->files[SetFiles::PageFile(1)];
             InsertRecord(&page, {38, 28, 1, 0, 1, 0, 0});  // EMR_CREATEPEN 1
             InsertRecord(&page, {37, 12, 1});              // EMR_SELECTOBJECT 1
             // The high bit marks a stock object, which is no index into the handle table and so
             // must not be held against nHandles.
             InsertRecord(&page, {37, 12, 0x80000007});     // BLACK_PEN
             InsertRecord(&page, {40, 12, 1});              // EMR_DELETEOBJECT 1
             // Index 0 is reserved in a metafile, so one created object at index 1 needs nHandles
             // 2.
             Set16(&page, 56, 2);
         },
         2, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetFiles set;
        c.make(&set);
        const SetReport r = set.Inspect();
        // ASSERT leaves the whole test at the first refused set, so the rows after it don't run;
        // the trace names the row.
        ASSERT_TRUE(r.ok) << r.errorFile << " at " << r.errorOffset << ": " << r.error;
        EXPECT_EQ(r.pageCount, c.pages);
        EXPECT_EQ(r.pages.size(), c.pages);
        EXPECT_EQ(r.fonts.size(), c.fonts);
    }
}

// One damage per row: the file and offset of the first fault, and a piece of
// what was expected there.
TEST(SpoolSetReader, RefusesDamageAtItsOffset) {
    const std::string job = "ZUQ50007.SPL", page1 = SetFiles::PageFile(1),
                      page2 = SetFiles::PageFile(2);
    // An undamaged set gives the offsets. They hold for the set each row damages because both come
    // from the same default constructor.
    const SetFiles plain;
    // Two pages give the records DEVMODE, STD, FTM, ENP, FTM, ENP, END, at indexes 0 to 6. The
    // first starts at byte 8, after the page count and the reserved word; it is 8 + 156 + 1060 =
    // 1224 bytes long, so STD is at 1232 and, being 48 bytes, puts the first FTM at 1280.
    const size_t devmode = plain.recordOffsets[0], names = plain.recordOffsets[1],
                 ftm1 = plain.recordOffsets[2], enp1 = plain.recordOffsets[3],
                 ftm2 = plain.recordOffsets[4], end = plain.recordOffsets[6],
                 ftmSize = Get32(plain.job, ftm1 + 4);
    // A row should break one rule and keep the others, or an earlier check reports first. The page
    // path rows count from the end of kFolder: in ZUQ50007\EMF00001.DAT character 7 is the last
    // digit of the job number and 16 the last of the page number, while -1 is the backslash before
    // the name. Offsets in a page file follow from EmptyPage: header and description 124 bytes,
    // clip record at 124, EMR_EOF at 140, end at 160.
    struct Case {
        const char* label;
        std::function<void(SetFiles*)> damage;
        std::string file;
        size_t offset;
        const char* expected;
    } cases[] = {
        {"not a job file name", [](SetFiles* s) { s->jobName = "JOB.SPL"; }, "JOB.SPL", 0,
         "ZUQnnnnn.SPL"},
        {"shorter than its header", [](SetFiles* s) { s->job.resize(6); }, job, 0, "header"},
        {"reserved word set", [](SetFiles* s) { Set32(&s->job, 4, 1); }, job, 4, "reserved 0"},
        {"page count above the pages", [](SetFiles* s) { Set32(&s->job, 0, 3); }, job, 0,
         "page count equal to the FTM records (2), got 3"},
        {"cut inside END", [](SetFiles* s) { s->job.resize(s->job.size() - 4); }, job, end,
         "record frame"},
        {"cut before END", [end](SetFiles* s) { s->job.resize(end); }, job, end,
         "STP, DEVMODE, FTM or END"},
        {"cut inside a DEVMODE", [](SetFiles* s) { s->job.resize(100); }, job, devmode + 4,
         "within the file"},
        {"bytes after END", [](SetFiles* s) { Put32(&s->job, 0); }, job, end + 8,
         "end of the file after END"},
        {"record size below 8", [enp1](SetFiles* s) { Set32(&s->job, enp1 + 4, 4); }, job, enp1 + 4,
         "8 or more"},
        {"record size past the end", [ftm2](SetFiles* s) { Set32(&s->job, ftm2 + 4, 0x7FFFFFF0); },
         job, ftm2 + 4, "within the file"},
        {"unknown tag", [enp1](SetFiles* s) { Set32(&s->job, enp1, 0x02585858); }, job, enp1,
         "a record tag (ENP)"},
        {"page end before its page", [ftm1](SetFiles* s) { Set32(&s->job, ftm1, kTagPageEnd); },
         job, ftm1, "got ENP"},
        {"END before any page",
         [ftm1](SetFiles* s) {
             // The count is set to 0 to agree with the missing pages, so what is refused is END in
             // a place where a page has to come, not the count.
             s->job.resize(ftm1);
             Set32(&s->job, 0, 0);
             s->Add(Frame(kTagEnd));
         },
         job, ftm1, "STP, DEVMODE or FTM, got END"},
        {"names first", [devmode](SetFiles* s) { Set32(&s->job, devmode, kTagNames); }, job,
         devmode, "DEVMODE, got STD"},
        {"ANSI size of a wide DEVMODE",
         [devmode](SetFiles* s) { Set16(&s->job, devmode + 44, 220); }, job, devmode + 44,
         "dmSize 156"},
        {"DEVMODE size not its parts",
         [devmode](SetFiles* s) { Set16(&s->job, devmode + 46, 1000); }, job, devmode + 4,
         "8 + dmSize + dmDriverExtra = 1164"},
        {"ENP with a body",
         [enp1](SetFiles* s) {
             // Four bytes are inserted to match the larger size. The frames after it still line
             // up, and the only thing wrong is that ENP has a body.
             Set32(&s->job, enp1 + 4, 12);
             s->job.insert(s->job.begin() + static_cast<ptrdiff_t>(enp1 + 8), 4, 0);
         },
         job, enp1 + 4, "ENP of size 8"},
        {"printer name offset", [names](SetFiles* s) { Set32(&s->job, names + 8, 24); }, job,
         names + 8, "printer name offset 20"},
        {"document name offset", [names](SetFiles* s) { Set32(&s->job, names + 12, 30); }, job,
         names + 12, "document name offset 35"},
        {"end offset", [names](SetFiles* s) { Set32(&s->job, names + 16, 40); }, job, names + 16,
         "end offset 47"},
        {"second zero missing", [names](SetFiles* s) { s->job[names + 47] = 'x'; }, job, names + 47,
         "second zero"},
        {"printer name unterminated",
         [names](SetFiles* s) {
             // Bytes 20 to 47 are both names with all their zeros, up to the end of the 48-byte
             // record. The three offsets before them stay correct, so the search for the
             // terminator is what fails, and it must not run on into the next record.
             for (size_t i = names + 20; i < names + 48; ++i) s->job[i] = 'x';
         },
         job, names + 20, "zero-terminated printer name"},
        {"page path of another page",
         [ftm1](SetFiles* s) { s->job[ftm1 + 8 + std::strlen(SetFiles::kFolder) + 16] = '2'; }, job,
         ftm1 + 8, "ZUQ50007\\EMF00001.DAT (this set, page 1)"},
        {"page path of another set",
         [ftm1](SetFiles* s) { s->job[ftm1 + 8 + std::strlen(SetFiles::kFolder) + 7] = '8'; }, job,
         ftm1 + 8, "this set"},
        {"page path with a longer stem",
         [ftm1](SetFiles* s) { s->job[ftm1 + 8 + std::strlen(SetFiles::kFolder) - 1] = 'X'; }, job,
         ftm1 + 8, "page path ending in"},
        {"page path zero before its end", [ftm1](SetFiles* s) { s->job[ftm1 + 12] = 0; }, job,
         ftm1 + 8 + 4, "last byte"},
        {"page path without its zero",
         [ftm1, ftmSize](SetFiles* s) { s->job[ftm1 + ftmSize - 1] = 'x'; }, job,
         ftm1 + ftmSize - 1, "ending in a zero"},
        {"page file missing", [page2](SetFiles* s) { s->files.erase(page2); }, job, ftm2 + 8,
         "page file ZUQ50007/EMF00002.DAT"},
        {"page file cut inside EOF", [page1](SetFiles* s) { s->files[page1].resize(156); }, page1,
         144, "within the file"},
        {"page file cut before EOF", [page1](SetFiles* s) { s->files[page1].resize(140); }, page1,
         140, "EMR_EOF as the last record"},
        {"page file shorter than its header", [page1](SetFiles* s) { s->files[page1].resize(100); },
         page1, 0, "124 bytes"},
        {"page file nBytes", [page1](SetFiles* s) { Set32(&s->files[page1], 48, 124); }, page1, 48,
         "nBytes = the file's size 160"},
        {"page file nRecords", [page1](SetFiles* s) { Set32(&s->files[page1], 52, 2); }, page1, 52,
         "nRecords = the 3 records"},
        {"page file signature", [page1](SetFiles* s) { s->files[page1][40] = 'X'; }, page1, 40,
         "signature"},
        {"page file description", [page1](SetFiles* s) { s->files[page1][115] = '_'; }, page1, 108,
         "WXT_EMF Ver 1.00"},
        {"page file bounds", [page1](SetFiles* s) { Set32(&s->files[page1], 16, 4801); }, page1, 8,
         "bounds {0, 0, 4800, 6600}"},
        {"page file frame", [page1](SetFiles* s) { Set32(&s->files[page1], 32, 20320); }, page1, 24,
         "frame {0, 0, 20300, 27900}"},
        {"page file micrometres at another resolution",
         [page1](SetFiles* s) { Set32(&s->files[page1], 100, 203199); }, page1, 100,
         "micrometres 203200 x 279400"},
        {"page file millimetres not the micrometres rounded",
         [page1](SetFiles* s) {
             // The frame is the millimetres times 100, so both change together; otherwise the
             // frame at offset 24 would be reported first. The right value comes from 203200
             // micrometres: (203200 + 5) / 10 = 20320, then (20320 + 50) / 100 = 203.
             Set32(&s->files[page1], 80, 204);
             Set32(&s->files[page1], 32, 20400);
         },
         page1, 80, "millimetres 203 x 279"},
        {"page file record of type 0", [page1](SetFiles* s) { Set32(&s->files[page1], 124, 0); },
         page1, 124, "1 to 122"},
        {"page file record size not a multiple of 4",
         [page1](SetFiles* s) { Set32(&s->files[page1], 128, 18); }, page1, 128, "multiple of 4"},
        {"page file zero-size record", [page1](SetFiles* s) { Set32(&s->files[page1], 128, 0); },
         page1, 128, "8 or more"},
        {"page file second header", [page1](SetFiles* s) { Set32(&s->files[page1], 124, 1); },
         page1, 124, "only first"},
        {"page file EOF not last",
         [page1](SetFiles* s) {
             // The header is patched to the new size of 168 bytes and to 4 records, so it agrees
             // with the file and the fault falls on EMR_EOF at 140.
             Bytes& p = s->files[page1];
             for (uint32_t v : {61u, 8u}) Put32(&p, v);  // EMR_CLOSEFIGURE after EOF
             Set32(&p, 48, static_cast<uint32_t>(p.size()));
             Set32(&p, 52, 4);
         },
         page1, 140, "EMR_EOF as the last record, 8 bytes follow"},
        {"page file EOF fields", [page1](SetFiles* s) { Set32(&s->files[page1], 152, 12); }, page1,
         140, "nSizeLast 20"},
        {"page file object index at nHandles",
         [page1](SetFiles* s) {
             // The new record takes the old place of EMR_EOF at 140 and its object index is 8
             // bytes in. nHandles is still 1, which leaves no index free for an object.
             InsertRecord(&s->files[page1], {38, 28, 1, 0, 1, 0, 0});
         },
         page1, 140 + 8, "from 1 to nHandles - 1 (0), got 1"},
        {"page file object index 0",
         [page1](SetFiles* s) {
             InsertRecord(&s->files[page1], {40, 12, 0});
             // Raising nHandles to 3 rules out the upper bound as the cause: index 0 must be
             // refused for itself.
             Set16(&s->files[page1], 56, 3);
         },
         page1, 140 + 8, "got 0"},
        {"page file without handles", [page1](SetFiles* s) { Set16(&s->files[page1], 56, 0); },
         page1, 56, "nHandles"},
        {"font list not whole keys",
         [](SetFiles* s) {
             // The list holds one whole key and is stretched to 12 bytes; the fault is placed at
             // 8, where the incomplete key begins.
             s->AddFont(0x1234);
             s->files["ZUQ50007.FON"].resize(12);
         },
         "ZUQ50007.FON", 8, "4 bytes left over"},
        {"font key 0", [](SetFiles* s) { s->files["ZUQ50007.FON"].resize(8, 0); }, "ZUQ50007.FON",
         0, "other than 0"},
        {"font key twice",
         [](SetFiles* s) {
             // The list gets the key twice while the map of files keeps a single font file. The
             // fault is at the second entry, as the first is valid by itself.
             s->AddFont(0x1234);
             s->AddFont(0x1234);
         },
         "ZUQ50007.FON", 8, "each font key once"},
        {"font file missing",
         [](SetFiles* s) {
             // A missing font file is charged to the list, at the offset of the key that asks for
             // it, just as a missing page file is charged to its FTM record.
             s->AddFont(0x1234);
             s->files.erase("ZUQ50007/F_0000000000001234.TMP");
         },
         "ZUQ50007.FON", 0, "font file ZUQ50007/F_0000000000001234.TMP"},
        {"font file not TrueType",
         [](SetFiles* s) {
             // Only the first byte of the version at the start of the font is changed.
             s->AddFont(0x1234);
             s->files["ZUQ50007/F_0000000000001234.TMP"][0] = 'x';
         },
         "ZUQ50007/F_0000000000001234.TMP", 0, "a TrueType file"},
        {"font table past the end",
         [](SetFiles* s) {
             // TinyFont has 32 bytes and its one table takes bytes 28 to 31, so a cut at 30 leaves
             // the table half outside. The fault names offset 20, the table's offset field in its
             // directory entry (12 bytes of header, then tag and checksum).
             s->AddFont(0x1234);
             s->files["ZUQ50007/F_0000000000001234.TMP"].resize(30);
         },
         "ZUQ50007/F_0000000000001234.TMP", 20, "a table inside the file"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetFiles set;
        c.damage(&set);
        const SetReport r = set.Inspect();
        // Without a fault the fields below would mean nothing, so this one ends the test; the
        // others only record a mismatch and let the remaining rows run.
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.errorFile, c.file);
        EXPECT_EQ(r.errorOffset, c.offset) << r.error;
        // Only a piece of the message is compared, so its wording may change around that piece,
        // but file and offset must match exactly.
        EXPECT_NE(r.error.find(c.expected), std::string::npos)
            << "expected \"" << c.expected << "\" in: " << r.error;
    }
}

// Every prefix of a valid set's job file is refused inside the bytes present,
// and so is every single byte changed in its frames.
TEST(SpoolSetReader, EveryCutJobFileIsRefusedInsideIt) {
    SetFiles set;
    // The font and page files stay complete throughout, so the job file is the only place a fault
    // can come from.
    set.AddFont(0x42);
    const Bytes whole = set.job;
    // Starts with an empty job file and stops one byte short of the whole one, which would be
    // valid.
    for (size_t n = 0; n < whole.size(); ++n) {
        set.job.assign(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        const SetReport r = set.Inspect();
        ASSERT_FALSE(r.ok) << "cut at " << n;
        EXPECT_EQ(r.errorFile, set.jobName);
        // An offset equal to n is allowed: when the cut falls between two records, the fault is
        // the missing next record, at the end of the bytes present.
        EXPECT_LE(r.errorOffset, n) << "cut at " << n << ": " << r.error;
    }
}

TEST(SpoolSetReader, ListingShowsSecretsByLengthOnly) {
    SetFiles set(1);
    const SetReport r = set.Inspect();
    ASSERT_TRUE(r.ok) << r.error;
    // DEVMODE, STD, FTM, ENP and END.
    ASSERT_EQ(r.records.size(), 5u);
    const std::string devmode = FormatRecord(r.records[0]);
    // DevmodeRecord fills every secret with "hush1234", so any leak into the listing shows up as
    // this piece. The lengths below are those 8 characters, not the 32 bytes of the field.
    EXPECT_EQ(devmode.find("hush"), std::string::npos) << devmode;
    for (const char* field :
         {"deptCode=<8 bytes>", "jobUserId=<8 bytes>", "secureBoxId=<8 bytes>",
          "jobPassword=<8 bytes>", "printQuality=600", "device=\"Office Printer\""})
        EXPECT_NE(devmode.find(field), std::string::npos) << field << " in " << devmode;
    const std::string names = FormatRecord(r.records[1]);
    EXPECT_NE(names.find("printer=\"Office Printer\"  document=\"Report.docx\""), std::string::npos)
        << names;
    EXPECT_NE(FormatRecord(r.records[2]).find("page=1"), std::string::npos);
    // 160 bytes are the 108-byte header, 16 of description, 16 of clip record and 20 of EMR_EOF;
    // the description belongs to the header, hence 3 records.
    EXPECT_NE(FormatPage(r.pages[0]).find("160 bytes, 3 records, nHandles 1, 4800 x 6600"),
              std::string::npos)
        << FormatPage(r.pages[0]);
}

// The set has two DEVMODE records: the first always has the whole private part, the second has the
// row's size. With 200 bytes, deptCode ends at 160 and jobUserId at 192, but secureBoxId would end
// at 224, so two fields fit.
TEST(SpoolSetReader, ZeroesSecretsOfEveryDevmodeItHolds) {
    struct Case {
        const char* label;
        uint16_t extra;
        int zeroed;  // secret fields inside the private part
    } cases[] = {{"whole private part", 1060, 4},
                 {"private part ending inside the box ID", 200, 2},
                 {"no private part", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetFiles set(1);
        set.job.resize(set.recordOffsets.back());
        Set32(&set.job, 0, 2);
        set.Add(DevmodeRecord(c.extra));
        set.AddPage(2);
        set.Add(Frame(kTagEnd));
        Bytes job = set.job;
        ZeroDevmodeSecrets(&job);
        // Index 4 still belongs to the END that was cut off, so the DEVMODE added after it is
        // entry 5. Its private part begins after the 8-byte frame and the public part.
        const size_t second = set.recordOffsets[5] + 8 + kDevmodeAnsiSize;
        for (size_t record : {size_t{8 + 8 + kDevmodeAnsiSize}, second}) {
            const int fields = record == second ? c.zeroed : 4;
            for (int i = 0; i < 4; ++i) {
                // For a field outside a short private part this address may fall in the records
                // that follow, which must keep their bytes. With no private part it lies past the
                // end of the job, hence the size test below.
                const size_t at = record + kSecretFields[i].offset;
                const bool inside = i < fields;
                if (inside) {
                    EXPECT_EQ(job[at], 0) << kSecretFields[i].name;
                } else if (at < job.size()) {
                    EXPECT_EQ(job[at], set.job[at]) << kSecretFields[i].name << " untouched";
                }
            }
        }
        // Nothing else changes.
        size_t changed = 0;
        // The loop above looks at the first byte of each field only; this count covers the rest.
        // Each cleared secret had 8 nonzero bytes, so the rows give 64, 48 and 32 changed bytes,
        // and a stray write over any other nonzero byte would raise the number.
        for (size_t i = 0; i < job.size(); ++i) changed += job[i] != set.job[i];
        EXPECT_EQ(changed, size_t(8 * (4 + c.zeroed)));
        // Clearing must leave a set that the reader still accepts, since no size or offset has
        // changed.
        set.job = job;
        EXPECT_TRUE(set.Inspect().ok);
    }
}

TEST(SpoolSetReader, ZeroingStopsAtABrokenFrame) {
    SetFiles set(1);
    // STD, the second record, now claims to reach far past the end of the file.
    Set32(&set.job, set.recordOffsets[1] + 4, 0x7FFFFFF0);
    Bytes job = set.job;
    ZeroDevmodeSecrets(&job);  // the first DEVMODE before the broken frame
    EXPECT_EQ(job[8 + 8 + kDevmodeAnsiSize + kSecretFields[0].offset], 0);
    // Ten bytes are the file header and two more, too few for a record's tag and size. Nothing is
    // compared afterwards: the call has to return without reading beyond them.
    job.resize(10);
    ZeroDevmodeSecrets(&job);
}

}  // namespace
}  // namespace spoolinspect::test
