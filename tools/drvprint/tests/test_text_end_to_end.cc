// Text end to end: the text samples printed by `drvprint` in vector mode with
// each way of sending TrueType text and in raster mode, on a mono and a colour
// model, and every stream read back by `drvinspect`.
//
// How the vector pages look is not compared here: that needs an interpreter
// of the vector page language, which the tools do not have yet. The raster
// pages of the same samples are compared with our own rendering in
// test_raster_end_to_end.cc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

bool DriverBuilt() {
    return tooltest::DriverFolderHolds({"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so"});
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-text") {}
};

// The committed samples whose name says they are text.
std::vector<fs::path> TextSamples() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(fs::path(DRV_SOURCE_DIR) / "samples")) {
        const std::string name = e.path().filename().string();
        if (name.find("text") != std::string::npos && e.path().extension() == ".emf")
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(TextEndToEnd, EveryTextModeGivesAStreamTheInspectorAccepts) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models or the driver not built";
    const std::vector<fs::path> samples = TextSamples();
    ASSERT_FALSE(samples.empty());
    Scratch s;
    struct Mode {
        const char* label;
        std::vector<std::string> args;
    } modes[] = {
        {"vector, outlines", {"--mode", "vector", "--truetype", "outline"}},
        {"vector, bitmaps", {"--mode", "vector", "--truetype", "bitmap"}},
        {"vector, graphics", {"--mode", "vector", "--truetype", "graphics"}},
        {"raster", {"--mode", "raster"}},
    };
    for (const char* model : {"LX4535", "LXC4530"}) {
        for (const Mode& m : modes) {
            for (const fs::path& sample : samples) {
                SCOPED_TRACE(std::string(model) + " " + m.label + " " + sample.filename().string());
                const fs::path out = s.dir / "out.prn";
                std::vector<std::string> args = {"--model", model, "-o", out.string()};
                args.insert(args.end(), m.args.begin(), m.args.end());
                args.push_back(sample.string());
                const auto printed = RunTool(DRVPRINT_EXE, args);
                ASSERT_EQ(printed.code, 0) << printed.err;
                ASSERT_GT(fs::file_size(out), 0u);
                const auto inspected = RunTool(DRVINSPECT_EXE, {out.string()});
                EXPECT_EQ(inspected.code, 0) << inspected.out << inspected.err;
            }
        }
    }
}

}  // namespace
