// The watermark file: hostile files read within their bytes and sanitized,
// records the editor must not show skipped, the model's file name, and a
// save that replaces the file whole or leaves it as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uispec/src/watermark_file.h"
#include "winplat/testing.h"

namespace uispec {
namespace {

using winplat::test::ScopedSandbox;

// The parse and read calls below are given this record as their defaults, so a field that a file
// does not supply can be recognized by its value, such as the grey RGB(223, 223, 223).
WatermarkRecord Defaults() {
    WatermarkRecord r;
    SetWatermarkDefaults(&r, "Arial", "Watermark", 2, 0);
    return r;
}

// Starts from the defaults and then sets the version and size that the reader takes. A test can
// spoil one field and know that nothing else makes the record differ.
WatermarkRecord Named(const char* name, const char* text) {
    WatermarkRecord r = Defaults();
    // Copies at most 63 of the 64 bytes. strncpy pads a shorter string with zeros, so no rest of
    // the default text "Watermark" stays behind "DRAFT".
    std::strncpy(r.name, name, 63);
    std::strncpy(r.text, text, 63);
    r.version = 1;
    r.size = 216;
    return r;
}

// The count is whatever the test passes and is not tied to the records appended later, so a header
// can claim 3 records, or 0x7FFFFFFF, over two.
std::vector<uint8_t> Header(const char* magic, uint32_t version, uint32_t count) {
    WatermarkFileHeader h{};
    std::memcpy(h.signature, magic, 4);
    h.headerSize = 24;
    h.formatVersion = version;
    h.count = count;
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

// The record goes out as its bytes in memory, so the layout of the struct is the layout in the
// file and one record takes 216 bytes.
void Append(std::vector<uint8_t>* bytes, const WatermarkRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    bytes->insert(bytes->end(), p, p + sizeof r);
}

// Keeps the order of the records, so comparing the result checks which records were kept and also
// their sequence.
std::vector<std::string> Names(const std::vector<WatermarkRecord>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.name);
    return out;
}

// Writes around the code under test, straight to the host file behind the sandbox path. The stream
// is a temporary that closes at the end of the statement, so the file is complete before anything
// reads it, and opening it truncates what an earlier case left.
void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(winplat::test::HostPathOf(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadHostFile(const std::u16string& path) {
    std::ifstream in(winplat::test::HostPathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte image is parsed from memory and then read from a file, and both ways must agree on
// acceptance and on the names that remain.
TEST(WatermarkFile, FilesAreReadWithinTheirBytes) {
    const WatermarkRecord a = Named("Draft", "DRAFT"), b = Named("Copy", "COPY");
    WatermarkRecord oldSize = Named("Old", "x"), oldVersion = Named("V2", "x");
    // Only the size word changes. Append still writes 216 bytes, so in the three-record case the
    // record after this one starts at 24 + 2 * 216 = 456, and the reader has to step over the full
    // record to find it.
    oldSize.size = 204;
    oldVersion.version = 2;
    auto file = [](const char* magic, uint32_t version, uint32_t count,
                   std::vector<WatermarkRecord> records) {
        std::vector<uint8_t> bytes = Header(magic, version, count);
        for (const auto& r : records) Append(&bytes, r);
        return bytes;
    };
    // Uncut, the first image is 24 + 2 * 216 = 456 bytes. The second is a bare header, which loses
    // one byte below and ends at 23.
    std::vector<uint8_t> cut = file("VQRD", 1, 2, {a, b}), shortHeader = file("VQRD", 1, 0, {});
    shortHeader.pop_back();
    // Leaves 356 bytes, of which the second record has 356 - 24 - 216 = 116. That is enough to
    // hold its name, so the case still expects "Copy".
    cut.resize(cut.size() - 100);  // the second record loses its end
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        BOOL accepted;
        std::vector<std::string> names;
    } cases[] = {
        {"two of two", file("VQRD", 1, 2, {a, b}), TRUE, {"Draft", "Copy"}},
        {"header says 3 over 2", file("VQRD", 1, 3, {a, b}), TRUE, {"Draft", "Copy"}},
        {"huge count over 2", file("VQRD", 1, 0x7FFFFFFF, {a, b}), TRUE, {"Draft", "Copy"}},
        {"count 1 over 2", file("VQRD", 1, 1, {a, b}), TRUE, {"Draft"}},
        {"size 204 skipped", file("VQRD", 1, 3, {a, oldSize, b}), TRUE, {"Draft", "Copy"}},
        {"version 2 skipped", file("VQRD", 1, 2, {oldVersion, b}), TRUE, {"Copy"}},
        {"last record cut short keeps defaults", cut, TRUE, {"Draft", "Copy"}},
        {"foreign magic", file("ABCD", 1, 2, {a, b}), FALSE, {}},
        {"format version 2", file("VQRD", 2, 2, {a, b}), FALSE, {}},
        {"short header", shortHeader, FALSE, {}},
        {"empty list", file("VQRD", 1, 0, {}), TRUE, {}},
    };
    ScopedSandbox sandbox;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\W", nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The stale entry shows that the output list is replaced and not added to. Rejected input
        // must empty it too, since those cases expect no names.
        std::vector<WatermarkRecord> parsed{Named("stale", "x")};
        EXPECT_EQ(ParseWatermarkFile(c.bytes.data(), c.bytes.size(), Defaults(), &parsed),
                  c.accepted);
        EXPECT_EQ(Names(parsed), c.names);
        WriteHostFile(u"C:\\W\\T.PWM", c.bytes);
        std::vector<WatermarkRecord> read{Named("stale", "x")};
        EXPECT_EQ(ReadWatermarkFile(u"C:\\W\\T.PWM", Defaults(), &read), c.accepted);
        EXPECT_EQ(Names(read), c.names);
        // The error code is checked for the file reader and only after a refusal. It has to be
        // looked at before another call can change the thread's last error.
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
        }
    }
    // The bytes the cut record lacks are the defaults'.
    std::vector<WatermarkRecord> parsed;
    ASSERT_TRUE(ParseWatermarkFile(cut.data(), cut.size(), Defaults(), &parsed));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].color, COLORREF(RGB(223, 223, 223)));

    std::vector<WatermarkRecord> none{Named("stale", "x")};
    // Clears the ERROR_INVALID_DATA that a rejected case may have left, so the code checked below
    // comes from the missing file.
    SetLastError(0);
    EXPECT_FALSE(ReadWatermarkFile(u"C:\\W\\MISSING.PWM", Defaults(), &none));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_TRUE(none.empty());
}

// Each case spoils one valid record, wraps it in a one-record file and inspects what the parser
// returns. Bad values are to be corrected and the record kept, which is why one parsed record is
// required before the check runs.
TEST(WatermarkFile, RecordsAreSanitized) {
    struct Case {
        const char* label;
        void (*edit)(WatermarkRecord&);
        void (*check)(const WatermarkRecord&);
    } cases[] = {
        {"texts without NUL",
         [](WatermarkRecord& r) {
             // Fills the fields to their last byte, so no terminator is left in any of the three.
             std::memset(r.name, 'N', 64);
             std::memset(r.text, 'T', 64);
             std::memset(r.font.lfFaceName, 'F', 32);
         },
         [](const WatermarkRecord& r) {
             // Building the string stops at the first NUL, so a length of 63 out of 64 shows that
             // the last byte was turned into the terminator.
             EXPECT_EQ(std::string(r.name), std::string(63, 'N'));
             EXPECT_EQ(std::string(r.text), std::string(63, 'T'));
             EXPECT_EQ(std::string(r.font.lfFaceName), std::string(31, 'F'));
         }},
        {"point size 2^31", [](WatermarkRecord& r) { r.pointSize = LONG(0x80000000u); },
         [](const WatermarkRecord& r) { EXPECT_EQ(r.pointSize, 8); }},
        {"point size 600", [](WatermarkRecord& r) { r.pointSize = 600; },
         [](const WatermarkRecord& r) { EXPECT_EQ(r.pointSize, 500); }},
        {"offsets beyond the page",
         [](WatermarkRecord& r) {
             // One step below the lower limit and the largest 32-bit value. Both are expected at
             // the nearest end of the range -50 to 50.
             r.offsetX = -51;
             r.offsetY = 0x7FFFFFFF;
         },
         [](const WatermarkRecord& r) {
             EXPECT_EQ(r.offsetX, -50);
             EXPECT_EQ(r.offsetY, 50);
         }},
        {"angle",
         [](WatermarkRecord& r) {
             // Windows counts font angles in tenths of a degree, so the range kept is 0 to 3600, a
             // full turn. 3700 comes down to 3600 and -1 goes up to 0.
             r.font.lfEscapement = 3700;
             r.font.lfOrientation = -1;
         },
         [](const WatermarkRecord& r) {
             EXPECT_EQ(r.font.lfEscapement, 3600);
             EXPECT_EQ(r.font.lfOrientation, 0);
         }},
        {"codes outside their sets",
         [](WatermarkRecord& r) {
             // Codes are not clamped as the numbers above are. Each of these is one past the
             // highest value kept in the next case, and it falls back to 0, not to its neighbour.
             r.border = 3;
             r.pages = 5;
             r.layer = 2;
         },
         [](const WatermarkRecord& r) {
             EXPECT_EQ(r.border, 0);
             EXPECT_EQ(r.pages, 0);
             EXPECT_EQ(r.layer, 0);
         }},
        {"codes inside are kept",
         [](WatermarkRecord& r) {
             r.border = 2;
             r.pages = 4;
             r.layer = 1;
         },
         [](const WatermarkRecord& r) {
             EXPECT_EQ(r.border, 2);
             EXPECT_EQ(r.pages, 4);
             EXPECT_EQ(r.layer, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WatermarkRecord r = Named("n", "t");
        c.edit(r);
        std::vector<uint8_t> bytes = Header("VQRD", 1, 1);
        Append(&bytes, r);
        std::vector<WatermarkRecord> parsed;
        ASSERT_TRUE(ParseWatermarkFile(bytes.data(), bytes.size(), Defaults(), &parsed));
        ASSERT_EQ(parsed.size(), 1u);
        c.check(parsed[0]);
    }
}

// Each case edits one thing in a copy of the base and states whether the two still count as equal.
// A field added to the record needs a row here that settles on which side it falls.
TEST(WatermarkFile, EqualityCountsTheVisibleFields) {
    const WatermarkRecord base = Named("Draft", "DRAFT");
    struct Case {
        const char* label;
        void (*edit)(WatermarkRecord&);
        BOOL equal;
    } cases[] = {
        {"same", [](WatermarkRecord&) {}, TRUE},
        {"name case", [](WatermarkRecord& r) { r.name[0] = 'd'; }, FALSE},
        {"text", [](WatermarkRecord& r) { r.text[1] = 'X'; }, FALSE},
        {"bytes after the text's NUL", [](WatermarkRecord& r) { r.text[60] = 'Z'; }, TRUE},
        {"size", [](WatermarkRecord& r) { r.pointSize = 37; }, FALSE},
        {"colour", [](WatermarkRecord& r) { r.color = 0; }, FALSE},
        {"offset", [](WatermarkRecord& r) { r.offsetY = 1; }, FALSE},
        {"border", [](WatermarkRecord& r) { r.border = 1; }, FALSE},
        {"flags", [](WatermarkRecord& r) { r.flags = 1; }, FALSE},
        {"pages", [](WatermarkRecord& r) { r.pages = 2; }, FALSE},
        {"layer", [](WatermarkRecord& r) { r.layer = 1; }, FALSE},
        {"face", [](WatermarkRecord& r) { r.font.lfFaceName[0] = 'B'; }, FALSE},
        {"angle", [](WatermarkRecord& r) { r.font.lfEscapement = 0; }, FALSE},
        {"italic", [](WatermarkRecord& r) { r.font.lfItalic = 1; }, FALSE},
        {"weight", [](WatermarkRecord& r) { r.font.lfWeight = 700; }, FALSE},
        {"charset", [](WatermarkRecord& r) { r.font.lfCharSet = 0; }, FALSE},
        {"height does not count", [](WatermarkRecord& r) { r.font.lfHeight = -99; }, TRUE},
        {"orientation does not count", [](WatermarkRecord& r) { r.font.lfOrientation = 7; }, TRUE},
        {"underline does not count", [](WatermarkRecord& r) { r.font.lfUnderline = 1; }, TRUE},
        {"version does not count", [](WatermarkRecord& r) { r.version = 0; }, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case keeps an earlier edit from making a later comparison unequal.
        WatermarkRecord other = base;
        c.edit(other);
        EXPECT_EQ(WatermarksEqual(base, other), c.equal);
    }
}

TEST(WatermarkFile, DefaultsAndFileName) {
    const WatermarkRecord d = Defaults();
    EXPECT_EQ(d.pointSize, 36);
    // 450 tenths of a degree, so the default text runs at 45 degrees.
    EXPECT_EQ(d.font.lfEscapement, 450);
    EXPECT_EQ(d.font.lfOrientation, 450);
    EXPECT_EQ(d.font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(d.color, COLORREF(RGB(223, 223, 223)));
    EXPECT_STREQ(d.font.lfFaceName, "Arial");
    EXPECT_STREQ(d.text, "Watermark");
    EXPECT_STREQ(d.name, "");
    EXPECT_EQ(d.flags, 2);
    EXPECT_EQ(d.version, 0);

    // A plain file name is taken as it is. A null or empty one, or one with a path separator, a
    // drive colon, a wildcard, a control character or just dots, gives way to the fixed name.
    struct Case {
        const char* model;
        std::u16string name;
    } cases[] = {
        {"LXWMARK.PWM", u"LXWMARK.PWM"}, {nullptr, u"F6NUWM.PWM"},   {"", u"F6NUWM.PWM"},
        {"..\\evil.PWM", u"F6NUWM.PWM"}, {"a/b.PWM", u"F6NUWM.PWM"}, {"C:x.PWM", u"F6NUWM.PWM"},
        {"..", u"F6NUWM.PWM"},           {"*.PWM", u"F6NUWM.PWM"},   {"a\tb", u"F6NUWM.PWM"},
    };
    for (const Case& c : cases) {
        // The model name is null in one case, and the trace message needs a real string.
        SCOPED_TRACE(c.model ? c.model : "(none)");
        WCHAR out[MAX_PATH];
        ChooseWatermarkFileName(c.model, out);
        EXPECT_EQ(std::u16string(out), c.name);
    }
    // 300 characters cannot fit in a buffer of MAX_PATH, which is 260. The fixed name is expected,
    // not a shortened one.
    const std::string tooLong(300, 'a');
    WCHAR out[MAX_PATH];
    ChooseWatermarkFileName(tooLong.c_str(), out);
    EXPECT_EQ(std::u16string(out), u"F6NUWM.PWM");
}

// The steps build on each other: the first save makes the file, the failing one must leave it
// alone, and the last replaces it although it is read-only.
TEST(WatermarkFile, SaveReplacesTheFileWholeOrNotAtAll) {
    ScopedSandbox sandbox;
    const std::u16string path = u"C:\\Users\\u\\Orvane\\WM.PWM";
    // The folder is made by the first save.
    const std::vector<WatermarkRecord> first{Named("Draft", "DRAFT")};
    ASSERT_TRUE(WriteWatermarkFile(path.c_str(), first));
    const std::vector<uint8_t> old = ReadHostFile(path);
    ASSERT_EQ(old.size(), 24u + 216u);
    // The expected header in little-endian bytes: the signature, header size 0x18 = 24, format
    // version 1, eight zero bytes and a count of 1 at offset 20. The length is given because the
    // literal has NULs inside.
    EXPECT_EQ(std::memcmp(old.data(), "VQRD\x18\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 24), 0);
    std::vector<WatermarkRecord> back;
    ASSERT_TRUE(ReadWatermarkFile(path.c_str(), Defaults(), &back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(WatermarksEqual(back[0], first[0]));
    EXPECT_EQ(back[0].version, 1);
    EXPECT_EQ(back[0].size, 216);

    // 200 records make 24 + 200 * 216 = 43224 bytes, far more than the 240 of the first save, so a
    // partly replaced file would show in the comparison.
    const std::vector<WatermarkRecord> many(200, Named("Copy", "COPY"));
    winplat::test::FailWrites("", ERROR_DISK_FULL, 1000);
    EXPECT_FALSE(WriteWatermarkFile(path.c_str(), many));
    // Writes must work again before the read-only save further down.
    winplat::test::ResetFaults();
    EXPECT_EQ(ReadHostFile(path), old);
    size_t files = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(winplat::test::HostPathOf(u"C:\\Users\\u\\Orvane")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";

    // A read-only file is replaced too.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteWatermarkFile(path.c_str(), many));
    EXPECT_EQ(ReadHostFile(path).size(), 24u + 200u * 216u);

    // A record written without its leading words gets them.
    WatermarkRecord bare = Named("Bare", "x");
    bare.version = 0;
    bare.size = 0;
    const std::vector<uint8_t> bytes = SerializeWatermarkFile({bare});
    // The record starts right after the 24-byte header with its version word, and the size word
    // follows two bytes later. Both values fit in the low byte that is checked.
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[26], 216);
    // An empty path and a bare file name without a folder are both refused.
    EXPECT_FALSE(WriteWatermarkFile(u"", first));
    EXPECT_FALSE(WriteWatermarkFile(u"NOFOLDER.PWM", first));
}

}  // namespace
}  // namespace uispec
