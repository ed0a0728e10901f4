// Descriptions the compiler refuses, each naming the field; blobs the dumper
// refuses.
#include <gtest/gtest.h>

#include "test_util.h"

namespace rescomp::test {
namespace {

// Feeds the compiler descriptions with one bad value each and the dumper blobs with one altered
// byte each, and expects an Error whose text contains a given fragment. Both tests walk a table of
// cases, with SCOPED_TRACE naming the case in a failure. The first goes through Compile, so it
// reaches field checks as well as the duplicate check made when the blob is laid out. The second
// starts from a blob that Compile itself produced, so the altered byte is the only thing wrong
// with it.
TEST(RescompRefuse, BadValuesNameTheirField) {
    Scratch s;
    // Seventeen opaque pixels in one row, each with its own blue value from 0 to 128. That is one
    // colour more than 4 bits can index, and the width makes 17 the first hotspot x outside the
    // picture, since the last column is 16.
    s.Png("many.png", 17, 1, [] {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 17; ++i) v.push_back(0xFF000000 | i * 8);
        return v;
    }());
    // `message` is a fragment, so it may stop before the full wording, but it keeps the path to
    // the field with list indexes counted from 0, as in dialogs[0].controls[1].id for the second
    // of two equal control ids. A duplicate dialog is named by resource type and id instead,
    // because that check works on finished resources and no longer knows the field.
    struct Case {
        const char* label;
        const char* json;
        const char* message;
    } cases[] = {
        {"unknown top key", R"({"menus": []})", "description.menus: unknown field"},
        {"dialog id 0", R"({"dialogs": [{"id": 0, "cx": 1, "cy": 1}]})",
         "dialogs[0].id: 0 does not fit"},
        {"size too big", R"({"dialogs": [{"id": 1, "cx": 40000, "cy": 1}]})",
         "dialogs[0].cx: 40000 does not fit in i16"},
        {"missing cy", R"({"dialogs": [{"id": 1, "cx": 1}]})", "dialogs[0].cy: missing"},
        {"bad form", R"({"dialogs": [{"id": 1, "form": "x", "cx": 1, "cy": 1}]})",
         "dialogs[0].form: must be"},
        {"setfont without font",
         R"({"dialogs": [{"id": 1, "style": "DS_SETFONT", "cx": 1, "cy": 1}]})",
         "dialogs[0].font: missing"},
        {"long face", R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "font": {"size": 8,
          "face": "abcdefghijklmnopqrstuvwxyz0123456"}}]})",
         "dialogs[0].font.face: must be 1 to 31"},
        {"plain weight",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "font": {"size": 8, "face": "F",
          "weight": 400}}]})",
         "dialogs[0].font: only the \"ex\" form"},
        {"control id plain",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 70000, "cx": 1,
          "cy": 1, "class": "BUTTON"}]}]})",
         "dialogs[0].controls[0].id: 70000 does not fit in u16"},
        {"duplicate control",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1, "class": "BUTTON"}, {"id": 2, "cx": 1, "cy": 1, "class": "EDIT"}]}]})",
         "dialogs[0].controls[1].id: duplicate"},
        {"control without class",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1}]}]})",
         "dialogs[0].controls[0].class: missing"},
        {"string key", R"({"strings": {"x1": "a"}})",
         "strings.x1: key must be a decimal string id"},
        {"string id range", R"({"strings": {"70000": "a"}})",
         "strings.70000: string id must be 0 to 65535"},
        {"string not text", R"({"strings": {"5": 5}})", "strings.5: must be a text"},
        {"bits", R"({"bitmaps": [{"id": 1, "file": "many.png", "bits": 2}]})",
         "bitmaps[0].bits: must be 4 or 8"},
        {"colours", R"({"bitmaps": [{"id": 1, "file": "many.png", "bits": 4}]})",
         "bitmaps[0].file: 17 colours do not fit 4 bits per pixel"},
        {"missing picture", R"({"bitmaps": [{"id": 1, "file": "none.png"}]})",
         "bitmaps[0].file: cannot read picture"},
        {"no file", R"({"icons": [{"id": 1}]})", "icons[0].file: missing picture file"},
        {"hotspot", R"({"cursors": [{"id": 1, "file": "many.png", "hotspot": [17, 0]}]})",
         "cursors[0].hotspot[0]: 17 does not fit"},
        {"version text", R"({"version": {"fileVersion": "5.1.15"}})",
         "version.fileVersion: must be four numbers"},
        {"version part", R"({"version": {"fileVersion": "5.1.15.70000"}})",
         "version.fileVersion: each number must be 0 to 65535"},
        {"version flag", R"({"version": {"fileVersion": "1.0.0.0", "fileType": "VFT_NONE"}})",
         "version.fileType: must be an integer"},
        {"language", R"({"language": 70000})", "language: 70000 does not fit in u16"},
        {"NOT in a dialog style",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "style": "NOT WS_VISIBLE"}]})",
         "dialogs[0].style: NOT takes away only from a control's style"},
        {"NOT in a control's extended style",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1, "class": "EDIT", "exStyle": "NOT WS_EX_CLIENTEDGE"}]}]})",
         "dialogs[0].controls[0].exStyle: NOT takes away"},
        {"control not a child",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1, "class": "EDIT", "style": "NOT WS_CHILD"}]}]})",
         "dialogs[0].controls[0].style: a control is always a child window"},
        {"shown and hidden",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1, "class": "EDIT", "style": ["WS_VISIBLE", "NOT WS_VISIBLE"]}]}]})",
         "dialogs[0].controls[0].style: sets and takes away the same flag"},
        {"NOT of an unknown name",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [{"id": 2, "cx": 1,
          "cy": 1, "class": "EDIT", "style": "NOT WS_SHOWN"}]}]})",
         "dialogs[0].controls[0].style: must be an integer"},
        {"duplicate dialog",
         R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1}, {"id": 1, "cx": 1, "cy": 1}]})",
         "resource type 5 id 1: given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            // Only Error is caught: a typing mistake in a case's JSON throws a different exception
            // and fails the test instead of passing as a refusal. If Compile returns, the next
            // line records the failure and the loop goes on to the other cases.
            Compile(Json::parse(c.json), s.dir());
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(RescompRefuse, DumperChecksTheDirectory) {
    // Strings 1 and 40 fall into different blocks, 1 and 3, which gives the two directory entries
    // that the order case needs.
    std::vector<uint8_t> good = Compile(Json::parse(R"({"strings": {"1": "a", "40": "b"}})"), "");
    // `at` is a byte position in the blob: the header takes 16 bytes and each entry 20, with the
    // id at 4 and the offset at 12. A count of 200 would need 4000 bytes of entries. The offset
    // 0xF0 (240) lies past the end of this small blob, while 0x25 (37) is not a multiple of 4. The
    // order case sets the second entry's id to 0, below the first entry's 1.
    struct Case {
        const char* label;
        size_t at;
        uint8_t value;
        const char* message;
    } cases[] = {
        {"magic", 0, 'X', "magic"},
        {"version", 4, 2, "unknown blob version"},
        {"count", 8, 200, "entry count beyond the blob"},
        {"offset", 16 + 12, 0xF0, "data outside the blob"},
        {"unaligned", 16 + 12, 0x25, "data outside the blob"},
        {"order", 16 + 20 + 4, 0, "out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case keeps earlier changes from adding up and hiding which check
        // refused the blob.
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        try {
            Dump(bad);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Ten bytes keep the magic and version intact but end inside the 16-byte header, so the length
    // has to be checked before the later header fields are read.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 10);
    EXPECT_THROW(Dump(cut), Error);
}

}  // namespace
}  // namespace rescomp::test
