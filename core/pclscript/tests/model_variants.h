// Sample model descriptions edited for one test and compiled with the
// build's model compiler.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pclscript/tests/driver_test_util.h"
#ifdef DRV_MODEL_COMPILER_LINKED
#include "codec.h"
#endif

namespace pclscript::test {

using Json = nlohmann::ordered_json;

inline Json LoadDescription(const std::string& file) {
    std::ifstream in(std::filesystem::path(DRV_SOURCE_DIR) / "models" / file);
    return Json::parse(in);
}

// Compiles an edited copy of a sample description; empty on failure.
inline std::vector<uint8_t> CompileVariant(const std::string& description,
                                           const std::function<void(Json&)>& edit) {
    Json j = LoadDescription(description);
    edit(j);
#ifdef DRV_MODEL_COMPILER_LINKED
    // A program linked with the model compiler's library compiles in its own
    // process what the compiler would make of the description's text (read
    // back from that text, as the compiler reads its file), without starting
    // a process for each variant.
    try {
        return modelc::Compile(modelc::Json::parse(j.dump()));
    } catch (const std::exception&) {
        return {};
    }
#else
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pclscript-variant-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto src = dir / "model.json";
    const auto out = dir / "model.spc";
    std::ofstream(src) << j.dump();
    const std::string cmd =
        std::string(DRV_BINARY_DIR) + "/tools/modelc/modelc " + src.string() + " " + out.string();
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) == 0) bytes = ReadHostFile(out);
    std::filesystem::remove_all(dir);
    return bytes;
#endif
}

}  // namespace pclscript::test
