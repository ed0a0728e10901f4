// Description -> data file -> dump reads back the same values, for every
// sample model at its own format and at every other format version.
#include <gtest/gtest.h>

#include "test_util.h"

namespace modelc {
namespace {

using test::CompareValues;
using test::LoadModel;
using test::SampleModels;

// Compiles sample descriptions, dumps the images and compares the values, then compiles the dump
// again and expects the same bytes. This is done at each model's own format and, for two models,
// at chosen older and newer ones, where fields without a place are dropped. The image is also
// compared with the file in the driver folder. Join puts the collected differences into one
// failure message and stops after 20 lines.
std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size() && i < 20; ++i) s += v[i] + "\n";
    return s;
}

TEST(RoundTrip, SampleModelsReadBackTheirOwnValues) {
    for (const std::string& file : SampleModels()) {
        SCOPED_TRACE(file);
        Json desc = LoadModel(file);
        std::vector<uint8_t> image = Compile(desc);
        Json dump = Dump(image.data(), image.size());
        std::vector<std::string> errors;
        CompareValues(dump, &desc, "", /*complete=*/true, &errors);
        EXPECT_TRUE(errors.empty()) << Join(errors);
        // The dump is itself a description that compiles to the same bytes,
        // also after printing it as text.
        EXPECT_EQ(Compile(dump), image);
        // Pretty must lose nothing: its text has to parse back to an equal value.
        EXPECT_EQ(Json::parse(Pretty(dump)), dump);
    }
}

TEST(RoundTrip, CompiledFilesInTheDriverFolderMatch) {
    for (const std::string& file : SampleModels()) {
        SCOPED_TRACE(file);
        Json desc = LoadModel(file);
        std::string name = desc["dataFileName"].get<std::string>();
        std::string path = std::string(DRV_DRIVER_DIR) + "/" + name;
        // GTEST_SKIP returns from the whole test, so the first file that is not there also ends
        // the check for the models after it.
        if (!std::ifstream(path)) GTEST_SKIP() << "the models are not part of this build";
        std::string built = test::ReadText(path);
        std::vector<uint8_t> image = Compile(desc);
        // ReadText gives chars, so they are converted to uint8_t to compare like with like.
        EXPECT_EQ(std::vector<uint8_t>(built.begin(), built.end()), image) << name;
    }
}

// The formats at which some layout changes, and the one before each.
std::vector<int> FormatsToTry() {
    // Builds an ascending list without repeats, which relies on the table below being in ascending
    // order. 257 gives just 257, as 256 is below the minimum; 262 gives 261 and 262; 265 adds only
    // itself, because 264 is already last.
    std::vector<int> formats;
    for (int t : {257, 262, 264, 265, 267, 268, 269, 270, 271, 272, 273, 274, 275,
                  276, 278, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290,
                  291, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303}) {
        if (formats.empty() || formats.back() != t - 1)
            formats.push_back(t - 1 < kMinFormat ? t : t - 1);
        // Skips the lowest format, which the step above has already added.
        if (formats.back() != t) formats.push_back(t);
    }
    return formats;
}

TEST(RoundTrip, SameContentAtEveryLayoutChange) {
    for (const std::string& file : {std::string("lx4535.json"), std::string("lxc4530.json")}) {
        Json desc = LoadModel(file);
        std::vector<int> formats = FormatsToTry();
        // The second model is tried at four formats only; the full list runs on the first.
        if (file != "lx4535.json") formats = {264, 272, 290, 303};
        for (int fv : formats) {
            SCOPED_TRACE(file + " at format " + std::to_string(fv));
            CompileOptions opt;
            opt.format = fv;
            opt.drop_unstored = true;
            std::vector<uint8_t> image = Compile(desc, opt);
            Json dump = Dump(image.data(), image.size());
            EXPECT_EQ(dump["format"], fv);
            Json source = desc;
            // The dump reports the format it was compiled for, so the expected copy has to carry
            // it too.
            source["format"] = fv;
            std::vector<std::string> errors;
            // Not complete here, since the dump lacks the fields that were dropped.
            CompareValues(dump, &source, "", /*complete=*/false, &errors);
            EXPECT_TRUE(errors.empty()) << Join(errors);
            // What a format holds compiles strictly, to the same bytes.
            CompileOptions strict;
            // The default options take the format from the dump and refuse unstored fields, so a
            // dump listing something its format cannot hold would throw here.
            EXPECT_EQ(Compile(dump, strict), image);
        }
    }
}

TEST(RoundTrip, OlderFormatsDropWhatTheyCannotStore) {
    Json desc = LoadModel("lx4535.json");
    // The cases come in pairs, the last format without a key and the first one with it, so a
    // boundary that moves by one in either direction fails.
    struct Case {
        int format;
        const char* key;
        bool present;
    } cases[] = {
        {277, "priorCheck", false},       {278, "priorCheck", true},
        {281, "jobMailbox", false},       {282, "jobMailbox", true},
        {293, "pdlVersion", false},       {294, "pdlVersion", true},
        {298, "modelFlags", false},       {299, "modelFlags", true},
        {299, "contrast", false},         {300, "contrast", true},
        {302, "statusPortKinds", false},  {303, "statusPortKinds", true},
        {300, "modelPersonality", false}, {301, "modelPersonality", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.format));
        CompileOptions opt;
        opt.format = c.format;
        // Without this the compiler would throw on the older formats, and there would be no dump
        // to look at.
        opt.drop_unstored = true;
        std::vector<uint8_t> image = Compile(desc, opt);
        Json dump = Dump(image.data(), image.size());
        EXPECT_EQ(dump.contains(c.key), c.present);
    }
}

}  // namespace
}  // namespace modelc
