// sheetshot as a user runs it: its pictures, its DEVMODE, its exit codes;
// and the steps reader on good and bad files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "steps.h"
#include "tools/testing/printer_names.h"
#include "tools/testing/run_tool.h"
#include "uispec/shared/overlay_file.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace {

namespace fs = std::filesystem;

bool Built() {
    return fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") &&
           fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUI36.so");
}
#define SKIP_WITHOUT_MODULES() \
    if (!Built()) GTEST_SKIP() << "sample models or driver libraries not built"

// One folder per test suite for the runs' output.
class Sheetshot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/sheetshot-test-XXXXXX";
        if (char* made = mkdtemp(tmpl)) dir_ = made;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Runs the tool; its exit code, its standard output in `out`.
    static int Run(const std::string& args, std::string* out = nullptr) {
        const std::string file = dir_ + "/stdout.txt";
        const std::string cmd =
            std::string(SHEETSHOT) + " " + args + " >" + file + " 2>" + dir_ + "/stderr.txt";
        const int status = std::system(cmd.c_str());
        if (out) *out = Read(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string dir_;
};
std::string Sheetshot::dir_;

TEST_F(Sheetshot, DrawsEveryPageInTabOrder) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* sheet;
        std::vector<std::string> titles;
    } cases[] = {
        {"preferences",
         {"Basic", "Output", "Job Type", "Quality", "Effects", "Profile", "Support"}},
        {"properties", {"Form / Tray", "Device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const std::string out = dir_ + "/pages-" + c.sheet;
        std::string listing;
        ASSERT_EQ(Run(std::string("--model LX4535 --sheet ") + c.sheet + " " + out, &listing), 0)
            << Read(dir_ + "/stderr.txt");
        std::string expected;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            const std::string file = "page-" + std::to_string(i + 1) + ".png";
            expected += std::to_string(i + 1) + "\t" + c.titles[i] + "\t" + file + "\n";
            winplat::test::ui::Image image;
            EXPECT_TRUE(winplat::test::ui::LoadPng(out + "/" + file, image)) << file;
        }
        EXPECT_EQ(listing, expected);
        EXPECT_FALSE(fs::exists(out + "/page-" + std::to_string(c.titles.size() + 1) + ".png"));
        if (std::string(c.sheet) == "preferences") {
            // The bare Basic page: the preview pane's background and the
            // status button centred under it.
            winplat::test::ui::Image basic;
            ASSERT_TRUE(winplat::test::ui::LoadPng(out + "/page-1.png", basic));
            EXPECT_EQ(winplat::test::ui::CompareWithGolden(
                          basic, std::string(SHEETSHOT_GOLDEN_DIR) + "/basic-page.png",
                          dir_ + "/basic-page.actual.png"),
                      "");
        }
        if (std::string(c.sheet) == "properties") {
            // The Form / Tray page: its two rows, its columns and the
            // choices of the first tray.
            winplat::test::ui::Image formTray;
            ASSERT_TRUE(winplat::test::ui::LoadPng(out + "/page-1.png", formTray));
            EXPECT_EQ(winplat::test::ui::CompareWithGolden(
                          formTray, std::string(SHEETSHOT_GOLDEN_DIR) + "/form-tray-lx4535.png",
                          dir_ + "/form-tray-lx4535.actual.png"),
                      "");
        }
    }
}

// A second run into the same OUTDIR leaves its own pages there and no page
// of the first: the 7 pages of the printing preferences, then the 2 of the
// printer properties, then a run with steps, which draws none. What is not
// a page of sheetshot's naming stays (another tool's page-NNN.png among
// them), and a link of such a name goes without what it names.
TEST_F(Sheetshot, ASecondRunLeavesOnlyItsOwnPages) {
    SKIP_WITHOUT_MODULES();
    const std::string out = dir_ + "/again";
    ASSERT_EQ(Run("--model LX4535 --sheet preferences " + out), 0) << Read(dir_ + "/stderr.txt");
    ASSERT_TRUE(fs::exists(out + "/page-7.png"));
    const std::vector<std::string> foreign = {"notes.txt",      "page-001.png", "page-03.png",
                                              "page-4.png.txt", "Page-5.png",   "page-0.png"};
    for (const std::string& name : foreign) Write("again/" + name, "keep");
    const std::string outside = Write("outside.png", "keep");
    // In the place of one of the first run's pages.
    fs::remove(out + "/page-6.png");
    fs::create_symlink(outside, out + "/page-6.png");
    ASSERT_EQ(Run("--model LX4535 --sheet properties " + out), 0) << Read(dir_ + "/stderr.txt");
    for (const char* kept : {"/page-1.png", "/page-2.png"})
        EXPECT_TRUE(fs::is_regular_file(out + kept)) << kept;
    for (const char* gone : {"/page-3.png", "/page-6.png", "/page-7.png"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out + gone))) << gone;
    for (const std::string& name : foreign) EXPECT_EQ(Read(out + "/" + name), "keep") << name;
    EXPECT_EQ(Read(outside), "keep");
    // Steps draw no page: the folder then holds none of the earlier run's.
    const std::string steps = Write("again.json", R"({"steps": []})");
    ASSERT_EQ(Run("--model LX4535 --steps " + steps + " " + out), 0) << Read(dir_ + "/stderr.txt");
    EXPECT_FALSE(fs::exists(out + "/page-1.png"));
    EXPECT_TRUE(fs::exists(out + "/devmode.bin"));
    for (const std::string& name : foreign) EXPECT_EQ(Read(out + "/" + name), "keep") << name;
}

// A list item chosen by its text as the README's steps example chooses it
// (the paper list's "A4   210.0 x 297.0 mm" by "A4"): the whole text, or the
// beginning of one item's text alone; a text that begins several items, or
// none, fails, listing the items to choose from.
TEST_F(Sheetshot, ASelectByTextTakesTheOneItemTheTextBegins) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* text;
        int code;
        const char* paper;  // the DEVMODE's dmPaperSize line, for a run that ends well
        const char* said;   // in the error output, for one that fails
    } cases[] = {
        {"the README's example", "A4", 0, "\ndmPaperSize 9\n", ""},
        {"the item's whole text", "A3   297.0 x 420.0 mm", 0, "\ndmPaperSize 8\n", ""},
        {"another case", "legal", 0, "\ndmPaperSize 5\n", ""},
        {"the beginning of several items", "A", 1, nullptr,
         "step 1 refused: Select: \"A\" begins more than one item of ComboBox #112"},
        {"no item's text", "A9", 1, nullptr,
         "step 1 refused: Select: no item \"A9\" in ComboBox #112"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir_ + "/select" + std::to_string(++n);
        const std::string steps = Write("select" + std::to_string(n) + ".json",
                                        std::string(R"({"steps": [{"select": 112, "text": ")") +
                                            c.text + R"("}, {"ok": true}]})");
        EXPECT_EQ(Run("--model LX4535 --steps " + steps + " " + out), c.code)
            << Read(dir_ + "/stderr.txt");
        if (c.paper) {
            const std::string text = Read(out + "/devmode.txt");
            EXPECT_NE(text.find(c.paper), std::string::npos) << text;
            continue;
        }
        const std::string err = Read(dir_ + "/stderr.txt");
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // The items to choose from, as the list shows them.
        EXPECT_NE(err.find("its items: \"Letter   8.50 x 11.00 in.\", \"A4   210.0 x 297.0 mm\""),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(out + "/devmode.bin"));
    }
}

TEST_F(Sheetshot, StepsEndWithOkAndTheDevmodeIsWritten) {
    SKIP_WITHOUT_MODULES();
    const std::string steps = Write("none.json", R"({"steps": []})");
    const std::string first = dir_ + "/default";
    ASSERT_EQ(Run("--model LX4535 --steps " + steps + " " + first), 0)
        << Read(dir_ + "/stderr.txt");
    std::string bin = Read(first + "/devmode.bin");
    ASSERT_EQ(bin.size(), 1280u);
    // The same DEVMODE asking for A3 comes back with A3.
    DEVMODEW dm;
    std::memcpy(&dm, bin.data(), sizeof dm);
    dm.dmPaperSize = 8;
    std::memcpy(bin.data(), &dm, sizeof dm);
    const std::string a3 = Write("a3.bin", bin);
    const std::string second = dir_ + "/a3";
    ASSERT_EQ(Run("--model LX4535 --devmode " + a3 + " --steps " + steps + " " + second), 0)
        << Read(dir_ + "/stderr.txt");
    const std::string text = Read(second + "/devmode.txt");
    EXPECT_NE(text.find("\ndmPaperSize 8\n"), std::string::npos) << text;
    // Steps that move between pages and take pictures of a page and a control.
    const std::string walk = Write("walk.json", R"({"steps": [
        {"page": "Output"}, {"shot": "output"}, {"page": 1}, {"shot": "status", "control": 141},
        {"ok": true}]})");
    const std::string third = dir_ + "/walk";
    ASSERT_EQ(Run("--model LX4535 --steps " + walk + " " + third), 0) << Read(dir_ + "/stderr.txt");
    EXPECT_TRUE(fs::exists(third + "/output.png"));
    EXPECT_TRUE(fs::exists(third + "/status.png"));
    EXPECT_TRUE(fs::exists(third + "/devmode.txt"));
    // Choices in the Basic page's lists: the tray that takes envelopes, then
    // an envelope, whose media the constraints bring along.
    const std::string envelope = Write("envelope.json", R"({"steps": [
        {"select": 122, "data": 4}, {"select": 112, "data": 20}, {"ok": true}]})");
    const std::string fourth = dir_ + "/envelope";
    ASSERT_EQ(Run("--model LX4535 --steps " + envelope + " " + fourth), 0)
        << Read(dir_ + "/stderr.txt");
    const std::string chosen = Read(fourth + "/devmode.txt");
    EXPECT_NE(chosen.find("\ndmPaperSize 20\n"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("\ndmMediaType 262\n"), std::string::npos) << chosen;
}

// An overlay file of an A4 page: the header and a one-rectangle metafile
// recorded by the platform's GDI; `cut` leaves half of the metafile out.
std::string OverlayFile(bool cut) {
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    Rectangle(rec, 10, 10, 200, 300);
    HENHMETAFILE h = CloseEnhMetaFile(rec);
    std::string emf(GetEnhMetaFileBits(h, 0, nullptr), '\0');
    GetEnhMetaFileBits(h, static_cast<UINT>(emf.size()), reinterpret_cast<BYTE*>(emf.data()));
    DeleteEnhMetaFile(h);
    OverlayFileHeader header{};
    std::memcpy(header.signature, "VQRD", 4);
    header.headerSize = kOverlayHeaderSize;
    header.formatVersion = kOverlayFormatVersion;
    header.one = 1;
    header.paperSize = 9;
    header.paperWidth = 2100;
    header.paperLength = 2970;
    header.orientation = 1;
    header.metafileBytes = static_cast<uint32_t>(emf.size());
    if (cut) emf.resize(emf.size() / 2);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + emf;
}

// Pages and dialogs as steps draw them, against goldens (DRV_UPDATE_GOLDEN=1
// writes them again): the Effects page, and the watermark editor its box
// opens (the first opening copies the shipped watermarks); the overlay
// dialog over two overlay files of the user's, as it opens (both listed, the
// first, cut short, chosen: bitmap 2680 in place of its thumbnail) and with
// the whole one chosen;
// the Support page with the dates of its files pinned and shown at UTC+60
// minutes, a dependent file listed by its version.
// Without --user-file the Profile page lists the profiles the package
// ships, set up by the printer's initialisation as on a user's machine, and
// one of them, chosen, reaches the DEVMODE written after OK.
TEST_F(Sheetshot, TheShippedProfilesArriveWithThePrinter) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        const char* profile;
    } cases[] = {{"LX4535", "Office"}, {"LX4535", "A3 Landscape"}, {"LXC4530", "Grayscale"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.profile);
        const std::string steps =
            Write("profile.json", std::string(R"({"steps": [
            {"page": "Profile"}, {"select": 563, "text": ")") +
                                      c.profile + R"("}, {"page": "Basic"}, {"ok": true}]})");
        const std::string out = dir_ + "/profile-" + c.model;
        ASSERT_EQ(Run(std::string("--model ") + c.model + " --steps " + steps + " " + out), 0)
            << Read(dir_ + "/stderr.txt");
        const std::string text = Read(out + "/devmode.txt");
        EXPECT_NE(text.find(std::string("\nprofileName ") + c.profile + "\n"), std::string::npos)
            << text;
    }
}

TEST_F(Sheetshot, StepShotsMatchTheirGoldens) {
    SKIP_WITHOUT_MODULES();
    const std::string overlays = "--user-file " + Write("X.POL", OverlayFile(false)) +
                                 " --user-file " + Write("Bad.POL", OverlayFile(true)) + " ";
    // 2026-01-31 23:30:00 UTC: 2026.02.01 at UTC+60 minutes.
    const std::string pinned =
        "--setting tz=60 --dependent-file R4KTRCA6.DLL --file-time R4KT.CHM=1769902200 "
        "--file-time R4KTGC36.so=1769902200 --file-time R4KTUC36.so=1769902200 ";
    struct Case {
        const char* golden;
        const char* model;
        std::string args;
        const char* steps;
        const char* shot;
    } cases[] = {
        {"effects-lx4535", "LX4535", "",
         R"({"steps": [{"page": "Effects"}, {"shot": "effects"}, {"cancel": true}]})", "effects"},
        {"watermark-editor-lxc4530", "LXC4530", "",
         R"({"steps": [{"page": "Effects"}, {"click": 962}, {"cancel": true}],
             "dialogs": [{"template": 450, "actions": [{"shot": "editor"}, {"click": 2}]}]})",
         "editor"},
        {"overlay-lx4535", "LX4535", overlays,
         R"({"steps": [{"page": "Effects"}, {"click": 966}, {"cancel": true}],
             "dialogs": [{"template": 400, "actions": [{"click": 412}, {"select": 415, "text": "X"},
                 {"select": 421, "text": "1st Page Only"},
                 {"select": 423, "text": "Overlay in Foreground"}, {"shot": "overlay"},
                 {"click": 2}]}],
             "messageBoxes": [{"match": "Data cannot be read", "answer": "IDOK"}]})",
         "overlay"},
        {"overlay-opened-lx4535", "LX4535", overlays,
         R"({"steps": [{"page": "Effects"}, {"click": 966}, {"cancel": true}],
             "dialogs": [{"template": 400, "actions": [{"shot": "opened"}, {"click": 2}]}],
             "messageBoxes": [{"match": "Data cannot be read", "answer": "IDOK"}]})",
         "opened"},
        {"support-lx4535", "LX4535", pinned,
         R"({"steps": [{"page": "Support"}, {"shot": "support"}, {"cancel": true}]})", "support"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string steps = Write(std::string(c.golden) + ".json", c.steps);
        const std::string out = dir_ + "/" + c.golden;
        ASSERT_EQ(
            Run(std::string("--model ") + c.model + " " + c.args + "--steps " + steps + " " + out),
            0)
            << Read(dir_ + "/stderr.txt");
        winplat::test::ui::Image image;
        ASSERT_TRUE(winplat::test::ui::LoadPng(out + "/" + c.shot + ".png", image));
        EXPECT_EQ(winplat::test::ui::CompareWithGolden(
                      image, std::string(SHEETSHOT_GOLDEN_DIR) + "/" + c.golden + ".png",
                      out + "/" + c.golden + ".actual.png"),
                  "");
    }
}

TEST_F(Sheetshot, ExitCodes) {
    SKIP_WITHOUT_MODULES();
    const std::string none = Write("empty.json", R"({"steps": []})");
    const std::string unknown = Write("unknown.json", R"({"steps": [], "extra": 1})");
    const std::string missing = Write("missing.json", R"({"steps": [{"click": 9999}]})");
    const std::string noPage = Write("nopage.json", R"({"steps": [{"page": "Nowhere"}]})");
    const std::string noItem =
        Write("noitem.json", R"({"steps": [{"select": 112, "data": 4567}]})");
    const std::string junk = Write("JUNK.SPC", "not a data file");
    // A printer whose status monitor fails: the Printer Status button's box
    // needs an answer.
    const std::string status = Write("status.json", R"({"steps": [{"click": 141}]})");
    const std::string answered = Write(
        "answered.json",
        R"({"steps": [{"click": 141}], "messageBoxes": [{"match": "Printer Status", "answer": "IDOK"}]})");
    fs::create_directories(dir_ + "/monitor/c");
    Write("monitor/c/printer.json",
          R"({"ports": {"LPT1:": {"kind": 3, "address": "10.0.0.9", "monitor": -1}}})");
    const std::string monitor =
        "--model LX4535 --root " + dir_ + "/monitor --setting outside.printer=C:\\printer.json ";
    // The Profile page's import, its file dialog answered by title: a file
    // that is not a profile file gives a box nobody answers; a dialog of
    // another title is cancelled and gives none.
    fs::create_directories(dir_ + "/import/c");
    Write("import/c/junk.PRO", "not a profile file");
    const std::string importRoot = "--model LX4535 --root " + dir_ + "/import ";
    const std::string import =
        R"({"steps": [{"page": "Profile"}, {"click": 567}], "fileDialogs": )";
    const std::string imported = Write(
        "imported.json", import + R"([{"title": "Import Profile", "path": "C:\\junk.PRO"}]})");
    const std::string otherTitle = Write(
        "other-title.json", import + R"([{"title": "Export Profile", "path": "C:\\junk.PRO"}]})");
    std::string claims(100, '\0');
    claims[offsetof(DEVMODEW, dmSize)] = static_cast<char>(220);  // 220 bytes in a 100-byte file
    const std::string shortDm = Write("short.bin", claims);
    struct Case {
        const char* label;
        std::string args;
        int code;
    } cases[] = {
        {"no arguments", "", 2},
        {"no output folder", "--model LX4535", 2},
        {"an unknown option", "--model LX4535 --colour " + dir_ + "/x", 2},
        {"an unknown sheet", "--model LX4535 --sheet other " + dir_ + "/x", 2},
        {"a steps file with an unknown field",
         "--model LX4535 --steps " + unknown + " " + dir_ + "/x", 2},
        {"a steps file that is not there",
         "--model LX4535 --steps " + dir_ + "/nothere.json " + dir_ + "/x", 2},
        {"a DEVMODE shorter than it claims",
         "--model LX4535 --devmode " + shortDm + " " + dir_ + "/x", 2},
        {"no such model", "--model NOPE " + dir_ + "/x", 1},
        {"a data file that is no model", "--model " + junk + " " + dir_ + "/x", 1},
        {"a control that is not there", "--model LX4535 --steps " + missing + " " + dir_ + "/x", 1},
        {"a page that is not there", "--model LX4535 --steps " + noPage + " " + dir_ + "/x", 1},
        {"a list item that is not there", "--model LX4535 --steps " + noItem + " " + dir_ + "/x",
         1},
        {"an output folder that cannot be made", "--model LX4535 /dev/null/x", 1},
        {"read-only with a setting, OK",
         "--model LX4535 --read-only --setting os=xp --steps " + none + " " + dir_ + "/x", 0},
        {"a box nobody answers", monitor + "--steps " + status + " " + dir_ + "/x", 1},
        {"the box answered", monitor + "--steps " + answered + " " + dir_ + "/x", 0},
        {"an import answered, its box not", importRoot + "--steps " + imported + " " + dir_ + "/x",
         1},
        {"a file dialog of another title is cancelled",
         importRoot + "--steps " + otherTitle + " " + dir_ + "/x", 0},
        {"a file time without its seconds", "--model LX4535 --file-time R4KT.CHM= " + dir_ + "/x",
         2},
        {"a file time past 32 bits",
         "--model LX4535 --file-time R4KT.CHM=4294967296 " + dir_ + "/x", 2},
        {"a file time of a path", "--model LX4535 --file-time ../R4KT.CHM=1 " + dir_ + "/x", 2},
        {"a dependent file with a folder", "--model LX4535 --dependent-file a/b.DLL " + dir_ + "/x",
         2},
        {"a user file that is not there",
         "--model LX4535 --user-file " + dir_ + "/nothere.POL " + dir_ + "/x", 2},
        {"a file time of a file the driver folder lacks",
         "--model LX4535 --file-time NONE.DLL=1 " + dir_ + "/x", 1},
        {"a kept sandbox, first", "--model LX4535 --root " + dir_ + "/box " + dir_ + "/x", 0},
        {"a kept sandbox, again", "--model LX4535 --root " + dir_ + "/box " + dir_ + "/x", 0},
        {"a sandbox that is a file",
         "--model LX4535 --root " + Write("root-file.txt", "keep") + " " + dir_ + "/x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Run(c.args), c.code) << Read(dir_ + "/stderr.txt");
    }
    EXPECT_EQ(Read(dir_ + "/root-file.txt"), "keep");
}

// A pre-filled field (Copies, "1") set as a user sets it: "replace" gives
// the same count however often it runs and wherever the focus was; "type"
// adds to what the first one left.
TEST_F(Sheetshot, ReplaceSetsAPrefilledField) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* actions;
        const char* copies;
    } cases[] = {
        {"replace", R"({"replace": 162, "text": "3"})", "\ndmCopies 3\n"},
        {"replace twice", R"({"replace": 162, "text": "3"}, {"replace": 162, "text": "3"})",
         "\ndmCopies 3\n"},
        {"replace after the focus left",
         R"({"replace": 162, "text": "5"}, {"page": "Basic"}, {"page": "Output"},
            {"replace": 162, "text": "3"})",
         "\ndmCopies 3\n"},
        {"type twice", R"({"type": 162, "text": "3"}, {"type": 162, "text": "3"})",
         "\ndmCopies 33\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string steps =
            Write("copies-" + std::to_string(n) + ".json",
                  std::string(R"({"steps": [{"page": "Output"}, )") + c.actions + "]}");
        const std::string out = dir_ + "/copies-" + std::to_string(n++);
        ASSERT_EQ(Run("--model LX4535 --steps " + steps + " " + out), 0)
            << Read(dir_ + "/stderr.txt");
        const std::string text = Read(out + "/devmode.txt");
        EXPECT_NE(text.find(c.copies), std::string::npos) << text;
    }
}

// An OK the sheet refuses (a mailbox job without its user ID, or with one
// short of the model's length: the page answers with its box and stays) ends
// the run as failed, naming the page that held the sheet and what its box
// said, and writes no DEVMODE; whether the OK was a step or the one that
// ends the steps.
TEST_F(Sheetshot, AnOkTheSheetRefusesFailsAndWritesNothing) {
    SKIP_WITHOUT_MODULES();
    const std::string mailbox = R"({"page": "Job Type"}, {"click": 262}, {"click": 265})";
    const std::string box =
        R"("messageBoxes": [{"match": "Please input User ID", "answer": "IDOK"}])";
    struct Case {
        const char* label;
        std::string steps;
    } cases[] = {
        {"an ok step", "{\"steps\": [" + mailbox + R"(, {"ok": true}], )" + box + "}"},
        {"the OK after the steps", "{\"steps\": [" + mailbox + "], " + box + "}"},
        {"a user ID short of its length",
         "{\"steps\": [" + mailbox + R"(, {"type": 270, "text": "12345"}, {"ok": true}], )" + box +
             "}"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string steps = Write("refused-" + std::to_string(n) + ".json", c.steps);
        const std::string out = dir_ + "/refused-" + std::to_string(n++);
        EXPECT_EQ(Run("--model LX4535 --steps " + steps + " " + out), 1);
        const std::string said = Read(dir_ + "/stderr.txt");
        EXPECT_NE(said.find("OK refused"), std::string::npos) << said;
        EXPECT_NE(said.find("\"Job Type\""), std::string::npos) << said;
        EXPECT_NE(said.find("which said \"Please input User ID.\""), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(out + "/devmode.bin"));
        EXPECT_FALSE(fs::exists(out + "/devmode.txt"));
    }
}

// A kept sandbox's printer is the office's own from run to run: the
// finisher its administrator chose on the Device page in one run is there
// for the Output page of the next.
TEST_F(Sheetshot, AKeptSandboxKeepsItsPrinterFromRunToRun) {
    SKIP_WITHOUT_MODULES();
    const std::string box = dir_ + "/office";
    const std::string device = Write(
        "device.json",
        R"j({"steps": [{"page": "Device"}, {"select": 324, "text": "Finisher (KQ-SN590)"}]})j");
    const std::string output = Write(
        "output.json", R"({"steps": [{"page": "Output"}, {"select": 171, "text": "Top Left"}]})");
    ASSERT_EQ(Run("--model LX4535 --root " + box + " --sheet properties --steps " + device + " " +
                  dir_ + "/device"),
              0)
        << Read(dir_ + "/stderr.txt");
    ASSERT_EQ(Run("--model LX4535 --root " + box + " --steps " + output + " " + dir_ + "/output"),
              0)
        << Read(dir_ + "/stderr.txt");
    const std::string devmode = Read(dir_ + "/output/devmode.txt");
    EXPECT_NE(devmode.find("\nstaple 1\n"), std::string::npos) << devmode;
    EXPECT_NE(devmode.find("\nfinisherIndex 1\n"), std::string::npos) << devmode;
    // The office's to hand on: its driver's modules are copies, so that a
    // change of their modes never reaches the build's.
    const fs::path module = fs::path(box) / "driver" / "R4KTUI36.so";
    ASSERT_TRUE(fs::exists(module));
    EXPECT_FALSE(fs::equivalent(module, fs::path(DRV_DRIVER_DIR) / "R4KTUI36.so"));
}

// Printing preferences opened on a kept sandbox's printer are its user's,
// as the printer's folder opens them: what one run chooses and OKs (A4,
// two-sided on the short edge; the printer's own is Letter, one-sided) the
// next run starts from, and so does a drvprint --root job; a
// cancelled run, or one that opens them as a program's document, stores
// nothing, and the document starts from the printer's own (Letter).
TEST_F(Sheetshot, ThePrintingPreferencesOfAKeptSandboxStayTheUsers) {
    SKIP_WITHOUT_MODULES();
    const std::string box = dir_ + "/prefs";
    const std::string a4 = Write("a4-two-sided.json", R"({"steps": [
        {"select": 112, "data": 9}, {"select": 125, "data": 3}, {"ok": true}]})");
    const std::string a3 = Write("a3-cancelled.json", R"({"steps": [
        {"select": 112, "data": 8}, {"cancel": true}]})");
    const std::string none = Write("prefs-none.json", R"({"steps": []})");
    struct Case {
        const char* label;
        std::string args;
        std::vector<std::string> shown;  // lines of the DEVMODE written
        bool written = true;             // a DEVMODE was written at all
        const char* out = nullptr;       // the OUTDIR of an earlier row, else its own
    } cases[] = {
        {"A4 and two-sided, OK",
         "--model LX4535 --root " + box + " --steps " + a4,
         {"dmPaperSize 9", "dmDuplex 3"}},
        {"the next run shows them",
         "--root " + box + " --steps " + none,
         {"dmPaperSize 9", "dmDuplex 3"}},
        {"a program's document: the printer's own",
         "--root " + box + " --as-document --steps " + none,
         {"dmPaperSize 1"}},
        {"a program's DEVMODE: its document, nothing stored",
         "--root " + box + " --devmode " + dir_ + "/prefs-2/devmode.bin --steps " + none,
         {"dmPaperSize 1"}},
        {"A3, cancelled: no DEVMODE", "--root " + box + " --steps " + a3, {}, false},
        {"cancelled where an earlier run wrote one: none left",
         "--root " + box + " --steps " + a3,
         {},
         false,
         "prefs-1"},
        {"without steps where an earlier run wrote one: none left",
         "--root " + box,
         {},
         false,
         "prefs-0"},
        {"still A4", "--root " + box + " --steps " + none, {"dmPaperSize 9", "dmDuplex 3"}},
        {"read-only: shown as stored",
         "--root " + box + " --read-only --steps " + none,
         {"dmPaperSize 9", "dmDuplex 3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string own = dir_ + "/prefs-" + std::to_string(n++);
        const std::string out = c.out ? dir_ + "/" + c.out : own;
        ASSERT_EQ(Run(c.args + " " + out), 0) << Read(dir_ + "/stderr.txt");
        EXPECT_EQ(fs::exists(out + "/devmode.bin"), c.written);
        EXPECT_EQ(fs::exists(out + "/devmode.txt"), c.written);
        const std::string text = "\n" + Read(out + "/devmode.txt");
        for (const std::string& line : c.shown)
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << text;
    }
    // A job of the printer's user prints them.
    const std::string job = dir_ + "/prefs-job.prn";
    const std::string print = std::string(DRVPRINT) + " --root " + box + " -o " + job + " " +
                              DRV_SAMPLES_DIR + "/inkscape_text.emf >" + dir_ + "/stdout.txt 2>" +
                              dir_ + "/stderr.txt";
    ASSERT_EQ(std::system(print.c_str()), 0) << Read(dir_ + "/stderr.txt");
    const std::string stream = Read(job);
    for (const char* line :
         {"@PJL SET PAPER=A4\r\n", "@PJL SET MDUPLEX=ON\r\n", "@PJL SET BINDING=SHORTEDGE\r\n"})
        EXPECT_NE(stream.find(line), std::string::npos) << line;
    EXPECT_EQ(Run("--model LX4535 --sheet properties --as-document " + dir_ + "/x"), 2);
}

// A printer regprinter registered in a sandbox is opened as it is (its
// model, its comment), never replaced; another model is refused, and so is
// a sandbox of several printers that names none, or a name it lacks.
TEST_F(Sheetshot, ASandboxsOwnPrinterIsOpenedAndKept) {
    SKIP_WITHOUT_MODULES();
    const std::string box = dir_ + "/front";
    auto reg = [&](const std::string& name, const std::string& model) {
        const std::string cmd = std::string(REGPRINTER) + " --root " + box + " --name \"" + name +
                                "\" --driver-dir " + DRV_DRIVER_DIR + " --data-file " + model +
                                ".SPC --copy-driver --comment \"by the door\"";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(reg("Front Desk", "LXC4530"), 0);
    const std::string none = Write("kept-none.json", R"({"steps": []})");
    const std::string steps = " --steps " + none + " " + dir_ + "/front-out";
    struct Case {
        const char* label;
        std::string args;
        int code;
        const char* said;  // on stderr, or in the DEVMODE's description
    } one[] = {
        {"no model: the printer's own", "--root " + box + steps, 0, "dmDeviceName Front Desk\n"},
        {"its own model", "--model LXC4530 --root " + box + steps, 0, "dmDeviceName Front Desk\n"},
        {"by its name", "--root " + box + " --printer \"front desk\"" + steps, 0,
         "dmDeviceName Front Desk\n"},
        {"another model", "--model LX4535 --root " + box + steps, 1,
         "the printer \"Front Desk\" is of another model (LX-C4530, not LX-4535)"},
        {"a name it does not hold", "--model LX4535 --root " + box + " --printer Other" + steps, 1,
         "the sandbox holds no printer \"Other\" (it holds Front Desk)"},
        {"a printer without a sandbox", "--model LX4535 --printer Other" + steps, 2,
         "--printer names a printer of the sandbox --root gives"},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_ + "/front-out");
        EXPECT_EQ(Run(c.args), c.code) << Read(dir_ + "/stderr.txt");
        const std::string said =
            c.code == 0 ? Read(dir_ + "/front-out/devmode.txt") : Read(dir_ + "/stderr.txt");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // A usage error gives the synopsis and where to read more, not the
        // whole help, which would scroll the error away.
        if (c.code == 2) {
            EXPECT_NE(said.find("usage: sheetshot"), std::string::npos) << said;
            EXPECT_NE(said.find("sheetshot --help"), std::string::npos) << said;
            EXPECT_EQ(said.find("Opens the printing preferences"), std::string::npos) << said;
        }
    };
    for (const Case& c : one) check(c);
    ASSERT_EQ(reg("Back Office", "LX4535"), 0);
    const Case two[] = {
        {"two printers, none named", "--root " + box + steps, 1,
         "the sandbox holds 2 printers (Back Office, Front Desk): name one with --printer"},
        {"two printers, one named", "--root " + box + " --printer \"Back Office\"" + steps, 0,
         "dmDeviceName Back Office\n"},
    };
    for (const Case& c : two) check(c);
    // Both printers are as regprinter left them.
    const std::string list = dir_ + "/front-list.txt";
    ASSERT_EQ(
        std::system((std::string(REGPRINTER) + " --root " + box + " --list >" + list).c_str()), 0);
    EXPECT_EQ(Read(list), "Back Office\nFront Desk\n");
    winplat::test::SetSandboxRoot(box);
    for (const char16_t* name : {u"Front Desk", u"Back Office"}) {
        std::u16string n = name;
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(n.data(), &h, nullptr));
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> info(needed);
        ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
        const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        EXPECT_EQ(std::u16string(p->pComment ? p->pComment : u""), u"by the door");
        ClosePrinter(h);
    }
}

// A printer sheetshot registers in a kept sandbox (--printer NAME) is held
// to regprinter's rule, row for row of one table: a name refused is said
// as regprinter says it (exit 1), and no sandbox not there yet is made; a
// name accepted opens on the first run, under that name as given (the
// sandbox lists it so, the DEVMODE names it), and again on the next.
TEST_F(Sheetshot, RegistersByTheNameRuleRegprinterKeeps) {
    SKIP_WITHOUT_MODULES();
    const std::string none = Write("names-none.json", R"({"steps": []})");
    const std::string empty = dir_ + "/names-empty";  // a sandbox of no printer yet
    fs::create_directories(empty);
    int n = 0;
    for (const printernames::Row& row : printernames::Rows()) {
        SCOPED_TRACE(row.label);
        const std::string box = dir_ + "/names-" + std::to_string(n++);
        const std::string out = box + "-out";
        const tooltest::Run r = tooltest::RunTool(
            SHEETSHOT,
            {"--model", "LX4535", "--root", box, "--printer", row.name, "--steps", none, out});
        if (!row.said.empty()) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(r.err.rfind("sheetshot: invalid printer name \"", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(box)) << "a sandbox was made";
            EXPECT_FALSE(fs::exists(out + "/devmode.txt"));
            const tooltest::Run there =
                tooltest::RunTool(SHEETSHOT, {"--model", "LX4535", "--root", empty, "--printer",
                                              row.name, "--steps", none, out});
            EXPECT_EQ(there.code, 1) << there.err;
            EXPECT_EQ(there.err, r.err) << "said alike in a sandbox of no printer yet";
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        // The description gives dmDeviceName's characters beyond ASCII as
        // '?', one for each: "B?ro", where the name read byte by byte would
        // give "B??ro".
        std::string device;
        for (const char16_t c : fs::path(row.name).u16string())
            device += c < 0x80 ? static_cast<char>(c) : '?';
        const std::string shown = Read(out + "/devmode.txt");
        EXPECT_NE(shown.find("dmDeviceName " + device + "\n"), std::string::npos) << shown;
        const tooltest::Run list = tooltest::RunTool(REGPRINTER, {"--root", box, "--list"});
        EXPECT_EQ(list.out, row.name + "\n") << list.err;
        const tooltest::Run again = tooltest::RunTool(
            SHEETSHOT, {"--root", box, "--printer", row.name, "--steps", none, out});
        EXPECT_EQ(again.code, 0) << again.err;
    }
    const tooltest::Run list = tooltest::RunTool(REGPRINTER, {"--root", empty, "--list"});
    EXPECT_EQ(list.out, "") << "no printer was registered";
}

TEST(SheetshotSteps, ReadsActionsAndRefusesWhatIsNotAStepsFile) {
    struct Case {
        const char* label;
        const char* text;
        bool ok;
    } cases[] = {
        {"empty", R"({})", true},
        {"every action",
         R"({"steps": [{"page": "Basic"}, {"page": 2}, {"click": 141}, {"type": 500, "text": "ab"},
            {"replace": 500, "text": ""},
            {"select": 11, "text": "A4"}, {"select": 11, "index": 0}, {"select": 11, "data": 9},
            {"shot": "x_1-2"}, {"shot": "y", "control": 140}, {"ok": true}, {"cancel": true}]})",
         true},
        {"dialogs and boxes",
         R"({"dialogs": [{"template": 300, "caption": "C", "actions": [{"click": 1}, {"shot": "d"}]}],
            "messageBoxes": [{"match": "Save", "answer": "IDYES"}, {"match": "x", "answer": 2}]})",
         true},
        {"not JSON", "{", false},
        {"not an object", "[]", false},
        {"an unknown field", R"({"steps": [], "more": 1})", false},
        {"an unknown action", R"({"steps": [{"jump": 1}]})", false},
        {"an action with more", R"({"steps": [{"click": 1, "text": "x"}]})", false},
        {"type without text", R"({"steps": [{"type": 5}]})", false},
        {"replace without text", R"({"steps": [{"replace": 5}]})", false},
        {"type and replace", R"({"steps": [{"type": 5, "replace": 5, "text": ""}]})", false},
        {"replace in a dialog",
         R"({"dialogs": [{"template": 1, "actions": [{"replace": 2, "text": "x"}]}]})", true},
        {"select by two", R"({"steps": [{"select": 5, "text": "a", "index": 1}]})", false},
        {"an id out of range", R"({"steps": [{"click": 70000}]})", false},
        {"a page 0", R"({"steps": [{"page": 0}]})", false},
        {"a page of no title", R"({"steps": [{"page": ""}]})", false},
        {"a shot name with a folder", R"({"steps": [{"shot": "../x"}]})", false},
        {"ok false", R"({"steps": [{"ok": false}]})", false},
        {"a page in a dialog", R"({"dialogs": [{"template": 1, "actions": [{"page": 1}]}]})",
         false},
        {"a dialog without template or caption", R"({"dialogs": [{"actions": []}]})", false},
        {"an unknown answer", R"({"messageBoxes": [{"match": "a", "answer": "IDMAYBE"}]})", false},
        {"bad UTF-8", "{\"steps\": [{\"page\": \"\xC3\"}]}", false},
        {"file dialogs", R"({"fileDialogs": [{"title": "Import Profile", "path": "C:\\a.PRO"}]})",
         true},
        {"a file dialog without a path", R"({"fileDialogs": [{"title": "Import Profile"}]})",
         false},
        {"a file dialog with more", R"({"fileDialogs": [{"title": "T", "path": "p", "x": 1}]})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sheetshot::Steps steps;
        std::string why;
        EXPECT_EQ(sheetshot::ParseSteps(c.text, &steps, &why), c.ok) << why;
        EXPECT_EQ(why.empty(), c.ok);
    }
    sheetshot::Steps s;
    std::string why;
    ASSERT_TRUE(sheetshot::ParseSteps(
        R"({"steps": [{"select": 11, "data": 9}, {"page": 3}], "messageBoxes": [{"match": "Save", "answer": "IDNO"}]})",
        &s, &why));
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].kind, sheetshot::Action::kSelect);
    EXPECT_EQ(s.steps[0].by, sheetshot::Action::kByData);
    EXPECT_EQ(s.steps[0].data, 9u);
    EXPECT_EQ(s.steps[1].pageIndex, 3);
    ASSERT_EQ(s.messageBoxes.size(), 1u);
    EXPECT_EQ(s.messageBoxes[0].answer, 7);
    ASSERT_TRUE(sheetshot::ParseSteps(
        R"({"fileDialogs": [{"title": "Export Profile", "path": "C:\\Docs\\Draft.PRO"}]})", &s,
        &why));
    ASSERT_EQ(s.fileDialogs.size(), 1u);
    EXPECT_EQ(s.fileDialogs[0].title, u"Export Profile");
    EXPECT_EQ(s.fileDialogs[0].path, u"C:\\Docs\\Draft.PRO");
}

}  // namespace
