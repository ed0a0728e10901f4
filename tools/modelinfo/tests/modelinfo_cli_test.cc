// modelinfo run as a user runs it, against printers registered in a sandbox:
// what it answers for a sample model, and an exit code that is not 0 whenever
// it reports an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mdlspec/modelspec.h"
#include "pclscript/tests/private_driver_folder.h"
#include "testing/run_tool.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

namespace fs = std::filesystem;
using tooltest::RunTool;

namespace {

std::vector<fs::path> SampleDataFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(DRV_DRIVER_DIR))
        if (e.path().extension() == ".SPC") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ModelinfoCli, AsksARegisteredPrinter) {
    winplat::test::ScopedSandbox box;
    // Registration initialises the printer, which rewrites files of its
    // driver folder: the printers use a copy of their own.
    const std::string driverDir = pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, box.root());
    const std::vector<fs::path> samples = SampleDataFiles();
    ASSERT_FALSE(samples.empty()) << "the sample models are built with the tests";
    for (const fs::path& data : samples) {
        SCOPED_TRACE(data.filename().string());
        winplat::spooler::PrinterSetup setup;
        setup.name = "Sample " + data.stem().string();
        setup.driverDir = driverDir;
        setup.dataFile = data.filename().string();
        ASSERT_EQ(winplat::spooler::RegisterPrinter(setup), 0u);
        tooltest::Run r = RunTool(MODELINFO_EXE, {"--root", box.root(), setup.name});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("library:     R4KTSPA6.DLL\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("data file:   " + data.filename().string()), std::string::npos)
            << r.out;
        EXPECT_NE(
            r.out.find("model's default DEVMODE (the model library's, not this printer's):\n"),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("printer's DEVMODE (what its jobs start from):\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    }
}

// The configuration library's answers, one line per index, for each sample.
TEST(ModelinfoCli, CapabilitiesOfTheSamples) {
    winplat::test::ScopedSandbox box;
    // Registration initialises the printer, which rewrites files of its
    // driver folder: the printers use a copy of their own.
    const std::string driverDir = pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, box.root());
    struct Case {
        const char* model;
        std::vector<std::string> lines;
    } cases[] = {
        {"LX3020",
         {"DC_PAPERS 11: 1 9 5 13 11 7 20 27 28 37 256", "DC_MEDIATYPES 8:", "DC_COLORDEVICE 0",
          "DC_PRINTRATE 20", "DC_PERSONALITY 1:"}},
        {"LX4535",
         {"DC_PAPERS 14: 1 9 5 8 12 13 11 7 3 20 27 28 37 256",
          "DC_PAPERSIZE 14: 2159x2794 2100x2970", "DC_BINS 3: 7 257 4",
          "DC_BINNAMES 3: \"Auto Select\" \"Tray 1\" \"Multi-Purpose Tray\"",
          "DC_NUP 7: 1 2 4 6 8 9 16", "DC_MEDIATYPES 8:", "DC_COLORDEVICE 0", "DC_PRINTRATE 35",
          "DC_SIZE 220\n", "DC_EXTRA 1060\n", "DC_VERSION 1025\n", "DC_DRIVER 1280\n",
          "DC_MINEXTENT 96994180\n", "DC_PERSONALITY 1: \"GDI\"", "DC_MANUFACTURER -1\n",
          "DC_FILEDEPENDENCIES -1\n", "DC_MEDIAREADY 1: \"Letter\""}},
        {"LXC4530", {"DC_PAPERS 14:", "DC_MEDIATYPES 7:", "DC_COLORDEVICE 1", "DC_PRINTRATE 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        winplat::spooler::PrinterSetup setup;
        setup.name = std::string("Caps ") + c.model;
        setup.driverDir = driverDir;
        setup.dataFile = std::string(c.model) + ".SPC";
        ASSERT_EQ(winplat::spooler::RegisterPrinter(setup), 0u);
        tooltest::Run r =
            RunTool(MODELINFO_EXE, {"--root", box.root(), setup.name, "--capabilities"});
        EXPECT_EQ(r.code, 0) << r.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    // No printer, and a printer without its configuration library: exit 1.
    EXPECT_EQ(RunTool(MODELINFO_EXE, {"--root", box.root(), "Nobody", "--capabilities"}).code, 1);
    winplat::spooler::PrinterSetup bare;
    bare.name = "No Library";
    bare.driverDir = driverDir;
    bare.dataFile = "LX4535.SPC";
    bare.configFile = "MISSING.DLL";
    ASSERT_EQ(winplat::spooler::RegisterPrinter(bare), 0u);
    EXPECT_EQ(RunTool(MODELINFO_EXE, {"--root", box.root(), "No Library", "--capabilities"}).code,
              1);
}

// The model's default DEVMODE is labelled as the model's, and the DEVMODE
// the printer's jobs start from is shown beside it: in a metric sandbox the
// model's default is A4, while an LX4535 printer starts from its first
// profile's Letter and an LXC4530 printer from A4.
TEST(ModelinfoCli, ShowsThePrintersOwnDevmodeBesideTheModels) {
    winplat::test::ScopedSandbox box;
    struct Case {
        const char* data;
        int modelPaper, printerPaper;
    } cases[] = {{"LX4535.SPC", 9, 1}, {"LXC4530.SPC", 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const fs::path root = fs::path(box.root()) / (std::string("metric-") + c.data);
        fs::create_directories(root);
        std::ofstream(root / "winplat.conf") << "country = 49\n";
        const tooltest::Run reg =
            RunTool(std::string(DRV_BINARY_DIR) + "/tools/regprinter/regprinter",
                    {"--root", root.string(), "--name", "Office", "--driver-dir", DRV_DRIVER_DIR,
                     "--data-file", c.data, "--copy-driver"});
        ASSERT_EQ(reg.code, 0) << reg.err;
        const tooltest::Run r = RunTool(MODELINFO_EXE, {"--root", root.string(), "Office"});
        ASSERT_EQ(r.code, 0) << r.err;
        auto paperAfter = [&](const std::string& title) {
            const size_t at = r.out.find(title);
            if (at == std::string::npos) return -1;
            const size_t paper = r.out.find("(paper ", at);
            return paper == std::string::npos ? -1 : std::atoi(r.out.c_str() + paper + 7);
        };
        EXPECT_EQ(paperAfter("model's default DEVMODE (the model library's, not this "
                             "printer's):\n"),
                  c.modelPaper)
            << r.out;
        EXPECT_EQ(paperAfter("printer's DEVMODE (what its jobs start from):\n"), c.printerPaper)
            << r.out;
    }
}

TEST(ModelinfoCli, ErrorsGiveANonZeroExit) {
    winplat::test::ScopedSandbox box;
    // Registration initialises the printer, which rewrites files of its
    // driver folder: the printers use a copy of their own.
    const std::string driverDir = pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, box.root());
    const std::vector<fs::path> samples = SampleDataFiles();
    ASSERT_FALSE(samples.empty());
    // A data file whose header and module list hold but whose model name
    // section is damaged: the library answers that question with an error.
    std::ifstream in(samples[0], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(bytes.at(at + k));
        return v;
    };
    const uint32_t modelName = u32(u32(12) + 4 * (MI_MODEL_NAME - 1));  // its directory slot
    ASSERT_GT(modelName, 0u);
    ASSERT_LT(modelName + 8, bytes.size());
    std::string broken = bytes;
    for (size_t i = modelName; i < modelName + 8; ++i) broken[i] = '\xFF';
    fs::path damaged = fs::path(box.root()) / "DAMAGED.SPC";
    std::ofstream(damaged, std::ios::binary) << broken;
    winplat::spooler::PrinterSetup setup;
    setup.name = "Damaged";
    setup.driverDir = driverDir;
    setup.dataFile = damaged.string();
    ASSERT_EQ(winplat::spooler::RegisterPrinter(setup), 0u);

    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* err;
    } cases[] = {
        {"damaged data file", {"--root", box.root(), "Damaged"}, 1, "reported an error"},
        {"unknown printer", {"--root", box.root(), "Nobody"}, 1, "no printer \"Nobody\""},
        {"missing sandbox", {"--root", box.root() + "/none", "Damaged"}, 1, "no sandbox at"},
        {"a sandbox that is a file",
         {"--root", damaged.string(), "Damaged"},
         2,
         "is not a folder (nothing was changed)"},
        {"no sandbox named", {"Damaged"}, 2, "--root is required"},
        {"no printer named", {"--root", box.root()}, 2, "no printer name"},
        {"unknown option", {"--bogus"}, 2, "unknown option: --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tooltest::Run r = RunTool(MODELINFO_EXE, c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.code == 2) {
            // The synopsis and where the rest is, as every tool says them.
            EXPECT_NE(r.err.find("usage: modelinfo --root SANDBOX PRINTER [--capabilities]\n"
                                 "Run 'modelinfo --help' for every option.\n"),
                      std::string::npos)
                << r.err;
        }
    }
    const tooltest::Run help = RunTool(MODELINFO_EXE, {"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* part : {"usage: modelinfo", "--capabilities", "Exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    EXPECT_NE(RunTool(MODELINFO_EXE, {"--root", box.root(), "Damaged"})
                  .out.find("model:       (error 13)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(box.root() + "/none"));
}

}  // namespace
