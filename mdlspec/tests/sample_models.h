// The sample models of the build: each description in models/ with the driver
// data file the build compiled from it. When the build compiles the models,
// a model that is missing or unreadable fails the tests that use the models;
// only a build without them skips those tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#ifndef DRV_MODELS_BUILT
#define DRV_MODELS_BUILT 0
#endif

namespace mdlspec::test {

using Json = nlohmann::ordered_json;

struct Model {
    std::string description;  // file name of the description
    Json json;
    std::vector<uint8_t> image;
    uint16_t format() const { return json["format"].get<uint16_t>(); }
};

struct ModelSet {
    std::vector<Model> models;
    std::vector<std::string> problems;  // descriptions whose data file could not be read
};

inline ModelSet LoadModels() {
    namespace fs = std::filesystem;
    ModelSet set;
    if (!DRV_MODELS_BUILT) return set;
    const fs::path dir = fs::path(DRV_SOURCE_DIR) / "models";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".json") files.push_back(e.path());
    }
    if (ec) set.problems.push_back(dir.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        Model m;
        m.description = p.filename().string();
        std::ifstream in(p);
        m.json = Json::parse(in, nullptr, false);
        if (m.json.is_discarded() || !m.json.contains("dataFileName")) {
            set.problems.push_back(m.description + ": not a model description");
            continue;
        }
        const fs::path data = fs::path(DRV_DRIVER_DIR) / m.json["dataFileName"].get<std::string>();
        std::ifstream file(data, std::ios::binary);
        m.image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.is_open() || m.image.empty()) {
            set.problems.push_back(m.description + ": " + data.string() + " missing or unreadable");
            continue;
        }
        set.models.push_back(std::move(m));
    }
    if (set.models.empty() && set.problems.empty())
        set.problems.push_back("no model descriptions in " + dir.string());
    return set;
}

inline const ModelSet& LoadedModels() {
    static const ModelSet set = LoadModels();
    return set;
}

inline const std::vector<Model>& Models() {
    return LoadedModels().models;
}

// Every problem of the load as one message; empty when all models loaded.
inline std::string ModelProblems() {
    std::string text;
    for (const std::string& p : LoadedModels().problems) text += p + "\n";
    return text;
}

// Ends the test: failed when the built models cannot all be read, skipped when
// the build does not compile them.
#define REQUIRE_MODELS()                                                                   \
    if (!DRV_MODELS_BUILT) GTEST_SKIP() << "the build does not compile the sample models"; \
    if (!::mdlspec::test::ModelProblems().empty()) FAIL() << ::mdlspec::test::ModelProblems()

#define FOR_EACH_MODEL(m) \
    REQUIRE_MODELS();     \
    for (const Model& m : Models())

}  // namespace mdlspec::test
