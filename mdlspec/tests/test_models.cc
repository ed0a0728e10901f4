// The compiled sample models read back through the query and compared with
// their readable descriptions (models/*.json). The descriptions and the
// compiler were written apart from this library, so a misreading of the
// layout on either side shows up here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mdlspec/tests/sample_models.h"
#include "mdlspec/tests/block_maps.h"
#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Texts are parsed with base 0, so the prefix decides: "0x10" gives 16, "010" gives 8 and "10"
// gives 10. Booleans become 0 or 1. Other values pass through int64_t, so a negative number wraps
// to its 32-bit pattern, -1 to 0xFFFFFFFF.
uint32_t Number(const Json& v) {
    if (v.is_string()) return static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 0));
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return static_cast<uint32_t>(v.get<int64_t>());
}

// Accepts 0x or 0X followed by one or more hex digits. A bare "0x" is refused by the length test,
// and "12" is refused for lack of the prefix, so StoredBlock writes "12" as characters and not as
// a number.
bool IsNumberText(const std::string& s) {
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
           s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
}

// A fixed block's description lists its stored values in order: numbers as
// u32, texts as char[32], arrays of numbers value by value.
std::vector<uint8_t> StoredBlock(const Json& block) {
    Bytes b;
    // The offsets come purely from the order in which items() yields the keys, so Json has to keep
    // them as the description lists them. Sorted keys would move the values to other offsets.
    for (const auto& [key, v] : block.items()) {
        if (v.is_number() || v.is_boolean() ||
            (v.is_string() && IsNumberText(v.get<std::string>()))) {
            // The number test comes before the plain text test. With the two swapped, "0x10" would
            // take 32 bytes as text where the block stores 4, and every later value would shift by
            // 28 bytes.
            b.u32(Number(v));
        } else if (v.is_string()) {
            b.field(v.get<std::string>(), 32);
        } else if (v.is_array() &&
                   std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_number(); })) {
            // An empty array also lands here, since all_of is true for it. It adds no bytes and
            // the loop goes on to the next key.
            for (const Json& x : v) b.u32(Number(x));
        } else {
            break;  // the list part of an id that became a list
        }
    }
    // After the break the result ends at the last fixed value, so it can be shorter than the
    // block. FixedBlocks compares its length with MapSectionBytes before using it.
    return b.v;
}

TEST(SampleModels, HeaderMatchesItsFile) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        // An ASSERT rather than an EXPECT, because the lines below read header fields straight
        // through a pointer into the image and must not run on a shorter one.
        ASSERT_GE(m.image.size(), 24u);
        const ModelSpecFile* h = AsImage(m.image);
        EXPECT_EQ(0, std::memcmp(h->magic, "QJSF", 4));
        EXPECT_EQ(m.image.size(), h->totalSize);  // what the loaders require
        EXPECT_LT(h->directoryEnd, h->totalSize);
        EXPECT_EQ(m.format(), h->formatVersion);
        // The revision and the data version are optional in a description and are compared when
        // present. The fields above are checked for each model.
        if (m.json.contains("revision")) {
            EXPECT_EQ(m.json["revision"].get<uint16_t>(), h->revision);
        }
        if (m.json.contains("dataVersion")) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%d.%02d.%03d.%03d", h->dataVersion[3],
                          h->dataVersion[2], h->dataVersion[1], h->dataVersion[0]);
            EXPECT_EQ(m.json["dataVersion"].get<std::string>(), shown);
        }
    }
}

TEST(SampleModels, Texts) {
    struct Text {
        const char* key;
        WORD id;
        DWORD selector;
    };
    // Each description key is paired with the query id and selector that return the same text. Id
    // 14 appears twice because its two selectors give two different texts.
    const Text texts[] = {
        {"text1", 1, 0},           {"text2", 2, 0},
        {"text3", 3, 0},           {"text4", 4, 0},
        {"dataFileName", 5, 0},    {"watermarkFileName", 6, 0},
        {"aboutNoticeArg", 10, 0}, {"familyName", 11, 0},
        {"modelName", 14, 1},      {"modelPersonality", 14, 2},
        {"makerName", 15, 0},      {"productName", 16, 0},
        {"aboutNotice", 17, 0},
    };
    FOR_EACH_MODEL(m) {
        for (const Text& t : texts) {
            SCOPED_TRACE(testing::Message() << m.description << " " << t.key);
            Fetched f = Fetch(m.image, t.id, 0, t.selector);
            // A text the description lacks must answer 50. The second text of id 14 must also
            // answer 50 below format 301, even when the description gives one, so its presence in
            // the JSON is not enough there.
            if (!m.json.contains(t.key) || (t.id == 14 && t.selector == 2 && m.format() < 301)) {
                EXPECT_EQ(50u, f.result);
                continue;
            }
            const std::string want = m.json[t.key].get<std::string>();
            ASSERT_EQ(0u, f.result);
            // The size counts the closing NUL: a text of 5 characters answers 6.
            EXPECT_EQ(want.size() + 1, f.size);
            EXPECT_EQ(1u, f.count);
            EXPECT_EQ(want, GetText(f.data, 0, f.data.size()));
        }
        // The model name's first selector is also the answer to selector 0.
        if (m.json.contains("modelName")) {
            EXPECT_EQ(m.json["modelName"].get<std::string>(),
                      GetText(Fetch(m.image, 14, 0, 0).data, 0, 64));
        }
    }
}

TEST(SampleModels, ModuleList) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        if (!m.json.contains("modules")) {
            EXPECT_EQ(50u, Fetch(m.image, 7, 0, 1).result);
            continue;
        }
        const Json& mods = m.json["modules"];
        // Index 0 asks for the whole list, and the records come back in the order of the
        // description, so entry i sits at i * 40.
        Fetched all = Fetch(m.image, 7, 0, 1);
        ASSERT_EQ(0u, all.result);
        ASSERT_EQ(mods.size() * 40, all.size);
        EXPECT_EQ(mods.size(), all.count);
        for (size_t i = 0; i < mods.size(); ++i) {
            SCOPED_TRACE(i);
            const size_t at = i * 40;
            const std::string name = mods[i]["name"].get<std::string>();
            // The record keeps the low 16 bits of the kind at +0, while the suffix code at +4 is
            // compared in full as 32 bits.
            EXPECT_EQ(Number(mods[i]["kind"]) & 0xFFFF, Get16(all.data, at));
            EXPECT_EQ(Number(mods[i]["suffixCode"]),
                      Get32(all.data, at + 4));  // "%s" left for the caller
            // The name field is 16 bytes from +8 and ends in a NUL, so at most 15 characters
            // survive. The NUL of a full name is at +8 + 15 = +23, which the next check reads.
            EXPECT_EQ(name.substr(0, 15), GetText(all.data, at + 8, 16));
            EXPECT_EQ(0, all.data[at + 23]);
            // By kind: the first entry of that kind.
            const WORD kind = static_cast<WORD>(Number(mods[i]["kind"]));
            // Kinds may repeat in a list, so the lookup for entry i is compared with the first
            // entry of the same kind, which may stand before i.
            size_t first = 0;
            while (Number(mods[first]["kind"]) != kind) ++first;
            Fetched one = Fetch(m.image, 7, kind, 1);
            ASSERT_EQ(0u, one.result);
            EXPECT_EQ(40u, one.size);
            EXPECT_EQ(1u, one.count);
            EXPECT_EQ(std::vector<uint8_t>(all.data.begin() + first * 40,
                                           all.data.begin() + first * 40 + 40),
                      one.data);
        }
        // A kind no entry has.
        Fetched none = Fetch(m.image, 7, 0x7FFE, 1);
        // 1168 means that the list is there but no entry matches. A model without the list answers
        // 50, as checked at the top of the loop.
        EXPECT_EQ(1168u, none.result);
        EXPECT_EQ(0u, none.count);
    }
}

TEST(SampleModels, WebAddresses) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        if (!m.json.contains("webAddresses")) {
            EXPECT_EQ(50u, Fetch(m.image, 18, 0, 1).result);
            continue;
        }
        const Json& web = m.json["webAddresses"];
        Fetched all = Fetch(m.image, 18, 0, 1);
        ASSERT_EQ(0u, all.result);
        // A record is 256 bytes: the key in 2 and the text in 254, NUL included. A text longer
        // than 253 characters is therefore expected cut to 253.
        ASSERT_EQ(web.size() * 256, all.size);
        for (size_t i = 0; i < web.size(); ++i) {
            EXPECT_EQ(Number(web[i]["key"]) & 0xFFFF, Get16(all.data, i * 256));
            EXPECT_EQ(web[i]["text"].get<std::string>().substr(0, 253),
                      GetText(all.data, i * 256 + 2, 254));
            Fetched one = Fetch(m.image, 18, static_cast<WORD>(Number(web[i]["key"])), 1);
            EXPECT_EQ(0u, one.result);
            EXPECT_EQ(1u, one.count);
        }
    }
}

TEST(SampleModels, FixedBlocks) {
    const std::pair<const char*, WORD> blocks[] = {
        {"flags12", 12},
        {"printSpeed", 13},
        {"pdlVersion", 19},
        {"maxCopies", 23},
        {"nup", 28},
        {"booklet", 29},
        {"fitToPaper", 30},
        {"zoom", 31},
        {"copyControl", 38},
        {"color", 40},
        {"grayWeights", 44},
        {"density", 45},
        {"imageReduction", 48},
        {"mirrorImage", 49},
        {"reverseOrder", 50},
        {"deviceQuery", 51},
        {"flags52", 52},
        {"namedSetting53", 53},
        {"pjlItem151", 54},
        {"colorManagement", 55},
        {"blankPages", 56},
        {"coverPages", 57},
        {"watermark", 58},
        {"overlay", 59},
        {"jobCheckThenPrint", 60},
        {"jobMemoryPrint", 61},
        {"jobConfidentialPrint", 62},
        {"deptCode", 63},
        {"sort", 64},
        {"pjlItems", 65},
        {"textAsBlack", 66},
        {"poster", 67},
        {"flags68", 68},
        {"paperFlags", 72},
        {"jobMailbox", 73},
        {"jobSecureMailbox", 74},
        {"graphicsMode", 77},
        {"contrast", 78},
        {"modelFlags", 79},
        {"statusPortKinds", 96},
    };
    FOR_EACH_MODEL(m) {
        const uint16_t fv = m.format();
        // Counts the records really compared, since the loop below has several ways to skip a
        // block without failing.
        int compared = 0;
        for (const auto& [key, id] : blocks) {
            for (const BlockMap& map : kBlockMaps) {
                // An id can have several maps, one for each selector and range of formats. A map
                // applies from the later of first and from up to and including to.
                if (map.id != id || fv < std::max(map.first, map.from) || fv > map.to) continue;
                SCOPED_TRACE(testing::Message()
                             << m.description << " " << key << " selector " << map.selector);
                DWORD size = 0, count = 0;
                // With a null buffer the query is a size probe. It already answers 50 for a block
                // the model lacks, so there is nothing to fetch in that case.
                DWORD probe = Query(m.image, id, 0, map.selector, nullptr, &size, &count);
                if (!m.json.contains(key)) {
                    EXPECT_EQ(50u, probe);
                    continue;
                }
                const std::vector<uint8_t> stored = StoredBlock(m.json[key]);
                if (stored.size() < MapSectionBytes(map)) continue;  // the description stores less
                ASSERT_EQ(0u, probe);
                ASSERT_EQ(map.size, size);
                // The buffer starts as 0xEE and MapRecord gets the same fill value. Comparing
                // whole buffers then also covers the bytes a record leaves unwritten, where zeros
                // could hide a stray write of 0.
                std::vector<uint8_t> buf(map.size, 0xEE);
                // size still holds the answer of the probe, which was just checked to be map.size,
                // the true length of buf.
                ASSERT_EQ(0u, Query(m.image, id, 0, map.selector, buf.data(), &size, &count));
                EXPECT_EQ(1u, count);
                EXPECT_EQ(MapRecord(map, stored, map.size, 0xEE), buf);
                ++compared;
            }
        }
        // At least 21 records must have been compared for each model. Without this, a renamed key
        // or a wrong format range could skip the blocks and the test would still pass.
        EXPECT_GT(compared, 20) << m.description;
    }
}

TEST(SampleModels, EveryQueryAnswers) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        // Sweeps 98 ids with 17 selectors each, 1666 queries per model, whether or not an id
        // exists. The records are not looked at, just that the answer is success, 50 or 1168. A 13
        // here would mean that a sample image was judged malformed.
        for (WORD id = 0; id <= 97; ++id) {
            for (DWORD sel = 0; sel <= 16; ++sel) {
                Fetched f = Fetch(m.image, id, 0, sel);
                EXPECT_TRUE(f.result == 0 || f.result == 50 || f.result == 1168)
                    << "id " << id << " selector " << sel << " result " << f.result;
            }
        }
    }
}

}  // namespace
}  // namespace mdlspec::test
