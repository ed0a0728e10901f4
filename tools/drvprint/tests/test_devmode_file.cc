// Printing with a DEVMODE a program hands drvprint (--devmode): what the
// sheets set reaches the stream, a file that is no DEVMODE of the driver is
// refused as regprinter refuses it, and the secrets sheetshot masks are
// asked or refused, never printed as asterisks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReadText;
using tooltest::RunTool;

bool ModelsBuilt() {
    return tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "R4KTUI36.so", "R4KTRCA6.so",
                                        "R4KTUC36.so", "OVSTPIA6.so", "YIWQIWA6"});
}
#define SKIP_WITHOUT_MODELS() \
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models, the driver or its libraries not built"

const std::string kPage = (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_text.emf").string();
const std::string kRegprinter = std::string(DRV_BINARY_DIR) + "/tools/regprinter/regprinter";

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-devmode") {}
};

// The DEVMODE sheetshot writes after `steps` on LX4535's printing
// preferences, its printer reporting `printer` (a simulated printer's
// description: the units its installation finds). Empty with the reason.
std::vector<uint8_t> SheetDevmode(const Scratch& s, const std::string& name,
                                  const std::string& printer, const std::string& steps,
                                  std::string* why) {
    const fs::path root = s.dir / (name + "-sandbox");
    fs::create_directories(root / "c");
    s.Write(name + "-sandbox/c/printer.json", printer);
    const tooltest::Run r =
        RunTool(SHEETSHOT_EXE, {"--model", "LX4535", "--root", root.string(), "--setting",
                                "outside.printer=C:\\printer.json", "--steps",
                                s.Write(name + "-steps.json", steps), (s.dir / name).string()});
    if (r.code != 0) {
        *why = r.err;
        return {};
    }
    return tooltest::ReadBytes(s.dir / name / "devmode.bin");
}

std::string WriteBytes(const Scratch& s, const std::string& name, const std::vector<uint8_t>& b) {
    return s.Write(name, std::string(b.begin(), b.end()));
}

struct Job {
    tooltest::Run run;
    std::string stream;
};

Job Print(const Scratch& s, std::vector<std::string> args, const std::string& script = "") {
    if (!script.empty()) args.insert(args.end(), {"--ui-script", s.Write("answers.json", script)});
    const fs::path out = s.dir / "job.prn";
    fs::remove(out);
    args.insert(args.end(), {"-o", out.string(), kPage});
    Job j;
    j.run = RunTool(DRVPRINT_EXE, args);
    j.stream = ReadText(out);
    return j;
}

// What the sheets set, printed: a printer whose installation finds the
// finisher (with its punch unit), staple, punch and a bin of the finisher
// chosen on the Output page. The job's printer gets the finisher the file
// names; options beside the file change it as they change the defaults.
TEST(DrvprintDevmode, TheSheetsFinishingReachesTheStream) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    const std::vector<uint8_t> sheet = SheetDevmode(
        s, "finisher",
        R"({"ports": {"LPT1:": {"kind": 3, "description": "Orvane LX Series", "punch": 1,
            "finisher": "Finisher F1"}}})",
        R"({"steps": [{"page": "Output"}, {"select": 171, "text": "Top Left"},
            {"select": 173, "text": "Left"}, {"select": 169, "text": "Bin 2"}]})",
        &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    const std::string file = WriteBytes(s, "finisher.bin", sheet);
    // The same settings naming no finisher: its printer has none installed.
    std::vector<uint8_t> none = sheet;
    const WORD noFinisher = 99;
    std::memcpy(none.data() + sizeof(DEVMODEW) + offsetof(PrivateDevmode, finisherIndex),
                &noFinisher, sizeof noFinisher);
    const std::string noneFile = WriteBytes(s, "none.bin", none);
    const std::vector<std::string> finishing = {"@PJL SET STAPLE=TOPLEFT\r\n",
                                                "@PJL SET PUNCH=LEFT\r\n",
                                                "@PJL SET OUTBIN=FINISHERLOWER\r\n"};
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;  // in the stream, or in the refusal
    } cases[] = {
        {"as the sheet set it", {"--devmode", file}, 0, {"@PJL SET QTY=1\r\n"}},
        {"three copies beside it", {"--devmode", file, "--copies", "3"}, 0, {"@PJL SET QTY=3\r\n"}},
        {"A4 beside it", {"--devmode", file, "--paper", "A4"}, 0, {"@PJL SET PAPER=A4\r\n"}},
        {"naming no finisher",
         {"--devmode", noneFile},
         2,
         {"the model does not offer the DEVMODE file's staple, the DEVMODE file's punch, the "
          "DEVMODE file's output bin without a finisher, which the printer does not have "
          "installed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"--model", "LX4535"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Job j = Print(s, args);
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        if (c.code != 0) {
            for (const std::string& text : c.said)
                EXPECT_NE(j.run.err.find(text), std::string::npos) << text << "\n" << j.run.err;
            EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
            continue;
        }
        for (const std::string& line : finishing)
            EXPECT_NE(j.stream.find(line), std::string::npos) << line;
        for (const std::string& line : c.said)
            EXPECT_NE(j.stream.find(line), std::string::npos) << line;
    }
}

// Finishing the printer's user stored on the Output page (a sandbox's
// printer with a finisher) is held to the model's rules as a DEVMODE file's
// is: a booklet rules the staple out, and the job is refused naming the
// stored staple, the option and how to print anyway, never printed without
// the staple.
TEST(DrvprintDevmode, StoredFinishingTheRulesRuleOutIsRefusedByName) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // The sheet stores what it set (OK) in its sandbox, "stored-sandbox".
    std::string why;
    const std::vector<uint8_t> sheet = SheetDevmode(
        s, "stored",
        R"({"ports": {"LPT1:": {"kind": 3, "description": "Orvane LX Series", "punch": 1,
            "finisher": "Finisher F1"}}})",
        R"({"steps": [{"page": "Output"}, {"select": 171, "text": "Top Left"},
            {"select": 173, "text": "Left"}, {"ok": true}]})",
        &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    const fs::path root = s.dir / "stored-sandbox";
    const std::string file = WriteBytes(s, "devmode.bin", sheet);
    // A booklet stored with its saddle stitch (the finisher's fold staple,
    // which needs the duplex unit): a layout option takes the booklet's
    // place, and the staple it brought is named with that option.
    const std::vector<uint8_t> saddle = SheetDevmode(
        s, "saddle",
        R"({"ports": {"LPT1:": {"kind": 3, "description": "Orvane LX Series", "punch": 1,
            "duplex": 1, "finisher": "Finisher F1"}}})",
        R"({"steps": [{"click": 135}, {"page": "Output"}, {"select": 171, "text": "Saddle Stitch"},
            {"ok": true}], "dialogs": [{"template": 650, "actions": [{"click": 1}]}]})",
        &why);
    ASSERT_EQ(saddle.size(), sizeof(DriverDevmode)) << why;
    const fs::path booklet = s.dir / "saddle-sandbox";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;  // in the stream, or in the refusal
    } cases[] = {
        {"stored, as it is", {"--root", root.string()}, 0, {"@PJL SET STAPLE=TOPLEFT\r\n"}},
        {"stored, with a booklet",
         {"--root", root.string(), "--booklet", "left"},
         2,
         {"the user's stored staple with --booklet left",
          "change the user's stored settings in the printer's printing preferences",
          "print without --root"}},
        {"a file's, with a booklet",
         {"--model", "LX4535", "--devmode", file, "--booklet", "left"},
         2,
         {"the DEVMODE file's staple with --booklet left"}},
        {"a stored booklet's saddle stitch, as it is",
         {"--root", booklet.string()},
         0,
         {"@PJL SET STAPLE=SADDLE\r\n"}},
        {"a stored booklet's saddle stitch, with 2 pages a sheet",
         {"--root", booklet.string(), "--nup", "2"},
         2,
         {"the user's stored staple with --nup 2", "print without --root"}},
        {"a stored booklet's saddle stitch, with a poster",
         {"--root", booklet.string(), "--poster", "2x2"},
         2,
         {"the user's stored staple with --poster 2x2", "print without --root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = Print(s, c.args);
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        for (const std::string& text : c.said)
            EXPECT_NE((c.code ? j.run.err : j.stream).find(text), std::string::npos) << text << "\n"
                                                                                     << j.run.err;
        if (c.code != 0) EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
    }
}

// Toner Save is offered on the Quality page only where the model can send
// it: ticked there, each mode the model prints sends another stream than
// with the box clear. A model that could not send it does not show it.
TEST(DrvprintDevmode, TonerSaveIsOfferedOnlyWhereItChangesTheStream) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* model;
        std::vector<std::string> modes;  // the modes it prints
        bool offered;
    } cases[] = {
        {"LX4535", {"raster", "vector"}, true},
        {"LXC4530", {"raster", "vector"}, true},
        // Its pages are drawn (vector) and its data gives no command.
        {"LX3020", {"vector"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The same sheet twice: as it opens, and with the box clicked.
        std::vector<uint8_t> devmodes[2];
        for (int clicked = 0; clicked < 2; ++clicked) {
            const std::string name = std::string(c.model) + (clicked ? "-toner" : "-plain");
            const tooltest::Run r =
                RunTool(SHEETSHOT_EXE,
                        {"--model", c.model, "--steps",
                         s.Write(name + ".json", std::string(R"({"steps": [{"page": "Quality"})") +
                                                     (clicked ? R"(, {"click": 218})" : "") + "]}"),
                         (s.dir / name).string()});
            // A box the page does not show cannot be clicked.
            const bool shown = !clicked || r.code == 0;
            if (clicked) EXPECT_EQ(shown, c.offered) << r.err;
            if (!shown) {
                EXPECT_EQ(r.code, 1) << r.err;
                EXPECT_NE(r.err.find("step 2 refused"), std::string::npos) << r.err;
                break;
            }
            ASSERT_EQ(r.code, 0) << r.err;
            devmodes[clicked] = tooltest::ReadBytes(s.dir / name / "devmode.bin");
            ASSERT_GE(devmodes[clicked].size(), sizeof(DriverDevmode));
        }
        if (devmodes[1].empty()) continue;
        // Whatever the page offers changes what is printed.
        ASSERT_NE(devmodes[0], devmodes[1]) << "the click changes the settings";
        for (const std::string& mode : c.modes) {
            SCOPED_TRACE(mode);
            std::string streams[2];
            for (int i = 0; i < 2; ++i) {
                const Job j = Print(s, {"--model", c.model, "--mode", mode, "--devmode",
                                        WriteBytes(s, "devmode.bin", devmodes[i])});
                ASSERT_EQ(j.run.code, 0) << j.run.err;
                streams[i] = j.stream;
            }
            EXPECT_TRUE(streams[0] != streams[1]) << "toner save changed nothing printed";
        }
    }
}

// Two-sided sheets print as the file sets them: a fresh LX4535 (no duplex
// unit) set to Flip on Long Edge on its Basic page prints manual duplex, and
// only an automatic duplex gets the job's printer the unit.
TEST(DrvprintDevmode, ManualDuplexStaysManual) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    const std::vector<uint8_t> sheet = SheetDevmode(
        s, "fresh", R"({"ports": {}})", R"({"steps": [{"select": 125, "data": 2}]})", &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    const auto& fresh = *reinterpret_cast<const DriverDevmode*>(sheet.data());
    ASSERT_EQ(fresh.dm.dmDuplex, DMDUP_VERTICAL) << "Flip on Long Edge";
    ASSERT_EQ(fresh.priv.duplexType, 1) << "by hand";
    std::vector<uint8_t> automatic = sheet;
    reinterpret_cast<DriverDevmode*>(automatic.data())->priv.duplexType = 0;
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* line;  // in the stream
        const char* notLine;
    } cases[] = {
        {"manual duplex", sheet, "@PJL SET MDUPLEX=ON\r\n", "@PJL SET DUPLEX=ON\r\n"},
        {"automatic duplex", automatic, "@PJL SET DUPLEX=ON\r\n", "@PJL SET MDUPLEX=ON\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = WriteBytes(s, "duplex" + std::to_string(++n) + ".bin", c.bytes);
        const Job j = Print(s, {"--model", "LX4535", "--devmode", file});
        ASSERT_EQ(j.run.code, 0) << j.run.err;
        EXPECT_NE(j.stream.find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(j.stream.find(c.notLine), std::string::npos) << c.notLine;
    }
}

// A program's DEVMODE asking for an envelope with the printer's default
// source, Auto Select (as a page setup asks), prints that envelope on the
// tray that takes it: the same job as the envelope asked from that tray.
TEST(DrvprintDevmode, AnEnvelopeWithAutoSelectPrintsOnTheTrayThatTakesIt) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    const std::vector<uint8_t> sheet =
        SheetDevmode(s, "plain", R"({"ports": {}})", R"({"steps": []})", &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    constexpr short kAutoSelect = 7, kMultiPurpose = 4;
    struct Case {
        short paper;
        const char* name;  // in the stream
        const char* source;
    } cases[] = {
        {20, "COM10", "MPTRAY"},   {27, "DL", "MPTRAY"},        {28, "C5", "MPTRAY"},
        {37, "MONARCH", "MPTRAY"}, {1, "LETTER", "AUTOSELECT"},
    };
    // The stream but for the second the job started.
    auto untimed = [](std::string stream) {
        if (const size_t at = stream.find("@TIME="); at != std::string::npos)
            if (const size_t end = stream.find('"', at); end != std::string::npos)
                stream.erase(at + 6, end - at - 6);
        return stream;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string streams[2];
        const short sources[2] = {kAutoSelect, kMultiPurpose};
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> bytes = sheet;
            auto& dm = reinterpret_cast<DriverDevmode*>(bytes.data())->dm;
            dm.dmPaperSize = c.paper;
            dm.dmDefaultSource = sources[i];
            const std::string file = WriteBytes(s, "paper" + std::to_string(++n) + ".bin", bytes);
            const Job j = Print(s, {"--model", "LX4535", "--devmode", file});
            ASSERT_EQ(j.run.code, 0) << j.run.err;
            streams[i] = untimed(j.stream);
        }
        const std::string paper = std::string("@PJL SET PAPER=") + c.name + "\r\n";
        const std::string source = std::string("@PJL SET MEDIASOURCE=") + c.source + "\r\n";
        EXPECT_NE(streams[0].find(paper), std::string::npos) << paper;
        EXPECT_NE(streams[0].find(source), std::string::npos) << source;
        if (c.paper != 1) {
            EXPECT_TRUE(streams[0] == streams[1]) << "as asked from the Multi-Purpose Tray";
        }
    }
}

// The paper, media and source a stream's sheet is printed with: the PJL
// lines, or the ESC settings of a model whose stream carries them.
std::string SheetSettings(const std::string& stream) {
    std::string out;
    for (const char* key : {"PAPER=", "MEDIATYPE=", "MEDIASOURCE="}) {
        const std::string line = std::string("@PJL SET ") + key;
        if (const size_t at = stream.find(line); at != std::string::npos)
            out += stream.substr(at + 9, stream.find('\r', at) - at - 9) + " ";
    }
    for (const char letter : {'k', 'E', 'l'}) {
        const std::string setting = std::string("\x1b\x02\x00", 3) + letter;
        if (const size_t at = stream.find(setting);
            at != std::string::npos && at + 4 < stream.size())
            out += std::string(1, letter) + "=" +
                   std::to_string(static_cast<uint8_t>(stream[at + 4])) + " ";
    }
    return out;
}

// A document on an envelope fitted to a sheet of A4 or Letter prints that
// sheet as the sheet's paper asked from the document's own source (Auto
// Select, Tray 1 and the Multi-Purpose Tray all take both): the envelope's
// tray, which the envelope itself would need, is no reason to feed the sheet
// from it.
TEST(DrvprintDevmode, AnEnvelopeFittedToASheetPrintsFromTheSourceAsThatSheet) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    constexpr short kAutoSelect = 7, kTray1 = 257, kMultiPurpose = 4;
    const short sources[] = {kAutoSelect, kTray1, kMultiPurpose};
    // The sheet's paper asked directly, then #10, DL, C5 and Monarch.
    const short envelopes[] = {20, 27, 28, 37};
    const struct {
        short paper;
        const char* name;
    } sheets[] = {{9, "A4"}, {1, "Letter"}};
    for (const char* model : {"LX4535", "LXC4530", "LX3020"}) {
        SCOPED_TRACE(model);
        const tooltest::Run r = RunTool(
            SHEETSHOT_EXE, {"--model", model, "--steps", s.Write("steps.json", R"({"steps": []})"),
                            (s.dir / model).string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<uint8_t> sheet = tooltest::ReadBytes(s.dir / model / "devmode.bin");
        ASSERT_EQ(sheet.size(), sizeof(DriverDevmode));
        for (const auto& to : sheets)
            for (const short source : sources) {
                SCOPED_TRACE(std::string("fitted to ") + to.name + " from source " +
                             std::to_string(source));
                // The five jobs of a row print two at a time, one a core of
                // the two the suite runs on: more at once only share those
                // cores, and each job then costs more than it does alone.
                constexpr int kJobs = 1 + std::size(envelopes);
                pid_t pids[kJobs];
                int statuses[kJobs] = {};
                fs::path outs[kJobs], errs[kJobs];
                for (int i = 0; i < kJobs; ++i) {
                    if (i >= 2) ASSERT_EQ(::waitpid(pids[i - 2], &statuses[i - 2], 0), pids[i - 2]);
                    std::vector<uint8_t> bytes = sheet;
                    auto& dm = reinterpret_cast<DriverDevmode*>(bytes.data())->dm;
                    dm.dmPaperSize = i == 0 ? to.paper : envelopes[i - 1];
                    dm.dmDefaultSource = source;
                    const std::string name = "job" + std::to_string(i);
                    outs[i] = s.dir / (name + ".prn");
                    errs[i] = s.dir / (name + ".err");
                    fs::remove(outs[i]);
                    std::vector<std::string> args = {DRVPRINT_EXE, "--model", model, "--devmode",
                                                     WriteBytes(s, name + ".bin", bytes)};
                    if (i > 0) args.insert(args.end(), {"--fit-to", to.name});
                    args.insert(args.end(), {"-o", outs[i].string(), kPage});
                    pids[i] = tooltest::StartTool(args, errs[i]);
                }
                std::string settings[kJobs];
                for (int i = 0; i < kJobs; ++i) {
                    if (i >= kJobs - 2) ASSERT_EQ(::waitpid(pids[i], &statuses[i], 0), pids[i]);
                    const int status = statuses[i];
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(errs[i]);
                    settings[i] = SheetSettings(ReadText(outs[i]));
                }
                ASSERT_NE(settings[0], "") << "the sheet's settings are in the stream";
                for (int i = 1; i < kJobs; ++i)
                    EXPECT_EQ(settings[i], settings[0]) << "envelope " << envelopes[i - 1];
            }
    }
}

// A file that is no DEVMODE of the driver: drvprint refuses it (exit 2,
// nothing written) with the reason regprinter gives for the same file, and
// both take the DEVMODE the sheet wrote.
TEST(DrvprintDevmode, FilesThatAreNoDevmodeAreRefusedByBothTools) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    const std::vector<uint8_t> sheet =
        SheetDevmode(s, "plain", R"({"ports": {}})", R"({"steps": []})", &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    auto changed = [&sheet](size_t size, const std::function<void(std::vector<uint8_t>*)>& f) {
        std::vector<uint8_t> b = sheet;
        b.resize(size);
        if (f) f(&b);
        return b;
    };
    auto setWord = [](size_t at, WORD v) {
        return [at, v](std::vector<uint8_t>* b) { std::memcpy(b->data() + at, &v, sizeof v); };
    };
    // A job's DEVMODE with a mailbox's box ID and password: taken, and
    // neither kept in the printer's files.
    std::vector<uint8_t> mailbox = sheet;
    auto& held = reinterpret_cast<DriverDevmode*>(mailbox.data())->priv;
    std::memcpy(held.secureBoxId, "box4711", 7);
    std::memcpy(held.jobPassword, "pw0815", 6);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* reason;  // "" for a DEVMODE both take
    } cases[] = {
        {"the sheet's DEVMODE", sheet, ""},
        {"a job's DEVMODE with a box ID and a password", mailbox, ""},
        {"empty", {}, "it is too short for a DEVMODE's header (0 bytes)"},
        {"cut inside the private part", changed(1000, nullptr),
         "its sizes (dmSize 220, dmDriverExtra 1060) do not add up to its 1000 bytes"},
        {"a private part claiming more than the file holds",
         changed(sheet.size(), setWord(offsetof(DEVMODEW, dmDriverExtra), 2000)),
         "its sizes (dmSize 220, dmDriverExtra 2000) do not add up to its 1280 bytes"},
        {"the ANSI form", changed(156 + 1060, setWord(offsetof(DEVMODEW, dmSize), 156)),
         "it is no wide DEVMODE (dmSize 156, not 220)"},
        {"no private part", changed(220, setWord(offsetof(DEVMODEW, dmDriverExtra), 0)),
         "it carries no settings of this driver (dmDriverExtra 0)"},
        {"another driver's private part",
         changed(sheet.size(),
                 [](std::vector<uint8_t>* b) { std::memcpy(b->data() + 220, "ABCD", 4); }),
         "it carries no settings of this driver (dmDriverExtra 1060, without the driver's "
         "signature)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = WriteBytes(s, "dm" + std::to_string(++n) + ".bin", c.bytes);
        const Job j = Print(s, {"--model", "LX4535", "--devmode", file});
        const tooltest::Run reg =
            RunTool(kRegprinter, {"--root", (s.dir / "reg").string(), "--name",
                                  "P" + std::to_string(n), "--driver-dir", DRV_DRIVER_DIR,
                                  "--data-file", "LX4535.SPC", "--copy-driver", "--devmode", file});
        if (!*c.reason) {
            EXPECT_EQ(j.run.code, 0) << j.run.err;
            EXPECT_EQ(reg.code, 0) << reg.err;
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(s.dir / "reg", ec)) {
                if (!e.is_regular_file(ec)) continue;
                const std::string bytes = ReadText(e.path());
                for (const char* secret : {"box4711", "pw0815"})
                    EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path() << " holds it";
            }
            continue;
        }
        EXPECT_EQ(j.run.code, 2) << j.run.err;
        const std::string said = file + " is no DEVMODE of the driver: " + c.reason;
        EXPECT_NE(j.run.err.find(said), std::string::npos) << j.run.err;
        EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
        EXPECT_EQ(reg.code, 1) << reg.err;
        EXPECT_NE(reg.err.find(said), std::string::npos) << reg.err;
    }
    // A file that cannot be read.
    const Job missing = Print(s, {"--model", "LX4535", "--devmode", (s.dir / "none.bin").string()});
    EXPECT_EQ(missing.run.code, 2);
    EXPECT_NE(missing.run.err.find("cannot read the DEVMODE file"), std::string::npos)
        << missing.run.err;
}

// sheetshot writes each ID, password and department code as asterisks of
// its length. Such a field is refused, or asked at print time, and the
// stream never carries the asterisks; nor does it carry a DEVMODE's IDs in
// clear, so those are refused or asked alike.
TEST(DrvprintDevmode, MaskedSecretsAreAskedOrRefusedNeverPrinted) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    // A mailbox job with its user ID, and the department ID with its
    // counter on (the printer counts departments) and not asked at print.
    const std::vector<uint8_t> sheet =
        SheetDevmode(s, "masked",
                     R"({"ports": {"LPT1:": {"kind": 3, "description": "Orvane LX Series",
            "department": {"counting": 1}}}})",
                     R"({"steps": [{"page": "Job Type"}, {"click": 262}, {"click": 265},
            {"type": 270, "text": "ab12cd34"}, {"type": 283, "text": "4711"}, {"click": 286}]})",
                     &why);
    ASSERT_EQ(sheet.size(), sizeof(DriverDevmode)) << why;
    const auto& priv = *reinterpret_cast<const PrivateDevmode*>(sheet.data() + sizeof(DEVMODEW));
    ASSERT_STREQ(priv.jobUserId, "********");
    ASSERT_STREQ(priv.deptCode, "****");
    ASSERT_EQ(priv.deptCounterFlags & 0x5, 0x1) << "the counter on, not asked at print time";
    const std::string file = WriteBytes(s, "masked.bin", sheet);
    std::vector<uint8_t> unmasked = sheet;
    auto& clearPriv = *reinterpret_cast<PrivateDevmode*>(unmasked.data() + sizeof(DEVMODEW));
    std::strcpy(clearPriv.jobUserId, "ab12cd34");
    std::strcpy(clearPriv.deptCode, "4711");
    const std::string clear = WriteBytes(s, "clear.bin", unmasked);
    const std::string typed =
        R"({"dialogs": [{"template": 1350, "actions": [{"type": 1352, "text": "zz98yy76"},
            {"click": 1}]}, {"template": 1360, "actions": [{"type": 1362, "text": "5812"},
            {"click": 1}]}]})";
    // OK on the ID prompt as it opens: the ID it shows is empty, not masked.
    const std::string untouched =
        R"({"dialogs": [{"template": 1350, "actions": [{"click": 1}]}, {"template": 1360,
            "actions": [{"type": 1362, "text": "5812"}, {"click": 1}]}],
            "messageBoxes": [{"match": "User ID", "answer": "IDOK"}]})";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string script;
        int code;
        std::vector<std::string> said;  // in the refusal, or lines of the stream
    } cases[] = {
        {"nothing asked",
         {"--devmode", file},
         "",
         2,
         {"the model does not offer the DEVMODE file's job type mailbox without its user ID: the "
          "job would send it empty",
          "so it must be asked at print time (--ask ids)"}},
        // The driver sends the IDs its user stored or typed, never a
        // DEVMODE's: unmasked, they would not be sent either.
        {"nothing asked, the IDs in clear",
         {"--devmode", clear},
         "",
         2,
         {"the model does not offer the DEVMODE file's job type mailbox without its user ID: the "
          "job would send it empty"}},
        {"the IDs asked",
         {"--devmode", file, "--ask", "ids"},
         typed,
         2,
         {"the model does not offer the DEVMODE file's department ID without asking it: the job "
          "would send none",
          "so it must be asked at print time (--ask dept)"}},
        {"the IDs asked, the department ID in clear",
         {"--devmode", clear, "--ask", "ids"},
         typed,
         2,
         {"the model does not offer the DEVMODE file's department ID without asking it"}},
        {"both asked",
         {"--devmode", file, "--ask", "ids,dept"},
         typed,
         0,
         {"@PJL SET USERID=\"zz98yy76\"\r\n", "@PJL SET JOBATTR=\"@DEPT=5812\"\r\n"}},
        {"both asked, the ID prompt left as it opens",
         {"--devmode", file, "--ask", "ids,dept"},
         untouched,
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"--model", "LX4535"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Job j = Print(s, args, c.script);
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        EXPECT_EQ(j.stream.find("\"*"), std::string::npos) << "no masked value is sent";
        EXPECT_EQ(j.stream.find("=*"), std::string::npos) << "no masked value is sent";
        for (const std::string& text : c.said)
            EXPECT_NE((c.code == 0 ? j.stream : j.run.err).find(text), std::string::npos)
                << text << "\n"
                << j.run.err;
        if (c.code == 2) {
            EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
        }
    }
}

}  // namespace
