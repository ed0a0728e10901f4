// The paper, source, tray and unit records of the compiled sample models,
// compared with the values of their descriptions.
#include <gtest/gtest.h>

#include "mdlspec/tests/entry_writers.h"
#include "mdlspec/tests/sample_models.h"

namespace mdlspec::test {
namespace {

// Numbers in the descriptions are plain or "0x" texts.
int64_t Num(const Json& v) {
    // Base 0 lets the prefix choose the radix: "0x1F" gives 31 and "31" gives 31, but a leading
    // zero means octal, so "010" gives 8. A text that doesn't start with a number makes std::stoll
    // throw.
    if (v.is_string()) return std::stoll(v.get<std::string>(), nullptr, 0);
    return v.get<int64_t>();
}
// Keeps the low 16 bits, as the records do: 0x10006 becomes 6 and -1 becomes 0xFFFF.
uint16_t N16(const Json& v) {
    return static_cast<uint16_t>(Num(v));
}
// Goes through the 64-bit Num, so that both 0xFFFFFFFF and -1 end up as the same 32-bit pattern.
uint32_t N32(const Json& v) {
    return static_cast<uint32_t>(Num(v));
}
DWORD Size(const Json& list) {
    return static_cast<DWORD>(list.size());
}

TEST(SampleUnits, PapersMediaAndSources) {
    FOR_EACH_MODEL(s) {
        SCOPED_TRACE(s.description);
        const Json& ps = s.json["paperSizes"];
        // Divisor of the width conversion below; 0 is handled there.
        const int32_t base = static_cast<int32_t>(Num(ps["baseResolution"]));
        // The arguments after the image are id, index, selector, expected record count and record
        // size. Index 0 asks for the records of the whole list.
        std::vector<uint8_t> d = CheckSelector(s.image, 20, 0, 1, 1, 4);
        EXPECT_EQ(N16(ps["defaultOther"]), Get16(d, 0));
        EXPECT_EQ(N16(ps["defaultMetric"]), Get16(d, 2));
        const Json& papers = ps["papers"];
        std::vector<uint8_t> r = CheckSelector(s.image, 20, 0, 4, Size(papers), 160);
        // The size test keeps the reads inside a short answer: with three papers and 320 bytes,
        // the third would need 480, so the loop ends after two.
        for (size_t i = 0; i < papers.size() && r.size() >= (i + 1) * 160; ++i) {
            const Json& p = papers[i];
            const size_t at = i * 160;
            SCOPED_TRACE(Num(p["id"]));
            EXPECT_EQ(N16(p["id"]), Get16(r, at));
            EXPECT_EQ(N16(p["stringId"]), Get16(r, at + 2));
            EXPECT_EQ(N16(p["width"]), Get16(r, at + 8));
            EXPECT_EQ(N16(p["lengthDots"]), Get16(r, at + 14));
            // The margin comes off both sides, and the result is narrowed to 16 bits like the
            // record's field. A width of 5100 dots with a margin of 100 leaves 4900.
            const int16_t printDots =
                static_cast<int16_t>(Num(p["widthDots"]) - 2 * Num(p["marginX"]));
            EXPECT_EQ(printDots, static_cast<int16_t>(Get16(r, at + 20)));
            // The product is formed before the division, which drops the fraction: 4900 * 254 /
            // 600 is 1244600 / 600, so 2074. Dividing first would lose far more. A base of 0
            // expects 0 instead of dividing.
            EXPECT_EQ(base ? printDots * 254 / base : 0, static_cast<int16_t>(Get16(r, at + 16)));
            EXPECT_EQ(N16(p["landMarginY"]), Get16(r, at + 50));
            EXPECT_EQ(N32(p["sortMask"]), Get32(r, at + 60));
            EXPECT_EQ(N32(p["layoutFlags"]), Get32(r, at + 76));
            // The stored counts stop at 16 media and 20 sources, so a paper described with 18
            // media still reports 16.
            EXPECT_EQ(std::min<size_t>(p["media"].size(), 16), Get16(r, at + 82));
            EXPECT_EQ(std::min<size_t>(p["sources"].size(), 20), Get16(r, at + 86));
            // The same paper by its id.
            std::vector<uint8_t> one = CheckSelector(s.image, 20, N16(p["id"]), 4, 1, 160);
            // The three-iterator std::equal doesn't check the length of r; the loop condition has
            // already made sure that 160 bytes follow at.
            EXPECT_TRUE(std::equal(one.begin(), one.end(), r.begin() + at));
        }
        const Json& media = s.json["mediaTypes"]["media"];
        r = CheckSelector(s.image, 22, 0, 3, Size(media), 208);
        for (size_t i = 0; i < media.size() && r.size() >= (i + 1) * 208; ++i) {
            EXPECT_EQ(N16(media[i]["id"]), Get16(r, i * 208));
            EXPECT_EQ(N32(media[i]["flags"]), Get32(r, i * 208 + 24));
            // This list has its own limit of 64 papers.
            EXPECT_EQ(std::min<size_t>(media[i]["papers"].size(), 64), Get16(r, i * 208 + 34));
        }
        EXPECT_EQ(N16(s.json["mediaTypes"]["default"]),
                  Get16(CheckSelector(s.image, 22, 0, 2, 1, 2), 0));
        const Json& sources = s.json["paperSources"]["sources"];
        r = CheckSelector(s.image, 24, 0, 3, Size(sources), 200);
        for (size_t i = 0; i < sources.size() && r.size() >= (i + 1) * 200; ++i) {
            EXPECT_EQ(N16(sources[i]["id"]), Get16(r, i * 200));
            EXPECT_EQ(N32(sources[i]["flags"]), Get32(r, i * 200 + 24));
            EXPECT_EQ(std::min<size_t>(sources[i]["media"].size(), 16), Get16(r, i * 200 + 38));
        }
        // Selector 4 is asked from format 265 on. Its 36-byte records hold the name in the last 32
        // bytes, from offset 4.
        if (s.format() >= 265) {
            std::vector<uint8_t> names = CheckSelector(s.image, 24, 0, 4, Size(sources), 36);
            for (size_t i = 0; i < sources.size() && names.size() >= (i + 1) * 36; ++i) {
                EXPECT_EQ(sources[i]["nameBlock"]["name"].get<std::string>(),
                          GetText(names, i * 36 + 4, 32));
            }
        }
        // Both limits share one 140-byte record layout and differ in the id, 21 or 75. The key is
        // wrapped in std::string so that the comparison is by text and not by pointer.
        for (const char* key : {"customSizeLimits", "longPaperLimits"}) {
            const Json& l = s.json[key];
            r = CheckSelector(s.image, std::string(key) == "customSizeLimits" ? 21 : 75, 0, 1, 1,
                              140);
            EXPECT_EQ(N32(l["flags"]), Get32(r, 0)) << key;
            EXPECT_EQ(N16(l["maxWidth"]), Get16(r, 4)) << key;
            EXPECT_EQ(N16(l["minLengthDots"]), Get16(r, 18)) << key;
        }
    }
}

TEST(SampleUnits, TrayUnitsAndTheirSources) {
    FOR_EACH_MODEL(s) {
        SCOPED_TRACE(s.description);
        const Json& units = s.json["optionalTrays"];
        std::vector<uint8_t> r = CheckSelector(s.image, 26, 0, 2, Size(units), 32);
        // Total over the units, needed as the expected record count of selectors 3 and 8 after the
        // loop.
        DWORD sources = 0;
        for (size_t i = 0; i < units.size() && r.size() >= (i + 1) * 32; ++i) {
            const Json& u = units[i];
            EXPECT_EQ(N16(u["id"]), Get16(r, i * 32));
            EXPECT_EQ(N32(u["flags"]), Get32(r, i * 32 + 4));
            // The unit record caps its count at 4 while the total below does not: a unit with 6
            // sources reports 4 but adds 6.
            EXPECT_EQ(std::min<size_t>(u["sources"].size(), 4), Get16(r, i * 32 + 14));
            if (!u["sources"].empty()) {
                EXPECT_EQ(N16(u["sources"][0]["id"]), Get16(r, i * 32 + 24));
            }
            sources += Size(u["sources"]);
        }
        r = CheckSelector(s.image, 26, 0, 3, sources, 200);
        if (s.format() >= 293) CheckSelector(s.image, 26, 0, 8, sources, 8);
    }
}

TEST(SampleUnits, DuplexFinishersTraysStorage) {
    FOR_EACH_MODEL(s) {
        SCOPED_TRACE(s.description);
        const uint16_t fv = s.format();
        const Json& dx = s.json["duplexUnit"];
        std::vector<uint8_t> r = CheckSelector(s.image, 25, 0, 1, 1, 24);
        EXPECT_EQ(N32(dx["flags"]), Get32(r, 0));
        EXPECT_EQ(N16(dx["optionValue"]), Get16(r, 20));
        r = CheckSelector(s.image, 25, 0, 2, Size(dx["modes"]), 72);
        for (size_t i = 0; i < dx["modes"].size(); ++i) {
            EXPECT_EQ(N16(dx["modes"][i]["id"]), Get16(r, i * 72));
            EXPECT_EQ(dx["modes"][i]["nameBlock"]["name"].get<std::string>(),
                      GetText(r, i * 72 + 8, 32));
        }
        // The 8-byte trailer record is asked for from format 282 on; the maximum margin is its
        // last 16-bit word.
        if (fv >= 282) {
            EXPECT_EQ(N16(dx["marginMaxMm"]), Get16(CheckSelector(s.image, 25, 0, 4, 1, 8), 6));
        }

        const Json& fs = s.json["finishers"];
        r = CheckSelector(s.image, 27, 0, 1, Size(fs), 24);
        // Sums over the finishers. The walks below return one record per item or bin, so these
        // sums are their expected counts.
        DWORD items1 = 0, items2 = 0, bins = 0;
        for (size_t i = 0; i < fs.size(); ++i) {
            EXPECT_EQ(N16(fs[i]["id"]), Get16(r, i * 24));
            EXPECT_EQ(std::min<size_t>(fs[i]["bins"].size(), 4), Get16(r, i * 24 + 12));
            // A finisher described without an item list adds nothing, hence the contains() test
            // before the lookup.
            if (fs[i].contains("list1")) items1 += Size(fs[i]["list1"]);
            if (fs[i].contains("list2")) items2 += Size(fs[i]["list2"]);
            bins += Size(fs[i]["bins"]);
        }
        CheckSelector(s.image, 27, 0, 2, bins, 16);
        if (fv >= 283) {
            CheckSelector(s.image, 27, 0, 4, items1, 24);
            CheckSelector(s.image, 27, 0, 5, items2, 24);
            CheckSelector(s.image, 27, 0, 6, bins, 192);
        }
        if (fv >= 293) {
            r = CheckSelector(s.image, 27, 0, 12, items1, 48);
            // Moves on by one record per item and is not reset between finishers, because the
            // records follow finisher order, then item order. After a first finisher with two
            // items, the next finisher's first item is at 96.
            size_t at = 0;
            for (const Json& f : fs) {
                for (const Json& it : f["list1"]) {
                    EXPECT_EQ(N16(f["id"]), Get16(r, at));
                    EXPECT_EQ(N16(it["nameBlock"]["code"]), Get16(r, at + 14));
                    EXPECT_EQ(it["nameBlock"]["name"].get<std::string>(), GetText(r, at + 16, 32));
                    at += 48;
                }
            }
            CheckSelector(s.image, 27, 0, 14, bins, 48);
        }
        // An index that matches no finisher answers 1168, so 999 must stay unused as an id in the
        // samples.
        EXPECT_EQ(1168u, Answer(s.image, 27, 999, 1));

        const Json& trays = s.json["outputTrays"]["trays"];
        r = CheckSelector(s.image, 34, 0, 2, Size(trays), 16);
        for (size_t i = 0; i < trays.size(); ++i) {
            EXPECT_EQ(N16(trays[i]["id"]), Get16(r, i * 16));
        }
        // Tray names have a selector of their own from format 299, with the text at offset 8 of a
        // 40-byte record.
        if (fv >= 299) {
            r = CheckSelector(s.image, 34, 0, 8, Size(trays), 40);
            for (size_t i = 0; i < trays.size(); ++i) {
                EXPECT_EQ(trays[i]["name"].get<std::string>(), GetText(r, i * 40 + 8, 32));
            }
        }

        const Json& hdd = s.json["hddUnit"];
        // The value is cut to 16 bits and sign-extended before the comparison: 0xFFFF becomes
        // 0xFFFFFFFF, while 0x1234 stays as it is.
        EXPECT_EQ(static_cast<uint32_t>(int32_t(static_cast<int16_t>(Num(hdd["value"])))),
                  Get32(CheckSelector(s.image, 35, 0, 1, 1, 4), 0));
        // Selector 2 is asked only when units exist, since an empty list has no first record to
        // compare.
        if (!hdd["units"].empty()) {
            r = CheckSelector(s.image, 35, 0, 2, Size(hdd["units"]), 16);
            EXPECT_EQ(N32(hdd["units"][0]["size"]), Get32(r, 4));
            EXPECT_EQ(N32(hdd["units"][0]["flags"]), Get32(r, 8));
        }
        const Json& mem = s.json["memory"];
        EXPECT_EQ(N32(mem["baseMb"]), Get32(CheckSelector(s.image, 36, 0, 1, 1, 24), 0));
        if (!mem["modules"].empty()) {
            r = CheckSelector(s.image, 36, 0, 2, Size(mem["modules"]), 16);
            EXPECT_EQ(N32(mem["modules"][0]["sizeMb"]), Get32(r, 4));
        }

        // The installable options: every listed id, and a record set gathered
        // from the other ids.
        DWORD listed = 0;
        // The ids of the groups are flattened into one list: groups {26, 25} and {27} give three
        // records, at offsets 0, 4 and 8.
        for (const Json& g : s.json["installableOptions"]) listed += Size(g);
        r = CheckSelector(s.image, 37, 0, 1, listed, 4);
        size_t at = 0;
        for (const Json& g : s.json["installableOptions"]) {
            for (const Json& id : g) {
                EXPECT_EQ(N16(id), Get16(r, at));
                at += 4;
            }
        }
        // The number of gathered records isn't worked out from the description, so only the shape
        // is checked: at least one record, and 16 bytes for each. Fourteen records would have to
        // give 224 bytes.
        Fetched all = Fetch(s.image, 37, 0, 2);
        EXPECT_EQ(0u, all.result);
        EXPECT_GT(all.count, 0u);
        EXPECT_EQ(all.count * 16, all.size);
    }
}

}  // namespace
}  // namespace mdlspec::test
