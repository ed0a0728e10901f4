// The rendering and job tables of the compiled sample models (fonts,
// resolutions, print modes, threshold matrices, toner save, halftone modes,
// byte tables, resource ids, device query, named settings, PJL items, prior
// checks, platform flags, id lists and constraint dependencies) read through
// the query and compared with the models' readable descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "mdlspec/tests/sample_models.h"
#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Numbers in the descriptions are integers or "0x..." texts.
uint32_t Num(const Json& v) {
    // Base 0 lets the prefix decide, so "0x10" is 16 and "10" is ten.
    if (v.is_string()) return static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 0));
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Read as 64 bits first, so that both a negative number and one above 0x7FFFFFFF keep their
    // low 32 bits: -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(v.get<int64_t>());
}
// A key left out of the description counts as 0, so the query must then return a zero in that
// field.
uint32_t Num(const Json& obj, const char* key) {
    return obj.contains(key) ? Num(obj[key]) : 0;
}
// A value the descriptions name by its use or by its stored offset.
uint32_t Num(const Json& obj, const char* key, const char* offsetKey) {
    // The name by use wins. With "textFlags" and "v4", an item that has only "v4" is still found,
    // and one with neither gives 0.
    return obj.contains(key) ? Num(obj[key]) : Num(obj, offsetKey);
}
std::string Str(const Json& obj, const char* key) {
    return obj.contains(key) ? obj[key].get<std::string>() : std::string();
}

// Every record of one selector, checked as a whole answer.
Fetched Records(const Model& m, WORD id, WORD index, DWORD selector, size_t records,
                DWORD recordSize) {
    Fetched f = Fetch(m.image, id, index, selector);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The test goes on
    // after a mismatch and reports every difference.
    EXPECT_EQ(0u, f.result) << "id " << id << " selector " << selector;
    EXPECT_EQ(records * recordSize, f.size) << "id " << id << " selector " << selector;
    EXPECT_EQ(records, f.count) << "id " << id << " selector " << selector;
    // A short answer has already been reported above. Padding it with zeros lets the callers read
    // every expected record without running past the end of the data.
    if (f.data.size() < records * recordSize) f.data.resize(records * recordSize);
    return f;
}

TEST(ModelTables, Fonts) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& t = m.json["trueTypeFonts"];
        const Json& fonts = t["fonts"];
        // The 8-byte head carries the flags and, at offset 6, the number of fonts, which must
        // agree with the list fetched next.
        Fetched head = Records(m, 39, 0, 1, 1, 8);
        EXPECT_EQ(Num(t, "flags"), Get32(head.data, 0));
        EXPECT_EQ(fonts.size(), Get16(head.data, 6));
        Fetched all = Records(m, 39, 0, 2, fonts.size(), 104);
        for (size_t i = 0; i < fonts.size(); ++i) {
            const Json& f = fonts[i];
            // A font record is two texts of 64 and 32 bytes and two numbers, 104 bytes in all, so
            // record i starts at 104 * i.
            EXPECT_EQ(Str(f, "name"), GetText(all.data, 104 * i, 64));
            EXPECT_EQ(Str(f, "deviceName"), GetText(all.data, 104 * i + 64, 32));
            EXPECT_EQ(Num(f, "value"), Get32(all.data, 104 * i + 96));
            EXPECT_EQ(Num(f, "fontId"), Get32(all.data, 104 * i + 100));
        }
        // Fonts are picked by position counted from 1, so the number of fonts is the index of the
        // last one. With a position counted from 0 this would find nothing.
        Fetched last = Records(m, 39, static_cast<WORD>(fonts.size()), 2, 1, 104);
        EXPECT_EQ(Str(fonts.back(), "name"), GetText(last.data, 0, 64));
        // Selector 4 has the record size of selector 2 but carries the alternative name in the
        // first 64 bytes. It is asked for only from format 288 on.
        if (m.format() >= 288) {
            Fetched alt = Records(m, 39, 0, 4, fonts.size(), 104);
            EXPECT_EQ(Str(fonts[0], "altName"), GetText(alt.data, 0, 64));
        }
        if (m.format() >= 282) {
            Fetched trailer = Records(m, 39, 0, 3, 1, 12);
            EXPECT_EQ(Num(t, "trailer"), Get32(trailer.data, 8));
        }
    }
}

TEST(ModelTables, ResolutionsAndPrintModes) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& r = m.json["resolutions"];
        const Json& list = r["list"];
        Fetched res = Records(m, 41, 0, 2, list.size(), 16);
        // Print modes refer to a resolution by its id, and this does the lookup on the
        // description's side. An id that is not in the list gives 0 by 0, which is then what the
        // query has to return.
        auto resolutionOf = [&](uint32_t id, uint32_t* x, uint32_t* y) {
            *x = *y = 0;
            for (const Json& e : list) {
                if (Num(e, "id") == id) {
                    *x = Num(e, "x");
                    *y = Num(e, "y");
                    return;
                }
            }
        };
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(Num(list[i], "id"), Get16(res.data, 16 * i));
            EXPECT_EQ(Num(list[i], "x"), Get32(res.data, 16 * i + 4));
            EXPECT_EQ(Num(list[i], "y"), Get32(res.data, 16 * i + 8));
        }
        // The default is a 16-byte record like those of the list, but x and y stand at 8 and 12
        // here, not at 4 and 8.
        Fetched def = Records(m, 41, 0, 1, 1, 16);
        uint32_t x, y;
        resolutionOf(Num(r, "default"), &x, &y);
        EXPECT_EQ(Num(r, "default"), Get16(def.data, 0));
        EXPECT_EQ(x, Get32(def.data, 8));
        EXPECT_EQ(y, Get32(def.data, 12));
        // The sample models offer 300, 600 and 1200 dpi.
        for (uint32_t dpi : {300u, 600u, 1200u}) {
            // This looks at the description alone. It says something about the image because the
            // loop above has matched each list entry with its record.
            EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const Json& e) {
                return Num(e, "x") == dpi;
            })) << dpi;
        }

        const Json& p = m.json["printModes"];
        const Json& modes = p["modes"];
        Fetched pm = Records(m, 42, 0, 1, modes.size(), 32);
        for (size_t i = 0; i < modes.size(); ++i) {
            SCOPED_TRACE(i);
            const Json& e = modes[i];
            const size_t o = 32 * i;
            resolutionOf(Num(e, "id"), &x, &y);
            // A mode's own dpi values count from format 262 on, and only as a pair: with xDpi 600
            // and yDpi 0 both numbers still come from the resolution with the mode's id.
            if (m.format() >= 262 && Num(e, "xDpi") != 0 && Num(e, "yDpi") != 0) {
                x = Num(e, "xDpi");
                y = Num(e, "yDpi");
            }
            EXPECT_EQ(Num(e, "id"), Get16(pm.data, o));
            EXPECT_EQ(Num(e, "stringId"), Get16(pm.data, o + 2));
            EXPECT_EQ(x, Get32(pm.data, o + 4));
            EXPECT_EQ(y, Get32(pm.data, o + 8));
            EXPECT_EQ(Num(e, "v12"), Get32(pm.data, o + 12));
            EXPECT_EQ(Num(e, "flags"), Get32(pm.data, o + 16));
            EXPECT_EQ(Num(e, "v20"), Get16(pm.data, o + 20));
            // The record does not keep the stored order: the value named after offset 8 comes out
            // at 24, behind the 16-bit one at 20.
            EXPECT_EQ(Num(e, "v8"), Get32(pm.data, o + 24));
            EXPECT_EQ(Num(e, "minMemoryMb"), Get32(pm.data, o + 28));
        }
        Fetched pdef = Records(m, 42, 0, 2, 1, 2);
        EXPECT_EQ(Num(p, "default"), Get16(pdef.data, 0));
        // Describes the selectors that came with later formats. Each record starts with the mode's
        // id; b is null where the record has just one value after it.
        struct Later {
            DWORD selector;
            uint16_t first;
            DWORD size;
            const char* a;
            const char* b;
        };
        for (const Later& l : {Later{3, 270, 4, "v36", nullptr}, Later{4, 271, 4, "v40", nullptr},
                               Later{5, 276, 8, "v44", "v48"}}) {
            if (m.format() < l.first) {
                // Below its first format a selector must be refused with 50, not answered with
                // zeros.
                EXPECT_EQ(50u, Fetch(m.image, 42, 0, l.selector).result);
                continue;
            }
            Fetched f = Records(m, 42, 0, l.selector, modes.size(), l.size);
            for (size_t i = 0; i < modes.size(); ++i) {
                EXPECT_EQ(Num(modes[i], "id"), Get16(f.data, l.size * i));
                EXPECT_EQ(Num(modes[i], l.a), Get16(f.data, l.size * i + 2));
                if (l.b) {
                    EXPECT_EQ(Num(modes[i], l.b), Get16(f.data, l.size * i + 4));
                }
            }
        }
        // From format 282 on, each mode has three lists in a fixed 208-byte record. The lists
        // start at 8, 136 and 168, which leaves room for 64, 16 and 20 values of 16 bits.
        if (m.format() >= 282) {
            Fetched lists = Records(m, 42, 0, 6, modes.size(), 208);
            for (size_t i = 0; i < modes.size(); ++i) {
                const char* keys[] = {"list1", "list2", "list3"};
                const size_t at[] = {8, 136, 168};
                for (int k = 0; k < 3; ++k) {
                    const Json& values = modes[i][keys[k]];
                    // The three lengths stand side by side at 2, 4 and 6, ahead of the lists
                    // themselves.
                    EXPECT_EQ(values.size(), Get16(lists.data, 208 * i + 2 + 2 * k));
                    for (size_t v = 0; v < values.size(); ++v) {
                        EXPECT_EQ(Num(values[v]), Get16(lists.data, 208 * i + at[k] + 2 * v));
                    }
                }
            }
        }
    }
}

TEST(ModelTables, HalftoningAndTables) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& matrices = m.json["ditherMatrices"];
        // A matrix record is 8 bytes of head and 4096 bytes of cells, whatever the matrix's own
        // width and height, so record i starts at 4104 * i.
        Fetched mat = Records(m, 43, 0, 2, matrices.size(), 4104);
        bool has16 = false;
        for (size_t i = 0; i < matrices.size(); ++i) {
            const Json& e = matrices[i];
            const size_t o = 4104 * i;
            EXPECT_EQ(Num(e, "id"), Get16(mat.data, o));
            EXPECT_EQ(Num(e, "value"), Get16(mat.data, o + 2));
            EXPECT_EQ(Num(e, "width"), Get16(mat.data, o + 4));
            EXPECT_EQ(Num(e, "height"), Get16(mat.data, o + 6));
            const Json& cells = e["cells"];
            // The limit of 4096 keeps a longer cell list in the description from being compared
            // with the next record.
            for (size_t c = 0; c < cells.size() && c < 4096; ++c) {
                if (Num(cells[c]) != mat.data[o + 8 + c]) {
                    // One message per matrix is enough, as a shifted matrix would otherwise report
                    // thousands of cells.
                    ADD_FAILURE() << "matrix " << i << " cell " << c;
                    break;
                }
            }
            has16 |= Num(e, "width") == 16 && Num(e, "height") == 16;
        }
        // Each sample model is expected to have at least one 16 by 16 matrix, whatever other sizes
        // it holds.
        EXPECT_TRUE(has16);

        const Json& toner = m.json["tonerSave"];
        EXPECT_EQ(Num(toner, "flags"), Get32(Records(m, 46, 0, 1, 1, 4).data, 0));
        Fetched modes = Records(m, 46, 0, 2, toner["modes"].size(), 2);
        for (size_t i = 0; i < toner["modes"].size(); ++i)
            EXPECT_EQ(Num(toner["modes"][i]), Get16(modes.data, 2 * i));
        if (m.format() >= 299) {
            // Two 32-byte texts follow an 8-byte head, which makes 72. The head's second word is
            // the value compared here.
            Fetched texts = Records(m, 46, 0, 3, 1, 72);
            EXPECT_EQ(Num(toner, "value"), Get32(texts.data, 4));
            EXPECT_EQ(Str(toner, "text1"), GetText(texts.data, 8, 32));
            EXPECT_EQ(Str(toner, "text2"), GetText(texts.data, 40, 32));
        } else {
            EXPECT_EQ(50u, Fetch(m.image, 46, 0, 3).result);
        }

        const Json& ht = m.json["halftone"];
        const Json& hm = ht["modes"];
        EXPECT_EQ(Num(ht, "default"), Get16(Records(m, 47, 0, 1, 1, 2).data, 0));
        Fetched ids = Records(m, 47, 0, 2, hm.size(), 2);
        for (size_t i = 0; i < hm.size(); ++i) {
            // The same selector draws on a different field by format: the mode's matrixId from 269
            // on, its id before that.
            EXPECT_EQ(Num(hm[i], m.format() >= 269 ? "matrixId" : "id"), Get16(ids.data, 2 * i));
        }
        // Each of the selectors 3 to 5 returns an 8-byte record per mode with other fields filled
        // in, and each has its own first format, so they are checked one by one.
        if (m.format() >= 269) {
            Fetched v = Records(m, 47, 0, 3, hm.size(), 8);
            for (size_t i = 0; i < hm.size(); ++i) {
                EXPECT_EQ(Num(hm[i], "value"), Get16(v.data, 8 * i + 2));
                EXPECT_EQ(Num(hm[i], "matrixId"), Get16(v.data, 8 * i + 4));
            }
        }
        if (m.format() >= 274) {
            Fetched f = Records(m, 47, 0, 4, hm.size(), 8);
            for (size_t i = 0; i < hm.size(); ++i)
                EXPECT_EQ(Num(hm[i], "modeFlags"), Get32(f.data, 8 * i + 4));
        }
        if (m.format() >= 280) {
            Fetched f = Records(m, 47, 0, 5, hm.size(), 8);
            for (size_t i = 0; i < hm.size(); ++i)
                EXPECT_EQ(Num(hm[i], "v16"), Get16(f.data, 8 * i + 6));
        }
        if (m.format() >= 300) {
            // Unlike selectors 2 to 5, selector 6 gives one record for the whole table, with the
            // value in its upper half.
            Fetched f = Records(m, 47, 0, 6, 1, 4);
            EXPECT_EQ(Num(ht, "value"), Get16(f.data, 2));
        }

        // The tone curves.
        const Json& tables = m.json["byteTables"];
        // Each table is 256 bytes behind an 8-byte head, 264 in all, and the byte at 8 + b is the
        // entry for input b.
        Fetched bt = Records(m, 69, 0, 1, tables.size(), 264);
        for (size_t i = 0; i < tables.size(); ++i) {
            EXPECT_EQ(Num(tables[i], "id"), Get16(bt.data, 264 * i));
            EXPECT_EQ(Num(tables[i], "value"), Get16(bt.data, 264 * i + 2));
            for (size_t b = 0; b < 256; ++b)
                EXPECT_EQ(Num(tables[i]["table"][b]), bt.data[264 * i + 8 + b]);
        }
        const Json& res = m.json["resourceIds"];
        for (const Json& e : res) {
            // Asked for key by key, so this also tests the index lookup: Records insists on
            // exactly one record of 8 bytes for each key.
            Fetched one = Records(m, 70, static_cast<WORD>(Num(e, "key")), 1, 1, 8);
            EXPECT_EQ(Num(e, "resourceId"), Get16(one.data, 2));
        }
    }
}

TEST(ModelTables, DeviceQueryAndNamedSetting) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& dq = m.json["deviceQuery"];
        // Selector 2 returns both words and is there in every format. The entry list exists only
        // from 281 on, when the section is read as a list.
        Fetched words = Records(m, 51, 0, 2, 1, 8);
        EXPECT_EQ(Num(dq, "portKinds"), Get32(words.data, 0));
        EXPECT_EQ(Num(dq, "w4"), Get32(words.data, 4));
        if (m.format() >= 281) {
            const Json& entries = dq["entries"];
            Fetched f = Records(m, 51, 0, 3, entries.size(), 24);
            for (size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(Num(entries[i], "value"), Get32(f.data, 24 * i));
                // The name is a 16-byte text at offset 8, and with it a record has 24 bytes.
                EXPECT_EQ(Str(entries[i], "name"), GetText(f.data, 24 * i + 8, 16));
            }
        }
        const Json& ns = m.json["namedSetting53"];
        // The head has the same 8-byte shape on both sides of format 275, so it is checked for
        // every model, before the entries that need the newer format.
        Fetched head = Records(m, 53, 0, 1, 1, 8);
        EXPECT_EQ(Num(ns, "value"), Get32(head.data, 0));
        EXPECT_EQ(Num(ns, "default"), Get16(head.data, 4));
        if (m.format() >= 275) {
            const Json& entries = ns["entries"];
            Fetched f = Records(m, 53, 0, 2, entries.size(), 40);
            for (size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(Num(entries[i], "id"), Get16(f.data, 40 * i));
                // The value is returned in 16 bits right behind the id, and the name follows at 8
                // in a field of 32 bytes.
                EXPECT_EQ(Num(entries[i], "v4"), Get16(f.data, 40 * i + 2));
                EXPECT_EQ(Str(entries[i], "name"), GetText(f.data, 40 * i + 8, 32));
            }
        }
    }
}

TEST(ModelTables, PjlItems) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& pjl = m.json["pjlItems"];
        EXPECT_EQ(Num(pjl, "flags"), Get32(Records(m, 65, 0, 1, 1, 4).data, 0));
        // Older formats store only the flags word checked above, so the item selectors are refused
        // and the rest of the test has nothing to read.
        if (m.format() < 301) {
            EXPECT_EQ(50u, Fetch(m.image, 65, 0, 3).result);
            continue;
        }
        const Json& items = pjl["items"];
        Fetched rec = Records(m, 65, 0, 3, items.size(), 16);
        size_t texts = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(Num(items[i], "id"), Get32(rec.data, 16 * i));
            EXPECT_EQ(Num(items[i], "textFlags", "v4"), Get32(rec.data, 16 * i + 4));
            EXPECT_EQ(Num(items[i], "maxLength", "v8"), Get32(rec.data, 16 * i + 8));
            EXPECT_EQ(Num(items[i], "v12"), Get32(rec.data, 16 * i + 12));
            // Selector 4 returns the texts of all items in one flat list, so the expected number
            // is the sum over the items: items with 2, 0 and 3 texts make 5 records.
            texts += items[i]["texts"].size();
        }
        Fetched all = Records(m, 65, 0, 4, texts, 64);
        // Runs on across the items and is not reset for each, because the flat list keeps the
        // order of the items and, within an item, the order of its texts.
        size_t t = 0;
        for (const Json& item : items) {
            for (const Json& text : item["texts"]) {
                EXPECT_EQ(Num(item, "id"), Get32(all.data, 64 * t));
                EXPECT_EQ(Num(text, "key"), Get32(all.data, 64 * t + 4));
                EXPECT_EQ(Str(text, "text"), GetText(all.data, 64 * t + 8, 56));
                ++t;
            }
        }
        // A realistic header: job name, user, time, copies, resolution, paper,
        // tray, duplex, department code and job type lines, and the trailer.
        for (WORD item : {12, 13, 11, 121, 61, 71, 74, 94, 123, 16, 501}) {
            SCOPED_TRACE(item);
            // An item may have more than one text, so the exact number is left open. That is why
            // Fetch is called here and not Records, which needs to know the count.
            Fetched one = Fetch(m.image, 65, item, 4);
            EXPECT_EQ(0u, one.result);
            EXPECT_GE(one.count, 1u);
        }
    }
}

TEST(ModelTables, PriorChecks) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        // A model may lack this section in any format. The description then has no entry or a null
        // one, and the query answers 50 just as it does for formats before 278. The contains test
        // has to come before the lookup.
        if (m.format() < 278 || !m.json.contains("priorCheck") || m.json["priorCheck"].is_null()) {
            EXPECT_EQ(50u, Fetch(m.image, 71, 0, 1).result);
            continue;
        }
        const Json& pc = m.json["priorCheck"];
        Fetched head = Records(m, 71, 0, 1, 1, 8);
        EXPECT_EQ(Num(pc, "flags"), Get32(head.data, 0));
        EXPECT_EQ(Num(pc, "value"), Get32(head.data, 4));
        // Both lists have the same shape, pairs grouped under entries, but their own selectors and
        // entry sizes. One loop can therefore check them both.
        struct ListSel {
            const char* key;
            DWORD pairs;
            DWORD entries;
            DWORD entrySize;
        };
        for (const ListSel& l : {ListSel{"list1", 2, 3, 136}, ListSel{"list2", 4, 5, 24}}) {
            SCOPED_TRACE(l.key);
            const Json& list = pc[l.key];
            size_t pairCount = 0;
            // The pair selector flattens all entries, so its record count is the sum of their
            // pairs.
            for (const Json& e : list) pairCount += e["pairs"].size();
            Fetched pairs = Records(m, 71, 0, l.pairs, pairCount, 16);
            Fetched entries = Records(m, 71, 0, l.entries, list.size(), l.entrySize);
            size_t p = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                const Json& e = list[i];
                EXPECT_EQ(Num(e, "id"), Get16(entries.data, l.entrySize * i));
                // The entry tells how many pairs belong to it, which is what lets a caller split
                // the flat pair list again.
                EXPECT_EQ(e["pairs"].size(), Get16(entries.data, l.entrySize * i + 6));
                for (const Json& pair : e["pairs"]) {
                    EXPECT_EQ(Num(e, "id"), Get16(pairs.data, 16 * p));
                    EXPECT_EQ(Num(pair[0]), Get32(pairs.data, 16 * p + 4));
                    // The description has nothing that corresponds to this field; each pair record
                    // is expected to carry a 1 here.
                    EXPECT_EQ(1u, Get16(pairs.data, 16 * p + 8));
                    EXPECT_EQ(Num(pair[1]), Get16(pairs.data, 16 * p + 10));
                    ++p;
                }
                // By the entry's id: its first pair.
                if (!e["pairs"].empty()) {
                    // With an index the pair selector stops at the first match, so an entry with
                    // three pairs still gives a single record, and its other pairs can be had only
                    // through index 0.
                    Fetched one = Records(m, 71, static_cast<WORD>(Num(e, "id")), l.pairs, 1, 16);
                    EXPECT_EQ(Num(e["pairs"][0][1]), Get16(one.data, 10));
                }
            }
        }
    }
}

TEST(ModelTables, PlatformListsAndDependencies) {
    FOR_EACH_MODEL(m) {
        SCOPED_TRACE(m.description);
        const Json& pf = m.json["platformFlags"];
        for (const Json& e : pf) {
            // Fetch is used since the answer is uneven: one record is found by key, but the size
            // stays that of all entries. With three platforms that is 24 bytes, of which the first
            // 8 are compared.
            Fetched one = Fetch(m.image, 76, static_cast<WORD>(Num(e, "key")), 1);
            ASSERT_EQ(0u, one.result);
            EXPECT_EQ(8 * pf.size(), one.size);
            EXPECT_EQ(Num(e, "key"), Get32(one.data, 0));
            EXPECT_EQ(Num(e, "flags"), Get32(one.data, 4));
        }
        // Every sample model has to know both platforms, whatever other keys its own list has.
        for (WORD key : {kPlatformKeyX86, kPlatformKeyX64})
            EXPECT_EQ(0u, Fetch(m.image, 76, key, 1).result) << key;

        for (WORD id = 80; id <= 94; ++id) {
            const std::string key = "idList" + std::to_string(id);
            // A model need not have all fifteen lists. Those missing from its description are
            // passed over without asking the query about them.
            if (!m.json.contains(key)) continue;
            SCOPED_TRACE(key);
            const Json& list = m.json[key];
            // Ids 80 to 94 share one layout, a plain run of 16-bit numbers, so a list of n entries
            // answers with 2 * n bytes.
            Fetched f = Records(m, id, 0, 1, list.size(), 2);
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(Num(list[i]), Get16(f.data, 2 * i));
        }

        const Json& deps = m.json["constraintDependencies"];
        size_t pairs = 0;
        // Each key is repeated for each of its values: key 5 with the values 7 and 9 gives the
        // records (5, 7) and (5, 9). The total is therefore the number of values, not of keys.
        for (const Json& e : deps) pairs += e["values"].size();
        Fetched all = Records(m, 95, 0, 1, pairs, 4);
        size_t p = 0;
        for (const Json& e : deps) {
            for (const Json& v : e["values"]) {
                EXPECT_EQ(Num(e, "key"), Get16(all.data, 4 * p));
                EXPECT_EQ(Num(v), Get16(all.data, 4 * p + 2));
                ++p;
            }
        }
    }
}

}  // namespace
}  // namespace mdlspec::test
