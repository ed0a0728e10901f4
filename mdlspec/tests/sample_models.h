// The sample models of the build: each description in models/ with the driver
// data file the build compiled from it. Tests that compare the library's
// answers with the descriptions skip when the models were not built.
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

namespace mdlspec::test {

using Json = nlohmann::ordered_json;

struct Model {
  std::string description;  // file name of the description
  Json json;
  std::vector<uint8_t> image;
  uint16_t format() const { return json["format"].get<uint16_t>(); }
};

inline std::vector<Model> LoadModels() {
  namespace fs = std::filesystem;
  std::vector<Model> models;
  const fs::path dir = fs::path(DRV_SOURCE_DIR) / "models";
  if (!fs::is_directory(dir)) return models;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    Model m;
    m.description = p.filename().string();
    std::ifstream in(p);
    m.json = Json::parse(in);
    if (!m.json.contains("dataFileName")) continue;
    std::ifstream data(fs::path(DRV_DRIVER_DIR) / m.json["dataFileName"].get<std::string>(), std::ios::binary);
    if (!data) continue;
    m.image.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
    models.push_back(std::move(m));
  }
  return models;
}

inline const std::vector<Model>& Models() {
  static const std::vector<Model> models = LoadModels();
  return models;
}

#define FOR_EACH_MODEL(m)                                                         \
  if (Models().empty()) GTEST_SKIP() << "no compiled sample models in the build"; \
  for (const Model& m : Models())

}  // namespace mdlspec::test
