// The compiler refuses what a data file cannot hold, naming the field; the
// dumper refuses cut and garbled files with an error and never reads outside.
#include <gtest/gtest.h>

#include <cstring>

#include "test_util.h"

namespace modelc {
namespace {

using test::LoadModel;

// Feeds the compiler wrong descriptions and the dumper damaged images, and checks the text of the
// Error each one throws. CompileError and DumpError turn that exception into a string, or into a
// fixed marker in parentheses when nothing was thrown, so that an unexpected success shows up as a
// mismatch. The table tests start from a sample that is good, change one value in a fresh copy and
// look for a part of the message. Truncated and randomly altered images follow, where being
// refused matters more than the wording.
std::string CompileError(const Json& d, CompileOptions opt = {}) {
    try {
        Compile(d, opt);
    } catch (const Error& e) {
        return e.what();
    }
    return "(compiled)";
}

// Messages give the full path with list indexes. The text limits leave room for the terminating
// zero: 32 characters are refused for char[32], which holds at most 31. Changing a width is
// reported against the cells, since 15 by 16 calls for exactly 240 values.
TEST(Refuse, OutOfRangeAndUnknownFieldsAreNamed) {
    Json base = LoadModel("lx4535.json");
    struct Case {
        const char* label;
        const char* pointer;  // JSON pointer of the value to set, or to remove with a null value
        Json value;
        const char* message;
    } cases[] = {
        {"u16 too large", "/paperSizes/papers/3/width", 70000,
         "paperSizes.papers[3].width: 70000 does not fit in u16"},
        {"negative u32", "/printSpeed/pagesPerMinute", -1,
         "printSpeed.pagesPerMinute: -1 does not fit in u32"},
        {"u32 too large", "/copyControl/flags", 4294967296ull,
         "copyControl.flags: 4294967296 does not fit in u32"},
        {"i16 too small", "/finishers/1/list1Rule", -40000,
         "finishers[1].list1Rule: -40000 does not fit in i16"},
        {"byte too large", "/ditherMatrices/0/cells/3", 300,
         "ditherMatrices[0].cells[3]: 300 does not fit in u8"},
        {"not an integer", "/zoom/minPercent", 2.5, "zoom.minPercent: must be an integer"},
        {"boolean", "/zoom/maxPercent", true, "zoom.maxPercent: must be an integer"},
        {"bad hex", "/watermark/flags", "0xZZ",
         "watermark.flags: \"0xZZ\" is not a hexadecimal number"},
        {"decimal text", "/watermark/flags", "12", "watermark.flags: \"12\" is not a number"},
        {"unknown top-level field", "/colour", 1, "colour: unknown field"},
        {"unknown nested field", "/paperSizes/papers/0/wdith", 1,
         "paperSizes.papers[0].wdith: unknown field"},
        {"unknown name-block field", "/duplexUnit/modes/1/nameBlock/name3", "x",
         "duplexUnit.modes[1].nameBlock.name3: unknown field"},
        {"module name too long", "/modules/0/name", "R4KTSPA6XXXX.DLL",
         "modules[0].name: text of 16 characters does not fit in char[16] (at most 15)"},
        {"name block name too long", "/mediaTypes/media/0/nameBlock/name", std::string(32, 'P'),
         "mediaTypes.media[0].nameBlock.name: text of 32 characters does not fit in char[32] (at "
         "most 31)"},
        {"web address too long", "/webAddresses/0/text", std::string(254, 'w'),
         "webAddresses[0].text: text of 254 characters is longer than 253"},
        {"PJL text too long", "/pjlItems/items/0/texts/0/text", std::string(56, 'J'),
         "pjlItems.items[0].texts[0].text: text of 56 characters is longer than 55"},
        {"character beyond one byte", "/productName", "Printer \xE2\x82\xAC",
         "productName: text holds a character"},
        {"text that is a number", "/familyName", 5, "familyName: must be a text"},
        {"matrix cells short", "/ditherMatrices/1/width", 15,
         "ditherMatrices[1].cells: must be a list of exactly 240 byte values"},
        {"list that is an object", "/optionalTrays", Json::object(),
         "optionalTrays: must be a list"},
        {"entry that is a number", "/resourceIds/0", 5, "resourceIds[0]: must be an object"},
        {"fixed array too short", "/colorManagement/table1", Json::array({1, 2}),
         "colorManagement.table1: must hold exactly 10 numbers, has 2"},
        {"pair that is a number", "/paperSizes/papers/1/pairs/0", 7,
         "paperSizes.papers[1].pairs[0]: must be a list of 2 numbers"},
        {"format too old", "/format", 256, "format: 256 is outside 257 to 303"},
        {"format too new", "/format", 304, "format: 304 is outside 257 to 303"},
        {"bad data version", "/dataVersion", "1.2.3", "dataVersion: must be a text"},
        {"data version part too large", "/dataVersion", "1.2.3.256", "dataVersion: must be a text"},
        {"revision too large", "/revision", 65536, "revision: 65536 is outside 0 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy per case, so that an earlier wrong value cannot cause the message.
        Json d = base;
        // Indexing by pointer creates a missing key, which is how the unknown fields get in.
        d[Json::json_pointer(c.pointer)] = c.value;
        std::string msg = CompileError(d);
        EXPECT_NE(msg.find(c.message), std::string::npos) << "got: " << msg;
    }
}

// The same description is accepted or refused depending on the target format. Here drop_unstored
// keeps its default, so a field without a place is an error and is not left out.
TEST(Refuse, FieldsAFormatCannotHold) {
    Json base = LoadModel("lx4535.json");
    struct Case {
        int format;
        const char* message;
    } cases[] = {
        {272, "not stored at format 272"},
        {300, "modelPersonality: not stored at format 300"},
        {302, "statusPortKinds: not stored at format 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CompileOptions opt;
        opt.format = c.format;
        std::string msg = CompileError(base, opt);
        EXPECT_NE(msg.find(c.message), std::string::npos) << "got: " << msg;
    }
    // Small descriptions with a single offending field allow the whole message to be compared.
    Json d = Json::parse(R"({"format": 266, "duplexUnit": {"modes": [{"id": 1}]}})");
    EXPECT_EQ(CompileError(d), "duplexUnit.modes: not stored at format 266");
    d = Json::parse(R"({"format": 282, "paperSizes": {"papers": [{"id": 1, "linkFlags": 2}]}})");
    EXPECT_EQ(CompileError(d), "paperSizes.papers[0].linkFlags: not stored at format 282");
    d = Json::parse(R"({"description": "no format"})");
    EXPECT_NE(CompileError(d).find("format: missing"), std::string::npos);
    EXPECT_EQ(CompileError(Json::array()), "the description must be a JSON object");
}

std::string DumpError(const std::vector<uint8_t>& image) {
    try {
        Dump(image.data(), image.size());
    } catch (const Error& e) {
        return e.what();
    }
    return "(dumped)";
}

// Overwrites four bytes in place, low byte first; the vector must already reach off + 4.
void Put32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[off + i] = static_cast<uint8_t>(x >> (8 * i));
}

TEST(DumpRefuses, BadHeaders) {
    std::vector<uint8_t> good = Compile(LoadModel("lx3020.json"));
    // Each case overwrites one 32-bit word of a good image. The word at 20 holds the revision in
    // its low half and the format in its high half, so 256u << 16 sets format 256 and revision 0.
    // Flipping the lowest bit of the magic turns its Q into a P.
    struct Case {
        const char* label;
        size_t offset;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"magic", 0, 0x46534A51u ^ 1u, "header: the magic is not \"QJSF\""},
        {"total size", 4, 100, "header: totalSize 100 differs from the file size"},
        {"format 256", 20, 256u << 16, "header: format 256 is outside 257 to 303"},
        {"format 304", 20, 304u << 16, "header: format 304 is outside 257 to 303"},
        {"directory end past the file", 8, 0x7FFFFFFF, "does not lie inside the file"},
        {"directory after its end", 12, 1000, "does not lie inside the file"},
        {"section offset at the end", 24 + 4 * 4, static_cast<uint32_t>(good.size()),
         "dataFileName: section offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bad = good;
        Put32(bad, c.offset, c.value);
        std::string msg = DumpError(bad);
        EXPECT_NE(msg.find(c.message), std::string::npos) << "got: " << msg;
    }
    EXPECT_EQ(DumpError({}), "header: the file is shorter than its 24-byte header");
    // A null pointer with a nonzero size has to end in an Error, not in a read.
    EXPECT_THROW(Dump(nullptr, 100), Error);
}

TEST(DumpRefuses, CountsThatCannotFit) {
    std::vector<uint8_t> good = Compile(LoadModel("lx4535.json"));
    // Gathers the section offset of id 7 from directory index 6; the section's first word is its
    // entry count.
    uint32_t modules = 0;
    for (int i = 0; i < 4; ++i) modules |= static_cast<uint32_t>(good[24 + 4 * 6 + i]) << (8 * i);
    std::vector<uint8_t> bad = good;
    // Still positive as a signed number, so it has to be refused for its size. The value written
    // next reads as -1 and is refused for its sign.
    Put32(bad, modules, 0x10000000);
    EXPECT_NE(DumpError(bad).find("modules (offset"), std::string::npos) << DumpError(bad);
    Put32(bad, modules, 0xFFFFFFFF);
    EXPECT_NE(DumpError(bad).find("negative count -1"), std::string::npos) << DumpError(bad);
}

// Cuts of a file, its size field made to match, are refused with an error:
// the sections of the cut-off part run past the new end. Cuts are taken
// around every section start and at a stride in between.
TEST(DumpRefuses, Truncations) {
    for (const std::string& file : {std::string("lx3020.json"), std::string("lx4535.json")}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> good = Compile(LoadModel(file));
        std::vector<size_t> cuts;
        // Starts with the empty file. As 997 leaves a remainder of 1 when divided by 4, successive
        // cuts go through all four alignments.
        for (size_t n = 0; n < good.size(); n += 997) cuts.push_back(n);
        for (int id = 1; id <= 96; ++id) {
            size_t off = 0;
            for (int i = 0; i < 4; ++i)
                off |= static_cast<size_t>(good[24 + 4 * (id - 1) + i]) << (8 * i);
            // A zero offset is an absent section and gives no place to cut.
            if (off == 0) continue;
            // Leaves three bytes of the section, one short of its first word.
            cuts.push_back(off + 3);
        }
        for (size_t n : cuts) {
            std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
            // Without this the total size check would refuse the cut before any section was looked
            // at. Cuts under 8 bytes have no complete size field to write to.
            if (n >= 8) Put32(cut, 4, static_cast<uint32_t>(n));
            std::string msg = DumpError(cut);
            ASSERT_NE(msg, "(dumped)") << "cut at " << n;
        }
    }
}

// Garbled bytes either dump or are refused; under the sanitizers this also
// shows that no read leaves the file.
TEST(DumpRefuses, GarbledBytesNeverEscape) {
    std::vector<uint8_t> good = Compile(LoadModel("lxc4530.json"));
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of a generator with a power-of-two modulus repeat after short periods, so
        // the lowest eight are dropped.
        return state >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> bad = good;
        int flips = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < flips; ++k) {
            // Skips the 24 header bytes, so damage falls on the directory and the sections and is
            // not stopped by the header checks.
            size_t at = 24 + next() % (bad.size() - 24);
            // About one change in three writes 0xFF, which favours huge or negative counts and
            // offsets.
            bad[at] = static_cast<uint8_t>(next() % 3 == 0 ? 0xFF : next());
        }
        try {
            Json j = Dump(bad.data(), bad.size());
            // What dumps must print as text.
            EXPECT_FALSE(j.dump(-1, ' ', false, Json::error_handler_t::replace).empty());
        } catch (const Error&) {
            // Only Error counts as a refusal; another exception type would leave the loop and fail
            // the test.
            ++refused;
        }
    }
    // Guards against a run in which no change reached a check.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace modelc
